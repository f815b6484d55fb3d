// The melody's edit pipeline: which notes an edit works on, and which play
// data and display representations notesDidChange invalidates for each kind.
#include "Common/Model/RKDisplayRep.h"
#include "Common/Model/SVData.h"
#include "Common/Model/SVNoteDisplayRep.h"

#include "GNFoundation/GNNumber.h"

#include "tests/support/LogCapture.h"
#include "tests/support/MelodyNoteFixtures.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/WaveSegmentFixtures.h"

#include <string>
#include <vector>

namespace {

// A note representation that counts what it is told, and invalidates itself
// on a whole-note change as the editors' note reps do.
class CountingRep : public SVNoteDisplayRep {
    GN_DECLARE_CLASS(CountingRep)
public:
    // Counts and marks nothing, so a dropped curve shows in dropped but not in getInvalidKinds.
    void pitchCurveDidChange() override { ++dropped; }
    void noteDidChange() override
    {
        ++invalidatedAll;
        // The reps of a test share one list, so it records the order in which they are reached and
        // not just how often.
        if (told)
            told->push_back(index);
        invalidate(InvalidAll, ReportUpward);
    }
    int32_t index = -1;
    std::vector<int32_t>* told = nullptr;
    int32_t dropped = 0;
    int32_t invalidatedAll = 0;
};

GN_DEFINE_CLASS(CountingRep, SVNoteDisplayRep) { }

// Seven notes in two segments of one detected wave: A holds notes 0 to 3,
// B notes 4 to 6; the play data of both are up to date. The melody shows in
// a view: a root rep whose children show the notes, and a leaf rep without
// children.
class EditPipeline : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        manager = GNUndoManager::create();
        melody = GNRef<RecordingMelody>::adopt(RecordingMelody::allocAndInitWithManager(manager));
        SVSourceWave* wave = sourceWaveWithFrames(6.0, 441.0);
        // The first segment covers 1 to 2 s and the second 3 to 3.75 s, with notes of 0.25 s each.
        // The tests on time ranges and neighbouring notes rely on the gap from 2 to 3 s and on the
        // border between notes 3 and 4.
        first = segmentWithNotes(wave, 1.0, 1.0, { { 1.0, 1.25 }, { 1.25, 1.5 }, { 1.5, 1.75 }, { 1.75, 2.0 } });
        second = segmentWithNotes(wave, 3.0, 0.75, { { 3.0, 3.25 }, { 3.25, 3.5 }, { 3.5, 3.75 } });
        manager->openNewUndoFrame();
        addNotesToMelody(melody, first->getNotes());
        addNotesToMelody(melody, second->getNotes());
        melody->_setAllWaveSegments(GNList::createWithObjects(first, second));
        manager->closeCurrentFrame();
        first->updatePlayData();
        second->updatePlayData();

