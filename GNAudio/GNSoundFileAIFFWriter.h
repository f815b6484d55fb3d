#pragma once

#include "GNAudio/GNSoundFileWriter.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>

class GNFile;

// Writes AIFF files of big-endian integer samples (8, 16, 24 and 32 bits)
// and AIFC files of type "fl32" for 32-bit float samples, behind a fixed
// header; when the file is closed, the chunk objects of the dictionary
// handed to openFile and its "regionList" follow the sound data.
//
// Only what this system's AIFF reader reads back is written: sample formats
// other than 8, 16, 24 and 32-bit integers and 32-bit float raise
// "GNSoundFileFormatNotSupportedException" (unsigned 8-bit samples are
// written as the signed 8-bit samples AIFF holds), as do channel counts
// outside 1 ... 255 and rates outside 11000 ... 192000 Hz. A sound chunk
// whose sizes would pass 32 bits raises
// "GNSoundFileCannotWriteFileException" before anything is written, as does
// any failed write.
class GNSoundFileAIFFWriter : public GNSoundFileWriter {
    GN_DECLARE_CLASS(GNSoundFileAIFFWriter)
public:
    ~GNSoundFileAIFFWriter() override;

    void openFile(GNFilePath* path, GNSoundFileFormat fileFormat, GNAudioChannelFormat channelFormat,
        double sampleRate, GNAudioSampleFormat sampleFormat, GNDictionary* chunks) override;
    // Completes the sizes, writes the chunks and closes the file; nothing
    // when no file is open. The file is closed even when a write fails.
    void closeFile() override;
    void writeSamples(const float* const* channelBuffers, int32_t count) override;
    void updateSizes() override;

    int64_t getFramesWritten() const { return _framesWritten; }

protected:
    void releaseObjects() override;

private:
    int64_t writeChunks(GNFile* file);
    // The frame count, the sound chunk's size and the FORM size of the
    // frames written and the chunk bytes after them. False when a write
    // fails.
    bool writeSizes(GNFile* file, int64_t chunkBytes);

    GNRef<GNFile> _file;
    GNRef<GNDictionary> _chunks;
    GNAudioSampleFormat _sampleFormat = GNAudioSampleFormatUndefined;
    int32_t _bytesPerSample = 0;
    int32_t _channels = 0;
    int64_t _framesWritten = 0;
    uint8_t* _scratch = nullptr;
};
