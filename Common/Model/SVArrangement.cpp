/*
 * Holds the root of an arrangement's model tree: the tracks, the tone scale, the time track, the
 * mixer and the undo manager that records edits below it. Edits pass through setters reached by
 * name, most of which register their inverse, store the value, then announce a change kind, post a
 * notification or both. The track operations build on those setters and keep the mixer's tracks in
 * step with the list. Pitch, formant, portamento and similar play values live in atomics, apart
 * from the model objects. Reading an archive takes two passes: initWithCoder stores what it
 * decodes, and awakeFromCoder checks and links it once the whole graph exists.
 */
#include "Common/Model/SVArrangement.h"

#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVArrangementPlayer.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVSonavireProcessor.h"
#include "Common/Model/SVSourceWave.h"
#include "GNFoundation/GNFilePath.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVTrack.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNModelObjectChangeKind.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"

#include <algorithm>

// A selector string handed to an undo registration below must be declared here under exactly that
// name; a renamed setter has to change in both places, which the compiler does not check.
GN_DEFINE_CLASS(SVArrangement, GNModelObject)
{
    // Undo replays every edit through these.
    declaration.method("_addTrack", &SVArrangement::_addTrack)
        .method("_insertTrackAtIndex", &SVArrangement::_insertTrackAtIndex)
        .method("_resortTrackToIndex", &SVArrangement::_resortTrackToIndex)
        .method("_resortTrackToIndexAndNotify", &SVArrangement::_resortTrackToIndexAndNotify)
        .method("_removeTrack", &SVArrangement::_removeTrack)
        .method("_setTracks", &SVArrangement::_setTracks)
        .method("_setArrPlayTempo", &SVArrangement::_setArrPlayTempo)
        .method("_setArrPortamentoTime", &SVArrangement::_setArrPortamentoTime)
        .method("_setArrPitch", &SVArrangement::_setArrPitch)
        .method("_setArrFormant", &SVArrangement::_setArrFormant)
        .method("_setSoundStartTime", &SVArrangement::_setSoundStartTime)
        .method("_setSoundEndTime", &SVArrangement::_setSoundEndTime)
        .method("_setPlayRangeTimes", &SVArrangement::_setPlayRangeTimes);
// The stringized setter name becomes the method name. The same value list also feeds the macro
// that defines these setters, so an entry added to the list is declared and defined together.
#define SV_DECLARE_ARRANGEMENT_METHOD(type, member, setter, kind) declaration.method(#setter, &SVArrangement::setter);
    SV_ARRANGEMENT_PLAIN_VALUES(SV_DECLARE_ARRANGEMENT_METHOD)
#undef SV_DECLARE_ARRANGEMENT_METHOD
}

// --- Play settings ----------------------------------------------------------------------

SVArrangementPlaySettings::SVArrangementPlaySettings()
{
    // A time in seconds, unlike the ratios set by the loop, for which 1 means unchanged. Relaxed
    // order suffices because no slot's value depends on another slot having been written first.
    _values[kPortamentoTime].store(0.03f, std::memory_order_relaxed);
    for (int32_t i = kGlobalPitch; i < kCount; ++i)
        _values[static_cast<size_t>(i)].store(1.0f, std::memory_order_relaxed);
}

// A load cannot be torn, but two loads are independent: a reader may see a new pitch together with
// a formant from before the same edit. An index outside the table answers 0, which is not the
// neutral ratio 1.
float SVArrangementPlaySettings::getValue(int32_t index) const noexcept
{
    if (index < 0 || index >= kCount)
        return 0.0f;
    return _values[static_cast<size_t>(index)].load(std::memory_order_relaxed);
}

// Stores without undo or announcement; the arrangement's setters add those. An index outside the
// table is ignored.
void SVArrangementPlaySettings::setValue(int32_t index, float value)
{
    if (index < 0 || index >= kCount)
        return;
    _values[static_cast<size_t>(index)].store(value, std::memory_order_relaxed);
}

namespace {

// The key of the version number in the archive. Writing and reading must use the same string, or
// the reader would look up the version of another class.
constexpr const char* kClassName = "SVArrangement";
// Values whose ratio to 1 stays within this count as no change.
constexpr double kUnchangedRatio = 0.9999;

// Null until setAlertFunction is called; insertTracks then writes its message to the log instead.
SVArrangement::AlertFunction gAlert = nullptr;
// One path for the whole process, not per arrangement. It is written into each archive and serves
// as the new location when an archive is read, so it has to be set before either.
GNRef<GNString> gCurrentDocumentPath;
// The path the document had when it was saved, taken from archives of version 9 or later.
GNRef<GNString> gStoredDocumentPath;

// Called once per kind, to fill the function-local static of its getter, so a kind is made on
// first use and stays the same object afterwards.
GNModelObjectChangeKind* kindNamed(const char* name)
{
    return GNModelObjectChangeKind::createWithName(name).detach();
}

// The additional retain keeps the string beyond the autorelease of its creation; the getters hold
// it in a plain static pointer and do not give it back.
GNString* nameNamed(const char* name)
{
    return static_cast<GNString*>(GNString::createWithCString(name)->retain());
}

// The cast is unchecked: the list must hold nothing but tracks, which awakeFromCoder ensures for
// archived lists, and the caller keeps the index in range.
SVTrack* trackIn(GNList* list, int32_t index)
{
    return static_cast<SVTrack*>(list->getObjectAtIndex(index));
}

// A missing melody counts as one without notes, so callers need no null test of their own.
bool hasNotes(SVMelody* melody)
{
    return melody && melody->getNotes()->getCount() > 0;
}

// Folded to at most 1.
bool differsFromOne(double value)
{
    // Folding makes raising and lowering count alike: 1.25 becomes 0.8 and is a change, as 0.8
    // itself is, while 1.00005 becomes about 0.99995 and is none.
    const double folded = value > 1.0 ? 1.0 / value : value;
    return folded < kUnchangedRatio;
}

} // namespace

