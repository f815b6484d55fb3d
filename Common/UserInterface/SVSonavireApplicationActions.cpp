// The application's own actions, the last link of the responder chain:
// the names forwarded to the current melody view's take-value operation,
// the names that are always enabled, the display toggles, the panels, the
// track and transformation-filter operations, the locators and recording,
// the outside tempo sources, the MIDI flags and the redetection of the
// current melody's sound file. Every name a view or a window took first
// never reaches it. User-interface thread only.
#include "Common/UserInterface/SVSonavireApplication.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVBezierTimeHandle.h"
#include "Common/Model/SVDetectSoundfileParameters.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVPreferences.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVTrack.h"
#include "Common/Model/SVTransformationFilter.h"
#include "Common/Model/SVWaveSegment.h"
#include "Common/UserInterface/SVDazuView.h"
#include "Common/UserInterface/SVDazuViewController.h"
#include "Common/UserInterface/SVDefArrangementDocument.h"
#include "Common/UserInterface/SVDefEditorView.h"
#include "Common/UserInterface/SVEditorView.h"
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNMTCReceiver.h"
#include "GNAudio/GNMTCSender.h"
#include "GNFoundation/GNArchiver.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNDocument.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNProgressPanel.h"

#include <cmath>
#include <numbers>
#include <initializer_list>

