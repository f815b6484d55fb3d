/*
 * Holds one cubic piece of a curve as four points, evaluates it and edits it with undo. The
 * low-level setters register the old value, store the new one and drop the cached results that
 * depend on it; moves, splits and smoothing are built from them. Coefficients and monotony answers
 * are computed again only when next asked for. Finding a parameter for a coordinate is a
 * bisection, which counts on that coordinate rising along the segment. A segment also keeps a link
 * to its curve, and insertion and removal change that link and the curve's list together.
 */
#include "Common/Model/RKBezierSegment.h"

#include "Common/Model/RKBezierCurve.h"
#include "Common/Model/RKBezierPointBatch.h"

#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNModelObjectChangeKind.h"
#include "GNFoundation/GNSameBits.h"
#include "GNFoundation/GNString.h"

#include <algorithm>
#include <array>
#include <bit>
#include <numbers>

// The names must match the selector strings that the setters hand to the undo registration, and
// the version must match kClassVersion, which the archive methods write and check.
GN_DEFINE_CLASS(RKBezierSegment, GNModelObject)
{
    // Undo replays every setter through these.
    declaration.version(4)
        .method("_setStartPoint", &RKBezierSegment::_setStartPoint)
        .method("_setStartControlPoint", &RKBezierSegment::_setStartControlPoint)
        .method("_setEndControlPoint", &RKBezierSegment::_setEndControlPoint)
        .method("_setEndPoint", &RKBezierSegment::_setEndPoint)
        .method("_setStartPointSmooth", &RKBezierSegment::_setStartPointSmooth)
        .method("_setEndPointSmooth", &RKBezierSegment::_setEndPointSmooth)
        .method("_setIsLinear", &RKBezierSegment::_setIsLinear)
        .method("_setSuperobject", &RKBezierSegment::_setSuperobject)
        .method("_insertInBezierCurveAtIndex", &RKBezierSegment::_insertInBezierCurveAtIndex)
        .method("_removeFromBezierCurve", &RKBezierSegment::_removeFromBezierCurve);
}

namespace {

constexpr const char* kClassName = "RKBezierSegment";
constexpr int32_t kClassVersion = 4;
// The file assertions name, as the rest of the engine reports them.
constexpr const char* kAssertionFile = "Common/Model/RKBezierSegment";
// Archives before version 2 stored coordinates in samples at this rate.
constexpr double kOldArchiveSampleRate = 44100.0;
// Enough halvings for the parameter to stop moving in doubles: a tolerance
// that cannot be met ends the search there instead of hanging it.
constexpr int32_t kMaximumBisectionHalvings = 53;
// The y-for-x search refines at most this often (22 evaluations in all).
constexpr int32_t kYForXRefinements = 21;
constexpr double kTwoPi = 2.0 * std::numbers::pi;
// The monotony test's parameters: t = 0, then 20 steps of t += 0.05, summed
// as the test sums them (the last is 1.0000000000000002, not 1).
constexpr int32_t kMonotonySamples = 21;
// The first entry stays 0.0 from the initialisation; the loop fills the other twenty by the same
// repeated addition.
constexpr auto kMonotonyParameters = [] {
    std::array<double, kMonotonySamples> parameters {};
    double t = 0.0;
    for (int32_t i = 1; i < kMonotonySamples; ++i)
        parameters[static_cast<size_t>(i)] = t += 0.05;
    return parameters;
}();

// Adds one turn to a negative angle, so that two directions on either side of pi can be averaged:
// 3.1 and -3.1 become 3.1 and about 3.183, whose mean is pi and not 0.
double intoFullTurn(double angle)
{
    return angle < 0.0 ? angle + kTwoPi : angle;
}

} // namespace

// Every call hands back the one object made on the first call, so the kind is the same for all
// segments.
GNModelObjectChangeKind* RKBezierSegment::getSegmentDidChangeKind()
{
    static GNModelObjectChangeKind* kind = GNModelObjectChangeKind::createWithName("segmentDidChangeKind").detach();
    return kind;
}

void RKBezierSegment::invalidAssertion(int line, const char* condition)
{
    GNRaiseAssertion(line, kAssertionFile, condition);
}

// --- Undoable setters ----------------------------------------------------------------

void RKBezierSegment::storePoint(const char* selector, RKBezierPoint& point, double x, double y)
{
    // Inside a time edit's batch the undo is one call for all points.
    if (!RKBezierPointBatch::takesUndoOf(this))
        registerUndoWithSelector(selector, "vdd", point.x, point.y);
    // Bit for bit: a coordinate whose bits stay gives the same samples.
    if (std::bit_cast<uint64_t>(point.x) != std::bit_cast<uint64_t>(x))
        _risesInX = Rise::Unknown;
    // Only the coordinate that changed loses its answer: a move purely in y keeps the result for
    // x, and the other way round.
    if (std::bit_cast<uint64_t>(point.y) != std::bit_cast<uint64_t>(y))
        _risesInY = Rise::Unknown;
    // Stored last, because both the undo registration and the batch read the old point, which this
    // reference still names until here.
    point = { x, y };
    _coefficientsValid = false;
}

