/*
 * Stands in for a ReWire library in memory: a test scripts devices by index, and the code under
 * test opens them and then reaches them by handle. A device has to be added before it can be
 * scripted, and opened before the handle calls accept it. Driving an open device records the
 * request, renders a computable signal into the requested buffers and hands back the queued
 * events. State shared by the scripting, reading and library calls sits behind one mutex.
 */
#include "Platform/PlatformFakeReWireLibrary.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

namespace {

// Keeps handles apart from indices: device 3 gets handle 103, while the bare index 3 taken as a
// handle gives -97 and finds no device.
constexpr int32_t kFirstHandle = 100;

// A name as long as the field or longer is cut and leaves no terminating zero, so a reader must
// bound its scan, as getOpenedDeviceNames does.
void copyName(char field[kPlatformReWireNameLength], const std::string& name)
{
    // Zeroing the whole field first pads a short name and wipes what the caller's buffer held
    // before.
    std::memset(field, 0, kPlatformReWireNameLength);
    std::memcpy(field, name.data(), std::min<size_t>(name.size(), kPlatformReWireNameLength));
}

} // namespace

// Script and running state of one device. Closing clears just the open flag, so the frame
// position, queued events and recorded drives carry over to the next opening.
struct PlatformFakeReWireLibrary::Device {
    PlatformReWireDeviceInfo info {};
    int32_t openResult = PlatformReWireSuccess;
    int32_t driveResult = PlatformReWireSuccess;
    bool open = false;
    bool closeOK = true;
    bool panelLaunched = false;
    // Frames rendered so far, moved by successful drives; reopening does not set it back to 0.
    int64_t frame = 0;
    std::vector<PlatformReWireEvent> pendingEvents;
    // Used by one successful drive when the flag below is set. The flag is separate so that 0 and
    // negative counts can be scripted too.
    int32_t reportedEventCount = 0;
    bool hasReportedEventCount = false;
    std::vector<Drive> drives;
    std::map<int32_t, std::string> busNames;
    std::map<std::pair<int32_t, int32_t>, std::string> channelNames;
};

float PlatformFakeReWireLibrary::sampleOf(int32_t channel, int64_t frame)
{
    // Channel 1 at frame 1000 gives 2 * 0.01 + 3 * 0.0001 = 0.0203. The ramp restarts after 997
    // frames, so a block repeated 256 or 512 frames later does not match.
    return static_cast<float>(channel + 1) * 0.01f + static_cast<float>(frame % 997) * 0.0001f;
}

PlatformFakeReWireLibrary::PlatformFakeReWireLibrary() = default;

PlatformFakeReWireLibrary::~PlatformFakeReWireLibrary()
{
    // The vector holds plain pointers made in addDeviceWithInfo, so they are freed here. No lock
    // is taken: other threads must have finished with the object.
    for (Device* device : _devices)
        delete device;
}

void PlatformFakeReWireLibrary::setOpenResult(int32_t result)
{
    std::lock_guard<std::mutex> guard(_mutex);
    // Stays in force until set again; it is not used up by one open.
    _openResult = result;
}

int32_t PlatformFakeReWireLibrary::addDevice(const std::string& name, int32_t channelCount,
    const std::vector<int32_t>& stereoPairs, int32_t outputEventCapacity)
{
    PlatformReWireDeviceInfo info {};
    copyName(info.name, name);
    // The count is stored unclamped, so a test can claim more channels than the arrays hold; the
    // name loop below and driveAudio clamp it for themselves.
    info.channelCount = channelCount;
    for (int32_t c = 0; c < std::min(channelCount, kPlatformReWireChannelCount); ++c)
        copyName(info.channelNames[c], name + " " + std::to_string(c + 1));
    for (int32_t pair : stereoPairs)
        PlatformReWireSetBit(info.stereoPairs, pair);
    info.outputEventCapacity = outputEventCapacity;
    // The lock is taken in there; taking it here as well would deadlock, since std::mutex is not
    // recursive.
    return addDeviceWithInfo(info);
}

int32_t PlatformFakeReWireLibrary::addDeviceWithInfo(const PlatformReWireDeviceInfo& info)
{
    std::lock_guard<std::mutex> guard(_mutex);
    auto* device = new Device;
    device->info = info;
    _devices.push_back(device);
    // Devices are not removed before destruction, so an index keeps naming the same device.
    return static_cast<int32_t>(_devices.size()) - 1;
}

