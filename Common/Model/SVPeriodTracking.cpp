/*
 * Measures how loud a recording is and how long its period is, frame by frame, within the regions
 * where notes were detected. SVConstrainRegionPitchRange drops regions with unlikely pitches or
 * corrects them, and SVSetRegionBoundaries gives the rest outer bounds that meet.
 * SVTrackPeriodsOfRegions reads those bounds and pitches and has SVTrackPeriodInRegion follow the
 * period outwards from each region's best time. SVConvertPeriodsToCents smooths a period curve in
 * place and turns it into cents, while SVComputeAmplitudeEnvelope can use such a curve to size its
 * windows. The tracker's resampled signal lives in one scratch buffer shared by the whole process,
 * which the tracking functions use under the detection lock.
 */
#include "Common/Model/SVPeriodTracking.h"

#include "Common/Model/SVDetectionNumericRoutines.h"
#include "Common/Model/SVDetectionRegion.h"
#include "Common/Model/SVDetectionShared.h"
#include "Common/Model/SVNoteSegmentation.h"
#include "Common/Model/SVPitchMatrix.h"
#include "Common/Model/SVPitchMatrixPeak.h"
#include "Common/Model/SVPitchTracking.h"
#include "Common/Model/SVRawNoteSeparation.h"
#include "Common/Model/SVSourceWave.h"
#include "GNAudio/GNAudioBase.h"
#include "GNFoundation/GNList.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

// Scratch memory kept between calls, with its size in floats. The three functions that manage it
// take no lock of their own; SVTrackPeriodInRegion holds the detection lock for as long as it uses
// the buffer.
float* gTrackerBuffer = nullptr;
int64_t gTrackerCapacity = 0;

// Lower limit of the envelope, which also stands in for the frame before the first one.
constexpr float kEnvelopeFloor = 0.0001f;
constexpr double kCentsPerNaturalLog = 1731.234049;   // 1200 / ln 2
constexpr double kInverseKeyZeroHertz = 0.122312206;  // 1 / 8.1757989

SVDetectionRegion* regionAt(GNList* regions, int32_t index)
{
    return static_cast<SVDetectionRegion*>(regions->getObjectAtIndex(index));
}

SVRawNoteSeparation* separationAt(GNList* separations, int32_t index)
{
    return static_cast<SVRawNoteSeparation*>(separations->getObjectAtIndex(index));
}

// A null list counts as no separations, so callers need no check of their own.
int32_t separationCount(GNList* separations)
{
    return separations ? separations->getCount() : 0;
}

// The highest |x| of [from, to) as value and first index, from 1e-4 on.
struct Peak {
    float value = 1e-4f;
    int64_t index = 0;
};

// Subtracts offset before taking the magnitude. An empty range, or one that stays at or below
// 1e-4, answers 1e-4 at from; of equal peaks the first wins, because the comparison is strict.
template <typename Read>
Peak highestMagnitude(Read read, int64_t from, int64_t to, float offset)
{
    Peak peak;
    peak.index = from;
    for (int64_t i = from; i < to; ++i) {
        const float magnitude = std::fabs(read(i) - offset);
        if (magnitude > peak.value) {
            peak.value = magnitude;
            peak.index = i;
        }
    }
    return peak;
}

} // namespace

// Growing throws the old contents away and moves the buffer, so a pointer from an earlier call
// ends with the next larger request. The 1000 spare floats let slightly longer regions reuse the
// same block.
float* SVGetPeriodTrackerBuffer(int64_t count)
{
    if (count < 0)
        return nullptr;
    if (gTrackerCapacity < count) {
        std::free(gTrackerBuffer);
        // Set to 0 before the allocation, so that after a failure the next call tries again
        // instead of handing out a null buffer as if it were large enough.
        gTrackerCapacity = 0;
        const int64_t capacity = count + 1000;
        gTrackerBuffer = static_cast<float*>(std::malloc(static_cast<size_t>(capacity) * sizeof(float)));
        if (!gTrackerBuffer)
            return nullptr;
        gTrackerCapacity = capacity;
    }
    return gTrackerBuffer;
}

// Ends every pointer handed out before. With the capacity back at 0, the next request allocates
// afresh.
void SVFreePeriodTrackerBuffer()
{
    std::free(gTrackerBuffer);
    gTrackerBuffer = nullptr;
    gTrackerCapacity = 0;
}

int64_t SVGetPeriodTrackerBufferCapacity()
{
    return gTrackerCapacity;
}

