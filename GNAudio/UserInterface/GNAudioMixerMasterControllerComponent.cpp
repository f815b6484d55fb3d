/*
 * Finds the mixer controller through the master controller, and gives null when either link is
 * unset or gone.
 */
#include "GNAudio/UserInterface/GNAudioMixerMasterControllerComponent.h"

#include "GNAudio/UserInterface/GNAudioMixerMasterController.h"
#include "GNFoundation/GNClassDescription.h"

GN_DEFINE_CLASS(GNAudioMixerMasterControllerComponent, GNAudioMixerControllerComponent)
{
}

GNAudioMixerController* GNAudioMixerMasterControllerComponent::getMixerController()
{
    GNAudioMixerMasterController* master = _master.get();
    return master ? master->getMixerController() : nullptr;
}

void GNAudioMixerMasterControllerComponent::setMasterController(GNAudioMixerMasterController* master)
{
    // Held weakly, because the master controller retains its components and a strong link back
    // would keep both alive.
    _master = master;
}

GNAudioMixerMasterController* GNAudioMixerMasterControllerComponent::getMasterController() const
{
    return _master.get();
}
