// The key short-cut page: the listed actions, keys pressed in its outline,
// the Options menu, clearing, resetting, and short-cut files in and out.
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNActionGroup.h"
#include "GNUserInterface/GNActionPool.h"
#include "GNUserInterface/GNActionRegistration.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNPreferencesPanel.h"
#include "GNUserInterface/GNPullDownButton.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNShortCutHandler.h"
#include "GNUserInterface/GNShortCutPrefCtrl.h"
#include "GNUserInterface/GNShortCutTableView.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformDialogs.h"
#include "Platform/PlatformFileSystem.h"
#include "tests/GNUserInterface/AlertAnswer.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestPreferences.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

// Runs the menu's commands and writes down which ran.
class ShortCutMenuTarget : public GNResponder {
    GN_DECLARE_CLASS(ShortCutMenuTarget)
public:
    // Logs the name instead of doing any work, so a test can tell a key press that reached the
    // menu from one that the page kept for itself.
    void performAction(GNAction* action) override { performed.push_back(textOf(action->getName())); }
    bool validateAction(GNString*) override { return true; }
    // In the order they ran. Nothing here empties it, but SetUp makes a new target for each case,
    // so a case starts with an empty list.
    std::vector<std::string> performed;
};

GN_DEFINE_CLASS(ShortCutMenuTarget, GNResponder) { }

namespace {

// The shared pool outlives the cases: each name is registered once.
//   Edit: Cut (Command-X), Copy (Command-C), Free (an empty key), Gain (none)
//   Parameters: Volume (none): not listed
//   Transport: Stop (none), and its subgroup Locate: Home (Alt-H)
void registerActions()
{
    GNActionPool* pool = GNActionPool::getSharedActionPool();
    // The first group stands for the whole set: once it exists, every later call returns here.
    if (pool->getGroupWithIdentifier(GNString::createWithCString("PageEdit")))
        return;
    // Keeps null apart from "". An action registered with an empty key, such as Free, is listed on
    // the page and can be given a key; one registered with null, such as Gain, is left out.
    auto s = [](const char* text) { return text ? GNString::createWithCString(text) : nullptr; };
    pool->addGroup(s("PageEdit"), s("Edit"), nullptr);
    // These calls name no group. An action lands in the group added last, so the order of the
    // addGroup and register lines decides the tree.
    pool->registerActionWithShortCut(s("cutAction"), s("Cut"), s("Command-X"));
    pool->registerActionWithShortCut(s("copyAction"), s("Copy"), s("Command-C"));
    pool->registerActionWithShortCut(s("freeAction"), s("Free"), s(""));
    pool->registerActionWithShortCut(s("gainAction"), s("Gain"), nullptr);
    pool->addGroup(s("PageParameters"), s("Parameters"), nullptr);
    pool->registerActionWithShortCut(s("volumeAction"), s("Volume"), nullptr);
    pool->addGroup(s("PageTransport"), s("Transport"), nullptr);
    pool->registerActionWithShortCut(s("stopAction"), s("Stop"), nullptr);
    // The third argument is the parent's identifier. Transport's own action has no key, so
    // Transport is listed just because Locate, with Home in it, hangs below it.
    pool->addGroup(s("PageLocate"), s("Locate"), s("PageTransport"));
    pool->registerActionWithShortCut(s("homeAction"), s("Home"), s("Alt-H"));
}

GNFileType* shortCutFileType()
{
    // Made on the first call and shared after that, so the cases all hand the page the same
    // object. Its "keys" extension turns up again in the file name that the export test expects.
    static GNFileType* type = GNFileType::createPermanentType("Test Short Cuts", "test.shortcuts", { "keys" });
    return type;
}

// A main menu with Cut, Copy and Free on the target, the handler at its
// defaults, and a panel of its own showing the page (the window key, the
// groups expanded, the outline focused).
class GNShortCutPrefCtrlTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        preferences = useTestPreferences();
        ASSERT_NE(preferences, nullptr);
        dialogs = PlatformDialogs::useBackend("headless");
        ASSERT_NE(dialogs, nullptr);
        // Requests are counted from zero here: the file test expects exactly one after its first
        // export.
        dialogs->clearRequests();
        registerActions();
        // detach() leaves the reference with the fixture, and TearDown gives it back with
        // release(). The panel and the page below are held the same way.
        target = ShortCutMenuTarget::allocAndInit().detach();
        GNMenu* edit = GNMenu::create();
        // The order matters: menuKey(0) reads Cut and menuKey(1) reads Copy.
        edit->addItemWithTitle(str("Cut"), str("cutAction"), str("Command-X"), target);
        edit->addItemWithTitle(str("Copy"), str("copyAction"), str("Command-C"), target);
        edit->addItemWithTitle(str("Free"), str("freeAction"), nullptr, target);
        application->getMainMenu()->addItemWithTitle(str("Edit"), nullptr, nullptr, nullptr);
        // Relies on the Edit item, added just before, being the last one in the main menu.
        application->getMainMenu()->getLastItem()->setSubmenu(edit);
        editMenu = edit;
        GNApplicationInitialize(application, 1);
        handler = GNShortCutHandler::getSharedShortCutHandler();
        // The handler is shared, so keys set by an earlier case must not leak into this one. The
        // defaults come from the pool, the reset makes them current, and the menu update then
        // copies them to the items.
        handler->addDefaultShortCutsFromActionPool();
        handler->resetShortCuts();
        handler->updateMenuKeyEquivalents(application->getMainMenu());
        // Must come before the page builds its controls: the Options menu gets its Import and
        // Export items according to the type set at that moment.
        GNShortCutPrefCtrl::setShortCutFileType(shortCutFileType());

