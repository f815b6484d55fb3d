// The user's MIDI devices: the list and the enabled set in the preferences,
// starting devices once the application allows it, their ports, the events
// they take from the port's other listeners (on the audio thread, without
// allocating), device files, and the lists surviving a restart.
#include "GNAudio/GNAudioNullDevice.h"
#include "GNAudio/GNAudioProcessorEvent.h"
#include "GNAudio/GNMidiAudioEventMapper.h"
#include "GNAudio/GNMidiControllerDeviceDelegate.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNAudio/GNMidiInstrument.h"
#include "GNAudio/GNMidiPort.h"
#include "GNAudio/GNMidiQueue.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNKeyValueArchiver.h"
#include "GNFoundation/GNNoAllocationScope.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNPreferences.h"
#include "tests/GNAudio/support/EngineTestSupport.h"
#include "tests/GNAudio/support/MidiDeviceFixtures.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestPreferences.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

GNString* text(const char* value)
{
    return GNString::createWithCString(value);
}

// The notifications of the device list, by name, in order of delivery.
class DeviceNotificationRecorder : public GNObject {
    GN_DECLARE_CLASS(DeviceNotificationRecorder)
public:
    // No sender is given, because no device exists yet when SetUp calls this; the three names
    // alone select what is recorded.
    void observe()
    {
        GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
        for (GNString* name : { GNMidiDeviceGetListChangedNotification(), GNMidiDeviceGetEnabledNotification(),
                 GNMidiDeviceGetDisabledNotification() })
            center->addObserver(this, name, nullptr);
    }
    void handleNotification(GNNotification* notification) override
    {
        // Names are kept in order and never merged, so a test that compares the whole vector also
        // fails on an extra or repeated notification.
        names.push_back(textOf(notification->getName()));
    }
    std::vector<std::string> names;

protected:
    void releaseObjects() override
    {
        // The observer leaves the center before the base class releases its part, so no
        // notification is delivered to a half-released recorder.
        GNNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
        GNObject::releaseObjects();
    }
};

GN_DEFINE_CLASS(DeviceNotificationRecorder, GNObject) { }

GNFilePath* inFolder(const TemporaryFolder& folder, const char* name)
{
    return GNFilePath::createWithPosixPath(text((folder / name).c_str()));
}

// The tests use the ports "Knobs" and "Keys", which deviceTestPorts() provides. In
// PortsRig::arrive they are index 0 and index 1.
GNMidiPort* sourcePort(const char* name)
{
    return GNMidiPort::getSourcePortWithName(text(name));
}

// Each case starts with no devices, devices inactive and empty lists in the
// preferences; the devices it added go again at its end.
class GNMidiDeviceTest : public EngineTest {
protected:
    void SetUp() override
    {
        // The order matters: the ports must be there before devices look for them, and the test
        // preferences must be in place before clearDevices(), which works on that pointer.
        EngineTest::SetUp();
        deviceTestPorts();
        preferences = useTestPreferences();
        GNMidiDevice::setDevicesActive(false);
        clearDevices();
        recorder = GNAllocAndInit<DeviceNotificationRecorder>();
        recorder->observe();
    }

    void TearDown() override
    {
        // The recorder goes first, so whatever clearing the devices posts is not recorded.
        // fireQueued() then delivers what is still waiting while the engine fixture is up, leaving
        // nothing for the next case.
        recorder.reset();
        clearDevices();
        fireQueued();
        EngineTest::TearDown();
    }

    void clearDevices() { clearMidiDevices(preferences); }

    // The names posted since the last call, delivered now.
    std::vector<std::string> posted()
    {
        // Notifications wait in a queue until fired, so the recorder is complete only after this
        // call. The swap empties it: after adding and then enabling a device, a second call
        // returns just the enabled name.
        fireQueued();
        std::vector<std::string> names;
        names.swap(recorder->names);
        return names;
    }

    // The cast gives null when the key holds something other than a list, so a caller that cannot
    // count on the list asserts on the result first.
    GNList* stored(const char* key) { return dynamic_cast<GNList*>(preferences->getObjectForKey(text(key))); }

