/*
 * Checks a tool box as a pop-up palette and docked in a view, and a toolbar that pushes a window's
 * content down. The base fixture supplies a tool box whose target view records the names of
 * performed actions, and helpers that build tools and windows. Popping up the palette or pressing
 * the docked view tracks the mouse and returns after the release. The pointer moves and the checks
 * made meanwhile are therefore prepared as steps beforehand, and what they copy is compared once
 * tracking is over.
 */
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNTimer.h"
#include "GNUserInterface/GNToolBox.h"
#include "GNUserInterface/GNToolBoxTool.h"
#include "GNUserInterface/GNToolBoxView.h"
#include "GNUserInterface/GNToolBoxWorkerView.h"
#include "GNUserInterface/GNToolbar.h"
#include "tests/GNUserInterface/GeometryEquality.h"
#include "tests/GNUserInterface/TimerSteps.h"
#include "tests/GNUserInterface/WindowFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The target view of a tool box: records the names of the actions it performs.
class ToolTarget : public GNView {
    GN_DECLARE_CLASS(ToolTarget)
public:
    // The base class is not called, so an action ends here as a recorded name. The tool box's own
    // opening and closing actions arrive the same way as those of the tools.
    void performAction(GNAction* action) override { performed.push_back(textOf(action->getName())); }
    std::vector<std::string> performed;
};

// Counts the tool box's choices.
class ChoiceCounter : public GNObject {
    GN_DECLARE_CLASS(ChoiceCounter)
public:
    void handleNotification(GNNotification* notification) override
    {
        if (notification->getName()->isEqualToCString("GNToolBoxDidChooseToolNotification"))
            ++count;
    }
    int count = 0;
};

} // namespace

GN_DEFINE_CLASS(ToolTarget, GNView) { }
GN_DEFINE_CLASS(ChoiceCounter, GNObject) { }

// Owns the tool box, its target and the windows of a test. The docked view's fixture builds on it.
class GNToolBoxTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        target = ToolTarget::allocAndInit();
        toolBox = GNToolBox::allocAndInit();
        toolBox->setTargetView(target);
    }

    void TearDown() override
    {
        // The reference to the tool box goes first, so the target is still held while the box is
        // let go.
        toolBox.reset();
        target.reset();
        // Shown windows stay in the list of open windows until hidden.
        for (GNWindow* window : _windows) {
            if (window->isVisible())
                window->orderOut();
            // Balances the detach in focusedWindow.
            window->release();
        }
        // Delivers what hiding the windows may have queued before the base fixture is torn down,
        // so it does not carry over into another test.
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        WindowTest::TearDown();
    }

    static GNImage* picture()
    {
        GNImage* image = GNImage::create();
        // The 20 by 20 tool rectangles that the tests expect are measured with pictures of this
        // size.
        image->initWithSizeAndClear(GNSize { 16, 16 }, 32, true);
        return image;
    }

    static GNDictionary* infoWithAction(const char* name)
    {
        GNDictionary* info = GNDictionary::create();
        // The tool's action travels in its info under the key "action". Selecting by name searches
        // for this action's name, and choosing the tool performs it.
        info->setObjectForKey(GNAction::createWithName(str(name)), str("action"));
        return info;
    }

    // Tools named "tool0", "tool1", ...; each name in `subTools` adds a
    // sub-tool to the last tool.
    GNToolBoxTool* addTool(const char* name, std::vector<const char*> subTools = {})
    {
        // The one name serves as both the tool tip and the action name, so tests can identify a
        // tool by either.
        GNToolBoxTool* tool = toolBox->addToolWithImage(picture(), str(name), infoWithAction(name));
        for (const char* sub : subTools)
            tool->addSubtoolWithImage(picture(), str(sub), infoWithAction(sub));
        return tool;
    }

    // A shown top-level window with the focus, its content at (100, 100).
    GNWindow* focusedWindow()
    {
        GNWindow* window = GNWindow::allocAndInit().detach();
        window->createNativeWindowWithStyleMask(GNWindowStyleTopLevel | GNWindowStyleClosable);
        // The toolbar test counts from this content size of 400 by 200.
        window->setContentFrame(100, 100, 400, 200);
        window->makeKeyAndOrderFront();
        // The fixture keeps the detached reference until TearDown, so callers must not release the
        // window.
        _windows.push_back(window);
        return window;
    }

    // Counts open windows titled "Tools". Tests expect 0 after tracking, which means that neither
    // the palette nor the column was left open.
    static int32_t shownToolWindows()
    {
        int32_t count = 0;
        GNList* open = GNWindow::getOpenWindows();
        for (int32_t i = 0; i < open->getCount(); ++i) {
            auto* window = static_cast<GNWindow*>(open->getObjectAtIndex(i));
            // The title is checked for null first, since a window such as the one from
            // focusedWindow is given none here.
            if (window->getTitle() && window->getTitle()->isEqualToCString("Tools"))
                ++count;
        }
        return count;
    }

    // Starts `laterSteps` from a timer.
    static void startLaterSteps(void* argument)
    {
        // A timer function takes a single pointer, so the fixture itself is passed and the steps
        // are read from its member.
        auto* self = static_cast<GNToolBoxTest*>(argument);
        self->steps.run(self->laterSteps);
    }

    GNRef<ToolTarget> target;
    GNRef<GNToolBox> toolBox;
    TimerSteps steps;
    std::vector<std::function<void()>> laterSteps;

