/*
 * Links an editor with its processor in both directions. Changes come in as flags in
 * _changedParameters, which updateChangedParameters takes and turns into parameterDidChange calls;
 * edits go out through setProcessorParameterAtIndex to the delegate. initObject creates the flag
 * storage, so it must run before setProcessor for the processor to get it.
 */
#include "GNAudio/UserInterface/GNAudioProcessorController.h"

#include "GNAudio/GNAudioProcessor.h"
#include "GNAudio/UserInterface/GNAudioProcessorControllerDelegate.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNStorage.h"
#include "GNFoundation/GNUndoManager.h"

#include <string_view>

GN_DEFINE_CLASS(GNAudioProcessorController, GNViewController) { }

GNAudioProcessorController::GNAudioProcessorController() = default;

GNAudioProcessorController::~GNAudioProcessorController() = default;

void GNAudioProcessorController::initObject()
{
    GNViewController::initObject();
    _changedParameters = GNStorage::create();
}

void GNAudioProcessorController::releaseObjects()
{
    // Runs while _changedParameters still exists; with the storage gone, setProcessor would skip
    // removing it from the processor.
    setProcessor(nullptr);
    _delegate = nullptr;
    _changedParameters.reset();
    GNViewController::releaseObjects();
}

void GNAudioProcessorController::setProcessor(GNAudioProcessor* processor)
{
    // The storage leaves the old processor before _processor is overwritten, as that is the
    // reference needed to do it.
    if (_processor && _changedParameters)
        _processor->removeParameterStorage(_changedParameters);
    _processor = processor;
    if (processor && _changedParameters)
        processor->addParameterStorage(_changedParameters);
}

GNAudioProcessor* GNAudioProcessorController::getProcessor()
{
    return _processor;
}

void GNAudioProcessorController::setProcessorParameterAtIndex(float value, int32_t index, int32_t extra)
{
    if (_delegate)
        _delegate->applyParameterValue(this, value, index, extra);
}

void GNAudioProcessorController::editProcessorParameterAtIndex(float value, int32_t index,
    GNUndoManager* undoManager, int32_t extra)
{
    // The value is read before the edit. Going from 0.25 to 0.75 registers 0.25; undoing calls
    // this method with 0.25, which registers 0.75 for the redo. `extra` is not recorded, and a
    // replay passes 0.
    if (undoManager) {
        const float current = _processor ? _processor->getParameterValue(index) : 0.0f;
        undoManager->registerUndoWithTarget(this, "editProcessorParameterAtIndex", "vfi@", current, index,
            static_cast<GNObject*>(undoManager));
    }
    setProcessorParameterAtIndex(value, index, extra);
}

void GNAudioProcessorController::updateParameters()
{
    updateChangedParameters();
}

void GNAudioProcessorController::updateChangedParameters()
{
    if (!_changedParameters)
        return;
    // The position of a flag is the parameter's index. A flag set behind the loop's position waits
    // for the next call.
    for (int32_t i = 0; i < _changedParameters->getCount(); ++i)
        if (GNAudioProcessor::takeParameterChange(_changedParameters, i))
            parameterDidChange(i);
}

void GNAudioProcessorController::parameterDidChange(int32_t) { }

void GNAudioProcessorController::updateAllParameters() { }

GNPerformResult GNAudioProcessorController::performSelectorWithArguments(const char* selector,
    GNInvocationArguments* arguments)
{
    // Compared by content, with a null selector treated as empty. The method's arguments start at
    // position 1, in the order in which the undo step registered them.
    const std::string_view name = selector ? selector : "";
    if (arguments && name == "setProcessorParameterAtIndex") {
        setProcessorParameterAtIndex(GNGetMethodInvocationArgument<float>(arguments, 1),
            GNGetMethodInvocationArgument<int32_t>(arguments, 2), 0);
        return GNPerformResult::handledWithAnswer(0);
    }
    if (arguments && name == "editProcessorParameterAtIndex") {
        editProcessorParameterAtIndex(GNGetMethodInvocationArgument<float>(arguments, 1),
            GNGetMethodInvocationArgument<int32_t>(arguments, 2),
            GNGetMethodInvocationArgument<GNUndoManager*>(arguments, 3), 0);
        return GNPerformResult::handledWithAnswer(0);
    }
    return GNViewController::performSelectorWithArguments(selector, arguments);
}
