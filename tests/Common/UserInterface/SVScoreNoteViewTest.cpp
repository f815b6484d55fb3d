// The score strip under the note editor: where its notes stand on the staff,
// which notes get a glyph, the ruler's clef, and what dragging a note in the
// strip does to the melody with each tool.
#include "Common/UserInterface/SVScoreNoteView.h"

#include "Common/Model/SVMelodyNote.h"
#include "Common/UserInterface/SVScoreNoteRep.h"
#include "Common/UserInterface/SVScoreVertiRulerView.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"

#include "tests/Common/UserInterface/EditorOnArrangement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The editor's melody with a score strip 600 x 65 attached.
class ScoreStrip : public EditorOnArrangement {
protected:
    void SetUp() override
    {
        // The base class sets up first because the strip is attached to its editor.
        EditorOnArrangement::SetUp();
        strip = SVScoreNoteView::allocAndInit().autorelease();
        strip->setFrame(0, 0, 600, SVScoreNoteView::kHeight);
        editor->setScoreNoteView(strip);
    }
    void TearDown() override
    {
        // The strip is detached while the editor is still there to be called, so the base class is
        // torn down last, in the reverse order of SetUp.
        editor->setScoreNoteView(nullptr);
        EditorOnArrangement::TearDown();
    }
    void show()
    {
        EditorOnArrangement::show();
        // The strip is redisplayed after the editor, because scoreReps() reads whatever reps the
        // strip holds at that moment. A test that changes a note or the tool directly has to come
        // through here before it looks at glyphs.
        strip->redisplay();
    }
    void showNotes(const std::vector<float>& cents, const std::vector<int32_t>& types = {})
    {
        EditorOnArrangement::showNotes(cents, types);
        strip->redisplay();
    }

    // Collects the children of the strip's root rep in their order there, or nothing when there is
    // no root rep. The cast is unchecked, so it relies on every child being a note rep. The
    // pointers are plain ones, which is why the tests collect them anew after each redisplay.
    std::vector<SVScoreNoteRep*> scoreReps()
    {
        std::vector<SVScoreNoteRep*> reps;
        RKDisplayRep* root = strip->getCurrentRep();
        GNList* children = root ? root->getChildReps() : nullptr;
        for (int32_t i = 0; children && i < children->getCount(); ++i)
            reps.push_back(static_cast<SVScoreNoteRep*>(children->getObjectAtIndex(i)));
        if (root)
            root->getHitBounds();  // lays every rep out
        return reps;
    }
    // Matches by pointer identity, not by pitch or position. A null result means that the note has
    // no glyph.
    SVScoreNoteRep* repOfNote(SVMelodyNote* shown)
    {
        for (SVScoreNoteRep* rep : scoreReps())
            if (rep->getNote() == shown)
                return rep;
        return nullptr;
    }
    // The middle of a note's glyph in the strip.
    GNPoint glyphCentre(SVMelodyNote* shown)
    {
        SVScoreNoteRep* rep = repOfNote(shown);
        EXPECT_NE(rep, nullptr);
        // EXPECT_NE records the failure but does not return, so the empty rectangle keeps a
        // missing rep from being dereferenced. The result is then the point 0, 0.
        const GNRect hit = rep ? rep->getHitRect() : GNRect {};
        return GNPoint { hit.origin.x + hit.size.width / 2, hit.origin.y + hit.size.height / 2 };
    }

    SVScoreNoteView* strip = nullptr;
};

} // namespace

