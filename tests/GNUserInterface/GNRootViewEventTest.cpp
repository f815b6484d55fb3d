#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNUserInterface/GNCursor.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNImageView.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNTimer.h"
#include "GNUserInterface/GNView.h"
#include "GNUserInterface/GNViewController.h"
#include "GNUserInterface/GNWindow.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/ManualQueueClock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A view that writes down every event road it is taken on, in view
// coordinates: "down 5,6 c1", "drag 7,8", "up 7,8", "key a", "character x",
// "wheel 5", "moved".
class TrackingProbeView : public GNView {
    GN_DECLARE_CLASS(TrackingProbeView)
public:
    bool acceptsMouseDown() override { return takesMouseDown; }
    bool acceptsFirstResponder() override { return takesFirstResponder; }
    void mouseDown(float x, float y, int32_t flags, int32_t clickCount) override
    {
        record("down " + point(x, y) + " c" + std::to_string(clickCount) + " f" + std::to_string(flags));
    }
    void mouseDragged(float x, float y, float, float, int32_t) override
    {
        record("drag " + point(x, y));
        if (onDrag)
            onDrag(this);
    }
    bool mouseUp(float x, float y, int32_t) override
    {
        record("up " + point(x, y));
        return true;
    }
    bool keyDown(GNString* sequence, int32_t flags) override
    {
        record("key " + std::string(sequence->getCString()) + " f" + std::to_string(flags));
        if (asksForCharacters)
            getRootView()->requestCharacterEvent(true);
        return true;
    }
    bool handleEvent(GNEvent* event) override
    {
        if (event->getType() == GNEventTypeCharacter) {
            record("character " + std::string(event->getKeySequence()->getCString()));
            return true;
        }
        if (event->getType() == GNEventTypeScrollWheel) {
            record("wheel " + std::to_string(event->getMouseWheelDelta()));
            return true;
        }
        if (event->getType() == GNEventTypeKeyRepeat)
            record("repeat");
        return GNView::handleEvent(event);
    }
    GNView* getEnclosingClipView() override { return clipView ? clipView : GNView::getEnclosingClipView(); }

    static std::string point(float x, float y)
    {
        return std::to_string(static_cast<int>(x)) + "," + std::to_string(static_cast<int>(y));
    }
    void record(const std::string& text) { log.push_back(name + " " + text); }

    std::string name;
    std::vector<std::string> log;
    bool takesMouseDown = false;
    bool takesFirstResponder = false;
    bool asksForCharacters = false;
    GNView* clipView = nullptr;
    void (*onDrag)(TrackingProbeView*) = nullptr;
};

GN_DEFINE_CLASS(TrackingProbeView, GNView) { }

// Stands for a clip view that scrolls while a drag goes on outside it.
class AutoscrollingView : public GNView {
    GN_DECLARE_CLASS(AutoscrollingView)
public:
    bool isAutoscrollingEnabled() override { return true; }
    void scrollPointToVisible(GNPoint point) override { scrolledTo.push_back(point); }
    std::vector<GNPoint> scrolledTo;
};

GN_DEFINE_CLASS(AutoscrollingView, GNView) { }

// Counts the notifications it hears and keeps their senders.
class FirstResponderObserver : public GNObject {
    GN_DECLARE_CLASS(FirstResponderObserver)
public:
    void handleNotification(GNNotification* notification) override { senders.push_back(notification->getSender()); }
    std::vector<GNObject*> senders;
};

GN_DEFINE_CLASS(FirstResponderObserver, GNObject) { }

// A view that refuses to give up the first-responder status while told to.
class StubbornView : public TrackingProbeView {
    GN_DECLARE_CLASS(StubbornView)
public:
    bool resignFirstResponder() override
    {
        ++resignations;
        return !stubborn && TrackingProbeView::resignFirstResponder();
    }
    bool stubborn = false;
    int resignations = 0;
};

GN_DEFINE_CLASS(StubbornView, TrackingProbeView) { }

