// The direct render modes play a segment's recorded samples without pitch
// processing: mode 2 at the source's own speed, resampled to the output
// rate; mode 3 along the segment's time table, like a tape. Checked against
// the source itself, against libsamplerate's best converter, and by ear
// through aubio.
#include "Common/Model/SVDirectRenderModes.h"

#include "GNAudio/GNAudioNullDevice.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNoAllocationScope.h"
#include "tests/GNAudio/support/EngineTestSupport.h"
#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/support/RenderModeDriver.h"
#include "tests/support/StreamingSegment.h"
#include "tests/support/SyntheticSignals.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>
#include <samplerate.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

std::vector<float> sine(double hertz, double rate, double seconds, double amplitude = 0.5, double phase = 0.0)
{
    std::vector<float> samples(static_cast<size_t>(rate * seconds));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(
            amplitude * std::sin(2 * std::numbers::pi * hertz * static_cast<double>(i) / rate + phase));
    return samples;
}

using DirectRenderModes = RenderModeTest;

// Frames past the ramp that must equal the source exactly.
constexpr int32_t kRamp = 100;

struct ChannelCase {
    const char* what;
    int32_t sourceChannels;
    int32_t outputChannels;
};

TEST_F(DirectRenderModes, EqualRatesPlayTheSourceSampleForSampleAfterTheRamp)
{
    constexpr double kRate = 44100.0;
    const std::vector<float> left = sine(441.0, kRate, 1.0, 0.6);
    const std::vector<float> right = sine(1234.5, kRate, 1.0, 0.4, 1.0);
    const ChannelCase cases[] = {
        { "mono to stereo gives equal sides", 1, 2 },
        { "stereo to stereo keeps each side", 2, 2 },
        { "stereo to mono gives the mean of the sides", 2, 1 },
        { "mono to mono", 1, 1 },
    };
    // Entering at frame 0 and in the middle of the source.
    for (double from : { 0.0, 0.25 }) {
        for (const ChannelCase& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " from " + std::to_string(from));
            std::vector<std::vector<float>> channels = { left };
            if (c.sourceChannels == 2)
                channels.push_back(right);
            StreamingSegment rig(folder / "equal.wav", channels, kRate, 1.0, 2);
            const Rendered out
                = renderSegment(engine, rig.segment, SVRenderDirectResampled, kRate, c.outputChannels, 4096, from);
            const auto first = static_cast<size_t>(from * kRate);
            auto expectedLeft = [&](size_t k) {
                if (c.sourceChannels == 2 && c.outputChannels == 1)
                    return (left[first + k] + right[first + k]) * 0.5f;
                return left[first + k];
            };
            auto expectedRight = [&](size_t k) { return c.sourceChannels == 2 ? right[first + k] : left[first + k]; };
            // The gain rises from 0 over the first 100 frames, never beyond the source.
            EXPECT_EQ(out.left[0], 0.0f);
            for (size_t k = 1; k < kRamp; ++k)
                ASSERT_LE(std::fabs(out.left[k]), std::fabs(expectedLeft(k)) + 1e-7f) << k;
            for (size_t k = kRamp; k < out.left.size(); ++k) {
                ASSERT_EQ(out.left[k], expectedLeft(k)) << k;
                if (c.outputChannels == 2)
                    ASSERT_EQ(out.right[k], expectedRight(k)) << k;
            }
        }
    }
}

struct ResamplingCase {
    const char* what;
    double fundamental;
    std::vector<double> harmonics;
    bool bestQuality;
    double minimumSnr;
};

TEST_F(DirectRenderModes, ResampledSourceMatchesTheBestSincConverter)
{
    constexpr double kSourceRate = 48000.0;
    constexpr double kOutputRate = 44100.0;
    constexpr double kSeconds = 1.0;
    // Harmonics up to 20 kHz falling by 12 dB an octave, as a sung or
    // bowed tone's do.
    auto fullBand = [](double fundamental) {
        std::vector<double> harmonics;
        for (int h = 1; h * fundamental < 20000.0; ++h)
            harmonics.push_back(1.0 / (h * h));
        return harmonics;
    };
    const ResamplingCase cases[] = {
        { "a 440 Hz tone", 440.0, { 1.0 }, true, 60.0 },
        { "a 1900 Hz tone", 1900.0, { 1.0 }, true, 60.0 },
        { "a 110 Hz tone with its first six harmonics", 110.0, { 1.0, 0.5, 0.33, 0.25, 0.2, 0.16 }, true, 60.0 },
        // The default quality interpolates linearly: as exact for a low tone.
        { "a 300 Hz tone in the default quality", 300.0, { 1.0 }, false, 60.0 },
        { "a full-band harmonic tone of 110 Hz", 110.0, fullBand(110.0), true, 40.0 },
        { "a full-band harmonic tone of 220 Hz", 220.0, fullBand(220.0), true, 40.0 },
        { "a full-band harmonic tone of 1000 Hz", 1000.0, fullBand(1000.0), true, 40.0 },
    };
    for (const ResamplingCase& c : cases) {
        SCOPED_TRACE(c.what);
        const SyntheticSignal tone = synthesizeTone(
            kSourceRate, kSeconds, [&](double) { return c.fundamental; }, [](double) { return 0.8; }, c.harmonics);
        StreamingSegment rig(folder / "48k.wav", { tone.samples }, kSourceRate, kSeconds, 2);
        const auto frames = static_cast<int32_t>(kSeconds * kOutputRate) - 256;
        const Rendered out = renderSegment(engine, rig.segment, SVRenderDirectResampled, kOutputRate, 1, frames, 0.0,
            c.bestQuality);

        std::vector<float> reference(static_cast<size_t>(kSeconds * kOutputRate) + 16);
        SRC_DATA data {};
        data.data_in = tone.samples.data();
        data.input_frames = static_cast<long>(tone.samples.size());
        data.data_out = reference.data();
        data.output_frames = static_cast<long>(reference.size());
        data.src_ratio = kOutputRate / kSourceRate;
        ASSERT_EQ(src_simple(&data, SRC_SINC_BEST_QUALITY, 1), 0);
        ASSERT_GE(data.output_frames_gen, frames);
        // Past the ramp and the converter's own start-up, short of the end.
        const double snr = snrDecibels(out.left, reference, 2048, static_cast<size_t>(frames) - 2048);
        EXPECT_GE(snr, c.minimumSnr);
        RecordProperty(c.what, std::to_string(snr));
    }
}

