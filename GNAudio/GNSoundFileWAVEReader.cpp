/*
 * Reads RIFF WAVE files and delivers their audio as one float buffer per channel. Opening checks
 * the 12-byte file header and walks the chunks: the fmt chunk sets the sample layout, the data
 * chunk just records where its bytes lie, and the other kinds become dictionaries, lists or
 * identifier and data pairs. Frame counts and ADPCM buffers are worked out after the walk, so fmt
 * and data may come in either order. Reading then takes one of two paths: PCM and float go to
 * readInterleavedSamples, ADPCM is decoded block by block. ADPCM reads share one block buffer, one
 * frame buffer and the file position, so two of them must not run at once on the same object.
 */
#include "GNAudio/GNSoundFileWAVEReader.h"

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
#include "GNFoundation/GNRuntime.h"
#include "GNFoundation/GNString.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

GN_DEFINE_CLASS(GNSoundFileWAVEReader, GNSoundFileReader) { }

namespace {

constexpr int32_t kTagPCM = 1;
constexpr int32_t kTagMicrosoftADPCM = 2;
constexpr int32_t kTagFloat = 3;
constexpr int32_t kTagIMAADPCM = 17;
// Above 32767, so it matches only a tag taken as an unsigned 16-bit value; read as signed, the
// same two bytes give -2.
constexpr int32_t kTagExtensible = 0xFFFE;

// The sub-format identifiers of WAVE_FORMAT_EXTENSIBLE that name a format
// tag: the tag in the first two bytes, then these 14 bytes.
constexpr uint8_t kSubFormatSuffix[14] = { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38,
    0x9B, 0x71 };

// Twice the 8192 bytes of the other formats' readers: a 4096-frame read of
// 16-bit stereo, the commonest, takes one system call, and reading WAVE
// files keeps pace with libsndfile.
const int32_t kReadBufferSize = static_cast<int32_t>(GNFile::getPreferredCacheBlockSize());
// The text fields, then 8 bytes of time reference, 2 of version, 64 of UMID and 190 reserved.
// Bytes of a bext chunk beyond this length are its coding history.
constexpr int64_t kBroadcastFieldsLength = 602;

// The chunk identifiers the walk resynchronises on.
constexpr char kKnownIdentifiers[][4] = { { 'f', 'm', 't', ' ' }, { 'b', 'e', 'x', 't' }, { 'd', 'a', 't', 'a' },
    { 'm', 'i', 'n', 'f' }, { 'r', 'e', 'g', 'n' }, { 'o', 'v', 'w', 'f' }, { 'e', 'l', 'm', '1' },
    { 'u', 'm', 'i', 'd' }, { 'P', 'A', 'D', ' ' }, { 'i', 'n', 's', 't' }, { 'L', 'I', 'S', 'T' },
    { 'c', 'u', 'e', ' ' }, { 's', 'm', 'p', 'l' }, { 'p', 'l', 's', 't' }, { 'w', 'a', 'v', 'l' },
    { 'L', 'G', 'W', 'V' }, { 'S', 'y', 'L', 'p' }, { 'a', 'c', 'i', 'd' }, { 's', 't', 'r', 'c' },
    { 'a', 'n', 'a', 'l' }, { '\xB5', '\x4C', '\xD0', '\x2E' } };

// Compares exactly four bytes, so the identifier needs no terminating zero. The chunk walk gets
// this function through kWalk in readChunkHeader.
bool isKnownIdentifier(const char* identifier)
{
    for (const auto& known : kKnownIdentifiers)
        if (std::memcmp(known, identifier, 4) == 0)
            return true;
    return false;
}

bool isIdentifier(const char* identifier, const char* name)
{
    return std::memcmp(identifier, name, 4) == 0;
}

// Builds the value byte by byte, so neither the host's byte order nor the pointer's alignment
// matters: 44 AC 00 00 (hex) gives 44100. The shifts are unsigned because a top byte of 0x80 or
// more would overflow a signed int.
int32_t littleEndianInt32(const uint8_t* bytes)
{
    return static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8)
        | (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24));
}

// The sample format of PCM or float data of a width a conversion knows;
// GNAudioSampleFormatUndefined for any other.
GNAudioSampleFormat plainSampleFormat(int32_t formatTag, int32_t bitsPerSample)
{
    // Float data of another width, such as 64 bits, comes out undefined, and readFormatChunk then
    // refuses the file.
    if (formatTag == kTagFloat)
        return bitsPerSample == 32 ? 19 : GNAudioSampleFormatUndefined;
    switch (bitsPerSample) {
    case 8: return GNAudioSampleFormatUInt8;
    case 16: return 16;
    case 24: return 17;
    case 32: return 18;
    default: return GNAudioSampleFormatUndefined;
    }
}

