// The generic controller's configuration window on the headless display:
// learning controls from incoming events, the mapping table's cells and
// edits, choosing actions, banks, and the input port.
#include "GNAudio/GNMidiControllerBank.h"
#include "GNAudio/GNMidiControllerMapping.h"
#include "GNAudio/GNMidiEvent.h"
#include "GNAudio/GNMidiPort.h"
#include "GNAudio/UserInterface/GNMidiCtrlDevConfigCtrl.h"
#include "GNFoundation/GNList.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNTableColumn.h"
#include "GNUserInterface/GNTextField.h"
#include "GNUserInterface/GNWindow.h"
#include "tests/GNAudio/UserInterface/MidiConfigFixture.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class GNMidiCtrlDevConfigCtrlTest : public MidiConfigTest {
protected:
    // The fixture holds its own references to the device and to the window's controller, as plain
    // pointers that TearDown() releases. The device is set before the window shows, and the
    // pending events are handled before a test asks which window is main.
    void SetUp() override
    {
        MidiConfigTest::SetUp();
        // Row 1 plays the volume on controller 74 of channel 3; row 2 is a
        // note of channel 1; row 3 a program change.
        device = controllerWith("Faders", "Knobs",
            { { 0, 2, 74, "SetVolume", -1.0f, 1.0f }, { 1, 0, 60, "Recall" }, { 2, 0, 5, "Jump" } });
        device->retain();
        controller = GNMidiCtrlDevConfigCtrl::allocAndInit().detach();
        controller->setDevice(device);
        controller->showWindow();
        dispatchPending();
    }

    void TearDown() override
    {
        // Some tests close the window themselves, so it is closed here only if it still shows.
        // Pending events are then handled while both objects are alive, and the references are
        // given back after that.
        if (controller->getWindow() && controller->isWindowVisible())
            controller->close();
        dispatchPending();
        controller->release();
        device->release();
        MidiConfigTest::TearDown();
    }

    // The bank defaults to the first one, not to the device's current one, so tests that add banks
    // have to name the bank they mean. Both indices must exist. Rows are counted from zero, and a
    // row's index shifts when a mapping before it is removed.
    GNMidiControllerMapping* mapping(int32_t row, int32_t bank = 0)
    {
        auto* banks = device->getBanks();
        return static_cast<GNMidiControllerMapping*>(
            static_cast<GNMidiControllerBank*>(banks->getObjectAtIndex(bank))->getMappings()->getObjectAtIndex(row));
    }

    // What the table shows in the cell.
    std::string shown(int32_t row, const char* column)
    {
        // Asks the controller directly for the value it would give the table, so nothing has to be
        // drawn. A result that is no string reads as "?", which keeps it apart from a cell that is
        // deliberately empty.
        GNObject* value = controller->getObjectValue(controller->getTableView(), row,
            controller->getColumnWithTitle(column));
        auto* text = dynamic_cast<GNString*>(value);
        return text ? textOf(text) : "?";
    }

    bool editable(int32_t row, const char* column)
    {
        return controller->tableViewShouldEditCellInPlace(controller->getTableView(), row,
            controller->getColumnWithTitle(column));
    }

    // Hands over the text as the table does after an edit in place, but without asking
    // tableViewShouldEditCellInPlace() first. Whether the cell may be edited is checked
    // separately, with editable().
    void edit(int32_t row, const char* column, const char* value)
    {
        controller->setObjectValue(controller->getTableView(), str(value), row,
            controller->getColumnWithTitle(column));
    }

    // The event as the device takes it from its port: the window sees it
    // first, then what it hands back acts.
    std::vector<PerformedAction> receive(uint8_t status, uint8_t first, uint8_t second)
    {
        // The record is shared by the whole application object, so it is cleared first and the
        // result holds the actions of this event alone.
        RecordingApplication::performed.clear();
        GNMidiEvent* event = GNMidiEvent::createWithBytes(status, first, second);
        // Once the window is closed the device has no delegate and the event goes on unchanged.
        // While the window learns, the delegate returns null, which swallows the event so that no
        // mapping is looked up.
        if (GNMidiControllerDeviceDelegate* delegate = device->getDelegate())
            event = delegate->controllerDeviceWillHandleEvent(device, event);
        if (event)
            if (GNMidiControllerAction* action = device->getActionForEvent(event))
                device->performMappedAction(action);
        return RecordingApplication::performed;
    }

    void perform(const char* name)
    {
        controller->performAction(GNAction::createWithName(str(name)));
    }

    GNMidiControllerDevice* device = nullptr;
    GNMidiCtrlDevConfigCtrl* controller = nullptr;
};

} // namespace

