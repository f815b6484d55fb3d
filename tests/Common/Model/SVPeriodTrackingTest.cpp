/*
 * Exercises period tracking from samples to regions: converting periods to cents, tracking a
 * period inside a region, following the amplitude, and then filtering regions by pitch and fitting
 * their boundaries together. Inputs are generated sines, silence or hand-made peak lists, so the
 * expected results can be worked out directly. Results come back through buffers with one entry
 * per frame, or as changes to the region list passed in. Several tests fill a buffer with a marker
 * value first, so that a frame left unwritten, or written by mistake, shows up.
 */
#include "Common/Model/SVPeriodTracking.h"

#include "Common/Model/SVDetectionRegion.h"
#include "Common/Model/SVPitchMatrix.h"
#include "Common/Model/SVRawNoteSeparation.h"
#include "GNFoundation/GNList.h"
#include "tests/support/PitchPeakSteps.h"
#include "tests/support/TestHelpers.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

namespace {

// At 44100 samples per second, one frame covers exactly 100 samples.
constexpr double kFrameRate = 441.0;

double centsBetween(double a, double b)
{
    // The result is positive when the first frequency is the higher one; a ratio of 2 gives 1200.
    return 1200.0 * std::log2(a / b);
}

std::vector<float> sine(double frequency, double sampleRate, double seconds, float amplitude = 0.5f)
{
    std::vector<float> samples(static_cast<size_t>(seconds * sampleRate));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency * i / sampleRate));
    return samples;
}

using SVPeriodTrackingTest = PoolTest;

} // namespace

