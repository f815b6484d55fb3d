// NeXT/Sun files round-trip against Python's sunau module; float data is
// labelled as float (sox reads it so) and read back; damaged headers, other
// encodings and Sound Designer II files are refused.
#include "GNAudio/GNSoundFile.h"
#include "GNAudio/GNSoundFileReader.h"
#include "GNAudio/GNSoundFileSNDReader.h"
#include "GNAudio/GNSoundFileWriter.h"
#include "GNFoundation/GNFilePath.h"
#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

using GNSoundFileSNDTest = PoolTest;

// The result is 28 bytes long: the mark, five big-endian words and four spaces. An offset of 28
// therefore points just behind it, where a case appends its sample data. None of the values is
// checked, so a case can put impossible ones in.
std::vector<uint8_t> header(uint32_t offset, uint32_t size, uint32_t encoding, uint32_t rate, uint32_t channels)
{
    std::vector<uint8_t> bytes;
    appendText(bytes, ".snd");
    for (uint32_t value : { offset, size, encoding, rate, channels })
        appendBE32(bytes, value);
    appendText(bytes, "    ");
    return bytes;
}

uint32_t readBE32(const std::vector<uint8_t>& bytes, size_t offset)
{
    // Widening to uint32_t before the shift keeps a first byte of 0x80 or more out of the sign bit
    // of an int. The caller must make sure that four bytes follow the offset.
    return (uint32_t { bytes[offset] } << 24) | (uint32_t { bytes[offset + 1] } << 16)
        | (uint32_t { bytes[offset + 2] } << 8) | bytes[offset + 3];
}

// The big-endian sample of `width` bytes at a frame's channel as a signed
// integer.
int64_t sampleAt(const std::vector<uint8_t>& frames, size_t index, int width)
{
    // The first byte carries the sign and the others are added as plain values: FF FE gives -1 *
    // 256 + 254 = -2. The index counts samples across all channels, so callers pass frame *
    // channels + channel for interleaved data.
    int64_t value = static_cast<int8_t>(frames[index * width]);
    for (int i = 1; i < width; ++i)
        value = value * 256 + frames[index * width + i];
    return value;
}

} // namespace

