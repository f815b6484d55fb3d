// The cost of one mixer pass at 48 kHz, 64 and 128 frames: 32 stereo tracks
// in 8 stereo group tracks (4 each), every track sending to 4 aux buses whose
// effects copy their input, the groups and aux returns summed into the
// main-out pair with output gains and peak meters. The peer is a plain C loop
// doing the same sums over the same buffers: the sources copied into the
// track buffers, the gains and balance pans, the group and send sums with
// their meters, the aux copies and returns, the output gains and meters.
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerAux.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNAudioProcessor.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNString.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Builds a routing of tracks, groups and auxes twice, once from mixer objects and once as fixed
// arrays walked by plainPass(). The small gain and pan functions feed both, so a changed level
// reaches each side. The mixer benchmark first renders one pass on both and compares the samples,
// then times its own passes; the plain pass is timed in a benchmark of its own at the same frame
// counts. Both read their sources from one shared block of samples.
constexpr int kTracks = 32;
constexpr int kGroups = 8;
constexpr int kAuxes = 4;
// Fixes the size of the material and of all the peer's buffers, so a frame count passed to the
// benchmarks must not exceed it.
constexpr int kMaxFrames = 128;

float trackGain(int t) { return 0.5f + 0.01f * static_cast<float>(t); }
// Cycles through -0.8, -0.4, 0, 0.4 and 0.8, so tracks on the left, in the centre and on the right
// all occur.
float trackPan(int t) { return static_cast<float>(t % 5) * 0.4f - 0.8f; }
// Gives 0.05 to 0.2 in four steps; track 3 into aux 2 gets 0.05 * (1 + 5 % 4) = 0.1.
float sendGain(int t, int a) { return 0.05f * static_cast<float>(1 + (t + a) % 4); }
float groupGain(int g) { return 0.7f + 0.02f * static_cast<float>(g); }
float groupPan(int g) { return static_cast<float>(g % 3) * 0.5f - 0.5f; }
constexpr float kAuxGain = 0.5f;
constexpr float kOutputGain = 0.9f;

// The recorded material of every track, made once.
struct Material {
    std::vector<float> samples;  // track, channel, frame
    Material()
        : samples(static_cast<size_t>(kTracks) * 2 * kMaxFrames)
    {
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = std::sin(0.001f * static_cast<float>(i)) * 0.5f;
    }
    const float* at(int track, int channel) const
    {
        // The stride is kMaxFrames even for 64-frame passes. Track 3, channel 1 starts at (3 * 2 +
        // 1) * 128 = 896.
        return samples.data() + (static_cast<size_t>(track) * 2 + static_cast<size_t>(channel)) * kMaxFrames;
    }
};

const Material& material()
{
    // Built on the first call and shared from then on by the sources and the plain pass.
    static const Material shared;
    return shared;
}

// A source that copies its track's material into its outputs.
class MaterialSource : public GNAudioProcessor {
public:
    int track = 0;
    void process(float**, float** outputs, int32_t frameCount) override
    {
        for (int32_t c = 0; c < 2; ++c)
            std::memcpy(outputs[c], material().at(track, c), sizeof(float) * static_cast<size_t>(frameCount));
    }
};

// Declared ahead because the mixer benchmark checks itself against a peer whose layout is defined
// further down; makePlainMixer() creates one without the size being known here.
struct PlainMixer;
void plainPass(PlainMixer& m, float** outputs, int32_t frames);
std::unique_ptr<PlainMixer> makePlainMixer();

