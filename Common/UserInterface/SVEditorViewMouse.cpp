// The note editor's mouse editing: a press hit-tests the current melody's
// reps and selects, a double click splits, combines, resets or toggles by
// hit zone, every drag step changes the notes to edit through one melody
// operation, and the release finishes the edit. The undo group of a press is
// named at its first change and records nothing after it, so the gesture is
// one undo step that gives back every value the press started from.
#include "Common/UserInterface/SVEditorView.h"

#include "Common/Model/RKDisplayRep.h"
#include "Common/Model/RKRepresentationTypes.h"
#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVDetectSoundfileParameters.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVTrack.h"
#include "Common/UserInterface/SVArrangementDocument.h"
#include "Common/UserInterface/SVEditorNoteBackHandleRep.h"
#include "Common/UserInterface/SVEditorNoteTimeHandleRep.h"
#include "Common/UserInterface/SVSonavireApplication.h"
#include "GNAudio/GNAudioTimeManager.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNClipView.h"
#include "GNUserInterface/GNWindow.h"

#include <algorithm>
#include <cmath>

namespace {

// The modifier flags are single bits, so they can be combined: the Alt+Shift test in dragHitRep
// masks both bits and compares with both, and one key alone does not pass.
constexpr int32_t kControlFlag = 2;
constexpr int32_t kShiftFlag = 4;
constexpr int32_t kAltFlag = 8;

constexpr int32_t kNoteBlobType = 8;
constexpr int32_t kQuantizeType = 9;
// The number 18 is used in two ways: as a representation type when dragAssignment invalidates
// reps, and as a hit zone when pressTwice compares it with the zone of the press.
constexpr int32_t kAssignmentType = 18;

// Drag steps smaller than this (pixels) change nothing.
constexpr float kLeastDragStep = 0.5f;
// Pixels of vertical drag before an Alt+Shift pitch drag copies the notes.
constexpr float kCopyDragPixels = 2.0f;
// A beat assignment never moves a note by less than this many quanta.
constexpr int32_t kLeastBeatGrid = 96;
// The pitch-assignment drag steps past this many cents, and its anchor
// then lies this many cents beyond the pointer.
constexpr float kAssignmentStepCents = 60.0f;
constexpr float kAssignmentAnchorCents = 40.0f;
// A detected-pitch drag that ends with a flick longer than this (pixels,
// over its last two steps) sets the correction to a whole octave.
constexpr float kFlickPixels = 10.0f;
// A separation tool's double click splits within this many pixels.
constexpr float kSplitTolerancePixels = 10.0f;
// The tempo zones: moving tempo points with the notes following, and
// defining tempo with the notes keeping their times.
constexpr int32_t kMoveTempoZone = 34;
constexpr int32_t kDefineTempoZone = 35;
// A press this close to a beat line (pixels) grabs it as a tempo point.
constexpr float kTempoGrabPixels = 4.0f;
// The moving tempo tool grabs only beats that fall on this grid (quanta).
constexpr int32_t kTempoGrabGrid = 384;

// Gives null both for a null rep and for a rep that displays something other than a note, so one
// null test on the result covers both cases.
SVMelodyNote* noteOf(RKDisplayRep* rep)
{
    return rep ? dynamic_cast<SVMelodyNote*>(rep->getDisplayedItem()) : nullptr;
}

// A missing rep or type gives -1, which equals none of the type numbers compared here, so callers
// can compare without a null check.
int32_t typeOf(RKDisplayRep* rep)
{
    GNNumber* type = rep ? rep->getRepresentationType() : nullptr;
    return type ? type->getIntValue() : -1;
}

GNNumber* typeNumber(int32_t type)
{
    return RKRepresentationTypes::getSharedInstance()->getType(type);
}

// The cast is unchecked: the list must hold only melody notes and the index must be in range.
// Callers test the count first.
SVMelodyNote* noteAt(GNList* notes, int32_t index)
{
    return static_cast<SVMelodyNote*>(notes->getObjectAtIndex(index));
}

bool isOneOf(int32_t value, std::initializer_list<int32_t> values)
{
    return std::find(values.begin(), values.end(), value) != values.end();
}

} // namespace

// Turns a signed drag distance into a factor that is positive for every value and 1 at zero. A
// distance of 1 gives 2, -1 gives 1/2 and -3 gives 1/4, so equal distances up and down are
// reciprocal. As the factor is never zero, dragAmplitude can divide by it.
float SVEditorView::getAmplitudeDragFactor(float v)
{
    return v >= 0 ? 1 + v : 1 / (1 - v);
}

// For these tools the place within the hit rep decides what a press does, and the press asks
// getCursorIndexForTool for the zone. With the others the zone stays the tool's own number, as
// mouseDown set it.
bool SVEditorView::hitZoneFollowsPointer()
{
    return isOneOf(getTool(), { 0, 3, 6, 8, 9, 10, 14, 16, 43 });
}

int32_t SVEditorView::getCursorIndexForTool(int32_t tool, RKDisplayRep* rep, float x, float y, int32_t modifierFlags)
{
    if (tool == 43 && rep && !_separationsEditable && !isCorrectingDefinition()) {
        // Only the detected pitch is corrected where separations stay.
        const int32_t zone = SVDazuView::getCursorIndexForTool(tool, rep, x, y, modifierFlags);
        // Zone 3 would let the press split, join or move separations. Giving back 43 instead
        // disables that, because the press, drag and release code has no case for 43.
        return zone == 3 ? tool : zone;
    }
    return SVDazuView::getCursorIndexForTool(tool, rep, x, y, modifierFlags);
}

// Gates the gestures that place notes on another track: pasteSelectionToParallelTrack and the
// Alt+Shift copy drag. The other edits in the drag switch do not ask it.
bool SVEditorView::isEditable()
{
    return !isInDefinitionMode() && !isCorrectingDefinition();
}

void SVEditorView::applyPitchDetectCorrection(GNList*) { }

SVMelody* SVEditorView::getQuantizeMasterMelody()
{
    // Without a master the notes quantize to their own score positions.
    SVArrangement* arrangement = getArrangement();
    SVTrack* track = arrangement ? arrangement->getQuantizeMasterTrack() : nullptr;
    return track ? track->getMelody() : nullptr;
}

// Moves or copies the selected notes to a neighbour track and makes the result the current
// selection. Null means that nothing was tried; otherwise the placed list is returned, even when
// no rep could be found to select in. The Alt+Shift pitch drag relies on the current rep being the
// target's afterwards.
GNList* SVEditorView::pasteSelectionToParallelTrack(bool move, int32_t direction, bool sameSource, bool vary)
{
    SVArrangement* arrangement = getArrangement();
    GNList* selected = getSelectedNotes();
    if (!isEditable() || !arrangement || !selected || selected->getCount() == 0)
        return nullptr;
    // The arrangement gets a copy of the selection, so the list it works through does not depend
    // on selection changes made while notes are placed.
    GNList* placed =
        arrangement->moveNotesToNeighbourTrack(GNList::createWithList(selected), move, direction, sameSource, vary);
    SVMelody* target = placed && placed->getCount() > 0 ? noteAt(placed, 0)->getMelody() : nullptr;
    if (!target)
        return placed;
    // The target melody may not be on show yet. Its rep is added first, because the selection
    // below needs a root rep to work on.
    if (!getRootRepForItem(target))
        addMelodyRep(target);
    RKDisplayRep* root = getRootRepForItem(target);
    if (!root)
        return placed;
    setCurrentRep(root);
    root->deselectAllChildReps();
    root->selectChildRepsOfItems(getHitRepTypes(), placed);
    setNeedsDisplay();
    return placed;
}

// --- Press -----------------------------------------------------------------------------------

void SVEditorView::markChangingMelody()
{
    // Only the first call of a press stores a melody. Later drag steps leave it alone, even if the
    // current melody has changed since, and finishPress clears it.
    if (!_press.pastingMelody)
        _press.pastingMelody = getCurrentMelody();
}

void SVEditorView::nameUndoStep(const char* name, bool closeRegistration)
{
    setUndoActionName(GNGetLocalizedString(name, "EditorWindow"), closeRegistration);
}

