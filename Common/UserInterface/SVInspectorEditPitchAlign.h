#pragma once

#include "Common/UserInterface/SVInspector.h"

#include "GNFoundation/GNRef.h"

class GNNumberFormatter;
class GNTextField;

// The note editor's inspector of the pitch modulation and pitch drift
// tools: the align rate (modulation, tool 8) or one minus the wide align
// rate (drift) of the one selected note in percent; several notes show
// "---" and change relatively. User-interface thread only.
class SVInspectorEditPitchAlign : public SVInspector {
    GN_DECLARE_CLASS(SVInspectorEditPitchAlign)
public:
    // "SVTakePitchAlignmentAction" hands the field's value to the melody view.
    void performAction(GNAction* action) override;
    void createView() override;
    int32_t getInspectorType() override;
    void refresh(bool full) override;

    GNTextField* getPitchAlignField() const { return _pitchAlignField; }

protected:
    void releaseObjects() override;

private:
    GNRef<GNTextField> _pitchAlignField;
    GNRef<GNNumberFormatter> _pitchAlignFormatter;
};
