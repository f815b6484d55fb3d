// The melody's shared queries: its time range, look-ups of notes by time,
// the derived pitch range and averages, and the ratio tests.
#include "Common/Model/SVPlaySegStruct.h"
#include "Common/Model/SVTransformationFilter.h"

#include "tests/support/LogCapture.h"
#include "tests/support/TimedMelodyFixtures.h"

#include <functional>

namespace {

// Checks a melody's queries against small melodies built by hand, whose note times, types and
// pitches let the right answer be worked out on paper. A test first adds its notes through the
// fixture, then runs a table of inputs and compares the results. Notes are compared by their index
// in the melody, with -1 for no note, so a failure names the note that was found. Queries over the
// derived pitch range also depend on order: the range is held until notesDidChange frees it, and
// updatePitchRange then derives it anew.
constexpr int32_t kNone = -1;

// Starts each test with an empty melody, because the test framework builds a new fixture for each
// one. In the five-note melody the indexes are 0 tonal, 1 silence, 2 tonal, 3 and 4 tonal.
class Queries : public TimedMelodyTest {
protected:
    // Five notes: segment A plays 1.0 .. 2.5 s (tonal, silence, tonal), a
    // gap, segment B plays 3.0 .. 4.0 s (two tonal notes). The silence's
    // pitch lies far above every tonal note's, so that a query that forgets
    // to skip it shows.
    void addFiveNotes()
    {
        // In this segment the source times equal the playing times. The fraction in 6000.7 is
        // there to show where a pitch is truncated to whole cents.
        addSegment(1.0, { { 1.0, 1.5, SVMelodyNote::TypeTonal, 6000.7f },
                            { 1.5, 2.0, SVMelodyNote::TypeSilence, 9000.0f },
                            { 2.0, 2.5, SVMelodyNote::TypeTonal, 6200.0f } });
        // The source times run 2 s ahead of the playing times here: source 5.0 plays at 3.0. A
        // query that mixes the two up would find notes 3 and 4 at the wrong place.
        addSegment(3.0,
            { { 5.0, 5.5, SVMelodyNote::TypeTonal, 5800.0f }, { 5.5, 6.0, SVMelodyNote::TypeTonal, 6400.0f } });
    }
};

// Turns a null note into kNone before the melody is asked, so a table row can expect "no note"
// just like an index.
int32_t indexOf(SVMelody* melody, SVMelodyNote* note)
{
    return note ? melody->getIndexOfNote(note) : kNone;
}

// Keeps the order of the list, so comparing the result checks the order of the notes as well as
// which notes they are. The list itself must not be null; an empty one gives an empty vector.
std::vector<int32_t> indexesOf(SVMelody* melody, GNList* list)
{
    std::vector<int32_t> indexes;
    for (int32_t i = 0; i < list->getCount(); ++i)
        indexes.push_back(melody->getIndexOfNote(noteAt(list, i)));
    return indexes;
}

} // namespace

TEST_F(Queries, AnEmptyMelodyHasNoTimeAndTheDefaultPitchRange)
{
    // Both values start at -1 so that the zeros below prove getTimeRange writes its outputs even
    // when there are no notes.
    double start = -1.0;
    double end = -1.0;
    melody->getTimeRange(&start, &end);
    EXPECT_EQ(start, 0.0);
    EXPECT_EQ(end, 0.0);
    EXPECT_EQ(melody->getFirstNote(), nullptr);
    EXPECT_EQ(melody->getNoteWithNearestEnd(5.0), nullptr);
    EXPECT_EQ(melody->getNoteAtTime(0.0), nullptr);
    EXPECT_EQ(melody->getAveragePitch(), 0.0f);
    EXPECT_EQ(melody->getSourceTimeOffset(), 0.0f);
    EXPECT_FALSE(melody->playsSourceWaveUnchanged());

    // Answers true because a range was derived, here from the default. 400 Hz is 6900 + 1200 *
    // log2(400 / 440) = 6734.996 cents, so rounding instead of truncating would give 6735.
    EXPECT_TRUE(melody->updatePitchRange());
    EXPECT_EQ(melody->getHighestPitch(), 6734);  // 400 Hz, truncated
    EXPECT_EQ(melody->getLowestPitch(), 6734);
    EXPECT_EQ(melody->getHighestNote(), nullptr);
    EXPECT_EQ(melody->getAmplitudeReference(), 1.0f);
    EXPECT_TRUE(melody->isPitchRangeFixed());
}

