#pragma once

#include <cstdint>
#include <memory>
#include <string>

// The most bytes of system exclusive input one message of an input carries:
// a longer message arrives in fragments of this size, the last one shorter,
// each with the time its first byte was received.
constexpr int32_t kPlatformMidiLongMessageSize = 256;

// One message of an open MIDI input.
struct PlatformMidiInputMessage {
    enum Kind : uint32_t {
        // A channel or system message other than system exclusive, packed
        // as status | first data byte << 8 | second data byte << 16.
        Short = 1,
        // A fragment of system exclusive input: `bytes` and `length` (1 ..
        // kPlatformMidiLongMessageSize), valid for the call only.
        Long = 2,
    };
    Kind kind = Short;
    uint32_t shortMessage = 0;
    const uint8_t* bytes = nullptr;
    int32_t length = 0;
    // Milliseconds since the input was opened, when the message arrived.
    // 64 bits: they never wrap.
    uint64_t milliseconds = 0;
};

// Called on the input thread of the MIDI service, one message at a time.
// Never throws: the service has no caller to hand an exception to.
using PlatformMidiInputCallback = void (*)(void* context, const PlatformMidiInputMessage& message) noexcept;

// Handles of open inputs and outputs; 0 is none. Never reused in a process.
using PlatformMidiHandle = uint64_t;

// The MIDI ports of the system: inputs (sources) and outputs (destinations)
// by index, as they were when the service was made. Short and system
// exclusive messages go out as bytes; input comes in on the service's own
// thread, stamped in milliseconds since its input was opened.
//
// The backend is chosen once, at the first request: GN_MIDI=alsa for the
// ALSA sequencer, GN_MIDI=loopback for ports in the process; without the
// variable the ALSA sequencer when /dev/snd/seq exists, else the loop-back.
//
// Threads: every operation may be called from any thread; an input's
// callback runs on the input thread, and never again once closeSource has
// returned. The input thread runs at time-critical priority (a real-time
// policy) where the system grants it, so that what it stamps reaches the
// callback while the audio thread is still in the same buffer or the next. Failures come back as false, 0 or an error code, never as an
// exception.
class PlatformMidi {
public:
    // The service of the process, chosen and made on the first call.
    static PlatformMidi* getShared();
    // Installs a service of the caller's (a test's loop-back with its own
    // ports) before anything asked for the shared one; the caller keeps it
    // alive while it is installed. Null goes back to choosing.
    static void setShared(PlatformMidi* midi);
    // Whether the system has an ALSA sequencer to open.
    static bool hasAlsaSequencer();

    virtual ~PlatformMidi();

    // "ALSA sequencer" or "loop-back".
    virtual const char* getBackendName() = 0;
    virtual int32_t getSourceCount() = 0;
    virtual int32_t getDestinationCount() = 0;
    // False when the port cannot be asked (it has gone, the index is out of
    // range); the name is then left alone.
    virtual bool getSourceName(int32_t index, std::string* name) = 0;
    virtual bool getDestinationName(int32_t index, std::string* name) = 0;

    // Opens and starts the input; its milliseconds count from now. Answers
    // 0 on failure with a code for getErrorText.
    virtual PlatformMidiHandle openSource(int32_t index, PlatformMidiInputCallback callback, void* context,
        int* error) = 0;
    // Stops the input; once this returns the callback no longer runs.
    virtual void closeSource(PlatformMidiHandle input) = 0;
    virtual PlatformMidiHandle openDestination(int32_t index, int* error) = 0;
    // Sends one or more whole messages (running status and system exclusive
    // included). Answers 0, or an error code for getErrorText.
    virtual int sendBytes(PlatformMidiHandle output, const uint8_t* bytes, int32_t length) = 0;
    // As sendBytes, for messages that were due at `dueSeconds` of the
    // monotonic clock (0: as soon as they can go); the caller sends them when
    // they are due. A backend that records what it sends keeps the due time
    // with the bytes; the others send them as sendBytes does.
    virtual int sendBytesDue(PlatformMidiHandle output, const uint8_t* bytes, int32_t length, double dueSeconds);
    // Drops what is still waiting to leave.
    virtual void resetDestination(PlatformMidiHandle output) = 0;
    virtual void closeDestination(PlatformMidiHandle output) = 0;
    virtual std::string getErrorText(int error) = 0;

    // Sets how many milliseconds the open input of the source has counted,
    // so that a test decides the stamp of what arrives next without waiting
    // for it. False when the source is not open.
    virtual bool setSourceMillisecondsForTesting(int32_t index, uint64_t milliseconds) = 0;

protected:
    // Called by a backend's input thread when it starts: asks for
    // time-critical priority. Without the rights for a real-time policy the
    // thread goes on at the priority it had, and the refusal is logged once
    // per process.
    static void raiseInputThreadPriority();
};

// The backends, made by getShared when it chooses one. The ALSA backend
// answers null when the sequencer cannot be opened.
std::unique_ptr<PlatformMidi> PlatformCreateAlsaMidi();
