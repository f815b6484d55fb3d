/*
 * Feeds MIDI input to the processor connected to its input and passes that processor's audio
 * through. For each buffer the audio thread empties the extra queues and one queue per connected
 * port, turns the messages into MIDI or parameter events, and hands the list over before the input
 * is rendered. The events come from pools filled in initObject, indexed by their place in the
 * buffer's list. Changes to the connections, the extra queues and the controller map are made
 * under the processing lock, because the audio thread walks them without one of its own.
 */
#include "GNAudio/GNMidiAudioEventMapper.h"

#include "GNAudio/GNAudioDevice.h"
#include "GNAudio/GNAudioProcessorEvent.h"
#include "GNAudio/GNMidiConnection.h"
#include "GNAudio/GNMidiDevice.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNAudio/GNMidiPort.h"
#include "GNAudio/GNMidiQueue.h"
#include "GNAudio/GNMidiSystemExclusiveEvent.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNStorage.h"
#include "GNFoundation/GNString.h"

#include <cstring>

GN_DEFINE_CLASS(GNMidiAudioEventMapper, GNAudioProcessor) { }

namespace {

// One record of the controller map.
struct ControllerRecord {
    uint8_t controller;
    // Spells out the gap before the four-byte index: 1 + 3 + 4 gives the asserted 8 bytes.
    uint8_t unused[3];
    int32_t parameterIndex;  // -1: not mapped
};
static_assert(sizeof(ControllerRecord) == 8, "controller records are 8 bytes");

// Changes of the graph wait for the buffer in progress and keep the next
// ones silent until they are done.
class ProcessingLock {
public:
    ProcessingLock() { GNAudioDevice::lockProcessing(); }
    ~ProcessingLock() { GNAudioDevice::unlockProcessing(); }
    // A copy would unlock a second time when destroyed.
    ProcessingLock(const ProcessingLock&) = delete;
    ProcessingLock& operator=(const ProcessingLock&) = delete;
};

} // namespace

GNMidiAudioEventMapper::GNMidiAudioEventMapper() = default;
GNMidiAudioEventMapper::~GNMidiAudioEventMapper() = default;

void GNMidiAudioEventMapper::initObject()
{
    GNAudioProcessor::initObject();
    _connections = GNList::allocAndInit();
    _bufferEvents = GNList::allocAndInit();
    // Reserved up front, and addMidiEvent and addParameterEvent stop at the same count, so the
    // list need not grow on the audio thread.
    _bufferEvents->ensureCapacity(kEventCapacity);
    _controllerMap = GNStorage::allocAndInit();
    _controllerMap->setRefersToElements(false);  // the records themselves, copied in
    _controllerMap->setElementSize(sizeof(ControllerRecord));
    _extraQueues = GNList::allocAndInit();

    _pooledEvents = GNList::allocAndInit();
    _pooledMidiEvents = GNList::allocAndInit();
    _pooledExclusiveEvents = GNList::allocAndInit();
    // One processor event and one MIDI event exist for each place in the buffer's list, so an
    // event's index there also selects its pooled objects.
    for (int32_t i = 0; i < kEventCapacity; ++i) {
        GNOwned<GNMidiEvent> midiEvent = GNMidiEvent::allocAndInit();
        GNOwned<GNAudioProcessorEvent> event = GNAudioProcessorEvent::allocAndInit();
        event->setMidiEvent(midiEvent.get(), 0);
        _pooledMidiEvents->addObject(midiEvent.get());
        _pooledEvents->addObject(event.get());
    }
    for (int32_t i = 0; i < kSystemExclusiveCapacity; ++i) {
        GNOwned<GNMidiSystemExclusiveEvent> exclusive = GNMidiSystemExclusiveEvent::allocAndInit();
        // The space is reserved here so that copying a message on the audio thread can use it.
        exclusive->reserveBytes(kSystemExclusiveBytes);
        _pooledExclusiveEvents->addObject(exclusive.get());
    }
}

void GNMidiAudioEventMapper::releaseObjects()
{
    if (_observesPortChanges)
        GNNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
    _observesPortChanges = false;
    // Each connection is undone before the list is dropped, since a port would otherwise remain
    // connected to a queue that nobody empties.
    if (_connections)
        for (int32_t i = _connections->getCount() - 1; i >= 0; --i)
            static_cast<GNMidiConnection*>(_connections->getObjectAtIndex(i))->disconnect();
    _connections.reset();
    _bufferEvents.reset();
    _controllerMap.reset();
    _extraQueues.reset();
    _pooledEvents.reset();
    _pooledMidiEvents.reset();
    _pooledExclusiveEvents.reset();
    GNAudioProcessor::releaseObjects();
}

