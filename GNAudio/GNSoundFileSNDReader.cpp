#include "GNAudio/GNSoundFileSNDReader.h"

#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFile.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNString.h"

#include <algorithm>
#include <cstring>

GN_DEFINE_CLASS(GNSoundFileSNDReader, GNSoundFileReader) { }

namespace {

constexpr int32_t kReadBufferSize = 8192;
constexpr int64_t kHeaderSize = 24;

uint32_t bigEndianUInt32(const uint8_t* bytes)
{
    return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16)
        | (static_cast<uint32_t>(bytes[2]) << 8) | static_cast<uint32_t>(bytes[3]);
}

// The header's fields after the mark.
struct Header {
    int64_t dataOffset;
    int64_t dataSize;
    uint32_t encoding;
    uint32_t rate;
    uint32_t channels;

    explicit Header(const uint8_t* bytes)
        : dataOffset(bigEndianUInt32(bytes + 4))
        , dataSize(bigEndianUInt32(bytes + 8))
        , encoding(bigEndianUInt32(bytes + 12))
        , rate(bigEndianUInt32(bytes + 16))
        , channels(bigEndianUInt32(bytes + 20))
    {
    }
    bool hasKnownEncoding() const { return encoding >= 2 && encoding <= 6; }
    // Values every later step divides by or reads from.
    bool isSound() const
    {
        return channels >= 1 && channels <= GNSoundFileMaximumChannelCount && rate >= 1 && rate <= 0x7FFFFFFF
            && dataOffset >= kHeaderSize;
    }
};

} // namespace

void GNSoundFileSNDReader::initObject()
{
    GNSoundFileReader::initObject();
    allocateReadBuffer(kReadBufferSize);
}

GNSoundFileFormat GNSoundFileSNDReader::getFileFormat()
{
    return GNSoundFileFormatNeXTSun;
}

GNAudioSampleFormat GNSoundFileSNDReader::getSampleFormat()
{
    switch (_encoding) {
    case 2: return GNAudioSampleFormatInt8;
    case 3: return 0;
    case 4: return 1;
    case 5: return 2;
    case 6: return 3;
    default: return GNAudioSampleFormatUndefined;
    }
}

GNAudioChannelFormat GNSoundFileSNDReader::getChannelCount()
{
    return GNSoundFileChannelFormatForCount(_channels);
}

double GNSoundFileSNDReader::getSampleRate()
{
    return static_cast<double>(_sampleRate);
}

int64_t GNSoundFileSNDReader::getSampleCount()
{
    const int32_t bytesPerSample = GNAudioGetSampleFormatBytesPerSample(getSampleFormat());
    return bytesPerSample > 0 && _channels > 0 ? _dataSize / bytesPerSample / _channels : 0;
}

void GNSoundFileSNDReader::openFile(GNFilePath* path)
{
    GNFile* file = path ? path->openFileForReading() : nullptr;
    if (!file)
        GNException::raiseWithFormat(GNSoundFileCannotReadFileException, "Cannot open %@ for reading.", path);
    openWithFile(file, path->getPosixPath());
}

GNSoundFileReader::HeaderAnswer GNSoundFileSNDReader::judgeHeader(const uint8_t* bytes, int64_t length)
{
    if (length < kHeaderSize + 4 || std::memcmp(bytes, ".snd", 4) != 0)
        return HeaderAnswer::Unreadable;
    const Header fields(bytes);
    return fields.hasKnownEncoding() && fields.isSound() ? HeaderAnswer::Readable : HeaderAnswer::Unreadable;
}

void GNSoundFileSNDReader::openWithFile(GNFile* file, GNString* name)
{
    GN_ASSERT_TEXT(file, "file");
    _file = file;
    file->setSwapsBytes(true);
    const int64_t fileSize = file->seekToEnd();
    file->setPosition(0);

    uint8_t header[kHeaderSize + 4];
    int64_t length = 4;
    file->readBytes(header, &length);
    if (length != 4 || std::memcmp(header, ".snd", 4) != 0)
        GNException::raiseWithFormat(GNSoundFileFormatNotSupportedException, "%@ is no NeXT/Sun file.", name);
    length = kHeaderSize;
    file->readBytes(header + 4, &length);
    if (length != kHeaderSize)
        GNException::raiseWithFormat(GNSoundFileCannotReadFileException, "The header of %@ is too short.", name);
    const Header fields(header);
    const int64_t dataOffset = fields.dataOffset;
    const int64_t dataSize = fields.dataSize;
    const uint32_t encoding = fields.encoding;
    const uint32_t rate = fields.rate;
    const uint32_t channels = fields.channels;
    if (!fields.hasKnownEncoding())
        GNException::raiseWithFormat(GNSoundFileFormatNotSupportedException,
            "The NeXT/Sun encoding %d of %@ is not supported.", static_cast<int64_t>(encoding), name);
    if (!fields.isSound())
        GNException::raiseWithFormat(GNSoundFileCannotReadFileException,
            "The header of %@ names %d channels at %d Hz from offset %d.", name, static_cast<int64_t>(channels),
            static_cast<int64_t>(rate), dataOffset);
    _encoding = static_cast<int32_t>(encoding);
    _sampleRate = static_cast<int32_t>(rate);
    _channels = static_cast<int32_t>(channels);
    _dataOffset = dataOffset;
    _dataSize = dataSize;
    if (fileSize < dataOffset + dataSize) {
        const int64_t available = std::max<int64_t>(0, fileSize - dataOffset);
        GNLog("SND: File '%s' seems to be damaged. dataSize only %d expected %d ", name->getCString(), available,
            dataSize);
        _dataSize = available;
    }
}

void GNSoundFileSNDReader::readSamples(float* const* channelBuffers, int64_t start, int32_t count)
{
    if (count <= 0)
        return;
    const int64_t sampleCount = getSampleCount();
    const int64_t first = std::clamp<int64_t>(start, 0, sampleCount);
    const int64_t end = std::clamp<int64_t>(start + count, first, sampleCount);
    float* shifted[GNSoundFileMaximumChannelCount];
    for (int32_t channel = 0; channel < _channels; ++channel) {
        float* buffer = channelBuffers[channel];
        shifted[channel] = buffer ? buffer + (first - start) : nullptr;
        if (!buffer)
            continue;
        std::fill(buffer, buffer + (first - start), 0.0f);
        std::fill(buffer + (end - start), buffer + count, 0.0f);
    }
    if (end > first)
        readInterleavedSamples(shifted, first, static_cast<int32_t>(end - first), getSampleFormat(),
            getChannelCount(), _dataOffset, _file);
}
