/*
 * Runs one editing session on the melody definition of a sound file: the wave's scale and bar
 * positions are copied into the arrangement, edited there with the notes, and copied back to the
 * wave and its file on save. setMelodyToDefine has to come first, since saving and closing work on
 * the melody and wave it stores. Unsaved work is tracked twice, by the undo manager's save mark
 * and by _definitionChanged for changes outside the undo history. Tool changes swap the
 * arrangement's time track between the real tempo map and a constant tempo, with _savedTimeTrack
 * holding the real one meanwhile. Saving swaps it back for the time of the write, and closing
 * returns to tool 0 first.
 */
#include "Common/UserInterface/SVDefEditorView.h"

#include "Common/Model/RKDisplayRep.h"
#include "Common/Model/RKRepresentationTypes.h"
#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVDetectSoundfileParameters.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVPlayAlgorithmParams.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVWaveSegment.h"
#include "Common/UserInterface/RKToneScaleController.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNToolBox.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <vector>

GN_DEFINE_CLASS(SVDefEditorView, SVEditorView)
{
    // _showsOverlay is not declared here; updateRepresentationTypes computes it again from the
    // current tool.
    declaration.toOneRelationship("_definedMelody", &SVDefEditorView::_definedMelody, "SVMelody")
        .toOneRelationship("_sourceWave", &SVDefEditorView::_sourceWave, "SVSourceWave")
        .toOneRelationship("_savedTimeTrack", &SVDefEditorView::_savedTimeTrack, "SVTimeTrack")
        .toOneRelationship("_openedToneScale", &SVDefEditorView::_openedToneScale, "RKToneScale")
        .attribute("_definitionChanged", &SVDefEditorView::_definitionChanged)
        .attribute("_redistributeDirection", &SVDefEditorView::_redistributeDirection)
        .attribute("_diatonicSnapRange", &SVDefEditorView::_diatonicSnapRange);
}

