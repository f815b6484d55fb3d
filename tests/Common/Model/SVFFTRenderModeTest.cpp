// The FFT render mode: windowed frames of the source that overlap-add back
// to it while the source is read on the analysis grid, a phase vocoder
// once it is not (time stretches, pitch changes), restarts at marked note
// onsets. Checked against the source, against pure tones, and against
// Rubber Band's own stretches measured with aubio and mir_eval.
#include "Common/Model/SVFFTRenderMode.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVFFTRenderState.h"
#include "GNFoundation/GNData.h"
#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/support/RenderModeDriver.h"
#include "tests/support/StreamingSegment.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double kRate = 44100.0;
constexpr int32_t kMarksBlock = 1024;
constexpr double kLoopSeconds = 1.2;

struct Partial {
    double hertz;
    double amplitude;
};

// Partials sampled at `rate` for `seconds`, each at `rate`'s sample times
// shifted by `offset` samples and scaled by `scale(hertz)`.
std::vector<float> partials(const std::vector<Partial>& parts, double rate, double seconds, double offset = 0.0,
    double (*scale)(double) = nullptr)
{
    std::vector<float> samples(static_cast<size_t>(rate * seconds));
    for (size_t i = 0; i < samples.size(); ++i) {
        double value = 0.0;
        for (const Partial& p : parts)
            value += p.amplitude * (scale ? scale(p.hertz) : 1.0)
                * std::sin(2 * std::numbers::pi * p.hertz * (static_cast<double>(i) + offset) / rate);
        samples[i] = static_cast<float>(value);
    }
    return samples;
}

// The amplitude of frequency `hertz` in samples [from, to) (a Hann-windowed
// correlation, scaled so that a full-length sine of amplitude A gives A).
double amplitudeAt(const std::vector<float>& samples, size_t from, size_t to, double hertz)
{
    double re = 0.0;
    double im = 0.0;
    double weights = 0.0;
    const double length = static_cast<double>(to - from);
    for (size_t i = from; i < to; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i - from) / length);
        const double angle = 2 * std::numbers::pi * hertz * static_cast<double>(i) / kRate;
        re += w * samples[i] * std::cos(angle);
        im += w * samples[i] * std::sin(angle);
        weights += w;
    }
    return 2.0 * std::hypot(re, im) / weights;
}

double decibels(double ratio)
{
    return 20.0 * std::log10(std::max(ratio, 1e-12));
}

// The notes of a segment as its wave segment lists them, each starting
// (song seconds) and with its onset in the source (seconds) at the given
// times; and the marks of each note: its onset kind, every bin marked.
struct Onset {
    double start;
    double sourceTime;
    uint8_t kind;
};

void setNotes(StreamingSegment& rig, const std::vector<Onset>& onsets)
{
    std::vector<ListedNote> notes;
    std::vector<uint8_t> marks(static_cast<size_t>(kMarksBlock) * onsets.size(), 0);
    for (size_t i = 0; i < onsets.size(); ++i) {
        notes.push_back({ onsets[i].start, onsets[i].sourceTime });
        uint8_t* block = &marks[static_cast<size_t>(kMarksBlock) * i];
        block[0] = onsets[i].kind;
        if (onsets[i].kind != 0)
            std::fill(block + 1, block + kMarksBlock, uint8_t { 1 });
    }
    rig.setNotes(notes);
    rig.segment->setPlayArray(
        SVPlaySegStruct::TransientMapArray, GNData::createWithBytes(marks.data(), static_cast<int64_t>(marks.size())));
}

using FFTRenderMode = RenderModeTest;

double halfSampleAt96k(double hertz)
{
    return std::cos(std::numbers::pi * hertz / 96000.0);
}