// Cents above 8.1757989 Hz. A period of 100 samples at 44100 Hz is 441 Hz and gives about 6904
// cents. The period must be above 0.
float SVCentsOfPeriod(double period, double sampleRate)
{
    return static_cast<float>(kCentsPerNaturalLog * std::log(sampleRate / period * kInverseKeyZeroHertz));
}

// For each frame, finds the highest magnitude on either side of the frame's centre and
// interpolates between the two at the centre. The windows stop at note separations, and so does
// the smoothing that follows. Reads samples when given, else the wave; period may be null, which
// leaves windows one frame wide on each side.
void SVComputeAmplitudeEnvelope(const float* samples, SVSourceWave* wave, int64_t sampleCount, float* envelope,
    const float* period, int32_t frameCount, GNList* separations, float* maximumOut, double sampleRate, double fps)
{
    if (frameCount < 1 || !envelope)
        return;
    // Samples per frame, for example 44100 / 441 = 100. The smoothing lengths below are stated for
    // 441 frames a second, and z scales them to the actual rate.
    const double spf = sampleRate / fps;
    const double z = fps / 441.0;
    const int32_t count = separationCount(separations);
    const auto sampleOf = [&](int32_t s) { return static_cast<int64_t>(sampleRate * separationAt(separations, s)->getTime()); };
    const auto readArray = [samples](int64_t i) { return samples[i]; };
    // A sample that is no finite number counts as silence.
    const auto readWave = [wave](int64_t i) {
        const float sample = wave->readSample(0, i);
        return std::isfinite(sample) ? sample : 0.0f;
    };
    const int64_t sampleLimit = count == 0 ? sampleCount - 1 : sampleCount;

    float highest = 1e-4f;
    int32_t next = 0;  // the first separation after the centre
    for (int32_t t = 0; t < frameCount; ++t) {
        const auto c = static_cast<int64_t>(spf * t);
        // Half the window is one period, so each side can hold a full cycle and its peak, but at
        // least one frame, so that no samples between neighbouring centres are passed over. A
        // period of 200 around sample 1000 looks at 800 to 1200.
        const int64_t w = std::max(static_cast<int64_t>(period ? period[t] : 0.0f), static_cast<int64_t>(spf));
        int64_t start = c - w;
        int64_t end = c + w;
        // The centre only moves forward, so next never has to go back. This needs the separations
        // in ascending time.
        while (next < count && sampleOf(next) <= c)
            ++next;
        bool raised = false;
        bool lowered = false;
        // A separation inside the window cuts it off, so that a neighbouring note's level does not
        // count towards this frame. The flags remember which side was shortened.
        if (next > 0 && sampleOf(next - 1) > start) {
            start = sampleOf(next - 1);
            raised = true;
        }
        if (next < count && sampleOf(next) < end) {
            end = sampleOf(next);
            lowered = true;
        }
        start = std::max<int64_t>(start, 0);
        end = std::min(end, sampleLimit);
        // Near the end of the recording the centre can lie beyond the clipped window; clamping it
        // keeps both halves valid, if need be empty.
        const int64_t centre = std::clamp<int64_t>(c, start, std::max(start, end));
        Peak before;
        Peak after;
        if (samples) {
            before = highestMagnitude(readArray, start, centre, 0.0f);
            after = highestMagnitude(readArray, centre, end, 0.0f);
        } else if (wave && end > start) {
            // The window read straight from the ring buffer once it holds the
            // whole window (reading its last sample refills the ring around
            // it), else sample by sample.
            GNAudioRingBuffer* ring = wave->getLeftRingBuffer();
            readWave(end - 1);
            const bool held = ring->position >= 0 && ring->position <= start
                && end <= static_cast<int64_t>(ring->position) + ring->size;
            const auto readRing = [ring](int64_t i) {
                const float sample = ring->samples[i & ring->mask];
                return std::isfinite(sample) ? sample : 0.0f;
            };
            double sum = 0.0;
            for (int64_t i = start; i < end; ++i)
                sum += held ? readRing(i) : readWave(i);
            // The mean is taken off so that a constant offset in the sound file does not pass for
            // level. The array path above subtracts nothing.
            const auto mean = static_cast<float>(sum / static_cast<double>(end - start));
            before = held ? highestMagnitude(readRing, start, centre, mean) : highestMagnitude(readWave, start, centre, mean);
            after = held ? highestMagnitude(readRing, centre, end, mean) : highestMagnitude(readWave, centre, end, mean);
        }
        // When no samples were read, after still has index 0; moving it to the centre keeps the
        // two peaks in order for the interpolation.
        after.index = std::max(after.index, centre);
        const float previous = t > 0 ? envelope[t - 1] : kEnvelopeFloor;
        // A shortened side may hold less than a cycle and miss its peak. The previous frame's
        // value then serves as a lower limit, so the envelope does not dip beside a separation.
        if (raised)
            before.value = std::max(before.value, previous);
        if (lowered)
            after.value = std::max(after.value, previous);
        // Collected before smoothing, so the reported maximum can be higher than any value left in
        // the envelope.
        highest = std::max({ highest, before.value, after.value });
        float value;
        // Peaks of 0.4 at sample 900 and 0.8 at 1100 give 0.6 at centre 1000. Two peaks at the
        // same index would divide by 0, so the larger is taken instead.
        if (before.index < after.index)
            value = before.value
                + static_cast<float>(static_cast<double>(c - before.index) / static_cast<double>(after.index - before.index))
                    * (after.value - before.value);
        else
            value = std::max(before.value, after.value);
        envelope[t] = std::max(value, kEnvelopeFloor);
    }
    if (maximumOut)
        *maximumOut = highest;

    if (count == 0) {
        SVSmoothValues(frameCount, envelope, static_cast<float>(10.0 * z), 1);
    } else {
        // The separations cut the frames into count + 1 stretches, each smoothed on its own so
        // that one note's level does not run into the next. A stretch starts on the frame after
        // its separation.
        for (int32_t i = 0; i <= count; ++i) {
            const int32_t first = i == 0 ? 0 : static_cast<int32_t>(fps * separationAt(separations, i - 1)->getTime()) + 1;
            const int32_t end = i == count ? frameCount
                                           : std::min(frameCount,
                                                 static_cast<int32_t>(fps * separationAt(separations, i)->getTime()) + 1);
            if (first >= end || first < 0)
                continue;
            const int32_t middle = (first + end) / 2;
            // Two periods in frames, measured in the middle of the stretch, but at least 6: a
            // period of 400 samples at 100 samples a frame gives 8.
            const float length = std::max(6.0f, static_cast<float>(2.0 * (period ? period[middle] : 0.0f) / spf));
            // Looks for the steepest rise among the first seven frames. Smoothing starts there, so
            // the frames before the onset keep their values and the attack is not spread
            // backwards.
            int32_t onset = first;
            float steepest = -std::numeric_limits<float>::infinity();
            for (int32_t j = first; j < std::min(end, first + 7); ++j) {
                const float before = j > 0 ? envelope[j - 1] : kEnvelopeFloor;
                if (envelope[j] - before > steepest) {
                    steepest = envelope[j] - before;
                    onset = j;
                }
            }
            if (length * z >= 1.0)
                SVSmoothValues(end - onset, envelope + onset, static_cast<float>(length * z), 3);
        }
    }
    // Applied again because the smoothing has rewritten the values since the floor was first
    // enforced.
    for (int32_t t = 0; t < frameCount; ++t)
        envelope[t] = std::max(envelope[t], kEnvelopeFloor);
}

