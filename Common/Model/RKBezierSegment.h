#pragma once

#include "GNFoundation/GNModelObject.h"
#include "GNFoundation/GNWeak.h"

#include <cmath>
#include <cstdint>

class GNCoder;
class GNModelObjectChangeKind;
class RKBezierCurve;

// A point of the plane the engine's curves live in: play time (x) against
// time in the source recording (y), both in seconds.
struct RKBezierPoint {
    double x = 0.0;
    double y = 0.0;

    RKBezierPoint operator+(RKBezierPoint other) const { return { x + other.x, y + other.y }; }
    RKBezierPoint operator-(RKBezierPoint other) const { return { x - other.x, y - other.y }; }
    RKBezierPoint operator*(double factor) const { return { x * factor, y * factor }; }
    bool operator==(const RKBezierPoint&) const = default;
    double length() const { return std::hypot(x, y); }
    // Direction of the vector, in (-pi, pi].
    double angle() const { return std::atan2(y, x); }
    static RKBezierPoint fromPolar(double length, double angle)
    {
        return { length * std::cos(angle), length * std::sin(angle) };
    }
};

// A segment's cubic in the power basis, for loops that evaluate one segment
// many times: x(t) = ((ax t + bx) t + cx) t + x0, and y likewise.
struct RKBezierPolynomial {
    double ax = 0.0, bx = 0.0, cx = 0.0, x0 = 0.0;
    double ay = 0.0, by = 0.0, cy = 0.0, y0 = 0.0;

    RKBezierPoint at(double t) const { return { ((ax * t + bx) * t + cx) * t + x0, ((ay * t + by) * t + cy) * t + y0 }; }

    // The cubic of the segment from `start` to `end` with the two control
    // points between them.
    static RKBezierPolynomial through(RKBezierPoint start, RKBezierPoint startControl, RKBezierPoint endControl,
        RKBezierPoint end)
    {
        RKBezierPolynomial p;
        p.cx = 3.0 * (startControl.x - start.x);
        p.bx = 3.0 * (endControl.x - startControl.x) - p.cx;
        p.ax = end.x - start.x - p.cx - p.bx;
        p.x0 = start.x;
        p.cy = 3.0 * (startControl.y - start.y);
        p.by = 3.0 * (endControl.y - startControl.y) - p.cy;
        p.ay = end.y - start.y - p.cy - p.by;
        p.y0 = start.y;
        return p;
    }
};

// One cubic bezier segment of a time map. A time map must never run
// backwards, so a move through movePointByDelta keeps the segment and its
// neighbours in the containing curve rising strictly in both coordinates, or
// puts every point it touched back. Every change of a point or flag goes
// through an undoable setter and announces "segmentDidChangeKind"; a move
// announces each segment it touched once, after that segment's points are
// set.
//
// The curve that holds the segment keeps it in its list; the segment's link
// back to the curve is not retained, so that releasing the curve frees both.
// User-interface thread only.
class RKBezierSegment : public GNModelObject {
    GN_DECLARE_CLASS(RKBezierSegment)
public:
    static GNModelObjectChangeKind* getSegmentDidChangeKind();  // "segmentDidChangeKind"

    // Point indexes of movePointByDelta, movePointBy and hitTestPoint.
    enum PointIndex : int32_t { StartPoint = 0, StartControlPoint = 1, EndControlPoint = 2, EndPoint = 3 };

    // --- Undoable setters, reached by name -----------------------------------
    void _setStartPoint(double x, double y);
    void _setStartControlPoint(double x, double y);
    void _setEndControlPoint(double x, double y);
    void _setEndPoint(double x, double y);
    void _setStartPointSmooth(bool smooth);
    void _setEndPointSmooth(bool smooth);
    void _setIsLinear(bool linear);
    // Not retained.
    void _setSuperobject(GNModelObject* superobject);
    // Takes the segment out of the curve it is in and inserts it into `curve`
    // at `index`. Not undoable; announces nothing.
    void _insertInBezierCurveAtIndex(RKBezierCurve* curve, int32_t index);
    // Asserts "_containingBezierCurve". May free the segment when the curve
    // held the last reference.
    void _removeFromBezierCurve();