namespace {

using Log = std::vector<std::string>;

// A shown top-level window of 300 x 200 holding outer (10,10 200x150) >
// middle (20,20 150x100) > inner (30,30 60x40), and a sibling of outer at
// (220,10 60x60).
class GNRootViewEventTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        window = makeTopLevelWindow(300, 200);
        root = window->getRootView();
        outer = probe(root, "outer", 10, 10, 200, 150);
        middle = probe(outer, "middle", 20, 20, 150, 100);
        inner = probe(middle, "inner", 30, 30, 60, 40);
        sibling = probe(root, "sibling", 220, 10, 60, 60);
        window->makeKeyAndOrderFront();
        dispatchPending();
    }

    void TearDown() override
    {
        window->orderOut();
        window->release();
        WindowTest::TearDown();
    }

    TrackingProbeView* probe(GNView* superview, const char* name, float x, float y, float w, float h)
    {
        TrackingProbeView* view = TrackingProbeView::create();
        view->name = name;
        view->setFrame(x, y, w, h);
        superview->addSubview(view);
        return view;
    }

    Log everything()
    {
        Log all;
        for (TrackingProbeView* view : { outer, middle, inner, sibling })
            all.insert(all.end(), view->log.begin(), view->log.end());
        return all;
    }

    GNWindow* window = nullptr;
    GNRootView* root = nullptr;
    TrackingProbeView* outer = nullptr;
    TrackingProbeView* middle = nullptr;
    TrackingProbeView* inner = nullptr;
    TrackingProbeView* sibling = nullptr;
};

} // namespace

TEST_F(GNRootViewEventTest, MouseEventsReachTheDeepestViewAtTheMessagesOwnPosition)
{
    inner->takesMouseDown = true;
    middle->takesMouseDown = true;
    struct Case {
        const char* what;
        GNView* target;
        float x;
        float y;
        bool doubleClick;
        Log expected;
    };
    const Case kCases[] = {
        { "a press on the inner view", inner, 5, 6, false, { "inner down 5,6 c1 f0", "inner up 5,6" } },
        { "a double press", inner, 7, 8, true, { "inner down 7,8 c2 f0", "inner up 7,8" } },
        { "the middle view around it", middle, 2, 3, false, { "middle down 2,3 c1 f0", "middle up 2,3" } },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        pointAt(c.target, c.x, c.y);
        display->pressButton(1, c.doubleClick);
        display->releaseButton(1);
        // The pointer has moved on by the time the messages are handled:
        // the events still carry where the press and release happened.
        display->movePointer(5, 5);
        dispatchPending();
        Log all = everything();
        EXPECT_EQ(all, c.expected);
        for (TrackingProbeView* view : { outer, middle, inner, sibling })
            view->log.clear();
    }

    // The modifiers are those of the moment the press was made.
    pointAt(inner, 1, 1);
    display->setModifierState(PlatformModifierShift);
    display->pressButton(1);
    display->setModifierState(0);
    display->releaseButton(1);
    dispatchPending();
    ASSERT_FALSE(inner->log.empty());
    EXPECT_EQ(inner->log[0], "inner down 1,1 c1 f4");
}

