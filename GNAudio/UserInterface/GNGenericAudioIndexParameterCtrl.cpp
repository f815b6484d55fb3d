/*
 * Lets the user pick one of a parameter's named values from a pop-up. createView leaves the pop-up
 * empty and disabled, and the first updateFromProcessor that finds names fills and enables it. The
 * selected position is the parameter value itself, so performAction passes it on as a float
 * through applyValue.
 */
#include "GNAudio/UserInterface/GNGenericAudioIndexParameterCtrl.h"

#include "GNAudio/GNAudioProcessor.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNLabel.h"
#include "GNUserInterface/GNPopUpButton.h"

GN_DEFINE_CLASS(GNGenericAudioIndexParameterCtrl, GNGenericAudioParameterCtrl)
{
    declaration.toOneRelationship("_label", &GNGenericAudioIndexParameterCtrl::_label, "GNLabel")
        .toOneRelationship("_button", &GNGenericAudioIndexParameterCtrl::_button, "GNPopUpButton");
}

void GNGenericAudioIndexParameterCtrl::releaseObjects()
{
    _label.reset();
    _button.reset();
    GNGenericAudioParameterCtrl::releaseObjects();
}

void GNGenericAudioIndexParameterCtrl::createView()
{
    loadView(GNString::createStaticWithConstCString("GenericAudioIndexParamCtrl"));
    // Called for its assertion alone; the result is dropped.
    getProcessorOfRow();
    showParameterName(_label);
    connectControl(_button);
    if (_button) {
        // Filled by the first refresh.
        _button->removeAllItems();
        _button->setEnabled(false);
    }
}

void GNGenericAudioIndexParameterCtrl::updateFromProcessor()
{
    GNAudioProcessor* processor = getProcessorOfRow();
    const int32_t index = getParameterIndex();
    if (!_button)
        return;
    // An empty pop-up means the names are still to be fetched. While the processor has none, each
    // refresh asks again; once filled, the list is kept.
    if (_button->getItemCount() == 0) {
        GNList* names = processor->getParameterValueNames(index);
        if (names && names->getCount() > 0) {
            _button->addItemsWithTitles(names);
            _button->setEnabled(true);
        } else {
            _button->setEnabled(false);
        }
    }
    // The cast drops any fraction, so 2.0 and 2.9 both select item 2. It follows the filling, so
    // that the item exists.
    _button->setIntValue(static_cast<int32_t>(processor->getParameterValue(index)));
}

void GNGenericAudioIndexParameterCtrl::performAction(GNAction* action)
{
    if (isRowAction(action) && _button) {
        applyValue(static_cast<float>(_button->getIntValue()));
        return;
    }
    GNGenericAudioParameterCtrl::performAction(action);
}
