#pragma once

#include "Common/UserInterface/SVInspector.h"

// The note editor's inspector of the note and segment separation tools: an
// empty strip that hands every action to the melody view.
// User-interface thread only.
class SVInspectorEditSeparation : public SVInspector {
    GN_DECLARE_CLASS(SVInspectorEditSeparation)
public:
    void performAction(GNAction* action) override;
    int32_t getInspectorType() override;
};
