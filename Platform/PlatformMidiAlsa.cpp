// The MIDI ports over the ALSA sequencer: one client for the process; the
// ports of every other client that can be read from are the sources, those
// that can be written to the destinations. Each open source gets a port of
// ours subscribed to it through a queue of its own, started at the open, so
// that the sequencer stamps every event with the real time since the open.
// Each open destination gets a port of ours connected to it; messages leave
// at once (direct delivery).
#include "Platform/PlatformMidi.h"

#include "Platform/PlatformCrashHandler.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Connects callers to ALSA sequencer ports through one non-blocking handle shared by callers and
// an input thread. Input travels from run, which copies an event out under _io, to dispatch, which
// finds the open input by its receiving port and calls back with neither _io nor _table held.
// Output travels from sendBytes through a per-output encoder to output, which hands finished
// events straight to the kernel. The port lists are filled before the thread starts and stay
// fixed, so they are read without a lock; _table guards the open handles. The destructor must end
// the thread before it closes ports and the sequencer.
struct Address {
    int client = 0;
    int port = 0;
};

class AlsaMidi : public PlatformMidi {
public:
    static std::unique_ptr<PlatformMidi> open();
    ~AlsaMidi() override;

    const char* getBackendName() override { return "ALSA sequencer"; }
    int32_t getSourceCount() override { return static_cast<int32_t>(_sources.size()); }
    int32_t getDestinationCount() override { return static_cast<int32_t>(_destinations.size()); }
    bool getSourceName(int32_t index, std::string* name) override { return nameOf(_sources, index, name); }
    bool getDestinationName(int32_t index, std::string* name) override { return nameOf(_destinations, index, name); }
    PlatformMidiHandle openSource(int32_t index, PlatformMidiInputCallback callback, void* context,
        int* error) override;
    void closeSource(PlatformMidiHandle input) override;
    PlatformMidiHandle openDestination(int32_t index, int* error) override;
    int sendBytes(PlatformMidiHandle output, const uint8_t* bytes, int32_t length) override;
    void resetDestination(PlatformMidiHandle output) override;
    void closeDestination(PlatformMidiHandle output) override;
    // Codes leave this class as positive errno values, while snd_strerror expects ALSA's negative
    // form, hence the sign change: a library result of -2 is reported as 2 and looked up as -2.
    std::string getErrorText(int error) override { return snd_strerror(-error); }
    bool setSourceMillisecondsForTesting(int32_t index, uint64_t milliseconds) override;

private:
    // Copied by value in and out of the table, so the decoder pointer is shared by the copies and
    // no destructor frees it. Whoever erases the table entry frees the decoder. A negative port or
    // queue means that it was not created, which the clean-up in openSource relies on.
    struct Input {
        Address source;
        int port = -1;
        int queue = -1;
        PlatformMidiInputCallback callback = nullptr;
        void* context = nullptr;
        snd_midi_event_t* decoder = nullptr;
    };
    // Copied like Input: the copies share one encoder, and closeDestination frees it after erasing
    // the entry.
    struct Output {
        Address destination;
        int port = -1;
        snd_midi_event_t* encoder = nullptr;
    };
    // One event as it came in, copied out of the library's buffer.
    struct Received {
        snd_seq_event_t event;
        // The event's own data pointer leads into the library's buffer, which the next read may
        // overwrite. System exclusive bytes are therefore taken from this copy, and it stays empty
        // for other events.
        std::vector<uint8_t> exclusive;
    };

    // Takes over the sequencer and both pipe ends; the destructor closes them.
    AlsaMidi(snd_seq_t* sequencer, int wakeRead, int wakeWrite);
    void enumerate();
    bool nameOf(const std::vector<Address>& list, int32_t index, std::string* name);
    void run();
    void dispatch(Received& received);
    // Direct delivery from one of our ports: to its subscribers, or to the
    // destination the event names (the system timer of queue control).
    int output(snd_seq_event_t* event, int port, bool toSubscribers);

