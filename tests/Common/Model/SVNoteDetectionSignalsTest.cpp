#include "Common/Model/SVDetectionRegion.h"
#include "Common/Model/SVDetectionRegionFinders.h"
#include "Common/Model/SVPitchMatrixPeak.h"
#include "tests/support/DetectionPipeline.h"
#include "tests/support/SyntheticSignals.h"
#include "tests/support/TestHelpers.h"

#include <cstdio>
#include <functional>

namespace {

struct SignalCase {
    const char* name;
    SyntheticSignal signal;
    std::function<double(double)> truth;  // Hz, 0 where unvoiced
    std::vector<double> starts;           // true note starts after silence or another note, seconds
    std::vector<double> steadyNotes;      // Hz of the held notes whose regions must carry them
};

double fromA4(int semitones)
{
    return 440.0 * std::exp2(semitones / 12.0);
}

std::vector<SignalCase> signalCases()
{
    std::vector<SignalCase> cases;
    const double rate = 44100.0;
    auto constant = [](double f) { return [f](double) { return f; }; };
    auto level = [](double a) { return [a](double) { return a; }; };
    cases.push_back({ "pure A4", synthesizeTone(rate, 1.0, constant(440.0), level(0.5)), constant(440.0), {}, { 440.0 } });
    cases.push_back({ "harmonic A3",
        synthesizeTone(rate, 1.0, constant(220.0), level(0.5), { 1.0, 0.7, 0.5, 0.4, 0.3, 0.2 }), constant(220.0), {},
        { 220.0 } });
    auto vibrato = [](double t) { return 330.0 * std::exp2(0.3 / 12.0 * std::sin(2 * std::numbers::pi * 5.5 * t)); };
    cases.push_back({ "vibrato of 30 cents around E4", synthesizeTone(rate, 1.5, vibrato, level(0.5), { 1.0, 0.5, 0.3 }),
        vibrato, {}, { 330.0 } });
    auto glide = [](double t) { return 220.0 * std::exp2(std::min(t, 1.0)); };
    cases.push_back({ "glide over an octave", synthesizeTone(rate, 1.2, glide, level(0.5), { 1.0, 0.5 }), glide, {}, {} });
    auto legato = [](double t) { return t < 0.5 ? fromA4(-9) : t < 1.0 ? fromA4(-5) : fromA4(-2); };
    cases.push_back({ "legato C4 E4 G4", synthesizeTone(rate, 1.5, legato, level(0.5), { 1.0, 0.6, 0.4 }), legato,
        { 0.5, 1.0 }, { fromA4(-9) } });
    auto gapped = [](double t) { return (t > 0.3 && t < 0.8) ? 440.0 : 0.0; };
    cases.push_back({ "silence, A4, silence", synthesizeTone(rate, 1.1, gapped, level(0.5), { 1.0, 0.5 }), gapped,
        { 0.3 }, { 440.0 } });
    {
        SyntheticSignal noisy = synthesizeTone(rate, 1.0, constant(261.63), level(0.5), { 1.0, 0.5, 0.3 });
        const double rms = rmsOf(noisy.samples, 0, noisy.samples.size());
        addNoise(noisy, rms / 10.0, 0, noisy.samples.size(), 3);  // 20 dB below the tone
        cases.push_back({ "C4 under noise at 20 dB SNR", noisy, constant(261.63), {}, { 261.63 } });
    }
    return cases;
}

// Whether the truth holds steady (no start, step or end) within `margin`
// seconds of t.
bool isSteadyAround(const SignalCase& c, double t, double margin, double duration)
{
    if (t < margin || t > duration - margin)
        return false;
    const double here = c.truth(t);
    if (here <= 0.0)
        return false;
    for (double u = t - margin; u <= t + margin; u += 0.005) {
        const double there = c.truth(u);
        if (there <= 0.0 || std::fabs(centsBetween(there, here)) > 60.0)
            return false;
    }
    return true;
}

class SVNoteDetectionSignalsTest : public PoolTest { };

} // namespace

