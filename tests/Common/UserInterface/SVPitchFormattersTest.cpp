// The inspectors' pitch formatters: note numbers as note names with their
// octave, or signed semitone offsets, and frequency ratios in cents. Pitch
// classes and cents are checked against python3's own arithmetic.
#include "Common/UserInterface/SVCentFormatter.h"
#include "Common/UserInterface/SVNoteNameFormatter.h"

#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVEngineSettings.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNEvent.h"

#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/ToneTitleLocales.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Note names depend on the current locale and on the global namedOctaveOffset, so both are set
// before each test. The offset is put back afterwards because a test may change it.
class PitchFormatters : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        GNLocale::setCurrentLocale(englishToneTitleLocale());
        namedOctaveOffset = 2;
    }
    void TearDown() override
    {
        // startDrag leaves its event as the current one; without this, steps in a later test would
        // still count as a drag.
        GNEvent::setCurrentEvent(nullptr);
        namedOctaveOffset = 2;
        PoolTest::TearDown();
    }
};

GNString* str(const std::string& text)
{
    return GNString::createWithCString(text.c_str());
}

// Runs the program in python3 and returns what it printed. A failed run is reported with its
// output but does not end the test, so the caller's comparisons go on with whatever text there is.
std::string pythonOutput(const char* program)
{
    const ProgramRun run = runProgram({ "/usr/bin/python3", "-c", program });
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return run.output;
}

// While this event is current, the note formatter divides steps by its drag divisor.
void startDrag()
{
    GNEvent::setCurrentEvent(GNEvent::createMouseEvent(GNEventTypeMouseMoved, 4.0f, 4.0f, 0, 1, 0));
}

TEST_F(PitchFormatters, ClassesAreMadeByName)
{
    for (const char* name : { "SVNoteNameFormatter", "SVCentFormatter" }) {
        SCOPED_TRACE(name);
        GNRef<GNObject> made = GNRef<GNObject>::adopt(createObjectWithClassName(name));
        ASSERT_NE(made, nullptr);
        EXPECT_TRUE(made->isKindOfClassWithName(name));
    }
    SVNoteNameFormatter* notes = SVNoteNameFormatter::create();
    EXPECT_EQ(notes->getToneScale(), RKToneScale::getDefaultToneScale());
    EXPECT_EQ(notes->getLastValue(), 60);
    // SteppingNotes relies on this divisor for its drag cases.
    EXPECT_EQ(notes->getDragDivisor(), 3);
    EXPECT_FALSE(notes->isOffsetMode());
}