    // Whether the device's queue is connected to the port.
    static bool listensOn(GNMidiDevice* device, GNMidiPort* port)
    {
        // A device that is not started has no source queue, so the answer is false for it, as it
        // is for a null port. The queue is compared by identity, so another device's queue on the
        // same port does not count.
        GNMidiQueue* queue = device->getSourceQueue();
        return queue && port && port->getDestinations()->containsObjectIdenticalTo(queue);
    }

    GNPreferences* preferences = nullptr;
    GNRef<DeviceNotificationRecorder> recorder;
    RecordingApplication application;
};

} // namespace

TEST_F(GNMidiDeviceTest, EnablingBeforeDevicesAreActiveOnlyRecordsTheDevice)
{
    // The first three numbers of a mapping are its event class, MIDI channel and note or
    // controller number. Channels count from zero, so { 0, 1, 7 } matches the bytes 0xB1, 7:
    // controller 7 with channel nibble 1.
    GNMidiControllerDevice* device = controllerWith("Faders", "Knobs", { { 0, 1, 7, "Volume" } });
    GNMidiDevice::addDevice(device);
    EXPECT_EQ(posted(), std::vector<std::string> { "GNMidiDeviceListChangedNotification" });

    GNMidiDevice::setDeviceEnabled(device, true);
    // Two states are told apart here. isDeviceEnabled() says whether the device is in the enabled
    // list, while the device's own isEnabled() says whether it has started. With devices inactive
    // the first is true and the second false.
    EXPECT_TRUE(GNMidiDevice::isDeviceEnabled(device));
    ASSERT_NE(stored("GNEnabledMidiDevices"), nullptr);
    EXPECT_TRUE(stored("GNEnabledMidiDevices")->containsObjectIdenticalTo(device));
    EXPECT_FALSE(device->isEnabled()) << "not started while devices are inactive";
    EXPECT_EQ(device->getSourceQueue(), nullptr);
    EXPECT_EQ(posted(), std::vector<std::string> { "GNMidiDeviceEnabledNotification" });

    // The application allows devices: the listed one starts on its port.
    GNMidiDevice::setDevicesActive(true);
    EXPECT_TRUE(device->isEnabled());
    EXPECT_TRUE(listensOn(device, sourcePort("Knobs")));
    EXPECT_FALSE(listensOn(device, sourcePort("Keys")));

    // Enabling again changes nothing and posts nothing.
    GNMidiDevice::setDeviceEnabled(device, true);
    // The count shows that the second call did not add the device to the list again.
    EXPECT_EQ(stored("GNEnabledMidiDevices")->getCount(), 1);
    EXPECT_TRUE(posted().empty());

    // A new source port reconnects the enabled device.
    device->setMidiSourceIdentifier(text("Keys"));
    // The setter does the whole move: the queue joins Keys and leaves Knobs with the device still
    // started. It posts nothing either, as the next call to posted() finds only the disabled
    // notification.
    EXPECT_TRUE(device->isEnabled());
    EXPECT_TRUE(listensOn(device, sourcePort("Keys")));
    EXPECT_FALSE(listensOn(device, sourcePort("Knobs")));

    GNMidiDevice::setDeviceEnabled(device, false);
    EXPECT_FALSE(device->isEnabled());
    EXPECT_EQ(device->getSourceQueue(), nullptr);
    EXPECT_FALSE(GNMidiDevice::isDeviceEnabled(device));
    EXPECT_EQ(posted(), std::vector<std::string> { "GNMidiDeviceDisabledNotification" });
    // Disabling again: nothing.
    GNMidiDevice::setDeviceEnabled(device, false);
    EXPECT_TRUE(posted().empty());
}

TEST_F(GNMidiDeviceTest, ADeviceOnAnAbsentPortIsEnabledAndReceivesNothing)
{
    GNMidiDevice::setDevicesActive(true);
    GNMidiControllerDevice* device = controllerWith("Gone", "No Such Port", { { 0, 0, 7, "Volume" } });
    GNMidiDevice::addDevice(device);
    // Capturing starts after the device is added, so the lines examined below can come only from
    // enabling it.
    LogCapture log;
    GNMidiDevice::setDeviceEnabled(device, true);
    EXPECT_TRUE(device->isEnabled());
    EXPECT_TRUE(log.lines().empty()) << "no message for a port that is not there";
    // The device counts as started because it has a queue; the missing port shows only in the
    // queue having no connections.
    ASSERT_NE(device->getSourceQueue(), nullptr);
    EXPECT_EQ(device->getSourceQueue()->getConnections()->getCount(), 0);
    GNOwned<GNMidiEvent> event = GNMidiEvent::allocAndInit();
    // These bytes match the device's mapping { 0, 0, 7 }, so the refusals below come from the port
    // and not from an unmapped event.
    event->setBytes(0xB0, 7, 10);
    for (const char* port : { "Knobs", "Keys" })
        EXPECT_FALSE(GNMidiDevice::isEventTakenByDevices(event.get(), sourcePort(port))) << port;
}

