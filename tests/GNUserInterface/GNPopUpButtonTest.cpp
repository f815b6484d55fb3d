// Pop-up and pull-down buttons: their items and selection, and their menus
// opened by injected clicks and keys and chosen from with the keyboard.
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNPullDownButton.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNTableColumn.h"
#include "GNUserInterface/GNTablePullDownDataField.h"
#include "GNUserInterface/GNTableView.h"
#include "GNUserInterface/GNTimer.h"
#include "GNUserInterface/GNWindow.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ManualQueueClock.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

// Writes down every action it gets: the button's own ("changed", with the
// pop-up's title and value then) and the items' ("pick", with the item's
// title and the pull-down button whose menu was open).
class PopUpTarget : public GNResponder {
    GN_DECLARE_CLASS(PopUpTarget)
public:
    // Title and value are read while the action is being delivered, so "changed Two 1" also proves
    // that the selection had moved before the action was sent. A sender that is not a pop-up, such
    // as the fixture's pull-down button, is written down as a bare "changed".
    void changed(GNAction* action)
    {
        auto* popUp = dynamic_cast<GNPopUpButton*>(action->getSender());
        if (popUp)
            heard.push_back("changed " + textOf(popUp->getTitle()) + " " + std::to_string(popUp->getIntValue()));
        else
            heard.push_back("changed");
    }
    // Asks for the current pull-down button during delivery, because it is null again once the
    // menu is done. An item whose arguments hold no string under "name" adds to heard but not to
    // arguments, so the two lists can differ in length.
    void pick(GNAction* action)
    {
        bool fromButton = GNPullDownButton::getCurrentPullDownButton() != nullptr;
        heard.push_back("pick " + textOf(action->getTitle()) + (fromButton ? " from the button" : ""));
        GNMenuItem* item = action->getMenuItem();
        if (auto* name = item ? dynamic_cast<GNString*>(item->getArguments()->getObjectForKey(
                                    GNString::createWithCString("name")))
                              : nullptr)
            arguments.push_back(textOf(name));
    }
    // The items of a menu that enables its own are enabled by this answer,
    // which they ask as the menu opens: then the keys meant for the open
    // menu go in.
    bool validateAction(GNString* name) override
    {
        // The function is moved out and the member cleared before the call. The question comes
        // once for an item, so a menu of two items would otherwise type the keys twice, and a
        // question asked during the call would run it again.
        if (whenMenuOpens) {
            auto once = std::move(whenMenuOpens);
            whenMenuOpens = nullptr;
            once();
        }
        // Items with the action "pick" are enabled; another action name or a null one gives false.
        return name && name->isEqualToCString("pick");
    }
    std::vector<std::string> heard;
    // The "name" argument of each item picked that carries one.
    std::vector<std::string> arguments;
    // Good for one opening: validateAction() clears it as it runs. If no menu opens it stays set,
    // so the tests reset or replace it.
    std::function<void()> whenMenuOpens;
};

// Makes the two methods known under the names that the buttons and menu items carry as their
// action names.
GN_DEFINE_CLASS(PopUpTarget, GNResponder)
{
    declaration.method("changed", &PopUpTarget::changed).method("pick", &PopUpTarget::pick);
}

