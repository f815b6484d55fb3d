#include "Common/Model/RKBezierSegment.h"
#include "Common/Model/SVBezierTimeHandle.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVTimeTrack.h"
#include "GNFoundation/GNList.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A note of the source wave: its time handle runs from the anchor to the
// end; type 1 makes it silent.
struct PlacedNote {
    double anchor;
    double end;
    int32_t type = SVMelodyNote::TypeTonal;
};

class ScorePositions : public PoolTest {
protected:
    // A wave of `seconds` holding the notes in order; the time track is the
    // default 4/4 at 120 bpm (6144 quanta a second).
    SVSourceWave* waveWithNotes(const std::vector<PlacedNote>& notesToMake, double seconds = 4.0)
    {
        SVSourceWave* wave = SVSourceWave::create();
        wave->setDurationAndFrameRate(seconds, 441.0);
        for (const PlacedNote& placed : notesToMake) {
            SVMelodyNote* note = SVMelodyNote::create();
            note->setSourceWave(wave);
            note->_setStartInSourceWave(placed.anchor);
            note->_setEndInSourceWave(placed.end);
            note->_setNoteType(placed.type);
            note->getTimeHandle()->getBezierSegment()->setLine(placed.anchor, placed.anchor, placed.end, placed.end);
            wave->getNotes()->addObject(note);
        }
        return wave;
    }
    static std::vector<int32_t> positions(SVSourceWave* wave)
    {
        std::vector<int32_t> result;
        GNList* notes = wave->getNotes();
        for (int32_t i = 0; i < notes->getCount(); ++i)
            result.push_back(static_cast<SVMelodyNote*>(notes->getObjectAtIndex(i))->getOrigScorePositionQuanta());
        return result;
    }
};

} // namespace