GNString* key(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

void setInt(GNDictionary* dictionary, const char* name, int32_t value)
{
    dictionary->setObjectForKey(GNNumber::createWithInt(value), key(name));
}

void setLongLong(GNDictionary* dictionary, const char* name, int64_t value)
{
    dictionary->setObjectForKey(GNNumber::createWithLongLong(value), key(name));
}

// For files whose contents contradict themselves; kinds of WAVE that are not handled raise
// GNSoundFileFormatNotSupportedException instead. The reason is passed as an argument, so a
// percent sign in it is not taken as a format.
void raiseDamaged(const char* reason)
{
    GNException::raiseWithFormat(GNSoundFileCannotReadFileException, "%s", reason);
}

// The list stored under the key of "chunks", made when absent.
GNList* listForKey(GNDictionary* chunks, const char* name)
{
    // The cast also gives null for an object of another class, which the new list then replaces.
    // Several associated-data lists in one file add to the same list this way.
    auto* list = dynamic_cast<GNList*>(chunks->getObjectForKey(key(name)));
    if (!list) {
        list = GNList::create();
        chunks->setObjectForKey(list, key(name));
    }
    return list;
}

// The fixed fields of a "bext" chunk, each stored only when the chunk holds
// all of it: a chunk shorter than its 602 bytes of fields (writers and
// damage make them) gives the fields before its end and nothing more.
void readBroadcastFields(GNSoundFileByteReader& reader, GNDictionary* extension)
{
    for (const auto& text : GNSoundFileBroadcastTextFields) {
        if (!reader.canRead(text.length))
            return;
        extension->setObjectForKey(reader.readText(text.length), key(text.name));
    }
    if (!reader.canRead(8))
        return;
    setLongLong(extension, "TimeRef", reader.readInt64());
    if (!reader.canRead(2))
        return;
    setInt(extension, "Version", reader.readUInt16());
    for (const auto& [name, length] : { std::pair { "UMID", 64 }, std::pair { "Reserved", 190 } }) {
        if (!reader.canRead(length))
            return;
        extension->setObjectForKey(reader.readData(length), key(name));
    }
}

// --- ADPCM -----------------------------------------------------------------

constexpr int32_t kMicrosoftAdaptation[16] = { 230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307,
    230, 230, 230 };

// A delta beyond this only comes from a hostile block; holding it keeps the
// products inside 32 bits.
constexpr int64_t kMaximumMicrosoftDelta = 1 << 24;

// Indexed 0 to 88. decodeIMABlock clamps the step index both when it takes it from a block header
// and after each sample, and a change to the table's size has to change those bounds too.
constexpr int32_t kIMAStepTable[89] = { 7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 21, 23, 25, 28, 31, 34, 37, 41, 45,
    50, 55, 60, 66, 73, 80, 88, 97, 107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307, 337, 371, 408, 449,
    494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552, 1707, 1878, 2066, 2272, 2499, 2749, 3024,
    3327, 3660, 4026, 4428, 4871, 5358, 5894, 6484, 7132, 7845, 8630, 9493, 10442, 11487, 12635, 13899, 15289, 16818,
    18500, 20350, 22385, 24623, 27086, 29794, 32767 };
// Indexed by the whole 4-bit code. The second half repeats the first because bit 3 is just the
// sign: magnitudes 0 to 3 shrink the step by one place, 4 to 7 raise it by 2 to 8 places.
constexpr int32_t kIMAIndexTable[16] = { -1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8 };

// Takes 64 bits so that the decoders' sums arrive whole and saturate here instead of wrapping.
int16_t clampToInt16(int64_t value)
{
    return static_cast<int16_t>(std::clamp<int64_t>(value, -32768, 32767));
}

// The result is signed. Callers that need an unsigned field mask it with 0xFFFF: the bytes FE FF
// give -2, masked 65534.
int16_t readInt16(const uint8_t* bytes)
{
    return static_cast<int16_t>(static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)));
}

// Two divisors let both ends of the 16-bit range land exactly on full scale: 32767 gives 1.0 and
// -32768 gives -1.0.
float decodedToFloat(int16_t value)
{
    return value > 0 ? value / 32767.0f : value / 32768.0f;
}

} // namespace

// Both buffers belong to this object and are allocated in finishOpening, for ADPCM files only.
GNSoundFileWAVEReader::~GNSoundFileWAVEReader()
{
    GNFree(_blockBuffer);
    GNFree(_decodedFrames);
}

void GNSoundFileWAVEReader::initObject()
{
    GNSoundFileReader::initObject();
    // Has to exist before a file is opened, because openWithFile puts the chunks it finds into it.
    _chunks = GNDictionary::allocAndInit();
    allocateReadBuffer(kReadBufferSize);
}

void GNSoundFileWAVEReader::releaseObjects()
{
    _name.reset();
    GNSoundFileReader::releaseObjects();
}

// --- Facts ---------------------------------------------------------------------

GNSoundFileFormat GNSoundFileWAVEReader::getFileFormat()
{
    return GNSoundFileFormatWAVE;
}

GNAudioSampleFormat GNSoundFileWAVEReader::getSampleFormat()
{
    return _sampleFormat;
}

// Gives the channel format that stands for the count, not the bare number; the loops in this class
// use _channels.
GNAudioChannelFormat GNSoundFileWAVEReader::getChannelCount()
{
    return GNSoundFileChannelFormatForCount(_channels);
}

double GNSoundFileWAVEReader::getSampleRate()
{
    return static_cast<double>(_sampleRate);
}

// Counts frames, that is one sample of every channel together, not single samples.
int64_t GNSoundFileWAVEReader::getSampleCount()
{
    return _sampleCount;
}

void GNSoundFileWAVEReader::copyChunks(GNDictionary* destination)
{
    GNSoundFileReader::copyChunks(destination);
    // ADPCM leaves _bytesPerSample at 0, so the count below is given for PCM and float only, and
    // the division by the frame size cannot meet a zero.
    if (!destination || _bytesPerSample == 0 || _channels == 0)
        return;
    // The data offset, in whole frames, is taken off the frame count, so this differs from
    // getSampleCount(): with 16-bit stereo (4 bytes a frame), data at byte 44 and 1000 frames, it
    // is 1000 - 11 = 989.
    const int64_t count = _sampleCount - _dataOffset / (static_cast<int64_t>(_channels) * _bytesPerSample);
    setInt(destination, "Sonavire1WaveSampleCount", static_cast<int32_t>(count));
}

// --- Opening -------------------------------------------------------------------

void GNSoundFileWAVEReader::openFile(GNFilePath* path)
{
    GNFile* file = path ? path->openFileForReading() : nullptr;
    if (!file)
        GNException::raiseWithFormat(GNSoundFileCannotReadFileException, "Cannot open %@ for reading.", path);
    GNString* name = path->getPosixPath();
    openWithFile(file, name);
}

