#pragma once

#include "GNFoundation/GNModelObject.h"
#include "GNFoundation/GNWeak.h"

#include <atomic>
#include <cstdint>

class GNAudioMixer;
class GNAudioProcessor;
class GNCoder;
class GNModelObjectChangeKind;

// An aux bus of the mixer: every track sends a share of its signal to it
// (the send of the bus's index), the bus runs one effect processor and adds
// the effect's stereo return, times its gain, to the main-out pair.
//
// Threads. The model runs on the user-interface thread; processAux and
// mixAuxReturn run on the audio thread. The effect is an atomic: a new one is
// configured before it is published and the old one is stopped only after
// the buffer in progress has ended.
class GNAudioMixerAux : public GNModelObject {
    GN_DECLARE_CLASS(GNAudioMixerAux)
public:
    static GNModelObjectChangeKind* getProcessorChangeKind();  // "processorChangeKind"
    static GNModelObjectChangeKind* getGainChangeKind();       // "gainChangeKind"

    GNAudioMixerAux();
    ~GNAudioMixerAux() override;

    // Undo "_setMixer" ("v@") with the old mixer.
    void _setMixer(GNAudioMixer* mixer);
    GNAudioMixer* getMixer() const { return _mixer.get(); }
    // No undo; may wait one buffer.
    void setProcessor(GNAudioProcessor* processor);
    GNAudioProcessor* getProcessor() const { return _processor.load(std::memory_order_acquire); }
    // Undo once per undo group ("setGainFloatValue", "vf").
    void setGainFloatValue(float gain);
    float getGainFloatValue() const { return _gain.load(std::memory_order_relaxed); }
    bool isPreFader() const { return _preFader; }

    // User-interface thread, while no buffer can reach the bus.
    void prepareAux();
    void releaseAux();
    bool isPrepared() const { return _prepared.load(std::memory_order_acquire); }

    // Audio thread; allocate nothing. `index` is the bus's index in the
    // mixer, the send index of every track.
    void processAux(int32_t index, int32_t frameCount);
    bool feedsMainOutChannel(int32_t channel) const noexcept;
    void mixAuxReturn(float* output, int32_t channel, int32_t frameCount) noexcept;

    bool hasSuperobject() override;
    GNModelObject* getSuperobject() override;

    // Version 1 of "GNAudioMixerAux": the mixer, the gain, the effect (its
    // plug-in description and parameter state), pre-fader.
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;

protected:
    void releaseObjects() override;

private:
    void configure(GNAudioProcessor* processor);
    void freeBuffers();

    std::atomic<float> _gain { 0.5f };
    // Not retained: the mixer holds the bus. Weak, so that a mixer a damaged
    // archive names and nothing keeps reads as none once it is freed.
    GNWeak<GNAudioMixer> _mixer;
    std::atomic<GNAudioProcessor*> _processor { nullptr };  // retained
    bool _preFader = false;
    std::atomic<bool> _prepared { false };
    float* _sendLeft = nullptr;
    float* _sendRight = nullptr;
    float* _returnLeft = nullptr;
    float* _returnRight = nullptr;
};