// Stores and announces at once. PointChanges calls storePoint instead and decides itself when to
// announce.
void RKBezierSegment::changePoint(const char* selector, RKBezierPoint& point, double x, double y)
{
    storePoint(selector, point, x, y);
    didChange(getSegmentDidChangeKind());
}

// A flag registers its own undo call even while a point batch is open, since the batch keeps
// points only. The linear flag switches the polynomial that getPolynomial returns, so both
// monotony answers have to go as well.
void RKBezierSegment::changeFlag(const char* selector, bool& flag, bool value)
{
    registerUndoWithSelector(selector, "vc", flag);
    flag = value;
    _coefficientsValid = false;
    _risesInX = Rise::Unknown;
    _risesInY = Rise::Unknown;
    didChange(getSegmentDidChangeKind());
}

void RKBezierSegment::_setStartPoint(double x, double y)
{
    changePoint("_setStartPoint", _startPoint, x, y);
}

void RKBezierSegment::_setStartControlPoint(double x, double y)
{
    changePoint("_setStartControlPoint", _startControlPoint, x, y);
}

void RKBezierSegment::_setEndControlPoint(double x, double y)
{
    changePoint("_setEndControlPoint", _endControlPoint, x, y);
}

void RKBezierSegment::_setEndPoint(double x, double y)
{
    changePoint("_setEndPoint", _endPoint, x, y);
}

void RKBezierSegment::_setStartPointSmooth(bool smooth)
{
    changeFlag("_setStartPointSmooth", _startPointSmooth, smooth);
}

void RKBezierSegment::_setEndPointSmooth(bool smooth)
{
    changeFlag("_setEndPointSmooth", _endPointSmooth, smooth);
}

void RKBezierSegment::_setIsLinear(bool linear)
{
    changeFlag("_setIsLinear", _isLinear, linear);
}

// Undoable like the other setters, but it announces nothing and keeps the caches, as the shape
// does not depend on the superobject.
void RKBezierSegment::_setSuperobject(GNModelObject* superobject)
{
    registerUndoWithSelector("_setSuperobject", "v@", _superobject.get());
    _superobject = superobject;
}

bool RKBezierSegment::hasSuperobject()
{
    return _superobject.get() != nullptr;
}

GNModelObject* RKBezierSegment::getSuperobject()
{
    return _superobject.get();
}

void RKBezierSegment::notifySuperobject(GNModelObjectChangeKind* kind)
{
    if (GNModelObject* superobject = getSuperobject())
        superobject->modelObjectDidChange(this, kind);
}

// An index outside the four gives the start point, whereas setPointAtIndex ignores such an index.
RKBezierPoint RKBezierSegment::getPointAtIndex(int32_t index) const
{
    switch (index) {
    case StartControlPoint: return _startControlPoint;
    case EndControlPoint: return _endControlPoint;
    case EndPoint: return _endPoint;
    default: return _startPoint;
    }
}

void RKBezierSegment::setPointAtIndex(int32_t index, RKBezierPoint point)
{
    switch (index) {
    case StartPoint: setStartPoint(point); break;
    case StartControlPoint: setStartControlPoint(point); break;
    case EndControlPoint: setEndControlPoint(point); break;
    case EndPoint: setEndPoint(point); break;
    default: break;
    }
}

// Stores without announcing, so the caller must call didChange afterwards. The selectors are those
// of the announcing setters: an undo replayed through them announces each point.
void RKBezierSegment::storePointAtIndex(int32_t index, RKBezierPoint point)
{
    switch (index) {
    case StartPoint: storePoint("_setStartPoint", _startPoint, point.x, point.y); break;
    case StartControlPoint: storePoint("_setStartControlPoint", _startControlPoint, point.x, point.y); break;
    case EndControlPoint: storePoint("_setEndControlPoint", _endControlPoint, point.x, point.y); break;
    case EndPoint: storePoint("_setEndPoint", _endPoint, point.x, point.y); break;
    default: break;
    }
}

// --- Curve membership ------------------------------------------------------------------

void RKBezierSegment::_insertInBezierCurveAtIndex(RKBezierCurve* curve, int32_t index)
{
    // The old curve's list may hold the last reference.
    GNRef<RKBezierSegment> keepAlive(this);
    // The segment leaves its old list before it enters the new one, so it is in one curve at a
    // time. The old and the new curve may be the same.
    if (RKBezierCurve* old = _containingBezierCurve.get())
        old->bezierSegments()->removeObjectIdenticalTo(this);
    _containingBezierCurve = curve;
    if (curve) {
        GNList* segments = curve->bezierSegments();
        // The count is read after the removal above. Moving a segment within a curve of three to
        // index 3 finds two left, and the clamp turns 3 into 2, the end of the list.
        curve->bezierSegments()->insertObjectAtIndex(this, std::clamp(index, 0, segments->getCount()));
    }
}

