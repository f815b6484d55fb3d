// The built-in equalizers against tools nobody here wrote: their magnitude
// responses against scipy's freqz of the cookbook's coefficients computed in
// Python, and white noise filtered by us and by sox's biquad with the same
// coefficients. Then the parameter mappings, the bit-exact bypass at 0 dB
// and coefficients that change only between buffers.
#include "GNAudio/GNAudioProcessorEvent.h"
#include "GNAudio/GNHiShelfEqualizer.h"
#include "GNAudio/GNLoShelfEqualizer.h"
#include "GNAudio/GNParametricEqualizer.h"
#include "GNAudio/GNPeakingEqualizer.h"
#include "GNFoundation/GNNoAllocationScope.h"
#include "GNFoundation/GNStorage.h"
#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using GNParametricEqualizerTest = PoolTest;

// Chooses both the class that makeEqualizer builds and the word written for the Python script, so
// a new kind needs a branch in makeEqualizer, in kindName and in the script's cookbook function.
enum class Kind { Peaking, LowShelf, HighShelf };

// Returns a configured equalizer that is not yet running: tests that filter call run() first,
// while those that only ask for the magnitude response or parameters do not. Gain, frequency and Q
// keep the class's initial values. Mono is the default because filtered() passes a single channel
// pointer.
GNOwned<GNParametricEqualizer> makeEqualizer(Kind kind, double sampleRate, GNAudioChannelFormat format = GNAudioMono)
{
    GNOwned<GNParametricEqualizer> equalizer;
    switch (kind) {
    case Kind::Peaking: equalizer = GNPeakingEqualizer::allocAndInit(); break;
    case Kind::LowShelf: equalizer = GNLoShelfEqualizer::allocAndInit(); break;
    case Kind::HighShelf: equalizer = GNHiShelfEqualizer::allocAndInit(); break;
    }
    equalizer->setSampleRate(sampleRate);
    // Equals the default block length of filtered(). No test here passes a longer buffer to
    // process(), and a larger block would need this value raised too.
    equalizer->setBufferSize(512);
    // Input and output get the same format because the equalizers support mono to mono and stereo
    // to stereo, but no mix of the two.
    equalizer->setInputChannelFormat(format);
    equalizer->setOutputChannelFormat(format);
    return equalizer;
}

// The words are read by cookbook() in the Python script. Its last branch takes whatever is neither
// 'peaking' nor 'lowshelf', so a misspelt word would not fail there but be computed as a high
// shelf.
const char* kindName(Kind kind)
{
    return kind == Kind::Peaking ? "peaking" : kind == Kind::LowShelf ? "lowshelf" : "highshelf";
}

// A fixed seed gives the same samples on each run with the same standard library. The
// distribution's algorithm is left to the library, so tests compare two filters on this noise and
// never rely on particular sample values.
std::vector<float> whiteNoise(int32_t frames, uint32_t seed, float amplitude)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> distribution(-amplitude, amplitude);
    std::vector<float> samples(static_cast<size_t>(frames));
    for (float& sample : samples)
        sample = distribution(generator);
    return samples;
}

// Filters the whole signal in buffers of `frames`.
std::vector<float> filtered(GNParametricEqualizer* equalizer, const std::vector<float>& signal, int32_t frames = 512)
{
    std::vector<float> out(signal.size());
    for (size_t offset = 0; offset < signal.size(); offset += static_cast<size_t>(frames)) {
        // The last block may be shorter: 44100 samples in blocks of 512 make 86 full blocks, 44032
        // samples, and a final one of 68.
        const auto count = static_cast<int32_t>(std::min(signal.size() - offset, static_cast<size_t>(frames)));
        // process() takes non-const pointers, hence the cast. The result goes to a separate
        // vector, so the caller's signal can be compared with it afterwards.
        float* in[1] = { const_cast<float*>(signal.data() + offset) };
        float* result[1] = { out.data() + offset };
        equalizer->process(in, result, count);
    }
    return out;
}

