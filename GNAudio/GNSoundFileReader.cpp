/*
 * Finds the reader for a sound file by its contents and holds the machinery concrete readers
 * share. Opening tries the reader named by the first four bytes, then the others in table order;
 * only a declined format moves on to the next. canReadPath judges the first 256 bytes and opens a
 * reader only when they do not decide. A chunk walk goes through readChunkHeader, readChunkData
 * and getNextChunkPosition, which all move the one position of _file. Sample reading goes through
 * _readBuffer, which must be allocated first.
 */
#include "GNAudio/GNSoundFileReader.h"

#include "GNAudio/GNSoundFileAIFFReader.h"
#include "GNAudio/GNSoundFileSDIIReader.h"
#include "GNAudio/GNSoundFileSNDReader.h"
#include "GNAudio/GNSoundFileWAVEReader.h"
#include "GNAudio/GNSoundFileByteReader.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFile.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNRuntime.h"
#include "GNFoundation/GNString.h"

#include <algorithm>
#include <cstring>
#include <iterator>

GN_DEFINE_CLASS(GNSoundFileReader, GNObject) { }

namespace {

using ReaderMaker = GNOwned<GNSoundFileReader> (*)();

// Wraps each concrete allocAndInit in a function of one common type, so that kReaderMakers can
// hold them all.
template <typename Reader>
GNOwned<GNSoundFileReader> makeReader()
{
    return Reader::allocAndInit();
}

// The order in which formats are tried; each reader looks only at the
// contents. Sound Designer II goes last: it declines every file.
constexpr ReaderMaker kReaderMakers[] = { &makeReader<GNSoundFileAIFFReader>, &makeReader<GNSoundFileWAVEReader>,
    &makeReader<GNSoundFileSNDReader>, &makeReader<GNSoundFileSDIIReader> };

// The cast holds only when the reader was made as this same type, so the maker index and the
// function in a row of kMarkedFormats must name the same class.
template <typename Reader>
void openReaderWithFile(GNSoundFileReader* reader, GNFile* file, GNString* name)
{
    static_cast<Reader*>(reader)->openWithFile(file, name);
}

// The readers whose files begin with a mark of their own, by their place in
// kReaderMakers. The mark only picks the reader to try first: each still
// checks the whole header, and declines a file that is not its format.
struct MarkedFormat {
    char mark[4];
    size_t maker;
    void (*openWithFile)(GNSoundFileReader* reader, GNFile* file, GNString* name);
};
// The numbers are positions in kReaderMakers. Reordering that table without changing them would
// hand a reader of one class to the opening function of another.
constexpr MarkedFormat kMarkedFormats[] = {
    { { 'F', 'O', 'R', 'M' }, 0, &openReaderWithFile<GNSoundFileAIFFReader> },
    { { 'R', 'I', 'F', 'F' }, 1, &openReaderWithFile<GNSoundFileWAVEReader> },
    { { '.', 's', 'n', 'd' }, 2, &openReaderWithFile<GNSoundFileSNDReader> },
};

// Whether `open` opened its reader: a reader that declines the format
// answers false, so that the next may try; any other exception passes on.
template <typename Open>
bool opensUnlessDeclined(Open open)
{
    bool opened = false;
    GN_DURING
        open();
        // Reached only when nothing was raised, so a declined format leaves the answer false.
        opened = true;
    GN_HANDLER
        if (!localException->hasName(GNSoundFileFormatNotSupportedException))
            localException->raise();
    GN_ENDHANDLER
    return opened;
}

// Silences `count` frames from `offset` in each channel. A null entry stands for a channel the
// caller does not want and is skipped; a count of 0 or less does nothing.
void clearFrames(float* const* channelBuffers, int32_t channels, int64_t offset, int64_t count)
{
    if (count <= 0)
        return;
    for (int32_t channel = 0; channel < channels; ++channel)
        if (float* buffer = channelBuffers[channel])
            std::memset(buffer + offset, 0, static_cast<size_t>(count) * sizeof(float));
}

} // namespace