void PlatformFakeReWireLibrary::setOpenDeviceResult(int32_t index, int32_t result)
{
    std::lock_guard<std::mutex> guard(_mutex);
    // at() throws for an index outside the list; a negative one becomes a huge size_t and throws
    // too. The other per-device setters and readers rely on the same check.
    _devices.at(static_cast<size_t>(index))->openResult = result;
}

void PlatformFakeReWireLibrary::queueOutputEvent(int32_t index, const PlatformReWireEvent& event)
{
    std::lock_guard<std::mutex> guard(_mutex);
    _devices.at(static_cast<size_t>(index))->pendingEvents.push_back(event);
}

void PlatformFakeReWireLibrary::setReportedOutputEventCount(int32_t index, int32_t reportedCount)
{
    std::lock_guard<std::mutex> guard(_mutex);
    _devices.at(static_cast<size_t>(index))->reportedEventCount = reportedCount;
    _devices.at(static_cast<size_t>(index))->hasReportedEventCount = true;
}

void PlatformFakeReWireLibrary::setEventBusName(int32_t index, int32_t bus, const std::string& name)
{
    std::lock_guard<std::mutex> guard(_mutex);
    // Setting a name also makes getEventInfo report the bus as used, even if the name is empty.
    _devices.at(static_cast<size_t>(index))->busNames[bus] = name;
}

void PlatformFakeReWireLibrary::setEventChannelName(int32_t index, int32_t bus, int32_t channel,
    const std::string& name)
{
    std::lock_guard<std::mutex> guard(_mutex);
    _devices.at(static_cast<size_t>(index))->channelNames[{ bus, channel }] = name;
}

void PlatformFakeReWireLibrary::setCloseDeviceOK(int32_t index, bool ok)
{
    std::lock_guard<std::mutex> guard(_mutex);
    // Changes the answer of isCloseDeviceOK alone; closeDevice does not consult it.
    _devices.at(static_cast<size_t>(index))->closeOK = ok;
}

void PlatformFakeReWireLibrary::setCloseOK(bool ok)
{
    std::lock_guard<std::mutex> guard(_mutex);
    _closeOK = ok;
}

void PlatformFakeReWireLibrary::setDriveResult(int32_t index, int32_t result)
{
    std::lock_guard<std::mutex> guard(_mutex);
    // While a failure is set, drives are still recorded but render nothing and keep the frame
    // position and queued events.
    _devices.at(static_cast<size_t>(index))->driveResult = result;
}

void PlatformFakeReWireLibrary::setRecordsDrives(bool records)
{
    std::lock_guard<std::mutex> guard(_mutex);
    _recordsDrives = records;
}

bool PlatformFakeReWireLibrary::isOpen()
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _open;
}

std::vector<PlatformFakeReWireLibrary::Drive> PlatformFakeReWireLibrary::getDrives(int32_t index)
{
    std::lock_guard<std::mutex> guard(_mutex);
    // Hands out a copy made under the lock, so the test can look through it while drives go on.
    return _devices.at(static_cast<size_t>(index))->drives;
}

void PlatformFakeReWireLibrary::clearDrives(int32_t index)
{
    std::lock_guard<std::mutex> guard(_mutex);
    _devices.at(static_cast<size_t>(index))->drives.clear();
}

std::vector<std::string> PlatformFakeReWireLibrary::getOpenedDeviceNames()
{
    std::lock_guard<std::mutex> guard(_mutex);
    std::vector<std::string> names;
    // Names come in the order the devices were added, not opened. strnlen stops at the field's end
    // when the name fills it.
    for (Device* device : _devices)
        if (device->open)
            names.emplace_back(device->info.name, strnlen(device->info.name, kPlatformReWireNameLength));
    return names;
}

int32_t PlatformFakeReWireLibrary::getIdleCount()
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _idleCount;
}

int32_t PlatformFakeReWireLibrary::getOpenSampleRate()
{
    std::lock_guard<std::mutex> guard(_mutex);
    // The value of the latest open or setAudioInfo; close leaves it standing.
    return _sampleRate;
}

int32_t PlatformFakeReWireLibrary::getOpenFrames()
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _frames;
}

int32_t PlatformFakeReWireLibrary::getAudioInfoCallCount()
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _audioInfoCalls;
}

// The caller must hold the mutex. Null means an out-of-range handle or a device that is not open,
// so a handle stops working at closeDevice and works again, with the same number, after reopening.
PlatformFakeReWireLibrary::Device* PlatformFakeReWireLibrary::deviceOfHandle(int32_t handle)
{
    const int32_t index = handle - kFirstHandle;
    if (index < 0 || index >= static_cast<int32_t>(_devices.size()) || !_devices[static_cast<size_t>(index)]->open)
        return nullptr;
    return _devices[static_cast<size_t>(index)];
}

