#include "Common/Model/SVNoteSegmentation.h"

#include "Common/Model/RKPosValue.h"
#include "Common/Model/SVDetectionNumericRoutines.h"
#include "Common/Model/SVDetectionRegion.h"
#include "Common/Model/SVRawNote.h"
#include "Common/Model/SVRawNoteSeparation.h"
#include "GNFoundation/GNList.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SyntheticSignals.h"
#include "tests/support/TestHelpers.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using Separation = SVRawNoteSeparation;

constexpr double kFps = 441.0;

Separation* separation(double time, float strength, int32_t kind, float firstPeak = 1.0f, float levelRise = 1.0f,
    float levelAtOnset = 0.0f)
{
    Separation* s = Separation::createWithTimeValueAndKind(time, strength, kind);
    s->setAuxiliaryValueAtIndex(firstPeak, Separation::kFirstPeak);
    s->setAuxiliaryValueAtIndex(levelRise, Separation::kLevelRise);
    s->setAuxiliaryValueAtIndex(levelAtOnset, Separation::kLevelAtOnset);
    return s;
}

Separation* at(GNList* list, int32_t index)
{
    return static_cast<Separation*>(list->getObjectAtIndex(index));
}

std::vector<double> timesOf(GNList* list)
{
    std::vector<double> times;
    for (int32_t i = 0; i < list->getCount(); ++i)
        times.push_back(at(list, i)->getTime());
    return times;
}

class SVNoteSegmentationTest : public PoolTest { };

} // namespace

TEST_F(SVNoteSegmentationTest, OnsetsInSamples)
{
    // Silence: both followers rest at the floor, ratios of exactly 1, an onset
    // curve of 0 (after the half first frame) and no onsets.
    const int32_t count = 44100;
    const int32_t frames = 441;
    std::vector<float> silence(count, 0.0f);
    std::vector<float> scratch(count), onset(frames, -9), rms(frames, -9);
    GNList* onsets = GNList::create();
    SVDetectOnsetsInSamples(scratch.data(), count, frames, silence.data(), onset.data(), rms.data(), onsets, 0.03f,
        0.0025f, 44100.0, kFps);
    for (int32_t k = 1; k < frames; ++k) {
        ASSERT_EQ(onset[k], 0.0f) << k;
        ASSERT_EQ(rms[k], 0.0f) << k;
    }
    EXPECT_EQ(onsets->getCount(), 0);
    // A floor of 0 on silence keeps the ratios at 1 instead of 0 / 0.
    SVDetectOnsetsInSamples(scratch.data(), count, frames, silence.data(), onset.data(), rms.data(), onsets, 0.0f,
        0.0025f, 44100.0, kFps);
    EXPECT_EQ(onset[100], 0.0f);
    EXPECT_EQ(onsets->getCount(), 0);

    // A tone starting at 0.4 s: one onset within a millisecond of it, and the
    // RMS of the tone after it.
    const SyntheticSignal burst = synthesizeTone(
        44100.0, 1.0, [](double t) { return t >= 0.4 ? 440.0 : 0.0; }, [](double) { return 0.5; });
    SVDetectOnsetsInSamples(scratch.data(), count, frames, burst.samples.data(), onset.data(), rms.data(), onsets,
        0.03f, 0.0025f, 44100.0, kFps);
    // The ripple of the followers on the steady tone gives small onsets too;
    // the strongest lies at the start.
    ASSERT_GT(onsets->getCount(), 0);
    onsets->sortUsingFunction(RKPosValue::compareByValueDescending, nullptr);
    auto* found = static_cast<RKPosValue*>(onsets->getObjectAtIndex(0));
    EXPECT_NEAR(found->getPosition(), 0.4, 0.001);
    EXPECT_GT(found->getValue(), 1.0);
    EXPECT_LT(static_cast<RKPosValue*>(onsets->getObjectAtIndex(1))->getValue(), 0.2 * found->getValue());
    EXPECT_NEAR(rms[300], 0.5 / std::sqrt(2.0), 0.01);
    // More frames than samples: the last values repeat.
    std::vector<float> longOnset(500), longRms(500);
    SVDetectOnsetsInSamples(scratch.data(), count, 500, burst.samples.data(), longOnset.data(), longRms.data(),
        nullptr, 0.03f, 0.0025f, 44100.0, kFps);
    EXPECT_EQ(longRms[499], longRms[440]);
}