// Seventeen significant digits are enough for a double to survive the trip through text, so Python
// and sox parse the very value held here. std::to_string would keep only six decimals, too few for
// filter coefficients.
std::string exactText(double value)
{
    char text[64];
    snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// The cookbook's coefficients for peakingEQ, lowShelf and highShelf (Q form),
// computed by Python in double precision, and scipy's freqz of them at the
// frequencies asked: one line per case, the responses in dB.
const char* kFreqzScript = R"PY(
import sys, math
import numpy as np
from scipy.signal import freqz

def cookbook(kind, rate, f0, q, gain):
    A = 10 ** (gain / 40)
    w0 = 2 * math.pi * f0 / rate
    c, s = math.cos(w0), math.sin(w0)
    alpha = s / (2 * q)
    if kind == 'peaking':
        b = [1 + alpha * A, -2 * c, 1 - alpha * A]
        a = [1 + alpha / A, -2 * c, 1 - alpha / A]
    else:
        beta = 2 * math.sqrt(A) * alpha
        if kind == 'lowshelf':
            b = [A * ((A + 1) - (A - 1) * c + beta), 2 * A * ((A - 1) - (A + 1) * c), A * ((A + 1) - (A - 1) * c - beta)]
            a = [(A + 1) + (A - 1) * c + beta, -2 * ((A - 1) + (A + 1) * c), (A + 1) + (A - 1) * c - beta]
        else:
            b = [A * ((A + 1) + (A - 1) * c + beta), -2 * A * ((A - 1) + (A + 1) * c), A * ((A + 1) + (A - 1) * c - beta)]
            a = [(A + 1) - (A - 1) * c + beta, 2 * ((A - 1) - (A + 1) * c), (A + 1) - (A - 1) * c - beta]
    return b, a

for line in open(sys.argv[1]):
    words = line.split()
    kind, rate, f0, q, gain = words[0], float(words[1]), float(words[2]), float(words[3]), float(words[4])
    frequencies = [float(w) for w in words[5:]]
    b, a = cookbook(kind, rate, f0, q, gain)
    _, h = freqz(b, a, worN=frequencies, fs=rate)
    print(' '.join(repr(float(20 * np.log10(abs(v)))) for v in h))
)PY";

// Frequencies are in hertz and the gain is in dB. The fields are doubles, but the setters take
// floats, so a Q of 0.4 reaches the equalizer slightly rounded while Python uses the double. The
// tolerance of the comparison has to cover that.
struct ResponseCase {
    Kind kind;
    double rate;
    double frequency;
    double q;
    double gain;
};

} // namespace

// Writes all settings to one file, runs Python once and reads the answers back in the same order,
// which avoids starting scipy for each case. The grid has 3 * 2 * 4 * 4 * 4 = 384 cases with 9
// probes each, so 3456 values are compared.
TEST_F(GNParametricEqualizerTest, MagnitudeResponsesAgreeWithScipyOverAGridOfSettings)
{
    const Kind kinds[] = { Kind::Peaking, Kind::LowShelf, Kind::HighShelf };
    const double rates[] = { 44100.0, 96000.0 };
    const double frequencies[] = { 80.0, 659.255126953125, 3000.0, 12000.0 };
    const double qs[] = { 0.4, 0.8, 2.0, 6.0 };
    const double gains[] = { -18.0, -3.0, 6.0, 15.0 };
    // In hertz, and all below 22050, half of the lower sample rate, so the same probes serve both
    // rates.
    const double probes[] = { 30.0, 100.0, 250.0, 700.0, 1500.0, 4000.0, 9000.0, 15000.0, 19000.0 };
    std::vector<ResponseCase> cases;
    for (Kind kind : kinds)
        for (double rate : rates)
            for (double frequency : frequencies)
                for (double q : qs)
                    for (double gain : gains)
                        cases.push_back({ kind, rate, frequency, q, gain });

    TemporaryFolder folder;
    {
        // The inner scope closes the stream, and so flushes the file, before Python opens it.
        std::ofstream input(folder / "cases.txt");
        for (const ResponseCase& c : cases) {
            // The order of the words is what the script unpacks: kind, rate, frequency, Q, gain,
            // then the probes. Both sides must change together.
            input << kindName(c.kind) << ' ' << exactText(c.rate) << ' ' << exactText(c.frequency) << ' '
                  << exactText(c.q) << ' ' << exactText(c.gain);
            for (double probe : probes)
                input << ' ' << exactText(probe);
            input << '\n';
        }
    }
    // The unnamed stream is destroyed at the end of the statement, so the script is complete on
    // disk before the next line runs it.
    std::ofstream(folder / "freqz.py") << kFreqzScript;
    ProgramRun run = runProgram({ kPython, (folder / "freqz.py").string(), (folder / "cases.txt").string() });
    ASSERT_EQ(run.exitCode, 0) << run.output;

    // Values are read one by one, with line ends counting as mere white space. Only the order
    // links an answer to its case, so the loops below must visit cases and probes just as the
    // writing loops did.
    std::istringstream answers(run.output);
    double worst = 0.0;
    for (const ResponseCase& c : cases) {
        // A new equalizer for each case keeps settings from leaking from one to the next. It is
        // never run, as the response is asked for without any audio.
        auto equalizer = makeEqualizer(c.kind, c.rate);
        equalizer->setFreq(static_cast<float>(c.frequency));
        equalizer->setQ(static_cast<float>(c.q));
        equalizer->setDbGain(static_cast<float>(c.gain));
        for (double probe : probes) {
            double expected = 0.0;
            ASSERT_TRUE(answers >> expected) << "scipy answered too few values";
            const double ours = equalizer->getMagnitudeResponse(static_cast<float>(probe));
            worst = std::max(worst, std::fabs(ours - expected));
            ASSERT_NEAR(ours, expected, 0.01) << kindName(c.kind) << " at " << c.rate << " Hz, f0 " << c.frequency
                                              << ", Q " << c.q << ", " << c.gain << " dB, probed at " << probe;
        }
    }
    // Reached only when each assertion held, since a failed ASSERT leaves the test. The recorded
    // value is therefore at most 0.01 dB and shows how much of the tolerance is used.
    RecordProperty("worstDifferenceDb", std::to_string(worst));
}