namespace {

// One eighth note: the definition's beats are placed more finely than notes.
constexpr int32_t kDefinitionSnapQuanta = 1536;

// The note type each action sets, in type order.
constexpr const char* kNoteTypeActions[SVDefEditorView::kNoteTypeCount] = {
    "SVSetTonalNoteTypeAction",
    "SVSetSilenceNoteTypeAction",
    "SVSetNoiseNoteTypeAction",
    "SVSetGraceNoteTypeAction",
    "SVSetUnpitchedPercussiveNoteTypeAction",
    "SVSetPitchedPercussiveNoteTypeAction",
    "SVSetSpeechSyllabeNoteTypeAction",
    "SVSetTrillNoteTypeAction",
    "SVSetSlideNoteTypeAction",
};

// The note editor's edits that a definition does not take.
constexpr const char* kExcludedActions[] = {
    "SVSetMidiSendToolAction", "SVSetEditPitchToolAction", "SVSetPitchAlignToolAction",
    "SVSetPitchWideAlignToolAction", "SVSetEditTimeToolAction", "SVSetEditQuantizeToolAction",
    "SVSetEditTimeStretchToolAction", "SVSetEditFormantToolAction", "SVSetEditAmplitudeToolAction",
    "SVSetEditMuteToolAction", "SVSetRhythmNoteSeparationToolAction", "SVSetScrubPlaySoloToolAction",
    "SVSetEditFormantTransitionToolAction", "SVSetEditAmpTransitionToolAction", "SVSetEditScoreTimeToolAction",
    "SVRandomizeNotesMelodyPositionsAction", "SVRandomizeNotesPitchPositionsAction", "SVSetTool1Action",
    "SVSetTool2Action", "SVSetTool3Action", "SVSetTool4Action", "SVSetTool5Action", "SVSetTool6Action",
    "SVSetTool7Action", "SVCorrectPitchAction", "SVQuantizeTempoAction", "SVApplyCorrectPitchAction",
    "SVApplyQuantizeTempoAction",
};

// Actions that copy, paste or select across notes: a definition keeps the
// notes the detection found.
constexpr const char* kInvalidActions[] = {
    "SVSelectSameNotesAction", "SVSelectEqualNotesAction", "SVSelectSameBeatAction", "GNCopy", "GNPaste",
    "SVPasteUsingReplacedPitchPositionsAction", "SVCopyAndPasteSelectionToParallelTrackAction",
    "SVCutAndPasteSelectionToParallelTrackAction", "SVPasteNotePitchesAction", "SVCorrectPitchAction",
    "SVQuantizeTempoAction",
    // Already the definition editor.
    "SVEditAdvancedMelodyDefinitionAction",
};

// Compares whole names. A null name ends the loop before its first pass and so matches nothing.
bool isNamedOneOf(GNString* name, const char* const* names, size_t count)
{
    for (size_t i = 0; name && i < count; ++i)
        if (name->isEqualToCString(names[i]))
            return true;
    return false;
}

bool named(GNString* name, const char* text)
{
    return name && name->isEqualToCString(text);
}

// The index in kNoteTypeActions is the note type itself, so reordering that table changes what the
// actions set: "SVSetNoiseNoteTypeAction" stands third and gives 2. Any other name, or null, gives
// -1.
int32_t noteTypeOfAction(GNString* name)
{
    for (int32_t type = 0; name && type < SVDefEditorView::kNoteTypeCount; ++type)
        if (name->isEqualToCString(kNoteTypeActions[type]))
            return type;
    return -1;
}

// The representation types a definition tool shows (in order) and edits.
struct ToolTypes {
    // The order matters: updateRepresentationTypes has the reps made again when they do not follow
    // it.
    std::vector<int32_t> shown;
    // Becomes the hit list and need not be a subset of the shown types: tool 5 edits type 11,
    // which it does not show.
    std::vector<int32_t> edited;
};

// The numbers are keys for RKRepresentationTypes. Tools without a case of their own, such as 7 and
// 35 from the tool box, take the default set.
ToolTypes typesForTool(int32_t tool)
{
    switch (tool) {
    case 0: case 3: case 4: return { { 8, 13, 21, 22 }, { 8, 13, 21, 22 } };
    case 5: return { { 8, 13, 21, 22, 17 }, { 11 } };
    case 13: return { { 8, 13, 21, 22, 19, 20 }, { 8, 19, 20 } };
    case 18: return { { 8, 13, 21, 22, 18 }, { 18 } };
    case 19: return { { 8, 13, 21, 22, 18 }, { 8 } };
    case 31: return { { 8, 13, 21, 22, 14 }, { 8 } };
    case 38: return { { 13, 21, 22, 10, 9 }, { 10, 9 } };
    default: return { { 8, 13, 21, 22 }, { 8 } };
    }
}

// Null for a number that is not registered, which callers have to check. The lists are filled from
// here because later searches compare the number objects by pointer, not by value.
GNNumber* typeObject(int32_t number)
{
    return RKRepresentationTypes::getSharedInstance()->getType(number);
}

// Compares by pointer, position by position, so the same types in another order do not match. A
// null types list never matches; order must not be null.
bool hasTypesInOrder(GNList* types, GNList* order)
{
    if (!types || types->getCount() != order->getCount())
        return false;
    for (int32_t i = 0; i < order->getCount(); ++i)
        if (types->getObjectAtIndex(i) != order->getObjectAtIndex(i))
            return false;
    return true;
}

// A display state of the definition (the constant tempo of beat assignment
// and back) is no edit: undo must not take it back, and it leaves the
// definition as saved.
class UnrecordedDisplayChange {
public:
    // Remembers whether registration was already off, so that guards can nest: prepareToolChange
    // holds one while showRealTempoMap makes another, and the inner one then finds registration
    // disabled.
    explicit UnrecordedDisplayChange(SVMelody* melody)
        : _manager(melody ? melody->getUndoManager() : nullptr)
        , _wasDisabled(_manager && _manager->isUndoRegistrationDisabled())
    {
        if (_manager)
            _manager->disableUndoRegistration();
    }
    // A guard that found registration already off leaves it off; enabling it is the business of
    // the outer guard, which still has changes to cover.
    ~UnrecordedDisplayChange()
    {
        if (_manager && !_wasDisabled)
            _manager->enableUndoRegistration();
    }
    // A copy would enable registration when it ends, while the original guard is still in force.
    UnrecordedDisplayChange(const UnrecordedDisplayChange&) = delete;
    UnrecordedDisplayChange& operator=(const UnrecordedDisplayChange&) = delete;

private:
    // Borrowed, not retained: the guard must not outlive the manager. Declared before _wasDisabled
    // because that member's initializer reads it, and members are initialized in declaration
    // order.
    GNUndoManager* _manager;
    bool _wasDisabled;
};

// The actions that separate the wave's notes anew: the wave's detection
// parameters and notes change outside the undo history.
constexpr const char* kReseparatingActions[] = {
    "SVTakeSeparationSensitivityAction",
    "SVTakeSilenceLimitAction",
    "SVTakeSeparationModeAction",
    "SVTakeShouldSeparateByPitchAction",
};

} // namespace

void SVDefEditorView::initObject()
{
    SVEditorView::initObject();
    setSnapQuanta(kDefinitionSnapQuanta);
    // Has to exist before a beat assignment tool is chosen: showConstantTempo copies the real map
    // into it without a null check.
    _savedTimeTrack = GNRef<SVTimeTrack>::adopt(SVTimeTrack::allocAndInit().detach());
    // A plain twelve-step scale until setMelodyToDefine puts a copy of the arrangement's scale in
    // its place.
    _openedToneScale = RKToneScale::create()->initWithStepCount(12);
}

void SVDefEditorView::releaseObjects()
{
    // Comes first, so that no notification reaches the view while its members are being released.
    GNNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
    // The wave borrows the segment's notes only while a view edits them.
    if (_sourceWave)
        _sourceWave->setEditedNotes(nullptr);
    _definedMelody.reset();
    _sourceWave.reset();
    _savedTimeTrack.reset();
    _openedToneScale.reset();
    SVEditorView::releaseObjects();
}

// --- Opening ----------------------------------------------------------------------------------