namespace {

// Wraps a C string in the framework's string class. The callers here pass string literals or
// entries of constant tables, whose characters live as long as the process; keep it that way
// rather than passing a temporary buffer.
GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

// Looks the text up in the "Application" string table, so the English wording is also the lookup
// key: changing a sentence at a call site separates it from its translations. Where the text is a
// format, a translation must keep the same %s placeholders in the same order, as the arguments are
// handed over by position.
GNString* localized(const char* text)
{
    return GNGetLocalizedString(text, "Application");
}

// A missing name matches nothing. The perform methods pass the action's name straight in and rely
// on this instead of testing for null themselves.
bool isNamed(GNString* name, const char* candidate)
{
    return name && name->isEqualToCString(candidate);
}

// Compares the candidates one after the other and stops at the first match. A null name matches
// none of them, since isNamed rejects it each time.
bool isOneOf(GNString* name, std::initializer_list<const char*> candidates)
{
    for (const char* candidate : candidates)
        if (isNamed(name, candidate))
            return true;
    return false;
}


// Handed to the current melody view's take-value operation with 0.0.
constexpr const char* kForwardedActions[] = {
    // detection options
    "SVTakeShouldUseSuboctaveOnRedetection", "SVTakeShouldUseCombFilterOnRedetection",
    // note groups and separation
    "SVToggleShouldMakeGroupOnTrillOrSlideSeparationAction", "SVSelectGroupMainNoteAction",
    "SVSetNoteToGroupMainNoteAction", "SVSelectNoteGroupAction", "SVUngroupNotesAction", "SVMakeNoteGroupAction",
    "SVSeparateNotesToBeatsWithTimeMapAction", "SVSeparateNotesToBeatsAction", "SVTakeShouldSeparateByPitchAction",
    "SVDecreaseSeparationSensitivityAction", "SVIncreaseSeparationSensitivityAction", "SVSeparateSlideAction",
    "SVSeparateTrillAction",
    // score assignment and tuning
    "SVReAssignScoreNotesAction", "SVResetAllManualNoteAssignsAction", "SVFindNoteAssignsForCurrentTuningAction",
    "SVFindTuningOffsetFromStandardTuning", "SVFindScaleAssumingOwnTuningAction",
    "SVFindScaleAssumingStandardTuningAction",
    // note resets and randomisation
    "SVRandomizeNotesTimeCourseAction", "SVResetNotesSpeedAngleAction", "SVResetNotesQuantizeAction",
    "SVResetNotesTimeCurveToOriginalAction", "SVResetNotesTimeCurveKeepingLengthAction", "SVMuteNotesAction",
    "SVResetNotesMuteAction", "SVResetNotesAmpTransitionAction", "SVResetNotesAmpAction",
    "SVResetNotesFormantTransitionAction", "SVResetNotesFormantAction", "SVRandomizeNotesPitchPositionsAction",
    "SVRandomizeNotesMelodyPositionsAction", "SVResetNotesPitchTransitionAction", "SVResetNotesPitchWideAlignAction",
    "SVResetNotesPitchAlignAction", "SVResetNotesPitchAction", "SVResetNotesPitchRelatedChangesAction",
    // melody and definition
    "SVSetAllToArrangementPropertiesAction", "SVResetMelodyToDefinitionAndOriginalPositionAction",
    "SVResetMelodyToDefinitionAction", "SVEditAdvancedMelodyDefinitionAction", "SVReduceByThreeAction",
    "SVStretchByThreeAction", "SVReduceByTwoAction", "SVStretchByTwoAction", "SVTimeAdaptOriginalToScoreAction",
    // time and tempo
    "SVTakeTimeFromMelodyDefinitionAction", "SVTakeTimeFromMelodyDefinitionAndStretchAction",
    "SVSetSmoothTempoChangesAction", "SVSetSmoothTempoChangesAndStretchAction", "SVSetEqualBeatsInFollowingBarsAction",
    "SVSetEqualBeatsInFollowingBarsAndStretchAction", "SVSetEqualBeatsInCurrentBarAction",
    "SVSetEqualBeatsInCurrentBarAndStretchAction", "SVSetFollowingBarsToSameTempoAction",
    "SVSetFollowingBarsToSameTempoAndStretchAction", "SVSetFollowingBarsToSameSignatureAction",
    "SVDeriveTempoFromFileDurationAction", "SVDefineBarDurationFromSelectionAction", "SVSetStartToSoundZeroAction",
    "SVArrTakeEqualTempoAction", "SVArrTakeEqualTempoAndStretchAction", "SVArrTakeHalfTempoAction",
    "SVArrTakeHalfTempoAndStretchAction", "SVArrTakeDoubleTempoAction", "SVArrTakeDoubleTempoAndStretchAction",
};
// Adjacent string literals are joined by the language, so a comma lost in the table would fuse two
// names into one that matches nothing. The count then drops to 67 and the build stops here. Adding
// or removing a name means changing this number as well.
static_assert(std::size(kForwardedActions) == 68);

// These names are answered as valid without looking at the document, the view or the selection, so
// whoever performs one must cope with there being none. Being listed does not mean being performed
// here: SVStartPlayingAction, for instance, has no branch in performEngineAction. The two names
// for opening filters are listed too, but validateEngineAction turns them down before it consults
// this table.
constexpr const char* kAlwaysEnabledActions[] = { "openDocumentation", "SVShowSlideShowAction",
    "SVPlaySingleNoteStepAction", "SVMoveLocatorRangeBackwardAction", "SVMoveLocatorRangeForwardAction",
    "SVTempoTappingNextNoteAction", "SVTempoTappingSixteenthBeatAction", "SVTempoTappingEighthBeatAction",
    "SVTempoTappingQuarterBeatAction", "SVTempoTappingHalfBeatAction", "SVToggleScrubStateAction",
    "SVScrubByValueDifferenceAction", "SVTogglePunchOutAction", "SVTogglePunchInAction", "SVToggleSyncSlaveAction",
    "SVToggleSyncMasterAction", "SVPerformFastForewindAction", "SVPerformFastRewindAction",
    "SVInvertNotesPitchRangeAction", "SVZeroNotesPitchRangeAction", "SVCompressNotesPitchRangeAction",
    "SVExpandNotesPitchRangeAction", "SVToggleSixTracksRecordingStateAction", "SVShowDetectionPreferencesAction",
    "SVShowMidiRemoteControlPreferencesAction", "SVShowMidiPortsPreferencesAction", "SVOpenTutorialAction",
    "SVShowExperienceTourAction", "SVShowManualAction", "SVShowReWireDevicesAction", "SVShowSourceWavePoolAction",
    "SVSetSmpteIgnoreHoursAction", "SVTakeQuantizeSizeAction", "SVTakeSnapModeAction", "SVSelectSmpteTypeAction",
    "SVToggleHumanizeNotesOnVoiceCopyAction", "SVToggleAlwaysShowSeparationsAction",
    "SVToggleAlwaysShowPitchCurveAction", "SVToggleShouldSelectGroupAction", "SVToggleAutoscrollingAction",
    "SVOpenMelodyDefinitionAction", "SVShowSounbanksAction", "SVTakeLoopModeAction", "SVActivateClickAction",
    "SVShowToneScalePanelAction", "SVShowGlobalOffsetsPanelAction", "SVShowFileBrowserAndSelectTourFolderAction",
    "SVShowFileBrowserAction", "SVShowSystemLoadAction", "SVShowTransportBarAction", "GNZoomToViewSize",
    "SVGotoPreviousBarAction", "SVGotoNextBarAction", "SVScrollToCurrentPositionAction",
    "SVSelectPreviousNoteExtendingAction", "SVSelectNextNoteExtendingAction", "SVSelectPreviousNoteAction",
    "SVSelectNextNoteAction", "SVSelectAndPlayPreviousNoteAction", "SVSelectAndPlayNextNoteAction", "GNMoveDown",
    "GNMoveUp", "GNMoveLeft", "GNMoveRight", "SVPausePlayingAction", "SVToggleRecordingAction",
    "SVPlayDetectedPitchAction", "SVPlayOriginalAction", "SVPlaySelectionAction", "SVTogglePlayingAction",
    "SVStopPlayingAction", "SVStartPlayingAction", "SVSelectPlayAlgorithmAction",
    "SVTestTestParameterValueAndIndexAction", "SVHarmonizeHarmonyTargetTracksAction",
    "SVGenerateHarmonyTrackFromHarmonySourceTracksAction", "SVSetAllNotesToAveragePositionAction",
    "SVToggleMidiEditsPolyTracksAction", "SVSetMidiMode4Action", "SVSetMidiMode3Action", "SVSetMidiMode2Action",
    "SVSetMidiMode1Action", "SVSetMidiMode0Action", "SVDuplicateAllMelodiesActionWith12StringType",
    "SVDuplicateAllMelodiesActionWithOctaving", "SVDuplicateAllMelodiesAction", "SVEmptyAllTracksAction",
    "SVTakeMelodyDetectSoundfileParametersFromSourceWavesAction", "SVSaveTransformationFilterAction",
    "SVOpenTransformationFilterForAllAction", "SVOpenTransformationFilterAction",
    "SVGenerateTransformationFilterUsingPhasesAction", "SVGenerateTransformationFilterFromNoteAction",
    "SVSourceWaveTestAction", "SVRepeatTestDetectionAction", "SVGenerateTransformationFilterAction",
    "SVShowTestView3Action", "SVShowTestView2Action", "SVShowTestViewAction", "SVShowWaveViewAction",
    "SVShowBezierViewAction", "SVShowFormantMappingAction", "SVShowTestParamPanelAction" };

// The list built once and kept for the process.
GNList* makeNameList(const char* const* names, size_t count)
{
    // detach gives up the owning reference, so the list outlives this call and nothing here
    // releases it. That suits the two callers, which each store the result in a function-local
    // static; calling this repeatedly would build a new list each time.
    GNList* list = GNList::allocAndInit().detach();
    for (size_t i = 0; i < count; ++i)
        list->addObject(str(names[i]));
    return list;
}

bool listContains(GNList* list, GNString* name)
{
    // The name is tested in the loop condition, so a null name skips the search and reports false.
    // The list itself must not be null. The search is linear and compares by content, not by
    // pointer, because the names in the list are objects of their own.
    for (int32_t i = 0; name && i < list->getCount(); ++i)
        if (name->isEqual(list->getObjectAtIndex(i)))
            return true;
    return false;
}

bool hasNotes(SVMelody* melody)
{
    // Covers three cases in one test: no melody, a melody without a note list, and an empty note
    // list. Callers use a true result as proof that the melody is not null and that note 0 exists.
    return melody && melody->getNotes() && melody->getNotes()->getCount() > 0;
}

int32_t waveSegmentCount(SVMelody* melody)
{
    // The count is taken over the segments the notes refer to, not over the notes. A null melody
    // gives 0, so the validation rules that ask for exactly one segment also reject a missing
    // melody without a test of their own.
    GNList* segments = melody ? SVMelody::getWaveSegmentsOfNotes(melody->getNotes()) : nullptr;
    return segments ? segments->getCount() : 0;
}

SVWaveSegment* onlyWaveSegment(SVMelody* melody)
{
    // Gives a segment just when the notes share a single one. With none or with two or more the
    // result is null, because a redetection replaces the notes of one source wave and there would
    // be no single wave to choose.
    GNList* segments = melody ? SVMelody::getWaveSegmentsOfNotes(melody->getNotes()) : nullptr;
    return segments && segments->getCount() == 1 ? static_cast<SVWaveSegment*>(segments->getObjectAtIndex(0))
                                                 : nullptr;
}

SVWaveSegment* firstNoteSegment(SVMelody* melody)
{
    // hasNotes must come first: it guards both the null melody and the access to index 0 below.
    if (!hasNotes(melody))
        return nullptr;
    // Looks at the first note alone and does not check whether later notes belong to another
    // segment. Where that matters, use onlyWaveSegment instead. The segment may be null, which the
    // callers test.
    return static_cast<SVMelodyNote*>(melody->getNotes()->getObjectAtIndex(0))->getWaveSegment();
}

// A view that blocks note edits: its definition flag is set or its
// correct-definition tool is active.
bool blocksNoteEdits(SVDazuView* view)
{
    // The view is dereferenced without a test, so callers must have one. In
    // performDefinitionAction the melody is tested first, and a melody found through the view
    // implies that the view exists.
    return view->isInDefinitionMode() || view->isCorrectingDefinition();
}

// Still as its definition made it: at most one wave segment, with as many
// notes as its source wave, played at its own speed.
bool isInDefinitionState(SVMelody* melody)
{
    // The melody must not be null here, unlike in the helpers above. The one caller takes its
    // melodies from the arrangement's list of melodies with notes.
    GNList* segments = SVMelody::getWaveSegmentsOfNotes(melody->getNotes());
    if (!segments || segments->getCount() > 1)
        return false;
    // No segment at all counts as unchanged, since there is nothing to compare with a source wave.
    // A missing list was already answered with false above, so the two cases differ.
    if (segments->getCount() == 0)
        return true;
    auto* segment = static_cast<SVWaveSegment*>(segments->getObjectAtIndex(0));
    SVSourceWave* wave = segment->getSourceWave();
    // The comparison is by number of notes, not by their contents: 12 notes in the segment against
    // 12 in the wave pass, 11 against 12 do not. The time ratio has a tolerance of 0.001, so
    // 1.0005 still counts as original speed while 1.002 does not.
    return wave && wave->getNotes() && segment->getNotes()
        && segment->getNotes()->getCount() == wave->getNotes()->getCount()
        && std::abs(segment->getTimeRatio() - 1.0) <= 0.001;
}

bool hasSelection(SVDazuView* view)
{
    // Null and empty selections are treated alike. The view must exist; the rules in
    // validateCondition test it before they get here.
    GNList* selection = view->getSelectedNotes();
    return selection && selection->getCount() > 0;
}

// The note resets and what each compares; -1: only a free view, notes and
// a selection.
struct NoteReset {
    // The action name this row stands for, compared exactly. To be performed as well as validated,
    // it must also appear in kForwardedActions, as the present rows do.
    const char* name;
    // One of the NoteProperty values, handed to noteDiffersIn for the notes to be edited.
    // AnyProperty skips that comparison.
    int32_t property;
};
// The values run on from AnyProperty at -1, so PitchProperty is 0 and SpeedAngleProperty is 10.
// They are used as case labels and in the table below, not as indices, so their order carries no
// meaning. A new value needs a case in noteDiffersIn, or it falls into the default and counts as
// always different.
enum NoteProperty : int32_t {
    AnyProperty = -1,
    PitchProperty,
    PitchAlignProperty,
    WideAlignProperty,
    PitchTransitionProperty,
    PitchRelatedProperty,
    FormantProperty,
    FormantTransitionProperty,
    AmpProperty,
    AmpTransitionProperty,
    MuteProperty,
    SpeedAngleProperty,
};
// Read in two places: validateCondition takes the rule from the matching row, and
// isConditionalAction uses the names to report that a disabled reset has been answered. A new row
// therefore serves both without further changes there.
constexpr NoteReset kNoteResets[] = {
    { "SVResetNotesPitchAction", PitchProperty },
    { "SVResetNotesPitchAlignAction", PitchAlignProperty },
    { "SVResetNotesPitchWideAlignAction", WideAlignProperty },
    { "SVResetNotesPitchTransitionAction", PitchTransitionProperty },
    { "SVResetNotesPitchRelatedChangesAction", PitchRelatedProperty },
    { "SVResetNotesFormantAction", FormantProperty },
    { "SVResetNotesFormantTransitionAction", FormantTransitionProperty },
    { "SVResetNotesAmpAction", AmpProperty },
    { "SVResetNotesAmpTransitionAction", AmpTransitionProperty },
    { "SVResetNotesMuteAction", MuteProperty },
    { "SVResetNotesSpeedAngleAction", SpeedAngleProperty },
    { "SVRandomizeNotesMelodyPositionsAction", AnyProperty },
    { "SVRandomizeNotesPitchPositionsAction", AnyProperty },
    { "SVRandomizeNotesTimeCourseAction", AnyProperty },
    { "SVResetNotesTimeCurveToOriginalAction", AnyProperty },
    { "SVMuteNotesAction", AnyProperty },
    { "SVResetNotesTimeCurveKeepingLengthAction", AnyProperty },
};

// Whether the note differs from what its reset gives back.
bool noteDiffersIn(SVMelodyNote* note, int32_t property)
{
    // Each case compares with the neutral value of its property: 0 for offsets, 1 for rates and
    // factors, 0.05 for the formant and amplitude transitions. If a reset starts restoring another
    // value, the constant here must follow, or the menu item stays enabled after the reset has
    // been done.
    switch (property) {
    case PitchProperty:
        // Either part alone is enough. A note whose offset is back at 0 but which still holds a
        // stored correction of, say, 0.2 keeps the pitch reset available.
        return note->getPitchOffset() != 0.0f || note->getStoredPitchCorrection() != 0.0f;
    case PitchAlignProperty:
        return note->getNoteCurveAlignRate() != 1.0f;
    case WideAlignProperty:
        return note->getNoteCurveWideAlignRate() != 0.0f;
    case PitchTransitionProperty:
        return note->getPitchTransition() != 1.0f;
    case PitchRelatedProperty:
        // Combines the four pitch comparisons by calling this function again with the single
        // properties. PitchRelatedProperty is not among them, so the recursion ends after one
        // level.
        return noteDiffersIn(note, PitchProperty) || noteDiffersIn(note, PitchAlignProperty)
            || noteDiffersIn(note, WideAlignProperty) || noteDiffersIn(note, PitchTransitionProperty);
    case FormantProperty:
        return note->getFormant() != 1.0f;
    case FormantTransitionProperty:
        // The f suffix matters in an exact comparison: 0.05 has no exact binary form, and a float
        // holding 0.05f is not equal to the double 0.05. Without the suffix an untouched note
        // would count as changed.
        return note->getFormantTransition() != 0.05f;
    case AmpProperty:
        return note->getAmplitude() != 1.0f;
    case AmpTransitionProperty:
        return note->getAmpTransition() != 0.05f;
    case MuteProperty:
        return note->getIsMuted();
    case SpeedAngleProperty:
        // A note without a time handle has no angle to reset and counts as unchanged. The neutral
        // angle is pi / 4, about 0.785398. Being a computed double, it is compared with a
        // tolerance of 1e-9 rather than exactly.
        return note->getTimeHandle()
            && std::abs(note->getTimeHandle()->getManualEditedSpeedAngle() - std::numbers::pi / 4.0) > 1e-9;
    default:
        // Reached with AnyProperty or an unknown value. validateCondition answers the AnyProperty
        // rows before it walks the notes, so this line is the fallback for other callers.
        return true;
    }
}

} // namespace