// The candidates of the pitch matrix lie on a grid of 20 cents, and the
// integer lags of its octave bands make neighbouring indices tie: the best
// candidate of a voiced step lies within 30 cents of the true pitch, and
// the chain mean of a stable region within 10 cents of a held note.
TEST_F(SVNoteDetectionSignalsTest, PitchTrackFollowsTheTruth)
{
    for (SignalCase& c : signalCases()) {
        SCOPED_TRACE(c.name);
        const double duration = c.signal.count() / c.signal.sampleRate;
        DetectionPipelineResult r = runDetectionPipeline(c.signal.samples.data(), c.signal.count(), c.signal.sampleRate);
        int32_t voicedSteps = 0;
        for (int32_t s = 0; s < r.stepCount; ++s) {
            const double t = s * SVDetectionStepDuration;
            if (!isSteadyAround(c, t, 0.05, duration))
                continue;
            ++voicedSteps;
            GNList* candidates = static_cast<GNList*>(r.workingLists->getObjectAtIndex(s));
            ASSERT_GT(candidates->getCount(), 0) << "step " << s;
            auto* best = static_cast<SVPitchMatrixPeak*>(candidates->getObjectAtIndex(0));
            const double frequency = SVDetectionFrequencyOfPitchIndex(best->getPitchIndex());
            EXPECT_LE(std::fabs(centsBetween(frequency, c.truth(t))), 30.0) << "step " << s;
            const auto frame = static_cast<size_t>(t * DetectionPipelineResult::kFrameRate);
            EXPECT_GT(r.voicing[frame], 0.8f) << "step " << s;
        }
        EXPECT_GE(voicedSteps, 15);
        for (double note : c.steadyNotes) {
            bool found = false;
            for (int32_t i = 0; i < r.regions->getCount(); ++i) {
                auto* region = static_cast<SVDetectionRegion*>(r.regions->getObjectAtIndex(i));
                found = found || std::fabs(centsBetween(region->getPitch(), note)) <= 10.0;
            }
            EXPECT_TRUE(found) << note << " Hz";
        }
    }
}

// Note starts, also between legato notes of different pitch, land within one
// analysis frame (1/441 s) of the truth; every chosen separation lies near a
// true start or end.
TEST_F(SVNoteDetectionSignalsTest, NoteStartsWithinOneFrame)
{
    const double frame = 1.0 / DetectionPipelineResult::kFrameRate;
    for (SignalCase& c : signalCases()) {
        SCOPED_TRACE(c.name);
        DetectionPipelineResult r = runDetectionPipeline(c.signal.samples.data(), c.signal.count(), c.signal.sampleRate);
        runSegmentation(r, c.signal.samples.data(), c.signal.count(), c.signal.sampleRate);
        std::vector<double> found;
        for (int32_t i = 0; i < r.separations->getCount(); ++i)
            found.push_back(static_cast<SVRawNoteSeparation*>(r.separations->getObjectAtIndex(i))->getTime());
        for (double start : c.starts) {
            const bool hit = std::any_of(found.begin(), found.end(),
                [&](double time) { return std::fabs(time - start) <= frame; });
            EXPECT_TRUE(hit) << "start " << start;
        }
        for (double time : found) {
            double nearest = INFINITY;
            for (double u = 0.0; u < c.signal.count() / c.signal.sampleRate; u += 0.001) {
                const bool change = (c.truth(u) > 0.0) != (c.truth(u + 0.001) > 0.0)
                    || (c.truth(u) > 0.0 && std::fabs(centsBetween(c.truth(u + 0.001), c.truth(u))) > 50.0);
                if (change || u == 0.0)
                    nearest = std::min(nearest, std::fabs(time - u));
            }
            EXPECT_LT(nearest, 0.05) << "separation at " << time;
        }
    }
}