void SVDefEditorView::setMelodyToDefine(SVMelody* melody)
{
    _definedMelody = melody;
    if (!melody)
        return;
    melody->setDefinitionMelody(true);
    GNList* notes = melody->getNotes();
    // The first note stands for the whole melody: its segment names the source wave. Without notes
    // or a segment there is no wave, and then saveDefinition has nothing to write and
    // closeDefinition asks nothing.
    auto* first = notes->getCount() > 0 ? static_cast<SVMelodyNote*>(notes->getObjectAtIndex(0)) : nullptr;
    SVWaveSegment* segment = first ? first->getWaveSegment() : nullptr;
    _sourceWave = segment ? segment->getSourceWave() : nullptr;
    SVArrangement* arrangement = getArrangement();
    if (_sourceWave) {
        // The notes written back on save are the segment's, as edited.
        _sourceWave->setEditedNotes(segment->getNotes());
        // The user edits the arrangement's scale and bar positions. The wave's own are not touched
        // again until writeDefinitionBack, so closing without saving leaves them as they were.
        if (arrangement && _sourceWave->getToneScale())
            arrangement->getToneScale()->takeValuesFromToneScale(_sourceWave->getToneScale());
        if (arrangement && _sourceWave->getTimeTrack())
            arrangement->getTimeTrack()->takeBarPositionsFromTimeTrack(_sourceWave->getTimeTrack());
        // Taken before the first edit, because closeDefinition goes back to this state when the
        // user does not save.
        _sourceWave->takePitchCurveSnapshot();
    }
    if (arrangement) {
        setEditorToneScale(arrangement->getToneScale());
        // A separate copy, so that later changes to the arrangement's scale do not alter the
        // record of how it was opened.
        _openedToneScale = arrangement->getToneScale()->copy();  // autoreleased
    }
    // Last, so that the melody is added to the view when scale and bar positions are already those
    // of the wave.
    addMelodies(GNList::createWithObjects(melody));
}

// --- Saving and closing ----------------------------------------------------------------------

bool SVDefEditorView::hasUnsavedDefinitionChanges()
{
    // The undo history counts only while there is a current melody rep. After removeAllReps the
    // changed mark alone decides, so closeDefinition asks this question before it tears the reps
    // down.
    GNUndoManager* manager = _definedMelody ? _definedMelody->getUndoManager() : nullptr;
    if (getCurrentMelodyRep() && manager && manager->hasChangesSinceSaveMark())
        return true;
    return _definitionChanged;
}

// Both arguments are filled in every case, with 1 when there is no arrangement, so they can be
// handed to restorePlayFactors unchecked. With tempo 0.8 and pitch 1 only the tempo is set to 1
// and the answer is true; a tempo of 1.00005 is within the tolerance and stays.
bool SVDefEditorView::neutralisePlayFactors(double* tempo, float* pitch)
{
    SVArrangement* arrangement = getArrangement();
    *tempo = arrangement ? arrangement->getPlayTempo() : 1.0;
    *pitch = arrangement ? arrangement->getPitch() : 1.0f;
    bool changed = false;
    if (arrangement && std::fabs(*tempo - 1.0) > 0.0001) {
        arrangement->setPlayTempoAndAdaptMelodies(1.0);
        changed = true;
    }
    if (arrangement && std::fabs(*pitch - 1.0f) > 0.0001f) {
        // The melodies are brought up to date by a separate call after the pitch is set; the two
        // lines belong together here and in restorePlayFactors.
        arrangement->_setArrPitch(1.0f);
        arrangement->updateMelodiesForGlobalOffsets();
        changed = true;
    }
    return changed;
}

void SVDefEditorView::restorePlayFactors(double tempo, float pitch)
{
    SVArrangement* arrangement = getArrangement();
    if (!arrangement)
        return;
    // Uses the same tolerance as neutralisePlayFactors, so a factor that was left alone there is
    // left alone here too.
    if (std::fabs(tempo - 1.0) > 0.0001)
        arrangement->setPlayTempoAndAdaptMelodies(tempo);
    if (std::fabs(pitch - 1.0f) > 0.0001f) {
        arrangement->_setArrPitch(pitch);
        arrangement->updateMelodiesForGlobalOffsets();
    }
}

// Copies whatever the arrangement holds at this moment. The caller must first have set the play
// factors to 1 and, in a beat assignment tool, brought back the real tempo map, or the wave would
// take the displayed values. The wave is filled before the file is written, so after a failed
// write it already holds the new values.
bool SVDefEditorView::writeDefinitionBack()
{
    SVArrangement* arrangement = getArrangement();
    if (!_sourceWave || !arrangement)
        return false;
    if (_sourceWave->getToneScale())
        _sourceWave->getToneScale()->takeValuesFromToneScale(arrangement->getToneScale());
    if (_sourceWave->getTimeTrack())
        _sourceWave->getTimeTrack()->takeBarPositionsFromTimeTrack(arrangement->getTimeTrack());
    GNList* notes = _definedMelody ? _definedMelody->getNotes() : nullptr;
    auto* first = notes && notes->getCount() > 0 ? static_cast<SVMelodyNote*>(notes->getObjectAtIndex(0)) : nullptr;
    SVWaveSegment* segment = first ? first->getWaveSegment() : nullptr;
    if (segment && segment->getPlayAlgorithm()) {
        // The wave gets a copy, which keeps later changes to the segment's parameters away from
        // the saved definition.
        auto* params = static_cast<SVPlayAlgorithmParams*>(segment->getPlayAlgorithm()->copy());
        _sourceWave->setPlayAlgorithm(params);
        params->release();
    }
    // An empty segment does not overwrite the wave's notes with nothing.
    if (segment && segment->getNotes()->getCount() > 0)
        _sourceWave->setNotesFromCopies(segment->getNotes());
    return writeDefinitionFile();
}

