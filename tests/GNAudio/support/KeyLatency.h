#pragma once

// A key's latency through an engine chain on a callback device, counted in
// the device's frames: a tap at the end of the chain keeps every buffer's
// frame time, the engine's clock when it began and whether it carried sound;
// a key pressed on the loop-back port a fraction of a buffer after a buffer
// began is measured from its stamp to the buffer that first carries its
// sound. Shared by the JACK tests of the test tone and of the instrument.

#include "GNAudio/GNAudioClock.h"
#include "GNAudio/GNAudioProcessor.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNAudio/GNMidiAudioEventMapper.h"
#include "GNAudio/GNMidiPort.h"
#include "GNFoundation/GNString.h"
#include "Platform/PlatformMidiLoopback.h"
#include "tests/GNAudio/support/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

// Passes the chain's sound on and keeps, for every buffer in room made
// beforehand, its frame time, the engine's clock when it began, and whether
// it carries sound.
class BufferTap : public GNAudioProcessor {
public:
    static constexpr int64_t kRoom = 1 << 17;

    bool canProcessInPlace() override { return true; }
    // The device's first step into the chain: the buffer begins.
    void renderOutput(float** outputs, int32_t frameCount) override
    {
        _began = GNAudioGetTime();
        GNAudioProcessor::renderOutput(outputs, frameCount);
    }
    void process(float** inputs, float** outputs, int32_t frameCount) override
    {
        GNAudioProcessor::process(inputs, outputs, frameCount);
        const int64_t index = count.load(std::memory_order_relaxed);
        if (index >= kRoom)
            return;
        GNAudioTimeStamp* stamp = GNAudioTimeManager::getSharedTimeManager()->getCurrentTimeStamp();
        frames[static_cast<size_t>(index)] = stamp ? stamp->getSampleIndex() : -1;
        began[static_cast<size_t>(index)] = _began;
        bool sound = false;
        for (int32_t i = 0; i < frameCount && !sound; ++i)
            sound = outputs[0][i] != 0.0f;
        sounding[static_cast<size_t>(index)] = sound;
        count.store(index + 1, std::memory_order_release);
    }

    // The frame a moment of the engine's clock falls on: within the last
    // buffer that began by then, at most a buffer past its start.
    int64_t frameAt(double moment, int64_t from, int64_t to, int32_t bufferFrames, double rate) const
    {
        int64_t buffer = from;
        for (int64_t i = from; i < to && began[static_cast<size_t>(i)] <= moment; ++i)
            buffer = i;
        const double into = std::clamp((moment - began[static_cast<size_t>(buffer)]) * rate, 0.0,
            static_cast<double>(bufferFrames));
        return frames[static_cast<size_t>(buffer)] + static_cast<int64_t>(into);
    }

    std::atomic<int64_t> count { 0 };
    std::vector<int64_t> frames = std::vector<int64_t>(kRoom);
    std::vector<double> began = std::vector<double>(kRoom);
    std::vector<char> sounding = std::vector<char>(kRoom);

private:
    double _began = 0.0;
};

// The end of a measured chain: the event mapper that hands the "GN keys"
// port's events to the instrument before it, the tap after it, and a
// component stamping the keys as the port delivers them. `keys` is null
// when the port is missing.
struct KeyLatencyChain {
    GNRef<GNMidiAudioEventMapper> mapper = GNMidiAudioEventMapper::allocAndInit();
    GNRef<BufferTap> tap = GNAllocAndInit<BufferTap>();
    GNRef<RecordingComponent> stamps = GNAllocAndInit<RecordingComponent>();
    GNMidiPort* keys = nullptr;

    KeyLatencyChain()
    {
        mapper->setInputChannelFormat(GNAudioStereo);
        mapper->setOutputChannelFormat(GNAudioStereo);
        tap->setInputChannelFormat(GNAudioStereo);
        tap->setOutputChannelFormat(GNAudioStereo);
        mapper->updatePorts();
        keys = GNMidiPort::getSourcePortWithName(GNString::createWithCString("GN keys"));
        if (keys)
            GNMidiConnect(keys, stamps);
    }
};

// Presses `key` on the loop-back port `phase` eighths of a buffer after a
// buffer has begun, and answers in `latency` the frames from the key's stamp
// (taken by `stamps`, connected to the port) to the start of the buffer that
// first carries its sound; then releases it and waits for silence.
inline void pressKeyAndMeasure(BufferTap* tap, PlatformMidiLoopback* keys, RecordingComponent* stamps, uint8_t key,
    int phase, int32_t frames, double rate, int64_t* latency)
{
    const double bufferSeconds = frames / rate;
    const int64_t before = tap->count.load();
    ASSERT_TRUE(waitUntil([&] { return tap->count.load() > before; }));
    const double begun = GNAudioGetTime();
    while (GNAudioGetTime() < begun + phase * bufferSeconds / 8) {
    }
    const int64_t pressedAt = tap->count.load();
    const uint8_t noteOn[] = { 0x90, key, 100 };
    keys->receive(0, noteOn, 3);
    keys->waitUntilDelivered();
    ASSERT_EQ(stamps->count(), 1u);
    const double stamp = stamps->takeMessages().front().time;
    int64_t sounding = -1;
    ASSERT_TRUE(waitUntil([&] {
        for (int64_t i = pressedAt; i < tap->count.load(std::memory_order_acquire); ++i)
            if (tap->sounding[static_cast<size_t>(i)]) {
                sounding = i;
                return true;
            }
        return false;
    }));
    // The stamp counted in the server's frames, by the buffers the engine
    // ran: a server that falls behind the wall clock under load moves its
    // frames with it.
    const int64_t stampFrame = tap->frameAt(stamp, std::max<int64_t>(pressedAt - 8, 0), sounding, frames, rate);
    *latency = tap->frames[static_cast<size_t>(sounding)] - stampFrame;
    const uint8_t noteOff[] = { 0x80, key, 0 };
    keys->receive(0, noteOff, 3);
    keys->waitUntilDelivered();
    stamps->takeMessages();
    const int64_t released = tap->count.load();
    ASSERT_TRUE(waitUntil([&] {
        const int64_t last = tap->count.load(std::memory_order_acquire);
        return last > released + 2 && !tap->sounding[static_cast<size_t>(last - 1)]
            && !tap->sounding[static_cast<size_t>(last - 2)];
    }));
}
