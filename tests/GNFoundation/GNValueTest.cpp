/*
 * Checks how GNValue boxes records, chars, pointers and scalars, and how the boxes are printed,
 * read back, compared and converted. Most tests run a table of cases in a loop, with a trace that
 * names the failing case. Refused input goes through raisedBy, which hands back the name and
 * reason of the exception for comparison. Two tests also swap the shared uncaught-exception
 * handler for one that returns, to see what a getter or conversion answers after its raise, and
 * then restore the previous one.
 */
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNNull.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNValue.h"

#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace {

using GNValueTest = PoolTest;

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// Asks the object's class description, so the answer is the run-time class: a GNNumber held
// through a GNValue pointer gives "GNNumber".
std::string classNameOf(GNObject* object)
{
    return textOf(object->getClassDescription()->getClassname());
}

// Lets two rectangles be compared as one text, all four numbers at once. The text has six
// decimals, so a smaller difference does not show.
std::string describe(GNRect r)
{
    return textOf(GNStringFromRect(r));
}

} // namespace

TEST_F(GNValueTest, EachRecordTypeBoxesPrintsAndReadsBack)
{
    struct Case {
        const char* what;
        // A function rather than a finished value, so the boxing itself runs inside the loop,
        // under the trace of its case.
        std::function<GNValue*()> make;
        // Upper and lower case are different codes: 'C' is a range, 'c' a char.
        char typeCode;
        const char* text;
        const char* typedText;
    };
    // The numbers are exact in binary floating point (3.5, -4), so six printed decimals lose
    // nothing and the value read back can equal the first one.
    const Case cases[] = {
        { "point", [] { return GNValue::createWithPoint(1, 2); }, 'P', "1.000000,2.000000",
            "(GNPoint)1.000000,2.000000" },
        { "size", [] { return GNValue::createWithSize(3.5f, -4); }, 'S', "3.500000,-4.000000",
            "(GNSize)3.500000,-4.000000" },
        { "rectangle", [] { return GNValue::createWithRect(1, 2, 3.5f, 4); }, 'R',
            "1.000000,2.000000,3.500000,4.000000", "(GNRect)1.000000,2.000000,3.500000,4.000000" },
        { "range", [] { return GNValue::createWithRange(3, 4); }, 'C', "3,4", "(GNRange)3,4" },
        { "negative range", [] { return GNValue::createWithRange(-1, 0); }, 'C', "-1,0", "(GNRange)-1,0" },
        { "char", [] { return GNValue::createWithChar('x'); }, 'c', "x", "(GNChar)x" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GNValue* value = c.make();
        // None of these codes leads to the GNNumber subclass, not even the single char.
        EXPECT_EQ(classNameOf(value), "GNValue");
        EXPECT_EQ(value->getTypeCode(), c.typeCode);
        EXPECT_EQ(textOf(value->getStringValue()), c.text);
        EXPECT_EQ(textOf(value->getObjectDescription()), c.text);
        EXPECT_EQ(textOf(value->getTypedStringValue()), c.typedText);
        EXPECT_TRUE(GNIsTypedValueString(value->getTypedStringValue()));

        // The type name in front is what brings the right record back. The size prints as
        // 3.500000,-4.000000, which without "(GNSize)" would be read as a point, and a bare x has
        // no comma and would go the way of numbers.
        GNValue* back = GNValue::createWithTypedString(value->getTypedStringValue());
        // Fatal on failure, since the following checks call methods on the result.
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->getTypeCode(), c.typeCode);
        EXPECT_TRUE(back->isEqual(value));
        // Equal values must hash alike, or a hashed lookup would miss one of them.
        EXPECT_EQ(back->getHash(), value->getHash());
    }
}