GNSoundFileReader::~GNSoundFileReader()
{
    // The buffer is plain memory from GNMalloc, not a counted object, so it is freed here and not
    // in releaseObjects.
    GNFree(_readBuffer);
}

void GNSoundFileReader::initObject()
{
    GNObject::initObject();
}

void GNSoundFileReader::releaseObjects()
{
    _file.reset();
    _chunks.reset();
    GNObject::releaseObjects();
}

bool GNSoundFileReader::canReadPath(GNFilePath* path)
{
    HeaderAnswer answer = HeaderAnswer::Unreadable;  // a file that does not open
    if (GNFile* file = path ? path->openFileForReading() : nullptr) {
        // Enough for the headers of a format chunk and a data chunk.
        uint8_t header[256];
        int64_t length = sizeof header;
        file->readBytes(header, &length);  // false for a file shorter than the buffer; the count read stays
        // A file the buffer holds whole is as long as the read.
        const int64_t fileSize = length < static_cast<int64_t>(sizeof header) ? length : file->seekToEnd();
        file->close();
        // Every reader declines a file without its format's mark.
        answer = HeaderAnswer::Unreadable;
        if (length >= 4 && std::memcmp(header, "RIFF", 4) == 0)
            answer = GNSoundFileWAVEReader::judgeHeader(header, length, fileSize);
        else if (length >= 4 && std::memcmp(header, ".snd", 4) == 0)
            answer = GNSoundFileSNDReader::judgeHeader(header, length);
        else if (length >= 4 && std::memcmp(header, "FORM", 4) == 0)
            answer = GNSoundFileAIFFReader::judgeHeader(header, length, fileSize);
    }
    // A null path, a file that does not open and a file without a known mark all end here with
    // false. Only an undecided header costs a second opening, by a real reader.
    if (answer != HeaderAnswer::Undecided)
        return answer == HeaderAnswer::Readable;
    bool readable = false;
    // Any exception counts as unreadable here, also those that createReaderForPath passes on to
    // its other callers.
    GN_DURING
        createReaderForPath(path);
        readable = true;
    GN_HANDLER
    GN_ENDHANDLER
    return readable;
}

GNSoundFileReader* GNSoundFileReader::createReaderForPath(GNFilePath* path)
{
    // The reader the file's first bytes name opens the file opened here
    // first: a file is opened once, and no reader of another format opens
    // it only to decline it.
    const MarkedFormat* marked = nullptr;
    if (GNFile* file = path ? path->openFileForReading() : nullptr) {
        char mark[4] = {};
        int64_t length = sizeof mark;
        if (file->readBytes(mark, &length) && length == static_cast<int64_t>(sizeof mark))
            for (const MarkedFormat& format : kMarkedFormats)
                if (std::memcmp(mark, format.mark, sizeof mark) == 0)
                    marked = &format;
        // A reader that declines is released at the end of this block, and the loop below goes on
        // with new ones. With the mark "RIFF" the order is WAVE, then AIFF, SND and Sound Designer
        // II. A failure other than a declined format leaves the method at once, without trying the
        // rest.
        if (marked) {
            GNOwned<GNSoundFileReader> reader = kReaderMakers[marked->maker]();
            if (opensUnlessDeclined([&] { marked->openWithFile(reader.get(), file, path->getPosixPath()); }))
                return reader.autorelease();
        }
    }
    for (size_t index = 0; index < std::size(kReaderMakers); ++index) {
        if (marked && index == marked->maker)
            continue;  // declined above
        GNOwned<GNSoundFileReader> reader = kReaderMakers[index]();
        if (opensUnlessDeclined([&] { reader->openFile(path); }))
            return reader.autorelease();
    }
    GNException::raiseWithFormat(GNSoundFileFormatNotSupportedException, "No reader knows the format of %@.",
        path);
    return nullptr;
}

// The base knows no format: concrete readers supply this method, the getters of format, rate and
// count below, and readSamples.
void GNSoundFileReader::openFile(GNFilePath*)
{
    GN_NOT_IMPLEMENTED();
}

void GNSoundFileReader::closeFile()
{
    if (_file) {
        _file->close();
        _file.reset();
    }
}