RKDisplayRep* SVEditorView::findHitRep(float x, float y)
{
    GNList* roots = getRootReps();
    // Runs from the last root rep to the first, so where melodies overlap the later one in the
    // list gets the press. A null list starts the index at -1 and the loop does not run.
    for (int32_t i = roots ? roots->getCount() - 1 : -1; i >= 0; --i) {
        auto* root = static_cast<RKDisplayRep*>(roots->getObjectAtIndex(i));
        if (RKDisplayRep* rep = root->findRepAtPoint(getHitRepTypes(), x, y))
            return rep;
    }
    return nullptr;
}

void SVEditorView::mouseDown(float x, float y, int32_t modifierFlags, int32_t clickCount)
{
    // All gesture state lives in this one structure and is replaced as a whole at each press, so
    // nothing left by the previous drag, such as start amplitudes or a grabbed handle, reaches the
    // new one.
    _press = SVEditorPress {};
    _press.downPoint = GNPoint { x, y };
    _press.mayStartRubberBand = true;
    _press.feedbackRect = GNRect {};
    _showedNoteDetails = showsNoteDetails();
    setZoomsVertically(false);
    if (getWindow())
        getWindow()->makeFirstResponder(this);

    if (isExtendSelectionModifier(modifierFlags)) {
        // Control drags zoom (with Alt) or scroll the view by hand.
        _press.zoomDrag = true;
        // The early return leaves the hit rep empty and the selection untouched. mouseDragged
        // tests zoomDrag before anything else, so such a drag reaches no editing code.
        _press.handled = true;
        return;
    }
    // The tool's number is the starting value for the zone. Tempo editing below, pressOnce and
    // pressTwice may replace it by the zone under the pointer.
    _press.hitZone = getTool();
    RKDisplayRep* hit = findHitRep(x, y);
    const bool alt = (modifierFlags & kAltFlag) != 0;
    const bool shift = (modifierFlags & kShiftFlag) != 0;
    // A step of 0 means free movement, which Alt asks for, -1 means whole bars, and a positive
    // value is a length in quanta. pressOnce and dragTime tell these three cases apart.
    _press.snapStep = alt ? 0 : getSnapStepForZoom(modifierFlags);
    _press.pitchSnapMode = getPitchSnapMode();
    // Alt turns pitch snap off for this press. Alt with Shift in an editable view is the
    // exception: it starts the copy drag, which keeps the view's snap mode.
    if (alt && !(isEditable() && shift))
        _press.pitchSnapMode = 0;
    setFollowSuspended(true);
    // The time of the press is measured from the rep origin. With no horizontal scale yet it falls
    // back to 0 rather than dividing by zero.
    _press.downTime = getPixelsPerSecond() > 0 ? (x - getRepOrigin().x) / getPixelsPerSecond() : 0;
    // "Monitor Note Pitch on Editing": a pitch drag plays the notes under
    // the pointer, unless the transport plays already.
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    _press.mayScrub = preferences
        && preferences->getBoolForKey(GNString::createWithCString("SVShouldPlayNotesOnPitchChanges"))
        && !GNAudioTimeManager::getSharedTimeManager()->isPlaying();
    // The zone is looked up here even without a hit rep, since tempo points are grabbed on the
    // background. pressOnce and pressTwice look it up only for a rep.
    if (forcesMusicalGrid()) {
        // Tempo editing by moving the background: the zone under the
        // pointer decides, and the define-tempo zone moves notes along
        // while notes adapt to tempo.
        _press.hitZone = getCursorIndexForTool(getTool(), hit, x, y, modifierFlags);
        auto* document = dynamic_cast<SVArrangementDocument*>(getDocument());
        if (_press.hitZone == kDefineTempoZone && document && document->isNoteAdaptionToTempoActive())
            _press.hitZone = kMoveTempoZone;
    }
    // Time items still pending from an earlier gesture are dropped, so this one starts with an
    // empty list.
    if (GNList* pending = getPendingTimeItems())
        pending->removeAllObjects();

    // The hit rep is stored before either handler runs, because both read it from the press and
    // may clear it to keep later steps from using it.
    if (clickCount < 2) {
        _press.hitRep = hit;
        pressOnce(x, y, modifierFlags);
    } else {
        _press.hitRep = hit;
        pressTwice(x, y, modifierFlags);
    }
}

// Handles a single press in a fixed order: selection first, then the zone under the pointer, then
// the state the drag of that zone will need. No note is changed here; the edits begin with the
// first drag step.
void SVEditorView::pressOnce(float x, float y, int32_t modifierFlags)
{
    const bool alt = (modifierFlags & kAltFlag) != 0;
    const bool shift = (modifierFlags & kShiftFlag) != 0;
    RKDisplayRep* rep = _press.hitRep;
    if (rep) {
        RKDisplayRep* root = rep->getRootRep();
        // The pressed rep's root becomes current before anything else, since getCurrentMelody and
        // getCurrentMelodyRep are read further on and must then mean the pressed melody.
        setCurrentRep(root);
        if (shift && !alt) {
            if (rep->isSelected()) {
                // Shift on a selected rep takes it out of the selection. The hit rep is dropped
                // too, so dragHitRep does not run and the remaining selection is not edited by a
                // press on a note that just left it.
                root->deselectChildRep(rep);
                _press.hitRep.reset();
            } else {
                root->selectChildRep(rep);
            }
        } else if (!rep->isSelected()) {
            // Only an unselected rep replaces the selection. A press on one that is selected
            // already keeps all of them, so a drag can change several notes together.
            root->deselectAllChildReps();
            root->selectChildRep(rep);
        }
        rep = _press.hitRep;
        if (rep && hitZoneFollowsPointer())
            _press.hitZone = getCursorIndexForTool(getTool(), rep, x, y, modifierFlags);
        SVMelody* melody = getCurrentMelody();
        // Tools that work on whole groups widen the selection to all notes of the groups touched.
        // Zones 3 and 4 are left out, as separations concern the pressed note. The count is taken
        // first, and the selection is rebuilt only if the groups add notes.
        if (rep && melody && selectsNoteGroupsForTool() && !isOneOf(_press.hitZone, { 3, 4 })) {
            GNList* selected = GNList::createWithList(melody->getSelectedNotes());
            const int32_t count = selected->getCount();
            GNList* groups = melody->getNotesOfGroups(GNList::createWithList(selected));
            if (groups && groups->getCount() > count) {
                root->deselectAllChildReps();
                root->selectChildRepsOfItems(getHitRepTypes(), groups);
            }
        }
        SVMelodyNote* note = noteOf(rep);
        if (rep && melody && note && isOneOf(_press.hitZone, { 10, 11 })) {
            GNList* selected = melody->getSelectedNotes();
            if (_press.hitZone == 11) {
                // The half of the note that was hit decides which edge is stretched: a fraction of
                // 0.4 takes the start, 0.5 or more the end.
                _press.stretchFromStart = rep->getHitFraction().x < 0.5f;
                _press.stretchList = GNList::createWithList(selected);
                // With several notes selected, pressing an edge between two of them makes the
                // later note the anchor: the pressed note for a start edge, the next one for an
                // end edge. At the outer edges of the selection there is no anchor, and dragTime
                // stretches the whole list instead.
                if (selected->getCount() > 1) {
                    if (_press.stretchFromStart) {
                        if (note != noteAt(selected, 0))
                            _press.stretchAnchor = note;
                    } else {
                        auto* next = dynamic_cast<SVMelodyNote*>(note->getNextNote());
                        if (next && selected->containsObjectIdenticalTo(next))
                            _press.stretchAnchor = next;
                    }
                }
            }
            SVArrangement* arrangement = getArrangement();
            SVTimeTrack* track = arrangement ? arrangement->getTimeTrack() : nullptr;
            // The snap step is turned into seconds at the note's own start, by converting two
            // quanta positions to times and subtracting, so the tempo there counts. Without a time
            // track the step stays 0, and dragTime does nothing while snapping is on.
            if (_press.snapStep != 0 && track) {
                const double start = note->getStartTime();
                if (_press.snapStep == -1) {
                    const int32_t bar = track->getQuantaPerBarAtTime(start);
                    const int32_t at = track->getQuantaForTime(start, 0);
                    _press.timeDragStep = track->getTimeForQuanta(at + bar) - track->getTimeForQuanta(at);
                } else {
                    const int32_t at = track->getQuantaForTime(start, 0);
                    _press.timeDragStep = track->getTimeForQuanta(at + _press.snapStep) - track->getTimeForQuanta(at);
                }
            }
        }
        if (rep && _press.hitZone == 13) {
            // A handle rep may have two tips. The forward tip is tested first and wins where both
            // are hit. If neither flag gets set, dragHitRep ignores the drag for this zone.
            if (auto* handle = dynamic_cast<SVEditorNoteTimeHandleRep*>(rep)) {
                _press.handleAnchor = handle->getAnchorPoint();
                if (handle->hitsForwardTip(x, y)) {
                    _press.grabbedHandleEnd = true;
                    _press.handleTip = handle->getForwardTip();
                } else if (handle->hitsBackwardTip(x, y)) {
                    _press.grabbedHandleStart = true;
                    _press.handleTip = handle->getBackwardTip();
                }
            } else if (auto* back = dynamic_cast<SVEditorNoteBackHandleRep*>(rep)) {
                if (back->hitsTip(x, y)) {
                    _press.grabbedHandleStart = true;
                    _press.handleAnchor = back->getAnchorPoint();
                    _press.handleTip = back->getTipPoint();
                }
            }
        }
    } else if (RKDisplayRep* current = getCurrentMelodyRep()) {
        GNList* selected = current->getSelectedChildReps();
        // A Shift press on the background keeps a copy of the selection as it was, rather than the
        // rep's own list. Without Shift, or with Alt as well, the selection is cleared.
        if (shift && !alt)
            _press.keptSelection = selected ? GNList::createWithList(selected) : GNList::create();
        else
            current->deselectAllChildReps();
    }
    if (!rep && isOneOf(_press.hitZone, { kMoveTempoZone, kDefineTempoZone }))
        grabTempoPoint(x);
    refreshInspectors(1);
    // dragAssignment measures from this anchor and moves it after each step it takes, which is why
    // it is kept apart from the point of the press.
    _press.assignmentAnchorY = y;
    _press.timeDragAccumulator = 0;
    _press.feedbackRect = GNRect {};
    _press.handled = true;
}

