#pragma once

#include "GNAudio/GNSoundFileReader.h"

#include <cstdint>

class GNString;

// Reads NeXT/Sun sound files (".snd", ".au"), big-endian: linear samples of
// 8, 16, 24 and 32 bits (encodings 2 to 5) and 32-bit float (encoding 6),
// every encoding the NeXT/Sun writer writes. Other encodings (µ-law,
// A-law, ...) raise "GNSoundFileFormatNotSupportedException"; a header that
// cannot be read or names no channels or rate raises
// "GNSoundFileCannotReadFileException". A data size beyond the file is
// limited to the file. The reader keeps no chunk dictionary.
class GNSoundFileSNDReader : public GNSoundFileReader {
    GN_DECLARE_CLASS(GNSoundFileSNDReader)
public:
    void openFile(GNFilePath* path) override;
    // The same on a file already open for reading; `name` stands for it in
    // log lines.
    void openWithFile(GNFile* file, GNString* name);
    // The answer of a file's first `length` bytes (a ".snd" mark at least):
    // the header alone decides whether openWithFile opens the file.
    static HeaderAnswer judgeHeader(const uint8_t* bytes, int64_t length);

    GNSoundFileFormat getFileFormat() override;
    // Encoding 2: 67; 3: 0; 4: 1; 5: 2; 6: 3.
    GNAudioSampleFormat getSampleFormat() override;
    GNAudioChannelFormat getChannelCount() override;
    double getSampleRate() override;
    int64_t getSampleCount() override;
    // Frames outside 0 ... sample count - 1 are 0.
    void readSamples(float* const* channelBuffers, int64_t start, int32_t count) override;

    int32_t getEncoding() const { return _encoding; }
    int64_t getDataOffset() const { return _dataOffset; }
    int64_t getDataSize() const { return _dataSize; }

protected:
    void initObject() override;

private:
    int64_t _dataOffset = 0;
    int64_t _dataSize = 0;
    int32_t _encoding = 0;
    int32_t _sampleRate = 0;
    int32_t _channels = 0;
};
