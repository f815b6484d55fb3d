/*
 * Puts a slider, a read-only text and a unit label in front of one processor parameter. createView
 * loads the view and fills in what stays fixed: name, unit and range. updateFromProcessor then
 * writes the present value to slider and text, and performAction sends a moved slider's value back
 * through applyValue. The controller and parameter index must be set before createView, which
 * reads both.
 */
#include "GNAudio/UserInterface/GNGenericAudioFloatParameterCtrl.h"

#include "GNAudio/GNAudioProcessor.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNLabel.h"
#include "GNUserInterface/GNSlider.h"
#include "GNUserInterface/GNTextField.h"

GN_DEFINE_CLASS(GNGenericAudioFloatParameterCtrl, GNGenericAudioParameterCtrl)
{
    declaration.toOneRelationship("_label", &GNGenericAudioFloatParameterCtrl::_label, "GNLabel")
        .toOneRelationship("_slider", &GNGenericAudioFloatParameterCtrl::_slider, "GNSlider")
        .toOneRelationship("_text", &GNGenericAudioFloatParameterCtrl::_text, "GNTextField")
        .toOneRelationship("_unit", &GNGenericAudioFloatParameterCtrl::_unit, "GNLabel");
}

void GNGenericAudioFloatParameterCtrl::releaseObjects()
{
    _label.reset();
    _slider.reset();
    _text.reset();
    _unit.reset();
    GNGenericAudioParameterCtrl::releaseObjects();
}

void GNGenericAudioFloatParameterCtrl::createView()
{
    // Comes first: the controls used below are not assigned anywhere else here, and each may still
    // be null.
    loadView(GNString::createStaticWithConstCString("GenericAudioFloatParamCtrl"));
    GNAudioProcessor* processor = getProcessorOfRow();
    const int32_t index = getParameterIndex();
    showParameterName(_label);
    if (_unit)
        _unit->setStringValue(processor->getParameterUnit(index));
    if (_slider) {
        _slider->setMinFloatValue(processor->getParameterMinValue(index));
        _slider->setMaxFloatValue(processor->getParameterMaxValue(index));
        connectControl(_slider);
    }
    // The text only mirrors the processor's own wording of the value; edits come from the slider
    // alone.
    if (_text)
        _text->setEditable(false);
}

void GNGenericAudioFloatParameterCtrl::updateFromProcessor()
{
    GNAudioProcessor* processor = getProcessorOfRow();
    const int32_t index = getParameterIndex();
    if (_slider)
        _slider->setFloatValue(processor->getParameterValue(index));
    if (_text)
        _text->setStringValue(processor->getCurrentParameterValueString(index));
}

void GNGenericAudioFloatParameterCtrl::performAction(GNAction* action)
{
    // Other actions, and a row without a slider, fall through to the base class.
    if (isRowAction(action) && _slider) {
        applyValue(_slider->getFloatValue());
        return;
    }
    GNGenericAudioParameterCtrl::performAction(action);
}
