/*
 * Keeps the program's settings in step with the shared preference store. buildPreferencePanel
 * fills in missing defaults, copies stored values into the process-wide settings and starts
 * observing the store; after that, change notices travel through handleNotification to
 * preferencesDidChange, which picks the apply step by key. The apply steps set the sound-file
 * cache times and play margin, the playback mode, the host latency and the octave naming. Two
 * further parts stand beside this: tables of bindable actions that registerShortcutGroups files in
 * the action pool, and the stored detection parameter sets with their selection by title. The
 * callbacks in the file-level pointers have to be set before the steps that use them, above all
 * the render-thread function before buildPreferencePanel.
 */
#include "Common/Model/SVPreferences.h"

#include "Common/Model/SVDetectSoundfileParameters.h"
#include "Common/Model/SVEngineSettings.h"
#include "Common/Model/SVPlaySegStruct.h"
#include "GNAudio/GNAudioBase.h"
#include "GNAudio/GNAudioDevice.h"
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNBridgeAudioDevice.h"
#include "GNAudio/GNReWire2AudioDevice.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNDecibelFormatter.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNActionPool.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNPreferencesPanel.h"
#include "GNUserInterface/GNWindow.h"

#include <algorithm>
#include <cmath>
#include <vector>

GN_DEFINE_CLASS(SVPreferences, GNObject) { }

