/*
 * Makes and examines sound files for tests without relying on the library's own reader. Outside
 * programs run as child processes, and their printed text or side files are turned into numbers; a
 * failing program is recorded as a test failure while the helper still returns. The byte builders
 * nest: a body is built first, wrapped in a chunk, and the finished chunks go into a RIFF
 * (little-endian) or FORM (big-endian) container, whose size is taken from them. The last
 * functions write WAVE files through GNSoundFile itself.
 */
#include "tests/GNAudio/support/SoundFileFixtures.h"

#include "GNAudio/GNSoundFile.h"
#include "GNAudio/GNSoundFileAIFFReader.h"

#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFile.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"

#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

// The script leaves each file's samples in a side file named path + ".raw" and prints one line of
// channels, rate and frames. Lines and paths share the same order, so results are matched by
// position alone.
std::vector<IndependentRead> readEachWithLibsndfile(const std::vector<fs::path>& paths, const std::string& type)
{
    // One Python for every file: starting it costs more than reading.
    const char* script = "import sys, soundfile\n"
                         "for path in sys.argv[2:]:\n"
                         "    data, rate = soundfile.read(path, dtype=sys.argv[1], always_2d=True)\n"
                         "    open(path + '.raw', 'wb').write(data.astype(data.dtype.newbyteorder('<')).tobytes())\n"
                         "    print(data.shape[1], rate, data.shape[0])\n";
    // With -c, Python puts "-c" in sys.argv[0], so the type is argv[1] and the paths start at
    // argv[2].
    std::vector<std::string> arguments = { kPython, "-c", script, type };
    for (const fs::path& path : paths)
        arguments.push_back(path.string());
    ProgramRun run = runProgram(arguments);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::istringstream output(run.output);
    std::vector<IndependentRead> reads(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        IndependentRead& read = reads[i];
        output >> read.channels >> read.sampleRate >> read.frames;
        const fs::path raw = paths[i].string() + ".raw";
        std::vector<uint8_t> bytes = readBytes(raw);
        fs::remove(raw);
        // Sizes the vector by its element type and copies the bytes unchanged: 12 bytes become 6
        // int16 values, or 3 frames of stereo. The script writes little-endian samples, so this
        // expects a little-endian host. The empty case skips memcpy, as data() may then be null.
        auto fill = [&bytes](auto& values) {
            values.resize(bytes.size() / sizeof(values[0]));
            if (!values.empty())
                std::memcpy(values.data(), bytes.data(), values.size() * sizeof(values[0]));
        };
        // Only the vector of the requested type is filled; the other two stay empty.
        if (type == "int16")
            fill(read.int16);
        else if (type == "int32")
            fill(read.int32);
        else
            fill(read.float32);
    }
    return reads;
}

IndependentRead readWithLibsndfile(const fs::path& path, const std::string& type)
{
    return readEachWithLibsndfile({ path }, type).front();
}

// The frames travel through a side file, removed after the run. They must already be interleaved,
// with sampleWidth bytes per sample; the wave module derives the frame count from their length.
void writeWithPythonWave(const fs::path& path, int channels, int sampleWidth, int sampleRate,
    const std::vector<uint8_t>& frames)
{
    const fs::path raw = path.string() + ".frames";
    writeBytes(raw, frames);
    const char* script = "import sys, wave\n"
                         "w = wave.open(sys.argv[1], 'wb')\n"
                         "w.setnchannels(int(sys.argv[3])); w.setsampwidth(int(sys.argv[4]))\n"
                         "w.setframerate(int(sys.argv[5]))\n"
                         "w.writeframes(open(sys.argv[2], 'rb').read()); w.close()\n";
    ProgramRun run = runProgram({ kPython, "-c", script, path.string(), raw.string(), std::to_string(channels),
        std::to_string(sampleWidth), std::to_string(sampleRate) });
    EXPECT_EQ(run.exitCode, 0) << run.output;
    fs::remove(raw);
}

