#pragma once

#include "GNAudio/GNAudioProcessor.h"
#include "GNFoundation/GNRef.h"

#include <atomic>
#include <cstdint>

class GNAudioDevice;
class GNAudioTimeEnvironment;
class GNAudioTimeManagerDelegate;
class GNAudioTimeStamp;
class GNList;
class GNLock;
class GNMidiComponent;
class GNNotification;
class GNString;

// The one process-wide transport: whether the engine plays, since when and
// from where, the play range, the cycle, tempo and signature, and the time
// stamps of the buffer in progress. The device brackets every buffer with
// willProcessBuffer and didProcessBuffer; the MIDI senders follow it buffer
// by buffer; the application hears every event through its delegate. Inside a
// host (sync modes 1 to 3) changes coming from the host arrive as queued
// requests, and changes the user makes go to the host through the client
// device instead of being applied here.
//
// Threads. willProcessBuffer and didProcessBuffer run on the audio thread;
// the request operations on any thread; everything else on the
// user-interface thread. The user-interface thread never takes a lock
// against the audio thread. What the audio thread reads (the transport
// state, the play-range end, the device, the time environment, the
// delegate) is published with an atomic store first; then the setter waits,
// yielding, until the buffer in progress is over, and only then releases
// what it replaced. The audio thread marks "preparing" before it reads
// anything and clears "inside" after its last read, so a buffer either sees
// the new value or is waited for. It reads the playing state once, at the
// start of the buffer, and keeps it to the end.
class GNAudioTimeManager : public GNAudioProcessor {
    GN_DECLARE_CLASS(GNAudioTimeManager)
public:
    GNAudioTimeManager();
    ~GNAudioTimeManager() override;

    enum : int32_t {
        SyncModeStandAlone = 0,
        SyncModeReWireClient = 1,
        SyncModeBridgeClient = 2,
        SyncModeReWire2Client = 3,
        SyncModeIgnoresRequests = 4,
    };
    enum : int32_t {
        PlayModeAsynchronous = 0,
        PlayModeScrubbing = 1,
        PlayModeSynchronous = 2,
    };

    // Made on the first request; the device base makes it on the
    // user-interface thread before any buffer runs. Any thread after that.
    static GNAudioTimeManager* getSharedTimeManager();

    // --- Transport (user-interface thread) -----------------------------------
    // Each raises "GNAssertionException" when called out of order.
    void play(int32_t playMode);
    void finishStarting();
    void beginStopping();
    void finishStopping();
    // The start the application and the requests use; nothing while playing
    // or going to play.
    void startPlayingWithMode(int32_t playMode);
    // Synchronous as ReWire 2 client following the host, else asynchronous.
    void startPlayback();
    // When playing and not already stopping: beginStopping, finishStopping.
    void stopPlaying();
    // The transport's stop; as a client in synchronous play the host is asked.
    void stop() override;
    bool isPlaying() const { return _isPlaying.load(std::memory_order_acquire); }
    bool isGoingToPlay() const { return _isGoingToPlay.load(std::memory_order_acquire); }
    bool isGoingToStop() const { return _isGoingToStop.load(std::memory_order_acquire); }

    // --- Play range and cycle (user-interface thread) ------------------------
    // Stamps are retained and, when they hold a beat without a song time,
    // completed with the delegate's song time. Either end may be null.
    void setPlayRange(GNAudioTimeStamp* start, GNAudioTimeStamp* stop);
    void setPlayRangeStart(GNAudioTimeStamp* stamp);
    void setPlayRangeStop(GNAudioTimeStamp* stamp);
    // Applies the range here without forwarding it to a host.
    void _setPlayRange(GNAudioTimeStamp* start, GNAudioTimeStamp* stop);
    GNAudioTimeStamp* getPlayRangeStart() const { return _playRangeStart.load(std::memory_order_acquire); }
    GNAudioTimeStamp* getPlayRangeStop() const { return _playRangeStop.load(std::memory_order_acquire); }
    void setCycleRange(GNAudioTimeStamp* start, GNAudioTimeStamp* stop);
    void _setCycleRange(GNAudioTimeStamp* start, GNAudioTimeStamp* stop);
    // 1 = cycle on.
    void setCycleMode(int32_t cycleMode);
    void _setCycleMode(int32_t cycleMode);
    GNAudioTimeStamp* getCycleStart() const { return _cycleStart.load(std::memory_order_acquire); }
    GNAudioTimeStamp* getCycleStop() const { return _cycleStop.load(std::memory_order_acquire); }
    int32_t getCycleMode() const { return _cycleMode.load(std::memory_order_acquire); }
    void setTempo(double beatsPerMinute);
    double getTempo() const { return _tempo.load(std::memory_order_acquire); }
    void setSignature(int32_t numerator, int32_t denominator);
    void _setSignature(int32_t numerator, int32_t denominator);
    int32_t getSignatureNumerator() const { return _signatureNumerator.load(std::memory_order_acquire); }
    int32_t getSignatureDenominator() const { return _signatureDenominator.load(std::memory_order_acquire); }
    // Retained; waits for the buffer in progress before the old one goes.
    void setTimeEnvironment(GNAudioTimeEnvironment* environment);
    // Whether the user may move the play range or control the transport now.
    bool canSetPlayRange() const;
    bool applicationCanSetPlayRange() const;
    bool applicationCanControlTransport() const;