void SVEditorView::pressTwice(float x, float y, int32_t modifierFlags)
{
    SVMelody* melody = getCurrentMelody();
    RKDisplayRep* rep = _press.hitRep;
    // This comes before the test for a melody, so tempo changes can be toggled on the background
    // even when there is no current melody.
    if (!rep && isOneOf(_press.hitZone, { kMoveTempoZone, kDefineTempoZone })) {
        _press.handled = true;
        toggleTempoChangeAt(modifierFlags);
        return;
    }
    if (!melody)
        return;
    if (rep && hitZoneFollowsPointer())
        _press.hitZone = getCursorIndexForTool(getTool(), rep, x, y, modifierFlags);
    _press.handled = true;
    if (!rep) {
        if (_press.hitZone == kAssignmentType && _toneScale) {
            const int32_t step = _toneScale->getKeyStepIndexForCents(getPitchForY(y));
            // Only a step the scale uses can become the tonic. The double modulo brings negative
            // steps into 0 to 11: step -1 gives 11, and step 14 gives 2.
            if (_toneScale->isKeyStepUsed(step)) {
                _toneScale->setTonicKeepingKeyNotes(((step % 12) + 12) % 12);
                _toneScale->_setDefinitionState(2);
            }
        }
        return;
    }
    SVMelodyNote* note = noteOf(rep);
    switch (_press.hitZone) {
    case 3:
    case 4:
        pressTwiceToSeparate(modifierFlags);
        break;
    case 6:
        // Snapping by double click needs the pitch tool itself; zone 6 reached through another
        // tool does nothing here. Alt does nothing either, as it set the snap mode of the press to
        // 0.
        if (_press.pitchSnapMode != 0 && getTool() == 6 && _toneScale) {
            markChangingMelody();
            const int32_t mode = _press.pitchSnapMode;
            melody->snapNotesToScaleSteps(_toneScale, melody->getNotesToEdit(true), mode == 1 || mode == 3 ? 1 : 2, 0);
            nameUndoStep("Changing Note Pitch", true);
        }
        break;
    case 7:
        // The result is 0 when there was nothing selected or the corrections were only cleared.
        // The undo step is named only when a detection has run.
        if (redetectSelectedNotes() != 0)
            nameUndoStep("Redetecting Note Pitch", true);
        break;
    case 8:
        if (note) {
            markChangingMelody();
            // The pressed note decides for all notes to edit: at 1 they go to 0, from any other
            // value to 1. A note at 0.4 thus sends all of them to 1, and a second double click
            // sends them to 0.
            melody->setNoteCurveAlignRateOfNotesToEdit(std::fabs(note->getNoteCurveAlignRate() - 1) < 0.001f ? 0 : 1);
            nameUndoStep("Changing Pitch Modulation", true);
        }
        break;
    case 9:
        if (note) {
            markChangingMelody();
            // Here the test is against 0, not 1: a note at 0 sends all notes to 1, and any other
            // value, such as 0.4, sends them to 0.
            melody->setNoteCurveWideAlignRateOfNotesToEdit(std::fabs(note->getNoteCurveWideAlignRate()) < 0.001f ? 1 : 0);
            nameUndoStep("Changing Pitch Drift", true);
        }
        break;
    case 10:
        melody->quantizeNotesToEditWithMaster(getQuantizeMasterMelody());
        nameUndoStep("Changing Note Quantize", true);
        break;
    case 12:
        melody->changeQuantizeRatioOfNotesToEdit(getQuantizeMasterMelody(), 0);
        nameUndoStep("Changing Note Quantize", true);
        break;
    case 14:
        melody->resetFormantOfNotesToEdit();
        nameUndoStep("Resetting Notes Formants", true);
        break;
    case 16:
        markChangingMelody();
        melody->toggleMuteOfNotesToEdit();
        nameUndoStep("Muting Note", true);
        break;
    case 31:
        if (note && note->getWantsPitchTransition()) {
            melody->setWantsPitchTransitionForNotesToEdit(false);
            // A press on the rep of type 14 forgets that rep once transitions are switched off, so
            // a drag that follows does not go on with it.
            if (typeOf(rep) == 14)
                _press.hitRep.reset();
        } else {
            melody->setWantsPitchTransitionForNotesToEdit(true);
        }
        nameUndoStep("Changing Transition Mode", true);
        break;
    default:
        break;
    }
    // The melody's edits invalidate the reps of the notes they changed; the
    // next update pass redraws only those.
}

