/*
 * Checks one file class over its two kinds of storage, a growing block of memory and a file on
 * disk, with the same typed and raw calls. Tests open, write, close, and then compare the
 * resulting bytes with literals or with a plain stream's reading. Closing matters for memory
 * files, because only then does the data shrink to what was really written. Position, short reads
 * and failed opens get most of the attention, since callers parse formats by them.
 */
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNFile.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNString.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <functional>

#include <cmath>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

// Null and empty data both become an empty string before the byte pointer is touched. The explicit
// length keeps zero bytes that a C string would stop at.
std::string bytesOf(GNData* data)
{
    if (!data || data->getLength() == 0)
        return "";
    return std::string(static_cast<const char*>(data->bytes()), static_cast<size_t>(data->getLength()));
}

class GNFileTest : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        char pattern[] = "/tmp/gn-file-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        _folder = pattern;
    }
    void TearDown() override
    {
        std::filesystem::remove_all(_folder);
        PoolTest::TearDown();
    }
    GNFilePath* path(const std::string& name)
    {
        return GNFilePath::createWithPosixPath(GNString::createWithCString((_folder + "/" + name).c_str()));
    }
    // Reads through a standard stream and not through GNFile, so a mistake made the same way in
    // writing and reading cannot hide. A missing file reads as empty.
    std::string read(const std::string& name)
    {
        std::ifstream in(_folder + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string _folder;
};

TEST_F(GNFileTest, TypedValuesAreBigEndianUnlessSwappingIsOff)
{
    GNData* data = GNData::create();
    GNFile* file = GNFile::create();
    file->openDataForWriting(data);
    EXPECT_TRUE(file->writeInt(0x01020304));
    EXPECT_TRUE(file->writeShort(0x0506));
    EXPECT_TRUE(file->writeLongLong(0x0708090A0B0C0D0Ell));
    EXPECT_TRUE(file->writeFloat(1.5f));
    EXPECT_TRUE(file->writeDouble(-2.25));
    EXPECT_TRUE(file->writeChar('Z'));
    // From here values go out in the machine's own order, so the last int appears as 04 03 02 01
    // on a little-endian machine.
    file->setSwapsBytes(false);
    EXPECT_TRUE(file->writeInt(0x01020304));
    file->close();
    // The 31 bytes are 4 + 2 + 8 + 4 + 8 + 1 and the 4 of the unswapped int. The count must be
    // given because the text contains zeros. 1.5f is 3F C0 00 00, and -2.25 starts with C0 02.
    EXPECT_EQ(bytesOf(data), std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D\x0E"
                                         "\x3F\xC0\x00\x00\xC0\x02\x00\x00\x00\x00\x00\x00Z\x04\x03\x02\x01",
                                 31));
    file->openDataForReading(data);
    // The same object is reused with swapping turned off, so it has to be turned on again before
    // the values can be read back.
    file->setSwapsBytes(true);
    int32_t i = 0;
    int16_t s = 0;
    int64_t l = 0;
    float f = 0;
    double d = 0;
    char c = 0;
    // The reads must follow the order of writing, since nothing in the bytes marks where a value
    // starts or what type it has.
    EXPECT_TRUE(file->readInt(&i) && file->readShort(&s) && file->readLongLong(&l) && file->readFloat(&f)
        && file->readDouble(&d) && file->readChar(&c));
    EXPECT_EQ(i, 0x01020304);
    EXPECT_EQ(s, 0x0506);
    EXPECT_EQ(l, 0x0708090A0B0C0D0Ell);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(d, -2.25);
    EXPECT_EQ(c, 'Z');
}

TEST_F(GNFileTest, MemoryFilesGrowInBlocksAndHandTheirLengthBack)
{
    GNData* data = GNData::create();
    GNFile* file = GNFile::create();
    file->openDataForWriting(data);
    file->writeBytes("12345", 5);
    // While the file is open the data's length is its reserved space, a whole block for 5 bytes.
    // Anyone reading the length before close() gets 16384.
    EXPECT_EQ(data->getLength(), 16384);
    file->close();
    EXPECT_EQ(bytesOf(data), "12345");

    GNData* block = GNData::create();
    file->openDataForWriting(block);
    // Filling a block exactly is the edge case: the data already grows to a second block, and
    // close() must still cut it back to 16384.
    std::string exactly(16384, 'b');
    file->writeBytes(exactly.data(), 16384);
    EXPECT_EQ(block->getLength(), 32768);
    file->close();
    EXPECT_EQ(block->getLength(), 16384);

    // Nothing written over a data that held bytes leaves it empty.
    file->openDataForWriting(data);
    file->close();
    EXPECT_EQ(data->getLength(), 0);

    GNData* appended = GNData::createWithBytes("abc", 3);
    file->openDataForAppending(appended);
    file->writeBytes("def", 3);
    file->close();
    EXPECT_EQ(bytesOf(appended), "abcdef");
}

