/*
 * Follows a segment's play data through its life: allocated invalid, computed by updatePlayData,
 * invalidated in part by an edit, and handed to the play segment as copies for the audio thread.
 * Segments with invalid data wait in a list shared by the whole class, which an update takes them
 * off. The cases check which frames each kind of change touches, how notes and frames map to each
 * other, and what the time tables say in both directions. The later ones cover undo and the
 * hand-over, where an array may be let go or reused only after the buffers reading it have ended.
 */
#include "Common/Model/SVBezierTimeModifier.h"
#include "Common/Model/SVData.h"
#include "Common/Model/SVPlayAlgorithmParams.h"
#include "Common/Model/SVPlaySegStruct.h"

#include "GNAudio/GNAudioClock.h"
#include "GNAudio/GNAudioTimeManager.h"

#include "tests/support/BufferReaderThread.h"
#include "tests/support/MelodyNoteFixtures.h"
#include "tests/support/StalledBuffer.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/UndoTreeHelpers.h"
#include "tests/support/WaveSegmentFixtures.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace {

class WaveSegmentPlayData : public PoolTest {
protected:
    void TearDown() override
    {
        // Segments left queued by a failing case must not leak into the next.
        SVWaveSegment::updateWaitingSegments();
        PoolTest::TearDown();
    }
};

using W = SVWaveSegment;

// At 441 frames a second the one-second segments below have 441 frames, and a frame is 100 samples
// at 44100 Hz.
constexpr double kFrameRate = 441.0;

// A segment of 1 s from 1 s of a detected wave, with notes of 0.25 s.
SVWaveSegment* fourNoteSegment(bool detected = true)
{
    SVSourceWave* wave = sourceWaveWithFrames(4.0, kFrameRate);
    wave->setDetected(detected);
    // Note times are those of the source wave, not of the segment: the note from 1.25 s begins
    // 0.25 s into a segment that itself starts at 1 s.
    return segmentWithNotes(wave, 1.0, 1.0, { { 1.0, 1.25 }, { 1.25, 1.5 }, { 1.5, 1.75 }, { 1.75, 2.0 } });
}

// A new segment already owns its arrays at their final size, has nothing valid in them and waits
// for an update without being asked to.
TEST_F(WaveSegmentPlayData, AllocationMakesEveryArrayCompletelyInvalid)
{
    SVWaveSegment* segment = fourNoteSegment();
    ASSERT_TRUE(segment->isPlayDataAllocated());
    const int32_t n = segment->getFrameCount();
    ASSERT_EQ(n, 441);
    struct Case {
        W::PlayData which;
        int64_t bytes;
        int32_t unitCount;
        int32_t swapEncoding;
    };
    // Curves hold one entry more than their unit count: 442 floats make 1768 bytes and 442 doubles
    // 3536. The event table starts at 8 doubles, which is its size without a listed note.
    const Case cases[] = {
        { W::PitchCurve, (n + 1) * 4, n, 2 },
        { W::TimeTable, (n + 1) * 8, n, 4 },
        { W::InverseTimeTable, (n + 1) * 8, n, 4 },
        { W::AmplitudeCurve, (n + 1) * 4, n, 2 },
        { W::RawNoteBlendTable, (n + 1) * 4, n, 2 },
        { W::NoteEventTable, 64, 8, 4 },
        { W::TransientMap, 8, 8, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.which);
        SVData* data = segment->getPlayData(c.which);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->getLength(), c.bytes);
        EXPECT_EQ(data->getUnitCount(), c.unitCount);
        EXPECT_EQ(data->getSwapEncoding(), c.swapEncoding);
        EXPECT_TRUE(data->isCompletelyInvalid());
    }
    // Made only while the melody sends MIDI, or on demand.
    for (W::PlayData which : { W::PitchBendCurve, W::EnvelopeCurve, W::ScalePitchCurve })
        EXPECT_EQ(segment->getPlayData(which), nullptr);
    EXPECT_TRUE(W::getSegmentsWaitingForUpdate()->containsObjectIdenticalTo(segment));
}

TEST_F(WaveSegmentPlayData, UpdateValidatesEverythingAndLeavesTheWaitingList)
{
    for (bool detected : { true, false }) {
        SCOPED_TRACE(detected);
        SVWaveSegment* segment = fourNoteSegment(detected);
        segment->updatePlayData();
        // Kinds that are not allocated return null and are passed over; what does exist has to be
        // valid after one update, whether or not the wave was detected.
        for (int32_t i = 0; i < W::PlayDataCount; ++i)
            if (SVData* data = segment->getPlayData(static_cast<W::PlayData>(i)))
                EXPECT_TRUE(data->isValid()) << i;
        EXPECT_TRUE(segment->getPlaySegment()->isDataReady());
        EXPECT_FALSE(W::getSegmentsWaitingForUpdate()->containsObjectIdenticalTo(segment));
        const std::vector<double> table = doublesOf(segment->getPlayData(W::TimeTable));
        // The time table is normalised: it runs from 0 to 1 over the segment, whatever the
        // duration in seconds.
        EXPECT_EQ(table.front(), 0.0);
        EXPECT_EQ(table.back(), 1.0);
        // Entry N is read by the engine like every other.
        EXPECT_EQ(floatsOf(segment->getPlayData(W::AmplitudeCurve)).back(), 1.0f);
        EXPECT_EQ(floatsOf(segment->getPlayData(W::FormantPeriodFactorCurve)).back(), 1.0f);
    }
}

