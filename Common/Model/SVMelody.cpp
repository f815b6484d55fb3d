/*
 * Holds the editable state of one melody: lists of notes, rhythm notes and wave segments, plus
 * many single values. An undoable edit registers its inverse under a method name together with the
 * old state, changes the member and then announces a change kind. Undo calls these same methods,
 * which register an inverse in turn and so make redo possible. The three lists share
 * insertIntoList, removeFromList and replaceList, while setters for single values are generated
 * from macro lists. Arrangement, tone scale and time track are looked up on request, through the
 * track where there is one.
 */
#include "Common/Model/SVMelody.h"

#include "Common/Model/RKDisplayRep.h"
#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVDetectSoundfileParameters.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVPlayAlgorithmParams.h"
#include "Common/Model/SVRhythmNote.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVTrack.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNAudioTimeManager.h"

#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNModelObjectChangeKind.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"

#include <algorithm>
#include <cstdlib>

// Each name must match the selector string given to registerUndoWithSelector, since undo reaches
// the method by it. Renaming a method means changing this table and those strings together.
GN_DEFINE_CLASS(SVMelody, RKDisplayedItem)
{
    // Undo replays every edit through these.
    declaration.method("_addMelodyNote", &SVMelody::_addMelodyNote)
        .method("_insertMelodyNoteAtIndex", &SVMelody::_insertMelodyNoteAtIndex)
        .method("_removeMelodyNote", &SVMelody::_removeMelodyNote)
        .method("_setMelodyNotes", &SVMelody::_setMelodyNotes)
        .method("_addRhythmNote", &SVMelody::_addRhythmNote)
        .method("_insertRhythmNoteAtIndex", &SVMelody::_insertRhythmNoteAtIndex)
        .method("_removeRhythmNote", &SVMelody::_removeRhythmNote)
        .method("_setRhythmNotes", &SVMelody::_setRhythmNotes)
        .method("_insertWaveSegmentToAllWaveSegmentsAtIndex", &SVMelody::_insertWaveSegmentToAllWaveSegmentsAtIndex)
        .method("_removeWaveSegmentFromAllWaveSegments", &SVMelody::_removeWaveSegmentFromAllWaveSegments)
        .method("_setAllWaveSegments", &SVMelody::_setAllWaveSegments)
        .method("_restoreHandlePoints", &SVMelody::_restoreHandlePoints)
        .method("_restoreNotePitchCorrections", &SVMelody::_restoreNotePitchCorrections)
        .method("_setMelodyName", &SVMelody::_setMelodyName)
        .method("_setNotesHaveTonalMeaning", &SVMelody::_setNotesHaveTonalMeaning);
// The value lists generate both the registration here and the setters further down, and #setter
// builds the name in both places, so a value added to a list gets its undoable setter without
// further edits in this table.
#define SV_DECLARE_MELODY_METHOD(type, member, setter, getter, initial, signature, kind, once) \
    declaration.method(#setter, &SVMelody::setter);
    SV_MELODY_VALUES(SV_DECLARE_MELODY_METHOD)
#undef SV_DECLARE_MELODY_METHOD
#define SV_DECLARE_MELODY_OBJECT_METHOD(type, member, setter, getter) \
    declaration.method(#setter, &SVMelody::setter);
    SV_MELODY_OBJECT_VALUES(SV_DECLARE_MELODY_OBJECT_METHOD)
#undef SV_DECLARE_MELODY_OBJECT_METHOD
}

namespace {

// A 4/4 bar in quanta: notes farther away give no timing deviation.
constexpr int32_t kDeviationReach = 4 * 3072;

} // namespace

// Created on the first call and detached from its owner, so later calls return the same object and
// nothing here frees it.
GNModelObjectChangeKind* SVMelody::getNoteListDidChangeKind()
{
    static GNModelObjectChangeKind* kind = GNModelObjectChangeKind::createWithName("noteListDidChangeKind").detach();
    return kind;
}

// Rhythm note edits announce the general melody kind, so listeners cannot tell them from a new
// name by the kind alone.
GNModelObjectChangeKind* SVMelody::getRhythmNotesDidChangeKind()
{
    return getMelodyDidChangeKind();
}

GNModelObjectChangeKind* SVMelody::getMelodyDidChangeKind()
{
    static GNModelObjectChangeKind* kind = GNModelObjectChangeKind::createWithName("xxxxDidChangeKind").detach();
    return kind;
}

GNModelObjectChangeKind* SVMelody::getMidiOutDidChangeKind()
{
    static GNModelObjectChangeKind* kind =
        GNModelObjectChangeKind::createWithName("melodyMidiOutDidChangeKind").detach();
    return kind;
}

namespace {

// Compile-time tag taken from the value list. A None value still registers undo and publishes the
// play values, but announces no change.
enum class MelodyKind { Melody, MidiOut, None };

GNModelObjectChangeKind* changeKindOf(MelodyKind kind)
{
    switch (kind) {
    case MelodyKind::Melody: return SVMelody::getMelodyDidChangeKind();
    case MelodyKind::MidiOut: return SVMelody::getMidiOutDidChangeKind();
    case MelodyKind::None: break;
    }
    return nullptr;
}

} // namespace

// The order matters: the old value is registered before it is overwritten, and the play values are
// published before didChange, so observers meet the new state in both places. The `once` flag
// picks registerUndoOnce over the plain registration, and only MidiOut values also go to
// midiSettingDidChange. The object setters keep the same order but skip publishPlayValues, as none
// of the values it copies is an object.
#define SV_DEFINE_MELODY_SETTER(type, member, setter, getter, initial, signature, kind, once) \
    void SVMelody::setter(type newValue)                                                     \
    {                                                                                        \
        if constexpr (once)                                                                  \
            registerUndoOnce(#setter, signature, _##member);                                 \
        else                                                                                 \
            registerUndoWithSelector(#setter, signature, _##member);                         \
        _##member = newValue;                                                                \
        publishPlayValues();                                                                 \
        if constexpr (MelodyKind::kind == MelodyKind::MidiOut)                               \
            midiSettingDidChange(#setter);                                                   \
        if (GNModelObjectChangeKind* changeKind = changeKindOf(MelodyKind::kind))            \
            didChange(changeKind);                                                           \
    }
SV_MELODY_VALUES(SV_DEFINE_MELODY_SETTER)
#undef SV_DEFINE_MELODY_SETTER

#define SV_DEFINE_MELODY_OBJECT_SETTER(type, member, setter, getter)      \
    void SVMelody::setter(type* newValue)                                  \
    {                                                                      \
        registerUndoWithSelector(#setter, "v@", _##member.get());          \
        _##member = newValue;                                              \
        midiSettingDidChange(#setter);                                     \
        didChange(getMidiOutDidChangeKind());                              \
    }
SV_MELODY_OBJECT_VALUES(SV_DEFINE_MELODY_OBJECT_SETTER)
#undef SV_DEFINE_MELODY_OBJECT_SETTER

GNString* SVMelody::getNameDidChangeNotificationName()
{
    return GNString::createStaticWithConstCString("MelodyNameDidChangeNotification");
}

// The values are stored one by one, so a reader on another thread can meet a new pitch ratio
// beside an old formant ratio. Code that writes one of these members directly has to call this
// afterwards, or readers keep the old value.
void SVMelody::publishPlayValues()
{
    _playValues.pitchRatio.store(_pitchRatio);
    _playValues.formantRatio.store(_formantRatio);
    _playValues.takesGlobalOffsets.store(_takesGlobalOffsets);
}

GNModelObjectChangeKind* SVMelody::getWaveSegmentListDidChangeKind()
{
    static GNModelObjectChangeKind* kind =
        GNModelObjectChangeKind::createWithName("waveSegmentListDidChangeKind").detach();
    return kind;
}

void SVMelody::initObject()
{
    RKDisplayedItem::initObject();
    _notes = GNList::allocAndInit();
    // Serves getIndexOfNote. The setting belongs to the list object, so a list that replaces this
    // one needs it again.
    _notes->setUsesHashIndex(true);
    _rhythmNotes = GNList::allocAndInit();
    _allWaveSegments = GNList::allocAndInit();
    _selectedNotesCache = GNList::allocAndInit();
    // Holds its notes without owning them: an entry is valid only while something else keeps the
    // note alive.
    _selectedNotesCache->disableRetaining();
    _notesToEditCache = GNList::allocAndInit();
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    center->addObserver(this, GNUndoManager::getWillPerformNotificationName(), nullptr);
    center->addObserver(this, GNUndoManager::getDidPerformNotificationName(), nullptr);
    center->addObserver(this, GNUndoManager::getWillFinishPerformingNotificationName(), nullptr);
    center->addObserver(this, GNAudioTimeManagerGetDidStopPlayingNotification(), nullptr);
}

// Waiting list, timer and observers go first, so that no callback from them reaches a melody whose
// lists are already gone. Members are reset directly, because the setters would register undo and
// announce changes during teardown. The base class comes last.
void SVMelody::releaseObjects()
{
    leaveMidiWaitingList();
    stopMidiUpdateTimer();
    _midiEvents.reset();
    GNNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
    _changedNotes.reset();
    _changedKinds.reset();
    _selectedNotesCache.reset();
    _notesToEditCache.reset();
    _detectionParameters.reset();
#define SV_RELEASE_MELODY_OBJECT(type, member, setter, getter) _##member.reset();
    SV_MELODY_OBJECT_VALUES(SV_RELEASE_MELODY_OBJECT)
#undef SV_RELEASE_MELODY_OBJECT
    _allWaveSegments.reset();
    _playAlgorithmParams.reset();
    _notes.reset();
    _rhythmNotes.reset();
    _name.reset();
    _undoManager.reset();
    RKDisplayedItem::releaseObjects();
}

// A manager set on the melody itself takes precedence over the inherited one.
GNUndoManager* SVMelody::getUndoManager()
{
    return _undoManager ? _undoManager.get() : RKDisplayedItem::getUndoManager();
}

GNModelObject* SVMelody::getSuperobject()
{
    return _track.get();
}

SVTrack* SVMelody::getTrack() const
{
    return _track.get();
}

// A plain assignment without undo step or change kind, as are the setters for the undo manager,
// the play and detection parameters and the arrangement.
void SVMelody::setTrack(SVTrack* track)
{
    _track = track;
}

void SVMelody::setUndoManager(GNUndoManager* manager)
{
    _undoManager = manager;
}

void SVMelody::setPlayAlgorithmParams(SVPlayAlgorithmParams* params)
{
    _playAlgorithmParams = params;
}

void SVMelody::_setAllWaveSegments(GNList* segments)
{
    // The returned old list is ignored because wave segments, unlike notes, are given no link to
    // the melody that would need clearing.
    replaceList(_allWaveSegments, segments, "_setAllWaveSegments");
    didChange(getWaveSegmentListDidChangeKind());
}

// Lists each segment once, in the order of the first note that uses it. This list keeps its
// segments alive, unlike the one from getWaveSegmentsOfNotes.
GNList* SVMelody::collectWaveSegmentsOfNotes() const
{
    GNList* segments = GNList::create();
    for (int32_t i = 0; i < _notes->getCount(); ++i) {
        SVWaveSegment* segment = static_cast<SVMelodyNote*>(_notes->getObjectAtIndex(i))->getWaveSegment();
        if (segment && !segments->containsObjectIdenticalTo(segment))
            segments->addObject(segment);
    }
    return segments;
}

// The undoable part of a rename. The notification is posted for the arrangement, so a melody
// without one changes its name without posting.
void SVMelody::_setMelodyName(GNString* name)
{
    registerUndoWithSelector("_setMelodyName", "v@", _name.get());
    _name = name;
    didChange(getMelodyDidChangeKind());
    if (SVArrangement* arrangement = getArrangement())
        GNNotificationCenter::getDefaultCenter()->postNotification(getNameDidChangeNotificationName(), arrangement,
            nullptr, GNPostNow, 0);
}

void SVMelody::setName(GNString* name)
{
    _setMelodyName(name);
    if (_melodyNameIsInital)
        _setMelodyNameIsInital(false);
    SVTrack* track = _track.get();
    // The mixer title is updated only where a mixer track already exists.
    if (GNAudioMixerTrack* mixerTrack = track ? track->getMixerTrackIfAny() : nullptr)
        mixerTrack->setTitle(name);
}

void SVMelody::setInitialName(GNString* name)
{
    _tookDetectedNotes = false;
    _pitchRangeIsFixed = true;
    setName(name);
    // Has to follow setName, which clears the flag; the other way round the name would no longer
    // count as initial.
    _setMelodyNameIsInital(true);
}

void SVMelody::setDetectionParameters(SVDetectSoundfileParameters* parameters)
{
    _detectionParameters = parameters;
}

// A missing arrangement and an arrangement without a scale both lead to the default scale.
RKToneScale* SVMelody::getToneScale() const
{
    SVArrangement* arrangement = getArrangement();
    RKToneScale* scale = arrangement ? arrangement->getToneScale() : nullptr;
    return scale ? scale : RKToneScale::getDefaultToneScale();
}

// A null list gives an empty result. The result does not retain its segments, so it may be used
// only while the notes or other owners keep them alive.
GNList* SVMelody::getWaveSegmentsOfNotes(GNList* notes)
{
    GNList* segments = GNList::create();
    segments->disableRetaining();
    for (int32_t i = 0; notes && i < notes->getCount(); ++i) {
        SVWaveSegment* segment = static_cast<SVMelodyNote*>(notes->getObjectAtIndex(i))->getWaveSegment();
        if (segment)
            segments->addObjectIfAbsent(segment);
    }
    return segments;
}

// False for a melody without segments, and as soon as one segment has no source wave or an
// undetected one.
bool SVMelody::hasOnlyDetectedSourceWaves() const
{
    if (_allWaveSegments->getCount() == 0)
        return false;
    for (int32_t i = 0; i < _allWaveSegments->getCount(); ++i) {
        SVSourceWave* wave = static_cast<SVWaveSegment*>(_allWaveSegments->getObjectAtIndex(i))->getSourceWave();
        if (!wave || !wave->isDetected())
            return false;
    }
    return true;
}

void SVMelody::setArrangement(SVArrangement* arrangement)
{
    _arrangement = arrangement;
}

// The track's arrangement wins. The one given to setArrangement counts only while there is no
// track or the track has none.
SVArrangement* SVMelody::getArrangement() const
{
    SVTrack* track = _track.get();
    SVArrangement* arrangement = track ? track->getArrangement() : nullptr;
    return arrangement ? arrangement : _arrangement.get();
}

// The ratios multiply: a melody at 1.5 in an arrangement at 2.0 gives 3.0. Without an arrangement,
// or with global offsets switched off, the melody's own ratio stands alone.
double SVMelody::getEffectivePitchRatio() const
{
    SVArrangement* arrangement = getArrangement();
    if (!arrangement || !_takesGlobalOffsets)
        return _pitchRatio;
    return static_cast<double>(_pitchRatio) * arrangement->getPitch();
}

SVTimeTrack* SVMelody::getTimeTrack() const
{
    SVArrangement* arrangement = getArrangement();
    return arrangement ? arrangement->getTimeTrack() : nullptr;
}

// Compares by identity, not by content; the result is negative when the note is not in the list.
int32_t SVMelody::getIndexOfNote(SVMelodyNote* note) const
{
    return _notes->getIndexOfObjectIdenticalTo(note);
}

void SVMelody::_addMelodyNote(SVMelodyNote* note)
{
    _insertMelodyNoteAtIndex(note, _notes->getCount());
}

namespace {

// Points every member of the list (notes or rhythm notes) at the melody.
template <typename Member>
void linkMembers(GNList* list, SVMelody* melody)
{
    for (int32_t i = 0; i < list->getCount(); ++i)
        static_cast<Member*>(list->getObjectAtIndex(i))->setMelody(melody);
}

} // namespace

// Null is refused before anything is registered, so it leaves no undo step. The inverse needs only
// the object, since removal looks up the place itself. The index is clamped: in a list of 5, -1
// becomes 0 and 12 becomes 5.
bool SVMelody::insertIntoList(GNList* list, GNObject* object, int32_t index, const char* inverse)
{
    if (!object)
        return false;
    registerUndoWithSelector(inverse, "v@", object);
    list->insertObjectAtIndex(object, std::clamp(index, 0, list->getCount()));
    return true;
}

// The index is read before the removal and stored with the undo step, so undo puts the object back
// in its old place. For an object that is not in the list nothing is registered, and false tells
// the caller to skip unlinking and notification.
bool SVMelody::removeFromList(GNList* list, GNObject* object, const char* inverse)
{
    const int32_t index = list->getIndexOfObjectIdenticalTo(object);
    if (index < 0)
        return false;
    // The signature spells the types: v for the void result, @ for an object, i for an integer.
    // Flags use c.
    registerUndoWithSelector(inverse, "v@i", object, index);
    list->removeObjectAtIndex(index);
    return true;
}

// Undo gets a copy of the old list, so later edits to that list object cannot change what undo
// restores. The new list is taken over as it is, so a caller that goes on editing it edits the
// melody without undo. Null becomes an empty list, because the loops over the member do not check
// for null. The old members are returned so that the caller can unlink them.
GNList* SVMelody::replaceList(GNRef<GNList>& member, GNList* list, const char* selector)
{
    GNList* old = GNList::createWithList(member);
    registerUndoWithSelector(selector, "v@", old);
    member = list ? list : GNList::create();
    return old;
}

void SVMelody::_insertMelodyNoteAtIndex(SVMelodyNote* note, int32_t index)
{
    if (!insertIntoList(_notes, note, index, "_removeMelodyNote"))
        return;
    note->setMelody(this);
    // Recorded only while this list exists; a note already in it is not added again.
    if (_changedNotes)
        _changedNotes->addObjectIfAbsent(note);
    didChange(getNoteListDidChangeKind());
}

void SVMelody::_setMelodyNotes(GNList* notes)
{
    // The old notes are unlinked before the new ones are linked. In the reverse order, a note
    // present in both lists would end up without a melody.
    linkMembers<SVMelodyNote>(replaceList(_notes, notes, "_setMelodyNotes"), nullptr);
    // Time edits ask every note for its neighbours in the melody: a hashed
    // index finds a note's place without a scan of all notes.
    _notes->setUsesHashIndex(true);
    linkMembers<SVMelodyNote>(_notes, this);
    // After a full replacement every current note counts as changed.
    if (_changedNotes)
        _changedNotes->setObjectsFromList(_notes);
    didChange(getNoteListDidChangeKind());
}

void SVMelody::_removeMelodyNote(SVMelodyNote* note)
{
    // The list may hold the last reference to the note.
    GNRef<SVMelodyNote> keepAlive(note);
    if (!removeFromList(_notes, note, "_insertMelodyNoteAtIndex"))
        return;
    note->setMelody(nullptr);
    didChange(getNoteListDidChangeKind());
}

void SVMelody::_addRhythmNote(SVRhythmNote* rhythmNote)
{
    _insertRhythmNoteAtIndex(rhythmNote, _rhythmNotes->getCount());
}

void SVMelody::_setRhythmNotes(GNList* rhythmNotes)
{
    // As with the notes, unlinking comes first, so that a rhythm note in both lists keeps its
    // melody.
    linkMembers<SVRhythmNote>(replaceList(_rhythmNotes, rhythmNotes, "_setRhythmNotes"), nullptr);
    linkMembers<SVRhythmNote>(_rhythmNotes, this);
    didChange(getRhythmNotesDidChangeKind());
}

void SVMelody::_insertWaveSegmentToAllWaveSegmentsAtIndex(SVWaveSegment* segment, int32_t index)
{
    if (insertIntoList(_allWaveSegments, segment, index, "_removeWaveSegmentFromAllWaveSegments"))
        didChange(getWaveSegmentListDidChangeKind());
}

void SVMelody::_removeWaveSegmentFromAllWaveSegments(SVWaveSegment* segment)
{
    GNRef<SVWaveSegment> keepAlive(segment);
    if (removeFromList(_allWaveSegments, segment, "_insertWaveSegmentToAllWaveSegmentsAtIndex"))
        didChange(getWaveSegmentListDidChangeKind());
}

void SVMelody::_insertRhythmNoteAtIndex(SVRhythmNote* rhythmNote, int32_t index)
{
    if (!insertIntoList(_rhythmNotes, rhythmNote, index, "_removeRhythmNote"))
        return;
    rhythmNote->setMelody(this);
    didChange(getRhythmNotesDidChangeKind());
}

void SVMelody::_removeRhythmNote(SVRhythmNote* rhythmNote)
{
    // Keeps the rhythm note alive for setMelody below, in case the list held the last reference.
    GNRef<SVRhythmNote> keepAlive(rhythmNote);
    if (!removeFromList(_rhythmNotes, rhythmNote, "_insertRhythmNoteAtIndex"))
        return;
    rhythmNote->setMelody(nullptr);
    didChange(getRhythmNotesDidChangeKind());
}

// The flag is set before the notes drop their representations, and both happen before
// notesDidChange, so what is rebuilt from then on reads the new flag. The notes are passed as a
// copy, so edits to _notes during that call leave the passed list alone.
void SVMelody::_setNotesHaveTonalMeaning(bool flag)
{
    registerUndoWithSelector("_setNotesHaveTonalMeaning", "vc", _notesHaveTonalMeaning);
    _notesHaveTonalMeaning = flag;
    didChange(getMelodyDidChangeKind());
    for (int32_t i = 0; i < _notes->getCount(); ++i)
        static_cast<SVMelodyNote*>(_notes->getObjectAtIndex(i))->invalidateRepresentationsOfTypes24And25();
    notesDidChange(GNList::createWithList(_notes), NoteChangePitch, UpdateDisplay);
}

double SVMelody::getTimingDeviationAtQuanta(int32_t quanta) const
{
    SVMelodyNote* before = nullptr;
    SVMelodyNote* after = nullptr;
    for (int32_t i = 0; i < _notes->getCount(); ++i) {
        auto* note = static_cast<SVMelodyNote*>(_notes->getObjectAtIndex(i));
        const int32_t position = note->getCurrentScorePositionQuanta();
        // Widened to 64 bits so that the difference cannot overflow. A note exactly one bar away
        // still counts.
        if (std::abs(static_cast<int64_t>(position) - quanta) > kDeviationReach)
            continue;
        // Each match overwrites before, while after keeps the first one found. These are the
        // nearest notes only if the list is in score order.
        if (position <= quanta)
            before = note;
        else if (!after)
            after = note;
    }
    // Here from <= quanta < to, so the divisor is at least 1 and the share stays below 1.
    if (before && after) {
        const double from = before->getCurrentScorePositionQuanta();
        const double to = after->getCurrentScorePositionQuanta();
        const double share = (quanta - from) / (to - from);
        return before->getUnquantizedDistToQuantizedPosInQuarters()
            + share
            * (after->getUnquantizedDistToQuantizedPosInQuarters() - before->getUnquantizedDistToQuantizedPosInQuarters());
    }
    if (before)
        return before->getUnquantizedDistToQuantizedPosInQuarters();
    if (after)
        return after->getUnquantizedDistToQuantizedPosInQuarters();
    return 0.0;
}

// True once a sounding note that is followed by another sounding note in its wave segment wants a
// transition.
bool SVMelody::usesPitchTransitions() const
{
    if (_notes->getCount() == 0)
        return false;
    // Every step looks a note up in its segment's list: hashed for the scan.
    SVWaveSegment* segment = static_cast<SVMelodyNote*>(_notes->getObjectAtIndex(0))->getWaveSegment();
    // Only the segment of the first note gets the index; notes from other segments are still
    // examined, just without it. The reference keeps the list alive until the index is switched
    // off.
    GNRef<GNList> hashed(segment ? segment->getNotes() : nullptr);
    if (hashed)
        hashed->setUsesHashIndex(true);
    bool uses = false;
    // Stops through the flag instead of a return, so that the index is switched off after a hit as
    // well.
    for (int32_t i = 0; i < _notes->getCount() && !uses; ++i) {
        auto* note = static_cast<SVMelodyNote*>(_notes->getObjectAtIndex(i));
        SVNote* next = note->getNextNoteInWaveSegment();
        uses = !note->isSilentOrNoise() && next && !next->isSilentOrNoise() && note->getWantsPitchTransition();
    }
    if (hashed)
        hashed->setUsesHashIndex(false);
    return uses;
}
