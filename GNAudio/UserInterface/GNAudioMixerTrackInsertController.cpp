/*
 * Connects one insert slot of a track to a pull-down of effects and an on/off switch. setInsert
 * chooses the slot, updateComponent shows it, and performAction changes it and names the undo step
 * through the window. The slot holds the state: the processor is asked from it each time and is
 * null while it is empty.
 */
#include "GNAudio/UserInterface/GNAudioMixerTrackInsertController.h"

#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerInsert.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNAudioPlugInDescription.h"
#include "GNAudio/GNAudioProcessor.h"
#include "GNAudio/UserInterface/GNAudioMixerController.h"
#include "GNAudio/UserInterface/GNMixerControllerEffectMenuItem.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNButton.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNPullDownButton.h"

GN_DEFINE_CLASS(GNAudioMixerTrackInsertController, GNAudioMixerTrackControllerComponent)
{
    declaration.toOneRelationship("_popUp", &GNAudioMixerTrackInsertController::_popUp, "GNPullDownButton")
        .toOneRelationship("_bypassButton", &GNAudioMixerTrackInsertController::_bypassButton, "GNButton");
}

GNString* GNAudioMixerTrackInsertController::getComponentViewName()
{
    return GNString::createStaticWithConstCString("AudioMixerTrackInsert");
}

void GNAudioMixerTrackInsertController::loadComponentView()
{
    GNAudioMixerTrackControllerComponent::loadComponentView();
    if (_bypassButton)
        _bypassButton->setButtonType(1);
}

void GNAudioMixerTrackInsertController::releaseObjects()
{
    _popUp.reset();
    _bypassButton.reset();
    _insert.reset();
    GNAudioMixerTrackControllerComponent::releaseObjects();
}

// Only stores the slot, so updateComponent has to follow before the controls show it. Null is
// allowed and shows as empty.
void GNAudioMixerTrackInsertController::setInsert(GNAudioMixerInsert* insert)
{
    _insert = insert;
}

void GNAudioMixerTrackInsertController::updateComponent()
{
    GNAudioMixerTrack* track = getTrack();
    GNAudioMixerController* window = getMixerController();
    if (!track || !window)
        return;
    GNAudioProcessor* processor = _insert ? _insert->getProcessor() : nullptr;
    if (_bypassButton) {
        _bypassButton->setEnabled(processor != nullptr);
        // The switch shows the opposite of the slot's flag: 1 while the effect is heard, 0 while
        // it is bypassed or the slot is empty.
        _bypassButton->setIntValue(processor && !_insert->isBypassing() ? 1 : 0);
    }
    if (GNPullDownButton* popUp = _popUp) {
        // A format that is neither mono nor stereo gets a new menu without effects.
        GNMenu* menu = track->getChannelFormat() == GNAudioMono ? window->getMonoInsertEffectMenu()
            : track->getChannelFormat() == GNAudioStereo         ? window->getStereoInsertEffectMenu()
                                                                 : GNMenu::create();
        showEffectInPullDown(popUp, processor, menu, "Insert");
    }
}

void GNAudioMixerTrackInsertController::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    GNAudioMixerController* window = getMixerController();
    GNAudioMixerTrack* track = getTrack();
    if (!name || !track || !window || !_insert) {
        GNAudioMixerTrackControllerComponent::performAction(action);
        return;
    }
    // Controller and slot are both held, so that they outlast the calls below even if the strip
    // lets go of them.
    GNRef<GNAudioMixerTrackInsertController> keep(this);
    GNRef<GNAudioMixerInsert> slot(_insert.get());
    GNAudioProcessor* processor = slot->getProcessor();
    if (name->isEqual(getComponentActionName())) {
        // An empty slot has nothing to bypass, and other senders of this action name are ignored.
        if (!processor || !_bypassButton || action->getSender() != _bypassButton.get())
            return;
        const bool on = _bypassButton->getIntValue() != 0;
        slot->setIsBypassing(!on);
        // Named by what the click did.
        window->setUndoActionName(GNGetLocalizedString(on ? "Enable Insert" : "Disable Insert", "AudioMixer"));
    } else if (name->isEqualToCString("GNAudioMixerChoosePlugIn")) {
        // Closed before setProcessor, while the slot still holds the old processor.
        if (processor)
            window->closeProcessorEditor(processor);
        slot->setProcessor(createProcessorOfChosenItem(action));
        // Runs after the slot has its new content, so that the mixer counts it as it now is.
        if (window->keepsSpareSlots() && window->getMixer())
            window->getMixer()->updateSpareSlots();
        window->setUndoActionName(GNGetLocalizedString("Select Insert Effect", "AudioMixer"));
        // Asked again because `processor` still points to the previous effect; null means the slot
        // was emptied, and no editor opens.
        if (GNAudioProcessor* now = slot->getProcessor())
            window->openProcessorEditor(now);
    } else if (name->isEqualToCString("GNAudioMixerEditPlugIn")) {
        // Opening an editor changes nothing in the slot, so no undo step is named.
        if (processor)
            window->openProcessorEditor(processor);
    } else {
        GNAudioMixerTrackControllerComponent::performAction(action);
    }
}
