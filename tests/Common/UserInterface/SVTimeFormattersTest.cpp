// The formatters of the transport bar's and the inspectors' time fields:
// bars and beats of a tempo map, SMPTE time code, clock time with
// milliseconds, and time-signature numerators and denominators. Bar starts
// are checked against mido's tick arithmetic over a two-tempo map and time
// code against the drop-frame formula, each computed by python3.
#include "Common/UserInterface/SVBeatPosFormatter.h"
#include "Common/UserInterface/SVFormatterReading.h"
#include "Common/UserInterface/SVSecondsFormatter.h"
#include "Common/UserInterface/SVSignatureDenomFormatter.h"
#include "Common/UserInterface/SVSignatureNumFormatter.h"
#include "Common/UserInterface/SVSmpteFormatter.h"

#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVTimeTrackClient.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNEvent.h"

#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TimeTrackHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Fixture for the formatter tests, which mostly convert both ways: a number to its text, and a
// typed text, however malformed, back to a number. Times are in seconds; signature parts are
// integers.
class TimeFormatters : public PoolTest { };

GNString* str(const std::string& text)
{
    return GNString::createWithCString(text.c_str());
}

// A definition holds from its start, in seconds, until the next one; the tempo is in beats a
// minute.
struct Entry {
    int32_t numerator, denominator;
    double tempo, start;
};

// Builds a track straight from its definitions. Starts are taken as given, so a caller must work
// out where a later definition falls in seconds.
SVTimeTrack* trackWith(std::initializer_list<Entry> entries)
{
    SVTimeTrack* track = SVTimeTrack::create();
    GNList* list = GNList::create();
    for (const Entry& e : entries)
        list->addObject(definitionWith(e.numerator, e.denominator, e.tempo, e.start));
    track->_setBarPositions(list);
    return track;
}

// The lines python3 prints, as numbers.
std::vector<double> pythonNumbers(const char* program)
{
    // Runs the program text directly with -c; its output is parsed below as numbers separated by
    // white space.
    const ProgramRun run = runProgram({ "/usr/bin/python3", "-c", program });
    // An EXPECT, since ASSERT cannot be used in a function that returns a value. After a failed
    // run the result may be empty or short, so callers must check its size before indexing.
    EXPECT_EQ(run.exitCode, 0) << "python3 with mido is needed: " << run.output;
    std::vector<double> numbers;
    std::istringstream lines(run.output);
    // Reading ends at the first word that is not a number, which shortens the result.
    for (double value = 0.0; lines >> value;)
        numbers.push_back(value);
    return numbers;
}

// Holds a drag as the current event while it lives.
class DragInProgress {
public:
    DragInProgress()
    {
        // The formatters look at the current event when they step a value: during a drag, ten
        // units of movement make one step.
        GNEvent::setCurrentEvent(GNEvent::createMouseEvent(GNEventTypeMouseMoved, 10.0f, 10.0f, 0, 1, 0));
    }
    // Clears the event so that steps after the scope count in full again.
    ~DragInProgress() { GNEvent::setCurrentEvent(nullptr); }
};

TEST_F(TimeFormatters, ClassesAreMadeByName)
{
    for (const char* name : { "SVBeatPosFormatter", "SVSmpteFormatter", "SVSecondsFormatter", "SVSignatureNumFormatter",
             "SVSignatureDenomFormatter" }) {
        SCOPED_TRACE(name);
        // The object made by name comes with a reference of its own, which adopt takes over
        // without adding another.
        GNRef<GNObject> made = GNRef<GNObject>::adopt(createObjectWithClassName(name));
        ASSERT_NE(made, nullptr);
        EXPECT_TRUE(made->isKindOfClassWithName(name));
        EXPECT_TRUE(made->isKindOfClassWithName("GNFormatter"));
    }
}

