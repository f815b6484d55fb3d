/*
 * Checks numbers through their public calls: parsing from text, conversion between stored types,
 * printing, equality, hashing and ordering, plus the shared null object. Most tests walk a table
 * of cases in one loop, and SCOPED_TRACE puts the row's label into any failure. A number carries a
 * one-letter type code beside its value, and much of what is checked is how that code decides a
 * result: which getter raises, how many decimals are printed, and which side's type governs a
 * comparison. The numbers in the tables are not released by the tests, so they count on the
 * fixture's autorelease pool.
 */
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNNull.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"

#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

using GNNumberTest = PoolTest;

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// detach() takes over the creation reference and autorelease() passes it to the pool, so callers
// may drop the result without releasing it. The number starts with no type, so the type code seen
// afterwards comes from the text alone.
GNNumber* fromText(const char* text)
{
    GNNumber* number = GNNumber::allocAndInit().detach();
    number->autorelease();
    number->setValueFromString(str(text));
    return number;
}

} // namespace

// Doubles are compared exactly on purpose. The row for 1.234567 expects the float's value widened
// to double, so a number that kept full double precision would fail it even with the right type
// code.
TEST_F(GNNumberTest, TextPicksTheTypeAndTheValue)
{
    struct Case {
        const char* text;
        char typeCode;
        double value;
    };
    // The int range accepted from text is symmetric: -2147483647 gives 'i', while -2147483648
    // already gives 'l' although an int32_t could hold it. On the positive side 2147483647 is the
    // last int and 2147483648 the first 64-bit value.
    const Case cases[] = {
        { "3.5", 'f', 3.5 },
        { "1.234567", 'f', static_cast<double>(1.234567f) },  // a point and six digits: float
        { "1.2345678", 'd', 1.2345678 },                       // seven digits: double
        { "3.1415927", 'd', 3.1415927 },
        { "0.1234567890123", 'd', 0.1234567890123 },           // a double keeps every digit
        { "-.5", 'f', -0.5 },
        { "Yes", 'b', 1.0 },
        { "YES", 'b', 1.0 },
        { "yes", 'b', 1.0 },
        { "true", 'b', 1.0 },
        { "false", 'b', 0.0 },
        { "NO", 'b', 0.0 },
        { "No", 'b', 0.0 },
        { "no", 'b', 0.0 },
        { "TRUE", 'i', 0.0 },  // only the eight words in exactly these forms
        { "42", 'i', 42.0 },
        { "  -17", 'i', -17.0 },
        { "-2147483647", 'i', -2147483647.0 },
        { "2147483647", 'i', 2147483647.0 },
        { "2147483648", 'l', 2147483648.0 },
        { "-2147483648", 'l', -2147483648.0 },
        { "5000000000", 'l', 5000000000.0 },
        { "abc", 'i', 0.0 },  // no number: the int 0
        { "", 'i', 0.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        GNNumber* number = fromText(c.text);
        EXPECT_EQ(number->getTypeCode(), c.typeCode);
        EXPECT_EQ(number->getDoubleValue(), c.value);
    }
    // Integers too long for 64 bits stop at the nearest limit instead of wrapping. This is read
    // through the 64-bit getter because a double cannot hold the largest int64_t exactly.
    EXPECT_EQ(fromText("99999999999999999999")->getLongLongValue(), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(fromText("-99999999999999999999")->getLongLongValue(), std::numeric_limits<int64_t>::min());
}

TEST_F(GNNumberTest, GettersConvertFromEveryType)
{
    // One row holds one stored value and what each of the five getters must make of it.
    struct Case {
        const char* what;
        GNNumber* number;
        bool asBool;
        int32_t asInt;
        int64_t asLongLong;
        float asFloat;
        double asDouble;
    };
    // Floating values are cut toward zero and then limited to the target range: 3e9 reads as
    // INT32_MAX through the int getter but as 3000000000 through the 64-bit one, and -1e19 lies
    // below both ranges, so it gives both minimums. Truth is taken from the stored value, not from
    // its int form: 0.25 is true although its int is 0.
    const Case cases[] = {
        { "true", GNNumber::createWithBool(true), true, 1, 1, 1.0f, 1.0 },
        { "false", GNNumber::createWithBool(false), false, 0, 0, 0.0f, 0.0 },
        { "int", GNNumber::createWithInt(-7), true, -7, -7, -7.0f, -7.0 },
        { "int limit", GNNumber::createWithInt(INT32_MIN), true, INT32_MIN, INT32_MIN, -2147483648.0f,
            -2147483648.0 },
        { "64-bit in int range", GNNumber::createWithLongLong(-2147483647), true, -2147483647, -2147483647,
            -2147483647.0f, -2147483647.0 },
        { "float truncates toward zero", GNNumber::createWithFloat(-2.7f), true, -2, -2, -2.7f,
            static_cast<double>(-2.7f) },
        { "small float is true", GNNumber::createWithFloat(0.25f), true, 0, 0, 0.25f, 0.25 },
        { "double rounds to float", GNNumber::createWithDouble(0.1), true, 0, 0, 0.1f, 0.1 },
        { "large double keeps 64 bits", GNNumber::createWithDouble(3e9), true, INT32_MAX, 3000000000LL, 3e9f, 3e9 },
        { "negative large double", GNNumber::createWithDouble(-1e19), true, INT32_MIN, INT64_MIN, -1e19f, -1e19 },
        { "zero double", GNNumber::createWithDouble(-0.0), false, 0, 0, 0.0f, 0.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.number->getBoolValue(), c.asBool);
        EXPECT_EQ(c.number->getIntValue(), c.asInt);
        EXPECT_EQ(c.number->getLongLongValue(), c.asLongLong);
        // Equality here is exact except for the sign of zero: the row storing -0.0 passes against
        // 0.0f because the two compare equal.
        EXPECT_EQ(c.number->getFloatValue(), c.asFloat);
        EXPECT_EQ(c.number->getDoubleValue(), c.asDouble);
    }
}

// A number stored as 64-bit raises where a stored double would be limited to the range. The lower
// bound is exclusive: -2147483648 raises, while -2147483647 converts in the getter test above.
TEST_F(GNNumberTest, IntOfA64BitValueOutsideTheIntRangeRaises)
{
    const int64_t values[] = { 3000000000LL, -2147483648LL, INT64_MAX };
    for (int64_t value : values) {
        SCOPED_TRACE(value);
        GNNumber* number = GNNumber::createWithLongLong(value);
        // raisedBy runs the call and reports the name and reason of what it raised, so the test
        // can go on and look at the number afterwards.
        Raised raised = raisedBy([&] { number->getIntValue(); });
        EXPECT_EQ(raised.name, "GNInternalInconsistencyException");
        EXPECT_EQ(raised.reason, "cast from SInt64 to int failed because size");
        // The failed conversion must leave the number as it was, still readable through the
        // getters that can represent it.
        EXPECT_EQ(number->getLongLongValue(), value);
        EXPECT_TRUE(number->getBoolValue());
    }
}

// One object goes through five types in a row, so each setter has to replace the type code
// together with the value. A getter that still read the old type would show up in the conversions:
// 1.5f reads as 1 and -0.5 as int 0.
TEST_F(GNNumberTest, SettersReplaceTypeAndValue)
{
    GNNumber* number = GNNumber::createWithDouble(2.5);
    number->setIntValue(9);
    EXPECT_EQ(number->getTypeCode(), 'i');
    EXPECT_EQ(number->getDoubleValue(), 9.0);
    number->setLongLongValue(-5000000000LL);
    EXPECT_EQ(number->getTypeCode(), 'l');
    EXPECT_EQ(number->getLongLongValue(), -5000000000LL);
    number->setFloatValue(1.5f);
    EXPECT_EQ(number->getTypeCode(), 'f');
    EXPECT_EQ(number->getLongLongValue(), 1);
    number->setBoolValue(true);
    EXPECT_EQ(number->getTypeCode(), 'b');
    EXPECT_EQ(number->getIntValue(), 1);
    number->setDoubleValue(-0.5);
    EXPECT_EQ(number->getTypeCode(), 'd');
    EXPECT_EQ(number->getIntValue(), 0);

    // Without a setter call the type code is 0 and the value reads as zero. This number never
    // enters the pool, so the test releases it itself.
    GNNumber* fresh = GNNumber::allocAndInit().detach();
    EXPECT_EQ(fresh->getTypeCode(), 0);
    EXPECT_EQ(fresh->getDoubleValue(), 0.0);
    fresh->release();
}

// The string value and the description differ only for doubles, which print twelve decimals in the
// first and six in the second: 0.1 gives "0.100000000000" and "0.100000".
TEST_F(GNNumberTest, TextsAndDescriptions)
{
    struct Case {
        const char* what;
        GNNumber* number;
        const char* text;
        const char* description;
    };
    const Case cases[] = {
        { "true", GNNumber::createWithBool(true), "YES", "YES" },
        { "false", GNNumber::createWithBool(false), "NO", "NO" },
        { "double", GNNumber::createWithDouble(0.1), "0.100000000000", "0.100000" },
        { "negative double", GNNumber::createWithDouble(-1234.5), "-1234.500000000000", "-1234.500000" },
        { "float", GNNumber::createWithFloat(2.5f), "2.500000", "2.500000" },
        { "int", GNNumber::createWithInt(-12), "-12", "-12" },
        { "64-bit", GNNumber::createWithLongLong(-5000000000LL), "-5000000000", "-5000000000" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(textOf(c.number->getStringValue()), c.text);
        EXPECT_EQ(textOf(c.number->getObjectDescription()), c.description);
        // Numbers carry no type prefix in their typed text.
        EXPECT_EQ(textOf(c.number->getTypedStringValue()), c.text);
        // And read their own text back to an equal number.
        GNNumber* back = fromText(c.text);
        // The number read back is the receiver, so its type rules the comparison. The count of
        // decimals brings the type back: "2.500000" has six and parses as a float,
        // "0.100000000000" has twelve and parses as a double.
        EXPECT_TRUE(back->isEqual(c.number)) << textOf(back->getStringValue());
    }

    // A number given a record or a char prints like a value.
    GNPoint point { 1, 2 };
    // Setting raw bytes with a type code replaces the int, and from then on the typed text does
    // carry a prefix, here "(GNPoint)".
    GNNumber* holdingPoint = GNNumber::createWithInt(0);
    holdingPoint->setValueWithTypeAndBytes('P', &point);
    EXPECT_EQ(textOf(holdingPoint->getStringValue()), "1.000000,2.000000");
    EXPECT_EQ(textOf(holdingPoint->getTypedStringValue()), "(GNPoint)1.000000,2.000000");

    short small = 3;
    // A short can be read as an int but has no text form, so the getter returns 3 while
    // getStringValue raises and names the type code in its reason.
    GNNumber* holdingShort = GNNumber::createWithInt(0);
    holdingShort->setValueWithTypeAndBytes('s', &small);
    EXPECT_EQ(holdingShort->getIntValue(), 3);
    Raised raised = raisedBy([&] { holdingShort->getStringValue(); });
    EXPECT_EQ(raised.name, "GNInternalInconsistencyException");
    EXPECT_EQ(raised.reason, "Cannot create string representation of type s");
}

// Equality is not symmetric: the argument is converted to the receiver's type first. The int 5
// equals the double 5.5, which becomes 5, but the double 5.5 does not equal the int 5. An int also
// refuses a 64-bit argument, while a 64-bit receiver accepts an int.
TEST_F(GNNumberTest, EqualityFollowsTheReceiversTypeAndHashesAgree)
{
    struct Case {
        const char* what;
        GNNumber* a;
        GNNumber* b;
        bool equal;
    };
    const Case cases[] = {
        { "int and same int", GNNumber::createWithInt(5), GNNumber::createWithInt(5), true },
        { "int and other int", GNNumber::createWithInt(5), GNNumber::createWithInt(6), false },
        { "int never equals a 64-bit", GNNumber::createWithInt(5), GNNumber::createWithLongLong(5), false },
        { "64-bit equals an int", GNNumber::createWithLongLong(5), GNNumber::createWithInt(5), true },
        { "int equals a double", GNNumber::createWithInt(5), GNNumber::createWithDouble(5.0), true },
        { "int compares int values", GNNumber::createWithInt(5), GNNumber::createWithDouble(5.5), true },
        { "double compares doubles", GNNumber::createWithDouble(5.5), GNNumber::createWithInt(5), false },
        { "double and int", GNNumber::createWithDouble(5.0), GNNumber::createWithInt(5), true },
        { "float compares floats", GNNumber::createWithFloat(0.1f), GNNumber::createWithDouble(0.1), true },
        { "double compares doubles with a float", GNNumber::createWithDouble(0.1), GNNumber::createWithFloat(0.1f),
            false },
        { "true and one", GNNumber::createWithBool(true), GNNumber::createWithInt(1), true },
        { "false and zero", GNNumber::createWithBool(false), GNNumber::createWithDouble(0.0), true },
        { "large 64-bit and equal double", GNNumber::createWithLongLong(3000000000LL),
            GNNumber::createWithDouble(3e9), true },
        { "large double and equal 64-bit", GNNumber::createWithDouble(3e9),
            GNNumber::createWithLongLong(3000000000LL), true },
        { "negative 64-bit and int", GNNumber::createWithLongLong(-3), GNNumber::createWithInt(-3), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.a->isEqual(c.b), c.equal);
        // Hashes must agree for equal pairs only; unequal numbers may share one. The pair of 5 and
        // 5.5 forces a double to hash by its truncated value, and the pair at 3000000000 forces a
        // large double to hash beyond the int range as the 64-bit number does.
        if (c.equal) {
            EXPECT_EQ(c.a->getHash(), c.b->getHash());
        }
    }

    // A bool compares truth only, so it equals any non-zero number.
    EXPECT_TRUE(GNNumber::createWithBool(true)->isEqual(GNNumber::createWithInt(2)));
    // With the int as receiver, true is converted to 1 and compared with 2.
    EXPECT_FALSE(GNNumber::createWithInt(2)->isEqual(GNNumber::createWithBool(true)));

    // Equality needs another number: null, a plain value holding the char 1 and the string "1" are
    // refused without raising.
    GNNumber* number = GNNumber::createWithInt(1);
    EXPECT_TRUE(number->isEqual(number));
    EXPECT_FALSE(number->isEqual(nullptr));
    EXPECT_FALSE(number->isEqual(GNValue::createWithChar(1)));
    EXPECT_FALSE(number->isEqual(str("1")));
}

// Reading a 64-bit number as an int can raise, so hashing must not simply go through that getter:
// outside the int range the hash is the full 64-bit value. The int minimum belongs to the rows
// because the getter raises there too.
TEST_F(GNNumberTest, HashesAreTheIntValueAndNeverRaise)
{
    struct Case {
        const char* what;
        GNNumber* number;
        GNHash hash;
    };
    const Case cases[] = {
        { "int", GNNumber::createWithInt(7), 7 },
        { "negative int", GNNumber::createWithInt(-1), static_cast<GNHash>(-1) },
        { "true", GNNumber::createWithBool(true), 1 },
        { "float truncated", GNNumber::createWithFloat(2.9f), 2 },
        { "64-bit in range", GNNumber::createWithLongLong(7), 7 },
        { "64-bit beyond the int range", GNNumber::createWithLongLong(5000000000LL), 5000000000ULL },
        { "64-bit at the int minimum", GNNumber::createWithLongLong(INT32_MIN),
            static_cast<GNHash>(static_cast<int64_t>(INT32_MIN)) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The hash is assigned inside the lambda, so a single call proves both that nothing was
        // raised, shown by the empty name, and which value came back. No row expects 0, the
        // starting value.
        GNHash hash = 0;
        EXPECT_EQ(raisedBy([&] { hash = c.number->getHash(); }).name, "");
        EXPECT_EQ(hash, c.hash);
    }
}

// Ordering converts both sides to double whatever the receiver's type, so swapping the sides flips
// the sign: 2 against 2.5 gives -1, and 2.5 against 2 gives 1.
TEST_F(GNNumberTest, CompareOrdersByDoubleValue)
{
    struct Case {
        const char* what;
        GNNumber* a;
        GNNumber* b;
        int result;
    };
    const Case cases[] = {
        { "int below float", GNNumber::createWithInt(2), GNNumber::createWithFloat(2.5f), -1 },
        { "float above int", GNNumber::createWithFloat(2.5f), GNNumber::createWithInt(2), 1 },
        { "double equals int", GNNumber::createWithDouble(3.0), GNNumber::createWithInt(3), 0 },
        { "64-bit above int", GNNumber::createWithLongLong(5000000000LL), GNNumber::createWithInt(1), 1 },
        { "false equals zero", GNNumber::createWithBool(false), GNNumber::createWithInt(0), 0 },
        { "true below two", GNNumber::createWithBool(true), GNNumber::createWithDouble(2.0), -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The two shortcuts must agree with compare; at a result of 0 both have to be false.
        EXPECT_EQ(c.a->compare(c.b), c.result);
        EXPECT_EQ(c.a->isLessThan(c.b), c.result < 0);
        EXPECT_EQ(c.a->isGreaterThan(c.b), c.result > 0);
    }
    GNNumber* number = GNNumber::createWithInt(4);
    EXPECT_EQ(number->compare(number), 0);

    // A value that is not a number and a null fail in different ways: the first raises an
    // inconsistency exception, the second an assertion that names the argument.
    Raised notANumber = raisedBy([&] { number->compare(GNValue::createWithRange(1, 2)); });
    EXPECT_EQ(notANumber.name, "GNInternalInconsistencyException");
    EXPECT_EQ(notANumber.reason, "it is only allowed to compare GNNumber with GNNumber");

    Raised nothing = raisedBy([&] { number->compare(nullptr); });
    EXPECT_EQ(nothing.name, "GNAssertionException");
    EXPECT_NE(nothing.reason.find(": otherNumber."), std::string::npos) << nothing.reason;
}

TEST_F(GNNumberTest, NullObjectIsOneSharedInstance)
{
    GNNull* shared = GNNull::getNull();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(GNNull::getNull(), shared);
    EXPECT_EQ(textOf(shared->getObjectDescription()), "null");
    EXPECT_EQ(textOf(shared->getClassDescription()->getClassname()), "GNNull");
    EXPECT_FALSE(shared->isEqual(GNNumber::createWithInt(0)));
}

// Eight threads race to create the instance. A creation without synchronization could hand out two
// objects, which the pointer comparison after the joins would reveal.
TEST(GNNull, ConcurrentFirstRequestsAgreeOnOneInstance)
{
    // Each test runs in a process of its own, so these are the first requests.
    std::vector<GNNull*> seen(8, nullptr);
    std::vector<std::thread> threads;
    // The vector already has its full size and each thread writes only its own element, so no lock
    // is needed. The index is captured by value because the loop variable changes while the
    // threads start.
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = GNNull::getNull(); });
    // Joining every thread before reading makes their writes visible here.
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_NE(seen[0], nullptr);
    for (GNNull* each : seen)
        EXPECT_EQ(each, seen[0]);
    EXPECT_EQ(GNNull::getNull(), seen[0]);
}
