/*
 * Exercises the shared bzip2 compressor on text, random bytes and near-miss headers, and checks
 * its output against the command-line bzip2 program. The helpers turn std::string into GNData and
 * back, so expectations compare plain byte strings. The fixture gives every test a temporary
 * folder of its own, in which files are written, shell commands run and results read. Damaged,
 * truncated and over-limit streams must yield null, and the last test finds the compressor through
 * its class name.
 */
#include "GNFoundation/GNBzip2Compressor.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNString.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace {

std::string bytesOf(GNData* data)
{
    if (!data || data->getLength() == 0)
        return "";
    // The length is passed along because compressed data holds zero bytes, at which a C string
    // would end.
    return std::string(static_cast<const char*>(data->bytes()), static_cast<size_t>(data->getLength()));
}

GNData* dataOf(const std::string& bytes)
{
    return GNData::createWithBytes(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// 100 kB of text: compresses well, so the input-sized output step is passed
// many times on the way back.
std::string longText()
{
    std::string text;
    // The size ends the loop, so the text overshoots 100000 by less than one line of about 58
    // bytes. The limit test at the end of this file relies on that small excess.
    for (int i = 0; text.size() < 100000; ++i)
        text += "Line " + std::to_string(i) + " of a melody definition with notes and segments.\n";
    return text;
}

std::string randomBytes(size_t count, unsigned seed)
{
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random() & 0xFF);
    return bytes;
}

class GNBzip2CompressorTest : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/gn-bzip2-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        _folder = pattern;
    }
    void TearDown() override
    {
        std::filesystem::remove_all(_folder);
        PoolTest::TearDown();
    }
    void writeFile(const std::string& name, const std::string& bytes)
    {
        // The stream is a temporary, destroyed at the end of the statement. The file is therefore
        // flushed and closed before a command reads it.
        std::ofstream(_folder + "/" + name, std::ios::binary) << bytes;
    }
    std::string readFile(const std::string& name)
    {
        std::ifstream in(_folder + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // With && the result is 0 only if both the cd and the command succeed, so a missing folder
    // cannot pass for success.
    int run(const std::string& command) { return std::system(("cd " + _folder + " && " + command).c_str()); }

    GNBzip2Compressor* _compressor = GNBzip2Compressor::getSharedCompressor();
    std::string _folder;
};

TEST_F(GNBzip2CompressorTest, RoundTripsShortLongAndIncompressibleData)
{
    // Plain data that only starts like a bzip2 stream is compressed too.
    for (const std::string& input : { std::string("a"), std::string(""), longText(), randomBytes(5000, 7),
             std::string("BZhello"), std::string("BZh"), std::string("BZh9") + randomBytes(64, 3),
             std::string("BZh91AY&SX not compressed") }) {
        SCOPED_TRACE(input);
        GNData* compressed = _compressor->compressData(dataOf(input));
        ASSERT_NE(compressed, nullptr);
        // substr also copes with output shorter than three bytes, so that shows up as a failed
        // comparison rather than an exception.
        EXPECT_EQ(bytesOf(compressed).substr(0, 3), "BZh");
        EXPECT_EQ(bytesOf(_compressor->decompressData(compressed)), input);
    }
}

TEST_F(GNBzip2CompressorTest, EachDirectionPassesTheOtherFormThrough)
{
    GNData* plain = dataOf("plain text");
    GNData* passed = _compressor->decompressData(plain);
    // Data passed through comes back as a different object with equal bytes, so callers must not
    // compare pointers to find out whether anything was done.
    EXPECT_NE(passed, plain);
    EXPECT_EQ(bytesOf(passed), "plain text");
    GNData* compressed = _compressor->compressData(plain);
    GNData* again = _compressor->compressData(compressed);
    EXPECT_NE(again, compressed);
    EXPECT_EQ(bytesOf(again), bytesOf(compressed));
}

TEST_F(GNBzip2CompressorTest, TheBzip2ProgramAgreesInBothDirections)
{
    const std::string text = longText();
    writeFile("ours.bz2", bytesOf(_compressor->compressData(dataOf(text))));
    EXPECT_EQ(run("bzip2 -t ours.bz2"), 0);
    EXPECT_EQ(run("bzip2 -dc ours.bz2 > ours.out"), 0);
    EXPECT_EQ(readFile("ours.out"), text);

    writeFile("theirs", text);
    // The program replaces "theirs" with "theirs.bz2". A failure here ends the test, because the
    // next line reads that new file.
    ASSERT_EQ(run("bzip2 -9 theirs"), 0);
    EXPECT_EQ(bytesOf(_compressor->decompressData(dataOf(readFile("theirs.bz2")))), text);
}

TEST_F(GNBzip2CompressorTest, DamagedTruncatedAndOversizedInputFails)
{
    LogCapture log;
    const std::string compressed = bytesOf(_compressor->compressData(dataOf(longText())));
    std::string damaged = compressed;
    // XOR with 0x55 flips four bits, so the byte is sure to differ whatever it was.
    damaged[compressed.size() / 2] ^= 0x55;
    const std::string cases[] = { compressed.substr(0, compressed.size() / 2), compressed.substr(0, 10), damaged,
        compressed + "trailing" };
    // The first three entries have to fail; the fourth, a whole stream with bytes after it, is
    // checked apart below.
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(_compressor->decompressData(dataOf(cases[i])), nullptr);
    }
    EXPECT_TRUE(log.contains("GNBzip2Compressor: damaged or truncated bzip2 data."));
    // Bytes after the end of the stream are not part of it.
    EXPECT_EQ(bytesOf(_compressor->decompressData(dataOf(cases[3]))), longText());
    // A stream that would grow beyond the limit stops there.
    EXPECT_EQ(_compressor->decompressDataWithLimit(dataOf(compressed), 50000), nullptr);
    // The text is less than one line over 100000 bytes, so 1000 spare bytes let it through, while
    // 50000 above cuts it off about halfway.
    EXPECT_NE(_compressor->decompressDataWithLimit(dataOf(compressed), 100000 + 1000), nullptr);
}

TEST_F(GNBzip2CompressorTest, SharedCompressorsAreFoundByClassName)
{
    GNCompressor* shared = GNCompressor::getSharedCompressorWithName(GNString::createWithCString("GNBzip2Compressor"));
    // The name leads to the very object the fixture holds, not to a second compressor. A class
    // that is no compressor, an unknown name and a null name all give null.
    EXPECT_EQ(shared, _compressor);
    EXPECT_EQ(GNCompressor::getSharedCompressorWithName(GNString::createWithCString("GNBzip2Compressor")), shared);
    EXPECT_EQ(GNCompressor::getSharedCompressorWithName(GNString::createWithCString("GNData")), nullptr);
    EXPECT_EQ(GNCompressor::getSharedCompressorWithName(GNString::createWithCString("NoSuchClass")), nullptr);
    EXPECT_EQ(GNCompressor::getSharedCompressorWithName(nullptr), nullptr);
}

} // namespace
