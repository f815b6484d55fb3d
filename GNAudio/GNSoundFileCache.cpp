/*
 * Serves the samples of a sound file from cached blocks, so that copySamples need not read the
 * file itself. setSoundFile fixes the block layout, setRequestRange publishes which blocks a
 * requester wants, and readBlock fills one block from the file. The ranges pass between threads
 * through the atomic firstBlock and lastBlock, where a negative first block means no range.
 */
#include "GNAudio/GNSoundFileCache.h"

#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNLog.h"

#include <algorithm>
#include <cstring>

GN_DEFINE_CLASS(GNSoundFileCache, GNFileCache) { }

void GNSoundFileCache::setSoundFile(GNSoundFile* soundFile)
{
    _soundFile = soundFile;
    // At least one channel, so that the block size is never 0. Without a sound file the sample
    // count is 0, and every copy or range request is refused.
    _channels = soundFile ? std::max(soundFile->getChannelCount(), 1) : 1;
    _sampleCount = soundFile ? soundFile->getSampleCount() : 0;
    setBlockSize(_channels * kFramesPerBlock * static_cast<int32_t>(sizeof(float)));
    setupBlocks(_sampleCount * _channels * static_cast<int64_t>(sizeof(float)), 0);
}

bool GNSoundFileCache::setRequestRange(Requester* requester, int64_t start, int64_t count) noexcept
{
    if (!requester || start >= _sampleCount || start < 0)
        return false;
    const int64_t end = start + std::min(count, _sampleCount - start);
    // Capped so that the block number fits 32 bits. A start of 16000 with a count of 1000 ends at
    // 17000 and gives blocks 0 to 1.
    const auto first = static_cast<int32_t>(std::min<int64_t>(start / kFramesPerBlock, 0x7FFFFFFF));
    const auto last = static_cast<int32_t>(std::min<int64_t>(end / kFramesPerBlock, 0x7FFFFFFF));
    // The first block goes -1 while the pair changes, so that a fill never
    // reads a range made of two requests.
    requester->firstBlock.store(-1, std::memory_order_release);
    requester->lastBlock.store(last, std::memory_order_release);
    requester->firstBlock.store(first, std::memory_order_release);
    return true;
}

void GNSoundFileCache::clearRequestRange(Requester* requester) noexcept
{
    if (!requester)
        return;
    requester->firstBlock.store(-1, std::memory_order_release);
    requester->lastBlock.store(-1, std::memory_order_release);
}

bool GNSoundFileCache::copySamples(float* destination, int32_t channel, int64_t start, int32_t count) noexcept
{
    // A start or channel outside the file returns false without setting the underrun flag.
    if (start >= _sampleCount || start < 0 || channel < 0 || channel >= _channels)
        return false;
    // A count that passes the end is cut and still succeeds, leaving the rest of the destination
    // unwritten.
    int64_t remaining = std::min<int64_t>(count, _sampleCount - start);
    int64_t frame = start;
    while (remaining > 0) {
        const auto block = static_cast<int32_t>(frame / kFramesPerBlock);
        const int64_t inBlock = frame % kFramesPerBlock;
        const int64_t frames = std::min<int64_t>(remaining, kFramesPerBlock - inBlock);
        // Channels lie one after the other in a block. Frame 20000 of channel 1 is in block 1 at
        // frame 3616, so its offset is (16384 + 3616) * 4 = 80000 bytes.
        const int64_t offset = (static_cast<int64_t>(channel) * kFramesPerBlock + inBlock) * sizeof(float);
        if (!copyFromBlock(block, offset, destination, frames * static_cast<int64_t>(sizeof(float))))
            break;
        destination += frames;
        frame += frames;
        remaining -= frames;
    }
    if (remaining <= 0)
        return true;
    setUnderrun();
    const int32_t requesters = getRequesterCount();
    for (int32_t i = 0; i < requesters; ++i) {
        Requester* requester = getRequester(i);
        const int32_t first = requester->firstBlock.load(std::memory_order_acquire);
        if (!requester->active.load(std::memory_order_acquire) || first < 0)
            continue;
        const int64_t last = requester->lastBlock.load(std::memory_order_acquire);
        GNLog("GNSoundFileCache: buffer unnderrun at sample index %i (%i samples) with pending request from %i to %i",
            frame, remaining, static_cast<int64_t>(first) * kFramesPerBlock, last * kFramesPerBlock);
    }
    return false;
}

void GNSoundFileCache::readBlock(int32_t block, uint8_t* data)
{
    auto* samples = reinterpret_cast<float*>(data);
    // Zeroed first, so that a block reads as silence when the sound file is gone or ends within
    // it.
    std::memset(data, 0, static_cast<size_t>(getBlockSize()));
    GNSoundFile* soundFile = _soundFile.get();
    if (!soundFile)
        return;
    float* buffers[GNSoundFileMaximumChannelCount] = {};
    for (int32_t channel = 0; channel < _channels; ++channel)
        buffers[channel] = samples + static_cast<int64_t>(channel) * kFramesPerBlock;
    // Frames beyond the file stay 0.
    soundFile->readSamplesForRange(buffers, static_cast<int64_t>(block) * kFramesPerBlock, kFramesPerBlock);
}
