#pragma once

#include "GNAudio/GNAudioBase.h"
#include "GNAudio/GNSoundFileFormat.h"
#include "GNFoundation/GNObject.h"

#include <cstdint>
#include <limits>
#include <vector>

class GNDictionary;
class GNFile;
class GNFilePath;

// The base of every format's writer: openFile creates the file and writes its
// headers, writeSamples converts and appends frames, closeFile completes the
// headers (sizes, counts, the chunks handed to openFile) and closes the file.
// Failures are exceptions raised by name (GNSoundFileFormat.h); a writer never
// reports a failed write as success. One thread at a time.
class GNSoundFileWriter : public GNObject {
    GN_DECLARE_CLASS(GNSoundFileWriter)
public:
    ~GNSoundFileWriter() override;

    // The writer factory: the writer of the file format, opened with all the
    // arguments, autoreleased. A format without a writer raises
    // "GNSoundFileFormatNotSupportedException"; the writer's own exceptions
    // pass on.
    static GNSoundFileWriter* createWriterForPath(GNFilePath* path, GNSoundFileFormat fileFormat,
        GNAudioChannelFormat channelFormat, double sampleRate, GNAudioSampleFormat sampleFormat,
        GNDictionary* chunks);

    // The base raises "GNNotImplementedException" for all three.
    virtual void openFile(GNFilePath* path, GNSoundFileFormat fileFormat, GNAudioChannelFormat channelFormat,
        double sampleRate, GNAudioSampleFormat sampleFormat, GNDictionary* chunks);
    virtual void closeFile();
    // `count` frames, one float buffer per channel (a null buffer writes
    // silence). The buffers are only read.
    virtual void writeSamples(const float* const* channelBuffers, int32_t count);
    // Writes into the headers the sizes of what is written so far and goes
    // back to the end, so that a file whose writing ends without closeFile
    // (its process killed) reads up to there. Nothing when no file is open,
    // and nothing in the base. A failed write raises
    // "GNSoundFileCannotWriteFileException".
    virtual void updateSizes();
    // The level samples of integer formats are limited to before they are
    // converted (a sound file sets GNAudioGetSampleFormatMaxValue); by
    // default none. Float samples are always written bit for bit.
    void setClipLevel(float level);

    // The body of a "regn" chunk from a "regionList" dictionary: the count,
    // then per region the umid, the five 64-bit frame values (the stop frame
    // defaults to the frames written) and the name in a field of 32 bytes.
    static std::vector<uint8_t> createRegionBody(GNDictionary* regionList, int64_t framesWritten, bool bigEndian);

protected:
    // A writer released while its file is open completes the file all the
    // same: closeFile, with a failure logged as "<writer>: the file released
    // while open could not be completed: <reason>".
    void closeWhileReleasing(const char* writerName);
    // Converts `count` frames of one float buffer per channel (a null buffer
    // writes zero bytes), limited to the clip level, to interleaved samples of
    // the format in one pass per stretch and appends each stretch to the file. A failed write raises
    // "GNSoundFileCannotWriteFileException".
    void writeInterleavedSamples(GNFile* file, const float* const* channelBuffers, int32_t count,
        GNAudioSampleFormat sampleFormat, int32_t channels);

private:
    uint8_t* _scratch = nullptr;
    float _clipLevel = std::numeric_limits<float>::infinity();
};
