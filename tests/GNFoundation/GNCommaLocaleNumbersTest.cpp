/*
 * Runs formatting, scanning and number formatters in a process whose locale writes a decimal
 * comma, and checks that they still print a point and take one on reading. The fixture switches
 * the locale for the whole process before each test and puts "C" back afterwards. The number
 * formatter is the lenient one: it reads a comma as well, where a scanner stops at it.
 */
#include "GNFoundation/GNByteFormatter.h"
#include "GNFoundation/GNGeometry.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNNumberFormatter.h"
#include "GNFoundation/GNPerCentFormatter.h"
#include "GNFoundation/GNScanner.h"
#include "GNFoundation/GNString.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>

// Numbers are printed and read in the C locale's way whatever locale the
// process runs in: here one whose decimal separator is a comma
// (scripts/install-deps makes de_DE.UTF-8).
namespace {

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

class GNCommaLocaleNumbersTest : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        ASSERT_NE(setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "run scripts/install-deps to make de_DE.UTF-8";
        char written[16];
        // Proves that the locale is really in force. If the C library still wrote a point, the
        // tests would pass without showing anything.
        snprintf(written, sizeof written, "%.1f", 1.5);
        ASSERT_STREQ(written, "1,5") << "the C library itself now writes a decimal comma";
    }
    void TearDown() override
    {
        // The locale belongs to the whole process, so leaving it set would reach later tests.
        setlocale(LC_ALL, "C");
        PoolTest::TearDown();
    }
};

TEST_F(GNCommaLocaleNumbersTest, TheFormatLanguageWritesDecimalPoints)
{
    EXPECT_EQ(textOf(GNString::createWithFormat("%0.2f|%9.1e|%g", 3.14159, 1500.0, 0.5)), "3.14|  1.5e+03|0.5");
    EXPECT_EQ(textOf(GNStringFromRect(GNRect { { 1, 2 }, { 3.5f, 4 } })), "1.000000,2.000000,3.500000,4.000000");
    GNRect rect = GNRectFromString(str("1.5,2,3.25,4"));
    EXPECT_EQ(rect.origin.x, 1.5f);
    EXPECT_EQ(rect.size.width, 3.25f);
    EXPECT_EQ(textOf(GNNumber::createWithFloat(1.5f)->getStringValue()), "1.500000");
}

TEST_F(GNCommaLocaleNumbersTest, ScannersReadDecimalPoints)
{
    GNScanner* scanner = GNScanner::createWithString(str("2.5 2,5"));
    double value = 0.0;
    ASSERT_TRUE(scanner->scanDouble(&value));
    EXPECT_EQ(value, 2.5);
    ASSERT_TRUE(scanner->scanDouble(&value));
    EXPECT_EQ(value, 2.0) << "a comma ends the number";
    // "2.5" takes indexes 0 to 2, the blank 3 and "2" index 4, so the scanner stands on the comma
    // at 5.
    EXPECT_EQ(scanner->getScanLocation(), 5);
    EXPECT_EQ(str("-1.25e2")->getFloatValue(), -125.0f);
    EXPECT_EQ(GNScanDoubleFromCString("0.75"), 0.75);
}

TEST_F(GNCommaLocaleNumbersTest, FormattersWriteAndReadTheirOwnSeparator)
{
    GNOwned<GNNumberFormatter> formatter = GNNumberFormatter::allocAndInit();
    formatter->setPrecision(2);
    formatter->setUnit(str("dB"));
    EXPECT_EQ(textOf(formatter->getStringForFloatValue(3.14159f)), "3.14 dB");
    EXPECT_EQ(formatter->getFloatValueForString(str("3.14 dB")), 3.14f);
    EXPECT_EQ(formatter->getFloatValueForString(str("1,5")), 1.5f);
    // 123456789 needs more than the 24 bits a float keeps, so it must not pass through one.
    EXPECT_EQ(formatter->getIntValueForString(str("123456789")), 123456789);

    GNOwned<GNPerCentFormatter> percent = GNPerCentFormatter::allocAndInit();
    EXPECT_EQ(percent->getFloatValueForString(str("12.5")), 0.125f);
    GNOwned<GNByteFormatter> bytes = GNByteFormatter::allocAndInit();
    // 2000 / 1024 is 1.953125, cut to two decimals.
    EXPECT_EQ(textOf(bytes->getStringForIntValue(2000)), "1.95 KByte");

    GNString::getSharedNumberFormatter();
    EXPECT_EQ(str("2.5")->getFloatValue(), 2.5f);
}

} // namespace