TEST_F(GNValueTest, GettersAnswerTheirRecordAndRaiseForOtherTypes)
{
    GNValue* point = GNValue::createWithPoint(1, 2);
    GNValue* size = GNValue::createWithSize(3, 4);
    GNValue* rect = GNValue::createWithRect(5, 6, 7, 8);
    GNValue* range = GNValue::createWithRange(9, 10);
    GNValue* character = GNValue::createWithChar('q');

    EXPECT_EQ(describe(rect->getRectValue()), describe(GNRect { { 5, 6 }, { 7, 8 } }));
    EXPECT_EQ(range->getRangeValue().location, 9);
    EXPECT_EQ(range->getRangeValue().length, 10);
    EXPECT_EQ(character->getCharValue(), 'q');
    // A point and a size read each other's numbers.
    EXPECT_EQ(size->getPointValue().x, 3.0f);
    EXPECT_EQ(size->getPointValue().y, 4.0f);
    EXPECT_EQ(point->getSizeValue().width, 1.0f);
    EXPECT_EQ(point->getSizeValue().height, 2.0f);

    struct Case {
        const char* what;
        // Calls a getter that does not fit the value and tells whether the answer is the empty one
        // for that getter: zeros for a point, size, rectangle or char, but location -1 with length
        // 0 for a range.
        std::function<bool()> askAndCheckZero;
    };
    const Case cases[] = {
        { "rect of a point", [&] { return describe(point->getRectValue()) == describe(GNRect {}); } },
        { "point of a rect", [&] { GNPoint p = rect->getPointValue(); return p.x == 0 && p.y == 0; } },
        { "size of a range", [&] { GNSize s = range->getSizeValue(); return s.width == 0 && s.height == 0; } },
        { "range of a point",
            [&] { GNRange r = point->getRangeValue(); return r.location == -1 && r.length == 0; } },
        { "char of a range", [&] { return range->getCharValue() == 0; } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool zero = false;
        Raised raised = raisedBy([&] { zero = c.askAndCheckZero(); });
        EXPECT_EQ(raised.name, "GNInvalidTypeException");
        // This raise carries no reason text, so the name is all there is to recognise it by.
        EXPECT_EQ(raised.reason, "");
        EXPECT_FALSE(zero);  // the raise leaves before the answer is seen

        // Without a frame the uncaught handler runs and the getter answers zeros.
        GNUncaughtExceptionHandler previous = GNGetUncaughtExceptionHandler();
        // The handler returns without doing anything, so the getter carries on past its raise and
        // reaches its return value.
        GNSetUncaughtExceptionHandler([](GNException*) { });
        EXPECT_TRUE(c.askAndCheckZero());
        // The handler is shared state, so it is put back within each pass. The EXPECT_TRUE above
        // does not leave the function when it fails, so this line still runs and the silent
        // handler does not leak into the next raisedBy or another test.
        GNSetUncaughtExceptionHandler(previous);
    }
}

TEST_F(GNValueTest, UntypedTextPicksTheRecordByItsParts)
{
    struct Case {
        const char* text;
        char typeCode;
        const char* readBack;
    };
    // Two whole parts give a range and four parts a rectangle. One fraction among two parts is
    // enough for a point: "1,2.5" becomes 1.000000,2.500000. Spaces around a part are dropped, so
    // " 7 , -8 " is still two whole numbers. No case gives a size, which needs its type name.
    const Case cases[] = {
        { "1,2", 'C', "1,2" },
        { "1.5,2", 'P', "1.500000,2.000000" },
        { "1,2.5", 'P', "1.000000,2.500000" },
        { "1,2,3,4", 'R', "1.000000,2.000000,3.000000,4.000000" },
        { "1,,2", 'C', "1,2" },  // empty parts do not count
        { " 7 , -8 ", 'C', "7,-8" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        GNValue* value = GNValue::createWithString(str(c.text));
        EXPECT_EQ(classNameOf(value), "GNValue");
        EXPECT_EQ(value->getTypeCode(), c.typeCode);
        EXPECT_EQ(textOf(value->getStringValue()), c.readBack);
    }

    struct ErrorCase {
        const char* text;
        const char* reason;
    };
    // Three and five parts fit no record, and "," has no parts left once the empty ones are
    // dropped. The reason quotes the text as it was passed in.
    const ErrorCase errors[] = {
        { "1,2,3", "1,2,3 can not be converted into an GNValue." },
        { "1,2,3,4,5", "1,2,3,4,5 can not be converted into an GNValue." },
        { ",", ", can not be converted into an GNValue." },
    };
    for (const ErrorCase& c : errors) {
        SCOPED_TRACE(c.text);
        // A known starting value, so that the last check can show that a refused text is turned
        // down before anything is stored.
        GNValue* value = GNValue::createWithRange(1, 1);
        Raised raised = raisedBy([&] { value->setValueFromString(str(c.text)); });
        EXPECT_EQ(raised.name, "GNInvalidArgumentException");
        EXPECT_EQ(raised.reason, c.reason);
        EXPECT_EQ(textOf(value->getStringValue()), "1,1");  // unchanged
    }
}

TEST_F(GNValueTest, TextWithoutCommaMakesANumber)
{
    // Text with no comma is not a record, so the factory returns a GNNumber through its GNValue
    // pointer.
    GNValue* number = GNValue::createWithString(str("42"));
    EXPECT_EQ(classNameOf(number), "GNNumber");
    EXPECT_EQ(number->getTypeCode(), 'i');
    // The static_cast tests nothing at run time; the class name check above is what backs it.
    EXPECT_EQ(static_cast<GNNumber*>(number)->getIntValue(), 42);

    // Without a type name in parentheses the typed factory falls back to the untyped reading. A
    // decimal point gives the float code 'f', not the double code 'd'.
    GNValue* typedNumber = GNValue::createWithTypedString(str("2.5"));
    EXPECT_EQ(classNameOf(typedNumber), "GNNumber");
    EXPECT_EQ(typedNumber->getTypeCode(), 'f');
}

TEST_F(GNValueTest, TypedTextsWithWrongPartsOrNamesAreHandled)
{
    struct Case {
        const char* text;
        char typeCode;
        const char* readBack;
    };
    // The name fixes the type and the rest is fitted to it. A range cuts fractions off, so 3.9
    // becomes 3, not 4. Empty parts do not count, so ",5,,6," holds exactly 5 and 6. The text of a
    // char is not split at all, which is why a lone comma is a valid char.
    const Case cases[] = {
        { "(GNPoint)1,2,3", 'P', "0.000000,0.000000" },  // wrong count: zeros
        { "(GNRect)1,2", 'R', "0.000000,0.000000,0.000000,0.000000" },
        { "(GNRange)3.9,4", 'C', "3,4" },
        { "(GNSize),5,,6,", 'S', "5.000000,6.000000" },
        { "(GNChar),", 'c', "," },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        GNValue* value = GNValue::createWithTypedString(str(c.text));
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->getTypeCode(), c.typeCode);
        EXPECT_EQ(textOf(value->getStringValue()), c.readBack);
    }

    struct ErrorCase {
        const char* text;
        const char* reason;
    };
    // The reason quotes what is left behind the closing parenthesis: "(GNColor)1,2" reports 1,2
    // without the unknown name. With no closing parenthesis the whole text is quoted. A char needs
    // exactly one character, so both two and none are refused.
    const ErrorCase errors[] = {
        { "(GNChar)ab", "Cannot create value with typed string ab" },
        { "(GNChar)", "Cannot create value with typed string " },
        { "(GNPoint", "Cannot create value with typed string (GNPoint" },
        { "(GNColor)1,2", "Cannot create value with typed string 1,2" },
    };
    for (const ErrorCase& c : errors) {
        SCOPED_TRACE(c.text);
        Raised raised = raisedBy([&] { GNValue::createWithTypedString(str(c.text)); });
        EXPECT_EQ(raised.name, "GNInvalidArgumentException");
        EXPECT_EQ(raised.reason, c.reason);
    }
}

TEST(GNValueFunctions, TypedValueStringsAreRecognisedByTheirNames)
{
    // This test does not use the PoolTest fixture, so it makes a pool of its own for the strings
    // below. detach() hands over the reference that the release at the end gives back.
    GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
    struct Case {
        const char* text;
        bool typed;
    };
    // Only a known name in parentheses at the very start counts, and the rest is not looked at:
    // "(GNRect)x" passes although x is no rectangle. A true answer therefore does not promise that
    // the text can be read.
    const Case cases[] = {
        { "(GNPoint)1,2", true },
        { "(GNSize)", true },
        { "(GNRect)x", true },
        { "(GNRange)3,4", true },
        { "(GNChar)a", true },
        { "(GNColor)1", false },
        { "GNPoint)1,2", false },
        { " (GNPoint)1,2", false },
        { "(GNPoin", false },
        { "", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(GNIsTypedValueString(str(c.text)), c.typed);
    }
    // Null is answered with false, not with a raise.
    EXPECT_FALSE(GNIsTypedValueString(nullptr));
    pool->release();
}

TEST(GNValueFunctions, TypeCodeSizesArePointerWideForPointers)
{
    struct Case {
        char typeCode;
        int32_t size;
    };
    // A record is as large as its fields together: 8 bytes for a point, 8 for a size and so 16 for
    // a rectangle, which holds one of each. The code 0 counts as no data, like 'v'.
    const Case cases[] = {
        { 'v', 0 }, { 0, 0 }, { 'b', 1 }, { 'c', 1 }, { 's', 2 }, { 'i', 4 }, { 'f', 4 },
        { '*', static_cast<int32_t>(sizeof(void*)) }, { '@', static_cast<int32_t>(sizeof(void*)) },
        { '^', static_cast<int32_t>(sizeof(void*)) }, { 'd', 8 }, { 'C', 8 }, { 'P', 8 }, { 'S', 8 }, { 'R', 16 },
    };
    for (const Case& c : cases) {
        // The code 0 would put an unprintable character in the trace, so the digit '0' stands in
        // for it.
        SCOPED_TRACE(std::string(1, c.typeCode ? c.typeCode : '0'));
        EXPECT_EQ(GNSizeOfTypeCode(c.typeCode), c.size);
    }
    // Ties the test to 64-bit pointers, which the literal 8 for "@" below relies on.
    EXPECT_EQ(sizeof(void*), 8u);
    EXPECT_EQ(GNSizeOfTypeString("R"), 16);
    EXPECT_EQ(GNSizeOfTypeString("@"), 8);

    // 'l' has no size here, although createWithTypeAndBytes makes a number from it. The string
    // form takes exactly one code, so "RR" is not added up to 32 and an empty string is not 0.
    const std::function<void()> unsupported[] = {
        [] { GNSizeOfTypeCode('l'); },
        [] { GNSizeOfTypeCode('x'); },
        [] { GNSizeOfTypeString("RR"); },
        [] { GNSizeOfTypeString(""); },
    };
    for (const auto& body : unsupported) {
        Raised raised = raisedBy(body);
        EXPECT_EQ(raised.name, "GNNotImplementedException");
        // Only a fragment of the reason is matched; the full text is printed when the match fails.
        EXPECT_NE(raised.reason.find("not implemented yet"), std::string::npos) << raised.reason;
    }
}

TEST_F(GNValueTest, EqualityNeedsSameClassCodeAndBytes)
{
    struct Case {
        const char* what;
        GNObject* a;
        GNObject* b;
        bool equal;
    };
    GNValue* point = GNValue::createWithPoint(1, 2);
    int first = 0;
    int second = 0;
    // Boxing a pointer reads it from the variable whose address is passed, so each address needs a
    // variable of its own. Passing &first directly would box the bytes of the int instead.
    int* firstAddress = &first;
    int* secondAddress = &second;
    // Two addresses that differ only above bit 31.
    auto* low = reinterpret_cast<void*>(static_cast<uintptr_t>(0x0000000112345678ull));
    // Both lower halves are 0x12345678 and the upper halves are 1 and 2, so a comparison or hash
    // cut to 32 bits would take the two for equal. The test only boxes these addresses and does
    // not read through them.
    auto* high = reinterpret_cast<void*>(static_cast<uintptr_t>(0x0000000212345678ull));
    // Each unequal pair differs in one respect where possible: a point and a size of 1,2 hold the
    // same numbers and differ only in their code, while the char 1 and the int 1 also differ in
    // class.
    const Case cases[] = {
        { "same object", point, point, true },
        { "same point", point, GNValue::createWithPoint(1, 2), true },
        { "other point", point, GNValue::createWithPoint(1, 3), false },
        { "point and size with the same numbers", point, GNValue::createWithSize(1, 2), false },
        { "same range", GNValue::createWithRange(3, 4), GNValue::createWithRange(3, 4), true },
        { "other range", GNValue::createWithRange(3, 4), GNValue::createWithRange(4, 3), false },
        { "same rectangle", GNValue::createWithRect(1, 2, 3, 4), GNValue::createWithRect(1, 2, 3, 4), true },
        { "rectangles differing in height", GNValue::createWithRect(1, 2, 3, 4), GNValue::createWithRect(1, 2, 3, 5),
            false },
        { "same char", GNValue::createWithChar('a'), GNValue::createWithChar('a'), true },
        { "other char", GNValue::createWithChar('a'), GNValue::createWithChar('b'), false },
        { "same pointer", GNValue::createWithTypeAndBytes('^', &low), GNValue::createWithTypeAndBytes('^', &low),
            true },
        { "pointers differing above 32 bits", GNValue::createWithTypeAndBytes('^', &low),
            GNValue::createWithTypeAndBytes('^', &high), false },
        { "other pointers", GNValue::createWithTypeAndBytes('^', &firstAddress),
            GNValue::createWithTypeAndBytes('^', &secondAddress), false },
        { "value and number", GNValue::createWithChar(1), GNNumber::createWithInt(1), false },
        { "value and null object", point, GNNull::getNull(), false },
        { "value and nothing", point, nullptr, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.a->isEqual(c.b), c.equal);
        // The reverse question is put only to objects of the same class, because another class may
        // bring its own isEqual. The first half of the condition keeps the null case from being
        // dereferenced.
        if (c.b && c.b->getClassDescription() == c.a->getClassDescription()) {
            EXPECT_EQ(c.b->isEqual(c.a), c.equal);
        }
        // Only equal pairs are held to equal hashes, since unequal values may collide.
        if (c.equal) {
            EXPECT_EQ(c.a->getHash(), c.b->getHash());
        }
    }
    // Hashes see every byte of a boxed pointer.
    EXPECT_NE(GNValue::createWithTypeAndBytes('^', &low)->getHash(),
        GNValue::createWithTypeAndBytes('^', &high)->getHash());
}

TEST_F(GNValueTest, TypeAndBytesMakeNumbersForScalarCodes)
{
    bool flag = true;
    double precise = 0.1;
    float single = -2.5f;
    int32_t integer = -7;
    // Too large for 32 bits: cut to an int32_t it would read back as 705032704.
    int64_t wide = 5000000000LL;
    struct Case {
        char typeCode;
        // Has to point to a variable of the type the code stands for, because a void pointer
        // carries no type: 'i' goes with an int32_t, 'l' with an int64_t.
        const void* bytes;
        const char* className;
        double asDouble;
    };
    const Case cases[] = {
        { 'b', &flag, "GNNumber", 1.0 },
        { 'd', &precise, "GNNumber", 0.1 },
        { 'f', &single, "GNNumber", -2.5 },
        { 'i', &integer, "GNNumber", -7.0 },
        { 'l', &wide, "GNNumber", 5000000000.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.typeCode));
        GNValue* value = GNValue::createWithTypeAndBytes(c.typeCode, c.bytes);
        EXPECT_EQ(classNameOf(value), c.className);
        EXPECT_EQ(value->getTypeCode(), c.typeCode);
        // The comparison can be exact: 0.1 goes in and comes out as the same double, and -2.5 has
        // an exact float form.
        EXPECT_EQ(static_cast<GNNumber*>(value)->getDoubleValue(), c.asDouble);
    }

    // The value is copied: changing the source afterwards changes nothing.
    GNRange range { 1, 2 };
    GNValue* boxed = GNValue::createWithTypeAndBytes('C', &range);
    range.location = 99;
    EXPECT_EQ(boxed->getRangeValue().location, 1);

    // Unlike the scalar codes in the table, 's' does not lead to a GNNumber; the short stays in a
    // plain GNValue.
    short small = -300;
    GNValue* shortValue = GNValue::createWithTypeAndBytes('s', &small);
    EXPECT_EQ(classNameOf(shortValue), "GNValue");
    EXPECT_EQ(shortValue->getTypeCode(), 's');

    Raised nullData = raisedBy([] { GNValue::createWithTypeAndBytes('P', nullptr); });
    EXPECT_EQ(nullData.name, "GNAssertionException");
    EXPECT_NE(nullData.reason.find(": data."), std::string::npos) << nullData.reason;

    GNValue* target = GNValue::createWithRange(1, 1);
    // Null data is refused before the target is touched, so its range keeps location 1.
    Raised nullSet = raisedBy([&] { target->setValueWithTypeAndBytes('C', nullptr); });
    EXPECT_EQ(nullSet.name, "GNAssertionException");
    EXPECT_EQ(target->getRangeValue().location, 1);

    // The factory accepts 'l' by making a GNNumber, but an existing plain GNValue cannot change
    // its class. Setting it raises the same exception as asking for the size of 'l', and the old
    // value stays.
    int64_t unsized = 3;
    Raised wideInValue = raisedBy([&] { target->setValueWithTypeAndBytes('l', &unsized); });
    EXPECT_EQ(wideInValue.name, "GNNotImplementedException");
    EXPECT_EQ(target->getTypeCode(), 'C');  // unchanged
}

TEST_F(GNValueTest, ValuesWithoutTextRaise)
{
    int32_t integer = 5;
    void* pointer = &integer;
    struct Case {
        char typeCode;
        const void* bytes;
        const char* reason;
    };
    const Case cases[] = {
        { 'i', &integer, "Cannot create string representation of type i" },
        { '^', &pointer, "Cannot create string representation of type ^" },
        { '@', &pointer, "Cannot create string representation of type @" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // Made empty and filled afterwards, because createWithTypeAndBytes would return a GNNumber
        // for 'i'. Only this way does a plain GNValue come to hold that code.
        GNValue* value = GNValue::allocAndInit().detach();
        // Hands the reference from detach() to the pool before the calls that can raise, so a
        // raise does not leak the value.
        value->autorelease();
        value->setValueWithTypeAndBytes(c.typeCode, c.bytes);
        Raised plain = raisedBy([&] { value->getStringValue(); });
        EXPECT_EQ(plain.name, "GNInternalInconsistencyException");
        EXPECT_EQ(plain.reason, c.reason);
        // The typed form fails for the same reason as the plain one, so a type name does not make
        // such a value printable.
        Raised typed = raisedBy([&] { value->getTypedStringValue(); });
        EXPECT_EQ(typed.reason, c.reason);
    }
}

TEST_F(GNValueTest, ObjectConversionsAcceptNumbersStringsAndValues)
{
    // 2.75 separates cutting from rounding, as the int below is 2 and not 3, and it is exact as a
    // float, so the float and double checks can compare directly.
    GNNumber* number = GNNumber::createWithDouble(2.75);
    EXPECT_TRUE(GNGetBoolValueOfObject(number));
    EXPECT_FALSE(GNGetBoolValueOfObject(GNNumber::createWithInt(0)));
    EXPECT_EQ(GNGetIntValueOfObject(number), 2);
    EXPECT_EQ(GNGetFloatValueOfObject(number), 2.75f);
    EXPECT_EQ(GNGetDoubleValueOfObject(number), 2.75);

    struct BoolCase {
        const char* text;
        bool value;
    };
    // Only the spellings in the first row count as true. The match minds upper and lower case, so
    // "TRUE" is false, and the text is not read as a number, so "1" is false too.
    const BoolCase bools[] = {
        { "YES", true }, { "Yes", true }, { "yes", true }, { "true", true },
        { "TRUE", false }, { "1", false }, { "NO", false }, { "", false },
    };
    for (const BoolCase& c : bools) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(GNGetBoolValueOfObject(str(c.text)), c.value);
    }

    // Leading space is skipped and reading stops at the first character that does not belong to
    // the number.
    EXPECT_EQ(GNGetIntValueOfObject(str(" -12xyz")), -12);
    EXPECT_EQ(GNGetFloatValueOfObject(str("1.5")), 1.5f);
    // A float holds about seven digits, so these thirteen would not survive a detour through one.
    EXPECT_EQ(GNGetDoubleValueOfObject(str("0.1234567890123")), 0.1234567890123);
    EXPECT_EQ(GNGetPointValueOfObject(str("1,2")).y, 2.0f);
    // Text with the wrong number of parts gives zeros without a raise, whereas setValueFromString
    // raises for the same "1,2,3".
    EXPECT_EQ(GNGetPointValueOfObject(str("1,2,3")).x, 0.0f);
    EXPECT_EQ(GNGetSizeValueOfObject(str("3,4.5")).height, 4.5f);
    EXPECT_EQ(describe(GNGetRectValueOfObject(str("1,2,3,4"))), "1.000000,2.000000,3.000000,4.000000");
    EXPECT_EQ(GNGetRangeValueOfObject(str("5,6")).length, 6);
    // Unfit text gives a range at location 0, not the -1 that an object of the wrong class gives.
    EXPECT_EQ(GNGetRangeValueOfObject(str("5")).location, 0);

    EXPECT_EQ(GNGetPointValueOfObject(GNValue::createWithPoint(7, 8)).x, 7.0f);
    // The conversion follows the getters: a boxed point is accepted as a size and its y is read as
    // the height.
    EXPECT_EQ(GNGetSizeValueOfObject(GNValue::createWithPoint(7, 8)).height, 8.0f);
    EXPECT_EQ(describe(GNGetRectValueOfObject(GNValue::createWithRect(1, 2, 3, 4))),
        "1.000000,2.000000,3.000000,4.000000");
    EXPECT_EQ(GNGetRangeValueOfObject(GNValue::createWithRange(3, 9)).length, 9);
    EXPECT_EQ(GNGetCharValueOfObject(GNValue::createWithChar('z')), 'z');
}

TEST_F(GNValueTest, ObjectConversionsRefuseOtherClasses)
{
    struct Case {
        const char* what;
        // The converted value is dropped; only the raise matters here.
        std::function<void()> convert;
    };
    GNObject* plain = GNObject::createObject();
    GNNumber* number = GNNumber::createWithInt(1);
    GNString* text = str("1,2");
    GNValue* range = GNValue::createWithRange(1, 2);
    // Being a GNValue is not enough: a boxed range is refused as a bool, a number, a char and a
    // point. A string, which the other conversions parse, is refused for a char.
    const Case cases[] = {
        { "bool of a plain object", [&] { GNGetBoolValueOfObject(plain); } },
        { "bool of a value", [&] { GNGetBoolValueOfObject(range); } },
        { "bool of nothing", [&] { GNGetBoolValueOfObject(nullptr); } },
        { "char of a number", [&] { GNGetCharValueOfObject(number); } },
        { "char of a string", [&] { GNGetCharValueOfObject(text); } },
        { "char of a range value", [&] { GNGetCharValueOfObject(range); } },
        { "int of a value", [&] { GNGetIntValueOfObject(range); } },
        { "int of the null object", [&] { GNGetIntValueOfObject(GNNull::getNull()); } },
        { "float of a value", [&] { GNGetFloatValueOfObject(range); } },
        { "double of a plain object", [&] { GNGetDoubleValueOfObject(plain); } },
        { "point of a number", [&] { GNGetPointValueOfObject(number); } },
        { "point of a range value", [&] { GNGetPointValueOfObject(range); } },
        { "size of a number", [&] { GNGetSizeValueOfObject(number); } },
        { "rect of a number", [&] { GNGetRectValueOfObject(number); } },
        { "range of a number", [&] { GNGetRangeValueOfObject(number); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Null, a wrong class and a wrong type code all raise under this one name.
        EXPECT_EQ(raisedBy(c.convert).name, "GNInvalidTypeException");
    }

    // After the raise (an uncaught handler that returns) the zero values come back.
    GNUncaughtExceptionHandler previous = GNGetUncaughtExceptionHandler();
    GNSetUncaughtExceptionHandler([](GNException*) { });
    EXPECT_FALSE(GNGetBoolValueOfObject(plain));
    EXPECT_EQ(GNGetIntValueOfObject(plain), 0);
    // The same empty range as getRangeValue gives for a value of another type.
    EXPECT_EQ(GNGetRangeValueOfObject(number).location, -1);
    EXPECT_EQ(GNGetRangeValueOfObject(number).length, 0);
    GNSetUncaughtExceptionHandler(previous);
}

TEST(GNValueClass, RegistersUnderItsNameWithItsSuperclass)
{
    struct Case {
        GNClassDescription* description;
        const char* name;
        const char* superclassName;
    };
    // Each superclass is looked up by name. GNNumber sits below GNValue, which matches the
    // factories that return numbers through a GNValue pointer.
    const Case cases[] = {
        { GNValue::classDescription(), "GNValue", "GNObject" },
        { GNNumber::classDescription(), "GNNumber", "GNValue" },
        { GNNull::classDescription(), "GNNull", "GNObject" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.description, nullptr);
        EXPECT_EQ(textOf(c.description->getClassname()), c.name);
        EXPECT_EQ(textOf(c.description->getSuperClassname()), c.superclassName);
    }
    // Pins the registered version, so a change of it has to be made here as well.
    EXPECT_EQ(GNNumber::classDescription()->getVersion(), 2);
}
