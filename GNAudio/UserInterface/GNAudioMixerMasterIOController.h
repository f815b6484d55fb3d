#pragma once

#include "GNAudio/UserInterface/GNAudioMixerMasterControllerComponent.h"

class GNAudioMeterView;
class GNButton;
class GNControl;
class GNLabel;
class GNPopUpButton;

// The master input/output section ("AudioMixerMasterIO"): the main-out
// pair, one fader, meter and gain text per channel of it, the switch that
// couples the faders and the record-monitor switch. User-interface thread
// only.
class GNAudioMixerMasterIOController : public GNAudioMixerMasterControllerComponent {
    GN_DECLARE_CLASS(GNAudioMixerMasterIOController)
public:
    GNString* getComponentViewName() override;
    // Titles the two switches; the faders start coupled.
    void loadComponentView() override;
    void updateComponent() override;
    void performAction(GNAction* action) override;
    // Pushes both main-out channels' levels; a channel at full scale lights
    // its meter, which stays lit while the transport plays.
    void updateMeters();

    GNPopUpButton* getOutputPopUp() const { return _outputPopUp; }
    GNButton* getSyncGainsButton() const { return _syncGainsButton; }
    GNButton* getPlayThroughButton() const { return _playThoughButton; }
    GNControl* getLeftGainControl() const { return _leftGainControl; }
    GNControl* getRightGainControl() const { return _rightGainControl; }
    GNAudioMeterView* getLeftMeterView() const { return _leftMeterView; }
    GNAudioMeterView* getRightMeterView() const { return _rightMeterView; }
    GNLabel* getLeftGainLabel() const { return _leftGainLabel; }
    GNLabel* getRightGainLabel() const { return _rightGainLabel; }

protected:
    void releaseObjects() override;

private:
    void moveFader(GNControl* moved, GNControl* other, int32_t channelOffset);
    void nameUndoStep(const char* title);

    GNRef<GNPopUpButton> _outputPopUp;
    GNRef<GNButton> _syncGainsButton;
    GNRef<GNButton> _playThoughButton;
    GNRef<GNControl> _leftGainControl;
    GNRef<GNControl> _rightGainControl;
    GNRef<GNAudioMeterView> _leftMeterView;
    GNRef<GNAudioMeterView> _rightMeterView;
    GNRef<GNLabel> _leftGainLabel;
    GNRef<GNLabel> _rightGainLabel;
};