        panel = GNPreferencesPanel::allocAndInit().detach();
        page = GNShortCutPrefCtrl::allocAndInit().detach();
        panel->addControllerToGroup(str("Short Cuts"), page);
        panel->showPanel();
        dispatchPending();
        outline()->expandAll();
        // Locate is nested in Transport. Opening it by name as well makes sure that Home has a
        // row.
        outline()->expandItem(group("PageLocate"));
    }

    void TearDown() override
    {
        // The type is set on the class, not on this page, so it would otherwise stay for whatever
        // runs next.
        GNShortCutPrefCtrl::setShortCutFileType(nullptr);
        page->removeControls();
        // The window and its views let the panel go.
        panel->close();
        // These three releases pair with the detach() calls in SetUp.
        panel->release();
        page->release();
        target->release();
        WindowTest::TearDown();
    }

    GNShortCutTableView* outline() { return page->getOutlineView(); }
    static GNActionGroup* group(const char* identifier)
    {
        return GNActionPool::getSharedActionPool()->getGroupWithIdentifier(str(identifier));
    }
    static GNActionRegistration* action(const char* name)
    {
        return GNActionPool::getSharedActionPool()->getRegistrationForActionName(str(name));
    }
    // The item needs a row of its own, so its group must be expanded, as SetUp leaves it.
    void select(GNObject* item) { outline()->selectRow(outline()->getRowForItem(item)); }

    // What the outline shows in a column for the item's row.
    std::string shownValue(GNObject* item, int32_t column)
    {
        // Asks for the uncached value, so a test sees the key as it is now and not one kept from
        // an earlier drawing. Column 0 holds the name and column 1 the key; a null value reads as
        // "-".
        GNObject* value = outline()->getUncachedObjectValue(outline()->getRowForItem(item), column);
        return value ? textOf(static_cast<GNString*>(value)) : "-";
    }
    // The outline shows the key as the user reads it: a stored "Command-X" appears as "Control-X".
    // Compare with keyOf(), which gives the stored form.
    std::string shownKey(const char* name) { return shownValue(action(name), 1); }
    std::string menuKey(int32_t index)
    {
        GNString* key = editMenu->getItemAtIndex(index)->getKeyEquivalent();
        // An item without a key may hold null or an empty string; both read as "-".
        return key && key->getLength() > 0 ? textOf(key) : "-";
    }
    std::string keyOf(const char* name)
    {
        // Asks the handler itself, so a test can check the stored key apart from what the menu and
        // the outline show.
        GNEvent* key = handler->getShortCutForActionName(str(name));
        return key ? textOf(key->getUnlocalizedKeyDescription()) : "-";
    }

    // Control and the letter, pressed and let go.
    void pressControlAnd(char letter)
    {
        display->pressKey(PlatformKeyControl);
        // The key code is the capital and the character is the small letter: for 'X', 88 - 65 + 97
        // gives 120, 'x'. The sum holds for 'A' to 'Z'.
        display->pressKey(static_cast<uint64_t>(letter), static_cast<char32_t>(letter - 'A' + 'a'));
        display->releaseKey(static_cast<uint64_t>(letter));
        display->releaseKey(PlatformKeyControl);
        dispatchPending();
    }

    // The title of the alert that `work` brings up, answered with the button
    // as a user would; empty when none came. The answering step has run
    // when this returns, alert or not.
    std::string titleOfAlertDuring(int32_t button, const std::function<void()>& work)
    {
        std::string shownTitle;
        TimerSteps steps;
        // The step is queued before work() runs, because an alert keeps work() waiting until a
        // button is clicked. It holds references to this function's locals, so it must have run
        // before the return.
        steps.run({ [&] {
            if (GNWindow* shown = GNAlertPanel::getCurrentAlertWindow()) {
                shownTitle = textOf(shown->getTitle());
                clickAlertButton(button);
            }
        } });
        work();
        // With no alert, work() may return before the step has had its turn; this lets it run,
        // find no alert window and leave the title empty.
        dispatchPending();
        return shownTitle;
    }
    std::string perform(const char* actionName, int32_t answer = 0)
    {
        // Hands the action straight to the page, without opening the Options menu. The answer
        // counts only if an alert appears.
        return titleOfAlertDuring(answer, [&] { page->performAction(GNAction::createWithName(str(actionName))); });
    }

    GNPreferences* preferences = nullptr;
    PlatformDialogs* dialogs = nullptr;
    ShortCutMenuTarget* target = nullptr;
    GNMenu* editMenu = nullptr;
    GNShortCutHandler* handler = nullptr;
    GNPreferencesPanel* panel = nullptr;
    GNShortCutPrefCtrl* page = nullptr;
};