bool SVDefEditorView::isRewriteRequested() const
{
    SVDetectSoundfileParameters* parameters = _sourceWave ? _sourceWave->getDetectParameters() : nullptr;
    return parameters && parameters->needsChecking();
}

bool SVDefEditorView::writeDefinitionFile()
{
    // The wave must not be null here; both callers check it. The parameters may be null, but then
    // nothing is requested and they are not used below.
    SVDetectSoundfileParameters* parameters = _sourceWave->getDetectParameters();
    const bool requested = isRewriteRequested();
    if (requested)
        parameters->setNeedsChecking(false);
    // The request is cleared before this call, not after it, so that the wave is written in its
    // settled state.
    const bool written = SVSourceWavePool::getSharedInstance()->writeSvdFile(_sourceWave);
    if (requested && !written)
        parameters->setNeedsChecking(true);
    return written;
}

void SVDefEditorView::reportFailedWrite()
{
    GNFilePath* path = _sourceWave ? _sourceWave->getSoundFilePath() : nullptr;
    // Without a path the message is still shown, with an empty name. The translated text is used
    // as a format string and must keep exactly one %s.
    GNString* name = path ? path->getLastPathComponent() : GNString::createWithCString("");
    runEditorAlert(GNGetLocalizedString("Save", "DefinitionWindow"),
        GNString::createWithFormat(
            GNGetLocalizedString("Saving melody definition of %s failed.", "DefinitionWindow")->getCString(),
            name->getCString()),
        GNGetLocalizedString("OK", "DefinitionWindow"), nullptr);
}

bool SVDefEditorView::saveDefinition()
{
    // True here means that nothing was lost, not that a file was written. A rewrite asked for by
    // the detection parameters goes through even when the user changed nothing.
    if (!_sourceWave || (!hasUnsavedDefinitionChanges() && !isRewriteRequested()))
        return true;
    double tempo = 1.0;
    float pitch = 1.0f;
    // The displayed state is taken apart in steps and rebuilt in reverse: play factors to 1, real
    // tempo map shown, write, constant tempo shown, factors restored. The rebuilding runs after a
    // failed write as well, so the user goes on from the same picture.
    const bool neutralised = neutralisePlayFactors(&tempo, &pitch);
    // The definition holds the real tempo map and the detected times, not
    // what beat assignment shows.
    const bool beats = isBeatAssignmentTool(getTool());
    if (beats)
        showRealTempoMap();
    const bool written = writeDefinitionBack();
    if (written) {
        // The saved state is the one closing without saving goes back to.
        _sourceWave->takePitchCurveSnapshot();
    } else {
        reportFailedWrite();
    }
    if (beats) {
        // Keeps the real map aside anew and makes the constant tempo from it. This is right only
        // because showRealTempoMap ran just before.
        showConstantTempo();
        redisplayAll(true);
    }
    if (neutralised)
        restorePlayFactors(tempo, pitch);
    // Only a definition that reached its file forgets how it got there.
    if (written) {
        if (GNUndoManager* manager = _definedMelody->getUndoManager()) {
            // After a successful save the earlier steps can no longer be undone. The mark is set
            // after the history is emptied, so that it stands for the empty history.
            manager->removeAllActions();
            manager->setSaveMark();
        }
        _definitionChanged = false;
    }
    return written;
}

bool SVDefEditorView::closeDefinition()
{
    double tempo = 1.0;
    float pitch = 1.0f;
    neutralisePlayFactors(&tempo, &pitch);
    // Leaving a beat assignment tool goes through prepareToolChange, which brings the real tempo
    // map and the detected times back. It has to happen before the definition is written below.
    if (getTool() != 0)
        setTool(0, GNString::createWithCString("SVSetSelectToolAction"));
    bool saved = false;
    if (_sourceWave && hasUnsavedDefinitionChanges()) {
        const int32_t answer = runEditorAlert(GNGetLocalizedString("Definition", "DefinitionWindow"),
            GNGetLocalizedString("Save melody definition?", "DefinitionWindow"),
            GNGetLocalizedString("Save", "DefinitionWindow"), GNGetLocalizedString("Don't save", "DefinitionWindow"));
        // 0 is the first button, "Save".
        if (answer == 0) {
            if (!writeDefinitionBack()) {
                // The window stays with every edit: the user may save
                // elsewhere or close without saving.
                reportFailedWrite();
                return false;
            }
            saved = true;
            // The edited curves are now the saved ones, so there is nothing left to go back to.
            _sourceWave->discardPitchCurveSnapshot();
        }
    }
    if (_sourceWave) {
        // Reached both when the user declined to save and when there was nothing unsaved to ask
        // about.
        if (!saved) {
            _sourceWave->restorePitchCurveSnapshot();
            _sourceWave->discardPitchCurveSnapshot();
        }
        // The curves are restored and the borrowed notes let go before the possible rewrite below,
        // so that discarded edits do not go into the file.
        _sourceWave->setEditedNotes(nullptr);
        // The file holds the definition as it was; a failure to write it
        // is not the user's to answer while the window goes.
        if (!saved && isRewriteRequested())
            writeDefinitionFile();
    }
    // Last, because the question about unsaved changes and the tool change above still need the
    // current rep.
    removeAllReps();
    return true;
}

