/*
 * Turns an AIFF or AIFC file into per-channel float samples plus a dictionary of its other chunks.
 * openWithFile checks the FORM header, walks the chunks and hands each to handleChunk, which fills
 * the layout members from COMM, the data offset from SSND, and two dictionaries from the rest. The
 * walk finishes before the sample count is cut to the bytes present, because that needs both COMM
 * and SSND and they may come in either order. readSamples relies on those members, so a file must
 * be opened first. judgeHeader is a separate static path that answers from the first bytes alone
 * and shares checkCommon with the full walk, so both apply the same rules to the layout.
 */
#include "GNAudio/GNSoundFileAIFFReader.h"

#include "GNAudio/GNSoundFileByteReader.h"
#include "GNAudio/GNSoundFileInstrumentChunk.h"
#include "GNAudio/GNSoundFileTimeAndScaleChunk.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFile.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"

#include <algorithm>
#include <cstring>

GN_DEFINE_CLASS(GNSoundFileAIFFReader, GNSoundFileReader) { }

namespace {

constexpr int32_t kReadBufferSize = 8192;
// Both bounds are inclusive: checkCommon refuses a rate only when it is below the first or above
// the second.
constexpr uint32_t kLowestRate = 11000;
constexpr uint32_t kHighestRate = 192000;

// The chunk identifiers the walk resynchronises on.
constexpr char kKnownIdentifiers[][4] = { { 'C', 'O', 'M', 'M' }, { 'b', 'e', 'x', 't' }, { 'S', 'S', 'N', 'D' },
    { 'm', 'i', 'n', 'f' }, { 'r', 'e', 'g', 'n' }, { 'o', 'v', 'w', 'f' }, { 'e', 'l', 'm', '1' },
    { 'u', 'm', 'i', 'd' }, { 'I', 'N', 'S', 'T' }, { 'N', 'A', 'M', 'E' }, { 'A', 'U', 'T', 'H' },
    { '(', 'c', ')', ' ' }, { 'A', 'N', 'N', 'O' }, { '.', 'm', 'i', 'd' }, { 'M', 'I', 'D', 'I' },
    { 'M', 'A', 'R', 'K' }, { 'C', 'O', 'M', 'T' }, { 'J', 'U', 'N', 'K' }, { 'C', 'H', 'S', 'T' },
    { 'b', 'a', 's', 'c' }, { 't', 'r', 'n', 's' }, { 'F', 'V', 'E', 'R' }, { 'c', 'a', 't', 'e' } };

// Passed to the base class's chunk walk through kWalk. Being listed says nothing about decoding:
// JUNK is listed, yet handleChunk files it under the private chunks.
bool isKnownIdentifier(const char* identifier)
{
    for (const auto& known : kKnownIdentifiers)
        if (std::memcmp(known, identifier, 4) == 0)
            return true;
    return false;
}

// Compares exactly four bytes, so neither argument needs a terminator but both must have four
// readable bytes. Trailing spaces count, as in "(c) ".
bool isIdentifier(const char* identifier, const char* name)
{
    return std::memcmp(identifier, name, 4) == 0;
}

// Each byte is widened to unsigned before shifting; a first byte of 0x80 or more would otherwise
// be shifted into the sign bit of an int.
uint32_t bigEndianUInt32(const uint8_t* bytes)
{
    return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16)
        | (static_cast<uint32_t>(bytes[2]) << 8) | static_cast<uint32_t>(bytes[3]);
}

