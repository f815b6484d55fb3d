// The records of the client devices: the start-up record a host reads, the
// short records and answers, and the header check every received record
// passes before anything of it is read.
#include "GNAudio/GNAudioClientRecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Joins four bytes with the lowest first, so 09 00 06 02 reads as 0x02060009. Each byte is widened
// to unsigned before its shift, since a byte of 0x80 or more moved up by 24 would not fit a signed
// int. The at() calls throw on a record that is too short, which fails the test instead of reading
// past the end.
uint32_t fieldAt(const std::vector<uint8_t>& record, size_t offset)
{
    return static_cast<uint32_t>(record.at(offset)) | static_cast<uint32_t>(record.at(offset + 1)) << 8
        | static_cast<uint32_t>(record.at(offset + 2)) << 16 | static_cast<uint32_t>(record.at(offset + 3)) << 24;
}

// The host's reading of a start-up record: the strings in order, each a
// 16-bit count and its code units.
struct ReadStartUp {
    std::vector<std::u16string> strings;
    // Offset of the first byte after the last string read.
    size_t end = 0;
};

// The record doesn't mark where its strings stop, so the caller passes how many to read: the track
// names plus two.
ReadStartUp readStrings(const std::vector<uint8_t>& record, size_t count)
{
    ReadStartUp read;
    // Nine four-byte fields, at offsets 0 to 32, come before the strings.
    size_t at = 36;
    for (size_t s = 0; s < count; ++s) {
        const size_t n = record.at(at) | record.at(at + 1) << 8;
        at += 2;
        std::u16string text;
        for (size_t i = 0; i < n; ++i, at += 2)
            text.push_back(static_cast<char16_t>(record.at(at) | record.at(at + 1) << 8));
        read.strings.push_back(text);
    }
    read.end = at;
    return read;
}

struct StartUpCase {
    const char* what;
    std::vector<std::u16string> trackNames;
    std::u16string stringA;
    std::u16string stringB;
    // The whole record in bytes: 36 of fields, two plus twice the code units for each string, and
    // four at the end. For Bass and Drums that is 36 + 10 + 12 + 2 + 2 + 4 = 66.
    uint32_t length;
};

const StartUpCase kStartUpCases[] = {
    { "no open document: no names, two empty strings", {}, u"", u"", 44 },
    { "two track names", { u"Bass", u"Drums" }, u"", u"", 66 },
    { "string A alone", {}, u"Host", u"", 52 },
    { "both strings", {}, u"A", u"BC", 50 },
    { "names beyond Latin-1 count code units", { u"Caf\u00e9 \u266a" }, u"", u"", 58 },
    { "an empty track title", { u"" }, u"", u"", 46 },
};

} // namespace

TEST(GNAudioClientRecord, AStartUpRecordCarriesItsFieldsAndStringsAndIsAsLongAsItsLengthSays)
{
    for (const StartUpCase& c : kStartUpCases) {
        SCOPED_TRACE(c.what);
        GNAudioClientRecord::StartUp startUp;
        // The four numbers differ from one another, so two fields written in each other's place
        // would show.
        startUp.preloadCount = 2;
        startUp.outputChannelCount = 6;
        startUp.bufferCount = 8;
        startUp.bufferSize = 2048;
        startUp.trackNames = c.trackNames;
        startUp.stringA = c.stringA;
        startUp.stringB = c.stringB;
        const std::vector<uint8_t> record = GNAudioClientRecord::makeStartUpRecord(startUp);

        EXPECT_EQ(fieldAt(record, 0), 0u);
        EXPECT_EQ(fieldAt(record, 4), c.length);
        EXPECT_EQ(fieldAt(record, 8), 0u);
        EXPECT_EQ(fieldAt(record, 12), 0x02060009u);
        EXPECT_EQ(fieldAt(record, 16), 2u);
        EXPECT_EQ(fieldAt(record, 20), 6u);
        EXPECT_EQ(fieldAt(record, 24), 8u);
        EXPECT_EQ(fieldAt(record, 28), 2048u);
        EXPECT_EQ(fieldAt(record, 32), c.trackNames.size());
        // Stops the test here on a wrong size, before the strings are walked.
        ASSERT_EQ(record.size(), c.length);

        const ReadStartUp read = readStrings(record, c.trackNames.size() + 2);
        std::vector<std::u16string> expected = c.trackNames;
        expected.push_back(c.stringA);
        expected.push_back(c.stringB);
        EXPECT_EQ(read.strings, expected);
        // The length counts four bytes beyond the strings; they go out as zeros.
        ASSERT_EQ(read.end + 4, record.size());
        EXPECT_EQ(fieldAt(record, read.end), 0u);
    }
}

