/*
 * Feeds keys, clicks, drags and notifications to two text fields in one window, and checks the
 * stored title, the actions sent and whether a field is editing. Input is queued at the display
 * and takes effect when pending events are dispatched, which the typing helpers do themselves.
 * Editing borrows the one editor of the root view: it opens with the field's text selected, holds
 * what is typed, and gives it back when editing is committed. The target records the title at
 * every send, and its list lasts for the whole test, so table loops clear it before each round.
 */
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNNumberFormatter.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNTextField.h"
#include "GNUserInterface/GNTextView.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformFont.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/ArchiveRoundTrip.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

// Writes down the title of the sending field for every action, and may
// answer an action with a change of its own.
class FieldTarget : public GNResponder {
    GN_DECLARE_CLASS(FieldTarget)
public:
    // The qualified call reads the title as GNControl keeps it, bypassing the field's own
    // getTitle(), which can answer while an editor is open. A sender that is no text field is
    // noted as "?".
    void fieldChanged(GNAction* action)
    {
        auto* field = dynamic_cast<GNTextField*>(action->getSender());
        titles.push_back(field ? field->GNControl::getTitle()->getUTF8String() : "?");
        // Runs after the title is noted, so a change made by the callback doesn't alter the entry
        // for the action that triggered it. The callback gets null when the sender is no text
        // field.
        if (onAction)
            onAction(field);
    }
    std::vector<std::string> titles;
    std::function<void(GNTextField*)> onAction;
};

GN_DEFINE_CLASS(FieldTarget, GNResponder)
{
    // Registers the method under the same name that makeField() gives the fields as their action,
    // which is how a send finds it.
    declaration.method("fieldChanged", &FieldTarget::fieldChanged);
}

// Counts the replacement notices of fields and the editor they name.
class ReplaceObserver : public GNObject {
    GN_DECLARE_CLASS(ReplaceObserver)
public:
    // Adds one entry per notice, null when there is no user info, so the length of the list is
    // also the number of notices received.
    void handleNotification(GNNotification* notification) override
    {
        GNDictionary* information = notification->getUserInfo();
        editors.push_back(information ? information->getObjectForKey(GNString::createWithCString("fieldEditor"))
                                      : nullptr);
    }
    // Plain pointers without a reference, kept for comparison and not to be followed later.
    std::vector<GNObject*> editors;
};

GN_DEFINE_CLASS(ReplaceObserver, GNObject) { }

// Steps a number by its steps and writes down what it was asked.
class StepRecorder : public GNFormatter {
    GN_DECLARE_CLASS(StepRecorder)
public:
    // Gives real arithmetic, so the field shows a result: "10" with 3 steps becomes "13", and with
    // -2 steps "8". The request is noted before the answer is made.
    GNString* getStringByIncrementing(GNString* text, int32_t steps) override
    {
        asked.emplace_back(text->getUTF8String(), steps);
        return GNString::createWithFormat("%d", atoi(text->getCString()) + steps);
    }
    std::vector<std::pair<std::string, int32_t>> asked;
};

GN_DEFINE_CLASS(StepRecorder, GNFormatter) { }

namespace {

// A shown window of 300 x 200 with two text fields, (10, 10, 150, 22) and
// (10, 50, 150, 22), in the fixed-advance test font, both sending
// "fieldChanged" to one target.
class GNTextFieldTest : public WindowTest {
protected:
    // The window and the target must exist before the first makeField(), which puts the field into
    // the root view and gives it the target. Showing the window comes last, followed by a
    // dispatch, so tests begin without leftover events.
    void SetUp() override
    {
        WindowTest::SetUp();
        window = makeTopLevelWindow(300, 200);
        target = FieldTarget::create();
        field = makeField(10);
        other = makeField(50);
        window->makeKeyAndOrderFront();
        dispatchPending();
    }

    void TearDown() override
    {
        window->orderOut();
        // The fixture owns the window and gives up its reference here, before the base class takes
        // down what the window runs on.
        window->release();
        WindowTest::TearDown();
    }

