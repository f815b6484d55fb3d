#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNWindowController.h"

class GNSwitchButton;
class GNTextField;
class SVTestWaveView;

// The one "Wave View" window: the wave drawing in a zoomable scroll view,
// the number of melodies to draw and the switches "Separate", "Sync Phase"
// and "Stereo"; each of them makes the drawing follow the current position.
// "Separate" changes nothing else. User-interface thread only.
class SVTestWaveViewController : public GNWindowController {
    GN_DECLARE_CLASS(SVTestWaveViewController)
public:
    // Made on first use, without a window; kept for the life of the program.
    static SVTestWaveViewController* getSharedInstance();
    // What "SVShowWaveViewAction" does: builds the window the first time,
    // then brings it to the front.
    void showWaveWindow();
    // Content 1830 x 620 at (50, 520), titled "Wave View".
    void createWindow() override;

    // "UpdateTheTestWaveView": the view takes the field's and the switches'
    // values and follows the current position while the window shows.
    void performAction(GNAction* action) override;
    bool validateAction(GNString* actionName) override;

    SVTestWaveView* getWaveView() const { return _waveView; }
    GNTextField* getTrackCountField() const { return _trackCountField; }
    GNSwitchButton* getSyncPhaseSwitch() const { return _syncPhaseSwitch; }
    GNSwitchButton* getStereoSwitch() const { return _stereoSwitch; }

protected:
    void releaseObjects() override;

private:
    void takeSettings();

    GNRef<SVTestWaveView> _waveView;
    bool _windowBuilt = false;
    GNRef<GNTextField> _trackCountField;
    GNRef<GNSwitchButton> _syncPhaseSwitch;
    GNRef<GNSwitchButton> _separateSwitch;
    GNRef<GNSwitchButton> _stereoSwitch;
};
