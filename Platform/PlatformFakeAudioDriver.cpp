/*
 * Simulates an audio server that drives one client's process callback on demand. runCycle passes a
 * request to the server thread, where cycleOnServerThread copies the client's callbacks and fills
 * the port buffers under _mutex, then calls process with only _cycleMutex held. Settings, client
 * pointer and frame time are shared under _mutex, while the request flags have _requestMutex to
 * themselves. Code that needs both _cycleMutex and _mutex takes _cycleMutex first. Changes
 * announced to the client go through changeServer, which calls back after unlocking.
 */
#include "Platform/PlatformFakeAudioDriver.h"

#include "Platform/PlatformCrashHandler.h"

#include <algorithm>
#include <limits>

class PlatformFakeAudioDriver::Client : public PlatformAudioClient {
public:
    explicit Client(PlatformFakeAudioDriver* driver)
        : _driver(driver)
    {
    }

    ~Client() override
    {
        // Waits out a running cycle, so that process is not still using its context when the
        // client goes. The process callback itself must therefore not destroy the client: its own
        // cycle holds this mutex.
        std::lock_guard<std::mutex> cycle(_driver->_cycleMutex);
        std::lock_guard<std::mutex> guard(_driver->_mutex);
        if (_driver->_client == this)
            _driver->_client = nullptr;
    }

    double getSampleRate() override { return _driver->read(_driver->_sampleRate); }

    int32_t getBufferSize() override { return _driver->read(_driver->_bufferSize); }

    int32_t getPhysicalInputCount() override { return _driver->read(_driver->_physicalInputs); }

    int32_t getPhysicalOutputCount() override { return _driver->read(_driver->_physicalOutputs); }

    bool registerPorts(int32_t inputs, int32_t outputs) override
    {
        // 64 is the size of the pointer arrays in cycleOnServerThread, which are indexed by port
        // without another check. A request for 100 ports becomes 64, a negative one 0.
        _inputCount = std::clamp(inputs, 0, 64);
        _outputCount = std::clamp(outputs, 0, 64);
        return true;
    }

    void setCallbacks(const PlatformAudioDriverCallbacks& callbacks) override { callbacksStored = callbacks; }

    int activate() override
    {
        std::lock_guard<std::mutex> guard(_driver->_mutex);
        active = true;
        return 0;
    }

    // As a server does, waits for the cycle in progress.
    void deactivate() override
    {
        std::lock_guard<std::mutex> cycle(_driver->_cycleMutex);
        std::lock_guard<std::mutex> guard(_driver->_mutex);
        active = false;
    }

    int32_t connectToPhysicalPorts() override
    {
        std::lock_guard<std::mutex> guard(_driver->_mutex);
        // The smaller count wins: 4 registered outputs on a server with 2 physical ones connect 2.
        connectedOutputs = std::min(_outputCount, _driver->_physicalOutputs);
        return connectedOutputs;
    }

    int32_t getInputLatency() override { return _driver->read(_driver->_inputLatency); }

    int32_t getOutputLatency() override { return _driver->read(_driver->_outputLatency); }

    int32_t inputCount() const { return _inputCount; }
    int32_t outputCount() const { return _outputCount; }

    PlatformAudioDriverCallbacks callbacksStored;
    bool active = false;
    // Set once the server has ended. Cycles are then refused and changes no longer announced, but
    // the client keeps the driver's single place until it is destroyed.
    bool dead = false;
    int32_t connectedOutputs = 0;

private:
    PlatformFakeAudioDriver* _driver;
    int32_t _inputCount = 0;
    int32_t _outputCount = 0;
};

namespace {
void fillBuffers(std::vector<std::vector<float>>& buffers, int32_t count, int32_t frames, float value)
{
    buffers.resize(static_cast<size_t>(count));
    for (std::vector<float>& buffer : buffers)
        buffer.assign(static_cast<size_t>(frames), value);
}
} // namespace

PlatformFakeAudioDriver::PlatformFakeAudioDriver()
{
    // Started in the body, when the members that serve uses are already constructed.
    _server = std::thread([this] { serve(); });
}