TEST_F(Queries, TheTimeRangeRunsFromTheFirstStartToTheLastEnd)
{
    addFiveNotes();
    double start = 0.0;
    double end = 0.0;
    melody->getTimeRange(&start, &end);
    // Times come through the segments' time curves, found to 1e-9 s.
    EXPECT_NEAR(start, 1.0, 1e-6);
    EXPECT_NEAR(end, 4.0, 1e-6);
    // The rows lie close to the tolerance on either side: 3.99991 is 0.00009 s off and passes,
    // 3.999899 is 0.000101 s off and does not. Both margins are far wider than the 1e-9 s error of
    // the time curves.
    struct Case {
        double start;
        double end;
        bool differs;
    } const cases[] = {
        { 1.0, 4.0, false },
        { 1.00009, 3.99991, false },  // within 0.0001 s
        { 1.000101, 4.0, true },      // the start beyond it
        { 1.0, 3.999899, true },      // the end beyond it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        EXPECT_EQ(melody->timeRangeDiffers(c.start, c.end), c.differs);
    }
}

TEST_F(Queries, NotesAreFoundByTime)
{
    addFiveNotes();
    // The first note plays 1.0 .. 1.5 with its middle at 1.25, so 1.2 snaps back to 1.0 and 1.3
    // forward to 1.5. The nearest end follows the same halves: 3.6 lies before the last note's
    // middle, 3.75, and answers the note before it, while 1.2 has no note before it and answers
    // none. Outside the tonal notes the time is not snapped.
    struct Case {
        const char* name;
        double time;
        int32_t fromFirst;  // getNoteAtTimeFromNote without a note
        int32_t atTime;     // getNoteAtTime, silences too
        int32_t nearestEnd;
        double snapped;
    } const cases[] = {
        { "early in the first note", 1.2, 0, 0, kNone, 1.0 },
        { "late in the first note", 1.3, 0, 0, 0, 1.5 },
        { "in the silence", 1.7, kNone, 1, 0, 1.7 },
        { "in the gap between the segments", 2.7, kNone, kNone, 2, 2.7 },
        { "early in the last note", 3.6, 4, 4, 3, 3.5 },
        { "after the last note", 9.0, kNone, kNone, 4, 9.0 },
        { "before the first note", 0.5, kNone, kNone, kNone, 0.5 },
    };
    // Runs the four look-ups on the same time, so a row shows how they differ: at 1.7
    // getNoteAtTime finds the silence, the search from the first note finds nothing, and the
    // nearest end belongs to note 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(indexOf(melody, melody->getNoteAtTimeFromNote(c.time, nullptr)), c.fromFirst);
        EXPECT_EQ(indexOf(melody, melody->getNoteAtTime(c.time)), c.atTime);
        EXPECT_EQ(indexOf(melody, melody->getNoteWithNearestEnd(c.time)), c.nearestEnd);
        EXPECT_NEAR(melody->snapTimeToNoteBoundary(c.time), c.snapped, 1e-6);
    }
    // From a later note the search stops at that note, which starts after the time.
    EXPECT_EQ(melody->getNoteAtTimeFromNote(1.2, note(3)), nullptr);
    // Note 3 plays 3.0 .. 3.5, so the search has to move on from the given note to find 3.6 in the
    // next one.
    EXPECT_EQ(melody->getNoteAtTimeFromNote(3.6, note(3)), note(4));
}

