/*
 * Reverberates mono or stereo sound by feeding one attenuated input signal to a bank of damped
 * feedback combs per side, then through all-pass lines in series. Setters keep scaled values in
 * atomically accessed fields, and update derives from them the wet mix, feedback and damping that
 * the audio code uses. process takes one snapshot of these per buffer through loadSettings and
 * runs renderSample per side and frame. A change to room size, damping, wet level, width or mode
 * is therefore heard only after update has run.
 */
#include "GNAudio/GNSimpleReverb.h"

#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNString.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

GN_DEFINE_CLASS(GNSimpleReverb, GNAudioProcessor)
{
}

namespace {

constexpr float kAllPassFeedback = 0.5f;
constexpr float kInputLimit = 3.0f;
constexpr float kInputFloor = 0.00001f;

// Zero and denormal values (exponent bits all zero) become 0.
inline float flushDenormal(float value) noexcept
{
    // A decaying tail recirculating in the lines would otherwise sink into denormals, which many
    // processors handle slowly.
    return std::fabs(value) < std::numeric_limits<float>::min() ? 0.0f : value;
}

GNString* staticString(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

} // namespace

// Cuts one storage block into consecutive delay lines, the first channel's before the second's.
// Lines of the second channel are longer by the spread, so the two sides decorrelate. The block
// must hold twice the sum of all tunings plus one spread per line of the second channel. The lines
// point into this object and own nothing.
GNSimpleReverb::GNSimpleReverb()
{
    float* next = _storage;
    for (int32_t c = 0; c < 2; ++c) {
        const int32_t spread = c * kStereoSpread;
        for (int32_t k = 0; k < kCombCount; ++k) {
            _channels[c].combs[k].buffer = next;
            _channels[c].combs[k].length = kCombTunings[k] + spread;
            next += kCombTunings[k] + spread;
        }
        for (int32_t k = 0; k < kAllPassCount; ++k) {
            _channels[c].allPasses[k].buffer = next;
            _channels[c].allPasses[k].length = kAllPassTunings[k] + spread;
            next += kAllPassTunings[k] + spread;
        }
    }
    std::memset(_storage, 0, sizeof _storage);
}

GNSimpleReverb::~GNSimpleReverb() = default;

GNString* GNSimpleReverb::getName()
{
    return staticString("Reverb");
}

// --- Parameters -----------------------------------------------------------------------

int32_t GNSimpleReverb::getParameterCount()
{
    // Publishes Room Size alone; the name, unit and value methods still accept the other stored
    // indices.
    return 1;
}

int32_t GNSimpleReverb::getStoredParameterCount()
{
    return kStoredParameterCount;
}

GNString* GNSimpleReverb::getParameterName(int32_t index)
{
    static const char* const kNames[kStoredParameterCount] = { "Room Size", "Gain", "Damping", "Wet level",
        "Dry level", "Width" };
    return staticString(index >= 0 && index < kStoredParameterCount ? kNames[index] : "Parameter");
}

GNString* GNSimpleReverb::getParameterUnit(int32_t index)
{
    static const char* const kUnits[kStoredParameterCount] = { "", "gain", "%", "dB", "dB", "%" };
    return index >= 0 && index < kStoredParameterCount ? staticString(kUnits[index]) : GNString::getEmptyString();
}

// Undoes the scaling of setParameterValue, so each factor here must mirror the one there. A stored
// room size of 0.84 reads back as 0.5.
float GNSimpleReverb::getParameterValue(int32_t index)
{
    switch (index) {
    case 0: return (load(_roomSize) - 0.7f) / 0.28f;
    case 1: return load(_gain) / 0.015f;
    case 2: return load(_damping) / 0.4f;
    case 3: return load(_wet) / 3.0f;
    case 4: return load(_dry) * 0.5f;
    case 5: return load(_width);
    default: return 0.0f;
    }
}

// Formats the value passed in, in parameter scale, and not the stored one: 0.5 shows as 0.84 for
// room size and as 50 for damping.
GNString* GNSimpleReverb::getParameterValueString(int32_t index, float value)
{
    const double v = value;
    switch (index) {
    case 0: return GNString::createWithFormat("%f", static_cast<double>(value * 0.28f + 0.7f));
    case 1: return GNString::createWithFormat("%f %%", v);
    case 2: return GNString::createWithFormat("%i", static_cast<int32_t>(value * 100.0f));
    case 3: return GNString::createWithFormat("%f", static_cast<double>(value * 3.0f));
    case 4: return GNString::createWithFormat("%f", static_cast<double>(value * 2.0f));
    case 5: return GNString::createWithFormat("%i", static_cast<int32_t>(value * 100.0f));
    default: return GNString::getEmptyString();
    }
}

void GNSimpleReverb::setParameterValue(float value, int32_t index)
{
    switch (index) {
    case 0: store(_roomSize, value * 0.28f + 0.7f); break;
    case 1: store(_gain, value * 0.015f); break;
    case 2: store(_damping, value * 0.4f); break;
    case 3: store(_wet, value * 3.0f); break;
    case 4: store(_dry, value * 2.0f); break;
    case 5: store(_width, value); break;
    default: break;
    }
    // The dry level is left out because update derives nothing from it; loadSettings reads it
    // directly.
    if (index >= 0 && index < kStoredParameterCount && index != 4)
        update();
    notifyParameterObservers(index);
}

// Writes already scaled values, so they correspond to parameters of 0.5 for room size and damping,
// 1 for gain and width and 0 for dry. Observers are not told.
void GNSimpleReverb::restoreDefaults()
{
    store(_wet, 0.3333333f * 3.0f);
    update();
    store(_roomSize, 0.84f);
    update();
    store(_damping, 0.2f);
    update();
    store(_dry, 0.0f);
    update();
    store(_width, 1.0f);
    update();
    store(_mode, 0.0f);
    update();
    store(_gain, 0.015f);
    update();
}

void GNSimpleReverb::update()
{
    const float wet = load(_wet);
    const float width = load(_width);
    // Width splits the wet level between a side's own reverb and the opposite one. At width 1 the
    // shares are wet and 0, fully separate; at width 0 both are half of wet, which makes the two
    // sides' wet signals equal.
    store(_wet1, wet * (width * 0.5f + 0.5f));
    store(_wet2, wet * ((1.0f - width) * 0.5f));
    // A mode of 0.5 or more freezes the tail: with feedback 1 and damping 0 the combs recirculate
    // their content without loss. The stored room size and damping stay untouched for when the
    // mode goes back.
    const bool frozen = load(_mode) >= 0.5f;
    store(_effectiveRoomSize, frozen ? 1.0f : load(_roomSize));
    store(_effectiveDamping, frozen ? 0.0f : load(_damping));
}

GNSimpleReverb::Settings GNSimpleReverb::loadSettings() const noexcept
{
    // Loaded once so that damping and its complement always sum to 1, even if another thread
    // stores a new value meanwhile.
    const float damping = load(_effectiveDamping);
    return { load(_gain), load(_effectiveRoomSize), damping, 1.0f - damping, load(_wet1), load(_wet2), load(_dry) };
}

void GNSimpleReverb::awakeFromCoder(GNObject* coder)
{
    GNAudioProcessor::awakeFromCoder(coder);
    auto* archive = dynamic_cast<GNCoder*>(coder);
    const int32_t mixerVersion = archive ? archive->getVersionForClassname("GNAudioMixer") : 0;
    // Archives recorded with mixer versions 1 to 3 get the defaults in place of whatever was
    // decoded, hence after the base call. A coder of another type counts as version 0 and changes
    // nothing.
    if (mixerVersion >= 1 && mixerVersion <= 3)
        restoreDefaults();
}

// --- Processing ---------------------------------------------------------------------------

bool GNSimpleReverb::canProcessInPlace()
{
    return true;
}

void GNSimpleReverb::clearLines() noexcept
{
    // A frozen reverb keeps sounding.
    if (load(_mode) >= 0.5f)
        return;
    for (Channel& channel : _channels) {
        for (Line& comb : channel.combs)
            std::memset(comb.buffer, 0, sizeof(float) * static_cast<size_t>(comb.length));
        for (Line& allPass : channel.allPasses)
            std::memset(allPass.buffer, 0, sizeof(float) * static_cast<size_t>(allPass.length));
    }
}

void GNSimpleReverb::prepareToRun()
{
    clearLines();
    GNAudioProcessor::prepareToRun();
    // Derives the effective values afresh, so the first buffer does not depend on a setter having
    // run before.
    update();
}

void GNSimpleReverb::releaseBuffers()
{
    clearLines();
    GNAudioProcessor::releaseBuffers();
}

void GNSimpleReverb::reset()
{
    clearLines();
}

float GNSimpleReverb::renderSample(Channel& channel, float input, const Settings& settings) noexcept
{
    // The combs are fed the same input side by side; their outputs add up in
    // comb order.
    float sum = 0.0f;
    for (Line& comb : channel.combs) {
        // The slot is read before it is overwritten, so a sample returns exactly `length` calls
        // later. The feedback passes a one-pole low-pass first: with damping 0.2 it takes 0.8 of
        // the new output and 0.2 of the previous state, so highs die away sooner.
        const float out = flushDenormal(comb.buffer[comb.index]);
        comb.store = flushDenormal(out * settings.damping2 + comb.store * settings.damping1);
        comb.buffer[comb.index] = input + comb.store * settings.feedback;
        if (++comb.index >= comb.length)
            comb.index = 0;
        sum += out;
    }
    // These run in series, each taking the previous one's result. A lone 1 entering an empty line
    // leaves at once as -1, returns as 1 after `length` samples and then as 0.5, halving on each
    // further round.
    for (Line& allPass : channel.allPasses) {
        const float out = flushDenormal(allPass.buffer[allPass.index]);
        allPass.buffer[allPass.index] = sum + out * kAllPassFeedback;
        sum = out - sum;
        if (++allPass.index >= allPass.length)
            allPass.index = 0;
    }
    return sum;
}

void GNSimpleReverb::process(float** inputs, float** outputs, int32_t frameCount)
{
    const Settings settings = loadSettings();
    // Without input gain the outputs keep what they hold and the lines stand still, so a tail is
    // suspended instead of decaying.
    if (settings.gain == 0.0f)
        return;
    const int32_t inputCount = GNAudioGetChannelCount(getInputChannelFormat());
    const int32_t outputCount = GNAudioGetChannelCount(getOutputChannelFormat());
    const bool stereo = inputCount == 2 && outputCount == 2;
    // Formats other than mono to mono and stereo to stereo leave the outputs untouched.
    if (!stereo && !(inputCount == 1 && outputCount == 1))
        return;
    // Frame by frame, both channels and all their lines together: the
    // lines' feedback chains are independent of each other, and side by
    // side the processor works on them at once.
    for (int32_t i = 0; i < frameCount; ++i) {
        // In place the outputs are the inputs: both read first.
        const float inLeft = inputs[0][i];
        const float inRight = stereo ? inputs[1][i] : 0.0f;
        // The limit applies to the sum of both sides, before the gain: 2.0 on each gives 4.0, held
        // to 3.0, and a gain of 0.015 turns that into 0.045 for the combs.
        float input = std::clamp(stereo ? inLeft + inRight : inLeft, -kInputLimit, kInputLimit);
        if (std::fabs(input) < kInputFloor)
            input = 0.0f;
        input *= settings.gain;
        const float left = renderSample(_channels[0], input, settings);
        if (stereo) {
            const float right = renderSample(_channels[1], input, settings);
            // Stereo adds to what the output buffers already hold, while the mono branch replaces
            // it.
            outputs[0][i] += left * settings.wet1 + right * settings.wet2 + inLeft * settings.dry;
            outputs[1][i] += right * settings.wet1 + left * settings.wet2 + inRight * settings.dry;
        } else {
            outputs[0][i] = inLeft * settings.dry + left * settings.wet1;
        }
    }
}
