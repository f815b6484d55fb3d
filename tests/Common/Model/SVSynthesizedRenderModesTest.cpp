// The synthesized render modes: the time track's click on the beats of its
// click table, and the preview tone that follows a segment's frequency
// curve and envelope. Checked by measuring what they render, in part with
// numpy and aubio.
#include "Common/Model/SVSynthesizedRenderModes.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVTimeTrack.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNList.h"
#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/support/RenderModeDriver.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TimeTrackHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kRate = 44100.0;
// Integers in a click table are stored plus this.
constexpr double kIntegerMark = 0.1;

// --- The click ---------------------------------------------------------------------

struct ClickTableValues {
    double firstTime;
    double intervalBefore;
    int periodBefore;
    double timeAfter;
    double intervalAfter;
    int periodAfter;
    std::vector<std::pair<double, int>> listed;  // time, accent flag (0 accented)
};

GNData* tableOf(const ClickTableValues& v)
{
    std::vector<double> values { v.firstTime, v.intervalBefore, v.periodBefore + kIntegerMark, v.timeAfter,
        static_cast<double>(v.listed.size()) + kIntegerMark, v.intervalAfter, v.periodAfter + kIntegerMark };
    for (const auto& [time, flag] : v.listed) {
        values.push_back(time);
        values.push_back(flag + kIntegerMark);
    }
    return GNData::createWithBytes(values.data(), static_cast<int64_t>(values.size() * sizeof(double)));
}

// A click segment as the time track makes it, with the table handed over.
GNRef<SVPlaySegStruct> clickSegment(const ClickTableValues& values)
{
    GNRef<SVPlaySegStruct> segment = SVPlaySegStruct::allocAndInit();
    segment->setPlayRange(-10000.0, 10000.0);
    segment->setEffectiveTimes(-10000.0, 10000.0, -10000.0, 10000.0);
    segment->setIsDataLocked(true);
    segment->setClickTable(tableOf(values));
    segment->setRenderModeIndex(0);
    segment->setDataReady(true);
    return segment;
}

struct Click {
    int32_t onset;   // frame of the click's start
    int32_t length;  // frames that sound
    int hertz;       // 1000 or 2000
};

// The magnitude of frequency `hertz` over samples[from, from + count).
double magnitudeAt(const std::vector<float>& samples, int32_t from, int32_t count, double hertz)
{
    double re = 0.0;
    double im = 0.0;
    for (int32_t i = 0; i < count && from + i < static_cast<int32_t>(samples.size()); ++i) {
        const double angle = 2.0 * std::numbers::pi * hertz * i / kRate;
        re += samples[static_cast<size_t>(from + i)] * std::cos(angle);
        im += samples[static_cast<size_t>(from + i)] * std::sin(angle);
    }
    return std::hypot(re, im);
}

// The clicks in a rendering: runs of sound after silence. A click's first
// sample is the tone table at phase 0, which is 0: its onset is the frame
// before its first sounding one. Its pitch: the one of 1000 and 2000 Hz
// stronger over its first 400 frames (a 2000 Hz click has no 1000 Hz part).
std::vector<Click> clicksIn(const std::vector<float>& samples)
{
    std::vector<Click> clicks;
    const auto count = static_cast<int32_t>(samples.size());
    int32_t i = 0;
    while (i < count) {
        if (samples[static_cast<size_t>(i)] == 0.0f) {
            ++i;
            continue;
        }
        const int32_t first = i;
        int32_t last = i;
        // A run ends at 8 silent frames (a zero crossing can hit 0 exactly).
        while (i < count && i - last < 8) {
            if (samples[static_cast<size_t>(i)] != 0.0f)
                last = i;
            ++i;
        }
        const int32_t onset = std::max(first - 1, 0);
        const int hertz = magnitudeAt(samples, onset, 400, 1000.0) > magnitudeAt(samples, onset, 400, 2000.0) ? 1000 : 2000;
        clicks.push_back({ onset, last - onset + 1, hertz });
    }
    return clicks;
}

// The frame at which a click at song time `time` starts when rendering
// from `from`: the first frame not before it.
int32_t frameOf(double time, double from)
{
    return static_cast<int32_t>(std::ceil((time - from) * kRate - 1e-6));
}

using SynthesizedRenderModes = RenderModeTest;