void RKBezierSegment::_removeFromBezierCurve()
{
    RKBezierCurve* curve = _containingBezierCurve.get();
    if (!curve)
        invalidAssertion(__LINE__, "_containingBezierCurve");
    // The link goes first and the list entry last: the list may hold the last reference to this
    // segment, so no member may be touched after the removal.
    _containingBezierCurve = nullptr;
    curve->bezierSegments()->removeObjectIdenticalTo(this);
}

void RKBezierSegment::addToBezierCurve(RKBezierCurve* aCurve)
{
    if (!aCurve)
        invalidAssertion(__LINE__, "aCurve");
    // If the segment is already in this curve, the count drops by one during the insertion; the
    // clamp there still puts it last.
    _insertInBezierCurveAtIndex(aCurve, aCurve->getSegmentCount());
}

void RKBezierSegment::insertInBezierCurveAfterSegment(RKBezierCurve* aCurve, RKBezierSegment* previous)
{
    if (!aCurve)
        invalidAssertion(__LINE__, "aCurve");
    // No previous segment means the front of the curve.
    if (!previous) {
        _insertInBezierCurveAtIndex(aCurve, 0);
        return;
    }
    if (!aCurve->bezierSegments()->containsObjectIdenticalTo(previous))
        invalidAssertion(__LINE__, "aCurve->bezierSegments()->containsObject(prevSeg)");
    // Taking this segment out first may shift the previous one's index.
    GNRef<RKBezierSegment> keepAlive(this);
    if (_containingBezierCurve.get())
        _removeFromBezierCurve();
    // The index is looked up only now. Moving A behind C in A, B, C: C stands at 2 before A is
    // taken out and at 1 afterwards, so A goes in at 2 and the order becomes B, C, A.
    _insertInBezierCurveAtIndex(aCurve, aCurve->bezierSegments()->getIndexOfObjectIdenticalTo(previous) + 1);
}

// Finds both neighbours with one search of the list, where getPreviousSegment and getNextSegment
// would need one each. Both results are null without a curve, and either is null at its end of the
// chain.
void RKBezierSegment::getNeighbours(RKBezierSegment** previous, RKBezierSegment** next)
{
    *previous = nullptr;
    *next = nullptr;
    RKBezierCurve* curve = _containingBezierCurve.get();
    if (!curve)
        return;
    const int32_t index = curve->bezierSegments()->getIndexOfObjectIdenticalTo(this);
    if (index > 0)
        *previous = curve->getSegmentAtIndex(index - 1);
    if (index >= 0 && index + 1 < curve->getSegmentCount())
        *next = curve->getSegmentAtIndex(index + 1);
}

RKBezierSegment* RKBezierSegment::getPreviousSegment()
{
    RKBezierCurve* curve = _containingBezierCurve.get();
    if (!curve)
        return nullptr;
    const int32_t index = curve->bezierSegments()->getIndexOfObjectIdenticalTo(this);
    return index > 0 ? curve->getSegmentAtIndex(index - 1) : nullptr;
}

RKBezierSegment* RKBezierSegment::getNextSegment()
{
    RKBezierCurve* curve = _containingBezierCurve.get();
    if (!curve)
        return nullptr;
    const int32_t index = curve->bezierSegments()->getIndexOfObjectIdenticalTo(this);
    // The test for a negative index matters: a failed search gives -1, and -1 + 1 would name the
    // first segment as the next one.
    return index >= 0 && index + 1 < curve->getSegmentCount() ? curve->getSegmentAtIndex(index + 1) : nullptr;
}

// --- Shape -----------------------------------------------------------------------------

void RKBezierSegment::setLine(double x0, double y0, double x1, double y1)
{
    const RKBezierPoint start { x0, y0 };
    const RKBezierPoint end { x1, y1 };
    // Control points at the thirds make the cubic run evenly in t: from 0 to 3 they lie at 1 and
    // 2, and t = 0.5 gives 1.5.
    const RKBezierPoint third = (end - start) * (1.0 / 3.0);
    setPoints(start, start + third, end - third, end);
}

void RKBezierSegment::setPoints(RKBezierPoint start, RKBezierPoint startControl, RKBezierPoint endControl,
    RKBezierPoint end)
{
    setStartPoint(start);
    setStartControlPoint(startControl);
    setEndControlPoint(endControl);
    setEndPoint(end);
}

