/*
 * Checks a scroll view from the outside: how it divides its frame among clip view, scrollers,
 * auxiliary view and border, and how badges, zoom buttons, archives and drawing behave. The table
 * cases make a new view for each row, apply the setters and compare the results at once, so layout
 * has to be current without a display pass. The cases that look at pixels or press buttons first
 * call openScrollView and then work on the scroll view, clip view, document and root it leaves in
 * the fixture. Their order matters: input counts after dispatchPending, drawing after
 * displayIfNeeded.
 */
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNButton.h"
#include "tests/GNUserInterface/ScrollingFixture.h"
#include "tests/support/ArchiveRoundTrip.h"
#include "tests/support/GoldenImage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class GNScrollViewTest : public ScrollingTest { };

} // namespace

TEST_F(GNScrollViewTest, PartsTileTheBoundsWithScrollersSixteenThick)
{
    struct Case {
        const char* what;
        bool horizontal;
        bool vertical;
        // Frees the 16 x 16 corner: the vertical scroller ends at 184 instead of 200, and a lone
        // horizontal one is 184 wide under a clip view 200 wide.
        bool keepsSpace;
        // Style 2 insets all parts by 1 on each side: 200 - 2 = 198 for the vertical scroller, and
        // 198 - 16 = 182 for the clip view.
        int32_t borderStyle;
        // Empty where the row has no such scroller; that frame is then not compared.
        const char* horizontalFrame;
        const char* verticalFrame;
        const char* clipFrame;
    };
    // A scroll view of 200 x 200; the native look's sunken border is 1 wide.
    const Case kCases[] = {
        { "both scrollers", true, true, false, 0, "(0, 184, 184, 16)", "(184, 0, 16, 200)", "(0, 0, 184, 184)" },
        { "room for the size grip", true, true, true, 0, "(0, 184, 184, 16)", "(184, 0, 16, 184)",
            "(0, 0, 184, 184)" },
        { "only a horizontal one keeping room", true, false, true, 0, "(0, 184, 184, 16)", "", "(0, 0, 200, 184)" },
        { "only a vertical one", false, true, false, 0, "", "(184, 0, 16, 200)", "(0, 0, 184, 200)" },
        { "none", false, false, false, 0, "", "", "(0, 0, 200, 200)" },
        { "inside a border", true, true, false, 2, "(1, 183, 182, 16)", "(183, 1, 16, 198)", "(1, 1, 182, 182)" },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // No frame is set, so the expected numbers rest on the size a new scroll view has.
        GNScrollView* view = GNScrollView::create();
        view->setHasHorizontalScroller(c.horizontal);
        view->setHasVerticalScroller(c.vertical);
        view->setKeepsSpaceForWindowResizeButton(c.keepsSpace);
        view->setBorderStyle(c.borderStyle);
        EXPECT_EQ(view->hasHorizontalScroller(), c.horizontal);
        EXPECT_EQ(view->hasVerticalScroller(), c.vertical);
        if (c.horizontal)
            EXPECT_EQ(text(view->getHorizontalScroller()->getFrame()), c.horizontalFrame);
        if (c.vertical)
            EXPECT_EQ(text(view->getVerticalScroller()->getFrame()), c.verticalFrame);
        EXPECT_EQ(text(view->getClipView()->getFrame()), c.clipFrame);
    }
}