namespace {

struct Stretch {
    double start, end;
};

// Whether some region of the list covers the stretch within `tolerance` at
// both ends.
bool hasRegionAt(GNList* regions, Stretch stretch, double tolerance)
{
    for (int32_t i = 0; i < regions->getCount(); ++i) {
        auto* region = static_cast<SVDetectionRegion*>(regions->getObjectAtIndex(i));
        if (std::fabs(region->getStart() - stretch.start) <= tolerance
            && std::fabs(region->getEnd() - stretch.end) <= tolerance)
            return true;
    }
    return false;
}

bool overlapsRegion(GNList* regions, Stretch stretch)
{
    for (int32_t i = 0; i < regions->getCount(); ++i) {
        auto* region = static_cast<SVDetectionRegion*>(regions->getObjectAtIndex(i));
        if (region->getStart() < stretch.end && region->getEnd() > stretch.start)
            return true;
    }
    return false;
}

} // namespace

// Silence, a tone, silence, white noise and silence: the silence finder
// finds the three silences; the noise sounds (the gate is open) but is not
// periodic, so the tracking gives one stable region, over the tone only. The
// noise regions themselves come from the driver's noise and floor curves,
// which later stages make; the finder's rules are tested on their own.
TEST_F(SVNoteDetectionSignalsTest, SilenceNoiseAndToneAreTold)
{
    const double rate = 44100.0;
    auto truth = [](double t) { return (t >= 0.3 && t < 0.8) ? 440.0 : 0.0; };
    SyntheticSignal signal = synthesizeTone(rate, 1.8, truth, [](double) { return 0.4; }, { 1.0, 0.5 });
    addNoise(signal, 0.2, static_cast<size_t>(1.1 * rate), static_cast<size_t>(1.6 * rate), 9);
    DetectionPipelineResult r = runDetectionPipeline(signal.samples.data(), signal.count(), rate);
    runSegmentation(r, signal.samples.data(), signal.count(), rate);
    const double fps = DetectionPipelineResult::kFrameRate;
    const auto n = static_cast<int32_t>(r.bandLevel.size());

    GNList* silences = GNList::create();
    std::vector<int32_t> gate(static_cast<size_t>(n));
    SVDetection_findSilenceRegions(silences, gate.data(), r.bandLevel.data(), n, 0.025f, r.overallLevel * 0.02f, fps);
    EXPECT_EQ(silences->getCount(), 3);
    for (Stretch silence : { Stretch { 0.0, 0.3 }, Stretch { 0.8, 1.1 }, Stretch { 1.6, n / fps } })
        EXPECT_TRUE(hasRegionAt(silences, silence, 0.03)) << silence.start;

    ASSERT_EQ(r.regions->getCount(), 1);
    EXPECT_TRUE(hasRegionAt(r.regions.get(), { 0.3, 0.8 }, 0.04));
    EXPECT_FALSE(overlapsRegion(r.regions.get(), { 1.1, 1.6 }));
    for (double t = 1.15; t < 1.55; t += 0.01) {
        const auto frame = static_cast<size_t>(t * fps);
        EXPECT_EQ(gate[frame], 1) << t;
        EXPECT_LT(r.voicing[frame], 0.5f) << t;
    }
}

// A tone that steps from a quiet to a loud level gives a level-jump region
// from the step on.
TEST_F(SVNoteDetectionSignalsTest, LevelJumpIsFound)
{
    const double rate = 44100.0;
    SyntheticSignal signal = synthesizeTone(
        rate, 1.0, [](double) { return 330.0; }, [](double t) { return t < 0.5 ? 0.05 : 0.5; }, { 1.0, 0.5 });
    DetectionPipelineResult r = runDetectionPipeline(signal.samples.data(), signal.count(), rate);
    GNList* jumps = GNList::create();
    const auto n = static_cast<int32_t>(r.level.size());
    SVDetection_findDynamicRegions(jumps, r.level.data(), n, 0.02f, 0.9f, 1.1f, r.overallLevel * 0.15f, 5.0f, 60.0f,
        DetectionPipelineResult::kFrameRate);
    ASSERT_EQ(jumps->getCount(), 1);
    EXPECT_NEAR(static_cast<SVDetectionRegion*>(jumps->getObjectAtIndex(0))->getStart(), 0.5, 0.03);
}

