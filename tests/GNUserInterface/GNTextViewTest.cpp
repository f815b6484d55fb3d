/*
 * Exercises an editable text view by keys, mouse and pasteboard, and checks the text and the
 * selected range after each step. Ranges are a location and a length in UTF-16 units, so a
 * character outside the basic plane counts two and must not be split. Some tests send input
 * through the display and need a dispatch, which the helpers do; others call the view directly to
 * pass click counts or read the answer. Start() sets text, keyboard focus and selection together,
 * and loops call it again because the view keeps its state from one case to the next.
 */
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNParagraphLayout.h"
#include "GNUserInterface/GNPasteboard.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNTextView.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformFont.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/ManualQueueClock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The length passed on counts UTF-16 units and not characters, the same measure the selected
// ranges use.
GNString* text16(const std::u16string& text)
{
    return GNString::createWithCharacters(text.data(), static_cast<int32_t>(text.size()));
}

// A missing string becomes a visible "(null)", so a comparison fails with a message instead of
// following a null pointer.
std::u16string unitsOf(GNString* text)
{
    return text ? std::u16string(text->getCharacters(), static_cast<size_t>(text->getLength())) : u"(null)";
}

// Turns both sides of a comparison into UTF-8, so a failed check prints readable text.
std::string utf8(const std::u16string& text)
{
    return text16(text)->getUTF8String();
}

// Refuses every change.
struct RefusingDelegate : GNTextViewDelegate {
    // Null is the answer that refuses the change. The counter shows that the view asked before it
    // gave up, and how often.
    GNString* textViewWillInsertText(GNTextView*, int32_t, int32_t, GNString*) override
    {
        ++asked;
        return nullptr;
    }
    int asked = 0;
};

// A shown window of 300 x 200 holding an editable, selectable text view at
// (10, 10, 200, 100) that keeps its size, in the fixed-advance test font:
// every character 7 wide, lines 12 high plus the spacing of 2. With the
// margins of 1 the character i of the first line starts at x = 1 + 7 i.
class GNTextViewTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        window = makeTopLevelWindow(300, 200);
        view = GNTextView::create();
        view->setFrame(10, 10, 200, 100);
        // With resizing off in both directions the view keeps its 200 x 100, so there is room
        // below the text to click on, whatever the text.
        view->setHorizontallyResizable(false);
        view->setVerticallyResizable(false);
        view->setFont(GNFont::getFontWithName(str(PlatformFont::kFixedTestFamily), 0, 12));
        view->setEditable(true);
        view->setSelectable(true);
        window->getRootView()->addSubview(view);
        window->makeKeyAndOrderFront();
        dispatchPending();
    }

    void TearDown() override
    {
        window->orderOut();
        window->release();
        WindowTest::TearDown();
    }

    // The text must be set before the selection, because a range is clamped to the text present at
    // that moment.
    void start(const std::u16string& text, GNRange selection)
    {
        view->setString(text16(text));
        view->focus();
        view->setSelectedRange(selection.location, selection.length);
    }

    // A key press as the keyboard makes it: modifier keys go down first.
    void key(uint64_t code, char32_t character = 0, std::vector<uint64_t> modifiers = {})
    {
        for (uint64_t modifier : modifiers)
            display->pressKey(modifier);
        display->pressKey(code, character);
        display->releaseKey(code);
        for (uint64_t modifier : modifiers)
            display->releaseKey(modifier);
        dispatchPending();
    }

    // Unlike a plain loop over units, this sends a surrogate pair as one key with one code point.
    void type(const std::u16string& text)
    {
        for (size_t i = 0; i < text.size();) {
            size_t count = 1;
            char32_t c = text[i];
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) {
                // For U+1F600 the halves are D83D and DE00: 0x10000 + (0x3D << 10) + 0x200 =
                // 0x1F600. Both units are then skipped with count = 2. A high half at the very end
                // of the text has no partner and is sent as it is.
                c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
                count = 2;
            }
            key(PlatformKeyTyped, c);
            i += count;
        }
    }

    // The middle of the character's cell, in view coordinates.
    GNPoint pointOf(int32_t index)
    {
        // The caret rectangle is relative to the layout, so the origin of the text area is added.
        // For index 3 on the first line x is 1 + 21 + 3 = 25. An offset of 3 stays left of the
        // centre of a cell 7 wide, so a click there means the position before the character, not
        // after it.
        GNRect caret = view->getTextLayout()->getCaretRectAtIndex(index);
        GNRect text = view->getTextRect();
        return GNPoint { text.origin.x + caret.origin.x + 3, text.origin.y + caret.origin.y + 5 };
    }

    // Takes view coordinates, as pointOf() returns them, and dispatches the press together with
    // the release.
    void click(GNPoint point, bool doubleClick = false)
    {
        pointAt(view, point.x, point.y);
        display->pressButton(1, doubleClick);
        display->releaseButton(1);
        dispatchPending();
    }

    std::u16string shown() { return unitsOf(view->getString()); }

    GNWindow* window = nullptr;
    GNTextView* view = nullptr;
};

