#pragma once

#include "GNFoundation/GNModelObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>

class GNList;
class RKBezierSegment;

// An ordered chain of bezier segments, each one's end point being the next
// one's start point. The curve's list retains its segments; releasing the
// curve takes every segment out of it, so a segment that something else
// holds (a note's time handle) outlives the curve without a link to it. The
// curve has no archive of its own: owners archive the segments and rebuild
// curves from them. User-interface thread only.
class RKBezierCurve : public GNModelObject {
    GN_DECLARE_CLASS(RKBezierCurve)
public:
    // Owned by the curve. Membership changes only through the segments'
    // _insertInBezierCurveAtIndex and _removeFromBezierCurve.
    GNList* bezierSegments() const { return _segments; }
    int32_t getSegmentCount() const;
    RKBezierSegment* getSegmentAtIndex(int32_t index) const;

    // Last to first.
    void removeAllSegments();
    void resetToIdentity(double duration);
    // Straight segments (-D, -D)-(0, 0), (0, 0)-(D, D) and (D, D)-(2D, 2D).
    void appendIdentitySegments(double duration);

    // 0 without segments; the first start y and the last end y outside.
    double getYForX(double x, double tolerance);
    RKBezierSegment* hitTestPoint(float radius, float x, float y, int32_t* pointIndex);
    // Splits the first segment that rises through y at y and inserts the new
    // second part after it; null when no segment does.
    RKBezierSegment* splitSegmentAtY(double y, double tolerance, double startRatio, double endRatio,
        double startLimit, double endLimit);
    // Replaces a run of consecutive segments of the curve by one segment from
    // the first start to the last end; null (nothing changed) when the list
    // is not such a run.
    RKBezierSegment* joinSegments(GNList* segments);

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    GNRef<GNList> _segments;
};
