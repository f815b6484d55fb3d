#pragma once

#include <cstdint>

// The mixer side of the ReWire library: another audio program (a ReWire
// device) renders channels and takes transport and MIDI from the mixer, one
// drive per audio buffer. The records below are the layer's own; each holds
// the fields the mixer uses and nothing more.
//
// Everything a device fills in (names, counts, events) comes from another
// program and is checked by the caller against the records' sizes.

constexpr int32_t kPlatformReWireChannelCount = 256;
constexpr int32_t kPlatformReWireBusCount = 255;
constexpr int32_t kPlatformReWireNameLength = 32;
constexpr int32_t kPlatformReWireTicksPerBeat = 15360;

// Results of the library's calls.
enum : int32_t {
    PlatformReWireSuccess = 1,
    // The library is not installed on this system.
    PlatformReWireErrorNotInstalled = 3,
    // Another mixer holds the library.
    PlatformReWireErrorMixerRunning = 7,
};

// Event types of the drive records.
enum : int32_t {
    PlatformReWireEventMidi = 10,
    PlatformReWireEventReposition = 11,
    PlatformReWireEventSignature = 12,
    PlatformReWireEventTempo = 13,
    PlatformReWireEventLoop = 14,
    PlatformReWireEventPlay = 15,
    PlatformReWireEventStop = 16,
    PlatformReWireEventBusesChanged = 101,
};

// One event, 24 bytes. MIDI: bus, channel, status (without the channel),
// data1, data2; position is the frame inside the buffer. Reposition:
// position (ticks). Signature: data1 numerator, data2 denominator. Tempo:
// value (thousandths of a beat per minute). Loop: position (start ticks),
// value (end ticks), flag (on).
struct PlatformReWireEvent {
    int32_t type;
    uint8_t bus;
    uint8_t channel;
    uint8_t status;
    uint8_t data1;
    uint8_t data2;
    uint8_t flag;
    uint16_t reserved;
    int32_t position;
    int32_t value;
    int32_t reserved2;
};
static_assert(sizeof(PlatformReWireEvent) == 24);

struct PlatformReWireDeviceInfo {
    char name[kPlatformReWireNameLength];  // not necessarily terminated
    int32_t channelCount;
    char channelNames[kPlatformReWireChannelCount][kPlatformReWireNameLength];
    uint32_t stereoPairs[kPlatformReWireChannelCount / 2 / 32];  // bit per channel pair
    int32_t outputEventCapacity;
};

// What the mixer hands the device for one buffer.
struct PlatformReWireDriveInput {
    int32_t frames;
    int32_t playMode;  // 0 stopped, 1 playing, 2 start
    int32_t tempo;     // thousandths of a beat per minute
    int32_t signatureNumerator;
    int32_t signatureDenominator;
    int32_t playPosition;  // ticks
    int32_t loopStart;
    int32_t loopEnd;
    int32_t loopOn;
    uint32_t requestedChannels[kPlatformReWireChannelCount / 32];
    PlatformReWireEvent* events;
    int32_t eventCapacity;
    int32_t eventCount;
};

// What the device hands back: the channels it filled in the mixer's buffers
// and its events.
struct PlatformReWireDriveOutput {
    float* channelBuffers[kPlatformReWireChannelCount];
    uint32_t servedChannels[kPlatformReWireChannelCount / 32];
    PlatformReWireEvent* events;
    int32_t eventCapacity;
    int32_t eventCount;
};

struct PlatformReWireEventInfo {
    uint32_t usedBuses[(kPlatformReWireBusCount + 31) / 32];
};

// The library's mixer entries; each answers PlatformReWireSuccess or an
// error code. The user-interface thread calls all but driveAudio, which the
// audio thread calls; the caller keeps the two apart.
class PlatformReWireLibrary {
public:
    virtual ~PlatformReWireLibrary();

    // The library of the system (on Linux none is installed: every call
    // answers PlatformReWireErrorNotInstalled), or the one a test installed.
    static PlatformReWireLibrary* getShared();
    // A test's own library; the caller keeps it alive while installed. Null
    // restores the system's.
    static void setShared(PlatformReWireLibrary* library);

    virtual int32_t open(int32_t sampleRate, int32_t frames) = 0;
    virtual bool isCloseOK() = 0;
    virtual int32_t close() = 0;
    virtual int32_t getDeviceCount(int32_t* count) = 0;
    virtual int32_t getDeviceInfo(int32_t index, PlatformReWireDeviceInfo* info) = 0;
    virtual int32_t openDevice(int32_t index, int32_t* handle) = 0;
    virtual bool isCloseDeviceOK(int32_t handle) = 0;
    virtual int32_t closeDevice(int32_t handle) = 0;
    // Audio thread.
    virtual int32_t driveAudio(int32_t handle, PlatformReWireDriveInput* input, PlatformReWireDriveOutput* output) = 0;
    virtual int32_t idle() = 0;
    virtual int32_t launchPanelApp(int32_t handle) = 0;
    virtual bool isPanelAppLaunched(int32_t handle) = 0;
    virtual int32_t quitPanelApp(int32_t handle) = 0;
    virtual int32_t getEventInfo(int32_t handle, PlatformReWireEventInfo* info) = 0;
    // The names are 32-byte fields, not necessarily terminated; empty for none.
    virtual int32_t getEventBusName(int32_t handle, int32_t bus, char name[kPlatformReWireNameLength]) = 0;
    virtual int32_t getEventChannelName(int32_t handle, int32_t bus, int32_t channel,
        char name[kPlatformReWireNameLength]) = 0;
    virtual int32_t setAudioInfo(int32_t sampleRate, int32_t frames) = 0;
};

inline bool PlatformReWireIsBitSet(const uint32_t* bits, int32_t index)
{
    return (bits[index >> 5] >> (index & 31)) & 1u;
}

inline void PlatformReWireSetBit(uint32_t* bits, int32_t index)
{
    bits[index >> 5] |= 1u << (index & 31);
}
