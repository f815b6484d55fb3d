#pragma once

#include "Orvo/OVVoice.h"

#include "GNFoundation/GNRef.h"

#include <atomic>

class OVInstrument;
class OVKeyMapping;
class SVArrangement;

// The preview voice: one voice outside the keyboard that plays a phrase
// chosen in the soundbank browser, optionally followed by a second one, the
// two taking turns at each loop end while the voice notifies at the end.
// The instrument renders it into its own outputs after the keyboard voices,
// so the preview's gains, ramp and crossfade act on its bus as a whole.
// While it plays, the program's output gain it found is kept and given back
// when it stops. A stop fades the sound out as a released key does, so that
// a phrase let go before its end does not click.
//
// Threads: playArrangement(s), stop and getPlayingArrangement run on the
// user-interface thread; they take the voice out of the audio thread's
// hands (isPreviewing) and wait for the buffer in progress before they
// touch its slots. process and didReachEnd run on the audio thread and
// allocate nothing.
class OVAuxVoice : public OVVoice {
    GN_DECLARE_CLASS(OVAuxVoice)
public:
    // Links the voice and both slots to the instrument. User-interface thread.
    void setPhraseInstrument(OVInstrument* instrument);

    void playArrangement(SVArrangement* arrangement);
    // A single phrase starts at its sound start time, two at song time 0 of
    // the first; the play data of every segment waiting for an update are
    // made before it starts.
    void playArrangements(SVArrangement* first, SVArrangement* second);
    // Fades the sound out over the release fade on the audio thread, waiting
    // for the buffer that does it (at once when no buffer comes: nothing
    // sounds then), and clears both slots.
    void stop() override;
    // The phrase the preview plays; null when it is idle or ended.
    SVArrangement* getPlayingArrangement() const;
    // Whether the instrument renders the voice. Any thread.
    bool isPreviewing() const noexcept { return _previewing.load(std::memory_order_seq_cst); }

    OVKeyMapping* getFirstSlot() const { return _mappingA; }
    OVKeyMapping* getSecondSlot() const { return _mappingB; }
    // The slot that plays: one of the two, or null when idle or ended.
    OVKeyMapping* getCurrentSlot() const { return _current.load(std::memory_order_seq_cst); }

    // Audio thread; allocates nothing: the other slot, when it holds a
    // phrase, becomes current; index 12 is posted.
    void didReachEnd() override;
    // The voice's buffer; when a stop asks for it, the buffer fades the
    // sound out and ends the voice. Audio thread; allocates nothing, takes
    // no lock, makes no system call.
    void process(float** inputs, float** outputs, int32_t frameCount) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    // Makes the slot the voice's mapping, its phrase's renderers the voice's.
    void setCurrentMapping(OVKeyMapping* mapping) noexcept;
    void waitForBufferInProgress() const;
    // Asks the audio thread for the fade and waits until a buffer has made
    // it. User-interface thread.
    void fadeOut();

    enum Fade : int32_t { NotFading, FadeAsked, Faded };

    GNRef<OVKeyMapping> _mappingA;
    GNRef<OVKeyMapping> _mappingB;
    float _savedOutputGain = 0.0f;
    std::atomic<bool> _previewing { false };
    std::atomic<OVKeyMapping*> _current { nullptr };  // one of the slots, or null
    std::atomic<int32_t> _fade { NotFading };
};
