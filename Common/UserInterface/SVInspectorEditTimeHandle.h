#pragma once

#include "Common/UserInterface/SVInspector.h"

#include "GNFoundation/GNRef.h"

class GNNumberFormatter;
class GNTextField;

// The note editor's inspector of the time-handle tool: the attack change
// of the one selected note (its time handle's speed angle, pi/4 being none)
// in percent; several notes change relatively. User-interface thread only.
class SVInspectorEditTimeHandle : public SVInspector {
    GN_DECLARE_CLASS(SVInspectorEditTimeHandle)
public:
    // "SVTakeSpeedAngleOffsetAction" hands the field's value to the melody view.
    void performAction(GNAction* action) override;
    void createView() override;
    int32_t getInspectorType() override;
    void refresh(bool full) override;

    GNTextField* getSpeedAngleField() const { return _speedAngleField; }

protected:
    void releaseObjects() override;

private:
    GNRef<GNTextField> _speedAngleField;
    GNRef<GNNumberFormatter> _speedAngleFormatter;
};
