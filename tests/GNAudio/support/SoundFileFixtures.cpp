#include "tests/GNAudio/support/SoundFileFixtures.h"

#include "GNAudio/GNSoundFile.h"

#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

IndependentRead readWithLibsndfile(const fs::path& path, const std::string& type)
{
    IndependentRead read;
    const fs::path raw = path.string() + ".raw";
    const char* script = "import sys, soundfile\n"
                         "data, rate = soundfile.read(sys.argv[1], dtype=sys.argv[3], always_2d=True)\n"
                         "open(sys.argv[2], 'wb').write(data.astype(data.dtype.newbyteorder('<')).tobytes())\n"
                         "print(data.shape[1], rate, data.shape[0])\n";
    ProgramRun run = runProgram({ kPython, "-c", script, path.string(), raw.string(), type });
    EXPECT_EQ(run.exitCode, 0) << run.output;
    std::istringstream(run.output) >> read.channels >> read.sampleRate >> read.frames;
    std::vector<uint8_t> bytes = readBytes(raw);
    fs::remove(raw);
    auto fill = [&bytes](auto& values) {
        values.resize(bytes.size() / sizeof(values[0]));
        std::memcpy(values.data(), bytes.data(), values.size() * sizeof(values[0]));
    };
    if (type == "int16")
        fill(read.int16);
    else if (type == "int32")
        fill(read.int32);
    else
        fill(read.float32);
    return read;
}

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

void appendText(std::vector<uint8_t>& bytes, const char* text)
{
    bytes.insert(bytes.end(), text, text + std::strlen(text));
}

void appendChunk(std::vector<uint8_t>& bytes, const char* identifier, const std::vector<uint8_t>& body, bool pad)
{
    bytes.insert(bytes.end(), identifier, identifier + 4);
    appendUInt32(bytes, static_cast<uint32_t>(body.size()));
    bytes.insert(bytes.end(), body.begin(), body.end());
    if (pad && body.size() % 2 == 1)
        bytes.push_back(0);
}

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

void append(std::vector<uint8_t>& bytes, const std::vector<uint8_t>& more)
{
    bytes.insert(bytes.end(), more.begin(), more.end());
}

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
