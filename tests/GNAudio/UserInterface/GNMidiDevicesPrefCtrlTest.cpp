// The MIDI preference pages in a preferences panel of their own on the
// headless display: the device list (adding, removing, enabling, editing,
// device files in and out) and the port rows.
#include "GNAudio/GNMidiControllerBank.h"
#include "GNAudio/GNMidiPort.h"
#include "GNAudio/UserInterface/GNMidiCtrlDevConfigCtrl.h"
#include "GNAudio/UserInterface/GNMidiDeviceConfigCtrl.h"
#include "GNAudio/UserInterface/GNMidiDevicesPrefCtrl.h"
#include "GNAudio/UserInterface/GNMidiPortPrefCtrl.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNKeyValueArchiver.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNPreferences.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNAlertPanel.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNPreferencesPanel.h"
#include "GNUserInterface/GNPullDownButton.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNTableColumn.h"
#include "GNUserInterface/GNWindow.h"
#include "GNUserInterface/GNWindowController.h"
#include "Platform/PlatformDialogs.h"
#include "tests/GNAudio/UserInterface/MidiConfigFixture.h"
#include "tests/GNUserInterface/AlertAnswer.h"
#include "tests/GNUserInterface/TimerSteps.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

// A controller device whose configuration window is whatever class the
// test names: a file may name any class.
class NamedWindowDevice : public GNMidiControllerDevice {
    GN_DECLARE_CLASS(NamedWindowDevice)
public:
    GNString* getConfigControllerClassname() override { return GNString::createWithCString(windowClass.c_str()); }
    // The name is static, so it applies to all devices of this class, and it outlives a test;
    // SetUp() puts the default back. A device is asked again on each edit, so a test can change
    // the name between two edits.
    static inline std::string windowClass = "GNMidiCtrlDevConfigCtrl";
};

GN_DEFINE_CLASS(NamedWindowDevice, GNMidiControllerDevice) { }

// A window controller of another kind that counts how often it is made.
class ForeignWindowController : public GNWindowController {
    GN_DECLARE_CLASS(ForeignWindowController)
public:
    ForeignWindowController() { ++made; }
    // Counts over the whole run and is not reset between tests, so a single construction before
    // the check is enough to make it fail.
    static inline int made = 0;
};

GN_DEFINE_CLASS(ForeignWindowController, GNWindowController) { }

namespace {

GNString* text(const char* value)
{
    return GNString::createWithCString(value);
}

// A second language whose "None" and "All" read otherwise; made once, as
// every locale lives for the program.
void loadOtherLanguage()
{
    // The static's initializer runs once however many tests call the function, so the language is
    // not loaded a second time.
    static bool loaded = [] {
        GNDictionary* translations = GNDictionary::create();
        // The object comes before the key: the English text is the key and the translation its
        // value.
        translations->setObjectForKey(text("Keine"), text("None"));
        translations->setObjectForKey(text("Alle"), text("All"));
        GNDictionary* values = GNDictionary::create();
        values->setObjectForKey(translations, text("Translations"));
        GNLocale* previous = GNLocale::getCurrentLocale();
        GNLocale* other = GNLocale::allocAndInit().detach();
        other->initWithLanguageAndDictionary(text("Otherish"), values);
        // The locale that was current before is put back, so the tests go on seeing the English
        // titles whatever setting up the second language did to it.
        GNLocale::setCurrentLocale(previous);
        return true;
    }();
    (void)loaded;
}

// The page "MIDI Remote Control" with the kinds "Generic Controller" and
// "Named Window", and a port row for inputs under "SVDefaultMidiIn", in a
// panel of their own that shows the device page; no devices at the start.
class GNMidiDevicesPrefCtrlTest : public MidiConfigTest {
protected:
    // File dialogs are answered by a script, so no real dialog opens. Devices are switched off and
    // removed before the page is made, so each test starts with an empty list. The order in which
    // the kinds are added is their index in the "Add" submenu, which choose() uses.
    void SetUp() override
    {
        MidiConfigTest::SetUp();
        // The panel is a child window of the application's frame.
        ASSERT_TRUE(application->createFrameWindow(0, 0, 800, 600, 1));
        dialogs = PlatformDialogs::useBackend("headless");
        ASSERT_NE(dialogs, nullptr);
        dialogs->clearRequests();
        GNMidiDevice::setDevicesActive(false);
        clearDevices();
        NamedWindowDevice::windowClass = "GNMidiCtrlDevConfigCtrl";
        panel = GNPreferencesPanel::allocAndInit().detach();
        page = GNMidiDevicesPrefCtrl::allocAndInit().detach();
        page->addDeviceClass(text("GNMidiControllerDevice"), text("Generic Controller"));
        page->addDeviceClass(text("NamedWindowDevice"), text("Named Window"));
        panel->addControllerToGroup(text("MIDI Remote Control"), page);
        portRow = GNMidiPortPrefCtrl::allocAndInit().detach();
        portRow->setTitle(text("Default Input:"));
        portRow->setKey(text("SVDefaultMidiIn"));
        portRow->setupForSourcePorts();
        panel->addControllerToGroup(text("MIDI Ports"), portRow);
        panel->showPanel();
        // The device page is in front when a test starts. A test of the port row has to select its
        // group first.
        panel->selectGroup(text("MIDI Remote Control"));
        dispatchPending();
    }