TEST_F(TimeFormatters, BeatPositionsShowAndReadThroughTheTrack)
{
    SVBeatPosFormatter* formatter = SVBeatPosFormatter::create();
    // Without a track there is no tempo to count by: any time shows as the first bar and any text
    // reads as 0.
    EXPECT_EQ(textOf(formatter->getStringForFloatValue(12.0f)), "0001.01.01.000");
    EXPECT_EQ(formatter->getFloatValueForString(str("0003.02")), 0.0f);

    // At 120 bpm a beat lasts 0.5 s, a 4/4 bar 2 s, a sixteenth 0.125 s and a tick 0.5 / 96 s. So
    // 2.125 s is one bar and one sixteenth, shown as bar 2, beat 1, sixteenth 2. Bars, beats and
    // sixteenths count from 1 and ticks from 0. There is no bar 0: the bar before the first is
    // -001.
    formatter->setTimeTrack(trackWith({ { 4, 4, 120.0, 0.0 } }));
    struct Case {
        float seconds;
        const char* text;
    } shown[] = {
        { 0.5f, "0001.02.01.000" },
        { 0.0f, "0001.01.01.000" },
        { 2.125f, "0002.01.02.000" },
        { 2.0f + 0.5f / 96.0f * 5.0f, "0002.01.01.005" },
        { -2.0f, "-001.01.01.000" },
    };
    for (const Case& c : shown) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(textOf(formatter->getStringForFloatValue(c.seconds)), c.text);
    }
    // Reading turns the parts back into seconds: "2.3" is one whole bar and two beats, 2 + 2 * 0.5
    // = 3 s, and 48 ticks are half a beat, 0.25 s.
    struct Reading {
        const char* text;
        float seconds;
    } read[] = {
        { "0002.01.02.000", 2.125f },
        { "3", 4.0f },             // missing parts: beat 1, sixteenth 1, tick 0
        { "2.3", 3.0f },
        { "1.1.1.48", 0.25f },     // ticks are 1/96 of a beat
        { "1.1.1.0.77", 0.0f },    // parts after the fourth are ignored
        { "x.2", 0.5f },           // an unreadable bar is bar 0, the first
    };
    for (const Reading& c : read) {
        SCOPED_TRACE(c.text);
        EXPECT_NEAR(formatter->getFloatValueForString(str(c.text)), c.seconds, 1e-5);
    }
    // Fields beyond the int range are held to it, whatever else they meet.
    for (const char* text : { "99999999999.99999999999.99999999999.99999999999", "-99999999999.-99999999999",
             "2147483647.2147483647.2147483647.2147483647" }) {
        SCOPED_TRACE(text);
        // Held fields still get multiplied and added, so sums near the int limits must neither
        // overflow nor give an infinite time.
        EXPECT_TRUE(std::isfinite(formatter->getFloatValueForString(str(text))));
    }
    // The first check shows that an oversized bar is held at INT32_MAX; the next, that it stays a
    // late time instead of wrapping round to an early one.
    EXPECT_EQ(formatter->getFloatValueForString(str("99999999999")), formatter->getFloatValueForString(str("2147483647")));
    EXPECT_GT(formatter->getFloatValueForString(str("99999999999")), formatter->getFloatValueForString(str("99999")));
}

TEST_F(TimeFormatters, BeatPositionFormatterKeepsOneClientOnItsTrack)
{
    SVTimeTrack* first = trackWith({ { 4, 4, 120.0, 0.0 } });
    SVTimeTrack* second = trackWith({ { 3, 4, 90.0, 0.0 } });
    // Compared against counts taken beforehand, since the track may already have clients of its
    // own.
    const int32_t firstClients = first->getTimeTrackClients()->getCount();
    const int32_t secondClients = second->getTimeTrackClients()->getCount();
    {
        // An owned reference, so that the formatter goes at the closing brace and the count after
        // it can show that its client left the track too.
        GNRef<SVBeatPosFormatter> formatter = GNRef<SVBeatPosFormatter>::adopt(SVBeatPosFormatter::allocAndInit());
        formatter->setTimeTrack(first);
        EXPECT_EQ(first->getTimeTrackClients()->getCount(), firstClients + 1);
        EXPECT_EQ(formatter->getTimeTrackClient()->getTimeTrack(), first);
        // Changing tracks has to take the client off the old track as well as add it to the new
        // one, or the old track would keep a client that no longer follows it.
        formatter->setTimeTrack(second);
        EXPECT_EQ(first->getTimeTrackClients()->getCount(), firstClients);
        EXPECT_EQ(second->getTimeTrackClients()->getCount(), secondClients + 1);
        // At 90 bpm a beat lasts 2/3 s, so 1 s is one and a half beats: beat 2, and half a beat
        // further its third sixteenth.
        EXPECT_EQ(textOf(formatter->getStringForFloatValue(1.0f)), "0001.02.03.000");
    }
    EXPECT_EQ(second->getTimeTrackClients()->getCount(), secondClients);
}

