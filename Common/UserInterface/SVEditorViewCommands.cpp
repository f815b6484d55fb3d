// The note editor's named actions: separating and combining notes, stepping
// pitches, the clipboard of notes, and the values its inspectors send (note
// name, cent offset, amplitude, formant, transitions, quantize, detection).
// A value edit runs from its first step, where it takes the start value, to
// its final one; a slider's many small steps are one undo step.
#include "Common/UserInterface/SVEditorView.h"

#include "Common/Model/RKDisplayRep.h"
#include "Common/Model/RKRepresentationTypes.h"
#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVDetectSoundfileParameters.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVTrack.h"
#include "Common/UserInterface/SVDefArrangementDocument.h"

#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNEvent.h"

#include <cmath>
#include <cstring>

namespace {

// A null name matches nothing, so a chain of these tests can run on an action that has no name and
// simply falls through.
bool isNamed(GNString* name, const char* text)
{
    return name && name->isEqualToCString(text);
}

// The cast is unchecked: the list must hold melody notes and the index must lie inside it, so
// callers look at the count first.
SVMelodyNote* noteAt(GNList* notes, int32_t index)
{
    return static_cast<SVMelodyNote*>(notes->getObjectAtIndex(index));
}

// 1200 / ln 2: cents per unit of natural logarithm.
constexpr float kCentsPerLogUnit = 1731.234049f;

// The inspectors' value actions the note editor takes itself.
constexpr const char* kTakeValueActions[] = {
    "SVTimeMoveBackwardAction",
    "SVTimeMoveForwardAction",
    "SVSelectEditedMelodyAction",
    "SVSelectPlayedTracksAction",
    "SVTakeNoteNameAction",
    "SVTakeCentOffsetAction",
    "SVTakeWantsTransitionAction",
    "SVTakePitchAlignmentAction",
    "SVTakeAmpOffsetAction",
    "SVTakeFormantOffsetAction",
    "SVTakeQuantizeAmountAction",
    "SVTakeQuantizeSourceAction",
    "SVTakeDetectionSensitivityAction",
    "SVTakeShouldUseSuboctaveOnRedetection",
    "SVTakeShouldUseCombFilterOnRedetection",
};

// Actions that do nothing without a current melody with a selected note.
constexpr const char* kSelectionActions[] = {
    "SVTakeNoteNameAction",
    "SVTakeCentOffsetAction",
    "SVTakeWantsTransitionAction",
    "SVTakeAmpOffsetAction",
    "SVTakePitchAlignmentAction",
    "SVTakeFormantOffsetAction",
    "SVTimeMoveBackwardAction",
    "SVTimeMoveForwardAction",
    "SVTakeQuantizeAmountAction",
    "SVTakeDetectionSensitivityAction",
};

// The resets and random changes of the notes to edit: the action, the undo
// name (string table "Melody") and the melody's operation; false when the
// operation refused and names no step.
struct NoteReset {
    const char* action;
    const char* undoName;
    // Lambdas without captures convert to this plain function pointer, which is why the view and
    // the melody come in as arguments. The result only decides whether performAction names an undo
    // step; the redraw and the inspector refresh follow either way.
    bool (*apply)(SVEditorView* view, SVMelody* melody);
};

// performAction and validateAction both look names up here, so a new row is at once runnable and
// enabled under the common rule: a selected note, and for validation an editable view. The first
// row with a matching name wins.
const NoteReset kNoteResets[] = {
    { "SVResetNotesPitchRelatedChangesAction", "Resetting Notes Pitch Related Changes",
        [](SVEditorView*, SVMelody* m) { m->resetPitchRelatedChangesOfNotes(m->getNotesToEdit(true), 0); return true; } },
    { "SVResetNotesPitchAction", "Resetting Notes Pitch",
        [](SVEditorView*, SVMelody* m) { m->resetNotePitches(m->getNotesToEdit(true), 0); return true; } },
    { "SVResetNotesPitchAlignAction", "Resetting Pitch Modulation",
        [](SVEditorView*, SVMelody* m) { m->resetNoteCurveAlignRateOfNotesToEdit(); return true; } },
    { "SVResetNotesPitchWideAlignAction", "Resetting Pitch Drift",
        [](SVEditorView*, SVMelody* m) { m->resetNoteCurveWideAlignRateOfNotesToEdit(); return true; } },
    { "SVResetNotesPitchTransitionAction", "Resetting Pitch Transition",
        [](SVEditorView*, SVMelody* m) { m->resetPitchTransitionOfNotesToEdit(); return true; } },
    { "SVRandomizeNotesMelodyPositionsAction", "Randomizing Pitch Positions",
        [](SVEditorView* v, SVMelody* m) {
            // The view's snap mode goes along here, while the row below passes 0 in its place and
            // 5 instead of 150, so the two commands differ although they share an undo name.
            m->randomizeNotePitches(m->getNotesToEdit(true), 150, v->getPitchSnapMode());
            return true;
        } },
    { "SVRandomizeNotesPitchPositionsAction", "Randomizing Pitch Positions",
        [](SVEditorView*, SVMelody* m) { m->randomizeNotePitches(m->getNotesToEdit(true), 5, 0); return true; } },
    { "SVResetNotesFormantAction", "Resetting Notes Formants",
        [](SVEditorView*, SVMelody* m) { m->resetFormantOfNotesToEdit(); return true; } },
    { "SVResetNotesFormantTransitionAction", "Resetting Formant Transition",
        [](SVEditorView*, SVMelody* m) { m->resetFormantTransitionOfNotesToEdit(); return true; } },
    { "SVResetNotesAmpAction", "Resetting Notes Amplitude",
        [](SVEditorView*, SVMelody* m) { m->resetAmplitudeOfNotesToEdit(); return true; } },
    { "SVResetNotesAmpTransitionAction", "Resetting Amplitude Transition",
        [](SVEditorView*, SVMelody* m) { m->resetAmpTransitionOfNotesToEdit(); return true; } },
    { "SVMuteNotesAction", "Muting Notes", [](SVEditorView*, SVMelody* m) { m->muteNotesToEdit(); return true; } },
    { "SVResetNotesMuteAction", "Unmuting Notes",
        [](SVEditorView*, SVMelody* m) { m->unmuteNotesToEdit(); return true; } },
    { "SVResetNotesTimeCurveKeepingLengthAction", "Resetting Notes Time",
        [](SVEditorView* v, SVMelody* m) { return m->resetNotesTimeCurveKeepingLength(v->getEffectiveSnapQuanta()) == 0; } },
    { "SVResetNotesTimeCurveToOriginalAction", "Resetting Notes Time",
        [](SVEditorView* v, SVMelody* m) {
            // Only the result 4 counts as a refusal here. It brings up the alert and returns
            // false, which keeps performAction from naming a step for a reset that did not happen.
            if (m->resetNotesTimeCurveToOriginal(v->getEffectiveSnapQuanta()) != 4)
                return true;
            v->runEditorAlert(GNGetLocalizedString("Reset", "Melody"),
                GNGetLocalizedString("Not enough space to reset to original length!", "Melody"),
                GNGetLocalizedString("OK", "Melody"), nullptr);
            return false;
        } },
    { "SVResetNotesQuantizeAction", "Resetting Notes Quantise",
        [](SVEditorView* v, SVMelody* m) {
            // The same operation as the inspector's quantize amount in performTakeValueAction,
            // called with the amount 0.
            m->quantizeNoteTimes(m->getNotesToEdit(true), v->getQuantizeMasterMelody(), 0);
            return true;
        } },
    { "SVResetNotesSpeedAngleAction", "Resetting Notes Attack",
        [](SVEditorView*, SVMelody* m) { m->resetSpeedAnglesOfNotesToEdit(); return true; } },
    { "SVRandomizeNotesTimeCourseAction", "Randomizing Time Course",
        [](SVEditorView*, SVMelody* m) { m->randomizeTimeCourse(m->getNotesToEdit(true), 0.01f); return true; } },
};

// The result points into the static table, so it stays valid and must not be freed; null means the
// name is not a reset.
const NoteReset* findNoteReset(GNString* name)
{
    for (const NoteReset& reset : kNoteResets)
        if (isNamed(name, reset.action))
            return &reset;
    return nullptr;
}

// The array arrives as a bare pointer, so the caller has to pass its length, taken with std::size
// from the same array.
bool isOneOfNames(GNString* name, const char* const* names, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (isNamed(name, names[i]))
            return true;
    return false;
}

// A factor an inspector may scale by: a positive finite number.
bool isScalableFactor(float value)
{
    // The comparison by itself already turns away 0, negative numbers and NaN, but it would let
    // infinity through; hence the finite test. 0.01 passes, 0 and -0.5 do not.
    return std::isfinite(value) && value > 0;
}

} // namespace

