/*
 * Holds one detected note as two linked things: a stretch of its source wave and the edits made to
 * it, with a Bezier time handle that maps song time (x) to source time (y). Undoable values come
 * from one value list, which generates the by-name registration, the setters, the copy and the
 * comparison, so a change in that list reaches all of them. An undoable setter records the old
 * value, stores the new one and announces a change kind. Neighbours, tone scale and time track are
 * looked up through the melody when there is one, else through the wave segment or source wave. A
 * note therefore also answers before it has joined a melody, though getStartTime and getEndTime
 * need a wave segment.
 */
#include "Common/Model/SVMelodyNote.h"

#include "Common/Model/RKBezierCurve.h"
#include "Common/Model/RKBezierSegment.h"
#include "Common/Model/RKDisplayRep.h"
#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVBezierTimeHandle.h"
#include "Common/Model/SVBezierTimeModifier.h"
#include "Common/Model/SVDetectSoundfileParameters.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVNumericRoutines.h"
#include "Common/Model/SVPlayAlgorithmParams.h"
#include "Common/Model/SVRhythmNote.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNModelObjectChangeKind.h"
#include "GNFoundation/GNSameBits.h"

#include <algorithm>
#include <cmath>

GN_DEFINE_CLASS(SVMelodyNote, SVNote)
{
    // Undo replays every setter through these; they are also the note's
    // by-name setters.
#define SV_DECLARE_METHOD(type, member, setter, getter, initial, signature, kind, resetsDisplay) \
    declaration.method(#setter, &SVMelodyNote::setter);
    // The registered name and the selector that a setter hands to the undo registration are both
    // made from the same list entry, so they match. A setter written outside the list needs its
    // own entry here before undo can find it by name.
    SV_MELODY_NOTE_VALUES(SV_DECLARE_METHOD)
#undef SV_DECLARE_METHOD
    declaration.version(SVMelodyNote::kArchiveVersion)
        .method("_setBestPitchPosition", &SVMelodyNote::_setBestPitchPosition)
        .method("_setTransitionIntegralScale", &SVMelodyNote::_setTransitionIntegralScale);
}

namespace {

// Cents of a frequency: 1731.234049 x ln(f x 0.122312206), so that 0 cents
// is MIDI note 0; the frequency of 4335 cents (100 Hz) is the default
// pitch centre.
double centsForHertz(double hertz)
{
    // The factor is 1200 / ln 2, which makes an octave 1200 cents. For example, 100 Hz gives
    // 1731.234 x ln 12.2312, about 4335. The frequency must be above 0, which the caller below
    // ensures.
    return 1731.234049 * std::log(hertz * 0.122312206);
}

// Frequencies of display pitches when neither the melody nor the source wave
// knows one.
constexpr double kFallbackReferenceFrequency = 100.0;

// Limits of the amplitude and formant transitions.
constexpr double kShortestTransition = 0.0002;
// Limits of the pitch transition, which is a factor around 1, not a time in seconds like the
// shortest transition above.
constexpr float kLowestPitchTransition = 0.01f;
constexpr float kHighestPitchTransition = 100.0f;

} // namespace

GNModelObjectChangeKind* SVMelodyNote::getChangeKind(ChangeKind kind)
{
    // Indexed by the enumerator's number, so the order must follow ChangeKind exactly. The objects
    // are made once, on the first call, and never released: observers can compare a kind by its
    // address.
    static GNModelObjectChangeKind* const kinds[] = {
        GNModelObjectChangeKind::createWithName("dummyChangeKind").detach(),
        GNModelObjectChangeKind::createWithName("pitchDidChangeKind").detach(),
        GNModelObjectChangeKind::createWithName("originalPitchDidChangeKind").detach(),
        GNModelObjectChangeKind::createWithName("ampDidChangeKind").detach(),
        GNModelObjectChangeKind::createWithName("formantDidChangeKind").detach(),
        GNModelObjectChangeKind::createWithName("pitchTransitionDidChangeKind").detach(),
        GNModelObjectChangeKind::createWithName("noteCurveAlignDidChangeKind").detach(),
        GNModelObjectChangeKind::createWithName("wantsTransitionDidChangeKind").detach(),
        GNModelObjectChangeKind::createWithName("muteStateDidChangeKind").detach(),
        GNModelObjectChangeKind::createWithName("noteTimeDidChangeKind").detach(),
    };
    return kinds[static_cast<int32_t>(kind)];
}

// --- Life cycle ------------------------------------------------------------------------

void SVMelodyNote::initObject()
{
    // The base is set up first. Every note then gets a time handle at once, because the time
    // methods use _timeHandle without testing it for null.
    SVNote::initObject();
    GNRef<SVBezierTimeHandle> handle = SVBezierTimeHandle::allocAndInit();
    adoptTimeHandle(handle);
}

void SVMelodyNote::releaseObjects()
{
    // The note's own references go before the base class lets go of its part.
    _waveSegment.reset();
    _timeHandle.reset();
    SVNote::releaseObjects();
}

// Replaces the handle and its back link together. The old handle forgets this note only if it
// still points here, so a handle that another object has taken over keeps its new owner. Passing
// the present handle again is harmless: the link is cleared and then set anew.
void SVMelodyNote::adoptTimeHandle(SVBezierTimeHandle* handle)
{
    if (_timeHandle && _timeHandle->getSuperobject() == this)
        _timeHandle->_setSuperobject(nullptr);
    _timeHandle = handle;
    if (handle)
        handle->_setSuperobject(this);
}

// --- Setters ---------------------------------------------------------------------------

template <typename T>
void SVMelodyNote::changeValue(const char* selector, std::type_identity_t<GNInvocationSignature<T>> signature,
    T& member, T value, ChangeKind kind)
{
    // The old value must be registered before the assignment, since member is a reference to the
    // field itself. The notification comes last, so observers read the new value. Equal values are
    // not filtered out: setting the same value again still registers an undo step and notifies.
    registerUndoWithSelector(selector, signature, member);
    member = value;
    didChange(getChangeKind(kind));
}

// The pitch centre resets the display centre before registering its own undo:
// undo runs the registrations from last to first, so the centre is put back
// first (resetting the display centre once more) and the display centre after
// it, which brings back a display centre that was set.
#define SV_DEFINE_SETTER(type, member, setter, getter, initial, signature, kind, resetsDisplay) \
    void SVMelodyNote::setter(type newValue)                                                 \
    {                                                                                        \
        if constexpr (resetsDisplay)                                                         \
            _setOrigDisplayPitchCenter(-12000.0f);                                           \
        changeValue(#setter, signature, _##member, newValue, ChangeKind::kind);              \
    }
// A value that resets the display centre causes two undo registrations and two notifications in
// one call. During the first notification the value itself is still the old one.
SV_MELODY_NOTE_VALUES(SV_DEFINE_SETTER)
#undef SV_DEFINE_SETTER

void SVMelodyNote::_setBestPitchPosition(double position)
{
    // Stored without undo and without a change notification, unlike the values of the list.
    _bestPitchPosition = position;
}

void SVMelodyNote::_setTransitionIntegralScale(float scale)
{
    _transitionIntegralScale = scale;
}

// Plain storage: nothing is announced and the existing handles are not limited again. The values
// take effect when insertIntoWaveSegmentAfterNote passes them to the split.
void SVMelodyNote::setHandleLimits(float maxStartLength, float maxEndLength, float startRatio, float endRatio)
{
    _maxStartHandleLength = maxStartLength;
    _maxEndHandleLength = maxEndLength;
    _startHandleRatio = startRatio;
    _endHandleRatio = endRatio;
}

// --- Relationships ---------------------------------------------------------------------

void SVMelodyNote::setWaveSegment(SVWaveSegment* segment)
{
    // This and the next three setters change only the note's own link. They do not add the note to
    // a list of the other object, nor take it out of one.
    _waveSegment = segment;
}

void SVMelodyNote::setMelody(SVMelody* melody)
{
    _melody = melody;
}

void SVMelodyNote::setSourceWave(SVSourceWave* wave)
{
    _sourceWave = wave;
}

void SVMelodyNote::setRhythmNote(SVRhythmNote* rhythmNote)
{
    _rhythmNote = rhythmNote;
}

// The wave set directly on the note comes before the one reached through its segment.
SVSourceWave* SVMelodyNote::getSourceWave() const
{
    if (SVSourceWave* wave = _sourceWave.get())
        return wave;
    return _waveSegment ? _waveSegment->getSourceWave() : nullptr;
}

RKToneScale* SVMelodyNote::getToneScale() const
{
    if (SVMelody* melody = _melody.get()) {
        SVArrangement* arrangement = melody->getArrangement();
        // A melody without an arrangement ends the search with the default scale, even if the
        // source wave has one. Only an arrangement without a scale falls through to the wave
        // below.
        if (!arrangement)
            return RKToneScale::getDefaultToneScale();
        if (RKToneScale* scale = arrangement->getToneScale())
            return scale;
    }
    SVSourceWave* wave = _sourceWave.get();
    if (wave && wave->getToneScale())
        return wave->getToneScale();
    return RKToneScale::getDefaultToneScale();
}

// Once there is a melody its answer is final, null included; the source wave is asked only by a
// note without a melody.
SVTimeTrack* SVMelodyNote::getTimeTrack() const
{
    if (SVMelody* melody = _melody.get())
        return melody->getTimeTrack();
    SVSourceWave* wave = _sourceWave.get();
    return wave ? wave->getTimeTrack() : nullptr;
}

// The melody decides alone if there is one. Otherwise the wave needs both detection parameters
// that give notes tonal meaning and notes that are tonal; no wave or no parameters means false.
bool SVMelodyNote::hasTonalMeaning() const
{
    if (SVMelody* melody = _melody.get())
        return melody->notesHaveTonalMeaning();
    SVSourceWave* wave = _sourceWave.get();
    return wave && wave->getDetectParameters() && wave->getDetectParameters()->notesHaveTonalMeaning()
        && wave->hasTonalNotes();
}

// --- The note interface ----------------------------------------------------------------

int32_t SVMelodyNote::getItemType()
{
    return 3;
}

SVMelody* SVMelodyNote::getMelody()
{
    return _melody.get();
}

SVWaveSegment* SVMelodyNote::getWaveSegment()
{
    return _waveSegment;
}

// Without a source wave the time comes back unchanged, so callers need no test of their own.
double SVMelodyNote::snappedToZeroCrossing(double time) const
{
    SVSourceWave* wave = getSourceWave();
    return wave ? wave->getNearestZeroCrossingTime(time) : time;
}

void SVMelodyNote::resetStartInSourceWave(double time)
{
    const double start = snappedToZeroCrossing(time);
    _setStartInSourceWave(start);
    // Makes the time handle a straight line of slope 1, so song time equals source time. A start
    // snapped to 2.5 gives a line from (2.5, 2.5) to (102.5, 102.5); any earlier stretching of the
    // handle is lost.
    _timeHandle->getBezierSegment()->setLine(start, start, start + 100.0, start + 100.0);
}

// Moves only the start within the wave; the time handle stays as it is, unlike in
// resetStartInSourceWave.
void SVMelodyNote::setStartInSourceWave(double time)
{
    _setStartInSourceWave(snappedToZeroCrossing(time));
}

double SVMelodyNote::getStartInSourceWave()
{
    return _startInSourceWave;
}

double SVMelodyNote::getEndInSourceWave()
{
    // Notes of a segment join without gaps: the next note's start is this note's end, and the
    // stored end counts only when no next note is found. With a stored end of 1.2 and a next note
    // at 1.0, the result is 1.0.
    if (SVNote* next = getNextNoteInWaveSegment())
        return next->getStartInSourceWave();
    return _endInSourceWave;
}

double SVMelodyNote::getDurationInSourceWave()
{
    return getEndInSourceWave() - _startInSourceWave;
}

// Length along y, in source time. getTimeHandleDuration measures the same curve along x, in song
// time, so the two differ once the note is stretched.
double SVMelodyNote::getTimeHandleSourceDuration()
{
    RKBezierSegment* segment = _timeHandle->getBezierSegment();
    return segment->getEndPoint().y - segment->getStartPoint().y;
}

bool SVMelodyNote::setTimeAnchor(double time)
{
    RKBezierSegment* segment = _timeHandle->getBezierSegment();
    // The move is relative: from an anchor at 2.0, a wanted time of 2.5 gives a delta of 0.5 in x.
    // The delta in y is 0, so the anchor keeps its place in the source wave.
    return segment->movePointByDelta(time - segment->getStartPoint().x, 0.0, RKBezierSegment::StartPoint);
}

double SVMelodyNote::getTimeAnchor()
{
    return _timeHandle->getBezierSegment()->getStartPoint().x;
}

double SVMelodyNote::getTimeHandleEnd()
{
    return _timeHandle->getBezierSegment()->getEndPoint().x;
}

double SVMelodyNote::getTimeHandleDuration()
{
    return getTimeHandleEnd() - getTimeAnchor();
}

double SVMelodyNote::getTimeHandleEndInSourceWave() const
{
    return _timeHandle->getBezierSegment()->getEndPoint().y;
}

// The source time is mapped to song time by the wave segment. Without a segment, start and end are
// both 0, and so is the duration.
double SVMelodyNote::getStartTime()
{
    return _waveSegment ? _waveSegment->getTimeForSourceTime(_startInSourceWave) : 0.0;
}

double SVMelodyNote::getEndTime()
{
    return _waveSegment ? _waveSegment->getTimeForSourceTime(getEndInSourceWave()) : 0.0;
}

double SVMelodyNote::getDuration()
{
    return getEndTime() - getStartTime();
}

float SVMelodyNote::getPitch()
{
    // All three parts are in cents: a centre of 4335, an offset of 100 and a correction of -35
    // give 4400, which is key 44.
    return _pitchOffset + _origPitchCenter + _pitchCorrection;
}

// Chooses among three pitches: the true pitch for notes with tonal meaning, a display centre that
// was set for notes without it, and otherwise a common reference. Offset and correction are
// included in each case, so edits stay visible.
float SVMelodyNote::getDisplayPitch()
{
    const bool tonal = hasTonalMeaning();
    if (!tonal && _origDisplayPitchCenter > kUnsetDisplayPitchCenter)
        return _pitchOffset + _origDisplayPitchCenter + _pitchCorrection;
    if (tonal) {
        // A silent or noise note borrows the pitch of the nearest sounding note, the earlier one
        // first, then the later one. Its own pitch serves only when the segment has no sounding
        // note to borrow from.
        if (!isSilentOrNoise())
            return getPitch();
        if (SVMelodyNote* earlier = getPreviousNonSilentNoteInWaveSegment())
            return earlier->getPitch();
        if (SVMelodyNote* later = getNextNonSilentNoteInWaveSegment())
            return later->getPitch();
        return getPitch();
    }
    // The melody's reference comes first, then the wave's main pitch. Only values above 0 are
    // taken, since the logarithm below needs a positive frequency.
    double frequency = kFallbackReferenceFrequency;
    SVMelody* melody = _melody.get();
    SVSourceWave* wave = _sourceWave.get();
    if (melody && melody->getReferenceFrequency() > 0.0f)
        frequency = melody->getReferenceFrequency();
    else if (wave && wave->getMainPitch() > 0.0f)
        frequency = wave->getMainPitch();
    // Cuts the cents to a whole semitone: the fallback of 100 Hz gives 4335, then 43.35, then 43,
    // then 4300.
    const double cents = std::trunc(centsForHertz(frequency) / 100.0) * 100.0;
    return static_cast<float>(cents) + _pitchOffset + _pitchCorrection;
}

float SVMelodyNote::getPitchCorrection()
{
    return _pitchCorrection;
}

// --- Neighbours ------------------------------------------------------------------------

GNList* SVMelodyNote::getWaveSegmentNoteList() const
{
    // A note that is not yet in a segment finds its neighbours in the notes of its source wave.
    if (_waveSegment)
        return _waveSegment->getNotes();
    SVSourceWave* wave = _sourceWave.get();
    return wave ? wave->getNotes() : nullptr;
}

SVNote* SVMelodyNote::getNoteInListAtOffset(GNList* list, int32_t offset)
{
    if (!list)
        return nullptr;
    // Searches by identity, so another note with equal values is not mistaken for this one. A note
    // missing from the list, or an offset beyond either end, gives null.
    const int32_t index = list->getIndexOfObjectIdenticalTo(this);
    if (index < 0 || index + offset < 0 || index + offset >= list->getCount())
        return nullptr;
    return dynamic_cast<SVNote*>(list->getObjectAtIndex(index + offset));
}

SVNote* SVMelodyNote::getNextNoteInWaveSegment()
{
    return getNoteInListAtOffset(getWaveSegmentNoteList(), 1);
}

SVNote* SVMelodyNote::getPreviousNoteInWaveSegment()
{
    return getNoteInListAtOffset(getWaveSegmentNoteList(), -1);
}

SVNote* SVMelodyNote::getNextNote()
{
    // In a melody the neighbour may belong to another wave segment. Code that needs notes
    // adjoining in the same source uses the wave segment variant instead.
    if (SVMelody* melody = _melody.get())
        return getNoteInListAtOffset(melody->getNotes(), 1);
    return getNextNoteInWaveSegment();
}

SVNote* SVMelodyNote::getPreviousNote()
{
    if (SVMelody* melody = _melody.get())
        return getNoteInListAtOffset(melody->getNotes(), -1);
    return getPreviousNoteInWaveSegment();
}

int32_t SVMelodyNote::getIndexInMelody() const
{
    SVMelody* melody = _melody.get();
    return melody ? melody->getNotes()->getIndexOfObjectIdenticalTo(const_cast<SVMelodyNote*>(this)) : -1;
}

int32_t SVMelodyNote::getIndexInWaveSegment() const
{
    GNList* list = getWaveSegmentNoteList();
    return list ? list->getIndexOfObjectIdenticalTo(const_cast<SVMelodyNote*>(this)) : -1;
}

namespace {

// The nearest note from `note` on, in the direction `step` walks, that is
// neither silent nor noise.
SVMelodyNote* nearestSoundingNote(SVMelodyNote* note, SVNote* (SVMelodyNote::*step)())
{
    SVNote* candidate = (note->*step)();
    // The walk also ends at a neighbour that is not an SVMelodyNote, even if sounding notes follow
    // it. Each step looks up the note's index again, so a long run of silence costs one list
    // search per note.
    while (auto* melodyNote = dynamic_cast<SVMelodyNote*>(candidate)) {
        if (!melodyNote->isSilentOrNoise())
            return melodyNote;
        candidate = (melodyNote->*step)();
    }
    return nullptr;
}

} // namespace

SVMelodyNote* SVMelodyNote::getNextNonSilentNoteInWaveSegment()
{
    return nearestSoundingNote(this, &SVMelodyNote::getNextNoteInWaveSegment);
}

SVMelodyNote* SVMelodyNote::getPreviousNonSilentNoteInWaveSegment()
{
    return nearestSoundingNote(this, &SVMelodyNote::getPreviousNoteInWaveSegment);
}

SVMelodyNote* SVMelodyNote::getNextNonSilentNote()
{
    return nearestSoundingNote(this, &SVMelodyNote::getNextNote);
}

SVMelodyNote* SVMelodyNote::getPreviousNonSilentNote()
{
    return nearestSoundingNote(this, &SVMelodyNote::getPreviousNote);
}

bool SVMelodyNote::isMuted()
{
    return _isMuted;
}

bool SVMelodyNote::isSilent()
{
    return _noteType == TypeSilence;
}

bool SVMelodyNote::isSilentOrNoise()
{
    return _noteType == TypeSilence || _noteType == TypeNoise;
}

double SVMelodyNote::getTimeAnchorInSourceWave()
{
    const double anchor = _timeHandle->getBezierSegment()->getStartPoint().y;
    // The small tolerance lets rounding just below 0 pass. A lower value is only logged and still
    // returned as it is, so callers may receive a negative time.
    if (anchor < -0.00005)
        GNLog("Note %d timeAnchorInSourceWave %f < 0, should never happen!", getIndexInMelody(), anchor);
    return anchor;
}

float SVMelodyNote::getLoudness()
{
    return _amplitude * _maximumEnergy;
}

// --- Detection, segments and melodies --------------------------------------------------

void SVMelodyNote::setDetectedValues(float pitchCenter, double start, double anchor, double end)
{
    // Detection writes the fields directly: there is no undo step and no notification. Only the
    // start is snapped to a zero crossing; the end is stored as given.
    _startInSourceWave = snappedToZeroCrossing(start);
    // Keeps the anchor from lying before the note. If the start snaps to 1.02 and the detected
    // anchor is 1.00, the line begins at 1.02.
    const double origin = std::max(_startInSourceWave, anchor);
    _timeHandle->getBezierSegment()->setLine(origin, origin, origin + 100.0, origin + 100.0);
    _endInSourceWave = end;
    _origPitchCenter = pitchCenter;
    // Comes last because the update at its end works on the note as a whole, which by then has its
    // new pitch centre.
    resetEditValues();
}

// Returns the edits to neutral without undo or notification: offsets to 0, factors to 1, amplitude
// and formant transitions to 0.05. What was detected, such as the start, the end and the pitch
// centre, is kept.
void SVMelodyNote::resetEditValues()
{
    _pitchOffset = 0.0f;
    _pitchCorrection = 0.0f;
    _pitchDetectCorrection = 0.0f;
    _isMuted = false;
    _amplitude = 1.0f;
    _formant = 1.0f;
    _pitchTransition = 1.0f;
    _ampTransition = 0.05f;
    _formantTransition = 0.05f;
    _noteCurveAlignRate = 1.0f;
    _noteCurveWideAlignRate = 0.0f;
    _wantedTempoCompensation = 1.0;
    // Must follow the resets above, so that it runs with the offset and corrections already at 0.
    updateCurrentPitchDiffToAssignedPitch(getToneScale());
}

void SVMelodyNote::insertIntoWaveSegmentAfterNote(SVMelodyNote* previous, SVWaveSegment* segment)
{
    if (!segment)
        return;
    GNList* notes = segment->getNotes();
    int32_t index = 0;
    if (previous) {
        const int32_t previousIndex = notes->getIndexOfObjectIdenticalTo(previous);
        // A previous note from another segment stops the insertion before anything has changed. A
        // null previous note means the front of the list.
        if (previousIndex < 0)
            return;
        index = previousIndex + 1;
    }
    segment->_insertNoteAtIndex(this, index);
    // Cuts the segment's time curve at the note's source start, with 0.00002 as the tolerance, and
    // gives the new part to this note. If the split yields nothing, the note keeps the curve it
    // had.
    if (RKBezierSegment* part = segment->getTimeModifier()->splitSegmentAtY(_startInSourceWave, 0.00002,
            _startHandleRatio, _endHandleRatio, _maxStartHandleLength, _maxEndHandleLength))
        _timeHandle->_setBezierSegment(part);
    limitTimeHandles(true);
}

void SVMelodyNote::joinTimeHandlesOfNotes(GNList* notes)
{
    if (!_waveSegment || !notes)
        return;
    GNList* segments = GNList::create();
    // Entries that are not melody notes, or that have no time handle, are skipped.
    for (int32_t i = 0; i < notes->getCount(); ++i) {
        auto* note = dynamic_cast<SVMelodyNote*>(notes->getObjectAtIndex(i));
        if (note && note->getTimeHandle())
            segments->addObject(note->getTimeHandle()->getBezierSegment());
    }
    // The joined curve becomes this note's own; when joining yields nothing the present curve
    // stays. The handles are limited again in both cases.
    if (RKBezierSegment* joined = _waveSegment->getTimeModifier()->joinSegments(segments))
        _timeHandle->_setBezierSegment(joined);
    limitTimeHandles(true);
}

void SVMelodyNote::removeFromWaveSegment()
{
    // The segment may hold the last reference to the note, so this one keeps it alive until the
    // method returns.
    GNRef<SVMelodyNote> keepAlive(this);
    if (SVWaveSegment* segment = _waveSegment)
        segment->_removeNote(this);
}

void SVMelodyNote::removeFromMelodyAndRhythmNote()
{
    GNRef<SVMelodyNote> keepAlive(this);
    GNList* reps = getDisplayReps();
    // Removes from the end until the list is empty. The loop relies on remove() taking the
    // representation out of this very list; otherwise it would not end.
    while (reps->getCount() > 0)
        static_cast<RKDisplayRep*>(reps->getLastObject())->remove();
    if (SVRhythmNote* rhythmNote = _rhythmNote.get()) {
        // The rhythm note is still used after it has dropped this note, so it is held as well.
        // Once its last melody note has gone, it is dismantled.
        GNRef<SVRhythmNote> keepRhythmNote(rhythmNote);
        rhythmNote->_removeMelodyNote(this);
        if (rhythmNote->getMelodyNotes()->getCount() == 0)
            rhythmNote->dismantle();
    }
    if (SVMelody* melody = _melody.get())
        melody->_removeMelodyNote(this);
}

// --- Groups ----------------------------------------------------------------------------

bool SVMelodyNote::isInNoteGroup()
{
    // The link is stored on the earlier note of a pair. A flag left on the last note has no
    // partner and does not make a group, so the next note is tested too.
    if (_isGroupedWithNextNote && getNextNote())
        return true;
    auto* previous = dynamic_cast<SVMelodyNote*>(getPreviousNote());
    return previous && previous->_isGroupedWithNextNote;
}

GNList* SVMelodyNote::getNotesOfGroup()
{
    GNList* group = GNList::createWithObjects(this);
    // Walks back as long as the earlier note is linked to the one after it, putting each in front,
    // then forward by the same links. With A and B flagged, a call on B yields A, B, C. The
    // identity test ends the walk if a note turns up twice.
    for (auto* previous = dynamic_cast<SVMelodyNote*>(getPreviousNote());
         previous && previous->_isGroupedWithNextNote && !group->containsObjectIdenticalTo(previous);
         previous = dynamic_cast<SVMelodyNote*>(previous->getPreviousNote()))
        group->insertObjectAtIndex(previous, 0);
    for (SVMelodyNote* current = this; current->_isGroupedWithNextNote;) {
        auto* next = dynamic_cast<SVMelodyNote*>(current->getNextNote());
        if (!next || group->containsObjectIdenticalTo(next))
            break;
        group->addObject(next);
        current = next;
    }
    return group;
}

SVMelodyNote* SVMelodyNote::getNoteGroupMainNote()
{
    // A flagged note answers for itself, without building the group. If nobody is flagged, the
    // first note of the group stands in; a note outside a group is its own main note.
    if (_isNoteGroupMainNote || !isInNoteGroup())
        return this;
    GNList* group = getNotesOfGroup();
    for (int32_t i = 0; i < group->getCount(); ++i) {
        auto* note = static_cast<SVMelodyNote*>(group->getObjectAtIndex(i));
        if (note->_isNoteGroupMainNote)
            return note;
    }
    return static_cast<SVMelodyNote*>(group->getFirstObject());
}

// --- Value adapters --------------------------------------------------------------------

bool SVMelodyNote::hasFormantChangeToNextNote()
{
    auto* next = dynamic_cast<SVMelodyNote*>(getNextNoteInWaveSegment());
    // Compares with the neighbour in the wave segment, not the one in the melody. Differences up
    // to 0.001 count as equal; without a next note there is no change.
    return next && std::fabs(_formant - next->_formant) > 0.001f;
}

bool SVMelodyNote::hasAmplitudeChangeToNextNote()
{
    auto* next = dynamic_cast<SVMelodyNote*>(getNextNoteInWaveSegment());
    return next && std::fabs(_amplitude - next->_amplitude) > 0.01f;
}

bool SVMelodyNote::wantsFormantAdaption()
{
    // A segment decides even when it has no algorithm; the source wave is asked only without a
    // segment. Missing parameters mean yes, a note with neither segment nor wave means no.
    SVPlayAlgorithmParams* params = nullptr;
    if (_waveSegment)
        params = _waveSegment->getPlayAlgorithm();
    else if (SVSourceWave* wave = _sourceWave.get())
        params = wave->getPlayAlgorithm();
    else
        return false;
    return !params
        || (params->getPlaybackMode() != SVPlayAlgorithmParams::PlaybackPlain
            && params->getAudioMaterial() != SVPlayAlgorithmParams::MaterialPercussive);
}

void SVMelodyNote::scalePitchTransition(float steps)
{
    // Steps are multiplicative, so equal steps up and down cancel out unless a limit is reached.
    // Two steps from 1.0 give 1.21; fifty would give about 117 and are held at 100.
    const float transition = SVPowFloat(1.1f, steps) * _pitchTransition;
    _setPitchTransition(std::clamp(transition, kLowestPitchTransition, kHighestPitchTransition));
}

double SVMelodyNote::changedTransition(float current, double seconds)
{
    // The upper limit is applied last and wins: half the longer of this note and the next. A
    // transition of 0.05 raised by 0.1 would be 0.15, but with notes of 0.2 and 0.24 seconds it
    // becomes 0.12. For extremely short notes the result can fall below kShortestTransition.
    const double wanted = std::max(current + seconds, kShortestTransition);
    double half = getDurationInSourceWave() / 2.0;
    if (SVNote* next = getNextNote())
        half = std::max(half, next->getDurationInSourceWave() / 2.0);
    return std::min(wanted, half);
}

void SVMelodyNote::changeAmpTransition(double seconds)
{
    _setAmpTransition(static_cast<float>(changedTransition(_ampTransition, seconds)));
}

void SVMelodyNote::changeFormantTransition(double seconds)
{
    // Without a formant step to the next note there is nothing to blend, so the call leaves the
    // value alone and registers no undo.
    if (wantsFormantAdaption() && hasFormantChangeToNextNote())
        _setFormantTransition(static_cast<float>(changedTransition(_formantTransition, seconds)));
}

void SVMelodyNote::adaptFormant(float cents)
{
    if (!wantsFormantAdaption())
        return;
    // Turns the factor into cents, adds the change and converts back; 0.000833333 is 1/1200. A
    // formant of 1.0 raised by 1200 cents becomes 2.0, and lowering that by 1200 returns it to
    // 1.0.
    _setFormant(static_cast<float>(std::pow(2.0, (1731.234049 * std::log(_formant) + cents) * 0.000833333)));
}

// --- Model tree and copies -------------------------------------------------------------

bool SVMelodyNote::hasSuperobject()
{
    // Only the melody counts as the parent. A note that has just a segment or a source wave has
    // none, and notifySuperobject then does nothing.
    return _melody.get() != nullptr;
}

GNModelObject* SVMelodyNote::getSuperobject()
{
    return _melody.get();
}

void SVMelodyNote::notifySuperobject(GNModelObjectChangeKind* kind)
{
    if (GNModelObject* superobject = getSuperobject())
        superobject->modelObjectDidChange(this, kind);
}

void SVMelodyNote::modelObjectDidChange(GNModelObject* object, GNModelObjectChangeKind* kind)
{
    // A change of the handle is passed on as a change of the note's time, so observers of the note
    // need not know the handle. The kind is compared by address, and the base class still receives
    // the original message.
    if (object == _timeHandle.get() && kind == SVBezierTimeHandle::getTimeHandleDidChangeKind())
        didChange(getChangeKind(ChangeKind::NoteTime));
    SVNote::modelObjectDidChange(object, kind);
}

GNObject* SVMelodyNote::copy()
{
    GNOwned<SVMelodyNote> note = SVMelodyNote::allocAndInit();
    // The copy gets a handle of its own in place of the one made by its initialisation; sharing it
    // would let edits of one note move the other. Values are written directly, so copying
    // registers no undo. The links to melody, segment, source wave and rhythm note are not carried
    // over.
    GNRef<SVBezierTimeHandle> handle = GNRef<SVBezierTimeHandle>::adopt(_timeHandle->copy());
    note->adoptTimeHandle(handle);
#define SV_COPY_VALUE(type, member, setter, getter, initial, signature, kind, resetsDisplay) \
    note->_##member = _##member;
    SV_MELODY_NOTE_VALUES(SV_COPY_VALUE)
#undef SV_COPY_VALUE
    note->_maxStartHandleLength = _maxStartHandleLength;
    // These fields are outside the value list. A new field of this sort must be added both here
    // and in holdsACopyOf.
    note->_maxEndHandleLength = _maxEndHandleLength;
    note->_startHandleRatio = _startHandleRatio;
    note->_endHandleRatio = _endHandleRatio;
    note->_bestPitchPosition = _bestPitchPosition;
    note->_transitionIntegralScale = _transitionIntegralScale;
    return note.detach();
}

bool SVMelodyNote::holdsACopyOf(const SVMelodyNote* other) const
{
    // Only a note that belongs to no melody and no segment can pass as a plain copy; the other
    // note may be in use.
    if (!other || _melody.get() || _waveSegment || !_timeHandle || !other->_timeHandle)
        return false;
#define SV_SAME_VALUE(type, member, setter, getter, initial, signature, kind, resetsDisplay) \
    if (!gnSameBits(_##member, other->_##member))                                           \
        return false;
    // Values are compared bit for bit, without a tolerance, so the smallest later edit makes the
    // answer false. The links to source wave and rhythm note are not compared.
    SV_MELODY_NOTE_VALUES(SV_SAME_VALUE)
#undef SV_SAME_VALUE
    return gnSameBits(_maxStartHandleLength, other->_maxStartHandleLength)
        && gnSameBits(_maxEndHandleLength, other->_maxEndHandleLength)
        && gnSameBits(_startHandleRatio, other->_startHandleRatio)
        && gnSameBits(_endHandleRatio, other->_endHandleRatio)
        && gnSameBits(_bestPitchPosition, other->_bestPitchPosition)
        && gnSameBits(_transitionIntegralScale, other->_transitionIntegralScale)
        && _timeHandle->holdsACopyOf(other->_timeHandle);
}
