/*
 * Checks how a bar time definition turns its signature, tempo and start time into beat and bar
 * lengths, quanta, quarters and positions, and how it edits, splits, copies, undoes and archives
 * them. Most tests build a definition, change it through its setters and compare the derived
 * values with numbers worked out by hand. A bar with sixteenths of two different lengths serves
 * wherever individual beats matter. The archive tests either write and read back a definition or
 * feed a list of typed values to a coder, and the last test works on the plain value struct alone.
 */
#include "Common/Model/SVBarTimeDefinition.h"

#include "Common/Model/SVTimeTrack.h"

#include "GNFoundation/GNArchiver.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNStorage.h"
#include "GNFoundation/GNUnarchiver.h"
#include "GNFoundation/GNUndoManager.h"

#include "tests/support/EditingContextHelpers.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TimeTrackHelpers.h"
#include "tests/support/UndoTreeHelpers.h"
#include "tests/support/ValueCoder.h"

#include <cmath>
#include <vector>

namespace {

// Adds nothing to PoolTest and gives the tests their suite name. The last test uses plain values
// and does without it.
class BarTimeDefinition : public PoolTest { };

// A 4/4 bar at 120 bpm (2 s) whose first half is played faster: eight
// sixteenths of 3/32 s (160 bpm), then eight of 5/32 s (96 bpm); binary
// fractions, so that sums are exact.
std::vector<double> unevenBar()
{
    // Entries are times from the start of the bar, so 16 sixteenths need 17 entries: the leading
    // 0.0 and the end of each one. The first eight add up to 0.75 s and the other eight to 1.25 s,
    // so the last entry is 2.0, the nominal length of the bar.
    std::vector<double> beats { 0.0 };
    for (int i = 0; i < 16; ++i)
        beats.push_back(beats.back() + (i < 8 ? 0.09375 : 0.15625));
    return beats;
}

SVBarTimeDefinition* definitionWithUnevenBar(double start)
{
    // The nominal values stay at 4/4 and 120 bpm. They still apply outside the first bar, which is
    // where the tests expect the uneven entries to stop counting.
    SVBarTimeDefinition* definition = definitionWith(4, 4, 120.0, start);
    const std::vector<double> beats = unevenBar();
    definition->_setIndividualBeats(
        SVBarTimeDefinition::createIndividualBeats(beats.data(), static_cast<int32_t>(beats.size())));
    return definition;
}

std::vector<int32_t> groupingOf(SVBarTimeDefinition* definition)
{
    // A missing list and an empty one both give an empty vector, so a table row can write "no
    // grouping" as {}.
    std::vector<int32_t> quanta;
    if (GNList* list = definition->getGroupingList())
        for (int32_t i = 0; i < list->getCount(); ++i)
            quanta.push_back(static_cast<GNNumber*>(list->getObjectAtIndex(i))->getIntValue());
    return quanta;
}

// One value of an archive written by hand.
ValueCoder::Value V(char kind, int32_t number = 0, double real = 0.0, GNObject* object = nullptr)
{
    // The kind tells which field counts: in the lists below 'i' and 'b' entries carry the number,
    // 'f' and 'd' the real, '@' the object, and 'r' is left with the defaults.
    ValueCoder::Value value;
    value.kind = kind;
    value.number = number;
    value.real = real;
    value.object = object;
    return value;
}

} // namespace

TEST_F(BarTimeDefinition, ANewDefinitionIsFourFourAtOneHundredTwenty)
{
    // At 120 bpm a quarter lasts 60 / 120 = 0.5 s and holds 3072 quanta. A bar of four is 2.0 s
    // and 12288 quanta, a sixteenth is 3072 / 4 = 768, and 768 / 32 makes 24 ticks to the
    // sixteenth. These values are exact in binary, hence the plain comparisons.
    SVBarTimeDefinition* definition = SVBarTimeDefinition::create();
    EXPECT_EQ(definition->getSecondsPerBeat(), 0.5);
    EXPECT_EQ(definition->getSecondsPerBar(), 2.0);
    EXPECT_EQ(definition->getQuantaPerBeat(), 3072);
    EXPECT_EQ(definition->getQuantaPerBar(), 12288);
    EXPECT_EQ(definition->getQuantaPerSixteenth(), 768);
    EXPECT_EQ(definition->getQuantaPerTick(), 32);
    EXPECT_EQ(definition->getStartQuanta(), 0);
    EXPECT_EQ(definition->getBarCount(), 0);
    EXPECT_TRUE(definition->isOnlyBarTimeDefinition());
    // With no definition after this one, -1.0 stands in for the time of the next, so callers must
    // not take it for a position.
    EXPECT_EQ(definition->getNextExternalTime(), -1.0);
}

