// One voice of each synthesizing and resynthesizing render mode against
// Rubber Band's real-time pitch shifter (R2 engine, OptionProcessRealTime,
// +7 semitones, the other options default), in turns in the same program on
// the same stereo source: 128-frame blocks of 44.1 kHz stereo output. Each
// mode costs at most 1.0 times as much per block as the peer.
//
// A case is a ModeVoiceSetup: the mode, the render mode the segment asks
// for, the time ratio and pitch ratio it plays at and whatever else its
// segment needs before it plays.
#include "Common/Model/SVDirectRenderModes.h"

#include "bench/support/RenderModeVoices.h"

namespace {

using namespace render_bench;

// The time-mapped direct mode stretching the source by 1.5, seven
// semitones up through the melody's pitch ratio (which it does not follow:
// it sets the floor every resynthesizing mode is measured against).
ModeVoiceSetup timeMappedStretch()
{
    ModeVoiceSetup setup;
    setup.name = "time-mapped";
    setup.mode = SVRenderDirectTimeMapped;
    setup.renderModeIndex = 3;
    setup.timeRatio = 1.5;
    setup.pitchRatio = static_cast<float>(kShift);
    return setup;
}

void timeMappedAgainstRubberBand(benchmark::State& state)
{
    compareWithRubberBand(state, timeMappedStretch());
}

}  // namespace

// A fixed number of rounds: the medians come from all of them.
BENCHMARK(timeMappedAgainstRubberBand)->Iterations(201)->Unit(benchmark::kMicrosecond);
