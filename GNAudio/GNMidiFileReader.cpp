/*
 * Walks the bytes of a standard MIDI file once from front to back and reports what it decodes to a
 * delegate straight away. An initialiser sets the data and the delegate; parse then locks the data
 * and runs readFile, which reads the header and as many tracks as it announces, each by repeating
 * readEvent until the end-of-track event. The reading methods share one cursor and one count of
 * remaining bytes, which parse sets up and skip moves together. They answer failure through their
 * return values, and parse turns a failure into an exception.
 */
#include "GNAudio/GNMidiFileReader.h"

#include "GNFoundation/GNData.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNRuntime.h"
#include "GNFoundation/GNString.h"

#include <algorithm>
#include <cstring>
#include <limits>

GN_DEFINE_CLASS(GNMidiFileReader, GNObject) { }

namespace {

constexpr const char* kReaderException = "GNMidiFileReaderException";
// A standard MIDI file's variable-length numbers take at most four bytes
// (28 bits); a longer one only comes from a damaged file.
constexpr int32_t kMaximumVariableLengthBytes = 4;

} // namespace

GNMidiFileReader::~GNMidiFileReader()
{
    // The scratch buffer is raw memory kept from event to event, so it goes with the reader
    // itself; releaseObjects drops only the reference to the data.
    GNFree(_scratch);
}

void GNMidiFileReader::releaseObjects()
{
    _data.reset();
    GNObject::releaseObjects();
}

void GNMidiFileReader::initWithData(GNData* data, GNMidiFileReaderDelegate* delegate)
{
    _data = data;
    // The reading methods call the delegate without testing it for null; with no delegate given,
    // the reader's own empty operations take the calls.
    _delegate = delegate ? delegate : this;
    _cursor = nullptr;
    _remaining = 0;
    _division = 0;
    _format = 0;
    _trackCount = 0;
    _trackIndex = 0;
    _runningStatus = 0;
}

void GNMidiFileReader::initWithContentsOfFile(GNFilePath* path, GNMidiFileReaderDelegate* delegate)
{
    initWithData(path ? GNData::createWithContentsOfFilePath(path) : nullptr, delegate);
}

// --- File type -------------------------------------------------------------------

GNFileType* GNMidiFileReader::getMidiFileType()
{
    // The static is initialised once, even when several threads ask first, so each caller gets the
    // same object.
    static GNFileType* type
        = GNFileType::createPermanentType("MIDI File Format", "global.midi", { "midi", "mid" }, { "MIDI", "Midi" });
    return type;
}

void GNMidiFileReader::registerMidiFileType()
{
    GNFileType::registerFileType(getMidiFileType());
}

// --- Parsing -----------------------------------------------------------------------

void GNMidiFileReader::parse()
{
    _cursor = nullptr;
    _remaining = 0;
    _division = 0;
    _format = 0;
    _trackCount = 0;
    _trackIndex = 0;
    _runningStatus = 0;
    if (!_delegate)
        _delegate = this;
    // Starts as a failure, so missing or empty data raises in the same way as a malformed file.
    int32_t result = -1;
    if (_data && _data->getLength() > 0) {
        _data->lock();
        _cursor = static_cast<const uint8_t*>(_data->bytes());
        // The count has 32 bits: of longer data only the first 4294967295 bytes are read.
        _remaining = static_cast<uint32_t>(
            std::clamp<int64_t>(_data->getLength(), 0, std::numeric_limits<uint32_t>::max()));
        GN_DURING
            result = readFile();
        GN_HANDLER
            // A delegate's exception passes on with the data unlocked.
            _cursor = nullptr;
            _data->unlock();
            localException->raise();
        GN_ENDHANDLER
        _cursor = nullptr;
        _remaining = 0;
        _data->unlock();
    }
    if (result != 0)
        GNException::raiseWithName(kReaderException);
}

int32_t GNMidiFileReader::readFile()
{
    if (_remaining < 4 || std::memcmp(_cursor, "MThd", 4) != 0)
        return -1;
    skip(4);
    if (readHeader() != 0)
        return -2;
    // The header's count decides: each track has to begin exactly where the one before stopped,
    // bytes after the last track are not looked at, and a count of 0 succeeds without reading a
    // track.
    for (uint32_t track = 0; track < _trackCount; ++track) {
        // Set before the track is read, because the delegate may ask for the index during its
        // calls.
        _trackIndex = static_cast<uint16_t>(track);
        if (readTrack() != 0)
            return -3;
    }
    return 0;
}