// While the source is read one hop per output hop the windowed frames sum
// back to it: at 44.1 kHz sample for sample; a 96 kHz source through frames
// of sample pairs summed at half gain (each pair sounds as the mean of its
// two samples); a 32 kHz source through frames doubled by midpoints. No
// transform runs.
TEST_F(FFTRenderMode, PlainModeSumsTheFramesBackToTheSource)
{
    struct PlainCase {
        const char* what;
        double sourceRate;
        double offset;              // source samples the reference is shifted by
        double (*scale)(double);    // per partial
        double minimumSnr;
    };
    const std::vector<Partial> tone { { 300.0, 0.5 }, { 700.0, 0.25 } };
    const PlainCase cases[] = {
        { "44.1 kHz plays its samples", 44100.0, 0.0, nullptr, 90.0 },
        { "96 kHz plays the means of sample pairs", 96000.0, 0.5, halfSampleAt96k, 45.0 },
        { "32 kHz plays doubled frames", 32000.0, 0.0, nullptr, 45.0 },
    };
    for (const PlainCase& c : cases) {
        SCOPED_TRACE(c.what);
        StreamingSegment rig(folder / "plain.wav", { partials(tone, c.sourceRate, 1.2) }, c.sourceRate, 1.2, 4);
        const auto frames = static_cast<int32_t>(kRate);
        const Rendered out = renderSegment(engine, rig.segment, SVRenderFFT, kRate, 1, frames, 0.0);
        // The reference at the output's times, in source samples.
        std::vector<float> reference(static_cast<size_t>(frames));
        for (size_t i = 0; i < reference.size(); ++i) {
            const double position = static_cast<double>(i) * c.sourceRate / kRate + c.offset;
            double value = 0.0;
            for (const Partial& p : tone)
                value += p.amplitude * (c.scale ? c.scale(p.hertz) : 1.0)
                    * std::sin(2 * std::numbers::pi * p.hertz * position / c.sourceRate);
            reference[i] = static_cast<float>(value);
        }
        // From the end of the 100-frame gain ramp.
        EXPECT_GE(snrDecibels(out.left, reference, 100, reference.size()), c.minimumSnr);
        const SVFFTRenderState* state = rig.segment->getFFTState();
        ASSERT_NE(state, nullptr);
        EXPECT_FALSE(state->propagating);
        EXPECT_EQ(state->forwardTransforms + state->inverseTransforms, 0);
    }
}

// A stereo source on a stereo output keeps its image in the phase vocoder,
// processed as mid and side or, with the play switch, as two channels:
// each side keeps its own tone at its level, without the other's.
TEST_F(FFTRenderMode, StereoKeepsItsImageAsMidAndSideOrAsSeparateChannels)
{
    const bool separately[] = { false, true };
    for (bool apart : separately) {
        SCOPED_TRACE(apart ? "separate channels" : "mid and side");
        StreamingSegment rig(folder / "stereo.wav",
            { partials({ { 300.0, 0.5 } }, kRate, 1.0), partials({ { 700.0, 0.3 } }, kRate, 1.0) }, kRate, 1.5, 4);
        const Rendered out = renderSegment(
            engine, rig.segment, SVRenderFFT, kRate, 2, static_cast<int32_t>(1.4 * kRate), 0.0, false, 1, apart);
        EXPECT_TRUE(rig.segment->getFFTState()->propagating);
        const size_t from = static_cast<size_t>(0.2 * kRate);
        const size_t to = static_cast<size_t>(1.3 * kRate);
        EXPECT_NEAR(decibels(amplitudeAt(out.left, from, to, 300.0) / 0.5), 0.0, 1.5);
        EXPECT_NEAR(decibels(amplitudeAt(out.right, from, to, 700.0) / 0.3), 0.0, 1.5);
        EXPECT_LT(decibels(amplitudeAt(out.left, from, to, 700.0) / 0.3), -40.0);
        EXPECT_LT(decibels(amplitudeAt(out.right, from, to, 300.0) / 0.5), -40.0);
    }
}

// Reading the synthesized signal twice as fast (an octave up, equal rates)
// keeps only the bins below a quarter of the transform: a partial above
// them neither sounds nor folds back.
TEST_F(FFTRenderMode, AnOctaveUpResynthesizesOnlyTheBinsBelowAQuarter)
{
    StreamingSegment rig(folder / "octave.wav", { partials({ { 3000.0, 0.3 }, { 15000.0, 0.3 } }, kRate, 1.0) }, kRate,
        1.0, 4);
    SVMelodyPlayValues melody;
    melody.pitchRatio.store(2.0f);
    rig.segment->setMelodyValues(&melody);
    const Rendered out = renderSegment(engine, rig.segment, SVRenderFFT, kRate, 1, static_cast<int32_t>(0.9 * kRate), 0.0);
    EXPECT_TRUE(rig.segment->getFFTState()->propagating);
    const size_t from = static_cast<size_t>(0.2 * kRate);
    const size_t to = static_cast<size_t>(0.85 * kRate);
    const double shifted = amplitudeAt(out.left, from, to, 6000.0);
    EXPECT_NEAR(decibels(shifted / 0.3), 0.0, 2.0);
    // The upper partial where it was, shifted (30 kHz folds to 14.1 kHz),
    // and the lower one unshifted.
    const double absent[] = { 15000.0, 14100.0, 3000.0 };
    for (double hertz : absent)
        EXPECT_LT(decibels(amplitudeAt(out.left, from, to, hertz) / shifted), -60.0) << hertz;
}