TEST_F(DirectRenderModes, AReadTheCacheRefusesSilencesTheSegmentUntilTheNextBufferAndIsCounted)
{
    constexpr double kRate = 44100.0;
    StreamingSegment rig(folder / "refused.wav", { sine(300.0, kRate, 2.0) }, kRate, 2.0, 2);
    // Nothing of the second half is cached any more.
    rig.forgetCache();
    const int64_t refusedBefore = rig.segment->getRefusedRefillCount();
    // The cache logs the underrun, through the log's queue and writer, which
    // a program starts at start-up.
    GNLogStartWriter();
    LogCapture log;
    const Rendered out = renderSegment(engine, rig.segment, SVRenderDirectResampled, kRate, 2, 512, 1.5);
    EXPECT_TRUE(rig.segment->isStarted()) << "silent for this buffer only";
    EXPECT_FALSE(rig.segment->isRunning());
    EXPECT_GT(rig.segment->getRefusedRefillCount(), refusedBefore);
    EXPECT_TRUE(std::all_of(out.left.begin(), out.left.end(), [](float s) { return s == 0.0f; }));
    EXPECT_TRUE(log.contains("buffer unnderrun"));
}

// Through the engine's walk, buffer by buffer: a refused refill costs the
// buffer it happens in, and the segment sounds again at the next buffer
// once the cache holds its samples, without being started anew.
TEST_F(DirectRenderModes, ASegmentWhoseRefillWasRefusedSoundsAgainAtTheNextBuffer)
{
    constexpr double kRate = 44100.0;
    StreamingSegment rig(folder / "again.wav", { sine(300.0, kRate, 2.0) }, kRate, 2.0, 2);
    rig.forgetCache();
    GNLogStartWriter();
    LogCapture log;
    rig.segment->startAtTime(0.0);
    NullDevicePlayback playback(rig.segment);
    const int32_t frames = NullDevicePlayback::kFrames;
    const auto renderBuffer = [&](int32_t index) {
        playback.stamp->setSongTime(index * frames / playback.rate);
        {
            GNNoAllocationScope tripwire;
            playback.device->renderNextBuffer();
        }
        const float* left = playback.device->getDeviceOutputBuffers()[0];
        float peak = 0.0f;
        for (int32_t i = 0; i < frames; ++i)
            peak = std::max(peak, std::fabs(left[i]));
        return peak;
    };
    const int64_t refusedBefore = rig.segment->getRefusedRefillCount();
    EXPECT_EQ(renderBuffer(0), 0.0f) << "nothing cached";
    EXPECT_GT(rig.segment->getRefusedRefillCount(), refusedBefore);
    EXPECT_TRUE(rig.segment->isStarted());
    rig.client->loadRange(0, rig.file->getSampleCount(), 0.0, 0.0);
    renderBuffer(1);
    EXPECT_GT(renderBuffer(2), 0.2f) << "the cache holds the samples again";
}

struct GainCase {
    const char* what;
    float amplitude;     // of every play frame
    double fadeInEnd;    // song seconds; the segment plays 0 .. 1 s
    double fadeOutStart;
    double at;           // where the gain is read
    float gain;
};

