/*
 * Passes an edited value, unaltered and without regard to the extra argument, to the controller's
 * current processor, and does nothing when either is null.
 */
#include "GNAudio/UserInterface/GNAudioProcessorControllerDelegate.h"

#include "GNAudio/GNAudioProcessor.h"
#include "GNAudio/UserInterface/GNAudioProcessorController.h"

void GNAudioProcessorControllerDelegate::applyParameterValue(GNAudioProcessorController* controller, float value,
    int32_t index, int32_t)
{
    if (GNAudioProcessor* processor = controller ? controller->getProcessor() : nullptr)
        processor->setParameterValue(value, index);
}
