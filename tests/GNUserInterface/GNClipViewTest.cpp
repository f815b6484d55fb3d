/*
 * Drives a clip view through real windows and checks where its document ends up, how its
 * scrollers, rulers, box and zoom buttons follow, and which pixels get drawn again. Some tests
 * build a bare clip view with openClipView, some go through openScrollView, and the rest assemble
 * the parts by hand where the order of the setters matters. Most rows of a table share one clip
 * view, so they first scroll back to a known start. Where a row needs a window of its own, the
 * loop releases it and clears the `window` member before the next row.
 */
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNBoxView.h"
#include "GNUserInterface/GNButton.h"
#include "GNUserInterface/GNDraggingInfo.h"
#include "GNUserInterface/GNEvent.h"
#include "tests/GNUserInterface/ScrollingFixture.h"
#include "tests/support/ArchiveRoundTrip.h"
#include "tests/support/RecordingGraphicsContext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Points are compared as text, so a failure prints both positions in full. %g keeps six
// significant digits, so smaller differences than that don't show.
std::string text(GNPoint p)
{
    char buffer[64];
    // A float printed with %g takes at most 12 characters, as in -1.17549e-38, so two of them with
    // the punctuation fit well inside 64 bytes.
    std::snprintf(buffer, sizeof buffer, "(%g, %g)", static_cast<double>(p.x), static_cast<double>(p.y));
    return buffer;
}

// A clip view of its own in a window: its scroll position and its parts.
class GNClipViewTest : public ScrollingTest {
protected:
    // A clip view of `size` at the origin of a window of 300 x 240, holding
    // a pattern document of `documentSize`.
    void openClipView(GNSize size, GNSize documentSize)
    {
        window = makeTopLevelWindow(300, 240);
        root = window->getRootView();
        clip = GNClipView::create();
        // With neither box nor scrollers the clip view takes up this whole area, so the scroll
        // limits in the tests are simply the document's size less `size`.
        clip->setEnclosingFrame(rectOf(0, 0, size.width, size.height));
        root->addSubview(clip);
        document = PatternDocumentView::create();
        document->setFrame(0, 0, documentSize.width, documentSize.height);
        clip->setDocumentView(document);
        // Showing the window and handling what that queued happens here, so the test bodies start
        // from a window that is already up.
        window->makeKeyAndOrderFront();
        dispatchPending();
    }
};

} // namespace

TEST_F(GNClipViewTest, TargetsAreClampedToTheDocumentAndOriginsAreWholeUnits)
{
    struct Case {
        const char* what;
        GNSize document;
        GNPoint target;
        GNPoint expected;
    };
    // The furthest position on an axis is the document's length less the view's, and never below
    // 0. A document 500 high in a view 200 high stops at 300, and one 150 high would give -50 and
    // so stays at 0. On the other axis 400 - 100 gives 300.
    const Case kCases[] = {
        { "beyond the end of a document 500 high", { 100, 500 }, { 0, 1000 }, { 0, 300 } },
        { "before the start", { 100, 500 }, { 0, -40 }, { 0, 0 } },
        { "a smaller document pins at 0", { 100, 150 }, { 0, 100 }, { 0, 0 } },
        { "fractions are truncated", { 400, 500 }, { 30.9f, 77.5f }, { 30, 77 } },
        { "both axes clamp", { 400, 500 }, { 900, 900 }, { 300, 300 } },
    };
    openClipView(GNSize { 100, 200 }, GNSize { 100, 500 });
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // The document is resized for each row while the clip view stays the same, so the limits
        // change from row to row.
        document->setFrame(0, 0, c.document.width, c.document.height);
        // Going back to the start first keeps the previous row's position out of this one.
        clip->scrollContentToPoint(0, 0);
        clip->scrollContentToPoint(c.target.x, c.target.y);
        EXPECT_EQ(text(clip->getScrollPosition()), text(c.expected));
    }
}