// A double click of the separation tools: a blob splits at the press (one
// note selected) or the selection combines; a separator joins its notes.
void SVEditorView::pressTwiceToSeparate(int32_t)
{
    SVMelody* melody = getCurrentMelody();
    RKDisplayRep* rep = _press.hitRep;
    const int32_t type = typeOf(rep);
    const int32_t grid = getEffectiveSnapQuanta();
    if (_press.hitZone == 3 && type == kNoteBlobType) {
        GNList* selected = GNList::createWithList(melody->getSelectedNotes());
        bool splits = selected->getCount() == 1;
        if (selected->getCount() == 2) {
            // Two notes of which the second continues the first split as one.
            SVMelodyNote* first = noteAt(selected, 0);
            splits = first->getNextNoteInWaveSegment() == noteAt(selected, 1) && first->getIsGroupedWithNextNote();
        }
        markChangingMelody();
        if (splits) {
            // The tolerance is given in pixels but passed in seconds, so it feels the same at
            // every zoom: at 200 pixels per second, 10 pixels are 0.05 s.
            const double width = getPixelsPerSecond() > 0 ? kSplitTolerancePixels / getPixelsPerSecond() : 0;
            GNList* parts = melody->splitFirstSelectedNoteAt(grid, _press.downTime, width);
            // A split took place only if more than one part comes back. Otherwise no undo step is
            // named.
            if (parts && parts->getCount() > 1) {
                applyPitchDetectCorrection(parts);
                nameUndoStep("Splitting Note", true);
            }
        } else if (melody->joinNotes(selected, grid)) {
            _press.hitRep.reset();
            nameUndoStep("Combining Notes", true);
        }
        // With handled cleared, mouseDragged returns early, so moving the pointer before the
        // release does not drag the notes just split or joined.
        _press.handled = false;
        return;
    }
    if (_press.hitZone == 3 && type == 13) {
        SVMelodyNote* note = noteOf(rep);
        // A separator belongs to the note after it, so the join takes that note and the one before
        // it in the wave segment. A first note has no predecessor and nothing is joined.
        auto* previous = note ? dynamic_cast<SVMelodyNote*>(note->getPreviousNoteInWaveSegment()) : nullptr;
        markChangingMelody();
        if (previous && melody->joinNotes(GNList::createWithObjects(previous, note), grid)) {
            _press.hitRep.reset();
            nameUndoStep("Combining Notes", true);
            _press.handled = false;
        }
        return;
    }
    // From here on whole wave segments are changed, not notes within one, which is allowed only
    // where the view permits segment editing.
    if (!allowsSegmentEditing())
        return;
    if (type == 13 && _press.hitZone == 4) {
        markChangingMelody();
        if (melody->splitWaveSegmentAtSelectedNote())
            nameUndoStep("Splitting Segment", true);
        _press.hitRep.reset();
        _press.handled = false;
        return;
    }
    // Combining segments needs at least two selected notes and zone 4. In other cases the press is
    // closed, and a following drag edits nothing.
    if (melody->getSelectedNotes()->getCount() < 2 || _press.hitZone == 3) {
        _press.hitRep.reset();
        _press.handled = false;
        return;
    }
    markChangingMelody();
    const int32_t result = melody->combineWaveSegmentsOfSelectedNotes();
    // Results 1 and 2 name an undo step, and 2 and 3 show the alert, so 2 does both. Any other
    // result passes silently.
    if (result == 1 || result == 2)
        nameUndoStep("Combining Segments", true);
    if (result == 2 || result == 3) {
        GNApplication::runAlertPanel(GNGetLocalizedString("Combine Segments", "EditorWindow"),
            GNGetLocalizedString("Segments don't fit for combining!", "EditorWindow"),
            GNGetLocalizedString("OK", "EditorWindow"), nullptr, nullptr);
        setTrackingMouse(false);
    }
    _press.hitRep.reset();
}

// --- Drag ------------------------------------------------------------------------------------

void SVEditorView::mouseDragged(float x, float y, float previousX, float previousY, int32_t modifierFlags)
{
    const float dx = x - previousX;
    const float dy = y - previousY;
    // Keeps the last two vertical steps, the index alternating between 0 and 1. finishPress adds
    // them to tell a flick at the end of a drag from a slow release.
    _press.dragRing[_press.dragRingIndex] = dy;
    _press.dragRingIndex = (_press.dragRingIndex + 1) % 2;
    _press.dragging = true;
    if (_press.zoomDrag) {
        dragZoom(x, y, dx, dy, modifierFlags);
        return;
    }
    if (!_press.handled)
        return;
    // A hit rep goes before a grabbed tempo point, and that before the rubber band, so a press
    // does only one of the three at a step.
    if (getCurrentMelodyRep() && _press.hitRep) {
        dragHitRep(x, y, dx, dy, modifierFlags);
    } else if (!_press.hitRep && _press.tempoGrab && isOneOf(_press.hitZone, { kMoveTempoZone, kDefineTempoZone })) {
        dragTempoPoint(x, previousX, modifierFlags);
    } else if (!_press.hitRep && _press.mayStartRubberBand) {
        _press.rubberBandActive = true;
        // The frame is built from the smaller coordinates and absolute differences, so its size is
        // never negative. From a press at (100, 80) to (60, 120) it has its origin at (60, 80) and
        // measures 40 by 40.
        const GNPoint a = _press.downPoint;
        setSelectionFrame(GNRect { { std::min(a.x, x), std::min(a.y, y) },
            { std::fabs(x - a.x), std::fabs(y - a.y) } });
    }
    refreshInspectors(0);
}

void SVEditorView::dragZoom(float x, float y, float dx, float dy, int32_t modifierFlags)
{
    // The modifier is tested again at each step: when it is let go during the drag, the view stops
    // following but the press does not turn into an edit.
    if (!isExtendSelectionModifier(modifierFlags))
        return;
    if (isAlternateModifier(modifierFlags)) {
        // The time and pitch under the previous point stay under the pointer.
        const float previousX = x - dx;
        const float previousY = y - dy;
        // Time and pitch must be read before the zoom, which changes both scales. Afterwards they
        // are converted back to a position, and the view scrolls by the distance that position has
        // moved.
        const double time = (previousX - getRepOrigin().x) / getPixelsPerSecond();
        const float pitch = getPitchForY(previousY);
        const GNRect before = getVisibleRect();
        // The factor is exponential in pixels: 20 pixels give about 1.105 and 20 pixels back give
        // its inverse, so equal distances cancel out.
        zoom(std::pow(1.005f, dx), std::pow(1.005f, dy), 3);
        setSelectionFrame(GNRect {});
        const float newX = static_cast<float>(time * getPixelsPerSecond()) + getRepOrigin().x;
        const float newY = getYForPitch(pitch);
        if (auto* clip = dynamic_cast<GNClipView*>(getEnclosingClipView()))
            clip->scrollToPoint(before.origin.x + (newX - previousX), before.origin.y + (newY - previousY));
        return;
    }
    if (auto* clip = dynamic_cast<GNClipView*>(getEnclosingClipView())) {
        const GNRect visible = getVisibleRect();
        // The visible origin moves against the pointer, so the content goes along with it as if
        // held by hand.
        clip->scrollToPoint(visible.origin.x - dx, visible.origin.y - dy);
    }
}