    snd_seq_t* _sequencer;
    int _clientId;
    std::vector<Address> _sources;
    std::vector<Address> _destinations;
    // Every call on the sequencer handle; held for the call only, never
    // while calling out, so it is the last lock of every order.
    std::mutex _io;
    // The tables of open inputs and outputs.
    std::mutex _table;
    std::map<PlatformMidiHandle, Input> _inputs;
    std::map<PlatformMidiHandle, Output> _outputs;
    // One counter serves inputs and outputs, so a handle of one kind finds nothing in the other's
    // table. It starts at 1 because 0 reports failure, and it is advanced under _table.
    PlatformMidiHandle _nextHandle = 1;
    // Held while a callback runs: closeSource waits for it.
    std::mutex _dispatching;
    // The two ends of a pipe whose only use is to end the poll in run, which otherwise waits
    // without limit.
    int _wakeRead;
    int _wakeWrite;
    std::thread _thread;
};

std::unique_ptr<PlatformMidi> AlsaMidi::open()
{
    snd_seq_t* sequencer = nullptr;
    // Non-blocking mode is what lets run read until nothing is left: an empty queue then gives an
    // error result instead of holding the thread, and _io with it, inside the read.
    if (snd_seq_open(&sequencer, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0)
        return nullptr;
    int wake[2];
    if (pipe(wake) != 0) {
        snd_seq_close(sequencer);
        return nullptr;
    }
    snd_seq_set_client_name(sequencer, "Orvo");
    // The constructor is private, so std::make_unique cannot reach it.
    return std::unique_ptr<PlatformMidi>(new AlsaMidi(sequencer, wake[0], wake[1]));
}

AlsaMidi::AlsaMidi(snd_seq_t* sequencer, int wakeRead, int wakeWrite)
    : _sequencer(sequencer)
    , _clientId(snd_seq_client_id(sequencer))
    , _wakeRead(wakeRead)
    , _wakeWrite(wakeWrite)
{
    // The lists must be complete before the thread exists, since nothing locks them afterwards.
    enumerate();
    _thread = std::thread([this] { run(); });
}

AlsaMidi::~AlsaMidi()
{
    const char quit = 'q';
    // Any readable byte makes run return; its value is not looked at. The result is stored only to
    // satisfy compilers that warn about an ignored write.
    ssize_t ignored = write(_wakeWrite, &quit, 1);
    (void)ignored;
    // After the join no callback can run, and the pipe and the sequencer are no longer polled, so
    // what follows may release them.
    _thread.join();
    // Handles are gathered first because closeSource and closeDestination erase from the maps,
    // which would invalidate the iterator of a loop running over them.
    std::vector<PlatformMidiHandle> handles;
    for (auto& [handle, input] : _inputs)
        handles.push_back(handle);
    for (PlatformMidiHandle handle : handles)
        closeSource(handle);
    handles.clear();
    for (auto& [handle, output] : _outputs)
        handles.push_back(handle);
    for (PlatformMidiHandle handle : handles)
        closeDestination(handle);
    snd_seq_close(_sequencer);
    close(_wakeRead);
    close(_wakeWrite);
}

void AlsaMidi::enumerate()
{
    std::lock_guard<std::mutex> guard(_io);
    snd_seq_client_info_t* client;
    snd_seq_port_info_t* port;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    // The query answers the next client above the number given, so -1 starts before the first. The
    // port number is set back to -1 for each client for the same reason.
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(_sequencer, client) >= 0) {
        const int id = snd_seq_client_info_get_client(client);
        // Leaves out the sequencer's own timer and announcement ports, and this client itself.
        if (id == SND_SEQ_CLIENT_SYSTEM || id == _clientId)
            continue;
        snd_seq_port_info_set_client(port, id);
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(_sequencer, port) >= 0) {
            const unsigned caps = snd_seq_port_info_get_capability(port);
            if (caps & SND_SEQ_PORT_CAP_NO_EXPORT)
                continue;
            const Address address { id, snd_seq_port_info_get_port(port) };
            // Both bits are required: direct access and permission to subscribe, as openSource and
            // openDestination work by subscription. A port with only one of them is not listed,
            // and a port that qualifies both ways appears in both lists.
            constexpr unsigned readable = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
            constexpr unsigned writable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
            if ((caps & readable) == readable)
                _sources.push_back(address);
            if ((caps & writable) == writable)
                _destinations.push_back(address);
        }
    }
}

