#pragma once

#include <cstdint>
#include <memory>
#include <string>

// What a callback driver tells its client. Every function runs on a thread
// of the driver and must not throw.
struct PlatformAudioDriverCallbacks {
    void* context = nullptr;
    // Once per cycle on the driver's real-time thread: the client's input and
    // output port buffers (frameCount floats each) and the frame time of the
    // cycle's first frame, which counts on from cycle to cycle.
    void (*process)(void* context, float* const* inputs, float* const* outputs, int32_t frameCount,
        uint64_t frameTime) noexcept = nullptr;
    // The server's cycle size or rate has changed.
    void (*bufferSizeChanged)(void* context, int32_t frames) noexcept = nullptr;
    void (*sampleRateChanged)(void* context, double rate) noexcept = nullptr;
    // The server has gone or dropped the client; the client is dead.
    void (*shutdown)(void* context, const char* reason) noexcept = nullptr;
};

// One client of the callback driver: ports that the server reads and fills
// once per cycle, at the server's rate and size.
class PlatformAudioClient {
public:
    virtual ~PlatformAudioClient();

    virtual double getSampleRate() = 0;
    virtual int32_t getBufferSize() = 0;
    // The server's physical capture and playback ports.
    virtual int32_t getPhysicalInputCount() = 0;
    virtual int32_t getPhysicalOutputCount() = 0;
    // Input and output ports of the client ("in_1", "out_1", ...); before
    // activation. False when the server refuses one.
    virtual bool registerPorts(int32_t inputs, int32_t outputs) = 0;
    virtual void setCallbacks(const PlatformAudioDriverCallbacks& callbacks) = 0;
    // Starts the cycles; answers 0 or an error code.
    virtual int activate() = 0;
    virtual void deactivate() = 0;
    // Output i to the i-th physical playback port and the i-th physical
    // capture port to input i, as far as there are ports; answers the outputs
    // connected.
    virtual int32_t connectToPhysicalPorts() = 0;
    // The latencies of the ports, in frames.
    virtual int32_t getInputLatency() = 0;
    virtual int32_t getOutputLatency() = 0;
};

// The callback audio drivers of the system: a JACK client, or for tests a
// fake driver whose cycles run when the test says. Chosen at the first
// request: GN_AUDIO_DRIVER=fake for the fake, else JACK.
class PlatformAudioDriver {
public:
    static PlatformAudioDriver* getShared();
    // A test's own driver; the caller keeps it alive while installed.
    static void setShared(PlatformAudioDriver* driver);

    virtual ~PlatformAudioDriver();
    // Connects to a running server under the client name; never starts a
    // server. Null with an error code when none answers.
    virtual std::unique_ptr<PlatformAudioClient> openClient(const std::string& clientName, int* error) = 0;
    virtual std::string getErrorText(int error) = 0;
};

std::unique_ptr<PlatformAudioDriver> PlatformCreateJackAudioDriver();
