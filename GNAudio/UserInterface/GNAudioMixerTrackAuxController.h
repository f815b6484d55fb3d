#pragma once

#include "GNAudio/UserInterface/GNAudioMixerTrackControllerComponent.h"

class GNAudioMixerAux;
class GNButton;
class GNControl;

// The send of a strip to one aux bus ("AudioMixerTrackAux"): its level as a
// fader position up to 1.5 (+15 dB), the tool tip naming the gain applied,
// and a switch. User-interface thread only.
class GNAudioMixerTrackAuxController : public GNAudioMixerTrackControllerComponent {
    GN_DECLARE_CLASS(GNAudioMixerTrackAuxController)
public:
    static constexpr float kHighestSendPosition = 1.5f;

    GNString* getComponentViewName() override;
    void loadComponentView() override;
    void updateComponent() override;
    void performAction(GNAction* action) override;

    // Retained; null shows nothing.
    void setAux(GNAudioMixerAux* aux);
    GNAudioMixerAux* getAux() const { return _aux; }
    GNControl* getGainControl() const { return _gainControl; }
    GNButton* getBypassButton() const { return _bypassButton; }

protected:
    void releaseObjects() override;

private:
    // The bus's index in the mixer, -1 when it is not there.
    int32_t getAuxIndex();

    GNRef<GNControl> _gainControl;
    GNRef<GNButton> _bypassButton;
    GNRef<GNAudioMixerAux> _aux;
};
