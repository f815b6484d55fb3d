#pragma once

#include "GNAudio/GNAudioClientDevice.h"
#include "GNAudio/GNBridgeHostRecord.h"
#include "GNFoundation/GNRef.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

class GNAudioHostTimer;
class GNAudioMixer;
class GNAudioTimeStamp;
class GNData;
class GNList;
class GNLock;
class GNMessagePort;
class GNString;

// The client device of a program driven by a bridge plug-in loaded in a
// host application. The plug-in serves the message port
// "SonavireBridge2HostKey" and sends its records (audio-block requests,
// transport, the track set-up for recording, the host's input) to the port
// this device serves, "SonavireBridge2ClientKey"; the device answers an
// audio block with the audio of up to 16 mixer tracks, split into answers
// of at most 65696 bytes. The device sends the plug-in requests of its own:
// start-up, new state, the document path, the track count and names. While
// the host stands the user can play through a second, ordinary device (the
// mirror), which this device then feeds.
//
// The plug-in is another program: every record is read through
// GNBridgeHostRecord, which checks its length and first word; no count it
// sends can make the device read or write past a buffer.
//
// Threads. Records are worked on the client port's server thread; the
// rendering of a host block there allocates nothing (the answers built
// after it do). Requests go out from the user-interface thread under the
// request lock; the new-state timer runs there too. Flags read across the
// two are atomics.
class GNBridgeAudioDevice : public GNAudioClientDevice {
    GN_DECLARE_CLASS(GNBridgeAudioDevice)
public:
    static constexpr int32_t kChannelCount = 32;
    static constexpr int32_t kHostTrackCount = 16;
    static constexpr int32_t kMaximumEntries = 16;
    static constexpr int32_t kEntryHeaderSize = 20;
    static constexpr int32_t kAnswerCapacity = static_cast<int32_t>(GNBridgeHostRecord::kMaximumSize);
    static constexpr int32_t kRequestBlockSize = 4096;
    static constexpr int32_t kRequestArchiveRoom = kRequestBlockSize - 8;
    static constexpr int32_t kAfterStopBlocks = 4;
    static constexpr double kRequestTimeout = 1.0;
    static constexpr double kNewStateInterval = 0.5;
    static constexpr double kNewStateQuietTime = 1.5;
    static const char* const kHostPortName;
    static const char* const kClientPortName;

    // --- The host (user-interface thread) ---------------------------------------
    // Whether a plug-in serves its port; asked once, then answered from what
    // was learnt. Asking sends "GNBridge2ClientRequestStartup": an answer 1
    // means the plug-in accepts this program as its client, 2 also that it
    // wants the document.
    static bool isHostRunning();
    static bool hostAcceptsClient();
    static bool hostWantsDocument();
    // Makes the next isHostRunning ask the plug-in again, for a host that
    // started or ended since.
    static void forgetHostAnswer();
    // Playback the user starts in the program runs the mirror device.
    static void setLocalPlayback(bool on);
    static bool playsLocally();
    // The titles of mixer tracks 1 ... the track count (at most 16), missing
    // titles skipped. Autoreleased list of strings.
    static GNList* getTrackTitles(GNAudioMixer* mixer);

    GNBridgeAudioDevice();
    ~GNBridgeAudioDevice() override;

    // --- Requests to the plug-in (user-interface thread) -------------------------
    // A 4096-byte block: 0x30001, the archive's length and a key-value
    // archive of a dictionary holding the request under "key". Answers the
    // plug-in's reply, or null: no plug-in, a time-out, an archive that
    // does not fit. A plug-in that went away is connected again and asked
    // once more.
    GNData* sendRequest(GNObject* request);
    // The document's path; null sends "GNBridge2ClientRequestNoPath". Either
    // way the program has a document open from now on.
    void sendDocumentPath(GNString* path);
    // "GNBridge2ClientRequestNoDoc"; the program has no document open.
    void sendNoDocument();
    bool hasOpenDocument() const { return _hasOpenDocument.load(std::memory_order_acquire); }
    // The mixer's track count - 1, at most 16.
    void sendTrackCount();
    // getTrackTitles of the mixer feeding the device. Titles that would take
    // the archive past the block are left out and logged.
    void sendTrackNames();
    void sendNewState();
    // The new-state timer's work: sends the new state when the host played
    // since the last one and has sent no block for 1.5 s. Also called by
    // the timer every 0.5 s.
    void checkNewState();

    // --- The port's server thread -------------------------------------------------
    // Works one record of the plug-in; answers the audio answer (autoreleased)
    // or null for none.
    GNData* handleHostRecord(GNData* record);

