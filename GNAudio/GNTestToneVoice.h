#pragma once

#include "GNAudio/GNPolyMidiInstrumentVoice.h"

#include <cstdint>

// A sine at the key's frequency, loud as the velocity asks, with a fade of
// 2 ms at its start and 10 ms after its release: the voice of the test tone
// that lets a key press be heard, and measured, before the phrase
// instrument exists. The sine is a rotating phasor, so a sample costs a few
// multiplications, not a sine.
class GNTestToneVoice : public GNPolyMidiInstrumentVoice {
    GN_DECLARE_CLASS(GNTestToneVoice)
public:
    static constexpr float kPeakLevel = 0.2f;
    static constexpr double kAttackSeconds = 0.002;
    static constexpr double kReleaseSeconds = 0.010;

    GNTestToneVoice();
    ~GNTestToneVoice() override;

    // Audio thread; allocate nothing.
    void startNote(int32_t key, int32_t velocity, int32_t offset) override;
    void clearVoice() override;
    // Adds the sine into every output channel.
    void process(float** inputs, float** outputs, int32_t frameCount) override;

private:
    double _sine = 0.0;  // the phasor
    double _cosine = 1.0;
    double _stepSine = 0.0;
    double _stepCosine = 1.0;
    float _level = 0.0f;
    float _envelope = 0.0f;
    float _attackStep = 0.0f;
    float _releaseStep = 0.0f;
    bool _releaseStarted = false;
    bool _hasStarted = false;
};
