/*
 * Drives the application object from the inside: the message loop and its idle passes, nested
 * modal loops, the actions it validates and performs, and the menus it keeps up to date. The
 * fixtures override makeApplication(), so that the tests work on a subclass which counts idle
 * passes or hands out its own undo items. A modal loop blocks its caller, so the code to run
 * within it goes into a ModalScript before the loop is entered, and timers then run one step each.
 * The current look, the undo manager and the notification centre are shared by the process. Tests
 * that install a local object there take it out again before it is released, and queued
 * notifications are fired by hand before their effect is checked.
 */
#include "GNFoundation/GNUserInterfaceThreadRelay.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNShortCutHandler.h"
#include "GNUserInterface/GNTimer.h"
#include "GNUserInterface/GNView.h"
#include "GNUserInterface/GNViewController.h"
#include "GNUserInterface/GNWindow.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/UserFoldersScope.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// Counts its idle passes.
class CountingApplication : public GNApplication {
    GN_DECLARE_CLASS(CountingApplication)
public:
    // The pass is counted before onIdle runs, so the callback already sees its own pass in
    // idlePasses. GNApplication::idle() is not called from here.
    void idle() override
    {
        ++idlePasses;
        if (onIdle)
            onIdle();
    }
    int idlePasses = 0;
    // May stay empty. idle() tests it first, because calling an empty std::function throws.
    std::function<void()> onIdle;
};

GN_DEFINE_CLASS(CountingApplication, GNApplication) { }

// Counts the mouse presses that reach it.
class PressCountingView : public GNView {
    GN_DECLARE_CLASS(PressCountingView)
public:
    // Answers true for null and for every other event type as well, not just for the presses it
    // counts.
    bool handleEvent(GNEvent* event) override
    {
        if (event && event->getType() == GNEventTypeMouseDown)
            ++presses;
        return true;
    }
    int presses = 0;
};

GN_DEFINE_CLASS(PressCountingView, GNView) { }

// A look whose window background is one colour; it may keep it as an image.
class PlainBackgroundLook : public GNAppearance {
    GN_DECLARE_CLASS(PlainBackgroundLook)
public:
    // Returning a member lets one class stand for both kinds of look; the test picks the kind for
    // each case.
    bool cachesWindowBackground() override { return caches; }
    // The second rectangle is left unnamed and unused: the fill covers the bounds in full on every
    // call.
    void drawWindowBackground(GNGraphicsContext* context, GNRect bounds, GNRect) override
    {
        context->setColor(GNColor::getColorWithRGB(red, green, blue));
        context->fillRect(bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height);
    }
    // The parts run from 0 to 1. A part that is not set stays 0, so a test names just the ones it
    // needs.
    float red = 0;
    float green = 0;
    float blue = 0;
    bool caches = false;
};

GN_DEFINE_CLASS(PlainBackgroundLook, GNAppearance) { }

namespace {

class GNApplicationTest : public WindowTest {
protected:
    // detach() gives the object up from the owning temporary, which would otherwise release it at
    // the end of this statement.
    GNApplication* makeApplication() override { return CountingApplication::allocAndInit().detach(); }
    // The cast is unchecked. It holds because makeApplication() of this fixture creates nothing
    // but a CountingApplication.
    CountingApplication* counting() { return static_cast<CountingApplication*>(application); }
};

// Each stop ends the innermost modal loop that is running.
struct ModalScript {
    GNApplication* application;
    // The steps usually capture the script itself by reference in order to schedule the next one.
    // That is why the tests declare the script with an empty list first and fill in the steps
    // afterwards.
    std::vector<std::function<void()>> steps;
    // Index of the step the next timer runs. Assigning a fresh ModalScript sets it back to 0.
    size_t next = 0;

    // The index moves on before the step is called. A step may enter a nested modal loop, whose
    // timer calls run() again while the first step is still on the stack; with the old index it
    // would start the same step a second time. A timer that fires after the last step does
    // nothing.
    static void run(void* script)
    {
        auto* self = static_cast<ModalScript*>(script);
        if (self->next < self->steps.size())
            self->steps[self->next++]();
    }
    // The timer does not repeat, so one call runs one step. It keeps the bare address of the
    // script, which therefore has to stay in place until the timer has fired.
    void schedule() { GNTimer::scheduledTimerWithFunction(&run, this, 0, false); }
};

} // namespace