// Applies one drag step to the notes through the edit that belongs to the zone fixed at the press.
// Most cases pass on the distance of this step only, so the melody adds up the changes over the
// drag.
void SVEditorView::dragHitRep(float x, float y, float dx, float dy, int32_t modifierFlags)
{
    SVMelody* melody = getCurrentMelody();
    if (!melody)
        return;
    // The y axis points down, so the sign is turned to make an upward drag positive. At 0.1 pixels
    // per cent, 10 pixels up are 100 cents. Without a scale the value is 0.
    const float cents = _pixelsPerCent > 0 ? -dy / _pixelsPerCent : 0;
    const bool vertical = std::fabs(dy) >= kLeastDragStep;
    const bool horizontal = std::fabs(dx) >= kLeastDragStep;
    SVMelodyNote* note = noteOf(_press.hitRep);
    const int32_t grid = getEffectiveSnapQuanta();
    switch (_press.hitZone) {
    case 3:
    case 4:
        // Separators move at the release; segment edges follow the drag.
        if (typeOf(_press.hitRep) == 21 && horizontal) {
            markChangingMelody();
            if (melody->moveSegmentStartOfSelectedNote(grid, dx / getPixelsPerSecond()))
                nameUndoStep("Moving Segment Separation", true);
        } else if (typeOf(_press.hitRep) == 22 && horizontal) {
            markChangingMelody();
            if (melody->moveSegmentEndOfSelectedNote(dx / getPixelsPerSecond()))
                nameUndoStep("Moving Segment Separation", true);
        }
        break;
    case 6:
        // A purely horizontal step normally changes no pitch. It is let through while the offset
        // from a copy drag is still waiting to be applied.
        if (!vertical && _press.pendingDragOffsetY == 0)
            break;
        if (isEditable() && (modifierFlags & (kAltFlag | kShiftFlag)) == (kAltFlag | kShiftFlag)
            && !_press.movedToNeighbourTrack) {
            // Alt+Shift: once past 2 pixels a varied copy of the selection
            // goes to the neighbour track above or below, and the rest of the
            // drag changes the copy's pitch.
            const float offset = y - _press.downPoint.y;
            if (std::fabs(offset) <= kCopyDragPixels)
                break;
            // An upward drag has a negative offset and picks the track in direction -1, a downward
            // one direction 1. The paste also makes the copy's rep current, which is why that rep
            // is fetched only afterwards.
            GNList* placed = pasteSelectionToParallelTrack(false, offset < 0 ? -1 : 1, true, true);
            RKDisplayRep* copy = getCurrentMelodyRep();
            // Without a copy the press ends here: the drag asked for a copy,
            // not for the source notes to move.
            _press.hitRep = placed && placed->getCount() > 0 && copy
                ? copy->findRepAtPoint(getHitRepTypes(), _press.downPoint.x, _press.downPoint.y)
                : nullptr;
            // The flag holds for the rest of the press, so there is at most one attempt to copy.
            // Later steps with Alt+Shift still down fall through to dragPitch, and the stored
            // offset lets it include the pixels used up before the copy.
            _press.movedToNeighbourTrack = true;
            _press.pendingDragOffsetY = offset;
            break;
        }
        dragPitch(x, y, y - dy);
        break;
    case 7:
        if (vertical) {
            markChangingMelody();
            melody->addToPitchDetectCorrectionOfSelectedNotes(cents);
            _press.accumulated += cents;
            // The name goes straight to the undo manager, without the closing flag that
            // nameUndoStep passes in the other cases. The release may still change the correction
            // and redetect the notes.
            if (GNUndoManager* manager = getArrangement() ? getArrangement()->getUndoManager() : nullptr)
                manager->setActionName(GNGetLocalizedString("Redetecting Note Pitch", "EditorWindow"));
        }
        break;
    case 8:
        if (vertical) {
            markChangingMelody();
            // 100 cents of upward drag add 0.5 to the rate. Zone 9 below uses the same scale with
            // the opposite sign, so dragging up lowers that rate.
            melody->addToNoteCurveAlignRateOfNotesToEdit(cents * 0.005f);
            nameUndoStep("Changing Pitch Modulation", true);
        }
        break;
    case 9:
        if (vertical) {
            markChangingMelody();
            melody->subtractFromNoteCurveWideAlignRateOfNotesToEdit(cents * 0.005f);
            nameUndoStep("Changing Pitch Drift", true);
        }
        break;
    case 10:
    case 11:
        if (horizontal)
            dragTime(x, y, dx);
        break;
    case 12:
        // A mainly vertical step changes the quantize ratio, where 100 cents of drag pass 50. Any
        // other step, including an exactly diagonal one, is taken as a beat assignment.
        if (std::fabs(dy) > std::fabs(dx)) {
            markChangingMelody();
            melody->changeQuantizeRatioOfNotesToEdit(getQuantizeMasterMelody(), cents * 0.5f);
            nameUndoStep("Changing Note Quantize", true);
        } else {
            dragBeatAssignment(x);
        }
        break;
    case 38:
        dragBeatAssignment(x);
        break;
    case 13:
        if (note && (_press.grabbedHandleStart || _press.grabbedHandleEnd) && (horizontal || vertical))
            dragHandle(note, dx, dy);
        break;
    case 14:
        if (vertical && note) {
            if (note->wantsFormantAdaption()) {
                markChangingMelody();
                melody->moveFormantOfNotesToEdit(cents);
                _press.accumulated += cents;
                nameUndoStep("Changing Note Formant", true);
            } else {
                // The refusal is only noted here. finishPress shows the alert once at the release,
                // so the drag is not interrupted and the message does not repeat at each step.
                _press.formantEditRefused = true;
            }
        }
        break;
    case 16:
        if (vertical)
            dragAmplitude(cents);
        break;
    case 18:
        if (vertical)
            dragAssignment(y);
        break;
    case 19:
        if (vertical) {
            markChangingMelody();
            melody->moveOriginalPitchCentreOfNotesToEdit(-cents);
            nameUndoStep("Changing Note Center", true);
        }
        break;
    case 31:
        if (allowsTransitionEditing() && vertical) {
            markChangingMelody();
            // This edit takes pixels, not cents, so the same hand movement has the same effect at
            // every vertical zoom.
            melody->scalePitchTransitionOfNotesToEdit(-dy);
            nameUndoStep("Changing Pitch Transition", true);
        }
        break;
    case 32:
        if (vertical) {
            markChangingMelody();
            melody->addToFormantTransitionOfNotesToEdit(cents * 0.001f);
            nameUndoStep("Changing Formant Transition", true);
        }
        break;
    case 33:
        if (vertical) {
            markChangingMelody();
            melody->addToAmpTransitionOfNotesToEdit(cents * 0.001f);
            nameUndoStep("Changing Amplitude Transition", true);
        }
        break;
    case 39:
        if (horizontal && note) {
            markChangingMelody();
            melody->correctNoteBeat(note, -dx / getPixelsPerSecond());
            nameUndoStep("Correcting Note Beat", true);
        }
        break;
    default:
        break;
    }
    // Nothing more to mark: each edit above marks the reps of the notes it
    // changed (and a rep that grows the view's bounds reports so), and the
    // update pass repaints their old and new places alone. Invalidating the
    // whole view here redrew every tile and blob in view on each step, so a
    // step cost as much as the notes on screen, however few were dragged.
    // The release still recomputes the bounds and repaints once.
}

void SVEditorView::dragPitch(float x, float y, float previousY)
{
    SVMelody* melody = getCurrentMelody();
    markChangingMelody();
    // The scrub position is set before the pitch changes and follows the pointer horizontally.
    // scrubToTime itself decides whether anything may play.
    if (getPixelsPerSecond() > 0)
        scrubToTime((x - getRepOrigin().x) / getPixelsPerSecond());
    const float pixelsPerCent = _pixelsPerCent > 0 ? _pixelsPerCent : 1;
    if (_press.pitchSnapMode != 0) {
        // After a copy drag the waiting offset is taken in once. With a press at 100, the copy
        // made at 97 and the next step at 95, the offset is -3 and the step counts 97 + 3 - 95 = 5
        // pixels, the full way from the press.
        const float cents = (previousY - _press.pendingDragOffsetY - y) / pixelsPerCent;
        _press.pendingDragOffsetY = 0;
        _press.accumulated += cents;
        const bool fallBack = GNPreferences::getSharedPreferences()->getBoolForKey(
            GNString::createWithCString("SVConsiderOriginalScaleNotesOnScaleSnap"));
        melody->transposeNotesToEdit(cents, _press.pitchSnapMode, fallBack, _toneScale, 0);
        // Only snapped drags set this flag. finishPress then folds the corrections left by the
        // drag into the melody, once, after the last step.
        _press.pitchCorrectionsPending = true;
    } else {
        const float cents = (previousY - y) / pixelsPerCent;
        _press.accumulated += cents;
        melody->transposeNotesToEdit(cents, 0, false, nullptr, 0);
    }
    nameUndoStep("Changing Note Pitch", true);
}

void SVEditorView::scrubToTime(double seconds)
{
    auto* application = dynamic_cast<SVSonavireApplication*>(GNApplication::getApplication());
    if (!application)
        return;
    // Playback starts at the first pitch step, not at the press, so a simple click stays silent.
    // Once the flag is set, later steps only move the running time.
    if (_press.mayScrub && !_press.scrubbing) {
        // A playback that runs already is the user's: it goes on as it is.
        if (GNAudioTimeManager::getSharedTimeManager()->isPlaying())
            return;
        application->setRunningSongTime(seconds);
        application->startPlayingWithMode(GNAudioTimeManager::PlayModeScrubbing);
        _press.scrubbing = true;
    }
    if (_press.scrubbing)
        application->setRunningSongTime(seconds);
}

void SVEditorView::stopScrubbing()
{
    auto* application = dynamic_cast<SVSonavireApplication*>(GNApplication::getApplication());
    // Stops only a playback that this press has started; one that was running already has not set
    // the flag and goes on.
    if (_press.scrubbing && application && GNAudioTimeManager::getSharedTimeManager()->isPlaying())
        application->stopPlayback();
    _press.scrubbing = false;
}

