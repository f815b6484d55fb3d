#pragma once

#include "Common/Model/SVPlaySegStruct.h"
#include "Common/Model/SVSonavireProcessor.h"

#include "GNAudio/GNAudioNullDevice.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNFoundation/GNNoAllocationScope.h"
#include "GNFoundation/GNRef.h"
#include "tests/GNAudio/support/EngineTestSupport.h"

#include <cstdint>
#include <vector>

// The engine on the null device, playing its own time source from song
// time 0 at normal speed, one buffer after another, each under the
// allocation tripwire. The user-interface thread renders, as the audio
// export does. Shared by the render modes' tests.
struct NullDevicePlayback {
    UserInterfaceThreadScope userInterfaceThread;
    static constexpr int32_t kFrames = 256;

    explicit NullDevicePlayback(SVPlaySegStruct* segment)
    {
        engine = SVSonavireProcessor::allocAndInit();
        timeSource = GNAudioTimeManager::allocAndInit();
        stamp = GNAudioTimeStamp::timeStampWithSongTime(0.0);
        timeSource->setCurrentTimeStamp(stamp);
        engine->setTimeSource(timeSource);
        engine->setFirstSegment(segment);
        engine->setOutputChannelFormat(GNAudioStereo);
        device = GNAudioNullDevice::allocAndInit();
        device->setBufferSize(kFrames);
        device->loadDriver();
        GNAudioProcessorConnect(engine, device);
        device->run();
        rate = device->getSampleRate();
        timeSource->setSongTimeIncrement(kFrames / rate);
    }

    ~NullDevicePlayback()
    {
        device->stop();
        engine->setFirstSegment(nullptr);
        engine->disconnectFromNeighbours();
    }

    NullDevicePlayback(const NullDevicePlayback&) = delete;
    NullDevicePlayback& operator=(const NullDevicePlayback&) = delete;

    // The left channel of `seconds` of song from song time 0.
    std::vector<float> play(double seconds)
    {
        std::vector<float> left;
        for (int32_t buffer = 0; buffer * kFrames < seconds * rate; ++buffer) {
            stamp->setSongTime(buffer * kFrames / rate);
            {
                GNNoAllocationScope tripwire;
                device->renderNextBuffer();
            }
            const float* out = device->getDeviceOutputBuffers()[0];
            left.insert(left.end(), out, out + kFrames);
        }
        return left;
    }

    GNRef<SVSonavireProcessor> engine;
    GNRef<GNAudioTimeManager> timeSource;
    GNRef<GNAudioTimeStamp> stamp;
    GNRef<GNAudioNullDevice> device;
    double rate = 0.0;
};