GNList* SVSonavireApplication::getForwardedActionNames()
{
    // The static is initialised on the first call and the same list is returned afterwards.
    // Callers share it, so it must not be modified or released.
    static GNList* names = makeNameList(kForwardedActions, std::size(kForwardedActions));  // kept for the process
    return names;
}

GNList* SVSonavireApplication::getAlwaysEnabledActionNames()
{
    // Shared in the same way as the forwarded list: treat the returned list as read-only.
    static GNList* names
        = makeNameList(kAlwaysEnabledActions, std::size(kAlwaysEnabledActions));  // kept for the process
    return names;
}


SVMelody* SVSonavireApplication::getEditedMelody() const
{
    SVDazuView* view = getCurrentDazuView();
    // No current view means no edited melody. The view may also exist without a melody, so a null
    // result does not say which of the two is missing.
    return view ? view->getCurrentMelody() : nullptr;
}

// --- Perform ---------------------------------------------------------------------------------------

bool SVSonavireApplication::performDisplayAction(GNAction* action)
{
    // The action must not be null here; performEngineAction checks it and its name beforehand. A
    // true result means the action was consumed, even if a missing object kept it from having an
    // effect, and false lets the next handler try.
    GNString* name = action->getName();
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    GNMenuItem* item = action->getMenuItem();
    if (isNamed(name, "SVToggleAutoscrollingAction")) {
        // Handled here and nowhere else: the shell's own handler never sees it.
        if (!_autoscrollingItem)
            return true;
        // The checkmark itself is the state being toggled, which is why the action ends above when
        // there is no item. The new value then goes to the stored preference and to the running
        // setting, so both must be kept in step with the mark.
        const bool on = !_autoscrollingItem->isChecked();
        _autoscrollingItem->setIsChecked(on);
        if (preferences)
            preferences->setObjectForKey(GNNumber::createWithBool(on), str("GNFollowCursor"));
        SVPreferences::setFollowsCursor(on);
        // Switching following on also lifts a suspension in the current view; otherwise the option
        // would be on while that view still held back. Switching it off leaves the suspension as
        // it is.
        if (on)
            if (SVDazuView* view = getCurrentDazuView()) {
                view->setFollowSuspended(false);
                updateFollowCursorItem();
            }
        return true;
    }
    if (isNamed(name, "SVToggleShouldSelectGroupAction")) {
        // Here the state comes from selectsNoteGroups, not from the menu item, so the toggle works
        // without an item and the checkmark merely mirrors it.
        const bool on = !selectsNoteGroups();
        if (_useCompoundNotesItem)
            _useCompoundNotesItem->setIsChecked(on);
        if (preferences)
            preferences->setObjectForKey(GNNumber::createWithBool(on), str("GNShouldSelectNoteGroups"));
        // The setting is changed before the notification is posted, so that an observer asking for
        // it in response reads the new value.
        setSelectsNoteGroups(on);
        GNNotificationCenter::getDefaultCenter()->postNotification(
            str("SVWantsNoteGroupSelectionChangedNotification"), this, nullptr, GNPostNow, 0);
        return true;
    }
    if (isOneOf(name, { "SVToggleAlwaysShowPitchCurveAction", "SVToggleAlwaysShowSeparationsAction" })) {
        const bool pitchCurve = isNamed(name, "SVToggleAlwaysShowPitchCurveAction");
        // One branch serves both toggles by binding a reference to the member that belongs to the
        // name. The checkmark and the preference key below are chosen by the same test and must
        // stay paired with the flag.
        bool& flag = pitchCurve ? _alwaysShowPitchCurve : _alwaysShowSeparations;
        flag = !flag;
        if (GNMenuItem* check = pitchCurve ? _alwaysShowPitchCurveItem.get() : _alwaysShowSeparationsItem.get())
            check->setIsChecked(flag);
        if (preferences)
            preferences->setObjectForKey(GNNumber::createWithBool(flag),
                str(pitchCurve ? "SVAlwaysShowPitchCurve" : "SVAlwaysShowSeparations"));
        // Runs last, once the flag holds its new value, so that the open melody views take it up
        // and not just the current one.
        refreshToolsOfMelodyViews();
        return true;
    }
    if (isNamed(name, "SVToggleToneScaleChangesWillChangeAllNotesAction")) {
        // The arrangement holds this state; neither the preferences nor a menu item is touched
        // here. Without an arrangement the action is consumed with no effect.
        if (SVArrangement* arrangement = getCurrentArrangement())
            arrangement->setAutoAdaptsNotesToToneScale(!arrangement->getAutoAdaptsNotesToToneScale());
        return true;
    }
    if (isNamed(name, "SVToggleTimeDisplayModeAction"))
        return true;
    if (isNamed(name, "SVSelectSmpteTypeAction")) {
        // The type arrives as the tag of the action. Values outside 0 to 3 are consumed without
        // changing anything, so the member, the preference and the MTC sender receive values from
        // that range only.
        const int32_t type = action->getTag();
        if (type < 0 || type > 3)
            return true;
        _smpteType = type;
        for (int32_t i = 0; _smpteTypeMenu && i < _smpteTypeMenu->getNumberOfItems(); ++i) {
            GNMenuItem* entry = _smpteTypeMenu->getItemAtIndex(i);
            // The mark goes by position in the menu, not by the entry's tag: with type 2 the entry
            // at index 2 is checked and the others with this action name are unchecked. The
            // entries must therefore stand at the indices 0 to 3 that match their types. Entries
            // with other action names keep their state.
            if (isNamed(entry->getActionName(), "SVSelectSmpteTypeAction"))
                entry->setIsChecked(i == type);
        }
        if (preferences)
            preferences->setObjectForKey(GNNumber::createWithInt(type), str("SVSmpteType"));
        // The cast gives null both when there is no sender and when it is of another class, and
        // the rate is then not passed on. The type is still stored and announced.
        if (auto* sender = dynamic_cast<GNMTCSender*>(GNAudioTimeManager::getSharedTimeManager()->getMtcSender()))
            sender->setFrameRateType(type);
        GNNotificationCenter::getDefaultCenter()->postNotification(
            str("SVTimeDisplayModeChangedNotification"), this, nullptr, GNPostNow, 0);
        return true;
    }
    if (isNamed(name, "SVSetSmpteIgnoreHoursAction")) {
        _smpteIgnoresHours = !_smpteIgnoresHours;
        if (_smpteIgnoreHoursItem)
            _smpteIgnoreHoursItem->setIsChecked(_smpteIgnoresHours);
        if (preferences)
            preferences->setObjectForKey(GNNumber::createWithBool(_smpteIgnoresHours), str("SVSmpteIgnoreHours"));
        // As with the sender above, a receiver that is missing or of another class is skipped; the
        // member and the preference already hold the new value.
        if (auto* receiver
            = dynamic_cast<GNMTCReceiver*>(GNAudioTimeManager::getSharedTimeManager()->getMtcReceiver()))
            receiver->setIgnoresHours(_smpteIgnoresHours);
        return true;
    }
    if (isNamed(name, "SVToggleMelodyNotesHaveTonalMeaningAction")) {
        SVMelody* melody = getEditedMelody();
        if (!melody)
            return true;
        const bool tonal = !melody->notesHaveTonalMeaning();
        // The melody gets the new value first. For a view of kind 3 the same value is also written
        // into the detection parameters of the first note's source wave, so that they agree with
        // the melody. For other kinds of view the source wave is left alone.
        melody->_setNotesHaveTonalMeaning(tonal);
        SVDazuView* view = getCurrentDazuView();
        if (view && view->getViewKind() == 3) {
            SVWaveSegment* segment = firstNoteSegment(melody);
            SVSourceWave* wave = segment ? segment->getSourceWave() : nullptr;
            if (wave && wave->getDetectParameters())
                wave->getDetectParameters()->setNotesHaveTonalMeaning(tonal);
        }
        // The item that sent the action is updated if there is one. An action that arrives without
        // an item falls back to the known menu item, so that its mark does not go stale.
        if (item)
            item->setIsChecked(tonal);
        else if (_pitchedNotationItem)
            _pitchedNotationItem->setIsChecked(tonal);
        if (auto* editor = dynamic_cast<SVEditorView*>(view))
            editor->updateScoreNoteView();
        if (view)
            view->refreshInspectors(0);
        return true;
    }
    return false;
}

