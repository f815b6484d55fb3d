/*
 * Shows an arrangement's melodies as display reps over a musical or clock-time grid and follows
 * the transport with a play cursor. Times become pixels through _pixelsPerSecond and the rep
 * origin, which snapping, scrolling and the grid walk share. Between activate and deactivate the
 * view listens to the transport: a start runs a repeating timer whose action moves the cursor, a
 * stop ends it. The cursor is painted over saved pixels, so code that repaints under it has to
 * restore or forget that strip first. Tool and inspector actions arrive by name, and the
 * inspector's values go to the current melody.
 */
#include "Common/UserInterface/SVDazuView.h"

#include "Common/Model/SVNotesPasteboard.h"

#include "Common/UserInterface/SVDazuViewController.h"

#include "Common/Model/RKDisplayRep.h"
#include "Common/Model/RKDisplayedItem.h"
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVPlayAlgorithmParams.h"
#include "Common/Model/SVPreferences.h"
#include "Common/Model/SVTimeMarker.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVTimeTrackClient.h"
#include "Common/UserInterface/SVArrangementDocument.h"
#include "Common/UserInterface/SVDazuRulerView.h"
#include "Common/UserInterface/SVDazuViewController.h"
#include "Common/UserInterface/SVInspector.h"
#include "Common/UserInterface/SVSonavireApplication.h"

#include "GNAudio/GNAudioDevice.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNMidiPort.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNMidiQueue.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNClipView.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNTimer.h"
#include "GNUserInterface/GNView.h"
#include "GNUserInterface/GNViewController.h"
#include "GNUserInterface/GNWindow.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

GN_DEFINE_CLASS(SVDazuView, RKRepresentationView) { }

namespace {

constexpr const char* kShowPlayPositionAction = "SVShowPlayPositionAction";
constexpr const char* kSelectToolAction = "SVSetSelectToolAction";
constexpr const char* kRecordingExternalTempoNotification = "SVRecordingExternalTempoEnabledChangedNotification";
constexpr const char* kTogglePreviousToolAction = "SVTogglePreviousToolAction";
// The rubber band follows the pointer at most this often.
constexpr double kSelectionFrameInterval = 0.07;
// The follow timer never ticks faster than this.
constexpr double kShortestFollowInterval = 0.05;
// Snap lines closer than this are thinned out.
constexpr float kNarrowestSnapSpacing = 10.0f;
// Mouse snap steps narrower than this are doubled.
constexpr float kNarrowestSnapStep = 6.0f;

// The tools and the actions that select them.
struct ToolAction {
    int32_t tool;
    const char* action;
};
// performAction and validateAction both search this table, so an entry makes an action valid and
// performable at once.
constexpr ToolAction kToolActions[] = {
    { 0, "SVSetSelectToolAction" },
    { 3, "SVSetNoteSeparationToolAction" },
    { 4, "SVSetSegmentSeparationToolAction" },
    { 5, "SVSetRhythmNoteSeparationToolAction" },
    { 6, "SVSetEditPitchToolAction" },
    { 7, "SVSetCorrectDetectedPitchToolAction" },
    { 8, "SVSetPitchAlignToolAction" },
    { 9, "SVSetPitchWideAlignToolAction" },
    { 10, "SVSetEditTimeToolAction" },
    { 11, "SVSetEditTimeStretchToolAction" },
    { 12, "SVSetEditQuantizeToolAction" },
    { 13, "SVSetEditTimeHandleToolAction" },
    { 14, "SVSetEditFormantToolAction" },
    { 16, "SVSetEditAmplitudeToolAction" },
    { 17, "SVSetEditMuteToolAction" },
    { 18, "SVSetEditPitchAssignmentToolAction" },
    { 19, "SVSetCorrectPitchCenterToolAction" },
    { 31, "SVSetEditPitchTransitionToolAction" },
    { 32, "SVSetEditFormantTransitionToolAction" },
    { 33, "SVSetEditAmpTransitionToolAction" },
    { 34, "SVSetEditScoreTimeToolAction" },
    { 35, "SVSetDefineScoreTimeToolAction" },
    { 38, "SVSetAssignScoreNoteToolAction" },
    { 39, "SVSetMoveNoteAnchorToolAction" },
    { 41, "SVSetPlayAlgoToolAction" },
    { 42, "SVSetMidiSendToolAction" },
    { 43, "SVSetCorrectDefinitionToolAction" },
};

// Follow settings of the application: follow the cursor, smoothly or page
// by page.

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

float bottomEdge(GNRect rect)
{
    return rect.origin.y + rect.size.height;
}

bool isNamed(GNString* name, const char* text)
{
    return name && name->isEqualToCString(text);
}

// The tools that work on the score keep the musical grid in clock-time displays.
bool toolKeepsMusicalGrid(int32_t tool)
{
    return tool == 12 || tool == 34 || tool == 35 || tool == 38 || tool == 39;
}

RKDisplayRep* repAt(GNList* reps, int32_t index)
{
    return static_cast<RKDisplayRep*>(reps->getObjectAtIndex(index));
}

// Compares by identity and order: the same two objects in swapped order count as different.
bool sameObjects(GNList* a, GNList* b)
{
    if (a->getCount() != b->getCount())
        return false;
    for (int32_t i = 0; i < a->getCount(); ++i)
        if (a->getObjectAtIndex(i) != b->getObjectAtIndex(i))
            return false;
    return true;
}

// Takes the reference itself so that it is empty afterwards; setSelectionFrame relies on an empty
// reference to know that no timer is pending.
void invalidateTimer(GNRef<GNTimer>& timer)
{
    if (GNTimer* running = timer.get()) {
        running->invalidate();
        timer.reset();
    }
}

} // namespace

SVDazuView::SVDazuView() = default;
SVDazuView::~SVDazuView() = default;

void SVDazuView::initObject()
{
    RKRepresentationView::initObject();
    _toolAction = str(kSelectToolAction);
    _previousToolAction = _toolAction;
    _shownRepTypes = GNList::allocAndInit();
    _hitRepTypes = GNList::allocAndInit();
    // Without loaded preferences (a tool, a test) the defaults stand.
    if (GNPreferences* preferences = GNPreferences::getSharedPreferences())
        readNewArrangementPreferences(preferences);
    // These observations last as long as the view does, unlike the transport and MIDI ones, which
    // activate adds and deactivate removes. An inactive view therefore still follows changes of
    // scale and appearance.
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    center->addObserver(this, str("GNAppearanceDidChangeNotification"), nullptr);
    center->addObserver(this, SVMelody::getTimeRangeDidChangeNotificationName(), nullptr);
    center->addObserver(this, str(kRecordingExternalTempoNotification), nullptr);
    // Only the view's own arrangement counts (handleDazuViewNotification).
    center->addObserver(this, SVArrangement::getToneScaleDidChangeNotificationName(), nullptr);
    center->addObserver(this, SVArrangement::getTimeScaleDidChangeNotificationName(), nullptr);
    center->addObserver(this, SVArrangement::getTimeScaleDidTempChangeNotificationName(), nullptr);
}

// Presence is tested before a value is read, so a missing key leaves the member at its default
// instead of turning it off. The pitch snap preference is a plain flag here and becomes mode 3 or
// 0.
void SVDazuView::readNewArrangementPreferences(GNPreferences* preferences)
{
    if (auto* mode = dynamic_cast<GNNumber*>(preferences->getObjectForKey(str("NewArrangementBackgroundShowsBarsAndBeats"))))
        _timeDisplayMode = mode->getIntValue();
    if (preferences->getObjectForKey(str("NewArrangementPitchSnapActive")))
        _pitchSnapMode = preferences->getBoolForKey(str("NewArrangementPitchSnapActive")) ? 3 : 0;
    if (preferences->getObjectForKey(str("NewArrangementBeatSnapActive")))
        _isBeatSnapActive = preferences->getBoolForKey(str("NewArrangementBeatSnapActive"));
}

void SVDazuView::releaseObjects()
{
    // The inspector goes first, while the rest of the view is still intact, because setInspector
    // removes its view and disconnects it.
    setInspector(nullptr);
    endKeyPlaying();
    _stepInputNote.reset();
    invalidateTimer(_midiRecordingTimer);
    _recordingNote.reset();
    // The timers call back with a plain pointer to this view: they stop first.
    invalidateTimer(_followTimer);
    invalidateTimer(_selectionFrameTimer);
    // This drops the playback observations as well, so the flag has to fall with them; left set,
    // it would make a later activate skip registering.
    GNNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
    _observesPlayback = false;
    _isActive = false;
    forgetCursorStrip();
    _currentMelodyRep = nullptr;
    _sparedReps.reset();
    _shownRepTypes.reset();
    _hitRepTypes.reset();
    _toolAction.reset();
    _previousToolAction.reset();
    RKRepresentationView::releaseObjects();
}

// --- Melodies ------------------------------------------------------------------

SVArrangement* SVDazuView::getArrangement()
{
    // The arrangement is reached through window, window controller and document, so a view outside
    // a window has none. Callers therefore test for null and fall back to a neutral answer.
    auto* document = dynamic_cast<SVArrangementDocument*>(getDocument());
    return document ? document->getArrangement() : nullptr;
}

GNDocument* SVDazuView::getDocument()
{
    GNViewController* controller = getWindowController();
    return controller ? controller->getDocument() : nullptr;
}

RKToneScale* SVDazuView::getToneScale()
{
    SVArrangement* arrangement = getArrangement();
    return arrangement ? arrangement->getToneScale() : nullptr;
}

// Called when the view's own arrangement reports a new tone scale; the base has nothing to
// refresh.
void SVDazuView::toneScaleDidChange() { }

void SVDazuView::releaseDisplay() { }

GNViewController* SVDazuView::getWindowController()
{
    GNWindow* window = findWindow();
    return window ? window->getWindowController() : nullptr;
}

SVMelody* SVDazuView::getCurrentMelody()
{
    // Null as well when the current rep displays something other than a melody.
    return _currentMelodyRep ? dynamic_cast<SVMelody*>(_currentMelodyRep->getDisplayedItem()) : nullptr;
}

// With no rep from here setDisplayedMelodies skips the melody, so a view that is to show melodies
// has to override this.
GNOwned<RKDisplayRep> SVDazuView::createRootRepForMelody(SVMelody*)
{
    return nullptr;
}

