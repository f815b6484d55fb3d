#include "GNAudio/GNMidiPort.h"

#include "GNAudio/GNAudioClock.h"
#include "GNAudio/GNMidiConnection.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNAudio/GNMidiEventPacket.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLock.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNStringEncoding.h"
#include "GNFoundation/GNThread.h"
#include "Platform/PlatformEvent.h"
#include "Platform/PlatformThread.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

GN_DEFINE_CLASS(GNMidiPort, GNMidiComponent) { }

namespace {

constexpr double kSendsEarly = 0.002;  // a record leaves up to 2 ms before its time
constexpr int kTimeCriticalPriority = 63;
constexpr size_t kRecordTimeBytes = sizeof(double);
// Messages the audio threads may hand over between two passes of the sender.
constexpr size_t kRingMessages = 4096;
// How often the sender looks at the ring while nothing else wakes it.
constexpr double kRingPollSeconds = 0.001;

struct PortLists {
    GNList* sources = nullptr;  // kept for the life of the process
    GNList* destinations = nullptr;
    GNList* defaultSources = nullptr;  // retained
    GNList* defaultDestinations = nullptr;
};

PortLists& portLists()
{
    static PortLists lists;
    return lists;
}

void enumeratePorts()
{
    PortLists& lists = portLists();
    if (lists.sources)
        return;
    PlatformMidi* midi = PlatformMidi::getShared();
    lists.sources = GNList::allocAndInit().detach();
    lists.destinations = GNList::allocAndInit().detach();
    for (int32_t i = 0; i < midi->getSourceCount(); ++i)
        lists.sources->addObject(GNMidiPort::createForDevice(static_cast<uint32_t>(i), true).get());
    for (int32_t i = 0; i < midi->getDestinationCount(); ++i)
        lists.destinations->addObject(GNMidiPort::createForDevice(static_cast<uint32_t>(i), false).get());
}

GNMidiPort* portWithName(GNList* ports, GNString* name)
{
    if (!name)
        return nullptr;
    for (int32_t i = 0; i < ports->getCount(); ++i) {
        auto* port = static_cast<GNMidiPort*>(ports->getObjectAtIndex(i));
        if (port->getName()->isEqual(name))
            return port;
    }
    return nullptr;
}

void replaceDefaultPorts(GNList*& stored, GNList* ports)
{
    if (ports)
        ports->retain();
    if (stored)
        stored->release();
    stored = ports;
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    center->postNotification(GNMidiPortGetDefaultConfigurationChangedNotification(), center, nullptr, GNPostWhenIdle,
        GNCoalesceOnName | GNCoalesceOnSender);
}

int64_t microseconds(double seconds)
{
    return std::llround(seconds * 1e6);
}

double recordTime(GNData* record)
{
    double time = 0.0;
    record->lock();
    std::memcpy(&time, record->bytes(), kRecordTimeBytes);
    record->unlock();
    return time;
}

} // namespace

GNString* GNMidiPortGetDefaultConfigurationChangedNotification()
{
    return GNString::createStaticWithConstCString("GNMidiPortDefaultConfigurationChangedNotification");
}

GNString* GNMidiPortGetConfigurationDidChangeNotification()
{
    return GNString::createStaticWithConstCString("GNMidiPortConfigurationDidChangeNotification");
}

GNMidiPort::GNMidiPort() = default;
GNMidiPort::~GNMidiPort() = default;

GNOwned<GNMidiPort> GNMidiPort::createForDevice(uint32_t deviceIndex, bool isSource)
{
    GNOwned<GNMidiPort> port = GNMidiPort::allocAndInit();
    port->_deviceIndex = deviceIndex;
    port->_isSource = isSource;
    port->_isDestination = !isSource;
    return port;
}

void GNMidiPort::initObject()
{
    GNMidiComponent::initObject();
    _lock = GNLock::allocAndInit();
    _pending = GNList::allocAndInit();
    _ring = std::make_unique<GNMidiMessageRing>(kRingMessages);
}

