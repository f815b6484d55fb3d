// WAVE files against an independent reader and writer: fixtures made at test
// time by Python's wave module, python3-soundfile and sox read sample for
// sample as libsndfile reads them; our own files are accepted by soxi and
// sndfile-info and read back identical.
#include "GNAudio/GNSoundFile.h"
#include "GNAudio/GNSoundFileReader.h"
#include "GNAudio/GNSoundFileWAVEReader.h"
#include "GNAudio/GNSoundFileWriter.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNFile.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNString.h"
#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

using GNSoundFileWAVETest = PoolTest;

// Every frame of every channel of an open file, channel after channel, read
// in reads of an awkward size so that the reads cross buffer edges.
std::vector<std::vector<float>> readAllChannels(GNSoundFile* file, int32_t stride = 1000)
{
    // The file must be open, since its channel and sample counts size the result. That result
    // holds one vector per channel, so callers can compare a channel with the vector they wrote
    // without interleaving anything.
    const int32_t channels = file->getChannelCount();
    const int64_t frames = file->getSampleCount();
    // The fill value 99 lies outside the range of the samples these tests use. A frame that the
    // reads leave untouched therefore shows up as a mismatch and can't pass for silence, as a fill
    // of 0 could.
    std::vector<std::vector<float>> samples(channels, std::vector<float>(static_cast<size_t>(frames), 99.0f));
    for (int64_t start = 0; start < frames; start += stride) {
        // The last read is cut to what remains, so no read asks for frames past the end. With 3001
        // frames and a stride of 1000 the counts are 1000, 1000, 1000 and 1. The minimum is taken
        // in 64 bits, and the narrowing that follows is harmless because the result is at most the
        // stride.
        const int32_t count = static_cast<int32_t>(std::min<int64_t>(stride, frames - start));
        // The pointers are rebuilt for each read because every channel's target moves on by the
        // frames already read. The vectors were given their full length above and don't grow here,
        // so the pointers stay valid through the read.
        std::vector<float*> buffers;
        for (auto& channel : samples)
            buffers.push_back(channel.data() + start);
        // The EXPECT form is needed because the ASSERT macros return without a value and can't be
        // used in a function that returns one. After a failed read the loop goes on, and the 99s
        // left behind point to the frames that are missing.
        EXPECT_TRUE(file->readSamplesForRange(buffers.data(), start, count));
    }
    return samples;
}

// Reads files whole through our sound file and through libsndfile, as
// floats, and counts for each file the samples whose bits differ (-1 when
// the files' shapes differ). Integer samples of 16, 24 and 32 bits and float
// samples become the same floats in both.
std::vector<int64_t> samplesDifferingFromLibsndfile(const std::vector<std::filesystem::path>& paths)
{
    // One call reads the whole batch, and the entry at index i must belong to the path at index i.
    // The loop below relies on that order when it pairs the two readings.
    const std::vector<IndependentRead> reads = readEachWithLibsndfile(paths, "float32");
    std::vector<int64_t> differing;
    for (size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i].filename().string());
        const IndependentRead& theirs = reads[i];
        GNSoundFile* file = GNSoundFile::createForReadingAtPath(filePathOf(paths[i]));
        EXPECT_NE(file, nullptr);
        // A file that doesn't open, or whose shape differs, still gets an entry, so the result
        // keeps one number per path. Callers compare it with as many zeros, and the position of a
        // -1 tells which file failed. The shape check also keeps the loops below from indexing
        // past our samples when the other reading is longer.
        if (!file || file->getChannelCount() != theirs.channels || file->getSampleCount() != theirs.frames) {
            differing.push_back(-1);
            continue;
        }
        std::vector<std::vector<float>> ours = readAllChannels(file, 777);
        int64_t mismatches = 0;
        // The two readings are laid out differently: ours by channel, theirs interleaved. Frame 10
        // of the second channel of a stereo file is ours[1][10] and theirs at 10 * 2 + 1 = 21.
        // Comparing the bytes makes 0.0 and -0.0 count as different, which an ordinary float
        // comparison would let pass.
        for (int64_t frame = 0; frame < theirs.frames; ++frame)
            for (int channel = 0; channel < theirs.channels; ++channel)
                mismatches += std::memcmp(&ours[channel][static_cast<size_t>(frame)],
                                  &theirs.float32[static_cast<size_t>(frame * theirs.channels + channel)],
                                  sizeof(float))
                    != 0;
        differing.push_back(mismatches);
    }
    return differing;
}

// Our floats back to the left-justified 32-bit codes libsndfile reads.
int32_t codeOf(float sample, int width)
{
    // Callers handle 32-bit samples before coming here, so only widths 1 to 3 have a case. An
    // 8-bit 1.0 gives 255, less 128 is 127, moved to the top byte 2130706432. A 16-bit 0.5 gives
    // 16384, times 65536 is 1073741824. Rounding absorbs the small error of a float that isn't an
    // exact multiple of the step, and multiplying avoids shifting a negative number.
    switch (width) {
    case 1: return static_cast<int32_t>((std::lround((sample + 1.0) * 127.5) - 128) * (1 << 24));
    case 2: return static_cast<int32_t>(std::lround(sample * 32768.0) * (1 << 16));
    case 3: return static_cast<int32_t>(std::lround(sample * 8388608.0) * (1 << 8));
    default: return 0;
    }
}

} // namespace

