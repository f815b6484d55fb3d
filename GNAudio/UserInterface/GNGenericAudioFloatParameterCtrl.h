#pragma once

#include "GNAudio/UserInterface/GNGenericAudioParameterCtrl.h"
#include "GNFoundation/GNRef.h"

class GNLabel;
class GNSlider;
class GNTextField;

// The row of a continuous parameter ("GenericAudioFloatParamCtrl"): name,
// slider over the parameter's range, the value as the processor writes it,
// and its unit.
class GNGenericAudioFloatParameterCtrl : public GNGenericAudioParameterCtrl {
    GN_DECLARE_CLASS(GNGenericAudioFloatParameterCtrl)
public:
    void createView() override;
    void updateFromProcessor() override;
    void performAction(GNAction* action) override;

    GNLabel* getLabel() const { return _label; }
    GNSlider* getSlider() const { return _slider; }
    GNTextField* getText() const { return _text; }
    GNLabel* getUnit() const { return _unit; }

protected:
    void releaseObjects() override;

private:
    GNRef<GNLabel> _label;
    GNRef<GNSlider> _slider;
    GNRef<GNTextField> _text;
    GNRef<GNLabel> _unit;
};