GNString* key(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

void setInt(GNDictionary* dictionary, const char* name, int32_t value)
{
    dictionary->setObjectForKey(GNNumber::createWithInt(value), key(name));
}

// The reason goes through "%s" so that a percent sign in it is not taken as a format directive.
void raiseDamaged(const char* reason)
{
    GNException::raiseWithFormat(GNSoundFileCannotReadFileException, "%s", reason);
}

void raiseNotSupported(const char* reason)
{
    GNException::raiseWithFormat(GNSoundFileFormatNotSupportedException, "%s", reason);
}

// Runs `parse` over the chunk's bytes with a big-endian field reader; the
// data stays locked only while it runs.
template <typename Parse>
void parseChunk(GNData* data, const char* chunkName, Parse parse)
{
    data->lock();
    GNSoundFileByteReader reader(data->bytes(), data->getLength(), true, chunkName);
    GN_DURING
        parse(reader);
    // The data must be unlocked on this path too: a parser raises in the middle of a chunk when a
    // count is damaged, and the exception then goes on to the caller of openWithFile.
    GN_HANDLER
        data->unlock();
        localException->raise();
    GN_ENDHANDLER
    data->unlock();
}

// How a "COMM" chunk's samples are stored.
struct CommonLayout {
    bool isFloat = false;
    bool isLittleEndian = false;
};

// The layout of a common chunk's values; raises
// "GNSoundFileFormatNotSupportedException" for values no reading knows.
CommonLayout checkCommon(int32_t channels, int32_t sampleSize, const uint8_t* rateBytes, const char* compression)
{
    CommonLayout layout;
    if (channels < 1 || channels > GNSoundFileMaximumChannelCount)
        GNException::raiseWithFormat(GNSoundFileFormatNotSupportedException, "%d channels are not supported.",
            channels);
    if (sampleSize != 8 && sampleSize != 16 && sampleSize != 24 && sampleSize != 32)
        GNException::raiseWithFormat(GNSoundFileFormatNotSupportedException, "%d-bit samples are not supported.",
            sampleSize);
    const uint32_t rate = GNSoundFileAIFFReader::extendedToInteger(rateBytes);
    if (rateBytes[0] != 0x40 || rateBytes[1] > 28 || rate < kLowestRate || rate > kHighestRate)
        GNException::raiseWithFormat(GNSoundFileFormatNotSupportedException, "A rate of %d Hz is not supported.",
            rate);
    if (isIdentifier(compression, "NONE") || isIdentifier(compression, "twos") || isIdentifier(compression, "in24")
        || isIdentifier(compression, "in32")) {
        // big-endian integers
    } else if (isIdentifier(compression, "fl32") || isIdentifier(compression, "FL32")) {
        // Byte order keeps its default here, so float samples are taken as big-endian.
        layout.isFloat = true;
    } else if (isIdentifier(compression, "sowt") || isIdentifier(compression, "23ni")) {
        layout.isLittleEndian = true;
    } else {
        GNException::raiseWithFormat(GNSoundFileFormatNotSupportedException,
            "The compression type \"%s\" is not supported.", compression);
    }
    // Float samples of another width would be read as what they are not.
    if (layout.isFloat && sampleSize != 32)
        raiseNotSupported("Float samples must be 32 bits wide.");
    return layout;
}

} // namespace

// The first two bytes hold the sign and an exponent biased by 16383, so 0x40 0x00 stands for a
// value from 2 to below 4. Example: 44100 is stored as 40 0E AC 44 00 00 and so on; the mantissa
// taken is 0x56220000, and shifting it right by 29 - 14 = 15 gives 0xAC44, which is 44100. A
// fraction is dropped, not rounded.
uint32_t GNSoundFileAIFFReader::extendedToInteger(const uint8_t bytes[10])
{
    if (bytes[0] & 0x80)
        return 0;
    if (bytes[0] < 0x40)
        return 1;
    if (bytes[0] > 0x40)
        return 67108864;
    // The shift at the end is 29 minus this byte, so 28 is the largest exponent byte that still
    // leaves a shift of at least 1.
    if (bytes[1] > 28)
        return 800000000;
    // 31 bits of mantissa: three bytes and the top seven bits of the fourth.
    const uint32_t mantissa = ((static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 8
                                   | static_cast<uint32_t>(bytes[4]))
                                  << 7)
        | (static_cast<uint32_t>(bytes[5]) >> 1);
    return mantissa >> (29 - bytes[1]);
}

