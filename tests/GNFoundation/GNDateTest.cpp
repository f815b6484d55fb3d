/*
 * Tests dates kept as whole seconds since 1970 and read and written in local time. The fixture
 * pins the time zone for each test, so the expected second counts are the same on any machine, and
 * restores the old zone afterwards. Dates are built from components or seconds, compared, written,
 * read back and archived. Results that depend on the clock are checked within a few seconds, the
 * others exactly.
 */
#include "GNFoundation/GNDate.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNTypedStream.h"
#include "tests/support/ArchiveRoundTrip.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <limits>
#include <string>

namespace {

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// Central European time with its daylight saving rule, written out so that
// no time-zone database is needed: UTC+1 in winter, UTC+2 in summer.
constexpr char kPinnedZone[] = "CET-1CEST,M3.5.0,M10.5.0/3";

class GNDateTest : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        const char* zone = getenv("TZ");
        // Copied, since the text getenv points to may change with the setenv below. _hadZone is
        // kept apart so that a variable that was not set is removed again and not left behind
        // empty.
        _savedZone = zone ? zone : "";
        _hadZone = zone != nullptr;
        setenv("TZ", kPinnedZone, 1);
        // Needed after each change of TZ: localtime_r is not bound to look at the variable again
        // by itself.
        tzset();
    }
    void TearDown() override
    {
        if (_hadZone)
            setenv("TZ", _savedZone.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        PoolTest::TearDown();
    }

    static GNDate* date(int year, int month, int day, int hour, int minute, int second)
    {
        return GNDate::createWithComponents(year, month, day, hour, minute, second);
    }

private:
    std::string _savedZone;
    bool _hadZone = false;
};

// Months count from 1 and years are written in full, unlike in struct tm. Cases that expect no
// date leave all six at 0.
struct Components {
    int year, month, day, hour, minute, second;
};

// A failed ASSERT leaves only this function; the calling test goes on with its next case.
void expectComponents(GNDate* date, Components c)
{
    ASSERT_NE(date, nullptr);
    EXPECT_EQ(date->getYear(), c.year);
    EXPECT_EQ(date->getMonth(), c.month);
    EXPECT_EQ(date->getDay(), c.day);
    EXPECT_EQ(date->getHour(), c.hour);
    EXPECT_EQ(date->getMinute(), c.minute);
    EXPECT_EQ(date->getSecond(), c.second);
}

// The date holds the current time (within a loaded machine's delay), or
// exactly the seconds given.
void expectSeconds(GNDate* date, bool now, double seconds)
{
    // With now set, the seconds are ignored.
    if (now)
        EXPECT_NEAR(date->getTimeIntervalSinceNow(), 0.0, 5.0);
    else
        EXPECT_EQ(date->getSecondsSince1970(), seconds);
}

// --- Building and comparing ---------------------------------------------------------------