// Bar starts of 4/4 at 100 bpm for four bars, then 3/4 at 137 bpm, against
// mido's tick2second over the same map.
TEST_F(TimeFormatters, BarStartsMatchMidoOverATwoTempoMap)
{
    // The tempo changes at tick 16 * 480 = 7680, the start of bar 5. Bar 6 starts 1440 ticks
    // later, at 9.6 + 3 * 60 / 137 = 10.914 s.
    static constexpr char kProgram[] = R"(
import mido
ppq = 480
tempi = [(0, mido.bpm2tempo(100)), (4 * 4 * ppq, mido.bpm2tempo(137))]
def seconds(tick):
    total, last, tempo = 0.0, 0, tempi[0][1]
    for at, change in tempi[1:]:
        if at >= tick: break
        total += mido.tick2second(at - last, ppq, tempo)
        last, tempo = at, change
    return total + mido.tick2second(tick - last, ppq, tempo)
for bar in range(1, 13):
    tick = (bar - 1) * 4 * ppq if bar <= 5 else 16 * ppq + (bar - 5) * 3 * ppq
    print(repr(seconds(tick)))
)";
    const std::vector<double> starts = pythonNumbers(kProgram);
    ASSERT_EQ(starts.size(), 12u);
    SVBeatPosFormatter* formatter = SVBeatPosFormatter::create();
    // The second definition starts where four bars of 4/4 at 100 bpm end: 16 beats * 0.6 s = 9.6
    // s.
    formatter->setTimeTrack(trackWith({ { 4, 4, 100.0, 0.0 }, { 3, 4, 137.0, 9.6 } }));
    for (int32_t bar = 1; bar <= 12; ++bar) {
        SCOPED_TRACE(bar);
        const double start = starts[size_t(bar - 1)];
        char text[32];
        std::snprintf(text, sizeof text, "%04d", bar);
        EXPECT_NEAR(formatter->getFloatValueForString(str(text)), start, 1e-4);
        // A tick lasts 6.25 ms at 100 bpm and about 4.56 ms at 137, so 2 ms after the bar line is
        // still tick 0, while 2 ms before it belongs to the bar before. The margin also keeps
        // float rounding from deciding the bar.
        EXPECT_EQ(textOf(formatter->getStringForFloatValue(float(start + 0.002))), std::string(text) + ".01.01.000");
        // Adding 10000 and dropping the first digit pads with zeros: for bar 6, 10005 gives
        // "0005". Bar 1 is apart because -001 comes before it.
        EXPECT_EQ(textOf(formatter->getStringForFloatValue(float(start - 0.002))).substr(0, 4),
            bar == 1 ? std::string("-001") : std::to_string(10000 + bar - 1).substr(1));
    }
}

TEST_F(TimeFormatters, SecondsShowAndRead)
{
    SVSecondsFormatter* formatter = SVSecondsFormatter::create();
    // Rounding to milliseconds comes before the split into fields; otherwise 59.9996 s would show
    // 60 seconds or 1000 milliseconds. A NaN shows as zero.
    struct Case {
        float seconds;
        const char* text;
    } shown[] = {
        { -1.25f, "-00:00:01.250" },
        { 3725.5f, "01:02:05.500" },
        { 1.9996f, "00:00:02.000" },   // the milliseconds carry into the seconds
        { 59.9996f, "00:01:00.000" },  // and on into the minutes
        { 3599.9996f, "01:00:00.000" },
        { 0.0004f, "00:00:00.000" },
        { 1e30f, "35791394:06:00.000" },  // beyond the int range of minutes: held
        { NAN, "00:00:00.000" },
    };
    for (const Case& c : shown) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(textOf(formatter->getStringForFloatValue(c.seconds)), c.text);
    }
    // Parts are counted from the right: one is seconds, two are minutes and seconds, three add
    // hours. A minus anywhere negates the whole, so "1:-2:3" is -(3600 + 120 + 3). Too large a
    // number is held, at INT32_MAX for hours and at the largest float for seconds, while "inf"
    // reads as 0.
    struct Reading {
        const char* text;
        float seconds;
    } read[] = {
        { "1:30", 90.0f },
        { "1:2:3.5", 3723.5f },
        { "-5", -5.0f },
        { "5-", -5.0f },
        { "1:-2:3", -3723.0f },
        { "0:0:0:7", 0.0f },           // parts after the third are ignored
        { "inf", 0.0f },
        { "99999999999:0:0", float(INT32_MAX) * 3600.0f },
        { "1e999", 3.40282347e38f },
        { "", 0.0f },
    };
    for (const Reading& c : read) {
        SCOPED_TRACE(c.text);
        EXPECT_FLOAT_EQ(formatter->getFloatValueForString(str(c.text)), c.seconds);
    }
}