GNModelObjectChangeKind* SVArrangement::getTracksDidChangeKind()
{
    static GNModelObjectChangeKind* kind = kindNamed("tracksDidChangeKind");
    return kind;
}

// Announced for a pure move; adding, removing or replacing tracks announces tracksDidChangeKind
// instead, so observers can tell a new order from a new set.
GNModelObjectChangeKind* SVArrangement::getTrackOrderDidChangeKind()
{
    static GNModelObjectChangeKind* kind = kindNamed("trackOrderDidChangeKind");
    return kind;
}

GNModelObjectChangeKind* SVArrangement::getCurrentPositionDidChangeKind()
{
    static GNModelObjectChangeKind* kind = kindNamed("currentPositionDidChangeKind");
    return kind;
}

GNModelObjectChangeKind* SVArrangement::getTempoDidChangeKind()
{
    static GNModelObjectChangeKind* kind = kindNamed("arrTempoDidChangeKind");
    return kind;
}

// Also announced by the portamento setter, which has no kind of its own.
GNModelObjectChangeKind* SVArrangement::getPitchDidChangeKind()
{
    static GNModelObjectChangeKind* kind = kindNamed("arrPitchDidChangeKind");
    return kind;
}

GNModelObjectChangeKind* SVArrangement::getFormantDidChangeKind()
{
    static GNModelObjectChangeKind* kind = kindNamed("arrFormantDidChangeKind");
    return kind;
}

GNModelObjectChangeKind* SVArrangement::getPlayRangeDidChangeKind()
{
    static GNModelObjectChangeKind* kind = kindNamed("playRangeDidChangeKind");
    return kind;
}

GNModelObjectChangeKind* SVArrangement::getLoopStateDidChangeKind()
{
    static GNModelObjectChangeKind* kind = kindNamed("loopStateDidChangeKind");
    return kind;
}

GNString* SVArrangement::getDidChangeNotificationName()
{
    static GNString* name = nameNamed("ArrangementDidChangeNotification");
    return name;
}

GNString* SVArrangement::getPlayTempoDidChangeNotificationName()
{
    static GNString* name = nameNamed("ArrangementPlayTempoDidChangeNotification");
    return name;
}

GNString* SVArrangement::getTimeRangeDidChangeNotificationName()
{
    static GNString* name = nameNamed("ArrangementTimeRangeDidChangeNotification");
    return name;
}

GNString* SVArrangement::getLoopStateDidChangeNotificationName()
{
    static GNString* name = nameNamed("ArrangementLoopStateDidChangeNotification");
    return name;
}

GNString* SVArrangement::getTestParametersChangedNotificationName()
{
    static GNString* name = nameNamed("SVTestParametersChangedNotification");
    return name;
}

GNString* SVArrangement::getToneScaleDidChangeNotificationName()
{
    static GNString* name = nameNamed("ArrangementToneScaleDidChangeNotification");
    return name;
}

void SVArrangement::setAlertFunction(AlertFunction function)
{
    gAlert = function;
}

void SVArrangement::setCurrentDocumentPath(GNString* path)
{
    gCurrentDocumentPath = path;
}

GNString* SVArrangement::getCurrentDocumentPath()
{
    return gCurrentDocumentPath;
}

GNString* SVArrangement::getStoredDocumentPath()
{
    return gStoredDocumentPath;
}

// --- Life --------------------------------------------------------------------------------

void SVArrangement::initObject()
{
    GNModelObject::initObject();
    _tracks = GNList::allocAndInit();
    GNRef<RKToneScale> scale = RKToneScale::allocAndInit();
    // The scale receives its steps and default values before setToneScale makes it part of this
    // tree.
    scale->initWithStepCount(12);
    setToneScale(scale);
    GNRef<SVTimeTrack> timeTrack = SVTimeTrack::allocAndInit();
    setTimeTrack(timeTrack);
    _userInfo = GNDictionary::allocAndInit();
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    GNString* key = GNString::createWithCString("NewArrangementCycleActive");
    // Looping starts switched on unless the preference was stored as false: without preferences,
    // or without an entry for the key, the flag is true.
    _loopMode = !preferences || !preferences->getObjectForKey(key) || preferences->getBoolForKey(key);
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    // The null sender subscribes to these names from whichever object posts them, so notices from
    // the scales of other arrangements arrive too; handleNotification sorts those out by sender.
    for (GNString* name : { GNUndoManager::getWillPerformNotificationName(),
             GNUndoManager::getDidPerformNotificationName(),
             GNUndoManager::getWillFinishPerformingNotificationName(),
             RKToneScale::getTuningDidChangeNotificationName(),
             RKToneScale::getKeyStepsDidChangeNotificationName(),
             RKToneScale::getNameDidChangeNotificationName() })
        center->addObserver(this, name, nullptr);
}

