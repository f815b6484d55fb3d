/*
 * Keeps the process-wide list of MIDI devices and the stored list of enabled ones, connects
 * devices to their ports, and reads and writes device files. The loaded list is made from the
 * preferences on first use; devices start only while devices are active, either during loading or
 * when setDevicesActive turns them on. Changes to a device's ports, its enabled state or its
 * removal end in updateTakenEvents, which asks the running devices what they accept and publishes
 * the answer as a snapshot. isEventTakenByDevices reads only that snapshot, so it needs neither
 * the list nor the devices.
 */
#include "GNAudio/GNMidiDevice.h"

#include "GNAudio/GNAudioSnapshot.h"
#include "GNAudio/GNMidiConnection.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNAudio/GNMidiPort.h"
#include "GNAudio/GNMidiQueue.h"
#include "GNAudio/GNMidiTakenEvents.h"
#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNKeyValueArchiver.h"
#include "GNFoundation/GNKeyValueUnarchiver.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"

#include <string>
#include <vector>

GN_DEFINE_CLASS(GNMidiDevice, GNModelObject)
{
    declaration.attribute("_midiSourceIdentifier", &GNMidiDevice::_midiSourceIdentifier, "GNString")
        .attribute("_midiDestinationIdentifier", &GNMidiDevice::_midiDestinationIdentifier, "GNString")
        .attribute("_title", &GNMidiDevice::_title, "GNString");
}