void GNMidiPort::releaseObjects()
{
    if (isOpen())
        closeDevice();
    if (_systemExclusivePacket) {
        _systemExclusivePacket->release();
        _systemExclusivePacket = nullptr;
    }
    _lock.reset();
    _pending.reset();
    GNMidiComponent::releaseObjects();
}

// --- The ports of the system --------------------------------------------------------------

GNList* GNMidiPort::getSourcePorts()
{
    enumeratePorts();
    return portLists().sources;
}

GNList* GNMidiPort::getDestinationPorts()
{
    enumeratePorts();
    return portLists().destinations;
}

GNMidiPort* GNMidiPort::getSourcePortWithName(GNString* name)
{
    return portWithName(getSourcePorts(), name);
}

GNMidiPort* GNMidiPort::getDestinationPortWithName(GNString* name)
{
    return portWithName(getDestinationPorts(), name);
}

void GNMidiPort::setDefaultSourcePorts(GNList* ports)
{
    replaceDefaultPorts(portLists().defaultSources, ports);
}

void GNMidiPort::setDefaultDestinationPorts(GNList* ports)
{
    replaceDefaultPorts(portLists().defaultDestinations, ports);
}

GNList* GNMidiPort::getDefaultSourcePorts()
{
    return portLists().defaultSources;
}

GNList* GNMidiPort::getDefaultDestinationPorts()
{
    return portLists().defaultDestinations;
}

// --- The port ---------------------------------------------------------------------------

GNString* GNMidiPort::getName()
{
    std::string name;
    PlatformMidi* midi = PlatformMidi::getShared();
    const auto index = static_cast<int32_t>(_deviceIndex);
    const bool known = _isSource ? midi->getSourceName(index, &name) : midi->getDestinationName(index, &name);
    if (!known)
        return GNString::createWithCString("Midi Port");
    // The service's names are UTF-8.
    return GNString::createWithBytesAndEncoding(name.data(), static_cast<int32_t>(name.size()), GNStringEncodingUTF8);
}

GNString* GNMidiPort::getIdentifier()
{
    return getName();
}

int32_t GNMidiPort::getPendingCount()
{
    _lock->lock();
    const int32_t count = _pending->getCount();
    _lock->unlock();
    return count;
}

GNString* GNMidiPort::getObjectDescription()
{
    const char* kind = _isSource && _isDestination ? "source+destination"
        : _isSource                                 ? "source"
        : _isDestination                            ? "destination"
                                                    : "???";
    return GNString::createWithFormat("MidiPort \"%@\" (%s, %s)", getName(), kind, isOpen() ? "active" : "inactive");
}

// --- Connections, opening and closing -------------------------------------------------------

void GNMidiPort::addConnection(GNMidiConnection* connection)
{
    GNMidiComponent::addConnection(connection);
    if (getConnections()->getCount() > 0 && !isOpen())
        openDevice();
}

void GNMidiPort::removeConnection(GNMidiConnection* connection)
{
    GNMidiComponent::removeConnection(connection);
    if (getConnections()->getCount() == 0 && isOpen())
        closeDevice();
}

void GNMidiPort::openDevice()
{
    if (isOpen())
        return;
    PlatformMidi* midi = PlatformMidi::getShared();
    const auto index = static_cast<int32_t>(_deviceIndex);
    int error = 0;
    // Taken before the input can start: its first message may come at once.
    _startTime = GNAudioGetTime();
    if (_isSource) {
        _inputHandle = midi->openSource(index, &GNMidiPort::inputCallback, this, &error);
        if (!_inputHandle) {
            GNLog("GNMidiPort: Cannot open MIDI input %s: %s", getName()->getCString(), midi->getErrorText(error).c_str());
            return;
        }
    } else {
        _outputHandle = midi->openDestination(index, &error);
        if (!_outputHandle) {
            GNLog("GNMidiPort: Cannot open MIDI output %s: %s", getName()->getCString(), midi->getErrorText(error).c_str());
            return;
        }
        // Nothing of an earlier opening is sent now, long after its time:
        // an audio thread that saw the port open as it closed may have
        // handed a message over after the close sent what was queued.
        _lock->lock();
        takeRingMessages();
        _pending->removeAllObjects();
        _lock->unlock();
        _wakeEvent = std::make_unique<PlatformEvent>();
        _senderQuits.store(false, std::memory_order_release);
        GNThread* thread = GNThread::detachNewThread(&GNMidiPort::senderMain, this);
        if (thread)
            _senderThread = GNRef<GNThread>::adopt(thread);
        else
            _wakeEvent.reset();
    }
    _open.store(true, std::memory_order_release);
}