// --- Actions -----------------------------------------------------------------------------------

GNList* SVDefEditorView::getExcludedActions()
{
    // Built on the first call and then shared by all definition editors for the life of the
    // program, so callers must not change the list.
    static GNList* const excluded = [] {
        GNList* list = GNList::allocAndInit().detach();
        for (const char* name : kExcludedActions)
            list->addObject(GNString::createWithCString(name));
        return list;
    }();
    return excluded;
}

bool SVDefEditorView::isTrimmingSelection()
{
    SVMelody* melody = getCurrentMelody();
    GNList* notes = melody ? melody->getNotes() : nullptr;
    GNList* selected = melody ? melody->getSelectedNotes() : nullptr;
    // At least two notes are needed, since one note has to remain after the trim.
    if (!notes || notes->getCount() < 2 || !selected || selected->getCount() == 0)
        return false;
    // The selection must be one run that holds exactly one end of the melody.
    const int32_t first = notes->getIndexOfObjectIdenticalTo(selected->getObjectAtIndex(0));
    const int32_t last = notes->getIndexOfObjectIdenticalTo(selected->getLastObject());
    // Equal counts mean there is no gap. Of five notes, selecting 3 and 4 gives 4 - 3 + 1 = 2,
    // which matches; selecting 0 and 2 gives 3 against 2 and is refused. This relies on the
    // selection being in melody order.
    if (first < 0 || last < 0 || last - first + 1 != selected->getCount())
        return false;
    // True for exactly one end. With the whole melody selected both sides are true and the answer
    // is false, so the melody cannot be emptied.
    return (first == 0) != (last == notes->getCount() - 1);
}

void SVDefEditorView::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    // Excluded actions are dropped here without a message, so they do not reach the note editor
    // even if something sends them directly.
    if (!name || getExcludedActions()->containsObject(name))
        return;
    const int32_t type = noteTypeOfAction(name);
    if (type < 0) {
        SVEditorView::performAction(action);
        return;
    }
    SVMelody* melody = getCurrentMelody();
    // The same condition as in validateAction, checked again because an action can arrive without
    // having been validated.
    if (getTool() != 0 || !melody)
        return;
    // Works on a copy, so that a change of the melody's selection during the loop cannot upset the
    // indexes.
    GNList* selected = GNList::createWithList(melody->getSelectedNotes());
    for (int32_t i = selected->getCount() - 1; i >= 0; --i) {
        auto* note = static_cast<SVMelodyNote*>(selected->getObjectAtIndex(i));
        note->_setNoteType(type);
        note->invalidateRepresentationsAndChildren(RKDisplayRep::InvalidAll);
    }
    refreshInspectors(0);
}

bool SVDefEditorView::validateAction(GNString* actionName)
{
    if (!actionName)
        return false;
    // This list only disables actions; performAction filters by kExcludedActions instead. A name
    // that must be both disabled and ignored has to stand in both, as "SVCorrectPitchAction" does.
    if (isNamedOneOf(actionName, kInvalidActions, std::size(kInvalidActions)))
        return false;
    // Notes may go only from one end, so that the ones left still form a single unbroken run.
    if (actionName->isEqualToCString("GNDelete") || actionName->isEqualToCString("GNCut"))
        return isTrimmingSelection();
    if (noteTypeOfAction(actionName) >= 0)
        return getTool() == 0;
    return SVEditorView::validateAction(actionName);
}