// Inverse of extendedToInteger for values from 2 up to 0x3FFFFFFF. Example: 44100 has its highest
// set bit at 15, so 15 zeros are counted from bit 30 down; the shift by 16 gives 0xAC440000 and
// the exponent byte is 29 - 15 = 14, which makes 40 0E AC 44.
void GNSoundFileAIFFReader::integerToExtended(uint32_t value, uint8_t bytes[10])
{
    std::memset(bytes, 0, 10);
    // Zero is written as 1.0 too; the search for the highest set bit below needs a value of at
    // least 2.
    if (value <= 1) {
        bytes[0] = 0x3F;
        bytes[1] = 0xFF;
        bytes[2] = 0x80;
        return;
    }
    bytes[0] = 0x40;
    if (value >= 0x40000000) {
        bytes[1] = 0x1D;
        return;
    }
    int32_t zeros = 0;
    for (int32_t bit = 30; bit >= 0 && !(value & (1u << bit)); --bit)
        ++zeros;
    // Moves the highest set bit to bit 31, because the extended format stores its leading 1
    // explicitly. With values from 2 up to 0x3FFFFFFF the shift lies between 2 and 30, inside the
    // width of the type.
    const uint32_t shifted = value << (zeros + 1);
    bytes[1] = static_cast<uint8_t>(29 - zeros);
    bytes[2] = static_cast<uint8_t>(shifted >> 24);
    bytes[3] = static_cast<uint8_t>(shifted >> 16);
    bytes[4] = static_cast<uint8_t>(shifted >> 8);
    bytes[5] = static_cast<uint8_t>(shifted);
}

void GNSoundFileAIFFReader::initObject()
{
    GNSoundFileReader::initObject();
    // Stays empty until a walk succeeds; openWithFile adds its dictionaries only as its last step.
    _chunks = GNDictionary::allocAndInit();
    allocateReadBuffer(kReadBufferSize);
}

void GNSoundFileAIFFReader::releaseObjects()
{
    _name.reset();
    GNSoundFileReader::releaseObjects();
}

// --- Facts ---------------------------------------------------------------------

GNSoundFileFormat GNSoundFileAIFFReader::getFileFormat()
{
    return GNSoundFileFormatAIFF;
}

GNAudioSampleFormat GNSoundFileAIFFReader::getSampleFormat()
{
    // Float is decided first because the 32-bit case below means integers. For 8-bit samples byte
    // order has no meaning, so that case ignores the flag. Before a COMM chunk has been read the
    // sample size is 0 and the answer is undefined.
    if (_isFloat)
        return _isLittleEndian ? 19 : 3;
    switch (_sampleSize) {
    case 8: return GNAudioSampleFormatInt8;
    case 16: return _isLittleEndian ? 16 : 0;
    case 24: return _isLittleEndian ? 17 : 1;
    case 32: return _isLittleEndian ? 18 : 2;
    default: return GNAudioSampleFormatUndefined;
    }
}

GNAudioChannelFormat GNSoundFileAIFFReader::getChannelCount()
{
    return GNSoundFileChannelFormatForCount(_channels);
}

double GNSoundFileAIFFReader::getSampleRate()
{
    // Whole hertz only: a stored rate of 44100.5 is reported as 44100.
    return static_cast<double>(extendedToInteger(_rate));
}

int64_t GNSoundFileAIFFReader::getSampleCount()
{
    return _sampleCount;
}

// --- Opening -------------------------------------------------------------------

void GNSoundFileAIFFReader::openFile(GNFilePath* path)
{
    // A null path takes the same route as a file that will not open, so the path is dereferenced
    // below only when it exists.
    GNFile* file = path ? path->openFileForReading() : nullptr;
    if (!file)
        GNException::raiseWithFormat(GNSoundFileCannotReadFileException, "Cannot open %@ for reading.", path);
    openWithFile(file, path->getPosixPath());
}

