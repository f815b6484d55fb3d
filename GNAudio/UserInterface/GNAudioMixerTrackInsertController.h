#pragma once

#include "GNAudio/UserInterface/GNAudioMixerTrackControllerComponent.h"

class GNAudioMixerInsert;
class GNButton;
class GNPullDownButton;

// An insert slot of a strip ("AudioMixerTrackInsert"): a pull-down naming
// the slot's effect, whose menu offers the effects for the track's format
// and whose click opens the effect's editor, and a switch that bypasses the
// slot. User-interface thread only.
class GNAudioMixerTrackInsertController : public GNAudioMixerTrackControllerComponent {
    GN_DECLARE_CLASS(GNAudioMixerTrackInsertController)
public:
    GNString* getComponentViewName() override;
    // The switch toggles with each click.
    void loadComponentView() override;
    void updateComponent() override;
    void performAction(GNAction* action) override;

    // Retained; null shows an empty slot.
    void setInsert(GNAudioMixerInsert* insert);
    GNAudioMixerInsert* getInsert() const { return _insert; }
    GNPullDownButton* getPopUp() const { return _popUp; }
    GNButton* getBypassButton() const { return _bypassButton; }

protected:
    void releaseObjects() override;

private:
    GNRef<GNPullDownButton> _popUp;
    GNRef<GNButton> _bypassButton;
    GNRef<GNAudioMixerInsert> _insert;
};