    void TearDown() override
    {
        // Windows that edit a device are closed before the devices are cleared, and the page and
        // the panel are released before that too. Queued notifications are then delivered while
        // the application from the base fixture still exists.
        closeConfigurationWindows();
        panel->close();
        dispatchPending();
        panel->release();
        page->release();
        portRow->release();
        clearDevices();
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        MidiConfigTest::TearDown();
    }

    void clearDevices() { clearMidiDevices(preferences); }

    // Goes through the application's windows and keeps the visible ones whose controller is a
    // device configuration window. Hidden windows are left out, so the count tells how many the
    // user would see.
    std::vector<GNMidiDeviceConfigCtrl*> configurationWindows()
    {
        std::vector<GNMidiDeviceConfigCtrl*> found;
        GNList* windows = application->getWindows();
        for (int32_t i = 0; windows && i < windows->getCount(); ++i) {
            auto* window = static_cast<GNWindow*>(windows->getObjectAtIndex(i));
            if (auto* controller = dynamic_cast<GNMidiDeviceConfigCtrl*>(window->getWindowController()))
                if (window->isVisible())
                    found.push_back(controller);
        }
        return found;
    }

    void closeConfigurationWindows()
    {
        // The loop runs over a copy of the pointers, so closing a window cannot upset it even if
        // the application's window list changes.
        for (GNMidiDeviceConfigCtrl* controller : configurationWindows())
            controller->close();
        dispatchPending();
    }

    // The action of the options menu's item, as choosing it sends it.
    void choose(const char* title, int32_t addKind = -1)
    {
        GNMenu* menu = page->getOptionsButton()->getMenu();
        GNMenuItem* item = menu->getItemWithTitle(text(title));
        ASSERT_NE(item, nullptr) << title;
        if (addKind >= 0)
            item = item->getSubmenu()->getItemAtIndex(addKind);
        GNAction* action = GNAction::createWithName(item->getActionName());
        action->setMenuItem(item);
        page->performAction(action);
        // Changes are announced through the queue, so it is emptied here and a test can look at
        // the table and the preferences right after choosing.
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    }

