#pragma once

#include "Common/Model/SVNoteDisplayRep.h"

// The start of a wave segment in the note editor, at its first note: a
// strip 7 pixels wide, 200 cents above and below the note, with a bracket
// pointing into the segment. The segment separation tool drags it. The end
// separator mirrors it. User-interface thread only.
class SVEditorSegmStartSepaRep : public SVNoteDisplayRep {
    GN_DECLARE_CLASS(SVEditorSegmStartSepaRep)
public:
    static constexpr int32_t kRepresentationType = 21;
    void drawInRect(GNRect rect) override;

protected:
    void initObject() override;
    void computeBounds() override;
    // Whether the rep stands at the segment's end.
    virtual bool marksEnd() const { return false; }
};
