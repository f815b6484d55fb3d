#pragma once

#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNObject.h"
#include "tests/GNAudio/support/SoundFileFixtures.h"

#include <atomic>
#include <vector>

// Sound files whose every frame says where it is, for the cache and player
// tests: 16-bit WAVE frames whose value is a function of the frame index
// and the channel, so that a frame read from the wrong place shows.
inline float cachedFrameValue(int64_t frame, int32_t channel)
{
    // -32766 ... 32766: appending limits 16-bit samples a little inside full scale.
    return static_cast<float>(((frame * 7 + channel * 1001) % 65533) - 32766) / 32768.0f;
}

// Writes the file and answers it opened for reading (autoreleased).
inline GNSoundFile* makeCachedTestFile(const std::filesystem::path& path, int64_t frames, int32_t channels,
    double rate)
{
    GNSoundFile* writing = GNSoundFile::createForWritingAtPath(filePathOf(path), GNSoundFileFormatWAVE, channels, rate,
        GNAudioSampleFormatInt16);
    std::vector<std::vector<float>> samples(static_cast<size_t>(channels), std::vector<float>(4096));
    for (int64_t start = 0; start < frames; start += 4096) {
        const auto count = static_cast<int32_t>(std::min<int64_t>(4096, frames - start));
        std::vector<const float*> buffers;
        for (int32_t c = 0; c < channels; ++c) {
            for (int32_t i = 0; i < count; ++i)
                samples[c][i] = cachedFrameValue(start + i, c);
            buffers.push_back(samples[c].data());
        }
        writing->appendSamples(buffers.data(), count);
    }
    writing->close();
    return GNSoundFile::createForReadingAtPath(filePathOf(path));
}

// Timer hooks that only count: tests fill by hand.
struct CountingTimerHooks {
    static std::atomic<int>& started()
    {
        static std::atomic<int> count { 0 };
        return count;
    }
    static std::atomic<int>& stopped()
    {
        static std::atomic<int> count { 0 };
        return count;
    }
    static GNObject* start(GNSoundFile::TimerFunction, void*, double)
    {
        ++started();
        return GNObject::create();
    }
    static void stop(GNObject*) { ++stopped(); }

    CountingTimerHooks()
    {
        started() = 0;
        stopped() = 0;
        GNSoundFile::setTimerHooks(&start, &stop);
    }
    ~CountingTimerHooks() { GNSoundFile::setTimerHooks(nullptr, nullptr); }
};
