/*
 * Encodes a format 1 MIDI file directly into a GNFile, with numbers most significant byte first.
 * Sizes unknown in advance are written as placeholders and patched by seeking back: a track's
 * length when it ends, the track count on closing. Events must come in time order within a track,
 * because each stores its distance from the one before. A refused event or failed file operation
 * sets a lasting failure flag, after which further writes and moves return false.
 */
#include "Common/Model/SVMidiFileWriter.h"

#include "GNFoundation/GNFile.h"
#include "GNFoundation/GNLog.h"

#include <cmath>
#include <limits>

namespace {

// The count follows the chunk name (4 bytes), the header length (4) and the format (2).
constexpr int64_t kTrackCountOffset = 10;
constexpr uint32_t kLargestTrackCount = 0xFFFF;

// The data bytes a channel message has after its status byte.
int32_t dataBytesOfStatus(uint8_t status)
{
    // Program change (0xCn) and channel pressure (0xDn) have one data byte, the other channel
    // messages two.
    return status >= 0xC0 && status < 0xE0 ? 1 : 2;
}

} // namespace

SVMidiFileWriter::SVMidiFileWriter(GNFile* file, int64_t start)
    : _file(file)
    , _start(start)
{
}

SVMidiFileWriter::~SVMidiFileWriter() = default;

std::unique_ptr<SVMidiFileWriter> SVMidiFileWriter::open(GNFile* file)
{
    if (!file)
        return nullptr;
    // The starting position is remembered because the file need not begin at offset 0 of the
    // GNFile; close finds the track count relative to it.
    std::unique_ptr<SVMidiFileWriter> writer(new SVMidiFileWriter(file, file->getPosition()));
    static const uint8_t header[] = { 'M', 'T', 'h', 'd' };
    // The header body is 6 bytes: the format, a track count of 1 that close overwrites, and the
    // division.
    const bool written = writer->writeBytes(header, 4) && writer->writeLong(6) && writer->writeShort(1)
        && writer->writeShort(1) && writer->writeShort(static_cast<uint16_t>(writer->_division))
        && writer->beginTrack();
    return written ? std::move(writer) : nullptr;
}

bool SVMidiFileWriter::beginTrack()
{
    // A track still open is ended at its last event's time, with a delta of zero.
    if (_trackOpen && !endTrack(_lastTime))
        return false;
    if (_failed)
        return false;
    if (static_cast<uint32_t>(_trackIndex + 1) >= kLargestTrackCount)
        return refuse(0, "more tracks than a file counts");
    static const uint8_t chunk[] = { 'M', 'T', 'r', 'k' };
    // The zero length holds the place that endTrack fills in.
    if (!writeBytes(chunk, 4) || !writeLong(0))
        return false;
    ++_trackIndex;
    _lastTime = 0;
    // Reset after the chunk's name and length are written, since the length field counts just the
    // bytes that follow it.
    _chunkBytes = 0;
    _trackOpen = true;
    return true;
}

bool SVMidiFileWriter::endTrack(int32_t time)
{
    static const uint8_t endOfTrack[] = { 0xFF, 0x2F, 0x00 };
    if (!_trackOpen || !writeDelta(time) || !writeBytes(endOfTrack, 3))
        return false;
    const int64_t end = _file->getPosition();
    // Copied first, because writing the length field itself adds to _chunkBytes.
    const int32_t length = _chunkBytes;
    // The length field is the four bytes before the track's content. In a file starting at 0, a
    // first track of 20 bytes ends at 42, so its length goes to 42 - 20 - 4 = 18. The last move
    // returns to the end for the next chunk.
    if (!moveTo(end - length - 4) || !writeLong(static_cast<uint32_t>(length)) || !moveTo(end))
        return false;
    _chunkBytes = 0;
    _trackOpen = false;
    return true;
}

bool SVMidiFileWriter::writeTempo(int32_t time, float beatsPerMinute)
{
    // Microseconds per quarter note, rounded, in three bytes.
    const double microseconds = std::floor(60000000.0 / beatsPerMinute + 0.5);
    if (!std::isfinite(beatsPerMinute) || beatsPerMinute <= 0.0f || microseconds < 1.0 || microseconds > 0xFFFFFF)
        return refuse(time, "a tempo that three bytes cannot hold");
    const auto value = static_cast<uint32_t>(microseconds);
    // A tempo of 120 gives 500000 microseconds, stored as the bytes 07 A1 20.
    const uint8_t event[] = { 0xFF, 0x51, 0x03, static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
        static_cast<uint8_t>(value) };
    return writeDelta(time) && writeBytes(event, sizeof event);
}

bool SVMidiFileWriter::writeTimeSignature(int32_t time, const uint8_t bytes[4])
{
    // The four bytes are copied unchanged, so the caller must supply them in the file's encoding,
    // where the denominator is a power of two.
    const uint8_t event[] = { 0xFF, 0x58, 0x04, bytes[0], bytes[1], bytes[2], bytes[3] };
    return writeDelta(time) && writeBytes(event, sizeof event);
}