// Removing used to leave the device connected and acting, and listed as
// enabled, until the program ended.
TEST_F(GNMidiDeviceTest, RemovingADeviceDisablesItAndTakesItOutOfTheEnabledList)
{
    GNMidiDevice::setDevicesActive(true);
    GNMidiControllerDevice* device = controllerWith("Faders", "Knobs", { { 0, 1, 7, "Volume" } });
    // Removal takes the device out of both lists, so this reference keeps it alive for the checks
    // that follow.
    GNRef<GNMidiControllerDevice> kept = device;
    GNMidiDevice::addDevice(device);
    GNMidiDevice::setDeviceEnabled(device, true);
    GNOwned<GNMidiEvent> event = GNMidiEvent::allocAndInit();
    event->setBytes(0xB1, 7, 10);
    // The event must be taken before the removal; otherwise the false answer for the same event
    // afterwards would prove nothing.
    ASSERT_TRUE(GNMidiDevice::isEventTakenByDevices(event.get(), sourcePort("Knobs")));
    // Discards the names from adding and enabling, leaving only those of the removal for the
    // comparison at the end.
    posted();

    GNMidiDevice::removeDevice(device);
    EXPECT_FALSE(device->isEnabled());
    EXPECT_EQ(device->getSourceQueue(), nullptr);
    EXPECT_FALSE(GNMidiDevice::isDeviceEnabled(device));
    EXPECT_FALSE(stored("GNEnabledMidiDevices")->containsObjectIdenticalTo(device));
    EXPECT_FALSE(stored("GNLoadedMidiDevices")->containsObjectIdenticalTo(device));
    EXPECT_FALSE(GNMidiDevice::isEventTakenByDevices(event.get(), sourcePort("Knobs")));
    // Removal disables the device first and then announces the changed list, and observers get the
    // notifications in that order.
    EXPECT_EQ(posted(), (std::vector<std::string> { "GNMidiDeviceDisabledNotification",
                            "GNMidiDeviceListChangedNotification" }));
}

TEST_F(GNMidiDeviceTest, TitlesAnnounceTheListAndTheBaseDeviceCannotStart)
{
    GNOwned<GNMidiDevice> device = GNMidiDevice::allocAndInit();
    // The device was never added to the list, yet changing its title still posts the list
    // notification.
    device->setTitle(text("Surface"));
    EXPECT_EQ(posted(), std::vector<std::string> { "GNMidiDeviceListChangedNotification" });
    EXPECT_EQ(textOf(device->getConfigControllerClassname()), "GNMidiDeviceConfigCtrl");
    // Starting and stopping belong to subclasses: the base class raises for both, and raisedBy()
    // hands back the exception so its name can be compared.
    EXPECT_EQ(raisedBy([&] { device->enable(); }).name, "GNNotImplementedException");
    EXPECT_EQ(raisedBy([&] { device->disable(); }).name, "GNNotImplementedException");
    GNOwned<GNMidiEvent> event = GNMidiEvent::allocAndInit();
    event->setBytes(0xB0, 7, 1);
    EXPECT_FALSE(device->acceptsEvent(event.get()));
}

