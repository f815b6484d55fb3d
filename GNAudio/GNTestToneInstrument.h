#pragma once

#include "GNAudio/GNPolyMidiInstrument.h"

// A polyphonic instrument of 32 sine voices (GNTestToneVoice), stereo: what
// the engine plays from MIDI input until the phrase instrument exists, and
// what the latency and load measurements play.
class GNTestToneInstrument : public GNPolyMidiInstrument {
    GN_DECLARE_CLASS(GNTestToneInstrument)
public:
    GNTestToneInstrument();
    ~GNTestToneInstrument() override;

    GNOwned<GNPolyMidiInstrumentVoice> createVoice() override;
    bool needsInputBuffers() override { return false; }

protected:
    void initObject() override;
};
