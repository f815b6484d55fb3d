// Reading a 60-second 24-bit stereo WAVE file whole, in reads of 4096
// frames, to float: through our WAVE reader, through the sound file (its
// shared read lock and range checks on top), and through libsndfile.
#include "GNAudio/GNSoundFile.h"
#include "GNAudio/GNSoundFileReader.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNString.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int64_t kFrames = 60LL * kRate;
constexpr int32_t kPiece = 4096;

// The file, written once per run with libsndfile and removed at exit.
const std::string& benchFile()
{
    static const std::string path = [] {
        std::string name = "/tmp/gn-soundfile-bench-" + std::to_string(getpid()) + ".wav";
        SF_INFO info = {};
        info.samplerate = kRate;
        info.channels = kChannels;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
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
        std::atexit([] { std::remove(benchFile().c_str()); });
        return name;
    }();
    return path;
}

GNFilePath* benchPath()
{
    return GNFilePath::createWithPosixPath(GNString::createWithCString(benchFile().c_str()));
}

void finish(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * kFrames);
    state.SetBytesProcessed(state.iterations() * kFrames * kChannels * 3);
}

void ourReader(benchmark::State& state)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNSoundFileReader* reader = GNSoundFileReader::createReaderForPath(benchPath());
    std::vector<float> left(kPiece), right(kPiece);
    float* buffers[] = { left.data(), right.data() };
    for (auto _ : state) {
        for (int64_t frame = 0; frame < kFrames; frame += kPiece)
            reader->readSamples(buffers, frame, static_cast<int32_t>(std::min<int64_t>(kPiece, kFrames - frame)));
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
    }
    finish(state);
}

void ourSoundFile(benchmark::State& state)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNSoundFile* file = GNSoundFile::createForReadingAtPath(benchPath());
    std::vector<float> left(kPiece), right(kPiece);
    float* buffers[] = { left.data(), right.data() };
    for (auto _ : state) {
        for (int64_t frame = 0; frame < kFrames; frame += kPiece)
            file->readSamplesForRange(buffers, frame, static_cast<int32_t>(std::min<int64_t>(kPiece, kFrames - frame)));
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
    }
    finish(state);
}

// libsndfile's natural form: interleaved floats, read sequentially.
void libsndfile(benchmark::State& state)
{
    SF_INFO info = {};
    SNDFILE* file = sf_open(benchFile().c_str(), SFM_READ, &info);
    if (!file) {
        state.SkipWithError("libsndfile cannot open the file");
        return;
    }
    std::vector<float> block(static_cast<size_t>(kPiece) * kChannels);
    for (auto _ : state) {
        sf_seek(file, 0, SEEK_SET);
        for (int64_t frame = 0; frame < kFrames; frame += kPiece)
            sf_readf_float(file, block.data(), std::min<int64_t>(kPiece, kFrames - frame));
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    sf_close(file);
    finish(state);
}

} // namespace

BENCHMARK(ourReader)->Unit(benchmark::kMillisecond);
BENCHMARK(ourSoundFile)->Unit(benchmark::kMillisecond);
BENCHMARK(libsndfile)->Unit(benchmark::kMillisecond);
