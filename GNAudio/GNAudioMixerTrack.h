#pragma once

#include "GNAudio/GNAudioBase.h"
#include "GNFoundation/GNModelObject.h"
#include "GNFoundation/GNWeak.h"
#include "GNFoundation/GNRef.h"

#include <atomic>
#include <cstdint>
#include <vector>

class GNAudioMixer;
class GNAudioMixerAux;
class GNAudioMixerEqualizer;
class GNAudioMixerInsert;
class GNAudioProcessor;
class GNAudioProcessorEvent;
class GNAudioTimeStamp;
class GNCoder;
class GNFilePath;
class GNList;
class GNMidiQueue;
class GNModelObjectChangeKind;
class GNReWireAudioProcessor;
class GNSoundFile;
class GNStorage;
class GNString;

// The four kinds of track.
constexpr int32_t GNAudioMixerAudioTrack = 0;       // a source processor, or the monitored input
constexpr int32_t GNAudioMixerGroupTrack = 1;       // the sum of the tracks routed to it
constexpr int32_t GNAudioMixerInstrumentTrack = 2;  // an instrument fed from its own MIDI queue
constexpr int32_t GNAudioMixerReWireTrack = 3;      // channels of a ReWire mixer-side processor

// One channel of the mixer: a source (a processor, the sum of the tracks
// routed to it, or ReWire channels), equalizer slots then insert slots, a
// gain and a pan, mute and solo, one send per aux bus, and a destination
// (the main-out pair, device channels or a group track).
//
// Threads. The model runs on the user-interface thread; the processing and
// summing operations run on the audio thread, inside the mixer's pass. What
// the audio thread reads while the user interface edits (gain, pan, sends,
// routing, audibility, the source and the slot chain) is atomic: values are
// plain atomic stores, and the source and the chain are published whole,
// the old ones let go only after the buffer in progress has ended. Edits
// that reshape the buffers (channel format, type) go through the mixer's
// editing protocol.
class GNAudioMixerTrack : public GNModelObject {
    GN_DECLARE_CLASS(GNAudioMixerTrack)
public:
    // Room for the MIDI events one buffer hands an instrument.
    static constexpr int32_t kEventPoolSize = 256;
    static constexpr int32_t kCountdownReload = 10;

    static GNModelObjectChangeKind* getTitleChangeKind();
    static GNModelObjectChangeKind* getGainChangeKind();
    static GNModelObjectChangeKind* getSoloChangeKind();
    static GNModelObjectChangeKind* getMuteChangeKind();
    static GNModelObjectChangeKind* getRecordingChangeKind();
    static GNModelObjectChangeKind* getInChangeKind();
    static GNModelObjectChangeKind* getOutChangeKind();
    static GNModelObjectChangeKind* getAuxGainChangeKind();
    static GNModelObjectChangeKind* getAuxBypassChangeKind();
    static GNModelObjectChangeKind* getChannelFormatChangeKind();
    static GNModelObjectChangeKind* getPanoramaChangeKind();
    static GNModelObjectChangeKind* getConfigurationChangeKind();
    static GNModelObjectChangeKind* getInsertsChangeKind();
    static GNModelObjectChangeKind* getEqualizersChangeKind();

    GNAudioMixerTrack();
    ~GNAudioMixerTrack() override;

    // --- Setters (user-interface thread) --------------------------------------
    void setGainFloatValue(float gain);
    void setPanFloatValue(float pan);
    void setIsMuted(bool muted);
    void setIsSolo(bool solo);
    void setIsRecording(bool recording);
    void setIsRoutedToMainOut(bool routed);
    void setIsInvisible(bool invisible);
    void setIsApplicationMuted(bool muted);
    void setIsMarkedForExport(bool marked);
    // A group track refuses "Main", which names the main-out pair.
    void setTitle(GNString* title);
    // Raises "GNAssertionException" for anything but mono or stereo.
    void setChannelFormat(GNAudioChannelFormat format);
    // The source processor (retained); may wait one buffer.
    void setOutProcessor(GNAudioProcessor* processor);
    // Refused with a log line when it would route the track into itself
    // through group tracks.
    void setOutGroupTrack(GNAudioMixerTrack* track);
    // "Main", a group track's title, or channels ("3", "3-4").
    void setOutChannelStringValue(GNString* name);
    void setOutChannels(int32_t channel, int32_t count);
    void setInChannelStringValue(GNString* name);
    void setInChannels(int32_t channel, int32_t count);
    void setAuxGainFloatValueAtIndex(float gain, int32_t index);
    void setIsAuxBypassingAtIndex(bool bypassing, int32_t index);
    void _insertInsertAtIndex(GNAudioMixerInsert* slot, int32_t index);
    void _removeInsert(GNAudioMixerInsert* slot);
    void _insertEqualizerAtIndex(GNAudioMixerEqualizer* slot, int32_t index);
    void _removeEqualizer(GNAudioMixerEqualizer* slot);
    // The back link, not retained.
    void _setMixer(GNAudioMixer* mixer);
    // Type 2 makes a MIDI queue that copies packets; other types drop it.
    // A mixer that holds 60 group tracks refuses another.
    void setType(int32_t type);
    void setReWireSource(GNString* deviceName, int32_t firstChannel);