// Every note number's pitch class and octave against python3, under both
// octave numberings.
TEST_F(PitchFormatters, NoteNamesMatchPitchClassesAndOctaves)
{
    // Prints 256 lines in exactly the order of the loops below, which take one line per note. Note
    // 60 has pitch class 60 % 12 = 0 and octave 60 // 12 = 5, so it is "C 3" with offset 2 and "C
    // 4" with offset 1.
    static constexpr char kProgram[] = R"(
names = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B']
for offset in (2, 1):
    for n in range(128):
        print('%s %d' % (names[n % 12], n // 12 - offset))
)";
    std::istringstream expected(pythonOutput(kProgram));
    SVNoteNameFormatter* formatter = SVNoteNameFormatter::create();
    for (int32_t offset : { 2, 1 }) {
        // The formatter was made before this change, so it has to use the offset in force at each
        // conversion, not the one at its creation.
        namedOctaveOffset = offset;
        for (int32_t n = 0; n < 128; ++n) {
            std::string line;
            std::getline(expected, line);
            SCOPED_TRACE(line);
            EXPECT_EQ(textOf(formatter->getStringForIntValue(n)), line);
            // The name reads back as the note.
            formatter->setLastValue(n == 64 ? 0 : 64);
            // The last value was just set to something other than n, because a name that gives no
            // note returns the last value. Had it been n already, a failed reading would pass
            // unnoticed.
            EXPECT_EQ(formatter->getIntValueForString(str(line)), n);
            EXPECT_EQ(formatter->getLastValue(), n);
        }
    }
}

TEST_F(PitchFormatters, NoteNamesShowAndRead)
{
    SVNoteNameFormatter* formatter = SVNoteNameFormatter::create();
    EXPECT_EQ(textOf(formatter->getStringForIntValue(60)), "C 3");
    formatter->setLastValue(62);
    // Numbers outside 0 to 127 have no name, so the last value's name is shown, here that of 62.
    EXPECT_EQ(textOf(formatter->getStringForIntValue(128)), "D 3");
    EXPECT_EQ(textOf(formatter->getStringForIntValue(-1)), "D 3");
    EXPECT_EQ(textOf(formatter->getStringForObjectValue(GNNumber::createWithInt(61))), "C# 3");
    // Only number objects are formatted; a string gives no text even when it holds digits.
    EXPECT_EQ(textOf(formatter->getStringForObjectValue(str("61"))), "");
    EXPECT_EQ(textOf(formatter->getStringForObjectValue(nullptr)), "");

    // A bare number is added to the last value, so 60 with "5" gives 65, while a name stands for
    // its own note. With octave offset 2, "G 8" is (8 + 2) * 12 + 7 = 127, the highest note; "G#
    // 8" would be 128 and "C -3" would be -12, so both keep the last value.
    struct Reading {
        int32_t lastValue;
        const char* text;
        int32_t value;
    } read[] = {
        { 60, "5", 65 },
        { 60, "-12", 48 },
        { 60, "80", 60 },      // beyond 127 when added: the last value stays
        { 60, "-61", 60 },
        { 60, "", 59 },        // no number: one down
        { 60, "99999999999", 60 },
        { 60, "E 3", 64 },
        { 60, "Bb", 10 },      // a name without octave is its pitch class
        { 60, "C 12", 60 },    // a name beyond the notes keeps the last value
        { 70, "C -3", 70 },
        { 60, "G 8", 127 },
        { 60, "G# 8", 60 },
    };
    for (const Reading& c : read) {
        SCOPED_TRACE(c.text);
        // Set anew for each case, since every reading stores its result as the last value.
        formatter->setLastValue(c.lastValue);
        EXPECT_EQ(formatter->getIntValueForString(str(c.text)), c.value);
        EXPECT_EQ(formatter->getLastValue(), c.value);
    }
    auto* object = dynamic_cast<GNNumber*>(formatter->getObjectValueForString(str("A 3")));
    ASSERT_NE(object, nullptr);
    // (3 + 2) * 12 + 9 = 69.
    EXPECT_EQ(object->getIntValue(), 69);

    // Validity covers names only, and the space before the octave may be missing. "12" is not
    // valid here although getIntValueForString would read it as a relative step.
    EXPECT_TRUE(formatter->isValidString(str("F#2")));
    EXPECT_FALSE(formatter->isValidString(str("12")));
}

TEST_F(PitchFormatters, OffsetsShowSignsAndAreHeld)
{
    SVNoteNameFormatter* formatter = SVNoteNameFormatter::create();
    formatter->setIsOffsetMode(true);
    struct Shown {
        int32_t value;
        const char* text;
    } shown[] = { { 0, "---" }, { 7, "+7" }, { -7, "-7" }, { INT32_MIN, "-2147483648" }, { INT32_MAX, "+2147483647" } };
    for (const Shown& c : shown) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(textOf(formatter->getStringForIntValue(c.value)), c.text);
    }
    EXPECT_EQ(textOf(formatter->getStringForObjectValue(GNNumber::createWithInt(0))), "---");
    // Offsets are absolute and held to -60 to 60. Unlike in note mode, a number too large for 32
    // bits goes to the nearer limit, and text without a number is 0.
    struct Reading {
        const char* text;
        int32_t value;
    } read[] = { { "---", 0 }, { "70", 60 }, { "-70", -60 }, { "+5", 5 }, { "x", 0 }, { "-99999999999", -60 } };
    for (const Reading& c : read) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(formatter->getIntValueForString(str(c.text)), c.value);
    }
    // Reading offsets leaves the last value alone: it is still the initial 60, although the last
    // reading gave -60.
    EXPECT_EQ(formatter->getLastValue(), 60);
    EXPECT_EQ(textOf(formatter->getStringByIncrementing(str("+5"), 2)), "+7");
}

TEST_F(PitchFormatters, SteppingNotes)
{
    SVNoteNameFormatter* formatter = SVNoteNameFormatter::create();
    // Each step starts from the note in the text, and the result becomes the last value. The drag
    // division drops the remainder, so -2 / 3 moves nothing and "C 3" stays. Adding INT32_MAX to
    // 60 would overflow 32 bits, yet the result must still be held at 127.
    struct Step {
        const char* text;
        int32_t steps;
        bool drag;
        const char* result;
        int32_t lastValue;
    } steps[] = {
        { "C 3", 1, false, "C# 3", 61 },
        { "C 3", 7, true, "D 3", 62 },     // a drag moves 7 / 3 = 2
        { "C 3", -2, true, "C 3", 60 },
        { "G 8", 5, false, "G 8", 127 },   // held to the notes
        { "C -2", -5, false, "C -2", 0 },
        { "C 3", INT32_MAX, false, "G 8", 127 },
    };
    for (const Step& c : steps) {
        SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.steps));
        // The event of an earlier drag case would otherwise still be current.
        GNEvent::setCurrentEvent(nullptr);
        if (c.drag)
            startDrag();
        EXPECT_EQ(textOf(formatter->getStringByIncrementing(str(c.text), c.steps)), c.result);
        EXPECT_EQ(formatter->getLastValue(), c.lastValue);
    }
}

