#pragma once

#include "GNAudio/GNPolyMidiInstrument.h"
#include "GNFoundation/GNRef.h"

#include <array>
#include <atomic>
#include <cstdint>

class GNAudioDevice;
class GNData;
class GNFilePath;
class GNList;
class GNString;
class OVAuxVoice;
class OVProgram;

// The phrase instrument: a polyphonic MIDI instrument whose keys start the
// phrases of its current program. Each key plays through an OVVoice of the
// poly base (32 by default), each voice in buffers of its own; once per
// buffer the instrument follows the host tempo when the program asks for
// it, adds the preview voice (OVAuxVoice), applies the program's output gain
// and soft-clips every sample. Besides its eight parameters it announces
// state changes through the parameter observers: index 9 a program was
// installed, 10 a key was pressed or released, 11 the host tempo was taken
// over, 12 the preview moved on or ended.
//
// Threads. process, noteOn and noteOff run on the audio thread; setProgram,
// setTempo, setParameterState and the preview's operations on the
// user-interface thread. What crosses is handed over without locks: the
// program the audio thread renders is published as a whole pointer, and
// the user-interface side lets go of the old one only after every buffer
// that may have read it has ended (waitForBufferInProgress counts buffers
// begun and ended, so it never mistakes a buffer that began after its
// check for one that ended); parameter values and held keys are atomic.
class OVInstrument : public GNPolyMidiInstrument {
    GN_DECLARE_CLASS(OVInstrument)
public:
    static constexpr int32_t kKeyCount = 128;
    static constexpr int32_t kParameterCount = 8;
    static constexpr uint8_t kNoSelectedKey = 128;
    // The pseudo-parameters posted after the eight parameters.
    static constexpr int32_t kParameterIndexProgram = 9;
    static constexpr int32_t kParameterIndexKeys = 10;
    static constexpr int32_t kParameterIndexTempo = 11;
    static constexpr int32_t kParameterIndexPreview = 12;
    // The soft clipper's knee.
    static constexpr float kSoftClipKnee = 0.95f;

    OVInstrument();

    // What the instrument needs of the process, once at start-up (the
    // application's and the headless host's): the program and key-mapping
    // document types registered, phrase segments streaming from 128 s
    // before they sound, the play switches read from the preferences.
    static void installInstrumentSettings();

    // The program the user-interface thread works on.
    OVProgram* getProgram() const { return _program; }
    // Installs the program (never null: "program" is asserted): links it to
    // this instrument, prepares its phrases' engines, gives it the tempo,
    // hands it to the audio thread, applies its voice mode, and posts index
    // 9. The old program is kept until no key is held (a voice may still
    // play one of its phrases), and let go once no buffer can still be
    // rendering it. User-interface thread.
    void setProgram(OVProgram* program);
    // The program's voice mode as the poly base plays it: 1 monophonic,
    // 0 and 2 polyphonic (2 is the older files' polyphonic mode); other
    // values change nothing. User-interface thread.
    void applyVoiceMode();

    // Beats per minute; 120 at first. Any thread; allocates nothing.
    double getTempo() const noexcept { return _tempo.load(std::memory_order_relaxed); }
    // Stores the tempo and gives it to the program through the undoable
    // path that adapts the phrases. User-interface thread.
    void setTempo(double tempo);
    // The tempo the user may set, in beats per minute.
    static constexpr double kLowestTempo = 10.0;
    static constexpr double kHighestTempo = 360.0;
    // A typed tempo within kLowestTempo to kHighestTempo, every key mapping
    // of the program following it; a value that is no number changes
    // nothing. Answers the tempo now set. User-interface thread.
    double takeTypedTempo(double tempo);
    // One beat per minute up (at most kHighestTempo: 359.5 gives 360) or
    // down (at least kLowestTempo), the program following. Answers the tempo
    // now set. User-interface thread.
    double increaseTempo();
    double decreaseTempo();
    // The last host tempo taken over (index 11). Any thread.
    double getHostTempo() const noexcept { return _hostTempo.load(std::memory_order_relaxed); }

    // The held-key flags: set by note on, cleared by note off. Any thread;
    // allocates nothing. A key outside 0 to 127 is never held.
    bool isKeyHeld(int32_t key) const noexcept;
    void setKeyHeld(int32_t key, bool held) noexcept;
    bool isAnyKeyHeld() const noexcept;
    // The key last pressed and still held; 128 when none. Any thread.
    int32_t getSelectedKey() const noexcept { return _selectedKey.load(std::memory_order_relaxed); }

    // A buffer begins and ends. Audio thread; allocates nothing.
    void setRendering(bool rendering) noexcept;
    // True while a buffer renders. Any thread; allocates nothing.
    bool isRendering() const noexcept;
    // Waits, yielding, until every buffer that had begun when it was called
    // has ended; gives up after `seconds` (a stalled device) and answers
    // whether they ended. Returns at once on the rendering thread inside its
    // own buffer. User-interface thread.
    bool waitUntilNotRendering(double seconds = 0.5) const;
    // Waits, yielding, until `done` answers true, which buffers that begin
    // after the call bring about. Gives up when no buffer begins within
    // `stall` seconds (no device drives the instrument), after `seconds`,
    // or at once on the rendering thread inside its own buffer; answers
    // whether `done` came true. User-interface thread.
    bool waitForBuffersUntil(bool (*done)(const void* context), const void* context, double stall,
        double seconds = 0.5) const;