// Updates the root reps by difference. With A and B shown and B and C given, A's rep is removed, B
// keeps its rep, and C gets a new one at the end. A null list removes every root rep. The same
// melodies in another order do not move existing reps.
void SVDazuView::setDisplayedMelodies(GNList* melodies)
{
    if (melodies && isShowingExactly(melodies))
        return;
    // The loop walks a copy, so it does not depend on what remove() does to the root list itself.
    GNList* roots = GNList::createWithList(getRootReps());
    // Reps of melodies no longer shown go; remove() may release them.
    for (int32_t i = roots->getCount() - 1; i >= 0; --i) {
        RKDisplayRep* rep = repAt(roots, i);
        if (!melodies || !melodies->containsObjectIdenticalTo(rep->getDisplayedItem()))
            rep->remove();
    }
    for (int32_t i = 0; melodies && i < melodies->getCount(); ++i) {
        auto* melody = dynamic_cast<SVMelody*>(melodies->getObjectAtIndex(i));
        if (!melody || getRootRepForItem(melody))
            continue;
        GNOwned<RKDisplayRep> rep = createRootRepForMelody(melody);
        if (!rep)
            continue;
        // The rep gets its item and view before it joins the list and is invalidated, since
        // invalidation reports upward and passes down from it. The root list has to hold it from
        // then on, because the local owner goes at the end of the pass.
        rep->setDisplayedItem(melody);
        rep->setView(this);
        getRootReps()->addObject(rep.get());
        rep->invalidate(RKDisplayRep::InvalidAll, RKDisplayRep::ReportUpward | RKDisplayRep::PassDown);
    }
    computeRepBounds();
    setNeedsFullUpdate();
    setNeedsDisplay();
}

GNList* SVDazuView::getDisplayedMelodies()
{
    GNList* melodies = GNList::create();
    GNList* roots = getRootReps();
    for (int32_t i = 0; roots && i < roots->getCount(); ++i)
        if (auto* melody = dynamic_cast<SVMelody*>(repAt(roots, i)->getDisplayedItem()))
            melodies->addObject(melody);
    return melodies;
}

bool SVDazuView::isShowingExactly(GNList* melodies)
{
    // A null list never matches, so setDisplayedMelodies(nullptr) always goes on to remove what is
    // shown.
    return melodies && sameObjects(getDisplayedMelodies(), melodies);
}

void SVDazuView::setCurrentMelody(SVMelody* melody)
{
    setCurrentRep(melody ? getRootRepForItem(melody) : nullptr);
}

// A change of melody runs the same hooks as a change of tool, with old and new tool equal, so
// overrides of these hooks must not assume that the numbers differ. The previous rep is handed to
// prepareToolChange, and the notification is posted after the hooks are done.
bool SVDazuView::setCurrentRep(RKDisplayRep* rep)
{
    RKDisplayRep* previous = _currentMelodyRep;
    const bool changed = RKRepresentationView::setCurrentRep(rep);
    // Read back from the base instead of taken from the argument, so that the member follows what
    // the base really made current.
    _currentMelodyRep = getCurrentRep();
    if (changed) {
        prepareToolChange(previous, _tool, _tool);
        updateRepresentationTypes();
        toolDidChange(_tool, _tool);
        GNNotificationCenter::getDefaultCenter()->postNotificationWithName(
            str("CurrentMelodySelectionDidChangeNotification"), this);
    }
    return changed;
}

// Walks the melody's notes and keeps those that are selected, so the result is in the melody's
// note order and not in the order of selection. The list is a new one on each call, and empty
// without a current melody.
GNList* SVDazuView::getSelectedNotes()
{
    GNList* notes = GNList::create();
    SVMelody* melody = getCurrentMelody();
    if (!melody || !_currentMelodyRep->getSelectedChildReps())
        return notes;
    GNList* items = _currentMelodyRep->getSelectedItems();
    GNList* all = melody->getNotes();
    for (int32_t i = 0; all && i < all->getCount(); ++i)
        if (items->containsObjectIdenticalTo(all->getObjectAtIndex(i)))
            notes->addObject(all->getObjectAtIndex(i));
    return notes;
}

// --- Tools ------------------------------------------------------------------------

void SVDazuView::setTool(int32_t tool, GNString* actionName)
{
    // Choosing the current tool again changes nothing, so the previous tool survives and a toggle
    // still leads back to it.
    if (tool == _tool)
        return;
    const int32_t oldTool = _tool;
    // Old and new change places here, which makes the toggle action its own reverse: from tool 6
    // with 0 before it, one toggle gives tool 0 with 6 before it, and the next returns to 6.
    _previousTool = _tool;
    _previousToolAction = _toolAction;
    _tool = tool;
    _toolAction = actionName;
    // A copy is compared, as updateRepresentationTypes may alter the list in place. The full
    // update is left out when the tools show the same rep types.
    GNList* shownBefore = GNList::createWithList(_shownRepTypes);
    prepareToolChange(_currentMelodyRep, oldTool, tool);
    updateRepresentationTypes();
    if (!sameObjects(shownBefore, _shownRepTypes))
        setNeedsFullUpdate();
    toolDidChange(tool, oldTool);
    // Has to follow the assignment of _tool: in a clock-time display, going to tool 12, 34, 35, 38
    // or 39 brings the musical grid back, and leaving it removes the grid again.
    updateTimeGridMode();
    updateInspector();
    setNeedsDisplay();
}

void SVDazuView::setCurrentTool(int32_t tool)
{
    // No action name is recorded, so a later toggle back to this tool passes a null name as well.
    setTool(tool, nullptr);
}

// Runs when _tool already holds the new number but the rep types are still the old ones.
void SVDazuView::prepareToolChange(RKDisplayRep*, int32_t, int32_t) { }

// Runs after the rep types were updated. The new tool comes first here, whereas prepareToolChange
// takes the old one first.
void SVDazuView::toolDidChange(int32_t, int32_t) { }

void SVDazuView::updateRepresentationTypes() { }

// --- Actions ----------------------------------------------------------------------

GNList* SVDazuView::getExcludedActions()
{
    // One shared empty list, created on first use and detached so that it is never released;
    // callers must not add to it. Names in an override's list skip this class's handling in
    // performAction and validateAction and go straight to the base.
    static GNList* const empty = GNList::allocAndInit().detach();
    return empty;
}

void SVDazuView::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    if (name && !getExcludedActions()->containsObject(name)) {
        if (isNamed(name, kShowPlayPositionAction)) {
            showPlayPosition();
            return;
        }
        if (isNamed(name, kTogglePreviousToolAction)) {
            // The local reference keeps the name alive: setTool overwrites _previousToolAction
            // before it stores its argument, which could otherwise release the very string being
            // passed.
            GNRef<GNString> previousAction = _previousToolAction;
            setTool(_previousTool, previousAction);
            return;
        }
        for (const ToolAction& entry : kToolActions)
            if (isNamed(name, entry.action)) {
                setTool(entry.tool, name);
                return;
            }
        if (performTimeLineAction(name))
            return;
        // An action that does not validate falls through to the base class instead of being
        // swallowed.
        if (isNamed(name, "SVPasteNotePitchesAction") && validateAction(name)) {
            pastePitches();
            setUndoActionName(GNGetLocalizedString("Pasting Pitches", "EditorWindow"), true);
            return;
        }
    }
    RKRepresentationView::performAction(action);
}

void SVDazuView::pastePitches()
{
    SVMelody* melody = getCurrentMelody();
    if (isDefinitionEditor() || isCorrectingDefinition() || !melody)
        return;
    // Results 1 and 2 each choose an alert text and other results pass without one. The inspectors
    // are refreshed in either case.
    const int32_t result = SVMelody::pasteNotePitchesFromPasteboard(melody);
    const char* message = result == 1 ? "Nothing to paste!" : result == 2 ? "Nothing to replace!" : nullptr;
    if (message)
        runViewAlert(GNGetLocalizedString("Paste Pitches", "EditorWindow"), GNGetLocalizedString(message, "EditorWindow"),
            GNGetLocalizedString("OK", "EditorWindow"));
    refreshInspectors(0);
}

bool SVDazuView::validateAction(GNString* actionName)
{
    // For an excluded or null name the base class alone decides, matching the route such a name
    // takes in performAction.
    if (!actionName || getExcludedActions()->containsObject(actionName))
        return RKRepresentationView::validateAction(actionName);
    if (isNamed(actionName, kShowPlayPositionAction) || isNamed(actionName, kTogglePreviousToolAction))
        return true;
    for (const ToolAction& entry : kToolActions)
        if (isNamed(actionName, entry.action))
            return true;
    // The call's result says whether the name is a time line action at all; whether it may run
    // comes back in valid. Mixing up the two would let the base answer for a disabled time line
    // action.
    if (bool valid = false; validateTimeLineAction(actionName, &valid))
        return valid;
    if (isNamed(actionName, "SVPasteNotePitchesAction")) {
        SVMelody* melody = getCurrentMelody();
        // Pasting needs both a record on the pasteboard and at least one selected note to receive
        // the pitches.
        return SVNotesPasteboard::isRecordPresent() && melody && melody->getSelectedNotes()->getCount() > 0;
    }
    return RKRepresentationView::validateAction(actionName);
}

// --- Snapping ---------------------------------------------------------------------

bool SVDazuView::usesClockTimeForTool()
{
    // Display modes 1 and 2 ask for clock time, but variable tempo editing or a score tool
    // overrides them: mode 1 with tool 10 gives clock time, mode 1 with tool 34 the musical grid.
    return (_timeDisplayMode == 1 || _timeDisplayMode == 2) && !_forcesMusicalGrid && !toolKeepsMusicalGrid(_tool);
}

int32_t SVDazuView::getSnapQuanta()
{
    // Clock time only masks the snap value; _snapQuanta keeps it for the return to the musical
    // grid.
    return usesClockTimeForTool() ? 0 : _snapQuanta;
}

void SVDazuView::setSnapQuanta(int32_t quanta)
{
    _snapQuanta = quanta;
    setNeedsFullUpdate();
    setNeedsDisplay();
    refreshInspectors(1);
}

int32_t SVDazuView::getEffectiveSnapQuanta()
{
    if (!allowsSnapping())
        return 0;
    const int32_t snap = getSnapQuanta();
    // Negative values, the bar snap -1 included, become a quarter here, so callers get zero or a
    // positive step.
    return snap < 0 ? kQuantaPerQuarter : snap;
}

