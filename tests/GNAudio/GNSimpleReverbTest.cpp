// The built-in reverb: its impulse responses, mono and stereo, against a
// model of the Freeverb structure written here in Python with numpy; in
// place on a track's buffers; its parameters; and its settings kept by
// parameter states and archives, also those written by older programs.
#include "GNAudio/GNSimpleReverb.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNNoAllocationScope.h"
#include "GNFoundation/GNTypedStream.h"
#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/support/ArchiveRoundTrip.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using GNSimpleReverbTest = PoolTest;

// Ten blocks of 512, which is what the processing loop below relies on to end exactly at the
// buffers' end. It is also about three times the longest comb line, 1617 + 23 = 1640 samples, so
// the feedback goes round several times, and the impulse at frame 3000 still has 2120 frames to
// come back.
constexpr int32_t kFrames = 5120;

// The reverb as described, one sample at a time: eight combs with a lowpass
// in their feedback, then four all-passes, per channel; the right channel's
// lines 23 samples longer; values whose exponent bits are zero read as 0.
// Arguments: channels, gain, room size, damping, wet, dry, width, frames,
// then the input file (frames x channels floats, interleaved); prints the
// output frames interleaved.
const char* kModelScript = R"PY(
import sys
import numpy as np

channels = int(sys.argv[1])
gain, room, damping, wet, dry, width = (float(v) for v in sys.argv[2:8])
frames = int(sys.argv[8])
data = np.fromfile(sys.argv[9], dtype=np.float32).reshape(frames, channels).astype(np.float64)

f32 = np.float32
tiny = float(np.finfo(np.float32).tiny)
def flush(v):
    return 0.0 if abs(v) < tiny else v

combs = [1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617]
allpasses = [556, 441, 341, 225]
wet1 = float(f32(wet * (width * 0.5 + 0.5)))
wet2 = float(f32(wet * ((1 - width) * 0.5)))
feedback, damp1, damp2 = room, damping, float(f32(1 - damping))

def make(spread):
    return ([[np.zeros(n + spread, dtype=np.float32), 0, 0.0] for n in combs],
            [[np.zeros(n + spread, dtype=np.float32), 0] for n in allpasses])

lines = [make(0), make(23)]
out = np.zeros((frames, channels), dtype=np.float32)
for n in range(frames):
    x = data[n, 0] + (data[n, 1] if channels == 2 else 0.0)
    x = float(f32(x))
    x = min(max(x, -3.0), 3.0)
    if abs(x) < float(f32(0.00001)):
        x = 0.0
    x = float(f32(x * gain))
    wets = []
    for c in range(channels):
        comb_lines, allpass_lines = lines[c]
        acc = 0.0
        for line in comb_lines:
            buf, i, store = line
            y = flush(float(buf[i]))
            store = flush(float(f32(y * damp2 + store * damp1)))
            buf[i] = x + store * feedback
            line[1] = (i + 1) % len(buf)
            line[2] = store
            acc = float(f32(acc + y))
        for line in allpass_lines:
            buf, i = line
            y = flush(float(buf[i]))
            buf[i] = acc + y * 0.5
            acc = float(f32(y - acc))
            line[1] = (i + 1) % len(buf)
        wets.append(acc)
    if channels == 2:
        out[n, 0] = wets[0] * wet1 + wets[1] * wet2 + data[n, 0] * dry
        out[n, 1] = wets[1] * wet1 + wets[0] * wet2 + data[n, 1] * dry
    else:
        out[n, 0] = data[n, 0] * dry + wets[0] * wet1
sys.stdout.write(' '.join(repr(float(v)) for v in out.reshape(-1)))
)PY";

// The fields stand in the order of the reverb's parameter indices, 0 to 5, and the tests fill them
// by position, so reordering them would silently change the cases. The values are on the parameter
// scale, not the internal one: a room size of 0.5 means 0.84 inside.
struct Settings {
    float roomSize = 0.0f;  // parameter values
    float gain = 1.0f;
    float damping = 0.5f;
    float wet = 1.0f / 3.0f;
    float dry = 0.0f;
    float width = 1.0f;
};

