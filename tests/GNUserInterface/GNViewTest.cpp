/*
 * Exercises views through resizing, autoresizing, coordinate conversion, hit testing, tree changes
 * and window moves. Many tests walk a table: for each row they build a small tree with addView,
 * make one change and compare the frames, order or notices with the row's expected values. The
 * probe classes record what the library calls on them, and several probes can write to one shared
 * list, so the order of notices across views and controllers can be compared as well. Counters and
 * lists also pick up calls made while a tree is built, so a test that wants only the effect of its
 * change clears them first.
 */
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNView.h"
#include "GNUserInterface/GNViewController.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformDisplay.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

// gtest prints both sides of a failed comparison with this operator. It stays outside the unnamed
// namespace below, where lookup from inside gtest's templates would not find it for a global type.
std::ostream& operator<<(std::ostream& out, const GNRect& rect)
{
    return out << "(" << rect.origin.x << ", " << rect.origin.y << ", " << rect.size.width << ", "
               << rect.size.height << ")";
}

// EXPECT_EQ on rectangles and the comparison of recorded areas need an operator; what counts as
// equal is left to GNEqualRects.
bool operator==(const GNRect& a, const GNRect& b)
{
    return GNEqualRects(a, b);
}

std::ostream& operator<<(std::ostream& out, const GNPoint& point)
{
    return out << "(" << point.x << ", " << point.y << ")";
}

bool operator==(const GNPoint& a, const GNPoint& b)
{
    return GNEqualPoints(a, b);
}

// A view that counts its tile calls, records what it is asked to redisplay
// and the window moves it hears of, and answers a settable preferred size.
class ProbeView : public GNView {
    GN_DECLARE_CLASS(ProbeView)
public:
    // Counts calls since the view was made, setup included; a test that wants the calls of one
    // change sets it to 0 first.
    int tileCount = 0;
    int didMoveToWindowCount = 0;
    int willMoveFromWindowCount = 0;
    // Areas in order of arrival and in this view's own coordinates. When a subview changes its
    // frame, its old and new areas end up in the superview's list, not in its own.
    std::vector<GNRect> invalidated;
    // Zero by default, so a sizable view may shrink as far as the solver likes; the solver cases
    // set a height here to make a view refuse to shrink below it.
    GNSize preferred { 0, 0 };

    void tile() override
    {
        ++tileCount;
        // The base still does its work after the count, so a probe lays out like a plain view.
        GNView::tile();
    }
    void setNeedsDisplayInRect(GNRect rect) override
    {
        invalidated.push_back(rect);
        GNView::setNeedsDisplayInRect(rect);
    }
    // Answers the field instead of asking the base, which lets a case choose the smallest height
    // the solver will accept.
    GNSize getPreferredSize() override { return preferred; }
    // Written down after the base has told the subviews.
    void viewDidMoveToWindow() override
    {
        ++didMoveToWindowCount;
        GNView::viewDidMoveToWindow();
        // Logging is optional: without a list the view only counts, so tests that look at the
        // counters alone need not set up a name or a list.
        if (moves)
            moves->push_back("did " + name);
    }
    void viewWillMoveFromWindow() override
    {
        ++willMoveFromWindowCount;
        GNView::viewWillMoveFromWindow();
        if (moves)
            moves->push_back("will " + name);
    }
    std::string name;
    // Not owned. Several probes may point at the same list to get one common order, and the list
    // has to be alive whenever one of them enters or leaves a window.
    std::vector<std::string>* moves = nullptr;
};

GN_DEFINE_CLASS(ProbeView, GNView) { }

// A view controller that writes down the window moves of its view.
class MoveProbeController : public GNViewController {
    // Unlike ProbeView it writes without looking whether a list is set, so moves must point at a
    // list before the controller's view joins or leaves a window.
    GN_DECLARE_CLASS(MoveProbeController)
public:
    void viewDidMoveToWindow() override { moves->push_back("did controller of " + name); }
    void viewWillMoveFromWindow() override { moves->push_back("will controller of " + name); }
    std::string name;
    std::vector<std::string>* moves = nullptr;
};

GN_DEFINE_CLASS(MoveProbeController, GNViewController) { }

// A subclass for the lookups by class name.
class PanelProbeView : public ProbeView {
    // Adds no behaviour; it only puts one more step in the class chain, so that a lookup for
    // ProbeView can be answered by a subclass.
    GN_DECLARE_CLASS(PanelProbeView)
};

GN_DEFINE_CLASS(PanelProbeView, ProbeView) { }