TEST_F(GNRootViewEventTest, ATrackingViewGetsExactlyOneReleaseHoweverTrackingEnds)
{
    inner->takesMouseDown = true;

    // Moves become drags; a change of modifiers in between does not end it.
    pointAt(inner, 5, 5);
    display->pressButton(1);
    pointAt(inner, 8, 9);
    display->pressKey(PlatformKeyShift);
    display->releaseKey(PlatformKeyShift);
    pointAt(inner, 12, 14);
    display->releaseButton(1);
    dispatchPending();
    EXPECT_EQ(inner->log, (Log { "inner down 5,5 c1 f0", "inner drag 8,9", "inner drag 12,14", "inner up 12,14" }));
    inner->log.clear();

    // Another window takes the pointer away: the release comes with the last
    // location.
    pointAt(inner, 3, 3);
    display->pressButton(1);
    pointAt(inner, 4, 4);
    GNTimer::scheduledTimerWithFunction([](void*) { PlatformDisplay::getDisplay()->releaseCapture(); }, nullptr, 0,
        false);
    dispatchPending();
    EXPECT_EQ(inner->log, (Log { "inner down 3,3 c1 f0", "inner drag 4,4", "inner up 4,4" }));
    inner->log.clear();
    display->releaseButton(1);
    dispatchPending();
    EXPECT_TRUE(inner->log.empty());

    // A quit request during tracking ends the tracking and is kept for the
    // loops outside.
    pointAt(inner, 6, 6);
    dispatchPending();
    display->pressButton(1);
    queue->postQuit(4);
    PlatformMessage message;
    ASSERT_TRUE(queue->peek(&message, true));
    GNApplication::translateAndDispatchMessage(message);
    EXPECT_EQ(inner->log, (Log { "inner down 6,6 c1 f0", "inner up 6,6" }));
    PlatformMessage after;
    bool sawQuit = false;
    while (queue->peek(&after, true)) {
        if (after.kind == PlatformMessageKindQuit) {
            sawQuit = true;
            EXPECT_EQ(after.first, 4u);
        }
    }
    EXPECT_TRUE(sawQuit);
}

namespace {

// A clock that moves on by 10 ms at every reading.
double gSteppingTime = 0;
double steppingClock()
{
    gSteppingTime += 0.01;
    return gSteppingTime;
}

} // namespace

TEST_F(GNRootViewEventTest, AutoscrollDragsOnByItselfOnTheClockWhileThePointerRestsOutside)
{
    // The middle view stands for the clip view that encloses inner.
    AutoscrollingView* clip = AutoscrollingView::create();
    clip->setFrame(0, 0, 150, 100);
    outer->addSubviewPositioned(clip, -1, nullptr);  // behind middle
    inner->clipView = clip;
    inner->takesMouseDown = true;
    inner->onDrag = [](TrackingProbeView* view) {
        // After three drags that nobody's input made, the user lets go.
        if (view->log.size() == 4)
            PlatformDisplay::getDisplay()->releaseButton(1);
    };

    gSteppingTime = 100;
    PlatformMessageQueue::setClockForTesting(&steppingClock);
    pointAt(inner, 5, 5);
    display->pressButton(1);
    // Outside the clip view (150 x 100 at outer's origin).
    GNPoint outside = clip->convertPointToScreen(GNPoint { 160, 50 });
    display->movePointer(static_cast<int32_t>(outside.x), static_cast<int32_t>(outside.y));
    double before = gSteppingTime;
    dispatchPending();
    double elapsed = gSteppingTime - before;
    PlatformMessageQueue::setClockForTesting(nullptr);

    // The move drags once; then every 0.05 s without input the clip view
    // scrolls and a drag follows at the same place.
    ASSERT_EQ(inner->log.size(), 5u);
    EXPECT_EQ(inner->log[1], inner->log[2]);
    EXPECT_EQ(inner->log[2], inner->log[3]);
    EXPECT_EQ(inner->log[4].substr(0, 8), "inner up");
    EXPECT_GE(clip->scrolledTo.size(), 3u);
    EXPECT_EQ(clip->scrolledTo[0].x, 160);
    EXPECT_EQ(clip->scrolledTo[0].y, 50);
    EXPECT_GE(elapsed, 2 * 0.05);
}

