/*
 * Turns a note into a sine under a linear fade-in and fade-out. startNote works out the rotation
 * step, the level and the envelope steps once; process carries the phasor and the envelope from
 * buffer to buffer in the fields. The base keeps the offsets and the released state that process
 * reads. When the fade-out reaches zero, process clears the voice itself.
 */
#include "GNAudio/GNTestToneVoice.h"

#include <algorithm>
#include <cmath>
#include <numbers>

GN_DEFINE_CLASS(GNTestToneVoice, GNPolyMidiInstrumentVoice) { }

GNTestToneVoice::GNTestToneVoice() = default;
GNTestToneVoice::~GNTestToneVoice() = default;

void GNTestToneVoice::startNote(int32_t key, int32_t velocity, int32_t offset)
{
    GNPolyMidiInstrumentVoice::startNote(key, velocity, offset);
    const double rate = getSampleRate() > 0 ? getSampleRate() : 44100.0;
    const double step = 2.0 * std::numbers::pi * getFrequency() / rate;
    _stepSine = std::sin(step);
    _stepCosine = std::cos(step);
    _sine = 0.0;
    _cosine = 1.0;
    // Linear in velocity: 127 gives 0.2, 64 about 0.1.
    _level = kPeakLevel * static_cast<float>(velocity) / 127.0f;
    _envelope = 0.0f;
    // Added once per sample: at 44100 Hz the 2 ms are 88.2 samples, so the envelope is full at the
    // 89th. The lower bound of one sample keeps the step at most 1.
    _attackStep = static_cast<float>(1.0 / std::max(1.0, kAttackSeconds * rate));
    _releaseStep = static_cast<float>(1.0 / std::max(1.0, kReleaseSeconds * rate));
    _releaseStarted = false;
    _hasStarted = false;
}

void GNTestToneVoice::clearVoice()
{
    GNPolyMidiInstrumentVoice::clearVoice();
    _envelope = 0.0f;
    _releaseStarted = false;
}

void GNTestToneVoice::process(float**, float** outputs, int32_t frameCount)
{
    if (!GNPolyMidiInstrumentVoice::isPlaying())
        return;
    const int32_t channels = getOutputChannelCount();
    // The offsets count in the buffer of the note on and of the release.
    const int32_t start = _hasStarted ? 0 : std::clamp(getStartOffset(), 0, frameCount);
    // A release past this buffer is clamped to frameCount, which the loop does not reach;
    // _releaseStarted is set below all the same, so the fade begins at frame 0 of the next buffer.
    const int32_t release = isReleased() && !_releaseStarted ? std::clamp(getReleaseOffset(), start, frameCount) : -1;
    double sine = _sine;
    double cosine = _cosine;
    float envelope = _envelope;
    bool releasing = _releaseStarted;
    bool ended = false;
    for (int32_t i = start; i < frameCount; ++i) {
        if (i == release)
            releasing = true;
        if (releasing) {
            envelope -= _releaseStep;
            if (envelope <= 0.0f) {
                ended = true;
                break;
            }
        } else if (envelope < 1.0f) {
            envelope = std::min(1.0f, envelope + _attackStep);
        }
        const float sample = static_cast<float>(sine) * _level * envelope;
        for (int32_t c = 0; c < channels; ++c)
            outputs[c][i] += sample;
        const double nextSine = sine * _stepCosine + cosine * _stepSine;
        // Needs the sine from before the step, hence nextSine.
        cosine = cosine * _stepCosine - sine * _stepSine;
        sine = nextSine;
    }
    // Kept on the unit circle: rounding would otherwise change the level.
    const double norm = 1.0 / std::sqrt(sine * sine + cosine * cosine);
    _sine = sine * norm;
    _cosine = cosine * norm;
    _envelope = envelope;
    _releaseStarted = releasing || release >= 0;
    _hasStarted = true;
    if (ended)
        clearVoice();
}