namespace {

// Plays nothing; keeps the status and first data byte of every MIDI event
// it is handed, in room made before the first buffer.
class HandedEventsInstrument : public GNMidiInstrument {
    GN_DECLARE_CLASS(HandedEventsInstrument)
public:
    // Notes and other events reach an instrument through separate methods. All three record into
    // the same vector, so it keeps the order in which events were handed over, whatever their
    // kind.
    void handleMidiEvent(GNMidiEvent* event, int32_t) override { record(event); }
    void noteOn(GNMidiEvent* event, int32_t) override { record(event); }
    void noteOff(GNMidiEvent* event, int32_t) override { record(event); }
    void process(float** inputs, float** outputs, int32_t frameCount) override
    {
        // The base class runs first and the zeros are written afterwards, so the output is silent
        // whatever it left in the buffers.
        GNMidiInstrument::process(inputs, outputs, frameCount);
        for (int32_t c = 0; c < getOutputChannelCount(); ++c)
            std::fill(outputs[c], outputs[c] + frameCount, 0.0f);
    }
    std::vector<std::pair<int, int>> events;

protected:
    void initObject() override
    {
        GNMidiInstrument::initObject();
        setOutputChannelFormat(GNAudioStereo);
        // This room is what lets record() run under the tripwire in PortsRig::render(). Clearing
        // the vector between renders keeps its capacity, so it is reserved only once.
        events.reserve(256);
    }

private:
    void record(GNMidiEvent* event)
    {
        // Appending below the capacity never reallocates. Once 256 events are held, further ones
        // are dropped rather than allocating on the render path.
        if (events.size() < events.capacity())
            events.emplace_back(event->getStatus(), event->getParameter1());
    }
};

GN_DEFINE_CLASS(HandedEventsInstrument, GNMidiInstrument) { }

// instrument -> mapper -> null device, the mapper listening on both ports.
struct PortsRig {
    // The buffer size is set before the driver is loaded, and the device runs only once the chain
    // is connected and updatePorts() has put the mapper on the ports.
    PortsRig()
    {
        device = GNAudioNullDevice::allocAndInit();
        device->setBufferSize(64);
        device->loadDriver();
        instrument = GNAllocAndInit<HandedEventsInstrument>();
        mapper = GNMidiAudioEventMapper::allocAndInit();
        mapper->setInputChannelFormat(GNAudioStereo);
        mapper->setOutputChannelFormat(GNAudioStereo);
        GNAudioProcessorConnect(instrument, mapper);
        GNAudioProcessorConnect(mapper, device);
        mapper->updatePorts();
        device->run();
    }
    ~PortsRig()
    {
        // Rendering stops before anything is unhooked, so no buffer passes through a chain that is
        // partly taken apart.
        device->stop();
        GNList* ports = mapper->getConnectedPorts();
        for (int32_t i = 0; i < ports->getCount(); ++i)
            mapper->disconnectPort(static_cast<GNMidiComponent*>(ports->getObjectAtIndex(i)));
        // The mapper's observations are removed while it is still alive, so later notifications,
        // such as those from the fixture's TearDown, do not reach it.
        GNNotificationCenter::getDefaultCenter()->removeObserver(mapper, nullptr, nullptr);
        mapper->disconnectFromNeighbours();
        instrument->disconnectFromNeighbours();
    }
    // Bytes arriving at a port's socket, delivered to its listeners.
    void arrive(int32_t port, std::vector<uint8_t> bytes)
    {
        // Waiting for delivery makes the call synchronous: events from successive calls keep their
        // order, and they have reached the listeners before render() runs.
        deviceTestPorts().receive(port, bytes.data(), static_cast<int32_t>(bytes.size()));
        deviceTestPorts().waitUntilDelivered();
    }
    // Two buffers, under the allocation tripwire: the mapper takes the
    // events in the first, the instrument is handed them in the second.
    void render()
    {
        // The scope lasts until the function returns, so it covers both buffers, including the
        // instrument's recording of events.
        GNNoAllocationScope tripwire;
        device->renderNextBuffer();
        device->renderNextBuffer();
    }

    GNOwned<GNAudioNullDevice> device;
    GNRef<HandedEventsInstrument> instrument;
    GNRef<GNMidiAudioEventMapper> mapper;
};

using Handed = std::vector<std::pair<int, int>>;

} // namespace