// Makes this segment a straight line from the end of the previous one. It does not enter a curve;
// the caller inserts it. Without a previous segment it logs, changes nothing and returns null.
RKBezierSegment* RKBezierSegment::initAfterEndOfSegment_toEndPoint(RKBezierSegment* previous, double x, double y)
{
    if (!previous) {
        GNLog("RKBezierSegment::initAfterEndOfSegment_toEndPoint: No Segment!");
        return nullptr;
    }
    const RKBezierPoint start = previous->getEndPoint();
    setLine(start.x, start.y, x, y);
    // The joint becomes a corner on both sides. The two flags have to agree, because
    // movePointByDelta reads the one on the side of the segment being dragged.
    _setStartPointSmooth(false);
    previous->_setEndPointSmooth(false);
    return this;
}

// --- Evaluation ------------------------------------------------------------------------

void RKBezierSegment::computeCoefficients()
{
    // The constant terms are not cached; getPolynomial takes them straight from the start point.
    const RKBezierPolynomial p
        = RKBezierPolynomial::through(_startPoint, _startControlPoint, _endControlPoint, _endPoint);
    _ax = p.ax;
    _bx = p.bx;
    _cx = p.cx;
    _ay = p.ay;
    _by = p.by;
    _cy = p.cy;
    _coefficientsValid = true;
}

RKBezierPolynomial RKBezierSegment::getPolynomial()
{
    // A linear segment ignores its control points: only the slope and the constant remain, so x
    // runs from 2 to 6 as 4 * t + 2.
    if (_isLinear) {
        return { 0.0, 0.0, _endPoint.x - _startPoint.x, _startPoint.x, 0.0, 0.0, _endPoint.y - _startPoint.y,
            _startPoint.y };
    }
    // Computed on demand, so several point changes in a row cost one computation.
    if (!_coefficientsValid)
        computeCoefficients();
    return { _ax, _bx, _cx, _startPoint.x, _ay, _by, _cy, _startPoint.y };
}

double RKBezierSegment::getYForX(double x, double tolerance)
{
    // Outside the segment the y of the nearer end is held; the search below therefore starts with
    // an x strictly between the ends.
    if (x >= _endPoint.x)
        return _endPoint.y;
    if (x <= _startPoint.x)
        return _startPoint.y;
    double t = 0.5;
    double step = 0.5;
    RKBezierPoint point = getPointAtParameter(t);
    // Each pass halves the step and moves t towards x, so x must rise with t. If the tolerance is
    // not met, as with a tolerance of 0, the y of the last of the 22 evaluations is returned.
    for (int32_t refinement = 0; refinement < kYForXRefinements && !(std::fabs(point.x - x) < tolerance);
         ++refinement) {
        step *= 0.5;
        t += x > point.x ? step : -step;
        point = getPointAtParameter(t);
    }
    return point.y;
}

// Bisects t for a y that rises along the segment. On a straight line from y = 0 to 8, a search for
// 7 tries t = 0.5, 0.75 and 0.875, giving 4, 6 and 7. There is no test of the ends: a y beyond
// them drives t towards 0 or 1.
double RKBezierSegment::findParameterForY(double y, double tolerance)
{
    double t = 0.5;
    double step = 0.5;
    RKBezierPoint point = getPointAtParameter(t);
    for (int32_t halving = 0; halving < kMaximumBisectionHalvings && !(std::fabs(point.y - y) < tolerance);
         ++halving) {
        step *= 0.5;
        t += y > point.y ? step : -step;
        point = getPointAtParameter(t);
    }
    return t;
}

// Compares 21 samples of one coordinate; each must be greater than the one before. Going through
// getPolynomial makes the linear flag count here too.
bool RKBezierSegment::samplesRise(bool inY)
{
    const RKBezierPolynomial p = getPolynomial();
    const double a = inY ? p.ay : p.ax;
    const double b = inY ? p.by : p.bx;
    const double c = inY ? p.cy : p.cx;
    const double start = inY ? p.y0 : p.x0;
    // The samples RKBezierPolynomial::at gives, one coordinate of them, all
    // evaluated before they are compared: independent of each other, they
    // are computed side by side.
    double values[kMonotonySamples];
    for (int32_t i = 0; i < kMonotonySamples; ++i) {
        const double t = kMonotonyParameters[i];
        values[i] = ((a * t + b) * t + c) * t + start;
    }
    bool rises = true;
    // Equal neighbours count as not rising, so a level line fails in y. All pairs are compared
    // without leaving early, which keeps the loop free of branches.
    for (int32_t i = 1; i < kMonotonySamples; ++i)
        rises &= values[i] > values[i - 1];
    return rises;
}

// Tests x first and samples y only when x rises. Each answer is kept until a setter or the
// decoding puts it back to Unknown.
bool RKBezierSegment::isMonotonic()
{
    if (_risesInX == Rise::Unknown)
        _risesInX = samplesRise(false) ? Rise::Rising : Rise::NotRising;
    if (_risesInX == Rise::NotRising)
        return false;
    if (_risesInY == Rise::Unknown)
        _risesInY = samplesRise(true) ? Rise::Rising : Rise::NotRising;
    return _risesInY == Rise::Rising;
}

