#pragma once

#include "GNAudio/GNFileCache.h"
#include "GNFoundation/GNWeak.h"

#include <cstdint>

class GNSoundFile;

// The block cache of a sound file: a block holds 16384 float frames of
// every channel, channel after channel (planar), read through the sound
// file's synchronous reads.
class GNSoundFileCache : public GNFileCache {
    GN_DECLARE_CLASS(GNSoundFileCache)
public:
    static constexpr int32_t kFramesPerBlock = 16384;

    // Block size channels x 65536 bytes; blocks for every frame of every
    // channel; the default requester limit.
    void setSoundFile(GNSoundFile* soundFile);

    // Blocks start / 16384 to (start + min(count, sample count - start)) /
    // 16384; false (nothing changed) when start is at or after the end.
    // Audio thread; allocates nothing.
    bool setRequestRange(Requester* requester, int64_t start, int64_t count) noexcept;
    void clearRequestRange(Requester* requester) noexcept;

    // Copies `count` frames of the channel from `start` (cut at the end of
    // the file); false on an underrun, after setting the underrun flag and
    // logging "GNSoundFileCache: buffer unnderrun at sample index %i (%i
    // samples) with pending request from %i to %i" for every active
    // requester with a range. Audio thread; allocates nothing, takes no lock.
    bool copySamples(float* destination, int32_t channel, int64_t start, int32_t count) noexcept;

    int64_t getSampleCount() const { return _sampleCount; }

protected:
    void readBlock(int32_t block, uint8_t* data) override;

private:
    GNWeak<GNSoundFile> _soundFile;
    int64_t _sampleCount = 0;
    int32_t _channels = 0;
};
