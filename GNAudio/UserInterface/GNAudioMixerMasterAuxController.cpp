/*
 * Shows the effect of one aux bus in a pull-down and turns the pull-down's actions into edits. The
 * owner passes the bus to setAux and then calls updateComponent, since setAux alone changes
 * nothing on screen. performAction replaces the bus's processor or opens its editor, and goes
 * through the mixer controller for editors, spare slots and the undo name.
 */
#include "GNAudio/UserInterface/GNAudioMixerMasterAuxController.h"

#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerAux.h"
#include "GNAudio/GNAudioProcessor.h"
#include "GNAudio/UserInterface/GNAudioMixerController.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNPullDownButton.h"

GN_DEFINE_CLASS(GNAudioMixerMasterAuxController, GNAudioMixerMasterControllerComponent)
{
    declaration.toOneRelationship("_popUp", &GNAudioMixerMasterAuxController::_popUp, "GNPullDownButton");
}

GNString* GNAudioMixerMasterAuxController::getComponentViewName()
{
    return GNString::createStaticWithConstCString("AudioMixerMasterAux");
}

void GNAudioMixerMasterAuxController::releaseObjects()
{
    _popUp.reset();
    _aux.reset();
    GNAudioMixerMasterControllerComponent::releaseObjects();
}

void GNAudioMixerMasterAuxController::setAux(GNAudioMixerAux* aux)
{
    _aux = aux;
}

void GNAudioMixerMasterAuxController::updateComponent()
{
    GNAudioMixerController* window = getMixerController();
    // The menu comes from the window, so without one nothing is refilled. A null bus looks like an
    // empty slot with the tip "Effect Return".
    if (_popUp && window)
        showEffectInPullDown(_popUp, _aux ? _aux->getProcessor() : nullptr, window->getAuxEffectMenu(),
            "Effect Return");
}

void GNAudioMixerMasterAuxController::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    GNAudioMixerController* window = getMixerController();
    if (!name || !window) {
        GNAudioMixerMasterControllerComponent::performAction(action);
        return;
    }
    // The refill the choice causes may let go of this component.
    retain()->autorelease();
    GNAudioProcessor* effect = _aux ? _aux->getProcessor() : nullptr;
    if (name->isEqualToCString("GNAudioMixerChoosePlugIn")) {
        // The old editor closes while the bus still has the processor; effect is a plain pointer
        // that may not outlast setProcessor.
        if (effect)
            window->closeProcessorEditor(effect);
        if (_aux)
            _aux->setProcessor(createProcessorOfChosenItem(action));
        if (window->keepsSpareSlots() && window->getMixer())
            window->getMixer()->updateSpareSlots();
        // Named after the edits, because the name goes to the undo step open at that moment.
        window->setUndoActionName(GNGetLocalizedString("Select AUX Effect", "AudioMixer"));
        // The bus is asked again, as effect still points to the previous processor. After the
        // empty item the answer is null and no editor opens.
        if (GNAudioProcessor* now = _aux ? _aux->getProcessor() : nullptr)
            window->openProcessorEditor(now);
    } else if (name->isEqualToCString("GNAudioMixerEditPlugIn")) {
        if (effect)
            window->openProcessorEditor(effect);
    } else {
        GNAudioMixerMasterControllerComponent::performAction(action);
    }
}
