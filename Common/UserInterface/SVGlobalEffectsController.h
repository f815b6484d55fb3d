#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNWindowController.h"

class GNAction;
class GNButton;
class GNNotification;
class GNPopUpButton;
class GNString;
class GNSwitchButton;
class GNTextField;
class SVArrangement;
class SVMelody;

// The floating "Realtime Play Offsets" window: the current arrangement's
// global pitch and formant and its play tempo, or (in "Selected Track" mode)
// the pitch and formant of the current melody and whether it takes the
// global offsets; each can be reset, and the global offsets fixed into the
// notes. The values are never kept here: every refresh reads the model.
// One shared instance. User-interface thread only.
class SVGlobalEffectsController : public GNWindowController {
    GN_DECLARE_CLASS(SVGlobalEffectsController)
public:
    static SVGlobalEffectsController* getSharedInstance();
    // Brings the window to the front as key window and refreshes it.
    void showPanel();
    bool isPanelVisible();
    // For the application's current arrangement.
    void refresh();
    void refreshForArrangement(SVArrangement* arrangement);
    // Only the tempo field.
    void updateTempoField(SVArrangement* arrangement);

    // A ratio counts as changed when min(r, 1 / r) < 0.9999.
    static bool isRatioChanged(double ratio);

    void performAction(GNAction* action) override;
    void handleNotification(GNNotification* notification) override;

    // What the window shows, for its tests.
    bool isTrackMode() const { return _isTrackMode; }
    GNTextField* getPitchField() const { return _pitchField; }
    GNTextField* getFormantField() const { return _formantField; }
    GNTextField* getTempoField() const { return _tempoField; }
    GNButton* getFixButton() const { return _fixButton; }
    GNButton* getResetPitchButton() const { return _resetPitchButton; }
    GNButton* getResetFormantButton() const { return _resetFormantButton; }
    GNButton* getResetTempoButton() const { return _resetTempoButton; }
    GNSwitchButton* getGlobalsSwitch() const { return _globalsSwitch; }
    GNPopUpButton* getModePopUp() const { return _modePopUp; }

protected:
    void initObject() override;
    void releaseObjects() override;
    void createWindow() override;
    // The answer of "Fix Play Offsets": 0 the whole arrangement, 1 between
    // the locators, 2 no.
    virtual int32_t askHowToFixOffsets();

private:
    SVArrangement* currentArrangement() const;
    SVMelody* currentMelody() const;
    void setMode(bool trackMode);
    void fixOffsets(SVArrangement* arrangement);

    GNRef<GNTextField> _pitchField;
    GNRef<GNTextField> _formantField;
    GNRef<GNTextField> _tempoField;
    GNRef<GNButton> _fixButton;
    GNRef<GNButton> _resetPitchButton;
    GNRef<GNButton> _resetFormantButton;
    GNRef<GNButton> _resetTempoButton;
    GNRef<GNSwitchButton> _globalsSwitch;
    GNRef<GNPopUpButton> _modePopUp;
    bool _isTrackMode = false;
};