// The document's frame origin is the scroll position with its sign turned: scrolling to 10 puts
// the document at -10. Unlike scrollContentToPoint, setDocumentOrigin doesn't clamp. It accepts
// -2.9, which moves the document to 2, and 499.5, although the limit here is 500 - 200 = 300.
TEST_F(GNClipViewTest, DocumentOriginsAreTruncatedTowardZeroWithoutARedisplay)
{
    struct Case {
        GNPoint set;
        GNPoint origin;
    };
    // Negative results tell truncation from rounding down: -10.7 becomes -10, where rounding down
    // would give -11.
    const Case kCases[] = {
        { { 10.7f, 3.2f }, { -10, -3 } },
        { { -2.9f, 0.99f }, { 2, 0 } },
        { { 0, 499.5f }, { 0, -499 } },
    };
    openClipView(GNSize { 100, 200 }, GNSize { 400, 500 });
    // Opening the window leaves areas waiting to be drawn. They are drawn now, so that an invalid
    // rect found in the loop could only come from setDocumentOrigin.
    root->displayIfNeeded();
    for (const Case& c : kCases) {
        SCOPED_TRACE(text(c.set));
        clip->setDocumentOrigin(c.set.x, c.set.y);
        GNPoint origin = document->getFrame().origin;
        // The coordinates are compared as numbers because a truncated -0.99 may be a negative
        // zero, which equals 0 but would be printed as "-0" by text().
        EXPECT_EQ(origin.x, c.origin.x);
        EXPECT_EQ(origin.y, c.origin.y);
        EXPECT_TRUE(root->getInvalidRects().empty());
    }
}

TEST_F(GNClipViewTest, ScrollingToTheCurrentPositionCopiesAndRedisplaysNothing)
{
    openScrollView(300, 240, rectOf(0, 0, 200, 200), GNSize { 400, 1000 });
    GNView* ruler = GNView::create();
    ruler->setFrame(0, 0, 400, 15);
    scrollView->setHorizontalRulerView(ruler);
    // This makes (20, 100) the current position and brings the ruler's clip view to x = 20 as
    // well, which the rest of the test relies on.
    clip->scrollContentAndScrollersToPoint(20, 100);
    GNClipView* rulerClip = clip->getHorizontalRulerClipView();
    ASSERT_NE(rulerClip, nullptr);
    root->displayIfNeeded();
    document->drawn.clear();
    // The picture is taken after the pending display, so that a later difference can't be drawing
    // left over from the setup.
    std::shared_ptr<PlatformSurface> before = windowPixels();
    // The follower is put elsewhere: a scroll that happened would move it.
    rulerClip->setDocumentOrigin(5, 0);
    clip->scrollContentToPoint(20, 100);
    EXPECT_TRUE(root->getInvalidRects().empty());
    EXPECT_EQ(rulerClip->getScrollPosition().x, 5);
    std::shared_ptr<PlatformSurface> after = windowPixels();
    EXPECT_EQ(differingPixels(*before, *after), 0);
    // A move does move the follower.
    clip->scrollContentToPoint(21, 100);
    // The follower takes over the master's x and doesn't add the distance moved: from 5 it goes to
    // 21, not to 6.
    EXPECT_EQ(rulerClip->getScrollPosition().x, 21);
}

// The knob's proportion is the view's width over the document's, and the value is the position
// over the distance that can be scrolled. For 250 of 1000 that is 0.25, and x = 375 gives 375 /
// (1000 - 250) = 0.5. A document that fits has no distance to divide by, so the proportion is 1
// and the value isn't touched.
TEST_F(GNClipViewTest, ScrollersShowTheVisibleProportionAndThePosition)
{
    struct Case {
        const char* what;
        float documentWidth;
        float x;
        float proportion;
        float value;
    };
    const Case kCases[] = {
        { "a document four times as wide", 1000, 375, 0.25f, 0.5f },
        { "at the end", 1000, 750, 0.25f, 1 },
        { "a narrower document leaves the value", 200, 0, 1, 0.7f },
        { "an empty document", 0, 0, 1, 0.7f },
    };
    window = makeTopLevelWindow(300, 240);
    root = window->getRootView();
    clip = GNClipView::create();
    root->addSubview(clip);
    clip->setHasHorizontalScroller(true);
    // The height of 116 leaves 100 for the clip view once the scroller has its 16, which is also
    // the height given to the document below.
    clip->setEnclosingFrame(rectOf(0, 0, 250, 116));
    // The scroller takes 16 of the height and no width.
    ASSERT_EQ(clip->getFrame().size.width, 250);
    GNScroller* scroller = clip->getHorizontalScroller();
    ASSERT_NE(scroller, nullptr);
    document = PatternDocumentView::create();
    clip->setDocumentView(document);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // A value that none of the calculations gives: if a row still shows 0.7 afterwards, the
        // scroller's value was left alone.
        scroller->setFloatValue(0.7f);
        document->setFrameSize(c.documentWidth, 100);
        // The variant that also updates the scrollers is needed here, since the knob and the value
        // are what is being checked.
        clip->scrollContentAndScrollersToPoint(c.x, 0);
        EXPECT_FLOAT_EQ(scroller->getKnobProportion(), c.proportion);
        EXPECT_FLOAT_EQ(scroller->getFloatValue(), c.value);
    }
}

