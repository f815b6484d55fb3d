// The generic controller device: banks of mappings, the event table, the
// actions its controls make, the bank and mixer actions it carries out on a
// real mixer, learning, and its archives old and new.
#include "GNAudio/GNAudioBase.h"
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerAux.h"
#include "GNAudio/GNAudioMixerEqualizer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNAudioNullDevice.h"
#include "GNAudio/GNMidiControllerAction.h"
#include "GNAudio/GNMidiControllerDeviceDelegate.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNAudio/GNMidiEventPacket.h"
#include "GNAudio/GNMidiQueue.h"
#include "GNAudio/GNPeakingEqualizer.h"
#include "GNAudio/GNHiShelfEqualizer.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "tests/GNAudio/support/EngineTestSupport.h"
#include "tests/GNAudio/support/MidiDeviceFixtures.h"
#include "tests/support/ArchiveRoundTrip.h"
#include "tests/support/ForgedArchive.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace {

// Feeds MIDI events to controller devices and checks which action comes out, with which arguments,
// and who carries it out. An event is looked up among the mappings of the current bank; the
// resulting action is then handled by the device, applied to a mixer, or passed to the
// application, whose recorder is shared static state. Events can also arrive through the device's
// queue, where a delegate may hold them back. The archive tests write devices, or forge them field
// by field, and then use the device read back to show that its mappings still answer.
GNString* text(const char* value)
{
    return GNString::createWithCString(value);
}

GNMidiEvent* eventOf(uint8_t status, uint8_t first, uint8_t second)
{
    return GNMidiEvent::createWithBytes(status, first, second);
}

// Counts the device's bank changes as they are delivered.
class BankChangeCounter : public GNObject {
    GN_DECLARE_CLASS(BankChangeCounter)
public:
    // Observing one given device keeps bank changes of other devices out of the count.
    void observe(GNObject* device)
    {
        GNNotificationCenter::getDefaultCenter()->addObserver(this,
            GNMidiControllerDeviceGetCurrentBankChangedNotification(), device);
    }
    void handleNotification(GNNotification*) override { ++count; }
    int count = 0;

protected:
    void releaseObjects() override
    {
        // The registration is taken back before the base class releases its part, so the center is
        // not left with an observer that is going away.
        GNNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
        GNObject::releaseObjects();
    }
};

GN_DEFINE_CLASS(BankChangeCounter, GNObject) { }

class GNMidiControllerDeviceTest : public EngineTest {
protected:
    // The device's actions for the event, as the application receives them.
    std::vector<PerformedAction> performedFor(GNMidiControllerDevice* device, GNMidiEvent* event)
    {
        // The list is static and outlives a call, so it is emptied to hold just what this event
        // causes.
        RecordingApplication::performed.clear();
        // An event without an action performs nothing, and the caller gets an empty list.
        if (GNMidiControllerAction* action = device->getActionForEvent(event))
            device->performMappedAction(action);
        // Returned as a copy, so a later call does not change a result the caller still holds.
        return RecordingApplication::performed;
    }

    // Its members are reached through the class name, but the object itself has to exist while a
    // test runs.
    RecordingApplication application;
};

} // namespace

TEST_F(GNMidiControllerDeviceTest, ANewDeviceHasOneBankTitledBankOneAndNoMappings)
{
    GNOwned<GNMidiControllerDevice> device = GNMidiControllerDevice::allocAndInit();
    ASSERT_EQ(device->getBanks()->getCount(), 1);
    EXPECT_EQ(textOf(device->getCurrentBank()->getTitle()), "Bank 1");
    EXPECT_EQ(device->getCurrentBank()->getMappings()->getCount(), 0);
    EXPECT_EQ(device->getCurrentBankIndex(), 0);
    EXPECT_EQ(textOf(device->getConfigControllerClassname()), "GNMidiCtrlDevConfigCtrl");
}