bool SVDazuView::allowsSnapping()
{
    return true;
}

bool SVDazuView::supportsBeatSnap()
{
    return true;
}

bool SVDazuView::isBeatSnapActive()
{
    if (usesClockTimeForTool())
        return false;
    // In a view without a beat snap of its own, a snap value other than zero stands for the
    // switch.
    return supportsBeatSnap() ? _isBeatSnapActive : _snapQuanta != 0;
}

void SVDazuView::setBeatSnapActive(bool active)
{
    _isBeatSnapActive = active;
    setNeedsFullUpdate();
    setNeedsDisplay();
}

bool SVDazuView::isBeatSnapActiveForModifiers(int32_t modifierFlags)
{
    // Holding Alt turns the snap off for one gesture without touching the stored setting.
    return isAlternateModifier(modifierFlags) ? false : isBeatSnapActive();
}

bool SVDazuView::usesBeatSnap()
{
    return isBeatSnapActive();
}

bool SVDazuView::isNoteAdaptionActive()
{
    if (usesClockTimeForTool())
        return false;
    // The setting belongs to the document, so a view without one answers false, as it does under
    // clock time.
    auto* document = dynamic_cast<SVArrangementDocument*>(getDocument());
    return document && document->isNoteAdaptionToTempoActive();
}

bool SVDazuView::usesNoteAdaption()
{
    return isNoteAdaptionActive();
}

bool SVDazuView::isNoteAdaptionOff()
{
    return !isNoteAdaptionActive();
}

bool SVDazuView::isPitchSnapToScale()
{
    return false;
}

bool SVDazuView::usesPitchSnap()
{
    return isPitchSnapToScale();
}

void SVDazuView::setVariableTempoEditing(bool flag)
{
    // Takes effect wherever usesClockTimeForTool is next asked; nothing is invalidated here.
    _forcesMusicalGrid = flag;
}

// Finds the step for mouse snapping at the present zoom: a fraction of the snap value, doubled
// until it is wide enough on screen. Zero means no snapping, as when Alt is held in a view that
// supports beat snap.
int32_t SVDazuView::getSnapStepForZoom(int32_t modifierFlags)
{
    if (supportsBeatSnap() && !isBeatSnapActiveForModifiers(modifierFlags))
        return 0;
    int32_t step = _snapQuanta;
    // A bar snap (-1) steps by quarters, and no snap or another negative value by 768. A positive
    // value is halved when 3 does not divide it and quartered when 3 does: 64 gives 32, 96 gives
    // 24.
    if (step < 1)
        step = step == -1 ? kQuantaPerQuarter : 768;
    else
        step = step % 3 != 0 ? step / 2 : step / 4;
    SVArrangement* arrangement = getArrangement();
    SVTimeTrack* track = arrangement ? arrangement->getTimeTrack() : nullptr;
    // The tempo at time 0 stands for the whole track, so the step does not change along the time
    // line.
    SVBarTimeDefinition* definition = track ? track->getBarTimeDefinitionAtTime(0) : nullptr;
    if (!definition || step <= 0)
        return step;
    const double secondsPerQuarter = definition->getSecondsPerQuarter();
    // The step's width in pixels. At 50 pixels per second and 0.5 seconds per quarter, a step of a
    // sixteenth of a quarter is 1.56 pixels wide; two doublings take it to 6.25 and make the step
    // four times as large.
    double width = _pixelsPerSecond * secondsPerQuarter / (static_cast<double>(kQuantaPerQuarter) / step);
    // A step that cannot widen would never reach the limit.
    while (width < kNarrowestSnapStep && width > 0 && step < (1 << 24)) {
        width *= 2;
        step *= 2;
    }
    return step;
}

// Turns a pointer position into a song time on the grid: x to seconds, seconds to quanta with the
// snap applied, then the drag offsets, then back to seconds. Answers 0 without a time track or a
// positive scale.
float SVDazuView::getSnappedTimeForX(float x)
{
    SVArrangement* arrangement = getArrangement();
    SVTimeTrack* track = arrangement ? arrangement->getTimeTrack() : nullptr;
    if (!track || _pixelsPerSecond <= 0)
        return 0;
    double t = (x - getRepOrigin().x) / _pixelsPerSecond;
    int32_t snap = getSnapQuanta();
    if (!usesBeatSnap() && !usesNoteAdaption())
        snap = 0;
    else if (snap == -1) {
        // A bar start is not a fixed multiple of quanta, so the time moves to the nearest bar
        // first and is then converted with snap 0, which keeps it there.
        t = track->getNearestBarStartTime(t);
        snap = 0;
    } else if (snap < 0)
        snap = kQuantaPerQuarter;
    // The offset is added after snapping, so a dragged item keeps its distance from the grid
    // point: a pointer snapped to 480 with an offset of -24 gives 456. The result is a whole
    // quantum even when no snap applies.
    const int32_t quanta = track->getQuantaForTime(t, snap) + _dragQuantaOffset;
    t = track->getTimeForQuanta(quanta);
    // The remainder in seconds is added only under beat snap, and left out when note adaption is
    // in use for a drop whose _dropCarriesNotes is 1.
    if (usesBeatSnap() && !(usesNoteAdaption() && _dropCarriesNotes == 1))
        t += _dragSecondsOffset;
    return static_cast<float>(t);
}

float SVDazuView::getSnappedXForX(float x)
{
    return getXForTime(getSnappedTimeForX(x));
}

void SVDazuView::setDragOffsets(int32_t quanta, double seconds, int32_t carriesNotes)
{
    // getSnappedTimeForX reads these three on every conversion, so they stay in force until the
    // next call replaces them.
    _dragQuantaOffset = quanta;
    _dragSecondsOffset = seconds;
    _dropCarriesNotes = carriesNotes;
}

// --- Time display ------------------------------------------------------------------

void SVDazuView::setTimeDisplayMode(int32_t mode)
{
    _timeDisplayMode = mode;
    // Posted before the grid is updated, and also when the mode is the same as before. Observers
    // already read the new mode from the view, but the layout may still be the old one.
    GNNotificationCenter::getDefaultCenter()->postNotificationWithName(
        str("SVTimeDisplayModeChangedNotification"), this);
    updateTimeGridMode();
}

bool SVDazuView::isClockTimeGridForTool()
{
    return usesClockTimeForTool();
}

void SVDazuView::updateTimeGridMode()
{
    const bool clockTime = isClockTimeGridForTool();
    // _isClockTimeGrid remembers which grid the view was laid out for, so the costly relayout
    // happens only when the answer really changes.
    if (clockTime == _isClockTimeGrid)
        return;
    _isClockTimeGrid = clockTime;
    setLayoutInvalid();
    setNeedsFullUpdate();
    setNeedsDisplay();
    refreshInspectors(1);
}

// --- Scale -----------------------------------------------------------------------------

float SVDazuView::getTimeOriginX()
{
    // Gives the x of time 0 such that the earliest note, and at least 500 pixels before the first
    // definition, lie right of the view's left edge. With the definition at 0, bars of 2 seconds,
    // 100 pixels per second and a first note at -3, the left edge goes to -4, one bar further to
    // -6, and the result is 600.
    SVArrangement* arrangement = getArrangement();
    SVTimeTrack* track = arrangement ? arrangement->getTimeTrack() : nullptr;
    SVBarTimeDefinition* first = track ? track->getFirstBarTimeDefinition() : nullptr;
    if (!first)
        return 0;
    const double start = first->getExternalTime();
    const double bar = first->getSecondsPerBar();
    // Without a bar length the stepping below would not advance, so the first definition itself is
    // put at x 0.
    if (bar <= 0)
        return static_cast<float>(-start * _pixelsPerSecond);
    double earliest = start;
    GNList* melodies = arrangement->getMelodiesWithNotes();
    for (int32_t i = 0; melodies && i < melodies->getCount(); ++i) {
        GNList* notes = static_cast<SVMelody*>(melodies->getObjectAtIndex(i))->getNotes();
        // Only the first note of a melody is looked at, which finds the earliest start as long as
        // the notes are kept in order of time.
        if (notes && notes->getCount() > 0)
            earliest = std::min(earliest, static_cast<SVMelodyNote*>(notes->getObjectAtIndex(0))->getStartTime());
    }
    double e = start;
    // Whole bars are subtracted, so the left edge falls on a bar line counted back from the first
    // definition.
    while (e > earliest)
        e -= bar;
    e -= bar;
    while ((start - e) * _pixelsPerSecond < 500)
        e -= bar;
    return static_cast<float>(-e * _pixelsPerSecond);
}

SVMelodyViewScales SVDazuView::getMelodyViewScales()
{
    return SVMelodyViewScales { _pixelsPerSecond, getRepOrigin(), 0.1f, 1.0f };
}

float SVDazuView::getXForTime(double seconds) const
{
    // At 100 pixels per second and an origin of 600, 2.5 seconds lie at x 850. getSnappedTimeForX
    // and forEachGridColumn hold the inverse and have to change together with this.
    return static_cast<float>(seconds * _pixelsPerSecond + getRepOrigin().x);
}

// The base applies no scale; it drops the cursor position and its saved pixels, which no longer
// match the content after a zoom. The callers here pass 1 in the last argument for vertical, 2 for
// horizontal and 3 for both.
void SVDazuView::zoom(float, float, int32_t)
{
    forgetPlayCursor();
    forgetCursorStrip();
    setNeedsDisplay();
}

void SVDazuView::zoomToRect(GNRect, bool) { }

namespace {

// The time span of an item the view zooms or scrolls to: a time marker or a
// note; false for anything else.
bool getItemTimes(GNObject* item, double* start, double* end)
{
    if (auto* marker = dynamic_cast<SVTimeMarker*>(item)) {
        *start = marker->getStartTime();
        *end = marker->getEndTime();
        return true;
    }
    if (auto* note = dynamic_cast<SVNote*>(item)) {
        *start = note->getStartTime();
        *end = note->getEndTime();
        return true;
    }
    return false;
}

} // namespace