// One unit of delta moves the content by 10 against its sign, so -5 scrolls 50 down. Axis 0 is
// vertical and axis 1 horizontal. The usual limits still hold: 15 along axis 1 would lead from 100
// to -50 and stops at 0.
TEST_F(GNClipViewTest, AWheelNotchMovesFiftyAlongItsAxis)
{
    struct Case {
        const char* what;
        int32_t delta;
        int32_t axis;
        GNPoint expected;
    };
    // From (100, 100); a notch is ±5, positive away from the user.
    const Case kCases[] = {
        { "toward the user scrolls down", -5, 0, { 100, 150 } },
        { "away from the user scrolls up", 5, 0, { 100, 50 } },
        { "axis 1 scrolls sideways", -5, 1, { 150, 100 } },
        { "two notches at once", 10, 0, { 100, 0 } },
        { "stops at the start", 15, 1, { 0, 100 } },
    };
    openClipView(GNSize { 100, 100 }, GNSize { 400, 500 });
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        clip->scrollContentToPoint(100, 100);
        // The event goes straight to the clip view, so the table checks its arithmetic without the
        // window's dispatching.
        clip->handleEvent(GNEvent::createWheelEvent(10, 10, c.delta, c.axis, 0));
        EXPECT_EQ(text(clip->getScrollPosition()), text(c.expected));
    }
    // Through the window: a notch toward the user over the document.
    clip->scrollContentToPoint(0, 0);
    pointAt(document, 20, 20);
    // Here the wheel turns at the platform's end, and the window has to find the view under the
    // pointer. One notch of -120 arrives as the same 50 units down that a delta of -5 gives above.
    display->turnWheel(-120);
    dispatchPending();
    EXPECT_EQ(text(clip->getScrollPosition()), text(GNPoint { 0, 50 }));
}

// Inside a margin the scroll distance is twice the depth past the margin's inner edge. With
// margins of 8 in a view 24 wide, x = 2 is 6 deep and scrolls 12 to the left, while x = 23 is 7
// past the edge at 16 and scrolls 14 to the right. Both axes work independently, so a corner
// scrolls along both.
TEST_F(GNClipViewTest, DraggingNearAnEdgeScrollsTwiceTheDepthIntoItsMargin)
{
    struct Case {
        const char* what;
        GNSize clipSize;
        GNPoint location;  // in the clip view
        GNPoint expected;  // from (100, 100)
    };
    const Case kCases[] = {
        // 24 wide: margins of 8 across; 60 high: 10.
        { "left margin of a narrow view", { 24, 60 }, { 2, 30 }, { 100 - 12, 100 } },
        { "right margin of a narrow view", { 24, 60 }, { 23, 30 }, { 100 + 14, 100 } },
        { "the middle scrolls nothing", { 24, 60 }, { 12, 30 }, { 100, 100 } },
        { "top margin", { 100, 100 }, { 50, 4 }, { 100, 100 - 12 } },
        { "bottom corner scrolls both ways", { 100, 100 }, { 95, 95 }, { 100 + 10, 100 + 10 } },
        { "a view 2 wide has no margin", { 2, 100 }, { 0, 50 }, { 100, 100 } },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        openClipView(c.clipSize, GNSize { 400, 500 });
        // From (100, 100) none of the rows reaches an end of the document, so clamping can't hide
        // a wrong distance.
        clip->scrollContentToPoint(100, 100);
        // The dragging info carries its location in the window, so the row's point in the clip
        // view is converted before it is handed over.
        GNPoint location = clip->convertPointToView(c.location, root);
        GNOwned<GNDraggingInfo> info = GNDraggingInfo::allocAndInit();
        info->setDraggingState(GNDragOperationCopy, location.x, location.y, nullptr, window);
        clip->autoscrollForDraggingInfo(info);
        EXPECT_EQ(text(clip->getScrollPosition()), text(c.expected));
        window->orderOut();
        window->release();
        // openClipView puts a new window into the member for the next row. Clearing it here leaves
        // the fixture no pointer to the released one.
        window = nullptr;
    }
}

