/*
 * Shows the detected pitch of the selection together with the separation parameters of its source
 * wave, and turns edits of them into values for the melody view. createView builds the controls,
 * refresh fills them from the view and the model, and performAction picks the control to read by
 * the name of the incoming action. The current tool and the kind of view decide which controls
 * take input. The mode pop-up mixes two kinds of items: some send a value to the view, others
 * start an action of the application. Both are followed by a refresh, so the controls end up
 * showing the stored state.
 */
#include "Common/UserInterface/SVInspectorDefSelect.h"

#include "Common/Model/SVDetectSoundfileParameters.h"
#include "Common/Model/SVMelody.h"
#include "Common/UserInterface/SVDazuViewController.h"
#include "Common/UserInterface/SVEditorView.h"
#include "Common/UserInterface/SVNoteNameFormatter.h"

#include "GNFoundation/GNDecibelFormatter.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNumberFormatter.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNLabel.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNSwitchButton.h"
#include "GNUserInterface/GNTextField.h"
#include "GNUserInterface/GNView.h"

GN_DEFINE_CLASS(SVInspectorDefSelect, SVInspector)
{
    // Each GNRef member of the class is listed here and reset in releaseObjects; a new control or
    // formatter has to be added in both places. The last argument names a general type, GNControl
    // or GNFormatter, not the member's exact class.
    declaration.toOneRelationship("_noteNameFormatter", &SVInspectorDefSelect::_noteNameFormatter, "GNFormatter")
        .toOneRelationship("_hertzFormatter", &SVInspectorDefSelect::_hertzFormatter, "GNFormatter")
        .toOneRelationship("_noteNameField", &SVInspectorDefSelect::_noteNameField, "GNControl")
        .toOneRelationship("_hertzField", &SVInspectorDefSelect::_hertzField, "GNControl")
        .toOneRelationship("_pitchDetectionLabel", &SVInspectorDefSelect::_pitchDetectionLabel, "GNControl")
        .toOneRelationship("_roughnessButton", &SVInspectorDefSelect::_roughnessButton, "GNControl")
        .toOneRelationship("_emphasizePitchButton", &SVInspectorDefSelect::_emphasizePitchButton, "GNControl")
        .toOneRelationship("_separationLabel", &SVInspectorDefSelect::_separationLabel, "GNControl")
        .toOneRelationship("_separationSensitivityField", &SVInspectorDefSelect::_separationSensitivityField,
            "GNControl")
        .toOneRelationship("_silenceLabel", &SVInspectorDefSelect::_silenceLabel, "GNControl")
        .toOneRelationship("_silenceLimitField", &SVInspectorDefSelect::_silenceLimitField, "GNControl")
        .toOneRelationship("_separationModePopUp", &SVInspectorDefSelect::_separationModePopUp, "GNControl");
}

namespace {

GNString* text(const char* key)
{
    return GNGetLocalizedString(key, "DefinitionWindow");
}

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// Tools whose pitch detection the switches steer: select, correct pitch
// and the note editor's correct-definition tool.
bool steersRedetection(int32_t tool)
{
    // Tool 3 is left out here and tool 7 is left out of editsSeparation, so under tool 3 only the
    // separation controls can be enabled and under tool 7 only the two switches.
    return tool == 0 || tool == 7 || tool == 43;
}

// Tools in which the separation parameters are edited.
bool editsSeparation(int32_t tool)
{
    return tool == 0 || tool == 3 || tool == 43;
}

constexpr int32_t kNoteSeparationTool = 3;
// Positions of the two heading rows in the list of titles that createView adds. The cases of
// separationModeValueOfItem and applicationActionOfItem and the item list in refresh count the
// same rows, so inserting a title means changing all of them.
constexpr int32_t kResetHeaderItem = 3;
constexpr int32_t kRedetectHeaderItem = 6;

} // namespace

// The valid values are all positive, which lets performAction use the sign alone to tell a mode
// from the other items. Item 2 gives 3.5, and refresh leads back to the same item because it shows
// each mode above 1 as item 2.
float SVInspectorDefSelect::separationModeValueOfItem(int32_t item)
{
    switch (item) {
    case 0: return 0.5f;
    case 1: return 1.5f;
    case 2: return 3.5f;
    default: return -1;
    }
}

// Covers the items for which separationModeValueOfItem is negative, except the headings 3 and 6.
// Those get null here as well, so choosing one sends nothing.
const char* SVInspectorDefSelect::applicationActionOfItem(int32_t item)
{
    switch (item) {
    case 4: return "SVResetDetectionToMelodicModeAction";
    case 5: return "SVResetDetectionToPercussiveModeAction";
    case 7: return "SVRedetectWithCustomParametersAction";
    case 8: return "SVShowDetectionPreferencesAction";
    default: return nullptr;
    }
}