TEST_F(GNShortCutPrefCtrlTest, ListsOnlyActionsWithADefaultKeyAndTheGroupsThatHoldThem)
{
    std::string shown;
    GNList* items = outline()->getShownItems();
    for (int32_t i = 0; i < items->getCount(); ++i)
        shown += (i ? " " : "") + shownValue(items->getObjectAtIndex(i), 0);
    // Gain and Stop are missing because their default key is null, and Parameters because Volume,
    // its one action, has none either.
    EXPECT_EQ(shown, "Edit Cut Copy Free Transport Locate Home");
    EXPECT_EQ(shownKey("cutAction"), "Control-X");
    EXPECT_EQ(shownValue(group("PageEdit"), 1), "-");
}

// The page as the panel shows it: the outline with its two columns, Copy
// selected, and the Options button on the chooser's line.
TEST_F(GNShortCutPrefCtrlTest, ThePageLooksAsItsGoldenPicture)
{
    select(action("copyAction"));
    GNRootView* root = panel->getWindow()->getRootView();
    // Draws the whole root view first, so the pixels read next are current.
    root->displayRect(root->getBounds());
    std::shared_ptr<PlatformSurface> shown = pixelsOfWindow(panel->getWindow()->getWindowHandle());
    EXPECT_EQ(compareWithGolden(*shown, testDataFolder(__FILE__), "ShortCutsPage"), "");
}