void writeMonoWave(const fs::path& path, const std::vector<float>& samples, int rate)
{
    std::vector<uint8_t> bytes;
    for (float sample : samples) {
        // Clamping comes first, because a value beyond full scale would not fit int16_t. The range
        // is symmetric: 1.0 gives 32767 and -1.0 gives -32767. For 0.5 the product 16383.5 rounds
        // to 16384, stored low byte first as 00 40.
        const auto value = static_cast<int16_t>(std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767.0f));
        bytes.push_back(static_cast<uint8_t>(value & 0xFF));
        bytes.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
    }
    writeWithPythonWave(path, 1, 2, rate, bytes);
}

void writeToneSequenceWave(const fs::path& path, const std::vector<double>& frequencies, double toneSeconds,
    double gapSeconds, int rate)
{
    std::vector<float> samples;
    for (double frequency : frequencies) {
        // Each tone starts again at phase zero, and its length is cut to whole samples: 0.5
        // seconds at 44100 Hz is 22050 samples. The silent gap follows every tone, the last one
        // included.
        for (int i = 0; i < int(toneSeconds * rate); ++i)
            samples.push_back(0.5f * float(std::sin(2 * M_PI * frequency * i / rate)));
        samples.insert(samples.end(), size_t(gapSeconds * rate), 0.0f);
    }
    writeMonoWave(path, samples, rate);
}

std::vector<double> numbersInColumn(const std::string& text, int column)
{
    std::vector<double> values;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        double value = 0;
        // Reads column + 1 numbers, each overwriting the one before, so the wanted one remains.
        // For column 1 the line "0.5 440.0" yields 440. A short line, or a word in or before the
        // column, puts the stream in a failed state and the line is dropped.
        for (int i = 0; i <= column && fields >> value; ++i) {
        }
        if (fields)
            values.push_back(value);
    }
    return values;
}

// Takes its argument by value, so sorting leaves the caller's order alone. An even count gives the
// upper of the two middle values: 1, 2, 3, 4 yields 3.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double heardPitch(const fs::path& wave, int rate)
{
    // YIN over 2048 frames: the default detector is off by half a percent
    // at middle C.
    ProgramRun pitch = runProgram({ "aubiopitch", "-i", wave.string(), "-r", std::to_string(rate), "-p", "yin", "-B",
        "2048", "-H", "256" });
    EXPECT_EQ(pitch.exitCode, 0) << pitch.output;
    std::vector<double> heard;
    // Column 0 is the time and column 1 the pitch in hertz. Unvoiced frames are printed as 0 and
    // would pull the median down; if no voiced frame is left, the result is 0.
    for (double hertz : numbersInColumn(pitch.output, 1))
        if (hertz > 0)
            heard.push_back(hertz);
    return median(heard);
}

// Takes the text between the next colon and the end of the line, without leading spaces: "Samples
// read:   88200" gives "88200". The first occurrence of the name counts, so it must not appear
// inside an earlier label, and a colon must follow it. An unknown name gives an empty string.
std::string soxStatistic(const std::string& output, const std::string& name)
{
    const size_t at = output.find(name);
    if (at == std::string::npos)
        return "";
    const size_t colon = output.find(':', at);
    const size_t end = output.find('\n', colon);
    std::string value = output.substr(colon + 1, end - colon - 1);
    value.erase(0, value.find_first_not_of(' '));
    return value;
}

long long soxiFrameCount(const fs::path& path)
{
    ProgramRun soxi = runProgram({ "soxi", "-s", path.string() });
    EXPECT_EQ(soxi.exitCode, 0) << soxi.output;
    if (soxi.exitCode != 0)
        return -1;
    // The count is the last line; warnings may come before it.
    const std::string output = soxi.output.substr(0, soxi.output.find_last_not_of('\n') + 1);
    // For a single line find_last_of returns npos, and adding 1 wraps it to 0, so the whole text
    // is parsed. "warning\n88200\n" gives 88200.
    return std::atoll(output.substr(output.find_last_of('\n') + 1).c_str());
}

