#pragma once

#include "Common/Model/SVNoteDisplayRep.h"

// The end handle of a note that ends its wave segment (or is followed by a
// silent note there): the anchor at the end of the note's time curve and
// one arm back from it, whose angle is the curve's end slope divided by the
// handle's tempo compensation. The time-handle tool drags its tip.
// User-interface thread only.
class SVEditorNoteBackHandleRep : public SVNoteDisplayRep {
    GN_DECLARE_CLASS(SVEditorNoteBackHandleRep)
public:
    static constexpr int32_t kRepresentationType = 20;

    // The arm's angle in radians for an end arm rising dy seconds of source
    // over dx seconds of segment at the compensation: atan(slope ÷
    // compensation), ±π/2 for a vertical arm or a compensation of 0 (the
    // sign of dy; up for no rise), never NaN.
    static double getArmAngle(double dy, double dx, double compensation);

    GNPoint getAnchorPoint() const { return _anchorPoint; }
    GNPoint getTipPoint() const { return _tipPoint; }
    bool hitsTip(float x, float y);
    void drawInRect(GNRect rect) override;

protected:
    void initObject() override;
    bool recordsHitPosition() override { return true; }
    void computeBounds() override;

private:
    GNPoint _anchorPoint {};
    GNPoint _tipPoint {};
};