namespace {

using Heard = std::vector<std::string>;

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

GNList* titles(std::initializer_list<const char*> texts)
{
    GNList* list = GNList::create();
    for (const char* text : texts)
        list->addObject(str(text));
    return list;
}

std::vector<std::string> itemTitles(GNPopUpButton* button)
{
    std::vector<std::string> list;
    for (int32_t i = 0; i < button->getItemCount(); ++i)
        list.push_back(textOf(button->getItemTitleAtIndex(i)));
    return list;
}

// A shown window of 300 x 200 with a pop-up button ("One", "Two", "Three")
// and a pull-down button whose items pick on the target; both send
// "changed" to the target.
class GNPopUpButtonTest : public WindowTest {
protected:
    // The target is created before the buttons and the menu because connect() and the menu items
    // take it as their responder.
    void SetUp() override
    {
        WindowTest::SetUp();
        window = makeTopLevelWindow(300, 200);
        target = PopUpTarget::allocAndInit().detach();
        popUp = GNPopUpButton::create();
        popUp->setFrame(20, 20, 120, 22);
        popUp->addItemsWithTitles(titles({ "One", "Two", "Three" }));
        connect(popUp);
        pullDown = GNPullDownButton::create();
        pullDown->setFrame(160, 20, 120, 22);
        pullDown->setTitle(str("Actions"));
        // The items send "pick" and the button itself sends "changed", so the text heard tells
        // whether the menu or the button acted.
        GNMenu* menu = GNMenu::create();
        menu->addItemWithTitle(str("Copy"), str("pick"), nullptr, target);
        menu->addItemWithTitle(str("Paste"), str("pick"), nullptr, target);
        pullDown->setMenu(menu);
        connect(pullDown);
        window->makeKeyAndOrderFront();
        dispatchPending();
    }

    // The window is put away and released before the target, which its buttons and their menu
    // items still name as responder.
    void TearDown() override
    {
        window->orderOut();
        window->release();
        target->release();
        WindowTest::TearDown();
    }

    void connect(GNButton* button)
    {
        button->setActionName(str("changed"));
        button->setResponder(target);
        window->getRootView()->addSubview(button);
    }

    // Steps that run one by one, each in a later pass of whatever loop
    // reads the queue then (the menu's tracking, a button's wait).
    void later(std::vector<std::function<void()>> steps)
    {
        // Replaces steps left over from an earlier call. The timer has no delay and does not
        // repeat, so runNext() sets up a new one for each further step.
        pending.assign(steps.begin(), steps.end());
        GNTimer::scheduledTimerWithFunction(&runNext, this, 0, false);
    }

    // Static because the timer takes a plain function and a pointer, through which the fixture
    // comes back. A timer may still fire after a test has cleared pending; it then finds nothing
    // and returns.
    static void runNext(void* test)
    {
        auto* self = static_cast<GNPopUpButtonTest*>(test);
        if (self->pending.empty())
            return;
        std::function<void()> step = self->pending.front();
        self->pending.pop_front();
        // The next timer is set before the step runs: a step may itself enter a loop that waits
        // for input, and the steps after it must still arrive there.
        if (!self->pending.empty())
            GNTimer::scheduledTimerWithFunction(&runNext, self, 0, false);
        step();
    }

    // Sends a press and a release for each code in turn. Return and Escape carry their control
    // characters, 13 and 27; other keys, such as the arrows, carry 0.
    void keys(std::vector<uint64_t> codes)
    {
        for (uint64_t code : codes) {
            char32_t character = code == PlatformKeyReturn ? 13 : code == PlatformKeyEscape ? 27 : 0;
            display->pressKey(code, character);
            display->releaseKey(code);
        }
    }

    // Queues the events and returns; the button reacts when the queue is read, usually in
    // dispatchPending(). The point 10, 10 lies inside the fixture's buttons of 120 x 22.
    void clickOn(GNView* view)
    {
        pointAt(view, 10, 10);
        display->pressButton(1);
        display->releaseButton(1);
    }

    // A key-down event with the arrow flag of the key, as the translation
    // makes it.
    static GNEvent* keyDown(int32_t flags, const char* sequence)
    {
        return GNEvent::createKeyEvent(GNEventTypeKeyDown, str(sequence), flags, 0);
    }

    // The fixture holds its own reference to the window and the target and releases both in
    // TearDown(). The two buttons are plain pointers that it does not release.
    GNWindow* window = nullptr;
    PopUpTarget* target = nullptr;
    GNPopUpButton* popUp = nullptr;
    GNPullDownButton* pullDown = nullptr;
    // Steps not yet run, first in, first out. They often capture a test's locals by reference, so
    // a test clears the queue before those locals go away.
    std::deque<std::function<void()>> pending;
};

} // namespace