namespace {

// Callers pass string literals or table entries that point at literals, so the text outlives any
// string object made from it. Keep to that when adding calls: a temporary buffer would not have
// this lifetime.
GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

// Filled either by getSharedPreferences on demand or by setSharedPreferencesIfNone, whichever
// comes first; discardSharedPreferences gives the retain back.
SVPreferences* gSharedPreferences = nullptr;  // one retain
// A working copy of the stored follow mode: true when SVFollowModeNumber is 0.
// buildPreferencePanel and preferencesDidChange refresh it; setSmoothAutoscrolling changes only
// this copy and writes nothing to the store.
bool gSmoothAutoscrolling = false;
// A working copy of GNFollowCursor. It starts as true, the same value buildPreferencePanel stores
// as the default, so readers get the same answer before and after the first start's set-up.
bool gFollowsCursor = true;
// When set, it takes the place of GNApplication::runAlertPanel for the alerts raised here, with
// the same arguments; null means the application's own panel.
SVPreferences::AlertFunction gAlertFunction = nullptr;
// Switches between render-thread playback (true) and playback driven by the timer (false). While
// it is null, applyHardwarePreferences leaves the playback mode alone.
SVPreferences::RenderThreadPlaybackFunction gRenderThreadPlaybackFunction = nullptr;

// The stored folder of recordings: a path the row stores, or its text.
GNFilePath* storedRecordingDirectory(GNPreferences* preferences)
{
    // Without a preference store the value is null, both casts below then give null, and the
    // result is null as well.
    GNObject* value = preferences ? preferences->getObjectForKey(str("SVDefaultRecordingDirectory")) : nullptr;
    if (auto* path = dynamic_cast<GNFilePath*>(value))
        return path;
    // A value that is neither a path nor a text, or a text of length 0, counts as no folder.
    // Whether the folder still exists on disk is not checked here; hasDefaultRecordingDirectory
    // does that.
    auto* text = dynamic_cast<GNString*>(value);
    return text && text->getLength() > 0 ? GNFilePath::createWithPosixPath(text) : nullptr;
}

// Makes one of the two parameter sets the program starts with. The title is the localized name,
// and it also serves as the set's identity, because getSelectedDetectParameterSet finds a set by
// comparing titles.
SVDetectSoundfileParameters* namedSet(bool melodic)
{
    SVDetectSoundfileParameters* set = SVDetectSoundfileParameters::create();
    if (melodic)
        set->setMelodicDefaults();
    else
        set->setPercussiveDefaults();
    set->setTitle(GNGetLocalizedString(melodic ? "Melodic" : "Percussive", "Detection"));
    return set;
}

// Reads the stored sets without creating any, so it can be used where a lookup must not write.
// Null when there is no store, nothing under the key, or something other than a list;
// SVEnsureDetectParameterSets is the variant that fills the gap.
GNList* storedSets(GNPreferences* preferences)
{
    return preferences ? dynamic_cast<GNList*>(preferences->getObjectForKey(SVPreferences::getParameterSetsKey()))
                       : nullptr;
}

// Writes a default only where the key holds nothing, so a user's choice survives each start. The
// caller builds the value in either case, and the store must not be null: both callers test it
// first.
void storeIfAbsent(GNPreferences* preferences, const char* key, GNObject* value)
{
    if (!preferences->getObjectForKey(str(key)))
        preferences->setObjectForKey(value, str(key));
}

// The actions a user may bind to a key or a MIDI controller, group by group
// in the order the short-cut page lists them.
struct ActionEntry {
    // The pool's name for the action. It is also what argumentEntryFor looks up, so an action
    // listed in both tables needs exactly the same spelling in each.
    const char* name;
    // Translated by registerShortcutGroups when the action is filed, not when the table is built,
    // so the table itself stays independent of the language.
    const char* title;     // a key of the string table "Preferences"
    // Passed on only for actions without an entry in kArgumentEntries and without
    // press-and-release handling. Those others are registered through different calls that take no
    // short-cut from here, and in the table below they have null.
    const char* shortCut;  // null: no default key
};

// A group of the short-cut page. Groups are filed in table order, together with their actions, in
// one pass.
struct ActionGroup {
    const char* identifier;
    const char* title;
    // The identifier of another group of the same table. A parent stands before its children
    // there, so it is already in the pool when registerShortcutGroups adds a child; keep that
    // order when adding groups.
    const char* parent;  // null: a top-level group
    std::vector<ActionEntry> actions;
};

// Built on the first call and kept for the rest of the process, so the reference and the literals
// in it stay valid. The language guarantees that a function-local static is initialized once, even
// when several threads arrive together.
const std::vector<ActionGroup>& actionGroups()
{
    // To add an action, put it in the group where the page should list it. If it works on a value,
    // channel or index, it also needs an entry in kArgumentEntries, otherwise it is filed as a
    // plain key action.
    static const std::vector<ActionGroup> groups = {
    { "SVMixerActionGroup", "Mixer", nullptr, {
        { "GNMixerSetMasterVolumeAction", "Master Gain", nullptr },
        { "GNMixerSetTrackEQGainAction", "Equalizer Gain", nullptr },
        { "GNMixerSetTrackEQFreqAction", "Equalizer Freqency", nullptr },
        { "GNMixerSetTrackEQQAction", "Equalizer Q", nullptr },
        { "GNMixerSetTrackAuxGainAction", "Aux Gain", nullptr },
        { "GNMixerSetTrackPanoramaAction", "Panorama", nullptr },
        { "GNMixerSetTrackGainAction", "Track Gain", nullptr },
    } },
    { "SVWindowsActionGroup", "Windows", nullptr, {
        { "SVShowArrangementWindowAction", "Show Arrangement", nullptr },
        { "SVShowEditorWindowAction", "Show Editor", nullptr },
        { "SVShowFileBrowserAction", "Show Melody Manager", nullptr },
        { "SVShowMixerAction", "Show Mixer", nullptr },
        { "SVShowTransportBarAction", "Show Transport Bar", nullptr },
        { "SVShowGlobalOffsetsPanelAction", "Show Realtime Play Offsets", nullptr },
        { "SVShowSourceWavePoolAction", "Show Audio Files", nullptr },
        { "SVShowToneScalePanelAction", "Show Tone Scale", nullptr },
        { "SVShowReWireDevicesAction", "Show ReWire Devices", nullptr },
        { "SVShowSystemLoadAction", "Show System Load", nullptr },
        { "GNMiniaturizeWindow", "Miniaturize Window", nullptr },
        { "GNCloseWindow", "Close Window", nullptr },
        { "GNOpenPreferencesPanel", "Show Preferences", "Command-," },
    } },
    { "SVFileActionGroup", "File Commands", nullptr, {
        { "GNNewDocument", "New Arrangement", nullptr },
        { "GNOpenDocument", "Open...", nullptr },
        { "SVAddMelodyAction", "Import Audio File...", nullptr },
        { "SVAddTrackAction", "Insert Empty Tracks...", nullptr },
        { "SVRemoveTrackAction", "Remove Selected Track", nullptr },
        { "GNSaveDocument", "Save Arrangement", nullptr },
        { "GNSaveDocumentAs", "Save Arrangement As...", nullptr },
        { "SVExportAudioAction", "Save Audio...", nullptr },
        { "SVExportMidiAction", "Save Audio to MIDI...", nullptr },
        { "GNCloseDocument", "Close Arrangement", nullptr },
        { "performRevert", "Revert to Saved", nullptr },
        { "GNTerminateApplication", "Quit", nullptr },
    } },
    { "SVMelodyManagerActionGroup", "Melody Manager Commands", nullptr, {
        { "SVFileBrowserOpenSelectedFileAction", "Open in New Arrangement", nullptr },
        { "SVFileBrowserAddSelectedFileToArrangementAction", "Add to Current Arrangement", nullptr },
        { "SVFileBrowserEditSelectedFileDefinitionAction", "Open in SVD Editor", nullptr },
        { "SVFileBrowserUpdateSvdAction", "Update SVD File", nullptr },
        { "SVFileBrowserRescanSelectedFolderAction", "Rescan Directory", nullptr },
    } },
    { "SVEditActionGroup", "Edit Commands", nullptr, {
        { "performOK", "OK", "Return" },
        { "performCancel", "Cancel", "Esc" },
        { "GNUndo", "Undo", nullptr },
        { "GNRedo", "Redo", nullptr },
        { "SVResetMelodyToDefinitionAction", "Revert to Audio File", nullptr },
        { "SVResetMelodyToDefinitionAndOriginalPositionAction", "Revert to Audio File and Reset Position", nullptr },
        { "GNCut", "Cut", nullptr },
        { "GNCopy", "Copy", nullptr },
        { "GNDelete", "Delete", "Delete" },
        { "GNPaste", "Paste", nullptr },
    } },
    { "SVPasteSpecialActionGroup", "Paste Special", "SVEditActionGroup", {
        { "SVPasteNotePitchesAction", "Paste Pitches", nullptr },
        { "SVPasteUsingReplacedPitchPositionsAction", "Replace Keeping Target Pitches", nullptr },
        { "SVCopyAndPasteSelectionToParallelTrackAction", "Copy and Paste Selection to Parallel Track", nullptr },
        { "SVCutAndPasteSelectionToParallelTrackAction", "Cut and Paste Selection to Parallel Track", nullptr },
    } },
    { "SVNoteSelectionActionGroup", "Select (Notes)", "SVEditActionGroup", {
        { "GNSelectAll", "Select All", nullptr },
        { "SVSelectFollowingNotesAction", "Select following Notes", nullptr },
        { "SVSelectSameNotesAction", "Select same Notes", nullptr },
        { "SVSelectEqualNotesAction", "Select same Notes in all Octaves", nullptr },
        { "SVSelectSameBeatAction", "Select same Beats", nullptr },
        { "SVSelectBetweenLocatorsAction", "Select Notes between Locators", nullptr },
        { "SVInvertSelectionAction", "Invert Note Selection", nullptr },
        { "SVSelectNextNoteAction", "Select next Note", nullptr },
        { "SVSelectPreviousNoteAction", "Select previous Note", nullptr },
        { "SVSelectNextNoteExtendingAction", "Select next Note (extending)", "Shift-Right" },
        { "SVSelectPreviousNoteExtendingAction", "Select previous Note (extending)", "Shift-Left" },
        { "SVSelectAndPlayNextNoteAction", "Select and Play next Note", nullptr },
        { "SVSelectAndPlayPreviousNoteAction", "Select and Play previous Note", nullptr },
    } },
    { "SVTrackSelectionActionGroup", "Select (Tracks)", "SVEditActionGroup", {
        { "SVSelectNextTrackAction", "Select next Track", nullptr },
        { "SVSelectPreviousTrackAction", "Select previous Track", nullptr },
    } },
    { "SVDefineMelodyActionGroup", "Define Melody", "SVEditActionGroup", {
        { "SVToggleCorrectDefinitionToolAction", "Correct Detection", "Command-Shift-d" },
        { "SVEditAdvancedMelodyDefinitionAction", "Open SVD Editor", "Command-Shift-Alt-d" },
        { "SVResetDetectionToMelodicModeAction", "Reset Detection to Melodic Mode", nullptr },
        { "SVResetDetectionToPercussiveModeAction", "Reset Detection to Percussive Mode", nullptr },
        { "SVRedetectWithCustomParametersAction", "Redetect Audio File", nullptr },
        { "SVShowDetectionPreferencesAction", "Select Detection Parameter Set", nullptr },
        { "SVSetAllToArrangementPropertiesAction", "Apply Arrangement Tempo and Tone Scale to all SVDs", nullptr },
    } },
    { "SVDefineArrangementTempoActionGroup", "Define Tempo", "SVEditActionGroup", {
        { "SVEnableTempoEditingByMovingBackgroundAction", "Variable Tempo Editing Mode on/off", nullptr },
        { "SVReAssignScoreNotesAction", "Re-Assign Notes to Beats", nullptr },
        { "SVArrTakeDoubleTempoAction", "Double Tempo", nullptr },
        { "SVArrTakeHalfTempoAction", "Half Tempo", nullptr },
        { "SVArrTakeEqualTempoAction", "Equal Tempo", nullptr },
        { "SVSetFollowingBarsToSameTempoAction", "Same Tempo for Following Bars", nullptr },
        { "SVSetFollowingBarsToSameSignatureAction", "Same Signature for Following Bars", nullptr },
        { "SVSetEqualBeatsInCurrentBarAction", "Equal Beats in Current Bar", nullptr },
        { "SVSetEqualBeatsInFollowingBarsAction", "Equal Beats in Following Bars", nullptr },
        { "SVSetSmoothTempoChangesAction", "Smooth Tempo Changes", nullptr },
        { "SVDeriveTempoFromFileDurationAction", "Derive Tempo From Audio File Duration", nullptr },
        { "SVDefineBarDurationFromSelectionAction", "Set Bar Duration to Current Selection", nullptr },
        { "SVSetStartToSoundZeroAction", "Set Tempo Zero to Audio File Start", nullptr },
        { "SVTakeTimeFromMelodyDefinitionAction", "Take Tempo from SVD", nullptr },
        { "SVTakeTimeFromMidiFileAction", "Take Tempo from Midi File...", nullptr },
        { "SVTakeTimeFromMidiClockAction", "Enable Tempo Recording from Midi Clock", nullptr },
        { "SVTakeTimeFromTempoTappingAction", "Enable Tempo Recording from Tempo Tapping", nullptr },
    } },
    { "SVChangeArrangementTempoActionGroup", "Change Tempo (Autostretch)", "SVEditActionGroup", {
        { "SVArrTakeDoubleTempoAndStretchAction", "Double Tempo", nullptr },
        { "SVArrTakeHalfTempoAndStretchAction", "Half Tempo", nullptr },
        { "SVArrTakeEqualTempoAndStretchAction", "Equal Tempo", nullptr },
        { "SVSetFollowingBarsToSameTempoAndStretchAction", "Same Tempo for Following Bars", nullptr },
        { "SVSetEqualBeatsInCurrentBarAndStretchAction", "Equal Beats in Current Bar", nullptr },
        { "SVSetEqualBeatsInFollowingBarsAndStretchAction", "Equal Beats in Following Bars", nullptr },
        { "SVSetSmoothTempoChangesAndStretchAction", "Smooth Tempo Changes", nullptr },
        { "SVTakeTimeFromMelodyDefinitionAndStretchAction", "Take Tempo from SVD", nullptr },
        { "SVTakeTimeFromMidiFileAndStretchAction", "Take Tempo from Midi File...", nullptr },
        { "SVTakeTimeFromMidiClockAndStretchAction", "Enable Tempo Recording from Midi Clock", nullptr },
    } },
    { "SVPitchActionGroup", "Edit Pitch", "SVEditActionGroup", {
        { "SVResetNotesPitchAction", "Reset Pitch Center to Original", nullptr },
        { "SVResetNotesPitchAlignAction", "Reset Pitch Modulation to Original", nullptr },
        { "SVResetNotesPitchWideAlignAction", "Reset Pitch Drift to Original", nullptr },
        { "SVResetNotesPitchTransitionAction", "Reset Pitch Transition to Original", nullptr },
        { "SVResetNotesPitchRelatedChangesAction", "Reset All Pitch Related Changes to Original", nullptr },
        { "SVIncreasePitchAction", "Increase Pitch", nullptr },
        { "SVDecreasePitchAction", "Decrease Pitch", nullptr },
        { "SVRandomizeNotesPitchPositionsAction", "Add Random Offset To Pitch Center", nullptr },
    } },
    { "SVFormantActionGroup", "Edit Formant", "SVEditActionGroup", {
        { "SVResetNotesFormantAction", "Reset Formants to Original", nullptr },
        { "SVResetNotesFormantTransitionAction", "Reset Formant Transition to Default", nullptr },
    } },
    { "SVEditAmplitudeGroup", "Edit Amplitude", "SVEditActionGroup", {
        { "SVResetNotesAmpAction", "Reset Amplitudes to Original", nullptr },
        { "SVResetNotesAmpTransitionAction", "Reset Amplitude Transitions to Default", nullptr },
        { "SVMuteNotesAction", "Mute Notes", nullptr },
        { "SVResetNotesMuteAction", "Reset Mute State", nullptr },
    } },
    { "SVEditNotesTimeActionGroup", "Edit Notes Time", "SVEditActionGroup", {
        { "SVResetNotesTimeCurveKeepingLengthAction", "Reset relative Time Course to Original", nullptr },
        { "SVResetNotesTimeCurveToOriginalAction", "Reset Time and Duration to Original", nullptr },
        { "SVResetNotesSpeedAngleAction", "Reset Note Time Handles to Original", nullptr },
        { "SVRandomizeNotesTimeCourseAction", "Add Random Offset to Time Course", nullptr },
        { "SVTimeAdaptOriginalToScoreAction", "Adapt all Notes of Track to Arrangement Tempo", nullptr },
        { "SVStretchByTwoAction", "Set all Notes of Track to half Tempo", nullptr },
        { "SVReduceByTwoAction", "Set all Notes of Track to double Tempo", nullptr },
    } },
    { "SVEditSeparationsActionGroup", "Edit Note Separations", "SVEditActionGroup", {
        { "SVSeparateTrillAction", "Separate Note as Trill", nullptr },
        { "SVSeparateSlideAction", "Separate Note as Slide", nullptr },
        { "SVSeparateNotesAction", "Separate Note", nullptr },
        { "SVCombineNotesAction", "Combine Notes", nullptr },
        { "SVToggleShouldSelectGroupAction", "Use Compound Notes on/off", nullptr },
        { "SVToggleNoteGroupAction", "Compound/De-Compound Notes", nullptr },
        { "SVSetNoteToGroupMainNoteAction", "Set Compound Main Note", nullptr },
        { "SVSelectGroupMainNoteAction", "Show Compound Main Note", nullptr },
    } },
    { "SVCorrectionMacrosActionGroup", "Correction Macros", "SVEditActionGroup", {
        { "SVCorrectPitchAction", "Correct Pitch", nullptr },
        { "SVQuantizeTempoAction", "Quantize Time", nullptr },
        { "SVApplyCorrectPitchAction", "Apply Correct Pitch", "Command-Alt-Shift-P" },
        { "SVApplyQuantizeTempoAction", "Apply Quantize Time", "Command-Alt-Shift-T" },
    } },
    { "SVArrowKeyDefaultActionGroup", "Arrow Key Defaults", "SVEditActionGroup", {
        { "GNMoveLeft", "Default Left", "Left" },
        { "GNMoveRight", "Default Right", "Right" },
        { "GNMoveUp", "Default Up", "Up" },
        { "GNMoveDown", "Default Down", "Down" },
    } },
    { "SVToolsActionGroup", "Tools Commands", nullptr, {
        { "SVSetSelectToolAction", "Select Main Tool", "F1" },
        { "SVSetEditPitchToolAction", "Select Pitch Tool", "F2" },
        { "SVSetPitchAlignToolAction", "Select Pitch Modulation Tool", nullptr },
        { "SVSetPitchWideAlignToolAction", "Select Pitch Drift Tool", nullptr },
        { "SVSetEditFormantToolAction", "Select Formant Tool", "F3" },
        { "SVSetEditAmplitudeToolAction", "Select Amplitude Tool", "F4" },
        { "SVSetEditTimeToolAction", "Select Time Tool", "F5" },
        { "SVSetEditTimeHandleToolAction", "Select Time Handle Tool", nullptr },
        { "SVSetNoteSeparationToolAction", "Select Note Separation Tool", "F6" },
        { "SVSetSegmentSeparationToolAction", "Select Segment Separation Tool", nullptr },
        { "SVTogglePreviousToolAction", "Select Previous Tool", "<" },
    } },
    { "SVTransportActionGroup", "Transport and Navigation", nullptr, {
        { "SVStartPlayingAction", "Play", "Return (Num)" },
        { "SVStopPlayingAction", "Stop", "0 (Num)" },
        { "SVTogglePlayingAction", "Play/Stop", " " },
        { "SVToggleRecordingAction", "Record on/off", "* (Num)" },
        { "SVPerformFastForewindAction", "Fast Forward", nullptr },
        { "SVPerformFastRewindAction", "Rewind", nullptr },
        { "SVTakeLoopModeAction", "Cycle on/off", nullptr },
        { "SVPlaySelectionAction", "Play Selection", "Alt- " },
        { "SVPlayOriginalAction", "Play Original", "o" },
        { "SVPlayDetectedPitchAction", "Play Detected Pitch", "p" },
        { "SVSetPlayedTracksToSelectedTrackAction", "Playback in Editor: Selected Track", nullptr },
        { "SVSetPlayedTracksToVisibleTracksAction", "Playback in Editor: Visible Tracks", nullptr },
        { "SVSetPlayedTracksToArrangementAction", "Playback in Editor: Arrangement Tracks", nullptr },
        { "SVActivateClickAction", "Click on/off", nullptr },
        { "SVToggleSyncMasterAction", "Sync Master on/off", nullptr },
        { "SVToggleSyncSlaveAction", "Sync Slave on/off", nullptr },
        { "SVToggleScrubStateAction", "Scrub Play on/off", nullptr },
        { "SVScrubByValueDifferenceAction", "Scrub by Value Difference", nullptr },
        { "SVTempoTappingHalfBeatAction", "Tempo Tapping: 1/2", nullptr },
        { "SVTempoTappingQuarterBeatAction", "Tempo Tapping: 1/4", nullptr },
        { "SVTempoTappingEighthBeatAction", "Tempo Tapping: 1/8", nullptr },
        { "SVTempoTappingSixteenthBeatAction", "Tempo Tapping: 1/16", nullptr },
    } },
    { "SVLocatorsActionGroup", "Locators", "SVTransportActionGroup", {
        { "SVSetPlayRangeStartToCurrentPositionAction", "Set left Locator to Current Song Position", nullptr },
        { "SVSetPlayRangeEndToCurrentPositionAction", "Set right Locator to Current Song Position", nullptr },
        { "SVSetLocatorsToEncloseSelectionQuantizedAction", "Set Locators to Enclose Selection (Quantized)", nullptr },
        { "SVSetLocatorsToEncloseSelectionExactAction", "Set Locators to Enclose Selection (Exact)", nullptr },
        { "SVMoveLocatorRangeForwardAction", "Move Locator Range Forward", nullptr },
        { "SVMoveLocatorRangeBackwardAction", "Move Locator Range Backward", nullptr },
        { "SVGoToLeftLocatorAction", "Go to Left Locator", nullptr },
        { "SVGoToRightLocatorAction", "Go to Right Locator", nullptr },
        { "SVScrollToLeftLocatorAction ", "Scroll to Left Locator", nullptr },
        { "SVScrollToRightLocatorAction", "Scroll to Right Locator", nullptr },
    } },
    { "SVMarkersActionGroup", "Markers", "SVTransportActionGroup", {
        { "SVCreateMarkerAction", "Create Marker", "Alt-c" },
        { "SVScrollToNextMarkerAction", "Go to Next Marker", "Alt-n" },
        { "SVScrollToPreviousMarkerAction", "Go to Previous Marker", "Alt-p" },
        { "SVScrollToMarker1Action", "Go to Marker 1", "Alt-1" },
        { "SVScrollToMarker2Action", "Go to Marker 2", "Alt-2" },
        { "SVScrollToMarker3Action", "Go to Marker 3", "Alt-3" },
        { "SVScrollToMarker4Action", "Go to Marker 4", "Alt-4" },
        { "SVScrollToMarker5Action", "Go to Marker 5", "Alt-5" },
        { "SVScrollToMarker6Action", "Go to Marker 6", "Alt-6" },
        { "SVScrollToMarker7Action", "Go to Marker 7", "Alt-7" },
        { "SVScrollToMarker8Action", "Go to Marker 8", "Alt-8" },
        { "SVScrollToMarker9Action", "Go to Marker 9", "Alt-9" },
        { "SVScrollToMarker10Action", "Go to Marker 10", "Alt-0" },
        { "SVScrollToMarker11Action", "Go to Marker 11", nullptr },
        { "SVScrollToMarker12Action", "Go to Marker 12", nullptr },
    } },
    { "SVScrollActionGroup", "Scroll", "SVTransportActionGroup", {
        { "GNScrollLeft", "Scroll Right", "6 (Num)" },
        { "GNScrollRight", "Scroll Left", "4 (Num)" },
        { "GNScrollUp", "Scroll Down", "2 (Num)" },
        { "GNScrollDown", "Scroll Up", "8 (Num)" },
    } },
    { "SVZoomActionGroup", "Zoom", "SVTransportActionGroup", {
        { "GNZoomIn", "Zoom In", nullptr },
        { "GNZoomOut", "Zoom Out", nullptr },
        { "GNZoomInVertically", "Zoom In (vertically)", "3 (Num)" },
        { "GNZoomOutVertically", "Zoom Out (vertically)", "1 (Num)" },
        { "GNZoomInHorizontally", "Zoom In (horizontally)", "9 (Num)" },
        { "GNZoomOutHorizontally", "Zoom Out (horizontally)", "7 (Num)" },
        { "GNZoomToViewSize", "No Zoom (Show All)", nullptr },
    } },
    { "SVGoToActionGroup", "Go to...", "SVTransportActionGroup", {
        { "SVGotoNextBarAction", "Go to Next Bar", "Alt-Right" },
        { "SVGotoPreviousBarAction", "Go to Previous Bar", "Alt-Left" },
        { "SVScrollToCurrentPositionAction", "Go to Current Position", "Shift-5 (Num)" },
    } },
    { "SVTemporaryPlayOffsetsActionGroup", "Realtime Play Offsets", nullptr, {
        { "SVChangeGlobalTempoAction", "Change Global Tempo", nullptr },
        { "SVChangeGlobalPitchAction", "Change Global Pitch", nullptr },
        { "SVChangeGlobalFormantAction", "Change Global Formant", nullptr },
        { "SVChangeTrackPitchAction", "Change Track Pitch", nullptr },
        { "SVChangeTrackFormantAction", "Change Track Formant", nullptr },
        { "SVResetGlobalTempoAction", "Reset Global Tempo", nullptr },
        { "SVResetGlobalPitchAction", "Reset Global Pitch", nullptr },
        { "SVResetGlobalFormantAction", "Reset Global Formant", nullptr },
        { "SVResetTrackPitchAction", "Reset Track Pitch", nullptr },
        { "SVResetTrackFormantAction", "Reset Track Formant", nullptr },
    } },
    { "SVOtherActionGroup", "Various Options", nullptr, {
        { "SVToggleAutoscrollingAction", "Autoscrolling on/off", nullptr },
        { "SVToggleAlwaysShowPitchCurveAction", "Always Show Pitch Curve on/off", nullptr },
        { "SVToggleAlwaysShowSeparationsAction", "Always Show Note Separations on/off", nullptr },
        { "SVToggleShowScoreNotesAction", "Show Score Notes", nullptr },
        { "SVToggleMelodyNotesHaveTonalMeaningAction", "Show Pitched Notation on selected Track on/off", nullptr },
        { "SVToggleIsNoteAdaptionToTempoActiveAction", "Autostretch on/off", nullptr },
        { "GMToggleQuantizeAction", "Time Grid Snap on/off", nullptr },
        { "SVToggleShowAlgorithmAction", "Show/Hide Play Algorithm Inspector", nullptr },
        { "SVToggleShowMidiIOAction", "Show/Hide Audio-to-MIDI Inspector", nullptr },
    } },
    { "SVControllerActionGroup", "MIDI Remote Control", nullptr, {
        { "GNMidiControllerSelectBankByIndexAction", "Select Bank by Index", nullptr },
        { "GNMidiControllerSelectBankByValueAction", "Select Bank by Value", nullptr },
        { "GNMidiControllerSelectNextBankAction", "Select Next Bank", nullptr },
        { "GNMidiControllerSelectPreviousBankAction", "Select Previous Bank", nullptr },
    } },
    };
    // Returned by reference, so the loop in registerShortcutGroups walks the one table without
    // copying its vectors.
    return groups;
}

// The actions driven by a value rather than a key: their argument
// templates and ranges.
enum ArgumentKind { Value, Channel, Index, ValueChannel, ValueChannelIndex, NoArguments };

// Describes the arguments of one action: argumentTemplate turns the kind into a dictionary, and
// createArgumentRange adds the limits to it.
struct ArgumentEntry {
    const char* name;
    // Decides which of the keys "value", "channel" and "index" the template holds.
    // ValueChannelIndex, for instance, gives all three, and NoArguments makes
    // registerShortcutGroups pass null instead of a dictionary.
    ArgumentKind kind;
    // When false, the two limits below are ignored and the description gets no "minValue" and
    // "maxValue"; the entries here then carry 0 for both.
    bool ranged;
    // The limits of the "value" argument, in the action's own scale. They end up as float numbers
    // in the description dictionary.
    float minValue;
    float maxValue;
};

// Being listed here is what makes registerShortcutGroups use registerActionWithArguments. The
// order has no meaning, but a name should occur once, because the search returns the first match.
constexpr ArgumentEntry kArgumentEntries[] = {
    { "GNMixerSetMasterVolumeAction", Value, true, 0, 1.3f },
    { "GNMixerSetTrackEQGainAction", ValueChannelIndex, true, -18, 18 },
    { "GNMixerSetTrackEQFreqAction", ValueChannelIndex, true, -5, 5 },
    { "GNMixerSetTrackEQQAction", ValueChannelIndex, true, -5, 5 },
    { "GNMixerSetTrackAuxGainAction", ValueChannelIndex, true, 0, 1.3f },
    { "GNMixerSetTrackPanoramaAction", ValueChannel, true, -1, 1 },
    { "GNMixerSetTrackGainAction", ValueChannel, true, 0, 1.3f },
    { "SVScrubByValueDifferenceAction", Value, true, 0, 127 },
    { "SVChangeGlobalTempoAction", Value, true, 0, 1.984375f },
    { "SVChangeGlobalPitchAction", Value, true, -24, 23.625f },
    { "SVChangeGlobalFormantAction", Value, true, -24, 23.625f },
    { "SVChangeTrackPitchAction", ValueChannel, true, -24, 23.625f },
    { "SVChangeTrackFormantAction", ValueChannel, true, -24, 23.625f },
    { "SVResetTrackPitchAction", Channel, false, 0, 0 },
    { "SVResetTrackFormantAction", Channel, false, 0, 0 },
    { "GNMidiControllerSelectBankByIndexAction", Index, false, 0, 0 },
    { "GNMidiControllerSelectBankByValueAction", Value, true, 0, 127 },
    { "GNMidiControllerSelectNextBankAction", NoArguments, false, 0, 0 },
    { "GNMidiControllerSelectPreviousBankAction", NoArguments, false, 0, 0 },
};

// A linear search comparing the characters rather than the pointers, since the two tables hold
// separate literals. With a short table that is run through only while the groups are filed,
// nothing faster is needed.
const ArgumentEntry* argumentEntryFor(const char* name)
{
    for (const ArgumentEntry& entry : kArgumentEntries)
        if (std::string_view(entry.name) == name)
            return &entry;
    // Null is the normal answer for an action that a key simply triggers; the caller then goes on
    // to the registrations without arguments.
    return nullptr;
}

// Builds a fresh dictionary with one entry for each argument the action takes. A continuous
// argument stands at 1.0 as a float, channel and index stand at 0 as integers, so an entry shows
// the number type as well as the name.
GNDictionary* argumentTemplate(ArgumentKind kind)
{
    GNNumber* value = GNNumber::createWithFloat(1.0f);
    GNNumber* zero = GNNumber::createWithInt(0);
    // The cases cover all values of ArgumentKind. A new kind needs its own case here, or it ends
    // up with the empty dictionary below.
    switch (kind) {
    case Value:
        return GNDictionary::createWithObjectsAndKeys(value, str("value"));
    case Channel:
        return GNDictionary::createWithObjectsAndKeys(zero, str("channel"));
    case Index:
        return GNDictionary::createWithObjectsAndKeys(zero, str("index"));
    // Example: SVChangeTrackPitchAction has this kind and gets value 1.0 and channel 0;
    // registerShortcutGroups then adds minValue -24 and maxValue 23.625.
    case ValueChannel:
        return GNDictionary::createWithObjectsAndKeys(value, str("value"), zero, str("channel"));
    case ValueChannelIndex:
        return GNDictionary::createWithObjectsAndKeys(value, str("value"), zero, str("channel"), zero, str("index"));
    case NoArguments:
        break;
    }
    // An empty dictionary rather than null, so the result can be used without a test.
    // registerShortcutGroups does not get here for NoArguments, since it passes null for that kind
    // itself.
    return GNDictionary::create();
}

} // namespace

