#pragma once

#include "GNAudio/GNSoundFileTimeAndScaleChunk.h"

// The loop description of an AIFF file's "basc" chunk: exactly 84 bytes,
// big-endian. Read only.
class GNSoundFileAppleLoopTimeAndScaleChunk : public GNSoundFileTimeAndScaleChunk {
    GN_DECLARE_CLASS(GNSoundFileAppleLoopTimeAndScaleChunk)
public:
    // No data raises "GNSoundFileCannotReadFileException", a length other
    // than 84 "GNSoundFileFormatNotSupportedException".
    void readFromData(GNData* data) override;
};
