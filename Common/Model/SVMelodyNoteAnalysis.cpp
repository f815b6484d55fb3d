// The analysis of a freshly detected (or split, joined or re-detected) melody
// note over its own span of its source wave's per-frame curves: averages,
// pitch centre, time anchor, the pitch-transition decision and the silence
// type. Every result goes through the note's undoable setters.
#include "Common/Model/SVMelodyNote.h"

#include "Common/Model/RKBezierSegment.h"
#include "Common/Model/RKPosValue.h"
#include "Common/Model/SVBezierTimeHandle.h"
#include "Common/Model/SVCurveReader.h"
#include "Common/Model/SVDetectSoundfileParameters.h"
#include "Common/Model/SVDetectionNumericRoutines.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVNumericRoutines.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNFoundation/GNData.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Pitch quality below this counts as no pitch.
constexpr float kNoPitch = 1.0e-6f;
// Added up over a non-empty stretch, this floor keeps every weight sum above 0, so the weighted
// pitch means below can divide by it. When no frame is pitched, all weights are equal and the mean
// is a plain average.
constexpr float kLeastWeight = 0.00001f;
constexpr double kAnchorTolerance = 0.00002;

// The energy at the frames around `frame` that the curve holds.
bool hasDipAround(const SVCurveReader& energy, int32_t frame, float limit)
{
    // Frames the curve does not hold are skipped, so a position right at the edge of the curve is
    // judged by the neighbours that remain, and one wholly outside it gives false.
    for (int32_t k = frame - 1; k <= frame + 1; ++k) {
        if (energy.holds(k) && energy[k] < limit)
            return true;
    }
    return false;
}

// The first frame of the largest energy above 0 in first .. last - 1, and
// that energy; `first` and 0 when no frame has energy.
int32_t loudestFrame(const SVCurveReader& energy, int32_t first, int32_t last, float* loudest)
{
    // The strict comparison lets the first of several equal peaks win. Nothing here checks the
    // curve's bounds, so callers cut `last` to the curve's limit first.
    float maximum = 0.0f;
    int32_t frame = first;
    for (int32_t k = first; k < last; ++k) {
        if (energy[k] > maximum) {
            maximum = energy[k];
            frame = k;
        }
    }
    *loudest = maximum;
    return frame;
}

float weightAtLeast(float weight)
{
    return weight < kLeastWeight ? kLeastWeight : weight;
}

} // namespace

// Where the note's frames lie: in its wave segment's stretch when it has one
// (frames from the segment's first frame, times through the segment), else
// in its own source wave directly.
struct SVMelodyNote::Frames {
    // Both pointers are plain ones taken from the note, so a Frames is meant for use within one
    // call. A null segment sends every time conversion to the wave, with the offset left at 0.
    SVWaveSegment* segment = nullptr;
    SVSourceWave* wave = nullptr;
    int32_t offset = 0;
    // The frames of the note: from its start up to, not including, its end.
    int32_t first = 0;
    int32_t end = 0;

    SVCurveReader curve(SVSourceWave::Curve which) const { return SVCurveReader(wave, which, offset); }

    int32_t frameOf(double time) const
    {
        return segment ? segment->getFrameForTime(time) : wave->getFrameForTime(time);
    }
    double timeOf(int32_t frame) const
    {
        return segment ? segment->getTimeForFrame(frame) : wave->getTimeForFrame(frame);
    }
    double frameRate() const { return segment ? segment->getSourceFrameRate() : wave->getFrameRate(); }
};

bool SVMelodyNote::getFrames(Frames& frames)
{
    if (_waveSegment) {
        frames.segment = _waveSegment;
        frames.wave = _waveSegment->getSourceWave();
        frames.offset = _waveSegment->getFrameOffset();
    } else {
        frames.wave = _sourceWave.get();
    }
    if (!frames.wave)
        return false;
    // frameOf goes through the segment or the wave, so both must be filled in, and the wave known
    // to exist, before the note's bounds can be worked out.
    frames.first = frames.frameOf(_startInSourceWave);
    frames.end = frames.frameOf(getEndInSourceWave());
    return true;
}

void SVMelodyNote::analyzeDetectedNote()
{
    // The order matters: the averages and the first pitch centre stored here are what
    // findFinalPitchPosition divides by and starts from. The transition decision comes last and
    // reads the anchor of the next note as it stands at that moment.
    findNoteAverages();
    findFinalPitchPosition();
    findTimeAnchor();
    decideWantsPitchTransition(true);
}

