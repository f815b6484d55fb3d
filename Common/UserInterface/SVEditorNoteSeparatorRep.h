#pragma once

#include "Common/Model/SVNoteDisplayRep.h"

// The separation between a note and the note before it in the note
// editor: a strip 7 pixels wide at the note's start that reaches 200 cents
// beyond both notes' pitches. The separation tools drag and double-click
// it. User-interface thread only.
class SVEditorNoteSeparatorRep : public SVNoteDisplayRep {
    GN_DECLARE_CLASS(SVEditorNoteSeparatorRep)
public:
    static constexpr int32_t kRepresentationType = 13;

    // Drag feedback: a red line down the strip placed at (x, y).
    void drawDragLine(float x, float y, float width, float height);
    void drawInRect(GNRect rect) override;

protected:
    void initObject() override;
    void computeBounds() override;
};