// Removes regions whose best peak is too far from the expected pitch or too weak for a short
// region, and may move a region to another peak of the same step. Both regions and the pitches in
// them are changed in place.
void SVConstrainRegionPitchRange(GNList* regions, GNList* stepLists, int32_t stepCount, float referenceFrequency,
    float upperFrequency, float lowerFrequency)
{
    // Done before the regions are judged, because the test for short regions reads the next and
    // previous links of the peaks.
    SVDetection_linkPitchPeaks(stepLists, stepCount);
    const int32_t reference = SVDetectionPitchIndexOfFrequency(referenceFrequency);
    const int32_t upper = SVDetectionPitchIndexOfFrequency(upperFrequency);
    const int32_t lower = SVDetectionPitchIndexOfFrequency(lowerFrequency);
    constexpr double kShortRegion = 0.05;
    constexpr float kStrongPeak = 0.65f;
    // Runs from the back, so removing a region does not shift the ones still to be visited.
    for (int32_t r = regions->getCount() - 1; r >= 0; --r) {
        SVDetectionRegion* region = regionAt(regions, r);
        // The region takes the pitch of its best peak, not its chain's mean:
        // the period tracking starts at that peak's frame with this pitch,
        // and a region that holds a glide or a legato step has a chain mean
        // between its notes, semitones away from the pitch at that frame.
        SVPitchMatrixPeak* peak = SVDetection_findBestPitchInPitchPeaksList(stepCount, stepLists, region, false);
        if (!peak) {
            regions->removeObjectAtIndex(r);
            continue;
        }
        const int32_t bin = peak->getPitchIndex();
        // Zero inside the limits. Outside them the distance counts from the reference, not from
        // the limit that was crossed: bin 90 with upper limit 80 and reference 60 gives 30.
        const int32_t excess = bin > upper ? bin - reference : bin < lower ? reference - bin : 0;
        const bool isShort = region->getEnd() - region->getStart() < kShortRegion;
        const float strength = peak->getRawValue();
        bool keep;
        // Out of range, a region under 50 ms goes at once. A longer one stays if its strength,
        // less 0.1 for every 60 bins of excess, still reaches 0.65: with an excess of 60, strength
        // 0.8 leaves 0.7 and stays, while 0.72 leaves 0.62 and needs a replacement.
        if (excess > 0) {
            if (isShort) {
                keep = false;
            } else if (strength - static_cast<float>(excess) / 60.0f * 0.1f >= kStrongPeak) {
                keep = true;
            } else {
                // Takes the strongest peak of the same step strictly between the limits. The
                // region keeps its times and only changes pitch; without such a peak it is
                // dropped.
                SVPitchMatrixPeak* replacement = nullptr;
                auto* peaks = static_cast<GNList*>(stepLists->getObjectAtIndex(peak->getStep()));
                for (int32_t i = 0; i < peaks->getCount(); ++i) {
                    auto* candidate = static_cast<SVPitchMatrixPeak*>(peaks->getObjectAtIndex(i));
                    if (candidate->getPitchIndex() > lower && candidate->getPitchIndex() < upper
                        && (!replacement || candidate->getRawValue() > replacement->getRawValue()))
                        replacement = candidate;
                }
                keep = replacement != nullptr;
                if (replacement)
                    region->setPitch(static_cast<float>(SVDetectionFrequencyOfPitchIndex(replacement->getPitchIndex())));
            }
        } else {
            // In range, length alone is enough to stay. A short region must have a strong peak
            // that is also linked to a neighbour, since an isolated one is more likely a stray.
            const bool linked = peak->getNext() || peak->getPrevious();
            keep = !isShort || (strength >= kStrongPeak && linked);
        }
        if (!keep)
            regions->removeObjectAtIndex(r);
    }
}