bool RKBezierSegment::isMonotonicWithNeighbours()
{
    RKBezierSegment* previous = nullptr;
    RKBezierSegment* next = nullptr;
    getNeighbours(&previous, &next);
    return isMonotonicWithNeighbours(previous, next);
}

// The neighbours are tested too because moving a joint, or an arm at a smooth joint, also moves
// points of the segment next to it.
bool RKBezierSegment::isMonotonicWithNeighbours(RKBezierSegment* previous, RKBezierSegment* next)
{
    if (!isMonotonic())
        return false;
    if (previous && !previous->isMonotonic())
        return false;
    if (next && !next->isMonotonic())
        return false;
    return true;
}

// --- Moves -----------------------------------------------------------------------------

// The points one move sets, through the undoable setters, with their old
// values for the rollback. A segment announces its change when the move
// turns to another segment, and the last one at finish: each announcement
// comes where the setters made their last one for that segment, and the
// observer reads the same points there. A time edit moves about four points
// per note, and every announcement travels up to the melody.
class RKBezierSegment::PointChanges {
public:
    void set(RKBezierSegment* segment, int32_t index, RKBezierPoint point)
    {
        // Points of one segment should be set one after the other: returning to an earlier segment
        // would announce it again.
        if (_count > 0 && _touched[_count - 1].segment != segment)
            announce(_touched[_count - 1].segment);
        // The old point is read before the store below replaces it; putBack depends on that.
        _touched[_count++] = { segment, index, segment->getPointAtIndex(index) };
        segment->storePointAtIndex(index, point);
    }

    void finish()
    {
        if (_count > 0)
            announce(_touched[_count - 1].segment);
    }

    // Every point back, in the order of the move.
    void putBack()
    {
        // The way back uses a second recorder, so it registers undo and announces just as the move
        // did. Undoing both replays the old values in reverse and ends where the move began.
        PointChanges back;
        for (int32_t i = 0; i < _count; ++i)
            back.set(_touched[i].segment, _touched[i].index, _touched[i].old);
        back.finish();
    }

private:
    static void announce(RKBezierSegment* segment) { segment->didChange(getSegmentDidChangeKind()); }

    struct Touched {
        RKBezierSegment* segment;
        int32_t index;
        RKBezierPoint old;
    };
    // Four is the most one move sets: an end and its control point here, and the matching two in
    // the neighbour. There is no check, so a move that sets more needs a larger array.
    Touched _touched[4];
    int32_t _count = 0;
};

// Moves a point together with what hangs on it, then tests monotony. Returns false only when the
// test failed and all points were put back; an index outside the four moves nothing.
bool RKBezierSegment::movePointByDelta(double dx, double dy, int32_t pointIndex)
{
    const RKBezierPoint delta { dx, dy };
    PointChanges changes;
    auto setPoint = [&](RKBezierSegment* segment, int32_t index, RKBezierPoint point) {
        changes.set(segment, index, point);
    };
    auto moveBy = [&](RKBezierSegment* segment, int32_t index) {
        setPoint(segment, index, segment->getPointAtIndex(index) + delta);
    };
    // The move and the test after it look at the same neighbours.
    RKBezierSegment* before = nullptr;
    RKBezierSegment* after = nullptr;
    getNeighbours(&before, &after);

    switch (pointIndex) {
    case StartPoint:
        // A joint is stored twice, as the end of one segment and the start of the next, so both
        // copies move. Their control points get the same delta, which keeps the arms' lengths and
        // directions.
        moveBy(this, StartPoint);
        moveBy(this, StartControlPoint);
        if (before) {
            moveBy(before, EndPoint);
            moveBy(before, EndControlPoint);
        }
        break;
    case EndPoint:
        moveBy(this, EndPoint);
        moveBy(this, EndControlPoint);
        if (after) {
            moveBy(after, StartPoint);
            moveBy(after, StartControlPoint);
        }
        break;
    case StartControlPoint: {
        // Only a smooth joint ties the two arms together; at a corner the other arm stays where it
        // is.
        RKBezierSegment* previous = _startPointSmooth ? before : nullptr;
        const double oppositeLength = previous ? (previous->_endControlPoint - _startPoint).length() : 0.0;
        moveBy(this, StartControlPoint);
        if (previous) {
            // The opposite arm keeps its length and turns to face away from the moved one. With
            // the joint at (0, 0), the moved control at (1, 0) and an opposite length of 2, the
            // other control lands at (-2, 0).
            const double angle = (_startControlPoint - _startPoint).angle() + std::numbers::pi;
            setPoint(previous, EndControlPoint, _startPoint + RKBezierPoint::fromPolar(oppositeLength, angle));
        }
        break;
    }
    case EndControlPoint: {
        // The mirror image of the case above, at the end joint.
        RKBezierSegment* next = _endPointSmooth ? after : nullptr;
        const double oppositeLength = next ? (next->_startControlPoint - _endPoint).length() : 0.0;
        moveBy(this, EndControlPoint);
        if (next) {
            const double angle = (_endControlPoint - _endPoint).angle() + std::numbers::pi;
            setPoint(next, StartControlPoint, _endPoint + RKBezierPoint::fromPolar(oppositeLength, angle));
        }
        break;
    }
    default: break;
    }
    changes.finish();

    // The test runs after the move because it reads the stored points. Both flags must be set for
    // a move to be refused.
    if (!_checksMonotony || !_requiresMonotony || isMonotonicWithNeighbours(before, after))
        return true;
    changes.putBack();
    return false;
}