void SVSonavireApplication::refreshToolsOfMelodyViews()
{
    // Both loops run from the last element to the first and start at -1 when their list is null,
    // which skips them. Objects of other classes drop out through the casts.
    GNList* documents = getDocuments();
    for (int32_t d = documents ? documents->getCount() - 1 : -1; d >= 0; --d) {
        auto* document = dynamic_cast<GNDocument*>(documents->getObjectAtIndex(d));
        GNList* controllers = document ? document->getWindowControllers() : nullptr;
        for (int32_t c = controllers ? controllers->getCount() - 1 : -1; c >= 0; --c)
            if (auto* melodyWindow = dynamic_cast<SVDazuViewController*>(controllers->getObjectAtIndex(c)))
                if (SVDazuView* view = melodyWindow->getDazuView())
                    view->setCurrentTool(view->getTool());
    }
}

bool SVSonavireApplication::performTrackAction(GNAction* action)
{
    // Maps names to operations and does not check whether they make sense at the moment. Most of
    // these names are on the always-enabled list, so the operations called here have to handle a
    // missing document or melody themselves.
    GNString* name = action->getName();
    if (isNamed(name, "SVGenerateTransformationFilterAction")) {
        generateTransformationFilter();
        return true;
    }
    if (isNamed(name, "SVGenerateTransformationFilterFromNoteAction")) {
        generateTransformationFilterFromNote();
        return true;
    }
    if (isNamed(name, "SVGenerateTransformationFilterUsingPhasesAction")) {
        generateTransformationFilterUsingPhases();
        return true;
    }
    // Opening filters is not built: their items stay disabled, and an action
    // that arrives anyway (a key, a script) does nothing.
    if (isOneOf(name, { "SVOpenTransformationFilterAction", "SVOpenTransformationFilterForAllAction" }))
        return true;
    if (isNamed(name, "SVSaveTransformationFilterAction")) {
        saveFilter();
        return true;
    }
    if (isNamed(name, "SVTakeMelodyDetectSoundfileParametersFromSourceWavesAction")) {
        takeDetectParametersFromSourceWaves();
        return true;
    }
    if (isNamed(name, "SVToggleSixTracksRecordingStateAction")) {
        toggleSixTracksRecording();
        return true;
    }
    if (isNamed(name, "SVEmptyAllTracksAction")) {
        emptyAllTracks();
        return true;
    }
    if (isNamed(name, "SVDuplicateAllMelodiesAction")) {
        // The three duplicate names share one method and differ in its argument alone: -1 for the
        // plain name, 0 with Octaving and 2 with 12StringType.
        duplicateAllTracks(-1);
        return true;
    }
    if (isNamed(name, "SVDuplicateAllMelodiesActionWithOctaving")) {
        duplicateAllTracks(0);
        return true;
    }
    if (isNamed(name, "SVDuplicateAllMelodiesActionWith12StringType")) {
        duplicateAllTracks(2);
        return true;
    }
    if (isNamed(name, "SVToggleMidiEditsPolyTracksAction")) {
        toggleMenuFlag();
        return true;
    }
    if (isNamed(name, "SVSetAllNotesToAveragePositionAction")) {
        if (SVMelody* melody = getEditedMelody())
            melody->setAllNotesToAveragePitch();
        return true;
    }
    return false;
}

