#pragma once

#include "Common/UserInterface/SVInspector.h"

#include "GNFoundation/GNRef.h"

class GNTextField;
class SVCentFormatter;

// The note editor's inspector of the formant tools: the formant factor of
// the one selected note shown in cents; several notes show "---" and move
// relatively. Takes input only under the formant tool (14).
// User-interface thread only.
class SVInspectorEditFormant : public SVInspector {
    GN_DECLARE_CLASS(SVInspectorEditFormant)
public:
    // "SVTakeFormantOffsetAction" hands the field's value to the melody view.
    void performAction(GNAction* action) override;
    void createView() override;
    int32_t getInspectorType() override;
    void refresh(bool full) override;

    GNTextField* getFormantOffsetField() const { return _formantOffsetField; }

protected:
    void releaseObjects() override;

private:
    GNRef<GNTextField> _formantOffsetField;
    GNRef<SVCentFormatter> _formantOffsetFormatter;
};
