#pragma once

#include "Platform/PlatformAudioDriver.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

// The fake callback driver of tests, with a manual clock: a client's cycles
// run when the test calls runCycle, on the fake server's own thread (as a
// server's real-time thread), and the frame time moves on by one cycle each.
// The test sets the server's rate, size and physical ports, changes the size
// under a running client, and ends the server. One client at a time.
class PlatformFakeAudioDriver : public PlatformAudioDriver {
public:
    PlatformFakeAudioDriver();
    ~PlatformFakeAudioDriver() override;

    std::unique_ptr<PlatformAudioClient> openClient(const std::string& clientName, int* error) override;
    std::string getErrorText(int error) override;

    // --- What a test controls and reads ----------------------------------------
    static constexpr int kNoServerError = 1;
    // A server that is not running refuses clients.
    void setServerRunning(bool running);
    void setSampleRate(double rate);
    void setBufferSize(int32_t frames);
    void setPhysicalPorts(int32_t inputs, int32_t outputs);
    void setLatencies(int32_t inputFrames, int32_t outputFrames);
    // One cycle of the active client on the server's thread, returning when
    // it is done: its inputs hold `inputLevel`, its outputs start as garbage
    // (NaN), as a server's port buffers may. Allocates nothing on the
    // server's thread after the first cycle of a size. False without an
    // active client.
    bool runCycle(float inputLevel = 0.0f);
    // The same cycle on the calling thread, for a benchmark that times it.
    bool runCycleHere(float inputLevel = 0.0f) { return cycleOnServerThread(inputLevel); }
    // The outputs of the last cycle, one vector per port.
    std::vector<std::vector<float>> getOutputs();
    uint64_t getFrameTime();
    // The server changes its size: the client is told, as by a server.
    void changeBufferSize(int32_t frames);
    void changeSampleRate(double rate);
    // The server ends: the client is told and dead; later opens fail.
    void shutDown(const char* reason);
    bool isClientOpen();
    bool isClientActive();
    std::string getClientName();
    int32_t getConnectedOutputCount();

private:
    class Client;
    friend class Client;

    void serve();
    bool cycleOnServerThread(float inputLevel);
    // Changes the server under the lock, then tells a living client.
    void changeServer(const std::function<void()>& change,
        const std::function<void(const PlatformAudioDriverCallbacks&)>& tell, bool endsClient = false);
    template <typename T>
    T read(const T& field)
    {
        std::lock_guard<std::mutex> guard(_mutex);
        return field;
    }

    // Held for a whole cycle, callback included: deactivating and closing a
    // client wait for the cycle in progress. Taken before _mutex.
    std::mutex _cycleMutex;
    std::mutex _mutex;
    bool _serverRunning = true;
    double _sampleRate = 48000.0;
    int32_t _bufferSize = 256;
    int32_t _physicalInputs = 2;
    int32_t _physicalOutputs = 2;
    int32_t _inputLatency = 0;
    int32_t _outputLatency = 0;
    Client* _client = nullptr;
    std::string _clientName;
    uint64_t _frameTime = 0;
    std::vector<std::vector<float>> _inputs;
    std::vector<std::vector<float>> _outputs;

    // The server's thread and its one request at a time.
    std::mutex _requestMutex;
    std::condition_variable _requestChanged;
    bool _requested = false;
    bool _answered = false;
    bool _answer = false;
    float _requestedLevel = 0.0f;
    bool _quit = false;
    std::thread _server;
};
