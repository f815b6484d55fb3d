#pragma once

#include "GNAudio/GNSoundFileInstrumentChunk.h"

// A WAVE file's "inst" chunk: seven signed bytes (base note, fine tune,
// gain, low and high note, low and high velocity).
class GNSoundFileWavInstrumentChunk : public GNSoundFileInstrumentChunk {
    GN_DECLARE_CLASS(GNSoundFileWavInstrumentChunk)
public:
    // No data raises "GNSoundFileCannotReadFileException", fewer than 7
    // bytes "GNSoundFileFormatNotSupportedException".
    void readFromData(GNData* data) override;
    // The seven bytes, and an eighth zero byte when the chunk starts at an
    // even position, so that the file stays even without a pad byte.
    GNData* getDataForPosition(int64_t position) override;
    // "inst".
    GNString* getChunkIdentifier() override;
};
