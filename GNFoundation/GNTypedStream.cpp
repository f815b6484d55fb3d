/*
 * Encodes tagged values into, and decodes them from, one of two backings: a GNData in memory or a
 * GNFile. An init method must run first; it attaches one backing and drops the other, and later
 * calls choose their path by whether _data is set. In memory _position is the cursor, while in
 * file mode the file keeps its own place and _position stays 0. Plain values go through
 * writeTagged and readTagged; strings and blocks are a raw tag, a nested tagged int and raw bytes.
 * Writing to memory ends with finishWriting, since the data is kept longer than its contents.
 */
#include "GNFoundation/GNTypedStream.h"

#include "GNFoundation/GNData.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFile.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNRuntime.h"
#include "GNFoundation/GNString.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

GN_DEFINE_CLASS(GNTypedStream, GNObject) { }

namespace {

// Spare bytes: the starting size of a data being written and the margin added when it grows.
constexpr int32_t kReserve = 1024;
// What a string or byte block asks for beyond its bytes when memory grows:
// its tag and nested length with room to spare.
constexpr int32_t kBlockOverhead = 16;

// Reverses the bytes in memory, which gives big-endian order on a little-endian host: 258, held as
// 02 01 00 00, comes out as 00 00 01 02.
template <typename T>
void toBigEndian(T value, uint8_t* out)
{
    uint8_t raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    for (size_t i = 0; i < sizeof(T); ++i)
        out[i] = raw[sizeof(T) - 1 - i];
}

template <typename T>
T fromBigEndian(const uint8_t* in)
{
    uint8_t raw[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i)
        raw[i] = in[sizeof(T) - 1 - i];
    T value;
    std::memcpy(&value, raw, sizeof(T));
    return value;
}

} // namespace

// --- Set-up ---------------------------------------------------------------------

void GNTypedStream::detach()
{
    // Undoes the lock taken in attachData, so it has to come before the reference is dropped.
    if (_data)
        _data->unlock();
    _data.reset();
    _file.reset();
    _position = 0;
}

void GNTypedStream::attachData(GNData* data)
{
    GNRef<GNData> keep = data;  // the data may be the one attached now
    detach();
    _data = data;
    _data->lock();
}

GNTypedStream* GNTypedStream::initForWritingWithData(GNData* data)
{
    attachData(data ? data : GNData::createWithLength(0));
    _data->unlock();
    // Writing starts at position 0, so earlier contents are overwritten, and until finishWriting
    // the length counts unused bytes too.
    _data->setLength(kReserve);
    _data->lock();
    return this;
}

GNTypedStream* GNTypedStream::initForWritingWithFile(GNFile* file)
{
    if (!file)
        return nullptr;
    // Without this reference detach could free the file, if the stream was its last holder.
    GNRef<GNFile> keep = file;
    detach();
    _file = file;
    _file->setPosition(0);
    return this;
}

GNTypedStream* GNTypedStream::initForReadingWithData(GNData* data)
{
    GN_ASSERT_TEXT(data, "data");
    attachData(data);
    return this;
}

GNTypedStream* GNTypedStream::initForReadingWithFile(GNFile* file)
{
    if (!file)
        return nullptr;
    GNRef<GNFile> keep = file;
    detach();
    _file = file;
    return this;
}

void GNTypedStream::finishWriting()
{
    if (!_data)
        return;
    _data->unlock();
    // The data stays attached and locked; a further write finds no room left and makes reserve
    // grow it again.
    _data->setLength(_position);
    _data->lock();
}

void GNTypedStream::releaseObjects()
{
    // Also unlocks a data whose writing was never finished; its length then still includes the
    // spare bytes.
    detach();
    GNObject::releaseObjects();
}

GNData* GNTypedStream::getData()
{
    return _data;
}

GNFile* GNTypedStream::getFile()
{
    return _file;
}

// --- Raw access -------------------------------------------------------------------

bool GNTypedStream::reserve(int64_t count)
{
    // The sum is 64-bit, so it cannot wrap. Stopping kReserve short of INT32_MAX keeps both
    // _position and the grown length within an int32.
    if (_position + count > INT32_MAX - kReserve)
        return false;
    const int64_t length = _data->getLength();
    // With length 1024 and position 1000, 24 more bytes double the data to 2048, while 5000 more
    // need 6000 + 1024 = 7024, which exceeds the doubled size.
    if (_position + count >= length) {
        // The memory at least doubles, so that writing n bytes costs time
        // in proportion to n; finishing the stream trims the rest.
        const int64_t grown = std::max(_position + count + kReserve, std::min<int64_t>(length * 2, INT32_MAX));
        // Callers fetch bytes() only after reserve returns, so a resize that moves the memory
        // leaves them no stale pointer.
        _data->unlock();
        _data->setLength(grown);
        _data->lock();
    }
    return true;
}

int64_t GNTypedStream::getRemainingLength()
{
    if (_data)
        return std::max<int64_t>(0, _data->getLength() - _position);
    const int64_t position = _file->getPosition();
    // A file is measured by seeking to its end, so the caller's place has to be put back before
    // returning.
    const int64_t end = _file->seekToEnd();
    _file->setPosition(position);
    return std::max<int64_t>(0, end - position);
}