private:
    std::vector<GNWindow*> _windows;
};

TEST_F(GNToolBoxTest, GeometryOfTheRowAndTheColumns)
{
    addTool("tool0");
    addTool("tool1", { "a", "b", "c" });
    addTool("tool2");
    // Three tools of 20 make a row 60 wide. The three sub-tools of tool 1 make a column 60 high.
    EXPECT_EQ(toolBox->getPaletteSize(), (GNSize { 60, 20 }));
    EXPECT_EQ(toolBox->getSubToolAreaSize(1), (GNSize { 20, 60 }));
    EXPECT_EQ(toolBox->getToolRectAtIndex(2), (GNRect { { 40, 0 }, { 20, 20 } }));
    // Sub-tool rectangles count from the column's own corner, not from the row: index 2 starts at
    // y = 2 x 20, and x is 0 although its tool is at 20.
    EXPECT_EQ(toolBox->getSubToolRectAtIndex(1, 2), (GNRect { { 0, 40 }, { 20, 20 } }));

    struct Case {
        GNPoint point;
        int32_t tool;
        int32_t subTool;  // with tool 1 selected
    };
    // Both lookups read the same point, each in its own area, so (0, 0) hits tool 0 and sub-tool 0
    // together. Right and bottom edges are outside: 39.9 is still tool 1 and 40 is tool 2. The
    // point at x = -1 matters because -1 / 20 would truncate to 0 and wrongly name the first tool.
    const Case kCases[] = {
        { { 0, 0 }, 0, 0 },
        { { 19.9f, 19.9f }, 0, 0 },
        { { 39.9f, 10 }, 1, -1 },  // beyond the column's width
        { { 40, 10 }, 2, -1 },
        { { 10, 45 }, -1, 2 },     // below the row, in the column
        { { 60, 10 }, -1, -1 },    // right of the last tool
        { { -1, 10 }, -1, -1 },
        { { 10, 60 }, -1, -1 },    // below the column
    };
    // The sub-tool lookup searches the selected tool's column, so this has to come before the
    // loop.
    toolBox->selectToolAtIndex(1);
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.point.x << ", " << c.point.y);
        EXPECT_EQ(toolBox->getToolIndexAtPoint(c.point), c.tool);
        EXPECT_EQ(toolBox->getSubToolIndexAtPoint(c.point), c.subTool);
    }

    struct Refused {
        const char* what;
        std::function<void()> call;
        const char* condition;
    };
    // The lower bounds differ: a tool index starts at 0, while a sub-tool index may be -1, which
    // means that none is selected.
    const Refused kRefused[] = {
        { "a tool beyond the last", [&] { toolBox->selectToolAtIndex(3); }, "index < _tools->getCount()" },
        { "a negative tool", [&] { toolBox->selectToolAtIndex(-1); }, "index >= 0" },
        { "a sub-tool below -1", [&] { toolBox->setSelectedSubToolIndex(-2); }, "index >= -1" },
        { "a missing image", [&] { toolBox->addToolWithImage(nullptr, nullptr, nullptr); }, "image != 0" },
        { "a sub-tool beyond the column", [&] { toolBox->getToolAtIndex(1)->getSubtoolAtIndex(3); },
            "index < _subtools->getCount()" },
    };
    for (const Refused& r : kRefused) {
        SCOPED_TRACE(r.what);
        Raised raised = raisedBy(r.call);
        EXPECT_EQ(raised.name, "GNAssertionException");
        EXPECT_NE(raised.reason.find(r.condition), std::string::npos);
    }
}

