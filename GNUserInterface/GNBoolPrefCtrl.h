#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNPreferenceController.h"

class GNAction;
class GNSwitchButton;

// A preference row with one switch, titled with the row's title, that
// stores a boolean number. User-interface thread only.
class GNBoolPrefCtrl : public GNPreferenceController {
    GN_DECLARE_CLASS(GNBoolPrefCtrl)
public:
    GNBoolPrefCtrl();
    ~GNBoolPrefCtrl() override;

    // On when a true value is stored, else off.
    void updateControl() override;
    // 16 high.
    GNSize getSize(float width, float height) override;
    void createControls(GNPreferencesPanel* panel, GNRect frame) override;
    void removeControls() override;

    // "GNBoolPrefCtrlAction": stores whether the switch is on.
    void switchDidChange(GNAction* action);
    GNSwitchButton* getSwitchButton();

protected:
    void releaseObjects() override;

private:
    GNRef<GNSwitchButton> _switchButton;
};
