/*
 * Carries MIDI bytes between ports inside the process. Bytes handed to a source or sent to a
 * destination are cut into messages on the calling thread, stamped and queued in _deliveries; the
 * delivery thread in run takes them off one by one and calls the source's callback. _mutex guards
 * the ports, the queue and the flags, while _dispatchMutex spans each dispatch so that closing a
 * source can wait for it. The one condition variable, _changed, wakes the delivery thread, the
 * file feeder and waitUntilDelivered, which is why it is signalled with notify_all.
 */
#include "Platform/PlatformMidiLoopback.h"

#include "Platform/PlatformClock.h"
#include "Platform/PlatformCrashHandler.h"
#include "Platform/PlatformMidiRender.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>

PlatformMidiLoopback::PlatformMidiLoopback(std::vector<std::string> portNames)
{
    for (std::string& name : portNames) {
        Port port;
        port.name = std::move(name);
        _ports.push_back(std::move(port));
    }
    // Started last, once the ports are in place: the vector keeps its size from here on, so Port
    // pointers and indexes stay valid.
    _thread = std::thread([this] { run(); });
}

PlatformMidiLoopback::~PlatformMidiLoopback()
{
    {
        // _quit changes under the mutex so that a thread between testing it and falling asleep
        // cannot miss the wake-up. Messages still queued are dropped, as run looks at _quit before
        // the queue.
        std::lock_guard<std::mutex> guard(_mutex);
        _quit = true;
    }
    _changed.notify_all();
    _thread.join();
    if (_feedThread.joinable())
        _feedThread.join();
}

int32_t PlatformMidiLoopback::getSourceCount()
{
    std::lock_guard<std::mutex> guard(_mutex);
    return static_cast<int32_t>(_ports.size());
}

int32_t PlatformMidiLoopback::getDestinationCount()
{
    return getSourceCount();
}

bool PlatformMidiLoopback::getSourceName(int32_t index, std::string* name)
{
    std::lock_guard<std::mutex> guard(_mutex);
    if (index < 0 || index >= static_cast<int32_t>(_ports.size()) || _ports[index].nameFails)
        return false;
    *name = _ports[index].name;
    return true;
}

bool PlatformMidiLoopback::getDestinationName(int32_t index, std::string* name)
{
    return getSourceName(index, name);
}

PlatformMidiHandle PlatformMidiLoopback::openSource(int32_t index, PlatformMidiInputCallback callback, void* context,
    int* error)
{
    std::lock_guard<std::mutex> guard(_mutex);
    // A port takes one input at a time, so a second open fails until the first is closed.
    if (index < 0 || index >= static_cast<int32_t>(_ports.size()) || _ports[index].openFails || !callback
        || _ports[index].input) {
        if (error)
            *error = kOpenFailedError;
        return 0;
    }
    Port& port = _ports[index];
    // Inputs and outputs draw from one counter that starts at 1, so no handle is 0, the value that
    // marks a closed side.
    port.input = _nextHandle++;
    port.callback = callback;
    port.context = context;
    port.milliseconds = 0;
    port.openedAt = PlatformClock::getMonotonicSeconds();
    // Drops a message left half-received by an earlier opening, so that new bytes don't continue
    // it.
    port.parser.reset();
    return port.input;
}

// Must not be called from a source's callback: the delivery thread holds _dispatchMutex there and
// would wait for itself. An unknown handle, or 0, returns at once.
void PlatformMidiLoopback::closeSource(PlatformMidiHandle input)
{
    {
        std::lock_guard<std::mutex> guard(_mutex);
        Port* port = portForInputLocked(input);
        if (!port)
            return;
        port->input = 0;
        port->callback = nullptr;
        port->context = nullptr;
        std::erase_if(_deliveries, [input](const Delivery& delivery) { return delivery.input == input; });
    }
    // Erasing may have emptied the queue, which waitUntilDelivered waits for. _mutex is already
    // released here: run takes _dispatchMutex first and _mutex inside it, so taking them in the
    // opposite order could deadlock.
    _changed.notify_all();
    // A callback in progress ends before this returns.
    std::lock_guard<std::mutex> dispatching(_dispatchMutex);
}

PlatformMidiHandle PlatformMidiLoopback::openDestination(int32_t index, int* error)
{
    std::lock_guard<std::mutex> guard(_mutex);
    if (index < 0 || index >= static_cast<int32_t>(_ports.size()) || _ports[index].openFails
        || _ports[index].output) {
        if (error)
            *error = kOpenFailedError;
        return 0;
    }
    _ports[index].output = _nextHandle++;
    return _ports[index].output;
}

int PlatformMidiLoopback::sendBytes(PlatformMidiHandle output, const uint8_t* bytes, int32_t length)
{
    return sendBytesDue(output, bytes, length, 0.0);
}