// Creates the object on the first call if none was handed in before. detach gives up the smart
// reference without releasing, which leaves its retain to the global pointer.
SVPreferences* SVPreferences::getSharedPreferences()
{
    if (!gSharedPreferences)
        gSharedPreferences = SVPreferences::allocAndInit().detach();
    return gSharedPreferences;
}

// Lets the application install its own object, for example one of a derived class, before anything
// asks for the shared one. False means that nothing changed, either because an object is already
// in place or because null was passed; the caller keeps its own reference in both outcomes.
bool SVPreferences::setSharedPreferencesIfNone(SVPreferences* preferences)
{
    if (gSharedPreferences || !preferences)
        return false;
    preferences->retain();
    gSharedPreferences = preferences;
    return true;
}

// Drops the process's hold on the shared object; without one it does nothing. A later
// getSharedPreferences makes a new object, which observes nothing until its own
// buildPreferencePanel has run.
void SVPreferences::discardSharedPreferences()
{
    if (SVPreferences* shared = gSharedPreferences) {
        // Cleared before the release, so that code running while the object is torn down cannot
        // fetch the object that is going away.
        gSharedPreferences = nullptr;
        shared->release();
    }
}

// Withdraws the observations made by buildPreferencePanel before the object goes, as the
// notification center would otherwise still have it as an observer. The flag keeps an object that
// never observed from touching the center at all.
void SVPreferences::releaseObjects()
{
    if (_observing)
        GNNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
    _observing = false;
    // The base class comes last, after this class has finished with its own state.
    GNObject::releaseObjects();
}

