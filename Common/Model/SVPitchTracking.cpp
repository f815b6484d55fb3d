/*
 * Turns the ranked pitch candidates of 20 ms steps into time regions with a pitch.
 * SVDetection_trackPitches drives the work: it filters the candidates into working lists, derives
 * an amplitude and a periodicity per step, and has SVDetection_findStableSegments cut the two
 * curves into regions. Only then does it link the working candidates, because the best-pitch
 * search follows those ranks and links through a region's steps. Ranks and links live in the peak
 * objects, so a new linking pass replaces the earlier one. The chain scratch has no lock, so two
 * searches must not overlap.
 */
#include "Common/Model/SVPitchTracking.h"

#include "Common/Model/SVDetectionNumericRoutines.h"
#include "Common/Model/SVDetectionRegion.h"
#include "Common/Model/SVLevelAndPitchRange.h"
#include "Common/Model/SVPitchMatrix.h"
#include "Common/Model/SVPitchMatrixPeak.h"
#include "Common/Model/SVSegmentEvents.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double kStepsPerSecond = 1.0 / SVDetectionStepDuration;
// Linked candidates lie less than four semitones apart.
constexpr int32_t kLinkDistance = 20;

// The chain values of the best-pitch search: process-wide, grown only.
std::vector<float> gChainScratch(100);

GNList* listAt(GNList* lists, int32_t index)
{
    return static_cast<GNList*>(lists->getObjectAtIndex(index));
}

SVPitchMatrixPeak* peakAt(GNList* peaks, int32_t index)
{
    return static_cast<SVPitchMatrixPeak*>(peaks->getObjectAtIndex(index));
}

// A longer length gives a coefficient nearer 1: 3 gives about 0.43, 8 about 0.73. The length must
// be above 0; callers skip smoothing for lengths below 1.
float smoothingCoefficient(float length)
{
    return static_cast<float>(std::exp(-2.5 / length));
}

// Mean absolute sample value over 2.1 periods of the step's pitch, centred on
// the step.
float stepAmplitude(const float* samples, int32_t sampleCount, int32_t step, int32_t pitchIndex, double sampleRate)
{
    const double frequency = SVDetectionFrequencyOfPitchIndex(pitchIndex);
    // The cap keeps a very low frequency from producing a window far longer than the recording. At
    // 441 Hz and 44100 samples per second the window is 210 samples, 105 on each side of the
    // centre.
    const double window = std::min(2.1 * sampleRate / frequency, static_cast<double>(sampleCount) + 2.0);
    const auto width = static_cast<int64_t>(window);
    const auto centre = static_cast<int64_t>(step * SVDetectionStepDuration * sampleRate);
    const int64_t start = std::max<int64_t>(centre - width / 2, 0);
    const int64_t end = std::min<int64_t>(centre + width / 2, sampleCount);
    // A step beyond the recording, or a window under two samples, leaves no range; returning here
    // also avoids dividing by zero below.
    if (end <= start)
        return 0.0f;
    double sum = 0.0;
    for (int64_t i = start; i < end; ++i)
        sum += std::fabs(samples[i]);
    return static_cast<float>(sum / static_cast<double>(end - start));
}

// The segment [start, end) of the refined periodicity: the periodicity there,
// smoothed between 0.8 x its end values.
void refineSegment(float* refined, const float* periodicity, int32_t start, int32_t end, float refinementSmoothing)
{
    if (end <= start)
        return;
    // Starts again from the unrefined values, so refining a shortened segment after a split is not
    // affected by the earlier pass. A smoothing below 1 leaves this plain copy.
    std::copy(periodicity + start, periodicity + end, refined + start);
    if (refinementSmoothing >= 1.0f)
        SVSmoothValuesInPlace(end - start, refined + start, smoothingCoefficient(refinementSmoothing), 4,
            0.8f * refined[start], 0.8f * refined[end - 1], true);
}