bool SVSonavireApplication::performLocatorAction(GNAction* action)
{
    GNString* name = action->getName();
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    if (isOneOf(name, { "SVGoToLeftLocatorAction", "SVGoToRightLocatorAction" })) {
        SVArrangement* arrangement = getCurrentArrangement();
        // The same condition that validateCondition applies to these two names. It is repeated
        // because an action can arrive without its menu item having been validated.
        if (!arrangement || !manager->applicationCanSetPlayRange())
            return true;
        const bool left = isNamed(name, "SVGoToLeftLocatorAction");
        const double position = arrangement->getCurrentPosition();
        const double locator = left ? arrangement->getPlayRangeStart() : arrangement->getPlayRangeEnd();
        const double noteEdge = left ? arrangement->getEarliestNoteStartTime() : arrangement->getLatestNoteEndTime();
        // Goes to the locator first and to the note edge when already there. With the left locator
        // at 4.0 and the earliest note at 1.0, position 7.0 leads to 4.0, then 4.0 leads to 1.0,
        // and at 1.0 it stays, because the second comparison holds. The comparisons are exact, so
        // a position slightly off the locator goes to the locator.
        const double target = locator == position || noteEdge == position ? noteEdge : locator;
        if (!manager->isPlaying()) {
            setCurrentPosition(target);
        } else if (manager->applicationCanControlTransport()) {
            // During playback the jump is made by stopping, moving and starting again, in that
            // order. If the application may not control the transport, the running playback is
            // left untouched and the position does not change.
            stopPlayback();
            setCurrentPositionWithFlag(target, true);
            manager->startPlayback();
        }
        return true;
    }
    if (isOneOf(name, { "SVMoveLocatorRangeForwardAction", "SVMoveLocatorRangeBackwardAction" })) {
        // The direction is passed as a sign, 1 for forward and -1 for backward; the arrangement
        // works out the distance from its own range.
        if (SVArrangement* arrangement = getCurrentArrangement())
            arrangement->shiftPlayRangeByItsLength(isNamed(name, "SVMoveLocatorRangeForwardAction") ? 1 : -1);
        return true;
    }
    if (isNamed(name, "SVToggleRecordingAction")) {
        SVArrangement* arrangement = getCurrentArrangement();
        GNAudioMixer* mixer = arrangement ? arrangement->getMixerIfAny() : nullptr;
        if (!mixer)
            return true;
        // The mixer's mode decides the direction of the toggle: any mode other than recording
        // track inputs counts as off. canStartRecording is asked on the way in alone, so recording
        // can be switched off even when it could not be started.
        if (mixer->getRecordingMode() != GNAudioMixerRecordTrackInputs) {
            if (!canStartRecording())
                return true;
            // Play-through is switched off before recording is turned on, and the preference is
            // written too, so that the stored setting agrees with the mixer. The branch that ends
            // recording does not switch it on again.
            mixer->setIsPlayingThrough(false);
            if (GNPreferences* preferences = GNPreferences::getSharedPreferences())
                preferences->setObjectForKey(GNNumber::createWithBool(false), str("GNAudioMixerIsPlayingThrough"));
            mixer->setRecordingMode(GNAudioMixerRecordTrackInputs);
            if (manager->isPlaying()) {
                // The flag is raised just around the setCycleMode call, so that code reacting to
                // the change during the call can tell it from a change made by the user. It has to
                // be lowered again right after. _cycleSuspendedForRecording stays set as a record
                // that the cycle was turned off for the recording. None of this happens when
                // playback is not running.
                _isSettingCycleMode = true;
                manager->setCycleMode(0);
                _isSettingCycleMode = false;
                _cycleSuspendedForRecording = true;
            }
        } else {
            mixer->setRecordingMode(GNAudioMixerRecordingOff);
        }
        return true;
    }
    return false;
}

bool SVSonavireApplication::performExternalTempoAction(GNAction* action)
{
    GNString* name = action->getName();
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    // Clock and host names lead to the same switch below; they are told apart here only to
    // recognise the action. Any other name is returned as not handled.
    const bool clock = isOneOf(name, { "SVTakeTimeFromMidiClockAction", "SVTakeTimeFromMidiClockAndStretchAction" });
    const bool host
        = isOneOf(name, { "SVTakeTimeFromHostApplicationAction", "SVTakeTimeFromHostApplicationAndStretchAction" });
    if (!clock && !host)
        return false;
    const bool stretch = isOneOf(name, { "SVTakeTimeFromMidiClockAndStretchAction",
                                           "SVTakeTimeFromHostApplicationAndStretchAction" });
    // Toggles one flag shared by all four names, so the same item that starts the recording of an
    // outside tempo also ends it. The stretch mode is set from the name on both occasions, when
    // switching on and when switching off.
    manager->setRecordsMidiClock(!manager->recordsMidiClock());
    setExternalTempoStretchMode(stretch ? 1 : 0);
    // The mark is set from the manager's state after the toggle, not from the previous mark.
    // isExternalTempoItemChecked reads it later to disable the competing tempo sources while this
    // one is running.
    if (GNMenuItem* item = getMainMenu() ? getMainMenu()->findItemWithActionName(name) : nullptr)
        item->setIsChecked(manager->recordsMidiClock());
    // Sent after the flag, the stretch mode and the checkmark have been updated, so observers find
    // all three in their new state.
    GNNotificationCenter::getDefaultCenter()->postNotification(
        str("SVRecordingExternalTempoEnabledChangedNotification"), this, nullptr, GNPostNow, 0);
    return true;
}

namespace {

// A redetection in a definition window is saved with the definition: the
// history, emptied by it, no longer shows it.
void markDefinitionChanged(SVDazuView* view)
{
    // Any other kind of view, or none, makes the cast fail and nothing is marked. Callers can
    // therefore call this without asking what sort of window they are in.
    if (auto* definition = dynamic_cast<SVDefEditorView*>(view))
        definition->setDefinitionChanged(true);
}

} // namespace