TEST(SVScoreNoteRepOctave, MiddleOfTheMelodyLandsOnTheStaff)
{
    struct Case {
        int32_t lowest;
        int32_t highest;
        // The rows agree with the middle of the two pitches divided by 12, halves rounded up, less
        // 1. For 60 and 72 the middle is 66, 5.5 octaves, which gives 6 - 1 = 5; a single 60 gives
        // 5 - 1 = 4.
        int32_t octave;
    } const cases[] = {
        { 60, 72, 5 },  // 60 on the C below the staff
        { 48, 60, 4 },  // 48 there, 60 in the third space
        { 60, 60, 4 },  // a single C one octave up: 12
        { 66, 66, 5 },  // F sharp rounds up to the next C
        { 0, 0, -1 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(SVScoreNoteRep::getOctaveOffset(c.lowest, c.highest), c.octave) << c.lowest << "-" << c.highest;
}

TEST_F(ScoreStrip, NotesStandAboveTheStaffsCByTheMelodysOctave)
{
    struct Case {
        const char* what;
        std::vector<float> cents;
        // Semitones above the C of the melody's octave: 5500 cents are pitch 55, and with octave 4
        // that leaves 55 - 48 = 7.
        std::vector<int32_t> staffPitches;
    } const cases[] = {
        { "60 to 72: octave 5", { 6000, 6400, 7200 }, { 0, 4, 12 } },
        { "48 to 60: octave 4", { 4800, 5500, 6000 }, { 0, 7, 12 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startAfresh();
        editor->setArrangement(arrangement);
        showNotes(c.cents);
        std::vector<int32_t> pitches;
        for (SVScoreNoteRep* rep : scoreReps())
            pitches.push_back(rep->getStaffPitch());
        EXPECT_EQ(pitches, c.staffPitches);
        // The staff's C lies 18 pixels below the strip's middle.
        ASSERT_FALSE(scoreReps().empty());
        // With a height of 65 the middle is 32.5, cut to 32, so the C is expected at y = 50.
        // Larger y is lower in the strip.
        EXPECT_FLOAT_EQ(scoreReps().front()->getStaffBaseY(), std::trunc(SVScoreNoteView::kHeight / 2) + 18);
    }
}

TEST_F(ScoreStrip, SilentAndMutedNotesGetNoGlyph)
{
    showNotes({ 6000, 6200, 6400, 6500 },
        { SVMelodyNote::TypeTonal, SVMelodyNote::TypeSilence, SVMelodyNote::TypeTonal, SVMelodyNote::TypeTonal });
    // The flag is set on the note itself after the strip was displayed, hence the second show()
    // before the reps are read.
    note(2)->_setIsMuted(true);
    show();
    std::vector<SVMelodyNote*> shown;
    for (SVScoreNoteRep* rep : scoreReps())
        shown.push_back(rep->getNote());
    EXPECT_EQ(shown, (std::vector<SVMelodyNote*> { note(0), note(3) }));
    // The first note lasts to the next one that is not silent: the muted
    // note still takes its time.
    EXPECT_EQ(repOfNote(note(0))->getScoreLength(),
        note(2)->getGroupScorePosition(false) - note(0)->getGroupScorePosition(false));
}

TEST_F(ScoreStrip, ANoteGroupStandsOnceByItsMainNoteWhileToolsEditGroups)
{
    // With this preference on, the current tool decides whether the group counts as one: below,
    // tool 0 keeps it together and tool 18 does not.
    GNPreferences::getSharedPreferences()->setObjectForKey(
        GNNumber::createWithBool(true), GNString::createWithCString("GNShouldSelectNoteGroups"));
    showNotes({ 6000, 6200, 6400 }, { SVMelodyNote::TypeTonal, SVMelodyNote::TypeSilence, SVMelodyNote::TypeTonal });
    // The silent note leads a group with the note after it: it stands for
    // the group although it is silent.
    note(1)->_setIsGroupedWithNextNote(true);
    note(1)->_setIsNoteGroupMainNote(true);
    editor->setCurrentTool(0);
    show();
    std::vector<SVMelodyNote*> shown;
    for (SVScoreNoteRep* rep : scoreReps())
        shown.push_back(rep->getNote());
    EXPECT_EQ(shown, (std::vector<SVMelodyNote*> { note(0), note(1) }));
    // The pitch-assignment tool edits single notes: the group falls apart.
    editor->setCurrentTool(18);
    show();
    shown.clear();
    for (SVScoreNoteRep* rep : scoreReps())
        shown.push_back(rep->getNote());
    // Outside its group the silent note(1) loses its glyph like any other silence, and note(2),
    // until now covered by the main note, gets its own.
    EXPECT_EQ(shown, (std::vector<SVMelodyNote*> { note(0), note(2) }));
}

TEST(SVScoreVertiRulerView, ClefMovesLeftForLongKeySignatures)
{
    struct Case {
        int32_t key;
        // The rows agree with 20 for up to two accidentals, then 4 less for each further one, but
        // not below 8. Sharps and flats count alike: -3 gives 20 - 4 = 16, and both -5 and 7 give
        // 8.
        float x;
    } const cases[] = { { 0, 20 }, { 2, 20 }, { -3, 16 }, { 4, 12 }, { -5, 8 }, { 7, 8 } };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(SVScoreVertiRulerView::getClefX(SVScoreVertiRulerView::kThickness, c.key), c.x) << c.key;
}

TEST_F(ScoreStrip, QuantizeToolMovesANoteOnlyAWholeGridStepAway)
{
    showNotes({ 6000, 6200, 6400 });
    editor->setCurrentTool(12);
    // The snap step at the current zoom, but at least 96 quanta. At 96 a step lasts 96 / 6144 =
    // 1/64 second, so 100 pixels a second would make it about 1.56 pixels wide.
    const int32_t grid = std::max(96, editor->getSnapStepForZoom(0));
    // 6144 quanta a second at 120 bpm.
    const float pixelsPerGrid = static_cast<float>(grid) / 6144.0f * editor->getPixelsPerSecond();
    struct Case {
        const char* what;
        float steps;
        // Whole steps, cut towards zero: 0.9 gives 0 and -1.1 gives -1. Rounding down instead
        // would turn -0.4 into -1.
        int32_t moved;
    } const cases[] = {
        { "under half a step", 0.4f, 0 },
        { "most of a step", 0.9f, 0 },
        { "past a step", 1.1f, 1 },
        { "under half a step back", -0.4f, 0 },
        { "past a step back", -1.1f, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Position and glyph are read anew for each case, since a move made by an earlier case is
        // not undone and only the difference is compared.
        const int32_t before = note(1)->getGroupScorePosition(false);
        const GNPoint at = glyphCentre(note(1));
        strip->mouseDown(at.x, at.y, 0, 1);
        ASSERT_EQ(strip->getDraggedNote(), note(1));
        // The second pair of coordinates is where the pointer was before this move.
        strip->mouseDragged(at.x + c.steps * pixelsPerGrid, at.y, at.x, at.y, 0);
        EXPECT_EQ(note(1)->getGroupScorePosition(false) - before, c.moved * grid);
        // The current position follows the pointer meanwhile.
        const double noteTime = timeTrack()->getTimeForQuanta(note(1)->getGroupScorePosition(false));
        // While the note stays put, the current time runs ahead of it by the pointer's distance in
        // seconds. Once it has moved, the time is the note's new start, without the remaining
        // tenth of a step.
        const double leftover = c.moved == 0 ? c.steps * pixelsPerGrid / editor->getPixelsPerSecond() : 0;
        EXPECT_NEAR(editor->getCurrentTime(), noteTime + leftover, 1e-3);
        strip->mouseUp(at.x, at.y, 0);
        EXPECT_EQ(strip->getDraggedNote(), nullptr);
        manager->removeAllActions();
    }
}

TEST_F(ScoreStrip, PitchToolStepsEverySixPixels)
{
    showNotes({ 6000, 6400, 6700 });
    editor->setCurrentTool(6);
    const float before = note(1)->getPitch();
    const GNPoint at = glyphCentre(note(1));
    strip->mouseDown(at.x, at.y, 0, 1);
    ASSERT_EQ(strip->getDraggedNote(), note(1));
    strip->mouseDragged(at.x, at.y - 5, at.x, at.y, 0);
    EXPECT_FLOAT_EQ(note(1)->getPitch(), before) << "5 pixels do nothing";
    // This move adds a single pixel to the previous five, yet the step is taken: the distance
    // counts from the press, not from the last drag event.
    strip->mouseDragged(at.x, at.y - 6, at.x, at.y - 5, 0);
    const float up = note(1)->getPitch() - before;
    // A key step is a semitone or a whole tone depending on the key, so 6400 may become about 6500
    // or 6600.
    EXPECT_TRUE(std::fabs(up - 100) < 1 || std::fabs(up - 200) < 1) << "one key step up: " << up;
    // Down again from where the last step was taken, 6 pixels lower.
    strip->mouseDragged(at.x, at.y, at.x, at.y - 6, 0);
    EXPECT_NEAR(note(1)->getPitch(), before, 1);
    strip->mouseUp(at.x, at.y, 0);
    // The other notes were not selected and stay.
    EXPECT_FLOAT_EQ(note(0)->getPitch(), 6000);
    EXPECT_FLOAT_EQ(note(2)->getPitch(), 6700);
}

TEST_F(ScoreStrip, EachDragStepIsOneNamedUndoStepOfTheEditorAndKeepsTheSelection)
{
    struct Case {
        const char* what;
        int32_t tool;
        // dx counts grid steps and is turned into pixels below, while dy is already in pixels,
        // negative upwards.
        float dx;
        float dy;
        const char* undoTitle;
    } const cases[] = {
        { "pitch tool: six pixels up", 6, 0, -6, "Undo Changing Note Pitch" },
        { "pitch tool: six pixels down", 6, 0, 6, "Undo Changing Note Pitch" },
        { "quantize: two grid steps later", 12, 2, 0, "Undo Assigning Note Beat" },
        { "score note tool: two grid steps earlier", 38, -2, 0, "Undo Assigning Note Beat" },
    };
    showNotes({ 6000, 6400, 6700 });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        editor->setCurrentTool(c.tool);
        const int32_t grid = std::max(96, editor->getSnapStepForZoom(0));
        const float pixelsPerGrid = static_cast<float>(grid) / 6144.0f * editor->getPixelsPerSecond();
        const float pitch = note(1)->getPitch();
        const int32_t position = note(1)->getGroupScorePosition(false);
        const GNPoint at = glyphCentre(note(1));
        // The frame is opened before the press and closed after the release, so that whatever the
        // gesture records can be taken back by one undo().
        manager->openNewUndoFrame();
        strip->mouseDown(at.x, at.y, 0, 1);
        strip->mouseDragged(at.x + c.dx * pixelsPerGrid, at.y + c.dy, at.x, at.y, 0);
        strip->mouseUp(at.x, at.y, 0);
        manager->closeCurrentFrame();
        ASSERT_TRUE(manager->canUndo());
        EXPECT_STREQ(manager->getUndoMenuItemTitle()->getCString(), c.undoTitle);
        // Checked before the undo: the press has selected the dragged note, and it must still be
        // the only one selected after the change.
        EXPECT_EQ(note(1)->getMelody()->getSelectedNotes()->getCount(), 1);
        EXPECT_TRUE(note(1)->getMelody()->getSelectedNotes()->containsObjectIdenticalTo(note(1)));
        manager->undo();
        // Both values are compared for every tool, so a drag that also altered the value it should
        // leave alone would show up unless the undo restored it too.
        EXPECT_FLOAT_EQ(note(1)->getPitch(), pitch);
        EXPECT_EQ(note(1)->getGroupScorePosition(false), position);
        // Empties the undo manager, so that canUndo() and the title in the next case can only come
        // from that case's own drag.
        manager->removeAllActions();
    }
}