    // --- GNAudioDevice -------------------------------------------------------------
    // Forgets the cached host state and the reported version conflict.
    void run() override;
    void loadDriver() override;
    void unloadDriver() override;
    bool isDriverLoaded() override;
    void setSampleRate(double sampleRate) override;
    GNList* getSupportedSampleRates() override;
    int32_t getDefaultBufferSize() override;
    int32_t getMaxOutputChannelCount() override;
    int32_t getOutputChannelCount() override;
    // The host's input arrives as records, not as device input.
    int32_t getInputChannelCount() override;
    void startMirror() override;
    void stopMirror() override;
    bool isMirroring() override;
    // With a mixer that runs and a document open: tracks 1 ... 15 become
    // stereo or mono by `stereo`; those in `active` and `record` record from
    // consecutive host channels, all others stop recording; the mixer
    // records track inputs while any track does.
    void setHostRecordState(int32_t active, int32_t stereo, int32_t record) override;
    // The mirror's buffers: the 32 outputs of the mixer folded onto the
    // first two buffers, even channels into the first. Audio thread.
    void process(float** inputs, float** outputs, int32_t frameCount) override;
    void renderOutput(float** outputs, int32_t frameCount) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    // One channel of a track in the answers: the track's host index (mixer
    // track - 1), its channel, the frames its source filled.
    struct Entry {
        int32_t track = 0;
        int32_t channel = 0;
        int32_t firstFrame = 0;
        int32_t frameCount = 0;
    };
    struct HostState {
        GNAudioProcessor* processor = nullptr;  // only compared, never used
        double tempo = 0.0;
        int32_t numerator = 0;
        int32_t denominator = 0;
        int32_t cycleOn = 0;
        double cycleStart = 0.0;
        double cycleEnd = 0.0;
    };

    static GNData* serveHostRecord(GNMessagePort* port, GNData* record);
    // An accepted record, by kind; the answer or null.
    GNData* workHostRecord(const GNBridgeHostRecord& record);
    static void fireNewStateTimer(void* device);
    GNData* sendRequestOnce(GNData* block, bool* disconnected);
    void hostStopped();
    GNData* exchangeAudioBlock(const GNBridgeHostRecord& record);
    void handOverHostTransport(const GNBridgeHostRecord& record);
    // Renders the block and collects the entries; false when the block did
    // not render the chain (the device stopped or mirrors, the processing
    // lock is held, the processor feeding the device does not run).
    // Allocates nothing.
    bool renderAndCollect(const GNBridgeHostRecord& record) noexcept;
    // Collects the entries of the block just rendered, inside the block: a
    // stop of the device, which stops the mixer and frees its tracks'
    // buffers, waits for it. Audio thread; allocates nothing.
    void didRenderHostBlock(int32_t frameCount) noexcept override;
    // The channels of the masked, unmuted tracks 1 ... 16 with their samples;
    // true when they had more than kMaximumEntries. Only inside a rendered
    // block (didRenderHostBlock). Allocates nothing.
    bool collectEntries(GNAudioMixer* mixer, int32_t trackMask) noexcept;
    void handOverHostInputToTracks(const GNBridgeHostRecord& record);
    GNData* makeNextAnswer();
    // The processor feeding the device, read inside a block window; only to
    // compare, never to use. `known` is false while the processing lock is
    // held. Port's thread; allocates nothing.
    GNAudioProcessor* getFeedingProcessorInWindow(bool* known) noexcept;
    void forgetHostStateIfAsked();

    GNRef<GNMessagePort> _hostPort;
    GNRef<GNMessagePort> _clientPort;
    GNRef<GNAudioTimeStamp> _outputStamp;
    GNRef<GNAudioHostTimer> _newStateTimer;
    GNRef<GNLock> _requestLock;
    GNRef<GNAudioDevice> _mirror;
    std::atomic<bool> _mirroring { false };
    std::atomic<bool> _serving { false };
    std::atomic<bool> _hasOpenDocument { false };
    std::atomic<bool> _forgetsHostState { true };
    std::atomic<bool> _versionConflictReported { false };
    std::atomic<bool> _tooManyEntriesLogged { false };
    // The server thread's own.
    HostState _hostState;
    bool _hostStateValid = false;
    std::array<Entry, kMaximumEntries> _entries {};
    int32_t _entryCount = 0;
    int32_t _nextEntry = 0;
    // The block being rendered: its track mask, and what its collection found.
    int32_t _collectMask = 0;
    bool _collected = false;
    bool _collectedTooMany = false;
    // Each entry's samples, copied while the block was rendered, so that a
    // later answer never reads a track the user-interface thread changed.
    std::vector<float> _entrySamples;
    int32_t _entryFrames = 0;
};

// The notifications the device posts on the distributed center (object: the
// device): the plug-in asked for the track names; the plug-in's records are
// of another version (once per run).
GNString* GNBridgeAudioDeviceGetNeedTrackNamesNotification();
GNString* GNBridgeAudioDeviceGetVersionConflictNotification();
