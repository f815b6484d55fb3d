#pragma once

#include "Common/Model/SVNoteDisplayRep.h"

// A note's time handle in the note editor: the anchor where the note's
// time curve starts, its forward arm (the note's attack) and, when the note
// has a note before it in its wave segment, the backward arm (that note's
// end). The arms use the horizontal scale both ways, so the handle's angle on
// screen is its angle in time. The time-handle tool drags the arm tips.
// User-interface thread only.
class SVEditorNoteTimeHandleRep : public SVNoteDisplayRep {
    GN_DECLARE_CLASS(SVEditorNoteTimeHandleRep)
public:
    static constexpr int32_t kRepresentationType = 19;
    // A tip is hit within this many pixels on both axes.
    static constexpr float kTipReach = 4.0f;

    GNPoint getAnchorPoint() const { return _anchorPoint; }
    GNPoint getBackwardTip() const { return _backwardTip; }
    GNPoint getForwardTip() const { return _forwardTip; }
    bool hitsForwardTip(float x, float y);
    // Only for a note with a note before it in its wave segment.
    bool hitsBackwardTip(float x, float y);
    void drawInRect(GNRect rect) override;

protected:
    void initObject() override;
    bool recordsHitPosition() override { return true; }
    void computeBounds() override;

private:
    GNPoint _anchorPoint {};
    GNPoint _backwardTip {};
    GNPoint _forwardTip {};
};

// Whether (x, y) lies within reach of the point on both axes, edges included.
bool SVIsWithinReach(GNPoint point, float x, float y, float reach);
// The handles' drawing: blue arms with a dot at each tip, a red ring at the
// anchor, filled when the rep is selected.
void SVDrawHandleArms(GNPoint anchor, const GNPoint* tips, int32_t count, bool selected);