// Lays the outer bounds end to end from 0 to duration, without gap or overlap, then trims each
// region's own start and end to them. When level is given it needs a value for each frame up to
// fps x duration, that frame included.
void SVSetRegionBoundaries(GNList* separations, GNList* regions, GNList* stepLists, int32_t stepCount,
    const float* level, float minimumStrength, double fps, float window, double duration)
{
    // Comes before the loop, which asks each following region for its separation.
    SVMatchRegionsToSeparations(regions, separations, SVDetectionRegion::kStablePitch, minimumStrength, window,
        duration);
    const auto lastFrame = static_cast<int32_t>(fps * duration);
    double previousOuterEnd = 0.0;
    const int32_t count = regions->getCount();
    for (int32_t r = 0; r < count; ++r) {
        SVDetectionRegion* region = regionAt(regions, r);
        region->setOuterStart(previousOuterEnd);
        double outerEnd = duration;
        if (r + 1 < count) {
            SVDetectionRegion* following = regionAt(regions, r + 1);
            // A separation decides the boundary. Without one, a gap of at least 10 ms is cut at
            // its quietest frame, and a shorter gap or an overlap at the start of the following
            // region.
            if (SVRawNoteSeparation* separation = following->getSeparation()) {
                outerEnd = separation->getSecondTime();
            } else if (following->getStart() - region->getEnd() >= 0.01) {
                outerEnd = following->getStart();
                float lowest = 1000.0f;
                const int32_t to = std::min(static_cast<int32_t>(fps * following->getStart()), lastFrame + 1);
                // Of equally quiet frames the earliest wins. At 441 frames a second, a gap from
                // 1.00 to 1.10 s covers frames 441 to 484; if 460 is the quietest, the cut falls
                // at 460 / 441 = 1.043 s. Without levels the cut stays at the following start.
                for (int32_t f = std::max(static_cast<int32_t>(fps * region->getEnd()), 0); level && f < to; ++f)
                    if (level[f] < lowest) {
                        lowest = level[f];
                        outerEnd = f / fps;
                    }
            } else {
                outerEnd = following->getStart();
            }
        }
        region->setOuterEnd(outerEnd);
        previousOuterEnd = outerEnd;
        region->setStart(std::max(region->getStart(), region->getOuterStart()));
        region->setEnd(std::min(region->getEnd(), outerEnd));
        // Trimming can leave the best time outside the region, where the tracking must not start,
        // so the best peak is sought again within the new bounds. The returned peak itself is not
        // needed.
        if (region->getBestTime() < region->getStart() || region->getBestTime() > region->getEnd())
            SVDetection_findBestPitchInPitchPeaksList(stepCount, stepLists, region, false);
    }
}

