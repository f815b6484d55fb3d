#include "tests/fuzz/GNReWireAudioProcessorFuzzEntry.h"

#include "GNAudio/GNAudioDevice.h"
#include "GNAudio/GNAudioNullDevice.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNAudio/GNReWireAudioProcessor.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNWeak.h"
#include "Platform/PlatformFakeReWireLibrary.h"

#include <algorithm>
#include <cstring>
#include <vector>

static_assert(sizeof(PlatformReWireDeviceInfo) == 8248, "the seeds' layout");

namespace {

int32_t readInt(const uint8_t* data, size_t size, size_t* offset)
{
    int32_t value = 0;
    if (*offset + 4 <= size)
        std::memcpy(&value, data + *offset, 4);
    *offset += 4;
    return value;
}

// One run as the user-interface thread sees it; its pool is drained at the
// end.
bool runOnce(const uint8_t* data, size_t size, std::vector<GNWeak<GNReWireAudioProcessor>>* openedProcessors)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    if (!GNAudioDevice::getCurrentDevice()) {
        GNOwned<GNAudioNullDevice> device = GNAudioNullDevice::allocAndInit();
        GNAudioDevice::activateDevice(device);
        // The smallest buffer a device offers, set once activation has
        // loaded the default: a processor holds a buffer for each of up to
        // 256 device channels and clears them all with every buffer, which
        // at the default size is megabytes an input.
        device->setBufferSize(64);
        device.get()->retain();  // current for the rest of the run
    }
    PlatformReWireDeviceInfo info {};
    std::memcpy(&info, data, std::min(size, sizeof info));
    size_t offset = sizeof info;
    const auto enabled = static_cast<uint32_t>(readInt(data, size, &offset));
    const int32_t claimed = readInt(data, size, &offset);

    PlatformFakeReWireLibrary library;
    const int32_t index = library.addDeviceWithInfo(info);
    for (; offset + sizeof(PlatformReWireEvent) <= size; offset += sizeof(PlatformReWireEvent)) {
        PlatformReWireEvent event;
        std::memcpy(&event, data + offset, sizeof event);
        library.queueOutputEvent(index, event);
    }
    library.setReportedOutputEventCount(index, claimed);
    library.setEventBusName(index, 1, std::string(info.name, strnlen(info.name, sizeof info.name)));
    library.setEventChannelName(index, 1, 3, std::string(info.channelNames[0], strnlen(info.channelNames[0], 32)));
    PlatformReWireLibrary::setShared(&library);

    GNList* processors = GNReWireAudioProcessor::openReWireSubsystem();
    const bool opened = processors->getCount() > 0;
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    GNOwned<GNAudioTimeStamp> stamp = GNAudioTimeStamp::allocAndInit();
    stamp->setSystemTime(1.0);
    stamp->setBeat(2.0);
    manager->setCurrentTimeStamp(stamp);
    for (int32_t i = 0; i < processors->getCount(); ++i) {
        auto* processor = static_cast<GNReWireAudioProcessor*>(processors->getObjectAtIndex(i));
        openedProcessors->emplace_back(processor);
        for (int32_t c = 0; c < 32; ++c)
            processor->setChannelEnabled(c, (enabled >> c) & 1u);
        const int32_t frames = processor->getBufferSize();
        std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
        float* buffers[2] = { left.data(), right.data() };
        processor->readChannels(buffers, static_cast<int32_t>(enabled & 0xFF), 2, frames);
        for (int32_t c = -1; c <= info.channelCount && c < 300; ++c)
            processor->getChannelName(c);
        processor->getMidiChannelNames();
    }
    GNReWireAudioProcessor::getAllMidiChannelNames();
    GNReWireAudioProcessor::idleReWireSubsystem();
    manager->setCurrentTimeStamp(nullptr);
    // What the program asked of the transport is dropped unworked.
    while (manager->getRequestCount() > 0)
        manager->processRequests();
    library.setCloseOK(true);
    GNReWireAudioProcessor::closeReWireSubsystem();
    PlatformReWireLibrary::setShared(nullptr);
    // The idle pass that follows the timer on the user-interface thread, as
    // the engine host's loop runs it: what the run posted when idle (a
    // program's bus changes, with the processor as sender) is delivered and
    // lets go of its sender.
    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    return opened;
}

} // namespace

bool GNReWireAudioProcessorFuzzEntry(const uint8_t* data, size_t size)
{
    std::vector<GNWeak<GNReWireAudioProcessor>> openedProcessors;
    const bool opened = runOnce(data, size, &openedProcessors);
    // Nothing of a run outlives it: a processor kept past its close (by a
    // list, a queue or a notification) would pile up run after run.
    for (const GNWeak<GNReWireAudioProcessor>& processor : openedProcessors)
        GN_ASSERT_TEXT(!processor, "a closed ReWire processor outlives its run");
    return opened;
}
