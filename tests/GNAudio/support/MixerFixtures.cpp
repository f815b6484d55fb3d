/*
 * Sets up a mixer on a null device that the test steps by hand, one buffer per render() call. The
 * constructor configures the device, attaches the mixer and only then starts the device; the
 * destructor stops and detaches them before resetting the current device. Tracks are configured
 * completely before they join the mixer, and the test keeps the returned pointer to adjust them.
 */
#include "tests/GNAudio/support/MixerFixtures.h"

#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "tests/support/TestPreferences.h"

MixerRig::MixerRig(int32_t outputs, int32_t frameCount)
    : frames(frameCount)
{
    // The buffer size is stored before the device is created, and render() relies on the same
    // number when it copies.
    useTestPreferences()->setObjectForKey(GNNumber::createWithInt(frameCount),
        GNString::createWithCString("GNDefaultAudioBufferSize"));
    device = GNAllocAndInit<ManyOutputsDevice>();
    GNAudioDevice::activateDevice(device);
    device->setSampleRate(44100.0);
    device->setOutputChannelCount(outputs);
    mixer = GNAudioMixer::allocAndInit().get();
    mixer->setFollowsTransport(false);
    mixer->setDevice(device);
    device->run();
}

MixerRig::~MixerRig()
{
    device->stop();
    mixer->setDevice(nullptr);
    GNAudioDevice::resetCurrentDevice();
}

GNAudioMixerTrack* addSignalTrack(GNAudioMixer* mixer, GNAudioChannelFormat format, const char* title,
    std::vector<GNRef<SignalSource>>* sources)
{
    GNOwned<SignalSource> source = GNAllocAndInit<SignalSource>();
    source->setSignal(Signal::DC);
    source->setOutputChannelFormat(format);
    GNAudioMixerTrack* track = GNAudioMixerTrack::create();
    track->setChannelFormat(format);
    track->setTitle(GNString::createWithCString(title));
    track->setOutProcessor(source);
    mixer->addTrack(track);
    // The local owner ends with this function, so the list's reference lets the test reach the
    // source afterwards.
    sources->emplace_back(source.get());
    return track;
}

GNAudioMixerTrack* MixerRig::addTrack(GNAudioProcessor* source, GNAudioChannelFormat format, float gain)
{
    GNAudioMixerTrack* track = GNAudioMixerTrack::create();
    track->setChannelFormat(format);
    track->setGainFloatValue(gain);
    track->setOutProcessor(source);
    mixer->addTrack(track);
    return track;
}

GNAudioMixerTrack* MixerRig::addGroup(const char* title, GNAudioChannelFormat format, float gain)
{
    GNAudioMixerTrack* track = GNAudioMixerTrack::create();
    track->setType(GNAudioMixerGroupTrack);
    track->setChannelFormat(format);
    track->setGainFloatValue(gain);
    track->setTitle(GNString::createWithCString(title));
    mixer->addTrack(track);
    return track;
}

std::vector<std::vector<float>> MixerRig::render()
{
    device->renderNextBuffer();
    std::vector<std::vector<float>> outputs;
    float* const* buffers = device->getDeviceOutputBuffers();
    // Copies exactly `frames` samples per channel, so each device buffer must hold at least that
    // many. With 2 outputs and 64 frames the result is 2 vectors of 64 floats.
    for (int32_t c = 0; c < device->getOutputChannelCount(); ++c)
        outputs.emplace_back(buffers[c], buffers[c] + frames);
    return outputs;
}