TEST_F(GNClipViewTest, APointOutsideIsBroughtJustInside)
{
    struct Case {
        const char* what;
        GNPoint point;     // in the clip view of 100 x 100
        GNPoint expected;  // from (100, 100)
    };
    // A point past an edge scrolls by just its distance from that edge. With a view of 100 x 100,
    // y = 130 is 30 below and leads from 100 to 130, and x = -20 leads to 80. A point at x = 100
    // lies on the edge and counts as inside. For y = 1000 the result would be 1000 too, but the
    // document ends at 500 - 100 = 400.
    const Case kCases[] = {
        { "inside, edges included", { 100, 0 }, { 100, 100 } },
        { "below", { 50, 130 }, { 100, 130 } },
        { "left and above", { -20, -5 }, { 80, 95 } },
        { "far beyond the end clamps", { 50, 1000 }, { 100, 400 } },
    };
    openClipView(GNSize { 100, 100 }, GNSize { 400, 500 });
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // The rows give their points relative to the visible part, so they mean something only
        // from this fixed start.
        clip->scrollContentToPoint(100, 100);
        clip->scrollPointToVisible(c.point);
        EXPECT_EQ(text(clip->getScrollPosition()), text(c.expected));
    }
}

// A ruler sits in a clip view of its own that follows the main one. The link works both ways, but
// each ruler knows one axis: the master takes that coordinate from it and keeps its own other one.
TEST_F(GNClipViewTest, ScrollingARulerClipViewMovesItsMasterAlongTheRulersAxisOnly)
{
    openScrollView(300, 240, rectOf(0, 0, 200, 200), GNSize { 400, 1000 });
    GNView* horizontal = GNView::create();
    horizontal->setFrame(0, 0, 400, 15);
    GNView* vertical = GNView::create();
    vertical->setFrame(0, 0, 15, 1000);
    scrollView->setHorizontalRulerView(horizontal);
    scrollView->setVerticalRulerView(vertical);
    GNClipView* horizontalClip = clip->getHorizontalRulerClipView();
    GNClipView* verticalClip = clip->getVerticalRulerClipView();
    ASSERT_NE(horizontalClip, nullptr);
    ASSERT_NE(verticalClip, nullptr);
    // First the usual direction: the master moves, and each ruler picks up its own axis.
    clip->scrollContentAndScrollersToPoint(30, 300);
    EXPECT_EQ(horizontalClip->getScrollPosition().x, 30);
    EXPECT_EQ(verticalClip->getScrollPosition().y, 300);

    // The 0 passed for y must not reach the master, which has to stay at 300.
    horizontalClip->scrollContentToPoint(120, 0);
    EXPECT_EQ(text(clip->getScrollPosition()), text(GNPoint { 120, 300 }));
    // The same the other way round: x stays at the 120 set through the horizontal ruler. The
    // scroller check below divides by 1000 - 169, as the view is 200 high less 16 for the scroller
    // and 15 for the horizontal ruler.
    verticalClip->scrollContentToPoint(0, 40);
    EXPECT_EQ(text(clip->getScrollPosition()), text(GNPoint { 120, 40 }));
    // The master's scrollers follow.
    EXPECT_FLOAT_EQ(scrollView->getVerticalScroller()->getFloatValue(), 40.0f / (1000 - 169));
}