TEST_F(PitchFormatters, ScalesWithoutTwelveStepsHaveNoNames)
{
    SVNoteNameFormatter* formatter = SVNoteNameFormatter::create();
    RKToneScale* scale = RKToneScale::create()->initWithStepCount(19);
    formatter->setToneScale(scale);
    // The result is null, not an empty string, so callers have to check for it.
    EXPECT_EQ(formatter->getStringForIntValue(60), nullptr);
    EXPECT_FALSE(formatter->isValidString(str("C 3")));
    // Names are not read: the text counts as relative semitones.
    formatter->setLastValue(60);
    EXPECT_EQ(formatter->getIntValueForString(str("3")), 63);
    // The reading before left 63 as the last value. "E 3" does not begin with a number, so it
    // counts as no number and goes one down, to 62.
    EXPECT_EQ(formatter->getIntValueForString(str("E 3")), 62);
}

// Cents of ratios against python3's 1200 log2 r, and back.
TEST_F(PitchFormatters, CentsMatchTheLogarithm)
{
    static constexpr char kProgram[] = R"(
import math
for r in (1.0, 2.0, 0.5, 1.5, 1.059463, 0.8, 3.7, 0.01, 100.0):
    print(repr(r), '%.1f' % (1200 * math.log2(r)))
)";
    std::istringstream lines(pythonOutput(kProgram));
    SVCentFormatter* formatter = SVCentFormatter::create();
    int32_t count = 0;
    // Each pass reads a ratio and its cents, and the loop ends when no further ratio can be read.
    for (double ratio = 0.0; lines >> ratio; ++count) {
        std::string cents;
        lines >> cents;
        // Python writes a small negative value that rounds to zero as "-0.0"; the formatter is
        // expected to show no sign.
        if (cents == "-0.0")
            cents = "0.0";
        SCOPED_TRACE(cents);
        EXPECT_EQ(textOf(formatter->getStringForFloatValue(float(ratio))), cents + " cent");
        // The text is rounded to 0.1 cent, an error of up to 0.05 cent or about 0.00003 of the
        // ratio, which the tolerance of 0.0001 covers. The unit is left off here, so plain numbers
        // must read as cents too.
        EXPECT_NEAR(formatter->getFloatValueForString(str(cents)), ratio, ratio * 1e-4);
    }
    // Without this count, empty output from python3 would pass with nothing compared.
    EXPECT_EQ(count, 9);
}

TEST_F(PitchFormatters, CentsEdges)
{
    SVCentFormatter* formatter = SVCentFormatter::create();
    EXPECT_EQ(formatter->getPrecision(), 1);
    EXPECT_EQ(textOf(formatter->getStringForFloatValue(2.0f)), "1200.0 cent");
    EXPECT_EQ(textOf(formatter->getStringForFloatValue(0.5f)), "-1200.0 cent");
    // Zero and negative ratios have no logarithm and show as "---", which reads back as 0.
    EXPECT_EQ(textOf(formatter->getStringForFloatValue(0.0f)), "---");
    EXPECT_EQ(textOf(formatter->getStringForFloatValue(-1.0f)), "---");
    EXPECT_EQ(formatter->getFloatValueForString(str("---")), 0.0f);
    // One step is 10 cents until setCentStep changes it; with 100, three steps down from 1200 give
    // 900.
    EXPECT_EQ(textOf(formatter->getStringByIncrementing(str("0.0 cent"), 1)), "10.0 cent");
    formatter->setCentStep(100.0f);
    EXPECT_EQ(textOf(formatter->getStringByIncrementing(str("1200"), -3)), "900.0 cent");

    // The range is given as ratios: an octave either way.
    formatter->setMinValue(0.5f);
    formatter->setMaxValue(2.0f);
    // 1150 + 100 = 1250 is held to the 1200 cents of ratio 2.
    EXPECT_EQ(textOf(formatter->getStringByIncrementing(str("1150"), 1)), "1200.0 cent");
    EXPECT_EQ(textOf(formatter->getStringByIncrementing(str("-1150"), -1)), "-1200.0 cent");
    // Typed text is held to the range as well: 2400 cents would be ratio 4.
    EXPECT_NEAR(formatter->getFloatValueForString(str("2400")), 2.0f, 1e-5);
    EXPECT_EQ(textOf(formatter->getStringForFloatValue(1.5f)), "702.0 cent");

    // A special value's text comes first.
    formatter->setDefaultStringValue(str("Off"), GNNumber::createWithFloat(1.0f));
    // Ratio 1 would otherwise show as "0.0 cent"; the special text also reads back as its value.
    EXPECT_EQ(textOf(formatter->getStringForFloatValue(1.0f)), "Off");
    EXPECT_EQ(formatter->getFloatValueForString(str("Off")), 1.0f);
}

} // namespace
