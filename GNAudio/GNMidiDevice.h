#pragma once

#include "GNFoundation/GNModelObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>

class GNCoder;
class GNData;
class GNFilePath;
class GNList;
class GNMidiComponent;
class GNMidiEvent;
class GNMidiPort;
class GNMidiQueue;
class GNString;

// An item of outboard MIDI equipment the user has told the program about (a
// remote-control surface, a keyboard with knobs): its title and the ports
// it sends on and listens on, kept as port identifiers so that the device
// survives a change of hardware. Concrete devices say what enabling means
// and which incoming events they consume.
//
// The class keeps the user's device list ("GNLoadedMidiDevices") and the
// enabled ones ("GNEnabledMidiDevices") in the shared preferences, starts
// the enabled devices once the application allows it (setDevicesActive),
// and posts "GNMidiDeviceListChangedNotification",
// "GNMidiDeviceEnabledNotification" and "GNMidiDeviceDisabledNotification"
// when idle. Removing a device disables it and takes it out of the enabled
// list, so that a device the user removed stops acting at once.
//
// An event an enabled device consumes is left alone by the other listeners
// of its port: what the enabled devices take is published as a table per
// port that any thread reads without waiting (isEventTakenByDevices).
//
// Threads: everything but isEventTakenByDevices runs on the user-interface
// thread.
class GNMidiDevice : public GNModelObject {
    GN_DECLARE_CLASS(GNMidiDevice)
public:
    // The device table's size: four event classes (control change, note,
    // program change, pitch bend) of 16 channels and 128 numbers.
    static constexpr int32_t kEventKeyCount = 8192;

    GNMidiDevice();
    ~GNMidiDevice() override;

    // --- The device ---------------------------------------------------------------
    // Connect and start, stop and disconnect; the base raises
    // "GNNotImplementedException".
    virtual void enable();
    virtual void disable();
    virtual bool isEnabled();
    // Whether the device consumes this incoming event; false in the base.
    virtual bool acceptsEvent(GNMidiEvent* event);
    // "GNMidiDeviceConfigCtrl": the window controller that edits the device.
    virtual GNString* getConfigControllerClassname();
    // Posts "GNMidiDeviceListChangedNotification".
    virtual void setTitle(GNString* title);
    virtual GNString* getTitle();

    // Each reconnects an enabled device to the port it now names; a device
    // listed as enabled starts again when devices are active.
    void setMidiSourceIdentifier(GNString* identifier);
    void setMidiDestinationIdentifier(GNString* identifier);
    GNString* getMidiSourceIdentifier() const { return _midiSourceIdentifier; }
    GNString* getMidiDestinationIdentifier() const { return _midiDestinationIdentifier; }
    // While connected: the queue that receives the device's input, and the
    // output port it sends on (null when its identifier names no port).
    GNMidiQueue* getSourceQueue() const { return _sourceQueue; }
    GNMidiPort* getDestinationPort() const { return _destinationPort; }

    // "GNMidiDevice" after the model object's part: destination identifier,
    // source identifier, title. Key-value archives write the three by key.
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;

    // --- The device list (class operations) ------------------------------------
    // Set once by the application: until then no device is started.
    static void setDevicesActive(bool active);
    static bool areDevicesActive();
    // Loads the list when needed.
    static GNList* getLoadedDevices();
    // First call only: the list from "GNLoadedMidiDevices" (anything there
    // that is not a device is dropped with a log line); with devices active,
    // every device "GNEnabledMidiDevices" lists is enabled.
    static void loadDevices();
    static void addDevice(GNMidiDevice* device);
    // Disables the device first when it is enabled.
    static void removeDevice(GNMidiDevice* device);
    static void setDeviceEnabled(GNMidiDevice* device, bool enabled);
    static bool isDeviceEnabled(GNMidiDevice* device);
    // Whether an enabled device listening on the port consumes the event.
    // Any thread, the MIDI input and audio threads included: allocates
    // nothing, takes no lock, makes no system call.
    static bool isEventTakenByDevices(GNMidiEvent* event, GNMidiComponent* sourcePort) noexcept;

    // The device table's index of an event: class x 2048 + channel x 128 +
    // number, or -1 for any other message. Any thread; allocates nothing.
    static int32_t getEventKey(int32_t eventClass, int32_t channel, int32_t number) noexcept;
    static int32_t getEventKeyOfEvent(GNMidiEvent* event) noexcept;

    // --- Device files -----------------------------------------------------------
    // A key-value archive whose root is the device; each answers whether
    // the file was written whole (written aside, then renamed over it).
    bool writeToFile(GNFilePath* path);
    // The device a key-value archive holds as its root, autoreleased; null
    // (with a log line) for a damaged file or another root. Only device
    // classes, banks and mappings are made.
    static GNMidiDevice* createWithContentsOfFile(GNFilePath* path);
    static GNMidiDevice* createWithData(GNData* data);
    // A device class of a library above this one that device files and the
    // stored device lists may hold (the application's start-up admits its
    // own). User-interface thread.
    static void addArchiveClassname(const char* className);

protected:
    // For the subclasses' enable and disable. Asserts "!_sourceQueue"
    // and "!_destinationPort".
    void connectPorts();
    void disconnectPorts();
    void setEnabledFlag(bool enabled) { _enabled = enabled; }
    // Publishes again what the enabled devices take from their ports, after
    // anything acceptsEvent depends on has changed.
    static void updateTakenEvents();

    void releaseObjects() override;

private:
    GNRef<GNString> _midiSourceIdentifier;
    GNRef<GNString> _midiDestinationIdentifier;
    GNRef<GNString> _title;
    bool _enabled = false;
    GNRef<GNMidiQueue> _sourceQueue;
    GNRef<GNMidiPort> _destinationPort;
};

// The notification names, made once.
GNString* GNMidiDeviceGetListChangedNotification();  // "GNMidiDeviceListChangedNotification"
GNString* GNMidiDeviceGetEnabledNotification();      // "GNMidiDeviceEnabledNotification"
GNString* GNMidiDeviceGetDisabledNotification();     // "GNMidiDeviceDisabledNotification"
