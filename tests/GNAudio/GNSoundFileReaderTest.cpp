// Whether a file can be read, as a folder listing asks it of each file: the
// header answers where it decides, and every answer is the one building the
// reader gives, for good headers, truncated ones, wrong marks, impossible
// values and chunks only the reader's walk checks, in each format.
#include "GNAudio/GNSoundFileReader.h"
#include "GNFoundation/GNException.h"
#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using GNSoundFileReaderTest = PoolTest;

std::vector<uint8_t> cut(std::vector<uint8_t> bytes, size_t length)
{
    bytes.resize(length);
    return bytes;
}

// The bytes with the one at `index` replaced.
std::vector<uint8_t> changed(std::vector<uint8_t> bytes, size_t index, uint8_t value)
{
    bytes[index] = value;
    return bytes;
}

// A WAVE file of a format chunk and `frames` frames of zeros.
std::vector<uint8_t> wave(int tag, int channels, uint32_t rate, int bits, uint32_t frames = 32)
{
    const int blockAlign = channels * ((bits + 7) / 8);
    std::vector<uint8_t> chunks;
    appendChunk(chunks, "fmt ", formatBody(tag, channels, rate, blockAlign, bits));
    appendChunk(chunks, "data", std::vector<uint8_t>(static_cast<size_t>(frames) * blockAlign, 0));
    return riffWave(chunks);
}

// A plain WAVE file with one more chunk after its data.
std::vector<uint8_t> waveWithChunk(const char* identifier, const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> chunks;
    appendChunk(chunks, "fmt ", formatBody(1, 2, 44100, 4, 16));
    appendChunk(chunks, "data", std::vector<uint8_t>(64, 0));
    appendChunk(chunks, identifier, body);
    return riffWave(chunks);
}

// An AIFF or AIFC file (with a version chunk) of 16 frames of zeros.
std::vector<uint8_t> aiff(const char* type, int channels, uint32_t rate, int bits, const char* compression = "NONE")
{
    const uint32_t frames = 16;
    std::vector<uint8_t> chunks;
    if (std::string(type) == "AIFC")
        appendChunkBE(chunks, "FVER", { 0xA2, 0x80, 0x51, 0x40 });
    appendChunkBE(
        chunks, "COMM", commonBody(channels, frames, bits, rate, std::string(type) == "AIFC" ? compression : nullptr));
    appendChunkBE(
        chunks, "SSND", soundBody(std::vector<uint8_t>(static_cast<size_t>(frames) * channels * ((bits + 7) / 8), 0)));
    return form(type, chunks);
}

// A NeXT/Sun file: the header, then 64 bytes of zeros.
std::vector<uint8_t> sun(uint32_t encoding, uint32_t rate, uint32_t channels, uint32_t offset = 24)
{
    std::vector<uint8_t> bytes;
    appendText(bytes, ".snd");
    for (uint32_t value : { offset, 64u, encoding, rate, channels })
        appendBE32(bytes, value);
    bytes.resize(bytes.size() + 64, 0);
    return bytes;
}

bool readerOpens(GNFilePath* path)
{
    bool opened = false;
    GN_DURING
        GNSoundFileReader::createReaderForPath(path);
        opened = true;
    GN_HANDLER
    GN_ENDHANDLER
    return opened;
}

} // namespace