TEST_F(GNMidiCtrlDevConfigCtrlTest, TheWindowShowsTheDeviceAndIsMainWhileItLearns)
{
    ASSERT_NE(controller->getWindow(), nullptr);
    // Being the main window is a condition for learning, as the test with a second window shows,
    // so it is checked right after the window opens.
    EXPECT_EQ(application->getMainWindow(), controller->getWindow());
    EXPECT_EQ(device->getDelegate(), static_cast<GNMidiControllerDeviceDelegate*>(controller));
    EXPECT_EQ(textOf(controller->getTitleTextField()->getStringValue()), "Faders");
    EXPECT_EQ(controller->getTableView()->getNumberOfRows(), 3);
    EXPECT_EQ(textOf(controller->getBankPopUp()->getItemTitleAtIndex(0)), "Bank 1");
    ASSERT_EQ(controller->getMidiSourcePopUp()->getItemCount(), 3);
    EXPECT_EQ(textOf(controller->getMidiSourcePopUp()->getItemTitleAtIndex(0)), "None");
    EXPECT_EQ(textOf(controller->getMidiSourcePopUp()->getItemTitleAtIndex(1)), "Knobs");
    EXPECT_EQ(textOf(controller->getMidiSourcePopUp()->getItemTitleAtIndex(2)), "Keys");
    // The device was made with "Knobs" as its source, which is item 1 because "None" takes item 0.
    EXPECT_EQ(controller->getMidiSourcePopUp()->getIntValue(), 1);
}