// Returns a reverb that is already running: parameters, formats, buffer size and sample rate are
// set first and run comes last. The caller must call stop when it has finished processing.
GNOwned<GNSimpleReverb> makeReverb(GNAudioChannelFormat format, const Settings& settings)
{
    GNOwned<GNSimpleReverb> reverb = GNSimpleReverb::allocAndInit();
    // The array index is the parameter index, so room size comes before gain here, while the model
    // script takes gain first.
    const float values[6] = { settings.roomSize, settings.gain, settings.damping, settings.wet, settings.dry,
        settings.width };
    for (int32_t i = 0; i < 6; ++i)
        reverb->setParameterValue(values[i], i);
    reverb->setInputChannelFormat(format);
    reverb->setOutputChannelFormat(format);
    reverb->setBufferSize(512);
    reverb->setSampleRate(44100.0);
    reverb->run();
    return reverb;
}

// Reads by kStoredParameterCount because getParameterCount reports only 1, the room size, and a
// loop over that would miss the other settings.
std::vector<float> parameterValues(GNSimpleReverb* reverb)
{
    std::vector<float> values;
    for (int32_t i = 0; i < GNSimpleReverb::kStoredParameterCount; ++i)
        values.push_back(reverb->getParameterValue(i));
    return values;
}

} // namespace

TEST_F(GNSimpleReverbTest, ImpulseResponsesMatchAModelOfTheStructure)
{
    struct Case {
        const char* what;
        int32_t channels;
        Settings settings;
    };
    const Case cases[] = {
        { "mono, the initial room", 1, { 0.5f, 1.0f, 0.5f, 1.0f / 3.0f, 0.0f, 1.0f } },
        { "mono with dry signal and more damping", 1, { 0.9f, 2.0f, 0.9f, 0.2f, 0.25f, 1.0f } },
        { "stereo, half width, dry signal", 2, { 0.7f, 1.0f, 0.3f, 0.3f, 0.5f, 0.5f } },
        { "stereo, no damping, full width", 2, { 0.4f, 1.5f, 0.0f, 1.0f / 3.0f, 0.0f, 1.0f } },
    };
    TemporaryFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto reverb = makeReverb(c.channels == 2 ? GNAudioStereo : GNAudioMono, c.settings);
        std::vector<std::vector<float>> input(static_cast<size_t>(c.channels), std::vector<float>(kFrames, 0.0f));
        // The impulses fall on different frames, and the stereo cases add one on the right
        // channel. The model sums both inputs into the wet path but keeps the dry parts apart, so
        // swapped channels would show. The one at 3000 arrives while the first tail is still
        // sounding.
        input[0][0] = 1.0f;
        input[0][3000] = -0.5f;
        if (c.channels == 2)
            input[1][10] = 0.75f;
        std::vector<std::vector<float>> output(static_cast<size_t>(c.channels), std::vector<float>(kFrames, 0.0f));
        // The reverb gets the signal in ten calls while the model runs it in one pass, so the
        // delay lines and filter state must carry over from block to block for the two to agree.
        for (int32_t offset = 0; offset < kFrames; offset += 512) {
            // A mono reverb gets a null second pointer, since input and output hold only one
            // vector then.
            float* in[2] = { input[0].data() + offset, c.channels == 2 ? input[1].data() + offset : nullptr };
            float* out[2] = { output[0].data() + offset, c.channels == 2 ? output[1].data() + offset : nullptr };
            reverb->process(in, out, 512);
        }
        reverb->stop();

        std::vector<float> interleaved;
        // Frames on the outside and channels on the inside give the layout that the script's
        // reshape(frames, channels) expects.
        for (int32_t n = 0; n < kFrames; ++n)
            for (int32_t ch = 0; ch < c.channels; ++ch)
                interleaved.push_back(input[static_cast<size_t>(ch)][static_cast<size_t>(n)]);
        const auto path = folder / "input.f32";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the script opens the file. Each case overwrites the input of the one before.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(interleaved.data()),
                static_cast<std::streamsize>(interleaved.size() * sizeof(float)));
        std::ofstream(folder / "model.py") << kModelScript;
        char settings[256];
        // Turns parameter values into the internal values the model works with, gain first as the
        // script reads them. The first case gives 1 x 0.015 = 0.015, 0.5 x 0.28 + 0.7 = 0.84, 0.5
        // x 0.4 = 0.2 and 1/3 x 3 = 1. Nine significant digits are enough to identify a float
        // exactly.
        snprintf(settings, sizeof settings, "%.9g %.9g %.9g %.9g %.9g %.9g", c.settings.gain * 0.015f,
            c.settings.roomSize * 0.28f + 0.7f, c.settings.damping * 0.4f, c.settings.wet * 3.0f,
            c.settings.dry * 2.0f, c.settings.width);
        std::vector<std::string> arguments = { kPython, (folder / "model.py").string(), std::to_string(c.channels) };
        // Splits the text at the spaces so that each number becomes its own argument; the script
        // takes them as sys.argv[2] to sys.argv[7], between the channel count and the frame count.
        std::istringstream words(settings);
        for (std::string word; words >> word;)
            arguments.push_back(word);
        arguments.push_back(std::to_string(kFrames));
        arguments.push_back(path.string());
        ProgramRun run = runProgram(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        std::istringstream model(run.output);
        double worst = 0.0;
        double energy = 0.0;
        // Reads in the order the script prints: frame by frame, and within a frame left before
        // right.
        for (int32_t n = 0; n < kFrames; ++n)
            for (int32_t ch = 0; ch < c.channels; ++ch) {
                double expected = 0.0;
                // Stops at the first missing number, because a failed read would leave a value to
                // compare that the model never gave.
                ASSERT_TRUE(model >> expected) << "the model answered too few samples";
                const float ours = output[static_cast<size_t>(ch)][static_cast<size_t>(n)];
                // The largest single difference is kept and checked once after the loop, so a
                // mismatch gives one failure instead of thousands.
                worst = std::max(worst, std::fabs(ours - expected));
                // Summed from the model's samples, not from the reverb's, so it shows that the
                // reference itself was not silent.
                energy += expected * expected;
            }
        EXPECT_LT(worst, 1e-6);
        // A reverb that did nothing would match a silent model.
        EXPECT_GT(energy, 1e-3);
    }
}

