#pragma once

#include "GNAudio/GNMidiComponent.h"
#include "GNAudio/GNMidiMessageRing.h"
#include "GNFoundation/GNRef.h"
#include "Platform/PlatformMidi.h"

#include <atomic>
#include <cstdint>
#include <memory>

class GNData;
class GNList;
class GNLock;
class GNMidiEventPacket;
class GNString;
class GNThread;
class PlatformEvent;

// One MIDI input or output of the system (a port of the platform's MIDI
// service) as a component of the routing graph. An input port is a source:
// what its device receives flows to the components connected to it. An
// output port is a destination: what it receives leaves through its device
// at each packet's time. A port opens its device with its first connection
// and closes it with its last, so the routing graph alone decides which
// devices are in use; a device that fails to open is logged and the port
// stays closed, so that the next connection tries again.
//
// Threads. Input arrives on the MIDI service's input thread: each message
// becomes a packet stamped with the port's opening time plus the message's
// milliseconds (on the engine's clock, GNAudioGetTime) and is delivered at
// once under the port's lock; system exclusive input, which comes in fragments
// of at most 256 bytes, is gathered into one packet with the time of its
// first fragment. Output is queued under the lock and sent by a sender thread
// of the port's own that sleeps until the next record is due (up to 2 ms
// early); records due together leave oldest first. Connecting, opening,
// closing and the default ports belong to the user-interface thread.
//
// Lock order: an input port's lock comes before the locks of the queues and
// output ports its packets reach.
class GNMidiPort : public GNMidiComponent {
    GN_DECLARE_CLASS(GNMidiPort)
public:
    GNMidiPort();
    ~GNMidiPort() override;

    // --- The ports of the system (user-interface thread) ----------------------
    // Enumerated on the first call of either, for the life of the process.
    static GNList* getSourcePorts();
    static GNList* getDestinationPorts();
    // The first port whose name is the string, or null.
    static GNMidiPort* getSourcePortWithName(GNString* name);
    static GNMidiPort* getDestinationPortWithName(GNString* name);
    // The ports chosen in the preferences (lists of ports, or null). Setting
    // posts "GNMidiPortDefaultConfigurationChangedNotification" when idle,
    // once per pass, on the calling thread's center with the center as sender.
    static void setDefaultSourcePorts(GNList* ports);
    static void setDefaultDestinationPorts(GNList* ports);
    static GNList* getDefaultSourcePorts();
    static GNList* getDefaultDestinationPorts();

    // --- The port ----------------------------------------------------------------
    // The device's name as the MIDI service gives it, or "Midi Port" when it
    // cannot be asked. Autoreleased.
    GNString* getName();
    // The same: device models and preferences store ports under it.
    GNString* getIdentifier();
    bool isSource() const { return _isSource; }
    bool isDestination() const { return _isDestination; }
    bool isOpen() const { return _open.load(std::memory_order_acquire); }
    uint32_t getDeviceIndex() const { return _deviceIndex; }
    // Records waiting to be sent by an output port.
    int32_t getPendingCount();
    // Asks an open output port's sender for a pass now, and how many passes
    // it has made: whoever moves the engine's clock by hand (a test) lets
    // the sender look at the new time.
    void wakeSender();
    int64_t getSenderPassCount() const { return _senderPasses.load(std::memory_order_acquire); }

    // --- Overrides ---------------------------------------------------------------
    // A destination queues the packet's bytes for its time and wakes its
    // sender; a source, or a port whose device is not open, drops it.
    void receivePacket(GNMidiEventPacket* packet) override;
    // A destination copies the packet's messages (its bytes made beforehand)
    // with the packet's time into its ring, which its sender drains at every
    // pass and at least every millisecond while the port is open; a full
    // ring drops the messages and counts them. Audio thread; allocates
    // nothing, takes no lock, calls nothing of the system.
    void receivePacketInRealTime(GNMidiEventPacket* packet) noexcept override;
    // The ring while the port is an open destination, else null.
    GNMidiMessageRing* getRealTimeRing() noexcept override;
    // Messages a full ring refused.
    int64_t getRefusedRealTimeCount() const;
    // An open destination sends every pending record at once.
    void connectionsDidChange() override;
    void addConnection(GNMidiConnection* connection) override;
    void removeConnection(GNMidiConnection* connection) override;
    // "MidiPort \"name\" (source, active)".
    GNString* getObjectDescription() override;

    // A port of the device with that index of the platform's list; the
    // enumeration makes them. +1.
    static GNOwned<GNMidiPort> createForDevice(uint32_t deviceIndex, bool isSource);

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    static void inputCallback(void* port, const PlatformMidiInputMessage& message) noexcept;
    static void senderMain(void* port);

    void openDevice();
    void closeDevice();
    // The input thread's work; may raise (it allocates).
    void receiveInput(const PlatformMidiInputMessage& message);
    void gatherSystemExclusive(const uint8_t* bytes, int32_t count, double time);
    void deliver(GNMidiEventPacket* packet);
    void runSender();
    // Sends one record's bytes; logs a failure. Under the port's lock.
    void sendRecord(GNData* record);
    // Moves the ring's messages to the pending records. The ring's one
    // reader: the sender thread, or the thread that opens or closes the
    // port while no sender runs; under the port's lock.
    void takeRingMessages();
    // Sends every pending record now, whatever its due time, and forgets
    // them. Under the port's lock; may raise.
    void sendPendingNow();

    uint32_t _deviceIndex = 0;
    PlatformMidiHandle _outputHandle = 0;
    PlatformMidiHandle _inputHandle = 0;
    // Set while the device closes: the input callback ignores everything.
    std::atomic<bool> _closing { false };
    // Seconds on the engine's clock when the device was opened; written
    // before the device opens, read by the input thread.
    double _startTime = 0.0;
    std::unique_ptr<PlatformEvent> _wakeEvent;
    std::atomic<bool> _senderQuits { false };
    std::atomic<int64_t> _senderPasses { 0 };
    GNRef<GNThread> _senderThread;
    bool _isSource = false;
    bool _isDestination = false;
    // The input thread's alone, apart from reading it in descriptions.
    int32_t _runningStatus = 0;
    GNMidiEventPacket* _systemExclusivePacket = nullptr;  // retained while gathering
    GNRef<GNLock> _lock;
    // GNData records: the packet's time (an 8-byte double) and its bytes.
    GNRef<GNList> _pending;
    // What audio threads hand over; made with the port.
    std::unique_ptr<GNMidiMessageRing> _ring;
    std::atomic<bool> _open { false };
};

// "GNMidiPortDefaultConfigurationChangedNotification".
GNString* GNMidiPortGetDefaultConfigurationChangedNotification();
// "GNMidiPortConfigurationDidChangeNotification".
GNString* GNMidiPortGetConfigurationDidChangeNotification();