TEST_F(GNFileTest, TypedReadsNeedTheWholeValue)
{
    // Fewer bytes left than each value needs: false, the value untouched and
    // the position where it was.
    struct Case {
        const char* name;
        int32_t size;
        // Whether the read failed and left its value as it was.
        std::function<bool(GNFile*)> failsUntouched;
    };
    // Each lambda starts from a recognisable nonzero value, so a read that cleared or partly
    // filled it before failing would show.
    const Case cases[] = {
        { "short", 2, [](GNFile* f) { int16_t v = 0x7777; return !f->readShort(&v) && v == 0x7777; } },
        { "int", 4, [](GNFile* f) { int32_t v = 0x7777; return !f->readInt(&v) && v == 0x7777; } },
        { "long long", 8, [](GNFile* f) { int64_t v = 0x7777; return !f->readLongLong(&v) && v == 0x7777; } },
        { "float", 4, [](GNFile* f) { float v = 7.0f; return !f->readFloat(&v) && v == 7.0f; } },
        { "double", 8, [](GNFile* f) { double v = 7.0; return !f->readDouble(&v) && v == 7.0; } },
    };
    for (const Case& c : cases) {
        for (int32_t left = 0; left < c.size; ++left) {
            SCOPED_TRACE(std::string(c.name) + " with bytes left: " + std::to_string(left));
            GNFile* file = GNFile::create();
            file->openDataForReading(GNData::createWithBytes("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
            // Counts back from the end of 8 bytes: with 3 left for an int the position is 5, and
            // it must still be 5 after the failed read.
            file->setPosition(8 - left);
            EXPECT_TRUE(c.failsUntouched(file));
            EXPECT_EQ(file->getPosition(), 8 - left);
        }
    }
}

TEST_F(GNFileTest, MemoryReadsDeliverWhatIsLeft)
{
    GNFile* file = GNFile::create();
    file->openDataForReading(GNData::createWithBytes("abcdef", 6));
    file->setPosition(4);
    int32_t value = 0;
    // The length goes in as the wish and comes back as what was delivered: 4 wanted at position 4
    // of 6 gives 2, and in memory that still counts as success.
    int64_t length = 4;
    char buffer[8] = {};
    EXPECT_TRUE(file->readBytes(buffer, &length));
    EXPECT_EQ(length, 2);
    EXPECT_FALSE(file->readInt(&value));
    EXPECT_EQ(file->setPosition(100), 100);  // beyond the end is accepted
    length = 4;
    // With nothing at all to deliver the answer turns to false and the length to 0.
    EXPECT_FALSE(file->readBytes(buffer, &length));
    EXPECT_EQ(length, 0);
    // Asking for no bytes is not a failure, even beyond the end: the result is an empty data, not
    // null.
    EXPECT_NE(file->readDataOfLength(0), nullptr);
    EXPECT_EQ(file->readDataOfLength(0)->getLength(), 0);
    file->setPosition(1);
    EXPECT_EQ(bytesOf(file->readDataToEnd()), "bcdef");
}

TEST_F(GNFileTest, DiskFilesReadWriteAppendAndReportShortReads)
{
    GNFile* writer = GNFile::createForWritingAtPath(path("a.bin"));
    ASSERT_NE(writer, nullptr);
    writer->writeInt(7);
    writer->close();
    GNFile* appender = GNFile::createForAppendingAtPath(path("a.bin"));
    // Appending starts at the end of what is there, after the 4 bytes of the int.
    EXPECT_EQ(appender->getPosition(), 4);
    appender->writeShort(1);
    appender->close();
    EXPECT_EQ(read("a.bin"), std::string("\0\0\0\x07\0\x01", 6));
    GNFile* reader = GNFile::createForReadingAtPath(path("a.bin"));
    EXPECT_EQ(reader->seekToEnd(), 6);
    reader->setPosition(4);
    char buffer[4];
    int64_t length = 4;
    // Unlike a memory file, a disk file answers false to a short read, yet it still reports the 2
    // bytes it did get.
    EXPECT_FALSE(reader->readBytes(buffer, &length));
    EXPECT_EQ(length, 2);
    EXPECT_EQ(bytesOf(GNFile::createForReadingAtPath(path("a.bin"))->readDataToEnd()), read("a.bin"));
}

// A disk file remembers where its descriptor stands so that a seek to there
// costs no system call: after every kind of step the position it answers is
// the descriptor's own, and reads after seeks find the right bytes.
TEST_F(GNFileTest, TheRememberedPositionIsTheDescriptors)
{
    {
        // The inner scope closes the stream, so all ten digits are on disk before the file is
        // opened again.
        std::ofstream out(_folder + "/p.bin", std::ios::binary);
        out << "0123456789";
    }
    GNFile* file = GNFile::createForAppendingAtPath(path("p.bin"));
    ASSERT_NE(file, nullptr);
    // Cuts the text to the delivered length and ignores the result, because some steps read short
    // or at the end on purpose.
    auto readText = [file](int64_t count) {
        std::string text(static_cast<size_t>(count), '?');
        int64_t length = count;
        file->readBytes(text.data(), &length);
        text.resize(static_cast<size_t>(length));
        return text;
    };
    struct Step {
        const char* what;
        std::function<std::string()> act;  // what the step read
        std::string read;
    };
    // The steps share one file and build on each other, so their order matters. The write happens
    // at position 3, where the read before it ended, and replaces "34" even though the file was
    // opened for appending. That is why "012a" follows and the end is still 10.
    const Step steps[] = {
        { "seek", [&] { return std::to_string(file->setPosition(2)); }, "2" },
        { "read", [&] { return readText(3); }, "234" },
        { "seek where it stands", [&] { return std::to_string(file->setPosition(5)); }, "5" },
        { "read on", [&] { return readText(2); }, "56" },
        { "seek back", [&] { file->setPosition(1); return readText(2); }, "12" },
        { "write", [&] { return std::to_string(file->writeBytes("ab", 2)); }, "1" },
        { "seek after a write", [&] { file->setPosition(0); return readText(4); }, "012a" },
        { "to the end", [&] { return std::to_string(file->seekToEnd()); }, "10" },
        { "read at the end", [&] { return readText(4); }, "" },
        { "short read", [&] { file->setPosition(8); return readText(4); }, "89" },
        { "read again", [&] { file->setPosition(8); return readText(1); }, "8" },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(step.act(), step.read);
        // Seeking by 0 from the current place moves nothing and only asks the system where the
        // descriptor stands.
        EXPECT_EQ(file->getPosition(), lseek(file->getHandle(), 0, SEEK_CUR));
    }
}

TEST_F(GNFileTest, PositionsAndSizesPassFourGigabytes)
{
    // The value is 5368709123. Cut to 32 bits it would be 1073741827, so a narrow type anywhere on
    // the way shows up. The cast comes before the shift because 5 << 30 does not fit an int.
    const int64_t far = (int64_t(5) << 30) + 3;  // sparse: nothing is written before it
    GNFile* file = GNFile::createForWritingAtPath(path("big.bin"));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->setPosition(far), far);
    EXPECT_TRUE(file->writeInt(0x0A0B0C0D));
    EXPECT_EQ(file->getPosition(), far + 4);
    file->close();
    // The size is asked through the path as well, so both classes must carry the full width.
    EXPECT_EQ(path("big.bin")->getFileSize(), far + 4);
    GNFile* reader = GNFile::createForReadingAtPath(path("big.bin"));
    EXPECT_EQ(reader->seekToEnd(), far + 4);
    reader->setPosition(far);
    int32_t value = 0;
    EXPECT_TRUE(reader->readInt(&value));
    EXPECT_EQ(value, 0x0A0B0C0D);
}

TEST_F(GNFileTest, OpeningAMissingFileLogsAndRaises)
{
    LogCapture log;
    GNFile* file = GNFile::create();
    // The exception names only the last component, while the log line has the full path and the
    // system's error number, 2 for a missing file.
    Raised raised = raisedBy([&] { file->openForReading(path("Missing Take.wav")); });
    EXPECT_EQ(raised.name, "GNFileException");
    EXPECT_EQ(raised.reason, "Cannot open Missing Take.wav.");
    EXPECT_TRUE(log.contains("Could not open file '" + _folder + "/Missing Take.wav' (Lasterror 2)"));
    // The create functions turn the same failure into null, so their callers test the result
    // instead of catching. A folder in place of a file is refused in the same way.
    EXPECT_EQ(GNFile::createForReadingAtPath(path("Missing Take.wav")), nullptr);
    EXPECT_EQ(GNFile::createForReadingAtPath(GNFilePath::createWithPosixPath(GNString::createWithCString(_folder.c_str()))),
        nullptr);
}

} // namespace
