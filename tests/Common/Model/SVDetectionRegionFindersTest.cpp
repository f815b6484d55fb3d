/*
 * Builds short per-frame curves with known steps and checks that the silence, noise and level jump
 * finders turn them into regions at the expected places. The finders work on frames but report
 * region times in seconds, so the checks multiply by the frame rate to get back to frame numbers.
 * Several lists start with a placeholder region, which shows whether a finder replaces the
 * contents of the list or adds to them: the silence and level jump finders replace, the noise
 * finder appends. Positions are mostly compared with a tolerance of a few frames, while ends at
 * the edge of the curve are compared exactly.
 */
#include "Common/Model/SVDetectionRegionFinders.h"

#include "Common/Model/SVDetectionRegion.h"
#include "GNFoundation/GNList.h"
#include "tests/support/TestHelpers.h"

#include <cmath>
#include <utility>
#include <vector>

namespace {

constexpr double kFrameRate = 441.0;

// Joins runs of equal values in the order given, so the run counts add up to frame positions: {
// 100, quiet }, { 200, loud } gives 300 frames with the step at frame 100. Counts must not be
// negative, because they are cast to size_t.
std::vector<float> curveOf(std::initializer_list<std::pair<int, float>> parts)
{
    std::vector<float> values;
    for (auto [count, value] : parts)
        values.insert(values.end(), static_cast<size_t>(count), value);
    return values;
}

class SVDetectionRegionFindersTest : public PoolTest {
protected:
    // The cast is unchecked, so the list may hold nothing but SVDetectionRegion objects. Callers
    // assert the count first, so that the index is valid.
    static SVDetectionRegion* regionAt(GNList* regions, int32_t index)
    {
        return static_cast<SVDetectionRegion*>(regions->getObjectAtIndex(index));
    }
};

} // namespace