TEST_F(Queries, NotesAreFoundAroundTimesAndRanges)
{
    addFiveNotes();
    // Holds note 2, the second tonal note of the first segment, as the list of notes to be left
    // out.
    GNList* withoutSecondTonal = notes({ 2 });
    // The queries take different arguments, so the table stores calls instead of values. The
    // factor is a share of the note's length: 0.3 of the first note ends at 1.15, before 1.2, but
    // 0.5 of it ends at 1.25. In the same way 0.3 of note 3 ends at 3.15, so that note counts as
    // ended before 3.2 although it sounds until 3.5.
    struct Case {
        const char* name;
        std::function<SVMelodyNote*()> query;
        int32_t expected;
    } const cases[] = {
        { "covering: outside the first 0.3 of the note", [&] { return melody->getNoteCoveringTime(1.2, 0.3, nullptr); },
            kNone },
        { "covering: inside its first half", [&] { return melody->getNoteCoveringTime(1.2, 0.5, nullptr); }, 0 },
        { "covering: the note excluded", [&] { return melody->getNoteCoveringTime(2.1, 0.5, withoutSecondTonal); },
            kNone },
        { "covering: never a silence", [&] { return melody->getNoteCoveringTime(1.6, 1.0, nullptr); }, kNone },
        { "first starting after, past the silence", [&] { return melody->getFirstNoteStartingAfter(1.1); }, 2 },
        { "last ending before, by 0.3 of a note", [&] { return melody->getLastNoteEndingBefore(3.2, 0.3); }, 3 },
        { "first ending after, a silence too", [&] { return melody->getFirstNoteEndingAfter(1.6); }, 1 },
        { "last starting before, a silence too", [&] { return melody->getLastNoteStartingBefore(1.6); }, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(indexOf(melody, c.query()), c.expected);
    }

    // Note 2 plays 2.0 .. 2.5, so its first half ends at 2.25: a range from 2.2 still touches that
    // half, one from 2.3 does not. The ranges end at 2.9, before the second segment begins at 3.0,
    // so no other note can make the answer true.
    struct RangeCase {
        const char* name;
        GNList* excluded;
        double from;
        double to;
        double factor;
        bool found;
    } const ranges[] = {
        { "the first half of a note reaches in", nullptr, 2.2, 2.9, 0.5, true },
        { "only its second half would", nullptr, 2.3, 2.9, 0.5, false },
        { "the one note excluded", withoutSecondTonal, 2.2, 2.9, 0.5, false },
        { "a silence is no note here", nullptr, 1.6, 1.9, 1.0, false },
    };
    for (const RangeCase& c : ranges) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(melody->hasNoteInTimeRange(c.excluded, c.from, c.to, c.factor), c.found);
    }
    // The silence plays 1.5 .. 2.0. A range that begins at 2.0 merely touches its end, and the
    // next line expects that not to count.
    EXPECT_EQ(indexesOf(melody, melody->getSilentNotesInTimeRange(1.0, 3.0)), std::vector<int32_t> { 1 });
    EXPECT_TRUE(indexesOf(melody, melody->getSilentNotesInTimeRange(2.0, 3.0)).empty());
}

