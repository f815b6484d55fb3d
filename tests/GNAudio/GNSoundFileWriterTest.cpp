// The writers' samples, byte for byte, next to libsndfile's (through
// python3-soundfile) writing the same frames into the same kind of file.
#include "GNAudio/GNAudioBase.h"
#include "GNAudio/GNSoundFile.h"
#include "GNAudio/GNSoundFileWriter.h"
#include "GNFoundation/GNFilePath.h"
#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using GNSoundFileWriterTest = PoolTest;

uint32_t bigEndian32(const std::vector<uint8_t>& bytes, size_t at)
{
    return uint32_t { bytes[at] } << 24 | uint32_t { bytes[at + 1] } << 16 | uint32_t { bytes[at + 2] } << 8
        | bytes[at + 3];
}

uint32_t littleEndian32(const std::vector<uint8_t>& bytes, size_t at)
{
    return uint32_t { bytes[at + 3] } << 24 | uint32_t { bytes[at + 2] } << 16 | uint32_t { bytes[at + 1] } << 8
        | bytes[at];
}

// The sample bytes of a WAVE ("data"), AIFF or AIFF-C ("SSND", after its
// offset and block size) or NeXT/Sun file (from the header's data offset),
// `size` of them; empty when the file has no such place.
std::vector<uint8_t> sampleBytesOf(const fs::path& path, GNSoundFileFormat format, size_t size)
{
    const std::vector<uint8_t> bytes = readBytes(path);
    size_t start = bytes.size();
    if (format == GNSoundFileFormatNeXTSun && bytes.size() >= 8) {
        start = bigEndian32(bytes, 4);
    } else {
        const bool wave = format == GNSoundFileFormatWAVE;
        for (size_t at = 12; at + 8 <= bytes.size();) {
            const uint32_t length = wave ? littleEndian32(bytes, at + 4) : bigEndian32(bytes, at + 4);
            if (std::memcmp(&bytes[at], wave ? "data" : "SSND", 4) == 0) {
                start = at + 8 + (wave ? 0 : 8 + bigEndian32(bytes, at + 8));
                break;
            }
            at += 8 + length + (length & 1);
        }
    }
    if (start > bytes.size() || bytes.size() - start < size)
        return {};
    return { bytes.begin() + static_cast<std::ptrdiff_t>(start),
        bytes.begin() + static_cast<std::ptrdiff_t>(start + size) };
}

// libsndfile writes `frames` (interleaved) with sf_writef_float.
void writeWithLibsndfile(const fs::path& path, const std::vector<float>& frames, int channels, int rate,
    const char* container, const char* subtype)
{
    const fs::path raw = path.string() + ".frames";
    std::vector<uint8_t> bytes(frames.size() * sizeof(float));
    std::memcpy(bytes.data(), frames.data(), bytes.size());
    writeBytes(raw, bytes);
    const char* script = "import sys, numpy, soundfile\n"
                         "data = numpy.fromfile(sys.argv[2], dtype='<f4').reshape(-1, int(sys.argv[3]))\n"
                         "soundfile.write(sys.argv[1], data, int(sys.argv[4]), subtype=sys.argv[6],"
                         " format=sys.argv[5])\n";
    const ProgramRun run = runProgram({ kPython, "-c", script, path.string(), raw.string(),
        std::to_string(channels), std::to_string(rate), container, subtype });
    EXPECT_EQ(run.exitCode, 0) << run.output;
    fs::remove(raw);
}

GNAudioChannelFormat channelFormatOf(int channels)
{
    return channels == 1 || channels == 2 || channels == 6 ? channels : GNAudioBusChannelFormatBit | channels;
}

