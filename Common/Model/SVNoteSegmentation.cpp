/*
 * Finds where notes may begin and chooses among the places found. Samples become onset curves and
 * onset times, the lobes of two such curves become separations, and later steps measure, merge,
 * filter, choose and attach them to regions. The measured levels are stored in the separations
 * themselves, so SVMeasureSeparationLevels has to run before the steps that read rises and peaks.
 * SVFindLevelSteps leaves its result in the sign of the level curve, which
 * SVFindPitchChangeSeparations reads as sounding or not. Merging, choosing and matching walk their
 * lists in one pass and need them in time order.
 */
#include "Common/Model/SVNoteSegmentation.h"

#include "Common/Model/RKPosValue.h"
#include "Common/Model/SVDetectionNumericRoutines.h"
#include "Common/Model/SVDetectionRegion.h"
#include "Common/Model/SVRawNoteSeparation.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using Separation = SVRawNoteSeparation;

// Like the two helpers after it, this casts without a check: the list must hold that class and the
// index must lie inside it.
Separation* separationAt(GNList* list, int32_t index)
{
    return static_cast<Separation*>(list->getObjectAtIndex(index));
}

RKPosValue* positionAt(GNList* list, int32_t index)
{
    return static_cast<RKPosValue*>(list->getObjectAtIndex(index));
}

SVDetectionRegion* regionAt(GNList* list, int32_t index)
{
    return static_cast<SVDetectionRegion*>(list->getObjectAtIndex(index));
}

float auxiliary(Separation* separation, int32_t index)
{
    return separation->getAuxiliaryValueAtIndex(index);
}

// The frame of a time, kept inside [0, count - 1] (count at least 1).
int32_t frameOf(double time, double fps, int32_t count)
{
    const double frame = std::trunc(time * fps);
    // The negated test also catches a time that is not a number, which goes to frame 0. The upper
    // limit is compared as a double, so a huge time is cut before the conversion to an integer
    // could overflow.
    if (!(frame >= 0.0))
        return 0;
    return frame >= count - 1 ? count - 1 : static_cast<int32_t>(frame);
}

// Filters in place: the same array is input and output.
void highShelf(float* values, int32_t count, float gainDecibels, float frequency, float quality, double fps)
{
    SVShelvingFilter(count, values, nullptr, values, gainDecibels, frequency, quality, static_cast<float>(fps));
}

// Favours a strong separation that rises out of a low level. With level 0.5, rise 0.2 and strength
// 2 the score is 0.25 x 0.2 x 2 = 0.1; a level of 1 at the onset gives 0.
float mergeScore(Separation* separation)
{
    const float level = 1.0f - auxiliary(separation, Separation::kLevelAtOnset);
    return level * level * auxiliary(separation, Separation::kLevelRise) * separation->getValue();
}

// One peak above the limit is enough, so a separation that shows in just one of the two level
// curves still qualifies.
bool isChoiceCandidate(Separation* separation, float minimumStrength, float minimumPeak)
{
    return (separation->getKind() & SVSeparationChoiceMask) != 0 && separation->getValue() > minimumStrength
        && (auxiliary(separation, Separation::kFirstPeak) > minimumPeak
            || auxiliary(separation, Separation::kSecondPeak) > minimumPeak);
}

} // namespace

