#include "GNAudio/GNSoundFileSNDWriter.h"

#include "GNAudio/GNSoundFileByteWriter.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFile.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNString.h"

#include <limits>

GN_DEFINE_CLASS(GNSoundFileSNDWriter, GNSoundFileWriter) { }

namespace {

constexpr int64_t kHeaderSize = 28;
constexpr int64_t kMaximumDataSize = std::numeric_limits<uint32_t>::max() - kHeaderSize;

// The big-endian sample format written for one asked for, with its
// encoding; encoding 0 for formats the file cannot hold.
int32_t encodingFor(GNAudioSampleFormat format, GNAudioSampleFormat* written)
{
    switch (format) {
    case GNAudioSampleFormatInt8:
    case GNAudioSampleFormatUInt8: *written = GNAudioSampleFormatInt8; return 2;
    case 0:
    case 16:
    case GNAudioSampleFormatInt16: *written = 0; return 3;
    case 1:
    case 17:
    case GNAudioSampleFormatInt24: *written = 1; return 4;
    case 2:
    case 18:
    case GNAudioSampleFormatInt32: *written = 2; return 5;
    case 3:
    case 19:
    case GNAudioSampleFormatFloat32: *written = 3; return 6;
    default: return 0;
    }
}

} // namespace

void GNSoundFileSNDWriter::releaseObjects()
{
    if (_file)
        closeWhileReleasing("GNSoundFileSNDWriter");
    _file.reset();
    GNSoundFileWriter::releaseObjects();
}

void GNSoundFileSNDWriter::openFile(GNFilePath* path, GNSoundFileFormat, GNAudioChannelFormat channelFormat,
    double sampleRate, GNAudioSampleFormat sampleFormat, GNDictionary*)
{
    GNAudioSampleFormat written = GNAudioSampleFormatUndefined;
    const int32_t encoding = encodingFor(sampleFormat, &written);
    const int32_t channels = GNAudioGetChannelCount(channelFormat);
    if (encoding == 0)
        GNException::raiseWithFormat(GNSoundFileFormatNotSupportedException,
            "NeXT/Sun files cannot hold sample format %d.", sampleFormat);
    if (channels < 1 || channels > GNSoundFileMaximumChannelCount || !(sampleRate >= 1.0)
        || sampleRate > std::numeric_limits<int32_t>::max())
        GNException::raiseWithFormat(GNSoundFileFormatNotSupportedException,
            "NeXT/Sun files cannot hold %d channels at %f Hz.", channels, sampleRate);
    GNFile* file = path ? GNFile::createForWritingAtPath(path) : nullptr;
    if (!file)
        GNException::raiseWithFormat(GNSoundFileCannotOpenFileException, "Cannot create %@.", path);
    _encoding = encoding;
    _sampleFormat = written;
    _bytesPerSample = GNAudioGetSampleFormatBytesPerSample(written);
    _channels = channels;
    _framesWritten = 0;
    _file = file;
    file->setSwapsBytes(true);

    GNSoundFileByteWriter header(true);
    header.writeBytes(".snd", 4);
    header.writeUInt32(kHeaderSize);
    header.writeUInt32(0);
    header.writeUInt32(static_cast<uint32_t>(encoding));
    header.writeUInt32(static_cast<uint32_t>(sampleRate));
    header.writeUInt32(static_cast<uint32_t>(channels));
    header.writeBytes("    ", 4);
    if (!file->writeBytes(header.getBytes().data(), header.getLength())) {
        _file.reset();
        file->close();
        GNException::raiseWithFormat(GNSoundFileCannotWriteFileException, "Cannot write the header of %@.",
            file->getFilePath());
    }
}

void GNSoundFileSNDWriter::writeSamples(const float* const* channelBuffers, int32_t count)
{
    GN_ASSERT_TEXT(_file, "_file");
    if (count <= 0)
        return;
    if ((_framesWritten + count) * _bytesPerSample * _channels > kMaximumDataSize)
        GNException::raiseWithFormat(GNSoundFileCannotWriteFileException,
            "%@ would pass the size a NeXT/Sun file can hold.", _file->getFilePath());
    writeInterleavedSamples(_file, channelBuffers, count, _sampleFormat, _channels);
    _framesWritten += count;
}

void GNSoundFileSNDWriter::closeFile()
{
    if (!_file)
        return;
    GNRef<GNFile> file = _file;
    _file.reset();
    const int64_t dataSize = _framesWritten * _bytesPerSample * _channels;
    const bool written =
        file->setPosition(8) == 8 && file->writeInt(static_cast<int32_t>(static_cast<uint32_t>(dataSize)));
    file->close();
    if (!written)
        GNException::raiseWithFormat(GNSoundFileCannotWriteFileException, "Cannot complete %@.", file->getFilePath());
}
