#pragma once

#include "GNUserInterface/GNPullDownButton.h"

// The pull-down button of port choices in device configuration windows: a
// window with several of them asks which one opened the menu whose item was
// chosen. User-interface thread only.
class GNMidiDeviceConfigCtrlPupUpButton : public GNPullDownButton {
    GN_DECLARE_CLASS(GNMidiDeviceConfigCtrlPupUpButton)
public:
    GNMidiDeviceConfigCtrlPupUpButton();
    ~GNMidiDeviceConfigCtrlPupUpButton() override;

    // Remembers this button as the last one, then opens the menu.
    void popUpMenu() override;
    // The button that opened its menu last, or null once it is gone (not
    // retained).
    static GNMidiDeviceConfigCtrlPupUpButton* getLastMenuButton();
};
