/*
 * Checks a text scanner's cursor: a test builds a scanner over a short literal, scans, and
 * compares the success flag, the value stored through the out pointer and the scan location.
 * Number scans pass over leading blanks and put the location back when they fail, while text scans
 * work from exactly where the location stands. Table rows run on a fresh scanner apiece; the
 * longer tests chain calls on one scanner, so there an expectation depends on where the previous
 * call stopped. The last test reads numbers through the string's own getters.
 */
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNScanner.h"
#include "GNFoundation/GNString.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <climits>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <random>
#include <cmath>
#include <functional>
#include <string>

namespace {

using GNScannerTest = PoolTest;

// The tests use the result without releasing it, as they do with the strings from str().
GNScanner* scannerOver(const char* text)
{
    return GNScanner::createWithString(GNString::createWithCString(text));
}

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// --- Numbers --------------------------------------------------------------------------

TEST_F(GNScannerTest, ScansInts)
{
    struct Case {
        const char* text;
        bool scanned;
        int32_t value;
        // Counted from the start of the text, skipped blanks included: "  -42abc" gives 2 blanks +
        // 3 characters = 5.
        int32_t location;  // after the scan
    };
    // A number out of range still succeeds and all its digits are consumed, so "99999999999" ends
    // at 11 and the next scan does not start in the middle of it. A sign needs a digit directly
    // after it: " - 1" fails, and the location returns to 0, before the blank that was skipped.
    const Case cases[] = {
        { "  -42abc", true, -42, 5 },
        { "+17", true, 17, 3 },
        { "\t\r\n8 ", true, 8, 4 },
        { "2147483647", true, INT32_MAX, 10 },
        { "2147483648", true, INT32_MAX, 10 },  // clamped
        { "99999999999", true, INT32_MAX, 11 },
        { "-2147483648", true, INT32_MIN, 11 },
        { "-99999999999", true, INT32_MIN, 12 },
        { "007", true, 7, 3 },
        { "+", false, 0, 0 },
        { " - 1", false, 0, 0 },
        { "abc", false, 0, 0 },
        { "   ", false, 0, 0 },
        { "", false, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        GNScanner* scanner = scannerOver(c.text);
        // No row expects -1, so a failing scan that stored anything else, such as 0, would show up
        // below.
        int32_t value = -1;
        EXPECT_EQ(scanner->scanInt(&value), c.scanned);
        EXPECT_EQ(scanner->getScanLocation(), c.location);
        EXPECT_EQ(value, c.scanned ? c.value : -1) << "a failing scan stores nothing";
    }
}

TEST_F(GNScannerTest, ScansIntsThenText)
{
    GNScanner* scanner = scannerOver("  -42abc");
    int32_t value = 0;
    ASSERT_TRUE(scanner->scanInt(&value));
    EXPECT_EQ(value, -42);
    GNString* text = nullptr;
    // This works without skipping because the int scan stops right behind its last digit, at 5,
    // where "abc" begins.
    EXPECT_TRUE(scanner->scanString(str("abc"), &text));
    EXPECT_EQ(textOf(text), "abc");
    // The scanned text comes back as a mutable string, which callers may come to rely on.
    EXPECT_TRUE(text->isMutable());
    EXPECT_TRUE(scanner->isAtEnd());
}

TEST_F(GNScannerTest, ScansHexAndOctalInts)
{
    struct Case {
        const char* text;
        bool hex;
        // Limits the digits, not the blanks before them. With 0 one digit is still read, so " aB"
        // yields 0xA and ends at 2.
        int32_t maximumDigits;
        bool scanned;
        int32_t value;
        int32_t location;
    };
    // Unlike scanInt, these scans keep the bit pattern instead of clamping, so 0xFFFFFFFF arrives
    // as -1. Once the value is full, further allowed digits only move the location: "123456789"
    // with 9 digits keeps 0x12345678 but ends at 9. Octal gets there with eleven digits when the
    // first is 3, since 2 + 10 * 3 = 32 bits. A digit outside the base ends the number, so octal
    // "789" gives 7 at location 1.
    const Case cases[] = {
        { "ff7G", true, 2, true, 255, 2 },       // at most two digits
        { "ff7G", true, 8, true, 0xFF7, 3 },
        { " aB", true, 0, true, 0xA, 2 },        // at least one digit
        { "1234567890", true, 8, true, 0x12345678, 8 },
        { "FFFFFFFF", true, 8, true, int32_t(0xFFFFFFFF), 8 },  // eight digits: the full 32-bit value
        { "80000000", true, 8, true, int32_t(0x80000000), 8 },
        { "0FFFFFFF", true, 8, true, 0x0FFFFFFF, 8 },
        { "FFFFFFFFF", true, 9, true, int32_t(0xFFFFFFFF), 9 },  // later digits are consumed, the value kept
        { "123456789", true, 9, true, 0x12345678, 9 },
        { "37777777777", false, 11, true, int32_t(0xFFFFFFFF), 11 },  // eleven octal digits
        { "377777777777", false, 12, true, int32_t(0xFFFFFFFF), 12 },
        { "x1", true, 4, false, 0, 0 },          // no "0x" prefix
        { "777", false, 8, true, 0777, 3 },
        { "789", false, 8, true, 07, 1 },
        { "8", false, 8, false, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        GNScanner* scanner = scannerOver(c.text);
        // Only successful scans are compared with a value below; what a failing one leaves here is
        // not checked.
        int32_t value = 12345;
        bool scanned = c.hex ? scanner->scanHexInt(&value, c.maximumDigits)
                             : scanner->scanOctalInt(&value, c.maximumDigits);
        EXPECT_EQ(scanned, c.scanned);
        if (c.scanned) {
            EXPECT_EQ(value, c.value);
        }
        EXPECT_EQ(scanner->getScanLocation(), c.location);
    }
}

TEST_F(GNScannerTest, ScansDoubles)
{
    struct Case {
        const char* text;
        bool scanned;
        double value;
        int32_t location;
    };
    // An exponent letter commits the scan: "1e" fails altogether and goes back to 0, although "1"
    // alone would be a number. A second point or a comma merely ends the number, so "1.2.3" stops
    // at 3 and "3,5" at 1.
    const Case cases[] = {
        { "-1.5e3x", true, -1500.0, 6 },
        { ".5", true, 0.5, 2 },
        { "1.2.3", true, 1.2, 3 },          // a second point ends the number
        { "7E-2", true, 0.07, 4 },
        { "1e +2", true, 100.0, 5 },        // the exponent skips blanks and takes a sign
        { "1e x", false, 0.0, 0 },          // an unreadable exponent fails and restores
        { "1e", false, 0.0, 0 },
        { "0.1", true, 0.1, 3 },            // rounded as the C library rounds
        { "123.456", true, 123.456, 7 },
        { "0e5", true, 0.0, 3 },
        { "-", false, 0.0, 0 },
        { ".", false, 0.0, 0 },
        { "3,5", true, 3.0, 1 },            // a comma is no decimal separator here
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        GNScanner* scanner = scannerOver(c.text);
        double value = -7.0;
        EXPECT_EQ(scanner->scanDouble(&value), c.scanned);
        // The comparison is exact, so the scan must round "0.1" to the same double as the compiler
        // does for the literal.
        EXPECT_EQ(value, c.scanned ? c.value : -7.0);
        EXPECT_EQ(scanner->getScanLocation(), c.location);
    }
    // The exponent itself does not fit 32 bits here. Such a scan still succeeds and gives
    // infinity, just as a far too small one gives 0.
    double huge = 0.0;
    EXPECT_TRUE(scannerOver("1e99999999999")->scanDouble(&huge));
    EXPECT_TRUE(std::isinf(huge));
    double tiny = 1.0;
    EXPECT_TRUE(scannerOver("1e-99999")->scanDouble(&tiny));
    EXPECT_EQ(tiny, 0.0);
    // A mantissa longer than a double holds keeps its scale.
    std::string digits = "1" + std::string(400, '0');
    // The digits mean 10^400, beyond the range of a double, and e-398 brings them back to 10^2 =
    // 100. Converting the mantissa on its own first would give infinity.
    double large = 0.0;
    EXPECT_TRUE(scannerOver((digits + "e-398").c_str())->scanDouble(&large));
    EXPECT_DOUBLE_EQ(large, 100.0);
    // The opposite case: 320 zeros and a 1 after the point mean 10^-321, which a double holds only
    // with lost precision, and e330 makes it 10^9.
    double small = 0.0;
    EXPECT_TRUE(scannerOver(("0." + std::string(320, '0') + "1e330").c_str())->scanDouble(&small));
    EXPECT_DOUBLE_EQ(small, 1e9);
}

// Short decimals are read without the C library; every one must come out
// as the C library rounds it, on both sides of the digits and powers of ten
// a double holds exactly.
TEST_F(GNScannerTest, ScannedDoublesAreRoundedAsTheCLibraryRoundsThem)
{
    // The reference conversion gets its own "C" locale, so it reads "." as the decimal point
    // whatever locale the process runs in.
    locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    ASSERT_NE(cLocale, locale_t(0));
    // The fixed seed gives the same 20000 texts on each run, so a failure can be repeated.
    std::mt19937_64 random(20261216);
    for (int i = 0; i < 20000; ++i) {
        // From 1 to 18 digits, which lies on both sides of 2^53, a number of 16 digits up to which
        // a double holds each integer exactly.
        const int digitCount = 1 + int(random() % 18);
        std::string digits;
        for (int d = 0; d < digitCount; ++d)
            digits += char('0' + random() % 10);
        // The point may stand before the first digit or after the last, so forms like ".12e3" and
        // "12.e3" are covered as well.
        const int point = int(random() % (digitCount + 1));
        // From -30 to 30, passing 22 on both sides: 10^22 is the largest power of ten a double
        // holds exactly.
        const int exponent = int(random() % 61) - 30;
        // With digits "1234", point 1 and exponent -3 this builds "1.234e-3", or "-1.234e-3" with
        // the sign.
        const std::string text = (random() % 2 ? "-" : "") + digits.substr(0, point) + "." + digits.substr(point)
            + "e" + std::to_string(exponent);
        SCOPED_TRACE(text);
        double scanned = 0.0;
        ASSERT_TRUE(scannerOver(text.c_str())->scanDouble(&scanned));
        // Equality is exact but does not tell -0.0 from 0.0, which matters for texts whose digits
        // are all zero.
        EXPECT_EQ(scanned, strtod_l(text.c_str(), nullptr, cLocale));
    }
    // Cases at the edges: 9007199254740993 is 2^53 + 1, halfway between two doubles;
    // 999999999999999e22 pairs 15 digits with the last exact power of ten, and the exponents 23
    // and -23 lie one step beyond it.
    for (const char* text : { "0.1", "0.3", "9007199254740993", "999999999999999e22", "999999999999999e-22",
             "123456789012345e23", "1e-23", "4.35", "0.000123456789012345" }) {
        SCOPED_TRACE(text);
        double scanned = 0.0;
        ASSERT_TRUE(scannerOver(text)->scanDouble(&scanned));
        EXPECT_EQ(scanned, strtod_l(text, nullptr, cLocale));
    }
    freelocale(cLocale);
}

TEST_F(GNScannerTest, SkipsOnlyTheCharactersToBeSkipped)
{
    // The underscore is not skipped by default, so the first scan fails. Once it is in the set,
    // both underscores are passed and 12 is read, leaving the location at 4, on the blank.
    GNScanner* scanner = scannerOver("__12 x");
    int32_t value = 0;
    EXPECT_FALSE(scanner->scanInt(&value));
    scanner->setCharactersToBeSkipped(str("_"));
    EXPECT_TRUE(scanner->scanInt(&value));
    EXPECT_EQ(value, 12);
    scanner->setCharactersToBeSkipped(nullptr);
    GNString* text = nullptr;
    EXPECT_FALSE(scanner->scanString(str("x"), &text)) << "text scans never skip";
    // An explicit skip is the way past blanks before a text scan. One blank at 4 is passed, which
    // leaves the location on the "x" at 5.
    scanner->setCharactersToBeSkipped(GNString::getWhitespaceCharacters());
    scanner->skipCharactersToBeSkipped();
    EXPECT_EQ(scanner->getScanLocation(), 5);
}

// --- Text --------------------------------------------------------------------------------

TEST_F(GNScannerTest, ScansUpToStrings)
{
    struct Case {
        const char* text;
        int32_t start;
        const char* delimiter;  // null: no string
        bool scanned;
        const char* before;
        int32_t location;
    };
    // What remains must be longer than the delimiter: from 1, "a||" has 2 characters left for a
    // delimiter of 2 and fails, while "a||b" has 3 and succeeds. Success may come with empty text
    // and no movement, so a loop has to consume the delimiter itself. An empty or null delimiter
    // fails.
    const Case cases[] = {
        { "key=value", 0, "=", true, "key", 3 },
        { "=value", 0, "=", true, "", 0 },      // possibly empty
        { "a|", 1, "|", false, "", 1 },          // at least one more character must remain
        { "a||", 1, "||", false, "", 1 },
        { "a||b", 1, "||", true, "", 1 },
        { "abc", 0, "x", false, "", 0 },
        { "abc", 0, "", false, "", 0 },
        { "abc", 0, nullptr, false, "", 0 },
        { "abc", 3, "c", false, "", 3 },         // at the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.start));
        GNScanner* scanner = scannerOver(c.text);
        scanner->setScanLocation(c.start);
        GNString* before = nullptr;
        EXPECT_EQ(scanner->scanUpToString(c.delimiter ? str(c.delimiter) : nullptr, &before), c.scanned);
        EXPECT_EQ(scanner->getScanLocation(), c.location);
        if (c.scanned) {
            EXPECT_EQ(textOf(before), c.before);
        } else {
            EXPECT_EQ(before, nullptr);
        }
    }
}

TEST_F(GNScannerTest, ScansUpToTheNearestOfSeveralStrings)
{
    // The position in the text decides before the order of the list: "=" at 1 beats ";" at 3
    // although ";" is listed first.
    GNScanner* scanner = scannerOver("a=b;c");
    GNString* text = nullptr;
    GNString* match = nullptr;
    ASSERT_TRUE(scanner->scanUpToStringsInListGettingMatch(GNList::createWithObjects(str(";"), str("=")), &text, &match));
    EXPECT_EQ(textOf(text), "a");
    EXPECT_EQ(textOf(match), "=");
    EXPECT_EQ(scanner->getScanLocation(), 1) << "the match is not consumed";

    // On a tie the earlier string of the list wins.
    scanner->setScanLocation(0);
    ASSERT_TRUE(scanner->scanUpToStringsInListGettingMatch(GNList::createWithObjects(str("=b"), str("=")), &text, &match));
    EXPECT_EQ(textOf(match), "=b");
    ASSERT_TRUE(scanner->scanUpToStringsInListGettingMatch(GNList::createWithObjects(str("="), str("=b")), &text, &match));
    EXPECT_EQ(textOf(match), "=");

    // The failing scan leaves the location at 1, so the next one starts at "=". A delimiter at the
    // very end of the text is found when text stands before it.
    EXPECT_FALSE(scanner->scanUpToStringsInList(GNList::createWithObjects(str("x")), &text));
    EXPECT_TRUE(scanner->scanUpToStringsInList(GNList::createWithObjects(str("c")), &text));
    EXPECT_EQ(textOf(text), "=b;");
}

TEST_F(GNScannerTest, ScansCharactersFromSetsAndCounts)
{
    GNScanner* scanner = scannerOver("  12ab;cd");
    GNString* text = nullptr;
    // Text scans return leading blanks as part of the text instead of skipping them.
    EXPECT_TRUE(scanner->scanUpToCharactersFromSet(str("0123456789"), &text));
    EXPECT_EQ(textOf(text), "  ");
    EXPECT_TRUE(scanner->scanUpToCharactersFromSet(str("0123456789"), &text)) << "empty text is success";
    EXPECT_EQ(textOf(text), "");
    EXPECT_TRUE(scanner->scanCharactersFromSet(str("0123456789"), &text));
    EXPECT_EQ(textOf(text), "12");
    // Taking characters from a set needs at least one, whereas scanning up to a set also succeeds
    // with none.
    EXPECT_FALSE(scanner->scanCharactersFromSet(str("0123456789"), &text));
    // Five characters are left, "ab;cd". Asking for 6 fails without handing out a shorter text,
    // and the location stays at 4.
    EXPECT_FALSE(scanner->scanCharacterCount(6, &text));
    EXPECT_TRUE(scanner->scanCharacterCount(2, &text));
    EXPECT_EQ(textOf(text), "ab");
    // When no character of the set follows, the rest is taken, whereas scanUpToString fails when
    // its delimiter is missing. At the end of the text both this scan and scanRemainingString
    // fail.
    EXPECT_TRUE(scanner->scanUpToCharactersFromSet(str("x"), &text)) << "up to the end";
    EXPECT_EQ(textOf(text), ";cd");
    EXPECT_TRUE(scanner->isAtEnd());
    EXPECT_FALSE(scanner->scanRemainingString(&text));
    EXPECT_FALSE(scanner->scanUpToCharactersFromSet(str("x"), &text));

    GNScanner* rest = scannerOver("abc");
    rest->setScanLocation(1);
    EXPECT_TRUE(rest->scanRemainingString(&text));
    EXPECT_EQ(textOf(text), "bc");
    EXPECT_EQ(rest->getScanLocation(), 3);
}

TEST_F(GNScannerTest, ScansExactStrings)
{
    // The out pointer may be null when only the match matters. "b" does occur in the text but not
    // at the location, and an empty string does not count as a match; these failures leave the
    // location at 0.
    GNScanner* scanner = scannerOver("abc");
    EXPECT_FALSE(scanner->scanString(str("abcd"), nullptr));
    EXPECT_FALSE(scanner->scanString(str("b"), nullptr));
    EXPECT_FALSE(scanner->scanString(GNString::getEmptyString(), nullptr));
    EXPECT_TRUE(scanner->scanString(str("ab"), nullptr));
    EXPECT_EQ(scanner->getScanLocation(), 2);
}

TEST_F(GNScannerTest, ScansUTF16Text)
{
    // These characters do not fit in one byte. The count of 3 leaves out the terminating zero of
    // the array.
    const char16_t units[] = u"\u4E00=\u97F3";
    GNScanner* scanner = GNScanner::createWithString(GNString::createWithCharacters(units, 3));
    GNString* text = nullptr;
    ASSERT_TRUE(scanner->scanUpToString(str("="), &text));
    EXPECT_EQ(std::u16string(text->getCharacters(), 1), u"\u4E00");
}

// --- Strings read their numbers ------------------------------------------------------

TEST_F(GNScannerTest, StringsReadTheirNumbers)
{
    struct Case {
        const char* text;
        int32_t intValue;
        float floatValue;
    };
    // Reading stops at the first character that does not belong to the number, so the int of
    // "-3.75" is -3. Without a number the result is 0, which a caller cannot tell from a text "0".
    const Case cases[] = {
        { " 42 dB", 42, 42.0f },
        { "-3.75", -3, -3.75f },
        { "", 0, 0.0f },
        { "dB", 0, 0.0f },
        { "7x", 7, 7.0f },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(str(c.text)->getIntValue(), c.intValue);
        EXPECT_EQ(str(c.text)->getFloatValue(), c.floatValue);
    }
}

} // namespace