void SVArrangement::releaseObjects()
{
    // Unsubscribing comes first, so that nothing posted during the teardown reaches a
    // half-released arrangement.
    GNNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
    // The tracks may outlive this list, for instance when a recorded undo call retains them, so
    // their back pointers are cleared before the list is let go.
    if (_tracks)
        for (int32_t i = 0; i < _tracks->getCount(); ++i)
            trackIn(_tracks, i)->_setArrangement(nullptr);
    // A time track that was meanwhile given to another arrangement keeps its new link.
    if (_timeTrack && _timeTrack->getArrangement() == this)
        _timeTrack->_setArrangement(nullptr);
    if (_mixer) {
        _mixer->removeChangeObserver(this);
        // An undo may keep the mixer: it must not point at a freed owner.
        if (_mixer->getSuperobject() == this)
            _mixer->setSuperobject(nullptr);
    }
    _currentTrack = nullptr;
    _quantizeMasterTrack = nullptr;
    _tracks.reset();
    _toneScale.reset();
    _timeTrack.reset();
    _mixer.reset();
    _userInfo.reset();
    _undoManager.reset();
    GNModelObject::releaseObjects();
}

GNList* SVArrangement::getSubobjects()
{
    // A copy, because the time track and the scale are appended below and must not end up among
    // the tracks. The mixer is not part of the answer.
    GNList* objects = GNList::createWithList(_tracks);
    if (_timeTrack)
        objects->addObject(_timeTrack);
    if (_toneScale)
        objects->addObject(_toneScale);
    return objects;
}

// Null until createUndoManager has run; the sound-time setters then record nothing.
GNUndoManager* SVArrangement::getUndoManager()
{
    return _undoManager;
}

GNUndoManager* SVArrangement::createUndoManager()
{
    if (!_undoManager)
        _undoManager = GNUndoManager::allocAndInit();
    return _undoManager;
}

void SVArrangement::setTimeTrack(SVTimeTrack* track)
{
    // The former time track is unlinked only if it still points here, and not when the same track
    // is set again.
    if (_timeTrack && _timeTrack != track && _timeTrack->getArrangement() == this)
        _timeTrack->_setArrangement(nullptr);
    _timeTrack = track;
    if (track)
        track->_setArrangement(this);
}

// The scale does not retain its superobject. Null is accepted and leaves the arrangement without a
// scale, which takeScaleFromToneScale tolerates.
void SVArrangement::setToneScale(RKToneScale* scale)
{
    _toneScale = scale;
    if (scale)
        scale->_setSuperobject(this);
}

float SVArrangement::getArrangementValueAtIndex(int32_t index) const
{
    // The index counts within the block of arrangement values and is checked against the size of
    // that block, so an index that is too large cannot reach another play setting.
    if (index < 0 || index >= SVArrangementPlaySettings::kArrangementValueCount)
        return 0.0f;
    return _playSettings.getValue(SVArrangementPlaySettings::kFirstArrangementValue + index);
}

// Not undoable and without a change kind: the notification is the only sign of the change.
void SVArrangement::setArrangementValueAtIndex(float value, int32_t index)
{
    if (index < 0 || index >= SVArrangementPlaySettings::kArrangementValueCount)
        return;
    _playSettings.setValue(SVArrangementPlaySettings::kFirstArrangementValue + index, value);
    postNotification(getTestParametersChangedNotificationName());
}

void SVArrangement::postNotification(GNString* name)
{
    GNNotificationCenter::getDefaultCenter()->postNotificationWithName(name, this);
}

// Lets the caller name the sender, whereas postNotification posts in the name of this arrangement.
void SVArrangement::postArrangementDidChange(GNObject* sender)
{
    GNNotificationCenter::getDefaultCenter()->postNotificationWithName(getDidChangeNotificationName(), sender);
}

// --- By-name setters: tracks ----------------------------------------------------------------

void SVArrangement::linkTrack(SVTrack* track)
{
    track->_setArrangement(this);
}

// Clears the current track but leaves the quantize master to the callers: _removeTrack drops it,
// while _setTracks keeps it when the new list still holds it.
void SVArrangement::unlinkTrack(SVTrack* track)
{
    track->_setArrangement(nullptr);
    if (_currentTrack == track)
        _currentTrack = nullptr;
}

int32_t SVArrangement::getTrackCount() const
{
    return _tracks->getCount();
}

// Registers no undo of its own; the insertion it calls does.
void SVArrangement::_addTrack(SVTrack* track)
{
    _insertTrackAtIndex(track, _tracks->getCount());
}

void SVArrangement::_insertTrackAtIndex(SVTrack* track, int32_t index)
{
    // Refused before the undo registration, since the recorded _removeTrack would otherwise take
    // out a track that this call did not insert.
    if (!track || _tracks->containsObjectIdenticalTo(track))
        return;
    registerUndoWithSelector("_removeTrack", "v@", track);
    // An index beyond the end appends. With 4 tracks the valid range here is 0 to 4, whereas a
    // move within the list accepts 0 to 3.
    _tracks->insertObjectAtIndex(track, std::clamp(index, 0, _tracks->getCount()));
    linkTrack(track);
    didChange(getTracksDidChangeKind());
    postNotification(getDidChangeNotificationName());
}

