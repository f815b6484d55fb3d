/*
 * Declares a parameter row that adds a name label and a switch to the shared row handling of its
 * base class.
 */
#pragma once

#include "GNAudio/UserInterface/GNGenericAudioParameterCtrl.h"
#include "GNFoundation/GNRef.h"

class GNLabel;
class GNSwitchButton;

// The row of a switch parameter ("GenericAudioBoolParamCtrl"): name and switch.
class GNGenericAudioBoolParameterCtrl : public GNGenericAudioParameterCtrl {
    GN_DECLARE_CLASS(GNGenericAudioBoolParameterCtrl)
public:
    void createView() override;
    void updateFromProcessor() override;
    void performAction(GNAction* action) override;

    GNLabel* getLabel() const { return _label; }
    GNSwitchButton* getButton() const { return _button; }

protected:
    void releaseObjects() override;

private:
    GNRef<GNLabel> _label;
    // Null until the view is loaded and again after releaseObjects, so updates and actions test it
    // first.
    GNRef<GNSwitchButton> _button;
};