// Works on the bytes in memory and raises nothing for a bad layout. Undecided is the cautious
// answer, given wherever the full walk might still accept the file or might find a fault in a
// chunk not examined here.
GNSoundFileReader::HeaderAnswer GNSoundFileAIFFReader::judgeHeader(const uint8_t* bytes, int64_t length,
    int64_t fileSize)
{
    if (length < 12 || std::memcmp(bytes, "FORM", 4) != 0
        || (std::memcmp(bytes + 8, "AIFF", 4) != 0 && std::memcmp(bytes + 8, "AIFC", 4) != 0))
        return HeaderAnswer::Unreadable;
    const bool isAIFC = std::memcmp(bytes + 8, "AIFC", 4) == 0;
    // Channels, frames, sample size and rate; then an AIFC file's compression.
    const int64_t commonSize = isAIFC ? 22 : 18;
    // Three slots are enough for the one layout accepted: COMM, SSND and an optional FVER.
    HeaderChunk chunks[3];
    int32_t count = 0;
    if (!findWholeChunks(bytes, length, fileSize, true, chunks, 3, &count))
        return HeaderAnswer::Undecided;
    const uint8_t* common = nullptr;
    bool hasSound = false;
    bool hasVersion = false;
    for (int32_t i = 0; i < count; ++i) {
        const HeaderChunk& chunk = chunks[i];
        // A second chunk of the same kind fails its "not seen yet" test and falls through to
        // Undecided, as does a chunk too short for its fields.
        if (isIdentifier(chunk.identifier, "COMM") && !common && chunk.bodyRead >= commonSize)
            common = chunk.body;
        else if (isIdentifier(chunk.identifier, "SSND") && !hasSound && chunk.size >= 8)
            hasSound = true;
        else if (isIdentifier(chunk.identifier, "FVER") && !hasVersion)
            hasVersion = true;
        else
            return HeaderAnswer::Undecided;  // a chunk whose contents the reader checks
    }
    if (!common || !hasSound)
        return HeaderAnswer::Undecided;
    // Read as signed 16-bit values, like readInt16 in readCommonChunk, so a stored 0xFFFF becomes
    // -1 and is refused instead of counting as 65535 channels.
    const int32_t channels = static_cast<int16_t>((common[0] << 8) | common[1]);
    const int32_t sampleSize = static_cast<int16_t>((common[6] << 8) | common[7]);
    char compression[5] = "NONE";
    if (isAIFC)
        std::memcpy(compression, common + 18, 4);
    bool readable = false;
    // checkCommon reports a refusal by raising. The exception is deliberately swallowed here and
    // leaves `readable` false, which yields Undecided.
    GN_DURING
        checkCommon(channels, sampleSize, common + 8, compression);
        readable = true;
    GN_HANDLER
    GN_ENDHANDLER
    return readable ? HeaderAnswer::Readable : HeaderAnswer::Undecided;
}

void GNSoundFileAIFFReader::openWithFile(GNFile* file, GNString* name)
{
    GN_ASSERT_TEXT(file, "file");
    _file = file;
    _name = name ? name : GNString::getEmptyString();
    file->setSwapsBytes(true);
    _fileSize = file->seekToEnd();
    file->setPosition(0);

    uint8_t header[12];
    // Goes in as the number of bytes wanted and comes back as the number read, so a short file is
    // caught by the comparison below.
    int64_t length = sizeof header;
    file->readBytes(header, &length);
    if (length != static_cast<int64_t>(sizeof header) || std::memcmp(header, "FORM", 4) != 0
        || (std::memcmp(header + 8, "AIFF", 4) != 0 && std::memcmp(header + 8, "AIFC", 4) != 0))
        GNException::raiseWithFormat(GNSoundFileFormatNotSupportedException, "%@ is no AIFF file.", _name.get());
    _isAIFC = std::memcmp(header + 8, "AIFC", 4) == 0;
    // The stored size leaves out the identifier and the size field itself, hence the 8. The sum is
    // made in 64 bits because a size near 4294967295 would wrap in 32.
    const int64_t formEnd = static_cast<int64_t>(bigEndianUInt32(header + 4)) + 8;
    // The FORM size is only a claim: nothing is read or made beyond the file.
    _formLimit = std::min(formEnd, _fileSize);

    GNDictionary* chunks = GNDictionary::create();
    GNDictionary* privateChunks = GNDictionary::create();
    ChunkHeader chunk;
    int64_t position = 12;
    while (position < formEnd && readChunkHeader(&chunk, _formLimit)) {
        handleChunk(chunk, chunks, privateChunks);
        // The next position comes from the chunk's header, not from where the handler stopped
        // reading. handleChunk may therefore leave the file anywhere, as it does after the first 8
        // bytes of SSND.
        position = getNextChunkPosition(chunk);
        if (position >= _fileSize || file->setPosition(position) != position)
            break;
    }
    // Both chunks are required. An offset of -1 means that no SSND chunk was met.
    if (!_hasCommon || _dataOffset < 0)
        GNException::raiseWithFormat(GNSoundFileCannotReadFileException, "%@ has no %s chunk.", _name.get(),
            _hasCommon ? "SSND" : "COMM");
    limitSampleCount();
    // Empty dictionaries are left out, so users of _chunks must expect either key to be missing.
    if (chunks->getCount() > 0)
        _chunks->setObjectForKey(chunks, key("chunks"));
    if (privateChunks->getCount() > 0)
        _chunks->setObjectForKey(privateChunks, key("privateChunks"));
}