// Compares, at each sample, a decaying follower run backward in time with one run forward. Just
// before a rise the backward one has already met the louder sound and the forward one has not, so
// their ratio peaks there. The ratio is averaged into frames for onsetOut, and local maxima of
// that average give the onset times. outputScratch must hold sampleCount floats.
void SVDetectOnsetsInSamples(float* outputScratch, int32_t sampleCount, int32_t frameCount, const float* samples,
    float* onsetOut, float* rmsOut, GNList* onsetList, float floor, float halfLife, double sampleRate, double fps)
{
    if (frameCount < 1)
        return;
    // Samples per frame, possibly with a fraction. At 44100 Hz and 441 frames per second m is 100,
    // half is 50 and the ring holds 200 ratios, two frames' worth.
    const double m = sampleRate / fps;
    const auto half = static_cast<int64_t>(0.5 * m);
    const auto ringSize = std::max<int32_t>(1, static_cast<int32_t>(2.0 * m));
    float* ring = SVGetFloatScratchBuffer(ringSize);
    // The factor that halves a follower in halfLife seconds: a half-life of 0.01 s at 44100 Hz
    // spreads the halving over 441 samples, about 0.9984 for each.
    const auto decay = static_cast<float>(std::exp(std::log(0.5) / (halfLife * sampleRate)));

    // The ratio of the backward to the forward follower at every sample,
    // written over the scratch. Each follower is a chain of its own whose
    // every step waits for the one before; walking both at once, from the
    // two ends towards each other, lets the processor run them side by
    // side. Until they meet, the scratch keeps each follower where it
    // passed; after, each turns what the other left into the ratio.
    const auto follow = [decay, floor](float follower, float sample) {
        return std::max(follower * decay + std::fabs(sample), floor);
    };
    // A floor of 0 on silence: both followers rest at 0, which counts as
    // the ratio of two equal followers.
    const auto ratioOf = [](float backward, float forward) { return forward > 0.0f ? backward / forward : 1.0f; };
    float forward = 0.0f;
    float backward = 0.0f;
    int32_t ahead = 0;
    int32_t behind = sampleCount - 1;
    // With 5 samples this loop fills 0 and 4, then 1 and 3. The middle sample 2 gets its ratio at
    // once, and the last loop finishes 3 and 1, then 4 and 0.
    for (; ahead < behind; ++ahead, --behind) {
        forward = follow(forward, samples[ahead]);
        backward = follow(backward, samples[behind]);
        outputScratch[ahead] = forward;
        outputScratch[behind] = backward;
    }
    if (ahead == behind) {
        forward = follow(forward, samples[ahead]);
        backward = follow(backward, samples[behind]);
        outputScratch[ahead] = ratioOf(backward, forward);
        ++ahead;
        --behind;
    }
    for (; ahead < sampleCount; ++ahead, --behind) {
        forward = follow(forward, samples[ahead]);
        backward = follow(backward, samples[behind]);
        // This place holds the backward follower left by the first loop, and the place behind
        // holds the forward one, which is why the stored value is the first argument here and the
        // second argument below.
        outputScratch[ahead] = ratioOf(outputScratch[ahead], forward);
        outputScratch[behind] = ratioOf(backward, outputScratch[behind]);
    }

    int32_t frame = 0;
    // Frames are centred on their times: frame 0 ends after half a frame, and with m = 100 frame 1
    // takes samples 50 to 149, around sample 100.
    int64_t boundary = half;
    double ratioSum = 0.0;
    double squareSum = 0.0;
    int64_t summed = 0;  // samples in the frame: the first and the last hold fewer than m
    double previousR = 0.0;
    double previousChange = 0.0;
    float lastOnset = 0.0f;
    float lastRms = 0.0f;
    int32_t ringIndex = 0;  // i mod ringSize, kept without a division per sample
    // The loop runs one step past the last sample so that a frame ending exactly there is still
    // closed; the break below comes before the sample is read.
    for (int64_t i = 0; i <= sampleCount; ++i) {
        // A loop and not a single test, because with less than one sample per frame several
        // boundaries fall on the same sample.
        while (i == boundary) {
            // The mean over the samples the frame holds: a partial frame at either
            // end is no dip, which the separation search would take for an onset.
            const double r = summed > 0 ? ratioSum / static_cast<double>(summed) - 1.0 : 0.0;
            if (frame < frameCount) {
                // The cap of 4 applies to the curve given out. The search for maxima goes on with
                // the uncapped mean, so two high frames can still be told apart.
                lastOnset = static_cast<float>(std::min(r, 4.0));
                lastRms = static_cast<float>(std::sqrt(squareSum / m));
                onsetOut[frame] = lastOnset;
                rmsOut[frame] = lastRms;
            }
            ratioSum = 0.0;
            squareSum = 0.0;
            summed = 0;
            const double change = r - previousR;
            if (previousR > 0.0 && previousChange >= 0.0 && change < 0.0 && onsetList) {
                // The previous frame was a local maximum: its onset is the
                // largest ratio of the last two frames still in the ring.
                const int64_t from = std::max<int64_t>({ half + static_cast<int64_t>(m * (frame - 2)), 0,
                    i - ringSize });
                const int64_t to = std::min<int64_t>(from + ringSize, i);
                int64_t largestAt = -1;
                float largest = 0.0f;
                for (int64_t j = from; j < to; ++j) {
                    // Sample j lies at j mod ringSize because ringIndex started at 0 with sample 0
                    // and wraps at the same size.
                    const float value = ring[j % ringSize];
                    if (largestAt < 0 || value > largest) {
                        largest = value;
                        largestAt = j;
                    }
                }
                if (largestAt >= 0)
                    onsetList->addObject(
                        RKPosValue::createWithPositionAndValue(static_cast<double>(largestAt) / sampleRate,
                            largest - 1.0));
            }
            previousChange = change;
            previousR = r;
            ++frame;
            // Computed from the frame number and not by adding m each time, so the dropped
            // fractions do not add up to a drift.
            boundary = half + static_cast<int64_t>(m * frame);
        }
        if (i == sampleCount)
            break;
        const float x = samples[i];
        const float ratio = outputScratch[i];
        ring[ringIndex] = ratio;
        if (++ringIndex == ringSize)
            ringIndex = 0;
        ratioSum += ratio;
        ++summed;
        squareSum += static_cast<double>(x) * x;
    }
    // Frames past the last closed one repeat its values. The minimum matters because the loop
    // above goes on counting frames beyond frameCount to collect onsets.
    for (int32_t k = std::min(frame, frameCount); k < frameCount; ++k) {
        onsetOut[k] = lastOnset;
        rmsOut[k] = lastRms;
    }
}

// Lists the cutoff for each stretch of time, taken from the pitch of the regions. A region whose
// cutoff lies within 1 of the last listed one adds nothing, and the comparison is with the listed
// value: after 50, a cutoff of 50.6 is skipped but 51.2 is added. lowerLimit must not exceed
// upperLimit.
GNList* SVGetRegionCutoffList(GNList* regions, float factor, float upperLimit, float lowerLimit)
{
    GNList* list = GNList::create();
    float last = -100.0f;
    const int32_t count = regions ? regions->getCount() : 0;
    for (int32_t r = 0; r < count; ++r) {
        SVDetectionRegion* region = regionAt(regions, r);
        const float value = std::clamp(factor * region->getPitch(), lowerLimit, upperLimit);
        if (std::fabs(value - last) < 1.0f)
            continue;
        // A cutoff takes over halfway between two regions: with one ending at 1.0 s and the next
        // starting at 1.2 s the change is at 1.1 s. The first entry starts at 0 so that the
        // beginning of the curve is covered.
        const double position = r == 0 ? 0.0 : (regionAt(regions, r - 1)->getEnd() + region->getStart()) / 2.0;
        list->addObject(RKPosValue::createWithPositionAndValue(position, value));
        last = value;
    }
    // Without regions one entry covers the whole curve, so the list handed out is not empty.
    if (list->getCount() == 0)
        list->addObject(RKPosValue::createWithPositionAndValue(0.0, upperLimit));
    return list;
}