// An event an enabled device consumes does not also play the instrument;
// the same event on another port, events the device does not map, and every
// event while the device learns or is disabled, do.
TEST_F(GNMidiDeviceTest, TakenEventsAreLeftToTheDeviceByTheOtherListenersOfThePort)
{
    GNMidiDevice::setDevicesActive(true);
    // The three mappings cover three event classes: 0 is a controller change (0xB0), 1 a note
    // (0x90 and 0x80) and 3 a pitch bend (0xE0). The channel has to match as well, so controller 7
    // is mapped on channel 1 only.
    GNMidiControllerDevice* device = controllerWith("Faders", "Knobs",
        { { 0, 1, 7, "Volume" }, { 1, 0, 60, "Start" }, { 3, 0, 0, "Bend", -1.0f, 1.0f } });
    GNMidiDevice::addDevice(device);
    GNMidiDevice::setDeviceEnabled(device, true);
    PortsRig rig;

    rig.arrive(0, { 0xB1, 7, 100 });   // mapped: taken
    rig.arrive(0, { 0xB1, 8, 100 });   // another controller
    rig.arrive(0, { 0xB0, 7, 100 });   // another channel
    rig.arrive(0, { 0x90, 60, 90 });   // mapped note: taken, and its release too
    rig.arrive(0, { 0x80, 60, 0 });
    rig.arrive(0, { 0xE0, 0, 0 });     // pitch bend: taken
    rig.arrive(0, { 0xA0, 60, 5 });    // polyphonic pressure: never taken
    rig.arrive(1, { 0xB1, 7, 100 });   // the mapped event on the other port
    rig.render();
    // Of eight events, four are taken: the mapped controller, the note's press, its release and
    // the bend. The other four play in order of arrival. The last has the same bytes as the first,
    // but came in on Keys, where the device does not listen.
    EXPECT_EQ(rig.instrument->events, (Handed { { 0xB1, 8 }, { 0xB0, 7 }, { 0xA0, 60 }, { 0xB1, 7 } }));

    // The device acted on what it took.
    device->processQueuedEvents();
    std::vector<std::string> names;
    for (const PerformedAction& action : RecordingApplication::performed)
        names.push_back(action.name);
    // Four events were taken but only three actions are performed: the release of note 60 is kept
    // from the instrument without starting anything.
    EXPECT_EQ(names, (std::vector<std::string> { "Volume", "Start", "Bend" }));

    // While the device learns it takes nothing.
    struct Learning : GNMidiControllerDeviceDelegate {
        // Returning null drops the event, so the device performs no action for it even though the
        // event was queued.
        GNMidiEvent* controllerDeviceWillHandleEvent(GNMidiControllerDevice*, GNMidiEvent*) override { return nullptr; }
    } learning;
    // From here the same event goes to both sides: the instrument plays it because nothing is
    // taken, and the device's queue still gets it for the delegate to see.
    device->setDelegate(&learning);
    rig.instrument->events.clear();
    rig.arrive(0, { 0xB1, 7, 1 });
    rig.render();
    EXPECT_EQ(rig.instrument->events, (Handed { { 0xB1, 7 } }));
    // The list of performed actions is static and still holds the three from above, so it must be
    // emptied before the check that nothing was added.
    RecordingApplication::performed.clear();
    device->processQueuedEvents();
    EXPECT_TRUE(RecordingApplication::performed.empty()) << "the delegate dropped it";
    // The delegate is a local of this test and the device is used after this, so it is detached
    // before it can go out of scope.
    device->setDelegate(nullptr);

    // Disabled, it takes nothing either.
    GNMidiDevice::setDeviceEnabled(device, false);
    rig.instrument->events.clear();
    rig.arrive(0, { 0xB1, 7, 2 });
    rig.render();
    EXPECT_EQ(rig.instrument->events, (Handed { { 0xB1, 7 } }));
}

TEST_F(GNMidiDeviceTest, TheTakenCheckAllocatesNothing)
{
    GNMidiDevice::setDevicesActive(true);
    GNMidiControllerDevice* device = controllerWith("Faders", "Knobs", { { 0, 1, 7, "Volume" } });
    GNMidiDevice::addDevice(device);
    GNMidiDevice::setDeviceEnabled(device, true);
    GNOwned<GNMidiEvent> event = GNMidiEvent::allocAndInit();
    // The ports are looked up before the tripwire, since the lookup makes strings and so may
    // allocate.
    GNMidiPort* knobs = sourcePort("Knobs");
    GNMidiPort* keys = sourcePort("Keys");
    // The answers go into a plain array and are checked after the scope, so the test framework's
    // own allocations cannot set off the tripwire.
    bool answers[3] = {};
    {
        GNNoAllocationScope tripwire;
        event->setBytes(0xB1, 7, 1);
        answers[0] = GNMidiDevice::isEventTakenByDevices(event.get(), knobs);
        answers[1] = GNMidiDevice::isEventTakenByDevices(event.get(), keys);
        event->setBytes(0xF8, 0, 0);
        answers[2] = GNMidiDevice::isEventTakenByDevices(event.get(), knobs);
    }
    EXPECT_TRUE(answers[0]);
    EXPECT_FALSE(answers[1]);
    EXPECT_FALSE(answers[2]) << "a clock message belongs to no event class";
}