// --- Ports ------------------------------------------------------------------------------

void GNMidiAudioEventMapper::updatePorts()
{
    // Holds a reference to this object until the method returns, in case it is released elsewhere
    // while ports are closed and opened.
    GNRef<GNMidiAudioEventMapper> kept = this;
    // This is a separate list, so disconnectPort can remove connections while the loop walks it.
    GNList* ports = getConnectedPorts();
    for (int32_t i = 0; i < ports->getCount(); ++i)
        disconnectPort(static_cast<GNMidiComponent*>(ports->getObjectAtIndex(i)));
    GNList* sources = GNMidiPort::getSourcePorts();
    for (int32_t i = 0; i < sources->getCount(); ++i)
        connectPort(static_cast<GNMidiComponent*>(sources->getObjectAtIndex(i)));
    // The notification handler calls this method again, so the flag keeps the observer from being
    // added more than once.
    if (!_observesPortChanges) {
        GNNotificationCenter::getDefaultCenter()->addObserver(this, GNMidiPortGetConfigurationDidChangeNotification(),
            nullptr);
        _observesPortChanges = true;
    }
}

void GNMidiAudioEventMapper::connectPort(GNMidiComponent* port)
{
    GN_ASSERT(port);
    GNOwned<GNMidiQueue> queue = GNMidiQueue::allocAndInit();
    // Connecting opens the port's device: outside the lock, which only
    // guards the list the audio thread walks.
    GNMidiConnection* connection = GNMidiConnect(port, queue.get());
    ProcessingLock lock;
    _connections->addObject(connection);
}

void GNMidiAudioEventMapper::disconnectPort(GNMidiComponent* port)
{
    // Keeps the connections alive between their removal under the lock and their disconnection
    // after it.
    GNOwned<GNList> dropped = GNList::allocAndInit();
    {
        ProcessingLock lock;
        // Walking backwards, a removal shifts only entries that have already been looked at. The
        // loop does not stop at the first match, so several connections to the same port all go.
        for (int32_t i = _connections->getCount() - 1; i >= 0; --i) {
            auto* connection = static_cast<GNMidiConnection*>(_connections->getObjectAtIndex(i));
            if (connection->getSource() != port)
                continue;
            dropped->addObject(connection);
            _connections->removeObjectAtIndex(i);
        }
    }
    // Closing the port's device happens here, with buffers flowing again.
    for (int32_t i = 0; i < dropped->getCount(); ++i)
        static_cast<GNMidiConnection*>(dropped->getObjectAtIndex(i))->disconnect();
}

GNList* GNMidiAudioEventMapper::getConnectedPorts()
{
    GNList* ports = GNList::create();
    ProcessingLock lock;
    // Inserting at the front while walking backwards returns the ports in the order of their
    // connections. Connections whose source is gone are removed on the way, so this getter also
    // changes the list and needs the lock.
    for (int32_t i = _connections->getCount() - 1; i >= 0; --i) {
        auto* connection = static_cast<GNMidiConnection*>(_connections->getObjectAtIndex(i));
        if (GNMidiComponent* source = connection->getSource())
            ports->insertObjectAtIndex(source, 0);
        else
            _connections->removeObjectAtIndex(i);
    }
    return ports;
}

void GNMidiAudioEventMapper::setParameterForController(int32_t controller, int32_t parameterIndex)
{
    GN_ASSERT(controller >= 0 && controller < 128);
    ControllerRecord record {};
    record.controller = static_cast<uint8_t>(controller);
    record.parameterIndex = parameterIndex;
    ProcessingLock lock;
    // Records are appended and not replaced, and the search starts at the end. After controller 7
    // has been mapped to parameter 3, a further record with -1 switches the mapping off, and the
    // controller reaches the input as a MIDI event again.
    _controllerMap->addElement(&record);
}

void GNMidiAudioEventMapper::addExtraQueue(GNMidiQueue* queue)
{
    GN_ASSERT(queue);
    ProcessingLock lock;
    // Messages from these queues skip the controller map and arrive as MIDI events.
    _extraQueues->addObject(queue);
}