void SVDazuView::zoomToItem(GNObject* item)
{
    double start = 0;
    double end = 0;
    if (!getItemTimes(item, &start, &end))
        return;
    float x = getXForTime(start);
    float width = static_cast<float>((end - start) * _pixelsPerSecond);
    // A tenth of the item's width is left free on either side: an item 200 pixels wide gets 20 on
    // the left and a rect 240 wide.
    const float margin = width * 0.1f;
    x -= std::floor(margin);
    width += std::floor(2 * margin);
    const GNRect visible = getVisibleRect();
    zoomToRect(GNRect { { x, visible.origin.y }, { width, visible.size.height } }, false);
}

void SVDazuView::scrollToItem(GNObject* item)
{
    double start = 0;
    double end = 0;
    if (!getItemTimes(item, &start, &end))
        return;
    const GNRect visible = getVisibleRect();
    // An item that is wholly visible leaves the view where it is. Otherwise its start is brought
    // near the left edge, even if its end then falls outside.
    if (getXForTime(start) >= visible.origin.x && getXForTime(end) <= visible.origin.x + visible.size.width)
        return;
    scrollToTimeWithMode(1, start);
}

void SVDazuView::zoomBySteps(float, float, int32_t steps)
{
    // Three wheel steps give a factor of 1.099, three steps back 0.901. The pointer position is
    // not used here.
    const float factor = 1.0f + 0.033f * static_cast<float>(steps);
    zoom(factor, factor, 3);
}

bool SVDazuView::handleEvent(GNEvent* event)
{
    const int32_t flags = event->getKeyFlags();
    // The wheel zooms only with both modifiers held; with one of them or none the event goes to
    // the base class.
    if (event->getType() == GNEventTypeScrollWheel && isExtendSelectionModifier(flags) && isAlternateModifier(flags)) {
        const GNPoint location = event->getMouseLocation();
        zoomBySteps(location.x, location.y, event->getMouseWheelDelta());
        return true;
    }
    return RKRepresentationView::handleEvent(event);
}

void SVDazuView::zoomInVertically()
{
    // The factor is the square root of 2, so two steps double the scale. The zoom-out factor is
    // its reciprocal and takes one step back.
    zoom(1.0f, 1.4142137f, 1);
}

void SVDazuView::zoomOutVertically()
{
    zoom(1.0f, 0.707107f, 1);
}

void SVDazuView::zoomInHorizontally()
{
    zoom(1.4142137f, 1.0f, 2);
}

void SVDazuView::zoomOutHorizontally()
{
    zoom(0.707107f, 1.0f, 2);
}

// --- Position and scrolling --------------------------------------------------------------

double SVDazuView::getCurrentTime()
{
    // While playing: the song time being heard, as the editor's transport
    // publishes it; else the song time the audio thread published for the
    // last buffer played (the stamps themselves are the audio thread's).
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    double played = 0;
    if (manager && manager->isPlaying() && manager->getPlayedSongTime(&played)) {
        // The audible time is asked for only while the application itself is the time manager's
        // delegate; under another delegate the published time stands.
        auto* application = dynamic_cast<SVSonavireApplication*>(GNApplication::getApplication());
        if (application && manager->getDelegate() == static_cast<GNAudioTimeManagerDelegate*>(application))
            return application->getAudibleSongTime();
        return played;
    }
    // Reached when the transport is stopped or has not published a time yet: the stored song
    // position counts, or 0 without an arrangement.
    SVArrangement* arrangement = getArrangement();
    return arrangement ? arrangement->getCurrentPosition() : 0.0;
}

void SVDazuView::setCurrentPosition(float seconds)
{
    SVArrangement* arrangement = getArrangement();
    if (!arrangement)
        return;
    // The position is stored before the cursor is updated, because a stopped view's cursor reads
    // it back through getCurrentTime.
    arrangement->_setArrCurrentPos(seconds);
    updatePlayCursor();
    refreshInspectors(0);
}

void SVDazuView::scrollToTimeWithMode(int32_t mode, double seconds)
{
    const float x = getXForTime(seconds);
    GNRect visible = getVisibleRect();
    // Mode 0 places the time 36 pixels before the right edge, mode 1 at 36 pixels from the left,
    // and other modes in the middle. For x 1000 and a width of 400 the left edge goes to 636, 964
    // and 800.
    switch (mode) {
    case 0:
        visible.origin.x = x + 36 - visible.size.width;
        break;
    case 1:
        visible.origin.x = x - 36;
        break;
    default:
        visible.origin.x = x - visible.size.width / 2;
        break;
    }
    visible.origin.x = std::trunc(visible.origin.x);
    scrollRectToVisible(visible);
}

void SVDazuView::scrollToTimeIfNotVisible(double seconds)
{
    const float x = getXForTime(seconds);
    const GNRect visible = getVisibleRect();
    // The last visible column is origin + width - 1: with origin 100 and width 400, x 499 counts
    // as visible and 500 does not.
    if (x < visible.origin.x || x > visible.origin.x + visible.size.width - 1)
        scrollToTimeWithMode(2, seconds);
}

void SVDazuView::scrollToTime(double seconds)
{
    scrollToTimeIfNotVisible(seconds);
}

// Looks for the item's rep under the first hit type, puts the middle of its frame in the middle of
// the view and draws at once. Without hit types or a rep for the item nothing scrolls.
void SVDazuView::centerOnItem(GNObject* item)
{
    GNList* hitTypes = getHitRepTypes();
    auto* displayed = dynamic_cast<RKDisplayedItem*>(item);
    if (!displayed || !hitTypes || hitTypes->getCount() == 0)
        return;
    auto* type = dynamic_cast<GNNumber*>(hitTypes->getObjectAtIndex(0));
    auto* note = dynamic_cast<SVNote*>(item);
    // A note names its melody, so that melody's root rep alone is searched.
    RKDisplayRep* root = note && note->getMelody() ? getRootRepForItem(note->getMelody()) : nullptr;
    RKDisplayRep* shown = root ? root->getChildRepForItem(displayed, type) : nullptr;
    // Any other item is looked for among the children of every melody shown.
    GNList* roots = getRootReps();
    for (int32_t i = 0; !note && !shown && roots && i < roots->getCount(); ++i)
        shown = repAt(roots, i)->getChildRepForItem(displayed, type);
    if (!shown)
        return;
    shown->getDisplayBounds();
    const GNRect frame = shown->getFrame();
    GNRect visible = getVisibleRect();
    visible.origin.x = std::trunc(frame.origin.x + frame.size.width / 2 - visible.size.width / 2);
    visible.origin.y = std::trunc(frame.origin.y + frame.size.height / 2 - visible.size.height / 2);
    scrollRectToVisible(visible);
    display();
    // The rulers are separate views beside this one, so they are drawn here as well to match the
    // new position at once.
    if (auto* clip = dynamic_cast<GNClipView*>(getEnclosingClipView())) {
        for (GNView* ruler : { clip->getHorizontalRulerView(), clip->getVerticalRulerView() })
            if (ruler)
                ruler->display();
    }
}

void SVDazuView::rememberVisibleRect()
{
    _rememberedVisibleRect = getVisibleRect();
}

// Keeps the bottom edge in place when the view's height has changed since rememberVisibleRect: a
// remembered top of 100 and height of 300 end at 400, so a height of 250 now gives a top of 150.
// The remembered rect is used once and then cleared.
void SVDazuView::restoreVisibleRectBottom()
{
    const GNRect remembered = _rememberedVisibleRect;
    _rememberedVisibleRect = GNRect {};
    if (GNIsEmptyRect(remembered))
        return;
    GNRect visible = getVisibleRect();
    visible.origin.y = remembered.origin.y + remembered.size.height - visible.size.height;
    scrollRectToVisible(visible);
}

// --- Play cursor and following ------------------------------------------------------------

// The application's follow settings: the follow-cursor menu item and the
// "Autoscrolling:" preference set them.
bool SVDazuView::followsCursor()
{
    return SVPreferences::followsCursor();
}

bool SVDazuView::followsSmoothly()
{
    return SVPreferences::isSmoothAutoscrolling();
}

float SVDazuView::getPlayCursorX()
{
    const double time = getCurrentTime();
    // The content frame is reconsidered when the time passes the limit, not on every tick: at 42
    // seconds the limit moves to 72, so 30 seconds of playing follow without another check.
    if (time > _playCursorTimeLimit) {
        _playCursorTimeLimit = static_cast<float>(time + 30);
        updateFrameToContent();
    }
    // Cut to a whole pixel, so that small advances in time give the same x and updatePlayCursor
    // can skip them.
    return std::trunc(getXForTime(time));
}

void SVDazuView::forgetPlayCursor()
{
    // kNoCursor marks the position as unknown; the next drawOverlaysInRect then works it out
    // afresh.
    _playCursorX = kNoCursor;
}

GNRect SVDazuView::getPlayCursorStripRect(float x)
{
    const GNRect bounds = getBounds();
    // One pixel wide and as tall as the whole bounds; callers intersect it with the visible rect
    // before drawing or invalidating.
    return GNRect { { x, bounds.origin.y }, { 1, bounds.size.height } };
}

// Moves the cursor in one of two ways. With a saved strip it is redrawn at once through
// showPlayPosition; without one the old and new columns are marked dirty and the next drawing pass
// paints them.
void SVDazuView::updatePlayCursor()
{
    // A cursor drawn over a saved strip moves the same way again.
    if (hasSavedCursorStrip()) {
        showPlayPosition();
        return;
    }
    if (!_showsPlayCursor)
        return;
    const float newX = getPlayCursorX();
    if (newX == _playCursorX)
        return;
    const float oldX = _playCursorX;
    _playCursorX = newX;
    _cursorStripRect = GNRect {};
    const GNRect visible = getVisibleRect();
    if (oldX != kNoCursor)
        setNeedsDisplayInRect(GNIntersectionRect(getPlayCursorStripRect(oldX), visible));
    if (newX != kNoCursor)
        setNeedsDisplayInRect(GNIntersectionRect(getPlayCursorStripRect(newX), visible));
}

void SVDazuView::showPlayPosition()
{
    carryOutPendingStop();
    auto* application = dynamic_cast<SVSonavireApplication*>(GNApplication::getApplication());
    // The cursor stands still while the application exports.
    if (application && application->isExporting())
        return;
    if (_showsPlayCursor)
        movePlayCursor(_playCursorX, getPlayCursorX());
}