// A failure is reported at these lines and not at the caller's, so the caller's SCOPED_TRACE tells
// which case it was.
void expectRange(GNRange actual, GNRange expected)
{
    EXPECT_EQ(actual.location, expected.location);
    EXPECT_EQ(actual.length, expected.length);
}

} // namespace

TEST_F(GNTextViewTest, EditingAndCaretKeysKeepWholeCharacters)
{
    struct Case {
        const char* what;
        std::u16string text;
        GNRange selection;
        uint64_t key;
        std::vector<uint64_t> modifiers;
        std::u16string expectedText;
        GNRange expectedSelection;
    };
    const uint64_t shift = PlatformKeyShift;
    // In the cases with a pair it fills units 1 and 2 and "b" is at 3, so one Backspace at 3 takes
    // two units and leaves the caret at 1. Extending moves one end: from { 3, 1 } Shift+Left keeps
    // the end at 4 and gives { 1, 3 }. Up and Down keep the column: the second line of "ab\ncd"
    // starts at 3, so column 1 is 1 above and 4 below.
    const Case kCases[] = {
        { "Backspace at 0", u"abc", { 0, 0 }, PlatformKeyBackspace, {}, u"abc", { 0, 0 } },
        { "Delete at the end", u"abc", { 3, 0 }, PlatformKeyDelete, {}, u"abc", { 3, 0 } },
        { "Backspace", u"abc", { 2, 0 }, PlatformKeyBackspace, {}, u"ac", { 1, 0 } },
        { "Delete", u"abc", { 1, 0 }, PlatformKeyDelete, {}, u"ac", { 1, 0 } },
        { "Backspace removes a selection", u"abcd", { 1, 2 }, PlatformKeyBackspace, {}, u"ad", { 1, 0 } },
        { "Backspace after a pair", u"a\U0001F600b", { 3, 0 }, PlatformKeyBackspace, {}, u"ab", { 1, 0 } },
        { "Delete before a pair", u"a\U0001F600b", { 1, 0 }, PlatformKeyDelete, {}, u"ab", { 1, 0 } },
        { "Left over a pair", u"a\U0001F600b", { 3, 0 }, PlatformKeyLeft, {}, u"a\U0001F600b", { 1, 0 } },
        { "Right over a pair", u"a\U0001F600b", { 1, 0 }, PlatformKeyRight, {}, u"a\U0001F600b", { 3, 0 } },
        { "Shift+Right takes a pair", u"a\U0001F600b", { 1, 0 }, PlatformKeyRight, { shift }, u"a\U0001F600b",
            { 1, 2 } },
        { "Shift+Left takes a pair", u"a\U0001F600b", { 3, 1 }, PlatformKeyLeft, { shift }, u"a\U0001F600b",
            { 1, 3 } },
        { "Left collapses to the start", u"abcd", { 1, 2 }, PlatformKeyLeft, {}, u"abcd", { 1, 0 } },
        { "Right collapses to the end", u"abcd", { 1, 2 }, PlatformKeyRight, {}, u"abcd", { 3, 0 } },
        { "Right at the end", u"ab", { 2, 0 }, PlatformKeyRight, {}, u"ab", { 2, 0 } },
        { "Shift+Up keeps the selection", u"ab\ncd", { 3, 1 }, PlatformKeyUp, { shift }, u"ab\ncd", { 3, 1 } },
        { "Shift+Down keeps the selection", u"ab\ncd", { 0, 1 }, PlatformKeyDown, { shift }, u"ab\ncd", { 0, 1 } },
        { "Down to the next line", u"ab\ncd", { 1, 0 }, PlatformKeyDown, {}, u"ab\ncd", { 4, 0 } },
        { "Up to the line before", u"ab\ncd", { 4, 0 }, PlatformKeyUp, {}, u"ab\ncd", { 1, 0 } },
        { "Down from the last line goes to the end", u"ab\ncd", { 3, 0 }, PlatformKeyDown, {}, u"ab\ncd",
            { 5, 0 } },
        { "Up from the first line goes to 0", u"ab\ncd", { 1, 0 }, PlatformKeyUp, {}, u"ab\ncd", { 0, 0 } },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        start(c.text, c.selection);
        // Backspace arrives with its control character 8, the other keys here with none. It must
        // act as a command and not enter the text.
        key(c.key, c.key == PlatformKeyBackspace ? 8 : 0, c.modifiers);
        EXPECT_EQ(utf8(shown()), utf8(c.expectedText));
        expectRange(view->getSelectedRange(), c.expectedSelection);
    }
}

