/*
 * Exercises menus from end to end against a display driven by the tests: items and their targets,
 * pop-up tracking by keyboard and mouse, submenus, the menu bar and the accelerator table. A
 * chosen item sends its action to a MenuTarget, which appends the item's title to a shared list
 * that the tests compare. A pop-up call returns only when its tracking loop ends, so a test first
 * hands its steps to whileTracking(), then pops the menu up, and afterwards checks what the steps
 * noted. Accelerator tests fill a menu first, then have the table built, and then read its entries
 * or press keys and dispatch the queue.
 */
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNStorage.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNMenuView.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNTimer.h"
#include "GNUserInterface/GNWindow.h"
#include "GNUserInterface/GNWindowsUIAdditions.h"
#include "tests/GNUserInterface/TimerSteps.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ManualQueueClock.h"
#include "tests/support/RecordingGraphicsContext.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// The list is static and so lasts from one test to the next; SetUp() clears it, and tests that
// loop over cases clear it again where they need to. Callers get a reference, so appending and
// clearing act on the same list.
std::vector<std::string>& performed()
{
    static std::vector<std::string> list;
    return list;
}

} // namespace

// Performs "pick" with the title of the item that sent it; validates only
// the names it is told to.
class MenuTarget : public GNResponder {
    GN_DECLARE_CLASS(MenuTarget)
public:
    // The suffix appears only when the action carries a sender. Choosing "Two" records "Two from a
    // sender" after a pop-up that was given one, and plain "Two" after a pop-up that was given
    // null.
    void pick(GNAction* action)
    {
        GNResponder* sender = action->getSender();
        performed().push_back(std::string(textOf(action->getTitle())) + (sender ? " from a sender" : ""));
    }
    // A null name is refused before its characters are read. A menu asks this when it updates its
    // items, so one whose action is "impossible" or "refused" turns grey.
    bool validateAction(GNString* name) override { return name && valid.count(name->getCString()) != 0; }
    // A test inserts a name here to make the target accept one more action, as is done with
    // "GNCloseWindow".
    std::set<std::string> valid { "pick" };
};

GN_DEFINE_CLASS(MenuTarget, GNResponder)
{
    // Ties the string to the method: items name their action "pick" as text, so this string and
    // the one in menuOf() must stay the same.
    declaration.method("pick", &MenuTarget::pick);
}

namespace {

class GNMenuTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        performed().clear();
        // detach() leaves the fixture with a raw pointer and the reference that goes with it;
        // TearDown() gives it back with one release().
        _target = MenuTarget::allocAndInit().detach();
    }

    void TearDown() override
    {
        // The menus are let go first, while the target that their items point at still exists. The
        // base fixture is taken down last.
        _kept.clear();
        _target->release();
        WindowTest::TearDown();
    }

    // A menu of items titled as given, each picking on the target; kept by
    // the fixture, since the passes of a tracking loop drain the test's pool.
    GNMenu* menuOf(std::initializer_list<const char*> titles)
    {
        GNMenu* menu = GNMenu::create();
        _kept.emplace_back(menu);
        // Each item gets no key equivalent, so these menus add no accelerators. The fixed target
        // makes the items independent of which window is key.
        for (const char* title : titles)
            menu->addItemWithTitle(str(title), str("pick"), nullptr, _target);
        return menu;
    }

    // Steps that run while the menu tracks.
    void whileTracking(std::vector<std::function<void()>> steps) { _timerSteps.run(std::move(steps)); }

    // Pressing and releasing go together so that no key is still held in the next step. The
    // character travels with the code: 13 for Return, 27 for Escape, and 0 for keys that type
    // nothing.
    void key(uint64_t code, char32_t character = 0)
    {
        display->pressKey(code, character);
        display->releaseKey(code);
    }

    // The shown pop-up windows, oldest first.
    static std::vector<GNWindow*> menuWindows()
    {
        std::vector<GNWindow*> windows;
        GNList* open = GNWindow::getOpenWindows();
        for (int32_t i = 0; i < open->getCount(); ++i) {
            auto* window = static_cast<GNWindow*>(open->getObjectAtIndex(i));
            // Pop-ups are known by their window title alone, and a window without one is passed
            // over before the comparison. With a submenu open, index 0 is the parent's window and
            // index 1 the submenu's, which the tests rely on.
            if (window->getTitle() && window->getTitle()->isEqualToCString("Menu"))
                windows.push_back(window);
        }
        return windows;
    }

    // The cast is unchecked and takes the root view's first subview to be the menu view, so pass
    // only windows that come from menuWindows().
    static GNMenuView* menuViewOf(GNWindow* window)
    {
        return static_cast<GNMenuView*>(window->getRootView()->getSubviews()->getObjectAtIndex(0));
    }

    // Owned by the fixture through a plain pointer; see SetUp() and TearDown().
    MenuTarget* _target = nullptr;
    std::vector<GNRef<GNObject>> _kept;
    // A member rather than a local of whileTracking(), because that method returns before the menu
    // opens and the steps run only after that.
    TimerSteps _timerSteps;
};

using Performed = std::vector<std::string>;

} // namespace