// The audio thread reads the table while the user-interface thread
// publishes new ones (learning on and off, the device stopped and started):
// every answer it gets is one of the tables, and the last one holds.
TEST_F(GNMidiDeviceTest, TheTakenTableIsReadOnAnotherThreadWhileDevicesChange)
{
    GNMidiDevice::setDevicesActive(true);
    GNMidiControllerDevice* device = controllerWith("Faders", "Knobs", { { 0, 1, 7, "Volume" } });
    GNMidiDevice::addDevice(device);
    GNMidiDevice::setDeviceEnabled(device, true);
    GNOwned<GNMidiEvent> event = GNMidiEvent::allocAndInit();
    event->setBytes(0xB1, 7, 1);
    GNMidiPort* knobs = sourcePort("Knobs");
    std::atomic<bool> stop { false };
    std::atomic<int64_t> reads { 0 };
    std::thread reader([&] {
        while (!stop.load(std::memory_order_acquire)) {
            // The answer is ignored because true and false are both right while the device is
            // changing. What is exercised here is reading during a change.
            GNMidiDevice::isEventTakenByDevices(event.get(), knobs);
            reads.fetch_add(1, std::memory_order_relaxed);
        }
    });
    GNMidiControllerDeviceDelegate learning;
    for (int round = 0; round < 100; ++round) {
        // Learning alternates every round and the device is off every third one, so the pattern
        // repeats after six rounds and covers all four combinations. Round 0 is learning and
        // disabled, round 1 neither, round 2 learning and enabled, round 3 only disabled.
        device->setDelegate(round % 2 ? nullptr : &learning);
        GNMidiDevice::setDeviceEnabled(device, round % 3 != 0);
    }
    device->setDelegate(nullptr);
    // Round 99 leaves the device disabled, as 99 is divisible by 3. Without this line the final
    // check would fail.
    GNMidiDevice::setDeviceEnabled(device, true);
    // The rounds may be over before the reader has been scheduled at all; waiting for 1000 reads
    // makes sure that it really ran.
    while (reads.load(std::memory_order_relaxed) < 1000)
        std::this_thread::yield();
    stop.store(true, std::memory_order_release);
    // The reader uses this function's locals by reference, so it must be joined before they go.
    // The last check then runs with no other reader.
    reader.join();
    EXPECT_TRUE(GNMidiDevice::isEventTakenByDevices(event.get(), knobs));
}

// --- Device files -----------------------------------------------------------------------

