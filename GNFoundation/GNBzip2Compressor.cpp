#include "GNFoundation/GNBzip2Compressor.h"

#include "GNFoundation/GNData.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNString.h"

#include <bzlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

GN_DEFINE_CLASS(GNBzip2Compressor, GNCompressor) { }

namespace {

constexpr int kBlockSize = 5;  // 500 000-byte blocks
constexpr int kWorkFactor = 30;
// One library call takes at most this many bytes in or out (its counts are
// unsigned ints).
constexpr int64_t kMaximumChunk = int64_t(1) << 30;

// Whether the data begins as a bzip2 stream does: "BZh", the block-size
// digit, then the magic of a first block or of the stream's end. Plain data
// that merely starts with "BZh" ("BZhello") is not taken for compressed.
bool beginsWithBzipMagic(GNData* data)
{
    constexpr size_t kHeaderLength = 10;
    if (data->getLength() < int64_t(kHeaderLength))
        return false;
    static constexpr unsigned char kBlockMagic[] = { 0x31, 0x41, 0x59, 0x26, 0x53, 0x59 };
    static constexpr unsigned char kEndMagic[] = { 0x17, 0x72, 0x45, 0x38, 0x50, 0x90 };
    data->lock();
    const auto* bytes = static_cast<const unsigned char*>(data->bytes());
    const bool magic = std::memcmp(bytes, "BZh", 3) == 0 && bytes[3] >= '1' && bytes[3] <= '9'
        && (std::memcmp(bytes + 4, kBlockMagic, 6) == 0 || std::memcmp(bytes + 4, kEndMagic, 6) == 0);
    data->unlock();
    return magic;
}

// Feeds input and collects output until the library answers `done`; null on
// any other result, on a call that makes no progress and beyond the limit.
template <typename Step>
GNData* runStream(bz_stream& stream, const char* input, int64_t inputLength, int64_t outputStep,
    int64_t maximumLength, Step step, int done)
{
    std::vector<char> output;
    std::vector<char> buffer(static_cast<size_t>(std::clamp<int64_t>(outputStep, 4096, kMaximumChunk)));
    int64_t consumed = 0;
    for (;;) {
        const int64_t available = std::min(inputLength - consumed, kMaximumChunk);
        stream.next_in = const_cast<char*>(input + consumed);
        stream.avail_in = static_cast<unsigned>(available);
        stream.next_out = buffer.data();
        stream.avail_out = static_cast<unsigned>(buffer.size());
        const bool lastInput = consumed + available == inputLength;
        const int result = step(stream, lastInput);
        const int64_t used = available - stream.avail_in;
        const int64_t produced = static_cast<int64_t>(buffer.size()) - stream.avail_out;
        consumed += used;
        if (static_cast<int64_t>(output.size()) + produced > maximumLength) {
            GNLog("GNBzip2Compressor: the data grows beyond %lld bytes.", static_cast<long long>(maximumLength));
            return nullptr;
        }
        output.insert(output.end(), buffer.data(), buffer.data() + produced);
        if (result == done)
            return GNData::createWithBytes(output.data(), static_cast<int64_t>(output.size()));
        if (result != BZ_OK && result != BZ_RUN_OK && result != BZ_FINISH_OK)
            return nullptr;
        // Input that ends inside the stream: the library waits for more.
        if (used == 0 && produced == 0)
            return nullptr;
    }
}

} // namespace

GNBzip2Compressor* GNBzip2Compressor::getSharedCompressor()
{
    return static_cast<GNBzip2Compressor*>(
        getSharedCompressorWithName(GNString::createStaticWithConstCString("GNBzip2Compressor")));
}

GNData* GNBzip2Compressor::compressData(GNData* data)
{
    if (!data)
        return nullptr;
    if (beginsWithBzipMagic(data))
        return GNData::createWithData(data);
    bz_stream stream {};
    if (BZ2_bzCompressInit(&stream, kBlockSize, 0, kWorkFactor) != BZ_OK)
        return nullptr;
    data->lock();
    // Short or incompressible data grows: the output buffer only sets the
    // step, the stream is collected whole.
    GNData* result = runStream(stream, static_cast<const char*>(data->bytes()), data->getLength(),
        data->getLength() + 1024, INT64_MAX,
        [](bz_stream& s, bool lastInput) { return BZ2_bzCompress(&s, lastInput ? BZ_FINISH : BZ_RUN); },
        BZ_STREAM_END);
    data->unlock();
    BZ2_bzCompressEnd(&stream);
    if (!result)
        GNLog("GNBzip2Compressor: compression failed.");
    return result;
}

GNData* GNBzip2Compressor::decompressData(GNData* data)
{
    return decompressDataWithLimit(data, kMaximumDecompressedLength);
}

GNData* GNBzip2Compressor::decompressDataWithLimit(GNData* data, int64_t maximumLength)
{
    if (!data)
        return nullptr;
    if (!beginsWithBzipMagic(data))
        return GNData::createWithData(data);
    bz_stream stream {};
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK)
        return nullptr;
    data->lock();
    GNData* result = runStream(stream, static_cast<const char*>(data->bytes()), data->getLength(), data->getLength(),
        maximumLength, [](bz_stream& s, bool) { return BZ2_bzDecompress(&s); }, BZ_STREAM_END);
    data->unlock();
    BZ2_bzDecompressEnd(&stream);
    if (!result)
        GNLog("GNBzip2Compressor: damaged or truncated bzip2 data.");
    return result;
}