TEST_F(GNRootViewEventTest, KeysReachTheFirstResponderAndCharactersOnlyWhenAskedFor)
{
    inner->takesFirstResponder = true;
    ASSERT_TRUE(root->makeFirstResponder(inner));

    display->pressKey('A', U'a');
    display->releaseKey('A');
    display->pressKey('A', U'a', true);
    dispatchPending();
    // The character of the first press is dropped: nobody asked for it.
    EXPECT_EQ(inner->log, (Log { "inner key a f0", "inner repeat", "inner key a f0" }));
    EXPECT_TRUE(outer->log.empty());
    inner->log.clear();

    inner->asksForCharacters = true;
    display->pressKey('B', U'b');
    dispatchPending();
    EXPECT_EQ(inner->log, (Log { "inner key b f0", "inner character b" }));
    inner->log.clear();

    // Keys pressed and released before the loop takes them, as a quick
    // typist's do: each character still comes right after its key.
    display->pressKey('C', U'c');
    display->releaseKey('C');
    display->pressKey('D', U'd');
    display->releaseKey('D');
    dispatchPending();
    EXPECT_EQ(inner->log, (Log { "inner key c f0", "inner character c", "inner key d f0", "inner character d" }));
}

TEST_F(GNRootViewEventTest, TheWheelGoesToTheViewUnderThePointer)
{
    pointAt(sibling, 10, 10);
    display->turnWheel(360);
    display->turnWheel(-120);
    dispatchPending();
    EXPECT_EQ(sibling->log, (Log { "sibling wheel 5", "sibling wheel -5" }));
}

TEST_F(GNRootViewEventTest, TabAndShiftTabWalkTheNavigationLoop)
{
    TrackingProbeView* views[] = { outer, sibling };
    for (TrackingProbeView* view : views)
        view->takesFirstResponder = true;
    TrackingProbeView* third = probe(root, "third", 10, 170, 50, 20);
    third->takesFirstResponder = true;
    TrackingProbeView* skipped = probe(root, "skipped", 70, 170, 50, 20);
    // Subviews: outer, sibling, third, skipped; skipped does not accept.
    root->linkSubviewsForKeyboardNavigation();
    ASSERT_TRUE(root->makeFirstResponder(outer));

    struct Step {
        bool shift;
        GNView* expected;
    };
    const Step kSteps[] = {
        { false, sibling },
        { false, third },
        { false, outer },  // skipped is passed over, the loop closes
        { true, third },   // Shift-Tab on the first goes to the last that accepts
        { true, sibling },
    };
    for (const Step& step : kSteps) {
        if (step.shift)
            display->pressKey(PlatformKeyShift);
        display->pressKey(PlatformKeyTab, U'\t');
        display->releaseKey(PlatformKeyTab);
        if (step.shift)
            display->releaseKey(PlatformKeyShift);
        dispatchPending();
        EXPECT_EQ(root->getFirstResponder(), step.expected);
    }
    EXPECT_TRUE(skipped->log.empty());
}

TEST_F(GNRootViewEventTest, WhileASheetShowsClicksOutsideItGoNowhere)
{
    inner->takesMouseDown = true;
    sibling->takesMouseDown = true;
    // Kept: the end-of-event pass drains the pool.
    GNRef<GNViewController> controller(GNViewController::create());
    GNRef<GNView> sheet(controller->getView());
    sheet->setFrameSize(100, 30);
    TrackingProbeView* sheetView = probe(sheet.get(), "sheet", 0, 0, 100, 30);
    sheetView->takesMouseDown = true;
    root->beginSheet(controller);
    EXPECT_EQ(root->getSheetView(), sheet.get());
    EXPECT_EQ(sheet->getFrame().origin.x, 100);  // centred: (300 - 100) / 2
    // The sheet stands on a picture of the window's background, behind its
    // own subviews, at its natural size inside a frame.
    GNList* subviews = sheet->getSubviews();
    ASSERT_EQ(subviews->getCount(), 2);
    auto* background = dynamic_cast<GNImageView*>(subviews->getObjectAtIndex(0));
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(subviews->getObjectAtIndex(1), sheetView);
    EXPECT_EQ(background->getImageScaling(), 2);
    EXPECT_EQ(background->getBorderStyle(), 1);
    ASSERT_NE(background->getImage(), nullptr);
    EXPECT_EQ(background->getImage()->getSize().width, 100);
    EXPECT_EQ(background->getImage()->getSize().height, 30);
    EXPECT_EQ(background->getFrame().size.width, 100);
    EXPECT_EQ(background->getFrame().size.height, 30);

    pointAt(inner, 5, 5);
    display->pressButton(1);
    display->releaseButton(1);
    pointAt(sheetView, 4, 4);
    display->pressButton(1);
    display->releaseButton(1);
    dispatchPending();
    EXPECT_TRUE(inner->log.empty());
    EXPECT_EQ(sheetView->log, (Log { "sheet down 4,4 c1 f0", "sheet up 4,4" }));

    root->endSheet();
    EXPECT_EQ(root->getSheetView(), nullptr);
    EXPECT_EQ(sheet->getSuperview(), nullptr);
    // Shown again, the sheet gets a background of that time, not a second one.
    EXPECT_EQ(sheet->getSubviews()->getCount(), 1);
}

