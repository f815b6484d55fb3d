#pragma once

#include "GNAudio/GNAudioProcessor.h"
#include "GNFoundation/GNRef.h"

#include <atomic>
#include <cstdint>

class GNList;
class GNMidiComponent;
class GNMidiEvent;
class GNMidiQueue;
class GNNotification;
class GNStorage;

// The audio processor that brings MIDI input into the audio graph. Every
// MIDI input port is connected to a queue of its own; once per buffer, on
// the audio thread, the mapper empties the queues, turns each event into a
// processor event at sample offset 0 and hands the list to its input
// processor, the instrument that feeds it (instrument -> mapper -> device).
// It does so when the chain is pulled through it, before it pulls the
// instrument, so the instrument plays a buffer's events in that same buffer
// and parameter events (mapped controllers) take effect before it renders.
// Audio passes through unchanged.
//
// The audio thread allocates nothing here: the processor events, the MIDI
// events they carry and room for system exclusive messages come from a pool
// made before the first buffer, and the mapper copies what it takes from the
// queues into them, so no event of a queue outlives its place there. Events
// beyond the pool, and system exclusive messages longer than its room, are
// dropped and counted. Events that an enabled MIDI device consumes
// (GNMidiDevice::isEventTakenByDevices) are left to it.
//
// Threads: ports deliver into the queues on the MIDI input thread; process
// runs on the audio thread; the connections, the controller map and the
// extra queues change on the user-interface thread under the device's
// processing lock.
class GNMidiAudioEventMapper : public GNAudioProcessor {
    GN_DECLARE_CLASS(GNMidiAudioEventMapper)
public:
    // Events of one buffer.
    static constexpr int32_t kEventCapacity = 256;
    // System exclusive messages of one buffer, and the longest passed on.
    static constexpr int32_t kSystemExclusiveCapacity = 8;
    static constexpr int32_t kSystemExclusiveBytes = 4096;

    GNMidiAudioEventMapper();
    ~GNMidiAudioEventMapper() override;

    // Disconnects every port, then connects every MIDI input port; the first
    // call starts observing "GNMidiPortConfigurationDidChangeNotification",
    // on which it runs again. Events waiting in the old queues are lost.
    void updatePorts();
    // A new queue of the port's own, connected to it.
    void connectPort(GNMidiComponent* port);
    // Disconnects and drops every connection from the port.
    void disconnectPort(GNMidiComponent* port);
    // Autoreleased: the sources of the connections; connections whose
    // source has gone are dropped on the way.
    GNList* getConnectedPorts();
    // Control changes of the controller become changes of the input
    // processor's parameter (scaled onto its range); -1 maps it to nothing.
    void setParameterForController(int32_t controller, int32_t parameterIndex);
    // A queue worked before the ports' queues, each buffer.
    void addExtraQueue(GNMidiQueue* queue);

    // Events dropped because the pool was used up. Any thread.
    int64_t getDroppedEventCount() const { return _droppedEvents.load(std::memory_order_relaxed); }

    // Audio passes through from the instrument before it: one or two
    // channels in, one or two out. Without input it would give only
    // silence, so a mixer track that takes it as its source feeds it too.
    bool supportsChannelFormats(GNAudioChannelFormat input, GNAudioChannelFormat output) override;
    // Audio thread; allocate nothing, take no lock. Both ways the chain is
    // pulled through the mapper hand the buffer's events to the input
    // processor first, then pull it: it plays them in the buffer it renders.
    void renderOutput(float** outputs, int32_t frameCount) override;
    void processFromEndOfChain(int32_t frameCount, double sampleRate, GNAudioChannelFormat channelFormat,
        GNAudioProcessor* sender) override;
    // Audio thread; allocates nothing, takes no lock. Passes the audio on.
    // Run alone, with no pull before it (as a recording audio track runs its
    // source), it takes the buffer's events itself: mapped controllers still
    // take effect, while MIDI events of a buffer the instrument does not
    // render are let go with the next buffer's.
    void process(float** inputs, float** outputs, int32_t frameCount) override;
    // The processor's preparation, then the queues are emptied: events
    // received while stopped are dropped.
    void prepareToRun() override;
    void handleNotification(GNNotification* notification) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    // Audio thread; allocate nothing.
    void addMidiEvent(GNMidiEvent* event) noexcept;
    void addParameterEvent(int32_t index, float value) noexcept;
    void takeEventsFromQueue(GNMidiQueue* queue, bool mapsControllers) noexcept;
    // Empties the queues into the buffer's events and hands them to the
    // input processor.
    void handBufferEventsToInput();
    int32_t findParameterForController(int32_t controller) noexcept;
    void dropPooledExclusive() noexcept;

    GNRef<GNList> _connections;  // GNMidiConnection, port to its queue
    GNRef<GNList> _bufferEvents;
    GNRef<GNStorage> _controllerMap;  // 8-byte records: controller, parameter index
    GNRef<GNList> _extraQueues;
    bool _observesPortChanges = false;
    // Audio thread: this buffer's events went to the input processor before
    // it was pulled, so process leaves the queues alone.
    bool _bufferEventsHandedOver = false;

    // The pool: processor events, each with its own MIDI event, and system
    // exclusive events with room reserved. The lists own them, so no
    // release on the audio thread is ever the last.
    GNRef<GNList> _pooledEvents;
    GNRef<GNList> _pooledMidiEvents;
    GNRef<GNList> _pooledExclusiveEvents;
    int32_t _usedExclusiveEvents = 0;
    std::atomic<int64_t> _droppedEvents { 0 };
};