TEST_F(GNApplicationTest, ABurstOfMessagesGetsOneIdlePass)
{
    // All hundred messages are waiting before the loop starts, so it finds a full queue and has no
    // reason to idle in between.
    for (int i = 0; i < 100; ++i)
        queue->post(PlatformMessage { PlatformMessageKindNull, 0, 0, 0 });
    // The quit is posted from the idle pass itself, so the loop cannot end before it has idled
    // once. A second pass would show in the count, and 7 comes back as the loop's result.
    counting()->onIdle = [this] { queue->postQuit(7); };
    EXPECT_EQ(application->runMessageLoop(), 7);
    EXPECT_EQ(counting()->idlePasses, 1);
}

TEST_F(GNApplicationTest, ModalLoopsNestAndAnswerTheirCodes)
{
    GNRef<GNWindow> outer = GNWindow::createWithStyleMask(GNWindowStyleTopLevel | GNWindowStyleClosable);
    GNRef<GNWindow> inner = GNWindow::createWithStyleMask(GNWindowStyleTopLevel | GNWindowStyleClosable);
    outer->makeKeyAndOrderFront();
    inner->makeKeyAndOrderFront();
    // No step stops with -1, so the value shows whether the inner loop ever gave its answer.
    int32_t innerResult = -1;
    ModalScript script { application, {} };
    script.steps = {
        [&] {
            EXPECT_EQ(application->getModalWindow(), outer.get());
            // The second step has to be scheduled before the inner loop is entered, as the next
            // call does not return until that loop is stopped. The timer then fires inside the
            // inner loop.
            script.schedule();
            innerResult = application->runModalForWindow(inner);
            // The inner loop ended first.
            EXPECT_EQ(application->getModalWindow(), outer.get());
            // By now the outer loop is the innermost one, so 5 is its answer. The 9 of the second
            // step went to the inner loop, although that step ran later than this one began.
            application->stopModal(5);
        },
        [&] {
            EXPECT_EQ(application->getModalWindow(), inner.get());
            application->stopModal(9);
        },
    };
    // The same order as inside the steps: first the timer, then the blocking call.
    script.schedule();
    EXPECT_EQ(application->runModalForWindow(outer), 5);
    EXPECT_EQ(innerResult, 9);
    EXPECT_EQ(application->getModalWindow(), nullptr);

    LogCapture log;
    // Both loops have ended, so this stop has no loop to act on and must leave a line in the log.
    application->stopModal(3);
    EXPECT_TRUE(log.contains("GNApplication::stopModal(): Cannot stop because there is no modal window."));
    GNRef<GNWindow> hidden = GNWindow::createWithStyleMask(GNWindowStyleTopLevel);
    // The new script starts again at step 0. Its single step aborts the loop, which keeps the test
    // from hanging on a window that nobody can see or close.
    script = ModalScript { application, { [&] { application->abortModal(); } } };
    script.schedule();
    // The window was created but never ordered front, which is what the log line checked next
    // reports. An aborted run answers 0.
    EXPECT_EQ(application->runModalForWindow(hidden), 0);
    EXPECT_TRUE(log.contains("GNApplication::runModalForWindow(): Window is not visible."));
    outer->orderOut();
    inner->orderOut();
}