        root = GNRef<RKDisplayRep>::adopt(RKDisplayRep::allocAndInit().detach());
        root->setDisplayedItem(melody);
        // leaf is neither a child of root nor the melody's current rep. It is tied to the melody
        // by displaying it, and a change that has notes is expected to mark it even while the
        // display refresh is suppressed.
        leaf = GNRef<RKDisplayRep>::adopt(RKDisplayRep::allocAndInit().detach());
        leaf->setDisplayedItem(melody);
        for (int32_t i = 0; i < 7; ++i) {
            CountingRep* rep = CountingRep::allocAndInit().autorelease();
            rep->setDisplayedItem(note(i));
            // The first segment's notes were added first, so i is both the note's index in the
            // melody and the rep's place in noteReps.
            rep->index = i;
            rep->told = &toldOrder;
            root->addChildRep(rep);
            noteReps.push_back(rep);
        }
        melody->setCurrentDisplayRep(root);
        clearDisplay();
    }
    void TearDown() override
    {
        // The order matters: the melody gives up its rep before the tree is taken down, waiting
        // segments are updated while the melody still exists, and the recorded calls go before the
        // fixture's own reference to the melody. The base class comes last.
        melody->setCurrentDisplayRep(nullptr);
        root->remove();
        leaf->remove();
        root.reset();
        leaf.reset();
        SVWaveSegment::updateWaitingSegments();
        // As closing the tree does: the recorded calls retain the melody and
        // its notes and segments.
        manager->removeAllActions();
        melody.reset();
        PoolTest::TearDown();
    }

    SVMelodyNote* note(int32_t index) { return noteAt(melody->getNotes(), index); }
    // Keeps the given order, so a test can pass the notes in reverse. Without indexes the result
    // is an empty list, not null.
    GNList* notes(const std::vector<int32_t>& indexes)
    {
        GNList* list = GNList::create();
        for (int32_t index : indexes)
            list->addObject(note(index));
        return list;
    }
    // A null list gives the same empty result as a list without notes, so a test that has to tell
    // them apart checks the pointer as well.
    std::vector<int32_t> indexesOf(GNList* list)
    {
        std::vector<int32_t> indexes;
        for (int32_t i = 0; list && i < list->getCount(); ++i)
            indexes.push_back(melody->getIndexOfNote(noteAt(list, i)));
        return indexes;
    }
    // Starts from an empty selection, so nothing from an earlier row stays selected. The reps are
    // selected in the order given, which need not be the melody's.
    void select(const std::vector<int32_t>& indexes)
    {
        root->deselectAllChildReps();
        for (int32_t index : indexes)
            root->selectChildRep(noteReps[index]);
    }
    // toldOrder is left alone, so it has to be read after a test's first whole-note change, before
    // a second one adds to it. googletest builds a new fixture for each test, which starts it
    // empty.
    void clearDisplay()
    {
        root->clearInvalidKinds();
        leaf->clearInvalidKinds();
        for (CountingRep* rep : noteReps) {
            rep->clearInvalidKinds();
            rep->dropped = 0;
            rep->invalidatedAll = 0;
        }
    }
    // The notes of the segment whose frames the array marks invalid: the
    // range must be exactly theirs.
    ::testing::AssertionResult invalidOver(SVWaveSegment* segment, SVWaveSegment::PlayData which,
        const std::vector<int32_t>& indexes)
    {
        // A location of -1 means that nothing is invalid. Otherwise start and length must both
        // match the frames of the given notes, so a range that is too wide fails just as one that
        // is too narrow does.
        const GNRange invalid = segment->getPlayData(which)->getInvalidRange();
        if (indexes.empty())
            return invalid.location == -1 ? ::testing::AssertionSuccess()
                                           : ::testing::AssertionFailure() << "invalid from " << invalid.location;
        const GNRange frames = segment->getFrameRangeOfNotes(notes(indexes));
        if (invalid.location == frames.location && invalid.length == frames.length)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "invalid " << invalid.location << "+" << invalid.length
                                             << ", notes' frames " << frames.location << "+" << frames.length;
    }

    GNUndoManager* manager = nullptr;
    GNRef<RecordingMelody> melody;
    SVWaveSegment* first = nullptr;
    SVWaveSegment* second = nullptr;
    GNRef<RKDisplayRep> root;
    GNRef<RKDisplayRep> leaf;
    std::vector<CountingRep*> noteReps;
    std::vector<int32_t> toldOrder;
};

