// The short-cut table: key presses go to its next responder, and menu
// accelerators are off exactly while it is the first responder of the key
// window.
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNShortCutTableView.h"
#include "GNUserInterface/GNWindow.h"
#include "GNUserInterface/GNWindowsUIAdditions.h"
#include "tests/GNUserInterface/TreeFixture.h"
#include "tests/GNUserInterface/WindowFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// Runs "pick" from the menu, and records the key presses handed to it as
// the table's next responder.
class ShortCutTableListener : public GNResponder {
    GN_DECLARE_CLASS(ShortCutTableListener)
public:
    void pick(GNAction*) { picks += 1; }
    // The menu item's action name has to pass this check for "pick", and a null name gives false
    // instead of being read.
    bool validateAction(GNString* name) override { return name && name->isEqualToCString("pick"); }
    // Every event is answered with true, but only key-downs are recorded, so pressing and
    // releasing K leaves the single entry "K".
    bool handleEvent(GNEvent* event) override
    {
        if (event->getType() == GNEventTypeKeyDown)
            keys.push_back(textOf(event->getUnlocalizedKeyDescription()));
        return true;
    }

    int picks = 0;
    std::vector<std::string> keys;
};

GN_DEFINE_CLASS(ShortCutTableListener, GNResponder)
{
    // The same string is used in three places that must agree: this registration, validateAction
    // and the menu item made in SetUp.
    declaration.method("pick", &ShortCutTableListener::pick);
}

namespace {

class TreeOfTwo : public GNObject, public GNOutlineViewDataSource {
    GN_DECLARE_CLASS(TreeOfTwo)
public:
    // A null item stands for the top level and gets the roots; any other item gets no list, which
    // keeps the outline flat at two rows.
    GNList* outlineViewGetChildren(GNOutlineView*, GNObject* item) override { return item ? nullptr : roots.get(); }
    GNObject* outlineViewGetObjectValue(GNOutlineView*, GNObject* item, GNTableColumn*) override
    {
        // The cast is unchecked and relies on roots holding nothing but TreeNode objects, as SetUp
        // fills it.
        return GNString::createWithCString(static_cast<TreeNode*>(item)->name.c_str());
    }
    GNRef<GNList> roots;
};

GN_DEFINE_CLASS(TreeOfTwo, GNObject) { }

// A menu bar with "Close" on Control-W picking on the listener, and a shown
// key window whose scroll view holds the short-cut table (rows "a", "b";
// "a" selected), focused and the default first responder, with the listener
// as its next responder.
class GNShortCutTableViewTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // detach() leaves the fixture owning the reference, which TearDown gives back with
        // release(); the tree source is held the same way.
        listener = ShortCutTableListener::allocAndInit().detach();
        GNMenu* fileMenu = GNMenu::create();
        // The accelerator is spelled "Command-W" although the tests press Control: the key
        // description of Control-W reads "Command-W" too.
        fileMenu->addItemWithTitle(str("Close"), str("pick"), str("Command-W"), listener);
        GNMenu* main = application->getMainMenu();
        main->addItemWithTitle(str("File"), nullptr, nullptr, nullptr);
        main->getLastItem()->setSubmenu(fileMenu);
        GNApplicationInitialize(application, 1);