// While its loop runs a modal window belongs to the window it is modal
// over, which a window manager then keeps it above: the modal window
// outside it, else the frame. A minimised or hidden frame owns nothing (its
// modal window would go with it), and a window owns what it owned before
// once its loop has ended.
TEST_F(GNApplicationTest, AModalWindowBelongsToWhatItIsModalOverWhileItsLoopRuns)
{
    ASSERT_TRUE(application->createFrameWindow(0, 0, 640, 480, 1));
    const PlatformWindowHandle frame = application->getFrameWindow();
    // frameOwns is the expectation: whether the outermost modal window belongs to the frame while
    // its loop runs.
    const struct {
        const char* what;
        PlatformShowState frameState;
        bool frameShown;
        bool frameOwns;
    } kCases[] = {
        { "a shown frame", PlatformShowState::Normal, true, true },
        { "a minimised frame", PlatformShowState::Minimized, true, false },
        { "a hidden frame", PlatformShowState::Normal, false, false },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        // Both settings are made in every pass, because the one frame serves all cases and would
        // otherwise keep the state of the case before.
        display->setShowState(frame, c.frameState);
        display->showWindow(frame, c.frameShown);
        GNRef<GNWindow> outer = GNWindow::createWithStyleMask(GNWindowStyleTopLevel | GNWindowStyleClosable);
        GNRef<GNWindow> inner = GNWindow::createWithStyleMask(GNWindowStyleTopLevel | GNWindowStyleClosable);
        outer->makeKeyAndOrderFront();
        inner->makeKeyAndOrderFront();
        const PlatformWindowHandle outerHandle = outer->getWindowHandle();
        const PlatformWindowHandle innerHandle = inner->getWindowHandle();
        // The three start at 1 because 0 is a real answer here, meaning no owner. If a step did
        // not run, a start value of 0 could pass for the expected result.
        PlatformWindowHandle outerOwner = 1;
        PlatformWindowHandle innerOwner = 1;
        PlatformWindowHandle outerOwnerAfterInner = 1;
        ModalScript script { application, {} };
        script.steps = {
            [&] {
                // Owners can only be read from within the loops, since they are taken back when a
                // loop ends. The steps store them and the checks follow after the outer loop has
                // returned.
                outerOwner = display->getWindowOwner(outerHandle);
                script.schedule();
                application->runModalForWindow(inner);
                // Read between the end of the inner loop and the end of the outer one: ending the
                // inner loop must not disturb the owner the outer window was given.
                outerOwnerAfterInner = display->getWindowOwner(outerHandle);
                application->stopModal(1);
            },
            [&] {
                innerOwner = display->getWindowOwner(innerHandle);
                application->stopModal(2);
            },
        };
        script.schedule();
        application->runModalForWindow(outer);
        EXPECT_EQ(outerOwner, c.frameOwns ? frame : 0u);
        // This holds in all three cases. Even when the frame owns nothing, the inner window still
        // belongs to the outer one.
        EXPECT_EQ(innerOwner, outerHandle);
        EXPECT_EQ(outerOwnerAfterInner, outerOwner);
        // Neither window had an owner before its loop, so both are back at 0.
        EXPECT_EQ(display->getWindowOwner(outerHandle), 0u);
        EXPECT_EQ(display->getWindowOwner(innerHandle), 0u);
        outer->orderOut();
        inner->orderOut();
    }
}

TEST_F(GNApplicationTest, AModalLoopKeepsThePointerToItsWindow)
{
    GNRef<GNWindow> other = GNWindow::createWithStyleMask(GNWindowStyleTopLevel | GNWindowStyleClosable);
    GNRef<GNWindow> modal = GNWindow::createWithStyleMask(GNWindowStyleTopLevel | GNWindowStyleClosable);
    // The two windows lie side by side without overlapping: one spans x 100 to 300, the other 600
    // to 800. The pointer positions used below, 150 and 650, therefore each hit exactly one of
    // them.
    other->setContentFrame(100, 100, 200, 100);
    modal->setContentFrame(600, 100, 200, 100);
    PressCountingView* otherView = PressCountingView::create();
    PressCountingView* modalView = PressCountingView::create();
    otherView->setFrame(0, 0, 200, 100);
    modalView->setFrame(0, 0, 200, 100);
    other->addView(otherView);
    modal->addView(modalView);
    other->makeKeyAndOrderFront();
    modal->makeKeyAndOrderFront();
    // What showing the windows has queued is handled first, so that it cannot mix with the beeps
    // and presses counted from here on.
    dispatchPending();
    int beeps = display->getBeepCount();
    ModalScript script { application, {} };
    script.steps = { [&] {
        // Outside: a press beeps and goes nowhere; inside it is delivered.
        display->movePointer(150, 150);
        display->pressButton(1);
        display->releaseButton(1);
        display->movePointer(650, 150);
        display->pressButton(1);
        display->releaseButton(1);
        // The stop waits for a second step, which leaves the loop time to take the pointer events
        // queued above before it ends.
        script.schedule();
    },
        [&] { application->stopModal(1); } };
    script.schedule();
    EXPECT_EQ(application->runModalForWindow(modal), 1);
    // One more beep, not two: the press outside beeps, the release that follows it does not.
    EXPECT_EQ(display->getBeepCount(), beeps + 1);
    EXPECT_EQ(otherView->presses, 0);
    EXPECT_EQ(modalView->presses, 1);

    // A quit message ends the modal loop and is posted again for the loops
    // outside.
    script = ModalScript { application, { [&] { queue->postQuit(4); } } };
    script.schedule();
    application->runModalForWindow(modal);
    PlatformMessage message;
    ASSERT_TRUE(queue->peek(&message, true));
    EXPECT_EQ(message.kind, PlatformMessageKindQuit);
    other->orderOut();
    modal->orderOut();
}