PlatformFakeAudioDriver::~PlatformFakeAudioDriver()
{
    {
        // Setting the flag under the mutex keeps the server thread from missing the wakeup between
        // testing the flag and falling asleep.
        std::lock_guard<std::mutex> guard(_requestMutex);
        _quit = true;
    }
    _requestChanged.notify_all();
    _server.join();
}

void PlatformFakeAudioDriver::serve()
{
    // The server's thread is ours: a crash in a cycle is reported.
    PlatformCrashHandler::prepareThread();
    std::unique_lock<std::mutex> lock(_requestMutex);
    for (;;) {
        _requestChanged.wait(lock, [this] { return _quit || _requested; });
        // Quitting wins over a pending request, which stays unanswered, so no runCycle may be
        // waiting when the driver is destroyed.
        if (_quit)
            return;
        const float level = _requestedLevel;
        lock.unlock();
        const bool answer = cycleOnServerThread(level);
        lock.lock();
        // Without this reset the wait above would pass at once and run another cycle nobody asked
        // for.
        _requested = false;
        _answer = answer;
        _answered = true;
        _requestChanged.notify_all();
    }
}

// Blocks until the server thread answers. There is one request slot, so calls must not overlap,
// and the process callback must not call this, because the server thread would wait for itself.
bool PlatformFakeAudioDriver::runCycle(float inputLevel)
{
    std::unique_lock<std::mutex> lock(_requestMutex);
    _requestedLevel = inputLevel;
    _requested = true;
    // Still true from the previous cycle; left so, it would end the wait below at once with the
    // old answer.
    _answered = false;
    _requestChanged.notify_all();
    _requestChanged.wait(lock, [this] { return _answered; });
    return _answer;
}

std::unique_ptr<PlatformAudioClient> PlatformFakeAudioDriver::openClient(const std::string& clientName, int* error)
{
    std::lock_guard<std::mutex> guard(_mutex);
    // A dead client that has not been destroyed also blocks a new one.
    if (!_serverRunning || _client) {
        if (error)
            *error = kNoServerError;
        return nullptr;
    }
    auto client = std::make_unique<Client>(this);
    // Borrowed: the caller owns the client, whose destructor clears this pointer. The driver must
    // outlive the client, which locks the driver's mutexes as it goes.
    _client = client.get();
    _clientName = clientName;
    return client;
}

std::string PlatformFakeAudioDriver::getErrorText(int error)
{
    return error == kNoServerError ? "No fake server is running." : "The fake server refused the client.";
}

// Affects later opens only: an open client is not told and keeps its cycles, unlike after
// shutDown.
void PlatformFakeAudioDriver::setServerRunning(bool running)
{
    std::lock_guard<std::mutex> guard(_mutex);
    _serverRunning = running;
}

// Changes the rate without telling an open client; changeSampleRate does the same and tells it.
void PlatformFakeAudioDriver::setSampleRate(double rate)
{
    std::lock_guard<std::mutex> guard(_mutex);
    _sampleRate = rate;
}

void PlatformFakeAudioDriver::setBufferSize(int32_t frames)
{
    std::lock_guard<std::mutex> guard(_mutex);
    _bufferSize = frames;
}

void PlatformFakeAudioDriver::setPhysicalPorts(int32_t inputs, int32_t outputs)
{
    std::lock_guard<std::mutex> guard(_mutex);
    _physicalInputs = inputs;
    _physicalOutputs = outputs;
}

void PlatformFakeAudioDriver::setLatencies(int32_t inputFrames, int32_t outputFrames)
{
    std::lock_guard<std::mutex> guard(_mutex);
    _inputLatency = inputFrames;
    _outputLatency = outputFrames;
}

