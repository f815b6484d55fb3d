#pragma once

#include "GNAudio/GNAudioProcessor.h"
#include "GNFoundation/GNRef.h"

#include <atomic>
#include <cstdint>
#include <vector>

class GNAudioDevice;
class GNAudioFilePlayer;
class GNAudioTimeStamp;
class GNFilePath;
class GNSoundFile;
class GNAudioMixerAux;
class GNAudioMixerDelegate;
class GNAudioMixerTrack;
class GNList;
class GNModelObjectChangeKind;
class GNNotification;
class GNStorage;
class GNString;

// What the mixer records (getRecordingMode).
constexpr int32_t GNAudioMixerRecordingOff = 0;
// The main-out pair, after output gains, into the mixdown file; only tracks
// marked for export sound.
constexpr int32_t GNAudioMixerRecordMixdown = 1;
// The output of every track marked for export, each into its own file.
constexpr int32_t GNAudioMixerRecordTrackOutputs = 2;
// The device input of every record-enabled track, each into its own file,
// within the punch range.
constexpr int32_t GNAudioMixerRecordTrackInputs = 3;

// The processor that renders everything the system plays: it sits in front
// of the audio device and, once per buffer, works its tracks, group tracks
// in routing order and aux buses, lets the file player play into the
// main-out pair and sums every track and aux return into the device outputs
// with each channel's output gain and level. As a model object it holds the
// tracks, aux buses, slot counts, output gains and main-out pair, with undo,
// change kinds and its archive.
//
// Threads. The model runs on the user-interface thread, the pass on the
// device's audio thread. The pass counts itself in a counter that is odd
// while a pass runs (the processing flag). Structural edits publish what the
// pass reads (the track and aux tables, a track's slot chain, a processor)
// whole with an atomic exchange and let go of the old only after the pass in
// progress has ended, so the pass never waits and is never skipped for them.
// Edits that reshape what the pass writes in place (aux sends, output gains,
// a track's buffers) set the editing flag and wait for the pass in progress;
// a pass that starts meanwhile is skipped whole and the device's outputs,
// cleared before the pass, stay silent. Every wait ends with the pass in
// progress, returns at once on the audio thread inside its own pass, and
// gives up after kWaitLimit seconds of the audio clock.
class GNAudioMixer : public GNAudioProcessor {
    GN_DECLARE_CLASS(GNAudioMixer)
public:
    static constexpr int32_t kMaxOutputChannels = 255;
    static constexpr int32_t kMaxGroupTracks = 60;
    static constexpr double kWaitLimit = 2.0;

    static GNModelObjectChangeKind* getAudioDeviceChangeKind();
    static GNModelObjectChangeKind* getInputChannelCountChangeKind();
    static GNModelObjectChangeKind* getOutputChannelCountChangeKind();
    static GNModelObjectChangeKind* getGainChangeKind();
    static GNModelObjectChangeKind* getTracksChangeKind();
    static GNModelObjectChangeKind* getAuxsChangeKind();
    static GNModelObjectChangeKind* getInsertsChangeKind();
    static GNModelObjectChangeKind* getEqualizersChangeKind();
    static GNModelObjectChangeKind* getRecordingModeChangeKind();
    static GNModelObjectChangeKind* getMainOutChangeKind();

    GNAudioMixer();
    ~GNAudioMixer() override;

    // --- Tracks ------------------------------------------------------------------
    int32_t getTrackCount() const { return _trackCount; }
    GNList* getTracks() const { return _tracks; }
    GNAudioMixerTrack* getTrackAtIndex(int32_t index);
    GNList* getVisibleTracks() const { return _visibleTracks; }
    int32_t getNumberOfVisibleTracks();
    GNAudioMixerTrack* getVisibleTrackAtIndex(int32_t index);
    bool isAnyTrackSolo();
    void clearAllSolos();
    void addTrack(GNAudioMixerTrack* track);
    // A group track beyond the 60 the pass orders is refused with a log line.
    void _insertTrackAtIndex(GNAudioMixerTrack* track, int32_t index);
    void removeTrack(GNAudioMixerTrack* track);
    void _removeTrack(GNAudioMixerTrack* track);
    void _setTrackOrder(GNList* tracks);
    void setTrackOrder(GNList* tracks);
    // Autoreleased lists.
    GNList* getGroupTracks();
    int32_t getNumberOfGroupTracks();
    GNList* getInstrumentTracks();
    int32_t getNumberOfInstrumentTracks();
    GNAudioMixerTrack* getGroupTrackWithTitle(GNString* title);
    GNList* getTracksRoutedToGroupTrack(GNAudioMixerTrack* track);
    void setPermanentlyProcessedTrack(GNAudioMixerTrack* track);
    GNAudioMixerTrack* getPermanentlyProcessedTrack() const { return _permanentlyProcessedTrack; }
    // Rebuilds the visible-track list (a track's invisible flag changed).
    void updateVisibleTracks();

