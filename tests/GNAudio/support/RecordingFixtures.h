#pragma once

#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNAudioNullDevice.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNString.h"
#include "tests/support/TestPreferences.h"

#include <cstdint>
#include <utility>
#include <vector>

// Fixtures of the recording tests: the flush timer of background writing
// fired by the test, a device with inputs that renders in real time or
// offline, and a mixer in front of it.

// The flush timers of background writing, fired when the test says.
struct FlushTimers {
    static std::vector<std::pair<GNSoundFile::TimerFunction, void*>>& running()
    {
        static std::vector<std::pair<GNSoundFile::TimerFunction, void*>> timers;
        return timers;
    }
    static GNObject* start(GNSoundFile::TimerFunction function, void* argument, double)
    {
        running().emplace_back(function, argument);
        return GNNumber::createWithInt(static_cast<int32_t>(running().size()));
    }
    static void stop(GNObject* timer)
    {
        const auto index = static_cast<size_t>(static_cast<GNNumber*>(timer)->getIntValue() - 1);
        if (index < running().size())
            running()[index].first = nullptr;
    }
    FlushTimers()
    {
        running().clear();
        GNSoundFile::setTimerHooks(&FlushTimers::start, &FlushTimers::stop);
    }
    ~FlushTimers()
    {
        GNSoundFile::setTimerHooks(nullptr, nullptr);
        running().clear();
    }
    // One tick of every timer that runs.
    void fire()
    {
        for (const auto& [function, argument] : running())
            if (function)
                function(argument);
    }
};

// A device that runs in real time or offline, with inputs whose samples the
// test writes before each buffer.
class TestDevice : public GNAudioNullDevice {
public:
    bool offline = false;
    int32_t getMaxInputChannelCount() override { return 4; }
    int32_t getMaxOutputChannelCount() override { return 4; }
    bool isProcessingOffline() override { return offline; }
};

// The input signal: a ramp that names the frame it stands at.
inline float inputSample(int64_t frame, int32_t channel)
{
    return static_cast<float>(frame % 20000) / 40000.0f + 0.25f * static_cast<float>(channel);
}

// A mixer in front of a test device of 4 outputs and 2 inputs.
class RecordingRig {
public:
    RecordingRig(int32_t frames, bool offline, double sampleRate = 44100.0)
        : frames(frames)
        , rate(sampleRate)
    {
        useTestPreferences()->setObjectForKey(GNNumber::createWithInt(frames),
            GNString::createWithCString("GNDefaultAudioBufferSize"));
        device = GNAllocAndInit<TestDevice>();
        device->offline = offline;
        GNAudioDevice::activateDevice(device);
        device->setSampleRate(rate);
        device->setOutputChannelCount(4);
        device->setInputChannelCount(2);
        mixer = GNAudioMixer::allocAndInit().get();
        mixer->setFollowsTransport(false);
        mixer->setDevice(device);
        device->run();
    }
    ~RecordingRig()
    {
        mixer->stopRecording();
        device->stop();
        mixer->setDevice(nullptr);
        GNAudioDevice::resetCurrentDevice();
    }

    GNAudioMixerTrack* addTrack(GNAudioProcessor* source, GNAudioChannelFormat format, const char* title)
    {
        GNAudioMixerTrack* track = GNAudioMixerTrack::create();
        track->setChannelFormat(format);
        track->setOutProcessor(source);
        track->setTitle(GNString::createWithCString(title));
        mixer->addTrack(track);
        return track;
    }
    // One buffer, its inputs filled with the ramp.
    void render()
    {
        if (float** inputs = device->getDeviceInputBuffers())
            for (int32_t c = 0; c < 2; ++c)
                for (int32_t i = 0; i < frames; ++i)
                    inputs[c][i] = inputSample(renderedFrames + i, c);
        device->renderNextBuffer();
        renderedFrames += frames;
    }

    GNOwned<TestDevice> device;
    GNRef<GNAudioMixer> mixer;
    int32_t frames;
    double rate;
    int64_t renderedFrames = 0;
};