TEST_F(TimeFormatters, ClockTimesCountFromTheFirstDefinition)
{
    // The first definition starts at 2 s, so clock time is 0 there: showing subtracts the 2 s and
    // reading adds them.
    SVTimeTrack* track = trackWith({ { 4, 4, 120.0, 2.0 } });
    SVSecondsFormatter* seconds = SVSecondsFormatter::create();
    SVSmpteFormatter* smpte = SVSmpteFormatter::create();
    seconds->setTimeTrack(track);
    smpte->setTimeTrack(track);
    smpte->setSmpteType(1);
    EXPECT_EQ(textOf(seconds->getStringForFloatValue(2.0f)), "00:00:00.000");
    EXPECT_EQ(textOf(smpte->getStringForFloatValue(2.0f)), "00:00:00:00");
    // Times before the first definition are negative: 1.5 - 2 = -0.5.
    EXPECT_EQ(textOf(seconds->getStringForFloatValue(1.5f)), "-00:00:00.500");
    EXPECT_FLOAT_EQ(seconds->getFloatValueForString(str("1:30")), 92.0f);
    // With three parts the last is frames, so this is 62 + 3 / 25 = 62.12 s, plus the 2 s start.
    EXPECT_FLOAT_EQ(smpte->getFloatValueForString(str("1:2:3")), 64.12f);
    // The minus counts even on a zero field: -1 + 2 = 1.
    EXPECT_FLOAT_EQ(smpte->getFloatValueForString(str("-0:1")), 1.0f);
}

TEST_F(TimeFormatters, SmpteShowsAndReadsEveryLayout)
{
    SVSmpteFormatter* formatter = SVSmpteFormatter::create();
    EXPECT_EQ(formatter->getSmpteType(), 0);
    // Type 1 counts 25 frames a second, so the 0.2 s of 61.2 is frame 5.
    formatter->setSmpteType(1);
    EXPECT_EQ(textOf(formatter->getStringForFloatValue(61.2f)), "00:01:01:05");
    EXPECT_EQ(textOf(formatter->getStringForFloatValue(-61.2f)), "-00:01:01:05");
    // The parts fill differently from the seconds formatter's: one is seconds, two are minutes and
    // seconds, the third is frames, and only a fourth brings in hours. "1:2:3" is therefore just
    // over a minute, not an hour. A fifth part is ignored.
    struct Reading {
        const char* text;
        double seconds;
    } read[] = {
        { "7", 7.0 },
        { "1:2", 62.0 },
        { "1:2:3", 62.0 + 3.0 / 25.0 },
        { "1:2:3:4", 3723.0 + 4.0 / 25.0 },
        { "1:2:3:4:5", 3723.0 + 4.0 / 25.0 },
        { "-1:2", -62.0 },
        { "1:-2", -62.0 },
        { "", 0.0 },
        { "99999999999:0:0:0", 32767.0 * 3600.0 },  // held to what a field carries
    };
    for (const Reading& c : read) {
        SCOPED_TRACE(c.text);
        EXPECT_NEAR(formatter->getFloatValueForString(str(c.text)), c.seconds, 1e-3);
    }
    // An unknown type has no frame rate to divide by, so both directions give zero.
    formatter->setSmpteType(9);
    EXPECT_EQ(formatter->getFloatValueForString(str("1:2:3:4")), 0.0f);
    EXPECT_EQ(textOf(formatter->getStringForFloatValue(61.2f)), "00:00:00:00");
}

