#include "Common/Model/SVDetectionRegion.h"
#include "Common/Model/SVDetectionRegionFinders.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVNoteSegmentation.h"
#include "Common/Model/SVRawNoteSeparation.h"
#include "Common/Model/SVSourceWave.h"
#include "GNFoundation/GNList.h"
#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/support/SourceWaveFixtures.h"
#include "tests/support/SyntheticSignals.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestHelpers.h"

#include <algorithm>
#include <functional>
#include <string>

// Whole signals with an exact pitch at every instant (SyntheticSignals.h)
// through the detection driver, SVSourceWave::detectNotes, and the notes
// from its separations: what its curves, separations and notes say of them.

namespace {

struct SignalCase {
    const char* name;
    SyntheticSignal signal;
    std::function<double(double)> truth;  // Hz, 0 where unvoiced
    std::vector<double> starts;           // true note starts after silence or another note, seconds
    std::vector<double> steadyNotes;      // Hz of the held notes that some note must carry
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
        { 0.5, 1.0 }, { fromA4(-9), fromA4(-5), fromA4(-2) } });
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

double hertzOfCents(double cents)
{
    return 8.1757989 * std::exp2(cents / 1200.0);
}

std::vector<SVMelodyNote*> notesOfType(SVSourceWave* wave, int32_t type)
{
    std::vector<SVMelodyNote*> notes;
    GNList* list = wave->getNotes();
    for (int32_t i = 0; i < list->getCount(); ++i) {
        auto* note = static_cast<SVMelodyNote*>(list->getObjectAtIndex(i));
        if (note->getNoteType() == type)
            notes.push_back(note);
    }
    return notes;
}

// The note boundaries the driver measures its material by: its choice
// among the separations it kept (the copies list), with its own values.
std::vector<double> chosenSeparationTimes(SVSourceWave* wave)
{
    std::vector<double> times;
    GNList* chosen = SVChooseSeparationPositions(wave->getSeparations(1), nullptr, 0.1f, 0.0f, 0.1f, 0.05f, 0.1f,
        false, 0.0f, 0.0f, wave->getDuration());
    for (int32_t i = 0; i < chosen->getCount(); ++i)
        times.push_back(static_cast<SVRawNoteSeparation*>(chosen->getObjectAtIndex(i))->getTime());
    return times;
}

bool hasSeparationWithKind(SVSourceWave* wave, int32_t kindBit, double near, double within)
{
    GNList* separations = wave->getSeparations(0);
    for (int32_t i = 0; i < separations->getCount(); ++i) {
        auto* separation = static_cast<SVRawNoteSeparation*>(separations->getObjectAtIndex(i));
        if ((separation->getKind() & kindBit) != 0 && std::fabs(separation->getTime() - near) <= within)
            return true;
    }
    return false;
}

class SVNoteDetectionSignalsTest : public PoolTest {
protected:
    // The signal as a float WAVE file, detected, with its notes built.
    SVSourceWave* detect(const std::vector<float>& samples, double rate)
    {
        const std::filesystem::path path = folder / ("signal" + std::to_string(++files) + ".wav");
        writeFloatWave(path, { samples }, rate);
        SVSourceWave* wave = SVSourceWave::create();
        if (!wave->initWithSoundFilePath(posixFilePath(path)))
            return nullptr;
        EXPECT_TRUE(wave->detectNotes());
        wave->buildNotesFromSeparations();
        return wave;
    }
    SVSourceWave* detect(const SyntheticSignal& signal) { return detect(signal.samples, signal.sampleRate); }

    TemporaryFolder folder;
    int files = 0;
};

} // namespace

// The period tracking refines the pitch matrix's grid of 20 cents: on the
// steady steps the cents curve lies within 5 cents of the truth (95 % of
// them under noise, and every one within 10), vibrato and the octave glide
// included, and the frame is voiced; every held note is a note of its own
// pitch within 5 cents.
TEST_F(SVNoteDetectionSignalsTest, PitchFollowsTheTruth)
{
    for (SignalCase& c : signalCases()) {
        SCOPED_TRACE(c.name);
        const double duration = c.signal.count() / c.signal.sampleRate;
        SVSourceWave* wave = detect(c.signal);
        ASSERT_NE(wave, nullptr);
        const std::vector<float> cents = floatsOf(wave->getCurve(SVSourceWave::PitchCentsCurve));
        const std::vector<float> voicing = floatsOf(wave->getCurve(SVSourceWave::PitchQualityCurve));
        int32_t steadySteps = 0;
        int32_t within = 0;
        for (double t = 0.0; t < duration; t += 0.02) {
            if (!isSteadyAround(c, t, 0.05, duration))
                continue;
            ++steadySteps;
            const auto frame = static_cast<size_t>(t * wave->getFrameRate());
            ASSERT_LT(frame, cents.size());
            const double error = std::fabs(centsBetween(hertzOfCents(cents[frame]), c.truth(t)));
            EXPECT_LE(error, 10.0) << "at " << t;
            within += error <= 5.0 ? 1 : 0;
            EXPECT_GT(voicing[frame], 0.8f) << "at " << t;
        }
        EXPECT_GE(steadySteps, 15);
        EXPECT_GE(within, 0.95 * steadySteps) << within << " of " << steadySteps << " steps within 5 cents";
        const std::vector<SVMelodyNote*> tonal = notesOfType(wave, SVMelodyNote::TypeTonal);
        for (double note : c.steadyNotes) {
            const bool found = std::any_of(tonal.begin(), tonal.end(), [&](SVMelodyNote* n) {
                return std::fabs(centsBetween(hertzOfCents(n->getPitch()), note)) <= 5.0;
            });
            EXPECT_TRUE(found) << note << " Hz";
        }
    }
}

