#pragma once

// Drives a render mode the way the play engine does: directly, one pass of
// 128 frames after another, or through an engine on the null device playing
// its own time source. Every pass and every buffer runs under the
// allocation tripwire. Shared by the render modes' tests.

#include "Common/Model/SVPlaySegStruct.h"
#include "Common/Model/SVSonavireProcessor.h"

#include "GNAudio/GNAudioNullDevice.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNFoundation/GNNoAllocationScope.h"
#include "GNFoundation/GNRef.h"
#include "tests/GNAudio/support/EngineTestSupport.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

constexpr int32_t kBlockFrames = 128;

// A render mode's test: an engine for the mode and a folder for its files.
class RenderModeTest : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        engine = SVSonavireProcessor::allocAndInit();
        // What preparing the engine to run makes before its first buffer.
        engine->prepareFFTSetups();
    }

    TemporaryFolder folder;
    GNRef<SVSonavireProcessor> engine;
};

// The ratio of the reference's power to the error's over [from, to), dB.
inline double snrDecibels(const std::vector<float>& signal, const std::vector<float>& reference, size_t from, size_t to)
{
    double power = 0.0;
    double noise = 0.0;
    for (size_t i = from; i < to; ++i) {
        power += static_cast<double>(reference[i]) * reference[i];
        const double error = static_cast<double>(signal[i]) - reference[i];
        noise += error * error;
    }
    return 10.0 * std::log10(power / std::max(noise, 1e-30));
}

struct Rendered {
    std::vector<float> left;
    std::vector<float> right;  // empty for a mono output
};

// How a render mode is driven directly, as the engine's walk would.
struct ModeDrive {
    double outputRate = 44100.0;
    int32_t outputChannels = 1;
    bool bestQuality = false;
    int32_t direction = 1;          // -1 plays backwards
    bool stereoSeparately = false;  // the play switch that keeps a stereo source's channels apart
    int32_t blockFrames = kBlockFrames;
    const SVArrangementPlaySettings* playSettings = nullptr;
    // Called after each block with the frames rendered so far (e.g. to look
    // at the segment's render state).
    std::function<void(int32_t framesDone)> afterBlock;
};

// Renders `frames` output frames of the segment with `mode` from song time
// `from`, in blocks as an engine would pass them, every block under the
// allocation tripwire. Starts the segment unless it is started.
inline Rendered renderSegment(SVSonavireProcessor* engine, SVPlaySegStruct* segment, SVRenderModeFunction mode,
    int32_t frames, double from, const ModeDrive& drive)
{
    Rendered out;
    out.left.assign(static_cast<size_t>(frames), 0.0f);
    if (drive.outputChannels == 2)
        out.right.assign(static_cast<size_t>(frames), 0.0f);
    segment->startAtTime(from);
    for (int32_t done = 0; done < frames; done += drive.blockFrames) {
        SVRenderPass pass;
        pass.left = out.left.data() + done;
        pass.right = drive.outputChannels == 2 ? out.right.data() + done : nullptr;
        pass.framesLeft = std::min(drive.blockFrames, frames - done);
        pass.renderTime = from + drive.direction * done / drive.outputRate;
        pass.songSecondsPerFrame = drive.direction / drive.outputRate;
        pass.speed = static_cast<float>(drive.direction);
        pass.direction = drive.direction;
        pass.bestQuality = drive.bestQuality;
        pass.processStereoSeparately = drive.stereoSeparately;
        pass.channelCount = drive.outputChannels;
        pass.sampleRate = drive.outputRate;
        pass.inverseSampleRate = static_cast<float>(1.0 / drive.outputRate);
        pass.playSettings = drive.playSettings;
        {
            GNNoAllocationScope tripwire;
            mode(*engine, pass, *segment);
        }
        if (drive.afterBlock)
            drive.afterBlock(std::min(done + drive.blockFrames, frames));
    }
    return out;
}

// The same in blocks of 128 with the default drive but for rate, channels,
// quality, direction and the stereo switch.
inline Rendered renderSegment(SVSonavireProcessor* engine, SVPlaySegStruct* segment, SVRenderModeFunction mode,
    double outputRate, int32_t outputChannels, int32_t frames, double from, bool bestQuality = false,
    int32_t direction = 1, bool stereoSeparately = false)
{
    ModeDrive drive;
    drive.outputRate = outputRate;
    drive.outputChannels = outputChannels;
    drive.bestQuality = bestQuality;
    drive.direction = direction;
    drive.stereoSeparately = stereoSeparately;
    return renderSegment(engine, segment, mode, frames, from, drive);
}

// An engine on the null device, playing its own time source from song
// time 0 at normal speed, one buffer after another, each under the
// allocation tripwire. The user-interface thread renders, as the audio
// export does. The engine is a new one, or `renderer` (a time track's click
// renderer), which gets its first segment back afterwards.
struct NullDevicePlayback {
    UserInterfaceThreadScope userInterfaceThread;
    static constexpr int32_t kFrames = 256;

    explicit NullDevicePlayback(SVPlaySegStruct* segment, SVSonavireProcessor* renderer = nullptr)
    {
        engine = renderer ? GNRef<SVSonavireProcessor>(renderer) : SVSonavireProcessor::allocAndInit();
        previousFirst = engine->getFirstSegment();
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
        engine->setFirstSegment(previousFirst);
        engine->setTimeSource(nullptr);
        engine->disconnectFromNeighbours();
    }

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
    SVPlaySegStruct* previousFirst = nullptr;
    GNRef<GNAudioTimeManager> timeSource;
    GNRef<GNAudioTimeStamp> stamp;
    GNRef<GNAudioNullDevice> device;
    double rate = 0.0;
};