GNSoundFileFormat GNSoundFileReader::getFileFormat()
{
    GN_NOT_IMPLEMENTED();
    return 0;
}

GNAudioSampleFormat GNSoundFileReader::getSampleFormat()
{
    GN_NOT_IMPLEMENTED();
    return GNAudioSampleFormatUndefined;
}

GNAudioChannelFormat GNSoundFileReader::getChannelCount()
{
    GN_NOT_IMPLEMENTED();
    return 0;
}

double GNSoundFileReader::getSampleRate()
{
    GN_NOT_IMPLEMENTED();
    return 0;
}

int64_t GNSoundFileReader::getSampleCount()
{
    GN_NOT_IMPLEMENTED();
    return 0;
}

GNDictionary* GNSoundFileReader::getChunks()
{
    return _chunks.get();
}

void GNSoundFileReader::copyChunks(GNDictionary* destination)
{
    GNDictionary* chunks = getChunks();
    if (!destination || !chunks)
        return;
    // Only these two entries are handed over. A key missing here leaves the destination's own
    // entry under it untouched.
    for (const char* key : { "chunks", "privateChunks" }) {
        GNString* name = GNString::createStaticWithConstCString(key);
        if (GNObject* value = chunks->getObjectForKey(name))
            destination->setObjectForKey(value, name);
    }
}

void GNSoundFileReader::readSamples(float* const*, int64_t, int32_t)
{
    GN_NOT_IMPLEMENTED();
}

// Replaces the buffer; its old contents are lost, so call it only between reads.
void GNSoundFileReader::allocateReadBuffer(int32_t size)
{
    GN_ASSERT_TEXT(size > 0, "size > 0");
    GNFree(_readBuffer);
    _readBuffer = static_cast<uint8_t*>(GNMalloc(static_cast<size_t>(size)));
    _readBufferSize = size;
}

// Reads `count` frames from frame `start` of the sound data, one buffer at a time, and spreads
// them over the channel buffers, whose index 0 is frame `start`. What the file cannot deliver
// becomes silence, not an exception. With 4-byte frames and a 4096-byte buffer, 2500 frames take
// three reads, of 1024, 1024 and 452 frames.
void GNSoundFileReader::readInterleavedSamples(float* const* channelBuffers, int64_t start, int32_t count,
    GNAudioSampleFormat sampleFormat, GNAudioChannelFormat channelFormat, int64_t dataOffset, GNFile* file)
{
    GN_ASSERT_TEXT(_readBuffer, "_readBuffer");
    const int32_t channels = GNAudioGetChannelCount(channelFormat);
    if (channels <= 0 || count <= 0)
        return;
    const int64_t frameBytes = static_cast<int64_t>(GNAudioGetSampleFormatBytesPerSample(sampleFormat)) * channels;
    if (frameBytes <= 0 || !file) {
        clearFrames(channelBuffers, channels, 0, count);
        return;
    }
    // At least one whole frame must fit: otherwise framesPerRead would be 0 and the loop below
    // would never end.
    if (frameBytes > _readBufferSize)
        allocateReadBuffer(static_cast<int32_t>(frameBytes));
    const int64_t framesPerRead = _readBufferSize / frameBytes;

    int64_t frame = start;
    int64_t remaining = count;
    while (remaining > 0) {
        const int64_t frames = std::min(remaining, framesPerRead);
        const int64_t wanted = frames * frameBytes;
        // With sound data at byte 44 and 4-byte frames, frame 1000 lies at 44 + 4000 = 4044.
        const int64_t position = dataOffset + frame * frameBytes;
        int64_t length = wanted;
        // The file knows where it stands: a read that follows on from the
        // last one costs no seek.
        if (file->setPosition(position) != position)
            length = 0;
        else
            file->readBytes(_readBuffer, &length);
        if (length <= 0)
            GNLog("Reading sound failed: We wanted to read %i bytes at %i, but only %i bytes have been read.", wanted,
                position, std::max<int64_t>(length, 0));
        // Only whole frames count: 1030 bytes of 4-byte frames deliver 257, and the last 2 bytes
        // are dropped. Of 1024 frames wanted, the other 767 are then cleared.
        const int64_t delivered = std::clamp<int64_t>(length, 0, wanted) / frameBytes;
        const int64_t offset = frame - start;
        GNAudioDeinterleaveToFloat(_readBuffer, sampleFormat, channels, channelBuffers, offset,
            static_cast<int32_t>(delivered));
        clearFrames(channelBuffers, channels, offset + delivered, frames - delivered);
        // Advances by the frames wanted, not those delivered, so that later frames keep their
        // place after a short read.
        frame += frames;
        remaining -= frames;
    }
}

