/*
 * Checks how platform messages for mouse, wheel and keyboard become GNEvent objects, and how key
 * codes map to flags and title characters. The first test sends one ordered run of messages and
 * compares the properties of each resulting event; the translation keeps state between messages,
 * so a case can depend on those before it. The second test calls the lookup functions directly and
 * does not depend on order.
 */
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNWindowsUIAdditions.h"
#include "tests/GNUserInterface/WindowFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using GNWindowsUIAdditionsTest = WindowTest;

// Tells two cases apart: an event without a sequence, such as a modifier change, gives (none),
// while a key without a character, such as F5, has a sequence that is empty.
std::string sequenceOf(GNEvent* event)
{
    GNString* sequence = event->getKeySequence();
    return sequence ? sequence->getCString() : "(none)";
}

// The modifiers come before the position, so that key messages can leave the position out,
// although the struct takes them last.
PlatformMessage message(uint32_t kind, uint64_t first, uint64_t second, uint32_t modifiers, int32_t x = 0,
    int32_t y = 0)
{
    return PlatformMessage { kind, first, second, 0, x, y, modifiers };
}

} // namespace

// One run of messages through the translation, in order: the translation
// remembers the modifiers of the last key and the place of the last move.
TEST_F(GNWindowsUIAdditionsTest, MessagesBecomeTheEventsOfTheTables)
{
    constexpr uint32_t kControl = PlatformModifierControl;
    constexpr uint32_t kShift = PlatformModifierShift;
    constexpr uint32_t kNumLock = PlatformModifierNumLock;
    // For type 0 the loop checks only that no event was made, so the other columns of such a row
    // are filler.
    struct Case {
        const char* what;
        PlatformMessage message;
        int32_t type;  // 0: no event
        int32_t flags;
        const char* sequence;
        // For a function key this is its number, so PlatformKeyF1 + 4 gives 5. A letter gives its
        // capital whatever the sequence holds: Control-A has the sequence a and the title A.
        char16_t title;
        int32_t button;
        int32_t clickCount;
        // The sign gives the direction, and the size does not follow the notches: 360, three of
        // them, gives 5, and -120, a single one, gives -5.
        int32_t wheelDelta;
    };
    // A turn towards the user is a negative number in an unsigned field: the cast wraps -120, and
    // the translation has to read it back as signed. Flags combine, so keypad 5 with Shift is 0x20
    // | 0x04 = 0x24. Keypad Enter has the key code of Return, and only the last argument of
    // PlatformKeyParameter sets them apart.
    const Case kCases[] = {
        { "a move", message(PlatformMessageKindMouseMove, 0, 0, 0, 10, 20), 5, 0, "(none)", 0, 0, 0, 0 },
        { "a move to the same place", message(PlatformMessageKindMouseMove, 0, 0, 0, 10, 20), 0, 0, "", 0, 0, 0, 0 },
        { "a double press", message(PlatformMessageKindLeftButtonDoubleClick, 0, 0, 0, 10, 20), 1, 0, "(none)", 0, 1,
            2, 0 },
        { "a right press", message(PlatformMessageKindRightButtonDown, 0, 0, 0, 10, 20), 1, 0x40000000, "(none)", 0,
            2, 1, 0 },
        { "a middle release", message(PlatformMessageKindMiddleButtonUp, 0, 0, 0, 10, 20), 6, 0, "(none)", 0, 3, 0,
            0 },
        { "three notches away", message(PlatformMessageKindMouseWheel, 360, 0, 0, 10, 20), 7, 0, "(none)", 0, 1, 1,
            5 },
        { "a notch towards the user", message(PlatformMessageKindMouseWheel, static_cast<uint64_t>(-120), 0, 0),
            7, 0, "(none)", 0, 1, 1, -5 },
        { "Control goes down", message(PlatformMessageKindKeyDown, PlatformKeyControl, 0, kControl), 4, 0x02,
            "(none)", 0, 1, 1, 0 },
        { "Control-A", message(PlatformMessageKindKeyDown, 'A', PlatformKeyParameter(false, U'a'), kControl), 2,
            0x02, "a", u'A', 1, 1, 0 },
        { "Control-comma: the key's own character", message(PlatformMessageKindKeyDown, PlatformKeyComma,
              PlatformKeyParameter(false, U','), kControl), 2, 0x02, ",", u',', 1, 1, 0 },
        { "Control goes up", message(PlatformMessageKindKeyUp, PlatformKeyControl, 0, 0), 4, 0, "(none)", 0, 1, 1,
            0 },
        { "F5", message(PlatformMessageKindKeyDown, PlatformKeyF1 + 4, 0, 0), 2, 0x80, "", 5, 1, 1, 0 },
        { "F5 held", message(PlatformMessageKindKeyDown, PlatformKeyF1 + 4, PlatformKeyParameter(true, 0), 0), 8,
            0x80, "", 5, 1, 1, 0 },
        { "keypad 7", message(PlatformMessageKindKeyDown, PlatformKeyNumpad0 + 7, PlatformKeyParameter(false, U'7'),
              0), 2, 0x20, "7", u'7', 1, 1, 0 },
        { "Return", message(PlatformMessageKindKeyDown, PlatformKeyReturn, PlatformKeyParameter(false, 13), 0), 2, 0,
            "\r", 13, 1, 1, 0 },
        { "keypad Enter: Return's code, from the keypad", message(PlatformMessageKindKeyDown, PlatformKeyReturn,
              PlatformKeyParameter(false, 13, true), 0), 2, 0x20, "\r", 13, 1, 1, 0 },
        { "keypad Enter released", message(PlatformMessageKindKeyUp, PlatformKeyReturn,
              PlatformKeyParameter(false, 0, true), 0), 9, 0x20, "", 13, 1, 1, 0 },
        { "keypad plus", message(PlatformMessageKindKeyDown, PlatformKeyAdd, PlatformKeyParameter(false, U'+', true),
              0), 2, 0x20, "+", u'+', 1, 1, 0 },
        { "Left", message(PlatformMessageKindKeyDown, PlatformKeyLeft, 0, 0), 2, 0x100, "", 0, 1, 1, 0 },
        { "Shift alone", message(PlatformMessageKindKeyDown, PlatformKeyShift, 0, kShift), 4, 0x04, "(none)", 0, 1,
            1, 0 },
        { "Shift-B", message(PlatformMessageKindKeyDown, 'B', PlatformKeyParameter(false, U'B'), kShift), 2, 0x04,
            "B", u'B', 1, 1, 0 },
        { "Return, Shift let go where this program did not see it: the key itself", message(
              PlatformMessageKindKeyDown, PlatformKeyReturn, PlatformKeyParameter(false, 13), 0), 2, 0, "\r", 13, 1, 1,
            0 },
        { "Clear with Num Lock on: Shift and keypad 5", message(PlatformMessageKindKeyDown, PlatformKeyClear,
              PlatformKeyParameter(false, 0, true), kShift | kNumLock), 2, 0x24, "5", u'5', 1, 1, 0 },
        { "Clear with Num Lock on released", message(PlatformMessageKindKeyUp, PlatformKeyClear,
              PlatformKeyParameter(false, 0, true), kShift | kNumLock), 9, 0x24, "", u'5', 1, 1, 0 },
        { "Shift released", message(PlatformMessageKindKeyUp, PlatformKeyShift, 0, 0), 4, 0, "(none)", 0, 1, 1, 0 },
        { "Clear without Num Lock: a key without character or name", message(PlatformMessageKindKeyDown,
              PlatformKeyClear, PlatformKeyParameter(false, 0, true), 0), 0, 0, "", 0, 0, 0, 0 },
        { "keypad 5 with Num Lock on", message(PlatformMessageKindKeyDown, PlatformKeyNumpad0 + 5,
              PlatformKeyParameter(false, U'5', true), kNumLock), 2, 0x20, "5", u'5', 1, 1, 0 },
        { "a character", message(PlatformMessageKindCharacter, U'x', 0, 0), 14, 0, "x", 0, 1, 1, 0 },
        { "a key without character or name", message(PlatformMessageKindKeyDown, PlatformKeyPageUp, 0, 0), 0, 0, "",
            0, 0, 0, 0 },
    };
    // Nothing is reset between cases, so their order is part of the test. The second move gives no
    // event because the first went to the same place. Return after Shift-B arrives without
    // modifiers while Shift is still remembered, and has to give the key event, not a modifier
    // change.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        GNEvent* event = GNWindowsCreateEventForMessage(nullptr, c.message);
        if (c.type == 0) {
            EXPECT_EQ(event, nullptr);
            continue;
        }
        // Ends the whole run, not just this case, since the checks below use the event.
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->getType(), c.type);
        EXPECT_EQ(event->getKeyFlags(), c.flags);
        EXPECT_EQ(sequenceOf(event), c.sequence);
        EXPECT_EQ(event->getKeyTitleCharacter(), c.title);
        EXPECT_EQ(event->getMouseButton(), c.button);
        EXPECT_EQ(event->getClickCount(), c.clickCount);
        EXPECT_EQ(event->getMouseWheelDelta(), c.wheelDelta);
    }
}