TEST_F(SVPeriodTrackingTest, PeriodsBecomeCentsAboveKeyZero)
{
    struct Case {
        double sampleRate;
        double hertz;
        float cents;
        const char* why;
    };
    const Case cases[] = {
        { 44100.0, 440.0, 6900.0f, "concert A is key 69" },
        { 48000.0, 440.0, 6900.0f, "the sample rate does not matter" },
        { 44100.0, 8.1757989, 0.0f, "key 0 is the origin" },
        { 44100.0, 880.0, 8100.0f, "an octave is 1200 cents" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // A period is a length in samples, so concert A is about 100.23 at 44100 and 109.09 at
        // 48000. Both must give 6900 cents.
        std::vector<float> period(100, static_cast<float>(c.sampleRate / c.hertz));
        // The marker -1 is more than the tolerance away from each expected value, so a frame that
        // was skipped fails the check.
        std::vector<float> cents(100, -1.0f);
        // No separation list is passed here; null is accepted and means there are no jumps to
        // respect.
        SVConvertPeriodsToCents(period.data(), cents.data(), 0, 100, nullptr, kFrameRate, c.sampleRate);
        for (float value : cents)
            ASSERT_NEAR(value, c.cents, 0.01f);
    }
}

TEST_F(SVPeriodTrackingTest, PeriodSmoothingStopsAtSeparatedJumps)
{
    // Two notes a fifth apart meeting at frame 50: with a separation there the
    // smoothing keeps both pitches up to the jump; without one it blurs it.
    struct Case {
        bool separated;
        bool blurred;
    };
    for (const Case c : { Case { true, false }, Case { false, true } }) {
        SCOPED_TRACE(c.separated ? "separated" : "not separated");
        // Periods of 100 and 150 samples are 441 and 294 hertz, a ratio of 3 to 2.
        std::vector<float> period(100, 100.0f);
        std::fill(period.begin() + 50, period.end(), 150.0f);
        GNList* separations = GNList::create();
        // Dividing the frame number by the frame rate places the separation at the time of frame
        // 50, where the period jumps.
        if (c.separated)
            separations->addObject(SVRawNoteSeparation::createWithTimeValueAndKind(50.0 / kFrameRate, 1.0f, 1));
        std::vector<float> cents(100);
        SVConvertPeriodsToCents(period.data(), cents.data(), 0, 100, separations, kFrameRate, 44100.0);
        // The smoothing works in place on the period buffer, so the two frames beside the jump are
        // read from the input array itself.
        EXPECT_EQ(std::fabs(period[49] - 100.0f) > 1.0f, c.blurred);
        EXPECT_EQ(std::fabs(period[50] - 150.0f) > 1.0f, c.blurred);
        // Frames 10 and 90 lie 40 frames from the jump and must keep their pitch in both cases, so
        // the blur may not reach that far.
        EXPECT_NEAR(cents[10], SVCentsOfPeriod(100.0, 44100.0), 0.5f);
        EXPECT_NEAR(cents[90], SVCentsOfPeriod(150.0, 44100.0), 0.5f);
    }
}

TEST_F(SVPeriodTrackingTest, TracksSinePeriodsToWithinFiveCents)
{
    struct Case {
        double hertz;
        double sampleRate;
        // When set, the tracker works an octave down but must still write the period of the pitch
        // itself: about 133.6 samples for 330 hertz, not 267.3. The lower octave would be 1200
        // cents off and fail.
        bool halveOctave;
        const char* why;
    };
    const Case cases[] = {
        { 110.0, 44100.0, false, "low voice, one sample per point" },
        { 261.63, 44100.0, false, "middle C, interpolated points" },
        { 440.0, 48000.0, false, "another sample rate" },
        { 1000.0, 44100.0, false, "high pitch, many points per sample" },
        { 82.41, 44100.0, false, "low E, summed groups" },
        { 330.0, 44100.0, true, "tracked an octave down, written at the pitch" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const std::vector<float> samples = sine(c.hertz, c.sampleRate, 1.0);
        // One second has 441 frames; the extra one makes room for the frame at its end.
        const auto frames = static_cast<int32_t>(kFrameRate) + 1;
        std::vector<float> period(static_cast<size_t>(frames), 0.0f);
        std::vector<float> match(static_cast<size_t>(frames), 0.0f);
        // The reference goes in as 100 and must come out close to the tracked frequency. The start
        // pitch is one percent high, about 17 cents, so the five-cent limit can't be met without
        // real tracking.
        float reference = 100.0f;
        // Start one percent off: the tracker pulls in within its tolerance.
        const bool wrote = SVTrackPeriodInRegion(samples.data(), nullptr, static_cast<int64_t>(samples.size()),
            period.data(), match.data(), frames, 5.0f, 20.0f, static_cast<float>(c.hertz * 1.01), c.halveOctave,
            false, &reference, false, c.sampleRate, kFrameRate, 0.5, 0.1, 0.9);
        ASSERT_TRUE(wrote);
        // The region runs from 0.1 to 0.9 s, which is frame 44.1 to 396.9. The loop checks only
        // frames that lie wholly inside it.
        for (int32_t f = 45; f < 396; ++f) {
            ASSERT_LT(std::fabs(centsBetween(c.sampleRate / period[f], c.hertz)), 5.0) << "frame " << f;
            ASSERT_GT(match[f], 0.9f) << "frame " << f;
        }
        // Frame 20 is at about 0.045 s, ahead of the region, and must keep the 0 the buffer was
        // filled with.
        EXPECT_EQ(period[20], 0.0f) << "frames before the region are not written";
        EXPECT_LT(std::fabs(centsBetween(reference, c.hertz)), 5.0);
    }
}

TEST_F(SVPeriodTrackingTest, RegionsWithoutSignalKeepAPeriod)
{
    const int32_t frames = 100;
    struct Case {
        bool regions;
        float regionPitch;
        float period;
        float match;
        const char* why;
    };
    const std::vector<float> silence(44100, 0.0f);
    // The match value tells the three paths apart: slightly negative without regions, slightly
    // positive for a region without pitch, and 0.3333 for a region whose pitch was used on
    // silence. The periods are about 100.2 samples for 440 hertz and 200.5 for 220.
    const Case cases[] = {
        { false, 0.0f, 44100.0f / 440.0f, -1e-6f, "no regions: every frame at the reference" },
        { true, -1.0f, 44100.0f / 440.0f, 1e-6f, "a region without pitch falls back to the reference" },
        { true, 220.0f, 44100.0f / 220.0f, 0.3333f, "a silent region keeps its start period, unmeasured" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<float> period(frames, 0.0f), match(frames, 0.0f), cents(frames, 0.0f);
        GNList* regions = GNList::create();
        if (c.regions) {
            SVDetectionRegion* region = SVDetectionRegion::createWithTimes(0.0, 0.2, SVDetectionRegion::kStablePitch);
            region->setPitch(c.regionPitch);
            regions->addObject(region);
        }
        SVTrackPeriodsOfRegions(period.data(), 8820, silence.data(), regions, match.data(), cents.data(), frames,
            440.0f, 44100.0, kFrameRate);
        // The region ends at 0.2 s, which is frame 88.2, so with a region only frames 0 to 87 are
        // checked. Without one, all 100 frames must be filled.
        for (int32_t f = 0; f < (c.regions ? 88 : frames); ++f) {
            ASSERT_FLOAT_EQ(period[f], c.period) << f;
            ASSERT_FLOAT_EQ(match[f], c.match) << f;
            ASSERT_NEAR(cents[f], SVCentsOfPeriod(c.period, 44100.0), 0.01f) << f;
        }
    }
    // With 7 in the buffer, a single stray write at the checked frame would show. The call must
    // also report false, since it has neither samples nor a wave to read from.
    std::vector<float> period(frames, 7.0f), match(frames, 7.0f);
    float reference = 440.0f;
    EXPECT_FALSE(SVTrackPeriodInRegion(nullptr, nullptr, 44100, period.data(), match.data(), frames, 5.0f, 20.0f,
        440.0f, false, false, &reference, false, 44100.0, kFrameRate, 0.1, 0.0, 0.2));
    EXPECT_EQ(period[10], 7.0f) << "without samples and wave nothing is written";
}

TEST_F(SVPeriodTrackingTest, AmplitudeEnvelopeFollowsPeaksBetweenSeparations)
{
    const double rate = 44100.0;
    const auto frames = static_cast<int32_t>(kFrameRate);
    // The envelope needs a period for every frame. A constant one of about 100.2 samples keeps
    // pitch out of the test, so only the level varies.
    const std::vector<float> period(static_cast<size_t>(frames) + 1, static_cast<float>(rate / 440.0));
    struct Case {
        float before;
        float after;
        bool separated;
        float envelopeBefore;  // frame just before 0.5 s
        float envelopeAfter;   // frame 0.6 s
        const char* why;
    };
    const Case cases[] = {
        { 0.5f, 0.5f, false, 0.5f, 0.5f, "steady sine" },
        { 0.1f, 0.8f, true, 0.1f, 0.8f, "a step at a separation does not leak back" },
        { 0.0f, 0.0f, false, 0.0001f, 0.0001f, "silence stays at the floor" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<float> samples = sine(440.0, rate, 1.0, c.before);
        // The second half is scaled by the ratio of the levels, 8 for the step from 0.1 to 0.8.
        // Silence is handled separately because its ratio would be 0 / 0.
        for (size_t i = samples.size() / 2; i < samples.size(); ++i)
            samples[i] *= c.before > 0.0f ? c.after / c.before : 0.0f;
        GNList* separations = GNList::create();
        // The separation sits at 0.5 s, the very point where the level steps, so the louder half
        // must not raise the frames before it.
        if (c.separated)
            separations->addObject(SVRawNoteSeparation::createWithTimeValueAndKind(0.5, 1.0f, 1));
        std::vector<float> envelope(static_cast<size_t>(frames), 0.0f);
        float maximum = 0.0f;
        SVComputeAmplitudeEnvelope(samples.data(), nullptr, static_cast<int64_t>(samples.size()), envelope.data(),
            period.data(), frames, separations, &maximum, rate, kFrameRate);
        // No frame may fall below the floor of 0.0001, so silence gives that value instead of 0.
        for (float value : envelope)
            ASSERT_GE(value, 0.0001f);
        // The first index is 220 - 2 = 218, about 0.494 s and just ahead of the step; the second
        // is 264, well after it. Each may differ from its level by a tenth.
        EXPECT_NEAR(envelope[static_cast<size_t>(0.5 * kFrameRate) - 2], c.envelopeBefore, c.envelopeBefore * 0.1f);
        EXPECT_NEAR(envelope[static_cast<size_t>(0.6 * kFrameRate)], c.envelopeAfter, c.envelopeAfter * 0.1f);
        EXPECT_NEAR(maximum, std::max({ c.before, c.after, 0.0001f }), 0.01f);
    }
}

TEST_F(SVPeriodTrackingTest, RegionsOutsideThePitchRangeGoOrMove)
{
    // Range bins 180 .. 300 around the reference bin 240; 20 steps of 20 ms.
    // The region's steps hold `peaks` (bin, strength); a short region lasts
    // 0.04 s, a long one 0.1 s.
    struct Case {
        std::vector<std::pair<int32_t, float>> peaks;
        int32_t stepsWithPeaks;
        double length;
        bool stays;
        // Read only for a region that stays; a removed one has 0 here.
        int32_t pitchBin;
        const char* why;
    };
    // Both a long and a short region may stay, but on different terms. Strength 0.5 is enough for
    // a long region inside the range, while a short one needs more and also a peak in a
    // neighbouring step. Bins 330 and 150 each lie 30 outside the range: 0.9 carries a long region
    // there, 0.7 does not, and a short one goes even at 0.95.
    const Case cases[] = {
        { { { 240, 0.5f } }, 6, 0.1, true, 240, "long, inside" },
        { { { 240, 0.8f } }, 1, 0.02, false, 0, "short and strong but linked to nothing" },
        { { { 240, 0.8f } }, 2, 0.04, true, 240, "short, strong and linked" },
        { { { 240, 0.5f } }, 2, 0.04, false, 0, "short and weak" },
        { { { 330, 0.9f } }, 6, 0.1, true, 330, "above, strong enough for its excess" },
        { { { 150, 0.9f } }, 6, 0.1, true, 150, "below, strong enough for its excess" },
        { { { 330, 0.7f }, { 250, 0.3f } }, 6, 0.1, true, 250, "above and weak: moves to the in-range candidate" },
        { { { 330, 0.7f }, { 310, 0.3f } }, 6, 0.1, false, 0, "above and weak, no candidate in range" },
        { { { 330, 0.95f } }, 2, 0.04, false, 0, "short and above" },
        { {}, 0, 0.1, false, 0, "no candidate at all" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<std::vector<std::pair<int32_t, float>>> steps(20);
        // The region starts at 0.1 s, which is step 5 at 20 ms per step. Six filled steps reach
        // one past the five steps of a long region.
        for (int32_t s = 5; s < 5 + c.stepsWithPeaks; ++s)
            steps[s] = c.peaks;
        GNList* stepLists = pitchPeakSteps(steps);
        // The end is the start of the region's last step, hence the 0.02 taken off: a length of
        // 0.1 runs from 0.1 to 0.18, and a length of 0.02 starts and ends at 0.1.
        SVDetectionRegion* region
            = SVDetectionRegion::createWithTimes(0.1, 0.1 + c.length - 0.02, SVDetectionRegion::kStablePitch);
        GNList* regions = GNList::createWithObjects(region);
        // The limits are passed as frequencies in the order reference, highest, lowest. Deriving
        // them from bins keeps them in line with the peaks, which are given in bins.
        SVConstrainRegionPitchRange(regions, stepLists, 20, static_cast<float>(SVDetectionFrequencyOfPitchIndex(240)),
            static_cast<float>(SVDetectionFrequencyOfPitchIndex(300)),
            static_cast<float>(SVDetectionFrequencyOfPitchIndex(180)));
        // Regions are removed from the list passed in. The count is asserted before the pitch is
        // looked at, as the pitch matters only for a region that stayed.
        ASSERT_EQ(regions->getCount(), c.stays ? 1 : 0);
        if (c.stays)
            EXPECT_EQ(SVDetectionPitchIndexOfFrequency(region->getPitch()), c.pitchBin);
    }
}

TEST_F(SVPeriodTrackingTest, RegionBoundariesTileTheDuration)
{
    // Three stable regions; the gap after the first has its quietest frame at
    // 0.4 s, the gap after the second is flat, and a separation may mark the
    // third's start.
    struct Case {
        bool separation;
        // The second region ends at 0.7 s, which is frame 308.7. The flat gap therefore closes at
        // frame 308, about 0.698 s, slightly before the region's own end.
        double secondEnd;
        const char* why;
    };
    const Case cases[] = {
        { false, 308.0 / kFrameRate, "a flat gap ends at its first frame" },
        { true, 0.712, "the next region's separation sets the end" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        GNList* regions = GNList::createWithObjects(
            SVDetectionRegion::createWithTimes(0.1, 0.3, SVDetectionRegion::kStablePitch),
            SVDetectionRegion::createWithTimes(0.5, 0.7, SVDetectionRegion::kStablePitch),
            SVDetectionRegion::createWithTimes(0.72, 0.9, SVDetectionRegion::kStablePitch));
        GNList* separations = GNList::create();
        if (c.separation) {
            // The separation has two times, 0.715 and 0.712. The boundary must follow the second
            // one, so the two differ to show which was used.
            SVRawNoteSeparation* separation = SVRawNoteSeparation::createWithTimeValueAndKind(0.715, 1.0f, 1);
            separation->setSecondTime(0.712);
            separations->addObject(separation);
        }
        std::vector<float> level(442, 1.0f);
        // One quiet frame in an otherwise level signal marks where the first gap, from 0.3 to 0.5
        // s, must be split.
        level[176] = 0.2f;
        GNList* stepLists = pitchPeakSteps(std::vector<std::vector<std::pair<int32_t, float>>>(50));
        SVSetRegionBoundaries(separations, regions, stepLists, 50, level.data(), 0.5f, kFrameRate, 0.07f, 1.0);
        const auto at = [regions](int32_t i) { return static_cast<SVDetectionRegion*>(regions->getObjectAtIndex(i)); };
        // Each outer end must equal the next outer start, with the first at 0 and the last at the
        // full duration of 1.0, so the regions cover the time without gap or overlap.
        EXPECT_DOUBLE_EQ(at(0)->getOuterStart(), 0.0);
        EXPECT_DOUBLE_EQ(at(0)->getOuterEnd(), 176.0 / kFrameRate);
        EXPECT_DOUBLE_EQ(at(1)->getOuterStart(), 176.0 / kFrameRate);
        EXPECT_DOUBLE_EQ(at(1)->getOuterEnd(), c.secondEnd);
        EXPECT_DOUBLE_EQ(at(2)->getOuterStart(), c.secondEnd);
        EXPECT_DOUBLE_EQ(at(2)->getOuterEnd(), 1.0);
        EXPECT_EQ(at(2)->getSeparation() != nullptr, c.separation);
        // In the flat case the end drops from 0.7 to about 0.698; with the separation the outer
        // end is 0.712 and the end stays at 0.7.
        EXPECT_DOUBLE_EQ(at(1)->getEnd(), std::min(0.7, c.secondEnd)) << "the end is lowered to the outer end";
    }
}