// Judges a file from its first bytes without opening it. Readable is kept for the plainest layout,
// one fmt and one data chunk with PCM or float samples that readFormatChunk would accept.
// Unreadable means the RIFF or WAVE mark is missing; everything between is Undecided, which is no
// refusal, since the full opening may still read the file.
GNSoundFileReader::HeaderAnswer GNSoundFileWAVEReader::judgeHeader(const uint8_t* bytes, int64_t length,
    int64_t fileSize)
{
    if (length < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0)
        return HeaderAnswer::Unreadable;
    HeaderChunk chunks[2];
    int32_t count = 0;
    if (!findWholeChunks(bytes, length, fileSize, false, chunks, 2, &count))
        return HeaderAnswer::Undecided;
    const uint8_t* format = nullptr;
    bool hasData = false;
    for (int32_t i = 0; i < count; ++i) {
        const HeaderChunk& chunk = chunks[i];
        // A second fmt or data chunk fails these tests and ends in Undecided, as does a fmt chunk
        // with fewer than 16 bytes at hand: the last field read below, the bits per sample,
        // occupies bytes 14 and 15.
        if (isIdentifier(chunk.identifier, "fmt ") && !format && chunk.bodyRead >= 16)
            format = chunk.body;
        else if (isIdentifier(chunk.identifier, "data") && !hasData)
            hasData = true;
        else
            return HeaderAnswer::Undecided;  // a chunk whose contents the reader checks
    }
    if (!format || !hasData)
        return HeaderAnswer::Undecided;
    const int32_t formatTag = readInt16(format) & 0xFFFF;
    const int32_t channels = readInt16(format + 2) & 0xFFFF;
    const uint32_t sampleRate = static_cast<uint32_t>(littleEndianInt32(format + 4));
    const int32_t bitsPerSample = readInt16(format + 14) & 0xFFFF;
    // ADPCM and extensible files stop here although openWithFile can read them, because their
    // validity depends on fields further into the chunk that are not looked at here.
    if ((formatTag != kTagPCM && formatTag != kTagFloat) || channels < 1
        || channels > GNSoundFileMaximumChannelCount || sampleRate == 0
        || plainSampleFormat(formatTag, bitsPerSample) == GNAudioSampleFormatUndefined)
        return HeaderAnswer::Undecided;
    return HeaderAnswer::Readable;
}

// Walks the whole file once and leaves the object ready for readSamples. Failures come out as
// exceptions, and the found chunks enter _chunks only after finishOpening, so a failed opening
// adds none of them.
void GNSoundFileWAVEReader::openWithFile(GNFile* file, GNString* name)
{
    GN_ASSERT_TEXT(file, "file");
    _file = file;
    _name = name ? name : GNString::getEmptyString();
    file->setSwapsBytes(false);
    // The size comes from seeking to the end, so the position has to be set back before the header
    // is read.
    _fileSize = file->seekToEnd();
    file->setPosition(0);

    uint8_t header[12];
    int64_t length = sizeof header;
    file->readBytes(header, &length);
    // readBytes writes back how much it got, so a file shorter than 12 bytes is refused before its
    // unfilled header bytes are compared.
    if (length != static_cast<int64_t>(sizeof header) || std::memcmp(header, "RIFF", 4) != 0
        || std::memcmp(header + 8, "WAVE", 4) != 0)
        GNException::raiseWithFormat(GNSoundFileFormatNotSupportedException, "%@ is no RIFF WAVE file.", _name.get());
    // Going through uint32_t keeps sizes of 2 GB and more from turning negative, and the 64-bit
    // result keeps the + 8 from wrapping. Those 8 bytes are the RIFF mark and the size field,
    // which the size itself leaves out.
    const int64_t riffSize = static_cast<uint32_t>(littleEndianInt32(header + 4));
    // The RIFF size is only a claim: nothing is read or made beyond the file.
    _riffLimit = std::min(riffSize + 8, _fileSize);

    GNDictionary* chunks = GNDictionary::create();
    GNList* privateChunks = GNList::create();
    ChunkHeader chunk;
    // The first chunk follows the RIFF mark, the size and the WAVE mark. In a 44-byte file with a
    // 16-byte fmt chunk and an empty data chunk the RIFF size is 36; the data header starts at 36
    // and ends at 36 + 8 = 44, so the loop still reads it.
    int64_t position = 12;
    // Every header that fits inside the RIFF size is read: the chunk after
    // the last full one may be an empty data chunk.
    while (position + 8 <= riffSize + 8 && readChunkHeader(&chunk, _riffLimit)) {
        handleChunk(chunk, chunks, privateChunks);
        // Has to follow handleChunk, which may have cut the size of a damaged data chunk; the next
        // position is worked out from the size that is left.
        position = getNextChunkPosition(chunk);
        if (position >= _fileSize || file->setPosition(position) != position)
            break;
    }
    // _dataOffset stays negative until a data chunk is met. When both chunks are missing, the
    // message names fmt.
    if (!_hasFormat || _dataOffset < 0)
        GNException::raiseWithFormat(GNSoundFileCannotReadFileException, "%@ has no %s chunk.", _name.get(),
            _hasFormat ? "data" : "fmt");
    finishOpening();
    // Empty collections are left out, so a missing key means that the file held no such chunk.
    if (chunks->getCount() > 0)
        _chunks->setObjectForKey(chunks, key("chunks"));
    if (privateChunks->getCount() > 0)
        _chunks->setObjectForKey(privateChunks, key("privateChunks"));
}

bool GNSoundFileWAVEReader::readChunkHeader(ChunkHeader* header, int64_t limit)
{
    static constexpr ChunkWalk kWalk = { false, true, &isKnownIdentifier, "data" };
    return GNSoundFileReader::readChunkHeader(header, limit, kWalk);
}

GNData* GNSoundFileWAVEReader::readChunkData(const ChunkHeader& header)
{
    return GNSoundFileReader::readChunkData(header, _riffLimit, _name);
}