// Note starts, also between legato notes of different pitch, land within one
// analysis frame (1/441 s) of the truth among the boundaries the driver
// chooses from its separations; every one of them lies near a true start or
// end.
TEST_F(SVNoteDetectionSignalsTest, NoteStartsWithinOneFrame)
{
    for (SignalCase& c : signalCases()) {
        SCOPED_TRACE(c.name);
        SVSourceWave* wave = detect(c.signal);
        ASSERT_NE(wave, nullptr);
        const double frame = 1.0 / wave->getFrameRate();
        const std::vector<double> found = chosenSeparationTimes(wave);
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

} // namespace

// Silence, a tone, silence, white noise and silence: the detection's final
// level curve shows the three silences, the gate stays open over the noise,
// only the tone is voiced and it is one note of its pitch, and the noise is
// one noise note.
TEST_F(SVNoteDetectionSignalsTest, SilenceNoiseAndToneAreTold)
{
    const double rate = 44100.0;
    auto truth = [](double t) { return (t >= 0.3 && t < 0.8) ? 440.0 : 0.0; };
    SyntheticSignal signal = synthesizeTone(rate, 1.8, truth, [](double) { return 0.4; }, { 1.0, 0.5 });
    addNoise(signal, 0.2, static_cast<size_t>(1.1 * rate), static_cast<size_t>(1.6 * rate), 9);
    SVSourceWave* wave = detect(signal);
    ASSERT_NE(wave, nullptr);
    const double fps = wave->getFrameRate();
    std::vector<float> level = floatsOf(wave->getCurve(SVSourceWave::LevelCurve));
    const auto n = wave->getFrameCount() + 1;
    ASSERT_GE(static_cast<int32_t>(level.size()), n);

    GNList* silences = GNList::create();
    std::vector<int32_t> gate(static_cast<size_t>(n));
    SVDetection_findSilenceRegions(silences, gate.data(), level.data(), n, 0.025f, wave->getOverallLevel() * 0.02f, fps);
    EXPECT_EQ(silences->getCount(), 3);
    for (Stretch silence : { Stretch { 0.0, 0.3 }, Stretch { 0.8, 1.1 }, Stretch { 1.6, n / fps } })
        EXPECT_TRUE(hasRegionAt(silences, silence, 0.03)) << silence.start;

    const int32_t* waveGate = wave->getGateCurve();
    const std::vector<float> voicing = floatsOf(wave->getCurve(SVSourceWave::PitchQualityCurve));
    for (int32_t f = 0; f < n; ++f) {
        const double t = f / fps;
        if (t > 0.34 && t < 0.76)
            EXPECT_GT(voicing[f], 1e-6f) << t;
        else if (t < 0.26 || t > 0.84)
            EXPECT_LE(voicing[f], 1e-6f) << t;
        if (t > 1.15 && t < 1.55)
            EXPECT_EQ(waveGate[f], 1) << t;
    }
    const std::vector<SVMelodyNote*> tonal = notesOfType(wave, SVMelodyNote::TypeTonal);
    const bool toneIsOneNote = std::any_of(tonal.begin(), tonal.end(), [](SVMelodyNote* note) {
        return std::fabs(note->getStartInSourceWave() - 0.3) <= 0.04 && std::fabs(note->getEndInSourceWave() - 0.8) <= 0.04
            && std::fabs(note->getPitch() - 6900.0) <= 5.0;
    });
    EXPECT_TRUE(toneIsOneNote);
    const std::vector<SVMelodyNote*> noise = notesOfType(wave, SVMelodyNote::TypeNoise);
    ASSERT_EQ(noise.size(), 1u) << "the noise is one note, not split at pitch changes of an unvoiced stretch";
    EXPECT_NEAR(noise[0]->getStartInSourceWave(), 1.1, 0.03);
    EXPECT_NEAR(noise[0]->getEndInSourceWave(), 1.6, 0.05);
}

// A tone that steps from a quiet to a loud level gives a level-jump region
// from the step on, whose separation carries the level-jump mark (0x20).
TEST_F(SVNoteDetectionSignalsTest, LevelJumpIsFound)
{
    const double rate = 44100.0;
    SyntheticSignal signal = synthesizeTone(
        rate, 1.0, [](double) { return 330.0; }, [](double t) { return t < 0.5 ? 0.05 : 0.5; }, { 1.0, 0.5 });
    SVSourceWave* wave = detect(signal);
    ASSERT_NE(wave, nullptr);
    std::vector<float> level = floatsOf(wave->getCurve(SVSourceWave::LevelCurve));
    GNList* jumps = GNList::create();
    SVDetection_findDynamicRegions(jumps, level.data(), wave->getFrameCount() + 1, 0.02f, 0.9f, 1.1f,
        wave->getOverallLevel() * 0.15f, 5.0f, 60.0f, wave->getFrameRate());
    ASSERT_EQ(jumps->getCount(), 1);
    EXPECT_NEAR(static_cast<SVDetectionRegion*>(jumps->getObjectAtIndex(0))->getStart(), 0.5, 0.03);
    EXPECT_TRUE(hasSeparationWithKind(wave, 0x20, 0.5, 0.03));
}

// Silence, a constant offset, a lone click and tiny denormal values never
// give not-a-number or infinity, never loop and never read outside the
// arrays (the sanitizers check); silence has no voiced frame and no
// separation.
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
        SVSourceWave* wave = detect(c.samples, 44100.0);
        ASSERT_NE(wave, nullptr);
        for (SVSourceWave::Curve curve : { SVSourceWave::PitchCentsCurve, SVSourceWave::PitchQualityCurve,
                 SVSourceWave::EnergyCurve, SVSourceWave::LevelCurve, SVSourceWave::PitchPeriodCurve })
            for (float value : floatsOf(wave->getCurve(curve)))
                ASSERT_TRUE(std::isfinite(value)) << "curve " << curve;
        for (float value : { wave->getOverallLevel(), wave->getMainPitch(), wave->getMaximumEnvelope(),
                 wave->getPercussiveness(), wave->getRhythmicRegularity(), wave->getPhaseCoherence() })
            EXPECT_TRUE(std::isfinite(value));
        for (int32_t which : { 0, 1 }) {
            GNList* separations = wave->getSeparations(which);
            for (int32_t i = 0; i < separations->getCount(); ++i)
                EXPECT_TRUE(
                    std::isfinite(static_cast<SVRawNoteSeparation*>(separations->getObjectAtIndex(i))->getTime()));
        }
        GNList* notes = wave->getNotes();
        for (int32_t i = 0; i < notes->getCount(); ++i)
            EXPECT_TRUE(std::isfinite(static_cast<SVMelodyNote*>(notes->getObjectAtIndex(i))->getPitch()));
        if (c.silent) {
            for (float value : floatsOf(wave->getCurve(SVSourceWave::PitchQualityCurve)))
                ASSERT_LE(value, 1e-6f);
            EXPECT_EQ(wave->getSeparations(0)->getCount(), 0);
        }
    }
}