// Moves or stretches the notes in time. Without snapping, each step is passed on directly. With
// snapping, a feedback rectangle follows the pointer while the seconds add up, and the notes
// change only when a whole step has been passed.
void SVEditorView::dragTime(float x, float y, float dx)
{
    SVMelody* melody = getCurrentMelody();
    RKDisplayRep* rep = _press.hitRep;
    SVMelodyNote* note = noteOf(rep);
    const double seconds = dx / getPixelsPerSecond();
    const int32_t grid = getEffectiveSnapQuanta();
    const bool stretching = _press.hitZone == 11;
    markChangingMelody();
    bool changed = false;
    if (_press.snapStep == 0) {
        if (!stretching) {
            changed = melody->moveNotesToEditInTime(grid, seconds);
        } else if (_press.stretchList && _press.stretchList->getCount() > 0) {
            GNList* list = GNList::createWithList(_press.stretchList);
            // Around an anchor the vertical distance from the press is passed as well, at 0.002
            // per cent of pitch: 100 cents above the press give 0.2. The lower limit on the scale
            // prevents a division by zero. The snapped branch passes 0 instead.
            changed = _press.stretchAnchor
                ? melody->stretchNotesAroundNote(list, _press.stretchAnchor,
                      (_press.downPoint.y - y) / std::max(_pixelsPerCent, 0.001f) * 0.002f, grid, seconds)
                : melody->stretchNoteTimes(list, _press.stretchFromStart, grid, seconds);
        }
    } else if (note && _press.timeDragStep > 0) {
        // Feedback of the note at its dragged place; the notes themselves
        // move in whole steps.
        GNRect feedback = GNIsEmptyRect(_press.feedbackRect) ? rep->getTotalBounds() : _press.feedbackRect;
        if (stretching)
            feedback.size.width = std::max(5.0f, feedback.size.width + dx);
        else
            feedback.origin.x += dx;
        _press.feedbackRect = feedback;
        _press.timeDragAccumulator += seconds;
        if (std::fabs(_press.timeDragAccumulator) > _press.timeDragStep) {
            // The cast cuts towards zero, so both directions behave alike. With a step of 0.5 s
            // and 1.2 s collected, 2 steps are applied and 0.2 s stay for later; with -1.2 s it is
            // -2 steps and -0.2 s.
            const int32_t steps = static_cast<int32_t>(_press.timeDragAccumulator / _press.timeDragStep);
            if (!stretching) {
                int32_t quanta = _press.snapStep;
                // A bar has no fixed length in quanta, so it is looked up at the note's present
                // start. Four quarters stand in when there is no time track.
                if (quanta == -1) {
                    SVArrangement* arrangement = getArrangement();
                    SVTimeTrack* track = arrangement ? arrangement->getTimeTrack() : nullptr;
                    quanta = track ? track->getQuantaPerBarAtTime(note->getStartTime()) : kQuantaPerQuarter * 4;
                }
                changed = melody->moveNotesToEditByQuanta(steps * quanta, grid);
            } else if (_press.stretchList && _press.stretchList->getCount() > 0) {
                GNList* list = GNList::createWithList(_press.stretchList);
                const double stretch = steps * _press.timeDragStep;
                changed = _press.stretchAnchor
                    ? melody->stretchNotesAroundNote(list, _press.stretchAnchor, 0, grid, stretch)
                    : melody->stretchNoteTimes(list, _press.stretchFromStart, grid, stretch);
            }
            // The collected time is reduced only when the melody accepted the change. After a
            // refusal it stays, and the next step tries again with the whole distance. Clearing
            // the rectangle makes the feedback start anew from the rep's bounds.
            if (changed) {
                _press.timeDragAccumulator -= steps * _press.timeDragStep;
                _press.feedbackRect = GNRect {};
            }
        }
    }
    (void)x;
    if (changed) {
        if (RKDisplayRep* current = getCurrentMelodyRep())
            current->invalidateChildRepsOfType(2, typeNumber(kQuantizeType));
        nameUndoStep(stretching ? "Stretching Note Time" : "Moving Note Time", true);
    }
}

// A handle's tip moved by (dx, dy): its arm's length changes by the ratio of
// the new length to the old (each at least a pixel) and, where angles may
// be edited, its angle by the turn between them.
void SVEditorView::dragHandle(SVMelodyNote* note, float dx, float dy)
{
    SVMelody* melody = getCurrentMelody();
    const GNPoint anchor = _press.handleAnchor;
    const GNPoint before = _press.handleTip;
    const GNPoint after { before.x + dx, before.y + dy };
    const double oldLength = std::max(1.0, double(std::hypot(before.x - anchor.x, before.y - anchor.y)));
    const double newLength = std::max(1.0, double(std::hypot(after.x - anchor.x, after.y - anchor.y)));
    double turn = 0;
    // Both y differences are negated because the y axis points down, so a counterclockwise turn on
    // screen counts as positive.
    if (allowsTimeHandleAngleEditing())
        turn = std::atan2(-(after.y - anchor.y), after.x - anchor.x) - std::atan2(-(before.y - anchor.y), before.x - anchor.x);
    // The stored tip moves on even if the melody refuses the change, so the next ratio starts from
    // the pointer's last place. An arm going from 40 to 50 pixels gives 1.25.
    _press.handleTip = after;
    markChangingMelody();
    const bool back = dynamic_cast<SVEditorNoteBackHandleRep*>(_press.hitRep.get()) != nullptr;
    const char* name = back ? "Changing Note Decay" : "Changing Note Attack";
    // A back handle changes the decay of the pressed note alone. The other handle changes the
    // attack of all notes to edit, and grabbedHandleEnd tells which of its two tips was taken.
    bool changed = back ? melody->changeDecayOfNote(note, newLength / oldLength, turn)
                        : melody->changeAttackOfNotesToEdit(_press.grabbedHandleEnd, newLength / oldLength, turn);
    if (changed)
        if (GNUndoManager* manager = getArrangement() ? getArrangement()->getUndoManager() : nullptr)
            manager->setActionName(GNGetLocalizedString(name, "EditorWindow"));
}

void SVEditorView::dragBeatAssignment(float x)
{
    SVMelody* melody = getCurrentMelody();
    SVMelodyNote* note = noteOf(_press.hitRep);
    SVArrangement* arrangement = getArrangement();
    SVTimeTrack* track = arrangement ? arrangement->getTimeTrack() : nullptr;
    if (!note || !track || getPixelsPerSecond() <= 0)
        return;
    SVBarTimeDefinition* definition = track->getBarTimeDefinitionAtTime(note->getStartTime());
    const double tempo = definition ? definition->getTempo() : 120.0;
    // Turns the pixels since the press into quanta at the tempo of the note's start, or 120
    // without a definition. At 120, half a second is one quarter.
    const double q = (x - _press.downPoint.x) / getPixelsPerSecond() * kQuantaPerQuarter / 60.0 * tempo;
    const int32_t grid = std::max(_press.snapStep > 0 ? _press.snapStep : getSnapStepForZoom(0), kLeastBeatGrid);
    const int32_t a = note->getCurrentScorePositionQuanta();
    // Finds the nearest grid line, from which the lines on either side follow. With a grid of 96,
    // a note at 200 rounds to 192 and lies between 192 and 288; a note at 280 rounds to 288 and
    // has the same two neighbours. A note exactly on 192 gets 96 and 288.
    const int32_t g = static_cast<int32_t>(std::lround(static_cast<double>(a) / grid)) * grid;
    int32_t below = a - grid;
    int32_t above = a + grid;
    if (g > a) {
        below = g - grid;
        above = g;
    } else if (g < a) {
        below = g;
        above = g + grid;
    }
    // The note jumps only when the drag reaches a neighbouring line, and by one line per call.
    // From 200, a drag of 90 quanta reaches 290 and assigns 288; one of 50 changes nothing.
    int32_t target = a;
    if (a + q >= above)
        target = above;
    else if (a + q <= below)
        target = below;
    if (target == a)
        return;
    markChangingMelody();
    if (melody->moveNotesByQuanta(GNList::createWithObjects(note), target - a, grid)) {
        // After a successful move the distance is measured from here, so the same pixels do not
        // count twice. If the move fails, the start point stays and the next step tries again.
        _press.downPoint.x = x;
        nameUndoStep("Assigning Note Beat", true);
        setCurrentPosition(static_cast<float>(note->getStartTime()));
    }
}

