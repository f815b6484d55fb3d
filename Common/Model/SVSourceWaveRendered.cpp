// A source wave for a rendered track range: the notes of the range, their
// separations, tone scale and tempo map taken from the melody that was
// rendered, instead of a new detection of the rendered file.

#include "Common/Model/SVSourceWave.h"

#include "Common/Model/RKBezierSegment.h"
#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVBezierTimeHandle.h"
#include "Common/Model/SVDetectSoundfileParameters.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVNoteSegmentation.h"
#include "Common/Model/SVPeriodTracking.h"
#include "Common/Model/SVPlayAlgorithmParams.h"
#include "Common/Model/SVRawNoteSeparation.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVWaveSegment.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNOwned.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace {

// Gives a rendered sound file its note analysis by carrying over what the melody already knows.
// The target wave opens the file, completes its curves, and takes scale and parameters from the
// melody's arrangement and segments. Separations and notes are then moved from melody time to time
// within the file, and score positions follow from a tempo map cut to the range. The steps build
// on each other: the envelope needs the separations, positions need the trimmed tempo map, and
// transitions need the positions. Edge notes that the range cuts through are treated separately
// throughout.
constexpr double kEdgeNote = 0.05;
// Longest pause, in rendered time, that is closed by stretching the note before it. A longer one
// after a note that is not silence becomes a silent note of its own.
constexpr double kGapLimit = 0.2;

// The cast is unchecked: the list must hold only notes and the index must be in range.
// separationAt works the same way for separations.
SVMelodyNote* noteAt(GNList* notes, int32_t index)
{
    return static_cast<SVMelodyNote*>(notes->getObjectAtIndex(index));
}

SVRawNoteSeparation* separationAt(GNList* list, int32_t index)
{
    return static_cast<SVRawNoteSeparation*>(list->getObjectAtIndex(index));
}

// Covers noise as well as silence, unlike the merging in step 12, which joins only silence.
bool isSilentType(SVMelodyNote* note)
{
    return note->getNoteType() == SVMelodyNote::TypeSilence || note->getNoteType() == SVMelodyNote::TypeNoise;
}

// Rounds to the nearest multiple of three: 7 gives 6 and 8 gives 9. Adding 3 before the second
// modulo keeps the remainder non-negative, so -1 gives 0 and -2 gives -3.
int32_t toMultipleOfThree(int32_t position)
{
    const int32_t remainder = ((position % 3) + 3) % 3;
    return remainder == 1 ? position - 1 : remainder == 2 ? position + 1 : position;
}

} // namespace