namespace {

using GNViewTest = PoolTest;
using GNViewInWindowTest = WindowTest;

GNRect rect(float x, float y, float width, float height)
{
    return GNRect { { x, y }, { width, height } };
}

// A view in the superview (which retains it), or a top view owned by the
// test's pool when there is none.
template <typename View = ProbeView>
View* addView(GNView* superview, GNRect frame, int32_t mask = 0)
{
    // The new view belongs to the pool, so the returned pointer needs no release and can be used
    // until the superview or the pool lets go of the view.
    View* view = View::create();
    // Frame and mask are set before the view joins its superview. Done afterwards, the frame
    // change would mark areas in the superview and could set off its geometry solver during setup.
    view->setFrame(frame);
    view->setAutoresizingMask(mask);
    if (superview)
        superview->addSubview(view);
    return view;
}

std::string describe(GNObject* object)
{
    // The characters are copied into a std::string, so the result does not depend on how long the
    // description object lives.
    return object->getObjectDescription()->getCString();
}

// --- Frames ----------------------------------------------------------------------

enum class FrameCall { SetFrame, SetFrameSize, MoveBy, MoveOffscreen };

// One row of the frame test. The view starts at (10, 20, 30, 40), and the fields of argument that
// the chosen call does not read are left at 0.
struct FrameCase {
    const char* name;
    FrameCall call;
    GNRect argument;   // the frame, the size (in size), or the offset (in origin)
    GNRect expected;
    int tiles;         // tile calls on the view
    int invalidations; // rectangles the superview was asked to redisplay
};

// Traced from (10, 20, 30, 40): the move by (5, -5) gives 10 + 5 = 15 and 20 - 5 = 15. Offscreen
// does not count from the old origin: it is -2 * 30 = -60 and -2 * 40 = -80, where a relative move
// would have ended at (-50, -60).
const FrameCase kFrameCases[] = {
    // Identical values change nothing: no redisplay, no tile.
    { "same frame", FrameCall::SetFrame, rect(10, 20, 30, 40), rect(10, 20, 30, 40), 0, 0 },
    { "same size", FrameCall::SetFrameSize, rect(0, 0, 30, 40), rect(10, 20, 30, 40), 0, 0 },
    { "zero move", FrameCall::MoveBy, rect(0, 0, 0, 0), rect(10, 20, 30, 40), 0, 0 },
    // A change marks the old and the new area in the superview, then tiles.
    { "new frame", FrameCall::SetFrame, rect(1, 2, 3, 4), rect(1, 2, 3, 4), 1, 2 },
    { "new size", FrameCall::SetFrameSize, rect(0, 0, 50, 60), rect(10, 20, 50, 60), 1, 2 },
    { "move", FrameCall::MoveBy, rect(5, -5, 0, 0), rect(15, 15, 30, 40), 1, 2 },
    // Offscreen is two sizes up and to the left.
    { "offscreen", FrameCall::MoveOffscreen, rect(0, 0, 0, 0), rect(-60, -80, 30, 40), 1, 2 },
};

TEST_F(GNViewTest, FrameSettersChangeAndMarkOnlyOnChange)
{
    for (const FrameCase& c : kFrameCases) {
        SCOPED_TRACE(c.name);
        ProbeView* superview = addView(nullptr, rect(0, 0, 200, 200));
        ProbeView* view = addView(superview, rect(10, 20, 30, 40));
        // Joining the superview and the first setFrame may already have left entries, so both
        // records start from nothing before the call under test.
        superview->invalidated.clear();
        view->tileCount = 0;
        switch (c.call) {
        case FrameCall::SetFrame:
            view->setFrame(c.argument);
            break;
        case FrameCall::SetFrameSize:
            view->setFrameSize(c.argument.size.width, c.argument.size.height);
            break;
        case FrameCall::MoveBy:
            view->moveBy(c.argument.origin.x, c.argument.origin.y);
            break;
        case FrameCall::MoveOffscreen:
            view->moveOffscreen();
            break;
        }
        EXPECT_EQ(view->getFrame(), c.expected);
        // The bounds follow the size only; their origin stays at 0 however far the frame moves.
        EXPECT_EQ(view->getBounds(), rect(0, 0, c.expected.size.width, c.expected.size.height));
        EXPECT_EQ(view->tileCount, c.tiles);
        // This has to stop the test on a mismatch, because the lines below index the list by the
        // expected count.
        ASSERT_EQ(static_cast<int>(superview->invalidated.size()), c.invalidations);
        if (c.invalidations == 2) {
            // The old area first, then the new one, in the superview's coordinates.
            EXPECT_EQ(superview->invalidated[0], rect(10, 20, 30, 40));
            EXPECT_EQ(superview->invalidated[1], c.expected);
        }
    }
}

// --- Autoresizing -------------------------------------------------------------------

struct AutoresizingCase {
    // Bits that can be added up: 1, 2 and 4 act along x, 8, 16 and 32 along y, each in the order
    // margin before, size, margin after. So 9 is 1 + 8 and 36 is 4 + 32.
    int32_t mask;
    GNRect expected;  // the child (10, 10, 20, 20) after its superview grew by (50, 30)
};

// The superview goes from 100 x 100 to 150 x 130, so dx is 50 and dy is 30. Mask 9 moves the child
// to 10 + 50 = 60 and 10 + 30 = 40; mask 18 stretches it to 20 + 50 = 70 by 20 + 30 = 50. The
// whole change goes to the position or to the size and is not shared between them, as masks 3 and
// 24 show.
const AutoresizingCase kAutoresizingCases[] = {
    { 0, rect(10, 10, 20, 20) },   // stays where and as it is
    { 1, rect(60, 10, 20, 20) },   // min-x margin: moves right
    { 2, rect(10, 10, 70, 20) },   // width-sizable: wider
    { 3, rect(10, 10, 70, 20) },   // both: only wider, the width wins
    { 4, rect(10, 10, 20, 20) },   // max-x margin: no effect
    { 8, rect(10, 40, 20, 20) },   // min-y margin (the top): moves down
    { 16, rect(10, 10, 20, 50) },  // height-sizable: taller
    { 24, rect(10, 10, 20, 50) },  // both: only taller
    { 36, rect(10, 10, 20, 20) },  // both max margins: stays
    { 9, rect(60, 40, 20, 20) },   // follows the bottom-right corner
    { 18, rect(10, 10, 70, 50) },  // grows with the superview
};

TEST_F(GNViewTest, AutoresizingMaskFollowsTheSuperview)
{
    for (const AutoresizingCase& c : kAutoresizingCases) {
        SCOPED_TRACE(c.mask);
        ProbeView* superview = addView(nullptr, rect(0, 0, 100, 100));
        // Set explicitly, because the masks of the subviews count only while the superview has
        // this flag; the next test shows the other side.
        superview->setAutoresizesSubviews(true);
        ProbeView* child = addView(superview, rect(10, 10, 20, 20), c.mask);
        superview->setFrameSize(150, 130);
        EXPECT_EQ(child->getFrame(), c.expected);
        // Shrinking back undoes it exactly.
        superview->setFrameSize(100, 100);
        // The same rule runs with -50 and -30, so mask 9 goes from (60, 40) back to (10, 10).
        // Rounding or a lost remainder would show up here.
        EXPECT_EQ(child->getFrame(), rect(10, 10, 20, 20));
    }
}

TEST_F(GNViewTest, AutoresizingReachesGrandchildrenAndNeedsTheFlag)
{
    ProbeView* top = addView(nullptr, rect(0, 0, 100, 100));
    top->setAutoresizesSubviews(true);
    // The middle view passes the change on because it is resized itself: top grows by (20, 10),
    // middle grows by the same amount, and that second resize is what reaches the inner view.
    ProbeView* middle = addView(top, rect(0, 0, 100, 100), GNViewWidthSizable | GNViewHeightSizable);
    middle->setAutoresizesSubviews(true);
    // Has margins only, so it moves and keeps its size: 90 + 20 = 110 and 90 + 10 = 100.
    ProbeView* inner = addView(middle, rect(90, 90, 10, 10), GNViewMinXMargin | GNViewMinYMargin);
    ProbeView* frozen = addView(inner, rect(0, 0, 5, 5), GNViewWidthSizable);
    top->setFrameSize(120, 110);
    EXPECT_EQ(middle->getFrame(), rect(0, 0, 120, 110));
    EXPECT_EQ(inner->getFrame(), rect(110, 100, 10, 10));
    // The inner view kept its size; its own subview would not follow anyway
    // without the flag.
    EXPECT_EQ(frozen->getFrame(), rect(0, 0, 5, 5));

    // With the flag off, top shrinks to 50 x 50 and the middle view keeps its 120 x 110, larger
    // than its superview, despite being sizable both ways.
    top->setAutoresizesSubviews(false);
    top->setFrameSize(50, 50);
    EXPECT_EQ(middle->getFrame(), rect(0, 0, 120, 110));
}

// --- The geometry solver --------------------------------------------------------------

struct Sibling {
    // Another view in the same container. Its frame before the change is here and the one after it
    // in expected.
    GNRect frame;
    int32_t mask;
    // Given to the probe as its preferred height with a width of 0. It matters where a
    // height-sizable view would have to shrink: 30 - 10 = 20 is accepted for 0 but not for 25.
    float preferredHeight;
    GNRect expected;
};

// One layout for the solver: the subview asks for dw and dh more, and the container and the
// siblings have to make room or the change is refused.
struct SolverCase {
    const char* name;
    GNRect subview;         // the view that changes size, first in the list
    float dw;
    float dh;
    std::vector<Sibling> siblings;
    GNRect containerAfter;  // the container starts at (0, 0, 100, 50)
    // True where setFrameSize has to raise. The row must then have its conflicting view as the
    // first sibling, since the test builds the expected message from that one.
    bool conflict;
    // Kept apart from conflict because canResizeTo is stricter: it answers false for overlapping
    // views that have just a margin, although the resize itself then goes through.
    bool canResize;         // what canResizeTo answered beforehand
};

// Siblings are sorted into those before, after and beside the subview along the axis that changes.
// One shared row or column still counts as before: a view over rows 0 to 19 lies above one that
// starts at 19. If nothing absorbs the change the container grows by all of it, even where there
// was room: 19 + 20 + 10 = 49 fits into 50, yet it becomes 60. The axes differ for a leading
// margin: the top margin moves the top from 0 to 10 and cuts the height from 40 to 30, while the
// left margin shifts the view at full width.
const SolverCase kSolverCases[] = {
    { "a fixed view below makes the container grow", rect(0, 0, 100, 20), 0, 10,
        { { rect(0, 20, 100, 30), 0, 0, rect(0, 30, 100, 30) } }, rect(0, 0, 100, 60), false, true },
    { "a sizable view below absorbs the change", rect(0, 0, 100, 20), 0, 10,
        { { rect(0, 20, 100, 30), GNViewHeightSizable, 0, rect(0, 30, 100, 20) } }, rect(0, 0, 100, 50), false,
        true },
    { "a sizable view below that would get too small moves instead", rect(0, 0, 100, 20), 0, 10,
        { { rect(0, 20, 100, 30), GNViewHeightSizable, 25, rect(0, 30, 100, 30) } }, rect(0, 0, 100, 60), false,
        true },
    { "several views below absorb when all can", rect(0, 0, 100, 20), 0, 10,
        { { rect(0, 20, 50, 30), GNViewHeightSizable, 0, rect(0, 30, 50, 20) },
            { rect(50, 20, 50, 30), GNViewHeightSizable, 0, rect(50, 30, 50, 20) } },
        rect(0, 0, 100, 50), false, true },
    { "one fixed view below makes them all move", rect(0, 0, 100, 20), 0, 10,
        { { rect(0, 20, 50, 30), GNViewHeightSizable, 0, rect(0, 30, 50, 30) },
            { rect(50, 20, 50, 30), 0, 0, rect(50, 30, 50, 30) } },
        rect(0, 0, 100, 60), false, true },
    { "a sibling whose last row is the first row lies above", rect(0, 19, 100, 20), 0, 10,
        { { rect(0, 0, 100, 20), 0, 0, rect(0, 0, 100, 20) } }, rect(0, 0, 100, 60), false, true },
    { "an overlapping fixed view is a conflict", rect(0, 0, 50, 20), 0, 10,
        { { rect(50, 0, 50, 20), 0, 0, rect(50, 0, 50, 20) } }, rect(0, 0, 100, 50), true, false },
    { "an overlapping view with a top margin moves down", rect(0, 0, 50, 20), 0, 10,
        { { rect(50, 0, 50, 40), GNViewMinYMargin, 0, rect(50, 10, 50, 30) } }, rect(0, 0, 100, 50), false,
        false },
    { "an overlapping view with a bottom margin stays", rect(0, 0, 50, 20), 0, 10,
        { { rect(50, 0, 50, 20), GNViewMaxYMargin, 0, rect(50, 0, 50, 20) } }, rect(0, 0, 100, 60), false, false },
    { "an overlapping sizable view stretches", rect(0, 0, 50, 20), 0, 10,
        { { rect(50, 0, 50, 20), GNViewHeightSizable, 0, rect(50, 0, 50, 30) } }, rect(0, 0, 100, 60), false,
        true },
    { "a view on the right moves right", rect(0, 0, 50, 50), 10, 0,
        { { rect(50, 0, 50, 50), 0, 0, rect(60, 0, 50, 50) } }, rect(0, 0, 110, 50), false, true },
    { "a column whose last pixel is the first column lies left", rect(49, 0, 20, 50), 10, 0,
        { { rect(0, 0, 50, 50), 0, 0, rect(0, 0, 50, 50) } }, rect(0, 0, 110, 50), false, true },
    { "an overlapping view with a left margin moves right", rect(0, 0, 50, 20), 10, 0,
        { { rect(0, 20, 100, 30), GNViewMinXMargin, 0, rect(10, 20, 100, 30) } }, rect(0, 0, 110, 50), false,
        false },
    { "an overlapping view with a right margin stays", rect(0, 0, 50, 20), 10, 0,
        { { rect(0, 20, 100, 30), GNViewMaxXMargin, 0, rect(0, 20, 100, 30) } }, rect(0, 0, 110, 50), false,
        false },
    { "an overlapping sizable view widens", rect(0, 0, 50, 20), 10, 0,
        { { rect(0, 20, 100, 30), GNViewWidthSizable, 0, rect(0, 20, 110, 30) } }, rect(0, 0, 110, 50), false,
        true },
    { "an overlapping fixed view blocks the width", rect(0, 0, 50, 20), 10, 0,
        { { rect(0, 20, 100, 30), 0, 0, rect(0, 20, 100, 30) } }, rect(0, 0, 100, 50), true, false },
    // Both at once: the vertical pass has moved the view below before the
    // horizontal pass finds its conflict; the move stays.
    { "the vertical pass stays when the horizontal one conflicts", rect(0, 0, 50, 20), 10, 10,
        { { rect(0, 20, 100, 30), 0, 0, rect(0, 30, 100, 30) } }, rect(0, 0, 100, 60), true, false },
};

TEST_F(GNViewTest, GeometrySolverMakesRoomOrRaises)
{
    for (const SolverCase& c : kSolverCases) {
        SCOPED_TRACE(c.name);
        // A fresh container for each row, since a resize leaves both it and the siblings changed.
        ProbeView* container = addView(nullptr, rect(0, 0, 100, 50));
        ProbeView* subview = addView(container, c.subview);
        // This flag on the subview makes its size changes go through the solver; it is set after
        // the frame, so the setup itself asks for no room.
        subview->setAutoresizesSuperview(true);
        std::vector<ProbeView*> siblings;
        for (const Sibling& s : c.siblings) {
            ProbeView* sibling = addView(container, s.frame, s.mask);
            sibling->preferred = GNSize { 0, s.preferredHeight };
            siblings.push_back(sibling);
        }
        // Has to be asked before the resize, as it judges the current layout. Any frame it changed
        // would spoil the comparisons further down.
        EXPECT_EQ(subview->canResizeTo(c.dw, c.dh), c.canResize);

        // raisedBy hands back the name and reason of what the call raised; an empty name means
        // that it returned normally, which the other branch relies on.
        Raised raised = raisedBy([&] {
            subview->setFrameSize(c.subview.size.width + c.dw, c.subview.size.height + c.dh);
        });
        if (c.conflict) {
            // The reason contains the description of a list, so an equal list is built here and
            // described the same way instead of spelling out its format.
            GNList* conflicting = GNList::createWithObjects(siblings[0]);
            EXPECT_EQ(raised.name, "GNViewGeometryException");
            EXPECT_EQ(raised.reason, describe(container) + " is not able to resize " + describe(subview)
                    + " due to conflicting views: " + describe(conflicting));
            // On a conflict the subview keeps its old frame in both directions, even if one of the
            // passes had already succeeded.
            EXPECT_EQ(subview->getFrame(), c.subview);
        } else {
            EXPECT_EQ(raised.name, "");
            EXPECT_EQ(subview->getFrame(),
                rect(c.subview.origin.x, c.subview.origin.y, c.subview.size.width + c.dw, c.subview.size.height + c.dh));
        }
        EXPECT_EQ(container->getFrame(), c.containerAfter);
        for (size_t i = 0; i < siblings.size(); ++i)
            EXPECT_EQ(siblings[i]->getFrame(), c.siblings[i].expected) << "sibling " << i;
        // The solver switches the container's autoresizing off only while it works.
        EXPECT_FALSE(container->autoresizesSubviews());
    }
}

TEST_F(GNViewTest, GrowthTravelsUpAndEachChangeReachesTheAncestorsOnce)
{
    ProbeView* top = addView(nullptr, rect(0, 0, 100, 100));
    top->setAutoresizesSubviews(true);
    ProbeView* middle = addView(top, rect(0, 0, 100, 100));
    middle->setAutoresizesSubviews(true);
    ProbeView* leaf = addView(middle, rect(0, 0, 100, 100));
    leaf->setAutoresizesSuperview(true);
    // Top could move this view twice: once to make room for the middle view and once more through
    // the mask when top itself grows. That would put it at x = 40 instead of 20.
    ProbeView* beside = addView(top, rect(0, 100, 40, 10), GNViewMinXMargin);

    // Only the leaf is told to resize its superview here, and it asks for (20, 30) more. The
    // middle view grows by that amount, and its growth in turn makes top grow.
    leaf->setFrameSize(120, 130);
    EXPECT_EQ(leaf->getFrame(), rect(0, 0, 120, 130));
    EXPECT_EQ(middle->getFrame(), rect(0, 0, 120, 130));
    EXPECT_EQ(top->getFrame(), rect(0, 0, 120, 130));
    // Below the middle view it moves down by the height change; overlapping
    // its columns with a left margin it moves right by the width change.
    // Each once.
    EXPECT_EQ(beside->getFrame(), rect(20, 130, 40, 10));
    // Both flags were on before the change, so the solver has to restore them and not just leave
    // them off.
    EXPECT_TRUE(top->autoresizesSubviews());
    EXPECT_TRUE(middle->autoresizesSubviews());
}

TEST_F(GNViewTest, SizeToFitSubviewsWrapsTheSubviewsWithMargins)
{
    ProbeView* view = addView(nullptr, rect(0, 0, 300, 300));
    view->setAutoresizesSubviews(true);
    ProbeView* a = addView(view, rect(10, 10, 20, 20), GNViewWidthSizable);
    ProbeView* b = addView(view, rect(40, 5, 10, 10));
    // The subviews span x from 10 to 50 and y from 5 to 30, a box of 40 x 25. Moving its corner to
    // (2, 3) shifts each subview by (-8, -2), and the view becomes 40 + 2 * 2 = 44 by 25 + 2 * 3 =
    // 31.
    view->sizeToFitSubviews(2, 3);
    // Still 20 wide although it is width-sizable and its superview shrank from 300 to 44:
    // autoresizing has to be off while the view is fitted.
    EXPECT_EQ(a->getFrame(), rect(2, 8, 20, 20));
    EXPECT_EQ(b->getFrame(), rect(32, 3, 10, 10));
    EXPECT_EQ(view->getFrame(), rect(0, 0, 44, 31));
    EXPECT_TRUE(view->autoresizesSubviews());

    // The flag comes back also when the solver raises.
    ProbeView* container = addView(nullptr, rect(0, 0, 100, 100));
    ProbeView* wrapper = addView(container, rect(0, 0, 50, 50));
    addView(container, rect(50, 0, 50, 50));  // overlaps vertically, cannot move
    wrapper->setAutoresizesSuperview(true);
    wrapper->setAutoresizesSubviews(true);
    // Larger than the wrapper's 50 x 50, so fitting makes the wrapper grow while the fixed view
    // beside it shares its rows. That is the conflict which makes the solver raise halfway
    // through.
    addView(wrapper, rect(0, 0, 60, 60));
    Raised raised = raisedBy([&] { wrapper->sizeToFitSubviews(); });
    EXPECT_EQ(raised.name, "GNViewGeometryException");
    EXPECT_TRUE(wrapper->autoresizesSubviews());
}

// --- Coordinates ---------------------------------------------------------------------

struct ConversionCase {
    // Worked for (1, 2) in B: adding (3, 4) gives (4, 6) in A, adding (10, 20) gives (14, 26) in
    // the root, and taking off C's (100, 50) gives (-86, -24). Only the window conversion adds the
    // root's own (5, 7), which gives (19, 33).
    const char* name;
    const char* from;   // "B" (inside A inside the root) or "C" (beside A)
    const char* to;     // "", "A", "B", "C", "window", "fromWindow", "fromA"
    GNPoint point;
    GNPoint expected;
};

// The root view lies at (5, 7) of the window; A at (10, 20) in it, B at
// (3, 4) in A, C at (100, 50) in the root.
const ConversionCase kConversionCases[] = {
    { "to the root view", "B", "", { 1, 2 }, { 14, 26 } },
    { "to an ancestor", "B", "A", { 1, 2 }, { 4, 6 } },
    { "to a view of another branch", "B", "C", { 1, 2 }, { -86, -24 } },
    { "from a view of another branch", "B", "fromC", { 1, 2 }, { 88, 28 } },
    { "to the window", "B", "window", { 1, 2 }, { 19, 33 } },
    { "from the window", "B", "fromWindow", { 19, 33 }, { 1, 2 } },
    { "fractions are kept", "B", "window", { 0.25f, 0.5f }, { 18.25f, 31.5f } },
};

TEST_F(GNViewTest, PointsConvertBetweenViewsAndTheWindow)
{
    GNRootView* root = GNRootView::create();
    root->setFrame(rect(5, 7, 300, 200));
    ProbeView* a = addView(root, rect(10, 20, 100, 100));
    ProbeView* b = addView(a, rect(3, 4, 50, 50));
    ProbeView* c = addView(root, rect(100, 50, 50, 50));
    // The empty name gives null, which the conversions take to mean the root view.
    auto viewNamed = [&](const std::string& name) -> GNView* {
        return name == "A" ? a : name == "B" ? b : name == "C" ? c : nullptr;
    };
    for (const ConversionCase& k : kConversionCases) {
        SCOPED_TRACE(k.name);
        GNView* from = viewNamed(k.from);
        std::string to = k.to;
        GNPoint result;
        // The order of these tests matters: "fromWindow" also begins with "from", so it has to be
        // caught before the general case, which would cut off four letters and look for a view
        // called "Window".
        if (to == "window")
            result = from->convertPointToWindow(k.point);
        else if (to == "fromWindow")
            result = from->convertPointFromWindow(k.point);
        else if (to.rfind("from", 0) == 0)
            result = from->convertPointFromView(k.point, viewNamed(to.substr(4)));
        else
            result = from->convertPointToView(k.point, viewNamed(to));
        EXPECT_EQ(result, k.expected);
    }
}

TEST_F(GNViewTest, OutsideAWindowEveryAncestorCounts)
{
    ProbeView* top = addView(nullptr, rect(5, 7, 300, 200));
    ProbeView* a = addView(top, rect(10, 20, 100, 100));
    // With no root view a null target means the space around the topmost view, so top's own origin
    // is added too: 1 + 10 + 5 = 16 and 1 + 20 + 7 = 28.
    EXPECT_EQ(a->convertPointToView(GNPoint { 1, 1 }, nullptr), (GNPoint { 16, 28 }));
    EXPECT_EQ(a->convertPointFromView(GNPoint { 16, 28 }, nullptr), (GNPoint { 1, 1 }));
    EXPECT_EQ(a->getRootView(), nullptr);
    // The window conversion needs a root view and raises without one; the reason quotes the
    // condition that failed, so the text is searched for the call.
    Raised raised = raisedBy([&] { a->convertPointToWindow(GNPoint { 0, 0 }); });
    EXPECT_EQ(raised.name, "GNAssertionException");
    EXPECT_NE(raised.reason.find("getRootView()"), std::string::npos);
}

TEST_F(GNViewTest, ScreenConversionsGoThroughTheWindowAndLoseFractions)
{
    PlatformDisplay* display = PlatformDisplay::getDisplay();
    // The expected points assume that the window sits exactly where it was asked to, so the test
    // stops on another display.
    ASSERT_STREQ(display->getName(), "headless");
    PlatformWindowHandle window = display->createWindow(200, 100, 320, 240, "conversions");
    GNRootView* root = GNRootView::create();
    root->setFrame(rect(0, 0, 320, 240));
    ProbeView* a = addView(root, rect(10, 20, 100, 100));

    // Being under a root view is not enough: until a window handle is set the conversion raises,
    // so this call must come before setWindowHandle.
    Raised unattached = raisedBy([&] { a->convertPointFromScreen(GNPoint { 0, 0 }); });
    EXPECT_NE(unattached.reason.find("rootView->_private.hWnd != 0"), std::string::npos);

    root->setWindowHandle(window);
    // The window lies at (200, 100) and A at (10, 20): 200 + 10 + 1.75 = 211.75 becomes 211, and
    // 100 + 20 + 2.5 = 122.5 becomes 122. On the way back 211.9 likewise ends as 1 and not as 1.9.
    EXPECT_EQ(a->convertPointToScreen(GNPoint { 1.75f, 2.5f }), (GNPoint { 211, 122 }));
    EXPECT_EQ(a->convertPointFromScreen(GNPoint { 211.9f, 122.2f }), (GNPoint { 1, 2 }));
    // The handle was created by the test directly from the display, so the test also destroys it.
    display->destroyWindow(window);
}

// A root view with a window converts through the window's own conversion:
// fractions survive both ways.
TEST_F(GNViewInWindowTest, ScreenConversionsThroughAWindowKeepFractions)
{
    GNRef<GNWindow> window = GNRef<GNWindow>::adopt(makeTopLevelWindow(320, 240));
    // With A at (10, 20) in the root view, its corner lies at (210, 120) on the screen.
    window->setContentOrigin(200, 100);
    ProbeView* a = addView(window->getRootView(), rect(10, 20, 100, 100));
    struct Case {
        GNPoint inView;
        GNPoint onScreen;
    };
    // The fractions are quarters and halves, which a float holds exactly, so each point must come
    // back unchanged. The negative one would differ if a step rounded or cut toward zero.
    const Case kCases[] = {
        { { 1.75f, 2.5f }, { 211.75f, 122.5f } },
        { { 13.5f, 36.5f }, { 223.5f, 156.5f } },
        { { 0, 0 }, { 210, 120 } },
        { { -0.25f, 0.75f }, { 209.75f, 120.75f } },  // left of the view
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.inView);
        EXPECT_EQ(a->convertPointToScreen(c.inView), c.onScreen);
        EXPECT_EQ(a->convertPointFromScreen(c.onScreen), c.inView);
    }
}