// Stores the few defaults that do not depend on the audio device or the preferences panel: window
// frames, the file browser's view and the help shown at the start. It needs only the store, and a
// second call changes nothing that is already set.
void SVPreferences::registerDefaults()
{
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    if (!preferences)
        return;
    storeIfAbsent(preferences, "SVFileBrowserControllerWindowFrame",
        str("374.000000,418.000000,650.000000,350.000000"));
    storeIfAbsent(preferences, "SVFileBrowserShowsOverview", GNNumber::createWithBool(true));
    storeIfAbsent(preferences, "SVFileBrowserDisplayMode", GNNumber::createWithInt(2));
    storeIfAbsent(preferences, "SVTransportBarControllerWindowFrame",
        str("320.000000,686.000000,489.000000,82.000000"));
    storeIfAbsent(preferences, "SVShowInitialOnlineHelp", GNNumber::createWithBool(true));
}

// Reading through this creates the two standard sets if none are stored, so it may write to the
// preferences.
GNList* SVPreferences::getStoredDetectParameterSets()
{
    return SVEnsureDetectParameterSets();
}

// Brings the store and the process-wide settings to a consistent state. The order matters:
// defaults are stored first, then out-of-range values are replaced, then the settings are read
// back, and the hardware and cache steps come last because they read what was stored. It may run
// more than once: existing choices are kept, and the observers are added only the first time.
void SVPreferences::buildPreferencePanel()
{
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    if (preferences) {
        // The rows themselves are controls: the application adds them to
        // the shared panel right after this (its registerPreferencePanes).
        // The client devices' rows show only for those devices, and so
        // only they store their defaults.
        GNAudioDevice* device = GNAudioDevice::getCurrentDevice();
        // The casts also accept a null device, which then counts as neither kind, and the rows of
        // the client devices store nothing.
        const bool reWire2 = dynamic_cast<GNReWire2AudioDevice*>(device) != nullptr;
        const bool bridge = dynamic_cast<GNBridgeAudioDevice*>(device) != nullptr;
        // Both kinds of device play inside a host, so they share these two defaults; the tempo
        // setting further down belongs to ReWire alone.
        if (reWire2 || bridge) {
            storeIfAbsent(preferences, "SVEnableToStartPlaybackInRenderThread", GNNumber::createWithBool(true));
            storeIfAbsent(preferences, "SVHostLatencyOption", GNNumber::createWithFloat(0.0f));
        }
        if (reWire2)
            storeIfAbsent(preferences, "SVOpeningFilesTakesTempoFromReWireHost", GNNumber::createWithBool(true));
        // The number applyCacheDuration divides up when it is called at the end: 10 gives cache
        // times of 2 and 8 seconds and a play margin of 5 seconds.
        storeIfAbsent(preferences, "SVAudioCacheDuration", GNNumber::createWithInt(10));
        GNString* style = dynamic_cast<GNString*>(preferences->getObjectForKey(str("SVAppearanceStyle")));
        // A stored "Classic" is replaced by "Gray", as is a missing value or one that is not a
        // text. Any other stored style name stays as it is.
        if (!style || style->isEqualToCString("Classic"))
            preferences->setObjectForKey(str("Gray"), str("SVAppearanceStyle"));
        storeIfAbsent(preferences, "SVUnselectedNoteLightness", GNNumber::createWithFloat(0.8f));
        // The custom style takes 1 while nothing is stored; stored, the
        // Brightness row offers it instead of storing its first value.
        storeIfAbsent(preferences, "SVNoteBrightness", GNNumber::createWithFloat(1.0f));
        // What the mixer records with while nothing is stored, so that the
        // Recording and New Arrangements rows show it rather than store
        // their first values.
        storeIfAbsent(preferences, "GNAudioMixerDefaultSoundFileFormat",
            GNSoundFile::getFileFormatName(static_cast<GNSoundFileFormat>(GNAudioMixer::getDefaultSoundFileFormat())));
        // Stored as the number of the sample-format constant, unlike the file format above, which
        // is stored by its name.
        storeIfAbsent(preferences, "GNAudioMixerDefaultSoundFileSampleFormat",
            GNNumber::createWithInt(GNAudioSampleFormatInt16));
        GNDecibelFormatter* decibels = GNDecibelFormatter::create();
        decibels->setPrecision(0);
        // The formatter turns the text into a number, and that number is stored, not the text "-6
        // db".
        storeIfAbsent(preferences, "GNAudioMixerDefaultMasterGain",
            GNNumber::createWithFloat(decibels->getFloatValueForString(str("-6 db"))));
        storeIfAbsent(preferences, "GNFollowCursor", GNNumber::createWithBool(true));
        GNObject* followMode = preferences->getObjectForKey(str("SVFollowModeNumber"));
        // Leaves only two values in the store: 0 stays 0, and everything else becomes 1, so an old
        // 2 or 3 turns into 1. The presence test comes first because a missing entry must become 1
        // and not be taken for the smooth mode, which is 0.
        if (!followMode || preferences->getIntForKey(str("SVFollowModeNumber")) != 0)
            preferences->setObjectForKeyIfChanged(GNNumber::createWithInt(1), str("SVFollowModeNumber"));
        // The localized name is stored, not a number; preferencesDidChange compares it with the
        // localized names again to find the offset.
        storeIfAbsent(preferences, "SVMidiOctaveToNamedOctaveDifference", GNGetLocalizedString("C4", "Preferences"));
        storeIfAbsent(preferences, "SVTempoFieldPrecision", GNNumber::createWithInt(1));
        storeIfAbsent(preferences, "SVEnableToolTips", GNNumber::createWithBool(true));
        storeIfAbsent(preferences, "SVEnableRealtimeToolTips", GNNumber::createWithBool(true));
        storeIfAbsent(preferences, "NewArrangementBackgroundShowsBarsAndBeats", GNNumber::createWithInt(0));
        storeIfAbsent(preferences, "NewArrangementBeatSnapActive", GNNumber::createWithBool(true));
        storeIfAbsent(preferences, "NewArrangementPitchSnapActive", GNNumber::createWithBool(true));
        storeIfAbsent(preferences, "NewArrangementCycleActive", GNNumber::createWithBool(true));
        storeIfAbsent(preferences, "NewArrangementFirstRecordingDeterminesTempo", GNNumber::createWithBool(false));
        // Stored before the limit is read back below, so a first start finds 50 there and does not
        // run into the correction.
        storeIfAbsent(preferences, "SVMaximumUndoLevels", GNNumber::createWithInt(50));
        storeIfAbsent(preferences, "SVShouldPlayNotesOnPitchChanges", GNNumber::createWithBool(true));
        storeIfAbsent(preferences, "SVAlwaysUseBestQuality", GNNumber::createWithBool(false));
        storeIfAbsent(preferences, "SVProcessStereoChannelsSeparately", GNNumber::createWithBool(false));
        storeIfAbsent(preferences, "SVConsiderOriginalScaleNotesOnScaleSnap", GNNumber::createWithBool(true));
        storeIfAbsent(preferences, "SVShouldMakeGroupOnTrillOrSlideSeparation", GNNumber::createWithBool(true));
        storeIfAbsent(preferences, "SVOpenDefineEditorOnDoubleClickInMelodyManager", GNNumber::createWithBool(false));
        storeIfAbsent(preferences, "SVUpdateSVDsToLatestFormat", GNNumber::createWithBool(false));
        storeIfAbsent(preferences, "SVUpdateSVDsInMelodyManager", GNNumber::createWithBool(false));
        storeIfAbsent(preferences, "autoCreateBugReportAfterCrash", GNNumber::createWithBool(true));
        // The developer switches are off at every start, whatever was stored.
        for (const char* key : { "SVTestAlternativeAlgorithm", "SVAlwaysRedetectOpenedSourceWavesForTest",
                 "SVFastArchiveAccessEnabled", "SVWritePeriodsToSVD", "GNSoundFileReadsAllFileTypes",
                 "SVResetFromOriginalMelodyOnScaleChanges" })
            preferences->setObjectForKeyIfChanged(GNNumber::createWithBool(false), str(key));
        // Set back to 0 on each run of this method like the switches above; a value stored during
        // an earlier run does not carry over.
        preferences->setObjectForKeyIfChanged(GNNumber::createWithFloat(0.0f), str("SVFormantFollowRatio"));

        // A stored limit below one would make every undo manager refuse it.
        const int32_t levels = preferences->getIntForKey(str("SVMaximumUndoLevels"));
        // Corrects the store as well as the value used now, so that the panel shows the limit that
        // is in force. Example: a stored 0 is logged, replaced by 50, and 50 goes to the undo
        // managers; a stored 20 passes through unchanged.
        if (levels < 1) {
            GNLog("The preference SVMaximumUndoLevels holds %d: it counts as 50", levels);
            preferences->setObjectForKey(GNNumber::createWithInt(50), str("SVMaximumUndoLevels"));
        }
        // Decided from the number read above, so the result is at least 1 even without reading the
        // corrected entry again.
        GNUndoManager::setDefaultLevelsOfUndo(levels < 1 ? 50 : levels);

        // The process-wide settings from the stored values.
        gSmoothAutoscrolling = preferences->getIntForKey(str("SVFollowModeNumber")) == 0;
        // Read after its default was stored, so on a first start this gives true rather than the
        // answer for a missing key.
        gFollowsCursor = preferences->getBoolForKey(str("GNFollowCursor"));
        // Called by hand to turn the stored name into namedOctaveOffset. On a first run no
        // observer is registered yet, and a value stored in an earlier session would not cause a
        // change notice anyway.
        preferencesDidChange(str("SVMidiOctaveToNamedOctaveDifference"));
        SVReadPlaySwitchesFromPreferences();
    }
    // Observing starts only after the defaults are in place, so on the first run the stores above
    // do not come back here as changes. The flag prevents a second registration on later runs and
    // tells releaseObjects that there is something to withdraw.
    if (!_observing) {
        GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
        center->addObserver(this, GNPreferences::getDidChangeNotificationName(), nullptr);
        center->addObserver(this, str("GNPreferencesPanelDidChangeNotification"), nullptr);
        _observing = true;
    }
    // The playback mode is settled before the cache times, because applyCacheDuration does nothing
    // while the playback timer is off. In the other order, a switch back to the timer would leave
    // the old cache times in force.
    applyHardwarePreferences();
    applyCacheDuration();
}