// Four listed beats from 1.0 s (the first accented), a beat every 0.25 s
// accented every fourth before them, every 0.5 s accented every second
// after them.
const ClickTableValues kBeats {
    1.0, 0.25, 4, 2.0, 0.5, 2, { { 1.0, 0 }, { 1.25, 1 }, { 1.5, 2 }, { 1.75, 3 } },
};

struct ExpectedClick {
    double time;
    int hertz;
};

struct ClickCase {
    const char* what;
    double from;
    double seconds;
    std::vector<ExpectedClick> clicks;
};

TEST_F(SynthesizedRenderModes, ClicksSoundOnTheBeatsWithTheirAccentsAndFallSilentAfter528Frames)
{
    const ClickCase cases[] = {
        { "before the list every fourth beat is accented", -1.1, 2.0,
            { { -1.0, 2000 }, { -0.75, 1000 }, { -0.5, 1000 }, { -0.25, 1000 }, { 0.0, 2000 }, { 0.25, 1000 },
                { 0.5, 1000 }, { 0.75, 1000 } } },
        { "listed beats by their flags, then every second beat after them", 0.9, 2.2,
            { { 1.0, 2000 }, { 1.25, 1000 }, { 1.5, 1000 }, { 1.75, 1000 }, { 2.0, 2000 }, { 2.5, 1000 },
                { 3.0, 2000 } } },
        { "a click 10 ms old at the start sounds from its start", 1.01, 0.3, { { 1.01, 2000 }, { 1.25, 1000 } } },
        { "a click 60 ms old at the start stays silent", 1.06, 0.3, { { 1.25, 1000 } } },
        { "a start between grid beats after the list waits for the next", 2.3, 0.8, { { 2.5, 1000 }, { 3.0, 2000 } } },
    };
    for (const ClickCase& c : cases) {
        SCOPED_TRACE(c.what);
        GNRef<SVPlaySegStruct> segment = clickSegment(kBeats);
        const Rendered out = renderSegment(engine, segment, SVRenderClick, kRate, 2,
            static_cast<int32_t>(c.seconds * kRate), c.from);
        EXPECT_EQ(out.left, out.right);
        const std::vector<Click> clicks = clicksIn(out.left);
        ASSERT_EQ(clicks.size(), c.clicks.size());
        for (size_t i = 0; i < clicks.size(); ++i) {
            SCOPED_TRACE(i);
            const int32_t expected = std::max(frameOf(c.clicks[i].time, c.from), 0);
            EXPECT_NEAR(clicks[i].onset, expected, 1);
            EXPECT_EQ(clicks[i].hertz, c.clicks[i].hertz);
            // 0.99^527 is still above 0.005, 0.99^528 below.
            EXPECT_EQ(clicks[i].length, 528);
        }
    }
}

TEST_F(SynthesizedRenderModes, TheClickIsSilentUnlessPlayingForwards)
{
    const int directions[] = { -1, 0 };
    for (int direction : directions) {
        SCOPED_TRACE(direction);
        GNRef<SVPlaySegStruct> segment = clickSegment(kBeats);
        segment->setIsRunning(true);
        const Rendered out = renderSegment(engine, segment, SVRenderClick, kRate, 2, 44100, 1.5, false, direction);
        EXPECT_TRUE(clicksIn(out.left).empty());
        EXPECT_FALSE(segment->isRunning());
    }
}

// Beats after the list follow the grid from the clicks' own times: a click
// lands on the first frame at or after its beat, and the next one is
// counted from the beat, not from that frame, so a minute of beats at an
// interval that is no whole number of frames keeps to the grid.
TEST_F(SynthesizedRenderModes, ClicksOnTheGridAfterTheListKeepTheBeatOverAMinute)
{
    constexpr double kInterval = 0.0501;
    const ClickTableValues grid { 0.0, 0.5, 4, 0.0, kInterval, 4, {} };
    GNRef<SVPlaySegStruct> segment = clickSegment(grid);
    const Rendered out = renderSegment(engine, segment, SVRenderClick, kRate, 1, static_cast<int32_t>(60.0 * kRate), 0.0);
    const std::vector<Click> clicks = clicksIn(out.left);
    ASSERT_GT(clicks.size(), 1000u);
    for (size_t k = 0; k < clicks.size(); ++k) {
        SCOPED_TRACE(k);
        ASSERT_NEAR(clicks[k].onset, frameOf(static_cast<double>(k) * kInterval, 0.0), 1);
        ASSERT_EQ(clicks[k].hertz, k % 4 == 0 ? 2000 : 1000);
    }
}