int32_t GNMidiFileReader::readHeader()
{
    uint32_t length = 0;
    if (!readUInt32(&length))
        return -1;
    if (length < 6)
        return -2;
    if (!readUInt16(&_format))
        return -3;
    if (!readUInt16(&_trackCount))
        return -4;
    if (!readUInt16(&_division))
        return -5;
    // The length is at least 6 here, so the subtraction cannot wrap. A header of length 8 has 2
    // further bytes, which must be present and are passed over after the delegate call.
    if (length - 6 > _remaining)
        return -6;
    _delegate->midiFileReaderDidReadHeader(this, _format, _trackCount, _division);
    skip(length - 6);
    return 0;
}

int32_t GNMidiFileReader::readTrack()
{
    // These three belong to a single track. A status left from the track before would let a data
    // byte without a status pass as an event.
    _runningStatus = 0;
    _endOfTrack = 0;
    _tick = 0;
    if (_remaining < 4 || std::memcmp(_cursor, "MTrk", 4) != 0)
        return -1;
    skip(4);
    // The declared length is not used: a track ends at its end-of-track
    // event. Every event consumes bytes, so the loop ends with the data.
    uint32_t length = 0;
    if (!readUInt32(&length))
        return -2;
    while (!_endOfTrack)
        if (readEvent() != 0)
            return -3;
    return 0;
}

int32_t GNMidiFileReader::readEvent()
{
    uint32_t delta = 0;
    if (!readVariableLength(&delta))
        return -1;
    // Added before the event is decoded, so the delegate sees the event's own tick: after delta
    // times of 96 and 48 it reads 144.
    _tick += delta;
    // A track closes with FF 2F 00, so even a one-byte event has at least three bytes from here to
    // the end; fewer means the data is cut short.
    if (_remaining < 3)
        return -2;
    uint8_t status = 0;
    bool runningStatus = false;
    if (_cursor[0] & 0x80) {
        // A written status replaces the kept one, which stays 0 until the new event has been read
        // whole.
        _runningStatus = 0;
        readByte(&status);
    } else {
        // The byte at the cursor is already data and is not consumed here. After 90 3C 40, a delta
        // time followed by 3E 40 is read as 90 3E 40.
        status = _runningStatus;
        runningStatus = true;
        if (status == 0)
            return -3;
    }
    uint8_t data1 = 0;
    uint8_t data2 = 0;
    // The status fixes how many data bytes follow: 93 3C 64 takes two, while C3 05 takes one and
    // reaches the delegate with a second data byte of 0.
    if ((status >= 0x80 && status <= 0xBF) || (status >= 0xE0 && status <= 0xEF) || status == 0xF2) {
        if (!readByte(&data1) || !readByte(&data2))
            return -8;
        _delegate->midiFileReaderDidReadChannelMessage(this, status, data1, data2);
    } else if ((status >= 0xC0 && status <= 0xDF) || status == 0xF1 || status == 0xF3) {
        if (!readByte(&data1))
            return -7;
        _delegate->midiFileReaderDidReadChannelMessage(this, status, data1, 0);
    } else if (status == 0xF6 || (status >= 0xF8 && status <= 0xFC) || status == 0xFE) {
        _delegate->midiFileReaderDidReadChannelMessage(this, status, 0, 0);
    } else if (status == 0xF0) {
        if (readSysEx(runningStatus) != 0)
            return -4;
    } else if (status == 0xFF) {
        if (readMetaEvent() != 0)
            return -5;
    } else {
        return -9;  // 0xF4, 0xF5, 0xF7, 0xFD
    }
    _runningStatus = status;
    return 0;
}

int32_t GNMidiFileReader::readSysEx(bool runningStatus)
{
    uint32_t length = 0;
    if (!readVariableLength(&length))
        return -1;
    if (length > _remaining)
        return -2;
    // One byte more than the length leaves room for the status put in front after a running
    // status. The length has at most 28 bits, so adding 1 cannot overflow.
    if (!growScratch(length + 1))
        return -2;
    uint32_t count = 0;
    if (runningStatus)
        _scratch[count++] = _runningStatus;
    std::memcpy(_scratch + count, _cursor, length);
    count += length;
    skip(length);
    _delegate->midiFileReaderDidReadSysEx(this, static_cast<int32_t>(count), _scratch);
    return 0;
}

