/*
 * Shows one selected note as a step of its tone scale, a deviation from that step in cents and a
 * frequency, or a relative change when several are selected, and sends entries to the melody view.
 * The controls exist from createView on, but insertViewIntoView may discard the two rightmost, so
 * code that touches those tests them for null. refresh sets up a formatter before it writes the
 * field's value, because the same formatters serve the absolute and the relative display.
 */
#include "Common/UserInterface/SVInspectorEditPitch.h"

#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVNumericRoutines.h"
#include "Common/UserInterface/SVDazuView.h"
#include "Common/UserInterface/SVNoteNameFormatter.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumberFormatter.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNSwitchButton.h"
#include "GNUserInterface/GNTextField.h"
#include "GNUserInterface/GNView.h"

GN_DEFINE_CLASS(SVInspectorEditPitch, SVInspector)
{
    declaration.toOneRelationship("_noteNameField", &SVInspectorEditPitch::_noteNameField, "GNControl")
        .toOneRelationship("_centOffsetField", &SVInspectorEditPitch::_centOffsetField, "GNControl")
        .toOneRelationship("_hertzField", &SVInspectorEditPitch::_hertzField, "GNControl")
        .toOneRelationship("_wantsTransitionButton", &SVInspectorEditPitch::_wantsTransitionButton, "GNControl")
        .toOneRelationship("_noteNameFormatter", &SVInspectorEditPitch::_noteNameFormatter, "GNFormatter")
        .toOneRelationship("_centOffsetFormatter", &SVInspectorEditPitch::_centOffsetFormatter, "GNFormatter")
        .toOneRelationship("_hertzFormatter", &SVInspectorEditPitch::_hertzFormatter, "GNFormatter");
}

namespace {

// The edit-pitch tool: only under it the fields take input.
constexpr int32_t kEditPitchTool = 6;

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// In the coordinates of the view's superview, so it compares with a width given to
// insertViewIntoView as long as the controls' parent starts at 0.
float rightEdge(GNView* view)
{
    const GNRect frame = view->getFrame();
    return frame.origin.x + frame.size.width;
}

} // namespace

void SVInspectorEditPitch::releaseObjects()
{
    _noteNameField.reset();
    _centOffsetField.reset();
    _hertzField.reset();
    _wantsTransitionButton.reset();
    _noteNameFormatter.reset();
    _centOffsetFormatter.reset();
    _hertzFormatter.reset();
    SVInspector::releaseObjects();
}

void SVInspectorEditPitch::performAction(GNAction* action)
{
    if (!getDazuView())
        return;
    // The name field delivers a step index and the cent field cents. Switch state 0 goes out as
    // 0.5 and 1 as 1.5, so dropping the fraction gives the state back. If the switch has been
    // discarded, its action falls through to the melody view like one not named here.
    if (isActionNamed(action, "SVTakeNoteNameAction"))
        takeValue(action, static_cast<float>(_noteNameField->getIntValue()));
    else if (isActionNamed(action, "SVTakeCentOffsetAction"))
        takeValue(action, _centOffsetField->getFloatValue());
    else if (isActionNamed(action, "SVTakeWantsTransitionAction") && _wantsTransitionButton)
        takeValue(action, static_cast<float>(_wantsTransitionButton->getIntValue()) + 0.5f);
    else
        passActionToDazuView(action);
}

void SVInspectorEditPitch::createView()
{
    if (hasView())
        return;
    SVInspector::createView();
    _noteNameFormatter = makeNoteNameFormatter(7);
    _hertzFormatter = makeHertzFormatter();
    _centOffsetFormatter = GNNumberFormatter::create();
    _centOffsetFormatter->setPrecision(0);
    _centOffsetFormatter->setPositivePrefix(str("+"));
    _centOffsetFormatter->setUnit(str("ct"));
    // Five octaves either way, at 1200 cents each.
    _centOffsetFormatter->setMinValue(-6000);
    _centOffsetFormatter->setMaxValue(6000);
    _noteNameField = addTextField(GNRect { { 0, 0 }, { 60, 18 } }, "Selected Note", "SVTakeNoteNameAction",
        _noteNameFormatter, 60, true);
    _centOffsetField = addTextField(GNRect { { 66, 0 }, { 60, 18 } }, "Selected Note Offset (cent)",
        "SVTakeCentOffsetAction", _centOffsetFormatter, 60, true);
    // Has no action of its own: the frequency follows from the pitch and is for reading.
    _hertzField = addTextField(GNRect { { 132, 0 }, { 60, 18 } }, "Selected Note Pitch (Hz)", nullptr,
        _hertzFormatter, 60, false);
    _wantsTransitionButton = addTransitionSwitch(204, 0);
}