// The same bytes go through both readers. Libsndfile returns each sample as an integer in the top
// bits of 32, and our floats are taken back to that form, so the comparison is exact and allows no
// tolerance. A different width, channel count and rate per case makes a header field taken from
// the wrong place likely to show.
TEST_F(GNSoundFileWAVETest, PCMReadsAsLibsndfileReadsIt)
{
    struct Case {
        int width;
        int channels;
        int rate;
        GNAudioSampleFormat reported;  // as GNSoundFile normalises it
        GNAudioChannelFormat channelFormat;
    };
    const Case cases[] = {
        { 1, 1, 22050, 67, 1 },      // unsigned 8-bit
        { 2, 2, 44100, 64, 2 },      // 16-bit stereo
        { 3, 2, 48000, 65, 2 },      // 24-bit: three-byte samples
        { 4, 3, 96000, 66, 0x103 },  // 32-bit, three channels: a bus format
    };
    TemporaryFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width * 8) + " bit");
        // 3001 is one more than a multiple of the default stride, so the last read fetches a
        // single frame.
        const int frames = 3001;
        const auto path = folder / ("pcm" + std::to_string(c.width) + ".wav");
        // The byte count is frames times channels times width, for example 3001 * 2 * 3 = 18006
        // for the 24-bit case. The seed varies with the width, so the cases don't share their
        // data.
        writeWithPythonWave(path, c.channels, c.width, c.rate,
            pseudoRandomBytes(static_cast<size_t>(frames * c.channels * c.width), 1234u + c.width));
        const IndependentRead expected = readWithLibsndfile(path, "int32");
        // This has to stop the test, because the comparison below indexes the expected samples by
        // our own frame constant and would run past their end if fewer came back.
        ASSERT_EQ(expected.frames, frames);

        GNSoundFile* file = GNSoundFile::createForReadingAtPath(filePathOf(path));
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->getFileFormat(), GNSoundFileFormatWAVE);
        EXPECT_EQ(file->getSampleFormat(), c.reported);
        EXPECT_EQ(file->getChannelFormat(), c.channelFormat);
        EXPECT_EQ(file->getSampleRate(), c.rate);
        EXPECT_EQ(file->getSampleCount(), frames);
        std::vector<std::vector<float>> samples = readAllChannels(file);
        int mismatches = 0;
        for (int frame = 0; frame < frames; ++frame) {
            for (int channel = 0; channel < c.channels; ++channel) {
                const int32_t theirs = expected.int32[static_cast<size_t>(frame * c.channels + channel)];
                const float ours = samples[channel][static_cast<size_t>(frame)];
                // 32-bit codes do not fit a float: both readers scale the same integer.
                const bool same = c.width == 4 ? ours == static_cast<float>(theirs) * (1.0f / 2147483648.0f)
                                               : codeOf(ours, c.width) == theirs;
                mismatches += same ? 0 : 1;
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

// The samples range from -1.5 to 1.5, so a reader that clamped floats to full scale would fail
// here. The fixed seed of 7 gives the same data on each run. The comparison is by bits, since
// float data needs no conversion that could round.
TEST_F(GNSoundFileWAVETest, FloatReadsBitForBitAndSkipsTheChunksAroundIt)
{
    TemporaryFolder folder;
    const auto path = folder / "float.wav";
    // libsndfile writes tag 3 with "fact" and "PEAK" chunks beside the data.
    const char* script = "import sys, numpy, soundfile\n"
                         "data = numpy.random.default_rng(7).uniform(-1.5, 1.5, (2500, 2)).astype('float32')\n"
                         "soundfile.write(sys.argv[1], data, 44100, subtype='FLOAT')\n";
    ProgramRun run = runProgram({ kPython, "-c", script, path.string() });
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const IndependentRead expected = readWithLibsndfile(path, "float32");

    GNSoundFile* file = GNSoundFile::createForReadingAtPath(filePathOf(path));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->getSampleFormat(), GNAudioSampleFormatFloat32);
    ASSERT_EQ(file->getSampleCount(), expected.frames);
    // A stride of 777 splits the 2500 frames into three full reads and one of 169.
    std::vector<std::vector<float>> samples = readAllChannels(file, 777);
    int mismatches = 0;
    for (int64_t frame = 0; frame < expected.frames; ++frame)
        for (int channel = 0; channel < 2; ++channel)
            mismatches += std::memcmp(&samples[channel][static_cast<size_t>(frame)],
                              &expected.float32[static_cast<size_t>(frame * 2 + channel)], sizeof(float))
                != 0;
    EXPECT_EQ(mismatches, 0);
    // The chunks libsndfile adds are kept undecoded.
    auto* privateChunks =
        dynamic_cast<GNList*>(file->getChunks()->getObjectForKey(GNString::createWithCString("privateChunks")));
    ASSERT_NE(privateChunks, nullptr);
    std::vector<std::string> identifiers;
    // The list alternates, with an identifier at each even index, hence the step of two. An odd
    // index must not be cast to a string here, because static_cast checks nothing.
    for (int32_t i = 0; i < privateChunks->getCount(); i += 2)
        identifiers.push_back(textOf(static_cast<GNString*>(privateChunks->getObjectAtIndex(i))));
    // Only "fact" is looked for. The test passes whatever other chunks libsndfile adds and
    // whatever order they come in.
    EXPECT_NE(std::find(identifiers.begin(), identifiers.end(), "fact"), identifiers.end());
}

// Two ADPCM decoders can round differently, so this compares 16-bit values with a tolerance of one
// where the PCM test asks for equality. Mono and stereo are both covered because the nibbles of
// two channels are arranged differently within a block.
TEST_F(GNSoundFileWAVETest, ADPCMReadsWithinOneStepOfLibsndfile)
{
    struct Case {
        const char* encoding;
        int channels;
        GNAudioSampleFormat reported;
    };
    const Case cases[] = {
        { "ima-adpcm", 1, 72 },
        { "ima-adpcm", 2, 72 },
        { "ms-adpcm", 1, 73 },
        { "ms-adpcm", 2, 73 },
    };
    TemporaryFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.encoding) + " " + std::to_string(c.channels));
        // A sweep with noise, as 16-bit PCM, encoded by sox.
        const int frames = 20000;
        std::vector<uint8_t> pcm;
        std::vector<uint8_t> noise = pseudoRandomBytes(static_cast<size_t>(frames * c.channels), 99);
        for (int frame = 0; frame < frames; ++frame) {
            for (int channel = 0; channel < c.channels; ++channel) {
                // The phase grows with the square of the frame, so its step between neighbouring
                // frames is about 0.001 * frame radians, or 1 radian near frame 1000. The second
                // channel moves at half that pace. The channels therefore differ, and exchanging
                // them would break the tolerance.
                const double phase = 0.0005 * frame * frame / (channel + 1);
                // The sine reaches 12000 and the noise adds between -2560 and 2540, so the sum
                // stays within about 14560 either way. It fits 16 bits with room to spare, and the
                // narrowing below doesn't wrap.
                const int value = static_cast<int>(12000 * std::sin(phase))
                    + (noise[static_cast<size_t>(frame * c.channels + channel)] - 128) * 20;
                // Going through int16_t and then uint16_t keeps the two's complement pattern
                // without spreading the sign into the upper bits: -1 is appended as 0xFFFF.
                appendUInt16(pcm, static_cast<uint32_t>(static_cast<uint16_t>(static_cast<int16_t>(value))));
            }
        }
        const auto source = folder / "source.wav";
        const auto path = folder / (std::string(c.encoding) + std::to_string(c.channels) + ".wav");
        writeWithPythonWave(source, c.channels, 2, 44100, pcm);
        ProgramRun sox = runProgram({ "sox", source.string(), "-e", c.encoding, path.string() });
        ASSERT_EQ(sox.exitCode, 0) << sox.output;
        const IndependentRead expected = readWithLibsndfile(path, "int16");

        GNSoundFile* file = GNSoundFile::createForReadingAtPath(filePathOf(path));
        ASSERT_NE(file, nullptr);
        // The compressed coding has no sample format of its own at this level, so it is reported
        // as undefined. The description is where the caller learns that the file is ADPCM.
        EXPECT_EQ(file->getSampleFormat(), GNAudioSampleFormatUndefined);
        EXPECT_EQ(file->getFormatDescription()->containsString(GNString::createWithCString("ADPCM")), true);
        ASSERT_EQ(file->getSampleCount(), expected.frames);
        // Ranges that start inside blocks seek to their block.
        std::vector<std::vector<float>> samples = readAllChannels(file, 1789);
        int worst = 0;
        for (int64_t frame = 0; frame < expected.frames; ++frame) {
            for (int channel = 0; channel < c.channels; ++channel) {
                const float ours = samples[channel][static_cast<size_t>(frame)];
                const int theirs = expected.int16[static_cast<size_t>(frame * c.channels + channel)];
                // The difference is measured in 16-bit steps, with ours scaled by 32768 first.
                // Only the largest one is kept, so a single bad frame among the 20000 fails the
                // case and an average can't hide it.
                worst = std::max(worst, static_cast<int>(std::lround(std::fabs(ours * 32768.0 - theirs))));
            }
        }
        EXPECT_LE(worst, 1);
    }
}