namespace {

// The resampled copy of a region and how it maps back to samples and frames.
struct TrackerSignal {
    const float* points = nullptr;
    int64_t count = 0;
    // Above 1 when several samples make one point, below 1 when a sample is spread over several
    // points. Multiplying a lag in points by it gives samples.
    double samplesPerPoint = 1.0;
    // The sample that point 0 stands for; frame positions are taken relative to it.
    int64_t firstSample = 0;
};

// The match of the window at lag k: 1 - mean |x[i] - x[i + k]| / (2 d).
float matchAtLag(const float* window, int32_t length, int32_t lag, float deviation)
{
    // Only the overlapping part is compared. Without any overlap the answer is minus infinity,
    // which cannot beat another lag.
    const int32_t n = length - lag;
    if (n < 1)
        return -std::numeric_limits<float>::infinity();
    // A perfect repeat gives 1. Differences summing to 8 over 10 points with a deviation of 0.5
    // give 1 - 8 / 20 / 0.5 = 0.2. The deviation must be above 0, which trackFrame checks first.
    return 1.0f
        - SVDetection_sumAbsoluteDifferences(n, window, window + lag) / (2.0f * static_cast<float>(n)) / deviation;
}

// One frame of the tracker: the lag (in points) of the best match within the
// tolerance of estimate (in samples), or -1 with the match 0.3333 when the
// window cannot be measured.
struct FrameResult {
    double period;
    float match;
    int32_t lag;
};

FrameResult trackFrame(const TrackerSignal& signal, int32_t frame, double estimate, double tolerance,
    double sampleRate, double fps)
{
    const double q = signal.samplesPerPoint;
    // An estimate of 100 samples with tolerance 1.06 and one sample a point searches lags 94 to
    // 106, in a window of 3 x 94 = 282 points.
    const auto lo = static_cast<int32_t>(estimate / tolerance / q + 0.5);
    const auto hi = static_cast<int32_t>(estimate * tolerance / q + 0.5);
    auto w = static_cast<int64_t>(std::max(2, static_cast<int32_t>(3.0 * lo)));
    w = std::min(w, signal.count);
    const double centre = (frame * sampleRate / fps - static_cast<double>(signal.firstSample)) / q;
    // Near either end of the signal the window is shifted inwards rather than shortened, so it
    // keeps its length.
    const int64_t start = std::clamp<int64_t>(static_cast<int64_t>(centre) - w / 2, 0, signal.count - w);
    const float* window = signal.points + start;
    const auto length = static_cast<int32_t>(w);
    double sum = 0.0;
    for (int32_t i = 0; i < length; ++i)
        sum += window[i];
    const auto mean = static_cast<float>(length > 0 ? sum / length : 0.0);
    double spread = 0.0;
    for (int32_t i = 0; i < length; ++i)
        spread += std::fabs(window[i] - mean);
    const auto deviation = static_cast<float>(length > 0 ? spread / length : 0.0);
    // Nothing can be compared in a nearly flat window, with a lag below one point, or when two
    // lags do not fit. Returning the estimate unchanged lets the track carry the last period
    // through such frames.
    if (deviation <= 0.0001f || lo < 1 || 2 * lo >= length)
        return { estimate, 0.3333f, -1 };

    // Tries few lags instead of the whole range: it jumps from lo to hi, then halves the step,
    // rounding up, and turns round after each improvement. A range of 12 uses steps 12, 6, 3, 2
    // and 1. This counts on the match rising fairly smoothly towards its best lag.
    int32_t best = lo;
    float bestMatch = matchAtLag(window, length, lo, deviation);
    int32_t step = hi - lo;
    int32_t direction = 1;
    for (;;) {
        const int32_t probe = best + direction * step;
        // A lag of half the window or more ends the search with the best lag so far.
        if (probe >= length / 2)
            break;
        if (probe >= 1) {
            const float match = matchAtLag(window, length, probe, deviation);
            if (match > bestMatch) {
                best = probe;
                bestMatch = match;
                direction = -direction;
            }
        }
        if (step < 2)
            break;
        step = (step + 1) / 2;
    }
    return { best * q, bestMatch, best };
}

} // namespace