// The nearest edge decides. A rect below ends up at the bottom of the view: it ends at 320, and
// 320 - 100 gives 220. A rect above ends up at the top, so its own y of 50 becomes the position.
// If the rect is larger than the view, its start wins over its end, giving 150 and not 450 - 100.
TEST_F(GNClipViewTest, ScrollRectToVisibleScrollsJustEnough)
{
    struct Case {
        const char* what;
        GNPoint start;
        GNRect rect;  // in the document
        GNPoint expected;
    };
    // The clip view shows 100 x 100 of a document 400 x 500.
    const Case kCases[] = {
        { "below the visible part", { 0, 0 }, { { 10, 300 }, { 50, 20 } }, { 0, 220 } },
        { "above it", { 0, 200 }, { { 10, 50 }, { 50, 20 } }, { 0, 50 } },
        { "sticking out on the right", { 0, 0 }, { { 80, 10 }, { 40, 10 } }, { 20, 0 } },
        { "larger than the view keeps its start in view", { 0, 0 }, { { 150, 150 }, { 300, 300 } }, { 150, 150 } },
        { "already visible", { 0, 0 }, { { 10, 10 }, { 20, 20 } }, { 0, 0 } },
    };
    openClipView(GNSize { 100, 100 }, GNSize { 400, 500 });
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        clip->scrollToPoint(c.start.x, c.start.y);
        // The answer is true even in the row where the rect is visible already and nothing moves,
        // so it doesn't tell whether a scroll took place.
        EXPECT_TRUE(document->scrollRectToVisible(c.rect));
        EXPECT_EQ(text(clip->getScrollPosition()), text(c.expected));
    }
    // A view that is not the clip view's document is left alone.
    GNView* inner = GNView::create();
    inner->setFrame(0, 0, 50, 50);
    // The inner view lies in the document, one level below what the clip view scrolls. Its rect at
    // y = 400 is far outside the visible 100, yet the position stays at 0 and the call still
    // answers true.
    document->addSubview(inner);
    clip->scrollToPoint(0, 0);
    EXPECT_TRUE(inner->scrollRectToVisible(rectOf(0, 400, 10, 10)));
    EXPECT_EQ(text(clip->getScrollPosition()), text(GNPoint { 0, 0 }));
}

// No scroll call follows the resizing: setFrameSize on the document alone must make the clip view
// correct its position and its scroller.
TEST_F(GNClipViewTest, ADocumentThatChangesSizeTellsItsClipView)
{
    openClipView(GNSize { 100, 100 }, GNSize { 400, 500 });
    clip->setHasVerticalScroller(true);
    // This is the very end of the document, 500 - 100 = 400. At a height of 300 the end is 200, so
    // the old position is no longer valid.
    clip->scrollContentToPoint(0, 400);
    // Shrinking below the position pulls the position back and the
    // scroller shows the new proportion.
    document->setFrameSize(400, 300);
    EXPECT_EQ(clip->getScrollPosition().y, 200);
    EXPECT_FLOAT_EQ(clip->getVerticalScroller()->getKnobProportion(), 100.0f / 300);
}

namespace {

// One scroll whose result is partly copied from the pixels already in the window and partly drawn
// anew.
struct CopyCase {
    const char* what;
    // Added to the window's style, to run the same scroll with the offscreen cache as well.
    int32_t extraStyle;
    bool drawsBackground;
    GNPoint target;
    // The area the document draws again, in square units. The copied part doesn't count.
    float repaintedArea;
};

} // namespace