    // --- The buffer handshake (audio thread; allocates nothing, takes no lock)
    void willProcessBuffer(int32_t frameCount);
    void didProcessBuffer();
    bool isInsideBuffer() const { return _isInsideBuffer.load(std::memory_order_seq_cst); }
    bool isPreparingBuffer() const { return _isPreparingBuffer.load(std::memory_order_seq_cst); }
    // Not on the audio thread: wait, yielding, while a buffer is inside
    // (waitUntilBufferProcessed) or inside or being prepared
    // (waitForBufferInProgress), until that buffer has closed: a buffer
    // that follows it at once (offline rendering, a device making up for a
    // late tick) does not hold them up. Called inside the buffer on the
    // audio thread they return at once instead of waiting for themselves.
    void waitUntilBufferProcessed();
    void waitForBufferInProgress();
    // Like waitForBufferInProgress, but gives up after `seconds` of the
    // installed clock: false when a buffer was still in progress then (a
    // stalled device), so the caller keeps what that buffer may read.
    bool waitForBufferInProgressFor(double seconds);

    // --- Requests (any thread) -----------------------------------------------
    // Each queues a request under the request lock and posts
    // "GNAudioTimeManagerDidEnqueueRequestNotification" through the
    // distributed center; the manager works the queue when that notification
    // reaches the thread that made it.
    void requestPlay(int32_t playMode);
    void requestStop();
    void requestCycle(GNAudioTimeStamp* start, GNAudioTimeStamp* stop, int32_t cycleMode);
    void requestPlayRange(GNAudioTimeStamp* start, GNAudioTimeStamp* stop);
    void requestTempo(double beatsPerMinute);
    void requestSignature(int32_t numerator, int32_t denominator);
    void requestBridgeRecordState(int32_t active, int32_t stereo, int32_t record);
    void requestRecordedMidiClock(GNList* clock);
    void requestSampleRate(double sampleRate);
    int32_t getRequestCount();
    // User-interface thread: works the queue, oldest first, by the sync
    // mode; nothing in sync mode 4.
    void processRequests();