TEST_F(GNTextViewTest, WordKeysJumpOverWhitespaceAndWords)
{
    struct Case {
        const char* what;
        GNRange selection;
        int32_t flags;
        GNRange expected;
    };
    // "one two  three": words at 0, 4 and 9.
    const Case kCases[] = {
        { "word left from inside a word", { 6, 0 }, GNKeyFlagLeftArrow, { 4, 0 } },
        { "word left skips the spaces first", { 9, 0 }, GNKeyFlagLeftArrow, { 4, 0 } },
        { "word right to the whitespace after the word", { 3, 0 }, GNKeyFlagRightArrow, { 7, 0 } },
        { "word right to the end", { 8, 0 }, GNKeyFlagRightArrow, { 14, 0 } },
        { "extending word left keeps the end", { 6, 1 }, GNKeyFlagLeftArrow | GNKeyFlagShift, { 4, 3 } },
        { "extending word right keeps the start", { 4, 0 }, GNKeyFlagRightArrow | GNKeyFlagShift, { 4, 3 } },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        start(u"one two  three", c.selection);
        // Word movement is asked for by the control flag next to the arrow flag. The event carries
        // no characters and goes to the root view, which passes it on to the view focused by
        // start().
        GNEvent* event = GNEvent::createKeyEvent(GNEventTypeKeyDown, GNString::getEmptyString(),
            c.flags | GNKeyFlagControl, 0);
        EXPECT_TRUE(window->getRootView()->sendEvent(event));
        expectRange(view->getSelectedRange(), c.expected);
    }
}

TEST_F(GNTextViewTest, KeysWithTheCommandFlagOrOnAReadOnlyViewAreNotTaken)
{
    start(u"abc", { 1, 0 });
    // Called directly, since the return value is what matters: false says the key was not taken.
    // The last check confirms that such a key left the text alone as well.
    EXPECT_FALSE(view->keyDown(str("x"), GNKeyFlagCommand));
    EXPECT_FALSE(view->keyDown(GNString::getEmptyString(), GNKeyFlagBackspace | GNKeyFlagCommand));
    view->setEditable(false);
    EXPECT_FALSE(view->keyDown(GNString::getEmptyString(), GNKeyFlagBackspace));
    EXPECT_EQ(utf8(shown()), "abc");
}

TEST_F(GNTextViewTest, TypedTextReplacesTheSelectionAndReturnIsTypedOutsideFieldEditors)
{
    start(u"abcd", { 1, 2 });
    type(u"Ωé\U0001F600");
    EXPECT_EQ(utf8(shown()), utf8(u"aΩé\U0001F600d"));
    // The insertion starts at 1 and is 1 + 1 + 2 = 4 units long, so the caret ends at 5, behind
    // the whole pair.
    expectRange(view->getSelectedRange(), { 5, 0 });
    key(PlatformKeyReturn, U'\r');
    // Return enters the text as a carriage return, the character of the key, and is not turned
    // into a line feed.
    EXPECT_EQ(utf8(shown()), utf8(u"aΩé\U0001F600\rd"));
}

TEST_F(GNTextViewTest, SelectedRangesAreClampedIntoTheTextAndWidenedToWholeCharacters)
{
    struct Case {
        std::u16string text;
        GNRange asked;
        GNRange expected;
    };
    // Clamping first: in 7 units { 5, 10 } keeps 2, a location of 9 becomes 7, and a negative
    // location or length becomes 0. Then pairs: a start inside one moves back and an end inside
    // one moves on, so { 2, 1 } becomes { 1, 2 } and { 0, 2 } becomes { 0, 3 }. An empty range
    // inside a pair moves back to 1 and stays empty.
    const Case kCases[] = {
        { u"abcdefg", { 5, 10 }, { 5, 2 } },
        { u"abcdefg", { -3, 0 }, { 0, 0 } },
        { u"abcdefg", { 9, 0 }, { 7, 0 } },
        { u"abcdefg", { 2, -4 }, { 2, 0 } },
        { u"a\U0001F600b", { 2, 0 }, { 1, 0 } },
        { u"a\U0001F600b", { 2, 1 }, { 1, 2 } },
        { u"a\U0001F600b", { 0, 2 }, { 0, 3 } },
        { u"", { 3, 3 }, { 0, 0 } },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(utf8(c.text) + " " + std::to_string(c.asked.location) + "," + std::to_string(c.asked.length));
        view->setString(text16(c.text));
        view->setSelectedRange(c.asked.location, c.asked.length);
        expectRange(view->getSelectedRange(), c.expected);
    }
}