// The due time does not delay the loop-back: the bytes are queued for the source at once, and
// dueSeconds only goes to the render file. Sending succeeds with 0 even when the source side is
// closed and nothing is delivered.
int PlatformMidiLoopback::sendBytesDue(PlatformMidiHandle output, const uint8_t* bytes, int32_t length,
    double dueSeconds)
{
    std::function<void(int32_t, const std::vector<uint8_t>&)> observer;
    int32_t index = -1;
    {
        std::lock_guard<std::mutex> guard(_mutex);
        Port* port = portForOutputLocked(output, &index);
        if (!port)
            return kOpenFailedError;
        if (port->input && length > 0)
            parseLocked(*port, bytes, length);
        // Copied so that it can be called after the mutex is released; an observer may then call
        // back into this object without deadlocking.
        observer = _sendObserver;
    }
    _changed.notify_all();
    if (_render && length > 0)
        _render->write(index, dueSeconds, bytes, length);
    // A negative length reaches the observer as an empty vector.
    if (observer)
        observer(index, std::vector<uint8_t>(bytes, bytes + std::max(length, 0)));
    return 0;
}

void PlatformMidiLoopback::resetDestination(PlatformMidiHandle) { }

void PlatformMidiLoopback::closeDestination(PlatformMidiHandle output)
{
    std::lock_guard<std::mutex> guard(_mutex);
    int32_t index = -1;
    if (Port* port = portForOutputLocked(output, &index))
        port->output = 0;
}

std::string PlatformMidiLoopback::getErrorText(int error)
{
    return error == kOpenFailedError ? "The loop-back port is not open." : "Unknown error.";
}

// Takes effect only on an open source, and openSource sets the count back to 0, so set it after
// opening. Messages already queued keep the stamp they had.
bool PlatformMidiLoopback::setSourceMillisecondsForTesting(int32_t index, uint64_t milliseconds)
{
    std::lock_guard<std::mutex> guard(_mutex);
    if (index < 0 || index >= static_cast<int32_t>(_ports.size()) || !_ports[index].input)
        return false;
    _ports[index].milliseconds = milliseconds;
    return true;
}

void PlatformMidiLoopback::setNameQueryFails(int32_t index, bool fails)
{
    std::lock_guard<std::mutex> guard(_mutex);
    if (index >= 0 && index < static_cast<int32_t>(_ports.size()))
        _ports[index].nameFails = fails;
}

void PlatformMidiLoopback::setOpenFails(int32_t index, bool fails)
{
    std::lock_guard<std::mutex> guard(_mutex);
    if (index >= 0 && index < static_cast<int32_t>(_ports.size()))
        _ports[index].openFails = fails;
}

void PlatformMidiLoopback::receive(int32_t index, const uint8_t* bytes, int32_t length)
{
    {
        std::lock_guard<std::mutex> guard(_mutex);
        if (index < 0 || index >= static_cast<int32_t>(_ports.size()) || !_ports[index].input || length <= 0)
            return;
        parseLocked(_ports[index], bytes, length);
    }
    _changed.notify_all();
}

void PlatformMidiLoopback::feedSourceFromFile(int32_t index, const std::string& path)
{
    // The thread stays joinable until the destructor joins it, so only the first feed that starts
    // counts and later calls do nothing.
    if (_feedThread.joinable())
        return;
    // Without blocking: a FIFO with no writer yet must not hold the caller
    // up; its reads answer nothing until one writes.
    const int descriptor = open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0600);
    if (descriptor < 0)
        return;
    _feedThread = std::thread([this, index, descriptor] { feed(index, descriptor); });
}

