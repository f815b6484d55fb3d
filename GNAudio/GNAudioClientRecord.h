#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The records the client devices exchange with a host over process-bridge
// channels. Every record opens with four little-endian 32-bit fields: its
// kind, its total length in bytes, 0 and the version 0x02060009. A host is
// another program: what it sends is read only through readHeader, which
// checks every field against the bytes that arrived.
class GNAudioClientRecord {
public:
    static constexpr uint32_t kVersion = 0x02060009;
    static constexpr size_t kHeaderSize = 16;
    static constexpr size_t kShortRecordSize = 72;
    static constexpr size_t kAnswerSize = 4;
    static constexpr int32_t kStartUpKind = 0;
    // The start-up record's length field before its strings; it counts four
    // bytes more than the fixed fields take.
    static constexpr uint32_t kStartUpBaseLength = 40;
    static constexpr size_t kStartUpFixedSize = 36;

    struct Header {
        int32_t kind = 0;
        uint32_t length = 0;
    };

    // A song time of this value means none is given.
    static constexpr double kNoSongTime = -8765.0;

    // One entry of a host's tempo map: where a tempo and a signature begin.
    struct TempoEntry {
        bool hasSystemTime = false;
        double systemTime = 0.0;
        double songTime = kNoSongTime;
        double beat = 0.0;
        double tempo = 0.0;
        int32_t numerator = 0;
        int32_t denominator = 0;
    };

    // Where a host's tempo map packet keeps its entries: the offset of the
    // first, the size of each, and whether each begins with a system time
    // and a song time (doubles) before its beat, tempo (doubles),
    // numerator and denominator (32-bit).
    struct TempoLayout {
        size_t entriesOffset = 0;
        size_t entrySize = 0;
        bool hasTimes = false;
    };

    // What a start-up record tells the host. A string longer than 65535
    // UTF-16 code units is cut there; a missing string is an empty one.
    struct StartUp {
        int32_t preloadCount = 0;
        int32_t outputChannelCount = 0;
        int32_t bufferCount = 0;
        int32_t bufferSize = 0;
        std::vector<std::u16string> trackNames;
        std::u16string stringA;
        std::u16string stringB;
    };

    // The header of a received record, or false when the record is to be
    // dropped: fewer bytes than a header, a length field below the header or
    // beyond the bytes that arrived, a third field other than 0, or another
    // version.
    static bool readHeader(const uint8_t* data, size_t size, Header* header);
    static void writeHeader(uint8_t* record, int32_t kind, uint32_t length);
    static int32_t readInt(const uint8_t* field);
    // The field at `offset` of a record of `size` bytes, or 0 when the
    // record ends before the field does: what a peer's short record reads as.
    static int32_t readIntAt(const uint8_t* record, size_t size, size_t offset);
    static double readDoubleAt(const uint8_t* record, size_t size, size_t offset);
    static void writeInt(uint8_t* field, int32_t value);
    // The entries of a tempo map packet (count at 20) and whether it is the
    // last one (a negative marker at 16). False, with no entries, when the
    // count is negative or the entries do not fit into the record.
    static bool readTempoEntries(const uint8_t* record, size_t size, const TempoLayout& layout,
        std::vector<TempoEntry>* entries, bool* last);

    // A 72-byte record of the client: the header, the value at 16, zeros.
    static std::vector<uint8_t> makeShortRecord(int32_t kind, int32_t value);
    // Kind 0: the fixed fields, then the track names' count, the names,
    // string A and string B, each a 16-bit count and its code units. The
    // record is as long as its length field says: the four bytes the field
    // counts beyond the strings are zeros, so a host reading the whole
    // length never reads past what was sent.
    static std::vector<uint8_t> makeStartUpRecord(const StartUp& startUp);
    // What every record a client receives is answered with: a 32-bit 0.
    static std::vector<uint8_t> makeAnswer();
};