    // The plain entry points other parts use: the undoable setters, without
    // the monotony test.
    void setStartPoint(RKBezierPoint point) { _setStartPoint(point.x, point.y); }
    void setStartControlPoint(RKBezierPoint point) { _setStartControlPoint(point.x, point.y); }
    void setEndControlPoint(RKBezierPoint point) { _setEndControlPoint(point.x, point.y); }
    void setEndPoint(RKBezierPoint point) { _setEndPoint(point.x, point.y); }

    RKBezierPoint getStartPoint() const { return _startPoint; }
    RKBezierPoint getStartControlPoint() const { return _startControlPoint; }
    RKBezierPoint getEndControlPoint() const { return _endControlPoint; }
    RKBezierPoint getEndPoint() const { return _endPoint; }
    // 0 start, 1 start control, 2 end control, 3 end; anything else the start.
    RKBezierPoint getPointAtIndex(int32_t index) const;
    bool isStartPointSmooth() const { return _startPointSmooth; }
    bool isEndPointSmooth() const { return _endPointSmooth; }
    bool isLinear() const { return _isLinear; }
    bool requiresMonotony() const { return _requiresMonotony; }
    void setRequiresMonotony(bool required) { _requiresMonotony = required; }
    // A run-time switch, not archived: callers that make several dependent
    // moves switch the test off and on again before the last one.
    bool checksMonotony() const { return _checksMonotony; }
    void setChecksMonotony(bool checks) { _checksMonotony = checks; }
    double getStartArmLength() const { return (_startControlPoint - _startPoint).length(); }
    double getEndArmLength() const { return (_endControlPoint - _endPoint).length(); }

    // --- Shape -------------------------------------------------------------------
    // Control points at the thirds of the chord.
    void setLine(double x0, double y0, double x1, double y1);
    void setPoints(RKBezierPoint start, RKBezierPoint startControl, RKBezierPoint endControl, RKBezierPoint end);
    // Makes this segment the straight continuation of `previous` up to (x, y),
    // with the joint between them not smooth. Null (logged) without `previous`.
    RKBezierSegment* initAfterEndOfSegment_toEndPoint(RKBezierSegment* previous, double x, double y);

    // --- Evaluation ----------------------------------------------------------------
    void computeCoefficients();
    // t is not clamped.
    RKBezierPoint getPointAtParameter(double t)
    {
        if (_isLinear)
            return { _startPoint.x + (_endPoint.x - _startPoint.x) * t, _startPoint.y + (_endPoint.y - _startPoint.y) * t };
        if (!_coefficientsValid)
            computeCoefficients();
        return { ((_ax * t + _bx) * t + _cx) * t + _startPoint.x, ((_ay * t + _by) * t + _cy) * t + _startPoint.y };
    }
    // What getPointAtParameter evaluates, valid until the next change: the
    // straight line for a linear segment.
    RKBezierPolynomial getPolynomial();
    // The y at x, found by halving the parameter step at most 21 times; the
    // end values outside the segment's x range.
    double getYForX(double x, double tolerance);
    // The parameter where y(t) is within the tolerance of y, by bisection
    // from t = 0.5. At most 53 halvings, after which t no longer moves: an
    // unreachable tolerance ends there instead of hanging the caller.
    double findParameterForY(double y, double tolerance);
    // 21 samples, each strictly above the previous one in x and in y. The
    // answer for each coordinate is kept until a point's value in that
    // coordinate (or a flag) changes: a move along x leaves the y
    // samples as they were, and a neighbour's test is asked again at every
    // move beside it.
    bool isMonotonic();
    // The segment, then its previous and its next segment in the curve.
    bool isMonotonicWithNeighbours();

    // --- Moves -----------------------------------------------------------------------
    // Moves one point with the points linked to it (the arm of a moved end
    // point, the joined neighbour's point, the opposite arm of a smooth
    // joint). Each touched segment announces its change once, when its last
    // point of the move is set: an observer reads the segment as it would
    // after the setters' last announcement of it. When the monotony test
    // fails, every touched point goes back to its old value, announced the
    // same way, and the answer is false.
    bool movePointByDelta(double dx, double dy, int32_t pointIndex);
    // One point alone, no linked points, no test.
    void movePointBy(double dx, double dy, int32_t pointIndex);
    void moveStartPointBy(double dx, double dy) { movePointBy(dx, dy, StartPoint); }
    void moveStartControlPointBy(double dx, double dy) { movePointBy(dx, dy, StartControlPoint); }
    void moveEndControlPointBy(double dx, double dy) { movePointBy(dx, dy, EndControlPoint); }
    void moveEndPointBy(double dx, double dy) { movePointBy(dx, dy, EndPoint); }
    // Keep the arm's direction, set its length.
    void setStartArmLength(double length);
    void setEndArmLength(double length);