bool SVDazuView::hasSavedCursorStrip() const
{
    // Both parts are needed, as they can exist apart: updatePlayCursor clears the rect without the
    // image, and saveCursorBackground sets the rect before it has an image.
    return !GNIsEmptyRect(_cursorStripRect) && _cursorStripImage;
}

void SVDazuView::forgetCursorStrip()
{
    _cursorStripRect = GNRect {};
    _cursorStripImage.reset();
}

// Has to run with the focus locked and before the cursor line is drawn; otherwise the line would
// be saved with the background and come back on the next restore.
void SVDazuView::saveCursorBackground(float x)
{
    const GNRect strip = GNIntersectionRect(getPlayCursorStripRect(x), getVisibleRect());
    if (strip.size.width < 1 || strip.size.height < 1)
        return;
    _cursorStripRect = strip;
    _cursorStripImage.reset();
    GNOwned<GNImage> image = GNImage::allocAndInit();
    image->initWithFocusedRect(strip);
    // When no pixels could be read the strip counts as not saved, and the next move draws the
    // content in that column again.
    if (image->getSize().width < 1 || image->getSize().height < 1) {
        _cursorStripRect = GNRect {};
        return;
    }
    _cursorStripImage = image.get();
}

// Takes the cursor line off the screen, either by putting the saved pixels back or by drawing the
// column anew. On the quick path the strip itself is kept, so callers forget it afterwards.
void SVDazuView::restoreCursorBackground()
{
    if (!hasSavedCursorStrip())
        return;
    const GNRect visible = getVisibleRect();
    const GNRect strip = _cursorStripRect;
    if (strip.origin.y >= visible.origin.y && bottomEdge(strip) <= bottomEdge(visible)) {
        _cursorStripImage->drawAtPoint(strip.origin);
        return;
    }
    // Scrolled vertically since: the saved pixels no longer lie under the
    // strip, so the content is drawn there again.
    forgetCursorStrip();
    const GNRect column = GNIntersectionRect(getPlayCursorStripRect(strip.origin.x), visible);
    if (!GNIsEmptyRect(column)) {
        const bool shows = _showsPlayCursor;
        // The cursor is switched off while the column is drawn; otherwise drawOverlaysInRect would
        // paint the line straight back into it.
        _showsPlayCursor = false;
        drawContentInRect(column);
        _showsPlayCursor = shows;
    }
}

// Moves the cursor on screen at once, outside a drawing pass: erase the old line, scroll if the
// view follows, save the pixels at the new place, draw the line. The order matters, since pixels
// saved before the scroll would belong to another place.
void SVDazuView::movePlayCursor(float oldX, float newX)
{
    if (oldX == newX)
        return;
    GNRootView* root = getRootView();
    // Outside a window (or while it cannot draw) the cursor is drawn by the
    // next drawing pass instead.
    if (!root || !root->getGraphicsContext()) {
        _playCursorX = newX;
        forgetCursorStrip();
        setNeedsDisplay();
        return;
    }
    GNRect visible = getVisibleRect();
    const float vx = visible.origin.x;
    const float vw = visible.size.width;
    const float vr = vx + vw - 1;
    lockFocus();
    if (oldX != kNoCursor && GNIntersectsRect(getPlayCursorStripRect(oldX), visible)) {
        if (hasSavedCursorStrip()) {
            restoreCursorBackground();
        } else {
            // With no saved pixels the old column is drawn again from the content, with the cursor
            // off so that it does not reappear.
            _showsPlayCursor = false;
            drawContentInRect(GNIntersectionRect(getPlayCursorStripRect(oldX), visible));
            _showsPlayCursor = true;
        }
    }
    forgetCursorStrip();
    // Set before any scrolling, because the drawing that a scroll causes takes the cursor's place
    // from this member.
    _playCursorX = newX;
    if (newX == kNoCursor) {
        unlockFocus();
        return;
    }
    float target = vx;
    if (_isFollowSuspended || !followsCursor()) {
        _smoothFollowFactor = 0;
    } else if (!followsSmoothly()) {
        // Page by page: a cursor beyond the right edge turns the page so that it stands a quarter
        // of the width from the left. With a width of 800 and x 1000 the new left edge is 800. A
        // cursor before the left edge becomes the left edge.
        if (newX > vr)
            target = newX - std::trunc(vw * 0.25f);
        else if (newX < vx)
            target = newX;
    } else {
        // Smoothly: the factor is the share of the visible width kept left of the cursor, and 0
        // means not pursuing. Pursuit starts at 0.95 as the cursor nears the right edge, then
        // loses 0.01 per move down to 0.5, so the cursor drifts to the middle in 45 moves. Once it
        // is not 0 the view scrolls along with each move.
        float& f = _smoothFollowFactor;
        if (newX < vx)
            f = 0.5f;
        else if (newX > vr)
            f = 0.95f;
        else if ((vx + (vr - vx) * 0.95f < newX && newX < vr) || f != 0) {
            if (f == 0)
                f = 0.95f;
            else if (f > 0.5f)
                f = std::max(0.5f, f - 0.01f);
        }
        if (f != 0)
            target = std::trunc(newX - (vr - vx) * f);
    }
    if (target != std::trunc(vx)) {
        // The scroll draws into the window itself.
        unlockFocus();
        visible.origin.x = target;
        scrollRectToVisible(visible);
        // Read again, because the scroll may have stopped short of the target at the end of the
        // content.
        visible = getVisibleRect();
        lockFocus();
    }
    if (GNIntersectsRect(getPlayCursorStripRect(newX), visible)) {
        // Saving comes directly before drawing, at the final scroll position.
        saveCursorBackground(newX);
        drawPlayCursor(newX);
    }
    unlockFocus();
}

void SVDazuView::setShowsPlayCursor(bool flag)
{
    if (flag == _showsPlayCursor)
        return;
    // Changed before the invalidation below, so that when the cursor is hidden the next pass
    // repaints its column without the line.
    _showsPlayCursor = flag;
    if (flag)
        updatePlayCursor();
    if (_playCursorX == kNoCursor)
        return;
    setNeedsDisplayInRect(GNIntersectionRect(getPlayCursorStripRect(_playCursorX), getVisibleRect()));
}

void SVDazuView::drawPlayCursor(float x)
{
    drawPlayCursorLine(x, GNColor::getColorWithRGB(0.666f, 0, 0), 0);
}

void SVDazuView::drawPlayCursorLine(float x, GNColor* color, float bottomInset)
{
    const GNRect visible = getVisibleRect();
    // A column outside the visible rect draws nothing. bottomInset shortens the line at its far
    // end, for views that keep a margin there.
    if (x < visible.origin.x || x > visible.origin.x + visible.size.width - 1)
        return;
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!context)
        return;
    context->setColor(color);
    context->setLineWidth(1);
    context->drawLine(x, visible.origin.y, x, visible.origin.y + visible.size.height - bottomInset);
}

void SVDazuView::scrollerMoved(bool vertical)
{
    // Scrolling by hand ends the smooth pursuit in either direction, but only a horizontal move
    // suspends following altogether. The suspension lasts until startFollowTimer runs again.
    _smoothFollowFactor = 0;
    if (!vertical)
        _isFollowSuspended = true;
}

void SVDazuView::endTemporaryDrawingForScroller(GNScroller* scroller)
{
    auto* clip = dynamic_cast<GNClipView*>(getEnclosingClipView());
    // Any scroller other than the clip view's vertical one, a null one included, counts as
    // horizontal.
    scrollerMoved(clip && scroller && scroller == clip->getVerticalScroller());
}

double SVDazuView::getAudioBufferDuration()
{
    GNAudioDevice* device = GNAudioDevice::getCurrentDevice();
    // Without a device or a sample rate the answer is 0, which leaves the choice of interval in
    // startFollowTimer to its other two limits.
    if (!device || device->getSampleRate() <= 0)
        return 0;
    return device->getBufferSize() / device->getSampleRate();
}

void SVDazuView::activate()
{
    relinkRepsToItems();
    // The flag makes repeated calls harmless: the observers are added once until deactivate takes
    // them away.
    if (!_observesPlayback) {
        GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
        center->addObserver(this, GNAudioTimeManagerGetDidStartPlayingNotification(), nullptr);
        center->addObserver(this, GNAudioTimeManagerGetDidStopPlayingNotification(), nullptr);
        center->addObserver(this, GNMidiQueueGetDidReceiveEventsNotification(), nullptr);
        _observesPlayback = true;
    }
    // Has to be set before startFollowTimer, which returns early for an inactive view.
    _isActive = true;
    updatePlayedTracks();
    setShowsPlayCursor(true);
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    // A transport that was already running has posted its start before this view listened, so the
    // timer is started here.
    if (manager && manager->isPlaying())
        startFollowTimer();
}

void SVDazuView::deactivate()
{
    // Removes just what activate added; the observers from initObject stay.
    if (_observesPlayback) {
        GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
        center->removeObserver(this, GNAudioTimeManagerGetDidStartPlayingNotification(), nullptr);
        center->removeObserver(this, GNAudioTimeManagerGetDidStopPlayingNotification(), nullptr);
        center->removeObserver(this, GNMidiQueueGetDidReceiveEventsNotification(), nullptr);
        _observesPlayback = false;
    }
    _isActive = false;
    stopFollowTimer();
    setShowsPlayCursor(false);
}

void SVDazuView::startFollowTimer()
{
    // A new start lifts the suspension left by manual scrolling, even for a view that is not
    // active and gets no timer.
    _smoothFollowFactor = 0;
    _isFollowSuspended = false;
    if (!_isActive)
        return;
    invalidateTimer(_followTimer);
    const double perPixel = _pixelsPerSecond > 0 ? 1.0 / _pixelsPerSecond : 0.0;
    // A tick is useful only once the cursor can have moved, so the longest of three times counts:
    // one pixel, 0.05 seconds and one audio buffer. At 100 pixels per second a pixel lasts 0.01
    // seconds and 0.05 wins unless a buffer is longer; at 10 pixels per second it is 0.1.
    const double interval = std::max({ perPixel, kShortestFollowInterval, getAudioBufferDuration() });
    _followTimer = GNTimer::scheduledTimerWithFunction(&SVDazuView::followTimerFired, this, interval, true);
}

bool SVDazuView::stopFollowTimer()
{
    // Read before the timer goes, so that the caller learns whether it had been running.
    const bool running = _followTimer;
    invalidateTimer(_followTimer);
    return running;
}