void GNMidiPort::closeDevice()
{
    if (!isOpen())
        return;
    _closing.store(true, std::memory_order_release);
    PlatformMidi* midi = PlatformMidi::getShared();
    if (_senderThread) {
        // The sender ends before the device goes, so it never sends through
        // a closed handle.
        _senderQuits.store(true, std::memory_order_release);
        _wakeEvent->signal();
        _senderThread->join();
        _senderThread.reset();
    }
    _lock->lock();
    _wakeEvent.reset();
    _open.store(false, std::memory_order_release);
    // What is still queued, from this thread or an audio thread, leaves
    // before the device goes, as it does when the connections change: left
    // queued, it would leave when the port opens again, long after its time
    // (a clock's burst of a playback that has ended).
    if (_outputHandle) {
        GN_DURING
            takeRingMessages();
            sendPendingNow();
        GN_HANDLER
            GNLog("GNMidiPort: what was queued for %s could not all be sent as it closed.", getName()->getCString());
        GN_ENDHANDLER
    }
    _pending->removeAllObjects();
    _lock->unlock();
    if (_isSource && _inputHandle) {
        midi->closeSource(_inputHandle);
    } else if (_outputHandle) {
        midi->resetDestination(_outputHandle);
        midi->closeDestination(_outputHandle);
    }
    _inputHandle = 0;
    _outputHandle = 0;
    _startTime = 0.0;
    _open.store(false, std::memory_order_release);
    _closing.store(false, std::memory_order_release);
}

// --- Input (the MIDI service's input thread) ------------------------------------------------

void GNMidiPort::inputCallback(void* port, const PlatformMidiInputMessage& message) noexcept
{
    auto* self = static_cast<GNMidiPort*>(port);
    if (self->_closing.load(std::memory_order_acquire))
        return;
    try {
        GNExceptionHandlerFrame frame;
        // What the receivers autorelease (the transport requests of a song
        // position or a start) goes with the message: the service's thread
        // has no pool of its own.
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
        self->receiveInput(message);
    } catch (...) {
        // The message is lost; the thread goes on with the next.
        GNLog("GNMidiPort: MIDI input dropped after an exception.");
    }
}

void GNMidiPort::receiveInput(const PlatformMidiInputMessage& message)
{
    const double time = _startTime + static_cast<double>(message.milliseconds) / 1000.0;
    if (message.kind == PlatformMidiInputMessage::Short) {
        const auto status = static_cast<uint8_t>(message.shortMessage & 0xFF);
        if (status == 0xFE || status < 0x80)
            return;  // active sensing, or no status at all
        GNOwned<GNMidiEvent> event = GNMidiEvent::allocAndInit();
        event->setMessage(status & 0xF0, status & 0x0F, static_cast<uint8_t>(message.shortMessage >> 8 & 0x7F),
            static_cast<uint8_t>(message.shortMessage >> 16 & 0x7F));
        GNOwned<GNList> events = GNList::allocAndInit();
        events->addObject(event.get());
        GNOwned<GNMidiEventPacket> packet = GNMidiEventPacket::allocAndInit();
        packet->setEventsWithTime(events.get(), time);
        packet->setRunningStatus(_runningStatus);
        packet->setSource(this);
        deliver(packet.get());
        return;
    }
    if (!message.bytes || message.length <= 0)
        return;
    if (message.bytes[0] == 0xF0 || _systemExclusivePacket) {
        gatherSystemExclusive(message.bytes, message.length, time);
        return;
    }
    GNOwned<GNMidiEventPacket> packet = GNMidiEventPacket::allocAndInit();
    packet->setData(message.bytes, message.length);
    packet->setTime(time);
    packet->setRunningStatus(_runningStatus);
    packet->setSource(this);
    deliver(packet.get());
}

