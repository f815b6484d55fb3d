#pragma once

#include "GNAudio/GNSoundFileReader.h"

#include <cstdint>

// Sound Designer II files keep their format facts (sample size, channels,
// rate) in a resource fork, which files on this platform do not have: the
// reader opens the file and then declines it with
// "GNSoundFileFormatNotSupportedException" in every case, so that the type
// exists for lists and names but no such file is ever read. The reader
// factory tries it last.
class GNSoundFileSDIIReader : public GNSoundFileReader {
    GN_DECLARE_CLASS(GNSoundFileSDIIReader)
public:
    // "GNSoundFileCannotReadFileException" when the path cannot be opened,
    // else "GNSoundFileFormatNotSupportedException".
    void openFile(GNFilePath* path) override;

    GNSoundFileFormat getFileFormat() override;
    // From the sample size: 1: 67, 2: 0, 3: 1, 4: 2, else 9999.
    GNAudioSampleFormat getSampleFormat() override;
    GNAudioChannelFormat getChannelCount() override;
    double getSampleRate() override;
    int64_t getSampleCount() override;
    void readSamples(float* const* channelBuffers, int64_t start, int32_t count) override;

protected:
    void initObject() override;

private:
    int32_t _bytesPerSample = 0;
    int32_t _channels = 0;
    double _sampleRate = 0;
    int64_t _sampleCount = 0;
};
