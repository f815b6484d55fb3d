// Split views: how a change of length is shared among the panes, dragging a
// divider with injected pointer events, turning the split around, the
// geometry kept in the preferences (also in the older bare-list form), the
// divider in the native look and both archives.
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNBoxView.h"
#include "GNUserInterface/GNClipView.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNSplitView.h"
#include "GNUserInterface/GNSplitViewItem.h"
#include "GNUserInterface/GNWindow.h"
#include "tests/GNUserInterface/DrawingFixture.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/ArchiveRoundTrip.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestPreferences.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lengths = std::vector<float>;

// Counts the split-view notifications by name.
class SplitViewListener : public GNObject {
    GN_DECLARE_CLASS(SplitViewListener)
public:
    // Sorts the notifications by the text of their name. A notification with another name is
    // ignored, so the literals here have to match the names that listenTo registers for; otherwise
    // the counts would stay at 0.
    void handleNotification(GNNotification* notification) override
    {
        std::string name = notification->getName()->getUTF8String();
        if (name == "GNSplitViewDidResizeNotification")
            ++resizes;
        else if (name == "GNSplitViewDidFinishResizingSubviewsNotification")
            ++finishes;
    }
    // Registers for both names with the given split view as the object, so that a count can be
    // traced to one split view. Whatever was queued earlier has to be delivered before this call
    // if it must not be counted.
    void listenTo(GNSplitView* splitView)
    {
        GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
        center->addObserver(this, GNSplitView::getDidResizeNotificationName(), splitView);
        center->addObserver(this, GNSplitView::getDidFinishResizingSubviewsNotificationName(), splitView);
    }
    // Takes back both registrations in one call, null standing for any name and any object. This
    // comes before the base class lets go of its part, so that the shared center does not keep an
    // entry for a listener that is going away.
    void releaseObjects() override
    {
        GNNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
        GNObject::releaseObjects();
    }
    int resizes = 0;
    int finishes = 0;
};

// The body stays empty because notifications arrive through the virtual handleNotification; no
// method has to be found by its name.
GN_DEFINE_CLASS(SplitViewListener, GNObject) { }

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// A pane's limits along the split's axis; across it they stay wide open.
struct Pane {
    // The tables build panes by position, so the order of these fields matters: { 100 } is 100
    // long with the default limits, and { 300, 1, 16000, false } is 300 long, limited to 1 ...
    // 16000, and does not prefer resizing.
    float length;
    float minimum = 1;
    float maximum = 16000;
    // Panes with this set take a change first. When { 100 } and { 300, 1, 16000, false } grow by
    // 100, the first goes to 200 and the second stays at 300.
    bool prefersResizing = true;
};

// A split view of `length` along its axis and `cross` across it, with the
// panes laid out one after the other (autoreleased).
GNSplitView* splitViewWith(bool vertical, float length, float cross, const std::vector<Pane>& panes)
{
    // Gives the panes their lengths but no positions: every view starts at 0, 0 and is placed by
    // the first layout, which the caller brings about. The caller also picks a length that fits,
    // for example 412 for panes of 100 and 300 with a divider of 12.
    GNSplitView* split = GNSplitView::create();
    split->setVertical(vertical);
    // Vertical means that the dividers stand upright and the panes lie side by side, so the axis
    // is the width; otherwise the panes are stacked and the axis is the height.
    split->setFrame(0, 0, vertical ? length : cross, vertical ? cross : length);
    for (const Pane& pane : panes) {
        GNView* view = GNView::create();
        view->setFrame(0, 0, vertical ? pane.length : cross, vertical ? cross : pane.length);
        // The limits go in as minimum width, minimum height, maximum width, maximum height. Only
        // the pair along the axis comes from the pane; the other gets 1 and 16000. The last
        // argument is the autoscrolling kind.
        if (vertical)
            split->addItem(view, pane.minimum, 1, pane.maximum, 16000, false, pane.prefersResizing, 0);
        else
            split->addItem(view, 1, pane.minimum, 16000, pane.maximum, false, pane.prefersResizing, 0);
    }
    return split;
}

// The cast is unchecked, so the index must be in range and the entry a real split-view item. Lists
// with damaged entries must not be read through this helper.
GNSplitViewItem* itemAt(GNSplitView* split, int32_t index)
{
    return static_cast<GNSplitViewItem*>(split->getItems()->getObjectAtIndex(index));
}

// Reads the frames of the views, not a record in the items. A collapsed pane is therefore included
// with the length its view had last, as the 50 in { 126, 50, 174 } shows.
Lengths lengthsOf(GNSplitView* split)
{
    Lengths lengths;
    for (int32_t i = 0; i < split->getItems()->getCount(); ++i) {
        GNRect frame = itemAt(split, i)->getView()->getFrame();
        lengths.push_back(split->isVertical() ? frame.size.width : frame.size.height);
    }
    return lengths;
}

// Changes the length only and keeps the size across the axis. The tests read the pane lengths
// straight after this call, so they rely on setFrameSize to lay out the panes.
void resizeAlongAxis(GNSplitView* split, float length)
{
    GNRect frame = split->getFrame();
    if (split->isVertical())
        split->setFrameSize(length, frame.size.height);
    else
        split->setFrameSize(frame.size.width, length);
}