// Filters the curve with a cutoff that changes along time. Each entry of the list filters its own
// stretch plus a margin on either side, and the stretches are then added up with linear
// crossfades. Entries must be in time order. Frames before the first entry end up as 0, apart from
// the floor, so the list should start at position 0.
void SVFilterCurveByRegions(float* values, int32_t count, float crossfadeLimit, float gainDecibels, float quality,
    bool floorFlag, float floorValue, double fps, GNList* cutoffList)
{
    const int32_t entries = cutoffList ? cutoffList->getCount() : 0;
    if (count < 1 || entries < 1)
        return;
    std::vector<int32_t> starts(static_cast<size_t>(entries));
    for (int32_t k = 0; k < entries; ++k) {
        const double frame = std::trunc(fps * positionAt(cutoffList, k)->getPosition() + 0.5);
        starts[k] = static_cast<int32_t>(std::clamp(frame, 0.0, static_cast<double>(count)));
    }
    const auto margin = static_cast<int32_t>(crossfadeLimit * fps);
    // Neighbouring stretches overlap in their crossfade, so even and odd entries filter separate
    // copies in place. Otherwise the second filter would run over frames the first had already
    // changed.
    std::vector<float> copies[2] = { std::vector<float>(values, values + count),
        std::vector<float>(values, values + count) };
    struct Segment {
        int32_t start, end, reachStart, reachEnd;
    };
    std::vector<Segment> segments(static_cast<size_t>(entries));
    for (int32_t k = 0; k < entries; ++k) {
        Segment& segment = segments[k];
        segment.start = starts[k];
        segment.end = k + 1 < entries ? starts[k + 1] : count;
        // The margin stops at half the neighbouring stretch, which keeps entries k and k + 2,
        // sharing one copy, from overlapping. With starts 0, 100, 110 and a margin of 10, the
        // first reaches forward to 105 and the third back to 105.
        const int32_t back = k == 0 ? 0 : std::min((starts[k] - starts[k - 1]) / 2, margin);
        segment.reachStart = std::max(0, segment.start - back);
        int32_t forward = 0;
        if (k + 2 < entries)
            forward = std::min(margin, (starts[k + 2] - segment.end) / 2);
        else if (k + 1 < entries)
            forward = margin;
        segment.reachEnd = std::min(segment.end + forward, count);
        const int32_t length = segment.reachEnd - segment.reachStart;
        if (length > 0)
            highShelf(copies[k % 2].data() + segment.reachStart, length, gainDecibels,
                static_cast<float>(positionAt(cutoffList, k)->getValue()), quality, fps);
    }
    std::fill(values, values + count, 0.0f);
    for (int32_t k = 0; k < entries; ++k) {
        const Segment& segment = segments[k];
        const float* copy = copies[k % 2].data();
        // The rise is centred on the start. A start of 100 reaching back to 90 fades in until 110;
        // where the previous stretch reaches forward equally far, frame 95 gets 0.25 of this copy
        // and 0.75 of that one.
        const int32_t riseEnd = std::min(2 * segment.start - segment.reachStart, count);
        const int32_t riseLength = riseEnd - segment.reachStart;
        // A stretch that reaches no further back has a rise length of 0; the loop then does not
        // run and nothing is divided by 0. The fall below works the same way.
        for (int32_t i = segment.reachStart; i < riseEnd; ++i)
            values[i] += copy[i] * static_cast<float>(i - segment.reachStart) / static_cast<float>(riseLength);
        const int32_t fallStart = std::max(2 * segment.end - segment.reachEnd, riseEnd);
        for (int32_t i = std::max(riseEnd, 0); i < fallStart && i < count; ++i)
            values[i] += copy[i];
        const int32_t fallLength = segment.reachEnd - fallStart;
        for (int32_t i = fallStart; i < segment.reachEnd; ++i)
            values[i] += copy[i] * (1.0f - static_cast<float>(i - fallStart) / static_cast<float>(fallLength));
    }
    if (floorFlag) {
        for (int32_t i = 0; i < count; ++i)
            values[i] = std::max(values[i], floorValue);
    }
}

// Turns the positive lobes of two onset curves into separations, one for each lobe that is long
// enough. Both curves are overwritten by their flattened form. The onset lists must be in time
// order, since one index moves through each of them.
void SVFindSeparationsInOnsetCurves(float* firstCurve, float* secondCurve, int32_t count, GNList* firstOnsets,
    GNList* secondOnsets, GNList* separations, float frequency, float minimumLobeLength, double fps)
{
    if (count < 1)
        return;
    std::vector<float> slow(static_cast<size_t>(count));
    // A frequency of 80 gives a corner of 24; below 50 it stays at 15 and above 100 at 30.
    const float corner = std::clamp(0.3f * frequency, 15.0f, 30.0f);
    for (float* curve : { firstCurve, secondCurve }) {
        std::copy(curve, curve + count, slow.begin());
        // Cutting what lies above the corner by 40 dB leaves the slow part of the curve. Taking
        // that away keeps the quick peaks and lets the curve cross zero between them.
        highShelf(slow.data(), count, -40.0f, corner, 0.8f, fps);
        for (int32_t i = 0; i < count; ++i)
            curve[i] -= slow[i];
    }
    // The slow trend of the larger of the two curves is taken from both, so a curve that stays
    // well below the other is pushed under zero and gives no lobes there.
    for (int32_t i = 0; i < count; ++i)
        slow[i] = std::max(firstCurve[i], secondCurve[i]);
    highShelf(slow.data(), count, -40.0f, 7.0f, 0.8f, fps);
    for (int32_t i = 0; i < count; ++i) {
        firstCurve[i] -= slow[i];
        secondCurve[i] -= slow[i];
    }

    const auto minimumFrames = static_cast<int32_t>(minimumLobeLength * fps);
    const float* curves[2] = { firstCurve, secondCurve };
    GNList* onsetLists[2] = { firstOnsets, secondOnsets };
    for (int32_t c = 0; c < 2; ++c) {
        const float* curve = curves[c];
        GNList* onsets = onsetLists[c];
        const int32_t onsetCount = onsets ? onsets->getCount() : 0;
        int32_t onsetIndex = 0;
        int32_t lobeStart = 0;
        float previous = 0.0f;
        // A lobe still open at the last frame has no fall and gives nothing.
        for (int32_t l = 0; l < count; ++l) {
            const float value = curve[l];
            if (previous <= 0.0f && value > 0.0f)
                lobeStart = l;
            // The lobe must last longer than the minimum: 0.01 s at 441 frames per second is 4
            // frames, so a lobe needs at least 5.
            if (previous > 0.0f && value <= 0.0f && l > lobeStart + minimumFrames) {
                float height = -1000.0f;
                int32_t highest = lobeStart;
                for (int32_t i = lobeStart; i < l; ++i) {
                    if (curve[i] > height) {
                        height = curve[i];
                        highest = i;
                    }
                }
                if (height > 0.0f) {
                    const double from = lobeStart / fps;
                    const double to = l / fps;
                    // The highest frame is a fallback. If a sample-accurate onset lies inside the
                    // lobe, the strongest one replaces it and gives a time finer than a frame.
                    double time = highest / fps;
                    double strongest = -INFINITY;
                    // Onsets that lie before the lobe are used up here as well without being
                    // taken, so the index never has to go back.
                    while (onsetIndex < onsetCount && positionAt(onsets, onsetIndex)->getPosition() <= to) {
                        RKPosValue* onset = positionAt(onsets, onsetIndex);
                        if (onset->getPosition() > from && onset->getValue() > strongest) {
                            strongest = onset->getValue();
                            time = onset->getPosition();
                        }
                        ++onsetIndex;
                    }
                    // The second curve's separations follow after the first curve's, so the list
                    // is not in time order as a whole. It has to be sorted before
                    // SVMergeCloseSeparations compares neighbours.
                    separations->addObject(Separation::createWithTimeValueAndKind(time, height,
                        c == 0 ? SVSeparationKindFirstOnset : SVSeparationKindSecondOnset));
                }
            }
            previous = value;
        }
    }
}

