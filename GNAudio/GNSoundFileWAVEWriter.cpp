/*
 * Writes a sound as one pass of appended bytes, then goes back to fill in the sizes that were
 * unknown at the start. Opening checks the format and puts down a header whose data size is 0;
 * each write appends interleaved samples and advances the frame count. From that count, the header
 * size and the bytes per frame, updateSizes and closeFile compute the size fields and patch them
 * in place. Closing also turns the chunk dictionary into chunk bodies, built in memory by the
 * helpers below, and appends them behind the data before the RIFF size is set.
 */
#include "GNAudio/GNSoundFileWAVEWriter.h"

#include "GNAudio/GNSoundFileByteWriter.h"
#include "GNAudio/GNSoundFileChunk.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFile.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNRuntime.h"
#include "GNFoundation/GNString.h"

#include <algorithm>
#include <cstring>
#include <limits>

GN_DEFINE_CLASS(GNSoundFileWAVEWriter, GNSoundFileWriter) { }

namespace {

// The header of PCM data: "RIFF", "fmt " of 16 bytes, "data".
constexpr int32_t kHeaderSize = 44;
// The header of float data: "RIFF", "fmt " of 18 bytes (the extension's size,
// 0, which readers expect of every format but PCM), "fact" with the frame
// count, "data".
constexpr int32_t kFloatHeaderSize = 58;
// Twelve bytes of RIFF form, 8 + 18 of "fmt " and the 8-byte header of "fact" come first: 12 + 26
// + 8 = 46.
constexpr int64_t kFloatFactCountOffset = 46;

// What a data chunk may hold behind a header so that its size and the RIFF
// size stay within the signed 32-bit fields every reader takes them as.
int64_t maximumDataSize(int32_t headerSize)
{
    // The RIFF size leaves out its own 8 bytes, and one more byte is kept back for a pad after odd
    // data. For the 44-byte header this gives 2147483647 - 36 - 1 = 2147483610 bytes of data.
    return std::numeric_limits<int32_t>::max() - (headerSize - 8) - 1;
}

GNString* key(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

// A null dictionary and an entry of another type both give null, so callers test one result and
// can pass on a null dictionary unchecked.
template <typename T>
T* objectForKey(GNDictionary* dictionary, const char* name)
{
    return dictionary ? dynamic_cast<T*>(dictionary->getObjectForKey(key(name))) : nullptr;
}

// A number of the dictionary as its low 32 or all 64 bits; the default when
// the entry is absent or no number.
int64_t numberForKey(GNDictionary* dictionary, const char* name, int64_t defaultValue)
{
    GNNumber* number = objectForKey<GNNumber>(dictionary, name);
    return number ? number->getLongLongValue() : defaultValue;
}

// Null for an entry that is no dictionary. The number lookups then fall back to their defaults, so
// such an entry still fills its place and the count written before it stays right.
GNDictionary* dictionaryAt(GNList* list, int32_t index)
{
    return dynamic_cast<GNDictionary*>(list->getObjectAtIndex(index));
}

// The body is 36 bytes of fixed fields, 24 bytes for each loop, then the sampler data; one loop
// without sampler data makes 60 bytes. The order of the names in both lists is the order of the
// fields in the file.
std::vector<uint8_t> samplerBody(GNDictionary* sample)
{
    GNSoundFileByteWriter body(false);
    for (const char* name : { "manufacturerId", "productId", "samplePeriod", "midiUnityNote", "midiPitchFraction",
             "smpteFormat", "smpteOffset" })
        body.writeUInt32(static_cast<uint32_t>(numberForKey(sample, name, 0)));
    GNList* loops = objectForKey<GNList>(sample, "loops");
    GNData* samplerData = objectForKey<GNData>(sample, "samplerData");
    const int32_t loopCount = loops ? loops->getCount() : 0;
    const int64_t samplerDataLength = samplerData ? samplerData->getLength() : 0;
    // Both counts must go out before what they count, so the loops and the sampler data are looked
    // up first.
    body.writeUInt32(static_cast<uint32_t>(loopCount));
    body.writeUInt32(static_cast<uint32_t>(samplerDataLength));
    for (int32_t i = 0; i < loopCount; ++i) {
        GNDictionary* loop = dictionaryAt(loops, i);
        for (const char* name : { "cuePointID", "type", "start", "end", "fraction", "playCount" })
            body.writeUInt32(static_cast<uint32_t>(numberForKey(loop, name, 0)));
    }
    body.writeDataField(samplerData, samplerDataLength);
    return body.getBytes();
}

// The coding history has no length field of its own: it comes last and runs to the end of the
// chunk, so nothing may be written after it.
std::vector<uint8_t> broadcastBody(GNDictionary* extension)
{
    GNSoundFileByteWriter body(false);
    for (const auto& text : GNSoundFileBroadcastTextFields)
        body.writeTextField(objectForKey<GNString>(extension, text.name), text.length);
    // One little-endian 64-bit value, which puts the low 32 bits ahead of the high ones.
    body.writeUInt64(static_cast<uint64_t>(numberForKey(extension, "TimeRef", 0)));
    body.writeUInt16(static_cast<uint16_t>(numberForKey(extension, "Version", 0)));
    body.writeDataField(objectForKey<GNData>(extension, "UMID"), 64);
    body.writeDataField(objectForKey<GNData>(extension, "Reserved"), 190);
    // Fields joined by ",", lines by CR LF, nothing after the last line.
    GNList* history = objectForKey<GNList>(extension, "CodingHistory");
    for (int32_t i = 0; history && i < history->getCount(); ++i) {
        if (i > 0)
            body.writeBytes("\r\n", 2);
        // An entry that is no list adds no text, but the line break before it has been written, so
        // it remains as an empty line.
        auto* line = dynamic_cast<GNList*>(history->getObjectAtIndex(i));
        for (int32_t j = 0; line && j < line->getCount(); ++j) {
            if (j > 0)
                body.writeBytes(",", 1);
            std::vector<uint8_t> field =
                GNSoundFileByteWriter::textBytes(dynamic_cast<GNString*>(line->getObjectAtIndex(j)));
            body.writeBytes(field.data(), static_cast<int64_t>(field.size()));
        }
    }
    return body.getBytes();
}

// A count, then 24 bytes for each point: two points make 4 + 48 = 52 bytes.
std::vector<uint8_t> cueBody(GNList* points)
{
    GNSoundFileByteWriter body(false);
    body.writeUInt32(static_cast<uint32_t>(points->getCount()));
    for (int32_t i = 0; i < points->getCount(); ++i) {
        GNDictionary* point = dictionaryAt(points, i);
        body.writeUInt32(static_cast<uint32_t>(numberForKey(point, "cuePointID", 0)));
        body.writeUInt32(static_cast<uint32_t>(numberForKey(point, "cuePointPosition", 0)));
        body.writeZeros(16);
    }
    return body.getBytes();
}

// Builds the "LIST" body as a run of sub-chunks without a count, so entries can be left out
// freely. Each sub-chunk has an even length, which keeps the next one on an even offset.
std::vector<uint8_t> associatedDataBody(GNList* entries)
{
    GNSoundFileByteWriter body(false);
    body.writeBytes("adtl", 4);
    for (int32_t i = 0; i < entries->getCount(); ++i) {
        GNDictionary* entry = dictionaryAt(entries, i);
        const char* identifier;
        const char* textKey;
        // The bytes between a sub-chunk's size field and its text: 4 for the cue point's number,
        // or 20 for "ltxt", which adds the sample length and 12 zero bytes.
        int64_t fixedLength = 4;
        // The tests run in order and the first match decides: an entry with both "sampleLength"
        // and "label" becomes "ltxt" and its label is not written.
        if (objectForKey<GNObject>(entry, "sampleLength")) {
            identifier = "ltxt";
            textKey = "labeledText";
            fixedLength = 20;
        } else if (objectForKey<GNObject>(entry, "label")) {
            identifier = "labl";
            textKey = "label";
        } else if (objectForKey<GNObject>(entry, "note")) {
            identifier = "note";
            textKey = "note";
        } else {
            continue;
        }
        // The text with its zero terminator, padded to an even length.
        std::vector<uint8_t> text = GNSoundFileByteWriter::textBytes(objectForKey<GNString>(entry, textKey));
        // The terminator is added before the length is made even: "abc" takes 4 bytes with it,
        // "ab" takes 3 and gets a second zero.
        text.push_back(0);
        if (text.size() % 2 == 1)
            text.push_back(0);
        body.writeBytes(identifier, 4);
        // The size counts the padding as part of the text: a "labl" with "ab" has 4 + 4 = 8.
        body.writeUInt32(static_cast<uint32_t>(static_cast<int64_t>(text.size()) + fixedLength));
        body.writeUInt32(static_cast<uint32_t>(numberForKey(entry, "cuePointID", 0)));
        if (fixedLength == 20) {
            body.writeUInt32(static_cast<uint32_t>(numberForKey(entry, "sampleLength", 0)));
            body.writeZeros(12);  // purpose, country, language, dialect, code page
        }
        body.writeBytes(text.data(), static_cast<int64_t>(text.size()));
    }
    return body.getBytes();
}

} // namespace

void GNSoundFileWAVEWriter::releaseObjects()
{
    // The file has to be completed while the chunks are still held, since closing writes them. A
    // failure there is logged and not raised, so the release goes on.
    if (_file)
        closeWhileReleasing("GNSoundFileWAVEWriter");
    _file.reset();
    _chunks.reset();
    GNSoundFileWriter::releaseObjects();
}

// Works in two steps: the first switch turns the general sample format codes into the file's
// codes, the second picks the tag. The caller's variable is changed, and a code already translated
// passes through unchanged, so checking twice gives the same answer.
int32_t GNSoundFileWAVEWriter::checkFormat(GNAudioChannelFormat channelFormat, double sampleRate,
    GNAudioSampleFormat* sampleFormat)
{
    switch (*sampleFormat) {
    case GNAudioSampleFormatInt16: *sampleFormat = 16; break;
    case GNAudioSampleFormatInt24: *sampleFormat = 17; break;
    case GNAudioSampleFormatInt32: *sampleFormat = 18; break;
    case GNAudioSampleFormatInt8: *sampleFormat = GNAudioSampleFormatUInt8; break;
    case GNAudioSampleFormatFloat32: *sampleFormat = 19; break;
    default: break;
    }
    int32_t tag = 0;
    switch (*sampleFormat) {
    case 16:
    case 17:
    case 18:
    case GNAudioSampleFormatUInt8: tag = 1; break;
    case 19: tag = 3; break;
    default:
        GNException::raiseWithFormat(GNSoundFileFormatNotSupportedException,
            "WAVE files cannot hold sample format %d.", *sampleFormat);
        return 0;
    }
    const int32_t channels = GNAudioGetChannelCount(channelFormat);
    // Written as a negated comparison so that a rate that is not a number is refused too. The
    // upper bound keeps the later conversion to 32 bits in range.
    if (channels < 1 || channels > GNSoundFileMaximumChannelCount || !(sampleRate >= 1.0)
        || sampleRate > std::numeric_limits<uint32_t>::max()) {
        GNException::raiseWithFormat(GNSoundFileFormatNotSupportedException,
            "WAVE files cannot hold %d channels at %f Hz.", channels, sampleRate);
        return 0;
    }
    return tag;
}

void GNSoundFileWAVEWriter::openFile(GNFilePath* path, GNSoundFileFormat, GNAudioChannelFormat channelFormat,
    double sampleRate, GNAudioSampleFormat sampleFormat, GNDictionary* chunks)
{
    // The format is checked before the file is made, so that a refused
    // format leaves nothing behind.
    GNAudioSampleFormat fileSampleFormat = sampleFormat;
    if (checkFormat(channelFormat, sampleRate, &fileSampleFormat) == 0)
        return;
    // A null path ends in the same exception as a file that cannot be created.
    GNFile* file = path ? GNFile::createForWritingAtPath(path) : nullptr;
    if (!file) {
        GNException::raiseWithFormat(GNSoundFileCannotOpenFileException, "Cannot create %@.", path);
        return;
    }
    // Hands on the sample format as it was given; openWithFile checks and translates it again.
    openWithFile(file, channelFormat, sampleRate, sampleFormat, chunks);
}

// Sets the state that later writes and size updates compute with, then writes the header in one
// piece, which leaves the file positioned where the first sample goes.
void GNSoundFileWAVEWriter::openWithFile(GNFile* file, GNAudioChannelFormat channelFormat, double sampleRate,
    GNAudioSampleFormat sampleFormat, GNDictionary* chunks)
{
    GN_ASSERT_TEXT(file, "file");
    const int32_t tag = checkFormat(channelFormat, sampleRate, &sampleFormat);
    if (tag == 0)
        return;
    const int32_t channels = GNAudioGetChannelCount(channelFormat);

    const bool isFloat = tag == 3;
    _sampleFormat = sampleFormat;
    _bytesPerSample = GNAudioGetSampleFormatBytesPerSample(sampleFormat);
    _channels = channels;
    _framesWritten = 0;
    _headerSize = isFloat ? kFloatHeaderSize : kHeaderSize;
    _chunks = chunks;
    _file = file;
    file->setSwapsBytes(false);

    // A fraction of the rate is dropped: 44100.5 is stored as 44100. For 16-bit stereo a frame
    // takes 2 * 2 = 4 bytes, which makes 176400 bytes per second.
    const auto rate = static_cast<uint32_t>(sampleRate);
    const auto blockAlign = static_cast<uint32_t>(channels * _bytesPerSample);
    GNSoundFileByteWriter header(false);
    header.writeBytes("RIFF", 4);
    // The size of a file that ends with its header, 36 or 50, so that the header describes an
    // empty sound until the sizes are updated.
    header.writeUInt32(static_cast<uint32_t>(_headerSize - 8));
    header.writeBytes("WAVEfmt ", 8);
    header.writeUInt32(isFloat ? 18 : 16);
    header.writeUInt16(static_cast<uint16_t>(tag));
    header.writeUInt16(static_cast<uint16_t>(channels));
    header.writeUInt32(rate);
    header.writeUInt32(rate * blockAlign);
    header.writeUInt16(static_cast<uint16_t>(blockAlign));
    header.writeUInt16(static_cast<uint16_t>(GNAudioGetSampleFormatBitsPerSample(sampleFormat)));
    if (isFloat) {
        header.writeUInt16(0);
        header.writeBytes("fact", 4);
        header.writeUInt32(4);
        header.writeUInt32(0);
    }
    header.writeBytes("data", 4);
    // This field is the header's last 4 bytes; writeDataSizes finds it at the header size minus 4.
    header.writeUInt32(0);
    if (!file->writeBytes(header.getBytes().data(), header.getLength())) {
        // The writer lets go of the file before raising, so a later closeFile or release finds
        // nothing open and does not try to complete it.
        _file.reset();
        _chunks.reset();
        file->close();
        GNException::raiseWithFormat(GNSoundFileCannotWriteFileException, "Cannot write the header of %@.",
            file->getFilePath());
    }
}

void GNSoundFileWAVEWriter::writeSamples(const float* const* channelBuffers, int32_t count)
{
    GN_ASSERT_TEXT(_file, "_file");
    if (count <= 0)
        return;
    const int64_t frameBytes = static_cast<int64_t>(_bytesPerSample) * _channels;
    // Tested in 64 bits before any byte goes out. For 16-bit stereo the last frame count accepted
    // is 536870902, which takes 2147483608 bytes.
    if ((_framesWritten + count) * frameBytes > maximumDataSize(_headerSize))
        GNException::raiseWithFormat(GNSoundFileCannotWriteFileException,
            "%@ would pass the size a WAVE file can hold.", _file->getFilePath());
    writeInterleavedSamples(_file, channelBuffers, count, _sampleFormat, _channels);
    // Counted only once the write has returned; when it raises, the sizes do not include these
    // frames.
    _framesWritten += count;
}

void GNSoundFileWAVEWriter::closeFile()
{
    if (!_file)
        return;
    // The local reference keeps the file alive while the member is cleared at once, so a second
    // closeFile returns early even if this one raises.
    GNRef<GNFile> file = _file;
    _file.reset();
    const int64_t dataSize = _framesWritten * _bytesPerSample * _channels;
    bool written = writeDataSizes(file);
    int64_t chunkBytes = 0;
    if (written && _chunks) {
        // An exception is held back as a false result, because the file must still be closed and
        // the chunks released before the failure is reported below.
        GN_DURING
            chunkBytes = writeChunks(file);
        GN_HANDLER
            written = false;
        GN_ENDHANDLER
    }
    // Comes last because it needs the length of all the chunks; after an earlier failure the RIFF
    // size is left as it was.
    written = written && writeRiffSize(file, dataSize + chunkBytes);
    file->close();
    _chunks.reset();
    if (!written)
        GNException::raiseWithFormat(GNSoundFileCannotWriteFileException, "Cannot complete %@.", file->getFilePath());
}

// The data size sits at offset 40 or, for float data, 54. The position is left inside the header,
// so callers must seek to the end before appending.
bool GNSoundFileWAVEWriter::writeDataSizes(GNFile* file)
{
    const int64_t dataSize = _framesWritten * _bytesPerSample * _channels;
    const int64_t dataSizeOffset = _headerSize - 4;
    return file->setPosition(dataSizeOffset) == dataSizeOffset && file->writeInt(static_cast<int32_t>(dataSize))
        && (_headerSize != kFloatHeaderSize
            || (file->setPosition(kFloatFactCountOffset) == kFloatFactCountOffset
                && file->writeInt(static_cast<int32_t>(_framesWritten))));
}

bool GNSoundFileWAVEWriter::writeRiffSize(GNFile* file, int64_t bytesAfterHeader)
{
    const int64_t riffSize = bytesAfterHeader + (_headerSize - 8);
    // Chunks may take the total past the signed range, so the limit here is the unsigned one, and
    // a larger size fails before anything is written. 1000 frames of 16-bit stereo without chunks
    // give 4000 + 36 = 4036.
    return riffSize <= std::numeric_limits<uint32_t>::max() && file->setPosition(4) == 4
        && file->writeInt(static_cast<int32_t>(static_cast<uint32_t>(riffSize)));
}

void GNSoundFileWAVEWriter::updateSizes()
{
    if (!_file)
        return;
    // The data first, then the RIFF size over it: sizes never promise bytes
    // the file does not hold yet.
    const bool written = writeDataSizes(_file) && writeRiffSize(_file, _framesWritten * _bytesPerSample * _channels);
    // Done before a failure is raised as well, since the next samples must go behind the data and
    // not over the header.
    _file->seekToEnd();
    if (!written)
        GNException::raiseWithFormat(GNSoundFileCannotWriteFileException, "Cannot update the sizes of %@.",
            _file->getFilePath());
}

// The pad byte after an odd body is not in the chunk's own size but is added to the total: a body
// of 5 bytes stores 5 and adds 5 + 8 + 1 = 14. The total grows only after all parts are written.
void GNSoundFileWAVEWriter::writeChunk(GNFile* file, const char* identifier, const std::vector<uint8_t>& body,
    int64_t* written)
{
    static const uint8_t pad = 0;
    const auto length = static_cast<int64_t>(body.size());
    if (!file->writeBytes(identifier, 4) || !file->writeInt(static_cast<int32_t>(length))
        || !file->writeBytes(body.data(), length) || (length % 2 == 1 && !file->writeBytes(&pad, 1)))
        GNException::raiseWithFormat(GNSoundFileCannotWriteFileException, "Cannot write the \"%s\" chunk.",
            identifier);
    *written += length + 8 + length % 2;
}

int64_t GNSoundFileWAVEWriter::writeChunks(GNFile* file)
{
    int64_t written = 0;
    // The size update left the position in the header. After an odd number of data bytes, such as
    // 1001 frames of 8-bit mono, a pad byte puts the first chunk on an even offset; it counts for
    // the RIFF size but not for the data size.
    if (file->seekToEnd() % 2 == 1) {
        const uint8_t pad = 0;
        if (!file->writeBytes(&pad, 1))
            GNException::raiseWithName(GNSoundFileCannotWriteFileException);
        written += 1;
    }
    GNDictionary* chunks = objectForKey<GNDictionary>(_chunks, "chunks");
    if (!chunks)
        return written;
    GNList* keys = chunks->getKeys();
    // Only entries that are chunk objects write themselves here. The lists and dictionaries under
    // the same keys fail the cast and are taken by name below.
    for (int32_t i = 0; keys && i < keys->getCount(); ++i)
        if (auto* chunk = dynamic_cast<GNSoundFileChunk*>(chunks->getObjectForKey(keys->getObjectAtIndex(i))))
            written += chunk->writeToFile(file, GNSoundFileFormatWAVE);
    // The frame count goes along as the end of regions that give none.
    if (GNDictionary* regionList = objectForKey<GNDictionary>(chunks, "regionList"))
        writeChunk(file, "regn", createRegionBody(regionList, _framesWritten, false), &written);
    if (GNDictionary* sample = objectForKey<GNDictionary>(chunks, "sample"))
        writeChunk(file, "smpl", samplerBody(sample), &written);
    if (GNDictionary* extension = objectForKey<GNDictionary>(chunks, "Broadcast Audio Extension"))
        writeChunk(file, "bext", broadcastBody(extension), &written);
    if (GNList* points = objectForKey<GNList>(chunks, "cuePoints"))
        writeChunk(file, "cue ", cueBody(points), &written);
    if (GNList* entries = objectForKey<GNList>(chunks, "dataList"))
        writeChunk(file, "LIST", associatedDataBody(entries), &written);
    return written;
}