TEST_F(GNSoundFileReaderTest, HeaderAnswersAsTheReaderDoes)
{
    std::vector<uint8_t> damagedCue;  // counts two cue points and holds none
    appendUInt32(damagedCue, 2);
    std::vector<uint8_t> oneCue;
    appendUInt32(oneCue, 1);
    for (uint32_t value : { 1u, 0u })
        appendUInt32(oneCue, value);
    appendText(oneCue, "data");
    for (uint32_t value : { 0u, 0u, 5u })
        appendUInt32(oneCue, value);
    std::vector<uint8_t> padded = wave(1, 1, 22050, 8, 33);  // an odd data chunk and its pad byte
    std::vector<uint8_t> shortData = wave(1, 2, 48000, 16);
    shortData.resize(shortData.size() - 10);  // the data chunk claims more than the file holds
    std::vector<uint8_t> longerClaim = wave(1, 1, 44100, 16);
    longerClaim[4] += 100;  // the RIFF size claims more than the file holds

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool readable;
    };
    const Case cases[] = {
        { "PCM 16 mono", wave(1, 1, 44100, 16), true },
        { "PCM 8 stereo at 22050", wave(1, 2, 22050, 8), true },
        { "PCM 24, 6 channels at 96000", wave(1, 6, 96000, 24), true },
        { "PCM 32 at 8000", wave(1, 1, 8000, 32), true },
        { "float 32 stereo at 48000", wave(3, 2, 48000, 32), true },
        { "no frames", wave(1, 1, 44100, 16, 0), true },
        { "odd data, padded", padded, true },
        { "data claims more", shortData, true },
        { "RIFF claims more", longerClaim, true },
        { "a cue point after the data", waveWithChunk("cue ", oneCue), true },
        { "a damaged cue chunk after the data", waveWithChunk("cue ", damagedCue), false },
        { "an unknown chunk after the data", waveWithChunk("xtra", std::vector<uint8_t>(6, 7)), true },
        { "WAVE zero channels", wave(1, 0, 44100, 16), false },
        { "WAVE 256 channels", wave(1, 256, 44100, 8), false },
        { "WAVE zero rate", wave(1, 1, 0, 16), false },
        { "PCM 12", wave(1, 1, 44100, 12), false },
        { "float 64", wave(3, 1, 44100, 64), false },
        { "format tag 80", wave(80, 1, 44100, 16), false },
        { "WAVE cut in the RIFF header", cut(wave(1, 1, 44100, 16), 10), false },
        { "WAVE cut in the fmt chunk", cut(wave(1, 1, 44100, 16), 30), false },
        { "WAVE cut before the data", cut(wave(1, 1, 44100, 16), 36), false },
        { "RIFF of another form", changed(wave(1, 1, 44100, 16), 8, 'A'), false },
        { "AIFF 16 stereo", aiff("AIFF", 2, 44100, 16), true },
        { "AIFC 24 mono at 96000", aiff("AIFC", 1, 96000, 24), true },
        { "AIFC float at 48000", aiff("AIFC", 2, 48000, 32, "fl32"), true },
        { "AIFC little-endian 16", aiff("AIFC", 1, 22050, 16, "sowt"), true },
        { "AIFC 16-bit float", aiff("AIFC", 1, 44100, 16, "fl32"), false },
        { "AIFC mu-law", aiff("AIFC", 1, 44100, 16, "ulaw"), false },
        { "AIFF at 8000", aiff("AIFF", 1, 8000, 16), false },
        { "AIFF 12 bit", aiff("AIFF", 1, 44100, 12), false },
        { "AIFF with a name", [] {
            auto bytes = aiff("AIFF", 1, 44100, 16);
            std::vector<uint8_t> name;
            appendChunkBE(name, "NAME", { 'T', 'a', 'k', 'e', ' ', '1', '2' });  // odd, padded
            append(bytes, name);
            bytes[7] += static_cast<uint8_t>(name.size());
            return bytes;
        }(), true },
        { "AIFF zero channels", aiff("AIFF", 0, 44100, 16), false },
        { "AIFF cut in COMM", cut(aiff("AIFF", 1, 44100, 16), 24), false },
        { "FORM of another type", changed(aiff("AIFF", 1, 44100, 16), 11, 'X'), false },
        { "NeXT/Sun 16 bit", sun(3, 44100, 1), true },
        { "NeXT/Sun float stereo at 48000", sun(6, 48000, 2), true },
        { "NeXT/Sun mu-law", sun(1, 8000, 1), false },
        { "NeXT/Sun zero channels", sun(3, 44100, 0), false },
        { "NeXT/Sun zero rate", sun(3, 0, 1), false },
        { "NeXT/Sun data inside the header", sun(3, 44100, 1, 20), false },
        { "NeXT/Sun cut in the header", cut(sun(3, 44100, 1), 20), false },
        { "wrong mark", { 'n', 'o', 'p', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, false },
        { "lower-case mark", changed(wave(1, 1, 44100, 16), 0, 'r'), false },
        { "three bytes", { 'R', 'I', 'F' }, false },
        { "empty", {}, false },
    };
    TemporaryFolder folder;
    LogCapture log;  // the readers log damaged files
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = folder / ("file " + std::to_string(index++));
        writeBytes(file, c.bytes);
        EXPECT_EQ(GNSoundFileReader::canReadPath(filePathOf(file)), c.readable);
        EXPECT_EQ(readerOpens(filePathOf(file)), c.readable);
    }
    EXPECT_FALSE(GNSoundFileReader::canReadPath(filePathOf(folder / "missing.wav")));
    EXPECT_FALSE(GNSoundFileReader::canReadPath(nullptr));
}
