/*
 * Connects the two controls of one aux send to the track's data, in both directions. setAux stores
 * the bus, and both updates and actions look up that bus's current index in the mixer, because the
 * track keeps send gain and bypass by index. updateComponent turns the gain into a fader position
 * and the bypass flag into a switch state; performAction does the reverse and names the undo step.
 * Without a track or a valid index, an update changes nothing and an action goes to the base
 * class.
 */
#include "GNAudio/UserInterface/GNAudioMixerTrackAuxController.h"

#include "GNAudio/GNAudioBase.h"
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerAux.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/UserInterface/GNAudioMixerController.h"
#include "GNAudio/UserInterface/GNAudioSendLevelFormatter.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNButton.h"
#include "GNUserInterface/GNSlider.h"

GN_DEFINE_CLASS(GNAudioMixerTrackAuxController, GNAudioMixerTrackControllerComponent)
{
    declaration.toOneRelationship("_gainControl", &GNAudioMixerTrackAuxController::_gainControl, "GNControl")
        .toOneRelationship("_bypassButton", &GNAudioMixerTrackAuxController::_bypassButton, "GNButton");
}

GNString* GNAudioMixerTrackAuxController::getComponentViewName()
{
    return GNString::createStaticWithConstCString("AudioMixerTrackAux");
}

void GNAudioMixerTrackAuxController::releaseObjects()
{
    _gainControl.reset();
    _bypassButton.reset();
    _aux.reset();
    GNAudioMixerTrackControllerComponent::releaseObjects();
}

void GNAudioMixerTrackAuxController::loadComponentView()
{
    GNAudioMixerTrackControllerComponent::loadComponentView();
    if (_bypassButton)
        _bypassButton->setButtonType(1);
    // One formatter serves all sends: it is made on the first load, and detach leaves it without
    // an owning reference, so it lives on when a component goes.
    static GNAudioSendLevelFormatter* formatter = GNAudioSendLevelFormatter::allocAndInit().detach();
    if (GNControl* level = _gainControl) {
        level->setToolTipFormatter(formatter);
        // Only a slider has a range to widen; another kind of control keeps its own.
        if (auto* slider = dynamic_cast<GNSlider*>(level))
            slider->setMaxFloatValue(kHighestSendPosition);
        // The default is a fader position, not a gain; it is converted like any other position.
        level->setDefaultObjectValue(GNNumber::createWithFloat(1.0f));
    }
}

void GNAudioMixerTrackAuxController::setAux(GNAudioMixerAux* aux)
{
    _aux = aux;
}

int32_t GNAudioMixerTrackAuxController::getAuxIndex()
{
    GNAudioMixerController* window = getMixerController();
    GNAudioMixer* mixer = window ? window->getMixer() : nullptr;
    return mixer && _aux ? mixer->getIndexOfAux(_aux) : -1;
}

void GNAudioMixerTrackAuxController::updateComponent()
{
    GNAudioMixerTrack* track = getTrack();
    const int32_t index = getAuxIndex();
    if (!track || index < 0)
        return;
    if (_gainControl)
        _gainControl->setFloatValue(GNAudioFaderPositionFromGain(track->getAuxGainFloatValueAtIndex(index)));
    // The switch shows the opposite of the stored flag: bypassing gives 0, an active send gives 1.
    if (_bypassButton)
        _bypassButton->setIntValue(track->isAuxBypassingAtIndex(index) ? 0 : 1);
}

void GNAudioMixerTrackAuxController::performAction(GNAction* action)
{
    GNAudioMixerTrack* track = getTrack();
    GNAudioMixerController* window = getMixerController();
    const int32_t index = getAuxIndex();
    if (!action || !action->getName() || !action->getName()->isEqual(getComponentActionName()) || !track || !window
        || index < 0) {
        GNAudioMixerTrackControllerComponent::performAction(action);
        return;
    }
    // Holds the track until the method ends, even if a setter below makes the strip let go of it.
    GNRef<GNAudioMixerTrack> keep(track);
    GNResponder* sender = action->getSender();
    if (_gainControl && sender == _gainControl.get()) {
        track->setAuxGainFloatValueAtIndex(GNAudioGainFromFaderPosition(_gainControl->getFloatValue()), index);
        window->setUndoActionName(GNGetLocalizedString("Edit AUX Send Gain", "AudioMixer"));
    } else if (_bypassButton && sender == _bypassButton.get()) {
        const bool on = _bypassButton->getIntValue() != 0;
        window->setUndoActionName(GNGetLocalizedString(on ? "Enable AUX Send" : "Disable AUX Send", "AudioMixer"));
        track->setIsAuxBypassingAtIndex(!on, index);
    }
}