// Goes both ways for 1 to 4 bytes a sample, mono and stereo: sunau writes raw bytes that our
// reader must turn into exact floats, then our writer stores those floats and sunau hands back
// bytes to compare with the first ones. The second half reuses the buffers filled by the first,
// hence the ASSERTs on the way.
TEST_F(GNSoundFileSNDTest, FilesOfSunauReadAndOurFilesReadInSunau)
{
    TemporaryFolder folder;
    // Arguments: the file to write, the raw frames, the channel count and the bytes per sample.
    // The compression type NONE makes sunau store the frames as linear samples, unchanged and thus
    // big-endian, which is how sampleAt reads them.
    const char* writeScript = "import sys, sunau\n"
                              "w = sunau.open(sys.argv[1], 'wb'); w.setcomptype('NONE', 'not compressed')\n"
                              "w.setnchannels(int(sys.argv[3])); w.setsampwidth(int(sys.argv[4]))\n"
                              "w.setframerate(22050); w.writeframes(open(sys.argv[2], 'rb').read()); w.close()\n";
    // Writes the frames to the second path and prints the four numbers in the order in which they
    // are parsed below.
    const char* readScript = "import sys, sunau\n"
                             "r = sunau.open(sys.argv[1], 'rb')\n"
                             "open(sys.argv[2], 'wb').write(r.readframes(r.getnframes()))\n"
                             "print(r.getnchannels(), r.getsampwidth(), r.getframerate(), r.getnframes())\n";
    for (int width = 1; width <= 4; ++width) {
        for (int channels : { 1, 2 }) {
            SCOPED_TRACE(std::to_string(width) + " bytes, " + std::to_string(channels) + " channels");
            const int frames = 1234;
            const std::vector<uint8_t> raw =
                pseudoRandomBytes(static_cast<size_t>(frames * channels * width), 77u + width);
            const auto rawPath = folder / "frames.raw";
            writeBytes(rawPath, raw);
            const auto theirs = folder / "theirs.au";
            ProgramRun run = runProgram({ kPython, "-W", "ignore", "-c", writeScript, theirs.string(), rawPath.string(),
                std::to_string(channels), std::to_string(width) });
            ASSERT_EQ(run.exitCode, 0) << run.output;

            GNSoundFile* file = GNSoundFile::createForReadingAtPath(filePathOf(theirs));
            ASSERT_NE(file, nullptr);
            EXPECT_EQ(file->getFileFormat(), GNSoundFileFormatNeXTSun);
            EXPECT_EQ(file->getSampleRate(), 22050);
            EXPECT_EQ(file->getChannelCount(), channels);
            ASSERT_EQ(file->getSampleCount(), frames);
            // Samples are held per channel while the raw bytes are interleaved. The pointers in
            // buffers stay valid because the vectors are not resized afterwards.
            std::vector<std::vector<float>> samples(channels, std::vector<float>(frames));
            std::vector<float*> buffers;
            for (auto& channel : samples)
                buffers.push_back(channel.data());
            ASSERT_TRUE(file->readSamplesForRange(buffers.data(), 0, frames));
            int mismatches = 0;
            // Full scale of a signed sample: 128 for one byte, 32768 for two. The 16-bit sample
            // 8000 hex is -32768 and must read as -1.0.
            const double scale = std::ldexp(1.0, 8 * width - 1);
            // The comparison can be exact: a double holds a 32-bit integer and its quotient by a
            // power of two without loss, so the expected value is rounded just once, on the way to
            // float. For stereo, frame 10 of channel 1 is raw sample 21.
            for (int i = 0; i < frames; ++i)
                for (int c = 0; c < channels; ++c)
                    mismatches += samples[c][i]
                        != static_cast<float>(
                            static_cast<double>(sampleAt(raw, static_cast<size_t>(i * channels + c), width)) / scale);
            EXPECT_EQ(mismatches, 0);

            // Our writer, fed what we read, gives sunau the same bytes.
            const auto ours = folder / "ours.au";
            // Two, three and four bytes give the format numbers 64, 65 and 66; one byte does not
            // follow that sum and is named. The width that sunau reports below confirms the
            // choice.
            GNSoundFile* copy = GNSoundFile::createForWritingAtPath(filePathOf(ours), GNSoundFileFormatNeXTSun,
                channels, 22050, width == 1 ? GNAudioSampleFormatInt8 : 62 + width);
            ASSERT_NE(copy, nullptr);
            // A vector of float* does not convert to one of const float*, so the pointers are
            // copied; the samples themselves are shared.
            const std::vector<const float*> constBuffers(buffers.begin(), buffers.end());
            copy->appendSamples(constBuffers.data(), frames);
            // Closed before sunau opens it, so that the other program meets a finished file.
            copy->close();
            const auto back = folder / "back.raw";
            run = runProgram({ kPython, "-W", "ignore", "-c", readScript, ours.string(), back.string() });
            ASSERT_EQ(run.exitCode, 0) << run.output;
            int readChannels = 0;
            int readWidth = 0;
            int readRate = 0;
            int readFrames = 0;
            // A number that cannot be parsed ends as zero, as do those after it, and fails the
            // checks that follow.
            std::istringstream(run.output) >> readChannels >> readWidth >> readRate >> readFrames;
            EXPECT_EQ(readChannels, channels);
            EXPECT_EQ(readWidth, width);
            EXPECT_EQ(readRate, 22050);
            EXPECT_EQ(readFrames, frames);
            // Appending limits samples a little below full scale, and floats
            // hold 24 bits of a 32-bit sample: the steps each width may lose.
            const int64_t tolerance[] = { 0, 2, 1, 16, 4096 };
            const std::vector<uint8_t> backBytes = readBytes(back);
            // Must stop the test on a difference, as the loop below indexes both vectors by the
            // size of raw.
            ASSERT_EQ(backBytes.size(), raw.size());
            int differences = 0;
            for (size_t i = 0; i < raw.size() / width; ++i)
                differences += std::llabs(sampleAt(raw, i, width) - sampleAt(backBytes, i, width)) > tolerance[width];
            EXPECT_EQ(differences, 0);
        }
    }
}

