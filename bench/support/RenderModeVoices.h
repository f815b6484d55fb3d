#pragma once

// One voice of a render mode of the play engine and one voice of Rubber
// Band's real-time pitch shifter, fed the same stereo source 128 frames at a
// time. Shared by the render-mode benchmarks: each times a voice of ours
// against the peer voice in turns in the same program.

#include "Common/Model/SVPlaySegStruct.h"
#include "Common/Model/SVSonavireProcessor.h"

#include "GNFoundation/GNAutoreleasePool.h"

#include "bench/support/InTurns.h"
#include "tests/support/StreamingSegment.h"

#include <benchmark/benchmark.h>
#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <unistd.h>
#include <vector>

namespace render_bench {

constexpr double kOutputRate = 44100.0;
constexpr int32_t kBlock = 128;
constexpr double kSourceSeconds = 12.0;
constexpr int kBlocksPerTurn = 64;
// Seven semitones up, the shift every voice renders.
inline const double kShift = std::pow(2.0, 7.0 / 12.0);

// A stereo harmonic tone with a slow vibrato, different on each side.
inline std::vector<std::vector<float>> stereoSource(double rate, double seconds)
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

inline std::filesystem::path scratchFile(const std::string& name)
{
    return std::filesystem::temp_directory_path()
        / ("render-modes-bench-" + std::to_string(getpid()) + "-" + name + ".wav");
}

// How a voice of ours plays the source: which mode renders it, at which
// source rate the file claims, how long the song takes over it (longer than
// the source stretches time), and what else the segment needs before it
// plays (pitch curves, notes, click tables...).
struct ModeVoiceSetup {
    std::string name;               // names the scratch file
    SVRenderModeFunction mode = nullptr;
    int32_t renderModeIndex = 2;
    double sourceRate = kOutputRate;
    double timeRatio = 1.0;         // song seconds per source second
    float pitchRatio = 1.0f;        // the melody's pitch ratio the segment plays with
    bool bestQuality = false;
    std::function<void(StreamingSegment&)> prepare;  // optional, after the segment is made
};

// Our voice: a play segment rendered 128 frames at a time, as the engine's
// walk passes it, into a stereo output that is cleared first as the mixer
// clears it. The segment plays a 12 s source at the setup's time ratio,
// started again at its end.
class ModeVoice {
public:
    explicit ModeVoice(const ModeVoiceSetup& setup)
        : _mode(setup.mode)
        , _bestQuality(setup.bestQuality)
        , _path(scratchFile(setup.name))
    {
        const std::vector<std::vector<float>> source = stereoSource(kOutputRate, kSourceSeconds);
        const double songSeconds = static_cast<double>(source[0].size()) / setup.sourceRate * setup.timeRatio;
        _rig = std::make_unique<StreamingSegment>(_path, source, setup.sourceRate, songSeconds, setup.renderModeIndex);
        _melody.pitchRatio.store(setup.pitchRatio);
        _rig->segment->setMelodyValues(&_melody);
        if (setup.prepare)
            setup.prepare(*_rig);
        _songEnd = _rig->segment->getEffectiveEnd() - 0.5;
        _engine = SVSonavireProcessor::allocAndInit();
        // What preparing the engine to run makes before its first buffer.
        _engine->prepareFFTSetups();
        _left.resize(kBlock);
        _right.resize(kBlock);
        restart();
    }

    ~ModeVoice()
    {
        _rig.reset();
        std::filesystem::remove(_path);
    }

    ModeVoice(const ModeVoice&) = delete;
    ModeVoice& operator=(const ModeVoice&) = delete;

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
        _sounded = _sounded
            || std::any_of(_left.begin(), _left.end(), [](float s) { return s != 0.0f; })
            || std::any_of(_right.begin(), _right.end(), [](float s) { return s != 0.0f; });
        benchmark::DoNotOptimize(_left.data());
        benchmark::DoNotOptimize(_right.data());
    }

    // Whether any block sounded: a voice that renders nothing would make
    // the comparison meaningless.
    bool sounded() const { return _sounded; }
    StreamingSegment& rig() { return *_rig; }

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
    SVMelodyPlayValues _melody;
    std::unique_ptr<StreamingSegment> _rig;
    GNRef<SVSonavireProcessor> _engine;
    std::vector<float> _left;
    std::vector<float> _right;
    double _time = 0.0;
    double _songEnd = 0.0;
    bool _sounded = false;
};

// Rubber Band's pitch shifter (R2 engine, OptionProcessRealTime, +7
// semitones, the other options default) fed the same source 128 frames at
// a time, all its output retrieved.
class RubberBandVoice {
public:
    RubberBandVoice()
        : _source(stereoSource(kOutputRate, kSourceSeconds))
        , _stretcher(static_cast<size_t>(kOutputRate), 2,
              RubberBand::RubberBandStretcher::OptionProcessRealTime | RubberBand::RubberBandStretcher::OptionEngineFaster)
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
            const auto taken
                = _stretcher.retrieve(out, std::min<size_t>(static_cast<size_t>(available), _out[0].size()));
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

// Times blocks of our voice and of the peer in turns and holds ours per
// block to `limit` times the peer's; fails when either voice stayed silent.
inline void compareWithRubberBand(benchmark::State& state, const ModeVoiceSetup& setup, double limit = 1.0)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    ModeVoice ours(setup);
    RubberBandVoice peer;
    compareCallsInTurns(
        state, [&] { ours.renderBlock(); }, [&] { peer.processBlock(); }, kBlocksPerTurn, limit);
    if (!ours.sounded() || peer.retrieved() == 0)
        failBenchmark(state, "a voice rendered nothing: the comparison would not hold");
}

}  // namespace render_bench
