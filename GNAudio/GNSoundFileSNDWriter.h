#pragma once

#include "GNAudio/GNSoundFileWriter.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>

class GNFile;

// Writes NeXT/Sun sound files behind a 28-byte header: big-endian linear
// samples of 8, 16, 24 or 32 bits (encodings 2 to 5) or 32-bit float
// (encoding 6, so that float data is labelled as float). Unsigned 8-bit
// samples are written as the signed samples the format holds; any other
// sample format, and channel counts outside 1 ... 255 or rates below 1 Hz,
// raise "GNSoundFileFormatNotSupportedException". A file that cannot be
// created raises "GNSoundFileCannotOpenFileException", a failed write or a
// data size beyond 32 bits "GNSoundFileCannotWriteFileException".
class GNSoundFileSNDWriter : public GNSoundFileWriter {
    GN_DECLARE_CLASS(GNSoundFileSNDWriter)
public:
    void openFile(GNFilePath* path, GNSoundFileFormat fileFormat, GNAudioChannelFormat channelFormat,
        double sampleRate, GNAudioSampleFormat sampleFormat, GNDictionary* chunks) override;
    // Writes the data size and closes the file; nothing when none is open.
    void closeFile() override;
    void writeSamples(const float* const* channelBuffers, int32_t count) override;

    int32_t getEncoding() const { return _encoding; }
    int64_t getFramesWritten() const { return _framesWritten; }

protected:
    void releaseObjects() override;

private:
    GNRef<GNFile> _file;
    int32_t _encoding = 0;
    int32_t _channels = 0;
    int32_t _bytesPerSample = 0;
    GNAudioSampleFormat _sampleFormat = GNAudioSampleFormatUndefined;
    int64_t _framesWritten = 0;
};