TEST(GNRootViewSheet, SlideStepsFollowTheSheetsHeight)
{
    struct Case {
        float height;
        std::vector<int32_t> in;
        std::vector<int32_t> out;
    };
    const Case kCases[] = {
        { 4, { 4 }, {} },                  // small sheets show in one step
        { 10, { 10 }, { 10 } },
        { 11, { 5, 11 }, { 11 } },         // from 5 to 10 rows, then by 6
        { 16, { 10, 16 }, { 16 } },
        { 30.7f, { 6, 12, 18, 24, 30 }, { 30, 10 } },  // heights are truncated
        { 50, { 8, 14, 20, 26, 32, 38, 44, 50 }, { 50, 30, 10 } },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.height);
        EXPECT_EQ(GNRootView::getSheetSlideInSteps(c.height), c.in);
        EXPECT_EQ(GNRootView::getSheetSlideOutSteps(c.height), c.out);
    }
}

TEST_F(GNRootViewEventTest, ToolTipsShowAfterTheHoverDelayAndHideOnAClick)
{
    ManualQueueClock clock;
    inner->setToolTip(str("Inner tip"));
    sibling->setToolTip(str("Sibling tip"));
    ASSERT_EQ(display->getToolTipDelay(), 500);

    pointAt(inner, 5, 5);
    dispatchPending();
    clock.advance(0.4);
    dispatchPending();
    EXPECT_EQ(display->getToolTipWindow(), 0u);
    clock.advance(0.1);
    dispatchPending();
    ASSERT_NE(display->getToolTipWindow(), 0u);
    EXPECT_EQ(display->getToolTipText(), "Inner tip");
    // Under the pointer, 20 pixels lower.
    PlatformPixelRect tip;
    display->getWindowFrame(display->getToolTipWindow(), &tip);
    EXPECT_EQ(tip.x, display->getPointerX());
    EXPECT_EQ(tip.y, display->getPointerY() + 20);

    // A click hides it, and it stays hidden while the pointer stays.
    display->pressButton(1);
    display->releaseButton(1);
    dispatchPending();
    EXPECT_EQ(display->getToolTipWindow(), 0u);
    clock.advance(1);
    dispatchPending();
    EXPECT_EQ(display->getToolTipWindow(), 0u);

    // Another view shows its own after the delay.
    pointAt(sibling, 5, 5);
    dispatchPending();
    EXPECT_EQ(display->getToolTipWindow(), 0u);
    clock.advance(0.5);
    dispatchPending();
    EXPECT_EQ(display->getToolTipText(), "Sibling tip");

    // With tool tips switched off none shows, but hiding still works.
    GNView::setToolTipsEnabled(false);
    pointAt(inner, 6, 6);
    clock.advance(0.5);
    dispatchPending();
    clock.advance(0.5);
    dispatchPending();
    EXPECT_EQ(display->getToolTipWindow(), 0u);
    GNView::setToolTipsEnabled(true);
}

