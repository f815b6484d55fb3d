#pragma once

#include "Common/UserInterface/SVInspector.h"

// The definition editor's inspector of the tools without values of their
// own: the plain view, every action handed to the melody view.
// User-interface thread only.
class SVInspectorDefToneScale : public SVInspector {
    GN_DECLARE_CLASS(SVInspectorDefToneScale)
public:
    void performAction(GNAction* action) override;
    int32_t getInspectorType() override;
};
