// The time track's map as sixteenth entries and back: steady bars merge into
// one definition, varying bars get individual beats, signature changes start
// definitions; rebuilds and detected tempi are undoable and never leave the
// map empty.
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVPlaySegStruct.h"
#include "Common/Model/SVSonavireProcessor.h"
#include "Common/Model/SVSubBeatEntry.h"
#include "Common/Model/SVTimeTrack.h"
#include "GNAudio/GNAudioTimeEnvironment.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNStorage.h"
#include "GNFoundation/GNUndoManager.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/UndoTreeHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using SVTimeTrackSubBeatsTest = PoolTest;

// A definition as the tests compare it.
struct Definition {
    int numerator;
    int denominator;
    double tempo;
    double start;
    int beatCount = 0;  // individual beats
};

std::vector<Definition> definitionsOf(SVTimeTrack* track)
{
    std::vector<Definition> definitions;
    GNList* list = track->getBarPositions();
    for (int32_t i = 0; i < list->getCount(); ++i) {
        // The list hands out plain objects and the cast is unchecked, so a bar position list may
        // hold nothing but definitions.
        auto* d = static_cast<SVBarTimeDefinition*>(list->getObjectAtIndex(i));
        definitions.push_back({ d->getSignatureNum(), d->getSignatureDenom(), d->getTempo(), d->getExternalTime(),
            d->getIndividualBeats() ? d->getIndividualBeats()->getCount() : 0 });
    }
    return definitions;
}

// Compares with small tolerances, because a rebuild works out tempi and starts from sums of
// sixteenth lengths.
void expectDefinitions(SVTimeTrack* track, const std::vector<Definition>& expected)
{
    const std::vector<Definition> actual = definitionsOf(track);
    // Stops before the loop could index past the shorter list. The ASSERT leaves only this
    // function, so the calling test goes on.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("definition " + std::to_string(i));
        EXPECT_EQ(actual[i].numerator, expected[i].numerator);
        EXPECT_EQ(actual[i].denominator, expected[i].denominator);
        EXPECT_NEAR(actual[i].tempo, expected[i].tempo, 1e-6);
        EXPECT_NEAR(actual[i].start, expected[i].start, 1e-9);
        EXPECT_EQ(actual[i].beatCount, expected[i].beatCount);
    }
}

GNList* listOf(const std::vector<Definition>& definitions)
{
    GNList* list = GNList::create();
    for (const Definition& d : definitions) {
        SVBarTimeDefinition* definition = SVBarTimeDefinition::create();
        definition->setSignatureTempoAndTime(d.numerator, d.denominator, d.tempo, d.start);
        list->addObject(definition);
    }
    return list;
}

// A bar of entries: its signature and the length of each of its sixteenths.
struct Bar {
    int numerator;
    int denominator;
    std::vector<double> sixteenths;
};

// A sixteenth is a quarter of a quarter note, 60 / tempo / 4 = 15 / tempo seconds: 0.125 s at 120
// bpm. A 4/4 bar gets sixteen of them, a 3/4 bar twelve.
Bar steadyBar(double tempo, int numerator = 4, int denominator = 4)
{
    return { numerator, denominator,
        std::vector<double>(SVGetSixteenthsPerBar(numerator, denominator), 15.0 / tempo) };
}

// Entries 0.25 quarters apart from `start`, one per sixteenth and one at the end.
GNStorage* entriesOf(const std::vector<Bar>& bars, double start = 0.0)
{
    GNStorage* entries = SVCreateSubBeatEntryStorage();
    SVSubBeatEntry entry;
    // One entry is moved along and added again for every sixteenth; its position is not set here
    // and starts from the type's default.
    entry.time = start;
    for (const Bar& bar : bars) {
        for (double length : bar.sixteenths) {
            entry.numerator = static_cast<int8_t>(bar.numerator);
            entry.denominator = static_cast<int8_t>(bar.denominator);
            // The tempo belongs to this sixteenth alone, the reverse of the length rule: 0.1 s
            // gives 150 bpm and 0.15 s gives 100.
            entry.tempo = 15.0 / length;
            entries->addElement(&entry);
            // Time and position advance after the entry is added, so each entry marks the start of
            // its sixteenth.
            entry.time += length;
            entry.position += 0.25;
        }
    }
    // The closing entry marks the end of the last sixteenth, without which that length would be
    // unknown. It repeats the last tempo and signature; four 4/4 bars make 65 entries.
    entries->addElement(&entry);
    return entries;
}