TEST_F(GNMidiCtrlDevConfigCtrlTest, LearningTurnsTheSelectedRowIntoTheIncomingControlAndActsOnNothing)
{
    struct Case {
        const char* what;
        uint8_t bytes[3];
        const char* event;  // row 2 afterwards: Event, CH and NUM
        const char* channel;
        const char* number;
        int32_t eventClass;
    };
    // The low half of the status byte is the channel counted from zero, and the cell shows it
    // counted from one: 0xB2 is channel 3, 0x94 is channel 5. Events that are not learnt, such as
    // a note off or aftertouch, are expected to leave the starting values Note, 1 and 60. A pitch
    // bend has no number, so its cell is empty.
    const Case kCases[] = {
        { "control change 74 on channel 3", { 0xB2, 74, 100 }, "Controller", "3", "74", 0 },
        { "a note off", { 0x82, 60, 0 }, "Note", "1", "60", 1 },
        { "all notes off (controller 123)", { 0xB0, 123, 0 }, "Note", "1", "60", 1 },
        { "a note on of velocity 0", { 0x94, 36, 0 }, "Note", "5", "36", 1 },
        { "a program change", { 0xC7, 9, 0 }, "Program Change", "8", "9", 2 },
        { "a pitch bend", { 0xE1, 0, 64 }, "Pitch Bend", "2", "", 3 },
        { "aftertouch", { 0xD0, 10, 0 }, "Note", "1", "60", 1 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Row index 1 is put back to a note 60 on the first channel before each case; otherwise an
        // event that must be ignored could not be told from one that left the previous case's
        // result. The value comes first in these calls, then the row.
        device->setMappingEventClassInAllBanks(1, 1);
        device->setMappingChannelInAllBanks(0, 1);
        device->setMappingNumberInAllBanks(60, 1);
        controller->getTableView()->selectRow(1);
        // Row 1 answers control change 74 on channel 3 with an action: it
        // stays silent while the window learns.
        EXPECT_TRUE(receive(c.bytes[0], c.bytes[1], c.bytes[2]).empty());
        EXPECT_EQ(shown(1, "Event"), c.event);
        EXPECT_EQ(shown(1, "CH"), c.channel);
        EXPECT_EQ(shown(1, "NUM"), c.number);
        EXPECT_EQ(mapping(1)->getMidiEventClass(), c.eventClass);
        // The first row has the same controller and channel as the first case and must keep them:
        // learning writes to the selected row alone.
        EXPECT_EQ(shown(0, "NUM"), "74");
    }
}

TEST_F(GNMidiCtrlDevConfigCtrlTest, EventsActAsUsualWithoutASelectedRowOrWhileAnotherWindowIsMain)
{
    controller->getTableView()->deselectAll();
    std::vector<PerformedAction> performed = receive(0xB2, 74, 127);
    ASSERT_EQ(performed.size(), 1u);
    EXPECT_EQ(performed[0].name, "SetVolume");
    // The control's value 127 is the top of its range, so it maps to the mapping's maximum of 1.0.
    EXPECT_FLOAT_EQ(performed[0].number("value"), 1.0f);

    // A row is selected this time, so the other window being main is the one thing left that can
    // keep the controller from learning.
    controller->getTableView()->selectRow(1);
    GNWindow* other = makeTopLevelWindow(50, 50);
    other->makeKeyAndOrderFront();
    dispatchPending();
    // Makes sure the other window really took over as main; without that, the checks below would
    // say nothing about the case.
    ASSERT_NE(application->getMainWindow(), controller->getWindow());
    EXPECT_EQ(receive(0xB2, 74, 0).size(), 1u);
    EXPECT_EQ(mapping(1)->getMidiEventClass(), 1);  // nothing learnt
    other->orderOut();
    other->release();
}

TEST_F(GNMidiCtrlDevConfigCtrlTest, LearningChangesOnlyTheCurrentBank)
{
    // Adding a bank also makes it the current one, so learning is now expected in bank 1 while
    // bank 0 keeps its note 60. Edits made by hand in the event columns behave differently and
    // reach all banks.
    perform("GNAddBankAction");
    ASSERT_EQ(device->getCurrentBankIndex(), 1);
    controller->getTableView()->selectRow(1);
    receive(0xB2, 74, 100);
    EXPECT_EQ(mapping(1, 1)->getMidiEventClass(), 0);
    EXPECT_EQ(mapping(1, 1)->getNoteOrControllerNumber(), 74);
    EXPECT_EQ(mapping(1, 0)->getMidiEventClass(), 1);
    EXPECT_EQ(mapping(1, 0)->getNoteOrControllerNumber(), 60);
}

TEST_F(GNMidiCtrlDevConfigCtrlTest, HidingTheWindowEndsLearningAndTheDeviceActsAgain)
{
    controller->getTableView()->selectRow(1);
    controller->close();
    dispatchPending();
    EXPECT_EQ(device->getDelegate(), nullptr);
    // The row is still selected, yet without a delegate the event goes straight to the mappings,
    // where the first row answers it with its action.
    EXPECT_EQ(receive(0xB2, 74, 127).size(), 1u);
    EXPECT_EQ(mapping(1)->getMidiEventClass(), 1);
}

TEST_F(GNMidiCtrlDevConfigCtrlTest, CellsShowWhatTheActionTakesAndOnlyThoseCanBeEdited)
{
    struct Case {
        int32_t row;
        const char* column;
        const char* shown;
        bool editable;
    };
    // Which cells are filled depends on the parameters the action takes: MIN and MAX need "value",
    // INX needs "index" and CN needs "channel". A cell for a parameter that is not taken is empty
    // and locked. The event columns and the title do not depend on the action.
    const Case kCases[] = {
        { 0, "Action", "Set Volume", true },
        { 0, "MIN", "-1.0", true },
        { 0, "MAX", "1.0", true },
        { 0, "CN", "1", true },       // "channel" taken
        { 0, "INX", "", false },      // no "index"
        { 1, "Action", "Recall", true },
        { 1, "MIN", "", false },      // no "value"
        { 1, "MAX", "", false },
        { 1, "INX", "1", true },
        { 1, "CN", "1", true },
        { 2, "CN", "", false },
        { 2, "Event", "Program Change", true },
        { 2, "NUM", "5", true },
        { 2, "Title", "", true },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.row) + " " + c.column);
        EXPECT_EQ(shown(c.row, c.column), c.shown);
        EXPECT_EQ(editable(c.row, c.column), c.editable);
    }
    // Event class 3 is a pitch bend, which carries no number. The NUM cell therefore empties and
    // locks, although the row's action has not changed.
    device->setMappingEventClassInAllBanks(3, 2);
    EXPECT_EQ(shown(2, "NUM"), "");
    EXPECT_FALSE(editable(2, "NUM"));
}

