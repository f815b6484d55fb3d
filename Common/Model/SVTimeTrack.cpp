/*
 * Owns the ordered list of bar-time definitions and turns it into the tempo map that other threads
 * read. An edit goes through an undoable setter that changes the list and then has the derived
 * values recalculated, a fresh map published and the change announced, in that order. The numeric
 * conversions use only the published map, while the lookups that return a definition take an index
 * from the map and fetch the object from the list. The list must never be empty, and the setters,
 * the adoption of a new list and the waking after decoding each see to that. The track also keeps
 * the time markers and the click's renderer, play segment and mixer channel.
 */
#include "Common/Model/SVTimeTrack.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVPlaySegStruct.h"
#include "Common/Model/SVSonavireProcessor.h"
#include "Common/Model/SVTimeMarker.h"

#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNModelObjectChangeKind.h"

#include <algorithm>

// The names are the ones the setters pass to registerUndoWithSelector(), so a renamed setter has
// to change in both places. The version equals kClassVersion below, and the two should move
// together.
GN_DEFINE_CLASS(SVTimeTrack, GNModelObject)
{
    // Undo replays every setter through these.
    declaration.version(7)
        .method("_insertBarPositionAtIndex", &SVTimeTrack::_insertBarPositionAtIndex)
        .method("_addBarPosition", &SVTimeTrack::_addBarPosition)
        .method("_removeBarPosition", &SVTimeTrack::_removeBarPosition)
        .method("_resortBarPositionToIndex", &SVTimeTrack::_resortBarPositionToIndex)
        .method("_setBarPositions", &SVTimeTrack::_setBarPositions)
        .method("_setDetectionState", &SVTimeTrack::_setDetectionState)
        .method("_setArrangement", &SVTimeTrack::_setArrangement)
        .method("_setClickTable", &SVTimeTrack::_setClickTable)
        .method("_insertTimeMarkerAtIndex", &SVTimeTrack::_insertTimeMarkerAtIndex)
        .method("_removeTimeMarker", &SVTimeTrack::_removeTimeMarker);
}

namespace {

constexpr const char* kClassName = "SVTimeTrack";
constexpr int32_t kClassVersion = 7;
// The click's play segment plays whatever time the transport reaches.
constexpr double kClickPlayRange = 10000.0;

} // namespace

GNModelObjectChangeKind* SVTimeTrack::getTimeTrackDidChangeKind()
{
    static GNModelObjectChangeKind* kind = GNModelObjectChangeKind::createWithName("timeTrackDidChangeKind").detach();
    return kind;
}

// One track for the whole process, made on the first call and never released. An edit to it shows
// for everyone who asked for it.
SVTimeTrack* SVTimeTrack::getDefaultTimeTrack()
{
    static SVTimeTrack* track = SVTimeTrack::allocAndInit().detach();
    return track;
}

// At 120 bpm a beat lasts 0.5 s, so a bar of this definition takes 2 s. It belongs to no track
// yet; adoptBarPositions() attaches it.
SVBarTimeDefinition* SVTimeTrack::createDefaultBarTimeDefinition(double start)
{
    SVBarTimeDefinition* definition = SVBarTimeDefinition::create();
    definition->setSignatureTempoAndTime(4, 4, 120.0, start);
    definition->_setIsNewDefinitionSequenceStart(true);
    return definition;
}

void SVTimeTrack::initObject()
{
    GNModelObject::initObject();
    _barPositions = GNList::create();
    SVBarTimeDefinition* first = SVBarTimeDefinition::create();
    // The list has to exist before this call, which already publishes the first map made from it.
    // Undoing this insertion has no effect while the definition is alone, since
    // _removeBarPosition() refuses to take the last one.
    _insertBarPositionAtIndex(first, 0);
    first->_setIsNewDefinitionSequenceStart(true);
    _clickPlaySegment = SVPlaySegStruct::create();
    _clickPlaySegment->setDataIndex(0);
    _clickPlaySegment->setDataReady(false);
    _clickPlaySegment->setInRange(false);
    _clickPlaySegment->setPlayRange(-kClickPlayRange, kClickPlayRange);
    _clickPlaySegment->setSampleOffset(0);
    // The table reaches the audio thread when it is handed over, so that a
    // start of the click never locks anything.
    _clickPlaySegment->setIsDataLocked(true);
    _detectionState = DetectionStateDefault;
    _updatesSuspended = false;
    _beatLengthChanges = GNList::create();
    // Made after the play segment, which it receives as both its current and its first segment.
    _clickRenderer = SVSonavireProcessor::create();
    _clickRenderer->setPlaySegment(_clickPlaySegment);
    _clickRenderer->setFirstSegment(_clickPlaySegment);
    _timeMarkers = GNList::create();
    _clients = GNList::create();
    updateClickTable();
}

