// The note editor's edits the score strip drags through: moving one note in
// musical time, stepping the selected notes through the key or scale, and
// assigning them to a key step by hand. Each keeps the selection, leaves the
// other notes alone and, for the pitch edits, is one named undo step.
#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVMelodyNote.h"

#include "GNFoundation/GNString.h"

#include "tests/Common/UserInterface/EditorOnArrangement.h"
#include "tests/support/TimeTrackHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs the note editor's score edits on a small arrangement and reads the outcome back from the
// notes, the selection and the undo manager. The table tests rebuild the arrangement for each row
// through showNotesAt, so a row starts with fresh notes at its own tempo. They then select, run
// the edit inside recorded, check the result and undo it. The pitch edits act on the current
// selection, so select has to come before them, while moveNoteInTime is handed its note. Two
// further tests check that an edit with nothing to act on leaves no undo step.
class EditorScoreEdits : public EditorOnArrangement {
protected:
    // A new arrangement at the tempo with the notes shown in the editor.
    void showNotesAt(double tempo, const std::vector<float>& cents)
    {
        // The editor gives up its reps first, so nothing of the previous row is on show while the
        // arrangement is set up again.
        editor->removeAllReps();
        startAfresh();
        // The tempo is set before the notes are shown, so no tempo change can shift them
        // afterwards.
        timeTrack()->setTempoOfBarTimeDefinition(at(timeTrack(), 0), tempo, true);
        editor->setArrangement(arrangement);
        showNotes(cents);
    }
    // Replaces the selection with the notes at these indexes; an empty list just clears it. A
    // melody must be current, since its rep is used unchecked.
    void select(std::initializer_list<int32_t> indexes)
    {
        GNList* notes = GNList::create();
        for (int32_t index : indexes)
            notes->addObject(note(index));
        RKDisplayRep* current = editor->getCurrentMelodyRep();
        current->deselectAllChildReps();
        // Only reps of the types the current tool can hit are selected.
        current->selectChildRepsOfItems(editor->getHitRepTypes(), notes);
    }
    std::vector<SVMelodyNote*> selected()
    {
        std::vector<SVMelodyNote*> notes;
        GNList* list = melody->getSelectedNotes();
        // A null list counts as no selection. The notes keep the list's order, which the
        // comparisons in the tests depend on.
        for (int32_t i = 0; list && i < list->getCount(); ++i)
            notes.push_back(static_cast<SVMelodyNote*>(list->getObjectAtIndex(i)));
        return notes;
    }
    // Gives an empty string when there is nothing to undo, so a missing step shows up as a wrong
    // title.
    std::string undoTitle() { return manager->canUndo() ? manager->getUndoMenuItemTitle()->getCString() : ""; }
    // One edit as one undo step, the way a drag step records it.
    template <typename Edit> void recorded(Edit edit)
    {
        // The frame has to be open before the edit and closed before the tests look at canUndo or
        // call undo.
        manager->openNewUndoFrame();
        edit();
        manager->closeCurrentFrame();
    }
};

} // namespace