// 0 tells performTakeValueAction to go on looking. 1 means the action belongs here, even when a
// missing scale, an empty note list or a declined question left everything unchanged, and keeps it
// from reaching the note editor.
int32_t SVDefEditorView::performToneScaleAction(GNString* name, float value, GNList* notes)
{
    SVArrangement* arrangement = getArrangement();
    RKToneScale* scale = arrangement ? arrangement->getToneScale() : nullptr;
    const bool baseNote = named(name, "SVTakeScaleBaseNoteAction");
    const bool tuning = named(name, "SVTakeScaleTuningOffsetAction");
    const bool standard = named(name, "SVFindScaleAssumingStandardTuningAction");
    const bool own = named(name, "SVFindScaleAssumingOwnTuningAction");
    const bool offset = named(name, "SVFindTuningOffsetFromStandardTuning");
    const bool assign = named(name, "SVFindNoteAssignsForCurrentTuningAction");
    const bool resetAssigns = named(name, "SVResetAllManualNoteAssignsAction");
    if (!(baseNote || tuning || standard || own || offset || assign || resetAssigns))
        return 0;
    if (!scale || !_definedMelody)
        return 1;
    // The default range of 0.4 gives 20.
    const float snapRange = _diatonicSnapRange * 50.0f;
    const char* undoTitle = "Changing Tone Scale";
    if (baseNote) {
        // The cast drops the fraction: 3.7 becomes 3.
        scale->transposeKeyToBaseNote(static_cast<int32_t>(value));
    } else if (tuning) {
        scale->_setTuningOffset(value);
    } else if (standard || own) {
        if (!notes || notes->getCount() == 0)
            return 1;
        // The current scale goes in and the result is copied into the same object, so whoever
        // holds the arrangement's scale sees the new values. The flag own is true for the action
        // that assumes the scale's own tuning.
        scale->takeValuesFromToneScale(SVSourceWave::detectToneScaleForNotes(notes, scale, own, snapRange));
    } else if (offset) {
        if (!notes || notes->getCount() == 0)
            return 1;
        const int32_t cents = SVSourceWave::detectTuningOffsetForNotes(notes);
        GNString* message = GNString::createWithFormat(GNGetLocalizedString(
            "A tuning offset of %d cent was detected. Do you want to apply the offset to the tone scale's definition?",
            "DefinitionWindow")->getCString(), cents);
        const int32_t answer = runEditorAlert(GNGetLocalizedString("Tuning Offset", "DefinitionWindow"), message,
            GNGetLocalizedString("Apply", "DefinitionWindow"), GNGetLocalizedString("Don't Apply", "DefinitionWindow"));
        // Nothing has been changed up to here, so any answer but "Apply" leaves scale and notes as
        // they were.
        if (answer != 0)
            return 1;
        // Set before the detection in the next step, which is given this scale and told to use its
        // own tuning.
        scale->_setTuningOffset(static_cast<float>(cents));
        scale->takeValuesFromToneScale(SVSourceWave::detectToneScaleForNotes(notes, scale, true, snapRange));
    } else {
        // Both remaining actions drop the manual assignments and let the refresh below assign the
        // notes again. They differ in the undo title alone: the reset sets none.
        _definedMelody->resetManualNoteAssignments();
        undoTitle = assign ? "Changing Note Assignments" : nullptr;
    }
    // The notes are assigned to the changed scale.
    _definedMelody->refreshPitchDisplayOfAllNotes();
    if (undoTitle)
        setUndoActionName(GNGetLocalizedString(undoTitle, "DefinitionWindow"), true);
    refreshInspectors(0);
    redisplayAll(true);
    return 1;
}

int32_t SVDefEditorView::performTakeValueAction(GNAction* action, float value, GNList* values)
{
    GNString* name = action ? action->getName() : nullptr;
    SVArrangement* arrangement = getArrangement();
    // A copy, so that the operations below do not run over the melody's own list while they change
    // its notes.
    GNList* notes = _definedMelody ? GNList::createWithList(_definedMelody->getNotes()) : nullptr;
    const bool backward = named(name, "SVTimeMoveBackwardAction");
    if (backward || named(name, "SVTimeMoveForwardAction")) {
        if (!arrangement || !_definedMelody)
            return 0;
        // The bar grid moves under the notes, which keep their times.
        const int32_t quanta = (backward ? -1 : 1) * getSnapQuanta();
        arrangement->getTimeTrack()->shiftByQuanta(quanta);
        _definedMelody->shiftAllNotesByQuanta(-quanta);
        arrangement->postTimeScaleDidChange(false);
        setUndoActionName(GNGetLocalizedString("Moving Bar Start", "DefinitionWindow"), true);
        redisplayAll(true);
        return 1;
    }
    if (named(name, "SVRedistributeNotesAction") || named(name, "SVResetRedistributedNotesAction")) {
        if (!notes || notes->getCount() == 0)
            return 0;
        // Runs for both actions. Without it, repeated redistributions would pile up instead of
        // each starting from the same pitches.
        _definedMelody->resetNotePitches(notes, 0.0f);
        if (named(name, "SVRedistributeNotesAction")) {
            // Each redistribution starts the other way from the detected pitches.
            _redistributeDirection = -_redistributeDirection;
            // Starting from 1, the first redistribution runs with -1 and the second with 1. A
            // reset puts the value back to 1, so the next one uses -1 again.
            _definedMelody->redistributeNotes(getToneScale(), notes, 150.0f, _redistributeDirection);
        } else {
            _redistributeDirection = 1;
        }
        redisplayAll(true);
        return 1;
    }
    // Any answer but 0 ends the search, including that of a tone-scale action that found nothing
    // to do.
    if (int32_t done = performToneScaleAction(name, value, notes))
        return done;
    if (named(name, "SVTakeDiatonicSnapRangeAction")) {
        // Only stored: the next scale detection uses it, and the notes shown now do not change.
        _diatonicSnapRange = value;
        return 1;
    }
    if (isNamedOneOf(name, kReseparatingActions, std::size(kReseparatingActions))) {
        // A wave without separation data stays as it is (and says so).
        const bool separates = canReseparate();
        const int32_t done = SVEditorView::performTakeValueAction(action, value, values);
        // The undo manager does not see a new separation, so the mark is the only sign that there
        // is something to save. It takes both separation data and an action carried out.
        if (separates && done)
            _definitionChanged = true;
        return done;
    }
    if (named(name, "SVShowToneScalePanelAction")) {
        RKToneScaleController* controller = RKToneScaleController::getSharedController();
        // The panel is shared between windows, so it is pointed at this view's scale before it is
        // shown.
        controller->setToneScale(getToneScale());
        controller->showWindow();
        return 1;
    }
    return SVEditorView::performTakeValueAction(action, value, values);
}