    // Mute and solo through group tracks.
    void setMuteWithGroup(bool muted);
    void setMuteOfGroupMember(bool muted);
    void setSoloWithGroup(bool solo);
    void setSoloOfGroupMember(bool solo);
    void updateGroupTrackSolo(bool solo);
    void updateAudible();

    // --- Recording (user-interface thread) -------------------------------------
    // Starts or ends the track's recordings as the mixer's recording mode,
    // record-enable, the export mark and the transport want them: its input
    // in mode 3, its output in mode 2. False when a recording it had to start
    // could not (the mixer's getRecordingFailure says why).
    bool updateRecording();
    // Sets the switches updateRecording wants without finishing a recording
    // that ends: the track is added to `ended`, and the mixer finishes it
    // once no pass can still write it.
    bool switchRecording(std::vector<GNRef<GNAudioMixerTrack>>& ended);
    // The switches the passes record by, which the mixer reads and then
    // takes when no switch was set meanwhile (audio thread; allocates nothing).
    void readRecordingSwitch() noexcept;
    void takeRecordingSwitch() noexcept;
    bool recordsInputInPass() const noexcept;
    bool recordsOutputInPass() const noexcept;
    // What the track records as the user-interface thread last switched it.
    bool isRecordingOutput() const { return _outputRecording.load(std::memory_order_acquire); }
    bool isRecordingInput() const { return _inputRecording.load(std::memory_order_acquire); }
    // A path that replaces the numbered names in the mixer's folder; retained.
    void setRecordingFilePath(GNFilePath* path);
    // The explicit path, else the first free "<title>_<n>.<extension>" in
    // the mixer's track-recording folder (the title without "/", "\" and
    // ":"; "Soundfile" without one), else null. Autoreleased.
    GNFilePath* getRecordingFilePath();
    // The new open file, or null with the failure reported.
    GNSoundFile* openTrackRecordingFile();
    bool startInputRecording();
    // Tells the mixer's delegate, closes the file and queues it (with its
    // start under "recordingTime") when it holds samples; an empty file is
    // deleted.
    void finishRecording();
    bool hasFinishedRecordings() const;
    // The oldest finished recording, autoreleased, or null.
    GNSoundFile* dequeueRecording();
    // The file being written; null when none.
    GNSoundFile* getRecordingSoundFile() const { return _recordingFile.load(std::memory_order_acquire); }

    // --- Getters ---------------------------------------------------------------
    int32_t getType() const { return _type.load(std::memory_order_relaxed); }
    float getGainFloatValue() const { return _gain.load(std::memory_order_relaxed); }
    float getPanFloatValue() const { return _pan.load(std::memory_order_relaxed); }
    bool isMuted() const { return _muted; }
    bool isSolo() const { return _solo; }
    bool isRecording() const { return _recordEnabled.load(std::memory_order_relaxed); }
    bool isRoutedToMainOut() const { return _routedToMainOut.load(std::memory_order_relaxed); }
    bool isInvisible() const { return _invisible; }
    bool isApplicationMuted() const { return _applicationMuted; }
    bool isMarkedForExport() const { return _markedForExport; }
    bool isAudible() const { return _audible.load(std::memory_order_relaxed); }
    bool isPrepared() const { return _prepared.load(std::memory_order_acquire); }
    GNString* getTitle() const { return _title; }
    GNAudioChannelFormat getChannelFormat() const { return _channelFormat; }
    GNAudioProcessor* getSourceProcessor() const { return _source.load(std::memory_order_acquire); }
    GNAudioMixerTrack* getOutGroupTrack() const { return _outGroupTrack.load(std::memory_order_acquire); }
    GNMidiQueue* getMidiQueue() const { return _midiQueue; }
    GNString* getReWireDeviceName() const { return _reWireDeviceName; }
    int32_t getReWireFirstChannel() const { return _reWireFirstChannel; }
    GNAudioMixer* getMixer() const { return _mixer.get(); }
    int32_t getOutChannel() const { return _outChannel.load(std::memory_order_relaxed); }
    int32_t getOutChannelCount() const { return _outChannelCount.load(std::memory_order_relaxed); }
    int32_t getInChannel() const { return _inChannel.load(std::memory_order_relaxed); }
    int32_t getInChannelCount() const { return _inChannelCount.load(std::memory_order_relaxed); }
    GNList* getInserts() const { return _inserts; }
    GNList* getEqualizers() const { return _equalizers; }
    GNStorage* getSends() const { return _sends; }
    GNAudioMixerInsert* getInsertAtIndex(int32_t index);
    GNAudioMixerEqualizer* getEqualizerAtIndex(int32_t index);
    int32_t getAuxSendCount() const;
    float getAuxGainFloatValueAtIndex(int32_t index) const;
    bool isAuxBypassingAtIndex(int32_t index) const;
    bool isAuxSendActiveAtIndex(int32_t index) const;
    GNString* getInChannelStringValue();
    GNString* getOutChannelStringValue();
    // Returns the level and clears it. Any thread.
    float getLevel();
    void clearLevel();
    float getPeakHold() const { return _peakHold.load(std::memory_order_relaxed); }
    bool hasClipped() const { return getPeakHold() > 1.0f; }
    void clearPeakHold() { _peakHold.store(0.0f, std::memory_order_relaxed); }
    bool canHaveOutput() const { return getType() != GNAudioMixerReWireTrack; }
    bool hasNoInsertProcessors();
    bool usesProcessor(GNAudioProcessor* processor);