bool GNSoundFileAIFFReader::readChunkHeader(ChunkHeader* header, int64_t limit)
{
    static constexpr ChunkWalk kWalk = { true, false, &isKnownIdentifier, "SSND" };
    return GNSoundFileReader::readChunkHeader(header, limit, kWalk);
}

// Bounded by _formLimit, which openWithFile has to set before the walk starts.
GNData* GNSoundFileAIFFReader::readChunkData(const ChunkHeader& header)
{
    return GNSoundFileReader::readChunkData(header, _formLimit, _name);
}

// Expects the file to stand at the chunk's first content byte, since the SSND branch reads from
// there directly. A chunk that repeats an earlier one is stored under the same key; a second COMM
// or SSND replaces the layout or offset.
void GNSoundFileAIFFReader::handleChunk(ChunkHeader& header, GNDictionary* chunks, GNDictionary* privateChunks)
{
    const char* identifier = header.identifier;
    struct TextChunk {
        const char* identifier;
        const char* key;
    };
    static constexpr TextChunk kTextChunks[] = { { "NAME", "name" }, { "AUTH", "author" }, { "(c) ", "copyright" },
        { "ANNO", "annotation" } };
    for (const TextChunk& text : kTextChunks) {
        if (isIdentifier(identifier, text.identifier)) {
            // An empty text chunk adds no entry, but still returns so that it is not treated as a
            // private chunk.
            if (header.size != 0) {
                GNData* data = readChunkData(header);
                parseChunk(data, text.identifier, [&](GNSoundFileByteReader& reader) {
                    chunks->setObjectForKey(reader.readText(reader.getLength()), key(text.key));
                });
            }
            return;
        }
    }
    if (isIdentifier(identifier, "COMM")) {
        readCommonChunk(readChunkData(header));
    } else if (isIdentifier(identifier, "SSND")) {
        // Offset and block size; the frames begin `offset` bytes after them.
        uint8_t fields[8];
        // Only these 8 bytes are read, so the audio itself is not loaded while opening;
        // readSamples fetches it later from _dataOffset.
        int64_t length = sizeof fields;
        _file->readBytes(fields, &length);
        if (header.size < 8 || length != static_cast<int64_t>(sizeof fields))
            GNException::raiseWithFormat(GNSoundFileCannotReadFileException, "The SSND chunk of %@ is too short.",
                _name.get());
        // Example: a 12-byte FORM header, a COMM chunk of 8 + 18 bytes and an 8-byte SSND header
        // put dataStart at 46; with a stored offset of 0 the frames begin at 54. A large offset
        // may point past the end of the file, which limitSampleCount turns into zero frames.
        _dataOffset = header.dataStart + 8 + bigEndianUInt32(fields);
    } else if (isIdentifier(identifier, "MIDI") || isIdentifier(identifier, ".mid")) {
        if (header.size != 0)
            chunks->setObjectForKey(readChunkData(header), key("midi"));
    } else if (isIdentifier(identifier, "APPL")) {
        readApplicationChunk(readChunkData(header), chunks);
    } else if (isIdentifier(identifier, "INST")) {
        // When no chunk object comes back, nothing is stored and the raw bytes are not kept under
        // the private chunks either. The "basc" branch behaves the same way.
        if (header.size != 0)
            if (GNSoundFileInstrumentChunk* chunk = GNSoundFileInstrumentChunk::createInstrumentChunkFromData(
                    GNSoundFileFormatAIFF, readChunkData(header)))
                chunks->setObjectForKey(chunk, chunk->getChunkKey());
    } else if (isIdentifier(identifier, "basc")) {
        if (header.size != 0)
            if (GNSoundFileTimeAndScaleChunk* chunk = GNSoundFileTimeAndScaleChunk::createTimeAndScaleChunk(
                    GNSoundFileFormatAIFF, readChunkData(header)))
                chunks->setObjectForKey(chunk, chunk->getChunkKey());
    } else if (isIdentifier(identifier, "MARK")) {
        readMarkerChunk(readChunkData(header), chunks);
    } else if (isIdentifier(identifier, "COMT")) {
        readCommentChunk(readChunkData(header), chunks);
    } else if (isIdentifier(identifier, "regn")) {
        chunks->setObjectForKey(createRegionList(readChunkData(header), true), key("regionList"));
    } else if (header.size > 0) {
        // Chunks without a branch of their own, FVER among them, end here. The key uses a
        // single-byte encoding because an identifier may contain bytes outside ASCII.
        privateChunks->setObjectForKey(readChunkData(header),
            GNString::createWithBytesAndEncoding(identifier, 4, GNStringEncodingWindowsLatin1));
    }
}

