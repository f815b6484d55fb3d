#pragma once

#include "Common/UserInterface/SVInspector.h"

#include "GNFoundation/GNRef.h"

class GNSwitchButton;

// The note editor's inspector of the pitch transition tool: one switch for
// the pitch transition of the notes to edit, mixed when they differ.
// User-interface thread only.
class SVInspectorEditPitchTrans : public SVInspector {
    GN_DECLARE_CLASS(SVInspectorEditPitchTrans)
public:
    // "SVTakeWantsTransitionAction" hands the switch's state to the melody view.
    void performAction(GNAction* action) override;
    void createView() override;
    int32_t getInspectorType() override;
    void refresh(bool full) override;

    GNSwitchButton* getWantsTransitionButton() const { return _wantsTransitionButton; }

protected:
    void releaseObjects() override;

private:
    GNRef<GNSwitchButton> _wantsTransitionButton;
};
