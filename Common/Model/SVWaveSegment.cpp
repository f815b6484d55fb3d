/*
 * Holds a group of notes over a stretch of a source wave, keeps the play segment in step with them
 * and converts between source time and play time. An undoable setter records the old state first,
 * then changes its fields and announces the change. What the engine needs at once, such as
 * algorithm values, sound file client and curves, goes straight to the play segment; the rest is
 * marked invalid and the segment queued. The conversions read the notes' Bezier handles, where x
 * is play time and y is source time, so they rely on the notes being in source-time order.
 */
#include "Common/Model/SVWaveSegment.h"

#include "Common/Model/RKBezierSegment.h"
#include "Common/Model/SVBezierTimeHandle.h"
#include "Common/Model/SVBezierTimeModifier.h"
#include "Common/Model/SVData.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVPlayAlgorithmParams.h"
#include "Common/Model/SVPlaySegStruct.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/Model/SVTransformationFilter.h"

#include "GNAudio/GNSoundFile.h"
#include "GNAudio/GNSoundFileClient.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNModelObjectChangeKind.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"

#include <algorithm>

// The names must match the strings given to registerUndoWithSelector: a setter renamed in one
// place only could no longer be found when undo replays it.
GN_DEFINE_CLASS(SVWaveSegment, GNModelObject)
{
    // Undo replays every setter through these.
    declaration.version(SVWaveSegment::kArchiveVersion)
        .method("_addNote", &SVWaveSegment::_addNote)
        .method("_insertNoteAtIndex", &SVWaveSegment::_insertNoteAtIndex)
        .method("_removeNote", &SVWaveSegment::_removeNote)
        .method("_setNotes", &SVWaveSegment::_setNotes)
        .method("_setSourceWave", &SVWaveSegment::_setSourceWave)
        .method("_setMelody", &SVWaveSegment::_setMelody)
        .method("_setPlayAlgorithm", &SVWaveSegment::_setPlayAlgorithm)
        .method("_markAsChanged", &SVWaveSegment::_markAsChanged)
        .method("_setTimeOffsetToSourceWaveAndDuration", &SVWaveSegment::_setTimeOffsetToSourceWaveAndDuration);
}

GNModelObjectChangeKind* SVWaveSegment::getSegmentDidChangeKind()
{
    static GNModelObjectChangeKind* kind = GNModelObjectChangeKind::createWithName("xxxxDidChangeKind").detach();
    return kind;
}

void SVWaveSegment::initObject()
{
    GNModelObject::initObject();
    _notes = GNList::allocAndInit();
    // Each note retains its segment, so a retaining list would close a cycle and neither side
    // would ever be freed.
    _notes->disableRetaining();
    _timeModifier = SVBezierTimeModifier::allocAndInit();
    _playAlgorithm = SVPlayAlgorithmParams::createDefaultParams();
    _playSegment = SVPlaySegStruct::allocAndInit();
    // Rings and the first window only once an engine is to play it.
    _playSegment->setWaitsForPlayback(true);
    _playSegment->setIsRunning(false);
    _playSegment->setDataReady(false);
    _playTimesValid = false;
    _playDataAllocated = false;
    _timeModifierPrepared = false;
    // Comes last because it reads the algorithm set and writes to the play segment, which must
    // both exist by now.
    handOverPlayAlgorithm();
}

SVWaveSegment::SVWaveSegment()
{
    // Its releases watch for the one that leaves the wave as the only holder.
    extendRelease();
}

SVWaveSegment::~SVWaveSegment() = default;

void SVWaveSegment::releaseObjects()
{
    leaveWaitingList();
    // The play segment is cut off from the melody's values and from the sound file while both can
    // still be reached, and only then released.
    if (_playSegment) {
        _playSegment->setMelodyValues(nullptr);
        disconnectPlaySegmentFromSource();
    }
    _playSegment.reset();
    if (_timeModifier)
        _timeModifier->removeAllSegments();
    _timeModifier.reset();
    _notes.reset();
    // The local reference keeps the wave alive through removeClient, although the member has
    // already let go of it.
    if (GNRef<SVSourceWave> wave = _sourceWave.get()) {
        _sourceWave.reset();
        wave->removeClient(this);
    }
    releasePlayData();
    _playAlgorithm.reset();
    _melody = nullptr;
    _transformationFilter.reset();
    _archivedReference.reset();
    _notesHeldSinceReading.reset();
    GNModelObject::releaseObjects();
}

