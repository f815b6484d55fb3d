// The cost of one 128-frame stereo buffer pulled through a source and a
// chain of 8 gain processors, next to a plain C++ pull chain doing the same
// work: clear, render the source, apply 8 gains.
#include "GNAudio/GNAudioProcessor.h"
#include "GNAudio/GNAudioProcessorEvent.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNRef.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Times the same pull chain in two forms, one made of processor objects and one of small virtual
// stages. In both, a source writes a constant and eight gains follow, and one render call on the
// last element produces the buffer. The processor chain must be connected and started before
// rendering, then stopped and taken apart; the plain one needs just its input pointers. Each form
// is a benchmark of its own, and nothing here compares their outputs or times.
constexpr int32_t kFrames = 128;
constexpr int kGains = 8;

class BenchSource : public GNAudioProcessor {
public:
    void process(float**, float** outputs, int32_t frameCount) override
    {
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t i = 0; i < frameCount; ++i)
                outputs[c][i] = 0.5f;
    }
};

// Works its queued events at the start of every buffer, as processors do.
class BenchGain : public GNAudioProcessor {
public:
    // In-place work is possible because each output sample depends on the input sample at the same
    // position alone.
    bool canProcessInPlace() override { return true; }
    int32_t getParameterCount() override { return 1; }
    float getParameterValue(int32_t) override { return _gain; }
    void setParameterValue(float value, int32_t index) override
    {
        _gain = value;
        GNAudioProcessor::setParameterValue(value, index);
    }
    void process(float** inputs, float** outputs, int32_t frameCount) override
    {
        processQueuedEvents();
        // Read after the queued events, so a gain they change applies to this whole buffer. The
        // local copy also spares the loop a reload of the member after each float it writes.
        const float gain = _gain;
        for (int32_t c = 0; c < 2; ++c) {
            const float* in = inputs[c];
            float* out = outputs[c];
            for (int32_t i = 0; i < frameCount; ++i)
                out[i] = in[i] * gain;
        }
    }

private:
    // Close to 1, so eight stages turn 0.5 into about 0.5004 and the values neither grow large nor
    // fade away.
    float _gain = 1.0001f;
};

void BM_GNAudioProcessorChain(benchmark::State& state)
{
    GNRef<BenchSource> source = GNAllocAndInit<BenchSource>();
    source->setOutputChannelFormat(GNAudioStereo);
    std::vector<GNRef<BenchGain>> gains;
    GNAudioProcessor* previous = source;
    for (int i = 0; i < kGains; ++i) {
        GNRef<BenchGain> gain = GNAllocAndInit<BenchGain>();
        gain->setInputChannelFormat(GNAudioStereo);
        gain->setOutputChannelFormat(GNAudioStereo);
        GNAudioProcessorConnect(previous, gain);
        previous = gain;
        gains.push_back(gain);
    }
    // Supplies the buffer size and sample rate for startChain(); the same origin is passed to
    // stopChain() after the loop.
    GNRef<GNAudioProcessor> origin = GNAudioProcessor::allocAndInit();
    origin->setBufferSize(kFrames);
    origin->setSampleRate(48000);
    GNAudioProcessor* last = gains.back();
    last->startChain(origin, nullptr);

    float left[kFrames], right[kFrames];
    float* outputs[2] = { left, right };
    for (auto _ : state) {
        last->renderOutput(outputs, kFrames);
        benchmark::DoNotOptimize(left[0]);
        benchmark::ClobberMemory();
    }
    last->stopChain(origin, nullptr);
    // The links between neighbours are undone after the chain has stopped and before the
    // references go out of scope.
    for (auto& gain : gains)
        gain->disconnectFromNeighbours();
}
BENCHMARK(BM_GNAudioProcessorChain);

// The peer: stages that pull their input into the caller's buffers.
struct Stage {
    virtual ~Stage() = default;
    virtual void render(float** outputs, int32_t frameCount) = 0;
};

struct SourceStage final : Stage {
    void render(float** outputs, int32_t frameCount) override
    {
        for (int32_t c = 0; c < 2; ++c)
            for (int32_t i = 0; i < frameCount; ++i)
                outputs[c][i] = 0.5f;
    }
};

struct GainStage final : Stage {
    // Not owned, and it must be set before render(), which follows it without a check.
    Stage* input = nullptr;
    float gain = 1.0001f;
    void render(float** outputs, int32_t frameCount) override
    {
        for (int32_t c = 0; c < 2; ++c)
            std::memset(outputs[c], 0, sizeof(float) * static_cast<size_t>(frameCount));
        // The stage clears the caller's buffers, has its input fill them and then scales them in
        // place. The calls nest down to the source, so the gains are applied on the way back and
        // one pair of buffers serves the whole chain.
        input->render(outputs, frameCount);
        const float factor = gain;
        for (int32_t c = 0; c < 2; ++c) {
            float* out = outputs[c];
            for (int32_t i = 0; i < frameCount; ++i)
                out[i] *= factor;
        }
    }
};

void BM_PlainPullChain(benchmark::State& state)
{
    SourceStage source;
    // Each stage has its own allocation, so the raw pointers kept in input stay valid when the
    // vector grows.
    std::vector<std::unique_ptr<GainStage>> gains;
    Stage* previous = &source;
    for (int i = 0; i < kGains; ++i) {
        gains.push_back(std::make_unique<GainStage>());
        gains.back()->input = previous;
        previous = gains.back().get();
    }
    float left[kFrames], right[kFrames];
    float* outputs[2] = { left, right };
    for (auto _ : state) {
        previous->render(outputs, kFrames);
        benchmark::DoNotOptimize(left[0]);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainPullChain);

} // namespace