    // Splits at t; this segment keeps the first part. The new second part
    // (autoreleased) is not yet in any curve. Arm lengths are the ratios of
    // the parts' chords, capped by the limits.
    RKBezierSegment* splitAtParameter(double t, double startRatio, double endRatio, double startLimit,
        double endLimit);
    // Moves the joint with the previous segment along the curve to the point
    // whose y is `y`, keeping both shapes. False when y lies outside the two
    // segments or is the start y.
    bool moveStartAlongCurveToY(double y, double tolerance);
    // 0: the joint with the previous segment; 2: none (false); else the joint
    // with the next segment. False without the neighbour.
    bool smoothJoint(int32_t joint);
    // The first of the four points within the radius, its index in
    // `pointIndex`; null when none is.
    RKBezierSegment* hitTestPoint(float radius, float x, float y, int32_t* pointIndex);

    // --- The curve -------------------------------------------------------------------
    RKBezierCurve* getContainingBezierCurve() const { return _containingBezierCurve.get(); }
    RKBezierSegment* getPreviousSegment();
    RKBezierSegment* getNextSegment();
    // Asserts "this != 0" and "aCurve"; appends.
    void addToBezierCurve(RKBezierCurve* aCurve);
    // After `previous` (asserting the curve holds it), or first without one.
    void insertInBezierCurveAfterSegment(RKBezierCurve* aCurve, RKBezierSegment* previous);

    void savePoints();
    // Through the undoable setters.
    void restorePoints();

    // Points and the four flags; not the superobject, not the curve. +1.
    RKBezierSegment* copy() override;
    // Whether the segment holds what a copy of the other would hold.
    bool holdsACopyOf(const RKBezierSegment* other) const;

    bool hasSuperobject() override;
    GNModelObject* getSuperobject() override;
    // Looks at the owner once: hasSuperobject and getSuperobject would each
    // check that it still lives, for every change of every point.
    void notifySuperobject(GNModelObjectChangeKind* kind) override;

    // Version 4 of "RKBezierSegment"; every older version is read, newer ones
    // are refused.
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;

private:
    // Unknown until the monotony test has looked at that coordinate.
    enum class Rise : uint8_t { Unknown, Rising, NotRising };
    class PointChanges;

    void changePoint(const char* selector, RKBezierPoint& point, double x, double y);
    // The undoable setter without its announcement.
    void storePoint(const char* selector, RKBezierPoint& point, double x, double y);
    void storePointAtIndex(int32_t index, RKBezierPoint point);
    // Whether the 21 samples of one coordinate rise strictly.
    bool samplesRise(bool inY);
    // Both neighbours in the containing curve from one look at its list.
    void getNeighbours(RKBezierSegment** previous, RKBezierSegment** next);
    bool isMonotonicWithNeighbours(RKBezierSegment* previous, RKBezierSegment* next);
    void changeFlag(const char* selector, bool& flag, bool value);
    void setPointAtIndex(int32_t index, RKBezierPoint point);
    void invalidAssertion(int line, const char* condition);

    RKBezierPoint _startPoint { 0.0, 0.0 };
    RKBezierPoint _startControlPoint { 0.2, 0.2 };
    RKBezierPoint _endControlPoint { 0.8, 0.8 };
    RKBezierPoint _endPoint { 1.0, 1.0 };
    bool _startPointSmooth = true;
    bool _endPointSmooth = true;
    bool _isLinear = false;
    bool _requiresMonotony = true;
    bool _checksMonotony = true;
    bool _coefficientsValid = false;
    Rise _risesInX = Rise::Unknown;
    Rise _risesInY = Rise::Unknown;
    double _ax = 0.0, _bx = 0.0, _cx = 0.0, _ay = 0.0, _by = 0.0, _cy = 0.0;
    GNWeak<GNModelObject> _superobject;
    GNWeak<RKBezierCurve> _containingBezierCurve;
    RKBezierPoint _savedPoints[4];
    // The open point batch that keeps this segment's points from before its
    // first change (RKBezierPointBatch), 0 for none.
    uint64_t _pointBatchMark = 0;
    friend class RKBezierPointBatch;
};