// The frame painted in one look shows the background of the look chosen
// after it once the notification of the change has gone out, with nothing
// else asking for a paint: the start-up's alert may have painted the frame
// before the program chose its skin.
TEST_F(GNApplicationTest, TheFrameShowsTheBackgroundOfALookChosenAfterItPainted)
{
    struct Case {
        const char* what;
        bool caches;
    };
    const Case kCases[] = {
        { "a look that paints its background each time", false },
        { "a look that keeps its background as an image", true },
    };
    // Holds a reference, so that the look is still there when each case puts it back.
    GNRef<GNAppearance> previous = GNAppearance::getCurrentAppearance();
    ASSERT_TRUE(application->createFrameWindow(0, 0, 320, 240, 1));
    const PlatformWindowHandle frame = application->getFrameWindow();
    // Below the menu bar, in the frame's empty area.
    const int32_t x = 300;
    // The frame is 320 by 240, so the sampled pixel lies 20 short of its right and bottom edges.
    const int32_t y = 220;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        GNOwned<PlainBackgroundLook> grey = PlainBackgroundLook::allocAndInit();
        // 192/255 in each part gives the byte 0xC0, hence the 0xC0C0C0 expected below.
        grey->red = grey->green = grey->blue = 192.0f / 255.0f;
        grey->caches = c.caches;
        GNOwned<PlainBackgroundLook> green = PlainBackgroundLook::allocAndInit();
        // 128/255 gives the byte 0x80. Red and blue stay 0, so the pixel reads 0x008000.
        green->green = 128.0f / 255.0f;
        green->caches = c.caches;
        GNAppearance::setCurrentAppearance(grey.get());
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        // The first look is painted on request. The second one further down must appear without
        // such a call, as that is what the test is about.
        application->redrawFrame();
        dispatchPending();
        // The mask drops the top byte, so that only the three colour bytes are compared.
        EXPECT_EQ(pixelsOfWindow(frame)->getPixel(x, y) & 0xFFFFFFu, 0xC0C0C0u);

        GNAppearance::setCurrentAppearance(green.get());
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        dispatchPending();
        EXPECT_EQ(pixelsOfWindow(frame)->getPixel(x, y) & 0xFFFFFFu, 0x008000u);
        // The current look is not retained: the case's looks go with it.
        GNAppearance::setCurrentAppearance(previous.get());
        // The change back is announced and painted while both looks of this case still exist; they
        // are released at the end of the pass.
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        dispatchPending();
    }
}

