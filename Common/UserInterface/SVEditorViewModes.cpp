// The note editor's pitch snap mode and the isolation of the current melody
// for correcting its definition.
#include "Common/UserInterface/SVEditorView.h"

#include "Common/Model/RKDisplayRep.h"
#include "Common/Model/RKRepresentationTypes.h"
#include "Common/Model/SVMelody.h"
#include "Common/UserInterface/SVEditorController.h"
#include "Common/UserInterface/SVSonavireApplication.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNApplication.h"

namespace {

constexpr int32_t kCorrectDefinitionTool = 43;
constexpr int32_t kAssignmentType = 18;

} // namespace

void SVEditorView::setPitchSnapMode(int32_t mode)
{
    // The old mode is read before the base class stores the new one; read afterwards, the two
    // would be equal and the rest of the method would not run.
    const int32_t old = getPitchSnapMode();
    SVDazuView::setPitchSnapMode(mode);
    // While the view is being set up there are no reps to lay out yet; the
    // same mode again changes nothing (the instrument's editor sets it at
    // every press).
    if (!_savedSelection || old == mode)
        return;
    const int32_t tool = getTool();
    // The tool change steps run with the same tool as old and new, around
    // updateRepresentationTypes, so the representation types are updated for the new mode without
    // leaving the tool.
    prepareToolChange(getCurrentMelodyRep(), tool, tool);
    updateRepresentationTypes();
    toolDidChange(tool, tool);
    if (old != mode) {
        // The assignment reps show where each note snaps: the mode decides.
        if (RKDisplayRep* current = getCurrentMelodyRep())
            current->invalidateChildRepsOfType(2, RKRepresentationTypes::getSharedInstance()->getType(kAssignmentType));
        setNeedsFullUpdate();
    }
    setNeedsDisplay();
    redisplayRuler(true);
}

// Leaves only the current melody on show and switches to tool 43. A melody without notes changes
// nothing. restoreHiddenMelodies is the counterpart that brings the others back.
void SVEditorView::isolateCurrentMelody()
{
    SVMelody* melody = getCurrentMelody();
    if (!melody || !melody->getNotes() || melody->getNotes()->getCount() == 0)
        return;
    GNList* shown = getDisplayedMelodies();
    if (shown->getCount() > 1) {
        // The other melodies are gathered in a list of their own first, so the loop is not
        // indexing the shown list while removeMelodies changes it.
        GNList* others = GNList::create();
        for (int32_t i = 0; i < shown->getCount(); ++i)
            if (shown->getObjectAtIndex(i) != melody)
                others->addObject(shown->getObjectAtIndex(i));
        if (!_hiddenMelodies)
            _hiddenMelodies = GNList::create();
        // The list is added to, not replaced, so melodies hidden by an earlier isolation are still
        // there for restoreHiddenMelodies.
        _hiddenMelodies->addObjectsFromList(others);
        // The melody is held by a reference across the removal and then made current explicitly,
        // whatever the removal did to the current one.
        GNRef<SVMelody> kept(melody);
        removeMelodies(others);
        setCurrentMelody(kept);
    }
    setVariableTempoEditing(false);
    if (auto* application = dynamic_cast<SVSonavireApplication*>(GNApplication::getApplication()))
        application->setBackgroundTempoEditing(false);
    _separationsEditable = melody->canQuantizeToSourceTimeTrack();
    if (auto* controller = dynamic_cast<SVEditorController*>(getWindowController()))
        controller->removeScoreView();
    setTool(kCorrectDefinitionTool, GNString::createWithCString("SVSetSelectToolAction"));
}

void SVEditorView::resetTool()
{
    setTool(0, GNString::createWithCString("SVSetSelectToolAction"));
}

void SVEditorView::restoreHiddenMelodies()
{
    if (!_hiddenMelodies || _hiddenMelodies->getCount() == 0)
        return;
    GNRef<SVMelody> current(getCurrentMelody());
    // The hidden list moves to a local reference and the member is cleared before the melodies are
    // added, so a second call finds nothing to restore. The current melody was read before that,
    // so it can be made current again.
    GNRef<GNList> hidden = _hiddenMelodies;
    _hiddenMelodies.reset();
    addMelodies(hidden);
    if (current)
        setCurrentMelody(current);
}

void SVEditorView::selectSameNotes()
{
    SVMelody* melody = getCurrentMelody();
    selectNotesIfSeveral(melody ? melody->getSameNotes() : nullptr);
}

void SVEditorView::selectEqualNotes()
{
    SVMelody* melody = getCurrentMelody();
    selectNotesIfSeveral(melody ? melody->getEqualNotes() : nullptr);
}

// Replaces the selection only when there are at least two notes. With a null list or a single
// match the selection stays as it is, while the inspectors are refreshed in either case.
void SVEditorView::selectNotesIfSeveral(GNList* notes)
{
    RKDisplayRep* current = getCurrentMelodyRep();
    if (current && notes && notes->getCount() > 1) {
        current->deselectAllChildReps();
        current->selectChildRepsOfItems(getHitRepTypes(), notes);
        setNeedsDisplay();
    }
    refreshInspectors(0);
}

void SVEditorView::adaptPastedNotesToToneScale(GNList* notes, SVMelody* melody)
{
    // Pasted notes are converted only while pitch snap is on, set to the scale, and a tone scale
    // exists; otherwise they keep their pitches.
    if (!melody || !notes || notes->getCount() == 0 || !usesPitchSnap() || !isPitchSnapToScale() || !_toneScale)
        return;
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    const bool keepOffKeyNotes = preferences
        && preferences->getBoolForKey(GNString::createWithCString("SVConsiderOriginalScaleNotesOnScaleSnap"));
    melody->convertNotesToToneScale(_toneScale, notes, 4, false, 0, keepOffKeyNotes, nullptr, 0);
}
