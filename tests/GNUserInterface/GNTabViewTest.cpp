// Tab views: the tab rectangles, which item is selected after insertions and
// removals, clicks and keys in a window, the stored selection, the tab texts,
// the pop-up and button modes, keyboard navigation through the page, both
// archives and the tabs drawn in the native look and in the test skin.
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNStringEncoding.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNBitmapAppearance.h"
#include "GNUserInterface/GNBoxView.h"
#include "GNUserInterface/GNButton.h"
#include "GNUserInterface/GNControlMatrix.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNTabView.h"
#include "GNUserInterface/GNTabViewDelegate.h"
#include "GNUserInterface/GNTabViewItem.h"
#include "GNUserInterface/GNWindow.h"
#include "tests/GNUserInterface/DrawingFixture.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/ArchiveRoundTrip.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// Writes down what the tab view tells it, one word per call with the index
// of the item the call names ("will 1", "did 1", "change").
class RecordingTabDelegate : public GNObject, public GNTabViewDelegate {
    // Both bases matter: setDelegate takes a GNObject, and keeps it when it is a GNTabViewDelegate
    // as well. A plain GNObject is refused, as the delegate test shows.
    GN_DECLARE_CLASS(RecordingTabDelegate)
public:
    void tabViewWillSelectItem(GNTabView* tabView, GNTabViewItem* item) override
    {
        // The index is looked up during the call. Without an item it is -1, so selectItem(nullptr)
        // is written down as "will -1" and "did -1".
        calls.push_back("will " + std::to_string(tabView->getIndexOfItem(item)));
        // The old page is still in place when the delegate hears of the change.
        pageShownBeforeChange = tabView->getSubviews()->getCount() > 0;
    }
    void tabViewDidSelectItem(GNTabView* tabView, GNTabViewItem* item) override
    {
        calls.push_back("did " + std::to_string(tabView->getIndexOfItem(item)));
    }
    void tabViewDidChange(GNTabView*) override { calls.push_back("change"); }

    std::vector<std::string> calls;
    // Overwritten by each "will" call, so it tells about the latest one.
    bool pageShownBeforeChange = false;
};

GN_DEFINE_CLASS(RecordingTabDelegate, GNObject) { }

// An item whose page is a plain view named by its title (autoreleased).
GNTabViewItem* itemTitled(const char* title)
{
    // The frame is just a starting size. The tab view lays the page out anew when it shows it, for
    // example to 310 by 172 in a tab view 310 by 200.
    GNView* page = GNView::create();
    page->setFrame(0, 0, 100, 50);
    return GNTabViewItem::createWithView(page, str(title));
}

// A tab view `width` wide and 200 high with one item per title (autoreleased).
GNTabView* tabViewWith(float width, const std::vector<const char*>& titles)
{
    // The first item added becomes the selected one and later ones leave it so, which means
    // callers get a tab view with its first title selected, or with no selection when the list is
    // empty.
    GNTabView* tabs = GNTabView::create();
    tabs->setFrame(0, 0, width, 200);
    for (const char* title : titles)
        tabs->addItem(itemTitled(title));
    return tabs;
}

// Gives "none" when nothing is selected, so that the tables can expect this state like a title.
std::string selectedTitle(GNTabView* tabs)
{
    GNTabViewItem* item = tabs->getSelectedItem();
    return item ? textOf(item->getTitle()) : "none";
}

class GNTabViewTest : public PoolTest { };

} // namespace

TEST_F(GNTabViewTest, TabsShareTheWidthLessFiveOnEachSide)
{
    struct Case {
        float width;
        int32_t items;
        std::vector<float> xs;
        float tabWidth;
    };
    // Tab width is (width - 10) / items, rounded down to whole units, and tabs start at x 5. For
    // 311 and three items 301 / 3 gives 100, so the last tab ends at 305 and 6 units stay free at
    // the right instead of 5.
    const Case kCases[] = {
        { 310, 3, { 5, 105, 205 }, 100 },     // the width less 10 divides evenly
        { 311, 3, { 5, 105, 205 }, 100 },     // a remainder is left over at the right
        { 310, 4, { 5, 80, 155, 230 }, 75 },  // whole units: 300 / 4
        { 110, 1, { 5 }, 100 },               // one tab across the strip
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.width << " wide, " << c.items << " items");
        std::vector<const char*> titles(static_cast<size_t>(c.items), "Tab");
        GNTabView* tabs = tabViewWith(c.width, titles);
        for (int32_t i = 0; i < c.items; ++i) {
            GNRect tab = tabs->getTabRectAtIndex(i);
            // Exact comparison of floats is fine here, because the expected positions and sizes
            // are whole numbers.
            EXPECT_EQ(tab.origin.x, c.xs[static_cast<size_t>(i)]);
            EXPECT_EQ(tab.origin.y, 0);
            EXPECT_EQ(tab.size.width, c.tabWidth);
            EXPECT_EQ(tab.size.height, 28);
        }
    }
}

