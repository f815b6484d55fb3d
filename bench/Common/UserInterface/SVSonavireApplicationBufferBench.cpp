// The editor application's buffer callback (the time manager's delegate
// before each buffer) over an arrangement whose tempo map holds 200
// definitions, a cycle on: the song time of the buffer, the cycle wrap, the
// beat through the published map, the environment's tempo and signature.
//
// The peer does the same arithmetic on a plain array of the same 200
// definitions, finding the definition in force with std::upper_bound. Held
// to 2x the peer by the median of turns' ratios, and to 13 µs a buffer
// (1 % of 64 frames at 48 kHz).
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVTimeTrack.h"
#include "GNAudio/GNAudioDevice.h"
#include "GNAudio/GNAudioTimeEnvironment.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNFoundation/GNList.h"
#include "bench/support/BenchLimits.h"
#include "bench/support/EditorApplication.h"
#include "bench/support/InTurns.h"
#include "bench/support/TemporaryFolder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <vector>

namespace {

constexpr int32_t kDefinitions = 200;
constexpr int32_t kBuffersPerTurn = 2000;
constexpr double kBufferSeconds = 64.0 / 48000.0;
constexpr double kLimitMicroseconds = 13.0;

// Makes the arrangement current as a window's controller does (its mixer
// first) without a window: the member is reached through a pointer to it,
// which a derived class may form.
struct CurrentArrangement : SVSonavireApplication {
    static void set(SVSonavireApplication* application, SVArrangement* arrangement)
    {
        if (arrangement)
            arrangement->createMixer();
        (application->*(&CurrentArrangement::_currentArrangement)).store(arrangement);
    }
};

// One definition as the peer keeps it.
struct Definition {
    double start;
    double quarters;
    double quartersPerSecond;
    double tempo;
    int32_t numerator;
    int32_t denominator;
};

// Where the peer puts what it computes: a stamp and an environment of the
// same classes as ours, and the same published values.
struct PeerOutput {
    GNRef<GNAudioTimeStamp> stamp = GNRef<GNAudioTimeStamp>::adopt(GNAudioTimeStamp::allocAndInit().detach());
    GNRef<GNAudioTimeEnvironment> environment
        = GNRef<GNAudioTimeEnvironment>::adopt(GNAudioTimeEnvironment::allocAndInit().detach());
    std::atomic<double> audible { 0.0 };
    std::atomic<double> songTime { 0.0 };
    std::atomic<double> beat { 0.0 };
};

// The same buffer's work on the array: the song time from the last buffer's,
// the cycle read from the transport and wrapped, the definition in force by
// std::upper_bound, the beat, the environment's tempo and signature, the
// published times.
double peerBuffer(const std::vector<Definition>& map, const std::vector<double>& starts, GNAudioTimeManager* manager,
    SVArrangement* arrangement, double last, int32_t frames, PeerOutput* out)
{
    // The buffer's length and the latency from the device, the rate from the
    // arrangement and the transport, as a buffer callback must ask them.
    GNAudioDevice* device = manager->getDevice();
    double rate = arrangement->getPlayTempo();
    if (manager->isFastForward())
        rate *= 3.0;
    const double increment = frames / device->getSampleRate() * rate;
    const double latency = device->getInputLatency() * rate;
    double start = last + increment;
    GNAudioTimeStamp* cycleStart = manager->getCycleStart();
    GNAudioTimeStamp* cycleStop = manager->getCycleStop();
    if (manager->getCycleMode() == 1 && cycleStart && cycleStop) {
        const double from = cycleStart->getSongTime();
        const double to = cycleStop->getSongTime();
        if (to - from > 0.01 && start > to - increment && start < to + increment / 2)
            start -= to - from;
    }
    auto found = std::upper_bound(starts.begin(), starts.end(), start);
    const Definition& d = map[found == starts.begin() ? 0 : static_cast<size_t>(found - starts.begin() - 1)];
    out->stamp->invalidate();
    out->stamp->setSongTime(start);
    out->stamp->setBeat(d.quarters + (start - d.start) * d.quartersPerSecond);
    out->environment->setTempo(d.tempo);
    out->environment->setSignature(d.numerator, d.denominator);
    out->audible.store(start - latency, std::memory_order_release);
    out->songTime.store(start, std::memory_order_release);
    out->beat.store(out->stamp->getBeat(), std::memory_order_release);
    return start;
}

void BM_BufferCallbackOn200Definitions(benchmark::State& state)
{
    TemporaryFolder folder("sv-buffer-bench");
    BenchEditorApplication* application = startEditorApplication(state, folder.path());
    if (!application)
        return;
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    GNRef<SVArrangement> arrangement = GNRef<SVArrangement>::adopt(SVArrangement::allocAndInit().detach());
    SVTimeTrack* track = arrangement->getTimeTrack();
    // A bar of 4/4 each, the tempo varying from bar to bar.
    GNList* bars = GNList::create();
    double time = 0.0;
    for (int32_t i = 0; i < kDefinitions; ++i) {
        SVBarTimeDefinition* definition = SVBarTimeDefinition::create();
        const double tempo = 90.0 + (i % 7) * 5.0;
        definition->setSignatureTempoAndTime(4, 4, tempo, time);
        bars->addObject(definition);
        time += 4.0 * 60.0 / tempo;
    }
    track->_setBarPositions(bars);
    const double length = time;
    std::vector<Definition> map;
    std::vector<double> starts;
    for (int32_t i = 0; i < kDefinitions; ++i) {
        const double start = track->getTimeForQuarters(4.0 * i);
        const double tempo = track->getTempoAtTime(start);
        map.push_back({ start, 4.0 * i, tempo / 60.0, tempo, 4, 4 });
        starts.push_back(start);
    }
    arrangement->setPlayRange(false, 0.0, length * 0.75, 0);
    arrangement->setLoopState(true);
    CurrentArrangement::set(application, arrangement);
    GNRef<GNAudioTimeStamp> stamp = GNRef<GNAudioTimeStamp>::adopt(GNAudioTimeStamp::allocAndInit().detach());
    manager->setCurrentTimeStamp(stamp);
    application->handArrangementToTransport();
    application->startTimeManagerPlayback();
    if (!manager->isPlaying()) {
        failBenchmark(state, "the transport does not play");
        application->release();
        return;
    }
    const int32_t frames = static_cast<int32_t>(kBufferSeconds * manager->getDevice()->getSampleRate() + 0.5);

    double ourLast = 0.0;
    double peerLast = 0.0;
    PeerOutput peer;
    auto ours = [&] {
        const auto start = std::chrono::steady_clock::now();
        for (int32_t i = 0; i < kBuffersPerTurn; ++i) {
            stamp->invalidate();
            manager->getLastPlayedStamp()->setSongTime(ourLast);
            application->audioTimeManagerWillProcessBuffer(manager, frames);
            ourLast = stamp->getSongTime();
        }
        benchmark::DoNotOptimize(ourLast);
        return millisecondsSince(start);
    };
    auto theirs = [&] {
        const auto start = std::chrono::steady_clock::now();
        for (int32_t i = 0; i < kBuffersPerTurn; ++i)
            peerLast = peerBuffer(map, starts, manager, arrangement, peerLast, frames, &peer);
        benchmark::DoNotOptimize(peerLast);
        return millisecondsSince(start);
    };
    AlternatingTurns turns(ours, theirs);
    const TurnRatios& ratios = turns.run(state);
    reportTurnRatios(state, "ratio", ratios, 2.0, "the buffer callback is slower than twice the array's");
    const double microseconds = ratios.oursMedian() * 1000.0 / kBuffersPerTurn;
    state.counters["us_per_buffer"] = microseconds;
    checkTimeLimit(state, microseconds * 1e-6, kLimitMicroseconds * 1e-6);
    manager->stopPlaying();
    CurrentArrangement::set(application, nullptr);
    application->release();
}

} // namespace

BENCHMARK(BM_BufferCallbackOn200Definitions)->Iterations(61)->Unit(benchmark::kMicrosecond);
