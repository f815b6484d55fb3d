/*
 * Reads and writes tone scales as files and checks the scales, messages and bytes that result.
 * Scala text is turned into twelve steps, and a refusal gives null and one alert; the scale's own
 * archive format is written, read back and compared, and its refusals go to the log instead. The
 * fixture gives each test a temporary folder and installs a recorder for the alerts. That recorder
 * fills one list shared by the whole program, so tests that run through several files clear it
 * before each one.
 */
#include "Common/Model/RKToneScale.h"

#include "GNFoundation/GNArchiver.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNModelObject.h"
#include "GNFoundation/GNString.h"

#include "tests/support/LogCapture.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestHelpers.h"

#include <sys/stat.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Holds its own copies of the texts, so an alert can be checked after the strings passed to the
// callback are gone.
struct Alert {
    std::string title;
    std::string message;
};

// The callback is a plain function and cannot reach the fixture, so the list lives here as a
// static. It outlasts each test and keeps old alerts until someone clears it.
std::vector<Alert>& shownAlerts()
{
    static std::vector<Alert> alerts;
    return alerts;
}

void recordAlert(GNString* title, GNString* message)
{
    shownAlerts().push_back({ textOf(title), textOf(message) });
}

// Tone-scale files in a folder of their own; the Scala reader's alerts are
// recorded instead of shown.
class ToneScaleFiles : public PoolTest {
protected:
    void SetUp() override
    {
        // The base set-up runs first and its tear-down last, so the pool of the base class
        // surrounds everything done here.
        PoolTest::SetUp();
        shownAlerts().clear();
        RKToneScale::setAlertFunction(&recordAlert);
    }
    void TearDown() override
    {
        // The alert function belongs to the class, not to one scale. Left in place it would keep
        // recording for tests that run later in the same program.
        RKToneScale::setAlertFunction(nullptr);
        PoolTest::TearDown();
    }
    // Only builds the path and creates nothing, which is how the tests name files that do not
    // exist.
    GNFilePath* path(const std::string& name)
    {
        return GNFilePath::createWithPosixPath(GNString::createWithCString((_folder / name).c_str()));
    }
    // Writes the characters unchanged as bytes, so carriage returns, missing final line feeds and
    // empty contents reach the reader as given.
    GNFilePath* write(const std::string& name, const std::string& content)
    {
        writeBytes(_folder / name, std::vector<uint8_t>(content.begin(), content.end()));
        return path(name);
    }
    // Character i is 1 when step i is in use. For example, 101011010101 means the steps 0, 2, 4,
    // 5, 7, 9 and 11. The flag picks the key's mask or the scale's.
    static std::string usedMask(RKToneScale* scale, bool key)
    {
        std::string mask;
        for (int32_t i = 0; i < 12; ++i)
            mask += (key ? scale->getKeyUsedNotesAtIndex(i) : scale->getScaleUsedNotesAtIndex(i)) ? '1' : '0';
        return mask;
    }
    // GoogleTest builds a new fixture object for every test, so files of one test never appear in
    // another.
    TemporaryFolder _folder;
};

// The pitches for steps 1 to 11 in rising order, so step s is at index s - 1. The unison is left
// out, and the octave 2/1 is added when the file is built.
const char* const kJustRatios[] = { "16/15", "9/8", "6/5", "5/4", "4/3", "45/32", "3/2", "8/5", "5/3", "16/9",
    "15/8" };

// The cents of the just ratios as Python's exact fractions and log2 give them.
std::vector<double> pythonCentsOfJustRatios()
{
    // The expected cents come from another language's arithmetic, so the test does not repeat the
    // code it checks. For 3/2 the formula gives about 701.955. Python accepts the comma left after
    // the last ratio, and repr prints enough digits to restore the double.
    std::string program = "from fractions import Fraction\nimport math\nfor r in [";
    for (const char* ratio : kJustRatios)
        program += std::string("'") + ratio + "',";
    program += "]:\n    print(repr(1200 * math.log2(Fraction(r))))\n";
    ProgramRun run = runProgram({ "/usr/bin/python3", "-c", program });
    // A fatal assertion is not possible in a function that returns a value. After a failure this
    // goes on with too few numbers, and the caller's check of the size ends the test.
    EXPECT_EQ(run.exitCode, 0) << "python3 is needed to check the cents: " << run.output;
    std::vector<double> cents;
    std::istringstream lines(run.output);
    for (double value = 0; lines >> value;)
        cents.push_back(value);
    return cents;
}

