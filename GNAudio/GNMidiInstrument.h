#pragma once

#include "GNAudio/GNAudioProcessor.h"
#include "GNFoundation/GNRef.h"

#include <atomic>
#include <cstdint>

class GNAudioProcessorEvent;
class GNList;
class GNMidiEvent;

// One MIDI signal of an instrument: its kind, its number within the kind and
// where its value lives.
struct GNMidiInstrumentSignal {
    enum Kind : int32_t {
        KindNone = 0,        // not written by the instrument
        KindPitchBend = 1,   // -1 ... +1
        KindPressure = 2,    // 0 ... 127
        KindController = 3,  // one per controller number, 0 ... 127
        KindParameter = 4,   // one per parameter, the parameter's value
    };
    int32_t kind = KindNone;
    int32_t number = 0;
    float* value = nullptr;
    int32_t valueCount = 1;
};

// An audio processor played by MIDI: at each buffer it walks the buffer's
// processor events (handed over by the event mapper) in order and dispatches
// them to its note, controller, system and parameter operations, which
// subclasses fill in. It keeps the current values of its MIDI signals for
// the users of the signals.
//
// Threads: every operation runs on the audio thread inside process and
// allocates nothing, except the set-up (user-interface thread, stopped).
class GNMidiInstrument : public GNAudioProcessor {
    GN_DECLARE_CLASS(GNMidiInstrument)
public:
    enum VoiceMode : int32_t {
        VoiceModePolyphonic = 0,
        VoiceModeMonophonic = 1,  // all notes off before each note on
        VoiceModeLegacy = 2,      // behaves as polyphonic
    };

    GNMidiInstrument();
    ~GNMidiInstrument() override;

    // --- Dispatch (audio thread; allocates nothing) --------------------------
    // Applies the events to the instrument's signal values; the signal
    // asking and the events must be given.
    virtual void updateSignals(GNMidiInstrumentSignal* signal, GNList* audioProcessorEvents);
    virtual void dispatchEvents(int32_t frameCount);
    virtual void handleMidiEvent(GNMidiEvent* event, int32_t offset);
    virtual void handleSystemExclusive(GNMidiEvent* event, int32_t offset);
    virtual void handleSystemMessage(GNMidiEvent* event, int32_t offset);
    virtual void noteOn(GNMidiEvent* event, int32_t offset);
    virtual void noteOff(GNMidiEvent* event, int32_t offset);
    // The event may be null (a reset).
    virtual void allNotesOff(GNMidiEvent* event, int32_t offset);
    virtual bool acceptsEvents(GNObject* argument);
    virtual void handleParameterEvent(GNAudioProcessorEvent* event);

    // Any thread: the user-interface thread sets it while buffers run.
    void setVoiceMode(int32_t mode) { _voiceMode.store(mode, std::memory_order_relaxed); }
    int32_t getVoiceMode() const { return _voiceMode.load(std::memory_order_relaxed); }
    // The record of the signal, or null: number 0 for pitch bend and
    // pressure, the controller number or the parameter index otherwise.
    GNMidiInstrumentSignal* getSignal(int32_t kind, int32_t number);
    float getSignalValue(int32_t kind, int32_t number);
    // The users of the signals of a kind (0 ... 4); empty at creation.
    GNList* getSignalUsers(int32_t kind);

    // Dispatches the buffer's events. Audio thread.
    void process(float** inputs, float** outputs, int32_t frameCount) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNMidiInstrumentSignal _signals[5];
    GNMidiInstrumentSignal _controllerSignals[256];
    GNMidiInstrumentSignal* _parameterSignals = nullptr;  // owned, getParameterCount records
    float _pitchBend = 0.0f;
    float _pressure = 0.0f;
    float _controllerValues[256] = {};
    float* _parameterValues = nullptr;  // owned
    int32_t _parameterCount = 0;
    GNRef<GNList> _signalUsers[5];
    std::atomic<int32_t> _voiceMode { VoiceModePolyphonic };
};