// A click or a key hides the tip of the view under the pointer, and the
// tip stays away however long the pointer rests there, until the pointer
// has been over another view.
TEST_F(GNRootViewEventTest, AClickOrKeyKeepsTheTipAwayUntilThePointerReachesAnotherView)
{
    ManualQueueClock clock;
    inner->setToolTip(str("Inner tip"));
    sibling->setToolTip(str("Sibling tip"));
    struct Case {
        const char* what;
        void (*input)(PlatformDisplay*);
    };
    const Case kCases[] = {
        { "a left click", [](PlatformDisplay* d) { d->pressButton(1); d->releaseButton(1); } },
        { "a right click", [](PlatformDisplay* d) { d->pressButton(2); d->releaseButton(2); } },
        { "a key", [](PlatformDisplay* d) { d->pressKey('A', U'a'); d->releaseKey('A'); } },
    };
    // A rest of the hover delay, ticked through by the hover timer.
    auto rest = [&] {
        dispatchPending();
        clock.advance(0.5);
        dispatchPending();
    };
    float offset = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        offset += 1;
        pointAt(inner, 5 + offset, 5);
        rest();
        ASSERT_EQ(display->getToolTipText(), "Inner tip");
        c.input(display);
        dispatchPending();
        EXPECT_EQ(display->getToolTipWindow(), 0u);
        for (int pause = 0; pause < 3; ++pause) {
            rest();
            EXPECT_EQ(display->getToolTipWindow(), 0u) << "pause " << pause;
        }
        // Over another view tips show again: the sibling's now, the inner
        // view's when the next case comes back to it.
        pointAt(sibling, 5, 5);
        rest();
        EXPECT_EQ(display->getToolTipText(), "Sibling tip");
    }
}

TEST_F(GNRootViewEventTest, FirstResponderChangesAreAnnouncedAndMayBeRefused)
{
    GNRef<FirstResponderObserver> observer(FirstResponderObserver::create());
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    center->addObserver(observer, str("GNResponderDidBecomeFirst"), nullptr);
    StubbornView* stubborn = StubbornView::create();
    stubborn->setFrame(0, 170, 20, 20);
    root->addSubview(stubborn);

    ASSERT_TRUE(root->makeFirstResponder(stubborn));
    // Asking again changes nothing: no resignation, no notice.
    EXPECT_TRUE(root->makeFirstResponder(stubborn));
    EXPECT_EQ(stubborn->resignations, 0);
    stubborn->stubborn = true;
    EXPECT_FALSE(root->makeFirstResponder(inner));
    EXPECT_EQ(root->getFirstResponder(), stubborn);
    stubborn->stubborn = false;
    EXPECT_TRUE(root->makeFirstResponder(inner));
    center->fireQueuedNotifications();
    EXPECT_EQ(observer->senders, (std::vector<GNObject*> { stubborn, inner }));
    // Losing the keyboard gives the status back to the default one.
    EXPECT_TRUE(root->resetFirstResponder());
    EXPECT_EQ(root->getFirstResponder(), root);
    EXPECT_FALSE(root->resetFirstResponder());
    center->removeObserver(observer, nullptr, nullptr);
}

TEST_F(GNRootViewEventTest, AfterAMouseEventTheCursorOfThePointIsShown)
{
    GNOwned<GNImage> image = GNImage::allocAndInit();
    image->initOffscreenWithSize(GNSize { 16, 16 }, 32, true);
    GNCursor* cursor = GNCursor::getCursorWithImage(image.get(), GNPoint { 1, 1 });
    inner->setCursor(cursor);
    pointAt(inner, 3, 3);
    dispatchPending();
    EXPECT_EQ(GNRootView::getCurrentCursor(), cursor);
    EXPECT_NE(display->getCursor(), 0);
    pointAt(sibling, 3, 3);
    dispatchPending();
    EXPECT_EQ(GNRootView::getCurrentCursor(), nullptr);
    EXPECT_EQ(display->getCursor(), 0);
}
