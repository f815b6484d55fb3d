#include "GNAudio/GNSoundFileSDIIReader.h"

#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFile.h"
#include "GNFoundation/GNFilePath.h"

GN_DEFINE_CLASS(GNSoundFileSDIIReader, GNSoundFileReader) { }

void GNSoundFileSDIIReader::initObject()
{
    GNSoundFileReader::initObject();
    _chunks = GNDictionary::allocAndInit();
}

void GNSoundFileSDIIReader::openFile(GNFilePath* path)
{
    GNFile* file = path ? path->openFileForReading() : nullptr;
    if (!file)
        GNException::raiseWithFormat(GNSoundFileCannotReadFileException, "Cannot open %@ for reading.", path);
    _file = file;
    file->setSwapsBytes(true);
    // The sample size, channels and rate live in the resource fork, which
    // this platform's files do not have.
    GNException::raiseWithFormat(GNSoundFileFormatNotSupportedException,
        "%@: Sound Designer II files cannot be read on this platform.", path);
}

GNSoundFileFormat GNSoundFileSDIIReader::getFileFormat()
{
    return GNSoundFileFormatSoundDesignerII;
}

GNAudioSampleFormat GNSoundFileSDIIReader::getSampleFormat()
{
    switch (_bytesPerSample) {
    case 1: return GNAudioSampleFormatInt8;
    case 2: return 0;
    case 3: return 1;
    case 4: return 2;
    default: return GNAudioSampleFormatUndefined;
    }
}

GNAudioChannelFormat GNSoundFileSDIIReader::getChannelCount()
{
    return GNSoundFileChannelFormatForCount(_channels);
}

double GNSoundFileSDIIReader::getSampleRate()
{
    return _sampleRate;
}

int64_t GNSoundFileSDIIReader::getSampleCount()
{
    return _sampleCount;
}

void GNSoundFileSDIIReader::readSamples(float* const* channelBuffers, int64_t start, int32_t count)
{
    readInterleavedSamples(channelBuffers, start, count, getSampleFormat(), getChannelCount(), 0, _file);
}
