// One voice of each synthesizing and resynthesizing render mode against
// Rubber Band's real-time pitch shifter (R2 engine, OptionProcessRealTime,
// +7 semitones, the other options default), in turns in the same program on
// the same stereo source: 128-frame blocks of 44.1 kHz stereo output. Each
// mode costs at most 1.0 times as much per block as the peer.
//
// A case is a ModeVoiceSetup: the mode, the render mode the segment asks
// for, the time ratio and pitch ratio it plays at and whatever else its
// segment needs before it plays.
#include "Common/Model/SVFFTRenderMode.h"
#include "Common/Model/SVGrainRenderModes.h"
#include "Common/Model/SVSynthesizedRenderModes.h"

#include "GNFoundation/GNData.h"

#include "bench/support/RenderModeVoices.h"

#include <vector>

namespace {

using namespace render_bench;

// The FFT mode stretching the source by 1.5, seven semitones up through the
// melody's pitch ratio: the phase vocoder runs all the time.
void fftAgainstRubberBand(benchmark::State& state)
{
    compareWithRubberBand(state,
        { .name = "fft", .mode = SVRenderFFT, .renderModeIndex = 4, .timeRatio = 1.5,
            .pitchRatio = static_cast<float>(kShift) });
}

// The time track's click: a beat every half second, every fourth accented.
void clickAgainstRubberBand(benchmark::State& state)
{
    compareWithRubberBand(state,
        { .name = "click", .mode = SVRenderClick, .renderModeIndex = 0, .prepare = [](StreamingSegment& rig) {
             const double table[] = { 0.0, 0.5, 4.1, 0.0, 0.1, 0.5, 4.1 };
             rig.segment->setIsDataLocked(true);
             rig.segment->setClickTable(GNData::createWithBytes(table, sizeof table));
         } });
}

// The preview tone at the source's 196 Hz seven semitones up.
void toneAgainstRubberBand(benchmark::State& state)
{
    ModeVoiceSetup setup { .name = "tone", .mode = SVRenderTone, .renderModeIndex = 1,
        .pitchRatio = static_cast<float>(kShift) };
    setup.prepare = [](StreamingSegment& rig) {
        const auto count = static_cast<size_t>(rig.segment->getFrameCount()) + 1;
        const std::vector<float> hertz(count, 196.0f);
        const std::vector<float> envelope(count, 0.3f);
        rig.segment->setPlayArray(SVPlaySegStruct::PitchArray,
            GNData::createWithBytes(hertz.data(), static_cast<int64_t>(count * sizeof(float))));
        rig.segment->setPlayArray(SVPlaySegStruct::EnvelopeCurveArray,
            GNData::createWithBytes(envelope.data(), static_cast<int64_t>(count * sizeof(float))));
    };
    compareWithRubberBand(state, setup);
}

// A grain mode seven semitones up keeping the formants, at a time ratio:
// the curves of unedited material for the left side's 196 Hz tone.
ModeVoiceSetup grainVoice(const char* name, SVRenderModeFunction mode, int32_t renderModeIndex, double timeRatio)
{
    ModeVoiceSetup setup;
    setup.name = name;
    setup.mode = mode;
    setup.renderModeIndex = renderModeIndex;
    setup.timeRatio = timeRatio;
    setup.pitchRatio = static_cast<float>(kShift);
    setup.prepare = [](StreamingSegment& rig) {
        const auto period = static_cast<float>(kOutputRate / 196.0);
        rig.setConstantArray(SVPlaySegStruct::PeriodCurveArray, period);
        rig.setConstantArray(SVPlaySegStruct::PitchArray, 196.0f);
        rig.setConstantArray(SVPlaySegStruct::FormantPeriodArray, period);
        SVPlaySegmentAlgorithm algorithm;
        algorithm.formantCorrection = 1.0f;
        rig.segment->setAlgorithm(algorithm);
    };
    return setup;
}

void grainQueueAgainstRubberBand(benchmark::State& state)
{
    compareWithRubberBand(state, grainVoice("grain-queue", SVRenderGrainQueue, 5, 1.0));
}

void grainQueueStretchedAgainstRubberBand(benchmark::State& state)
{
    compareWithRubberBand(state, grainVoice("grain-queue-stretched", SVRenderGrainQueue, 5, 1.25));
}

void periodicGrainsAgainstRubberBand(benchmark::State& state)
{
    compareWithRubberBand(state, grainVoice("periodic-grains", SVRenderGrainPeriodic, 6, 1.0));
}

void periodicGrainsStretchedAgainstRubberBand(benchmark::State& state)
{
    compareWithRubberBand(state, grainVoice("periodic-grains-stretched", SVRenderGrainPeriodic, 6, 1.25));
}

}  // namespace

// A fixed number of rounds: the medians come from all of them.
BENCHMARK(fftAgainstRubberBand)->Iterations(201)->Unit(benchmark::kMicrosecond);
BENCHMARK(clickAgainstRubberBand)->Iterations(201)->Unit(benchmark::kMicrosecond);
BENCHMARK(toneAgainstRubberBand)->Iterations(201)->Unit(benchmark::kMicrosecond);
BENCHMARK(grainQueueAgainstRubberBand)->Iterations(201)->Unit(benchmark::kMicrosecond);
BENCHMARK(grainQueueStretchedAgainstRubberBand)->Iterations(201)->Unit(benchmark::kMicrosecond);
BENCHMARK(periodicGrainsAgainstRubberBand)->Iterations(201)->Unit(benchmark::kMicrosecond);
BENCHMARK(periodicGrainsStretchedAgainstRubberBand)->Iterations(201)->Unit(benchmark::kMicrosecond);