TEST_F(GNTabViewTest, InsertingAndRemovingMoveTheSelectionAsAUserExpects)
{
    struct Case {
        const char* what;
        std::vector<const char*> titles;
        int32_t selectBefore;  // -1: leave the first insertion's choice
        int32_t removed;
        std::string selectedAfter;
    };
    // When the selected item goes, the one that moves into its index takes over: removing B at 1
    // from A, B, C selects C, now at 1. Behind the last item nothing moves up, so removing C at 2
    // falls back to B.
    const Case kCases[] = {
        { "the selected last item hands over to the one before", { "A", "B", "C" }, 2, 2, "B" },
        { "a selected middle item hands over to the one after", { "A", "B", "C" }, 1, 1, "C" },
        { "the selected first item hands over to the one after", { "A", "B", "C" }, -1, 0, "B" },
        { "an unselected item leaves the selection alone", { "A", "B", "C" }, 2, 0, "C" },
        { "the only item leaves nothing selected", { "A" }, -1, 0, "none" },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        GNTabView* tabs = tabViewWith(310, c.titles);
        // The first insertion selected the first item; later ones left it.
        EXPECT_EQ(selectedTitle(tabs), "A");
        if (c.selectBefore >= 0)
            tabs->selectItemAtIndex(c.selectBefore);
        // Holds the item past its removal, so that its tab view, index and page can still be asked
        // for below.
        GNRef<GNTabViewItem> removed(tabs->getItemAtIndex(c.removed));
        tabs->removeItem(removed);
        EXPECT_EQ(selectedTitle(tabs), c.selectedAfter);
        EXPECT_EQ(removed->getTabView(), nullptr);
        EXPECT_EQ(tabs->getIndexOfItem(removed), -1);
        // Only the selected item's page is in the view tree.
        GNTabViewItem* selected = tabs->getSelectedItem();
        // In the mode a new tab view starts with, the tabs are drawn and not made of subviews, so
        // the shown page is the one subview to count.
        EXPECT_EQ(tabs->getSubviews()->getCount(), selected ? 1 : 0);
        if (selected)
            EXPECT_EQ(selected->getView()->getSuperview(), tabs);
        // Holds for both kinds of removal: the selected item's page is taken out of the tree, and
        // an unselected one's was not in it.
        EXPECT_EQ(removed->getView()->getSuperview(), nullptr);
    }
}

TEST_F(GNTabViewTest, SelectingPlacesThePageUnderTheTabsAndTellsTheDelegate)
{
    GNTabView* tabs = tabViewWith(310, { "A", "B" });
    // Set after the items were added, so the additions of A and B and the selection of A are not
    // among the recorded calls.
    GNRef<RecordingTabDelegate> delegate = RecordingTabDelegate::create();
    tabs->setDelegate(delegate);
    tabs->selectItemAtIndex(1);
    tabs->selectItemAtIndex(1);  // already selected: nothing
    tabs->addItem(itemTitled("C"));
    tabs->selectItem(nullptr);
    // In order: selecting B gives "will 1" and "did 1", selecting it again gives nothing, adding C
    // gives "change" without a selection, and selecting null gives the pair with -1.
    EXPECT_EQ(delegate->calls, (std::vector<std::string> { "will 1", "did 1", "change", "will -1", "did -1" }));
    // Comes from the last "will" call, the one for null, at which B's page was still a subview.
    EXPECT_TRUE(delegate->pageShownBeforeChange);
    EXPECT_EQ(tabs->getSubviews()->getCount(), 0);

    tabs->selectItemAtIndex(2);
    GNRect page = tabs->getItemAtIndex(2)->getView()->getFrame();
    EXPECT_EQ(page.origin.y, 28);
    EXPECT_EQ(page.size.width, 310);
    // 200 high less the 28 of the tab strip.
    EXPECT_EQ(page.size.height, 172);
    // Without tabs the page takes the whole tab view.
    tabs->setControlMode(0);
    // Read again because the rectangle fetched earlier is a copy and does not follow the new
    // layout.
    page = tabs->getItemAtIndex(2)->getView()->getFrame();
    EXPECT_EQ(page.origin.y, 0);
    EXPECT_EQ(page.size.height, 200);

    // A delegate that is no GNTabViewDelegate is not kept.
    tabs->setDelegate(GNObject::create());
    EXPECT_EQ(tabs->getDelegate(), nullptr);
}