// The scroll view's clip view is 184 x 184 at (8, 8) of the window; each
// case scrolls from (0, 100).
TEST_F(GNClipViewTest, ACopyingScrollShowsWhatAFullRepaintShowsAndRepaintsOnlyTheStrip)
{
    // A move of 50 down uncovers a strip of 184 x 50. A diagonal move uncovers an L, whose corner
    // must be counted once: 37 across and 30 up give 184 * 30 + 37 * 154 = 11218. From 100 to 800
    // is farther than 184, so no old pixel can be used again. Without a background the view isn't
    // opaque, and what shows through it can't be moved along.
    const CopyCase kCases[] = {
        { "one notch down", 0, true, { 0, 150 }, 184 * 50 },
        { "up and to the right", 0, true, { 37, 70 }, 184 * 30 + 37 * (184 - 30) },
        { "farther than the view: everything", 0, true, { 0, 800 }, 184 * 184 },
        { "through the offscreen cache", GNWindowStyleOffscreenCache, true, { 10, 150 }, 184 * 50 + 10 * 134 },
        { "without a background the whole view", 0, false, { 0, 150 }, 184 * 184 },
    };
    for (const CopyCase& c : kCases) {
        SCOPED_TRACE(c.what);
        openScrollView(220, 220, rectOf(8, 8, 200, 200), GNSize { 400, 1000 }, c.extraStyle);
        clip->setDrawsBackground(c.drawsBackground);
        clip->scrollContentAndScrollersToPoint(0, 100);
        // The window must show the start position completely, because the scroll below copies
        // these pixels.
        root->displayIfNeeded();
        // The drawing done so far is forgotten, so that the area taken later belongs to the scroll
        // alone.
        document->drawn.clear();

        clip->scrollContentAndScrollersToPoint(c.target.x, c.target.y);
        root->displayIfNeeded();
        EXPECT_EQ(document->takeDrawnArea(), c.repaintedArea);
        // Both the pixels and the PNG are taken before the full repaint, while the window still
        // shows the copied picture.
        std::shared_ptr<PlatformSurface> copied = windowPixels();
        // The row's index goes into the name, so each row writes a file of its own.
        std::string copiedPath = std::string("clip-copied-") + std::to_string(&c - kCases) + ".png";
        display->captureWindow(root->getWindowHandle(), copiedPath.c_str());

        // Drawing the whole root view again gives the reference: a copy that landed a pixel off or
        // kept a stale strip would differ from it.
        root->displayRect(root->getBounds());
        std::shared_ptr<PlatformSurface> repainted = windowPixels();
        EXPECT_EQ(differingPixels(*copied, *repainted), 0);
        // The picture written as a PNG reads back as the repaint.
        std::shared_ptr<PlatformSurface> read = PlatformSurface::createFromPNG(copiedPath.c_str());
        ASSERT_TRUE(read);
        EXPECT_EQ(differingPixels(*read, *repainted), 0);
        std::remove(copiedPath.c_str());

        window->orderOut();
        window->release();
        window = nullptr;
    }
}

// The scrollers and zoom buttons share the enclosing frame with the clip view, which gets what is
// left: 300 - 16 = 284 by 200 - 16 = 184. Zoom buttons shorten the scrollers and not the clip
// view: the horizontal one loses 32 of its 284, the vertical one 30 of its 184.
TEST_F(GNClipViewTest, PartsAreLaidOutInsideTheEnclosingFrame)
{
    struct Case {
        const char* what;
        bool resizable;
        bool windowAligned;
        bool zoomButtons;
        const char* horizontalScroller;
        const char* verticalScroller;
        const char* clipFrame;
        const char* zoomOut;  // horizontal
        const char* zoomIn;
    };
    // Enclosing frame (0, 0, 300, 200); the system scroller width is 16.
    const Case kCases[] = {
        { "both scrollers", false, true, false, "(0, 184, 284, 16)", "(284, 0, 16, 184)", "(0, 0, 284, 184)", "", "" },
        { "zoom buttons in a fixed window", false, true, true, "(0, 184, 252, 16)", "(284, 0, 16, 154)",
            "(0, 0, 284, 184)", "(284, 185, 17, 15)", "(268, 185, 17, 15)" },
        { "not window-aligned", false, false, true, "(0, 184, 252, 16)", "(284, 0, 16, 154)", "(0, 0, 284, 184)",
            "(282, 185, 17, 15)", "(266, 185, 17, 15)" },
        { "in a resizable window", true, true, true, "(0, 184, 252, 16)", "(284, 0, 16, 154)", "(0, 0, 284, 184)",
            "(268, 185, 17, 15)", "(252, 185, 17, 15)" },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        window = makeTopLevelWindow(300, 240);
        window->setIsWidthSizable(c.resizable);
        window->setIsHeightSizable(c.resizable);
        root = window->getRootView();
        clip = GNClipView::create();
        root->addSubview(clip);
        clip->setWindowAligned(c.windowAligned);
        clip->setHasHorizontalScroller(true);
        clip->setHasVerticalScroller(true);
        GNButton* buttons[4] = {};
        if (c.zoomButtons) {
            // The reference to a pointer makes the loop fill the array itself and not a copy of
            // each entry.
            for (GNButton*& button : buttons) {
                button = GNButton::create();
                // The height of 16 isn't kept: the layout makes the buttons 15 high, as the
                // expected frames show.
                button->setFrame(0, 0, 17, 16);
            }
            clip->setZoomButtons(buttons[0], buttons[1], buttons[2], buttons[3]);
        }
        // The frame comes after the flags, the scrollers and the buttons, so that this layout
        // takes them into account.
        clip->setEnclosingFrame(rectOf(0, 0, 300, 200));
        EXPECT_EQ(text(clip->getHorizontalScroller()->getFrame()), c.horizontalScroller);
        EXPECT_EQ(text(clip->getVerticalScroller()->getFrame()), c.verticalScroller);
        EXPECT_EQ(text(clip->getFrame()), c.clipFrame);
        // Rows without zoom buttons leave the array full of null pointers, so it may be read only
        // here.
        if (c.zoomButtons) {
            EXPECT_EQ(text(buttons[3]->getFrame()), c.zoomOut);
            EXPECT_EQ(text(buttons[2]->getFrame()), c.zoomIn);
            EXPECT_EQ(buttons[3]->getResponder(), clip);
            // The buttons, like the scroller below, are siblings of the clip view in its superview
            // and not its subviews, so they don't move with the content.
            EXPECT_EQ(buttons[3]->getSuperview(), root);
        }
        EXPECT_EQ(clip->getHorizontalScroller()->getSuperview(), root);
        window->release();
        window = nullptr;
    }
}

