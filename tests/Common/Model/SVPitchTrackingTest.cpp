/*
 * Checks how separate pitch peaks become pitches and how curves become regions.
 * SVDetection_linkPitchPeaks joins peaks of neighbouring steps, and
 * SVDetection_findBestPitchInPitchPeaksList then follows those links and writes pitch and best
 * time into a region, so linking has to run first. On the segment side, SVFindSegmentEvents
 * reduces two curves to signed onset and end events, SVAddSegmentRegions turns such events into
 * timed regions, and SVDetection_findStableSegments produces regions from amplitude and
 * periodicity curves. The region-filling calls replace what the list held before.
 */
#include "Common/Model/SVPitchTracking.h"

#include "Common/Model/SVDetectionRegion.h"
#include "Common/Model/SVPitchMatrix.h"
#include "Common/Model/SVPitchMatrixPeak.h"
#include "Common/Model/SVSegmentEvents.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNRef.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PitchPeakSteps.h"
#include "tests/support/TestHelpers.h"

#include <cmath>
#include <utility>
#include <vector>

namespace {

class SVPitchTrackingTest : public PoolTest {
protected:
    // A pair is a pitch index and a raw value. The outer position is the step and the inner one
    // the rank, so the order inside a step matters to the results.
    static GNList* stepsWith(const std::vector<std::vector<std::pair<int32_t, float>>>& steps)
    {
        return pitchPeakSteps(steps);
    }
    static SVPitchMatrixPeak* peak(GNList* steps, int32_t step, int32_t rank) { return pitchPeakAt(steps, step, rank); }

    static SVDetectionRegion* regionAt(GNList* regions, int32_t index)
    {
        return static_cast<SVDetectionRegion*>(regions->getObjectAtIndex(index));
    }
};

} // namespace