TEST_F(GNTabViewTest, AStoredSelectionIsHeldToTheItemsThere)
{
    // Packs the index the way getGeometry stores it. It takes any object, so that a row can put a
    // text where a number belongs.
    auto stored = [](GNObject* index) {
        GNDictionary* geometry = GNDictionary::create();
        geometry->setObjectForKey(index, str("selectedItemIndex"));
        return geometry;
    };
    struct Case {
        const char* what;
        GNObject* geometry;
        int32_t items;
        std::string selected;
    };
    // An index past the end is held to the last item, so 7 with three items becomes 2. An object
    // of the wrong kind, be it the value or the whole geometry, is ignored and leaves the A that
    // the first insertion selected.
    const Case kCases[] = {
        { "7 with three items selects the third", stored(GNNumber::createWithInt(7)), 3, "C" },
        { "1 selects the second", stored(GNNumber::createWithInt(1)), 3, "B" },
        { "-1 leaves the selection", stored(GNNumber::createWithInt(-1)), 3, "A" },
        { "a text instead of a number changes nothing", stored(str("2")), 3, "A" },
        { "no dictionary changes nothing", str("selectedItemIndex"), 3, "A" },
        { "an empty tab view stays empty", stored(GNNumber::createWithInt(2)), 0, "none" },
    };
    const std::vector<const char*> titles { "A", "B", "C" };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Takes the first c.items titles; 0 gives an empty range and so a tab view without items.
        GNTabView* tabs = tabViewWith(310, std::vector<const char*>(titles.begin(), titles.begin() + c.items));
        tabs->setGeometry(c.geometry);
        EXPECT_EQ(selectedTitle(tabs), c.selected);
        auto* geometry = dynamic_cast<GNDictionary*>(tabs->getGeometry());
        ASSERT_NE(geometry, nullptr);
        auto* number = dynamic_cast<GNNumber*>(geometry->getObjectForKey(str("selectedItemIndex")));
        ASSERT_NE(number, nullptr);
        // The stored number is the index actually in effect, not the one passed in: after 7 it
        // reads back as 2. It is stored for the empty tab view as well.
        EXPECT_EQ(number->getIntValue(), tabs->getIndexOfSelectedItem());
    }
}

TEST_F(GNTabViewTest, TheTabTextAddsTheAdditionalTitleInParentheses)
{
    struct Case {
        const char* title;
        const char* additional;
        const char* text;
    };
    // A null row leaves the additional title unset and gives no parentheses, while an empty text
    // counts as set and gives "Keys()".
    const Case kCases[] = {
        { "A", "B", "A(B)" },
        { "Keys", nullptr, "Keys" },
        { "Keys", "", "Keys()" },
        { "Grüße", "Ω", "Grüße(Ω)" },  // beyond Latin 1
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.text);
        GNTabViewItem* item = itemTitled(c.title);
        // Replaces the title that itemTitled made without naming an encoding, so that the bytes of
        // "Grüße" are read as UTF-8.
        item->setTitle(GNString::createWithCStringInEncoding(c.title, GNStringEncodingUTF8));
        if (c.additional)
            item->setAdditionalTitle(GNString::createWithCStringInEncoding(c.additional, GNStringEncodingUTF8));
        EXPECT_EQ(item->getTabText()->getUTF8String(), c.text);
    }
}

TEST_F(GNTabViewTest, ThePopUpAndTheButtonRowListTheItemsAndSelectThem)
{
    struct Case {
        int32_t mode;
        GNRect frame;
    };
    // Mode 2 shows a pop-up button, mode 3 a row of buttons. The pop-up is inset by 28 - 18 = 10
    // on both sides, so it starts at x 10 and is 310 - 20 = 290 wide; the row takes the full
    // width.
    const Case kCases[] = {
        { 2, { { 10, 0 }, { 290, 18 } } },  // inset by the tab height less 18
        { 3, { { 0, 0 }, { 310, 18 } } },   // across the top
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mode);
        GNTabView* tabs = tabViewWith(310, { "Sound", "Keys", "Files" });
        tabs->setControlMode(c.mode);
        GNControl* control = tabs->getControl();
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->getSuperview(), tabs);
        EXPECT_TRUE(GNEqualRects(control->getFrame(), c.frame));
        EXPECT_EQ(control->getAutoresizingMask(), 34);
        // The control's value is the index of the selected item, here the first one.
        EXPECT_EQ(control->getIntValue(), 0);
        std::vector<std::string> titles;
        if (auto* popUp = dynamic_cast<GNPopUpButton*>(control)) {
            for (int32_t i = 0; i < popUp->getItemCount(); ++i)
                titles.push_back(textOf(popUp->getItemTitleAtIndex(i)));
        } else {
            // Anything but a pop-up has to be the matrix; the loop below relies on that when it
            // casts the subviews to controls and reads one title from each.
            ASSERT_NE(dynamic_cast<GNControlMatrix*>(control), nullptr);
            for (int32_t i = 0; i < control->getSubviews()->getCount(); ++i)
                titles.push_back(textOf(static_cast<GNControl*>(control->getSubviews()->getObjectAtIndex(i))->getTitle()));
        }
        EXPECT_EQ(titles, (std::vector<std::string> { "Sound", "Keys", "Files" }));
        // The control's action reaches the tab view and selects its value.
        control->setIntValue(2);
        // Sends the new value, 2, to the tab view, which takes it as the index of the item to
        // select.
        control->sendAction();
        EXPECT_EQ(selectedTitle(tabs), "Files");
        // Selecting otherwise moves the control along.
        tabs->selectItemAtIndex(1);
        EXPECT_EQ(control->getIntValue(), 1);
        // The page sits under the tab-height strip in both modes.
        EXPECT_EQ(tabs->getItemAtIndex(1)->getView()->getFrame().origin.y, 28);
        // Back to tabs, the control leaves.
        GNRef<GNControl> kept(control);
        // The reference taken just before keeps the control alive after the tab view lets go of
        // it, so its superview can still be checked.
        tabs->setControlMode(1);
        EXPECT_EQ(tabs->getControl(), nullptr);
        EXPECT_EQ(kept->getSuperview(), nullptr);
    }
}