// Counts the non-empty lines of the table beside the wave file, one per buffer. A table that does
// not exist yet counts as 0, which lets a caller poll before rendering has begun.
int64_t renderedBufferCount(const fs::path& wave)
{
    std::ifstream table(wave.string() + ".times");
    int64_t lines = 0;
    for (std::string line; std::getline(table, line);)
        lines += !line.empty();
    return lines;
}

// The count is checked before the deadline, so even a zero timeout gets one look. Running out of
// time only returns false; failing the test is left to the caller.
bool waitForRenderedBuffers(const fs::path& wave, int64_t buffers, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (renderedBufferCount(wave) < buffers) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Each listed buffer stands for 256 frames, so 10 lines demand 2560 frames. Two separate readers
// must both report that length, which catches a header that disagrees with the rendered audio.
void expectCompletedRender(const fs::path& wave)
{
    const int64_t frames = renderedBufferCount(wave) * 256;
    EXPECT_GT(frames, 0) << "no buffer listed beside " << wave;
    EXPECT_EQ(soxiFrameCount(wave), frames) << "sox";
    EXPECT_EQ(readWithLibsndfile(wave, "float32").frames, frames) << "libsndfile";
}

// The standard fixes the output sequence of mt19937, so a seed gives the same bytes on every
// platform, and a longer request starts with the bytes of a shorter one.
std::vector<uint8_t> pseudoRandomBytes(size_t count, uint32_t seed)
{
    std::mt19937 generator(seed);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& byte : bytes)
        byte = static_cast<uint8_t>(generator() >> 24);
    return bytes;
}

GNFilePath* filePathOf(const fs::path& path)
{
    return GNFilePath::createWithPosixPath(GNString::createWithCString(path.c_str()));
}

// Higher bits are dropped without a check: 0x51234 is stored as 34 12.
void appendUInt16(std::vector<uint8_t>& bytes, uint32_t value)
{
    bytes.push_back(static_cast<uint8_t>(value));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}

void appendUInt32(std::vector<uint8_t>& bytes, uint32_t value)
{
    appendUInt16(bytes, value & 0xFFFF);
    appendUInt16(bytes, value >> 16);
}

// Copies up to the terminating zero and leaves that out. Identifiers passed here must have exactly
// four characters, or the fields after them shift.
void appendText(std::vector<uint8_t>& bytes, const char* text)
{
    bytes.insert(bytes.end(), text, text + std::strlen(text));
}

void appendBE16(std::vector<uint8_t>& bytes, uint32_t value)
{
    bytes.push_back(static_cast<uint8_t>(value >> 8));
    bytes.push_back(static_cast<uint8_t>(value));
}

// 0x12345678 is stored as 12 34 56 78, the reverse of appendUInt32.
void appendBE32(std::vector<uint8_t>& bytes, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<uint8_t>(value >> shift));
}

// The size field leaves out the pad byte: a 3-byte body records size 3 but occupies 4 bytes, so
// the next chunk starts at an even offset.
void appendChunkBE(std::vector<uint8_t>& bytes, const char* identifier, const std::vector<uint8_t>& body)
{
    appendText(bytes, identifier);
    appendBE32(bytes, static_cast<uint32_t>(body.size()));
    append(bytes, body);
    if (body.size() % 2 == 1)
        bytes.push_back(0);
}

// Without compression the body is 2 + 4 + 2 + 10 = 18 bytes. A four-character compression code and
// its empty name bring it to 24. The sample rate takes the 10 bytes of an 80-bit extended float.
std::vector<uint8_t> commonBody(int channels, uint32_t frames, int bits, uint32_t rate,
    const char* compression)
{
    std::vector<uint8_t> body;
    appendBE16(body, static_cast<uint32_t>(channels));
    appendBE32(body, frames);
    appendBE16(body, static_cast<uint32_t>(bits));
    uint8_t extended[10];
    GNSoundFileAIFFReader::integerToExtended(rate, extended);
    body.insert(body.end(), extended, extended + 10);
    if (compression) {
        appendText(body, compression);
        body.push_back(0);  // an empty compression name, padded
        body.push_back(0);
    }
    return body;
}