// Silence, a constant offset, a lone click and tiny denormal values never
// give not-a-number or infinity, never loop and never read outside the
// arrays (the sanitizers check); silence has no region and no separation.
TEST_F(SVNoteDetectionSignalsTest, DegenerateInputStaysFinite)
{
    struct Case {
        const char* name;
        std::vector<float> samples;
        bool silent;
    };
    std::vector<float> click(22050, 0.0f);
    click[11025] = 1.0f;
    const Case cases[] = {
        { "silence", std::vector<float>(44100, 0.0f), true },
        { "constant offset", std::vector<float>(44100, 0.25f), false },
        { "one click", click, false },
        { "denormal values", std::vector<float>(44100, 1e-40f), true },
        { "shorter than one step", std::vector<float>(300, 0.3f), false },
        { "shorter than half a frame", std::vector<float>(20, 0.3f), false },
        { "empty", {}, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto count = static_cast<int32_t>(c.samples.size());
        DetectionPipelineResult r = runDetectionPipeline(c.samples.data(), count, 44100.0);
        runSegmentation(r, c.samples.data(), count, 44100.0);
        for (float value : r.level)
            ASSERT_TRUE(std::isfinite(value));
        for (float value : r.voicing)
            ASSERT_TRUE(std::isfinite(value));
        for (float value : r.logRatio)
            ASSERT_TRUE(std::isfinite(value));
        for (float value : { r.overallLevel, r.mainPitch, r.upperEdge, r.lowEdge, r.spectralMedian })
            EXPECT_TRUE(std::isfinite(value));
        for (int32_t i = 0; i < r.regions->getCount(); ++i) {
            auto* region = static_cast<SVDetectionRegion*>(r.regions->getObjectAtIndex(i));
            EXPECT_TRUE(std::isfinite(region->getPitch()));
        }
        for (int32_t i = 0; i < r.separations->getCount(); ++i)
            EXPECT_TRUE(std::isfinite(static_cast<SVRawNoteSeparation*>(r.separations->getObjectAtIndex(i))->getTime()));
        if (c.silent) {
            EXPECT_EQ(r.regions->getCount(), 0);
            EXPECT_EQ(r.separations->getCount(), 0);
        }
    }
}

// Other sample rates: frames of a non-whole number of samples and resampled
// periodicity windows stay inside the arrays, and legato starts still land
// within one frame.
TEST_F(SVNoteDetectionSignalsTest, OtherSampleRates)
{
    for (double rate : { 48000.0, 22050.0, 96000.0 }) {
        SCOPED_TRACE(rate);
        auto legato = [](double t) { return t < 0.5 ? fromA4(-9) : fromA4(-5); };
        const SyntheticSignal signal
            = synthesizeTone(rate, 1.0, legato, [](double) { return 0.5; }, { 1.0, 0.6, 0.4 });
        DetectionPipelineResult r = runDetectionPipeline(signal.samples.data(), signal.count(), rate);
        runSegmentation(r, signal.samples.data(), signal.count(), rate);
        bool hit = false;
        for (int32_t i = 0; i < r.separations->getCount(); ++i) {
            const double time = static_cast<SVRawNoteSeparation*>(r.separations->getObjectAtIndex(i))->getTime();
            hit = hit || std::fabs(time - 0.5) <= 1.0 / DetectionPipelineResult::kFrameRate;
        }
        EXPECT_TRUE(hit);
        ASSERT_GE(r.regions->getCount(), 1);
        EXPECT_LE(std::fabs(centsBetween(static_cast<SVDetectionRegion*>(r.regions->getObjectAtIndex(0))->getPitch(),
                      fromA4(-9))),
            10.0);
    }
}