// Leaves the notification to the caller, but registers the notifying variant as its inverse, so
// that an undo also reaches observers of the notification.
void SVArrangement::_resortTrackToIndex(SVTrack* track, int32_t index)
{
    const int32_t old = _tracks->getIndexOfObjectIdenticalTo(track);
    if (old < 0)
        return;
    // The old index must be taken before the move: a track going from 3 to 0 records 3, and the
    // undo puts it back there.
    registerUndoWithSelector("_resortTrackToIndexAndNotify", "v@i", track, old);
    // The track was found, so the count is at least 1 and the upper bound is not below 0, as
    // std::clamp requires.
    _tracks->moveObjectToIndex(track, std::clamp(index, 0, _tracks->getCount() - 1));
    didChange(getTrackOrderDidChangeKind());
}

void SVArrangement::_resortTrackToIndexAndNotify(SVTrack* track, int32_t index)
{
    _resortTrackToIndex(track, index);
    postNotification(getDidChangeNotificationName());
}

void SVArrangement::_removeTrack(SVTrack* track)
{
    const int32_t index = _tracks->getIndexOfObjectIdenticalTo(track);
    if (index < 0)
        return;
    // Replaying this inverse registers _removeTrack again, which is how a redo comes about. The
    // index is read before the removal, so the track returns to its former place.
    registerUndoWithSelector("_insertTrackAtIndex", "v@i", track, index);
    // The list may hold the last reference; this one keeps the track valid until the change has
    // been announced.
    GNRef<SVTrack> keepAlive(track);
    if (_quantizeMasterTrack.get() == track)
        _quantizeMasterTrack = nullptr;
    unlinkTrack(track);
    _tracks->removeObjectAtIndex(index);
    didChange(getTracksDidChangeKind());
    postNotification(getDidChangeNotificationName());
}

void SVArrangement::_setTracks(GNList* tracks)
{
    // The undo gets its own copy of the list, so later insertions or removals cannot alter what
    // was recorded.
    registerUndoWithSelector("_setTracks", "v@", GNList::createWithList(_tracks));
    GNRef<GNList> old = _tracks;
    // All old tracks are unlinked before the new ones are linked. In the reverse order, a track
    // present in both lists would end up without an arrangement.
    for (int32_t i = 0; i < old->getCount(); ++i)
        unlinkTrack(trackIn(old, i));
    // Null stands for an empty list. The copy keeps later changes to the caller's list out of the
    // arrangement.
    _tracks = tracks ? GNList::createWithList(tracks) : GNList::create();
    for (int32_t i = 0; i < _tracks->getCount(); ++i)
        linkTrack(trackIn(_tracks, i));
    if (!_tracks->containsObjectIdenticalTo(_quantizeMasterTrack.get()))
        _quantizeMasterTrack = nullptr;
    didChange(getTracksDidChangeKind());
}

SVTrack* SVArrangement::getQuantizeMasterTrack() const
{
    return _quantizeMasterTrack.get();
}

void SVArrangement::setQuantizeMasterTrack(SVTrack* track)
{
    // A track that is not in the list clears the master instead of being stored.
    _quantizeMasterTrack = track && _tracks->containsObjectIdenticalTo(track) ? track : nullptr;
}

// --- By-name setters: values ------------------------------------------------------------------

// No undo: the transport and the play-range editors store these as they go.
#define SV_DEFINE_ARRANGEMENT_SETTER(type, member, setter, kind) \
    void SVArrangement::setter(type newValue)                    \
    {                                                            \
        _##member = newValue;                                    \
        didChange(kind());                                       \
    }
SV_ARRANGEMENT_PLAIN_VALUES(SV_DEFINE_ARRANGEMENT_SETTER)
#undef SV_DEFINE_ARRANGEMENT_SETTER

void SVArrangement::_setArrPlayTempo(double factor)
{
    // The old factor is read as an argument here, before the next line overwrites it. The melodies
    // are not adapted by this setter; see setPlayTempoAndAdaptMelodies.
    registerUndoOnce("_setArrPlayTempo", "vd", getPlayTempo());
    setPlayTempoDirectly(factor);
    didChange(getTempoDidChangeKind());
    postNotification(getPlayTempoDidChangeNotificationName());
}

void SVArrangement::setPlayTempoAndAdaptMelodies(double factor)
{
    // Stored first, because the melodies are adapted without being handed the factor.
    _setArrPlayTempo(factor);
    GNList* melodies = getMelodies();
    for (int32_t i = 0; i < melodies->getCount(); ++i)
        static_cast<SVMelody*>(melodies->getObjectAtIndex(i))->adaptToPlayTempoIfNeeded();
}

void SVArrangement::updateTempoAdaptionOfMelodies()
{
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    // Without a time manager the transport counts as stopped, and the melodies are adapted.
    const bool playing = manager && manager->isPlaying();
    GNList* melodies = getMelodies();
    for (int32_t i = 0; i < melodies->getCount(); ++i) {
        auto* melody = static_cast<SVMelody*>(melodies->getObjectAtIndex(i));
        // Either condition is enough: a pending melody is adapted even at deviation 0, and one
        // that is not pending from a deviation above 0.0001, so 0.0002 is adapted and 0.00005
        // skipped.
        if (!melody->isTempoAdaptionPending() && melody->getTempoAdaptionDeviation() <= 0.0001)
            continue;
        // While the transport plays the melody stays pending: its play data
        // were not recomputed yet, and clearing the flag would lose that.
        if (playing)
            continue;
        melody->adaptNotesToPlayTempo();
        // Cleared only after the adaptation, so the flag does not go out before the work it stands
        // for is done.
        melody->setTempoAdaptionPending(false);
    }
}

