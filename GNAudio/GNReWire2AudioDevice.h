#pragma once

#include "GNAudio/GNAudioClientDevice.h"
#include "GNAudio/GNReWire2Record.h"
#include "GNFoundation/GNRef.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class GNAudioTimeStamp;
class GNData;
class GNList;
class GNMessagePort;
class GNString;

// The client device of the second ReWire hosting scheme. Host and client
// each serve a message port: the host sends its 64-byte records (audio
// block requests and transport changes) to "GNReWire2AudioDeviceClient%d",
// and the device answers each block with its output channels; the device
// sends the host its own transport changes as 56-byte requests to
// "GNReWire2AudioDeviceHost%d_0" ("%d": the channel count). At load it
// stops the host and asks for the host's state, so that the program starts
// where the host stands.
//
// The host is another program: a record is worked only when it is exactly
// 64 bytes of protocol 2 (GNReWire2Record), a block's frame count is held
// to the device's buffers, and an answer never outgrows the port.
//
// Threads. Host records are worked on the client port's server thread,
// which renders the block without allocating into a buffer sized at load,
// then copies it into the answer data. Requests go out from the
// user-interface thread under the request lock. The processing switch, the waiting-for-host-state flag
// and the version-conflict flag cross threads as atomics.
class GNReWire2AudioDevice : public GNAudioClientDevice {
    GN_DECLARE_CLASS(GNReWire2AudioDevice)
public:
    static constexpr int32_t kDefaultChannelCount = 8;
    static constexpr uint32_t kPortCapacity = 65536;
    static constexpr int32_t kServerPriority = 63;
    static constexpr double kRequestTimeout = 2.0;
    static constexpr double kStopSettleTime = 0.5;
    static constexpr double kHostStateWait = 10.0;

    // --- Class-wide (user-interface thread) ---------------------------------------
    // The output channel count, and the number in both port names.
    static void setChannelCount(int32_t count);
    static int32_t getChannelCount();
    // The host's own latency, given in milliseconds.
    static void setHostLatencyMilliseconds(double milliseconds);
    // Whether the host serves its port; asked once, then answered from what
    // was learnt.
    static bool isHostRunning();
    // Makes the next isHostRunning ask again, for a host that started or
    // ended since.
    static void forgetHostAnswer();
    // Whether loading waits for the host's state (a locate record). Any thread.
    static bool isWaitingForHostState();
    // "GNReWire2AudioDeviceClient%d" and "GNReWire2AudioDeviceHost%d_0".
    static GNString* getClientPortName();
    static GNString* getHostPortName();

    GNReWire2AudioDevice();
    ~GNReWire2AudioDevice() override;

    // --- Host transport (user-interface thread) --------------------------------
    // Each sends its request to the host, connecting anew and trying once
    // more when the first try fails. A negative locate goes as 0 and also
    // moves the local play range to beat 0.
    void hostPlay() override;
    void hostStop() override;
    void hostLocate(double beat) override;
    void hostSetTempo(double beatsPerMinute) override;
    void hostSetSignature(int32_t numerator, int32_t denominator) override;
    void hostSetCycle(double startBeat, double stopBeat, bool on) override;
    // Sends a request of GNReWire2Record; whether it reached the host.
    bool sendRequest(const std::vector<uint8_t>& request);

    // --- The port's server thread -------------------------------------------------
    // Works one record of the host; answers the answer data or null for none.
    GNData* handleHostRecord(GNData* record);

    // --- GNAudioDevice -------------------------------------------------------------
    // Forgets the reported version conflict.
    void run() override;
    // Serves the client port, connects to the host's, stops the host and
    // waits up to 10 s (engine clock) for its state; without both ports the
    // driver stays unloaded.
    void loadDriver() override;
    void unloadDriver() override;
    bool isDriverLoaded() override;
    void setSampleRate(double sampleRate) override;
    GNList* getSupportedSampleRates() override;
    int32_t getDefaultBufferSize() override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    static GNData* serveHostRecord(GNMessagePort* port, GNData* record);
    // An accepted record, by kind; the answer data or null.
    GNData* workHostRecord(const GNReWire2Record::HostRecord& record);
    // Stops the host, asks for its state and waits for its locate.
    void queryHostState();
    void startPlaying(const GNReWire2Record::HostRecord& record);
    GNData* exchangeBlock(const GNReWire2Record::HostRecord& record);
    // Renders the block into the answer data, sized for it. Port thread;
    // allocates nothing, takes no lock, never raises.
    void renderIntoAnswer(int32_t frames, double hostSampleRate) noexcept;

    GNRef<GNMessagePort> _hostPort;
    GNRef<GNMessagePort> _clientPort;
    GNRef<GNAudioTimeStamp> _outputStamp;
    GNRef<GNData> _answer;
    // The port thread's own: the answer as rendered, sized for the buffers.
    std::vector<uint8_t> _answerBytes;
    std::mutex _requestLock;
    std::atomic<bool> _serving { false };
};

// Posted on the distributed center (object: the device): the device is
// loaded and knows the host's state; the host's records are of another
// protocol (once per run).
GNString* GNReWire2AudioDeviceGetLoadedNotification();
GNString* GNReWire2AudioDeviceGetVersionConflictNotification();
