/*
 * Shows and edits the amplitude of the selected notes in a single decibel field. One note shows
 * its own amplitude, several show the factor of a drag in progress, and none shows a neutral 1.
 * The formatter is kept as a member because refresh switches its default strings along with the
 * selection.
 */
#include "Common/UserInterface/SVInspectorEditAmp.h"

#include "Common/Model/SVMelodyNote.h"
#include "Common/UserInterface/SVDazuView.h"

#include "GNFoundation/GNDecibelFormatter.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNTextField.h"

#include <algorithm>
#include <cmath>

GN_DEFINE_CLASS(SVInspectorEditAmp, SVInspector)
{
    declaration.toOneRelationship("_ampOffsetField", &SVInspectorEditAmp::_ampOffsetField, "GNControl")
        .toOneRelationship("_ampOffsetFormatter", &SVInspectorEditAmp::_ampOffsetFormatter, "GNFormatter");
}

namespace {

// The amplitude tool: only under it the field takes input.
constexpr int32_t kAmplitudeTool = 16;

} // namespace

void SVInspectorEditAmp::releaseObjects()
{
    _ampOffsetField.reset();
    _ampOffsetFormatter.reset();
    SVInspector::releaseObjects();
}

void SVInspectorEditAmp::performAction(GNAction* action)
{
    if (!getDazuView())
        return;
    if (isActionNamed(action, "SVTakeAmpOffsetAction"))
        takeValue(action, _ampOffsetField->getFloatValue());
    else
        passActionToDazuView(action);
}

void SVInspectorEditAmp::createView()
{
    if (hasView())
        return;
    SVInspector::createView();
    _ampOffsetFormatter = GNDecibelFormatter::create();
    _ampOffsetFormatter->setPrecision(1);
    _ampOffsetFormatter->setPositivePrefix(GNString::createWithCString("+"));
    _ampOffsetFormatter->setDecibelStep(0.1f);
    _ampOffsetFormatter->setMaxValue(24);
    _ampOffsetField = addTextField(GNRect { { 0, 0 }, { 90, 18 } }, "Selected Notes Amplitude Offset",
        "SVTakeAmpOffsetAction", _ampOffsetFormatter, 0, true);
}

int32_t SVInspectorEditAmp::getInspectorType()
{
    return 6;
}

void SVInspectorEditAmp::refresh(bool full)
{
    SVDazuView* view = getDazuView();
    if (!view || !hasView())
        return;
    if (full) {
        if (!getArrangement())
            return;
        // Comes before the look at the selection, so that an empty selection can still disable the
        // field under the amplitude tool.
        _ampOffsetField->setEnabled(view->getTool() == kAmplitudeTool);
    }
    GNList* notes = getSelectedNotes();
    // Amplitudes are factors here, and 1 leaves a note as it is.
    const float unchanged = 1;
    if (notes->getCount() == 1) {
        // Removes what showDashesFor set up for an earlier selection, so that a single note with
        // amplitude 1 shows its number.
        _ampOffsetFormatter->removeAllDefaultStringValues();
        _ampOffsetField->setFloatValue(noteAt(notes, 0)->getAmplitude());
    } else if (notes->getCount() > 1) {
        showDashesFor(_ampOffsetFormatter, &unchanged, true);
        // Without a drag the factor stays 1, the value given to showDashesFor.
        float dragged = 0;
        float factor = 1;
        if (isDraggingNotes(&dragged)) {
            // Equal steps up and down pair up: +a doubles at a = 1, -a halves.
            const float a = std::fabs(dragged);
            // Example: a drag of 3 gives 4 and a drag of -3 gives 1 / 4 = 0.25, so the two cancel
            // out.
            factor = std::max(0.0f, dragged >= 0 ? a + 1 : 1 / (a + 1));
        }
        _ampOffsetField->setFloatValue(factor);
    } else {
        showDashesFor(_ampOffsetFormatter, &unchanged, true);
        _ampOffsetField->setEnabled(false);
        _ampOffsetField->setFloatValue(1);
    }
}