// Uses the writer directly rather than GNSoundFile::appendSamples, whose limiting the test above
// has to allow for. Here the values must come back equal, including those beyond 1.0.
TEST_F(GNSoundFileSNDTest, FloatDataIsLabelledAsFloatAndReadsBack)
{
    TemporaryFolder folder;
    const auto path = folder / "float.snd";
    const int frames = 300;
    std::vector<float> left(frames);
    std::vector<float> right(frames);
    for (int i = 0; i < frames; ++i) {
        left[i] = std::sin(i * 0.1f) * 1.5f;  // float keeps values beyond full scale
        right[i] = -0.001f * static_cast<float>(i);
    }
    GNSoundFileWriter* writer = GNSoundFileWriter::createWriterForPath(filePathOf(path), GNSoundFileFormatNeXTSun, 2,
        48000, GNAudioSampleFormatFloat32, nullptr);
    const float* buffers[] = { left.data(), right.data() };
    writer->writeSamples(buffers, frames);
    writer->closeFile();
    const std::vector<uint8_t> bytes = readBytes(path);
    // Byte 12 holds the encoding, after the mark, the data offset and the data size; 6 stands for
    // 32-bit float.
    EXPECT_EQ(readBE32(bytes, 12), 6u);
    // soxi is an outside judge of the label: a reader and a writer sharing one mistake would still
    // agree with each other.
    ProgramRun info = runProgram({ "soxi", path.string() });
    EXPECT_EQ(info.exitCode, 0) << info.output;
    EXPECT_NE(info.output.find("Floating Point PCM"), std::string::npos) << info.output;

    GNSoundFileReader* reader = GNSoundFileReader::createReaderForPath(filePathOf(path));
    EXPECT_EQ(reader->getSampleFormat(), 3);
    ASSERT_EQ(reader->getSampleCount(), frames);
    std::vector<float> readLeft(frames);
    std::vector<float> readRight(frames);
    float* readBuffers[] = { readLeft.data(), readRight.data() };
    reader->readSamples(readBuffers, 0, frames);
    EXPECT_EQ(readLeft, left);
    EXPECT_EQ(readRight, right);
}