TEST_F(GNMenuTest, ItemsAndHandles)
{
    GNMenu* menu = menuOf({ "Open", "Save" });
    GNMenu* submenu = menuOf({ "Recent" });
    menu->getItemAtIndex(0)->setSubmenu(submenu);
    // Handles lie above the 32-bit range. A handle cut down to its lower 32 bits must therefore
    // find no menu, which the masked lookup below checks.
    EXPECT_GT(submenu->getMenuHandle(), uint64_t { 0xFFFFFFFF });
    EXPECT_EQ(GNMenu::getMenuForHandle(submenu->getMenuHandle()), submenu);
    EXPECT_EQ(GNMenu::getMenuForHandle(menu->getMenuHandle()), menu);
    EXPECT_EQ(GNMenu::getMenuForHandle(submenu->getMenuHandle() & 0xFFFFFFFF), nullptr);
    EXPECT_TRUE(menu->hasSubmenus());
    EXPECT_EQ(menu->getItemWithTitle(str("Save")), menu->getItemAtIndex(1));
    EXPECT_EQ(menu->getItemWithTitle(nullptr), nullptr);
    // Only a menu's own items are searched here: an item of the submenu gives -1, although
    // findItemWithActionName() does go into submenus.
    EXPECT_EQ(menu->getIndexOfItem(submenu->getItemAtIndex(0)), -1);
    EXPECT_EQ(menu->getItemAtIndex(1)->getMenu(), menu);
    // From the last item back; a submenu is searched in its item's place.
    submenu->getItemAtIndex(0)->setActionName(str("open"));
    menu->getItemAtIndex(1)->setActionName(str("open"));
    // Both menus now hold a match, and index 1 is met before index 0. Once that item is renamed,
    // the search goes on to index 0 and finds the match inside its submenu.
    EXPECT_EQ(menu->findItemWithActionName(str("open")), menu->getItemAtIndex(1));
    menu->getItemAtIndex(1)->setActionName(str("save"));
    EXPECT_EQ(menu->findItemWithActionName(str("open")), submenu->getItemAtIndex(0));
    EXPECT_EQ(menu->findItemWithActionName(nullptr), nullptr);

    struct Case {
        const char* what;
        std::function<void()> misuse;
        // Part of the asserted condition's text, looked up within the reason of the exception.
        // Rewording the assertion in the menu's code breaks the match.
        const char* reason;
    };
    GNMenuItem* stranger = GNMenuItem::create();
    // The menu holds two items here, so 2 is the first index past the end and -1 the first below
    // the range.
    const Case kCases[] = {
        { "removing an item of another menu", [&] { menu->removeItem(stranger); }, "_items->containsObject(item)" },
        { "an index past the end", [&] { menu->getItemAtIndex(2); }, "index < _items->getCount()" },
        { "a negative index", [&] { menu->getItemAtIndex(-1); }, "index >= 0" },
        { "an item without title", [&] { menu->addItemWithTitle(nullptr, nullptr, nullptr, nullptr); },
            "newTitle != 0" },
        { "no item", [&] { menu->addItem(nullptr); }, "item" },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Raised raised = raisedBy(c.misuse);
        EXPECT_EQ(raised.name, "GNAssertionException");
        EXPECT_NE(raised.reason.find(c.reason), std::string::npos) << raised.reason;
    }
    // An emptied menu answers null for its last item, whereas getItemAtIndex() raises for an index
    // that is not below the count.
    menu->removeAllItems();
    EXPECT_EQ(menu->getNumberOfItems(), 0);
    EXPECT_EQ(menu->getLastItem(), nullptr);
}

TEST_F(GNMenuTest, CommandIdentifiersNeverMeetTheFramesFixedCommands)
{
    // However few items the process made before, no item gets one of the
    // frame's own commands, the wake-up relay's 1031 and 1032 among them.
    EXPECT_GT(GNMenuItem::getNextCommandIdentifier(), int32_t { GNFrameCommandLast });
    GNMenuItem* first = GNMenuItem::create();
    GNMenuItem* second = GNMenuItem::create();
    // Identifiers go up by one with each new item, so a counter that is already past the frame's
    // last command moves further away from them.
    EXPECT_EQ(second->getCommandIdentifier(), first->getCommandIdentifier() + 1);

    // Every item of the menu bar can be chosen through its command.
    GNApplicationInitialize(application, 1);
    GNMenu* fileMenu = menuOf({ "New", "Open", "Close" });
    // The menu joins the menu bar after the application was initialized, and its commands still
    // have to be found.
    application->getMainMenu()->addItemWithTitle(str("File"), nullptr, nullptr, nullptr);
    application->getMainMenu()->getLastItem()->setSubmenu(fileMenu);
    for (int32_t i = 0; i < fileMenu->getNumberOfItems(); ++i) {
        GNMenuItem* item = fileMenu->getItemAtIndex(i);
        // The message carries the item's identifier as its first value and goes to the frame
        // window. The action is performed before sendMessage() returns, so the titles are compared
        // without dispatching the queue.
        display->sendMessage(PlatformMessage { PlatformMessageKindCommand,
            static_cast<uint64_t>(item->getCommandIdentifier()), 0, application->getFrameWindow() });
    }
    EXPECT_EQ(performed(), (Performed { "New", "Open", "Close" }));
    // A disabled item's command does nothing.
    fileMenu->getItemAtIndex(0)->setIsEnabled(false);
    display->sendMessage(PlatformMessage { PlatformMessageKindCommand,
        static_cast<uint64_t>(fileMenu->getItemAtIndex(0)->getCommandIdentifier()), 0, application->getFrameWindow() });
    // Still the three entries of the loop; a fourth would mean that the disabled "New" had been
    // performed again.
    EXPECT_EQ(performed().size(), 3u);
}

