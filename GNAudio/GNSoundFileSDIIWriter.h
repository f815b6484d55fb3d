#pragma once

#include "GNAudio/GNSoundFileWriter.h"

#include <cstdint>

// Sound Designer II files need a resource fork for their format facts,
// which files on this platform do not have: openFile records the format and
// raises "GNSoundFileFormatNotSupportedException" without creating a file.
class GNSoundFileSDIIWriter : public GNSoundFileWriter {
    GN_DECLARE_CLASS(GNSoundFileSDIIWriter)
public:
    void openFile(GNFilePath* path, GNSoundFileFormat fileFormat, GNAudioChannelFormat channelFormat,
        double sampleRate, GNAudioSampleFormat sampleFormat, GNDictionary* chunks) override;
    // Nothing is open, so nothing is closed.
    void closeFile() override;
    // No file takes the frames: they are dropped.
    void writeSamples(const float* const* channelBuffers, int32_t count) override;

    GNAudioSampleFormat getSampleFormat() const { return _sampleFormat; }

private:
    int32_t _bytesPerSample = 0;
    int32_t _channels = 0;
    double _sampleRate = 0;
    GNAudioSampleFormat _sampleFormat = GNAudioSampleFormatUndefined;
};