// Each file written here is judged three ways: by the printed report of two outside programs, by
// our own reader against the floats that went in, and by libsndfile against what our reader
// returned. An error shared by our writer and reader would pass the second check but not the
// others.
TEST_F(GNSoundFileWAVETest, OurFilesPassSoxiAndSndfileInfoAndReadBackIdentical)
{
    struct Case {
        GNAudioSampleFormat format;
        int width;
        const char* precision;  // as soxi reports it
        double step;            // one step of the format
    };
    const Case cases[] = {
        { 67, 1, "8-bit", 1.0 / 127.5 },
        { 64, 2, "16-bit", 1.0 / 32768 },
        { 65, 3, "24-bit", 1.0 / 8388608 },
        { 66, 4, "32-bit", 1.0 / 2147483648.0 },
        { 68, 4, "25-bit", 0 },  // soxi's precision of 32-bit float
    };
    TemporaryFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const auto path = folder / ("ours" + std::to_string(c.format) + ".wav");
        const int32_t frames = 1000;
        std::vector<float> left(frames);
        std::vector<float> right(frames);
        for (int32_t i = 0; i < frames; ++i) {
            // Values the integer formats from 16 bits up hold exactly; for
            // float any value, beyond full scale too.
            const int32_t k = (i * 37) % 251 - 125;
            // With k from -125 to 125 the values reach at most 125/128, inside full scale, and as
            // 16-bit codes they are k * 256, so -125/128 becomes -32000. The float case goes up to
            // 1.25 instead, which shows that float samples aren't clamped. A step of 0 is what
            // marks the float case.
            left[i] = c.step > 0 ? static_cast<float>(k) / 128.0f : static_cast<float>(std::sin(i * 0.01) * 1.25);
            // The right channel is the negated left, so channels that were exchanged or written
            // twice would fail the comparison.
            right[i] = -left[i];
        }
        {
            GNSoundFile* file = GNSoundFile::createForWritingAtPath(filePathOf(path), GNSoundFileFormatWAVE,
                GNAudioStereo, 44100, c.format);
            ASSERT_NE(file, nullptr);
            const float* buffers[] = { left.data(), right.data() };
            file->appendSamples(buffers, frames);
            // The file must be closed before soxi, sndfile-info and our own reader open the same
            // path, or they could meet a header and data that aren't finished.
            file->close();
        }
        ProgramRun soxi = runProgram({ "soxi", path.string() });
        EXPECT_EQ(soxi.exitCode, 0) << soxi.output;
        EXPECT_NE(soxi.output.find("Channels       : 2"), std::string::npos) << soxi.output;
        EXPECT_NE(soxi.output.find("Sample Rate    : 44100"), std::string::npos) << soxi.output;
        EXPECT_NE(soxi.output.find(std::string("Precision      : ") + c.precision), std::string::npos) << soxi.output;
        // Soxi prints frames per channel here, so the number is 1000 for stereo and not 2000.
        EXPECT_NE(soxi.output.find("= 1000 samples"), std::string::npos) << soxi.output;
        ProgramRun info = runProgram({ "sndfile-info", path.string() });
        EXPECT_EQ(info.exitCode, 0) << info.output;
        // The first letters of "Error" and "Should be" are left off so that both upper and lower
        // case match. The text is searched as well as the exit code because a remark about a
        // doubtful header field is only printed.
        EXPECT_EQ(info.output.find("rror"), std::string::npos) << info.output;
        EXPECT_EQ(info.output.find("hould be"), std::string::npos) << info.output;
        EXPECT_NE(info.output.find("Frames      : 1000"), std::string::npos) << info.output;

        GNSoundFile* again = GNSoundFile::createForReadingAtPath(filePathOf(path));
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->getSampleFormat(), c.format);
        std::vector<std::vector<float>> samples = readAllChannels(again, 333);
        // Exact equality is fair from 16 bits up. The values are multiples of 1/128 and the scale
        // is a power of two, so k/128 becomes k * 256, k * 65536 or k * 16777216 and comes back
        // unchanged. The 8-bit scale of 127.5 isn't a power of two, which is why that case gets a
        // tolerance.
        if (c.width > 1) {
            EXPECT_EQ(samples[0], left);
            EXPECT_EQ(samples[1], right);
        } else {
            // The 8-bit law truncates on the way out: within one step.
            for (int32_t i = 0; i < frames; ++i) {
                EXPECT_NEAR(samples[0][i], left[i], c.step);
                EXPECT_NEAR(samples[1][i], right[i], c.step);
            }
        }
        // libsndfile reads the same samples from our file.
        const IndependentRead theirs = readWithLibsndfile(path, c.step > 0 ? "int32" : "float32");
        ASSERT_EQ(theirs.frames, frames);
        int mismatches = 0;
        for (int32_t i = 0; i < frames; ++i) {
            for (int channel = 0; channel < 2; ++channel) {
                const float ours = samples[channel][i];
                const size_t at = static_cast<size_t>(i * 2 + channel);
                // The float case must be tested first, since it also has a width of 4 and would
                // otherwise be compared as a scaled integer. The 32-bit integers come next because
                // codeOf has no case for them and would return 0.
                if (c.step == 0)
                    mismatches += std::memcmp(&ours, &theirs.float32[at], sizeof ours) != 0;
                else if (c.width == 4)
                    mismatches += ours != static_cast<float>(theirs.int32[at]) * (1.0f / 2147483648.0f);
                else
                    mismatches += codeOf(ours, c.width) != theirs.int32[at];
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

// The whole file is compared byte for byte against one built by hand. This catches a wrong size,
// field order or stray byte that a reader might tolerate.
TEST_F(GNSoundFileWAVETest, ThreeStereoFramesMakeAFiftySixByteFile)
{
    TemporaryFolder folder;
    const auto path = folder / "three.wav";
    GNSoundFileWriter* writer = GNSoundFileWriter::createWriterForPath(filePathOf(path), GNSoundFileFormatWAVE,
        GNAudioStereo, 44100, GNAudioSampleFormatInt16, nullptr);
    const float left[3] = { 0.5f, -0.5f, 0.0f };
    const float right[3] = { -1.0f, 0.25f, 0.0f };
    const float* buffers[] = { left, right };
    writer->writeSamples(buffers, 3);
    writer->closeFile();
    std::vector<uint8_t> expected;
    appendText(expected, "RIFF");
    // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 8 + 16 for the format chunk
    // and 8 + 12 for the data make 48, and the file is 56 bytes long.
    appendUInt32(expected, 48);
    appendText(expected, "WAVEfmt ");
    appendUInt32(expected, 16);
    std::vector<uint8_t> format = formatBody(1, 2, 44100, 4, 16);
    expected.insert(expected.end(), format.begin(), format.end());
    appendText(expected, "data");
    appendUInt32(expected, 12);
    // The samples are interleaved, left before right. The first frame of 0.5 and -1.0 gives 16384
    // and -32768, the second of -0.5 and 0.25 gives -16384 and 8192. The value -1.0 sits on the
    // lowest code, where a symmetric scale of 32767 would give a different number.
    for (int16_t value : { 16384, -32768, -16384, 8192, 0, 0 })
        appendUInt16(expected, static_cast<uint16_t>(value));
    EXPECT_EQ(readBytes(path), expected);
}

namespace {

// The 32-bit pattern of a float, little-endian, as a file holds it.
void appendFloat(std::vector<uint8_t>& bytes, float value)
{
    // Copying the bytes takes the pattern as it stands. A cast would convert the value, turning
    // 0.5 into 0, and reading through a pointer of another type isn't allowed in C++.
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    appendUInt32(bytes, bits);
}

// What sox says of a file in its two common uses, and whether it warned.
std::string soxWarnings(const std::filesystem::path& path)
{
    std::string warnings;
    // The first run makes sox describe the header and the second makes it decode all the samples
    // into a null output. A complaint that arises only while decoding would be missed by the first
    // alone.
    for (const std::vector<std::string>& arguments : { std::vector<std::string> { "sox", "--i", path.string() },
             std::vector<std::string> { "sox", path.string(), "-n", "stat" } }) {
        ProgramRun run = runProgram(arguments);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        // A warning leaves the exit code at 0, so the lines of the output have to be searched. The
        // matching lines are returned in full, which lets one caller expect an empty string and
        // another look for a particular wording.
        std::istringstream lines(run.output);
        for (std::string line; std::getline(lines, line);)
            if (line.find("WARN") != std::string::npos || line.find("FAIL") != std::string::npos)
                warnings += line + "\n";
    }
    return warnings;
}

} // namespace

// Float data gets the "fmt " chunk of 18 bytes every format but PCM has and
// a "fact" chunk with the frame count, so that readers take it without a
// warning; PCM keeps the 44-byte header.
TEST_F(GNSoundFileWAVETest, FloatFilesCarryTheExtendedFormatChunkAndAFactChunk)
{
    struct Case {
        const char* what;
        GNAudioSampleFormat format;
        GNAudioChannelFormat channels;
        uint32_t rate;
        std::vector<float> left;   // the frames of the first channel
        std::vector<float> right;  // of the second, when stereo
    };
    const Case cases[] = {
        { "float mono", GNAudioSampleFormatFloat32, GNAudioMono, 22050, { 0.5f, -0.25f, 0.75f }, {} },
        { "float stereo", GNAudioSampleFormatFloat32, GNAudioStereo, 96000, { 0.125f, -0.875f }, { 0.0f, -1.0f } },
        { "16-bit stereo, unchanged", GNAudioSampleFormatInt16, GNAudioStereo, 44100, { 0.5f, -0.5f, 0.0f },
            { -1.0f, 0.25f, 0.0f } },
    };
    TemporaryFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = folder / (std::string(c.what) + ".wav");
        const bool isFloat = c.format == GNAudioSampleFormatFloat32;
        const int channels = c.channels == GNAudioStereo ? 2 : 1;
        const int width = isFloat ? 4 : 2;
        // The frame count comes from the first channel, so in a stereo case both lists must have
        // the same length.
        const auto frames = static_cast<uint32_t>(c.left.size());
        {
            GNSoundFileWriter* writer = GNSoundFileWriter::createWriterForPath(filePathOf(path),
                GNSoundFileFormatWAVE, c.channels, c.rate, c.format, nullptr);
            // For mono the second pointer comes from an empty vector and has no samples behind it.
            // The writer is created with one channel and has no reason to read it.
            const float* buffers[] = { c.left.data(), c.right.data() };
            writer->writeSamples(buffers, static_cast<int32_t>(frames));
            writer->closeFile();
        }
        std::vector<uint8_t> samples;
        for (uint32_t i = 0; i < frames; ++i) {
            for (int channel = 0; channel < channels; ++channel) {
                // The expected bytes are built frame by frame, so the channels alternate as they
                // do in the file. For 16 bits the values used are exact multiples of the step, so
                // the truncating cast gives the same number as rounding: 0.25 becomes 8192. The
                // clamp keeps 1.0, which would scale to 32768, inside the 16-bit range.
                const float value = (channel == 0 ? c.left : c.right)[i];
                if (isFloat)
                    appendFloat(samples, value);
                else
                    appendUInt16(samples, static_cast<uint16_t>(static_cast<int16_t>(
                                              std::clamp(value * 32768.0f, -32768.0f, 32767.0f))));
            }
        }
        std::vector<uint8_t> expected;
        appendText(expected, "RIFF");
        // The fixed part of the size is 4 + 24 + 8 = 36 for PCM. Float adds 2 bytes to the format
        // chunk and a 12-byte "fact" chunk, which makes 50. The mono float case has 3 * 4 = 12
        // bytes of samples, so its RIFF size is 62 and the file is 70 bytes long.
        appendUInt32(expected, static_cast<uint32_t>((isFloat ? 50 : 36) + samples.size()));
        appendText(expected, "WAVEfmt ");
        appendUInt32(expected, isFloat ? 18 : 16);
        append(expected, formatBody(isFloat ? 3 : 1, channels, c.rate, channels * width, width * 8));
        if (isFloat) {
            appendUInt16(expected, 0);  // no more of the format follows
            appendText(expected, "fact");
            appendUInt32(expected, 4);
            // The count is of frames and not of single values: the stereo float case stores 2 here
            // although it holds 4 floats.
            appendUInt32(expected, frames);
        }
        appendText(expected, "data");
        appendUInt32(expected, static_cast<uint32_t>(samples.size()));
        append(expected, samples);
        EXPECT_EQ(readBytes(path), expected);

        EXPECT_EQ(soxWarnings(path), "");
        EXPECT_EQ(soxiFrameCount(path), static_cast<long long>(frames));
        ProgramRun info = runProgram({ "sndfile-info", path.string() });
        EXPECT_EQ(info.output.find("hould be"), std::string::npos) << info.output;
        GNSoundFile* file = GNSoundFile::createForReadingAtPath(filePathOf(path));
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->getSampleFormat(), c.format);
        EXPECT_EQ(file->getSampleCount(), frames);
        EXPECT_EQ(file->getSampleRate(), c.rate);
    }
}