// Where the segment [start, end) splits: at the first dip of the refined
// periodicity that the raw periodicity confirms, else where the refinement
// lies furthest above the raw periodicity (by more than 0.05); -1 for none.
int32_t findSplit(const float* refined, const float* periodicity, int32_t count, int32_t start, int32_t end,
    double rate)
{
    // Keeps splits away from both ends of the segment. At 50 values per second this is trunc(2.05)
    // = 2 steps, so both parts of a split hold at least two steps and repeated splitting comes to
    // an end.
    const auto margin = static_cast<int32_t>(rate * 0.041);
    const auto half = static_cast<int32_t>(rate * 0.021);
    float largestExcess = 0.0f;
    int32_t largestExcessIndex = -1;
    // Together with the start at 1 or later, this bound keeps refined[k - 1] and refined[k + 1]
    // inside the arrays.
    const int32_t last = std::min(end - margin, count - 1);
    for (int32_t k = std::max(start + margin, 1); k < last; ++k) {
        // A dip is a value not above its left neighbour and below its right one, such as 0.6 in
        // 0.7, 0.6, 0.65.
        if (refined[k] - refined[k - 1] <= 0.0f && refined[k + 1] - refined[k] > 0.0f) {
            float smallest = 1.0f;
            float largest = 0.0f;
            int32_t lowest = k;
            const int32_t from = std::max(k - half, 0);
            const int32_t to = std::min(k + half - 2, count - 1);
            for (int32_t j = from; j <= to; ++j) {
                if (periodicity[j] < smallest) {
                    smallest = periodicity[j];
                    lowest = j;
                }
                largest = std::max(largest, periodicity[j]);
            }
            // The lowest raw value may lie beside k, so its distance from the ends is checked
            // again. The first confirmed dip returns at once and takes precedence over any excess
            // found so far.
            if (start + margin <= lowest && lowest < end - margin
                && (refined[lowest] - periodicity[lowest] > 0.02f || largest - smallest > 0.05f))
                return lowest;
        }
        const float excess = refined[k] - periodicity[k];
        if (excess > largestExcess) {
            largestExcess = excess;
            largestExcessIndex = k;
        }
    }
    return largestExcess > 0.05f ? largestExcessIndex : -1;
}

// An event lasts until the next one begins, whatever the sign of that next event, and the last one
// until count.
int32_t nextPosition(const std::vector<SVSegmentEvent>& events, size_t e, int32_t count)
{
    return e + 1 < events.size() ? std::min(events[e + 1].position, count) : count;
}

// The rank the chain follows in the step after `peak`: 1 for a one-step
// excursion to the second candidate that returns to the first, else 0.
bool isExcursion(SVPitchMatrixPeak* peak)
{
    SVPitchMatrixPeak* next = peak->getNext();
    if (!next || next->getRank() != 1)
        return false;
    SVPitchMatrixPeak* after = next->getNext();
    if (!after || after->getRank() != 0)
        return false;
    // The three steps after the peak must have ranks 1, 0, 0. With 1, 0, 1, or a chain that ends
    // earlier, the second candidate is not followed.
    SVPitchMatrixPeak* third = after->getNext();
    return third && third->getRank() == 0;
}

} // namespace