bool SVSonavireApplication::performDefinitionAction(GNAction* action)
{
    GNString* name = action->getName();
    SVDazuView* view = getCurrentDazuView();
    if (isNamed(name, "SVOpenMelodyDefinitionAction")) {
        // The return value, which tells whether a file was chosen, is dropped on purpose: a
        // cancelled panel still counts as the action having been handled.
        openMelodyDefinitions();
        return true;
    }
    if (isNamed(name, "SVResetBaseSourceWaveToCurrentMelodyStateAction")) {
        SVMelody* melody = view ? view->getCurrentMelody() : nullptr;
        // The order of the tests matters: a melody can only come from a view, so once it is known
        // to exist blocksNoteEdits may dereference the view.
        if (!melody || blocksNoteEdits(view) || !melody->canQuantizeToSourceTimeTrack())
            return true;
        SVWaveSegment* segment = firstNoteSegment(melody);
        SVSourceWave* wave = segment ? segment->getSourceWave() : nullptr;
        GNFilePath* file = wave ? wave->getSoundFilePath() : nullptr;
        GNString* message = GNString::createWithFormatString(
            localized("Do You Really Want to Set the SVD File for %s to the Current Definition State?"),
            file ? file->getLastPathComponent()->getCString() : "");
        // The melody is changed only on answer 0, which belongs to the first button, "Save SVD".
        // Changing the order of the buttons would reverse the meaning of this test.
        if (showAlert(localized("Save SVD"), message, localized("Save SVD"), localized("Cancel"), nullptr) == 0)
            melody->quantizeNotesToSourceTimeTrack();
        return true;
    }
    if (isNamed(name, "SVRedetectWithCustomParametersAction")) {
        SVMelody* melody = view ? view->getCurrentMelody() : nullptr;
        // The melody must have notes and exactly one wave segment, the same rule validateCondition
        // uses for this name. With several segments it would be unclear which file to detect
        // again.
        SVWaveSegment* segment = hasNotes(melody) ? onlyWaveSegment(melody) : nullptr;
        SVSourceWave* wave = segment ? segment->getSourceWave() : nullptr;
        if (!wave || !wave->getSoundFilePath())
            return true;
        GNFilePath* file = wave->getSoundFilePath();
        SVDetectSoundfileParameters* parameters = SVDetectSoundfileParameters::createForFilePath(file);
        if (!parameters)
            return true;
        const char* fileName = file->getLastPathComponent()->getCString();
        // The automatic set is recognised by its internal title, which is not meant to be read by
        // the user, so the question then uses a sentence without it. A set with no title at all
        // gets the same sentence.
        GNString* title = parameters->getTitle();
        // The file first, then the set: the question reads them in that order.
        GNString* message = title && !title->isEqualToCString("SVAutomaticSoundfileParameters")
            ? GNString::createWithFormatString(
                  localized("Do You Really Want to Redetect File \"%s\" with Parameter Set \"%s\"?"), fileName,
                  title->getCString())
            : GNString::createWithFormatString(
                  localized("Do You Really Want to Redetect File \"%s\" with Automatic Parameters?"), fileName);
        if (showAlert(localized("Redetect Audio File"), message, localized("Yes"), localized("Cancel"), nullptr) != 0)
            return true;
        redetectSourceWave(view, melody, wave, parameters);
        return true;
    }
    // The loop index is both the position in the name table and the mode handed to
    // changeAlgorithmMode: 0 melodic, 1 percussive, 2 polyphonic. The order of the names must not
    // change without the mode numbers.
    for (int32_t mode = 0; mode <= 2; ++mode) {
        static constexpr const char* kModes[]
            = { "SVResetDetectionToMelodicModeAction", "SVResetDetectionToPercussiveModeAction",
                  "SVResetDetectionToPolyphonicModeAction" };
        if (!isNamed(name, kModes[mode]))
            continue;
        SVMelody* melody = view ? view->getCurrentMelody() : nullptr;
        SVWaveSegment* segment = hasNotes(melody) ? onlyWaveSegment(melody) : nullptr;
        SVSourceWave* wave = segment ? segment->getSourceWave() : nullptr;
        if (!wave)
            return true;
        // A definition of version 26 on switches its mode in place; an older
        // one is detected again with parameters for the mode.
        const int32_t version = wave->getArchiveVersion();
        // Versions 1 to 25 take the way through a new detection. Version 0 is excluded from it and
        // is switched in place just like 26 and above.
        if (version != 0 && version < 26) {
            SVDetectSoundfileParameters* parameters = SVDetectSoundfileParameters::create();
            // Starts from the wave's present parameters and overrides just what depends on the
            // mode. Copying has to come first, or it would overwrite the values set below. Mode 0
            // gives tonal meaning and adapted pitch transitions without event-based playing; modes
            // 1 and 2 give the opposite of all three.
            parameters->copyValuesFrom(wave->getDetectParameters());
            parameters->setTimeTrack(wave->getTimeTrack());
            parameters->setNotesHaveTonalMeaning(mode == 0);
            parameters->setShouldAdaptPitchTransition(mode == 0);
            parameters->setWantsEventBasedPlayAlgorithm(mode != 0);
            redetectSourceWave(view, melody, wave, parameters);
            return true;
        }
        GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
        const bool wasPlaying = manager->isPlaying();
        if (wasPlaying)
            stopPlayback();
        // Holds the wave for the rest of the block, since the melody is reloaded from it and may
        // let go of its own segments while doing so.
        GNRef<SVSourceWave> keep(wave);
        SVSourceWave::changeAlgorithmMode(mode, wave);
        // The wave must have changed its mode before the melody reloads from it, and the views are
        // redrawn after both. Reloading earlier would bring back the notes of the former mode.
        melody->reloadFromSourceWave(wave);
        markDefinitionChanged(view);
        view->redisplayAll(true);
        if (wasPlaying)
            play();
        return true;
    }
    return false;
}

void SVSonavireApplication::redetectSourceWave(
    SVDazuView* view, SVMelody* melody, SVSourceWave* wave, SVDetectSoundfileParameters* parameters)
{
    // Both objects were reached through the view and its notes, which are replaced further down.
    // The references keep them valid until the end of the method.
    GNRef<SVSourceWave> keep(wave);
    GNRef<SVMelody> keepMelody(melody);
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    // Remembered before stopping, so that playback resumes at the end only if it was running. It
    // stays stopped while the notes it would be reading are exchanged.
    const bool wasPlaying = manager->isPlaying();
    if (wasPlaying)
        stopPlayback();
    // Taken before the detection starts, so the decision about the bar positions below rests on
    // the state the view was in when the action arrived.
    const bool blocked = blocksNoteEdits(view);
    GNProgressPanel* progress = GNProgressPanel::getSharedProgressPanel();
    progress->setProgress(0.0f);
    progress->setShowsCancelButton(false);
    progress->setTitle(localized("Open"));
    GNFilePath* file = wave->getSoundFilePath();
    progress->setMessage(GNString::createWithFormatString(localized("Redetecting %s"),
        file ? file->getLastPathComponent()->getCString() : ""));
    progress->beginProgress();
    // The parameters must be in place before detectNotes, which has no argument of its own and
    // works from what the wave holds.
    wave->setDetectParameters(parameters);
    wave->detectNotes();
    progress->setProgress(1.0f);
    progress->endProgress(0.0);
    SVArrangement* arrangement = getCurrentArrangement();
    // While the view is in definition mode or correcting a definition, the arrangement takes over
    // the bar positions found for the wave, and the view announces the changed time scale. In
    // ordinary editing the arrangement keeps its own tempo. Both time tracks must exist.
    if (blocked && arrangement && arrangement->getTimeTrack() && wave->getTimeTrack()) {
        arrangement->getTimeTrack()->takeBarPositionsFromTimeTrack(wave->getTimeTrack());
        view->postTimeScaleDidChange();
    }
    melody->reloadFromSourceWave(wave);
    view->redisplayAll(true);
    // The recorded undo steps refer to the notes from before the redetection, so they are dropped
    // after the reload. A redetection therefore cannot be undone, and neither can the edits made
    // before it.
    if (GNUndoManager* undo = melody->getUndoManager())
        undo->removeAllActions();
    markDefinitionChanged(view);
    if (wasPlaying)
        play();
}

// Returns false only when no single file was chosen. A definition whose sound file cannot be found
// still returns true, because the choice was made and the user has been told.
bool SVSonavireApplication::openMelodyDefinitions()
{
    GNList* types = GNList::createWithObjects(getMelodyDefinitionFileType());
    GN_ASSERT_TEXT(types->getCount() > 0, "fileTypes != 0");
    GNList* chosen = GNApplication::runOpenPanel(nullptr, types, false, false);
    auto* definition
        = chosen && chosen->getCount() == 1 ? dynamic_cast<GNFilePath*>(chosen->getObjectAtIndex(0)) : nullptr;
    if (!definition)
        return false;
    // The editor is opened with the sound file, not with the chosen definition file, so the pool
    // has to find the one that belongs to the other.
    GNFilePath* soundFile = SVSourceWavePool::getSharedInstance()->getSoundFileForSvdPath(definition);
    if (!soundFile) {
        showAlert(localized("Open"),
            GNString::createWithFormatString(localized("Cannot find Sound File for SVD %s."),
                definition->getLastPathComponent()->getCString()),
            localized("OK"), nullptr, nullptr);
        return true;
    }
    SVDefArrangementDocument::openDefinitionEditor(soundFile, nullptr);
    return true;
}

bool SVSonavireApplication::performEngineAction(GNAction* action)
{
    // Tested once here for all the handlers below, which use the action and its name without
    // checking them again.
    GNString* name = action ? action->getName() : nullptr;
    if (!name)
        return false;
    // The handlers are tried in a fixed order and the first that returns true ends the search, so
    // a name recognised by two of them goes to the earlier one. A false result at the end leaves
    // the action to the caller.
    if (performDisplayAction(action))
        return true;
    // The forwarded names come after the panels and before the definitions.
    if (listContains(getForwardedActionNames(), name)) {
        // The view is held by a reference during the call, since the operation may close the
        // window it belongs to. Without a current view the action is still consumed.
        if (SVDazuView* view = getCurrentDazuView()) {
            GNRef<SVDazuView> keep(view);
            view->performTakeValueAction(action, 0.0f, nullptr);
        }
        return true;
    }
    if (isNamed(name, "SVSelectPlayAlgorithmAction")) {
        if (SVDazuView* view = getCurrentDazuView()) {
            GNRef<SVDazuView> keep(view);
            // The choice travels in the tag and is passed on half a step higher: tag 2 becomes
            // 2.5, which truncates back to 2. The half keeps a small rounding error from tipping
            // the value into the neighbouring choice.
            view->performTakeValueAction(action, static_cast<float>(action->getTag()) + 0.5f, nullptr);
        }
        return true;
    }
    if (performDefinitionAction(action) || performTrackAction(action) || performLocatorAction(action)
        || performExternalTempoAction(action))
        return true;
    if (isNamed(name, "GNCloseDocument")) {
        GNDocument* document = getCurrentDocument();
        // canClose is asked before any window goes, and a refusal leaves the document as it is.
        // The reference then keeps the document alive while its windows are being closed, as they
        // may hold the last ones.
        if (document && document->canClose(false)) {
            GNRef<GNDocument> keep(document);
            document->closeAllWindows();
        }
        return true;
    }
    return false;
}