// Stores in every separation how loud it is at its time, how much both levels rise there and how
// high they climb afterwards. Fewer than two frames leave the separations as they were.
void SVMeasureSeparationLevels(GNList* separations, const float* firstLevel, const float* secondLevel, int32_t count,
    double fps, float afterWindow, float beforeWindow)
{
    if (count < 2)
        return;
    const int32_t before = std::max(1, static_cast<int32_t>(fps * beforeWindow));
    const int32_t after = std::max(1, static_cast<int32_t>(fps * afterWindow));
    for (int32_t s = 0; s < separations->getCount(); ++s) {
        Separation* separation = separationAt(separations, s);
        // Both frames of the level at onset lie inside the curve.
        const int32_t i = std::min(frameOf(separation->getTime(), fps, count), count - 2);
        const float levelAtOnset = (firstLevel[i] + firstLevel[i + 1]) / 2.0f;
        double beforeFirst = 0.0, beforeSecond = 0.0;
        double afterFirst = 0.0, afterSecond = 0.0;
        bool started = false;
        float average1 = 0.0f, average2 = 0.0f;
        auto follow = [&](int32_t j) {
            // A running mean that moves halfway to each new value: 0, 1, 1 gives 0, 0.5, 0.75. It
            // starts in the frames before the onset, so a spike of one frame cannot set the peak
            // at full height.
            average1 = started ? (average1 + firstLevel[j]) / 2.0f : firstLevel[j];
            average2 = started ? (average2 + secondLevel[j]) / 2.0f : secondLevel[j];
            started = true;
        };
        // Sums the frames up to and including the onset frame, and the next loop sums equally many
        // after it, so both means cover the same length. Near the ends fewer frames are added
        // while the divisor stays, which counts the absent ones as 0.
        for (int32_t j = std::max(0, i + 1 - before); j < std::min(i + 1, count - 1); ++j) {
            beforeFirst += firstLevel[j];
            beforeSecond += secondLevel[j];
            follow(j);
        }
        for (int32_t j = i + 1; j < std::min(i + 1 + before, count - 1); ++j) {
            afterFirst += firstLevel[j];
            afterSecond += secondLevel[j];
        }
        float firstPeak = 0.0f, secondPeak = 0.0f;
        // The peaks look over a window of their own, afterWindow, and stay 0 when no frame
        // follows.
        for (int32_t j = i + 1; j < std::min(i + 1 + after, count - 1); ++j) {
            follow(j);
            firstPeak = std::max(firstPeak, average1);
            secondPeak = std::max(secondPeak, average2);
        }
        const double frames = before;
        separation->setAuxiliaryValueAtIndex(levelAtOnset, Separation::kLevelAtOnset);
        separation->setAuxiliaryValueAtIndex(
            static_cast<float>(afterFirst / frames - std::min(beforeFirst / frames, static_cast<double>(levelAtOnset))),
            Separation::kLevelRise);
        separation->setAuxiliaryValueAtIndex(static_cast<float>((afterSecond - beforeSecond) / frames),
            Separation::kSecondRise);
        separation->setAuxiliaryValueAtIndex(firstPeak, Separation::kFirstPeak);
        separation->setAuxiliaryValueAtIndex(secondPeak, Separation::kSecondPeak);
    }
}

// Joins neighbours that describe one onset seen in both curves. The two orders have limits of
// their own. The list must be in time order and already measured, because the score reads the
// level and the rise.
void SVMergeCloseSeparations(GNList* separations, float firstThenSecondLimit, float secondThenFirstLimit)
{
    for (int32_t i = 0; i + 1 < separations->getCount(); ++i) {
        Separation* p = separationAt(separations, i);
        Separation* q = separationAt(separations, i + 1);
        Separation* r = i + 2 < separations->getCount() ? separationAt(separations, i + 2) : nullptr;
        const double distance = q->getTime() - p->getTime();
        // Kinds are compared for equality, so a separation that already carries both kinds after a
        // merge is no partner for another one.
        const bool partners = (p->getKind() == SVSeparationKindSecondOnset && q->getKind() == SVSeparationKindFirstOnset
                                  && distance < secondThenFirstLimit)
            || (p->getKind() == SVSeparationKindFirstOnset && q->getKind() == SVSeparationKindSecondOnset
                && distance < firstThenSecondLimit);
        if (!partners)
            continue;
        // If the one after q is of the other kind and closer to q, p is left alone and q gets its
        // chance with that one in the next step.
        if (r && r->getKind() != q->getKind() && r->getTime() - q->getTime() < distance)
            continue;
        // A tie keeps the later of the two.
        const bool keepQ = mergeScore(p) <= mergeScore(q);
        Separation* kept = keepQ ? q : p;
        Separation* dropped = keepQ ? p : q;
        kept->setValue(std::max(kept->getValue(), dropped->getValue()));
        for (int32_t index : { Separation::kLevelAtOnset, Separation::kLevelRise, Separation::kSecondRise,
                 Separation::kFirstPeak, Separation::kSecondPeak })
            kept->setAuxiliaryValueAtIndex(std::max(auxiliary(kept, index), auxiliary(dropped, index)), index);
        kept->setKind(kept->getKind() | dropped->getKind());
        // The earlier onset in the second curve is not lost: its time becomes the second time,
        // which SVChooseSeparationPositions uses to measure the room before a candidate. p is the
        // dropped one here, so its value is still its own.
        if (keepQ && p->getKind() == SVSeparationKindSecondOnset) {
            q->setSecondTime(p->getTime());
            q->setAuxiliaryValueAtIndex(p->getValue(), Separation::kPartnerStrength);
        }
        separations->removeObjectAtIndex(keepQ ? i : i + 1);
    }
}

