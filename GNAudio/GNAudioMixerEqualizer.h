#pragma once

#include "GNAudio/GNAudioMixerInsert.h"

// An equalizer slot of a mixer track: an insert slot, worked before the
// insert slots, that normally holds a parametric equalizer. Replacing its
// processor is undoable, and the slot becomes the processor's superobject.
class GNAudioMixerEqualizer : public GNAudioMixerInsert {
    GN_DECLARE_CLASS(GNAudioMixerEqualizer)
public:
    GNAudioMixerEqualizer();
    ~GNAudioMixerEqualizer() override;

    // Undo "setProcessor" ("v@") with the old processor; may wait one buffer.
    void setProcessor(GNAudioProcessor* processor) override;

    // Version 2 of "GNAudioMixerEqualizer": the track, the processor and
    // bypassing.
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;

protected:
    const char* getCannotProcessLine() const override;
    bool observesProcessor() const override { return false; }
};