void SVArrangement::_setArrPortamentoTime(float seconds)
{
    registerUndoWithSelector("_setArrPortamentoTime", "vf", getPortamentoTime());
    // The value goes to the atomic play settings, as pitch and formant do, rather than to a plain
    // member.
    _playSettings.setValue(SVArrangementPlaySettings::kPortamentoTime, seconds);
    didChange(getPitchDidChangeKind());
}

void SVArrangement::_setArrPitch(float ratio)
{
    registerUndoOnce("_setArrPitch", "vf", getPitch());
    _playSettings.setValue(SVArrangementPlaySettings::kGlobalPitch, ratio);
    didChange(getPitchDidChangeKind());
}

void SVArrangement::_setArrFormant(float ratio)
{
    registerUndoOnce("_setArrFormant", "vf", getFormant());
    _playSettings.setValue(SVArrangementPlaySettings::kGlobalFormant, ratio);
    didChange(getFormantDidChangeKind());
}

void SVArrangement::_setSoundStartTime(double seconds)
{
    // Without an undo manager the new time is stored all the same, just not recorded. The change
    // is told by notification alone, without a change kind.
    if (_undoManager)
        _undoManager->registerUndoWithTarget(this, "_setSoundStartTime", "vd", _soundStartTime);
    _soundStartTime = seconds;
    postNotification(getTimeRangeDidChangeNotificationName());
}

void SVArrangement::_setSoundEndTime(double seconds)
{
    if (_undoManager)
        _undoManager->registerUndoWithTarget(this, "_setSoundEndTime", "vd", _soundEndTime);
    _soundEndTime = seconds;
    postNotification(getTimeRangeDidChangeNotificationName());
}

// Switching the loop is not undoable. Both channels are served: the change kind for the model
// tree, the notification for observers of the center.
void SVArrangement::setLoopState(bool flag)
{
    _loopMode = flag;
    didChange(getLoopStateDidChangeKind());
    postNotification(getLoopStateDidChangeNotificationName());
}

// --- Track operations ----------------------------------------------------------------------------

void SVArrangement::fillNewTrack(SVTrack* track)
{
    // Called after the track was inserted, so the track already knows its arrangement when its
    // mixer track is added and its melody made.
    createMixer()->addTrack(track->getMixerTrack());
    if (!track->getMelody())
        track->createDefaultMelody();
}

SVTrack* SVArrangement::addNewTrack()
{
    GNRef<SVTrack> track = SVTrack::allocAndInit();
    createMixer();
    _insertTrackAtIndex(track, _tracks->getCount());
    fillNewTrack(track);
    GNString* format = GNGetLocalizedString("Track %d", "Arrangement");
    // The count already includes the new track: with 3 tracks before, the fourth is named "Track
    // 4". The localized text is used as the format, so a translation must keep exactly one %d.
    track->getMelody()->setInitialName(GNString::createWithFormat(format->getCString(), _tracks->getCount()));
    return track;
}

void SVArrangement::insertTracks(int32_t position, SVTrack* reference, int32_t count)
{
    if (count < 1)
        return;
    // A request that is too large is cut down rather than refused. The message states the number
    // as fixed text, so it has to change together with the constant.
    if (count > kMaximumInsertedTracks) {
        GNString* title = GNGetLocalizedString("Insert Tracks", "Arrangement");
        GNString* message = GNGetLocalizedString("16 Tracks will be inserted.", "Arrangement");
        if (gAlert)
            gAlert(title, message);
        else
            GNLog("%s", GNString::createWithFormat("%@: %@", title, message)->getCString());
        count = kMaximumInsertedTracks;
    }
    const int32_t before = _tracks->getCount();
    // Stays -1 without a reference or for one that is not in the list: "before" then means the
    // front and "after" the end. With the reference at index 1, they give 1 and 2.
    const int32_t referenceIndex = reference ? _tracks->getIndexOfObjectIdenticalTo(reference) : -1;
    int32_t n = 0;
    switch (position) {
    case InsertBeforeReference: n = referenceIndex >= 0 ? referenceIndex : 0; break;
    case InsertAfterReference: n = referenceIndex >= 0 ? referenceIndex + 1 : before; break;
    case InsertAtEnd: n = before; break;
    default: n = 0; break;
    }
    // Also true when inserting after the last track. Appending 2 tracks to 4 names them "Track 5"
    // and "Track 6"; inserting them further up gives "New Track 1" and "New Track 2".
    const bool appended = n == before;
    GNString* format = GNGetLocalizedString(appended ? "Track %d" : "New Track %d", "Arrangement");
    createMixer();
    for (int32_t i = 0; i < count; ++i) {
        GNRef<SVTrack> track = SVTrack::allocAndInit();
        // Adding i keeps the new tracks in the order of their numbers.
        _insertTrackAtIndex(track, n + i);
        fillNewTrack(track);
        const int32_t number = appended ? _tracks->getCount() : i + 1;
        track->getMelody()->setInitialName(GNString::createWithFormat(format->getCString(), number));
    }
    // The mixer received its tracks without a position, so its order is matched to the list once,
    // after the last insertion.
    updateMixerTrackOrder();
}

void SVArrangement::removeTrack(SVTrack* track)
{
    // This operation keeps the last remaining track; _removeTrack has no such limit.
    if (_tracks->getCount() < 2 || !_tracks->containsObjectIdenticalTo(track))
        return;
    GNRef<SVTrack> keepAlive(track);
    if (_mixer && track->getMixerTrackIfAny())
        _mixer->removeTrack(track->getMixerTrackIfAny());
    // Runs while the track is still linked to the arrangement, since _removeTrack cuts that link.
    // The reference taken above keeps the track alive through all three steps.
    track->dismantle();
    _removeTrack(track);
}