    // --- State the application sets and reads --------------------------------
    void setSyncMode(int32_t syncMode) { _syncMode.store(syncMode, std::memory_order_release); }
    int32_t getSyncMode() const { return _syncMode.load(std::memory_order_acquire); }
    int32_t getPlayMode() const { return _playMode.load(std::memory_order_acquire); }
    // Not retained. Published to the audio thread like the play range.
    void setDelegate(GNAudioTimeManagerDelegate* delegate);
    GNAudioTimeManagerDelegate* getDelegate() const { return _delegate.load(std::memory_order_acquire); }
    // The song time one buffer advances; the application sets it per buffer.
    void setSongTimeIncrement(double seconds) { _songTimeIncrement.store(seconds, std::memory_order_release); }
    double getSongTimeIncrement() const { return _songTimeIncrement.load(std::memory_order_acquire); }
    // The stamp of the buffer in progress, set by the device before each
    // buffer on its thread; not retained.
    void setCurrentTimeStamp(GNAudioTimeStamp* stamp) { _currentTimeStamp.store(stamp, std::memory_order_release); }
    GNAudioTimeStamp* getCurrentTimeStamp() const { return _currentTimeStamp.load(std::memory_order_acquire); }
    // A second stamp for a device whose input runs on a clock of its own.
    void setInputTimeStamp(GNAudioTimeStamp* stamp) { _inputTimeStamp.store(stamp, std::memory_order_release); }
    GNAudioTimeStamp* getInputTimeStamp() const { return _inputTimeStamp.load(std::memory_order_acquire); }
    // Written by the audio thread while playing: read them there, or while
    // the transport stands.
    GNAudioTimeStamp* getPlayStartStamp() { return _playStartStamp; }
    GNAudioTimeStamp* getPlayStartInputStamp() { return _playStartInputStamp; }
    GNAudioTimeStamp* getLastPlayedStamp() { return _lastPlayedStamp; }
    // The song time of the last buffer played since the transport started,
    // published for any thread (the stamps belong to the audio thread);
    // false before that buffer.
    bool getPlayedSongTime(double* seconds) const;
    GNAudioTimeStamp* getLastTimeStamp() { return _lastTimeStamp; }
    bool hasReachedPlayRangeStop() const { return _reachedPlayRangeStop.load(std::memory_order_acquire); }
    bool isStopRequestedByHost() const { return _stopRequestedByHost.load(std::memory_order_acquire); }
    // The engine's device; retained. Published to the audio thread.
    void setDevice(GNAudioDevice* device);
    GNAudioDevice* getDevice() const { return _device.load(std::memory_order_acquire); }
    // The MIDI components the application attaches; retained, null when off.
    void setClockSender(GNMidiComponent* sender);
    GNMidiComponent* getClockSender() { return _clockSender; }
    void setClockReceiver(GNMidiComponent* receiver);
    GNMidiComponent* getClockReceiver() { return _clockReceiver; }
    void setMtcSender(GNMidiComponent* sender);
    GNMidiComponent* getMtcSender() { return _mtcSender; }
    void setMtcReceiver(GNMidiComponent* receiver);
    GNMidiComponent* getMtcReceiver() { return _mtcReceiver; }
    // Switching off releases the recorded clock.
    void setRecordsMidiClock(bool recordsMidiClock);
    bool recordsMidiClock() const { return _recordsMidiClock.load(std::memory_order_acquire); }
    void setRecordedMidiClock(GNList* clock);
    GNList* getRecordedMidiClock() { return _recordedMidiClock; }
    // Whether the application's playback timer runs while playing; off while
    // a render thread plays (the timer runs from start to end instead).
    void setPlaybackTimerEnabled(bool on) { _playbackTimerEnabled.store(on, std::memory_order_release); }
    bool isPlaybackTimerEnabled() const { return _playbackTimerEnabled.load(std::memory_order_acquire); }
    // Any thread: the playback rate reads them on the audio thread.
    void setFastForward(bool on) { _fastForward.store(on, std::memory_order_release); }
    bool isFastForward() const { return _fastForward.load(std::memory_order_acquire); }
    void setFastRewind(bool on) { _fastRewind.store(on, std::memory_order_release); }
    bool isFastRewind() const { return _fastRewind.load(std::memory_order_acquire); }
    // Set and cleared by a client device's worker thread (a host stop locks
    // the transport until the host's next block); read here.
    void setTransportLocked(bool locked) { _transportLocked.store(locked, std::memory_order_release); }
    bool isTransportLocked() const { return _transportLocked.load(std::memory_order_acquire); }
    void setQueuesHostStart(bool on) { _queuesHostStart.store(on, std::memory_order_release); }
    bool queuesHostStart() const { return _queuesHostStart.load(std::memory_order_acquire); }
    void setQueuesHostStop(bool on) { _queuesHostStop.store(on, std::memory_order_release); }
    bool queuesHostStop() const { return _queuesHostStop.load(std::memory_order_acquire); }
    void setNotifiesOnStart(bool on) { _notifiesOnStart.store(on, std::memory_order_release); }
    bool notifiesOnStart() const { return _notifiesOnStart.load(std::memory_order_acquire); }
    void setNotifiesOnStop(bool on) { _notifiesOnStop.store(on, std::memory_order_release); }
    bool notifiesOnStop() const { return _notifiesOnStop.load(std::memory_order_acquire); }
    void setFollowsHostTransport(bool on) { _followsHostTransport.store(on, std::memory_order_release); }
    bool followsHostTransport() const { return _followsHostTransport.load(std::memory_order_acquire); }
    void setPostsNotifications(bool on) { _postsNotifications.store(on, std::memory_order_release); }
    bool postsNotifications() const { return _postsNotifications.load(std::memory_order_acquire); }

    // --- Conversions through the delegate (any thread) -----------------------
    double getSongTimeForBeat(double beat);
    double getBeatForSongTime(double seconds);
    // The delegate's offset of MIDI time code, 0 without a delegate.
    double getSyncOffset();
    // The stamp's beat, else the beat of its song time; false with neither.
    bool getBeatOfStamp(GNAudioTimeStamp* stamp, double* beat);
    // The stamp's song time, else the song time of its beat; false with neither.
    bool getSongTimeOfStamp(GNAudioTimeStamp* stamp, double* seconds);