// The melody's manager comes first, so that edits of the segment land in the same undo history as
// those of its melody. A segment without a melody, or whose melody has no manager, falls back to
// the base class.
GNUndoManager* SVWaveSegment::getUndoManager()
{
    if (SVMelody* melody = _melody.get())
        if (GNUndoManager* manager = melody->getUndoManager())
            return manager;
    return GNModelObject::getUndoManager();
}

void SVWaveSegment::releaseExtended()
{
    // Whether the reference let go now leaves one: a segment that holds no
    // notes and plays in no melody is then used by nobody but that holder.
    const bool leavesOne = getRetainCount() == 2 && !_announcingUnused && _notes && _notes->getCount() == 0
        && !_melody.get() && _sourceWave && _sourceWave->getClients()->containsObjectIdenticalTo(this);
    GNModelObject::releaseExtended();
    if (!leavesOne)
        return;
    // A retain and release during the posting would come back here with a count of 2 and the same
    // conditions; the flag stops a second announcement.
    _announcingUnused = true;
    // At once: the wave lets go of the segment before anyone else may.
    GNNotificationCenter::getDefaultCenter()->postNotificationWithStyle(
        SVSourceWave::getWaveSegmentDidBecomeUnusedNotificationName(), this, nullptr, GNPostNow);
    _announcingUnused = false;
}

void SVWaveSegment::_addNote(SVMelodyNote* note)
{
    _insertNoteAtIndex(note, _notes->getCount());
}

void SVWaveSegment::_insertNoteAtIndex(SVMelodyNote* note, int32_t index)
{
    registerUndoWithSelector("_removeNote", "v@", note);
    // The index is limited to the list: with 3 notes, 7 appends at 3 and -1 inserts at 0. Undo
    // isn't affected, since it removes the note by identity and not by index.
    _notes->insertObjectAtIndex(note, std::clamp(index, 0, _notes->getCount()));
    note->setWaveSegment(this);
    didChange(getSegmentDidChangeKind());
}

void SVWaveSegment::_removeNote(SVMelodyNote* note)
{
    // A note that isn't in the list ends the call before any undo entry or notification. The index
    // found here is also what lets undo put the note back in its old place.
    const int32_t index = _notes->getIndexOfObjectIdenticalTo(note);
    if (index < 0)
        return;
    registerUndoWithSelector("_insertNoteAtIndex", "v@i", note, index);
    // The note's reference may be the last one to this segment.
    GNRef<SVWaveSegment> keepAlive(this);
    // The list of notes held since reading may own the last reference to the note, which must
    // outlive its removal from that list.
    GNRef<SVMelodyNote> keepNote(note);
    note->setWaveSegment(nullptr);
    _notes->removeObjectAtIndex(index);
    if (_notesHeldSinceReading)
        _notesHeldSinceReading->removeObjectIdenticalTo(note);
    didChange(getSegmentDidChangeKind());
}

void SVWaveSegment::_setNotes(GNList* notes)
{
    registerUndoWithSelector("_setNotes", "v@", GNList::createWithList(_notes));
    // Clearing the old notes can drop the last references to this segment before the new notes
    // take theirs.
    GNRef<SVWaveSegment> keepAlive(this);
    GNRef<GNList> old = _notes;
    // The notes retain the segment; the list only points at them.
    for (int32_t i = 0; i < old->getCount(); ++i) {
        auto* note = static_cast<SVMelodyNote*>(old->getObjectAtIndex(i));
        // A note that has meanwhile moved to another segment keeps that one.
        if (note->getWaveSegment() == this)
            note->setWaveSegment(nullptr);
    }
    _notes = GNList::allocAndInit();
    _notes->disableRetaining();
    // Moved out instead of cleared, so that notes held only by this list survive until the new
    // ones are installed; the given list may name some of them. Locals go in reverse order, so
    // these notes are let go before the segment's own guard.
    GNRef<GNList> heldUntilNow = std::move(_notesHeldSinceReading);
    if (notes) {
        for (int32_t i = 0; i < notes->getCount(); ++i) {
            auto* note = static_cast<SVMelodyNote*>(notes->getObjectAtIndex(i));
            _notes->addObject(note);
            note->setWaveSegment(this);
        }
    }
    didChange(getSegmentDidChangeKind());
}