// All results go into the wave passed in; the melody's notes are copied, not moved. Returns false
// for a null argument, a file that does not open, or a range with no notes left. In the last case
// the wave has already been given its curves, path and scale, so a caller should not treat false
// as unchanged.
bool SVSourceWave::takeNotesFromRenderedTrack(int32_t lastFilledFrame, SVSourceWave* wave, GNFilePath* path,
    SVMelody* melody, double pitchFactor, double rangeStart, double rangeEnd, double timeFactor)
{
    // 1. The rendered file.
    if (!wave || !path || !melody || !wave->openSoundFile(path))
        return false;
    // Written as a negated comparison so that NaN is caught along with zero and negative values;
    // infinity needs the second test. The fallback of 1.0 means no change.
    if (!(timeFactor > 0.0) || !std::isfinite(timeFactor))
        timeFactor = 1.0;
    if (!(pitchFactor > 0.0) || !std::isfinite(pitchFactor))
        pitchFactor = 1.0;
    wave->_sampleRate = wave->_soundFile->getSampleRate();
    // Curves that already exist are kept, since they may hold frames the rendering filled.
    if (!wave->_curves[PitchPeriodCurve] || !wave->_curves[PitchQualityCurve])
        wave->allocateFrameCurves();

    // 2. Curve completion after the last frame the rendering filled.
    const int32_t frames = wave->_frameCount;
    {
        GNData* periodData = wave->_curves[PitchPeriodCurve];
        GNData* voicingData = wave->_curves[PitchQualityCurve];
        periodData->lock();
        voicingData->lock();
        auto* period = static_cast<float*>(periodData->bytes());
        auto* voicing = static_cast<float*>(voicingData->bytes());
        // Both curves are written in one loop, so the shorter one sets the limit, counted in
        // four-byte floats.
        const int32_t n = static_cast<int32_t>(std::min(periodData->getLength(), voicingData->getLength()) / 4);
        // Continues with the last period the rendering wrote. If that frame is not a usable index,
        // the period is a hundredth of the sample rate, 441 samples at 44100.
        const float fill = lastFilledFrame < 0 || lastFilledFrame > frames || lastFilledFrame >= n
            ? static_cast<float>(wave->_sampleRate / 100.0)
            : period[lastFilledFrame];
        // A value of -1, no frame filled, starts at frame 0; the max does the same for anything
        // lower. A value at or past the end fills nothing.
        for (int32_t f = std::max(lastFilledFrame + 1, 0); f < n; ++f) {
            period[f] = fill;
            voicing[f] = -1e-6f;
        }
        voicingData->unlock();
        periodData->unlock();
    }

    // 3. Pitch curve and main pitch.
    const double meanCents = wave->computePitchCurve();
    // Converts cents above MIDI note 0, 8.1758 Hz, to a frequency: 6900 cents is 5.75 octaves and
    // gives 440 Hz. A result of zero or less leaves the main pitch as it was.
    if (meanCents > 0.0)
        wave->_mainPitch = static_cast<float>(8.1757989 * std::exp2(meanCents / 1200.0));

    // 4. Path, detected, samples, tone scale.
    wave->setSoundFilePath(path);
    wave->_isDetected = true;
    const int64_t samples = wave->_soundFile->getSampleCount();
    // The member is 32-bit, so a longer file is held at INT32_MAX rather than wrapping to a wrong
    // count.
    wave->_sampleCount = samples < INT32_MAX ? static_cast<int32_t>(samples) : INT32_MAX;
    SVArrangement* arrangement = melody->getArrangement();
    RKToneScale* scale = arrangement && arrangement->getToneScale() ? arrangement->getToneScale()
                                                                    : RKToneScale::getDefaultToneScale();
    // Copies the values into the wave's own scale, so the arrangement's scale object is not
    // shared.
    wave->_toneScale->takeValuesFromToneScale(scale);

    // 5. The notes of the range, without those barely inside it.
    GNList* range = GNList::createWithList(melody->getNotesOverlappingTimeRangeTrimmed(rangeStart, rangeEnd));
    // With a range starting at 10, a first note ending before 10.05 is dropped, and likewise a
    // last note starting less than 0.05 before the end. At most one note goes at each side. The
    // list is a new one, so the removals do not reach the melody.
    if (range->getCount() > 0 && noteAt(range, 0)->getEndTime() < rangeStart + kEdgeNote)
        range->removeObjectAtIndex(0);
    if (range->getCount() > 0 && noteAt(range, range->getCount() - 1)->getStartTime() > rangeEnd - kEdgeNote)
        range->removeObjectAtIndex(range->getCount() - 1);
    const int32_t count = range->getCount();
    if (count == 0)
        return false;
    // True when the range begins, or below ends, in the middle of a note. Such a note has lost
    // part of itself, so its anchor and position are worked out again in later steps.
    const bool startsInside = noteAt(range, 0)->getStartTime() < rangeStart;
    const bool endsInside = noteAt(range, count - 1)->getEndTime() > rangeEnd;

    // 6. The segment playing most of the range gives the parameters.
    SVWaveSegment* dominant = nullptr;
    {
        // Adds up the durations of neighbouring notes that share a segment. The inner loop
        // advances i, which is why the outer one has no increment. Starting at -1 lets even a run
        // of zero length be chosen; on a tie the earlier run wins, and notes without a segment are
        // passed over.
        double best = -1.0;
        for (int32_t i = 0; i < count;) {
            SVWaveSegment* segment = noteAt(range, i)->getWaveSegment();
            double sum = 0.0;
            for (; i < count && noteAt(range, i)->getWaveSegment() == segment; ++i)
                sum += noteAt(range, i)->getDuration();
            if (segment && sum > best) {
                best = sum;
                dominant = segment;
            }
        }
    }
    if (dominant) {
        // The parameters are copied, so setting the mode below does not alter the melody's
        // segment. adopt takes over the reference that copy returned.
        if (dominant->getPlayAlgorithm())
            wave->_playAlgorithm
                = GNRef<SVPlayAlgorithmParams>::adopt(static_cast<SVPlayAlgorithmParams*>(dominant->getPlayAlgorithm()->copy()));
        wave->_playAlgorithm->setPlaybackMode(2);
        if (SVSourceWave* source = dominant->getSourceWave()) {
            if (source->getDetectParameters())
                wave->_detectParameters->copyValuesFrom(source->getDetectParameters());
            wave->_percussiveFlag = source->_percussiveFlag;
            wave->_strongSeparationStrength = source->_strongSeparationStrength;
            wave->_overallLevel = source->_overallLevel;
        }
    }
    // Comes after the copy from the source wave so that the melody's own setting is the one that
    // stays.
    wave->_detectParameters->setNotesHaveTonalMeaning(melody->notesHaveTonalMeaning());

    // 7. Separations of the notes' sources, in the rendered time.
    const double duration = wave->_duration;
    for (int32_t which : { 0, 1 }) {
        GNList* rebuilt = GNList::create();
        for (int32_t i = 0; i < count; ++i) {
            SVMelodyNote* note = noteAt(range, i);
            SVWaveSegment* segment = note->getWaveSegment();
            SVSourceWave* source = segment ? segment->getSourceWave() : nullptr;
            if (!source)
                continue;
            GNList* found = which == 0
                ? source->getSeparationsInTimeRange(note->getStartInSourceWave(), note->getEndInSourceWave())
                : source->getSeparationCopiesInTimeRange(note->getStartInSourceWave(), note->getEndInSourceWave());
            for (int32_t k = 0; found && k < found->getCount(); ++k) {
                SVRawNoteSeparation* separation = separationAt(found, k);
                // Goes from source time to melody time through the segment, then counts from the
                // start of the range: melody time 12.5 with a range start of 10 gives 2.5.
                separation->setTime(segment->getTimeForSourceTime(separation->getTime()) - rangeStart);
                separation->setSecondTime(
                    std::max(segment->getTimeForSourceTime(separation->getSecondTime()) - rangeStart, 0.0));
                // A note's source range can reach beyond the rendered part, so separations outside
                // the file are left out.
                if (separation->getTime() >= 0.0 && separation->getTime() < duration)
                    rebuilt->addObject(separation);
            }
        }
        // Makes the times strictly increasing, since neighbouring notes can yield the same or
        // overlapping separations. 1.0, 2.0, 1.5, 2.5 loses 1.5. k stays put after a removal so
        // that the next entry is compared with the same predecessor.
        for (int32_t k = 0; k + 1 < rebuilt->getCount();)
            if (separationAt(rebuilt, k + 1)->getTime() <= separationAt(rebuilt, k)->getTime())
                rebuilt->removeObjectAtIndex(k + 1);
            else
                ++k;
        wave->setSeparations(which, rebuilt);
    }

    // 8. Amplitude envelope.
    {
        // Uses the list just stored in step 7. The strength has a floor of 0.7: a separation
        // strength of 2 gives 0.6 and is raised to 0.7, while 4 gives 1.2.
        GNList* boundaries = SVSelectSeparationsInRange(wave->getSeparations(1),
            std::max(0.3f * wave->_strongSeparationStrength, 0.7f), 0.0, duration, duration);
        GNData* envelopeData = wave->_curves[EnergyCurve];
        GNData* periodData = wave->_curves[PitchPeriodCurve];
        envelopeData->lock();
        periodData->lock();
        SVComputeAmplitudeEnvelope(nullptr, wave, wave->_sampleCount, static_cast<float*>(envelopeData->bytes()),
            static_cast<const float*>(periodData->bytes()), frames + 1, boundaries, &wave->_maximumEnvelope,
            wave->_sampleRate, wave->_frameRate);
        periodData->unlock();
        envelopeData->unlock();
        // The level curve belonged to the previous envelope and has to be computed again.
        wave->_levelCurveValid = false;
    }

    // 9. The notes, in the rendered time.
    const double shift = 1731.234049 * std::log(pitchFactor);
    // Links each copy to the melody note it came from; gap notes have no entry, which is how step
    // 13 recognises them. The keys are bare pointers, so a note taken out of the list must be
    // erased here as well.
    std::map<SVMelodyNote*, SVMelodyNote*> sources;
    wave->_notes->removeAllObjects();
    // Time within the rendered file: with a range start of 10 and a time factor of 2, melody time
    // 14 becomes 2.
    const auto rendered = [&](double melodyTime) { return (melodyTime - rangeStart) / timeFactor; };
    const auto makeSilent = [](SVMelodyNote* note) {
        note->_setNoteType(SVMelodyNote::TypeSilence);
    };
    for (int32_t i = 0; i < count; ++i) {
        SVMelodyNote* m = noteAt(range, i);
        double start = rendered(m->getStartTime());
        double anchor = rendered(m->getTimeAnchor());
        double end = rendered(m->getEndTime());
        bool gapNote = false;
        double nextStart = 0.0;
        if (i + 1 < count) {
            nextStart = rendered(noteAt(range, i + 1)->getStartTime());
            // The note is stretched to the next start, or cut back if the two overlap. An end of
            // 4.0 before a start at 4.15 moves to 4.15; before a start at 4.5 it stays and a gap
            // note follows.
            if (nextStart - end <= kGapLimit || m->getNoteType() == SVMelodyNote::TypeSilence)
                end = nextStart;
            else
                gapNote = true;
        }
        SVWaveSegment* segment = m->getWaveSegment();
        const bool plain = segment && segment->getPlayAlgorithm() && segment->getPlayAlgorithm()->getPlaybackMode() == 1;
        // shift is the pitch factor in cents, 1731.234049 being 1200 divided by ln 2, so a factor
        // of 2 gives 1200. Notes whose segment plays in mode 1 keep their original centre and are
        // not shifted.
        const float pitch = plain ? m->getOrigPitchCenter() : m->getPitch() + static_cast<float>(shift);
        anchor = std::max(anchor, 0.0);
        end = std::min(end, duration);
        GNOwned<SVMelodyNote> copy(static_cast<SVMelodyNote*>(m->copy()));
        copy->setSourceWave(wave);
        // Snapping to a zero crossing can move the start later, so the anchor is raised to it
        // afterwards and the end is never stored before the anchor. The order start, anchor, end
        // therefore holds for every copy.
        start = std::clamp(wave->getNearestZeroCrossingTime(std::max(start, 0.0)), 0.0, duration);
        anchor = std::max(anchor, start);
        copy->_setOrigPitchCenter(pitch);
        // The edited pitch is now the original centre of the rendered note, so the melody's offset
        // and correction must not be added to it again.
        copy->_setPitchOffset(0.0f);
        copy->_setPitchCorrection(0.0f);
        // A new pitch is assigned anew (see step 15 for the same pitch).
        copy->_setNoteAssignedManually(false);
        copy->_setAssignCorrection(0.0f);
        copy->_setStartInSourceWave(start);
        copy->_setEndInSourceWave(std::max(end, anchor));
        copy->getTimeHandle()->getBezierSegment()->setLine(anchor, anchor, std::max(end, anchor), std::max(end, anchor));
        if (m->getIsMuted())
            makeSilent(copy.get());
        wave->_notes->addObject(copy.get());
        sources[copy.get()] = m;
        // Covers the time up to the next note so that the notes leave no hole. This never happens
        // after the last note, so the final entry is still the copy of the last melody note.
        if (gapNote) {
            GNOwned<SVMelodyNote> gap = SVMelodyNote::allocAndInit();
            gap->setSourceWave(wave);
            gap->_setOrigPitchCenter(pitch);
            gap->_setStartInSourceWave(end);
            gap->_setEndInSourceWave(nextStart);
            gap->getTimeHandle()->getBezierSegment()->setLine(end, end, nextStart, nextStart);
            makeSilent(gap.get());
            wave->_notes->addObject(gap.get());
        }
    }

    // 10. Analysis.
    GNList* notes = wave->_notes;
    for (int32_t i = 0; i < notes->getCount(); ++i) {
        noteAt(notes, i)->findNoteAverages();
        noteAt(notes, i)->findFinalPitchPosition();
    }
    // The melody's anchor of a cut note may lie outside the range, and step 9 then only clamped
    // it, so it is searched for in the rendered sound. The first and last entries are the copies
    // of the range's edge notes.
    if (startsInside)
        noteAt(notes, 0)->findTimeAnchor();
    if (endsInside)
        noteAt(notes, notes->getCount() - 1)->findTimeAnchor();

    // 11. The tempo map of the range.
    SVTimeTrack* melodyTrack = melody->getTimeTrack();
    SVTimeTrack* track = wave->getTimeTrack();
    int32_t barStart = 0;
    // Without a melody time track the wave keeps its own tempo map and barStart stays 0.
    if (melodyTrack) {
        int32_t a = noteAt(range, 0)->getCurrentScorePositionQuanta();
        // The first note's own position lies before the range here, so the position of the range
        // start is used instead.
        if (startsInside)
            a = melodyTrack->getQuantaForTime(rangeStart, 768);
        melodyTrack->getBarStartForQuanta(&a);
        barStart = std::max(a, 0);
        track->takeBarPositionsFromTimeTrack(melodyTrack);
        // The shift has to come first: it puts the range start at time 0, where the scaling
        // begins.
        track->shiftByTime(-rangeStart);
        track->scaleTempoInTimeRange(timeFactor, 0.0, 0.0);
        if (barStart >= 1) {
            // Passed by pointer, so a copy is handed over; step 13 still needs barStart unchanged.
            int32_t bar = barStart;
            track->removeBarPositionsBeforeQuanta(&bar);
        }
        // The limit is in rendered time because the track has already been scaled: a range from 10
        // to 18 with factor 2 ends at 4.
        track->removeBarPositionsAfterTime((rangeEnd - rangeStart) / timeFactor);
    }

    // 12. Consecutive silent notes become one.
    for (int32_t i = 0; i + 1 < notes->getCount();) {
        SVMelodyNote* earlier = noteAt(notes, i);
        SVMelodyNote* later = noteAt(notes, i + 1);
        if (earlier->getNoteType() == SVMelodyNote::TypeSilence && later->getNoteType() == SVMelodyNote::TypeSilence) {
            // i does not advance after a merge, so a run of three or more silent notes collapses
            // into the first.
            earlier->_setEndInSourceWave(later->getEndInSourceWave());
            sources.erase(later);
            notes->removeObjectAtIndex(i + 1);
        } else {
            ++i;
        }
    }

    // 13. Original score positions.
    const auto positionOf = [&](int32_t index) -> int32_t {
        SVMelodyNote* note = noteAt(notes, index);
        auto known = sources.find(note);
        if (known != sources.end()) {
            // The note's own position is before the range, so it takes the position at the start
            // of the rendered track.
            if (index == 0 && startsInside)
                return track->getQuantaForTime(0.0, 0);
            // Counts from the bar in which the range begins, matching the bars removed in step 11.
            return known->second->getCurrentScorePositionQuanta() - barStart;
        }
        const int32_t before = index - 1;
        const int32_t after = index + 1;
        // A gap between two sounding notes is placed between their positions in proportion to the
        // anchor times. With neighbours at 100 and 220 and a gap a quarter of the way along, this
        // gives 130, which the rounding below turns into 129. If the anchors coincide, the earlier
        // position is used.
        if (before >= 0 && after < notes->getCount() && !isSilentType(noteAt(notes, before))
            && !isSilentType(noteAt(notes, after)) && sources.count(noteAt(notes, before))
            && sources.count(noteAt(notes, after))) {
            SVMelodyNote* p = noteAt(notes, before);
            SVMelodyNote* q = noteAt(notes, after);
            const int32_t pp = sources[p]->getCurrentScorePositionQuanta() - barStart;
            const int32_t qp = sources[q]->getCurrentScorePositionQuanta() - barStart;
            const double span = q->getTimeAnchor() - p->getTimeAnchor();
            const double fraction = span > 0.0 ? (note->getTimeAnchor() - p->getTimeAnchor()) / span : 0.0;
            return pp + static_cast<int32_t>(std::lround(fraction * (qp - pp)));
        }
        // Any other gap, such as one beside a noise note, is placed by the tempo map alone.
        return track->getQuantaForTime(note->getTimeAnchor(), 1);
    };
    for (int32_t i = 0; i < notes->getCount(); ++i)
        noteAt(notes, i)->setOrigScorePosition(track, toMultipleOfThree(positionOf(i)), true);

    // 14. Transitions; the edge notes cut by the range find their positions again.
    SVDetectSoundfileParameters* parameters = wave->_detectParameters;
    // Needs the final list of notes, after gaps were added and silences merged.
    setNoteTransitions(notes, parameters->getForwardHandleRatio(), parameters->getBackwardHandleRatio(),
        parameters->getForwardHandleLimit(), parameters->getBackwardHandleLimit());
    // Only the cut notes are searched again; the others keep the positions carried over from the
    // melody.
    if (startsInside)
        findScorePositionsForNotes(wave, notes, GNList::createWithObjects(noteAt(notes, 0)));
    if (endsInside)
        findScorePositionsForNotes(wave, notes, GNList::createWithObjects(noteAt(notes, notes->getCount() - 1)));

    // 15. Manual scale assignments survive a rendering at the same pitch.
    if (std::fabs(shift) < 1.0) {
        // Step 9 cleared the manual mark on every copy. It is restored only when the rendering
        // moved the pitch by less than one cent, as with a factor of 1.0005 (about 0.87), and the
        // note itself had no real offset, since otherwise the old scale step would no longer fit.
        for (const auto& [copy, source] : sources)
            if (source->isNoteAssignedManually() && std::fabs(source->getPitchOffset()) < 1.0f)
                copy->assignToScaleStep(wave->_toneScale, source->getScaleStepIndex(0, wave->_toneScale), true);
    }
    return true;
}