bool SVMidiFileWriter::writeKeySignature(int32_t time, const uint8_t bytes[2])
{
    const uint8_t event[] = { 0xFF, 0x59, 0x02, bytes[0], bytes[1] };
    return writeDelta(time) && writeBytes(event, sizeof event);
}

bool SVMidiFileWriter::writeMessage(int32_t time, const uint8_t* bytes, int32_t length)
{
    if (length < 1 || length > 4 || !bytes)
        return refuse(time, "a message of no bytes or more than four");
    const uint8_t status = bytes[0];
    if (status >= 0xF0) {
        // System messages are wrapped in an F7 escape event with an explicit length, so their
        // bytes are not checked against a channel message's layout.
        const uint8_t escape = 0xF7;
        return writeDelta(time) && writeBytes(&escape, 1) && writeVariableLength(static_cast<uint32_t>(length))
            && writeBytes(bytes, length);
    }
    // Without running status a reader takes every message by its own status
    // byte; one without, or with other data than its kind has, would make a
    // reader misread the rest of the track.
    if (status < 0x80 || length != 1 + dataBytesOfStatus(status))
        return refuse(time, "a channel message without its status byte or its data bytes");
    // A set high bit marks a status byte, so a reader would take such a data byte for the start of
    // another message.
    for (int32_t i = 1; i < length; ++i) {
        if (bytes[i] >= 0x80)
            return refuse(time, "a channel message with a data byte of 0x80 or above");
    }
    return writeDelta(time) && writeBytes(bytes, length);
}

bool SVMidiFileWriter::writeVariableLength(uint32_t value)
{
    // A fifth byte is no variable-length quantity any reader takes.
    if (value > kLargestVariableLength)
        return refuse(_lastTime, "a number beyond four bytes of a variable-length quantity");
    uint8_t bytes[4];
    int32_t count = 0;
    // Writes seven bits per byte, highest group first, with the top bit set on all but the last.
    // Leading zero groups are skipped, but zeros after the first written group are kept: 3072
    // becomes 98 00 and 16384 becomes 81 80 00. Zero still gives one byte.
    for (int32_t shift = 21; shift > 0; shift -= 7) {
        if (count > 0 || (value >> shift) != 0)
            bytes[count++] = static_cast<uint8_t>(0x80 | ((value >> shift) & 0x7F));
    }
    bytes[count++] = static_cast<uint8_t>(value & 0x7F);
    return writeBytes(bytes, count);
}

bool SVMidiFileWriter::writeShort(uint16_t value)
{
    const uint8_t bytes[] = { static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value) };
    return writeBytes(bytes, 2);
}

bool SVMidiFileWriter::writeLong(uint32_t value)
{
    const uint8_t bytes[] = { static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
        static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value) };
    return writeBytes(bytes, 4);
}

bool SVMidiFileWriter::close()
{
    if (_trackOpen && !endTrack(_lastTime))
        return false;
    if (_failed)
        return false;
    // The position returns to the end after the count is patched, so that the caller, who still
    // owns the open file, can go on from there.
    const int64_t end = _file->getPosition();
    return moveTo(_start + kTrackCountOffset) && writeShort(static_cast<uint16_t>(_trackIndex + 1)) && moveTo(end);
}

bool SVMidiFileWriter::writeDelta(int32_t time)
{
    // Widened to 64 bits so that the subtraction cannot overflow for distant times.
    const int64_t delta = static_cast<int64_t>(time) - _lastTime;
    if (delta < 0)
        return refuse(time, "an event before the one it follows");
    if (delta > kLargestVariableLength)
        return refuse(time, "a delta time beyond four bytes");
    if (!writeVariableLength(static_cast<uint32_t>(delta)))
        return false;
    // Moves on once the delta is written, so the next event is measured from this one.
    _lastTime = time;
    return true;
}

bool SVMidiFileWriter::writeBytes(const uint8_t* bytes, int32_t length)
{
    if (_failed)
        return false;
    // Compared by subtraction, because adding the length first could overflow the counter.
    if (_chunkBytes > std::numeric_limits<int32_t>::max() - length)
        return refuse(_lastTime, "a track longer than its length field holds");
    if (!_file->writeBytes(bytes, length)) {
        GNLog("SVMidiFileWriter: the file refused a write");
        _failed = true;
        return false;
    }
    _chunkBytes += length;
    return true;
}

bool SVMidiFileWriter::moveTo(int64_t position)
{
    if (_failed)
        return false;
    if (position < 0 || _file->setPosition(position) != position) {
        GNLog("SVMidiFileWriter: the file refused to move to %lld", static_cast<long long>(position));
        _failed = true;
        return false;
    }
    return true;
}

bool SVMidiFileWriter::refuse(int32_t time, const char* reason)
{
    // Logs the first refusal and stays silent once the writer has failed.
    if (!_failed)
        GNLog("SVMidiFileWriter: refused %s at %d ticks", reason, time);
    _failed = true;
    return false;
}
