/*
 * Ties a switch to one parameter of a processor. createView loads the row's view, shows the
 * parameter's name and connects the switch; updateFromProcessor carries the parameter to the
 * switch, and performAction carries the switch back through applyValue.
 */
#include "GNAudio/UserInterface/GNGenericAudioBoolParameterCtrl.h"

#include "GNAudio/GNAudioProcessor.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNLabel.h"
#include "GNUserInterface/GNSwitchButton.h"

GN_DEFINE_CLASS(GNGenericAudioBoolParameterCtrl, GNGenericAudioParameterCtrl)
{
    // The keys have to match the names used for the outlets in the view that createView loads.
    declaration.toOneRelationship("_label", &GNGenericAudioBoolParameterCtrl::_label, "GNLabel")
        .toOneRelationship("_button", &GNGenericAudioBoolParameterCtrl::_button, "GNSwitchButton");
}

void GNGenericAudioBoolParameterCtrl::releaseObjects()
{
    _label.reset();
    _button.reset();
    GNGenericAudioParameterCtrl::releaseObjects();
}

void GNGenericAudioBoolParameterCtrl::createView()
{
    loadView(GNString::createStaticWithConstCString("GenericAudioBoolParamCtrl"));
    // A row without a processor is an assertion failure.
    getProcessorOfRow();
    showParameterName(_label);
    connectControl(_button);
}

void GNGenericAudioBoolParameterCtrl::updateFromProcessor()
{
    GNAudioProcessor* processor = getProcessorOfRow();
    // The conversion drops the fraction: 1.0 sets the switch to 1, 0.5 to 0.
    if (_button)
        _button->setIntValue(static_cast<int32_t>(processor->getParameterValue(getParameterIndex())));
}

void GNGenericAudioBoolParameterCtrl::performAction(GNAction* action)
{
    // Actions that are not this row's, or that come without a switch, go to the base class.
    if (isRowAction(action) && _button) {
        applyValue(static_cast<float>(_button->getIntValue()));
        return;
    }
    GNGenericAudioParameterCtrl::performAction(action);
}
