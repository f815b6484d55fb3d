#pragma once

#include "GNAudio/GNSoundFileInstrumentChunk.h"

// An AIFF file's "INST" chunk, big-endian: six signed bytes (base note,
// detune, low and high note, low and high velocity), a 16-bit gain and the
// sustain and release loops, which are neither read nor kept.
class GNSoundFileAifInstrumentChunk : public GNSoundFileInstrumentChunk {
    GN_DECLARE_CLASS(GNSoundFileAifInstrumentChunk)
public:
    // No data raises "GNSoundFileCannotReadFileException", fewer than 8
    // bytes "GNSoundFileFormatNotSupportedException".
    void readFromData(GNData* data) override;
    // 20 bytes: the six bytes, the gain and two loops of zeros.
    GNData* getDataForPosition(int64_t position) override;
    // "INST".
    GNString* getChunkIdentifier() override;
};