TEST_F(SVNoteSegmentationTest, RegionCutoffList)
{
    auto region = [](double start, double end, float pitch) {
        SVDetectionRegion* r = SVDetectionRegion::createWithTimes(start, end, SVDetectionRegion::kStablePitch);
        r->setPitch(pitch);
        return r;
    };
    struct Case {
        GNList* regions;
        std::vector<std::pair<double, double>> expected;
        const char* why;
    };
    const Case cases[] = {
        { GNList::create(), { { 0.0, 100.0 } }, "no regions: one entry at the upper limit" },
        { GNList::createWithObjects(region(0.5, 1.0, 50.0f)), { { 0.0, 50.0 } }, "the first entry at position 0" },
        { GNList::createWithObjects(region(0.0, 1.0, 50.0f), region(1.2, 2.0, 50.5f)), { { 0.0, 50.0 } },
            "less than 1 Hz apart: one entry" },
        { GNList::createWithObjects(region(0.0, 1.0, 50.0f), region(1.2, 2.0, 70.0f)), { { 0.0, 50.0 }, { 1.1, 70.0 } },
            "the middle between the regions" },
        { GNList::createWithObjects(region(0.0, 1.0, 500.0f), region(1.2, 2.0, 5.0f)), { { 0.0, 100.0 }, { 1.1, 16.0 } },
            "clamped to the limits" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        GNList* list = SVGetRegionCutoffList(c.regions, 1.0f, 100.0f, 16.0f);
        ASSERT_EQ(list->getCount(), static_cast<int32_t>(c.expected.size()));
        for (int32_t i = 0; i < list->getCount(); ++i) {
            EXPECT_NEAR(static_cast<RKPosValue*>(list->getObjectAtIndex(i))->getPosition(), c.expected[i].first, 1e-9);
            EXPECT_NEAR(static_cast<RKPosValue*>(list->getObjectAtIndex(i))->getValue(), c.expected[i].second, 1e-4);
        }
    }
}

TEST_F(SVNoteSegmentationTest, FilterCurveByRegions)
{
    // One entry: the whole curve through one shelf, no crossfade.
    std::vector<float> curve(400);
    for (int32_t i = 0; i < 400; ++i)
        curve[i] = static_cast<float>(std::sin(i * 0.7) + (i > 200 ? 1.0 : 0.0));
    std::vector<float> expected = curve;
    SVShelvingFilter(400, curve.data(), nullptr, expected.data(), -30.0f, 20.0f, 0.8f, static_cast<float>(kFps));
    std::vector<float> filtered = curve;
    SVFilterCurveByRegions(filtered.data(), 400, 0.02f, -30.0f, 0.8f, false, 0.0f, kFps,
        GNList::createWithObjects(RKPosValue::createWithPositionAndValue(0.0, 20.0)));
    for (int32_t i = 0; i < 400; ++i)
        ASSERT_FLOAT_EQ(filtered[i], expected[i]) << i;

    // Two entries: each segment follows its own shelf away from the crossfade,
    // and the floor holds everywhere.
    GNList* two = GNList::createWithObjects(RKPosValue::createWithPositionAndValue(0.0, 20.0),
        RKPosValue::createWithPositionAndValue(200.0 / kFps, 100.0));
    std::vector<float> twoEntries = curve;
    SVFilterCurveByRegions(twoEntries.data(), 400, 0.02f, -30.0f, 0.8f, true, 0.1f, kFps, two);
    for (int32_t i = 0; i < 180; ++i)
        EXPECT_NEAR(twoEntries[i], std::max(expected[i], 0.1f), 0.05f) << i;
    for (float value : twoEntries)
        EXPECT_GE(value, 0.1f);
}

TEST_F(SVNoteSegmentationTest, SeparationsFromOnsetLobes)
{
    // Two sharp lobes in the first curve, one in the second; a lobe shorter
    // than the minimum length gives nothing.
    const int32_t n = 441;
    std::vector<float> first(n, 0.0f), second(n, 0.0f);
    for (int32_t i = 100; i < 110; ++i)
        first[i] = 1.0f;
    for (int32_t i = 300; i < 310; ++i)
        first[i] = 0.5f;
    for (int32_t i = 200; i < 210; ++i)
        second[i] = 0.8f;
    first[400] = 5.0f;  // one frame: shorter than the minimum lobe
    GNList* firstOnsets = GNList::createWithObjects(RKPosValue::createWithPositionAndValue(101.5 / kFps, 0.3),
        RKPosValue::createWithPositionAndValue(102.5 / kFps, 0.9));
    GNList* separations = GNList::create();
    SVFindSeparationsInOnsetCurves(first.data(), second.data(), n, firstOnsets, GNList::create(), separations, 200.0f,
        0.007f, kFps);
    // The shelves leave faint lobes at the ends of the curves; the three
    // rectangles stand far above them.
    for (int32_t i = separations->getCount() - 1; i >= 0; --i) {
        if (at(separations, i)->getValue() < 0.1f)
            separations->removeObjectAtIndex(i);
    }
    ASSERT_EQ(separations->getCount(), 3);
    EXPECT_NEAR(at(separations, 0)->getTime(), 102.5 / kFps, 1e-9);  // the strongest onset in the lobe
    EXPECT_EQ(at(separations, 0)->getKind(), SVSeparationKindFirstOnset);
    EXPECT_NEAR(at(separations, 1)->getTime(), 305 / kFps, 5 / kFps);  // the lobe's maximum
    EXPECT_EQ(at(separations, 2)->getKind(), SVSeparationKindSecondOnset);
    EXPECT_NEAR(at(separations, 2)->getTime(), 205 / kFps, 5 / kFps);
    EXPECT_GT(at(separations, 0)->getValue(), at(separations, 1)->getValue());
}

TEST_F(SVNoteSegmentationTest, SeparationLevels)
{
    const int32_t n = 100;
    std::vector<float> first(n, 0.1f), second(n, 0.2f);
    for (int32_t i = 50; i < n; ++i) {
        first[i] = 0.6f;
        second[i] = 0.4f;
    }
    first[0] = 0.3f;
    GNList* list = GNList::createWithObjects(separation(49.5 / kFps, 1, 1), separation(0.001, 1, 1),
        separation(10.0, 1, 1), separation(-1.0, 1, 1));
    SVMeasureSeparationLevels(list, first.data(), second.data(), n, kFps, 0.03f, 0.01f);
    Separation* rise = at(list, 0);
    EXPECT_FLOAT_EQ(rise->getAuxiliaryValueAtIndex(Separation::kLevelAtOnset), (0.1f + 0.6f) / 2);
    EXPECT_NEAR(rise->getAuxiliaryValueAtIndex(Separation::kLevelRise), 0.6 - 0.1, 1e-5);
    EXPECT_NEAR(rise->getAuxiliaryValueAtIndex(Separation::kSecondRise), 0.4 - 0.2, 1e-5);
    EXPECT_GT(rise->getAuxiliaryValueAtIndex(Separation::kFirstPeak), 0.55f);
    EXPECT_GT(rise->getAuxiliaryValueAtIndex(Separation::kSecondPeak), 0.35f);
    // Below one frame: the first two frames; beyond either end: inside the curve.
    EXPECT_FLOAT_EQ(at(list, 1)->getAuxiliaryValueAtIndex(Separation::kLevelAtOnset), (0.3f + 0.1f) / 2);
    EXPECT_FLOAT_EQ(at(list, 2)->getAuxiliaryValueAtIndex(Separation::kLevelAtOnset), 0.6f);
    EXPECT_FLOAT_EQ(at(list, 3)->getAuxiliaryValueAtIndex(Separation::kLevelAtOnset), (0.3f + 0.1f) / 2);
}

TEST_F(SVNoteSegmentationTest, MergingCloseSeparations)
{
    struct Case {
        std::vector<Separation*> list;
        std::vector<double> times;
        const char* why;
    };
    const Case cases[] = {
        { { separation(1.0, 1, 2, 1, 0.5f), separation(1.005, 1, 1, 1, 1.0f) }, { 1.005 },
            "kind 2 then kind 1 within 0.01 s: the higher score stays" },
        { { separation(1.0, 1, 2, 1, 0.5f), separation(1.02, 1, 1, 1, 1.0f) }, { 1.0, 1.02 },
            "kind 2 then kind 1 0.02 s apart: kept apart" },
        { { separation(1.0, 1, 1, 1, 1.0f), separation(1.02, 1, 2, 1, 0.5f) }, { 1.0 },
            "kind 1 then kind 2 within 0.025 s" },
        { { separation(1.0, 1, 1), separation(1.02, 1, 1) }, { 1.0, 1.02 }, "same kinds never merge" },
        { { separation(1.0, 1, 1), separation(1.02, 1, 2), separation(1.025, 1, 1) }, { 1.0, 1.025 },
            "q closer to an r of another kind merges with r instead" },
        { { separation(1.0, 1, 1, 1, 1.0f), separation(1.01, 1, 2, 1, 1.0f) }, { 1.01 },
            "equal scores: the first goes" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        GNList* list = GNList::create();
        for (Separation* s : c.list)
            list->addObject(s);
        SVMergeCloseSeparations(list, 0.025f, 0.01f);
        EXPECT_EQ(timesOf(list), c.times);
    }
    // The keeper takes the larger measures, both kinds, and from an earlier
    // kind-2 partner its time and strength.
    Separation* p = separation(1.0, 3.0f, 2, 0.9f, 0.1f, 0.5f);
    Separation* q = separation(1.005, 1.0f, 1, 0.2f, 1.0f, 0.1f);
    GNList* list = GNList::createWithObjects(p, q);
    SVMergeCloseSeparations(list, 0.025f, 0.01f);
    ASSERT_EQ(list->getCount(), 1);
    EXPECT_EQ(at(list, 0), q);
    EXPECT_EQ(q->getKind(), 3);
    EXPECT_EQ(q->getValue(), 3.0f);
    EXPECT_EQ(q->getAuxiliaryValueAtIndex(Separation::kFirstPeak), 0.9f);
    EXPECT_EQ(q->getAuxiliaryValueAtIndex(Separation::kLevelAtOnset), 0.5f);
    EXPECT_DOUBLE_EQ(q->getSecondTime(), 1.0);
    EXPECT_EQ(q->getAuxiliaryValueAtIndex(Separation::kPartnerStrength), 3.0f);
}

TEST_F(SVNoteSegmentationTest, LevelRatioCurve)
{
    const int32_t n = 200;
    std::vector<float> first(n, 0.25f), second(n, 0.5f), out(n);
    for (int32_t i = 100; i < n; ++i)
        first[i] = 0.5f;  // the first curve catches up in the second half
    float ratio = 0;
    SVComputeLevelRatioCurve(first.data(), second.data(), out.data(), n, 0.1f, &ratio, kFps);
    // Over the frames above the threshold (all): 100 / 75.
    EXPECT_NEAR(ratio, 4.0 / 3.0, 1e-6);
    EXPECT_NEAR(out[50], std::log(0.25 * (4.0 / 3.0) / 0.5) / std::log(4.0 / 3.0), 1e-4);
    EXPECT_NEAR(out[150], 1.0, 1e-4);

    // Equal curves: an overall ratio of exactly 1 has no logarithm to divide
    // by; the curve is 0 instead of not-a-number. Silence too.
    std::vector<float> same(n, 0.3f);
    SVComputeLevelRatioCurve(same.data(), same.data(), out.data(), n, 0.1f, &ratio, kFps);
    EXPECT_EQ(ratio, 1.0f);
    for (float value : out)
        ASSERT_EQ(value, 0.0f);
    std::vector<float> zeros(n, 0.0f);
    SVComputeLevelRatioCurve(zeros.data(), zeros.data(), out.data(), n, 0.1f, &ratio, kFps);
    for (float value : out)
        ASSERT_EQ(value, 0.0f);
}

TEST_F(SVNoteSegmentationTest, ChoosingPositions)
{
    // A candidate 0.35 s after the only chosen separation is weighted by 0.5:
    // chosen at a strength above 0.2 only.
    for (auto [strength, chosen] : { std::pair { 0.19f, false }, std::pair { 0.21f, true } }) {
        SCOPED_TRACE(strength);
        GNList* fixed = GNList::createWithObjects(separation(1.0, 1.0f, 1));
        GNList* candidates = GNList::createWithObjects(separation(1.35, strength, 1));
        GNList* result = SVChooseSeparationPositions(candidates, fixed, 0.1f, 0.0f, 0.1f, 0.05f, 0.1f, false, 0.0f, 1.0f,
            10.0);
        EXPECT_EQ(result->getCount(), chosen ? 2 : 1);
    }
    // The strongest first; a weaker one too close to it is left out; kind 8
    // only when included; candidates without a peak or of other kinds never.
    GNList* candidates = GNList::createWithObjects(separation(1.0, 0.5f, 1), separation(1.03, 0.9f, 2),
        separation(2.0, 0.6f, 8), separation(3.0, 0.8f, 1, 0.05f), separation(4.0, 0.8f, 4), separation(5.0, 0.7f, 0x10));
    GNList* result = SVChooseSeparationPositions(candidates, nullptr, 0.1f, 0.0f, 0.1f, 0.05f, 0.1f, false, 0.0f, 1.0f,
        10.0);
    EXPECT_EQ(timesOf(result), (std::vector<double> { 1.03, 5.0 }));
    result = SVChooseSeparationPositions(candidates, nullptr, 0.1f, 0.0f, 0.1f, 0.05f, 0.1f, true, 0.5f, 1.0f, 10.0);
    EXPECT_EQ(timesOf(result), (std::vector<double> { 1.03, 2.0, 5.0 }));

    // No qualifying candidate: the fixed list as given; out of order, one log
    // line per offending item and nothing changed.
    LogCapture log;
    GNList* fixed = GNList::createWithObjects(separation(2.0, 1, 1), separation(1.0, 1, 1), separation(0.5, 1, 1));
    result = SVChooseSeparationPositions(GNList::create(), fixed, 0.1f, 0.0f, 0.1f, 0.05f, 0.1f, false, 0.0f, 1.0f, 10.0);
    EXPECT_EQ(timesOf(result), (std::vector<double> { 2.0, 1.0, 0.5 }));
    EXPECT_EQ(log.count("SEPARATION POSITION ERROR: "), 2);
    EXPECT_TRUE(log.contains("SEPARATION POSITION ERROR: 1  1.000000"));

    // A candidate whose second time lies before the chosen one before it has
    // no room: weight 0, not the power of a negative number.
    Separation* early = separation(1.2, 5.0f, 1);
    early->setSecondTime(0.5);
    result = SVChooseSeparationPositions(GNList::createWithObjects(early), GNList::createWithObjects(separation(1.0, 1, 1)),
        0.1f, 0.0f, 0.1f, 0.05f, 0.1f, false, 0.0f, 1.0f, 10.0);
    EXPECT_EQ(result->getCount(), 1);

    // The range selection.
    GNList* spread = GNList::createWithObjects(separation(0.5, 0.9f, 1), separation(1.5, 0.3f, 1),
        separation(2.5, 0.9f, 1), separation(3.5, 0.9f, 1));
    EXPECT_EQ(timesOf(SVSelectSeparationsInRange(spread, 0.5f, 0.5, 3.5, 10.0)), (std::vector<double> { 0.5, 2.5 }));
}

TEST_F(SVNoteSegmentationTest, MatchingRegionsToSeparations)
{
    Separation* near = separation(0.99, 1.0f, 1, 1, 0.5f);
    Separation* strong = separation(1.05, 1.0f, 1, 1, 2.0f);
    Separation* far = separation(1.5, 5.0f, 1, 1, 5.0f);
    Separation* noisy = separation(3.01, 1.0f, 2);
    noisy->setAuxiliaryValueAtIndex(1.0f, Separation::kSecondRise);
    GNList* separations = GNList::createWithObjects(near, strong, far, noisy);
    SVDetectionRegion* tonal = SVDetectionRegion::createWithTimes(1.0, 2.0, SVDetectionRegion::kStablePitch);
    SVDetectionRegion* lonely = SVDetectionRegion::createWithTimes(2.5, 2.8, SVDetectionRegion::kStablePitch);
    SVDetectionRegion* noise = SVDetectionRegion::createWithTimes(3.0, 3.5, SVDetectionRegion::kNoise);
    GNList* regions = GNList::createWithObjects(tonal, lonely, noise);
    SVMatchRegionsToSeparations(regions, separations, SVDetectionRegion::kStablePitch, 0.1f, 0.07f, 10.0);
    EXPECT_EQ(tonal->getSeparation(), strong);  // the larger rise outweighs the distance
    EXPECT_EQ(lonely->getSeparation(), nullptr);
    EXPECT_EQ(noise->getSeparation(), nullptr);  // another kind
    SVMatchRegionsToSeparations(regions, separations, SVDetectionRegion::kNoise, 0.1f, 0.07f, 10.0);
    EXPECT_EQ(noise->getSeparation(), noisy);  // by its second rise
    // A time limit before the separations leaves none.
    SVMatchRegionsToSeparations(regions, separations, SVDetectionRegion::kStablePitch, 0.1f, 0.07f, 0.5);
    EXPECT_EQ(tonal->getSeparation(), nullptr);
}

TEST_F(SVNoteSegmentationTest, LevelStepsNegateTheQuietStretches)
{
    // A voiced level of 1 with a dip to 0.1 in the middle, steady pitch.
    const int32_t n = 441;
    std::vector<float> level(n, 1.0f);
    for (int32_t i = 200; i < 260; ++i)
        level[i] = 0.1f;
    std::vector<float> pitch(n, 6900.0f);
    std::vector<int32_t> voiced(n, 1);
    std::vector<float> out(n);
    SVFindLevelSteps(out.data(), level.data(), pitch.data(), voiced.data(), 0, n, 20.0f, kFps);
    EXPECT_GT(level[100], 0.0f);
    EXPECT_LT(level[230], 0.0f);
    EXPECT_GT(level[350], 0.0f);
    EXPECT_NEAR(out[100], 1.0f, 1e-3f);

    // Quiet throughout: no crossing and a negative area, all negated.
    std::vector<float> quiet(n, -0.1f);
    SVFindLevelSteps(nullptr, quiet.data(), pitch.data(), voiced.data(), 0, n, 20.0f, kFps);
    for (float value : quiet)
        ASSERT_EQ(value, -0.1f);
    // Loud throughout: made absolute, nothing negated.
    std::vector<float> loud(n, -1.0f);
    SVFindLevelSteps(nullptr, loud.data(), pitch.data(), voiced.data(), 0, n, 20.0f, kFps);
    for (float value : loud)
        ASSERT_EQ(value, 1.0f);
}

TEST_F(SVNoteSegmentationTest, PitchChangeSeparations)
{
    // A sounding stretch with a pitch step of four semitones at 0.5 s.
    const int32_t n = 441;
    std::vector<float> level(n, 0.0f);
    std::vector<float> pitch(n, 6000.0f);
    for (int32_t i = 50; i < 400; ++i)
        level[i] = 0.5f;
    for (int32_t i = 220; i < n; ++i)
        pitch[i] = 6400.0f;
    GNList* list = GNList::createWithObjects(separation(0.9, 1.0f, 1), separation(0.3, 1.0f, 8));
    SVFindPitchChangeSeparations(list, GNList::create(), pitch.data(), level.data(), n, kFps);
    ASSERT_EQ(list->getCount(), 2);
    EXPECT_EQ(at(list, 0)->getKind(), SVSeparationKindPitchChange);
    EXPECT_NEAR(at(list, 0)->getTime(), 220 / kFps, 0.01);
    EXPECT_GT(at(list, 0)->getValue(), 0.1f);
    EXPECT_DOUBLE_EQ(at(list, 1)->getTime(), 0.9);

    // The same step in silence gives nothing; a steady pitch neither.
    std::fill(level.begin(), level.end(), 0.0f);
    GNList* none = GNList::create();
    SVFindPitchChangeSeparations(none, GNList::create(), pitch.data(), level.data(), n, kFps);
    EXPECT_EQ(none->getCount(), 0);
    std::fill(level.begin(), level.end(), 0.5f);
    std::fill(pitch.begin(), pitch.end(), 6000.0f);
    SVFindPitchChangeSeparations(none, GNList::create(), pitch.data(), level.data(), n, kFps);
    EXPECT_EQ(none->getCount(), 0);
}

// A glide changes the pitch at one rate throughout, so the change over the
// window is flat along it: the one separation marks where the glide starts,
// also when the cents wobble by what the tracking cannot resolve.
TEST_F(SVNoteSegmentationTest, PitchChangeSeparationOfAGlideAtItsStart)
{
    struct Case {
        double seconds;  // of the glide, from 0.5 s
        double cents;    // up (or down) over the glide
        double ripple;   // cents of a wobble of period 7 frames
        const char* why;
    };
    const Case cases[] = {
        { 0.3, 700.0, 0.0, "a fifth up in 0.3 s" },
        { 0.3, 700.0, 1.5, "the same, wobbling by 1.5 cents" },
        { 0.15, -500.0, 1.5, "a fourth down in 0.15 s, wobbling" },
        { 0.1, 1200.0, 3.0, "an octave up in 0.1 s, wobbling by 3 cents" },
    };
    const int32_t n = 662;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<float> level(n, 0.5f);
        std::vector<float> pitch(n);
        for (int32_t i = 0; i < n; ++i) {
            const double into = std::clamp((i / kFps - 0.5) / c.seconds, 0.0, 1.0);
            pitch[i] = static_cast<float>(6000.0 + c.cents * into + c.ripple * std::sin(2.0 * std::numbers::pi * i / 7.0));
        }
        GNList* list = GNList::create();
        SVFindPitchChangeSeparations(list, GNList::create(), pitch.data(), level.data(), n, kFps);
        ASSERT_EQ(list->getCount(), 1);
        EXPECT_GE(at(list, 0)->getTime(), 0.5 - 0.005);
        EXPECT_LE(at(list, 0)->getTime(), 0.5 + 0.03);
    }
}

TEST_F(SVNoteSegmentationTest, RawNotesStartOpen)
{
    SVRawNote* note = SVRawNote::createWithTimes(4.0, 2.0, 60, 9);
    EXPECT_EQ(note->getStartQuarters(), 4.0);
    EXPECT_EQ(note->getStartSeconds(), 2.0);
    EXPECT_EQ(note->getKey(), 60);
    EXPECT_EQ(note->getChannel(), 9);
    EXPECT_EQ(note->getLengthQuarters(), -1.0);
    EXPECT_EQ(note->getLengthSeconds(), -1.0);
    EXPECT_TRUE(note->isOpen());
}