void SVArrangement::insertTrackAfterLastNonEmptyTrack(SVTrack* track)
{
    if (!track)
        return;
    // Ends up one past the last track with notes: with notes in tracks 0 and 2 of five the index
    // is 3, and without any notes it stays 0.
    int32_t index = 0;
    for (int32_t i = 0; i < _tracks->getCount(); ++i)
        if (hasNotes(trackIn(_tracks, i)->getMelody()))
            index = i + 1;
    _insertTrackAtIndex(track, index);
    createMixer()->addTrack(track->getMixerTrack());
    updateMixerTrackOrder();
}

void SVArrangement::moveTrackToIndex(SVTrack* track, int32_t index)
{
    if (!_tracks->containsObjectIdenticalTo(track))
        return;
    _resortTrackToIndexAndNotify(track, index);
    updateMixerTrackOrder();
}

SVTrack* SVArrangement::getTrackAtIndex(int32_t index) const
{
    if (index < 0 || index >= _tracks->getCount())
        return nullptr;
    return trackIn(_tracks, index);
}

SVTrack* SVArrangement::getTrackForMixerTrack(GNAudioMixerTrack* mixerTrack) const
{
    // Without this test, null would match the first track that has no mixer track yet.
    if (!mixerTrack)
        return nullptr;
    for (int32_t i = 0; i < _tracks->getCount(); ++i)
        if (trackIn(_tracks, i)->getMixerTrackIfAny() == mixerTrack)
            return trackIn(_tracks, i);
    return nullptr;
}

// --- Queries --------------------------------------------------------------------------------------

GNList* SVArrangement::getMelodies() const
{
    // A new list in track order. Tracks without a melody leave no gap, so an index into it need
    // not be the track's index.
    GNList* melodies = GNList::create();
    for (int32_t i = 0; i < _tracks->getCount(); ++i)
        if (SVMelody* melody = trackIn(_tracks, i)->getMelody())
            melodies->addObject(melody);
    return melodies;
}

GNList* SVArrangement::getMelodiesWithNotes() const
{
    GNList* melodies = GNList::create();
    for (int32_t i = 0; i < _tracks->getCount(); ++i)
        if (SVMelody* melody = trackIn(_tracks, i)->getMelody(); hasNotes(melody))
            melodies->addObject(melody);
    return melodies;
}

GNList* SVArrangement::getWaveSegments() const
{
    GNList* segments = GNList::create();
    GNList* melodies = getMelodiesWithNotes();
    // A segment used by several melodies appears once.
    for (int32_t i = 0; i < melodies->getCount(); ++i)
        segments->addObjectsFromListIfAbsent(static_cast<SVMelody*>(melodies->getObjectAtIndex(i))->getAllWaveSegments());
    return segments;
}

GNList* SVArrangement::getSourceWaves() const
{
    GNList* waves = GNList::create();
    // Takes melodies without notes into account too, unlike getWaveSegments.
    GNList* melodies = getMelodies();
    for (int32_t i = 0; i < melodies->getCount(); ++i) {
        GNList* own = static_cast<SVMelody*>(melodies->getObjectAtIndex(i))->getSourceWaves();
        for (int32_t k = 0; k < own->getCount(); ++k)
            waves->addObjectIfAbsent(own->getObjectAtIndex(k));
    }
    return waves;
}

GNList* SVArrangement::getSoundFilePaths() const
{
    GNList* paths = GNList::create();
    GNList* waves = getSourceWaves();
    // Waves without a sound file are left out. The waves are distinct, but their paths are not
    // compared with each other.
    for (int32_t i = 0; i < waves->getCount(); ++i)
        if (GNFilePath* path = static_cast<SVSourceWave*>(waves->getObjectAtIndex(i))->getSoundFilePath())
            paths->addObject(path);
    return paths;
}

bool SVArrangement::hasNoNotes() const
{
    return getTrackCountWithNotes() == 0;
}

int32_t SVArrangement::getTrackCountWithNotes() const
{
    return getMelodiesWithNotes()->getCount();
}

SVTrack* SVArrangement::getFirstEmptyTrack() const
{
    for (int32_t i = 0; i < _tracks->getCount(); ++i)
        if (!hasNotes(trackIn(_tracks, i)->getMelody()))
            return trackIn(_tracks, i);
    return nullptr;
}

double SVArrangement::getExtremeNoteTime(bool latest) const
{
    GNList* melodies = getMelodiesWithNotes();
    // An arrangement without notes answers 0 as its start and 1 as its end, so the two together
    // still span a range of positive length.
    if (melodies->getCount() == 0)
        return latest ? 1.0 : 0.0;
    double extreme = latest ? -1e8 : 1e8;
    for (int32_t i = 0; i < melodies->getCount(); ++i) {
        // Only the first and last note are looked at, so the answer relies on each melody keeping
        // its notes in time order. Neither is null, as melodies without notes were filtered out.
        // With last notes ending at 4.0 and 7.5, the latest time is 7.5.
        GNList* notes = static_cast<SVMelody*>(melodies->getObjectAtIndex(i))->getNotes();
        if (latest)
            extreme = std::max(extreme, static_cast<SVMelodyNote*>(notes->getLastObject())->getEndTime());
        else
            extreme = std::min(extreme, static_cast<SVMelodyNote*>(notes->getFirstObject())->getStartTime());
    }
    return extreme;
}