// The two modes over notes of the source wave (original flag), 4/4 at 120.
TEST_F(ScorePositions, QuantizeAndFreeModePlaceTheNotes)
{
    struct Case {
        const char* what;
        int32_t grid;  // 0: free mode
        std::vector<PlacedNote> notes;
        std::vector<int32_t> expected;
    };
    const Case cases[] = {
        // 0.6465 s lies 900 quanta past the beat: the beat's grid keeps it
        // there (under 0.66 of 1536), the grid of 1536 moves on to 768.
        { "free mode: a note of 0.3 s allows 2451 quanta, so its grid is 1536, not the beat", 0,
            { { 0.0, 0.6465 }, { 0.6465, 0.9465 }, { 0.9465, 2.0 } }, { 0, 3840, 6144 } },
        { "free mode: a note of 0.6 s keeps the beat's grid", 0, { { 0.0, 0.6465 }, { 0.6465, 1.2465 }, { 1.2465, 2.5 } },
            { 0, 3072, 7680 } },
        { "two notes near one quarter: the nearer takes it, the other a finer position", 3072,
            { { 0.0, 0.48 }, { 0.48, 0.53 }, { 0.53, 1.0 }, { 1.0, 1.5 } }, { 0, 3072, 3264, 6144 } },
        { "a triplet grid moves notes in the middle of its cycle later", 2048,
            { { 0.0, 0.5 }, { 0.5, 1.0 }, { 1.0, 1.5 }, { 1.5, 2.0 } }, { 0, 4096, 6144, 10240 } },
        { "a grid of a whole bar descends by halving without offsets", 12288,
            { { 0.0, 0.52 }, { 0.52, 1.03 }, { 1.03, 2.01 }, { 2.01, 2.5 } }, { 0, 3072, 6144, 12288 } },
        { "a grid of a half note likewise", 6144,
            { { 0.0, 0.52 }, { 0.52, 1.03 }, { 1.03, 2.01 }, { 2.01, 2.5 } }, { 0, 3072, 6144, 12288 } },
        { "a straight quarter grid", 3072, { { 0.0, 0.24 }, { 0.24, 0.76 }, { 0.76, 1.0 }, { 1.0, 1.5 } },
            { 0, 1536, 4608, 6144 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SVSourceWave* wave = waveWithNotes(c.notes);
        SVSourceWave::findScoreNotePositions(wave->getNotes(), wave->getNotes(), wave->getTimeTrack(), c.grid, true,
            true);
        EXPECT_EQ(positions(wave), c.expected);
        // The pass-through flag copies the original positions to the current ones.
        auto* first = static_cast<SVMelodyNote*>(wave->getNotes()->getObjectAtIndex(1));
        EXPECT_EQ(first->getCurrentScorePositionQuanta(), first->getOrigScorePositionQuanta());
    }
}

// Placing part of the notes: a list whose first new position collides with
// the note before it grows backwards and is placed again, so the order
// holds.
TEST_F(ScorePositions, AListCollidingWithItsNeighbourIsExtended)
{
    SVSourceWave* wave = waveWithNotes({ { 0.0, 0.5 }, { 0.5, 0.55 }, { 0.55, 1.0 }, { 1.0, 1.5 } });
    GNList* notes = wave->getNotes();
    auto* second = static_cast<SVMelodyNote*>(notes->getObjectAtIndex(1));
    auto* third = static_cast<SVMelodyNote*>(notes->getObjectAtIndex(2));
    // The second note sits where the third would go on the quarter grid.
    second->_setOrigScorePositionQuanta(3072);
    SVSourceWave::findScoreNotePositions(notes, GNList::createWithObjects(third), wave->getTimeTrack(), 3072, true,
        true);
    const std::vector<int32_t> placed = positions(wave);
    for (size_t i = 1; i < placed.size(); ++i)
        EXPECT_LT(placed[i - 1], placed[i]) << "note " << i;
    EXPECT_EQ(placed, (std::vector<int32_t> { 0, 3072, 3456, 6144 }))
        << "the nearer note keeps the quarter, the other moves to a finer one";
}

// Silent notes between their neighbours: interpolated by time, on a
// multiple of 3, at least 3 quanta from either.
TEST_F(ScorePositions, SilentNotesLieBetweenTheirNeighbours)
{
    struct Case {
        const char* what;
        double silentStart;
        int32_t previous, next;  // the neighbours' positions
        int32_t expected;
    };
    const Case cases[] = {
        { "halfway, 500 rounds up to 501", 0.5, 0, 1000, 501 },
        { "halfway, on a multiple of 3", 0.5, 0, 3072, 1536 },
        { "halfway, 1000 rounds down to 999", 0.5, 0, 2000, 999 },
        { "just before the next note: 3 quanta before it", 0.999, 0, 1000, 996 },
        { "just after the previous note: 3 quanta after it", 0.0001, 0, 1000, 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SVSourceWave* wave = waveWithNotes(
            { { 0.0, c.silentStart }, { c.silentStart, 1.0, SVMelodyNote::TypeSilence }, { 1.0, 1.5 } });
        GNList* notes = wave->getNotes();
        static_cast<SVMelodyNote*>(notes->getObjectAtIndex(0))->_setOrigScorePositionQuanta(c.previous);
        static_cast<SVMelodyNote*>(notes->getObjectAtIndex(2))->_setOrigScorePositionQuanta(c.next);
        SVSourceWave::setSilentNoteQuanta(notes, notes, wave->getTimeTrack(), true, true);
        EXPECT_EQ(positions(wave)[1], c.expected);
        EXPECT_EQ(positions(wave)[1] % 3, 0);
    }
}

// The detection's own call: grid 1536 over the wave's time track, silent
// notes on multiples of 3 and the order of the notes kept.
TEST_F(ScorePositions, DetectedNotesGetOrderedPositions)
{
    SVSourceWave* wave = waveWithNotes({ { 0.0, 0.2, SVMelodyNote::TypeSilence }, { 0.2, 0.6 }, { 0.6, 0.9 },
        { 0.9, 1.2, SVMelodyNote::TypeSilence }, { 1.2, 2.0 } });
    LogCapture log;
    SVSourceWave::findScorePositionsForNotes(wave, wave->getNotes(), nullptr);
    const std::vector<int32_t> placed = positions(wave);
    // The first silence ends 0.05 s before the first note's position; the
    // second lies halfway between its neighbours.
    EXPECT_EQ(placed, (std::vector<int32_t> { 306, 1536, 3072, 5376, 7680 }));
    EXPECT_FALSE(log.contains("NOTES AT SAME POS"));
}

namespace {

// What the note editor's grid placement answers in the next case.
SVTimeTrack* gEditorTrack = nullptr;
int32_t gEditorGrid = 0;
SVSourceWave* gEditorWave = nullptr;

bool editorGridPlacement(SVSourceWave* wave, SVTimeTrack** timeTrack, int32_t* grid)
{
    if (wave != gEditorWave)
        return false;
    *timeTrack = gEditorTrack;
    *grid = gEditorGrid;
    return true;
}

} // namespace

// While the note editor places notes on its beat grid and shows the wave,
// its time track and snap place the notes; for another wave the wave's own.
TEST_F(ScorePositions, TheNoteEditorsGridPlacementTakesItsTrackAndSnap)
{
    const std::vector<PlacedNote> spans { { 0.0, 0.4 }, { 0.4, 0.9 }, { 0.9, 1.7 } };
    SVSourceWave* shown = waveWithNotes(spans);
    SVSourceWave* other = waveWithNotes(spans);
    SVSourceWave* editorTempo = waveWithNotes(spans);
    SVTimeTrack* track = editorTempo->getTimeTrack();
    track->setTempoOfBarTimeDefinition(track->getBarTimeDefinitionAtTime(0), 100.0, true);
    gEditorTrack = track;
    gEditorGrid = 768;
    gEditorWave = shown;
    SVSourceWave::NoteEditorHooks hooks;
    hooks.getGridPlacement = &editorGridPlacement;
    SVSourceWave::setNoteEditorHooks(hooks);
    SVSourceWave::findScorePositionsForNotes(shown, shown->getNotes(), nullptr);
    SVSourceWave::findScorePositionsForNotes(other, other->getNotes(), nullptr);
    SVSourceWave::setNoteEditorHooks({});
    // The same placements made directly.
    SVSourceWave::findScorePositionsInTimeTrack(editorTempo, track, nullptr, editorTempo->getNotes(), 768, true);
    EXPECT_EQ(positions(shown), positions(editorTempo));
    SVSourceWave* unhooked = waveWithNotes(spans);
    SVSourceWave::findScorePositionsForNotes(unhooked, unhooked->getNotes(), nullptr);
    EXPECT_EQ(positions(other), positions(unhooked));
    EXPECT_NE(positions(shown), positions(unhooked));
}

// Note groups given in beats, placed at 100 and 120 bpm on the grid a
// placement takes: a triplet snap ("1/8 T" 1024, "1/4 T" 2048) puts triplet
// groups on the triplet positions the score draws with their "3", the
// detection's straight grid of 1536 keeps straight eighths and sixteenths
// on straight positions (multiples of 3).
TEST_F(ScorePositions, TripletAndStraightGroupsTakeTheGridsPositionsAtEitherTempo)
{
    struct Case {
        const char* what;
        int32_t grid;
        std::vector<double> onsets;  // beats; the last note lasts one beat
        std::vector<int32_t> expected;
    };
    const Case cases[] = {
        { "triplet eighths after a quarter, eighth-triplet snap", 1024, { 0.0, 1.0, 1.0 + 1.0 / 3, 1.0 + 2.0 / 3, 2.0 },
            { 0, 3072, 4096, 5120, 6144 } },
        { "triplet eighths on the second half of the bar", 1024, { 2.0, 3.0, 3.0 + 1.0 / 3, 3.0 + 2.0 / 3, 4.0 },
            { 6144, 9216, 10240, 11264, 12288 } },
        { "triplet quarters, quarter-triplet snap", 2048, { 0.0, 2.0 / 3, 4.0 / 3, 2.0, 2.0 + 2.0 / 3 },
            { 0, 2048, 4096, 6144, 8192 } },
        { "straight eighths on the detection's grid", 1536, { 0.0, 0.5, 1.0, 1.5, 2.0 }, { 0, 1536, 3072, 4608, 6144 } },
        { "straight sixteenths on the detection's grid", 1536, { 1.0, 1.25, 1.5, 1.75, 2.0 },
            { 3072, 3840, 4608, 5376, 6144 } },
    };
    for (const double tempo : { 100.0, 120.0 }) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(tempo) + " bpm");
            const double beat = 60.0 / tempo;
            std::vector<PlacedNote> notes;
            for (size_t i = 0; i < c.onsets.size(); ++i) {
                const double end = i + 1 < c.onsets.size() ? c.onsets[i + 1] : c.onsets[i] + 1.0;
                notes.push_back({ c.onsets[i] * beat, end * beat });
            }
            SVSourceWave* wave = waveWithNotes(notes, 6.0);
            SVTimeTrack* track = wave->getTimeTrack();
            track->setTempoOfBarTimeDefinition(track->getBarTimeDefinitionAtTime(0), tempo, true);
            SVSourceWave::findScorePositionsInTimeTrack(wave, track, nullptr, wave->getNotes(), c.grid, true);
            EXPECT_EQ(positions(wave), c.expected);
        }
    }
}