TEST_F(GNApplicationTest, TheApplicationEndsTheChainWithItsOwnActions)
{
    GNRef<GNWindow> window = GNWindow::createWithStyleMask(GNWindowStyleTopLevel | GNWindowStyleClosable);
    window->makeKeyAndOrderFront();
    // Closing is offered while a window is in front. The same question is asked again once the
    // window is hidden, and the answer must change.
    EXPECT_TRUE(application->validateAction(str("GNCloseDocumentWindow")));
    // The window menu names its window by the whole handle.
    GNMenuItem* item = GNMenuItem::create();
    item->setActionName(str("GNChooseWindowAction"));
    item->getArguments()->setObjectForKey(
        GNNumber::createWithLongLong(static_cast<int64_t>(window->getWindowHandle())), str("windowHandle"));
    // Hiding the window also prepares the next part: choosing it from the menu has to bring it
    // back, visible and key.
    window->orderOut();
    EXPECT_FALSE(application->validateAction(str("GNCloseDocumentWindow")));
    GNAction* choose = GNAction::create();
    // The action itself carries no window. It finds the handle in the arguments of the menu item
    // it is given.
    choose->setMenuItem(item);
    application->performAction(choose);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isKeyWindow());

    // raisedBy() runs the call and hands back what it raised, so the exception does not end the
    // test.
    EXPECT_EQ(raisedBy([&] { application->performAction(GNAction::createWithName(str("GNProvokeExceptionAction"))); })
                  .reason,
        "Exception handling test.");
    // This works only because the choose action above made the window key again.
    application->performAction(GNAction::createWithName(str("GNCloseDocumentWindow")));
    EXPECT_FALSE(window->isVisible());
    LogCapture log;
    application->performAction(GNAction::createWithName(str("unknownAction")));
    EXPECT_TRUE(log.contains("Action unknownAction not handled"));
}

namespace {

// A value whose setter registers its inverse with the shared undo manager.
class UndoneValue : public GNObject {
    GN_DECLARE_CLASS(UndoneValue)
public:
    // The old value is registered before it is overwritten. Going from 1 to 2 registers
    // setValue(1); undoing that calls this method again, which registers setValue(2) and so
    // supplies the redo.
    void setValue(int value)
    {
        GNUndoManager::getSharedUndoManager()->registerUndoWithTarget(this, "setValue", "vi", _value);
        _value = value;
    }
    int _value = 0;
};

// The product's Edit items, and a switch for the build's provoking actions.
class EditingApplication : public GNApplication {
    GN_DECLARE_CLASS(EditingApplication)
public:
    // The base class is set up first. releaseObjects() goes the other way round and drops the
    // items before it calls the base.
    void initObject() override
    {
        GNApplication::initObject();
        undo = GNMenuItem::allocAndInit();
        redo = GNMenuItem::allocAndInit();
        history = GNMenuItem::allocAndInit();
    }
    void releaseObjects() override
    {
        undo.reset();
        redo.reset();
        history.reset();
        GNApplication::releaseObjects();
    }
    // The application asks these getters for the items to update, so the test can read the results
    // straight from the members.
    GNMenuItem* getUndoMenuItem() override { return undo; }
    GNMenuItem* getRedoMenuItem() override { return redo; }
    GNMenuItem* getUndoHistoryMenuItem() override { return history; }
    bool hasProvokingActions() override { return provoking; }

    GNRef<GNMenuItem> undo;
    GNRef<GNMenuItem> redo;
    GNRef<GNMenuItem> history;
    bool provoking = true;
};

class GNApplicationActionsTest : public WindowTest {
protected:
    GNApplication* makeApplication() override { return EditingApplication::allocAndInit().detach(); }
    // Valid because this fixture's makeApplication() creates nothing but an EditingApplication.
    EditingApplication* editing() { return static_cast<EditingApplication*>(application); }
};

} // namespace

GN_DEFINE_CLASS(UndoneValue, GNObject)
{
    // The undo registration names its method by text, and this entry ties that text to the member
    // function. The two names have to match.
    declaration.method("setValue", &UndoneValue::setValue);
}

GN_DEFINE_CLASS(EditingApplication, GNApplication) { }