// Moves this one point only: neighbours, attached control points and the monotony test play no
// part.
void RKBezierSegment::movePointBy(double dx, double dy, int32_t pointIndex)
{
    setPointAtIndex(pointIndex, getPointAtIndex(pointIndex) + RKBezierPoint { dx, dy });
}

// Keeps the direction of the arm and changes its length; the start point stays.
void RKBezierSegment::setStartArmLength(double length)
{
    const double angle = (_startControlPoint - _startPoint).angle();
    setStartControlPoint(_startPoint + RKBezierPoint::fromPolar(length, angle));
}

void RKBezierSegment::setEndArmLength(double length)
{
    const double angle = (_endControlPoint - _endPoint).angle();
    setEndControlPoint(_endPoint + RKBezierPoint::fromPolar(length, angle));
}

// Cuts the segment at t. This segment becomes the first part; the returned one is the second and
// is not in a curve until the caller inserts it. The arms are fitted anew from the chords and
// limits, so the two parts follow the old shape only approximately.
RKBezierSegment* RKBezierSegment::splitAtParameter(double t, double startRatio, double endRatio, double startLimit,
    double endLimit)
{
    const RKBezierPoint split = getPointAtParameter(t);
    const double firstChord = (split - _startPoint).length();
    const double secondChord = (_endPoint - split).length();
    // An arm is a share of its part's chord, up to a limit: a chord of 10 with a ratio of 0.3 and
    // a limit of 2 gives 2, not 3.
    const double newStartArmOfSecond = std::min(secondChord * startRatio, startLimit);
    const double newEndArmOfFirst = std::min(firstChord * endRatio, endLimit);
    const double capStartArmOfFirst = std::min(firstChord * startRatio, startLimit);
    const double capEndArmOfSecond = std::min(secondChord * endRatio, endLimit);

    // The backward tangent at the split point, from a point before and one
    // after it.
    const double before = intoFullTurn((getPointAtParameter(0.95 * t) - split).angle());
    // The later point lies ahead, so its direction is turned by half a turn to face back like the
    // earlier one. For t = 0.5 the two samples are at 0.475 and about 0.526.
    const double after = intoFullTurn((getPointAtParameter(t / 0.95) - split).angle() + std::numbers::pi);
    const double backward = (before + after) / 2.0;

    // The old arms and end are copied before the first setter, since the steps below overwrite
    // them.
    const RKBezierPoint startArm = _startControlPoint - _startPoint;
    const RKBezierPoint endArm = _endControlPoint - _endPoint;
    const RKBezierPoint oldEnd = _endPoint;

    // Must come before the second part is made, because that starts at this segment's end point.
    setEndPoint(split);
    RKBezierSegment* second = RKBezierSegment::create()->initAfterEndOfSegment_toEndPoint(this, oldEnd.x, oldEnd.y);
    // Set after the second part was initialised, which marked the joint as a corner on both sides.
    _setEndPointSmooth(true);
    second->_setStartPointSmooth(true);
    second->_setEndPointSmooth(true);

    // The outer arms keep their directions and can only get shorter, down to the cap for the new
    // chord.
    setStartControlPoint(_startPoint + RKBezierPoint::fromPolar(std::min(startArm.length(), capStartArmOfFirst),
                                           startArm.angle()));
    setEndControlPoint(split + RKBezierPoint::fromPolar(newEndArmOfFirst, backward));
    // Exactly opposite to the arm set above, so the curve passes through the split without a kink.
    second->setStartControlPoint(split + RKBezierPoint::fromPolar(newStartArmOfSecond, backward + std::numbers::pi));
    second->setEndControlPoint(
        oldEnd + RKBezierPoint::fromPolar(std::min(endArm.length(), capEndArmOfSecond), endArm.angle()));
    return second;
}