void SVWaveSegment::_setMelody(SVMelody* melody)
{
    SVMelody* old = _melody.get();
    // With an old melody the usual lookup still finds its undo manager, because the member hasn't
    // changed yet. Without one that lookup would miss the new melody's manager, so it is asked
    // directly. If both melodies are null, no undo is recorded.
    if (old)
        registerUndoWithSelector("_setMelody", "v@", old);
    else if (GNUndoManager* manager = melody ? melody->getUndoManager() : nullptr)
        manager->registerUndoWithTarget(this, "_setMelody", "v@", static_cast<SVMelody*>(nullptr));
    _melody = melody;
    if (melody)
        queueForUpdate();
    pointPlaySegmentAtMelody();
    didChange(getSegmentDidChangeKind());
}

void SVWaveSegment::pointPlaySegmentAtMelody()
{
    SVMelody* melody = _melody.get();
    _playSegment->setMelodyValues(melody ? melody->getPlayValues() : nullptr);
}

void SVWaveSegment::_setSourceWave(SVSourceWave* wave)
{
    registerUndoWithSelector("_setSourceWave", "v@", _sourceWave.get());
    if (wave == _sourceWave.get())
        return;
    // The wave learns of its clients: it leaves the pool when the last goes.
    GNRef<SVSourceWave> old(_sourceWave.get());
    _sourceWave = wave;
    if (wave)
        wave->addClient(this);
    if (old)
        old->removeClient(this);
    // Runs while the local reference still holds the old wave, so that the old client can be taken
    // off its sound file before the wave may go.
    connectPlaySegmentToSource();
    didChange(getSegmentDidChangeKind());
}

void SVWaveSegment::_setTimeOffsetToSourceWaveAndDuration(double offset, double duration, int32_t frameOffset,
    int32_t frameCount, double leadIn, double leadOut)
{
    registerUndoWithSelector("_setTimeOffsetToSourceWaveAndDuration", "vddiidd", _timeOffsetToSourceWave, _duration,
        _frameOffset, _frameCount, _leadIn, _leadOut);
    _timeOffsetToSourceWave = offset;
    _duration = duration;
    _frameOffset = frameOffset;
    _frameCount = std::max(frameCount, 0);
    _leadIn = leadIn;
    _leadOut = leadOut;
    // 100 frames over 0.5 s give 200 frames per second; an empty or negative duration gives 0
    // instead of a division by zero.
    _frameRate = duration > 0.0 ? _frameCount / duration : 0.0;
    // The engine stops reading before the arrays change size.
    _playSegment->setDataReady(false);
    _playSegment->setIsRunning(false);
    _timeModifierPrepared = false;
    _playTimesValid = false;
    // Made at once rather than on the next update, so that the time modifier
    // can fill its table right away; every array starts invalid either way.
    allocatePlayData();
    _timeModifier->attachToSegment(this);
    queueForUpdate();
    didChange(getSegmentDidChangeKind());
}

void SVWaveSegment::_setPlayAlgorithm(SVPlayAlgorithmParams* params)
{
    registerUndoWithSelector("_setPlayAlgorithm", "v@", _playAlgorithm.get());
    _playAlgorithm = params ? params : SVPlayAlgorithmParams::createDefaultParams();
    handOverPlayAlgorithm();
    invalidateFormantData(_notes);
    if (_playDataAllocated)
        invalidateNoteEvents();
    queueForUpdate();
    _playTimesValid = false;
    updateStereoFlag();
    didChange(getSegmentDidChangeKind());
}

// Copies the set value by value, so a later change inside the set reaches the play segment only
// through another call. It needs a non-null set, which initObject and _setPlayAlgorithm provide by
// falling back to the default one.
void SVWaveSegment::handOverPlayAlgorithm()
{
    const SVPlayAlgorithmParams& set = *_playAlgorithm;
    _playSegment->setRenderModeIndex(set.getRenderModeIndex());
    SVPlaySegmentAlgorithm values;
    values.formantCorrection = set.getFormantCorrection();
    values.periodMultiple = set.getPeriodMultiple();
    values.stretchPositionRatio = set.getStretchPositionRatio();
    values.stretchScalePow = set.getStretchScalePow();
    values.overallDecayFactor = set.getOverallDecayFactor();
    values.releaseRampTime = set.getReleaseRampTime();
    // The mode is reduced to a yes or no: 2 gives true, any other mode false.
    values.auxiliaryModeTwo = set.getAuxiliaryMode() == 2;
    values.formantResolution = set.getFormantResolution();
    // The engine's own attack and transform size, whatever the set says.
    values.attackValue = 1.0f;
    values.fourierSize = 2048;
    values.fourierResolution = 1.0f;
    _playSegment->setAlgorithm(values);
    // A segment of algorithm 0 streams nothing.
    _playSegment->prepareRingBuffers();
}