TEST_F(GNDateTest, BuildsDatesFromLocalComponents)
{
    struct Case {
        const char* what;
        Components given;
        double secondsSince1970;
        Components read;
    };
    // On 27 March 2005 summer time has begun, so 14:05 is 12:05 UTC and gives 1111925100. On 1
    // January 1970 the same hour is 13:05 UTC: 13 * 3600 + 300 = 47100. 31 April becomes 1 May at
    // midnight, which is 22:00 UTC on the day before.
    const Case cases[] = {
        { "summer time", { 2005, 3, 27, 14, 5, 0 }, 1111925100, { 2005, 3, 27, 14, 5, 0 } },
        { "winter time", { 2005, 3, 5, 9, 7, 2 }, 1110010022, { 2005, 3, 5, 9, 7, 2 } },
        { "the first day", { 1970, 1, 1, 14, 5, 0 }, 47100, { 1970, 1, 1, 14, 5, 0 } },
        { "31 April is 1 May", { 2005, 4, 31, 0, 0, 0 }, 1114898400, { 2005, 5, 1, 0, 0, 0 } },
        { "a leap day", { 2004, 2, 29, 23, 59, 59 }, 1078095599, { 2004, 2, 29, 23, 59, 59 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GNDate* built = date(c.given.year, c.given.month, c.given.day, c.given.hour, c.given.minute, c.given.second);
        EXPECT_EQ(built->getSecondsSince1970(), c.secondsSince1970);
        expectComponents(built, c.read);
    }
    // The description puts the month first and leaves the seconds out.
    EXPECT_EQ(textOf(date(2005, 3, 27, 14, 5, 0)->getObjectDescription()), "03-27-2005 14:05");
}

TEST_F(GNDateTest, AddsAndComparesTimes)
{
    GNDate* start = GNDate::createWithSecondsSince1970(1000.9);
    EXPECT_EQ(start->getSecondsSince1970(), 1000.0) << "whole seconds";
    // 1000 + 90.5 is cut to 1090, so the distance to the start is 90 and not 90.5.
    GNDate* later = start->createByAddingTimeInterval(90.5);
    EXPECT_EQ(later->getTimeIntervalSinceDate(start), 90.0);
    EXPECT_EQ(start->compare(later), -1);
    EXPECT_EQ(later->compare(start), 1);
    EXPECT_EQ(start->compare(GNDate::createWithSecondsSince1970(1000)), 0);
    EXPECT_TRUE(start->isEqual(GNDate::createWithSecondsSince1970(1000)));
    EXPECT_EQ(start->getHash(), GNDate::createWithSecondsSince1970(1000)->getHash());
    // An object of another class is merely unequal, but it has no place in an order, so compare
    // raises an exception for it and for null.
    EXPECT_FALSE(start->isEqual(str("1000")));
    EXPECT_EQ(raisedBy([&] { start->compare(str("1000")); }).name, "GNInvalidArgumentException");
    EXPECT_EQ(raisedBy([&] { start->compare(nullptr); }).name, "GNInvalidArgumentException");

    GNDate* soon = GNDate::createWithTimeIntervalSinceNow(3600);
    // The tolerance covers both the fraction that is cut off and the time that passes between the
    // two calls.
    EXPECT_NEAR(soon->getTimeIntervalSinceNow(), 3600.0, 2.0);
    GNOwned<GNDate> now = GNDate::allocAndInit();
    EXPECT_NEAR(now->getTimeIntervalSinceNow(), 0.0, 2.0) << "a new date holds the current time";
}

// Times read from files may be anything a double holds. Whole seconds beyond
// 2^53 either side of 1970 (where a double stops holding every second) stand
// at that first or last date; a NaN sets nothing (a new date's current time)
// and adds nothing. Sums that would leave the range stop at its end.
TEST_F(GNDateTest, TimesBeyondEveryDateStandAtTheFirstOrLastOne)
{
    // From here on a double steps by two: 2^53 + 1 has no double of its own.
    constexpr double kLast = 9007199254740992.0;  // 2^53
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        double seconds;
        bool now;        // reads as the current time
        double expected; // else these seconds
    };
    // The fraction is cut towards zero, so -31536000.5 becomes -31536000 and not the second before
    // it. 9.3e18 lies beyond a 64-bit integer too, so it has to be brought into range before any
    // conversion to one.
    const Case made[] = {
        { "an ordinary time", 1111925100.9, false, 1111925100 },
        { "before 1970", -31536000.5, false, -31536000 },
        { "the last date itself", kLast, false, kLast },
        { "far beyond the last date", 9.3e18, false, kLast },
        { "far before the first date", -9.3e18, false, -kLast },
        { "infinitely late", kInfinity, false, kLast },
        { "infinitely early", -kInfinity, false, -kLast },
        { "no number", kNaN, true, 0 },
    };
    for (const Case& c : made) {
        SCOPED_TRACE(std::string("made from ") + c.what);
        GNDate* date = GNDate::createWithSecondsSince1970(c.seconds);
        expectSeconds(date, c.now, c.expected);
    }

    struct Sum {
        const char* what;
        double start;
        double interval;
        double expected;
    };
    // The limit applies to the sum and not to the interval: from -2^53, adding 2^54 - 6 ends at
    // 2^53 - 6, whereas an interval first cut to 2^53 would end at 0. The file time rounds to 2^63
    // as a double, one more than a signed 64-bit integer holds.
    const Sum sums[] = {
        { "an ordinary interval", 1000, 90.5, 1090 },
        { "back before 1970", 1000, -2000.7, -1000 },
        { "a file's huge modification time", 0, 9.223372036854775807e18, kLast },
        { "far back", 0, -9.3e18, -kLast },
        { "past the last date from near it", kLast - 10, 1e18, kLast },
        { "across the whole range and back in", -kLast, 2 * kLast - 6, kLast - 6 },
        { "infinitely later", 1000, kInfinity, kLast },
        { "infinitely earlier", 1000, -kInfinity, -kLast },
        { "no number adds nothing", 1000, kNaN, 1000 },
    };
    for (const Sum& c : sums) {
        SCOPED_TRACE(std::string("added: ") + c.what);
        GNDate* start = GNDate::createWithSecondsSince1970(c.start);
        GNDate* sum = start->createByAddingTimeInterval(c.interval);
        EXPECT_EQ(sum->getSecondsSince1970(), c.expected);
        // The distance can reach nearly 2^54, twice the largest date, and must still be exact.
        EXPECT_EQ(sum->getTimeIntervalSinceDate(start), c.expected - c.start);
    }

    // The last and first dates still convert (some 285 million years on) or
    // read all components 0; either way they write without fault.
    for (double seconds : { kLast, -kLast }) {
        GNDate* date = GNDate::createWithSecondsSince1970(seconds);
        // The text is not compared; the call only has to come back for a year far outside four
        // digits.
        date->getStringWithFormat(str("%d.%m.%Y %H:%M:%S %D %a %B"));
        date->getObjectDescription();
    }

    // Binary archives hold the seconds as a double: a damaged one reads the
    // same way, except that no number leaves the date as read.
    for (const Case& c : made) {
        SCOPED_TRACE(std::string("archived as ") + c.what);
        // Writes the raw double into the stream by hand, as a GNDate made from these seconds would
        // already have brought them into range. The reading side has to do that by itself.
        GNData* data = handWrittenGraph({ { "GNDate", 1 } }, { 1 }, [&](GNTypedStream* s) { s->writeDouble(c.seconds); });
        auto* read = dynamic_cast<GNDate*>(unarchivedGraph(data, {}));
        ASSERT_NE(read, nullptr);
        expectSeconds(read, c.now, c.expected);
    }
}

// --- Writing ------------------------------------------------------------------------------

TEST_F(GNDateTest, WritesWithTheFormatLanguage)
{
    struct Case {
        Components when;
        const char* format;
        const char* text;
    };
    // "%e" writes the day without padding, so 5 March gives "5/03/05". 31 December 2005 is day 365
    // of its year and a Saturday, which is 6 when Sunday counts as 0.
    const Case cases[] = {
        { { 2005, 3, 5, 9, 7, 2 }, "%d.%m.%Y %H:%M:%S", "05.03.2005 09:07:02" },
        { { 2005, 3, 5, 9, 7, 2 }, "Date: %d", "Date: 05" },
        { { 2005, 3, 5, 9, 7, 2 }, "%Y-%m-%d (local)", "2005-03-05 (local)" },
        { { 2005, 3, 5, 9, 7, 2 }, "%e/%m/%y", "5/03/05" },
        { { 2005, 3, 27, 14, 5, 0 }, "%m/%d/%Y", "03/27/2005" },  // the built-in date format: month first
        { { 2005, 3, 27, 14, 5, 0 }, "%a %A %b %B", "Sun Sunday Mar March" },
        { { 2005, 12, 31, 0, 0, 0 }, "%j %w", "365 6" },
        { { 2005, 3, 5, 12, 30, 0 }, "%I %p", "12 PM" },  // noon
        { { 2005, 3, 5, 0, 15, 0 }, "%I:%M %p", "12:15 AM" },  // midnight
        { { 2005, 3, 5, 13, 30, 0 }, "%I %p", "01 PM" },
        { { 2005, 3, 5, 11, 59, 0 }, "%I %p", "11 AM" },
        { { 2005, 3, 5, 9, 7, 2 }, "100%%", "100%" },
        { { 2005, 3, 5, 9, 7, 2 }, "%d%", "05" },          // a single "%" at the end writes nothing
        { { 2005, 3, 5, 9, 7, 2 }, "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        GNDate* when = date(c.when.year, c.when.month, c.when.day, c.when.hour, c.when.minute, c.when.second);
        EXPECT_EQ(textOf(when->getStringWithFormat(str(c.format))), c.text);
    }
    LogCapture log;
    // An unknown specifier vanishes, percent sign and letter both, while the text around it stays;
    // the log names it.
    EXPECT_EQ(textOf(date(2005, 3, 5, 9, 7, 2)->getStringWithFormat(str("a%Qb"))), "ab");
    EXPECT_TRUE(log.contains("%Q"));
}

// The specifiers that mean the same as the C library's give what its strftime
// gives, in summer and winter time, at midnight and noon.
TEST_F(GNDateTest, WritesWhatStrftimeWrites)
{
    // The moment on 27 October 2024 is the night summer time ends, but 01:30 lies before the
    // repeated hour from 2 to 3, so it stands for one time only.
    const Components moments[] = {
        { 2005, 3, 27, 14, 5, 0 }, { 2005, 1, 1, 0, 0, 0 }, { 2005, 7, 14, 12, 0, 59 }, { 1999, 12, 31, 23, 59, 59 },
        { 2004, 2, 29, 0, 15, 7 }, { 2024, 10, 27, 1, 30, 0 }, { 2010, 6, 6, 6, 6, 6 },
    };
    // "%e" and "%D" are missing on purpose: the C library pads the first with a blank and writes a
    // date for the second, while here they mean an unpadded day and the days from now.
    const char* const specifiers[] = { "%d", "%j", "%w", "%a", "%A", "%b", "%B", "%m", "%Y", "%y", "%H", "%I",
        "%p", "%M", "%S", "%%" };
    for (const Components& m : moments) {
        GNDate* when = date(m.year, m.month, m.day, m.hour, m.minute, m.second);
        time_t seconds = time_t(when->getSecondsSince1970());
        struct tm local;
        ASSERT_TRUE(localtime_r(&seconds, &local));
        for (const char* specifier : specifiers) {
            SCOPED_TRACE(std::to_string(m.year) + "-" + std::to_string(m.month) + "-" + std::to_string(m.day) + " "
                + std::to_string(m.hour) + " " + specifier);
            char expected[64];
            // strftime returns 0 when it has written nothing usable, and the buffer must not be
            // compared then.
            ASSERT_GT(strftime(expected, sizeof expected, specifier, &local), 0u);
            EXPECT_EQ(textOf(when->getStringWithFormat(str(specifier))), expected);
        }
        struct tm asked = {};
        asked.tm_year = m.year - 1900;
        asked.tm_mon = m.month - 1;
        asked.tm_mday = m.day;
        asked.tm_hour = m.hour;
        asked.tm_min = m.minute;
        asked.tm_sec = m.second;
        // Leaves it to mktime to find out whether summer time applies, so the comparison covers
        // that decision as well.
        asked.tm_isdst = -1;
        EXPECT_EQ(when->getSecondsSince1970(), double(mktime(&asked)));
    }
}

TEST_F(GNDateTest, WritesWholeDaysFromNow)
{
    struct Case {
        double offset;
        const char* text;
    };
    // 36 hours are one and a half days and are cut to "+1"; half a day either way is "+0", with a
    // plus sign even for zero. The 600 seconds on top of three days keep the result from slipping
    // to "+2" while the test runs.
    const Case cases[] = {
        { 36 * 3600.0, "+1" }, { -36 * 3600.0, "-1" }, { 12 * 3600.0, "+0" }, { 3 * 86400.0 + 600, "+3" },
        { -12 * 3600.0, "+0" },  // truncated towards zero
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(textOf(GNDate::createWithTimeIntervalSinceNow(c.offset)->getStringWithFormat(str("%D"))), c.text);
    }
}

// --- Reading ------------------------------------------------------------------------------

TEST_F(GNDateTest, ReadsTextsThatWriteThemselvesBack)
{
    struct Case {
        const char* text;
        const char* format;
        // False means that reading must give null; the components are not looked at then.
        bool read;
        Components when;
    };
    // Some texts are refused because characters do not fit the format, others because the time
    // does not exist. 31 April fits the format and would become 1 May, as it does when built from
    // components, but a text has to name a real day. On 27 March 2005 clocks go from 2:00 to 3:00,
    // so 02:30 is refused in the same way.
    const Case cases[] = {
        { "05.03.2005 09:07:02", "%d.%m.%Y %H:%M:%S", true, { 2005, 3, 5, 9, 7, 2 } },
        { "05.03.2005", "%d.%m.%Y", true, { 2005, 3, 5, 0, 0, 0 } },           // no time: midnight
        { "7.3.2005", "%d.%m.%Y", true, { 2005, 3, 7, 0, 0, 0 } },             // leading zeros may be left out
        { "14:05", "%H:%M", true, { 1970, 1, 1, 14, 5, 0 } },                  // no date: the first day
        { "03/27/2005", "%m/%d/%Y", true, { 2005, 3, 27, 0, 0, 0 } },
        { "05.03.05", "%d.%m.%y", true, { 2005, 3, 5, 0, 0, 0 } },
        { "05.03.21", "%d.%m.%y", true, { 1921, 3, 5, 0, 0, 0 } },             // above 20: the 1900s
        { "05.03.20", "%d.%m.%y", true, { 2020, 3, 5, 0, 0, 0 } },
        { "12 PM", "%I %p", true, { 1970, 1, 1, 12, 0, 0 } },                  // noon
        { "12 AM", "%I %p", true, { 1970, 1, 1, 0, 0, 0 } },                   // midnight
        { "01 pm", "%I %p", false, {} },                                       // written back as "PM"
        { "01 PM", "%I %p", true, { 1970, 1, 1, 13, 0, 0 } },
        { "11 AM", "%I %p", true, { 1970, 1, 1, 11, 0, 0 } },
        { "13 PM", "%I %p", false, {} },                                       // no 13 on a 12-hour clock
        { "10 XM", "%I %p", false, {} },
        { "31.04.2005", "%d.%m.%Y", false, {} },                               // normalised by the library
        { "30.02.2005", "%d.%m.%Y", false, {} },
        { "1.13.2005", "%d.%m.%Y", false, {} },                                // month 13
        { "05.03.2005x", "%d.%m.%Y", false, {} },                              // something left over
        { "05.03.", "%d.%m.%Y", false, {} },                                   // the year is missing
        { "05.03.2005 9:07", "%d.%m.%Y %H:%M", true, { 2005, 3, 5, 9, 7, 0 } },
        { "05.03.2005  09:07", "%d.%m.%Y %H:%M", false, {} },                 // a blank too many
        { " 05.03.2005\t", "%d.%m.%Y", true, { 2005, 3, 5, 0, 0, 0 } },       // blanks the format has not
        { "Date: 05.03.2005", "Date: %d.%m.%Y", false, {} },                   // a leading literal is not matched
        { "27.03.2005 02:30", "%d.%m.%Y %H:%M", false, {} },                   // skipped by summer time
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " as " + c.format);
        GNDate* read = GNDate::createWithStringAndFormat(str(c.text), str(c.format));
        if (!c.read) {
            EXPECT_EQ(read, nullptr);
            continue;
        }
        expectComponents(read, c.when);
    }
}

TEST_F(GNDateTest, ReadsDaysRelativeToNow)
{
    GNDate* inTwoDays = GNDate::createWithStringAndFormat(str("+2"), str("%D"));
    ASSERT_NE(inTwoDays, nullptr);
    // A day is 86400 seconds counted from now, so the time of day is kept and not set to midnight.
    EXPECT_NEAR(inTwoDays->getTimeIntervalSinceNow(), 2 * 86400.0, 2.0);
    // Text after a specifier is matched, unlike the leading literal refused in the test before.
    GNDate* yesterday = GNDate::createWithStringAndFormat(str("-1 days"), str("%D days"));
    ASSERT_NE(yesterday, nullptr);
    EXPECT_NEAR(yesterday->getTimeIntervalSinceNow(), -86400.0, 2.0);
}

TEST_F(GNDateTest, BinaryArchivesKeepTheSeconds)
{
    // The last value lies beyond 2^31 and the third is a year before 1970, so neither a signed nor
    // an unsigned 32-bit count would hold them all.
    for (double seconds : { 0.0, 1111928702.0, -31536000.0, 4102444800.0 }) {
        SCOPED_TRACE(seconds);
        GNDate* original = GNDate::createWithSecondsSince1970(seconds);
        GNData* data = archivedGraph(original);
        ASSERT_NE(data, nullptr);
        // Pins the version written today. A change in the stored values needs a new number here
        // and a case for the old one in the test below.
        EXPECT_EQ(readGraphStreamHead(data).versions["GNDate"], 1);
        auto* read = dynamic_cast<GNDate*>(unarchivedGraph(data, {}));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->getSecondsSince1970(), seconds);
    }
}

