/*
 * Shows how strongly pitch modulation or pitch drift is aligned in the selected notes and passes
 * changes to the melody view. One field serves both tools: refresh asks the view for the current
 * tool to choose which rate of the note to read. performAction sends the field's value without
 * naming the tool, so its meaning depends on the tool in use.
 */
#include "Common/UserInterface/SVInspectorEditPitchAlign.h"

#include "Common/Model/SVMelodyNote.h"
#include "Common/UserInterface/SVDazuView.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumberFormatter.h"
#include "GNUserInterface/GNTextField.h"

GN_DEFINE_CLASS(SVInspectorEditPitchAlign, SVInspector)
{
    declaration.toOneRelationship("_pitchAlignField", &SVInspectorEditPitchAlign::_pitchAlignField, "GNControl")
        .toOneRelationship("_pitchAlignFormatter", &SVInspectorEditPitchAlign::_pitchAlignFormatter, "GNFormatter");
}

namespace {

// The pitch modulation tool; every other tool of this inspector edits drift.
constexpr int32_t kPitchModulationTool = 8;

} // namespace

void SVInspectorEditPitchAlign::releaseObjects()
{
    _pitchAlignField.reset();
    _pitchAlignFormatter.reset();
    SVInspector::releaseObjects();
}

void SVInspectorEditPitchAlign::performAction(GNAction* action)
{
    if (!getDazuView())
        return;
    if (isActionNamed(action, "SVTakePitchAlignmentAction"))
        takeValue(action, _pitchAlignField->getFloatValue());
    else
        passActionToDazuView(action);
}

void SVInspectorEditPitchAlign::createView()
{
    if (hasView())
        return;
    SVInspector::createView();
    _pitchAlignFormatter = makePercentFormatter(-10, 10, false);
    _pitchAlignField = addTextField(GNRect { { 0, 0 }, { 90, 18 } }, "Selected Notes Pitch Alignment",
        "SVTakePitchAlignmentAction", _pitchAlignFormatter, 0, true);
}

int32_t SVInspectorEditPitchAlign::getInspectorType()
{
    return 3;
}

void SVInspectorEditPitchAlign::refresh(bool)
{
    SVDazuView* view = getDazuView();
    if (!view || !hasView())
        return;
    GNList* notes = getSelectedNotes();
    const int32_t count = notes->getCount();
    if (count == 1) {
        SVMelodyNote* note = noteAt(notes, 0);
        showDashesFor(_pitchAlignFormatter, nullptr, false);
        // The drift rate is turned round for display: a wide align rate of 0.25 shows as 0.75, and
        // 0 as the full 1. The modulation rate is shown as it is.
        _pitchAlignField->setFloatValue(view->getTool() == kPitchModulationTool
                ? note->getNoteCurveAlignRate()
                : 1 - note->getNoteCurveWideAlignRate());
    } else if (count > 1) {
        // Here 0 means no change, not 1 as for a factor, so 0 is the value that shows as dashes
        // until a drag supplies another.
        const float unchanged = 0;
        showDashesFor(_pitchAlignFormatter, &unchanged, true);
        float dragged = 0;
        _pitchAlignField->setFloatValue(isDraggingNotes(&dragged) ? dragged : 0);
    } else {
        // With no notes the field rests at 1, so the dashes have to be tied to 1 instead of 0.
        const float full = 1;
        showDashesFor(_pitchAlignFormatter, &full, false);
        _pitchAlignField->setFloatValue(1);
    }
    // Depends on the selection alone and is set on each refresh, whether full or not.
    _pitchAlignField->setEnabled(count > 0);
}