// Every frame type against the time-code formula: frames counted at the
// nominal rate, the drop-frame types skipping frames 0 and 1 of every minute
// not divisible by ten. The oracle prints, per type and time code, the type,
// the four fields and the seconds.
TEST_F(TimeFormatters, SmpteMatchesTheTimeCodeFormulaForEveryType)
{
    // In a drop-frame type 00:01:00:02 is frame 60 * 30 + 2 = 1802 less the 2 skipped, 1800, and
    // 1800 / 29.97 = 60.06 s. Codes that name a skipped frame are left out, because no time shows
    // them.
    static constexpr char kProgram[] = R"(
rates = {0: (24, 24.0, False), 1: (25, 25.0, False), 2: (30, 29.97, True), 3: (30, 30.0, False),
         4: (30, 29.97, False), 5: (30, 29.97, True)}
codes = [(0, 0, 0, 0), (0, 0, 59, 23), (0, 1, 0, 2), (0, 9, 59, 20), (0, 10, 0, 0), (0, 10, 0, 1),
         (1, 2, 3, 4), (2, 19, 30, 17), (10, 0, 0, 5)]
for kind, (nominal, rate, drop) in rates.items():
    for h, m, s, f in codes:
        if drop and s == 0 and f < 2 and m % 10 != 0: continue
        minutes = 60 * h + m
        number = (3600 * h + 60 * m + s) * nominal + f
        if drop: number -= 2 * (minutes - minutes // 10)
        print(kind, h, m, s, f, repr(number / rate))
)";
    const std::vector<double> numbers = pythonNumbers(kProgram);
    // Keeps an empty or short output from passing without a comparison; the check after it makes
    // sure the groups of six below never run past the end.
    ASSERT_GT(numbers.size(), 6u * 6u);
    ASSERT_EQ(numbers.size() % 6, 0u);
    SVSmpteFormatter* formatter = SVSmpteFormatter::create();
    for (size_t i = 0; i < numbers.size(); i += 6) {
        const int32_t type = int32_t(numbers[i]);
        char code[32];
        std::snprintf(code, sizeof code, "%02d:%02d:%02d:%02d", int(numbers[i + 1]), int(numbers[i + 2]),
            int(numbers[i + 3]), int(numbers[i + 4]));
        const double seconds = numbers[i + 5];
        SCOPED_TRACE(std::to_string(type) + " " + code);
        formatter->setSmpteType(type);
        // Within the float resolution of the seconds.
        EXPECT_NEAR(formatter->getFloatValueForString(str(code)), seconds, 1e-4 + seconds * 1e-7);
        // A third of a frame in, the time shows its own frame.
        const double frame = type == 0 ? 1.0 / 24.0 : type == 1 ? 1.0 / 25.0 : type == 3 ? 1.0 / 30.0 : 1.0 / 29.97;
        // A third of a frame is at least 11 ms, well above the float spacing of about 4 ms at ten
        // hours, so rounding cannot push the time into a neighbouring frame.
        EXPECT_EQ(textOf(formatter->getStringForFloatValue(float(seconds + frame / 3.0))), code);
    }
}

TEST_F(TimeFormatters, NumeratorsAreHeldToTheirRange)
{
    SVSignatureNumFormatter* formatter = SVSignatureNumFormatter::create();
    // The range is 1 to 99 by default. Leading blanks and trailing letters are passed over, text
    // without a number gives 4, and numbers too long for an int end at the nearer limit.
    struct Reading {
        const char* text;
        int32_t value;
    } read[] = {
        { "0", 1 }, { "120", 99 }, { "abc", 4 }, { "7", 7 }, { " 12x", 12 }, { "-3", 1 },
        { "99999999999999", 99 }, { "-99999999999999", 1 },
    };
    for (const Reading& c : read) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(formatter->getIntValueForString(str(c.text)), c.value);
    }
    // Showing holds the value to the range as well, unlike the denominators below.
    EXPECT_EQ(textOf(formatter->getStringForIntValue(0)), "1");
    EXPECT_EQ(textOf(formatter->getStringForIntValue(5)), "5");
    EXPECT_EQ(textOf(formatter->getStringForIntValue(INT32_MAX)), "99");
    // Any text is valid, since reading turns it into a number within the range.
    EXPECT_TRUE(formatter->isValidString(str("abc")));
    EXPECT_EQ(textOf(formatter->getStringByIncrementing(str("7"), 3)), "10");
    // 98 + INT32_MAX does not fit in 32 bits; the sum must be held at the limit, not wrap to a
    // negative number and end at 1.
    EXPECT_EQ(textOf(formatter->getStringByIncrementing(str("98"), INT32_MAX)), "99");
    EXPECT_EQ(textOf(formatter->getStringByIncrementing(str("2"), INT32_MIN)), "1");
    {
        DragInProgress drag;
        // In a drag 25 units are two whole steps, 7 + 2 = 9; the 9 units on the next line do not
        // make one.
        EXPECT_EQ(textOf(formatter->getStringByIncrementing(str("7"), 25)), "9");
        EXPECT_EQ(textOf(formatter->getStringByIncrementing(str("7"), 9)), "7");
    }
    // The limits can be changed, and reading follows the new ones.
    formatter->setMinValue(2);
    formatter->setMaxValue(12);
    EXPECT_EQ(formatter->getIntValueForString(str("13")), 12);
    EXPECT_EQ(formatter->getIntValueForString(str("1")), 2);
}