TEST_F(GNTextViewTest, DoubleClicksSelectTheWordBetweenTheDelimiters)
{
    const std::u16string kDelimiters = u" \n\t\r.:,;-@#+*=)(/&%$\u00A4\"!<>";
    // Guards the literal: an escape or character read differently by the compiler would change the
    // count.
    ASSERT_EQ(kDelimiters.size(), 25u);
    for (char16_t delimiter : kDelimiters) {
        // Traced as a number, because several of the delimiters are whitespace and would not show
        // in a message.
        SCOPED_TRACE(static_cast<int>(delimiter));
        std::u16string text = u"ab";
        text += delimiter;
        text += u"cd";
        start(text, { 0, 0 });
        // The delimiter is unit 2 and "cd" starts at 3. For the line breaks "cd" may lie on
        // another line, which pointOf() follows because it asks the layout.
        click(pointOf(3), true);
        expectRange(view->getSelectedRange(), { 3, 2 });
        click(pointOf(1), true);
        expectRange(view->getSelectedRange(), { 0, 2 });
    }
    // Characters that are no delimiters stay inside the word.
    start(u"ab_c'd", { 0, 0 });
    click(pointOf(4), true);
    // The underscore and the apostrophe don't end a word, so all 6 units are selected.
    expectRange(view->getSelectedRange(), { 0, 6 });
    // A one-letter word before a space.
    start(u"a bc", { 0, 0 });
    click(pointOf(0), true);
    expectRange(view->getSelectedRange(), { 0, 1 });
}

TEST_F(GNTextViewTest, ClicksBeyondTheEndOfTheText)
{
    struct Case {
        int32_t clickCount;
        GNRange expected;
    };
    // Below the last line: no character there.
    const Case kCases[] = { { 1, { 5, 0 } }, { 2, { 0, 5 } }, { 3, { 5, 0 } } };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.clickCount);
        start(u"ab cd", { 1, 0 });
        // The view is called directly because the click count is an argument here, which makes a
        // triple click possible without timing.
        view->mouseDown(50, 80, 0, c.clickCount);
        expectRange(view->getSelectedRange(), c.expected);
    }
    // A triple click on a line selects that line.
    start(u"ab\ncd", { 0, 0 });
    GNPoint second = pointOf(4);
    view->mouseDown(second.x, second.y, 0, 3);
    // The second line starts at 3, behind the line feed, and holds 2 units.
    expectRange(view->getSelectedRange(), { 3, 2 });
}

TEST_F(GNTextViewTest, DraggingExtendsBySingleCharactersWordsOrLines)
{
    struct Case {
        const char* what;
        int32_t clickCount;
        int32_t from;
        int32_t to;
        GNRange expected;
    };
    // "one two three\nfour": lines (0, 14) and (14, 4).
    const Case kCases[] = {
        { "characters forward", 1, 1, 5, { 1, 4 } },
        { "characters backward", 1, 5, 1, { 1, 4 } },
        { "words", 2, 1, 9, { 0, 13 } },
        { "words backward", 2, 9, 5, { 4, 9 } },
        { "lines", 3, 1, 15, { 0, 18 } },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Resets the text and the selection, so no case begins with the range left by the one
        // before.
        start(u"one two three\nfour", { 0, 0 });
        GNPoint from = pointOf(c.from);
        GNPoint to = pointOf(c.to);
        view->mouseDown(from.x, from.y, 0, c.clickCount);
        view->mouseDragged(to.x, to.y, from.x, from.y, 0);
        expectRange(view->getSelectedRange(), c.expected);
    }
}