// --- Named actions ---------------------------------------------------------------------------

void SVEditorView::performAction(GNAction* action)
{
    // A null action gives a null name, which matches no branch below, so it ends at the base
    // class.
    GNString* name = action ? action->getName() : nullptr;
    if (isNamed(name, "GNMoveUp") || isNamed(name, "GNMoveDown")) {
        // In these modes the up command combines and the down command separates. The return stands
        // outside the inner test, so the command is used up even when separations cannot be
        // edited; in other modes it drops out of the chain and reaches the base class.
        if (isInDefinitionMode() || isCorrectingDefinition() || getTool() == 3) {
            if (_separationsEditable)
                separateOrCombineNotes(isNamed(name, "GNMoveUp"));
            return;
        }
    } else if (isNamed(name, "SVIncreasePitchAction") || isNamed(name, "SVDecreasePitchAction")) {
        // When stepping is not allowed the command is still taken here and does nothing, rather
        // than going on to the base class.
        if (allowsPitchStepping())
            stepSelectedNotesPitch(isNamed(name, "SVIncreasePitchAction"));
        return;
    } else if (isNamed(name, "SVSeparateNotesAction") || isNamed(name, "SVCombineNotesAction")) {
        separateOrCombineNotes(isNamed(name, "SVCombineNotesAction"));
        return;
    } else if (isNamed(name, "GNDelete")) {
        deleteSelection();
        return;
    } else if (isNamed(name, "GNCut")) {
        cutSelection();
        return;
    } else if (isNamed(name, "GNCopy")) {
        copySelection();
        return;
    } else if (isNamed(name, "GNPaste")) {
        pasteNotes(false);
        return;
    } else if (isNamed(name, "SVSelectSameNotesAction") || isNamed(name, "SVSelectEqualNotesAction")) {
        // These commands need exactly one selected note as their pattern, so the rule in
        // validateAction is asked again before running them.
        if (validateAction(name)) {
            if (isNamed(name, "SVSelectSameNotesAction"))
                selectSameNotes();
            else
                selectEqualNotes();
        }
        return;
    } else if (isNamed(name, "SVSetAllToArrangementPropertiesAction")) {
        applyArrangementPropertiesToDefinitions();
        return;
    } else if (isNamed(name, "SVEditAdvancedMelodyDefinitionAction")) {
        // A wave is found only through a note of the current melody, so a non-null wave also means
        // that getCurrentMelody() has something to pass on.
        if (SVSourceWave* wave = getDefinableSourceWave())
            SVDefArrangementDocument::openDefinitionEditor(wave->getSoundFilePath(), getCurrentMelody());
        return;
    } else if (const NoteReset* reset = findNoteReset(name)) {
        // With no melody or no selected note the reset is swallowed without an effect.
        SVMelody* melody = getCurrentMelody();
        if (melody && melody->getSelectedNotes()->getCount() > 0) {
            // The melody is held in _press.pastingMelody just for the length of the operation, as
            // in the other note edits of this class. The reset below must run for a refused
            // operation too.
            _press.pastingMelody = melody;
            if (reset->apply(this, melody))
                setUndoActionName(GNGetLocalizedString(reset->undoName, "Melody"), true);
            _press.pastingMelody.reset();
            if (RKDisplayRep* current = getCurrentMelodyRep())
                current->invalidateChildRepsOfType(-1, RKRepresentationTypes::getSharedInstance()->getType(9));
            refreshInspectors(0);
        }
        return;
    } else if (isNamed(name, "SVSeparateTrillAction") || isNamed(name, "SVSeparateSlideAction")
        || isOneOfNames(name, kTakeValueActions, std::size(kTakeValueActions))) {
        // The action cannot be null here, since only a real name can have matched. Running one of
        // these as a command takes the value from the action itself and passes no value list.
        performTakeValueAction(action, action->getFloatValue(), nullptr);
        return;
    }
    // Names that no branch claimed arrive here, and so do GNMoveUp and GNMoveDown outside the
    // separation modes.
    SVDazuView::performAction(action);
}