TEST_F(GNScrollViewTest, AnAuxiliaryViewKeepsItsPlaceOnlyBesideALongEnoughScroller)
{
    struct Case {
        const char* what;
        float width;  // of the scroll view; the horizontal scroller is 16 less
        bool onTheLeft;
        // A view that does not fit is parked outside the bounds, at minus twice its size: -2 x 40
        // and -2 x 16. The scroller then keeps its full length; otherwise it gives up 40, as in
        // 100 - 40 = 60.
        const char* auxiliaryFrame;
        const char* scrollerFrame;
    };
    // An auxiliary view 40 wide needs more than 40 + 45 of the scroller.
    const Case kCases[] = {
        { "beside a scroller 80 wide it leaves", 96, false, "(-80, -32, 40, 16)", "(0, 84, 80, 16)" },
        { "beside one 100 wide it stays", 116, false, "(60, 84, 40, 16)", "(0, 84, 60, 16)" },
        { "on the left", 116, true, "(0, 84, 40, 16)", "(40, 84, 60, 16)" },
        { "exactly 85 is not enough", 101, false, "(-80, -32, 40, 16)", "(0, 84, 85, 16)" },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        GNScrollView* view = GNScrollView::create();
        view->setFrame(0, 0, c.width, 100);
        view->setHasHorizontalScroller(true);
        // Takes 16 off the horizontal scroller, which is how the width of 101 gives exactly the
        // limit of 85.
        view->setHasVerticalScroller(true);
        GNView* auxiliary = GNView::create();
        auxiliary->setFrame(0, 0, 40, 16);
        if (c.onTheLeft)
            view->setHorizontalLeftAuxiliaryView(auxiliary);
        else
            view->setHorizontalRightAuxiliaryView(auxiliary);
        // Holds for the parked view too: it stays a subview and is only moved out of sight.
        EXPECT_EQ(auxiliary->getSuperview(), view);
        EXPECT_EQ(text(auxiliary->getFrame()), c.auxiliaryFrame);
        EXPECT_EQ(text(view->getHorizontalScroller()->getFrame()), c.scrollerFrame);
    }
}

TEST_F(GNScrollViewTest, ABorderIsAddedOnlyWhereThereIsNone)
{
    struct Case {
        int32_t style;
        bool flag;
        int32_t expected;
    };
    // Turning the border on changes style 0 to 2 but leaves an existing 5 alone; turning it off
    // gives 0 whatever the style was.
    const Case kCases[] = { { 0, true, 2 }, { 5, true, 5 }, { 5, false, 0 }, { 0, false, 0 } };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.style);
        GNScrollView* view = GNScrollView::create();
        view->setBorderStyle(c.style);
        view->setHasBorder(c.flag);
        EXPECT_EQ(view->getBorderStyle(), c.expected);
    }
}

TEST_F(GNScrollViewTest, ABadgeShowsOverTheViewAndKeepsItsInformationUntilItsFlagChanges)
{
    openScrollView(260, 260, rectOf(30, 30, 200, 200), GNSize { 400, 1000 });
    // Draws everything once before the badge is set, so that the picture kept here is the one its
    // removal must restore.
    root->displayIfNeeded();
    std::shared_ptr<PlatformSurface> without = windowPixels();

    GNDictionary* first = GNDictionary::create();
    first->setObjectForKey(GNString::createWithCString("first"), GNString::createWithCString("description"));
    scrollView->setBadge(true, first);
    // The bounds grown by 4 on every side wait for the next pass.
    std::vector<GNRect> pending = root->getInvalidRects();
    // Stops the case here, since back() on an empty vector is undefined.
    ASSERT_FALSE(pending.empty());
    // In the root view's coordinates: 30 - 4 = 26 and 200 + 2 x 4 = 208.
    EXPECT_EQ(text(pending.back()), "(26, 26, 208, 208)");
    EXPECT_EQ(scrollView->getBadgeInformation(), first);
    // The same flag with new information changes nothing.
    scrollView->setBadge(true, GNDictionary::create());
    EXPECT_EQ(scrollView->getBadgeInformation(), first);

    root->displayIfNeeded();
    std::shared_ptr<PlatformSurface> with = windowPixels();
    // The badge sits over the top-right corner of the visible rectangle.
    int32_t changed = 0;
    // The view's top-right corner is at (230, 30), so this square of 25 reaches 15 pixels into the
    // view and 10 beyond it on both axes. The low limit of 20 leaves the badge's exact look open.
    for (int32_t y = 20; y < 45; ++y)
        for (int32_t x = 215; x < 240; ++x)
            changed += with->getPixel(x, y) != without->getPixel(x, y) ? 1 : 0;
    EXPECT_GT(changed, 20);
    // The flag changes this time, so the information is replaced, here by null.
    scrollView->setBadge(false, nullptr);
    EXPECT_EQ(scrollView->getBadgeInformation(), nullptr);
    root->displayIfNeeded();
    // Compares the whole window, so leftovers of the badge outside the view's bounds would count
    // as well.
    EXPECT_EQ(differingPixels(*windowPixels(), *without), 0);
}