// Files of the plain 16-byte "fmt " chunk over float data, as this system
// wrote them before, still read sample for sample (sox warns of them).
TEST_F(GNSoundFileWAVETest, FloatFilesOfTheShortFormatChunkStillRead)
{
    struct Case {
        int channels;
        uint32_t rate;
    };
    const Case cases[] = { { 2, 44100 }, { 1, 48000 } };
    TemporaryFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        const int32_t frames = 300;
        // This has the same shape as the result of readAllChannels, one vector per channel, so the
        // two can be compared directly at the end.
        std::vector<std::vector<float>> written(static_cast<size_t>(c.channels));
        std::vector<uint8_t> data;
        for (int32_t i = 0; i < frames; ++i) {
            for (int channel = 0; channel < c.channels; ++channel) {
                // The channel number shifts the sine by one radian, so the two channels differ,
                // and the amplitude of 1.25 goes past full scale to show that the values aren't
                // clamped.
                const auto value = static_cast<float>(std::sin(0.05 * i + channel) * 1.25);
                written[static_cast<size_t>(channel)].push_back(value);
                appendFloat(data, value);
            }
        }
        std::vector<uint8_t> chunks;
        appendChunk(chunks, "fmt ", formatBody(3, c.channels, c.rate, c.channels * 4, 32));
        appendChunk(chunks, "data", data);
        const auto path = folder / ("short" + std::to_string(c.channels) + ".wav");
        writeBytes(path, riffWave(chunks));
        // This checks the fixture and not our reader. If sox gave no such warning, the file would
        // no longer be the short form that the test is about, and the reads below would prove
        // nothing new.
        EXPECT_NE(soxWarnings(path).find("extended part of fmt chunk"), std::string::npos)
            << "the form sox warns of";

        GNSoundFile* file = GNSoundFile::createForReadingAtPath(filePathOf(path));
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->getSampleFormat(), GNAudioSampleFormatFloat32);
        EXPECT_EQ(file->getSampleRate(), c.rate);
        ASSERT_EQ(file->getSampleCount(), frames);
        EXPECT_EQ(readAllChannels(file, 128), written);
    }
}

// The same bad request is made at both levels. The writer's factory raises a named exception,
// while GNSoundFile gives null for it and lets no exception out.
TEST_F(GNSoundFileWAVETest, FormatsAndPathsTheWriterRefuses)
{
    TemporaryFolder folder;
    struct Case {
        const char* what;
        GNSoundFileFormat fileFormat;
        GNAudioChannelFormat channels;
        double rate;
        GNAudioSampleFormat sampleFormat;
        const char* path;
        const char* raised;
    };
    // The cases keep bare pointers into these strings, so the strings must be named variables that
    // outlive the table.
    const std::string inFolder = (folder / "x.wav").string();
    const std::string noFolder = (folder / "missing" / "x.wav").string();
    // Rows 2 to 4 each change one argument of an otherwise plain request, so the exception can be
    // put down to that argument. Writes to /dev/full fail for lack of space although it can be
    // opened, so the last row shows that creating a writer already writes, and that the failure is
    // reported at once.
    const Case cases[] = {
        { "file format 5", 5, 2, 44100, 64, inFolder.c_str(), "GNSoundFileFormatNotSupportedException" },
        { "u-law", 2, 2, 44100, 70, inFolder.c_str(), "GNSoundFileFormatNotSupportedException" },
        { "no channels", 2, 0, 44100, 64, inFolder.c_str(), "GNSoundFileFormatNotSupportedException" },
        { "no rate", 2, 1, 0, 64, inFolder.c_str(), "GNSoundFileFormatNotSupportedException" },
        { "no folder", 2, 1, 44100, 64, noFolder.c_str(), "GNSoundFileCannotOpenFileException" },
        { "a full disk", 2, 1, 44100, 64, "/dev/full", "GNSoundFileCannotWriteFileException" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Raised raised = raisedBy([&] {
            GNSoundFileWriter::createWriterForPath(filePathOf(c.path), c.fileFormat, c.channels, c.rate,
                c.sampleFormat, nullptr);
        });
        EXPECT_EQ(raised.name, c.raised);
        EXPECT_EQ(GNSoundFile::createForWritingAtPath(filePathOf(c.path), c.fileFormat, c.channels, c.rate,
                      c.sampleFormat),
            nullptr);
    }
    // A refused format makes no file.
    EXPECT_FALSE(std::filesystem::exists(folder / "x.wav"));
}

TEST_F(GNSoundFileWAVETest, HeaderFactsAndTheWalkOverDamagedChunks)
{
    std::vector<uint8_t> pcm16 = formatBody(1, 1, 8000, 2, 16);
    // Two mono frames, low byte first: 0x4000 is 16384 and reads as 0.5, and 0xC000 is -16384 and
    // reads as -0.5. The values differ in sign and the second has a high first bit, so a walk that
    // lands one byte off gives neither.
    std::vector<uint8_t> twoFrames = { 0x00, 0x40, 0x00, 0xC0 };

    struct Case {
        const char* what;
        std::vector<uint8_t> chunks;
        const char* raised;  // empty when the file opens
        int64_t frames;
        // Null means that the log isn't checked for this case, not that it must be empty.
        const char* logged;
    };
    std::vector<Case> cases;
    {
        // A 7-byte chunk without its pad byte: the next header is found one
        // byte later.
        std::vector<uint8_t> chunks;
        appendChunk(chunks, "fmt ", pcm16);
        appendChunk(chunks, "abcd", { 1, 2, 3, 4, 5, 6, 7 }, false);
        appendChunk(chunks, "data", twoFrames);
        cases.push_back({ "missing pad byte", chunks, "", 2, nullptr });
    }
    {
        // With the pad byte the next header follows it.
        std::vector<uint8_t> chunks;
        appendChunk(chunks, "fmt ", pcm16);
        appendChunk(chunks, "abcd", { 1, 2, 3, 4, 5, 6, 7 });
        appendChunk(chunks, "data", twoFrames);
        cases.push_back({ "pad byte", chunks, "", 2, nullptr });
    }
    {
        // A data size of 0xFFFFFFFF is negative as a 32-bit size: the walk
        // ends, and without data the file is refused.
        std::vector<uint8_t> chunks;
        appendChunk(chunks, "fmt ", pcm16);
        // The identifier and the size are appended by hand because the size must not match the
        // bytes that follow, as it would if the chunk were built from its body.
        appendText(chunks, "data");
        appendUInt32(chunks, 0xFFFFFFFF);
        chunks.insert(chunks.end(), twoFrames.begin(), twoFrames.end());
        cases.push_back({ "data size -1", chunks, "GNSoundFileCannotReadFileException", 0, nullptr });
    }
    {
        // A data chunk longer than the file reads what is there.
        std::vector<uint8_t> chunks;
        appendChunk(chunks, "fmt ", pcm16);
        appendText(chunks, "data");
        // The chunk claims 4000 bytes and 4 follow, so the frame count has to come from what is
        // there: 4 bytes of 16-bit mono are 2 frames.
        appendUInt32(chunks, 4000);
        chunks.insert(chunks.end(), twoFrames.begin(), twoFrames.end());
        cases.push_back({ "short data", chunks, "", 2, "seems to be damaged. dataSize only 4 expected 4000" });
    }
    {
        // The data chunk before the fmt chunk counts all the same.
        std::vector<uint8_t> chunks;
        appendChunk(chunks, "data", twoFrames);
        appendChunk(chunks, "fmt ", pcm16);
        cases.push_back({ "data first", chunks, "", 2, nullptr });
    }
    {
        std::vector<uint8_t> chunks;
        appendChunk(chunks, "fmt ", pcm16);
        cases.push_back({ "no data", chunks, "GNSoundFileCannotReadFileException", 0, nullptr });
    }
    {
        // An empty data chunk as the last 8 bytes (a file closed before any
        // frame was written) opens with no frames.
        std::vector<uint8_t> chunks;
        appendChunk(chunks, "fmt ", pcm16);
        appendChunk(chunks, "data", {});
        cases.push_back({ "empty data last", chunks, "", 0, nullptr });
    }
    {
        // Damaged right after the tag: the WAVE reader claims the file and
        // stops the factory.
        std::vector<uint8_t> chunks = { 'f', 'm', 't' };
        cases.push_back({ "damaged after the tag", chunks, "GNSoundFileCannotReadFileException", 0, nullptr });
    }
    TemporaryFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = folder / "case.wav";
        writeBytes(path, riffWave(c.chunks));
        // The capture starts inside the loop, after the file has been written, so a message from
        // an earlier case can't satisfy this one.
        LogCapture log;
        GNSoundFileReader* reader = nullptr;
        Raised raised = raisedBy([&] { reader = GNSoundFileReader::createReaderForPath(filePathOf(path)); });
        EXPECT_EQ(raised.name, c.raised) << raised.reason;
        // An empty name stands for a file that opens. The reader stays null when the factory
        // raises, so it may be used only inside this branch.
        if (!*c.raised) {
            ASSERT_NE(reader, nullptr);
            EXPECT_EQ(reader->getSampleCount(), c.frames);
            float samples[2] = { 9, 9 };
            float* buffers[] = { samples };
            // Two frames are asked for even when the file has none. The buffers start at 9, so the
            // zeros expected for the empty file must have been written by the reader.
            reader->readSamples(buffers, 0, 2);
            // Frames beyond the data are silence.
            EXPECT_EQ(samples[0], c.frames > 0 ? 0.5f : 0.0f);
            EXPECT_EQ(samples[1], c.frames > 0 ? -0.5f : 0.0f);
        }
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged));
        }
    }
}

