/*
 * Drives text auto-completion the way a user does: key presses go through the test display into a
 * text field's editor, and the checks read back the text, the selection and the completion panel.
 * The fixture builds one shown window with one field and starts editing with a single-word
 * completer; a test that needs another completer swaps it in, which ends the current edit and
 * begins a new one on an empty text. Most tests walk a table of cases and restart the edit for
 * each row, so that no text or selection carries over. The later tests call the completer directly
 * for item lookups, aliases and missing arguments.
 */
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNDisplayGroup.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNOutlineView.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNTextAutoCompleterItem.h"
#include "GNUserInterface/GNTextField.h"
#include "GNUserInterface/GNTextMultiWordAutoCompleter.h"
#include "GNUserInterface/GNTextSingleWordAutoCompleter.h"
#include "GNUserInterface/GNTextView.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformFont.h"
#include "tests/GNUserInterface/WindowFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// The list keeps the order of the texts. The lookup tests depend on this, because they address
// items by index: apple is 0, apricot 1, banana 2.
GNList* stringsOf(std::initializer_list<const char*> texts)
{
    GNList* list = GNList::create();
    for (const char* text : texts)
        list->addObject(GNString::createWithCString(text));
    return list;
}

// Joins the items' own completions with single spaces, so an alias shows its short form here, not
// the long one it inserts. A null list gives the same empty string as a list with no items.
std::string completionsOf(GNList* items)
{
    std::string names;
    for (int32_t i = 0; items && i < items->getCount(); ++i) {
        auto* item = static_cast<GNTextAutoCompleterItem*>(items->getObjectAtIndex(i));
        names += (i ? " " : "") + item->getOwnCompletion()->getUTF8String();
    }
    return names;
}

// A shown window of 300 x 200 with a text field (10, 10, 150, 22) in the
// fixed-advance test font that completes apple, apricot and banana, typed
// into through the display as a user would.
class GNTextAutoCompleterTest : public WindowTest {
protected:
    // Editing starts last, through useCompleter, once the field has its frame and font, sits in
    // the window, and the events from showing the window have been dispatched.
    void SetUp() override
    {
        WindowTest::SetUp();
        window = makeTopLevelWindow(300, 200);
        field = GNTextField::create();
        field->setFrame(10, 10, 150, 22);
        field->setFont(GNFont::getFontWithName(str(PlatformFont::kFixedTestFamily), 0, 12));
        window->getRootView()->addSubview(field);
        window->makeKeyAndOrderFront();
        dispatchPending();
        useCompleter(GNTextSingleWordAutoCompleter::createWithCompletions(stringsOf({ "apple", "apricot", "banana" })));
    }

    // The order matters: the edit ends and the completer is detached first, then the queued
    // notices are fired while the window still exists, and the window is ordered out and released
    // before the base class takes the display down.
    void TearDown() override
    {
        field->stopEditing();
        field->setAutoCompleter(nullptr);
        // The field's queued change notices hold it, and it the completer
        // and its panel: they go with this test's display.
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        window->orderOut();
        window->release();
        WindowTest::TearDown();
    }

    // The field completes with it and edits an empty text.
    void useCompleter(GNTextAutoCompleter* used)
    {
        // The running edit ends under the old completer, before the new one is attached.
        field->stopEditing();
        completer = used;
        field->setAutoCompleter(used);
        restart("");
    }

    // The value is set between two edits, so the new field editor starts from it, and the caret
    // then goes behind the last character. The assertion returns from this helper when editing
    // can't begin, before editor() is used.
    void restart(const char* text)
    {
        field->stopEditing();
        field->setStringValue(str(text));
        ASSERT_TRUE(field->beginEditing());
        editor()->setSelectedRange(editor()->getString()->getLength(), 0);
    }

    GNTextView* editor() { return field->getFieldEditor(); }
    std::string text() { return editor()->getString()->getUTF8String(); }
    std::string selected()
    {
        GNRange range = editor()->getSelectedRange();
        return editor()->getString()->getSubstringWithRange(range.location, range.length)->getUTF8String();
    }
    bool panelShown() { return completer->isCompletionPanelVisible(); }
    // Gives 0 while the completer has no list view yet, so a test may ask before a panel was ever
    // shown.
    int32_t rows() { return completer->getListView() ? completer->getListView()->getNumberOfRows() : 0; }
    // Gives "-" when there is no list or the selected row holds no completer item; the
    // dynamic_cast turns both a null and a foreign object into null. A failed comparison then
    // prints a visible mark instead of an empty title.
    std::string selectedRowTitle()
    {
        GNOutlineView* list = completer->getListView();
        auto* item = list ? dynamic_cast<GNTextAutoCompleterItem*>(list->getItemAtRow(list->getSelectedRow())) : nullptr;
        return item ? item->getMenuTitle()->getUTF8String() : "-";
    }