// Takes over one changed setting, reading its new value from the store rather than from the
// notice. Keys that match no branch need no action here: their users read the store themselves or
// are not affected while running. A new setting that has a copy in memory needs its own branch.
void SVPreferences::preferencesDidChange(GNString* key)
{
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    if (!preferences || !key)
        return;
    if (key->isEqualToCString("SVAlwaysUseBestQuality") || key->isEqualToCString("SVProcessStereoChannelsSeparately"))
        SVReadPlaySwitchesFromPreferences();
    else if (key->isEqualToCString("SVAudioCacheDuration"))
        applyCacheDuration();
    else if (key->isEqualToCString("SVEnableToStartPlaybackInRenderThread"))
        applyHardwarePreferences();
    else if (key->isEqualToCString("SVHostLatencyOption"))
        applyHostLatency();
    else if (key->isEqualToCString("GNLoggingEnabled") || key->isEqualToCString("GNDirectSoundBufferCount")
        || key->isEqualToCString("GNDirectSoundUseNoficiations"))
        showExpertRestartNotice();
    else if (key->isEqualToCString("SVAutoswitchHardwareDeviceEnabled")) {
        // The device that plays changes: a transport the application runs
        // stops first.
        GNAudioTimeManager* manager = GNAudioTimeManager::getSharedTimeManager();
        if (manager->isPlaying() && manager->applicationCanControlTransport())
            manager->stop();
        GNBridgeAudioDevice::setLocalPlayback(preferences->getBoolForKey(key));
    }
    else if (key->isEqualToCString("SVFollowModeNumber")) {
        // Same rule as at the start: 0 is smooth, anything else is not. The cursor flag is read
        // again together with the mode, so both copies match the store after this change.
        gSmoothAutoscrolling = preferences->getIntForKey(key) == 0;
        gFollowsCursor = preferences->getBoolForKey(str("GNFollowCursor"));
    } else if (key->isEqualToCString("SVMidiOctaveToNamedOctaveDifference")) {
        // A value that is not a text gives null here and ends in the last branch, with offset 0.
        auto* name = dynamic_cast<GNString*>(preferences->getObjectForKey(key));
        // The comparison uses the names in the current language, just as the default was stored.
        // "C3" gives 2, "C4" gives 1, and any other name gives 0.
        if (name && name->isEqual(GNGetLocalizedString("C3", "Preferences")))
            namedOctaveOffset = 2;
        else if (name && name->isEqual(GNGetLocalizedString("C4", "Preferences")))
            namedOctaveOffset = 1;
        else
            namedOctaveOffset = 0;
    }
}