void BM_GNAudioMixerPass(benchmark::State& state)
{
    const auto frames = static_cast<int32_t>(state.range(0));
    GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
    GNRef<GNAudioMixer> mixer = GNAudioMixer::allocAndInit().get();
    mixer->setFilePlayer(nullptr);
    mixer->setFollowsTransport(false);
    mixer->setOutputChannelCount(2);
    mixer->setBufferSize(frames);
    mixer->setSampleRate(48000.0);
    for (int a = 0; a < kAuxes; ++a) {
        GNAudioMixerAux* aux = GNAudioMixerAux::create();
        aux->setProcessor(GNAudioProcessor::create());  // copies its input
        aux->setGainFloatValue(kAuxGain);
        mixer->_addAux(aux);
    }
    for (int g = 0; g < kGroups; ++g) {
        GNAudioMixerTrack* group = GNAudioMixerTrack::create();
        group->setType(GNAudioMixerGroupTrack);
        group->setChannelFormat(GNAudioStereo);
        // The tracks below pick their group by this title, so both format strings must stay the
        // same.
        group->setTitle(GNString::createWithFormat("Group %d", g));
        group->setGainFloatValue(groupGain(g));
        group->setPanFloatValue(groupPan(g));
        mixer->addTrack(group);
    }
    for (int t = 0; t < kTracks; ++t) {
        GNRef<MaterialSource> source = GNAllocAndInit<MaterialSource>();
        source->track = t;
        GNAudioMixerTrack* track = GNAudioMixerTrack::create();
        track->setChannelFormat(GNAudioStereo);
        track->setOutProcessor(source);
        track->setGainFloatValue(trackGain(t));
        track->setPanFloatValue(trackPan(t));
        mixer->addTrack(track);
        for (int a = 0; a < kAuxes; ++a)
            track->setAuxGainFloatValueAtIndex(sendGain(t, a), a);
        // Tracks 0 to 3 go to Group 0 and 28 to 31 to Group 7. plainPass() uses the same division,
        // so kTracks must remain a multiple of kGroups.
        track->setOutChannelStringValue(GNString::createWithFormat("Group %d", t / (kTracks / kGroups)));
    }
    for (int c = 0; c < 2; ++c)
        mixer->setGainForOutputChannelAtIndex(kOutputGain, c);
    mixer->run();

    std::vector<float> left(kMaxFrames), right(kMaxFrames);
    float* outputs[2] = { left.data(), right.data() };
    // Both do the same work: the first pass of each gives the same samples.
    mixer->process(nullptr, outputs, frames);
    std::vector<float> peerLeft(kMaxFrames), peerRight(kMaxFrames);
    float* peerOutputs[2] = { peerLeft.data(), peerRight.data() };
    std::unique_ptr<PlainMixer> peer = makePlainMixer();
    plainPass(*peer, peerOutputs, frames);
    // A left sample of exactly zero also fails, so two silent outputs cannot pass as equal.
    for (int32_t i = 0; i < frames; ++i)
        if (std::fabs(left[i] - peerLeft[i]) > 1e-6f || std::fabs(right[i] - peerRight[i]) > 1e-6f || left[i] == 0.0f) {
            state.SkipWithError("the mixer's output differs from the plain loop's");
            break;
        }
    // Confirms that metering took place, since the peer pays for its meters too.
    if (mixer->getOutputPeakHoldAtIndex(0) == 0.0f)
        state.SkipWithError("the mixer measured no level");
    for (auto _ : state) {
        mixer->process(nullptr, outputs, frames);
        benchmark::DoNotOptimize(left[0]);
        benchmark::ClobberMemory();
    }
    mixer->stop();
    // The mixer is stopped first, then this reference is dropped, and the pool goes last.
    mixer.reset();
    pool->release();
}
BENCHMARK(BM_GNAudioMixerPass)->Arg(64)->Arg(128);

// --- The peer -------------------------------------------------------------------------------------

struct PlainMixer {
    float tracks[kTracks][2][kMaxFrames];
    float groups[kGroups][2][kMaxFrames];
    float sends[kAuxes][2][kMaxFrames];
    float returns[kAuxes][2][kMaxFrames];
    // Peaks start at zero and are held across passes. The sample arrays above need no such start,
    // because each pass fills the frames it uses before reading them.
    float trackPeaks[kTracks] = {};
    float groupPeaks[kGroups] = {};
    float outputPeaks[2] = {};
};

// A balance, not a constant-power pan: the centre leaves both sides at full level, and turning to
// one side lowers the other. Pan 0.4 gives left 0.6 and right 1; pan -0.8 gives left 1 and right
// 0.2.
inline float leftFactor(float pan) { return pan > 0.0f ? 1.0f - pan : 1.0f; }
inline float rightFactor(float pan) { return pan < 0.0f ? 1.0f + pan : 1.0f; }