    // The fixture gives up its hold on the window itself, in TearDown; it never releases the field
    // or the completer.
    GNWindow* window = nullptr;
    GNTextField* field = nullptr;
    GNTextAutoCompleter* completer = nullptr;
};

} // namespace

// Each letter replaces the selected rest of the previous completion, so the typed part grows by
// one. For "apr": a gives "apple" with "pple" selected, p gives "apple" with "ple", and r no
// longer fits apple, so the text becomes "apricot" with "icot" selected. The panel shows only
// while more than one item matches, which is why "a" and "ap" have it with two rows while "apr"
// and "b" do not.
TEST_F(GNTextAutoCompleterTest, TypedLettersInsertTheFirstCompletionWithItsRestSelected)
{
    struct Case {
        const char* typed;
        const char* text;
        const char* selected;
        bool panel;
        int32_t rows;  // shown while the panel is
    };
    const Case cases[] = {
        { "a", "apple", "pple", true, 2 },
        { "ap", "apple", "ple", true, 2 },
        { "apr", "apricot", "icot", false, 0 },
        { "b", "banana", "anana", false, 0 },
        // An upper-case letter matches regardless of case; the completion's
        // own letter is what the text shows.
        { "A", "apple", "pple", true, 2 },
        { "aPR", "apricot", "icot", false, 0 },
        // A letter nothing starts with is refused, also after a match.
        { "x", "", "", false, 0 },
        { "ax", "apple", "pple", true, 2 },
        // The whole word typed: nothing is left to select.
        { "apricot", "apricot", "", false, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        restart("");
        type(c.typed);
        EXPECT_EQ(text(), c.text);
        EXPECT_EQ(selected(), c.selected);
        EXPECT_EQ(panelShown(), c.panel);
        // Rows are compared only when the panel is expected; the 0 in the other cases is a filler
        // and is not checked.
        if (c.panel)
            EXPECT_EQ(rows(), c.rows);
        EXPECT_TRUE(field->isEditing());
    }
}

// Backspace deletes the selected rest and must not complete again, or the user could never shorten
// a word. After a, "apple" has "pple" selected; Backspace leaves "a" with the caret at 1. Then p
// completes to "apple" again, the second Backspace leaves "ap", and r makes "apr", which only
// apricot matches.
TEST_F(GNTextAutoCompleterTest, BackspaceEditsAndTypingGoesOnFromTheCaretAtTheEnd)
{
    type("a");
    key(PlatformKeyBackspace, 8);
    EXPECT_EQ(text(), "a");
    EXPECT_EQ(editor()->getSelectedRange().location, 1);
    type("p");
    EXPECT_EQ(text(), "apple");
    EXPECT_EQ(selected(), "ple");
    key(PlatformKeyBackspace, 8);
    type("r");
    EXPECT_EQ(text(), "apricot");
    EXPECT_EQ(selected(), "icot");
}

TEST_F(GNTextAutoCompleterTest, LineEndsAndEscapeSelectEverythingAndHideThePanelWhileTabGoesOn)
{
    struct Case {
        const char* what;
        uint64_t key;
        char32_t character;
        bool stillEditing;
    };
    const Case cases[] = {
        { "Return", PlatformKeyReturn, U'\r', true },
        { "line feed", PlatformKeyTyped, U'\n', true },
        { "Escape", PlatformKeyEscape, 27, true },
        { "Tab ends the field's editing", PlatformKeyTab, U'\t', false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        restart("");
        type("a");
        // The panel has to be open before the key, otherwise the check that it is hidden
        // afterwards would pass without the key doing anything.
        ASSERT_TRUE(panelShown());
        key(c.key, c.character);
        EXPECT_FALSE(panelShown());
        EXPECT_EQ(field->isEditing(), c.stillEditing);
        if (c.stillEditing) {
            EXPECT_EQ(text(), "apple") << "not typed";
            EXPECT_EQ(selected(), "apple");
        } else {
            // Tab has ended the edit, so the result is read from the field and not from its
            // editor. The qualified call runs GNControl's own getTitle even if the field's class
            // overrides it.
            EXPECT_EQ(field->GNControl::getTitle()->getUTF8String(), "apple");
        }
    }
}

// "apr" has a single match, so the panel starts hidden and the first Down has to open it. It lists
// all three items instead of the matches and stays on the current word: the text is still
// "apricot", but the whole word is selected where "icot" was before. The second Down is the first
// that moves. The steps build on each other, each starting at the row the previous one left, so
// they can't be reordered or run alone.
TEST_F(GNTextAutoCompleterTest, DownShowsEveryItemAndTheArrowsWalkTheList)
{
    type("apr");
    ASSERT_FALSE(panelShown());
    struct Step {
        uint64_t key;
        const char* row;
        const char* text;
        const char* selected;
    };
    const Step steps[] = {
        // The current word is an item: its row is the selected one.
        { PlatformKeyDown, "apricot", "apricot", "apricot" },
        { PlatformKeyDown, "banana", "banana", "banana" },
        { PlatformKeyUp, "apricot", "apricot", "apricot" },
        { PlatformKeyUp, "apple", "apple", "apple" },
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.row);
        key(s.key);
        EXPECT_TRUE(panelShown());
        EXPECT_EQ(rows(), 3);
        EXPECT_EQ(selectedRowTitle(), s.row);
        EXPECT_EQ(text(), s.text);
        EXPECT_EQ(selected(), s.selected);
    }
}

TEST_F(GNTextAutoCompleterTest, ThePanelLiesUnderTheTextViewAndNeverTakesTheKeyboard)
{
    type("a");
    ASSERT_TRUE(panelShown());
    GNWindow* panel = completer->getCompletionPanel();
    GNRect bounds = editor()->getBounds();
    // The lower left corner of the text view: y grows downwards here, so the bounds' height is the
    // bottom edge. The panel's origin must match it in screen coordinates.
    GNPoint corner = editor()->convertPointToScreen(GNPoint { 0, bounds.size.height });
    GNRect frame = panel->getFrame();
    EXPECT_EQ(frame.origin.x, corner.x);
    EXPECT_EQ(frame.origin.y, corner.y);
    EXPECT_EQ(frame.size.height, bounds.size.height * 3) << "the text view's height and one per match";
    EXPECT_GE(frame.size.width, bounds.size.width);
    EXPECT_EQ(panel->getTitle()->getUTF8String(), "Menu");

    // Typing goes on in the field: the window keeps the keyboard.
    EXPECT_EQ(application->getKeyWindow(), window);
    // The keyboard is checked at three levels: the application's key window, the display's focus
    // and the window's first responder. A panel that took any one of them would stop the typing
    // below from reaching the field.
    EXPECT_EQ(display->getFocus(), window->getWindowHandle());
    EXPECT_EQ(window->getRootView()->getFirstResponder(), editor());
    type("p");
    EXPECT_EQ(text(), "apple");
    EXPECT_EQ(selected(), "ple");
    EXPECT_EQ(display->getFocus(), window->getWindowHandle());

    // Five matches and more make the panel no taller than four rows.
    useCompleter(GNTextSingleWordAutoCompleter::createWithCompletions(
        stringsOf({ "a1", "a2", "a3", "a4", "a5", "a6" })));
    type("a");
    ASSERT_TRUE(panelShown());
    // Six items match, but the height is capped at four rows plus one text view height, five in
    // all. The list still holds all six rows, so the cap limits the panel and not the matches.
    EXPECT_EQ(completer->getCompletionPanel()->getFrame().size.height, editor()->getBounds().size.height * 5);
    EXPECT_EQ(rows(), 6);

    // A click in the text hides it.
    GNPoint inText = editor()->convertPointToScreen(GNPoint { 2, 2 });
    display->movePointer(static_cast<int32_t>(inText.x), static_cast<int32_t>(inText.y));
    display->pressButton(1);
    display->releaseButton(1);
    // The click is delivered only when the pending events are dispatched; checked earlier, the
    // panel would still be up.
    dispatchPending();
    EXPECT_FALSE(panelShown());
}

// Completion works on the word at the end of the list and leaves the words before it alone. For
// ",ap" after "apple": the comma makes "apple, ", a completes to "apple, apple" with "pple"
// selected, and p leaves "ple" selected. A word that is already in the list is offered again. In
// the first case the caret ends at 7, the five letters of apple plus the comma and the space.
TEST_F(GNTextAutoCompleterTest, TheMultiWordCompleterCompletesEachWordOfTheList)
{
    useCompleter(GNTextMultiWordAutoCompleter::createWithCompletions(stringsOf({ "apple", "apricot", "banana" })));
    struct Case {
        const char* start;
        int32_t caret;
        const char* typed;
        const char* text;
        const char* selected;
        int32_t caretAfter;  // -1: a selection is checked instead
    };
    const Case cases[] = {
        // "," appends ", " at the end, wherever the caret is.
        { "apple", 2, ",", "apple, ", "", 7 },
        // A second "," only moves the caret to the end.
        { "apple, ", 1, ",", "apple, ", "", 7 },
        { "apple, ", 7, "b", "apple, banana", "anana", -1 },
        { "apple", 5, ",ap", "apple, apple", "ple", -1 },
        { "apple, banana", 13, ",apr", "apple, banana, apricot", "icot", -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " + " + c.typed);
        restart(c.start);
        // Has to follow restart, which puts the caret at the end.
        editor()->setSelectedRange(c.caret, 0);
        type(c.typed);
        EXPECT_EQ(text(), c.text);
        EXPECT_EQ(selected(), c.selected);
        if (c.caretAfter >= 0)
            EXPECT_EQ(editor()->getSelectedRange().location, c.caretAfter);
    }
}

TEST_F(GNTextAutoCompleterTest, AnAliasIsListedWithItsLongFormAndInsertsIt)
{
    GNTextAutoCompleterItem* banana = GNTextAutoCompleterItem::createWithCompletion(str("banana"));
    GNTextAutoCompleterItem* alias = GNTextAutoCompleterItem::createWithCompletion(str("nan"));
    // The represented object is what turns "nan" into an alias: its own completion stays "nan",
    // while getCompletion answers the "banana" of the item it stands for.
    alias->setRepresentedObject(banana);
    GNTextAutoCompleterItem* nectarine = GNTextAutoCompleterItem::createWithCompletion(str("nectarine"));
    GNTextSingleWordAutoCompleter* made = GNTextSingleWordAutoCompleter::create();
    made->setItems(GNList::createWithObjects(banana, nectarine, alias));
    useCompleter(made);
    // setItems also ties each item to the completer, as this back reference shows.
    EXPECT_EQ(alias->getCompleter(), made);
    EXPECT_EQ(alias->getCompletion()->getUTF8String(), "banana");
    EXPECT_EQ(alias->getMenuTitle()->getUTF8String(), "nan -> banana");
    EXPECT_NE(alias->getObjectDescription()->getUTF8String().find("nan -> banana"), std::string::npos);
    EXPECT_EQ(banana->getMenuTitle()->getUTF8String(), "banana");

    // Two items match n, nectarine and the alias nan. The alias comes first although it was added
    // last, so its long form is inserted, a text that does not itself begin with the typed letter.
    type("n");
    EXPECT_EQ(text(), "banana") << "the short form's beginning inserts the long form";
    EXPECT_TRUE(panelShown());
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(selectedRowTitle(), "nan -> banana") << "aliases are listed first";
    // Down lists the plain items only.
    restart("");
    key(PlatformKeyDown);
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(completionsOf(completer->getMatchingItems()), "banana nectarine");
}

// The alias sits at index 3, behind banana, and the two lookups treat it differently. By index it
// counts like any other item, so 3 + 1 wraps to apple and 0 - 1 wraps to ap. By value a forward
// walk skips it, so banana leads to apple.
TEST_F(GNTextAutoCompleterTest, ItemLookupsWrapAndPassOverAliases)
{
    GNTextAutoCompleterItem* alias = GNTextAutoCompleterItem::createWithCompletion(str("ap"));
    alias->setRepresentedObject(static_cast<GNTextAutoCompleterItem*>(completer->getItems()->getObjectAtIndex(0)));
    completer->addItem(alias);  // apple apricot banana ap
    struct Case {
        const char* what;
        int32_t index;
        int32_t offset;
        const char* expected;
    };
    const Case byOffset[] = {
        { "forward", 0, 1, "apricot" },
        { "past the end wraps to the first", 3, 1, "apple" },
        { "below the first wraps to the last", 0, -1, "ap" },
        { "in place", 2, 0, "banana" },
    };
    for (const Case& c : byOffset) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(completer->getItemAtOffset(c.index, c.offset)->getOwnCompletion()->getUTF8String(), c.expected);
    }
    struct ValueCase {
        const char* value;
        int32_t offset;
        const char* expected;  // "" for none
    };
    // An empty value names no item, so the walk enters the list from outside: forwards at the
    // first item, backwards at the last. The alias is not found by its short form, and a value no
    // item has gives null even with an offset.
    const ValueCase byValue[] = {
        { "", 1, "apple" },
        { "", -1, "ap" },
        { "apricot", 0, "apricot" },
        { "apricot", 1, "banana" },
        // The alias after banana is passed over: the walk wraps to apple.
        { "banana", 1, "apple" },
        // Below the first index the walk lands on the last item again and
        // again: a cycle, which answers the alias there.
        { "apple", -1, "ap" },
        { "ap", 0, "" },
        { "cherry", 1, "" },
    };
    for (const ValueCase& c : byValue) {
        SCOPED_TRACE(std::string(c.value) + " " + std::to_string(c.offset));
        GNTextAutoCompleterItem* found = completer->getItemWithValueForKey(str("completion"), str(c.value), c.offset);
        EXPECT_EQ(found ? found->getOwnCompletion()->getUTF8String() : "", c.expected);
    }
    // The last argument ignores case when true: "AP" then matches three items, the alias among
    // them, and none when it is false.
    EXPECT_EQ(completionsOf(completer->getItemsWithPrefix(str("completion"), str("AP"), true)), "apple apricot ap");
    EXPECT_EQ(completionsOf(completer->getItemsWithPrefix(str("completion"), str("AP"), false)), "");
    // One value comes back per item, so the alias adds a fourth to the three words.
    EXPECT_EQ(completer->getValuesForKeyOfItems(str("completion"), completer->getItems())->getCount(), 4);
    EXPECT_EQ(completer->getItemAtOffset(0, 0), completer->getItems()->getObjectAtIndex(0));
    // The word in the field replaced by the item the offset walks to.
    restart(" apricot ");
    EXPECT_TRUE(completer->replaceWordWithCompletionAtOffset(editor(), 1));
    EXPECT_EQ(text(), " banana ");
    EXPECT_EQ(selected(), "banana");
    restart("cherry");
    EXPECT_FALSE(completer->replaceWordWithCompletionAtOffset(editor(), 1));
    EXPECT_EQ(text(), "cherry");
    completer->removeItem(alias);
    EXPECT_EQ(alias->getCompleter(), nullptr);
    // With no items there is nothing to wrap around to, so the lookup answers null instead of
    // computing an index.
    GNTextSingleWordAutoCompleter* empty = GNTextSingleWordAutoCompleter::create();
    EXPECT_EQ(empty->getItemAtOffset(0, 1), nullptr);
}

// Each call is wrapped in a function, so it runs inside raisedBy and not while the table is built.
// The exception's reason must contain the argument's name between ": " and ".", for example ":
// items.", which tells the failing arguments apart.
TEST_F(GNTextAutoCompleterTest, MissingArgumentsFailTheirAssertions)
{
    struct Case {
        const char* reason;
        std::function<void()> call;
    };
    const Case cases[] = {
        { "completions", [] { GNTextSingleWordAutoCompleter::createWithCompletions(nullptr); } },
        { "completion", [] { GNTextAutoCompleterItem::createWithCompletion(nullptr); } },
        { "key", [this] { completer->getItemsWithPrefix(nullptr, str("a"), false); } },
        { "value", [this] { completer->getItemWithValueForKey(str("completion"), nullptr, 0); } },
        { "items", [this] { completer->getValuesForKeyOfItems(str("completion"), nullptr); } },
        { "textView", [this] { completer->handleKeyDown(nullptr, str("a"), 0); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        Raised raised = raisedBy(c.call);
        EXPECT_EQ(raised.name, "GNAssertionException");
        std::string reason = raised.reason;
        EXPECT_NE(reason.find(std::string(": ") + c.reason + "."), std::string::npos) << reason;
    }
}