TEST_F(Queries, ARangeMeetsTheNotesItHoldsMostOf)
{
    addFiveNotes();
    // With a factor of 0.5 a note's middle decides in the first two rows. 1.2 .. 2.2 reaches into
    // note 0 before its middle at 1.25 but ends before note 2's middle at 2.25; 1.3 .. 2.4 is the
    // reverse. 3.2 .. 3.4 covers just 0.2 s of a note of 0.5 s and still meets it. Silences are
    // listed too.
    struct Case {
        const char* name;
        double from;
        double to;
        std::vector<int32_t> met;
    } const cases[] = {
        { "a note the range ends early in is left out", 1.2, 2.2, { 0, 1 } },
        { "a note whose first half the range misses is left out", 1.3, 2.4, { 1, 2 } },
        { "the middle of a short range lies in the note", 3.2, 3.4, { 3 } },
        { "the gap meets nothing", 2.55, 2.95, {} },
        { "everything", 0.0, 10.0, { 0, 1, 2, 3, 4 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(indexesOf(melody, melody->getNotesMeetingTimeRange(c.from, c.to, 0.5)), c.met);
    }
}

TEST_F(Queries, ThePitchRangeAndAveragesSkipSilences)
{
    addFiveNotes();
    // Four tonal notes have two middle amplitudes, 0.3 and 0.4, and the upper one is taken: 2 *
    // 0.4 = 0.8. Averaging the two would give 0.7. The values are out of order, so the median
    // cannot be read off by position.
    const float amplitudes[] = { 0.2f, 1.0f, 0.4f, 0.6f, 0.3f };
    for (int32_t i = 0; i < 5; ++i)
        note(i)->_setAmplitude(amplitudes[i]);
    // As every edit of the notes does, this frees the derived range.
    melody->notesDidChange(melody->getNotes(), SVMelody::NoteChangeAll, SVMelody::UpdateDisplay);
    EXPECT_FALSE(melody->isPitchRangeFixed());

    // Had the silence counted, the highest pitch would be 9000. The middle of steps 58 and 64 is
    // 61, which lies in the octave that begins at step 60, octave 4.
    EXPECT_TRUE(melody->updatePitchRange());
    EXPECT_EQ(melody->getHighestPitch(), 6400);
    EXPECT_EQ(melody->getLowestPitch(), 5800);
    EXPECT_EQ(melody->getHighestNote(), note(4));
    EXPECT_EQ(melody->getLowestNote(), note(3));
    // Steps 58 and 64: the octave around their middle.
    EXPECT_EQ(melody->getCenterOctave(), 4);
    // Twice the median of the tonal notes' amplitudes 0.2, 0.3, 0.4, 0.6.
    EXPECT_FLOAT_EQ(melody->getAmplitudeReference(), 0.8f);
    // Fixed until an edit frees it again.
    note(0)->_setPitchOffset(2000.0f);
    // The new offset lifts note 0 to 8000.7 cents without a call of notesDidChange, so the range
    // stays fixed, the update answers false and 6400 remains the highest pitch. The average is not
    // held in this way and does see the new pitch: 26400 / 4 = 6600, where the untruncated pitch
    // would give 6600.175.
    EXPECT_FALSE(melody->updatePitchRange());
    EXPECT_EQ(melody->getHighestPitch(), 6400);

    // Equal weights (0.5 s each); the first note, now at 8000.7 cents, counts
    // as 8000.
    EXPECT_FLOAT_EQ(melody->getAveragePitch(), (8000.0f + 6200.0f + 5800.0f + 6400.0f) / 4.0f);
}

TEST_F(Queries, AMelodyOfSilencesTakesItsRangeFromTheFirstNote)
{
    // Neither a silence nor a noise is tonal, so the range falls back to the first note, 7000.4
    // truncated to 7000, and the noise's 5000 has no effect. Reference and average keep the values
    // of an empty melody.
    addSegment(0.0,
        { { 0.0, 1.0, SVMelodyNote::TypeSilence, 7000.4f }, { 1.0, 2.0, SVMelodyNote::TypeNoise, 5000.0f } });
    melody->notesDidChange(melody->getNotes(), SVMelody::NoteChangeAll, SVMelody::UpdateDisplay);
    EXPECT_TRUE(melody->updatePitchRange());
    EXPECT_EQ(melody->getHighestPitch(), 7000);
    EXPECT_EQ(melody->getLowestPitch(), 7000);
    EXPECT_EQ(melody->getAmplitudeReference(), 1.0f);
    EXPECT_EQ(melody->getAveragePitch(), 0.0f);
}

TEST_F(Queries, RatiosCountFromADeviationOfOneInTenThousand)
{
    // A ratio above 1 is replaced by its inverse before the comparison, so both directions share
    // one limit. 1.0002 folds to about 0.9998, which is 0.0002 away from 1 and counts; 1.00005
    // stays within 0.0001 and does not.
    struct Case {
        float ratio;
        bool changes;
    } const cases[] = {
        { 0.99995f, false },
        { 1.00005f, false },  // folded to 0.99995
        { 2.0f, true },
        { 0.5f, true },
        { 1.0f, false },
        { 1.0002f, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ratio);
        melody->_setPitchRatio(c.ratio);
        melody->_setFormantRatio(c.ratio);
        EXPECT_EQ(melody->hasPitchRatio(), c.changes);
        EXPECT_EQ(melody->hasFormantRatio(), c.changes);
    }
}

TEST_F(Queries, TheSourceOffsetIsTheMedianOfTheFirstSegment)
{
    // The first segment plays its source 0.5 s late, the second 2 s early
    // and holds more notes: the median over all notes would be -2.
    addSegment(1.0, { { 0.5, 1.0 }, { 1.0, 1.5 }, { 1.5, 2.0 } });
    // The offset is playing time minus source time, here 3.0 - 5.0 = -2, and 1.0 - 0.5 = 0.5 in
    // the first segment. Over all seven notes four values of -2 would outweigh three of 0.5.
    addSegment(3.0, { { 5.0, 5.2 }, { 5.2, 5.4 }, { 5.4, 5.6 }, { 5.6, 5.8 } });
    EXPECT_FLOAT_EQ(melody->getSourceTimeOffset(), 0.5f);
    EXPECT_FALSE(melody->playsSourceWaveUnchanged());  // two segments
}

TEST_F(Queries, APreviewStepSoundsAtItsFrequency)
{
    // Step 69 is 440 Hz and twelve steps double the frequency: 440 * 2^((60 - 69) / 12) =
    // 261.6256.
    struct Case {
        int32_t step;
        float hertz;
    } const cases[] = { { 69, 440.0f }, { 57, 220.0f }, { 60, 261.6256f } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        melody->setPreviewFrequencyFromScaleStep(c.step);
        EXPECT_NEAR(melody->getPreviewFrequency(), c.hertz, 0.01f);
    }
}

TEST_F(Queries, NotesAreFoundByScorePosition)
{
    addFiveNotes();
    // Has to follow the notes, since it gives positions to those already there. One second takes
    // 6144 quanta, so the first note stands at 6144 and the second tonal note, at 2.0 s, at 12288.
    placeNotesOnTheScore();
    // Positions are half-open: 6143 is one short of the first note, and the last note, starting at
    // 3.5 s or 21504, still holds 24575 but not 24576. A silence has no place of its own here, so
    // note 0 reaches up to 12288.
    struct Case {
        const char* name;
        int32_t position;
        int32_t found;
    } const cases[] = {
        { "at the first note", 6144, 0 },
        { "where the silence stands: the note before it", 9216, 0 },
        { "at the second tonal note", 12288, 2 },
        { "in the gap: the note before it reaches to the next", 16000, 2 },
        { "before the first note", 6143, kNone },
        { "within the last note's quarter", 24575, 4 },
        { "after it", 24576, kNone },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(indexOf(melody, melody->getNoteAtQuanta(c.position)), c.found);
    }
}

TEST_F(Queries, PitchesArePulledTowardsTheirScaleSteps)
{
    addSegment(
        1.0, { { 1.0, 1.5, SVMelodyNote::TypeTonal, 6030.0f }, { 1.5, 2.0, SVMelodyNote::TypeTonal, 6180.0f } });
    // Belongs to no melody. It is passed along with the real notes to show that the correction
    // skips it without logging a message.
    SVMelodyNote* stranger = noteSpanning(0.0, 1.0);
    stranger->_setOrigPitchCenter(6040.0f);
    struct Case {
        float amount;
        float first;
        float second;
    } const cases[] = {
        { 0.0f, 6030.0f, 6180.0f },  // left as they are
        { 0.5f, 6015.0f, 6190.0f },  // halfway to 6000 and 6200
        { 1.0f, 6000.0f, 6200.0f },  // onto the steps
    };
    // A row can begin at 6030 and 6180 again because the one before ended with an undo. Half the
    // way from 6180 to 6200 is 6190. The align rate is written even with an amount of 0, which
    // leaves the pitches alone, and the undo must bring it back to 0 as well.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        GNList* list = GNList::createWithObjects(note(0), note(1), stranger);
        LogCapture log;
        inUndoStep([&] { melody->correctPitchesToScale(list, c.amount, 0.4f); });
        EXPECT_EQ(log.count("not in this Melody"), 0);
        EXPECT_NEAR(note(0)->getPitch(), c.first, 0.01f);
        EXPECT_NEAR(note(1)->getPitch(), c.second, 0.01f);
        EXPECT_EQ(note(0)->getNoteCurveWideAlignRate(), 0.4f);
        EXPECT_EQ(stranger->getPitch(), 6040.0f);  // not the melody's
        manager->undo();
        EXPECT_EQ(note(0)->getPitch(), 6030.0f);
        EXPECT_EQ(note(0)->getNoteCurveWideAlignRate(), 0.0f);
    }
}

TEST_F(Queries, TheDetectionParametersAreACopyOfTheSourceWaves)
{
    melody->takeDetectionParametersFromSourceWave();
    EXPECT_EQ(melody->getDetectionParameters(), nullptr);  // no notes
    addSegment(1.0, { { 1.0, 1.5 } });
    // Changed before the copy is taken, so that 97 in the melody's parameters proves they were
    // read from this wave. The pointers must differ, as the melody keeps an object of its own.
    wave->getDetectParameters()->setUserDefinedTempo(97.0);
    melody->takeDetectionParametersFromSourceWave();
    ASSERT_NE(melody->getDetectionParameters(), nullptr);
    EXPECT_NE(melody->getDetectionParameters(), wave->getDetectParameters());
    EXPECT_EQ(melody->getDetectionParameters()->getUserDefinedTempo(), 97.0);
}

TEST_F(Queries, EverySegmentAndItsPlaySegmentTakeTheTransformationFilter)
{
    addFiveNotes();
    GNList* segments = melody->getAllWaveSegments();
    SVTransformationFilter* filter = SVTransformationFilter::create();
    // Sets the same filter twice to check that repeating it leaves it in place, then clears it
    // with null. The cast is needed because a braced list must have one element type, and a bare
    // nullptr has another.
    for (SVTransformationFilter* wanted : { filter, filter, static_cast<SVTransformationFilter*>(nullptr) }) {
        melody->setTransformationFilter(wanted);
        for (int32_t i = 0; i < segments->getCount(); ++i) {
            // The list hands out plain objects, hence the cast. Segment and play segment are asked
            // separately, since a filter that reached just one of them would otherwise go
            // unnoticed.
            auto* segment = static_cast<SVWaveSegment*>(segments->getObjectAtIndex(i));
            EXPECT_EQ(segment->getTransformationFilter(), wanted) << i;
            EXPECT_EQ(segment->getPlaySegment()->getTransformationFilter(), wanted) << i;
        }
    }
}