// Sends one chunk to its reader. The header is passed by reference because readDataChunk may
// shorten it for the walk. When a kind occurs twice, the later chunk replaces the earlier one
// under its key; associated-data lists and private chunks add up instead.
void GNSoundFileWAVEReader::handleChunk(ChunkHeader& header, GNDictionary* chunks, GNList* privateChunks)
{
    const char* identifier = header.identifier;
    if (isIdentifier(identifier, "fmt ")) {
        readFormatChunk(readChunkData(header));
    } else if (isIdentifier(identifier, "data")) {
        readDataChunk(header);
    } else if (isIdentifier(identifier, "plst")) {
        GNLog("Wave playlists not supported");
    } else if (isIdentifier(identifier, "wavl")) {
        GNLog("Wave wavelists not supported");
    } else if (isIdentifier(identifier, "cue ")) {
        readCueChunk(readChunkData(header), chunks);
    } else if (isIdentifier(identifier, "list") || isIdentifier(identifier, "LIST")) {
        readListChunk(header, readChunkData(header), chunks, privateChunks);
    } else if (isIdentifier(identifier, "JNUK") || isIdentifier(identifier, "PAD ")) {
        // padding
    } else if (isIdentifier(identifier, "inst")) {
        // An empty chunk is passed over, and when no object can be made from the data nothing is
        // stored. The acid chunk below is treated the same way.
        if (header.size != 0)
            if (GNSoundFileInstrumentChunk* chunk =
                    GNSoundFileInstrumentChunk::createInstrumentChunkFromData(GNSoundFileFormatWAVE,
                        readChunkData(header)))
                chunks->setObjectForKey(chunk, chunk->getChunkKey());
    } else if (isIdentifier(identifier, "smpl")) {
        readSamplerChunk(readChunkData(header), chunks);
    } else if (isIdentifier(identifier, "regn")) {
        readRegionChunk(readChunkData(header), chunks);
    } else if (isIdentifier(identifier, "bext")) {
        readBroadcastChunk(readChunkData(header), chunks);
    } else if (isIdentifier(identifier, "acid")) {
        if (header.size != 0)
            if (GNSoundFileTimeAndScaleChunk* chunk =
                    GNSoundFileTimeAndScaleChunk::createTimeAndScaleChunk(GNSoundFileFormatWAVE,
                        readChunkData(header)))
                chunks->setObjectForKey(chunk, chunk->getChunkKey());
    } else if (header.size >= 1) {
        // The list is flat: identifier, data, identifier, data. Both have to be added together or
        // all later pairs shift. An identifier may contain bytes above 127, which ASCII could not
        // hold. Unknown chunks without contents are dropped.
        privateChunks->addObject(GNString::createWithBytesAndEncoding(identifier, 4, GNStringEncodingWindowsLatin1));
        privateChunks->addObject(readChunkData(header));
    }
}

// Parses with the data locked, then checks the values after unlocking. As in the cue, list, smpl
// and bext readers, the handler unlocks and raises again, so the lock is released on both paths.
// Fields are written straight into the members, so after an exception they may be half set;
// _hasFormat turns true only once all checks have passed.
void GNSoundFileWAVEReader::readFormatChunk(GNData* data)
{
    data->lock();
    GNSoundFileByteReader reader(data->bytes(), data->getLength(), false, "fmt ");
    GN_DURING
        _formatTag = reader.readUInt16();
        _channels = reader.readUInt16();
        _sampleRate = reader.readUInt32();
        reader.skip(4);  // average bytes per second
        _blockAlign = reader.readUInt16();
        _bitsPerSample = reader.readUInt16();
        // Cleared first, so that a second fmt chunk of another kind does not inherit the block or
        // sample size of the first.
        _samplesPerBlock = 0;
        _bytesPerSample = 0;
        _sampleFormat = GNAudioSampleFormatUndefined;
        // Must run before the tests below: it replaces the extensible tag with the PCM or float
        // tag of the sub-format, and the file then takes the plain branch.
        if (_formatTag == kTagExtensible)
            readExtensibleFormat(reader);
        if (_formatTag == kTagMicrosoftADPCM) {
            reader.skip(2);  // extra size
            _samplesPerBlock = reader.readUInt16();
            _coefficientCount = reader.readUInt16();
            // Checked before the loop fills the coefficient table. decodeMicrosoftBlock keeps its
            // state in arrays of two, so more than two channels would overrun them.
            if (_channels < 1 || _channels > 2 || _coefficientCount < 7 || _coefficientCount > 255)
                GNException::raiseWithFormat(GNSoundFileFormatNotSupportedException,
                    "Microsoft ADPCM with %d channels and %d coefficients is not supported.", _channels,
                    _coefficientCount);
            for (int32_t i = 0; i < _coefficientCount; ++i) {
                _coefficients[i][0] = reader.readInt16();
                _coefficients[i][1] = reader.readInt16();
            }
            _sampleFormat = GNAudioSampleFormatMSADPCM;
        } else if (_formatTag == kTagIMAADPCM) {
            reader.skip(2);  // extra size
            _samplesPerBlock = reader.readUInt16();
            _sampleFormat = GNAudioSampleFormatIMAADPCM;
        } else if (_formatTag == kTagPCM || _formatTag == kTagFloat) {
            // Rounds up to whole bytes, 12 bits to 2, but plainSampleFormat does not know such
            // widths, so the file is refused further down.
            _bytesPerSample = (_bitsPerSample + 7) / 8;
            _sampleFormat = plainSampleFormat(_formatTag, _bitsPerSample);
        } else {
            GNLog("Wave format %i not supported", _formatTag);
            GNException::raiseWithFormat(GNSoundFileFormatNotSupportedException, "Wave format %d not supported.",
                _formatTag);
        }
    GN_HANDLER
        data->unlock();
        localException->raise();
    GN_ENDHANDLER
    data->unlock();

    // Values every later step divides by or allocates from.
    if (_channels < 1)
        raiseDamaged("The fmt chunk names no channels.");
    if (_sampleRate == 0)
        raiseDamaged("The fmt chunk names no sample rate.");
    // readSamples and decodeIMABlock have stack arrays of this many entries, so this limit is what
    // keeps their channel loops in bounds.
    if (_channels > GNSoundFileMaximumChannelCount)
        GNException::raiseWithFormat(GNSoundFileFormatNotSupportedException, "%d channels are not supported.",
            _channels);
    if (_sampleFormat == GNAudioSampleFormatUndefined) {
        // Samples of a width no conversion knows would read as silence.
        GNLog("Wave format %i not supported", _formatTag);
        GNException::raiseWithFormat(GNSoundFileFormatNotSupportedException,
            "Wave format %d with %d bits per sample not supported.", _formatTag, _bitsPerSample);
    }
    if (_formatTag == kTagMicrosoftADPCM) {
        // A block holds a 7-byte header per channel, then a nibble per
        // further frame and channel.
        const int64_t headerBytes = 7 * _channels;
        // The two frames in the header are the least a block can have. A mono block of 256 bytes
        // holds at most 2 + (256 - 7) * 2 = 500 frames. A larger claim is refused, as it would
        // promise frames the block has no bytes for.
        if (_blockAlign <= headerBytes || _samplesPerBlock < 2
            || _samplesPerBlock > 2 + (_blockAlign - headerBytes) * 2 / _channels)
            raiseDamaged("The Microsoft ADPCM block layout is impossible.");
    } else if (_formatTag == kTagIMAADPCM) {
        // A 4-byte header per channel, then 8 frames per 4 bytes and channel.
        const int64_t headerBytes = 4 * _channels;
        // The division comes first, so bytes that do not fill a group for all channels count for
        // nothing. A stereo block of 2048 bytes holds at most 1 + (2048 - 8) / 8 * 8 = 2041
        // frames.
        if (_blockAlign <= headerBytes || _samplesPerBlock < 1
            || _samplesPerBlock > 1 + (_blockAlign - headerBytes) / headerBytes * 8)
            raiseDamaged("The IMA ADPCM block layout is impossible.");
    }
    _hasFormat = true;
}