// The two levels use different numbers for the same samples. Tests that ask the reader compare
// with values such as 17, and those that ask GNSoundFile with values such as 65, so an expected
// value can't be moved from one kind of test to the other. The 60 bytes are 10 stereo frames of 6
// bytes.
TEST_F(GNSoundFileWAVETest, TwentyFourBitsReportSeventeenAndNormaliseToSixtyFive)
{
    TemporaryFolder folder;
    const auto path = folder / "24.wav";
    writeWithPythonWave(path, 2, 3, 48000, pseudoRandomBytes(60, 3));
    GNSoundFileReader* reader = GNSoundFileReader::createReaderForPath(filePathOf(path));
    EXPECT_EQ(reader->getSampleFormat(), 17);
    EXPECT_EQ(GNSoundFile::createForReadingAtPath(filePathOf(path))->getSampleFormat(), 65);
}

// A stereo block begins with 4 bytes per channel that also carry one sample each. The remaining
// 2040 bytes hold 4080 nibbles, or 2040 per channel, and with the header's sample that makes 2041.
// The two blocks of the fixture therefore give 4082 frames.
TEST_F(GNSoundFileWAVETest, StereoIMABlocksOf2048BytesHold2041Frames)
{
    std::vector<uint8_t> format = formatBody(17, 2, 44100, 2048, 4);
    appendUInt16(format, 2);     // extra size
    appendUInt16(format, 2041);  // frames per block
    std::vector<uint8_t> chunks;
    appendChunk(chunks, "fmt ", format);
    appendChunk(chunks, "data", std::vector<uint8_t>(2 * 2048, 0));
    GNData* bytes = GNData::createWithBytes(riffWave(chunks).data(), static_cast<int64_t>(riffWave(chunks).size()));
    // The reader is opened on bytes in memory, so the test needs no folder. It goes straight to
    // the WAVE reader and not through the factory, because getFramesPerBlock and getBlockAlign are
    // asked of that class.
    GNFile* file = GNFile::create();
    file->openDataForReading(bytes);
    GNSoundFileWAVEReader* reader = GNSoundFileWAVEReader::create();
    reader->openWithFile(file, nullptr);
    EXPECT_EQ(reader->getFramesPerBlock(), 2041);
    EXPECT_EQ(reader->getBlockAlign(), 2048);
    EXPECT_EQ(reader->getSampleCount(), 2 * 2041);
    EXPECT_EQ(reader->getChannelCount(), GNAudioStereo);
}

TEST_F(GNSoundFileWAVETest, DamagedADPCMIsRefusedOrReadAsFarAsItIsValid)
{
    // Microsoft ADPCM, mono: blocks of 32 bytes, a 7-byte header and 25
    // bytes of nibbles, 52 frames each, with the 7 standard coefficient
    // pairs.
    auto microsoft = [](int channels, int blockAlign, int framesPerBlock) {
        std::vector<uint8_t> format = formatBody(2, channels, 8000, blockAlign, 4);
        // The extension's size covers what follows it: 2 bytes for the frames per block, 2 for the
        // number of pairs and 7 * 4 for the pairs, 32 in all. A change to the table has to change
        // this number and the 7 below it too.
        appendUInt16(format, 32);
        appendUInt16(format, static_cast<uint32_t>(framesPerBlock));
        appendUInt16(format, 7);
        for (int16_t value : { 256, 0, 512, -256, 0, 0, 192, 64, 240, 0, 460, -208, 392, -232 })
            appendUInt16(format, static_cast<uint16_t>(value));
        return format;
    };
    auto ima = [](int channels, int blockAlign, int framesPerBlock) {
        std::vector<uint8_t> format = formatBody(17, channels, 8000, blockAlign, 4);
        // Only the frames per block follow for IMA, so the extension is 2 bytes long.
        appendUInt16(format, 2);
        appendUInt16(format, static_cast<uint32_t>(framesPerBlock));
        return format;
    };
    // A block of predictor `predictor`, delta 16, samples 1000 and 500, then
    // nibbles of +1.
    auto block = [](uint8_t predictor) {
        // The header is 1 byte of predictor and three 16-bit values, 7 bytes in all. Growing the
        // vector to 32 fills the other 25 bytes with 0x11, which is two nibbles of 1 each, so a
        // block yields 2 + 50 = 52 frames.
        std::vector<uint8_t> bytes = { predictor };
        appendUInt16(bytes, 16);
        appendUInt16(bytes, 1000);
        appendUInt16(bytes, 500);
        bytes.resize(32, 0x11);
        return bytes;
    };
    auto file = [](const std::vector<uint8_t>& format, const std::vector<uint8_t>& data) {
        std::vector<uint8_t> chunks;
        appendChunk(chunks, "fmt ", format);
        appendChunk(chunks, "data", data);
        return riffWave(chunks);
    };
    std::vector<uint8_t> twoBlocks = block(0);
    std::vector<uint8_t> badPredictor = block(0);
    // The second block uses another predictor than the first, so a reader that kept the first
    // block's coefficients would be working with the wrong pair.
    append(twoBlocks, block(1));
    append(badPredictor, block(9));  // the table holds 7 pairs
    // 48 bytes are one whole block of 32 and the first 16 of the next.
    std::vector<uint8_t> blockAndAHalf(twoBlocks.begin(), twoBlocks.begin() + 48);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* raisedAtOpening;
        int64_t frames;
        const char* raisedAtReading;
        int64_t validFrames;  // frames decoded from whole nibbles; the rest is 0
    };
    const Case cases[] = {
        { "two whole blocks", file(microsoft(1, 32, 52), twoBlocks), "", 104, "", 104 },
        // The half block holds 7 header bytes and 9 bytes of nibbles: 20
        // frames, though the size promises 26.
        { "half a block at the end", file(microsoft(1, 32, 52), blockAndAHalf), "", 78, "", 72 },
        { "predictor beyond the table", file(microsoft(1, 32, 52), badPredictor), "", 104,
            "GNSoundFileCannotReadFileException", 0 },
        { "no block size", file(microsoft(1, 0, 52), twoBlocks), "GNSoundFileCannotReadFileException", 0, "", 0 },
        { "more frames than the block holds", file(microsoft(1, 32, 53), twoBlocks),
            "GNSoundFileCannotReadFileException", 0, "", 0 },
        { "three channels", file(microsoft(3, 32, 52), twoBlocks), "GNSoundFileFormatNotSupportedException", 0, "",
            0 },
        { "IMA without block size", file(ima(1, 0, 57), twoBlocks), "GNSoundFileCannotReadFileException", 0, "", 0 },
        // 4 header bytes and 28 bytes of nibbles: at most 57 frames.
        { "IMA frames beyond the block", file(ima(1, 32, 58), twoBlocks), "GNSoundFileCannotReadFileException", 0, "",
            0 },
        { "IMA two whole blocks", file(ima(1, 32, 57), twoBlocks), "", 114, "", 114 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GNData* bytes = GNData::createWithBytes(c.bytes.data(), static_cast<int64_t>(c.bytes.size()));
        GNFile* memory = GNFile::create();
        memory->openDataForReading(bytes);
        GNSoundFileWAVEReader* reader = GNSoundFileWAVEReader::create();
        Raised opened = raisedBy([&] { reader->openWithFile(memory, GNString::createWithCString(c.what)); });
        EXPECT_EQ(opened.name, c.raisedAtOpening) << opened.reason;
        // A refused file leaves a reader that was never fully opened, so its counts and samples
        // mustn't be asked for.
        if (*c.raisedAtOpening)
            continue;
        ASSERT_EQ(reader->getSampleCount(), c.frames);
        std::vector<float> samples(static_cast<size_t>(c.frames), 9.0f);
        float* buffers[] = { samples.data() };
        // The whole file is read in one call. For the bad predictor the error lies in the second
        // block, and the call as a whole must raise even though the first block could be decoded.
        // Opening doesn't find it, since the predictors stand in the data and not in the header.
        Raised read = raisedBy([&] { reader->readSamples(buffers, 0, static_cast<int32_t>(c.frames)); });
        EXPECT_EQ(read.name, c.raisedAtReading) << read.reason;
        if (*c.raisedAtReading)
            continue;
        for (int64_t i = 0; i < c.frames; ++i) {
            const float sample = samples[static_cast<size_t>(i)];
            // The fixtures are built so that decoded frames don't come out as 0, which lets 0 mean
            // "not decoded". For the half block this puts the border at frame 72: 52 frames from
            // the first block and 20 from the second. A new fixture that decodes to silence would
            // fail this check without any fault in the reader.
            if (i < c.validFrames)
                EXPECT_TRUE(sample >= -1.0f && sample <= 1.0f && sample != 0.0f) << "frame " << i;
            else
                EXPECT_EQ(sample, 0.0f) << "frame " << i;
        }
    }
}