TEST_F(GNTabViewTest, AnOutsidePopUpIsFilledAndConnected)
{
    GNTabView* tabs = tabViewWith(310, { "Sound", "Keys" });
    tabs->selectItemAtIndex(1);
    GNPopUpButton* button = GNPopUpButton::create();
    // Must be gone after the filling: the count below is 2, not 3.
    button->addItemWithTitle(str("stale"));
    tabs->fillPopUpButton(button);
    ASSERT_EQ(button->getItemCount(), 2);
    EXPECT_EQ(textOf(button->getItemTitleAtIndex(0)), "Sound");
    EXPECT_EQ(button->getIntValue(), 1);
    // This button lies outside the tab view, so the responder is what ties it to the tabs. Filling
    // has to set it, or the action sent below would not arrive.
    EXPECT_EQ(button->getResponder(), tabs);
    button->setIntValue(0);
    button->sendAction();
    EXPECT_EQ(selectedTitle(tabs), "Sound");
    button->setResponder(nullptr);
    // A value the items no longer have selects nothing.
    GNControl* stale = GNControl::create();
    // A bare control with the same action name stands in for one whose list is out of date, since
    // its value can be set to an index that no item has.
    stale->setActionName(str("selectTabViewItem"));
    stale->setResponder(tabs);
    // 2 is the first index past the two items, and -1 lies before the first.
    for (int32_t value : { 2, -1 }) {
        SCOPED_TRACE(value);
        stale->setIntValue(value);
        stale->sendAction();
        EXPECT_EQ(selectedTitle(tabs), "Sound");
    }
    // The same control with a valid index does select, which shows that the two values before were
    // turned down for their range and not for a broken connection.
    stale->setIntValue(1);
    stale->sendAction();
    EXPECT_EQ(selectedTitle(tabs), "Keys");
    stale->setResponder(nullptr);
}

TEST_F(GNTabViewTest, SizeToFitTakesTheLargestWidthAndHeightSeparately)
{
    // The width of 120 comes from the first page and the height of 90 from the second, so neither
    // page alone has the size expected below.
    GNTabView* tabs = tabViewWith(310, { "A", "B" });
    tabs->getItemAtIndex(0)->getView()->setFrameSize(120, 40);
    tabs->getItemAtIndex(1)->getView()->setFrameSize(80, 90);
    tabs->sizeToFit();
    // The tab view takes exactly the largest page sizes; the height expected here has nothing
    // added for the tab strip.
    EXPECT_EQ(tabs->getFrame().size.width, 120);
    EXPECT_EQ(tabs->getFrame().size.height, 90);
    // Covers the second page too, which is not shown: sizing reaches the pages outside the view
    // tree.
    for (int32_t i = 0; i < 2; ++i) {
        GNSize size = tabs->getItemAtIndex(i)->getView()->getFrame().size;
        EXPECT_EQ(size.width, 120);
        EXPECT_EQ(size.height, 90);
    }
}

TEST_F(GNTabViewTest, MovingAnItemKeepsTheSelectedItem)
{
    GNTabView* tabs = tabViewWith(310, { "A", "B", "C" });
    tabs->selectItemAtIndex(2);
    // A, B, C becomes C, A, B. The selection belongs to the item and not to the index, so it goes
    // along from 2 to 0.
    tabs->moveItemToIndex(tabs->getItemAtIndex(2), 0);
    EXPECT_EQ(selectedTitle(tabs), "C");
    EXPECT_EQ(tabs->getIndexOfSelectedItem(), 0);
    EXPECT_EQ(textOf(tabs->getItemAtIndex(1)->getTitle()), "A");
    Raised raised = raisedBy([&] { tabs->moveItemToIndex(itemTitled("elsewhere"), 0); });
    EXPECT_EQ(raised.name, "GNAssertionException");
    // The reason quotes the failed condition word for word, so renaming _items or rewriting that
    // check means changing this text too.
    EXPECT_NE(raised.reason.find("_items->containsObject(item)"), std::string::npos) << raised.reason;
    raised = raisedBy([&] { tabs->selectItem(itemTitled("elsewhere")); });
    EXPECT_EQ(raised.name, "GNAssertionException");
    // Both refused calls must leave the selection as it was.
    EXPECT_EQ(selectedTitle(tabs), "C");
}