    // --- Overrides ------------------------------------------------------------
    // The current device's answer; false without one. Any thread.
    bool isProcessingOffline() override;
    GNAudioTimeStamp* getTimeStamp() override;
    GNAudioTimeEnvironment* getTimeEnvironment() override;
    // "%@ is %@ %@.": sync mode, play mode and state.
    GNString* getDescription();
    GNString* getObjectDescription() override;
    void handleNotification(GNNotification* notification) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNAudioTimeManagerDelegate* delegate() const;
    void enqueueRequest(GNObject* request);
    void workRequest(GNObject* request);
    void completeStamp(GNAudioTimeStamp* stamp);
    // Publishes the stamp (retained, completed) in the slot; answers the old one.
    GNAudioTimeStamp* exchangeStamp(std::atomic<GNAudioTimeStamp*>& slot, GNAudioTimeStamp* stamp);
    // Releases what the audio thread may still read once no buffer is in progress.
    void retire(GNObject* first, GNObject* second = nullptr);
    void postNow(GNString* name);
    void postWhenIdle(GNString* name);
    void postPlayRangeChanged();
    void sendCycleToHost(GNAudioTimeStamp* start, GNAudioTimeStamp* stop, int32_t cycleMode);
    bool isClientInSynchronousPlay(int32_t syncMode) const;

    std::atomic<int32_t> _syncMode { SyncModeStandAlone };
    std::atomic<int32_t> _playMode { PlayModeAsynchronous };
    std::atomic<GNAudioTimeEnvironment*> _timeEnvironment { nullptr };  // retained
    std::atomic<GNAudioTimeStamp*> _playRangeStart { nullptr };         // retained
    std::atomic<GNAudioTimeStamp*> _playRangeStop { nullptr };          // retained
    std::atomic<GNAudioTimeStamp*> _cycleStart { nullptr };             // retained
    std::atomic<GNAudioTimeStamp*> _cycleStop { nullptr };              // retained
    GNRef<GNAudioTimeStamp> _playStartStamp;
    std::atomic<GNAudioTimeStamp*> _currentTimeStamp { nullptr };
    std::atomic<GNAudioTimeStamp*> _inputTimeStamp { nullptr };
    GNRef<GNAudioTimeStamp> _playStartInputStamp;
    GNRef<GNAudioTimeStamp> _lastPlayedStamp;
    GNRef<GNAudioTimeStamp> _lastTimeStamp;
    std::atomic<bool> _isPlaying { false };
    std::atomic<bool> _isGoingToPlay { false };
    std::atomic<bool> _isGoingToStop { false };
    std::atomic<bool> _isInsideBuffer { false };
    std::atomic<bool> _isPreparingBuffer { false };
    // Counts the buffers closed, so that a wait ends when the buffer it
    // found in progress closes, whether or not another begins right after.
    std::atomic<uint64_t> _closedBuffers { 0 };
    // The audio thread's own: the playing state read at the start of the
    // buffer, and whether this is the first buffer after a start.
    bool _playingInBuffer = false;
    std::atomic<bool> _awaitsFirstBuffer { false };
    std::atomic<GNAudioTimeManagerDelegate*> _delegate { nullptr };
    std::atomic<double> _songTimeIncrement { 0.0 };
    std::atomic<int32_t> _cycleMode { 0 };
    GNRef<GNMidiComponent> _clockSender;
    GNRef<GNMidiComponent> _clockReceiver;
    GNRef<GNMidiComponent> _mtcSender;
    GNRef<GNMidiComponent> _mtcReceiver;
    std::atomic<bool> _reachedPlayRangeStop { false };
    std::atomic<bool> _stopRequestedByHost { false };
    std::atomic<bool> _playbackTimerEnabled { true };
    std::atomic<bool> _fastForward { false };
    std::atomic<bool> _fastRewind { false };
    std::atomic<int32_t> _signatureNumerator { 0 };
    std::atomic<int32_t> _signatureDenominator { 0 };
    std::atomic<double> _tempo { 0.0 };
    std::atomic<double> _playedSongTime { 0.0 };
    std::atomic<bool> _hasPlayedSongTime { false };
    GNRef<GNList> _requests;
    GNRef<GNList> _recordedMidiClock;
    std::atomic<bool> _recordsMidiClock { false };
    GNRef<GNLock> _requestLock;
    std::atomic<bool> _transportLocked { false };
    std::atomic<GNAudioDevice*> _device { nullptr };  // retained
    int32_t _playRangeChangeDepth = 0;
    std::atomic<bool> _queuesHostStart { true };
    std::atomic<bool> _queuesHostStop { true };
    std::atomic<bool> _notifiesOnStart { true };
    std::atomic<bool> _notifiesOnStop { true };
    std::atomic<bool> _followsHostTransport { true };
    std::atomic<bool> _postsNotifications { true };
};

// The names of the notifications the time manager posts (object: the manager).
GNString* GNAudioTimeManagerGetWillStartPlayingNotification();
GNString* GNAudioTimeManagerGetDidStartPlayingNotification();
GNString* GNAudioTimeManagerGetWillStopPlayingNotification();
GNString* GNAudioTimeManagerGetDidStopPlayingNotification();
GNString* GNAudioTimeManagerGetPlayRangeChangedNotification();
GNString* GNAudioTimeManagerGetCycleChangedNotification();
GNString* GNAudioTimeManagerGetDidEnqueueRequestNotification();