// The tests run from special to general, and the first one that knows the name decides. Names
// unknown to the editor are left to the base class.
bool SVEditorView::validateAction(GNString* name)
{
    // These stay enabled without a selection because the methods behind them return early when no
    // note is selected.
    for (const char* always : { "SVIncreasePitchAction", "SVDecreasePitchAction", "SVSeparateNotesAction",
             "SVCombineNotesAction" })
        if (isNamed(name, always))
            return true;
    SVMelody* melody = getCurrentMelody();
    // A missing melody counts as zero selected notes, so the tests on this number below need no
    // separate check for the melody.
    const int32_t selected = melody ? melody->getSelectedNotes()->getCount() : 0;
    if (isNamed(name, "SVSelectSameNotesAction") || isNamed(name, "SVSelectEqualNotesAction"))
        return selected == 1;
    if (isNamed(name, "GNPaste"))
        return melody && isEditable();
    // Copying changes nothing in the melody, so it is allowed where the view is not editable;
    // deleting and cutting are not.
    if (isNamed(name, "GNDelete") || isNamed(name, "GNCut") || isNamed(name, "GNCopy"))
        return selected > 0 && (isEditable() || isNamed(name, "GNCopy"));
    if (isNamed(name, "SVSeparateTrillAction") || isNamed(name, "SVSeparateSlideAction"))
        return melody && canSeparateTrillOrSlide(melody->getSelectedNotes());
    if (isNamed(name, "SVEditAdvancedMelodyDefinitionAction"))
        return getDefinableSourceWave() != nullptr;
    if (findNoteReset(name))
        return selected > 0 && isEditable();
    // Enabled whatever the selection: performTakeValueAction itself returns 0 for those that need
    // a selected note.
    if (isOneOfNames(name, kTakeValueActions, std::size(kTakeValueActions)))
        return true;
    return SVDazuView::validateAction(name);
}

// Joins the selected notes, or splits the first of them. An undo step is named only when the
// melody reports a result, so a join or split that fails leaves no named step behind.
void SVEditorView::separateOrCombineNotes(bool combine)
{
    SVMelody* melody = getCurrentMelody();
    RKDisplayRep* current = getCurrentMelodyRep();
    // Works on a copy of the selection, because the deselecting further down changes the melody's
    // own list.
    GNList* selected = melody ? GNList::createWithList(melody->getSelectedNotes()) : nullptr;
    if (!selected || selected->getCount() == 0 || !current)
        return;
    const int32_t grid = getEffectiveSnapQuanta();
    SVMelodyNote* first = noteAt(selected, 0);
    // Read before the edit, since joining or splitting may change the note. The position is put
    // back to this time once the selection is cleared.
    const double kept = first->getStartTime();
    _press.pastingMelody = melody;
    if (combine) {
        GNList* notes = selected;
        // Two notes that directly follow each other in the wave segment and are grouped count as
        // one. Either a single note or such a pair is joined to the note before it; two unrelated
        // notes, or three and more, are joined with one another.
        const bool continues = selected->getCount() == 2 && first->getNextNoteInWaveSegment() == noteAt(selected, 1)
            && first->getIsGroupedWithNextNote();
        if (selected->getCount() == 1 || continues) {
            // The cast gives null when there is no previous note or when it is of another type.
            // The list then becomes null and nothing is joined.
            auto* previous = dynamic_cast<SVMelodyNote*>(first->getPreviousNoteInWaveSegment());
            notes = previous ? GNList::createWithObjects(previous, first) : nullptr;
        }
        if (notes && melody->joinNotes(notes, grid)) {
            nameUndoStep("Combining Notes", true);
            current->deselectAllChildReps();
            setCurrentPosition(static_cast<float>(kept));
        }
    } else {
        // The split takes the melody's first selected note, so the selection is first narrowed to
        // that one note.
        current->deselectAllChildReps();
        current->selectChildRepsOfItems(getHitRepTypes(), GNList::createWithObjects(first));
        GNList* parts = melody->splitFirstSelectedNoteAt(grid, 0, -1);
        // A null list or a single part means that nothing was split. The first note then stays
        // selected and no step is named.
        if (parts && parts->getCount() > 1) {
            applyPitchDetectCorrection(parts);
            nameUndoStep("Splitting Note", true);
            current->deselectAllChildReps();
            setCurrentPosition(static_cast<float>(kept));
        }
    }
    // Reached by every path after the melody was set above, including a join or split that did
    // nothing.
    _press.pastingMelody.reset();
    refreshInspectors(0);
    redisplayEdit();
}