    // The font has to be the fixed one for both fields, so that positions in the text don't depend
    // on the fonts of the machine.
    GNTextField* makeField(float y)
    {
        GNTextField* made = GNTextField::create();
        made->setFrame(10, y, 150, 22);
        made->setFont(GNFont::getFontWithName(str(PlatformFont::kFixedTestFamily), 0, 12));
        made->setActionName(str("fieldChanged"));
        made->setResponder(target);
        window->getRootView()->addSubview(made);
        return made;
    }

    // Sends the press and the release and dispatches both, so the effect of the key can be checked
    // as soon as this returns. Keys that produce no text leave the character at 0.
    void key(uint64_t code, char32_t character = 0)
    {
        display->pressKey(code, character);
        display->releaseKey(code);
        dispatchPending();
    }

    // Sends one key per UTF-16 unit, dispatching after each. A character outside the basic plane
    // would arrive as two separate halves, so this suits texts like the plain ones used here.
    void type(const char* utf8)
    {
        GNString* text = GNString::createWithBytesAndEncoding(utf8, static_cast<int32_t>(strlen(utf8)), 9999);
        // Kept apart from the string, which a dispatch's pool may free.
        std::u16string units(text->getCharacters(), static_cast<size_t>(text->getLength()));
        for (char16_t unit : units)
            key(PlatformKeyTyped, unit);
    }

    // The editor is used without a null check, so call this only while the field is editing.
    std::string editorText() { return field->getFieldEditor()->getString()->getUTF8String(); }
    // Reads the committed title and not the text in an open editor; tests use it to tell the two
    // apart.
    std::string title() { return field->GNControl::getTitle()->getUTF8String(); }

    GNWindow* window = nullptr;
    FieldTarget* target = nullptr;
    GNTextField* field = nullptr;
    GNTextField* other = nullptr;
};

} // namespace

// No formatter is set on the field here, so both the int and the float must pass through the
// shared one. The float's expected text is asked from that formatter and not written out, so its
// format may change without breaking the test.
TEST_F(GNTextFieldTest, NumbersGoThroughTheSharedNumberFormatterWithoutAFormatterOfTheirOwn)
{
    field->setIntValue(42);
    EXPECT_EQ(title(), "42");
    EXPECT_EQ(field->getIntValue(), 42);
    field->setFloatValue(2.5f);
    EXPECT_EQ(title(), GNString::getSharedNumberFormatter()->getStringForFloatValue(2.5f)->getUTF8String());

    ASSERT_TRUE(field->beginEditing());
    // The editor opens with "2.5" selected, so typing replaces it and the text becomes "17" and
    // not "2.517".
    type("17");
    // While editing the value is the editor's text.
    EXPECT_EQ(field->getIntValue(), 17);
    key(PlatformKeyReturn, U'\r');
    EXPECT_FALSE(field->isEditing());
    EXPECT_EQ(title(), "17");
    EXPECT_EQ(field->getIntValue(), 17);
    // A single send for two typed digits: it comes with the commit at Return. The earlier calls
    // that set values sent nothing.
    EXPECT_EQ(target->titles, (std::vector<std::string> { "17" }));
}

TEST_F(GNTextFieldTest, ObjectValues)
{
    field->setStringValue(str("text"));
    EXPECT_EQ(dynamic_cast<GNString*>(field->getObjectValue())->getUTF8String(), "text");
    // Null empties the title, and the empty field then answers null again and not an empty string.
    field->setObjectValue(nullptr);
    EXPECT_EQ(title(), "");
    EXPECT_EQ(field->getObjectValue(), nullptr);
    field->setObjectValue(GNNumber::createWithInt(7));
    EXPECT_EQ(field->getIntValue(), 7);

    LogCapture log;
    // A dictionary is no value for a field: it is refused with a log message and the 7 set before
    // stays. The capture has to be in place before this call.
    field->setObjectValue(GNDictionary::create());
    EXPECT_TRUE(log.contains("TextField: Cannot set value"));
    EXPECT_EQ(field->getIntValue(), 7);
}

