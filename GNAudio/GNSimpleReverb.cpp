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
    return std::fabs(value) < std::numeric_limits<float>::min() ? 0.0f : value;
}

GNString* staticString(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

} // namespace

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
    std::memset(_scratch, 0, sizeof _scratch);
}

GNSimpleReverb::~GNSimpleReverb() = default;

GNString* GNSimpleReverb::getName()
{
    return staticString("Reverb");
}

// --- Parameters -----------------------------------------------------------------------

int32_t GNSimpleReverb::getParameterCount()
{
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
    if (index >= 0 && index < kStoredParameterCount && index != 4)
        update();
    notifyParameterObservers(index);
}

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
    store(_wet1, wet * (width * 0.5f + 0.5f));
    store(_wet2, wet * ((1.0f - width) * 0.5f));
    const bool frozen = load(_mode) >= 0.5f;
    store(_effectiveRoomSize, frozen ? 1.0f : load(_roomSize));
    store(_effectiveDamping, frozen ? 0.0f : load(_damping));
}

GNSimpleReverb::Settings GNSimpleReverb::loadSettings() const noexcept
{
    const float damping = load(_effectiveDamping);
    return { load(_gain), load(_effectiveRoomSize), damping, 1.0f - damping, load(_wet1), load(_wet2), load(_dry) };
}

void GNSimpleReverb::awakeFromCoder(GNObject* coder)
{
    GNAudioProcessor::awakeFromCoder(coder);
    auto* archive = dynamic_cast<GNCoder*>(coder);
    const int32_t mixerVersion = archive ? archive->getVersionForClassname("GNAudioMixer") : 0;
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

void GNSimpleReverb::renderChannel(Channel& channel, const float* input, float* wet, int32_t frameCount,
    const Settings& settings) noexcept
{
    std::fill(wet, wet + frameCount, 0.0f);
    // The combs are fed the same input side by side; their outputs add up in
    // comb order, as a frame-by-frame loop adds them.
    for (Line& comb : channel.combs) {
        float* buffer = comb.buffer;
        int32_t index = comb.index;
        float store = comb.store;
        for (int32_t i = 0; i < frameCount; ++i) {
            const float out = flushDenormal(buffer[index]);
            store = flushDenormal(out * settings.damping2 + store * settings.damping1);
            buffer[index] = input[i] + store * settings.feedback;
            if (++index >= comb.length)
                index = 0;
            wet[i] += out;
        }
        comb.index = index;
        comb.store = store;
    }
    for (Line& allPass : channel.allPasses) {
        float* buffer = allPass.buffer;
        int32_t index = allPass.index;
        for (int32_t i = 0; i < frameCount; ++i) {
            const float signal = wet[i];
            const float out = flushDenormal(buffer[index]);
            buffer[index] = signal + out * kAllPassFeedback;
            wet[i] = out - signal;
            if (++index >= allPass.length)
                index = 0;
        }
        allPass.index = index;
    }
}

void GNSimpleReverb::process(float** inputs, float** outputs, int32_t frameCount)
{
    const Settings settings = loadSettings();
    if (settings.gain == 0.0f)
        return;
    const int32_t inputCount = GNAudioGetChannelCount(getInputChannelFormat());
    const int32_t outputCount = GNAudioGetChannelCount(getOutputChannelFormat());
    const bool stereo = inputCount == 2 && outputCount == 2;
    if (!stereo && !(inputCount == 1 && outputCount == 1))
        return;
    float* input = _scratch[0];
    float* wetLeft = _scratch[1];
    float* wetRight = _scratch[2];
    for (int32_t offset = 0; offset < frameCount; offset += kBlockFrames) {
        const int32_t frames = std::min(kBlockFrames, frameCount - offset);
        const float* inLeft = inputs[0] + offset;
        const float* inRight = stereo ? inputs[1] + offset : nullptr;
        for (int32_t i = 0; i < frames; ++i) {
            float value = stereo ? inLeft[i] + inRight[i] : inLeft[i];
            value = std::clamp(value, -kInputLimit, kInputLimit);
            if (std::fabs(value) < kInputFloor)
                value = 0.0f;
            input[i] = value * settings.gain;
        }
        renderChannel(_channels[0], input, wetLeft, frames, settings);
        float* outLeft = outputs[0] + offset;
        if (stereo) {
            renderChannel(_channels[1], input, wetRight, frames, settings);
            float* outRight = outputs[1] + offset;
            for (int32_t i = 0; i < frames; ++i) {
                // In place the outputs are the inputs: read both first.
                const float left = inLeft[i];
                const float right = inRight[i];
                outLeft[i] += wetLeft[i] * settings.wet1 + wetRight[i] * settings.wet2 + left * settings.dry;
                outRight[i] += wetRight[i] * settings.wet1 + wetLeft[i] * settings.wet2 + right * settings.dry;
            }
        } else {
            for (int32_t i = 0; i < frames; ++i)
                outLeft[i] = inLeft[i] * settings.dry + wetLeft[i] * settings.wet1;
        }
    }
}
