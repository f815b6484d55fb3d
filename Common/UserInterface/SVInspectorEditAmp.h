#pragma once

#include "Common/UserInterface/SVInspector.h"

#include "GNFoundation/GNRef.h"

class GNDecibelFormatter;
class GNTextField;

// The note editor's inspector of the amplitude, mute and amplitude
// transition tools: the amplitude factor of the one selected note in
// decibels; several notes show "---" and scale relatively. Takes input only
// under the amplitude tool (16). User-interface thread only.
class SVInspectorEditAmp : public SVInspector {
    GN_DECLARE_CLASS(SVInspectorEditAmp)
public:
    // "SVTakeAmpOffsetAction" hands the field's value to the melody view.
    void performAction(GNAction* action) override;
    void createView() override;
    int32_t getInspectorType() override;
    void refresh(bool full) override;

    GNTextField* getAmpOffsetField() const { return _ampOffsetField; }

protected:
    void releaseObjects() override;

private:
    GNRef<GNTextField> _ampOffsetField;
    GNRef<GNDecibelFormatter> _ampOffsetFormatter;
};