// Finds the real format behind the extensible tag. The reader has to stand just after the bits per
// sample, and _bitsPerSample has to be set, because the valid bits are compared with it.
void GNSoundFileWAVEReader::readExtensibleFormat(GNSoundFileByteReader& reader)
{
    // The extension's size, the valid bits of each sample, the speaker
    // positions of the channels, the sub-format.
    reader.skip(2);
    const int32_t validBits = reader.readUInt16();
    reader.skip(4);
    uint8_t subFormat[16];
    reader.readBytes(subFormat, sizeof subFormat);
    const int32_t tag = subFormat[0] | subFormat[1] << 8;
    // The first two bytes count as a tag only if the other 14 match the fixed suffix; without that
    // test an unrelated identifier that happens to begin with 1 or 3 would pass for PCM or float.
    if ((tag != kTagPCM && tag != kTagFloat) || std::memcmp(subFormat + 2, kSubFormatSuffix, 14) != 0) {
        GNLog("Wave format %i not supported", _formatTag);
        GNException::raiseWithFormat(GNSoundFileFormatNotSupportedException,
            "Wave format %d with sub-format %d not supported.", _formatTag, tag);
    }
    // The samples are as wide as the container; fewer valid bits leave the
    // low bits 0.
    if (validBits > _bitsPerSample)
        raiseDamaged("The fmt chunk holds more valid bits than bits per sample.");
    // Set last, so that the messages above still report the tag found in the file.
    _formatTag = tag;
}

// Reads no samples; it notes where they start and how many bytes can really be there.
void GNSoundFileWAVEReader::readDataChunk(ChunkHeader& header)
{
    _dataOffset = header.dataStart;
    const int64_t available = std::max<int64_t>(0, _riffLimit - _dataOffset);
    int64_t size = header.size;
    // If the header claims 1000 bytes but the RIFF limit leaves 600, the 600 are kept and the file
    // stays readable, though shorter. The limit never exceeds the file size, so this also covers
    // files that were cut off.
    if (size > available) {
        GNLog("Wave: File '%s' seems to be damaged. dataSize only %d expected %d ", _name->getCString(), available,
            size);
        size = available;
    }
    _dataSize = size;
    // The walk goes on after the data as far as it holds.
    header.size = size;
}

void GNSoundFileWAVEReader::finishOpening()
{
    // Counted once the walk is over, so that a data chunk before the fmt
    // chunk counts like any other. The fmt chunk's checks made every divisor
    // positive; the tests here keep a raise that returns (no handler frame)
    // from dividing by zero all the same.
    if (_channels < 1)
        return;
    if (_formatTag == kTagPCM || _formatTag == kTagFloat) {
        // Integer division drops an incomplete last frame: 10 bytes of 16-bit stereo are 10 / 2 /
        // 2 = 2 frames.
        if (_bytesPerSample > 0)
            _sampleCount = _dataSize / _channels / _bytesPerSample;
        return;
    }
    if (_blockAlign < 1 || _samplesPerBlock < 1)
        return;
    // Multiplied before dividing, so a cut last block counts in proportion: 640 bytes in blocks of
    // 256 bytes and 500 frames give 1250. The 128 bytes left over decode to only 2 + 121 * 2 = 244
    // of their 250 frames, and readBlocks fills the other 6 with zeros.
    _sampleCount = _dataSize * _samplesPerBlock / _blockAlign;
    // Buffers of an earlier opening are released first, since the new file's blocks may be larger.
    // One buffer takes the raw bytes of a block, the other its decoded frames, interleaved by
    // channel.
    GNFree(_blockBuffer);
    GNFree(_decodedFrames);
    _blockBuffer = static_cast<uint8_t*>(GNMalloc(static_cast<size_t>(_blockAlign)));
    _decodedFrames =
        static_cast<int16_t*>(GNMalloc(static_cast<size_t>(_samplesPerBlock) * _channels * sizeof(int16_t)));
    GN_ASSERT_TEXT(_decodedFrames, "_dviSamples");
}

void GNSoundFileWAVEReader::readCueChunk(GNData* data, GNDictionary* chunks)
{
    data->lock();
    GNSoundFileByteReader reader(data->bytes(), data->getLength(), false, "cue ");
    GNList* points = GNList::create();
    GN_DURING
        const int64_t count = reader.readUInt32();
        // Checked before the loop, so a huge count cannot make millions of objects first. Two
        // points need 2 * 24 + 4 = 52 bytes; the 64-bit product cannot wrap even for the largest
        // 32-bit count.
        if (count * 24 + 4 > data->getLength())
            raiseDamaged("The cue chunk counts more points than it holds.");
        for (int64_t i = 0; i < count; ++i) {
            GNDictionary* point = GNDictionary::create();
            setInt(point, "cuePointID", reader.readInt32());
            setInt(point, "cuePointPosition", reader.readInt32());
            // With the two numbers above this completes the 24 bytes of a point.
            reader.skip(16);
            points->addObject(point);
        }
    GN_HANDLER
        data->unlock();
        localException->raise();
    GN_ENDHANDLER
    data->unlock();
    // Stored after the parse has succeeded, and also when the count is 0, so an empty list here
    // means a cue chunk without points.
    chunks->setObjectForKey(points, key("cuePoints"));
}