TEST_F(GNTextFieldTest, ReturnTabAndEscapeEndEditingWithoutBeingTyped)
{
    struct Case {
        const char* what;
        uint64_t key;
        char32_t character;
        std::string expectedTitle;
        std::vector<std::string> expectedSends;
    };
    // Return and Tab commit and send once, while Escape leaves the title as it was and sends
    // nothing. All three end the editing.
    const Case kCases[] = {
        { "Return takes the text", PlatformKeyReturn, U'\r', "old typed", { "old typed" } },
        { "Tab takes the text", PlatformKeyTab, U'\t', "old typed", { "old typed" } },
        { "Escape drops the text", PlatformKeyEscape, 27, "old", {} },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        field->setStringValue(str("old"));
        target->titles.clear();
        ASSERT_TRUE(field->beginEditing());
        // Fetched while editing is on, because the text is read from it again after the key has
        // ended the editing.
        GNTextView* editor = field->getFieldEditor();
        ASSERT_NE(editor, nullptr);
        EXPECT_TRUE(editor->isFieldEditor());
        // Puts the caret behind "old", which is 3 units long. Without this the whole text would be
        // selected and " typed" would replace it.
        editor->setSelectedRange(3, 0);
        type(" typed");
        key(c.key, c.character);
        EXPECT_FALSE(field->isEditing());
        EXPECT_EQ(title(), c.expectedTitle);
        EXPECT_EQ(target->titles, c.expectedSends);
        // Nothing of the key reached the text.
        EXPECT_EQ(editor->getString()->getUTF8String(), "old typed");
    }
}

TEST_F(GNTextFieldTest, UnchangedTextSendsOnlyWhenForcedOrResigningAtOnce)
{
    struct Case {
        const char* what;
        bool changed;
        bool force;
        bool resignsAtOnce;
        size_t sends;
    };
    // Three separate reasons lead to a send: changed text, the force argument, or resigning at
    // once. They don't add up, as changed and forced together still give one send.
    const Case kCases[] = {
        { "unchanged", false, false, false, 0 },
        { "unchanged, forced", false, true, false, 1 },
        { "unchanged, resigning at once", false, false, true, 1 },
        { "changed", true, false, false, 1 },
        { "changed, forced", true, true, false, 1 },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        field->setStringValue(str("same"));
        field->setResignsFirstResponderASAP(c.resignsAtOnce);
        target->titles.clear();
        ASSERT_TRUE(field->beginEditing());
        // Replaces the selected "same", so the title ends as "new". Without typing the editor is
        // opened and closed on equal text.
        if (c.changed)
            type("new");
        field->finishEditing(c.force);
        EXPECT_EQ(target->titles.size(), c.sends);
        EXPECT_EQ(title(), c.changed ? "new" : "same");
    }
}

TEST_F(GNTextFieldTest, SendingWhileTypingSendsAndNotifiesForEveryChange)
{
    // The observer is owned by this scope, so it is taken off the center below before its owner
    // lets it go.
    GNOwned<ReplaceObserver> observer = ReplaceObserver::allocAndInit();
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    center->addObserver(observer, GNTextField::getFieldEditorDidReplaceStringNotificationName(), field);
    field->setSendingActionsWhileTyping(true);
    ASSERT_TRUE(field->beginEditing());
    GNTextView* editor = field->getFieldEditor();
    for (const char* letter : { "a", "b", "c" }) {
        type(letter);
        // The notices wait in a queue until they are fired. Firing after each letter delivers the
        // notice of that change before the next letter is typed.
        center->fireQueuedNotifications();
    }
    center->removeObserver(observer, nullptr, nullptr);
    EXPECT_EQ(target->titles.size(), 3u);
    EXPECT_EQ(observer->editors, (std::vector<GNObject*> { editor, editor, editor }));
    // The field is still editing here, so its own getTitle() must already give the typed text
    // without a commit.
    EXPECT_EQ(field->getTitle()->getUTF8String(), "abc");
}

