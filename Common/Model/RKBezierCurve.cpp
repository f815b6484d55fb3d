/*
 * Keeps an ordered list of segments and answers questions about the whole chain: the y for an x,
 * the point under a position, and the splitting and joining of its segments. Lookups walk the list
 * from the front and leave the arithmetic to the segment they find. Changes of membership go
 * through the segments' own insert and remove methods, so that a segment's link to its curve and
 * the curve's list change together.
 */
#include "Common/Model/RKBezierCurve.h"

#include "Common/Model/RKBezierSegment.h"

#include "GNFoundation/GNList.h"

GN_DEFINE_CLASS(RKBezierCurve, GNModelObject) { }

void RKBezierCurve::initObject()
{
    GNModelObject::initObject();
    _segments = GNList::allocAndInit();
}

void RKBezierCurve::releaseObjects()
{
    // Segments held elsewhere must not keep a link to a curve that is gone.
    if (_segments)
        removeAllSegments();
    // Dropped only after the emptying, which reads the segments and their count through this list.
    _segments.reset();
    GNModelObject::releaseObjects();
}

int32_t RKBezierCurve::getSegmentCount() const
{
    return _segments->getCount();
}

RKBezierSegment* RKBezierCurve::getSegmentAtIndex(int32_t index) const
{
    return static_cast<RKBezierSegment*>(_segments->getObjectAtIndex(index));
}

void RKBezierCurve::removeAllSegments()
{
    // Each removal takes the segment out of this list, which is what ends the loop. Going from the
    // end leaves the indices of the others as they are.
    while (getSegmentCount() > 0)
        getSegmentAtIndex(getSegmentCount() - 1)->_removeFromBezierCurve();
}

void RKBezierCurve::resetToIdentity(double duration)
{
    removeAllSegments();
    appendIdentitySegments(duration);
}

void RKBezierCurve::appendIdentitySegments(double duration)
{
    // For a duration of 4 the starts are -4, 0 and 4. Segments already present stay in front of
    // the new ones, so resetToIdentity empties the curve first.
    for (double start : { -duration, 0.0, duration }) {
        RKBezierSegment* segment = RKBezierSegment::create();
        segment->setLine(start, start, start + duration, start + duration);
        segment->addToBezierCurve(this);
    }
}

double RKBezierCurve::getYForX(double x, double tolerance)
{
    const int32_t count = getSegmentCount();
    if (count == 0)
        return 0.0;
    RKBezierSegment* first = getSegmentAtIndex(0);
    if (x <= first->getStartPoint().x)
        return first->getStartPoint().y;
    RKBezierSegment* last = getSegmentAtIndex(count - 1);
    if (x >= last->getEndPoint().x)
        return last->getEndPoint().y;
    for (int32_t index = 0; index < count; ++index) {
        RKBezierSegment* segment = getSegmentAtIndex(index);
        // The first segment whose end reaches x is taken, so an x exactly on a joint belongs to
        // the earlier segment. This relies on the ends rising in x along the chain.
        if (segment->getEndPoint().x >= x)
            return segment->getYForX(x, tolerance);
    }
    return 0.0;
}

RKBezierSegment* RKBezierCurve::hitTestPoint(float radius, float x, float y, int32_t* pointIndex)
{
    for (int32_t index = 0; index < getSegmentCount(); ++index) {
        if (RKBezierSegment* hit = getSegmentAtIndex(index)->hitTestPoint(radius, x, y, pointIndex))
            return hit;
    }
    return nullptr;
}

RKBezierSegment* RKBezierCurve::splitSegmentAtY(double y, double tolerance, double startRatio, double endRatio,
    double startLimit, double endLimit)
{
    for (int32_t index = 0; index < getSegmentCount(); ++index) {
        RKBezierSegment* segment = getSegmentAtIndex(index);
        // The start is excluded and the end included: a y on a joint picks the segment that ends
        // there, not the one that starts there.
        if (!(segment->getStartPoint().y < y && segment->getEndPoint().y >= y))
            continue;
        const double t = segment->findParameterForY(y, tolerance);
        RKBezierSegment* second = segment->splitAtParameter(t, startRatio, endRatio, startLimit, endLimit);
        // The split has already shortened the found segment, so the second part must follow it
        // directly to close the chain up to the old end.
        second->insertInBezierCurveAfterSegment(this, segment);
        return second;
    }
    return nullptr;
}

RKBezierSegment* RKBezierCurve::joinSegments(GNList* segments)
{
    if (!segments || segments->getCount() == 0)
        return nullptr;
    const int32_t count = segments->getCount();
    const int32_t firstIndex = _segments->getIndexOfObjectIdenticalTo(segments->getObjectAtIndex(0));
    // With three segments and a first index of 2, a list of two fails here, before the loop below
    // could read past the end.
    if (firstIndex < 0 || getSegmentCount() - firstIndex < count)
        return nullptr;
    for (int32_t i = 0; i < count; ++i) {
        if (segments->getObjectAtIndex(i) != _segments->getObjectAtIndex(firstIndex + i))
            return nullptr;
    }

    auto* first = static_cast<RKBezierSegment*>(segments->getObjectAtIndex(0));
    auto* last = static_cast<RKBezierSegment*>(segments->getObjectAtIndex(count - 1));
    const RKBezierPoint start = first->getStartPoint();
    const RKBezierPoint end = last->getEndPoint();
    // Shape and arms are read before the removal; the joined segment keeps the outer directions.
    const RKBezierPoint startArm = first->getStartControlPoint() - start;
    const RKBezierPoint endArm = last->getEndControlPoint() - end;
    const double startAngle = startArm.length() > 0.0 ? startArm.angle() : 0.0;
    const double endAngle = endArm.length() > 0.0 ? endArm.angle() : 0.0;
    double armSum = 0.0;
    for (int32_t i = 0; i < count; ++i) {
        auto* segment = static_cast<RKBezierSegment*>(segments->getObjectAtIndex(i));
        armSum += segment->getStartArmLength() + segment->getEndArmLength();
    }
    // Each end gets half of all arm lengths: arms of 1, 1, 2 and 2 make 6, so both new arms are 3
    // long.
    const double half = armSum / 2.0;
    // Null when the run opens the curve; the joined segment then goes to the front.
    RKBezierSegment* preceding = firstIndex > 0 ? getSegmentAtIndex(firstIndex - 1) : nullptr;

    // The caller's list may hold the only other references.
    GNRef<GNList> keepAlive(segments);
    for (int32_t i = count - 1; i >= 0; --i)
        static_cast<RKBezierSegment*>(segments->getObjectAtIndex(i))->_removeFromBezierCurve();

    RKBezierSegment* joined = RKBezierSegment::create();
    joined->setPoints(start, start + RKBezierPoint::fromPolar(half, startAngle),
        end + RKBezierPoint::fromPolar(half, endAngle), end);
    joined->insertInBezierCurveAfterSegment(this, preceding);
    return joined;
}
