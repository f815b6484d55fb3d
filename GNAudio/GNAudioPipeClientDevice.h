#pragma once

#include "GNAudio/GNAudioClientDevice.h"
#include "GNAudio/GNAudioClientRecord.h"
#include "GNFoundation/GNRef.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

class GNAudioTimeStamp;
class GNList;
class GNProcessBridge;
class GNThread;

// What the client devices share whose host speaks over two process-bridge
// channels (the ReWire client and the VST pipe client): a receiver thread
// serves the host's channel and lists the records it takes, a worker thread
// works the oldest listed record and answers on the host's second channel,
// and sends what the client has to say while no record waits.
//
// The host is another program: a record is listed only when its header fits
// the bytes that arrived (GNAudioClientRecord::readHeader), its fields are
// read with bounds checks, and no count in it makes the device read or write
// past a buffer.
//
// Threads. The receiver only appends to the record list; the worker works
// the oldest record and only then removes it. Both run at time-critical
// priority. The worker renders a host block without allocating
// (renderHostBlock); the answers and the transport requests it makes after
// the block allocate.
class GNAudioPipeClientDevice : public GNAudioClientDevice {
    GN_DECLARE_CLASS(GNAudioPipeClientDevice)
public:
    static constexpr int32_t kAnswerHeaderSize = 96;
    static constexpr int32_t kAnswerFill = 0x8000;
    static constexpr int32_t kAnswerWaitMilliseconds = 200;
    static constexpr int32_t kIdleSleepMilliseconds = 5;
    static constexpr double kStartUpInterval = 1.0;
    static constexpr size_t kBlockHeaderSize = 16;
    // A host that never marks a tempo map packet the last one cannot make
    // the map grow without end.
    static constexpr size_t kMaximumTempoEntries = 100000;

    GNAudioPipeClientDevice();
    ~GNAudioPipeClientDevice() override;

    // How long the worker waits for the host's answer to a record it sends
    // before it counts the record unanswered: kAnswerWaitMilliseconds unless
    // set otherwise (a test whose host answers late under load). Any thread.
    static void setAnswerWaitMilliseconds(int32_t milliseconds);
    static int32_t getAnswerWaitMilliseconds();

    // The records waiting for the worker. Any thread.
    int32_t getWaitingRecordCount();
    // Whether the application has a document open: the start-up record names
    // the mixer's tracks only then. Any thread.
    void setHasOpenDocument(bool open) { _hasOpenDocument.store(open, std::memory_order_release); }
    bool hasOpenDocument() const { return _hasOpenDocument.load(std::memory_order_acquire); }

    // --- GNAudioDevice -------------------------------------------------------------
    // Loads the client preferences, hands the time manager the output stamp
    // and the sync mode, and starts the worker, then the receiver.
    void loadDriver() override;
    // Stops both threads and waits for them.
    void unloadDriver() override;
    bool isDriverLoaded() override;
    // A rate that differs is added to the class-wide list of rates.
    void setSampleRate(double sampleRate) override;
    GNList* getSupportedSampleRates() override;
    double getOutputLatency() override;

protected:
    // The host's record kinds both devices work alike.
    enum Kind : int32_t {
        KindHostState = 0,
        KindHostStopped = 1,
        KindAudioBlock = 2,
        KindTempoMap = 5,
    };
    // One channel block of an audio answer: the device output channel, the
    // first frame and the frame count.
    struct ChannelBlock {
        int32_t channel = 0;
        int32_t firstFrame = 0;
        int32_t frameCount = 0;
    };
    static constexpr int32_t kMaximumChannelBlocks = 64;

    void releaseObjects() override;

    // --- What each device is -----------------------------------------------------
    virtual uint32_t getReceiverChannel() const = 0;
    virtual uint32_t getWorkerChannel() const = 0;
    virtual int32_t getClientSyncMode() const = 0;
    // Before the threads start: the device's own state for a new connection.
    virtual void willStartThreads() { }
    // Whether a host stop behind more than 10 waiting records drops the
    // waiting audio block requests.
    virtual bool dropsWaitingBlocksOnStop() const { return false; }

