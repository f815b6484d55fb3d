#pragma once

#include "GNAudio/GNAudioDevice.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class GNAudioTimeStamp;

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
    // run starts the chain once and marks the device running; stop stops it.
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
    // The load of the last host block while running, else 0. Any thread.
    float getProcessingLoad() override;
    // The host-latency offset plus the mean of the last 16 blocks' latency
    // estimates. Any thread.
    double getOutputLatency() override;
    // Reloads the client preferences when one of their keys changed.
    void handleNotification(GNNotification* notification) override;

protected:
    void releaseObjects() override;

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
    void measureBlock(double arrival) noexcept;
    void addLatencyEstimate(int32_t frameCount, double hostSampleRate) noexcept;

    std::atomic<bool> _running { false };
    bool _observesPreferences = false;
    // The receiving thread's own.
    double _previousFinish = 0.0;
    std::array<double, kLatencySlotCount> _latencySlots {};
    int32_t _nextLatencySlot = 0;
    std::atomic<float> _load { 0.0f };
    std::atomic<double> _meanLatency { 0.0 };
};