TEST_F(SVTimeTrackSubBeatsTest, EntriesOfAMapHoldEverySixteenth)
{
    // A new track already holds one definition, 4/4 at 120 bpm from 0 s, which the values below
    // rely on.
    SVTimeTrack* track = SVTimeTrack::create();
    GNStorage* entries = track->makeSubBeatEntries(1.0);
    ASSERT_EQ(entries->getCount(), 6);  // positions 0 .. 1.25
    for (int32_t i = 0; i < 6; ++i) {
        const SVSubBeatEntry* e = SVGetSubBeatEntry(entries, i);
        EXPECT_DOUBLE_EQ(e->position, i * 0.25);
        EXPECT_DOUBLE_EQ(e->time, i * 0.125);
        EXPECT_DOUBLE_EQ(e->tempo, 120.0);
        EXPECT_EQ(e->numerator, 4);
        EXPECT_EQ(e->denominator, 4);
    }
    EXPECT_EQ(track->makeSubBeatEntries(-5.0)->getCount(), 2);  // the last start, 0, and one more

    track->_setBarPositions(listOf({ { 4, 4, 120, 0.5 }, { 3, 4, 90, 8.5 } }));
    // The end asked for lies before the last start and is raised to it. Sixteen quarters give 65
    // entries with both ends counted, and the extra one makes 66.
    entries = track->makeSubBeatEntries(0.0);
    ASSERT_EQ(entries->getCount(), 66);  // up to the last start (16 quarters) and one more
    struct Expected {
        int index;
        double time, tempo;
        int numerator;
    };
    // A sixteenth is 0.125 s in the first definition, so entry 63 lies at 0.5 + 63 * 0.125 = 8.375
    // s. In the second it is 15 / 90 = 1/6 s.
    const Expected expected[] = {
        { 0, 0.5, 120, 4 },
        { 63, 8.375, 120, 4 },  // the last sixteenth of the first definition
        { 64, 8.5, 90, 3 },     // the second starts with its own tempo and signature
        { 65, 8.5 + 1.0 / 6.0, 90, 3 },
    };
    for (const Expected& x : expected) {
        SCOPED_TRACE(x.index);
        const SVSubBeatEntry* e = SVGetSubBeatEntry(entries, x.index);
        EXPECT_DOUBLE_EQ(e->position, x.index * 0.25);
        EXPECT_NEAR(e->time, x.time, 1e-12);
        EXPECT_NEAR(e->tempo, x.tempo, 1e-9);
        EXPECT_EQ(e->numerator, x.numerator);
    }
}

