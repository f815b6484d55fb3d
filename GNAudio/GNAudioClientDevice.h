#pragma once

#include "GNAudio/GNAudioDevice.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class GNAudioTimeStamp;
class GNData;
class GNDictionary;
class GNMessagePort;

// What the devices share that run inside another audio program (a host)
// instead of driving sound hardware: the ReWire, ReWire 2, bridge and VST
// pipe clients exchange audio and transport with their host over a process
// bridge or a message port. Here are the class-wide client preferences, the
// fixed channel counts, the hand-overs of the host's cycle, sample rate and
// input to the engine, and the processing of one host block with its load
// and latency figures.
//
// Threads. Preferences, names and channel counts belong to the
// user-interface thread. processClientBlock runs on the thread that receives
// the host's blocks; the hand-overs run on the client's own threads and
// reach the user-interface thread only as time-manager requests. The load
// and the latency mean cross threads as atomics.
class GNAudioClientDevice : public GNAudioDevice {
    GN_DECLARE_CLASS(GNAudioClientDevice)
public:
    static constexpr int32_t kDefaultBufferSize = 2048;
    static constexpr int32_t kDefaultBufferCount = 8;
    static constexpr int32_t kDefaultBufferPreload = 2;
    static constexpr int32_t kLatencySlotCount = 16;
    static constexpr double kStartWait = 10.0;
    static constexpr double kProcessingSwitchWait = 0.1;

    // --- Client preferences (user-interface thread) -----------------------------
    // "GNAudioClientDeviceBufferSize": the block size a ReWire or VST pipe
    // client starts with; the default when missing or not a positive number.
    static int32_t readPreferredBufferSize();
    // Keeps the buffer size as the class-wide one, reads
    // "GNAudioClientDeviceBufferCount" and "GNAudioClientDeviceBufferPreload",
    // and writes the default of each of the three keys that is missing. A
    // count below 1 or a preload outside 0 ... the count is taken as the
    // default: the host would otherwise be told of no blocks at all.
    static void loadClientPreferences(int32_t bufferSize);
    static int32_t getClientBufferSize();
    static int32_t getClientBufferCount();
    static int32_t getClientBufferPreload();
    // The host's own latency the application adds to the estimate, in
    // seconds. Any thread.
    static void setHostLatencyOffset(double seconds);
    static double getHostLatencyOffset();

    GNAudioClientDevice();
    ~GNAudioClientDevice() override;

    // --- GNAudioDevice ---------------------------------------------------------------
    // run starts the chain once and marks the device running; stop marks it
    // stopped, waits for the host block in progress, then stops the chain.
    // Host blocks render the chain only while the device runs.
    void run() override;
    void stop() override;
    bool isRunning() override;
    // The preferred buffer size alone.
    GNList* getSupportedBufferSizes() override;
    // The class fixes the channel counts: each raises "GNAssertionException" ("0").
    void setInputChannelCount(int32_t count) override;
    void setOutputChannelCount(int32_t count) override;
    // The localized "Rewire Slave".
    GNString* getName() override;
    // The class's fixed output count (set at construction) and no inputs:
    // a host's input arrives as records, not as device input.
    int32_t getMaxOutputChannelCount() override;
    int32_t getInputChannelCount() override;
    // The load of the last host block while running, else 0. Any thread.
    float getProcessingLoad() override;
    // The host-latency offset plus the mean of the last 16 blocks' latency
    // estimates. Any thread.
    double getOutputLatency() override;
    // Reloads the client preferences when one of their keys changed.
    void handleNotification(GNNotification* notification) override;

    // --- The processing switch of the message-port clients (user-interface thread)
    // Off keeps the port's thread out of the engine; switching it off waits
    // up to 0.1 s (on the engine clock) for a record in hand.
    void disableProcessing();
    void enableProcessing();
    bool isProcessingEnabled() const { return _processingEnabled.load(std::memory_order_acquire); }

protected:
    void releaseObjects() override;

    // Marks a host record as in hand on the port's thread while it lives.
    class RecordInHand {
    public:
        explicit RecordInHand(GNAudioClientDevice* device)
            : _device(device)
        {
            _device->_recordInHand.store(true, std::memory_order_seq_cst);
        }
        ~RecordInHand() { _device->_recordInHand.store(false, std::memory_order_seq_cst); }
        RecordInHand(const RecordInHand&) = delete;
        RecordInHand& operator=(const RecordInHand&) = delete;

    private:
        GNAudioClientDevice* _device;
    };

    // The rates a host scheme of message ports may run at, from 22050 to
    // 192000. Autoreleased.
    static GNList* getHostSampleRates();