void SVEditorView::stepSelectedNotesPitch(bool up)
{
    SVMelody* melody = getCurrentMelody();
    if (!melody || melody->getSelectedNotes()->getCount() == 0)
        return;
    // With pitch snapping a step is one place up or down in the tone scale. Without it the step is
    // a distance in cents that depends on the zoom.
    if (getPitchSnapMode() != 0) {
        melody->snapNotesToToneScale(up ? 1 : -1, getPitchSnapMode(), GNPreferences::getSharedPreferences()->getBoolForKey(
            GNString::createWithCString("SVConsiderOriginalScaleNotesOnScaleSnap")), _toneScale, 0);
    } else {
        // One pixel's worth of cents: at 0.5 pixels per cent a step is 2 cents, at 4 pixels per
        // cent it is 0.25. A scale of 0 or less would give no usable quotient, so 10 cents are
        // used then.
        const float cents = _pixelsPerCent > 0 ? 1 / _pixelsPerCent : 10;
        melody->transposeNotesToEdit(up ? cents : -cents, 0, false, nullptr, 0);
    }
    nameUndoStep("Changing Note Pitch", true);
    // A single step has no final step to wait for, unlike a slider edit, so the corrections are
    // folded in at once.
    foldPitchCorrections(melody);
    refreshInspectors(0);
    redisplayEdit();
}

// The corrections go into the offsets inside the step being recorded, so
// that Undo gives back every note that held one.
void SVEditorView::foldPitchCorrections(SVMelody* melody)
{
    GNUndoManager* manager = getArrangement() ? getArrangement()->getUndoManager() : nullptr;
    // The former state is kept so that registration is switched off again only if it was off on
    // entry. Without an undo manager the corrections are still applied.
    const bool wasDisabled = manager && manager->isUndoRegistrationDisabled();
    if (manager)
        manager->enableUndoRegistration();
    melody->applyPitchCorrectionsToOffsets();
    if (manager && wasDisabled)
        manager->disableUndoRegistration();
}

// --- Melody definitions ----------------------------------------------------------------------

SVSourceWave* SVEditorView::getDefinableSourceWave()
{
    SVMelody* melody = getCurrentMelody();
    // Notes are counted before the first one to edit is asked for, so an empty melody gives null.
    // That note alone decides which wave is meant, even when the selection spans several.
    SVMelodyNote* note = melody && melody->getNotes()->getCount() > 0 ? melody->getFirstNoteToEdit() : nullptr;
    SVSourceWave* wave = note ? note->getSourceWave() : nullptr;
    // A wave whose definition file cannot be written is treated like no wave at all, which also
    // disables the advanced definition command in validateAction.
    return wave && SVSourceWavePool::getSharedInstance()->canWriteSvdFileForSourceWave(wave) ? wave : nullptr;
}

// Runs the application's alert and returns its answer, where 0 is the first button. A null second
// button is passed for plain messages that only need an OK.
int32_t SVEditorView::runEditorAlert(GNString* title, GNString* message, GNString* firstButton, GNString* secondButton)
{
    return GNApplication::runAlertPanel(title, message, firstButton, secondButton, nullptr);
}

// Returns how many definition files were written. 0 therefore also stands for no arrangement or
// for a cancelled question.
int32_t SVEditorView::applyArrangementPropertiesToDefinitions()
{
    SVArrangement* arrangement = getArrangement();
    if (!arrangement)
        return 0;
    GNString* title = GNGetLocalizedString("Apply Arrangement Properties", "Melody");
    // The files cannot be brought back by Undo, so the question comes before anything is touched,
    // and an answer other than 0 (OK) leaves everything as it was.
    if (runEditorAlert(title,
            GNGetLocalizedString("The Arrangement's Tone Scale and Tempo Definition will be Applied to the SVDs of all "
                                 "present Audio Files. (No Undo!)",
                "Melody"),
            GNGetLocalizedString("OK", "Melody"), GNGetLocalizedString("Cancel", "Melody"))
        != 0)
        return 0;
    setUndoActionName(GNGetLocalizedString("NO UNDO", "Melody"), true);
    // The timing has to be in the waves before the loop below writes their definitions out; the
    // other way round the files would get the old values.
    arrangement->writeTimingToSourceWaves();
    // Each definition is written beside its sound file through a temporary
    // file renamed over the old one, so a failed write keeps the old file;
    // a sound file inside an archive (a soundbank) is never rewritten.
    GNList* waves = arrangement->getSourceWaves();
    GNList* failed = GNList::create();
    int32_t written = 0;
    // A missing list ends the loop at once. Waves without a plain file path are passed over and
    // count neither as written nor as failed: with five waves, one of them in an archive and one
    // failing to write, the method returns 3 and reports one name.
    for (int32_t i = 0; waves && i < waves->getCount(); ++i) {
        auto* wave = static_cast<SVSourceWave*>(waves->getObjectAtIndex(i));
        GNFilePath* path = wave->getSoundFilePath();
        if (!path || !SVSourceWavePool::isPlainFilePath(path))
            continue;
        if (SVSourceWavePool::getSharedInstance()->writeSvdFile(wave))
            ++written;
        else
            failed->addObject(path->getLastPathComponent());
    }
    // Failures are gathered and shown in one alert after the loop, so one bad file neither stops
    // the rest nor brings up a panel for each.
    if (failed->getCount() > 0) {
        GNString* names = GNString::createWithComponentsJoinedByString(failed, GNString::createWithCString(", "));
        runEditorAlert(title,
            GNString::createWithFormat("%@ %@",
                GNGetLocalizedString("The definitions of these sound files could not be written and keep their old "
                                     "contents:",
                    "Melody"),
                names),
            GNGetLocalizedString("OK", "Melody"), nullptr);
    }
    return written;
}

