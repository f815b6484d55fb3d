// The wave segment as a model object: fitting its stretch, its melody and
// play-algorithm set as the play segment sees them, splitting, joining,
// trimming and moving notes, leaving the melody, and undo.
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVBezierTimeModifier.h"
#include "Common/Model/SVData.h"
#include "Common/Model/SVPlayAlgorithmParams.h"
#include "Common/Model/SVPlaySegStruct.h"
#include "Common/Model/SVTimeTrack.h"

#include "GNAudio/GNAudioTimeStamp.h"

#include "GNFoundation/GNNotificationCenter.h"

#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MelodyNoteFixtures.h"
#include "tests/support/SourceWaveFixtures.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestHelpers.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

// With the wave's 4 seconds this gives 1764 frames. The low rate makes truncation to whole frames
// visible: a stretch of 0.504 s is 222.264 frames and counts as 222.
constexpr double kFrameRate = 441.0;
// Seconds that come out of sums such as 1.0 - 0.002 are compared within this. Where a value must
// be copied or handed on unchanged, the tests use EXPECT_EQ instead.
constexpr double kTolerance = 1e-9;

// Shared ground for the tests: one undo manager, one melody made with that manager, and one 4 s
// source wave. Edits of segments inside the melody are therefore recorded where the tests can undo
// them.
class WaveSegment : public PoolTest {
protected:
    // The base class is set up first here and torn down last below, so everything the fixture
    // makes lives between the two. The undo manager has to exist before the melody, which takes it
    // at creation.
    void SetUp() override
    {
        PoolTest::SetUp();
        undo = GNUndoManager::allocAndInit();
        melody = GNRef<RecordingMelody>::adopt(RecordingMelody::allocAndInitWithManager(undo));
        wave = sourceWaveWithFrames(4.0, kFrameRate);
    }
    void TearDown() override
    {
        // The waiting list is static and thus common to the tests. Working it off while the melody
        // and the segments still exist leaves no segment of this test queued for the next one.
        SVWaveSegment::updateWaitingSegments();
        // As closing the tree does: the recorded calls retain the melody and
        // the segments and notes they restore.
        undo->removeAllActions();
        // The melody goes before the manager it was made with, and both go before the base class
        // winds up.
        melody.reset();
        undo.reset();
        PoolTest::TearDown();
    }

    // A segment of the wave whose notes play in the melody, after the notes
    // already there; spans in source time, played `shift` seconds later.
    SVWaveSegment* segmentInMelody(const std::vector<std::pair<double, double>>& spans, double shift = 0.0,
        SVSourceWave* source = nullptr)
    {
        // Null stands for the fixture's wave. The joining test passes a second wave to get two
        // segments that must not be joined.
        source = source ? source : wave;
        SVWaveSegment* segment = SVWaveSegment::create();
        segment->_setSourceWave(source);
        for (const auto& [start, end] : spans) {
            SVMelodyNote* note = noteSpanning(start, end);
            // In the handle's line x is play time and y is source time, so the slope is 1 and the
            // note plays at its recorded speed. With a shift of 0.5, a note at 1.0 to 1.25 runs
            // from (1.5, 1.0) to (1.75, 1.25).
            note->getTimeHandle()->getBezierSegment()->setLine(start + shift, start, end + shift, end);
            segment->_addNote(note);
            // The index is the current count, which appends. Several segments made one after the
            // other therefore lie in the melody in the order of the calls, and the tests use
            // melody indexes on that basis.
            melody->_insertMelodyNoteAtIndex(note, melody->getNotes()->getCount());
        }
        // The stretch is fitted from the notes, so it has to come after the loop that adds them.
        segment->setTimeRangeForNotes(SVWaveSegment::kDefaultLead, SVWaveSegment::kDefaultLead, segment->getNotes());
        segment->_setMelody(melody);
        // The melody's list of segments is rebuilt from its notes, so the new segment appears in
        // it because its notes are already inserted.
        melody->_setAllWaveSegments(melody->collectWaveSegmentsOfNotes());
        // Bringing the play data up to date here takes the segment off the waiting list. Tests
        // that later find it waiting can then put that down to their own edit.
        segment->updatePlayData();
        return segment;
    }
    // Four touching notes of a quarter second, played where they were recorded, from 1.0 to 2.0.
    // Quarters are exact in binary, so play times and source times start out equal without
    // rounding.
    SVWaveSegment* fourNotes()
    {
        return segmentInMelody({ { 1.0, 1.25 }, { 1.25, 1.5 }, { 1.5, 1.75 }, { 1.75, 2.0 } });
    }

    GNRef<GNUndoManager> undo;
    GNRef<RecordingMelody> melody;
    // A plain pointer, unlike the two members above: the fixture holds no reference of its own to
    // the wave.
    SVSourceWave* wave = nullptr;
};

// Gives, for each object in the first list, its position in the second, compared by identity. The
// result keeps the first list's order, so comparing it with expected indexes checks both which
// notes are there and how they are ordered.
std::vector<int32_t> indexesIn(GNList* notes, GNList* of)
{
    std::vector<int32_t> indexes;
    for (int32_t i = 0; i < notes->getCount(); ++i)
        indexes.push_back(of->getIndexOfObjectIdenticalTo(notes->getObjectAtIndex(i)));
    return indexes;
}

// The wanted leads are upper bounds. Each is cut to half the length of the note it adjoins and to
// the room left in the wave, and offset and duration follow from the leads that remain.
TEST_F(WaveSegment, TheStretchFitsAroundTheNotesInsideTheSourceWave)
{
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> spans;
        double leadIn, leadOut;
        double offset, duration, expectedLeadIn, expectedLeadOut;
    };
    // A first note of 3 ms allows a lead-in of 1.5 ms: offset 1.0 - 0.0015 = 0.9985, duration
    // 0.0015 + 0.5 + 0.002 = 0.5035. In the last case the lead-out of 0.3 is cut to 0.25, half of
    // the 0.5 s note, while 0.1 fits: 0.1 + 0.5 + 0.25 = 0.85.
    const Case cases[] = {
        { "ordinary leads", { { 1.0, 1.25 }, { 1.25, 1.5 } }, 0.002, 0.002, 0.998, 0.504, 0.002, 0.002 },
        { "first note shorter than 4 ms", { { 1.0, 1.003 }, { 1.003, 1.5 } }, 0.002, 0.002, 0.9985, 0.5035, 0.0015,
            0.002 },
        { "first note at 1 ms", { { 0.001, 0.5 } }, 0.002, 0.002, 0.0, 0.502, 0.001, 0.002 },
        { "last note 1 ms before the end", { { 3.5, 3.999 } }, 0.002, 0.002, 3.498, 0.502, 0.002, 0.001 },
        { "long leads", { { 1.0, 1.5 } }, 0.1, 0.3, 0.9, 0.85, 0.1, 0.25 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SVWaveSegment* segment = SVWaveSegment::create();
        segment->_setSourceWave(wave);
        for (const auto& [start, end] : c.spans)
            segment->_addNote(noteSpanning(start, end));
        segment->setTimeRangeForNotes(c.leadIn, c.leadOut, segment->getNotes());
        EXPECT_NEAR(segment->getTimeOffsetToSourceWave(), c.offset, kTolerance);
        EXPECT_NEAR(segment->getDuration(), c.duration, kTolerance);
        EXPECT_NEAR(segment->getLeadIn(), c.expectedLeadIn, kTolerance);
        EXPECT_NEAR(segment->getLeadOut(), c.expectedLeadOut, kTolerance);
        // Offset and count are truncated, not rounded. For the first case 0.998 * 441 = 440.118
        // gives frame 440.
        EXPECT_EQ(segment->getFrameOffset(), static_cast<int32_t>(segment->getTimeOffsetToSourceWave() * kFrameRate));
        EXPECT_EQ(segment->getFrameCount(), static_cast<int32_t>(segment->getDuration() * kFrameRate));
        // The segment's own frame rate is derived from the truncated count, so it differs a little
        // from the wave's: 222 / 0.504 is about 440.48, not 441.
        EXPECT_NEAR(segment->getFrameRate(), segment->getFrameCount() / segment->getDuration(), 1e-6);
        // A note holds a reference to its segment while the segment lists the note. Emptying the
        // list breaks that circle, since these segments never enter a melody that could do it.
        segment->_setNotes(nullptr);
    }
}