void SVDetection_findStableSegments(GNList* regions, const float* amplitude, const float* attenuation,
    const float* periodicity, int32_t count, float minimumLength, float ratioThreshold, float jumpFactor,
    float levelThreshold, float peakFactor, float shortSmoothing, float periodicitySmoothing, float longSmoothing,
    float refinementSmoothing, double rate)
{
    regions->removeAllObjects();
    if (count < 1)
        return;
    std::vector<float> shortCurve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        // Steps with a periodicity under 0.4 count as almost silent however loud they are.
        // Otherwise periodicity 0.8, amplitude 0.1 and attenuation 0.25 give 0.8 x 0.1 x 0.75 =
        // 0.06.
        const float level = periodicity[i] < 0.4f ? 0.00001f : amplitude[i];
        float value = periodicity[i] * level;
        if (attenuation && attenuation[i] > 0.0f)
            value *= 1.0f - attenuation[i];
        // Also replaces a value that is no number.
        shortCurve[i] = value >= 0.00001f ? value : 0.00001f;
    }
    if (shortSmoothing >= 1.0f)
        SVSmoothValuesInPlace(count, shortCurve.data(), smoothingCoefficient(shortSmoothing), 0, 0, 0, true);
    // The long average is built from the already smoothed short curve; with a long smoothing below
    // 1 the two curves are identical.
    std::vector<float> longCurve = shortCurve;
    if (longSmoothing >= 1.0f)
        SVSmoothValuesInPlace(count, longCurve.data(), smoothingCoefficient(longSmoothing), 0, 0, 0, true);

    std::vector<SVSegmentEvent> events;
    SVFindSegmentEvents(shortCurve.data(), longCurve.data(), count, ratioThreshold, jumpFactor, levelThreshold,
        rate * minimumLength, events);

    std::vector<float> smoothedPeriodicity(periodicity, periodicity + count);
    if (periodicitySmoothing > 1.0f)
        SVSmoothValuesInPlace(count, smoothedPeriodicity.data(), smoothingCoefficient(periodicitySmoothing), 0, 0, 0,
            true);
    const float* p = smoothedPeriodicity.data();
    std::vector<float> refined(static_cast<size_t>(count), 0.0f);
    // Walks by index because a split inserts into the vector, which would invalidate iterators and
    // references. Events with a negative value open no segment and only end the one before.
    for (size_t e = 0; e < events.size(); ++e) {
        if (events[e].value < 0.0f)
            continue;
        const int32_t start = events[e].position;
        int32_t end = nextPosition(events, e, count);
        for (;;) {
            refineSegment(refined.data(), p, start, end, refinementSmoothing);
            const int32_t split = findSplit(refined.data(), p, count, start, end, rate);
            if (split < 0)
                break;
            // The split opens the next segment, which the walk meets in turn.
            events.insert(events.begin() + static_cast<std::ptrdiff_t>(e) + 1, SVSegmentEvent { split, 1.0f });
            // Goes on with the left part. If [10, 40) splits at 25, [10, 25) is refined and
            // searched again here, while [25, 40) waits as the next event.
            end = split;
        }
    }

    // The bar for keeping a segment follows the recording: a mean peak of 0.9 with a factor of 0.6
    // gives 0.54, while a mean peak of 0.5 would give 0.3 and is raised to 0.4.
    float threshold = SVDetection_findLevelPeaks(count, nullptr, rate, refined.data()) * peakFactor;
    threshold = std::max(threshold, 0.4f);
    for (size_t e = 0; e < events.size(); ++e) {
        if (events[e].value < 0.0f)
            continue;
        const int32_t start = events[e].position;
        const int32_t end = nextPosition(events, e, count);
        bool periodic = false;
        for (int32_t i = start; i < end && !periodic; ++i)
            periodic = p[i] > threshold;
        // The event is marked rather than erased, so it still ends the segment before it.
        if (!periodic)
            events[e].value = -1.0f;
    }
    SVAddSegmentRegions(regions, events, count, rate, SVDetectionRegion::kStablePitch);
}

// Ranks are set and old links cleared in every list before any linking starts, since linking one
// step already marks candidates of the next.
void SVDetection_linkPitchPeaks(GNList* stepLists, int32_t stepCount)
{
    for (int32_t s = 0; s < stepCount; ++s) {
        GNList* peaks = listAt(stepLists, s);
        for (int32_t i = 0; i < peaks->getCount(); ++i) {
            SVPitchMatrixPeak* peak = peakAt(peaks, i);
            peak->setRank(i);
            peak->setNext(nullptr);
            peak->setPrevious(nullptr);
            peak->setLinked(false);
        }
    }
    for (int32_t s = 0; s + 1 < stepCount; ++s) {
        GNList* peaks = listAt(stepLists, s);
        GNList* following = listAt(stepLists, s + 1);
        for (int32_t i = 0; i < peaks->getCount(); ++i) {
            SVPitchMatrixPeak* peak = peakAt(peaks, i);
            SVPitchMatrixPeak* nearest = nullptr;
            int32_t nearestDistance = kLinkDistance;
            for (int32_t j = 0; j < following->getCount(); ++j) {
                SVPitchMatrixPeak* candidate = peakAt(following, j);
                const int32_t distance = std::abs(candidate->getPitchIndex() - peak->getPitchIndex());
                // Peaks choose in rank order, and a claimed candidate is closed to later ones, so
                // each has at most one predecessor. From index 200, 195 wins over 210, while 220
                // is exactly 20 away and too far. On equal distances the better-ranked candidate
                // stays.
                if (!candidate->isLinked() && distance < nearestDistance) {
                    nearest = candidate;
                    nearestDistance = distance;
                }
            }
            if (nearest) {
                peak->setNext(nearest);
                nearest->setPrevious(peak);
                nearest->setLinked(true);
            }
        }
    }
}