TEST_F(GNApplicationActionsTest, TheApplicationValidatesTheNamesItCanPerform)
{
    const struct {
        const char* name;
        bool valid;
    } kCases[] = {
        { "GNTerminateApplication", true },
        { "GNOpenDocument", true },
        { "GNOpenScript", true },
        { "toggleAutosaveBugReportItem", true },
        { "GNRunOpenRecentMenuAction", true },
        { "GNOpenPreferencesPanel", true },
        // Performed, but never offered.
        { "newBugReportWithCrashLog", false },
        // No look has a working editor: the vector look's raises.
        { "GNRunAppearanceEditorAction", false },
        // Without a main window.
        { "GNCloseDocumentWindow", false },
        { "performRevert", false },
        { "someoneElsesAction", false },
        // Debug builds provoke; the tests run in one.
        { "GNProvokeCrashAction", true },
        { "GNProvokeExceptionWithinEventAction", true },
    };
    // The names are only validated, not performed, so the list can hold actions that would end or
    // crash the test program.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(application->validateAction(str(c.name)), c.valid);
    }
}

TEST_F(GNApplicationActionsTest, ABuildWithoutProvokingActionsNeitherOffersNorPerformsThem)
{
    editing()->provoking = false;
    for (const char* name : { "GNProvokeCrashAction", "GNProvokeAssertionAction", "GNProvokeExceptionAction",
             "GNProvokeExceptionWithinEventAction" }) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(application->validateAction(str(name)));
        // A new capture for each name, so that the line logged for one action cannot satisfy the
        // check for the next.
        LogCapture log;
        // An empty name means that nothing was raised.
        EXPECT_EQ(raisedBy([&] { application->performAction(GNAction::createWithName(str(name))); }).name, "");
        EXPECT_TRUE(log.contains("not handled"));
    }
    // Asked separately, because an exception put off until a later event would not show up in
    // raisedBy().
    EXPECT_FALSE(application->raisesInNextEvent());
    // The appearance editor is not run while the look cannot run one.
    EXPECT_EQ(raisedBy([&] {
        application->performAction(GNAction::createWithName(str("GNRunAppearanceEditorAction")));
    }).name, "");
}

TEST_F(GNApplicationActionsTest, TheUndoHistoryCountsTheStepsFromNow)
{
    const int32_t levels = GNUndoManager::getDefaultLevelsOfUndo();
    // Raised before the manager is created, so that all 28 steps below fit. With 25 levels the
    // oldest would be dropped and the counts would not hold. The earlier default is put back as
    // soon as the manager exists.
    GNUndoManager::setDefaultLevelsOfUndo(100);
    GNOwned<GNUndoManager> manager = GNUndoManager::allocAndInit();
    // 0 until the first manager took the default of 25.
    GNUndoManager::setDefaultLevelsOfUndo(levels > 0 ? levels : 25);
    GNUndoManager::setSharedUndoManager(manager.get());
    GNOwned<UndoneValue> value = UndoneValue::allocAndInit();
    // Closing the frame after each change makes it a step of its own; the name is given while the
    // frame is still open.
    for (int i = 1; i <= 28; ++i) {
        value->setValue(i);
        manager->setActionName(GNString::createWithFormat("Step %d", i));
        manager->closeCurrentFrame();
    }
    // Three undos leave steps 26 to 28 to redo and step 25 as the next to undo.
    for (int i = 0; i < 3; ++i)
        manager->undo();
    application->updateUndoMenuItems();

    EXPECT_EQ(textOf(editing()->undo->getTitle()), "Undo Step 25");
    EXPECT_EQ(textOf(editing()->redo->getTitle()), "Redo Step 26");
    GNMenu* history = editing()->history->getSubmenu();
    ASSERT_NE(history, nullptr);
    // Three redo steps, the separator and twenty undo steps. 25 steps could be undone, so the list
    // stops short of the oldest five.
    ASSERT_EQ(history->getNumberOfItems(), 3 + 1 + 20);
    std::vector<std::string> expected;
    std::vector<std::string> shown;
    for (int32_t i = 0; i < history->getNumberOfItems(); ++i) {
        GNMenuItem* item = history->getItemAtIndex(i);
        if (item->isSeparatorItem()) {
            shown.push_back("-");
            continue;
        }
        // All entries share one action, and the tag says how many steps an entry is away from now:
        // negative for redo, positive for undo.
        EXPECT_EQ(textOf(item->getActionName()), "GNUndoHistory");
        shown.push_back(std::to_string(item->getTag()) + " " + textOf(item->getTitle()));
    }
    // The farthest redo step first; the nearest undo step after the separator.
    for (int tag = -3; tag <= -1; ++tag)
        expected.push_back(std::to_string(tag) + " Redo Step " + std::to_string(25 - tag));
    expected.push_back("-");
    // Tag 1 gives step 25 and tag 20 gives step 6, the oldest one shown.
    for (int tag = 1; tag <= 20; ++tag)
        expected.push_back(std::to_string(tag) + " Undo Step " + std::to_string(26 - tag));
    EXPECT_EQ(shown, expected);

    // Without a new frame a second refresh changes nothing.
    history->addItemWithTitleAndAction(str("marker"), str("marker"));
    // The marker title and the extra marker item would both be lost if the menu were built again,
    // so their survival shows that the refresh left it alone.
    editing()->undo->setTitle(str("marker"));
    application->updateUndoMenuItems();
    EXPECT_EQ(history->getNumberOfItems(), 3 + 1 + 20 + 1);
    EXPECT_EQ(textOf(editing()->undo->getTitle()), "marker");
    // A new step does.
    value->setValue(99);
    // The new change was made after undoing, which discards the steps that could be redone. So the
    // redo title below loses its step name, and the history starts with tag 1, without redo
    // entries or a separator.
    manager->setActionName(str("Last"));
    manager->closeCurrentFrame();
    application->updateUndoMenuItems();
    EXPECT_EQ(textOf(editing()->undo->getTitle()), "Undo Last");
    EXPECT_EQ(textOf(editing()->redo->getTitle()), "Redo");
    EXPECT_EQ(history->getItemAtIndex(0)->getTag(), 1);
    // The shared manager is taken back before the local one is released. Without a manager the
    // refresh gives the plain title and empties the history.
    GNUndoManager::setSharedUndoManager(nullptr);
    application->updateUndoMenuItems();
    EXPECT_EQ(textOf(editing()->undo->getTitle()), "Undo");
    EXPECT_EQ(history->getNumberOfItems(), 0);
}