TEST_F(GNTextViewTest, CutCopyAndPasteGoThroughTheGeneralPasteboard)
{
    GNPasteboard* pasteboard = GNPasteboard::getGeneralPasteboard();
    GNString* type = str("GNStringPboardType");
    // Looks the text up again at each call. When nothing is stored under the type, or no string,
    // the result is "(null)" and not an empty text.
    auto onPasteboard = [&] {
        return unitsOf(dynamic_cast<GNString*>(pasteboard->getObject(type)));
    };
    // "Grüße, " is 7 units including the space, so { 7, 5 } is exactly the Greek word.
    start(u"Grüße, Ωμέγα", { 7, 5 });
    view->copyText();
    EXPECT_EQ(utf8(onPasteboard()), "Ωμέγα");

    // An empty selection leaves the pasteboard as it was.
    view->setSelectedRange(2, 0);
    view->copyText();
    view->cutText();
    EXPECT_EQ(utf8(onPasteboard()), "Ωμέγα");

    view->setSelectedRange(0, 7);
    // Cutting stores the text before removing it, and the caret stays where the removed range
    // began, at 0.
    view->cutText();
    EXPECT_EQ(utf8(onPasteboard()), "Grüße, ");
    EXPECT_EQ(utf8(shown()), "Ωμέγα");
    expectRange(view->getSelectedRange(), { 0, 0 });

    view->setSelectedRange(5, 0);
    // The 7 pasted units go in at 5, and the caret ends behind them at 5 + 7 = 12.
    view->pasteText();
    EXPECT_EQ(utf8(shown()), "ΩμέγαGrüße, ");
    expectRange(view->getSelectedRange(), { 12, 0 });

    // The edit actions reach the same operations, as far as they are valid.
    view->setSelectedRange(0, 5);
    EXPECT_TRUE(view->validateAction(str("GNCopy")));
    view->performAction(GNAction::createWithName(str("GNCopy")));
    EXPECT_EQ(utf8(onPasteboard()), "Ωμέγα");

    // A view that cannot be edited copies but neither cuts nor pastes.
    view->setEditable(false);
    EXPECT_FALSE(view->validateAction(str("GNCut")));
    EXPECT_FALSE(view->validateAction(str("GNPaste")));
    // Direct calls must be refused too, not just the named actions. The first 5 units are still
    // selected and the pasteboard has text, so either call would change the view if it went
    // through.
    view->cutText();
    view->pasteText();
    EXPECT_EQ(utf8(shown()), "ΩμέγαGrüße, ");
}

TEST_F(GNTextViewTest, ADelegateThatRefusesBlocksTypingCutAndPaste)
{
    RefusingDelegate delegate;
    start(u"abc", { 1, 1 });
    // Attached after start(), so the count begins with the edits below. The view is handed the
    // address of a local object, which is why it is taken away again at the end of the test.
    view->setDelegate(&delegate);
    GNPasteboard* pasteboard = GNPasteboard::getGeneralPasteboard();
    pasteboard->clearContents();
    pasteboard->setObject(str("pasted"), str("GNStringPboardType"), 0);

    type(u"x");
    key(PlatformKeyBackspace, 8);
    view->pasteText();
    view->cutText();
    // Typing, Backspace, paste and cut each ask once. Removals are offered to the delegate as
    // well, not just insertions.
    EXPECT_EQ(delegate.asked, 4);
    EXPECT_EQ(utf8(shown()), "abc");
    expectRange(view->getSelectedRange(), { 1, 1 });
    // A refused change must not leave the view believing that it has edits to commit.
    EXPECT_FALSE(view->hasUncommittedEditing());
    view->setDelegate(nullptr);
}

TEST_F(GNTextViewTest, TheCaretBlinksEveryHalfSecondWhileTheViewHasTheKeyboard)
{
    // Has to exist before focus() starts the blinking, because the steps below are measured from
    // that moment.
    ManualQueueClock clock;
    view->setString(str("abc"));
    view->focus();
    ASSERT_TRUE(view->isFirstResponder());
    ASSERT_TRUE(view->isCaretBlinking());
    // The phase before any step is the first entry. At 0.499 the caret is still visible; 0.001
    // more completes the half second and hides it, and the two steps of 0.5 then show and hide it
    // again.
    std::vector<bool> phases { view->isCaretVisible() };
    for (double step : { 0.499, 0.001, 0.5, 0.5 }) {
        clock.advance(step);
        dispatchPending();
        phases.push_back(view->isCaretVisible());
    }
    EXPECT_EQ(phases, (std::vector<bool> { true, true, false, true, false }));

    // Giving up the keyboard stops the blinking.
    window->getRootView()->makeFirstResponder(window->getRootView());
    EXPECT_FALSE(view->isCaretBlinking());
    bool before = view->isCaretVisible();
    clock.advance(1);
    dispatchPending();
    EXPECT_EQ(view->isCaretVisible(), before);
}
