#pragma once

// The chain an instrument plays through in the program, the instrument
// before the event mapper before the device, here on the null device,
// stereo throughout, with its driver loaded. A test renders the buffers: on
// a thread of their own (the audio thread), each under the allocation
// tripwire, with a pause after each so that the user-interface side meets
// buffers in progress.

#include "GNAudio/GNAudioNullDevice.h"
#include "GNAudio/GNMidiAudioEventMapper.h"
#include "GNAudio/GNAudioProcessor.h"
#include "GNFoundation/GNNoAllocationScope.h"
#include "GNFoundation/GNRef.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

class NullDeviceChain {
public:
    NullDeviceChain(GNAudioProcessor* instrument, double rate, int32_t frames)
        : _instrument(instrument)
    {
        device = GNAudioNullDevice::allocAndInit();
        device->setSampleRate(rate);
        device->setBufferSize(frames);
        device->loadDriver();
        mapper = GNMidiAudioEventMapper::allocAndInit();
        mapper->setInputChannelFormat(GNAudioStereo);
        mapper->setOutputChannelFormat(GNAudioStereo);
        GNAudioProcessorConnect(instrument, mapper.get());
        GNAudioProcessorConnect(mapper.get(), device.get());
    }

    ~NullDeviceChain()
    {
        stopBuffers();
        device->stop();
        mapper->disconnectFromNeighbours();
        _instrument->disconnectFromNeighbours();
    }

    NullDeviceChain(const NullDeviceChain&) = delete;
    NullDeviceChain& operator=(const NullDeviceChain&) = delete;

    // Buffers flow until stopBuffers, a pause of `pause` after each;
    // `heard`, when given, is called on the audio thread after each counted
    // buffer, outside the tripwire, to read the device's outputs.
    void startBuffers(std::chrono::microseconds pause = std::chrono::microseconds(500),
        std::function<void(float* const* outputs, int32_t frames)> heard = {})
    {
        _flowing.store(true);
        _audio = std::thread([this, pause, heard] {
            // The device's first buffer on a thread registers the thread
            // as a real-time one, as a device thread's start does.
            device->renderNextBuffer();
            while (_flowing.load(std::memory_order_acquire)) {
                {
                    GNNoAllocationScope tripwire;
                    device->renderNextBuffer();
                }
                if (heard)
                    heard(device->getDeviceOutputBuffers(), device->getBufferSize());
                _rendered.fetch_add(1, std::memory_order_release);
                std::this_thread::sleep_for(pause);
            }
        });
    }

    void stopBuffers()
    {
        _flowing.store(false);
        if (_audio.joinable())
            _audio.join();
    }

    // Buffers rendered on the audio thread so far (acquire: what they did
    // is seen).
    int64_t getRenderedCount() const { return _rendered.load(std::memory_order_acquire); }

    // Waits until `count` more buffers have been rendered, at most ten
    // seconds; false when they were not.
    bool waitForBuffers(int64_t count)
    {
        const int64_t until = getRenderedCount() + count;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (getRenderedCount() < until && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        return getRenderedCount() >= until;
    }

    GNOwned<GNAudioNullDevice> device;
    GNOwned<GNMidiAudioEventMapper> mapper;

private:
    GNAudioProcessor* _instrument;
    std::thread _audio;
    std::atomic<bool> _flowing { false };
    std::atomic<int64_t> _rendered { 0 };
};