TEST_F(BarTimeDefinition, SignaturesGiveBeatLengthsAndGrouping)
{
    // The tempo counts quarters whatever the denominator: at 120 an eighth lasts 0.25 s and a bar
    // of 6/8 takes 6 * 0.25 = 1.5 s. An eighth is 1536 quanta, so a group of three is 4608.
    struct Case {
        const char* name;
        int32_t numerator, denominator;
        bool triplets;
        double secondsPerBeat, secondsPerBar;
        // The single grouping value and the list are separate results and may differ. For 3/4 the
        // value stays at the beat, 3072, while the list holds the whole bar, 3 * 3072 = 9216. For
        // plain 4/4 the value is again the beat but the list is empty.
        int32_t groupingQuanta;
        std::vector<int32_t> grouping;
    };
    const Case cases[] = {
        { "6/8: three eighths group", 6, 8, false, 0.25, 1.5, 4608, { 4608 } },
        { "3/4: the bar groups, the beat stays", 3, 4, false, 0.5, 1.5, 3072, { 9216 } },
        { "4/4 with triplets: the beat", 4, 4, true, 0.5, 2.0, 3072, { 3072 } },
        { "4/4: no grouping", 4, 4, false, 0.5, 2.0, 3072, {} },
        { "12/8 with triplets: both", 12, 8, true, 0.25, 3.0, 4608, { 4608, 1536 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SVBarTimeDefinition* definition = definitionWith(c.numerator, c.denominator, 120.0, 0.0);
        // The triplet flag is set after the definition is built, so the grouping read below must
        // follow the setter and not just the initial values.
        definition->_setTriplets(c.triplets);
        EXPECT_DOUBLE_EQ(definition->getSecondsPerBeat(), c.secondsPerBeat);
        EXPECT_DOUBLE_EQ(definition->getSecondsPerBar(), c.secondsPerBar);
        EXPECT_EQ(definition->getGroupingQuanta(), c.groupingQuanta);
        EXPECT_EQ(groupingOf(definition), c.grouping);
    }
}

TEST_F(BarTimeDefinition, SubquantaAreThirdsOfGroupsElseHalves)
{
    SVBarTimeDefinition* triplets = definitionWith(4, 4, 120.0, 0.0);
    triplets->_setTriplets(true);
    SVBarTimeDefinition* plain = definitionWith(4, 4, 120.0, 0.0);
    // 3072 / 3 = 1024 with triplets and 3072 / 2 = 1536 without.
    EXPECT_EQ(triplets->getSubquantaForQuanta(3072), 1024);
    EXPECT_EQ(plain->getSubquantaForQuanta(3072), 1536);
    // The capture has to exist before the call whose message it is to hold. Half of one quantum
    // would be 0 in integers; the result is held at 1 and the message reports it.
    LogCapture log;
    EXPECT_EQ(plain->getSubquantaForQuanta(1), 1);
    EXPECT_TRUE(log.contains("SVBarTimeDefinition::getSubquantaForQuanta QUANTA TOO SMALL!"));
}

TEST_F(BarTimeDefinition, DenominatorsSnapToPowersOfTwo)
{
    // Rounded in the exponent: 5 lies below 2^2.5 and goes to 4.
    const std::pair<int32_t, int32_t> cases[] = {
        { 3, 4 }, { 5, 4 }, { 6, 8 }, { 7, 8 }, { 12, 16 }, { 0, 1 }, { -3, 1 }, { 1, 1 }, { 16, 16 }, { 2, 2 },
    };
    // One definition takes all the values in turn, so each result must depend on the given number
    // and not on the denominator stored before it. For example, 6 lies above 2^2.5 (about 5.66)
    // and goes to 8, while zero and negative numbers end at 1.
    SVBarTimeDefinition* definition = SVBarTimeDefinition::create();
    for (const auto& [given, stored] : cases) {
        SCOPED_TRACE(given);
        definition->_setSignatureDenom(given);
        EXPECT_EQ(definition->getSignatureDenom(), stored);
    }
}

TEST_F(BarTimeDefinition, QuantaForTimeRoundToTheGridFromTheStart)
{
    // One second holds 2 * 3072 = 6144 quanta at this tempo, and quanta count from the start at
    // 10.0 s, negative before it.
    SVBarTimeDefinition* definition = definitionWith(4, 4, 120.0, 10.0);
    struct Case {
        const char* name;
        int32_t grid;
        double time;
        int32_t quanta;
    };
    // 0.0625 s is 384 quanta, exactly half of the 768 grid, and goes up to 768; 0.062 s is about
    // 381 and goes down to 0. The same half step before the start gives -384 and goes to -768, so
    // ties move away from zero on both sides.
    const Case cases[] = {
        { "grid 0 acts as grid 1", 0, 10.0 + 1.0 / 6144.0, 1 },
        { "half a sixteenth after the start rounds up", 768, 10.0625, 768 },
        { "just under half rounds down", 768, 10.062, 0 },
        { "half a sixteenth before rounds away from the start", 768, 9.9375, -768 },
        { "one beat", 3072, 10.5, 3072 },
        { "two bars before", 12288, 6.0, -24576 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(definition->getQuantaForTime(c.grid, c.time), c.quanta);
    }
}

TEST_F(BarTimeDefinition, QuartersAndTimesAreInverseWithAndWithoutIndividualBeats)
{
    // Both definitions start at 1.0 s, not at zero, so a conversion that left out the start would
    // show up.
    SVBarTimeDefinition* nominal = definitionWith(4, 4, 120.0, 1.0);
    SVBarTimeDefinition* uneven = definitionWithUnevenBar(1.0);
    struct Case {
        const char* name;
        SVBarTimeDefinition* definition;
        double quarters;
        double time;
    };
    // Nominally a quarter is 0.5 s: 9 quarters give 1.0 + 4.5 = 5.5. In the uneven bar one quarter
    // is four short sixteenths, 4 * 0.09375 = 0.375 s, and an eighth of a quarter is half a
    // sixteenth, found by interpolation. Three quarters end at 0.75 + 0.625 = 1.375 s after the
    // start. Six quarters are the 2 s bar plus two nominal quarters, 1.0 + 2.0 + 1.0 = 4.0.
    const Case cases[] = {
        { "nominal, first bar", nominal, 1.5, 1.75 },
        { "nominal, later bar", nominal, 9.0, 5.5 },
        { "nominal, before the start", nominal, -1.0, 0.5 },
        { "uneven, fast first half", uneven, 1.0, 1.375 },
        { "uneven, between sixteenths", uneven, 0.125, 1.046875 },
        { "uneven, slow second half", uneven, 3.0, 2.375 },
        { "uneven, after the first bar: nominal", uneven, 6.0, 4.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each pair is checked in both directions, so a change to one conversion has to be matched
        // in the other.
        EXPECT_NEAR(c.definition->getTimeForQuarters(c.quarters), c.time, 1e-9);
        EXPECT_NEAR(c.definition->getQuartersForTime(c.time), c.quarters, 1e-9);
    }
}

TEST_F(BarTimeDefinition, IndividualBeatsBendTempoAndBeats)
{
    SVBarTimeDefinition* uneven = definitionWithUnevenBar(0.0);
    // Four sixteenths of 0.09375 s make a quarter of 0.375 s, and 60 / 0.375 = 160 bpm. In the
    // second half a quarter is 0.625 s, which gives 96. At 2.5 s the first bar is over and the
    // nominal 120 returns.
    EXPECT_DOUBLE_EQ(uneven->getTempoAtTime(0.3), 160.0);
    EXPECT_DOUBLE_EQ(uneven->getTempoAtTime(1.5), 96.0);
    EXPECT_EQ(uneven->getTempoAtTime(2.5), 120.0);
    EXPECT_DOUBLE_EQ(uneven->getSecondsPerQuarterAtTime(1.5), 0.625);
    // A beat in 4/4 spans four entries: beat 1 is entry 4 at 0.375 s, and beat 3 is entry 12 at
    // 0.75 + 0.625 = 1.375 s.
    EXPECT_EQ(uneven->getTimeOfBeat(1), 0.375);
    EXPECT_EQ(uneven->getTimeOfBeat(3), 1.375);
    // Before the start there is no entry: the nominal beat.
    EXPECT_EQ(uneven->getTimeOfBeat(-1), -0.5);
    EXPECT_EQ(uneven->getLongestBeatDuration(), 0.625);

    // Starts at -1, a value that none of the checks expects, so an index left unwritten fails the
    // first comparison.
    int32_t index = -1;
    EXPECT_EQ(uneven->getBeatStartBeforeTime(1.0, &index), 0.75);
    EXPECT_EQ(index, 2);
    // Exactly between beats 2 (0.75 s) and 3 (1.375 s) the earlier one wins.
    EXPECT_EQ(uneven->getNearestBeat(1.0625, &index), 0.75);
    EXPECT_EQ(index, 2);
    // The midpoint between the two beats is 1.0625 s, so 1.1 is already closer to beat 3.
    EXPECT_EQ(uneven->getNearestBeat(1.1, &index), 1.375);
    EXPECT_EQ(index, 3);
}

TEST_F(BarTimeDefinition, BeatsAndBarsAroundTheStart)
{
    // Bars last 1.5 s here, with bar lines at 2.5, 4.0 and 5.5 and beats every 0.5 s.
    SVBarTimeDefinition* definition = definitionWith(3, 4, 120.0, 4.0);
    struct Case {
        const char* name;
        double time;
        double beatStart;
        // Counted within its bar, so the beat at 5.5 is 0 and the one at 3.5, before the start, is
        // 2.
        int32_t beatIndex;
        double nearestBeat;
        // Counted on from the start of the definition and not wrapped at the bar line: the same
        // beat at 5.5 is 3 here.
        int32_t nearestIndex;
        double barStart;
        // True for the bar that begins at the definition's start. The bar before it and the bars
        // after it give false.
        bool firstBar;
    };
    const Case cases[] = {
        { "on the start", 4.0, 4.0, 0, 4.0, 0, 4.0, true },
        { "inside the second beat", 4.6, 4.5, 1, 4.5, 1, 4.0, true },
        { "fourth beat is the next bar's first", 5.6, 5.5, 0, 5.5, 3, 5.5, false },
        { "a hair before the start: last beat of the bar before", 3.9, 3.5, 2, 4.0, 0, 2.5, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop so that no case inherits the index of the one before.
        int32_t index = -1;
        EXPECT_NEAR(definition->getBeatStartBeforeTime(c.time, &index), c.beatStart, 1e-9);
        EXPECT_EQ(index, c.beatIndex);
        EXPECT_NEAR(definition->getNearestBeat(c.time, &index), c.nearestBeat, 1e-9);
        EXPECT_EQ(index, c.nearestIndex);
        bool firstBar = false;
        EXPECT_NEAR(definition->getBarStartBeforeTime(c.time, &firstBar), c.barStart, 1e-9);
        EXPECT_EQ(firstBar, c.firstBar);
    }
    int32_t bar = -1;
    int32_t beat = -1;
    // A time on a bar line belongs to the bar that starts there.
    definition->getBarAndBeatForTime(4.0 + 3 * 1.5, &bar, &beat);
    // Three whole bars have passed, and bars and beats both count from zero here.
    EXPECT_EQ(bar, 3);
    EXPECT_EQ(beat, 0);
}

TEST_F(BarTimeDefinition, TempoAroundTheAnchorKeepsTheAnchorsPosition)
{
    SVBarTimeDefinition* definition = definitionWithUnevenBar(0.0);
    // The anchor lies two bars after the start: four quarters in the uneven bar and four nominal
    // ones, so eight in all.
    definition->_setExternalTimeAnchor(4.0);
    // Must be read before the tempo changes, because it is the position that the change has to
    // preserve.
    const double quartersAtAnchor = definition->getQuartersForTime(4.0);
    // At 240 bpm the eight quarters up to the anchor take 2 s instead of 4, so the start has to
    // move from 0.0 to 4.0 - 2.0 = 2.0 for the anchor to keep its place. The previous start moves
    // along with it.
    definition->setTempoAroundAnchor(240.0);
    EXPECT_EQ(definition->getTempo(), 240.0);
    EXPECT_DOUBLE_EQ(definition->getExternalTime(), 2.0);
    EXPECT_DOUBLE_EQ(definition->getPrevExternalTime(), 2.0);
    EXPECT_DOUBLE_EQ(definition->getQuartersForTime(4.0), quartersAtAnchor);
    // The individual beats scale with the tempo: the bar is 1 s now.
    auto* beats = static_cast<double*>(definition->getIndividualBeats()->getBytes());
    // The last of the 17 entries is the length of the bar: 2.0 * 120 / 240 = 1.0.
    EXPECT_DOUBLE_EQ(beats[16], 1.0);
    // Clamped to 15 .. 960.
    definition->setTempoAroundAnchor(5000.0);
    EXPECT_EQ(definition->getTempo(), 960.0);
    // The combined setter applies the same limits, so 1 bpm is raised to 15.
    definition->setSignatureTempoAndTime(4, 4, 1.0, 0.0);
    EXPECT_EQ(definition->getTempo(), 15.0);
}

TEST_F(BarTimeDefinition, FittingTheTempoToTheNextDefinition)
{
    struct Case {
        const char* name;
        double span;
        // Zero leaves the number of bars to the method, which derives it from the current tempo.
        int32_t bars;
        double tempo;
        bool fits;
    };
    // At 120 a bar is 2 s. Nine seconds hold 4.5 bars, taken as five, and 5 bars * 4 beats * 60 /
    // 9 s gives 133.33 bpm. One bar in 0.1 s would need 2400 bpm and one in 60 s would need 4;
    // both are held at the limit, and false says that the bars do not fill the span.
    const Case cases[] = {
        { "ten seconds hold five bars at 120", 10.0, 0, 120.0, true },
        { "nine seconds: the nearest count is five", 9.0, 0, 133.33333333333334, true },
        { "bars given", 8.0, 2, 60.0, true },
        { "a tenth of a second for a bar clamps", 0.1, 1, 960.0, false },
        { "one bar in a minute clamps low", 60.0, 1, 15.0, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a new track, since fitting changes the tempo of its first definition and
        // the next bar count would be derived from that.
        SVTimeTrack* track = SVTimeTrack::create();
        SVBarTimeDefinition* first = track->getFirstBarTimeDefinition();
        track->_addBarPosition(definitionWith(4, 4, 120.0, c.span));
        EXPECT_EQ(first->fitTempoToNextBarTimeDefinition(c.bars), c.fits);
        EXPECT_NEAR(first->getTempo(), c.tempo, 1e-9);
    }
    // Without a following definition there is nothing to fit to, and this counts as success.
    EXPECT_TRUE(SVBarTimeDefinition::create()->fitTempoToNextBarTimeDefinition(3));
}

TEST_F(BarTimeDefinition, SplittingAtTheNearestBarLine)
{
    // Bar lines fall at 1.0, 3.0 and 5.0. Half a beat is 0.25 s, and 2.7 is 0.3 s short of the
    // line at 3.0.
    SVBarTimeDefinition* alone = definitionWith(4, 4, 120.0, 1.0);
    // Within the first bar, allowing half a beat: nothing.
    EXPECT_EQ(alone->splitAtTime(2.7), nullptr);
    // 4.8 moves to the nearest bar line, 5.0, which becomes both the start and the anchor of the
    // new definition.
    SVBarTimeDefinition* split = alone->splitAtTime(4.8);
    ASSERT_NE(split, nullptr);
    EXPECT_EQ(split->getExternalTime(), 5.0);
    EXPECT_EQ(split->getExternalTimeAnchor(), 5.0);
    // The split hands back a definition that belongs to no track; adding it to one is left to the
    // caller.
    EXPECT_EQ(split->getTimeTrack(), nullptr);

    SVTimeTrack* track = SVTimeTrack::create();
    SVBarTimeDefinition* first = track->getFirstBarTimeDefinition();
    track->_addBarPosition(definitionWith(4, 4, 120.0, 6.0));
    // Three bars up to the next definition: the last bar cannot be split off.
    EXPECT_EQ(first->splitAtTime(6.0), nullptr);
    // 4.0 begins the third bar and is the last bar line before the next definition at 6.0, so a
    // split there is accepted.
    ASSERT_NE(first->splitAtTime(4.0), nullptr);
}

TEST_F(BarTimeDefinition, TakingValuesCopiesTheIndividualBeats)
{
    // Start, triplets and denominator all differ from those of a new definition, so each check
    // below shows that the value was really taken over.
    SVBarTimeDefinition* source = definitionWithUnevenBar(3.0);
    source->_setTriplets(true);
    source->_setSignatureDenom(8);
    SVBarTimeDefinition* copy = SVBarTimeDefinition::create();
    copy->takeValuesFromBarTimeDefinition(source);
    EXPECT_EQ(copy->getSignatureDenom(), 8);
    EXPECT_TRUE(copy->hasTriplets());
    EXPECT_EQ(copy->getExternalTime(), 3.0);
    EXPECT_EQ(copy->getPrevExternalTime(), 3.0);
    ASSERT_NE(copy->getIndividualBeats(), nullptr);
    // The two must hold separate storages, so that changing the entries of one cannot alter the
    // other.
    EXPECT_NE(copy->getIndividualBeats(), source->getIndividualBeats());
    EXPECT_EQ(copy->getIndividualBeats()->getCount(), 17);
}

TEST_F(BarTimeDefinition, SettersRegisterTheirInverseAndReplayByName)
{
    GNUndoManager* undoManager = GNUndoManager::create();
    // The definition is tied to the undo manager when it is allocated, so its setters have a place
    // to register. The reference takes over the one from the allocation.
    GNRef<InUndoTree<SVBarTimeDefinition>> definition = GNRef<InUndoTree<SVBarTimeDefinition>>::adopt(
        InUndoTree<SVBarTimeDefinition>::allocAndInitInTree(undoManager));
    const std::vector<double> beats = unevenBar();
    GNStorage* storage = SVBarTimeDefinition::createIndividualBeats(beats.data(), 17);
    // Each row names a setter and the type string its undo entry must carry: v for the void
    // result, then i for an integer, c for a flag, d for a double and @ for an object.
    struct Case {
        const char* selector;
        const char* signature;
        void (*edit)(SVBarTimeDefinition*, GNStorage*);
        bool (*isEdited)(SVBarTimeDefinition*);
    };
    // The order and the undo after each edit matter, as one definition serves all the rows and
    // several checks read derived values: 7 * 3072 quanta need a denominator of 4, and 0.375 s for
    // the first quarter needs a start of 0. The tempo of 2000 also shows that this setter stores
    // its value without the limit of 960 that setTempoAroundAnchor applies.
    const Case cases[] = {
        { "_setSignatureNum", "vi", [](SVBarTimeDefinition* d, GNStorage*) { d->_setSignatureNum(7); },
            [](SVBarTimeDefinition* d) { return d->getQuantaPerBar() == 7 * 3072; } },
        { "_setSignatureDenom", "vi", [](SVBarTimeDefinition* d, GNStorage*) { d->_setSignatureDenom(8); },
            [](SVBarTimeDefinition* d) { return d->getSecondsPerBeat() == 0.25; } },
        { "_setTriplets", "vc", [](SVBarTimeDefinition* d, GNStorage*) { d->_setTriplets(true); },
            [](SVBarTimeDefinition* d) { return d->hasTriplets(); } },
        { "_setTempo", "vd", [](SVBarTimeDefinition* d, GNStorage*) { d->_setTempo(2000.0); },
            [](SVBarTimeDefinition* d) { return d->getTempo() == 2000.0; } },
        { "_setExternalTime", "vd", [](SVBarTimeDefinition* d, GNStorage*) { d->_setExternalTime(3.0); },
            [](SVBarTimeDefinition* d) { return d->getTimeForQuarters(0.0) == 3.0; } },
        { "_setExternalTimeAnchor", "vd",
            [](SVBarTimeDefinition* d, GNStorage*) { d->_setExternalTimeAnchor(4.0); },
            [](SVBarTimeDefinition* d) { return d->getExternalTimeAnchor() == 4.0; } },
        { "_setIsNewDefinitionSequenceStart", "vc",
            [](SVBarTimeDefinition* d, GNStorage*) { d->_setIsNewDefinitionSequenceStart(true); },
            [](SVBarTimeDefinition* d) { return d->isNewDefinitionSequenceStart(); } },
        { "_setPrevExternalTime", "vd", [](SVBarTimeDefinition* d, GNStorage*) { d->_setPrevExternalTime(5.0); },
            [](SVBarTimeDefinition* d) { return d->getPrevExternalTime() == 5.0; } },
        { "_setPrevExternalTimeAnchor", "vd",
            [](SVBarTimeDefinition* d, GNStorage*) { d->_setPrevExternalTimeAnchor(6.0); },
            [](SVBarTimeDefinition* d) { return d->getPrevExternalTimeAnchor() == 6.0; } },
        { "_setIndividualBeats", "v@", [](SVBarTimeDefinition* d, GNStorage* s) { d->_setIndividualBeats(s); },
            [](SVBarTimeDefinition* d) { return d->getTimeForQuarters(1.0) == 0.375; } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        // Read anew for each case, because the undo entry is invoked directly and not through the
        // manager, so earlier entries may still be there. It is also the index of the entry that
        // the edit adds.
        const int32_t before = undoCount(undoManager);
        c.edit(definition.get(), storage);
        ASSERT_TRUE(c.isEdited(definition.get()));
        // Stops the test if the edit registered nothing, since the next line fetches the entry at
        // that index.
        ASSERT_EQ(undoCount(undoManager), before + 1);
        GNMethodInvocation* undo = undoAt(undoManager, before);
        EXPECT_EQ(selectorOf(undo), c.selector);
        EXPECT_EQ(signatureOf(undo), c.signature);
        EXPECT_TRUE(undo->invoke());
        // After the undo the same check must fail, which also leaves the definition ready for the
        // next row.
        EXPECT_FALSE(c.isEdited(definition.get()));
    }
}

TEST_F(BarTimeDefinition, ArchivesRoundTripThroughTheArchiver)
{
    SVBarTimeDefinition* definition = definitionWithUnevenBar(1.5);
    // The signature changes after the uneven entries were set. The table still has its 17 entries
    // when read back.
    definition->_setSignatureNum(7);
    definition->_setSignatureDenom(8);
    definition->_setTriplets(true);
    definition->_setTempo(97.5);
    definition->_setExternalTimeAnchor(2.25);
    definition->_setIsNewDefinitionSequenceStart(true);
    GNData* data = GNArchiver::create()->getDataForRootObject(definition);
    ASSERT_NE(data, nullptr);
    GNUnarchiver* reader = GNUnarchiver::create();
    // The class name has to be allowed before the data is decoded.
    reader->allowClassname("SVBarTimeDefinition");
    auto* read = dynamic_cast<SVBarTimeDefinition*>(reader->getRootObjectForData(data));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getSignatureNum(), 7);
    EXPECT_EQ(read->getSignatureDenom(), 8);
    EXPECT_TRUE(read->hasTriplets());
    EXPECT_EQ(read->getTempo(), 97.5);
    EXPECT_EQ(read->getExternalTime(), 1.5);
    EXPECT_EQ(read->getExternalTimeAnchor(), 2.25);
    // The previous start and anchor equal the current ones after reading. The archives written by
    // hand below hold no separate values for them.
    EXPECT_EQ(read->getPrevExternalTime(), 1.5);
    EXPECT_EQ(read->getPrevExternalTimeAnchor(), 2.25);
    EXPECT_TRUE(read->isNewDefinitionSequenceStart());
    ASSERT_NE(read->getIndividualBeats(), nullptr);
    ASSERT_EQ(read->getIndividualBeats()->getCount(), 17);
    // All three positions lie inside the uneven bar, two of them between entries. The same doubles
    // go through the same calculation, so the results must be equal to the last bit.
    for (double quarters : { 0.3, 1.0, 2.9 })
        EXPECT_EQ(read->getTimeForQuarters(quarters), definition->getTimeForQuarters(quarters));
}

TEST_F(BarTimeDefinition, OlderArchivesReadWhatTheyHold)
{
    struct Case {
        const char* name;
        int32_t version;
        std::vector<ValueCoder::Value> values;
        double tempo, start, anchor;
        bool sequenceStart;
    };
    // The layout grows with the version. Version 1 holds numerator, denominator, tempo and start;
    // version 3 puts the track first and ends with the anchor and the sequence flag; version 5
    // adds the triplet flag after the denominator and stores doubles. The fractions used here are
    // exact as floats too, so reading them loses nothing.
    const Case cases[] = {
        { "version 1: no anchor, floats", 1, { V('i', 3), V('i', 4), V('f', 0, 90.5), V('f', 0, 2.5) },
            90.5, 2.5, 0.0, false },
        { "version 3: track, floats, no triplets, no beats", 3,
            { V('r'), V('i', 3), V('i', 4), V('f', 0, 90.5), V('f', 0, 2.5), V('f', 0, 3.5),
                V('b', 1) },
            90.5, 2.5, 3.5, true },
        { "version 5: doubles and triplets, no beats", 5,
            { V('r'), V('i', 3), V('i', 4), V('b', 0), V('d', 0, 90.25), V('d', 0, 2.5),
                V('d', 0, 3.5), V('b', 0) },
            90.25, 2.5, 3.5, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GNOwned<ValueCoder> coder = ValueCoder::allocAndInit();
        coder->values = c.values;
        // The version is looked up by class name and decides which values are read, and in which
        // order.
        coder->versions["SVBarTimeDefinition"] = c.version;
        SVBarTimeDefinition* read = SVBarTimeDefinition::create();
        read->initWithCoder(coder.get());
        // Every value must be consumed: one read too few would leave the coder out of step for
        // whatever follows in an archive.
        EXPECT_EQ(coder->position, c.values.size());
        EXPECT_EQ(read->getSignatureNum(), 3);
        EXPECT_EQ(read->getTempo(), c.tempo);
        EXPECT_EQ(read->getExternalTime(), c.start);
        EXPECT_EQ(read->getExternalTimeAnchor(), c.anchor);
        EXPECT_EQ(read->getPrevExternalTimeAnchor(), c.anchor);
        EXPECT_EQ(read->isNewDefinitionSequenceStart(), c.sequenceStart);
        EXPECT_FALSE(read->hasTriplets());
        EXPECT_EQ(read->getIndividualBeats(), nullptr);
        // Derived values have to be computed again after reading; at 90.5 bpm a bar of 3/4 lasts
        // 180 / 90.5 s.
        EXPECT_DOUBLE_EQ(read->getSecondsPerBar(), 3 * 60.0 / c.tempo);
    }
}

TEST_F(BarTimeDefinition, ADamagedArchiveCannotMakeTheConversionsReadAstray)
{
    // Individual beats that are no doubles and a zero signature: the
    // conversions fall back to the nominal values (one beat of a whole note
    // per bar) and never divide by a zero integer.
    GNStorage* bytes = GNStorage::create();
    // The table becomes 40 elements of one byte each, where the conversions expect doubles.
    bytes->setRefersToElements(false);
    bytes->setElementSize(1);
    bytes->setCount(40);
    GNOwned<ValueCoder> coder = ValueCoder::allocAndInit();
    coder->values = { V('r'), V('i', 0), V('i', 0), V('b', 0), V('d', 0, 120.0), V('d', 0, 1.0),
        V('d', 0, 1.0), V('b', 0), V('@', 0, 0, bytes) };
    // Version 6 is the layout that ends with the object for the individual beats.
    coder->versions["SVBarTimeDefinition"] = 6;
    SVBarTimeDefinition* read = SVBarTimeDefinition::create();
    read->initWithCoder(coder.get());
    int32_t bar = 0, beat = 0, sixteenth = 0, tick = 0;
    read->getBarBeatTickForTime(5.0, &bar, &beat, &sixteenth, &tick);
    // A whole note takes 2 s at 120 bpm, so 5.0 is two bars after the start at 1.0. That is the
    // third bar, counted from one here, unlike in getBarAndBeatForTime.
    EXPECT_EQ(bar, 3);
    int32_t index = -1;
    read->getBeatStartBeforeTime(-1.0, &index);
    // With one beat per bar, 0 is the one index possible, even for a time before the start.
    EXPECT_EQ(index, 0);
    // One nominal quarter after the start: 1.0 + 0.5. The bytes of the table play no part.
    EXPECT_EQ(read->getTimeForQuarters(1.0), 1.5);
}

TEST(BarTimeValues, HugeSignaturesAndFarEntriesSaturateInsteadOfWrapping)
{
    // A numerator read from a damaged file and an entry a lifetime away: the
    // quanta stop at the 32-bit range instead of wrapping to negative.
    SVBarTimeValues first;
    // 4194308 is 2^22 + 4, and 2^22 * 3072 is a multiple of 2^32. Wrapped to 32 bits the product
    // would be 12288, which looks like an ordinary 4/4 bar, so a check for a negative result would
    // miss it.
    first.signatureNum = 4194308;
    first.signatureDenom = 4;
    first.tempo = 120.0;
    first.computeOwnValues();
    EXPECT_EQ(first.quantaPerBar, INT32_MAX);
    // Linked with no neighbour before it and a next start at 1.0e12 s, which lies far outside the
    // 32-bit range when counted in quanta.
    first.linkToNeighbours(nullptr, true, 1.0e12);
    EXPECT_GE(first.barCount, 0);
    EXPECT_GT(first.nextStartQuarters, 0.0);

    SVBarTimeValues second;
    second.externalTime = 1.0e12;
    second.computeOwnValues();
    // The first entry must be computed and linked before this call, because the second takes its
    // position from it. The bar number may stop at the limit but must not fall below the bar count
    // of the first.
    second.linkToNeighbours(&first, false, 0.0);
    EXPECT_EQ(second.startQuanta, INT32_MAX);
    EXPECT_GE(second.startBar, first.barCount);
    EXPECT_GT(second.startQuarters, 0.0);
}
