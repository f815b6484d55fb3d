/*
 * Two small processors whose output can be worked out by hand: one multiplies its input by a gain,
 * the other fills its outputs with a level. The gain processor also records the buffers and
 * parameter values it was handed.
 */
#pragma once

#include "GNAudio/GNAudioProcessor.h"
#include "GNAudio/GNAudioProcessorEvent.h"

#include <cstdint>
#include <vector>

// A processor with one parameter, a gain, that it applies in place. It keeps
// every value it is given, in order, in room made before the first buffer.
class TestGainProcessor : public GNAudioProcessor {
    GN_DECLARE_CLASS(TestGainProcessor)
public:
    static constexpr size_t kRecordRoom = 4096;

    bool canProcessInPlace() override { return _inPlace; }
    void setCanProcessInPlace(bool inPlace) { _inPlace = inPlace; }
    // Index 0 is the gain that process applies; index 1 is stored and returned but does not touch
    // the samples.
    int32_t getParameterCount() override { return 2; }
    float getParameterValue(int32_t index) override { return index == 0 ? _gain : _second; }
    void setParameterValue(float value, int32_t index) override
    {
        if (index == 0)
            _gain = value;
        else if (index == 1)
            _second = value;
        // Once the reserved room is full, further values go unrecorded, so push_back does not
        // allocate here. clearApplied keeps the capacity.
        if (_applied.size() < _applied.capacity())
            _applied.push_back(value);
        GNAudioProcessor::setParameterValue(value, index);
    }

    void process(float** inputs, float** outputs, int32_t frameCount) override
    {
        lastInputs = inputs;
        lastOutputs = outputs;
        // Runs before _gain is read, so a change made by an event counts from frame 0.
        processQueuedEvents();
        const int32_t channels = getOutputChannelCount();
        for (int32_t c = 0; c < channels; ++c) {
            // Wraps around the inputs: with one input and two outputs, both outputs read input 0.
            // At least one input channel is needed.
            const float* in = inputs[c % getInputChannelCount()];
            for (int32_t i = 0; i < frameCount; ++i)
                outputs[c][i] = in[i] * _gain;
        }
    }

    float** getOwnInputBuffers() const { return getInputBuffers(); }
    const std::vector<float>& getApplied() const { return _applied; }
    void clearApplied() { _applied.clear(); }

    float** lastInputs = nullptr;
    float** lastOutputs = nullptr;

protected:
    void initObject() override
    {
        GNAudioProcessor::initObject();
        _applied.reserve(kRecordRoom);
    }

private:
    bool _inPlace = true;
    float _gain = 1.0f;
    float _second = 0.0f;
    std::vector<float> _applied;
};

// A processor without inputs that writes a constant into its outputs.
class TestSourceProcessor : public GNAudioProcessor {
    GN_DECLARE_CLASS(TestSourceProcessor)
public:
    void setLevel(float level) { _level = level; }
    void process(float**, float** outputs, int32_t frameCount) override
    {
        // With the default level of 0.25, channel 0 holds 0.25 and channel 1 holds 0.5.
        for (int32_t c = 0; c < getOutputChannelCount(); ++c)
            for (int32_t i = 0; i < frameCount; ++i)
                outputs[c][i] = _level * static_cast<float>(c + 1);
    }

private:
    float _level = 0.25f;
};