namespace {

// The classes a device archive may make, besides the value classes: the
// devices, and the banks and mappings of the controller device.
constexpr const char* kArchiveClassnames[] = { "GNMidiDevice", "GNMidiControllerDevice", "GNMidiControllerBank",
    "GNMidiControllerMapping" };

// The preferences hold the device lists: their store reads these classes,
// from the program's start on.
[[maybe_unused]] const bool gDeviceClassesStored = [] {
    for (const char* name : kArchiveClassnames)
        GNPreferences::allowStoredClassname(name);
    return true;
}();

GNString* key(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

// Device classes of the libraries above this one, admitted by the
// application's start-up (addArchiveClassname).
std::vector<std::string>& extraArchiveClassnames()
{
    // Made on the first call, so a class may be registered during static initialization whatever
    // the order of the source files.
    static std::vector<std::string> names;
    return names;
}

// The process-wide list (user-interface thread).
GNList* gLoadedDevices = nullptr;  // retained for the life of the process
// While false, enabling a device changes only the stored list; the device itself starts when
// setDevicesActive(true) comes.
bool gDevicesActive = false;

// Made when the library loads, so that no reader on the audio thread ever
// makes it; kept for the life of the process.
GNAudioSnapshot<GNMidiTakenEvents>* const gTakenEvents = new GNAudioSnapshot<GNMidiTakenEvents>();

GNPreferences* preferences()
{
    return GNPreferences::getSharedPreferences();
}

// Null without preferences, without a value under the name, or when the value is no list; callers
// treat null as an empty list.
GNList* storedList(const char* name)
{
    GNPreferences* shared = preferences();
    return shared ? dynamic_cast<GNList*>(shared->getObjectForKey(key(name))) : nullptr;
}

// Stores a new list rather than the one passed in, so later changes to the live device list do not
// reach into the preferences' value.
void storeList(GNList* list, const char* name)
{
    if (GNPreferences* shared = preferences())
        shared->setObjectForKey(GNList::createWithList(list), key(name));
}

// Several changes before the program is idle come out as one notification per name and sender.
// Enabling two devices still posts two, since the device is the sender there.
void postWhenIdle(GNString* name, GNObject* sender)
{
    GNNotificationCenter::getDefaultCenter()->postNotification(name, sender, nullptr, GNPostWhenIdle,
        GNCoalesceOnName | GNCoalesceOnSender);
}

// A start or stop of one device does not keep the others from theirs.
template <typename Step>
void runLogged(GNMidiDevice* device, const char* what, Step step)
{
    // An exception from the step ends here and is logged with the device's title, so the caller's
    // loop goes on to the next device.
    GN_DURING
        step();
    GN_HANDLER
        GNString* title = device->getTitle();
        GNString* reason = localException->getReason();
        GNLog("GNMidiDevice: cannot %s \"%s\": %s", what, title ? title->getCString() : "",
            reason ? reason->getCString() : "");
    GN_ENDHANDLER
}

// One message of each event class, channel and number: what a device's
// acceptsEvent answers for it decides whether the port's other listeners
// see such events.
void setProbe(GNMidiEvent* probe, int32_t eventClass, int32_t channel, int32_t number)
{
    // The status byte joins the message type and the channel: a control change on channel 5 is
    // 0xB0 | 5 = 0xB5.
    const auto status = [&](uint8_t type) { return static_cast<uint8_t>(type | channel); };
    const auto data = static_cast<uint8_t>(number);
    switch (eventClass) {
    case 0: probe->setBytes(status(0xB0), data, 0); break;
    // The velocity must not be 0, because a note on with velocity 0 counts as a note off in MIDI.
    case 1: probe->setBytes(status(0x90), data, 64); break;
    case 2: probe->setBytes(status(0xC0), data, 0); break;
    // The data bytes 0 and 0x40 are the centre position, 0x40 * 128 = 8192 of 16384 steps. The
    // number is not used.
    default: probe->setBytes(status(0xE0), 0, 0x40); break;
    }
}

} // namespace

GNString* GNMidiDeviceGetListChangedNotification()
{
    static GNString* const name = GNString::createStaticWithConstCString("GNMidiDeviceListChangedNotification");
    return name;
}

GNString* GNMidiDeviceGetEnabledNotification()
{
    static GNString* const name = GNString::createStaticWithConstCString("GNMidiDeviceEnabledNotification");
    return name;
}

GNString* GNMidiDeviceGetDisabledNotification()
{
    static GNString* const name = GNString::createStaticWithConstCString("GNMidiDeviceDisabledNotification");
    return name;
}

GNMidiDevice::GNMidiDevice() = default;
GNMidiDevice::~GNMidiDevice() = default;

void GNMidiDevice::releaseObjects()
{
    // The ports go first, while the device still has its fields, so the queue does not stay
    // connected after the device is gone.
    if (_sourceQueue || _destinationPort)
        disconnectPorts();
    _midiSourceIdentifier.reset();
    _midiDestinationIdentifier.reset();
    _title.reset();
    GNModelObject::releaseObjects();
}

// --- The device ----------------------------------------------------------------------------

void GNMidiDevice::enable()
{
    GN_NOT_IMPLEMENTED();
}

void GNMidiDevice::disable()
{
    GN_NOT_IMPLEMENTED();
}

// Whether the device is running now. isDeviceEnabled answers the stored choice instead; the two
// can differ while devices are inactive or after a start has failed.
bool GNMidiDevice::isEnabled()
{
    return _enabled;
}

// The base class takes no event, so such a device adds nothing to the taken events and other
// listeners see everything.
bool GNMidiDevice::acceptsEvent(GNMidiEvent*)
{
    return false;
}

GNString* GNMidiDevice::getConfigControllerClassname()
{
    return key("GNMidiDeviceConfigCtrl");
}

void GNMidiDevice::setTitle(GNString* title)
{
    // The list is the sender, as in addDevice and removeDevice, so a rename together with an
    // addition gives one notification.
    GNList* devices = getLoadedDevices();
    _title = title;
    postWhenIdle(GNMidiDeviceGetListChangedNotification(), devices);
}

GNString* GNMidiDevice::getTitle()
{
    return _title;
}

// A running device stops on the old port before the name changes and starts again on the new one.
// With a null identifier it stays stopped, though it remains in the stored list of enabled
// devices.
void GNMidiDevice::setMidiSourceIdentifier(GNString* identifier)
{
    // Keeps the device alive to the end of the method, in case stopping it lets go of the last
    // other reference.
    GNRef<GNMidiDevice> kept = this;
    if (isEnabled())
        disable();
    _midiSourceIdentifier = identifier;
    if (identifier && isDeviceEnabled(this) && gDevicesActive)
        enable();
    // The table of taken events is kept per source port, so it is rebuilt once the new port is in
    // use.
    updateTakenEvents();
}

// The port is looked up by name once, in connectPorts, so a running device has to stop and start
// again to reach the new destination.
void GNMidiDevice::setMidiDestinationIdentifier(GNString* identifier)
{
    GNRef<GNMidiDevice> kept = this;
    if (isEnabled())
        disable();
    _midiDestinationIdentifier = identifier;
    if (identifier && isDeviceEnabled(this) && gDevicesActive)
        enable();
    updateTakenEvents();
}

// Call it only on a disconnected device: a second call without disconnectPorts fails the
// assertions.
void GNMidiDevice::connectPorts()
{
    GN_ASSERT_TEXT(!_sourceQueue, "!_sourceQueue");
    GN_ASSERT_TEXT(!_destinationPort, "!_destinationPort");
    if (_midiSourceIdentifier) {
        // The queue is made even when no port of that name is present; it then stays without a
        // connection and receives nothing.
        _sourceQueue = GNMidiQueue::allocAndInit();
        if (GNMidiPort* port = GNMidiPort::getSourcePortWithName(_midiSourceIdentifier))
            GNMidiConnect(port, _sourceQueue);
    }
    if (_midiDestinationIdentifier)
        _destinationPort = GNMidiPort::getDestinationPortWithName(_midiDestinationIdentifier);
}

void GNMidiDevice::disconnectPorts()
{
    _destinationPort.reset();
    if (_sourceQueue) {
        // The member is cleared first, so the device already counts as disconnected while the
        // connections go; the local reference keeps the queue alive until that is done. Calling
        // this on a disconnected device does nothing.
        GNRef<GNMidiQueue> queue = _sourceQueue.get();
        _sourceQueue.reset();
        queue->removeAllConnections();
    }
}

void GNMidiDevice::encodeWithCoder(GNCoder* coder)
{
    GNModelObject::encodeWithCoder(coder);
    // Destination, source, title: initWithCoder reads in this order. The enabled state is not part
    // of the archive; it lives in the preferences as a list of its own.
    coder->encodeObject(_midiDestinationIdentifier);
    coder->encodeObject(_midiSourceIdentifier);
    coder->encodeObject(_title);
}

void GNMidiDevice::initWithCoder(GNCoder* coder)
{
    GNModelObject::initWithCoder(coder);
    _midiDestinationIdentifier = coder->decodeObjectOfClass<GNString>();
    _midiSourceIdentifier = coder->decodeObjectOfClass<GNString>();
    _title = coder->decodeObjectOfClass<GNString>();
}

// --- The device list ----------------------------------------------------------------------

void GNMidiDevice::setDevicesActive(bool active)
{
    // Only the change from inactive to active starts devices. A repeated true does nothing more,
    // and false just clears the flag without stopping running devices.
    const bool starting = active && !gDevicesActive;
    gDevicesActive = active;
    // A list loaded before devices were active starts its enabled devices now.
    if (!starting || !gLoadedDevices)
        return;
    // Works on a copy, so a device that changes the loaded list while starting does not disturb
    // the loop.
    GNOwned<GNList> devices = GNList::allocAndInit();
    devices->addObjectsFromList(gLoadedDevices);
    for (int32_t i = 0; i < devices->getCount(); ++i) {
        auto* device = static_cast<GNMidiDevice*>(devices->getObjectAtIndex(i));
        // A device that is already running is passed over, so it is not connected twice.
        if (isDeviceEnabled(device) && !device->isEnabled())
            runLogged(device, "start", [device] { device->enable(); });
    }
    updateTakenEvents();
}

bool GNMidiDevice::areDevicesActive()
{
    return gDevicesActive;
}

GNList* GNMidiDevice::getLoadedDevices()
{
    loadDevices();
    return gLoadedDevices;
}

void GNMidiDevice::loadDevices()
{
    if (gLoadedDevices)
        return;
    // Set before anything is read or started: a call to getLoadedDevices from a starting device
    // then finds the list instead of loading again. The detached reference is the one the process
    // keeps.
    gLoadedDevices = GNList::allocAndInit().detach();
    GNList* stored = storedList("GNLoadedMidiDevices");
    for (int32_t i = 0; stored && i < stored->getCount(); ++i) {
        // The stored list is data from outside, so each object's class is checked; the loops
        // further down rely on this when they cast without a check.
        GNObject* object = stored->getObjectAtIndex(i);
        if (auto* device = dynamic_cast<GNMidiDevice*>(object))
            gLoadedDevices->addObject(device);
        else
            GNLog("GNMidiDevice: \"GNLoadedMidiDevices\" holds an object that is no MIDI device; it is left out.");
    }
    if (!gDevicesActive)
        return;
    // Starting waits until the list is complete, so each device that starts sees all the others in
    // it.
    for (int32_t i = 0; i < gLoadedDevices->getCount(); ++i) {
        auto* device = static_cast<GNMidiDevice*>(gLoadedDevices->getObjectAtIndex(i));
        if (isDeviceEnabled(device))
            runLogged(device, "start", [device] { device->enable(); });
    }
    updateTakenEvents();
}

// Only lists and stores the device; starting it is left to setDeviceEnabled.
void GNMidiDevice::addDevice(GNMidiDevice* device)
{
    GN_ASSERT(device);
    GNList* devices = getLoadedDevices();
    devices->addObject(device);
    storeList(devices, "GNLoadedMidiDevices");
    postWhenIdle(GNMidiDeviceGetListChangedNotification(), devices);
}

void GNMidiDevice::removeDevice(GNMidiDevice* device)
{
    GNList* devices = getLoadedDevices();
    if (!device || !devices->containsObjectIdenticalTo(device))
        return;
    // The list may hold the last reference, and the device is still used after it is taken out.
    GNRef<GNMidiDevice> kept = device;
    // A removed device stops acting: it leaves the enabled list and lets go
    // of its ports before it leaves the list.
    setDeviceEnabled(device, false);
    // setDeviceEnabled stops a device only if it was listed as enabled and devices are active;
    // this catches one that is running all the same.
    if (device->isEnabled())
        runLogged(device, "stop", [device] { device->disable(); });
    devices->removeObjectIdenticalTo(device);
    storeList(devices, "GNLoadedMidiDevices");
    updateTakenEvents();
    postWhenIdle(GNMidiDeviceGetListChangedNotification(), devices);
}

void GNMidiDevice::setDeviceEnabled(GNMidiDevice* device, bool enabled)
{
    GN_ASSERT(device);
    GNList* stored = storedList("GNEnabledMidiDevices");
    // Changes are made on a copy and then stored, so the preferences' own list is not altered in
    // place.
    GNOwned<GNList> list = GNList::allocAndInit();
    if (stored)
        list->addObjectsFromList(stored);
    // Compared by identity: two devices with equal titles and ports are still different, and the
    // stored list must hold this very object.
    const bool listed = list->containsObjectIdenticalTo(device);
    if (enabled && !listed) {
        // Started before it is listed: if enable throws, the exception goes to the caller and the
        // stored list is unchanged. Stopping below follows the same order.
        if (gDevicesActive)
            device->enable();
        list->addObject(device);
        storeList(list.get(), "GNEnabledMidiDevices");
        postWhenIdle(GNMidiDeviceGetEnabledNotification(), device);
    } else if (!enabled && listed) {
        if (gDevicesActive)
            device->disable();
        list->removeObjectIdenticalTo(device);
        storeList(list.get(), "GNEnabledMidiDevices");
        postWhenIdle(GNMidiDeviceGetDisabledNotification(), device);
    } else {
        // Already in the wanted state: nothing is stored, posted or rebuilt.
        return;
    }
    updateTakenEvents();
}

bool GNMidiDevice::isDeviceEnabled(GNMidiDevice* device)
{
    GNList* stored = storedList("GNEnabledMidiDevices");
    return stored && device && stored->containsObjectIdenticalTo(device);
}

int32_t GNMidiDevice::getEventKey(int32_t eventClass, int32_t channel, int32_t number) noexcept
{
    if (eventClass < 0 || eventClass > 3 || channel < 0 || channel > 15 || number < 0 || number > 127)
        return -1;
    // Each class has 16 * 128 = 2048 places. Note 60 on channel 2 is 2048 + 256 + 60 = 2364, and
    // the highest index is 6144 + 1920 + 127 = 8191, the last of the 8192 entries.
    return eventClass * 2048 + channel * 128 + number;
}

int32_t GNMidiDevice::getEventKeyOfEvent(GNMidiEvent* event) noexcept
{
    if (!event || event->isSystemExclusive())
        return -1;
    // Note on and note off share class 1, so a release finds the same entry as its key press.
    // Pitch bend has no number and uses 0; message types not listed here have no key.
    switch (event->getType()) {
    case 0xB0: return getEventKey(0, event->getChannel(), event->getControllerNumber());
    case 0x80:
    case 0x90: return getEventKey(1, event->getChannel(), event->getParameter1());
    case 0xC0: return getEventKey(2, event->getChannel(), event->getParameter1());
    case 0xE0: return getEventKey(3, event->getChannel(), 0);
    default: return -1;
    }
}

bool GNMidiDevice::isEventTakenByDevices(GNMidiEvent* event, GNMidiComponent* sourcePort) noexcept
{
    const int32_t eventKey = getEventKeyOfEvent(event);
    if (eventKey < 0 || !sourcePort)
        return false;
    // The reader must live as long as the pointer taken from it is used. A null snapshot means
    // that no device takes anything.
    GNAudioSnapshot<GNMidiTakenEvents>::Reader reader(*gTakenEvents);
    const GNMidiTakenEvents* taken = reader.get();
    return taken && taken->containsKey(sourcePort, eventKey);
}

// Builds a new table from nothing and swaps it in whole, so a reader sees the old or the new one
// but no half-filled state. The answers of acceptsEvent are sampled here, so when a device's
// answers change this has to run again before they count.
void GNMidiDevice::updateTakenEvents()
{
    GNOwned<GNMidiTakenEvents> taken = GNMidiTakenEvents::allocAndInit();
    GNOwned<GNMidiEvent> probe = GNMidiEvent::allocAndInit();
    // Looks at the list directly and does not load it; without a list the result is empty.
    for (int32_t i = 0; gLoadedDevices && i < gLoadedDevices->getCount(); ++i) {
        auto* device = static_cast<GNMidiDevice*>(gLoadedDevices->getObjectAtIndex(i));
        GNString* identifier = device->getMidiSourceIdentifier();
        if (!device->isEnabled() || !identifier)
            continue;
        GNMidiPort* port = GNMidiPort::getSourcePortWithName(identifier);
        if (!port)
            continue;
        // Asks for every key once: 3 classes * 16 channels * 128 numbers plus 16 pitch bends, 6160
        // questions for each running device with a present port.
        for (int32_t eventClass = 0; eventClass < 4; ++eventClass)
            for (int32_t channel = 0; channel < 16; ++channel)
                for (int32_t number = 0; number < (eventClass == 3 ? 1 : 128); ++number) {
                    setProbe(probe.get(), eventClass, channel, number);
                    if (device->acceptsEvent(probe.get()))
                        taken->addKey(port, getEventKey(eventClass, channel, number));
                }
    }
    // An empty table is published as null, which spares the reader the search.
    gTakenEvents->replace(taken->isEmpty() ? nullptr : taken.get());
}

// --- Device files ----------------------------------------------------------------------------

void GNMidiDevice::addArchiveClassname(const char* className)
{
    GN_ASSERT(className);
    // A name that is already registered is left alone, so repeated calls do no harm.
    for (const std::string& name : extraArchiveClassnames())
        if (name == className)
            return;
    extraArchiveClassnames().emplace_back(className);
    // The preferences need the name too, since the stored device lists hold the same classes as
    // device files.
    GNPreferences::allowStoredClassname(className);
}

bool GNMidiDevice::writeToFile(GNFilePath* path)
{
    GN_ASSERT(path);
    GNKeyValueArchiver* archiver = GNKeyValueArchiver::create();
    archiver->setOutputFormat(GNKeyValueArchiver::FormatXML);
    return archiver->writeRootObjectToFilePath(this, path);
}

namespace {

GNKeyValueUnarchiver* createDeviceUnarchiver()
{
    GNKeyValueUnarchiver* unarchiver = GNKeyValueUnarchiver::create();
    // The unarchiver is told the same names that the preferences accept, the built-in ones and
    // those added at start-up.
    for (const char* name : kArchiveClassnames)
        unarchiver->allowClassname(name);
    for (const std::string& name : extraArchiveClassnames())
        unarchiver->allowClassname(name.c_str());
    // An archive of anything but a device is refused whole.
    unarchiver->setRootClassname("GNMidiDevice");
    return unarchiver;
}

// A null root passes through without a message here; only an object of another class is logged.
// Both give null.
GNMidiDevice* deviceOfRoot(GNObject* root)
{
    auto* device = dynamic_cast<GNMidiDevice*>(root);
    if (root && !device)
        GNLog("GNMidiDevice: the file does not contain a midi device.");
    return device;
}

} // namespace

// The device is only read, neither listed nor started; addDevice and setDeviceEnabled do that.
// Null when the file gives no device.
GNMidiDevice* GNMidiDevice::createWithContentsOfFile(GNFilePath* path)
{
    GN_ASSERT(path);
    return deviceOfRoot(createDeviceUnarchiver()->decodeRootObjectFromFile(path));
}

GNMidiDevice* GNMidiDevice::createWithData(GNData* data)
{
    GN_ASSERT(data);
    return deviceOfRoot(createDeviceUnarchiver()->getRootObjectForData(data));
}