// Drops this class's own references first and then lets the base class release its part.
void SVInspectorDefSelect::releaseObjects()
{
    _noteNameFormatter.reset();
    _hertzFormatter.reset();
    _noteNameField.reset();
    _hertzField.reset();
    _pitchDetectionLabel.reset();
    _roughnessButton.reset();
    _emphasizePitchButton.reset();
    _separationLabel.reset();
    _separationSensitivityField.reset();
    _silenceLabel.reset();
    _silenceLimitField.reset();
    _separationModePopUp.reset();
    SVInspector::releaseObjects();
}

void SVInspectorDefSelect::performAction(GNAction* action)
{
    SVDazuView* view = getDazuView();
    if (!view)
        return;
    if (isActionNamed(action, "SVTakeShouldUseCombFilterOnRedetection")
        || isActionNamed(action, "SVTakeShouldUseSuboctaveOnRedetection")
        || isActionNamed(action, "SVSeparateTrillAction") || isActionNamed(action, "SVSeparateSlideAction")
        || isActionNamed(action, "SVToggleShouldMakeGroupOnTrillOrSlideSeparationAction")) {
        // These actions carry a fixed 0, not the state of a switch. What the two switches show
        // comes from the editor view's flags in refresh.
        takeValue(action, 0);
    } else if (isActionNamed(action, "SVTakeNoteNameAction")) {
        takeValue(action, static_cast<float>(_noteNameField->getIntValue()));
    } else if (isActionNamed(action, "SVTakeSeparationSensitivityAction")) {
        takeValue(action, _separationSensitivityField->getFloatValue());
    } else if (isActionNamed(action, "SVTakeSilenceLimitAction")) {
        takeValue(action, _silenceLimitField->getFloatValue());
    } else if (isActionNamed(action, "SVTakeSeparationModeAction")) {
        const int32_t item = _separationModePopUp->getIntValue();
        // Example: item 1 gives 1.5 and goes to the view; item 7 gives -1, so its name is looked
        // up and SVRedetectWithCustomParametersAction goes to the application; item 3 gives -1 and
        // null, so only the refresh below takes place.
        const float value = separationModeValueOfItem(item);
        if (value >= 0) {
            takeValue(action, value);
        } else if (const char* name = applicationActionOfItem(item)) {
            if (GNApplication* application = GNApplication::getApplication())
                application->performAction(GNAction::createWithName(str(name)));
        }
        // The view may have gone with a redetection.
        if (!getDazuView())
            return;
        // The view is fetched again because the pointer from the top of the method may be stale by
        // now. A window controller of another class is skipped.
        if (auto* controller = dynamic_cast<SVDazuViewController*>(getDazuView()->getWindowController()))
            controller->updateInspectors(true);
        // Runs even if no controller was found above. It also moves the pop-up from a command item
        // such as 4 or 7 back to the item of the mode in force.
        refresh(true);
    } else {
        passActionToDazuView(action);
    }
}

void SVInspectorDefSelect::createView()
{
    // A second call must not add another set of controls to the same view.
    if (hasView())
        return;
    // The base class has to run first, since getView is used from the next line on.
    SVInspector::createView();
    getView()->setFrameSize(700, 34);
    // The helper makes the two pitch fields along with their formatters. All four are kept because
    // refresh hands them to showDetectedPitchOfSelection each time.
    const DetectedPitchFields fields = addDetectedPitchFields("DefinitionWindow");
    _noteNameFormatter = fields.noteNameFormatter;
    _hertzFormatter = fields.hertzFormatter;
    _noteNameField = fields.noteNameField;
    _hertzField = fields.hertzField;
    _pitchDetectionLabel = addLabel(GNRect { { 118, 5 }, { 85, 18 } }, text("Pitch Detection:"), 1);
    _emphasizePitchButton = addSwitch(GNRect { { 209, 0 }, { 50, 18 } },
        text("Emphasize Pitch at Dragged Note Position for Detection"), text("emph"),
        "SVTakeShouldUseCombFilterOnRedetection");
    _roughnessButton = addSwitch(GNRect { { 209, 15 }, { 50, 18 } }, text("Consider Sound Roughness for Detecion"),
        text("rough"), "SVTakeShouldUseSuboctaveOnRedetection");

    _separationLabel = addLabel(GNRect { { 265, 7 }, { 80, 14 } }, text("Separation:"), 1);
    GNNumberFormatter* sensitivityFormatter = makePercentFormatter(0, 2, false);
    sensitivityFormatter->setPrecision(0);
    _separationSensitivityField = addTextField(GNRect { { 348, 7 }, { 60, 18 } }, "Note Separation Sensitivity",
        "SVTakeSeparationSensitivityAction", sensitivityFormatter, 0, true);
    _separationSensitivityField->setToolTip(text("Note Separation Sensitivity"));
    _separationSensitivityField->setContinuous(false);

    _silenceLabel = addLabel(GNRect { { 411, 7 }, { 60, 14 } }, text("Silence:"), 1);
    GNDecibelFormatter* silenceFormatter = GNDecibelFormatter::create();
    silenceFormatter->setPrecision(1);
    silenceFormatter->setPositivePrefix(str("+"));
    silenceFormatter->setDecibelStep(1);
    silenceFormatter->setMaxValue(1);
    _silenceLimitField = addTextField(GNRect { { 477, 7 }, { 60, 18 } }, "Silence Detection Sensitivity",
        "SVTakeSilenceLimitAction", silenceFormatter, 0, true);
    _silenceLimitField->setToolTip(text("Silence Detection Sensitivity"));
    _silenceLimitField->setContinuous(false);

    _separationModePopUp = GNPopUpButton::create();
    _separationModePopUp->setFrame(549, 4, 150, 20);
    _separationModePopUp->setToolTip(text("Note Separation Mode"));
    _separationModePopUp->setActionName(str("SVTakeSeparationModeAction"));
    // The pop-up is made without one of the add helpers, so its action, its responder and its
    // place in the view are set by hand. Without the responder its choices would not arrive in
    // performAction.
    _separationModePopUp->setResponder(this);
    // The order of the titles is the item index used everywhere else in this class: 0 to 2 are
    // modes, 4 and 5 resets, 7 and 8 redetection commands.
    for (const char* title : { "Melodic Separation", "Percussive Separation", "No Note Separations",
             "--- Reset Detection: ---", "Reset Detection to Melodic Mode", "Reset Detection to Percussive Mode",
             "--- Redetect: ----------", "Redetect Audio File", "Select Detection Parameter Set..." })
        _separationModePopUp->addItemWithTitle(text(title));
    _separationModePopUp->setEnabledOfItemAtIndex(kResetHeaderItem, false);
    _separationModePopUp->setEnabledOfItemAtIndex(kRedetectHeaderItem, false);
    getView()->addSubview(_separationModePopUp);
}