    // --- Message ports -------------------------------------------------------------
    // The delegate of the client's server port: the device under
    // "GNAudioDeviceKey". Autoreleased.
    GNDictionary* makePortDelegate();
    // The device a port's delegate holds, or null.
    static GNAudioClientDevice* getDeviceOfPort(GNMessagePort* port);
    // Sends the data once on the port and answers the response, or null; a
    // raise is caught: a port whose server went away sets `disconnected`, a
    // time-out is quiet, anything else is logged.
    static GNData* sendOnMessagePort(GNMessagePort* port, GNData* data, double timeoutSeconds, bool* disconnected);

    // What a host record's reader found.
    enum class HostRecordStatus { Accepted, Ignored, VersionConflict };
    // One host record on the port's thread: nothing unless `serving`; read
    // with `read(bytes, size, &sampleRate)`, which answers its status; a
    // record of another version posts `conflictNotification` on the
    // distributed center once (`conflictReported`); an accepted record is
    // worked with `work()` while processing is on, inside an exception
    // frame, with the data locked and the record in hand, after a
    // sample-rate request for a host rate that differs from the
    // transport's. Answers what `work` answers, null for none.
    template <typename Read, typename Work>
    GNData* receiveHostRecord(GNData* data, const std::atomic<bool>& serving, std::atomic<bool>& conflictReported,
        GNString* conflictNotification, Read&& read, Work&& work)
    {
        struct Both {
            Read& read;
            Work& work;
        } both { read, work };
        return receiveHostRecord(data, serving, conflictReported, conflictNotification,
            [](void* context, const uint8_t* bytes, size_t size, double* sampleRate) {
                return static_cast<Both*>(context)->read(bytes, size, sampleRate);
            },
            [](void* context) { return static_cast<Both*>(context)->work(); }, &both);
    }

    // --- The host's transport on the port's thread -----------------------------------
    // The host stopped: a queued stop request when the time manager queues
    // host stops, else a direct stop of a playing transport, without its
    // stop notice.
    static void stopForHost();
    // The host starts at the beat: unless the time manager plays, a play
    // range from the beat and a start in synchronous mode, queued when it
    // queues host starts, else applied directly without the start notice;
    // the output stamp starts again at sample 0; then waits on the engine
    // clock, at most 10 s and while `serving`, until the transport plays.
    static void startPlayingForHost(double beat, GNAudioTimeStamp* outputStamp, const std::atomic<bool>& serving);

    // The ReWire and VST pipe clients at loadDriver: loads the client
    // preferences with the device's buffer size and reloads them whenever
    // one of their keys changes.
    void loadAndObserveClientPreferences();
    // Preload count x class-wide buffer size / sample rate, in seconds: the
    // latency of the ReWire and VST pipe clients.
    double getPreloadOutputLatency();

    // The titles of mixer tracks 1 ... count - 1 (track 0 is not named) when
    // the processor feeding the device is a running mixer and the
    // application has a document open; otherwise none.
    std::vector<std::u16string> getStartUpTrackNames(bool hasOpenDocument);
    // The start-up record of the device: the class-wide preload, count and
    // buffer size, its output channels, the track names and the two strings.
    std::vector<uint8_t> makeStartUpRecord(bool hasOpenDocument, const std::u16string& stringA,
        const std::u16string& stringB);

    // Queues a cycle request of two stamps holding a beat each.
    static void handOverCycle(double startBeat, double endBeat, bool on);
    // Queues a sample-rate request when the host's rate is positive and
    // differs from the device's; the request allocates.
    void handOverSampleRate(double hostSampleRate);
    // Hands the host's channels to the processor feeding the device. Host
    // thread; allocates nothing.
    void handOverHostInput(float** channels, int32_t frameCount, int32_t firstChannel, int32_t channelCount,
        GNAudioTimeStamp* stamp) noexcept;
    // One host block on the thread that receives it: renders it
    // (processHostBlock), then measures the load and adds 2 x frames / rate
    // to the latency estimate when both are positive. Allocates nothing,
    // takes no lock, never raises.
    void processClientBlock(int32_t frameCount, double hostSampleRate) noexcept;

private:
    using HostRecordReader = HostRecordStatus (*)(void* context, const uint8_t* bytes, size_t size, double* sampleRate);
    using HostRecordWorker = GNData* (*)(void* context);
    GNData* receiveHostRecord(GNData* data, const std::atomic<bool>& serving, std::atomic<bool>& conflictReported,
        GNString* conflictNotification, HostRecordReader read, HostRecordWorker work, void* context);
    void measureBlock(double arrival) noexcept;
    void addLatencyEstimate(int32_t frameCount, double hostSampleRate) noexcept;

    std::atomic<bool> _running { false };
    std::atomic<bool> _processingEnabled { true };
    std::atomic<bool> _recordInHand { false };
    bool _observesPreferences = false;
    // The receiving thread's own.
    double _previousFinish = 0.0;
    std::array<double, kLatencySlotCount> _latencySlots {};
    int32_t _nextLatencySlot = 0;
    std::atomic<float> _load { 0.0f };
    std::atomic<double> _meanLatency { 0.0 };
};
