/*
 * Checks the text that five formatters make of factors, frequencies, byte counts and geometry
 * values, and what they read back from text. Each test gets its formatter from formatterNamed,
 * then feeds it a table of cases or single calls. Settings stay on the formatter for the rest of a
 * test, and the geometry formatter also keeps the value it last formatted for the next read. So
 * the order of the calls within a test matters, and moving one can change the results after it.
 */
#include "GNFoundation/GNByteFormatter.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNDecibelFormatter.h"
#include "GNFoundation/GNFrequencyFormatter.h"
#include "GNFoundation/GNGeometryFormatter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPerCentFormatter.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNValue.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using GNUnitFormattersTest = PoolTest;

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// The name check is an EXPECT because gtest's fatal assertions need a function that returns void;
// a mismatch is reported and the test goes on.
template <typename T>
T* formatterNamed(const char* className)
{
    T* formatter = T::create();
    EXPECT_STREQ(formatter->getClassDescription()->getClassname()->getCString(), className);
    return formatter;
}

TEST_F(GNUnitFormattersTest, PercentShowsAndReadsHundredths)
{
    GNPerCentFormatter* percent = formatterNamed<GNPerCentFormatter>("GNPerCentFormatter");
    struct Case {
        float value;
        const char* text;
    };
    // Values outside 0 to 1 are clamped before they are shown: 1.5 gives "100 %", not "150 %".
    const Case writes[] = { { 0.5f, "50 %" }, { 0.25f, "25 %" }, { 1.5f, "100 %" }, { 0.0f, "0 %" } };
    for (const Case& c : writes)
        EXPECT_EQ(textOf(percent->getStringForFloatValue(c.value)), c.text) << c.value;
    // The unit may be missing, and text out of range is clamped rather than refused: "150" reads
    // as 1.0 and "-3" as 0.
    const Case reads[] = { { 0.75f, "75" }, { 1.0f, "150" }, { 0.5f, "50 %" }, { 0.0f, "-3" } };
    for (const Case& c : reads)
        EXPECT_FLOAT_EQ(percent->getFloatValueForString(str(c.text)), c.value) << c.text;
    // A step counts in shown percent, not in the stored factor, and stops at the maximum.
    EXPECT_EQ(textOf(percent->getStringByIncrementing(str("50 %"), 1)), "51 %");
    EXPECT_EQ(textOf(percent->getStringByIncrementing(str("100 %"), 1)), "100 %");
    EXPECT_EQ(percent->getMinValue(), 0.0f) << "the range is scaled only during a call";
    EXPECT_EQ(percent->getMaxValue(), 1.0f);
    // The default string works both ways and wins over the number: 1.0 no longer shows as "100 %",
    // and a text without digits reads as 1.0.
    percent->setDefaultStringValue(str("full"), GNNumber::createWithFloat(1.0f));
    EXPECT_EQ(textOf(percent->getStringForFloatValue(1.0f)), "full");
    EXPECT_EQ(percent->getFloatValueForString(str("full")), 1.0f);
}