// On a track's buffers in place: stereo adds the wet signal to the track's
// own, mono replaces it; a gain of 0 leaves the buffers alone.
TEST_F(GNSimpleReverbTest, InPlaceStereoAddsMonoReplacesAndGainZeroPasses)
{
    // Only the room size is set; the dry level stays at its default 0 in Settings, so whatever the
    // reverb puts out is wet signal.
    auto wetOnly = [](GNAudioChannelFormat format) {
        Settings settings;
        settings.roomSize = 0.5f;
        return makeReverb(format, settings);
    };
    // 4096 frames reach well past the shortest comb line of 1116 samples, before which no wet
    // signal comes out.
    std::vector<float> signal(4096);
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] = static_cast<float>(0.3 * std::sin(0.05 * static_cast<double>(i)));

    auto stereo = wetOnly(GNAudioStereo);
    // Same settings and a fresh state, so fed the same signal it yields the same wet samples as
    // the in-place reverb. That makes it possible to take the sum apart below.
    auto reference = wetOnly(GNAudioStereo);
    std::vector<float> left = signal, right = signal;
    float* inPlace[2] = { left.data(), right.data() };
    // Starting from zeros, these buffers end up holding the wet signal alone, even though stereo
    // processing adds to what is there.
    std::vector<float> wetLeft(signal.size(), 0.0f), wetRight(signal.size(), 0.0f);
    float* in[2] = { const_cast<float*>(signal.data()), const_cast<float*>(signal.data()) };
    float* wet[2] = { wetLeft.data(), wetRight.data() };
    {
        GNNoAllocationScope tripwire;
        stereo->process(inPlace, inPlace, 4096);
        reference->process(in, wet, 4096);
    }
    for (size_t i = 0; i < signal.size(); ++i) {
        ASSERT_FLOAT_EQ(left[i], signal[i] + wetLeft[i]) << i;
        ASSERT_FLOAT_EQ(right[i], signal[i] + wetRight[i]) << i;
    }
    // Without this, two silent reverbs would pass the loop above, as signal + 0 equals signal.
    EXPECT_NE(wetLeft, std::vector<float>(signal.size(), 0.0f));

    auto mono = wetOnly(GNAudioMono);
    auto monoReference = wetOnly(GNAudioMono);
    std::vector<float> monoBuffer = signal;
    float* monoInPlace[1] = { monoBuffer.data() };
    // Filled with 7 while the in-place buffer starts as the signal. Two different starting
    // contents can end up equal only if neither is added to.
    std::vector<float> monoWet(signal.size(), 7.0f);
    float* monoIn[1] = { const_cast<float*>(signal.data()) };
    float* monoOut[1] = { monoWet.data() };
    mono->process(monoInPlace, monoInPlace, 4096);
    monoReference->process(monoIn, monoOut, 4096);
    EXPECT_EQ(monoBuffer, monoWet);  // the output replaced, not added to

    auto silent = wetOnly(GNAudioStereo);
    // Index 1 is the gain, set here after run, so the change has to reach a reverb that is already
    // running.
    silent->setParameterValue(0.0f, 1);
    std::vector<float> untouched = signal;
    // Both channels point at the same buffer, so anything added by either of them would show in
    // the one comparison.
    float* untouchedBuffers[2] = { untouched.data(), untouched.data() };
    silent->process(untouchedBuffers, untouchedBuffers, 4096);
    EXPECT_EQ(untouched, signal);
    // makeReverb started all five, so each is stopped here; get only lends the pointer and the
    // owners still release them.
    for (GNSimpleReverb* reverb : { stereo.get(), reference.get(), mono.get(), monoReference.get(), silent.get() })
        reverb->stop();
}

