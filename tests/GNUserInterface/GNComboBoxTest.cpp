/*
 * Exercises a combo box through its own methods, through its menu and through real key and mouse
 * events, and compares three results: the selected items, the control's text and the number of
 * actions sent. The mode decides how text and selection depend on each other, so most of the tests
 * run a table of cases over the modes. The box is shared by the cases of a test, which is why
 * loops reset the selection, the completer or an open edit before they go on. The helpers keep
 * selection order and displayed text apart, since the two can differ for the same items.
 */
#include "GNFoundation/GNEditingContext.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNComboBox.h"
#include "GNUserInterface/GNComboBoxItem.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNTableColumn.h"
#include "GNUserInterface/GNTableView.h"
#include "GNUserInterface/GNTextMultiWordAutoCompleter.h"
#include "GNUserInterface/GNTextSingleWordAutoCompleter.h"
#include "GNUserInterface/GNTextView.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformFont.h"
#include "tests/GNUserInterface/TimerSteps.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/ArchiveRoundTrip.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

// Writes down the combo box's text at every action it sends.
class ComboTarget : public GNResponder {
    GN_DECLARE_CLASS(ComboTarget)
public:
    // Only the number of sends is kept; tests that act more than once note the count first and
    // compare the difference.
    void comboChanged(GNAction*) { sends++; }
    int sends = 0;
};

GN_DEFINE_CLASS(ComboTarget, GNResponder)
{
    // The name has to equal the one SetUp gives to setActionName, as the box finds the method by
    // this string.
    declaration.method("comboChanged", &ComboTarget::comboChanged);
}

namespace {

// A shown window of 300 x 200 with a combo box (10, 10, 150, 22) of the
// items apple, banana and cherry (identifiers "A", "B" and "C").
class GNComboBoxTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        window = makeTopLevelWindow(300, 200);
        target = ComboTarget::create();
        box = GNComboBox::create();
        box->setFrame(10, 10, 150, 22);
        box->setFont(GNFont::getFontWithName(str(PlatformFont::kFixedTestFamily), 0, 12));
        box->setActionName(str("comboChanged"));
        // The box sends its action to this object, so the count in target moves only for this box.
        box->setResponder(target);
        const char* titles[] = { "apple", "banana", "cherry" };
        const char* identifiers[] = { "A", "B", "C" };
        for (int i = 0; i < 3; ++i) {
            GNComboBoxItem* item = GNComboBoxItem::createWithTitle(str(titles[i]));
            item->setIdentifier(str(identifiers[i]));
            box->addItem(item);
        }
        window->getRootView()->addSubview(box);
        window->makeKeyAndOrderFront();
        dispatchPending();
    }

    void TearDown() override
    {
        // A test may end with an edit still open, as the click on the arrow does, so editing is
        // stopped before the window is taken down.
        box->stopEditing();
        window->orderOut();
        window->release();
        WindowTest::TearDown();
    }

    // The index counts the items the box has now, 0 to 2 after SetUp, and the cast is unchecked.
    GNComboBoxItem* item(int index) { return static_cast<GNComboBoxItem*>(box->getItems()->getObjectAtIndex(index)); }
    // The qualified call bypasses virtual dispatch, so it returns what GNControl itself holds even
    // where a subclass overrides getTitle.
    std::string title() { return box->GNControl::getTitle()->getUTF8String(); }
    // The titles of the selected items in selection order.
    std::string selection()
    {
        // The "+" sets this apart from the box's own text: with cherry selected before apple it
        // gives "cherry+apple", while the title reads "apple, cherry". No selection gives an empty
        // string.
        std::string names;
        GNList* selected = box->getSelectedItems();
        for (int32_t i = 0; i < selected->getCount(); ++i)
            names += (i ? "+" : "") + static_cast<GNComboBoxItem*>(selected->getObjectAtIndex(i))->getTitle()->getUTF8String();
        return names;
    }
    // The user picks the menu item of that title.
    void choose(const char* menuTitle)
    {
        // The menu is built but not opened. Performing the item's action takes the same way back
        // to the box as a real choice, because the box is the responder of its menu items.
        GNMenu* menu = box->createItemsMenu();
        GNMenuItem* menuItem = menu->getItemWithTitle(str(menuTitle));
        // A failed ASSERT leaves only this helper; the calling test carries on with its own
        // checks.
        ASSERT_NE(menuItem, nullptr);
        menuItem->performAction();
        dispatchPending();
    }

    GNWindow* window = nullptr;
    ComboTarget* target = nullptr;
    GNComboBox* box = nullptr;
};

} // namespace