// Returns the peak of the scaled input alone, not of the sum in out. __restrict promises that the
// buffers do not overlap, which lets the compiler vectorize the loop; overlapping arguments would
// be undefined behaviour.
inline float addScaled(float* __restrict out, const float* __restrict in, float factor, int32_t frames)
{
    float peak = 0.0f;
    for (int32_t i = 0; i < frames; ++i) {
        const float value = factor * in[i];
        out[i] += value;
        peak = std::max(peak, std::fabs(value));
    }
    return peak;
}

void plainPass(PlainMixer& m, float** outputs, int32_t frames)
{
    const size_t bytes = sizeof(float) * static_cast<size_t>(frames);
    for (int t = 0; t < kTracks; ++t)
        for (int c = 0; c < 2; ++c)
            std::memcpy(m.tracks[t][c], material().at(t, c), bytes);
    for (int g = 0; g < kGroups; ++g) {
        std::memset(m.groups[g][0], 0, bytes);
        std::memset(m.groups[g][1], 0, bytes);
        // Each group takes a run of four tracks; group 2 sums tracks 8 to 11.
        for (int t = g * (kTracks / kGroups); t < (g + 1) * (kTracks / kGroups); ++t) {
            const float gain = trackGain(t);
            const float pan = trackPan(t);
            const float peak = std::max(addScaled(m.groups[g][0], m.tracks[t][0], gain * leftFactor(pan), frames),
                addScaled(m.groups[g][1], m.tracks[t][1], gain * rightFactor(pan), frames));
            m.trackPeaks[t] = std::max(m.trackPeaks[t], peak);
        }
    }
    for (int a = 0; a < kAuxes; ++a) {
        for (int c = 0; c < 2; ++c) {
            std::memset(m.sends[a][c], 0, bytes);
            std::memset(m.returns[a][c], 0, bytes);
        }
        for (int t = 0; t < kTracks; ++t) {
            // The send is taken after the track's gain and pan, so lowering a track lowers its
            // sends as well. Track 3 into aux 2 gets 0.1 * 0.53 = 0.053 before the pan.
            const float send = sendGain(t, a) * trackGain(t);
            const float pan = trackPan(t);
            addScaled(m.sends[a][0], m.tracks[t][0], send * leftFactor(pan), frames);
            addScaled(m.sends[a][1], m.tracks[t][1], send * rightFactor(pan), frames);
        }
        // Stands in for the aux effect, which on the mixer's side copies its input.
        for (int c = 0; c < 2; ++c)
            std::memcpy(m.returns[a][c], m.sends[a][c], bytes);
    }
    for (int c = 0; c < 2; ++c) {
        float* out = outputs[c];
        std::memset(out, 0, bytes);
        for (int g = 0; g < kGroups; ++g) {
            const float pan = groupPan(g);
            const float peak
                = addScaled(out, m.groups[g][c], groupGain(g) * (c == 0 ? leftFactor(pan) : rightFactor(pan)), frames);
            // The outer loop runs over channels, so the held value becomes the larger of left and
            // right after both rounds.
            m.groupPeaks[g] = std::max(m.groupPeaks[g], peak);
        }
        // Returns are added with a gain but no pan, and their peak is not kept.
        for (int a = 0; a < kAuxes; ++a)
            addScaled(out, m.returns[a][c], kAuxGain, frames);
        float peak = m.outputPeaks[c];
        for (int32_t i = 0; i < frames; ++i) {
            // The output gain is applied after all sums and before metering, so the meter shows
            // the level that leaves the mixer.
            out[i] *= kOutputGain;
            peak = std::max(peak, std::fabs(out[i]));
        }
        m.outputPeaks[c] = peak;
    }
}

std::unique_ptr<PlainMixer> makePlainMixer()
{
    return std::make_unique<PlainMixer>();
}

void BM_PlainMixerPass(benchmark::State& state)
{
    const auto frames = static_cast<int32_t>(state.range(0));
    auto mixer = std::make_unique<PlainMixer>();
    std::vector<float> left(kMaxFrames), right(kMaxFrames);
    float* outputs[2] = { left.data(), right.data() };
    for (auto _ : state) {
        plainPass(*mixer, outputs, frames);
        benchmark::DoNotOptimize(left[0]);
        // The meters are marked as used as well, so their work remains part of the timed pass.
        benchmark::DoNotOptimize(mixer->outputPeaks[0]);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainMixerPass)->Arg(64)->Arg(128);

} // namespace
