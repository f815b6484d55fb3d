#pragma once

#include "Common/UserInterface/SVRemoteMixerMackieCtrl.h"

class GNTextField;

// The setup window of a Radikal SAC surface: the ports, the MIDI system
// channel (1..16 as the user counts) and the ten user keys labelled 1..9
// and 0. User-interface thread only.
class SVRemoteMixerSACCtrl : public SVRemoteMixerMackieCtrl {
    GN_DECLARE_CLASS(SVRemoteMixerSACCtrl)
public:
    SVRemoteMixerSACCtrl();
    ~SVRemoteMixerSACCtrl() override;

    // "SVChooseMidiSystemChannelAction" sets the device's channel.
    void performAction(GNAction* action) override;
    bool validateAction(GNString* actionName) override;
    void updateControls() override;

    GNTextField* getChannelField() const { return _channelField; }

protected:
    const char* getWindowTitle() override;  // "Radikal SAC Setup"
    float getContentHeight() override;      // 430
    float getActionsTop() override;         // 99
    GNString* getKeyLabel(int32_t index) override;
    void addExtraControls() override;
    void releaseObjects() override;

private:
    GNRef<GNTextField> _channelField;
};
