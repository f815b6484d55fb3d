#pragma once

#include "GNAudio/UserInterface/GNGenericAudioParameterCtrl.h"
#include "GNFoundation/GNRef.h"

class GNLabel;
class GNPopUpButton;

// The row of a choice parameter ("GenericAudioIndexParamCtrl"): name and a
// pop-up of the value names, disabled while there are none.
class GNGenericAudioIndexParameterCtrl : public GNGenericAudioParameterCtrl {
    GN_DECLARE_CLASS(GNGenericAudioIndexParameterCtrl)
public:
    void createView() override;
    void updateFromProcessor() override;
    void performAction(GNAction* action) override;

    GNLabel* getLabel() const { return _label; }
    GNPopUpButton* getButton() const { return _button; }

protected:
    void releaseObjects() override;

private:
    GNRef<GNLabel> _label;
    GNRef<GNPopUpButton> _button;
};
