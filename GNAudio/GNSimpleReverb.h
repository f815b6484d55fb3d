#pragma once

#include "GNAudio/GNAudioProcessor.h"

#include <atomic>
#include <cstdint>

// A built-in stereo reverb on the Freeverb structure: per channel eight
// parallel comb filters with a lowpass in their feedback, then four
// all-pass filters in series. Stereo in place it adds the wet signal to the
// track's; mono it replaces the signal. Every delay line lives inside the
// object (about 100 KB): nothing is allocated after construction. The
// tunings are fixed sample lengths at every rate.
//
// Parameters: 0 "Room Size", 1 "Gain", 2 "Damping", 3 "Wet level",
// 4 "Dry level", 5 "Width". Generic editors and automation see only the
// first (the parameter count is 1); parameter states and archives keep all
// six, so that a saved reverb comes back as it was.
//
// Threads. A parameter change stores the value and its derived values
// (wet mix, comb feedback and damping) on the calling thread; the audio
// thread reads them once at the start of each buffer.
class GNSimpleReverb : public GNAudioProcessor {
    GN_DECLARE_CLASS(GNSimpleReverb)
public:
    static constexpr int32_t kCombCount = 8;
    static constexpr int32_t kAllPassCount = 4;
    // Left tunings; the right channel's are 23 samples longer.
    static constexpr int32_t kCombTunings[kCombCount] = { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 };
    static constexpr int32_t kAllPassTunings[kAllPassCount] = { 556, 441, 341, 225 };
    static constexpr int32_t kStereoSpread = 23;
    static constexpr int32_t kStoredParameterCount = 6;

    GNSimpleReverb();
    ~GNSimpleReverb() override;

    // "Reverb".
    GNString* getName() override;
    // 1: see the class comment.
    int32_t getParameterCount() override;
    GNString* getParameterName(int32_t index) override;
    GNString* getParameterUnit(int32_t index) override;
    float getParameterValue(int32_t index) override;
    GNString* getParameterValueString(int32_t index, float value) override;
    // Any thread; allocates nothing.
    void setParameterValue(float value, int32_t index) override;
    // Every setting back to its default.
    void restoreDefaults();

    // (1, 1) and (2, 2) are processed; other pairs leave the outputs alone.
    bool canProcessInPlace() override;
    void prepareToRun() override;
    void releaseBuffers() override;
    void reset() override;
    // Audio thread; allocates nothing.
    void process(float** inputs, float** outputs, int32_t frameCount) override;

    // Archives of mixers older than version 4 stored no usable settings: the
    // reverb comes back with its defaults.
    void awakeFromCoder(GNObject* coder) override;

protected:
    int32_t getStoredParameterCount() override;

private:
    struct Line {
        float* buffer = nullptr;
        int32_t length = 0;
        int32_t index = 0;
        float store = 0.0f;  // the comb's lowpass
    };
    struct Channel {
        Line combs[kCombCount];
        Line allPasses[kAllPassCount];
    };
    // What a buffer uses, read once at its start.
    struct Settings {
        float gain;
        float feedback;
        float damping1;
        float damping2;
        float wet1;
        float wet2;
        float dry;
    };
    // Every delay line of both channels, one after the other.
    static constexpr int32_t kStorageSize = [] {
        int32_t size = 0;
        for (int32_t length : kCombTunings)
            size += 2 * length + kStereoSpread;
        for (int32_t length : kAllPassTunings)
            size += 2 * length + kStereoSpread;
        return size;
    }();

    void update();
    void clearLines() noexcept;
    Settings loadSettings() const noexcept;
    // One channel's wet sample for an input sample.
    static float renderSample(Channel& channel, float input, const Settings& settings) noexcept;
    static float load(const std::atomic<float>& value) { return value.load(std::memory_order_relaxed); }
    static void store(std::atomic<float>& value, float v) { value.store(v, std::memory_order_relaxed); }

    std::atomic<float> _gain { 0.015f };
    std::atomic<float> _roomSize { 0.84f };
    std::atomic<float> _effectiveRoomSize { 0.84f };
    std::atomic<float> _damping { 0.2f };
    std::atomic<float> _effectiveDamping { 0.2f };
    std::atomic<float> _wet { 1.0f };
    std::atomic<float> _wet1 { 1.0f };
    std::atomic<float> _wet2 { 0.0f };
    std::atomic<float> _dry { 0.0f };
    std::atomic<float> _width { 1.0f };
    std::atomic<float> _mode { 0.0f };
    Channel _channels[2];
    float _storage[kStorageSize];
};