TEST_F(GNApplicationActionsTest, TheScriptingMenuFollowsThePreference)
{
    UserFoldersScope folders;
    GNApplicationInitialize(application, 1);
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    ASSERT_NE(preferences, nullptr);
    // Asks for the main menu anew on each call instead of keeping a pointer to the item, which
    // comes and goes with the preference.
    auto scriptingShown = [&] {
        return application->getMainMenu()->getItemWithTitle(str("Scripting")) != nullptr;
    };
    EXPECT_FALSE(scriptingShown());
    // The second true checks that a repeated announcement changes nothing, false that the menu
    // goes, and the last true that it can come back.
    const bool kSteps[] = { true, true, false, true };
    for (bool enabled : kSteps) {
        SCOPED_TRACE(enabled);
        preferences->setObjectForKey(GNNumber::createWithBool(enabled), str("GNScriptingEnabled"));
        // The change of a preference reaches the application through a queued notification, so the
        // menu is looked at only after the queue has been fired.
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        EXPECT_EQ(scriptingShown(), enabled);
    }
    GNMenuItem* scripting = application->getMainMenu()->getItemWithTitle(str("Scripting"));
    ASSERT_NE(scripting, nullptr);
    ASSERT_NE(scripting->getSubmenu(), nullptr);
    ASSERT_EQ(scripting->getSubmenu()->getNumberOfItems(), 1);
    EXPECT_EQ(textOf(scripting->getSubmenu()->getItemAtIndex(0)->getTitle()), "Open Script");
    EXPECT_EQ(textOf(scripting->getSubmenu()->getItemAtIndex(0)->getActionName()), "GNOpenScript");
    // Appended once however often the preference is announced.
    int32_t count = 0;
    // Finding an item by its title would not reveal a second one, so the titles are counted; each
    // match adds 1.
    for (int32_t i = 0; i < application->getMainMenu()->getNumberOfItems(); ++i)
        count += textOf(application->getMainMenu()->getItemAtIndex(i)->getTitle()) == "Scripting";
    EXPECT_EQ(count, 1);

    // The bug-report switches store true over a missing preference.
    const struct {
        const char* action;
        const char* key;
    } kToggles[] = {
        { "toggleAutosaveBugReportItem", "autoSaveBugReport" },
        { "toggleAutocreateBugReportItem", "autoCreateBugReportAfterCrash" },
    };
    for (const auto& t : kToggles) {
        SCOPED_TRACE(t.action);
        // Storing null clears the key, so both switches start from a missing preference whatever
        // was stored before.
        preferences->setObjectForKey(nullptr, str(t.key));
        GNMenuItem* item = GNMenuItem::create();
        item->setActionName(str(t.action));
        GNAction* action = GNAction::create();
        action->setMenuItem(item);
        application->performAction(action);
        // The cast gives null for a missing entry and for one of another type, so the check below
        // covers both.
        auto* stored = dynamic_cast<GNNumber*>(preferences->getObjectForKey(str(t.key)));
        ASSERT_NE(stored, nullptr);
        EXPECT_TRUE(stored->getBoolValue());
        EXPECT_TRUE(item->isChecked());
        // The second run flips the stored true to false and takes the check mark off the same
        // item.
        application->performAction(action);
        EXPECT_FALSE(preferences->getBoolForKey(str(t.key)));
        EXPECT_FALSE(item->isChecked());
    }
}