// A null list gives an empty vector, and an entry that is no number gives -12345, a value that no
// expectation contains. Wrong geometry thus fails a comparison instead of crashing the test.
std::vector<int32_t> numbersOf(GNList* list)
{
    std::vector<int32_t> numbers;
    for (int32_t i = 0; list && i < list->getCount(); ++i) {
        auto* number = dynamic_cast<GNNumber*>(list->getObjectAtIndex(i));
        numbers.push_back(number ? number->getIntValue() : -12345);
    }
    return numbers;
}

GNList* numberList(std::initializer_list<int32_t> numbers)
{
    GNList* list = GNList::create();
    for (int32_t number : numbers)
        list->addObject(GNNumber::createWithInt(number));
    return list;
}

class GNSplitViewTest : public PoolTest {
protected:
    // The default center is shared by the tests. What is still queued gets delivered here, before
    // the base class cleans up, so that it cannot turn up in a later test.
    void TearDown() override
    {
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        PoolTest::TearDown();
    }
};

} // namespace

TEST_F(GNSplitViewTest, AChangeOfLengthIsSharedAmongThePanesWithinTheirLimits)
{
    struct Case {
        const char* what;
        bool vertical;
        std::vector<Pane> panes;
        // Both lengths include the dividers of 12 each: 412 is 100 + 300 + 12, and three panes
        // without length need 24.
        float from;
        float to;
        Lengths expected;
        int errors;  // "Split-View Resize Error" lines
    };
    // Worked through for the pane limited to 110: the first pass offers 25 and 75, the first pane
    // takes only 10, and the 15 left over bring the other from 375 to 390. For the panes that give
    // what they can, 10 must go, but only 5 and 2 can; the 3 that remain cause the one error.
    const Case kCases[] = {
        // Both shares are taken from the whole delta of 100: 25 and 75.
        { "growing side by side", true, { { 100 }, { 300 } }, 412, 512, { 125, 375 }, 0 },
        { "growing stacked", false, { { 100 }, { 300 } }, 412, 512, { 125, 375 }, 0 },
        { "shrinking", true, { { 125 }, { 375 } }, 512, 412, { 100, 300 }, 0 },
        // A pane at its maximum takes nothing; the other takes it all.
        { "a pane at its maximum", true, { { 100, 1, 100 }, { 300 } }, 412, 512, { 100, 400 }, 0 },
        // The first reaches its maximum on its share of 25; the next pass
        // gives what it could not take to the other.
        { "a pane that reaches its maximum", true, { { 100, 1, 110 }, { 300 } }, 412, 512, { 110, 390 }, 0 },
        { "a pane that prefers resizing goes first", true, { { 100 }, { 300, 1, 16000, false } }, 412, 512,
            { 200, 300 }, 0 },
        // Panes without length share equally (a proportion of no length
        // would divide by zero), and the resize ends.
        { "two panes without length", true, { { 0 }, { 0 } }, 12, 312, { 150, 150 }, 0 },
        { "three panes without length", false, { { 0 }, { 0 }, { 0 } }, 24, 324, { 100, 100, 100 }, 0 },
        // Every pane at its minimum: nothing moves, one error.
        { "every pane at its minimum", true, { { 100, 100 }, { 300, 300 } }, 412, 402, { 100, 300 }, 1 },
        // Part of the change is placed before the panes reach their
        // minimum; they keep it.
        { "the panes give what they can", true, { { 100, 95 }, { 300, 298 } }, 412, 402, { 95, 298 }, 1 },
        // Half a unit is missing, and a pane of 2^24 cannot lose it: its
        // length stays the same float. The resize ends with one error
        // instead of trying again for ever.
        { "a rest too small for the lengths", true, { { 16777216, 1, 1e8f }, { 0.5f } }, 16777228, 16777228,
            { 16777216, 0.5f }, 1 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        GNSplitView* split = splitViewWith(c.vertical, c.from, 200, c.panes);
        split->resizeSubviews();
        // The capture starts after the first layout, so that only errors from the change of length
        // are counted. The last case asks for the length the split view already has and still
        // expects an error: setting the same size must lay out the panes too.
        LogCapture log;
        resizeAlongAxis(split, c.to);
        EXPECT_EQ(lengthsOf(split), c.expected);
        EXPECT_EQ(log.count("Split-View Resize Error"), c.errors);
        // Every pane spans the split view across its axis.
        for (int32_t i = 0; i < split->getItems()->getCount(); ++i) {
            GNRect frame = itemAt(split, i)->getView()->getFrame();
            EXPECT_EQ(c.vertical ? frame.size.height : frame.size.width, 200) << i;
        }
    }
}

// A pane of autoscrolling kind 2 scrolls its scroll view back by its change
// of length, so that what shows at the far edge keeps its place: the scroll
// view is the pane's view or its first direct subview that is one. Other
// kinds leave the scroll position alone.
TEST_F(GNSplitViewTest, APaneOfAutoscrollingKind2KeepsItsContentAtTheFarEdge)
{
    struct Case {
        const char* what;
        bool vertical;
        int32_t kind;
        bool scrollViewInside;
        float expected;  // the position along the axis after growing by 100
    };
    // The position starts at 300. A pane of kind 2 that grows by 25 scrolls back by the same 25,
    // to 275; with kind 0 it stays at 300.
    const Case kCases[] = {
        // The first pane's share of 100 is 25 (100 of 400).
        { "side by side", true, 2, false, 275 },
        { "stacked", false, 2, false, 275 },
        { "the scroll view inside the pane", true, 2, true, 275 },
        { "kind 0", true, 0, false, 300 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        GNSplitView* split = GNSplitView::create();
        split->setVertical(c.vertical);
        split->setFrame(0, 0, c.vertical ? 412 : 200, c.vertical ? 200 : 412);
        GNScrollView* scrollView = GNScrollView::create();
        scrollView->setFrame(0, 0, c.vertical ? 100 : 200, c.vertical ? 200 : 100);
        scrollView->setAutoresizingMask(18);
        GNView* document = GNView::create();
        // The document is far larger than the pane in both directions, so neither 300 nor 275
        // comes near the end of the scroll range, where a limit could hide a wrong result.
        document->setFrame(0, 0, 2000, 2000);
        scrollView->setDocumentView(document);
        GNView* pane = scrollView;
        if (c.scrollViewInside) {
            pane = GNView::create();
            pane->setFrame(scrollView->getFrame());
            // The split view resizes the outer pane only. The scroll view inside has to follow
            // that change, or the clip view would keep its old size.
            pane->setAutoresizesSubviews(true);
            pane->addSubview(scrollView);
        }
        GNView* other = GNView::create();
        other->setFrame(0, 0, c.vertical ? 300 : 200, c.vertical ? 200 : 300);
        split->addItem(pane, 1, 1, 16000, 16000, false, true, c.kind);
        split->addItem(other, 1, 1, 16000, 16000, false, true, 0);
        split->resizeSubviews();
        GNClipView* clip = scrollView->getClipView();
        // Scrolled after the first layout, so that the growth to 512 is the only change of length
        // that can move the position. It is moved along the axis alone; the value across it must
        // still be 0 at the end.
        clip->scrollToPoint(c.vertical ? 300 : 0, c.vertical ? 0 : 300);
        resizeAlongAxis(split, 512);
        // Checked first and fatally, because the expected position rests on the first pane having
        // grown by exactly 25.
        ASSERT_EQ(lengthsOf(split), (Lengths { 125, 375 }));
        GNPoint position = clip->getScrollPosition();
        EXPECT_EQ(c.vertical ? position.x : position.y, c.expected);
        EXPECT_EQ(c.vertical ? position.y : position.x, 0);
    }
}

TEST_F(GNSplitViewTest, TheDividersFollowThePanes)
{
    for (bool vertical : { true, false }) {
        SCOPED_TRACE(vertical ? "side by side" : "stacked");
        GNSplitView* split = splitViewWith(vertical, 412, 200, { { 100 }, { 300 } });
        resizeAlongAxis(split, 512);
        // An item holds the rectangle of the divider that follows its pane, so the one between the
        // two panes is asked of item 0.
        GNRect divider = itemAt(split, 0)->getDividerRect();
        GNRect second = itemAt(split, 1)->getView()->getFrame();
        // The first divider covers 125 to 137 along the axis; the second
        // view starts at 137.
        GNRect expected = vertical ? GNRect { { 125, 0 }, { 12, 200 } } : GNRect { { 0, 125 }, { 200, 12 } };
        EXPECT_EQ(divider.origin.x, expected.origin.x);
        EXPECT_EQ(divider.origin.y, expected.origin.y);
        EXPECT_EQ(divider.size.width, expected.size.width);
        EXPECT_EQ(divider.size.height, expected.size.height);
        EXPECT_EQ(vertical ? second.origin.x : second.origin.y, 137);
        EXPECT_EQ(vertical ? second.origin.y : second.origin.x, 0);
    }
}

TEST_F(GNSplitViewTest, SharesBecomeWholeUnits)
{
    struct Case {
        float share;
        float rounded;
    };
    // Two rules meet here. A share smaller than one grows to a whole unit, while a larger one goes
    // to the nearest unit with halves toward zero: 0.3 becomes 1, but 2.5 becomes 2. Negative
    // shares mirror the positive ones, and 0 stays 0.
    const Case kCases[] = {
        { 0.3f, 1 },    // any part of a unit moves a pane by one
        { -0.3f, -1 },
        { 0, 0 },
        { 2.5f, 2 },    // a half goes toward zero
        { 2.6f, 3 },
        { -2.5f, -2 },
        { -2.6f, -3 },
        { 75, 75 },
    };
    for (const Case& c : kCases)
        EXPECT_EQ(GNSplitView::roundShare(c.share), c.rounded) << c.share;
}

TEST_F(GNSplitViewTest, EveryResizeIsAnnouncedAndAFailingOneLogsOnce)
{
    GNOwned<SplitViewListener> listener = SplitViewListener::allocAndInit();
    // Both panes stand at their minimum and fill 412 exactly, so each smaller width below has to
    // fail with one log line. The failed resizes must be announced all the same.
    GNSplitView* split = splitViewWith(true, 412, 200, { { 100, 100 }, { 300, 300 } });
    listener->listenTo(split);
    LogCapture log;
    for (float width : { 400.0f, 390.0f, 380.0f })
        resizeAlongAxis(split, width);
    // Nothing is heard before the idle pass, then every resize, none
    // coalesced away.
    EXPECT_EQ(listener->resizes, 0);
    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    EXPECT_EQ(listener->resizes, 3);
    EXPECT_EQ(log.count("Split-View Resize Error"), 3);
    // A plain change of size does not finish a resize in this sense; the second notification
    // belongs to dragging a divider, as the window tests below check.
    EXPECT_EQ(listener->finishes, 0);

    // Without a visible pane nothing is laid out and nothing announced.
    itemAt(split, 0)->setCollapsed(true);
    itemAt(split, 1)->setCollapsed(true);
    // With both panes collapsed this layout has nothing to share the length among. It must still
    // take the two views out of the split view, which the empty subview list shows.
    split->resizeSubviews();
    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    EXPECT_EQ(listener->resizes, 3);
    EXPECT_EQ(split->getSubviews()->getCount(), 0);
}

TEST_F(GNSplitViewTest, ACollapsedPaneLeavesTheViewTreeAndComesBack)
{
    // The lengths fill the split view exactly, 100 + 50 + 138 and two dividers of 12, so the first
    // layout changes none of them.
    GNSplitView* split = splitViewWith(true, 312, 100, { { 100 }, { 50 }, { 138 } });
    split->resizeSubviews();
    GNSplitViewItem* middle = itemAt(split, 1);
    ASSERT_EQ(middle->getView()->getSuperview(), split);
    // Collapsing goes through key-value coding, as an owner does it.
    middle->setValueForKey(GNNumber::createWithBool(true), str("isCollapsed"));
    ASSERT_TRUE(middle->isCollapsed());
    // The view tree is looked at only after a layout has followed the change of the flag. That
    // layout shares the 62 that came free: 62 x 100 / 238 is 26.05 and 62 x 138 / 238 is 35.95,
    // rounded to 26 and 36, which gives 126 and 174.
    split->resizeSubviews();
    EXPECT_EQ(middle->getView()->getSuperview(), nullptr);
    // The others share the 62 (50 and a divider) as 100 to 138.
    EXPECT_EQ(lengthsOf(split), (Lengths { 126, 50, 174 }));
    // Only one divider is left between the visible panes, so the third starts at 126 + 12.
    EXPECT_EQ(itemAt(split, 2)->getView()->getFrame().origin.x, 138);

    middle->setValueForKey(GNNumber::createWithBool(false), str("isCollapsed"));
    split->resizeSubviews();
    EXPECT_EQ(middle->getView()->getSuperview(), split);
    GNList* subviews = split->getSubviews();
    EXPECT_EQ(subviews->getCount(), 3);
}

TEST_F(GNSplitViewTest, TheGeometryHoldsOneLengthPerPaneAndRestoresOnlyWhatMatches)
{
    // Each case needs a fresh split view, because setting a geometry changes it. The visible panes
    // and their one divider fill the 312 exactly (100 + 12 + 200), so the layout leaves the
    // lengths alone.
    auto makeSplit = [] {
        GNSplitView* split = splitViewWith(true, 312, 100, { { 100 }, { 50 }, { 200 } });
        itemAt(split, 1)->setCollapsed(true);
        split->resizeSubviews();
        return split;
    };
    GNSplitView* shown = makeSplit();
    auto* geometry = dynamic_cast<GNDictionary*>(shown->getGeometry());
    ASSERT_NE(geometry, nullptr);
    // There is an entry for the collapsed pane too, with -1 in place of its length, so that
    // positions in the list match positions among the items.
    EXPECT_EQ(numbersOf(dynamic_cast<GNList*>(geometry->getObjectForKey(str("items")))),
        (std::vector<int32_t> { 100, -1, 200 }));
    auto* vertical = dynamic_cast<GNNumber*>(geometry->getObjectForKey(str("isVertical")));
    ASSERT_NE(vertical, nullptr);
    EXPECT_TRUE(vertical->getBoolValue());

    // A null argument leaves its key out altogether, so that a case can describe a dictionary
    // without an orientation.
    auto dictionary = [](GNObject* items, GNObject* isVertical) {
        GNDictionary* made = GNDictionary::create();
        if (items)
            made->setObjectForKey(items, str("items"));
        if (isVertical)
            made->setObjectForKey(isVertical, str("isVertical"));
        return made;
    };
    struct Case {
        const char* what;
        GNObject* geometry;
        Lengths expected;  // widths
        bool vertical;
    };
    // The number of entries is right and only the last one has the wrong type. The expected widths
    // are the old ones throughout: the valid 150 at the front must not be applied, since lengths
    // are restored together or not at all.
    GNList* withText = numberList({ 150, -1 });
    withText->addObject(str("150"));
    const Case kCases[] = {
        // The collapsed pane's entry is -1: its view keeps its length.
        { "lengths of the visible panes", dictionary(numberList({ 150, -1, 150 }), nullptr), { 150, 50, 150 }, true },
        { "a wrong number of entries", dictionary(numberList({ 150, 150 }), nullptr), { 100, 50, 200 }, true },
        { "an entry that is no number", dictionary(withText, nullptr), { 100, 50, 200 }, true },
        { "no dictionary", numberList({ 150, -1, 150 }), { 100, 50, 200 }, true },
        { "nothing", nullptr, { 100, 50, 200 }, true },
        // The orientation found before the damage still counts.
        { "a damaged entry after the orientation",
            dictionary(numberList({ 1, 2 }), GNNumber::createWithBool(false)), { 100, 50, 200 }, false },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        GNSplitView* split = makeSplit();
        split->setGeometry(c.geometry);
        EXPECT_EQ(split->isVertical(), c.vertical);
        // The widths are read directly because lengthsOf would return heights once the last case
        // has turned the split. Those widths also show that setGeometry does not lay out the panes
        // at once: stacked, the visible ones would span the full 312.
        Lengths widths;
        for (int32_t i = 0; i < 3; ++i)
            widths.push_back(itemAt(split, i)->getView()->getFrame().size.width);
        EXPECT_EQ(widths, c.expected);
    }
}

TEST_F(GNSplitViewTest, ThePreferencesKeepTheGeometryAndReadTheOlderBareList)
{
    GNPreferences* preferences = useTestPreferences();
    ASSERT_NE(preferences, nullptr);
    GNString* key = str("SplitViewTestGeometry");
    struct Case {
        const char* what;
        GNObject* stored;  // null: what the split view saved itself
        Lengths expected;
    };
    const Case kCases[] = {
        { "saved by the split view", nullptr, { 150, 50, 150 } },
        // Older programs stored the pane lengths alone.
        { "a bare list of lengths", numberList({ 120, -1, 180 }), { 120, 50, 180 } },
        { "a text", str("120,180"), { 100, 50, 200 } },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        GNSplitView* split = splitViewWith(true, 312, 100, { { 100 }, { 50 }, { 200 } });
        itemAt(split, 1)->setCollapsed(true);
        split->resizeSubviews();
        // Saving and restoring both go by this key, so it has to be set before either. All cases
        // use the same key, and each writes its own value before it reads.
        split->setGeometryPreferencesKey(key);
        if (c.stored) {
            preferences->setObjectForKey(c.stored, key);
        } else {
            split->setGeometry(GNDictionary::createWithObjectsAndKeys(numberList({ 150, -1, 150 }), str("items")));
            split->saveGeometryToPreferences();
            // Puts other lengths in place after saving. Without this step the panes would already
            // stand at 150 and the case would pass even if restoring did nothing.
            split->setGeometry(GNDictionary::createWithObjectsAndKeys(numberList({ 100, -1, 200 }), str("items")));
        }
        split->restoreGeometryFromPreferences();
        Lengths widths;
        for (int32_t i = 0; i < 3; ++i)
            widths.push_back(itemAt(split, i)->getView()->getFrame().size.width);
        EXPECT_EQ(widths, c.expected);
    }
    // Without a key nothing is stored.
    GNSplitView* unnamed = splitViewWith(true, 312, 100, { { 150 }, { 150 } });
    // This split view has no key of its own. The marker under the key used above must therefore
    // survive its attempt to save.
    preferences->setObjectForKey(str("kept"), key);
    unnamed->saveGeometryToPreferences();
    EXPECT_EQ(textOf(dynamic_cast<GNString*>(preferences->getObjectForKey(key))), "kept");
}

TEST_F(GNSplitViewTest, AStackedPaneThatChangesHeightTakesItFromItsSiblings)
{
    // Three stacked panes of 100 (at least 50) in a split view 324 high.
    struct Case {
        const char* what;
        float dh;  // asked by the middle pane
        Lengths expected;
        float splitHeight;
    };
    // The siblings share the change equally because they are equally long. When the middle pane
    // grows by 40 each gives 20, and 80 + 140 + 80 with two dividers is 324 again, so the split
    // view keeps its height.
    const Case kCases[] = {
        { "growing", 40, { 80, 140, 80 }, 324 },
        { "shrinking", -40, { 120, 60, 120 }, 324 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        GNSplitView* split = splitViewWith(false, 324, 300, { { 100, 50 }, { 100, 50 }, { 100, 50 } });
        split->resizeSubviews();
        GNView* middle = itemAt(split, 1)->getView();
        // Only asks whether the change is possible; the change itself is made by setFrameSize
        // below.
        EXPECT_TRUE(split->canResizeSubview(middle, 0, c.dh, middle));
        // Lets the pane's own change of size reach the split view, which then has to adjust the
        // siblings. It must be set before the size changes.
        middle->setAutoresizesSuperview(true);
        middle->setFrameSize(300, 100 + c.dh);
        EXPECT_EQ(lengthsOf(split), c.expected);
        EXPECT_EQ(split->getFrame().size.height, c.splitHeight);
        // Two dividers lie above the third pane, hence the 24: when the middle one grows, 80 + 140
        // + 24 puts it at 244.
        EXPECT_EQ(itemAt(split, 2)->getView()->getFrame().origin.y, c.expected[0] + c.expected[1] + 24);
        // The pane's limits are its own again.
        EXPECT_EQ(itemAt(split, 1)->getMinSize().height, 50);
        EXPECT_EQ(itemAt(split, 1)->getMaxSize().height, 16000);
    }

    // More than the siblings can give: the split view itself must grow,
    // which its autoresizing mask allows or not.
    struct Asked {
        const char* what;
        bool vertical;
        float dh;
        int32_t mask;
        bool answer;
    };
    // Each sibling can give 50, so 100 in all; the remaining 50 of 150 must come from the split
    // view's own height. A shrink by 60 would leave 40, under the minimum of 50, and is refused.
    // Side by side, the height lies across the axis and no sibling can give any of it, so even 10
    // depends on the mask.
    const Asked kAsked[] = {
        { "too much, fixed height", false, 150, GNViewWidthSizable, false },
        { "too much, sizable", false, 150, GNViewHeightSizable, true },
        { "below the pane's minimum", false, -60, 0, false },
        { "side by side, fixed height", true, 10, GNViewWidthSizable, false },
        { "side by side, sizable", true, 10, GNViewHeightSizable, true },
    };
    for (const Asked& c : kAsked) {
        SCOPED_TRACE(c.what);
        GNSplitView* split = splitViewWith(c.vertical, 324, 300, { { 100, 50 }, { 100, 50 }, { 100, 50 } });
        split->resizeSubviews();
        split->setAutoresizingMask(c.mask);
        GNView* middle = itemAt(split, 1)->getView();
        EXPECT_EQ(split->canResizeSubview(middle, 0, c.dh, middle), c.answer);
    }
}

TEST_F(GNSplitViewTest, TheInterfaceEditorAddsPanesAndTurnsTheSplitByName)
{
    GNSplitView* split = splitViewWith(false, 212, 300, { { 100 }, { 100 } });
    split->resizeSubviews();
    // Slot 0 belongs to the return value, so the argument goes into slot 1. The signature has to
    // be set before the value, as it tells what the slot holds.
    GNInvocationArguments slots;
    ASSERT_TRUE(slots.setSignature("vb", nullptr));
    bool vertical = true;
    slots.setValueBytes(1, &vertical);
    EXPECT_TRUE(split->performSelectorWithArguments("_editIsVertical", &slots).handled);
    EXPECT_TRUE(split->isVertical());
    // Side by side the panes share the width of 300: 144 each.
    EXPECT_EQ(lengthsOf(split), (Lengths { 144, 144 }));

    GNBoxView* added = GNBoxView::create();
    added->setFrame(0, 0, 30, 212);
    ASSERT_TRUE(slots.setSignature("v@", nullptr));
    // The slot takes the address of a pointer. The box is converted to GNView* first, so that the
    // bytes read from there are a pointer of the type a view argument has.
    GNView* argument = added;
    slots.setValueBytes(1, &argument);
    EXPECT_TRUE(split->performSelectorWithArguments("_editItemsByAddingView", &slots).handled);
    ASSERT_EQ(split->getItems()->getCount(), 3);
    GNSplitViewItem* item = itemAt(split, 2);
    EXPECT_EQ(split->getItemForView(added), item);
    EXPECT_EQ(added->getSuperview(), split);
    // The new pane takes its minimum in both directions from the view's preferred size and not
    // from the frame of 30 x 212 set above.
    EXPECT_EQ(item->getMinSize().width, added->getPreferredSize().width);
    EXPECT_EQ(item->getMinSize().height, added->getPreferredSize().height);
    EXPECT_FALSE(item->isCollapsed());
}

TEST_F(GNSplitViewTest, BothArchivesKeepThePanes)
{
    GNSplitView* split = splitViewWith(true, 312, 100, { { 100, 40, 500, false }, { 200 } });
    split->resizeSubviews();
    // Collapsed after the layout and with no other layout following, so the first pane still has
    // its width of 100 and its divider at 100 when the archives are written.
    itemAt(split, 1)->setCollapsed(true);
    itemAt(split, 1)->setCanCollapse(true);
    itemAt(split, 0)->setAutoscrollingKind(2);
    split->setGeometryPreferencesKey(str("Panes"));
    // One set of checks serves both archives, so they must keep the same things. A failed ASSERT
    // leaves only this lambda, and the other archive is still tried.
    auto check = [](GNSplitView* decoded) {
        ASSERT_NE(decoded, nullptr);
        EXPECT_TRUE(decoded->isVertical());
        EXPECT_EQ(textOf(decoded->getGeometryPreferencesKey()), "Panes");
        ASSERT_EQ(decoded->getItems()->getCount(), 2);
        GNSplitViewItem* first = itemAt(decoded, 0);
        GNSplitViewItem* second = itemAt(decoded, 1);
        EXPECT_EQ(first->getMinSize().width, 40);
        EXPECT_EQ(first->getMaxSize().width, 500);
        EXPECT_FALSE(first->prefersResizing());
        EXPECT_EQ(first->getAutoscrollingKind(), 2);
        EXPECT_EQ(first->getDividerRect().origin.x, 100);
        EXPECT_EQ(first->getDividerRect().size.width, 12);
        ASSERT_NE(first->getView(), nullptr);
        EXPECT_EQ(first->getView()->getFrame().size.width, 100);
        EXPECT_EQ(first->getView()->getSuperview(), decoded);
        EXPECT_TRUE(second->isCollapsed());
        EXPECT_TRUE(second->canCollapse());
        EXPECT_TRUE(second->prefersResizing());
    };
    const std::initializer_list<const char*> classes { "GNSplitView", "GNSplitViewItem", "GNView", "GNString" };
    {
        SCOPED_TRACE("binary");
        check(binaryRoundTrip<GNSplitView>(split, classes));
    }
    {
        SCOPED_TRACE("key-value");
        // An object of another class becomes null in the cast and is caught by the first check.
        check(dynamic_cast<GNSplitView*>(keyValueUnarchivedGraph(keyValueArchivedGraph(split), classes)));
    }
}

TEST_F(GNSplitViewTest, ADamagedPaneListIsDroppedWithALogLine)
{
    GNSplitView* split = splitViewWith(true, 312, 100, { { 150 }, { 150 } });
    // Two kinds of damage are put straight into the list: an object of another class, and a real
    // item that has no view. Both must be gone after decoding, leaving the two good panes.
    split->getItems()->addObject(str("no pane"));
    split->getItems()->addObject(GNSplitViewItem::create());  // without a view
    LogCapture log;
    auto* decoded = binaryRoundTrip<GNSplitView>(split, { "GNSplitView", "GNSplitViewItem", "GNView", "GNString" });
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->getItems()->getCount(), 2);
    EXPECT_TRUE(log.contains("GNSplitView: a pane that is no split-view item or has no view was dropped."));
    // The remaining panes must still work as a split view: the extra 100 is shared equally between
    // two panes of 150, and 200 + 12 + 200 fills the new width.
    decoded->setFrameSize(412, 100);
    EXPECT_EQ(lengthsOf(decoded), (Lengths { 200, 200 }));
}

// --- In a window ----------------------------------------------------------------------------

namespace {

// A shown window whose content is one split view; the panes are boxes.
class GNSplitViewWindowTest : public WindowTest {
protected:
    void show(bool vertical, float length, float cross, const std::vector<Pane>& panes)
    {
        // The window's content has exactly the size of the split view. A new window is made on
        // every call, so a test that calls this again has to close and release the earlier one
        // first.
        window = makeTopLevelWindow(vertical ? length : cross, vertical ? cross : length);
        split = splitViewWith(vertical, length, cross, panes);
        // Lets the split view follow the window's content in both directions, which the tests that
        // turn the split around need when the window changes its size.
        split->setAutoresizingMask(GNViewWidthSizable | GNViewHeightSizable);
        split->resizeSubviews();
        window->getRootView()->addSubview(split);
        window->makeKeyAndOrderFront();
        dispatchPending();
    }

    void TearDown() override
    {
        // Null when a test has already closed its last window; releasing it a second time here
        // would be an error.
        if (window) {
            window->orderOut();
            window->release();
        }
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        WindowTest::TearDown();
    }

    // Presses at `from` along the axis (in the middle across it), moves
    // through `to` and releases.
    void drag(float from, const std::vector<float>& to)
    {
        bool vertical = split->isVertical();
        float middle = 20;
        pointAt(split, vertical ? from : middle, vertical ? middle : from);
        display->pressButton(1);
        for (float at : to)
            pointAt(split, vertical ? at : middle, vertical ? middle : at);
        display->releaseButton(1);
        // Works off the injected events, so that the drag is over when this returns and the caller
        // can read the final lengths at once.
        dispatchPending();
    }

    GNWindow* window = nullptr;
    GNSplitView* split = nullptr;
};

} // namespace

TEST_F(GNSplitViewWindowTest, ADraggedDividerResizesBothNeighboursNeverBelowTheirMinimum)
{
    struct Case {
        const char* what;
        bool vertical;
        float press;
        std::vector<float> moves;
        // The two lengths add up to 400. A press at 105 grabs the divider 5 from its edge, so a
        // pointer at 155 puts it at 150 and leaves 250. A pointer at 5 counts as 55, which gives
        // the minimum of 50; one at 400 counts as 325, which gives 320 and 80.
        Lengths expected;
        // Counts the moves that change a length, not the pointer events. For 300, 400, 411 the
        // divider goes to 295 and then 320; the third move is held at the same limit, changes
        // nothing and is not announced.
        int resizes;  // announced while dragging
    };
    // Panes of 100 (at least 50) and 300 (at least 80): the divider spans
    // 100 to 111. A press at 105 keeps the pointer within 55 ... 325.
    const Case kCases[] = {
        { "to the right", true, 105, { 155 }, { 150, 250 }, 1 },
        { "past the left neighbour's minimum", true, 105, { 5 }, { 50, 350 }, 1 },
        { "past the right neighbour's minimum", true, 105, { 300, 400, 411 }, { 320, 80 }, 2 },
        { "there and back", true, 111, { 200, 111 }, { 100, 300 }, 2 },
        { "stacked, upward past the minimum", false, 100, { 0 }, { 50, 350 }, 1 },
        // A press beside the dividers moves nothing.
        { "a press inside a pane", true, 60, { 200 }, { 100, 300 }, 0 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        show(c.vertical, 412, 60, { { 100, 50 }, { 300, 80 } });
        GNOwned<SplitViewListener> listener = SplitViewListener::allocAndInit();
        // Showing the window has laid out the panes and may have queued announcements. They are
        // delivered before the listener registers, so that it counts the drag alone.
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        listener->listenTo(split);
        drag(c.press, c.moves);
        EXPECT_EQ(lengthsOf(split), c.expected);
        // The second pane starts after the first and its divider.
        GNRect second = itemAt(split, 1)->getView()->getFrame();
        EXPECT_EQ(c.vertical ? second.origin.x : second.origin.y, c.expected[0] + 12);
        GNRect divider = itemAt(split, 0)->getDividerRect();
        EXPECT_EQ(c.vertical ? divider.origin.x : divider.origin.y, c.expected[0]);
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        EXPECT_EQ(listener->resizes, c.resizes);
        // A drag that resized something ends with one finishing notification, however many moves
        // it had. A press that missed the divider ends with none.
        EXPECT_EQ(listener->finishes, c.resizes > 0 ? 1 : 0);
        window->orderOut();
        window->release();
        // The pointer is cleared because TearDown releases whatever window it still finds here.
        window = nullptr;
    }
}

TEST_F(GNSplitViewWindowTest, TurningTheSplitAroundGrowsTheWindowForThePanes)
{
    // Two stacked panes of 300 x 94 (at least 50 x 40) in a window of
    // 300 x 200: side by side they need 612 x 94.
    show(false, 200, 300, { { 94, 40 }, { 94, 40 } });
    // The helper sets limits along the axis only and leaves a minimum of 1 across it. Turning the
    // split makes the width the axis, so both directions get a real minimum first.
    for (int32_t i = 0; i < 2; ++i)
        itemAt(split, i)->setMinSize(GNSize { 50, 40 });
    GNAction* action = GNAction::createWithName(str("makeVertical"));
    // Sent as an action by name, the way a menu item or a button would reach the split view.
    split->performAction(action);
    EXPECT_TRUE(split->isVertical());
    // The panes keep their size of 300 x 94 when the split turns. Side by side they need 300 + 12
    // + 300 in width and a single 94 in height, so the window grows one way and shrinks the other.
    EXPECT_EQ(window->getContentSize().width, 612);
    EXPECT_EQ(window->getContentSize().height, 94);
    EXPECT_EQ(split->getFrame().size.width, 612);
    EXPECT_EQ(lengthsOf(split), (Lengths { 300, 300 }));
    EXPECT_EQ(itemAt(split, 1)->getView()->getFrame().origin.x, 312);

    // Turning back stacks the same panes again: 94 + 12 + 94 gives the 200 of the start, and the
    // width returns to 300.
    split->performAction(GNAction::createWithName(str("makeHorizontal")));
    EXPECT_FALSE(split->isVertical());
    EXPECT_EQ(window->getContentSize().width, 300);
    EXPECT_EQ(window->getContentSize().height, 200);
    EXPECT_EQ(lengthsOf(split), (Lengths { 94, 94 }));
}

TEST_F(GNSplitViewWindowTest, TurningASplitWithoutAVisiblePaneDoesNothing)
{
    for (bool withPanes : { false, true }) {
        SCOPED_TRACE(withPanes ? "every pane collapsed" : "no pane");
        // An empty split view and one with only collapsed panes must behave alike: neither has a
        // visible pane from which a size for the window could be worked out.
        show(false, 200, 300, withPanes ? std::vector<Pane> { { 94 }, { 94 } } : std::vector<Pane> {});
        for (int32_t i = 0; i < split->getItems()->getCount(); ++i)
            itemAt(split, i)->setCollapsed(true);
        split->resizeSubviews();
        // Both sizes are kept for comparison, since turning a split can change the window's size.
        // With no pane to measure, the content size and its lower limit must stay as they are.
        GNSize before = window->getContentSize();
        GNSize minimum = window->getMinContentSize();
        split->makeVertical();
        split->makeHorizontal();
        EXPECT_FALSE(split->isVertical());
        EXPECT_EQ(window->getContentSize().width, before.width);
        EXPECT_EQ(window->getContentSize().height, before.height);
        EXPECT_EQ(window->getMinContentSize().width, minimum.width);
        EXPECT_EQ(window->getMinContentSize().height, minimum.height);
        EXPECT_EQ(split->getItems()->getCount(), withPanes ? 2 : 0);
        window->orderOut();
        window->release();
        window = nullptr;
    }
}

// --- Drawing ------------------------------------------------------------------------------------

namespace {

class GNSplitViewDrawingTest : public DrawingTest { };

} // namespace

// Two boxes side by side and two stacked, with the native look's grip on
// each divider.
TEST_F(GNSplitViewDrawingTest, TheDividerShowsTheNativeGrip)
{
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    ASSERT_NE(look, nullptr);
    // The stored picture shows this one look. With any other, the comparison at the end would say
    // nothing about the divider, so the test stops here.
    ASSERT_TRUE(look->getIdentifier()->isEqualToCString("WindowsAppearance"));
    GNGraphicsContext* context = contextOn(200, 132);
    look->drawWindowBackground(context, GNRect { { 0, 0 }, { 200, 132 } }, GNRect { { 0, 0 }, { 200, 132 } });
    struct Placed {
        bool vertical;
        float x;
    };
    for (Placed placed : { Placed { true, 0 }, Placed { false, 100 } }) {
        // Both split views are 92 x 132 in size. Side by side the panes fill it exactly, 40 + 12 +
        // 40; stacked, they have 40 to spare and grow to 60 each in the layout below.
        GNSplitView* split = splitViewWith(placed.vertical, placed.vertical ? 92 : 132, placed.vertical ? 132 : 92,
            { { 40 }, { 40 } });
        for (int32_t i = 0; i < 2; ++i) {
            GNBoxView* box = GNBoxView::create();
            // The box takes over the frame of the plain view it replaces, so that the layout
            // starts from the lengths the helper set.
            box->setFrame(itemAt(split, i)->getView()->getFrame());
            itemAt(split, i)->setView(box);
        }
        split->resizeSubviews();
        // Moves the split view without changing its size: one covers 4 to 96, the other 104 to
        // 196, so they lie apart on the 200 wide picture.
        split->setFrame(placed.x + 4, 0, split->getFrame().size.width, split->getFrame().size.height);
        context->saveGraphicsState();
        // No window does the drawing, so the test itself moves the origin to where the split view
        // lies. Saving and restoring around it keeps the shifts from adding up; otherwise the
        // second would be drawn at 108 and not at 104.
        context->translateBy(placed.x + 4, 0);
        // Draws the split view itself, with its divider; the boxes are subviews and are drawn by
        // the next call.
        split->drawRect(split->getBounds());
        split->drawSubviewsInRect(split->getBounds());
        context->restoreGraphicsState();
    }
    // The comparison answers with a text that is empty when the pictures match, so a failure
    // prints its own explanation.
    EXPECT_EQ(compareWithGolden(finishDrawing(), testDataFolder(__FILE__), "SplitViewDividers"), "");
}