    // --- Aux buses and slot counts ----------------------------------------------
    int32_t getNumberOfAuxs() const { return _auxCount; }
    GNAudioMixerAux* getAuxAtIndex(int32_t index);
    int32_t getIndexOfAux(GNAudioMixerAux* aux);
    void _addAux(GNAudioMixerAux* aux);
    void _insertAuxAtIndex(GNAudioMixerAux* aux, int32_t index);
    void _removeAux(GNAudioMixerAux* aux);
    int32_t getNumberOfInserts() const { return _insertCount; }
    int32_t getNumberOfEqualizers() const { return _equalizerCount; }
    void _setNumberofInserts(int32_t count);
    void _setNumberOfEqualizers(int32_t count);
    void addInsertSlot();
    void removeInsertSlot();
    void addEqualizerSlot();
    void removeEqualizerSlot();
    void updateSpareSlots();

    // --- Main out, output gains and channel names -----------------------------
    int32_t getMainOutChannel() const { return _mainOutChannel.load(std::memory_order_relaxed); }
    int32_t getMainOutChannelCount() const { return _mainOutChannelCount; }
    bool isMainOutChannel(int32_t channel) const;
    // Raises "GNAssertionException" for an odd first channel or a count other than 2.
    void setMainOutChannel(int32_t firstChannel, int32_t count);
    GNString* getMainOutChannelStringValue();
    void setMainOutChannelStringValue(GNString* string);
    int32_t getOutputChannelGainCount() const;
    float getDefaultMasterGain() const { return _defaultMasterGain; }
    float getGainForOutputChannelAtIndex(int32_t index) const;
    void _setGainForOutputChannelAtIndex(float gain, int32_t index);
    void setGainForOutputChannelAtIndex(float gain, int32_t index);
    float getMasterGainFloatValue() const;
    void setMasterGainFloatValue(float gain);
    GNList* getInputChannelStrings();
    GNList* getStereoOutputChannelStrings();
    GNList* getOutputChannelStrings();
    int32_t getChannelIndexForString(GNString* name);
    int32_t getChannelCountForString(GNString* name);
    GNString* getStringForChannels(int32_t firstChannel, int32_t count);
    void updateChannelStrings();
    // Without a device the mixer's own count stands in for the device's.
    void updateOutputChannelGains();
    void setOutputChannelCount(int32_t count);

    // --- Device, meters and the rest ---------------------------------------------
    GNAudioDevice* getDevice() const { return _device; }
    // Holds the device processing lock while it disconnects the old device
    // and connects the new one.
    void setDevice(GNAudioDevice* device);
    bool isDeviceRunning();
    bool isProcessingActive() const;
    bool followsTransport() const { return _followsTransport.load(std::memory_order_relaxed); }
    void setFollowsTransport(bool follows) { _followsTransport.store(follows, std::memory_order_relaxed); }
    bool isPlayingThrough() const { return _playingThrough.load(std::memory_order_relaxed); }
    void setIsPlayingThrough(bool playing) { _playingThrough.store(playing, std::memory_order_relaxed); }
    GNAudioFilePlayer* getFilePlayer() const { return _filePlayer.load(std::memory_order_acquire); }
    // May wait one buffer.
    void setFilePlayer(GNAudioFilePlayer* player);
    // Stored only when the object implements GNAudioMixerDelegate.
    void setDelegate(GNObject* object);
    GNAudioMixerDelegate* getDelegate() const;
    // Waits until the pass in progress (if any) has ended. Never on the audio
    // thread except inside the mixer's own pass, where it returns at once.
    void waitForProcessing();
    bool isProcessing() const { return (_passCounter.load(std::memory_order_seq_cst) & 1u) != 0; }
    bool isEditing() const { return _editing.load(std::memory_order_seq_cst); }
    // Passes skipped because the editing flag was set.
    int64_t getSkippedBufferCount() const { return _skippedBuffers.load(std::memory_order_relaxed); }
    // Any thread; reads the level and clears it.
    float getOutputLevelAtIndex(int32_t channel);
    float getOutputPeakHoldAtIndex(int32_t channel) const;
    void resetLevels();
    // Clears the peak holds of the outputs and of every track, so that a
    // render hears only its own clipping.
    void resetPeakHolds();
    bool hasOutputClipped() const;
    bool isAnyTrackClipping();
    float getMaximumOutputPeak() const;

