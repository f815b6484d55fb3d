#pragma once

#include "Platform/PlatformReWire.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// The ReWire library of tests: devices the test scripts, each rendering a
// known signal into the channels the mixer requests, handing back the events
// the test queued, and recording every drive. Any thread; a lock inside
// keeps the test thread and the audio thread apart.
class PlatformFakeReWireLibrary : public PlatformReWireLibrary {
public:
    // What a drive handed the device.
    struct Drive {
        int32_t frames = 0;
        int32_t playMode = 0;
        int32_t tempo = 0;
        int32_t signatureNumerator = 0;
        int32_t signatureDenominator = 0;
        int32_t playPosition = 0;
        int32_t loopStart = 0;
        int32_t loopEnd = 0;
        int32_t loopOn = 0;
        std::vector<int32_t> requestedChannels;
        std::vector<PlatformReWireEvent> events;
    };

    // The sample the devices render on a channel at a frame since they
    // started: each channel its own ramp, so that a swapped channel or a
    // frame lost or repeated shows.
    static float sampleOf(int32_t channel, int64_t frame);

    PlatformFakeReWireLibrary();
    ~PlatformFakeReWireLibrary() override;

    // --- What a test scripts ---------------------------------------------------
    void setOpenResult(int32_t result);
    // A device of that name; `stereoPairs` lists the channel pairs (channel / 2)
    // that are stereo. Answers its index.
    int32_t addDevice(const std::string& name, int32_t channelCount, const std::vector<int32_t>& stereoPairs = {},
        int32_t outputEventCapacity = 64);
    // A device whose information is taken as it stands, checks and all.
    int32_t addDeviceWithInfo(const PlatformReWireDeviceInfo& info);
    void setOpenDeviceResult(int32_t index, int32_t result);
    // Events handed back by the next drive of the device; the next drive
    // claims `reportedCount` events instead of the number it wrote.
    void queueOutputEvent(int32_t index, const PlatformReWireEvent& event);
    void setReportedOutputEventCount(int32_t index, int32_t reportedCount);
    void setEventBusName(int32_t index, int32_t bus, const std::string& name);
    void setEventChannelName(int32_t index, int32_t bus, int32_t channel, const std::string& name);
    void setCloseDeviceOK(int32_t index, bool ok);
    void setCloseOK(bool ok);
    void setDriveResult(int32_t index, int32_t result);
    // Off, drives are not recorded and a drive allocates nothing: for the
    // allocation tripwire.
    void setRecordsDrives(bool records);

    // --- What a test reads -------------------------------------------------------
    bool isOpen();
    std::vector<Drive> getDrives(int32_t index);
    void clearDrives(int32_t index);
    std::vector<std::string> getOpenedDeviceNames();
    int32_t getIdleCount();
    int32_t getOpenSampleRate();
    int32_t getOpenFrames();
    int32_t getAudioInfoCallCount();

    // --- The library ----------------------------------------------------------------
    int32_t open(int32_t sampleRate, int32_t frames) override;
    bool isCloseOK() override;
    int32_t close() override;
    int32_t getDeviceCount(int32_t* count) override;
    int32_t getDeviceInfo(int32_t index, PlatformReWireDeviceInfo* info) override;
    int32_t openDevice(int32_t index, int32_t* handle) override;
    bool isCloseDeviceOK(int32_t handle) override;
    int32_t closeDevice(int32_t handle) override;
    int32_t driveAudio(int32_t handle, PlatformReWireDriveInput* input, PlatformReWireDriveOutput* output) override;
    int32_t idle() override;
    int32_t launchPanelApp(int32_t handle) override;
    bool isPanelAppLaunched(int32_t handle) override;
    int32_t quitPanelApp(int32_t handle) override;
    int32_t getEventInfo(int32_t handle, PlatformReWireEventInfo* info) override;
    int32_t getEventBusName(int32_t handle, int32_t bus, char name[kPlatformReWireNameLength]) override;
    int32_t getEventChannelName(int32_t handle, int32_t bus, int32_t channel,
        char name[kPlatformReWireNameLength]) override;
    int32_t setAudioInfo(int32_t sampleRate, int32_t frames) override;

private:
    struct Device;
    Device* deviceOfHandle(int32_t handle);

    std::mutex _mutex;
    std::vector<Device*> _devices;
    int32_t _openResult = PlatformReWireSuccess;
    bool _open = false;
    bool _closeOK = true;
    int32_t _idleCount = 0;
    int32_t _sampleRate = 0;
    int32_t _frames = 0;
    int32_t _audioInfoCalls = 0;
    bool _recordsDrives = true;
};