void SVInspectorEditPitch::insertViewIntoView(GNView* superview, float x, float y, float width, float height)
{
    SVInspector::insertViewIntoView(superview, x, y, width, height);
    // The switch lies furthest right and so goes first. Resetting the reference as well as
    // removing the view is what makes the null tests in refresh and performAction work. A later,
    // wider place does not bring it back, as createView returns early once the view exists.
    if (_wantsTransitionButton && width <= rightEdge(_wantsTransitionButton)) {
        _wantsTransitionButton->removeFromSuperview();
        _wantsTransitionButton.reset();
    }
    // With the frame from createView the right edge is 132 + 60 = 192, so a width of 192 drops the
    // field and 193 keeps it.
    if (_hertzField && width <= rightEdge(_hertzField)) {
        _hertzField->removeFromSuperview();
        _hertzField.reset();
    }
}

int32_t SVInspectorEditPitch::getInspectorType()
{
    return 2;
}

void SVInspectorEditPitch::refresh(bool full)
{
    SVDazuView* view = getDazuView();
    if (!view || !hasView())
        return;
    const bool editing = view->getTool() == kEditPitchTool;
    if (full) {
        if (!getArrangement())
            return;
        if (!editing) {
            _noteNameField->setEnabled(false);
            _centOffsetField->setEnabled(false);
        }
    }
    GNList* notes = getSelectedNotes();
    const int32_t count = notes->getCount();
    if (count > 0) {
        // Set on each refresh with a selection, because the branch for an empty selection disables
        // both fields whatever the tool.
        _noteNameField->setEnabled(editing);
        _centOffsetField->setEnabled(editing);
        if (_hertzField)
            _hertzField->setEnabled(false);
        // The first note's scale stands for the whole selection. The formatter needs it before the
        // step index is set, as the index has a meaning only within a scale.
        RKToneScale* scale = getToneScaleOfNote(noteAt(notes, 0));
        _noteNameFormatter->setToneScale(scale);
        if (count == 1) {
            const float pitch = noteAt(notes, 0)->getPitch();
            // Without this a note lying exactly on its step, with a deviation of 0, would still
            // show the dashes of an earlier selection.
            _centOffsetFormatter->removeAllDefaultStringValues();
            const int32_t key = scale->getKeyStepIndexForCents(pitch);
            _noteNameFormatter->setIsOffsetMode(false);
            _noteNameFormatter->setLastValue(key);
            _noteNameField->setIntValue(key);
            // What remains of the pitch beyond its step: a pitch of 6030 whose step lies at 6000
            // shows +30, and one of 5980 on the same step shows -20.
            _centOffsetField->setFloatValue(pitch - scale->getCentsForKeyStepIndex(key));
            if (_hertzField) {
                // Puts back the formatter that the display of dashes takes away.
                _hertzField->setFormatter(_hertzFormatter);
                _hertzField->setFloatValue(SVCentsToHertz(pitch));
            }
        } else {
            // Several notes share no one name, so the field starts at 0 steps and what is entered
            // counts as an offset.
            _noteNameFormatter->setIsOffsetMode(true);
            _noteNameField->setIntValue(0);
            const float zero = 0;
            showDashesFor(_centOffsetFormatter, &zero, true);
            float dragged = 0;
            // During a drag the field follows the distance in cents, so 50 shows as +50; at rest
            // it holds 0, which shows as dashes.
            _centOffsetField->setFloatValue(isDraggingNotes(&dragged) ? dragged : 0);
            if (_hertzField) {
                // With the formatter detached the field shows the plain title instead of
                // formatting a number.
                _hertzField->setFormatter(nullptr);
                _hertzField->setTitle(str("---"));
            }
        }
        // Enabled whatever the tool, unlike the two fields. State 1 switches it on, 2 and -1 both
        // show as mixed (-1), and what is left shows as off.
        if (_wantsTransitionButton) {
            const int32_t state = getWantsTransitionState();
            _wantsTransitionButton->setEnabled(true);
            _wantsTransitionButton->setIntValue(state == 1 ? 1 : (state == 2 || state == -1) ? -1 : 0);
        }
        return;
    }
    // Nothing is selected: the same relative display as for several notes, but with the controls
    // disabled.
    _noteNameFormatter->setIsOffsetMode(true);
    _noteNameField->setIntValue(0);
    _noteNameField->setEnabled(false);
    const float zero = 0;
    showDashesFor(_centOffsetFormatter, &zero, true);
    _centOffsetField->setFloatValue(0);
    _centOffsetField->setEnabled(false);
    if (_hertzField) {
        _hertzField->setFormatter(nullptr);
        _hertzField->setTitle(str("---"));
        _hertzField->setEnabled(false);
    }
    if (_wantsTransitionButton) {
        _wantsTransitionButton->setEnabled(false);
        _wantsTransitionButton->setIntValue(0);
    }
}