void SVDazuView::setShowsPlayPosition(bool flag)
{
    // Turning this off stops the ticks but leaves the cursor visible where it is;
    // setShowsPlayCursor hides the line itself.
    if (!flag) {
        stopFollowTimer();
        return;
    }
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    if (manager && manager->isPlaying())
        startFollowTimer();
}

void SVDazuView::followTimerFired(void* view)
{
    // The view invalidates this timer before it goes.
    auto* self = static_cast<SVDazuView*>(view);
    // The tick goes through performAction by name, so a view whose excluded actions include this
    // one keeps its ticks from showPlayPosition.
    self->performAction(GNAction::createWithName(str(kShowPlayPositionAction)));
}

// Called on activation and after the transport stops; the base keeps no such state.
void SVDazuView::updatePlayedTracks() { }

bool SVDazuView::updateFrameToContent()
{
    // The base leaves its frame alone. Overrides are called when melodies change their time range
    // and when the cursor passes its time limit.
    return false;
}

void SVDazuView::handleNotification(GNNotification* notification)
{
    // The view reacts first and the base class then sees the same notification, whether or not it
    // was handled here.
    handleDazuViewNotification(notification);
    RKRepresentationView::handleNotification(notification);
}

void SVDazuView::handleDazuViewNotification(GNNotification* notification)
{
    GNString* name = notification->getName();
    if (!name)
        return;
    if (name->isEqual(GNMidiQueueGetDidReceiveEventsNotification())) {
        takeQueuedMidiEvents();
    } else if (name->isEqual(GNAudioTimeManagerGetDidStartPlayingNotification())) {
        startFollowTimer();
    } else if (name->isEqual(GNAudioTimeManagerGetDidStopPlayingNotification())) {
        // Once stopped, getCurrentTime reads the arrangement's position instead of the played
        // time, so the cursor is updated once more after the timer has gone.
        endKeyPlaying();
        stopFollowTimer();
        updatePlayCursor();
        updatePlayedTracks();
    } else if (notification->getSender() && notification->getSender() == getArrangement()) {
        // Whatever the view's own arrangement sends ends in this branch, so the names tested
        // further down are not compared for it. A temporary time scale change redisplays with
        // false, the final one with true.
        if (name->isEqual(SVArrangement::getToneScaleDidChangeNotificationName()))
            toneScaleDidChange();
        else if (name->isEqual(SVArrangement::getTimeScaleDidTempChangeNotificationName()))
            redisplayAll(false);
        else if (name->isEqual(SVArrangement::getTimeScaleDidChangeNotificationName()))
            redisplayAll(true);
    } else if (isNamed(name, "GNAppearanceDidChangeNotification")) {
        setLayoutInvalid();
        invalidateAllReps();
        setNeedsDisplay();
    } else if (name->isEqual(SVMelody::getTimeRangeDidChangeNotificationName())) {
        updateFrameToContent();
    } else if (isNamed(name, kRecordingExternalTempoNotification)) {
        auto* scrollView = dynamic_cast<GNScrollView*>(getEnclosingScrollView());
        if (auto* ruler = dynamic_cast<SVDazuRulerView*>(scrollView ? scrollView->getHorizontalRulerView() : nullptr)) {
            // The ruler's pictures are rendered only while this flag is off, so asking for a
            // display alone would show the old ones again.
            ruler->setHasCachedImages(false);
            ruler->setDrawn(false);
            ruler->setNeedsDisplay();
        }
    }
}

// --- Rubber band -----------------------------------------------------------------------

void SVDazuView::setSelectionFrame(GNRect rect)
{
    // Moves the rubber band's outline at once but leaves the selecting to the timer, so that fast
    // pointer moves do not each search the reps.
    if (GNEqualRects(rect, _selectionFrame))
        return;
    if (!GNIsEmptyRect(_selectionFrame))
        invalidateSelectionFrame(_selectionFrame);
    _selectionFrame = rect;
    if (!GNIsEmptyRect(rect)) {
        invalidateSelectionFrame(rect);
        // A timer that is already pending is left running; restarting it on every move would put
        // off the selection for as long as the pointer keeps moving.
        if (!_selectionFrameTimer) {
            _selectionFrameInterval = kSelectionFrameInterval;
            _selectionFrameTimer = GNTimer::scheduledTimerWithFunction(
                &SVDazuView::selectionFrameTimerFired, this, _selectionFrameInterval, false);
        }
    }
}

void SVDazuView::selectionFrameTimerFired(void* view)
{
    // The view invalidates this timer before it goes.
    static_cast<SVDazuView*>(view)->applySelectionFrame(true);
}

// Selects under the band if it has moved since the last time. With rearm the next tick is
// scheduled; without it the last frame is applied and the timer stays off, which is how a drag
// ends cleanly.
void SVDazuView::applySelectionFrame(bool rearm)
{
    if (!GNEqualRects(_selectionFrame, _appliedSelectionFrame)) {
        if (_currentMelodyRep && _hitRepTypes->getCount() > 0)
            _currentMelodyRep->selectChildRepsInRect(_hitRepTypes, _sparedReps, _selectionFrame);
        if (!GNIsEmptyRect(_selectionFrame))
            invalidateSelectionFrame(_selectionFrame);
    }
    _appliedSelectionFrame = _selectionFrame;
    invalidateTimer(_selectionFrameTimer);
    // Single-shot timers are chained instead of one repeating, so the pause begins after the
    // selection work is done and slow work cannot pile up ticks.
    if (rearm)
        _selectionFrameTimer = GNTimer::scheduledTimerWithFunction(
            &SVDazuView::selectionFrameTimerFired, this, _selectionFrameInterval, false);
}

void SVDazuView::setSparedReps(GNList* reps)
{
    // The list is copied, so later changes to the caller's list do not reach a band in progress.
    _sparedReps = reps ? GNList::createWithList(reps) : nullptr;
}

// Marks four strips of 3 pixels along the outline and not the inside, which the band does not
// cover. A rect at x 10 with width 100 has its lines at 10 and 109 and marks 9 to 12 and 108 to
// 111.
void SVDazuView::invalidateSelectionFrame(GNRect rect)
{
    const float x = rect.origin.x;
    const float y = rect.origin.y;
    const float w = rect.size.width;
    const float h = rect.size.height;
    setNeedsDisplayInRect(GNRect { { x - 1, y - 1 }, { 3, h + 2 } });
    setNeedsDisplayInRect(GNRect { { x + w - 2, y - 1 }, { 3, h + 2 } });
    setNeedsDisplayInRect(GNRect { { x - 1, y - 1 }, { w + 2, 3 } });
    setNeedsDisplayInRect(GNRect { { x - 1, y + h - 2 }, { w + 2, 3 } });
}

void SVDazuView::drawSelectionFrame(GNRect rect)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!context)
        return;
    context->setLineWidth(1);
    context->setColor(GNColor::getColorWithRGB(0, 0, 0));
    // One pixel less in each direction keeps the right and bottom lines inside the rect, where the
    // strips of invalidateSelectionFrame expect them.
    context->strokeRect(rect.origin.x, rect.origin.y, rect.size.width - 1, rect.size.height - 1);
}

void SVDazuView::setDrawColorForValue(GNGraphicsContext* context, float value)
{
    // Two colours are kept because applySnapLines alternates between 0.85 and 1.0: after the first
    // pair of lines both are found here and no more are created. The values are compared exactly.
    for (const ValueColor& kept : _valueColors)
        if (kept.color && kept.value == value) {
            context->setColor(kept.color.get());
            return;
        }
    // The slot of the value used longest ago takes the new one.
    _valueColors[1] = std::move(_valueColors[0]);
    _valueColors[0] = ValueColor { value, GNColor::getColorWithRGB(value, value, 1) };
    context->setColor(_valueColors[0].color.get());
}

// --- Drawing -------------------------------------------------------------------------------

void SVDazuView::drawRect(GNRect rect)
{
    RKRepresentationView::drawRect(rect);
    // The band is drawn after the content so that it lies on top. The clip keeps its lines out of
    // areas that this pass does not repaint.
    if (!GNIsEmptyRect(_selectionFrame)) {
        GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
        if (context) {
            context->saveGraphicsState();
            context->addClipRect(rect);
        }
        drawSelectionFrame(_selectionFrame);
        if (context)
            context->restoreGraphicsState();
    }
}

void SVDazuView::drawContentInRect(GNRect rect)
{
    drawRect(rect);
}

void SVDazuView::prepareRectForDrawing(GNRect rect)
{
    // The pass may repaint only part of the strip. The saved pixels are put back over its whole
    // height first and then forgotten, since the content below them is about to change.
    if (hasSavedCursorStrip() && GNIntersectsRect(_cursorStripRect, rect)) {
        restoreCursorBackground();
        forgetCursorStrip();
    }
}

void SVDazuView::drawOverlaysInRect(GNRect rect)
{
    if (!_showsPlayCursor)
        return;
    if (_playCursorX == kNoCursor)
        _playCursorX = getPlayCursorX();
    if (GNIntersectsRect(getPlayCursorStripRect(_playCursorX), rect)) {
        // The line is drawn here without saving what lies under it, so an older strip must not be
        // used again. The next move then repaints the column from the content.
        forgetCursorStrip();
        drawPlayCursor(_playCursorX);
    }
}

void SVDazuView::eraseTemporaryDrawing(GNRect rect)
{
    RKRepresentationView::eraseTemporaryDrawing(rect);
    // Restoring draws directly to the window, so it needs a graphics context and the focus;
    // without a context the strip is kept.
    if (hasSavedCursorStrip() && getRootView() && getRootView()->getGraphicsContext()) {
        lockFocus();
        restoreCursorBackground();
        forgetCursorStrip();
        unlockFocus();
    }
}