TEST_F(TimeFormatters, DenominatorsArePowersOfTwo)
{
    SVSignatureDenomFormatter* formatter = SVSignatureDenomFormatter::create();
    // A number goes down to the power of two at or below it, within 1 to 64: 6 gives 4 and 15.99
    // gives 8, not the nearer 16. Text without a number gives 4.
    struct Reading {
        const char* text;
        int32_t value;
    } read[] = {
        { "6", 4 }, { "100", 64 }, { "0.3", 1 }, { "8", 8 }, { "abc", 4 }, { "-8", 1 }, { "1e999", 64 },
        { "15.99", 8 },
    };
    for (const Reading& c : read) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(formatter->getIntValueForString(str(c.text)), c.value);
    }
    // A step doubles or halves, so three steps from 2 give 2 * 2 * 2 * 2 = 16. Huge counts stop at
    // 1 or 64.
    struct Step {
        const char* text;
        int32_t steps;
        const char* result;
    } steps[] = {
        { "8", 1, "16" }, { "8", -1, "4" }, { "1", -1, "1" }, { "64", 1, "64" }, { "2", 3, "16" },
        { "8", INT32_MAX, "64" }, { "8", INT32_MIN, "1" },
    };
    for (const Step& c : steps) {
        SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.steps));
        EXPECT_EQ(textOf(formatter->getStringByIncrementing(str(c.text), c.steps)), c.result);
    }
    {
        DragInProgress drag;
        // 19 units of a drag are one whole step, from 8 to 16.
        EXPECT_EQ(textOf(formatter->getStringByIncrementing(str("8"), 19)), "16");
    }
    // Shown without the range: the power of two of the value.
    EXPECT_EQ(textOf(formatter->getStringForIntValue(100)), "64");
    // Above the 64 that reading allows: showing only rounds down to a power of two.
    EXPECT_EQ(textOf(formatter->getStringForIntValue(200)), "128");
    EXPECT_EQ(textOf(formatter->getStringForIntValue(0)), "1");
    EXPECT_EQ(textOf(formatter->getStringForIntValue(INT32_MAX)), "2147483647");  // held to the int range
    EXPECT_TRUE(formatter->isValidString(str("x")));
}

// The region a dragged sound file's time-range text names: only finite
// regions inside the file count, anything else means the whole file.
TEST_F(TimeFormatters, SoundFileRegionTexts)
{
    // The text is a start and a length in seconds, tried against a file of 10 s. Both parts must
    // be complete numbers, and there must be exactly two. " 3 , 7.0000004 " ends slightly past 10
    // but is accepted, because times written with six decimals can be rounded up a little.
    struct Case {
        const char* text;
        bool region;
        double start, length;
    } const cases[] = {
        { "2.500000,1.250000", true, 2.5, 1.25 },
        { "0,10", true, 0.0, 10.0 },
        { " 3 , 7.0000004 ", true, 3.0, 7.0000004 },  // within the six decimals of "%f"
        { "-1.000000,2.000000", false, 0, 0 },
        { "2.5,0", false, 0, 0 },
        { "2.5,-1", false, 0, 0 },
        { "inf,1", false, 0, 0 },
        { "1,inf", false, 0, 0 },
        { "nan,1", false, 0, 0 },
        { "1e400,1", false, 0, 0 },
        { "12,1", false, 0, 0 },      // starts beyond the file
        { "9,2", false, 0, 0 },       // ends beyond it
        { "1,2,3", false, 0, 0 },
        { "1.5", false, 0, 0 },
        { "1x,2", false, 0, 0 },
        { "", false, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // No case yields -7, so finding it afterwards proves that a refused text leaves both
        // outputs untouched.
        double start = -7.0;
        double length = -7.0;
        EXPECT_EQ(SVReadSoundFileRegionText(str(c.text), 10.0, &start, &length), c.region);
        EXPECT_EQ(start, c.region ? c.start : -7.0);
        EXPECT_EQ(length, c.region ? c.length : -7.0);
    }
    double start = 0.0;
    double length = 0.0;
    // A null text is refused like an unreadable one.
    EXPECT_FALSE(SVReadSoundFileRegionText(nullptr, 10.0, &start, &length));
    // The limit is the length passed in: a region of 0 to 1 s would fit the 10 s file but not this
    // one of 0.5 s.
    EXPECT_FALSE(SVReadSoundFileRegionText(str("0,1"), 0.5, &start, &length));
}

} // namespace