void SVTimeTrack::releaseObjects()
{
    // A track whose decoding failed still holds the list as read, which may
    // hold anything.
    if (_barPositions)
        for (int32_t i = 0; i < _barPositions->getCount(); ++i)
            if (auto* definition = dynamic_cast<SVBarTimeDefinition*>(_barPositions->getObjectAtIndex(i)))
                definition->_setTimeTrack(nullptr);
    // From here on the list is null, a state that barTimeDefinitionDidChange() and
    // modelObjectDidChange() test for. The definitions were detached above because others may
    // still hold them after the track has gone.
    _barPositions.reset();
    _clickPlaySegment.reset();
    _clickTable.reset();
    _mixerTrack.reset();
    _clickRenderer.reset();
    _timeMarkers.reset();
    _beatLengthChanges.reset();
    _clients.reset();
    _savedCopy.reset();
    GNModelObject::releaseObjects();
}

GNModelObject* SVTimeTrack::getSuperobject()
{
    return _arrangement.get();
}

// Checked casts: until the track is awake its list is the one a damaged
// archive held, and an object woken before it (a key mapping asking for the
// phrase's tempo) reads through these.
SVBarTimeDefinition* SVTimeTrack::getFirstBarTimeDefinition() const
{
    return dynamic_cast<SVBarTimeDefinition*>(_barPositions->getFirstObject());
}

SVBarTimeDefinition* SVTimeTrack::getLastBarTimeDefinition() const
{
    return dynamic_cast<SVBarTimeDefinition*>(_barPositions->getLastObject());
}

// --- Keeping the derived values and the published map current ------------------------------------------

void SVTimeTrack::invalidateBarPositions()
{
    // The unchecked casts here and in calculateDerivedValuesOfBarPositions() need a list of
    // nothing but definitions. A list fresh from an archive must pass through adoptBarPositions()
    // first.
    for (int32_t i = _barPositions->getCount() - 1; i >= 0; --i)
        static_cast<SVBarTimeDefinition*>(_barPositions->getObjectAtIndex(i))->invalidateDerivedValues();
}

void SVTimeTrack::calculateDerivedValuesOfBarPositions()
{
    const int32_t count = _barPositions->getCount();
    SVBarTimeDefinition* previous = nullptr;
    // Runs front to back because each definition builds on the values of the one before, which
    // must be finished by then. With A, B and C the neighbours passed are (null, B), (A, C) and
    // (B, null).
    for (int32_t i = 0; i < count; ++i) {
        auto* definition = static_cast<SVBarTimeDefinition*>(_barPositions->getObjectAtIndex(i));
        auto* next = i + 1 < count ? static_cast<SVBarTimeDefinition*>(_barPositions->getObjectAtIndex(i + 1)) : nullptr;
        definition->linkValuesToNeighbours(previous ? &previous->_values : nullptr, next);
        previous = definition;
    }
}

void SVTimeTrack::publishTimeMap()
{
    // The map copies the derived values, so they have to be current before it is built. Never call
    // this while the same thread holds a Reader on _snapshots: publish() would wait for that
    // reader to leave, and it never could.
    calculateDerivedValuesOfBarPositions();
    _snapshots.publish(SVTimeMap::createFromBarPositions(_barPositions));
}

void SVTimeTrack::barPositionsDidChange()
{
    // Publishing comes before the announcement, so that a listener which converts a time in
    // response already gets the new map.
    invalidateBarPositions();
    publishTimeMap();
    didChange(getTimeTrackDidChangeKind());
}

void SVTimeTrack::barTimeDefinitionDidChange(SVBarTimeDefinition* definition)
{
    // A definition that is not in the list, such as one just removed, has no part in the map. The
    // change is not announced here; modelObjectDidChange() does that.
    if (!_barPositions || !_barPositions->containsObjectIdenticalTo(definition))
        return;
    // Bar counts and start positions of the others depend on this one.
    invalidateBarPositions();
    publishTimeMap();
}