// The FFT mode applies no formant correction: neither the melody's or the
// arrangement's formant ratio nor a formant curve changes a single sample.
TEST_F(FFTRenderMode, FormantChangesLeaveTheOutputUnchanged)
{
    struct FormantCase {
        const char* what;
        float melodyFormant;
        float globalFormant;
        bool formantCurve;
    };
    const FormantCase cases[] = {
        { "the melody's formant ratio", 2.0f, 1.0f, false },
        { "the arrangement's formant ratio", 1.0f, 0.5f, false },
        { "a formant curve", 1.0f, 1.0f, true },
    };
    auto render = [&](const FormantCase& c) {
        StreamingSegment rig(folder / "formant.wav", { partials({ { 220.0, 0.4 }, { 660.0, 0.2 } }, kRate, 1.0) }, kRate,
            1.25, 4);
        SVMelodyPlayValues melody;
        melody.pitchRatio.store(1.2f);
        melody.formantRatio.store(c.melodyFormant);
        rig.segment->setMelodyValues(&melody);
        if (c.formantCurve) {
            const std::vector<float> curve(static_cast<size_t>(rig.segment->getFrameCount()) + 1, 150.0f);
            rig.segment->setPlayArray(SVPlaySegStruct::FormantPeriodArray,
                GNData::createWithBytes(curve.data(), static_cast<int64_t>(curve.size() * sizeof(float))));
        }
        SVArrangementPlaySettings settings;
        settings.setValue(SVArrangementPlaySettings::kGlobalFormant, c.globalFormant);
        std::vector<float> out(static_cast<size_t>(kRate));
        rig.segment->startAtTime(0.0);
        for (int32_t done = 0; done < static_cast<int32_t>(out.size()); done += kBlockFrames) {
            SVRenderPass pass;
            pass.left = out.data() + done;
            pass.framesLeft = std::min(kBlockFrames, static_cast<int32_t>(out.size()) - done);
            pass.renderTime = done / kRate;
            pass.songSecondsPerFrame = 1.0 / kRate;
            pass.speed = 1.0f;
            pass.direction = 1;
            pass.channelCount = 1;
            pass.sampleRate = kRate;
            pass.inverseSampleRate = static_cast<float>(1.0 / kRate);
            pass.playSettings = &settings;
            GNNoAllocationScope tripwire;
            SVRenderFFT(*engine, pass, *rig.segment);
        }
        return out;
    };
    const std::vector<float> plain = render({ "none", 1.0f, 1.0f, false });
    ASSERT_GT(amplitudeAt(plain, 4410, 40000, 264.0), 0.1);
    for (const FormantCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(render(c), plain);
    }
}

// Marked onsets restart the phases when playback runs forwards through a
// note change in the phase vocoder; backwards, or while the frames still
// sum to the source, nothing restarts.
TEST_F(FFTRenderMode, OnsetsRestartOnlyForwardsInThePhaseVocoder)
{
    struct RestartCase {
        const char* what;
        double stretch;
        int32_t direction;
        double from;
        uint8_t kind;
        int64_t restarts;
    };
    const RestartCase cases[] = {
        { "a hard restart forwards", 1.5, 1, 0.4, 3, 1 },
        { "a soft restart forwards", 1.5, 1, 0.4, 1, 1 },
        { "none backwards", 1.5, -1, 1.2, 3, 0 },
        { "none for an unmarked note", 1.5, 1, 0.4, 0, 0 },
        { "none while the frames sum to the source", 1.0, 1, 0.2, 3, 0 },
    };
    for (const RestartCase& c : cases) {
        SCOPED_TRACE(c.what);
        StreamingSegment rig(folder / "notes.wav", { partials({ { 440.0, 0.4 } }, kRate, 1.0) }, kRate, c.stretch, 4);
        // The second note starts half-way through the source.
        setNotes(rig, { { 0.0, 0.0, 3 }, { 0.5 * c.stretch, 0.5, c.kind } });
        renderSegment(engine, rig.segment, SVRenderFFT, kRate, 1, static_cast<int32_t>(0.5 * kRate), c.from, false,
            c.direction);
        EXPECT_EQ(rig.segment->getFFTState()->restarts, c.restarts);
    }
}