TEST_F(SVPitchTrackingTest, LinksTheNearestUnlinkedCandidateBelowFourSemitones)
{
    struct Case {
        std::vector<std::vector<std::pair<int32_t, float>>> steps;
        int32_t linkedRank;  // rank in step 0 that links to step 1's first peak, -1 none
        const char* why;
    };
    // Distances are in pitch indexes, five to a semitone, so four semitones are 20 and the limit
    // is exclusive. Peaks of the earlier step choose in rank order: in the second case 100 takes
    // the peak at 105 although 104 is nearer, and 104 is left without a link.
    const Case cases[] = {
        { { { { 100, 1 }, { 110, 1 } }, { { 105, 1 } } }, 0, "equal distance: the first peak of the step wins" },
        { { { { 100, 1 }, { 104, 1 } }, { { 105, 1 } } }, 0, "first come: a linked peak is taken" },
        { { { { 100, 1 } }, { { 120, 1 } } }, -1, "exactly 20 apart: not linked" },
        { { { { 100, 1 } }, { { 119, 1 } } }, 0, "19 apart: linked" },
        { { { { 100, 1 } }, {} }, -1, "an empty next step" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        GNList* steps = stepsWith(c.steps);
        SVDetection_linkPitchPeaks(steps, 2);
        for (int32_t r = 0; r < static_cast<int32_t>(c.steps[0].size()); ++r) {
            SVPitchMatrixPeak* p = peak(steps, 0, r);
            EXPECT_EQ(p->getRank(), r);
            // Step 1 is read only in this branch because it is empty in the last case, where
            // linkedRank is -1.
            if (r == c.linkedRank) {
                // A link is stored on both peaks, forward on the earlier and backward on the
                // later, and the two must agree.
                ASSERT_EQ(p->getNext(), peak(steps, 1, 0));
                EXPECT_EQ(peak(steps, 1, 0)->getPrevious(), p);
                EXPECT_TRUE(peak(steps, 1, 0)->isLinked());
            } else {
                EXPECT_EQ(p->getNext(), nullptr);
            }
        }
    }
    // Linking again clears the old links first.
    GNList* steps = stepsWith({ { { 100, 1 } }, { { 101, 1 } } });
    SVDetection_linkPitchPeaks(steps, 2);
    // With step 1 emptied, the second pass finds no partner. If old links were not cleared, the
    // peak in step 0 would go on pointing at a peak that has left the list.
    static_cast<GNList*>(steps->getObjectAtIndex(1))->removeAllObjects();
    SVDetection_linkPitchPeaks(steps, 2);
    EXPECT_EQ(peak(steps, 0, 0)->getNext(), nullptr);
}

TEST_F(SVPitchTrackingTest, BestPitchFollowsTheStrongestLongChain)
{
    const double step = SVDetectionStepDuration;
    struct Case {
        std::vector<std::vector<std::pair<int32_t, float>>> steps;
        double expectedIndex;  // -1 for no pitch
        double bestTime;
        const char* why;
    };
    // Length is judged before strength: with a longest chain of 4 the cut is 0.7 x 4 = 2.8, so a
    // lone peak at 0.99 loses to four at 0.9. The limit of 0.4 is exclusive, and among equal
    // values the earliest step gives the best time. In the last case rank 0 at 200 links to rank 1
    // at 200, so the chain keeps a mean of 200 although step 1 also holds a stronger peak at 260.
    const Case cases[] = {
        { { { { 200, 0.9f } }, { { 202, 0.95f } }, { { 204, 0.8f } } }, 202.0, 1 * step,
            "one chain: its mean index, the time of its most periodic peak" },
        { { { { 200, 0.3f } }, { { 200, 0.4f } }, { { 200, 0.35f } } }, -1.0, -1.0,
            "no raw value above 0.4: no pitch" },
        { { { { 200, 0.5f } }, { { 200, 0.6f } }, { { 300, 0.9f } }, { { 300, 0.95f } } }, 300.0, 3 * step,
            "chains of length 2 are all kept; the stronger wins" },
        { { { { 100, 0.9f } }, { { 100, 0.9f } }, { { 100, 0.9f } }, { { 100, 0.9f } }, { { 300, 0.99f } } }, 100.0,
            0 * step, "a chain shorter than 0.7 x the longest is dropped" },
        { { { { 200, 0.9f } }, {}, { { 200, 0.9f } } }, 200.0, 0.0,
            "an empty step leaves no link: two chains of one" },
        { { { { 200, 0.8f }, { 260, 0.1f } }, { { 260, 0.9f }, { 200, 0.5f } }, { { 200, 0.8f } }, { { 200, 0.8f } } },
            200.0, 0.0, "a one-step excursion to the second candidate stays in the chain" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        GNList* steps = stepsWith(c.steps);
        const auto count = static_cast<int32_t>(c.steps.size());
        SVDetection_linkPitchPeaks(steps, count);
        SVDetectionRegion* region
            = SVDetectionRegion::createWithTimes(0.0, count * step, SVDetectionRegion::kStablePitch);
        SVPitchMatrixPeak* chosen = SVDetection_findBestPitchInPitchPeaksList(count, steps, region, true);
        // No pitch shows in two ways that must agree: a null result, and -1 for both values of the
        // region.
        if (c.expectedIndex < 0) {
            EXPECT_EQ(chosen, nullptr);
            EXPECT_EQ(region->getPitch(), -1.0f);
            EXPECT_EQ(region->getBestTime(), -1.0);
        } else {
            ASSERT_NE(chosen, nullptr);
            // The mean is taken over indexes and then converted to a frequency: (200 + 202 + 204)
            // / 3 = 202 in the first case. The best time is the step number times the step
            // duration.
            EXPECT_NEAR(region->getPitch(), SVDetectionFrequencyOfPitchIndex(c.expectedIndex), 1e-3);
            EXPECT_NEAR(region->getBestTime(), c.bestTime, 1e-9);
        }
    }
}

TEST_F(SVPitchTrackingTest, RankBeyondTheListLogsAndTakesTheLast)
{
    // The excursion asks for rank 1 in a step that holds one peak.
    GNList* steps = stepsWith({ { { 200, 0.9f }, { 230, 0.1f } }, { { 230, 0.9f }, { 201, 0.9f } },
        { { 200, 0.9f } }, { { 200, 0.9f } } });
    // The peak at 200 links to 201, which is rank 1 of step 1, because 230 is 30 away. From 201
    // the chain goes on to 200 in steps 2 and 3, so it asks for rank 1 in step 1.
    SVDetection_linkPitchPeaks(steps, 4);
    // Break the excursion's target: step 1 loses its second peak after
    // linking (kept alive so that the link still leads to it).
    GNRef<SVPitchMatrixPeak> kept = peak(steps, 1, 1);
    // The list now holds one peak, so rank 1 is past its end while the link still leads there.
    // Removing the peak before linking would leave no chain that asks for that rank in step 1.
    static_cast<GNList*>(steps->getObjectAtIndex(1))->removeLastObject();
    // The capture is created before the search so that the message falls within its lifetime.
    LogCapture log;
    SVDetectionRegion* region = SVDetectionRegion::createWithTimes(0.0, 0.06, SVDetectionRegion::kStablePitch);
    SVDetection_findBestPitchInPitchPeaksList(4, steps, region, false);
    EXPECT_TRUE(log.contains("Debug Warning: SVDetection_findBestPitchInPitchPeaksList, valueRankIndex"));
}

// The shared core of the stable-pitch and level-jump finders, on a short
// curve S over a long curve G of 1 (ratios equal S) unless stated.
TEST(SVFindSegmentEvents, OnsetsEndsDropsAndMerges)
{
    struct Case {
        std::vector<float> s;
        std::vector<float> g;  // empty: all 1
        // A run shorter than this is dropped, and one shorter than twice this also needs a ratio
        // above 1. With a minimum of 3, a run of 4 frames is short of 6: at 0.9 it goes, at 2.0 it
        // stays.
        double minimumFrames;
        std::vector<SVSegmentEvent> expected;
        const char* why;
    };
    // Expands pairs of count and value into a curve. Adding up the counts gives the frame numbers
    // used in the expected events: counts 1, 4 and 3 put the onset at 1 and the end at 5.
    auto run = [](std::initializer_list<std::pair<int, float>> parts) {
        std::vector<float> values;
        for (auto [count, value] : parts)
            values.insert(values.end(), static_cast<size_t>(count), value);
        return values;
    };
    // A positive value marks an onset and holds the smallest ratio leading up to it. A negative
    // one marks the first frame after a run and holds minus the run's largest ratio. In the second
    // case the run at frames 2 to 4 is dropped, but the 0.3 at frame 1 still counts, so the onset
    // at 7 carries 0.3 and not the 0.5 just before it.
    const Case cases[] = {
        { run({ { 2, 0.5f }, { 3, 2.0f }, { 5, 0.5f } }), {}, 5, {}, "a run shorter than the minimum leaves nothing" },
        { run({ { 1, 0.5f }, { 1, 0.3f }, { 3, 2.0f }, { 1, 0.6f }, { 1, 0.5f }, { 12, 2.0f }, { 3, 0.5f } }), {}, 5,
            { { 7, 0.3f }, { 19, -2.0f } }, "the smallest ratio of a dropped run carries into the next onset" },
        { run({ { 1, 0.5f }, { 4, 0.9f }, { 3, 0.5f } }), {}, 3, {},
            "shorter than twice the minimum without a jump above 1: dropped" },
        { run({ { 1, 0.5f }, { 4, 2.0f }, { 3, 0.5f } }), {}, 3, { { 1, 0.5f }, { 5, -2.0f } },
            "shorter than twice the minimum with a jump: kept" },
        { run({ { 1, 0.5f }, { 8, 2.0f }, { 2, 0.9f }, { 1, 1.8f }, { 7, 3.0f }, { 2, 0.5f } }),
            run({ { 9, 1.0f }, { 2, 0.45f }, { 10, 1.0f } }), 3, { { 1, 0.5f }, { 19, -3.0f } },
            "a close second run whose onset is 0.9 of the first's largest merges" },
        { run({ { 1, 0.5f }, { 8, 2.0f }, { 2, 0.9f }, { 1, 1.5f }, { 7, 3.0f }, { 2, 0.5f } }),
            run({ { 9, 1.0f }, { 2, 0.45f }, { 10, 1.0f } }), 3,
            { { 1, 0.5f }, { 9, -2.0f }, { 11, 1.5f }, { 19, -3.0f } }, "a clearer second onset stays apart" },
        { run({ { 2, 0.5f }, { 4, 2.0f } }), {}, 3, { { 2, 0.5f } }, "a run open at the end has no end event" },
        { run({ { 3, 0.0f } }), run({ { 3, 0.0f } }), 1, {}, "silence has no ratio and no event" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<float> g = c.g.empty() ? std::vector<float>(c.s.size(), 1.0f) : c.g;
        // Both curves are read with a single count, so a case with unequal lengths would read past
        // the shorter one.
        ASSERT_EQ(g.size(), c.s.size());
        std::vector<SVSegmentEvent> events;
        // In the two cases with their own G, the ratio at frames 9 and 10 is 0.9 / 0.45 = 2, and a
        // second run starts at 11. An onset of 1.8 is 0.9 of the first run's largest ratio, 2, so
        // the runs merge into one that ends with -3. An onset of 1.5 is only 0.75 of it, so both
        // runs keep their events.
        SVFindSegmentEvents(c.s.data(), g.data(), static_cast<int32_t>(c.s.size()), 0.75f, 1.0f, 0.5f,
            c.minimumFrames, events);
        ASSERT_EQ(events.size(), c.expected.size());
        for (size_t e = 0; e < events.size(); ++e) {
            EXPECT_EQ(events[e].position, c.expected[e].position) << e;
            EXPECT_FLOAT_EQ(events[e].value, c.expected[e].value) << e;
        }
    }
}

TEST_F(SVPitchTrackingTest, SegmentRegionsRunFromOnsetToTheNextEvent)
{
    // The list starts with an unrelated region. A count of 3 afterwards shows that the call
    // replaces the contents instead of appending to them.
    GNList* regions = GNList::createWithObjects(SVDetectionRegion::createWithTimes(5, 6, 0));
    // Positions are divided by the rate of 10, so the onset at 2 and the end at 10 give 0.2 to 1.0
    // s. The onset at 30 has no event after it, so its region closes at the last frame, (41 - 1) /
    // 10 = 4.0 s.
    const std::vector<SVSegmentEvent> events { { 2, 0.5f }, { 10, -2.0f }, { 12, 1.0f }, { 20, -1.0f }, { 30, 0.4f } };
    SVAddSegmentRegions(regions, events, 41, 10.0, SVDetectionRegion::kLevelJump);
    ASSERT_EQ(regions->getCount(), 3);
    const double expected[][2] = { { 0.2, 1.0 }, { 1.2, 2.0 }, { 3.0, 4.0 } };
    for (int32_t r = 0; r < 3; ++r) {
        EXPECT_DOUBLE_EQ(regionAt(regions, r)->getStart(), expected[r][0]);
        EXPECT_DOUBLE_EQ(regionAt(regions, r)->getEnd(), expected[r][1]);
        EXPECT_EQ(regionAt(regions, r)->getKind(), SVDetectionRegion::kLevelJump);
        EXPECT_EQ(regionAt(regions, r)->getOuterStart(), regionAt(regions, r)->getStart());
    }
}

TEST_F(SVPitchTrackingTest, StableSegmentsOfLoudPeriodicStretches)
{
    // 50 steps per second: silence, 0.5 s of a loud periodic stretch,
    // silence, 0.5 s of a loud but aperiodic stretch, and a periodic stretch
    // open at the end.
    std::vector<float> amplitude(150, 0.0f);
    std::vector<float> periodicity(150, 0.0f);
    // The upper bound is exclusive, so filling up to 150 reaches the last element and leaves the
    // final stretch open.
    auto fill = [&](int from, int to, float a, float p) {
        for (int i = from; i < to; ++i) {
            amplitude[i] = a;
            periodicity[i] = p;
        }
    };
    // At 50 frames per second these stretches start at 0.4, 1.4 and 2.4 s. The middle one is as
    // loud as the others, so only its periodicity of 0.3 can rule it out.
    fill(20, 45, 0.5f, 0.95f);
    fill(70, 95, 0.5f, 0.3f);
    fill(120, 150, 0.5f, 0.95f);
    GNList* regions = GNList::createWithObjects(SVDetectionRegion::createWithTimes(5, 6, 0));
    SVDetection_findStableSegments(regions, amplitude.data(), nullptr, periodicity.data(), 150, 0.06f, 0.75f, 1.0f,
        0.01f, 0.6f, 0.0f, 0.0f, 8.0f, 5.0f, 50.0);
    ASSERT_EQ(regions->getCount(), 2);
    // One frame is 0.02 s, so the start may be off by a frame and the end by five; 1e-9 absorbs
    // rounding.
    EXPECT_NEAR(regionAt(regions, 0)->getStart(), 0.4, 0.02 + 1e-9);
    EXPECT_NEAR(regionAt(regions, 0)->getEnd(), 0.9, 0.1);
    EXPECT_EQ(regionAt(regions, 0)->getKind(), SVDetectionRegion::kStablePitch);
    EXPECT_NEAR(regionAt(regions, 1)->getStart(), 2.4, 0.02 + 1e-9);
    // An open stretch closes at the last frame, 149, not at the count of 150, hence 2.98 s.
    EXPECT_DOUBLE_EQ(regionAt(regions, 1)->getEnd(), 149 / 50.0);

    // An attenuation of 1 removes a stretch.
    std::vector<float> attenuation(150, 0.0f);
    // Only the final stretch is attenuated, so the one at 0.4 s has to survive and the count falls
    // to 1.
    for (int i = 120; i < 150; ++i)
        attenuation[i] = 1.0f;
    SVDetection_findStableSegments(regions, amplitude.data(), attenuation.data(), periodicity.data(), 150, 0.06f,
        0.75f, 1.0f, 0.01f, 0.6f, 0.0f, 0.0f, 8.0f, 5.0f, 50.0);
    EXPECT_EQ(regions->getCount(), 1);

    // A steady periodicity has no dip: no split.
    SVDetection_findStableSegments(regions, amplitude.data(), nullptr, periodicity.data(), 150, 0.06f, 0.75f, 1.0f,
        0.01f, 0.6f, 0.0f, 0.0f, 8.0f, 5.0f, 50.0);
    // The final stretch is back once the attenuation is null again, so nothing is carried over
    // from the call before.
    EXPECT_EQ(regions->getCount(), 2);

    // A deep dip of the periodicity inside a loud stretch splits it there.
    std::vector<float> dipped = periodicity;
    // Frames 30 to 33 lie inside the stretch of frames 20 to 44, which leaves 10 frames before the
    // dip and 11 after it.
    for (int i = 30; i < 34; ++i)
        dipped[i] = 0.45f;
    SVDetection_findStableSegments(regions, amplitude.data(), nullptr, dipped.data(), 150, 0.06f, 0.75f, 1.0f, 0.01f,
        0.6f, 0.0f, 0.0f, 8.0f, 5.0f, 50.0);
    ASSERT_EQ(regions->getCount(), 3);
    // Region 1 is now the second part of the split stretch, and the open one has moved to index 2.
    // The tolerance accepts starts from 0.559 to 0.681 s, about frames 28 to 34, so the cut must
    // fall at the dip.
    EXPECT_NEAR(regionAt(regions, 1)->getStart(), 0.62, 0.061);

    // Silence and empty input give no region and no failure.
    std::vector<float> zeros(150, 0.0f);
    // The list still holds three regions here, so a count of 0 shows that it is emptied even when
    // nothing is found.
    SVDetection_findStableSegments(regions, zeros.data(), nullptr, zeros.data(), 150, 0.06f, 0.75f, 1.0f, 0.01f,
        0.6f, 0.0f, 0.0f, 8.0f, 5.0f, 50.0);
    EXPECT_EQ(regions->getCount(), 0);
    // With a count of 0 there is no last frame at which a region could close, although the
    // pointers are still valid.
    SVDetection_findStableSegments(regions, zeros.data(), nullptr, zeros.data(), 0, 0.06f, 0.75f, 1.0f, 0.01f, 0.6f,
        0.0f, 0.0f, 8.0f, 5.0f, 50.0);
    EXPECT_EQ(regions->getCount(), 0);
}