// Without notes there is nothing to compute, so the play segment is not ready, but the segment
// still has to leave the list or it would be queued for good.
TEST_F(WaveSegmentPlayData, ASegmentWithoutNotesOnlyLeavesTheWaitingList)
{
    SVWaveSegment* segment = segmentWithNotes(sourceWaveWithFrames(4.0, kFrameRate), 1.0, 1.0, {});
    segment->updatePlayData();
    EXPECT_FALSE(W::getSegmentsWaitingForUpdate()->containsObjectIdenticalTo(segment));
    EXPECT_FALSE(segment->getPlaySegment()->isDataReady());
    EXPECT_EQ(segment->getPlayStartTimeOfTable(), 0.0);
}

// Each kind of change invalidates a fixed set of arrays, and only over the frames of the notes
// passed in. Every round starts from a freshly updated segment, so what is invalid afterwards
// comes from the one change.
TEST_F(WaveSegmentPlayData, ChangeKindsInvalidateTheirArraysOverTheNotesFrames)
{
    // One bit for each group of arrays that become invalid together, so a row can state its result
    // as a sum of groups.
    enum : uint32_t { Blend = 1, Weights = 2, Pitch = 4, Formant = 8, Amplitude = 16, Time = 32, Events = 64 };
    constexpr uint32_t all = Blend | Weights | Pitch | Formant | Amplitude | Time | Events;
    struct Case {
        int32_t kind;
        uint32_t invalid;
        bool keepsTimeModifier;
        bool keepsPlayTimes;
    };
    // Kinds 0, 2 and 3 all invalidate everything, but 3 keeps the prepared time modifier. Kind 13
    // touches only the events and is the one that makes the play times invalid. Kind 14 changes
    // nothing.
    const Case cases[] = {
        { 0, all, false, true },
        { 1, Blend | Weights | Pitch | Formant | Time | Events, true, true },
        { 2, all, false, true },
        { 3, all, true, true },
        { 4, Pitch | Formant, true, true },
        { 5, Pitch | Formant | Time | Events, true, true },
        { 6, Amplitude, true, true },
        { 7, Amplitude, true, true },
        { 8, Formant, true, true },
        { 9, Weights | Pitch | Formant, true, true },
        { 10, Weights | Pitch | Formant, true, true },
        { 11, Weights | Pitch | Formant, true, true },
        { 12, Time | Events, true, true },
        { 13, Events, true, false },
        { 14, 0, true, true },
    };
    // The event table is missing here because it has no frame range: it is invalidated as a whole
    // and checked separately below.
    const std::pair<uint32_t, std::vector<W::PlayData>> groups[] = {
        { Blend, { W::RawNoteBlendTable, W::PitchDriftCurve } },
        { Weights, { W::TransitionWeightCurve, W::PitchDeviationCurve } },
        { Pitch, { W::PitchCurve, W::PitchCentsCurve } },
        { Formant, { W::FormantPeriodFactorCurve, W::FormantPeriodCurve } },
        { Amplitude, { W::AmplitudeCurve } },
        { Time, { W::TimeTable, W::InverseTimeTable } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        SVWaveSegment* segment = fourNoteSegment();
        segment->updatePlayData();
        // Makes sure the modifier is there before the change; otherwise a kind that should drop it
        // would pass without doing anything.
        ASSERT_TRUE(segment->isTimeModifierPrepared());
        SVMelodyNote* second = noteAt(segment->getNotes(), 1);
        const GNRange frames = segment->getFrameRangeOfNotes(listOf({ second }));
        segment->invalidatePlayDataForChangeKind(c.kind, listOf({ second }));
        for (const auto& [group, arrays] : groups) {
            for (W::PlayData which : arrays) {
                const GNRange range = segment->getPlayData(which)->getInvalidRange();
                if (c.invalid & group) {
                    EXPECT_EQ(range.location, frames.location) << which;
                    EXPECT_EQ(range.length, frames.length) << which;
                } else {
                    // A location of -1 means that no frame is invalid.
                    EXPECT_EQ(range.location, -1) << which;
                }
            }
        }
        EXPECT_EQ(segment->getPlayData(W::NoteEventTable)->isCompletelyInvalid(), (c.invalid & Events) != 0);
        EXPECT_EQ(segment->isTimeModifierPrepared(), c.keepsTimeModifier);
        EXPECT_EQ(segment->arePlayTimesValid(), c.keepsPlayTimes);
        // The update above took the segment off the list, so finding it there means this change
        // queued it again. Kind 14 must not.
        EXPECT_EQ(W::getSegmentsWaitingForUpdate()->containsObjectIdenticalTo(segment), c.kind <= 13);
    }
}

// A note's range includes the frame in which the next note begins, hence the + 1: the first note,
// ending at frame 110, covers 111 frames. Several notes give the span from the first to the last,
// so notes 0 and 3 together cover all 442 entries.
TEST_F(WaveSegmentPlayData, FrameRangesOfNotesReachTheLastEntry)
{
    SVWaveSegment* segment = fourNoteSegment();
    const int32_t n = segment->getFrameCount();
    GNList* notes = segment->getNotes();
    struct Case {
        std::vector<int32_t> notes;
        GNRange expected;
    };
    const int32_t second = segment->getFrameForTime(1.25);
    const int32_t third = segment->getFrameForTime(1.5);
    const int32_t fourth = segment->getFrameForTime(1.75);
    const Case cases[] = {
        { {}, { -1, 0 } },
        { { 0, 3 }, { 0, n + 1 } },
        { { 0 }, { 0, second + 1 } },
        { { 1 }, { second, third - second + 1 } },
        { { 1, 2 }, { second, fourth - second + 1 } },
        // The engine reads entry N: the last note's range reaches it.
        { { 3 }, { fourth, n - fourth + 1 } },
    };
    for (const Case& c : cases) {
        GNList* list = GNList::create();
        for (int32_t index : c.notes)
            list->addObject(noteAt(notes, index));
        const GNRange range = segment->getFrameRangeOfNotes(list);
        SCOPED_TRACE(c.notes.size());
        EXPECT_EQ(range.location, c.expected.location);
        EXPECT_EQ(range.length, c.expected.length);
    }
    EXPECT_EQ(segment->getFrameRangeOfNotes(nullptr).location, -1);

    // Covers the same time as the segment's first note but was never added to it. Belonging to the
    // segment is what counts, and a foreign note raises an assertion instead of giving a range.
    SVMelodyNote* stranger = noteSpanning(1.0, 1.25);
    const Raised raised = raisedBy([&] { segment->getFrameRangeOfNotes(listOf({ stranger })); });
    EXPECT_EQ(raised.name, "GNAssertionException");
    EXPECT_NE(raised.reason.find("_notes->containsObject(note)"), std::string::npos);
}

TEST_F(WaveSegmentPlayData, EditingTheLastNoteRecomputesEntryN)
{
    SVWaveSegment* segment = fourNoteSegment();
    segment->updatePlayData();
    SVData* pitch = segment->getPlayData(W::PitchCurve);
    const int32_t n = segment->getFrameCount();
    pitch->lock();
    // Writing through the raw pointer does not mark anything invalid, so the -1 disappears only if
    // the edit's range reaches entry N and the update computes it again.
    static_cast<float*>(pitch->bytes())[n] = -1.0f;
    pitch->unlock();
    segment->invalidatePlayDataForChangeKind(5, listOf({ noteAt(segment->getNotes(), 3) }));
    segment->updatePlayData();
    EXPECT_NE(floatsOf(pitch)[static_cast<size_t>(n)], -1.0f);
}

TEST_F(WaveSegmentPlayData, NotesInFrameRanges)
{
    SVWaveSegment* segment = fourNoteSegment();
    const int32_t n = segment->getFrameCount();
    // An empty range gives null, not an empty list.
    EXPECT_EQ(segment->getNotesInFrameRange({ -1, 0 }), nullptr);
    EXPECT_EQ(segment->getNotesInFrameRange({ 0, n })->getCount(), 4);
    // The range of note 1 ends on the frame where note 2 begins, yet only note 1 is found: the
    // last frame of a range does not count for a note that starts there, nor the first frame for a
    // note that ends there.
    GNList* middle = segment->getNotesInFrameRange(segment->getFrameRangeOfNotes(listOf({ noteAt(segment->getNotes(), 1) })));
    ASSERT_EQ(middle->getCount(), 1);
    EXPECT_EQ(middle->getObjectAtIndex(0), noteAt(segment->getNotes(), 1));
}

// A segment of 37 notes of uneven lengths: every frame range, at the start,
// inside one note, across note boundaries and at the end, finds the notes a
// walk over all of them finds, in their order (the look-up bisects them).
TEST_F(WaveSegmentPlayData, NotesInFrameRangesOfALongSegmentAreThoseEveryNoteIsAskedFor)
{
    SVSourceWave* wave = sourceWaveWithFrames(4.0, kFrameRate);
    wave->setDetected(true);
    std::vector<std::pair<double, double>> spans;
    double at = 0.5;
    for (int32_t i = 0; i < 37; ++i) {
        // Lengths repeat as 0.02, 0.05, 0.08, 0.035 and 0.065 s. Together the 37 notes last 1.82
        // s, so they end at 2.32 s, well inside the 4 s wave.
        const double length = 0.02 + 0.015 * double((i * 7) % 5);
        spans.emplace_back(at, at + length);
        at += length;
    }
    SVWaveSegment* segment = segmentWithNotes(wave, 0.5, at - 0.5, spans);
    GNList* notes = segment->getNotes();
    const int32_t n = segment->getFrameCount();
    // The reference the look-up is compared with: it asks each note in turn and keeps those that
    // start before the range's last frame and end after its first.
    const auto walked = [&](GNRange range) {
        std::vector<GNObject*> found;
        for (int32_t i = 0; i < notes->getCount(); ++i) {
            SVMelodyNote* note = noteAt(notes, i);
            if (segment->getFrameForTime(note->getStartInSourceWave()) < range.location + range.length - 1
                && segment->getFrameForTime(note->getEndInSourceWave()) > range.location)
                found.push_back(note);
        }
        return found;
    };
    // A range of a single frame finds a note only if the frame lies strictly inside it. {40, 1}
    // falls within the third note, while {0, 1} finds nothing, because the first note starts on
    // that frame.
    const GNRange ranges[] = { { 0, 1 }, { 0, 12 }, { 3, 2 }, { 9, 30 }, { 40, 1 }, { 100, 57 }, { 200, 3 },
        { n / 2, n / 3 }, { n - 20, 20 }, { n - 1, 1 }, { n, 5 }, { 1, n - 2 } };
    for (const GNRange& range : ranges) {
        SCOPED_TRACE(testing::Message() << range.location << " + " << range.length);
        GNList* found = segment->getNotesInFrameRange(range);
        // A range that touches no note still gives a list, which is then empty.
        ASSERT_NE(found, nullptr);
        std::vector<GNObject*> listed;
        for (int32_t i = 0; i < found->getCount(); ++i)
            listed.push_back(found->getObjectAtIndex(i));
        EXPECT_EQ(listed, walked(range));
    }
    // A note's own frames find it, with the neighbours its frames touch.
    for (int32_t i : { 0, 1, 18, 35, 36 }) {
        SCOPED_TRACE(i);
        GNList* found = segment->getNotesInFrameRange(segment->getFrameRangeOfNotes(listOf({ noteAt(notes, i) })));
        EXPECT_TRUE(found->containsObjectIdenticalTo(noteAt(notes, i)));
    }
}

// A detected segment whose notes play at the given speeds one after the
// other, each 0.25 s of source from 1 s.
SVWaveSegment* stretchedSegment(const std::vector<double>& stretch)
{
    SVSourceWave* wave = sourceWaveWithFrames(4.0, kFrameRate);
    const double total = 0.25 * static_cast<double>(stretch.size());
    SVWaveSegment* segment = SVWaveSegment::create();
    segment->_setSourceWave(wave);
    // The offset of 441 frames matches 1 s. The frame count is cut to a whole number: three notes
    // have 0.75 x 441 = 330.75, so 330 frames.
    segment->_setTimeOffsetToSourceWaveAndDuration(1.0, total, 441, static_cast<int32_t>(total * kFrameRate), 0.0, 0.0);
    double play = 1.0;
    for (size_t i = 0; i < stretch.size(); ++i) {
        const double start = 1.0 + 0.25 * static_cast<double>(i);
        SVMelodyNote* note = noteSpanning(start, start + 0.25);
        // The line runs from play time and source time at the note's start to the same pair at its
        // end. A factor of 2 lays 0.25 s of source over 0.5 s of play time, so larger numbers
        // sound longer.
        note->getTimeHandle()->getBezierSegment()->setLine(play, start, play + 0.25 * stretch[i], start + 0.25);
        play += 0.25 * stretch[i];
        segment->_addNote(note);
    }
    // Callers receive a segment whose tables are computed, so they can look up times or make an
    // edit right away.
    segment->updatePlayData();
    return segment;
}

// Runs once unstretched and once with factors that stretch and shrink notes, so the rules at both
// ends are checked on an even and an uneven table.
TEST_F(WaveSegmentPlayData, SourceTimesThroughTheTables)
{
    for (const std::vector<double>& stretch : std::vector<std::vector<double>> { { 1, 1, 1, 1 }, { 1, 2, 0.5, 1 } }) {
        SCOPED_TRACE(stretch[1]);
        SVWaveSegment* segment = stretchedSegment(stretch);
        const double start = segment->getPlayStartTimeOfTable();
        const double offset = segment->getTimeOffsetToSourceWave();
        const double duration = segment->getDuration();
        // The length in play time of one step of the table; n steps reach from the table's start
        // to its end, however much the notes are stretched.
        const double playFrame = 1.0 / (segment->getTimeRatio() * segment->getFrameRate());
        const int32_t n = segment->getFrameCount();
        EXPECT_DOUBLE_EQ(segment->getSourceTimeForTimeInTable(start), offset);
        EXPECT_NEAR(segment->getSourceTimeForTimeInTable(start + n * playFrame), offset + duration, 1e-9);
        // Before the start the table's beginning is mirrored.
        const double after = segment->getSourceTimeForTimeInTable(start + 3.5 * playFrame);
        // With the unstretched notes, 3.5 steps after the start the source is at about 1.0079 s,
        // so 3.5 steps before it the answer must be 0.9921 s, as far below the offset as the other
        // lies above.
        EXPECT_NEAR(segment->getSourceTimeForTimeInTable(start - 3.5 * playFrame), 2.0 * offset - after, 1e-12);
        // Beyond the end the source runs on at the last step's speed.
        const double end = segment->getSourceTimeForTimeInTable(start + n * playFrame);
        const double oneMore = segment->getSourceTimeForTimeInTable(start + (n + 1) * playFrame);
        // The table has no entry past n, so the expected speed is taken from its last two entries;
        // the time one step further must grow by the same amount and not stop at the end.
        const double lastStep = end - segment->getSourceTimeForTimeInTable(start + (n - 1) * playFrame);
        EXPECT_NEAR(oneMore - end, lastStep, 1e-12);
        EXPECT_GT(oneMore, end);
        // Rounding takes the next frame from half a frame on.
        const double frame = 1.0 / segment->getFrameRate();
        const int32_t k = 100;
        // Frame 100.5 goes to 101 and 100.49 to 100. The extra millionth keeps floating-point
        // error from pushing the halfway value to the wrong side.
        EXPECT_DOUBLE_EQ(segment->getTimeForSourceTimeRounded(offset + (k + 0.5 + 1e-6) * frame),
            segment->getTimeForSourceTimeRounded(offset + (k + 1) * frame));
        EXPECT_DOUBLE_EQ(segment->getTimeForSourceTimeRounded(offset + (k + 0.49) * frame),
            segment->getTimeForSourceTimeRounded(offset + k * frame));
        // There and back again.
        for (double s : { 1.1, 1.3, 1.6, 1.9 })
            EXPECT_NEAR(segment->getSourceTimeForTimeInTable(segment->getTimeForSourceTimeInTable(s)), s, 2e-3) << s;
    }
}

TEST_F(WaveSegmentPlayData, StretchedNotesSoundLongerInPlayTime)
{
    SVWaveSegment* segment = stretchedSegment({ 1, 2, 1, 1 });
    // The second note (1.25 .. 1.5 s of source) lasts twice as long.
    const double first = segment->getTimeForSourceTimeInTable(1.25) - segment->getTimeForSourceTimeInTable(1.0);
    // The first note takes 0.25 s and the second 0.5 s of play time, so the ratio is 2 within what
    // steps of one table frame can resolve.
    const double second = segment->getTimeForSourceTimeInTable(1.5) - segment->getTimeForSourceTimeInTable(1.25);
    EXPECT_NEAR(second / first, 2.0, 0.02);
    EXPECT_NEAR(segment->getTimeForSourceTimeInTable(1.0), 1.0, 2e-3);
}

TEST_F(WaveSegmentPlayData, TimeTablesAreMonotoneOnGeneratedPhrases)
{
    // The seed is fixed, so the same phrases come up in every run with a given library and a
    // failing phrase number can be looked at again.
    std::mt19937 random(36);
    std::uniform_real_distribution<double> speed(0.4, 2.5);
    // Twelve notes of 0.25 s from 1 s on end at 4 s, exactly the end of the wave; a larger upper
    // limit would run past it.
    std::uniform_int_distribution<int> count(2, 12);
    for (int phrase = 0; phrase < 20; ++phrase) {
        std::vector<double> stretch(static_cast<size_t>(count(random)));
        for (double& s : stretch)
            s = speed(random);
        SCOPED_TRACE(phrase);
        SVWaveSegment* segment = stretchedSegment(stretch);
        // An edit of one note recomputes part of the table.
        const int32_t edited = static_cast<int32_t>(stretch.size() / 2);
        SVMelodyNote* note = noteAt(segment->getNotes(), edited);
        // Invalidates the time tables over the middle note's frames alone. The entries computed
        // again have to join the kept ones on both sides without a step back.
        segment->invalidatePlayDataForChangeKind(12, listOf({ note }));
        segment->updatePlayData();
        for (W::PlayData which : { W::TimeTable, W::InverseTimeTable }) {
            const std::vector<double> table = doublesOf(segment->getPlayData(which));
            for (size_t i = 1; i < table.size(); ++i)
                ASSERT_LE(table[i - 1], table[i]) << which << " at " << i;
        }
        const std::vector<double> table = doublesOf(segment->getPlayData(W::TimeTable));
        EXPECT_EQ(table.front(), 0.0);
        EXPECT_EQ(table.back(), 1.0);
    }
}

TEST_F(WaveSegmentPlayData, AnUnanalysedSourcePlaysUnchanged)
{
    SVSourceWave* wave = sourceWaveWithFrames(4.0, kFrameRate);
    wave->setDetected(false);
    // One value more than the wave has frames, as with the segment's own curves, so that entry N
    // exists as well.
    const int32_t frames = wave->getFrameCount() + 1;
    std::vector<float> periods(static_cast<size_t>(frames));
    for (int32_t i = 0; i < frames; ++i)
        periods[static_cast<size_t>(i)] = 100.0f + static_cast<float>(i % 50);
    // The periods rise from 100 to 149 and start over, so neighbouring entries differ and a curve
    // copied from a shifted position shows.
    wave->setCurve(SVSourceWave::PitchPeriodCurve, floatCurve(periods));
    SVWaveSegment* segment = segmentWithNotes(wave, 1.0, 1.0, { { 1.0, 1.5 }, { 1.5, 2.0 } });
    // Played at a different speed in its notes' handles: ignored while unanalysed.
    noteAt(segment->getNotes(), 0)->getTimeHandle()->getBezierSegment()->setLine(1.0, 1.0, 2.0, 1.5);
    segment->updatePlayData();
    const int32_t n = segment->getFrameCount();
    const std::vector<double> table = doublesOf(segment->getPlayData(W::TimeTable));
    const std::vector<double> inverse = doublesOf(segment->getPlayData(W::InverseTimeTable));
    const std::vector<float> amplitude = floatsOf(segment->getPlayData(W::AmplitudeCurve));
    const std::vector<float> formant = floatsOf(segment->getPlayData(W::FormantPeriodCurve));
    for (int32_t k = 0; k <= n; ++k) {
        ASSERT_EQ(table[static_cast<size_t>(k)], static_cast<double>(k) / n);
        ASSERT_EQ(inverse[static_cast<size_t>(k)], static_cast<double>(k) / n);
        ASSERT_EQ(amplitude[static_cast<size_t>(k)], 1.0f);
        // The segment begins at frame 441 of the wave, so its entry 0 is the wave's entry 441, a
        // period of 141.
        ASSERT_EQ(formant[static_cast<size_t>(k)], periods[static_cast<size_t>(k + 441)]);
    }
    // A reader that follows the table the way the play engine does finds,
    // for every output sample, the source sample at the same distance from
    // the segment's start.
    const double sampleRate = 44100.0;
    const double playFrame = 1.0 / (segment->getTimeRatio() * segment->getFrameRate());
    const int64_t samples = static_cast<int64_t>(segment->getDuration() * sampleRate);
    for (int64_t i = 0; i < samples; ++i) {
        const double position = (static_cast<double>(i) / sampleRate) / playFrame;
        // Kept at n - 1 at most, because the interpolation below also reads entry j + 1.
        const auto j = std::min(static_cast<int32_t>(position), n - 1);
        const double value = table[static_cast<size_t>(j)]
            + (position - j) * (table[static_cast<size_t>(j) + 1] - table[static_cast<size_t>(j)]);
        // Sample 150 lies 1.5 steps into the table, which gives 1.5 / 441 of the second and so
        // sample 150 again. One sample off anywhere fails.
        ASSERT_EQ(std::llround(value * segment->getDuration() * sampleRate), i);
    }
}

TEST_F(WaveSegmentPlayData, ThePlaySegmentGetsFinishedCopiesOfTheEngineArrays)
{
    SVWaveSegment* segment = fourNoteSegment();
    SVPlaySegStruct* play = segment->getPlaySegment();
    // Until the first update nothing is handed over, and a slot without an array answers with
    // null.
    EXPECT_EQ(play->getPlayArrayValues(SVPlaySegStruct::TimeTableArray), nullptr);
    segment->updatePlayData();
    EXPECT_EQ(play->getFrameCount(), segment->getFrameCount());
    EXPECT_EQ(play->getFrameOffset(), segment->getFrameOffset());
    EXPECT_DOUBLE_EQ(play->getPlayStart(), segment->getPlayStartTimeOfTable());
    const std::pair<W::PlayData, SVPlaySegStruct::PlayArray> arrays[] = {
        { W::TimeTable, SVPlaySegStruct::TimeTableArray },
        { W::PitchCurve, SVPlaySegStruct::PitchArray },
        { W::AmplitudeCurve, SVPlaySegStruct::AmplitudeArray },
        { W::FormantPeriodCurve, SVPlaySegStruct::FormantPeriodArray },
        { W::FormantPeriodFactorCurve, SVPlaySegStruct::FormantFactorArray },
        { W::NoteEventTable, SVPlaySegStruct::NoteEventArray },
        { W::TransientMap, SVPlaySegStruct::TransientMapArray },
    };
    for (const auto& [which, slot] : arrays) {
        SVData* own = segment->getPlayData(which);
        GNData* handed = play->getPlayArray(slot);
        ASSERT_NE(handed, nullptr) << which;
        // The engine must hold a separate object: the segment's own array is recomputed in place,
        // while the copy stays as it was when handed over.
        EXPECT_NE(handed, own) << which;
        ASSERT_EQ(handed->getLength(), own->getLength());
        own->lock();
        EXPECT_EQ(std::memcmp(play->getPlayArrayValues(slot), own->bytes(), static_cast<size_t>(own->getLength())), 0);
        own->unlock();
    }
    // Only what an edit touched is handed over again.
    GNData* pitch = play->getPlayArray(SVPlaySegStruct::PitchArray);
    GNData* amplitude = play->getPlayArray(SVPlaySegStruct::AmplitudeArray);
    // Kind 6 invalidates just the amplitude curve, so the pitch copy has to remain the very same
    // object and the amplitude copy must be another one.
    segment->invalidatePlayDataForChangeKind(6, listOf({ noteAt(segment->getNotes(), 0) }));
    segment->updatePlayData();
    EXPECT_EQ(play->getPlayArray(SVPlaySegStruct::PitchArray), pitch);
    EXPECT_NE(play->getPlayArray(SVPlaySegStruct::AmplitudeArray), amplitude);
    // No buffer is running here, so no replaced copy has to be kept waiting for one.
    EXPECT_EQ(play->getRetiredArrayCount(), 0);
}

TEST_F(WaveSegmentPlayData, UndoingTheStretchRestoresItsValuesAndRemakesThePlayData)
{
    GNRef<GNUndoManager> undo = GNUndoManager::allocAndInit();
    // The segment is created inside the undo manager's tree, so that the manager can record the
    // changes made to it.
    GNRef<SVWaveSegment> segment = GNRef<SVWaveSegment>::adopt(InUndoTree<SVWaveSegment>::allocAndInitInTree(undo));
    segment->_setSourceWave(sourceWaveWithFrames(4.0, kFrameRate));
    // Lead-in and lead-out differ on purpose of the later checks: if undo swapped them, the
    // comparison would fail.
    segment->_setTimeOffsetToSourceWaveAndDuration(1.0, 1.0, 441, 441, 0.002, 0.003);
    segment->_addNote(noteSpanning(1.0, 2.0));
    segment->updatePlayData();
    // Opened only after the segment is set up and updated, so undoing takes back the second
    // stretch and leaves the first one and the note in place.
    undo->openNewUndoFrame();
    segment->_setTimeOffsetToSourceWaveAndDuration(0.5, 2.0, 220, 882, 0.01, 0.02);
    undo->closeCurrentFrame();
    // Changing the frame count replaces the arrays at once, at the new size of 882 frames; the
    // values have to wait for an update.
    EXPECT_EQ(segment->getPlayData(W::TimeTable)->getUnitCount(), 882);
    EXPECT_FALSE(segment->getPlaySegment()->isDataReady());
    undo->undo();
    EXPECT_EQ(segment->getTimeOffsetToSourceWave(), 1.0);
    EXPECT_EQ(segment->getDuration(), 1.0);
    EXPECT_EQ(segment->getFrameOffset(), 441);
    EXPECT_EQ(segment->getFrameCount(), 441);
    EXPECT_EQ(segment->getLeadIn(), 0.002);
    EXPECT_EQ(segment->getLeadOut(), 0.003);
    EXPECT_TRUE(segment->getPlayData(W::TimeTable)->isCompletelyInvalid());
    EXPECT_EQ(segment->getPlayData(W::TimeTable)->getUnitCount(), 441);
    // Goes through the shared list and not through the segment, so it also shows that undo queued
    // the segment again.
    SVWaveSegment::updateWaitingSegments();
    EXPECT_TRUE(segment->getPlayData(W::TimeTable)->isValid());
    EXPECT_TRUE(segment->getPlaySegment()->isDataReady());
}

// --- The hand-over to the audio thread -----------------------------------------------------

// A clock that moves on by a tenth of a second at every wait step.
class SteppingClock : public GNAudioClock {
public:
    double getTime() noexcept override { return time.load(); }
    // Waiting moves the time on instead of sleeping, so a time-out is reached after a fixed number
    // of steps and takes no real time.
    void waitStep() override { time.store(time.load() + 0.1); }
    std::atomic<double> time { 0.0 };
};

TEST_F(WaveSegmentPlayData, AHandOverKeepsTheOldArrayWhenABufferNeverEnds)
{
    SteppingClock clock;
    // The clock is shared by the whole program while this one lives on the stack, so it has to be
    // taken out again before the function returns.
    GNAudioClock::setClock(&clock);
    GNRef<SVPlaySegStruct> play = SVPlaySegStruct::allocAndInit();
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    const double first[] = { 1.0, 2.0 };
    play->setPlayArray(SVPlaySegStruct::PitchArray, GNData::createWithBytes(first, sizeof first));
    // Stands for an audio buffer that has begun and does not finish until end() is called, which
    // makes the next hand-over wait.
    StalledBuffer stalled(manager);
    const double second[] = { 3.0, 4.0 };
    play->setPlayArray(SVPlaySegStruct::PitchArray, GNData::createWithBytes(second, sizeof second));
    // Gave up after the time-out; the stalled buffer may still read the old one.
    EXPECT_GE(clock.time.load(), SVPlaySegStruct::kHandOverTimeout);
    // Time moves in steps of 0.1 s, so the wait must stop within about two steps of the limit.
    EXPECT_LT(clock.time.load(), SVPlaySegStruct::kHandOverTimeout + 0.25);
    // The replaced array is put aside rather than freed, while the slot already shows the new one.
    EXPECT_EQ(play->getRetiredArrayCount(), 1);
    EXPECT_EQ(static_cast<const double*>(play->getPlayArrayValues(SVPlaySegStruct::PitchArray))[0], 3.0);
    stalled.end();
    // The next hand-over lets it go.
    play->setPlayArray(SVPlaySegStruct::PitchArray, nullptr);
    EXPECT_EQ(play->getRetiredArrayCount(), 0);
    // The checks above let the function run on when they fail, so this line is still reached; one
    // that returned early would leave the program with a pointer to a dead clock.
    GNAudioClock::setClock(nullptr);
}

// A copy that every buffer has left takes the next copy of its slot, when it
// has that length and nobody else holds it; otherwise the next copy is new.
TEST_F(WaveSegmentPlayData, AnArrayTheBuffersLeftTakesTheNextCopyOfItsSlot)
{
    struct Case {
        const char* what;
        int64_t askedLength;
        bool heldElsewhere;
        bool reused;
    };
    // The first copy is two doubles, 16 bytes. Asking for 24 bytes or holding on to the copy must
    // each be enough on its own to prevent its reuse.
    const Case cases[] = {
        { "the same length, held by nobody else", 16, false, true },
        { "another length", 24, false, false },
        { "still held elsewhere", 16, true, false },
    };
    const double first[] = { 1.0, 2.0 };
    const double second[] = { 3.0, 4.0 };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GNRef<SVPlaySegStruct> play = SVPlaySegStruct::allocAndInit();
        GNRef<GNData> handed = GNData::allocAndInit();
        handed->setBytes(first, sizeof first);
        // A plain pointer for comparing identity; it does not count as a holder.
        GNData* firstCopy = handed.get();
        play->setPlayArray(SVPlaySegStruct::PitchArray, handed);
        // Leaves the play segment as the only owner. In the remaining row the reference lives
        // until the end of the round and keeps the copy from being reused.
        if (!c.heldElsewhere)
            handed = nullptr;
        // Pushes the first copy out of the slot. No buffer is running, so it can become the spare
        // at once.
        play->setPlayArray(SVPlaySegStruct::PitchArray, GNData::createWithBytes(second, sizeof second));
        GNRef<GNData> spare = play->takeSpareArray(SVPlaySegStruct::PitchArray, c.askedLength);
        EXPECT_EQ(spare.get(), c.reused ? firstCopy : nullptr);
        // Taken once only.
        EXPECT_EQ(play->takeSpareArray(SVPlaySegStruct::PitchArray, c.askedLength).get(), nullptr);
        EXPECT_EQ(static_cast<const double*>(play->getPlayArrayValues(SVPlaySegStruct::PitchArray))[0], 3.0);
    }

    // A segment's edits hand over in turns the copies the buffers left.
    SVWaveSegment* segment = stretchedSegment({ 1, 1 });
    SVPlaySegStruct* play = segment->getPlaySegment();
    std::vector<GNData*> handedOver;
    // Two copies take turns. The first update handed over A; edit 0 finds no spare and makes B,
    // edit 1 reuses A, and edit 2 reuses B, so the entries are B, A, B.
    for (int edit = 0; edit < 3; ++edit) {
        segment->invalidatePlayDataForChangeKind(6, listOf({ noteAt(segment->getNotes(), 0) }));
        segment->updatePlayData();
        handedOver.push_back(play->getPlayArray(SVPlaySegStruct::AmplitudeArray));
    }
    EXPECT_NE(handedOver[1], handedOver[0]);
    EXPECT_EQ(handedOver[2], handedOver[0]);
    SVData* own = segment->getPlayData(W::AmplitudeCurve);
    own->lock();
    // A reused copy has to carry the present values, not those left from its earlier turn.
    EXPECT_EQ(std::memcmp(play->getPlayArrayValues(SVPlaySegStruct::AmplitudeArray), own->bytes(),
                  static_cast<size_t>(own->getLength())),
        0);
    own->unlock();
}