bool GNTypedStream::readRaw(void* buffer, int64_t size)
{
    // Lets readBytes pass a null buffer for an empty block; memcpy must not be given one, even for
    // 0 bytes.
    if (size == 0)
        return true;
    if (_data) {
        if (size > getRemainingLength())
            return false;
        std::memcpy(buffer, static_cast<const uint8_t*>(_data->bytes()) + _position, static_cast<size_t>(size));
        _position += static_cast<int32_t>(size);
        return true;
    }
    // A memory file answers true for a short read: the count decides.
    int64_t length = size;
    return _file->readBytes(buffer, &length) && length == size;
}

bool GNTypedStream::writeRaw(const void* buffer, int64_t size)
{
    if (size == 0)
        return true;
    if (_data) {
        if (!reserve(size))
            return false;
        std::memcpy(static_cast<uint8_t*>(_data->bytes()) + _position, buffer, static_cast<size_t>(size));
        _position += static_cast<int32_t>(size);
        return true;
    }
    return _file->writeBytes(buffer, size);
}

// --- Writing ----------------------------------------------------------------------

bool GNTypedStream::writeTagged(char tag, const uint8_t* bigEndian, int32_t size)
{
    GN_ASSERT_TEXT(_data || _file, "_data || _file");
    if (_data) {
        // Tag and value are reserved together, so a refusal leaves no lone tag in the data.
        if (!reserve(1 + size))
            return false;
        auto* at = static_cast<uint8_t*>(_data->bytes()) + _position;
        at[0] = static_cast<uint8_t>(tag);
        std::memcpy(at + 1, bigEndian, static_cast<size_t>(size));
        _position += 1 + size;
        return true;
    }
    // The file's typed writes: big-endian while it swaps bytes, as it does
    // unless told otherwise.
    uint8_t value[8];
    // Copied because the reversal works in place; the 8 bytes fit the widest tagged value, a
    // double.
    std::memcpy(value, bigEndian, static_cast<size_t>(size));
    if (!_file->getSwapsBytes())
        std::reverse(value, value + size);
    return _file->writeChar(tag) && _file->writeBytes(value, size);
}

bool GNTypedStream::writeInt(int32_t value)
{
    uint8_t bytes[4];
    toBigEndian(value, bytes);
    return writeTagged('i', bytes, 4);
}

bool GNTypedStream::writeFloat(float value)
{
    uint8_t bytes[4];
    toBigEndian(value, bytes);
    return writeTagged('f', bytes, 4);
}

bool GNTypedStream::writeDouble(double value)
{
    uint8_t bytes[8];
    toBigEndian(value, bytes);
    return writeTagged('d', bytes, 8);
}

bool GNTypedStream::writeChar(char value)
{
    const uint8_t byte = static_cast<uint8_t>(value);
    return writeTagged('c', &byte, 1);
}

bool GNTypedStream::writeString(GNString* string)
{
    GN_ASSERT_TEXT(string, "s != 0");
    const int32_t length = string->getLength();
    const char* characters = length > 0 ? string->getCString() : "";
    GN_ASSERT_TEXT(_data || _file, "_data || _file");
    // Room for the whole record is claimed first, so a string too long for the stream is refused
    // before its tag is written. "abc" needs 9 bytes: the tag, 5 for the tagged length and 3
    // characters, with no closing zero.
    if (_data && !reserve(static_cast<int64_t>(length) + kBlockOverhead))
        return false;
    const char tag = '*';
    return writeRaw(&tag, 1) && writeInt(length) && writeRaw(characters, length);
}

bool GNTypedStream::writeBytes(const void* bytes, int32_t length)
{
    GN_ASSERT_TEXT(length >= 0, "length >= 0");
    if (length > 0)
        GN_ASSERT_TEXT(bytes, "bytes");
    GN_ASSERT_TEXT(_data || _file, "_data || _file");
    if (_data && !reserve(static_cast<int64_t>(length) + kBlockOverhead))
        return false;
    const char tag = 'b';
    return writeRaw(&tag, 1) && writeInt(length) && writeRaw(bytes, length);
}

// --- Reading ----------------------------------------------------------------------

bool GNTypedStream::readTagged(char tag, uint8_t* bigEndian, int32_t size, const char* memoryMessage,
    const char* fileMessage)
{
    GN_ASSERT_TEXT(_data || _file, "_data || _file");
    if (_data) {
        // Tag and value must both be there, so a value cut short in memory consumes nothing.
        if (1 + size > getRemainingLength())
            return false;
        const auto* at = static_cast<const uint8_t*>(_data->bytes()) + _position;
        if (at[0] != static_cast<uint8_t>(tag)) {
            // The memory message is a format that takes the found tag as %c; the file message is
            // plain text printed through %s.
            if (memoryMessage)
                GNLog(memoryMessage, static_cast<char>(at[0]));
            return false;
        }
        std::memcpy(bigEndian, at + 1, static_cast<size_t>(size));
        _position += 1 + size;
        return true;
    }
    // In a file the tag has to be read to be seen, so the place is kept for going back on a
    // mismatch.
    const int64_t start = _file->getPosition();
    char found = 0;
    if (!readRaw(&found, 1))
        return false;
    if (found != tag) {
        _file->setPosition(start);
        if (fileMessage)
            GNLog("%s", fileMessage);
        return false;
    }
    if (!readRaw(bigEndian, size))
        return false;
    // While the file does not swap, values lie in it in the reverse order; turning them here lets
    // fromBigEndian serve both modes.
    if (!_file->getSwapsBytes())
        std::reverse(bigEndian, bigEndian + size);
    return true;
}

