#pragma once

#include "GNFoundation/GNModelObject.h"

#include <atomic>
#include <cstdint>

class GNAudioMixerTrack;
class GNAudioProcessor;
class GNCoder;
class GNModelObjectChangeKind;

// One insert slot of a mixer track: an effect processor that works in place
// on the track's buffers, and a bypass switch. The equalizer slot derives
// from it. Insert and equalizer slots share one "processorChangeKind"; the
// slot forwards the kinds its processor posts.
//
// Threads. Everything runs on the user-interface thread except
// processQueuedEvents and processInPlace, which the track calls on the audio
// thread. The processor and the bypass switch are atomics: a new processor
// is configured before it is published, and the old one is stopped only
// after the mixer's buffer in progress has ended, so the audio thread never
// works on a processor being stopped or freed.
class GNAudioMixerInsert : public GNModelObject {
    GN_DECLARE_CLASS(GNAudioMixerInsert)
public:
    static GNModelObjectChangeKind* getProcessorChangeKind();  // "processorChangeKind"
    static GNModelObjectChangeKind* getBypassChangeKind();     // "bypassChangeKind"

    GNAudioMixerInsert();
    ~GNAudioMixerInsert() override;

    // No undo. May wait one buffer. Null empties the slot.
    virtual void setProcessor(GNAudioProcessor* processor);
    GNAudioProcessor* getProcessor() const { return _processor.load(std::memory_order_acquire); }
    // Undo "setIsBypassing" ("vc"); posts "processorChangeKind".
    void setIsBypassing(bool bypassing);
    bool isBypassing() const { return _bypassing.load(std::memory_order_acquire); }
    // The back link; not retained, no undo.
    void _setTrack(GNAudioMixerTrack* track);
    GNAudioMixerTrack* getTrack() const { return _track; }

    // Configures the processor for the track: the mixer's buffer size and
    // sample rate, both channel formats the track's; a processor that does
    // not support them is logged and left stopped.
    void prepareProcessor();
    void stopProcessor();
    void resetProcessor();

    // Audio thread; allocate nothing; what the processor raises goes on. A running processor of a slot that is
    // not bypassing works in place on the track's buffers, unless it cannot,
    // which was logged once when it was configured.
    void processQueuedEvents();
    void processInPlace(float** buffers, int32_t frameCount);

    bool hasSuperobject() override;
    GNModelObject* getSuperobject() override;
    // Forwards the processor's change kinds.
    void modelObjectDidChange(GNModelObject* object, GNModelObjectChangeKind* kind) override;

    // Version 4 of "GNAudioMixerInsert": the track, the processor (its plug-in
    // description and parameter state), bypassing.
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;

protected:
    void releaseObjects() override;

    // The line logged when the processor cannot work in place.
    virtual const char* getCannotProcessLine() const;
    // Whether the slot hears its processor's changes as a change observer
    // (an equalizer is its processor's superobject instead).
    virtual bool observesProcessor() const { return true; }
    // Publishes the processor (retained), configured when the track's mixer
    // runs, then stops and lets go of the old one once the audio thread has
    // left it (released when the pool drains). Answers the old one.
    void replaceProcessor(GNAudioProcessor* processor);
    // Decoding: the processor read, retained, without configuring it.
    void adoptDecodedProcessor(GNAudioProcessor* processor);
    void setBypassingDirectly(bool bypassing) { _bypassing.store(bypassing, std::memory_order_release); }
    void setTrackDirectly(GNAudioMixerTrack* track) { _track = track; }

private:
    // Stops the processor and runs it again with the track's formats.
    void configure(GNAudioProcessor* processor);

    std::atomic<GNAudioProcessor*> _processor { nullptr };  // retained
    GNAudioMixerTrack* _track = nullptr;
    std::atomic<bool> _bypassing { false };
    // Whether the configured processor works in place; false logs once.
    std::atomic<bool> _processesInPlace { false };
};