TEST_F(GNScrollViewTest, ZoomButtonsZoomTheDocumentThroughTheClipView)
{
    openScrollView(260, 260, rectOf(0, 0, 200, 200), GNSize { 400, 1000 });
    scrollView->createZoomButtons();
    // The vertical buttons stand at the bottom of the vertical scroller,
    // which keeps 200 - 32 above them.
    EXPECT_EQ(text(scrollView->getVerticalScroller()->getFrame()), "(184, 0, 16, 168)");
    // The horizontal buttons take 32 from this scroller too: 184 - 32 = 152.
    EXPECT_EQ(text(scrollView->getHorizontalScroller()->getFrame()), "(0, 184, 152, 16)");
    // The zoom-in button of the vertical direction: the document grows by
    // the square root of two, truncated.
    pointAt(scrollView, 192, 176);
    // Press and release are both queued before anything is dispatched, so a button that waits for
    // the release while handling the press finds it there.
    display->pressButton(1);
    display->releaseButton(1);
    dispatchPending();
    // 1000 x 1.41421 = 1414.2, cut to 1414.
    EXPECT_EQ(document->getFrame().size.height, 1414);
    // The clip view still shows 184 of the height, so the knob shrinks from 184 / 1000 to about
    // 0.13.
    EXPECT_FLOAT_EQ(scrollView->getVerticalScroller()->getKnobProportion(), 184.0f / 1414);
}

TEST_F(GNScrollViewTest, BothArchivesKeepTheLayoutAndTheParts)
{
    GNScrollView* original = GNScrollView::create();
    original->setFrame(0, 0, 160, 120);
    original->setHasVerticalScroller(true);
    original->setBorderStyle(5);
    original->setKeepsSpaceForWindowResizeButton(true);
    GNView* doc = GNView::create();
    doc->setFrame(0, 0, 100, 500);
    original->setDocumentView(doc);
    // A failed ASSERT returns from this lambda only, so the second archive is still checked when
    // the first one fails.
    auto check = [](GNScrollView* decoded) {
        ASSERT_NE(decoded, nullptr);
        EXPECT_EQ(decoded->getBorderStyle(), 5);
        EXPECT_TRUE(decoded->keepsSpaceForWindowResizeButton());
        ASSERT_NE(decoded->getClipView(), nullptr);
        ASSERT_NE(decoded->getVerticalScroller(), nullptr);
        EXPECT_FALSE(decoded->hasHorizontalScroller());
        // The parts are the decoded subviews themselves.
        EXPECT_EQ(decoded->getClipView()->getSuperview(), decoded);
        EXPECT_EQ(decoded->getVerticalScroller()->getSuperview(), decoded);
        ASSERT_NE(decoded->getDocumentView(), nullptr);
        EXPECT_EQ(decoded->getDocumentView()->getFrame().size.height, 500);
    };
    check(binaryRoundTrip<GNScrollView>(original, { "GNScrollView", "GNClipView", "GNScroller", "GNView" }));
    // A root of another class becomes null in the cast, which the first ASSERT of the check
    // reports.
    check(dynamic_cast<GNScrollView*>(keyValueUnarchivedGraph(
        keyValueArchivedGraph(original), { "GNScrollView", "GNClipView", "GNScroller", "GNView" })));
}

// The native look's scrollers: a bordered scroll view over a document,
// scrolled a third of the way along both axes, and a scroller that cannot
// scroll (no knob) beside it.
TEST_F(GNScrollViewTest, TheNativeLookDrawsTheScrollersAndTheBorder)
{
    openScrollView(260, 140, rectOf(10, 10, 200, 120), GNSize { 600, 480 });
    // The border comes before the scrolling because it makes the clip view smaller, 182 x 102. The
    // document can then move 600 - 182 = 418 across and 480 - 102 = 378 down, so 133 and 119 are
    // both a little under a third.
    scrollView->setBorderStyle(2);
    clip->scrollContentAndScrollersToPoint(133, 119);
    GNScroller* whole = GNScroller::create();
    whole->setFrame(225, 10, 16, 120);
    whole->setKnobProportion(1);
    root->addSubview(whole);
    // Draws the whole root view, whatever is marked as invalid by now.
    root->displayRect(root->getBounds());
    // The comparison answers with a text, empty for a match, so a failure prints that text.
    EXPECT_EQ(compareWithGolden(*windowPixels(), testDataFolder(__FILE__), "ScrollViewNativeLook"), "");
}