    // Runs an edit of what the pass writes in place: sets the editing flag,
    // waits for the pass in progress, edits, clears the flag (also when the
    // edit raises). Nests.
    template <typename Edit>
    void performStructuralEdit(Edit edit)
    {
        StructuralEdit scope(this);
        edit();
    }

    // --- Recording (user-interface thread unless said) ---------------------------
    // Samples are appended on the audio thread: at once while the device
    // renders offline (export), otherwise through the files' write buffers,
    // whose timer writes them out on the user-interface thread.
    //
    // Each operation that has to start a recording answers false when one
    // could not start; getRecordingFailure then says why (the line logged).
    bool setRecordingMode(int32_t mode);
    int32_t getRecordingMode() const { return _recordingMode.load(std::memory_order_relaxed); }
    bool startRecording();
    void stopRecording();
    // Starts and ends the track recordings (of every track, or of `track`
    // alone) as the tracks' updateRecording wants them, all at one buffer:
    // a pass takes the tracks' switches together and never while they are
    // being set, and a file whose recording ended is finished only once no
    // pass can still write it. False when a recording could not start.
    bool updateTrackRecordings(GNAudioMixerTrack* track = nullptr);
    // Whether the pass in progress records: not while its tracks' switches
    // are older than the switch being set (audio thread; allocates nothing).
    bool passRecords() const noexcept { return _passRecords; }
    // Whether the transport played, and so whether the mixer processed, when
    // the pass in progress began. Read once per pass, so that a start or a
    // stop on the user-interface thread in the middle of a pass reaches every
    // track at the same buffer (audio thread; allocates nothing).
    bool passTransportPlaying() const noexcept { return _passTransportPlaying; }
    bool passProcessingActive() const noexcept { return !followsTransport() || _passTransportPlaying; }
    bool isRecordingActive() const { return _recordingActive.load(std::memory_order_acquire); }
    GNString* getRecordingFailure() const { return _recordingFailure; }
    // Logs the line and keeps it as the failure; the tracks' call too.
    void reportRecordingFailure(GNString* line);
    void setRecordingPath(GNFilePath* path);
    GNFilePath* getRecordingPath() const { return _recordingPath; }
    GNSoundFile* getRecordingSoundFile() const { return _mixdownFile.load(std::memory_order_acquire); }
    // 1 SND, 2 WAVE, 3 AIFF, 4 Sound Designer II; 0 takes the preference.
    void setSoundFileFormat(int32_t format) { _soundFileFormat = format; }
    int32_t getSoundFileFormat() const;
    // 9999 takes the preference.
    void setSoundFileSampleFormat(int32_t format) { _soundFileSampleFormat = format; }
    int32_t getSoundFileSampleFormat() const;
    static int32_t getDefaultSoundFileFormat();
    static int32_t getDefaultSoundFileSampleFormat();
    void setSoundFileSplitsStereo(int32_t splits) { _splitsStereo = splits; }
    int32_t getSoundFileSplitsStereo() const { return _splitsStereo; }
    // The most frames a pass writes; -1 for no limit.
    void setRecordingSampleLimit(int32_t limit) { _sampleLimit.store(limit, std::memory_order_relaxed); }
    int32_t getRecordingSampleLimit() const { return _sampleLimit.load(std::memory_order_relaxed); }
    int64_t getFramesRecorded() const { return _framesRecorded.load(std::memory_order_relaxed); }
    // The folder of track recordings (retained).
    void setRecordingDirectory(GNFilePath* folder);
    GNFilePath* getRecordingDirectory() const { return _recordingDirectory; }
    // A stamp without a valid song time is logged and taken as null.
    void setPunchInTimeStamp(GNAudioTimeStamp* stamp);
    void setPunchOutTimeStamp(GNAudioTimeStamp* stamp);
    GNAudioTimeStamp* getPunchInTimeStamp() const { return _punchInStamp; }
    GNAudioTimeStamp* getPunchOutTimeStamp() const { return _punchOutStamp; }
    double getPunchTolerance() const { return kPunchTolerance; }
    // Any thread. Both stamps: punch out more than 0.1 s after punch in; one
    // stamp: true; none: false.
    bool hasPunchRange() const noexcept;
    // Any thread: with a punch range, whether the song time lies before
    // punch in or after punch out, each widened by the tolerance.
    bool isOutsidePunchRange(double songTime) const noexcept;
    bool openRecordingFile();
    void closeRecordingFile();
    // Audio thread: the frames this buffer may write (set at the start of
    // the pass while a recording pass is active, else 0).
    int32_t getFramesToWrite() const noexcept { return _framesToWrite; }
    // Whether recordings append at once (the device renders offline) rather
    // than through write buffers. Any thread.
    bool recordsOffline();
    // A host device's input: handed to every track recording that channel.
    // Audio thread; allocates nothing.
    void processHostInput(float** buffers, int32_t frameCount, int32_t channel, int32_t channelCount,
        GNAudioTimeStamp* stamp) override;