// White noise through our filter and through sox's biquad given our
// coefficients: the two differ by less than -100 dBFS.
TEST_F(GNParametricEqualizerTest, WhiteNoiseFilteredLikeSoxBiquadWithTheSameCoefficients)
{
    const ResponseCase cases[] = {
        { Kind::Peaking, 44100.0, 1000.0, 1.0, 6.0 },
        { Kind::Peaking, 48000.0, 150.0, 4.0, -12.0 },
        { Kind::LowShelf, 44100.0, 200.0, 0.8, 9.0 },
        { Kind::HighShelf, 96000.0, 6000.0, 0.7, -9.0 },
    };
    TemporaryFolder folder;
    // The low amplitude leaves headroom, because sox clips at full scale: the largest boost below,
    // 9 dB, is a factor of about 2.8 and takes 0.1 to about 0.28.
    const std::vector<float> noise = whiteNoise(44100, 17, 0.1f);
    {
        // Bare floats in the machine's byte order, without a header. That is why sox must be told
        // the type, rate and channel count on its command line.
        std::ofstream raw(folder / "noise.f32", std::ios::binary);
        raw.write(reinterpret_cast<const char*>(noise.data()), static_cast<std::streamsize>(noise.size() * sizeof(float)));
    }
    for (const ResponseCase& c : cases) {
        SCOPED_TRACE(std::string(kindName(c.kind)) + " " + std::to_string(c.gain) + " dB");
        auto equalizer = makeEqualizer(c.kind, c.rate);
        equalizer->setFreq(static_cast<float>(c.frequency));
        equalizer->setQ(static_cast<float>(c.q));
        equalizer->setDbGain(static_cast<float>(c.gain));
        equalizer->run();
        const std::vector<float> ours = filtered(equalizer, noise);
        equalizer->stop();

        // Read after filtering, with no setter called in between, so these are the coefficients
        // the samples above were filtered with.
        const GNBiquadCoefficients k = equalizer->getCoefficients();
        const std::string output = (folder / "sox.f32").string();
        // sox's biquad expects b0 b1 b2 a0 a1 a2. The literal 1 stands for a0, as our coefficients
        // are already divided by it. The output file is overwritten for each case.
        ProgramRun run = runProgram({ "sox", "-t", "f32", "-r", std::to_string(static_cast<int>(c.rate)), "-c", "1",
            (folder / "noise.f32").string(), "-t", "f32", output, "biquad", exactText(k.b0), exactText(k.b1),
            exactText(k.b2), "1", exactText(k.a1), exactText(k.a2) });
        ASSERT_EQ(run.exitCode, 0) << run.output;
        std::vector<uint8_t> bytes = readBytes(output);
        // Must hold before the copy below, which writes as many bytes as sox produced into a
        // vector sized for the noise.
        ASSERT_EQ(bytes.size(), noise.size() * sizeof(float));
        std::vector<float> theirs(noise.size());
        std::memcpy(theirs.data(), bytes.data(), bytes.size());
        double worst = 0.0;
        double energy = 0.0;
        for (size_t i = 0; i < ours.size(); ++i) {
            worst = std::max(worst, std::fabs(static_cast<double>(ours[i]) - theirs[i]));
            // Uniform noise within 0.1 has a mean square of 0.01 / 3, so 44100 samples sum to
            // about 147. Even a cut of 9 dB at all frequencies would leave about 18, well above
            // the limit of 1.
            energy += static_cast<double>(ours[i]) * ours[i];
        }
        // -100 dB is a largest sample difference of 0.00001. The floor of 1e-30 keeps the
        // logarithm finite, at -600 dB, when both outputs are identical.
        EXPECT_LT(20.0 * std::log10(std::max(worst, 1e-30)), -100.0);
        // The filter did something: the noise is not silence.
        EXPECT_GT(energy, 1.0);
    }
}