// Tells how far the balance of the two levels departs from their overall balance. With an overall
// ratio of 0.5, a frame with levels 1 and 0.5 gives 0, and one with 0.4 in both gives log(0.5) /
// log(0.5) = 1.
void SVComputeLevelRatioCurve(const float* firstLevel, const float* secondLevel, float* ratioOut, int32_t count,
    float threshold, float* overallRatioOut, double fps)
{
    double firstSum = 0.0;
    double secondSum = 0.0;
    for (int32_t i = 0; i < count; ++i) {
        if (secondLevel[i] > threshold) {
            firstSum += firstLevel[i];
            secondSum += secondLevel[i];
        }
    }
    // With nothing above the threshold the ratio is 1. Its logarithm is 0, and the curve is then
    // set to 0 instead of being divided by it.
    const double ratio = firstSum > 0.0 && secondSum > 0.0 ? secondSum / firstSum : 1.0;
    const double unit = std::log(ratio);
    for (int32_t i = 0; i < count; ++i) {
        // The lower bound keeps the logarithm finite in silent frames.
        const double a = std::max(firstLevel[i] * ratio, 0.0001);
        const double b = std::max(static_cast<double>(secondLevel[i]), 0.0001);
        ratioOut[i] = unit != 0.0 ? static_cast<float>(std::log(a / b) / unit) : 0.0f;
    }
    SVSmoothWithRaisedCosine(count, ratioOut, static_cast<float>(2.0 * fps / 441.0), 3);
    if (overallRatioOut)
        *overallRatioOut = static_cast<float>(ratio);
}

// Removes separations where neither level rises or the gate is not 1, and scales the peaks of the
// rest by the overall level. It overwrites the stored peaks, so a second run would scale them
// again. overallLevel must not be 0.
void SVKeepSoundingSeparations(GNList* separations, const int32_t* gate, int32_t n, float overallLevel,
    float levelRatio, double fps)
{
    // Runs from the end so that a removal does not shift the entries still to be visited.
    for (int32_t s = separations->getCount() - 1; s >= 0; --s) {
        Separation* separation = separationAt(separations, s);
        const auto frame = std::clamp(static_cast<int32_t>(separation->getTime() * fps), 0, std::max(n - 1, 0));
        const bool rises = auxiliary(separation, Separation::kLevelRise) > 0.0f
            || auxiliary(separation, Separation::kSecondRise) > 0.0f;
        if (!rises || n < 1 || gate[frame] != 1) {
            separations->removeObjectAtIndex(s);
            continue;
        }
        separation->setAuxiliaryValueAtIndex(auxiliary(separation, Separation::kFirstPeak) / overallLevel,
            Separation::kFirstPeak);
        separation->setAuxiliaryValueAtIndex(
            auxiliary(separation, Separation::kSecondPeak) * (levelRatio / overallLevel), Separation::kSecondPeak);
    }
}

// Picks separations greedily. In each round the candidate with the best score is taken out and
// kept if it has enough room, and then the scores are computed anew because a new neighbour
// reduces the room around it. The fixed ones are in from the start without any test. Both lists
// must be in time order.
GNList* SVChooseSeparationPositions(GNList* candidates, GNList* fixedList, float minimumScore, float minimumStrength,
    float minimumPeak, float minimumSpacing, float minimumKind8Spacing, bool includeKind8, float minimumKind8Strength,
    float kind8Weight, double duration)
{
    std::vector<Separation*> open;
    const int32_t candidateCount = candidates ? candidates->getCount() : 0;
    for (int32_t c = 0; c < candidateCount; ++c) {
        Separation* separation = separationAt(candidates, c);
        const bool pitchChange = separation->getKind() == SVSeparationKindPitchChange;
        if (isChoiceCandidate(separation, minimumStrength, minimumPeak)
            || (includeKind8 && pitchChange && separation->getValue() > minimumKind8Strength))
            open.push_back(separation);
    }
    GNList* chosen = GNList::create();
    const int32_t fixedCount = fixedList ? fixedList->getCount() : 0;
    for (int32_t f = 0; f < fixedCount; ++f) {
        Separation* separation = separationAt(fixedList, f);
        chosen->addObject(separation);
        // A fixed separation that is also a candidate would otherwise be chosen twice.
        std::erase(open, separation);
    }

    // A lower minimum score also softens the penalty for closeness: 0.1 gives an exponent of 1,
    // while 0.01 gives about 0.5.
    const double exponent = std::min(std::pow(10.0 * minimumScore, 0.3), 1.0);
    while (!open.empty()) {
        size_t best = open.size();
        double bestScore = 0.0;
        double bestGap = 0.0;
        int32_t bestPlace = 0;
        int32_t place = 0;
        for (size_t c = 0; c < open.size(); ++c) {
            Separation* candidate = open[c];
            // place carries over from one candidate to the next, which works because open keeps
            // its time order when entries are erased.
            while (place < chosen->getCount() && separationAt(chosen, place)->getTime() < candidate->getTime())
                ++place;
            // Without a neighbour before it a candidate measures from -0.7 s, so one at time 0
            // still has the full 0.7 s of room on that side.
            const double previousTime = place > 0 ? separationAt(chosen, place - 1)->getTime() : -0.7;
            const double nextTime = place < chosen->getCount() ? separationAt(chosen, place)->getSecondTime() : duration;
            const double gap = std::min(candidate->getSecondTime() - previousTime, nextTime - candidate->getTime());
            const double distance = gap / 0.7;
            // A candidate at or before its neighbour has no room at all.
            const double weight = distance >= 1.0 ? 1.0 : distance > 0.0 ? std::pow(distance, exponent) : 0.0;
            double score = weight * candidate->getValue();
            if (candidate->getKind() == SVSeparationKindPitchChange)
                score *= kind8Weight;
            if (score > minimumScore && (best == open.size() || score > bestScore)) {
                best = c;
                bestScore = score;
                bestGap = gap;
                bestPlace = place;
            }
        }
        if (best == open.size())
            break;
        Separation* taken = open[best];
        const float spacing = taken->getKind() == SVSeparationKindPitchChange ? minimumKind8Spacing : minimumSpacing;
        if (bestGap > spacing)
            chosen->insertObjectAtIndex(taken, bestPlace);
        // Taken out whether it was inserted or not, so each round shortens the list and the loop
        // comes to an end.
        open.erase(open.begin() + static_cast<std::ptrdiff_t>(best));
    }
    for (int32_t i = 1; i < chosen->getCount(); ++i) {
        const double time = separationAt(chosen, i)->getTime();
        // Equal or reversed times are logged, but the list is returned as it is.
        if (time <= separationAt(chosen, i - 1)->getTime())
            GNLog("SEPARATION POSITION ERROR: %d  %f", i, time);
    }
    return chosen;
}