// Follows the period frame by frame from anchorTime to both ends of the range. True means frames
// were tracked and the reference frequency was updated. False means either that nothing was
// written, for missing arguments or an empty range, or that the range was filled with the
// reference period.
bool SVTrackPeriodInRegion(const float* samples, SVSourceWave* wave, int64_t sampleCount, float* periodOut,
    float* matchOut, int32_t frameCount, float pointsConstant, float slopeConstant, float frequency,
    bool halveOctave, bool settle, float* referenceFrequency, bool combSmooth, double sampleRate, double fps,
    double anchorTime, double startTime, double endTime)
{
    if ((!samples && !wave) || !periodOut || !matchOut || !referenceFrequency)
        return false;
    // Guards the shared scratch buffer. It has to be recursive, because SVTrackPeriodsOfRegions
    // already holds it when it calls this function.
    std::lock_guard<std::recursive_mutex> lock(SVGetDetectionLock());
    const auto firstFrame = std::max(static_cast<int32_t>(startTime * fps), 0);
    const auto endFrame = std::min(static_cast<int32_t>(endTime * fps), frameCount);
    if (firstFrame >= endFrame)
        return false;

    // With halveOctave the search runs at half the frequency, that is twice the period, and the
    // result is scaled back when written: 440 Hz is tracked as 220, and a period of 200 is stored
    // as 100.
    const double octaveFactor = halveOctave ? 0.5 : 1.0;
    if (halveOctave)
        frequency *= 0.5f;
    // slopeConstant is the largest change in cents per millisecond. At 20 and 441 frames a second
    // that is 45.4 cents a frame, a factor of about 1.0265.
    const double normalTolerance = std::pow(2.0, (slopeConstant * 1000.0 / fps) / 1200.0);
    const int64_t firstSample = std::max<int64_t>(static_cast<int64_t>(startTime * sampleRate), 0);
    const int64_t lastSample = std::min(static_cast<int64_t>(endTime * sampleRate), sampleCount);
    const int64_t span = lastSample - firstSample;

    bool wrote = false;
    double weightedPeriods = 0.0;
    double matchSum = 0.0;
    const bool usable = frequency > 0.0f && std::isfinite(frequency) && pointsConstant > 0.0f && span > 2;
    if (usable) {
        const double period = sampleRate / frequency;
        // Aims at this many points per period, so that lags are equally fine for high and low
        // notes: a constant of 5 gives 346.
        const auto pointsPerPeriod = static_cast<double>(static_cast<int32_t>(1730.0f / pointsConstant));
        const double ratio = period / std::max(pointsPerPeriod, 1.0);
        TrackerSignal signal;
        signal.firstSample = firstSample;
        double factor;
        // Rounded to whole samples per point or whole points per sample. A period of 1000 samples
        // has ratio 2.89 and takes 3 samples a point; a period of 100 has 0.289 and gets 3 points
        // a sample.
        if (ratio > 1.0) {
            const auto group = static_cast<int64_t>(ratio + 0.5);
            signal.samplesPerPoint = static_cast<double>(group);
            signal.count = span / group;
            factor = ratio;
        } else {
            const auto perSample = std::max<int64_t>(static_cast<int64_t>(1.0 / ratio + 0.5), 1);
            signal.samplesPerPoint = 1.0 / static_cast<double>(perSample);
            signal.count = (span - 1) * perSample;
            factor = ratio;
        }
        // The upper limit keeps the narrowing to 32 bits below exact. Without a buffer the range
        // falls through to the constant period at the end.
        float* buffer = signal.count > 0 && signal.count < std::numeric_limits<int32_t>::max()
            ? SVGetPeriodTrackerBuffer(signal.count)
            : nullptr;
        if (buffer) {
            const auto count = static_cast<int32_t>(signal.count);
            if (samples)
                SVDetection_resampleValues(count, samples + firstSample, buffer, factor);
            else
                SVDetection_resampleSoundFileSamples(firstSample, wave, count, factor, buffer);
            if (combSmooth) {
                // Adds the signal one period earlier and later at quarter weight. What repeats
                // with the period keeps its level, since 0.5 + 0.25 + 0.25 = 1, and what changes
                // sign after one period cancels.
                const auto lag = static_cast<int64_t>(period / signal.samplesPerPoint + 0.5);
                // The buffer is overwritten in place, so the delayed points must come from an
                // untouched copy.
                std::vector<float> original(buffer, buffer + count);
                for (int64_t i = 0; i < count; ++i) {
                    float value = 0.5f * original[i];
                    if (i - lag >= 0)
                        value += 0.25f * original[i - lag];
                    if (i + lag < count)
                        value += 0.25f * original[i + lag];
                    buffer[i] = value;
                }
            }
            signal.points = buffer;
            // Clamped so that the forward run has at least this frame and the backward run cannot
            // start outside the range.
            const int32_t anchorFrame = std::clamp(static_cast<int32_t>(anchorTime * fps), firstFrame, endFrame - 1);

            double estimate = period;
            bool settled = !settle;
            // Refines the starting period at the anchor frame, each pass searching about a
            // semitone around the last result. If seven passes do not settle, no frame is tracked
            // and the range gets the constant period.
            if (settle) {
                int32_t previousLag = -1;
                int32_t previousDirection = 0;
                for (int32_t pass = 1; pass <= 7 && !settled; ++pass) {
                    const FrameResult result = trackFrame(signal, anchorFrame, estimate, 1.06, sampleRate, fps);
                    const int32_t direction = previousLag < 0 || result.lag == previousLag
                        ? 0
                        : (result.lag > previousLag ? 1 : -1);
                    // Settled when the lag repeats, or from the fourth pass on when it turns back:
                    // lags 300, 304, 302, 304 settle on the fourth. An unmeasurable window answers
                    // lag -1, which equals the initial previousLag, so the first pass settles with
                    // the estimate unchanged.
                    if (result.lag == previousLag || (pass > 3 && direction != 0 && direction == -previousDirection))
                        settled = true;
                    previousDirection = direction != 0 ? direction : previousDirection;
                    previousLag = result.lag;
                    estimate = result.period;
                }
            }
            if (settled) {
                double anchorPeriod = estimate;
                const auto trackRange = [&](int32_t from, int32_t to, int32_t stepBy, double startEstimate) {
                    double current = startEstimate;
                    for (int32_t f = from; f != to; f += stepBy) {
                        const FrameResult result = trackFrame(signal, f, current, normalTolerance, sampleRate, fps);
                        // Each result is the next frame's estimate, so the tolerance limits the
                        // change from frame to frame and not over the whole note.
                        current = result.period;
                        if (f == anchorFrame)
                            anchorPeriod = current;
                        periodOut[f] = static_cast<float>(current * octaveFactor);
                        // The floor keeps the weight positive even for a poor or negative match,
                        // so the weighted mean below can be formed.
                        matchOut[f] = std::max(result.match, 0.0001f);
                        weightedPeriods += static_cast<double>(matchOut[f]) * current;
                        matchSum += matchOut[f];
                        wrote = true;
                    }
                };
                trackRange(anchorFrame, endFrame, 1, estimate);
                // Must follow the forward run, which records the period measured at the anchor
                // frame; the backward run continues from that period.
                trackRange(anchorFrame - 1, firstFrame - 1, -1, anchorPeriod);
            }
        }
    }
    // The mean period weighted by match: periods 100 and 102 with matches 0.9 and 0.3 average
    // 100.5, which is 438.8 Hz at 44100. If nothing was tracked, the caller's frequency stays as
    // it was.
    if (weightedPeriods > 0.0 && matchSum > 0.0)
        *referenceFrequency = static_cast<float>(sampleRate / (octaveFactor * weightedPeriods / matchSum));
    if (wrote)
        return true;
    // Needs a reference above 0 from the caller. The match of 1e-6 lies below the floor of 0.0001
    // for tracked frames, so the two can be told apart.
    const auto constant = static_cast<float>(sampleRate / *referenceFrequency);
    for (int32_t f = firstFrame; f < endFrame; ++f) {
        periodOut[f] = constant;
        matchOut[f] = 1e-6f;
    }
    return false;
}

