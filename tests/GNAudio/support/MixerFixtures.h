#pragma once

#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNAudioNullDevice.h"
#include "GNAudio/GNAudioProcessor.h"
#include "GNAudio/GNAudioProcessorEvent.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNRef.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

// The test signals of the mixer tests: each a function of the frame index
// since the source started and of the channel, so that a test computes the
// reference for any buffer itself.
enum class Signal { DC, Sine, Impulse };

inline float signalValue(Signal signal, int64_t frame, int32_t channel)
{
    switch (signal) {
    case Signal::DC: return channel == 0 ? 0.25f : -0.5f;
    case Signal::Sine:
        return static_cast<float>(0.5 * std::sin(2.0 * M_PI * 441.0 * static_cast<double>(frame) / 44100.0 + channel));
    case Signal::Impulse: return frame % 100 == channel * 7 ? 0.75f : 0.0f;
    }
    return 0.0f;
}

// A source without inputs that plays its signal. After `idleAfter` buffers
// (when not negative) it reports an empty processing range, as a source
// with nothing to play does, until told to play again.
class SignalSource : public GNAudioProcessor {
public:
    void setSignal(Signal signal) { _signal = signal; }
    void setIdleAfter(int32_t buffers) { _idleAfter = buffers; }
    void process(float**, float** outputs, int32_t frameCount) override
    {
        for (int32_t c = 0; c < getOutputChannelCount(); ++c)
            for (int32_t i = 0; i < frameCount; ++i)
                outputs[c][i] = signalValue(_signal, _frame + i, c);
        _frame += frameCount;
        ++_buffers;
        setProcessingRange(0, _idleAfter >= 0 && _buffers > _idleAfter ? 0 : frameCount);
    }
    void reset() override { resets.fetch_add(1); }
    std::atomic<int32_t> resets { 0 };

private:
    Signal _signal = Signal::DC;
    int64_t _frame = 0;
    int32_t _buffers = 0;
    int32_t _idleAfter = -1;
};

// An instrument that writes 1 at the sample offset of every note-on it is
// handed, on every channel.
class ImpulseInstrument : public GNAudioProcessor {
public:
    void process(float**, float** outputs, int32_t frameCount) override
    {
        for (int32_t c = 0; c < getOutputChannelCount(); ++c)
            std::fill(outputs[c], outputs[c] + frameCount, 0.0f);
        while (GNAudioProcessorEvent* event = getNextBufferEvent())
            if (event->hasMidiEvent() && event->getMidiEvent()->isNoteOn())
                for (int32_t c = 0; c < getOutputChannelCount(); ++c)
                    outputs[c][event->getSampleOffset()] = 1.0f;
    }
};

// An effect that scales in place, or copies its inputs scaled when it cannot.
class ScaleEffect : public GNAudioProcessor {
public:
    explicit ScaleEffect() = default;
    void setScale(float scale) { _scale = scale; }
    void setInPlace(bool inPlace) { _inPlace = inPlace; }
    void setOnlyStereo(bool onlyStereo) { _onlyStereo = onlyStereo; }
    bool canProcessInPlace() override { return _inPlace; }
    bool supportsChannelFormats(GNAudioChannelFormat input, GNAudioChannelFormat output) override
    {
        if (_onlyStereo)
            return input == GNAudioStereo && output == GNAudioStereo;
        return GNAudioProcessor::supportsChannelFormats(input, output);
    }
    void process(float** inputs, float** outputs, int32_t frameCount) override
    {
        if (!isRunning())
            processedWhileStopped.fetch_add(1);
        for (int32_t c = 0; c < getOutputChannelCount(); ++c) {
            const float* in = inputs[c % std::max(1, getInputChannelCount())];
            for (int32_t i = 0; i < frameCount; ++i)
                outputs[c][i] = in[i] * _scale;
        }
        processed.fetch_add(1);
    }
    std::atomic<int32_t> processed { 0 };
    std::atomic<int32_t> processedWhileStopped { 0 };

private:
    float _scale = 1.0f;
    bool _inPlace = true;
    bool _onlyStereo = false;
};

// A source that raises inside the pass.
class RaisingSource : public GNAudioProcessor {
public:
    void process(float**, float**, int32_t) override
    {
        GNException::raiseWithFormat("GNTestException", "a processor failed");
    }
};


// A null device with as many outputs as a test asks for.
class ManyOutputsDevice : public GNAudioNullDevice {
public:
    int32_t getMaxOutputChannelCount() override { return 300; }
};

// A track titled `title` at the end of the mixer, playing Signal::DC in the
// format through a new source, which `sources` keeps.
GNAudioMixerTrack* addSignalTrack(GNAudioMixer* mixer, GNAudioChannelFormat format, const char* title,
    std::vector<GNRef<SignalSource>>* sources);

// A mixer on a running null device of `outputs` channels in buffers of
// `frames` at 44100 Hz, not following the transport. The device's buffers
// are rendered on the calling thread.
struct MixerRig {
    MixerRig(int32_t outputs, int32_t frames);
    ~MixerRig();
    MixerRig(const MixerRig&) = delete;
    MixerRig& operator=(const MixerRig&) = delete;

    // A track of the format playing the source, added at the end.
    GNAudioMixerTrack* addTrack(GNAudioProcessor* source, GNAudioChannelFormat format, float gain = 1.0f);
    GNAudioMixerTrack* addGroup(const char* title, GNAudioChannelFormat format, float gain = 1.0f);
    // One buffer through the device's per-buffer entry; the outputs copied.
    std::vector<std::vector<float>> render();

    GNOwned<ManyOutputsDevice> device;
    GNRef<GNAudioMixer> mixer;
    int32_t frames;
};