void SVTimeTrack::modelObjectDidChange(GNModelObject* object, GNModelObjectChangeKind* kind)
{
    // A change to one of the track's own definitions counts as a change to the track, so it is
    // announced a second time under the track's kind. The original notice is still passed on
    // below.
    if (kind == SVBarTimeDefinition::getBarTimeDefinitionDidChangeKind() && _barPositions
        && _barPositions->containsObjectIdenticalTo(object))
        didChange(getTimeTrackDidChangeKind());
    GNModelObject::modelObjectDidChange(object, kind);
}

// --- Setters ---------------------------------------------------------------------------------------------

void SVTimeTrack::_insertBarPositionAtIndex(SVBarTimeDefinition* definition, int32_t index)
{
    if (!definition)
        return;
    // Undo removes the definition by identity, not by index, so it still finds it if the order has
    // changed.
    registerUndoWithSelector("_removeBarPosition", "v@", definition);
    // With three definitions, an index of 9 becomes 3 and appends, and -1 becomes 0. The list is
    // not sorted by time here; the caller picks the place.
    index = std::clamp(index, 0, _barPositions->getCount());
    _barPositions->insertObjectAtIndex(definition, index);
    definition->_setTimeTrack(this);
    barPositionsDidChange();
}

void SVTimeTrack::_addBarPosition(SVBarTimeDefinition* definition)
{
    // Registers no undo of its own, since the insertion does; a second entry would make undo
    // remove the definition twice.
    _insertBarPositionAtIndex(definition, _barPositions->getCount());
}

void SVTimeTrack::_removeBarPosition(SVBarTimeDefinition* definition)
{
    const int32_t index = _barPositions->getIndexOfObjectIdenticalTo(definition);
    if (index < 0)
        return;
    // Every lookup relies on a definition in force.
    if (_barPositions->getCount() == 1) {
        GNLog("SVTimeTrack::_removeBarPosition: the only bar position stays");
        return;
    }
    // The index goes along so that undo puts the definition back in its old place. A call that
    // returned above has registered nothing.
    registerUndoWithSelector("_insertBarPositionAtIndex", "v@i", definition, index);
    // Keeps the definition alive to the end of the method, even if the list held the last
    // reference.
    GNRef<SVBarTimeDefinition> removed = definition;
    definition->_setTimeTrack(nullptr);
    _barPositions->removeObjectAtIndex(index);
    barPositionsDidChange();
}

void SVTimeTrack::_resortBarPositionToIndex(SVBarTimeDefinition* definition, int32_t index)
{
    const int32_t oldIndex = _barPositions->getIndexOfObjectIdenticalTo(definition);
    if (oldIndex < 0)
        return;
    registerUndoWithSelector("_resortBarPositionToIndex", "v@i", definition, oldIndex);
    GNRef<SVBarTimeDefinition> moved = definition;
    _barPositions->removeObjectAtIndex(oldIndex);
    // The index counts in the list without the moved definition: in A B C D, moving A to 2 gives B
    // C A D. Undo moves it to its old index 0 and restores A B C D.
    _barPositions->insertObjectAtIndex(definition, std::clamp(index, 0, _barPositions->getCount()));
    barPositionsDidChange();
}

void SVTimeTrack::_setBarPositions(GNList* barPositions)
{
    registerUndoWithSelector("_setBarPositions", "v@", GNList::createWithList(_barPositions));
    // Held because adoptBarPositions() replaces the list, and the old one is still walked
    // afterwards.
    GNRef<GNList> old = _barPositions;
    adoptBarPositions(barPositions);
    for (int32_t i = 0; i < old->getCount(); ++i) {
        auto* definition = static_cast<SVBarTimeDefinition*>(old->getObjectAtIndex(i));
        // A definition that is in both lists was attached to this track a moment ago; clearing its
        // track would cut it off again.
        if (!_barPositions->containsObjectIdenticalTo(definition))
            definition->_setTimeTrack(nullptr);
    }
    barPositionsDidChange();
}

void SVTimeTrack::adoptBarPositions(GNList* barPositions)
{
    // Read before the list is replaced, so that a default definition starts where the old map did:
    // if the first definition stood at 1.5 s and the new list is empty or null, the default one
    // starts at 1.5 s too. This method neither registers undo nor publishes; both are left to the
    // caller.
    const double firstStart = _barPositions && _barPositions->getCount() > 0
        ? getFirstBarTimeDefinition()->getExternalTime()
        : 0.0;
    GNList* kept = GNList::create();
    const int32_t count = barPositions ? barPositions->getCount() : 0;
    for (int32_t i = 0; i < count; ++i)
        if (auto* definition = dynamic_cast<SVBarTimeDefinition*>(barPositions->getObjectAtIndex(i)))
            kept->addObject(definition);
    // A map without definitions would leave the lookups nothing to stand on.
    if (kept->getCount() == 0)
        kept->addObject(createDefaultBarTimeDefinition(firstStart));
    _barPositions = kept;
    for (int32_t i = 0; i < kept->getCount(); ++i)
        static_cast<SVBarTimeDefinition*>(kept->getObjectAtIndex(i))->_setTimeTrack(this);
}