TEST_F(GNViewTest, VisibleRectIsCutByTheAncestors)
{
    ProbeView* top = addView(nullptr, rect(0, 0, 100, 100));
    ProbeView* a = addView(top, rect(80, 70, 50, 50));
    ProbeView* b = addView(a, rect(-10, 5, 30, 30));
    // The result is in the view's own coordinates. A starts at (80, 70) in a view of 100 x 100,
    // which leaves 20 x 30 of it.
    EXPECT_EQ(top->getVisibleRect(), rect(0, 0, 100, 100));
    EXPECT_EQ(a->getVisibleRect(), rect(0, 0, 20, 30));
    // B begins 10 to the left of A, so its first visible column is 10. A shows 20 columns and 30
    // rows, and B starts at row 5, which leaves 20 x 25.
    EXPECT_EQ(b->getVisibleRect(), rect(10, 0, 20, 25));
    EXPECT_EQ(b->getVisibleSize().width, 20);
}

// --- Hit testing -------------------------------------------------------------------------

struct HitCase {
    // In the receiver's coordinates. A view covers its origin but not its far edge: B from 40 with
    // a size of 50 takes in 89 and leaves out 90.
    GNPoint point;
    const char* expected;
};

// R (0, 0, 100, 100) holds, back to front: A (10, 10, 50, 50) with A1
// (5, 5, 10, 10) inside, B (40, 40, 50, 50), and Z of no width at (0, 0).
const HitCase kHitCases[] = {
    { { 12, 12 }, "A" },    // A alone
    { { 16, 16 }, "A1" },   // deeper: (6, 6) in A
    { { 15, 15 }, "A1" },   // A1's first pixel
    { { 24, 24 }, "A1" },   // A1's last pixel
    { { 25, 25 }, "A" },    // just past A1
    { { 45, 45 }, "B" },    // where A and B overlap, the frontmost wins
    { { 89, 89 }, "B" },    // B's last pixel
    { { 90, 90 }, "R" },    // past B: the receiver
    { { -5, -5 }, "R" },    // outside the receiver: still the receiver
    { { 0, 5 }, "R" },      // on Z, which has no width
};

