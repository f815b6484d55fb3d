/*
 * Boils separations, level curves and detection regions down to a few plain numbers.
 * Percussiveness averages a rise and a decay over a short window after each separation. Regularity
 * spreads the time intervals over a frame curve and measures how much gathers around one of them.
 * The region statistics follow linked pitch peaks, then match regions to separations and read the
 * links that this leaves on the regions. Times come in as seconds and are turned into frame or
 * step indices by truncation.
 */
#include "Common/Model/SVMaterialScores.h"

#include "Common/Model/RKPosValue.h"
#include "Common/Model/SVDetectionNumericRoutines.h"
#include "Common/Model/SVDetectionRegion.h"
#include "Common/Model/SVNoteSegmentation.h"
#include "Common/Model/SVPitchMatrixPeak.h"
#include "Common/Model/SVPitchTracking.h"
#include "Common/Model/SVRawNoteSeparation.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNOwned.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

double timeAt(GNList* separations, int32_t index)
{
    return static_cast<SVRawNoteSeparation*>(separations->getObjectAtIndex(index))->getTime();
}

// The element count / 2 of the ascending order; `fallback` when empty.
float medianOr(std::vector<float> values, float fallback)
{
    if (values.empty())
        return fallback;
    return SVGetMedian(values.data(), static_cast<int32_t>(values.size()));
}

} // namespace

float SVEstimatePercussiveness(GNList* chosenSeparations, const float* addedCurve, const float* measuredCurve,
    int32_t count, float weight, double fps)
{
    const int32_t separations = chosenSeparations ? chosenSeparations->getCount() : 0;
    // The longest window in frames, 15 at 100 fps. A frame rate so low that this becomes 0 skips
    // the loop, and the result is 0.
    const auto f = static_cast<int32_t>(0.15 * fps);
    const double decaySpan = 0.06 * fps;
    double riseShares = 0.0;
    double decays = 0.0;
    int32_t measured = 0;
    std::vector<double> cumulative;
    for (int32_t i = 0; i < separations && f > 0; ++i) {
        // The window opens one frame after the one holding the separation and closes where the
        // next window opens. At 100 fps, separations at 0.5 s and 0.625 s give m = 51 and an end
        // of 63, so 12 frames instead of 15.
        const int32_t m = static_cast<int32_t>(fps * timeAt(chosenSeparations, i)) + 1;
        int32_t end = count;
        if (i + 1 < separations)
            end = std::min(end, static_cast<int32_t>(fps * timeAt(chosenSeparations, i + 1)) + 1);
        const int32_t o = std::min(end - m, f);
        // Windows that start before the curve or have no frame left, as when two separations share
        // a frame, drop out of both averages.
        if (m < 0 || o < 1)
            continue;
        const int32_t h = o / 2;
        const float* x = measuredCurve + m;
        const float* y = addedCurve + m;
        cumulative.assign(static_cast<size_t>(o), 0.0);
        double running = 0.0;
        float maximum = -1.0f;
        int32_t u = 0;
        int32_t v = 0;
        double steepest = -1.0;
        for (int32_t j = 0; j < o; ++j) {
            running += static_cast<double>(weight) * x[j] + y[j];
            cumulative[j] = running;
            // The maximum is searched only in the first half, which leaves later frames to show
            // the fall. A higher maximum discards the slopes measured from the earlier one.
            if (j < h && x[j] > maximum) {
                maximum = x[j];
                u = j;
                v = j;
                steepest = -1.0;
            } else if (j > u && maximum >= 0.0f) {
                const double slope = static_cast<double>(maximum - x[j]) / (j - u);
                if (slope > steepest) {
                    steepest = slope;
                    v = j;
                }
            }
        }
        const double half = running / 2.0;
        int32_t rise = o;
        for (int32_t j = 0; j < o; ++j)
            if (cumulative[j] > half) {
                // Takes the nearer of the two frames around the half. With sums 2, 5, 8, 10 the
                // half is 5, the first sum above it is at index 2, and index 1 wins because it
                // hits 5 exactly.
                rise = j > 0 && cumulative[j] - half > half - cumulative[j - 1] ? j - 1 : j;
                break;
            }
        riseShares += static_cast<double>(rise) / f;
        const double span = v - u / 2.0;
        double decay = 1.0;
        // A factor of 1 means no fall. Otherwise the factor per frame is raised to the frames in
        // 0.06 s: at 100 fps, a drop to half over a span of 8 gives 0.5^(6/8), about 0.59.
        // Clamping the level at 0 keeps a negative base out of the fractional power, which would
        // yield NaN.
        if (span >= 1.0 && maximum > 0.0f && x[v] < maximum)
            decay = std::pow(std::pow(std::max(x[v], 0.0f) / maximum, 1.0 / span), decaySpan);
        decays += decay;
        ++measured;
    }
    const double a = measured > 0 ? riseShares / measured : 1.0;
    const double b = measured > 0 ? decays / measured : 1.0;
    // Mean rise shares of 0.55 and above give 0, while 0.1 gives 0.45 / 0.55 = 0.82 and about 0.87
    // after the power.
    const double s = std::pow(std::max(0.0, ((1.0 - a) - 0.45) / 0.55), 0.7);
    const double q = 1.0 - b;
    // The larger of the two weighs double: s = 0.87 and q = 0.4 give about 0.71.
    return static_cast<float>((2.0 * std::max(s, q) + std::min(s, q)) * 0.33333);
}