    // The message of the alert that `work` brings up, answered with its
    // first button; empty when none came.
    std::string alertDuring(const std::function<void()>& work)
    {
        // Declared before the timer steps, so it outlives them: the step writes to it by
        // reference.
        std::string message;
        display->setAnswersScripted(true);
        TimerSteps steps;
        // The step is set up before work() runs, because the alert comes up inside work() and has
        // to be read and answered there. Each part of the lookup may be missing, and then the
        // message stays empty and no button is clicked.
        steps.run({ [&] {
            GNWindow* shown = GNAlertPanel::getCurrentAlertWindow();
            auto* alert = shown && shown->getRootView()->getSubviews()->getCount() > 0
                ? dynamic_cast<GNAlertPanel*>(shown->getRootView()->getSubviews()->getObjectAtIndex(0))
                : nullptr;
            if (alert) {
                message = textOf(alert->getMessage());
                clickAlertButton(0);
            }
        } });
        work();
        dispatchPending();
        return message;
    }

    std::vector<std::string> shownTitles()
    {
        std::vector<std::string> titles;
        GNTableView* table = page->getTableView();
        // Column 1 holds the title and column 0 the check box. The uncached value comes from the
        // page itself, so an outdated cell cannot hide a change.
        for (int32_t row = 0; row < table->getNumberOfRows(); ++row)
            titles.push_back(textOf(static_cast<GNString*>(table->getUncachedObjectValue(row, 1))));
        return titles;
    }

    GNMidiDevice* device(int32_t index)
    {
        return static_cast<GNMidiDevice*>(GNMidiDevice::getLoadedDevices()->getObjectAtIndex(index));
    }

    PlatformDialogs* dialogs = nullptr;
    GNPreferencesPanel* panel = nullptr;
    GNMidiDevicesPrefCtrl* page = nullptr;
    GNMidiPortPrefCtrl* portRow = nullptr;
};

} // namespace

TEST_F(GNMidiDevicesPrefCtrlTest, TheOptionsMenuOffersTheKindsAndTheCommands)
{
    GNMenu* menu = page->getOptionsButton()->getMenu();
    std::vector<std::string> titles;
    for (int32_t i = 0; i < menu->getNumberOfItems(); ++i)
        titles.push_back(menu->getItemAtIndex(i)->isSeparatorItem() ? "-" : textOf(menu->getItemAtIndex(i)->getTitle()));
    EXPECT_EQ(titles, (std::vector<std::string> { "Add", "Remove", "Edit", "-", "Import", "Export" }));
    GNMenu* kinds = menu->getItemAtIndex(0)->getSubmenu();
    ASSERT_NE(kinds, nullptr);
    ASSERT_EQ(kinds->getNumberOfItems(), 2);
    EXPECT_EQ(textOf(kinds->getItemAtIndex(1)->getTitle()), "Named Window");
    // The tag is the kind's index in the order of the addDeviceClass() calls, so the second kind
    // has tag 1.
    EXPECT_EQ(kinds->getItemAtIndex(1)->getTag(), 1);
    EXPECT_EQ(page->getSize(450, 600).height, 226);
}

TEST_F(GNMidiDevicesPrefCtrlTest, AddedDevicesAreTitledWithTheirKindAndItsPosition)
{
    choose("Add", 0);
    choose("Add", 0);
    GNList* stored = dynamic_cast<GNList*>(preferences->getObjectForKey(text("GNLoadedMidiDevices")));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->getCount(), 2);
    choose("Add", 1);
    // The number is the position of the kind, not a count of devices: both generic controllers are
    // of the first kind and end in 1, and the named one is of the second kind and ends in 2.
    EXPECT_EQ(shownTitles(), (std::vector<std::string> { "Generic Controller 1", "Generic Controller 1", "Named Window 2" }));
    EXPECT_NE(dynamic_cast<NamedWindowDevice*>(device(2)), nullptr);
    EXPECT_FALSE(GNMidiDevice::isDeviceEnabled(device(0)));
}