TEST_F(GNViewTest, HitTestFindsTheDeepestFrontmostView)
{
    ProbeView* r = addView(nullptr, rect(0, 0, 100, 100));
    ProbeView* a = addView(r, rect(10, 10, 50, 50));
    ProbeView* a1 = addView(a, rect(5, 5, 10, 10));
    ProbeView* b = addView(r, rect(40, 40, 50, 50));
    // Added last and so frontmost, but without a name: if it were hit, nameOf would answer "?" and
    // the case would fail.
    addView(r, rect(0, 0, 0, 10));
    auto nameOf = [&](GNView* view) -> std::string {
        return view == r ? "R" : view == a ? "A" : view == a1 ? "A1" : view == b ? "B" : "?";
    };
    for (const HitCase& c : kHitCases) {
        SCOPED_TRACE(testing::Message() << c.point);
        EXPECT_EQ(nameOf(r->hitTest(c.point)), c.expected);
    }
    // Here the two lookups differ: hitTest falls back to the receiver, while getSubviewAtPoint
    // gives null where no subview lies.
    EXPECT_EQ(r->getSubviewAtPoint(GNPoint { 95, 95 }), nullptr);
}

// --- The tree ------------------------------------------------------------------------------

struct PositionCase {
    // Values 0 and 1 place the new view relative to B; the others ignore B.
    int32_t position;
    const char* order;  // the subviews' names after inserting N relative to B
};