// Uses the intervals of roughly the first 10 s. Pass 1 counts them alone, pass 2 adds the sum of
// each with its neighbour, and pass 3 merges pairs that match the main interval found by pass 2,
// so the passes must run in this order.
float SVEstimateRhythmicRegularity(GNList* chosenSeparations, double fps)
{
    const int32_t count = chosenSeparations ? chosenSeparations->getCount() : 0;
    if (count < 6)
        return 0.5f;
    const double firstTime = timeAt(chosenSeparations, 0);
    int32_t c = 0;
    for (int32_t i = 0; i < count && timeAt(chosenSeparations, i) - firstTime <= 10.0; ++i)
        c = i;
    // Keeps c + 1 a valid index. With 6 separations inside 10 s, c falls from 5 to 4: four
    // intervals are counted and the fifth serves only as a neighbour.
    c = std::min(c, count - 2);
    std::vector<double> intervals;
    for (int32_t i = 0; i < c; ++i)
        intervals.push_back(timeAt(chosenSeparations, i + 1) - timeAt(chosenSeparations, i));
    // The interval after the last counted one, for the sums of neighbours.
    const double following = timeAt(chosenSeparations, c + 1) - timeAt(chosenSeparations, c);
    const auto nextInterval = [&](size_t i) { return i + 1 < intervals.size() ? intervals[i + 1] : following; };

    float bestScore = 0.0f;
    double mainInterval = 0.0;
    std::vector<float> curve;
    for (int32_t pass = 1; pass <= 3; ++pass) {
        std::vector<double> counted;
        for (size_t i = 0; i < intervals.size(); ++i) {
            if (pass == 3) {
                const double sum = intervals[i] + nextInterval(i);
                // With a main interval of 0.5 s, 0.26 and 0.25 add up to 0.51, inside 0.455 to
                // 0.55, and count as one; the extra step of i consumes the second.
                if (sum <= mainInterval * 1.1 && sum >= mainInterval / 1.1) {
                    counted.push_back(sum);
                    ++i;
                    continue;
                }
            }
            counted.push_back(intervals[i]);
            if (pass == 2)
                counted.push_back(intervals[i] + nextInterval(i));
        }
        if (counted.empty())
            break;
        GNOwned<GNList> positions = GNList::allocAndInit();
        double longest = 0.0;
        for (double interval : counted) {
            // Shifted by the same 10 frames that are passed to SVSpreadPeaks, which leaves room
            // below short intervals; the main interval subtracts the shift again.
            positions->addObject(RKPosValue::createWithPositionAndValue(interval * fps + 10.0, 1.0));
            longest = std::max(longest, interval);
        }
        const auto size = static_cast<int32_t>(longest * fps) + 20;
        curve.assign(static_cast<size_t>(size), 0.0f);
        SVSpreadPeaks(curve.data(), size, 10.0f, positions.get());
        const auto highest = std::max_element(curve.begin(), curve.end()) - curve.begin();
        mainInterval = (static_cast<double>(highest) - 10.0) / fps;
        if (!(mainInterval > 0.0))
            break;
        double mass = 0.0;
        for (float value : curve)
            mass += value;
        double total = 0.0;
        for (double v : { 2.0 * mainInterval, mainInterval, mainInterval / 2.0 }) {
            if (v < 0.07)
                break;
            // In the shifted curve v lies at from + 10, so the 21 frames are centred on it: 0.5 s
            // at 100 fps covers frames 50 to 70. The double can lie past the end of the curve,
            // hence the clipping to size.
            const auto from = static_cast<int32_t>(v * fps);
            for (int32_t i = std::max(from, 0); i < std::min(from + 21, size); ++i)
                total += curve[i];
        }
        const auto score = mass > 0.0 ? static_cast<float>(total / mass) : 0.0f;
        bestScore = std::max(bestScore, score);
    }
    return bestScore;
}