void SVTimeTrack::_setDetectionState(int32_t state)
{
    registerUndoWithSelector("_setDetectionState", "vi", _detectionState);
    _detectionState = state;
    didChange(getTimeTrackDidChangeKind());
}

void SVTimeTrack::_setArrangement(SVArrangement* arrangement)
{
    _arrangement = arrangement;
    // The renderer follows the play settings of the arrangement the track belongs to. A null
    // arrangement takes them away, so the click does not go on using those of the former one.
    _clickRenderer->setPlaySettings(arrangement ? arrangement->getPlaySettings() : nullptr);
}

// --- Definitions in force ------------------------------------------------------------------------------

SVBarTimeDefinition* SVTimeTrack::getBarPositionAtIndex(int32_t index) const
{
    // The published map is made from the list after every change, so the
    // index lies in the list; the bound only guards against a caller that
    // looks up in the middle of a change.
    return static_cast<SVBarTimeDefinition*>(
        _barPositions->getObjectAtIndex(std::clamp(index, 0, _barPositions->getCount() - 1)));
}

// Reaches into the live list, which is edited in place, so this lookup and the two below belong on
// the user-interface thread. The conversions further down return plain numbers from the published
// map and may run on any thread.
SVBarTimeDefinition* SVTimeTrack::getBarTimeDefinitionAtTime(double seconds)
{
    SVTimeMapSnapshots::Reader reader(_snapshots);
    return getBarPositionAtIndex(reader->getIndexAtTime(seconds));
}

SVBarTimeDefinition* SVTimeTrack::getBarTimeDefinitionAtQuarters(double quarters)
{
    SVTimeMapSnapshots::Reader reader(_snapshots);
    return getBarPositionAtIndex(reader->getIndexAtQuarters(quarters));
}

SVBarTimeDefinition* SVTimeTrack::getBarTimeDefinitionAtBar(int32_t bar)
{
    SVTimeMapSnapshots::Reader reader(_snapshots);
    return getBarPositionAtIndex(reader->getIndexAtBar(bar));
}

// --- Conversions -----------------------------------------------------------------------------------------

double SVTimeTrack::getTimeForQuanta(int32_t quanta) const noexcept
{
    // The temporary Reader lives until the end of the full expression, so the map cannot be freed
    // before the result is computed. The conversions below rely on the same rule; storing a
    // pointer to the map beyond the statement would break it.
    return SVTimeMapSnapshots::Reader(_snapshots)->getTimeForQuanta(quanta);
}

double SVTimeTrack::getTimeForQuarters(double quarters) const noexcept
{
    return SVTimeMapSnapshots::Reader(_snapshots)->getTimeForQuarters(quarters);
}

// Each call takes its own Reader, so two conversions in a row on another thread can use different
// maps if a publication falls between them. Code that needs matching results has to make them
// under one Reader.
double SVTimeTrack::getQuartersForTime(double seconds) const noexcept
{
    return SVTimeMapSnapshots::Reader(_snapshots)->getQuartersForTime(seconds);
}

int32_t SVTimeTrack::getQuantaForTime(double seconds, int32_t grid, double* outTime) const noexcept
{
    return SVTimeMapSnapshots::Reader(_snapshots)->getQuantaForTime(seconds, grid, outTime);
}

int32_t SVTimeTrack::getQuantaForTimeFittingGrid(double* outTime, bool fitGrid, double seconds, int32_t grid) const noexcept
{
    return SVTimeMapSnapshots::Reader(_snapshots)->getQuantaForTimeFittingGrid(outTime, fitGrid, seconds, grid);
}

double SVTimeTrack::getTempoAtTime(double seconds) const noexcept
{
    return SVTimeMapSnapshots::Reader(_snapshots)->getTempoAtTime(seconds);
}

double SVTimeTrack::getTempoAtQuanta(int32_t quanta) const noexcept
{
    return SVTimeMapSnapshots::Reader(_snapshots)->getTempoAtQuanta(quanta);
}