void GNMidiAudioEventMapper::handleNotification(GNNotification* notification)
{
    if (notification && notification->getName()
        && notification->getName()->isEqual(GNMidiPortGetConfigurationDidChangeNotification()))
        updatePorts();
}

// --- Running ----------------------------------------------------------------------------

void GNMidiAudioEventMapper::prepareToRun()
{
    GNAudioProcessor::prepareToRun();
    _bufferEventsHandedOver = false;
    // Messages that piled up while nothing was running are thrown away, or they would all sound in
    // the first buffer.
    auto empty = [](GNMidiQueue* queue) {
        while (queue->dequeueEventForAudioThread(nullptr, nullptr)) {
        }
    };
    for (int32_t i = 0; i < _extraQueues->getCount(); ++i)
        empty(static_cast<GNMidiQueue*>(_extraQueues->getObjectAtIndex(i)));
    // A destination that is missing or is not a queue gives null here and is passed over.
    for (int32_t i = 0; i < _connections->getCount(); ++i)
        if (auto* queue = dynamic_cast<GNMidiQueue*>(
                static_cast<GNMidiConnection*>(_connections->getObjectAtIndex(i))->getDestination()))
            empty(queue);
}

// --- The buffer (audio thread) ------------------------------------------------------------

int32_t GNMidiAudioEventMapper::findParameterForController(int32_t controller) noexcept
{
    // The last record for a controller holds.
    for (int32_t i = _controllerMap->getCount() - 1; i >= 0; --i) {
        auto* record = static_cast<const ControllerRecord*>(_controllerMap->getElementAtIndex(i));
        if (record->controller == controller)
            return record->parameterIndex;
    }
    return -1;
}