// The reader has taken its frame count from the header by the time the file is cut, so it still
// asks for 6000 frames. The test must use a real file, as one held in memory can't be shortened
// from outside.
TEST_F(GNSoundFileWAVETest, AFileThatShrinksUnderTheReaderReadsSilenceNotStaleBytes)
{
    // 6000 stereo frames of 16 bits, none of them 0: more than one read buffer.
    std::vector<uint8_t> frames;
    for (int i = 0; i < 6000; ++i) {
        // The left samples run from 1000 to 6999 and the right ones from 2000 to 7999. They fit 16
        // bits without wrapping, and each value tells which frame it came from, so stale data
        // would be recognisable.
        appendUInt16(frames, static_cast<uint32_t>(1000 + i));
        appendUInt16(frames, static_cast<uint32_t>(2000 + i));
    }
    std::vector<uint8_t> chunks;
    appendChunk(chunks, "fmt ", formatBody(1, 2, 44100, 4, 16));
    appendChunk(chunks, "data", frames);
    TemporaryFolder folder;
    const auto path = folder / "shrinks.wav";
    writeBytes(path, riffWave(chunks));
    GNSoundFileReader* reader = GNSoundFileReader::createReaderForPath(filePathOf(path));
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(reader->getSampleCount(), 6000);
    std::vector<float> left(6000), right(6000);
    float* buffers[] = { left.data(), right.data() };
    reader->readSamples(buffers, 0, 6000);  // fills the read buffer
    EXPECT_EQ(left[5999], 6999.0f / 32768);

    // Another program cuts the file to 1000 frames and a half.
    std::filesystem::resize_file(path, 44 + 1000 * 4 + 2);
    // Filling with 9 removes the results of the first read, so the zeros expected further down can
    // only come from the second one.
    std::fill(left.begin(), left.end(), 9.0f);
    std::fill(right.begin(), right.end(), 9.0f);
    LogCapture log;
    reader->readSamples(buffers, 0, 6000);
    EXPECT_EQ(left[999], 1999.0f / 32768);
    EXPECT_EQ(right[999], 2999.0f / 32768);
    for (int i = 1000; i < 6000; ++i) {
        ASSERT_EQ(left[static_cast<size_t>(i)], 0.0f) << "frame " << i;
        ASSERT_EQ(right[static_cast<size_t>(i)], 0.0f) << "frame " << i;
    }
    // The read that found nothing at all is logged.
    EXPECT_TRUE(log.contains("Reading sound failed: We wanted to read"));
}

namespace {

// 16-bit stereo or 24-bit mono frames of a fixed pseudo-random sequence.
std::vector<uint8_t> someFrames(int32_t frames, int32_t frameBytes)
{
    // The seed depends on the frame size alone, so calls with the same arguments return the same
    // bytes and a test can build equal files without keeping the data.
    return pseudoRandomBytes(static_cast<size_t>(frames * frameBytes), 77u + static_cast<uint32_t>(frameBytes));
}

int32_t countOf(GNDictionary* chunks, const char* key)
{
    // A missing dictionary, a missing key and an object that isn't a list all give 0. A test can
    // therefore expect 0 for a file in which nothing was decoded.
    auto* list = dynamic_cast<GNList*>(chunks ? chunks->getObjectForKey(GNString::createWithCString(key)) : nullptr);
    return list ? list->getCount() : 0;
}

GNDictionary* decodedChunks(GNSoundFile* file)
{
    // The result is null when the file has no entry for decoded chunks, so callers have to check
    // it before use. The file itself must not be null.
    return dynamic_cast<GNDictionary*>(file->getChunks()->getObjectForKey(GNString::createWithCString("chunks")));
}

// A "fmt " body of WAVE_FORMAT_EXTENSIBLE: the 16 bytes, the extension's
// size, the valid bits, the channel mask and the sub-format's identifier.
std::vector<uint8_t> extensibleFormatBody(int channels, int blockAlign, int bits, int validBits,
    const std::vector<uint8_t>& subFormat)
{
    std::vector<uint8_t> body = formatBody(0xFFFE, channels, 44100, blockAlign, bits);
    // The 22 bytes announced here are 2 for the valid bits, 4 for the channel mask and 16 for the
    // identifier. With the 16 plain bytes and this 2-byte size the body is 40 bytes long.
    appendUInt16(body, 22);
    appendUInt16(body, static_cast<uint32_t>(validBits));
    // The mask names the speakers: 0x4 is front centre for mono, and 0x3 is front left and front
    // right. Any count other than 1 gets the stereo mask, so the function suits one or two
    // channels.
    appendUInt32(body, channels == 1 ? 0x4 : 0x3);
    append(body, subFormat);
    return body;
}

// The identifiers of the sub-formats: a format tag in the first two bytes,
// then the suffix every tag of the registered formats shares.
std::vector<uint8_t> subFormatOfTag(int tag)
{
    std::vector<uint8_t> guid = { 0, 0, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B,
        0x71 };
    // The tag is stored low byte first, so tag 2 gives the bytes 2 and 0.
    guid[0] = static_cast<uint8_t>(tag);
    guid[1] = static_cast<uint8_t>(tag >> 8);
    return guid;
}

} // namespace

// The chunk walk steps over the pad byte after every odd chunk, wherever it
// stands. (A file without its pad byte, which libsndfile refuses, is read
// by the walk's resynchronisation above.)
TEST_F(GNSoundFileWAVETest, OddChunksAndTheirPadBytesReadAsLibsndfileReadsThem)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> chunks;
        int32_t cuePoints;
    };
    std::vector<Case> cases;
    {
        // A tagger's one-byte "ID3 " chunk after an odd chunk: read from the
        // pad byte, its header would claim 288 bytes and land in the samples.
        std::vector<uint8_t> chunks;
        appendChunk(chunks, "fmt ", formatBody(1, 2, 44100, 4, 16));
        appendChunk(chunks, "abcd", { 1, 2, 3, 4, 5, 6, 7 });
        appendChunk(chunks, "ID3 ", { 9 });
        // The count in "fact" is 0x0BB8, which is 3000 and agrees with the frames in the data
        // chunk.
        appendChunk(chunks, "fact", { 0xB8, 0x0B, 0, 0 });
        appendChunk(chunks, "data", someFrames(3000, 4));
        cases.push_back({ "an odd chunk, then an unknown one-byte chunk and fact before the data", chunks, 0 });
    }
    {
        // An odd data chunk, then a one-byte chunk and the cue points.
        std::vector<uint8_t> cue;
        appendUInt32(cue, 1);
        appendUInt32(cue, 7);
        appendUInt32(cue, 1500);
        // One cue point takes 24 bytes after the 4-byte count. The identifier 7 and the position
        // 1500 fill the first 8 of them, and the resize sets the other 16 to 0.
        cue.resize(4 + 24, 0);
        std::vector<uint8_t> list = { 'I', 'N', 'F', 'O' };
        // The text is 5 bytes long with its closing 0, so a pad byte is needed inside the list as
        // well as between the outer chunks.
        appendChunk(list, "INAM", { 'T', 'a', 'k', 'e', 0 });
        std::vector<uint8_t> chunks;
        appendChunk(chunks, "fmt ", formatBody(1, 1, 44100, 3, 24));
        // 3001 frames of 3 bytes make 9003, which is odd, so the data chunk itself is followed by
        // a pad byte. The cue points can be found only if the walk steps over that one too.
        appendChunk(chunks, "data", someFrames(3001, 3));
        appendChunk(chunks, "ID3 ", { 9 });
        appendChunk(chunks, "LIST", list);
        appendChunk(chunks, "cue ", cue);
        cases.push_back({ "an odd data chunk, then odd chunks before the cue points", chunks, 1 });
    }
    TemporaryFolder folder;
    std::vector<std::filesystem::path> paths;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The list's size is taken before the path is added, so the files are numbered from 0 and
        // don't overwrite each other. They must all still exist after the loop, when libsndfile
        // reads them in one batch.
        paths.push_back(folder / ("odd" + std::to_string(paths.size()) + ".wav"));
        writeBytes(paths.back(), riffWave(c.chunks));
        GNSoundFile* file = GNSoundFile::createForReadingAtPath(filePathOf(paths.back()));
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(countOf(decodedChunks(file), "cuePoints"), c.cuePoints);
    }
    EXPECT_EQ(samplesDifferingFromLibsndfile(paths), std::vector<int64_t>(paths.size(), 0));
}