void SVEditorView::dragAmplitude(float cents)
{
    SVMelody* melody = getCurrentMelody();
    markChangingMelody();
    // The amplitudes are recorded at the first step, before anything is scaled. The list is empty
    // at each press, as mouseDown replaces the whole press state.
    if (_press.startAmplitudes.empty()) {
        GNList* notes = melody->getNotesToEdit(true);
        for (int32_t i = 0; notes && i < notes->getCount(); ++i)
            _press.startAmplitudes.emplace_back(noteAt(notes, i), noteAt(notes, i)->getAmplitude());
    }
    // 100 cents of drag are a distance of 1, which doubles the amplitude from the start or halves
    // it downwards. In this zone the accumulated value holds that distance, not cents.
    const float step = cents * 0.01f;
    const float before = getAmplitudeDragFactor(_press.accumulated);
    const float after = getAmplitudeDragFactor(_press.accumulated + step);
    // The melody gets the ratio between the new and the previous factor, because its notes already
    // carry the previous one. The loop below then sets them to the exact value: a start of 0.8
    // goes to 1.6 at distance 1 and back to 0.8 at 0.
    melody->scaleAmplitudeOfNotesToEdit(after / before);
    _press.accumulated += step;
    // Each note's amplitude is its start value times the drag's whole
    // factor, so a drag back to the press gives the start values exactly
    // rather than a product of rounded ratios.
    for (auto& [note, start] : _press.startAmplitudes)
        if (note->getAmplitude() != std::max(0.0f, start * after))
            note->_setAmplitude(std::max(0.0f, start * after));
    nameUndoStep("Changing Note Amplitude", true);
}

void SVEditorView::dragAssignment(float y)
{
    SVMelody* melody = getCurrentMelody();
    const float pixelsPerCent = _pixelsPerCent > 0 ? _pixelsPerCent : 1;
    const float c = (_press.assignmentAnchorY - y) / pixelsPerCent;
    if (std::fabs(c) <= kAssignmentStepCents)
        return;
    // Rounds to whole steps, away from the anchor: 61 cents give 1 step, 160 give 2, and -61 give
    // -1. The threshold above makes sure that the result is not 0.
    const int32_t steps = c > 0 ? static_cast<int32_t>((c + 50) / 100) : static_cast<int32_t>((c - 50) / 100);
    // Placing the anchor 40 cents past the pointer keeps the assignment from flickering. After a
    // step up, the next one needs more than 100 cents further up, while going back needs more than
    // 20 cents down.
    _press.assignmentAnchorY = c > 0 ? y - kAssignmentAnchorCents * pixelsPerCent : y + kAssignmentAnchorCents * pixelsPerCent;
    markChangingMelody();
    melody->assignSelectedNotesToScaleStepsBy(steps);
    if (RKDisplayRep* current = getCurrentMelodyRep())
        current->invalidateChildRepsOfType(2, typeNumber(kAssignmentType));
    nameUndoStep("Assigning Note Pitch", true);
}

void SVEditorView::redisplayEdit()
{
    computeRepBounds();
    setNeedsDisplay();
}

// --- Release ---------------------------------------------------------------------------------

bool SVEditorView::mouseUp(float x, float y, int32_t modifierFlags)
{
    finishPress(x, y, modifierFlags);
    return true;
}

// Ends every kind of press. The edits that wait for the release come first, then the current
// position and the redetection, then alerts, and last the press state is reset, since the earlier
// parts still read the zone, the rep and the drag distances.
void SVEditorView::finishPress(float x, float y, int32_t modifierFlags)
{
    RKDisplayRep* current = getCurrentMelodyRep();
    // The edits of a drag may have replaced reps. One that is no longer below the current melody's
    // rep is forgotten here, before its note or type is read.
    if (_press.hitRep && (!current || !current->containsRep(_press.hitRep)))
        _press.hitRep.reset();
    _press.stretchList.reset();
    _press.stretchAnchor.reset();
    stopScrubbing();
    finishTempoEdit();
    if (_press.rubberBandActive) {
        // The frame is applied to the selection before it is cleared, and before the code below
        // asks for the selected notes.
        applySelectionFrame(false);
        setSelectionFrame(GNRect {});
    }
    _press.feedbackRect = GNRect {};

    SVMelody* melody = getCurrentMelody();
    if (melody && current && isOneOf(_press.hitZone, { 3, 4 }) && typeOf(_press.hitRep) == 13
        && std::fabs(x - _press.downPoint.x) > 0.1f && getPixelsPerSecond() > 0) {
        // The separation before the note moves where the drag let it go.
        markChangingMelody();
        // The separation moves once, by the whole distance from press to release, since dragHitRep
        // leaves this rep type alone. A release within 0.1 pixels of the press counts as a click
        // and moves nothing.
        GNList* moved = melody->splitNoteIfPossible(noteOf(_press.hitRep), (x - _press.downPoint.x) / getPixelsPerSecond(),
            getEffectiveSnapQuanta());
        if (moved && moved->getCount() > 0) {
            applyPitchDetectCorrection(moved);
            nameUndoStep("Moving Note Separation", true);
        }
    }
    if (melody && current) {
        // For the time zones a rubber band selection is replaced by the run of notes that the
        // melody reports for the selected range. The list is copied before the reps are
        // deselected, as that changes the selection it comes from.
        if (!_press.hitRep && _press.rubberBandActive && isOneOf(_press.hitZone, { 10, 11 })
            && melody->getSelectedNotes()->getCount() > 0) {
            GNList* run = GNList::createWithList(melody->_getMelodyNotesInSelectionRange(true));
            current->deselectAllChildReps();
            current->selectChildRepsOfItems(getHitRepTypes(), run);
        }
        if (_press.grabbedHandleStart || _press.grabbedHandleEnd)
            melody->finishTimeHandleEdit();
        // This runs after the drag's last step and before the inspectors and the view are
        // refreshed, so they show the folded values.
        if (_press.pitchCorrectionsPending) {
            foldPitchCorrections(melody);
            _press.pitchCorrectionsPending = false;
        }
    }

    // The current position: the first note edited, else the release point.
    if (!(modifierFlags & kControlFlag) && !_press.zoomDrag && getPixelsPerSecond() > 0) {
        SVMelodyNote* first = melody ? melody->getFirstNoteToEdit() : nullptr;
        const double time = first ? first->getStartTime() : (x - getRepOrigin().x) / getPixelsPerSecond();
        setCurrentPosition(static_cast<float>(std::max(0.0, time)));
    }

    SVMelodyNote* hitNote = noteOf(_press.hitRep);
    // Only a correction of more than one cent leads to a new detection; a click without a real
    // drag leaves the notes as they were.
    if (_press.hitZone == 7 && melody && hitNote && std::fabs(hitNote->getPitchDetectCorrection()) > 1) {
        // The steps are added with their signs, so a jitter up and down cancels. Last steps of 6
        // and 7 pixels downwards make 13 and set -1200 cents, an octave down; the same upwards
        // sets 1200. The correction must be set before the detection that follows.
        const float flick = _press.dragRing[0] + _press.dragRing[1];
        if (flick > kFlickPixels)
            melody->setPitchDetectCorrectionOfSelectedNotes(-1200);
        else if (flick < -kFlickPixels)
            melody->setPitchDetectCorrectionOfSelectedNotes(1200);
        redetectSelectedNotes();
    }
    if (_press.formantEditRefused) {
        _press.formantEditRefused = false;
        GNApplication::runAlertPanel(GNGetLocalizedString("Edit Formants", "EditorWindow"),
            GNGetLocalizedString("The selected Play Algorithm doesn't support Formant Changes!", "EditorWindow"),
            GNGetLocalizedString("OK", "EditorWindow"), nullptr, nullptr);
    }

    _press.zoomDrag = false;
    // The zone returns to the tool's own number before the cursor is updated, so the next gesture
    // does not begin with the zone of this one.
    _press.hitZone = getTool();
    updateCursorAtPoint(x, y, modifierFlags);
    _press.accumulated = 0;
    _press.pastingMelody.reset();
    _press.dragging = false;
    _press.handled = false;
    refreshInspectors(0);
    redisplayEdit();
}

