#pragma once

#include "Platform/PlatformMidi.h"
#include "Platform/PlatformMidiStreamParser.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// MIDI ports inside the process, for tests and for machines without a
// sequencer: every port is a source and a destination at once, and what is
// sent to destination i comes in at source i, as if a cable joined the two
// sockets of one interface. A test hands bytes to a source as its device
// would, decides the inputs' milliseconds, makes name queries or opening
// fail, and watches what is sent.
//
// Input arrives on the service's own delivery thread, in the order it was
// handed in: short messages one by one (running status resolved, real-time
// bytes as messages of their own), system exclusive in fragments of at most
// kPlatformMidiLongMessageSize bytes. Bytes handed to a closed source are
// dropped.
class PlatformMidiRender;

class PlatformMidiLoopback : public PlatformMidi {
public:
    explicit PlatformMidiLoopback(std::vector<std::string> portNames);
    ~PlatformMidiLoopback() override;

    const char* getBackendName() override { return "loop-back"; }
    int32_t getSourceCount() override;
    int32_t getDestinationCount() override;
    bool getSourceName(int32_t index, std::string* name) override;
    bool getDestinationName(int32_t index, std::string* name) override;
    PlatformMidiHandle openSource(int32_t index, PlatformMidiInputCallback callback, void* context,
        int* error) override;
    void closeSource(PlatformMidiHandle input) override;
    PlatformMidiHandle openDestination(int32_t index, int* error) override;
    int sendBytes(PlatformMidiHandle output, const uint8_t* bytes, int32_t length) override;
    int sendBytesDue(PlatformMidiHandle output, const uint8_t* bytes, int32_t length, double dueSeconds) override;
    void resetDestination(PlatformMidiHandle output) override;
    void closeDestination(PlatformMidiHandle output) override;
    std::string getErrorText(int error) override;
    bool setSourceMillisecondsForTesting(int32_t index, uint64_t milliseconds) override;

    // --- What a test controls and watches ------------------------------------
    void setNameQueryFails(int32_t index, bool fails);
    void setOpenFails(int32_t index, bool fails);
    // Bytes arriving at the source's socket, stamped with its milliseconds
    // now. A fragment of system exclusive without its end byte is continued by
    // the next bytes handed to the same source.
    void receive(int32_t index, const uint8_t* bytes, int32_t length);
    // Bytes appended to the file at `path` (made when missing) come in at
    // the source as if handed to receive, read on a thread of their own
    // every 10 ms until the service ends; bytes written while the source is
    // closed are dropped. A program under test takes its input this way
    // from a test running outside it.
    void feedSourceFromFile(int32_t index, const std::string& path);
    // Blocks until everything handed in so far has been delivered.
    void waitUntilDelivered();
    // On: each message is stamped as it is delivered, with the milliseconds
    // since its input was opened on the monotonic clock, as a driver stamps
    // what arrives. Off (the default): the count a test sets.
    void setStampsOnDelivery(bool on);
    bool isSourceOpen(int32_t index);
    bool isDestinationOpen(int32_t index);
    // Writes every message sent from now on to the text file at `path`
    // (GN_MIDI_RENDER), as PlatformMidiRender describes; a file that cannot
    // be made is logged and nothing is written. Call it before the first
    // send. The file is written on the sending thread (a port's sender,
    // never the audio thread).
    void renderSentMessagesTo(const std::string& path);
    // Called on the sending thread with the port's index and the bytes of
    // every successful send; null removes it.
    void setSendObserver(std::function<void(int32_t index, const std::vector<uint8_t>& bytes)> observer);

    // The error code of a failed open.
    static constexpr int kOpenFailedError = 1;

private:
    struct Port {
        std::string name;
        bool nameFails = false;
        bool openFails = false;
        PlatformMidiHandle input = 0;
        PlatformMidiInputCallback callback = nullptr;
        void* context = nullptr;
        uint64_t milliseconds = 0;
        double openedAt = 0.0;  // seconds of the monotonic clock
        PlatformMidiHandle output = 0;
        // Cuts the bytes arriving at the source into messages.
        PlatformMidiStreamParser parser;
    };
    struct Delivery {
        PlatformMidiHandle input = 0;
        PlatformMidiInputMessage message;
        std::vector<uint8_t> bytes;
    };

    void run();
    void feed(int32_t index, int descriptor);
    // Under the mutex.
    void parseLocked(Port& port, const uint8_t* bytes, int32_t length);
    void queueShortLocked(Port& port, uint8_t status, uint8_t first, uint8_t second);
    void queueLongLocked(Port& port, const uint8_t* bytes, int32_t length);
    Port* portForInputLocked(PlatformMidiHandle input);
    Port* portForOutputLocked(PlatformMidiHandle output, int32_t* index);

    std::mutex _mutex;
    std::condition_variable _changed;
    std::vector<Port> _ports;
    std::deque<Delivery> _deliveries;
    bool _delivering = false;
    bool _quit = false;
    bool _stampsOnDelivery = false;
    PlatformMidiHandle _nextHandle = 1;
    std::function<void(int32_t, const std::vector<uint8_t>&)> _sendObserver;
    std::unique_ptr<PlatformMidiRender> _render;
    // Held while a callback runs: closeSource waits for it.
    std::mutex _dispatchMutex;
    std::thread _thread;
    std::thread _feedThread;
};

// The loop-back ports a program uses without a sequencer: "Loop-back", and
// with GN_MIDI_FEED naming a file or FIFO, "Feed" too, whose source takes
// the bytes written there as from a device; otherwise GN_MIDI_LOOPBACK_INPUT
// names the file that feeds "Loop-back". GN_MIDI_RENDER names the text file
// that records what is sent to every port.
std::unique_ptr<PlatformMidiLoopback> PlatformCreateLoopbackMidiFromEnvironment();
