#pragma once

#include "GNAudio/GNSoundFileReader.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFile.h"
#include "GNFoundation/GNString.h"

#include <algorithm>
#include <vector>

// What every sound-file fuzz entry does with a reader that opened: reads
// every frame of every channel in fragments of a prime length (so that reads
// start inside blocks and inside the read buffer), a range that sticks out
// on both ends, the last frame and one channel alone.
inline void readEverySample(GNSoundFileReader* reader)
{
    constexpr int32_t kPiece = 1021;
    const int32_t channels = GNAudioGetChannelCount(reader->getChannelCount());
    const int64_t frames = reader->getSampleCount();
    std::vector<std::vector<float>> samples(static_cast<size_t>(channels), std::vector<float>(kPiece + 2));
    std::vector<float*> buffers;
    for (auto& channel : samples)
        buffers.push_back(channel.data());
    for (int64_t start = 0; start < frames; start += kPiece)
        reader->readSamples(buffers.data(), start, static_cast<int32_t>(std::min<int64_t>(kPiece, frames - start)));
    reader->readSamples(buffers.data(), -1, static_cast<int32_t>(std::min<int64_t>(frames + 2, kPiece + 2)));
    reader->readSamples(buffers.data(), std::max<int64_t>(frames - 1, 0), 2);
    if (channels > 1) {
        std::fill(buffers.begin() + 1, buffers.end(), nullptr);
        reader->readSamples(buffers.data(), 0, static_cast<int32_t>(std::min<int64_t>(frames, kPiece)));
    }
}

// Opens the bytes in memory with a reader of the class (which offers
// openWithFile), copies its chunk dictionary and reads every sample.
// Damaged files raise the sound-file exceptions, which end here; anything
// else (an assertion, a foreign exception) is a fault of the reader and
// passes on. Answers whether the bytes opened.
template <typename Reader>
bool fuzzSoundFileReader(const uint8_t* data, size_t size, const char* name)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    bool opened = false;
    GN_DURING
        GNFile* file = GNFile::create();
        file->openDataForReading(GNData::createWithBytes(data, static_cast<int64_t>(size)));
        Reader* reader = Reader::create();
        reader->openWithFile(file, GNString::createStaticWithConstCString(name));
        opened = true;
        reader->copyChunks(GNDictionary::create());
        readEverySample(reader);
        reader->closeFile();
    GN_HANDLER
        GNString* exceptionName = localException->getName();
        if (!exceptionName || !exceptionName->hasPrefix(GNString::createStaticWithConstCString("GNSoundFile")))
            localException->raise();
    GN_ENDHANDLER
    return opened;
}
