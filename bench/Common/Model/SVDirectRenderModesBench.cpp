// One voice of the direct render modes against two standard peers, in turns
// in the same program on the same stereo source: 128-frame blocks of
// 44.1 kHz stereo output, read seven semitones up (2^(7/12) source samples
// per output frame).
// - Rubber Band's real-time pitch shifter (R2 engine, OptionProcessRealTime,
//   +7 semitones, the other options default) processing the same source
//   blocks: each mode costs at most 1.0 times as much per block;
// - libsamplerate's SRC_SINC_FASTEST converting the same source at the same
//   ratio into 128-frame blocks: each mode costs at most 0.3 times as much.
// Mode 2 reads the source at its own rate (a file at 44.1 kHz x 2^(7/12));
// mode 3 reads a 44.1 kHz file along a time table that runs 2^(7/12) times
// faster than the song. Both render in the engine's default quality (linear
// interpolation) and in the best quality (4-point Lagrange).
#include "Common/Model/SVDirectRenderModes.h"

#include "GNFoundation/GNAutoreleasePool.h"

#include "bench/support/InTurns.h"
#include "tests/support/StreamingSegment.h"

#include <benchmark/benchmark.h>
#include <rubberband/RubberBandStretcher.h>
#include <samplerate.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr double kOutputRate = 44100.0;
constexpr int32_t kBlock = 128;
constexpr double kSourceSeconds = 12.0;
constexpr int kBlocksPerTurn = 64;
const double kShift = std::pow(2.0, 7.0 / 12.0);

// A stereo harmonic tone with a slow vibrato, different on each side.
std::vector<std::vector<float>> stereoSource(double rate, double seconds)
{
    const auto count = static_cast<size_t>(rate * seconds);
    std::vector<std::vector<float>> channels(2, std::vector<float>(count));
    double phase[2] = { 0.0, 0.0 };
    for (size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / rate;
        for (int c = 0; c < 2; ++c) {
            const double hertz = (c == 0 ? 196.0 : 247.0) * (1.0 + 0.01 * std::sin(2 * std::numbers::pi * 5.0 * t));
            phase[c] += 2 * std::numbers::pi * hertz / rate;
            double value = 0.0;
            for (int h = 1; h <= 12; ++h)
                value += std::sin(phase[c] * h) / h;
            channels[static_cast<size_t>(c)][i] = static_cast<float>(0.3 * value);
        }
    }
    return channels;
}

std::filesystem::path scratchFile(const char* name)
{
    return std::filesystem::temp_directory_path() / ("direct-modes-bench-" + std::to_string(getpid()) + "-" + name);
}

// Our voice: a play segment rendered 128 frames at a time, as the engine's
// walk passes it, into a stereo output that is cleared first as the mixer
// clears it.
class OurVoice {
public:
    OurVoice(SVRenderModeFunction mode, int32_t renderMode, bool bestQuality)
        : _mode(mode)
        , _bestQuality(bestQuality)
        , _path(scratchFile(renderMode == 2 ? "mode2.wav" : "mode3.wav"))
    {
        const double sourceRate = renderMode == 2 ? kOutputRate * kShift : kOutputRate;
        // Mode 3's song lasts as long as mode 2 takes to play the source.
        const double songSeconds = renderMode == 2 ? kSourceSeconds : kSourceSeconds / kShift;
        const std::vector<std::vector<float>> source = stereoSource(kOutputRate, kSourceSeconds);
        _rig = std::make_unique<StreamingSegment>(_path, source, sourceRate,
            renderMode == 2 ? source[0].size() / sourceRate : songSeconds, renderMode);
        _songEnd = _rig->segment->getEffectiveEnd() - 0.5;
        _engine = SVSonavireProcessor::allocAndInit();
        _left.resize(kBlock);
        _right.resize(kBlock);
        restart();
    }

    ~OurVoice()
    {
        _rig.reset();
        std::filesystem::remove(_path);
    }

    void renderBlock()
    {
        if (_time > _songEnd)
            restart();
        std::fill(_left.begin(), _left.end(), 0.0f);
        std::fill(_right.begin(), _right.end(), 0.0f);
        SVRenderPass pass;
        pass.left = _left.data();
        pass.right = _right.data();
        pass.framesLeft = kBlock;
        pass.renderTime = _time;
        pass.songSecondsPerFrame = 1.0 / kOutputRate;
        pass.speed = 1.0f;
        pass.direction = 1;
        pass.bestQuality = _bestQuality;
        pass.channelCount = 2;
        pass.sampleRate = kOutputRate;
        pass.inverseSampleRate = static_cast<float>(1.0 / kOutputRate);
        _mode(*_engine, pass, *_rig->segment);
        _time = pass.renderTime;
        benchmark::DoNotOptimize(_left.data());
        benchmark::DoNotOptimize(_right.data());
    }

    // Whether the last block sounded: a voice that renders nothing would
    // make the comparison meaningless.
    bool sounds() const
    {
        return std::any_of(_left.begin(), _left.end(), [](float s) { return s != 0.0f; });
    }

private:
    void restart()
    {
        _rig->segment->stop(true);
        _time = 0.5;
        _rig->segment->startAtTime(_time);
    }

    SVRenderModeFunction _mode;
    bool _bestQuality;
    std::filesystem::path _path;
    std::unique_ptr<StreamingSegment> _rig;
    GNRef<SVSonavireProcessor> _engine;
    std::vector<float> _left;
    std::vector<float> _right;
    double _time = 0.0;
    double _songEnd = 0.0;
};