void SVMelodyNote::findNoteAverages()
{
    Frames frames;
    if (!getFrames(frames))
        return;
    const int32_t first = frames.first;
    const SVCurveReader energy = frames.curve(SVSourceWave::EnergyCurve);
    const SVCurveReader quality = frames.curve(SVSourceWave::PitchQualityCurve);
    const SVCurveReader level = frames.curve(SVSourceWave::LevelCurve);
    const SVCurveReader pitch = frames.curve(SVSourceWave::PitchCentsCurve);
    // Frames beyond a curve are left out, as if the note ended there.
    const int32_t last = std::min({ frames.end, energy.limit(), quality.limit(), level.limit(), pitch.limit() });
    // An empty range would divide by a count of 0, so the note keeps the values it had.
    if (first >= last) {
        GNLog("SVMelodyNote::findNoteAverages  Note Index %d : hier stimmt was nicht!!", getIndexInWaveSegment());
        return;
    }
    const float count = static_cast<float>(last - first);
    const float threshold = frames.wave->getLevelThreshold();
    double qualitySum = 0.0;
    double energySum = 0.0;
    double tonalitySum = 0.0;
    int32_t loudFrames = 0;
    double weightSum = 0.0;
    double weightedPitch = 0.0;
    for (int32_t k = first; k < last; ++k) {
        const float q = quality[k];
        const float e = energy[k];
        const float usedQuality = std::max(q, kNoPitch);
        // The stored average quality is a mean of squares, not a plain mean: two frames of quality
        // 0.8 and 0.6 give (0.64 + 0.36) / 2 = 0.5. Frames without pitch add next to nothing but
        // still count in the divisor.
        qualitySum += usedQuality * usedQuality;
        energySum += e;
        // Tonality is averaged over the frames above the wave's level threshold only, so quiet
        // stretches do not pull it down. The absolute value lets a negative quality count by its
        // size.
        if (level[k] > threshold) {
            tonalitySum += std::fabs(q);
            ++loudFrames;
        }
        // Quality counts far more than loudness: halving it divides the weight by 8, while 16
        // times the energy only doubles the weight. Energy 16 with quality 0.5 gives 2 * 0.125 =
        // 0.25.
        const float weight = weightAtLeast(q >= kNoPitch ? SVPowFloat(e, 0.25f) * q * q * q : 0.0f);
        weightSum += weight;
        weightedPitch += static_cast<double>(weight) * pitch[k];
    }
    float maximum = 0.0f;
    const int32_t maximumFrame = loudestFrame(energy, first, last, &maximum);
    // The lower bound on each sum keeps the stored averages above 0, which matters because
    // findFinalPitchPosition divides by them.
    _setAverageQuality(static_cast<float>(std::max(qualitySum, 1.0e-6) / count));
    _setAverageEnergy(static_cast<float>(std::max(energySum, 1.0e-6) / count));
    _setMaximumEnergy(maximum);
    // With no frame above the threshold the divisor becomes 1 and the result is the tiny lower
    // bound instead of a division by 0.
    _setAverageTonality(static_cast<float>(std::max(tonalitySum, 1.0e-6) / std::max(loudFrames, 1)));
    _setOrigPitchCenter(static_cast<float>(weightedPitch / weightSum));
    _setOrigPitchCenterWasEditedManually(false);
    _setPitchQuality(static_cast<float>(weightSum / count));
    // This has to follow the new pitch centre, because getScaleStepIndex starts from that centre
    // to find the step the difference is measured against.
    updateCurrentPitchDiffToAssignedPitch(getToneScale());
    _setMaximumEnergyTime(frames.timeOf(maximumFrame));
}

void SVMelodyNote::findMaximumEnergyTime()
{
    Frames frames;
    if (!getFrames(frames))
        return;
    const int32_t first = frames.first;
    const SVCurveReader energy = frames.curve(SVSourceWave::EnergyCurve);
    float maximum = 0.0f;
    // Only the time is stored; the peak value itself is dropped and _maximumEnergy stays as it
    // was. A note without energy gets the time of its first frame. Archives older than version 23
    // are completed through this method.
    _setMaximumEnergyTime(
        frames.timeOf(loudestFrame(energy, first, std::min(frames.end, energy.limit()), &maximum)));
}

