#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNPreferenceController.h"

class GNAction;
class GNColorWell;
class GNLabel;

// A preference row that keeps a colour: a label and a colour well, which
// opens the colour panel. User-interface thread only.
class GNColorPrefCtrl : public GNPreferenceController {
    GN_DECLARE_CLASS(GNColorPrefCtrl)
public:
    GNColorPrefCtrl();
    ~GNColorPrefCtrl() override;

    // The stored colour in the well.
    void updateControl() override;
    // 20 high.
    GNSize getSize(float width, float height) override;
    void createControls(GNPreferencesPanel* panel, GNRect frame) override;
    void removeControls() override;

    // "GNColorPrefCtrlAction": stores the well's colour; a cleared well
    // removes the key.
    void colorDidChange(GNAction* action);
    GNColorWell* getColorWell();

protected:
    void releaseObjects() override;

private:
    GNRef<GNLabel> _label;
    GNRef<GNColorWell> _colorWell;
};