    // --- Slot upkeep -----------------------------------------------------------
    void addInsert();
    void addEqualizer();
    void removeLastEmptyInsert();
    void removeLastEmptyEqualizer();
    void updateInsertSlots();
    void updateEqualizerSlots();
    void updateAuxSends();
    // Publishes the slots within the mixer's slot counts anew (the counts changed).
    void updateProcessingChain();
    void insertAuxSendAtIndex(int32_t index);
    void removeAuxSendAtIndex(int32_t index);

    // --- Processing ------------------------------------------------------------
    // User-interface thread, while no buffer can reach the track: allocate
    // the buffers, configure the source and the slots / free them.
    virtual void prepareForProcessing();
    virtual void finishProcessing();
    // Audio thread; allocate nothing (the instrument's events come from the
    // pool made by prepareForProcessing). What a processor raises goes on to
    // the device's exception frame.
    void processBuffer(int32_t frameCount);
    bool feedsOutputChannel(int32_t channel) const noexcept;
    void mixIntoOutput(float* output, int32_t channel, int32_t frameCount) noexcept;
    void mixIntoGroupTrack(GNAudioMixerTrack* groupTrack, float* const* buffers, int32_t frameCount) noexcept;
    void mixIntoAux(float* const* buffers, int32_t sendIndex, int32_t auxChannelCount, bool preFader,
        int32_t frameCount) noexcept;
    void applyGainAndPan(int32_t firstFrame, int32_t frameCount) noexcept;
    void resetProcessingChain();
    void clearBuffers() noexcept;
    bool recordsInputChannel(int32_t channel) const noexcept;
    // Monitors and records the device input. Audio thread; allocates nothing
    // in real time (offline, recordings append at once).
    void receiveDeviceInput(float* const* inputs, int32_t channelCount, int32_t frameCount);
    // A host device's input for this track's channel; the same.
    void receiveHostInput(float* const* inputs, int32_t frameCount, int32_t channel, int32_t channelCount,
        GNAudioTimeStamp* stamp);
    // The track's own buffers (left, right), null while not prepared.
    float* const* getTrackBuffers() const { return _buffers; }
    int32_t getIdleCountdown() const { return _idleCountdown; }
    bool isIdle() const { return _idle; }

    // --- Model -------------------------------------------------------------------
    bool hasSuperobject() override;
    GNModelObject* getSuperobject() override;
    // Forwards the slots' change kinds.
    void modelObjectDidChange(GNModelObject* object, GNModelObjectChangeKind* kind) override;
    // Version 8 of "GNAudioMixerTrack"; older versions down to 0 are read.
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;
    void awakeFromCoder(GNObject* coder) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    struct Chain;