TEST_F(GNSimpleReverbTest, ParametersNamesUnitsAndValueStrings)
{
    struct Case {
        int32_t index;
        const char* name;
        const char* unit;
        float value;
        const char* valueString;
    };
    // The strings show scaled values for some parameters: room size 0.5 x 0.28 + 0.7 = 0.84, wet
    // 0.5 x 3 = 1.5, dry 0.25 x 2 = 0.5. Damping and width become whole percents cut off, not
    // rounded: 45.6 gives 45 and 99.9 gives 99. Index 6 lies past the last setting and gets a
    // generic name.
    const Case cases[] = {
        { 0, "Room Size", "", 0.5f, "0.840000" },
        { 1, "Gain", "gain", 0.5f, "0.500000 %" },
        { 2, "Damping", "%", 0.456f, "45" },
        { 3, "Wet level", "dB", 0.5f, "1.500000" },
        { 4, "Dry level", "dB", 0.25f, "0.500000" },
        { 5, "Width", "%", 0.999f, "99" },
        { 6, "Parameter", "", 0.5f, "" },
    };
    GNOwned<GNSimpleReverb> reverb = GNSimpleReverb::allocAndInit();
    EXPECT_EQ(textOf(reverb->getName()), "Reverb");
    // Only the room size is counted, yet the loop below asks for indices up to 6: names, units and
    // strings answer beyond the count.
    EXPECT_EQ(reverb->getParameterCount(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(textOf(reverb->getParameterName(c.index)), c.name);
        EXPECT_EQ(textOf(reverb->getParameterUnit(c.index)), c.unit);
        // Formats the value passed in and leaves the stored one alone, as the defaults read after
        // this loop confirm.
        EXPECT_EQ(textOf(reverb->getParameterValueString(c.index, c.value)), c.valueString);
    }
    // The defaults, as parameter values.
    const std::vector<float> defaults = parameterValues(reverb);
    // The tolerance covers rounding on the way through the scale, (0.84 - 0.7) / 0.28. Dry level 0
    // and width 1 are compared exactly.
    EXPECT_NEAR(defaults[0], 0.5f, 1e-6);   // room size 0.84
    EXPECT_NEAR(defaults[1], 1.0f, 1e-6);   // gain 0.015
    EXPECT_NEAR(defaults[2], 0.5f, 1e-6);   // damping 0.2
    EXPECT_NEAR(defaults[3], 1.0f / 3.0f, 1e-6);  // wet 1
    EXPECT_EQ(defaults[4], 0.0f);
    EXPECT_EQ(defaults[5], 1.0f);
}

// Every setting survives a parameter state and an archive, not only the
// room size that generic editors see; a state or an archive that holds only
// the room size, as older programs wrote them, still reads; archives of
// mixers before version 4 bring the defaults back.
TEST_F(GNSimpleReverbTest, SettingsSurviveParameterStatesAndArchives)
{
    // All six values differ from the defaults and from one another, so a setting that was lost or
    // swapped with another shows up.
    Settings settings { 0.25f, 1.75f, 0.8f, 0.6f, 0.4f, 0.3f };
    auto reverb = makeReverb(GNAudioStereo, settings);
    reverb->stop();
    // The comparison uses what the reverb reports, not the numbers put in, so rounding from the
    // first conversion is not counted against the state or the archive.
    const std::vector<float> values = parameterValues(reverb);

    GNOwned<GNSimpleReverb> fromState = GNSimpleReverb::allocAndInit();
    fromState->setParameterState(reverb->createParameterState());
    std::vector<float> restored = parameterValues(fromState);
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_NEAR(restored[i], values[i], 1e-6) << "state, parameter " << i;

    auto* fromArchive = binaryRoundTrip<GNSimpleReverb>(reverb, { "GNSimpleReverb" });
    ASSERT_NE(fromArchive, nullptr);
    restored = parameterValues(fromArchive);
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_NEAR(restored[i], values[i], 1e-6) << "archive, parameter " << i;

    // A state of one value: the room size only.
    GNOwned<GNTypedStream> stream = GNTypedStream::allocAndInit();
    stream->initForWritingWithData(nullptr);
    // The state starts with the number of values, followed by that many floats. finishWriting must
    // come before getData hands the bytes over.
    stream->writeInt(1);
    stream->writeFloat(0.75f);
    stream->finishWriting();
    GNOwned<GNSimpleReverb> fromOldState = GNSimpleReverb::allocAndInit();
    fromOldState->setParameterState(stream->getData());
    EXPECT_NEAR(fromOldState->getParameterValue(0), 0.75f, 1e-6);
    // The gain was not in the state, so it must keep its default and not turn into 0 or a stray
    // value.
    EXPECT_NEAR(fromOldState->getParameterValue(1), 1.0f, 1e-6);

    // Archives written value by value: the processor's fields with one
    // value, under the class versions of a mixer archive.
    struct Case {
        const char* what;
        int32_t mixerVersion;
        // The room size expected after reading, not the one written: every case writes 0.9.
        float roomSize;
    };
    // Versions 3 and 4 lie on either side of the border where stored values begin to count.
    const Case cases[] = {
        { "mixer version 3: the defaults come back", 3, 0.5f },
        { "mixer version 1: the defaults come back", 1, 0.5f },
        { "mixer version 4: the room size read", 4, 0.9f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The bytes are the same for each case apart from the mixer's class version, so that
        // number alone decides whether the stored values are used.
        GNData* data = handWrittenGraph({ { "GNSimpleReverb", 0 }, { "GNAudioProcessor", 3 }, { "GNAudioMixer", c.mixerVersion } },
            { 1 }, [](GNTypedStream* stream) {
                stream->writeInt(0);
                stream->writeInt(0);
                writeArchivedBool(stream, true);
                // A count of 2, then room size 0.9 and gain 3. Neither equals its default of 0.5
                // or 1, so the checks below can tell values that were read from defaults that were
                // restored.
                stream->writeInt(2);
                stream->writeFloat(0.9f);
                stream->writeFloat(3.0f);
                stream->writeInt(0);
            });
        auto* old = dynamic_cast<GNSimpleReverb*>(unarchivedGraph(data, { "GNSimpleReverb" }));
        ASSERT_NE(old, nullptr);
        EXPECT_NEAR(old->getParameterValue(0), c.roomSize, 1e-6);
        // The gain follows the same rule as the room size: 3 from version 4 on, and the default 1
        // before it.
        EXPECT_NEAR(old->getParameterValue(1), c.mixerVersion >= 4 ? 3.0f : 1.0f, 1e-6);
    }
}