void SVWaveSegment::mergePlayAlgorithmValues(SVPlayAlgorithmParams* params)
{
    if (!params)
        return;
    // Filled in before it is installed: afterwards the current set would be this one, and the
    // values to take over would be out of reach. The caller's set is itself changed; its own
    // values win and only its gaps are filled.
    params->takeUnsetValuesFrom(_playAlgorithm);
    _setPlayAlgorithm(params);
}

void SVWaveSegment::updateStereoFlag()
{
    GNSoundFile* file = _sourceWave ? _sourceWave->getSoundFile() : nullptr;
    // A missing wave or file counts as mono, as does any channel count other than 2. If the flag
    // already fits, the play segment isn't stopped.
    const bool stereo = file && file->getChannelCount() == 2;
    if (stereo == _playSegment->isStereo())
        return;
    // The engine reads one or two channels: it stops before the flag turns.
    _playSegment->setIsRunning(false);
    _playSegment->setStereo(stereo);
    _playSegment->prepareRingBuffers();
}

void SVWaveSegment::markAsChanged()
{
    connectPlaySegmentToSource();
    registerUndoWithSelector("_markAsChanged", "v");
}

void SVWaveSegment::connectPlaySegmentToSource()
{
    SVSourceWave* wave = _sourceWave.get();
    GNSoundFile* file = wave ? wave->getSoundFile() : nullptr;
    // Held locally because setSoundFileClient replaces the play segment's client, which is still
    // needed to take it off its file. The new client goes in first, so the file never loses one
    // that is being read.
    GNRef<GNSoundFileClient> old = _playSegment->getSoundFileClient();
    if (!old || old->getSoundFile() != file) {
        _playSegment->setSoundFileClient(file ? file->createClient() : nullptr);
        // No buffer reads the old client any more.
        if (old && old->getSoundFile())
            old->getSoundFile()->removeClient(old);
    }
    // The curves are set on every call, even when the file is unchanged, because another wave
    // brings other curves; without a wave they become null.
    _playSegment->setPlayArray(SVPlaySegStruct::PeriodCurveArray,
        wave ? wave->getCurve(SVSourceWave::PitchPeriodCurve) : nullptr);
    _playSegment->setPlayArray(SVPlaySegStruct::EnvelopeCurveArray,
        wave ? wave->getCurve(SVSourceWave::EnergyCurve) : nullptr);
    _playSegment->setPlayArray(SVPlaySegStruct::VoicingCurveArray,
        wave ? wave->getCurve(SVSourceWave::PitchQualityCurve) : nullptr);
    _playSegment->setClipInterpolation(!wave || !wave->isClipped());
    _playSegment->prepareRingBuffers();
}

// Only the client is taken away; the curve arrays stay as they were set. The play segment lets go
// of the client before the file does, as in connectPlaySegmentToSource.
void SVWaveSegment::disconnectPlaySegmentFromSource()
{
    GNRef<GNSoundFileClient> old = _playSegment->getSoundFileClient();
    _playSegment->setSoundFileClient(nullptr);
    if (old && old->getSoundFile())
        old->getSoundFile()->removeClient(old);
    _playSegment->prepareRingBuffers();
}

double SVWaveSegment::getAttackBlend() const
{
    if (_playAlgorithm
        && (_playAlgorithm->getPlaybackMode() == SVPlayAlgorithmParams::PlaybackPlain
            || _playAlgorithm->getAudioMaterial() == SVPlayAlgorithmParams::MaterialPercussive))
        return 0.0;
    return 1.0;
}

double SVWaveSegment::getSourceFrameRate() const
{
    return _sourceWave ? _sourceWave->getFrameRate() : 0.0;
}

int32_t SVWaveSegment::getFrameForTime(double sourceTime) const
{
    // Adding 0.5 before truncation rounds to the nearest frame. With offset 1.0 s and 100 frames
    // per second, 1.234 s gives 23.9 and so frame 23, while 1.236 s gives 24.1 and so 24.
    const double position = (sourceTime - _timeOffsetToSourceWave) * getSourceFrameRate() + 0.5;
    // Written as a negation so that a NaN also ends at 0. Both limits are tested as doubles,
    // because converting a value outside the int32 range is undefined. The upper limit is N
    // itself, the last entry of an array of N + 1.
    if (!(position > 0.0))
        return 0;
    if (position >= static_cast<double>(_frameCount))
        return _frameCount;
    return static_cast<int32_t>(position);
}

