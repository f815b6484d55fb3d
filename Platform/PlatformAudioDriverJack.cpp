// The callback driver over a JACK client. The server's process callback is
// the buffer switch; its buffer-size, sample-rate and shutdown callbacks are
// passed on. Opening never starts a server.
#include "Platform/PlatformAudioDriver.h"

#include "Platform/PlatformCrashHandler.h"

#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

namespace {

// Sizes the buffer arrays that process() fills and bounds what one registerPorts() call may add.
constexpr int32_t kMaximumPorts = 64;

// Used from two sides: the owner's thread calls the public methods, JACK's threads enter through
// the static callbacks with `this` as argument. Only the atomics are shared while cycles run; the
// port lists and _callbacks have no lock, so they must be complete before activate().
class JackClient : public PlatformAudioClient {
public:
    // Takes over the open client. Size and rate are read here so that the getters answer before
    // any callback has come.
    explicit JackClient(jack_client_t* client)
        : _client(client)
        , _bufferSize(static_cast<int32_t>(jack_get_buffer_size(client)))
        , _sampleRate(static_cast<double>(jack_get_sample_rate(client)))
    {
    }

    ~JackClient() override
    {
        // A client that was never activated, was already deactivated or was shut down by the
        // server skips this step and is only closed.
        if (_active.load(std::memory_order_acquire) && !_dead.load(std::memory_order_acquire))
            jack_deactivate(_client);
        // Also after a shutdown: closing frees what the client holds.
        jack_client_close(_client);
    }

    double getSampleRate() override { return _sampleRate.load(std::memory_order_acquire); }
    int32_t getBufferSize() override { return _bufferSize.load(std::memory_order_acquire); }
    // JACK names directions from the port's own side: a physical capture port puts samples out, so
    // it carries the output flag, and a playback port the input flag.
    int32_t getPhysicalInputCount() override { return countPorts(JackPortIsPhysical | JackPortIsOutput); }
    int32_t getPhysicalOutputCount() override { return countPorts(JackPortIsPhysical | JackPortIsInput); }

