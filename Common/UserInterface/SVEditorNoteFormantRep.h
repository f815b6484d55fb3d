#pragma once

#include "Common/Model/SVNoteDisplayRep.h"

// A note's formant in the note editor: a bevelled bar over the note's time
// span at its pitch shifted by the formant (when the note lets the formant
// follow), hit 4 pixels beyond it above and below. The formant tool drags
// it. User-interface thread only.
class SVEditorNoteFormantRep : public SVNoteDisplayRep {
    GN_DECLARE_CLASS(SVEditorNoteFormantRep)
public:
    static constexpr int32_t kRepresentationType = 12;

    // Cents a formant ratio shifts by: ln(ratio) × 1200 / ln 2.
    static float getFormantShiftCents(float ratio);
    void drawInRect(GNRect rect) override;

protected:
    void initObject() override;
    void computeBounds() override;
};