TEST_F(DirectRenderModes, AmplitudesAndEdgeFadesShapeTheGain)
{
    constexpr double kRate = 44100.0;
    // A constant source: the output is the gain times 0.5.
    const std::vector<float> constant(static_cast<size_t>(kRate), 0.5f);
    // The gain heads for the value 100 frames ahead, reached at the end of
    // each block of 100: within a fade it runs up to a block ahead.
    const float ahead = 100.0f / static_cast<float>(kRate) / 0.2f;
    const GainCase cases[] = {
        { "unit amplitude between the fades", 1.0f, 0.0, 1.0, 0.5, 1.0f },
        { "half amplitude", 0.5f, 0.0, 1.0, 0.5, 0.5f },
        { "a quarter into a fade-in of 0.2 s", 1.0f, 0.2, 1.0, 0.05, 0.25f + ahead / 2 },
        { "past the fade-in", 1.0f, 0.2, 1.0, 0.3, 1.0f },
        { "halfway through a fade-out of 0.2 s", 1.0f, 0.0, 0.8, 0.9, 0.5f - ahead / 2 },
        { "half amplitude in a fade-out", 0.5f, 0.0, 0.8, 0.9, (0.5f - ahead / 2) * 0.5f },
    };
    for (const GainCase& c : cases) {
        SCOPED_TRACE(c.what);
        StreamingSegment rig(folder / "gain.wav", { constant }, kRate, 1.0, 2);
        rig.setAmplitudes(c.amplitude);
        rig.segment->setEffectiveTimes(0.0, 1.0, c.fadeInEnd, c.fadeOutStart);
        const Rendered out
            = renderSegment(engine, rig.segment, SVRenderDirectResampled, kRate, 1, static_cast<int32_t>(kRate), 0.0);
        const auto at = static_cast<size_t>(c.at * kRate);
        EXPECT_NEAR(out.left[at] / 0.5f, c.gain, ahead / 2 + 1e-4f);
    }
}

TEST_F(DirectRenderModes, BackwardsTheTimeTableReadsTheSourceInReverse)
{
    constexpr double kRate = 44100.0;
    // A rising ramp: each sample tells its own position.
    std::vector<float> ramp(static_cast<size_t>(kRate));
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(i) * 1e-5f;
    StreamingSegment rig(folder / "ramp.wav", { ramp }, kRate, 1.0, 3);
    constexpr double kFrom = 0.8;
    const Rendered out
        = renderSegment(engine, rig.segment, SVRenderDirectTimeMapped, kRate, 1, 8192, kFrom, false, -1);
    const double first = kFrom * kRate;
    for (size_t k = kRamp; k < out.left.size(); k += 97)
        EXPECT_NEAR(out.left[k], (first - static_cast<double>(k)) * 1e-5, 2e-6) << k;
}

struct RangeCase {
    const char* what;
    double from;
    bool sounds;
};

TEST_F(DirectRenderModes, TheSegmentStopsRunningOutsideItsRange)
{
    constexpr double kRate = 44100.0;
    StreamingSegment rig(folder / "range.wav", { sine(300.0, kRate, 1.0) }, kRate, 1.0, 3);
    // A segment that plays from 0.2 s to 0.6 s of the song.
    rig.segment->setEffectiveTimes(0.2, 0.6, 0.2, 0.6);
    const RangeCase cases[] = {
        { "inside the range", 0.3, true },
        { "past the end", 0.7, false },
    };
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.what);
        rig.segment->setIsRunning(false);
        const Rendered out = renderSegment(engine, rig.segment, SVRenderDirectTimeMapped, kRate, 1, 1024, c.from);
        const bool sounded = std::any_of(out.left.begin(), out.left.end(), [](float s) { return s != 0.0f; });
        EXPECT_EQ(sounded, c.sounds);
        EXPECT_EQ(rig.segment->isRunning(), c.sounds);
    }
}

struct TimeTableCase {
    const char* what;
    double stretch;  // song seconds per source second
    double ratio;    // heard pitch over the source's
};

TEST_F(DirectRenderModes, TimeTableStretchesMoveThePitchLikeATape)
{
    constexpr double kRate = 44100.0;
    constexpr double kSource = 1.0;
    constexpr double kPitch = 330.0;
    const TimeTableCase cases[] = {
        { "twice the length sounds an octave lower", 2.0, 0.5 },
        { "the same length keeps the pitch", 1.0, 1.0 },
        { "half the length sounds an octave higher", 0.5, 2.0 },
    };
    for (const TimeTableCase& c : cases) {
        SCOPED_TRACE(c.what);
        const SyntheticSignal tone = synthesizeTone(
            kRate, kSource, [](double) { return kPitch; }, [](double) { return 0.7; }, { 1.0, 0.4, 0.2 });
        const double song = kSource * c.stretch;
        // Algorithm 3 renders in mode 3 at normal speed.
        StreamingSegment rig(folder / "tape.wav", { tone.samples }, kRate, song, 3);
        rig.segment->startAtTime(0.0);
        NullDevicePlayback playback(rig.segment);
        const std::vector<float> out = playback.play(song);
        EXPECT_EQ(rig.segment->getCurrentMode(), 3);
        const std::filesystem::path wave = folder / "tape-out.wav";
        writeMonoWave(wave, out, static_cast<int>(kRate));
        const double heard = heardPitch(wave, static_cast<int>(kRate));
        const double cents = 1200.0 * std::log2(heard / (kPitch * c.ratio));
        EXPECT_LT(std::fabs(cents), 5.0) << heard << " Hz";
    }
}

}  // namespace