TEST_F(GNMenuTest, ItemsTargetTheKeyWindowsFirstResponderUnlessTold)
{
    GNWindow* window = GNWindow::createWithStyleMask(GNWindowStyleTopLevel | GNWindowStyleClosable);
    window->makeKeyAndOrderFront();
    GNMenuItem* item = GNMenuItem::create();
    item->setTitle(str("Close"));
    EXPECT_EQ(item->getTarget(), nullptr);  // no action name
    item->setActionName(str("GNCloseWindow"));
    // With an action name the search starts at the key window, and the window itself answers while
    // the test has set no first responder.
    EXPECT_EQ(item->getTarget(), window);
    MenuTarget* first = MenuTarget::create();
    window->getRootView()->makeFirstResponder(first);
    // At this point the responder does not validate "GNCloseWindow" and is the target all the
    // same. Validation matters for the enabled state, checked further down.
    EXPECT_EQ(item->getTarget(), first);
    // A fixed responder stays the target whatever window is key.
    GNMenuItem* fixed = GNMenuItem::create();
    fixed->setActionName(str("pick"));
    fixed->setResponder(_target);
    EXPECT_EQ(fixed->getTarget(), _target);

    // While an alert runs, items without a fixed target have none and grey
    // themselves.
    GNMenu* menu = GNMenu::create();
    menu->addItem(item);
    // update() asks the target to validate the name. Without this entry the item would be grey
    // before the alert begins, and the check during the alert would prove nothing.
    first->valid.insert("GNCloseWindow");
    menu->update();
    EXPECT_TRUE(item->isEnabled());
    application->beginAlert();
    EXPECT_EQ(item->getTarget(), nullptr);
    menu->update();
    EXPECT_FALSE(item->isEnabled());
    application->endAlert();
    // Without autoenabling the states stay as they are.
    menu->setAutoenablesItems(false);
    // The alert is over and the target accepts the action again, so an autoenabling update would
    // switch the item back on. That it stays grey shows that the setting is respected.
    menu->update();
    EXPECT_FALSE(item->isEnabled());
    window->getRootView()->makeFirstResponder(nullptr);
    window->orderOut();
}

TEST_F(GNMenuTest, SeparatorsKeepTheirActionName)
{
    GNMenu* menu = GNMenu::create();
    menu->addSeparatorItem();
    GNMenuItem* separator = menu->getLastItem();
    EXPECT_TRUE(separator->isSeparatorItem());
    EXPECT_FALSE(separator->isEnabled());
    EXPECT_EQ(textOf(separator->getTitle()), std::string("-"));
    // Made before the refused call so that the message logged by that call is caught.
    LogCapture log;
    separator->setActionName(str("pick"));
    EXPECT_TRUE(log.contains("GNMenuItem::setActionName() is not allowed to be called for separator items."));
    EXPECT_EQ(textOf(separator->getActionName()), std::string("GNSeparatorItemActionName"));
    // Ending the separator state drops the reserved action name and leaves null, after which a
    // name can be set again. The title "-" stays, as the description below shows.
    separator->setIsSeparatorItem(false);
    EXPECT_EQ(separator->getActionName(), nullptr);
    separator->setActionName(str("pick"));
    EXPECT_EQ(textOf(separator->getActionName()), std::string("pick"));
    EXPECT_EQ(textOf(separator->getObjectDescription()), std::string("MenuItem: -"));
}

TEST_F(GNMenuTest, APopUpOpensWithItsChosenItemAtTheLocation)
{
    // Four items 20 high (a 14-pixel font; the native look adds 2 to the
    // base size of 18): item 2 under y = 300 puts the menu's top at 260.
    GNMenu* menu = menuOf({ "One", "Two", "Three", "Four" });
    GNFont* font = GNFont::getSystemFontOfSize(14);
    ASSERT_NE(font, nullptr);
    // The expected positions rest on this height: rows of 20 give 300 - 2 * 20 = 260 for the top
    // and 4 * 20 = 80 for the menu's height. With another font the test stops here instead of
    // failing on the numbers.
    ASSERT_EQ(font->getHeight(), 14);
    GNRect shown {};
    // Starts at -2 because -1 already means that nothing is highlighted; a step that never ran can
    // then be told apart.
    int32_t highlighted = -2;
    whileTracking({ [&] {
        std::vector<GNWindow*> windows = menuWindows();
        EXPECT_EQ(windows.size(), 1u);
        // An if beside EXPECT rather than an ASSERT: an ASSERT would leave the step early and skip
        // the Escape, and nothing would end the tracking loop.
        if (windows.size() == 1) {
            shown = windows[0]->getFrame();
            highlighted = menuViewOf(windows[0])->getHighlightedIndex();
            // The pop-up does not take the key state, so items without a fixed target can still
            // find theirs through the window that was key before.
            EXPECT_FALSE(windows[0]->isKeyWindow());
        }
        // Escape with an item highlighted chooses it.
        key(PlatformKeyEscape, 27);
    } });
    menu->popUpMenuAtLocation(GNPoint { 500, 300 }, 2, 10, 10, nullptr, font, 255, nullptr);
    EXPECT_EQ(shown.origin.x, 500);
    EXPECT_EQ(shown.origin.y, 260);
    EXPECT_EQ(shown.size.height, 80);
    EXPECT_EQ(highlighted, 2);
    EXPECT_EQ(performed(), (Performed { "Three" }));
    // The choice can still be read after the menu has closed. Its action has been performed by
    // now, since this menu was not set to send actions asynchronously.
    EXPECT_EQ(menu->getChosenItem(), menu->getItemAtIndex(2));
    EXPECT_FALSE(menu->isPoppedUp());
    EXPECT_TRUE(menuWindows().empty());

    // A menu without items does not open.
    GNMenu* empty = GNMenu::create();
    // No steps are set for this call, so it has to return by itself; a menu that did open would
    // have nothing to close it.
    empty->popUpMenuAtPoint(GNPoint { 10, 10 }, -1, 12, 12);
    EXPECT_TRUE(menuWindows().empty());
}