// --- What the view is ---------------------------------------------------------------------------

int32_t SVDefEditorView::getViewKind()
{
    return 3;
}

bool SVDefEditorView::isInDefinitionMode()
{
    return true;
}

bool SVDefEditorView::showsNoteDetails()
{
    return true;
}

SVTimeTrack* SVDefEditorView::getSourceTimeTrack()
{
    // Outside the beat assignment tools the saved track may be empty or out of date, so it is not
    // given out.
    return isBeatAssignmentTool(getTool()) ? _savedTimeTrack.get() : nullptr;
}

RKToneScale* SVDefEditorView::getToneScale()
{
    if (RKToneScale* own = getEditorToneScale())
        return own;
    return SVEditorView::getToneScale();
}

bool SVDefEditorView::isShadedPitchClass(int32_t pitchClass)
{
    RKToneScale* own = getEditorToneScale();
    // The count check keeps the remainder below from dividing by zero. In a scale of seven steps,
    // pitch class 9 is looked up as step 2.
    if (getTool() == 18 && own && own->getNotesPerOctave() > 0)
        return !own->isKeyStepUsed(pitchClass % own->getNotesPerOctave());
    return SVEditorView::isShadedPitchClass(pitchClass);
}

void SVDefEditorView::setDrawColorForValue(GNGraphicsContext* context, float value)
{
    // Value 0 gives full red and 1 gives white.
    context->setColor(GNColor::getColorWithRGB(1, value, value));
}

void SVDefEditorView::updateRepresentationTypes()
{
    const ToolTypes types = typesForTool(getTool());
    GNList* shown = getShownRepTypes();
    GNList* edited = getHitRepTypes();
    // The lists belong to the base class and are refilled in place. The rep is therefore given
    // copies, which the next tool change does not empty.
    shown->removeAllObjects();
    edited->removeAllObjects();
    // Types the program did not register are left out.
    for (int32_t number : types.edited)
        if (GNNumber* type = typeObject(number))
            edited->addObject(type);
    // Without a current rep only the edited types are set and the shown list stays empty.
    RKDisplayRep* current = getCurrentMelodyRep();
    _showsOverlay = false;
    if (current) {
        for (int32_t number : types.shown)
            if (GNNumber* type = typeObject(number))
                shown->addObject(type);
        current->setRepresentationTypes(GNList::createWithList(shown));
        // Types kept from the tool before stay where they were: the reps
        // are made again in this tool's drawing order when that differs.
        if (!hasTypesInOrder(current->getRepresentationTypes(), shown)) {
            // Setting an empty list first discards the kept reps, so that the second call makes
            // them all in the order wanted.
            current->setRepresentationTypes(GNList::create());
            current->setRepresentationTypes(GNList::createWithList(shown));
        }
        // The last one moved ends up foremost in the list: for tool 38, 13, 21, 22, 10, 9 becomes
        // 10 first and then 9, 10, 13, 21, 22.
        for (int32_t number : { 18, 10, 9 })
            if (typeObject(number) && shown->containsObjectIdenticalTo(typeObject(number)))
                current->sendRepresentationTypeToBack(typeObject(number));  // to the front of the lists
        // Decided by the tool's table, so it holds for tools 13, 18 and 19.
        _showsOverlay = std::find(types.shown.begin(), types.shown.end(), 18) != types.shown.end()
            || std::find(types.shown.begin(), types.shown.end(), 19) != types.shown.end();
    }
    setNeedsFullUpdate();
}

// --- Tools -------------------------------------------------------------------------------------

namespace {

// One button of the tool box; the title is the key of its text in the "DefinitionWindow" table.
struct DefinitionTool {
    int32_t tool;
    const char* action;
    const char* title;
};

// The buttons are added in this order. Tools that typesForTool knows but this table lacks, such as
// 13 and 19, get no button from here.
constexpr DefinitionTool kDefinitionTools[] = {
    { 0, "SVSetSelectToolAction", "Define Pitch Detection and Note Separation" },
    { 7, "SVSetCorrectDetectedPitchToolAction", "Correct Pitch Detection" },
    { 3, "SVSetNoteSeparationToolAction", "Note Separation" },
    { 35, "SVSetDefineScoreTimeToolAction", "Define Score Time" },
    { 38, "SVSetAssignScoreNoteToolAction", "Define Beat Assignment" },
    { 18, "SVSetEditPitchAssignmentToolAction", "Define Pitch Assignment" },
    { 31, "SVSetEditPitchTransitionToolAction", "Define Pitch Transition" },
};

} // namespace