TEST_F(GNMidiDeviceTest, ADeviceFileReadsBackAndAnotherRootIsRefused)
{
    TemporaryFolder folder;
    GNMidiControllerDevice* device = controllerWith("Faders", "Knobs",
        { { 0, 1, 7, "GNMixerSetTrackGainAction", 0.0f, 1.0f, 2, 0 }, { 1, 9, 36, "Start", 0.0f, 0.0f, 0, 4 } });
    device->setMidiDestinationIdentifier(text("Keys"));
    // The bank is copied after the mappings are in place, so the file holds two banks with the
    // same two mappings, and the checks below can read them from the second.
    device->addBankCopyingFirst();
    GNFilePath* path = inFolder(folder, "Faders.xml");
    ASSERT_TRUE(device->writeToFile(path));

    GNMidiDevice* read = GNMidiDevice::createWithContentsOfFile(path);
    // The file is read through the base class, so the cast shows that the root's own class was
    // restored and not just a plain device.
    auto* controller = dynamic_cast<GNMidiControllerDevice*>(read);
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(textOf(controller->getTitle()), "Faders");
    EXPECT_EQ(textOf(controller->getMidiSourceIdentifier()), "Knobs");
    EXPECT_EQ(textOf(controller->getMidiDestinationIdentifier()), "Keys");
    ASSERT_EQ(controller->getBanks()->getCount(), 2);
    auto* bank = static_cast<GNMidiControllerBank*>(controller->getBanks()->getObjectAtIndex(1));
    EXPECT_EQ(textOf(bank->getTitle()), "Bank 2");
    ASSERT_EQ(bank->getMappings()->getCount(), 2);
    auto* note = static_cast<GNMidiControllerMapping*>(bank->getMappings()->getObjectAtIndex(1));
    EXPECT_EQ(note->getMidiEventClass(), 1);
    EXPECT_EQ(note->getMidiChannel(), 9);
    EXPECT_EQ(note->getNoteOrControllerNumber(), 36);
    EXPECT_EQ(textOf(note->getActionName()), "Start");
    EXPECT_EQ(note->getIndex(), 4);
    GNOwned<GNMidiEvent> event = GNMidiEvent::allocAndInit();
    event->setBytes(0xB1, 7, 127);
    EXPECT_NE(controller->getMappingForEvent(event.get()), nullptr) << "the table is rebuilt after reading";

    // Other roots: a bank, a plain value, a class no device file may make.
    struct Other {
        const char* what;
        GNObject* root;
    };
    // The array below holds bare pointers, so this owner has to outlive the loop.
    GNOwned<GNMidiQueue> queue = GNMidiQueue::allocAndInit();
    const Other others[] = { { "a bank", GNMidiControllerBank::create() }, { "a string", text("Faders") },
        { "a queue", queue.get() } };
    for (const Other& other : others) {
        SCOPED_TRACE(other.what);
        GNFilePath* otherPath = inFolder(folder, "Other.xml");
        GNKeyValueArchiver* archiver = GNKeyValueArchiver::create();
        // Writing succeeds for every one of these roots; the refusal comes only when the file is
        // read as a device.
        ASSERT_TRUE(archiver->writeRootObjectToFilePath(other.root, otherPath));
        // Capturing begins after the write, so a logged line can come only from the refused read.
        LogCapture log;
        EXPECT_EQ(GNMidiDevice::createWithContentsOfFile(otherPath), nullptr);
        EXPECT_FALSE(log.lines().empty());
    }
}

// --- A restart ------------------------------------------------------------------------------

namespace {

// Call this before anything reads the preferences or the device lists, as both child processes do,
// so that the lists come from this file.
void usePreferencesFile(const std::string& path)
{
    GNPreferences::setPreferencesFilePath(GNFilePath::createWithPosixPath(text(path.c_str())));
}

} // namespace

// The first run: two devices, the second enabled, stored in the
// preferences file.
GN_TEST_CHILD(StoreDevices)
{
    // A child process does not go through the test fixture, so it makes its own autorelease pool,
    // marks its thread as the main one and creates the ports before using devices.
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNThread::getCurrentThread()->setMainThread(true);
    deviceTestPorts();
    usePreferencesFile(arguments.at(0));
    GNMidiDevice::setDevicesActive(true);
    GNMidiDevice::addDevice(controllerWith("Idle", "Keys", { { 0, 0, 1, "Modulate" } }));
    GNMidiControllerDevice* faders =
        controllerWith("Faders", "Knobs", { { 0, 1, 7, "GNMixerSetTrackGainAction", 0.0f, 1.0f, 3, 0 } });
    // Faders gets a second bank while Idle keeps one, so the bank counts told by the next run show
    // that each device got its own contents back.
    faders->addBankCopyingFirst();
    GNMidiDevice::addDevice(faders);
    GNMidiDevice::setDeviceEnabled(faders, true);
    // The process ends right after this, so the preferences are written explicitly here.
    GNPreferences::getSharedPreferences()->writeToStore();
    return 0;
}