TEST_F(GNMenuTest, TheKeyboardMovesTheHighlightAndChooses)
{
    struct Case {
        const char* what;
        std::vector<uint64_t> keys;
        const char* chosen;  // null: nothing
    };
    // Up from nothing goes to index 2, and Down from there stays at 2 instead of wrapping round to
    // "One". The highlight does not skip disabled items either: Down twice rests on "Two", and
    // Return there closes the menu without a choice.
    const Case kCases[] = {
        { "down from nothing is the first item", { PlatformKeyDown, PlatformKeyReturn }, "One" },
        { "up from nothing is the last item", { PlatformKeyUp, PlatformKeyReturn }, "Three" },
        { "down stops at the last item", { PlatformKeyUp, PlatformKeyDown, PlatformKeyReturn }, "Three" },
        { "escape with nothing highlighted chooses nothing", { PlatformKeyEscape }, nullptr },
        { "a disabled item is not chosen", { PlatformKeyDown, PlatformKeyDown, PlatformKeyReturn }, nullptr },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        performed().clear();
        GNMenu* menu = menuOf({ "One", "Two", "Three" });
        // "Two" cannot be performed now: the menu greys it before it opens.
        menu->getItemAtIndex(1)->setActionName(str("impossible"));
        whileTracking({ [&] {
            for (uint64_t code : c.keys)
                key(code, code == PlatformKeyReturn ? 13 : code == PlatformKeyEscape ? 27 : 0);
        } });
        // The index -1 opens the menu with nothing highlighted, which is where each key sequence
        // starts.
        menu->popUpMenuAtPoint(GNPoint { 100, 100 }, -1, 12, 12);
        EXPECT_FALSE(menu->getItemAtIndex(1)->isEnabled());
        EXPECT_EQ(performed(), c.chosen ? Performed { c.chosen } : Performed {});
    }
}

TEST_F(GNMenuTest, ASubmenuOpensToTheLeftWhereTheScreenEnds)
{
    GNMenu* menu = menuOf({ "Recent", "Quit" });
    GNMenu* submenu = menuOf({ "First file", "Second file" });
    menu->getItemAtIndex(0)->setSubmenu(submenu);
    // Takes back the "pick" that menuOf() gave this item, so that it serves only to open its
    // submenu.
    menu->getItemAtIndex(0)->setActionName(nullptr);
    struct Opened {
        GNRect parentFrame {};
        GNRect childFrame {};
        int32_t childDirection = 0;
        int32_t childHighlight = -2;
    };
    // Pops the menu up at the point, opens the submenu with Down and Right,
    // notes where both show, and ends with the keys given.
    auto openSubmenu = [&](GNPoint point, std::vector<std::pair<uint64_t, char32_t>> closingKeys) {
        Opened opened;
        // Two steps are needed: the keys are only queued by the first one, and the loop handles
        // them after it returns. The submenu's window can thus be seen in the second step at the
        // earliest.
        whileTracking({
            [&] {
                key(PlatformKeyDown);
                key(PlatformKeyRight);
            },
            [&] {
                std::vector<GNWindow*> windows = menuWindows();
                EXPECT_EQ(windows.size(), 2u);
                if (windows.size() == 2) {
                    opened.parentFrame = windows[0]->getFrame();
                    opened.childFrame = windows[1]->getFrame();
                    opened.childDirection = menuViewOf(windows[1])->getDirection();
                    opened.childHighlight = menuViewOf(windows[1])->getHighlightedIndex();
                }
                // Sent whatever the number of windows was, because the tracking loop goes on until
                // these keys close the menus.
                for (auto [code, character] : closingKeys)
                    key(code, character);
            },
        });
        menu->popUpMenuAtPoint(point, -1, 12, 12);
        EXPECT_TRUE(menuWindows().empty());
        return opened;
    };

    // The parent's right edge is near the screen's: the submenu does not
    // fit to its right. Return chooses its first item.
    Opened atTheEdge = openSubmenu(GNPoint { 1850, 200 }, { { PlatformKeyReturn, 13 } });
    // The submenu's right edge meets the parent's left edge. With a parent at x = 1800 and a
    // submenu 100 wide, for instance, the submenu would start at 1700.
    EXPECT_EQ(atTheEdge.childFrame.origin.x, atTheEdge.parentFrame.origin.x - atTheEdge.childFrame.size.width);
    EXPECT_EQ(atTheEdge.childFrame.origin.y, atTheEdge.parentFrame.origin.y);
    // Direction 2 belongs to a submenu placed to the left of its parent, 3 to one placed to the
    // right, as the second run shows.
    EXPECT_EQ(atTheEdge.childDirection, 2);
    // A submenu opened from the keyboard starts with its first item highlighted, which is why
    // Return alone chooses "First file".
    EXPECT_EQ(atTheEdge.childHighlight, 0);
    EXPECT_EQ(performed(), (Performed { "First file" }));

    // Away from the edge it opens to the right of its parent. Left goes back
    // to the parent, whose highlight stays: Escape then chooses the parent's
    // item, which has a submenu and so performs nothing.
    performed().clear();
    Opened inTheMiddle = openSubmenu(GNPoint { 400, 200 }, { { PlatformKeyLeft, 0 }, { PlatformKeyEscape, 27 } });
    EXPECT_EQ(inTheMiddle.childFrame.origin.x, inTheMiddle.parentFrame.origin.x + inTheMiddle.parentFrame.size.width);
    EXPECT_EQ(inTheMiddle.childDirection, 3);
    EXPECT_TRUE(performed().empty());
    // The item is recorded as chosen although nothing was performed, so getChosenItem() does not
    // tell whether an action was sent.
    EXPECT_EQ(menu->getChosenItem(), menu->getItemAtIndex(0));
}

TEST_F(GNMenuTest, TheMouseChoosesAndAnAsynchronousMenuPerformsAtTheNextPass)
{
    GNMenu* menu = menuOf({ "One", "Two" });
    menu->setSendsActionsAsynchronously(true);
    // Held by a reference because the action reaches the target only after the pop-up has
    // returned, and the tracking loop drains the test's pool before that.
    GNRef<MenuTarget> sender = MenuTarget::create();
    whileTracking({ [&] {
        std::vector<GNWindow*> windows = menuWindows();
        EXPECT_EQ(windows.size(), 1u);
        GNRect frame = windows.empty() ? GNRect {} : windows[0]->getFrame();
        // The release of the click that opened the menu is skipped; a press
        // and release on the second item choose it.
        display->releaseButton(1);
        // The pointer enters the menu just below its top edge, then moves to 5 above its bottom
        // edge, which is on the last item, "Two".
        display->movePointer(static_cast<int32_t>(frame.origin.x) + 5, static_cast<int32_t>(frame.origin.y) + 5);
        display->movePointer(static_cast<int32_t>(frame.origin.x) + 5,
            static_cast<int32_t>(frame.origin.y + frame.size.height) - 5);
        display->pressButton(1);
        display->releaseButton(1);
    } });
    menu->popUpMenuAtLocation(GNPoint { 300, 300 }, -1, 12, 12, nullptr, nullptr, 255, sender);
    EXPECT_TRUE(menuWindows().empty());
    // The menu has closed but its action is still waiting; dispatchPending() makes the pass that
    // performs it.
    EXPECT_TRUE(performed().empty());
    dispatchPending();
    EXPECT_EQ(performed(), (Performed { "Two from a sender" }));
}

