/*
 * Writes a sound file front to back and fills in its sizes afterwards. openFile checks the format,
 * writes a header of fixed layout and keeps the file, the sample layout and the chunk dictionary;
 * writeSamples then appends interleaved frames and advances _framesWritten. Since the header
 * layout is fixed, writeSizes can patch its fields by offset, between writes through updateSizes
 * or at the end through closeFile, which appends the chunks first. A held _file means that a file
 * is open: writeSamples asserts it, while updateSizes and closeFile do nothing without it.
 */
#include "GNAudio/GNSoundFileAIFFWriter.h"

#include "GNAudio/GNSoundFileAIFFReader.h"
#include "GNAudio/GNSoundFileByteWriter.h"
#include "GNAudio/GNSoundFileChunk.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFile.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNString.h"

#include <limits>

GN_DEFINE_CLASS(GNSoundFileAIFFWriter, GNSoundFileWriter) { }

namespace {

// The FORM size without sound data or chunks; float files have 20 more
// bytes of compression type and name.
constexpr int64_t kHeaderFormSize = 46;
constexpr int64_t kFloatExtra = 20;
// What the sound data may hold so that the FORM size stays within the
// unsigned 32 bits of its field, with room for the chunks.
constexpr int64_t kMaximumDataSize = std::numeric_limits<int32_t>::max();

GNString* key(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

// The sample format written for one asked for; undefined for those AIFF
// files cannot hold.
GNAudioSampleFormat fileSampleFormat(GNAudioSampleFormat format)
{
    // Several codes for one width collapse into one, for example 0, 16 and
    // GNAudioSampleFormatInt16 into 0. openFile and writeSizes rely on this when they recognise
    // float files by comparing with 3 alone.
    switch (format) {
    case 0:
    case 16:
    case GNAudioSampleFormatInt16: return 0;
    case 1:
    case 17:
    case GNAudioSampleFormatInt24: return 1;
    case 2:
    case 18:
    case GNAudioSampleFormatInt32: return 2;
    case 3:
    case 19:
    case GNAudioSampleFormatFloat32: return 3;
    case GNAudioSampleFormatInt8:
    case GNAudioSampleFormatUInt8: return GNAudioSampleFormatInt8;
    default: return GNAudioSampleFormatUndefined;
    }
}

} // namespace

GNSoundFileAIFFWriter::~GNSoundFileAIFFWriter() = default;

void GNSoundFileAIFFWriter::releaseObjects()
{
    // The close comes before the references are dropped, because completing a file needs both
    // _file and _chunks.
    if (_file)
        closeWhileReleasing("GNSoundFileAIFFWriter");
    _file.reset();
    _chunks.reset();
    GNSoundFileWriter::releaseObjects();
}

void GNSoundFileAIFFWriter::openFile(GNFilePath* path, GNSoundFileFormat, GNAudioChannelFormat channelFormat,
    double sampleRate, GNAudioSampleFormat sampleFormat, GNDictionary* chunks)
{
    // Checked before the file is made, so that a refused format leaves
    // nothing behind.
    const GNAudioSampleFormat format = fileSampleFormat(sampleFormat);
    if (format == GNAudioSampleFormatUndefined)
        GNException::raiseWithFormat(GNSoundFileFormatNotSupportedException,
            "AIFF files cannot hold sample format %d.", sampleFormat);
    const int32_t channels = GNAudioGetChannelCount(channelFormat);
    // The negated comparison also refuses a NaN rate. The upper bound is 192001 because the rate
    // is cut to a whole number below: 192000.5 passes and is stored as 192000.
    if (channels < 1 || channels > GNSoundFileMaximumChannelCount || !(sampleRate >= 11000.0)
        || sampleRate >= 192001.0)
        GNException::raiseWithFormat(GNSoundFileFormatNotSupportedException,
            "AIFF files cannot hold %d channels at %f Hz.", channels, sampleRate);
    GNFile* file = path ? GNFile::createForWritingAtPath(path) : nullptr;
    if (!file)
        GNException::raiseWithFormat(GNSoundFileCannotOpenFileException, "Cannot create %@.", path);

    const bool isFloat = format == 3;
    _sampleFormat = format;
    _bytesPerSample = GNAudioGetSampleFormatBytesPerSample(format);
    _channels = channels;
    _framesWritten = 0;
    _chunks = chunks;
    _file = file;
    // AIFF fields are big-endian, and the sizes and the region chunk's length go through writeInt
    // later, not through the big-endian header builder.
    file->setSwapsBytes(true);

    uint8_t rate[10];
    GNSoundFileAIFFReader::integerToExtended(static_cast<uint32_t>(sampleRate), rate);
    GNSoundFileByteWriter header(true);
    header.writeBytes("FORM", 4);
    // 46 is 4 bytes of form type, 26 of COMM chunk with its 8-byte header and 16 of SSND chunk
    // with its own. The value is provisional until writeSizes replaces it.
    header.writeUInt32(kHeaderFormSize);
    header.writeBytes(isFloat ? "AIFC" : "AIFF", 4);
    header.writeBytes("COMM", 4);
    header.writeUInt32(isFloat ? 38 : 18);
    header.writeUInt16(static_cast<uint16_t>(channels));
    // The frame count, at offset 22, stays 0 until writeSizes patches it. Adding or moving a field
    // in this header means changing the offsets there.
    header.writeUInt32(0);
    header.writeUInt16(static_cast<uint16_t>(8 * _bytesPerSample));
    header.writeBytes(rate, sizeof rate);
    if (isFloat) {
        header.writeBytes("fl32", 4);
        header.writeBytes("32-bit Floating ", 16);
    }
    header.writeBytes("SSND", 4);
    // 8 counts the two zero fields that follow, offset and block size, which belong to the SSND
    // chunk and precede the samples. writeSizes adds the same 8 to the sound bytes.
    header.writeUInt32(8);
    header.writeUInt32(0);
    header.writeUInt32(0);
    if (!file->writeBytes(header.getBytes().data(), header.getLength())) {
        // The members are cleared before the raise, so that a later closeFile finds no open file
        // and does not try to complete one without a header.
        _file.reset();
        _chunks.reset();
        file->close();
        GNException::raiseWithFormat(GNSoundFileCannotWriteFileException, "Cannot write the header of %@.",
            file->getFilePath());
    }
}

void GNSoundFileAIFFWriter::writeSamples(const float* const* channelBuffers, int32_t count)
{
    GN_ASSERT_TEXT(_file, "_file");
    if (count <= 0)
        return;
    // _framesWritten makes the product 64-bit, so it cannot wrap before the comparison. With
    // 16-bit stereo, 4 bytes a frame, 536870911 frames fit and one more raises, leaving the frames
    // already written to be completed by closeFile.
    if ((_framesWritten + count) * _bytesPerSample * _channels > kMaximumDataSize)
        GNException::raiseWithFormat(GNSoundFileCannotWriteFileException,
            "%@ would pass the size an AIFF file can hold.", _file->getFilePath());
    writeInterleavedSamples(_file, channelBuffers, count, _sampleFormat, _channels);
    // Counted only after the write has returned: an exception from it leaves the count, and so the
    // sizes, without these frames.
    _framesWritten += count;
}

void GNSoundFileAIFFWriter::closeFile()
{
    if (!_file)
        return;
    // The member is emptied first, so that a second call returns at once even if this one raises.
    GNRef<GNFile> file = _file;
    _file.reset();
    int64_t chunkBytes = 0;
    bool written = true;
    // An exception is held back here as a flag, so that the file is closed and the chunks are
    // released before the failure is raised below. The chunks go before the sizes because the FORM
    // size includes their bytes.
    GN_DURING
        chunkBytes = writeChunks(file);
    GN_HANDLER
        written = false;
    GN_ENDHANDLER
    written = written && writeSizes(file, chunkBytes);
    file->close();
    _chunks.reset();
    if (!written)
        GNException::raiseWithFormat(GNSoundFileCannotWriteFileException, "Cannot complete %@.", file->getFilePath());
}

bool GNSoundFileAIFFWriter::writeSizes(GNFile* file, int64_t chunkBytes)
{
    const bool isFloat = _sampleFormat == 3;
    // With 1000 frames of 16-bit stereo this is 4000, giving an SSND size of 4008 and a FORM size
    // of 4046. In 32-bit float it is 8000, giving 8008 and 8066.
    const int64_t soundBytes = _framesWritten * _bytesPerSample * _channels;
    const int64_t formSize = chunkBytes + (isFloat ? kFloatExtra : 0) + soundBytes + kHeaderFormSize;
    // The SSND size sits at 42, behind 12 bytes of FORM header, 26 of COMM chunk and the 4 of its
    // own name; the 20 extra COMM bytes of a float file move it to 62.
    const int64_t ssndSizeOffset = isFloat ? 62 : 42;
    // The frame count and the sound chunk first, the FORM size over them
    // last: sizes never promise bytes the file does not hold yet.
    return formSize <= std::numeric_limits<uint32_t>::max() && file->setPosition(22) == 22
        && file->writeInt(static_cast<int32_t>(_framesWritten))
        && file->setPosition(ssndSizeOffset) == ssndSizeOffset
        && file->writeInt(static_cast<int32_t>(soundBytes + 8)) && file->setPosition(4) == 4
        && file->writeInt(static_cast<int32_t>(static_cast<uint32_t>(formSize)));
}

void GNSoundFileAIFFWriter::updateSizes()
{
    if (!_file)
        return;
    // No chunk bytes yet, since chunks are written only on closing.
    const bool written = writeSizes(_file, 0);
    // writeSizes leaves the position inside the header. Without this seek, even after a failure,
    // the next samples would overwrite it.
    _file->seekToEnd();
    if (!written)
        GNException::raiseWithFormat(GNSoundFileCannotWriteFileException, "Cannot update the sizes of %@.",
            _file->getFilePath());
}

int64_t GNSoundFileAIFFWriter::writeChunks(GNFile* file)
{
    int64_t written = 0;
    file->seekToEnd();
    // Chunks begin at even offsets: an odd sound chunk gets its pad byte,
    // which the FORM size counts and the SSND size does not.
    if ((_framesWritten * _bytesPerSample * _channels) % 2 == 1) {
        // Three mono 8-bit frames, for example, take 3 bytes and a pad: the SSND size is 11 and
        // the FORM size 50.
        const uint8_t pad = 0;
        if (!file->writeBytes(&pad, 1))
            GNException::raiseWithName(GNSoundFileCannotWriteFileException);
        written += 1;
    }
    auto* chunks = _chunks ? dynamic_cast<GNDictionary*>(_chunks->getObjectForKey(key("chunks"))) : nullptr;
    if (!chunks)
        return written;
    // Values that are not chunk objects, such as the "regionList" dictionary, fail the cast and
    // are passed over; the region list is written after the loop.
    GNList* keys = chunks->getKeys();
    for (int32_t i = 0; keys && i < keys->getCount(); ++i)
        if (auto* chunk = dynamic_cast<GNSoundFileChunk*>(chunks->getObjectForKey(keys->getObjectAtIndex(i))))
            written += chunk->writeToFile(file, GNSoundFileFormatAIFF);
    if (auto* regionList = dynamic_cast<GNDictionary*>(chunks->getObjectForKey(key("regionList")))) {
        const std::vector<uint8_t> body = createRegionBody(regionList, _framesWritten, true);
        const auto length = static_cast<int64_t>(body.size());
        if (length > 0) {
            if (!file->writeBytes("regn", 4) || !file->writeInt(static_cast<int32_t>(length))
                || !file->writeBytes(body.data(), length))
                GNException::raiseWithName(GNSoundFileCannotWriteFileException);
            // The 8 bytes of name and length count too, as they do in what writeToFile returns.
            written += length + 8;
        }
    }
    return written;
}