// --- Validate --------------------------------------------------------------------------------------

bool SVSonavireApplication::validateEngineAction(GNString* name, bool* valid)
{
    // The return value says whether the name was answered here, and *valid carries the answer
    // itself. Without a name *valid is not written.
    if (!name)
        return false;
    // Opening a filter is not built: never offered (performing it did
    // nothing but raise into the error panel).
    if (isOneOf(name, { "SVOpenTransformationFilterAction", "SVOpenTransformationFilterForAllAction" })) {
        *valid = false;
        return true;
    }
    if (listContains(getAlwaysEnabledActionNames(), name)) {
        *valid = true;
        return true;
    }
    *valid = validateCondition(name);
    // A positive answer is always reported as given. A negative one counts only for names known to
    // have a condition; for others, such as SVUngroupNotesAction, false means that no rule was
    // found and the caller must decide.
    return *valid || isConditionalAction(name);
}

bool SVSonavireApplication::isConditionalAction(GNString* name)
{
    // Must name each action that validateCondition can turn down, apart from the note resets,
    // which are added from their own table below. A name with a rule there but missing here would
    // have its refusal reported as "not answered".
    static constexpr const char* kConditional[] = { "SVGoToLeftLocatorAction", "SVGoToRightLocatorAction",
        "SVTakeArrangementPortamentoAction", "GNCloseDocument",
        "SVToggleMelodyNotesHaveTonalMeaningAction", "SVSetMidiChannelMode0Action", "SVSetMidiChannelMode1Action",
        "SVSetMidiSendToolAction", "SVCorrectPitchAction", "SVApplyCorrectPitchAction", "SVQuantizeTempoAction",
        "SVApplyQuantizeTempoAction", "SVEditAdvancedMelodyDefinitionAction", "SVResetMelodyToDefinitionAction",
        "SVResetMelodyToDefinitionAndOriginalPositionAction", "SVResetBaseSourceWaveToCurrentMelodyStateAction",
        "SVResetDetectionToMelodicModeAction", "SVResetDetectionToPercussiveModeAction",
        "SVResetDetectionToPolyphonicModeAction", "SVRedetectWithCustomParametersAction",
        "SVSetAllToArrangementPropertiesAction", "SVArrTakeDoubleTempoAction", "SVArrTakeHalfTempoAction",
        "SVArrTakeEqualTempoAction", "SVTakeTimeFromMidiFileAction", "SVArrTakeDoubleTempoAndStretchAction",
        "SVArrTakeHalfTempoAndStretchAction", "SVArrTakeEqualTempoAndStretchAction",
        "SVTakeTimeFromMidiFileAndStretchAction", "SVSetFollowingBarsToSameTempoAction",
        "SVSetFollowingBarsToSameSignatureAction", "SVSetEqualBeatsInCurrentBarAction",
        "SVSetEqualBeatsInFollowingBarsAction", "SVSetSmoothTempoChangesAction",
        "SVSetFollowingBarsToSameTempoAndStretchAction", "SVSetEqualBeatsInCurrentBarAndStretchAction",
        "SVSetEqualBeatsInFollowingBarsAndStretchAction", "SVSetSmoothTempoChangesAndStretchAction",
        "SVSetStartToSoundZeroAction", "SVDeriveTempoFromFileDurationAction", "SVDefineBarDurationFromSelectionAction",
        "SVReAssignScoreNotesAction", "SVTakeTimeFromMelodyDefinitionAction",
        "SVTakeTimeFromMelodyDefinitionAndStretchAction", "SVTakeTimeFromMidiClockAction",
        "SVTakeTimeFromMidiClockAndStretchAction", "SVTakeTimeFromHostApplicationAction",
        "SVTakeTimeFromHostApplicationAndStretchAction", "SVTakeTimeFromTempoTappingAction",
        "SVEnableTempoEditingByMovingBackgroundAction", "SVToggleToneScaleChangesWillChangeAllNotesAction",
        "SVTimeAdaptOriginalToScoreAction", "SVStretchByTwoAction", "SVReduceByTwoAction", "SVSeparateTrillAction",
        "SVSeparateSlideAction", "SVIncreaseSeparationSensitivityAction", "SVDecreaseSeparationSensitivityAction",
        "SVTakeShouldSeparateByPitchAction", "SVSeparateNotesToBeatsAction",
        "SVSeparateNotesToBeatsWithTimeMapAction" };
    for (const char* conditional : kConditional)
        if (isNamed(name, conditional))
            return true;
    for (const NoteReset& reset : kNoteResets)
        if (isNamed(name, reset.name))
            return true;
    return false;
}

bool SVSonavireApplication::isExternalTempoItemChecked(GNString* except)
{
    // The sources of an outside tempo exclude one another. This list has to contain each of them,
    // or a running source would not block the rest.
    static constexpr const char* kItems[] = { "SVTakeTimeFromMidiClockAction", "SVTakeTimeFromMidiClockAndStretchAction",
        "SVTakeTimeFromHostApplicationAction", "SVTakeTimeFromHostApplicationAndStretchAction",
        "SVTakeTimeFromTempoTappingAction" };
    GNMenu* menu = getMainMenu();
    for (const char* itemAction : kItems) {
        // The item being validated is left out, so that a checked item does not disable itself.
        // Otherwise a running recording of the clock could not be switched off from its own menu
        // item.
        if (isNamed(except, itemAction))
            continue;
        // The menu marks serve as the record of which source is active. With no main menu or no
        // such item, the source counts as not running.
        GNMenuItem* item = menu ? menu->findItemWithActionName(str(itemAction)) : nullptr;
        if (item && item->isChecked())
            return true;
    }
    return false;
}

