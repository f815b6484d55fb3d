#pragma once

#include "GNFoundation/GNCompressor.h"

#include <cstdint>

// The bzip2 compressor: a plain bzip2 stream ("BZh" first), nothing around
// it. Both directions pass data of the other form through unchanged, so each
// is safe to apply twice.
class GNBzip2Compressor : public GNCompressor {
    GN_DECLARE_CLASS(GNBzip2Compressor)
public:
    // The shared instance for "GNBzip2Compressor".
    static GNBzip2Compressor* getSharedCompressor();

    // Level 5, work factor 30; the whole stream, however long. Null when the
    // library fails.
    GNData* compressData(GNData* data) override;
    // The whole stream, or null when it is damaged, ends early or would grow
    // beyond kMaximumDecompressedLength: never partial data.
    GNData* decompressData(GNData* data) override;
    // The same with a limit of the caller's.
    GNData* decompressDataWithLimit(GNData* data, int64_t maximumLength);

    // 1 GiB: larger than any document of ours.
    static constexpr int64_t kMaximumDecompressedLength = int64_t(1) << 30;
};