TEST_F(GNMidiCtrlDevConfigCtrlTest, EditedEventFieldsGoToEveryBankAndTheRestToThisBank)
{
    perform("GNAddBankAction");
    perform("GNAddBankAction");
    ASSERT_EQ(device->getBanks()->getCount(), 3);
    // Channels are typed counted from one and stored from zero, so "16" becomes 15. CN works the
    // same way, where "4" becomes index 3.
    edit(0, "CH", "16");
    edit(0, "NUM", "21");
    edit(0, "Title", "Fader");
    edit(0, "Event", "Note");
    edit(0, "MIN", "-0.5");
    edit(0, "CN", "4");
    for (int32_t bank = 0; bank < 3; ++bank) {
        SCOPED_TRACE(bank);
        EXPECT_EQ(mapping(0, bank)->getMidiChannel(), 15);
        EXPECT_EQ(mapping(0, bank)->getNoteOrControllerNumber(), 21);
        EXPECT_EQ(textOf(mapping(0, bank)->getTitle()), "Fader");
        EXPECT_EQ(mapping(0, bank)->getMidiEventClass(), 1);
    }
    // The current bank is the last one added.
    EXPECT_FLOAT_EQ(mapping(0, 2)->getMinValue(), -0.5f);
    EXPECT_EQ(mapping(0, 2)->getChannelIndex(), 3);
    // The first bank keeps the values the fixture gave it, which shows that MIN and CN were
    // written to the current bank alone.
    EXPECT_FLOAT_EQ(mapping(0, 0)->getMinValue(), -1.0f);
    EXPECT_EQ(mapping(0, 0)->getChannelIndex(), 0);
    // Out of range: clamped to the field's range.
    edit(0, "CH", "40");
    EXPECT_EQ(mapping(0, 1)->getMidiChannel(), 15);
    edit(0, "CH", "0");
    // "0" lies below the lowest channel, so it is clamped to 1, which is stored as 0.
    EXPECT_EQ(mapping(0, 1)->getMidiChannel(), 0);
    // Not a number: nothing changes.
    edit(0, "NUM", "loud");
    EXPECT_EQ(mapping(0, 1)->getNoteOrControllerNumber(), 21);
}

TEST_F(GNMidiCtrlDevConfigCtrlTest, ChoosingAnActionTakesItsRegisteredRange)
{
    struct Case {
        const char* action;  // null: the blank item
        const char* min;
        const char* max;
        float minimum;
        float maximum;
    };
    // The cases build on each other, as all of them change the same row. "Jump" has to replace the
    // range of -1 to 1 that "SetVolume" left with its own 0 to 0. "Recall" takes no value, so its
    // cells are empty although the stored range is 0 to 0.
    const Case kCases[] = {
        { "SetVolume", "-1.0", "1.0", -1.0f, 1.0f },
        { "Jump", "0.0", "0.0", 0.0f, 0.0f },
        { "Recall", "", "", 0.0f, 0.0f },
        { nullptr, "", "", 0.0f, 0.0f },
    };
    GNMenu* menu = GNActionPool::getSharedActionPool()->createFullMenuForGroup(nullptr);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.action ? c.action : "blank");
        controller->getTableView()->selectRow(2);
        // Item 0 of the full menu is the blank one, which takes the action off the row; the
        // mapping's action name is null afterwards.
        GNMenuItem* item = c.action ? itemForAction(menu, c.action) : menu->getItemAtIndex(0);
        ASSERT_NE(item, nullptr);
        // The action carries the chosen menu item, as one sent from the menu would, and the
        // controller has to work out from it which action the row gets.
        GNAction* action = GNAction::createWithName(str("GNActionPoolMenuAction"));
        action->setMenuItem(item);
        controller->performAction(action);
        EXPECT_EQ(mapping(2)->getActionName() ? textOf(mapping(2)->getActionName()) : "", c.action ? c.action : "");
        EXPECT_EQ(shown(2, "MIN"), c.min);
        EXPECT_EQ(shown(2, "MAX"), c.max);
        if (c.action) {
            EXPECT_FLOAT_EQ(mapping(2)->getMinValue(), c.minimum);
            EXPECT_FLOAT_EQ(mapping(2)->getMaxValue(), c.maximum);
        }
    }
}