// The strings run from back to front, as the subview list does, so "just above B" puts N after B
// and "in front of all" puts it last.
const PositionCase kPositionCases[] = {
    { 0, "ABNC" },  // just above B
    { 1, "ANBC" },  // just below B
    { 2, "ABCN" },  // in front of all
    { 7, "NABC" },  // anything else: behind all
};

TEST_F(GNViewTest, AddSubviewPositionedPlacesByPosition)
{
    for (const PositionCase& c : kPositionCases) {
        SCOPED_TRACE(c.position);
        ProbeView* top = addView(nullptr, rect(0, 0, 100, 100));
        std::vector<std::pair<GNView*, char>> names;
        for (char name : std::string("ABC"))
            names.push_back({ addView(top, rect(0, 0, 10, 10)), name });
        GNView* n = addView(nullptr, rect(0, 0, 10, 10));
        names.push_back({ n, 'N' });
        // The second entry of names is B, the view that the position refers to.
        top->addSubviewPositioned(n, c.position, names[1].first);
        std::string order;
        for (int32_t i = 0; i < top->getSubviews()->getCount(); ++i) {
            for (auto& [view, name] : names) {
                if (view == top->getSubviews()->getObjectAtIndex(i))
                    order += name;
            }
        }
        EXPECT_EQ(order, c.order);
        EXPECT_EQ(n->getSuperview(), top);
    }
}