// Chooses over the whole list first and applies the range afterwards, so candidates outside the
// range still compete for room with those inside. The range includes its start and not its end, so
// two adjoining ranges do not both take the same separation.
GNList* SVSelectSeparationsInRange(GNList* candidates, float minimumStrength, double rangeStart, double rangeEnd,
    double duration)
{
    GNList* chosen
        = SVChooseSeparationPositions(candidates, nullptr, 0.1f, 0.0f, 0.1f, 0.05f, 0.1f, false, 0.0f, 1.0f, duration);
    GNList* selected = GNList::create();
    for (int32_t i = 0; i < chosen->getCount(); ++i) {
        Separation* separation = separationAt(chosen, i);
        if (separation->getValue() > minimumStrength && separation->getTime() >= rangeStart
            && separation->getTime() < rangeEnd)
            selected->addObject(separation);
    }
    return selected;
}

// Gives every region of the wanted kind the best separation near its start, or null if there is
// none. Regions of other kinds keep what they have. Regions and separations must both be in time
// order, since next moves forward only.
void SVMatchRegionsToSeparations(GNList* regions, GNList* separations, int32_t kind, float minimumStrength,
    float window, double timeLimit)
{
    const int32_t separationCount = separations ? separations->getCount() : 0;
    int32_t next = 0;
    double previousStart = -INFINITY;
    for (int32_t r = 0; r < regions->getCount(); ++r) {
        SVDetectionRegion* region = regionAt(regions, r);
        const double start = region->getStart();
        const double previous = previousStart;
        // Stored before the test of the kind, so the region just before limits the search even if
        // it is of another kind.
        previousStart = start;
        if (region->getKind() != kind)
            continue;
        // The search runs from halfway to the previous start up to the middle of this region, at
        // most window on either side. The lower end is excluded and the upper one included, so
        // regions that do not overlap cannot share a separation.
        const double lower = std::max({ start - window, 0.0, std::isfinite(previous) ? (previous + start) / 2.0 : 0.0 });
        const double upper = std::min({ (start + region->getEnd()) / 2.0, start + window, timeLimit });
        while (next < separationCount && separationAt(separations, next)->getTime() <= lower)
            ++next;
        Separation* best = nullptr;
        double bestScore = 0.0;
        for (int32_t s = next; s < separationCount; ++s) {
            Separation* separation = separationAt(separations, s);
            if (separation->getTime() > upper)
                break;
            if (!(separation->getValue() > minimumStrength))
                continue;
            const float rise = auxiliary(separation,
                kind == SVDetectionRegion::kNoise ? Separation::kSecondRise : Separation::kLevelRise);
            const double score
                = separation->getValue() * rise * (1.0 - std::fabs(start - separation->getTime()) / window);
            if (!best || score > bestScore) {
                best = separation;
                bestScore = score;
            }
        }
        region->setSeparation(best);
    }
}

namespace {

struct Crossing {
    double position;  // between two frames: frame + 0.5
    double area;      // of the stretch before it: positive above the threshold (a fall), negative below (a rise)
};

// Applied to a square root: with a steady pitch a voiced frame reaches it at a level of about
// 0.56.
constexpr float kStepThreshold = 0.75f;

} // namespace