// The time track's own click renderer on the null device: aubio hears the
// clicks on the beats of a 4/4 bar at 120 bpm followed by one at 150 bpm,
// and numpy finds the downbeats at 2000 Hz.
TEST_F(SynthesizedRenderModes, TheTimeTracksClickIsHeardOnItsBeats)
{
    GNRef<SVTimeTrack> track = SVTimeTrack::allocAndInit();
    GNList* definitions = GNList::create();
    definitions->addObject(definitionWith(4, 4, 120.0, 0.0));
    definitions->addObject(definitionWith(3, 4, 150.0, 2.0));
    track->_setBarPositions(definitions);
    track->updateClickTable();
    SVPlaySegStruct* segment = track->getClickPlaySegment();
    // What the arrangement player's click switch does.
    segment->setDataReady(true);
    NullDevicePlayback playback(segment, track->getClickRenderer());
    playback.engine->resetPlayState();
    segment->startAtTime(0.0);
    const std::vector<float> out = playback.play(3.9);
    const std::filesystem::path wave = folder / "click.wav";
    writeMonoWave(wave, out, static_cast<int>(playback.rate));

    // Beats: four at 0.5 s, three at 0.4 s (the list), then on at 0.4 s.
    std::vector<double> beats;
    for (int i = 0; i < 4; ++i)
        beats.push_back(0.5 * i);
    for (int i = 0; i < 5; ++i)
        beats.push_back(2.0 + 0.4 * i);
    const ProgramRun onsets = runProgram({ "aubioonset", "-i", wave.string(), "-r",
        std::to_string(static_cast<int>(playback.rate)), "-O", "hfc", "-s", "-70", "-M", "0.1" });
    ASSERT_EQ(onsets.exitCode, 0) << onsets.output;
    const std::vector<double> heard = numbersInColumn(onsets.output, 0);
    ASSERT_EQ(heard.size(), beats.size()) << onsets.output;
    // aubio places onsets up to 10 ms early; the spacing it hears is exact
    // to a millisecond.
    for (size_t i = 0; i < beats.size(); ++i) {
        EXPECT_NEAR(heard[i], beats[i], 0.010) << i;
        // aubio clamps the first onset, at 0 s, to its start.
        if (i > 1)
            EXPECT_NEAR(heard[i] - heard[i - 1], beats[i] - beats[i - 1], 0.001) << i;
    }

    // The strongest partial over the first 10 ms of each beat.
    std::ostringstream script;
    script << "import numpy, soundfile, sys\n"
              "x, rate = soundfile.read(sys.argv[1])\n"
              "for t in sys.argv[2:]:\n"
              "    i = int(round(float(t) * rate))\n"
              "    spectrum = numpy.abs(numpy.fft.rfft(x[i:i + 441] * numpy.hanning(441), 8192))\n"
              "    print(round(numpy.argmax(spectrum) * rate / 8192))\n";
    std::vector<std::string> arguments { kPython, "-c", script.str(), wave.string() };
    for (double beat : beats)
        arguments.push_back(std::to_string(beat));
    const ProgramRun peaks = runProgram(arguments);
    ASSERT_EQ(peaks.exitCode, 0) << peaks.output;
    const std::vector<double> hertz = numbersInColumn(peaks.output, 0);
    ASSERT_EQ(hertz.size(), beats.size()) << peaks.output;
    // Downbeats: 0 s and the start of each 3/4 bar.
    const double expected[] = { 2000, 1000, 1000, 1000, 2000, 1000, 1000, 2000, 1000 };
    for (size_t i = 0; i < beats.size(); ++i)
        EXPECT_NEAR(hertz[i], expected[i], 30.0) << i;
}

// --- The tone ----------------------------------------------------------------------

constexpr double kPlayFrameRate = 200.0;