std::string justIntonationFile()
{
    // The header declares 12 pitches: the eleven ratios and the closing 2/1. Declared and actual
    // numbers have to agree or the file is refused.
    std::string file = "! just.scl\nJust intonation\n 12\n!\n";
    for (const char* ratio : kJustRatios)
        file += std::string(ratio) + "\n";
    return file + "2/1\n";
}

constexpr const char* kTitle = "Read Scala Format Scale";

} // namespace

// The Scala files read into 12-step scales: the used steps of scale and key
// and the cents of chosen steps (the others keep equal temperament).
TEST_F(ToneScaleFiles, ScalaFilesBecomeTwelveStepScales)
{
    // One mask per file is enough because scale and key must both show it. The step list names
    // just the steps worth checking, given steps as well as ones the file leaves alone.
    struct Case {
        const char* name;
        std::string content;
        const char* usedSteps;
        std::vector<std::pair<int32_t, float>> stepCents;
    };
    // Each pitch goes to a step near its cents: 5/4 is 386.314 and lands on step 4, while the
    // octave counts as step 0. Steps without a pitch keep 100 cents times their index, so step 10
    // of the pentatonic file is 1000. When all twelve pitches are given, the mask is 101011010101
    // and not twelve ones.
    const Case cases[] = {
        { "equal.scl",
            "! equal.scl\n12-tone equal temperament\n 12\n!\n100.0\n200.0\n300.0\n400.0\n500.0\n600.0\n700.0\n"
            "800.0\n900.0\n1000.0\n1100.0\n1200.0\n",
            "101011010101",
            { { 0, 0.0f }, { 1, 100.0f }, { 5, 500.0f }, { 11, 1100.0f } } },
        { "pentatonic.scl", "Pentatonic\n5\n9/8\n5/4\n3/2\n5/3\n2/1\n", "101010010100",
            { { 0, 0.0f }, { 1, 100.0f }, { 2, 203.91f }, { 4, 386.314f }, { 7, 701.955f }, { 9, 884.359f },
                { 10, 1000.0f } } },
        // The second pitch finds slot 1 taken and moves up.
        { "close.scl", "Close pitches\n3\n50.0\n70.0\n1200.0\n", "111000000000",
            { { 1, 50.0f }, { 2, 70.0f }, { 3, 300.0f } } },
        // Comments anywhere (before the description too), carriage returns,
        // a blank line and a zero among the pitches; "2" is the ratio 2/1.
        { "messy.scl", "! first\r\n!\r\nPentatonic with CR-LF\r\n 5 pitches\r\n! between\r\n\r\n9/8\r\n0.0\r\n"
                       "5/4 major third\r\n3/2\r\n5/3\r\n2\r\n",
            "101010010100", { { 2, 203.91f }, { 4, 386.314f }, { 7, 701.955f }, { 9, 884.359f } } },
        { "octave.scl", "Only the octave\n1\n2/1\n", "100000000000", { { 0, 0.0f }, { 6, 600.0f } } },
        // The pitch list is sorted before the steps are assigned.
        { "unsorted.scl", "Unsorted\n3\n1200.0\n700.0\n500.0\n", "100001010000",
            { { 5, 500.0f }, { 7, 700.0f } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RKToneScale* scale = RKToneScale::createFromScalaFile(write(c.name, c.content));
        ASSERT_NE(scale, nullptr);
        EXPECT_TRUE(shownAlerts().empty());
        EXPECT_EQ(scale->getNotesPerOctave(), 12);
        const std::string name = c.name;
        // The name comes from the file name without its four-character extension, not from the
        // description line: equal.scl gives "equal".
        EXPECT_EQ(textOf(scale->getScaleName()), name.substr(0, name.size() - 4));
        EXPECT_EQ(usedMask(scale, false), c.usedSteps);
        EXPECT_EQ(usedMask(scale, true), c.usedSteps);
        EXPECT_EQ(scale->getScaleBaseNote(), 0);
        EXPECT_EQ(scale->getKeyBaseNote(), 0);
        EXPECT_EQ(scale->getSuperobject(), nullptr);
        for (const auto& [step, cents] : c.stepCents) {
            // The tolerance covers float rounding and the three decimals of the expected numbers.
            // The key is compared exactly, since after reading it must hold the very same cents as
            // the scale.
            EXPECT_NEAR(scale->getScaleNoteCentAtIndex(step), cents, 0.001f) << "step " << step;
            EXPECT_EQ(scale->getKeyNoteCentAtIndex(step), scale->getScaleNoteCentAtIndex(step));
        }
    }
}

TEST_F(ToneScaleFiles, JustIntonationAgreesWithExactRatios)
{
    const std::vector<double> expected = pythonCentsOfJustRatios();
    // Guards the indexing below, and is also where a failed Python run ends the test.
    ASSERT_EQ(expected.size(), 11u);
    RKToneScale* scale = RKToneScale::createFromScalaFile(write("just.scl", justIntonationFile()));
    ASSERT_NE(scale, nullptr);
    EXPECT_EQ(usedMask(scale, false), "101011010101");
    // A second set of expectations, rounded to one decimal. The allowed 0.05 is half of the last
    // digit: 3/2 at 701.955 differs from 702.0 by 0.045.
    const double rounded[] = { 111.7, 203.9, 315.6, 386.3, 498.0, 590.2, 702.0, 813.7, 884.4, 996.1, 1088.3 };
    // Starts at 1 because step 0 is the unison, which has no ratio in the list.
    for (int32_t step = 1; step < 12; ++step) {
        SCOPED_TRACE(step);
        EXPECT_NEAR(scale->getScaleNoteCentAtIndex(step), expected[step - 1], 0.002);
        EXPECT_NEAR(scale->getKeyNoteCentAtIndex(step), rounded[step - 1], 0.05);
    }
}

// Every refusal shows one alert with the file's name in the message and
// makes no scale. Hostile files (huge, endless lines, numbers that are no
// pitches) are refused the same way.
TEST_F(ToneScaleFiles, RefusedScalaFilesShowTheirReason)
{
    // The last pitch is 13 * 1200 / 13 = 1200 and the declared number is right, so the number of
    // steps is the one thing left to refuse.
    std::string thirteen = "Thirteen\n13\n";
    for (int32_t i = 1; i <= 13; ++i)
        thirteen += std::to_string(i * 1200.0 / 13) + "\n";
    // Two header lines, the limit's number of comments and the octave make three lines more than
    // the limit. The octave comes last, so a reader that merely cut the file off would not find
    // it.
    std::string manyLines = "Many lines\n1\n";
    for (int32_t i = 0; i < RKToneScale::kMaximumScalaLineCount; ++i)
        manyLines += "!\n";
    manyLines += "2/1\n";
    // The accepted counterpart: 2 + (limit - 4) + 1 lines, which is one below the limit.
    std::string fewLines = "Lines just within the limit\n1\n";
    for (int32_t i = 0; i < RKToneScale::kMaximumScalaLineCount - 4; ++i)
        fewLines += "!\n";
    fewLines += "2/1\n";
    // The pitch line is valid apart from its trailing spaces, but with them it is three characters
    // longer than the limit.
    const std::string longLine = "Long\n1\n2/1" + std::string(RKToneScale::kMaximumScalaLineLength, ' ') + "\n";
    // The octave is already complete when the padding comment starts. The padding alone has as
    // many bytes as the limit, so the lines before it push the file over.
    const std::string bigFile = "Big\n1\n2/1\n!" + std::string(RKToneScale::kMaximumScalaFileBytes, 'x') + "\n";

    struct Case {
        const char* name;
        std::string content;
        const char* message;  // null: the file is read
    };
    // The wording shows where reading stopped: two blanks before "File" when no usable lines were
    // obtained, one blank when the pitches do not match the declared number. The texts are
    // compared exactly, so the doubled blank has to stay. In zero.scl 3 are declared but only 3/2
    // and 2/1 count; in nan.scl 4 are declared and only 2/1 is left. A negative number of cents is
    // a pitch, whereas the negative ratio -3 is not.
    const Case cases[] = {
        { "one-line.scl", "A description without a line feed", "Cannot Read  File one-line.scl!" },
        { "comments.scl", "! only\n! comments\nand a description", "Cannot Read  File comments.scl!" },
        { "empty.scl", "", "Cannot Read  File empty.scl!" },
        { "count.scl", "Declares four\n4\n9/8\n5/4\n3/2\n5/3\n2/1\n", "Cannot Read File count.scl!" },
        // A zero or blank line is no pitch, so the count must leave it out.
        { "zero.scl", "Counts its zero\n3\n0.0\n3/2\n\n2/1\n", "Cannot Read File zero.scl!" },
        { "thirteen.scl", thirteen, "Scala File thirteen.scl has more than 12 Steps per Octave!" },
        { "tritave.scl", "Fifths\n2\n701.955\n1901.955\n", "Scala File tritave.scl is not 2/1 Octave-Periodic!" },
        { "no-octave.scl", "Fifth only\n1\n3/2\n", "Scala File no-octave.scl is not 2/1 Octave-Periodic!" },
        // Values that are no pitch (not a number, infinite, a negative
        // ratio) are left out like text.
        { "nan.scl", "Not numbers\n4\nnan\ninf\n-3\n1e999\n2/1\n", "Cannot Read File nan.scl!" },
        { "huge.scl", "Huge ratio\n1\n99999999999999999999/3\n", "Scala File huge.scl is not 2/1 Octave-Periodic!" },
        { "negative.scl", "Below the unison\n2\n-100.0\n1200.0\n", nullptr },
        { "count-overflow.scl", "Huge count\n99999999999999999999\n2/1\n", "Cannot Read File count-overflow.scl!" },
        { "many-lines.scl", manyLines, "Cannot Read  File many-lines.scl!" },
        { "few-lines.scl", fewLines, nullptr },
        { "long-line.scl", longLine, "Cannot Read  File long-line.scl!" },
        { "big.scl", bigFile, "Cannot Read  File big.scl!" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the alerts of earlier cases would remain and the check for exactly one
        // would fail from the second refusal on.
        shownAlerts().clear();
        RKToneScale* scale = RKToneScale::createFromScalaFile(write(c.name, c.content));
        // These files lie just inside the rules. They must give a scale and no alert, and the
        // checks of a refusal do not apply to them.
        if (!c.message) {
            EXPECT_NE(scale, nullptr);
            EXPECT_TRUE(shownAlerts().empty());
            continue;
        }
        EXPECT_EQ(scale, nullptr);
        // Ends the test before the first alert is read from an empty list.
        ASSERT_EQ(shownAlerts().size(), 1u);
        EXPECT_EQ(shownAlerts()[0].title, kTitle);
        EXPECT_EQ(shownAlerts()[0].message, c.message);
    }
}

// Paths that are no regular file are refused without reading: a pipe would
// block the reader for ever.
TEST_F(ToneScaleFiles, PathsThatAreNoFileAreRefusedWithoutReading)
{
    // No writer ever opens this pipe, so a reader that opened it in the usual blocking way would
    // hang here. The name has the right extension, which leaves the kind of file as the reason for
    // the refusal.
    ASSERT_EQ(mkfifo((_folder / "pipe.scl").c_str(), 0600), 0);
    std::filesystem::create_directory(_folder / "folder.scl");
    struct Case {
        GNFilePath* path;
        const char* message;
    };
    // The missing file is named but never created. A null path is accepted as an argument too and
    // gives the same message with nothing where the name would be.
    const Case cases[] = {
        { path("pipe.scl"), "Cannot Read  File pipe.scl!" },
        { path("folder.scl"), "Cannot Read  File folder.scl!" },
        { path("missing.scl"), "Cannot Read  File missing.scl!" },
        { nullptr, "Cannot Read  File !" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        shownAlerts().clear();
        EXPECT_EQ(RKToneScale::createFromScalaFile(c.path), nullptr);
        ASSERT_EQ(shownAlerts().size(), 1u);
        EXPECT_EQ(shownAlerts()[0].message, c.message);
    }
}

TEST_F(ToneScaleFiles, WithoutAnAlertTheReasonIsLogged)
{
    // Removes the recorder that SetUp installed. With no alert function set, title and message are
    // joined by a colon into one log line.
    RKToneScale::setAlertFunction(nullptr);
    // Has to exist before the file is read, since the line is logged during that call.
    LogCapture log;
    EXPECT_EQ(RKToneScale::createFromScalaFile(write("bad.scl", "bad")), nullptr);
    EXPECT_TRUE(log.contains("Read Scala Format Scale: Cannot Read  File bad.scl!"));
}

TEST_F(ToneScaleFiles, FileTypes)
{
    struct Case {
        GNFileType* type;
        const char* name;
        const char* identifier;
        const char* extension;
        int32_t hfsTypes;
    };
    const Case cases[] = {
        { RKToneScale::getToneScaleFileType(), "Tone Scale File Format", "com.quintara.sonavire.tonescale", "sts",
            1 },
        { RKToneScale::getScalaFileType(), "Scala Scale File Format", "private.huygensf.scala", "scl", 0 },
    };
    // The list's order is part of the check: the own type first, then Scala. Its elements are
    // compared as pointers, so the list must hold the same objects that the single getters return.
    GNList* readable = RKToneScale::getReadableFileTypes();
    ASSERT_EQ(readable->getCount(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.identifier);
        EXPECT_EQ(readable->getObjectAtIndex(i), c.type);
        EXPECT_EQ(textOf(c.type->getName()), c.name);
        EXPECT_EQ(textOf(c.type->getIdentifier()), c.identifier);
        ASSERT_EQ(c.type->getExtensions()->getCount(), 1);
        EXPECT_EQ(textOf(static_cast<GNString*>(c.type->getExtensions()->getObjectAtIndex(0))), c.extension);
        // A type without HFS types may return null instead of an empty list, and both count as 0
        // here.
        ASSERT_EQ(c.type->getHFSTypes() ? c.type->getHFSTypes()->getCount() : 0, c.hfsTypes);
    }
    // The loop has already ended the test unless this type has exactly one HFS type, so the list
    // is not null and index 0 exists.
    EXPECT_EQ(textOf(static_cast<GNString*>(RKToneScale::getToneScaleFileType()->getHFSTypes()->getObjectAtIndex(0))),
        "STSC");
    // Made once: the same objects on every request.
    EXPECT_EQ(RKToneScale::getToneScaleFileType(), cases[0].type);
    EXPECT_EQ(RKToneScale::getReadableFileTypes(), readable);
}

// The own file keeps every archived field; the owner is never written.
TEST_F(ToneScaleFiles, OwnFilesRoundTripEveryField)
{
    RKToneScale* source = RKToneScale::create()->initWithStepCount(12);
    // Shifts the steps off equal temperament by 0, 1.25, 2.5, 3.75 and 5 in turn, so step 4 is 405
    // and step 5 is 500 again. All these numbers are exact as floats and can be compared without a
    // tolerance.
    for (int32_t i = 0; i < 12; ++i)
        source->_setScaleNoteCentAtIndex(100.0f * i + 1.25f * (i % 5), i);
    source->setScaleBaseNoteAndKeyCents(3);
    // Scale and key now have different base notes, 3 and 7, so a reader or writer that mixed up
    // the two fields would be noticed.
    source->transposeKeyToBaseNote(7);
    source->_setKeyUsedNotesAtIndex(1, 1);
    source->_setTuningOffset(12.5f);
    source->_setScaleName(GNString::createWithCString("Kirnberger"));
    source->_setShouldChangeKeyNotes(false);
    source->_setDefinitionState(2);
    GNOwned<GNModelObject> owner = GNModelObject::allocAndInit();
    // The source has an owner while it is written. The null owner of the scale read back therefore
    // shows that the archive leaves it out, not that there was none.
    source->_setSuperobject(owner);

    ASSERT_TRUE(source->writeToToneScaleFile(path("Kirnberger.sts")));
    RKToneScale* read = RKToneScale::createFromToneScaleFile(path("Kirnberger.sts"));
    ASSERT_NE(read, nullptr);
    // The reader must return a new object; otherwise the comparisons below would compare the
    // source with itself.
    ASSERT_NE(read, source);
    EXPECT_EQ(read->getNotesPerOctave(), 12);
    for (int32_t i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read->getScaleNoteCentAtIndex(i), source->getScaleNoteCentAtIndex(i));
        EXPECT_EQ(read->getKeyNoteCentAtIndex(i), source->getKeyNoteCentAtIndex(i));
        EXPECT_EQ(read->getScaleUsedNotesAtIndex(i), source->getScaleUsedNotesAtIndex(i));
        EXPECT_EQ(read->getKeyUsedNotesAtIndex(i), source->getKeyUsedNotesAtIndex(i));
    }
    EXPECT_EQ(textOf(read->getScaleName()), "Kirnberger");
    EXPECT_EQ(read->getScaleBaseNote(), 3);
    EXPECT_EQ(read->getKeyBaseNote(), 7);
    EXPECT_EQ(read->getTuningOffset(), 12.5f);
    EXPECT_FALSE(read->shouldChangeKeyNotes());
    EXPECT_EQ(read->getDefinitionState(), 2);
    EXPECT_FALSE(read->isRelativeMinorFlagSet());
    EXPECT_EQ(read->getSuperobject(), nullptr);
    // Compares an answer worked out from the restored fields, not a field itself: both scales must
    // map the same cents to the same key step.
    EXPECT_EQ(read->getKeyStepIndexForCents(6049), source->getKeyStepIndexForCents(6049));

    // The reader is chosen by the file type: the own type is decoded, any
    // other path is read as Scala text.
    EXPECT_EQ(textOf(RKToneScale::createFromFile(path("Kirnberger.sts"))->getScaleName()), "Kirnberger");
    // The file gives its scale the name "Octave", with the capital letter of the file name.
    RKToneScale* scala = RKToneScale::createFromFile(write("Octave.scl", "Octave\n1\n2/1\n"));
    ASSERT_NE(scala, nullptr);
    EXPECT_EQ(textOf(scala->getScaleName()), "Octave");
}

// The bytes of a default scale's file, as the engine has always written it.
TEST_F(ToneScaleFiles, OwnFileBytesAreTheGoldenOnes)
{
    // The class table, then the scale's values (object numbers of the
    // arrays and the name, 12 steps, base notes, offset, the flags "N" and
    // "Y", definition state, no owner), the name, the two cents arrays as
    // big-endian floats and the two masks as bytes.
    const std::vector<uint8_t> golden = {
        0x69, 0x00, 0x00, 0x00, 0x01, 0x69, 0x00, 0x00, 0x00, 0x03, 0x69, 0x00, 0x00, 0x00, 0x01, 0x69,
        0x00, 0x00, 0x00, 0x03, 0x2a, 0x69, 0x00, 0x00, 0x00, 0x0b, 0x52, 0x4b, 0x54, 0x6f, 0x6e, 0x65,
        0x53, 0x63, 0x61, 0x6c, 0x65, 0x69, 0x00, 0x00, 0x00, 0x02, 0x69, 0x00, 0x00, 0x00, 0x03, 0x2a,
        0x69, 0x00, 0x00, 0x00, 0x08, 0x47, 0x4e, 0x53, 0x74, 0x72, 0x69, 0x6e, 0x67, 0x69, 0x00, 0x00,
        0x00, 0x03, 0x69, 0x00, 0x00, 0x00, 0x00, 0x2a, 0x69, 0x00, 0x00, 0x00, 0x06, 0x47, 0x4e, 0x44,
        0x61, 0x74, 0x61, 0x69, 0x00, 0x00, 0x00, 0x06, 0x69, 0x00, 0x00, 0x00, 0x01, 0x69, 0x00, 0x00,
        0x00, 0x02, 0x69, 0x00, 0x00, 0x00, 0x03, 0x69, 0x00, 0x00, 0x00, 0x03, 0x69, 0x00, 0x00, 0x00,
        0x03, 0x69, 0x00, 0x00, 0x00, 0x03, 0x69, 0x00, 0x00, 0x00, 0x03, 0x69, 0x00, 0x00, 0x00, 0x04,
        0x69, 0x00, 0x00, 0x00, 0x05, 0x69, 0x00, 0x00, 0x00, 0x06, 0x69, 0x00, 0x00, 0x00, 0x02, 0x69,
        0x00, 0x00, 0x00, 0x0c, 0x69, 0x00, 0x00, 0x00, 0x00, 0x69, 0x00, 0x00, 0x00, 0x00, 0x66, 0x00,
        0x00, 0x00, 0x00, 0x63, 0x4e, 0x63, 0x59, 0x69, 0x00, 0x00, 0x00, 0x00, 0x69, 0x00, 0x00, 0x00,
        0x00, 0x69, 0x00, 0x00, 0x00, 0x01, 0x62, 0x69, 0x00, 0x00, 0x00, 0x07, 0x47, 0x6f, 0x6c, 0x64,
        0x65, 0x6e, 0x00, 0x63, 0x4e, 0x69, 0x00, 0x00, 0x00, 0x02, 0x69, 0x00, 0x00, 0x00, 0x01, 0x69,
        0x00, 0x00, 0x00, 0x30, 0x62, 0x69, 0x00, 0x00, 0x00, 0x30, 0x00, 0x00, 0x00, 0x00, 0x42, 0xc8,
        0x00, 0x00, 0x43, 0x48, 0x00, 0x00, 0x43, 0x96, 0x00, 0x00, 0x43, 0xc8, 0x00, 0x00, 0x43, 0xfa,
        0x00, 0x00, 0x44, 0x16, 0x00, 0x00, 0x44, 0x2f, 0x00, 0x00, 0x44, 0x48, 0x00, 0x00, 0x44, 0x61,
        0x00, 0x00, 0x44, 0x7a, 0x00, 0x00, 0x44, 0x89, 0x80, 0x00, 0x69, 0x00, 0x00, 0x00, 0x02, 0x69,
        0x00, 0x00, 0x00, 0x01, 0x69, 0x00, 0x00, 0x00, 0x30, 0x62, 0x69, 0x00, 0x00, 0x00, 0x30, 0x00,
        0x00, 0x00, 0x00, 0x42, 0xc8, 0x00, 0x00, 0x43, 0x48, 0x00, 0x00, 0x43, 0x96, 0x00, 0x00, 0x43,
        0xc8, 0x00, 0x00, 0x43, 0xfa, 0x00, 0x00, 0x44, 0x16, 0x00, 0x00, 0x44, 0x2f, 0x00, 0x00, 0x44,
        0x48, 0x00, 0x00, 0x44, 0x61, 0x00, 0x00, 0x44, 0x7a, 0x00, 0x00, 0x44, 0x89, 0x80, 0x00, 0x69,
        0x00, 0x00, 0x00, 0x00, 0x69, 0x00, 0x00, 0x00, 0x0c, 0x62, 0x69, 0x00, 0x00, 0x00, 0x0c, 0x01,
        0x00, 0x01, 0x00, 0x01, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x69, 0x00, 0x00, 0x00, 0x00,
        0x69, 0x00, 0x00, 0x00, 0x0c, 0x62, 0x69, 0x00, 0x00, 0x00, 0x0c, 0x01, 0x00, 0x01, 0x00, 0x01,
        0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01,
    };
    // Everything but the name stays as initWithStepCount leaves it. A change to those defaults, to
    // the set of fields or to their order makes the comparison of bytes fail.
    RKToneScale* scale = RKToneScale::create()->initWithStepCount(12);
    scale->_setScaleName(GNString::createWithCString("Golden"));
    ASSERT_TRUE(scale->writeToToneScaleFile(path("Golden.sts")));
    // Compares the whole file, so missing or additional bytes at the end fail as well.
    EXPECT_EQ(readBytes(_folder / "Golden.sts"), golden);

    // Reading starts from the table and not from the file just written, so matching changes to
    // writer and reader cannot hide each other. The name must come back as "Golden" although the
    // file is called Stored: unlike a Scala file, the own format carries its name inside.
    writeBytes(_folder / "Stored.sts", golden);
    RKToneScale* read = RKToneScale::createFromToneScaleFile(path("Stored.sts"));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(textOf(read->getScaleName()), "Golden");
    EXPECT_TRUE(read->hasEqualTuning(scale));
    EXPECT_TRUE(read->hasSameKeyUsedNotes(scale));
}

// Own files that are damaged, hold anything but a tone scale or are no file
// give no scale and a log line; no other class is created.
TEST_F(ToneScaleFiles, OwnFilesHoldingAnythingElseAreRefused)
{
    RKToneScale* scale = RKToneScale::create()->initWithStepCount(12);
    // A complete, valid archive whose root is simply of another class.
    ASSERT_TRUE(GNArchiver::create()->writeRootObjectToFilePath(GNModelObject::create(), path("object.sts")));
    // The list does contain a tone scale, but the root object itself has to be one, so this is
    // refused at the list.
    ASSERT_TRUE(
        GNArchiver::create()->writeRootObjectToFilePath(GNList::createWithObjects(scale), path("list.sts")));
    ASSERT_TRUE(scale->writeToToneScaleFile(path("cut.sts")));
    std::vector<uint8_t> cut = readBytes(_folder / "cut.sts");
    // Keeps the first half, so the archive starts correctly and ends in the middle of its data.
    cut.resize(cut.size() / 2);
    writeBytes(_folder / "cut.sts", cut);
    // One byte above the limit. The expected log line is the one for unreadable files, not the one
    // for wrong contents, so the size is turned down as a property of the file.
    writeBytes(_folder / "big.sts", std::vector<uint8_t>(RKToneScale::kMaximumToneScaleFileBytes + 1, 0));
    std::filesystem::create_directory(_folder / "folder.sts");
    ASSERT_EQ(mkfifo((_folder / "pipe.sts").c_str(), 0600), 0);

    struct Case {
        const char* name;
        const char* logged;
    };
    // The log has to tell the reasons apart: the class name when another class is found, "holds no
    // tone scale" when decoding fails, and "is no readable tone-scale file" when size, kind or
    // absence rules the file out.
    const Case cases[] = {
        { "object.sts", "GNModelObject" },
        { "list.sts", "GNList" },
        { "cut.sts", "holds no tone scale" },
        { "big.sts", "is no readable tone-scale file" },
        { "folder.sts", "is no readable tone-scale file" },
        { "pipe.sts", "is no readable tone-scale file" },
        { "missing.sts", "is no readable tone-scale file" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each file, so a line logged for an earlier case cannot satisfy the
        // check of a later one.
        LogCapture log;
        EXPECT_EQ(RKToneScale::createFromToneScaleFile(path(c.name)), nullptr);
        EXPECT_TRUE(log.contains(c.logged));
        // The recorder is installed during this test, so an empty list shows that the own format
        // reports to the log alone.
        EXPECT_TRUE(shownAlerts().empty());
    }
}