// Checks the encoding number in the raw header as well as the format the reader derives from it,
// so a wrong pair that happens to cancel out is noticed.
TEST_F(GNSoundFileSNDTest, EveryEncodingTheWriterWritesIsRead)
{
    TemporaryFolder folder;
    struct Case {
        GNAudioSampleFormat written;
        uint32_t encoding;
        // What the reader reports, which need not equal the format asked for, since the header
        // stores just an encoding number.
        GNAudioSampleFormat read;
    };
    // Several formats share an encoding: signed and unsigned 8 bit both become 2 and read as 67,
    // and Int16 and 16 both become 3 and read as 0.
    const Case cases[] = { { GNAudioSampleFormatInt8, 2, 67 }, { GNAudioSampleFormatUInt8, 2, 67 },
        { GNAudioSampleFormatInt16, 3, 0 }, { 16, 3, 0 }, { GNAudioSampleFormatInt24, 4, 1 },
        { GNAudioSampleFormatInt32, 5, 2 }, { GNAudioSampleFormatFloat32, 6, 3 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        const auto path = folder / "any.snd";
        GNSoundFileWriter* writer = GNSoundFileWriter::createWriterForPath(filePathOf(path),
            GNSoundFileFormatNeXTSun, 1, 44100, c.written, nullptr);
        const float half[4] = { 0.5f, -0.5f, 0.25f, 0 };
        const float* buffers[] = { half };
        writer->writeSamples(buffers, 4);
        writer->closeFile();
        EXPECT_EQ(readBE32(readBytes(path), 12), c.encoding);
        GNSoundFileReader* reader = GNSoundFileReader::createReaderForPath(filePathOf(path));
        EXPECT_EQ(reader->getSampleFormat(), c.read);
        float samples[4] = {};
        float* readBuffers[] = { samples };
        reader->readSamples(readBuffers, 0, 4);
        // Within a step of 8-bit samples.
        EXPECT_NEAR(samples[0], 0.5f, 1.0 / 64);
        EXPECT_NEAR(samples[1], -0.5f, 1.0 / 64);
        // Silence has to be exact, for UInt8 too: a midpoint off by one step would give 1/128,
        // which the tolerance of 1/64 above would let through.
        EXPECT_EQ(samples[3], 0.0f);
    }
    // Formats the file cannot hold leave no file.
    const auto refused = folder / "ulaw.snd";
    Raised raised = raisedBy([&] {
        GNSoundFileWriter::createWriterForPath(filePathOf(refused), GNSoundFileFormatNeXTSun, 1, 44100,
            GNAudioSampleFormatULaw, nullptr);
    });
    EXPECT_EQ(raised.name, "GNSoundFileFormatNotSupportedException");
    EXPECT_FALSE(std::filesystem::exists(refused));
}

// 100 mono frames of 16 bits are 200 bytes, which with the 28 of the header make 228. The size
// field counts the data alone.
TEST_F(GNSoundFileSNDTest, HeaderSizesOfAWrittenFile)
{
    TemporaryFolder folder;
    const auto path = folder / "mono.snd";
    GNSoundFileWriter* writer = GNSoundFileWriter::createWriterForPath(filePathOf(path), GNSoundFileFormatNeXTSun, 1,
        44100, GNAudioSampleFormatInt16, nullptr);
    std::vector<float> silence(100, 0.0f);
    const float* buffers[] = { silence.data() };
    writer->writeSamples(buffers, 100);
    writer->closeFile();
    const std::vector<uint8_t> bytes = readBytes(path);
    // Guards the reads below, which reach up to byte 27.
    ASSERT_EQ(bytes.size(), 228u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), ".snd");
    EXPECT_EQ(readBE32(bytes, 4), 28u);
    EXPECT_EQ(readBE32(bytes, 8), 200u);
    EXPECT_EQ(readBE32(bytes, 12), 3u);
    EXPECT_EQ(readBE32(bytes, 16), 44100u);
    EXPECT_EQ(readBE32(bytes, 20), 1u);
    // Four spaces fill the header from byte 24 up to the data at 28, as header() builds it too.
    EXPECT_EQ(readBE32(bytes, 24), 0x20202020u);
}