    // --- Processing (GNAudioProcessor) ------------------------------------------
    void prepareToRun() override;
    void releaseBuffers() override;
    bool canProcessInPlace() override;
    bool acceptsDeviceInput() override;
    bool archivesOutputProcessor() override;
    bool archivesInputProcessor() override;
    bool needsInputBuffers() override;
    // Audio thread; allocates nothing.
    void processDeviceInput(float** inputBuffers, int32_t frameCount, double sampleRate,
        GNAudioChannelFormat channelFormat, GNAudioProcessor* device) override;
    void process(float** inputs, float** outputs, int32_t frameCount) override;
    // The device's call: the pass into its outputs.
    void renderOutput(float** outputs, int32_t frameCount) override;
    void didChangeConfiguration(GNAudioProcessor* origin, GNModelObjectChangeKind* changeKind) override;
    // The tracks the pass in progress works, in mixing order. Audio thread.
    GNAudioMixerTrack* const* getProcessingTracks(int32_t* count) const noexcept;

    // --- Model ---------------------------------------------------------------------
    bool hasSubobjects() override;
    GNList* getSubobjects() override;
    void modelObjectDidChange(GNModelObject* object, GNModelObjectChangeKind* kind) override;
    void handleNotification(GNNotification* notification) override;
    // Version 4 of "GNAudioMixer"; versions 1 to 3 are read; a newer one is
    // refused through the coder's error.
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;
    // Drops from the track and aux lists what is no track or aux bus (or is
    // there twice) before any decoded object wakes: a track waking asks this
    // mixer about its tracks.
    void awakeFromUnarchiver(GNObject* unarchiver) override;
    void awakeFromCoder(GNObject* coder) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    struct Plan;
    class StructuralEdit {
    public:
        explicit StructuralEdit(GNAudioMixer* mixer);
        ~StructuralEdit();
        StructuralEdit(const StructuralEdit&) = delete;
        StructuralEdit& operator=(const StructuralEdit&) = delete;

    private:
        GNAudioMixer* _mixer;
    };
    class Pass;

    // Publishes the tables of tracks and aux buses the pass reads and frees
    // the old ones once no pass can read them.
    void publishPlan();
    GNList* getTracksOfType(int32_t type);
    void setSlotCount(bool equalizers, int32_t count);
    void addSlot(bool equalizers);
    void removeSlot(bool equalizers);
    void disconnectDevice();
    void connectDevice();
    void rebuildVisibleTracks();
    void updateTrackCounts();
    void keepOnlyTracksAndAuxes();
    void applyMainOutPreference(GNObject* value);
    void applyDefaultInputPreference(int32_t channel);
    int32_t passMainOutChannel(int32_t outputCount) const noexcept;
    void computeFramesToWrite(int32_t frameCount) noexcept;
    // The tracks' recording switches for this and later passes, when none
    // is being set (audio thread; allocates nothing).
    void takeRecordingSwitches(const Plan* plan) noexcept;
    void recordMixdown(float** outputs, int32_t outputCount, int32_t frameCount);
    void setPunchTimeStamp(GNAudioTimeStamp* stamp, bool punchIn);
    void orderGroupTracks(const Plan* plan) noexcept;
    void mixOutputs(const Plan* plan, float** outputs, int32_t outputCount, int32_t frameCount) noexcept;