// --- Clipboard -------------------------------------------------------------------------------

void SVEditorView::deleteSelection()
{
    // Removes without copying, so the notes on the pasteboard are left for a later paste.
    removeSelectedNotes(false);
}

void SVEditorView::cutSelection()
{
    // While a definition is edited a cut behaves like a delete and puts nothing on the pasteboard,
    // matching copySelection, which refuses in the same modes.
    removeSelectedNotes(!(isInDefinitionMode() || isCorrectingDefinition()));
}

void SVEditorView::removeSelectedNotes(bool copying)
{
    SVMelody* melody = getCurrentMelody();
    if (!melody || melody->getSelectedNotes()->getCount() == 0)
        return;
    if (isInDefinitionMode() || isCorrectingDefinition()) {
        // Only a run at one end of the melody, never all of it.
        GNList* notes = melody->getNotes();
        GNList* selected = melody->getSelectedNotes();
        // The notes are compared by identity. With notes A to D, selecting A and B holds only the
        // first end and may go; B and C hold neither end, and the whole melody holds both, so the
        // equality test below refuses these two cases alike.
        const bool holdsFirst = selected->containsObjectIdenticalTo(notes->getObjectAtIndex(0));
        const bool holdsLast = selected->containsObjectIdenticalTo(notes->getLastObject());
        if (notes->getCount() < 2 || holdsFirst == holdsLast)
            return;
    }
    _press.pastingMelody = melody;
    SVMelody::deleteSelectedNotes(melody, copying);
    _press.pastingMelody.reset();
    refreshInspectors(0);
    // Removing notes can change the extent of what is shown, so the bounds are computed anew
    // before the view is marked for drawing.
    computeRepBounds();
    setNeedsFullUpdate();
    setNeedsDisplay();
}

void SVEditorView::copySelection()
{
    SVMelody* melody = getCurrentMelody();
    // Unlike the other clipboard commands this one does not ask isEditable(); only the definition
    // modes stop it.
    if (!melody || isInDefinitionMode() || isCorrectingDefinition())
        return;
    SVMelody::copyNotesToPasteboard(melody, melody->getNotesToEdit(false));
    refreshInspectors(0);
}

// The base class does the pasting. This override only marks the current melody for the duration of
// the call.
void SVEditorView::pastePitches()
{
    _press.pastingMelody = getCurrentMelody();
    SVDazuView::pastePitches();
    _press.pastingMelody.reset();
}

// Pastes at the current time and then acts on the result code: a failure turns into an alert,
// while a success adapts the new notes to the tone scale and moves the position to their end.
void SVEditorView::pasteNotes(bool replace)
{
    SVMelody* melody = getCurrentMelody();
    if (!melody || !isEditable())
        return;
    _press.pastingMelody = melody;
    const double position = getCurrentTime();
    // Notes adapted to the tempo keep their score positions on the grid.
    int32_t snap = 0;
    bool keepsScorePositions = false;
    // Three cases: adapted notes use the snap value and keep their score positions, beat snapping
    // uses the snap value alone, and otherwise snap stays 0.
    if (usesNoteAdaption()) {
        snap = getSnapQuanta();
        keepsScorePositions = true;
    } else if (usesBeatSnap()) {
        snap = getSnapQuanta();
    }
    // The grid is worked out apart from snap, as it depends on whether snapping is allowed at all.
    // A negative snap value is a setting and not a length (performTakeValueAction resolves -1 to a
    // bar), so a quarter stands in for it.
    int32_t grid = allowsSnapping() ? getSnapQuanta() : 0;
    if (grid < 0)
        grid = kQuantaPerQuarter;
    // Starts at the paste position, so it holds a usable time even if the paste does not set it.
    double end = position;
    // Preset to the failure case, so a paste that leaves the code untouched is reported as having
    // had nothing to paste.
    int32_t result = SVMelody::PasteNothing;
    GNList* pasted = SVMelody::pasteNotesFromPasteboard(melody, snap, keepsScorePositions, &end, false, replace, &result,
        grid, position);
    // Cleared before an alert may run its panel; the branch for a successful paste sets it again
    // for its own edit.
    _press.pastingMelody.reset();
    const char* message = nullptr;
    switch (result) {
    case SVMelody::PasteDone:
        break;
    case SVMelody::PasteTooLong:
        message = "Pasted note is too long to replace selection!";
        break;
    case SVMelody::PasteNoSpaceAfter:
        message = "Not enough space after paste position!";
        break;
    case SVMelody::PasteNoSpace:
    // The two codes differ for the paste itself but mean the same to the user, so they share a
    // message.
    case SVMelody::PasteNoSpaceSnapped:
        message = "Not enough space to paste!";
        break;
    // Takes PasteNothing and also codes not listed above, so an unknown result is treated as a
    // failure.
    default:
        message = "Nothing to paste!";
        break;
    }
    if (message) {
        runEditorAlert(GNGetLocalizedString("Paste", "EditorWindow"), GNGetLocalizedString(message, "EditorWindow"),
            GNGetLocalizedString("OK", "EditorWindow"), nullptr);
    } else if (pasted && pasted->getCount() > 0) {
        // Adapting the pitches is a second edit of the melody and gets the same marking as the
        // paste.
        _press.pastingMelody = melody;
        adaptPastedNotesToToneScale(pasted, melody);
        _press.pastingMelody.reset();
        computeRepBounds();
        setNeedsFullUpdate();
        setNeedsDisplay();
        setCurrentPosition(static_cast<float>(end));
        scrollToTime(end);
    }
    refreshInspectors(0);
}