TEST_F(GNShortCutPrefCtrlTest, APressedKeyGoesToTheSelectedActionAfterAQuestionWhenAnotherHasIt)
{
    struct Case {
        const char* what;
        const char* selected;  // null: the Edit group's row
        char key;
        // The button's index in the key question: 0 is Yes and 1 is No. The reset question has
        // them the other way round.
        int32_t answer;
        const char* question;  // the alert's title, "" for none
        const char* cutKey;
        const char* copyKey;
        const char* cutMenuKey;
        const char* copyMenuKey;
        const char* cutShown;  // in the outline's Key column
    };
    const Case kCases[] = {
        { "its own key", "cutAction", 'X', 0, "", "Command-X", "Command-C", "Command-X", "Command-C", "Control-X" },
        { "a free key", "cutAction", 'K', 0, "", "Command-K", "Command-C", "Command-K", "Command-C", "Control-K" },
        { "another's key, No", "cutAction", 'C', 1, "Short Cut", "Command-X", "Command-C", "Command-X", "Command-C",
            "Control-X" },
        { "another's key, Yes", "cutAction", 'C', 0, "Short Cut", "Command-C", "-", "Command-C", "-", "Control-C" },
        { "no action selected", nullptr, 'C', 0, "", "Command-X", "Command-C", "Command-X", "Command-C", "Control-X" },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Every round starts from the default keys with the outline focused, whatever the round
        // before changed or asked.
        handler->resetShortCuts();
        handler->updateMenuKeyEquivalents(application->getMainMenu());
        panel->showPanel();
        panel->getWindow()->makeFirstResponder(outline());
        // The cast gives both branches a common type, as an action and a group are different
        // classes.
        select(c.selected ? static_cast<GNObject*>(action(c.selected)) : group("PageEdit"));
        // In the "Yes" round Cut is selected and Control-C is pressed: the alert comes up, button
        // 0 is clicked, Cut ends with Command-C and Copy with no key at all.
        std::string asked = titleOfAlertDuring(c.answer, [&] { pressControlAnd(c.key); });
        EXPECT_EQ(asked, c.question);
        EXPECT_EQ(keyOf("cutAction"), c.cutKey);
        EXPECT_EQ(keyOf("copyAction"), c.copyKey);
        EXPECT_EQ(menuKey(0), c.cutMenuKey);
        EXPECT_EQ(menuKey(1), c.copyMenuKey);
        // Control-X and Control-C are also menu keys, yet no command may run: while the outline
        // has the focus, a pressed key is there to be assigned.
        EXPECT_EQ(target->performed, std::vector<std::string> {});
        EXPECT_EQ(shownKey("cutAction"), c.cutShown);
    }
}

// Copy takes Cut's key: the Cut item, first in the menu, must not keep it.
TEST_F(GNShortCutPrefCtrlTest, AMovedKeyRunsItsNewCommandOnceThePanelIsClosed)
{
    // titleOfAlertDuring() returns just the title; the alert's message is checked through the log.
    LogCapture log;
    select(action("copyAction"));
    EXPECT_EQ(titleOfAlertDuring(0, [&] { pressControlAnd('X'); }), "Short Cut");
    EXPECT_TRUE(log.contains("The 'Control-X' key is already used for 'Cut'. Change anyway?"));
    EXPECT_EQ(target->performed, std::vector<std::string> {});
    // With the panel gone and another window as the key window, the same presses go to the menu.
    panel->getWindow()->orderOut();
    GNOwned<GNWindow> main(makeTopLevelWindow(200, 100));
    main->makeKeyAndOrderFront();
    dispatchPending();
    pressControlAnd('X');
    pressControlAnd('C');
    // One entry proves two things: Control-X now runs Copy and not Cut, and Control-C, which Copy
    // gave up, runs nothing.
    EXPECT_EQ(target->performed, std::vector<std::string> { "copyAction" });
    main->orderOut();
}

TEST_F(GNShortCutPrefCtrlTest, OptionsOffersFilesOnlyWithAShortCutFileType)
{
    struct Case {
        GNFileType* type;
        std::vector<std::string> titles;
    };
    const Case kCases[] = {
        { shortCutFileType(),
            { "Import ...", "Export ...", "Clear Selected Short Cut", "Reset to Factory Defaults" } },
        { nullptr, { "Clear Selected Short Cut", "Reset to Factory Defaults" } },
    };
    for (const Case& c : kCases) {
        GNShortCutPrefCtrl::setShortCutFileType(c.type);
        // Setting the type does not alter a menu that is already built, so the controls are taken
        // down and made again for each type.
        page->removeControls();
        page->createControls(panel, GNRect { { 24, 38 }, { 252, 300 } });
        GNMenu* menu = page->getOptionsButton()->getMenu();
        std::vector<std::string> titles;
        for (int32_t i = 0; i < menu->getNumberOfItems(); ++i)
            titles.push_back(textOf(menu->getItemAtIndex(i)->getTitle()));
        EXPECT_EQ(titles, c.titles);
    }
}