TEST_F(SVTimeTrackSubBeatsTest, RebuildsMergeSteadyBarsAndGiveVaryingBarsTheirBeats)
{
    std::vector<double> varying;
    for (int i = 0; i < 16; ++i)
        varying.push_back(i % 2 ? 0.15 : 0.1);  // 150 and 100 bpm in turn: 120 on the whole
    // The length of a 4/4 bar at 120.8 bpm: 4 * 60 / 120.8, about 1.987 s.
    const double slightlyFaster = 240.0 / 120.8;
    struct Case {
        const char* name;
        std::vector<Bar> bars;
        std::vector<Definition> expected;
    };
    // The averaged case has eight quarters in about 3.987 s, roughly 120.4 bpm; the mean is taken
    // over time, not over the two tempi. In the last case five sixteenths of 0.15 s are filled up
    // to sixteen, 2.4 s, so the bar from 2 s ends at 4.4 s, where the closing definition stands.
    const Case cases[] = {
        { "a steady map: one definition", { steadyBar(120), steadyBar(120), steadyBar(120), steadyBar(120) },
            { { 4, 4, 120, 0 } } },
        { "a slower third bar: bars 1 and 2, bar 3, bars 4 on",
            { steadyBar(120), steadyBar(120), steadyBar(100), steadyBar(120), steadyBar(120), steadyBar(120) },
            { { 4, 4, 120, 0 }, { 4, 4, 100, 4 }, { 4, 4, 120, 6.4 } } },
        { "bars within the tolerance share a definition at their average tempo",
            { steadyBar(120), steadyBar(120.8), steadyBar(100), steadyBar(100) },
            { { 4, 4, 8 / (2 + slightlyFaster) * 60, 0 }, { 4, 4, 100, 2 + slightlyFaster } } },
        { "a varying bar gets a one-bar definition with 17 beats",
            { steadyBar(120), { 4, 4, varying }, steadyBar(120), steadyBar(120) },
            { { 4, 4, 120, 0 }, { 4, 4, 120, 2, 17 }, { 4, 4, 120, 4 } } },
        { "a signature change starts a definition at the bar line",
            { steadyBar(120), steadyBar(120), steadyBar(120, 3, 4), steadyBar(120, 3, 4), steadyBar(120, 6, 8) },
            { { 4, 4, 120, 0 }, { 3, 4, 120, 4 }, { 6, 8, 120, 7 }, { 6, 8, 120, 8.5 } } },
        { "a new definition in the last bar is closed by one more",
            { steadyBar(120), steadyBar(120), steadyBar(100) },
            { { 4, 4, 120, 0 }, { 4, 4, 100, 4 }, { 4, 4, 100, 6.4 } } },
        { "entries that end inside a bar are extended by their last interval",
            { steadyBar(120), { 4, 4, std::vector<double>(5, 0.15) } },
            { { 4, 4, 120, 0 }, { 4, 4, 100, 2 }, { 4, 4, 100, 4.4 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SVTimeTrack* track = SVTimeTrack::create();
        track->makeNewBarPositionsFromSubBeatEntries(entriesOf(c.bars), 1.0, 1.0);
        expectDefinitions(track, c.expected);
        // The state tells how the map came about: a rebuild leaves 2, a detected tempo leaves 1,
        // and a new track has 0.
        EXPECT_EQ(track->getDetectionState(), 2);
        EXPECT_TRUE(track->getFirstBarTimeDefinition()->isNewDefinitionSequenceStart());
    }

    // The beats of the varying bar: offsets of its sixteenths from its start.
    SVTimeTrack* track = SVTimeTrack::create();
    // The table compares only the number of beats, so the varying map is built once more to read
    // their values.
    track->makeNewBarPositionsFromSubBeatEntries(
        entriesOf({ steadyBar(120), { 4, 4, varying }, steadyBar(120), steadyBar(120) }), 1.0, 1.0);
    GNStorage* beats = static_cast<SVBarTimeDefinition*>(track->getBarPositions()->getObjectAtIndex(1))
                           ->getIndividualBeats();
    ASSERT_NE(beats, nullptr);
    double offset = 0.0;
    for (int32_t i = 0; i < 17; ++i) {
        EXPECT_NEAR(*static_cast<double*>(beats->getElementAtIndex(i)), offset, 1e-12) << i;
        // The seventeenth beat is the bar's end and has no sixteenth after it; adding on would
        // read past the sixteen lengths. The sum is 8 * 0.1 + 8 * 0.15 = 2 s.
        if (i < 16)
            offset += varying[i];
    }
    EXPECT_NEAR(offset, 2.0, 1e-12);
}

TEST_F(SVTimeTrackSubBeatsTest, AMapRoundTripsThroughItsEntries)
{
    // Each start falls on a bar line of the definition before it, as a rebuild needs to find the
    // same map: 8 s at 120 bpm are four 4/4 bars, and 2 s at 90 bpm are one 3/4 bar.
    const std::vector<Definition> map { { 4, 4, 120, 1 }, { 3, 4, 90, 9 }, { 6, 8, 140, 11 } };
    SVTimeTrack* track = SVTimeTrack::create();
    track->_setBarPositions(listOf(map));
    // The times are read first, because the rebuild replaces the definitions they come from.
    std::vector<double> times;
    for (int q = 0; q <= 30; ++q)
        times.push_back(track->getTimeForQuarters(q));
    // The last definition starts at quarter 19, so the entries run to quarter 31, past the last
    // one compared. These twelve quarters are four 6/8 bars; with only one bar the rebuild would
    // close the map with an additional definition.
    GNStorage* entries = track->makeSubBeatEntries(track->getLastBarTimeDefinition()->getStartQuarters() + 12);
    track->makeNewBarPositionsFromSubBeatEntries(entries, 1.0, 1.0);
    expectDefinitions(track, map);
    for (int q = 0; q <= 30; ++q)
        EXPECT_NEAR(track->getTimeForQuarters(q), times[q], 1e-9) << q;
}

TEST_F(SVTimeTrackSubBeatsTest, AMapThatCannotBeReadIsNeverLeftEmpty)
{
    struct Case {
        const char* name;
        std::vector<SVSubBeatEntry> entries;
        std::vector<Definition> expected;
        bool takesFirstTempo;
    };
    // Only time and tempo are set. Signature and position keep the type's defaults, and the case
    // that takes its tempo from the entry expects 4/4.
    auto entry = [](double time, double tempo) {
        SVSubBeatEntry e;
        e.time = time;
        e.tempo = tempo;
        return e;
    };
    // Differs from the map of a new track, so a reset to the default would not pass for a map that
    // stayed.
    const std::vector<Definition> before { { 3, 4, 90, 1 }, { 4, 4, 100, 3 } };
    // 90 bpm is accepted from a single entry, while 10 and 360 bpm are refused and leave the old
    // map in place.
    const Case cases[] = {
        { "no entries: the map stays", {}, before, false },
        { "one entry at a usable tempo: one 4/4 definition", { entry(1.5, 90) }, { { 4, 4, 90, 1.5 } }, true },
        { "one entry at 10 bpm: the map stays", { entry(1.5, 10) }, before, false },
        { "one entry at 360 bpm: the map stays", { entry(1.5, 360) }, before, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so that the counts below start from zero.
        LogCapture log;
        SVTimeTrack* track = SVTimeTrack::create();
        track->_setBarPositions(listOf(before));
        GNStorage* entries = SVCreateSubBeatEntryStorage();
        for (const SVSubBeatEntry& e : c.entries)
            entries->addElement(&e);
        track->makeNewBarPositionsFromSubBeatEntries(entries, 1.0, 1.0);
        expectDefinitions(track, c.expected);
        // This message comes in every case, also when the first entry's tempo is taken; only the
        // second message tells the two outcomes apart.
        EXPECT_EQ(log.count("SVTimeTrack::makeNewBarPositionsFromSubBeatEntries(): Cannot read tempo map."), 1);
        EXPECT_EQ(log.count("SVTimeTrack::makeNewBarPositionsFromSubBeatEntries(): Taking tempo from first entry."),
            c.takesFirstTempo ? 1 : 0);
        EXPECT_EQ(track->getDetectionState(), c.takesFirstTempo ? 2 : 0);
    }
    SVTimeTrack* track = SVTimeTrack::create();
    LogCapture log;
    // A null storage is accepted too and leaves the track with its one definition.
    track->makeNewBarPositionsFromSubBeatEntries(nullptr, 1.0, 1.0);
    EXPECT_EQ(track->getBarPositions()->getCount(), 1);
}

TEST_F(SVTimeTrackSubBeatsTest, RebuildsAndDetectedTempiAreUndoable)
{
    GNUndoManager* manager = GNUndoManager::create();
    GNRef<InUndoTree<SVTimeTrack>> track = GNRef<InUndoTree<SVTimeTrack>>::adopt(
        InUndoTree<SVTimeTrack>::allocAndInitInTree(manager));
    const std::vector<Definition> before { { 4, 4, 120, 0 }, { 3, 4, 90, 8 } };
    track->_setBarPositions(listOf(before));
    // Kept to show that the undo puts back the very same object, not a new definition with equal
    // values.
    GNObject* first = track->getFirstBarTimeDefinition();
    // Filling the track gets a frame of its own, so the first undo below takes back the rebuild
    // and not the starting map.
    manager->closeCurrentFrame();

    track->makeNewBarPositionsFromSubBeatEntries(entriesOf({ steadyBar(100), steadyBar(100), steadyBar(100) }), 1.0, 1.0);
    manager->closeCurrentFrame();
    expectDefinitions(track.get(), { { 4, 4, 100, 0 } });
    manager->undo();
    expectDefinitions(track.get(), before);
    EXPECT_EQ(track->getFirstBarTimeDefinition(), first);
    EXPECT_EQ(track->getDetectionState(), 0);
    manager->redo();
    expectDefinitions(track.get(), { { 4, 4, 100, 0 } });
    EXPECT_EQ(track->getDetectionState(), 2);
    // Returns to the map of two definitions, which the next call has to refuse.
    manager->undo();

    // A detected tempo is taken only by a map of one definition.
    SVBarTimeDefinition* detected = SVBarTimeDefinition::create();
    detected->setSignatureTempoAndTime(3, 4, 100, 0.1);
    track->takeDetectedTempo(detected, 5.0);
    // A refused tempo must register nothing, or the user would get an undo step that changes
    // nothing.
    EXPECT_EQ(undoCount(manager), 0);
    expectDefinitions(track.get(), before);

    track->_setBarPositions(listOf({ { 4, 4, 120, 0 } }));
    // The arrangement is the root of the model tree: its manager takes the
    // definitions' registrations.
    GNRef<InUndoTree<SVArrangement>> arrangement = GNRef<InUndoTree<SVArrangement>>::adopt(
        InUndoTree<SVArrangement>::allocAndInitInTree(manager));
    track->_setArrangement(arrangement.get());
    manager->closeCurrentFrame();
    // Null is taken as nothing detected: the map stays and no undo step arises.
    track->takeDetectedTempo(nullptr, 5.0);
    EXPECT_EQ(undoCount(manager), 0);
    // 3/4 at 100 bpm: bars of 1.8 s from 0.1 s; the bar line nearest to 5 s is 5.5 s.
    track->takeDetectedTempo(detected, 5.0);
    manager->closeCurrentFrame();
    expectDefinitions(track.get(), { { 3, 4, 100, 5.5 } });
    SVBarTimeDefinition* taken = track->getFirstBarTimeDefinition();
    // Start, anchor and both previous values must agree on 5.5 s. The detected definition itself
    // was set to 0.1 s, so its own time is not what ends up in the map.
    EXPECT_DOUBLE_EQ(taken->getExternalTimeAnchor(), 5.5);
    EXPECT_DOUBLE_EQ(taken->getPrevExternalTime(), 5.5);
    EXPECT_DOUBLE_EQ(taken->getPrevExternalTimeAnchor(), 5.5);
    EXPECT_TRUE(taken->isNewDefinitionSequenceStart());
    EXPECT_EQ(track->getDetectionState(), 1);
    GNData* table = track->getClickTable();
    // The bytes are read only between lock and unlock.
    table->lock();
    EXPECT_DOUBLE_EQ(static_cast<const double*>(table->bytes())[0], 5.5);  // the click follows
    table->unlock();
    manager->undo();
    expectDefinitions(track.get(), { { 4, 4, 120, 0 } });
    EXPECT_EQ(track->getDetectionState(), 0);
}

// MIDI clocks at a steady tempo from a beat on, 24 per quarter note, their
// system times jittered by up to half a millisecond.
GNList* midiClocks(int count, double tempo, double firstBeat, double firstTime)
{
    // One clock is a twenty-fourth of a quarter, 60 / tempo / 24 = 2.5 / tempo seconds, or 0.025 s
    // at 100 bpm. The jitter comes from a sine of the index, so each run gets the same times.
    GNList* stamps = GNList::create();
    for (int j = 0; j < count; ++j) {
        GNAudioTimeStamp* stamp = GNAudioTimeStamp::create();
        stamp->setSystemTime(firstTime + j * 2.5 / tempo + 0.0005 * std::sin(j * 1.7));
        stamp->setBeat(firstBeat + j / 24.0);
        stamps->addObject(stamp);
    }
    return stamps;
}

TEST_F(SVTimeTrackSubBeatsTest, RecordedMidiClocksReplaceOrPatchTheMap)
{
    struct Case {
        const char* name;
        bool edited;         // the map was edited before: a recording patches it
        int clocks;
        double firstBeat;
        std::vector<double> quarters;  // where the times are checked
        std::vector<double> times;     // empty: the map is unchanged
    };
    // A count of 16 * 24 + 1 includes the clocks at both ends of sixteen quarters. In the patched
    // map quarter 8 is at 4.5 s; eight quarters and a sixteenth at 0.6 s a quarter follow, and the
    // remaining 3.75 quarters to quarter 20 go on at the old 0.5 s.
    const Case cases[] = {
        { "40 clocks change nothing", false, 40, 0, {}, {} },
        { "47 clocks change nothing", false, 47, 0, {}, {} },
        { "a map that was not edited is replaced", false, 16 * 24 + 1, 0, { 0, 4, 8, 16, 20 },
            { 0.5, 0.5 + 2.4, 0.5 + 4.8, 0.5 + 9.6, 0.5 + 12.0 } },
        { "a recording inside an edited map replaces its stretch", true, 8 * 24 + 1, 8, { 0, 4, 8, 12, 16, 20 },
            // The recording runs one sixteenth past its last clock.
            { 0.5, 2.5, 4.5, 4.5 + 2.4, 4.5 + 4.8, 4.5 + 4.8 + 0.15 + 3.75 * 0.5 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GNUndoManager* manager = GNUndoManager::create();
        GNRef<InUndoTree<SVTimeTrack>> track = GNRef<InUndoTree<SVTimeTrack>>::adopt(
            InUndoTree<SVTimeTrack>::allocAndInitInTree(manager));
        track->_setBarPositions(listOf({ { 4, 4, 120, 0.5 } }));
        // This state alone makes the difference between patching and replacing, so it has to be
        // set before the recording arrives.
        if (c.edited)
            track->_setDetectionState(2);
        manager->closeCurrentFrame();
        // The system times start at 1000 s, yet the expected times start at the map's own 0.5 s:
        // only the distances between clocks count. The last argument tells what kind of stamps the
        // list holds, 0 for clocks.
        track->makeTempoMapFromTimeStamps(1.0, 1.0, midiClocks(c.clocks, 100, c.firstBeat, 1000.0), 0);
        if (c.times.empty()) {
            // An ignored recording must register nothing, so there is also no undo to try and the
            // case ends here.
            EXPECT_EQ(undoCount(manager), 0);
            expectDefinitions(track.get(), { { 4, 4, 120, 0.5 } });
            continue;
        }
        EXPECT_EQ(track->getDetectionState(), 2);
        // The tolerance of 5 ms leaves room for the jitter of half a millisecond, which the
        // rebuilt tempi take up in part.
        for (size_t i = 0; i < c.quarters.size(); ++i)
            EXPECT_NEAR(track->getTimeForQuarters(c.quarters[i]), c.times[i], 0.005) << "quarter " << c.quarters[i];
        manager->closeCurrentFrame();
        // One undo takes back the whole recording, whether it replaced the map or only a stretch
        // of it.
        manager->undo();
        expectDefinitions(track.get(), { { 4, 4, 120, 0.5 } });
    }
}

// Marks of kind 3 are timed by songTime and leave systemTime at 0. Marks of kind 4 are timed by
// systemTime and use only the first songTime.
struct BeatMark {
    double beat, songTime, systemTime;
};

GNList* beatMarks(const std::vector<BeatMark>& marks)
{
    GNList* stamps = GNList::create();
    for (const BeatMark& m : marks) {
        GNAudioTimeStamp* stamp = GNAudioTimeStamp::create();
        stamp->setBeat(m.beat);
        stamp->setSongTime(m.songTime);
        stamp->setSystemTime(m.systemTime);
        stamps->addObject(stamp);
    }
    return stamps;
}

TEST_F(SVTimeTrackSubBeatsTest, BeatMarksRetimeTheMap)
{
    struct Case {
        const char* name;
        int kind;
        std::vector<BeatMark> marks;
        std::vector<double> quarters;  // where the times are checked
        std::vector<double> times;     // empty: the map is unchanged
        bool invalid = false;
    };
    // After the last mark the first case goes on at the map's own 120 bpm, 5.1 + 0.5 = 5.6 s, not
    // at the marks' spacing of 0.55 s. In the kind 4 case the song times 9.0 and 7.0 have no
    // effect: steps of 0.5 s are counted from 1.0.
    const Case cases[] = {
        // Marks counted from 0 land on the map's beat at the first mark
        // (quarter 8 at 4 s); the map leads to them and continues after them.
        { "marks on the map's beats", 3, { { 0, 4.0, 0 }, { 1, 4.55, 0 }, { 2, 5.1, 0 } },
            { 0, 4, 8, 9, 10, 11 }, { 0, 2, 4.0, 4.55, 5.1, 5.6 } },
        { "marks far from the map's beats", 3, { { 0, 4.0, 0 }, { 1, 4.1, 0 }, { 2, 4.2, 0 } }, {}, {}, true },
        // Kind 4 times the marks by their own clock from the first song time.
        { "marks timed by their own clock", 4, { { 0, 1.0, 100.0 }, { 1, 9.0, 100.5 }, { 2, 7.0, 101.0 } },
            { 0, 1, 2, 4, 8 }, { 1.0, 1.5, 2.0, 3.0, 5.0 } },
        { "one mark is not enough", 4, { { 0, 1.0, 100.0 } }, {}, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        SVTimeTrack* track = SVTimeTrack::create();
        track->makeTempoMapFromTimeStamps(1.0, 1.0, beatMarks(c.marks), c.kind);
        // Only marks that do not fit the map are reported; a single mark is dropped without this
        // message.
        EXPECT_EQ(log.count("*** invalid beat sequence! ***"), c.invalid ? 1 : 0);
        if (c.times.empty()) {
            expectDefinitions(track, { { 4, 4, 120, 0 } });
            EXPECT_EQ(track->getDetectionState(), 0);
            continue;
        }
        EXPECT_EQ(track->getDetectionState(), 2);
        for (size_t i = 0; i < c.quarters.size(); ++i)
            EXPECT_NEAR(track->getTimeForQuarters(c.quarters[i]), c.times[i], 1e-9) << "quarter " << c.quarters[i];
    }
}

// Synchronisation points every sixteenth at 100 bpm from beat 0, jittered by
// up to half a millisecond; `fallAt` points on, the beats start again from 0.
GNList* syncPoints(int count, int fallAt, GNAudioTimeEnvironment* signature)
{
    GNList* stamps = GNList::create();
    // The signature travels in the same list as the stamps and stands before them, so a reader of
    // the list has to tell the two types apart.
    if (signature)
        stamps->addObject(signature);
    for (int j = 0; j < count; ++j) {
        // From the fall on, the beats count from 0 again while the system time runs on. With
        // fallAt = 30 the point j = 30 has beat 0 and j = 34 has beat 1. A fallAt beyond the count
        // gives no fall.
        const int step = j < fallAt ? j : j - fallAt;
        GNAudioTimeStamp* stamp = GNAudioTimeStamp::create();
        // A sixteenth at 100 bpm lasts 0.15 s.
        stamp->setSystemTime(50.0 + j * 0.15 + 0.0005 * std::sin(j * 2.3));
        stamp->setBeat(step * 0.25);
        stamps->addObject(stamp);
        // A repeated beat gives no new point.
        stamps->addObject(stamp);
    }
    return stamps;
}

TEST_F(SVTimeTrackSubBeatsTest, SyncPointsRebuildTheMap)
{
    GNAudioTimeEnvironment* threeFour = GNAudioTimeEnvironment::create();
    threeFour->setSignature(3, 4);
    struct Case {
        const char* name;
        int count;
        int fallAt;
        GNAudioTimeEnvironment* signature;
        bool changes;
        int numerator;
    };
    // The runs that are kept must reach quarter 20, the last one checked. The fall at point 120
    // leaves points up to quarter 29.75 before it; the fall at point 30 leaves 90 points after it,
    // up to quarter 22.25.
    const Case cases[] = {
        { "49 points are too few", 49, 1000, nullptr, false, 4 },
        { "a steady recording replaces a map that was not edited", 120, 1000, nullptr, true, 4 },
        { "a fall in the second half ends the run", 160, 120, nullptr, true, 4 },
        { "a signature of the recording holds in its stretch", 120, 1000, threeFour, true, 3 },
        { "a fall in the first half starts the run again", 120, 30, nullptr, true, 4 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SVTimeTrack* track = SVTimeTrack::create();
        track->makeTempoMapFromTimeStamps(1.0, 1.0, syncPoints(c.count, c.fallAt, c.signature), 2);
        if (!c.changes) {
            expectDefinitions(track, { { 4, 4, 120, 0 } });
            continue;
        }
        EXPECT_EQ(track->getDetectionState(), 2);
        // At 100 bpm a quarter lasts 0.6 s. The times count from the map's start at 0 although the
        // recording's clock starts at 50 s, and this also holds when the first run was given up.
        for (double q : { 0.0, 3.0, 6.0, 12.0, 20.0 })
            EXPECT_NEAR(track->getTimeForQuarters(q), q * 0.6, 0.005) << "quarter " << q;
        EXPECT_EQ(track->getFirstBarTimeDefinition()->getSignatureNum(), c.numerator);
    }
}

} // namespace