TEST_F(GNTabViewTest, TheInterfaceEditorChangesItemsAndModesByName)
{
    GNTabView* tabs = tabViewWith(310, { "A", "B" });
    GNInvocationArguments slots;

    // The signature names the result first and then the arguments: nothing returned, an object, an
    // int. Argument values go into the slots from 1 on, and the signature has to be set before
    // them.
    ASSERT_TRUE(slots.setSignature("v@i", nullptr));
    GNTabViewItem* added = itemTitled("C");
    // setValueBytes is given the address of the variable, so the variable must have the type the
    // slot stands for, a GNObject pointer, and not that of the derived class.
    GNObject* item = added;
    int32_t index = 0;
    slots.setValueBytes(1, &item);
    slots.setValueBytes(2, &index);
    EXPECT_TRUE(tabs->performSelectorWithArguments("_editByInsertingItemAtIndex", &slots).handled);
    ASSERT_EQ(tabs->getNumberOfItems(), 3);
    EXPECT_EQ(tabs->getItemAtIndex(0), added);
    EXPECT_EQ(added->getTabView(), tabs);
    // The new item goes in front, which moves A from index 0 to 1, and A stays selected.
    EXPECT_EQ(selectedTitle(tabs), "A");

    index = 2;
    slots.setValueBytes(2, &index);
    // Slot 1 still holds the added item from the insertion, as the signature is unchanged; the
    // order is now A, B, C again.
    EXPECT_TRUE(tabs->performSelectorWithArguments("_editItemIndex", &slots).handled);
    EXPECT_EQ(tabs->getIndexOfItem(added), 2);

    ASSERT_TRUE(slots.setSignature("vi", nullptr));
    int32_t mode = 2;
    slots.setValueBytes(1, &mode);
    EXPECT_TRUE(tabs->performSelectorWithArguments("_editControlMode", &slots).handled);
    EXPECT_EQ(tabs->getControlMode(), 2);
    ASSERT_TRUE(slots.setSignature("vb", nullptr));
    bool shows = true;
    slots.setValueBytes(1, &shows);
    EXPECT_TRUE(tabs->performSelectorWithArguments("_editShowsTabs", &slots).handled);
    // Showing tabs is another way to set the mode: true gives 1, replacing the pop-up's 2, and
    // false gives 0, the mode without tabs.
    EXPECT_EQ(tabs->getControlMode(), 1);
    shows = false;
    slots.setValueBytes(1, &shows);
    EXPECT_TRUE(tabs->performSelectorWithArguments("_editShowsTabs", &slots).handled);
    EXPECT_EQ(tabs->getControlMode(), 0);

    ASSERT_TRUE(slots.setSignature("v@", nullptr));
    // Index 0 is A again after the move, and it is the selected item. Removing it by name follows
    // the same rule as removeItem, so B takes over.
    GNRef<GNTabViewItem> removed(tabs->getItemAtIndex(0));
    item = removed.get();
    slots.setValueBytes(1, &item);
    EXPECT_TRUE(tabs->performSelectorWithArguments("_editByRemoveItem", &slots).handled);
    EXPECT_EQ(tabs->getNumberOfItems(), 2);
    EXPECT_EQ(selectedTitle(tabs), "B");
    // Other names go on to the view.
    EXPECT_FALSE(tabs->performSelectorWithArguments("_editNothingKnown", &slots).handled);
}

TEST_F(GNTabViewTest, BothArchivesKeepTheItemsAndTheSelection)
{
    GNTabView* tabs = tabViewWith(310, { "Sound", "Keys", "Files" });
    tabs->getItemAtIndex(1)->setAdditionalTitle(str("88"));
    // Selects the second item on purpose: adding items while decoding would select the first, so a
    // lost index would show.
    tabs->selectItemAtIndex(1);
    tabs->setControlMode(2);
    // An ASSERT in here ends this lambda alone, so the second archive is checked even when the
    // first one fails. The null check also catches a decoded object of another class.
    auto check = [](GNTabView* decoded) {
        ASSERT_NE(decoded, nullptr);
        ASSERT_EQ(decoded->getNumberOfItems(), 3);
        EXPECT_EQ(decoded->getControlMode(), 2);
        EXPECT_EQ(decoded->getIndexOfSelectedItem(), 1);
        EXPECT_EQ(textOf(decoded->getItemAtIndex(1)->getTabText()), "Keys(88)");
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_EQ(decoded->getItemAtIndex(i)->getTabView(), decoded);
        // The shown page and one pop-up button: nothing doubled from the
        // archive's subviews.
        EXPECT_EQ(decoded->getSubviews()->getCount(), 2);
        EXPECT_EQ(decoded->getItemAtIndex(1)->getView()->getSuperview(), decoded);
        EXPECT_EQ(decoded->getItemAtIndex(0)->getView()->getSuperview(), nullptr);
        ASSERT_NE(decoded->getControl(), nullptr);
        EXPECT_EQ(decoded->getControl()->getIntValue(), 1);
    };
    // The pop-up and menu classes are listed because mode 2 puts a pop-up button among the
    // archived subviews.
    const std::initializer_list<const char*> classes { "GNTabView", "GNTabViewItem", "GNView", "GNString",
        "GNPopUpButton", "GNMenu", "GNMenuItem" };
    {
        SCOPED_TRACE("binary");
        check(binaryRoundTrip<GNTabView>(tabs, classes));
    }
    {
        SCOPED_TRACE("key-value");
        check(dynamic_cast<GNTabView*>(keyValueUnarchivedGraph(keyValueArchivedGraph(tabs), classes)));
    }
}

