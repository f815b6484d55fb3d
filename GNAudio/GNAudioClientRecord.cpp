/*
 * Builds and parses the byte records exchanged with a host. Outgoing records are assembled in a
 * vector and get their header from writeHeader, with integers in little-endian order; makeAnswer
 * alone leaves its bytes zero. Incoming bytes are checked by readHeader, and later fields are read
 * through bounds-checked accessors that give 0 outside the record. The functions share no state,
 * so the caller owns the buffers throughout.
 */
#include "GNAudio/GNAudioClientRecord.h"

#include <cstring>

#include <algorithm>
#include <limits>

namespace {

// The length prefix has 16 bits; appendString cuts longer text here so that prefix and content
// agree.
constexpr size_t kMaximumStringLength = std::numeric_limits<uint16_t>::max();

// Writes a count of UTF-16 units, not bytes, then each unit low byte first, with no terminator.
// "AB" becomes 02 00 41 00 42 00.
void appendString(std::vector<uint8_t>* record, const std::u16string& text)
{
    const size_t count = std::min(text.size(), kMaximumStringLength);
    record->push_back(static_cast<uint8_t>(count & 0xFF));
    record->push_back(static_cast<uint8_t>(count >> 8));
    for (size_t i = 0; i < count; ++i) {
        record->push_back(static_cast<uint8_t>(text[i] & 0xFF));
        record->push_back(static_cast<uint8_t>(text[i] >> 8));
    }
}

} // namespace

// Expects four readable bytes and checks nothing; readIntAt is the variant with bounds. Bytes are
// widened to unsigned before shifting, so a high top byte cannot overflow a signed int.
int32_t GNAudioClientRecord::readInt(const uint8_t* field)
{
    const uint32_t value = static_cast<uint32_t>(field[0]) | static_cast<uint32_t>(field[1]) << 8
        | static_cast<uint32_t>(field[2]) << 16 | static_cast<uint32_t>(field[3]) << 24;
    return static_cast<int32_t>(value);
}

namespace {

template <typename T>
T fieldAt(const uint8_t* record, size_t size, size_t offset)
{
    T value {};
    // The offset is tested first because size - offset would wrap around if it were larger. With
    // 20 bytes, an int at 16 fits; at 18 only 2 bytes remain and the answer is 0. memcpy allows
    // unaligned offsets.
    if (record && offset <= size && sizeof(T) <= size - offset)
        std::memcpy(&value, record + offset, sizeof(T));
    return value;
}

} // namespace

int32_t GNAudioClientRecord::readIntAt(const uint8_t* record, size_t size, size_t offset)
{
    return fieldAt<int32_t>(record, size, offset);
}

double GNAudioClientRecord::readDoubleAt(const uint8_t* record, size_t size, size_t offset)
{
    return fieldAt<double>(record, size, offset);
}

bool GNAudioClientRecord::readTempoEntries(const uint8_t* record, size_t size, const TempoLayout& layout,
    std::vector<TempoEntry>* entries, bool* last)
{
    // Emptied first, so a refused record leaves no old entries behind. `last` is set even when the
    // method then returns false.
    entries->clear();
    *last = readIntAt(record, size, 16) < 0;
    const int32_t count = readIntAt(record, size, 20);
    // Beat and tempo take 8 bytes each and the two integers 4 each, 24 in all; two leading times
    // add 16.
    const size_t fieldsSize = layout.hasTimes ? 40 : 24;
    // The order matters: the size test keeps the subtraction from wrapping, and the entry-size
    // test rules out a zero divisor. Dividing avoids overflow from a huge count. With 96 bytes
    // left and entries of 24, a count of 4 passes and 5 is refused before memory is reserved.
    if (count < 0 || size < layout.entriesOffset || layout.entrySize < fieldsSize
        || static_cast<size_t>(count) > (size - layout.entriesOffset) / layout.entrySize)
        return false;
    entries->reserve(static_cast<size_t>(count));
    for (int32_t e = 0; e < count; ++e) {
        size_t at = layout.entriesOffset + static_cast<size_t>(e) * layout.entrySize;
        TempoEntry entry;
        if (layout.hasTimes) {
            entry.hasSystemTime = true;
            entry.systemTime = readDoubleAt(record, size, at);
            entry.songTime = readDoubleAt(record, size, at + 8);
            // Steps over the times so that the offsets below serve both layouts.
            at += 16;
        }
        entry.beat = readDoubleAt(record, size, at);
        entry.tempo = readDoubleAt(record, size, at + 8);
        entry.numerator = readIntAt(record, size, at + 16);
        entry.denominator = readIntAt(record, size, at + 20);
        entries->push_back(entry);
    }
    return true;
}