// The segment has no undo manager of its own to show here; it answers with the melody's. The play
// segment gets the address of the melody's values rather than a copy, which is why later changes
// reach it without another call.
TEST_F(WaveSegment, TheMelodyLendsItsUndoManagerAndItsLiveValuesToThePlaySegment)
{
    SVWaveSegment* segment = fourNotes();
    EXPECT_EQ(segment->getUndoManager(), undo.get());
    // Pointers are compared, so a play segment holding a copy with equal numbers would fail.
    EXPECT_EQ(segment->getPlaySegment()->getMelodyValues(), melody->getPlayValues());
    EXPECT_TRUE(SVWaveSegment::getSegmentsWaitingForUpdate()->getCount() == 0
        || !SVWaveSegment::getSegmentsWaitingForUpdate()->containsObjectIdenticalTo(segment));
    // The engine reads the values live.
    melody->_setPitchRatio(1.5f);
    melody->_setFormantRatio(0.75f);
    // Nothing is called on the segment between the setters and these reads. 1.5 and 0.75 are exact
    // as floats, so plain equality is enough.
    EXPECT_EQ(segment->getPlaySegment()->getMelodyValues()->pitchRatio.load(), 1.5f);
    EXPECT_EQ(segment->getPlaySegment()->getMelodyValues()->formantRatio.load(), 0.75f);

    // The frame gathers what leaving the melody records, so that the single undo below takes back
    // the whole step.
    undo->openNewUndoFrame();
    segment->_setMelody(nullptr);
    undo->closeCurrentFrame();
    // A segment outside a melody must not go on pointing at that melody's values, which could be
    // gone before the segment is.
    EXPECT_EQ(segment->getPlaySegment()->getMelodyValues(), nullptr);
    EXPECT_EQ(segment->getMelody(), nullptr);
    undo->undo();
    EXPECT_EQ(segment->getMelody(), melody.get());
    EXPECT_EQ(segment->getPlaySegment()->getMelodyValues(), melody->getPlayValues());
    // Put into a melody, the segment waits for its play data.
    EXPECT_TRUE(SVWaveSegment::getSegmentsWaitingForUpdate()->containsObjectIdenticalTo(segment));
}

TEST_F(WaveSegment, AFirstMelodyRegistersItsUndoWithThatMelodysManager)
{
    // This segment starts without a melody and so has no manager to ask before the call. The undo
    // entry must go to the manager of the melody coming in; recorded with the old state's manager,
    // it would be lost and the undo below would do nothing.
    SVWaveSegment* segment = segmentWithNotes(wave, 1.0, 1.0, { { 1.0, 1.5 } });
    undo->openNewUndoFrame();
    segment->_setMelody(melody);
    undo->closeCurrentFrame();
    undo->undo();
    EXPECT_EQ(segment->getMelody(), nullptr);
}

TEST_F(WaveSegment, UndoOfTheNoteListRestoresTheNotesAndTheirSegment)
{
    SVWaveSegment* segment = fourNotes();
    // The copy remembers the four notes and their order, independent of what the segment does with
    // its own list.
    GNRef<GNList> before = GNList::createWithList(segment->getNotes());
    GNList* replacement = GNList::create();
    // Keeping one note in the new list tests both sides of the change: the notes that drop out
    // lose their segment, while the one in both lists must still have it afterwards.
    replacement->addObject(noteAt(before, 2));
    undo->openNewUndoFrame();
    segment->_setNotes(replacement);
    undo->closeCurrentFrame();
    EXPECT_EQ(segment->getNotes()->getCount(), 1);
    EXPECT_EQ(noteAt(before, 0)->getWaveSegment(), nullptr);
    EXPECT_EQ(noteAt(before, 2)->getWaveSegment(), segment);
    undo->undo();
    // An assertion rather than an expectation, because the loop below reads four entries by index.
    ASSERT_EQ(segment->getNotes()->getCount(), 4);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(noteAt(segment->getNotes(), i), noteAt(before, i));
        EXPECT_EQ(noteAt(before, i)->getWaveSegment(), segment);
    }
}

// Only a few fields of the set reach the play segment: the material and mode become one render
// mode index, the auxiliary mode shrinks to a yes or no, and attack and transform size are fixed.
TEST_F(WaveSegment, ThePlaySegmentGetsAReducedCopyOfThePlayAlgorithm)
{
    struct Case {
        const char* name;
        SVPlayAlgorithmParams* params;
        int32_t renderMode;
        float formantCorrection;
    };
    // The sets are made once, before the loop. The percussive formant correction is read from a
    // second, fresh set, so this table does not depend on the number that set holds.
    const Case cases[] = {
        { "default", SVPlayAlgorithmParams::createDefaultParams(), 2, 0.0f },
        { "melodic", SVPlayAlgorithmParams::createMelodicParams(), 5, 1.0f },
        { "percussive", SVPlayAlgorithmParams::createPercussiveParams(), 4,
            SVPlayAlgorithmParams::createPercussiveParams()->getFormantCorrection() },
    };
    SVWaveSegment* segment = fourNotes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        segment->_setPlayAlgorithm(c.params);
        const SVPlaySegmentAlgorithm& handed = segment->getPlaySegment()->getAlgorithm();
        EXPECT_EQ(segment->getPlaySegment()->getRenderModeIndex(), c.renderMode);
        EXPECT_EQ(handed.formantCorrection, c.formantCorrection);
        EXPECT_EQ(handed.releaseRampTime, c.params->getReleaseRampTime());
        // The set's auxiliary mode is a number, the play segment's field a flag that is true for
        // mode 2 alone. Other modes must all arrive as false.
        EXPECT_EQ(handed.auxiliaryModeTwo, c.params->getAuxiliaryMode() == 2);
        // The engine's own attack and transform size, whatever the set says.
        EXPECT_EQ(handed.attackValue, 1.0f);
        // The melodic set asks for 4096, as the merging test below shows, yet the play segment is
        // still handed 2048.
        EXPECT_EQ(handed.fourierSize, 2048);
        // A new algorithm makes the stored play times stale. The update on the next line makes
        // them valid again, so each case begins valid and the check sees the effect of its own
        // setter.
        EXPECT_FALSE(segment->arePlayTimesValid());
        segment->updatePlayData();
    }
}

