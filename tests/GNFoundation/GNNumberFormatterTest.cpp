/*
 * Checks the number formatter in both directions, numbers to text and text to numbers, and then
 * its archives, key-value coding, input check and stepping, and its use by strings and sort
 * orderings. Many tests run a table of cases over the fixture's one formatter, with apply setting
 * it up anew for each row. The fixture clears the current locale around each test, so that
 * separators do not depend on what was set before. Results are compared exactly, as whole texts or
 * as equal floats.
 */
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNNumberFormatter.h"
#include "GNFoundation/GNSortOrdering.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNTypedStream.h"
#include "GNFoundation/GNOwned.h"
#include "tests/support/ArchiveRoundTrip.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <functional>
#include <string>

namespace {

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

class GNNumberFormatterTest : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        // The current locale is saved before it is cleared, so that TearDown can put it back. The
        // formatter is created afterwards and starts without a locale.
        _previousLocale = GNLocale::getCurrentLocale();
        GNLocale::setCurrentLocale(nullptr);
        _formatter = GNNumberFormatter::allocAndInit().detach();
    }
    void TearDown() override
    {
        _formatter->release();
        GNLocale::setCurrentLocale(_previousLocale);
        PoolTest::TearDown();
    }

    GNNumberFormatter* _formatter = nullptr;
    GNLocale* _previousLocale = nullptr;
};

// The tables fill these members by position, so { 2, "dB" } means precision 2 and unit dB while
// the rest keep their defaults. A member inserted in the middle would shift the values in the
// existing rows.
struct Settings {
    int32_t precision = 0;
    const char* unit = nullptr;
    bool removesTrailingZeros = false;
    bool allDigits = false;
    const char* positivePrefix = nullptr;
    // The default range spans all finite floats, so a row that names no range is not clamped.
    float minValue = -FLT_MAX;
    float maxValue = FLT_MAX;
};

// Writes each member of Settings, including the null ones, so nothing from the previous row stays
// behind. The negative prefix, the decimal separator and the fixed texts are not touched, and
// tests that change those must do so themselves.
void apply(GNNumberFormatter* formatter, const Settings& setup)
{
    formatter->setPrecision(setup.precision);
    formatter->setUnit(setup.unit ? str(setup.unit) : nullptr);
    formatter->setShouldRemoveTrailingZeros(setup.removesTrailingZeros);
    formatter->setPrecisionRelatesToAllDigits(setup.allDigits);
    formatter->setPositivePrefix(setup.positivePrefix ? str(setup.positivePrefix) : nullptr);
    formatter->setMinValue(setup.minValue);
    formatter->setMaxValue(setup.maxValue);
}

