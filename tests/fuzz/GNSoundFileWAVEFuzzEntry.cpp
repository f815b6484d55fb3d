#include "tests/fuzz/GNSoundFileWAVEFuzzEntry.h"

#include "GNAudio/GNSoundFileWAVEReader.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFile.h"
#include "GNFoundation/GNString.h"

#include <algorithm>
#include <vector>

namespace {

// Pieces of a prime length, so that reads start inside ADPCM blocks and
// inside the read buffer.
constexpr int32_t kPiece = 1021;

void readEverything(GNSoundFileWAVEReader* reader)
{
    const int32_t channels = GNAudioGetChannelCount(reader->getChannelCount());
    const int64_t frames = reader->getSampleCount();
    std::vector<std::vector<float>> samples(static_cast<size_t>(channels), std::vector<float>(kPiece + 2));
    std::vector<float*> buffers;
    for (auto& channel : samples)
        buffers.push_back(channel.data());
    for (int64_t start = 0; start < frames; start += kPiece)
        reader->readSamples(buffers.data(), start, static_cast<int32_t>(std::min<int64_t>(kPiece, frames - start)));
    // A range from before the first frame to after the last.
    reader->readSamples(buffers.data(), -1, static_cast<int32_t>(std::min<int64_t>(frames + 2, kPiece + 2)));
    reader->readSamples(buffers.data(), std::max<int64_t>(frames - 1, 0), 2);
    // One channel alone.
    if (channels > 1) {
        std::fill(buffers.begin() + 1, buffers.end(), nullptr);
        reader->readSamples(buffers.data(), 0, static_cast<int32_t>(std::min<int64_t>(frames, kPiece)));
    }
}

} // namespace

bool GNSoundFileWAVEFuzzEntry(const uint8_t* data, size_t size)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    bool opened = false;
    GN_DURING
        GNFile* file = GNFile::create();
        file->openDataForReading(GNData::createWithBytes(data, static_cast<int64_t>(size)));
        GNSoundFileWAVEReader* reader = GNSoundFileWAVEReader::create();
        reader->openWithFile(file, GNString::createStaticWithConstCString("fuzz.wav"));
        opened = true;
        GNDictionary* chunks = GNDictionary::create();
        reader->copyChunks(chunks);
        readEverything(reader);
        reader->closeFile();
    GN_HANDLER
        // Damaged files raise the sound-file exceptions; anything else (an
        // assertion, a foreign exception) is a fault of the reader.
        GNString* name = localException->getName();
        if (!name || !name->hasPrefix(GNString::createStaticWithConstCString("GNSoundFile")))
            localException->raise();
    GN_ENDHANDLER
    return opened;
}
