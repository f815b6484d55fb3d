/*
 * Checks a musical tone scale, its note names, its undo and notification behaviour and its
 * archived forms with GoogleTest. A test typically builds a twelve-step scale, changes it through
 * the underscore setters or a whole-scale edit, and compares cents, masks of used steps, key
 * signature or step searches with worked numbers. The archive tests first pass through an
 * in-memory coder whose values can be altered by index, then through real object-graph bytes.
 * Locale, octave offset and notification switch are global, so the ToneScale fixture puts them
 * back; scales made inside a test live in the fixture's pool.
 */
#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVEngineSettings.h"
#include "Common/Model/SVNumericRoutines.h"

#include "GNFoundation/GNData.h"
#include "GNFoundation/GNArchiver.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNStorage.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNTypedStream.h"
#include "GNFoundation/GNUnarchiver.h"

#include "tests/support/ArchiveRoundTrip.h"
#include "tests/support/EditingContextHelpers.h"
#include "tests/support/UndoTreeHelpers.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/ToneTitleLocales.h"
#include "tests/support/ValueCoder.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

GNString* text(const char* literal)
{
    return GNString::createWithCString(literal);
}

// A German locale whose B is an H.
GNLocale* germanLocale()
{
    // The lambda runs once, on the first call, and the locale is then shared by all tests that ask
    // for it. It is detached from its owning holder so that the pointer stays valid after the test
    // that built it has ended.
    static GNLocale* locale = [] {
        GNList* titles = GNList::create();
        // The order matters because titles are found by position: for each letter come the
        // natural, its sharp and the flat of the next letter, 21 in all. Index 17 is "B", the
        // German B flat, and index 18 is "H", which ToneTitlesComeFromTheCurrentLocale reads by
        // number.
        for (const char* title : { "C", "Cis", "Des", "D", "Dis", "Es", "E", "Eis", "Fes", "F", "Fis", "Ges", "G",
                 "Gis", "As", "A", "Ais", "B", "H", "His", "Ces" })
            titles->addObject(GNString::createWithCString(title));
        GNLocale* made = GNLocale::allocAndInit().detach();
        made->initWithLanguageAndDictionary(GNString::createStaticWithConstCString("German"),
            GNDictionary::createWithObjectsAndKeys(titles, GNString::createStaticWithConstCString("ToneTitles")));
        return made;
    }();
    return locale;
}

// Fixture for the tests on scales in memory. It fixes the globals that note names depend on, and
// its static helpers build scales in a known key and turn masks and step maps into values that
// compare easily.
class ToneScale : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        GNLocale::setCurrentLocale(englishToneTitleLocale());
        // With an offset of 2, pitch 60 is called "C 3", since 60 / 12 - 2 = 3, and parsing "C3"
        // goes the other way with (3 + 2) * 12 = 60. Some tests set 1, so the value is put back
        // before and after a test.
        namedOctaveOffset = 2;
    }
    void TearDown() override
    {
        GNLocale::setCurrentLocale(englishToneTitleLocale());
        namedOctaveOffset = 2;
        // One notification test switches this off for a moment. Restoring it here keeps the later
        // tests from running without notifications, should that test end while the switch is off.
        RKToneScaleNotificationsEnabled = true;
        PoolTest::TearDown();
    }

    static RKToneScale* fresh() { return RKToneScale::create()->initWithStepCount(12); }

    // A scale whose key uses only the pitch classes given.
    static RKToneScale* withKeySteps(std::initializer_list<int32_t> used)
    {
        RKToneScale* scale = fresh();
        // A fresh scale starts with the key of C major, so all twelve steps are cleared before the
        // wanted ones are set. The setter takes the value first and the index second; swapping
        // them still compiles.
        for (int32_t i = 0; i < 12; ++i)
            scale->_setKeyUsedNotesAtIndex(0, i);
        // An empty list is allowed and leaves a key without a single used step, which the search
        // and key-centre tests need. The scale mask is untouched and stays major, so only queries
        // on the key see the change.
        for (int32_t pc : used)
            scale->_setKeyUsedNotesAtIndex(1, pc);
        return scale;
    }

    // Transposing moves the key mask and leaves the scale mask at the major pattern. A key base of
    // 7 gives G major with key mask 101010110101, while the scale mask, counted from the tonic, is
    // still 101011010101.
    static RKToneScale* majorKey(int32_t keyBase)
    {
        RKToneScale* scale = fresh();
        scale->transposeKeyToBaseNote(keyBase);
        return scale;
    }

    // Writes a mask as one digit per step so that a failed comparison shows the whole pattern.
    // With key false, position 0 is the tonic; with key true, position 0 is pitch class C whatever
    // the key base is.
    static std::string mask(RKToneScale* scale, bool key)
    {
        std::string text;
        for (int32_t i = 0; i < scale->getNotesPerOctave(); ++i)
            text += (key ? scale->getKeyUsedNotesAtIndex(i) : scale->getScaleUsedNotesAtIndex(i)) ? '1' : '0';
        return text;
    }

    // A null storage gives an empty vector instead of a crash, so a caller that wants to tell "no
    // map" from "empty map" has to check the pointer first, as KeyChangeStepMaps does.
    static std::vector<int32_t> stepMap(GNStorage* storage)
    {
        std::vector<int32_t> shifts;
        for (int32_t i = 0; storage && i < storage->getCount(); ++i)
            shifts.push_back(*static_cast<int32_t*>(storage->getElementAtIndex(i)));
        return shifts;
    }
};

// Steps 0, 2, 4, 5, 7, 9 and 11 are used.
constexpr const char* kMajor = "101011010101";
// Steps 0, 2, 3, 5, 7, 8 and 10 are used. This is the major pattern read from its tenth position
// on, which is why a major key and its relative minor share one key mask.
constexpr const char* kNaturalMinor = "101101011010";

} // namespace

TEST_F(ToneScale, FreshScaleIsEqualTemperamentInCMajor)
{
    RKToneScale* scale = fresh();
    ASSERT_EQ(scale->getNotesPerOctave(), 12);
    for (int32_t i = 0; i < 12; ++i) {
        // Exact comparison is fine here, because whole multiples of 100 up to 1100 have an exact
        // float value.
        EXPECT_EQ(scale->getScaleNoteCentAtIndex(i), 100.0f * i);
        EXPECT_EQ(scale->getKeyNoteCentAtIndex(i), 100.0f * i);
    }
    EXPECT_EQ(mask(scale, false), kMajor);
    EXPECT_EQ(mask(scale, true), kMajor);
    EXPECT_EQ(textOf(scale->getScaleName()), "Equal Temperament");
    EXPECT_EQ(scale->getKeySignature(), 0);
    EXPECT_EQ(scale->getScaleBaseNote(), 0);
    EXPECT_EQ(scale->getKeyBaseNote(), 0);
    EXPECT_EQ(scale->getTuningOffset(), 0.0f);
    EXPECT_TRUE(scale->shouldChangeKeyNotes());
    EXPECT_EQ(scale->getDefinitionState(), 0);
    EXPECT_EQ(scale->getKeyUsedNoteCount(), 7);
    EXPECT_FALSE(scale->isMinor());
    EXPECT_FALSE(scale->hasSuperobject());

    // Other step counts: the step width is rounded to a float first; the
    // pattern is 0, 2, 4 and every odd step from 5.
    RKToneScale* seven = RKToneScale::create()->initWithStepCount(7);
    // The expected value must be rounded in the same order as the scale does it: first the width,
    // then the product. Computing 1200 * i / 7 instead can differ in the last bit, and EXPECT_EQ
    // on floats allows no difference.
    const float width = 1200.0f / 7.0f;
    for (int32_t i = 0; i < 7; ++i)
        EXPECT_EQ(seven->getKeyNoteCentAtIndex(i), static_cast<float>(i) * width);
    EXPECT_EQ(mask(seven, false), "1010110");
    EXPECT_EQ(RKToneScale::getDefaultToneScale(), RKToneScale::getDefaultToneScale());
    // Step 69 is pitch class 9 of octave 5: 5 * 1200 + 900 = 6900 cents. The line before compares
    // pointers, so the default scale must be one shared object and not a new one per call.
    EXPECT_EQ(RKToneScale::getDefaultToneScale()->getCentsForKeyStepIndex(69), 6900.0f);
}

TEST_F(ToneScale, ScaleBaseNoteDerivesKeyCents)
{
    const float just[12] = { 0, 112, 204, 316, 386, 498, 590, 702, 814, 884, 1018, 1088 };
    RKToneScale* scale = fresh();
    for (int32_t i = 0; i < 12; ++i)
        scale->_setScaleNoteCentAtIndex(just[i], i);
    scale->setScaleBaseNoteAndKeyCents(2);
    // With scale base 2, pitch class 0 falls on scale step 10, at 1018 cents, and that becomes the
    // new zero. Pitch class 1 is step 11: 1088 - 1018 = 70. Pitch class 2 is step 0 of the next
    // octave: 0 - 1018 + 1200 = 182.
    const float expected[12] = { 0, 70, 182, 294, 386, 498, 568, 680, 772, 884, 996, 1066 };
    for (int32_t i = 0; i < 12; ++i)
        EXPECT_EQ(scale->getKeyNoteCentAtIndex(i), expected[i]) << i;
    EXPECT_EQ(scale->getScaleBaseNote(), 2);

    // Every base note: the key cents rise from 0 and each pitch class keeps
    // the interval of its scale step from the step on pitch class 0, up to
    // whole octaves.
    for (int32_t base = 0; base < 24; ++base) {
        // The bases run to 23 to show that a base beyond the octave is reduced: 14 must give the
        // same scale as 2 and be stored as 2.
        SCOPED_TRACE(base);
        scale->setScaleBaseNoteAndKeyCents(base);
        EXPECT_EQ(scale->getScaleBaseNote(), base % 12);
        EXPECT_EQ(scale->getKeyNoteCentAtIndex(0), 0.0f);
        for (int32_t pc = 0; pc < 12; ++pc) {
            if (pc > 0) {
                EXPECT_GT(scale->getKeyNoteCentAtIndex(pc), scale->getKeyNoteCentAtIndex(pc - 1));
            }
            const int32_t b = base % 12;
            // The second term is the scale step that lands on pitch class 0, the step all key
            // cents are measured from. For base 2 that is step 10.
            double interval = just[(pc - b + 12) % 12] - just[(12 - b) % 12];
            // The remainder drops whole octaves. For base 2 and pitch class 2 the plain interval
            // is 0 - 1018 = -1018 while the key cent is 182; they differ by 1200, which leaves 0.
            double difference = std::remainder(scale->getKeyNoteCentAtIndex(pc) - interval, 1200.0);
            EXPECT_NEAR(difference, 0.0, 1e-3) << pc;
        }
    }
}

