/*
 * Shows how far the selected notes are quantized and, in a note editor, lets the user pick the
 * quantize master track. refresh condenses the notes' ratios into one amount. The amount goes to
 * the melody view as it stands, the track as its index in the pull-down.
 */
#include "Common/UserInterface/SVInspectorEditQuant.h"

#include "Common/Model/SVDetectionNumericRoutines.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/UserInterface/SVDazuView.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumberFormatter.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNTextField.h"

#include <vector>

GN_DEFINE_CLASS(SVInspectorEditQuant, SVInspector)
{
    declaration.toOneRelationship("_quantizeAmountField", &SVInspectorEditQuant::_quantizeAmountField, "GNControl")
        .toOneRelationship("_quantizeAmountFormatter", &SVInspectorEditQuant::_quantizeAmountFormatter,
            "GNFormatter")
        .toOneRelationship("_quantizeMasterPopUp", &SVInspectorEditQuant::_quantizeMasterPopUp, "GNControl");
}

void SVInspectorEditQuant::releaseObjects()
{
    _quantizeAmountField.reset();
    _quantizeAmountFormatter.reset();
    _quantizeMasterPopUp.reset();
    SVInspector::releaseObjects();
}

void SVInspectorEditQuant::performAction(GNAction* action)
{
    if (!getDazuView())
        return;
    if (isActionNamed(action, "SVTakeQuantizeAmountAction")) {
        takeValue(action, _quantizeAmountField->getFloatValue());
    } else if (isActionNamed(action, "SVTakeQuantizeSourceAction")) {
        // Outside a note editor there is no pull-down and the action ends here. Index 2 goes out
        // as 2.5, so cutting off the fraction gives 2.
        if (_quantizeMasterPopUp)
            takeValue(action, static_cast<float>(_quantizeMasterPopUp->getIntValue()) + 0.5f);
    } else {
        passActionToDazuView(action);
    }
}

void SVInspectorEditQuant::createView()
{
    if (hasView())
        return;
    SVInspector::createView();
    _quantizeAmountFormatter = makePercentFormatter(0, 1, true);
    _quantizeAmountField = addTextField(GNRect { { 0, 0 }, { 90, 18 } }, "Selected Notes Quantise Amount",
        "SVTakeQuantizeAmountAction", _quantizeAmountFormatter, 0, true);
    // Decided once, when the view is built: the melody view has to be set by then, or the
    // pull-down is left out.
    if (getDazuView() && getDazuView()->isNoteEditor())
        _quantizeMasterPopUp = addQuantizeMasterPopUp("Select Quantise Master Track");
}

int32_t SVInspectorEditQuant::getInspectorType()
{
    return 9;
}

void SVInspectorEditQuant::refresh(bool full)
{
    SVDazuView* view = getDazuView();
    if (!view || !hasView())
        return;
    // The list of tracks is rebuilt on a full refresh alone, while the amount below is renewed
    // each time.
    if (full)
        fillQuantizeMasterPopUp(_quantizeMasterPopUp);
    GNList* notes = getSelectedNotes();
    std::vector<float> ratios;
    // Silent notes are left out so that their ratios do not shift the median.
    for (int32_t i = 0; i < notes->getCount(); ++i)
        if (!noteAt(notes, i)->isSilent())
            ratios.push_back(static_cast<float>(noteAt(notes, i)->getQuantizeRatio()));
    const bool editable = view->getCurrentMelody() && notes->getCount() > 0;
    // Ratios of 0, 0.5 and 1 show as 0.5. The test for an empty list keeps the median from being
    // taken of nothing: a selection of silent notes shows 0, yet the field stays enabled.
    _quantizeAmountField->setFloatValue(
        editable && !ratios.empty() ? SVGetMedian(ratios.data(), static_cast<int32_t>(ratios.size())) : 0);
    _quantizeAmountField->setEnabled(editable);
}