TEST_F(GNMenuTest, LeavingASubmenuForItsParentWaitsForAPauseEnoughEventsOrAMoveBack)
{
    // "Recent" opens its submenu to the right; the pointer then travels over
    // "Other", the parent's next item. While it moves on to the right within
    // 0.9 s the submenu stays; a longer pause, the 35th event or a move up
    // or more vertical than horizontal hands the interaction to the parent,
    // which highlights "Other" (Escape then chooses it).
    struct Move {
        float dx;
        float dy;
        double pause;  // seconds since the move before
    };
    struct Case {
        const char* what;
        std::vector<Move> moves;
        bool switches;
    };
    auto steady = [](int count, double pause) { return std::vector<Move>(static_cast<size_t>(count), Move { 1, 0, pause }); };
    std::vector<Move> longPause = steady(3, 0.1);
    longPause.push_back(Move { 1, 0, 1.0 });
    std::vector<Move> shortPause = steady(3, 0.1);
    // The pauses add up to 3 * 0.1 + 0.85 = 1.15 s, more than 0.9 s, and the submenu still stays:
    // the time is counted from the move before, not from the first one.
    shortPause.push_back(Move { 1, 0, 0.85 });
    std::vector<Move> upwards = steady(2, 0.1);
    // As far up as to the right, so this move is not steeper than it is wide; only its upward
    // direction makes it switch.
    upwards.push_back(Move { 1, -1, 0.1 });
    std::vector<Move> steep = steady(2, 0.1);
    // Two down for one to the right: more vertical than horizontal without going up, which tests
    // the slope by itself.
    steep.push_back(Move { 1, 2, 0.1 });
    // The move onto "Other" counts as the first event, so 33 more make 34 and 34 more make 35.
    // Their pause of 0 keeps the time limit out of these two cases.
    const Case kCases[] = {
        { "moving right within 0.9 s stays", steady(5, 0.1), false },
        { "a pause just under 0.9 s stays", shortPause, false },
        { "a pause longer than 0.9 s switches", longPause, true },
        { "34 events stay", steady(33, 0), false },
        { "the 35th event switches", steady(34, 0), true },
        { "a move up switches", upwards, true },
        { "a move more vertical than horizontal switches", steep, true },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        performed().clear();
        // Time for the queue moves by clock.advance() here, so the pauses are exact however slowly
        // the test runs.
        ManualQueueClock clock;
        GNMenu* menu = menuOf({ "Recent", "Other" });
        GNMenu* submenu = menuOf({ "First file", "Second file" });
        menu->getItemAtIndex(0)->setSubmenu(submenu);
        menu->getItemAtIndex(0)->setActionName(nullptr);
        GNRect other {};
        size_t openWindows = 0;
        int32_t parentHighlight = -2;
        std::vector<std::function<void()>> steps;
        // Onto "Recent", which opens the submenu, then onto "Other": the
        // submenu's loop reads this first event, which counts too.
        steps.push_back([&] {
            std::vector<GNWindow*> windows = menuWindows();
            // A failed ASSERT leaves only this step; the last step still presses Escape.
            ASSERT_EQ(windows.size(), 1u);
            GNRect frame = windows[0]->getFrame();
            GNRect recent = menuViewOf(windows[0])->getItemRect(0);
            other = menuViewOf(windows[0])->getItemRect(1);
            // Adding the window's origin turns the item's rectangle into screen coordinates, which
            // is what movePointer() takes.
            other.origin.x += frame.origin.x;
            other.origin.y += frame.origin.y;
            display->movePointer(static_cast<int32_t>(frame.origin.x + recent.origin.x) + 5,
                static_cast<int32_t>(frame.origin.y + recent.origin.y) + 5);
        });
        // One position shared by the steps: each move is added to where the step before left the
        // pointer.
        auto point = std::make_shared<GNPoint>();
        steps.push_back([&, point] {
            ASSERT_EQ(menuWindows().size(), 2u);
            *point = GNPoint { other.origin.x + 5, other.origin.y + 5 };
            clock.advance(0.1);
            display->movePointer(static_cast<int32_t>(point->x), static_cast<int32_t>(point->y));
        });
        for (const Move& move : c.moves) {
            steps.push_back([&, point, move] {
                point->x += move.dx;
                point->y += move.dy;
                clock.advance(move.pause);
                display->movePointer(static_cast<int32_t>(point->x), static_cast<int32_t>(point->y));
            });
        }
        steps.push_back([&] {
            std::vector<GNWindow*> windows = menuWindows();
            openWindows = windows.size();
            if (!windows.empty())
                parentHighlight = menuViewOf(windows[0])->getHighlightedIndex();
            // In the submenu, with nothing highlighted there, Escape chooses
            // nothing and the parent closes with it.
            key(PlatformKeyEscape, 27);
        });
        whileTracking(steps);
        menu->popUpMenuAtPoint(GNPoint { 300, 200 }, -1, 12, 12);
        EXPECT_TRUE(menuWindows().empty());
        // Handing the interaction over closes the submenu and leaves the parent's window alone.
        // Otherwise both windows stay, and the parent's highlight remains on "Recent" at index 0.
        EXPECT_EQ(openWindows, c.switches ? 1u : 2u);
        if (c.switches) {
            EXPECT_EQ(parentHighlight, 1);
            EXPECT_EQ(performed(), (Performed { "Other" }));
        } else {
            EXPECT_EQ(parentHighlight, 0);
            EXPECT_TRUE(performed().empty());
        }
    }
}

