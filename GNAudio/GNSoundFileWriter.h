#pragma once

#include "GNAudio/GNAudioBase.h"
#include "GNAudio/GNSoundFileFormat.h"
#include "GNFoundation/GNObject.h"

#include <cstdint>

class GNDictionary;
class GNFilePath;

// The base of every format's writer: openFile creates the file and writes its
// headers, writeSamples converts and appends frames, closeFile completes the
// headers (sizes, counts, the chunks handed to openFile) and closes the file.
// Failures are exceptions raised by name (GNSoundFileFormat.h); a writer never
// reports a failed write as success. One thread at a time.
class GNSoundFileWriter : public GNObject {
    GN_DECLARE_CLASS(GNSoundFileWriter)
public:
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
};