TEST_F(GNTextFieldTest, APercentTextIsTakenRelativeToTheValue)
{
    struct Case {
        const char* typed;
        float expected;
    };
    // With a value of 10, "50%" gives 10 * 0.5 = 5 and "250%" gives 10 * 2.5 = 25. A number
    // without the sign replaces the value, so "7" is simply 7.
    const Case kCases[] = { { "50%", 5 }, { "250%", 25 }, { "7", 7 } };
    GNNumberFormatter* formatter = GNNumberFormatter::create();
    field->setFormatter(formatter);
    field->setRelativeEditingEnabled(true);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.typed);
        // Set again in each round; otherwise "250%" would be taken of the 5 left by the round
        // before.
        field->setFloatValue(10);
        ASSERT_TRUE(field->beginEditing());
        type(c.typed);
        key(PlatformKeyReturn, U'\r');
        // The expected text comes from the same formatter, so the comparison doesn't depend on how
        // many decimals it writes.
        EXPECT_EQ(title(), formatter->getStringForFloatValue(c.expected)->getUTF8String());
    }
}

TEST_F(GNTextFieldTest, DragAndEditStepsTheTextTheDragStartedWith)
{
    StepRecorder* steps = StepRecorder::create();
    // The recorder replaces the usual number formatter, which makes the step counts of the drag
    // visible.
    field->setFormatter(steps);
    field->setDragAndEditEnabled(true);
    field->setContinuous(true);
    field->setStringValue(str("10"));
    // An association answering the action would set the title back: during
    // the drag that is ignored.
    target->onAction = [](GNTextField* sender) { sender->setTitle(GNString::createWithCString("99")); };
    pointAt(field, 20, 10);
    display->pressButton(1);
    // The press was at y = 10 and one pixel is one step, upwards positive: 10 - 7 = 3, 10 - 4 = 6
    // and 10 - 12 = -2. The count runs from the press point, not from the previous position.
    for (int y : { 7, 4, 12 })
        pointAt(field, 20, static_cast<float>(y));
    display->releaseButton(1);
    dispatchPending();
    using Asked = std::vector<std::pair<std::string, int32_t>>;
    // The text asked about is "10" each time. Stepping from the last result would add the steps
    // up, giving "13" as the second text.
    EXPECT_EQ(steps->asked, (Asked { { "10", 3 }, { "10", 6 }, { "10", -2 } }));
    // Three sends come from the moves and the fourth from the release, which repeats the final
    // "8". The "99" set by the callback never shows up among them.
    EXPECT_EQ(target->titles, (std::vector<std::string> { "13", "16", "8", "8" }));
    EXPECT_FALSE(field->isEditing());
    // After the drag the field takes titles again.
    EXPECT_EQ(title(), "99");
}

TEST_F(GNTextFieldTest, SavingADocumentWhileEditingCommitsAndReopensTheEditor)
{
    // The document sends the notices; any object stands in for it.
    GNOwned<GNObject> document = GNObject::allocAndInit();
    for (const char* name : { "GNDocumentWillSaveNotification", "GNDocumentWillRevertNotification" }) {
        SCOPED_TRACE(name);
        field->setStringValue(str("before"));
        target->titles.clear();
        ASSERT_TRUE(field->beginEditing());
        type("after");
        // What the document layer posts, at once, before it writes or reverts.
        GNNotificationCenter::getDefaultCenter()->postNotificationWithStyle(str(name), document, nullptr, GNPostNow);
        EXPECT_EQ(title(), "after");
        EXPECT_EQ(target->titles, (std::vector<std::string> { "after" }));
        ASSERT_TRUE(field->isEditing());
        EXPECT_EQ(editorText(), "after");
        // Closes the reopened editor, so the next round sets its text on a field that is not
        // editing.
        field->stopEditing();
    }
    // A field that is not editing ignores the notice.
    target->titles.clear();
    GNNotificationCenter::getDefaultCenter()->postNotificationWithStyle(str("GNDocumentWillSaveNotification"), document,
        nullptr, GNPostNow);
    EXPECT_FALSE(field->isEditing());
    EXPECT_TRUE(target->titles.empty());
}

