/*
 * Checks the typed stream's byte format, in which each value is a one-byte tag followed by
 * big-endian data. Writer callbacks run against a stream on memory and one on a file, and the
 * bytes they leave are compared with literal bytes or fed to readers of the same two modes. Other
 * tests hand-build byte sequences to see how reads fail on a wrong tag, a bad length or the end of
 * the data. Writing to memory needs finishWriting() before the data is taken; writing to a file
 * closes the file first.
 */
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNFile.h"
#include "GNFoundation/GNRuntime.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNTypedStream.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Copies the bytes out, so the result does not depend on how long the data object lives.
std::vector<uint8_t> bytesOf(GNData* data)
{
    const auto* bytes = static_cast<const uint8_t*>(data->bytes());
    return std::vector<uint8_t>(bytes, bytes + data->getLength());
}

GNData* dataOf(const std::vector<uint8_t>& bytes)
{
    return GNData::createWithBytes(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// The bytes that `write` leaves, through a stream on memory and through one
// on a memory file: both modes must agree byte for byte.
std::vector<uint8_t> writtenInMemory(const std::function<void(GNTypedStream*)>& write)
{
    GNOwned<GNTypedStream> stream = GNTypedStream::allocAndInit();
    stream->initForWritingWithData(nullptr);
    write(stream.get());
    // Must come before getData() is read: until then the data's length still counts the unused
    // reserve, 1024 bytes for a fresh stream.
    stream->finishWriting();
    return bytesOf(stream->getData());
}

std::vector<uint8_t> writtenToFile(const std::function<void(GNTypedStream*)>& write)
{
    GNData* data = GNData::create();
    GNFile* file = GNFile::create();
    file->openDataForWriting(data);
    GNOwned<GNTypedStream> stream = GNTypedStream::allocAndInit();
    stream->initForWritingWithFile(file);
    write(stream.get());
    file->close();
    return bytesOf(data);
}

// The callback runs once per mode, so it must write the same values on each run.
struct GoldenCase {
    const char* name;
    std::function<void(GNTypedStream*)> write;
    std::vector<uint8_t> bytes;
};

class GNTypedStreamTest : public PoolTest {
protected:
    GNTypedStream* reader(const std::vector<uint8_t>& bytes)
    {
        GNTypedStream* stream = GNTypedStream::create();
        stream->initForReadingWithData(dataOf(bytes));
        return stream;
    }
    GNTypedStream* fileReader(const std::vector<uint8_t>& bytes)
    {
        GNFile* file = GNFile::create();
        file->openDataForReading(dataOf(bytes));
        GNTypedStream* stream = GNTypedStream::create();
        stream->initForReadingWithFile(file);
        return stream;
    }
};

TEST_F(GNTypedStreamTest, WritesTheGoldenBytesInBothModes)
{
    // Strings and blocks carry their length as a full tagged int, so "abc" is the tag 0x2A, then
    // 0x69 0 0 0 3, then three characters with no terminator. Numbers are in big-endian order:
    // 0.5f is 0x3F000000, -2.0 starts with 0xC0, and -2 is 0xFFFFFFFE.
    const GoldenCase cases[] = {
        { "int and float", [](GNTypedStream* s) { s->writeInt(1); s->writeFloat(0.5f); },
            { 0x69, 0, 0, 0, 1, 0x66, 0x3F, 0, 0, 0 } },
        { "string abc", [](GNTypedStream* s) { s->writeString(GNString::createWithCString("abc")); },
            { 0x2A, 0x69, 0, 0, 0, 3, 'a', 'b', 'c' } },
        { "empty string", [](GNTypedStream* s) { s->writeString(GNString::createWithCString("")); },
            { 0x2A, 0x69, 0, 0, 0, 0 } },
        { "empty block", [](GNTypedStream* s) { s->writeBytes(nullptr, 0); }, { 0x62, 0x69, 0, 0, 0, 0 } },
        { "double and char", [](GNTypedStream* s) { s->writeDouble(-2.0); s->writeChar('Y'); },
            { 0x64, 0xC0, 0, 0, 0, 0, 0, 0, 0, 0x63, 'Y' } },
        { "negative int", [](GNTypedStream* s) { s->writeInt(-2); }, { 0x69, 0xFF, 0xFF, 0xFF, 0xFE } },
    };
    for (const GoldenCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(writtenInMemory(c.write), c.bytes);
        EXPECT_EQ(writtenToFile(c.write), c.bytes);
    }
}

TEST_F(GNTypedStreamTest, ReadsBackEveryTypeInBothModes)
{
    // The zero inside the block would expose a reader that stops at a null byte.
    const uint8_t block[] = { 1, 2, 3, 0, 5 };
    auto write = [&](GNTypedStream* s) {
        s->writeInt(-7);
        s->writeFloat(1.25f);
        s->writeDouble(3.141592653589793);
        s->writeChar('x');
        s->writeString(GNString::createWithCString("text"));
        s->writeBytes(block, 5);
        // Read back through readAllocatedBytes(), which finds the length 3 in the stream, while
        // the block before it is read with the length given by the caller.
        s->writeBytes(block, 3);
    };
    for (GNTypedStream* stream : { reader(writtenInMemory(write)), fileReader(writtenToFile(write)) }) {
        int32_t i = 0;
        float f = 0;
        double d = 0;
        char c = 0;
        GNString* s = GNString::create();
        uint8_t copy[5] = {};
        ASSERT_TRUE(stream->readInt(&i));
        ASSERT_TRUE(stream->readFloat(&f));
        ASSERT_TRUE(stream->readDouble(&d));
        ASSERT_TRUE(stream->readChar(&c));
        ASSERT_TRUE(stream->readString(s));
        ASSERT_TRUE(stream->readBytes(copy, 5));
        int32_t length = 0;
        void* allocated = stream->readAllocatedBytes(&length);
        ASSERT_NE(allocated, nullptr);
        EXPECT_EQ(i, -7);
        EXPECT_EQ(f, 1.25f);
        EXPECT_EQ(d, 3.141592653589793);
        EXPECT_EQ(c, 'x');
        EXPECT_EQ(textOf(s), "text");
        EXPECT_EQ(std::vector<uint8_t>(copy, copy + 5), std::vector<uint8_t>(block, block + 5));
        EXPECT_EQ(length, 3);
        EXPECT_EQ(std::memcmp(allocated, block, 3), 0);
        // The caller owns the buffer that readAllocatedBytes() returns and must free it.
        GNFree(allocated);
        EXPECT_FALSE(stream->readInt(&i));  // the end
    }
}

TEST_F(GNTypedStreamTest, AWrongTagFailsWithoutConsumingAndFloatsSayWhatTheyFound)
{
    LogCapture log;
    GNTypedStream* stream = reader({ 0x69, 0, 0, 0, 9 });
    float f = 0;
    EXPECT_FALSE(stream->readFloat(&f));
    EXPECT_TRUE(log.contains("GNTypedStream inconsistency: Float expected, i read."));
    log.clear();
    double d = 0;
    EXPECT_FALSE(stream->readDouble(&d));
    char c = 0;
    EXPECT_FALSE(stream->readChar(&c));
    // Three refused reads leave the position at 0, so the int that is really there can still be
    // read.
    EXPECT_EQ(stream->getPosition(), 0);
    int32_t i = 0;
    ASSERT_TRUE(stream->readInt(&i));
    EXPECT_EQ(i, 9);

    // An int where a float is stored fails without a word.
    log.clear();
    GNTypedStream* floats = reader({ 0x66, 0x3F, 0, 0, 0 });
    EXPECT_FALSE(floats->readInt(&i));
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(floats->readFloat(&f));
    EXPECT_EQ(f, 0.5f);
}

TEST_F(GNTypedStreamTest, LengthsThatRunPastTheEndFailWithoutAllocating)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // The length is checked against what is left: the string claims 9 bytes and has 1, the huge
    // block claims 2147483647 and has 2, and 0xFFFFFFFE is -2. The last two end before a whole
    // length can be read.
    const Case cases[] = {
        { "string longer than the data", { 0x2A, 0x69, 0, 0, 0, 9, 'a' } },
        { "huge block", { 0x62, 0x69, 0x7F, 0xFF, 0xFF, 0xFF, 1, 2 } },
        { "negative length", { 0x62, 0x69, 0xFF, 0xFF, 0xFF, 0xFE } },
        { "length cut off", { 0x62, 0x69, 0 } },
        { "tag only", { 0x2A } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (GNTypedStream* stream : { reader(c.bytes), fileReader(c.bytes) }) {
            // A second reader in the same mode gives readString() a fresh start, whatever the
            // first read consumed. A stream with no data object is taken to be the file one.
            GNTypedStream* again = stream->getData() ? reader(c.bytes) : fileReader(c.bytes);
            int32_t length = 0;
            EXPECT_EQ(stream->readAllocatedBytes(&length), nullptr);
            // The length was set to 0 before the call, so -1 shows that a failed read writes it
            // too.
            EXPECT_EQ(length, -1);
            GNString* text = GNString::create();
            EXPECT_FALSE(again->readString(text));
        }
    }
    // A block of length 0 reads with an expected length of 0.
    EXPECT_TRUE(reader({ 0x62, 0x69, 0, 0, 0, 0 })->readBytes(nullptr, 0));
}

TEST_F(GNTypedStreamTest, AnotherBlockLengthIsRefusedAndLogged)
{
    LogCapture log;
    uint8_t buffer[4];
    // The stored length must equal the requested one: here 2 bytes are stored and 4 are asked for.
    EXPECT_FALSE(reader({ 0x62, 0x69, 0, 0, 0, 2, 1, 2 })->readBytes(buffer, 4));
    EXPECT_TRUE(log.contains("GNTypedStream inconsistency: Bytes of length 4 expected."));
}

TEST_F(GNTypedStreamTest, TheMemoryReserveIsCutAtTheEnd)
{
    GNOwned<GNTypedStream> stream = GNTypedStream::allocAndInit();
    stream->initForWritingWithData(nullptr);
    // The reserve counts as length from the start, before anything is written.
    EXPECT_EQ(stream->getData()->getLength(), 1024);
    for (int i = 0; i < 300; ++i)
        stream->writeInt(i);
    stream->finishWriting();
    // Each int takes 5 bytes, a tag and four of value, so 300 of them make 1500. That is more than
    // the first 1024, so the test covers growth as well as the final cut.
    EXPECT_EQ(stream->getData()->getLength(), 1500);
}

} // namespace