TEST_F(EditorScoreEdits, TranspositionStepsThroughTheScaleOrTheKey)
{
    struct Case {
        const char* what;
        double tempo;
        int32_t keyBase;          // the key's tonic as a pitch class
        const char* scaleSteps;   // the scale's used steps, C first; null for the default major
        int32_t snapMode;         // 0: none, 4: the key's steps
        float from;
        int32_t steps;
        float to;
    } const cases[] = {
        // Without a snap mode: every step of the scale, here the semitones.
        { "no snap: C to C sharp", 120, 0, nullptr, 0, 6000, 1, 6100 },
        { "no snap: down from C to B", 100, 0, nullptr, 0, 6000, -1, 5900 },
        { "no snap: two steps from E", 100, 0, nullptr, 0, 6400, 2, 6600 },
        { "no snap in D major: still semitones", 120, 2, nullptr, 0, 6400, 1, 6500 },
        // The key's steps.
        { "C major by key steps: C to D", 100, 0, nullptr, 4, 6000, 1, 6200 },
        { "C major by key steps: E to F", 120, 0, nullptr, 4, 6400, 1, 6500 },
        { "C major by key steps: two from E to G", 100, 0, nullptr, 4, 6400, 2, 6700 },
        { "D major by key steps: E to F sharp", 100, 2, nullptr, 4, 6400, 1, 6600 },
        { "D major by key steps: C sharp to D", 120, 2, nullptr, 4, 6100, 1, 6200 },
        { "D major by key steps: down from D to C sharp", 100, 2, nullptr, 4, 6200, -1, 6100 },
        { "pentatonic key: E to G", 120, 0, "101010010100", 4, 6400, 1, 6700 },
        { "pentatonic key: A to the next C", 100, 0, "101010010100", 4, 6900, 1, 7200 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The outer notes are there to show that unselected notes stay put. They do not bound the
        // edit: the last pentatonic row takes the middle note to 7200, past the 7000 of its
        // neighbour.
        showNotesAt(c.tempo, { 5500, c.from, 7000 });
        if (c.scaleSteps) {
            arrangement->setToneScale(RKToneScale::createWithNameAndScaleSteps(
                GNString::createWithCString("Five"), GNString::createWithCString(c.scaleSteps)));
            // The editor hears of the new scale before the key is set below, so that the key lands
            // on the scale just chosen.
            editor->toneScaleDidChange();
        }
        // With key steps the tonic decides the result: one step up from 6400 gives 6500 in C major
        // but 6600 in D major.
        editor->getEditorToneScale()->transposeKeyToBaseNote(c.keyBase);
        editor->setPitchSnapMode(c.snapMode);
        select({ 1 });
        recorded([&] { editor->transposeSelectedNotesBySteps(c.steps); });
        EXPECT_NEAR(note(1)->getPitch(), c.to, 0.5f);
        EXPECT_FLOAT_EQ(note(0)->getPitch(), 5500);
        EXPECT_FLOAT_EQ(note(2)->getPitch(), 7000);
        EXPECT_EQ(selected(), std::vector<SVMelodyNote*> { note(1) });
        EXPECT_EQ(undoTitle(), "Undo Changing Note Pitch");
        manager->undo();
        // A single undo has to restore the whole change, also in the rows that move by two steps.
        EXPECT_NEAR(note(1)->getPitch(), c.from, 0.5f);
    }
}

TEST_F(EditorScoreEdits, TranspositionWithoutASelectionChangesNothing)
{
    showNotes({ 6000, 6400 });
    // Clears the selection explicitly, so the test does not depend on what showing the notes left
    // selected.
    select({});
    recorded([&] { editor->transposeSelectedNotesBySteps(1); });
    recorded([&] { editor->assignSelectedNotesPitch(1); });
    EXPECT_FLOAT_EQ(note(0)->getPitch(), 6000);
    EXPECT_FLOAT_EQ(note(1)->getPitch(), 6400);
    // Two frames were opened and closed around edits that did nothing; neither may count as
    // something to undo.
    EXPECT_FALSE(manager->canUndo());
}

TEST_F(EditorScoreEdits, AssignmentMovesTheShownKeyStepByHand)
{
    struct Case {
        const char* what;
        double tempo;
        int32_t keyBase;
        float from;
        int32_t steps;
        int32_t stepsMoved;  // in the scale's step indexes
    } const cases[] = {
        { "C major: up one", 120, 0, 6000, 1, 1 },
        { "C major: down two", 100, 0, 6400, -2, -2 },
        { "G major: up one from G", 100, 7, 6700, 1, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        showNotesAt(c.tempo, { 5500, c.from, 7000 });
        editor->getEditorToneScale()->transposeKeyToBaseNote(c.keyBase);
        // Two notes of different pitch are selected to show that each moves from its own step, not
        // to a common one.
        select({ 1, 2 });
        // The same scale object measures the steps before and after, so the indexes are
        // comparable.
        RKToneScale* scale = note(1)->getToneScale();
        const int32_t before1 = note(1)->getScaleStepIndex(0, scale);
        const int32_t before2 = note(2)->getScaleStepIndex(0, scale);
        const int32_t before0 = note(0)->getScaleStepIndex(0, scale);
        recorded([&] { editor->assignSelectedNotesPitch(c.steps); });
        EXPECT_EQ(note(1)->getScaleStepIndex(0, scale), before1 + c.stepsMoved);
        EXPECT_EQ(note(2)->getScaleStepIndex(0, scale), before2 + c.stepsMoved);
        EXPECT_EQ(note(0)->getScaleStepIndex(0, scale), before0) << "not selected";
        EXPECT_TRUE(note(1)->isNoteAssignedManually());
        EXPECT_EQ(selected(), (std::vector<SVMelodyNote*> { note(1), note(2) }));
        EXPECT_EQ(undoTitle(), "Undo Assigning Note Pitch");
        manager->undo();
        EXPECT_EQ(note(1)->getScaleStepIndex(0, scale), before1);
    }
}

TEST_F(EditorScoreEdits, MovingInTimeShiftsTheNoteByQuantaAtTheTempo)
{
    struct Case {
        const char* what;
        double tempo;
        int32_t quanta;
        double quantizeRatio;  // how far the note plays on its score position
    } const cases[] = {
        { "an eighth later at 120 bpm, quantized", 120, 1536, 1 },
        { "an eighth later at 100 bpm, quantized", 100, 1536, 1 },
        { "a sixteenth earlier at 100 bpm, quantized", 100, -768, 1 },
        { "a sixteenth earlier at 120 bpm, half quantized", 120, -768, 0.5 },
        { "unquantized: it keeps playing where it did", 100, 1536, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        showNotesAt(c.tempo, { 6000, 6200, 6400 });
        // Set before the anchors are read and outside the undo frame, so neither the measured
        // shift nor the undo includes it.
        note(1)->_setQuantizeRatio(c.quantizeRatio);
        select({ 1 });
        const int32_t position = note(1)->getCurrentScorePositionQuanta();
        const double anchor = note(1)->getTimeAnchor();
        const double firstAnchor = note(0)->getTimeAnchor();
        const double lastAnchor = note(2)->getTimeAnchor();
        // An eighth later at 120 bpm is 1536 / 3072 x 60 / 120 = 0.25 s, and 0.3 s at 100 bpm. The
        // half quantized sixteenth earlier gives 0.5 x -0.25 x 0.5 = -0.0625 s. With a ratio of 0
        // the score position still moves but the anchor does not.
        recorded([&] { editor->moveNoteInTime(note(1), c.quanta); });
        EXPECT_EQ(note(1)->getCurrentScorePositionQuanta(), position + c.quanta);
        // 3072 quanta a quarter: the seconds follow from the tempo, played
        // as far as the note is quantized.
        EXPECT_NEAR(note(1)->getTimeAnchor() - anchor, c.quantizeRatio * c.quanta / 3072.0 * 60.0 / c.tempo, 1e-3);
        EXPECT_NEAR(note(0)->getTimeAnchor(), firstAnchor, 1e-6);
        EXPECT_NEAR(note(2)->getTimeAnchor(), lastAnchor, 1e-6);
        EXPECT_EQ(selected(), std::vector<SVMelodyNote*> { note(1) });
        EXPECT_FALSE(editor->isChangingMelody(melody.get())) << "the mark is cleared after the move";
        // Stops the test here if no step was recorded, so undo is not called without one.
        ASSERT_TRUE(manager->canUndo());
        manager->undo();
        EXPECT_EQ(note(1)->getCurrentScorePositionQuanta(), position);
        EXPECT_NEAR(note(1)->getTimeAnchor(), anchor, 1e-6);
    }
}

TEST_F(EditorScoreEdits, NothingMovesWithoutAShownMelody)
{
    showNotes({ 6000, 6200 });
    const int32_t position = note(1)->getCurrentScorePositionQuanta();
    // The melody keeps its notes, so note(1) can still be passed in; only the editor has no
    // current melody any more.
    editor->removeAllReps();
    recorded([&] { editor->moveNoteInTime(note(1), 768); });
    EXPECT_EQ(note(1)->getCurrentScorePositionQuanta(), position);
    EXPECT_FALSE(manager->canUndo());
}