void GNSoundFileAIFFReader::readCommonChunk(GNData* data)
{
    // A plain AIFF file stores no compression field, so "NONE" stands and selects big-endian
    // integers. The fifth byte is the terminator that checkCommon's message needs.
    char compression[5] = "NONE";
    parseChunk(data, "COMM", [&](GNSoundFileByteReader& reader) {
        _channels = reader.readInt16();
        _sampleCount = reader.readUInt32();
        _sampleSize = reader.readInt16();
        reader.readBytes(_rate, sizeof _rate);
        if (_isAIFC)
            reader.readBytes(compression, 4);
        // The compression's name that follows is not needed.
    });
    const CommonLayout layout = checkCommon(_channels, _sampleSize, _rate, compression);
    _isFloat = layout.isFloat;
    _isLittleEndian = layout.isLittleEndian;
    // Set last, after checkCommon has accepted the values; a refused layout raises before this
    // point.
    _hasCommon = true;
}

void GNSoundFileAIFFReader::readMarkerChunk(GNData* data, GNDictionary* chunks)
{
    GNList* markers = GNList::create();
    parseChunk(data, "MARK", [&](GNSoundFileByteReader& reader) {
        // The minimum is 2 bytes of ID, 4 of position, the name's length byte and a pad byte.
        // Testing the count first refuses a false one before any marker is built.
        const int32_t count = reader.readUInt16();
        // A marker takes at least 8 bytes.
        if (static_cast<int64_t>(count) * 8 > reader.getRemaining())
            raiseDamaged("The MARK chunk counts more markers than it holds.");
        for (int32_t i = 0; i < count; ++i) {
            GNDictionary* marker = GNDictionary::create();
            setInt(marker, "markerID", reader.readInt16());
            setInt(marker, "markerPosition", static_cast<int32_t>(reader.readUInt32()));
            // A length byte and the characters, padded to an even size.
            const int32_t length = reader.readUInt8();
            GNString* name = reader.readText(length);
            // The length byte counts towards the even size: a name of 4 takes 5 bytes and is
            // followed by a pad, while a name of 3 takes 4 and is not.
            if (length % 2 == 0)
                reader.skip(1);
            if (name->getLength() > 0)
                marker->setObjectForKey(name, key("markerName"));
            markers->addObject(marker);
        }
    });
    // Stored even when the chunk counts no markers, so an empty list means the chunk was present.
    chunks->setObjectForKey(markers, key("markers"));
}