// Drives the NeXT/Sun reader on its own, so that its own exception is seen rather than the
// factory's. A data size larger than the file is tolerated with a log entry, while impossible
// header values raise.
TEST_F(GNSoundFileSNDTest, DamagedAndForeignFilesAreRefused)
{
    // Claims 40000 bytes of data, but the file ends 30000 bytes after the header. At two channels
    // of 16 bits, 4 bytes a frame, that leaves 7500 frames.
    std::vector<uint8_t> damaged = header(28, 40000, 3, 44100, 2);
    damaged.resize(30028, 0);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        // The name of the expected exception, or empty when the file must open; the frame count is
        // compared just in the latter case.
        const char* raised;
        int64_t frames;
    };
    auto withData = [](std::vector<uint8_t> bytes, size_t size) {
        bytes.resize(bytes.size() + size, 0);
        return bytes;
    };
    // The last row starts as a good file and loses its mark in the loop, which finds it by its
    // name and expects the refusal there.
    const Case cases[] = {
        { "data beyond the file", damaged, "", 7500 },
        { "u-law", withData(header(28, 8, 1, 8000, 1), 8), "GNSoundFileFormatNotSupportedException", 0 },
        { "A-law", withData(header(28, 8, 27, 8000, 1), 8), "GNSoundFileFormatNotSupportedException", 0 },
        { "no channels", withData(header(28, 8, 3, 8000, 0), 8), "GNSoundFileCannotReadFileException", 0 },
        { "no rate", withData(header(28, 8, 3, 0, 1), 8), "GNSoundFileCannotReadFileException", 0 },
        { "offset inside the header", withData(header(4, 8, 3, 8000, 1), 8), "GNSoundFileCannotReadFileException",
            0 },
        { "offset beyond the file", withData(header(0xFFFFFFF0, 8, 3, 8000, 1), 8), "", 0 },
        { "short header", { '.', 's', 'n', 'd', 0, 0, 0, 28 }, "GNSoundFileCannotReadFileException", 0 },
        { "no magic", withData(header(28, 8, 3, 8000, 1), 8), "", 4 },
    };
    TemporaryFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = c.bytes;
        if (std::string(c.name) == "no magic")
            bytes[0] = '#';
        const auto path = folder / "case.au";
        writeBytes(path, bytes);
        LogCapture log;
        GNSoundFileSNDReader* reader = GNSoundFileSNDReader::create();
        Raised raised = raisedBy([&] { reader->openFile(filePathOf(path)); });
        if (std::string(c.name) == "no magic") {
            EXPECT_EQ(raised.name, "GNSoundFileFormatNotSupportedException");
            continue;
        }
        EXPECT_EQ(raised.name, c.raised) << raised.reason;
        // A refused file has no open reader to ask for a count or samples.
        if (*c.raised)
            continue;
        EXPECT_EQ(reader->getSampleCount(), c.frames);
        if (c.frames == 7500) {
            EXPECT_TRUE(log.contains("SND: File '" + path.string() + "' seems to be damaged. dataSize only 30000 "
                                                                      "expected 40000"));
        }
        float samples[2] = { 9, 9 };
        float* buffers[] = { samples, samples };
        // Reads the last frame that is really there, 7499 of the damaged file. With no frames the
        // start is -1, and the call still has to return without harm. Both channels may share one
        // buffer because one frame is read and its value is not compared.
        reader->readSamples(buffers, c.frames - 1, 1);
    }
    // The factory declines a µ-law file after every reader has tried it.
    const auto ulaw = folder / "ulaw.au";
    writeBytes(ulaw, withData(header(28, 8, 1, 8000, 1), 8));
    EXPECT_EQ(raisedBy([&] { GNSoundFileReader::createReaderForPath(filePathOf(ulaw)); }).name,
        "GNSoundFileFormatNotSupportedException");
    // The same refusal through GNSoundFile comes as null instead of an exception.
    EXPECT_EQ(GNSoundFile::createForReadingAtPath(filePathOf(ulaw)), nullptr);
}

// The refusal shows in both styles: the reader and writer factories raise, while GNSoundFile
// answers null.
TEST_F(GNSoundFileSNDTest, SoundDesignerIIFilesAreNeitherReadNorWritten)
{
    TemporaryFolder folder;
    const auto path = folder / "take.sd2";
    writeBytes(path, pseudoRandomBytes(4000, 3));
    EXPECT_EQ(raisedBy([&] { GNSoundFileReader::createReaderForPath(filePathOf(path)); }).name,
        "GNSoundFileFormatNotSupportedException");
    const auto written = folder / "new.sd2";
    EXPECT_EQ(raisedBy([&] {
        GNSoundFileWriter::createWriterForPath(filePathOf(written), GNSoundFileFormatSoundDesignerII, 2, 44100,
            GNAudioSampleFormatInt16, nullptr);
    }).name,
        "GNSoundFileFormatNotSupportedException");
    // Looked at before the second attempt, so it speaks for the writer factory alone.
    EXPECT_FALSE(std::filesystem::exists(written));
    EXPECT_EQ(GNSoundFile::createForWritingAtPath(filePathOf(written), GNSoundFileFormatSoundDesignerII, 2, 44100,
                  GNAudioSampleFormatInt16),
        nullptr);
}
