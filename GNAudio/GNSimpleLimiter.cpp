/*
 * Scales samples by a gain and bends what exceeds the knee towards 1.0, channel by channel and
 * without memory between buffers. Control threads store the two values as relaxed atomics over
 * plain floats; process loads both once per buffer, so a change takes hold with the next one. The
 * parameter methods share one numbering, 0 for gain and 1 for knee, and must be changed together.
 */
#include "GNAudio/GNSimpleLimiter.h"

#include "GNFoundation/GNString.h"

#include <atomic>

GN_DEFINE_CLASS(GNSimpleLimiter, GNAudioProcessor)
{
    declaration.attribute("_knee", &GNSimpleLimiter::_knee).attribute("_gain", &GNSimpleLimiter::_gain);
}

GNSimpleLimiter::GNSimpleLimiter() = default;
GNSimpleLimiter::~GNSimpleLimiter() = default;

GNString* GNSimpleLimiter::getName()
{
    return GNString::createStaticWithConstCString("Limiter");
}

int32_t GNSimpleLimiter::getParameterCount()
{
    return 2;
}

GNString* GNSimpleLimiter::getParameterName(int32_t index)
{
    switch (index) {
    case 0: return GNString::createStaticWithConstCString("Gain");
    case 1: return GNString::createStaticWithConstCString("Knee");
    default: return nullptr;
    }
}

float GNSimpleLimiter::getParameterMaxValue(int32_t index)
{
    switch (index) {
    case 0: return 10.0f;
    // Stays below 1 because the curve divides by 1 - knee, which would be zero at 1.
    case 1: return 0.99f;
    default: return 0.0f;
    }
}

float GNSimpleLimiter::getGain() const
{
    return std::atomic_ref<const float>(_gain).load(std::memory_order_relaxed);
}

float GNSimpleLimiter::getKnee() const
{
    return std::atomic_ref<const float>(_knee).load(std::memory_order_relaxed);
}

float GNSimpleLimiter::getParameterValue(int32_t index)
{
    switch (index) {
    case 0: return getGain();
    case 1: return getKnee();
    default: return 0.0f;
    }
}

void GNSimpleLimiter::setParameterValue(float value, int32_t index)
{
    if (index == 0)
        std::atomic_ref<float>(_gain).store(value, std::memory_order_relaxed);
    else if (index == 1)
        std::atomic_ref<float>(_knee).store(value, std::memory_order_relaxed);
    GNAudioProcessor::setParameterValue(value, index);
}

bool GNSimpleLimiter::supportsChannelFormats(GNAudioChannelFormat input, GNAudioChannelFormat output)
{
    // process pairs each output channel with the input of the same index, so the counts must
    // match.
    return GNAudioGetChannelCount(input) == GNAudioGetChannelCount(output);
}

bool GNSimpleLimiter::canProcessInPlace()
{
    return true;
}

void GNSimpleLimiter::process(float** inputs, float** outputs, int32_t frameCount)
{
    const float gain = getGain();
    const float knee = getKnee();
    const int32_t channels = GNAudioGetChannelCount(getOutputChannelFormat());
    for (int32_t c = 0; c < channels; ++c) {
        const float* in = inputs[c];
        float* out = outputs[c];
        // With gain 2 and knee 0.95, a sample of 0.5 becomes 1.0 and then bends to 0.975. Each
        // input is read before its own slot is written, which lets both buffers be the same.
        for (int32_t i = 0; i < frameCount; ++i)
            out[i] = GNSimpleLimiterSoftClip(in[i] * gain, knee);
    }
}