TEST_F(EditPipeline, EachSegmentsRunIsInvalidatedOnceWithTheNoteBeforeTheFirst)
{
    using W = SVWaveSegment;
    struct Case {
        const char* name;
        std::vector<int32_t> changed;
        int32_t kind;
        int32_t flags;
        W::PlayData array;
        std::vector<int32_t> inFirst;   // the run the first segment invalidates
        std::vector<int32_t> inSecond;  // the second's (melody indexes too)
        bool midiStale;
    };
    // Flag 1 covers the play data and 2 the display. A run stays within its segment: notes 5 and 3
    // become 4, 5 in the second segment and 2, 3 in the first, while note 4 stands alone since
    // note 3 belongs to the first. The display-only row leaves both arrays valid but still makes
    // the MIDI events stale; without notes even that does not happen.
    const Case cases[] = {
        { "one note with the one before it", { 2 }, SVMelody::NoteChangePitch, 1, W::PitchCurve, { 1, 2 }, {}, true },
        { "the first note has none before it", { 0 }, SVMelody::NoteChangePitch, 1, W::PitchCurve, { 0 }, {}, true },
        { "two segments, given in reverse", { 5, 3 }, SVMelody::NoteChangePitch, 1, W::PitchCurve, { 2, 3 },
            { 4, 5 }, true },
        { "the second segment's first note alone", { 4 }, SVMelody::NoteChangeAmplitude, 1, W::AmplitudeCurve, {},
            { 4 }, true },
        { "formant keeps the MIDI events", { 1 }, SVMelody::NoteChangeFormant, 1, W::FormantPeriodCurve, { 0, 1 },
            {}, false },
        { "display only", { 2 }, SVMelody::NoteChangePitch, 2, W::PitchCurve, {}, {}, true },
        { "no notes", {}, SVMelody::NoteChangePitch, 3, W::PitchCurve, {}, {}, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        melody->setMidiEventsCurrent();
        melody->notesDidChange(notes(c.changed), c.kind, c.flags);
        EXPECT_TRUE(invalidOver(first, c.array, c.inFirst));
        EXPECT_TRUE(invalidOver(second, c.array, c.inSecond));
        EXPECT_EQ(W::getSegmentsWaitingForUpdate()->containsObjectIdenticalTo(first), !c.inFirst.empty());
        EXPECT_EQ(W::getSegmentsWaitingForUpdate()->containsObjectIdenticalTo(second), !c.inSecond.empty());
        EXPECT_EQ(melody->areMidiEventsCurrent(), !c.midiStale);
        // Brings the play data up to date again. The ranges are compared exactly, so notes 1 and 2
        // left invalid by the first row would make the second one fail, which expects note 0
        // alone.
        W::updateWaitingSegments();
    }
}

TEST_F(EditPipeline, EachKindInvalidatesItsDisplayRepresentations)
{
    // These are compared with getInvalidKinds directly; All is -1, which has every bit set.
    enum Shape { None = 0, Shp = 2, All = -1 };
    struct Case {
        int32_t kind;
        int32_t changedRep;     // what the changed note's rep is marked
        int32_t previousRep;    // the note before it (same segment)
        bool curvesDropped;     // enclosed notes and the one after
        bool completely;        // enclosed notes invalidated completely
        bool rootRefreshed;     // the melody's root rep (with children)
        bool pitchRangeCleared;
    };
    // Kind 5 as an example: notes 2 and 1 are marked completely, notes 1 to 3 drop their curves,
    // the root is not refreshed and the pitch range is cleared. Kind 1 also drops three curves but
    // marks note 2 alone, as dropping a curve does not mark a CountingRep.
    const Case cases[] = {
        { 0, All, All, false, false, true, true },     // all the melody's reps with children
        { 1, All, None, true, false, false, true },
        { 2, All, None, true, false, true, false },
        { 3, All, None, true, false, false, false },
        { 4, All, None, false, false, true, false },
        { 5, All, All, true, false, false, true },
        { 6, All, All, false, true, true, false },
        { 7, All, All, false, true, true, false },
        { 8, Shp, Shp, false, false, true, false },
        { 9, Shp, None, true, false, true, false },
        { 10, Shp, None, true, false, false, false },
        { 11, Shp, None, true, false, false, false },
        { 12, All, All, false, false, false, false },
        { 13, Shp, Shp, false, false, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Kinds 0, 1 and 5 clear the fixed pitch range, so it has to be fixed again before the
        // next row. Naming the melody does this, and the assertion makes sure of it.
        melody->setInitialName(GNString::createWithCString("Track 1"));
        ASSERT_TRUE(melody->isPitchRangeFixed());
        clearDisplay();
        GNList* changed = notes({ 2 });
        melody->notesDidChange(changed, c.kind, SVMelody::UpdateDisplay);
        EXPECT_EQ(noteReps[2]->getInvalidKinds(), c.changedRep);
        EXPECT_EQ(noteReps[1]->getInvalidKinds(), c.previousRep);
        // Enclosed is notes 1 and 2, then note 3 after them.
        for (int32_t i : { 1, 2, 3 }) {
            EXPECT_EQ(noteReps[i]->dropped, c.curvesDropped ? 1 : 0) << i;
            EXPECT_EQ(noteReps[i]->invalidatedAll, c.completely ? 1 : 0) << i;
        }
        // Note 0 lies two before the changed note, and note 4 is in the other segment. Counts
        // cannot be negative, so a sum of 0 means that both are 0.
        EXPECT_EQ(noteReps[0]->dropped + noteReps[4]->dropped, 0);
        EXPECT_EQ(root->getInvalidKinds() != 0, c.rootRefreshed || c.kind >= 12);
        EXPECT_EQ(leaf->getInvalidKinds(), All);
        EXPECT_EQ(melody->isPitchRangeFixed(), !c.pitchRangeCleared);
        // Kinds 5 to 8 hand the note before back in the caller's list.
        const std::vector<int32_t> handedBack = c.kind >= 5 && c.kind <= 8 ? std::vector<int32_t> { 1, 2 }
                                                                          : std::vector<int32_t> { 2 };
        EXPECT_EQ(indexesOf(changed), handedBack);
    }
}

TEST_F(EditPipeline, WholeNoteChangesReachTheNoteRepsLastToFirstWithTheNextNote)
{
    // Kind 6 (amplitude) changes the notes as a whole: the reps of the
    // edited notes 1 and 2, of note 0 before them and of note 3 after them
    // in the segment are told, last first; note 4 starts the next segment.
    clearDisplay();
    melody->notesDidChange(notes({ 1, 2 }), 6, SVMelody::UpdateDisplay);
    EXPECT_EQ(toldOrder, (std::vector<int32_t> { 3, 2, 1, 0 }));
    EXPECT_EQ(noteReps[4]->invalidatedAll, 0);
    SVWaveSegment::updateWaitingSegments();
}

TEST_F(EditPipeline, SuppressedDisplayUpdatesOnlyInvalidateTheRepsWithoutChildren)
{
    melody->setSuppressDisplayRefresh(true);
    for (int32_t kind = 0; kind <= 13; ++kind) {
        SCOPED_TRACE(kind);
        clearDisplay();
        // Both flags are set, so a note rep that stays unmarked shows the suppression and not a
        // missing request for display.
        melody->notesDidChange(notes({ 2 }), kind, SVMelody::InvalidatePlayData | SVMelody::UpdateDisplay);
        EXPECT_EQ(leaf->getInvalidKinds(), -1);
        EXPECT_EQ(root->getInvalidKinds(), 0);
        for (CountingRep* rep : noteReps)
            EXPECT_EQ(rep->getInvalidKinds() | rep->dropped | rep->invalidatedAll, 0);
        SVWaveSegment::updateWaitingSegments();
    }
    // Without notes not even those.
    clearDisplay();
    melody->notesDidChange(GNList::create(), 5, 3);
    EXPECT_EQ(leaf->getInvalidKinds(), 0);
}

TEST_F(EditPipeline, NotesToEditAndToDeleteAroundSilence)
{
    struct Case {
        const char* name;
        std::vector<int32_t> silent;     // note indexes made silence notes
        std::vector<int32_t> selected;
        std::vector<int32_t> toEdit;
        std::vector<int32_t> toEditWithFollowers;
        std::vector<int32_t> toDelete;
        int32_t firstToEdit;
    };
    // A silence that follows another note in its segment is attached: note 1 is left out of
    // editing, yet can be deleted when selected alone. Note 4 opens the second segment, so as a
    // silence it can be edited but is not deleted. Followers run over silence and noise and across
    // the segment border: note 3 takes in 4 and 5 and stops at the tonal note 6. With nothing to
    // edit, the first index expected is 0.
    const Case cases[] = {
        { "a tonal note followed by two silences", { 2, 3 }, { 1 }, { 1 }, { 1, 2, 3 }, { 1 }, 1 },
        { "an attached silence leads the selection", { 1 }, { 1, 2 }, { 2 }, { 2 }, { 2 }, 2 },
        { "an attached silence alone", { 1 }, { 1 }, {}, {}, { 1 }, 0 },
        { "a silence opening its segment stays", { 4 }, { 4, 5 }, { 4, 5 }, { 4, 5 }, { 5 }, 4 },
        { "a tonal note ends the followers", { 5 }, { 3 }, { 3 }, { 3, 4, 5 }, { 3 }, 3 },
        { "selected out of order", {}, { 5, 1 }, { 1, 5 }, { 1, 5 }, { 1, 5 }, 1 },
        // Three of the seven: the notes are walked instead of looked up.
        { "three selected out of order", {}, { 6, 0, 3 }, { 0, 3, 6 }, { 0, 3, 6 }, { 0, 3, 6 }, 0 },
        { "nothing selected", {}, {}, {}, {}, {}, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one melody, so the types set by the row before are undone first.
        for (int32_t i = 0; i < 7; ++i)
            note(i)->_setNoteType(SVMelodyNote::TypeTonal);
        for (int32_t index : c.silent)
            note(index)->_setNoteType(SVMelodyNote::TypeSilence);
        // This row needs a noise note, for which Case has no column. name is a plain char pointer;
        // the std::string makes this a comparison of the text and not of addresses.
        if (c.name == std::string("a tonal note ends the followers"))
            note(4)->_setNoteType(SVMelodyNote::TypeNoise);
        select(c.selected);
        EXPECT_EQ(indexesOf(melody->getNotesToEdit(false)), c.toEdit);
        EXPECT_EQ(indexesOf(melody->getNotesToEdit(true)), c.toEditWithFollowers);
        EXPECT_EQ(indexesOf(melody->getNotesToDelete()), c.toDelete);
        EXPECT_EQ(melody->getIndexOfNote(melody->getFirstNoteToEdit()), c.firstToEdit);
    }
}

TEST_F(EditPipeline, EnclosedNotesRunFromTheLowestToTheHighestIndex)
{
    struct Case {
        const char* name;
        std::vector<int32_t> given;
        bool withForeignNote;
        std::vector<int32_t> enclosed;
    };
    const Case cases[] = {
        { "third and seventh", { 2, 6 }, false, { 2, 3, 4, 5, 6 } },
        { "seventh and third", { 6, 2 }, false, { 2, 3, 4, 5, 6 } },
        { "one note", { 3 }, false, { 3 } },
        { "a note of another melody is left out", { 4, 1 }, true, { 1, 2, 3, 4 } },
        { "only another melody's note", {}, true, {} },
        { "none", {}, false, {} },
    };
    melody->_setMelodyName(GNString::createWithCString("Lead"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GNList* given = notes(c.given);
        // The foreign note goes to place 1 among two or more notes and to place 0 in an empty
        // list, which agrees with position below. A row with a foreign note therefore needs either
        // no given notes or at least two.
        if (c.withForeignNote)
            given->insertObjectAtIndex(SVMelodyNote::create(), 1 < given->getCount() ? 1 : 0);
        LogCapture log;
        EXPECT_EQ(indexesOf(melody->getAllNotesEnclosedByNotes(given)), c.enclosed);
        const int position = c.given.empty() ? 0 : 1;
        EXPECT_EQ(log.count("SVMelody::getAllNotesEnclosedByNotes(): Note " + std::to_string(position)
                      + " not in this Melody!! Lead"),
            c.withForeignNote ? 1 : 0);
    }
}

TEST_F(EditPipeline, TimeRangeQueriesTrimSilenceAtTheirEnds)
{
    note(1)->_setNoteType(SVMelodyNote::TypeSilence);
    note(3)->_setNoteType(SVMelodyNote::TypeNoise);
    struct Case {
        double from;
        double to;
        double margin;
        std::vector<int32_t> overlapping;  // trimmed of silence only
        std::vector<int32_t> inRange;      // with the margin, trimmed of silence and noise
    };
    // From 1.2 to 3.3 notes 0 and 5 overlap by 0.05 s each. With a margin of 0.3 a note of 0.25 s
    // needs 0.075 s, so both are left out; then the silent note 1 is trimmed and 2, 3, 4 remain.
    // Trimming works at the ends: noise note 3 stays in the middle here but goes as the last note
    // of 1.3 to 2.2.
    const Case cases[] = {
        { 1.3, 2.2, 0.0, { 2, 3 }, { 2 } },
        { 1.0, 1.26, 0.0, { 0 }, { 0 } },
        // Note 1 overlaps by 0.01 s, less than a tenth of its 0.25 s.
        { 1.0, 1.26, 0.1, { 0 }, { 0 } },
        { 1.2, 3.3, 0.3, { 0, 1, 2, 3, 4, 5 }, { 2, 3, 4 } },
        { 2.2, 2.8, 0.0, {}, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " .. " + std::to_string(c.to));
        EXPECT_EQ(indexesOf(melody->getNotesOverlappingTimeRangeTrimmed(c.from, c.to)), c.overlapping);
        EXPECT_EQ(indexesOf(melody->getNotesInTimeRange(c.from, c.to, c.margin)), c.inRange);
    }
}

TEST_F(EditPipeline, SegmentNotesAndUnselectedNotesFollowTheSelection)
{
    select({ 5 });
    // Null stands for the selection, here note 5, and gives the notes of its whole segment.
    EXPECT_EQ(indexesOf(melody->getNotesOfWaveSegmentsOfNotes(nullptr)), (std::vector<int32_t> { 4, 5, 6 }));
    // The segments come in the order of the given notes, so note 4 puts the second segment before
    // the first.
    EXPECT_EQ(indexesOf(melody->getNotesOfWaveSegmentsOfNotes(notes({ 4, 0 }))),
        (std::vector<int32_t> { 4, 5, 6, 0, 1, 2, 3 }));
    EXPECT_EQ(indexesOf(melody->getUnselectedNotes()), (std::vector<int32_t> { 0, 1, 2, 3, 4, 6 }));
    select({ 2, 5 });
    // Starting from -1 shows whether both ends were written: 1.5 is the start of note 2 and 3.5
    // the end of note 5.
    double start = -1.0;
    double end = -1.0;
    melody->getSelectionTimeRange(&start, &end);
    EXPECT_NEAR(start, 1.5, 1e-6);
    EXPECT_NEAR(end, 3.5, 1e-6);
    // Notes 3 and 4 are not selected but lie between the selected ones.
    EXPECT_EQ(indexesOf(melody->_getMelodyNotesInSelectionRange(true)), (std::vector<int32_t> { 2, 3, 4, 5 }));
}

TEST_F(EditPipeline, QuantaQueriesLeaveOutSilence)
{
    // A quarter note each, note 1 a silence note.
    for (int32_t i = 0; i < 7; ++i)
        note(i)->_setCurrentScorePositionQuanta(i * 3072);
    note(1)->_setNoteType(SVMelodyNote::TypeSilence);
    struct Case {
        int32_t from;
        int32_t to;
        std::vector<int32_t> overlapping;
        std::vector<int32_t> starting;
    };
    // The ranges are half open. From 3072 to 6144 lies the silent note 1 alone: note 0 ends at
    // 3072 and note 2 starts at 6144, so neither counts. Moving the end to 6145 brings in note 2.
    const Case cases[] = {
        // Note 0 reaches to 3072, past 3000; note 2 starts before 6200.
        { 3000, 6200, { 0, 2 }, { 2 } },
        { 3072, 6144, {}, {} },
        { 0, 6145, { 0, 2 }, { 0, 2 } },
        { 6144, 9216, { 2 }, { 2 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " .. " + std::to_string(c.to));
        EXPECT_EQ(indexesOf(melody->getNotesInQuantaRange(c.from, c.to)), c.overlapping);
        EXPECT_EQ(indexesOf(melody->getNotesStartingInQuantaRange(c.from, c.to)), c.starting);
    }
}

TEST_F(EditPipeline, ScaleStepAndBarPositionQueriesFollowTheNotesToEdit)
{
    // Steps: notes 0 and 3 on one step, note 2 an octave above, note 5 a
    // step above, note 6 an octave above but a noise note.
    const float pitches[] = { 6000.0f, 6500.0f, 7200.0f, 6000.0f, 6300.0f, 6100.0f, 7200.0f };
    const int32_t positionsInBar[] = { 0, 3072, 0, 6144, 3072, 0, 0 };
    for (int32_t i = 0; i < 7; ++i) {
        note(i)->_setOrigPitchCenter(pitches[i]);
        note(i)->_setCurrentQuantaPositionInBar(positionsInBar[i]);
    }
    // Note 6 has the pitch class and the bar position of note 0, yet it appears in none of the
    // expected results, because noise is left out.
    note(6)->_setNoteType(SVMelodyNote::TypeNoise);
    struct Case {
        std::vector<int32_t> selected;
        bool sameStepAnswers;
        std::vector<int32_t> sameStep;
        bool othersAnswer;
        std::vector<int32_t> samePitchClass;
        std::vector<int32_t> samePositionInBar;
    };
    // Notes 1 and 3 are at 3072 and 6144 in their bars, and the result 1, 3, 4 takes in both
    // positions: the bar query uses each of the notes to edit, while the pitch class comes from
    // note 1 alone.
    const Case cases[] = {
        { { 0 }, true, { 0, 3 }, true, { 0, 2, 3 }, { 0, 2, 5 } },
        { { 5 }, true, { 5 }, true, { 5 }, { 0, 2, 5 } },
        // Two notes: no single step; the first in melody order gives the
        // pitch class.
        { { 3, 1 }, false, {}, true, { 1 }, { 1, 3, 4 } },
        { {}, false, {}, false, {}, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.selected));
        select(c.selected);
        GNList* sameStep = melody->getNotesWithSameScaleStep();
        EXPECT_EQ(sameStep != nullptr, c.sameStepAnswers);
        EXPECT_EQ(indexesOf(sameStep), c.sameStep);
        GNList* samePitchClass = melody->getNotesWithSamePitchClass();
        EXPECT_EQ(samePitchClass != nullptr, c.othersAnswer);
        EXPECT_EQ(indexesOf(samePitchClass), c.samePitchClass);
        GNList* samePosition = melody->getNotesAtSamePositionInBar();
        EXPECT_EQ(samePosition != nullptr, c.othersAnswer);
        EXPECT_EQ(indexesOf(samePosition), c.samePositionInBar);
    }
}

} // namespace