TEST_F(GNNumberFormatterTest, WritesNumbersWithPrecisionRangeAndUnit)
{
    struct Case {
        const char* what;
        Settings setup;
        float value;
        const char* text;
    };
    // The sign follows the rounded text and not the value: -0.001 with two decimals shows as 0.00
    // and gets no minus, and 0.01 with one decimal gets no plus. With precision counting all
    // digits, 1.23456 at precision 3 spends one digit before the point and keeps two after it. The
    // value 1.25 lies exactly halfway and becomes 1.2. The largest floats of either sign are
    // written as words.
    const Case cases[] = {
        { "unit", { 2, "dB" }, 3.14159f, "3.14 dB" },
        { "shown as zero: no sign", { 2, "dB" }, -0.001f, "0.00 dB" },
        { "negative", { 2, "dB" }, -1.5f, "-1.50 dB" },
        { "trailing zeros", { 2, nullptr, true }, 2.50f, "2.5" },
        { "no decimals left", { 2, nullptr, true }, 3.0f, "3" },
        { "trailing zeros need a precision", { 0, nullptr, true }, 30.0f, "30" },
        { "all digits, one before the point", { 3, nullptr, false, true }, 1.23456f, "1.23" },
        { "all digits, two before", { 3, nullptr, false, true }, 12.3456f, "12" },
        { "all digits, three before", { 3, nullptr, false, true }, 123.4f, "123" },
        { "all digits, zero", { 3, nullptr, false, true }, 0.0f, "0.000" },
        { "positive prefix", { 1, nullptr, false, false, "+" }, 1.25f, "+1.2" },
        { "no prefix on zero", { 1, nullptr, false, false, "+" }, 0.01f, "0.0" },
        { "clamped to the maximum", { 0, nullptr, false, false, nullptr, 0.0f, 1.0f }, 7.0f, "1" },
        { "clamped to the minimum", { 1, nullptr, false, false, nullptr, -5.0f, 5.0f }, -7.0f, "-5.0" },
        { "precision beyond six", { 9 }, 0.5f, "0.500000" },
        { "empty unit", { 1, "" }, 2.0f, "2.0" },
        { "largest float", {}, FLT_MAX, "infinite" },
        { "most negative float", {}, -FLT_MAX, "minus infinite" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        apply(_formatter, c.setup);
        EXPECT_EQ(textOf(_formatter->getStringForFloatValue(c.value)), c.text);
    }
}

TEST_F(GNNumberFormatterTest, WritesInts)
{
    struct Case {
        const char* what;
        Settings setup;
        int32_t value;
        const char* text;
    };
    // Ints obey the same float range, so 99 with a maximum of 10 gives "10". The last row matters
    // because INT32_MIN has no positive counterpart in 32 bits, so its sign cannot be split off by
    // negating it.
    const Case cases[] = {
        { "plain", {}, 42, "42" },
        { "unit", { 0, "ms" }, 5, "5 ms" },
        { "negative", { 0, "ms" }, -5, "-5 ms" },
        { "positive prefix", { 0, nullptr, false, false, "+" }, 3, "+3" },
        { "no prefix on zero", { 0, nullptr, false, false, "+" }, 0, "0" },
        { "clamped", { 0, nullptr, false, false, nullptr, 0.0f, 10.0f }, 99, "10" },
        { "the most negative int", {}, INT32_MIN, "-2147483648" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        apply(_formatter, c.setup);
        EXPECT_EQ(textOf(_formatter->getStringForIntValue(c.value)), c.text);
    }
}

TEST_F(GNNumberFormatterTest, ReadsNumbers)
{
    struct Case {
        const char* text;
        Settings setup;
        float value;
    };
    // A lone separator is read as the decimal one, so "1,5" is 1.5. The words for infinity become
    // plus or minus FLT_MAX and not a true infinity, and a text without a number reads as 0. Text
    // after the number, such as the unit, does not disturb the reading.
    const Case cases[] = {
        { "3.14 dB", { 2, "dB" }, 3.14f },
        { "  -2.5e1", {}, -25.0f },
        { "1.234,5", {}, 1234.5f },           // the last separator is the decimal one
        { "1,234.5", {}, 1234.5f },
        { "1,5", {}, 1.5f },
        { "7", { 0, nullptr, false, false, nullptr, 0.0f, 1.0f }, 1.0f },  // clamped
        { "-inf", {}, -FLT_MAX },
        { "Infinite", {}, FLT_MAX },
        { "minus infinite", {}, -FLT_MAX },
        { "no number", {}, 0.0f },
        { "", {}, 0.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        apply(_formatter, c.setup);
        // The comparison is exact, so reading must arrive at the same float as the literal in the
        // table.
        EXPECT_EQ(_formatter->getFloatValueForString(str(c.text)), c.value);
    }
    apply(_formatter, {});
    // The text goes through -FLT_MAX and comes back in the formatter's own wording, "minus
    // infinite" instead of "-inf".
    EXPECT_EQ(textOf(_formatter->getStringForFloatValue(_formatter->getFloatValueForString(str("-inf")))),
        "minus infinite");
    // A null text breaks a precondition and raises, whereas an empty text simply reads as 0.
    EXPECT_EQ(raisedBy([&] { _formatter->getFloatValueForString(nullptr); }).name, "GNAssertionException");
}

// An integer text reads as that integer, however many digits a float keeps.
TEST_F(GNNumberFormatterTest, ReadsIntsExactly)
{
    struct Case {
        const char* text;
        int32_t value;
    };
    // A float keeps 24 significant bits, so 123456789 would come back as 123456792 if it were read
    // through one. Values beyond the int range stop at its limits, and fractions are cut toward
    // zero, so "-5.9" gives -5.
    const Case cases[] = {
        { "123456789", 123456789 }, { "2147483647", INT32_MAX }, { "99999999999", INT32_MAX },
        { "-2147483648", INT32_MIN }, { "-5.9", -5 }, { "1e3", 1000 }, { "x", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(_formatter->getIntValueForString(str(c.text)), c.value);
    }
}

TEST_F(GNNumberFormatterTest, FixedTextsStandForValues)
{
    _formatter->setPrecision(1);
    // The text is registered for a value, not for a number type. The int 0 given here also matches
    // 0.0f in the check below.
    _formatter->setDefaultStringValue(str("Off"), GNNumber::createWithInt(0));
    EXPECT_EQ(textOf(_formatter->getStringForFloatValue(0.0f)), "Off");
    EXPECT_EQ(textOf(_formatter->getStringForIntValue(0)), "Off");
    EXPECT_EQ(textOf(_formatter->getStringForFloatValue(0.5f)), "0.5");
    EXPECT_EQ(_formatter->getFloatValueForString(str("Off")), 0.0f);
    // Compares pointers: reading a fixed text answers the stored number object itself, not a new
    // one of equal value.
    EXPECT_EQ(_formatter->getObjectValueForString(str("Off")), _formatter->getValueForDefaultString(str("Off")));
    EXPECT_EQ(textOf(_formatter->getStringForObjectValue(GNNumber::createWithInt(0))), "Off");

    // A null text takes away the entry for that value, so 0 is written as an ordinary number
    // again.
    _formatter->setDefaultStringValue(nullptr, GNNumber::createWithInt(0));
    EXPECT_EQ(textOf(_formatter->getStringForFloatValue(0.0f)), "0.0");
    _formatter->setDefaultStringValue(str("Max"), GNNumber::createWithFloat(10.0f));
    _formatter->removeAllDefaultStringValues();
    EXPECT_EQ(_formatter->getValueForDefaultString(str("Max")), nullptr);
}

TEST_F(GNNumberFormatterTest, WritesAndReadsObjects)
{
    _formatter->setPrecision(2);
    // The kind of number decides the form. An int is written without decimals although the
    // precision is 2, while a float of the same value gets both of them.
    EXPECT_EQ(textOf(_formatter->getStringForObjectValue(GNNumber::createWithInt(3))), "3");
    EXPECT_EQ(textOf(_formatter->getStringForObjectValue(GNNumber::createWithFloat(3.0f))), "3.00");
    GNString* text = str("as it is");
    // Text is passed through as the same object, without being read or rewritten.
    EXPECT_EQ(_formatter->getStringForObjectValue(text), text);
    EXPECT_EQ(_formatter->getStringForObjectValue(nullptr), GNString::getEmptyString());
    // An object that is neither a number nor a text has no string, and the answer is null. A null
    // object gives the empty string instead.
    EXPECT_EQ(_formatter->getStringForObjectValue(GNObject::createObject()), nullptr);

    auto* read = dynamic_cast<GNNumber*>(_formatter->getObjectValueForString(str("2.5")));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getFloatValue(), 2.5f);
    // Reading an empty text as an object answers null, which keeps "no value" apart from the 0
    // that the float reading returns.
    EXPECT_EQ(_formatter->getObjectValueForString(GNString::getEmptyString()), nullptr);
    // Reading stops at the x. The nearest float to 1.005 lies slightly below it, so two decimals
    // give 1.00 and not 1.01.
    EXPECT_EQ(textOf(_formatter->getValidatedString(str("1.005x"))), "1.00");
}

TEST_F(GNNumberFormatterTest, BinaryArchivesKeepEverySetting)
{
    struct Case {
        const char* name;
        std::function<void(GNNumberFormatter*)> configure;
    };
    const Case cases[] = {
        { "defaults", [](GNNumberFormatter*) { } },
        { "gain in dB",
            [](GNNumberFormatter* f) {
                f->setPrecision(2);
                // This narrow range makes the comparison of texts below cover clamping too: the
                // value -3 comes out as "-1.00 dB" from both formatters.
                f->setMinValue(-1.0f);
                f->setMaxValue(1.0f);
                f->setUnit(str("dB"));
            } },
        { "prefixes, flags and a fixed text",
            [](GNNumberFormatter* f) {
                f->setPositivePrefix(str("+"));
                // The default negative prefix is "-", so null is a setting of its own. A copy that
                // fell back to the default would differ from the original.
                f->setNegativePrefix(nullptr);
                f->setShouldRemoveTrailingZeros(true);
                f->setPrecisionRelatesToAllDigits(true);
                f->setDefaultStringValue(str("Off"), GNNumber::createWithInt(0));
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GNOwned<GNNumberFormatter> original = GNNumberFormatter::allocAndInit();
        c.configure(original.get());
        GNData* data = archivedGraph(original.get());
        ASSERT_NE(data, nullptr);
        // Pins the class version written at the head of the stream, so a change of that version
        // shows up in this test.
        EXPECT_EQ(readGraphStreamHead(data).versions["GNNumberFormatter"], 2);
        auto* copy = dynamic_cast<GNNumberFormatter*>(unarchivedGraph(data, { "GNNumberFormatter" }));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->getPrecision(), original->getPrecision());
        EXPECT_EQ(copy->getMinValue(), original->getMinValue());
        EXPECT_EQ(copy->getMaxValue(), original->getMaxValue());
        EXPECT_EQ(textOf(copy->getUnit()), textOf(original->getUnit()));
        EXPECT_EQ(textOf(copy->getPositivePrefix()), textOf(original->getPositivePrefix()));
        EXPECT_EQ(textOf(copy->getNegativePrefix()), textOf(original->getNegativePrefix()));
        EXPECT_EQ(copy->getShouldRemoveTrailingZeros(), original->getShouldRemoveTrailingZeros());
        EXPECT_EQ(copy->getPrecisionRelatesToAllDigits(), original->getPrecisionRelatesToAllDigits());
        // Writing the same values with both formatters also covers what no getter above compares.
        // In the third case 0 must come out as "Off", which shows that the fixed texts were
        // archived.
        for (float value : { -3.0f, -0.5f, 0.0f, 0.25f, 1.5f })
            EXPECT_EQ(textOf(copy->getStringForFloatValue(value)), textOf(original->getStringForFloatValue(value)))
                << value;
    }
}

TEST_F(GNNumberFormatterTest, AcceptsInputOfDigitsSignsAndSeparators)
{
    _formatter->setUnit(str("dB"));
    struct Case {
        const char* text;
        bool acceptable;
    };
    // The check looks at which characters occur and does not ask for a complete number, so an
    // empty text passes. Spaces are accepted around the number but not between its digits, and the
    // letters of the unit are accepted while a stray "a" is not.
    const Case cases[] = {
        { " -12,5 dB ", true }, { "12a", false }, { "+3%", true }, { "", true }, { "1 2", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(_formatter->isAcceptableInputString(str(c.text)), c.acceptable) << c.text;
}

TEST_F(GNNumberFormatterTest, StepsByPartsOfTheLastDecimal)
{
    struct Case {
        const char* what;
        Settings setup;
        const char* text;
        int32_t steps;
        const char* result;
    };
    // One step is a part of the last shown decimal, and the width of the range picks the part.
    // With one decimal and a range of 10, a step is 0.1 / 3, so three steps lead from 5.0 to 5.1.
    // With no decimals and a range of 150 it is 1 / 2, so four steps add 2. Thirty steps from 9.9
    // would reach 10.9 and are clamped to 10.0.
    const Case cases[] = {
        { "range under 100: a third", { 1, nullptr, false, false, nullptr, 0.0f, 10.0f }, "5.0", 3, "5.1" },
        { "one third rounds away", { 1, nullptr, false, false, nullptr, 0.0f, 10.0f }, "5.0", 1, "5.0" },
        { "range under 200: a half", { 0, nullptr, false, false, nullptr, 0.0f, 150.0f }, "5", 4, "7" },
        { "wide range: a whole", { 0 }, "5", -2, "3" },
        { "clamped", { 1, nullptr, false, false, nullptr, 0.0f, 10.0f }, "9.9", 30, "10.0" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        apply(_formatter, c.setup);
        // Stepping starts from the text and ends in a rounded text, so a fraction of a decimal is
        // lost between calls. Going from "5.0" by one step gives "5.0" again, however often it is
        // repeated.
        EXPECT_EQ(textOf(_formatter->getStringByIncrementing(str(c.text), c.steps)), c.result);
    }
}

TEST_F(GNNumberFormatterTest, UsesTheLanguagesDecimalSeparator)
{
    // The arguments come in pairs with the object before its key: "," is stored under
    // DecimalSeparator and ",." under PossibleDecimalSeparator.
    GNDictionary* values = GNDictionary::createWithObjectsAndKeys(str(","), str("DecimalSeparator"),
        str(",."), str("PossibleDecimalSeparator"));
    GNOwned<GNLocale> locale = GNLocale::allocAndInit();
    locale->initWithLanguageAndDictionary(str("Commaland"), values);
    // The formatter already exists since SetUp, so the checks below also show that it looks up the
    // separator when it is used and not when it is created.
    GNLocale::setCurrentLocale(locale);
    _formatter->setPrecision(1);
    EXPECT_EQ(textOf(_formatter->getStringForFloatValue(1.5f)), "1,5");
    EXPECT_EQ(_formatter->getFloatValueForString(str("1,5")), 1.5f);
    EXPECT_EQ(_formatter->getFloatValueForString(str("1.234,5")), 1234.5f);
    // A separator set on the formatter itself goes before the one of the locale.
    _formatter->setDecimalSeparator(str("'"));
    EXPECT_EQ(textOf(_formatter->getStringForFloatValue(1.5f)), "1'5");
    // The locale is taken out of use before its owner gives it up at the end of this scope.
    GNLocale::setCurrentLocale(nullptr);
}

TEST_F(GNNumberFormatterTest, SettingsAreKeysForKeyValueCoding)
{
    // Key-value coding works with objects, so the number object has to be unwrapped into the int
    // setting, and into a float for maxValue below.
    _formatter->setValueForKey(GNNumber::createWithInt(3), str("precision"));
    _formatter->setValueForKey(str("Hz"), str("unit"));
    _formatter->setValueForKey(GNNumber::createWithFloat(100.0f), str("maxValue"));
    EXPECT_EQ(_formatter->getPrecision(), 3);
    EXPECT_EQ(textOf(_formatter->getUnit()), "Hz");
    EXPECT_EQ(_formatter->getMaxValue(), 100.0f);
    EXPECT_EQ(textOf(static_cast<GNString*>(_formatter->getValueForKey(str("negativePrefix")))), "-");
    EXPECT_NE(dynamic_cast<GNDictionary*>(_formatter->getValueForKey(str("defaultStringValues"))), nullptr);
    // A precision must not be negative, and the setter raises instead of adjusting the value.
    EXPECT_EQ(raisedBy([&] { _formatter->setPrecision(-1); }).name, "GNAssertionException");
}

TEST_F(GNNumberFormatterTest, StringsReadThroughTheSharedFormatter)
{
    GNNumberFormatter* shared = GNString::getSharedNumberFormatter();
    // Asking again must answer the same object, since strings read their numbers through this one
    // formatter.
    EXPECT_EQ(GNString::getSharedNumberFormatter(), shared);
    // Has more digits than a float can keep, so the string must take the exact int reading and not
    // convert a float.
    EXPECT_EQ(str("123456789")->getIntValue(), 123456789);
    EXPECT_EQ(str("2147483647")->getIntValue(), INT32_MAX);
    EXPECT_EQ(str("1,5")->getFloatValue(), 1.5f) << "the formatter takes either separator";
    EXPECT_EQ(str(" -2.25 dB")->getFloatValue(), -2.25f);
}

TEST_F(GNNumberFormatterTest, SortOrderingsCompareTheFormattersTexts)
{
    // As numbers 10 follows 9; as the formatter's texts "10.0" comes first.
    GNDictionary* ten = GNDictionary::create();
    ten->setObjectForKey(GNNumber::createWithInt(10), str("level"));
    GNDictionary* nine = GNDictionary::create();
    nine->setObjectForKey(GNNumber::createWithInt(9), str("level"));
    GNSortOrdering* byLevel = GNSortOrdering::createWithKeyAndDirection(str("level"), GNSortOrdering::Ascending);
    // A result of 1 puts ten after nine, which is the numeric order before a formatter is
    // attached.
    EXPECT_EQ(GNCompareObjectsBySortOrderings(ten, nine, byLevel), 1);
    _formatter->setPrecision(1);
    byLevel->setComparisonObject(_formatter);
    // Compared as texts, the first characters already decide: "1" sorts before "9", so the result
    // turns to -1.
    EXPECT_EQ(GNCompareObjectsBySortOrderings(ten, nine, byLevel), -1);
}

} // namespace