bool SVSonavireApplication::validateCondition(GNString* name)
{
    SVArrangement* arrangement = getCurrentArrangement();
    SVDazuView* view = getCurrentDazuView();
    SVMelody* melody = view ? view->getCurrentMelody() : nullptr;
    SVMelody* edited = getEditedMelody();
    GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
    // Two forms of the same question: freeView demands a view that allows note edits, while
    // viewFreeIfAny is also true when there is no view at all. Rules about the arrangement use the
    // second, rules about notes the first.
    const bool freeView = view && !blocksNoteEdits(view);
    const bool viewFreeIfAny = !view || freeView;
    // The stretching variants are told by their ending and are held to a stricter rule:
    // SVArrTakeHalfTempoAction needs just an arrangement, while SVArrTakeHalfTempoAndStretchAction
    // also needs a view, if there is one, that is free for edits.
    const bool stretch = name->hasSuffix(str("AndStretchAction"));

    if (isOneOf(name, { "SVGoToLeftLocatorAction", "SVGoToRightLocatorAction" }))
        return arrangement && manager->applicationCanSetPlayRange();
    if (isNamed(name, "SVTakeArrangementPortamentoAction"))
        return arrangement != nullptr;
    if (isNamed(name, "GNCloseDocument"))
        return getCurrentDocument() != nullptr;
    if (isNamed(name, "SVToggleMelodyNotesHaveTonalMeaningAction"))
        return edited && edited->hasOnlyDetectedSourceWaves();
    if (isOneOf(name, { "SVSetMidiChannelMode0Action", "SVSetMidiChannelMode1Action" }))
        return _midiInMode != 0 && _midiInMode != 2 && _midiInMode != 3;
    if (isNamed(name, "SVSetMidiSendToolAction"))
        return view && view->getViewKind() != 3;
    if (isOneOf(name,
            { "SVCorrectPitchAction", "SVApplyCorrectPitchAction", "SVQuantizeTempoAction", "SVApplyQuantizeTempoAction" }))
        return viewFreeIfAny && hasNotes(edited);
    if (isNamed(name, "SVEditAdvancedMelodyDefinitionAction")) {
        if (!freeView || !hasNotes(melody))
            return false;
        // Having notes is not enough: the first note to edit must lead to a source wave, and the
        // pool must be able to write its definition file. Otherwise the edited definition could
        // not be saved.
        SVMelodyNote* note = melody->getFirstNoteToEdit();
        SVSourceWave* wave = note ? note->getSourceWave() : nullptr;
        return wave && SVSourceWavePool::getSharedInstance()->canWriteSvdFileForSourceWave(wave);
    }
    if (isOneOf(name, { "SVResetMelodyToDefinitionAction", "SVResetMelodyToDefinitionAndOriginalPositionAction" }))
        return freeView && hasNotes(melody);
    if (isNamed(name, "SVResetBaseSourceWaveToCurrentMelodyStateAction"))
        return freeView && melody && melody->canQuantizeToSourceTimeTrack();
    if (isOneOf(name, { "SVResetDetectionToMelodicModeAction", "SVResetDetectionToPercussiveModeAction",
                          "SVResetDetectionToPolyphonicModeAction", "SVRedetectWithCustomParametersAction" }))
        return hasNotes(melody) && waveSegmentCount(melody) == 1;
    if (isNamed(name, "SVSetAllToArrangementPropertiesAction")) {
        GNList* melodies = arrangement ? arrangement->getMelodiesWithNotes() : nullptr;
        if (!freeView || !melodies || melodies->getCount() == 0)
            return false;
        // One melody that has left its definition state disables the action for the whole
        // arrangement, since it applies to all of them. The empty list was rejected above; without
        // that test the loop would let it pass.
        for (int32_t i = 0; i < melodies->getCount(); ++i)
            if (!isInDefinitionState(static_cast<SVMelody*>(melodies->getObjectAtIndex(i))))
                return false;
        return true;
    }
    if (isOneOf(name, { "SVArrTakeDoubleTempoAction", "SVArrTakeHalfTempoAction", "SVArrTakeEqualTempoAction",
                          "SVTakeTimeFromMidiFileAction", "SVArrTakeDoubleTempoAndStretchAction",
                          "SVArrTakeHalfTempoAndStretchAction", "SVArrTakeEqualTempoAndStretchAction",
                          "SVTakeTimeFromMidiFileAndStretchAction" }))
        return arrangement && (!stretch || viewFreeIfAny);
    if (isOneOf(name, { "SVSetFollowingBarsToSameTempoAction", "SVSetFollowingBarsToSameSignatureAction",
                          "SVSetEqualBeatsInCurrentBarAction", "SVSetEqualBeatsInFollowingBarsAction",
                          "SVSetSmoothTempoChangesAction", "SVSetFollowingBarsToSameTempoAndStretchAction",
                          "SVSetEqualBeatsInCurrentBarAndStretchAction",
                          "SVSetEqualBeatsInFollowingBarsAndStretchAction",
                          "SVSetSmoothTempoChangesAndStretchAction" })) {
        SVTimeTrack* timeTrack = arrangement ? arrangement->getTimeTrack() : nullptr;
        GNList* definitions = timeTrack ? timeTrack->getBarPositions() : nullptr;
        // At least two bar positions are required, because these operations deal with the relation
        // between one bar and those that follow.
        return definitions && definitions->getCount() > 1 && (!stretch || viewFreeIfAny);
    }
    if (isOneOf(name, { "SVSetStartToSoundZeroAction", "SVDeriveTempoFromFileDurationAction" }))
        return hasNotes(edited) && waveSegmentCount(edited) == 1;
    if (isOneOf(name, { "SVDefineBarDurationFromSelectionAction", "SVReAssignScoreNotesAction" }))
        return view && hasNotes(melody) && hasSelection(view);
    if (isOneOf(name, { "SVTakeTimeFromMelodyDefinitionAction", "SVTakeTimeFromMelodyDefinitionAndStretchAction" }))
        return hasNotes(edited) && (!stretch || viewFreeIfAny);
    // The clock variants need a clock receiver and the host variants below need a sync mode other
    // than 0. Apart from that source of time, the two rules are the same.
    if (isOneOf(name, { "SVTakeTimeFromMidiClockAction", "SVTakeTimeFromMidiClockAndStretchAction" }))
        return (!stretch || viewFreeIfAny) && !isExternalTempoItemChecked(name) && manager->getClockReceiver();
    if (isOneOf(name, { "SVTakeTimeFromHostApplicationAction", "SVTakeTimeFromHostApplicationAndStretchAction" }))
        return (!stretch || viewFreeIfAny) && !isExternalTempoItemChecked(name) && manager->getSyncMode() != 0;
    if (isNamed(name, "SVTakeTimeFromTempoTappingAction"))
        return view && !view->isCorrectingDefinition() && !isExternalTempoItemChecked(name);
    if (isNamed(name, "SVEnableTempoEditingByMovingBackgroundAction"))
        return view && !view->isCorrectingDefinition();
    if (isNamed(name, "SVToggleToneScaleChangesWillChangeAllNotesAction"))
        return arrangement && freeView;
    if (isNamed(name, "SVTimeAdaptOriginalToScoreAction"))
        return freeView && edited && waveSegmentCount(edited) == 1;
    if (isOneOf(name, { "SVStretchByTwoAction", "SVReduceByTwoAction" }))
        return freeView && hasNotes(edited);
    for (const NoteReset& reset : kNoteResets) {
        if (!isNamed(name, reset.name))
            continue;
        // Applies to every row of the table, including the AnyProperty ones, which need nothing
        // more than this.
        if (!freeView || !hasNotes(melody) || !hasSelection(view))
            return false;
        if (reset.property == AnyProperty)
            return true;
        // The reset is offered as soon as one of the notes to be edited differs from the neutral
        // value, and disabled when none does. With three notes at amplitude 1.0, 1.0 and 0.8 the
        // amplitude reset is available.
        GNList* notes = melody->getNotesToEdit(true);
        for (int32_t i = 0; notes && i < notes->getCount(); ++i)
            if (noteDiffersIn(static_cast<SVMelodyNote*>(notes->getObjectAtIndex(i)), reset.property))
                return true;
        return false;
    }
    if (isOneOf(name, { "SVSeparateTrillAction", "SVSeparateSlideAction" })) {
        GNList* selection = view && hasNotes(melody) ? view->getSelectedNotes() : nullptr;
        const int32_t count = selection ? selection->getCount() : 0;
        // One selected note is accepted, or two when the second is silent, so a note selected
        // together with a rest after it still qualifies. Two sounding notes do not. The count is
        // tested before index 1 is read.
        return count == 1
            || (count == 2 && static_cast<SVMelodyNote*>(selection->getObjectAtIndex(1))->isSilent());
    }
    if (isOneOf(name, { "SVIncreaseSeparationSensitivityAction", "SVDecreaseSeparationSensitivityAction",
                          "SVTakeShouldSeparateByPitchAction" }))
        return view && hasNotes(melody);
    // The beat grid comes from the view's snap setting, so a snap quantum of 0 leaves nothing to
    // separate by. The variant with a time map below relies on the last tapped tempo instead and
    // does not ask for the snap setting.
    if (isNamed(name, "SVSeparateNotesToBeatsAction"))
        return view && hasNotes(melody) && hasSelection(view) && view->getSnapQuanta() > 0;
    if (isNamed(name, "SVSeparateNotesToBeatsWithTimeMapAction"))
        return view && hasNotes(melody) && hasSelection(view) && _lastTempoTaps;
    // Also the answer for a name without a rule. validateEngineAction tells this apart from a real
    // refusal with isConditionalAction.
    return false;
}