// The view fills just the bands beside and below its document, and claims to be opaque only when
// it draws a background with full alpha. The document's own opacity covers the rest.
TEST_F(GNClipViewTest, ItFillsOnlyWhatItsOpaqueDocumentLeavesAndIsOpaqueWhenItFills)
{
    struct Case {
        const char* what;
        GNSize documentSize;
        bool drawsBackground;
        float alpha;  // of the view's background colour
        std::vector<std::string> fills;
        bool opaque;
    };
    // With both bands present, the lower one runs the full width and the right one stops at the
    // document's height, so they don't overlap: 200 * 80 + 50 * 120 = 22000, which is 200 * 200
    // less the document's 150 * 120.
    const Case kCases[] = {
        { "a document over the whole view leaves nothing", { 400, 400 }, true, 1, {}, true },
        { "a narrower document leaves a band on the right", { 150, 400 }, true, 1, { "(150, 0, 50, 200)" }, true },
        { "a smaller document leaves bands below and on the right", { 150, 120 }, true, 1,
            { "(0, 120, 200, 80)", "(150, 0, 50, 120)" }, true },
        { "a translucent background does not cover", { 150, 400 }, true, 0.5f, { "(150, 0, 50, 200)" }, false },
        { "without its background it fills nothing", { 150, 120 }, false, 1, {}, false },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        openClipView(GNSize { 200, 200 }, c.documentSize);
        clip->setBackgroundColor(GNColor::getColorWithRGBA(0.2f, 0.4f, 0.6f, c.alpha));
        clip->setDrawsBackground(c.drawsBackground);
        EXPECT_EQ(clip->isOpaque(), c.opaque);
        RecordingGraphicsContext* context = RecordingGraphicsContext::create();
        // The recording context has to hold the focus while drawRect runs, so that the fills end
        // up in its list and not in the window.
        context->lockFocus();
        clip->drawRect(clip->getBounds());
        context->unlockFocus();
        std::vector<std::string> fills;
        for (const auto& fill : context->drawingsOf("fillRect"))
            fills.push_back(text(fill.rect()));
        // The comparison includes the order, so the lower band must be filled before the right
        // one.
        EXPECT_EQ(fills, c.fills);
        window->orderOut();
        window->release();
        window = nullptr;
    }
}