double SVArrangement::getEarliestNoteStartTime() const
{
    return getExtremeNoteTime(false);
}

double SVArrangement::getLatestNoteEndTime() const
{
    return getExtremeNoteTime(true);
}

bool SVArrangement::hasPitchChange() const
{
    return differsFromOne(getPitch());
}

bool SVArrangement::hasFormantChange() const
{
    return differsFromOne(getFormant());
}

bool SVArrangement::hasTempoChange() const
{
    return differsFromOne(getPlayTempo());
}

// --- Scale and teardown ------------------------------------------------------------------------------

void SVArrangement::takeScaleFromToneScale(RKToneScale* scale)
{
    // The steps are copied one to one, so a scale with another number of steps is ignored. Tuning,
    // base notes and name of the own scale stay as they are.
    if (!scale || !_toneScale || scale->getNotesPerOctave() != _toneScale->getNotesPerOctave())
        return;
    // Lives to the end of the method and so covers the transposition as well; it spares the walk
    // to the root per entry when there is no undo manager.
    RKToneScale::WholeScaleEdit edit(_toneScale);
    for (int32_t i = 0; i < scale->getNotesPerOctave(); ++i)
        _toneScale->_setScaleUsedNotesAtIndex(scale->getScaleUsedNotesAtIndex(i), i);
    // The base note stays the same, but the call is needed: it derives the key mask from the new
    // mode pattern. With key base note 2, a used step 4 marks pitch class 6.
    _toneScale->transposeKeyToBaseNote(_toneScale->getKeyBaseNote());
}

void SVArrangement::dismantle()
{
    // An arrangement of a refused archive may have let go of its tracks
    // already, or never read them.
    for (int32_t i = _tracks ? _tracks->getCount() - 1 : -1; i >= 0; --i)
        trackIn(_tracks, i)->dismantle();
    // The history's recorded calls retain the arrangement and what it owns;
    // a manager held elsewhere too (a window makes it the shared one while it
    // is active) would keep the closed tree alive.
    if (_undoManager)
        _undoManager->removeAllActions();
    _undoManager.reset();
}

// --- Changes -------------------------------------------------------------------------------------------

void SVArrangement::handleNotification(GNNotification* notification)
{
    GNString* name = notification->getName();
    if (name && name->isEqual(GNUndoManager::getWillPerformNotificationName())) {
        // Starts a new observation: modelObjectDidChange sets the flag while the recorded calls
        // are replayed, and the finishing notice below reads it, so the play range is updated once
        // and not per replayed call.
        _timeTrackChanged = false;
    } else if (name && name->isEqual(GNUndoManager::getWillFinishPerformingNotificationName())) {
        // The play range follows a tempo map the undo or redo changed.
        if (_timeTrackChanged)
            postTimeScaleDidChange(false);
    } else if (name && notification->getSender() == _toneScale.get()
        && (name->isEqual(RKToneScale::getTuningDidChangeNotificationName())
            || name->isEqual(RKToneScale::getKeyStepsDidChangeNotificationName())
            || name->isEqual(RKToneScale::getNameDidChangeNotificationName()))) {
        // Passed on under the arrangement's own name and sender, so observers of the arrangement
        // need not follow which scale it currently holds.
        postNotification(getToneScaleDidChangeNotificationName());
    }
    GNModelObject::handleNotification(notification);
}

void SVArrangement::modelObjectDidChange(GNModelObject* object, GNModelObjectChangeKind* kind)
{
    // The null test keeps a change without an object from matching a missing time track.
    if (object && object == _timeTrack.get())
        _timeTrackChanged = true;
    tellBridgeDevice(object, kind);
    GNModelObject::modelObjectDidChange(object, kind);
}

// --- Archive ----------------------------------------------------------------------------------------------

void SVArrangement::encodeWithCoder(GNCoder* coder)
{
    GNModelObject::encodeWithCoder(coder);
    // The order and widths of the values below are the file format, and initWithCoder must read
    // the same sequence. A new field needs a higher kArchiveVersion and a version test there, or
    // older archives would be read out of step.
    coder->setVersionForClassname(kClassName, kArchiveVersion);
    coder->encodeObject(gCurrentDocumentPath);
    coder->encodeObject(_tracks);
    coder->encodeObject(_toneScale);
    coder->encodeObject(_timeTrack);
    coder->encodeDouble(getPlayTempo());
    coder->encodeFloat(getPitch());
    coder->encodeFloat(getFormant());
    coder->encodeFloat(getPortamentoTime());
    coder->encodeDouble(_currentPosition);
    coder->encodeDouble(_playRangeStart);
    coder->encodeDouble(_playRangeEnd);
    coder->encodeBool(_loopMode);
    coder->encodeObject(_mixer);
    coder->encodeObject(_userInfo);
    coder->encodeObject(_currentTrack);
}