TEST_F(WaveSegmentPlayData, ThreadReaderNeverMeetsAFreedOrHalfWrittenArray)
{
    SVWaveSegment* segment = stretchedSegment({ 1, 1.5, 0.7, 1 });
    SVPlaySegStruct* play = segment->getPlaySegment();
    const int32_t n = segment->getFrameCount();
    // One buffer per round of edits, started as the next round begins, so
    // that buffers overlap the recomputation and the hand-over waits for
    // them without ever timing out.
    BufferReaderThread audio([&] {
        // The pointers are fetched anew in each buffer and used only within it; the hand-over
        // waits for running buffers, so an array stays alive until the buffer that fetched it
        // ends.
        const auto* table = static_cast<const double*>(play->getPlayArrayValues(SVPlaySegStruct::TimeTableArray));
        const auto* amplitude = static_cast<const float*>(play->getPlayArrayValues(SVPlaySegStruct::AmplitudeArray));
        if (!table || !amplitude)
            return true;
        // The edits below invalidate data without altering a note, so each computation gives the
        // same result: a table rising from 0 to 1 and amplitudes of 1. Anything else was read from
        // an array that was freed or not yet complete.
        bool whole = table[0] == 0.0 && table[n] == 1.0 && amplitude[0] == 1.0f;
        for (int32_t j = 1; j <= n && whole; ++j)
            whole = table[j - 1] <= table[j] && amplitude[j] == 1.0f;
        return whole;
    });
    GNList* notes = segment->getNotes();
    for (int round = 0; round < 60; ++round) {
        SVMelodyNote* note = noteAt(notes, round % notes->getCount());
        // Even rounds recompute the amplitude of notes 0 and 2, odd rounds the time tables of
        // notes 1 and 3. Neither changes the frame count, so the reader can keep using n.
        segment->invalidatePlayDataForChangeKind(round % 2 ? 12 : 6, listOf({ note }));
        segment->updatePlayData();
        audio.nextRound();
    }
    // Ends the reader before the last check, so that no buffer is still running when the retired
    // arrays are counted.
    EXPECT_EQ(audio.finish(), 0);
    // A hand-over that had timed out would have put its old array aside, so a count of 0 shows
    // that none is still kept.
    EXPECT_EQ(play->getRetiredArrayCount(), 0);
}

} // namespace