double SVWaveSegment::getTimeForFrame(int32_t frame) const
{
    const double rate = getSourceFrameRate();
    const double time = rate > 0.0 ? frame / rate : 0.0;
    // With offset 1.0 s and 100 frames per second, frame 24 gives 1.24 s. Raising a negative
    // duration to 0 keeps the limits of clamp in order. Without a frame rate the answer is the
    // offset.
    return std::clamp(time, 0.0, std::max(_duration, 0.0)) + _timeOffsetToSourceWave;
}

namespace {

// Bisection tolerance of the conversions, in seconds.
constexpr double kConversionTolerance = 1.0e-9;

// Null for a note without a time handle, so callers test the result before they use it. The
// unchecked cast requires that the lists hold nothing but melody notes.
RKBezierSegment* handleSegmentOf(GNObject* note)
{
    SVBezierTimeHandle* handle = static_cast<SVMelodyNote*>(note)->getTimeHandle();
    return handle ? handle->getBezierSegment() : nullptr;
}

} // namespace

double SVWaveSegment::getTimeForSourceTime(double sourceTime) const
{
    int32_t from = 0;
    return getTimeForRisingSourceTime(sourceTime, &from);
}

double SVWaveSegment::getTimeForRisingSourceTime(double sourceTime, int32_t* from) const
{
    const int32_t count = _notes->getCount();
    if (count == 0)
        return sourceTime;
    RKBezierSegment* first = handleSegmentOf(_notes->getObjectAtIndex(0));
    // Before the first handle time runs at speed 1: with a start point of x = 5 and y = 2, source
    // time 1.5 gives 5 - 0.5 = 4.5.
    if (first && sourceTime < first->getStartPoint().y)
        return first->getStartPoint().x + (sourceTime - first->getStartPoint().y);
    // Handles that end before this time end before every later one too.
    while (*from < count) {
        RKBezierSegment* segment = handleSegmentOf(_notes->getObjectAtIndex(*from));
        // The comparison is strict, so a handle ending exactly at this time still counts. Where
        // two handles share a border, the earlier one answers. Notes without a handle are passed
        // over for good.
        if (segment && !(segment->getEndPoint().y < sourceTime))
            break;
        ++*from;
    }
    // Uses its own index, so that *from stays at the first handle that hasn't ended and the same
    // or a later time can be asked next.
    for (int32_t i = *from; i < count; ++i) {
        RKBezierSegment* segment = handleSegmentOf(_notes->getObjectAtIndex(i));
        if (!segment || sourceTime < segment->getStartPoint().y || sourceTime > segment->getEndPoint().y)
            continue;
        // A note's start and end lie on its handle's end points (the times
        // every time edit asks for): no search for them.
        if (sourceTime == segment->getStartPoint().y)
            return segment->getStartPoint().x;
        if (sourceTime == segment->getEndPoint().y)
            return segment->getEndPoint().x;
        // First finds the curve parameter whose y is the source time, then reads x, the play time,
        // at that parameter.
        return segment->getPointAtParameter(segment->findParameterForY(sourceTime, kConversionTolerance)).x;
    }
    RKBezierSegment* last = handleSegmentOf(_notes->getObjectAtIndex(count - 1));
    // Beyond the last handle time again runs at speed 1: with an end point of x = 8 and y = 6,
    // source time 6.5 gives 8.5.
    return last ? last->getEndPoint().x + (sourceTime - last->getEndPoint().y) : sourceTime;
}

