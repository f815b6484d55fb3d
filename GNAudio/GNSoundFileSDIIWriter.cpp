#include "GNAudio/GNSoundFileSDIIWriter.h"

#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFilePath.h"

GN_DEFINE_CLASS(GNSoundFileSDIIWriter, GNSoundFileWriter) { }

void GNSoundFileSDIIWriter::openFile(GNFilePath* path, GNSoundFileFormat, GNAudioChannelFormat channelFormat,
    double sampleRate, GNAudioSampleFormat sampleFormat, GNDictionary*)
{
    switch (sampleFormat) {
    case 16:
    case GNAudioSampleFormatInt16: sampleFormat = 0; break;
    case 17:
    case GNAudioSampleFormatInt24: sampleFormat = 1; break;
    case 18:
    case GNAudioSampleFormatInt32: sampleFormat = 2; break;
    case 19:
    case GNAudioSampleFormatFloat32: sampleFormat = 3; break;
    default: break;
    }
    _sampleFormat = sampleFormat;
    _bytesPerSample = GNAudioGetSampleFormatBytesPerSample(sampleFormat);
    _channels = GNAudioGetChannelCount(channelFormat);
    _sampleRate = sampleRate;
    // The format facts would need a resource fork, which this platform's
    // files do not have: no file is created.
    GNException::raiseWithFormat(GNSoundFileFormatNotSupportedException,
        "%@: Sound Designer II files cannot be written on this platform.", path);
}

void GNSoundFileSDIIWriter::closeFile()
{
}

void GNSoundFileSDIIWriter::writeSamples(const float* const*, int32_t)
{
}
