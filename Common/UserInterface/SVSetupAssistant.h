#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNSwitchButton.h"
#include "GNUserInterface/GNTextView.h"
#include "GNUserInterface/GNWindowController.h"

class GNAction;

// The set-up assistant of a first start: a small modal window that lists
// the audio devices, opens the chosen one's driver, stores it as the
// default device and can be told not to appear again
// ("SVSetupAssistantShouldBeSkipped"). The application makes one, runs it
// and releases it. User-interface thread only.
class SVSetupAssistant : public GNWindowController {
    GN_DECLARE_CLASS(SVSetupAssistant)
public:
    // Shows the assistant modally unless it is to be skipped. Without any
    // audio device the program ends after saying so.
    virtual void run();
    // The device list, the ask-again switch and the information text.
    void createWindow() override;
    // "performOK": the chosen device, when its driver loads, becomes the
    // default one; a device that fails keeps the window and stores nothing.
    void performAction(GNAction* action) override;
    // Closing the window by other means ends the assistant too.
    void windowDidHide() override;

    GNPopUpButton* getDevicePopUp() const { return _devicePopUp; }
    GNSwitchButton* getAskSwitch() const { return _askSwitch; }
    GNTextView* getInfoTextView() const { return _infoTextView; }

protected:
    void releaseObjects() override;
    // The modal loop of the window (tests replace it).
    virtual void runModal();
    // The assistant's alerts, through the application.
    virtual void showAlert(GNString* title, GNString* message, GNString* button);

private:
    void endModal();

    GNRef<GNPopUpButton> _devicePopUp;
    GNRef<GNSwitchButton> _askSwitch;
    GNRef<GNTextView> _infoTextView;
};
