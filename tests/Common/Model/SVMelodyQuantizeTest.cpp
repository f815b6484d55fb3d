// The melody's notes pulled towards their score positions: timing offsets,
// quantize ratios, grids, the bar grid and the source timing.

#include "tests/support/MelodyOnArrangement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

// Three notes of one segment that lie before their score positions (1.0 s,
// 1.5 s and 2.0 s at 120 bpm, a quarter note being 0.5 s): by 0.05 s, 0.1 s
// and 0.05 s, that is 0.1, 0.2 and 0.1 quarter notes. The last note is long
// (to 8 s): its score span reaches beyond two bars.
class Quantize : public MelodyOnArrangement {
protected:
    void SetUp() override
    {
        MelodyOnArrangement::SetUp();
        segment = addPlacedSegment({ { 0.95, 1.4 }, { 1.4, 1.95 }, { 1.95, 8.0 } });
        const int32_t positions[] = { 6144, 9216, 12288 };
        for (int32_t i = 0; i < 3; ++i)
            note(i)->setCurrentScorePosition(positions[i], true);
    }
    double gridTime(int32_t index) { return timeTrack()->getTimeForQuanta(note(index)->getCurrentScorePositionQuanta()); }

    SVWaveSegment* segment = nullptr;
};

} // namespace