TEST_F(GNMenuTest, TheFirstItemOfAChoicePathIsBoldAndItsSubmenuGetsTheRestOfThePath)
{
    GNMenu* menu = menuOf({ "One", "Two", "Three" });
    GNMenu* submenu = menuOf({ "Inner one", "Inner two" });
    menu->getItemAtIndex(1)->setSubmenu(submenu);
    menu->getItemAtIndex(1)->setActionName(nullptr);
    auto pathOf = [](std::vector<int32_t> indexes) {
        GNStorage* path = GNStorage::create();
        // Both settings come before the first element. The path holds the integers themselves, 4
        // bytes each, since addElement() is given the address of a loop variable that changes at
        // each turn.
        path->setRefersToElements(false);
        path->setElementSize(static_cast<int32_t>(sizeof(int32_t)));
        for (int32_t index : indexes)
            path->addElement(&index);
        return path;
    };
    auto indexesOf = [](GNStorage* path) {
        std::vector<int32_t> indexes;
        // A null path reads as no indexes, so a submenu that got no path compares equal to an
        // empty list.
        for (int32_t i = 0; path && i < path->getCount(); ++i)
            indexes.push_back(*static_cast<int32_t*>(path->getElementAtIndex(i)));
        return indexes;
    };

    // Drawn: only the item at the path's first index has the bold font,
    // whether the view has a font of its own or takes the look's.
    for (GNFont* font : { static_cast<GNFont*>(nullptr), GNFont::getSystemFontOfSize(14) }) {
        SCOPED_TRACE(font ? "own font" : "the look's font");
        GNRef<GNMenuView> view = GNMenuView::create();
        view->setMenu(menu);
        view->setFont(font);
        view->setChoicePath(pathOf({ 1, 0 }));
        view->setFrame(0, 0, 120, 80);
        RecordingGraphicsContext* context = RecordingGraphicsContext::create();
        context->lockFocus();
        view->drawRect(view->getBounds());
        context->unlockFocus();
        std::map<std::string, int32_t> styles;
        // Keyed by the drawn text, so a title drawn more than once counts once and keeps its last
        // style.
        for (const auto& drawing : context->drawingsOf("drawString"))
            styles[drawing.text] = drawing.fontStyle;
        // Has to stop the test on a mismatch: looking up a missing title in the map would add it
        // with style 0, and the checks for "not bold" would then pass for a title that was never
        // drawn.
        ASSERT_EQ(styles.size(), 3u);
        EXPECT_EQ(styles["One"] & GNFontStyleBold, 0);
        EXPECT_EQ(styles["Two"] & GNFontStyleBold, GNFontStyleBold);
        EXPECT_EQ(styles["Three"] & GNFontStyleBold, 0);
    }

    // Opened from the path's first item the submenu gets the rest of the
    // path; from another item (or with a path of one index) none.
    struct Case {
        const char* what;
        std::vector<int32_t> path;
        std::vector<int32_t> childPath;
    };
    // Gives the path { 0, 0 } an item with a submenu to lead to.
    menu->getItemAtIndex(0)->setSubmenu(menuOf({ "Elsewhere" }));
    menu->getItemAtIndex(0)->setActionName(nullptr);
    // The menu opens with item 1 highlighted, so Right opens the submenu of "Two". { 1, 1, 0 }
    // starts with 1 and passes on { 1, 0 }; { 0, 0 } starts with another index and passes on
    // nothing; { 1 } matches but has nothing left.
    const Case kCases[] = {
        { "the remembered item", { 1, 0 }, { 0 } },
        { "a longer path", { 1, 1, 0 }, { 1, 0 } },
        { "another item", { 0, 0 }, {} },
        { "a path of one index", { 1 }, {} },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Starts as { -1 } so that the cases expecting an empty path fail if the submenu never
        // showed.
        std::vector<int32_t> childPath { -1 };
        whileTracking({
            [&] { key(PlatformKeyRight); },
            [&] {
                std::vector<GNWindow*> windows = menuWindows();
                EXPECT_EQ(windows.size(), 2u);
                if (windows.size() == 2)
                    childPath = indexesOf(menuViewOf(windows[1])->getChoicePath());
                key(PlatformKeyEscape, 27);
            },
        });
        menu->popUpMenu(GNPoint { 300, 200 }, 1, 12, 12, nullptr, nullptr, 255, nullptr, 3, pathOf(c.path));
        EXPECT_EQ(childPath, c.childPath);
    }
}

TEST_F(GNMenuTest, AMenuBarOpensTheSameMenuAgainAfterAChoice)
{
    GNMenu* mainMenu = application->getMainMenu();
    for (const char* title : { "File", "Edit" }) {
        mainMenu->addItemWithTitle(str(title), nullptr, nullptr, nullptr);
        mainMenu->getLastItem()->setSubmenu(menuOf({ "One", "Two" }));
    }
    ASSERT_TRUE(application->createFrameWindow(0, 0, 800, 600, 1));
    GNMenuView* bar = application->getMenuBarView();
    GNRect file = bar->getItemRect(0);
    int32_t x = static_cast<int32_t>(file.origin.x + file.size.width / 2);
    int32_t y = static_cast<int32_t>(file.origin.y + file.size.height / 2);
    // Converts the middle of "File" in place from the frame window's coordinates to the screen's,
    // in which the pointer moves.
    display->clientToScreen(application->getFrameWindow(), &x, &y);
    // A press on "File" opens its menu; Down and Return choose "One". The
    // same press again opens the menu again.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        size_t opened = 0;
        whileTracking({ [&] {
            opened = menuWindows().size();
            key(PlatformKeyDown);
            key(PlatformKeyReturn, 13);
        } });
        display->movePointer(x, y);
        display->pressButton(1);
        // Already queued when the menu opens, so the menu must pass over this release instead of
        // taking it for a choice.
        display->releaseButton(1);
        // The press is handled in this call, and the menu's tracking loop runs within it. The step
        // has therefore finished when the call returns.
        dispatchPending();
        EXPECT_EQ(opened, 1u);
        // The list is not cleared between the rounds: it holds one "One" after the first and two
        // after the second.
        EXPECT_EQ(performed(), Performed(static_cast<size_t>(round), "One"));
        EXPECT_EQ(bar->getHighlightedIndex(), -1);
    }
}