bool AlsaMidi::nameOf(const std::vector<Address>& list, int32_t index, std::string* name)
{
    // The name is written only on success, so a bad index or a vanished port leaves the caller's
    // string as it was.
    if (index < 0 || index >= static_cast<int32_t>(list.size()))
        return false;
    std::lock_guard<std::mutex> guard(_io);
    snd_seq_port_info_t* port;
    snd_seq_port_info_alloca(&port);
    // Asked anew every time: a port that has gone since the enumeration
    // cannot be asked.
    if (snd_seq_get_any_port_info(_sequencer, list[index].client, list[index].port, port) < 0)
        return false;
    *name = snd_seq_port_info_get_name(port);
    return true;
}

PlatformMidiHandle AlsaMidi::openSource(int32_t index, PlatformMidiInputCallback callback, void* context, int* error)
{
    // Turns ALSA's negative code into the positive one callers get, and answers the null handle.
    // The error pointer may be null.
    auto fail = [error](int code) {
        if (error)
            *error = code < 0 ? -code : EINVAL;
        return PlatformMidiHandle { 0 };
    };
    if (index < 0 || index >= static_cast<int32_t>(_sources.size()) || !callback)
        return fail(-EINVAL);
    Input input;
    input.source = _sources[index];
    input.callback = callback;
    input.context = context;
    if (int result = snd_midi_event_new(kPlatformMidiLongMessageSize, &input.decoder); result < 0)
        return fail(result);
    // Switches off running status in the decoder, so each decoded message begins with its status
    // byte. Without this, a second note on the same channel could come out as two data bytes and
    // dispatch would pack them in the wrong places.
    snd_midi_event_no_status(input.decoder, 1);
    {
        std::lock_guard<std::mutex> guard(_io);
        input.port = snd_seq_create_simple_port(_sequencer, "Orvo input",
            SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
            SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        // From here `result` carries the first failure: each later step runs only while it is not
        // negative, and the clean-up below undoes just what was made.
        int result = input.port;
        if (result >= 0)
            result = input.queue = snd_seq_alloc_queue(_sequencer);
        if (result >= 0)
            result = snd_seq_start_queue(_sequencer, input.queue, nullptr);
        // Starting a queue only places an event in the output buffer; draining sends it. The clock
        // has to run before the subscription lets events in, as their stamps are read from it.
        if (result >= 0)
            result = snd_seq_drain_output(_sequencer);
        if (result >= 0) {
            snd_seq_port_subscribe_t* subscription;
            snd_seq_port_subscribe_alloca(&subscription);
            const snd_seq_addr_t sender { static_cast<unsigned char>(input.source.client),
                static_cast<unsigned char>(input.source.port) };
            const snd_seq_addr_t destination { static_cast<unsigned char>(_clientId),
                static_cast<unsigned char>(input.port) };
            snd_seq_port_subscribe_set_sender(subscription, &sender);
            snd_seq_port_subscribe_set_dest(subscription, &destination);
            snd_seq_port_subscribe_set_queue(subscription, input.queue);
            // These two settings make the sequencer stamp passing events with this queue's time,
            // in seconds and nanoseconds rather than ticks. Dispatch reads milliseconds since the
            // open from that stamp.
            snd_seq_port_subscribe_set_time_update(subscription, 1);
            snd_seq_port_subscribe_set_time_real(subscription, 1);
            result = snd_seq_subscribe_port(_sequencer, subscription);
        }
        if (result < 0) {
            if (input.queue >= 0)
                snd_seq_free_queue(_sequencer, input.queue);
            if (input.port >= 0)
                snd_seq_delete_simple_port(_sequencer, input.port);
            snd_midi_event_free(input.decoder);
            return fail(result);
        }
    }
    // The entry appears only once the port is fully set up. An event that arrives before this
    // finds no matching port in dispatch and is dropped.
    std::lock_guard<std::mutex> guard(_table);
    const PlatformMidiHandle handle = _nextHandle++;
    _inputs.emplace(handle, input);
    return handle;
}

void AlsaMidi::closeSource(PlatformMidiHandle handle)
{
    Input input;
    {
        // Erasing comes first, so a dispatch that starts later finds no input. One that already
        // copied the entry holds _dispatching until its callback ends, which the last step waits
        // for. _table is released before that wait because dispatch takes the two locks in the
        // opposite order.
        std::lock_guard<std::mutex> guard(_table);
        auto found = _inputs.find(handle);
        if (found == _inputs.end())
            return;
        input = found->second;
        _inputs.erase(found);
    }
    {
        std::lock_guard<std::mutex> guard(_io);
        snd_seq_disconnect_from(_sequencer, input.port, input.source.client, input.source.port);
        snd_seq_stop_queue(_sequencer, input.queue, nullptr);
        snd_seq_drain_output(_sequencer);
        snd_seq_free_queue(_sequencer, input.queue);
        snd_seq_delete_simple_port(_sequencer, input.port);
    }
    // A callback in progress ends before the decoder goes and this returns.
    std::lock_guard<std::mutex> dispatching(_dispatching);
    // A callback must not close a source itself: dispatch holds _dispatching on that same thread,
    // and a std::mutex cannot be locked twice by one thread.
    snd_midi_event_free(input.decoder);
}

bool AlsaMidi::setSourceMillisecondsForTesting(int32_t index, uint64_t milliseconds)
{
    if (index < 0 || index >= static_cast<int32_t>(_sources.size()))
        return false;
    const Address source = _sources[index];
    int queue = -1;
    int port = -1;
    {
        std::lock_guard<std::mutex> guard(_table);
        // When a source is open more than once, the input with the lowest handle, the one opened
        // first, is set.
        auto found = std::find_if(_inputs.begin(), _inputs.end(), [&source](const auto& entry) {
            return entry.second.source.client == source.client && entry.second.source.port == source.port;
        });
        if (found == _inputs.end())
            return false;
        queue = found->second.queue;
        port = found->second.port;
    }
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    // 1234567 milliseconds become 1234 seconds and 567000000 nanoseconds.
    const snd_seq_real_time_t time { static_cast<unsigned int>(milliseconds / 1000),
        static_cast<unsigned int>(milliseconds % 1000 * 1000000) };
    snd_seq_ev_set_queue_pos_real(&event, queue, &time);
    // Not sent to subscribers: the position event already names the system timer as its
    // destination, and addressing subscribers would overwrite that.
    return output(&event, port, false) >= 0;
}

// Takes _io itself, so the caller must not hold it. A positive byte count from the library becomes
// 0; failures stay negative.
int AlsaMidi::output(snd_seq_event_t* event, int port, bool toSubscribers)
{
    snd_seq_ev_set_source(event, port);
    if (toSubscribers)
        snd_seq_ev_set_subs(event);
    snd_seq_ev_set_direct(event);
    std::lock_guard<std::mutex> guard(_io);
    const int result = snd_seq_event_output_direct(_sequencer, event);
    return result < 0 ? result : 0;
}

PlatformMidiHandle AlsaMidi::openDestination(int32_t index, int* error)
{
    auto fail = [error](int code) {
        if (error)
            *error = code < 0 ? -code : EINVAL;
        return PlatformMidiHandle { 0 };
    };
    if (index < 0 || index >= static_cast<int32_t>(_destinations.size()))
        return fail(-EINVAL);
    Output output;
    output.destination = _destinations[index];
    if (int result = snd_midi_event_new(kPlatformMidiLongMessageSize, &output.encoder); result < 0)
        return fail(result);
    {
        std::lock_guard<std::mutex> guard(_io);
        output.port = snd_seq_create_simple_port(_sequencer, "Orvo output",
            SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
            SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        int result = output.port;
        if (result >= 0)
            result = snd_seq_connect_to(_sequencer, output.port, output.destination.client, output.destination.port);
        if (result < 0) {
            if (output.port >= 0)
                snd_seq_delete_simple_port(_sequencer, output.port);
            snd_midi_event_free(output.encoder);
            return fail(result);
        }
    }
    std::lock_guard<std::mutex> guard(_table);
    const PlatformMidiHandle handle = _nextHandle++;
    _outputs.emplace(handle, output);
    return handle;
}

int AlsaMidi::sendBytes(PlatformMidiHandle handle, const uint8_t* bytes, int32_t length)
{
    Output target;
    {
        std::lock_guard<std::mutex> guard(_table);
        auto found = _outputs.find(handle);
        if (found == _outputs.end())
            return EBADF;
        // Only the table lock is dropped here; the encoder behind the copied pointer is still the
        // output's own. Running status and a half-sent message therefore carry over: 90 3C in one
        // call and 40 in the next make one note.
        target = found->second;
    }
    // One sender per output: its encoder is used by that thread alone.
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    for (int32_t i = 0; i < length;) {
        // System exclusive goes around the encoder as one event, whatever its length. For F0 7E 01
        // F7 90 3C 40, the end is found at index 3, `stop` is 4, four bytes go out, and the
        // encoder takes over at 90. Without an F7 the rest of the buffer is sent.
        if (bytes[i] == 0xF0) {
            const uint8_t* end = std::find(bytes + i, bytes + length, 0xF7);
            const int32_t stop = end == bytes + length ? length : static_cast<int32_t>(end - bytes) + 1;
            snd_seq_ev_set_sysex(&event, static_cast<unsigned int>(stop - i), const_cast<uint8_t*>(bytes + i));
            // On failure the messages already delivered stay sent and the rest of the buffer is
            // not tried.
            if (int result = output(&event, target.port, true); result < 0)
                return -result;
            snd_seq_ev_clear(&event);
            // System exclusive cancels running status in MIDI, so the encoder must not apply an
            // earlier status to data bytes that follow.
            snd_midi_event_reset_encode(target.encoder);
            i = stop;
            continue;
        }
        // The encoder answers 1 when a byte completes a message. With running status, 90 3C 40 3E
        // 40 completes one at the third byte and another at the fifth.
        if (snd_midi_event_encode_byte(target.encoder, bytes[i++], &event) == 1) {
            if (int result = output(&event, target.port, true); result < 0)
                return -result;
            snd_seq_ev_clear(&event);
        }
    }
    return 0;
}

void AlsaMidi::resetDestination(PlatformMidiHandle handle)
{
    std::lock_guard<std::mutex> guard(_table);
    auto found = _outputs.find(handle);
    // Direct delivery leaves no events queued here, so only a partly encoded message and the
    // running status can be dropped. Holding _table keeps the encoder alive, since
    // closeDestination erases the entry under that lock before freeing it.
    if (found != _outputs.end())
        snd_midi_event_reset_encode(found->second.encoder);
}

void AlsaMidi::closeDestination(PlatformMidiHandle handle)
{
    Output output;
    {
        std::lock_guard<std::mutex> guard(_table);
        auto found = _outputs.find(handle);
        if (found == _outputs.end())
            return;
        output = found->second;
        _outputs.erase(found);
    }
    std::lock_guard<std::mutex> guard(_io);
    snd_seq_disconnect_to(_sequencer, output.port, output.destination.client, output.destination.port);
    snd_seq_delete_simple_port(_sequencer, output.port);
    snd_midi_event_free(output.encoder);
}

void AlsaMidi::run()
{
    // The input thread is ours: a crash on it is reported.
    PlatformCrashHandler::prepareThread();
    raiseInputThreadPriority();
    std::vector<pollfd> descriptors;
    {
        std::lock_guard<std::mutex> guard(_io);
        const int count = snd_seq_poll_descriptors_count(_sequencer, POLLIN);
        descriptors.resize(static_cast<size_t>(std::max(count, 0)));
        snd_seq_poll_descriptors(_sequencer, descriptors.data(), static_cast<unsigned int>(descriptors.size()), POLLIN);
    }
    // The pipe must stay last: the loop recognises the request to end by looking at back().
    descriptors.push_back(pollfd { _wakeRead, POLLIN, 0 });
    for (;;) {
        // A signal that interrupts the poll is harmless: the reads below find nothing and the loop
        // polls again. Any other failure ends the input thread.
        if (poll(descriptors.data(), descriptors.size(), -1) < 0 && errno != EINTR)
            return;
        if (descriptors.back().revents)
            return;
        // One read by the library can fetch several events into its buffer, where poll no longer
        // sees them. Stopping after the first would leave the others waiting until new input
        // arrives.
        for (;;) {
            Received received;
            {
                std::lock_guard<std::mutex> guard(_io);
                snd_seq_event_t* event = nullptr;
                const int result = snd_seq_event_input(_sequencer, &event);
                if (result == -ENOSPC)
                    continue;  // the kernel dropped input that overflowed; go on with what follows
                if (result < 0 || !event)
                    break;
                received.event = *event;
                if (event->type == SND_SEQ_EVENT_SYSEX && event->data.ext.ptr && event->data.ext.len > 0) {
                    const auto* data = static_cast<const uint8_t*>(event->data.ext.ptr);
                    received.exclusive.assign(data, data + event->data.ext.len);
                }
            }
            // Called after _io is released, so a callback can send MIDI through this same object.
            dispatch(received);
        }
    }
}

void AlsaMidi::dispatch(Received& received)
{
    // Taken before the table lookup and kept through the callback; locking it later would let
    // closeSource free the decoder between the lookup and its use.
    std::lock_guard<std::mutex> dispatching(_dispatching);
    Input input;
    {
        std::lock_guard<std::mutex> guard(_table);
        const snd_seq_event_t& event = received.event;
        auto found = std::find_if(_inputs.begin(), _inputs.end(),
            [&event](const auto& entry) { return entry.second.port == event.dest.port; });
        if (found == _inputs.end())
            return;
        input = found->second;
    }
    const snd_seq_event_t& event = received.event;
    PlatformMidiInputMessage message;
    // 2 seconds and 345678901 nanoseconds give 2345 milliseconds. An event without a real-time
    // stamp keeps 0.
    if ((event.flags & SND_SEQ_TIME_STAMP_MASK) == SND_SEQ_TIME_STAMP_REAL)
        message.milliseconds = static_cast<uint64_t>(event.time.time.tv_sec) * 1000 + event.time.time.tv_nsec / 1000000;
    if (event.type == SND_SEQ_EVENT_SYSEX) {
        message.kind = PlatformMidiInputMessage::Long;
        const auto total = static_cast<int32_t>(received.exclusive.size());
        // 600 bytes arrive as pieces of 256, 256 and 88, with the same stamp, since they come from
        // one event. The pointer leads into `received`, which lives only until the callbacks are
        // done.
        for (int32_t done = 0; done < total; done += kPlatformMidiLongMessageSize) {
            message.bytes = received.exclusive.data() + done;
            message.length = std::min(kPlatformMidiLongMessageSize, total - done);
            input.callback(input.context, message);
        }
        return;
    }
    unsigned char bytes[8];
    const long count = snd_midi_event_decode(input.decoder, bytes, sizeof bytes, &event);
    if (count <= 0)
        return;  // not a MIDI message: subscriptions, queue control
    message.kind = PlatformMidiInputMessage::Short;
    // 90 3C 40 packs to 0x403C90; a two-byte message such as C0 05 gives 0x05C0, with the missing
    // byte left at zero.
    message.shortMessage = bytes[0] | (count > 1 ? static_cast<uint32_t>(bytes[1]) << 8 : 0)
        | (count > 2 ? static_cast<uint32_t>(bytes[2]) << 16 : 0);
    input.callback(input.context, message);
}

} // namespace

std::unique_ptr<PlatformMidi> PlatformCreateAlsaMidi()
{
    // Null when the sequencer or the wake pipe cannot be opened, which lets the caller choose
    // another backend.
    return AlsaMidi::open();
}