TEST_F(GNToolBoxTest, SelectingByActionNamePostsOnlyWhenFound)
{
    addTool("tool0");
    addTool("tool1", { "sub0", "sub1" });
    struct Case {
        const char* name;
        int32_t tool;
        int32_t subTool;
        int posted;
    };
    // The cases run in order on one tool box. "tool0" must also clear the sub-tool that "sub1"
    // selected, and "nobody" must leave the selection as "tool0" made it.
    const Case kCases[] = {
        { "tool1", 1, -1, 1 },
        { "sub1", 1, 1, 1 },
        { "tool0", 0, -1, 1 },
        { "nobody", 0, -1, 0 },  // nothing changes
    };
    GNRef<ChoiceCounter> counter = ChoiceCounter::allocAndInit();
    GNNotificationCenter::getDefaultCenter()->addObserver(counter, str("GNToolBoxDidChooseToolNotification"), nullptr);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        counter->count = 0;
        toolBox->selectToolWithActionName(str(c.name));
        EXPECT_EQ(toolBox->getSelectedToolIndex(), c.tool);
        EXPECT_EQ(toolBox->getSelectedSubToolIndex(), c.subTool);
        EXPECT_EQ(counter->count, c.posted);
    }
    // The counter is unregistered before its reference ends with the test.
    GNNotificationCenter::getDefaultCenter()->removeObserver(counter, nullptr, nullptr);
    // Selecting by name performs nothing.
    EXPECT_TRUE(target->performed.empty());
}

TEST_F(GNToolBoxTest, ChoosingPerformsTheChosenEnabledToolsAction)
{
    addTool("tool0");
    addTool("tool1", { "sub0", "sub1" });
    addTool("tool2")->setEnabled(false);
    struct Case {
        const char* what;
        int32_t tool;
        int32_t subTool;
        const char* performed;
    };
    const Case kCases[] = {
        { "a tool", 0, -1, "tool0" },
        { "a sub-tool wins over its tool", 1, 1, "sub1" },
        { "a disabled tool performs nothing", 2, -1, nullptr },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        target->performed.clear();
        // The tool is selected before the sub-tool, because the sub-tool index refers to the
        // selected tool's column.
        toolBox->selectToolAtIndex(c.tool);
        toolBox->setSelectedSubToolIndex(c.subTool);
        toolBox->chooseSelectedTool();
        // A null name in the case stands for an empty list: nothing may be performed.
        EXPECT_EQ(target->performed, c.performed ? std::vector<std::string> { c.performed } : std::vector<std::string> {});
    }
}