namespace {

GNList* stepAt(GNList* stepLists, int32_t step)
{
    return static_cast<GNList*>(stepLists->getObjectAtIndex(step));
}

// Null for a step out of range or without peaks, so callers may ask for the steps beside the first
// and last one.
SVPitchMatrixPeak* firstPeakOf(GNList* stepLists, int32_t stepCount, int32_t step)
{
    if (step < 0 || step >= stepCount)
        return nullptr;
    GNList* peaks = stepAt(stepLists, step);
    return peaks->getCount() > 0 ? static_cast<SVPitchMatrixPeak*>(peaks->getObjectAtIndex(0)) : nullptr;
}

} // namespace

void SVComputeRegionStatistics(GNList* regions, GNList* stepLists, int32_t stepCount, GNList* separations,
    float minimumStrength, float* peakStrengthOut, float* pitchMovementOut, float* pitchSpreadOut,
    float* dutyCycleOut, float* separationStrengthOut, float* separationShareOut, double duration)
{
    const int32_t count = regions ? regions->getCount() : 0;
    if (count == 0)
        return;
    constexpr double kStep = 0.02;
    constexpr double kCentsPerBin = 1200.0 / 60.0;
    double strengthSum = 0.0;
    int64_t frames = 0;
    double movementSum = 0.0;
    int64_t movements = 0;
    double spreadSum = 0.0;
    double spreadWeight = 0.0;
    std::vector<SVPitchMatrixPeak*> chain;
    for (int32_t r = 0; r < count; ++r) {
        auto* region = static_cast<SVDetectionRegion*>(regions->getObjectAtIndex(r));
        const auto first = std::max(static_cast<int32_t>(region->getStart() / kStep), 0);
        // The end is exclusive, and the last step counts once the region covers about 0.3 of it:
        // 5.4 steps give 6, 5.2 steps give 5.
        const int32_t end = std::min(static_cast<int32_t>(region->getEnd() / kStep + 0.7), stepCount);
        for (int32_t s = first; s < end; ++s) {
            SVPitchMatrixPeak* peak = firstPeakOf(stepLists, stepCount, s);
            strengthSum += peak ? peak->getRawValue() : 0.3f;
            ++frames;
        }
        SVPitchMatrixPeak* best = SVDetection_findBestPitchInPitchPeaksList(stepCount, stepLists, region, true);
        if (!best)
            continue;
        chain.clear();
        // Follows the links both ways from the best peak, but not past the region's bounds.
        // Inserting at the front keeps the chain in time order.
        for (SVPitchMatrixPeak* p = best->getPrevious(); p && p->getStep() >= first; p = p->getPrevious())
            chain.insert(chain.begin(), p);
        chain.push_back(best);
        for (SVPitchMatrixPeak* p = best->getNext(); p && p->getStep() < end; p = p->getNext())
            chain.push_back(p);
        // A single peak shows no movement, so the stronger first peak of the two adjacent steps
        // joins it if above 0.1, even from outside the region.
        if (chain.size() == 1) {
            SVPitchMatrixPeak* before = firstPeakOf(stepLists, stepCount, best->getStep() - 1);
            SVPitchMatrixPeak* after = firstPeakOf(stepLists, stepCount, best->getStep() + 1);
            SVPitchMatrixPeak* neighbour
                = !before ? after : !after ? before : (after->getRawValue() > before->getRawValue() ? after : before);
            if (neighbour && neighbour->getRawValue() > 0.1f) {
                if (neighbour == before)
                    chain.insert(chain.begin(), neighbour);
                else
                    chain.push_back(neighbour);
            }
        }
        for (size_t i = 1; i < chain.size(); ++i) {
            // One bin per step comes out as 20 cents in 20 ms, which is 1 in the output's unit.
            movementSum += std::abs(chain[i]->getPitchIndex() - chain[i - 1]->getPitchIndex());
            ++movements;
        }
        const auto n = static_cast<int32_t>(chain.size());
        // Drops a quarter of the chain at both ends, so movement at the edges does not widen the
        // spread: 10 peaks keep indices 2 to 7.
        const int32_t from = n / 4;
        const int32_t to = n - n / 4;
        if (to > from) {
            int32_t highest = chain[from]->getPitchIndex();
            int32_t lowest = highest;
            for (int32_t i = from; i < to; ++i) {
                highest = std::max(highest, chain[i]->getPitchIndex());
                lowest = std::min(lowest, chain[i]->getPitchIndex());
            }
            spreadSum += static_cast<double>(highest - lowest) * (to - from);
            spreadWeight += to - from;
        }
    }
    std::vector<float> dutyCycles;
    for (int32_t r = 0; r + 1 < count; ++r) {
        auto* region = static_cast<SVDetectionRegion*>(regions->getObjectAtIndex(r));
        auto* next = static_cast<SVDetectionRegion*>(regions->getObjectAtIndex(r + 1));
        const double span = next->getStart() - region->getStart();
        // A region from 1.0 to 1.4 s with the next at 1.5 s gives 0.4 / 0.5 = 0.8. The span test
        // prevents a division by zero.
        if (next->getStart() - region->getEnd() < 2.0 && span > 0.0)
            dutyCycles.push_back(static_cast<float>((region->getEnd() - region->getStart()) / span));
    }
    *peakStrengthOut = frames > 0 ? static_cast<float>(strengthSum / static_cast<double>(frames)) : 0.001f;
    *pitchMovementOut = movements > 0
        ? static_cast<float>(movementSum / static_cast<double>(movements) * kCentsPerBin / kStep / 1000.0)
        : 100.0f;
    *pitchSpreadOut = spreadWeight > 0.0 ? static_cast<float>(spreadSum / spreadWeight * kCentsPerBin) : 1000.0f;
    *dutyCycleOut = medianOr(dutyCycles, 0.01f);

    SVMatchRegionsToSeparations(regions, separations, SVDetectionRegion::kLevelJump, minimumStrength, 0.07f, duration);
    std::vector<float> strengths;
    int32_t linked = 0;
    for (int32_t r = 0; r < count; ++r) {
        SVRawNoteSeparation* separation = static_cast<SVDetectionRegion*>(regions->getObjectAtIndex(r))->getSeparation();
        // Unlinked regions pull the median down: three of five bring it to 0.01 if the others are
        // stronger.
        strengths.push_back(separation ? separation->getValue() : 0.01f);
        linked += separation ? 1 : 0;
    }
    *separationStrengthOut = medianOr(strengths, 0.01f);
    *separationShareOut = static_cast<float>(linked) / static_cast<float>(count);
}
