// The phrase instrument's real-time load: 32 voices of melodic phrases
// (the grain algorithm 5) through an instrument track of the mixer (the
// track's MIDI queue feeding the instrument), the instrument's voices, its
// output gain and soft clip, on the callback device at 44.1 kHz and
// 128-frame buffers, over 60 s of random note-ons (fixed seed). The peer is
// the buffer period itself: on average a buffer may take at most half of
// it, the 99.9th-percentile buffer less than all of it (processor time of
// the rendering thread, so that other processes on a shared machine do not
// count), and no buffer after the warm-up may allocate (counted here by the
// program's own allocator).
#include "Orvo/OVInstrument.h"
#include "Orvo/OVKeyMapping.h"
#include "Orvo/OVProgram.h"

#include "Common/Model/SVPlayAlgorithmParams.h"
#include "Common/Model/SVPlaySegStruct.h"

#include "GNAudio/GNAudioASIODevice.h"
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNAudio/GNMidiComponent.h"
#include "GNAudio/GNMidiConnection.h"
#include "GNAudio/GNMidiEventPacket.h"
#include "GNAudio/GNMidiQueue.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNString.h"
#include "Platform/PlatformAudioDriver.h"
#include "Platform/PlatformFakeAudioDriver.h"

#include "bench/support/BenchLimits.h"
#include "tests/Orvo/support/PhraseFixtures.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <random>
#include <ctime>
#include <unistd.h>
#include <vector>

namespace {

// Allocations on the measuring thread while it counts.
thread_local bool tCounting = false;
std::atomic<int64_t> gAllocations { 0 };

} // namespace