TEST_F(GNToolBoxTest, ThePalettePopsUpUnderThePointerAndLeavesTheFocusAlone)
{
    GNWindow* window = focusedWindow();
    PlatformWindowHandle focus = display->getFocus();
    ASSERT_EQ(focus, window->getWindowHandle());
    addTool("tool0");
    addTool("tool1")->setEnabled(false);
    addTool("tool2", { "sub0", "sub1" });
    // The selection decides where the palette opens, since the selected tool is placed under the
    // pointer.
    toolBox->selectToolAtIndex(2);

    // The palette window is gone once popUp returns, so its frame and the column's are copied by a
    // step while they are open. The key flag starts as true so that the check fails if the step
    // does not run.
    GNRect palette {};
    GNRect column {};
    bool paletteWasKey = true;
    std::vector<int32_t> selected;
    std::vector<bool> columnShown;
    auto note = [&] {
        selected.push_back(toolBox->getSelectedToolIndex());
        columnShown.push_back(toolBox->getSubToolWindow()->isVisible());
    };
    steps.run({
        [&] {
            palette = toolBox->getPaletteWindow()->getFrame();
            column = toolBox->getSubToolWindow()->getFrame();
            paletteWasKey = toolBox->getPaletteWindow()->isKeyWindow();
            EXPECT_EQ(display->getFocus(), focus);
            note();
            // The palette starts at x = 250, so (280 - 250) / 20 gives tool 1. It is disabled, and
            // the selection stays at tool 2 with its column shown.
            display->movePointer(280, 200);  // onto the disabled tool
        },
        [&] {
            note();
            // (255 - 250) / 20 gives tool 0. It has no sub-tools, so the column is hidden.
            display->movePointer(255, 200);  // onto tool 0, which has no column
        },
        [&] {
            note();
            // Released far outside: the selected tool is still chosen.
            display->movePointer(700, 700);
            display->releaseButton(1);
        },
    });
    // Returns after the last step releases the button, so the steps have to be handed over before
    // this call.
    toolBox->popUp(nullptr, GNEvent::createMouseEvent(GNEventTypeMouseDown, 300, 200, 1, 1, 0));

    // Tool 2 lies under the pointer: 300 - 2 x 20 - 10, 200 - 10.
    EXPECT_EQ(palette, (GNRect { { 250, 190 }, { 60, 20 } }));
    // The column hangs below tool 2: x = 250 + 2 x 20, y = 190 + 20, and two sub-tools make it 40
    // high.
    EXPECT_EQ(column, (GNRect { { 290, 210 }, { 20, 40 } }));
    EXPECT_FALSE(paletteWasKey);
    EXPECT_EQ(selected, (std::vector<int32_t> { 2, 2, 0 }));
    EXPECT_EQ(columnShown, (std::vector<bool> { true, true, false }));
    // The chosen tool's action comes after the closing action, so the target performs it with the
    // palette already closed.
    EXPECT_EQ(target->performed, (std::vector<std::string> { "GNToolBoxWillOpen", "GNToolBoxDidClose", "tool0" }));
    EXPECT_EQ(display->getFocus(), focus);
    EXPECT_EQ(shownToolWindows(), 0);
    EXPECT_EQ(toolBox->getPaletteWindow(), nullptr);
    EXPECT_FALSE(toolBox->isPaletteOpen());
}

// --- The docked view ------------------------------------------------------------------------

class GNToolBoxViewTest : public GNToolBoxTest {
protected:
    void SetUp() override
    {
        GNToolBoxTest::SetUp();
        window = focusedWindow();
        view = GNToolBoxView::create();
        // One tool wide to begin with. Tests that press further to the right call sizeToFit after
        // adding their tools.
        view->setFrame(GNRect { { 0, 0 }, { 20, 20 } });
        view->setToolBox(toolBox);
        window->addView(view);
    }

    // A press on the view at x, 10 (view coordinates).
    GNEvent* pressAt(float x)
    {
        // Mouse events carry screen coordinates, so the point is converted from the view. A y of
        // 10 is halfway down the 20 high row.
        GNPoint screen = view->convertPointToScreen(GNPoint { x, 10 });
        return GNEvent::createMouseEvent(GNEventTypeMouseDown, screen.x, screen.y, 1, 1, 0);
    }

    GNWindow* window = nullptr;
    GNToolBoxView* view = nullptr;
};

TEST_F(GNToolBoxViewTest, SizesToItsToolsAndTellsTheirTips)
{
    struct Case {
        int tools;
        float width;
    };
    GNToolBoxView* alone = GNToolBoxView::create();
    alone->setFrame(GNRect { { 0, 0 }, { 5, 20 } });
    // An empty tool box still takes the width of one tool, 20, and six tools take 6 x 20 = 120.
    // The starting width of 5 matches neither, so sizeToFit has to change it.
    for (Case c : { Case { 0, 20 }, Case { 6, 120 } }) {
        GNRef<GNToolBox> box = GNToolBox::allocAndInit();
        for (int i = 0; i < c.tools; ++i)
            box->addToolWithImage(picture(), str("tip"), nullptr);
        alone->setToolBox(box);
        alone->sizeToFit();
        EXPECT_EQ(alone->getFrame().size, (GNSize { c.width, 20 }));
    }
    // The last box's reference ended with its loop turn, so the view is told to let go of it as
    // well.
    alone->setToolBox(nullptr);

    addTool("first");
    addTool("second");
    // x = 25 falls in tool 1, which spans 20 to 40. x = 45 is past both tools and gives a null tip
    // and an empty rectangle.
    EXPECT_EQ(textOf(view->getToolTipForPoint(GNPoint { 25, 5 })), "second");
    EXPECT_EQ(view->getToolTipRectForPoint(GNPoint { 25, 5 }), (GNRect { { 20, 0 }, { 20, 20 } }));
    EXPECT_EQ(view->getToolTipForPoint(GNPoint { 45, 5 }), nullptr);
    EXPECT_EQ(view->getToolTipRectForPoint(GNPoint { 45, 5 }), GNRect {});
}

