/*
 * Turns per-frame curves of a recording into regions of silence, noise and level jumps. The
 * silence and noise searches smooth copies of their curves, walk them once with a looser limit for
 * closing a stretch than for opening it, and divide frame indices by the frame rate to get
 * seconds. The gate written by the silence search, 0 in silence and 1 elsewhere, has the form the
 * noise search reads. The level-jump search prepares two smoothed curves and leaves the
 * segmentation to the segment-event routines.
 */
#include "Common/Model/SVDetectionRegionFinders.h"

#include "Common/Model/SVDetectionNumericRoutines.h"
#include "Common/Model/SVDetectionRegion.h"
#include "Common/Model/SVSegmentEvents.h"
#include "GNFoundation/GNList.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The one-pole forward-backward smoothing over `length` frames with the
// border mode; nothing below a length of 1.
void smoothCurve(std::vector<float>& values, float length, int32_t borderMode)
{
    if (length >= 1.0f)
        SVSmoothValuesInPlace(static_cast<int32_t>(values.size()), values.data(),
            static_cast<float>(std::exp(-2.5 / length)), borderMode, 0.0f, 0.0f, true);
}

} // namespace

void SVDetection_findSilenceRegions(GNList* regions, int32_t* gate, const float* level, int32_t n,
    float minimumSilence, float threshold, double frameRate)
{
    if (!regions && !gate)
        return;
    if (regions)
        regions->removeAllObjects();
    if (n < 1)
        return;
    std::vector<int32_t> temporaryGate;
    if (!gate) {
        temporaryGate.resize(static_cast<size_t>(n));
        gate = temporaryGate.data();
    }
    std::vector<float> smoothed(level, level + n);
    SVSmoothValues(n, smoothed.data(), 5.0f, 1);
    // A minimum longer than the curve (damaged rates can make it any number)
    // finds no silence long enough.
    const double minimum = frameRate * minimumSilence;
    const int64_t minimumFrames = minimum < static_cast<double>(n) + 1.0 ? static_cast<int64_t>(minimum) : n + 1;
    // Frames start as sounding; only accepted silences are cleared to 0, so a dip that is too
    // short leaves no trace in the gate.
    std::fill(gate, gate + n, 1);

    auto addSilence = [&](int32_t start, int32_t end) {
        std::fill(gate + start, gate + end, 0);
        if (regions)
            regions->addObject(SVDetectionRegion::createWithTimes(start / frameRate, end / frameRate,
                SVDetectionRegion::kSilence));
    };
    bool inSilence = smoothed[0] <= threshold;
    int32_t start = 0;
    int32_t lastRise = 0;
    for (int32_t i = 1; i < n; ++i) {
        const float previous = smoothed[i - 1];
        const float current = smoothed[i];
        if (!inSilence && previous > threshold && current <= threshold) {
            inSilence = true;
            start = i;
        }
        // Remembers the latest upward crossing, because the silence is confirmed as over only
        // later but must end here.
        if (previous <= threshold && current > threshold)
            lastRise = i;
        // With a threshold of 0.02, a silence entered at frame 10 that crosses 0.02 at frame 40
        // and 0.03 at frame 43 becomes 10 to 40. Wobbles between the two levels do not split it.
        if (inSilence && current > 1.5f * threshold) {
            if (lastRise - start > minimumFrames)
                addSilence(start, lastRise);
            inSilence = false;
        }
    }
    // A silence still open at the last frame runs to the end of the curve, whatever its length.
    if (inSilence)
        addSilence(start, n);
}

void SVDetection_findNoiseRegions(GNList* regions, const float* noiseCurve, const float* voicing,
    const float* floorCurve, const int32_t* gate, int32_t n, float floorSmoothing, float noiseSmoothing,
    float minimumExcess, float minimumLength, double frameRate)
{
    if (n < 1)
        return;
    const auto minimumFrames = static_cast<int64_t>(frameRate * minimumLength);
    std::vector<float> floor(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        floor[i] = std::max(floorCurve[i], 0.6f);
    smoothCurve(floor, floorSmoothing, 1);
    // Done after the smoothing, so that the raised floor of voiced frames stays exactly 1 and does
    // not spread to their neighbours.
    for (int32_t i = 0; i < n; ++i) {
        if (voicing[i] > 1e-6f)
            floor[i] = 1.0f;
    }
    std::vector<float> noise(noiseCurve, noiseCurve + n);
    smoothCurve(noise, noiseSmoothing, 1);
    // Also after the smoothing, which would otherwise carry noise back into silent frames. With 0
    // noise the excess is far below -0.05, so a silent frame closes an open candidate.
    for (int32_t i = 0; i < n; ++i) {
        if (gate[i] == 0)
            noise[i] = 0.0f;
    }

    auto excess = [&](int32_t i) { return noise[i] - floor[i]; };
    auto addNoise = [&](int32_t start, int32_t end) {
        regions->addObject(
            SVDetectionRegion::createWithTimes(start / frameRate, end / frameRate, SVDetectionRegion::kNoise));
    };
    bool inCandidate = excess(0) > 0.0f;
    int32_t start = 0;
    int32_t lastEnd = 0;
    for (int32_t i = 1; i < n; ++i) {
        const float previous = excess(i - 1);
        const float current = excess(i);
        if (previous > 0.0f && current <= 0.0f)
            lastEnd = i;
        if (!inCandidate) {
            if (previous <= 0.0f && current > 0.0f) {
                inCandidate = true;
                start = i;
            }
            continue;
        }
        // Small dips down to -0.05 keep the candidate open; their negative excess counts in the
        // sum. The sum is over frames, not seconds: 20 frames at 0.1 give 2.
        if (current < -0.05f) {
            double sum = 0.0;
            for (int32_t j = start; j < lastEnd; ++j)
                sum += excess(j);
            if (sum > minimumExcess && lastEnd - start > minimumFrames)
                addNoise(start, lastEnd);
            inCandidate = false;
        }
    }
    if (inCandidate)
        addNoise(start, n);
}

void SVDetection_findDynamicRegions(GNList* regions, const float* level, int32_t n, float minimumLength,
    float ratioThreshold, float jumpFactor, float levelThreshold, float shortSmoothing, float longSmoothing,
    double frameRate)
{
    regions->removeAllObjects();
    if (n < 1)
        return;
    std::vector<float> shortCurve(level, level + n);
    smoothCurve(shortCurve, shortSmoothing, 0);
    // The long curve starts from the already smoothed short one, so it is smoothed twice.
    std::vector<float> longCurve = shortCurve;
    smoothCurve(longCurve, longSmoothing, 0);
    std::vector<SVSegmentEvent> events;
    SVFindSegmentEvents(shortCurve.data(), longCurve.data(), n, ratioThreshold, jumpFactor, levelThreshold,
        frameRate * minimumLength, events);
    SVAddSegmentRegions(regions, events, n, frameRate, SVDetectionRegion::kLevelJump);
}