void GNMidiAudioEventMapper::addMidiEvent(GNMidiEvent* event) noexcept
{
    // The count before adding is the index of the first unused pooled object; a full list drops
    // the message and counts it.
    const int32_t index = _bufferEvents->getCount();
    if (index >= kEventCapacity) {
        _droppedEvents.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    GNMidiEvent* copy;
    if (event->isSystemExclusive()) {
        // System exclusive messages have a smaller pool with its own counter. When it is used up,
        // or the bytes cannot be copied, the message is dropped while other messages still get
        // through.
        auto* exclusive = _usedExclusiveEvents < kSystemExclusiveCapacity
            ? static_cast<GNMidiSystemExclusiveEvent*>(_pooledExclusiveEvents->getObjectAtIndex(_usedExclusiveEvents))
            : nullptr;
        if (!exclusive || !exclusive->copyBytes(event->getBytes(), event->getByteCount())) {
            _droppedEvents.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        // Advanced only after a successful copy, so a refused message uses up no pooled event.
        ++_usedExclusiveEvents;
        copy = exclusive;
    } else {
        copy = static_cast<GNMidiEvent*>(_pooledMidiEvents->getObjectAtIndex(index));
        copy->setBytes(event->getStatus(), event->getParameter1(), event->getParameter2());
    }
    auto* processorEvent = static_cast<GNAudioProcessorEvent*>(_pooledEvents->getObjectAtIndex(index));
    processorEvent->setMidiEvent(copy, 0);
    _bufferEvents->addObject(processorEvent);
}

void GNMidiAudioEventMapper::addParameterEvent(int32_t parameterIndex, float value) noexcept
{
    const int32_t index = _bufferEvents->getCount();
    if (index >= kEventCapacity) {
        _droppedEvents.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // Parameter events share the pool, the index and the limit with MIDI events, so the order of
    // the messages is kept across both kinds.
    auto* processorEvent = static_cast<GNAudioProcessorEvent*>(_pooledEvents->getObjectAtIndex(index));
    processorEvent->setParameter(parameterIndex, value, 0);
    _bufferEvents->addObject(processorEvent);
}

void GNMidiAudioEventMapper::takeEventsFromQueue(GNMidiQueue* queue, bool mapsControllers) noexcept
{
    GNAudioProcessor* target = getInputProcessor();
    GNMidiComponent* source = nullptr;
    while (GNMidiEvent* event = queue->dequeueEventForAudioThread(nullptr, &source)) {
        // What an enabled MIDI device consumes (a knob of a control surface)
        // does not play the instrument as well.
        if (GNMidiDevice::isEventTakenByDevices(event, source))
            continue;
        if (mapsControllers && event->getType() == 0xB0) {
            const int32_t parameter = findParameterForController(event->getControllerNumber());
            if (parameter != -1) {
                // The range 0 to 127 becomes 0 to 1 and is then stretched to the parameter's
                // range: the value 64 on a parameter from -12 to 12 gives about 0.09, and 127
                // gives exactly 12.
                float value = event->getControllerValue() / 127.0f;
                if (target) {
                    const float minimum = target->getParameterMinValue(parameter);
                    value = minimum + (target->getParameterMaxValue(parameter) - minimum) * value;
                }
                addParameterEvent(parameter, value);
                // A mapped controller goes out as a parameter event alone and not as a MIDI event
                // as well.
                continue;
            }
        }
        addMidiEvent(event);
    }
}

bool GNMidiAudioEventMapper::supportsChannelFormats(GNAudioChannelFormat input, GNAudioChannelFormat output)
{
    // An input without channels is refused before the base class is asked.
    return GNAudioGetChannelCount(input) >= 1 && GNAudioProcessor::supportsChannelFormats(input, output);
}

void GNMidiAudioEventMapper::handBufferEventsToInput()
{
    GNAudioProcessor* target = getInputProcessor();
    // Last buffer's events are done with: played, or let go with a buffer
    // the input processor did not render.
    _bufferEvents->removeAllObjects();
    // Reset together with the list: from here on the pooled objects are written again, so no event
    // of the last buffer may still be in use.
    _usedExclusiveEvents = 0;

    // The extra queues come first, so their messages get the places in the list when there are
    // more than it can hold.
    for (int32_t i = 0; i < _extraQueues->getCount(); ++i)
        takeEventsFromQueue(static_cast<GNMidiQueue*>(_extraQueues->getObjectAtIndex(i)), false);
    for (int32_t i = 0; i < _connections->getCount(); ++i)
        if (auto* queue = dynamic_cast<GNMidiQueue*>(
                static_cast<GNMidiConnection*>(_connections->getObjectAtIndex(i))->getDestination()))
            takeEventsFromQueue(queue, true);

    // Without an input processor the messages have still been taken from their queues; the next
    // call clears them unplayed.
    if (target) {
        target->setTimeStamp(nullptr);
        target->setTimeEnvironment(nullptr);
        target->setBufferEvents(_bufferEvents);
        target->processQueuedEvents();
    }
}

void GNMidiAudioEventMapper::renderOutput(float** outputs, int32_t frameCount)
{
    // A buffer the processor skips leaves the events in their queues.
    if (hasOutputBuffers(outputs)) {
        // Has to come before the base call, which renders the input: events handed over afterwards
        // would miss this buffer.
        handBufferEventsToInput();
        _bufferEventsHandedOver = true;
    }
    GNAudioProcessor::renderOutput(outputs, frameCount);
}

void GNMidiAudioEventMapper::processFromEndOfChain(int32_t frameCount, double sampleRate,
    GNAudioChannelFormat channelFormat, GNAudioProcessor* sender)
{
    // Only the end of a chain pulls its input; otherwise the call goes on.
    if (!getOutputProcessor() && getInputProcessor() && getInputBuffers()) {
        handBufferEventsToInput();
        _bufferEventsHandedOver = true;
    }
    GNAudioProcessor::processFromEndOfChain(frameCount, sampleRate, channelFormat, sender);
}

void GNMidiAudioEventMapper::process(float** inputs, float** outputs, int32_t frameCount)
{
    // Neither of the two paths above has run when process is called directly, so the events are
    // handed over here. Doing it twice for one buffer would clear the list just filled.
    if (!_bufferEventsHandedOver)
        handBufferEventsToInput();
    // Cleared for the next buffer, which has to hand over its own events.
    _bufferEventsHandedOver = false;

    const int32_t inputCount = getInputChannelCount();
    const int32_t outputCount = getOutputChannelCount();
    for (int32_t channel = 0; channel < outputCount; ++channel) {
        if (channel < inputCount && inputs) {
            // When input and output share a buffer the samples are already in place, and memcpy
            // must not be given overlapping memory.
            if (inputs[channel] != outputs[channel])
                std::memcpy(outputs[channel], inputs[channel], sizeof(float) * static_cast<size_t>(frameCount));
        } else {
            // Outputs beyond the input's channels are silenced and not filled with a copy: with
            // one input and two outputs, the second stays silent.
            std::memset(outputs[channel], 0, sizeof(float) * static_cast<size_t>(frameCount));
        }
    }
}
