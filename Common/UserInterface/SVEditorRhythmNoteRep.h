#pragma once

#include "Common/UserInterface/SVEditorNoteRep.h"

// A rhythm note of the note editor: a blob over the melody notes the rhythm
// note stands for, placed and outlined as a note's blob, with a stroke
// where each of its notes after the first begins when rendered into an
// image. The rhythm-note separation tool edits it. User-interface thread
// only.
class SVEditorRhythmNoteRep : public SVEditorNoteRep {
    GN_DECLARE_CLASS(SVEditorRhythmNoteRep)
public:
    static constexpr int32_t kRepresentationType = 11;

    // Unfilled in the selected style while a separation tool is in use;
    // else filled, in the selected, melody-selected or plain style.
    void drawInRect(GNRect rect) override;
    // The blob's glow and outline (never flat), then the inner note starts.
    void renderEnvelopeIntoImage(GNImage* image, float colourPosition, float colourSpan, bool withGlow,
        bool flat) override;
    // The columns of the frame where the rhythm note's notes after the first
    // begin, in order.
    std::vector<int32_t> getInnerNoteColumns();

protected:
    void initObject() override;
};