void GNSoundFileAIFFReader::readCommentChunk(GNData* data, GNDictionary* chunks)
{
    GNList* comments = GNList::create();
    parseChunk(data, "COMT", [&](GNSoundFileByteReader& reader) {
        const int32_t count = reader.readUInt16();
        // A comment takes at least 8 bytes.
        if (static_cast<int64_t>(count) * 8 > reader.getRemaining())
            raiseDamaged("The COMT chunk counts more comments than it holds.");
        for (int32_t i = 0; i < count; ++i) {
            GNDictionary* comment = GNDictionary::create();
            reader.skip(4);  // time stamp
            const int32_t markerID = reader.readInt16();
            int32_t length = reader.readUInt16();
            // The 10 is the 2-byte count plus the 8 fixed bytes of a single comment, so text can
            // follow only in a longer chunk.
            if (length == 0 && count == 1 && reader.getLength() > 10) {
                // Some writers store the text with a leading length byte.
                const int32_t leading = reader.canRead(1) ? reader.peekUInt8() : 0;
                // The leading byte is believed only if its text fits behind it. In a 16-byte chunk
                // 6 bytes follow the fixed part, so a leading 5 is accepted and a leading 6 is
                // not, which leaves the text empty.
                if (reader.canRead(1) && leading < reader.getLength() - 10) {
                    reader.skip(1);
                    length = leading;
                }
            }
            GNString* text = reader.readText(length);
            // Here the length field is 2 bytes wide, so it is odd text lengths that are padded,
            // unlike marker names. The last comment may lack its pad byte.
            if (length % 2 == 1 && reader.getRemaining() > 0)
                reader.skip(1);
            // A marker ID of 0 is treated as no marker and gets no entry.
            if (markerID != 0)
                setInt(comment, "markerID", markerID);
            if (text->getLength() > 0)
                comment->setObjectForKey(text, key("text"));
            comments->addObject(comment);
        }
    });
    chunks->setObjectForKey(comments, key("comments"));
}

void GNSoundFileAIFFReader::readApplicationChunk(GNData* data, GNDictionary* chunks)
{
    GNDictionary* application = GNDictionary::create();
    parseChunk(data, "APPL", [&](GNSoundFileByteReader& reader) {
        char signature[4];
        reader.readBytes(signature, 4);
        application->setObjectForKey(GNString::createWithBytesAndEncoding(signature, 4, GNStringEncodingASCII),
            key("creator"));
        // A chunk holding just the signature gets a "creator" entry and no "data" entry.
        if (reader.getRemaining() > 0)
            application->setObjectForKey(reader.readData(reader.getRemaining()), key("data"));
    });
    chunks->setObjectForKey(application, key("APPL"));
}

// Must run after the walk, when layout, offset and limit are all known. Example: 16-bit stereo has
// 4-byte frames; if 300 frames are claimed but 1002 bytes are left, 1200 exceeds 1002 and the
// count becomes 250, dropping the last 2 bytes.
void GNSoundFileAIFFReader::limitSampleCount()
{
    const int64_t frameBytes = static_cast<int64_t>(_sampleSize / 8) * _channels;
    const int64_t end = _formLimit;
    // An offset beyond the limit would give a negative size; it counts as nothing available.
    const int64_t available = std::max<int64_t>(0, end - _dataOffset);
    if (available < frameBytes * _sampleCount) {
        const int64_t frames = available / frameBytes;
        GNLog("File %s does not store %i samples. Limiting number of samples to file's size: %i. (%i-%i)",
            _name->getCString(), _sampleCount, frames, _dataOffset, end);
        _sampleCount = frames;
    }
}

// --- Reading ---------------------------------------------------------------------

void GNSoundFileAIFFReader::readSamples(float* const* channelBuffers, int64_t start, int32_t count)
{
    if (count <= 0)
        return;
    // Only frames of the sound chunk become audio.
    const int64_t first = std::clamp<int64_t>(start, 0, _sampleCount);
    // Example: start -10 and count 100 on a file of 50 frames give first 0 and end 50. The first
    // 10 floats and those from index 60 on are set to zero, and 50 frames are read into indexes 10
    // to 59.
    const int64_t end = std::clamp<int64_t>(start + count, first, _sampleCount);
    for (int32_t channel = 0; channel < _channels; ++channel) {
        float* buffer = channelBuffers[channel];
        // A null buffer marks a channel the caller does not want.
        if (!buffer)
            continue;
        std::fill(buffer, buffer + (first - start), 0.0f);
        std::fill(buffer + (end - start), buffer + count, 0.0f);
    }
    if (end <= first)
        return;
    // Buffers are moved forward past the leading zeros. A null entry has to stay null, because
    // adding the distance would make it look like a wanted channel.
    float* shifted[GNSoundFileMaximumChannelCount];
    for (int32_t channel = 0; channel < _channels; ++channel)
        shifted[channel] = channelBuffers[channel] ? channelBuffers[channel] + (first - start) : nullptr;
    readInterleavedSamples(shifted, first, static_cast<int32_t>(end - first), getSampleFormat(), getChannelCount(),
        _dataOffset, _file);
}
