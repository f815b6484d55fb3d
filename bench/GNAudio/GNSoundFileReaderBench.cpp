// Reading 60-second stereo WAVE files of 16 and 24 bits whole, in reads of
// 4096 frames, to floats: through our WAVE reader, and through the sound file
// (its shared read lock and range checks on top), each in turns with
// libsndfile's sf_readf_float reading the same file, so that both see the
// same load of the machine. "throughput" is our throughput over
// libsndfile's, from the shortest time each side took in its turns (the one
// least disturbed by the other programs of a shared machine); "ratio" the
// inverse, our time over libsndfile's, which above 1 makes the program fail.
#include "bench/support/BenchLimits.h"

#include "GNAudio/GNSoundFile.h"
#include "GNAudio/GNSoundFileReader.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNString.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int64_t kFrames = 60LL * kRate;
constexpr int32_t kPiece = 4096;

// The file of a sample width, written once per run with libsndfile and
// removed at exit.
const std::string& benchFile(int bits)
{
    static std::map<int, std::string> paths;
    auto found = paths.find(bits);
    if (found != paths.end())
        return found->second;
    std::string name = "/tmp/gn-soundfile-bench-" + std::to_string(getpid()) + "-" + std::to_string(bits) + ".wav";
    SF_INFO info = {};
    info.samplerate = kRate;
    info.channels = kChannels;
    info.format = SF_FORMAT_WAV | (bits == 16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24);
    SNDFILE* file = sf_open(name.c_str(), SFM_WRITE, &info);
    if (!file) {
        std::fprintf(stderr, "cannot write %s\n", name.c_str());
        std::exit(1);
    }
    std::vector<float> block(static_cast<size_t>(kPiece) * kChannels);
    for (int64_t frame = 0; frame < kFrames; frame += kPiece) {
        for (int32_t i = 0; i < kPiece; ++i)
            for (int c = 0; c < kChannels; ++c)
                block[static_cast<size_t>(i * kChannels + c)] =
                    0.8f * static_cast<float>(std::sin(0.01 * static_cast<double>(frame + i) * (c + 1)));
        sf_writef_float(file, block.data(), std::min<int64_t>(kPiece, kFrames - frame));
    }
    sf_close(file);
    if (paths.empty())
        std::atexit([] {
            for (const auto& [width, path] : paths)
                std::remove(path.c_str());
        });
    return paths[bits] = name;
}

// The whole file through one of our readers, in reads of one block each.
template <typename Read>
void readWhole(float* left, float* right, Read read)
{
    float* buffers[] = { left, right };
    for (int64_t frame = 0; frame < kFrames; frame += kPiece)
        read(buffers, frame, static_cast<int32_t>(std::min<int64_t>(kPiece, kFrames - frame)));
    benchmark::DoNotOptimize(left);
    benchmark::DoNotOptimize(right);
    benchmark::ClobberMemory();
}

// Arguments: the sample width, and 0 for the reader or 1 for the sound file.
void readInTurnsWithLibsndfile(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const int bits = static_cast<int>(state.range(0));
    const bool throughSoundFile = state.range(1) != 0;
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNFilePath* path = GNFilePath::createWithPosixPath(GNString::createWithCString(benchFile(bits).c_str()));
    GNSoundFileReader* reader = GNSoundFileReader::createReaderForPath(path);
    GNSoundFile* soundFile = GNSoundFile::createForReadingAtPath(path);
    SF_INFO info = {};
    SNDFILE* peer = sf_open(benchFile(bits).c_str(), SFM_READ, &info);
    if (!reader || !soundFile || !peer || reader->getSampleCount() != kFrames) {
        state.SkipWithError("the file cannot be opened");
        return;
    }
    std::vector<float> left(kPiece), right(kPiece);
    std::vector<float> interleaved(static_cast<size_t>(kPiece) * kChannels);
    std::vector<double> ours;
    std::vector<double> theirs;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (throughSoundFile)
            readWhole(left.data(), right.data(), [soundFile](float** buffers, int64_t frame, int32_t count) {
                soundFile->readSamplesForRange(buffers, frame, count);
            });
        else
            readWhole(left.data(), right.data(), [reader](float** buffers, int64_t frame, int32_t count) {
                reader->readSamples(buffers, frame, count);
            });
        const auto middle = Clock::now();
        // libsndfile's natural form: interleaved floats, read sequentially.
        sf_seek(peer, 0, SEEK_SET);
        for (int64_t frame = 0; frame < kFrames; frame += kPiece)
            sf_readf_float(peer, interleaved.data(), std::min<int64_t>(kPiece, kFrames - frame));
        benchmark::DoNotOptimize(interleaved.data());
        benchmark::ClobberMemory();
        const auto end = Clock::now();
        ours.push_back(std::chrono::duration<double, std::milli>(middle - start).count());
        theirs.push_back(std::chrono::duration<double, std::milli>(end - middle).count());
    }
    sf_close(peer);
    const double oursBest = *std::min_element(ours.begin(), ours.end());
    const double theirsBest = *std::min_element(theirs.begin(), theirs.end());
    state.counters["ours_ms"] = oursBest;
    state.counters["libsndfile_ms"] = theirsBest;
    state.counters["throughput"] = theirsBest / oursBest;
    state.SetItemsProcessed(state.iterations() * kFrames * 2);
    state.SetLabel(std::to_string(bits) + "-bit stereo, " + (throughSoundFile ? "sound file" : "reader"));
    checkRatioLimit(state, oursBest / theirsBest, 1.0);
}

} // namespace

BENCHMARK(readInTurnsWithLibsndfile)
    ->Args({ 16, 0 })
    ->Args({ 24, 0 })
    ->Args({ 16, 1 })
    ->Args({ 24, 1 })
    ->Iterations(25)
    ->Unit(benchmark::kMillisecond);