SVPitchMatrixPeak* SVDetection_findBestPitchInPitchPeaksList(int32_t stepCount, GNList* stepLists,
    SVDetectionRegion* region, bool useChainMean)
{
    // Set before any early return, so every failing path leaves -1 in both values.
    region->setPitch(-1.0f);
    region->setBestTime(-1.0);
    const double firstStep = std::trunc(region->getStart() * kStepsPerSecond);
    // Adding 0.7 takes in a last step that is at least 0.3 covered: a region from 1.00 to 1.25 s
    // gives first step 50 and end trunc(63.2) = 63, so steps 50 to 62 are searched.
    const double endStep = std::min<double>(stepCount, std::trunc(region->getEnd() * kStepsPerSecond + 0.7));
    if (!(firstStep < endStep))
        return nullptr;
    const auto first = static_cast<int32_t>(std::max(firstStep, 0.0));
    const auto end = static_cast<int32_t>(endStep);

    std::vector<std::vector<SVPitchMatrixPeak*>> chains;
    bool chainOpen = false;
    int32_t rank = 0;
    for (int32_t s = first; s < end; ++s) {
        GNList* peaks = listAt(stepLists, s);
        const int32_t count = peaks->getCount();
        if (count == 0)
            continue;
        // Rank 1 is only carried over when the next step holds a second candidate, so this guard
        // matters only if the lists no longer match their links.
        if (rank >= count) {
            rank = count - 1;
            GNLog("Debug Warning: SVDetection_findBestPitchInPitchPeaksList, valueRankIndex");
        }
        SVPitchMatrixPeak* peak = peakAt(peaks, rank);
        if (!chainOpen)
            chains.emplace_back();
        chains.back().push_back(peak);
        const bool excursion = isExcursion(peak);
        rank = excursion ? 1 : 0;
        SVPitchMatrixPeak* next = peak->getNext();
        // The chain stays open only if the rank chosen for the next step is the linked candidate's
        // own. Ranks 0, 1, 0, 0 therefore remain one chain; any other link to a lower-ranked
        // candidate closes it, and the next step starts a new chain at rank 0.
        chainOpen = s != end - 1 && next && (next->getRank() == 0 || excursion);
    }
    if (chains.empty())
        return nullptr;

    size_t longest = 0;
    for (const auto& chain : chains)
        longest = std::max(longest, chain.size());
    // Drops chains much shorter than the longest: with a longest of 9, those under 6 go. A longest
    // of 2 is handled apart because trunc(1.4) would let single steps through. The longest chain
    // itself always stays.
    const size_t minimumLength = longest == 2 ? 2 : static_cast<size_t>(0.7 * static_cast<double>(longest));
    std::erase_if(chains, [&](const auto& chain) { return chain.size() < minimumLength; });

    // Points into chains, which must not change from here on.
    const std::vector<SVPitchMatrixPeak*>* best = nullptr;
    if (chains.size() == 1) {
        best = &chains.front();
    } else {
        float bestValue = 0.0f;
        for (const auto& chain : chains) {
            const auto length = static_cast<int32_t>(chain.size());
            if (gChainScratch.size() < chain.size())
                gChainScratch.resize(chain.size());
            for (int32_t i = 0; i < length; ++i)
                gChainScratch[i] = chain[i]->getRawValue();
            // Smoothing before taking the maximum keeps one isolated high value from deciding
            // between chains. The scratch may be longer than this chain, hence the explicit length
            // in the search for the maximum.
            SVSmoothValuesInPlace(length, gChainScratch.data(), smoothingCoefficient(3.0f), 1, 0, 0, true);
            const float highest = *std::max_element(gChainScratch.begin(), gChainScratch.begin() + length);
            // On equal values the earlier chain wins, and chains without a positive value leave
            // best null.
            if (highest > bestValue) {
                bestValue = highest;
                best = &chain;
            }
        }
    }
    if (!best)
        return nullptr;

    SVPitchMatrixPeak* chosen = nullptr;
    double indexSum = 0.0;
    for (SVPitchMatrixPeak* peak : *best) {
        indexSum += peak->getPitchIndex();
        // Only candidates above 0.4 can be chosen, but the index sum covers the whole chain.
        if (peak->getRawValue() > 0.4f && (!chosen || peak->getRawValue() > chosen->getRawValue()))
            chosen = peak;
    }
    if (!chosen)
        return nullptr;
    // Averaging indices averages pitch on a logarithmic scale: 180 and 300 give 240, or 344.53 Hz,
    // midway in octaves between 172.27 and 689.06 Hz. The best time still comes from the chosen
    // candidate.
    const double index = useChainMean ? indexSum / static_cast<double>(best->size()) : chosen->getPitchIndex();
    region->setPitch(static_cast<float>(SVDetectionFrequencyOfPitchIndex(index)));
    region->setBestTime(chosen->getStep() * SVDetectionStepDuration);
    return chosen;
}