TEST_F(ToneScale, PitchSnapping)
{
    RKToneScale* scale = fresh();
    struct Case {
        float cents;
        int32_t step;
    };
    // Key step 60 sounds at 6000 cents and 61 at 6100, so 6050 is a tie and goes to the lower
    // step. The last pair tests the octave's edge: from 1151 on, the nearest step is 12 in the
    // next octave, although the octave of the pitch itself ends at step 11.
    const Case nearest[] = {
        { 6049, 60 }, { 6051, 61 }, { 6050, 60 }, { 7190, 72 }, { 0, 0 }, { 49.9f, 0 }, { 1151, 12 }, { 1150, 11 },
    };
    for (const Case& c : nearest)
        EXPECT_EQ(scale->getKeyStepIndexForCents(c.cents), c.step) << c.cents;

    // C, E and G sound at 6000, 6400 and 6700 cents in this octave, the next C at 7200. The ties
    // are therefore at 6550 and 6950, and one cent more tips the answer to the upper step.
    RKToneScale* triad = withKeySteps({ 0, 4, 7 });
    EXPECT_EQ(triad->getNearestUsedKeyStepIndexForCents(6550), 64);  // tie between E and G: the lower
    EXPECT_EQ(triad->getNearestUsedKeyStepIndexForCents(6551), 67);
    EXPECT_EQ(triad->getNearestUsedKeyStepIndexForCents(6950), 67);  // G and the C above tie
    EXPECT_EQ(triad->getNearestUsedKeyStepIndexForCents(6951), 72);
    // The search above is strict: 6700 is exactly the G at step 67, and yet the answer is the next
    // used step, the C at 72.
    EXPECT_EQ(triad->getUsedKeyStepIndexAboveCents(6700), 72);
    EXPECT_EQ(triad->getUsedKeyStepIndexAboveCents(6450), 67);
    EXPECT_EQ(triad->getUsedKeyStepIndexBelowCents(6050), 60);
    EXPECT_EQ(triad->getUsedKeyStepIndexBelowCents(6800), 67);
}

// The used steps nearest a pitch may lie in the octave below: the searches
// used to answer the octave's step 0 even where it is not used.
TEST_F(ToneScale, UsedStepSearchesReachIntoTheOctaveBelow)
{
    // A plain enum converts to a number by itself, which lets the trace message below print the
    // query.
    enum Query { Nearest, Above, Below };
    struct Case {
        std::vector<int32_t> used;
        float cents;
        Query query;
        int32_t step;
    };
    // The octave of these pitches starts at step 60, or 6000 cents. Step 55 is the G below at
    // 5500, step 59 the B below at 5900. For a key of G alone, 6101 is 599 cents from step 67 and
    // 601 from step 55, so it goes up, while 6100 is a tie.
    const Case cases[] = {
        { { 4, 7 }, 6050, Below, 55 },     // G below, not the unused C
        { { 4, 7 }, 6000, Below, 55 },
        { { 4, 7 }, 6050, Nearest, 64 },   // E lies nearer than the G below
        { { 11 }, 6010, Nearest, 59 },     // the B below, not the B 1090 cents up
        { { 11 }, 6010, Below, 59 },
        { { 11 }, 6010, Above, 71 },
        { { 7 }, 6101, Nearest, 67 },
        { { 7 }, 6100, Nearest, 55 },      // 600 below and 600 above: the lower wins
        { { 7 }, 6099, Nearest, 55 },
        { { 0, 4, 7 }, 6050, Below, 60 },  // within the octave as before
        { { 0, 4, 7 }, 6000, Below, 55 },  // strictly below
        { { 0, 4, 7 }, 6000, Nearest, 60 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cents << " query " << c.query);
        RKToneScale* scale = fresh();
        // Writes a 0 or a 1 for all twelve steps, since the fresh scale's C major steps would
        // otherwise remain in the key.
        for (int32_t i = 0; i < 12; ++i)
            scale->_setKeyUsedNotesAtIndex(std::find(c.used.begin(), c.used.end(), i) != c.used.end() ? 1 : 0, i);
        const int32_t step = c.query == Nearest ? scale->getNearestUsedKeyStepIndexForCents(c.cents)
            : c.query == Above                  ? scale->getUsedKeyStepIndexAboveCents(c.cents)
                                                : scale->getUsedKeyStepIndexBelowCents(c.cents);
        EXPECT_EQ(step, c.step);
    }
}

// No query turns a pitch that is not a number, or whose step would not fit
// an int, into an integer: each answers the lowest note and logs.
TEST_F(ToneScale, PitchesWithoutAKeyStepGiveTheLowestNote)
{
    // Step 0 is not used in this key, so the expected answer 0 shows that the fallback for an
    // unusable pitch does not look at the mask.
    RKToneScale* scale = withKeySteps({ 4, 7 });
    using Query = int32_t (RKToneScale::*)(float) const;
    // Each query is paired with its own name because the log line must say which one was asked.
    const std::pair<Query, const char*> queries[] = {
        { &RKToneScale::getKeyStepIndexForCents, "getKeyStepIndexForCents" },
        { &RKToneScale::getNearestUsedKeyStepIndexForCents, "getNearestUsedKeyStepIndexForCents" },
        { &RKToneScale::getUsedKeyStepIndexAboveCents, "getUsedKeyStepIndexAboveCents" },
        { &RKToneScale::getUsedKeyStepIndexBelowCents, "getUsedKeyStepIndexBelowCents" },
    };
    // The limit is the step number, not the cents: 3e11 cents are about 3e9 steps of 100 cents,
    // more than an int32_t holds. Comparisons with a NaN are false, so it needs to be caught apart
    // from the range check.
    const float pitches[] = { std::nanf(""), INFINITY, -INFINITY, 1e30f, -1e30f, 3e11f, -3e11f };
    for (const auto& [query, name] : queries) {
        for (float cents : pitches) {
            SCOPED_TRACE(testing::Message() << name << " " << cents);
            // A new capture for each pitch, so that a message logged by an earlier call cannot
            // satisfy the checks for this one.
            LogCapture log;
            EXPECT_EQ((scale->*query)(cents), 0);
            EXPECT_TRUE(log.contains(std::string("RKToneScale::") + name + ": "));
            EXPECT_TRUE(log.contains("cents name no key step; the lowest note is taken."));
        }
        // The highest pitches that have a step are answered as ever.
        LogCapture log;
        // 1e11 cents are about 83.3 million octaves, or 1e9 steps, which still fits an int32_t.
        // The bound is loose because only the size of the answer matters here, not the exact step.
        EXPECT_GT((scale->*query)(1e11f), 83000000 * 12);
        EXPECT_FALSE(log.contains("no key step"));
    }
}

// Against an independent search in long double over a tuning that is not
// equal, with an offset.
TEST_F(ToneScale, PitchSnappingAgreesWithAnIndependentSearch)
{
    const float just[12] = { 0, 111.73f, 203.91f, 315.64f, 386.31f, 498.04f, 590.22f, 701.96f, 813.69f, 884.36f,
        1017.6f, 1088.27f };
    RKToneScale* scale = fresh();
    for (int32_t i = 0; i < 12; ++i)
        scale->_setScaleNoteCentAtIndex(just[i], i);
    scale->setScaleBaseNoteAndKeyCents(0);
    // The offset is added to the steps, so a pitch is searched at its cents minus the offset. That
    // is why the independent search below adds 13.7 to the cents.
    scale->_setTuningOffset(-13.7f);
    const bool used[12] = { true, false, true, false, true, true, false, true, false, true, false, true };

    // Steps of 7.31 cents give over sixteen hundred pitches in ten octaves that drift against the
    // tuning, so both sides of the midpoints between steps are met.
    for (float cents = 12.3f; cents < 12000.0f; cents += 7.31f) {
        long double pitch = static_cast<long double>(cents) + 13.7L;
        int32_t octave = static_cast<int32_t>(std::floor(pitch / 1200.0L));
        long double rest = pitch - octave * 1200.0L;
        int32_t best = 0;
        int32_t bestUsed = 0;
        long double bestDistance = 1e9L;
        long double bestUsedDistance = 1e9L;
        // Candidate 12 is the first step of the next octave, at 1200 cents. Without it a pitch
        // such as 1190 above the octave's start would be given to step 11.
        for (int32_t i = 0; i <= 12; ++i) {
            long double candidate = (i < 12 ? just[i] : 1200.0L);
            long double distance = std::fabs(rest - candidate);
            // The strict comparison keeps the first candidate on a tie, and as the candidates
            // rise, that is the lower step, the same rule as in the scale.
            if (distance < bestDistance) {
                bestDistance = distance;
                best = i;
            }
            // No candidate from the octave below is needed here: step 0 is used and never lies
            // above the pitch, so anything lower is farther away. A mask without step 0 would need
            // that octave too.
            if (used[i % 12] && distance < bestUsedDistance) {
                bestUsedDistance = distance;
                bestUsed = i;
            }
        }
        SCOPED_TRACE(cents);
        // ASSERT stops at the first pitch that differs; EXPECT could print a failure for hundreds
        // of them.
        ASSERT_EQ(scale->getKeyStepIndexForCents(cents), octave * 12 + best);
        ASSERT_EQ(scale->getNearestUsedKeyStepIndexForCents(cents), octave * 12 + bestUsed);
        // The step found sounds at the cents the tuning gives it.
        int32_t step = octave * 12 + best;
        // Turns the step back into cents and checks them with the offset included. When the best
        // candidate is 12, the step belongs to the next octave and its cents are 1200 from this
        // octave's start.
        ASSERT_NEAR(scale->getCentsForKeyStepIndex(step), octave * 1200.0L + (best < 12 ? just[best] : 1200.0L) - 13.7L,
            1e-3L);
    }
}

// A scale without any used step used to send the used-step searches round
// forever; they now answer the octave's first step.
TEST_F(ToneScale, SearchesEndWithoutUsedSteps)
{
    RKToneScale* empty = withKeySteps({});
    // 6050 cents lie in octave 5, whose first step is 60. All three searches by cents give that
    // step, though it is not used, so a caller cannot take the answer as proof that the step
    // belongs to the key.
    EXPECT_EQ(empty->getNearestUsedKeyStepIndexForCents(6050), 60);
    EXPECT_EQ(empty->getUsedKeyStepIndexAboveCents(6050), 60);
    EXPECT_EQ(empty->getUsedKeyStepIndexBelowCents(6050), 60);
    // The searches by index behave differently from those by cents: without a used step they hand
    // back the index they were given, 61, and not the octave's first step.
    EXPECT_EQ(empty->getNextUsedKeyStepIndex(61), 61);
    EXPECT_EQ(empty->getPreviousUsedKeyStepIndex(61), 61);
    EXPECT_EQ(empty->getNextUsedKeyStepIndexInDirection(61, -1), 61);
}

// Negative key steps used to read before the cents array; they count down
// into lower octaves.
TEST_F(ToneScale, NegativeKeyStepsLieInLowerOctaves)
{
    RKToneScale* scale = fresh();
    EXPECT_EQ(scale->getCentsForKeyStepIndex(-1), -100.0f);
    EXPECT_EQ(scale->getCentsForKeyStepIndex(-12), -1200.0f);
    // Octave and pitch class are rounded down, not towards zero: -13 is pitch class 11 of octave
    // -2, so -2400 + 1100 = -1300. Plain C++ division would give octave -1 with a remainder of -1.
    EXPECT_EQ(scale->getCentsForKeyStepIndex(-13), -1300.0f);
    // The lowest index: pitch class 4 of octave INT_MIN / 12 - 1, without
    // leaving the integers on the way.
    EXPECT_EQ(scale->getCentsForKeyStepIndex(INT_MIN), 400.0f + static_cast<float>(INT_MIN / 12 - 1) * 1200.0f);
    // Index -3 is the A of octave -1. A is skipped because the search starts after the given
    // index, and B flat at -2 is not in C major.
    EXPECT_EQ(scale->getNextUsedKeyStepIndex(-3), -1);  // B of the octave below
}