    // --- Parameter modulation by key (audio thread; allocates nothing) --------
    // The program's parameter masks for the key fold the selected values:
    // volume multiplies them, pan adds 2v - 1, pitch and formant multiply
    // 2^(2v - 1). Neutral (1, 0, 1, 1) without a program.
    float getVolumeForKey(int32_t key) const noexcept;
    float getPanForKey(int32_t key) const noexcept;
    float getPitchFactorForKey(int32_t key) const noexcept;
    float getFormantFactorForKey(int32_t key) const noexcept;

    OVAuxVoice* getAuxVoice() const { return _auxVoice; }

    // --- Keys from the window ----------------------------------------------------
    // Queues a note on (velocity 127) or off (velocity 0) of the key on
    // channel 0 for the next buffer, as a key of a MIDI keyboard
    // (GNAudioProcessor::addEvent). Keys outside 0 to 127 queue nothing.
    // Any thread but the audio thread; where the rendering test device
    // (GN_AUDIO_RENDER) lists the keys it is given, the user-interface thread.
    void queueKey(int32_t key, bool down);
    // The device at the end of the instrument's output chain (through the
    // event mapper), or null. User-interface thread.
    GNAudioDevice* getPlayingDevice();
    // Whether that device runs, so that queued keys are played.
    bool isPlayingDeviceRunning();

    // --- Program documents --------------------------------------------------------
    // Reads a program document (what getParameterState writes) through the
    // checked reader and installs it with its parameter values, as
    // setParameterState does. A file that cannot be read, is damaged or
    // holds no program changes nothing and answers the text for an alert;
    // null when the program was installed. User-interface thread.
    GNString* loadProgramDocument(GNFilePath* path);

    // --- Overrides ----------------------------------------------------------------
    // "TesselInstrument".
    GNString* getName() override;
    // "OVProcessorController".
    GNString* getControllerClassname() override;
    // No input with 1, 2 or 16 outputs (the bus flag 0x100 ignored).
    bool supportsChannelFormats(GNAudioChannelFormat input, GNAudioChannelFormat output) override;
    // With 16 outputs eight stereo buses "Tessel 1-2" .. "Tessel 15-16";
    // otherwise the processor's default.
    GNList* getOutputChannelDescriptions() override;
    GNOwned<GNPolyMidiInstrumentVoice> createVoice() override;
    // The preview voice and the program's engines are prepared, then the
    // keyboard voices. User-interface thread.
    void prepareToRun() override;
    void releaseBuffers() override;

    int32_t getParameterCount() override { return kParameterCount; }
    // Any thread; posts the index.
    void setParameterValue(float value, int32_t index) override;
    float getParameterValue(int32_t index) override;
    // "Tessel Parameter 1" .. "Tessel Parameter 8".
    GNString* getParameterName(int32_t index) override;
    // 13: the pseudo-parameters' flags too.
    int32_t getParameterStorageCount() override { return 13; }
    // The program archived with the values under "indexedParameters"; null
    // without a program. User-interface thread.
    GNData* createParameterState() override;
    // Installs the archived program and its values; data that holds no
    // program is logged ("OVInstrument::setParameterState(): Not a
    // OVProgram") and changes nothing. User-interface thread.
    void setParameterState(GNData* state) override;

    // Audio thread; allocate nothing, take no lock, make no system call.
    void noteOn(GNMidiEvent* event, int32_t offset) override;
    void noteOff(GNMidiEvent* event, int32_t offset) override;
    void process(float** inputs, float** outputs, int32_t frameCount) override;

    // The program the audio thread renders. Audio thread; allocates nothing.
    OVProgram* getRenderedProgram() const noexcept { return _renderedProgram.load(std::memory_order_seq_cst); }

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    // Installs a program read from a document with the values it carries
    // under "indexedParameters".
    void installProgramWithValues(OVProgram* program);
    // Folds the values selected by the mask. Audio thread.
    float foldParameters(uint8_t mask, float start, float (*fold)(float, float)) const noexcept;

    GNRef<OVProgram> _program;
    std::atomic<OVProgram*> _renderedProgram { nullptr };  // not retained; _program holds it
    std::atomic<int32_t> _selectedKey { kNoSelectedKey };
    std::atomic<double> _tempo { 120.0 };
    std::array<std::atomic<float>, kParameterCount> _parameterValues {};
    GNRef<OVAuxVoice> _auxVoice;
    GNRef<GNList> _releasedPrograms;  // replaced while keys were held
    std::array<std::atomic<bool>, kKeyCount> _heldKeys {};
    std::atomic<double> _hostTempo { 120.0 };
    std::atomic<uint64_t> _buffersBegun { 0 };
    std::atomic<uint64_t> _buffersEnded { 0 };
};