TEST_F(GNDateTest, OlderBinaryArchivesReadAsBefore)
{
    struct Case {
        const char* name;
        int32_t version;
        // Writes just what an archive of that version holds for one date. For version 0 that is
        // nothing, so the reader must not ask for a double there and the new date keeps its
        // current time.
        std::function<void(GNTypedStream*)> values;
        bool now;           // read as the time it is read
        double seconds;     // else this
    };
    const Case cases[] = {
        { "version 0 holds no time", 0, [](GNTypedStream*) { }, true, 0 },
        { "version 1 holds the seconds", 1, [](GNTypedStream* s) { s->writeDouble(1111928702.0); }, false,
            1111928702.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GNData* data = handWrittenGraph({ { "GNDate", c.version } }, { 1 }, c.values);
        auto* read = dynamic_cast<GNDate*>(unarchivedGraph(data, {}));
        ASSERT_NE(read, nullptr);
        expectSeconds(read, c.now, c.seconds);
    }
}

TEST_F(GNDateTest, ArchiveTextsComeBackExactly)
{
    // Names each component down to the second, so nothing is lost in the text; a format without
    // seconds could give back only the full minute.
    GNString* format = str("%d.%m.%Y %H:%M:%S");
    // Two dates in winter time and one in summer time, so both offsets of the pinned zone go
    // through writing and reading.
    for (GNDate* original : { date(2005, 3, 5, 9, 7, 2), date(1999, 12, 31, 23, 59, 59), date(2024, 7, 1, 0, 0, 0) }) {
        GNString* text = original->getStringWithFormat(format);
        SCOPED_TRACE(textOf(text));
        GNDate* read = GNDate::createWithStringAndFormat(text, format);
        ASSERT_NE(read, nullptr);
        EXPECT_TRUE(read->isEqual(original));
    }
}

} // namespace