TEST_F(GNMenuTest, AcceleratorsPerformTheirItems)
{
    GNMenu* fileMenu = GNMenu::create();
    fileMenu->addItemWithTitle(str("Close"), str("pick"), str("Command-W"), _target);
    fileMenu->addItemWithTitle(str("Save As"), str("pick"), str("Command-Shift-S"), _target);
    fileMenu->addItemWithTitle(str("Plain"), str("pick"), str("Shift-P"), _target);
    fileMenu->addItemWithTitle(str("Refused"), str("refused"), str("Alt-F5"), _target);
    GNMenu* main = application->getMainMenu();
    main->addItemWithTitle(str("File"), nullptr, nullptr, nullptr);
    main->getLastItem()->setSubmenu(fileMenu);
    // Comes after the menus are filled, because the accelerator table read below is built from
    // them during this call.
    GNApplicationInitialize(application, 1);

    // The table: the items with Control or Alt, then the fixed entries.
    ASSERT_EQ(GNWindowsGetAcceleratorCount(), 3 + 5);
    GNAcceleratorEntry saveAs = GNWindowsGetAcceleratorAtIndex(1);
    // Command in a key equivalent becomes Control in the table, which is why the key presses below
    // hold Control.
    EXPECT_EQ(saveAs.flags, GNAcceleratorVirtualKey | GNAcceleratorShift | GNAcceleratorControl);
    EXPECT_EQ(saveAs.key, 'S');
    EXPECT_EQ(saveAs.command, static_cast<uint64_t>(fileMenu->getItemAtIndex(1)->getCommandIdentifier()));
    // Index 2 of the table is item 3 of the menu, "Refused": "Plain" has no entry, so the two
    // numberings part here. F5 is four codes after F1.
    GNAcceleratorEntry function = GNWindowsGetAcceleratorAtIndex(2);
    EXPECT_EQ(function.flags, GNAcceleratorVirtualKey | GNAcceleratorAlt);
    EXPECT_EQ(function.key, PlatformKeyF1 + 4);
    EXPECT_EQ(GNWindowsGetAcceleratorAtIndex(3).command, uint64_t { GNFrameCommandNextWindowBackwards });

    // Clears out the messages left from the set-up, so that the dispatch below deals with the key
    // presses alone.
    drainQueue();
    display->pressKey(PlatformKeyControl);
    display->pressKey('W', U'w');
    display->releaseKey('W');
    display->pressKey(PlatformKeyShift);
    display->pressKey('S', U'S');
    display->releaseKey(PlatformKeyShift);
    display->releaseKey(PlatformKeyControl);
    // Shift alone is no accelerator; Alt-F5's target refuses its action, so
    // the menu greys the item before the command comes.
    display->pressKey(PlatformKeyShift);
    display->pressKey('P', U'P');
    display->releaseKey(PlatformKeyShift);
    display->pressKey(PlatformKeyAlt);
    display->pressKey(PlatformKeyF1 + 4);
    display->releaseKey(PlatformKeyAlt);
    dispatchPending();
    EXPECT_EQ(performed(), (Performed { "Close", "Save As" }));
    EXPECT_FALSE(fileMenu->getItemAtIndex(3)->isEnabled());

    // Ctrl+F4 closes the key window.
    GNRef<GNWindow> window = GNWindow::createWithStyleMask(0x36);
    window->makeKeyAndOrderFront();
    display->pressKey(PlatformKeyControl);
    // Three codes after F1 is F4, a key that none of the menu's items uses.
    display->pressKey(PlatformKeyF1 + 3);
    display->releaseKey(PlatformKeyControl);
    dispatchPending();
    EXPECT_FALSE(window->isVisible());
}

TEST_F(GNMenuTest, PunctuationAcceleratorsMatchTheKeyThatCarriesTheCharacter)
{
    GNMenu* editMenu = GNMenu::create();
    editMenu->addItemWithTitle(str("Preferences"), str("pick"), str("Command-,"), _target);
    editMenu->addItemWithTitle(str("Stop"), str("pick"), str("Command-."), _target);
    editMenu->addItemWithTitle(str("Larger"), str("pick"), str("Command-+"), _target);
    GNMenu* main = application->getMainMenu();
    main->addItemWithTitle(str("Edit"), nullptr, nullptr, nullptr);
    main->getLastItem()->setSubmenu(editMenu);
    GNApplicationInitialize(application, 1);
    // The entries hold key codes, not the characters written in the equivalents.
    EXPECT_EQ(GNWindowsGetAcceleratorAtIndex(0).key, PlatformKeyComma);
    EXPECT_EQ(GNWindowsGetAcceleratorAtIndex(1).key, PlatformKeyPeriod);
    EXPECT_EQ(GNWindowsGetAcceleratorAtIndex(2).key, PlatformKeyPlus);

    drainQueue();
    display->pressKey(PlatformKeyControl);
    display->pressKey(PlatformKeyPeriod, U'.');
    display->pressKey(PlatformKeyComma, U',');
    // The press arrives with '=', the character this key types without Shift, and still performs
    // "Larger" because the entry goes by the key.
    display->pressKey(PlatformKeyPlus, U'=');
    display->releaseKey(PlatformKeyControl);
    dispatchPending();
    EXPECT_EQ(performed(), (Performed { "Stop", "Preferences", "Larger" }));
}