TEST_F(SVDetectionRegionFindersTest, SilenceRegionsAndGate)
{
    struct Case {
        std::vector<float> level;
        std::vector<std::pair<int, int>> silences;  // frames [start, end)
        const char* why;
    };
    const float loud = 1.0f;
    const float quiet = 0.001f;
    const Case cases[] = {
        { curveOf({ { 100, quiet }, { 200, loud } }), { { 0, 100 } }, "a level starting below opens a silence at 0" },
        { curveOf({ { 100, loud }, { 8, quiet }, { 100, loud } }), {}, "a dip of less than 11 frames is no silence" },
        { curveOf({ { 100, loud }, { 60, quiet }, { 100, loud } }), { { 100, 160 } }, "a silence in the middle" },
        { curveOf({ { 50, loud } }), {}, "no silence" },
        { curveOf({ { 50, 0.0f } }), { { 0, 50 } }, "all silent" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const auto n = static_cast<int32_t>(c.level.size());
        // The placeholder must be gone after the call, since the count below has to equal the
        // number of expected silences alone.
        GNList* regions = GNList::createWithObjects(SVDetectionRegion::createWithTimes(9, 9, 3));
        // 7 is neither of the two gate values, so a frame the finder failed to write would show up
        // in the comparison with the expected gate.
        std::vector<int32_t> gate(static_cast<size_t>(n), 7);
        SVDetection_findSilenceRegions(regions, gate.data(), c.level.data(), n, 0.025f, 0.02f, kFrameRate);
        ASSERT_EQ(regions->getCount(), static_cast<int32_t>(c.silences.size()));
        std::vector<int32_t> expectedGate(static_cast<size_t>(n), 1);
        for (size_t r = 0; r < c.silences.size(); ++r) {
            SVDetectionRegion* region = regionAt(regions, static_cast<int32_t>(r));
            EXPECT_EQ(region->getKind(), SVDetectionRegion::kSilence);
            // The smoothing of the level moves the borders by a few frames.
            EXPECT_NEAR(region->getStart() * kFrameRate, c.silences[r].first, 8.0);
            EXPECT_NEAR(region->getEnd() * kFrameRate, c.silences[r].second, 8.0);
            // The expected gate is built from the reported borders, not from the nominal ones, so
            // gate and regions must agree to the frame even where both have moved. Rounding undoes
            // the division by the frame rate, and the end frame itself is already open.
            const auto start = static_cast<int32_t>(std::lround(region->getStart() * kFrameRate));
            const auto end = static_cast<int32_t>(std::lround(region->getEnd() * kFrameRate));
            std::fill(expectedGate.begin() + start, expectedGate.begin() + end, 0);
        }
        EXPECT_EQ(gate, expectedGate);
    }
    // A silence that reaches the end counts even when shorter than the
    // minimum of 11 frames.
    {
        // The quiet run is 14 frames long, yet the region found must be shorter than 11, so it has
        // to begin after frame 103. Its end is the frame count, 114, and not the last index.
        std::vector<float> level = curveOf({ { 100, loud }, { 14, quiet } });
        GNList* regions = GNList::create();
        SVDetection_findSilenceRegions(regions, nullptr, level.data(), 114, 0.025f, 0.02f, kFrameRate);
        ASSERT_EQ(regions->getCount(), 1);
        EXPECT_DOUBLE_EQ(regionAt(regions, 0)->getEnd(), 114 / kFrameRate);
        EXPECT_LT((regionAt(regions, 0)->getEnd() - regionAt(regions, 0)->getStart()) * kFrameRate, 11.0);
    }
    // Without a gate the regions still come; without both nothing happens.
    std::vector<float> level = curveOf({ { 100, quiet }, { 100, loud } });
    GNList* regions = GNList::create();
    SVDetection_findSilenceRegions(regions, nullptr, level.data(), 200, 0.025f, 0.02f, kFrameRate);
    EXPECT_EQ(regions->getCount(), 1);
    SVDetection_findSilenceRegions(nullptr, nullptr, level.data(), 200, 0.025f, 0.02f, kFrameRate);
    // The gate is filled even when no list is passed. Frames 10 and 190 are far from the step at
    // 100, so a shifted border cannot affect them.
    std::vector<int32_t> gate(200, 5);
    SVDetection_findSilenceRegions(nullptr, gate.data(), level.data(), 200, 0.025f, 0.02f, kFrameRate);
    EXPECT_EQ(gate[10], 0);
    EXPECT_EQ(gate[190], 1);
}

TEST_F(SVDetectionRegionFindersTest, NoiseRegionsAboveTheFloor)
{
    // Each curve, voicing and gate below must cover exactly this many frames, as the finder gets
    // one count for all of them.
    const int32_t n = 400;
    struct Case {
        std::vector<float> noise;
        std::vector<float> voicing;
        std::vector<int32_t> gate;
        int32_t regions;
        const char* why;
    };
    const std::vector<float> unvoiced(n, 0.0f);
    const std::vector<int32_t> open(n, 1);
    // Noise curves stay below 1, the floor of voiced frames.
    const std::vector<float> burst = curveOf({ { 100, 0.0f }, { 100, 0.95f }, { 200, 0.0f } });
    // Voicing is raised over exactly the frames of the burst, so this case differs from the first
    // only in the floor: 0.95 would be an excess over 0 but stays under 1.0.
    std::vector<float> voicedBurst = unvoiced;
    std::fill(voicedBurst.begin() + 100, voicedBurst.begin() + 200, 0.9f);
    // The gate closes 10 frames before the burst and opens 10 frames after it, so no edge of the
    // burst lies in open frames.
    std::vector<int32_t> closedBurst = open;
    std::fill(closedBurst.begin() + 90, closedBurst.begin() + 210, 0);
    const Case cases[] = {
        { burst, unvoiced, open, 1, "a long excess over the floor" },
        { curveOf({ { 100, 0.0f }, { 4, 0.95f }, { 296, 0.0f } }), unvoiced, open, 0, "too short" },
        { burst, voicedBurst, open, 0, "voiced frames are never noise (floor 1.0)" },
        { burst, unvoiced, closedBurst, 0, "gated frames carry no noise" },
        { curveOf({ { 300, 0.95f }, { 100, 0.0f } }), unvoiced, open, 1, "noise from the first frame" },
        { curveOf({ { 300, 0.0f }, { 100, 0.95f } }), unvoiced, open, 1, "noise open at the end" },
    };
    const std::vector<float> floor(n, 0.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        GNList* regions = GNList::createWithObjects(SVDetectionRegion::createWithTimes(9, 9, 3));
        SVDetection_findNoiseRegions(regions, c.noise.data(), c.voicing.data(), floor.data(), c.gate.data(), n, 10.0f,
            5.0f, 0.5f, 0.015f, kFrameRate);
        // The noise finder appends.
        ASSERT_EQ(regions->getCount(), 1 + c.regions);
        // Index 0 is still the placeholder, so the regions that were found start at 1.
        for (int32_t r = 1; r < regions->getCount(); ++r) {
            EXPECT_EQ(regionAt(regions, r)->getKind(), SVDetectionRegion::kNoise);
            EXPECT_LT(regionAt(regions, r)->getStart(), regionAt(regions, r)->getEnd());
        }
    }
    // Starting from an empty list puts the burst at index 0, where its borders can be checked
    // against frames 100 and 200.
    GNList* regions = GNList::create();
    SVDetection_findNoiseRegions(regions, burst.data(), unvoiced.data(), floor.data(), open.data(), n, 10.0f, 5.0f,
        0.5f, 0.015f, kFrameRate);
    ASSERT_EQ(regions->getCount(), 1);
    EXPECT_NEAR(regionAt(regions, 0)->getStart() * kFrameRate, 100, 5);
    EXPECT_NEAR(regionAt(regions, 0)->getEnd() * kFrameRate, 200, 5);
}

TEST_F(SVDetectionRegionFindersTest, LevelJumpRegions)
{
    // A quiet stretch below the level threshold, a jump to a level ten times
    // higher held for 0.3 s, and back.
    std::vector<float> level = curveOf({ { 200, 0.05f }, { 132, 0.5f }, { 200, 0.05f } });
    GNList* regions = GNList::createWithObjects(SVDetectionRegion::createWithTimes(9, 9, 3));
    SVDetection_findDynamicRegions(regions, level.data(), static_cast<int32_t>(level.size()), 0.02f, 0.9f, 1.1f, 0.1f,
        5.0f, 60.0f, kFrameRate);
    ASSERT_EQ(regions->getCount(), 1);
    EXPECT_EQ(regionAt(regions, 0)->getKind(), SVDetectionRegion::kLevelJump);
    EXPECT_NEAR(regionAt(regions, 0)->getStart() * kFrameRate, 200, 10);
    // The end may lie up to 40 frames (about 91 ms) away from the drop, against 10 frames for the
    // start.
    EXPECT_NEAR(regionAt(regions, 0)->getEnd() * kFrameRate, 332, 40);

    // A steady level above the threshold never falls below its long average:
    // one region to the end. Silence gives none.
    std::vector<float> flat(300, 0.5f);
    // The list still holds the region of the previous call, so a count of 1 also shows that it was
    // replaced.
    SVDetection_findDynamicRegions(regions, flat.data(), 300, 0.02f, 0.9f, 1.1f, 0.1f, 5.0f, 60.0f, kFrameRate);
    ASSERT_EQ(regions->getCount(), 1);
    // A region still open at the end closes at the last frame index, 299, unlike a silence, which
    // ends at the frame count.
    EXPECT_DOUBLE_EQ(regionAt(regions, 0)->getEnd(), 299 / kFrameRate);
    std::vector<float> silence(300, 0.0f);
    SVDetection_findDynamicRegions(regions, silence.data(), 300, 0.02f, 0.9f, 1.1f, 0.1f, 5.0f, 60.0f, kFrameRate);
    EXPECT_EQ(regions->getCount(), 0);
    SVDetection_findDynamicRegions(regions, level.data(), 0, 0.02f, 0.9f, 1.1f, 0.015f, 5.0f, 60.0f, kFrameRate);
    EXPECT_EQ(regions->getCount(), 0);
}