TEST(GNAudioClientRecord, AStringLongerThanItsSixteenBitCountIsCutAtTheLimit)
{
    GNAudioClientRecord::StartUp startUp;
    // 70000 does not fit in 16 bits: a count that merely wrapped would say 4464, and the reader
    // would take the remaining units for the next strings.
    startUp.trackNames = { std::u16string(70000, u'x') };
    startUp.stringA = u"after";
    const std::vector<uint8_t> record = GNAudioClientRecord::makeStartUpRecord(startUp);
    const ReadStartUp read = readStrings(record, 3);
    EXPECT_EQ(read.strings[0].size(), 65535u);
    // Finding this string whole shows that the units past the limit were left out of the record,
    // not just out of the count.
    EXPECT_EQ(read.strings[1], u"after");
    EXPECT_EQ(fieldAt(record, 4), record.size());
}

namespace {

struct HeaderCase {
    const char* what;
    // Passed to readHeader as the number of bytes it may look at; the buffer itself can be larger.
    size_t size;          // the bytes that arrived
    // 0xFFFFFFF0 is -16 when signed, which a signed comparison would let pass as no longer than
    // the 72 bytes that arrived.
    uint32_t length;      // the length field
    uint32_t third;       // the field that must be 0
    uint32_t version;
    bool accepted;
};

const HeaderCase kHeaderCases[] = {
    { "a record of exactly its length", 72, 72, 0, 0x02060009, true },
    { "a bare header", 16, 16, 0, 0x02060009, true },
    { "more bytes than the record: the rest is not the record's", 96, 72, 0, 0x02060009, true },
    { "another version", 72, 72, 0, 0x02060008, false },
    { "a version of another byte order", 72, 72, 0, 0x09000602, false },
    { "a third field other than 0", 72, 72, 1, 0x02060009, false },
    { "a length beyond what arrived", 72, 73, 0, 0x02060009, false },
    { "a length shorter than a header", 72, 15, 0, 0x02060009, false },
    { "a length that is negative as a signed value", 72, 0xFFFFFFF0u, 0, 0x02060009, false },
    { "fewer bytes than a header", 15, 15, 0, 0x02060009, false },
    { "nothing at all", 0, 0, 0, 0x02060009, false },
};

} // namespace

TEST(GNAudioClientRecord, AReceivedRecordIsReadOnlyWhenItsHeaderFitsTheBytesThatArrived)
{
    for (const HeaderCase& c : kHeaderCases) {
        SCOPED_TRACE(c.what);
        // At least 16 bytes are allocated even for sizes 15 and 0, so that writing the header
        // below stays within the buffer.
        std::vector<uint8_t> bytes(std::max<size_t>(c.size, 16), 0xAB);
        GNAudioClientRecord::writeHeader(bytes.data(), 42, c.length);
        // Written after writeHeader, so that the case's third field and version are the ones that
        // stand.
        GNAudioClientRecord::writeInt(bytes.data() + 8, static_cast<int32_t>(c.third));
        GNAudioClientRecord::writeInt(bytes.data() + 12, static_cast<int32_t>(c.version));
        GNAudioClientRecord::Header header;
        // A value no case writes, so a rejected header that still filled in the kind would be
        // noticed.
        header.kind = -1;
        const bool accepted = GNAudioClientRecord::readHeader(bytes.data(), c.size, &header);
        EXPECT_EQ(accepted, c.accepted);
        if (accepted) {
            EXPECT_EQ(header.kind, 42);
            // With 96 bytes arrived and a length of 72, this has to be 72, the record's own
            // length.
            EXPECT_EQ(header.length, c.length);
        } else {
            EXPECT_EQ(header.kind, -1) << "a dropped record tells nothing";
        }
    }
}

TEST(GNAudioClientRecord, ShortRecordsAndAnswersHaveTheirFixedSizes)
{
    // A negative value shows that the sign survives writing and reading back.
    const std::vector<uint8_t> record = GNAudioClientRecord::makeShortRecord(7, -12345);
    ASSERT_EQ(record.size(), 72u);
    GNAudioClientRecord::Header header;
    ASSERT_TRUE(GNAudioClientRecord::readHeader(record.data(), record.size(), &header));
    EXPECT_EQ(header.kind, 7);
    EXPECT_EQ(header.length, 72u);
    EXPECT_EQ(GNAudioClientRecord::readInt(record.data() + 16), -12345);
    // The header takes bytes 0 to 15 and the value 16 to 19; the other 52 are padding and must be
    // zero.
    for (size_t i = 20; i < record.size(); ++i)
        EXPECT_EQ(record[i], 0) << "byte " << i;
    // An answer is four zero bytes without a header, so readHeader would not accept it.
    EXPECT_EQ(GNAudioClientRecord::makeAnswer(), std::vector<uint8_t>(4, 0));
}
