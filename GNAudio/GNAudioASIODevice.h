#pragma once

#include "GNAudio/GNAudioDevice.h"
#include "GNFoundation/GNRef.h"

#include <atomic>
#include <cstdint>

class GNList;
class GNNotification;
class GNString;

// The callback device: one client of the platform's callback driver (a JACK
// client, named as the device, "JACK"), whose server calls it once per cycle
// at the server's rate and size. The device adopts both at every load; its
// ports connect to the server's first physical ports unless the preference
// "GNAudioASIOConnectsPhysicalPorts" is off. Loading never starts a server;
// a load that found none is not tried again until the device is chosen
// (setCurrentDevice), so that a server started since is found.
// The driver is process-wide, so its state, its latencies and the two time
// stamps handed to the transport are class-wide: one client at a time.
//
// A change of the server's size or rate, or the end of the server, is a
// reset request: cycles go silent at once, and a one-shot timer on the
// user-interface thread (started through GNSoundFile's timer hooks, which
// the engine host or the application installs) stops, unloads, loads and
// restarts the device and the transport as they were. A server that has
// gone cannot be loaded again: the device ends stopped and unloaded, with
// its error text.
//
// Threads: the cycles run on the server's real-time thread, which registers
// with the runtime at its first cycle; they touch only the class-wide state,
// the stamps and the current device's buffers, catch everything and
// allocate nothing. A cycle counts itself in progress before it reads the
// current device, so a stop that comes while a cycle copies the ports waits
// for that cycle before it releases the chain. The size, rate and shutdown
// callbacks come on the
// server's other threads. Everything else runs on the user-interface thread.
class GNAudioASIODevice : public GNAudioDevice {
    GN_DECLARE_CLASS(GNAudioASIODevice)
public:
    GNAudioASIODevice();
    ~GNAudioASIODevice() override;

    // Posts "GNApplicationLaunchingNotification" ("Searching for ASIO
    // Hardware") and registers one device per driver name, once.
    static void registerDevices();
    // The drivers of the system: "JACK". Autoreleased.
    static GNList* getDriverNames();
    // An autoreleased device for the driver, not yet registered.
    static GNAudioASIODevice* createWithDriverName(GNString* driverName);

    void run() override;
    void stop() override;
    bool isRunning() override;
    void setSampleRate(double sampleRate) override;
    bool usesDriverSampleRate() override;
    GNString* getName() override;
    void loadDriver() override;
    void unloadDriver() override;
    bool isDriverLoaded() override;
    GNList* getSupportedSampleRates() override;
    double getDefaultSampleRate() override;
    GNList* getSupportedBufferSizes() override;
    int32_t getDefaultBufferSize() override;
    void showDriverControlPanel() override;
    bool isDriverResetPending() override;
    bool needsDriverReset() override;
    bool requestsStop() override;
    int32_t getMaxInputChannelCount() override;
    int32_t getMaxOutputChannelCount() override;
    double getOutputLatency() override;
    double getInputLatency() override;
    float getProcessingLoad() override;
    void willBecomeCurrentDevice() override;
    // True: a server the user started is taken before the buffered device.
    bool isTriedFirstWithoutChoice() override;
    void handleNotification(GNNotification* notification) override;

    // The reset itself: the reset timer's work. User-interface thread.
    void resetDriver();
    // Whether a reset timer waits.
    bool hasResetTimer() const { return _resetTimer.get() != nullptr; }

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    static void resetFromTimer(void* device);

    bool _driverLoaded = false;
    GNRef<GNList> _sampleRateCache;
    GNRef<GNObject> _resetTimer;
    GNRef<GNString> _driverName;
    bool _takesDriverSampleRate = true;
    bool _loadAttempted = false;
    std::atomic<bool> _running { false };
};

// "GNAudioASIODeviceResetRequestNotification": a reset request, passed from
// the driver's thread to the user-interface thread (sender: the device).
GNString* GNAudioASIODeviceGetResetRequestNotification();