void GNSoundFileWAVEReader::readListChunk(const ChunkHeader& header, GNData* data, GNDictionary* chunks,
    GNList* privateChunks)
{
    // The comparison below reads four bytes, so shorter data has to be turned away first.
    if (data->getLength() < 4)
        GNException::raiseWithFormat(GNSoundFileFormatNotSupportedException, "A list chunk of %@ has no type.",
            _name.get());
    data->lock();
    const bool isAssociatedData = std::memcmp(data->bytes(), "adtl", 4) == 0;
    data->unlock();
    // Lists of other types are kept whole, type included, in the identifier and data pairs that
    // handleChunk uses for unknown chunks.
    if (!isAssociatedData) {
        privateChunks->addObject(
            GNString::createWithBytesAndEncoding(header.identifier, 4, GNStringEncodingWindowsLatin1));
        privateChunks->addObject(data);
        return;
    }
    // Fetched before the parse, so a list without entries still leaves its key behind.
    GNList* entries = listForKey(chunks, "dataList");
    data->lock();
    GNSoundFileByteReader reader(data->bytes(), data->getLength(), false, "LIST");
    GN_DURING
        reader.skip(4);
        while (reader.getRemaining() > 0) {
            char identifier[4];
            reader.readBytes(identifier, 4);
            const int64_t size = reader.readUInt32();
            // Bounds the entry by what is left of the list, so the text lengths derived from the
            // size below cannot reach past the data.
            if (!reader.canRead(size))
                raiseDamaged("An associated-data entry runs past its list.");
            GNDictionary* entry = GNDictionary::create();
            if (isIdentifier(identifier, "labl") || isIdentifier(identifier, "note")) {
                // Keeps size - 4 from going negative; the 20 of the ltxt branch does the same for
                // size - 20.
                if (size < 4)
                    raiseDamaged("An associated-data label is too short.");
                setInt(entry, "cuePointID", reader.readInt32());
                const bool isLabel = isIdentifier(identifier, "labl");
                GNString* text = reader.readText(size - 4);
                // The text has been read by now, so the reader already stands at the end of the
                // entry. A label with less than two bytes of text becomes empty, while a note of
                // that length keeps what was read.
                if (isLabel && size - 4 < 2)
                    text = GNString::getEmptyString();
                entry->setObjectForKey(text, key(isLabel ? "label" : "note"));
            } else if (isIdentifier(identifier, "ltxt")) {
                if (size < 20)
                    raiseDamaged("An associated-data text is too short.");
                setInt(entry, "cuePointID", reader.readInt32());
                setInt(entry, "sampleLength", reader.readInt32());
                reader.skip(12);  // purpose, country, language, dialect, code page
                if (size > 20)
                    entry->setObjectForKey(reader.readText(size - 20), key("labeledText"));
            } else {
                raiseDamaged("An associated-data entry is of an unknown kind.");
            }
            entries->addObject(entry);
            // Entries are padded to an even length, so one of 7 bytes takes up 8. The last one may
            // lack its pad byte, which is why the skip depends on something being left.
            if (size % 2 == 1 && reader.getRemaining() > 0)
                reader.skip(1);
        }
    GN_HANDLER
        data->unlock();
        localException->raise();
    GN_ENDHANDLER
    data->unlock();
}

void GNSoundFileWAVEReader::readSamplerChunk(GNData* data, GNDictionary* chunks)
{
    data->lock();
    GNSoundFileByteReader reader(data->bytes(), data->getLength(), false, "smpl");
    GNDictionary* sample = GNDictionary::create();
    GN_DURING
        for (const char* name : { "manufacturerId", "productId", "samplePeriod", "midiUnityNote",
                 "midiPitchFraction", "smpteFormat", "smpteOffset" })
            setInt(sample, name, reader.readInt32());
        const int64_t loopCount = reader.readUInt32();
        const int64_t samplerDataLength = reader.readUInt32();
        // Each loop is six 32-bit values, 24 bytes. By now the fixed 36 bytes have been read, so
        // one loop and 10 bytes of sampler data need 34 more. The sum is 64-bit and cannot wrap.
        if (loopCount * 24 + samplerDataLength > reader.getRemaining())
            raiseDamaged("The smpl chunk counts more loops or sampler data than it holds.");
        // A chunk without loops or sampler data simply lacks those keys; the sample dictionary is
        // stored either way.
        if (loopCount > 0) {
            GNList* loops = GNList::create();
            for (int64_t i = 0; i < loopCount; ++i) {
                GNDictionary* loop = GNDictionary::create();
                for (const char* name : { "cuePointID", "type", "start", "end", "fraction", "playCount" })
                    setInt(loop, name, reader.readInt32());
                loops->addObject(loop);
            }
            sample->setObjectForKey(loops, key("loops"));
        }
        if (samplerDataLength > 0) {
            sample->setObjectForKey(reader.readData(samplerDataLength), key("samplerData"));
        }
    GN_HANDLER
        data->unlock();
        localException->raise();
    GN_ENDHANDLER
    data->unlock();
    chunks->setObjectForKey(sample, key("sample"));
}

void GNSoundFileWAVEReader::readRegionChunk(GNData* data, GNDictionary* chunks)
{
    chunks->setObjectForKey(createRegionList(data, false), key("regionList"));
}