// A soft restart turns every unmarked bin's phase on by the part of a hop
// the output had reached, so a steady tone goes on through it as if no
// restart had happened; turned the wrong way (the transformer's phases run
// opposite to the angles), its phase would jump at every restart.
TEST_F(FFTRenderMode, ASoftRestartContinuesASteadyTone)
{
    const double stretches[] = { 1.25, 1.5, 2.0 };
    for (double stretch : stretches) {
        SCOPED_TRACE(stretch);
        auto render = [&](uint8_t kind) {
            StreamingSegment rig(folder / "soft.wav", { partials({ { 523.0, 0.4 } }, kRate, 1.0) }, kRate, stretch, 4);
            std::vector<Onset> onsets { { 0.0, 0.0, kind } };
            for (double t = 0.2; t < 0.9; t += 0.137)
                onsets.push_back({ t * stretch, t, kind });
            setNotes(rig, onsets);
            // The restarts mark no bin.
            std::vector<uint8_t> marks(static_cast<size_t>(kMarksBlock) * onsets.size(), 0);
            for (size_t i = 0; i < onsets.size(); ++i)
                marks[static_cast<size_t>(kMarksBlock) * i] = kind;
            rig.segment->setPlayArray(SVPlaySegStruct::TransientMapArray,
                GNData::createWithBytes(marks.data(), static_cast<int64_t>(marks.size())));
            const auto frames = static_cast<int32_t>(0.95 * stretch * kRate);
            const Rendered out = renderSegment(engine, rig.segment, SVRenderFFT, kRate, 1, frames, 0.0);
            EXPECT_EQ(rig.segment->getFFTState()->restarts, kind != 0 ? static_cast<int64_t>(onsets.size() - 1) : 0);
            return out.left;
        };
        const std::vector<float> restarted = render(1);
        const std::vector<float> continued = render(0);
        const auto from = static_cast<size_t>(0.15 * stretch * kRate);
        // The wrong turn leaves about 0 dB.
        EXPECT_GE(snrDecibels(restarted, continued, from, restarted.size()), 15.0);
    }
}

// A tone that steps up by 12 dB at the last note's onset sounds at its new
// level for the rest of that note, whichever kind of restart the onset
// has: with no onset ahead, nothing holds the marked bins at the spectrum
// from before the onset.
TEST_F(FFTRenderMode, TheLastNoteSoundsAtItsOwnLevelAfterItsOnset)
{
    constexpr double kStretch = 1.5;
    const uint8_t kinds[] = { 3, 1 };
    std::vector<float> tone = partials({ { 440.0, 0.1 } }, kRate, 1.0);
    const std::vector<float> loud = partials({ { 440.0, 0.4 } }, kRate, 1.0);
    std::copy(loud.begin() + static_cast<long>(tone.size() / 2), loud.end(), tone.begin() + static_cast<long>(tone.size() / 2));
    for (uint8_t kind : kinds) {
        SCOPED_TRACE(static_cast<int>(kind));
        StreamingSegment rig(folder / "step.wav", { tone }, kRate, kStretch, 4);
        setNotes(rig, { { 0.0, 0.0, kind }, { 0.5 * kStretch, 0.5, kind } });
        const Rendered out
            = renderSegment(engine, rig.segment, SVRenderFFT, kRate, 1, static_cast<int32_t>(0.95 * kStretch * kRate), 0.0);
        EXPECT_EQ(rig.segment->getFFTState()->restarts, 1);
        const auto from = static_cast<size_t>(0.6 * kStretch * kRate);
        const auto to = static_cast<size_t>(0.9 * kStretch * kRate);
        EXPECT_NEAR(decibels(amplitudeAt(out.left, from, to, 440.0) / 0.4), 0.0, 1.0);
    }
}