TEST_F(ToneScale, NeighbouringUsedSteps)
{
    RKToneScale* scale = fresh();  // C major
    struct Case {
        int32_t index;
        int32_t direction;
        int32_t expected;
    };
    // A direction of 0 searches upwards, as { 61, 0, 62 } shows. Downwards the search stops at 0:
    // the B at -1 would be a used step, but index 0 answers 0.
    const Case cases[] = {
        { 60, 1, 62 }, { 60, -1, 59 }, { 64, 1, 65 }, { 61, 0, 62 }, { 0, -1, 0 }, { 1, -1, 0 }, { 71, 1, 72 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(scale->getNextUsedKeyStepIndexInDirection(c.index, c.direction), c.expected) << c.index;
    EXPECT_EQ(scale->getNextUsedKeyStepIndex(64), 65);
    EXPECT_EQ(scale->getPreviousUsedKeyStepIndex(65), 64);
    EXPECT_EQ(scale->getPreviousUsedKeyStepIndex(1), 0);
    EXPECT_EQ(scale->getPreviousUsedKeyStepIndex(0), 0);
}

TEST_F(ToneScale, KeySignatures)
{
    struct Case {
        int32_t keyBase;
        int32_t signature;
    };
    // Positive numbers count sharps, negative ones flats, and the range is -5 to 6. Pitch class 1
    // is therefore D flat with 5 flats and not C sharp with 7 sharps, while pitch class 6 is taken
    // as F sharp with 6 sharps.
    const Case major[] = {
        { 0, 0 }, { 7, 1 }, { 2, 2 }, { 9, 3 }, { 4, 4 }, { 11, 5 }, { 6, 6 }, { 1, -5 }, { 8, -4 }, { 3, -3 },
        { 10, -2 }, { 5, -1 },
    };
    RKToneScale* scale = fresh();
    for (const Case& c : major) {
        scale->transposeKeyToBaseNote(c.keyBase);
        EXPECT_EQ(scale->getKeySignature(), c.signature) << c.keyBase;
    }
    // A minor-like mode counts as its relative major: A minor has none.
    scale->switchToRelativeMajorOrMinor();
    // The relative major lies three semitones above a minor tonic: 9 + 3 = 12, which is C with no
    // accidentals. For E minor below, 4 + 3 = 7 is G with one sharp.
    scale->transposeKeyToBaseNote(9);
    EXPECT_TRUE(scale->isMinor());
    EXPECT_EQ(scale->getKeySignature(), 0);
    scale->transposeKeyToBaseNote(4);  // E minor
    EXPECT_EQ(scale->getKeySignature(), 1);
    // The cache follows the mode too.
    scale->switchToRelativeMajorOrMinor();  // E major
    // The key base is still 4 and only the mode has changed. A cached signature that depended on
    // the key base alone would still answer 1 here.
    EXPECT_EQ(scale->getKeySignature(), 4);
}

// Key base notes the counting of fifths never reaches (possible with more
// than 12 steps, or set directly) used to loop forever; they have no
// signature.
TEST_F(ToneScale, KeySignaturesTerminateForEveryKeyBase)
{
    RKToneScale* nineteen = RKToneScale::create()->initWithStepCount(19);
    for (int32_t base = 0; base < 19; ++base) {
        // The plain setter stores the base as it is. transposeKeyToBaseNote would reduce it to the
        // octave, and the bases this test is about could not be reached.
        nineteen->_setKeyBaseNote(base);
        const int32_t signature = nineteen->getKeySignature();
        if (base >= 12) {
            EXPECT_EQ(signature, 0) << base;
        }
        EXPECT_GE(signature, -5);
        EXPECT_LE(signature, 6);
    }
    RKToneScale* scale = fresh();
    // None of these is folded into the octave first: -1 as 11 would be B major with 5 sharps, and
    // 100 as 4 would be E major with 4, but both must answer 0.
    for (int32_t base : { -1, -12, 12, 100, 1 << 30 }) {
        scale->_setKeyBaseNote(base);
        EXPECT_EQ(scale->getKeySignature(), 0) << base;
    }
}

TEST_F(ToneScale, NoteNames)
{
    // The signature decides the spelling. F major has one flat, so pitch class 1 is "Db"; passing
    // true as the second argument gives the sharp name even in this key.
    RKToneScale* flat = majorKey(5);  // F major
    EXPECT_EQ(textOf(flat->getNoteNameForPitchClass(61, false)), "Db");
    EXPECT_EQ(textOf(flat->getNoteNameForPitchClass(61, true)), "C#");
    RKToneScale* scale = fresh();
    const char* const sharps[12] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    const char* const flats[12] = { "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B" };
    for (int32_t pc = 0; pc < 12; ++pc) {
        // Adding 48 moves the pitch up four octaves to show that the name depends on the pitch
        // class alone.
        EXPECT_EQ(textOf(scale->getNoteNameForPitchClass(pc + 48, false)), sharps[pc]);
        EXPECT_EQ(textOf(flat->getNoteNameForPitchClass(pc, false)), flats[pc]);
    }
    // The octave number is the pitch divided by 12, less namedOctaveOffset: 60 gives 5 - 2 = 3, 81
    // gives 6 - 2 = 4, and 5 gives 0 - 2 = -2.
    EXPECT_EQ(textOf(scale->getNoteNameWithOctave(60)), "C 3");
    EXPECT_EQ(textOf(scale->getNoteNameWithOctave(81)), "A 4");
    EXPECT_EQ(textOf(scale->getNoteNameWithOctave(5)), "F -2");
    namedOctaveOffset = 1;
    EXPECT_EQ(textOf(scale->getNoteNameWithOctave(60)), "C 4");
    // Negative pitches and scales without twelve steps have no note name. The answer is null, so
    // callers must check it before using the string.
    EXPECT_EQ(scale->getNoteNameForPitchClass(-1, false), nullptr);
    EXPECT_EQ(scale->getNoteNameWithOctave(-13), nullptr);
    EXPECT_EQ(RKToneScale::create()->initWithStepCount(19)->getNoteNameForPitchClass(60, false), nullptr);

    // The names are looked up when they are asked for: the two scales made under the English
    // locale now answer with German names. "B" has changed its meaning, from pitch class 11 to 10.
    GNLocale::setCurrentLocale(germanLocale());
    EXPECT_EQ(textOf(scale->getNoteNameForPitchClass(71, false)), "H");
    EXPECT_EQ(textOf(flat->getNoteNameForPitchClass(70, false)), "B");
}

TEST_F(ToneScale, ToneTitlesComeFromTheCurrentLocale)
{
    GNList* english = SVGetToneTitles();
    ASSERT_NE(english, nullptr);
    EXPECT_EQ(english->getCount(), 21);
    // The same pointer must come back, so a caller may hold on to the list while the locale stays
    // the same and no list is built per call.
    EXPECT_EQ(SVGetToneTitles(), english);  // kept
    GNLocale::setCurrentLocale(germanLocale());
    GNList* german = SVGetToneTitles();
    ASSERT_NE(german, nullptr);
    EXPECT_EQ(textOf(static_cast<GNString*>(german->getObjectAtIndex(18))), "H");
    // A language without titles falls back to the default (English) ones.
    static GNLocale* french = [] {
        GNLocale* made = GNLocale::allocAndInit().detach();
        made->initWithLanguageAndDictionary(GNString::createStaticWithConstCString("French"), GNDictionary::create());
        return made;
    }();
    GNLocale::setCurrentLocale(french);
    // The fallback is the very list that English uses and not a copy of it. TearDown makes the
    // English locale current again for the next test.
    EXPECT_EQ(SVGetToneTitles(), english);
}

TEST_F(ToneScale, NoteNameParsing)
{
    struct Case {
        const char* text;
        int32_t pitch;
        bool hasOctave;
    };
    // A name with an octave gives (octave + 2) * 12 plus the pitch class: "a4" is 6 * 12 + 9 = 81,
    // "F#-1" is 1 * 12 + 6 = 18 and "E10" is 12 * 12 + 4 = 148. Note that -1 has two meanings:
    // text that names no note, and the valid "Cb" without an octave. A caller cannot tell them
    // apart by the pitch.
    const Case cases[] = {
        { "", -1, false },        // nothing
        { "x", -1, false },       // no note letter
        { "3", -1, true },        // digits alone
        { "Cb", -1, false },      // the bare pitch class may leave the octave
        { "B#", 12, false },
        { "C3", 60, true },
        { "a4", 81, true },
        { "Bb", 10, false },
        { "C-1", 12, true },
        { "3C", 60, true },       // the digits may stand first
        { "C--3", 60, true },     // two sign toggles
        { "C#3", 61, true },
        { "c b3", 59, true },     // the lower-case b after the letter lowers
        { "CB3", 60, true },      // an upper-case B after the letter is ignored
        { "C3 4", 60, true },     // only the first run of digits counts
        { "F#-1", 18, true },
        { "-C5", -36, true },     // (−5 + 2) × 12
        { "E10", 148, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts with the opposite of what is expected, so a parser that does not write the flag
        // fails the test in both kinds of cases.
        bool hasOctave = !c.hasOctave;
        EXPECT_EQ(RKGetPitchForNoteName(text(c.text), &hasOctave), c.pitch);
        EXPECT_EQ(hasOctave, c.hasOctave);
    }
    // Both arguments may be null: a missing text reads as no note, and the flag is written only
    // when there is a place for it.
    EXPECT_EQ(RKGetPitchForNoteName(nullptr, nullptr), -1);
    namedOctaveOffset = 1;
    EXPECT_EQ(RKGetPitchForNoteName(text("C4"), nullptr), 60);

    GNLocale::setCurrentLocale(germanLocale());
    namedOctaveOffset = 2;
    // Under the German titles "b" is pitch class 10 and "h" is 11, so "B3" means 70 here while the
    // English titles would make it 71.
    EXPECT_EQ(RKGetPitchForNoteName(text("b"), nullptr), 10);
    EXPECT_EQ(RKGetPitchForNoteName(text("h"), nullptr), 11);
    EXPECT_EQ(RKGetPitchForNoteName(text("H3"), nullptr), 71);
    EXPECT_EQ(RKGetPitchForNoteName(text("B3"), nullptr), 70);
}

// Octave digits are typed by the user: any number of them gives a pitch
// without overflowing.
TEST_F(ToneScale, NoteNameParsingDoesNotOverflow)
{
    // The number stops growing at eight digits. (99999999 + 2) * 12 is 1200000012, which fits an
    // int32_t; one more nine would give about 12 billion and would not.
    EXPECT_EQ(RKGetPitchForNoteName(text("C99999999999999999999"), nullptr), (99999999 + 2) * 12);
    EXPECT_EQ(RKGetPitchForNoteName(text("-B99999999999999999999"), nullptr), 11 + (-99999999 + 2) * 12);
}

TEST_F(ToneScale, TuningFromAFrequency)
{
    struct Case {
        int32_t step;
        float hertz;
        float offset;
        float tolerance;
    };
    // The offset is the pitch reduced to one octave, less the step's cents. 440 Hz is 6900 cents,
    // or 900 in the octave, so step 9 needs 0. 530 Hz is about 7222.2 cents, or 22.2, and 22.2 -
    // 1100 = -1077.8 is brought to 122.2 by adding an octave.
    const Case cases[] = {
        { 9, 440.0f, 0.0f, 0.005f },
        { 9, 430.0f, -39.8f, 0.05f },
        { 11, 500.0f, 21.3f, 0.05f },
        { 11, 530.0f, 122.2f, 0.05f },  // 22.2 lies below key cent 1100 and is folded up
        { 21, 440.0f, 0.0f, 0.005f },   // any octave of the step
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hertz);
        RKToneScale* scale = fresh();
        scale->setTuningFromFrequency(c.step, c.hertz);
        EXPECT_NEAR(scale->getTuningOffset(), c.offset, c.tolerance);
    }

    // Against an independent computation, and back through cents to hertz:
    // the step then sounds at the frequency it was tuned from.
    for (int32_t step = 0; step < 12; ++step) {
        for (float hertz : { 27.5f, 98.0f, 261.63f, 440.0f, 445.5f, 1000.0f, 3951.07f }) {
            SCOPED_TRACE(testing::Message() << step << " " << hertz);
            RKToneScale* scale = fresh();
            scale->setTuningFromFrequency(step, hertz);
            // 8.1757989 Hz is pitch 0, the frequency that lies 6900 cents below 440 Hz. The work
            // is done in long double so that its own rounding stays far below the tolerance of
            // 0.01.
            long double cents = 1200.0L * std::log2(static_cast<long double>(hertz) / 8.1757989L);
            long double reduced = std::fmod(cents, 1200.0L);
            if (reduced <= 0.0L)
                reduced += 1200.0L;
            long double offset = reduced - 100.0L * step;
            // Takes the offset by the shorter way round the octave. For step 0 and 440 Hz it is
            // 900 at first, and 900 - 1200 = -300 is the nearer one.
            if (offset > 600.0L)
                offset -= 1200.0L;
            else if (offset < -600.0L)
                offset += 1200.0L;
            // On the fold at 600 either side is right.
            EXPECT_NEAR(std::remainder(scale->getTuningOffset() - offset, 1200.0L), 0.0L, 0.01L);
            EXPECT_LE(std::fabs(scale->getTuningOffset()), 600.0f);
            // Finds the octave in which the tuned step meets the frequency, by solving cents =
            // offset + 100 * step + 1200 * octave. For step 0 and 440 Hz that is (6900 + 300 - 0)
            // / 1200 = 6.
            int32_t octave = static_cast<int32_t>(std::lround((cents - scale->getTuningOffset() - 100.0L * step) / 1200.0L));
            float tuned = SVCentsToHertz(scale->getCentsForKeyStepIndex(step + 12 * octave));
            // The difference is measured in cents and not in hertz, so the tolerance is equally
            // strict at 27.5 Hz and at 3951.07 Hz.
            EXPECT_NEAR(1200.0L * std::log2(tuned / static_cast<long double>(hertz)), 0.0L, 0.01L);
        }
    }
}

// A frequency whose pitch is infinite used to keep the octave reduction
// running forever; such frequencies, and those that are not positive, leave
// the tuning as it was.
TEST_F(ToneScale, TuningIgnoresFrequenciesWithoutAPitch)
{
    RKToneScale* scale = fresh();
    // An offset other than 0 is set first, because with the default a call that resets the offset
    // would look the same as one that leaves it alone.
    scale->_setTuningOffset(12.5f);
    for (float hertz : { 0.0f, -440.0f, INFINITY, -INFINITY, NAN }) {
        scale->setTuningFromFrequency(9, hertz);
        EXPECT_EQ(scale->getTuningOffset(), 12.5f) << hertz;
    }
}

TEST_F(ToneScale, RelativeMinorAndMajor)
{
    RKToneScale* scale = fresh();
    scale->switchToRelativeMajorOrMinor();
    // The pattern is exchanged around a tonic that stays in place, so the pitch classes change.
    // This differs from the relative-minor flag worked after decoding, which moves the key base
    // and keeps the pitch classes.
    EXPECT_EQ(mask(scale, false), kNaturalMinor);
    EXPECT_EQ(mask(scale, true), kNaturalMinor);  // C minor: the key base stays 0
    EXPECT_EQ(scale->getKeyBaseNote(), 0);
    EXPECT_TRUE(scale->isMinor());
    scale->switchToRelativeMajorOrMinor();
    EXPECT_EQ(mask(scale, false), kMajor);
    EXPECT_FALSE(scale->isMinor());

    // Neither major- nor minor-like: nothing happens.
    RKToneScale* chromatic = RKToneScale::createWithNameAndScaleSteps(text("Chromatic"), text("111111111111"));
    chromatic->switchToRelativeMajorOrMinor();
    EXPECT_EQ(mask(chromatic, false), "111111111111");
    RKToneScale* nineteen = RKToneScale::create()->initWithStepCount(19);
    std::string before = mask(nineteen, false);
    nineteen->switchToRelativeMajorOrMinor();
    // Compared with the mask taken before the call, since the pattern of a nineteen-step scale is
    // not the subject here; it must only stay as it was.
    EXPECT_EQ(mask(nineteen, false), before);
}

TEST_F(ToneScale, TonicAndTransposition)
{
    RKToneScale* scale = fresh();
    // The two operations keep opposite things. Transposing holds the scale mask and moves the key
    // mask; setTonicKeepingKeyNotes holds the key mask and works out the scale mask anew from the
    // new tonic.
    scale->transposeKeyToBaseNote(7);
    EXPECT_EQ(scale->getKeyBaseNote(), 7);
    EXPECT_EQ(mask(scale, true), "101010110101");  // G major: F sharp
    EXPECT_EQ(mask(scale, false), kMajor);

    scale->setTonicKeepingKeyNotes(4);  // E minor: the same pitch classes
    EXPECT_EQ(scale->getKeyBaseNote(), 4);
    EXPECT_EQ(mask(scale, true), "101010110101");
    // Reading the key mask 101010110101 from position 4 round to position 3 gives 101101011010,
    // the natural minor pattern. From position 11 the same mask gives 110101011010.
    EXPECT_EQ(mask(scale, false), kNaturalMinor);
    scale->setTonicKeepingKeyNotes(11);  // B Phrygian
    EXPECT_EQ(mask(scale, true), "101010110101");
    EXPECT_EQ(mask(scale, false), "110101011010");
    scale->setTonicKeepingKeyNotes(5);  // not in the key: nothing
    EXPECT_EQ(scale->getKeyBaseNote(), 11);
    scale->transposeKeyToBaseNote(16);  // taken mod 12
    EXPECT_EQ(scale->getKeyBaseNote(), 4);
}

TEST_F(ToneScale, EqualityOfTuningsAndMasks)
{
    RKToneScale* a = fresh();
    RKToneScale* b = fresh();
    EXPECT_TRUE(a->hasEqualTuning(b));
    // Cents and offset may differ by a little under 0.01 and still count as equal: 0.009 passes,
    // 0.02 does not. The base note is compared exactly.
    b->_setScaleNoteCentAtIndex(700.009f, 7);
    EXPECT_TRUE(a->hasEqualTuning(b));
    b->_setScaleNoteCentAtIndex(700.02f, 7);
    EXPECT_FALSE(a->hasEqualTuning(b));
    // Each difference is taken back before the next one is made, so that a result depends on a
    // single value.
    b->_setScaleNoteCentAtIndex(700.0f, 7);
    b->_setTuningOffset(0.009f);
    EXPECT_TRUE(a->hasEqualTuning(b));
    b->_setTuningOffset(0.02f);
    EXPECT_FALSE(a->hasEqualTuning(b));
    b->_setTuningOffset(0.0f);
    b->_setScaleBaseNote(1);
    EXPECT_FALSE(a->hasEqualTuning(b));
    EXPECT_FALSE(a->hasEqualTuning(RKToneScale::create()->initWithStepCount(19)));

    EXPECT_TRUE(a->hasSameScaleUsedNotes(b));
    EXPECT_TRUE(a->hasSameKeyUsedNotes(b));
    b->transposeKeyToBaseNote(2);
    EXPECT_TRUE(a->hasSameScaleUsedNotes(b));
    EXPECT_FALSE(a->hasSameKeyUsedNotes(b));
    // Two scales without steps have nothing that differs, so they count as equal, and the
    // comparison must cope with empty arrays.
    EXPECT_TRUE(RKToneScale::create()->initWithStepCount(0)->hasSameKeyUsedNotes(
        RKToneScale::create()->initWithStepCount(0)));
}

TEST_F(ToneScale, TemplatesCopiesAndTakenValues)
{
    LogCapture log;
    RKToneScale* pentatonic = RKToneScale::createWithNameAndScaleSteps(text("Pentatonic"), text("101010010100"));
    EXPECT_EQ(textOf(pentatonic->getScaleName()), "Pentatonic");
    EXPECT_EQ(mask(pentatonic, false), "101010010100");
    EXPECT_EQ(mask(pentatonic, true), "101010010100");
    // A pattern whose length is not twelve is refused as a whole: it is logged and the scale keeps
    // the major mask instead of taking the four steps given.
    RKToneScale* odd = RKToneScale::createWithNameAndScaleSteps(text("Odd"), text("1010"));
    EXPECT_EQ(mask(odd, false), kMajor);
    EXPECT_TRUE(log.contains("RKToneScale::createWithNameAndScaleSteps : usedSteps string has incompatible length"));

    RKToneScale* source = fresh();
    for (int32_t i = 0; i < 12; ++i)
        source->_setScaleNoteCentAtIndex(100.0f * i + (i % 3), i);
    source->setScaleBaseNoteAndKeyCents(3);
    source->transposeKeyToBaseNote(5);
    // Step 1 does not belong to F major. Adding it gives a key mask that cannot be worked out from
    // the scale mask and the key base, so a copy has to carry the mask itself.
    source->_setKeyUsedNotesAtIndex(1, 1);
    source->_setTuningOffset(-7.5f);
    source->_setScaleName(text("Mine"));
    source->_setShouldChangeKeyNotes(false);
    source->_setDefinitionState(2);

    RKToneScale* copy = source->copy();
    // The caller gets the copy without owning it. To keep it beyond the life of the pool, it has
    // to be retained.
    EXPECT_EQ(copy->getRetainCount(), 1);  // autoreleased: the pool holds it
    for (int32_t i = 0; i < 12; ++i) {
        EXPECT_EQ(copy->getScaleNoteCentAtIndex(i), source->getScaleNoteCentAtIndex(i));
        EXPECT_EQ(copy->getKeyNoteCentAtIndex(i), source->getKeyNoteCentAtIndex(i));
    }
    EXPECT_EQ(mask(copy, false), mask(source, false));
    EXPECT_EQ(mask(copy, true), mask(source, true));
    EXPECT_EQ(copy->getScaleBaseNote(), 3);
    EXPECT_EQ(copy->getKeyBaseNote(), 5);
    EXPECT_EQ(copy->getTuningOffset(), -7.5f);
    EXPECT_EQ(textOf(copy->getScaleName()), "Mine");
    EXPECT_TRUE(copy->shouldChangeKeyNotes());  // not copied
    EXPECT_EQ(copy->getDefinitionState(), 0);   // not copied

    RKToneScale* taker = fresh();
    taker->takeValuesFromToneScale(source);
    EXPECT_TRUE(taker->hasEqualTuning(source));
    EXPECT_TRUE(taker->hasSameKeyUsedNotes(source));
    EXPECT_EQ(taker->getKeyBaseNote(), 5);
    // Unlike copy(), taking values also brings over the flag for changing key notes and the
    // definition state. Both were set away from their defaults above so that this difference
    // shows.
    EXPECT_FALSE(taker->shouldChangeKeyNotes());
    EXPECT_EQ(taker->getDefinitionState(), 2);
    EXPECT_EQ(textOf(taker->getScaleName()), "Mine");
    RKToneScale* other = RKToneScale::create()->initWithStepCount(19);
    // The arrays of a nineteen-step and a twelve-step scale do not match in length, so nothing at
    // all is taken, not even the offset, which would fit.
    other->takeValuesFromToneScale(source);  // another step count: nothing
    EXPECT_EQ(other->getTuningOffset(), 0.0f);
}

TEST_F(ToneScale, IndexedSettersRefuseIndexesOutsideTheScale)
{
    RKToneScale* scale = fresh();
    struct Case {
        int32_t index;
        const char* condition;
    };
    // The first invalid index on either side, with the text of the condition that fails. The
    // assertion's reason contains that text, so changing the wording of a check in the setters
    // also changes this test.
    const Case cases[] = { { -1, "(indx >= 0)" }, { 12, "(indx < _notesPerOctave)" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // The unary plus turns each lambda into a plain function pointer. Without it the four
        // lambdas would have four different types and could not stand in one initializer list.
        for (auto set : { +[](RKToneScale* s, int32_t i) { s->_setScaleNoteCentAtIndex(5.0f, i); },
                 +[](RKToneScale* s, int32_t i) { s->_setKeyNoteCentAtIndex(5.0f, i); },
                 +[](RKToneScale* s, int32_t i) { s->_setScaleUsedNotesAtIndex(1, i); },
                 +[](RKToneScale* s, int32_t i) { s->_setKeyUsedNotesAtIndex(1, i); } }) {
            Raised raised = raisedBy([&] { set(scale, c.index); });
            EXPECT_EQ(raised.name, "GNAssertionException");
            EXPECT_NE(raised.reason.find(c.condition), std::string::npos) << raised.reason;
        }
    }
    // The refused calls must raise before they write: the mask and the last key cent next to the
    // bound are still those of a fresh scale.
    EXPECT_EQ(mask(scale, true), kMajor);
    EXPECT_EQ(scale->getKeyNoteCentAtIndex(11), 1100.0f);
}

TEST_F(ToneScale, SettersRegisterTheirInverseAndReplayByName)
{
    GNUndoManager* undoManager = GNUndoManager::create();
    // The scale is placed in a tree that has an undo manager; a scale made by fresh() has none and
    // would register nothing.
    GNRef<InUndoTree<RKToneScale>> scale
        = GNRef<InUndoTree<RKToneScale>>::adopt(InUndoTree<RKToneScale>::allocAndInitInTree(undoManager));
    scale->initWithStepCount(12);

    // The selector is the name by which undo calls the setter again. In the signature the first
    // letter is the return type and the rest are the arguments: v for void, f for float, i for
    // int, c for a char or bool, @ for an object.
    struct Case {
        const char* selector;
        const char* signature;
        void (*edit)(RKToneScale*);
        bool (*isEdited)(RKToneScale*);
    };
    // Each edit must set a value that a fresh scale does not have. isEdited has to be false again
    // after the undo, and a value equal to the default would stay true. A new undoable setter
    // needs a row here with its exact name and signature.
    const Case cases[] = {
        { "_setScaleNoteCentAtIndex", "vfi", [](RKToneScale* s) { s->_setScaleNoteCentAtIndex(123.5f, 3); },
            [](RKToneScale* s) { return s->getScaleNoteCentAtIndex(3) == 123.5f; } },
        { "_setKeyNoteCentAtIndex", "vfi", [](RKToneScale* s) { s->_setKeyNoteCentAtIndex(-1.25f, 11); },
            [](RKToneScale* s) { return s->getKeyNoteCentAtIndex(11) == -1.25f; } },
        { "_setScaleUsedNotesAtIndex", "vci", [](RKToneScale* s) { s->_setScaleUsedNotesAtIndex(1, 1); },
            [](RKToneScale* s) { return s->getScaleUsedNotesAtIndex(1) == 1; } },
        { "_setKeyUsedNotesAtIndex", "vci", [](RKToneScale* s) { s->_setKeyUsedNotesAtIndex(0, 0); },
            [](RKToneScale* s) { return s->getKeyUsedNotesAtIndex(0) == 0; } },
        { "_setScaleName", "v@", [](RKToneScale* s) { s->_setScaleName(GNString::createWithCString("Other")); },
            [](RKToneScale* s) { return textOf(s->getScaleName()) == "Other"; } },
        { "_setScaleBaseNote", "vi", [](RKToneScale* s) { s->_setScaleBaseNote(4); },
            [](RKToneScale* s) { return s->getScaleBaseNote() == 4; } },
        { "_setKeyBaseNote", "vi", [](RKToneScale* s) { s->_setKeyBaseNote(7); },
            [](RKToneScale* s) { return s->getKeyBaseNote() == 7; } },
        { "_setTuningOffset", "vf", [](RKToneScale* s) { s->_setTuningOffset(3.25f); },
            [](RKToneScale* s) { return s->getTuningOffset() == 3.25f; } },
        { "_setShouldChangeKeyNotes", "vc", [](RKToneScale* s) { s->_setShouldChangeKeyNotes(false); },
            [](RKToneScale* s) { return !s->shouldChangeKeyNotes(); } },
        { "_setDefinitionState", "vi", [](RKToneScale* s) { s->_setDefinitionState(1); },
            [](RKToneScale* s) { return s->getDefinitionState() == 1; } },
        { "_setSuperobject", "v@", [](RKToneScale* s) { s->_setSuperobject(RKToneScale::getDefaultToneScale()); },
            [](RKToneScale* s) { return s->getSuperobject() == RKToneScale::getDefaultToneScale(); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        // The count is read anew in each round and not assumed, because replaying an inverse calls
        // a setter and may itself register something.
        const int32_t before = undoCount(undoManager);
        c.edit(scale.get());
        ASSERT_TRUE(c.isEdited(scale.get()));
        ASSERT_EQ(undoCount(undoManager), before + 1);
        // The inverse is the entry at the old count, so it is the one this edit added. It is
        // invoked directly, which tests the stored name and arguments without the manager's
        // grouping.
        GNMethodInvocation* undo = undoAt(undoManager, before);
        EXPECT_EQ(selectorOf(undo), c.selector);
        EXPECT_EQ(signatureOf(undo), c.signature);
        EXPECT_TRUE(undo->invoke());
        EXPECT_FALSE(c.isEdited(scale.get()));
    }
    EXPECT_EQ(mask(scale.get(), true), kMajor);
    EXPECT_EQ(textOf(scale->getScaleName()), "Equal Temperament");
}

namespace {

// Every value a whole-scale edit may change, as text.
std::string stateOf(RKToneScale* scale)
{
    // One group per step: scale cents, key cents, then the two mask digits. Step 2 of a fresh
    // scale gives "200.000000/200.000000/11 ". Name, definition state and the flag for key notes
    // are not part of it, so their undo is not tested through this text.
    std::string text;
    for (int32_t i = 0; i < scale->getNotesPerOctave(); ++i)
        text += std::to_string(scale->getScaleNoteCentAtIndex(i)) + "/" + std::to_string(scale->getKeyNoteCentAtIndex(i))
            + "/" + std::to_string(scale->getScaleUsedNotesAtIndex(i)) + std::to_string(scale->getKeyUsedNotesAtIndex(i))
            + " ";
    return text + std::to_string(scale->getScaleBaseNote()) + " " + std::to_string(scale->getKeyBaseNote()) + " "
        + std::to_string(scale->getTuningOffset());
}

// Undoes the registrations from `from` on, newest first, as the manager does.
void undoFrom(GNUndoManager* manager, int32_t from)
{
    // The end is fixed before the loop, as invoking an inverse may add entries behind it, and
    // those must not be undone as well.
    const int32_t to = undoCount(manager);
    // Going backwards matters when an edit sets the same entry twice: the older inverse holds the
    // original value and must run last. ASSERT_TRUE leaves only this helper, not the test that
    // calls it.
    for (int32_t i = to - 1; i >= from; --i)
        ASSERT_TRUE(undoAt(manager, i)->invoke());
}

} // namespace

// Setting a whole scale asks once whether undo records; in an undo tree every
// entry still registers its inverse, so undoing restores each value.
TEST_F(ToneScale, WholeScaleEditsInAnUndoTreeUndoEveryEntry)
{
    GNUndoManager* undoManager = GNUndoManager::create();
    GNRef<InUndoTree<RKToneScale>> scale
        = GNRef<InUndoTree<RKToneScale>>::adopt(InUndoTree<RKToneScale>::allocAndInitInTree(undoManager));
    scale->initWithStepCount(12);
    RKToneScale* other = fresh();
    for (int32_t i = 1; i < 12; ++i)
        other->_setScaleNoteCentAtIndex(static_cast<float>(i) * 98.5f + 3.0f, i);
    // Leaves the other scale with scale base 5 and, through tonic 9, with the notes of C major
    // seen as A minor. The edits below then all have something to change: base 7, key base 10,
    // tonic 2 and the turn from minor to major.
    other->setScaleBaseNoteAndKeyCents(5);
    other->setTonicKeepingKeyNotes(9);

    struct Case {
        const char* name;
        void (*edit)(RKToneScale* scale, RKToneScale* other);
    };
    const Case cases[] = {
        { "takeValuesFromToneScale", [](RKToneScale* s, RKToneScale* o) { s->takeValuesFromToneScale(o); } },
        { "setScaleBaseNoteAndKeyCents", [](RKToneScale* s, RKToneScale*) { s->setScaleBaseNoteAndKeyCents(7); } },
        { "transposeKeyToBaseNote", [](RKToneScale* s, RKToneScale*) { s->transposeKeyToBaseNote(10); } },
        { "setTonicKeepingKeyNotes", [](RKToneScale* s, RKToneScale*) { s->setTonicKeepingKeyNotes(2); } },
        { "switchToRelativeMajorOrMinor", [](RKToneScale* s, RKToneScale*) { s->switchToRelativeMajorOrMinor(); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each edit starts from values that differ from what it sets.
        scale->takeValuesFromToneScale(other);
        // The scale has just taken all values of the other one, so taking them again would change
        // nothing. This odd key cent gives the first case something to overwrite and to restore.
        scale->_setKeyNoteCentAtIndex(-17.0f, 4);
        const std::string before = stateOf(scale.get());
        const int32_t registered = undoCount(undoManager);
        c.edit(scale.get(), other);
        ASSERT_NE(stateOf(scale.get()), before);
        // Only the entries this edit added are undone, not those from the preparation above, so
        // the state must return to exactly what was noted before the edit.
        undoFrom(undoManager, registered);
        EXPECT_EQ(stateOf(scale.get()), before);
    }
}

// A scale that joins an undo tree in the middle of a whole-scale edit
// registers the entries it sets from then on.
TEST_F(ToneScale, AScaleJoiningAnUndoTreeDuringAWholeEditRegistersFromThenOn)
{
    GNUndoManager* undoManager = GNUndoManager::create();
    GNRef<InUndoTree<RKToneScale>> root
        = GNRef<InUndoTree<RKToneScale>>::adopt(InUndoTree<RKToneScale>::allocAndInitInTree(undoManager));
    root->initWithStepCount(12);
    RKToneScale* scale = fresh();
    const int32_t registered = undoCount(undoManager);
    {
        // The guard marks the whole-scale edit for as long as this block lasts. The scale has no
        // tree yet, so the edit begins with the answer that nothing records.
        RKToneScale::WholeScaleEdit edit(scale);
        scale->_setKeyUsedNotesAtIndex(0, 2);
        EXPECT_EQ(undoCount(undoManager), registered);
        scale->_setSuperobject(root.get());
        // Counted after joining, because _setSuperobject may register an entry of its own. The two
        // setters that follow must add exactly two.
        const int32_t joined = undoCount(undoManager);
        scale->_setKeyUsedNotesAtIndex(0, 4);
        scale->_setScaleNoteCentAtIndex(250.0f, 3);
        ASSERT_EQ(undoCount(undoManager), joined + 2);
        EXPECT_EQ(selectorOf(undoAt(undoManager, joined)), std::string("_setKeyUsedNotesAtIndex"));
        EXPECT_EQ(selectorOf(undoAt(undoManager, joined + 1)), std::string("_setScaleNoteCentAtIndex"));
    }
    // The scale leaves the tree before the root is released at the end of the test, so that it is
    // not left pointing at a parent that is gone.
    scale->_setSuperobject(nullptr);
}

namespace {

// One list for the observer to write and the test to read and clear. As a static inside a function
// it is built on first use.
std::vector<std::string>& received()
{
    static std::vector<std::string> names;
    return names;
}

} // namespace

// Notes the names of the notifications it gets in the order they arrive, so that a test can
// compare kind, number and order in one step.
class ToneScaleObserver : public GNObject {
    GN_DECLARE_CLASS(ToneScaleObserver)
public:
    void handleNotification(GNNotification* notification) override
    {
        received().push_back(textOf(notification->getName()));
    }
};

GN_DEFINE_CLASS(ToneScaleObserver, GNObject) { }

TEST_F(ToneScale, NotificationsFollowRealChangesWhileEnabled)
{
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    // Notifications wait in a queue until they are fired. Those left by earlier tests are sent off
    // now, before the observer is there to count them.
    center->fireQueuedNotifications();
    RKToneScale* scale = fresh();
    GNOwned<ToneScaleObserver> observer = ToneScaleObserver::allocAndInit();
    // Registered with this scale as the sender, so edits to other scales leave the list alone.
    for (GNString* name : { RKToneScale::getTuningDidChangeNotificationName(),
             RKToneScale::getKeyStepsDidChangeNotificationName(), RKToneScale::getNameDidChangeNotificationName() })
        center->addObserver(observer, name, scale);

    struct Case {
        void (*edit)(RKToneScale*);
        std::vector<std::string> names;
        const char* why;
    };
    // The names are written out and not taken from the getters, so a changed name string fails
    // this test.
    const std::string tuning = "ToneScaleTuningDidChangeNotification";
    const std::string keySteps = "ToneScaleKeyStepsDidChangeNotification";
    const std::string name = "ToneScaleNameDidChangeNotification";
    // The edits build on each other, since they all work on one scale: the offset is 0 at first,
    // then 5. Notifications of one name from one sender are merged while they are queued, so two
    // changed cents arrive as one.
    const Case cases[] = {
        { [](RKToneScale* s) { s->_setTuningOffset(0.0f); }, {}, "an unchanged value posts nothing" },
        { [](RKToneScale* s) { s->_setTuningOffset(5.0f); }, { tuning }, "a changed tuning" },
        { [](RKToneScale* s) {
             s->_setKeyNoteCentAtIndex(1.0f, 1);
             s->_setScaleNoteCentAtIndex(2.0f, 2);
         },
            { tuning }, "coalesced by name and sender" },
        { [](RKToneScale* s) { s->_setKeyBaseNote(2); }, { keySteps }, "the key" },
        { [](RKToneScale* s) { s->_setScaleName(s->getScaleName()); }, { name }, "the name, even unchanged" },
        { [](RKToneScale* s) { s->_setDefinitionState(2); }, {}, "the definition state posts nothing" },
        { [](RKToneScale* s) {
             // The switch is back on before the queue is fired, and still nothing arrives. So it
             // counts at the moment of the change and not at delivery.
             RKToneScaleNotificationsEnabled = false;
             s->_setTuningOffset(9.0f);
             RKToneScaleNotificationsEnabled = true;
         },
            {}, "switched off" },
        { [](RKToneScale* s) { s->switchToRelativeMajorOrMinor(); }, { keySteps }, "a bulk edit posts once" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        received().clear();
        c.edit(scale);
        center->fireQueuedNotifications();
        EXPECT_EQ(received(), c.names);
    }
    // The observer is taken off the centre before its owner releases it at the end of this scope.
    center->removeObserver(observer, nullptr, nullptr);
}

TEST_F(ToneScale, KeyCentreOnTheCircleOfFifths)
{
    // One fifth is seven semitones, so the position is the pitch class times 7, modulo 12: for 5
    // that is 35, or 11. Values outside the octave wrap, so -1 counts as 11 and gives 77, or 5.
    EXPECT_EQ(RKGetCircleOfFifthsPosition(0), 0);
    EXPECT_EQ(RKGetCircleOfFifthsPosition(7), 1);
    EXPECT_EQ(RKGetCircleOfFifthsPosition(5), 11);
    EXPECT_EQ(RKGetCircleOfFifthsPosition(-1), 5);
    EXPECT_EQ(RKGetCircleOfFifthsPosition(13), 7);

    // The seven steps of a major key lie next to each other on the circle,
    // from its fourth to its seventh; the centre is their middle, two fifths
    // above the tonic.
    for (int32_t key = 0; key < 12; ++key)
        EXPECT_EQ(majorKey(key)->getKeyCenterOnCircleOfFifths(), (2 + RKGetCircleOfFifthsPosition(key)) % 12) << key;
    // A scale without twelve steps has no place on the circle and answers -1. A key without used
    // steps answers 0, which B flat major also has: (2 + 10) % 12.
    EXPECT_EQ(RKToneScale::create()->initWithStepCount(19)->getKeyCenterOnCircleOfFifths(), -1);
    EXPECT_EQ(withKeySteps({})->getKeyCenterOnCircleOfFifths(), 0);
}

TEST_F(ToneScale, KeyChangeStepMaps)
{
    struct Case {
        RKToneScale* from;
        RKToneScale* to;
        int32_t mode;
        std::vector<int32_t> shifts;
        const char* why;
    };
    RKToneScale* cMajor = majorKey(0);
    RKToneScale* cSharpMajor = majorKey(1);
    // The index is the pitch class in the old key and the value the semitones it moves. Mode 1
    // moves only steps of the old key that have to change. In mode 2 every pitch class ends on a
    // step of the new key: for C to G, 1 goes to 2, 3 to 4, 5 to 6, 8 to 9 and 10 to 11.
    const Case cases[] = {
        { cMajor, majorKey(7), 1, { 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0 }, "C to G: F becomes F sharp" },
        { cMajor, majorKey(7), 2, { 0, 1, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0 }, "mode 2 also moves the steps outside both" },
        { cMajor, majorKey(5), 1, { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1 }, "C to F: B becomes B flat" },
        { cMajor, cSharpMajor, 1, { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 }, "a semitone up: everything moves" },
        { cMajor, cSharpMajor, 2, { 1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1 }, "mode 2: only the key's steps" },
        { cMajor, majorKey(0), 1, { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }, "the same key" },
        { cMajor, majorKey(0), 2, { 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0 }, "the same key, mode 2" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        GNStorage* map = c.from->createKeyChangeStepMap(c.to, c.mode);
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(stepMap(map), c.shifts);
    }
    // There is no map without a target key, between keys with different numbers of used steps (7
    // against 3), or where neither key uses a step. The answer is null and not a map of zeros.
    EXPECT_EQ(cMajor->createKeyChangeStepMap(nullptr, 1), nullptr);
    EXPECT_EQ(cMajor->createKeyChangeStepMap(withKeySteps({ 0, 4, 7 }), 1), nullptr);
    EXPECT_EQ(withKeySteps({})->createKeyChangeStepMap(withKeySteps({}), 1), nullptr);
    // Another step count used to be read at twelve pitch classes, past its
    // arrays; it gives no map.
    RKToneScale* seven = RKToneScale::create()->initWithStepCount(7);
    // Uses all seven steps, so that the number of used steps matches C major. Only the different
    // step count is then left as a reason to refuse the map.
    for (int32_t i = 0; i < 7; ++i)
        seven->_setKeyUsedNotesAtIndex(1, i);
    EXPECT_EQ(cMajor->createKeyChangeStepMap(seven, 1), nullptr);
}

TEST_F(ToneScale, RelativeMinorFlagTurnsAMajorScaleIntoItsRelativeMinor)
{
    RKToneScale* scale = fresh();
    scale->setRelativeMinorFlag(true);
    // The flag alone changes nothing; this call works it and clears it. The key base goes from 0
    // to 9, the scale mask becomes minor and the key mask stays, so the signature is still 0.
    scale->prepareAfterDecoding();
    EXPECT_FALSE(scale->isRelativeMinorFlagSet());
    EXPECT_EQ(scale->getKeyBaseNote(), 9);
    EXPECT_EQ(mask(scale, true), kMajor);  // the same pitch classes
    EXPECT_TRUE(scale->isMinor());
    EXPECT_EQ(scale->getKeySignature(), 0);

    RKToneScale* minor = fresh();
    minor->switchToRelativeMajorOrMinor();
    minor->setRelativeMinorFlag(true);
    minor->prepareAfterDecoding();  // not major-like: only the flag goes
    EXPECT_FALSE(minor->isRelativeMinorFlagSet());
    EXPECT_EQ(minor->getKeyBaseNote(), 0);
    EXPECT_EQ(mask(minor, false), kNaturalMinor);
}

namespace {

// What an archive does to the arrays: the reader gets its own copies.
void copyArchivedData(ValueCoder* coder)
{
    // The coder keeps the very objects the scale hands it. Without this exchange the decoded scale
    // would work on the source's arrays, and editing one would change the other.
    for (ValueCoder::Value& value : coder->values) {
        // The cast gives null for the name, the owner, numbers and empty entries, so those are
        // passed over and only the four arrays are replaced.
        if (auto* data = dynamic_cast<GNData*>(value.object.get()))
            value.object = GNData::createWithData(data);
    }
}

RKToneScale* decoded(ValueCoder* coder)
{
    RKToneScale* scale = RKToneScale::create();
    scale->initWithCoder(coder);
    // Awakening has to follow decoding, as with a real unarchiver. After both calls the arrays
    // have been checked and the relative-minor flag has been worked.
    scale->awakeFromCoder(coder);
    return scale;
}

} // namespace

TEST_F(ToneScale, ArchiveRoundTrip)
{
    RKToneScale* source = fresh();
    for (int32_t i = 0; i < 12; ++i)
        source->_setScaleNoteCentAtIndex(100.0f * i + 1.5f * (i % 4), i);
    source->setScaleBaseNoteAndKeyCents(5);
    source->transposeKeyToBaseNote(2);
    source->_setTuningOffset(-3.25f);
    source->_setScaleName(text("Werckmeister"));
    source->_setShouldChangeKeyNotes(false);
    source->_setDefinitionState(1);
    GNOwned<GNModelObject> owner = GNModelObject::allocAndInit();
    source->_setSuperobject(owner);

    GNOwned<ValueCoder> coder = ValueCoder::allocAndInit();
    source->encodeWithCoder(coder);
    EXPECT_EQ(coder->versions["RKToneScale"], 3);
    // The order is part of the format: four arrays and the name, then step count, scale base and
    // key base, the offset, the two flags, the definition state and the owner. The tests below
    // change entries by these positions, for example 5 for the step count and 9 for the
    // relative-minor flag.
    EXPECT_EQ(coder->kinds(), "@@@@@iiifbbir");
    EXPECT_EQ(coder->values[12].object.get(), owner.get());  // the owner only as a reference
    // Archived big-endian: the cents as 32-bit floats, the masks as bytes.
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(static_cast<GNData*>(coder->values[i].object.get())->getSwapEncoding(), i < 2 ? 2 : 0) << i;
    copyArchivedData(coder);

    RKToneScale* read = decoded(coder);
    // All values have been read. One read too few or too many would shift whatever follows the
    // scale in an archive.
    EXPECT_EQ(coder->position, coder->values.size());
    EXPECT_TRUE(read->hasEqualTuning(source));
    EXPECT_TRUE(read->hasSameScaleUsedNotes(source));
    EXPECT_TRUE(read->hasSameKeyUsedNotes(source));
    for (int32_t i = 0; i < 12; ++i)
        EXPECT_EQ(read->getKeyNoteCentAtIndex(i), source->getKeyNoteCentAtIndex(i));
    EXPECT_EQ(read->getScaleBaseNote(), 5);
    EXPECT_EQ(read->getKeyBaseNote(), 2);
    EXPECT_EQ(read->getTuningOffset(), -3.25f);
    EXPECT_EQ(textOf(read->getScaleName()), "Werckmeister");
    EXPECT_FALSE(read->shouldChangeKeyNotes());
    EXPECT_EQ(read->getDefinitionState(), 1);
    EXPECT_EQ(read->getSuperobject(), owner.get());
    EXPECT_EQ(read->getKeySignature(), 2);
    // The read scale owns its arrays: editing it leaves the source alone.
    read->_setScaleNoteCentAtIndex(0.5f, 0);
    EXPECT_EQ(source->getScaleNoteCentAtIndex(0), 0.0f);
}

TEST_F(ToneScale, OlderArchivesAndTheRelativeMinorFlag)
{
    struct Case {
        int32_t version;
        bool relativeMinor;
        int32_t keyBase;
        int32_t definitionState;
        int32_t expectedKeyBase;
        bool minor;
        const char* why;
    };
    const Case cases[] = {
        { 1, false, 7, 0, 7, false, "version 1: no definition state, no superobject" },
        { 2, false, 7, 2, 7, false, "version 2: the definition state" },
        { 3, true, 0, 0, 9, true, "C major with the flag becomes A minor" },
        { 3, true, 7, 0, 4, true, "G major with the flag becomes E minor" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        RKToneScale* source = majorKey(c.keyBase);
        GNOwned<ValueCoder> coder = ValueCoder::allocAndInit();
        source->encodeWithCoder(coder);
        copyArchivedData(coder);
        coder->versions["RKToneScale"] = c.version;
        coder->values[9].number = c.relativeMinor;
        coder->values[11].number = c.definitionState;
        // The later fields sit at the end, so an older archive is made by cutting: version 3 has
        // 13 values, version 2 lacks the owner at 12, and version 1 also lacks the definition
        // state at 11.
        if (c.version < 3)
            coder->values.pop_back();
        if (c.version < 2)
            coder->values.erase(coder->values.begin() + 11);
        RKToneScale* read = decoded(coder);
        // With fewer values in the older versions, this shows that the reader asks for no field
        // that its version does not have.
        EXPECT_EQ(coder->position, coder->values.size());
        EXPECT_EQ(read->getKeyBaseNote(), c.expectedKeyBase);
        EXPECT_EQ(read->isMinor(), c.minor);
        EXPECT_FALSE(read->isRelativeMinorFlagSet());
        EXPECT_TRUE(read->hasSameKeyUsedNotes(source));  // the same pitch classes
        EXPECT_EQ(read->getDefinitionState(), c.version >= 2 ? c.definitionState : 0);
        EXPECT_EQ(read->getSuperobject(), nullptr);
    }
}

// Archives come from outside: arrays that do not hold the declared steps, or
// base notes outside them, must not lead to reads past the arrays. The coder
// is told, so that the read fails; the scale itself is left the default.
TEST_F(ToneScale, DamagedArchivesAreReportedAndLeaveTheDefaultScale)
{
    struct Case {
        void (*damage)(ValueCoder* coder);
        const char* why;
    };
    // Each row spoils one thing. Twelve steps need 48 bytes of cents, so 24 steps would need 96,
    // and 8 bytes hold only two steps. Base notes must lie from 0 to the step count less one.
    const Case cases[] = {
        { [](ValueCoder* c) { c->values[5].number = 24; }, "more steps than the arrays hold" },
        { [](ValueCoder* c) { c->values[5].number = 0; }, "no steps" },
        { [](ValueCoder* c) { c->values[5].number = -12; }, "a negative step count" },
        { [](ValueCoder* c) { c->values[0].object = GNData::createWithLength(8); }, "a short cents array" },
        { [](ValueCoder* c) { c->values[3].object = nullptr; }, "a missing mask" },
        { [](ValueCoder* c) { c->values[2].object = text("not data"); }, "an object of another class" },
        { [](ValueCoder* c) { c->values[6].number = 12; }, "a scale base note outside the steps" },
        { [](ValueCoder* c) { c->values[7].number = -1; }, "a negative key base note" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        LogCapture log;
        // E flat major with the flag set differs from the default in its key mask and its flag, so
        // anything kept from the damaged archive shows in the checks below.
        RKToneScale* source = majorKey(3);
        source->setRelativeMinorFlag(true);
        GNOwned<ValueCoder> coder = ValueCoder::allocAndInit();
        source->encodeWithCoder(coder);
        copyArchivedData(coder);
        c.damage(coder);
        RKToneScale* read = decoded(coder);
        EXPECT_TRUE(log.contains("is damaged; the default scale is used."));
        ASSERT_NE(coder->getErrorMessage(), nullptr);
        EXPECT_NE(textOf(coder->getErrorMessage()).find("RKToneScale: the archived scale of"), std::string::npos);
        EXPECT_EQ(read->getNotesPerOctave(), 12);
        EXPECT_EQ(read->getKeyBaseNote(), 0);
        EXPECT_EQ(mask(read, true), kMajor);
        // The default scale must be ready for use and not merely have the right numbers: a search
        // by cents runs over its arrays.
        EXPECT_EQ(read->getKeyStepIndexForCents(6049), 60);
        EXPECT_FALSE(read->isRelativeMinorFlagSet());
    }
}

namespace {

// The own tone-scale file: a bare object-graph stream of the scale, in a
// folder of its own.
class ToneScaleFile : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        // mkdtemp writes the chosen name over the six X characters, so this has to be a writable
        // array and not a pointer to a literal. The unique name keeps test runs side by side from
        // sharing a folder.
        char pattern[] = "/tmp/rk-tonescale-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        _folder = pattern;
    }
    void TearDown() override
    {
        std::filesystem::remove_all(_folder);
        PoolTest::TearDown();
    }
    GNFilePath* path(const char* name)
    {
        return GNFilePath::createWithPosixPath(GNString::createWithCString((_folder + "/" + name).c_str()));
    }
    std::string _folder;
};

std::vector<uint8_t> bytesOfFile(const std::string& file)
{
    GNData* data = GNData::createWithContentsOfFilePath(
        GNFilePath::createWithPosixPath(GNString::createWithCString(file.c_str())));
    // A file that cannot be read gives an empty vector, which then fails in the checks on the
    // stream head and not here.
    if (!data)
        return {};
    const auto* bytes = static_cast<const uint8_t*>(data->bytes());
    return std::vector<uint8_t>(bytes, bytes + data->getLength());
}

int32_t nextInt(GNTypedStream* stream)
{
    // Starts with a number no test expects, so a failed read also fails the comparison in the
    // caller and is not mistaken for a stored 0.
    int32_t value = -12345;
    EXPECT_TRUE(stream->readInt(&value));
    return value;
}

} // namespace

TEST_F(ToneScaleFile, FileHoldsTheScaleItsArraysAndNameButNotItsOwner)
{
    RKToneScale* source = RKToneScale::create()->initWithStepCount(12);
    for (int32_t i = 0; i < 12; ++i)
        source->_setScaleNoteCentAtIndex(100.0f * i + 1.5f * (i % 4), i);
    source->setScaleBaseNoteAndKeyCents(5);
    source->transposeKeyToBaseNote(2);
    source->_setTuningOffset(-3.25f);
    source->_setScaleName(GNString::createWithCString("Werckmeister"));
    source->_setShouldChangeKeyNotes(false);
    source->_setDefinitionState(2);
    GNOwned<GNModelObject> owner = GNModelObject::allocAndInit();
    source->_setSuperobject(owner);

    ASSERT_TRUE(GNArchiver::create()->writeRootObjectToFilePath(source, path("Werckmeister.sts")));
    const std::vector<uint8_t> file = bytesOfFile(_folder + "/Werckmeister.sts");
    GraphStreamHead head = readGraphStreamHead(GNData::createWithBytes(file.data(), file.size()));
    ASSERT_TRUE(head.valid);
    EXPECT_EQ(head.versions["RKToneScale"], 3);
    // The scale, its name (immutable objects come first) and its four arrays.
    ASSERT_EQ(head.objectClasses,
        (std::vector<std::string> { "RKToneScale", "GNString", "GNData", "GNData", "GNData", "GNData" }));
    // Objects are numbered from 1 in the order of the class list above: 1 is the scale, 2 the
    // name, 3 to 6 the arrays. The reads must follow the order of writing, because each one moves
    // the stream on.
    EXPECT_EQ(nextInt(head.values), 3);  // the arrays, then the name
    EXPECT_EQ(nextInt(head.values), 4);
    EXPECT_EQ(nextInt(head.values), 5);
    EXPECT_EQ(nextInt(head.values), 6);
    EXPECT_EQ(nextInt(head.values), 2);
    // The step count, then the scale base 5 and the key base 2 set above.
    EXPECT_EQ(nextInt(head.values), 12);
    EXPECT_EQ(nextInt(head.values), 5);
    EXPECT_EQ(nextInt(head.values), 2);
    float offset = 0;
    ASSERT_TRUE(head.values->readFloat(&offset));
    EXPECT_EQ(offset, -3.25f);
    char relativeMinor = 0;
    char changesKeyNotes = 0;
    ASSERT_TRUE(head.values->readChar(&relativeMinor));
    ASSERT_TRUE(head.values->readChar(&changesKeyNotes));
    EXPECT_EQ(relativeMinor, 'N');
    EXPECT_EQ(changesKeyNotes, 'N');
    EXPECT_EQ(nextInt(head.values), 2);  // definition state
    EXPECT_EQ(nextInt(head.values), 0);  // the owner lies outside the file
    // The name's values, then the scale cents: 32-bit big-endian floats.
    EXPECT_EQ(nextInt(head.values), 1);
    // Twelve letters and the closing zero, which is stored with the text.
    char name[13] = {};
    ASSERT_TRUE(head.values->readBytes(name, 13));
    EXPECT_STREQ(name, "Werckmeister");
    char nameIsMutable = 0;
    ASSERT_TRUE(head.values->readChar(&nameIsMutable));
    EXPECT_EQ(nextInt(head.values), 2);
    EXPECT_EQ(nextInt(head.values), 1);
    // Twelve cents of four bytes each.
    EXPECT_EQ(nextInt(head.values), 48);
    std::vector<uint8_t> cents(48);
    ASSERT_TRUE(head.values->readBytes(cents.data(), 48));
    std::vector<uint8_t> expected;
    for (int32_t i = 0; i < 12; ++i) {
        std::vector<uint8_t> one = bigEndianFloats({ source->getScaleNoteCentAtIndex(i) });
        expected.insert(expected.end(), one.begin(), one.end());
    }
    EXPECT_EQ(cents, expected);

    GNUnarchiver* unarchiver = GNUnarchiver::create();
    // The unarchiver is told by name which class it may create before it decodes.
    unarchiver->allowClassname("RKToneScale");
    auto* read = dynamic_cast<RKToneScale*>(unarchiver->decodeRootObjectFromFile(path("Werckmeister.sts")));
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->hasEqualTuning(source));
    EXPECT_TRUE(read->hasSameScaleUsedNotes(source));
    EXPECT_TRUE(read->hasSameKeyUsedNotes(source));
    for (int32_t i = 0; i < 12; ++i)
        EXPECT_EQ(read->getKeyNoteCentAtIndex(i), source->getKeyNoteCentAtIndex(i));
    EXPECT_EQ(read->getScaleBaseNote(), 5);
    EXPECT_EQ(read->getKeyBaseNote(), 2);
    EXPECT_EQ(read->getTuningOffset(), -3.25f);
    EXPECT_EQ(textOf(read->getScaleName()), "Werckmeister");
    EXPECT_FALSE(read->shouldChangeKeyNotes());
    EXPECT_EQ(read->getDefinitionState(), 2);
    EXPECT_EQ(read->getSuperobject(), nullptr);
    EXPECT_EQ(read->getKeySignature(), source->getKeySignature());
    // The comparison goes through a search and not only through getters, which shows that the
    // cents read back are in the byte order the scale computes with.
    EXPECT_EQ(read->getKeyStepIndexForCents(6049), source->getKeyStepIndexForCents(6049));
}

// The owner comes back when the archive holds it; the relative-minor flag is
// worked by the unarchiver's awakening.
TEST_F(ToneScaleFile, OwnerInTheGraphAndTheRelativeMinorFlag)
{
    GNModelObject* owner = GNModelObject::create();
    RKToneScale* scale = RKToneScale::create()->initWithStepCount(12);
    scale->_setSuperobject(owner);
    scale->setRelativeMinorFlag(true);
    // The owner stands before the scale in the list, so it is item 0 after reading. The scale's
    // reference must lead to that new object, not to the one in memory here.
    auto* read = binaryRoundTrip<GNList>(GNList::createWithObjects(owner, scale), { "RKToneScale", "GNModelObject" });
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->getCount(), 2);
    auto* readScale = dynamic_cast<RKToneScale*>(read->getObjectAtIndex(1));
    ASSERT_NE(readScale, nullptr);
    EXPECT_EQ(readScale->getSuperobject(), read->getObjectAtIndex(0));
    EXPECT_FALSE(readScale->isRelativeMinorFlagSet());
    EXPECT_EQ(readScale->getKeyBaseNote(), 9);
    EXPECT_TRUE(readScale->isMinor());
    EXPECT_EQ(readScale->getKeySignature(), 0);
    EXPECT_EQ(readScale->getKeyStepIndexForCents(6049), 60);  // the arrays are in use
}

// Files of older programs, written value by value: version 1 has no
// definition state, version 2 no owner.
TEST_F(ToneScaleFile, OlderVersionsAreRead)
{
    for (int32_t version : { 1, 2, 3 }) {
        SCOPED_TRACE(version);
        std::vector<uint8_t> cents;
        std::vector<uint8_t> used(12, 0);
        for (int32_t i = 0; i < 12; ++i) {
            std::vector<uint8_t> one = bigEndianFloats({ 100.0f * i });
            cents.insert(cents.end(), one.begin(), one.end());
        }
        for (int32_t step : { 0, 2, 4, 5, 7, 9, 11 })
            used[static_cast<size_t>(step)] = 1;
        std::vector<uint8_t> keyUsed(12, 0);  // G major: F sharp instead of F
        for (int32_t step : { 0, 2, 4, 6, 7, 9, 11 })
            keyUsed[static_cast<size_t>(step)] = 1;
        // Builds the stream by hand: a table of classes with their versions, then for each object
        // the number of its class. 1, 2, 3, 3, 3, 3 means one scale, one string and four data
        // objects, numbered 1 to 6 in that order.
        GNData* data = handWrittenGraph({ { "RKToneScale", version }, { "GNString", 3 }, { "GNData", 0 } },
            { 1, 2, 3, 3, 3, 3 }, [&](GNTypedStream* stream) {
                // Object numbers of the four arrays and the name, then 12 steps, scale base 0 and
                // key base 7.
                for (int32_t number : { 3, 4, 5, 6, 2, 12, 0, 7 })
                    stream->writeInt(number);
                stream->writeFloat(1.5f);
                writeArchivedBool(stream, false);
                writeArchivedBool(stream, false);
                // These fields are written only from the version that introduced them. An extra or
                // missing number would shift the string and the arrays that follow.
                if (version >= 2)
                    stream->writeInt(1);
                if (version >= 3)
                    stream->writeInt(0);
                // The contents of the other objects follow the scale's own fields in the order of
                // their numbers: the name is object 2, the arrays are 3 to 6.
                writeArchivedString(stream, "Old");
                writeArchivedData(stream, 2, cents);
                writeArchivedData(stream, 2, cents);
                writeArchivedData(stream, 0, used);
                writeArchivedData(stream, 0, keyUsed);
            });
        auto* read = dynamic_cast<RKToneScale*>(unarchivedGraph(data, { "RKToneScale" }));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(textOf(read->getScaleName()), "Old");
        EXPECT_EQ(read->getKeyBaseNote(), 7);
        EXPECT_EQ(read->getKeySignature(), 1);
        EXPECT_EQ(read->getTuningOffset(), 1.5f);
        EXPECT_FALSE(read->shouldChangeKeyNotes());
        // Version 1 has no such field, so the scale keeps 0; from version 2 on it is the 1 written
        // above.
        EXPECT_EQ(read->getDefinitionState(), version >= 2 ? 1 : 0);
        EXPECT_EQ(read->getKeyNoteCentAtIndex(11), 1100.0f);
        EXPECT_EQ(read->getKeyStepIndexForCents(6049), 60);
    }
}

// A scale archived before anyone set it up holds no steps and no arrays:
// nothing is damaged, it reads as the default scale.
TEST_F(ToneScaleFile, AScaleNeverSetUpReadsAsTheDefault)
{
    GNUnarchiver* reader = GNUnarchiver::create();
    reader->allowClassname("RKToneScale");
    auto* read = dynamic_cast<RKToneScale*>(reader->getRootObjectForData(archivedGraph(RKToneScale::create())));
    ASSERT_NE(read, nullptr);
    // No steps together with no arrays is a valid state. It is the contrast to the damaged case
    // above, where the step count is 0 but the arrays are there.
    EXPECT_EQ(reader->getErrorMessage(), nullptr);
    EXPECT_EQ(read->getNotesPerOctave(), 12);
    EXPECT_EQ(read->getKeyNoteCentAtIndex(11), 1100.0f);
}

// A damaged file read by the unarchiver: the arrays are checked once they
// hold their bytes, and the read fails with the scale's message.
TEST_F(ToneScaleFile, DamagedFilesFailTheReadWithTheScalesMessage)
{
    struct Case {
        int32_t steps;
        size_t centsBytes;
        int32_t keyBase;
        bool damaged;
        const char* why;
    };
    // For twelve steps the cents need 48 bytes; 40 hold only ten. Thirteen steps would need 52
    // bytes and thirteen mask entries. A key base of 12 is just past the last valid one, 11.
    const Case cases[] = {
        { 12, 48, 3, false, "intact" },
        { 12, 40, 3, true, "a short cents array" },
        { 13, 48, 3, true, "more steps than the arrays hold" },
        { 12, 48, 12, true, "a key base note outside the steps" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // All cents are 0 and the intact row still reads well, so the check concerns sizes and
        // ranges, not the cents themselves.
        const std::vector<uint8_t> cents(c.centsBytes, 0);
        // With all twelve steps used the scale is not major-like. In the intact row the
        // relative-minor flag is therefore only cleared, and no minor scale is made of it.
        const std::vector<uint8_t> used(12, 1);
        GNData* data = handWrittenGraph({ { "RKToneScale", 3 }, { "GNString", 3 }, { "GNData", 0 } },
            { 1, 2, 3, 3, 3, 3 }, [&](GNTypedStream* stream) {
                for (int32_t number : { 3, 4, 5, 6, 2, c.steps, 0, c.keyBase })
                    stream->writeInt(number);
                stream->writeFloat(0.0f);
                writeArchivedBool(stream, true);  // relative minor: dropped with the damage
                writeArchivedBool(stream, true);
                stream->writeInt(2);
                stream->writeInt(0);
                writeArchivedString(stream, "Broken");
                writeArchivedData(stream, 2, cents);
                writeArchivedData(stream, 2, cents);
                writeArchivedData(stream, 0, used);
                writeArchivedData(stream, 0, used);
            });
        LogCapture log;
        GNUnarchiver* reader = GNUnarchiver::create();
        reader->allowClassname("RKToneScale");
        auto* read = dynamic_cast<RKToneScale*>(reader->getRootObjectForData(data));
        EXPECT_EQ(log.contains("is damaged; the default scale is used."), c.damaged);
        if (c.damaged) {
            // Here the caller gets no scale at all, since a reported error fails the whole read.
            // The tests with ValueCoder hold the scale itself and so can see the default it was
            // left with.
            EXPECT_EQ(read, nullptr);
            ASSERT_NE(reader->getErrorMessage(), nullptr);
            // The message names the step count as the archive declares it, so it reads 13 in the
            // third row although the arrays hold twelve.
            EXPECT_EQ(textOf(reader->getErrorMessage()),
                "RKToneScale: the archived scale of " + std::to_string(c.steps) + " steps is damaged.");
        } else {
            ASSERT_NE(read, nullptr);
            EXPECT_EQ(textOf(read->getScaleName()), "Broken");
            EXPECT_EQ(read->getNotesPerOctave(), 12);
            EXPECT_FALSE(read->isRelativeMinorFlagSet());
        }
    }
}