void GNSoundFileWAVEReader::readBroadcastChunk(GNData* data, GNDictionary* chunks)
{
    data->lock();
    GNSoundFileByteReader reader(data->bytes(), data->getLength(), false, "bext");
    GNDictionary* extension = GNDictionary::create();
    GN_DURING
        readBroadcastFields(reader, extension);
        // The history becomes a list of lines, each a list of fields: "A=PCM,F=48000" CR LF
        // "A=ADPCM" gives two lines, with two fields and one. It can be reached only when all the
        // fixed fields fitted, so the reader stands exactly at its start.
        if (data->getLength() > kBroadcastFieldsLength) {
            // Fields end at "," or CR, lines at CR LF; the history ends at
            // the chunk's end or its first zero byte.
            GNList* history = GNList::create();
            GNList* line = GNList::create();
            std::string field;
            // Empty fields are dropped, so "a,,b" gives two fields.
            auto endField = [&] {
                if (!field.empty())
                    line->addObject(GNString::createWithBytesAndEncoding(field.data(),
                        static_cast<int32_t>(field.size()), GNStringEncodingASCII));
                field.clear();
            };
            auto endLine = [&] {
                endField();
                if (line->getCount() > 0)
                    history->addObject(line);
                // A new list is needed because the old one may now be part of the history;
                // clearing it instead would empty the stored line.
                line = GNList::create();
            };
            while (reader.getRemaining() > 0) {
                const char c = static_cast<char>(reader.readUInt8());
                if (c == 0)
                    break;
                if (c == ',') {
                    endField();
                } else if (c == '\r') {
                    // The test itself consumes the LF. An LF without a CR before it does not end a
                    // line and stays in the field.
                    if (reader.getRemaining() == 0 || reader.readUInt8() != '\n')
                        raiseDamaged("A line of the coding history ends in CR without LF.");
                    endLine();
                } else {
                    field.push_back(c);
                }
            }
            // Closes a last line that has no CR LF; after a proper line end there is nothing left
            // and this adds nothing.
            endLine();
            extension->setObjectForKey(history, key("CodingHistory"));
        }
    GN_HANDLER
        data->unlock();
        localException->raise();
    GN_ENDHANDLER
    data->unlock();
    // A chunk too short for even its first field leaves the dictionary empty, and then no key is
    // stored.
    if (extension->getCount() > 0)
        chunks->setObjectForKey(extension, key("Broadcast Audio Extension"));
}

// --- Reading ---------------------------------------------------------------------

void GNSoundFileWAVEReader::readSamples(float* const* channelBuffers, int64_t start, int32_t count)
{
    if (count <= 0)
        return;
    // Only frames of the data chunk become audio.
    const int64_t first = std::clamp<int64_t>(start, 0, _sampleCount);
    const int64_t end = std::clamp<int64_t>(start + count, first, _sampleCount);
    for (int32_t channel = 0; channel < _channels; ++channel) {
        float* buffer = channelBuffers[channel];
        // A null buffer means that this channel is not wanted; the decoding below skips it
        // likewise.
        if (!buffer)
            continue;
        std::fill(buffer, buffer + (first - start), 0.0f);
        std::fill(buffer + (end - start), buffer + count, 0.0f);
    }
    if (end <= first)
        return;
    // Moves the buffers on so that their first element belongs to the frame first, then calls
    // itself. In that second call start equals first, so it goes no deeper.
    if (first != start) {
        float* shifted[GNSoundFileMaximumChannelCount];
        for (int32_t channel = 0; channel < _channels; ++channel)
            shifted[channel] = channelBuffers[channel] ? channelBuffers[channel] + (first - start) : nullptr;
        readSamples(shifted, first, static_cast<int32_t>(end - first));
        return;
    }
    // Tags other than these two can only be ADPCM here, as readFormatChunk lets no further kind
    // through.
    if (_formatTag == kTagPCM || _formatTag == kTagFloat)
        readInterleavedSamples(channelBuffers, first, static_cast<int32_t>(end - first), _sampleFormat,
            getChannelCount(), _dataOffset, _file);
    else
        readBlocks(channelBuffers, first, static_cast<int32_t>(end - first));
}

// Each block carries its own starting state, so a read can begin in any block without decoding
// those before it. With 500 frames per block, frame 1200 is frame 200 of block 2: the first pass
// delivers up to 300 frames, later ones start at frame 0 of the next block. The range must lie
// inside _sampleCount, which readSamples sees to.
void GNSoundFileWAVEReader::readBlocks(float* const* channelBuffers, int64_t start, int32_t count)
{
    int64_t block = start / _samplesPerBlock;
    int32_t frameInBlock = static_cast<int32_t>(start % _samplesPerBlock);
    int64_t delivered = 0;
    while (delivered < count) {
        const int64_t blockStart = block * _blockAlign;
        // The last block may be shorter than the rest; the decoders get its real length and stop
        // accordingly.
        const int64_t wanted = std::min<int64_t>(_blockAlign, _dataSize - blockStart);
        int64_t length = wanted;
        if (wanted <= 0 || _file->setPosition(_dataOffset + blockStart) != _dataOffset + blockStart)
            length = 0;
        else
            _file->readBytes(_blockBuffer, &length);
        // A failed seek, a short read and a block past the data all end here. Frames of earlier
        // blocks are in the buffers by then.
        if (wanted <= 0 || length != wanted)
            GNException::raiseWithFormat(GNSoundFileCannotReadFileException,
                "Cannot read block %d of %@ (%d of %d bytes).", block, _name.get(), length, wanted);
        const int32_t valid = _formatTag == kTagMicrosoftADPCM ? decodeMicrosoftBlock(length)
                                                               : decodeIMABlock(length);
        const int32_t frames = static_cast<int32_t>(std::min<int64_t>(_samplesPerBlock - frameInBlock,
            count - delivered));
        for (int32_t channel = 0; channel < _channels; ++channel) {
            float* buffer = channelBuffers[channel];
            if (!buffer)
                continue;
            for (int32_t i = 0; i < frames; ++i) {
                const int32_t frame = frameInBlock + i;
                // Frames the block has no bytes for become silence instead of showing what the
                // previous block left in the shared buffer.
                buffer[delivered + i] =
                    frame < valid ? decodedToFloat(_decodedFrames[frame * _channels + channel]) : 0.0f;
            }
        }
        delivered += frames;
        frameInBlock = 0;
        ++block;
    }
}