// Fills period and match for all frames from the regions' tracks. Frames between two regions are
// written only if the outer bounds meet, as SVSetRegionBoundaries leaves them.
void SVTrackPeriodsOfRegions(float* periodOut, int64_t sampleCount, const float* samples, GNList* regions,
    float* matchOut, float* centsOut, int32_t frameCount, float referenceFrequency, double sampleRate, double fps)
{
    if (frameCount < 1)
        return;
    std::lock_guard<std::recursive_mutex> lock(SVGetDetectionLock());
    const int32_t count = regions ? regions->getCount() : 0;
    // Carried from region to region: each one that tracks replaces it with its own mean, which the
    // next uses if it cannot be tracked. The default of 440 avoids dividing by 0.
    float reference = referenceFrequency > 0.0f ? referenceFrequency : 440.0f;
    if (count == 0) {
        std::fill(periodOut, periodOut + frameCount, static_cast<float>(sampleRate / reference));
        // A negative match marks frames for which no region was tracked at all.
        std::fill(matchOut, matchOut + frameCount, -1e-6f);
    } else {
        float lastProgress = 0.5f;
        int32_t firstTracked = frameCount;
        int32_t endTracked = 0;
        for (int32_t r = 0; r < count; ++r) {
            SVDetectionRegion* region = regionAt(regions, r);
            const auto first = std::max(static_cast<int32_t>(region->getOuterStart() * fps), 0);
            const int32_t end = std::min(static_cast<int32_t>(region->getOuterEnd() * fps), frameCount);
            if (first < end) {
                // A negative best time means none is set, so tracking starts from the region's
                // start.
                const double anchor = region->getBestTime() >= 0.0 ? region->getBestTime() : region->getStart();
                SVTrackPeriodInRegion(samples, nullptr, sampleCount, periodOut, matchOut, frameCount, 5.0f, 20.0f,
                    region->getPitch(), false, false, &reference, false, sampleRate, fps, anchor, first / fps,
                    end / fps);
                firstTracked = std::min(firstTracked, first);
                endTracked = std::max(endTracked, end);
            }
            // Runs from 0.5 towards 0.9 and is posted only after growing by more than 0.01: with
            // 100 regions, each worth 0.004, every third one posts.
            const auto progress = static_cast<float>(0.5 + 0.4 * r / count);
            if (progress - lastProgress > 0.01f) {
                SVPostDetectionProgress(progress, nullptr);
                lastProgress = progress;
            }
        }
        if (firstTracked < endTracked) {
            // Before the first region and after the last, the nearest tracked period is held so
            // the curve has no jump there, while the match of 0 shows that nothing was measured.
            std::fill(periodOut, periodOut + firstTracked, periodOut[firstTracked]);
            std::fill(matchOut, matchOut + firstTracked, 0.0f);
            std::fill(periodOut + endTracked, periodOut + frameCount, periodOut[endTracked - 1]);
            std::fill(matchOut + endTracked, matchOut + frameCount, 0.0f);
        } else {
            // Reached when none of the regions covers a whole frame; the result is the same as
            // without regions.
            std::fill(periodOut, periodOut + frameCount, static_cast<float>(sampleRate / reference));
            std::fill(matchOut, matchOut + frameCount, -1e-6f);
        }
    }
    if (centsOut)
        for (int32_t i = 0; i < frameCount; ++i)
            centsOut[i] = SVCentsOfPeriod(periodOut[i], sampleRate);
}