// WAVE_FORMAT_EXTENSIBLE files of PCM and float read as their sub-format:
// sox writes them for more than 16 bits or 2 channels, libsndfile on demand.
TEST_F(GNSoundFileWAVETest, ExtensibleFilesReadAsTheirSubFormat)
{
    TemporaryFolder folder;
    auto sox = [&folder](const char* name, const std::vector<std::string>& format) {
        const auto path = folder / name;
        // The order of the words matters to sox: -n stands for a null input, the format options
        // apply to the output path that follows them, and the effects come last.
        std::vector<std::string> arguments = { "sox", "-n" };
        arguments.insert(arguments.end(), format.begin(), format.end());
        arguments.push_back(path.string());
        for (const char* word : { "synth", "0.1", "sine", "300", "sine", "2000", "gain", "-1" })
            arguments.push_back(word);
        ProgramRun run = runProgram(arguments);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        return path;
    };
    // Written by one Python: file name, channels and sample type in turns.
    const char* script = "import sys, numpy, soundfile\n"
                         "for at in range(1, len(sys.argv), 3):\n"
                         "    data = numpy.random.default_rng(5).uniform(-1, 1, (3000, int(sys.argv[at + 1])))\n"
                         "    soundfile.write(sys.argv[at], data, 44100, subtype=sys.argv[at + 2], format='WAVEX')\n";
    ProgramRun written = runProgram({ kPython, "-c", script, (folder / "float3.wav").string(), "3", "FLOAT",
        (folder / "int32.wav").string(), "2", "PCM_32", (folder / "int16.wav").string(), "1", "PCM_16" });
    ASSERT_EQ(written.exitCode, 0) << written.output;
    auto handMade = [&folder](const char* name, std::vector<uint8_t> format, std::vector<uint8_t> frames) {
        const auto path = folder / name;
        std::vector<uint8_t> chunks;
        appendChunk(chunks, "fmt ", format);
        appendChunk(chunks, "data", frames);
        writeBytes(path, riffWave(chunks));
        return path;
    };
    // 20 valid bits in 24-bit samples: the low four bits are 0.
    std::vector<uint8_t> twentyBits = someFrames(2000, 3);
    // The lowest byte of a 24-bit sample comes first in the file, so clearing the lower half of
    // every third byte clears the sample's low four bits.
    for (size_t i = 0; i < twentyBits.size(); i += 3)
        twentyBits[i] &= 0xF0;

    struct Case {
        const char* what;
        std::filesystem::path path;
        GNAudioSampleFormat reported;  // by the reader
        GNAudioChannelFormat channelFormat;
    };
    // The sox files and the handmade one are written while this table is being built, and the
    // Python files were written before it, so all of them exist when the loop starts. Six channels
    // are expected as 0x106 and three as 0x103, while mono and stereo have their own constants.
    const Case cases[] = {
        { "sox, 24-bit stereo", sox("sox24.wav", { "-r", "48000", "-b", "24", "-c", "2" }), 17, GNAudioStereo },
        { "sox, 16-bit, six channels", sox("sox16x6.wav", { "-r", "44100", "-b", "16", "-c", "6" }), 16, 0x106 },
        { "libsndfile, float, three channels", folder / "float3.wav", 19, 0x103 },
        { "libsndfile, 32-bit stereo", folder / "int32.wav", 18, GNAudioStereo },
        { "libsndfile, 16-bit mono", folder / "int16.wav", 16, GNAudioMono },
        { "20 valid bits of 24", handMade("valid20.wav", extensibleFormatBody(1, 3, 24, 20, subFormatOfTag(1)),
                                     twentyBits), 17, GNAudioMono },
    };
    std::vector<std::filesystem::path> paths;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        paths.push_back(c.path);
        const std::vector<uint8_t> bytes = readBytes(c.path);
        // The format tag stands at offset 20, after the 12 bytes of the RIFF header and the 8 of
        // the chunk header, provided that the format chunk comes first. The length is checked
        // before these bytes are read.
        ASSERT_GT(bytes.size(), 22u);
        ASSERT_EQ(bytes[20] | bytes[21] << 8, 0xFFFE);  // the fixture is what it claims
        GNSoundFileReader* reader = nullptr;
        Raised raised = raisedBy([&] { reader = GNSoundFileReader::createReaderForPath(filePathOf(c.path)); });
        ASSERT_EQ(raised.name, "") << raised.reason;
        EXPECT_EQ(reader->getSampleFormat(), c.reported);
        // The reader's getChannelCount returns the channel format, so it gives 0x106 for six
        // channels. The method of the same name on GNSoundFile gives the plain number that
        // readAllChannels uses to size its buffers.
        EXPECT_EQ(reader->getChannelCount(), c.channelFormat);
        EXPECT_GT(reader->getSampleCount(), 0);
    }
    EXPECT_EQ(samplesDifferingFromLibsndfile(paths), std::vector<int64_t>(paths.size(), 0));
}