// Slides the joint at the start along the existing curve to height y and scales the arms on both
// sides. Returns false with nothing changed when y is already there or out of reach.
bool RKBezierSegment::moveStartAlongCurveToY(double y, double tolerance)
{
    if (y == _startPoint.y)
        return false;
    RKBezierSegment* previous = getPreviousSegment();
    RKBezierSegment* searched = this;
    if (previous) {
        // The joint must stay strictly between the far ends of the two segments, or one of them
        // would lose its rise in y.
        if (!(y > previous->_startPoint.y && y < _endPoint.y))
            return false;
        // A y below the joint lies on the previous segment. With y going 0 to 4 and then 4 to 10,
        // a target of 3 is searched there and a target of 6 here.
        if (y < _startPoint.y)
            searched = previous;
    } else if (!(y > _startPoint.y && y < _endPoint.y)) {
        return false;
    }

    const double t = searched->findParameterForY(y, tolerance);
    // The joint and its tangent are taken from the curve before any setter changes it.
    const RKBezierPoint joint = searched->getPointAtParameter(t);
    const double before = intoFullTurn((searched->getPointAtParameter(0.99 * t) - joint).angle());
    const double after = intoFullTurn((searched->getPointAtParameter(t / 0.99) - joint).angle() + std::numbers::pi);
    // Both samples gave the backward direction; half a turn more makes it the forward one.
    const double forward = std::numbers::pi + (before + after) / 2.0;

    // A chord of no length has nothing to scale: its arms keep their lengths.
    auto chordRatio = [](double newChord, double oldChord) { return oldChord > 0.0 ? newChord / oldChord : 1.0; };

    double previousChord = 0.0;
    double previousStartArm = 0.0;
    double previousEndArm = 0.0;
    if (previous) {
        // Chord and arms are measured before the end point moves, as the ratio below needs the old
        // lengths.
        previousChord = (previous->_endPoint - previous->_startPoint).length();
        previousStartArm = previous->getStartArmLength();
        previousEndArm = previous->getEndArmLength();
        previous->setEndPoint(joint);
    }
    const double chord = (_endPoint - _startPoint).length();
    const double startArm = getStartArmLength();
    const double endArm = getEndArmLength();
    setStartPoint(joint);

    if (previous) {
        // Arms scale with the chord: one that grows from 4 to 6 has a ratio of 1.5, and an arm of
        // 2 becomes 3.
        const double r = chordRatio((previous->_endPoint - previous->_startPoint).length(), previousChord);
        previous->setStartArmLength(r * previousStartArm);
        // The arm at the joint is set by the tangent, not by its old direction, so that it lies
        // opposite to the arm this segment gets below.
        previous->setEndControlPoint(joint + RKBezierPoint::fromPolar(r * previousEndArm, forward + std::numbers::pi));
    }
    const double r = chordRatio((_endPoint - _startPoint).length(), chord);
    setEndArmLength(r * endArm);
    setStartControlPoint(joint + RKBezierPoint::fromPolar(r * startArm, forward));
    return true;
}

// Lines up the two arms at a joint: 0 is the start, 2 is not a joint with a neighbour and gives
// false, and other values mean the end. It moves control points only; the smooth flags stay as
// they are.
bool RKBezierSegment::smoothJoint(int32_t joint)
{
    RKBezierSegment* before = nullptr;
    RKBezierSegment* after = nullptr;
    if (joint == 0) {
        before = getPreviousSegment();
        after = this;
    } else if (joint != 2) {
        before = this;
        after = getNextSegment();
    }
    if (!before || !after)
        return false;

    const RKBezierPoint point = before->_endPoint;
    // The directions from the joint to the far control points of both segments decide the new
    // tangent.
    const double f = intoFullTurn((before->_startControlPoint - point).angle());
    const double e = intoFullTurn((after->_endControlPoint - point).angle());
    double g = std::fabs(f - e);
    // The smaller angle between the two directions is used: 5.5 becomes about 0.78.
    if (g > std::numbers::pi)
        g = kTwoPi - g;
    double h = f + g;
    if (h >= kTwoPi)
        h -= kTwoPi;
    // Tells whether the second direction lies a turn of g after the first or before it, and takes
    // the perpendicular to their bisector accordingly. For f = 3pi/4 and e = pi/4, g is pi/2 and h
    // is 5pi/4, so the lower case gives o = pi: the first arm points left and the second right.
    const double o = std::fabs(h - e) < 0.001 ? f + g / 2.0 - std::numbers::pi / 2.0
                                              : f - g / 2.0 + std::numbers::pi / 2.0;
    // Both arms get the shorter of the two lengths, so neither becomes longer than it was.
    const double length = std::min(before->getEndArmLength(), after->getStartArmLength());
    before->setEndControlPoint(point + RKBezierPoint::fromPolar(length, o));
    after->setStartControlPoint(point + RKBezierPoint::fromPolar(length, o + std::numbers::pi));
    return true;
}

