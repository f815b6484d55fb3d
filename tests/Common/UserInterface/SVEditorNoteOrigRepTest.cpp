// The origin reps of the definition editor's beat assignment: each note
// where its recorded start and end lie musically on the tempo map the
// sound was recorded to, placed on the tempo shown, its outline stretched
// to that span; and how it is drawn for a sounding or silent note.
#include "Common/UserInterface/SVEditorMelodyRep.h"
#include "Common/UserInterface/SVEditorNoteOrigRep.h"

#include "Common/Model/SVTimeTrack.h"
#include "Common/UserInterface/SVAppearance.h"
#include "tests/GNUserInterface/DrawingFixture.h"
#include "tests/support/NoteRepFixtures.h"
#include "tests/support/TimeTrackHelpers.h"

#include <gtest/gtest.h>

namespace {

template <typename Base>
class OrigRepsWith : public NoteRepFixtureWith<Base> {
protected:
    void SetUp() override
    {
        NoteRepFixtureWith<Base>::SetUp();
        recorded = SVTimeTrack::allocAndInit();
        shown = SVTimeTrack::allocAndInit();
        this->host->sourceTimeTrack = recorded;
        this->host->shownTimeTrack = shown;
    }
    void TearDown() override
    {
        this->host->sourceTimeTrack = nullptr;
        this->host->shownTimeTrack = nullptr;
        NoteRepFixtureWith<Base>::TearDown();
    }
    static void setTempo(SVTimeTrack* track, double tempo) { track->setTempoOfBarTimeDefinition(at(track, 0), tempo, true); }

    GNRef<SVTimeTrack> recorded;
    GNRef<SVTimeTrack> shown;
};

using EditorNoteOrigReps = OrigRepsWith<PoolTest>;

TEST_F(EditorNoteOrigReps, ANoteLiesWhereItsRecordedBeatsFallOnTheShownTempo)
{
    // Note 1 plays 0.5 .. 1.25 s of the sound, 0.498 .. 1.248 s of its
    // segment, up to note 2 at 1.248 s: 75 pixels at 100 pixels a second
    // from x 10. Loudness 0.64 at an envelope scale of 0.4: 2 pixels high
    // about y 985 (6030 cents at 0.5 pixels a cent below y 4000).
    struct Case {
        const char* what;
        double recordedTempo;
        double shownTempo;
        GNRect frame;
        float stretch;
    };
    const Case cases[] = {
        // The same tempo: the note's own seconds, 60 .. 135.
        { "same tempo", 120, 120, rect(60, 984, 76, 2), 1.0f },
        // Recorded at 100 bpm (5120 quanta a second), shown at 120 (6144):
        // 2560 and 6400 quanta at 0.41667 and 1.04167 s, x 51.67 .. 114.17.
        { "recorded slower", 100, 120, rect(52, 984, 63, 2), 62.5f / 75.0f },
        // Recorded at 150 bpm, shown at 75: twice the seconds, x 110 .. 260.
        { "shown at half the tempo", 150, 75, rect(110, 984, 151, 2), 150.0f / 75.0f },
    };
    show<SVEditorMelodyRep>({ 10 });
    auto* origin = repOf<SVEditorNoteOrigRep>(1, 10);
    ASSERT_NE(origin, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setTempo(recorded, c.recordedTempo);
        setTempo(shown, c.shownTempo);
        origin->invalidate(RKDisplayRep::InvalidAll, 0);
        origin->getDisplayBounds();
        expectRect(origin->getFrame(), c.frame);
        expectRect(origin->getHitRect(), c.frame);
        expectRect(origin->getDisplayRect(),
            rect(c.frame.origin.x - 1, c.frame.origin.y - 1, c.frame.size.width + 2, c.frame.size.height + 2));
        EXPECT_NEAR(origin->getEnvelopeStretch(), c.stretch, 1e-4f);
        // One outline value per column, from the note's start, stretched.
        EXPECT_EQ(origin->getEnvelope().size(), size_t(c.frame.size.width));
    }
}

TEST_F(EditorNoteOrigReps, TheLastNoteSpansToItsOwnEndAndNothingIsPlacedWithoutARecordedTempoMap)
{
    setTempo(recorded, 100);
    setTempo(shown, 120);
    show<SVEditorMelodyRep>({ 10 });
    auto* last = repOf<SVEditorNoteOrigRep>(2, 10);
    ASSERT_NE(last, nullptr);
    last->getDisplayBounds();
    // 1.25 .. 2.0 s recorded at 100 bpm: 6400 .. 10240 quanta, 1.04167 ..
    // 1.66667 s at 120; its own span is 1.248 .. 1.998 s.
    EXPECT_FLOAT_EQ(last->getFrame().origin.x, 114);
    EXPECT_FLOAT_EQ(last->getFrame().size.width, 177 - 114 + 1);
    EXPECT_NEAR(last->getEnvelopeStretch(), 62.5f / 75.0f, 1e-4f);

    // Outside beat assignment the view keeps no recorded tempo map.
    host->sourceTimeTrack = nullptr;
    show<SVEditorMelodyRep>({ 10 });
    auto* unplaced = repOf<SVEditorNoteOrigRep>(1, 10);
    ASSERT_NE(unplaced, nullptr);
    unplaced->getDisplayBounds();
    EXPECT_FLOAT_EQ(unplaced->getFrame().size.width, 0);
}

using EditorNoteOrigDrawing = OrigRepsWith<DrawingTestWith<PoolTest>>;

TEST_F(EditorNoteOrigDrawing, ASilentNoteShowsOnlyWhenSelected)
{
    // An amplitude scale of 400 makes the outlines 2 x trunc(0.64 x 80) + 2
    // pixels high; a 60-pixel window holds note 1's at 0.05 pixels a cent.
    host->scales = { 100, { 10, 340 }, 0.05f, 400 };
    struct Case {
        const char* what;
        int32_t noteType;
        bool selected;
        bool drawn;
    };
    const Case cases[] = {
        { "sounding", 0, false, true },
        { "sounding and selected", 0, true, true },
        { "silent", 1, false, false },
        { "silent and selected", 1, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setTempo(recorded, 120);
        setTempo(shown, 120);
        manager->openNewUndoFrame();
        note(1)->_setNoteType(c.noteType);
        manager->closeCurrentFrame();
        show<SVEditorMelodyRep>({ 10 });
        auto* origin = repOf<SVEditorNoteOrigRep>(1, 10);
        ASSERT_NE(origin, nullptr);
        if (c.selected)
            root->selectChildRep(origin);
        origin->getDisplayBounds();
        contextOn(200, 120);
        origin->drawInRect(rect(0, 0, 200, 120));
        const PixelBox painted = boxOfPixels(finishDrawing(), [](uint32_t pixel) { return pixel != 0xFFFFFFFFu; });
        EXPECT_EQ(painted.width > 0, c.drawn) << painted;
        if (c.drawn) {
            // Inside the frame, less its clipped last column.
            const GNRect frame = origin->getFrame();
            EXPECT_GE(painted.x, int32_t(frame.origin.x));
            EXPECT_LE(painted.x + painted.width, int32_t(frame.origin.x + frame.size.width - 1));
        }
    }
    SVAppearance::removeAllStyles();
}

} // namespace