TEST_F(GNTextFieldTest, OneSharedEditorMovesFromFieldToField)
{
    field->setStringValue(str("first"));
    other->setStringValue(str("second"));
    ASSERT_TRUE(field->beginEditing());
    GNTextView* editor = field->getFieldEditor();
    EXPECT_EQ(editor, window->getRootView()->getFieldEditor());
    type("one");
    // Starting in the second field takes the editor away from the first, which commits "one" on
    // the way without a call of its own.
    ASSERT_TRUE(other->beginEditing());
    EXPECT_FALSE(field->isEditing());
    EXPECT_EQ(title(), "one");
    EXPECT_EQ(other->getFieldEditor(), editor);
    // A new editor selects all of its text.
    EXPECT_EQ(editor->getSelectedRange().location, 0);
    // All of "second" is selected, 6 units. The range left from typing "one" into the same editor
    // must not survive the move.
    EXPECT_EQ(editor->getSelectedRange().length, 6);
    // Outside a window there is no editor to take.
    GNTextField* loose = GNTextField::create();
    EXPECT_FALSE(loose->beginEditing());
}

TEST_F(GNTextFieldTest, AClickInTheFieldStartsEditing)
{
    field->setStringValue(str("clicked"));
    pointAt(field, 20, 11);
    display->pressButton(1);
    display->releaseButton(1);
    dispatchPending();
    ASSERT_TRUE(field->isEditing());
    // Editing alone is not enough: the editor must also have the keyboard, or the next keys would
    // go elsewhere.
    EXPECT_TRUE(field->getFieldEditor()->isFirstResponder());
    EXPECT_EQ(editorText(), "clicked");
}

TEST_F(GNTextFieldTest, AFieldWithANumberFormatterRoundTripsThroughTheBinaryArchiver)
{
    GNNumberFormatter* formatter = GNNumberFormatter::create();
    formatter->setPrecision(3);
    formatter->setUnit(str("Hz"));
    formatter->setMinValue(-5);
    formatter->setMaxValue(500);
    GNTextField* made = GNTextField::create();
    // Settings on both the field and its formatter differ from one another in type and value, so a
    // mix-up between them while reading would show.
    made->setFormatter(formatter);
    made->setFrame(1, 2, 80, 20);
    made->setDragAndEditEnabled(true);
    made->setBordered(false);
    made->setEditable(false);
    made->setStringValue(str("12.5 Hz"));

    auto* back = binaryRoundTrip<GNTextField>(made, { "GNTextField", "GNNumberFormatter" });
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->getTitle()->getUTF8String(), "12.5 Hz");
    EXPECT_TRUE(back->isDragAndEditEnabled());
    EXPECT_FALSE(back->isBordered());
    EXPECT_FALSE(back->isEditable());
    auto* backFormatter = dynamic_cast<GNNumberFormatter*>(back->getFormatter());
    ASSERT_NE(backFormatter, nullptr);
    EXPECT_EQ(backFormatter->getPrecision(), 3);
    EXPECT_EQ(backFormatter->getUnit()->getUTF8String(), "Hz");
    EXPECT_EQ(backFormatter->getMinValue(), -5);
    EXPECT_EQ(backFormatter->getMaxValue(), 500);
    // Compared with the source field and not with a fixed text, so it holds whatever the
    // formatter's precision makes of "12.5 Hz".
    EXPECT_EQ(back->getStringValue()->getUTF8String(), made->getStringValue()->getUTF8String());
}