// The next run: what the preferences file gives back, told line by line.
GN_TEST_CHILD(LoadDevices)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNThread::getCurrentThread()->setMainThread(true);
    deviceTestPorts();
    usePreferencesFile(arguments.at(0));
    // Devices are allowed before the stored lists are first asked for, so a device listed as
    // enabled has to come up started from loading alone.
    GNMidiDevice::setDevicesActive(true);
    GNList* devices = GNMidiDevice::getLoadedDevices();
    sendLineToParent("count " + std::to_string(devices->getCount()));
    for (int32_t i = 0; i < devices->getCount(); ++i) {
        auto* device = static_cast<GNMidiDevice*>(devices->getObjectAtIndex(i));
        std::string line = textOf(device->getTitle());
        // "listed" is the stored enabled set and "started" is the device's own state. Both are
        // told because one can hold without the other.
        line += GNMidiDevice::isDeviceEnabled(device) ? " listed" : " unlisted";
        line += device->isEnabled() ? " started" : " stopped";
        if (auto* controller = dynamic_cast<GNMidiControllerDevice*>(device))
            line += " banks " + std::to_string(controller->getBanks()->getCount());
        sendLineToParent(line);
    }
    GNOwned<GNMidiEvent> event = GNMidiEvent::allocAndInit();
    // These bytes match the mapping { 0, 1, 7 } of Faders on Knobs. The answer shows whether the
    // loaded device really takes events, beyond reporting itself as started.
    event->setBytes(0xB1, 7, 127);
    sendLineToParent(GNMidiDevice::isEventTakenByDevices(event.get(), sourcePort("Knobs")) ? "knob taken" : "knob free");
    return 0;
}

TEST_F(GNMidiDeviceTest, DeviceListsSurviveARestartThroughThePreferencesFile)
{
    TemporaryFolder folder;
    for (const char* form : { "Preferences.plist", "Preferences.xml", "Preferences" }) {
        SCOPED_TRACE(form);
        // Each form has its own file name in the folder, so no round can read what an earlier one
        // stored.
        const std::string path = (folder / form).string();
        {
            // The inner block ends the first child before the second starts, and its exit code 0
            // confirms that it got past writing the store.
            TestChildProcess first("StoreDevices", { path });
            ASSERT_TRUE(first.isStarted());
            ASSERT_EQ(first.wait(), 0);
        }
        TestChildProcess second("LoadDevices", { path });
        ASSERT_TRUE(second.isStarted());
        EXPECT_EQ(second.readLine(), "count 2");
        // The lines follow the order in which the devices were added. Idle was never enabled, so
        // it is unlisted and stopped although devices are active.
        EXPECT_EQ(second.readLine(), "Idle unlisted stopped banks 1");
        EXPECT_EQ(second.readLine(), "Faders listed started banks 2");
        EXPECT_EQ(second.readLine(), "knob taken");
        EXPECT_EQ(second.wait(), 0);
    }
}

// A store whose device list holds other objects gives only the devices; one
// that would make a class no preference may hold is set aside whole.
TEST_F(GNMidiDeviceTest, StoredDeviceListsMakeOnlyDevices)
{
    TemporaryFolder folder;
    struct Store {
        const char* what;
        // A function and not an object, so each round makes its own object when it needs it.
        std::function<GNObject*()> other;
        const char* expected;
    };
    const Store stores[] = {
        { "a string among the devices", [] { return text("Faders"); }, "count 1" },
        { "a bank among the devices", [] { return GNMidiControllerBank::create(); }, "count 1" },
        { "a queue among the devices", [] { return GNMidiQueue::create(); }, "count 0" },
    };
    for (const Store& store : stores) {
        SCOPED_TRACE(store.what);
        GNList* devices = GNList::create();
        // The foreign object comes first, so a count of 1 also shows that reading goes on past it
        // to the device behind it.
        devices->addObject(store.other());
        devices->addObject(controllerWith("Faders", "Knobs", { { 0, 1, 7, "Volume" } }));
        GNDictionary* dictionary = GNDictionary::create();
        // The list is written straight under the preferences key, bypassing addDevice(), which
        // could not be given such objects.
        dictionary->setObjectForKey(devices, text("GNLoadedMidiDevices"));
        GNFilePath* path = inFolder(folder, "Preferences.xml");
        ASSERT_TRUE(GNKeyValueArchiver::create()->writeRootObjectToFilePath(dictionary, path));
        TestChildProcess child("LoadDevices", { textOf(path->getPosixPath()) });
        ASSERT_TRUE(child.isStarted());
        // Only the count line is read. When a device survives, the child also sends a line for it,
        // and the line about the knob always follows.
        EXPECT_EQ(child.readLine(), store.expected);
        EXPECT_EQ(child.wait(), 0);
        // Removes any file named like the store with a trailing ~, so that the next round starts
        // without it. The result is ignored, since there may be no such file.
        std::remove((textOf(path->getPosixPath()) + "~").c_str());
    }
}
