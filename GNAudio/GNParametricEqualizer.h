#pragma once

#include "GNAudio/GNAudioProcessor.h"

#include <atomic>
#include <cstdint>

// The five normalised coefficients of a second-order section (a0 divided
// out). Kept in double: rounded to float, low corner frequencies at high
// rates move the response by several hundredths of a dB.
struct GNBiquadCoefficients {
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
};

// The base of the mixer's built-in equalizers: a second-order IIR filter
// (direct form I) on one or two channels with a gain in dB, a centre or
// corner frequency and a Q, reached through the generic parameters (gain,
// octaves from 659.255126953125 Hz, log2 of Q) and through direct setters for
// the mixer window and the equalizer graph. The base's formula is the
// identity; the peaking and shelving filters bring their own. At exactly
// 0 dB the filter is bypassed bit for bit.
//
// Threads. Parameters change on any thread (the user-interface thread's
// setters, or the audio thread applying queued parameter events); each
// change only stores the value and marks the coefficients stale. The audio
// thread recomputes them at the start of its next buffer, so a buffer is
// always filtered with one set of coefficients, never with a mix of old and
// new ones.
class GNParametricEqualizer : public GNAudioProcessor {
    GN_DECLARE_CLASS(GNParametricEqualizer)
public:
    // 0 octaves of the frequency parameter.
    static constexpr double kReferenceFrequency = 659.255126953125;

    GNParametricEqualizer();
    ~GNParametricEqualizer() override;

    GNString* getName() override;

    // --- Parameters: 0 gain (dB), 1 frequency (octaves), 2 Q (log2) -----------
    int32_t getParameterCount() override;
    // Any thread, the audio thread included; allocates nothing.
    void setParameterValue(float value, int32_t index) override;
    float getParameterValue(int32_t index) override;
    GNString* getParameterName(int32_t index) override;
    GNString* getParameterUnit(int32_t index) override;
    // "%f" of the parameter value given, for indices 0 to 2.
    GNString* getParameterValueString(int32_t index, float value) override;

    // --- Direct operations (user-interface thread) ---------------------------
    void setDbGainValue(float decibels);
    void setFrequencyParameterValue(float octaves);
    void setQParameterValue(float value);
    float getDbGain() const { return _gain.load(std::memory_order_relaxed); }
    float getFrequency() const { return _frequency.load(std::memory_order_relaxed); }
    float getQ() const { return _q.load(std::memory_order_relaxed); }
    float getFrequencyParameterValue() const;
    float getQParameterValue() const;
    static float frequencyToParameterValue(float hertz);
    // The by-name setters, in the member's own unit.
    void setDbGain(float decibels);
    void setFreq(float hertz);
    void setQ(float q);
    // Undoable: registers the present value once per undo group, then
    // queues the change for the start of the next buffer.
    void editParameterAtIndex(float value, int32_t index);

    // Marks the coefficients stale: the next buffer recomputes them.
    void updateCoefficients();
    // The coefficients the present parameters give at the processor's rate.
    GNBiquadCoefficients getCoefficients();
    // The response at the frequency, in dB.
    float getMagnitudeResponse(float hertz);

    // --- Processing -----------------------------------------------------------
    // Exactly (1, 1) and (2, 2).
    bool supportsChannelFormats(GNAudioChannelFormat input, GNAudioChannelFormat output) override;
    bool canProcessInPlace() override;
    void prepareToRun() override;
    void releaseBuffers() override;
    // Clears the filter state; the audio thread's call while running.
    void reset() override;
    // Audio thread; allocates nothing.
    void process(float** inputs, float** outputs, int32_t frameCount) override;

protected:
    void initObject() override;
    // The filter's formula at the gain (dB), frequency (Hz), Q and rate.
    // Any thread; pure.
    virtual GNBiquadCoefficients computeCoefficients(double gain, double frequency, double q,
        double sampleRate) const;
    // The initial Q of the subclass.
    void setInitialQ(float q) { _q.store(q, std::memory_order_relaxed); }

private:
    struct Section {
        float x1 = 0.0f;
        float x2 = 0.0f;
        float y1 = 0.0f;
        float y2 = 0.0f;
    };

    // The coefficients for the present parameters, and the gain they belong to.
    GNBiquadCoefficients coefficientsNow(float* gain);
    void clearState() noexcept;
    // Stores the parameter, tells its observers, marks the coefficients stale.
    void storeParameter(int32_t index, float member);

    std::atomic<float> _gain { 0.0f };
    std::atomic<float> _frequency { static_cast<float>(kReferenceFrequency) };
    std::atomic<float> _q { 1.0f };
    std::atomic<bool> _coefficientsStale { true };
    // The audio thread's own while running: what the buffers use.
    GNBiquadCoefficients _active;
    float _activeGain = 0.0f;
    Section _state[2];
};