TEST_F(GNTabViewTest, ADamagedItemIsDroppedWithALogLine)
{
    GNTabView* tabs = tabViewWith(310, { "A", "B" });
    // Put straight into the list, past addItem, to get entries into the archive that the normal
    // way would not be expected to produce.
    tabs->getItems()->addObject(str("no item"));
    tabs->getItems()->addObject(GNTabViewItem::create());  // without a page
    // Has to exist before the round trip, as the line is written while decoding.
    LogCapture log;
    auto* decoded = binaryRoundTrip<GNTabView>(tabs, { "GNTabView", "GNTabViewItem", "GNView", "GNString" });
    ASSERT_NE(decoded, nullptr);
    // Four entries go in and two come out; the good items keep their order and the selection stays
    // on A.
    EXPECT_EQ(decoded->getNumberOfItems(), 2);
    EXPECT_EQ(selectedTitle(decoded), "A");
    EXPECT_TRUE(log.contains("GNTabView: an item that is no tab-view item or has no view was dropped."));
}

// --- In a window ----------------------------------------------------------------------------

namespace {

// A shown window whose content is a tab view 310 wide with four items.
class GNTabViewWindowTest : public WindowTest {
protected:
    // The tab view is in the window before the window is shown, and the events this causes are
    // dispatched here, so that the tests start with an idle window and "One" selected.
    void SetUp() override
    {
        WindowTest::SetUp();
        window = makeTopLevelWindow(310, 200);
        tabs = tabViewWith(310, { "One", "Two", "Three", "Four" });
        window->getRootView()->addSubview(tabs);
        window->makeKeyAndOrderFront();
        dispatchPending();
    }

    void TearDown() override
    {
        // The window belongs to the fixture, which takes it off the screen and releases it before
        // the base class tears down. The check covers a setup that ended before the window was
        // made.
        if (window) {
            window->orderOut();
            window->release();
        }
        WindowTest::TearDown();
    }

    // The point is given in the tab view's own coordinates. Press and release are both queued
    // before the events are dispatched.
    void click(float x, float y)
    {
        pointAt(tabs, x, y);
        display->pressButton(1);
        display->releaseButton(1);
        dispatchPending();
    }

    GNWindow* window = nullptr;
    GNTabView* tabs = nullptr;
};

} // namespace

TEST_F(GNTabViewWindowTest, AClickOnATabSelectsItAndTakesTheKeyboardFocus)
{
    struct Case {
        float x;
        float y;
        std::string selected;
    };
    // Four tabs of 75 from x 5; their edges are inclusive.
    const Case kCases[] = {
        { 100, 10, "Two" },     // inside the second
        { 230, 27, "Four" },    // the fourth's first column, its last row
        { 229, 0, "Three" },    // the third's last column, top row
        { 2, 10, "Three" },     // left of the first tab: nothing
        { 100, 28, "Three" },   // on the page below the strip: nothing
    };
    // The rows build on each other: the last two expect "Three" because the row before them
    // selected it and their clicks miss the strip. The tabs cover x 5-79, 80-154, 155-229 and
    // 230-304, and y 0-27.
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        click(c.x, c.y);
        EXPECT_EQ(selectedTitle(tabs), c.selected);
    }
    // The focus stays on the tab view because none of these items names an initial first
    // responder.
    EXPECT_EQ(window->getRootView()->getFirstResponder(), tabs);
}