void SVWaveSegment::getTimesOfNotes(std::vector<double>& starts, std::vector<double>& ends) const
{
    const int32_t count = _notes->getCount();
    starts.resize(static_cast<size_t>(count));
    ends.resize(static_cast<size_t>(count));
    bool chained = true;
    RKBezierSegment* previous = nullptr;
    for (int32_t i = 0; i < count && chained; ++i) {
        RKBezierSegment* segment = handleSegmentOf(_notes->getObjectAtIndex(i));
        // The shortcut below holds only for an unbroken chain: every note has a handle that rises
        // in source time, belongs to this segment and starts exactly where the one before ends.
        // The first failure ends the loop and sends the notes through the walk.
        chained = segment && segment->getStartPoint().y < segment->getEndPoint().y
            && static_cast<SVMelodyNote*>(_notes->getObjectAtIndex(i))->getWaveSegment() == this
            && (!previous
                || (previous->getEndPoint().x == segment->getStartPoint().x
                    && previous->getEndPoint().y == segment->getStartPoint().y));
        previous = segment;
    }
    previous = nullptr;
    // Starts rise with the notes, and so do ends: each walks the handles
    // once (a time below the one before begins the walk again).
    int32_t startFrom = 0;
    int32_t endFrom = 0;
    // Minus infinity, so that the first time asked never counts as a step back.
    double lastStart = -HUGE_VAL;
    double lastEnd = -HUGE_VAL;
    const auto rising = [this](double sourceTime, int32_t* from, double* last) {
        if (sourceTime < *last)
            *from = 0;
        *last = sourceTime;
        return getTimeForRisingSourceTime(sourceTime, from);
    };
    for (int32_t i = 0; i < count; ++i) {
        auto* note = static_cast<SVMelodyNote*>(_notes->getObjectAtIndex(i));
        // May be null when the chain is broken; the conditions below test chained first and so
        // never read through it then.
        RKBezierSegment* segment = handleSegmentOf(note);
        const double start = note->getStartInSourceWave();
        auto* next = i + 1 < count ? static_cast<SVMelodyNote*>(_notes->getObjectAtIndex(i + 1)) : nullptr;
        // A note lasts until the next one starts, so its own end counts only for the last note.
        // With starts at 0, 1 and 2.5 s, the first two notes end at 1 and 2.5.
        const double end = next ? next->getStartInSourceWave() : note->getEndInSourceWave();
        // The walk stops at the handle before, which ends where this one starts.
        if (chained && start == segment->getStartPoint().y)
            starts[static_cast<size_t>(i)] = previous ? previous->getEndPoint().x : segment->getStartPoint().x;
        else
            starts[static_cast<size_t>(i)] = note->getWaveSegment() == this
                ? rising(start, &startFrom, &lastStart)
                : note->getStartTime();
        if (chained && end == segment->getEndPoint().y)
            ends[static_cast<size_t>(i)] = segment->getEndPoint().x;
        else
            ends[static_cast<size_t>(i)] = note->getWaveSegment() == this
                ? rising(end, &endFrom, &lastEnd)
                : note->getEndTime();
        previous = segment;
    }
}

// The reverse of getTimeForSourceTime, with x and y exchanged: a first handle starting at x = 5
// and y = 2 turns play time 4.5 into 1.5. Every call walks from the first handle, and on a shared
// border the earlier handle answers.
double SVWaveSegment::getSourceTimeForTime(double playTime) const
{
    const int32_t count = _notes->getCount();
    if (count == 0)
        return playTime;
    RKBezierSegment* first = handleSegmentOf(_notes->getObjectAtIndex(0));
    if (first && playTime < first->getStartPoint().x)
        return first->getStartPoint().y + (playTime - first->getStartPoint().x);
    for (int32_t i = 0; i < count; ++i) {
        RKBezierSegment* segment = handleSegmentOf(_notes->getObjectAtIndex(i));
        if (segment && playTime >= segment->getStartPoint().x && playTime <= segment->getEndPoint().x)
            return segment->getYForX(playTime, kConversionTolerance);
    }
    RKBezierSegment* last = handleSegmentOf(_notes->getObjectAtIndex(count - 1));
    return last ? last->getEndPoint().y + (playTime - last->getEndPoint().x) : playTime;
}

double SVWaveSegment::getPlayStartTime() const
{
    // Asks the handles directly, so the answer doesn't depend on updated play data. If the first
    // handle starts at x = 5 and y = 2 and the stretch at 1.998 s, the lead-in runs at speed 1 and
    // this gives 4.998.
    return getTimeForSourceTime(_timeOffsetToSourceWave);
}

double SVWaveSegment::getPlayEndTime() const
{
    return getTimeForSourceTime(_timeOffsetToSourceWave + _duration);
}


GNList* SVWaveSegment::getSeparationValuesInTimeRange(double start, double end) const
{
    // The range goes to the wave unchanged, without adding this stretch's offset. Without a wave
    // the caller gets an empty list, not null, and can walk it untested.
    return _sourceWave ? _sourceWave->getSeparationValuesInTimeRange(start, end) : GNList::create();
}

GNList* SVWaveSegment::getSeparationValuesByEndInTimeRange(double start, double end) const
{
    return _sourceWave ? _sourceWave->getSeparationValuesByEndInTimeRange(start, end) : GNList::create();
}