// Divides the frames into sounding and silent stretches and marks the silent ones by making their
// level negative. It builds a curve from level and steadiness of pitch, finds where that crosses
// the threshold, drops stretches that are too short or too small, and moves the remaining borders
// outward. outputCurve may be null; otherwise it is indexed by the absolute frame and must reach
// endFrame.
void SVFindLevelSteps(float* outputCurve, float* level, const float* pitchCents, const int32_t* voiced,
    int32_t firstFrame, int32_t endFrame, float pitchJumpLimit, double fps)
{
    if (endFrame - firstFrame < 1)
        return;
    const double z = fps / 441.0;
    const int32_t count = endFrame - firstFrame;
    std::vector<float> own;
    float* out = outputCurve;
    if (!out) {
        own.resize(static_cast<size_t>(endFrame));
        out = own.data();
    }
    // Removes the signs an earlier run may have left, so the marking can be repeated; the square
    // roots also need values of at least 0.
    for (int32_t i = firstFrame; i < endFrame; ++i)
        level[i] = std::fabs(level[i]);
    const double jumpLimit = pitchJumpLimit * 1000.0 / fps;
    out[firstFrame] = std::sqrt(level[firstFrame]);
    for (int32_t i = firstFrame + 1; i < endFrame; ++i) {
        double jump = std::fabs(static_cast<double>(pitchCents[i]) - pitchCents[i - 1]);
        // A jump to or from a pitch that is not finite counts as the largest one allowed.
        jump = std::isfinite(jump) ? std::min(jump, jumpLimit) : jumpLimit;
        // At 441 frames per second a jump of 50 cents between frames halves the value, and 100
        // cents or more bring it to 0.
        const double steadiness = std::max(0.0, 1.0 - jump * 0.01 * z);
        // An unvoiced frame ignores its level and reaches at most the root of 0.3, about 0.55,
        // which is below the threshold.
        out[i] = static_cast<float>(voiced[i] ? std::sqrt(steadiness * level[i]) : std::sqrt(0.3 * steadiness));
    }
    SVSmoothValues(count, out + firstFrame, static_cast<float>(5.0 * z), 1);

    std::vector<Crossing> crossings;
    double area = out[firstFrame] - kStepThreshold;
    for (int32_t i = firstFrame + 1; i < endFrame; ++i) {
        const bool wasAbove = out[i - 1] > kStepThreshold;
        const bool isAbove = out[i] > kStepThreshold;
        if (wasAbove != isAbove) {
            // Values of 0.9, 0.8 and 0.6 from frame 0 on give a crossing at 1.5 with an area of
            // 0.15 + 0.05 = 0.2, a fall. What remains after the last crossing is not stored.
            crossings.push_back({ i - 0.5, area });
            area = 0.0;
        }
        area += out[i] - kStepThreshold;
    }

    // Cleaning: a stretch too short or too small goes with the crossing that
    // opened it; a shorter bad stretch right after it goes first.
    const auto minimumStretch = static_cast<int32_t>(0.03 * fps);
    const double minimumArea = 0.1 * z;
    auto stretchLength = [&](size_t k) {
        const double start = k == 0 ? firstFrame - 0.5 : crossings[k - 1].position;
        return crossings[k].position - start;
    };
    auto isBad = [&](size_t k) {
        return stretchLength(k) < minimumStretch || std::fabs(crossings[k].area) < minimumArea;
    };
    for (size_t k = 0; k < crossings.size();) {
        if (!isBad(k)) {
            ++k;
            continue;
        }
        while (k + 1 < crossings.size() && isBad(k + 1) && stretchLength(k + 1) < stretchLength(k))
            ++k;
        // The removed stretches' areas join the stretch after them.
        double joined = crossings[k].area;
        size_t first = k;
        if (k > 0) {
            joined += crossings[k - 1].area;
            first = k - 1;
        }
        if (k + 1 < crossings.size())
            crossings[k + 1].area += joined;
        // Removing both borders of a stretch keeps falls and rises alternating. The first stretch
        // has just the border at its end, so there a single crossing goes.
        crossings.erase(crossings.begin() + static_cast<std::ptrdiff_t>(first),
            crossings.begin() + static_cast<std::ptrdiff_t>(k) + 1);
        // Goes back because the inner loop may have passed longer bad stretches, which have to be
        // tested again now that their neighbour has grown.
        k = first > 0 ? first - 1 : 0;
    }

    // Widening: a fall moves later and a rise earlier while the output stays
    // above 0.7 and the pitch within 30 cents.
    const double halfStretch = minimumStretch / 2.0;
    size_t k = 0;
    while (k < crossings.size()) {
        Crossing& crossing = crossings[k];
        const auto frameAfter = static_cast<int32_t>(crossing.position + 0.5);
        if (crossing.area > 0.0) {
            const int32_t reference = std::max(frameAfter - 2, firstFrame);
            int32_t frame = frameAfter;
            // With 0.74, 0.72 and 0.69 from frame 100 on and a steady pitch, a fall at 99.5 moves
            // to 101.5. A pitch that is not finite fails the comparison and ends the move.
            while (frame < endFrame - 1 && out[frame] > 0.7f
                && std::fabs(pitchCents[frame] - pitchCents[reference]) < 30.0f)
                ++frame;
            crossing.position = frame - 0.5;
        } else {
            const int32_t reference = std::max(frameAfter - 1, firstFrame);
            int32_t frame = frameAfter;
            while (frame - 1 > firstFrame && out[frame - 1] > 0.7f
                && std::fabs(pitchCents[frame - 1] - pitchCents[reference]) < 30.0f)
                --frame;
            crossing.position = frame - 0.5;
        }
        // A fall moves towards the crossing after it, a rise towards the one
        // before it; too close, both go.
        const bool fall = crossing.area > 0.0;
        // For a rise at index 0 this wraps around, but hasNeighbour is then false and the value is
        // not used.
        const size_t neighbour = fall ? k + 1 : k - 1;
        const bool hasNeighbour = fall ? k + 1 < crossings.size() : k > 0;
        if (hasNeighbour && std::fabs(crossings[neighbour].position - crossing.position) < halfStretch) {
            const size_t first = std::min(k, neighbour);
            crossings.erase(crossings.begin() + static_cast<std::ptrdiff_t>(first),
                crossings.begin() + static_cast<std::ptrdiff_t>(first) + 2);
            // The crossing that followed the pair now stands at this index and is looked at next.
            k = first;
            continue;
        }
        ++k;
    }

    auto negate = [&](int32_t from, int32_t to) {
        for (int32_t i = std::max(from, firstFrame); i < std::min(to, endFrame); ++i)
            level[i] = -level[i];
    };
    if (crossings.empty()) {
        // Without a crossing the whole range is of one sort, and the sign of its total decides
        // which.
        double total = 0.0;
        for (int32_t i = firstFrame; i < endFrame; ++i)
            total += out[i] - kStepThreshold;
        if (total < 0.0)
            negate(firstFrame, endFrame);
        return;
    }
    int32_t stretchStart = firstFrame;
    for (const Crossing& crossing : crossings) {
        const auto frame = static_cast<int32_t>(crossing.position + 0.5);
        if (crossing.area < 0.0)
            negate(stretchStart, frame);
        stretchStart = frame;
    }
    // After a final fall the rest of the range is silent.
    if (crossings.back().area > 0.0)
        negate(stretchStart, endFrame);
}

