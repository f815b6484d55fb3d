#pragma once

#include "GNAudio/GNAudioProcessor.h"

#include <cmath>
#include <cstdint>

// The limiting curve, also the phrase instrument's clipper: samples up to
// the knee pass unchanged; above it the magnitude bends with slope 1 at the
// knee towards 1.0, which it never reaches. The curve is computed in double
// and rounded to float; the sign comes back exactly. Any thread; allocates
// nothing; no branch, so that loops over it vectorise.
inline float GNSimpleLimiterSoftClip(float sample, float knee) noexcept
{
    const float magnitude = std::fabs(sample);
    const double k = knee;
    const double curve = k + (1.0 - 1.0 / ((magnitude - k) / (1.0 - k) + 1.0)) * (1.0 - k);
    const float bent = magnitude > knee ? static_cast<float>(curve) : magnitude;
    return std::copysign(bent, sample);
}

// A built-in effect: a gain stage followed by the soft-knee limiting curve,
// on any number of channels (as many out as in). It keeps no state between
// buffers.
//
// Threads. The gain and the knee are plain stores from any thread that the
// audio thread reads once per buffer.
class GNSimpleLimiter : public GNAudioProcessor {
    GN_DECLARE_CLASS(GNSimpleLimiter)
public:
    GNSimpleLimiter();
    ~GNSimpleLimiter() override;

    // "Limiter".
    GNString* getName() override;
    // 0 "Gain" (0 to 10), 1 "Knee" (0 to 0.99).
    int32_t getParameterCount() override;
    GNString* getParameterName(int32_t index) override;
    float getParameterMaxValue(int32_t index) override;
    float getParameterValue(int32_t index) override;
    // Any thread; allocates nothing.
    void setParameterValue(float value, int32_t index) override;
    float getGain() const;
    float getKnee() const;

    // The same channel count in and out.
    bool supportsChannelFormats(GNAudioChannelFormat input, GNAudioChannelFormat output) override;
    bool canProcessInPlace() override;
    // Audio thread; allocates nothing.
    void process(float** inputs, float** outputs, int32_t frameCount) override;

private:
    // Declared as instance variables with the attributes "knee" and "gain".
    float _knee = 0.95f;
    float _gain = 1.0f;
};
