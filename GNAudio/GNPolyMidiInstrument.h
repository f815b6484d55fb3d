#pragma once

#include "GNAudio/GNMidiInstrument.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>

class GNList;
class GNPolyMidiInstrumentVoice;

// A MIDI instrument with a fixed pool of voices, made before the first
// buffer: a note on takes a free voice, else steals the oldest released
// voice, else the oldest voice; a note off releases the voice of its key.
// The voices list is kept oldest first, the voice of the newest note last.
// Sounding voices are mixed into the instrument's outputs, either added by
// each voice itself or rendered into buffers of the voice's own.
//
// Threads: everything runs on the audio thread inside process and allocates
// nothing (a voice moves within the list by exchanges, never by a removal
// that could release it), except making the voices and preparing them,
// which the user-interface thread does while the instrument is stopped.
class GNPolyMidiInstrument : public GNMidiInstrument {
    GN_DECLARE_CLASS(GNPolyMidiInstrument)
public:
    GNPolyMidiInstrument();
    ~GNPolyMidiInstrument() override;

    // --- Voices (user-interface thread, stopped) -----------------------------
    virtual void updateVoices();
    // A new list of getNumberOfVoices voices from createVoice, each told
    // its instrument.
    virtual void createVoices();
    virtual int32_t getNumberOfVoices();
    virtual int32_t getPolyphony();
    // +1: a new voice of the subclass's kind; null in the base.
    virtual GNOwned<GNPolyMidiInstrumentVoice> createVoice();

    // --- Allocation (audio thread; allocates nothing) ------------------------
    virtual GNPolyMidiInstrumentVoice* getFreeVoice();
    virtual GNPolyMidiInstrumentVoice* getVoiceToSteal();
    virtual GNPolyMidiInstrumentVoice* getNewestHeldVoice();
    virtual GNPolyMidiInstrumentVoice* getVoiceForKey(int32_t key);

    GNList* getVoices() const { return _voices; }
    int32_t getActiveNoteCount() const { return _activeNoteCount; }
    // Each voice renders into buffers of its own, which the instrument mixes.
    void setUsesVoiceBuffers(bool uses) { _usesVoiceBuffers = uses; }
    bool usesVoiceBuffers() const { return _usesVoiceBuffers; }

    // --- Overrides ------------------------------------------------------------
    void noteOn(GNMidiEvent* event, int32_t offset) override;
    void noteOff(GNMidiEvent* event, int32_t offset) override;
    void allNotesOff(GNMidiEvent* event, int32_t offset) override;
    // Audio thread: dispatches, then mixes the sounding voices.
    void process(float** inputs, float** outputs, int32_t frameCount) override;
    // Makes the voices when there are none yet, then prepares and runs each.
    void prepareToRun() override;
    void releaseBuffers() override;
    // All notes off at offset 0.
    void reset() override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    // The voices the search ranges over.
    int32_t getSearchedVoiceCount();

    GNRef<GNList> _voices;
    int32_t _activeNoteCount = 0;
    int32_t _unused = 0;
    bool _usesVoiceBuffers = false;
};