void SVDefEditorView::createToolBox()
{
    GNToolBox* box = GNToolBox::create();
    box->setTargetView(this);
    for (const DefinitionTool& entry : kDefinitionTools)
        addToolToBox(box, entry.tool, entry.title, "DefinitionWindow", entry.action);
    installToolBox(box);
}

// To be called only while the constant tempo is shown. At other times _savedTimeTrack is not
// current and would overwrite the bar positions the user has set.
void SVDefEditorView::showRealTempoMap()
{
    SVArrangement* arrangement = getArrangement();
    if (!arrangement || !_definedMelody)
        return;
    UnrecordedDisplayChange unrecorded(_definedMelody);
    // Strength 0 takes the notes off their score positions; showConstantTempo uses 1 to put them
    // there.
    _definedMelody->quantizeNoteTimes(GNList::createWithList(_definedMelody->getNotes()), nullptr, 0.0);
    arrangement->getTimeTrack()->takeBarPositionsFromTimeTrack(_savedTimeTrack);
}

// Must not run twice in a row: the second call would keep the constant tempo aside as if it were
// the real map, and the real one would be lost.
void SVDefEditorView::showConstantTempo()
{
    SVArrangement* arrangement = getArrangement();
    if (!arrangement || !_definedMelody)
        return;
    UnrecordedDisplayChange unrecorded(_definedMelody);
    _definedMelody->quantizeNoteTimes(GNList::createWithList(_definedMelody->getNotes()), nullptr, 1.0);
    // The copy has to come before makeConstantTempo, which overwrites the arrangement's bar
    // positions.
    _savedTimeTrack->takeBarPositionsFromTimeTrack(arrangement->getTimeTrack());
    arrangement->getTimeTrack()->makeConstantTempo();
    // The notes' times are worked out from their quanta again, which only fits once the constant
    // tempo is in place.
    _definedMelody->retimeNotesFromQuanta(nullptr);
}

void SVDefEditorView::prepareToolChange(RKDisplayRep* melodyRep, int32_t oldTool, int32_t newTool)
{
    SVEditorView::prepareToolChange(melodyRep, oldTool, newTool);
    if (!melodyRep || !_definedMelody)
        return;
    if (oldTool == 18)
        _definedMelody->setPlaysDetectedPitch(false);
    // Going between tools 38 and 39 changes nothing here, since both show the constant tempo.
    if (isBeatAssignmentTool(oldTool) && !isBeatAssignmentTool(newTool)) {
        // Held over the whole block, so that what the time-scale notification sets off is not
        // recorded either.
        UnrecordedDisplayChange unrecorded(_definedMelody);
        SVArrangement* arrangement = getArrangement();
        if (arrangement)
            arrangement->setSoundRangeLock(true);
        showRealTempoMap();
        if (arrangement) {
            arrangement->postTimeScaleDidChange(true);
            // Released only after the notification, so the lock covers both the swap of the tempo
            // map and the reactions to it.
            arrangement->setSoundRangeLock(false);
        }
        redisplayAll(true);
    }
}

// The counterpart of prepareToolChange: that one undoes the old tool's display, this one sets up
// the new tool's. The base class is called last, when tempo and notes already have their new
// state.
void SVDefEditorView::toolDidChange(int32_t newTool, int32_t oldTool)
{
    if (getCurrentMelodyRep() && _definedMelody) {
        if (newTool == 18)
            _definedMelody->setPlaysDetectedPitch(true);
        // The same test as on leaving, with the tools exchanged. This keeps calls of
        // showConstantTempo and showRealTempoMap in pairs, which the saved track depends on.
        if (isBeatAssignmentTool(newTool) && !isBeatAssignmentTool(oldTool)) {
            UnrecordedDisplayChange unrecorded(_definedMelody);
            SVArrangement* arrangement = getArrangement();
            if (arrangement)
                arrangement->setSoundRangeLock(true);
            showConstantTempo();
            if (arrangement) {
                arrangement->postTimeScaleDidChange(true);
                arrangement->setSoundRangeLock(false);
            }
            redisplayAll(true);
        }
    }
    SVEditorView::toolDidChange(newTool, oldTool);
}

int32_t SVDefEditorView::getDefinitionInspectorTypeForTool(int32_t tool)
{
    switch (tool) {
    case 0: case 3: case 7: return 15;
    case 18: return 20;
    case 31: return 21;
    case 35: return 18;
    // The beat assignment tools 38 and 39 come here, as does any tool without a case above.
    default: return 22;
    }
}

int32_t SVDefEditorView::getDefinitionInspectorType()
{
    return getDefinitionInspectorTypeForTool(getTool());
}

void SVDefEditorView::applyPitchDetectCorrection(GNList* notes)
{
    // A null list counts as an empty one.
    if (notes && notes->getCount() > 0)
        redetectNotes(notes, 0);
}