TEST_F(GNMidiCtrlDevConfigCtrlTest, BanksAreAddedAsCopiesAndTheLastOneStays)
{
    // With a single bank the command does nothing, because a device keeps at least one bank.
    perform("GNRemoveBankAction");
    EXPECT_EQ(device->getBanks()->getCount(), 1);
    perform("GNAddBankAction");
    ASSERT_EQ(device->getBanks()->getCount(), 2);
    EXPECT_EQ(device->getCurrentBankIndex(), 1);
    EXPECT_EQ(controller->getBankPopUp()->getItemCount(), 2);
    EXPECT_EQ(textOf(controller->getBankPopUp()->getItemTitleAtIndex(1)), "Bank 2");
    EXPECT_EQ(controller->getBankPopUp()->getIntValue(), 1);
    EXPECT_EQ(textOf(mapping(0, 1)->getActionName()), "SetVolume");
    controller->getBankPopUp()->selectItemAtIndex(0);
    // Selecting the item changes only the pop-up; the device follows when the action reaches the
    // controller, so both steps are needed.
    perform("GNChooseBankAction");
    EXPECT_EQ(device->getCurrentBankIndex(), 0);
    perform("GNRemoveBankAction");
    EXPECT_EQ(device->getBanks()->getCount(), 1);
    EXPECT_EQ(device->getCurrentBankIndex(), 0);
    // The numbering closes up after a removal: the bank that is left stands at index 0 and reads
    // "Bank 1".
    EXPECT_EQ(textOf(device->getCurrentBank()->getTitle()), "Bank 1");
}

TEST_F(GNMidiCtrlDevConfigCtrlTest, MappingsAreAddedToAndRemovedFromEveryBank)
{
    perform("GNAddBankAction");
    perform("GNAddMappingAction");
    EXPECT_EQ(controller->getTableView()->getNumberOfRows(), 4);
    perform("GNRemoveMappingAction");  // no row selected
    EXPECT_EQ(controller->getTableView()->getNumberOfRows(), 4);
    controller->getTableView()->selectRow(0);
    perform("GNRemoveMappingAction");
    EXPECT_EQ(controller->getTableView()->getNumberOfRows(), 3);
    // The mappings are rows shared across banks, so adding and removing must leave both banks with
    // the same count: 3 + 1 - 1 = 3.
    for (int32_t bank = 0; bank < 2; ++bank)
        EXPECT_EQ(static_cast<GNMidiControllerBank*>(device->getBanks()->getObjectAtIndex(bank))
                      ->getMappings()
                      ->getCount(),
            3);
    // The first row is gone, so the former second row has moved up to index 0.
    EXPECT_EQ(textOf(mapping(0)->getActionName()), "Recall");
}

TEST_F(GNMidiCtrlDevConfigCtrlTest, ThePortPopUpAndTheTitleFieldSetTheDevice)
{
    controller->getMidiSourcePopUp()->selectItemAtIndex(2);
    perform("GNChooseMidiSourcePortAction");
    EXPECT_EQ(textOf(device->getMidiSourceIdentifier()), "Keys");
    controller->getMidiSourcePopUp()->selectItemAtIndex(0);
    perform("GNChooseMidiSourcePortAction");
    // "None" is stored as a null identifier and not as the text of the menu item.
    EXPECT_EQ(device->getMidiSourceIdentifier(), nullptr);
    EXPECT_EQ(controller->getMidiSourcePopUp()->getIntValue(), 0);

    // Setting the field's text does not reach the device by itself; the controller takes the text
    // over when the action arrives.
    controller->getTitleTextField()->setStringValue(str("Desk"));
    perform("GNSetTitleAction");
    EXPECT_EQ(textOf(device->getTitle()), "Desk");
}