    int32_t _insertCount = 0;
    GNRef<GNList> _tracks;
    GNRef<GNList> _auxes;
    GNRef<GNStorage> _outputGains;
    std::atomic<bool> _playingThrough { true };
    GNRef<GNAudioDevice> _device;
    std::atomic<float> _outputLevels[kMaxOutputChannels];
    std::atomic<float> _outputPeakHolds[kMaxOutputChannels];
    GNRef<GNList> _inputChannelNames;
    GNRef<GNList> _stereoOutputChannelNames;
    GNRef<GNList> _outputChannelNames;
    GNRef<GNList> _visibleTracks;
    std::atomic<int32_t> _recordingMode { 0 };
    int32_t _trackCount = 0;
    int32_t _auxCount = 0;
    int32_t _equalizerCount = 0;
    std::atomic<int32_t> _mainOutChannel { 0 };
    int32_t _mainOutChannelCount = 2;
    std::atomic<GNAudioFilePlayer*> _filePlayer { nullptr };  // retained
    float _defaultMasterGain = 1.0f;
    GNAudioMixerDelegate* _delegate = nullptr;
    GNRef<GNObject> _delegateObject;
    std::atomic<bool> _followsTransport { true };
    GNRef<GNAudioMixerTrack> _permanentlyProcessedTrack;
    // Without a device: the output channel count the gains follow.
    int32_t _ownOutputChannelCount = 2;

    // The pass and the edits.
    std::atomic<uint32_t> _passCounter { 0 };  // odd while a pass runs
    std::atomic<bool> _editing { false };
    int32_t _editingDepth = 0;
    std::atomic<bool> _mixerRunning { false };
    std::atomic<int64_t> _skippedBuffers { 0 };
    std::atomic<Plan*> _plan { nullptr };
    // The audio thread's own: the plan of the pass in progress, the group
    // table and a scratch block for the file player's second channel.
    const Plan* _passPlan = nullptr;
    GNAudioMixerTrack* _groupOrder[kMaxGroupTracks] = {};
    std::vector<float> _scratch;
    int32_t _archiveVersion = 4;

    // Recording. The mixdown file is published to the audio thread with an
    // atomic store and closed only after the pass in progress has ended.
    static constexpr double kPunchTolerance = 0.5;
    std::atomic<GNSoundFile*> _mixdownFile { nullptr };  // retained
    GNRef<GNFilePath> _recordingPath;
    std::atomic<bool> _recordingActive { false };
    // Odd while the user-interface thread sets the tracks' recording switches.
    std::atomic<uint32_t> _recordingSwitch { 0 };
    // The audio thread's: the count at which the switches in use were set,
    // and whether this pass records (see takeRecordingSwitches).
    uint32_t _recordingSwitchTaken = 0;
    bool _passRecords = true;
    bool _passTransportPlaying = false;
    int32_t _soundFileSampleFormat = 9999;
    int32_t _soundFileFormat = 0;
    int32_t _splitsStereo = 0;
    std::atomic<int32_t> _sampleLimit { -1 };
    std::atomic<int64_t> _framesRecorded { 0 };
    int32_t _framesToWrite = 0;  // the audio thread's
    GNRef<GNFilePath> _recordingDirectory;
    GNRef<GNAudioTimeStamp> _punchInStamp;
    GNRef<GNAudioTimeStamp> _punchOutStamp;
    // The song times of the stamps for the audio thread; NaN without one.
    std::atomic<double> _punchIn;
    std::atomic<double> _punchOut;
    GNRef<GNString> _recordingFailure;
    // The second block of a mixdown from a device with one output.
    std::vector<float> _silence;
};

// The names of the track notifications (object: the track).
GNString* GNAudioMixerGetWillStartProcessingNotification();
GNString* GNAudioMixerGetDidStopProcessingNotification();
GNString* GNAudioMixerGetWillResumeProcessingNotification();
GNString* GNAudioMixerGetDidPauseProcessingNotification();
