#pragma once

#include "GNAudio/GNPolyMidiInstrument.h"
#include "GNFoundation/GNRef.h"

#include <array>
#include <atomic>
#include <cstdint>

class OVProgram;

// The phrase instrument: a polyphonic MIDI instrument whose keys start the
// phrases of its current program. So far it holds what programs and key
// mappings ask of it: the current program, the instrument tempo, the held
// keys and whether a buffer is being rendered (the user-interface thread
// waits on that flag before it changes what a renderer reads).
// FIXME: the voices that play the program's phrases, the eight parameters
// and host-tempo following come with the instrument voices (OVVoice).
class OVInstrument : public GNPolyMidiInstrument {
    GN_DECLARE_CLASS(OVInstrument)
public:
    static constexpr int32_t kKeyCount = 128;

    OVInstrument();

    // What the instrument needs of the process, once at start-up (the
    // application's and the headless host's): the program and key-mapping
    // document types registered, phrase segments streaming from 128 s
    // before they sound, the play switches read from the preferences.
    static void installInstrumentSettings();

    OVProgram* getProgram() const { return _program; }
    // Links the program to this instrument and unlinks the previous one.
    // User-interface thread.
    void setProgram(OVProgram* program);

    // Beats per minute; 120 at first. Any thread; allocates nothing.
    double getTempo() const noexcept { return _tempo.load(std::memory_order_relaxed); }
    void setTempo(double tempo) noexcept { _tempo.store(tempo, std::memory_order_relaxed); }

    // The held-key flags: set by note on, cleared by note off. Any thread;
    // allocates nothing. A key outside 0 to 127 is never held.
    bool isKeyHeld(int32_t key) const noexcept;
    void setKeyHeld(int32_t key, bool held) noexcept;
    bool isAnyKeyHeld() const noexcept;

    // True while a buffer renders. Any thread; allocates nothing.
    bool isRendering() const noexcept { return _isRendering.load(std::memory_order_seq_cst); }
    void setRendering(bool rendering) noexcept { _isRendering.store(rendering, std::memory_order_seq_cst); }
    // Waits, yielding, until no buffer renders; gives up after `seconds`
    // (a stopped device never clears the flag) and answers whether the flag
    // cleared. User-interface thread.
    bool waitUntilNotRendering(double seconds = 0.5) const;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNRef<OVProgram> _program;
    std::atomic<double> _tempo { 120.0 };
    std::array<std::atomic<bool>, kKeyCount> _heldKeys {};
    std::atomic<bool> _isRendering { false };
};
