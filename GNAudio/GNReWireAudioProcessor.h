#pragma once

#include "GNAudio/GNAudioProcessor.h"
#include "GNFoundation/GNRef.h"

#include <atomic>
#include <cstdint>

class GNString;

// The mixer side of a ReWire device: the channels another program renders
// into, which type-3 mixer tracks read. The ReWire library does not exist on
// Linux, so no device opens one here and every lookup answers null; the
// lookup and the open list stay so that tracks keep their ReWire settings in
// archives and a test can stand in for a device.
//
// Threads. Opening, closing and looking up run on the user-interface thread;
// readChannels runs on the audio thread.
class GNReWireAudioProcessor : public GNAudioProcessor {
    GN_DECLARE_CLASS(GNReWireAudioProcessor)
public:
    static constexpr int32_t kChannelCount = 256;

    // The open processor of that device, or null. User-interface thread.
    static GNReWireAudioProcessor* getProcessorWithDeviceName(GNString* deviceName);
    // A device that opens its mixer side lists it here (retained) until it closes.
    static void addOpenProcessor(GNReWireAudioProcessor* processor);
    static void removeOpenProcessor(GNReWireAudioProcessor* processor);

    GNReWireAudioProcessor();
    ~GNReWireAudioProcessor() override;

    GNString* getDeviceName() const { return _deviceName; }
    void setDeviceName(GNString* deviceName);
    // Channels 0 ... 255; others are ignored.
    void setChannelEnabled(int32_t channel, bool enabled);
    bool isChannelEnabled(int32_t channel) const;
    // Whether the pair starting at the channel is one stereo channel.
    virtual bool isStereoChannelActive(int32_t channel);
    // Renders the frames and copies `channelCount` channels from the first
    // into the buffers. Audio thread; allocates nothing. The base, without a
    // library behind it, gives silence.
    virtual void readChannels(float* const* buffers, int32_t firstChannel, int32_t channelCount,
        int32_t frameCount) noexcept;

protected:
    void releaseObjects() override;

private:
    GNRef<GNString> _deviceName;
    std::atomic<bool> _enabled[kChannelCount] = {};
};
