#pragma once

#include "GNAudio/UserInterface/GNMidiDeviceConfigCtrl.h"
#include "GNFoundation/GNRef.h"

class GNAction;
class GNList;
class GNPopUpButton;
class GNString;
class SVRemoteMixerCtrl;

// The setup window of a Mackie Control surface, built in code: the MIDI
// input and output ports and the action of each function key. The device
// changes with every choice; the device list stores it. The Logic and SAC
// windows build on this one. User-interface thread only.
class SVRemoteMixerMackieCtrl : public GNMidiDeviceConfigCtrl {
    GN_DECLARE_CLASS(SVRemoteMixerMackieCtrl)
public:
    SVRemoteMixerMackieCtrl();
    ~SVRemoteMixerMackieCtrl() override;

    // Nothing without a device.
    void createWindow() override;
    // "SVChooseMidiSourcePortAction", "SVChooseMidiDestinationPortAction",
    // "GNActionPoolMenuAction"; the rest goes to the base.
    void performAction(GNAction* action) override;
    bool validateAction(GNString* actionName) override;
    // Shows the device's ports and key actions; asserts "_device".
    virtual void updateControls();

    GNPopUpButton* getInPortPopUp() const { return _inPortPopUp; }
    GNPopUpButton* getOutPortPopUp() const { return _outPortPopUp; }
    // GNMidiDeviceConfigCtrlPupUpButtons, one per user key in order.
    GNList* getActionButtons() const { return _actionButtons; }

protected:
    // Asserts "_device".
    SVRemoteMixerCtrl* getSurface();
    virtual const char* getWindowTitle();
    virtual float getContentHeight();
    // The top of the user-action block (its label's row).
    virtual float getActionsTop();
    // The label of user key `index` from 0.
    virtual GNString* getKeyLabel(int32_t index);
    // Controls of a subclass between the ports and the actions.
    virtual void addExtraControls();
    // A label of the window, localised, 20 pixels high.
    void addLabel(const char* text, float x, float y, float width);
    void addLabelText(GNString* text, float x, float y, float width);
    void releaseObjects() override;

private:
    void choosePort(bool source);
    void chooseUserAction(GNAction* action);

    GNRef<GNPopUpButton> _inPortPopUp;
    GNRef<GNPopUpButton> _outPortPopUp;
    GNRef<GNList> _actionButtons;
};