namespace {

struct ActionCase {
    const char* what;
    // The columns are event class (0 controller, 1 note, 2 program change, 3 pitch bend), channel
    // from 0, number, action, lowest and highest value, channel index and index.
    MappingRow mapping;
    // The raw message: the low four bits of the first byte are the channel, so 0xB1 is controller
    // data on channel 1. A program change has no third byte, and its entry is just filler.
    uint8_t bytes[3];
    std::optional<float> value;       // "value", when the action carries one
    std::optional<bool> keyPressed;   // "keyPressed", when it carries one
};

// Channel 1 of the status byte is the channel the user counts as 2.
const ActionCase kActionCases[] = {
    { "controller 7 at the top", { 0, 1, 7, "Volume", 0.0f, 1.0f, 3, 5 }, { 0xB1, 7, 127 }, 1.0f, {} },
    { "controller 7 at the bottom", { 0, 1, 7, "Volume", 0.0f, 1.0f, 3, 5 }, { 0xB1, 7, 0 }, 0.0f, {} },
    { "controller 7 in the middle", { 0, 1, 7, "Volume", 0.0f, 1.0f, 3, 5 }, { 0xB1, 7, 64 }, 0.50394f, {} },
    { "a controller onto a range of its own", { 0, 0, 10, "Pan", -1.0f, 1.0f, 0, 0 }, { 0xB0, 10, 127 }, 1.0f, {} },
    { "pitch bend at the bottom", { 3, 0, 0, "Bend", -1.0f, 1.0f, 0, 0 }, { 0xE0, 0, 0 }, -1.0f, {} },
    { "pitch bend at the centre", { 3, 0, 0, "Bend", -1.0f, 1.0f, 0, 0 }, { 0xE0, 0, 0x40 }, 0.0f, {} },
    { "pitch bend of another number", { 3, 0, 99, "Bend", -1.0f, 1.0f, 0, 0 }, { 0xE0, 0, 0x40 }, 0.0f, {} },
    { "a note on", { 1, 9, 36, "Start", 0.0f, 1.0f, 0, 2 }, { 0x99, 36, 100 }, {}, true },
    { "a program change", { 2, 0, 4, "Recall", 0.0f, 1.0f, 7, 1 }, { 0xC0, 4, 0 }, {}, {} },
};

} // namespace

// Runs each row on a device with that single mapping. A value byte is spread over the mapping's
// range: 64 of 127 on 0 to 1 gives 0.50394. Pitch bend 0, 0x40 is 8192, and a straight scale over
// 0 to 16383 would put it at 0.00006 on -1 to 1, outside the tolerance, so the centre has to land
// on the middle itself.
TEST_F(GNMidiControllerDeviceTest, ControlsMakeTheirActionsWithValuesOnTheirRange)
{
    for (const ActionCase& c : kActionCases) {
        SCOPED_TRACE(c.what);
        GNMidiControllerDevice* device = controllerWith("Faders", nullptr, { c.mapping });
        GNMidiControllerAction* action = device->getActionForEvent(eventOf(c.bytes[0], c.bytes[1], c.bytes[2]));
        ASSERT_NE(action, nullptr);
        // The arguments are read from the action directly; it is not performed here.
        PerformedAction made { textOf(action->getName()), action->getArguments() };
        EXPECT_EQ(made.name, c.mapping.action);
        EXPECT_EQ(made.number("channel"), static_cast<float>(c.mapping.channelIndex));
        EXPECT_EQ(made.number("index"), static_cast<float>(c.mapping.index));
        // Presence is checked apart from the amount, so a note or program change that carried a
        // value would fail.
        EXPECT_EQ(made.has("value"), c.value.has_value());
        if (c.value)
            EXPECT_NEAR(made.number("value"), *c.value, 1e-5f);
        EXPECT_EQ(made.has("keyPressed"), c.keyPressed.has_value());
        // The flag is stored as a number, hence the comparison with zero.
        if (c.keyPressed)
            EXPECT_EQ(made.number("keyPressed") != 0.0f, *c.keyPressed);
    }
}

TEST_F(GNMidiControllerDeviceTest, EventsWithoutAMappingOrAnActionMakeNothing)
{
    // Besides the doubled mapping there are two without a usable action name, one with an event
    // class of 7 and one on channel 20, where a status byte can hold just 0 to 15.
    GNMidiControllerDevice* device = controllerWith("Faders", nullptr,
        { { 0, 0, 7, "First" }, { 0, 0, 7, "Second" }, { 0, 0, 8, "" }, { 0, 0, 9, nullptr }, { 7, 0, 1, "Odd" },
            { 0, 20, 1, "Channel beyond 15" } });
    std::vector<PerformedAction> performed = performedFor(device, eventOf(0xB0, 7, 1));
    ASSERT_EQ(performed.size(), 1u) << "the first of two equal mappings acts, alone";
    EXPECT_EQ(performed[0].name, "First");
    EXPECT_TRUE(device->acceptsEvent(eventOf(0xB0, 7, 1)));
    // A control without a job in this bank still belongs to the device.
    for (GNMidiEvent* event : { eventOf(0xB0, 8, 1), eventOf(0xB0, 9, 1) }) {
        SCOPED_TRACE(static_cast<int>(event->getParameter1()));
        EXPECT_EQ(device->getActionForEvent(event), nullptr);
        EXPECT_TRUE(device->acceptsEvent(event));
    }
    // Events no mapping answers; mappings outside the table answer none.
    for (GNMidiEvent* event : { eventOf(0xB0, 6, 1), eventOf(0xB1, 7, 1), eventOf(0xA0, 7, 1), eventOf(0xF8, 0, 0),
             eventOf(0xB4, 1, 1), eventOf(0xB0, 1, 1) }) {
        SCOPED_TRACE(static_cast<int>(event->getStatus()));
        // Two of these events probe the mappings outside the table. Channel 20 cut to four bits
        // would be 4, which 0xB4 would hit, and the mapping of class 7 must not answer as
        // controller 1 on channel 0.
        EXPECT_EQ(device->getActionForEvent(event), nullptr);
        EXPECT_FALSE(device->acceptsEvent(event));
    }
}