    bool registerPorts(int32_t inputs, int32_t outputs) override
    {
        // A negative count becomes 0 and 100 becomes 64, so one call stays within the buffer
        // arrays, which process() indexes without a check.
        inputs = std::clamp(inputs, 0, kMaximumPorts);
        outputs = std::clamp(outputs, 0, kMaximumPorts);
        char name[32];
        for (int32_t i = 0; i < inputs; ++i) {
            std::snprintf(name, sizeof name, "in_%d", i + 1);
            jack_port_t* port = jack_port_register(_client, name, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
            // Ports registered before the refusal stay registered and listed; closing the client
            // removes them.
            if (!port)
                return false;
            _inputs.push_back(port);
        }
        for (int32_t i = 0; i < outputs; ++i) {
            std::snprintf(name, sizeof name, "out_%d", i + 1);
            jack_port_t* port = jack_port_register(_client, name, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
            if (!port)
                return false;
            _outputs.push_back(port);
        }
        return true;
    }

    // Copied as a whole without a lock, and read by the real-time thread in each cycle: call it
    // before activate().
    void setCallbacks(const PlatformAudioDriverCallbacks& callbacks) override { _callbacks = callbacks; }

    int activate() override
    {
        // The server's threads are the library's: each gets its alternate
        // signal stack when it starts, before its first cycle.
        jack_set_thread_init_callback(_client, &JackClient::threadStarts, this);
        jack_set_process_callback(_client, &JackClient::process, this);
        jack_set_buffer_size_callback(_client, &JackClient::bufferSize, this);
        jack_set_sample_rate_callback(_client, &JackClient::sampleRate, this);
        jack_on_info_shutdown(_client, &JackClient::shutdown, this);
        // The first cycle may run before this returns, which is why the callbacks above are set
        // first; JACK does not accept them on an active client.
        const int result = jack_activate(_client);
        if (result == 0)
            _active.store(true, std::memory_order_release);
        return result;
    }

    void deactivate() override
    {
        // The exchange clears the flag as it reads it, so a second call, or the destructor
        // afterwards, does not deactivate again.
        if (_active.exchange(false) && !_dead.load(std::memory_order_acquire))
            jack_deactivate(_client);
    }

    // Needs an active client, since JACK connects no ports of an inactive one.
    int32_t connectToPhysicalPorts() override
    {
        int32_t connected = 0;
        // The list ends with a null entry and is itself null when no port matches; jack_free gives
        // it back.
        if (const char** playback = jack_get_ports(_client, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                JackPortIsPhysical | JackPortIsInput)) {
            // Stops at the shorter list: four outputs and two playback ports give at most two
            // connections. A refused connection is left out of the count but does not end the
            // loop.
            for (size_t i = 0; i < _outputs.size() && playback[i]; ++i)
                if (jack_connect(_client, jack_port_name(_outputs[i]), playback[i]) == 0)
                    ++connected;
            jack_free(playback);
        }
        if (const char** capture = jack_get_ports(_client, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                JackPortIsPhysical | JackPortIsOutput)) {
            // The source comes first in jack_connect, so here the capture port leads. Failures on
            // this side do not show in the answer.
            for (size_t i = 0; i < _inputs.size() && capture[i]; ++i)
                jack_connect(_client, capture[i], jack_port_name(_inputs[i]));
            jack_free(capture);
        }
        return connected;
    }

    int32_t getInputLatency() override { return latencyOf(_inputs, JackCaptureLatency); }
    int32_t getOutputLatency() override { return latencyOf(_outputs, JackPlaybackLatency); }

private:
    int32_t countPorts(unsigned long flags)
    {
        const char** ports = jack_get_ports(_client, nullptr, JACK_DEFAULT_AUDIO_TYPE, flags);
        int32_t count = 0;
        if (ports) {
            while (ports[count])
                ++count;
            jack_free(ports);
        }
        return count;
    }

    // The first port speaks for the whole side, and the upper end of its range counts: 256 to 512
    // frames answers 512. Without ports the range stays at zero.
    static int32_t latencyOf(const std::vector<jack_port_t*>& ports, jack_latency_callback_mode_t mode)
    {
        jack_latency_range_t range { 0, 0 };
        if (!ports.empty())
            jack_port_get_latency_range(ports.front(), mode, &range);
        return static_cast<int32_t>(range.max);
    }

    static void threadStarts(void*) noexcept { PlatformCrashHandler::prepareThread(); }

    // Real-time thread. Preparing the thread again only reads a flag; a
    // thread the init callback did not meet is prepared at its first cycle.
    static int process(jack_nframes_t frames, void* argument) noexcept
    {
        PlatformCrashHandler::prepareThread();
        auto* self = static_cast<JackClient*>(argument);
        // The addresses hold for this cycle only, so they are fetched anew each time.
        for (size_t i = 0; i < self->_inputs.size(); ++i)
            self->_inputBuffers[i] = static_cast<float*>(jack_port_get_buffer(self->_inputs[i], frames));
        for (size_t i = 0; i < self->_outputs.size(); ++i)
            self->_outputBuffers[i] = static_cast<float*>(jack_port_get_buffer(self->_outputs[i], frames));
        if (self->_callbacks.process)
            self->_callbacks.process(self->_callbacks.context, self->_inputBuffers, self->_outputBuffers,
                static_cast<int32_t>(frames), jack_last_frame_time(self->_client));
        // JACK takes any other value as an error of the client.
        return 0;
    }

    // The server tells the sizes when the client starts too: only a change
    // goes on.
    static int bufferSize(jack_nframes_t frames, void* argument) noexcept
    {
        PlatformCrashHandler::prepareThread();
        auto* self = static_cast<JackClient*>(argument);
        const auto size = static_cast<int32_t>(frames);
        // The exchange stores the new size before the client hears of it, so getBufferSize()
        // already agrees inside the callback. With 1024 stored, a report of 1024 ends here, while
        // 512 is stored and passed on.
        if (self->_bufferSize.exchange(size) != size && self->_callbacks.bufferSizeChanged)
            self->_callbacks.bufferSizeChanged(self->_callbacks.context, size);
        return 0;
    }

    static int sampleRate(jack_nframes_t rate, void* argument) noexcept
    {
        PlatformCrashHandler::prepareThread();
        auto* self = static_cast<JackClient*>(argument);
        const auto value = static_cast<double>(rate);
        // Comparing doubles for equality is exact here, as both come from whole numbers of at most
        // 32 bits.
        if (self->_sampleRate.exchange(value) != value && self->_callbacks.sampleRateChanged)
            self->_callbacks.sampleRateChanged(self->_callbacks.context, value);
        return 0;
    }

    static void shutdown(jack_status_t, const char* reason, void* argument) noexcept
    {
        PlatformCrashHandler::prepareThread();
        auto* self = static_cast<JackClient*>(argument);
        // Set before the client is told, so that a deactivate() in answer to the callback no
        // longer calls the server.
        self->_dead.store(true, std::memory_order_release);
        if (self->_callbacks.shutdown)
            self->_callbacks.shutdown(self->_callbacks.context, reason ? reason : "");
    }

    jack_client_t* _client;
    std::vector<jack_port_t*> _inputs;
    std::vector<jack_port_t*> _outputs;
    // Members rather than locals of a size known only at run time: the real-time thread fills them
    // without allocating.
    float* _inputBuffers[kMaximumPorts] = {};
    float* _outputBuffers[kMaximumPorts] = {};
    PlatformAudioDriverCallbacks _callbacks;
    std::atomic<int32_t> _bufferSize;
    std::atomic<double> _sampleRate;
    // True from a successful activate() until deactivate(); tells whether there is anything to
    // deactivate.
    std::atomic<bool> _active { false };
    // Set by shutdown() and never cleared: a new connection needs a new client from openClient().
    std::atomic<bool> _dead { false };
};

class JackDriver : public PlatformAudioDriver {
public:
    std::unique_ptr<PlatformAudioClient> openClient(const std::string& clientName, int* error) override
    {
        // On failure these bits become the error code that getErrorText() reads.
        jack_status_t status {};
        jack_client_t* client = jack_client_open(clientName.c_str(), JackNoStartServer, &status);
        if (!client) {
            if (error)
                *error = static_cast<int>(status);
            return nullptr;
        }
        return std::make_unique<JackClient>(client);
    }

    std::string getErrorText(int error) override
    {
        // The code is a set of bits, so the order of the tests decides when several are set. 0x11,
        // the general failure bit with JackServerFailed, gives the first text; the general bit
        // alone falls through to the last.
        if (error & JackServerFailed)
            return "No JACK server is running.";
        if (error & JackNameNotUnique)
            return "The client name is taken.";
        if (error & JackVersionError)
            return "The JACK server speaks another protocol version.";
        if (error & JackShmFailure)
            return "Cannot reach the JACK server's shared memory.";
        return "The JACK server refused the client.";
    }
};

} // namespace

std::unique_ptr<PlatformAudioDriver> PlatformCreateJackAudioDriver()
{
    return std::make_unique<JackDriver>();
}