// --- Value actions ---------------------------------------------------------------------------

bool SVEditorView::canSeparateTrillOrSlide(GNList* selected)
{
    // One note, or two of which the second is silent: the second only
    // marks where the first ends.
    if (!selected)
        return false;
    if (selected->getCount() == 1)
        return true;
    // The count is tested first, so index 1 exists when it is read. An empty selection and three
    // or more notes give false.
    return selected->getCount() == 2 && noteAt(selected, 1)->isSilentOrNoise();
}

// Returns 1 when the name is one of its four settings, even if nothing could be changed, and 0
// otherwise. performTakeValueAction relies on this: on 0 it goes on looking for the action.
int32_t SVEditorView::performSeparationAction(GNString* name, float value)
{
    const bool sensitivity = isNamed(name, "SVTakeSeparationSensitivityAction");
    const bool silence = isNamed(name, "SVTakeSilenceLimitAction");
    const bool mode = isNamed(name, "SVTakeSeparationModeAction");
    const bool byPitch = isNamed(name, "SVTakeShouldSeparateByPitchAction");
    if (!(sensitivity || silence || mode || byPitch))
        return 0;
    SVMelody* melody = getCurrentMelody();
    // The melody's first note stands for the wave, so these settings work without a selection.
    SVMelodyNote* first = melody ? melody->getFirstNote() : nullptr;
    // Null when there is no melody or note. checkReSeparationData has to refuse a null wave,
    // because the lines after it use the wave unchecked.
    SVSourceWave* wave = first ? first->getSourceWave() : nullptr;
    // Without the data to separate anew the wave stays as it is.
    if (!checkReSeparationData(wave))
        return 1;
    SVDetectSoundfileParameters* parameters = wave->getDetectParameters();
    // The remaining case, separating by pitch, is a switch mapped onto the mode: 1 sets mode 0,
    // and 0 sets mode 1.
    if (sensitivity)
        parameters->setSeparationPeakLimit(value);
    else if (silence)
        parameters->setSilenceNoteLimit(value);
    else if (mode)
        parameters->setNoteSeparationMode(static_cast<int32_t>(value));
    else
        parameters->setNoteSeparationMode(value > 0.5f ? 0 : 1);
    // Comes after the parameter is stored, so the new separation is made with the new value.
    reseparateSourceWave(wave);
    refreshInspectors(0);
    return 1;
}