// A tone segment from song time 0 for `seconds`: a time table that follows
// the source one to one, the frequency curve and the source's envelope.
GNRef<SVPlaySegStruct> toneSegment(double seconds, float hertz, float envelope, const SVMelodyPlayValues* melody)
{
    const auto frames = static_cast<int32_t>(seconds * kPlayFrameRate);
    std::vector<double> timeTable(static_cast<size_t>(frames) + 1);
    for (int32_t i = 0; i <= frames; ++i)
        timeTable[static_cast<size_t>(i)] = static_cast<double>(i) / frames;
    const std::vector<float> frequencies(static_cast<size_t>(frames) + 1, hertz);
    const std::vector<float> envelopes(static_cast<size_t>(frames) + 1, envelope);
    GNRef<SVPlaySegStruct> segment = SVPlaySegStruct::allocAndInit();
    segment->setSampleRange(0, static_cast<int64_t>(seconds * kRate));
    segment->setSampleRate(kRate);
    segment->setFrameRate(kPlayFrameRate);
    segment->setFrameRange(0, frames);
    segment->setPlayTimes(1.0, 0.0, seconds, 0.0, seconds);
    segment->setEffectiveTimes(0.0, seconds, 0.0, seconds);
    segment->setPlayArray(SVPlaySegStruct::TimeTableArray,
        GNData::createWithBytes(timeTable.data(), static_cast<int64_t>(timeTable.size() * sizeof(double))));
    segment->setPlayArray(SVPlaySegStruct::PitchArray,
        GNData::createWithBytes(frequencies.data(), static_cast<int64_t>(frequencies.size() * sizeof(float))));
    segment->setPlayArray(SVPlaySegStruct::EnvelopeCurveArray,
        GNData::createWithBytes(envelopes.data(), static_cast<int64_t>(envelopes.size() * sizeof(float))));
    segment->setMelodyValues(melody);
    segment->setRenderModeIndex(1);
    segment->setDataReady(true);
    return segment;
}

// A 440 Hz curve sounds at 440 Hz with partials at 880 and 1760 Hz of half
// and a quarter its level, whatever the melody's pitch ratio moves it to.
TEST_F(SynthesizedRenderModes, TheToneHasPartialsOfHalfAndAQuarterTheFundamental)
{
    struct ToneCase {
        const char* what;
        float melodyRatio;
        double fundamental;
    };
    const ToneCase cases[] = {
        { "at the curve's frequency", 1.0f, 440.0 },
        { "a fifth up through the melody", 1.5f, 660.0 },
    };
    for (const ToneCase& c : cases) {
        SCOPED_TRACE(c.what);
        SVMelodyPlayValues melody;
        melody.pitchRatio.store(c.melodyRatio);
        GNRef<SVPlaySegStruct> segment = toneSegment(2.0, 440.0f, 0.5f, &melody);
        const Rendered out = renderSegment(engine, segment, SVRenderTone, kRate, 1, static_cast<int32_t>(kRate), 0.0);
        const std::filesystem::path wave = folder / "tone.wav";
        writeMonoWave(wave, out.left, static_cast<int>(kRate));
        // Peaks of a long Blackman-Harris window, refined by parabolic
        // interpolation of the log spectrum.
        const char* script
            = "import numpy, soundfile, scipy.signal, sys\n"
              "x, rate = soundfile.read(sys.argv[1])\n"
              "x = x[4410:4410 + 32768]\n"
              "s = numpy.log(numpy.abs(numpy.fft.rfft(x * scipy.signal.windows.blackmanharris(len(x)))) + 1e-12)\n"
              "f0 = float(sys.argv[2])\n"
              "for h in (1, 2, 4):\n"
              "    k = int(round(h * f0 * len(x) / rate))\n"
              "    k = k - 3 + int(numpy.argmax(s[k - 3:k + 4]))\n"
              "    a, b, c = s[k - 1], s[k], s[k + 1]\n"
              "    p = 0.5 * (a - c) / (a - 2 * b + c)\n"
              "    print((k + p) * rate / len(x), 20 / numpy.log(10) * (b - 0.25 * (a - c) * p))\n";
        const ProgramRun peaks
            = runProgram({ kPython, "-c", script, wave.string(), std::to_string(c.fundamental) });
        ASSERT_EQ(peaks.exitCode, 0) << peaks.output;
        const std::vector<double> hertz = numbersInColumn(peaks.output, 0);
        const std::vector<double> decibels = numbersInColumn(peaks.output, 1);
        ASSERT_EQ(hertz.size(), 3u) << peaks.output;
        ASSERT_EQ(decibels.size(), 3u) << peaks.output;
        EXPECT_NEAR(hertz[0], c.fundamental, c.fundamental * 0.001);
        EXPECT_NEAR(hertz[1], 2 * c.fundamental, c.fundamental * 0.002);
        EXPECT_NEAR(hertz[2], 4 * c.fundamental, c.fundamental * 0.004);
        EXPECT_NEAR(decibels[1] - decibels[0], 20 * std::log10(0.5), 0.1);
        EXPECT_NEAR(decibels[2] - decibels[0], 20 * std::log10(0.25), 0.1);
    }
}