void GNMidiPort::gatherSystemExclusive(const uint8_t* bytes, int32_t count, double time)
{
    if (bytes[0] == 0xF0) {
        // An unfinished message is dropped.
        if (_systemExclusivePacket)
            _systemExclusivePacket->release();
        _systemExclusivePacket = GNMidiEventPacket::allocAndInit().detach();
        _systemExclusivePacket->setSource(this);
        _systemExclusivePacket->setTime(time);
    }
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t byte = bytes[i];
        if (!_systemExclusivePacket)
            return;  // no message is being gathered: the rest is dropped
        if (byte == 0xF0 || byte < 0x80) {
            _systemExclusivePacket->appendByte(byte);
        } else if (byte == 0xF7) {
            _systemExclusivePacket->appendByte(byte);
            GNMidiEventPacket* packet = _systemExclusivePacket;
            _systemExclusivePacket = nullptr;
            GNRef<GNMidiEventPacket> finished = GNRef<GNMidiEventPacket>::adopt(packet);
            deliver(packet);
        }
    }
}

void GNMidiPort::deliver(GNMidiEventPacket* packet)
{
    _lock->lock();
    GN_DURING
        sendPacket(packet);
        _runningStatus = packet->getLastStatus();
    GN_HANDLER
        _lock->unlock();
        localException->raise();
    GN_ENDHANDLER
    _lock->unlock();
}

// --- Output -----------------------------------------------------------------------------

void GNMidiPort::receivePacket(GNMidiEventPacket* packet)
{
    GN_ASSERT(packet);
    if (!_isDestination || !isOpen())
        return;
    GNData* data = packet->getData();
    const int64_t length = data ? data->getLength() : 0;
    if (length <= 0)
        return;
    GNOwned<GNData> record = GNData::allocAndInit();
    const double time = packet->getTime();
    record->appendBytes(&time, kRecordTimeBytes);
    record->appendData(data);
    // Under the lock: the port may be closing on another thread, which
    // takes its wake event away under the same lock.
    _lock->lock();
    if (isOpen()) {
        _pending->addObject(record.get());
        if (_wakeEvent)
            _wakeEvent->signal();
    }
    _lock->unlock();
}

void GNMidiPort::receivePacketInRealTime(GNMidiEventPacket* packet) noexcept
{
    if (!packet || !_isDestination || !isOpen() || !_ring)
        return;
    // The bytes were made beforehand: reading them changes nothing.
    GNData* data = packet->getData();
    const int64_t length = data ? data->getLength() : 0;
    if (length <= 0)
        return;
    _ring->pushBytes(static_cast<const uint8_t*>(static_cast<const GNData*>(data)->bytes()),
        static_cast<int32_t>(std::min<int64_t>(length, INT32_MAX)), packet->getTime());
}

GNMidiMessageRing* GNMidiPort::getRealTimeRing() noexcept
{
    return _isDestination && isOpen() ? _ring.get() : nullptr;
}

int64_t GNMidiPort::getRefusedRealTimeCount() const
{
    return _ring ? _ring->getRefusedCount() : 0;
}

void GNMidiPort::takeRingMessages()
{
    GNMidiMessageRing::Message message;
    while (_ring && _ring->pop(&message)) {
        GNOwned<GNData> record = GNData::allocAndInit();
        record->appendBytes(&message.time, kRecordTimeBytes);
        record->appendBytes(message.bytes, message.length);
        _pending->addObject(record.get());
    }
}