TEST_F(GNTabViewWindowTest, ArrowsWrapOnReleaseAndDigitsSelectWhileTheTabsHaveTheFocus)
{
    struct Case {
        const char* what;
        int32_t from;
        // Used when typed is null; otherwise it is 0 and the text is typed instead.
        uint64_t key;
        const char* typed;
        std::string selected;
    };
    // Arrows count round the four items: 3 + 1 becomes 0, and 0 - 1 becomes 3. A digit d means
    // index d - 1, held to the last item, so "9" asks for 8 and gets 3, while "0" has no item and
    // is ignored.
    const Case kCases[] = {
        { "Right goes to the next", 1, PlatformKeyRight, nullptr, "Three" },
        { "Right on the last wraps to the first", 3, PlatformKeyRight, nullptr, "One" },
        { "Left goes to the previous", 2, PlatformKeyLeft, nullptr, "Two" },
        { "Left on the first wraps to the last", 0, PlatformKeyLeft, nullptr, "Four" },
        { "Up changes nothing", 1, PlatformKeyUp, nullptr, "Two" },
        { "3 selects the third", 0, 0, "3", "Three" },
        { "9 with four tabs selects the fourth", 0, 0, "9", "Four" },
        { "1 selects the first", 3, 0, "1", "One" },
        { "0 changes nothing", 2, 0, "0", "Three" },
        { "a letter changes nothing", 2, 0, "a", "Three" },
    };
    ASSERT_TRUE(window->getRootView()->makeFirstResponder(tabs));
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Gives each row its own starting item, so the rows do not depend on their order; the
        // focus set before the loop stays with the tabs.
        tabs->selectItemAtIndex(c.from);
        if (c.typed)
            type(c.typed);
        else
            key(c.key);
        EXPECT_EQ(selectedTitle(tabs), c.selected);
    }
}

TEST_F(GNTabViewWindowTest, AnArrowActsOnReleaseOnly)
{
    ASSERT_TRUE(window->getRootView()->makeFirstResponder(tabs));
    display->pressKey(PlatformKeyRight, 0);
    // Dispatching between press and release makes a selection on the press visible; queued
    // together, the two could not be told apart.
    dispatchPending();
    EXPECT_EQ(selectedTitle(tabs), "One");
    display->releaseKey(PlatformKeyRight);
    dispatchPending();
    EXPECT_EQ(selectedTitle(tabs), "Two");
}

TEST_F(GNTabViewWindowTest, KeysLeaveTheTabsAloneWithoutTheFocus)
{
    GNView* other = GNView::create();
    window->getRootView()->addSubview(other);
    ASSERT_TRUE(window->getRootView()->makeFirstResponder(other));
    // Both kinds of key are tried: the arrow would lead to "Two" and the digit to "Three" if the
    // tabs still listened.
    key(PlatformKeyRight);
    type("3");
    EXPECT_EQ(selectedTitle(tabs), "One");
}

TEST_F(GNTabViewWindowTest, SelectingAPageFocusesItsInitialFirstResponder)
{
    GNTabViewItem* item = tabs->getItemAtIndex(2);
    GNView* field = GNView::create();
    // The page of an unselected item is not in the window yet, so the field can take the focus
    // only once the page has been put in place.
    item->getView()->addSubview(field);
    item->setInitialFirstResponder(field);
    // x 160 lies in the third tab, which runs from 155 to 229.
    click(160, 10);
    EXPECT_EQ(selectedTitle(tabs), "Three");
    EXPECT_EQ(window->getRootView()->getFirstResponder(), field);
}

TEST_F(GNTabViewWindowTest, AFocusedViewLeavingWithItsPageHandsTheFocusToTheTabs)
{
    GNView* field = GNView::create();
    tabs->getItemAtIndex(0)->getView()->addSubview(field);
    GNView* outside = GNView::create();
    window->getRootView()->addSubview(outside);
    GNRootView* root = window->getRootView();
    struct Case {
        const char* what;
        GNView* focused;
        GNView* focusedAfter;
    };
    const Case kCases[] = {
        { "a view on the page that leaves", field, tabs },
        { "a view elsewhere keeps the focus", outside, outside },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Brings the first page back before the focus is set, because the field can be focused
        // only while its page is in the window. The switch to the second page then takes the field
        // away.
        tabs->selectItemAtIndex(0);
        ASSERT_TRUE(root->makeFirstResponder(c.focused));
        tabs->selectItemAtIndex(1);
        EXPECT_EQ(root->getFirstResponder(), c.focusedAfter);
    }
}