// Other sample rates: frames of a non-whole number of samples and resampled
// periodicity windows stay inside the arrays, the legato start still lands
// within one frame and both notes keep their pitch within 5 cents.
TEST_F(SVNoteDetectionSignalsTest, OtherSampleRates)
{
    for (double rate : { 48000.0, 22050.0, 96000.0 }) {
        SCOPED_TRACE(rate);
        auto legato = [](double t) { return t < 0.5 ? fromA4(-9) : fromA4(-5); };
        const SyntheticSignal signal
            = synthesizeTone(rate, 1.0, legato, [](double) { return 0.5; }, { 1.0, 0.6, 0.4 });
        SVSourceWave* wave = detect(signal);
        ASSERT_NE(wave, nullptr);
        const std::vector<double> found = chosenSeparationTimes(wave);
        EXPECT_TRUE(std::any_of(found.begin(), found.end(),
            [&](double time) { return std::fabs(time - 0.5) <= 1.0 / wave->getFrameRate(); }));
        const std::vector<SVMelodyNote*> tonal = notesOfType(wave, SVMelodyNote::TypeTonal);
        ASSERT_EQ(tonal.size(), 2u);
        EXPECT_LE(std::fabs(centsBetween(hertzOfCents(tonal[0]->getPitch()), fromA4(-9))), 5.0);
        EXPECT_LE(std::fabs(centsBetween(hertzOfCents(tonal[1]->getPitch()), fromA4(-5))), 5.0);
    }
}