// The pitch change over the window (in hundreds of cents) that the cents
// curve resolves: the period tracker's lag step of one point in 346 per
// period is 5 cents.
constexpr float kPitchChangeResolution = 0.05f;

// Finds places where the pitch changes inside sounding stretches and adds them as separations of
// their own kind. It expects the signs that SVFindLevelSteps left in level and the separations
// already matched to the regions. Earlier results of this kind are removed first, so it can run
// again.
void SVFindPitchChangeSeparations(GNList* separations, GNList* regions, const float* pitchCents, const float* level,
    int32_t count, double fps)
{
    for (int32_t s = separations->getCount() - 1; s >= 0; --s) {
        if (separationAt(separations, s)->getKind() == SVSeparationKindPitchChange)
            separations->removeObjectAtIndex(s);
    }
    if (count >= 3) {
        const double z = fps / 441.0;
        // At 441 frames per second edge is 22 frames, the window 10 and its half 5.
        const auto edge = static_cast<int32_t>(0.05 * fps);
        const int32_t window = std::max(1, static_cast<int32_t>(0.0227 * fps));
        const int32_t halfWindow = window / 2;

        std::vector<uint8_t> mask(static_cast<size_t>(count), 0);
        for (int32_t i = 0; i < count;) {
            if (!(level[i] > 0.0f)) {
                ++i;
                continue;
            }
            int32_t end = i;
            while (end < count && level[end] > 0.0f)
                ++end;
            const int32_t length = end - i;
            if (length >= edge) {
                // The ends of a sounding stretch are left out because the pitch is still settling
                // there or already leaving. A stretch of 100 frames keeps 56; one of 30 loses a
                // third at either end and keeps 10.
                const int32_t cut = std::min(edge, length / 3);
                std::fill(mask.begin() + i + cut, mask.begin() + end - cut, 1);
            }
            i = end;
        }
        const int32_t regionCount = regions ? regions->getCount() : 0;
        for (int32_t r = 0; r + 1 < regionCount; ++r) {
            // Where the next region already starts at a separation, the end of this one is masked,
            // so that the same transition is not reported again as a pitch change.
            if (!regionAt(regions, r + 1)->getSeparation())
                continue;
            SVDetectionRegion* region = regionAt(regions, r);
            const int32_t startFrame = frameOf(region->getStart(), fps, count);
            const int32_t endFrame = frameOf(region->getEnd(), fps, count);
            const int32_t cut = std::min(edge, (endFrame - startFrame) / 3);
            const int32_t from = std::clamp(endFrame - cut, 0, count);
            const int32_t to = std::clamp(frameOf(region->getOuterEnd(), fps, count), 0, count);
            for (int32_t i = from; i < to; ++i)
                mask[i] = 0;
        }

        // The pitch change over a window of about 23 ms, centred.
        std::vector<float> change(static_cast<size_t>(count), 0.0f);
        for (int32_t i = window; i < count; ++i) {
            double sum = static_cast<double>(pitchCents[i]) - pitchCents[i - window];
            // In hundreds of cents: 250 cents give 2.5. Larger changes than 4, and those from or
            // to a pitch that is not finite, count as 4.
            sum = std::isfinite(sum) ? std::fabs(sum) * 0.01 : 4.0;
            change[i - halfWindow] = static_cast<float>(std::min(sum, 4.0));
        }
        SVSmoothValues(count, change.data(), static_cast<float>(5.0 * z), 0);
        // The smoother copy decides where a stretch ends, while height and place are read from the
        // less smoothed curve.
        std::vector<float> trend = change;
        SVSmoothValues(count, trend.data(), static_cast<float>(30.0 * z), 0);

        // A glide changes the pitch at one rate for its whole length: the
        // change over the window is then a plateau whose values differ only
        // by what the cents curve cannot resolve. Within that margin values
        // count as equal, so a plateau's maximum is its first point (the
        // start of the glide) and its wiggles close no stretch.
        const auto equalWithin = [](float value) { return std::max(kPitchChangeResolution, 0.1f * value); };
        int32_t stretchStart = 0;
        bool afterMaximum = false;
        float maximum = 0.0f;
        for (int32_t i = 1; i < count - 1; ++i) {
            const float before = trend[i] - trend[i - 1];
            const float after = trend[i + 1] - trend[i];
            if (before > 0.0f && after <= 0.0f && (!afterMaximum || trend[i] > maximum)) {
                afterMaximum = true;
                maximum = trend[i];
            }
            const bool minimum
                = afterMaximum && before <= 0.0f && after > 0.0f && trend[i] < maximum - equalWithin(maximum);
            // The last inner frame closes the open stretch even without a minimum, so a change
            // near the end is not lost.
            if (!minimum && i != count - 2)
                continue;
            float highest = -INFINITY;
            float lowest = INFINITY;
            for (int32_t j = stretchStart; j <= i; ++j) {
                highest = std::max(highest, change[j]);
                lowest = std::min(lowest, change[j]);
            }
            int32_t highestAt = stretchStart;
            // Takes the first point close enough to the maximum: a maximum of 2 has a margin of
            // 0.2, so the first value of 1.8 or more gives the place.
            while (highestAt < i && change[highestAt] < highest - equalWithin(highest))
                ++highestAt;
            // The change must stand out by more than 0.1, which is 10 cents over the window, and
            // its place must lie in the mask.
            if (mask[highestAt] && highest - lowest > 0.1f)
                separations->addObject(Separation::createWithTimeValueAndKind(highestAt / fps, highest - lowest,
                    SVSeparationKindPitchChange));
            stretchStart = i;
            afterMaximum = false;
        }
    }
    // New separations were appended at the end, so the list is put back in time order, even when
    // the curve was too short to search. The comparison returns a sign, since a difference in
    // seconds cut to an integer would make close times equal.
    separations->sortUsingFunction(
        [](GNObject* first, GNObject* second, void*) {
            const double a = static_cast<Separation*>(first)->getTime();
            const double b = static_cast<Separation*>(second)->getTime();
            return a < b ? -1 : a > b ? 1 : 0;
        },
        nullptr);
}
