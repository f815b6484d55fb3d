#pragma once

#include "Common/UserInterface/SVInspector.h"

#include "GNFoundation/GNRef.h"

class GNNumberFormatter;
class GNPopUpButton;
class GNTextField;

// The note editor's inspector of the quantize tool: how far the selected
// notes are quantized (the median over the sounding ones) and the pull-down
// of the quantize master track. User-interface thread only.
class SVInspectorEditQuant : public SVInspector {
    GN_DECLARE_CLASS(SVInspectorEditQuant)
public:
    // "SVTakeQuantizeAmountAction" and "SVTakeQuantizeSourceAction" hand
    // their values to the melody view.
    void performAction(GNAction* action) override;
    // The pull-down only in a note editor.
    void createView() override;
    int32_t getInspectorType() override;
    void refresh(bool full) override;

    GNTextField* getQuantizeAmountField() const { return _quantizeAmountField; }
    GNPopUpButton* getQuantizeMasterPopUp() const { return _quantizeMasterPopUp; }

protected:
    void releaseObjects() override;

private:
    GNRef<GNTextField> _quantizeAmountField;
    GNRef<GNNumberFormatter> _quantizeAmountFormatter;
    GNRef<GNPopUpButton> _quantizeMasterPopUp;
};
