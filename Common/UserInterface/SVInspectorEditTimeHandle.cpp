/*
 * Shows the attack change of the selected notes as a number from -1 to 1 and sends edits of it on.
 * refresh() turns the angle of a single note's time handle into the field's value, and
 * performAction() hands the field's value over through takeValue(). Both work on the field that
 * createView() makes.
 */
#include "Common/UserInterface/SVInspectorEditTimeHandle.h"

#include "Common/Model/SVBezierTimeHandle.h"
#include "Common/Model/SVMelodyNote.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumberFormatter.h"
#include "GNUserInterface/GNTextField.h"

#include <algorithm>
#include <numbers>

GN_DEFINE_CLASS(SVInspectorEditTimeHandle, SVInspector)
{
    declaration.toOneRelationship("_speedAngleField", &SVInspectorEditTimeHandle::_speedAngleField, "GNControl")
        .toOneRelationship("_speedAngleFormatter", &SVInspectorEditTimeHandle::_speedAngleFormatter, "GNFormatter");
}

namespace {

// The angle of a handle that leaves the attack as it is.
constexpr double kNeutralAngle = std::numbers::pi / 4;

} // namespace

void SVInspectorEditTimeHandle::releaseObjects()
{
    _speedAngleField.reset();
    _speedAngleFormatter.reset();
    SVInspector::releaseObjects();
}

void SVInspectorEditTimeHandle::performAction(GNAction* action)
{
    if (!getDazuView())
        return;
    if (isActionNamed(action, "SVTakeSpeedAngleOffsetAction"))
        takeValue(action, _speedAngleField->getFloatValue());
    else
        passActionToDazuView(action);
}

void SVInspectorEditTimeHandle::createView()
{
    if (hasView())
        return;
    SVInspector::createView();
    _speedAngleFormatter = makePercentFormatter(-1, 1, true);
    _speedAngleField = addTextField(GNRect { { 6, 0 }, { 90, 18 } }, "Selected Notes Attack Modification",
        "SVTakeSpeedAngleOffsetAction", _speedAngleFormatter, 0, true);
}

int32_t SVInspectorEditTimeHandle::getInspectorType()
{
    return 8;
}

void SVInspectorEditTimeHandle::refresh(bool)
{
    if (!getDazuView() || !hasView())
        return;
    GNList* notes = getSelectedNotes();
    float value = 0;
    if (notes->getCount() == 1) {
        SVBezierTimeHandle* handle = noteAt(notes, 0)->getTimeHandle();
        // A note without a time handle counts as pi/4 and shows 0. An angle of 3*pi/8 gives
        // (3*pi/8 - pi/4) / (pi/4) = 0.5, an angle of 0 gives -1 and pi/2 gives 1.
        const double angle = handle ? handle->getManualEditedSpeedAngle() : kNeutralAngle;
        value = static_cast<float>((angle - kNeutralAngle) / kNeutralAngle);
    } else if (notes->getCount() > 1) {
        // Several notes have no single angle to show, so the field stays at 0 except during a
        // drag, when it follows the dragged amount within the limits of -1 and 1.
        float dragged = 0;
        if (isDraggingNotes(&dragged))
            value = std::clamp(dragged, -1.0f, 1.0f);
    }
    _speedAngleField->setFloatValue(value);
    _speedAngleField->setEnabled(notes->getCount() > 0);
}
