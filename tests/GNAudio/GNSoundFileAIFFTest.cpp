// AIFF and AIFC files against independent readers and writers: fixtures
// written at test time by libsndfile (python3-soundfile) and sox read sample
// for sample as libsndfile reads them; our own files are read back by
// libsndfile and sox; hand-made files show the chunk decoding, the limits
// and the refusals.
#include "GNAudio/GNSoundFile.h"
#include "GNAudio/GNSoundFileAIFFReader.h"
#include "GNAudio/GNSoundFileReader.h"
#include "GNAudio/GNSoundFileWriter.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFile.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

using GNSoundFileAIFFTest = PoolTest;

// Joins four bytes, most significant first, so 40 0E BB 80 gives 0x400EBB80. The bytes are widened
// before the shift, because a byte of 0x80 or more shifted by 24 would overflow an int. No bounds
// are checked: the vector must reach offset + 3, which the tests secure by asserting the file size
// first.
uint32_t readBE32(const std::vector<uint8_t>& bytes, size_t offset)
{
    return (uint32_t { bytes[offset] } << 24) | (uint32_t { bytes[offset + 1] } << 16)
        | (uint32_t { bytes[offset + 2] } << 8) | bytes[offset + 3];
}

// Reads the whole file into one vector per channel through repeated readSamplesForRange calls, so
// block boundaries are exercised along with the decoding. A failed block is reported but does not
// stop the loop.
std::vector<std::vector<float>> readAllChannels(GNSoundFile* file)
{
    const int32_t channels = file->getChannelCount();
    const int64_t frames = file->getSampleCount();
    // 99 lies far outside the values the fixtures hold, so a frame the reader leaves untouched
    // shows up as a mismatch in the caller and does not pass for silence.
    std::vector<std::vector<float>> samples(channels, std::vector<float>(static_cast<size_t>(frames), 99.0f));
    // An odd block length keeps the blocks off round frame positions. 2345 frames are read as 997,
    // 997 and 351, so the last block is a short one.
    constexpr int32_t stride = 997;
    for (int64_t start = 0; start < frames; start += stride) {
        // The pointers are rebuilt for each block, since every channel's destination moves on by
        // the frames already read.
        std::vector<float*> buffers;
        for (auto& channel : samples)
            buffers.push_back(channel.data() + start);
        EXPECT_TRUE(file->readSamplesForRange(buffers.data(), start,
            static_cast<int32_t>(std::min<int64_t>(stride, frames - start))));
    }
    return samples;
}

// A null dictionary gives null, so lookups can be nested: a key missing at an outer level comes
// out as null at the end of the chain, where one assertion catches it.
GNObject* entry(GNDictionary* dictionary, const char* key)
{
    return dictionary ? dictionary->getObjectForKey(GNString::createWithCString(key)) : nullptr;
}

// A missing number turns into -12345, which no test expects, so an absent key fails the comparison
// without a null being dereferenced. The cast is unchecked; the object must be a GNNumber.
int intOf(GNObject* number)
{
    return number ? static_cast<GNNumber*>(number)->getIntValue() : -12345;
}

} // namespace

// The stored form is the 80-bit extended float: a sign bit, a 15-bit exponent biased by 16383,
// then a mantissa whose leading one is written out. 44100 has the exponent 0x400E, which is 15,
// and the top mantissa bits 0xAC44, which is 44100 itself.
TEST_F(GNSoundFileAIFFTest, ExtendedNumbersConvertAsStored)
{
    using Bytes = std::array<uint8_t, 10>;
    struct Case {
        Bytes stored;
        uint32_t integer;
    };
    // Neighbouring rates differ in the exponent alone. 22050 keeps the mantissa of 44100 with an
    // exponent one lower, 11025 with one two lower, and 192000 is the mantissa of 48000 with an
    // exponent two higher.
    const Case cases[] = {
        { { 0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0 }, 44100 },
        { { 0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0 }, 48000 },
        { { 0x40, 0x0D, 0xAC, 0x44, 0, 0, 0, 0, 0, 0 }, 22050 },
        { { 0x40, 0x10, 0xBB, 0x80, 0, 0, 0, 0, 0, 0 }, 192000 },
        { { 0x40, 0x0C, 0xAC, 0x44, 0, 0, 0, 0, 0, 0 }, 11025 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.integer);
        // Both directions are checked against the same bytes, so an error that cancels itself out
        // in a round trip is still seen.
        EXPECT_EQ(GNSoundFileAIFFReader::extendedToInteger(c.stored.data()), c.integer);
        Bytes written {};
        GNSoundFileAIFFReader::integerToExtended(c.integer, written.data());
        EXPECT_EQ(written, c.stored);
    }
    // Values outside what the 31 bits of mantissa hold.
    const std::pair<Bytes, uint32_t> limits[] = {
        { { 0xC0, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0 }, 0 },          // negative
        { { 0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0 }, 1 },             // one
        { { 0x41, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 0 }, 67108864 },      // huge
        { { 0x40, 0x1E, 0x80, 0, 0, 0, 0, 0, 0, 0 }, 800000000 },     // 2^31
        { { 0x40, 0x1C, 0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0, 0 }, 0x3FFFFFFF },
    };
    // These run in the reading direction only, because several results are not the stored value:
    // the negative number gives 0 and 2^31 gives 800000000. The last entry is 0x3FFFFFFF and a
    // half, so it also pins that the fraction is cut off and not rounded up.
    for (const auto& [stored, integer] : limits)
        EXPECT_EQ(GNSoundFileAIFFReader::extendedToInteger(stored.data()), integer);
    // Zero is written with the same bytes as one, the pattern the table above reads as 1, so zero
    // does not survive a round trip.
    Bytes one {};
    GNSoundFileAIFFReader::integerToExtended(0, one.data());
    EXPECT_EQ(one, (Bytes { 0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0 }));
    // 2^30 is pinned with the exponent 0x401D, which is 30, and a mantissa of zeros. This is why
    // the round-trip loop below stops short of 0x40000000.
    Bytes large {};
    GNSoundFileAIFFReader::integerToExtended(0x40000000, large.data());
    EXPECT_EQ(large, (Bytes { 0x40, 0x1D, 0, 0, 0, 0, 0, 0, 0, 0 }));
    // Every integer below 2^30 goes there and back.
    for (uint32_t value = 2; value < 0x40000000; value = value * 3 + 1) {
        // The loop visits 2, 7, 22, 67 and so on, a spread over the range and not each number in
        // it. The step cannot wrap: a value below 2^30 times three plus one still fits in 32 bits.
        Bytes stored {};
        GNSoundFileAIFFReader::integerToExtended(value, stored.data());
        EXPECT_EQ(GNSoundFileAIFFReader::extendedToInteger(stored.data()), value);
    }
}

