#pragma once

#include "Common/UserInterface/SVEditorNoteSeparatorRep.h"

// Where a rhythm note begins, in the note editor: a strip 7 pixels wide at
// the rhythm note's time anchor, 200 cents above and below its pitch, with
// a line down its middle for a rhythm note that sounds. The rhythm-note
// separation tool shows it. User-interface thread only.
class SVEditorRhythmNoteSepaRep : public SVEditorNoteSeparatorRep {
    GN_DECLARE_CLASS(SVEditorRhythmNoteSepaRep)
public:
    static constexpr int32_t kRepresentationType = 17;

    // Grey, or red when selected; nothing for a silent rhythm note.
    void drawInRect(GNRect rect) override;

protected:
    void initObject() override;
    void computeBounds() override;
};
