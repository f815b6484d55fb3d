// Reading melody-definition files: 100 SVD files of 4 s phrases (detected,
// three notes, every curve), each read through the pool into a source wave
// with its sound file opened and checked, against a raw read of the same
// bytes (open, read whole, close) in the same program, in turns file by file:
// at most 10x the processor time, by the median of the rounds' ratios.
#include "Common/Model/SVDetectSoundfileParameters.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/RKBezierSegment.h"
#include "Common/Model/SVBezierTimeHandle.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVSourceWavePool.h"

#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"

#include "bench/support/BenchLimits.h"
#include "bench/support/InTurns.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr size_t kFiles = 100;

GNFilePath* pathOf(const std::string& path)
{
    return GNFilePath::createWithPosixPath(GNString::createWithCString(path.c_str()));
}

// A 4 s phrase and its SVD file, as a detection leaves them.
void writePhrase(const std::string& soundPath)
{
    std::vector<float> samples(4 * 44100);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 220.0 * i / 44100.0));
    GNSoundFile* writer = GNSoundFile::createForWritingAtPath(pathOf(soundPath), GNSoundFileFormatWAVE, GNAudioMono,
        44100.0, GNAudioSampleFormatInt16);
    const float* channels[] = { samples.data() };
    writer->appendSamples(channels, static_cast<int32_t>(samples.size()));
    writer->close();

    SVSourceWave* wave = SVSourceWave::create();
    wave->initWithSoundFilePath(pathOf(soundPath));
    wave->allocateFrameCurves();
    const int32_t n = wave->getFrameCount() + 1;
    std::vector<float> periods(static_cast<size_t>(n), 200.45f);
    std::vector<float> voicing(static_cast<size_t>(n), 0.9f);
    wave->setCurve(SVSourceWave::PitchPeriodCurve, GNData::createWithBytes(periods.data(), n * 4));
    wave->setCurve(SVSourceWave::PitchQualityCurve, GNData::createWithBytes(voicing.data(), n * 4));
    wave->setCurve(SVSourceWave::EnergyCurve, GNData::createWithBytes(voicing.data(), n * 4));
    wave->computePitchCurve();
    wave->setDetected(true);
    wave->getDetectParameters()->setMelodicDefaults();
    for (int32_t i = 0; i < 3; ++i) {
        const double start = 0.5 + 1.2 * i;
        SVMelodyNote* note = SVMelodyNote::create();
        note->_setStartInSourceWave(start);
        note->_setEndInSourceWave(start + 1.0);
        note->getTimeHandle()->getBezierSegment()->setLine(start, start, start + 1.0, start + 1.0);
        note->_setOrigScorePositionQuanta(static_cast<int32_t>(start * 6144.0));
        note->setSourceWave(wave);
        wave->getNotes()->addObject(note);
    }
    SVSourceWavePool::getSharedInstance()->writeSvdFile(wave);
}

struct Phrases {
    Phrases()
    {
        folder = std::filesystem::temp_directory_path() / ("gn-svd-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        for (size_t i = 0; i < kFiles; ++i) {
            sounds.push_back((folder / ("phrase" + std::to_string(i) + ".wav")).string());
            writePhrase(sounds.back());
            svds.push_back(sounds.back() + ".svd");
        }
    }
    ~Phrases() { std::filesystem::remove_all(folder); }
    std::filesystem::path folder;
    std::vector<std::string> sounds;
    std::vector<std::string> svds;
};

// The peer: the bytes of each file, read whole into new memory with the C
// library.
size_t readRaw(const std::string& path)
{
    std::vector<char> buffer;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return 0;
    std::fseek(file, 0, SEEK_END);
    buffer.resize(static_cast<size_t>(std::ftell(file)));
    std::fseek(file, 0, SEEK_SET);
    const size_t read = std::fread(buffer.data(), 1, buffer.size(), file);
    std::fclose(file);
    return read;
}

// The processor time the calling thread has used, its system calls included:
// on a loaded machine, a clock on the wall would also count the time slices
// other programs took in between, which fall on either side by chance.
double threadMilliseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