// Works out where the snap lines of one beat go, as pixel offsets from the beat's left edge. A bar
// snap gives one line at the first beat of a bar. Otherwise the lines depend on whether the snap
// divides the beat evenly, and a snap or beat length of 0 gives none.
std::vector<float> SVDazuView::getSnapLineOffsets(int32_t beatQuanta, float beatWidth, int32_t snap,
    int32_t beatStart, int32_t gridPoint, bool firstBeatOfBar)
{
    std::vector<float> offsets;
    if (snap == -1) {
        if (firstBeatOfBar)
            offsets.push_back(0);
        return offsets;
    }
    if (snap <= 0 || beatQuanta <= 0 || beatWidth <= 0)
        return offsets;
    float spacing = beatWidth / (static_cast<float>(beatQuanta) / snap);
    // An uneven snap runs across beats, so the lines follow the grid and not the beat. For a beat
    // of 96 quanta from 96, 30 pixels wide, with snap 64 and grid point 64, the first point inside
    // is 128, at 32 / 96 x 30 = 10 pixels. Lines that would be too close are left out entirely, as
    // thinning them would break the pattern across beats.
    if (beatQuanta % snap != 0) {
        if (spacing < kNarrowestSnapSpacing)
            return offsets;
        const int32_t beatEnd = beatStart + beatQuanta;
        int32_t point = gridPoint;
        if (gridPoint > beatStart) {
            if (gridPoint >= beatEnd)
                return offsets;
        } else if (gridPoint < beatStart) {
            point = gridPoint + snap < beatEnd ? gridPoint + snap : gridPoint;
        }
        // A grid point before the beat belongs to the beat before.
        for (; point < beatEnd; point += snap)
            if (point >= beatStart)
                offsets.push_back(static_cast<float>(point - beatStart) / beatQuanta * beatWidth);
        return offsets;
    }
    int32_t count = beatQuanta / snap;
    while (spacing < kNarrowestSnapSpacing && count >= 1) {
        spacing *= 2;
        count /= 2;
    }
    for (int32_t k = 0; k < count; ++k)
        offsets.push_back(k * spacing);
    return offsets;
}

void SVDazuView::tileColumn(GNGraphicsContext* context, GNRect rect, float x0, float x1, GNObject* object)
{
    // An entry that is not an image leaves the column to what the base class has drawn.
    auto* image = dynamic_cast<GNImage*>(object);
    const float tileHeight = _backgroundTile.size.height > 0 ? _backgroundTile.size.height
                                                             : (image ? image->getSize().height : 0);
    if (!image || tileHeight <= 0 || x1 <= x0)
        return;
    const GNRect column = GNIntersectionRect(rect, GNRect { { x0, rect.origin.y }, { x1 - x0, rect.size.height } });
    if (GNIsEmptyRect(column))
        return;
    context->saveGraphicsState();
    // The last tile may be wider than what is left of the column; the clip cuts it at the next
    // beat.
    context->addClipRect(column);
    // Rows are counted from the content offset and rep origin, not from the rect, so a partial
    // redraw lines up with the tiles around it. Across, the tiling begins at x0, so each column
    // starts with the image's left edge.
    float y = _contentOffset.y + getRepOrigin().y;
    while (y > rect.origin.y)
        y -= tileHeight;
    const float bottom = rect.origin.y + rect.size.height;
    const float tileWidth = image->getSize().width;
    for (; y < bottom; y += tileHeight)
        for (float x = x0; x < x1 && tileWidth > 0; x += tileWidth)
            image->drawAtPoint(GNPoint { x, y });
    context->restoreGraphicsState();
}

void SVDazuView::applySnapLines(GNGraphicsContext* context, GNRect rect, float x0, const std::vector<float>& offsets)
{
    const float top = rect.origin.y;
    const float bottom = rect.origin.y + rect.size.height;
    for (float offset : offsets) {
        // Rounded to a whole pixel, then drawn as a pair: a darker line at x and a lighter one
        // directly right of it.
        const float x = std::trunc(x0 + offset + 0.5f);
        context->setLineWidth(1);
        setDrawColorForValue(context, 0.85f);
        context->drawLine(x, top, x, bottom);
        setDrawColorForValue(context, 1.0f);
        context->drawLine(x + 1, top, x + 1, bottom);
    }
}

void SVDazuView::drawBackground(GNRect rect, GNList* images)
{
    int32_t snap = 0;
    // The snap value is also taken when the view merely supports beat snap, so the lines stay
    // visible while snapping is switched off. Under clock time getSnapQuanta answers 0 and no
    // lines appear.
    if (isBeatSnapActive() || supportsBeatSnap())
        snap = getSnapQuanta();
    _isClockTimeGrid = isClockTimeGridForTool();
    RKRepresentationView::drawBackground(rect, images);
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    SVArrangement* arrangement = getArrangement();
    if (!context || !images || images->getCount() == 0 || !arrangement)
        return;
    GNObject* firstImage = images->getObjectAtIndex(0);
    // With a single image in the list both kinds of column use it.
    GNObject* otherImage = images->getObjectAtIndex(std::min(1, images->getCount() - 1));
    forEachGridColumn(rect, _isClockTimeGrid, snap, [&](const GridColumn& column) {
        // Beat 0 opens a bar and gets the first image. Clock-time columns carry index 1, so they
        // get the other one.
        tileColumn(context, rect, column.x0, column.x1, column.beatIndex == 0 ? firstImage : otherImage);
        applySnapLines(context, rect, column.x0, column.snapOffsets);
    });
}

// Walks the grid from left to right and calls visit for each column that meets the rect; the first
// may begin left of it. Columns are single seconds in clock time and beats of the time track
// otherwise. Nothing is visited without a time track or a positive scale.
void SVDazuView::forEachGridColumn(GNRect rect, bool clockTime, int32_t snap,
    const std::function<void(const GridColumn&)>& visit)
{
    SVArrangement* arrangement = getArrangement();
    SVTimeTrack* track = arrangement ? arrangement->getTimeTrack() : nullptr;
    if (!track || _pixelsPerSecond <= 0)
        return;
    const float right = rect.origin.x + rect.size.width;
    const double leftTime = (rect.origin.x - getRepOrigin().x) / _pixelsPerSecond;
    // Both edges of a column go through the same rounding, so one column's right edge is the next
    // one's left edge and no gap or overlap appears.
    auto xOf = [&](double t) { return std::trunc(getXForTime(t) + 0.5f); };
    if (clockTime) {
        SVBarTimeDefinition* first = track->getFirstBarTimeDefinition();
        const double origin = first ? first->getExternalTime() : 0.0;
        // Seconds are counted from the first definition's start: with that at 0.5 and the rect's
        // left edge at 3.2, the first column starts at 2.5.
        double t = origin + std::floor(leftTime - origin);
        for (; xOf(t) < right; t += 1.0)
            visit(GridColumn { t, xOf(t), xOf(t + 1.0), 1, {} });
        return;
    }
    // The beats of the click table, walked by a client the track drops
    // again at the end of the pass.
    SVTimeTrackClient* client = track->createTimeTrackClient();
    GNRef<SVTimeTrackClient> keep = client;
    double beat = 0.0;
    int32_t index = 0;
    int32_t clickIndex = 0;
    int32_t beatQuanta = 0;
    bool more = client->locateClickBeat(leftTime, &beat, &index, &clickIndex, &beatQuanta);
    // A walk that stops advancing ends the pass.
    for (int32_t guard = 0; more && guard < 100000 && xOf(beat) < right; ++guard) {
        double next = beat;
        int32_t nextIndex = 0;
        int32_t nextQuanta = 0;
        if (!client->nextClickBeat(&next, &nextIndex, &clickIndex, &nextQuanta) || next <= beat)
            break;
        // The index belongs to the beat being visited, and nextIndex moves into place only after
        // the visit.
        GridColumn column { beat, xOf(beat), xOf(next), index, {} };
        if (snap != 0 && beatQuanta > 0) {
            const int32_t beatStart = client->getQuantaForSeconds(96, beat);
            const int32_t gridPoint = snap > 0 ? client->getQuantaForSeconds(snap, beat) : beatStart;
            column.snapOffsets = getSnapLineOffsets(beatQuanta, column.x1 - column.x0, snap, beatStart, gridPoint, index == 0);
        }
        visit(column);
        beat = next;
        index = nextIndex;
        beatQuanta = nextQuanta;
    }
    // The client was made for this pass, and the loop ends without returning, so this line is
    // reached in each musical pass. The local reference keeps the client alive until the track has
    // let go of it.
    track->removeTimeTrackClient(client);
}

// --- Undo ------------------------------------------------------------------------------------

void SVDazuView::setUndoActionName(GNString* name, bool closeRegistration)
{
    SVArrangement* arrangement = getArrangement();
    GNUndoManager* manager = arrangement ? arrangement->getUndoManager() : nullptr;
    if (!manager)
        return;
    // The name is set before registration is switched off, so a call with closeRegistration
    // belongs at the end of an edit, after its changes are registered.
    manager->setActionName(name);
    if (closeRegistration)
        manager->disableUndoRegistration();
}

void SVDazuView::closeUndoGroup()
{
    SVArrangement* arrangement = getArrangement();
    if (GNUndoManager* manager = arrangement ? arrangement->getUndoManager() : nullptr)
        manager->disableUndoRegistration();
}

void SVDazuView::refreshInspectors(int32_t flag)
{
    // The view's own inspector and those of the window controller are refreshed separately; either
    // may be missing.
    if (_inspector)
        _inspector->refresh(flag != 0);
    if (auto* controller = dynamic_cast<SVDazuViewController*>(getWindowController()))
        controller->updateInspectors(flag != 0);
}

// --- Inspectors --------------------------------------------------------------------------