void SVMelodyNote::findFinalPitchPosition()
{
    // The centre is found by repeated weighted averaging: each pass weighs the frames by how near
    // they lie to the last estimate, so slides and stray frames lose influence. It ends once an
    // estimate moves by at most 1 cent, or after 22 passes.
    Frames frames;
    if (!getFrames(frames))
        return;
    const int32_t first = frames.first;
    const SVCurveReader energy = frames.curve(SVSourceWave::EnergyCurve);
    const SVCurveReader quality = frames.curve(SVSourceWave::PitchQualityCurve);
    const SVCurveReader pitch = frames.curve(SVSourceWave::PitchCentsCurve);
    const int32_t last = std::min({ frames.end, energy.limit(), quality.limit(), pitch.limit() });
    // An empty range is logged but does not end the method: no frame is then pitched, and the
    // centre comes from the fallbacks further down.
    if (first >= last)
        GNLog("SVMelodyNote::findFinalPitchPosition  Note Index %d : hier stimmt was nicht!!",
            getIndexInWaveSegment());

    bool pitched = false;
    for (int32_t k = first; k < last && !pitched; ++k)
        pitched = quality[k] >= kNoPitch;
    // The stored centre is both the first estimate and the result if none of the fallbacks for an
    // unpitched note applies.
    double centre = _origPitchCenter;
    if (pitched) {
        // The stored averages divide: ones a note never computed count as tiny.
        const float averageQuality = std::max(_averageQuality, kNoPitch);
        const float averageTonality = std::max(_averageTonality, kNoPitch);
        const float averageEnergy = std::max(_averageEnergy, kNoPitch);
        double previous = centre;
        for (int32_t pass = 1; pass <= 22; ++pass) {
            double weightSum = 0.0;
            double weightedPitch = 0.0;
            for (int32_t k = first; k < last; ++k) {
                const float q = quality[k];
                float weight = 0.0f;
                if (q >= kNoPitch) {
                    // Closeness falls in a straight line from 1 at the last estimate to 0 at 200
                    // cents from it: 50 cents away gives 0.75. Frames further off keep only the
                    // least weight.
                    const float closeness
                        = std::max(0.0f, 1.0f - static_cast<float>(std::fabs(previous - pitch[k])) / 200.0f);
                    // Each factor is relative to the note's own average. The squared quality is
                    // divided by _averageQuality because that is itself a mean of squares. A frame
                    // that is average in all three respects and lies 50 cents off weighs 0.75.
                    weight = static_cast<float>(static_cast<double>(SVSquareFloat(std::max(q, kNoPitch)))
                        / averageQuality * (std::fabs(q) / averageTonality)
                        * SVPowFloat(energy[k] / averageEnergy, 0.25f) * closeness);
                }
                weight = weightAtLeast(weight);
                weightSum += weight;
                weightedPitch += static_cast<double>(weight) * pitch[k];
            }
            const double estimate = weightedPitch / weightSum;
            // Estimates that have not settled by the last pass may be swinging between two values,
            // so their middle is taken: 6000 and 6010 give 6005.
            if (pass == 22) {
                centre = (estimate + previous) / 2.0;
            } else if (std::fabs(estimate - previous) <= 1.0) {
                centre = estimate;
                break;
            }
            previous = estimate;
        }
    } else if (auto* previousNote = dynamic_cast<SVMelodyNote*>(getPreviousNoteInWaveSegment())) {
        // An unpitched note borrows the centre its predecessor in the segment holds at this
        // moment, so that note should be analysed first.
        centre = previousNote->_origPitchCenter;
    } else if (frames.wave->getMainPitch() > 0.0f) {
        // Converts a frequency to cents on a logarithmic scale: doubling it adds 1200, and 440
        // gives about 6900. The check above keeps 0 and negative values away from the logarithm.
        centre = 1731.234049 * std::log(frames.wave->getMainPitch() * 0.122312206);
    }
    _setOrigPitchCenter(static_cast<float>(centre));
    _setOrigPitchCenterWasEditedManually(false);
    // A new centre voids an earlier step assignment. Flag and correction are cleared before the
    // difference is refreshed, since the step lookup adds the correction to the centre.
    _setNoteAssignedManually(false);
    _setAssignCorrection(0.0f);
    updateCurrentPitchDiffToAssignedPitch(getToneScale());
}

