#pragma once

#include "Common/UserInterface/SVInspector.h"

#include "GNFoundation/GNRef.h"

class GNPopUpButton;

// The note editor's inspector of the time and stretch tools: the pull-down
// of the arrangement's quantize master track, which grows to the left to
// fit its longest name (at most 200 pixels). User-interface thread only.
class SVInspectorEditTime : public SVInspector {
    GN_DECLARE_CLASS(SVInspectorEditTime)
public:
    // "SVTakeQuantizeSourceAction" hands the chosen index to the melody view.
    void performAction(GNAction* action) override;
    // The pull-down only in a note editor.
    void createView() override;
    int32_t getInspectorType() override;
    void refresh(bool full) override;

    GNPopUpButton* getQuantizeMasterPopUp() const { return _quantizeMasterPopUp; }

protected:
    void releaseObjects() override;

private:
    GNRef<GNPopUpButton> _quantizeMasterPopUp;
};