// Returns 0 when the action was not carried out, 1 when it was handled, or the base class's answer
// for names unknown here. A slider calls this repeatedly; _valueEditMelody and _inspectorEditValue
// carry the edit from one call to the next, and the branches apply the difference to the running
// value.
int32_t SVEditorView::performTakeValueAction(GNAction* action, float value, GNList* values)
{
    GNString* name = action ? action->getName() : nullptr;
    SVArrangement* arrangement = getArrangement();
    if (!arrangement || !name)
        return 0;
    if (isNamed(name, "SVTakeQuantizeSourceAction")) {
        // A setting of the arrangement's view, not of its music: no undo step.
        const int32_t index = static_cast<int32_t>(value);
        // The fraction is cut off and entry 0 means no master track, so 2.5 becomes 2 and picks
        // the track at index 1.
        arrangement->setQuantizeMasterTrack(index > 0 ? arrangement->getTrackAtIndex(index - 1) : nullptr);
        refreshInspectors(0);
        return 1;
    }
    // Asked before the selection test and before the edit state is touched, since the separation
    // settings need neither.
    if (int32_t done = performSeparationAction(name, value))
        return done;
    const int32_t eventType = GNEvent::getCurrentEventType();
    // A step under a mouse-move or timer event is one of a running drag. Under another event it is
    // the last one, so a value that arrives in a single call is both first and final.
    const bool final = eventType != GNEventTypeMouseMoved && eventType != GNEventTypeTimer;
    SVMelody* melody = getCurrentMelody();
    GNList* selected = melody ? GNList::createWithList(melody->getSelectedNotes()) : nullptr;
    // Past this test the branches for the listed actions use melody and note without checking
    // them. A new branch that does the same must have its name in kSelectionActions.
    if (isOneOfNames(name, kSelectionActions, std::size(kSelectionActions)) && (!selected || selected->getCount() == 0))
        return 0;
    // Start values are read from this note only when it is the sole one selected. With several
    // notes the edit starts from a neutral 0 or 1 and acts as a relative change.
    SVMelodyNote* note = selected && selected->getCount() > 0 ? noteAt(selected, 0) : nullptr;
    const bool single = selected && selected->getCount() == 1;
    // The first step of an edit takes the start value.
    auto begin = [&](float start) {
        // Later steps of the same edit stop here, so the start value they pass is worked out but
        // ignored.
        if (_valueEditMelody)
            return;
        _valueEditMelody = melody;
        _inspectorEditValue = start;
    };
    int32_t result = 1;
    // Set on the first step only, and before a branch calls begin(), which fills _valueEditMelody.
    // It stays false for an edit made of one final step.
    if (!_valueEditMelody)
        _valueEditContinues = !final;

    if (isNamed(name, "SVSeparateTrillAction") || isNamed(name, "SVSeparateSlideAction")) {
        if (!melody || !canSeparateTrillOrSlide(selected))
            return 0;
        const bool trill = isNamed(name, "SVSeparateTrillAction");
        GNList* parts = trill ? SVMelody::separateTrill(selected, melody, getEffectiveSnapQuanta())
                              : SVMelody::separateSlide(selected, melody, getEffectiveSnapQuanta());
        // Fewer than two parts means that nothing was separated, so no note is retyped, no group
        // made and no step named.
        if (parts && parts->getCount() >= 2) {
            for (int32_t i = 0; i < parts->getCount(); ++i)
                noteAt(parts, i)->_setNoteType(trill ? SVMelodyNote::TypeTrill : SVMelodyNote::TypeSlide);
            if (GNPreferences::getSharedPreferences()->getBoolForKey(
                    GNString::createWithCString("SVShouldMakeGroupOnTrillOrSlideSeparation")))
                melody->makeNoteGroup(GNList::createWithList(parts));
            nameUndoStep("Changing Note Separation", true);
        }
        refreshInspectors(0);
        redisplayEdit();
        // Leaves before the end-of-edit code below, because a separation keeps no running value.
        return result;
    }
    if (isNamed(name, "SVTimeMoveBackwardAction") || isNamed(name, "SVTimeMoveForwardAction")) {
        int32_t step = getSnapQuanta();
        // -1 stands for whole bars. The length is taken at the first selected note, as the meter
        // may change along the time track; without a track a bar of four quarters is assumed.
        if (step == -1) {
            SVTimeTrack* track = arrangement->getTimeTrack();
            step = track ? track->getQuantaPerBarAtTime(note->getStartTime()) : kQuantaPerQuarter * 4;
        }
        // With snapping off there is no step length to use, so the notes move by a quarter.
        if (step == 0)
            step = kQuantaPerQuarter;
        // Step and grid are separate: with the bar setting and snapping allowed, notes move by a
        // bar but the grid is a quarter.
        int32_t grid = allowsSnapping() ? getSnapQuanta() : 0;
        if (grid < 0)
            grid = kQuantaPerQuarter;
        if (melody->moveNotesToEditByQuanta(isNamed(name, "SVTimeMoveForwardAction") ? step : -step, grid))
            nameUndoStep("Moving Note Time", true);
    } else if (isNamed(name, "SVSelectEditedMelodyAction")) {
        // A negative value asks to remove the current melody; from 0 on the value is the index
        // handed to showTrackMelody.
        if (value < 0) {
            if (melody)
                removeMelodies(GNList::createWithObjects(melody));
        } else {
            showTrackMelody(static_cast<int32_t>(value));
        }
    } else if (isNamed(name, "SVSelectPlayedTracksAction")) {
        setPlayedTracksMode(static_cast<int32_t>(value));
    } else if (isNamed(name, "SVTakeNoteNameAction")) {
        // Where the view is not editable only the display pitch centre is set, directly from the
        // value: 60 becomes 6000 cents.
        if (!isEditable()) {
            melody->setOrigDisplayPitchCentreOfNotes(selected, value * 100);
            nameUndoStep("Changing Note Display Pitch", true);
        } else {
            RKToneScale* scale = melody->getToneScale();
            // The running value is kept in hundreds per scale step to match value * 100. A note at
            // step 60 starts at 6000, so a value of 62 gives a difference of 200, or two steps.
            begin(single && scale ? 100.0f * float(scale->getKeyStepIndexForCents(note->getPitch())) : 0.0f);
            const float d = value * 100 - _inspectorEditValue;
            if (std::fabs(d) > 0) {
                if (getPitchSnapMode() != 0) {
                    // Only whole steps move the notes, and only they advance
                    // the running value: small slider steps add up until
                    // they make a step.
                    const int32_t steps = static_cast<int32_t>(std::lround(std::fabs(d) / 100)) * (d < 0 ? -1 : 1);
                    // From 6000, a value of 60.4 leaves 40, which rounds to no step, and the
                    // running value stays. At 60.6 the difference is 60, which makes one step and
                    // moves the running value to 6100.
                    if (steps != 0) {
                        melody->snapNotesToToneScale(steps, getPitchSnapMode(),
                            GNPreferences::getSharedPreferences()->getBoolForKey(
                                GNString::createWithCString("SVConsiderOriginalScaleNotesOnScaleSnap")),
                            _toneScale, 0);
                        _inspectorEditValue += 100.0f * float(steps);
                        // Only noted here; the corrections are folded in once, at the end of the
                        // edit, and not on each slider step.
                        _press.pitchCorrectionsPending = true;
                        nameUndoStep("Changing Note Pitch", true);
                    }
                } else {
                    melody->transposeNotesToEdit(d, 0, false, nullptr, 0);
                    _inspectorEditValue += d;
                    nameUndoStep("Changing Note Pitch", true);
                }
            }
        }
    } else if (isNamed(name, "SVTakeCentOffsetAction")) {
        RKToneScale* scale = melody->getToneScale();
        // The edit starts from the note's distance to its scale step. A pitch of 6015 whose step
        // lies at 6000 starts at 15, so a value of 20 moves the note by 5 cents.
        begin(single && scale
                ? note->getPitch() - scale->getCentsForKeyStepIndex(scale->getKeyStepIndexForCents(note->getPitch()))
                : 0.0f);
        const float d = value - _inspectorEditValue;
        _inspectorEditValue = value;
        const bool continuous = _valueEditContinues;
        // The last step of a drag transposes nothing, the notes having moved with the steps before
        // it. A value given in one final step has no earlier steps and is applied.
        if (!final || !continuous) {
            melody->transposeNotesToEdit(d, 0, false, nullptr, 0);
            nameUndoStep("Changing Note Pitch", true);
        }
    } else if (isNamed(name, "SVTakeWantsTransitionAction")) {
        melody->setWantsPitchTransitionForNotesToEdit(value > 0);
        nameUndoStep("Changing Transition Mode", true);
    } else if (isNamed(name, "SVTakePitchAlignmentAction")) {
        const bool modulation = getTool() == 8;
        // Drift is shown as one minus the stored rate, which is why the other call subtracts. A
        // rate of 0.75 shows as 0.25; a value of 0.4 gives a difference of 0.15 and brings the
        // rate to 0.6.
        begin(single ? (modulation ? note->getNoteCurveAlignRate() : 1 - note->getNoteCurveWideAlignRate()) : 0.0f);
        const float d = value - _inspectorEditValue;
        _inspectorEditValue += d;
        if (modulation)
            melody->addToNoteCurveAlignRateOfNotesToEdit(d);
        else
            melody->subtractFromNoteCurveWideAlignRateOfNotesToEdit(d);
        nameUndoStep(modulation ? "Changing Pitch Modulation" : "Changing Pitch Drift", true);
    } else if (isNamed(name, "SVTakeAmpOffsetAction") || isNamed(name, "SVTakeFormantOffsetAction")) {
        const bool amplitude = isNamed(name, "SVTakeAmpOffsetAction");
        // A factor of 0 (or less, or not a number) cannot be scaled from or
        // to: the running value would zero the notes and then divide by
        // zero. Such a value changes nothing and names no step.
        if (!isScalableFactor(value)) {
            // Only the result changes. The code after the branches still runs, so a refused value
            // on the final step closes the edit as usual.
            result = 0;
        } else {
            begin(single ? (amplitude ? note->getAmplitude() : note->getFormant()) : 1.0f);
            if (!isScalableFactor(_inspectorEditValue)) {
                // A note at 0 has no level to scale: the edit starts from 1.
                _inspectorEditValue = 1.0f;
            }
            if (amplitude) {
                // Each step scales by the ratio to the last value, and the ratios multiply up:
                // from 0.5 to 0.8 is 1.6, then to 1.0 is 1.25, together the factor 2 that leads
                // from 0.5 to 1.0.
                melody->scaleAmplitudeOfNotesToEdit(value / _inspectorEditValue);
                nameUndoStep("Changing Note Amplitude", true);
            } else {
                // The ratio becomes a shift in cents: doubling the factor gives ln 2 times the
                // constant, which is 1200 cents, one octave.
                melody->moveFormantOfNotesToEdit(std::log(value / _inspectorEditValue) * kCentsPerLogUnit);
                nameUndoStep("Changing Note Formant", true);
            }
            // Stored only after it was used as the divisor, so that the next step measures from
            // here.
            _inspectorEditValue = value;
        }
    } else if (isNamed(name, "SVTakeQuantizeSourceAction")) {
        // The pop-up's index plus a half: 0 none, else the track at index - 1.
        const int32_t index = static_cast<int32_t>(value) - 1;
        arrangement->setQuantizeMasterTrack(index >= 0 ? arrangement->getTrackAtIndex(index) : nullptr);
        if (RKDisplayRep* current = getCurrentMelodyRep())
            current->invalidateChildRepsOfType(2, RKRepresentationTypes::getSharedInstance()->getType(9));
        setNeedsDisplay();
    } else if (isNamed(name, "SVTakeQuantizeAmountAction")) {
        // The amount is absolute, so it goes to the melody as it is and needs neither begin() nor
        // a running value.
        melody->quantizeNoteTimes(melody->getNotesToEdit(true), getQuantizeMasterMelody(), value);
        nameUndoStep("Changing Note Quantize", true);
    } else if (isNamed(name, "SVTakeDetectionSensitivityAction")) {
        SVSourceWave* wave = note->getSourceWave();
        if (wave && wave->getDetectParameters()) {
            // The sensitivity belongs to the wave and stays set even when redetectSelectedNotes
            // returns 0; only another result names an undo step.
            wave->getDetectParameters()->setPitchDetectionSensitivity(value);
            if (redetectSelectedNotes() != 0)
                nameUndoStep("Redetecting Note Pitch", true);
        }
    } else if (isNamed(name, "SVTakeShouldUseSuboctaveOnRedetection")) {
        // Each call flips the switch; the value passed in is not read.
        _useSuboctaveOnRedetection = !_useSuboctaveOnRedetection;
        refreshInspectors(0);
    } else if (isNamed(name, "SVTakeShouldUseCombFilterOnRedetection")) {
        _useCombFilterOnRedetection = !_useCombFilterOnRedetection;
        refreshInspectors(0);
    } else {
        // The play-algorithm and MIDI-send settings of the melody.
        return SVDazuView::performTakeValueAction(action, value, values);
    }
    if (final) {
        // Runs before the edit state is cleared, and only if a snapped pitch step asked for it
        // during the edit.
        if (_press.pitchCorrectionsPending && melody) {
            foldPitchCorrections(melody);
            _press.pitchCorrectionsPending = false;
        }
        // With the melody released, the next value action counts as a first step and takes a fresh
        // start value.
        _valueEditMelody.reset();
        _valueEditContinues = false;
        refreshInspectors(0);
    }
    // Also runs for steps that are not final, so the notes follow the slider during a drag.
    redisplayEdit();
    return result;
}
