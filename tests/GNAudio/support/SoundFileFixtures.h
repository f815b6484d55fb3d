#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class GNFilePath;

// Fixtures of the sound-file tests: a temporary folder, the independent
// tools (sox, soxi, sndfile-info, Python with its wave module and
// python3-soundfile) run as their users run them, and files as bytes.

// A new folder under /tmp, removed with everything in it.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return _path; }
    std::filesystem::path operator/(const std::string& name) const { return _path / name; }

private:
    std::filesystem::path _path;
};

struct ProgramRun {
    int exitCode = -1;
    std::string output;  // standard output and standard error
};

// Starts the program with an argument vector (no shell) and waits for it.
ProgramRun runProgram(const std::vector<std::string>& arguments);

// The system's Python, which python3-soundfile is installed for.
constexpr const char* kPython = "/usr/bin/python3";

// What libsndfile (through python3-soundfile) reads from a file: frames
// interleaved, as int16, int32 (left-justified) or float32.
struct IndependentRead {
    int channels = 0;
    int sampleRate = 0;
    int64_t frames = 0;
    std::vector<int16_t> int16;
    std::vector<int32_t> int32;
    std::vector<float> float32;
};
// `type` is "int16", "int32" or "float32". Fails the test when the reader
// fails.
IndependentRead readWithLibsndfile(const std::filesystem::path& path, const std::string& type);

// Writes PCM frames with Python's wave module (tag 1, any width 1 to 4).
void writeWithPythonWave(const std::filesystem::path& path, int channels, int sampleWidth, int sampleRate,
    const std::vector<uint8_t>& frames);

// Mono samples in [-1, 1] as 16-bit PCM, through writeWithPythonWave.
void writeMonoWave(const std::filesystem::path& path, const std::vector<float>& samples, int rate);
// The numbers in one column (from 0) of a tool's output, line by line;
// lines without a number there are skipped.
std::vector<double> numbersInColumn(const std::string& text, int column);
// The middle value (0 for none).
double median(std::vector<double> values);
// The median pitch aubio's YIN detector hears in a WAVE file (analysis over
// 2048 frames, hop 256), unvoiced frames left out; fails the test when
// aubiopitch fails.
double heardPitch(const std::filesystem::path& wave, int rate);

std::vector<uint8_t> readBytes(const std::filesystem::path& path);
void writeBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

// Bytes of a fixed pseudo-random sequence (a seeded generator).
std::vector<uint8_t> pseudoRandomBytes(size_t count, uint32_t seed);

// An autoreleased disk path.
GNFilePath* filePathOf(const std::filesystem::path& path);

// Little-endian building blocks of hand-made WAVE files.
void appendUInt16(std::vector<uint8_t>& bytes, uint32_t value);
void appendUInt32(std::vector<uint8_t>& bytes, uint32_t value);
void appendText(std::vector<uint8_t>& bytes, const char* text);
void append(std::vector<uint8_t>& bytes, const std::vector<uint8_t>& more);
// A chunk: identifier, size and body, with a pad byte after an odd body
// unless `pad` is false.
void appendChunk(std::vector<uint8_t>& bytes, const char* identifier, const std::vector<uint8_t>& body,
    bool pad = true);
// A "fmt " chunk body of 16 bytes.
std::vector<uint8_t> formatBody(int tag, int channels, uint32_t rate, int blockAlign, int bits);
// "RIFF", the size of what follows, "WAVE" and the chunks.
std::vector<uint8_t> riffWave(const std::vector<uint8_t>& chunks);