void SVMelodyNote::findTimeAnchor()
{
    Frames frames;
    if (!getFrames(frames))
        return;
    // Silent and noise notes are anchored at their start. For others the search first finds an
    // early energy peak, then picks the strongest separation value between the start and shortly
    // after that peak.
    const double start = _startInSourceWave;
    double anchor = start;
    if (!isSilentOrNoise()) {
        const int32_t first = frames.first;
        const int32_t end = frames.frameOf(getEndInSourceWave() - 0.05);
        int32_t best = first;
        {
            const SVCurveReader energy = frames.curve(SVSourceWave::EnergyCurve);
            const int32_t last = std::min(end, energy.limit());
            float bestValue = 0.0f;
            for (int32_t k = first; k < last; ++k) {
                // The factor falls from 1 at the first frame towards 0 at `end`, favouring early
                // peaks. Over 100 frames, energy 0.3 at frame 10 scores 0.27 and beats energy 1.0
                // at frame 80, which scores 0.2.
                const float value = static_cast<float>(end - k) / static_cast<float>(end - first) * energy[k];
                if (value > bestValue) {
                    bestValue = value;
                    best = k;
                }
            }
        }
        // The search may run 10 frames past the peak but stops at the last frame before `end`, and
        // never asks for the time of a negative frame.
        const double searchEnd = frames.timeOf(std::max(std::min(best + 10, end - 1), 0));
        const double span = searchEnd - start;
        // The span is a divisor below; when it is this short the anchor stays at the note's start.
        if (span > 0.0001) {
            GNList* records = frames.wave->getSeparationValuesInTimeRange(start, searchEnd);
            double bestWeight = 0.0;
            for (int32_t i = 0; i < records->getCount(); ++i) {
                auto* record = static_cast<RKPosValue*>(records->getObjectAtIndex(i));
                // The share runs from 1 at the start to 0 at the end of the search and is squared:
                // a value of 4 halfway along weighs 1, less than a value of 1.5 at the start.
                // Values of 0 or less can never become the anchor.
                const double share = 1.0 - (record->getPosition() - start) / span;
                const double weight = share * share * record->getValue();
                if (weight > bestWeight) {
                    bestWeight = weight;
                    anchor = record->getPosition();
                }
            }
        }
    }
    // Differences up to a millisecond are ignored, so repeating the analysis does not nudge the
    // handle.
    if (std::fabs(anchor - getTimeAnchorInSourceWave()) > 0.001) {
        RKBezierSegment* segment = _timeHandle->getBezierSegment();
        // The start point's y is source time. A handle that is part of a longer curve slides along
        // it so the curve keeps its shape; a free one is shifted by the time difference.
        if (segment->getContainingBezierCurve())
            segment->moveStartAlongCurveToY(anchor, kAnchorTolerance);
        else
            _timeHandle->moveStartPointByTime(anchor - segment->getStartPoint().y);
        limitTimeHandles(true);
    }
}

void SVMelodyNote::decideWantsPitchTransition(bool respectMelody)
{
    Frames frames;
    if (!getFrames(frames))
        return;
    auto* next = dynamic_cast<SVMelodyNote*>(getNextNoteInWaveSegment());
    SVMelody* melody = _melody.get();
    // The last note of a segment has nothing to glide into. Passing false for respectMelody skips
    // the melody's own switch, but the wave's detection parameters must still allow transitions.
    bool wants = next && !(respectMelody && melody && !melody->usesPitchTransitions());
    if (wants) {
        SVDetectSoundfileParameters* params = frames.wave->getDetectParameters();
        wants = params && params->shouldAdaptPitchTransition() != 0;
    }
    if (wants) {
        const double nextAnchor = next->getTimeAnchorInSourceWave();
        // The pitch must run unbroken from 0.01 s before this note's end to 0.01 s past the next
        // note's anchor. One frame without pitch, or one outside the curve, refuses the
        // transition.
        const int32_t first = frames.frameOf(getEndInSourceWave() - 0.01);
        const int32_t end = frames.frameOf(nextAnchor + 0.01);
        const SVCurveReader quality = frames.curve(SVSourceWave::PitchQualityCurve);
        for (int32_t k = first; k < end && wants; ++k)
            wants = quality.holds(k) && quality[k] >= kNoPitch;
        if (wants) {
            GNList* records = _waveSegment ? _waveSegment->getSeparationValuesInTimeRange(nextAnchor - 0.01, nextAnchor + 0.01)
                                           : frames.wave->getSeparationValuesInTimeRange(nextAnchor - 0.01, nextAnchor + 0.01);
            // One separation value above 2.0 close to the next anchor is enough to refuse the
            // transition; exactly 2.0 still passes.
            for (int32_t i = 0; i < records->getCount() && wants; ++i)
                wants = static_cast<RKPosValue*>(records->getObjectAtIndex(i))->getValue() <= 2.0;
        }
    }
    _setWantsPitchTransition(wants);
}