TEST_F(GNToolBoxViewTest, AClickChoosesAtOnceAndOpensNoColumn)
{
    addTool("tool0");
    addTool("tool1", { "sub0" });
    addTool("tool2");
    view->sizeToFit();
    // With tools 20 wide, 39.9 / 20 is 1.995 and means tool 1, while 40 means tool 2. Tool 1 has a
    // sub-tool, so its case shows that a quick click performs the tool's own action.
    struct Case {
        float x;
        int32_t tool;
        const char* performed;
    };
    // The index is the x coordinate over the tool width, truncated.
    for (Case c : { Case { 39.9f, 1, "tool1" }, Case { 40, 2, "tool2" }, Case { 0, 0, "tool0" } }) {
        SCOPED_TRACE(c.x);
        target->performed.clear();
        // Released within the tenth of a second: the press and the release
        // wait in the queue (the tracking skips the press it already has).
        pointAt(view, c.x, 10);
        // Clears the pointer move away, so that the press and the release are what the tracking
        // finds next.
        dispatchPending();
        display->pressButton(1);
        display->releaseButton(1);
        view->handleEvent(pressAt(c.x));
        EXPECT_EQ(toolBox->getSelectedToolIndex(), c.tool);
        EXPECT_EQ(target->performed, (std::vector<std::string> { c.performed }));
        EXPECT_EQ(shownToolWindows(), 0);
    }
}

TEST_F(GNToolBoxViewTest, HoldingOrDraggingOpensTheColumnUnderThePressedTool)
{
    addTool("tool0");
    addTool("tool1", { "sub0", "sub1" });
    view->sizeToFit();
    // The column opens in two ways: the button is held until the wait runs out, or the pointer
    // moves while it is down. Both must end in the same result.
    struct Case {
        const char* what;
        bool drag;
    };
    for (Case c : { Case { "held", false }, Case { "dragged", true } }) {
        SCOPED_TRACE(c.what);
        target->performed.clear();
        GNRect column {};
        GNPoint origin = view->convertPointToScreen(GNPoint { 0, 0 });
        // The column's corner is at (20, 20) from the view's origin, so the move to (25, 45) lands
        // at (5, 25) inside it, and 25 / 20 gives sub-tool 1. The frame is copied first, while the
        // column is open.
        std::vector<std::function<void()>> tracking {
            [&] {
                column = toolBox->getSubToolWindow()->getFrame();
                // Onto the second sub-tool, then released there.
                display->movePointer(static_cast<int32_t>(origin.x) + 25, static_cast<int32_t>(origin.y) + 45);
            },
            [&] { display->releaseButton(1); },
        };
        if (c.drag) {
            // Queued before the press is handled, so tracking finds a move during its wait. The
            // pointer stays within tool 1 and goes from y = 10 to 12.
            display->movePointer(static_cast<int32_t>(origin.x) + 25, static_cast<int32_t>(origin.y) + 12);
            steps.run(tracking);
        } else {
            // Nothing comes within the tenth of a second: the column opens,
            // and the steps start later.
            laterSteps = tracking;
            // 0.2 seconds is longer than the wait of a tenth, so the first step finds the column
            // already opened by holding.
            GNTimer::scheduledTimerWithFunction(&startLaterSteps, this, 0.2, false);
        }
        view->handleEvent(pressAt(25));
        // The column's left edge is that of tool 1, 1 x 20 from the origin, and its top is the
        // bottom of the row. Two sub-tools make it 40 high.
        EXPECT_EQ(column, (GNRect { { origin.x + 20, origin.y + 20 }, { 20, 40 } }));
        EXPECT_EQ(toolBox->getSelectedSubToolIndex(), 1);
        // The pressed tool's action is performed before the column opens, and the sub-tool's after
        // it has closed, so one gesture performs both.
        EXPECT_EQ(target->performed,
            (std::vector<std::string> { "tool1", "GNToolBoxWillOpen", "GNToolBoxDidClose", "sub1" }));
        EXPECT_EQ(display->getFocus(), window->getWindowHandle());
        EXPECT_EQ(shownToolWindows(), 0);
    }
}