// In an AIFF sound chunk a 4-byte offset and a 4-byte block size precede the samples; both are
// zero here, so the audio starts right after them.
std::vector<uint8_t> soundBody(const std::vector<uint8_t>& samples)
{
    std::vector<uint8_t> body(8, 0);
    append(body, samples);
    return body;
}

// The size counts the 4-byte type and the chunks, but not "FORM" or the size field itself: 100
// bytes of chunks record 104 in a file of 112 bytes.
std::vector<uint8_t> form(const char* type, const std::vector<uint8_t>& chunks)
{
    std::vector<uint8_t> bytes;
    appendText(bytes, "FORM");
    appendBE32(bytes, static_cast<uint32_t>(chunks.size() + 4));
    appendText(bytes, type);
    append(bytes, chunks);
    return bytes;
}

// Exactly four bytes are read from the identifier, so shorter text is not allowed. With `pad`
// false an odd body leaves the next chunk at an odd offset.
void appendChunk(std::vector<uint8_t>& bytes, const char* identifier, const std::vector<uint8_t>& body, bool pad)
{
    bytes.insert(bytes.end(), identifier, identifier + 4);
    appendUInt32(bytes, static_cast<uint32_t>(body.size()));
    bytes.insert(bytes.end(), body.begin(), body.end());
    if (pad && body.size() % 2 == 1)
        bytes.push_back(0);
}

// The byte rate is computed from the arguments: 44100 Hz with a block of 4 bytes gives 176400. The
// block size is not checked against channels and bits, so a test can describe a contradictory
// format.
std::vector<uint8_t> formatBody(int tag, int channels, uint32_t rate, int blockAlign, int bits)
{
    std::vector<uint8_t> body;
    appendUInt16(body, static_cast<uint32_t>(tag));
    appendUInt16(body, static_cast<uint32_t>(channels));
    appendUInt32(body, rate);
    appendUInt32(body, rate * static_cast<uint32_t>(blockAlign));
    appendUInt16(body, static_cast<uint32_t>(blockAlign));
    appendUInt16(body, static_cast<uint32_t>(bits));
    return body;
}

std::vector<uint8_t> riffWave(const std::vector<uint8_t>& chunks)
{
    std::vector<uint8_t> bytes;
    appendText(bytes, "RIFF");
    appendUInt32(bytes, static_cast<uint32_t>(chunks.size() + 4));
    appendText(bytes, "WAVE");
    bytes.insert(bytes.end(), chunks.begin(), chunks.end());
    return bytes;
}

// Builds 92 bytes: a region count of 1, 56 filler bytes and a 32-byte name field with a length
// byte, "Take" and zeros. Only the count depends on the byte order, since fields filled with the
// byte 3 read the same either way.
std::vector<uint8_t> oneRegionBody(bool bigEndian)
{
    std::vector<uint8_t> region = bigEndian ? std::vector<uint8_t> { 0, 0, 0, 1 } : std::vector<uint8_t> { 1, 0, 0, 0 };
    region.resize(4 + 16 + 40, 3);
    region.push_back(4);
    appendText(region, "Take");
    region.resize(4 + 16 + 40 + 32, 0);
    return region;
}

// The two vectors must be different objects, as inserting a vector's own range into itself is
// undefined.
void append(std::vector<uint8_t>& bytes, const std::vector<uint8_t>& more)
{
    bytes.insert(bytes.end(), more.begin(), more.end());
}

