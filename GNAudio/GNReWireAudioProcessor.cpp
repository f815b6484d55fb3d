#include "GNAudio/GNReWireAudioProcessor.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"

#include <cstring>

GN_DEFINE_CLASS(GNReWireAudioProcessor, GNAudioProcessor) { }

namespace {

// The open processors; user-interface thread only.
GNList* openProcessors()
{
    static GNList* const list = GNList::allocAndInit().detach();
    return list;
}

} // namespace

GNReWireAudioProcessor* GNReWireAudioProcessor::getProcessorWithDeviceName(GNString* deviceName)
{
    if (!deviceName)
        return nullptr;
    GNList* list = openProcessors();
    for (int32_t i = 0; i < list->getCount(); ++i) {
        auto* processor = static_cast<GNReWireAudioProcessor*>(list->getObjectAtIndex(i));
        if (processor->_deviceName && processor->_deviceName->isEqual(deviceName))
            return processor;
    }
    return nullptr;
}

void GNReWireAudioProcessor::addOpenProcessor(GNReWireAudioProcessor* processor)
{
    if (processor)
        openProcessors()->addObjectIfAbsent(processor);
}

void GNReWireAudioProcessor::removeOpenProcessor(GNReWireAudioProcessor* processor)
{
    if (processor)
        openProcessors()->removeObjectIdenticalTo(processor);
}

GNReWireAudioProcessor::GNReWireAudioProcessor() = default;
GNReWireAudioProcessor::~GNReWireAudioProcessor() = default;

void GNReWireAudioProcessor::releaseObjects()
{
    _deviceName.reset();
    GNAudioProcessor::releaseObjects();
}

void GNReWireAudioProcessor::setDeviceName(GNString* deviceName)
{
    _deviceName = deviceName;
}

void GNReWireAudioProcessor::setChannelEnabled(int32_t channel, bool enabled)
{
    if (channel >= 0 && channel < kChannelCount)
        _enabled[channel].store(enabled, std::memory_order_relaxed);
}

bool GNReWireAudioProcessor::isChannelEnabled(int32_t channel) const
{
    return channel >= 0 && channel < kChannelCount && _enabled[channel].load(std::memory_order_relaxed);
}

bool GNReWireAudioProcessor::isStereoChannelActive(int32_t)
{
    return false;
}

void GNReWireAudioProcessor::readChannels(float* const* buffers, int32_t, int32_t channelCount,
    int32_t frameCount) noexcept
{
    for (int32_t c = 0; c < channelCount; ++c)
        if (buffers[c])
            std::memset(buffers[c], 0, sizeof(float) * static_cast<size_t>(frameCount));
}