// Two kinds of refusal are told apart. A complete header with a sub-format the reader doesn't know
// raises "not supported" and logs the tag 65534, which is 0xFFFE. A header that contradicts itself
// or ends too early raises "cannot read" without that log line.
TEST_F(GNSoundFileWAVETest, ExtensibleFilesOfOtherSubFormatsAreRefused)
{
    // Ambisonic B-format PCM: tag 1 under another suffix.
    const std::vector<uint8_t> ambisonic = { 0x01, 0x00, 0x00, 0x00, 0x21, 0x07, 0xD3, 0x11, 0x86, 0x44, 0xC8, 0xC1,
        0xCA, 0x00, 0x00, 0x00 };
    struct Case {
        const char* what;
        std::vector<uint8_t> format;
        const char* raised;
        bool logged;  // "Wave format 65534 not supported"
    };
    const Case cases[] = {
        { "Microsoft ADPCM inside", extensibleFormatBody(2, 4, 16, 16, subFormatOfTag(2)),
            "GNSoundFileFormatNotSupportedException", true },
        { "a sub-format of another family", extensibleFormatBody(2, 4, 16, 16, ambisonic),
            "GNSoundFileFormatNotSupportedException", true },
        { "no sub-format at all", extensibleFormatBody(2, 4, 16, 16, std::vector<uint8_t>(16, 0)),
            "GNSoundFileFormatNotSupportedException", true },
        { "more valid bits than the container", extensibleFormatBody(2, 6, 24, 32, subFormatOfTag(1)),
            "GNSoundFileCannotReadFileException", false },
        { "the extension cut off", formatBody(0xFFFE, 2, 44100, 4, 16), "GNSoundFileCannotReadFileException",
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> chunks;
        appendChunk(chunks, "fmt ", c.format);
        appendChunk(chunks, "data", someFrames(10, 4));
        const std::vector<uint8_t> bytes = riffWave(chunks);
        GNFile* memory = GNFile::create();
        memory->openDataForReading(GNData::createWithBytes(bytes.data(), static_cast<int64_t>(bytes.size())));
        LogCapture log;
        Raised raised = raisedBy([&] { GNSoundFileWAVEReader::create()->openWithFile(memory, nullptr); });
        EXPECT_EQ(raised.name, c.raised) << raised.reason;
        // The comparison works both ways: where the table says false, the message must be absent.
        EXPECT_EQ(log.contains("Wave format 65534 not supported"), c.logged);
    }
}

// A "bext" chunk shorter than its 602 bytes of fixed fields gives the fields
// it holds whole and nothing more; the samples read all the same.
TEST_F(GNSoundFileWAVETest, ShortBroadcastChunksGiveTheFieldsTheyHold)
{
    std::vector<uint8_t> bext;
    for (const auto& field : GNSoundFileBroadcastTextFields) {
        std::vector<uint8_t> text(static_cast<size_t>(field.length), 0);
        // Each text field holds its own name, so a field read at a wrong offset gives a text that
        // doesn't equal its key. The minimum keeps a name longer than its field from being copied
        // past the field's end.
        std::memcpy(text.data(), field.name, std::min<size_t>(std::strlen(field.name), text.size()));
        append(bext, text);
    }
    // The time reference is 64 bits wide and is written as two halves, the low one first.
    appendUInt32(bext, 48000);  // time reference
    appendUInt32(bext, 0);
    appendUInt16(bext, 1);  // version
    for (int i = 0; i < 64 + 190; ++i)
        bext.push_back(static_cast<uint8_t>(i + 1));  // UMID and reserved bytes
    ASSERT_EQ(bext.size(), 602u);
    appendText(bext, "A=PCM,F=48000\r\nA=PCM");

    const std::vector<std::string> texts = { "Description", "Originator", "OriginatorRef", "Date", "Time" };
    const std::vector<std::string> fixed = { "Date", "Description", "Originator", "OriginatorRef", "Reserved", "Time",
        "TimeRef", "UMID", "Version" };
    struct Case {
        size_t length;
        std::vector<std::string> keys;  // sorted; none: no entry at all
    };
    // The text fields end at byte 338, the time reference at 346, the version at 348 and the UMID
    // at 412. A length of 347 cuts the version in half, so it must be left out, while 412 just
    // completes the UMID. 573 ends inside the reserved bytes. The full length adds 20 bytes of
    // coding history after the 602.
    const Case cases[] = {
        { 100, {} },  // inside the description
        { 256, { "Description" } },
        { 347, { "Date", "Description", "Originator", "OriginatorRef", "Time", "TimeRef" } },
        { 412, { "Date", "Description", "Originator", "OriginatorRef", "Time", "TimeRef", "UMID", "Version" } },
        { 573, { "Date", "Description", "Originator", "OriginatorRef", "Time", "TimeRef", "UMID", "Version" } },
        { 602, fixed },
        { bext.size(), { "CodingHistory", "Date", "Description", "Originator", "OriginatorRef", "Reserved", "Time",
                           "TimeRef", "UMID", "Version" } },
    };
    TemporaryFolder folder;
    std::vector<std::filesystem::path> paths;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::vector<uint8_t> chunks;
        appendChunk(chunks, "fmt ", formatBody(1, 2, 44100, 4, 16));
        appendChunk(chunks, "bext", std::vector<uint8_t>(bext.begin(), bext.begin() + static_cast<long>(c.length)));
        appendChunk(chunks, "data", someFrames(1000, 4));
        const auto path = folder / ("bext" + std::to_string(c.length) + ".wav");
        // The path is recorded before the file is opened, so a file that our reader refuses is
        // still part of the final comparison and counts as -1 there.
        paths.push_back(path);
        writeBytes(path, riffWave(chunks));

        GNSoundFile* file = GNSoundFile::createForReadingAtPath(filePathOf(path));
        EXPECT_NE(file, nullptr);
        if (!file)
            continue;
        GNDictionary* decoded = decodedChunks(file);
        // The entry is missing altogether when no field is whole, as in the 100-byte case. The
        // list of keys then stays empty and equals the empty list of the table.
        auto* extension = decoded ? dynamic_cast<GNDictionary*>(
                              decoded->getObjectForKey(GNString::createWithCString("Broadcast Audio Extension")))
                                  : nullptr;
        std::vector<std::string> keys;
        for (int32_t i = 0; extension && i < extension->getKeys()->getCount(); ++i)
            keys.push_back(textOf(static_cast<GNString*>(extension->getKeys()->getObjectAtIndex(i))));
        // Sorting makes the comparison independent of the order in which the dictionary returns
        // its keys, and for that the expected lists are sorted as well.
        std::sort(keys.begin(), keys.end());
        EXPECT_EQ(keys, c.keys);
        for (const std::string& name : texts)
            if (extension && std::find(keys.begin(), keys.end(), name) != keys.end())
                EXPECT_EQ(textOf(static_cast<GNString*>(
                              extension->getObjectForKey(GNString::createWithCString(name.c_str())))),
                    name);
        if (auto* umid = extension ? dynamic_cast<GNData*>(extension->getObjectForKey(GNString::createWithCString(
                                         "UMID")))
                                   : nullptr) {
            ASSERT_EQ(umid->getLength(), 64);
            // The data is locked while its bytes are looked at and unlocked afterwards. The UMID
            // was filled with 1 to 64, so its last byte must be 64, which shows that it starts and
            // ends at the right place.
            umid->lock();
            EXPECT_EQ(static_cast<const uint8_t*>(umid->bytes())[63], 64);
            umid->unlock();
        }
    }
    EXPECT_EQ(samplesDifferingFromLibsndfile(paths), std::vector<int64_t>(paths.size(), 0));
}

// Every chunk the reader decodes, cut short at every length: the file opens
// with what the chunk holds or is refused as damaged, and no field is read
// beyond the chunk's bytes (the sanitizers of the test build watch that).
TEST_F(GNSoundFileWAVETest, EveryDecodedChunkCutShortIsReadOnlyWithinItself)
{
    std::vector<uint8_t> sampler;
    // Nine values form the fixed part and six describe one loop. The last two of the nine announce
    // that one loop and the 4 bytes of extra data appended below, so a cut can also leave a count
    // that promises more than the chunk holds.
    for (uint32_t value : { 1u, 2u, 22675u, 60u, 0u, 0u, 0u, 1u, 4u, 7u, 0u, 10u, 30u, 0u, 0u })
        appendUInt32(sampler, value);
    appendText(sampler, "abcd");
    std::vector<uint8_t> cue;
    appendUInt32(cue, 1);
    cue.resize(28, 5);
    // The list holds three nested chunks of different kinds, two of them of odd length: 9 bytes
    // for the note and 25 for the labelled text. Cutting the outer chunk therefore also cuts
    // through inner headers, inner texts and inner pad bytes.
    std::vector<uint8_t> associated = { 'a', 'd', 't', 'l' };
    appendChunk(associated, "labl", { 1, 0, 0, 0, 'I', 'n', 't', 'r', 'o', 0 });
    appendChunk(associated, "note", { 2, 0, 0, 0, 'L', 'o', 'u', 'd', 0 });
    std::vector<uint8_t> labeled = { 1, 0, 0, 0, 12, 0, 0, 0 };
    labeled.resize(20, 0);
    appendText(labeled, "Verse");
    appendChunk(associated, "ltxt", labeled);
    // The fields are filled to their last byte with no closing 0, so a reader that looked for the
    // end of a text without regard to the field's length would run on into the next one.
    std::vector<uint8_t> broadcast(602, 'x');
    appendText(broadcast, "A=PCM,F=48000\r\nA=PCM");
    // Some of these values pack two 16-bit fields, the one that comes first in the file in the
    // lower half. The shift binds more tightly than the bitwise or, so no brackets are needed.
    std::vector<uint8_t> acid;
    for (uint32_t value : { 2u, 57u | 0x8000u << 16, 0u, 8u, 4u | 4u << 16, 0x42F00000u })
        appendUInt32(acid, value);

    struct Case {
        const char* identifier;
        std::vector<uint8_t> body;
    };
    const Case cases[] = {
        { "smpl", sampler },
        { "inst", { 60, 0, 0, 0, 127, 1, 127 } },
        { "cue ", cue },
        { "LIST", associated },
        { "regn", oneRegionBody(false) },
        { "bext", broadcast },
        { "acid", acid },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identifier);
        auto fileWithCut = [&c](size_t length) {
            std::vector<uint8_t> chunks;
            appendChunk(chunks, "fmt ", formatBody(1, 1, 8000, 2, 16));
            appendChunk(chunks, "data", someFrames(5, 2));
            // The size in the chunk header is that of the shortened body, so the walk over the
            // chunks sees an ordinary file. Only the decoding of this one chunk meets fields that
            // end early, and the format and data chunks before it stay whole.
            appendChunk(chunks, c.identifier,
                std::vector<uint8_t>(c.body.begin(), c.body.begin() + static_cast<long>(length)));
            return riffWave(chunks);
        };
        const int32_t opened = countCutsThatOpen(c.body.size(), fileWithCut, [](GNFile* memory) {
            GNSoundFileWAVEReader* reader = GNSoundFileWAVEReader::create();
            reader->openWithFile(memory, nullptr);
            // The chunks are copied out as well as opened, so that their decoding is exercised
            // whether it happens while the file is opened or when the chunks are asked for.
            reader->copyChunks(GNDictionary::create());
        });
        // Without a lower bound the test would also pass if the reader refused every length, the
        // complete chunk included.
        EXPECT_GE(opened, 1);  // whole, at least
    }
}