TEST_F(Quantize, TimingOffsetsRunBetweenNotesAndFadeWithinABar)
{
    struct Case {
        const char* what;
        int32_t position;
        double quarters;
    };
    const Case cases[] = {
        { "at a note: its own offset", 6144, -0.1 },
        { "at the second note", 9216, -0.2 },
        { "half way between two notes", 7680, -0.15 },
        { "at the last note", 12288, -0.1 },
        { "half a bar after the last note: half of it", 12288 + 6144, -0.05 },
        { "two bars after the last note: nothing", 12288 + 24576, 0.0 },
        { "before the first note: nothing", 3072, 0.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(melody->getTimingOffsetAtQuanta(c.position), c.quarters, 1e-9);
    }
}

TEST_F(Quantize, NotesFurtherThanABarApartLeaveANeutralGap)
{
    // The last note moves three bars after the second: 12288 .. 36864.
    note(2)->setCurrentScorePosition(9216 + 3 * 12288, false);
    const int32_t b = 9216;
    const int32_t h = 9216 + 3 * 12288;
    const double l = note(2)->getTimeAnchor() - timeTrack()->getTimeForQuanta(h);
    struct Case {
        const char* what;
        int32_t position;
        double quarters;
    };
    const Case cases[] = {
        { "fading after the first", b + 6144, -0.1 },
        { "in the gap", b + 18432, 0.0 },
        { "rising before the next", h - 6144, l / 0.5 / 2.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(melody->getTimingOffsetAtQuanta(c.position), c.quarters, 1e-9);
    }
}

TEST_F(Quantize, TheRatioPullsNotesTowardsTheirScoreTimes)
{
    const double detected[] = { 0.95, 1.4, 1.95 };
    for (double ratio : { 1.0, 0.5, 0.0, 1.7, -0.3 }) {
        SCOPED_TRACE(ratio);
        melody->quantizeNoteTimes(allNotes(), nullptr, ratio);
        const double stored = std::clamp(ratio, 0.0, 1.0);
        for (int32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(note(i)->getQuantizeRatio(), stored);
            EXPECT_NEAR(note(i)->getTimeAnchor(), detected[i] + stored * (gridTime(i) - detected[i]), 1e-9) << i;
        }
    }
}

// A quantize master lends its offsets: quantized fully, a note lies where
// the master's notes lie from their grid.
TEST_F(Quantize, AMasterLendsItsTimingOffsets)
{
    SVMelody* master = arrangement->addNewTrack()->getMelody();
    SVWaveSegment* masters = segmentWithNotes(wave, 1.1, 1.0, { { 1.1, 2.1 } });
    addNotesToMelody(master, masters->getNotes());
    masters->_setMelody(master);
    master->_setAllWaveSegments(master->collectWaveSegmentsOfNotes());
    // The master's note lies 0.1 s (0.2 quarter notes) after the first note's
    // position.
    noteAt(master->getNotes(), 0)->setCurrentScorePosition(6144, false);
    const double offset = master->getTimingOffsetAtQuanta(6144);
    ASSERT_NEAR(offset, 0.2, 1e-9);

    melody->quantizeNoteTimes(GNList::createWithObjects(note(0)), master, 1.0);
    EXPECT_DOUBLE_EQ(note(0)->getOffsetSetByQuantizeMaster(), offset);
    EXPECT_NEAR(note(0)->getTimeAnchor(), gridTime(0) + offset * 0.5, 1e-9);
    // Without a master the offsets go.
    melody->quantizeNoteTimes(GNList::createWithObjects(note(0)), nullptr, 1.0);
    EXPECT_EQ(note(0)->getOffsetSetByQuantizeMaster(), 0.0);
    EXPECT_NEAR(note(0)->getTimeAnchor(), gridTime(0), 1e-9);
}

TEST_F(Quantize, PercentChangesAddToEachNotesRatio)
{
    struct Case {
        const char* what;
        double start;
        double percent;
        double ratio;
    };
    const Case cases[] = {
        { "+150 % on 0.2 stops at 1", 0.2, 150.0, 1.0 },
        { "-50 % on 0.2 stops at 0", 0.2, -50.0, 0.0 },
        { "+30 % on 0.2", 0.2, 30.0, 0.5 },
    };
    select({ 1 });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        melody->quantizeNoteTimes(allNotes(), nullptr, c.start);
        melody->changeQuantizeRatioOfNotesToEdit(nullptr, c.percent);
        EXPECT_NEAR(note(1)->getQuantizeRatio(), c.ratio, 1e-12);
        EXPECT_NEAR(note(0)->getQuantizeRatio(), c.start, 1e-12) << "not selected";
        EXPECT_NEAR(note(1)->getTimeAnchor(), 1.4 + c.ratio * 0.1, 1e-9);
    }
}

TEST_F(Quantize, TheGridSubdivisionPlacesNotesOnItsSteps)
{
    struct Case {
        const char* what;
        int32_t subdivision;
        int32_t grid;  // 0: the positions stay
    };
    const Case cases[] = {
        { "16 steps a bar: a 768-quanta grid", 16, 768 },
        { "4 steps a bar: quarter notes", 4, 3072 },
        { "0 keeps the positions and only applies the ratio", 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Positions off every grid, the notes where they were detected.
        const int32_t off[] = { 6144 + 100, 9216 - 50, 12288 + 10 };
        for (int32_t i = 0; i < 3; ++i)
            note(i)->setCurrentScorePosition(off[i], true);
        melody->quantizeNoteTimes(allNotes(), nullptr, 0.0);
        melody->quantizeNotesToGrid(allNotes(), 1.0f, c.subdivision);
        for (int32_t i = 0; i < 3; ++i) {
            const int32_t position = note(i)->getCurrentScorePositionQuanta();
            if (c.grid != 0)
                EXPECT_EQ(position % c.grid, 0) << i << ": " << position;
            else
                EXPECT_EQ(position, off[i]) << i;
            EXPECT_NEAR(note(i)->getTimeAnchor(), gridTime(i), 1e-9) << "quantized fully";
            // The quantized time is the note's new own time.
            EXPECT_EQ(note(i)->getQuantizeRatio(), 0.0);
            EXPECT_NEAR(note(i)->getUnquantizedDistToQuantizedPosInQuarters(), 0.0, 1e-9);
        }
    }
}

TEST_F(Quantize, AlignmentToTheBarGridNeedsOneSegment)
{
    // The notes were recorded with the first one a quarter note into its bar.
    for (int32_t i = 0; i < 3; ++i) {
        note(i)->_setOrigScorePositionQuanta(3072 + 1536 * i);
        note(i)->_setOrigQuantaPositionInBar(3072 + 1536 * i);
        note(i)->_setOrigTempo(120.0);
        note(i)->_setOrigScoreQuantaSourceWaveAnchor(note(i)->getTimeAnchorInSourceWave());
    }
    // Two segments: nothing moves.
    addSegment(10.0, { { 10.0, 11.0 } });
    const double before = note(0)->getTimeAnchor();
    melody->alignNotesToBarGrid();
    EXPECT_EQ(note(0)->getTimeAnchor(), before);
    EXPECT_EQ(note(0)->getCurrentScorePositionQuanta(), 6144);
}

TEST_F(Quantize, AlignmentPutsTheFirstNoteIntoItsNearestBar)
{
    struct Case {
        const char* what;
        int32_t inBar;
        int32_t first;  // the first note's new position
        int32_t denominator = 4;
    };
    // The first note starts at 0.95 s: the nearest bar starts at 0 (12288
    // quanta a bar of 2 s).
    const Case cases[] = {
        { "a quarter into the bar", 3072, 3072 },
        { "past the middle: the bar before", 9216, 9216 - 12288 },
        { "in 6/8 past the middle of its bar of 9216", 6144, 6144 - 9216, 8 },
        { "a damaged signature of denominator 0 counts as a 4/4 bar", 3072, 3072, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int32_t i = 0; i < 3; ++i) {
            note(i)->_setOrigScorePositionQuanta(c.inBar + 1536 * i);
            note(i)->_setOrigQuantaPositionInBar(c.inBar + 1536 * i);
            note(i)->_setOrigTempo(120.0);
            note(i)->_setOrigScoreQuantaSourceWaveAnchor(note(i)->getTimeAnchorInSourceWave());
            note(i)->_setOrigSignatureNum(c.denominator == 8 ? 6 : 4);
            note(i)->_setOrigSignatureDenom(c.denominator);
        }
        melody->alignNotesToBarGrid();
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_EQ(note(i)->getCurrentScorePositionQuanta(), c.first + 1536 * i) << i;
    }
}

TEST_F(Quantize, QuantizingIsOneUndoStepBitForBit)
{
    const double anchors[] = { note(0)->getTimeAnchor(), note(1)->getTimeAnchor(), note(2)->getTimeAnchor() };
    manager->openNewUndoFrame();
    melody->quantizeNoteTimes(allNotes(), nullptr, 1.0);
    manager->closeCurrentFrame();
    ASSERT_NE(note(1)->getTimeAnchor(), anchors[1]);
    manager->undo();
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(note(i)->getTimeAnchor(), anchors[i]) << i;
        EXPECT_EQ(note(i)->getQuantizeRatio(), 0.0);
    }
    manager->redo();
    EXPECT_NEAR(note(1)->getTimeAnchor(), 1.5, 1e-9);
}

TEST_F(Quantize, SourceTimingPutsEveryNoteBackOnItsRecording)
{
    melody->quantizeNoteTimes(allNotes(), nullptr, 1.0);
    ASSERT_NEAR(note(0)->getTimeAnchor(), 1.0, 1e-9);
    melody->resetAllNotesToSourceTiming();
    const double recorded[] = { 0.95, 1.4, 1.95 };
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_NEAR(note(i)->getTimeAnchor(), recorded[i], 1e-9) << i;
}

TEST_F(Quantize, RepairingTheScoreOrderRefindsPositionsOutOfOrder)
{
    note(1)->setCurrentScorePosition(6144, false);  // on the first note's position
    melody->repairScoreOrder(768);
    EXPECT_LT(note(0)->getCurrentScorePositionQuanta(), note(1)->getCurrentScorePositionQuanta());
    EXPECT_LT(note(1)->getCurrentScorePositionQuanta(), note(2)->getCurrentScorePositionQuanta());
}

// Quantizing that moves the melody's start or end announces its new time
// range; one that leaves the range posts nothing.
TEST_F(Quantize, OnlyAChangedTimeRangeIsAnnounced)
{
    posted();
    struct Case {
        const char* what;
        std::vector<int32_t> notes;
        double ratio;
        size_t posted;
    };
    const Case cases[] = {
        { "the first note moves: the start changes", { 0, 1, 2 }, 1.0, 1 },
        { "quantized again the same: nothing moves", { 0, 1, 2 }, 1.0, 0 },
        { "only the middle note moves back: the range stays", { 1 }, 0.0, 0 },
        { "every note back: the start changes again", { 0, 1, 2 }, 0.0, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GNList* notes = GNList::create();
        for (int32_t index : c.notes)
            notes->addObject(note(index));
        melody->quantizeNoteTimes(notes, nullptr, c.ratio);
        const std::vector<std::string> names = posted();
        EXPECT_EQ(std::count(names.begin(), names.end(), "SVMelodyTimeRangeDidChangeNotification"),
            static_cast<std::ptrdiff_t>(c.posted));
    }
}