// --- The toolbar ----------------------------------------------------------------------------

TEST_F(GNToolBoxTest, AToolbarMakesRoomAtTheTopOfItsWindow)
{
    GNWindow* window = focusedWindow();
    window->setMinContentSize(GNSize { 300, 150 });
    window->setMaxContentSize(GNSize { 800, 600 });
    GNView* upper = GNView::create();
    upper->setFrame(GNRect { { 10, 0 }, { 100, 40 } });
    GNView* lower = GNView::create();
    lower->setFrame(GNRect { { 10, 120 }, { 100, 40 } });
    window->addView(upper);
    window->addView(lower);

    GNRef<GNToolbar> toolbar = GNToolbar::allocAndInit();
    // The height of 30 is the room the toolbar takes. The width of 50 is given up for the window's
    // 400 when it is attached.
    toolbar->setFrame(GNRect { { 0, 0 }, { 50, 30 } });
    toolbar->attachToRootView(window->getRootView());

    // Both views move down by 30 and keep their sizes. The content height and its limits grow by
    // the same 30 (200 to 230, 150 to 180, 600 to 630), so the space below the toolbar is what the
    // views had before.
    EXPECT_EQ(upper->getFrame().origin, (GNPoint { 10, 30 }));
    EXPECT_EQ(lower->getFrame().origin, (GNPoint { 10, 150 }));
    EXPECT_EQ(upper->getFrame().size, (GNSize { 100, 40 }));
    EXPECT_EQ(window->getContentSize(), (GNSize { 400, 230 }));
    EXPECT_EQ(window->getMinContentSize(), (GNSize { 300, 180 }));
    EXPECT_EQ(window->getMaxContentSize(), (GNSize { 800, 630 }));
    EXPECT_EQ(toolbar->getFrame(), (GNRect { { 0, 0 }, { 400, 30 } }));
    EXPECT_EQ(toolbar->getSuperview(), window->getRootView());
    EXPECT_EQ(toolbar->getAutoresizingMask(), GNViewWidthSizable);
    ASSERT_NE(toolbar->getObserver(), nullptr);
    // The same value is passed to fire further down.
    EXPECT_EQ(toolbar->getObserver()->getObservedActivities(), 5);

    // A root view that did not resize its subviews leaves the toolbar
    // narrower; before the next window update the toolbar follows.
    window->getRootView()->setAutoresizesSubviews(false);
    window->setContentSize(GNSize { 500, 230 });
    // Confirms that the root view really grew. Otherwise a toolbar still 400 wide would prove
    // nothing.
    ASSERT_EQ(window->getRootView()->getFrame().size.width, 500);
    EXPECT_EQ(toolbar->getFrame().size.width, 400);
    // Calls the observer by hand in place of a window update, and the toolbar takes the root
    // view's width of 500.
    toolbar->getObserver()->fire(5);
    EXPECT_EQ(toolbar->getFrame().size.width, 500);

    // Once is all: a toolbar with a superview is refused.
    Raised raised = raisedBy([&] { toolbar->attachToRootView(window->getRootView()); });
    EXPECT_NE(raised.reason.find("!_superview"), std::string::npos);
    // makeRoomInRootView is called directly because attachToRootView takes no edge. The edge
    // passed here is refused by the condition that demands GNTopEdge.
    Raised edge = raisedBy([&] { toolbar->makeRoomInRootView(window->getRootView(), 10, 1); });
    EXPECT_NE(edge.reason.find("edge == GNTopEdge"), std::string::npos);
}