// Only a change notice of the preference store that carries a "key" text is handled here.
// Everything else, including a notice without user info, goes on to the base class.
void SVPreferences::handleNotification(GNNotification* notification)
{
    // The user info may be missing; the key is then null and the notice is passed on instead of
    // being read.
    GNDictionary* info = notification->getUserInfo();
    auto* key = info ? dynamic_cast<GNString*>(info->getObjectForKey(str("key"))) : nullptr;
    if (key && notification->getName()->isEqual(GNPreferences::getDidChangeNotificationName()))
        preferencesDidChange(key);
    else
        GNObject::handleNotification(notification);
}

void SVPreferences::setAlertFunction(AlertFunction function)
{
    gAlertFunction = function;
}

// True only when the stored folder is there on disk right now. A folder that was deleted or lies
// on a volume that is not mounted counts as none, so callers can use the answer to decide whether
// to ask the user.
bool SVPreferences::hasDefaultRecordingDirectory()
{
    GNFilePath* folder = storedRecordingDirectory(GNPreferences::getSharedPreferences());
    return folder && folder->isDirectory();
}

// Asks in two steps, first an alert that explains why, then the open panel. True is returned only
// after a folder was stored; a cancel in either step, or an unsuitable choice, leaves the earlier
// setting untouched.
bool SVPreferences::askForDefaultRecordingDirectory()
{
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    if (!preferences)
        return false;
    GNString* message = GNGetLocalizedString("Please choose a folder to record audio files in unsaved arrangements. "
                                             "You can change this setting in the recording preferences later.",
        "Preferences");
    GNString* choose = GNGetLocalizedString("Choose Folder", "Preferences");
    GNString* cancel = GNGetLocalizedString("Cancel", "Preferences");
    // Both ways of asking return the same kind of answer, where 0 stands for the first button,
    // here the one that goes on to choose a folder.
    const int32_t answer = gAlertFunction ? gAlertFunction(nullptr, message, choose, cancel, nullptr)
                                          : GNApplication::runAlertPanel(nullptr, message, choose, cancel, nullptr);
    if (answer != 0)
        return false;
    GNList* chosen = GNApplication::runOpenPanel(nullptr, nullptr, true, false);
    // Exactly one item must have been chosen, and it must be a path. A closed panel without a
    // list, an empty list or several items all end as null and are refused below.
    auto* folder = chosen && chosen->getCount() == 1 ? dynamic_cast<GNFilePath*>(chosen->getObjectAtIndex(0)) : nullptr;
    if (!folder || !folder->isDirectory())
        return false;
    // Stored as a path object, which storedRecordingDirectory returns directly without going
    // through the text form.
    preferences->setObjectForKey(folder, str("SVDefaultRecordingDirectory"));
    return true;
}

