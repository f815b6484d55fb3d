#pragma once

#include "GNAudio/GNAudioProcessor.h"

#include <cstdint>

class GNPolyMidiInstrument;

// One voice of a polyphonic instrument: an audio processor that plays one
// key at a time. It is free (key 128), playing (a key, isPlaying) or released
// (isReleased, still playing until the subclass has faded it out and cleared
// it). Its process adds its sound into the outputs it is given.
//
// Threads: the note operations and process run on the audio thread and
// allocate nothing; the voice buffers are made by prepareToRun.
class GNPolyMidiInstrumentVoice : public GNAudioProcessor {
    GN_DECLARE_CLASS(GNPolyMidiInstrumentVoice)
public:
    static constexpr uint8_t kNoKey = 128;

    GNPolyMidiInstrumentVoice();
    ~GNPolyMidiInstrumentVoice() override;

    // Audio thread; allocate nothing.
    virtual void startNote(int32_t key, int32_t velocity, int32_t offset);
    virtual void releaseNote(int32_t velocity, int32_t offset);
    virtual void clearVoice();
    virtual bool isPlaying();
    // 100 Hz without a key, else the key's frequency in equal temperament.
    virtual double getFrequency();
    // The detune is not used.
    virtual double getFrequencyWithDetune(double detune);

    // Not retained.
    void setInstrument(GNPolyMidiInstrument* instrument) { _instrument = instrument; }
    GNPolyMidiInstrument* getInstrument() const { return _instrument; }
    uint8_t getKey() const { return _key; }
    uint8_t getVelocity() const { return _velocity; }
    int32_t getStartOffset() const { return _startOffset; }
    int32_t getReleaseOffset() const { return _releaseOffset; }
    uint8_t getReleaseVelocity() const { return _releaseVelocity; }
    bool isReleased() const { return _isReleased; }
    // The voice's own buffers while its instrument uses them, else null.
    float** getVoiceBuffers() const { return _voiceBuffers; }

    // The processor's preparation; with an instrument that uses voice
    // buffers, a block of them in the output format.
    void prepareToRun() override;
    void releaseBuffers() override;

protected:
    void releaseObjects() override;
    // The note now starts at the head of what the voice renders next: a
    // voice that rendered the silence before a mid-buffer start. Audio
    // thread; allocates nothing.
    void clearStartOffset() noexcept { _startOffset = 0; }

private:
    void freeVoiceBuffers();

    GNPolyMidiInstrument* _instrument = nullptr;
    uint8_t _key = kNoKey;
    uint8_t _velocity = 0;
    int32_t _startOffset = 0;
    int32_t _releaseOffset = 0;
    uint8_t _releaseVelocity = 0;
    bool _isReleased = false;
    bool _isPlaying = false;
    float** _voiceBuffers = nullptr;
};