// Decodes _blockBuffer into _decodedFrames and returns how many frames are valid. The header
// groups fields, not channels; for stereo the bytes are 0-1 predictors, 2-5 deltas, 6-9 newer
// samples, 10-13 older samples.
int32_t GNSoundFileWAVEReader::decodeMicrosoftBlock(int64_t length)
{
    const int32_t channels = _channels;
    const uint8_t* bytes = _blockBuffer;
    if (length < 7 * channels)
        return 0;
    int32_t coefficient1[2];
    int32_t coefficient2[2];
    int64_t delta[2];
    int64_t sample1[2];
    int64_t sample2[2];
    for (int32_t c = 0; c < channels; ++c) {
        const int32_t predictor = bytes[c];
        // The predictor is a byte from the file and picks a row of the coefficient table, so it is
        // checked before the lookup.
        if (predictor >= _coefficientCount)
            GNException::raiseWithFormat(GNSoundFileCannotReadFileException,
                "A Microsoft ADPCM block of %@ names predictor %d of %d.", _name.get(), predictor, _coefficientCount);
        coefficient1[c] = _coefficients[predictor][0];
        coefficient2[c] = _coefficients[predictor][1];
        delta[c] = readInt16(bytes + channels + 2 * c);
        sample1[c] = readInt16(bytes + 3 * channels + 2 * c);
        sample2[c] = readInt16(bytes + 5 * channels + 2 * c);
        // The older sample is frame 0 and the newer one frame 1, which is why the nibbles below
        // start at frame 2.
        _decodedFrames[c] = static_cast<int16_t>(sample2[c]);
        _decodedFrames[channels + c] = static_cast<int16_t>(sample1[c]);
    }
    // The smaller of what a full block holds and what the bytes supply, so neither the frame
    // buffer nor the block buffer is overrun.
    const int64_t nibbles = std::min<int64_t>(static_cast<int64_t>(_samplesPerBlock - 2) * channels,
        (length - 7 * channels) * 2);
    for (int64_t i = 0; i < nibbles; ++i) {
        const uint8_t byte = bytes[7 * channels + i / 2];
        // The high nibble comes first, the reverse of IMA. The channels alternate nibble by
        // nibble, so in stereo each byte holds one sample of both.
        const int32_t code = i % 2 == 0 ? byte >> 4 : byte & 0x0F;
        const int32_t c = static_cast<int32_t>(i % channels);
        // Reads the nibble as two's complement: 7 stays 7, 8 becomes -8, 15 becomes -1.
        const int32_t signedCode = code >= 8 ? code - 16 : code;
        // Divided by 256 rounding down, as the encoders predict: rounding
        // toward zero would drift away from the encoder's samples.
        const int64_t prediction = (sample1[c] * coefficient1[c] + sample2[c] * coefficient2[c]) >> 8;
        const int16_t sample = clampToInt16(prediction + delta[c] * signedCode);
        // Adapted after the sample has used the old delta, and looked up by the unsigned code. The
        // lower bound keeps the step from dying away: 16 with code 0 gives 16 * 230 / 256 = 14,
        // held at 16.
        delta[c] = std::clamp<int64_t>(delta[c] * kMicrosoftAdaptation[code] / 256, 16, kMaximumMicrosoftDelta);
        // The older sample has to be replaced first, or both would end up holding the new one.
        sample2[c] = sample1[c];
        sample1[c] = sample;
        _decodedFrames[(2 + i / channels) * channels + c] = sample;
    }
    return static_cast<int32_t>(2 + nibbles / channels);
}

// Decodes _blockBuffer into _decodedFrames and returns the number of valid frames. Each channel
// has a 4-byte header: a 16-bit sample that is frame 0, the step index, and a byte expected to be
// 0. Any other value there is logged and decoding goes on.
int32_t GNSoundFileWAVEReader::decodeIMABlock(int64_t length)
{
    const int32_t channels = _channels;
    const uint8_t* bytes = _blockBuffer;
    if (length < 4 * channels)
        return 0;
    int32_t predictor[GNSoundFileMaximumChannelCount];
    int32_t stepIndex[GNSoundFileMaximumChannelCount];
    for (int32_t c = 0; c < channels; ++c) {
        predictor[c] = readInt16(bytes + 4 * c);
        // The byte can be as large as 255, far past the end of the step table.
        stepIndex[c] = std::clamp<int32_t>(bytes[4 * c + 2], 0, 88);
        if (bytes[4 * c + 3] != 0)
            GNLog("IMA ADPCM synchronisation error.");
        _decodedFrames[c] = static_cast<int16_t>(predictor[c]);
    }
    // Groups of 4 bytes per channel, each 8 frames of that channel, low
    // nibble first; only whole groups of every channel count.
    const int64_t groups = (length - 4 * channels) / (4 * channels);
    // Counts the header's frame and 8 per whole group, but no more than the block's frame count,
    // for which _decodedFrames was allocated.
    const int32_t frames = static_cast<int32_t>(std::min<int64_t>(_samplesPerBlock, 1 + groups * 8));
    for (int32_t frame = 1; frame < frames; ++frame) {
        const int32_t group = (frame - 1) / 8;
        const int32_t nibble = (frame - 1) % 8;
        for (int32_t c = 0; c < channels; ++c) {
            // Frame 10 of channel 1 in stereo: group (10 - 1) / 8 = 1, nibble 1, so byte 8 + 8 + 4
            // + 0 = 20, and its high half since the nibble number is odd.
            const uint8_t byte = bytes[4 * channels + group * 4 * channels + 4 * c + nibble / 2];
            const int32_t code = nibble % 2 == 0 ? byte & 0x0F : byte >> 4;
            const int32_t step = kIMAStepTable[stepIndex[c]];
            // Sums an eighth of the step and the parts the code bits select, each rounded down by
            // itself: step 7 with code 5 gives 0 + 7 + 1 = 8. Merging this into one multiplication
            // would round differently and let the output drift from the encoder's.
            int32_t difference = step >> 3;
            if (code & 4)
                difference += step;
            if (code & 2)
                difference += step >> 1;
            if (code & 1)
                difference += step >> 2;
            predictor[c] = clampToInt16(code & 8 ? predictor[c] - difference : predictor[c] + difference);
            // Moves the index only after the step has been used, so the change applies to this
            // channel's next sample. From 85, code 7 would lead to 93 and is held at 88.
            stepIndex[c] = std::clamp(stepIndex[c] + kIMAIndexTable[code], 0, 88);
            _decodedFrames[frame * channels + c] = static_cast<int16_t>(predictor[c]);
        }
    }
    return frames;
}