// Divides the one duration the user sets among three values: a fifth and four fifths for the
// sound-file cache, and half as the margin within which play segments start ahead of their range.
// The margin is thus shorter than the larger cache time.
void SVPreferences::applyCacheDuration()
{
    // Render-thread playback keeps its own cache times until it ends.
    if (!GNAudioTimeManager::getSharedTimeManager()->isPlaybackTimerEnabled())
        return;
    // Without a store the duration is 0, which leads to the fixed times further down.
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    const double duration = preferences ? preferences->getDoubleForKey(str("SVAudioCacheDuration")) : 0.0;
    // Traced with the default of 10: 10 / 5 = 2 seconds, 2 x 4 = 8 seconds, and 10 x 0.5 = 5
    // seconds for the margin. The two cache times add up to the full duration.
    if (duration != 0.0) {
        GNSoundFile::setCacheTimeAfterPosition(duration / 5.0);
        GNSoundFile::setCacheTimeBeforePosition(duration / 5.0 * 4.0);
        setCacheReadAheadTime(duration * 0.5);
    } else {
        // The times for a duration of 0, set explicitly so that the values of an earlier duration
        // do not stay in force.
        GNSoundFile::setCacheTimeAfterPosition(2.0);
        GNSoundFile::setCacheTimeBeforePosition(2.0);
        setCacheReadAheadTime(4.0);
    }
}

// Chooses between render-thread playback and the playback timer, and calls the switch function
// only when the present state differs from the wanted one. Repeated calls, from the start and from
// preference changes, therefore do not restart playback needlessly.
void SVPreferences::applyHardwarePreferences()
{
    if (!gRenderThreadPlaybackFunction)
        return;
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    GNString* key = str("SVEnableToStartPlaybackInRenderThread");
    // A missing store or a missing entry counts as enabled, in line with the default that
    // buildPreferencePanel stores for client devices.
    const bool enabled = !preferences || !preferences->getObjectForKey(key) || preferences->getBoolForKey(key);
    // The timer shows which mode is active: while it runs, playback is not in the render thread.
    const bool timerRuns = GNAudioTimeManager::getSharedTimeManager()->isPlaybackTimerEnabled();
    // Render-thread playback needs both the setting and a ReWire device as the default one. If
    // either is missing the timer has to run, so the other branch turns it back on when it is off.
    if (enabled && dynamic_cast<GNReWire2AudioDevice*>(GNAudioDevice::getDefaultDevice())) {
        if (timerRuns)
            gRenderThreadPlaybackFunction(true);
    } else if (!timerRuns) {
        gRenderThreadPlaybackFunction(false);
    }
}

// Hands the stored latency to the ReWire device class. The setting is static there, so this works
// without a device object at hand.
void SVPreferences::applyHostLatency()
{
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    auto* stored
        = preferences ? dynamic_cast<GNNumber*>(preferences->getObjectForKey(str("SVHostLatencyOption"))) : nullptr;
    // Milliseconds the row offers from 0 to 2000; a damaged store is no
    // latency rather than a clock that runs ahead or never catches up.
    const double milliseconds = stored ? stored->getDoubleValue() : 0.0;
    // The test for a finite number has to come before the clamp, since a NaN would pass through
    // std::clamp unchanged. Examples: -5 becomes 0, 2500 becomes 2000, and an infinite value
    // becomes 0, not 2000.
    GNReWire2AudioDevice::setHostLatencyMilliseconds(
        std::isfinite(milliseconds) ? std::clamp(milliseconds, 0.0, 2000.0) : 0.0);
}

// Tells the user once per preferences object that the expert settings take effect after a restart.
// The notice appears only while the preferences panel is visible, so a change made by the program
// itself in the background raises no alert.
void SVPreferences::showExpertRestartNotice()
{
    if (_shownExpertNotice)
        return;
    GNPreferencesPanel* panel = GNPreferencesPanel::getSharedPreferencesPanel();
    GNWindow* window = panel->getWindow();  // null until the panel was first shown
    // Leaves before the flag is set, so a change that went unseen does not use up the one notice;
    // the next change with the panel open still shows it.
    if (!window || !window->isVisible())
        return;
    // Set before the alert opens, so a further change that arrives while the alert is on screen
    // does not open a second one.
    _shownExpertNotice = true;
    GNString* title = GNGetLocalizedString("Expert", "Preferences");
    GNString* message = GNGetLocalizedString("Please restart Sonavire to apply expert changes.", "Preferences");
    GNString* ok = GNGetLocalizedString("OK", "Preferences");
    if (gAlertFunction)
        gAlertFunction(title, message, ok, nullptr, nullptr);
    else
        GNApplication::runAlertPanel(title, message, ok, nullptr, nullptr);
}

// Only stores the function and applies nothing. The choice takes effect at the next
// applyHardwarePreferences, which buildPreferencePanel and a change of the render-thread setting
// call.
void SVPreferences::setRenderThreadPlaybackFunction(RenderThreadPlaybackFunction function)
{
    gRenderThreadPlaybackFunction = function;
}