void GNMidiPort::connectionsDidChange()
{
    GNMidiComponent::connectionsDidChange();
    if (!_isDestination || !isOpen())
        return;
    _lock->lock();
    GN_DURING
        sendPendingNow();
    GN_HANDLER
        _lock->unlock();
        localException->raise();
    GN_ENDHANDLER
    _lock->unlock();
}

void GNMidiPort::sendPendingNow()
{
    for (int32_t i = 0; i < _pending->getCount(); ++i)
        sendRecord(static_cast<GNData*>(_pending->getObjectAtIndex(i)));
    _pending->removeAllObjects();
}

void GNMidiPort::sendRecord(GNData* record)
{
    const int64_t length = record->getLength() - static_cast<int64_t>(kRecordTimeBytes);
    if (length <= 0 || !_outputHandle)
        return;
    PlatformMidi* midi = PlatformMidi::getShared();
    record->lock();
    const auto* bytes = static_cast<const uint8_t*>(record->bytes()) + kRecordTimeBytes;
    double due = 0.0;
    std::memcpy(&due, record->bytes(), kRecordTimeBytes);
    const int error = midi->sendBytesDue(_outputHandle, bytes, static_cast<int32_t>(length), due);
    record->unlock();
    if (error != 0) {
        std::string text = midi->getErrorText(error);
        if (text.size() > 256)
            text.resize(256);
        GNLog("Cannot send midi: %i %s", error, text.c_str());
    }
}

void GNMidiPort::senderMain(void* port)
{
    PlatformThread::setCurrentThreadPriority(kTimeCriticalPriority);
    static_cast<GNMidiPort*>(port)->runSender();
}

void GNMidiPort::runSender()
{
    GNAudioClock* clock = GNAudioClock::getClock();
    // Seconds; negative: none. Audio threads never wake the sender, so even
    // its first wait ends in time to look at their ring: a port whose only
    // messages come from an audio thread (a melody's sender) has no other
    // wake.
    double timeout = kRingPollSeconds;
    for (;;) {
        clock->waitForEvent(*_wakeEvent, timeout);
        if (_senderQuits.load(std::memory_order_acquire))
            return;
        // Due times are compared in whole microseconds of 64 bits: they
        // never wrap, and a record due exactly now is due.
        int64_t now = microseconds(GNAudioGetTime() + kSendsEarly);
        timeout = -1.0;
        _lock->lock();
        GN_DURING
            takeRingMessages();
            // Oldest first: records due in the same pass leave in the order
            // they were queued, so a note off queued before a note on of the
            // same key never overtakes it.
            for (int32_t i = 0; i < _pending->getCount();) {
                auto* record = static_cast<GNData*>(_pending->getObjectAtIndex(i));
                const int64_t due = microseconds(recordTime(record));
                if (due > now) {
                    const double left = static_cast<double>(due - now) / 1e6;
                    if (timeout < 0 || left < timeout)
                        timeout = left;
                    ++i;
                    continue;
                }
                const int64_t before = now;
                sendRecord(record);
                _pending->removeObjectAtIndex(i);
                now = microseconds(GNAudioGetTime() + kSendsEarly);
                if (timeout >= 0)
                    timeout = std::max(0.0, timeout - static_cast<double>(now - before) / 1e6);
            }
        GN_HANDLER
            GNLog("GNMidiPort: the sender pass ended early after an exception.");
        GN_ENDHANDLER
        if (_pending->getCount() == 0)
            timeout = -1.0;
        // Audio threads do not wake the sender: it looks at their ring often.
        if (timeout < 0 || timeout > kRingPollSeconds)
            timeout = kRingPollSeconds;
        _lock->unlock();
        _senderPasses.fetch_add(1, std::memory_order_acq_rel);
    }
}

void GNMidiPort::wakeSender()
{
    _lock->lock();
    if (_wakeEvent)
        _wakeEvent->signal();
    _lock->unlock();
}