double SVTimeTrack::getSecondsPerBarAtTime(double seconds) const noexcept
{
    return SVTimeMapSnapshots::Reader(_snapshots)->getSecondsPerBarAtTime(seconds);
}

int32_t SVTimeTrack::getQuantaPerBarAtTime(double seconds) const noexcept
{
    return SVTimeMapSnapshots::Reader(_snapshots)->getQuantaPerBarAtTime(seconds);
}

void SVTimeTrack::getSignatureAndTempoAtQuanta(int32_t quanta, int32_t* numerator, int32_t* denominator,
    bool* triplets, double* tempo) const noexcept
{
    SVTimeMapSnapshots::Reader(_snapshots)->getSignatureAndTempoAtQuanta(quanta, numerator, denominator, triplets, tempo);
}

double SVTimeTrack::getAverageBeatDuration() const noexcept
{
    return SVTimeMapSnapshots::Reader(_snapshots)->getAverageBeatDuration();
}

double SVTimeTrack::getLongestBeatDuration() const noexcept
{
    return SVTimeMapSnapshots::Reader(_snapshots)->getLongestBeatDuration();
}

int32_t SVTimeTrack::getBarNumberAtTime(double seconds) const noexcept
{
    return SVTimeMapSnapshots::Reader(_snapshots)->getBarNumberAtTime(seconds);
}

double SVTimeTrack::getNearestBeatTime(double seconds) const noexcept
{
    return SVTimeMapSnapshots::Reader(_snapshots)->getNearestBeatTime(seconds);
}

double SVTimeTrack::getNearestBarStartTime(double seconds) const noexcept
{
    return SVTimeMapSnapshots::Reader(_snapshots)->getNearestBarStartTime(seconds);
}

double SVTimeTrack::getBarStartForQuanta(int32_t* quanta) const noexcept
{
    return SVTimeMapSnapshots::Reader(_snapshots)->getBarStartForQuanta(quanta);
}

double SVTimeTrack::getBarEndForQuanta(int32_t* quanta) const noexcept
{
    return SVTimeMapSnapshots::Reader(_snapshots)->getBarEndForQuanta(quanta);
}

double SVTimeTrack::getTimeForBarBeatTick(int32_t bar, int32_t beat, int32_t sixteenth, int32_t tick) const noexcept
{
    return SVTimeMapSnapshots::Reader(_snapshots)->getTimeForBarBeatTick(bar, beat, sixteenth, tick);
}

void SVTimeTrack::getBarBeatTickForTime(double seconds, int32_t* bar, int32_t* beat, int32_t* sixteenth,
    int32_t* tick) const noexcept
{
    SVTimeMapSnapshots::Reader(_snapshots)->getBarBeatTickForTime(seconds, bar, beat, sixteenth, tick);
}

// --- Copies ------------------------------------------------------------------------------------------------

void SVTimeTrack::makeSavedCopy()
{
    _savedCopy.reset();
    _savedCopy = SVTimeTrack::create();
    // The copy receives definitions of its own, so later edits to this track do not reach it.
    // Markers and the mixer channel are not part of it.
    _savedCopy->takeBarPositionsFromTimeTrack(this);
}

SVTimeTrack* SVTimeTrack::takeBarPositionsFromTimeTrack(SVTimeTrack* other)
{
    GNList* copies = GNList::create();
    GNList* source = other->getBarPositions();
    for (int32_t i = 0; i < source->getCount(); ++i) {
        // Copied, not shared, because a definition points back to one track: adopting the
        // originals would take them away from the other track.
        SVBarTimeDefinition* copy = SVBarTimeDefinition::create();
        copy->takeValuesFromBarTimeDefinition(static_cast<SVBarTimeDefinition*>(source->getObjectAtIndex(i)));
        copies->addObject(copy);
    }
    // The copies are complete before the list is replaced. This step and the detection state below
    // go through undoable setters, so undo can bring back the former map. An empty source still
    // leaves a default definition, so there is a first one to mark.
    _setBarPositions(copies);
    getFirstBarTimeDefinition()->_setIsNewDefinitionSequenceStart(true);
    _setDetectionState(other->getDetectionState());
    // A track outside an arrangement, such as the saved copy, skips the click table.
    if (getArrangement())
        updateClickTable();
    return this;
}

// --- Archive ---------------------------------------------------------------------------------------------