int32_t PlatformFakeReWireLibrary::open(int32_t sampleRate, int32_t frames)
{
    std::lock_guard<std::mutex> guard(_mutex);
    // A scripted failure leaves the open flag, rate and frame count as they were.
    if (_openResult != PlatformReWireSuccess)
        return _openResult;
    _open = true;
    _sampleRate = sampleRate;
    _frames = frames;
    return PlatformReWireSuccess;
}

bool PlatformFakeReWireLibrary::isCloseOK()
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _closeOK;
}

int32_t PlatformFakeReWireLibrary::close()
{
    std::lock_guard<std::mutex> guard(_mutex);
    // Devices keep their own open flags, so those not closed one by one still show in
    // getOpenedDeviceNames.
    _open = false;
    return PlatformReWireSuccess;
}

int32_t PlatformFakeReWireLibrary::getDeviceCount(int32_t* count)
{
    std::lock_guard<std::mutex> guard(_mutex);
    *count = static_cast<int32_t>(_devices.size());
    return PlatformReWireSuccess;
}

int32_t PlatformFakeReWireLibrary::getDeviceInfo(int32_t index, PlatformReWireDeviceInfo* info)
{
    std::lock_guard<std::mutex> guard(_mutex);
    if (index < 0 || index >= static_cast<int32_t>(_devices.size()))
        return 2;
    *info = _devices[static_cast<size_t>(index)]->info;
    return PlatformReWireSuccess;
}

int32_t PlatformFakeReWireLibrary::openDevice(int32_t index, int32_t* handle)
{
    std::lock_guard<std::mutex> guard(_mutex);
    if (index < 0 || index >= static_cast<int32_t>(_devices.size()))
        return 2;
    Device* device = _devices[static_cast<size_t>(index)];
    // A refused opening leaves *handle unwritten.
    if (device->openResult != PlatformReWireSuccess)
        return device->openResult;
    // A flag, not a count: opening twice gives the same handle, and one closeDevice ends both.
    device->open = true;
    *handle = kFirstHandle + index;
    return PlatformReWireSuccess;
}

bool PlatformFakeReWireLibrary::isCloseDeviceOK(int32_t handle)
{
    std::lock_guard<std::mutex> guard(_mutex);
    Device* device = deviceOfHandle(handle);
    return device && device->closeOK;
}

int32_t PlatformFakeReWireLibrary::closeDevice(int32_t handle)
{
    std::lock_guard<std::mutex> guard(_mutex);
    Device* device = deviceOfHandle(handle);
    if (!device)
        return 2;
    device->open = false;
    return PlatformReWireSuccess;
}

int32_t PlatformFakeReWireLibrary::driveAudio(int32_t handle, PlatformReWireDriveInput* input,
    PlatformReWireDriveOutput* output)
{
    std::lock_guard<std::mutex> guard(_mutex);
    Device* device = deviceOfHandle(handle);
    if (!device)
        return 2;
    // Recording comes before the scripted failure, so a failing drive is in the history as well.
    if (_recordsDrives) {
        Drive drive;
        drive.frames = input->frames;
        drive.playMode = input->playMode;
        drive.tempo = input->tempo;
        drive.signatureNumerator = input->signatureNumerator;
        drive.signatureDenominator = input->signatureDenominator;
        drive.playPosition = input->playPosition;
        drive.loopStart = input->loopStart;
        drive.loopEnd = input->loopEnd;
        drive.loopOn = input->loopOn;
        // Looks at the full channel range, not just the device's own channels, so a request for a
        // channel the device lacks is recorded too.
        for (int32_t c = 0; c < kPlatformReWireChannelCount; ++c)
            if (PlatformReWireIsBitSet(input->requestedChannels, c))
                drive.requestedChannels.push_back(c);
        // Copies the events out of the caller's array; a negative count is taken as none.
        drive.events.assign(input->events, input->events + std::max(0, input->eventCount));
        device->drives.push_back(std::move(drive));
    }
    // Leaves here before the output is touched: buffers, served bits and event count stay as the
    // caller passed them.
    if (device->driveResult != PlatformReWireSuccess)
        return device->driveResult;
    const int32_t channels = std::min(device->info.channelCount, kPlatformReWireChannelCount);
    for (int32_t c = 0; c < channels; ++c) {
        // A channel without a buffer is skipped and its served bit not set. Bits are only added
        // here, so clearing them beforehand is up to the caller.
        if (!PlatformReWireIsBitSet(input->requestedChannels, c) || !output->channelBuffers[c])
            continue;
        for (int32_t i = 0; i < input->frames; ++i)
            output->channelBuffers[c][i] = sampleOf(c, device->frame + i);
        PlatformReWireSetBit(output->servedChannels, c);
    }
    // Moves once per drive, whichever channels were requested, so the channels share one timeline:
    // after a drive of 64 frames the next starts at frame 64.
    device->frame += std::max(0, input->frames);
    // With three events queued and room for two, two are copied and the third is dropped by the
    // clear below. A negative capacity is treated as 0 when copying.
    const int32_t written = std::min(static_cast<int32_t>(device->pendingEvents.size()), output->eventCapacity);
    std::copy_n(device->pendingEvents.begin(), std::max(0, written), output->events);
    if (!device->pendingEvents.empty())
        device->pendingEvents.clear();
    // A scripted count may exceed what was written; entries past the written ones are left
    // untouched.
    output->eventCount = device->hasReportedEventCount ? device->reportedEventCount : std::max(0, written);
    device->hasReportedEventCount = false;
    return PlatformReWireSuccess;
}