// The tone glides to a new global pitch in equal steps per 100-frame control
// block over the portamento time (0 counts as 0.1 ms); a change of less than
// 0.05 % leaves it where it is.
TEST_F(SynthesizedRenderModes, TheToneGlidesToANewPitchInEqualStepsOverThePortamento)
{
    struct GlideCase {
        const char* what;
        float to;
        float portamento;
        int blocksToArrive;  // 0: never moves
    };
    const GlideCase cases[] = {
        { "an octave up over half a second", 2.0f, 0.5f, 221 },
        { "an octave down over a quarter second", 0.5f, 0.25f, 111 },
        { "no portamento arrives at the next block", 2.0f, 0.0f, 1 },
        { "a change of 0.04 % is ignored", 1.0004f, 0.5f, 0 },
    };
    for (const GlideCase& c : cases) {
        SCOPED_TRACE(c.what);
        SVArrangementPlaySettings settings;
        settings.setValue(SVArrangementPlaySettings::kPortamentoTime, c.portamento);
        GNRef<SVPlaySegStruct> segment = toneSegment(10.0, 220.0f, 0.5f, nullptr);
        std::vector<float> out(100);
        auto renderBlock = [&](int block) {
            SVRenderPass pass;
            pass.left = out.data();
            pass.framesLeft = 100;
            pass.renderTime = block * 100 / kRate;
            pass.songSecondsPerFrame = 1.0 / kRate;
            pass.speed = 1.0f;
            pass.direction = 1;
            pass.channelCount = 1;
            pass.sampleRate = kRate;
            pass.inverseSampleRate = static_cast<float>(1.0 / kRate);
            pass.playSettings = &settings;
            GNNoAllocationScope tripwire;
            SVRenderTone(*engine, pass, *segment);
            return segment->getRenderState().pitchFactor;
        };
        int block = 0;
        for (; block < 10; ++block)
            ASSERT_FLOAT_EQ(renderBlock(block), 1.0f);
        settings.setValue(SVArrangementPlaySettings::kGlobalPitch, c.to);
        std::vector<float> factors { 1.0f };
        for (int k = 0; k < 400; ++k)
            factors.push_back(renderBlock(block++));
        if (c.blocksToArrive == 0) {
            for (float f : factors)
                ASSERT_FLOAT_EQ(f, 1.0f);
            continue;
        }
        const auto arrival = static_cast<int>(std::find(factors.begin(), factors.end(), c.to) - factors.begin());
        EXPECT_EQ(arrival, c.blocksToArrive);
        for (int k = 1; k + 1 < arrival; ++k)
            ASSERT_NEAR(factors[static_cast<size_t>(k + 1)] - factors[static_cast<size_t>(k)], factors[1] - factors[0], 1e-5) << k;
        for (size_t k = static_cast<size_t>(arrival); k < factors.size(); ++k)
            ASSERT_EQ(factors[k], c.to);
    }
}

// Past the segment's effective end the tone stops at the next control block
// and the segment is no longer running; without its curves it plays
// nothing.
TEST_F(SynthesizedRenderModes, TheToneStopsAtTheBlockAfterItsRangeAndNeedsItsCurves)
{
    struct RangeCase {
        const char* what;
        bool withCurves;
        int32_t lastSounding;  // -1: silent
    };
    const RangeCase cases[] = {
        { "the block that starts past the end stays silent", true, 499 },
        { "without a frequency curve nothing sounds", false, -1 },
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.what);
        GNRef<SVPlaySegStruct> segment = toneSegment(1.0, 300.0f, 0.5f, nullptr);
        segment->setEffectiveTimes(0.0, 0.5, 0.0, 0.5);
        if (!c.withCurves)
            segment->setPlayArray(SVPlaySegStruct::PitchArray, nullptr);
        const Rendered out = renderSegment(engine, segment, SVRenderTone, kRate, 1, 2048, 0.49);
        int32_t last = -1;
        for (int32_t i = 0; i < 2048; ++i)
            if (out.left[static_cast<size_t>(i)] != 0.0f)
                last = i;
        EXPECT_EQ(last, c.lastSounding);
        EXPECT_FALSE(segment->isRunning());
    }
}

}  // namespace