void* operator new(std::size_t size)
{
    if (tCounting)
        gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
    return operator new(size);
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete[](void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    std::free(block);
}

namespace {

double threadSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

constexpr double kRate = 44100.0;
constexpr int32_t kFrames = 128;
constexpr int32_t kVoices = 32;
constexpr int32_t kFirstKey = 36;
constexpr double kSeconds = 60.0;
constexpr int32_t kWarmUpBuffers = 200;

// A 4 s phrase of a 220 Hz tone with three detected notes from 2.25 s,
// looping from 2.2 s to 3.7 s, on every one of the 32 keys.
class Instrument {
public:
    Instrument()
    {
        SVPlaySegStruct::setPlayMargin(128.0);
        char pattern[] = "/tmp/ovinstrumentbench-XXXXXX";
        _folder = mkdtemp(pattern);
        const std::filesystem::path path = _folder / "Phrase.wav";
        writeTone(path);
        _wave = detectedWaveOfFile(posixFilePath(path), 3);
        if (!_wave)
            return;
        SVSourceWavePool::getSharedInstance()->addSourceWave(_wave, posixFilePath(path));

        _driver.setSampleRate(kRate);
        _driver.setBufferSize(kFrames);
        _driver.setPhysicalPorts(0, 2);
        PlatformAudioDriver::setShared(&_driver);
        GNAudioDevice::setIgnoreBufferUnderruns(true);
        _device = GNAudioASIODevice::createWithDriverName(GNString::createWithCString("JACK"));
        _instrument = OVInstrument::allocAndInit();
        _instrument->setOutputChannelFormat(GNAudioStereo);
        OVProgram* program = _instrument->getProgram();
        program->setFollowsHostTempo(false);
        for (int32_t key = kFirstKey; key < kFirstKey + kVoices; ++key) {
            GNOwned<SVArrangement> phrase = phraseArrangement(_wave, SVPlayAlgorithmParams::createMelodicParams());
            phrase->_setArrLoopMode(true);
            OVKeyMapping* mapping = program->assignArrangementToKey(phrase.get(), key);
            mapping->getStartTime()->setSongTime(2.2);
            mapping->prepareForPlayback();
            mapping->setLoopStart(2.2);
            mapping->setLoopEnd(3.7);
        }
        _ready = GNAudioDevice::activateDevice(_device);
        _mixer = GNAudioMixer::allocAndInit();
        _mixer->setDevice(_device);
        _track = GNAudioMixerTrack::allocAndInit();
        _track->setType(GNAudioMixerInstrumentTrack);
        _track->setChannelFormat(GNAudioStereo);
        _track->setOutProcessor(_instrument);
        _mixer->addTrack(_track);
        _keyboard = GNMidiComponent::allocAndInit();
        GNMidiConnect(_keyboard, _track->getMidiQueue());
        _device->run();
        for (int32_t key = kFirstKey; key < kFirstKey + kVoices; ++key)
            send(0x90, key, 100);
        for (int i = 0; i < kWarmUpBuffers; ++i)
            cycle();
    }

    ~Instrument()
    {
        if (_device) {
            _device->stop();
            _device->unloadDriver();
        }
        GNAudioDevice::resetCurrentDevice();
        if (_track) {
            _track->getMidiQueue()->removeAllConnections();
            _mixer->removeTrack(_track);
        }
        if (_mixer)
            _mixer->setDevice(nullptr);
        if (_instrument) {
            _instrument->getProgram()->clearMappings();
            _instrument->getProgram()->purgeReleasedMappings();
        }
        PlatformAudioDriver::setShared(nullptr);
        if (_wave)
            SVSourceWavePool::getSharedInstance()->removeSourceWave(_wave);
        std::filesystem::remove_all(_folder);
    }

    bool isReady() const { return _ready && _instrument->getActiveNoteCount() == kVoices; }
    void cycle() { _driver.runCycleHere(); }
    // A note on (the key restarts in place) from the MIDI side.
    void send(uint8_t status, int32_t key, int32_t velocity)
    {
        const uint8_t bytes[] = { status, static_cast<uint8_t>(key), static_cast<uint8_t>(velocity) };
        GNOwned<GNMidiEventPacket> packet = GNMidiEventPacket::allocAndInit();
        packet->setData(bytes, 3);
        _keyboard->sendPacket(packet.get());
    }
    float loudest()
    {
        float peak = 0.0f;
        for (const std::vector<float>& port : _driver.getOutputs())
            for (float sample : port)
                peak = std::max(peak, std::fabs(sample));
        return peak;
    }

private:
    static void writeTone(const std::filesystem::path& path)
    {
        GNSoundFile* file = GNSoundFile::createForWritingAtPath(posixFilePath(path), GNSoundFileFormatWAVE,
            GNAudioMono, kRate, GNAudioSampleFormatFloat32);
        const std::vector<float> tone = sineSamples(220.0, 4.0, kRate);
        const float* channels[] = { tone.data() };
        file->appendSamples(channels, static_cast<int32_t>(tone.size()));
        file->close();
    }

    std::filesystem::path _folder;
    SVSourceWave* _wave = nullptr;
    PlatformFakeAudioDriver _driver;
    GNRef<GNAudioASIODevice> _device;
    GNRef<OVInstrument> _instrument;
    GNRef<GNAudioMixer> _mixer;
    GNRef<GNAudioMixerTrack> _track;
    GNRef<GNMidiComponent> _keyboard;
    bool _ready = false;
};

void BM_InstrumentLoadAgainstThePeriod(benchmark::State& state)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    Instrument instrument;
    if (!instrument.isReady()) {
        failBenchmark(state, "the instrument does not play 32 voices");
        return;
    }
    using Clock = std::chrono::steady_clock;
    const double period = kFrames / kRate;
    const auto buffers = static_cast<size_t>(kSeconds * kRate / kFrames);
    // The processor time of each buffer (what the audio thread costs), and
    // its wall time (which, on a loaded machine, counts other processes too).
    std::vector<double> times(buffers);
    std::vector<double> wallTimes(buffers);
    // Packets for the random note-ons, made before the count starts: the
    // keyboard's side allocates, the audio side must not.
    std::mt19937 random(20261214);
    std::uniform_int_distribution<int32_t> key(kFirstKey, kFirstKey + kVoices - 1);
    std::uniform_int_distribution<int32_t> velocity(32, 127);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    int64_t allocations = 0;
    for (auto _ : state) {
        gAllocations.store(0);
        for (size_t b = 0; b < buffers; ++b) {
            if (chance(random) < 0.25)
                instrument.send(0x90, key(random), velocity(random));
            tCounting = true;
            const auto start = Clock::now();
            const double cpuStart = threadSeconds();
            instrument.cycle();
            const double cpuEnd = threadSeconds();
            const auto end = Clock::now();
            tCounting = false;
            times[b] = cpuEnd - cpuStart;
            wallTimes[b] = std::chrono::duration<double>(end - start).count();
        }
        allocations = gAllocations.load();
    }
    if (instrument.loudest() == 0.0f) {
        failBenchmark(state, "the instrument rendered silence");
        return;
    }
    double sum = 0.0;
    for (double t : times)
        sum += t;
    std::vector<double> sorted(times);
    std::sort(sorted.begin(), sorted.end());
    const double average = sum / static_cast<double>(times.size());
    const double p999 = sorted[static_cast<size_t>(0.999 * static_cast<double>(sorted.size() - 1))];
    std::sort(wallTimes.begin(), wallTimes.end());
    const double wallP999 = wallTimes[static_cast<size_t>(0.999 * static_cast<double>(wallTimes.size() - 1))];
    std::fprintf(stderr,
        "instrument: processor time per buffer on average %.1f %% of the period, 99.9th percentile %.1f %%, "
        "largest %.1f %%; wall time 99.9th percentile %.1f %%; %lld allocations\n",
        100.0 * average / period, 100.0 * p999 / period, 100.0 * sorted.back() / period, 100.0 * wallP999 / period,
        static_cast<long long>(allocations));
    state.counters["load_average"] = average / period;
    state.counters["p99.9_of_period"] = p999 / period;
    state.counters["allocations"] = static_cast<double>(allocations);
    checkRatioLimit(state, average / period, 0.5);
    checkTimeLimit(state, p999, period);
    if (allocations != 0)
        failBenchmark(state, "buffers after the warm-up allocated");
}
BENCHMARK(BM_InstrumentLoadAgainstThePeriod)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