void SVArrangement::initWithCoder(GNCoder* coder)
{
    GNModelObject::initWithCoder(coder);
    const int32_t v = coder->getVersionForClassname(kClassName);
    if (v > kArchiveVersion || v < 0) {
        coder->setErrorMessage(GNString::createWithFormat(
            "SVArrangement: the archive is of version %d; this program reads versions 0 to %d.", v,
            kArchiveVersion));
        // Leaves before any field of this class is decoded, since the layout of an unknown version
        // cannot be followed.
        return;
    }
    _archivedVersion = v;
    if (v > 8) {
        gStoredDocumentPath = dynamic_cast<GNString*>(coder->decodeObject());
        // Sound files beside a document that was moved are found beside it
        // where it is now.
        SVSourceWavePool::setDocumentRelocation(gStoredDocumentPath, gCurrentDocumentPath);
    }
    // Read as stored; linked once the whole graph is read.
    if (_mixer)
        _mixer->removeChangeObserver(this);
    // These three stay empty when the archive is too old to carry them: the mixer is stored from
    // version 4, the user info from 5 and the current track from 10.
    _mixer.reset();
    _userInfo.reset();
    _currentTrack = nullptr;
    // An object of another class becomes null here and an empty list below. The entries themselves
    // are checked in awakeFromCoder.
    auto* tracks = dynamic_cast<GNList*>(coder->decodeObject());
    _tracks = tracks ? tracks : GNList::create();
    _toneScale = dynamic_cast<RKToneScale*>(coder->decodeObject());
    _timeTrack = dynamic_cast<SVTimeTrack*>(coder->decodeObject());
    // Tempo, position and play range are doubles from version 7 and floats before; reading the
    // wrong width would shift everything after it. The direct setter registers no undo for a value
    // that is merely being loaded.
    setPlayTempoDirectly(v > 6 ? coder->decodeDouble() : coder->decodeFloat());
    // Versions before 6 hold one more float at this place. It is read and dropped so that the next
    // value is the pitch.
    if (v < 6)
        coder->decodeFloat();
    _playSettings.setValue(SVArrangementPlaySettings::kGlobalPitch, coder->decodeFloat());
    _playSettings.setValue(SVArrangementPlaySettings::kGlobalFormant, coder->decodeFloat());
    if (v > 7)
        _playSettings.setValue(SVArrangementPlaySettings::kPortamentoTime, coder->decodeFloat());
    _currentPosition = v > 6 ? coder->decodeDouble() : coder->decodeFloat();
    // Versions 0 and 1 stored no start of the play range; it then begins at the current position
    // read just before.
    if (v > 6)
        _playRangeStart = coder->decodeDouble();
    else if (v > 1)
        _playRangeStart = coder->decodeFloat();
    else
        _playRangeStart = _currentPosition;
    _playRangeEnd = v > 6 ? coder->decodeDouble() : coder->decodeFloat();
    _loopMode = coder->decodeBool();
    if (v > 3)
        _mixer = dynamic_cast<GNAudioMixer*>(coder->decodeObject());
    if (v > 4)
        _userInfo = dynamic_cast<GNDictionary*>(coder->decodeObject());
    if (v > 9)
        _currentTrack = dynamic_cast<SVTrack*>(coder->decodeObject());
    // Covers archives before version 5 as well as an entry of the wrong class, so the dictionary
    // exists after a completed read.
    if (!_userInfo)
        _userInfo = GNDictionary::allocAndInit();
}

void SVArrangement::computePlayRangeQuanta()
{
    // The quanta are derived from the times in seconds and are not archived. They need the time
    // track, which is why awakeFromCoder calls this only after providing one.
    if (!_timeTrack)
        return;
    _playRangeStartQuanta = _timeTrack->getQuantaForTime(_playRangeStart, 1);
    _playRangeEndQuanta = _timeTrack->getQuantaForTime(_playRangeEnd, 1);
}

void SVArrangement::awakeFromCoder(GNObject* coder)
{
    GNModelObject::awakeFromCoder(coder);
    // A damaged archive may hold anything in the list: only tracks count.
    GNRef<GNList> read = _tracks;
    // Rebuilt from the list as read, dropping foreign objects and repeated tracks; the identity
    // lookups of the track setters rely on each track standing in the list once.
    _tracks = GNList::allocAndInit();
    for (int32_t i = 0; i < read->getCount(); ++i)
        if (auto* track = dynamic_cast<SVTrack*>(read->getObjectAtIndex(i)); track && !_tracks->containsObjectIdenticalTo(track))
            _tracks->addObject(track);
    // Every renderer reads this arrangement's settings, whatever the
    // tracks' archives said.
    for (int32_t i = 0; i < _tracks->getCount(); ++i)
        linkTrack(trackIn(_tracks, i));
    // A current track that did not make it into the cleaned list must not stay selected.
    if (_currentTrack && !_tracks->containsObjectIdenticalTo(_currentTrack))
        _currentTrack = nullptr;
    if (!_timeTrack)
        _timeTrack = SVTimeTrack::allocAndInit();
    _timeTrack->_setArrangement(this);
    // Happens when the archive held no scale or an object of another class; the arrangement then
    // gets the same twelve-step default as a new one.
    if (!_toneScale) {
        _toneScale = RKToneScale::allocAndInit();
        _toneScale->initWithStepCount(12);
    }
    // A superobject that the scale restored from its own archived reference is left in place; the
    // mixer is treated the same way below.
    if (!_toneScale->getSuperobject())
        _toneScale->_setSuperobject(this);
    computePlayRangeQuanta();
    if (_mixer) {
        // The observer link is not part of the archive and has to be made again for a mixer that
        // was read.
        _mixer->addChangeObserver(this);
        if (!_mixer->getSuperobject())
            _mixer->setSuperobject(this);
        // The player is never archived: a read mixer gets a new one.
        _mixer->setFilePlayer(SVArrangementPlayer::allocAndInit().get());
    }
    // Posted last, so that observers find the tracks, scale, time track and mixer already linked.
    postArrangementDidChange(this);
}