TEST_F(GNMidiDevicesPrefCtrlTest, TheCheckBoxEnablesTheDeviceOfItsRowAndRemovingDisablesIt)
{
    choose("Add", 0);
    choose("Add", 0);
    GNTableView* table = page->getTableView();
    ASSERT_EQ(table->getNumberOfRows(), 2);
    // The click goes through the display to the middle of row 1, column 0, so it tests the path
    // from the mouse to the device and not just the page's handler.
    GNRect cell = table->getRectOfCell(1, 0);
    pointAt(table, cell.origin.x + cell.size.width / 2, cell.origin.y + cell.size.height / 2);
    display->pressButton(1);
    display->releaseButton(1);
    dispatchPending();
    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    EXPECT_FALSE(GNMidiDevice::isDeviceEnabled(device(0)));
    EXPECT_TRUE(GNMidiDevice::isDeviceEnabled(device(1)));
    auto* shown = dynamic_cast<GNNumber*>(table->getUncachedObjectValue(1, 0));
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->getBoolValue());

    // Keeps the device alive after the page has dropped it, since its state is checked once it is
    // out of the list.
    GNRef<GNMidiDevice> removed = device(1);
    table->selectRow(1);
    choose("Remove");
    EXPECT_EQ(shownTitles(), (std::vector<std::string> { "Generic Controller 1" }));
    // Removed devices stop acting at once.
    EXPECT_FALSE(GNMidiDevice::isDeviceEnabled(removed));
    EXPECT_FALSE(removed->isEnabled());
}

TEST_F(GNMidiDevicesPrefCtrlTest, EditOpensOneWindowPerDeviceAndOnlyOfAConfigurationWindowClass)
{
    struct Case {
        const char* windowClass;
        bool opens;
    };
    const Case kCases[] = {
        { "GNMidiCtrlDevConfigCtrl", true },  // the generic controller's window
        { "GNMidiDeviceConfigCtrl", true },   // the base: an empty window
        { "ForeignWindowController", false }, // a window of another kind
        { "GNAlertPanel", false },            // a registered class of another kind
        { "GNMidiControllerDevice", false },  // a device, no window
        { "NoSuchClass", false },
    };
    choose("Add", 1);
    page->getTableView()->selectRow(0);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.windowClass);
        // The same device is used throughout; only the class it names changes, and the page has to
        // judge that name anew on each edit.
        NamedWindowDevice::windowClass = c.windowClass;
        LogCapture log;
        choose("Edit");
        dispatchPending();
        std::vector<GNMidiDeviceConfigCtrl*> open = configurationWindows();
        ASSERT_EQ(open.size(), c.opens ? 1u : 0u);
        if (c.opens) {
            EXPECT_EQ(open[0]->getEditedDevice(), device(0));
            // Compares the exact class, so a window of the base class would not pass where the
            // generic controller's window is expected.
            EXPECT_TRUE(open[0]->isMemberOfClassWithName(c.windowClass));
            choose("Edit");  // the same window comes to the front
            dispatchPending();
            EXPECT_EQ(configurationWindows().size(), 1u);
        } else {
            // A refused name has to appear in the log, so that a device whose window does not open
            // can be traced to the class it asked for.
            EXPECT_TRUE(log.contains(c.windowClass));
        }
        EXPECT_EQ(ForeignWindowController::made, 0) << "a class the device names is made only when it is a configuration window";
        // The window is closed before the next case; an open one would come to the front again and
        // spoil the count.
        closeConfigurationWindows();
    }
}