TEST_F(GNUnitFormattersTest, FrequenciesTakeAUnitOfTheirSize)
{
    GNFrequencyFormatter* frequency = formatterNamed<GNFrequencyFormatter>("GNFrequencyFormatter");
    struct Case {
        float hertz;
        const char* text;
    };
    // The unit changes somewhere above 9999 Hz, not at 1000, and kHz and MHz drop the fraction
    // here: 22050 gives "22 kHz".
    const Case cases[] = {
        { 5.0f, "5.00 Hz" }, { 440.0f, "440 Hz" }, { 9999.0f, "9999 Hz" }, { 22050.0f, "22 kHz" },
        { 44100.0f, "44 kHz" }, { 12000000.0f, "12 MHz" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(textOf(frequency->getStringForFloatValue(c.hertz)), c.text) << c.hertz;
    EXPECT_EQ(frequency->getFloatValueForString(str("440 Hz")), 0.0f) << "not read back";
}

TEST_F(GNUnitFormattersTest, DecibelsShowGainFactors)
{
    GNDecibelFormatter* decibels = formatterNamed<GNDecibelFormatter>("GNDecibelFormatter");
    struct Case {
        float factor;
        const char* text;
    };
    // The shown value is 20 * log10(factor), so 0.5 gives -6.02. Zero and negative factors have no
    // logarithm and show as "OFF".
    const Case writes[] = {
        { 1.0f, "0.00 db" }, { 0.5f, "-6.02 db" }, { 2.0f, "6.02 db" }, { 0.0f, "OFF" }, { -1.0f, "OFF" },
        { 1e-7f, "-100.00 db" },  // the minimum of 0 counts as -100 dB
    };
    for (const Case& c : writes)
        EXPECT_EQ(textOf(decibels->getStringForFloatValue(c.factor)), c.text) << c.factor;
    // The expected value is computed from the rounded text: -6.02 dB is slightly more than 0.5,
    // too far off for a float comparison with 0.5.
    EXPECT_FLOAT_EQ(decibels->getFloatValueForString(str("-6.02 db")), float(std::pow(10.0, -6.02 / 20)));
    EXPECT_EQ(decibels->getFloatValueForString(str("OFF")), 0.0f);
    EXPECT_FLOAT_EQ(decibels->getFloatValueForString(str("0")), 1.0f);
    EXPECT_EQ(textOf(decibels->getStringByIncrementing(str("0.00 db"), 1)), "1.00 db");
    // One step up from -144 is -143, which is then raised to -100.
    EXPECT_EQ(textOf(decibels->getStringByIncrementing(str("OFF"), 1)), "-100.00 db")
        << "a step up from off starts at -144 dB; the shown range ends at -100 dB";
    EXPECT_EQ(raisedBy([&] { decibels->getFloatValueForString(nullptr); }).name, "GNAssertionException");

    // From here on texts carry one decimal, so the inputs below are written that way too.
    decibels->setPrecision(1);
    decibels->setDecibelStep(0.1f);
    EXPECT_EQ(textOf(decibels->getStringByIncrementing(str("0.0 db"), -1)), "-0.1 db");
    // -100 - 50 = -150, which lies under the -144 limit and so turns into "OFF" instead of being
    // held at -100.
    decibels->setDecibelStep(50.0f);
    EXPECT_EQ(textOf(decibels->getStringByIncrementing(str("-100.0 db"), -1)), "OFF") << "below -144 dB";
    decibels->setLeadingText(str("Gain "));
    EXPECT_EQ(textOf(decibels->getStringForFloatValue(1.0f)), "Gain 0.0 db");
}

TEST_F(GNUnitFormattersTest, ByteCountsTakeAUnitOfTheirSize)
{
    GNByteFormatter* bytes = formatterNamed<GNByteFormatter>("GNByteFormatter");
    struct Case {
        int64_t count;
        const char* text;
    };
    // Units are powers of 1024, and MByte is the largest. Values below 10 get two decimals, below
    // 100 one, and larger ones none. The choice is made before rounding: 104857599 is just under
    // 100 MByte, so it keeps its decimal and shows as "100.0".
    const Case cases[] = {
        { 1999, "1999 Byte" }, { 2000, "1.95 KByte" }, { 50000, "48.8 KByte" }, { 1048576, "1024 KByte" },
        { 3145728, "3.00 MByte" }, { 104857599, "100.0 MByte" }, { 200 * 1048576, "200 MByte" },
        { 3 * (int64_t(1) << 30), "3072 MByte" },                   // past 32 bits: sizes are 64-bit
        { int64_t(1) << 40, "1048576 MByte" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(textOf(bytes->getStringForByteCount(c.count)), c.text) << c.count;
        EXPECT_EQ(textOf(bytes->getStringForObjectValue(GNNumber::createWithLongLong(c.count))), c.text);
        // The int entry point takes 32 bits; the cast would change the two largest counts, so they
        // skip it.
        if (c.count <= INT32_MAX)
            EXPECT_EQ(textOf(bytes->getStringForIntValue(int32_t(c.count))), c.text);
    }
    EXPECT_EQ(bytes->getStringForObjectValue(str("12")), nullptr);
    EXPECT_EQ(bytes->getIntValueForString(str("12 Byte")), 0);
}

TEST_F(GNUnitFormattersTest, GeometryShowsTheComponentsAskedFor)
{
    GNGeometryFormatter* geometry = formatterNamed<GNGeometryFormatter>("GNGeometryFormatter");
    geometry->setShowsX(true);
    geometry->setShowsY(true);
    // Fractions are cut toward zero: rounding would give 11 for 10.7, and rounding down would give
    // -4 for -3.2.
    EXPECT_EQ(textOf(geometry->getStringForObjectValue(GNValue::createWithPoint(10.7f, -3.2f))), "10, -3");
    auto* point = dynamic_cast<GNValue*>(geometry->getObjectValueForString(str("5, 6")));
    ASSERT_NE(point, nullptr);
    EXPECT_TRUE(GNEqualPoints(point->getPointValue(), GNPoint { 5.0f, 6.0f }));

    // Only the width of a rectangle: reading changes only the width.
    geometry->setShowsX(false);
    geometry->setShowsY(false);
    geometry->setShowsWidth(true);
    EXPECT_EQ(textOf(geometry->getStringForObjectValue(GNValue::createWithRect(1, 2, 30, 40))), "30");
    // The text supplies only the width; x, y and height come from the rectangle formatted just
    // before.
    auto* rect = dynamic_cast<GNValue*>(geometry->getObjectValueForString(str("250")));
    ASSERT_NE(rect, nullptr);
    EXPECT_TRUE(GNEqualRects(rect->getRectValue(), GNRect { { 1, 2 }, { 250, 40 } }));

    // Geometry texts: four parts are a rectangle, two a size unless x or y is shown.
    geometry->setShowsHeight(true);
    EXPECT_EQ(textOf(geometry->getStringForObjectValue(str("1,2,3.9,4"))), "3, 4");
    EXPECT_EQ(textOf(geometry->getStringForObjectValue(str("7,8"))), "7, 8");
    // One number for two shown parts fills the first: width becomes 9, and height 8 stays from
    // "7,8".
    auto* size = dynamic_cast<GNValue*>(geometry->getObjectValueForString(str("9")));
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->getTypeCode(), 'S');
    EXPECT_TRUE(GNEqualPoints(size->getSizeValue(), GNSize { 9, 8 }));
    // Three parts fit no geometry, and the size kept from "7,8" is dropped as well; otherwise the
    // next read would give 9, 8 again.
    EXPECT_EQ(textOf(geometry->getStringForObjectValue(str("1,2,3"))), "");
    EXPECT_EQ(geometry->getObjectValueForString(str("9")), nullptr) << "no value after a text of three parts";

    LogCapture log;
    EXPECT_EQ(textOf(geometry->getStringForObjectValue(GNObject::createObject())), "");
    EXPECT_TRUE(log.contains("GNGeometryFormatter cannot format"));
    EXPECT_EQ(geometry->getObjectValueForString(str("1")), nullptr);

    // showsX was switched off above, so a true result shows that the key reaches the same flag as
    // the setter.
    geometry->setValueForKey(GNNumber::createWithBool(true), str("showsX"));
    EXPECT_TRUE(geometry->getShowsX());
}

} // namespace