// Without its rings, its client or its buffers, or on an engine never
// prepared to run (which has no transformers yet), the mode plays silence
// and passes the frames on.
TEST_F(FFTRenderMode, ASegmentWithoutItsSourcePlaysSilence)
{
    struct MissingCase {
        const char* what;
        bool withClient;
        bool prepared;
        bool engineReady;
    };
    const MissingCase cases[] = {
        { "no sound-file client", false, true, true },
        { "no rings or buffers made", true, false, true },
        { "an engine never prepared to run", true, true, false },
    };
    for (const MissingCase& c : cases) {
        SCOPED_TRACE(c.what);
        GNRef<SVSonavireProcessor> engine = c.engineReady ? this->engine : SVSonavireProcessor::allocAndInit();
        ASSERT_EQ(engine->hasFFTSetups(), c.engineReady);
        GNRef<SVPlaySegStruct> segment;
        StreamingSegment rig(folder / "missing.wav", { partials({ { 440.0, 0.4 } }, kRate, 0.5) }, kRate, 0.5, 4);
        segment = rig.segment;
        if (!c.prepared) {
            GNRef<SVPlaySegStruct> bare = SVPlaySegStruct::allocAndInit();
            bare->setPlayTimes(1.0, 0.0, 0.5, 0.0, 0.5);
            bare->setRenderModeIndex(4);
            segment = bare;
        } else if (!c.withClient) {
            segment->setSoundFileClient(nullptr);
        }
        const Rendered out = renderSegment(engine, segment, SVRenderFFT, kRate, 1, 4096, 0.0);
        EXPECT_TRUE(std::all_of(out.left.begin(), out.left.end(), [](float s) { return s == 0.0f; }));
        EXPECT_FALSE(segment->isRunning());
    }
}

// --- Against Rubber Band ----------------------------------------------------------------

struct Loop {
    std::vector<float> samples;
    std::vector<double> onsets;  // seconds
};

// Clicks every 0.25 s: bursts of noise decaying in 3 ms.
Loop clickLoop()
{
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    Loop loop;
    loop.samples.assign(static_cast<size_t>(kLoopSeconds * kRate), 0.0f);
    for (double t = 0.1; t < kLoopSeconds - 0.1; t += 0.25) {
        loop.onsets.push_back(t);
        const auto first = static_cast<size_t>(t * kRate);
        for (size_t i = 0; i < static_cast<size_t>(0.03 * kRate); ++i)
            loop.samples[first + i] += 0.7f * noise(random) * static_cast<float>(std::exp(-static_cast<double>(i) / (0.003 * kRate)));
    }
    return loop;
}

// A drum pattern at 120 bpm: a kick (a falling sine) on the
// beats, a snare (noise and a 180 Hz tone) between them, a hi-hat (bright
// noise) on every eighth in between.
Loop drumLoop()
{
    std::mt19937 random(5678);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    Loop loop;
    loop.samples.assign(static_cast<size_t>(kLoopSeconds * kRate), 0.0f);
    auto add = [&](double t, double seconds, auto voice) {
        const auto first = static_cast<size_t>(t * kRate);
        for (size_t i = 0; i < static_cast<size_t>(seconds * kRate) && first + i < loop.samples.size(); ++i)
            loop.samples[first + i] += voice(static_cast<double>(i) / kRate);
    };
    float previous = 0.0f;
    for (int eighth = 0; eighth < 8; ++eighth) {
        const double t = 0.1 + 0.125 * eighth;
        loop.onsets.push_back(t);
        if (eighth % 4 == 0) {
            add(t, 0.25, [](double x) {
                const double phase = 2 * std::numbers::pi * (50.0 * x + 70.0 * 0.03 * (1.0 - std::exp(-x / 0.03)));
                return static_cast<float>(0.8 * std::sin(phase) * std::exp(-x / 0.08));
            });
        } else if (eighth % 4 == 2) {
            add(t, 0.2, [&](double x) {
                return static_cast<float>((0.4 * noise(random) + 0.3 * std::sin(2 * std::numbers::pi * 180.0 * x))
                    * std::exp(-x / 0.04));
            });
        } else {
            add(t, 0.06, [&](double x) {
                const float n = noise(random);
                const float bright = n - previous;
                previous = n;
                return static_cast<float>(0.25 * bright * std::exp(-x / 0.015));
            });
        }
    }
    return loop;
}

