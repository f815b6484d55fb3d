/*
 * Shows the formant of the selected notes in a text field and hands entered values to the melody
 * view. createView builds the field and its formatter, which refresh and performAction then rely
 * on. The field holds a factor, where 1 means no change, while the formatter's step and limits are
 * in cents. refresh brings the value in from the selection, and an edit travels back through
 * performAction.
 */
#include "Common/UserInterface/SVInspectorEditFormant.h"

#include "Common/Model/SVMelodyNote.h"
#include "Common/UserInterface/SVCentFormatter.h"
#include "Common/UserInterface/SVDazuView.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNTextField.h"

#include <cmath>

GN_DEFINE_CLASS(SVInspectorEditFormant, SVInspector)
{
    declaration.toOneRelationship("_formantOffsetField", &SVInspectorEditFormant::_formantOffsetField, "GNControl")
        .toOneRelationship("_formantOffsetFormatter", &SVInspectorEditFormant::_formantOffsetFormatter,
            "GNFormatter");
}

namespace {

// The formant tool: only under it the field takes input.
constexpr int32_t kFormantTool = 14;

} // namespace

void SVInspectorEditFormant::releaseObjects()
{
    _formantOffsetField.reset();
    _formantOffsetFormatter.reset();
    SVInspector::releaseObjects();
}

void SVInspectorEditFormant::performAction(GNAction* action)
{
    if (!getDazuView())
        return;
    if (isActionNamed(action, "SVTakeFormantOffsetAction"))
        takeValue(action, _formantOffsetField->getFloatValue());
    else
        passActionToDazuView(action);
}

void SVInspectorEditFormant::createView()
{
    if (hasView())
        return;
    SVInspector::createView();
    _formantOffsetFormatter = SVCentFormatter::create();
    _formantOffsetFormatter->setPrecision(1);
    _formantOffsetFormatter->setPositivePrefix(GNString::createWithCString("+"));
    _formantOffsetFormatter->setCentStep(10);
    // Five octaves either way, since 6000 / 1200 is 5: as a factor, 1/32 to 32.
    _formantOffsetFormatter->setMinValue(-6000);
    _formantOffsetFormatter->setMaxValue(6000);
    _formantOffsetField = addTextField(GNRect { { 0, 0 }, { 90, 18 } }, "Selected Notes Formant Offset",
        "SVTakeFormantOffsetAction", _formantOffsetFormatter, 0, true);
}

int32_t SVInspectorEditFormant::getInspectorType()
{
    return 5;
}

void SVInspectorEditFormant::refresh(bool full)
{
    SVDazuView* view = getDazuView();
    if (!view || !hasView())
        return;
    // Has to come before the selection is looked at: with no note selected the last branch
    // disables the field again.
    if (full)
        _formantOffsetField->setEnabled(view->getTool() == kFormantTool);
    GNList* notes = getSelectedNotes();
    const float unchanged = 1;
    if (notes->getCount() == 1) {
        // Dashes left over from an earlier selection must go, or a note whose factor is exactly 1
        // would still read as dashes.
        _formantOffsetFormatter->removeAllDefaultStringValues();
        _formantOffsetField->setFloatValue(noteAt(notes, 0)->getFormant());
    } else if (notes->getCount() > 1) {
        showDashesFor(_formantOffsetFormatter, &unchanged, true);
        float dragged = 0;
        // The drag is in cents and the field wants a factor: 1200 gives exp2(1) = 2, and 0 gives
        // 1, the value shown as dashes.
        _formantOffsetField->setFloatValue(isDraggingNotes(&dragged) ? std::exp2(dragged / 1200) : 1);
    } else {
        showDashesFor(_formantOffsetFormatter, &unchanged, true);
        _formantOffsetField->setEnabled(false);
        _formantOffsetField->setFloatValue(1);
    }
}