bool SVMelodyNote::detectSilentNoteType()
{
    // The result tells whether the silent state changed, not whether the note is silent, so the
    // old state is kept before any setter runs.
    const bool wasSilent = isSilent();
    // The shortest note that can be silence: the single-precision 0.2 s.
    if (getDurationInSourceWave() < static_cast<double>(0.2f)) {
        _setNoteType(TypeTonal);
        return wasSilent != isSilent();
    }
    Frames frames;
    if (!getFrames(frames))
        return false;
    // The levels are copied because the smoothing below works in place and must not alter the
    // wave's curve.
    std::vector<float> levels;
    {
        const SVCurveReader level = frames.curve(SVSourceWave::LevelCurve);
        const int32_t last = std::min(frames.end, level.limit());
        for (int32_t k = frames.first; k < last; ++k)
            levels.push_back(level[k]);
    }
    if (levels.empty())
        return false;
    // Smoothing starts at 44.1 frames a second and grows stronger with the rate: 441 frames a
    // second give a grain of 10 and a factor of exp(-0.25), about 0.78.
    const double frameGrain = frames.frameRate() * 10.0 / 441.0;
    if (frameGrain >= 1.0)
        SVSmoothValuesInPlace(static_cast<int32_t>(levels.size()), levels.data(),
            static_cast<float>(std::exp(-2.5 / frameGrain)), 3, 0.0f, 0.0f, true);
    double sum = 0.0;
    float loudest = levels.front();
    for (float value : levels) {
        sum += value;
        loudest = std::max(loudest, value);
    }
    const double mean = sum / static_cast<double>(levels.size());
    const float threshold = frames.wave->getLevelThreshold();
    // Both limits must hold. With a threshold of 0.01, a mean of 0.008 but a smoothed peak of 0.03
    // stays tonal, so a quiet note with one clear burst is not taken for silence.
    _setNoteType(mean <= threshold && loudest <= 2.0f * threshold ? TypeSilence : TypeTonal);
    return wasSilent != isSilent();
}

bool SVMelodyNote::hasEnergyDipAt(double time, bool atStart)
{
    if (isSilentOrNoise())
        return true;
    // The neighbour in the melody and the one in the segment can be different notes, so both are
    // checked. If either is missing, silent or noise, the edge counts as a dip without looking at
    // the energy.
    SVNote* inMelody = atStart ? getPreviousNote() : getNextNote();
    SVNote* inSegment = atStart ? getPreviousNoteInWaveSegment() : getNextNoteInWaveSegment();
    if (!inMelody || inMelody->isSilentOrNoise() || !inSegment || inSegment->isSilentOrNoise())
        return true;
    Frames frames;
    if (!getFrames(frames))
        return false;
    const SVCurveReader energy = frames.curve(SVSourceWave::EnergyCurve);
    // The limit is a fifth of the stored average energy: an average of 0.5 makes anything below
    // 0.1 a dip. It is only as current as the last findNoteAverages.
    return hasDipAround(energy, frames.frameOf(time), 0.2f * _averageEnergy);
}

bool SVMelodyNote::hasEnergyDipAtStart()
{
    return hasEnergyDipAt(_startInSourceWave, true);
}

bool SVMelodyNote::hasEnergyDipAtEnd()
{
    return hasEnergyDipAt(getEndInSourceWave(), false);
}

double SVMelodyNote::getEnergyCentreTime()
{
    Frames frames;
    if (!getFrames(frames))
        return _startInSourceWave;
    const int32_t first = frames.first;
    const SVCurveReader energy = frames.curve(SVSourceWave::EnergyCurve);
    const int32_t end = std::min(frames.end, energy.limit());
    if (first >= end)
        return frames.timeOf(first);
    // Starts in the middle and shifts the boundary until the energy on both sides balances.
    // Energies 1, 1, 1, 1, 4 start at frame 2 with 2 against 6 and settle at frame 4 with 4
    // against 4.
    int32_t boundary = (first + end) / 2;
    double left = 0.0;
    double right = 0.0;
    for (int32_t k = first; k < end; ++k)
        (k < boundary ? left : right) += energy[k];
    while (left < right && boundary < end - 1) {
        left += energy[boundary];
        right -= energy[boundary];
        ++boundary;
    }
    // This also takes back one step when the loop above went past the balance, so the result is
    // the frame in which the balance point falls.
    while (right < left && boundary > first) {
        left -= energy[boundary - 1];
        right += energy[boundary - 1];
        --boundary;
    }
    return frames.timeOf(boundary);
}
