/*
 * Holds what the parameter rows share: the link to the editor, the parameter index, and the wiring
 * between a control and its row. A subclass calls connectControl while building its view,
 * recognises the resulting action with isRowAction, and hands the edited value to applyValue,
 * which forwards it to the editor.
 */
#include "GNAudio/UserInterface/GNGenericAudioParameterCtrl.h"

#include "GNAudio/GNAudioProcessor.h"
#include "GNAudio/UserInterface/GNGenericAudioProcessorCtrl.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNLabel.h"

GN_DEFINE_CLASS(GNGenericAudioParameterCtrl, GNViewController)
{
}

void GNGenericAudioParameterCtrl::setProcessorController(GNGenericAudioProcessorCtrl* controller)
{
    _processorController = controller;
}

GNGenericAudioProcessorCtrl* GNGenericAudioParameterCtrl::getProcessorController() const
{
    return _processorController.get();
}

void GNGenericAudioParameterCtrl::updateFromProcessor()
{
}

GNAudioProcessor* GNGenericAudioParameterCtrl::getProcessorOfRow()
{
    GNGenericAudioProcessorCtrl* controller = getProcessorController();
    GNAudioProcessor* processor = controller ? controller->getProcessor() : nullptr;
    GN_ASSERT(processor);
    return processor;
}

GNString* GNGenericAudioParameterCtrl::getRowActionName()
{
    // The class description names the row's own class, so a float row's control sends
    // "GNGenericAudioFloatParameterCtrl". connectControl and isRowAction must both use this name,
    // or edits would no longer be recognised.
    return getClassDescription()->getClassname();
}

bool GNGenericAudioParameterCtrl::isRowAction(GNAction* action)
{
    return action && action->getName() && action->getName()->isEqual(getRowActionName());
}

void GNGenericAudioParameterCtrl::connectControl(GNControl* control)
{
    if (!control)
        return;
    control->setResponder(this);
    control->setActionName(getRowActionName());
}

void GNGenericAudioParameterCtrl::showParameterName(GNLabel* label)
{
    // The index must be set by now; a parameter named Gain shows as "Gain:".
    if (label)
        label->setStringValue(GNString::createWithFormat("%@:", getProcessorOfRow()->getParameterName(_parameterIndex)));
}

void GNGenericAudioParameterCtrl::applyValue(float value)
{
    // Without an editor the value is dropped silently, whereas getProcessorOfRow asserts.
    if (GNGenericAudioProcessorCtrl* controller = getProcessorController())
        controller->setProcessorParameterAtIndex(value, _parameterIndex, 0);
}