    GNAudioMixerInsert* addSlot(GNList* list, bool equalizer);
    void insertSlot(GNList* list, GNAudioMixerInsert* slot, int32_t index, bool equalizer);
    void removeSlot(GNList* list, GNAudioMixerInsert* slot, bool equalizer);
    void removeLastEmptySlot(GNList* list, bool equalizer);
    // Publishes the slots within the mixer's counts, equalizers first, and
    // frees the old chain once no buffer can read it.
    void publishChain();
    void freeBuffers();
    void makeEventPool();
    void freeEventPool();
    void configureSource(GNAudioProcessor* source);
    void lookUpReWireProcessor();
    // Runs the edit inside the mixer's editing protocol, or at once without a mixer.
    template <typename Edit>
    void editStructure(Edit edit);
    bool wouldMakeCycle(GNAudioMixerTrack* groupTrack);
    // Every track routed to this group track; nothing for other tracks.
    template <typename Visit>
    void forEachGroupMember(Visit visit);
    void setOutGroupTrackDirectly(GNAudioMixerTrack* track);
    void setSourceDirectly(GNAudioProcessor* processor);
    void raiseLevel(float magnitude) noexcept;
    void collectMidiEvents(int32_t frameCount) noexcept;
    void workSlots(int32_t frameCount);
    // Audio thread: the recording steps.
    void recordOutput();
    void writeRecording(const float* const* blocks, int32_t frameCount);
    void takeStartStamp(GNAudioTimeStamp* stamp) noexcept;
    // Closes and lets go of the file without handing it on.
    void dropRecordingFile();

    std::atomic<int32_t> _outChannel { 0 };
    std::atomic<int32_t> _outChannelCount { 2 };
    std::atomic<int32_t> _inChannel { 0 };
    std::atomic<int32_t> _inChannelCount { 1 };
    bool _reserved1 = false;
    bool _reserved2 = false;
    GNRef<GNList> _inserts;
    GNRef<GNStorage> _sends;
    std::atomic<float> _pan { 0.0f };
    float _reservedFloat = 0.0f;
    std::atomic<float> _gain { 1.0f };
    bool _invisible = false;
    // Not retained: the mixer holds the bus. Weak, so that a mixer a damaged
    // archive names and nothing keeps reads as none once it is freed.
    GNWeak<GNAudioMixer> _mixer;
    bool _muted = false;
    GNAudioChannelFormat _channelFormat = GNAudioMono;
    std::atomic<GNAudioProcessor*> _source { nullptr };  // retained
    std::atomic<float> _level { 0.0f };
    std::atomic<float> _peakHold { 0.0f };
    float* _buffers[2] = { nullptr, nullptr };
    float* _recordingBuffers[2] = { nullptr, nullptr };
    bool _applicationMuted = false;
    bool _solo = false;
    std::atomic<bool> _recordEnabled { false };
    std::atomic<bool> _outputRecording { false };
    std::atomic<bool> _inputRecording { false };
    std::atomic<bool> _outputRecordingInPass { false };
    std::atomic<bool> _inputRecordingInPass { false };
    bool _inputSwitchRead = false;
    bool _outputSwitchRead = false;
    std::atomic<bool> _audible { true };
    bool _markedForExport = false;
    GNRef<GNString> _title;
    GNRef<GNList> _equalizers;
    std::atomic<GNAudioMixerTrack*> _outGroupTrack { nullptr };  // retained
    std::atomic<bool> _routedToMainOut { true };
    std::atomic<int32_t> _type { GNAudioMixerAudioTrack };
    GNRef<GNString> _reWireDeviceName;
    int32_t _reWireFirstChannel = 0;
    GNRef<GNReWireAudioProcessor> _reWireProcessor;
    std::atomic<bool> _prepared { false };
    GNRef<GNMidiQueue> _midiQueue;
    // The audio thread's own.
    int32_t _idleCountdown = 0;
    // The countdown ran out: the track's sound stops until its source plays.
    bool _idle = false;
    int32_t _bufferFrames = 0;
    // Set by the user-interface thread when audibility changes; the audio
    // thread resets the chain at the track's next buffer.
    std::atomic<bool> _resetRequested { false };

    std::atomic<Chain*> _chain { nullptr };
    // An instrument's events: made before the first buffer, refilled per buffer.
    std::vector<GNAudioProcessorEvent*> _eventPool;  // retained
    GNRef<GNList> _bufferEvents;

    // Recording. The file is published before a recording flag is set and
    // closed only after the flag is clear and the pass in progress ended.
    std::atomic<GNSoundFile*> _recordingFile { nullptr };  // retained
    GNRef<GNFilePath> _recordingPath;
    bool _hasSamples = false;
    // Filled by the audio thread from the first buffer written; made before.
    GNRef<GNAudioTimeStamp> _startStamp;
    std::atomic<bool> _hasStartStamp { false };
    std::atomic<bool> _songTimeMissingLogged { false };
    GNRef<GNList> _finishedRecordings;
    // What the log names as the hardware when a recording has no start.
    char _hardwareDescription[96] = {};
};