TEST_F(GNViewTest, TreeOperationsKeepOrderAndOwnership)
{
    ProbeView* top = addView(nullptr, rect(0, 0, 100, 100));
    ProbeView* other = addView(nullptr, rect(0, 0, 100, 100));
    ProbeView* a = addView(top, rect(0, 0, 10, 10));
    ProbeView* b = addView(top, rect(0, 0, 10, 10));
    ProbeView* c = addView(top, rect(0, 0, 10, 10));
    // Gives the subviews from back to front as plain pointers, for comparison only; it holds no
    // references to them.
    auto orderOf = [](GNView* view) {
        std::vector<GNObject*> order;
        for (int32_t i = 0; i < view->getSubviews()->getCount(); ++i)
            order.push_back(view->getSubviews()->getObjectAtIndex(i));
        return order;
    };

    // The back is the start of the list, so moving C there puts it first and leaves the order of A
    // and B alone.
    c->moveToBack();
    EXPECT_EQ(orderOf(top), (std::vector<GNObject*> { c, a, b }));
    c->moveToFront();
    EXPECT_EQ(orderOf(top), (std::vector<GNObject*> { a, b, c }));
    EXPECT_TRUE(top->isAncestorOf(top));
    EXPECT_TRUE(top->isAncestorOf(b));
    EXPECT_FALSE(b->isAncestorOf(top));

    // The views change superview as a group: order and back pointers are checked, since a loop
    // that walked a shrinking list could skip some of them.
    top->moveSubviewsToView(other);
    EXPECT_EQ(orderOf(other), (std::vector<GNObject*> { a, b, c }));
    EXPECT_EQ(top->getSubviews()->getCount(), 0);
    EXPECT_EQ(b->getSuperview(), other);

    // The list holds the only reference: removing a view destroys it.
    b->retain();
    b->retain();
    // The test's own references keep B alive after its removal, so that its count can still be
    // read; exactly one reference, the list's, must be gone.
    int32_t held = b->getRetainCount();
    b->removeFromSuperview();
    EXPECT_EQ(b->getRetainCount(), held - 1);
    EXPECT_EQ(b->getSuperview(), nullptr);
    b->release();
    b->release();

    // The test has given back its references, so B must not be used from here on.
    b = nullptr;
    // Releasing the superview leaves surviving subviews without a superview.
    a->retain();
    // A survives this only through the retain above; its back pointer has to be cleared, or it
    // would go on pointing at a superview that no longer lists it.
    other->removeAllSubviews();
    EXPECT_EQ(other->getSubviews()->getCount(), 0);
    EXPECT_EQ(a->getSuperview(), nullptr);
    other->addSubview(a);
    // The new superview holds A by now, so the test's reference can go. Released before
    // addSubview, A could be destroyed first.
    a->release();
    EXPECT_EQ(a->getSuperview(), other);
}