        source = TreeOfTwo::allocAndInit().detach();
        source->roots = GNList::createWithObjects(TreeNode::leaf("a"), TreeNode::leaf("b"));
        window = makeTopLevelWindow(400, 300);
        GNScrollView* scrollView = GNScrollView::create();
        scrollView->setFrame(10, 10, 300, 250);
        window->getRootView()->addSubview(scrollView);
        table = GNShortCutTableView::create();
        scrollView->setDocumentView(table);
        table->addColumnWithIdentifier(str("title"), 200);
        table->setDataSource(source);
        table->setNextResponder(listener);
        // The rows come from the data source, so reloading has to follow setDataSource and precede
        // selectRow(0), which needs a first row to select.
        table->reloadData();
        table->selectRow(0);
        // As on the short-cut page: a window that loses the keyboard gives
        // the focus to its default first responder.
        window->getRootView()->setDefaultFirstResponder(table);
        window->makeKeyAndOrderFront();
        window->makeFirstResponder(table);
        dispatchPending();
    }

    // The table is disconnected first, while its window, data source and next responder still
    // exist; the references taken in SetUp are released after that.
    void TearDown() override
    {
        if (other) {
            other->orderOut();
            other->release();
        }
        table->disconnect();
        window->orderOut();
        window->release();
        source->release();
        listener->release();
        WindowTest::TearDown();
    }

    void pressControlW()
    {
        // Control goes down before W and comes up after it, so that W is pressed and released with
        // the modifier held.
        display->pressKey(PlatformKeyControl);
        display->pressKey('W', U'w');
        display->releaseKey('W');
        display->releaseKey(PlatformKeyControl);
        dispatchPending();
    }

    // Whether Control-W ran the menu command (else the table's listener got
    // the key).
    bool controlWRunsTheCommand()
    {
        int picks = listener->picks;
        size_t keys = listener->keys.size();
        pressControlW();
        // Exactly one side may react: a menu run gives 1 + 0 and a key handed to the listener
        // gives 0 + 1. A sum of 0 means the press was lost, 2 that it was delivered twice. The
        // lone Control press must not add an entry either.
        EXPECT_EQ(listener->picks - picks + static_cast<int>(listener->keys.size() - keys), 1);
        return listener->picks > picks;
    }

    // The second window is made on first use and kept, so later steps bring the same one forward
    // and TearDown has at most one to release.
    GNWindow* otherWindow()
    {
        if (!other)
            other = makeTopLevelWindow(200, 100);
        return other;
    }

    ShortCutTableListener* listener = nullptr;
    TreeOfTwo* source = nullptr;
    GNWindow* window = nullptr;
    GNWindow* other = nullptr;
    GNShortCutTableView* table = nullptr;
};

TEST_F(GNShortCutTableViewTest, AcceleratorsAreOffOnlyWhileTheTableIsFocusedInTheKeyWindow)
{
    struct Case {
        const char* what;
        std::function<void()> step;
        bool runsAfterwards;
    };
    // The steps run in order and each starts from the state the previous one left, so a case can't
    // be moved or dropped alone. "Its window is key again", for example, depends on the table
    // having kept the focus while the other window was key.
    const Case kCases[] = {
        { "focused in the key window", [] { }, false },
        { "the focus moves to the root view",
            [this] { window->makeFirstResponder(window->getRootView()); }, true },
        { "focused again", [this] { window->makeFirstResponder(table); }, false },
        { "another window becomes key", [this] { otherWindow()->makeKeyAndOrderFront(); },
            true },
        { "its window is key again with the table still focused",
            [this] { window->makeKeyAndOrderFront(); }, false },
        { "its window closes", [this] { window->orderOut(); }, true },
        { "shown again and focused",
            [this] {
                window->makeKeyAndOrderFront();
                window->makeFirstResponder(table);
            },
            false },
        { "focused while its window is not key",
            [this] {
                // The table still has the focus from the previous case, so the focus is first
                // moved away; focusing it again is then a real change that happens while the other
                // window is key.
                window->makeFirstResponder(window->getRootView());
                otherWindow()->makeKeyAndOrderFront();
                window->makeFirstResponder(table);
            },
            true },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        c.step();
        // Work queued by the step is run before the key press, so the press meets the settled
        // focus and key window.
        dispatchPending();
        EXPECT_EQ(controlWRunsTheCommand(), c.runsAfterwards);
        // The table's own answer must be the opposite of the menu's behaviour: where Control-W
        // reaches the listener, suspendsAccelerators() is true.
        EXPECT_EQ(table->suspendsAccelerators(), !c.runsAfterwards);
    }
}

TEST_F(GNShortCutTableViewTest, KeysGoToTheNextResponderAndLeaveTheSelection)
{
    key(PlatformKeyDown);
    key(PlatformKeyUp);
    key(PlatformKeyReturn, 13);
    key('K', U'k');
    pressControlW();
    // Comparing the whole list checks the order as well and that nothing extra arrived: Control-W
    // presses two keys but adds one entry.
    EXPECT_EQ(listener->keys, (std::vector<std::string> { "Down", "Up", "Return", "K", "Command-W" }));
    EXPECT_EQ(table->getSelectedRow(), 0);
    EXPECT_EQ(listener->picks, 0);
}

} // namespace
