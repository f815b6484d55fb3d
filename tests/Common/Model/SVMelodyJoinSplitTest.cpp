// Joining and splitting notes, moving the boundaries between them and the
// edges of their segments, and combining and splitting wave segments; each
// edit one undo step that gives the melody back bit for bit.

#include "tests/support/RecordedMelodyFixtures.h"

#include <cmath>
#include <numbers>

namespace {

constexpr const char* kTimeRangeDidChange = "SVMelodyTimeRangeDidChangeNotification";
// Starts land on a sample of the 8 kHz recording.
constexpr double kHalfSample = 0.5 / 8000.0;

// The tests share one pattern: archive the melody, make the edit inside an undo step, check the
// result, then undo and compare the archives. A refused edit is compared with the same archive
// directly, since it must leave no trace.
class JoinSplit : public RecordedMelodyTest {
protected:
    // Undoing the last step gives back the archive taken before it.
    void expectUndoneTo(const std::string& before)
    {
        // A failed assertion leaves this helper but not the test that called it, so the undo and
        // the comparison are skipped and the test goes on.
        ASSERT_TRUE(manager->canUndo());
        manager->undo();
        // The undo can leave wave segments waiting for their update; they are brought up to date
        // before the melody is archived for the comparison.
        SVWaveSegment::updateWaitingSegments();
        EXPECT_EQ(archive(), before) << "undo";
    }
    // Gives the notes their qualities from the first note on and takes these changes off the undo
    // stack, so that an undo reverts the join and not its preparation.
    void setQualities(const std::vector<float>& qualities)
    {
        for (size_t i = 0; i < qualities.size(); ++i)
            note(static_cast<int32_t>(i))->_setPitchQuality(qualities[i]);
        manager->removeAllActions();
    }
    // The starts are positions in the recording, not melody times, so they show whether an edit
    // moved the cut between notes in the sound itself.
    std::vector<double> sourceStarts()
    {
        std::vector<double> starts;
        for (int32_t i = 0; i < melody->getNotes()->getCount(); ++i)
            starts.push_back(note(i)->getStartInSourceWave());
        return starts;
    }
};

bool contains(const std::vector<std::string>& names, const char* name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

} // namespace

TEST_F(JoinSplit, JoiningKeepsTheNoteOfMostQualityTimesDurationSpanningTheRun)
{
    struct Case {
        const char* name;
        std::vector<TimedNote> segment;
        std::vector<float> qualities;
        int32_t kept;
    } const cases[] = {
        { "0.5, 0.9, 0.9: the second of the two largest",
            { { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.5 }, { 2.5, 3.0 } }, { 1.0f, 1.8f, 1.8f, 1.0f }, 1 },
        { "the first of equal products", { { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.5 }, { 2.5, 3.0 } },
            { 1.0f, 1.0f, 1.0f, 1.0f }, 0 },
        { "a long note of little quality against a short one of much",
            { { 1.0, 1.2 }, { 1.2, 2.2 }, { 2.2, 2.4 }, { 2.4, 3.0 } }, { 0.1f, 0.1f, 1.0f, 1.0f }, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfreshWithRecording();
        addSegment(1.0, c.segment);
        setQualities(c.qualities);
        // Fetched before the join, because the indexes shift: whichever note survives is note 0
        // afterwards.
        SVMelodyNote* expected = note(c.kept);
        // The surviving note must stretch over the whole run, so the outer edges are recorded now,
        // while the notes that carry them still exist.
        const double firstStart = note(0)->getStartInSourceWave();
        const double thirdEnd = note(2)->getEndInSourceWave();
        const std::string before = archive();

        SVMelodyNote* kept = nullptr;
        inUndoStep([&] { kept = melody->joinNotes(notes({ 0, 1, 2 }), 0); });
        ASSERT_EQ(kept, expected);
        // Three of the four notes become one, which leaves two, and the segment's own list further
        // down must shrink along with the melody's.
        ASSERT_EQ(melody->getNotes()->getCount(), 2);
        EXPECT_EQ(note(0), kept);
        EXPECT_DOUBLE_EQ(kept->getStartInSourceWave(), firstStart);
        EXPECT_DOUBLE_EQ(kept->getEndInSourceWave(), thirdEnd);
        EXPECT_NEAR(kept->getStartTime(), 1.0, 1e-9);
        EXPECT_NEAR(kept->getEndTime(), c.segment[2].end, 1e-9);
        EXPECT_EQ(kept->getWaveSegment()->getNotes()->getCount(), 2);
        expectUndoneTo(before);
    }
}

// One ungrouped note in the run is enough to drop both flags: with grouped flags true, false, true
// the result is not main either, although note 0 was. When all are grouped, a main mark on one of
// them passes to the joined note, so the group does not lose its main note.
TEST_F(JoinSplit, AJoinedNoteIsGroupedOnlyWhenEveryJoinedNoteWas)
{
    struct Case {
        const char* name;
        std::vector<bool> grouped;
        std::vector<bool> main;
        bool joinedGrouped;
        bool joinedMain;
    } const cases[] = {
        { "all grouped, one a main note", { true, true, true }, { false, true, false }, true, true },
        { "all grouped, no main note", { true, true, true }, { false, false, false }, true, false },
        { "only some grouped", { true, false, true }, { true, false, false }, false, false },
        { "none grouped", { false, false, false }, { false, false, false }, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfreshWithRecording();
        addSegment(1.0, { { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.5 }, { 2.5, 3.0 } });
        for (int32_t i = 0; i < 3; ++i) {
            note(i)->_setIsGroupedWithNextNote(c.grouped[static_cast<size_t>(i)]);
            note(i)->_setIsNoteGroupMainNote(c.main[static_cast<size_t>(i)]);
        }
        manager->removeAllActions();
        SVMelodyNote* kept = melody->joinNotes(notes({ 0, 1, 2 }), 0);
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->getIsGroupedWithNextNote(), c.joinedGrouped);
        EXPECT_EQ(kept->getIsNoteGroupMainNote(), c.joinedMain);
    }
}

// The run 1, 2 is adjacent in the melody but crosses from one segment to the other, 0, 2 leaves
// out a note as well, and the empty list has nothing to join. A refusal returns null and changes
// nothing, so the three share one melody.
TEST_F(JoinSplit, NotesThatAreNotARunOfOneSegmentAreNotJoined)
{
    addSegment(1.0, { { 1.0, 1.5 }, { 1.5, 2.0 } });
    addSegment(3.0, { { 3.0, 3.5 }, { 3.5, 4.0 } });
    const std::string before = archive();
    for (const std::vector<int32_t>& run : std::vector<std::vector<int32_t>> { { 1, 2 }, { 0, 2 }, {} }) {
        SCOPED_TRACE(run.size());
        EXPECT_EQ(melody->joinNotes(notes(run), 0), nullptr);
        EXPECT_EQ(archive(), before);
    }
}

TEST_F(JoinSplit, ASplitKeepsFifteenMillisecondsOnBothSides)
{
    struct Case {
        const char* name;
        double time;  // melody time of the split
        bool splits;
    } const cases[] = {
        { "10 ms after the start", 1.010, false },
        { "15 ms after the start", 1.0151, true },
        { "in the middle", 1.25, true },
        { "10 ms before the end", 1.490, false },
        { "before the note", 0.9, false },
        { "after the note", 1.7, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfreshWithRecording();
        addSegment(1.0, { { 1.0, 1.5 }, { 1.5, 2.0 } });
        const std::string before = archive();
        // Taken beside the archive so that note timing can be compared on its own when a split is
        // refused.
        const NoteTimingSnapshot timing = snapshot();
        GNList* halves = nullptr;
        inUndoStep([&] { halves = melody->splitNoteAt(note(0), c.time, 0.0, 0, true); });
        if (!c.splits) {
            EXPECT_EQ(halves, nullptr);
            // The handle already started at the note's start: nothing moved.
            EXPECT_EQ(snapshot(), timing);
            EXPECT_EQ(archive(), before);
            EXPECT_FALSE(manager->canUndo()) << "nothing to name an undo step for";
            continue;
        }
        ASSERT_NE(halves, nullptr);
        ASSERT_EQ(halves->getCount(), 2);
        ASSERT_EQ(melody->getNotes()->getCount(), 3);
        // The returned list holds the halves in melody order, and they are the very notes that now
        // stand at 0 and 1 in the melody, not copies.
        EXPECT_EQ(halves->getObjectAtIndex(0), note(0));
        EXPECT_EQ(halves->getObjectAtIndex(1), note(1));
        // The same number serves as a position in the recording and as a melody time, because the
        // segment is placed at 1.0 and its notes start at 1.0 in the recording. Half a sample is
        // allowed, as a cut falls on a whole sample.
        EXPECT_NEAR(note(1)->getStartInSourceWave(), c.time, kHalfSample);
        EXPECT_NEAR(note(0)->getEndTime(), c.time, kHalfSample);
        EXPECT_NEAR(note(1)->getEndTime(), 1.5, kHalfSample);
        // The second half must be tied to the same segment and melody as the first, or later edits
        // that go through the note would miss them.
        EXPECT_EQ(note(1)->getWaveSegment(), note(0)->getWaveSegment());
        EXPECT_EQ(note(1)->getMelody(), melody.get());
        expectUndoneTo(before);
    }
}

// A refusal is not quite without effect. The handle is pulled from 1.1 back to the note's start at
// 1.0, while the source starts, the end and the number of notes stay.
TEST_F(JoinSplit, ARefusedSplitMovesOnlyTheHandleStartToTheNoteStart)
{
    addSegment(1.0, { { 1.0, 1.5 }, { 1.5, 2.0 } });
    // The handle starts 0.1 s into the note, at its anchor.
    ASSERT_TRUE(note(0)->moveTimeAnchorInSourceWaveBy(0.1));
    manager->removeAllActions();
    ASSERT_NEAR(note(0)->getTimeAnchorInSourceWave(), 1.1, 1e-9);
    const std::vector<double> starts = sourceStarts();
    const double end = note(1)->getEndInSourceWave();
    // 5 ms after the start is too close to split, which makes this a refusal by the distance rule
    // and not by the handle's position.
    EXPECT_EQ(melody->splitNoteAt(note(0), 1.005, 0.0, 0, true), nullptr);
    EXPECT_NEAR(note(0)->getTimeAnchorInSourceWave(), note(0)->getStartInSourceWave(), 1e-9);
    EXPECT_EQ(sourceStarts(), starts);
    EXPECT_DOUBLE_EQ(note(1)->getEndInSourceWave(), end);
    EXPECT_EQ(melody->getNotes()->getCount(), 2);
}

// Candidates are pairs of a time in the recording and a weight, and the width limits how far from
// the wanted time they are looked for. Around 1.25 with a width of 0.05, 1.27 is 0.02 away and
// taken, while 1.32 is 0.07 away and ignored. Of 1.24 with weight 0.5 and 1.28 with weight 3.0 the
// heavier wins, though it is further off. A width of -1.0 asks for the automatic one, which still
// reaches 1.1.
TEST_F(JoinSplit, ASplitMovesToTheBestWeightedCandidateInItsWidth)
{
    struct Case {
        const char* name;
        std::vector<std::pair<double, float>> candidates;
        double width;
        double split;
    } const cases[] = {
        { "no candidate: the time itself", {}, 0.05, 1.25 },
        { "one candidate inside the width", { { 1.27, 1.0f } }, 0.05, 1.27 },
        { "a candidate outside the width is not taken", { { 1.32, 1.0f } }, 0.05, 1.25 },
        { "a strong candidate further away beats a weak near one", { { 1.24, 0.5f }, { 1.28, 3.0f } }, 0.05, 1.28 },
        { "the automatic width searches the whole note around its middle", { { 1.1, 1.0f } }, -1.0, 1.1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfreshWithRecording();
        wave->setSeparations(0, separations(c.candidates));
        addSegment(1.0, { { 1.0, 1.5 }, { 1.5, 2.0 } });
        GNList* halves = melody->splitNoteAt(note(0), 1.25, c.width, 0, true);
        ASSERT_NE(halves, nullptr);
        EXPECT_NEAR(note(1)->getStartInSourceWave(), c.split, kHalfSample);
    }
}

TEST_F(JoinSplit, ASplitWithoutCandidatesLandsOnTheNearestZeroCrossing)
{
    // 100 Hz at 8 kHz: a zero crossing every 5 ms.
    std::vector<float> sine(4 * 8000);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 100.0 * static_cast<double>(i) / 8000.0));
    writeFloatWave(folder / "Sine.wav", { sine }, 8000.0);
    // Held here for the whole test, so the wave is detected once and used again in each case.
    GNRef<SVSourceWave> recorded(detectedWaveOfFile(posixFilePath(folder / "Sine.wav"), 0));
    ASSERT_NE(recorded.get(), nullptr);

    struct Case {
        double time;
        double crossing;
    } const cases[] = {
        { 1.2537, 1.255 },
        { 1.2512, 1.250 },
        { 1.1024, 1.100 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        startAfreshWithRecording();
        // The fixture's pointer gets a reference of its own before the old wave is given back.
        // Without this retain, a release through that pointer would use up the reference held by
        // recorded, and the next case would work on a freed wave.
        recorded->retain();
        wave->release();
        wave = recorded;
        addSegment(1.0, { { 1.0, 1.5 } });
        GNList* halves = melody->splitNoteAt(note(0), c.time, 0.0, 0, true);
        ASSERT_NE(halves, nullptr);
        EXPECT_NEAR(note(1)->getStartInSourceWave(), c.crossing, kHalfSample);
    }
}

// The first half is grouped when the old note was tied to either neighbour, because it now has to
// reach its second half; the second half takes over the old tie to the next note. If just the
// previous note was grouped, the first half becomes grouped and the group ends at the second.
TEST_F(JoinSplit, BothHalvesOfAGroupedNoteStayInTheGroup)
{
    struct Case {
        const char* name;
        bool previousGrouped;  // the note before is grouped with the split note
        bool groupedWithNext;
        bool main;
        bool firstHalfGrouped;
        bool secondHalfGrouped;
    } const cases[] = {
        { "the previous note grouped with it", true, false, false, true, false },
        { "grouped with the next note", false, true, false, true, true },
        { "inside a group", true, true, false, true, true },
        { "the group's main note stays its only one", true, true, true, true, true },
        { "in no group", false, false, false, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfreshWithRecording();
        addSegment(1.0, { { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.5 } });
        note(0)->_setIsGroupedWithNextNote(c.previousGrouped);
        note(1)->_setIsGroupedWithNextNote(c.groupedWithNext);
        note(1)->_setIsNoteGroupMainNote(c.main);
        manager->removeAllActions();
        // Splitting note 1 in its middle puts the second half at index 2 and moves the old note 2
        // to index 3, so the checks below read the two halves.
        ASSERT_NE(melody->splitNoteAt(note(1), 1.75, 0.0, 0, true), nullptr);
        EXPECT_EQ(note(1)->getIsGroupedWithNextNote(), c.firstHalfGrouped);
        EXPECT_EQ(note(2)->getIsGroupedWithNextNote(), c.secondHalfGrouped);
        EXPECT_EQ(note(1)->getIsNoteGroupMainNote(), c.main);
        // The main mark stays with the first half. Copying it to the second would give the group
        // two main notes.
        EXPECT_FALSE(note(2)->getIsNoteGroupMainNote()) << "one main note a group";
        EXPECT_EQ(note(2)->getRhythmSeparationState(), 0);
    }
}

// The distance rule holds on both sides of the boundary at 1.5. A shift of 0.49 would put it at
// 1.99, 10 ms before the note's end, and -0.49 at 1.01, 10 ms after the previous note's start;
// both are refused. The first note of a segment has no earlier note there to share a boundary
// with.
TEST_F(JoinSplit, TheBoundaryBetweenTwoNotesMovesWhileBothKeepFifteenMilliseconds)
{
    struct Case {
        const char* name;
        int32_t index;
        double delta;
        bool moves;
    } const cases[] = {
        { "later within the note", 1, 0.2, true },
        { "earlier within the previous note", 1, -0.2, true },
        { "up to 15 ms before the note's end", 1, 0.49, false },
        { "up to 15 ms after the previous note's start", 1, -0.49, false },
        { "the first note of its segment has no boundary to move", 0, 0.1, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfreshWithRecording();
        addSegment(1.0, { { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.5 } });
        const std::string before = archive();
        // The third number of a case is a shift from the note's start, not a time as in
        // splitNoteAt. The question is put before the edit and must agree with what the edit then
        // does.
        EXPECT_EQ(melody->canSplitNoteAt(note(c.index), c.delta), c.moves);
        GNList* pair = nullptr;
        inUndoStep([&] { pair = melody->splitNoteIfPossible(note(c.index), c.delta, 0); });
        if (!c.moves) {
            EXPECT_EQ(pair, nullptr);
            EXPECT_EQ(archive(), before);
            continue;
        }
        ASSERT_NE(pair, nullptr);
        // The pair is the two notes on either side of the boundary, the earlier one first.
        EXPECT_EQ(pair->getObjectAtIndex(0), note(c.index - 1));
        // 1.5 is where note 1 begins, and the cases that move all use that note. A moving case for
        // another note would need its own start here.
        EXPECT_NEAR(note(c.index)->getStartTime(), 1.5 + c.delta, kHalfSample);
        EXPECT_NEAR(note(c.index - 1)->getEndTime(), 1.5 + c.delta, kHalfSample);
        expectUndoneTo(before);
    }
}

// The range of the melody runs from its first start to its last end, so moving an inner edge
// changes a segment but announces nothing: the second segment may start at 3.1 and the first may
// end at 2.2 in silence. The last case asks for the start of note 1, which lies inside its
// segment, and is refused.
TEST_F(JoinSplit, SegmentEdgesMoveAndTheRangeIsAnnouncedOnlyWhenItChanges)
{
    struct Case {
        const char* name;
        bool start;     // the segment's start, else its end
        int32_t index;  // of the note
        double delta;
        bool moves;
        bool announced;
        double edge;  // the moved start or end time
    } const cases[] = {
        { "the melody's first note starts earlier", true, 0, -0.2, true, true, 0.8 },
        { "the second segment starts later: the range stays", true, 2, 0.1, true, false, 3.1 },
        { "the first segment ends later: the range stays", false, 1, 0.2, true, false, 2.2 },
        { "the melody's last note ends later", false, 3, 0.3, true, true, 4.3 },
        { "the start of a note inside its segment is no segment edge", true, 1, 0.1, false, false, 1.5 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAfreshWithRecording();
        addSegment(1.0, { { 1.0, 1.5 }, { 1.5, 2.0 } });
        addSegment(3.0, { { 3.0, 3.5 }, { 3.5, 4.0 } });
        const std::string before = archive();
        select({ c.index });
        // Called without using its result, so that names posted while building and selecting are
        // not counted as the edit's; the check below asks again.
        posted();
        bool moved = false;
        inUndoStep([&] {
            moved = c.start ? melody->moveSegmentStartOfSelectedNote(0, c.delta)
                            : melody->moveSegmentEndOfSelectedNote(c.delta);
        });
        EXPECT_EQ(moved, c.moves);
        EXPECT_EQ(contains(posted(), kTimeRangeDidChange), c.announced);
        if (!c.moves) {
            EXPECT_EQ(archive(), before);
            continue;
        }
        // The index still names the same note, since moving an edge neither adds nor removes
        // notes.
        EXPECT_NEAR(c.start ? start(c.index) : end(c.index), c.edge, kHalfSample);
        expectUndoneTo(before);
    }
}

// Combining needs an unbroken run of notes that reaches into more than one segment. One note, two
// notes of the same segment, or 0 and 2 with note 1 left out give CombineNothing and keep both
// segments; the notes 1 and 2 meet at the border and join them, although a gap of 0.2 s lies
// between.
TEST_F(JoinSplit, SegmentsUnderTheSelectionAreCombinedAndSplit)
{
    addSegment(1.0, { { 1.0, 1.5 }, { 1.5, 2.0 } });
    addSegment(2.2, { { 2.2, 2.7 }, { 2.7, 3.2, SVMelodyNote::TypeSilence }, { 3.2, 3.7 } });
    const std::string before = archive();

    struct Case {
        const char* name;
        std::vector<int32_t> selected;
        int32_t result;
        int32_t segments;
    } const combining[] = {
        { "one note", { 1 }, SVMelody::CombineNothing, 2 },
        { "two notes of one segment", { 0, 1 }, SVMelody::CombineNothing, 2 },
        { "notes that are not one run", { 0, 2 }, SVMelody::CombineNothing, 2 },
        { "the run over both segments", { 1, 2 }, SVMelody::CombineDone, 1 },
    };
    for (const Case& c : combining) {
        SCOPED_TRACE(c.name);
        select(c.selected);
        int32_t result = -1;
        inUndoStep([&] { result = melody->combineWaveSegmentsOfSelectedNotes(); });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(melody->collectWaveSegmentsOfNotes()->getCount(), c.segments);
        // The combining case is undone at once, and the archive must show the two segments again.
        if (result == SVMelody::CombineDone)
            expectUndoneTo(before);
    }

    // Splitting at the note after a silence starts the new segment at the
    // silence, which leaves the melody. (A view of its own: the combining
    // refreshed the melody's representations.)
    startAfreshWithRecording();
    addSegment(1.0, { { 1.0, 1.5 }, { 1.5, 2.0 } });
    addSegment(2.2, { { 2.2, 2.7 }, { 2.7, 3.2, SVMelodyNote::TypeSilence }, { 3.2, 3.7 } });
    const std::string unsplit = archive();
    // Note 4 starts at 3.2, and note 3 before it is the silence from 2.7 to 3.2.
    select({ 4 });
    bool split = false;
    inUndoStep([&] { split = melody->splitWaveSegmentAtSelectedNote(); });
    EXPECT_TRUE(split);
    // The second segment becomes two, which makes three in all, and the silence is gone from the
    // melody, so four of the five notes are left. The undo has to bring the silence back too.
    EXPECT_EQ(melody->collectWaveSegmentsOfNotes()->getCount(), 3);
    EXPECT_EQ(melody->getNotes()->getCount(), 4);
    expectUndoneTo(unsplit);

    // Works on the melody the undo restored, where note 2 begins the second segment: there is
    // nothing before it to cut off, so the split is refused.
    select({ 2 });
    EXPECT_FALSE(melody->splitWaveSegmentAtSelectedNote()) << "the first note of its segment";
    EXPECT_EQ(archive(), unsplit);
}

// The selection is the same border pair that is combined in the test above, so the differing wave
// alone accounts for the refusal. The result is CombineRefused, not CombineNothing, which lets a
// caller tell an impossible request from one with nothing to do.
TEST_F(JoinSplit, SegmentsOfAnotherSourceWaveAreNotCombined)
{
    addSegment(1.0, { { 1.0, 1.5 }, { 1.5, 2.0 } });
    // Another wave of the same recording.
    SVSourceWave* first = wave;
    // The fixture's wave pointer is exchanged while the second segment is added and put back
    // afterwards, so that the fixture ends up with the wave it started with.
    wave = detectedWaveOfFile(posixFilePath(folder / "Take.wav"), 0);
    ASSERT_NE(wave, nullptr);
    // Holds the second wave while the segment is built from it; the release after addSegment gives
    // this reference back.
    wave->retain();
    addSegment(2.2, { { 2.2, 2.7 }, { 2.7, 3.2 } });
    wave->release();
    wave = first;
    const std::string before = archive();
    select({ 1, 2 });
    EXPECT_EQ(melody->combineWaveSegmentsOfSelectedNotes(), SVMelody::CombineRefused);
    EXPECT_EQ(archive(), before);
}

// A wave's level curve is computed when first asked for (one read back
// from its definition file has not computed it). The halves of a split are
// judged silent or not by the sound itself: a half that sounds stays
// tonal, a half over silence becomes a silence.
TEST_F(JoinSplit, SplitHalvesAreSilentOnlyWhereTheSoundIsAfterTheLevelsWereRead)
{
    // The recording is four seconds long, so silence from 4.0 on means none at all. Silence from
    // 1.4 on covers the second half, 1.5 to 2.0, completely, while the first half still sounds
    // from 1.0 to 1.4 and stays tonal despite its quiet last 0.1 s.
    struct Case {
        const char* name;
        double silentFrom; // the recording is silent from here on, seconds
        int32_t firstType;
        int32_t secondType;
    } const cases[] = {
        { "both halves sound", 4.0, SVMelodyNote::TypeTonal, SVMelodyNote::TypeTonal },
        { "the second half over silence", 1.4, SVMelodyNote::TypeTonal, SVMelodyNote::TypeSilence },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 220 Hz at 8 kHz at half scale up to the silence.
        std::vector<float> tone(4 * 8000);
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = static_cast<double>(i) / 8000.0 < c.silentFrom
                ? static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 220.0 * static_cast<double>(i) / 8000.0))
                : 0.0f;
        // Each case writes the same file again with its own sound, so the wave has to be detected
        // inside the loop, after the writing.
        writeFloatWave(folder / "Tone.wav", { tone }, 8000.0);
        GNRef<SVSourceWave> recorded(detectedWaveOfFile(posixFilePath(folder / "Tone.wav"), 0));
        ASSERT_NE(recorded.get(), nullptr);
        // As read back from its definition file: levels not computed yet.
        recorded->setCurve(SVSourceWave::LevelCurve, nullptr);
        // A condition of the test: with levels already present, the split would not have to
        // compute them from the sound first, and the case would prove nothing.
        ASSERT_FALSE(recorded->isLevelCurveValid());
        startAfreshWithRecording();
        // The same exchange as for the sine wave: a reference for the fixture first, then its old
        // wave is given back, while recorded keeps its own until the end of the case.
        recorded->retain();
        wave->release();
        wave = recorded;
        addSegment(1.0, { { 1.0, 2.0 } });
        // The split at 1.5 cuts the one-second note in its middle, so the two types can be checked
        // at the indexes 0 and 1.
        GNList* halves = melody->splitNoteAt(note(0), 1.5, 0.0, 0, true);
        ASSERT_NE(halves, nullptr);
        EXPECT_EQ(note(0)->getNoteType(), c.firstType);
        EXPECT_EQ(note(1)->getNoteType(), c.secondType);
        // A sounding half is shown at its own pitch, not at a neighbour's.
        if (c.firstType == SVMelodyNote::TypeTonal)
            EXPECT_EQ(note(0)->getDisplayPitch(), note(0)->getPitch());
    }
}