TEST_F(GNViewTest, ReleasingTheSuperviewClearsTheBackPointer)
{
    // Owned by the test and not by the pool, so that assigning null below destroys the view at
    // once instead of when the pool is emptied.
    GNOwned<ProbeView> top = ProbeView::allocAndInit();
    ProbeView* child = addView(top, rect(0, 0, 10, 10));
    // Keeps the child alive beyond its superview; without it the check after the release would
    // read a destroyed view.
    child->retain();
    top = nullptr;
    EXPECT_EQ(child->getSuperview(), nullptr);
    child->release();
}

struct TreeErrorCase {
    const char* name;
    // The text of the failed condition as it appears in the reason.
    const char* condition;
};

TEST_F(GNViewTest, TreeMisuseRaisesAssertions)
{
    ProbeView* top = addView(nullptr, rect(0, 0, 100, 100));
    ProbeView* stranger = addView(nullptr, rect(0, 0, 10, 10));
    ProbeView* child = addView(top, rect(0, 0, 10, 10));
    // All the calls work on the same tree. That is possible because each has to fail before it
    // changes anything, which the two checks at the end confirm.
    const std::vector<std::pair<TreeErrorCase, std::function<void()>>> cases = {
        { { "added twice", "!_subviews->containsObject(view)" }, [&] { top->addSubview(child); } },
        { { "removing a stranger", "view->getSuperview()==this" }, [&] { top->removeSubview(stranger); } },
        { { "no superview", "_superview" }, [&] { stranger->removeFromSuperview(); } },
        { { "a null view", "view" }, [&] { top->addSubview(nullptr); } },
    };
    for (const auto& [c, call] : cases) {
        SCOPED_TRACE(c.name);
        Raised raised = raisedBy(call);
        EXPECT_EQ(raised.name, "GNAssertionException");
        // The condition is matched together with the ": " before it and the "." after it, so the
        // short "view" cannot be satisfied by "_superview" or by a longer condition that starts
        // with it.
        EXPECT_NE(raised.reason.find(std::string(": ") + c.condition + "."), std::string::npos) << raised.reason;
    }
    // Nothing changed.
    EXPECT_EQ(top->getSubviews()->getCount(), 1);
    EXPECT_EQ(child->getSuperview(), top);
}

TEST_F(GNViewTest, WindowMovesReachTheWholeSubtree)
{
    GNRootView* root = GNRootView::create();
    ProbeView* branch = addView(nullptr, rect(0, 0, 50, 50));
    ProbeView* leaf = addView(branch, rect(0, 0, 10, 10));
    // The leaf joined its branch outside a window and has heard nothing so far; this one call has
    // to reach both levels.
    root->addSubview(branch);
    EXPECT_EQ(branch->didMoveToWindowCount, 1);
    EXPECT_EQ(leaf->didMoveToWindowCount, 1);
    EXPECT_EQ(leaf->getRootView(), root);
    // The notice comes before the move, but by the time the call returns the leaf no longer finds
    // a root view.
    branch->removeFromSuperview();
    EXPECT_EQ(leaf->willMoveFromWindowCount, 1);
    EXPECT_EQ(leaf->getRootView(), nullptr);
    // Outside a window nothing is told.
    ProbeView* loose = addView(nullptr, rect(0, 0, 10, 10));
    // Joining a superview that has no root view is no window move, so the count remains at 1 from
    // before.
    loose->addSubview(branch);
    EXPECT_EQ(leaf->didMoveToWindowCount, 1);
}