int32_t GNMidiFileReader::readMetaEvent()
{
    uint8_t type = 0;
    if (!readByte(&type))
        return -1;
    // Types with a fixed layout have a one-byte length, the others a
    // variable-length one.
    const bool shortLength = type == 0x00 || type == 0x2F || type == 0x51 || type == 0x54 || type == 0x58
        || type == 0x59;
    uint32_t length = 0;
    if (shortLength) {
        uint8_t byte = 0;
        if (!readByte(&byte))
            return -2;
        length = byte;
    } else if (!readVariableLength(&length)) {
        return -2;
    }
    if (length > _remaining)
        return -3;
    // The payload is read through this pointer while the cursor stays where it is, so the single
    // skip after the switch serves each type that gets there.
    const uint8_t* payload = _cursor;
    switch (type) {
    case 0x00:
        if (length != 0 && length != 2)
            return -4;
        // The number is stored high byte first: 01 02 gives 258. An event without a payload
        // reports 0.
        _delegate->midiFileReaderDidReadSequenceNumber(this,
            length == 0 ? 0 : static_cast<uint16_t>(payload[0] << 8 | payload[1]));
        break;
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x06:
    case 0x07:
    case 0x08:
    case 0x09:
        // Text in the file has no terminator, so it is copied to the scratch buffer with room for
        // a 0 byte; the reported length does not count that byte.
        if (!growScratch(length + 1))
            return -9;
        std::memcpy(_scratch, payload, length);
        _scratch[length] = 0;
        _delegate->midiFileReaderDidReadText(this, type, static_cast<int32_t>(length),
            reinterpret_cast<const char*>(_scratch));
        break;
    case 0x2F:
        _delegate->midiFileReaderDidReadEndOfTrack(this);
        // This ends the loop in readTrack, whatever length the track declared.
        _endOfTrack = 1;
        return 0;  // the payload, if any, stays in place
    case 0x51:
        if (length != 3)
            return -6;
        // Three bytes, high byte first: 07 A1 20 gives 500000 microseconds per quarter note, which
        // is 120 quarter notes a minute.
        _delegate->midiFileReaderDidReadTempo(this,
            static_cast<uint32_t>(payload[0]) << 16 | static_cast<uint32_t>(payload[1]) << 8 | payload[2]);
        break;
    case 0x54:
        if (length != 5)
            return -7;
        _delegate->midiFileReaderDidReadSmpteOffset(this, payload[0], payload[1], payload[2], payload[3],
            payload[4]);
        break;
    case 0x58:
        if (length != 4)
            return -8;
        // 2 to the stored power, truncated to a byte: 0 from 2^8 on.
        _delegate->midiFileReaderDidReadTimeSignature(this, payload[0],
            static_cast<uint8_t>(payload[1] < 8 ? 1u << payload[1] : 0u), payload[2], payload[3]);
        break;
    case 0x59:
        if (length != 2)
            return -8;
        _delegate->midiFileReaderDidReadKeySignature(this, payload[0], payload[1]);
        break;
    default:
        _delegate->midiFileReaderDidReadMetaEvent(this, type, static_cast<int32_t>(length), payload);
        break;
    }
    skip(length);
    return 0;
}

// --- Primitive reads ------------------------------------------------------------------

bool GNMidiFileReader::readByte(uint8_t* value)
{
    if (_remaining < 1)
        return false;
    *value = *_cursor;
    skip(1);
    return true;
}

// Puts the high byte first, as the format stores numbers: 01 E0 gives 480. When too few bytes
// remain, neither the cursor nor the value changes.
bool GNMidiFileReader::readUInt16(uint16_t* value)
{
    if (_remaining < 2)
        return false;
    *value = static_cast<uint16_t>(_cursor[0] << 8 | _cursor[1]);
    skip(2);
    return true;
}

bool GNMidiFileReader::readUInt32(uint32_t* value)
{
    if (_remaining < 4)
        return false;
    *value = static_cast<uint32_t>(_cursor[0]) << 24 | static_cast<uint32_t>(_cursor[1]) << 16
        | static_cast<uint32_t>(_cursor[2]) << 8 | _cursor[3];
    skip(4);
    return true;
}

// Each byte adds seven bits, high ones first, and a set top bit announces another byte: 81 48
// gives 1 * 128 + 72 = 200. A fourth byte with its top bit set fails, and the bytes read so far
// stay consumed.
bool GNMidiFileReader::readVariableLength(uint32_t* value)
{
    uint32_t result = 0;
    for (int32_t count = 0; count < kMaximumVariableLengthBytes; ++count) {
        uint8_t byte = 0;
        if (!readByte(&byte))
            return false;
        result = (result << 7) | (byte & 0x7F);
        if (!(byte & 0x80)) {
            *value = result;
            return true;
        }
    }
    return false;
}

// The count is limited to what remains, so the cursor can reach the end of the data but not pass
// it.
void GNMidiFileReader::skip(uint32_t count)
{
    count = std::min(count, _remaining);
    _cursor += count;
    _remaining -= count;
}

// The buffer only grows, so later events of the same size or smaller reuse it. Pointer and
// capacity change together and only after success; a failed request leaves both as they were.
bool GNMidiFileReader::growScratch(uint32_t capacity)
{
    if (capacity <= _scratchCapacity)
        return true;
    void* grown = GNRealloc(_scratch, capacity);
    if (!grown)
        return false;
    _scratch = static_cast<uint8_t*>(grown);
    _scratchCapacity = capacity;
    return true;
}