// Files the table of actionGroups in the shared pool, each group first and then its actions. An
// action takes one of three ways: with an argument description, with press-and-release handling
// for fast forward and rewind, or as a plain action with an optional default key.
void SVPreferences::registerShortcutGroups()
{
    // One group stands for the whole table in the test below, so its identifier must match an
    // entry of actionGroups. If it were renamed only there, a second call would file everything
    // again.
    GNActionPool* pool = GNActionPool::getSharedActionPool();
    // The pool lives for the process; an application made again in the same
    // process (tests make several) finds the groups filed.
    if (pool->getGroupWithIdentifier(str("SVMixerActionGroup")))
        return;
    for (const ActionGroup& group : actionGroups()) {
        // The identifier stays untranslated, because children refer to their parent by it and the
        // test above searches for it; only the title goes through the string table.
        pool->addGroup(str(group.identifier), GNGetLocalizedString(group.title, "Preferences"),
            group.parent ? str(group.parent) : nullptr);
        for (const ActionEntry& action : group.actions) {
            GNString* name = str(action.name);
            GNString* title = GNGetLocalizedString(action.title, "Preferences");
            // Looked up before the other cases, so an entry in kArgumentEntries decides the kind
            // of registration on its own.
            if (const ArgumentEntry* arguments = argumentEntryFor(action.name)) {
                // Traced for GNMixerSetTrackGainAction: the kind ValueChannel gives value 1.0 and
                // channel 0, and as the entry is ranged, minValue 0 and maxValue 1.3 are added.
                // For GNMidiControllerSelectNextBankAction the description stays null.
                GNDictionary* description = arguments->kind == NoArguments ? nullptr : argumentTemplate(arguments->kind);
                if (description && arguments->ranged)
                    description = createArgumentRange(description, arguments->minValue, arguments->maxValue);
                pool->registerActionWithArguments(name, title, nullptr, description);
            } else if (std::string_view(action.name) == "SVPerformFastForewindAction"
                || std::string_view(action.name) == "SVPerformFastRewindAction") {
                // A bound key runs them when pressed and again when let go.
                pool->registerAction(name, title, nullptr, nullptr,
                    GNList::createWithObjects(GNNumber::createWithInt(2), GNNumber::createWithInt(9)));
            } else {
                // An action without a default key is filed all the same, with null, so that the
                // user can still bind one to it.
                pool->registerActionWithShortCut(name, title, action.shortCut ? str(action.shortCut) : nullptr);
            }
        }
    }
}

// Adds the two limits to a copy, so the dictionary passed in stays as it was and can serve again
// as a template. With null it starts from an empty dictionary, and the result then holds just the
// limits.
GNDictionary* SVPreferences::createArgumentRange(GNDictionary* arguments, float minValue, float maxValue)
{
    GNDictionary* range = arguments ? GNDictionary::createWithDictionary(arguments) : GNDictionary::create();
    range->setObjectForKey(GNNumber::createWithFloat(minValue), str("minValue"));
    range->setObjectForKey(GNNumber::createWithFloat(maxValue), str("maxValue"));
    return range;
}

// Returns a factor that can be used without further checks: finite and above 0. No store, no
// number, 0, a negative value, an infinite one and NaN all give 1, the same value that is stored
// as the default.
float SVPreferences::getNoteBrightness()
{
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    auto* stored = preferences ? dynamic_cast<GNNumber*>(preferences->getObjectForKey(str("SVNoteBrightness"))) : nullptr;
    // Checked as the float it is used as: a stored double past the float's
    // range would become infinite or 0 there.
    const float value = stored ? static_cast<float>(stored->getDoubleValue()) : 1.0f;
    return std::isfinite(value) && value > 0.0f ? value : 1.0f;
}

bool SVPreferences::isSmoothAutoscrolling()
{
    return gSmoothAutoscrolling;
}

// For a change that should hold in the running program only. The next change of
// SVFollowModeNumber, or another run of buildPreferencePanel, overwrites it from the store.
void SVPreferences::setSmoothAutoscrolling(bool flag)
{
    gSmoothAutoscrolling = flag;
}

bool SVPreferences::followsCursor()
{
    return gFollowsCursor;
}

// Like the smooth flag, this lasts until the stored value is read again; GNFollowCursor itself is
// not changed.
void SVPreferences::setFollowsCursor(bool flag)
{
    gFollowsCursor = flag;
}

// There is no separate variable: the play segments' margin is the one place where this time is
// kept, so the two cannot drift apart.
double SVPreferences::getCacheReadAheadTime()
{
    return SVPlaySegStruct::getPlayMargin();
}

// Changes at once how far ahead of its range a play segment starts, for all segments of the
// process. applyCacheDuration calls it together with the cache times, so that the margin follows
// the user's duration.
void SVPreferences::setCacheReadAheadTime(double seconds)
{
    SVPlaySegStruct::setPlayMargin(seconds);
}

// The entry that holds the list of sets. storedSets, SVEnsureDetectParameterSets and
// storeDetectParameterSets all take the key from here, so readers and writers cannot differ.
GNString* SVPreferences::getParameterSetsKey()
{
    return str("SVDetectSoundFileParameterSets");
}

// The entry that names the selected set by its title, not by its position, so reordering the list
// does not change the selection.
GNString* SVPreferences::getSelectedParameterSetTitleKey()
{
    return str("SVSelectedDetectSoundFileParameterSetTitle");
}

GNString* SVPreferences::getAskIfCustomParametersKey()
{
    return str("SVAskIfCustomDetectionParametersAreActive");
}

// Returns the stored sets and first creates the melodic and the percussive one when the entry is
// missing, empty or not a list. A list with at least one entry is returned unchanged, even if the
// user has removed the standard sets. Null without a store.
GNList* SVEnsureDetectParameterSets()
{
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    if (!preferences)
        return nullptr;
    GNList* sets = storedSets(preferences);
    if (!sets || sets->getCount() == 0) {
        preferences->setObjectForKey(GNList::createWithObjects(namedSet(true), namedSet(false)),
            SVPreferences::getParameterSetsKey());
        // Read back from the store instead of returning the list just made, so the caller gets
        // what later readers will get too.
        sets = storedSets(preferences);
    }
    return sets;
}

GNList* SVPreferences::getDetectParameterSets()
{
    return SVEnsureDetectParameterSets();
}

// Finds the set whose title equals the stored one; the first match wins if two sets share a title.
// Null means no selection: no stored title, no sets, or a title that no longer fits after a set
// was renamed or removed. It never creates the standard sets, so asking for the selection does not
// write to the store.
SVDetectSoundfileParameters* SVPreferences::getSelectedDetectParameterSet()
{
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    if (!preferences)
        return nullptr;
    auto* title = dynamic_cast<GNString*>(preferences->getObjectForKey(getSelectedParameterSetTitleKey()));
    GNList* sets = storedSets(preferences);
    // The title and the list are part of the loop condition, so a missing one skips the search
    // without a separate test.
    for (int32_t i = 0; title && sets && i < sets->getCount(); ++i) {
        // An entry that is not a parameter set, or has no title, is passed over, so one odd entry
        // does not hide the ones after it.
        auto* set = dynamic_cast<SVDetectSoundfileParameters*>(sets->getObjectAtIndex(i));
        if (set && set->getTitle() && set->getTitle()->isEqual(title))
            return set;
    }
    return nullptr;
}

// Records the selection by title; null passes a null title. The set itself is not stored here, so
// it has to be in the list from storeDetectParameterSets for the selection to be found again.
void SVPreferences::setSelectedDetectParameterSet(SVDetectSoundfileParameters* set)
{
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    if (!preferences)
        return;
    preferences->setObjectForKey(set ? set->getTitle() : nullptr, getSelectedParameterSetTitleKey());
    // Making a selection also turns off the question about active custom parameters, in the same
    // step, so the two entries do not contradict each other.
    preferences->setObjectForKey(GNNumber::createWithBool(false), getAskIfCustomParametersKey());
}

// Replaces the whole list. The store gets a list of its own, so sets the caller later adds to or
// removes from its list do not reach the stored one. The selected title is left alone and may then
// match no set.
void SVPreferences::storeDetectParameterSets(GNList* sets)
{
    if (GNPreferences* preferences = GNPreferences::getSharedPreferences())
        preferences->setObjectForKey(sets ? GNList::createWithList(sets) : nullptr, getParameterSetsKey());
}

// Connects the parameter class with the preferences: the store is told the class name its entries
// may have, and the class gets a function for finding the selected set, so it need not know this
// class. Call it before stored sets are read or the selection is asked for.
void SVPreferences::installDetectionHooks()
{
    GNPreferences::allowStoredClassname("SVDetectSoundfileParameters");
    SVDetectSoundfileParameters::setSelectedSetFunction(&SVPreferences::getSelectedDetectParameterSet);
}