TEST_F(GNMidiControllerDeviceTest, NotesActOnReleaseOnlyForKeyReleaseSensitiveActions)
{
    struct Case {
        const char* what;
        bool sensitive;
        uint8_t bytes[3];
        // Three states: pressed, released, or no action at all.
        std::optional<bool> keyPressed;  // none: no action
    };
    const Case cases[] = {
        { "press", false, { 0x90, 60, 100 }, true },
        { "release", false, { 0x80, 60, 0 }, {} },
        { "release as a note on of velocity 0", false, { 0x90, 60, 0 }, {} },
        { "press of a sensitive action", true, { 0x90, 60, 100 }, true },
        { "release of a sensitive action", true, { 0x80, 60, 64 }, false },
        { "velocity-0 release of a sensitive action", true, { 0x90, 60, 0 }, false },
    };
    // One device serves all cases while the list of sensitive actions changes, so sensitivity has
    // to be asked for at each event and not fixed when the device is made.
    GNMidiControllerDevice* device = controllerWith("Pads", nullptr, { { 1, 0, 60, "Hold" } });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingApplication::keyReleaseActions = c.sensitive ? std::vector<std::string> { "Hold" }
                                                              : std::vector<std::string> {};
        std::vector<PerformedAction> performed = performedFor(device, eventOf(c.bytes[0], c.bytes[1], c.bytes[2]));
        // This tests whether the optional holds something, not what it holds: an expected release
        // is false and still counts as one action.
        ASSERT_EQ(performed.size(), c.keyPressed ? 1u : 0u);
        if (c.keyPressed)
            EXPECT_EQ(performed[0].number("keyPressed") != 0.0f, *c.keyPressed);
    }
}

TEST_F(GNMidiControllerDeviceTest, BanksMoveOnlyInsideAndAnnounceEachMove)
{
    GNMidiControllerDevice* device = controllerWith("Faders", nullptr, { { 0, 0, 7, "First bank" } });
    device->addBankCopyingFirst();
    device->addBankCopyingFirst();
    // Gives the first mapping of a bank; it relies on each bank having one, as copies of the first
    // bank do.
    auto mappingOfBank = [&](int32_t bank) {
        return static_cast<GNMidiControllerMapping*>(
            static_cast<GNMidiControllerBank*>(device->getBanks()->getObjectAtIndex(bank))->getMappings()->getObjectAtIndex(
                0));
    };
    // Renaming in the third bank alone leaves the first bank's name as it was, because the copies
    // have mappings of their own. The check after the steps depends on that.
    mappingOfBank(2)->setActionName(text("Third bank"));
    GNRef<BankChangeCounter> counter = GNAllocAndInit<BankChangeCounter>();
    counter->observe(device);

    struct Step {
        const char* what;
        std::function<void()> act;
        int32_t bank;
        // Bank changes announced by this step alone; a move that is refused must announce none.
        int posts;
    };
    // The steps build on each other, each starting from the bank the one before left. Removing the
    // third bank while it is current falls back to the second, which counts as one move.
    const Step steps[] = {
        { "previous on the first bank", [&] { device->selectPreviousBank(); }, 0, 0 },
        { "next", [&] { device->selectNextBank(); }, 1, 1 },
        { "next to the last", [&] { device->selectNextBank(); }, 2, 1 },
        { "next on the last bank", [&] { device->selectNextBank(); }, 2, 0 },
        { "selecting beyond the banks", [&] { EXPECT_FALSE(device->selectBank(3)); }, 2, 0 },
        { "selecting below the banks", [&] { EXPECT_FALSE(device->selectBank(-1)); }, 2, 0 },
        { "removing the current last bank", [&] { device->removeBank(device->getCurrentBank()); }, 1, 1 },
        { "previous", [&] { device->selectPreviousBank(); }, 0, 1 },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        counter->count = 0;
        step.act();
        // The notifications are queued, so the counter is right only after they have been
        // delivered.
        fireQueued();
        EXPECT_EQ(device->getCurrentBankIndex(), step.bank);
        EXPECT_EQ(counter->count, step.posts);
    }
    EXPECT_EQ(performedFor(device, eventOf(0xB0, 7, 1))[0].name, "First bank") << "the table follows the bank";

    // The last bank stays.
    device->removeBank(device->getCurrentBank());
    ASSERT_EQ(device->getBanks()->getCount(), 1);
    device->removeBank(device->getCurrentBank());
    EXPECT_EQ(device->getBanks()->getCount(), 1);
    EXPECT_NE(device->getCurrentBank(), nullptr);
}