// Merging fills the gaps of the set handed in and then installs that very object. The caller's set
// thus becomes the segment's, so a caller who goes on changing it changes the segment's values.
TEST_F(WaveSegment, MergingFillsOnlyTheUnsetFieldsFromTheCurrentSet)
{
    SVWaveSegment* segment = fourNotes();
    segment->_setPlayAlgorithm(SVPlayAlgorithmParams::createMelodicParams());
    // A partial set, as editors hand over: only the material and the decay.
    SVPlayAlgorithmParams* partial = SVPlayAlgorithmParams::create();
    partial->setAudioMaterial(SVPlayAlgorithmParams::MaterialPercussive);
    partial->setOverallDecayFactor(0.25f);
    segment->mergePlayAlgorithmValues(partial);
    SVPlayAlgorithmParams* merged = segment->getPlayAlgorithm();
    // Identity matters: neither a new set nor the old one is in place afterwards.
    EXPECT_EQ(merged, partial);
    EXPECT_EQ(merged->getAudioMaterial(), SVPlayAlgorithmParams::MaterialPercussive);
    EXPECT_EQ(merged->getOverallDecayFactor(), 0.25f);
    EXPECT_EQ(merged->getPlaybackMode(), SVPlayAlgorithmParams::PlaybackProcessed);
    // These four values come from the melodic set, because the partial set left them open. Its
    // material and decay above win over the melodic ones.
    EXPECT_EQ(merged->getFourierSize(), 4096);
    EXPECT_EQ(merged->getFormantCorrection(), 1.0f);
    EXPECT_EQ(merged->getFormantResolution(), 0.5f);
    // The render mode follows the merged result, not the old set: the percussive material turns
    // the melodic 5 into 4, although the remaining fields are still melodic.
    EXPECT_EQ(segment->getPlaySegment()->getRenderModeIndex(), 4);
}

