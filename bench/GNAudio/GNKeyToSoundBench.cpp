// The cost of one 128-frame buffer from the callback driver's cycle to its
// ports: the device's entry (on the fake driver), the MIDI event mapper and
// a 32-voice test-tone instrument with every voice sounding, next to a plain
// loop that renders the same 32 sines into the same two channels. The ratio
// benchmark fails when the engine takes more than 1.5 times the loop's time.
#include "GNAudio/GNAudioASIODevice.h"
#include "GNAudio/GNMidiAudioEventMapper.h"
#include "GNAudio/GNMidiComponent.h"
#include "GNAudio/GNMidiEventPacket.h"
#include "GNAudio/GNTestToneInstrument.h"
#include "GNAudio/GNTestToneVoice.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNString.h"
#include "Platform/PlatformAudioDriver.h"
#include "Platform/PlatformFakeAudioDriver.h"
#include "bench/support/BenchLimits.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

constexpr int32_t kFrames = 128;
constexpr int kVoices = 32;
constexpr double kRate = 48000.0;
constexpr int kFirstKey = 40;
constexpr uint8_t kVelocity = 100;

// The fake driver, the device "JACK" and instrument -> mapper -> device, with
// 32 keys held: every voice past its attack.
class Engine {
public:
    Engine()
    {
        _driver.setSampleRate(kRate);
        _driver.setBufferSize(kFrames);
        _driver.setPhysicalPorts(0, 2);
        PlatformAudioDriver::setShared(&_driver);
        // Buffers back to back would count as overloads, which the device
        // answers with silence.
        GNAudioDevice::setIgnoreBufferUnderruns(true);
        _device = GNAudioASIODevice::createWithDriverName(GNString::createWithCString("JACK"));
        _instrument = GNTestToneInstrument::allocAndInit();
        _mapper = GNMidiAudioEventMapper::allocAndInit();
        _mapper->setInputChannelFormat(GNAudioStereo);
        _mapper->setOutputChannelFormat(GNAudioStereo);
        GNAudioProcessorConnect(_instrument, _mapper);
        GNAudioProcessorConnect(_mapper, _device);
        _keyboard = GNMidiComponent::allocAndInit();
        _mapper->connectPort(_keyboard);
        _ready = GNAudioDevice::activateDevice(_device);
        _device->run();
        for (int voice = 0; voice < kVoices; ++voice) {
            const uint8_t noteOn[] = { 0x90, static_cast<uint8_t>(kFirstKey + voice), kVelocity };
            GNOwned<GNMidiEventPacket> packet = GNMidiEventPacket::allocAndInit();
            packet->setData(noteOn, 3);
            _keyboard->sendPacket(packet.get());
        }
        for (int i = 0; i < 4; ++i)
            cycle();
    }

    ~Engine()
    {
        _device->stop();
        _device->unloadDriver();
        GNAudioDevice::resetCurrentDevice();
        _mapper->disconnectPort(_keyboard);
        _mapper->disconnectFromNeighbours();
        _instrument->disconnectFromNeighbours();
        PlatformAudioDriver::setShared(nullptr);
    }

    bool isReady() const { return _ready && _instrument->getActiveNoteCount() == kVoices; }
    void cycle() { _driver.runCycleHere(); }
    float loudest()
    {
        float peak = 0;
        for (const std::vector<float>& port : _driver.getOutputs())
            for (float sample : port)
                peak = std::max(peak, std::fabs(sample));
        return peak;
    }

private:
    PlatformFakeAudioDriver _driver;
    GNRef<GNAudioASIODevice> _device;
    GNRef<GNTestToneInstrument> _instrument;
    GNRef<GNMidiAudioEventMapper> _mapper;
    GNRef<GNMidiComponent> _keyboard;
    bool _ready = false;
};

// The peer: the same 32 phasors, the same level and envelope factor, added
// into two cleared channels, kept on the unit circle after each buffer.
struct Sine {
    double sine = 0.0;
    double cosine = 1.0;
    double stepSine = 0.0;
    double stepCosine = 1.0;
    float level = 0.0f;
    float envelope = 1.0f;
};

class PlainSines {
public:
    PlainSines()
    {
        for (int voice = 0; voice < kVoices; ++voice) {
            const double hertz = 8.1757989 * std::pow(2.0, (kFirstKey + voice) / 12.0);
            const double step = 2.0 * std::numbers::pi * hertz / kRate;
            _sines[voice].stepSine = std::sin(step);
            _sines[voice].stepCosine = std::cos(step);
            _sines[voice].level = GNTestToneVoice::kPeakLevel * kVelocity / 127.0f;
        }
    }

    void render()
    {
        std::memset(_left, 0, sizeof _left);
        std::memset(_right, 0, sizeof _right);
        for (Sine& voice : _sines) {
            double sine = voice.sine;
            double cosine = voice.cosine;
            for (int32_t i = 0; i < kFrames; ++i) {
                const float sample = static_cast<float>(sine) * voice.level * voice.envelope;
                _left[i] += sample;
                _right[i] += sample;
                const double next = sine * voice.stepCosine + cosine * voice.stepSine;
                cosine = cosine * voice.stepCosine - sine * voice.stepSine;
                sine = next;
            }
            const double norm = 1.0 / std::sqrt(sine * sine + cosine * cosine);
            voice.sine = sine * norm;
            voice.cosine = cosine * norm;
        }
    }

    float loudest() const
    {
        float peak = 0;
        for (int32_t i = 0; i < kFrames; ++i)
            peak = std::max({ peak, std::fabs(_left[i]), std::fabs(_right[i]) });
        return peak;
    }

private:
    Sine _sines[kVoices];
    float _left[kFrames];
    float _right[kFrames];
};

void BM_KeyToSoundEngine(benchmark::State& state)
{
    Engine engine;
    if (!engine.isReady()) {
        state.SkipWithError("the engine does not play 32 voices");
        return;
    }
    for (auto _ : state) {
        engine.cycle();
        benchmark::ClobberMemory();
    }
    if (engine.loudest() == 0.0f)
        state.SkipWithError("the engine rendered silence");
}
BENCHMARK(BM_KeyToSoundEngine);

void BM_KeyToSoundPlainSines(benchmark::State& state)
{
    PlainSines sines;
    for (auto _ : state) {
        sines.render();
        benchmark::ClobberMemory();
    }
    if (sines.loudest() == 0.0f)
        state.SkipWithError("the loop rendered silence");
}
BENCHMARK(BM_KeyToSoundPlainSines);

// Both, buffer for buffer in turns, so that both see the same machine; the
// engine may take at most 1.5 times the loop's time.
void BM_KeyToSoundRatio(benchmark::State& state)
{
    Engine engine;
    PlainSines sines;
    if (!engine.isReady()) {
        state.SkipWithError("the engine does not play 32 voices");
        return;
    }
    using Clock = std::chrono::steady_clock;
    Clock::duration ours {};
    Clock::duration peer {};
    constexpr int kRounds = 64;
    for (auto _ : state) {
        auto start = Clock::now();
        for (int i = 0; i < kRounds; ++i)
            engine.cycle();
        auto middle = Clock::now();
        for (int i = 0; i < kRounds; ++i)
            sines.render();
        benchmark::ClobberMemory();
        auto end = Clock::now();
        ours += middle - start;
        peer += end - middle;
    }
    checkRatioLimit(state, std::chrono::duration<double>(ours).count() / std::chrono::duration<double>(peer).count(),
        1.5);
}
BENCHMARK(BM_KeyToSoundRatio);

} // namespace