// Every container and sample width of both, in 1, 2, 3 and 6 channels (the
// second of three given as a null buffer, which writes silence). Integer
// formats get multiples of 1/256 within ±0.5, which both sides' scalings
// (ours by 2^15 or 2^31 and truncating, libsndfile's by 2^15-1 or 2^31-1
// and rounding) carry to the same integers; float formats get any values,
// beyond full scale and subnormal too, written bit for bit. 8-bit samples
// are left out: there the two scalings part by design of each.
TEST_F(GNSoundFileWriterTest, SampleBytesAreLibsndfilesForTheSameFrames)
{
    struct Container {
        GNSoundFileFormat format;
        const char* name;
        const char* extension;
    };
    struct Width {
        GNAudioSampleFormat sampleFormat;
        int bytes;
        const char* subtype;
    };
    const Container containers[] = {
        { GNSoundFileFormatWAVE, "WAV", ".wav" },
        { GNSoundFileFormatAIFF, "AIFF", ".aif" },
        { GNSoundFileFormatNeXTSun, "AU", ".au" },
    };
    const Width widths[] = {
        { GNAudioSampleFormatInt16, 2, "PCM_16" },
        { GNAudioSampleFormatInt24, 3, "PCM_24" },
        { GNAudioSampleFormatInt32, 4, "PCM_32" },
        { GNAudioSampleFormatFloat32, 4, "FLOAT" },
    };
    // More than the writer's 64 KB stretch in every layout, and an odd count.
    constexpr int kFrames = 70001;
    constexpr int kRate = 48000;
    TemporaryFolder folder;
    std::mt19937 generator(110);
    for (const Container& container : containers) {
        for (const Width& width : widths) {
            for (const int channels : { 1, 2, 3, 6 }) {
                const std::string name = std::string(container.name) + "-" + width.subtype + "-"
                    + std::to_string(channels);
                SCOPED_TRACE(name);
                const bool isFloat = width.sampleFormat == GNAudioSampleFormatFloat32;
                std::vector<std::vector<float>> buffers(static_cast<size_t>(channels));
                for (auto& buffer : buffers) {
                    buffer.resize(kFrames);
                    for (float& x : buffer)
                        x = isFloat ? std::ldexp(static_cast<float>(static_cast<int32_t>(generator())), -30
                                              - static_cast<int>(generator() % 120))
                                    : static_cast<float>(static_cast<int>(generator() % 255) - 127) / 256.0f;
                }
                std::vector<const float*> given;
                for (int c = 0; c < channels; ++c)
                    given.push_back(channels == 3 && c == 1 ? nullptr : buffers[static_cast<size_t>(c)].data());
                std::vector<float> interleaved;
                for (int i = 0; i < kFrames; ++i)
                    for (int c = 0; c < channels; ++c)
                        interleaved.push_back(
                            given[static_cast<size_t>(c)] ? buffers[static_cast<size_t>(c)][static_cast<size_t>(i)]
                                                          : 0.0f);

                const fs::path ours = folder / (name + container.extension);
                GNSoundFile* file = GNSoundFile::createForWritingAtPath(filePathOf(ours), container.format,
                    channelFormatOf(channels), kRate, width.sampleFormat);
                ASSERT_NE(file, nullptr);
                // In two appends, the second starting within a stretch.
                file->appendSamples(given.data(), 1000);
                std::vector<const float*> rest;
                for (const float* buffer : given)
                    rest.push_back(buffer ? buffer + 1000 : nullptr);
                file->appendSamples(rest.data(), kFrames - 1000);
                file->close();
                const fs::path theirs = folder / (name + "-libsndfile" + container.extension);
                writeWithLibsndfile(theirs, interleaved, channels, kRate, container.name, width.subtype);

                const size_t size = static_cast<size_t>(kFrames) * channels * width.bytes;
                const std::vector<uint8_t> expected = sampleBytesOf(theirs, container.format, size);
                ASSERT_EQ(expected.size(), size) << "libsndfile's file";
                EXPECT_TRUE(sampleBytesOf(ours, container.format, size) == expected);
            }
        }
    }
}

} // namespace