int32_t SVDazuView::performTakeValueAction(GNAction* action, float value, GNList* values)
{
    // Carries out one inspector action on the current melody and answers 1 when the name was
    // handled, 0 otherwise. The algorithm, formant and period actions share the undo name and
    // refresh at the end; the others return before that.
    GNString* name = action ? action->getName() : nullptr;
    SVMelody* melody = getCurrentMelody();
    if (!name || !melody)
        return 0;
    // The settings belong to the segments of the selected notes; with none
    // selected, to every segment of the melody, as the inspector shows them.
    GNList* notes = getSelectedNotes();
    if (notes && notes->getCount() == 0)
        notes = nullptr;
    // The conversion drops the fraction, so 2.9 becomes code 2; actions that need the exact number
    // use value instead.
    const auto code = static_cast<int32_t>(value);
    // Each action fills in just the setting it changes on a fresh object marked as edited by the
    // user, and the melody receives that object for the notes.
    auto params = [] {
        SVPlayAlgorithmParams* made = SVPlayAlgorithmParams::create();
        made->setEditState(SVPlayAlgorithmParams::EditStateEditedByUser);
        return made;
    };
    if (name->isEqualToCString("SVSelectPlaybackModeAction")) {
        SVPlayAlgorithmParams* chosen = params();
        chosen->setPlaybackMode(code);
        melody->setPlayAlgorithmParamsForNotes(chosen, notes);
    } else if (name->isEqualToCString("SVSelectTimeModeAction")) {
        SVPlayAlgorithmParams* chosen = params();
        // One menu covers two settings: codes below 8 are an audio material, and from 8 on a plain
        // time mode counted from 0, so code 10 means mode 2.
        if (code < 8)
            chosen->setAudioMaterial(code);
        else
            chosen->setPlainTimeMode(code - 8);
        melody->setPlayAlgorithmParamsForNotes(chosen, notes);
    } else if (name->isEqualToCString("SVSelectPlayAlgorithmAction")) {
        SVPlayAlgorithmParams* chosen = params();
        chosen->setVariation(code);
        melody->setPlayAlgorithmParamsForNotes(chosen, notes);
    } else if (name->isEqualToCString("SVTakeFormantCorrectionAction")) {
        melody->addToFormantCorrection(notes, value);
    } else if (name->isEqualToCString("SVTakePeriodMultipleAction")) {
        melody->addToPeriodMultiple(notes, code);
    } else if (name->isEqualToCString("SVIncreaseSeparationSensitivityAction")
        || name->isEqualToCString("SVDecreaseSeparationSensitivityAction")) {
        // The notes change as the waves separate again; no step is named.
        return stepSeparationSensitivity(name->isEqualToCString("SVIncreaseSeparationSensitivityAction")) ? 1 : 0;
    } else if (takeMidiSendValue(melody, name, value, values)) {
        // MIDI changes carry their own undo name and return here, so the algorithm name below does
        // not replace it.
        setUndoActionName(GNGetLocalizedString("Changing Midi Send Mode", "Melody"), true);
        refreshInspectors(1);
        return 1;
    } else {
        return 0;
    }
    setUndoActionName(GNGetLocalizedString("Changing Algorithm", "Melody"), true);
    refreshInspectors(1);
    return 1;
}

namespace {

float floatAt(GNList* values, int32_t index)
{
    // An entry that is not a number reads as 0; the map actions check their lists with isMapTriple
    // first.
    auto* number = dynamic_cast<GNNumber*>(values->getObjectAtIndex(index));
    return number ? number->getFloatValue() : 0.0f;
}

// Exactly three numbers: a map's low limit, high limit and power.
bool isMapTriple(GNList* values)
{
    if (!values || values->getCount() != 3)
        return false;
    for (int32_t i = 0; i < 3; ++i)
        if (!dynamic_cast<GNNumber*>(values->getObjectAtIndex(i)))
            return false;
    return true;
}

} // namespace

// Answers false for an unknown name or a map list that is not three numbers.
// performTakeValueAction then reports the action as not handled, names no undo step, and the
// melody is left unchanged.
bool SVDazuView::takeMidiSendValue(SVMelody* melody, GNString* name, float value, GNList* values)
{
    const auto code = static_cast<int32_t>(value);
    if (name->isEqualToCString("SVSetShouldSendMidiAction")) {
        melody->_setShouldSendMidi(code != 0);
    } else if (name->isEqualToCString("SVSetMidiSendChannelAction")) {
        // Channels count from 0 here, and a value outside 0 to 15 goes to the nearer end.
        melody->_setMidiSendChannel(std::clamp(code, 0, 15));
    } else if (name->isEqualToCString("SVSetMidiSendPortIdentifierAction")) {
        setMidiSendTarget(melody, code, values);
    } else if (name->isEqualToCString("SVSetVelocityMapValuesAction")) {
        if (!isMapTriple(values))
            return false;
        melody->_setVelocityMapLowLimit(floatAt(values, 0));
        melody->_setVelocityMapHighLimit(floatAt(values, 1));
        melody->_setVelocityMapPower(floatAt(values, 2));
    } else if (name->isEqualToCString("SVSetShouldUsePitchBendAction")) {
        melody->_setShouldUsePitchBend(code != 0);
    } else if (name->isEqualToCString("SVSetPitchBendRangeAction")) {
        melody->_setPitchBendRange(code);
    } else if (name->isEqualToCString("SVSetPitchBendModeAction")) {
        melody->_setPitchBendMode(code);
    } else if (name->isEqualToCString("SVSetShouldUseEnvelopeAction")) {
        melody->_setShouldUseEnvelope(code != 0);
    } else if (name->isEqualToCString("SVSetEnvelopeCtrlNumAction")) {
        melody->_setEnvelopeCtrlNum(std::clamp(code, 0, 127));
    } else if (name->isEqualToCString("SVSetStartEnvelopeFactorAction")) {
        melody->_setStartEnvelopeFactor(value);
    } else if (name->isEqualToCString("SVSetEnvelopeMapValuesAction")) {
        if (!isMapTriple(values))
            return false;
        melody->_setEnvelopeMapLowLimit(floatAt(values, 0));
        melody->_setEnvelopeMapHighLimit(floatAt(values, 1));
        melody->_setEnvelopeMapPower(floatAt(values, 2));
    } else {
        return false;
    }
    return true;
}

// The index runs through one menu: 0 for none, then the MIDI ports, then the mixer's instrument
// tracks, and ReWire above those. With 2 ports and 3 instruments, 1 and 2 are ports, 3 to 5
// instruments, and 4 is the instrument at position 1. The counts are read anew on each call, so
// the index has to come from a menu built from the same lists.
void SVDazuView::setMidiSendTarget(SVMelody* melody, int32_t index, GNList* values)
{
    GNList* ports = GNMidiPort::getDestinationPorts();
    SVArrangement* arrangement = getArrangement();
    GNAudioMixer* mixer = arrangement ? arrangement->getMixerIfAny() : nullptr;
    GNList* instruments = mixer ? mixer->getInstrumentTracks() : nullptr;
    const int32_t portCount = ports ? ports->getCount() : 0;
    const int32_t instrumentCount = instruments ? instruments->getCount() : 0;
    // No ReWire devices: the library is absent on this platform.
    const bool port = index >= 1 && index <= portCount;
    const bool instrument = index > portCount && index <= portCount + instrumentCount;
    const bool reWire = index > portCount + instrumentCount;
    // "None" sends nothing.
    if (index == 0 && melody->getShouldSendMidi())
        melody->_setShouldSendMidi(false);
    // The targets not chosen are cleared before the new one is set, so the melody is left with one
    // target at most. The getters are asked first so that a target that is already empty is not
    // set again.
    if (!port && melody->getMidiSendPortIdentifier())
        melody->_setMidiSendPortIdentifier(nullptr);
    if (!instrument && melody->getMidiSendInstrumentTrack())
        melody->_setMidiSendInstrumentTrack(nullptr);
    if (!reWire && melody->getMidiSendReWireIdentifier())
        melody->_setMidiSendReWireIdentifier(nullptr);
    // Choosing a target does not switch sending on; that is the separate
    // SVSetShouldSendMidiAction.
    if (port)
        melody->_setMidiSendPortIdentifier(static_cast<GNMidiPort*>(ports->getObjectAtIndex(index - 1))->getName());
    else if (instrument)
        melody->_setMidiSendInstrumentTrack(
            static_cast<GNAudioMixerTrack*>(instruments->getObjectAtIndex(index - portCount - 1)));
    else if (reWire && values && values->getCount() > 0)
        if (auto* identifier = dynamic_cast<GNString*>(values->getObjectAtIndex(0)))
            melody->_setMidiSendReWireIdentifier(identifier);
}

// Called after a tool change and when inspectors are turned on; the base has no inspector to
// choose.
void SVDazuView::updateInspector() { }

bool SVDazuView::hasInspectors()
{
    return true;
}

void SVDazuView::setShowsInspector(bool flag)
{
    if (flag) {
        _showsInspector = true;
        updateInspector();
        return;
    }
    // The flag falls before the tool changes, because setTool calls updateInspector, which should
    // find inspectors already hidden. The inspector itself is let go last.
    _showsInspector = false;
    setTool(0, str("SVSetSelectToolAction"));
    setInspector(nullptr);
}

void SVDazuView::setInspector(SVInspector* inspector)
{
    // The local reference keeps the old inspector alive until it has been disconnected, and the
    // member already holds the new one by then. Setting the same inspector again leaves its view
    // attached.
    GNRef<SVInspector> old = std::move(_inspector);
    _inspector = inspector;
    if (!old || old == inspector)
        return;
    if (old->hasView() && old->getView()->getSuperview())
        old->removeView();
    old->disconnect();
}

// --- Modifiers and answers -------------------------------------------------------------------

bool SVDazuView::isExtendSelectionModifier(int32_t modifierFlags)
{
    // Bit 2 of the flags extends the selection and bit 8 is Alt; handleEvent needs both for its
    // wheel zoom.
    return (modifierFlags & 2) != 0;
}

bool SVDazuView::isAlternateModifier(int32_t modifierFlags)
{
    return (modifierFlags & 8) != 0;
}

bool SVDazuView::selectsNoteGroupsForTool()
{
    // These tools work on single notes whatever the preference says. For the others the preference
    // decides, and without loaded preferences the answer is false.
    switch (_tool) {
    case 3: case 4: case 7: case 12: case 18: case 19: case 38:
        return false;
    default:
        GNPreferences* preferences = GNPreferences::getSharedPreferences();
        return preferences && preferences->getBoolForKey(str("GNShouldSelectNoteGroups"));
    }
}

bool SVDazuView::allowsTempoEditingInRuler()
{
    // From here on the answers are the base's defaults; a view that behaves differently overrides
    // them.
    return true;
}

bool SVDazuView::showsSnapInRuler()
{
    return true;
}

bool SVDazuView::showsTimeDefinitionLabels()
{
    return true;
}

bool SVDazuView::showsRulerIndicators()
{
    return false;
}

bool SVDazuView::isNoteEditor()
{
    return false;
}

bool SVDazuView::isCorrectingDefinition()
{
    return false;
}

bool SVDazuView::isDisplayingItem(RKDisplayedItem*)
{
    return false;
}

// Receives true after a final time scale change and false while one is still temporary, so an
// override can do lighter work during a drag.
void SVDazuView::redisplayAll(bool) { }