// Rubber Band's pitch shifter fed the same source 128 frames at a time.
class RubberBandVoice {
public:
    RubberBandVoice()
        : _source(stereoSource(kOutputRate, kSourceSeconds))
        , _stretcher(static_cast<size_t>(kOutputRate), 2, RubberBand::RubberBandStretcher::OptionProcessRealTime)
    {
        _stretcher.setPitchScale(kShift);
        _stretcher.setMaxProcessSize(kBlock);
        _out[0].resize(4 * kBlock);
        _out[1].resize(4 * kBlock);
    }

    void processBlock()
    {
        if (_position + kBlock > _source[0].size())
            _position = 0;
        const float* in[] = { _source[0].data() + _position, _source[1].data() + _position };
        _stretcher.process(in, kBlock, false);
        _position += kBlock;
        float* out[] = { _out[0].data(), _out[1].data() };
        int available = _stretcher.available();
        while (available > 0) {
            const auto taken = _stretcher.retrieve(out, std::min<size_t>(static_cast<size_t>(available), _out[0].size()));
            _retrieved += taken;
            available -= static_cast<int>(taken);
        }
        benchmark::DoNotOptimize(_out[0].data());
    }

    size_t retrieved() const { return _retrieved; }

private:
    std::vector<std::vector<float>> _source;
    RubberBand::RubberBandStretcher _stretcher;
    std::vector<float> _out[2];
    size_t _position = 0;
    size_t _retrieved = 0;
};

// libsamplerate converting the same source down by the same ratio, 128
// output frames per call.
class SampleRateVoice {
public:
    SampleRateVoice()
        : _source(stereoSource(kOutputRate, kSourceSeconds))
    {
        int error = 0;
        _state = src_new(SRC_SINC_FASTEST, 2, &error);
        _interleaved.resize(2 * _source[0].size());
        for (size_t i = 0; i < _source[0].size(); ++i) {
            _interleaved[2 * i] = _source[0][i];
            _interleaved[2 * i + 1] = _source[1][i];
        }
        _out.resize(2 * kBlock);
    }

    ~SampleRateVoice() { src_delete(_state); }

    void processBlock()
    {
        if (_position + 2 * kBlock * 2 >= _source[0].size()) {
            _position = 0;
            src_reset(_state);
        }
        SRC_DATA data {};
        data.data_in = _interleaved.data() + 2 * _position;
        data.input_frames = static_cast<long>(_source[0].size() - _position);
        data.data_out = _out.data();
        data.output_frames = kBlock;
        data.src_ratio = 1.0 / kShift;
        src_process(_state, &data);
        _position += static_cast<size_t>(data.input_frames_used);
        _produced += static_cast<size_t>(data.output_frames_gen);
        benchmark::DoNotOptimize(_out.data());
    }

    size_t produced() const { return _produced; }

private:
    std::vector<std::vector<float>> _source;
    std::vector<float> _interleaved;
    std::vector<float> _out;
    SRC_STATE* _state = nullptr;
    size_t _position = 0;
    size_t _produced = 0;
};

void renderAgainstRubberBand(benchmark::State& state, SVRenderModeFunction mode, int32_t renderMode, bool best)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    OurVoice ours(mode, renderMode, best);
    RubberBandVoice peer;
    compareCallsInTurns(
        state, [&] { ours.renderBlock(); }, [&] { peer.processBlock(); }, kBlocksPerTurn, 1.0);
    if (!ours.sounds() || peer.retrieved() == 0)
        failBenchmark(state, "a voice rendered nothing: the comparison would not hold");
}

void renderAgainstSampleRate(benchmark::State& state, SVRenderModeFunction mode, int32_t renderMode, bool best)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    OurVoice ours(mode, renderMode, best);
    SampleRateVoice peer;
    compareCallsInTurns(
        state, [&] { ours.renderBlock(); }, [&] { peer.processBlock(); }, kBlocksPerTurn, 0.3);
    if (!ours.sounds() || peer.produced() == 0)
        failBenchmark(state, "a voice rendered nothing: the comparison would not hold");
}

void mode2AgainstRubberBand(benchmark::State& state)
{
    renderAgainstRubberBand(state, SVRenderDirectResampled, 2, state.range(0) != 0);
}

void mode3AgainstRubberBand(benchmark::State& state)
{
    renderAgainstRubberBand(state, SVRenderDirectTimeMapped, 3, state.range(0) != 0);
}

void mode2AgainstSincFastest(benchmark::State& state)
{
    renderAgainstSampleRate(state, SVRenderDirectResampled, 2, state.range(0) != 0);
}

void mode3AgainstSincFastest(benchmark::State& state)
{
    renderAgainstSampleRate(state, SVRenderDirectTimeMapped, 3, state.range(0) != 0);
}

}  // namespace

// Argument: 0 the default quality, 1 the best. A fixed number of rounds: the
// medians come from all of them.
BENCHMARK(mode2AgainstRubberBand)->Arg(0)->Arg(1)->Iterations(201)->Unit(benchmark::kMicrosecond);
BENCHMARK(mode3AgainstRubberBand)->Arg(0)->Arg(1)->Iterations(201)->Unit(benchmark::kMicrosecond);
BENCHMARK(mode2AgainstSincFastest)->Arg(0)->Arg(1)->Iterations(201)->Unit(benchmark::kMicrosecond);
BENCHMARK(mode3AgainstSincFastest)->Arg(0)->Arg(1)->Iterations(201)->Unit(benchmark::kMicrosecond);
