#pragma once

#include "Common/UserInterface/SVEditorSegmStartSepaRep.h"

// The end of a wave segment in the note editor, at its last note: the
// start separator mirrored. User-interface thread only.
class SVEditorSegmEndSepaRep : public SVEditorSegmStartSepaRep {
    GN_DECLARE_CLASS(SVEditorSegmEndSepaRep)
public:
    static constexpr int32_t kRepresentationType = 22;

protected:
    void initObject() override;
    bool marksEnd() const override { return true; }
};