// The box is a sibling too. It takes the whole enclosing frame, and the border of 1 leaves (11,
// 11, 198, 98) for the parts. The scroller takes the last 16 of that width, from 193, and the clip
// view keeps 198 - 16 = 182.
TEST_F(GNClipViewTest, ABoxIsDrawnBehindAndThePartsLeaveWithTheClipView)
{
    window = makeTopLevelWindow(300, 240);
    root = window->getRootView();
    clip = GNClipView::create();
    root->addSubview(clip);
    clip->setHasBox(true);
    clip->setHasVerticalScroller(true);
    clip->setEnclosingFrame(rectOf(10, 10, 200, 100));
    GNBoxView* box = clip->getBoxView();
    ASSERT_NE(box, nullptr);
    // Behind the clip view, framing the whole area; the parts inside its
    // sunken border (1 on every side in the native look).
    EXPECT_EQ(root->getSubviews()->getIndexOfObject(box) + 1, root->getSubviews()->getIndexOfObject(clip));
    EXPECT_EQ(text(box->getFrame()), "(10, 10, 200, 100)");
    EXPECT_EQ(text(clip->getVerticalScroller()->getFrame()), "(193, 11, 16, 98)");
    EXPECT_EQ(text(clip->getFrame()), "(11, 11, 182, 98)");

    // The scroller is fetched before the removal, because its links to the superview and to the
    // clip view are checked afterwards.
    GNScroller* scroller = clip->getVerticalScroller();
    clip->removeFromSuperview();
    EXPECT_EQ(box->getSuperview(), nullptr);
    EXPECT_EQ(scroller->getSuperview(), nullptr);
    EXPECT_EQ(scroller->getClipView(), nullptr);
    // An empty root view shows that taking out the clip view also took its box and its scroller.
    EXPECT_EQ(root->getSubviews()->getCount(), 0);
}

// A follower's geometry is its master's business as long as the master maintains the ruler layout.
// The follower then remembers an enclosing frame but doesn't resize itself to it.
TEST_F(GNClipViewTest, AFollowerLaysNothingOutAndIgnoresItsSuperviewsResizing)
{
    window = makeTopLevelWindow(300, 240);
    root = window->getRootView();
    GNClipView* master = GNClipView::create();
    root->addSubview(master);
    clip = GNClipView::create();
    clip->setFrame(0, 0, 50, 15);
    // With this mask a view normally widens along with its superview, so a width that stays at 50
    // is due to the master.
    clip->setAutoresizingMask(GNViewWidthSizable);
    clip->setMaster(master);
    root->addSubview(clip);
    clip->setEnclosingFrame(rectOf(0, 0, 300, 100));
    EXPECT_EQ(text(clip->getFrame()), "(0, 0, 50, 15)");
    // The superview grows from 300 to 400 in width. The call must leave the enclosing frame alone
    // as well, or the same call below would end at 500.
    clip->resizeWithOldSuperviewFrame(300, 240, 400, 240);
    EXPECT_EQ(text(clip->getFrame()), "(0, 0, 50, 15)");
    // Without the master's ruler layout, the follower resizes.
    master->setMaintainsHorizontalRulerGeometry(false);
    master->setMaintainsVerticalRulerGeometry(false);
    // With both flags off, the 100 gained are added to the enclosing frame of 300 set earlier,
    // which gives 400.
    clip->resizeWithOldSuperviewFrame(300, 240, 400, 240);
    EXPECT_EQ(clip->getEnclosingFrame().size.width, 400);
}

TEST_F(GNClipViewTest, ArchivesKeepTheFlagsAndAMissingEnclosingFrameBecomesTheFrame)
{
    GNClipView* original = GNClipView::create();
    original->setFrame(5, 6, 120, 80);
    original->setDrawsBackground(false);
    original->setAutoscrollingEnabled(false);
    original->setMaintainsVerticalRulerGeometry(false);
    GNData* archive = keyValueArchivedGraph(original);
    // The cast gives null for a failed decoding as well as for an object of another class, and the
    // assertion below stops the test before it is used.
    auto* decoded = dynamic_cast<GNClipView*>(keyValueUnarchivedGraph(archive, { "GNClipView" }));
    ASSERT_NE(decoded, nullptr);
    EXPECT_FALSE(decoded->drawsBackground());
    EXPECT_FALSE(decoded->isAutoscrollingEnabled());
    // Never given one: the decoded view's enclosing frame is its frame.
    EXPECT_EQ(text(decoded->getEnclosingFrame()), "(5, 6, 120, 80)");

    // Once an enclosing frame has been set, the archive carries it and the fallback to the frame
    // must not step in.
    original->setEnclosingFrame(rectOf(1, 2, 30, 40));
    decoded = dynamic_cast<GNClipView*>(keyValueUnarchivedGraph(keyValueArchivedGraph(original), { "GNClipView" }));
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(text(decoded->getEnclosingFrame()), "(1, 2, 30, 40)");
}