TEST(GNWindowsUIAdditions, KeyTablesNameTheKeysThatCarryCharacters)
{
    struct Case {
        uint64_t key;
        int32_t flags;
        char16_t title;
    };
    const Case kCases[] = {
        { PlatformKeyBackspace, 0x4000, 8 },
        { PlatformKeyDelete, 0x1000, 0 },  // the name is the key's title
        { PlatformKeyHelp, 0x40, 0 },
        { PlatformKeyNumpad0 + 3, 0x20, u'3' },
        { PlatformKeyMultiply, 0x20, u'*' },
        { PlatformKeyDivide, 0x20, u'/' },
        { PlatformKeyF1 + 23, 0x80, 0 },
        { 'Q', 0, u'Q' },
        { PlatformKeyPeriod, 0, u'.' },
        { PlatformKeyQuote, 0, u'\'' },
        { PlatformKeyLessGreater, 0, u'<' },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.key);
        // The flags are checked and then handed on to the title lookup: keypad 3 gives 0x20 first,
        // and the key together with that flag gives the title 3.
        int32_t flags = GNWindowsGetKeyFlagsForVirtualKey(c.key);
        EXPECT_EQ(flags, c.flags);
        // A title of 0 in the table, as for Delete, leaves the title lookup out; it does not say
        // that the lookup returns 0.
        if (c.title) {
            EXPECT_EQ(GNWindowsGetKeyTitleCharacter(c.key, flags), c.title);
        }
    }
    // This lookup goes from a character to its key, so a question mark gives the slash key. A
    // letter is not punctuation and gives 0. The braces make both sides of the comparison
    // uint64_t.
    EXPECT_EQ(GNWindowsGetKeyForPunctuation(u'+'), uint64_t { PlatformKeyPlus });
    EXPECT_EQ(GNWindowsGetKeyForPunctuation(u'?'), uint64_t { PlatformKeySlash });
    EXPECT_EQ(GNWindowsGetKeyForPunctuation(u'a'), uint64_t { 0 });
}