void SVTimeTrack::encodeWithCoder(GNCoder* coder)
{
    coder->setVersionForClassname(kClassName, kClassVersion);
    // The arrangement is this track's superobject, hence a reference and not a part of the track's
    // own data. The click's segment, renderer and table are not written; awakeFromCoder() connects
    // and refreshes them.
    coder->encodeObjectReference(_arrangement.get());
    coder->encodeObject(_barPositions);
    coder->encodeInt(_detectionState);
    coder->encodeObject(_mixerTrack);
    coder->encodeObject(_timeMarkers);
}

void SVTimeTrack::initWithCoder(GNCoder* coder)
{
    // The version decides which fields follow, and each must be read in its turn or all later ones
    // shift. A version 3 archive holds the bar positions and one flag; version 7 holds the
    // arrangement, the positions, the detection state, the mixer track and the markers, without
    // the flag.
    _archiveVersion = coder->getVersionForClassname(kClassName);
    if (_archiveVersion >= 4)
        _arrangement = dynamic_cast<SVArrangement*>(coder->decodeObject());
    // Kept as read until every object of the archive is decoded.
    _barPositions = dynamic_cast<GNList*>(coder->decodeObject());
    // An object woken before this track may already ask for its first or last definition, which
    // needs a list, even an empty one.
    if (_barPositions.get() == nullptr)
        _barPositions = GNList::create();
    // The flag is no longer used but still has to be consumed to reach the fields behind it.
    if (_archiveVersion >= 2 && _archiveVersion <= 6)
        coder->decodeBool();
    if (_archiveVersion >= 4)
        _detectionState = coder->decodeInt();
    if (_archiveVersion >= 5)
        _mixerTrack = dynamic_cast<GNAudioMixerTrack*>(coder->decodeObject());
    // A missing or foreign list leaves _timeMarkers untouched, because awakeFromCoder() counts its
    // entries without a null test.
    if (_archiveVersion >= 6)
        // Kept as read until every object of the archive is decoded.
        if (auto* markers = dynamic_cast<GNList*>(coder->decodeObject()))
            _timeMarkers = markers;
}

void SVTimeTrack::awakeFromCoder(GNObject* coder)
{
    GNModelObject::awakeFromCoder(coder);
    // Older archives hold no track in their definitions; a damaged one may
    // hold anything in its list. Only definitions count, and always one.
    GNRef<GNList> read = _barPositions;
    // With the list reset, adoptBarPositions() takes 0 s as the start of a default definition
    // instead of asking the first entry of an unchecked list, which may not be a definition at
    // all. The local reference keeps the decoded list alive meanwhile.
    _barPositions.reset();
    adoptBarPositions(read);
    // Only markers are kept, in a list of the track's own: a damaged
    // archive's list may hold the track or its wave, and keeping such a list
    // would tie the graph into a cycle that is never let go.
    GNList* markers = GNList::create();
    for (int32_t i = 0; i < _timeMarkers->getCount(); ++i)
        if (auto* marker = dynamic_cast<SVTimeMarker*>(_timeMarkers->getObjectAtIndex(i)))
            markers->addObject(marker);
    if (markers->getCount() != _timeMarkers->getCount())
        GNLog("SVTimeTrack: the archived time markers hold %i other objects; they are dropped.",
            _timeMarkers->getCount() - markers->getCount());
    _timeMarkers = markers;
    // The same steps as barPositionsDidChange() but without the announcement, since loading is not
    // an edit. Until this point lookups do not see the decoded definitions.
    invalidateBarPositions();
    publishTimeMap();
    updateClickTable();
    // Decoding assigned _arrangement directly, past _setArrangement(), so the renderer gets its
    // play settings here, once the arrangement has been decoded as well.
    if (SVArrangement* arrangement = _arrangement.get())
        _clickRenderer->setPlaySettings(arrangement->getPlaySettings());
    // An archived click channel plays this track's renderer.
    if (_mixerTrack)
        _mixerTrack->setOutProcessor(_clickRenderer);
}

GNAudioMixerTrack* SVTimeTrack::getMixerTrack()
{
    // Made on the first request, so a track whose channel nobody asked for archives none. A
    // decoded channel is kept as it is and was given the renderer in awakeFromCoder().
    if (!_mixerTrack) {
        _mixerTrack = GNAudioMixerTrack::allocAndInit();
        _mixerTrack->setOutProcessor(_clickRenderer);
        _mixerTrack->setIsInvisible(true);
        _mixerTrack->setGainFloatValue(1.0f);
    }
    return _mixerTrack;
}