// A wrong tag is not logged here, which lets GNUnarchiver::isTypedStreamArchive probe foreign data
// quietly. As in the other single-value reads, the caller's variable changes only on success.
bool GNTypedStream::readInt(int32_t* value)
{
    GN_ASSERT_TEXT(value, "i");
    uint8_t bytes[4];
    if (!readTagged('i', bytes, 4, nullptr, nullptr))
        return false;
    *value = fromBigEndian<int32_t>(bytes);
    return true;
}

bool GNTypedStream::readFloat(float* value)
{
    GN_ASSERT_TEXT(value, "f");
    uint8_t bytes[4];
    if (!readTagged('f', bytes, 4, "GNTypedStream inconsistency: Float expected, %c read.",
            "GNTypedStream inconsistency: Float expected."))
        return false;
    *value = fromBigEndian<float>(bytes);
    return true;
}

bool GNTypedStream::readDouble(double* value)
{
    GN_ASSERT_TEXT(value, "d");
    uint8_t bytes[8];
    if (!readTagged('d', bytes, 8, "GNTypedStream inconsistency: Double expected, %c read.",
            "GNTypedStream inconsistency: Double expected."))
        return false;
    *value = fromBigEndian<double>(bytes);
    return true;
}

bool GNTypedStream::readChar(char* value)
{
    GN_ASSERT_TEXT(value, "c");
    uint8_t byte;
    if (!readTagged('c', &byte, 1, "GNTypedStream inconsistency: Char expected, %c read.",
            "GNTypedStream inconsistency: Char expected."))
        return false;
    *value = static_cast<char>(byte);
    return true;
}

// Leaves the stream at the first payload byte. A wrong tag stays unread, but a matching one is
// consumed even when the length after it is then refused.
bool GNTypedStream::readBlockHeader(char tag, int32_t* length, const char* mismatchMessage)
{
    GN_ASSERT_TEXT(_data || _file, "_data || _file");
    char found = 0;
    if (_data) {
        if (getRemainingLength() < 1)
            return false;
        found = static_cast<const char*>(_data->bytes())[_position];
        if (found == tag)
            ++_position;
    } else {
        const int64_t start = _file->getPosition();
        if (!readRaw(&found, 1))
            return false;
        if (found != tag)
            _file->setPosition(start);
    }
    if (found != tag) {
        if (mismatchMessage)
            GNLog("%s", mismatchMessage);
        return false;
    }
    if (!readInt(length))
        return false;
    // A length the stream cannot hold is damage: nothing is allocated for it.
    if (*length < 0 || *length > getRemainingLength()) {
        GNLog("GNTypedStream inconsistency: Length %i runs past the end.", *length);
        return false;
    }
    return true;
}

bool GNTypedStream::readString(GNString* string)
{
    GN_ASSERT_TEXT(string, "s");
    int32_t length = 0;
    if (!readBlockHeader('*', &length, "GNTypedStream inconsistency: String expected."))
        return false;
    std::string characters(static_cast<size_t>(length), '\0');
    // All stored characters are consumed even if the text ends earlier: for "ab", a zero and "cd"
    // the stream moves on by 5 while the string becomes "ab".
    if (!readRaw(characters.data(), length))
        return false;
    // Set through the terminated text, so the text ends at a stored zero.
    string->setCString(characters.c_str());
    return true;
}

bool GNTypedStream::readBytes(void* bytes, int32_t length)
{
    GN_ASSERT_TEXT(length >= 0, "length >= 0");
    if (length > 0)
        GN_ASSERT_TEXT(bytes, "bytes");
    int32_t stored = 0;
    if (!readBlockHeader('b', &stored, nullptr))
        return false;
    // The header is already consumed here, so after a refusal the stream stands at the payload and
    // the same read cannot be repeated.
    if (stored != length) {
        GNLog("GNTypedStream inconsistency: Bytes of length %i expected.", length);
        return false;
    }
    return readRaw(bytes, length);
}

void* GNTypedStream::readAllocatedBytes(int32_t* length)
{
    GN_ASSERT_TEXT(length, "length");
    *length = -1;
    int32_t stored = 0;
    if (!readBlockHeader('b', &stored, nullptr))
        return nullptr;
    // A block of 0 bytes still gets an allocation of its own.
    void* block = GNMalloc(stored > 0 ? static_cast<size_t>(stored) : 1);
    // An empty block succeeds with a non-null pointer and length 0, which keeps it apart from a
    // failure.
    if (!block || !readRaw(block, stored)) {
        GNFree(block);
        return nullptr;
    }
    *length = stored;
    return block;
}
