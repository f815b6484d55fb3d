#pragma once

#include "Common/UserInterface/SVInspectorEditSelect.h"

#include "GNFoundation/GNRef.h"

class GNSwitchButton;

// The note editor's inspector of the correct-detected-pitch tool: the
// detected pitch of the one selected note by name and in hertz, as the
// select tool shows it, and the two switches that steer how a dragged note
// is detected again (forcing the pitch to where it was dragged, considering
// the roughness of the sound). User-interface thread only.
class SVInspectorDefRedetect : public SVInspectorEditSelect {
    GN_DECLARE_CLASS(SVInspectorDefRedetect)
public:
    // The switches send their state + 0.5; anything else goes to the melody
    // view.
    void performAction(GNAction* action) override;
    // The select tool's fields and the two switches.
    void createView() override;
    int32_t getInspectorType() override;
    // In full: the switches showing the view's redetection flags. Then as
    // the select tool's inspector.
    void refresh(bool full) override;

    GNSwitchButton* getRoughnessButton() const { return _roughnessButton; }
    GNSwitchButton* getForcePitchButton() const { return _forcePitchButton; }

protected:
    void releaseObjects() override;

private:
    GNRef<GNSwitchButton> _roughnessButton;
    GNRef<GNSwitchButton> _forcePitchButton;
};