// Turns the bytes of a "regn" chunk into a dictionary whose "regions" entry lists one dictionary
// per region. A count of 0 gives an empty dictionary without that entry. The data must not be
// null.
GNDictionary* GNSoundFileReader::createRegionList(GNData* data, bool bigEndian)
{
    auto key = [](const char* text) { return GNString::createStaticWithConstCString(text); };

    // An identifier of 16 bytes, five 8-byte numbers and a 32-byte name field: 88 bytes a region.
    constexpr int64_t kRegionLength = 16 + 5 * 8 + 32;
    data->lock();
    GNSoundFileByteReader reader(data->bytes(), data->getLength(), bigEndian, "regn");
    GNDictionary* regionList = GNDictionary::create();
    GN_DURING
        const int64_t count = reader.readUInt32();
        // Checked before anything is built, so a false count cannot start a long loop. Three
        // regions need 264 bytes after the count; with 180 left the chunk is refused. The product
        // is formed in 64 bits and cannot overflow for a 32-bit count.
        if (count * kRegionLength > reader.getRemaining())
            GNException::raiseWithFormat(GNSoundFileCannotReadFileException, "%s",
                    "The regn chunk counts more regions than it holds.");
        if (count > 0) {
            GNList* regions = GNList::create();
            for (int64_t i = 0; i < count; ++i) {
                GNDictionary* region = GNDictionary::create();
                region->setObjectForKey(reader.readData(16), key("DigiDesign umid"));
                for (const char* name : { "startFrame", "stopFrame", "syncFrame", "userTimeStamp", "timeStamp" })
                    region->setObjectForKey(GNNumber::createWithLongLong(reader.readInt64()), key(name));
                // A length byte, then at most 31 characters.
                const int32_t length = std::min<int32_t>(reader.readUInt8(), 31);
                GNString* name = reader.readText(length);
                // The name field keeps its full width whatever the length: a name of 5 characters
                // skips 26 bytes, one of 31 skips none. Without this the next region would start
                // inside the name.
                reader.skip(31 - length);
                if (name->getLength() > 0)
                    region->setObjectForKey(name, key("name"));
                regions->addObject(region);
            }
            regionList->setObjectForKey(regions, key("regions"));
        }
    GN_HANDLER
        data->unlock();
        // Raised again only after the unlock, so the data does not stay locked when parsing fails.
        localException->raise();
    GN_ENDHANDLER
    data->unlock();
    return regionList;
}

// Lists the chunks of a file from its first `length` bytes, without reading further. True means
// that every chunk header lay in those bytes and the last chunk ends exactly at `fileSize`. False
// only means that this simple walk does not settle the matter; `chunks` and `count` may then be
// partly filled.
bool GNSoundFileReader::findWholeChunks(const uint8_t* bytes, int64_t length, int64_t fileSize, bool bigEndian,
    HeaderChunk* chunks, int32_t capacity, int32_t* count)
{
    auto sizeAt = [bigEndian](const uint8_t* field) {
        uint32_t size = 0;
        for (int32_t i = 0; i < 4; ++i)
            size = (size << 8) | field[bigEndian ? i : 3 - i];
        return size;
    };
    *count = 0;
    // The size field leaves out its own 8-byte header: a file of 1000 bytes must say 992. The
    // 64-bit 8 keeps a size near 4 GB from wrapping round.
    if (length < 12 || sizeAt(bytes + 4) + int64_t { 8 } != fileSize)
        return false;
    int64_t position = 12;
    while (position < fileSize) {
        if (position + 8 > length || *count == capacity)
            return false;
        const uint8_t* header = bytes + position;
        const uint32_t size = sizeAt(header + 4);
        // A size of 2 GB or more ends a signed walk; an odd one leaves the
        // pad byte to the reader's walk.
        if (size > 0x7FFFFFFF || size % 2 != 0 || position + 8 + size > fileSize)
            return false;
        HeaderChunk& chunk = chunks[(*count)++];
        std::memcpy(chunk.identifier, header, 4);
        chunk.size = size;
        // Points into the caller's bytes, so it is valid only as long as they are, and only for
        // bodyRead bytes. With 256 bytes read and a header at 36, the body starts at 44 and at
        // most 212 bytes of it are there.
        chunk.body = header + 8;
        chunk.bodyRead = std::min<int64_t>(size, length - position - 8);
        position += 8 + int64_t { size };
    }
    return true;
}