// Points are tried in index order, so where several are within the radius the lowest index wins,
// even if a later one is nearer. On a miss pointIndex is left untouched.
RKBezierSegment* RKBezierSegment::hitTestPoint(float radius, float x, float y, int32_t* pointIndex)
{
    for (int32_t index = StartPoint; index <= EndPoint; ++index) {
        const RKBezierPoint point = getPointAtIndex(index);
        if ((point - RKBezierPoint { x, y }).length() <= radius) {
            if (pointIndex)
                *pointIndex = index;
            return this;
        }
    }
    return nullptr;
}

// There is room for one set of points, so a second call replaces the first. Flags are not saved.
void RKBezierSegment::savePoints()
{
    for (int32_t index = StartPoint; index <= EndPoint; ++index)
        _savedPoints[index] = getPointAtIndex(index);
}

void RKBezierSegment::restorePoints()
{
    setPoints(_savedPoints[StartPoint], _savedPoints[StartControlPoint], _savedPoints[EndControlPoint],
        _savedPoints[EndPoint]);
}

// Writes the fields directly, without undo or announcements. The link to a curve, the superobject
// and _checksMonotony are not carried over.
RKBezierSegment* RKBezierSegment::copy()
{
    RKBezierSegment* segment = RKBezierSegment::allocAndInit().detach();
    segment->_startPoint = _startPoint;
    segment->_startControlPoint = _startControlPoint;
    segment->_endControlPoint = _endControlPoint;
    segment->_endPoint = _endPoint;
    segment->_startPointSmooth = _startPointSmooth;
    segment->_endPointSmooth = _endPointSmooth;
    segment->_isLinear = _isLinear;
    segment->_requiresMonotony = _requiresMonotony;
    segment->_coefficientsValid = false;
    return segment;
}

// Compares the same fields that copy() transfers; a field added there belongs here as well.
bool RKBezierSegment::holdsACopyOf(const RKBezierSegment* other) const
{
    if (!other)
        return false;
    for (int32_t index = StartPoint; index <= EndPoint; ++index) {
        const RKBezierPoint mine = getPointAtIndex(index);
        const RKBezierPoint theirs = other->getPointAtIndex(index);
        if (!gnSameBits(mine.x, theirs.x) || !gnSameBits(mine.y, theirs.y))
            return false;
    }
    return _startPointSmooth == other->_startPointSmooth && _endPointSmooth == other->_endPointSmooth
        && _isLinear == other->_isLinear && _requiresMonotony == other->_requiresMonotony;
}

// --- Archive ---------------------------------------------------------------------------

void RKBezierSegment::encodeWithCoder(GNCoder* coder)
{
    // The order of the values below is the archive format: initWithCoder has to read them in the
    // same order.
    coder->setVersionForClassname(kClassName, kClassVersion);
    for (int32_t index = StartPoint; index <= EndPoint; ++index) {
        const RKBezierPoint point = getPointAtIndex(index);
        coder->encodeDouble(point.x);
        coder->encodeDouble(point.y);
    }
    coder->encodeBool(_startPointSmooth);
    coder->encodeBool(_endPointSmooth);
    coder->encodeBool(_isLinear);
    coder->encodeBool(_requiresMonotony);
    coder->encodeObjectReference(_superobject.get());
}

void RKBezierSegment::initWithCoder(GNCoder* coder)
{
    const int32_t version = coder->getVersionForClassname(kClassName);
    // A newer archive is refused before anything is read, so the points and flags keep their
    // values.
    if (version > kClassVersion) {
        coder->setErrorMessage(GNString::createWithFormat(
            "RKBezierSegment: the archive is of version %d; this program reads up to version %d.", version,
            kClassVersion));
        return;
    }
    // Same order as the point indices that encodeWithCoder walks through.
    RKBezierPoint* points[4] = { &_startPoint, &_startControlPoint, &_endControlPoint, &_endPoint };
    for (RKBezierPoint* point : points) {
        if (version >= 3) {
            point->x = coder->decodeDouble();
            point->y = coder->decodeDouble();
        } else {
            const GNPoint stored = coder->decodePoint();
            *point = { stored.x, stored.y };
        }
    }
    _startPointSmooth = coder->decodeBool();
    _endPointSmooth = coder->decodeBool();
    _isLinear = coder->decodeBool();
    _requiresMonotony = coder->decodeBool();
    // At the old rate a stored 44100 becomes 1.0. Both coordinates are divided, y as well as x.
    if (version < 2) {
        for (RKBezierPoint* point : points)
            *point = { point->x / kOldArchiveSampleRate, point->y / kOldArchiveSampleRate };
    }
    // Earlier archives hold no superobject, so nothing may be decoded for it.
    if (version >= 4)
        _superobject = coder->decodeObjectOfClass<GNModelObject>();
    // The points were written directly and not through storePoint, so the caches have to be
    // dropped by hand.
    _coefficientsValid = false;
    _risesInX = Rise::Unknown;
    _risesInY = Rise::Unknown;
}