void SVDetection_trackPitches(GNList* regions, GNList* stepLists, GNList* workingLists, int32_t stepCount,
    float mainPitch, float upperFrequency, float minimumLevel, const float* samples, int32_t sampleCount,
    float* voicingOut, int32_t frameCount, double sampleRate, double frameRate)
{
    workingLists->removeAllObjects();
    const int32_t upperIndex = SVDetectionPitchIndexOfFrequency(upperFrequency);
    for (int32_t s = 0; s < stepCount; ++s) {
        GNList* peaks = listAt(stepLists, s);
        GNOwned<GNList> working = GNList::allocAndInit();
        for (int32_t i = 0; i < peaks->getCount(); ++i) {
            SVPitchMatrixPeak* peak = peakAt(peaks, i);
            if (peak->getPitchIndex() < upperIndex)
                working->addObject(peak);
        }
        // A step left without candidates still adds its empty list, so that list s keeps belonging
        // to step s.
        workingLists->addObject(working.get());
    }

    const size_t steps = static_cast<size_t>(std::max(stepCount, 0));
    std::vector<float> amplitude(steps);
    // The clamp matters for a main pitch of 0, whose index lies far below the table. This index
    // serves the steps before the first candidate; later steps without candidates reuse the last
    // index seen.
    int32_t pitchIndex = std::clamp(SVDetectionPitchIndexOfFrequency(mainPitch), 0, SVPitchMatrixColumnSize - 1);
    for (int32_t s = 0; s < stepCount; ++s) {
        GNList* peaks = listAt(stepLists, s);
        if (peaks->getCount() > 0)
            pitchIndex = peakAt(peaks, 0)->getPitchIndex();
        amplitude[s] = stepAmplitude(samples, sampleCount, s, pitchIndex, sampleRate);
    }
    SVSmoothValuesInPlace(stepCount, amplitude.data(), smoothingCoefficient(4.0f), 0, 0, 0, true);

    std::vector<float> periodicity(steps);
    for (int32_t s = 0; s < stepCount; ++s) {
        GNList* working = listAt(workingLists, s);
        // Filtering keeps the order, so the first working candidate is the best one below the
        // upper frequency. Steps without one count as not periodic.
        periodicity[s] = working->getCount() > 0 ? peakAt(working, 0)->getRawValue() : 0.0f;
    }
    SVSmoothWithRaisedCosine(stepCount, periodicity.data(), 2.0f, 1);

    // A main pitch of 0 (nothing pitched found) asks for the shortest regions
    // instead of endless ones.
    const float minimumLength = mainPitch > 0.0f ? std::max(3.0f / mainPitch, 0.02f) : 0.02f;
    // The minimum length is three periods of the main pitch: 0.03 s at 100 Hz, and 0.02 s from 150
    // Hz up. The two smoothing lengths of 0 skip steps already done above.
    SVDetection_findStableSegments(regions, amplitude.data(), nullptr, periodicity.data(), stepCount, minimumLength,
        0.75f, 1.0f, minimumLevel, 0.6f, 0.0f, 0.0f, 8.0f, 5.0f, kStepsPerSecond);

    // Must run on the filtered lists and before the search: a candidate that was second in its
    // step list gets rank 0 here if the first was filtered out.
    SVDetection_linkPitchPeaks(workingLists, stepCount);
    float previousPitch = mainPitch;
    for (int32_t r = 0; r < regions->getCount(); ++r) {
        auto* region = static_cast<SVDetectionRegion*>(regions->getObjectAtIndex(r));
        SVDetection_findBestPitchInPitchPeaksList(stepCount, workingLists, region, true);
        // The negated test also catches a pitch that is no number. Only the pitch is filled in;
        // the best time stays at -1.
        if (!(region->getPitch() > 0.0f))
            region->setPitch(previousPitch);
        previousPitch = region->getPitch();
    }

    if (!voicingOut)
        return;
    if (stepCount < 2) {
        // No pair of steps to interpolate between: the one step's value, or
        // nothing voiced.
        const float value = stepCount == 1 ? periodicity[0] : 0.0f;
        std::fill(voicingOut, voicingOut + std::max(frameCount, 0), value);
        return;
    }
    for (int32_t j = 0; j < frameCount; ++j) {
        double x = j / frameRate / SVDetectionStepDuration;
        auto k = static_cast<int64_t>(x);
        // Frames past the last pair hold the last value: with 4 steps, k = 2 and x = 3 give a
        // weight of 1 on step 3. Before that, a frame at 0.05 s has x = 2.5 and lies halfway
        // between steps 2 and 3.
        if (k > stepCount - 2) {
            k = stepCount - 2;
            x = stepCount - 1;
        }
        voicingOut[j] = static_cast<float>(periodicity[k] + (x - k) * (periodicity[k + 1] - periodicity[k]));
    }
}