void GNAudioClientRecord::writeInt(uint8_t* field, int32_t value)
{
    // Shifting the unsigned bits keeps negative values well defined; readInt restores them.
    const auto bits = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        field[i] = static_cast<uint8_t>(bits >> (8 * i));
}

bool GNAudioClientRecord::readHeader(const uint8_t* data, size_t size, Header* header)
{
    if (!data || size < kHeaderSize)
        return false;
    const auto length = static_cast<uint32_t>(readInt(data + 4));
    // The stated length may be shorter than the data but not longer. A negative one turns into a
    // huge unsigned number and is refused.
    if (length < kHeaderSize || length > size)
        return false;
    if (readInt(data + 8) != 0 || static_cast<uint32_t>(readInt(data + 12)) != kVersion)
        return false;
    // Filled only once the checks have passed; on false the caller's header is unchanged.
    header->kind = readInt(data);
    header->length = length;
    return true;
}

void GNAudioClientRecord::writeHeader(uint8_t* record, int32_t kind, uint32_t length)
{
    // Fills bytes 0 to 15, which the caller must have allocated.
    writeInt(record, kind);
    writeInt(record + 4, static_cast<int32_t>(length));
    writeInt(record + 8, 0);
    writeInt(record + 12, static_cast<int32_t>(kVersion));
}

std::vector<uint8_t> GNAudioClientRecord::makeShortRecord(int32_t kind, int32_t value)
{
    std::vector<uint8_t> record(kShortRecordSize, 0);
    writeHeader(record.data(), kind, kShortRecordSize);
    // The value follows directly after the header's 16 bytes.
    writeInt(record.data() + 16, value);
    return record;
}

std::vector<uint8_t> GNAudioClientRecord::makeStartUpRecord(const StartUp& startUp)
{
    std::vector<uint8_t> record(kStartUpFixedSize, 0);
    writeInt(record.data() + 16, startUp.preloadCount);
    writeInt(record.data() + 20, startUp.outputChannelCount);
    writeInt(record.data() + 24, startUp.bufferCount);
    writeInt(record.data() + 28, startUp.bufferSize);
    // This count is what separates the track names from stringA and stringB, which follow in the
    // same format.
    writeInt(record.data() + 32, static_cast<int32_t>(startUp.trackNames.size()));
    for (const std::u16string& name : startUp.trackNames)
        appendString(&record, name);
    appendString(&record, startUp.stringA);
    appendString(&record, startUp.stringB);
    // The length field counts from 40, four bytes beyond what the fields
    // and strings take; those bytes go out as zeros.
    const size_t length = record.size() + (kStartUpBaseLength - kStartUpFixedSize);
    record.resize(length, 0);
    // The header comes last because the length is known only now, and data() is fetched again
    // since growing the vector may have moved it. With no tracks and two empty strings the length
    // is 40 + 2 + 2 = 44.
    writeHeader(record.data(), kStartUpKind, static_cast<uint32_t>(length));
    return record;
}

std::vector<uint8_t> GNAudioClientRecord::makeAnswer()
{
    // Carries no header: its length field reads 0, so readHeader would refuse it.
    return std::vector<uint8_t>(kAnswerSize, 0);
}