TEST_F(GNMidiControllerDeviceTest, BankActionsSelectByValueAndByIndex)
{
    // The first mapping spreads its value over 0 to 3, one more than the highest bank index. The
    // index mappings name their bank in the last column, and 5 does not exist.
    GNMidiControllerDevice* device = controllerWith("Faders", nullptr,
        { { 0, 0, 1, "GNMidiControllerSelectBankByValueAction", 0.0f, 3.0f },
            { 0, 0, 2, "GNMidiControllerSelectBankByIndexAction", 0.0f, 1.0f, 0, 1 },
            { 0, 0, 3, "GNMidiControllerSelectBankByIndexAction", 0.0f, 1.0f, 0, 5 },
            { 0, 0, 4, "GNMidiControllerSelectNextBankAction" },
            { 0, 0, 5, "GNMidiControllerSelectPreviousBankAction" } });
    // The copies carry the same mappings, so the controllers keep answering whichever bank is
    // current.
    device->addBankCopyingFirst();
    device->addBankCopyingFirst();
    struct Case {
        const char* what;
        uint8_t controller;
        uint8_t value;
        int32_t bank;
        // Choosing by value is passed on to the application even when the bank changes. Choosing
        // by index, next and previous end in the device when they succeed.
        bool reachesTheApplication;
    };
    // The order matters, as each case starts from the bank the last one chose. Value 84 gives 3 x
    // 84 / 127 = 1.984, cut to 1, and 127 gives bank 3, which does not exist, so bank 1 stays.
    const Case cases[] = {
        { "by value 2.0", 1, 85, 2, true },            // 3 x 85 / 127 = 2.008
        { "by value 1.98, truncated", 1, 84, 1, true },
        { "by value at the top, beyond the banks", 1, 127, 1, true },
        { "by index 1", 2, 0, 1, false },
        { "by index beyond the banks", 3, 0, 1, true },
        { "next", 4, 0, 2, false },
        { "previous", 5, 0, 1, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<PerformedAction> performed = performedFor(device, eventOf(0xB0, c.controller, c.value));
        EXPECT_EQ(device->getCurrentBankIndex(), c.bank);
        EXPECT_EQ(performed.size(), c.reachesTheApplication ? 1u : 0u);
    }
}

TEST_F(GNMidiControllerDeviceTest, MixerActionsSetTheShownMixer)
{
    GNOwned<GNAudioNullDevice> output = GNAudioNullDevice::allocAndInit();
    // The driver is loaded before the mixer gets the device, since the mixer's output channels are
    // set and read below.
    output->loadDriver();
    GNOwned<GNAudioMixer> mixer = GNAudioMixer::allocAndInit();
    mixer->setDevice(output.get());
    for (int i = 0; i < 2; ++i) {
        GNAudioMixerTrack* track = GNAudioMixerTrack::create();
        track->setChannelFormat(GNAudioStereo);
        mixer->addTrack(track);
    }
    mixer->_addAux(GNAudioMixerAux::create());
    // The slot is added at the mixer and then fetched from the track, whose own processor can be
    // put into it.
    mixer->addEqualizerSlot();
    GNAudioMixerTrack* second = mixer->getVisibleTrackAtIndex(1);
    ASSERT_NE(second, nullptr);
    GNAudioMixerEqualizer* slot = second->getEqualizerAtIndex(0);
    ASSERT_NE(slot, nullptr);
    // The reference is kept so that the shelf's parameters can be read directly after actions have
    // gone through the slot.
    GNRef<GNAudioProcessor> shelf = GNHiShelfEqualizer::create();
    slot->setProcessor(shelf);
    // From here on this is the mixer that mixer actions are applied to.
    RecordingApplication::mixer = mixer.get();

    // After the range come the track and then the aux bus or equalizer slot, each counted from 0.
    // There are two tracks and one bus, so track 2 and bus 1 are missing on purpose.
    GNMidiControllerDevice* device = controllerWith("Mixer", nullptr,
        { { 0, 0, 1, "GNMixerSetMasterVolumeAction" }, { 0, 0, 2, "GNMixerSetTrackGainAction", 0, 1, 1 },
            { 0, 0, 3, "GNMixerSetTrackPanoramaAction", -1, 1, 1 }, { 0, 0, 4, "GNMixerSetTrackAuxGainAction", 0, 1, 1, 0 },
            { 0, 0, 5, "GNMixerSetTrackGainAction", 0, 1, 2 }, { 0, 0, 6, "GNMixerSetTrackAuxGainAction", 0, 1, 1, 1 },
            { 0, 0, 7, "GNMixerSetTrackEQGainAction", -12, 12, 1, 0 },
            { 0, 0, 8, "GNMixerSetTrackEQQAction", 0, 10, 1, 0 } });
    struct Case {
        const char* what;
        uint8_t controller;
        uint8_t value;
        // An entry of nullptr makes an empty function, which tests as false and marks the cases
        // the mixer cannot take.
        std::function<float()> read;  // none: the action goes to the application
        float expected;
    };
    const float position = 100.0f / 127.0f;
    // Volume, track gain and aux gain are fader positions, so 100 / 127 = 0.787 is turned into a
    // gain before it is compared. The shelf's Q runs from 0 to 10 in the mapping, but the
    // processor stores a tenth of it less 0.8, so 10 becomes 0.2.
    const Case cases[] = {
        { "master volume, left", 1, 100, [&] { return mixer->getGainForOutputChannelAtIndex(0); },
            GNAudioGainFromFaderPosition(position) },
        { "master volume, right", 1, 100, [&] { return mixer->getGainForOutputChannelAtIndex(1); },
            GNAudioGainFromFaderPosition(position) },
        { "track gain", 2, 100, [&] { return second->getGainFloatValue(); }, GNAudioGainFromFaderPosition(position) },
        { "track panorama", 3, 0, [&] { return second->getPanFloatValue(); }, -1.0f },
        { "aux send gain", 4, 100, [&] { return second->getAuxGainFloatValueAtIndex(0); },
            GNAudioGainFromFaderPosition(position) },
        { "equalizer gain", 7, 127, [&] { return shelf->getParameterValue(0); }, 12.0f },
        { "a shelf's Q on its own scale", 8, 127, [&] { return shelf->getParameterValue(2); }, 10.0f / 10.0f - 0.8f },
        { "a track beyond the visible ones", 5, 100, nullptr, 0.0f },
        { "an aux bus that does not exist", 6, 100, nullptr, 0.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<PerformedAction> performed = performedFor(device, eventOf(0xB0, c.controller, c.value));
        if (c.read) {
            // An action the mixer carried out must not be offered to the application as well.
            EXPECT_TRUE(performed.empty());
            EXPECT_NEAR(c.read(), c.expected, 1e-5f);
        } else {
            EXPECT_EQ(performed.size(), 1u);
        }
    }
    // Without a mixer shown every mixer action goes to the application.
    RecordingApplication::mixer = nullptr;
    EXPECT_EQ(performedFor(device, eventOf(0xB0, 2, 10)).size(), 1u);
    // Shelf and output are unhooked while slot, mixer and device all still exist.
    slot->setProcessor(nullptr);
    mixer->setDevice(nullptr);
}

namespace {

// Passes on what it is told to and counts what it saw.
struct LearningDelegate : GNMidiControllerDeviceDelegate {
    // Handing the event back lets it go on to its mapping; returning null ends it here, as
    // learning a control needs.
    GNMidiEvent* controllerDeviceWillHandleEvent(GNMidiControllerDevice*, GNMidiEvent* event) override
    {
        ++seen;
        return passes ? event : nullptr;
    }
    bool passes = false;
    int seen = 0;
};

} // namespace

TEST_F(GNMidiControllerDeviceTest, QueuedEventsGoThroughTheDelegateWithTheirTime)
{
    // The named port need not exist: enabling the device still gives it a queue, which the test
    // fills itself.
    GNMidiControllerDevice* device = controllerWith("Faders", "No Such Port", { { 0, 0, 7, "Volume" } });
    device->enable();
    GNMidiQueue* queue = device->getSourceQueue();
    ASSERT_NE(queue, nullptr);
    // Puts a packet straight into the queue, with a time the test can recognise in the action
    // later.
    auto queueEvent = [&](double time) {
        GNList* events = GNList::create();
        events->addObject(eventOf(0xB0, 7, 127));
        queue->receivePacket(GNMidiEventPacket::packetWithEvents(events, time));
    };
    LearningDelegate learning;
    // The delegate is a local object passed by address, so it is taken off again before the test
    // ends.
    device->setDelegate(&learning);
    EXPECT_FALSE(device->acceptsEvent(eventOf(0xB0, 7, 1))) << "learning leaves every event to other listeners";
    queueEvent(12.5);
    // The delegate sees the event and keeps it, so no action follows although a mapping fits.
    device->processQueuedEvents();
    EXPECT_EQ(learning.seen, 1);
    EXPECT_TRUE(RecordingApplication::performed.empty());

    learning.passes = true;
    queueEvent(13.25);
    device->processQueuedEvents();
    ASSERT_EQ(RecordingApplication::performed.size(), 1u);
    // 13.25 can be held exactly as a float, which allows an exact comparison. The time is that of
    // the packet, not of the processing.
    EXPECT_EQ(RecordingApplication::performed[0].number("GNAudioSystemTimeKey"), 13.25f);

    device->setDelegate(nullptr);
    EXPECT_TRUE(device->acceptsEvent(eventOf(0xB0, 7, 1)));
    // The queue's notification drains it too.
    queueEvent(14.0);
    fireQueued();
    // The list was not cleared in between, so the second entry is the event drained by the
    // notification.
    EXPECT_EQ(RecordingApplication::performed.size(), 2u);
    device->disable();
    EXPECT_EQ(device->getSourceQueue(), nullptr);
}

// --- Archives ------------------------------------------------------------------------------

namespace {

// Names the classes the archived devices are made of; each archive test below passes the list on
// when reading.
const std::initializer_list<const char*> kDeviceClasses = { "GNMidiControllerDevice", "GNMidiControllerBank",
    "GNMidiControllerMapping" };

} // namespace

TEST_F(GNMidiControllerDeviceTest, BinaryArchivesRoundTrip)
{
    // The numbers in the first mapping all differ, so two fields swapped in writing or reading
    // would show up.
    GNMidiControllerDevice* device = controllerWith("Faders", "Knobs",
        { { 0, 1, 7, "Volume", -2.0f, 3.0f, 4, 6 }, { 3, 2, 0, "Bend", -1.0f, 1.0f, 0, 1 } });
    device->setMidiDestinationIdentifier(text("Keys"));
    device->addBankCopyingFirst();
    auto* read = binaryRoundTrip<GNMidiControllerDevice>(device, kDeviceClasses);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(textOf(read->getTitle()), "Faders");
    EXPECT_EQ(textOf(read->getMidiSourceIdentifier()), "Knobs");
    EXPECT_EQ(textOf(read->getMidiDestinationIdentifier()), "Keys");
    ASSERT_EQ(read->getBanks()->getCount(), 2);
    // Looks into the second bank, so that the copied bank is shown to survive as well as the
    // first.
    auto* mapping = static_cast<GNMidiControllerMapping*>(
        static_cast<GNMidiControllerBank*>(read->getBanks()->getObjectAtIndex(1))->getMappings()->getObjectAtIndex(0));
    EXPECT_EQ(mapping->getMidiEventClass(), 0);
    EXPECT_EQ(mapping->getMidiChannel(), 1);
    EXPECT_EQ(mapping->getNoteOrControllerNumber(), 7);
    EXPECT_EQ(textOf(mapping->getActionName()), "Volume");
    EXPECT_EQ(mapping->getChannelIndex(), 4);
    EXPECT_EQ(mapping->getIndex(), 6);
    EXPECT_EQ(mapping->getMinValue(), -2.0f);
    EXPECT_EQ(mapping->getMaxValue(), 3.0f);
    // 0xE2 is pitch bend on channel 2, matching the second mapping, with the wheel at its centre.
    std::vector<PerformedAction> performed = performedFor(read, eventOf(0xE2, 0, 0x40));
    ASSERT_EQ(performed.size(), 1u) << "the table is rebuilt after reading";
    EXPECT_EQ(performed[0].name, "Bend");
}

TEST_F(GNMidiControllerDeviceTest, VersionZeroArchivesRead)
{
    GNList* mappings = GNList::create();
    // A mapping of version 0 ends before its index.
    ForgedObject* mapping = ForgedObject::createAs("GNMidiControllerMapping", 0);
    // The order of these calls is the order in which the reader takes the fields, so none may
    // move. Channel 3 and number 7 are single bytes, and the 2 after them is the channel index.
    mapping->addObject(text("Knob"))->addObject(text("Volume"))->addInt(0);
    mapping->addChar(3)->addChar(7)->addInt(2)->addFloat(0.0f)->addFloat(1.0f);
    mappings->addObject(mapping);
    ForgedObject* bank = ForgedObject::createAs("GNMidiControllerBank", 0);
    bank->addObject(text("Bank 1"))->addObject(mappings);
    GNList* banks = GNList::create();
    banks->addObject(bank);
    // A device of version 0 holds one more object before its banks.
    ForgedObject* device = ForgedObject::createAs("GNMidiControllerDevice", 0);
    // The second text is read as the source and the third as the title.
    device->addObject(text("Keys"))->addObject(text("Knobs"))->addObject(text("Old Faders"));
    // The extra object has to be consumed before the bank list; otherwise the reader would take it
    // for the banks.
    device->addObject(text("dropped"))->addObject(banks);

    auto* read = dynamic_cast<GNMidiControllerDevice*>(unarchivedGraph(archiveForgedGraph(device), kDeviceClasses));
    // The cast gives null when the result is not a device, and the test stops before using it.
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(textOf(read->getTitle()), "Old Faders");
    EXPECT_EQ(textOf(read->getMidiSourceIdentifier()), "Knobs");
    ASSERT_EQ(read->getBanks()->getCount(), 1);
    auto* readMapping = static_cast<GNMidiControllerMapping*>(read->getCurrentBank()->getMappings()->getObjectAtIndex(0));
    // The archive holds no index, so it reads as 0, while the channel index keeps its 2.
    EXPECT_EQ(readMapping->getIndex(), 0);
    EXPECT_EQ(readMapping->getChannelIndex(), 2);
    EXPECT_EQ(performedFor(read, eventOf(0xB3, 7, 127)).size(), 1u);
}

// A bank's mapping list is read after the bank and may be shared with, or
// be, another list of the archive: what a damaged archive puts in it after
// the bank took it never reaches the device as a mapping, and edits of one
// bank never reach another.
TEST_F(GNMidiControllerDeviceTest, BanksKeepOnlyTheirOwnMappingsWhateverTheArchiveSharesWithThem)
{
    struct Read {
        ForgedObject* device;
        // Emptied once written: the written graph lets go of its loop.
        GNList* loop;
    };
    struct Case {
        const char* name;
        // A plain function pointer: the lambdas that build the graphs cannot capture, and so the
        // two helpers below are static.
        Read (*forge)(GNList* mappings);
        int32_t bankCount;
        int32_t mappingCount;
    };
    static auto bankWith = [](const char* title, GNObject* mappings) {
        ForgedObject* bank = ForgedObject::createAs("GNMidiControllerBank", 0);
        bank->addObject(text(title))->addObject(mappings);
        return bank;
    };
    static auto deviceWith = [](int32_t version, GNObject* dropped, GNList* banks) {
        ForgedObject* device = ForgedObject::createAs("GNMidiControllerDevice", version);
        device->addObject(text("Keys"))->addObject(text("Knobs"))->addObject(text("Faders"));
        // Only version 0 has the extra object, so for version 1 the argument is not used.
        if (version == 0)
            device->addObject(dropped);
        device->addObject(banks);
        return device;
    };
    const Case cases[] = {
        { "the bank's mapping list is the device's bank list, read before the device takes it",
            [](GNList*) {
                // The list contains a bank whose mapping list is that same list. Passing the bank
                // as the dropped object too makes the reader meet it before the device's own bank
                // list. The list's one entry is a bank, so no mapping may remain.
                GNList* banks = GNList::create();
                ForgedObject* bank = bankWith("Bank 1", banks);
                banks->addObject(bank);
                return Read { deviceWith(0, bank, banks), banks };
            },
            1, 0 },
        { "a stray object follows the mappings",
            [](GNList* mappings) {
                // The text comes after two proper mappings, which must both survive while it is
                // left out.
                mappings->addObject(text("stray"));
                return Read { deviceWith(1, nullptr, GNList::createWithObjects(bankWith("Bank 1", mappings))), nullptr };
            },
            1, 2 },
        { "two banks share one list of mappings",
            [](GNList* mappings) {
                // Both banks point to one list object, yet each must end up with two mappings of
                // its own.
                GNList* banks = GNList::createWithObjects(bankWith("Bank 1", mappings), bankWith("Bank 2", mappings));
                return Read { deviceWith(1, nullptr, banks), nullptr };
            },
            2, 2 },
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        LogCapture log;
        // Made anew for each case, because a case may add to the list.
        GNList* mappings = GNList::create();
        for (int32_t number : { 7, 10 }) {
            ForgedObject* mapping = ForgedObject::createAs("GNMidiControllerMapping", 0);
            mapping->addObject(text("Knob"))->addObject(text("Volume"))->addInt(0);
            // Channel 0 and the controller number are written as single bytes, so the two mappings
            // answer controllers 7 and 10.
            mapping->addChar(0)->addChar(static_cast<char>(number))->addInt(2)->addFloat(0.0f)->addFloat(1.0f);
            mappings->addObject(mapping);
        }
        Read forged = each.forge(mappings);
        GNData* archive = archiveForgedGraph(forged.device);
        // The archive is already written, so emptying the list does not change it. It breaks the
        // circle of bank and list, whose references would otherwise keep each other alive.
        if (forged.loop)
            forged.loop->removeAllObjects();

        auto* read = dynamic_cast<GNMidiControllerDevice*>(unarchivedGraph(archive, kDeviceClasses));
        ASSERT_NE(read, nullptr);
        ASSERT_EQ(read->getBanks()->getCount(), each.bankCount);
        for (int32_t b = 0; b < each.bankCount; ++b) {
            auto* bank = dynamic_cast<GNMidiControllerBank*>(read->getBanks()->getObjectAtIndex(b));
            ASSERT_NE(bank, nullptr);
            GNList* readMappings = bank->getMappings();
            ASSERT_EQ(readMappings->getCount(), each.mappingCount) << "bank " << b;
            // Each entry is checked by its class, since the right count alone could still include
            // a foreign object.
            for (int32_t m = 0; m < readMappings->getCount(); ++m)
                EXPECT_NE(dynamic_cast<GNMidiControllerMapping*>(readMappings->getObjectAtIndex(m)), nullptr)
                    << "bank " << b << " mapping " << m;
        }
        // Controller 10 belongs to the second mapping, so a hit shows that the table covers more
        // than the first. With no mappings there is no action.
        EXPECT_EQ(performedFor(read, eventOf(0xB0, 10, 64)).size(), each.mappingCount > 0 ? 1u : 0u);
        // Removing a mapping takes it out of each bank once.
        read->addBankCopyingFirst();
        // The bank just added has copies of the first bank's mappings, and removal has to find the
        // matching one there too. With an empty bank there is nothing to fetch at index 0.
        if (each.mappingCount > 0)
            read->removeMappingFromAllBanks(
                static_cast<GNMidiControllerMapping*>(read->getCurrentBank()->getMappings()->getObjectAtIndex(0)));
        // Two mappings become one in each bank, and none stays none. If two banks still shared a
        // list, removing once for each bank could take both mappings out of it.
        for (int32_t b = 0; b < read->getBanks()->getCount(); ++b)
            EXPECT_EQ(static_cast<GNMidiControllerBank*>(read->getBanks()->getObjectAtIndex(b))->getMappings()->getCount(),
                std::max(each.mappingCount - 1, 0))
                << "bank " << b;
    }
}

namespace {

using GNMidiControllerDeviceHostTest = HeadlessHostTest;

} // namespace

// Without a display the host's own mixer is the one a control surface's
// mixer actions reach.
TEST_F(GNMidiControllerDeviceHostTest, MixerActionsReachTheHeadlessHostsMixer)
{
    GNAudioMixer* mixer = host->getMixer();
    ASSERT_NE(mixer, nullptr);
    // Both output channels are read below, so there must be at least two.
    ASSERT_GE(mixer->getOutputChannelGainCount(), 2);
    GNMidiControllerDevice* device = controllerWith("Mixer", nullptr, { { 0, 0, 1, "GNMixerSetMasterVolumeAction" } });
    // The action goes straight to the device, without a recording application to take it, so the
    // host's mixer is the one that must change.
    device->performMappedAction(device->getActionForEvent(eventOf(0xB0, 1, 64)));
    // Value 64 is the fader position 0.504, converted to a gain in the same way as for a mixer
    // that is shown.
    const float expected = GNAudioGainFromFaderPosition(64.0f / 127.0f);
    EXPECT_NEAR(mixer->getGainForOutputChannelAtIndex(0), expected, 1e-6f);
    EXPECT_NEAR(mixer->getGainForOutputChannelAtIndex(1), expected, 1e-6f);
}
