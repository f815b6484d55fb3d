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

#include "bench/support/RenderModeVoices.h"

#include <samplerate.h>

#include <vector>

namespace {

using namespace render_bench;

// Mode 2 reads a file that claims the source rate 44.1 kHz x 2^(7/12); mode
// 3 reads a 44.1 kHz file along a time table 2^(7/12) times faster.
ModeVoiceSetup directSetup(SVRenderModeFunction mode, int32_t renderMode, bool best)
{
    ModeVoiceSetup setup;
    setup.name = renderMode == 2 ? "mode2" : "mode3";
    setup.mode = mode;
    setup.renderModeIndex = renderMode;
    setup.sourceRate = renderMode == 2 ? kOutputRate * kShift : kOutputRate;
    setup.timeRatio = renderMode == 2 ? 1.0 : 1.0 / kShift;
    setup.bestQuality = best;
    return setup;
}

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
    compareWithRubberBand(state, directSetup(mode, renderMode, best));
}

void renderAgainstSampleRate(benchmark::State& state, SVRenderModeFunction mode, int32_t renderMode, bool best)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    ModeVoice ours(directSetup(mode, renderMode, best));
    SampleRateVoice peer;
    compareCallsInTurns(
        state, [&] { ours.renderBlock(); }, [&] { peer.processBlock(); }, kBlocksPerTurn, 0.3);
    if (!ours.sounded() || peer.produced() == 0)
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
