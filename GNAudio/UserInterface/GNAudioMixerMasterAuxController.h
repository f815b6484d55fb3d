#pragma once

#include "GNAudio/UserInterface/GNAudioMixerMasterControllerComponent.h"

class GNAudioMixerAux;
class GNPullDownButton;

// The return of one aux bus in the master section ("AudioMixerMasterAux"):
// a pull-down naming the bus's effect, whose menu offers the effects and
// whose click opens the effect's editor. User-interface thread only.
class GNAudioMixerMasterAuxController : public GNAudioMixerMasterControllerComponent {
    GN_DECLARE_CLASS(GNAudioMixerMasterAuxController)
public:
    GNString* getComponentViewName() override;
    void updateComponent() override;
    void performAction(GNAction* action) override;

    // Retained; null shows nothing.
    void setAux(GNAudioMixerAux* aux);
    GNAudioMixerAux* getAux() const { return _aux; }
    GNPullDownButton* getPopUp() const { return _popUp; }

protected:
    void releaseObjects() override;

private:
    GNRef<GNPullDownButton> _popUp;
    GNRef<GNAudioMixerAux> _aux;
};