// Each fixture is written by another program, then read twice: by libsndfile for the expected
// samples and by GNSoundFile for ours. The comparison is bit for bit, so the scaling and rounding
// of the reader have to match too.
TEST_F(GNSoundFileAIFFTest, FilesOfLibsndfileAndSoxReadAsLibsndfileReadsThem)
{
    struct Case {
        const char* name;
        std::vector<std::string> writer;  // {OUT} stands for the path
        // The code the reader must report for the stored layout. In this table the little-endian
        // integer layouts are the big-endian codes plus 16: 0 becomes 16 for 16-bit samples, and 2
        // becomes 18 for 32-bit ones.
        GNAudioSampleFormat readerFormat;
        // Selects the type libsndfile reads into, and with it whether the expected samples need
        // scaling before they are compared.
        bool isFloat;
    };
    // Run with -c, the script finds its first real argument at argv[1]: path, format, subtype,
    // channels, seed, byte order. The float data goes up to 1.2 in size, so a reader that clipped
    // float samples at 1 would fail. The integer data spans the full 32 bits.
    const char* soundfileScript = "import sys, numpy, soundfile\n"
                                  "rng = numpy.random.default_rng(int(sys.argv[5]))\n"
                                  "if sys.argv[3] == 'FLOAT':\n"
                                  "    data = rng.uniform(-1.2, 1.2, (2345, int(sys.argv[4]))).astype('float32')\n"
                                  "else:\n"
                                  "    data = rng.integers(-2**31, 2**31, (2345, int(sys.argv[4])), dtype='int32')\n"
                                  "soundfile.write(sys.argv[1], data, 44100, format=sys.argv[2], subtype=sys.argv[3],"
                                  " endian=sys.argv[6])\n";
    auto soundfile = [&](const char* format, const char* subtype, const char* channels, const char* endian) {
        // The order has to match the argv indices in the script. The seed is fixed at 5, so a
        // failing fixture can be produced again with the same samples.
        return std::vector<std::string> { kPython, "-c", soundfileScript, "{OUT}", format, subtype, channels, "5",
            endian };
    };
    const Case cases[] = {
        { "AIFF 8-bit", soundfile("AIFF", "PCM_S8", "1", "FILE"), 67, false },
        { "AIFF 16-bit", soundfile("AIFF", "PCM_16", "2", "BIG"), 0, false },
        { "AIFF 24-bit", soundfile("AIFF", "PCM_24", "2", "FILE"), 1, false },
        { "AIFF 32-bit", soundfile("AIFF", "PCM_32", "3", "FILE"), 2, false },
        { "AIFC sowt 16-bit", soundfile("AIFF", "PCM_16", "2", "LITTLE"), 16, false },
        { "AIFC 23ni 32-bit", soundfile("AIFF", "PCM_32", "1", "LITTLE"), 18, false },
        { "AIFC fl32", soundfile("AIFF", "FLOAT", "2", "FILE"), 3, true },
        { "sox AIFC", { "sox", "-n", "-r", "48000", "-c", "2", "-b", "16", "-t", "aifc", "{OUT}", "synth", "0.05",
                          "sine", "440", "sine", "660" },
            0, false },
        { "sox AIFF 24-bit", { "sox", "-n", "-r", "96000", "-c", "1", "-b", "24", "-t", "aiff", "{OUT}", "synth",
                                 "0.05", "sine", "1000" },
            1, false },
    };
    TemporaryFolder folder;
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = folder / ("fixture" + std::to_string(index++) + ".aif");
        // A copy is needed because the case table is const and the placeholder has to be replaced
        // by a path that differs for each case.
        std::vector<std::string> arguments = c.writer;
        for (auto& argument : arguments)
            if (argument == "{OUT}")
                argument = path.string();
        ProgramRun run = runProgram(arguments);
        // A writer that is not installed or rejects its arguments fails here, with its output
        // shown. The assertion leaves the whole test, so the cases after it do not run.
        ASSERT_EQ(run.exitCode, 0) << run.output;
        // Integer files are read as int32 at every bit depth, because libsndfile moves narrower
        // samples to the top of the 32 bits. A 16-bit sample of 1 arrives as 65536, so the one
        // divisor 2^31 below serves all depths: 65536 / 2^31 is 1 / 32768.
        const IndependentRead expected = readWithLibsndfile(path, c.isFloat ? "float32" : "int32");

        GNSoundFileReader* reader = GNSoundFileReader::createReaderForPath(filePathOf(path));
        // Shows that the factory chose the AIFF reader for this content. A null reader fails here
        // as well, since dynamic_cast of null is null.
        ASSERT_NE(dynamic_cast<GNSoundFileAIFFReader*>(reader), nullptr);
        EXPECT_EQ(reader->getSampleFormat(), c.readerFormat);
        GNSoundFile* file = GNSoundFile::createForReadingAtPath(filePathOf(path));
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->getFileFormat(), GNSoundFileFormatAIFF);
        EXPECT_EQ(file->getSampleRate(), expected.sampleRate);
        EXPECT_EQ(file->getChannelCount(), expected.channels);
        // Asserted and not merely expected, because the loops below index our samples with
        // libsndfile's frame count.
        ASSERT_EQ(file->getSampleCount(), expected.frames);
        std::vector<std::vector<float>> samples = readAllChannels(file);
        int mismatches = 0;
        for (int64_t frame = 0; frame < expected.frames; ++frame) {
            for (int channel = 0; channel < expected.channels; ++channel) {
                // libsndfile's samples are interleaved, ours are one vector per channel. In a
                // stereo file, frame 3 of channel 1 is at 3 * 2 + 1 = 7.
                const size_t at = static_cast<size_t>(frame * expected.channels + channel);
                const float ours = samples[channel][static_cast<size_t>(frame)];
                // The conversion to float rounds once, to 24 significant bits; the scaling by a
                // power of two after it is exact. For 32-bit samples our reader therefore has to
                // round in the same way to match.
                const float theirs =
                    c.isFloat ? expected.float32[at] : static_cast<float>(expected.int32[at]) * (1.0f / 2147483648.0f);
                // Comparing the bytes tells -0.0 from 0.0, which == would not. Mismatches are
                // counted so that a broken decoder gives one failure per file and not one per
                // sample.
                mismatches += std::memcmp(&ours, &theirs, sizeof ours) != 0;
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

// Writes one signal in each supported sample format, then has libsndfile, soxi, sox and our own
// reader look at the file. The samples are judged by agreement between the readers, and one sample
// is also held against the written signal.
TEST_F(GNSoundFileAIFFTest, OurFilesReadInLibsndfileAndSox)
{
    struct Case {
        GNAudioSampleFormat written;
        const char* type;  // libsndfile's read type
        // The text looked for in what soxi prints. UInt8 expects the signed wording and 8 bits,
        // just as Int8 does.
        const char* soxEncoding;
        int bits;
    };
    const Case cases[] = {
        { GNAudioSampleFormatInt16, "int32", "Signed Integer PCM", 16 },
        { GNAudioSampleFormatInt24, "int32", "Signed Integer PCM", 24 },
        { GNAudioSampleFormatInt32, "int32", "Signed Integer PCM", 32 },
        { GNAudioSampleFormatInt8, "int32", "Signed Integer PCM", 8 },
        { GNAudioSampleFormatUInt8, "int32", "Signed Integer PCM", 8 },  // written as signed
        { GNAudioSampleFormatFloat32, "float32", "Floating Point PCM", 32 },
    };
    TemporaryFolder folder;
    constexpr int32_t frames = 1501;
    std::vector<float> left(frames);
    std::vector<float> right(frames);
    // Both channels stay inside full scale, so no format has to clip. Left runs from -100/128 to
    // 99/128 in steps of 1/128, right between -127/256 and 128/256 in steps of 1/256, finer than 8
    // bits can hold. The differing patterns make swapped channels visible.
    for (int32_t i = 0; i < frames; ++i) {
        left[i] = static_cast<float>((i % 200) - 100) / 128.0f;
        right[i] = static_cast<float>(-((i * 7) % 256) + 128) / 256.0f;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        const auto path = folder / ("ours" + std::to_string(c.written) + ".aif");
        // A region list makes a chunk after the sound data.
        GNDictionary* chunks = GNDictionary::create();
        GNDictionary* decoded = GNDictionary::create();
        GNDictionary* regionList = GNDictionary::create();
        GNDictionary* region = GNDictionary::create();
        // The region gets a name and a start but deliberately no end; the last check of the loop
        // depends on that.
        region->setObjectForKey(GNString::createWithCString("Chorus"), GNString::createWithCString("name"));
        region->setObjectForKey(GNNumber::createWithLongLong(100), GNString::createWithCString("startFrame"));
        regionList->setObjectForKey(GNList::createWithObjects(region), GNString::createWithCString("regions"));
        decoded->setObjectForKey(regionList, GNString::createWithCString("regionList"));
        // The nesting is the one getChunks gives back: "chunks", then "regionList", then
        // "regions", a list of dictionaries. The read-back at the end of the loop follows the same
        // path.
        chunks->setObjectForKey(decoded, GNString::createWithCString("chunks"));
        GNSoundFile* file = GNSoundFile::createForWritingAtPath(filePathOf(path), GNSoundFileFormatAIFF, 2, 44100,
            c.written, 0, chunks);
        ASSERT_NE(file, nullptr);
        const float* buffers[] = { left.data(), right.data() };
        // The signal is appended in two unequal parts, 700 and 801 frames, so the second call has
        // to carry on where the first one stopped.
        file->appendSamples(buffers, 700);
        const float* rest[] = { left.data() + 700, right.data() + 700 };
        file->appendSamples(rest, frames - 700);
        // The file is closed before any other program opens it, so what they read is the finished
        // file.
        file->close();

        const IndependentRead theirs = readWithLibsndfile(path, c.type);
        EXPECT_EQ(theirs.channels, 2);
        EXPECT_EQ(theirs.sampleRate, 44100);
        ASSERT_EQ(theirs.frames, frames);
        ProgramRun info = runProgram({ "soxi", path.string() });
        EXPECT_EQ(info.exitCode, 0) << info.output;
        EXPECT_NE(info.output.find(c.soxEncoding), std::string::npos) << info.output;
        EXPECT_NE(info.output.find(std::to_string(c.bits) + "-bit"), std::string::npos) << info.output;
        // The number repeats the frames constant above as text; the two have to be changed
        // together.
        EXPECT_NE(info.output.find("1501 samples"), std::string::npos) << info.output;
        // The first letter tells "int32" from "float32". Float files skip this step, because the
        // raw output is requested as integers.
        if (c.type[0] == 'i') {
            // sox decodes the same integers libsndfile reads.
            const auto raw = folder / "sox.raw";
            // Raw little-endian 32-bit output has the layout of an int32 array in memory on a
            // little-endian machine, so the two decodings can be compared byte by byte.
            ProgramRun decode = runProgram({ "sox", path.string(), "-t", "raw", "-e", "signed-integer", "-b", "32",
                "-L", raw.string() });
            ASSERT_EQ(decode.exitCode, 0) << decode.output;
            const std::vector<uint8_t> decoded = readBytes(raw);
            // The sizes must agree first, since memcmp below reads that many bytes from both
            // buffers. Each int32 sample takes 4 bytes.
            ASSERT_EQ(decoded.size(), theirs.int32.size() * 4);
            EXPECT_EQ(std::memcmp(decoded.data(), theirs.int32.data(), decoded.size()), 0);
        }

        GNSoundFile* back = GNSoundFile::createForReadingAtPath(filePathOf(path));
        ASSERT_NE(back, nullptr);
        std::vector<std::vector<float>> ours = readAllChannels(back);
        int mismatches = 0;
        for (int32_t i = 0; i < frames; ++i)
            for (int channel = 0; channel < 2; ++channel) {
                const size_t at = static_cast<size_t>(i * 2 + channel);
                const float theirSample = c.type[0] == 'f'
                    ? theirs.float32[at]
                    : static_cast<float>(theirs.int32[at]) * (1.0f / 2147483648.0f);
                // Compared by value here, so 0.0 and -0.0 count as equal, unlike in the test of
                // foreign fixtures.
                mismatches += ours[channel][static_cast<size_t>(i)] != theirSample;
            }
        EXPECT_EQ(mismatches, 0);
        // Full-scale values within a step of the written ones.
        EXPECT_NEAR(ours[0][50], left[50], 1.0 / 128);
        // Each lookup passes a null on, so whichever level is missing, the assertion below reports
        // it.
        auto* readRegions = static_cast<GNList*>(
            entry(static_cast<GNDictionary*>(entry(static_cast<GNDictionary*>(entry(back->getChunks(), "chunks")),
                      "regionList")),
                "regions"));
        ASSERT_NE(readRegions, nullptr);
        auto* readRegion = static_cast<GNDictionary*>(readRegions->getObjectAtIndex(0));
        EXPECT_EQ(textOf(static_cast<GNString*>(entry(readRegion, "name"))), "Chorus");
        // No stopFrame was written, so the value read back shows that a region without an end
        // reaches to the last frame, here 1501.
        EXPECT_EQ(intOf(entry(readRegion, "stopFrame")), frames);
    }
}

// Checks the size fields against sums done by hand. For 16-bit stereo the FORM size is 4 for the
// type, 26 for COMM with its header, 16 for the SSND header with its offset and block size, and 40
// for the samples: 86. The SSND size is 8 + 40 = 48.
TEST_F(GNSoundFileAIFFTest, HeaderSizesOfAWrittenFile)
{
    TemporaryFolder folder;
    struct Case {
        GNAudioSampleFormat format;
        uint32_t formSize;
        // The size field follows the "SSND" identifier. The 12-byte FORM header and the 26 bytes
        // of COMM put the identifier at 38 and the size at 42. In the AIFC file COMM is 20 bytes
        // longer, which moves the size to 62.
        size_t ssndSizeOffset;
        uint32_t ssndSize;
        const char* type;
    };
    // Stereo, 10 frames, no chunks.
    const Case cases[] = { { GNAudioSampleFormatInt16, 86, 42, 48, "AIFF" },
        { GNAudioSampleFormatFloat32, 46 + 20 + 80, 62, 88, "AIFC" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const auto path = folder / (std::string(c.type) + ".aif");
        GNSoundFileWriter* writer = GNSoundFileWriter::createWriterForPath(filePathOf(path), GNSoundFileFormatAIFF,
            2, 48000, c.format, nullptr);
        // The value does not matter to the sizes; only the number of frames does.
        std::vector<float> silence(10, 0.25f);
        const float* buffers[] = { silence.data(), silence.data() };
        writer->writeSamples(buffers, 10);
        writer->closeFile();
        const std::vector<uint8_t> bytes = readBytes(path);
        // The FORM size leaves out its own identifier and size field, 8 bytes. The assertion also
        // keeps the fixed offsets read below inside the vector.
        ASSERT_EQ(bytes.size(), c.formSize + 8);
        EXPECT_EQ(readBE32(bytes, 4), c.formSize);
        EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 12), c.type);
        // COMM's body starts at 20 with two bytes of channel count, so the frame count is at 22.
        // Two bytes of sample size follow it, which puts the rate at 28.
        EXPECT_EQ(readBE32(bytes, 22), 10u);
        EXPECT_EQ(readBE32(bytes, c.ssndSizeOffset), c.ssndSize);
        // 48000 Hz as 40 0E BB 80.
        EXPECT_EQ(readBE32(bytes, 28), 0x400EBB80u);
    }
}

TEST_F(GNSoundFileAIFFTest, AnOddSoundChunkIsPaddedBeforeTheChunksAfterIt)
{
    // Three 8-bit mono frames, then a region list: the "regn" chunk starts
    // at an even offset, after a pad byte the FORM size counts and the SSND
    // size does not.
    TemporaryFolder folder;
    const auto path = folder / "odd.aif";
    GNDictionary* chunks = GNDictionary::create();
    GNDictionary* decoded = GNDictionary::create();
    GNDictionary* regionList = GNDictionary::create();
    // The region dictionary is empty, yet the file size below still counts a full region for it.
    regionList->setObjectForKey(GNList::createWithObjects(GNDictionary::create()),
        GNString::createWithCString("regions"));
    decoded->setObjectForKey(regionList, GNString::createWithCString("regionList"));
    chunks->setObjectForKey(decoded, GNString::createWithCString("chunks"));
    GNSoundFileWriter* writer = GNSoundFileWriter::createWriterForPath(filePathOf(path), GNSoundFileFormatAIFF, 1,
        44100, GNAudioSampleFormatInt8, chunks);
    const float samples[3] = { 0.5f, -0.5f, 0.25f };
    const float* buffers[] = { samples };
    writer->writeSamples(buffers, 3);
    writer->closeFile();
    const std::vector<uint8_t> bytes = readBytes(path);
    // The samples start at 54, after 12 bytes of FORM header, 26 of COMM and 16 of SSND header.
    // Three sample bytes, one pad byte, the 8-byte "regn" header and its 92-byte body make 158.
    ASSERT_EQ(bytes.size(), 54u + 3 + 1 + 8 + 4 + 88);
    EXPECT_EQ(readBE32(bytes, 4), bytes.size() - 8);
    // The SSND size is 11: the 8 bytes of offset and block size plus three samples. A reader has
    // to round it up to find the next chunk.
    EXPECT_EQ(readBE32(bytes, 42), 8u + 3);
    // The samples take the offsets 54 to 56, so the pad byte is at 57 and "regn" begins at 58.
    EXPECT_EQ(bytes[57], 0);
    EXPECT_EQ(std::string(bytes.begin() + 58, bytes.begin() + 62), "regn");
    const IndependentRead theirs = readWithLibsndfile(path, "int32");
    EXPECT_EQ(theirs.frames, 3);
    // An independent parser has to find the chunk as well, which it can do only if it is placed
    // where the padding rule says.
    ProgramRun info = runProgram({ "sndfile-info", path.string() });
    EXPECT_EQ(info.exitCode, 0) << info.output;
    EXPECT_NE(info.output.find("regn"), std::string::npos) << info.output;
}

// An unsupported format, rate or channel count has to raise when the writer is created, before any
// sample is handed over.
TEST_F(GNSoundFileAIFFTest, WriterRefusesWhatItsReaderRefuses)
{
    TemporaryFolder folder;
    struct Case {
        const char* name;
        GNAudioChannelFormat channels;
        double rate;
        GNAudioSampleFormat format;
    };
    const Case cases[] = {
        { "u-law", 2, 44100, GNAudioSampleFormatULaw },
        { "IMA ADPCM", 2, 44100, GNAudioSampleFormatIMAADPCM },
        { "8000 Hz", 1, 8000, GNAudioSampleFormatInt16 },
        { "no channels", 0, 44100, GNAudioSampleFormatInt16 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own path, so a file left behind by one case cannot affect the
        // existence check of another.
        const auto path = folder / (std::string(c.name) + ".aif");
        Raised raised = raisedBy([&] {
            GNSoundFileWriter::createWriterForPath(filePathOf(path), GNSoundFileFormatAIFF, c.channels, c.rate,
                c.format, nullptr);
        });
        EXPECT_EQ(raised.name, "GNSoundFileFormatNotSupportedException");
        // A refusal must leave nothing on disk, not even an empty file.
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

// Builds small files byte by byte and opens them with the AIFF reader directly. Each either opens
// with four frames or raises the named exception: one name for formats that are not supported,
// another for files whose structure is damaged.
TEST_F(GNSoundFileAIFFTest, HandMadeFilesOpenOrAreRefused)
{
    // Enough bytes for four frames of 32-bit samples.
    const std::vector<uint8_t> fourFrames = { 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8 };
    auto plain = [&](uint32_t rate) {
        std::vector<uint8_t> chunks;
        appendChunkBE(chunks, "COMM", commonBody(1, 4, 16, rate));
        appendChunkBE(chunks, "SSND", soundBody(fourFrames));
        return form("AIFF", chunks);
    };
    auto compressed = [&](const char* type, int bits) {
        std::vector<uint8_t> chunks;
        appendChunkBE(chunks, "COMM", commonBody(1, 4, bits, 44100, type));
        appendChunkBE(chunks, "SSND", soundBody(fourFrames));
        return form("AIFC", chunks);
    };
    // Used twice. As "AIFF" it is refused for its missing SSND, but as "WAVE" the expected
    // exception is the one for the format, so the form type has to be judged before the missing
    // chunk is.
    std::vector<uint8_t> noSound;
    appendChunkBE(noSound, "COMM", commonBody(1, 4, 16, 44100));
    std::vector<uint8_t> noCommon;
    appendChunkBE(noCommon, "SSND", soundBody(fourFrames));
    // COMM has a 4-byte body here, too short for the 18 bytes that channels, frame count, sample
    // size and rate take up.
    std::vector<uint8_t> shortCommon;
    appendChunkBE(shortCommon, "COMM", { 0, 1, 0, 0 });
    appendChunkBE(shortCommon, "SSND", soundBody(fourFrames));
    // The marker count says 65535 while only six bytes follow it. The reader has to refuse this
    // and not walk beyond the chunk.
    std::vector<uint8_t> hugeMarkers;
    appendChunkBE(hugeMarkers, "COMM", commonBody(1, 4, 16, 44100));
    appendChunkBE(hugeMarkers, "MARK", { 0xFF, 0xFF, 0, 1, 0, 0, 0, 0 });
    appendChunkBE(hugeMarkers, "SSND", soundBody(fourFrames));
    // Nine comments are announced and the first one gives its text length as 65535, with no text
    // bytes left in the chunk.
    std::vector<uint8_t> hugeComments;
    appendChunkBE(hugeComments, "COMM", commonBody(1, 4, 16, 44100));
    appendChunkBE(hugeComments, "COMT", { 0, 9, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF });
    appendChunkBE(hugeComments, "SSND", soundBody(fourFrames));
    // The chunks may come in either order, so the reader cannot rely on knowing the sample size
    // when it meets SSND.
    std::vector<uint8_t> soundFirst;
    appendChunkBE(soundFirst, "SSND", soundBody(fourFrames));
    appendChunkBE(soundFirst, "COMM", commonBody(1, 4, 16, 44100));

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* raised;  // "" opens
        // Compared only for files that open; the 0 in the rows that raise has no meaning.
        GNAudioSampleFormat format;
    };
    const Case cases[] = {
        { "11025 Hz", plain(11025), "", 0 },
        { "192000 Hz", plain(192000), "", 0 },
        { "8000 Hz", plain(8000), "GNSoundFileFormatNotSupportedException", 0 },
        { "192001 Hz", plain(192001), "GNSoundFileFormatNotSupportedException", 0 },
        { "sowt 16-bit", compressed("sowt", 16), "", 16 },
        { "23ni 32-bit", compressed("23ni", 32), "", 18 },
        { "twos", compressed("twos", 16), "", 0 },
        { "FL32", compressed("FL32", 32), "", 3 },
        { "ulaw", compressed("ulaw", 16), "GNSoundFileFormatNotSupportedException", 0 },
        { "fl32 of 16 bits", compressed("fl32", 16), "GNSoundFileFormatNotSupportedException", 0 },
        { "12-bit", form("AIFF", [&] {
              std::vector<uint8_t> c;
              appendChunkBE(c, "COMM", commonBody(1, 4, 12, 44100));
              appendChunkBE(c, "SSND", soundBody(fourFrames));
              return c;
          }()),
            "GNSoundFileFormatNotSupportedException", 0 },
        { "no SSND", form("AIFF", noSound), "GNSoundFileCannotReadFileException", 0 },
        { "no COMM", form("AIFF", noCommon), "GNSoundFileCannotReadFileException", 0 },
        { "short COMM", form("AIFF", shortCommon), "GNSoundFileCannotReadFileException", 0 },
        { "MARK count beyond chunk", form("AIFF", hugeMarkers), "GNSoundFileCannotReadFileException", 0 },
        { "COMT count beyond chunk", form("AIFF", hugeComments), "GNSoundFileCannotReadFileException", 0 },
        { "SSND before COMM", form("AIFF", soundFirst), "", 0 },
        { "other form", form("WAVE", noSound), "GNSoundFileFormatNotSupportedException", 0 },
    };
    TemporaryFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = folder / "hand.aif";
        writeBytes(path, c.bytes);
        GNSoundFileAIFFReader* reader = GNSoundFileAIFFReader::create();
        Raised raised = raisedBy([&] { reader->openFile(filePathOf(path)); });
        // For a case that should open, the expected name is empty, so an unexpected exception
        // fails here and its reason is printed.
        EXPECT_EQ(raised.name, c.raised) << raised.reason;
        if (*c.raised)
            continue;
        EXPECT_EQ(reader->getSampleFormat(), c.format);
        EXPECT_EQ(reader->getSampleCount(), 4);
        // The buffer is filled with 9 so that a zero found afterwards must have been written by
        // the reader.
        float samples[6] = { 9, 9, 9, 9, 9, 9 };
        float* buffers[] = { samples };
        // Asks for frames -1 to 4 of a file that has 0 to 3. The first and last positions lie
        // outside it and have to come back as silence, while frame 0 lands in samples[1].
        reader->readSamples(buffers, -1, 6);
        EXPECT_EQ(samples[0], 0.0f);
        EXPECT_EQ(samples[5], 0.0f);
        // Only big-endian 16-bit data reads the first two bytes, 0 and 1, as the sample 1, so the
        // value is checked for that format alone.
        if (c.format == 0) {
            EXPECT_EQ(samples[1], 1.0f / 32768.0f);
        }
    }
}

TEST_F(GNSoundFileAIFFTest, ASoundChunkShorterThanItsCountIsLimited)
{
    // COMM says 1000 frames of 16-bit mono; SSND holds 600.
    std::vector<uint8_t> chunks;
    appendChunkBE(chunks, "COMM", commonBody(1, 1000, 16, 44100));
    // 1200 bytes at 2 bytes a frame are the 600 frames the reader has to fall back to. The file
    // still opens; the shortfall is only logged.
    appendChunkBE(chunks, "SSND", soundBody(std::vector<uint8_t>(1200, 1)));
    TemporaryFolder folder;
    const auto path = folder / "short.aif";
    writeBytes(path, form("AIFF", chunks));
    // The capture has to exist before openFile, as the message is logged while the file is being
    // opened.
    LogCapture log;
    GNSoundFileAIFFReader* reader = GNSoundFileAIFFReader::create();
    reader->openFile(filePathOf(path));
    EXPECT_EQ(reader->getSampleCount(), 600);
    EXPECT_TRUE(log.contains("does not store 1000 samples. Limiting number of samples to file's size: 600."))
        << (log.lines().empty() ? "" : log.lines().back());
}

// One file carries each kind of descriptive chunk, and the dictionary from getChunks is checked
// entry by entry. Chunks the reader decodes appear under "chunks", and one it does not know
// appears as raw data under "privateChunks".
TEST_F(GNSoundFileAIFFTest, DescriptiveChunksAreDecoded)
{
    std::vector<uint8_t> chunks;
    appendChunkBE(chunks, "COMM", commonBody(2, 1, 16, 44100));
    appendChunkBE(chunks, "NAME", { 'T', 'a', 'k', 'e' });
    appendChunkBE(chunks, "AUTH", { 'M', 'e' });
    appendChunkBE(chunks, "ANNO", { 'f', 'i', 'r', 's', 't' });
    // A second annotation replaces the first: only "last" is expected below.
    appendChunkBE(chunks, "ANNO", { 'l', 'a', 's', 't' });
    // Two markers: "Go" (length 2: pad byte) and an empty name (length 0: pad byte).
    appendChunkBE(chunks, "MARK", { 0, 2, 0, 1, 0, 0, 0, 7, 2, 'G', 'o', 0, 0, 2, 0, 0, 1, 0, 0, 0 });
    // Two comments: marker 1 "abc" (odd: pad byte), marker 0 "xy".
    appendChunkBE(chunks, "COMT",
        { 0, 2, 0, 0, 0, 0, 0, 1, 0, 3, 'a', 'b', 'c', 0, 0, 0, 0, 0, 0, 0, 0, 2, 'x', 'y' });
    appendChunkBE(chunks, "APPL", { 'p', 'd', 'o', 's', 1, 2, 3 });
    appendChunkBE(chunks, "MIDI", { 0x90, 60, 100 });
    // An identifier the reader has no decoder for, to show that its bytes are kept.
    appendChunkBE(chunks, "zzzz", { 1, 2 });
    appendChunkBE(chunks, "SSND", soundBody({ 0, 1, 0, 2 }));
    TemporaryFolder folder;
    const auto path = folder / "chunks.aif";
    writeBytes(path, form("AIFF", chunks));
    GNSoundFile* file = GNSoundFile::createForReadingAtPath(filePathOf(path));
    ASSERT_NE(file, nullptr);
    auto* decoded = static_cast<GNDictionary*>(entry(file->getChunks(), "chunks"));
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(textOf(static_cast<GNString*>(entry(decoded, "name"))), "Take");
    EXPECT_EQ(textOf(static_cast<GNString*>(entry(decoded, "author"))), "Me");
    EXPECT_EQ(textOf(static_cast<GNString*>(entry(decoded, "annotation"))), "last");
    auto* markers = static_cast<GNList*>(entry(decoded, "markers"));
    ASSERT_NE(markers, nullptr);
    ASSERT_EQ(markers->getCount(), 2);
    auto* first = static_cast<GNDictionary*>(markers->getObjectAtIndex(0));
    EXPECT_EQ(intOf(entry(first, "markerID")), 1);
    EXPECT_EQ(intOf(entry(first, "markerPosition")), 7);
    EXPECT_EQ(textOf(static_cast<GNString*>(entry(first, "markerName"))), "Go");
    auto* second = static_cast<GNDictionary*>(markers->getObjectAtIndex(1));
    // The position is stored as 0, 0, 1, 0, big-endian for 256.
    EXPECT_EQ(intOf(entry(second, "markerPosition")), 256);
    // An empty name gives no key at all, not an empty string.
    EXPECT_EQ(entry(second, "markerName"), nullptr);
    auto* comments = static_cast<GNList*>(entry(decoded, "comments"));
    ASSERT_NE(comments, nullptr);
    ASSERT_EQ(comments->getCount(), 2);
    EXPECT_EQ(intOf(entry(static_cast<GNDictionary*>(comments->getObjectAtIndex(0)), "markerID")), 1);
    EXPECT_EQ(textOf(static_cast<GNString*>(entry(static_cast<GNDictionary*>(comments->getObjectAtIndex(0)), "text"))),
        "abc");
    // Marker 0 stands for a comment tied to no marker, so the key is left out and not set to 0.
    EXPECT_EQ(entry(static_cast<GNDictionary*>(comments->getObjectAtIndex(1)), "markerID"), nullptr);
    EXPECT_EQ(textOf(static_cast<GNString*>(entry(static_cast<GNDictionary*>(comments->getObjectAtIndex(1)), "text"))),
        "xy");
    auto* application = static_cast<GNDictionary*>(entry(decoded, "APPL"));
    ASSERT_NE(application, nullptr);
    EXPECT_EQ(textOf(static_cast<GNString*>(entry(application, "creator"))), "pdos");
    // The first four of the chunk's seven bytes are the creator, which leaves three for the data.
    EXPECT_EQ(static_cast<GNData*>(entry(application, "data"))->getLength(), 3);
    EXPECT_EQ(static_cast<GNData*>(entry(decoded, "midi"))->getLength(), 3);
    auto* privateChunks = static_cast<GNDictionary*>(entry(file->getChunks(), "privateChunks"));
    ASSERT_NE(privateChunks, nullptr);
    EXPECT_EQ(static_cast<GNData*>(entry(privateChunks, "zzzz"))->getLength(), 2);
}

// Every chunk the reader decodes, cut short at every length: the file opens
// with what the chunk holds or is refused as damaged, and no field is read
// beyond the chunk's bytes (the sanitizers of the test build watch that).
TEST_F(GNSoundFileAIFFTest, EveryDecodedChunkCutShortIsReadOnlyWithinItself)
{
    // An 84-byte "basc" body of zeros, apart from byte 7, the low byte of a big-endian 32-bit
    // field, which makes that field 8.
    std::vector<uint8_t> loop(84, 0);
    loop[7] = 8;  // beats
    struct Case {
        const char* identifier;
        std::vector<uint8_t> body;
    };
    const Case cases[] = {
        { "MARK", { 0, 2, 0, 1, 0, 0, 0, 7, 2, 'G', 'o', 0, 0, 2, 0, 0, 1, 0, 0, 0 } },
        { "COMT", { 0, 2, 0, 0, 0, 0, 0, 1, 0, 3, 'a', 'b', 'c', 0, 0, 0, 0, 0, 0, 0, 0, 2, 'x', 'y' } },
        // One comment whose text carries a leading length byte.
        { "COMT", { 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 3, 'a', 'b', 'c' } },
        { "INST", { 60, 0, 0, 127, 1, 127, 0, 0, 0, 1, 0, 1, 0, 2, 0, 0, 0, 1, 0, 2 } },
        { "basc", loop },
        { "APPL", { 'p', 'd', 'o', 's', 1, 2, 3 } },
        { "NAME", { 'T', 'a', 'k', 'e' } },
        { "MIDI", { 0x90, 60, 100 } },
        { "regn", oneRegionBody(true) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identifier);
        // The chunk header is built for the shortened body, so the file itself stays well formed
        // and only the chunk's content ends early. The chunk comes last, after COMM and SSND, so
        // no later chunk follows the cut.
        auto fileWithCut = [&c](size_t length) {
            std::vector<uint8_t> chunks;
            appendChunkBE(chunks, "COMM", commonBody(1, 4, 16, 44100));
            appendChunkBE(chunks, "SSND", soundBody({ 0, 1, 0, 2, 0, 3, 0, 4 }));
            appendChunkBE(chunks, c.identifier,
                std::vector<uint8_t>(c.body.begin(), c.body.begin() + static_cast<long>(length)));
            return form("AIFF", chunks);
        };
        // The files are opened from memory, with no path. copyChunks is called as well, so that
        // handing out what was decoded from a shortened chunk is exercised too, not only the
        // opening.
        const int32_t opened = countCutsThatOpen(c.body.size(), fileWithCut, [](GNFile* memory) {
            GNSoundFileAIFFReader* reader = GNSoundFileAIFFReader::create();
            reader->openWithFile(memory, nullptr);
            reader->copyChunks(GNDictionary::create());
        });
        // How many shorter lengths open is left free, since that depends on the chunk; only a
        // chunk that never opens, not even uncut, fails.
        EXPECT_GE(opened, 1);  // whole, at least
    }
}