// Parameter 0 is the gain in dB, parameter 1 the frequency in octaves from 659.255 Hz, and
// parameter 2 the base-2 logarithm of Q. Each case sets a parameter value and reads the plain
// quantity back through its getter.
TEST_F(GNParametricEqualizerTest, ParametersMapToOctavesAndLogarithmsOfQ)
{
    struct Case {
        const char* what;
        int32_t index;
        float value;
        std::function<float(GNParametricEqualizer*)> member;
        float expected;
    };
    // The frequencies are written out in full because they are compared exactly. Doubling or
    // halving a float loses nothing: 659.255126953125 * 2 = 1318.51025390625, and half of it is
    // 329.6275634765625.
    const Case cases[] = {
        { "frequency +1 octave", 1, 1.0f, [](GNParametricEqualizer* e) { return e->getFrequency(); }, 1318.51025390625f },
        { "frequency -1 octave", 1, -1.0f, [](GNParametricEqualizer* e) { return e->getFrequency(); }, 329.6275634765625f },
        { "frequency 0 octaves is the reference", 1, 0.0f, [](GNParametricEqualizer* e) { return e->getFrequency(); },
            659.255126953125f },
        { "Q value 0", 2, 0.0f, [](GNParametricEqualizer* e) { return e->getQ(); }, 1.0f },
        { "Q value 1", 2, 1.0f, [](GNParametricEqualizer* e) { return e->getQ(); }, 2.0f },
        { "gain in dB as it is", 0, -7.5f, [](GNParametricEqualizer* e) { return e->getDbGain(); }, -7.5f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto equalizer = makeEqualizer(Kind::Peaking, 44100.0);
        equalizer->setParameterValue(c.value, c.index);
        EXPECT_EQ(c.member(equalizer), c.expected);
        // The way back is a logarithm for frequency and Q, so it gets a small tolerance, unlike
        // the exact comparison above.
        EXPECT_NEAR(equalizer->getParameterValue(c.index), c.value, 1e-6);
    }
    EXPECT_FLOAT_EQ(GNParametricEqualizer::frequencyToParameterValue(1318.51025390625f), 1.0f);

    auto equalizer = makeEqualizer(Kind::Peaking, 44100.0);
    EXPECT_EQ(equalizer->getParameterCount(), 3);
    EXPECT_EQ(textOf(equalizer->getParameterName(1)), "Frequency");
    EXPECT_EQ(textOf(equalizer->getParameterUnit(0)), "dB");
    EXPECT_EQ(textOf(equalizer->getParameterUnit(2)), "");
    // The value string shows the parameter value given, not hertz.
    EXPECT_EQ(textOf(equalizer->getParameterValueString(1, 1.0f)), "1.000000");
    // Index 3 is one past the last of the three parameters and yields an empty text.
    EXPECT_EQ(textOf(equalizer->getParameterValueString(3, 1.0f)), "");
}

TEST_F(GNParametricEqualizerTest, EachKindHasItsNameAndInitialQ)
{
    struct Case {
        GNOwned<GNParametricEqualizer> equalizer;
        const char* className;
        const char* name;
        float q;
    };
    const Case cases[] = {
        { GNParametricEqualizer::allocAndInit(), "GNParametricEqualizer", "Parametric Equalizer", 1.0f },
        { GNPeakingEqualizer::allocAndInit(), "GNPeakingEqualizer", "Peaking Equalizer", 1.0f },
        { GNLoShelfEqualizer::allocAndInit(), "GNLoShelfEqualizer", "Low Shelving Equalizer", 0.8f },
        { GNHiShelfEqualizer::allocAndInit(), "GNHiShelfEqualizer", "High Shelving Equalizer", 0.8f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(textOf(c.equalizer->getName()), c.name);
        EXPECT_EQ(c.equalizer->getQ(), c.q);
        EXPECT_EQ(c.equalizer->getFrequency(), 659.255126953125f);
        // Created by class name, as the mixer window's menu creates them.
        EXPECT_EQ(getClassDescriptionWithName(c.className), c.equalizer->getClassDescription());
        // Only matching mono or stereo formats are accepted; the equalizer does not convert
        // between channel counts.
        EXPECT_TRUE(c.equalizer->supportsChannelFormats(GNAudioMono, GNAudioMono));
        EXPECT_TRUE(c.equalizer->supportsChannelFormats(GNAudioStereo, GNAudioStereo));
        EXPECT_FALSE(c.equalizer->supportsChannelFormats(GNAudioMono, GNAudioStereo));
        EXPECT_FALSE(c.equalizer->supportsChannelFormats(GNAudioStereo, GNAudioMono));
    }
    // The base's formula is the identity: a plain parametric equalizer
    // passes a boosted signal unchanged.
    auto plain = GNParametricEqualizer::allocAndInit();
    // Built directly because makeEqualizer has no kind for the base class.
    plain->setSampleRate(44100.0);
    plain->setDbGain(12.0f);
    EXPECT_NEAR(plain->getMagnitudeResponse(659.0f), 0.0f, 1e-6);
    auto peaking = makeEqualizer(Kind::Peaking, 44100.0);
    peaking->setDbGain(6.0f);
    // A peaking filter reaches its full gain at its centre frequency. 20 Hz lies about five
    // octaves below it, where the boost has all but vanished.
    EXPECT_NEAR(peaking->getMagnitudeResponse(659.255126953125f), 6.0f, 0.01);
    EXPECT_NEAR(peaking->getMagnitudeResponse(20.0f), 0.0f, 0.05);
}

// At exactly 0 dB the output is the input bit for bit, in place or not, and
// the filter's state stays as it was: a later boost continues from it.
TEST_F(GNParametricEqualizerTest, ZeroDecibelsIsABitExactBypassThatLeavesTheStateAlone)
{
    // Split into three parts: samples 0 to 1023 build up the filter state, 1024 to 1535 pass at 0
    // dB, and 1536 to 2047 show whether the state survived.
    const std::vector<float> noise = whiteNoise(2048, 5, 0.5f);
    for (Kind kind : { Kind::Peaking, Kind::LowShelf, Kind::HighShelf }) {
        for (float q : { 0.3f, 1.0f, 8.0f }) {
            SCOPED_TRACE(std::string(kindName(kind)) + " Q " + std::to_string(q));
            auto equalizer = makeEqualizer(kind, 44100.0);
            equalizer->setQ(q);
            equalizer->setFreq(3000.0f);
            equalizer->setDbGain(6.0f);
            equalizer->run();
            // Set up exactly like the first, but it never sees the 0 dB block. It shows what the
            // output would be had that block not existed.
            auto reference = makeEqualizer(kind, 44100.0);
            reference->setQ(q);
            reference->setFreq(3000.0f);
            reference->setDbGain(6.0f);
            reference->run();
            // Both filter the first half; then ours passes a block at 0 dB.
            const std::vector<float> first(noise.begin(), noise.begin() + 1024);
            // The outputs are dropped; the two calls only bring both filters to the same nonzero
            // state. From a silent state, a bypass that cleared it would go unnoticed.
            filtered(equalizer, first);
            filtered(reference, first);
            equalizer->setDbGain(0.0f);
            std::vector<float> block(noise.begin() + 1024, noise.begin() + 1536);
            const std::vector<float> copied = filtered(equalizer, block);
            // Compares bytes rather than float values, so even a zero that changed its sign would
            // count as a difference.
            EXPECT_EQ(std::memcmp(copied.data(), block.data(), block.size() * sizeof(float)), 0);
            std::vector<float> inPlace = block;
            float* buffers[1] = { inPlace.data() };
            equalizer->process(buffers, buffers, static_cast<int32_t>(inPlace.size()));
            EXPECT_EQ(std::memcmp(inPlace.data(), block.data(), block.size() * sizeof(float)), 0);
            // Back at 6 dB it continues from the state the first half left.
            equalizer->setDbGain(6.0f);
            const std::vector<float> rest(noise.begin() + 1536, noise.end());
            // Exact equality is possible because both filters have the same coefficients and
            // state. Had either 0 dB pass advanced or cleared the state of ours, the samples would
            // differ.
            EXPECT_EQ(filtered(equalizer, rest), filtered(reference, rest));
            equalizer->stop();
            reference->stop();
        }
    }
}

// A change made while buffers flow is used from the start of the next
// buffer: a queued parameter edit and a direct setter alike.
TEST_F(GNParametricEqualizerTest, ChangesTakeEffectAtTheStartOfTheNextBuffer)
{
    const std::vector<float> noise = whiteNoise(512, 9, 0.5f);
    auto edited = makeEqualizer(Kind::Peaking, 48000.0);
    edited->setDbGain(3.0f);
    edited->run();
    // Has the target gain from the beginning, so equal output means the edited filter used the new
    // gain from the buffer's first sample, with no remnant of 3 dB.
    auto fresh = makeEqualizer(Kind::Peaking, 48000.0);
    fresh->setDbGain(-9.0f);
    fresh->run();

    edited->editParameterAtIndex(-9.0f, 0);
    // Queued: nothing changed before the buffer.
    EXPECT_EQ(edited->getDbGain(), 3.0f);
    // Queued edits are applied here, so this call has to come before process() for the next buffer
    // to use them.
    edited->processQueuedEvents();
    EXPECT_EQ(edited->getDbGain(), -9.0f);
    EXPECT_EQ(filtered(edited, noise), filtered(fresh, noise));

    // A direct setter between buffers: the next buffer uses it whole.
    edited->reset();
    // Both filters restart from the same cleared state, so the comparison below depends only on
    // the new frequency.
    fresh->reset();
    edited->setFreq(2000.0f);
    fresh->setFreq(2000.0f);
    EXPECT_EQ(filtered(edited, noise), filtered(fresh, noise));
    edited->stop();
    fresh->stop();
}

TEST_F(GNParametricEqualizerTest, FilteringAndRecomputingAllocateNothing)
{
    const std::vector<float> noise = whiteNoise(256, 3, 0.5f);
    for (Kind kind : { Kind::Peaking, Kind::LowShelf, Kind::HighShelf }) {
        auto equalizer = makeEqualizer(kind, 44100.0, GNAudioStereo);
        equalizer->setDbGain(4.0f);
        equalizer->run();
        std::vector<float> left = noise;
        std::vector<float> right = noise;
        float* buffers[2] = { left.data(), right.data() };
        // Created and queued before the scope below, so that only applying the event, filtering,
        // recomputing and resetting are held to the no-allocation rule.
        GNAudioProcessorEvent* event = GNAudioProcessorEvent::eventWithParameter(1, 0.5f, 0);
        equalizer->addEvent(event);
        {
            // Watches for allocations until the enclosing brace closes. The vectors and the
            // equalizer's setup must stay outside it.
            GNNoAllocationScope tripwire;
            equalizer->processQueuedEvents();
            equalizer->process(buffers, buffers, 256);
            // A gain change between two buffers makes the equalizer compute new coefficients while
            // allocations are being watched.
            equalizer->setParameterValue(-3.0f, 0);
            equalizer->process(buffers, buffers, 256);
            equalizer->reset();
        }
        // Shows that the filter really worked on the samples; a bypass would also allocate
        // nothing. Both channels started as the same noise, so they must end equal, which they
        // would not if one channel's state leaked into the other.
        EXPECT_NE(left, noise);
        EXPECT_EQ(left, right);
        equalizer->stop();
    }
}