TEST_F(GNComboBoxTest, TextSetInEachModeSelectsByTitle)
{
    struct Case {
        const char* what;
        int32_t mode;
        const char* before;  // selection made first (titles joined by "+")
        const char* text;
        const char* selection;
        const char* title;
    };
    // Text has to match a whole title once the spaces around it are dropped: " cherry " finds
    // cherry, but "banan" finds nothing, so apple stays selected and the title goes back to
    // "apple". Mode 1 takes "banana, cherry" as one unknown title, whereas mode 3 splits such text
    // at the separator and looks up each part, so that "kiwi, banana" still selects banana.
    const Case cases[] = {
        { "mode 0 only takes the text", 0, "", "banana", "", "banana" },
        { "mode 1 selects the exact title", 1, "", "banana", "banana", "banana" },
        { "mode 1 keeps the selection for other text", 1, "apple", "banan", "apple", "apple" },
        { "mode 1 keeps it for two titles", 1, "apple", "banana, cherry", "apple", "apple" },
        { "mode 1 selects nothing for empty text", 1, "apple", "", "", "" },
        { "mode 2 as mode 1", 2, "", " cherry ", "cherry", "cherry" },
        // The selection keeps the typed order; the text is in item order.
        { "mode 3 joins in item order", 3, "", "cherry ,apple", "cherry+apple", "apple, cherry" },
        { "mode 3 drops unknown titles", 3, "", "kiwi, banana", "banana", "banana" },
        { "mode 3 empties for empty text", 3, "banana", "", "", "" },
        { "another mode does nothing", 7, "banana", "apple", "banana", "banana" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Mode 3 prepares every case because it can select any number of items and clears the
        // selection for empty text. The mode under test is set only afterwards and has to leave
        // that selection alone, as the case of mode 7 shows by still having banana.
        box->setMode(3);
        box->setStringValue(str(c.before));
        box->setMode(c.mode);
        box->setStringValue(str(c.text));
        EXPECT_EQ(selection(), c.selection);
        EXPECT_EQ(title(), c.title);
    }
}

TEST_F(GNComboBoxTest, TheSelectionAnswersOnlyForExactlyOneItem)
{
    box->setMode(3);
    // Item 2 is passed before item 0, yet the title lists apple first, since it follows item
    // order.
    box->selectItems(GNList::createWithObjects(item(2), item(0)));
    EXPECT_EQ(title(), "apple, cherry");
    // With two items selected the getters for a single item answer as if there were none, with
    // null or -1; only the plural getter reports both.
    EXPECT_EQ(box->getSelectedItem(), nullptr);
    EXPECT_EQ(box->getIndexOfSelectedItem(), -1);
    EXPECT_EQ(box->getSelectedItemIdentifier(), nullptr);
    EXPECT_EQ(box->getSelectedItemIdentifiers()->getCount(), 2);
    box->selectItemAtIndex(1);
    EXPECT_EQ(box->getSelectedItem(), item(1));
    EXPECT_EQ(box->getIndexOfSelectedItem(), 1);
    EXPECT_EQ(textOf(static_cast<GNString*>(box->getSelectedItemIdentifier())), "B");
    // "Z" belongs to no item and is skipped without an error; the other two are selected in the
    // order given.
    box->selectItemsWithIdentifiers(GNList::createWithObjects(str("C"), str("Z"), str("A")));
    EXPECT_EQ(selection(), "cherry+apple");
    box->selectItemsWithIdentifiers(nullptr);
    EXPECT_EQ(selection(), "cherry+apple") << "a null list changes nothing";
    // Null clears the selection here, unlike the null list above. The identifiers are then null,
    // not an empty list, so a caller has to test for null before counting.
    box->selectItem(nullptr);
    EXPECT_EQ(box->getSelectedItemIdentifiers(), nullptr);
    EXPECT_EQ(title(), "");
    EXPECT_EQ(box->getItemWithIdentifier(str("B")), item(1));
    EXPECT_EQ(box->getItemWithTitle(str("cherry")), item(2));
    EXPECT_EQ(textOf(box->getItemTitleAtIndex(0)), "apple");

    // This item was never added to the box, and selecting a stranger raises instead of being
    // ignored. The reasons are searched for a fragment, so the rest of their wording may change.
    Raised raised = raisedBy([this] { box->selectItem(GNComboBoxItem::createWithTitle(str("kiwi"))); });
    EXPECT_EQ(raised.name, "GNAssertionException");
    EXPECT_NE(raised.reason.find("_items->containsObject(selectedItem)"), std::string::npos) << raised.reason;
    EXPECT_NE(raisedBy([this] { box->setSeparator(nullptr); }).reason.find("kommaSpace"), std::string::npos);

    // New titles replace all the items, and the identifiers go with the old ones, so "A" is no
    // longer found. A null list leaves the box with an empty item list, not a null one.
    box->setItemTitles(GNList::createWithObjects(str("x"), str("y")));
    EXPECT_EQ(box->getItemTitles()->getCount(), 2);
    EXPECT_EQ(box->getItemWithIdentifier(str("A")), nullptr);
    box->setItemTitles(nullptr);
    EXPECT_EQ(box->getItems()->getCount(), 0);
}

TEST_F(GNComboBoxTest, ChoosingFromTheMenuFollowsTheMode)
{
    struct Case {
        const char* what;
        int32_t mode;
        const char* before;
        const char* chosen;
        const char* selection;
        const char* title;
    };
    // In mode 3 a choice toggles: apple joins a selected cherry, and chosen while selected it is
    // taken out again. The other modes replace what was there.
    const Case cases[] = {
        { "mode 1 selects the item", 1, "apple", "cherry", "cherry", "cherry" },
        { "mode 2 selects the item", 2, "", "banana", "banana", "banana" },
        { "mode 3 adds an item in item order", 3, "cherry", "apple", "cherry+apple", "apple, cherry" },
        { "mode 3 toggles a selected item off", 3, "apple, cherry", "apple", "cherry", "cherry" },
        { "mode 0 only replaces the text", 0, "", "banana", "", "banana" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        box->setMode(3);
        box->setStringValue(str(c.before));
        box->setMode(c.mode);
        // The count is read after the preparation, so only the sends caused by the choice are
        // compared, and that has to be exactly one in each mode.
        int sends = target->sends;
        choose(c.chosen);
        EXPECT_EQ(selection(), c.selection);
        EXPECT_EQ(title(), c.title);
        EXPECT_EQ(target->sends, sends + 1);
        EXPECT_TRUE(box->isEditing()) << "editing begins again";
        // The choice has opened an edit; it is closed so that the next case sets its mode and text
        // on a box that is not being edited.
        box->stopEditing();
    }
}

TEST_F(GNComboBoxTest, TheMenuChecksTheSelectionAndDisablesDisabledItems)
{
    item(1)->setEnabled(false);
    box->setMode(3);
    box->setStringValue(str("apple, cherry"));
    struct Case {
        int32_t mode;
        std::vector<bool> checked;
    };
    // Mode 0 checks nothing although apple and cherry were selected before it. The text is not set
    // again for the second case, so its checks also show that the selection outlives the stay in
    // mode 0.
    const Case cases[] = {
        { 0, { false, false, false } },
        { 3, { true, false, true } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        box->setMode(c.mode);
        GNMenu* menu = box->createItemsMenu();
        ASSERT_EQ(menu->getNumberOfItems(), 3);
        // Automatic enabling is off so that each menu item keeps the enabled state taken from its
        // combo-box item, here false for banana alone.
        EXPECT_FALSE(menu->autoenablesItems());
        for (int32_t i = 0; i < 3; ++i) {
            GNMenuItem* menuItem = menu->getItemAtIndex(i);
            EXPECT_EQ(menuItem->isChecked(), c.checked[i]) << i;
            EXPECT_EQ(menuItem->isEnabled(), i != 1) << i;
            EXPECT_EQ(textOf(menuItem->getActionName()), "GNComboBoxMenuAction");
            EXPECT_EQ(menuItem->getResponder(), box);
        }
    }
}

TEST_F(GNComboBoxTest, TheCompletingModesMakeTheirCompleterOnce)
{
    struct Case {
        int32_t mode;
        const char* kind;  // "" for none
    };
    const Case cases[] = {
        { 0, "" },
        { 1, "" },
        { 2, "GNTextSingleWordAutoCompleter" },
        { 3, "GNTextMultiWordAutoCompleter" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Dropping the completer first means that no case can be answered by the one made for the
        // case before.
        box->setAutoCompleter(nullptr);
        box->setMode(c.mode);
        GNTextAutoCompleter* first = box->getAutoCompleter();
        if (!*c.kind) {
            EXPECT_EQ(first, nullptr);
            continue;
        }
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(textOf(first->getClassDescription()->getClassname()), c.kind);
        // The completer is made at the first request and kept: a second request returns the same
        // object.
        EXPECT_EQ(box->getAutoCompleter(), first);
        EXPECT_EQ(first->getItems()->getCount(), 3);
    }
    // New items get a completer of their own; one set from outside stays.
    GNTextAutoCompleter* before = box->getAutoCompleter();
    // The box is still in mode 3 from the last case. Replacing the items discards the completer
    // made for the old ones, and the next request builds one that holds just kiwi.
    box->setItemTitles(GNList::createWithObjects(str("kiwi")));
    GNTextAutoCompleter* after = box->getAutoCompleter();
    EXPECT_NE(after, before);
    ASSERT_EQ(after->getItems()->getCount(), 1);
    // A single-word completer is not what mode 3 would make for itself, yet adding an item must
    // not replace it.
    GNTextAutoCompleter* own = GNTextSingleWordAutoCompleter::create();
    box->setAutoCompleter(own);
    box->addItem(GNComboBoxItem::createWithTitle(str("lime")));
    EXPECT_EQ(box->getAutoCompleter(), own);
}

TEST_F(GNComboBoxTest, TypingCompletesAndEndingTheEditSelectsTheItem)
{
    box->setMode(2);
    ASSERT_TRUE(box->beginEditing());
    // banana is the only title that begins with "b", so a single letter fills in the rest. Tab
    // then ends the edit, which selects the item and sends the action once; neither the start of
    // the edit nor the typing has sent anything.
    type("b");
    EXPECT_EQ(textOf(box->getFieldEditor()->getString()), "banana");
    key(PlatformKeyTab, U'\t');
    EXPECT_FALSE(box->isEditing());
    EXPECT_EQ(selection(), "banana");
    EXPECT_EQ(target->sends, 1);
}

TEST_F(GNComboBoxTest, AClickOnTheArrowOpensTheMenuAndTheChosenItemShows)
{
    box->setMode(1);
    box->selectItemAtIndex(0);
    // The arrow lies to the right of the content rectangle. Both clicks are placed from its edges,
    // 4 inside the left one and 4 beyond the right one, so they do not depend on the arrow's width
    // in the current appearance. 24 is also the control type that the archive test reads from the
    // box.
    GNRect content = GNAppearance::getCurrentAppearance()->getContentRect(24, box->getBounds());
    // A click in the text part edits instead.
    pointAt(box, content.origin.x + 4, 11);
    display->pressButton(1);
    display->releaseButton(1);
    dispatchPending();
    EXPECT_TRUE(box->isEditing());
    box->stopEditing();
    // The count is taken after the first edit has ended, so a send from that edit cannot pass for
    // one from the menu.
    int sends = target->sends;

    // The keys are queued before the click, because the checks directly after dispatchPending
    // already expect the menu to be closed and the choice made.
    TimerSteps steps;
    steps.run({ [this] {
        // The first Down goes to apple and the second to banana: counting begins at the top of the
        // menu even though apple is the selected item.
        for (uint64_t code : { PlatformKeyDown, PlatformKeyDown, PlatformKeyReturn }) {
            display->pressKey(code, code == PlatformKeyReturn ? 13 : 0);
            display->releaseKey(code);
        }
    } });
    pointAt(box, content.origin.x + content.size.width + 4, 11);
    display->pressButton(1);
    display->releaseButton(1);
    dispatchPending();
    EXPECT_EQ(selection(), "banana");
    EXPECT_EQ(title(), "banana");
    EXPECT_GT(target->sends, sends);
    EXPECT_EQ(window->getRootView()->getFirstResponder(), box->getFieldEditor()) << "editing begins again";
}

TEST_F(GNComboBoxTest, AutoCompletionEnabledIsUndoableByName)
{
    GNEditingContext* context = GNEditingContext::create();
    // The box has to belong to the context for its change to be recorded by the context's undo
    // manager.
    context->insertObject(box);
    GNInvocationArguments slots;
    // The signature is a void result followed by one bool. Slot 0 is the result, so the flag goes
    // into slot 1.
    ASSERT_TRUE(slots.setSignature("vb", nullptr));
    bool flag = false;
    slots.setValueBytes(1, &flag);
    EXPECT_TRUE(box->performSelectorWithArguments("_editAutoCompletionEnabled", &slots).handled);
    EXPECT_FALSE(box->isAutoCompletionEnabled());
    // Closing the frame completes the undo step that the next line takes back.
    context->getUndoManager()->closeCurrentFrame();
    context->getUndoManager()->undo();
    EXPECT_TRUE(box->isAutoCompletionEnabled());
}

TEST_F(GNComboBoxTest, ArchivesKeepItemsModeAndSeparator)
{
    box->setMode(3);
    // The separator is set before the text, which is split by it; with the default one "banana /
    // cherry" would be a single unknown title and select nothing.
    box->setSeparator(str(" / "));
    box->setStringValue(str("banana / cherry"));
    box->setAutoCompletionEnabled(false);
    // The box leaves its window and gives up its responder so that the archive holds only the box,
    // its items and its font, the classes named in the lists below.
    box->removeFromSuperview();
    box->setResponder(nullptr);
    struct Case {
        const char* what;
        std::function<GNComboBox*()> readBack;
        int32_t selected;  // the key-value archive keeps no selection
    };
    const Case cases[] = {
        { "binary",
            [this] { return binaryRoundTrip<GNComboBox>(box, { "GNComboBox", "GNComboBoxItem", "GNFont", "GNFontDescription" }); }, 2 },
        { "key-value",
            [this] {
                return dynamic_cast<GNComboBox*>(
                    keyValueUnarchivedGraph(keyValueArchivedGraph(box), { "GNComboBox", "GNComboBoxItem", "GNFont", "GNFontDescription" }));
            },
            0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GNComboBox* copy = c.readBack();
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->getMode(), 3);
        EXPECT_EQ(textOf(copy->getSeparator()), " / ");
        ASSERT_EQ(copy->getItems()->getCount(), 3);
        EXPECT_EQ(copy->getSelectedItems()->getCount(), c.selected);
        EXPECT_FALSE(copy->isAutoCompletionEnabled());
        auto* last = static_cast<GNComboBoxItem*>(copy->getItems()->getObjectAtIndex(2));
        EXPECT_EQ(textOf(last->getTitle()), "cherry");
        EXPECT_EQ(textOf(dynamic_cast<GNString*>(last->getIdentifier())), "C");
        EXPECT_EQ(copy->getControlType(), 24);
    }
}