namespace {

// Takes the action "modalShortCutAction" and counts it.
class ShortCutController : public GNViewController {
    GN_DECLARE_CLASS(ShortCutController)
public:
    // Adds one name to those the base class accepts. performAction() singles out the same name, so
    // the two have to be changed together.
    bool validateAction(GNString* actionName) override
    {
        return textOf(actionName) == "modalShortCutAction" || GNViewController::validateAction(actionName);
    }
    void performAction(GNAction* action) override
    {
        if (textOf(action->getName()) == "modalShortCutAction")
            ++performed;
        else
            GNViewController::performAction(action);
    }
    int performed = 0;
};

} // namespace

GN_DEFINE_CLASS(ShortCutController, GNViewController) { }

// The chain of the current modal window ends at its controller, which hands
// key presses to the shortcut handler: bound keys still act.
TEST_F(GNApplicationActionsTest, TheModalWindowsControllerHandsKeyPressesToTheShortcutHandler)
{
    // Binds F7 in the handler shared by the process. F8 is left unbound for comparison.
    GNShortCutHandler::getSharedShortCutHandler()->setShortCut(GNEvent::getKeyEventForKeyDescription(str("F7")),
        str("modalShortCutAction"));
    GNOwned<ShortCutController> controller = ShortCutController::allocAndInit();
    controller->createWindowWithStyle(GNWindowStyleTopLevel | GNWindowStyleClosable);
    controller->getWindow()->makeKeyAndOrderFront();
    GNEvent* f7 = GNEvent::createKeyEvent(GNEventTypeKeyDown, str(""), GNKeyFlagFunctionKey, 7);
    GNEvent* f8 = GNEvent::createKeyEvent(GNEventTypeKeyDown, str(""), GNKeyFlagFunctionKey, 8);
    GNEvent* release = GNEvent::createKeyEvent(GNEventTypeKeyUp, str(""), GNKeyFlagFunctionKey, 7);
    // Each flag starts at the opposite of what is expected, so a script that did not run would
    // fail the checks.
    bool bound = false;
    bool unbound = true;
    bool released = true;
    ModalScript script { application, {} };
    // The keys are handed over inside the loop, because the action is looked up along the chain of
    // the window that is modal at that moment.
    script.steps = { [&] {
        bound = controller->handleEvent(f7);
        unbound = controller->handleEvent(f8);
        released = controller->handleEvent(release);
        application->stopModal(0);
    } };
    script.schedule();
    application->runModalForWindow(controller->getWindow());
    EXPECT_TRUE(bound);
    // Exactly one: neither the unbound key nor the release of F7 may trigger the action again.
    EXPECT_EQ(controller->performed, 1);
    EXPECT_FALSE(unbound);
    EXPECT_FALSE(released);
    controller->close();
}
