#pragma once

#include "GNAudio/GNSoundFileTimeAndScaleChunk.h"

// The loop description of a WAVE file's "acid" chunk: exactly 24 bytes,
// little-endian. Read only.
class GNSoundFileAcidTimeAndScaleChunk : public GNSoundFileTimeAndScaleChunk {
    GN_DECLARE_CLASS(GNSoundFileAcidTimeAndScaleChunk)
public:
    // No data raises "GNSoundFileCannotReadFileException", a length other
    // than 24 "GNSoundFileFormatNotSupportedException".
    void readFromData(GNData* data) override;
};