// --- Items and selection -------------------------------------------------------------------

TEST_F(GNPopUpButtonTest, TheSelectionShowsItsItemsTitle)
{
    struct Case {
        const char* what;
        std::function<void(GNPopUpButton*)> act;
        const char* title;
        int32_t value;
    };
    // The value is the stored index, not a promise that an item exists there. With three items and
    // index 1, removing item 0 leaves index 1, now "Three". With index 2, removing item 2 leaves
    // index 2 past the end, and the title stays "Three" since no item replaces it.
    const Case kCases[] = {
        { "a new list selects nothing", [](GNPopUpButton*) {}, "", -1 },
        { "an index shows its title", [](GNPopUpButton* b) { b->selectItemAtIndex(1); }, "Two", 1 },
        { "-1 shows nothing", [](GNPopUpButton* b) { b->selectItemAtIndex(-1); }, "", -1 },
        { "past the end shows nothing and keeps the index", [](GNPopUpButton* b) { b->selectItemAtIndex(5); }, "",
            5 },
        { "the integer value selects", [](GNPopUpButton* b) { b->setIntValue(2); }, "Three", 2 },
        { "a title selects its item", [](GNPopUpButton* b) { b->setStringValue(str("Two")); }, "Two", 1 },
        { "an unknown title shows and selects nothing",
            [](GNPopUpButton* b) { b->setStringValue(str("Four")); }, "Four", -1 },
        { "a number object selects by index",
            [](GNPopUpButton* b) { b->setObjectValue(GNNumber::createWithInt(2)); }, "Three", 2 },
        { "a string object selects by title", [](GNPopUpButton* b) { b->setObjectValue(str("One")); }, "One", 0 },
        { "a null object changes nothing",
            [](GNPopUpButton* b) {
                b->selectItemAtIndex(1);
                b->setObjectValue(nullptr);
            },
            "Two", 1 },
        // Mended: an object of another kind is logged and ignored instead
        // of ending the program.
        { "a list object is ignored",
            [](GNPopUpButton* b) {
                b->selectItemAtIndex(1);
                b->setObjectValue(GNList::create());
            },
            "Two", 1 },
        { "a removal before the selection keeps the index and shows its new item",
            [](GNPopUpButton* b) {
                b->selectItemAtIndex(1);
                b->removeItemAtIndex(0);
            },
            "Three", 1 },
        { "a removal of the last selected item leaves the old title",
            [](GNPopUpButton* b) {
                b->selectItemAtIndex(2);
                b->removeItemAtIndex(2);
            },
            "Three", 2 },
        { "removing every item with a selection keeps the title",
            [](GNPopUpButton* b) {
                b->selectItemAtIndex(0);
                b->removeAllItems();
            },
            "One", 0 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // A new button for each case, so that neither a removal nor a selection carries over to
        // the next one.
        GNPopUpButton* button = GNPopUpButton::create();
        button->addItemsWithTitles(titles({ "One", "Two", "Three" }));
        // Lives for one pass, so a message logged by one case cannot satisfy or spoil the check of
        // another.
        LogCapture log;
        c.act(button);
        EXPECT_EQ(textOf(button->getTitle()), c.title);
        EXPECT_EQ(button->getIntValue(), c.value);
        // Compares two truth values: the message must appear in the list case and be absent from
        // the others. The case is found by its text, so renaming it there means renaming it here.
        EXPECT_EQ(log.contains("Cannot set GNList as an GNPopUpButtons object value."),
            std::string(c.what) == "a list object is ignored");
    }
}

TEST_F(GNPopUpButtonTest, ItemImagesStandForTheSelectedItemsTitle)
{
    GNOwned<GNImage> first = GNImage::allocAndInit();
    first->initWithSize(GNSize { 28, 12 });
    GNOwned<GNImage> second = GNImage::allocAndInit();
    second->initWithSize(GNSize { 20, 12 });
    // The third item has no image of its own.
    popUp->selectItemAtIndex(1);
    EXPECT_EQ(popUp->getImage(), nullptr);
    // Two images for three items, matched by position: index 0 gets the first, index 1 the second,
    // and index 2 has none.
    popUp->setItemImages(GNList::createWithObjects(first.get(), second.get()));
    EXPECT_EQ(popUp->getImage(), second.get()) << "the selection shows its image at once";
    struct Case {
        const char* what;
        std::function<void(GNPopUpButton*)> act;
        GNImage* image;
        const char* title;
    };
    // The cases run in order on the same pop-up. The last one must leave the first image showing,
    // because the check after the loop starts from it.
    const Case cases[] = {
        { "the first", [](GNPopUpButton* b) { b->setIntValue(0); }, first.get(), "One" },
        { "by title", [](GNPopUpButton* b) { b->setStringValue(str("Two")); }, second.get(), "Two" },
        { "an item past the images", [](GNPopUpButton* b) { b->selectItemAtIndex(2); }, nullptr, "Three" },
        { "no selection", [](GNPopUpButton* b) { b->selectItemAtIndex(-1); }, nullptr, "" },
        { "a chosen item", [](GNPopUpButton* b) { b->setObjectValue(GNNumber::createWithInt(0)); }, first.get(),
            "One" },
    };
    for (const Case& c : cases) {
        c.act(popUp);
        EXPECT_EQ(popUp->getImage(), c.image) << c.what;
        // The title stays the item's: values and associations read it.
        EXPECT_EQ(textOf(popUp->getTitle()), c.title) << c.what;
    }
    // With item images, index 1 would show the second image. The first one, left by the last case,
    // stays instead, so selecting no longer touches the image once the list is gone.
    popUp->setItemImages(nullptr);
    popUp->setIntValue(1);
    EXPECT_EQ(popUp->getImage(), first.get()) << "without item images the button's image is left alone";
}

TEST_F(GNPopUpButtonTest, ItemsGoWhereTheyAreInsertedAndRangesAreChecked)
{
    // Insertion pulls a position into range: after "One", "Deux", "Three", position 99 appends and
    // -4 goes to the front. A null title becomes an empty one. Removal, by contrast, refuses an
    // index out of range, as the cases further down show.
    GNPopUpButton* button = GNPopUpButton::create();
    button->addItemsWithTitles(titles({ "One", "Two", "Three" }));
    button->removeItemAtIndex(1);
    button->insertItemWithTitleAtIndex(str("Deux"), 1);
    button->insertItemWithTitleAtIndex(nullptr, 99);
    button->insertItemWithTitleAtIndex(str("Zero"), -4);
    EXPECT_EQ(itemTitles(button), (std::vector<std::string> { "Zero", "One", "Deux", "Three", "" }));
    // New items answer to the button.
    EXPECT_EQ(textOf(button->getItemAtIndex(2)->getActionName()), "GNPopUpButtonAction");
    EXPECT_EQ(button->getItemAtIndex(2)->getResponder(), nullptr);
    // Adding a list of titles replaces the items instead of appending: the five from before are
    // gone and two remain.
    button->addItemsWithTitles(titles({ "A", "B" }));
    EXPECT_EQ(itemTitles(button), (std::vector<std::string> { "A", "B" }));

    struct Refusal {
        const char* what;
        std::function<void()> call;
        const char* condition;
    };
    // The button now holds "A" and "B", so 2 is the first index past the end. The submenu case
    // comes last because it changes the button: item 0 keeps its submenu afterwards.
    const Refusal kRefusals[] = {
        { "a negative removal", [&] { button->removeItemAtIndex(-1); }, "index >= 0" },
        { "a removal past the end", [&] { button->removeItemAtIndex(2); }, "index < getItemCount()" },
        { "enabling past the end", [&] { button->setEnabledOfItemAtIndex(2, false); }, "index < getItemCount()" },
        { "a value with a submenu",
            [&] {
                button->getItemAtIndex(0)->setSubmenu(GNMenu::create());
                button->getIntValue();
            },
            "_menu->hasSubmenu() == 0" },
    };
    for (const Refusal& c : kRefusals) {
        SCOPED_TRACE(c.what);
        // The reason is searched for the text of the failed condition, which tells a lower-bound
        // refusal from an upper-bound one; the exception's name is the same for both.
        Raised raised = raisedBy(c.call);
        EXPECT_EQ(raised.name, "GNAssertionException");
        EXPECT_NE(raised.reason.find(c.condition), std::string::npos) << raised.reason;
    }
}

// --- Choosing --------------------------------------------------------------------------------

TEST_F(GNPopUpButtonTest, ChoosingAnotherItemSelectsItBeforeTheActionAndTheSameOneSendsNothing)
{
    // How the menu is asked to open: by a click through the display, or by a key event handed
    // straight to the button. The last two values must open nothing.
    enum Opening { Click, DownKey, UpKey, OtherKey, DisabledClick };
    struct Case {
        const char* what;
        int32_t selected;
        Opening opening;
        std::vector<uint64_t> keys;
        int32_t after;
        Heard heard;
    };
    // The open menu starts at the selected item: from index 0 one Down reaches 1, and from index 2
    // one Up reaches 1. Return without an arrow therefore picks the item already selected, and no
    // action follows.
    const Case kCases[] = {
        { "Down and Return choose the next item", 0, Click, { PlatformKeyDown, PlatformKeyReturn }, 1,
            { "changed Two 1" } },
        { "Return on the selected item sends nothing", 1, Click, { PlatformKeyReturn }, 1, {} },
        { "Escape keeps the selection", 0, Click, { PlatformKeyEscape }, 0, {} },
        { "the Down arrow key opens the menu", 0, DownKey, { PlatformKeyDown, PlatformKeyReturn }, 1,
            { "changed Two 1" } },
        { "the Up arrow key opens the menu", 2, UpKey, { PlatformKeyUp, PlatformKeyReturn }, 1,
            { "changed Two 1" } },
        { "another key opens nothing", 0, OtherKey, { PlatformKeyDown, PlatformKeyReturn }, 0, {} },
        { "a disabled button opens nothing", 0, DisabledClick, { PlatformKeyDown, PlatformKeyReturn }, 0, {} },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // The pop-up is shared by the cases, so selection, enabled state and the list of heard
        // actions are set afresh before each opening.
        popUp->selectItemAtIndex(c.selected);
        popUp->setEnabled(c.opening != DisabledClick);
        target->heard.clear();
        // Has to be arranged before the menu opens, since the menu then reads the queue in its own
        // loop and the code below does not go on until it closes. Where no menu opens, the same
        // keys are still typed and must change nothing.
        later({ [&] { keys(c.keys); } });
        switch (c.opening) {
        case Click:
        case DisabledClick:
            clickOn(popUp);
            break;
        case DownKey:
            EXPECT_TRUE(popUp->handleEvent(keyDown(GNKeyFlagDownArrow, "")));
            break;
        case UpKey:
            EXPECT_TRUE(popUp->handleEvent(keyDown(GNKeyFlagUpArrow, "")));
            break;
        case OtherKey:
            EXPECT_FALSE(popUp->handleEvent(keyDown(0, "a")));
            break;
        }
        dispatchPending();
        EXPECT_EQ(popUp->getIntValue(), c.after);
        EXPECT_EQ(textOf(popUp->getTitle()), textOf(popUp->getItemTitleAtIndex(c.after)));
        EXPECT_EQ(target->heard, c.heard);
        // A step that did not run refers to this pass's case, so it is dropped; the dispatch then
        // uses up its timer and leftover events before the next case.
        pending.clear();
        dispatchPending();
    }
}

TEST_F(GNPopUpButtonTest, APullDownSendsItsOwnActionOnAQuickClickAndOpensItsMenuOtherwise)
{
    // Lets the test move time forward by itself, so the half-second hold needs no real waiting.
    ManualQueueClock clock;
    enum Press { QuickClick, Dragged, Held, Disabled };
    struct Case {
        const char* what;
        bool sendsOnClick;
        Press press;
        Heard heard;
    };
    // A pull-down menu opens with no item chosen, so the first Down reaches "Copy" and the second
    // "Paste". Hearing "pick Paste" thus means that the menu opened and took both keys.
    const Case kCases[] = {
        { "without the flag a click opens the menu", false, QuickClick, { "pick Paste from the button" } },
        { "a quick click sends the button's action", true, QuickClick, { "changed" } },
        { "a drag opens the menu", true, Dragged, { "pick Paste from the button" } },
        { "a press held half a second opens the menu", true, Held, { "pick Paste from the button" } },
        { "a disabled button does nothing", true, Disabled, {} },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        pullDown->setSendsActionOnClick(c.sendsOnClick);
        pullDown->setEnabled(c.press != Disabled);
        target->heard.clear();
        // Typed when the menu asks whether its items are enabled, which ties the keys to the
        // opening itself. If the menu stays shut they are not typed at all.
        target->whenMenuOpens = [&] { keys({ PlatformKeyDown, PlatformKeyDown, PlatformKeyReturn }); };
        // Time passes while the button waits for the release.
        if (c.press == Held)
            later({ [&] { clock.advance(0.5); } });
        // The press is queued first, and what is queued behind it decides the case: a release, a
        // move or nothing.
        pointAt(pullDown, 10, 10);
        display->pressButton(1);
        // Two units to the side with the button still down are enough to count as a drag.
        if (c.press == Dragged)
            pointAt(pullDown, 12, 10);
        // The release is already in the queue when the button starts waiting for it, so no time
        // passes and the press counts as a quick click.
        if (c.press == QuickClick || c.press == Disabled)
            display->releaseButton(1);
        dispatchPending();
        // For a drag or a hold the release comes after the menu has been used, so that the mouse
        // button is up again before the next case.
        if (c.press == Dragged || c.press == Held)
            display->releaseButton(1);
        pending.clear();
        dispatchPending();
        EXPECT_EQ(target->heard, c.heard);
        // The current pull-down button is set just while its menu is in use; one left behind would
        // make a later pick claim to come from the button.
        EXPECT_EQ(GNPullDownButton::getCurrentPullDownButton(), nullptr);
        target->whenMenuOpens = nullptr;
    }
    // The arrow keys open the menu too; others do not.
    target->heard.clear();
    pullDown->setEnabled(true);
    // One Down this time, so "Copy" is expected. The letter key goes first and must leave this
    // function unused for the arrow key, which then opens the menu.
    target->whenMenuOpens = [&] { keys({ PlatformKeyDown, PlatformKeyReturn }); };
    EXPECT_FALSE(pullDown->handleEvent(keyDown(0, "a")));
    // Returns once the menu has closed, so the action can be checked right away without
    // dispatching.
    EXPECT_TRUE(pullDown->handleEvent(keyDown(GNKeyFlagDownArrow, "")));
    EXPECT_EQ(target->heard, (Heard { "pick Copy from the button" }));
}

// A table's pull-down cell pulls down its prototype's own menu: the item
// chosen reaches its responder with what it carries beside its title and
// action (the action pool's action names), which the archived copy the
// table tracks with would lose.
TEST_F(GNPopUpButtonTest, APullDownCellOfATablePullsDownItsPrototypesOwnMenu)
{
    GNTableView* table = GNTableView::create();
    table->setFrame(20, 60, 260, 100);
    GNTableColumn* column = table->addColumnWithIdentifier(str("Action"), 200);
    GNTablePullDownDataField* cell = GNTablePullDownDataField::create();
    GNMenu* menu = GNMenu::create();
    // Gives the items a "name" argument, "Copy it" and "Paste it", that cannot be read off the
    // title or the action. It shows later whether the item picked is the original one.
    for (const char* title : { "Copy", "Paste" }) {
        menu->addItemWithTitle(str(title), str("pick"), nullptr, target);
        menu->getLastItem()->getArguments()->setObjectForKey(
            GNString::createWithFormat("%s it", title), str("name"));
    }
    cell->setMenu(menu);
    column->setDataPrototype(cell);
    column->setDataPrototypeTracksMouseDown(true);
    // Two rows, so that the click can land on row 1 and be told apart from the first row.
    table->setNumberOfRows(2);
    window->getRootView()->addSubview(table);
    dispatchPending();
    target->heard.clear();
    // Typed once the menu tracks the keys, whoever its items answer to.
    later({ [&] { keys({ PlatformKeyDown, PlatformKeyDown, PlatformKeyReturn }); } });
    // The rectangle of row 1 in the only column; the click goes 10 units in from its left edge and
    // halfway down.
    const GNRect rect = table->getRectOfCell(1, 0);
    pointAt(table, rect.origin.x + 10, rect.origin.y + rect.size.height / 2);
    display->pressButton(1);
    display->releaseButton(1);
    dispatchPending();
    // The suffix shows that a pull-down button was current during the pick, though the click went
    // to a table cell.
    EXPECT_EQ(target->heard, (Heard { "pick Paste from the button" }));
    EXPECT_EQ(target->arguments, (Heard { "Paste it" }));
    // Pulling down the menu does not swallow the selection: the clicked row is selected as well.
    EXPECT_EQ(table->getSelectedRow(), 1);
    pending.clear();
}

TEST_F(GNPopUpButtonTest, EmptyingTheOpenMenuSwapsInANewOneAndTheItemsAreTranslated)
{
    // While the menu is open its items stay for the menu's view: the
    // button takes a new empty menu instead.
    GNRef<GNMenu> shown(popUp->getMenu());
    // Runs while the menu is being tracked: the items are removed with the menu on screen, and
    // Escape then closes it so that the dispatch below can return.
    later({ [&] {
        popUp->removeAllItems();
        keys({ PlatformKeyEscape });
    } });
    clickOn(popUp);
    dispatchPending();
    EXPECT_NE(popUp->getMenu(), shown.get());
    EXPECT_EQ(popUp->getItemCount(), 0);
    // The old menu, kept alive by the reference taken above, still has its three items although
    // the button already reports none.
    EXPECT_EQ(shown->getNumberOfItems(), 3);
    EXPECT_FALSE(popUp->getMenu()->autoenablesItems());
    // Closed, the menu is emptied in place.
    popUp->addItemsWithTitles(titles({ "Major", "Minor" }));
    // Used for comparison only: with the menu closed, removeAllItems() must leave the button with
    // this same menu.
    GNMenu* kept = popUp->getMenu();
    popUp->selectItemAtIndex(1);
    // The pairs are given value first, then key: "Major" is looked up and gives "Dur", "Minor"
    // gives "Moll".
    GNDictionary* translations = GNDictionary::createWithObjectsAndKeys(str("Dur"), str("Major"), str("Moll"),
        str("Minor"));
    GNOwned<GNLocale> locale = GNLocale::allocAndInit();
    locale->initWithLanguageAndDictionary(str("Testish"),
        GNDictionary::createWithObjectsAndKeys(translations, str("Translations")));
    // Called on the root view, from where it has to reach the pop-up. The item titles change and
    // the shown title follows the selected one: index 1 goes from "Minor" to "Moll".
    window->getRootView()->localize(locale);
    EXPECT_EQ(itemTitles(popUp), (std::vector<std::string> { "Dur", "Moll" }));
    EXPECT_EQ(textOf(popUp->getTitle()), "Moll");
    popUp->removeAllItems();
    EXPECT_EQ(popUp->getMenu(), kept);
    EXPECT_EQ(popUp->getItemCount(), 0);
}