// Reads the chunk header at the file's current position, so the caller must have moved there
// first. False ends the walk: the header is cut off, or its size is negative or runs past the
// limit.
bool GNSoundFileReader::readChunkHeader(ChunkHeader* header, int64_t limit, const ChunkWalk& walk)
{
    auto sizeAt = [&walk](const uint8_t* bytes) -> int64_t {
        uint32_t value = 0;
        for (int32_t i = 0; i < 4; ++i)
            value = (value << 8) | bytes[walk.bigEndian ? i : 3 - i];
        return walk.signedSize ? static_cast<int64_t>(static_cast<int32_t>(value)) : static_cast<int64_t>(value);
    };
    uint8_t bytes[9];
    int64_t length = 8;
    _file->readBytes(bytes, &length);
    if (length != 8)
        return false;
    int64_t position = _file->getPosition();
    const char* identifier = reinterpret_cast<const char*>(bytes);
    int64_t size = sizeAt(bytes + 4);
    // An unknown identifier may mean that the header starts one byte later, behind a pad byte that
    // getNextChunkPosition did not skip because it was not 0. A known identifier one byte on, or a
    // size that cannot be right, makes the walk read a ninth byte and shift everything by one.
    if (!walk.isKnownIdentifier(identifier)
        && (walk.isKnownIdentifier(identifier + 1) || size <= 0 || position + size > limit)) {
        length = 1;
        _file->readBytes(bytes + 8, &length);
        if (length != 1)
            return false;
        identifier = reinterpret_cast<const char*>(bytes + 1);
        size = sizeAt(bytes + 5);
        position += 1;
    }
    if (size < 0)
        return false;
    // One identifier, named by the walk, may claim more than the limit; readChunkData cuts such a
    // size down.
    if (position + size > limit && std::memcmp(identifier, walk.unlimitedIdentifier, 4) != 0)
        return false;
    std::memcpy(header->identifier, identifier, 4);
    header->identifier[4] = 0;
    header->size = size;
    header->dataStart = position;
    return true;
}

// Answers where the next header should start, allowing for files that leave out the pad byte after
// an odd chunk. Data at 100 with size 7 ends at 107: a 0 there is padding and gives 108, anything
// else gives 107. The test may move the file, so seek to the answer before reading on.
int64_t GNSoundFileReader::getNextChunkPosition(const ChunkHeader& header)
{
    const int64_t end = header.dataStart + header.size;
    if (header.size % 2 == 0 || _file->setPosition(end) != end)
        return end;
    uint8_t pad = 0xFF;
    int64_t length = 1;
    _file->readBytes(&pad, &length);
    return length == 1 && pad == 0 ? end + 1 : end;
}

GNData* GNSoundFileReader::readChunkData(const ChunkHeader& header, int64_t limit, GNString* name)
{
    // The walk keeps every chunk but the sound data inside the file, so this
    // never allocates more than the file holds.
    const int64_t size = std::min(header.size, std::max<int64_t>(0, limit - header.dataStart));
    _file->setPosition(header.dataStart);
    GNData* data = _file->readDataOfLength(size);
    if (!data || data->getLength() != size)
        GNException::raiseWithFormat(GNSoundFileCannotReadFileException, "Cannot read the \"%s\" chunk of %@.",
            header.identifier, name);
    return data;
}