    // --- The worker --------------------------------------------------------------
    // No record waits: what the client has to say. Worker thread.
    virtual void workIdle(GNProcessBridge& bridge) = 0;
    // One record, by kind; the base works the host state, the host's stop,
    // an audio block request and a tempo map packet. Worker thread.
    virtual void workRecord(GNProcessBridge& bridge, const uint8_t* record, size_t size);
    virtual void workHostStopped();
    // The channel blocks of an audio answer after the block rendered, and
    // the sixteen track channel counts of its header (null: zeros). Worker
    // thread; allocates nothing.
    virtual int32_t collectChannelBlocks(ChannelBlock* blocks, int32_t room, const int32_t** trackCounts) = 0;
    // The entries of a tempo map packet and whether it is the last; false
    // when they do not fit the record.
    virtual bool readTempoEntries(const uint8_t* record, size_t size,
        std::vector<GNAudioClientRecord::TempoEntry>* entries, bool* last)
        = 0;
    // Whether the collected map is queued on the last packet.
    virtual bool queuesTempoMap() { return true; }

    // Sends the bytes and waits up to 200 ms for the host's answer; whether
    // it came.
    bool sendAndAwait(GNProcessBridge& bridge, const uint8_t* bytes, size_t size);
    // What a start-up record tells: whether a document is open, and its
    // two strings.
    struct StartUpState {
        bool hasOpenDocument = false;
        std::u16string stringA;
        std::u16string stringB;
    };
    // The state the next start-up record tells, read when it is due (worker
    // thread): whether a document is open, no strings.
    virtual StartUpState getStartUpState() { return { hasOpenDocument(), {}, {} }; }
    // The start-up record when more than a second passed since the last
    // one, with the state read once it is due, so that a record sent after
    // a change of the state carries it. Sleeps 5 ms when nothing went or it
    // was not answered.
    void sendStartUpWhenDue(GNProcessBridge& bridge);
    // The host's playing value of the last audio block; 0 after a stop.
    int32_t getLastPlaying() const { return _lastPlaying; }
    void forgetLastPlaying() { _lastPlaying = 0; }
    std::mutex& getMessageLock() { return _messageLock; }

private:
    static void receiverMain(void* device);
    static void workerMain(void* device);
    void receive(GNProcessBridge& bridge);
    void work(GNProcessBridge& bridge);
    void appendRecord(const uint8_t* bytes, size_t size);
    bool takeOldestRecord(std::vector<uint8_t>* record);
    void removeOldestRecord();
    void workHostState(const uint8_t* record, size_t size);
    void workAudioBlock(GNProcessBridge& bridge, const uint8_t* record, size_t size);
    void workTempoMap(const uint8_t* record, size_t size);
    // Renders the host's block. Worker thread; allocates nothing, takes no
    // lock, never raises.
    void renderHostBlock(double hostSampleRate) noexcept;
    void sendAudio(GNProcessBridge& bridge, const uint8_t* request, size_t size);
    void sendEmptyAnswer(GNProcessBridge& bridge, const uint8_t* request, size_t size);

    GNRef<GNAudioTimeStamp> _outputStamp;
    GNRef<GNThread> _receiver;
    GNRef<GNThread> _worker;
    std::mutex _messageLock;
    std::deque<std::vector<uint8_t>> _messages;
    enum : int32_t { StopWorker = 1, StopReceiver = 2 };
    std::atomic<int32_t> _stopFlags { 0 };
    std::atomic<bool> _hasOpenDocument { false };
    // The worker's own.
    double _lastStartUp = -1.0e9;
    int32_t _lastPlaying = 0;
    double _lastTempo = 0.0;
    double _lastCycleStart = 0.0;
    double _lastCycleEnd = 0.0;
    int32_t _lastCycleOn = 0;
    GNRef<GNList> _tempoMap;
    std::vector<uint8_t> _answer;
};