// --- Tempo points ----------------------------------------------------------------------------

void SVEditorView::grabTempoPoint(float x)
{
    SVArrangement* arrangement = getArrangement();
    SVTimeTrack* track = arrangement ? arrangement->getTimeTrack() : nullptr;
    if (!track || getPixelsPerSecond() <= 0)
        return;
    // A press does not have to hit the beat exactly: the nearest beat is taken if it lies within 4
    // pixels on screen, so the time tolerated shrinks as the view zooms in.
    const double beat = track->getNearestBeatTime(_press.downTime);
    if (std::fabs(static_cast<float>(beat) * getPixelsPerSecond() + getRepOrigin().x - x) > kTempoGrabPixels)
        return;
    SVBarTimeDefinition* definition = track->getBarTimeDefinitionAtTime(beat);
    if (!definition)
        return;
    if (_press.hitZone == kMoveTempoZone && definition->getQuantaForTime(kTempoGrabGrid, beat) == 0)
        return;
    _press.tempoGrab = true;
    _press.tempoDefinition = definition;
    // The state of the time track is saved once the grab is certain and before the first drag step
    // moves anything.
    arrangement->saveTimeTrackEditStart();
}

void SVEditorView::dragTempoPoint(float x, float previousX, int32_t modifierFlags)
{
    const float pixelsPerSecond = getPixelsPerSecond();
    if (pixelsPerSecond <= 0)
        return;
    const double from = (previousX - getRepOrigin().x) / pixelsPerSecond;
    const double to = (x - getRepOrigin().x) / pixelsPerSecond;
    // Each step moves the item from the previous pointer time to the present one; Alt passes false
    // as the last argument. A refused move ends the grab, and no further steps reach this method
    // during the press.
    if (!moveTimeItem(from, to, (modifierFlags & kAltFlag) == 0)) {
        _press.tempoGrab = false;
        return;
    }
    if (SVArrangement* arrangement = getArrangement())
        if (GNUndoManager* manager = arrangement->getUndoManager())
            manager->setActionName(GNGetLocalizedString("Changing Tempo", "EditorWindow"));
    redisplayRuler(false);
}

void SVEditorView::toggleTempoChangeAt(int32_t modifierFlags)
{
    SVArrangement* arrangement = getArrangement();
    SVTimeTrack* track = arrangement ? arrangement->getTimeTrack() : nullptr;
    if (!track)
        return;
    const bool moving = _press.hitZone == kMoveTempoZone;
    // The start state is saved before the toggle, as it would be too late afterwards. The failure
    // branch below applies the time track change only when this was done.
    const bool undoable = usesBeatSnap() || moving;
    if (undoable)
        arrangement->saveTimeTrackEditStart();
    GNList* changed = track->toggleBarPositionAtTime((modifierFlags & kAltFlag) == 0, _press.downTime);
    if (changed && changed->getCount() > 0) {
        bool done = true;
        // In the moving zone the melodies are retimed to the new tempo, which can fail. In the
        // defining zone the notes keep their times, and that branch reports no failure.
        if (moving)
            done = retimeMelodiesAfterTimeChange(nullptr, changed);
        else
            keepNoteTimesAfterTimeChange(changed);
        if (!done && undoable) {
            arrangement->applyTimeTrackChange();
            runEditorAlert(GNGetLocalizedString("Time Change", "EditorWindow"),
                GNGetLocalizedString("This Time Change could not be Performed!", "EditorWindow"),
                GNGetLocalizedString("OK", "EditorWindow"), nullptr);
        }
        postTimeScaleDidChange();
        redisplayRuler(false);
    }
    setNeedsDisplay();
    nameUndoStep("Setting Tempo Change", true);
}

void SVEditorView::finishTempoEdit()
{
    _press.tempoGrab = false;
    _press.tempoDefinition.reset();
    // This runs at every release that reaches finishPress, also after presses that touched no
    // tempo, so a true result ends it quietly. Only a false one applies the time track change,
    // tells the listeners and shows the alert.
    if (adaptNotesToChangedTimeItems())
        return;
    if (SVArrangement* arrangement = getArrangement()) {
        arrangement->applyTimeTrackChange();
        postTimeScaleDidChange();
    }
    runEditorAlert(GNGetLocalizedString("Time Change", "EditorWindow"),
        GNGetLocalizedString("This Time Change could not be Performed!", "EditorWindow"),
        GNGetLocalizedString("OK", "EditorWindow"), nullptr);
}

int32_t SVEditorView::runViewAlert(GNString* title, GNString* message, GNString* button)
{
    return runEditorAlert(title, message, button, nullptr);
}

// --- Redetection -----------------------------------------------------------------------------

int32_t SVEditorView::redetectSelectedNotes()
{
    SVMelody* melody = getCurrentMelody();
    GNList* selected = melody ? GNList::createWithList(melody->getSelectedNotes()) : nullptr;
    if (!selected || selected->getCount() == 0)
        return 0;
    SVSourceWave* wave = noteAt(selected, 0)->getSourceWave();
    if (!wave || !melody->hasOnlyDetectedSourceWaves()) {
        melody->setPitchDetectCorrectionOfSelectedNotes(0);
        return 0;
    }
    redetectNotes(selected, 0);
    return 3;
}

void SVEditorView::redetectNotes(GNList* notes, int32_t modifierFlags)
{
    SVMelody* melody = getCurrentMelody();
    if (!melody || !notes || notes->getCount() == 0)
        return;
    // The first note's wave stands for the call, as the pitch curve is updated for one wave at a
    // time.
    SVSourceWave* wave = noteAt(notes, 0)->getSourceWave();
    // Notes of another source wave only lose their correction.
    GNList* own = GNList::create();
    for (int32_t i = 0; i < notes->getCount(); ++i) {
        SVMelodyNote* note = noteAt(notes, i);
        if (note->getSourceWave() == wave)
            own->addObject(note);
        else
            note->_setPitchDetectCorrection(0);
    }
    if (!wave || own->getCount() == 0)
        return;
    if (SVDetectSoundfileParameters* parameters = wave->getDetectParameters()) {
        // The detection range widens to the notes' frequencies.
        for (int32_t i = 0; i < own->getCount(); ++i) {
            SVMelodyNote* note = noteAt(own, i);
            // Pitch is in cents, so 1200 more double the frequency: 6900 cents give about 440 Hz.
            const float hertz = 8.1757989f
                * std::pow(2.0f, (note->getPitchOffset() + note->getPitch()) / 1200.0f);
            // The limits are only widened, with a margin of 5 percent: a note at 440 Hz above the
            // high limit raises it to 462, and one below the low limit lowers it to 418. This has
            // to happen before the pitch curve is updated.
            if (hertz > parameters->getHighPitchLimit())
                parameters->setHighPitchLimit(hertz * 1.05f);
            if (hertz < parameters->getLowPitchLimit())
                parameters->setLowPitchLimit(hertz * 0.95f);
        }
    }
    SVSourceWave::updatePitchCurveForNotes(wave, own, _useCombFilterOnRedetection, _useSuboctaveOnRedetection,
        (modifierFlags & kAltFlag) != 0);
    // The corrections are cleared only after the pitch curve update, so a value that finishPress
    // has just set is still in the notes while it runs. Each note is then analyzed anew without a
    // correction.
    for (int32_t i = 0; i < own->getCount(); ++i) {
        SVMelodyNote* note = noteAt(own, i);
        note->_setPitchDetectCorrection(0);
        note->analyzeDetectedNote();
    }
    // The melody is told once for all redetected notes, after the last one has been analyzed, so
    // it does not see a half finished set.
    melody->notesDidChange(own, 3, 1);
    setNeedsDisplay();
}