void PlatformMidiLoopback::feed(int32_t index, int descriptor)
{
    PlatformCrashHandler::prepareThread();
    uint8_t bytes[256];
    for (;;) {
        // Gives 0 at the end of a file and -1 when an open FIFO has nothing to read yet; both fall
        // through to the wait below and are tried again.
        const ssize_t count = read(descriptor, bytes, sizeof bytes);
        if (count > 0) {
            receive(index, bytes, static_cast<int32_t>(count));
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        // At the file's end for now: what is appended later is read next.
        std::unique_lock<std::mutex> lock(_mutex);
        // Waiting on _changed rather than sleeping lets the destructor end the pause early. Other
        // notifications leave _quit false, and the wait goes on.
        if (_changed.wait_for(lock, std::chrono::milliseconds(10), [this] { return _quit; }))
            break;
    }
    close(descriptor);
}

void PlatformMidiLoopback::waitUntilDelivered()
{
    std::unique_lock<std::mutex> lock(_mutex);
    // An empty queue is not enough: run removes a message before its callback runs, and
    // _delivering covers that time. Called from a callback, this would never return.
    _changed.wait(lock, [this] { return _deliveries.empty() && !_delivering; });
}

void PlatformMidiLoopback::setStampsOnDelivery(bool on)
{
    std::lock_guard<std::mutex> guard(_mutex);
    _stampsOnDelivery = on;
}

bool PlatformMidiLoopback::isSourceOpen(int32_t index)
{
    std::lock_guard<std::mutex> guard(_mutex);
    return index >= 0 && index < static_cast<int32_t>(_ports.size()) && _ports[index].input != 0;
}

bool PlatformMidiLoopback::isDestinationOpen(int32_t index)
{
    std::lock_guard<std::mutex> guard(_mutex);
    return index >= 0 && index < static_cast<int32_t>(_ports.size()) && _ports[index].output != 0;
}

void PlatformMidiLoopback::renderSentMessagesTo(const std::string& path)
{
    _render = std::make_unique<PlatformMidiRender>(path, static_cast<int32_t>(_ports.size()));
}

void PlatformMidiLoopback::setSendObserver(std::function<void(int32_t, const std::vector<uint8_t>&)> observer)
{
    std::lock_guard<std::mutex> guard(_mutex);
    _sendObserver = std::move(observer);
}

PlatformMidiLoopback::Port* PlatformMidiLoopback::portForInputLocked(PlatformMidiHandle input)
{
    for (Port& port : _ports)
        if (input && port.input == input)
            return &port;
    return nullptr;
}

PlatformMidiLoopback::Port* PlatformMidiLoopback::portForOutputLocked(PlatformMidiHandle output, int32_t* index)
{
    for (size_t i = 0; i < _ports.size(); ++i)
        if (output && _ports[i].output == output) {
            *index = static_cast<int32_t>(i);
            return &_ports[i];
        }
    return nullptr;
}

// Packs the status into the lowest byte and the data bytes above it: 0x90, 60, 100 becomes
// 0x00643C90. The stamp is the port's count at queueing time, which run may replace on delivery.
void PlatformMidiLoopback::queueShortLocked(Port& port, uint8_t status, uint8_t first, uint8_t second)
{
    Delivery delivery;
    delivery.input = port.input;
    delivery.message.kind = PlatformMidiInputMessage::Short;
    delivery.message.shortMessage = status | static_cast<uint32_t>(first) << 8 | static_cast<uint32_t>(second) << 16;
    delivery.message.milliseconds = port.milliseconds;
    _deliveries.push_back(std::move(delivery));
}

// Copies the bytes, as the caller's buffer need not outlive the call. A message of twice the
// fragment size plus 5 bytes makes three deliveries, the last of 5 bytes; a length of 0 makes
// none.
void PlatformMidiLoopback::queueLongLocked(Port& port, const uint8_t* bytes, int32_t length)
{
    for (int32_t done = 0; done < length; done += kPlatformMidiLongMessageSize) {
        Delivery delivery;
        delivery.input = port.input;
        delivery.message.kind = PlatformMidiInputMessage::Long;
        delivery.message.milliseconds = port.milliseconds;
        const int32_t fragment = std::min(kPlatformMidiLongMessageSize, length - done);
        delivery.bytes.assign(bytes + done, bytes + done + fragment);
        _deliveries.push_back(std::move(delivery));
    }
}

// The port's input must be open, as both callers check: each message is queued under its handle,
// which run later uses to find the callback.
void PlatformMidiLoopback::parseLocked(Port& port, const uint8_t* bytes, int32_t length)
{
    port.parser.parse(
        bytes, length,
        [&](uint8_t status, uint8_t first, uint8_t second) { queueShortLocked(port, status, first, second); },
        [&](const uint8_t* exclusive, int32_t count) { queueLongLocked(port, exclusive, count); });
}

void PlatformMidiLoopback::run()
{
    // The delivery thread is ours: a crash on it is reported.
    PlatformCrashHandler::prepareThread();
    raiseInputThreadPriority();
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(_mutex);
            // Waits without _dispatchMutex, so closeSource is not held up while the thread is
            // idle.
            _changed.wait(lock, [this] { return _quit || !_deliveries.empty(); });
            if (_quit)
                return;
        }
        // Taken before the message leaves the queue. A closeSource coming between the removal and
        // the callback therefore waits until the callback has returned.
        std::lock_guard<std::mutex> dispatching(_dispatchMutex);
        Delivery delivery;
        PlatformMidiInputCallback callback = nullptr;
        void* context = nullptr;
        {
            std::lock_guard<std::mutex> guard(_mutex);
            // closeSource may have erased the messages between the two locks.
            if (_deliveries.empty())
                continue;
            delivery = std::move(_deliveries.front());
            _deliveries.pop_front();
            if (Port* port = portForInputLocked(delivery.input)) {
                callback = port->callback;
                context = port->context;
                // Whole milliseconds, rounded down: opened at 12.5 s and delivered at 12.7509 s
                // gives 250.
                if (_stampsOnDelivery)
                    delivery.message.milliseconds = static_cast<uint64_t>(
                        std::floor((PlatformClock::getMonotonicSeconds() - port->openedAt) * 1000.0));
            }
            // Set under the same lock as the removal, so waitUntilDelivered never sees an empty
            // queue with a callback still to come.
            _delivering = callback != nullptr;
        }
        if (callback) {
            // Points into this iteration's delivery, so a callback must copy the bytes it wants to
            // keep. Short messages carry null and length 0. The callback runs without _mutex and
            // may itself send.
            delivery.message.bytes = delivery.bytes.empty() ? nullptr : delivery.bytes.data();
            delivery.message.length = static_cast<int32_t>(delivery.bytes.size());
            callback(context, delivery.message);
            {
                std::lock_guard<std::mutex> guard(_mutex);
                _delivering = false;
            }
        }
        _changed.notify_all();
    }
}