TEST_F(GNMidiDevicesPrefCtrlTest, ImportAddsADeviceFileDisabledAndRefusesEverythingElse)
{
    TemporaryFolder folder;
    // The device is written by its own export, so the import is tested against the format the
    // program itself produces.
    GNMidiControllerDevice* exported = controllerWith("Faders", "Knobs", { { 0, 2, 74, "SetVolume", -1.0f, 1.0f } });
    const std::string deviceFile = (folder / "Faders.xml").string();
    ASSERT_TRUE(exported->writeToFile(GNFilePath::createWithPosixPath(text(deviceFile.c_str()))));
    const std::string bankFile = (folder / "Bank.xml").string();
    // A well-formed archive whose root is a bank: it can be read, but it holds no device, so the
    // import has to check the type of what it loaded.
    ASSERT_TRUE(GNKeyValueArchiver::create()->writeRootObjectToFilePath(GNMidiControllerBank::create(),
        GNFilePath::createWithPosixPath(text(bankFile.c_str()))));
    const std::string damagedFile = (folder / "Damaged.txt").string();
    // The text breaks off in the middle of an element. The stream is a temporary that closes at
    // the end of the statement, so the content is on disk before the import reads it.
    std::ofstream(damagedFile) << "<?xml version=\"1.0\"?><plist><dict><key>$top";

    struct Case {
        const char* what;
        std::vector<std::string> chosen;
        const char* message;
        int32_t added;
    };
    // Unsuitable content is reported with a message, while choosing nothing or more than one file
    // adds nothing and stays silent. The one case that succeeds comes last, so the list is still
    // empty until then.
    const Case kCases[] = {
        { "another archived object", { bankFile }, "The file does not contain a midi device.", 0 },
        { "a damaged file", { damagedFile }, "The file does not contain a midi device.", 0 },
        { "nothing chosen", {}, "", 0 },
        { "two files", { deviceFile, deviceFile }, "", 0 },
        { "a device file", { deviceFile }, "", 1 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const int32_t before = GNMidiDevice::getLoadedDevices()->getCount();
        // The first part of the answer says whether the dialog was confirmed and the second gives
        // the chosen paths, so an empty choice counts as cancelled.
        dialogs->scriptAnswer({ !c.chosen.empty(), c.chosen });
        EXPECT_EQ(alertDuring([&] { choose("Import"); }), c.message);
        EXPECT_EQ(GNMidiDevice::getLoadedDevices()->getCount(), before + c.added);
    }
    // No device was loaded at the start and a single case adds one, so the imported device is at
    // index 0.
    auto* imported = dynamic_cast<GNMidiControllerDevice*>(device(0));
    ASSERT_NE(imported, nullptr);
    EXPECT_EQ(textOf(imported->getTitle()), "Faders");
    EXPECT_FALSE(GNMidiDevice::isDeviceEnabled(imported));
    EXPECT_EQ(shownTitles(), (std::vector<std::string> { "Faders" }));
}

TEST_F(GNMidiDevicesPrefCtrlTest, ExportWritesTheDeviceWholeOrTellsWhyAndLeavesWhatWasThere)
{
    TemporaryFolder folder;
    choose("Add", 0);
    page->getTableView()->selectRow(0);
    const std::string written = (folder / "Controller.xml").string();
    dialogs->scriptAnswer({ true, { written } });
    EXPECT_EQ(alertDuring([&] { choose("Export"); }), "");
    // Reads the file back through the ordinary loader, which proves more than that some file was
    // written.
    GNMidiDevice* read = GNMidiDevice::createWithContentsOfFile(GNFilePath::createWithPosixPath(text(written.c_str())));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(textOf(read->getTitle()), "Generic Controller 1");

    // A folder where the file should go: nothing replaces it.
    const std::filesystem::path occupied = folder / "Occupied.xml";
    std::filesystem::create_directory(occupied);
    // The folder is given content, so that it would be noticed if the export emptied or replaced
    // it.
    std::ofstream(occupied / "kept") << "kept";
    // A file where a folder should be.
    const std::string underAFile = (folder / "Controller.xml" / "inside.xml").string();
    for (const std::string& target : { occupied.string(), underAFile }) {
        SCOPED_TRACE(target);
        dialogs->scriptAnswer({ true, { target } });
        std::string message = alertDuring([&] { choose("Export"); });
        // The rfind() with position 0 asks whether the message starts with this text. What follows
        // is the reason, which can differ from one system to another.
        EXPECT_EQ(message.rfind("Cannot export midi device: ", 0), 0u) << message;
    }
    EXPECT_TRUE(std::filesystem::is_regular_file(occupied / "kept"));
    EXPECT_TRUE(std::filesystem::is_regular_file(written));
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        left.push_back(entry.path().filename().string());
    // The order in which a directory is listed is unspecified, so the names are sorted before they
    // are compared.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string> { "Controller.xml", "Occupied.xml" })) << "no temporary file is left";

    // Without a chosen path nothing is written.
    dialogs->scriptAnswer({ false, {} });
    EXPECT_EQ(alertDuring([&] { choose("Export"); }), "");
}

TEST_F(GNMidiDevicesPrefCtrlTest, APortRowOffersNoneAllAndThePortsAndStoresTheChosenText)
{
    panel->selectGroup(text("MIDI Ports"));
    dispatchPending();
    GNPopUpButton* popUp = portRow->getPopUpButton();
    ASSERT_NE(popUp, nullptr);
    std::vector<std::string> items;
    for (int32_t i = 0; i < popUp->getItemCount(); ++i)
        items.push_back(textOf(popUp->getItemTitleAtIndex(i)));
    EXPECT_EQ(items, (std::vector<std::string> { "None", "All", "Knobs", "Keys" }));
    popUp->selectItemAtIndex(3);
    // Selecting the item does not store anything by itself; the row writes the preference when it
    // is told of the change. The text "Keys" is stored and not the index 3, so the choice does not
    // depend on the order of the ports.
    portRow->popUpDidChange(GNAction::createWithName(text("GNPopUpPrefCtrlAction")));
    EXPECT_EQ(textOf(static_cast<GNString*>(preferences->getObjectForKey(text("SVDefaultMidiIn")))), "Keys");

    GNMidiPortPrefCtrl* outputs = GNMidiPortPrefCtrl::create();
    outputs->setKey(text("SVDefaultMidiOut"));
    outputs->setupForDestinationPorts();
    // An output row is built the same way, with "None" and "All" ahead of the destination ports.
    // It needs no panel, since its values are there after the setup.
    EXPECT_EQ(outputs->getValues()->getCount(), 4);
}

TEST_F(GNMidiDevicesPrefCtrlTest, AStoredNoneOrAllOfAnyLoadedLanguageKeepsItsMeaning)
{
    // The second language has to be loaded before "Alle" and "Keine" can be recognised, although
    // English stays the current one.
    loadOtherLanguage();
    struct Case {
        const char* stored;
        int32_t ports;
        const char* selected;  // in the row after its page shows
    };
    // A stored "All" or "None" counts in any loaded language but is shown in the current one, so
    // "Alle" means both ports and selects "All". A name that matches no port gives no ports and
    // shows as "None".
    const Case kCases[] = {
        { "Alle", 2, "All" },    // "All" of the other language
        { "Keine", 0, "None" },
        { "All", 2, "All" },
        { "None", 0, "None" },
        { "Keys", 1, "Keys" },
        { "Gone", 0, "None" },   // a port that is not there
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.stored);
        preferences->setObjectForKey(text(c.stored), text("SVDefaultMidiIn"));
        EXPECT_EQ(GNMidiPortPrefCtrl::getPortsForChoice(text(c.stored), true)->getCount(), c.ports);
        // The preference was set behind the row's back, so the row is told to read it again before
        // its page shows.
        portRow->updateControl();
        panel->selectGroup(text("MIDI Ports"));
        dispatchPending();
        EXPECT_EQ(textOf(portRow->getPopUpButton()->getItemTitleAtIndex(portRow->getPopUpButton()->getIntValue())),
            c.selected);
        // Showing the page may store the choice in other words, so its meaning is compared and not
        // its text: it must still stand for the same number of ports.
        GNObject* kept = preferences->getObjectForKey(text("SVDefaultMidiIn"));
        EXPECT_EQ(GNMidiPortPrefCtrl::getPortsForChoice(kept, true)->getCount(), c.ports);
        // Goes back to the other group, so that the port page is shown anew for the next case.
        panel->selectGroup(text("MIDI Remote Control"));
        dispatchPending();
    }
    // With nothing stored the choice is null, and that means no ports.
    EXPECT_EQ(GNMidiPortPrefCtrl::getPortsForChoice(nullptr, false)->getCount(), 0);
}
