#pragma once

#include "GNAudio/UserInterface/GNAudioMixerControllerComponent.h"
#include "GNFoundation/GNWeak.h"

class GNAudioMixerMasterController;

// A component of the master section: it knows its master controller (not
// retained), and through it the mixer window. User-interface thread only.
class GNAudioMixerMasterControllerComponent : public GNAudioMixerControllerComponent {
    GN_DECLARE_CLASS(GNAudioMixerMasterControllerComponent)
public:
    void setMasterController(GNAudioMixerMasterController* master);
    GNAudioMixerMasterController* getMasterController() const;
    GNAudioMixerController* getMixerController() override;

private:
    GNWeak<GNAudioMixerMasterController> _master;
};