// Tries every length from 0 to bodyLength inclusive, so an 18-byte body means 19 files, the last
// one uncut. A cut may open or raise one of the two accepted exceptions; any other exception fails
// the test but does not end the loop.
int32_t countCutsThatOpen(size_t bodyLength, const std::function<std::vector<uint8_t>(size_t)>& fileWithCut,
    const std::function<void(GNFile*)>& open)
{
    int32_t opened = 0;
    for (size_t length = 0; length <= bodyLength; ++length) {
        const std::vector<uint8_t> bytes = fileWithCut(length);
        GNFile* memory = GNFile::create();
        memory->openDataForReading(GNData::createWithBytes(bytes.data(), static_cast<int64_t>(bytes.size())));
        Raised raised = raisedBy([&] { open(memory); });
        EXPECT_TRUE(raised.name.empty() || raised.name == "GNSoundFileCannotReadFileException"
            || raised.name == "GNSoundFileFormatNotSupportedException")
            << "cut at " << length << ": " << raised.name << " " << raised.reason;
        opened += raised.name.empty() ? 1 : 0;
    }
    return opened;
}

// The metadata nests as chunks, regionList, regions, then one dictionary per region. A region
// without a name gets no "name" key, and an empty list leaves regionList present but without
// "regions". A failed ASSERT leaves only this function, so the caller carries on without a
// finished file.
void writeWaveWithRegions(const fs::path& path, const std::vector<std::vector<float>>& channels, double sampleRate,
    const std::vector<FixtureRegion>& regions, bool float32)
{
    ASSERT_FALSE(channels.empty());
    auto key = [](const char* text) { return GNString::createWithCString(text); };
    GNList* list = GNList::create();
    for (const FixtureRegion& region : regions) {
        GNDictionary* entry = GNDictionary::create();
        entry->setObjectForKey(GNNumber::createWithLongLong(region.start), key("startFrame"));
        entry->setObjectForKey(GNNumber::createWithLongLong(region.stop), key("stopFrame"));
        entry->setObjectForKey(GNNumber::createWithLongLong(region.userTime), key("userTimeStamp"));
        if (region.name)
            entry->setObjectForKey(key(region.name), key("name"));
        list->addObject(entry);
    }
    GNDictionary* regionList = GNDictionary::create();
    if (!regions.empty())
        regionList->setObjectForKey(list, key("regions"));
    GNDictionary* all = GNDictionary::createWithObjectsAndKeys(
        GNDictionary::createWithObjectsAndKeys(regionList, key("regionList")), key("chunks"));
    GNSoundFile* writer = GNSoundFile::createForWritingAtPath(filePathOf(path), GNSoundFileFormatWAVE,
        channels.size() == 2 ? GNAudioStereo : GNAudioMono, sampleRate,
        float32 ? GNAudioSampleFormatFloat32 : GNAudioSampleFormatInt16, 0, all);
    ASSERT_NE(writer, nullptr);
    std::vector<const float*> buffers;
    for (const auto& channel : channels)
        buffers.push_back(channel.data());
    // The first channel sets the frame count, so the others must be at least as long. The pointers
    // refer straight to the caller's vectors.
    writer->appendSamples(buffers.data(), static_cast<int32_t>(channels[0].size()));
    writer->close();
}

// Writes 32-bit float samples with no chunk metadata. Two channels are written as stereo, so
// callers pass either one or two, of equal length.
void writeFloatWave(const fs::path& path, const std::vector<std::vector<float>>& channels, double sampleRate)
{
    ASSERT_FALSE(channels.empty());
    GNSoundFile* writer = GNSoundFile::createForWritingAtPath(filePathOf(path), GNSoundFileFormatWAVE,
        channels.size() == 2 ? GNAudioStereo : GNAudioMono, sampleRate, GNAudioSampleFormatFloat32);
    ASSERT_NE(writer, nullptr);
    std::vector<const float*> buffers;
    for (const auto& channel : channels)
        buffers.push_back(channel.data());
    writer->appendSamples(buffers.data(), static_cast<int32_t>(channels[0].size()));
    writer->close();
}