// Smooths period in place over firstFrame up to, but not including, endFrame, then derives the
// cents from the smoothed values. Smoothing stops at pitch jumps near separations, so two notes do
// not blend into a glide. cents may be null.
void SVConvertPeriodsToCents(float* period, float* cents, int32_t firstFrame, int32_t endFrame, GNList* separations,
    double fps, double sampleRate)
{
    if (endFrame <= firstFrame || !period)
        return;
    const auto length = static_cast<float>(5.0 * fps / 441.0);
    int32_t lastBreak = firstFrame;
    const int32_t count = separationCount(separations);
    for (int32_t s = 0; s < count; ++s) {
        const auto u = static_cast<int32_t>(fps * separationAt(separations, s)->getTime());
        // Separations this close to either end are skipped, which keeps the search below, reading
        // from u - 5 to u + 4, inside the range.
        if (!(u - 5 > firstFrame && u + 5 < endFrame))
            continue;
        int32_t jump = -1;
        // Only a change of more than 10 samples between neighbouring frames counts as a jump, and
        // the largest one wins. For periods 100, 100, 130, 128 the break falls on the frame with
        // 130.
        float largest = 10.0f;
        for (int32_t j = u - 4; j < u + 5; ++j) {
            const float difference = std::fabs(period[j] - period[j - 1]);
            if (difference > largest) {
                largest = difference;
                jump = j;
            }
        }
        // Also false when no jump was found, and when a close second separation leads to the same
        // jump again, which would leave an empty stretch.
        if (jump > lastBreak) {
            SVSmoothValues(jump - lastBreak, period + lastBreak, length, 1);
            lastBreak = jump;
        }
    }
    // Smooths what follows the last break, or the whole range if there was none.
    SVSmoothValues(endFrame - lastBreak, period + lastBreak, length, 1);
    if (cents)
        for (int32_t i = firstFrame; i < endFrame; ++i)
            cents[i] = SVCentsOfPeriod(period[i], sampleRate);
}