// A split cuts the segment before the first given note. What lies from there on goes to a new
// segment, less the given notes if they are to be removed.
TEST_F(WaveSegment, SplittingCases)
{
    struct Case {
        const char* name;
        std::vector<int32_t> given;  // indexes of the notes given
        bool removeNotes;
        const char* result;          // "this", "new" or "none"
        std::vector<int32_t> kept;   // indexes left in the segment
        std::vector<int32_t> split;  // indexes in the new segment
        int32_t notesInMelody;
    };
    // Removing note 1 leaves { 0 } here and puts { 2, 3 } in the new segment, with 3 notes in the
    // melody. A split at the first note has nothing to cut off and returns the segment itself.
    // Giving every note empties the segment and the melody even without the removal flag, and
    // returns null.
    const Case cases[] = {
        { "at the first note", { 0 }, false, "this", { 0, 1, 2, 3 }, {}, 4 },
        { "at the third note", { 2 }, false, "new", { 0, 1 }, { 2, 3 }, 4 },
        { "removing the second note", { 1 }, true, "new", { 0 }, { 2, 3 }, 3 },
        { "removing the last two notes", { 2, 3 }, true, "none", { 0, 1 }, {}, 2 },
        { "all notes", { 0, 1, 2, 3 }, false, "none", {}, {}, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SVWaveSegment* segment = fourNotes();
        // The segment's own list shrinks during the split, so the indexes of the table are
        // resolved against this copy of the original order.
        GNRef<GNList> notes = GNList::createWithList(segment->getNotes());
        GNList* given = GNList::create();
        for (int32_t i : c.given)
            given->addObject(notes->getObjectAtIndex(i));
        SVWaveSegment* result = segment->splitAtNotes(given, c.removeNotes);
        // Null is tested first, then identity with the segment, so "new" means a segment that did
        // not exist before the call.
        const std::string kind = !result ? "none" : result == segment ? "this" : "new";
        EXPECT_EQ(kind, c.result);
        EXPECT_EQ(indexesIn(segment->getNotes(), notes), c.kept);
        if (result && result != segment) {
            EXPECT_EQ(indexesIn(result->getNotes(), notes), c.split);
            EXPECT_EQ(result->getMelody(), melody.get());
            EXPECT_EQ(result->getSourceWave(), wave);
            for (int32_t i = 0; i < result->getNotes()->getCount(); ++i)
                EXPECT_EQ(noteAt(result->getNotes(), i)->getWaveSegment(), result);
            // The melody must list the new segment too, and each moved note must point to it; a
            // note with the old segment would be played from the wrong stretch.
            EXPECT_TRUE(melody->getAllWaveSegments()->containsObjectIdenticalTo(result));
            // The new stretch starts 2 ms before its first note.
            EXPECT_NEAR(result->getTimeOffsetToSourceWave(), noteAt(result->getNotes(), 0)->getStartInSourceWave()
                - 0.002, kTolerance);
        }
        EXPECT_EQ(melody->getNotes()->getCount(), c.notesInMelody);
        if (segment->getNotes()->getCount() > 0) {
            // The stretch ends 2 ms after the last note left.
            SVMelodyNote* last = noteAt(segment->getNotes(), segment->getNotes()->getCount() - 1);
            EXPECT_NEAR(segment->getTimeOffsetToSourceWave() + segment->getDuration(),
                last->getEndInSourceWave() + 0.002, kTolerance);
        } else {
            // A segment left without notes gives up its play data and its place in the melody's
            // list, as the case with all notes given shows.
            EXPECT_FALSE(segment->isPlayDataAllocated());
            EXPECT_FALSE(melody->getAllWaveSegments()->containsObjectIdenticalTo(segment));
        }
        // Next case on an empty melody.
        while (melody->getNotes()->getCount() > 0)
            noteAt(melody->getNotes(), 0)->removeFromMelodyAndRhythmNote();
        // Removing the notes one by one does not by itself promise an empty segment list, so it is
        // replaced. Otherwise the next case could find segments of this one.
        melody->_setAllWaveSegments(GNList::create());
    }
}

// The check for foreign notes has to come before any change: null is returned, the error is
// logged, and both segments keep their notes.
TEST_F(WaveSegment, SplittingAtANoteOfAnotherSegmentIsLoggedAndChangesNothing)
{
    SVWaveSegment* segment = fourNotes();
    SVWaveSegment* other = segmentInMelody({ { 3.0, 3.25 } }, 0.0);
    LogCapture log;
    EXPECT_EQ(segment->splitAtNotes(other->getNotes(), false), nullptr);
    EXPECT_TRUE(log.contains("SVWaveSegment::splitAtNotes ERROR: note not in this WaveSegment!"));
    EXPECT_EQ(segment->getNotes()->getCount(), 4);
    EXPECT_EQ(other->getNotes()->getCount(), 1);
}

// Joining needs the same source wave and two neighbours whose gap in play time is near enough to
// their gap in the source. The other segment's notes then move over and it is left empty.
TEST_F(WaveSegment, JoiningCases)
{
    struct Case {
        const char* name;
        std::vector<std::pair<double, double>> otherSpans;
        double otherShift;    // play time minus source time of the other's notes
        bool otherWave;
        bool joined;
    };
    // The first segment ends at 1.5 in both times. In the second case the other begins at 1.6 in
    // the source but plays at 1.55, a gap of 0.05 s instead of 0.1, which still joins. With a
    // shift of 1.0 a gap of 0 becomes a whole second, and with -0.2 the note would play at 1.3,
    // before the last note has ended.
    const Case cases[] = {
        { "adjacent notes", { { 1.5, 1.75 }, { 1.75, 2.0 } }, 0.0, false, true },
        { "a gap played a little faster", { { 1.6, 1.75 } }, -0.05, false, true },
        { "another source wave", { { 1.5, 1.75 } }, 0.0, true, false },
        { "starting too soon after the last note", { { 1.3, 1.75 } }, 0.0, false, false },
        { "played far later than recorded", { { 1.5, 1.75 } }, 1.0, false, false },
        { "played far sooner than recorded", { { 1.5, 1.75 } }, -0.2, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SVWaveSegment* segment = segmentInMelody({ { 1.0, 1.25 }, { 1.25, 1.5 } });
        SVSourceWave* source = c.otherWave ? sourceWaveWithFrames(4.0, kFrameRate) : wave;
        SVWaveSegment* other = segmentInMelody(c.otherSpans, c.otherShift, source);
        // A joined segment loses its notes and its melody, and with them references that kept it
        // alive. This one lets the test still ask it questions.
        GNRef<SVWaveSegment> keepOther(other);
        GNRef<GNList> otherNotes = GNList::createWithList(other->getNotes());
        // Read before the join, because the joined segment takes over this lead-out and the other
        // segment is emptied.
        const double otherLeadOut = other->getLeadOut();
        EXPECT_EQ(segment->joinWithSegment(other), c.joined);
        if (c.joined) {
            EXPECT_EQ(segment->getNotes()->getCount(), 2 + otherNotes->getCount());
            EXPECT_EQ(other->getNotes()->getCount(), 0);
            EXPECT_EQ(other->getMelody(), nullptr);
            EXPECT_FALSE(melody->getAllWaveSegments()->containsObjectIdenticalTo(other));
            EXPECT_EQ(melody->getNotes()->getCount(), 2 + otherNotes->getCount());
            for (int32_t i = 0; i < otherNotes->getCount(); ++i) {
                EXPECT_EQ(noteAt(otherNotes, i)->getWaveSegment(), segment);
                // The notes change their segment but not their place in the melody: they stay
                // behind the two notes of the first segment, in their own order.
                EXPECT_EQ(melody->getIndexOfNote(noteAt(otherNotes, i)), 2 + i);
            }
            // The old last note reaches the first joined note.
            EXPECT_EQ(noteAt(segment->getNotes(), 1)->getEndInSourceWave(),
                noteAt(otherNotes, 0)->getStartInSourceWave());
            EXPECT_NEAR(segment->getLeadOut(), otherLeadOut, kTolerance);
        } else {
            // A refused join must leave both sides as they were, including the other segment's tie
            // to the melody.
            EXPECT_EQ(segment->getNotes()->getCount(), 2);
            EXPECT_EQ(other->getNotes()->getCount(), otherNotes->getCount());
            EXPECT_EQ(other->getMelody(), melody.get());
        }
        while (melody->getNotes()->getCount() > 0)
            noteAt(melody->getNotes(), 0)->removeFromMelodyAndRhythmNote();
        melody->_setAllWaveSegments(GNList::create());
    }
}

// A note stays if more than half of it lies in the range and it is not silent. The stretch is then
// fitted again around the notes that stay, so the range itself does not become the new border.
TEST_F(WaveSegment, TrimmingKeepsTheNotesLyingMostlyInsideTheRange)
{
    struct Case {
        const char* name;
        double start, end;
        bool firstIsSilent;
        std::vector<int32_t> kept;  // empty: nothing kept, nothing changed
    };
    // Range 1.3 to 1.8 covers 0.2 of the second note's 0.25 s, the whole third and 0.05 of the
    // fourth: 80, 100 and 20 percent, so the second and third stay. From 0.9 to 1.6 the first note
    // lies wholly inside but is silent, and the third has 40 percent, so the second alone stays.
    const Case cases[] = {
        { "the whole segment", 1.0, 2.0, false, { 0, 1, 2, 3 } },
        { "sticking out at both sides", 1.3, 1.8, false, { 1, 2 } },
        { "more than half of one note", 1.3, 1.45, false, { 1 } },
        { "less than half of one note", 1.4, 1.45, false, {} },
        { "a silent note at the front", 0.9, 1.6, true, { 1 } },
        { "past the segment", 2.5, 3.0, false, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SVWaveSegment* segment = fourNotes();
        GNRef<GNList> notes = GNList::createWithList(segment->getNotes());
        if (c.firstIsSilent)
            noteAt(notes, 0)->_setNoteType(SVMelodyNote::TypeSilence);
        const double offsetBefore = segment->getTimeOffsetToSourceWave();
        // The return value says whether any note was kept. If none would be, nothing is trimmed,
        // so false never means an emptied segment.
        EXPECT_EQ(segment->trimToTimeRange(c.start, c.end), !c.kept.empty());
        if (c.kept.empty()) {
            EXPECT_EQ(segment->getNotes()->getCount(), 4);
            // Compared exactly: the stretch must not even be fitted again when the trim is
            // refused.
            EXPECT_EQ(segment->getTimeOffsetToSourceWave(), offsetBefore);
        } else {
            EXPECT_EQ(indexesIn(segment->getNotes(), notes), c.kept);
            EXPECT_NEAR(segment->getTimeOffsetToSourceWave(),
                noteAt(segment->getNotes(), 0)->getStartInSourceWave() - 0.002, kTolerance);
        }
        while (melody->getNotes()->getCount() > 0)
            noteAt(melody->getNotes(), 0)->removeFromMelodyAndRhythmNote();
        melody->_setAllWaveSegments(GNList::create());
    }
}

TEST_F(WaveSegment, ShiftingMovesEveryNoteUnlessTheShiftIsNegligible)
{
    struct Case {
        double delta;
        double expectedMove;
    };
    // Five microseconds either way count as no move at all, so such a call does not put the
    // segment on the waiting list.
    const Case cases[] = { { 0.000005, 0.0 }, { -0.000005, 0.0 }, { 0.5, 0.5 }, { -0.25, -0.25 } };
    // 120 beats a minute: 6144 quanta a second.
    GNRef<SVArrangement> arrangement = SVArrangement::allocAndInit();
    // The time track turns seconds into score positions. Without it the check of the quanta at the
    // end of the loop would have nothing to go by.
    arrangement->setTimeTrack(SVTimeTrack::create());
    melody->setArrangement(arrangement);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delta);
        SVWaveSegment* segment = fourNotes();
        // Starts each case with the segment off the waiting list, so that finding it there later
        // is the work of the shift.
        segment->updatePlayData();
        std::vector<double> anchors;
        for (int32_t i = 0; i < 4; ++i)
            anchors.push_back(noteAt(segment->getNotes(), i)->getTimeAnchor());
        // The handle's end is followed as well as the anchors, since a shift has to carry the
        // whole handle along and not stretch the last note.
        const double lastEnd = noteAt(segment->getNotes(), 3)->getTimeHandleEnd();
        segment->shiftNotesInTime(c.delta);
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_NEAR(noteAt(segment->getNotes(), i)->getTimeAnchor(), anchors[static_cast<size_t>(i)] + c.expectedMove,
                1e-9);
        EXPECT_NEAR(noteAt(segment->getNotes(), 3)->getTimeHandleEnd(), lastEnd + c.expectedMove, 1e-9);
        // A shift waits for the play data; none leaves them as they were.
        EXPECT_EQ(SVWaveSegment::getSegmentsWaitingForUpdate()->containsObjectIdenticalTo(segment),
            c.expectedMove != 0.0);
        // The shifted notes stand at their new places on the time track:
        // a quarter of a second apart, on a grid of 1536 quanta.
        if (c.expectedMove != 0.0)
            for (int32_t i = 0; i < 4; ++i)
                EXPECT_EQ(noteAt(segment->getNotes(), i)->getCurrentScorePositionQuanta(),
                    static_cast<int32_t>(std::lround((anchors[static_cast<size_t>(i)] + c.expectedMove) * 6144.0)))
                    << "note " << i;
        segment->removeFromMelody();
    }
    // The melody belongs to the fixture and outlives the local reference to the arrangement, so
    // the link is cut before that reference goes.
    melody->setArrangement(nullptr);
}

TEST_F(WaveSegment, RemovalFromTheMelodyLeavesNoNotesAndNoPlayData)
{
    SVWaveSegment* segment = fourNotes();
    // Taking the notes away drops the references they hold to the segment. This one keeps it alive
    // for the checks that follow.
    GNRef<SVWaveSegment> keep(segment);
    GNRef<GNList> notes = GNList::createWithList(segment->getNotes());
    // Marked as running to show that removal also stops a segment that is playing, since its data
    // is about to be released.
    segment->getPlaySegment()->setIsRunning(true);
    segment->removeFromMelody();
    EXPECT_EQ(segment->getNotes()->getCount(), 0);
    EXPECT_EQ(melody->getNotes()->getCount(), 0);
    EXPECT_FALSE(melody->getAllWaveSegments()->containsObjectIdenticalTo(segment));
    EXPECT_EQ(segment->getMelody(), nullptr);
    EXPECT_FALSE(segment->isPlayDataAllocated());
    // Asking for a table after the release must answer null rather than a stale pointer.
    EXPECT_EQ(segment->getPlayData(SVWaveSegment::TimeTable), nullptr);
    EXPECT_FALSE(segment->getPlaySegment()->isRunning());
    EXPECT_FALSE(segment->getPlaySegment()->isDataReady());
    EXPECT_EQ(segment->getPlaySegment()->getMelodyValues(), nullptr);
    for (int32_t i = 0; i < notes->getCount(); ++i) {
        // The ties are cut from the notes' side too; a note that kept either pointer could reach a
        // segment or melody it no longer belongs to.
        EXPECT_EQ(noteAt(notes, i)->getWaveSegment(), nullptr);
        EXPECT_EQ(noteAt(notes, i)->getMelody(), nullptr);
    }
}

TEST_F(WaveSegment, InsertingIntoAMelodyPlacesTheFirstNoteWhereAsked)
{
    // 120 beats a minute: 6144 quanta a second.
    GNRef<SVArrangement> arrangement = SVArrangement::allocAndInit();
    arrangement->setTimeTrack(SVTimeTrack::create());
    melody->setArrangement(arrangement);
    // Both ways in must give the same result: 3 * 6144 quanta at this tempo are the same moment as
    // 3.0 s.
    for (const bool byScorePosition : { false, true }) {
        SCOPED_TRACE(byScorePosition ? "at a score position" : "at a time");
        SVWaveSegment* segment = segmentWithNotes(wave, 1.0, 1.0, { { 1.0, 1.25 }, { 1.25, 1.5 } });
        for (int32_t i = 0; i < 2; ++i) {
            // Positions that match the notes' times: 6144 quanta are 1.0 s and 7680 are 1.25 s.
            // The distance of 1536 between them is what must survive the move.
            noteAt(segment->getNotes(), i)->_setCurrentScorePositionQuanta(6144 + 1536 * i);
            noteAt(segment->getNotes(), i)->_setCurrentTempo(120.0);
        }
        // The segment's notes go in behind `before`, in their order, ahead
        // of the note that followed it.
        SVMelodyNote* before = noteSpanning(0.0, 0.5);
        // Far enough behind at 6.0 s that the inserted notes, which end before 4 s, do not reach
        // it.
        SVMelodyNote* after = noteSpanning(6.0, 6.5);
        melody->_insertMelodyNoteAtIndex(before, 0);
        melody->_insertMelodyNoteAtIndex(after, 1);
        if (byScorePosition)
            segment->insertIntoMelodyAtScorePosition(melody, 3 * 6144, before);
        else
            segment->insertIntoMelodyAtTime(melody, before, 3.0);
        EXPECT_EQ(segment->getMelody(), melody.get());
        ASSERT_EQ(melody->getNotes()->getCount(), 4);
        EXPECT_EQ(melody->getNotes()->getObjectAtIndex(0), before);
        EXPECT_EQ(melody->getNotes()->getObjectAtIndex(1), segment->getNotes()->getObjectAtIndex(0));
        EXPECT_EQ(melody->getNotes()->getObjectAtIndex(2), segment->getNotes()->getObjectAtIndex(1));
        EXPECT_EQ(melody->getNotes()->getObjectAtIndex(3), after);
        // The first note lands where asked and the second keeps its quarter second behind it, so
        // the segment moves as a whole.
        EXPECT_NEAR(noteAt(segment->getNotes(), 0)->getTimeAnchor(), 3.0, 1e-6);
        EXPECT_NEAR(noteAt(segment->getNotes(), 1)->getTimeAnchor(), 3.25, 1e-6);
        EXPECT_TRUE(melody->getAllWaveSegments()->containsObjectIdenticalTo(segment));
        EXPECT_TRUE(SVWaveSegment::getSegmentsWaitingForUpdate()->containsObjectIdenticalTo(segment));
        // The two indexes used at the start of the loop body assume an empty melody, so the
        // segment and both loose notes leave it here.
        segment->removeFromMelody();
        before->removeFromMelodyAndRhythmNote();
        after->removeFromMelodyAndRhythmNote();
    }
    melody->setArrangement(nullptr);
}

// Restoring gives a note its recorded speed again around its present anchor. It is refused, with
// the note left alone, if its end would then run into the note that follows in the melody.
TEST_F(WaveSegment, SourceTimingIsRestoredUnlessItRunsIntoTheNextNote)
{
    struct Case {
        const char* name;
        double nextShift;  // play time minus source time of a following segment's note
        bool restored;
    };
    // The second note's anchor is moved to 1.35, so at recorded speed its 0.25 s end at 1.6. A
    // next note at 1.5 + 0.5 = 2.0 leaves room; one at 1.5 - 0.2 = 1.3 does not.
    const Case cases[] = {
        { "no note follows", -1.0, true },
        { "the next note far enough", 0.5, true },
        { "the next note starting before the restored end", -0.2, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SVWaveSegment* segment = segmentInMelody({ { 1.0, 1.25 }, { 1.25, 1.5 } });
        SVMelodyNote* second = noteAt(segment->getNotes(), 1);
        // The second note played 0.1 s late and stretched.
        second->setTimeAnchor(second->getTimeAnchor() + 0.1);
        // A shift of -1.0 is a marker for no following segment, not a time to play at.
        if (c.nextShift > -1.0)
            segmentInMelody({ { 1.5, 1.75 } }, c.nextShift);
        const double anchor = second->getTimeAnchor();
        EXPECT_EQ(segment->restoreSourceTimingOfNotes(GNList::createWithObjects(second)), c.restored);
        // A restored anchor keeps its delay: it lies 0.1 s behind its place in the source and does
        // not jump back to it.
        EXPECT_NEAR(second->getTimeAnchor(), c.restored ? second->getTimeAnchorInSourceWave() + 0.1 : anchor, 1e-9);
        while (melody->getNotes()->getCount() > 0)
            noteAt(melody->getNotes(), 0)->removeFromMelodyAndRhythmNote();
        melody->_setAllWaveSegments(GNList::create());
    }
}

// The notes given are stretched between fixed ends: the anchor of the note before them and the
// handle end of the note after them. The ratio is the present play time between the two over the
// source time.
TEST_F(WaveSegment, ProportionalRetimingScalesAnchorsBetweenTheNeighbours)
{
    SVWaveSegment* segment = fourNotes();
    // The last note's handle ends 0.5 s later: everything between stretches.
    SVMelodyNote* last = noteAt(segment->getNotes(), 3);
    last->getTimeHandle()->moveEndTimeBy(0.5);
    // Neither the first nor the last note is given, yet the last one's anchor moves as well,
    // because it lies before the fixed handle end.
    GNList* middle = GNList::createWithObjects(noteAt(segment->getNotes(), 1), noteAt(segment->getNotes(), 2));
    segment->retimeNotesProportionally(middle);
    // From the first note's anchor (1.0) to the last handle end (2.5 instead
    // of 2.0): ratio 1.5.
    EXPECT_NEAR(noteAt(segment->getNotes(), 1)->getTimeAnchor(), 1.0 + 0.25 * 1.5, 1e-9);
    EXPECT_NEAR(noteAt(segment->getNotes(), 2)->getTimeAnchor(), 1.0 + 0.5 * 1.5, 1e-9);
    EXPECT_NEAR(last->getTimeAnchor(), 1.0 + 0.75 * 1.5, 1e-9);
    EXPECT_NEAR(noteAt(segment->getNotes(), 0)->getTimeAnchor(), 1.0, 1e-9);
    segment->removeFromMelody();
}

// The copies form a new segment on the same wave but in no melody. Notes from a segment without a
// wave are a caller's error and raise; an empty list is an ordinary input and gives null.
TEST_F(WaveSegment, CopiesOfNotesNeedASegmentWithASourceWave)
{
    SVWaveSegment* segment = fourNotes();
    SVWaveSegment* copy = SVWaveSegment::createWithCopiesOfNotes(segment->getNotes());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getNotes()->getCount(), 4);
    EXPECT_EQ(copy->getSourceWave(), wave);
    EXPECT_NE(copy->getNotes()->getObjectAtIndex(0), segment->getNotes()->getObjectAtIndex(0));
    EXPECT_EQ(noteAt(copy->getNotes(), 0)->getWaveSegment(), copy);
    EXPECT_EQ(copy->getMelody(), nullptr);

    SVWaveSegment* withoutWave = segmentWithNotes(nullptr, 0.0, 1.0, { { 0.0, 0.5 } });
    // The reason has to contain the text of the failed condition, so renaming that variable in the
    // model also means changing this test.
    const Raised raised = raisedBy([&] { SVWaveSegment::createWithCopiesOfNotes(withoutWave->getNotes()); });
    EXPECT_EQ(raised.name, "GNAssertionException");
    EXPECT_NE(raised.reason.find("waveSeg->_sourceWave"), std::string::npos);
    EXPECT_EQ(SVWaveSegment::createWithCopiesOfNotes(GNList::create()), nullptr);
    segment->removeFromMelody();
    // The copy is in no melody, so its notes are let go directly and not through removal from a
    // melody.
    copy->_setNotes(nullptr);
}

// When a release leaves a single reference, the segment leaves its wave's list of clients, unless
// that reference is held by one of its own notes.
TEST_F(WaveSegment, AnUnusedSegmentIsAnnouncedToItsWave)
{
    struct Case {
        const char* name;
        bool heldByANote;
        bool announced;
    };
    const Case cases[] = {
        { "held by nothing but one reference", false, true },
        // The note's reference is the one left: the segment is still used.
        { "held by its one note", true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GNRef<SVSourceWave> source(sourceWaveWithFrames(4.0, kFrameRate));
        GNRef<SVMelodyNote> note(noteSpanning(1.0, 1.5));
        // Detaching leaves the test with one counted reference of its own that no smart pointer
        // gives back. The two releases below must therefore balance exactly.
        SVWaveSegment* segment = SVWaveSegment::allocAndInit().detach();
        {
            // The edits' undo entries hold the segment until their pool goes.
            GNRef<GNAutoreleasePool> edits = GNAutoreleasePool::allocAndInit();
            segment->_setSourceWave(source);
            if (c.heldByANote)
                segment->_addNote(note);
            else
                segment->retain();
        }
        ASSERT_TRUE(source->getClients()->containsObjectIdenticalTo(segment));
        // Drops the count from two to one. The segment still exists after this, so asking the wave
        // about it on the next line is valid in both cases.
        segment->release();
        EXPECT_EQ(source->getClients()->containsObjectIdenticalTo(segment), !c.announced);
        // The last reference.
        if (c.heldByANote)
            segment->_removeNote(note);
        else
            segment->release();
        EXPECT_EQ(source->getClients()->getCount(), 0);
    }
}

// When play times change under a running segment, its position is corrected so that the song time
// stays the same. A stopped segment gets the new times without a correction.
TEST_F(WaveSegment, PlayTimesKeepARunningSegmentAtItsSourcePosition)
{
    struct Case {
        const char* name;
        double oldRatio, newRatio, newStart;
        bool running;
    };
    // Position 0.6 at ratio 1.0 lies 0.6 s after the start. At ratio 0.5 the same moment is
    // position 0.3, a correction of -0.3. Moving the start 0.5 s later makes it 0.1, a correction
    // of -0.5. In the third case 0.6 / 0.8 = 0.75 s, plus 0.5 s for the earlier start, times 1.25
    // gives 1.5625.
    const Case cases[] = {
        { "slower", 1.0, 0.5, 2.0, true },
        { "moved later", 1.0, 1.0, 2.5, true },
        { "faster and earlier", 0.8, 1.25, 1.5, true },
        { "stopped", 1.0, 0.5, 2.5, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GNRef<SVPlaySegStruct> play = SVPlaySegStruct::allocAndInit();
        play->setPlayTimes(c.oldRatio, 2.0, 4.0, 2.01, 3.99);
        play->setDataReady(true);
        play->setIsRunning(c.running);
        const double position = 0.6;  // song time 2.0 + 0.6 / oldRatio
        play->setPosition(position);
        // Worked out before the second call, which replaces both the start and the ratio it
        // depends on.
        const double songTime = play->getEffectiveStart() + position / c.oldRatio;
        play->setPlayTimes(c.newRatio, c.newStart, c.newStart + 2.0, c.newStart + 0.01, c.newStart + 1.99);
        // The correction is left pending beside the position instead of being written into it, so
        // the test adds the two itself.
        EXPECT_EQ(play->isPositionCorrectionPending(), c.running);
        if (c.running) {
            // The corrected position is the same song time under the new times.
            const double corrected = position + play->getPositionCorrection();
            EXPECT_NEAR(play->getEffectiveStart() + corrected / c.newRatio, songTime, 1e-12);
        } else {
            EXPECT_EQ(play->getPositionCorrection(), 0.0);
        }
        EXPECT_EQ(play->getPlayStart(), c.newStart);
        EXPECT_EQ(play->getTimeRatio(), c.newRatio);
    }
}

// A steady tone at 6000 cents, fully voiced, over the whole 4 s wave.
void giveSteadyTone(SVSourceWave* wave)
{
    // The 1764 frames of the wave and two more, so reading a curve at or just past the end of the
    // wave still finds the steady value.
    const auto frames = static_cast<size_t>(4.0 * kFrameRate) + 2;
    wave->setCurve(SVSourceWave::PitchCentsCurve, floatCurve(std::vector<float>(frames, 6000.0f)));
    wave->setCurve(SVSourceWave::PitchQualityCurve, floatCurve(std::vector<float>(frames, 1.0f)));
    wave->setCurve(SVSourceWave::EnergyCurve, floatCurve(std::vector<float>(frames, 0.5f)));
    wave->setCurve(SVSourceWave::LevelCurve, floatCurve(std::vector<float>(frames, 0.5f)));
}

// A range is analysed by whole notes: the ones it touches are recomputed and the rest are left
// alone. Segments without a melody and those in a definition melody are passed over.
TEST_F(WaveSegment, ReanalysingATimeRangeRecomputesOnlyItsNotesAndTellsTheMelody)
{
    giveSteadyTone(wave);
    struct Case {
        const char* name;
        bool inMelody;
        bool definitionMelody;
        bool reanalysed;
    };
    const Case cases[] = {
        { "in a melody", true, false, true },
        { "in the definition melody", true, true, false },
        { "without a melody", false, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        melody->setDefinitionMelody(c.definitionMelody);
        SVWaveSegment* segment = c.inMelody
            ? fourNotes()
            : segmentWithNotes(wave, 1.0, 1.0, { { 1.0, 1.25 }, { 1.25, 1.5 }, { 1.5, 1.75 }, { 1.75, 2.0 } });
        // A list of its own, since the removal at the end of the case empties the segment's.
        GNList* notes = GNList::createWithList(segment->getNotes());
        // Zero serves as a mark. The tone gives 6000, so a note still at zero afterwards was not
        // recomputed.
        for (int32_t i = 0; i < notes->getCount(); ++i)
            noteAt(notes, i)->_setOrigPitchCenter(0.0f);
        // Clears what building the segment left waiting, so the invalid range read below stems
        // from the analysis.
        SVWaveSegment::updateWaitingSegments();
        // Inside the second note only.
        segment->analyzeNotesInTimeRange(1.3, 1.4);
        EXPECT_EQ(noteAt(notes, 0)->getOrigPitchCenter(), 0.0f);
        EXPECT_EQ(noteAt(notes, 2)->getOrigPitchCenter(), 0.0f);
        if (c.reanalysed) {
            EXPECT_NEAR(noteAt(notes, 1)->getOrigPitchCenter(), 6000.0f, 1.0f);
            // Kind 0 over the note and the one before it.
            const GNRange invalid = segment->getPlayData(SVWaveSegment::PitchCurve)->getInvalidRange();
            const GNRange frames = segment->getFrameRangeOfNotes(GNList::createWithObjects(noteAt(notes, 0),
                noteAt(notes, 1)));
            EXPECT_EQ(invalid.location, frames.location);
            EXPECT_EQ(invalid.length, frames.length);
        } else {
            EXPECT_EQ(noteAt(notes, 1)->getOrigPitchCenter(), 0.0f);
        }
        if (c.inMelody)
            segment->removeFromMelody();
    }
    // The flag sits on the fixture's melody, so the last value from the table is taken back.
    melody->setDefinitionMelody(false);
}

TEST_F(WaveSegment, TheNotesOfASegmentInAListKeepTheListsOrder)
{
    SVWaveSegment* first = segmentInMelody({ { 1.0, 1.25 }, { 1.25, 1.5 } });
    SVWaveSegment* second = segmentInMelody({ { 2.0, 2.25 } });
    GNList* notes = melody->getNotes();
    // The list is deliberately out of order and holds a note that has no segment. The result must
    // skip that note and the other segment's, and must not sort the rest.
    GNList* mixed = GNList::createWithObjects(noteAt(notes, 2), noteAt(notes, 1), SVMelodyNote::create(),
        noteAt(notes, 0));
    EXPECT_EQ(indexesIn(first->getNotesOfSegmentInList(mixed), notes), (std::vector<int32_t> { 1, 0 }));
    EXPECT_EQ(indexesIn(second->getNotesOfSegmentInList(mixed), notes), (std::vector<int32_t> { 2 }));
    // A null list gives an empty list, not null, so callers can ask for its count without a check.
    EXPECT_EQ(first->getNotesOfSegmentInList(nullptr)->getCount(), 0);
}

// A segment built from a wave copies the wave's detected notes. With a valid range it drops edge
// notes lying mostly outside, fits the outer borders to the range and moves the first note to play
// time 0.
TEST_F(WaveSegment, ASegmentOfASourceWaveTakesTheDetectedNotesOfItsRange)
{
    giveSteadyTone(wave);
    GNList* detected = GNList::create();
    // Five touching notes of half a second, from 0.5 to 3.0.
    for (double start : { 0.5, 1.0, 1.5, 2.0, 2.5 })
        detected->addObject(noteSpanning(start, start + 0.5));
    wave->setNotesFromCopies(detected);
    // The two ratios differ from the 0.3 and 0.2 that the copies bring along, so the check below
    // can tell whether the wave's detection values were applied.
    wave->getDetectParameters()->setForwardHandleRatio(0.45f);
    wave->getDetectParameters()->setBackwardHandleRatio(0.15f);
    struct Case {
        const char* name;
        double from;  // < 0: no range
        double to;
        bool songTimesValid;
        int32_t notes;
        double firstStart;  // in the source wave
        double lastEnd;
        double firstAnchor;  // in play time
    };
    // Range 1.1 to 2.4 covers 0.4 s of the notes at 1.0 and 2.0, so both stay and are cut. Range
    // 1.45 to 2.1 covers 0.05 s and 0.1 s of them, so both go, and the note from 1.5 to 2.0 is
    // widened to fill the range.
    const Case cases[] = {
        { "no range: every note where it was", -1.0, 0.0, true, 5, 0.5, 3.0, 0.5 },
        { "stamps without song times: the whole wave", 1.1, 2.4, false, 5, 0.5, 3.0, 0.5 },
        // A first note that began before the range starts with it: nothing
        // from before the range plays, and no note lies before play time 0
        // (such a segment played silence once saved and read again).
        { "long edge notes kept, cut at both ends, moved to 0", 1.1, 2.4, true, 3, 1.1, 2.4, 0.0 },
        { "a first note begun just before the range starts with it", 1.002, 2.4, true, 3, 1.002, 2.4, 0.0 },
        // The new first note starts at the range start, its anchor with it.
        { "short edge notes dropped, the new first cut at the start", 1.45, 2.1, true, 1, 1.45, 2.1, 0.0 },
        { "no note in the range", 3.2, 3.8, true, 0, 0.0, 0.0, 0.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GNAudioTimeStamp* start = nullptr;
        GNAudioTimeStamp* end = nullptr;
        if (c.from >= 0.0) {
            // A stamp without a song time is not null but carries no usable time. Both ends are
            // made that way, and the call then behaves as if no range were given.
            start = c.songTimesValid ? GNAudioTimeStamp::timeStampWithSongTime(c.from) : GNAudioTimeStamp::create();
            end = c.songTimesValid ? GNAudioTimeStamp::timeStampWithSongTime(c.to) : GNAudioTimeStamp::create();
        }
        SVWaveSegment* segment = SVWaveSegment::create();
        // The result tells whether the segment got any notes, so a range in a silent part gives
        // false.
        EXPECT_EQ(segment->initWithSourceWaveInTimeRange(start, end, wave), c.notes > 0);
        GNList* notes = GNList::createWithList(segment->getNotes());
        // Stops the test on a wrong count, because the lines below take the first and last note by
        // index.
        ASSERT_EQ(notes->getCount(), c.notes);
        if (c.notes == 0)
            continue;
        EXPECT_NEAR(noteAt(notes, 0)->getStartInSourceWave(), c.firstStart, kTolerance);
        EXPECT_NEAR(noteAt(notes, c.notes - 1)->getEndInSourceWave(), c.lastEnd, kTolerance);
        EXPECT_NEAR(noteAt(notes, 0)->getTimeAnchor(), c.firstAnchor, 1e-6);
        // Copies of the wave's notes; within a range shaped by its detection
        // values and the edge notes analysed anew.
        const bool ranged = c.from >= 0.0 && c.songTimesValid;
        EXPECT_FALSE(wave->getNotes()->containsObjectIdenticalTo(noteAt(notes, 0)));
        EXPECT_EQ(noteAt(notes, 0)->getSourceWave(), wave);
        EXPECT_EQ(noteAt(notes, 0)->getStartHandleRatio(), ranged ? 0.45f : 0.3f);
        EXPECT_EQ(noteAt(notes, 0)->getEndHandleRatio(), ranged ? 0.15f : 0.2f);
        // The last note is an edge note, so within a range it takes the 6000 cents of the steady
        // tone. Without a range the copy keeps the pitch it came with.
        EXPECT_NEAR(noteAt(notes, c.notes - 1)->getOrigPitchCenter(), ranged ? 6000.0f : 4335.0f, 1.0f);
        EXPECT_GT(segment->getFrameCount(), 0);
        SVWaveSegment::updateWaitingSegments();
    }
}

} // namespace

// A note's start and end in the source map to its handle's end points
// exactly, however the handle is bent; times inside follow the curve.
TEST_F(WaveSegment, SourceTimesAtHandleEndsMapToTheirPlayTimesExactly)
{
    // The odd shift cannot be held exactly in binary, so the exact comparisons below fail if an
    // end time is computed from the curve and not taken from the end point.
    SVWaveSegment* segment = segmentInMelody({ { 1.0, 1.3 }, { 1.3, 1.7 } }, 0.1234567);
    for (int32_t i = 0; i < 2; ++i) {
        RKBezierSegment* handle = noteAt(segment->getNotes(), i)->getTimeHandle()->getBezierSegment();
        // Bent: the start arm steeper, the end arm flatter.
        handle->moveStartControlPointBy(-0.03, 0.02);
        handle->moveEndControlPointBy(0.02, 0.01);
    }
    for (int32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        RKBezierSegment* handle = noteAt(segment->getNotes(), i)->getTimeHandle()->getBezierSegment();
        // Y is looked up and x must come back. At the joint both notes' handles contain the source
        // time, and as they share that point either one gives the same answer.
        EXPECT_EQ(segment->getTimeForSourceTime(handle->getStartPoint().y), handle->getStartPoint().x);
        EXPECT_EQ(segment->getTimeForSourceTime(handle->getEndPoint().y), handle->getEndPoint().x);
        const double middle = (handle->getStartPoint().y + handle->getEndPoint().y) / 2.0;
        const double time = segment->getTimeForSourceTime(middle);
        EXPECT_GT(time, handle->getStartPoint().x);
        EXPECT_LT(time, handle->getEndPoint().x);
        // The curve is solved numerically in both directions, so going there and back is checked
        // within a microsecond, unlike the ends.
        EXPECT_NEAR(segment->getSourceTimeForTime(time), middle, 1e-6) << "the curve there, both ways";
    }
}

// The times of all notes read at once are, bit for bit, what each note's
// getStartTime and getEndTime answer, whether the handles form one rising
// chain (read from the handles' end points) or not (searched for).
TEST_F(WaveSegment, TheTimesOfAllNotesReadAtOnceAreEachNotesOwn)
{
    // Each case bends or breaks the chain of handles through its function after the segment is
    // built, so the reading at once meets shapes for which a simple walk along the end points
    // would go wrong.
    struct Case {
        const char* name;
        double shift;
        std::function<void(SVWaveSegment*)> change;
    } const cases[] = {
        { "a chain of bent handles", 0.1234567,
            [](SVWaveSegment* segment) {
                for (int32_t i = 0; i < 3; ++i) {
                    RKBezierSegment* handle = noteAt(segment->getNotes(), i)->getTimeHandle()->getBezierSegment();
                    handle->moveStartControlPointBy(-0.03, 0.02);
                    handle->moveEndControlPointBy(0.02, 0.01);
                }
            } },
        { "an anchor later in the source than its note's start", 0.0,
            [](SVWaveSegment* segment) {
                // This moves a point of the handle in source time alone, by 0.05 s, so the anchor
                // no longer lies at the note's start.
                noteAt(segment->getNotes(), 1)->getTimeHandle()->getBezierSegment()->movePointByDelta(0.0, 0.05, 0);
            } },
        { "a joint that does not meet", 0.0,
            [](SVWaveSegment* segment) {
                RKBezierSegment* handle = noteAt(segment->getNotes(), 1)->getTimeHandle()->getBezierSegment();
                // The second handle begins 0.01 s of play time after the first has ended, while
                // their source times still meet.
                handle->_setStartPoint(handle->getStartPoint().x + 0.01, handle->getStartPoint().y);
            } },
        { "a joint at -0.0 and 0.0: the walk answers the handle before", -1.3,
            [](SVWaveSegment* segment) {
                RKBezierSegment* handle = noteAt(segment->getNotes(), 0)->getTimeHandle()->getBezierSegment();
                // With the shift of -1.3 the joint at 1.3 falls on play time 0. The two zeros are
                // equal as numbers but differ in their sign bit, so the result shows which of the
                // two handles answered.
                handle->_setEndPoint(-0.0, handle->getEndPoint().y);
            } },
        { "a handle flat in source time", 0.0,
            [](SVWaveSegment* segment) {
                RKBezierSegment* handle = noteAt(segment->getNotes(), 2)->getTimeHandle()->getBezierSegment();
                // With equal source times at both ends, one source time belongs to the whole
                // handle, and a division by its height in source time would be by zero.
                handle->_setEndPoint(handle->getEndPoint().x, handle->getStartPoint().y);
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SVWaveSegment* segment = segmentInMelody({ { 1.0, 1.3 }, { 1.3, 1.7 }, { 1.7, 2.0 } }, c.shift);
        c.change(segment);
        std::vector<double> starts;
        std::vector<double> ends;
        // Notes of earlier cases stay in the melody, but this reads the notes of the one segment,
        // so three entries are expected each time.
        segment->getTimesOfNotes(starts, ends);
        ASSERT_EQ(starts.size(), 3u);
        ASSERT_EQ(ends.size(), 3u);
        for (int32_t i = 0; i < 3; ++i) {
            SVMelodyNote* note = noteAt(segment->getNotes(), i);
            const double start = starts[static_cast<size_t>(i)];
            const double end = ends[static_cast<size_t>(i)];
            // Comparing the bits is stricter than comparing the values: 0.0 and -0.0 would pass as
            // equal doubles, and the joint at zero is there to tell them apart.
            EXPECT_EQ(std::bit_cast<uint64_t>(start), std::bit_cast<uint64_t>(note->getStartTime()))
                << "start of " << i << ": " << start << " " << note->getStartTime();
            EXPECT_EQ(std::bit_cast<uint64_t>(end), std::bit_cast<uint64_t>(note->getEndTime()))
                << "end of " << i << ": " << end << " " << note->getEndTime();
        }
    }
}