// The table and the item's text follow every change of its key equivalent,
// whether the item is given another string or its own string changes.
TEST_F(GNMenuTest, AcceleratorsFollowEveryChangeOfAKeyEquivalent)
{
    GNMenu* fileMenu = GNMenu::create();
    fileMenu->addItemWithTitle(str("Close"), str("pick"), str("Command-W"), _target);
    GNMenu* main = application->getMainMenu();
    main->addItemWithTitle(str("File"), nullptr, nullptr, nullptr);
    main->getLastItem()->setSubmenu(fileMenu);
    GNMenuItem* item = fileMenu->getItemAtIndex(0);
    GNOwned<GNString> typed = GNString::allocAndInit();  // mutable
    typed->appendCString("Command-Q");
    constexpr uint8_t kControl = GNAcceleratorVirtualKey | GNAcceleratorControl;
    // The steps build on one another and must keep their order: "the string changed" edits the
    // string that the item was given in the step before.
    const struct {
        const char* what;
        std::function<void()> change;
        uint16_t key;  // 0: the item has no accelerator
        uint8_t flags;
        // The title, then a tab and the keys, with Command shown as Control. "Shift+P" is shown
        // although it gets no entry in the table, while an equivalent that cannot be read leaves
        // the title alone.
        const char* text;
    } kSteps[] = {
        { "as made", [] {}, 'W', kControl, "Close\tControl+W" },
        { "another string", [&] { item->setKeyEquivalent(str("Alt-F5")); }, PlatformKeyF1 + 4,
            GNAcceleratorVirtualKey | GNAcceleratorAlt, "Close\tAlt+F5" },
        { "a string that changes", [&] { item->setKeyEquivalent(typed.get()); }, 'Q', kControl,
            "Close\tControl+Q" },
        { "the string changed", [&] { typed->setString(str("Command-E")); }, 'E', kControl, "Close\tControl+E" },
        { "no modifier key", [&] { item->setKeyEquivalent(str("Shift-P")); }, 0, 0, "Close\tShift+P" },
        { "no key", [&] { item->setKeyEquivalent(nullptr); }, 0, 0, "Close" },
        { "unreadable", [&] { item->setKeyEquivalent(str("Command-Nonsense-Key")); }, 0, 0, "Close" },
        { "its first key again", [&] { item->setKeyEquivalent(str("Command-W")); }, 'W', kControl,
            "Close\tControl+W" },
    };
    for (const auto& step : kSteps) {
        SCOPED_TRACE(step.what);
        step.change();
        // Building again replaces the former table, so the count stays at 5 or 6 from step to step
        // instead of growing.
        GNWindowsBuildAcceleratorTable(main);
        EXPECT_EQ(textOf(GNWindowsGetMenuItemText(item)), step.text);
        // The item's entry, then the five fixed ones.
        ASSERT_EQ(GNWindowsGetAcceleratorCount(), step.key ? 6 : 5);
        // Without an accelerator for the item, index 0 holds one of the fixed entries, which must
        // not be compared with the item.
        if (!step.key)
            continue;
        GNAcceleratorEntry entry = GNWindowsGetAcceleratorAtIndex(0);
        EXPECT_EQ(entry.key, step.key);
        EXPECT_EQ(entry.flags, step.flags);
        EXPECT_EQ(entry.command, static_cast<uint64_t>(item->getCommandIdentifier()));
    }
    GNWindowsDestroyAcceleratorTable();
}

TEST_F(GNMenuTest, TheAcceleratorTableHoldsAtMost256Entries)
{
    GNMenu* menu = GNMenu::create();
    for (int i = 0; i < 300; ++i)
        menu->addItemWithTitle(str("Item"), str("pick"), str("Command-K"), _target);
    GNWindowsBuildAcceleratorTable(menu);
    // Items with the same key are not merged, so 300 of them overflow the table: items 0 to 255
    // take its entries in order and the last 44 get none.
    ASSERT_EQ(GNWindowsGetAcceleratorCount(), 256);
    // No room is left for the fixed entries.
    EXPECT_EQ(GNWindowsGetAcceleratorAtIndex(255).command,
        static_cast<uint64_t>(menu->getItemAtIndex(255)->getCommandIdentifier()));
    // Suspended accelerators are not applied; a table built meanwhile waits.
    GNWindowsSuspendAccelerators();
    EXPECT_EQ(GNWindowsGetAcceleratorCount(), 0);
    // A null menu makes a table of only the fixed entries. The count of 5 after resuming, instead
    // of the earlier 256, shows that this table has replaced the suspended one.
    GNWindowsBuildAcceleratorTable(nullptr);
    EXPECT_EQ(GNWindowsGetAcceleratorCount(), 0);
    GNWindowsResumeAccelerators();
    EXPECT_EQ(GNWindowsGetAcceleratorCount(), 5);
    GNWindowsDestroyAcceleratorTable();
    EXPECT_EQ(GNWindowsGetAcceleratorCount(), 0);
}

TEST_F(GNMenuTest, AQuitMessageEndsTheMenuAndStaysForTheLoopsOutside)
{
    GNMenu* menu = menuOf({ "One" });
    whileTracking({ [&] { queue->postQuit(3); } });
    // Opens with "One" highlighted, so the empty list below shows that quitting closes the menu
    // without choosing the highlighted item.
    menu->popUpMenuAtPoint(GNPoint { 100, 100 }, 0, 12, 12);
    EXPECT_TRUE(menuWindows().empty());
    EXPECT_TRUE(performed().empty());
    PlatformMessage message;
    // The quit message must still be in the queue after the menu's loop has met it; otherwise the
    // loops outside would never learn of it and would go on. Its first value is the 3 given to
    // postQuit().
    ASSERT_TRUE(queue->peek(&message, true));
    EXPECT_EQ(message.kind, PlatformMessageKindQuit);
    EXPECT_EQ(message.first, 3u);
}