// Each view hears after its subviews, and its controller after the view;
// a controller that puts its view in or takes it out hears once.
TEST_F(GNViewTest, WindowMovesReachTheViewControllersAfterTheirViews)
{
    using Moves = std::vector<std::string>;
    Moves moves;
    GNRootView* root = GNRootView::create();
    ProbeView* a = addView(nullptr, rect(0, 0, 50, 50));
    ProbeView* b = addView(a, rect(0, 0, 10, 10));
    ProbeView* loose = addView(nullptr, rect(0, 0, 10, 10));
    a->name = "A";
    b->name = "B";
    a->moves = b->moves = &moves;
    GNRef<MoveProbeController> controllerOfA(MoveProbeController::create());
    GNRef<MoveProbeController> controllerOfB(MoveProbeController::create());
    controllerOfA->name = "A";
    controllerOfB->name = "B";
    controllerOfA->moves = controllerOfB->moves = &moves;
    // A controller hears of its view's moves by being the view's next responder; this line is the
    // whole link between the two.
    a->setNextResponder(controllerOfA);
    b->setNextResponder(controllerOfB);
    // It works with its own view, which is not a probe, so just the controller's line is expected
    // in the list.
    GNRef<MoveProbeController> inserting(MoveProbeController::create());
    inserting->name = "its own view";
    inserting->moves = &moves;

    struct Step {
        const char* what;
        std::function<void()> change;
        Moves expected;
    };
    // The steps depend on each other and must run in this order: each starts from the tree that
    // the one before it left behind.
    const Step kSteps[] = {
        { "A joins the window", [&] { root->addSubview(a); },
            { "did B", "did controller of B", "did A", "did controller of A" } },
        { "A leaves it", [&] { a->removeFromSuperview(); },
            { "will B", "will controller of B", "will A", "will controller of A" } },
        { "outside a window nobody hears", [&] { loose->addSubview(a); }, {} },
        { "A leaves a view outside a window", [&] { a->removeFromSuperview(); }, {} },
        { "a controller puts its view in", [&] { inserting->insertViewIntoView(root, 0, 0, 0, 0); },
            { "did controller of its own view" } },
        { "and takes it out", [&] { inserting->removeView(); }, { "will controller of its own view" } },
    };
    for (const Step& step : kSteps) {
        SCOPED_TRACE(step.what);
        // Cleared for each step, so a notice that is sent twice or left over from an earlier step
        // shows up as a mismatch.
        moves.clear();
        step.change();
        EXPECT_EQ(moves, step.expected);
    }
}

// The tree: root > D (the default first responder unless a case names
// another), P > (X, Q), Y.
struct FirstResponderCase {
    const char* what;
    // The view that gets the status back when the first responder leaves, as long as it is itself
    // still in the window.
    const char* defaultFirst;  // "" for the root view itself
    const char* first;
    const char* removed;
    const char* expected;      // "root" for the root view
};

// The default view may leave in the same removal. X comes before Q in P, so the two rows that
// remove P with both inside cover either order: the first responder before the default one, and
// the default one before it. In both the root view has to take over, since the status must not end
// up on a view outside the window.
const FirstResponderCase kFirstResponderCases[] = {
    { "the first responder leaves", "D", "X", "X", "D" },
    { "an ancestor of the first responder leaves", "D", "X", "P", "D" },
    { "without a default one the root view takes it", "", "X", "P", "root" },
    { "the default first responder leaves while first", "D", "D", "D", "root" },
    { "the default one leaves with the first responder", "Q", "X", "P", "root" },
    { "the default one leaves before the first responder in the same subtree", "X", "Q", "P", "root" },
    { "another view leaves", "D", "X", "Y", "X" },
};

TEST_F(GNViewTest, AFirstResponderLeavingTheWindowHandsTheStatusBack)
{
    for (const FirstResponderCase& c : kFirstResponderCases) {
        SCOPED_TRACE(c.what);
        GNRootView* root = GNRootView::create();
        ProbeView* d = addView(root, rect(0, 0, 10, 10));
        ProbeView* p = addView(root, rect(10, 0, 50, 50));
        ProbeView* x = addView(p, rect(0, 0, 10, 10));
        ProbeView* q = addView(p, rect(10, 0, 10, 10));
        ProbeView* y = addView(root, rect(70, 0, 10, 10));
        // Turns a name from the table into its responder; the empty name gives null, which sets no
        // default first responder.
        auto named = [&](const std::string& name) -> GNResponder* {
            return name == "D" ? d : name == "P" ? p : name == "X" ? x : name == "Q" ? q : name == "Y" ? y
                : name == "root" ? static_cast<GNResponder*>(root) : nullptr;
        };
        root->setDefaultFirstResponder(named(c.defaultFirst));
        // If the view did not become first responder, the removal would prove nothing, so the test
        // stops here.
        ASSERT_TRUE(root->makeFirstResponder(named(c.first)));
        // The cast is valid because the removed column names nothing but views.
        static_cast<GNView*>(named(c.removed))->removeFromSuperview();
        EXPECT_EQ(root->getFirstResponder(), named(c.expected));
    }
}

TEST_F(GNViewTest, EnclosingViewsAndNotImplementedOperations)
{
    ProbeView* top = addView(nullptr, rect(0, 0, 100, 100));
    PanelProbeView* panel = addView<PanelProbeView>(top, rect(0, 0, 50, 50));
    ProbeView* inner = addView(panel, rect(0, 0, 10, 10));
    EXPECT_EQ(inner->getEnclosingViewOfClass("PanelProbeView"), panel);
    // Both the panel and top match this name, and the nearest one wins.
    EXPECT_EQ(inner->getEnclosingViewOfClass("ProbeView"), panel);   // subclasses count
    EXPECT_EQ(panel->getEnclosingViewOfClass("PanelProbeView"), nullptr);  // never itself
    EXPECT_EQ(inner->getEnclosingClipView(), nullptr);
    EXPECT_EQ(inner->getEnclosingScrollView(), nullptr);

    Raised raised = raisedBy([&] { inner->lockFocusInRect(rect(0, 0, 1, 1)); });
    EXPECT_EQ(raised.name, "GNNotImplementedException");
    // Only the start of the reason is compared, since the line number in it changes with the
    // source.
    EXPECT_EQ(raised.reason.rfind("Function at line ", 0), 0u);

    // Made before the call, so that the message is caught when it is written.
    LogCapture log;
    inner->setWindow(nullptr);
    EXPECT_TRUE(log.contains("GNView::setWindow() is obsolete."));
}

TEST_F(GNViewTest, NextResponderIsTheSuperviewUnlessSet)
{
    ProbeView* top = addView(nullptr, rect(0, 0, 100, 100));
    ProbeView* child = addView(top, rect(0, 0, 10, 10));
    EXPECT_EQ(child->getNextResponder(), top);
    ProbeView* elsewhere = addView(nullptr, rect(0, 0, 10, 10));
    // A responder that was set explicitly wins over the superview, although the child stays in the
    // tree where it was.
    child->setNextResponder(elsewhere);
    EXPECT_EQ(child->getNextResponder(), elsewhere);
    // Without a superview and without a set responder the chain ends in null.
    EXPECT_EQ(top->getNextResponder(), nullptr);
}

} // namespace