TEST_F(GNShortCutPrefCtrlTest, ClearingAndResettingChangeTheKeysAndTheMenu)
{
    // Clearing works on the selected row, so Copy must be selected first.
    select(action("copyAction"));
    // The empty title shows that clearing asks no question, unlike the reset below.
    EXPECT_EQ(perform("GNDelete"), "");
    EXPECT_EQ(keyOf("copyAction"), "-");
    EXPECT_EQ(menuKey(1), "-");
    EXPECT_EQ(shownKey("copyAction"), "-");

    // "No" is the first button of the reset question.
    EXPECT_EQ(perform("GNShortCutCtrlResetAction", 0), "Short Cuts");
    EXPECT_EQ(keyOf("copyAction"), "-");
    EXPECT_EQ(perform("GNShortCutCtrlResetAction", 1), "Short Cuts");
    EXPECT_EQ(keyOf("copyAction"), "Command-C");
    EXPECT_EQ(menuKey(1), "Command-C");
    EXPECT_EQ(shownKey("copyAction"), "Control-C");
}

TEST_F(GNShortCutPrefCtrlTest, ShortCutFilesRoundTripAndFailuresChangeNothing)
{
    LogCapture log;
    TemporaryFolder folder;
    const std::string file = (folder / "mine.keys").string();
    handler->setShortCut(GNEvent::getKeyEventForKeyDescription(str("Command-K")), str("cutAction"));

    // Export, then a reset, then the import brings the key back.
    dialogs->scriptAnswer({ true, { file } });
    EXPECT_EQ(perform("GNShortCutCtrlExportAction"), "");
    std::vector<PlatformFileChooserRequest> requests = dialogs->getRequests();
    // Stops the test here if the count is wrong, since the next lines read requests[0].
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].mode, PlatformFileChooserMode::Save);
    EXPECT_EQ(requests[0].name, "MySetting.keys");
    EXPECT_EQ(requests[0].folder, textOf(GNFilePath::getDocumentsDirectory()->getPosixPath()));
    // Drops Command-K from the handler, so that when it shows up again below it must have come
    // from the file.
    handler->resetShortCuts();
    dialogs->scriptAnswer({ true, { file } });
    EXPECT_EQ(perform("GNShortCutCtrlImportAction"), "");
    EXPECT_EQ(keyOf("cutAction"), "Command-K");
    // The import has to refresh the menu and the outline too, not just the handler.
    EXPECT_EQ(menuKey(0), "Command-K");
    EXPECT_EQ(shownKey("cutAction"), "Control-K");

    // A cancelled import still shows what the handler has now.
    handler->setShortCut(GNEvent::getKeyEventForKeyDescription(str("Command-J")), str("copyAction"));
    // The first member tells whether the user accepted; false stands for Cancel and needs no path.
    dialogs->scriptAnswer({ false, {} });
    EXPECT_EQ(perform("GNShortCutCtrlImportAction"), "");
    EXPECT_EQ(menuKey(1), "Command-J");
    EXPECT_EQ(shownKey("copyAction"), "Control-J");

    // A damaged file: the alert, and the keys stay.
    writeBytes(folder / "damaged.keys", { 'n', 'o', 't', ' ', 'k', 'e', 'y', 's' });
    dialogs->scriptAnswer({ true, { (folder / "damaged.keys").string() } });
    EXPECT_EQ(perform("GNShortCutCtrlImportAction"), "Import");
    EXPECT_TRUE(log.contains("Loading short cuts failed."));
    // Command-K and Command-J are the keys set before the import, not the defaults, so a failed
    // load must not reset anything either.
    EXPECT_EQ(keyOf("cutAction"), "Command-K");
    EXPECT_EQ(keyOf("copyAction"), "Command-J");

    // A failed save: the alert, and the old file stays as it was.
    std::vector<uint8_t> before = readBytes(file);
    // Makes the next atomic write fail with an I/O error. The export names the file that already
    // exists, so the bytes read before can show whether it was touched.
    PlatformFileSystem::failNextAtomicWriteForTesting(EIO);
    dialogs->scriptAnswer({ true, { file } });
    EXPECT_EQ(perform("GNShortCutCtrlExportAction"), "Export");
    EXPECT_TRUE(log.contains("Saving short cuts failed."));
    EXPECT_EQ(readBytes(file), before);
}

} // namespace
