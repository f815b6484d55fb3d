#pragma once

#include "Common/UserInterface/SVInspector.h"

#include "GNFoundation/GNRef.h"

class GNButton;
class GNSwitchButton;

// The definition editor's inspector of the pitch-transition tool: "Change
// Notes" moves the notes alternately up and down around the scale to hear
// their assignment, "Reset Notes" takes them back, and a switch turns the
// pitch transition of the notes to edit on or off (mixed when they differ).
// User-interface thread only.
class SVInspectorDefPitchTrans : public SVInspector {
    GN_DECLARE_CLASS(SVInspectorDefPitchTrans)
public:
    // The two buttons send their action with 0, the switch its state + 0.5;
    // anything else goes to the melody view.
    void performAction(GNAction* action) override;
    // 500 x 34 with the two buttons and the switch.
    void createView() override;
    int32_t getInspectorType() override;
    // With a selection the switch is enabled and shows the notes' state (-1
    // mixed); without one it is disabled and off.
    void refresh(bool full) override;

    GNSwitchButton* getWantsTransitionButton() const { return _wantsTransitionButton; }
    GNButton* getRedistributeButton() const { return _redistributeButton; }
    GNButton* getResetRedistributionButton() const { return _resetRedistributionButton; }

protected:
    void releaseObjects() override;

private:
    GNRef<GNSwitchButton> _wantsTransitionButton;
    GNRef<GNButton> _redistributeButton;
    GNRef<GNButton> _resetRedistributionButton;
};