int32_t SVInspectorDefSelect::getInspectorType()
{
    return 15;
}

// The flag is ignored, so a partial refresh does the same work as a full one. Before createView
// the fields are null, hence the test of hasView.
void SVInspectorDefSelect::refresh(bool)
{
    SVDazuView* view = getDazuView();
    if (!view || !hasView())
        return;
    const int32_t tool = view->getTool();
    // Null for a view that is not an SVEditorView. The switches then show off and the separation
    // controls stay disabled, but pitch and parameters are still shown.
    auto* editor = dynamic_cast<SVEditorView*>(view);
    _hertzField->setEnabled(false);

    SVMelody* melody = view->getCurrentMelody();
    // Notes without tonal meaning have no pitch detection to steer, so the switches are cleared as
    // well as disabled and do not keep showing the flags of an earlier melody.
    if (melody && melody->notesHaveTonalMeaning() && steersRedetection(tool)) {
        _emphasizePitchButton->setEnabled(true);
        _roughnessButton->setEnabled(true);
        _emphasizePitchButton->setIntValue(editor && editor->usesCombFilterOnRedetection() ? 1 : 0);
        _roughnessButton->setIntValue(editor && editor->usesSuboctaveOnRedetection() ? 1 : 0);
    } else {
        _emphasizePitchButton->setEnabled(false);
        _roughnessButton->setEnabled(false);
        _emphasizePitchButton->setIntValue(0);
        _roughnessButton->setIntValue(0);
    }

    _noteNameField->setEnabled(false);
    showDetectedPitchOfSelection(_noteNameField, _noteNameFormatter, _hertzField, _hertzFormatter);

    // Without parameters the fields fall to 0 and the pop-up to its first item.
    SVDetectSoundfileParameters* parameters = getSourceWaveDetectParameters();
    _separationSensitivityField->setFloatValue(parameters ? parameters->getSeparationPeakLimit() : 0);
    _silenceLimitField->setFloatValue(parameters ? parameters->getSilenceNoteLimit() : 0);
    const int32_t mode = parameters ? parameters->getNoteSeparationMode() : 0;
    // Limits the mode to the three mode items: -1 selects item 0, 1 selects item 1, and 2 or 3
    // selects item 2. A heading or command item is therefore never shown as the current mode.
    _separationModePopUp->selectItemAtIndex(mode > 1 ? 2 : mode < 0 ? 0 : mode);

    _separationModePopUp->setEnabledOfItemAtIndex(kResetHeaderItem, false);
    _separationModePopUp->setEnabledOfItemAtIndex(kRedetectHeaderItem, false);
    // Under the note separation tool the pop-up can still change the mode but offers no resets or
    // redetection.
    for (int32_t item : { 4, 5, 7, 8 })
        _separationModePopUp->setEnabledOfItemAtIndex(item, tool != kNoteSeparationTool);

    // Needs an editor view that can reseparate as well as a fitting tool. The last line applies
    // this to the whole pop-up, so the items enabled above are only within reach when it holds.
    const bool separationEditable = editor && editor->canReseparate() && editsSeparation(tool);
    _separationSensitivityField->setEnabled(separationEditable);
    _silenceLimitField->setEnabled(separationEditable);
    _separationModePopUp->setEnabled(separationEditable);
}
