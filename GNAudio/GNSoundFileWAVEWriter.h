#pragma once

#include "GNAudio/GNSoundFileWriter.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>
#include <vector>

class GNFile;

// Writes RIFF WAVE files: PCM (8-bit unsigned, 16, 24, 32 bits) behind a
// 44-byte header, or 32-bit float data behind a 58-byte header whose "fmt "
// chunk has the extension size of every format but PCM (18 bytes) and whose
// "fact" chunk gives the frame count; and, when the file is closed,
// the decoded chunks of the dictionary handed to openFile behind the data:
// the chunk objects (instrument chunks write themselves, loop descriptions
// write nothing), "regn", "smpl", "bext", "cue " and "LIST" ("adtl"). The
// undecoded "privateChunks" are not written.
//
// A data chunk is limited to what its 32-bit size holds for every reader
// (2^31 - 1 bytes with the header): a write that would pass it raises
// "GNSoundFileCannotWriteFileException" before writing anything, as does any
// failed write.
class GNSoundFileWAVEWriter : public GNSoundFileWriter {
    GN_DECLARE_CLASS(GNSoundFileWAVEWriter)
public:
    // 64 is written as 16, 65 as 17, 66 as 18, 67 as 69, 68 as 19; any code
    // but 16, 17, 18, 69 (PCM) and 19 (float) raises
    // "GNSoundFileFormatNotSupportedException", as do a channel count
    // outside 1 ... 255 and a rate below 1. A file that cannot be created
    // raises "GNSoundFileCannotOpenFileException".
    void openFile(GNFilePath* path, GNSoundFileFormat fileFormat, GNAudioChannelFormat channelFormat,
        double sampleRate, GNAudioSampleFormat sampleFormat, GNDictionary* chunks) override;
    // The same on a file already open for writing.
    void openWithFile(GNFile* file, GNAudioChannelFormat channelFormat, double sampleRate,
        GNAudioSampleFormat sampleFormat, GNDictionary* chunks);
    // Completes the sizes, writes the chunks and closes the file; nothing
    // when no file is open. The file is closed even when a write fails.
    void closeFile() override;
    void writeSamples(const float* const* channelBuffers, int32_t count) override;
    void updateSizes() override;

    int64_t getFramesWritten() const { return _framesWritten; }

protected:
    void releaseObjects() override;

private:
    // The tag the format is written with (1 PCM, 3 float), with the sample
    // format as the file holds it; a refused format raises.
    static int32_t checkFormat(GNAudioChannelFormat channelFormat, double sampleRate,
        GNAudioSampleFormat* sampleFormat);
    int64_t writeChunks(GNFile* file);
    // The data chunk's size (and the "fact" frame count of float data) of
    // the frames written; the RIFF size of the header and the bytes after
    // it. False when a write fails.
    bool writeDataSizes(GNFile* file);
    bool writeRiffSize(GNFile* file, int64_t bytesAfterHeader);
    void writeChunk(GNFile* file, const char* identifier, const std::vector<uint8_t>& body, int64_t* written);

    GNRef<GNFile> _file;
    GNRef<GNDictionary> _chunks;
    GNAudioSampleFormat _sampleFormat = GNAudioSampleFormatUndefined;
    int32_t _bytesPerSample = 0;
    int32_t _channels = 0;
    int64_t _framesWritten = 0;
    int32_t _headerSize = 0;
};