void readHundredSvdFiles(benchmark::State& state)
{
    GNOwned<GNAutoreleasePool> outer = GNAutoreleasePool::allocAndInit();
    SVSourceWavePool* pool = SVSourceWavePool::getSharedInstance();
    pool->setInteractive(false);
    Phrases phrases;
    std::vector<GNFilePath*> svdPaths;
    std::vector<GNFilePath*> soundPaths;
    for (size_t i = 0; i < kFiles; ++i) {
        svdPaths.push_back(static_cast<GNFilePath*>(pathOf(phrases.svds[i])->retain()));
        soundPaths.push_back(static_cast<GNFilePath*>(pathOf(phrases.sounds[i])->retain()));
    }
    bool allRead = true;
    TurnRatios processorTurns;
    TurnRatios wallTurns;
    // Adds the processor and wall times `work` takes to the sums.
    auto timed = [](double* processor, double* wall, auto work) {
        const auto wallStart = std::chrono::steady_clock::now();
        const double start = threadMilliseconds();
        work();
        *processor += threadMilliseconds() - start;
        *wall += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallStart).count();
    };
    // One file read our way, its wave and every object made on the way
    // freed again before the time is taken.
    auto ourRead = [&](size_t i) {
        GNOwned<GNAutoreleasePool> inner = GNAutoreleasePool::allocAndInit();
        SVSourceWave* wave = pool->readSvdFile(nullptr, svdPaths[i], soundPaths[i]);
        allRead &= wave != nullptr;
        if (wave)
            pool->removeSourceWave(wave);
    };
    auto peerRead = [&](size_t i) { benchmark::DoNotOptimize(readRaw(phrases.svds[i])); };
    // In turns file by file, every other file the peer first, so that both
    // see the same load of the machine; a round's times are the sums over
    // the 100 files, and the median of the rounds' ratios judges. The first
    // rounds warm up and are left out.
    const auto takeRound = [&] {
        double sums[4] = {};  // ours, peer: processor, then wall
        for (size_t i = 0; i < kFiles; ++i) {
            if (i % 2 == 0)
                timed(&sums[0], &sums[2], [&] { ourRead(i); });
            timed(&sums[1], &sums[3], [&] { peerRead(i); });
            if (i % 2 != 0)
                timed(&sums[0], &sums[2], [&] { ourRead(i); });
        }
        processorTurns.add(sums[0], sums[1]);
        wallTurns.add(sums[2], sums[3]);
    };
    for (size_t round = 0; round < kWarmUpTurns; ++round)
        takeRound();
    for (auto _ : state)
        takeRound();
    for (GNFilePath* path : svdPaths)
        path->release();
    for (GNFilePath* path : soundPaths)
        path->release();
    if (!allRead) {
        state.SkipWithError("an SVD file was not read: the benchmark timed a failure");
        return;
    }
    // The counters are not shown for a benchmark over its limit. The limit
    // holds the processor times; the wall times are shown beside them.
    std::fprintf(stderr,
        "100 SVD files, processor time: ours %.3f ms, raw read %.3f ms, ratio %.2f (limit 10; the rounds' ratios "
        "%.2f to %.2f between the quartiles); wall time: ours %.3f ms, raw read %.3f ms, ratio %.2f\n",
        processorTurns.oursMedian(), processorTurns.peerMedian(), processorTurns.medianRatio(),
        processorTurns.lowerQuartileRatio(), processorTurns.upperQuartileRatio(), wallTurns.oursMedian(),
        wallTurns.peerMedian(), wallTurns.medianRatio());
    state.counters["ours_ms"] = processorTurns.oursMedian();
    state.counters["raw_read_ms"] = processorTurns.peerMedian();
    state.counters["ours_wall_ms"] = wallTurns.oursMedian();
    state.counters["raw_read_wall_ms"] = wallTurns.peerMedian();
    reportTurnRatios(state, "ratio", processorTurns, 10.0, "reading the SVD files takes more than 10 times the raw read");
}

} // namespace

BENCHMARK(readHundredSvdFiles)->Unit(benchmark::kMillisecond)->Iterations(41);