// Stretched by 1.25, 1.5 and 2, a click loop and a drum loop keep their
// onsets where the stretch puts them (within 5 ms by mir_eval, each onset
// found by aubio as in the source), and before each onset the mode lets no
// more of it sound early than Rubber Band's crisp stretcher (within 3 dB).
// One Python run measures every case: per case a line of the onset score,
// then the early energy of ours and of Rubber Band's (dB).
TEST_F(FFTRenderMode, StretchedLoopsKeepTheirOnsetsAsCrispAsRubberBand)
{
    const char* script = R"(
import sys, numpy, soundfile, aubio, mir_eval
def onsets(x, rate):
    detector = aubio.onset('hfc', 512, 32, rate)
    detector.set_threshold(0.3)
    detector.set_minioi_s(0.05)
    found = []
    x = numpy.ascontiguousarray(numpy.concatenate([x, numpy.zeros(512, dtype='float32')]))
    for i in range(0, len(x) - 32, 32):
        if detector(x[i:i + 32]):
            found.append(detector.get_last_s())
    return numpy.array(found)
def early(x, rate, expected):
    total = 0.0
    for t in expected:
        i = int(round(t * rate))
        window = x[max(i - int(0.025 * rate), 0):i - int(0.001 * rate)]
        total += float(numpy.sum(window.astype(numpy.float64) ** 2))
    return 10 * numpy.log10(total + 1e-20)
for case in sys.argv[1:]:
    ratio, source, ours, peer, times = case.split(';')
    ratio = float(ratio)
    source, rate = soundfile.read(source, dtype='float32')
    ours, _ = soundfile.read(ours, dtype='float32')
    peer, _ = soundfile.read(peer, dtype='float32')
    expected = [float(t) * ratio for t in times.split(',')]
    f = mir_eval.onset.f_measure(onsets(source, rate) * ratio, onsets(ours, rate), window=0.005)[0]
    print(f, early(ours, rate, expected), early(peer, rate, expected))
)";
    struct LoopCase {
        const char* what;
        Loop (*make)();
    };
    const LoopCase loops[] = { { "clicks", clickLoop }, { "drums", drumLoop } };
    const double ratios[] = { 1.25, 1.5, 2.0 };
    std::vector<std::string> arguments { kPython, "-c", script };
    std::vector<std::string> names;
    for (const LoopCase& l : loops) {
        const Loop loop = l.make();
        const std::filesystem::path source = folder / (std::string(l.what) + ".wav");
        writeMonoWave(source, loop.samples, static_cast<int>(kRate));
        std::string times;
        for (double t : loop.onsets)
            times += (times.empty() ? "" : ",") + std::to_string(t);
        for (double ratio : ratios) {
            const std::string name = std::string(l.what) + " stretched by " + std::to_string(ratio);
            StreamingSegment rig(folder / "loop-source.wav", { loop.samples }, kRate, kLoopSeconds * ratio, 4);
            std::vector<Onset> onsets { { 0.0, 0.0, 0 } };
            for (double t : loop.onsets)
                onsets.push_back({ t * ratio, t, 3 });
            setNotes(rig, onsets);
            const Rendered out = renderSegment(
                engine, rig.segment, SVRenderFFT, kRate, 1, static_cast<int32_t>(kLoopSeconds * ratio * kRate), 0.0);
            const std::filesystem::path ours = folder / ("ours-" + std::to_string(names.size()) + ".wav");
            const std::filesystem::path peer = folder / ("peer-" + std::to_string(names.size()) + ".wav");
            writeMonoWave(ours, out.left, static_cast<int>(kRate));
            const ProgramRun stretch = runProgram({ "rubberband", "--crisp", "6", "-t", std::to_string(ratio),
                source.string(), peer.string() });
            ASSERT_EQ(stretch.exitCode, 0) << name << ": " << stretch.output;
            arguments.push_back(
                std::to_string(ratio) + ";" + source.string() + ";" + ours.string() + ";" + peer.string() + ";" + times);
            names.push_back(name);
        }
    }
    const ProgramRun measured = runProgram(arguments);
    ASSERT_EQ(measured.exitCode, 0) << measured.output;
    const std::vector<double> scores = numbersInColumn(measured.output, 0);
    const std::vector<double> ourEarly = numbersInColumn(measured.output, 1);
    const std::vector<double> peerEarly = numbersInColumn(measured.output, 2);
    ASSERT_EQ(scores.size(), names.size()) << measured.output;
    ASSERT_EQ(ourEarly.size(), names.size()) << measured.output;
    ASSERT_EQ(peerEarly.size(), names.size()) << measured.output;
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(scores[i], 1.0);
        EXPECT_LE(ourEarly[i], peerEarly[i] + 3.0);
    }
}

}  // namespace