bool PlatformFakeAudioDriver::cycleOnServerThread(float inputLevel)
{
    std::lock_guard<std::mutex> cycle(_cycleMutex);
    PlatformAudioDriverCallbacks callbacks;
    int32_t frames = 0;
    uint64_t frameTime = 0;
    float* inputPointers[64] = {};
    float* outputPointers[64] = {};
    {
        std::lock_guard<std::mutex> guard(_mutex);
        // A refused cycle leaves the frame time and the last outputs as they were.
        if (!_client || !_client->active || _client->dead)
            return false;
        // Copied so that process can run without _mutex. A callback that asks the client for its
        // sample rate or latency locks _mutex itself and would otherwise deadlock.
        callbacks = _client->callbacksStored;
        frames = _bufferSize;
        // The callback gets the time of the cycle's first frame: with 256 frames, successive
        // cycles see 0, 256, 512.
        frameTime = _frameTime;
        _frameTime += static_cast<uint64_t>(frames);
        // Buffers of an unchanged size are filled in place: a cycle
        // allocates nothing once the first has run.
        fillBuffers(_inputs, _client->inputCount(), frames, inputLevel);
        // An output that process leaves unwritten stays NaN and so shows up in getOutputs.
        fillBuffers(_outputs, _client->outputCount(), frames, std::numeric_limits<float>::quiet_NaN());
        for (size_t i = 0; i < _inputs.size(); ++i)
            inputPointers[i] = _inputs[i].data();
        for (size_t i = 0; i < _outputs.size(); ++i)
            outputPointers[i] = _outputs[i].data();
    }
    // Without a process callback the cycle still counts: the time has moved on and the answer is
    // true.
    if (callbacks.process)
        callbacks.process(callbacks.context, inputPointers, outputPointers, frames, frameTime);
    return true;
}

// The callback writes the buffers without holding _mutex, so call this between cycles.
std::vector<std::vector<float>> PlatformFakeAudioDriver::getOutputs()
{
    return read(_outputs);
}

uint64_t PlatformFakeAudioDriver::getFrameTime()
{
    return read(_frameTime);
}

void PlatformFakeAudioDriver::changeBufferSize(int32_t frames)
{
    changeServer([&] { _bufferSize = frames; }, [frames](const PlatformAudioDriverCallbacks& callbacks) {
        if (callbacks.bufferSizeChanged)
            callbacks.bufferSizeChanged(callbacks.context, frames);
    });
}

void PlatformFakeAudioDriver::changeSampleRate(double rate)
{
    changeServer([&] { _sampleRate = rate; }, [rate](const PlatformAudioDriverCallbacks& callbacks) {
        if (callbacks.sampleRateChanged)
            callbacks.sampleRateChanged(callbacks.context, rate);
    });
}

void PlatformFakeAudioDriver::shutDown(const char* reason)
{
    changeServer([&] { _serverRunning = false; }, [reason](const PlatformAudioDriverCallbacks& callbacks) {
        if (callbacks.shutdown)
            callbacks.shutdown(callbacks.context, reason);
    }, true);
}

// The change is made even when there is no client to tell. A dead client is not told again, so a
// second shutDown is silent. The callback runs on the calling thread, and a cycle may be in
// progress meanwhile.
void PlatformFakeAudioDriver::changeServer(const std::function<void()>& change,
    const std::function<void(const PlatformAudioDriverCallbacks&)>& tell, bool endsClient)
{
    PlatformAudioDriverCallbacks callbacks;
    {
        std::lock_guard<std::mutex> guard(_mutex);
        change();
        if (!_client || _client->dead)
            return;
        // Marked before the client is told, so isClientActive already answers false inside the
        // shutdown callback.
        _client->dead = endsClient;
        callbacks = _client->callbacksStored;
    }
    // Outside the lock, as a server calls its clients.
    tell(callbacks);
}

bool PlatformFakeAudioDriver::isClientOpen()
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _client != nullptr;
}

bool PlatformFakeAudioDriver::isClientActive()
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _client && _client->active && !_client->dead;
}

std::string PlatformFakeAudioDriver::getClientName()
{
    return read(_clientName);
}

int32_t PlatformFakeAudioDriver::getConnectedOutputCount()
{
    std::lock_guard<std::mutex> guard(_mutex);
    return _client ? _client->connectedOutputs : 0;
}