int32_t PlatformFakeReWireLibrary::idle()
{
    std::lock_guard<std::mutex> guard(_mutex);
    ++_idleCount;
    return PlatformReWireSuccess;
}

int32_t PlatformFakeReWireLibrary::launchPanelApp(int32_t handle)
{
    std::lock_guard<std::mutex> guard(_mutex);
    Device* device = deviceOfHandle(handle);
    if (!device)
        return 2;
    device->panelLaunched = true;
    return PlatformReWireSuccess;
}

bool PlatformFakeReWireLibrary::isPanelAppLaunched(int32_t handle)
{
    std::lock_guard<std::mutex> guard(_mutex);
    Device* device = deviceOfHandle(handle);
    return device && device->panelLaunched;
}

int32_t PlatformFakeReWireLibrary::quitPanelApp(int32_t handle)
{
    std::lock_guard<std::mutex> guard(_mutex);
    Device* device = deviceOfHandle(handle);
    if (!device)
        return 2;
    device->panelLaunched = false;
    return PlatformReWireSuccess;
}

int32_t PlatformFakeReWireLibrary::getEventInfo(int32_t handle, PlatformReWireEventInfo* info)
{
    std::lock_guard<std::mutex> guard(_mutex);
    Device* device = deviceOfHandle(handle);
    if (!device)
        return 2;
    *info = {};
    for (const auto& entry : device->busNames)
        PlatformReWireSetBit(info->usedBuses, entry.first);
    // The key is a bus and channel pair, so a bus counts as used when just one of its channels has
    // a name.
    for (const auto& entry : device->channelNames)
        PlatformReWireSetBit(info->usedBuses, entry.first.first);
    return PlatformReWireSuccess;
}

int32_t PlatformFakeReWireLibrary::getEventBusName(int32_t handle, int32_t bus, char name[kPlatformReWireNameLength])
{
    std::lock_guard<std::mutex> guard(_mutex);
    Device* device = deviceOfHandle(handle);
    if (!device)
        return 2;
    auto found = device->busNames.find(bus);
    // An unnamed bus still succeeds, with a zeroed field; the same holds for channel names below.
    copyName(name, found == device->busNames.end() ? std::string() : found->second);
    return PlatformReWireSuccess;
}

int32_t PlatformFakeReWireLibrary::getEventChannelName(int32_t handle, int32_t bus, int32_t channel,
    char name[kPlatformReWireNameLength])
{
    std::lock_guard<std::mutex> guard(_mutex);
    Device* device = deviceOfHandle(handle);
    if (!device)
        return 2;
    auto found = device->channelNames.find({ bus, channel });
    copyName(name, found == device->channelNames.end() ? std::string() : found->second);
    return PlatformReWireSuccess;
}

int32_t PlatformFakeReWireLibrary::setAudioInfo(int32_t sampleRate, int32_t frames)
{
    std::lock_guard<std::mutex> guard(_mutex);
    // Overwrites the values given to open, whether or not the library is open.
    _sampleRate = sampleRate;
    _frames = frames;
    ++_audioInfoCalls;
    return PlatformReWireSuccess;
}