TEST_F(GNTabViewWindowTest, KeyboardNavigationPassesThroughTheSelectedPage)
{
    GNTabViewItem* item = tabs->getItemAtIndex(0);
    GNTabView* first = GNTabView::create();  // views that accept the focus in a window
    GNTabView* last = GNTabView::create();
    item->getView()->addSubview(first);
    item->getView()->addSubview(last);
    item->setFirstKeyboardNavigationTarget(first);
    item->setLastKeyboardNavigationTarget(last);
    // Serves as neighbour on both sides and is just compared with, so it needs no place in the
    // window.
    GNView* after = GNView::create();
    tabs->setNextKeyboardNavigationTarget(after);
    tabs->setPreviousKeyboardNavigationTarget(after);
    GNRootView* root = window->getRootView();
    struct Case {
        const char* what;
        GNView* focused;
        GNView* next;
        GNView* previous;
    };
    // The answer depends on where the focus is. From the tabs, forward enters at the page's first
    // target and backward at its last. From the last target forward leads out to the neighbour,
    // while backward still answers with the last target; the first target mirrors this.
    const Case kCases[] = {
        { "from the tabs focus enters the page", tabs, first, last },
        { "from the page's last target it leaves forward", last, after, last },
        { "from the page's first target it leaves backward", first, first, after },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(root->makeFirstResponder(c.focused));
        EXPECT_EQ(tabs->getNextKeyView(), c.next);
        EXPECT_EQ(tabs->getPreviousKeyView(), c.previous);
    }
    EXPECT_EQ(item->getFirstValidKeyboardNavigationTarget(), first);
    EXPECT_EQ(item->getLastValidKeyboardNavigationTarget(), last);
    // Without a selected page the tab view's own neighbours answer.
    tabs->selectItem(nullptr);
    // The page's targets are still set on the item, but with no item selected they must not be
    // used.
    EXPECT_EQ(tabs->getNextKeyView(), after);
    EXPECT_EQ(tabs->getPreviousKeyView(), after);
}

// --- Drawing ------------------------------------------------------------------------------------

namespace {

class GNTabViewDrawingTest : public DrawingTestWith<WindowTest> {
protected:
    // Three tabs with the second selected, one of them with an additional
    // title, drawn in the look on its window background; the tab view holds
    // the keyboard focus when `focused`.
    void drawTabs(GNAppearance* look, bool focused)
    {
        GNWindow* window = makeTopLevelWindow(310, 80);
        GNTabView* tabs = tabViewWith(310, { "Sound", "Keys", "Files" });
        // Cuts the height from 200 to that of the window, which leaves a page 52 high under the
        // strip.
        tabs->setFrameSize(310, 80);
        tabs->getItemAtIndex(2)->setAdditionalTitle(str("3"));
        tabs->selectItemAtIndex(1);
        GNBoxView* box = GNBoxView::create();
        // Gives the page something to draw, so the picture also shows that the page's content sits
        // below the tabs.
        box->setFrame(10, 10, 100, 30);
        tabs->getItemAtIndex(1)->getView()->addSubview(box);
        window->getRootView()->addSubview(tabs);
        if (focused)
            window->getRootView()->makeFirstResponder(tabs);
        // Stays in effect after this method returns; the test has to put the former look back.
        GNAppearance::setCurrentAppearance(look);
        GNGraphicsContext* context = contextOn(310, 80);
        GNRect all { { 0, 0 }, { 310, 80 } };
        // Background first, then the tab view, then its subviews: each step paints over the one
        // before, and drawRect leaves the page to the separate call for the subviews.
        look->drawWindowBackground(context, all, all);
        tabs->drawRect(all);
        tabs->drawSubviewsInRect(all);
        window->release();
    }
};

GNBitmapAppearance* testSkin()
{
    // Found by going up from this test's data folder, so moving this file or the Resources folder
    // means changing the path.
    std::filesystem::path bundle
        = std::filesystem::path(testDataFolder(__FILE__)) / ".." / ".." / ".." / "Resources" / "Slate.appearance";
    GNBitmapAppearance* skin = GNBitmapAppearance::create();
    // The bundle is named by its Info.plist, not by its folder. The temporary path behind c_str
    // lives until the end of the statement, long enough for the string to be made.
    skin->loadFromBundle(GNFilePath::createWithPosixPath(str((bundle / "Info.plist").c_str())));
    return skin;
}

} // namespace

// The selected tab stands forward over its neighbours and joins the page (in
// the test skin it shows the skin's "on" plate). Both pictures were looked
// at by eye.
TEST_F(GNTabViewDrawingTest, TheTabsMatchTheirPicturesInTheNativeLookAndTheTestSkin)
{
    // Holds the look while the skin is current, so that it can be drawn with in the first case and
    // restored at the end.
    GNRef<GNAppearance> native(GNAppearance::getCurrentAppearance());
    // The stored picture shows this one look, so the test stops at once if another is current
    // instead of reporting a picture that differs.
    ASSERT_TRUE(native->getIdentifier()->isEqualToCString("WindowsAppearance"));
    struct Case {
        const char* golden;
        bool skin;
        bool focused;
    };
    const Case kCases[] = {
        { "TabViewNativeLook", false, false },
        { "TabViewTestSkin", true, true },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.golden);
        GNAppearance* look = c.skin ? static_cast<GNAppearance*>(testSkin()) : native.get();
        drawTabs(look, c.focused);
        // An empty text means that the drawing matches the stored picture; otherwise the text
        // returned is printed with the failure.
        EXPECT_EQ(compareWithGolden(finishDrawing(), testDataFolder(__FILE__), c.golden), "");
    }
    // The last case leaves the skin current, which would otherwise carry over into later tests.
    GNAppearance::setCurrentAppearance(native);
}
