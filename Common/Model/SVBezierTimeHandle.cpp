/*
 * Holds the Bezier segment that maps source time (y) to target time (x), and turns speed edits
 * into moves of the segment's control points. The arm slopes are the speeds at the two ends: the
 * edited angle is stored without tempo compensation, and the compensation multiplies its slope
 * whenever an arm is aimed. Edits compute an absolute target and pass it through movePointTo, so
 * the segment decides whether a move is accepted. Changes of the segment or of the stored values
 * reach listeners as one change kind. The setters with a leading underscore record undo, while
 * decoding and part of copying write the fields directly.
 */
#include "Common/Model/SVBezierTimeHandle.h"

#include "Common/Model/RKBezierSegment.h"

#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNModelObjectChangeKind.h"
#include "GNFoundation/GNSameBits.h"
#include "GNFoundation/GNString.h"

#include <algorithm>
#include <cmath>

// The names must equal the selector strings that the setters give to registerUndoWithSelector, and
// the argument types must fit the signatures passed there.
GN_DEFINE_CLASS(SVBezierTimeHandle, GNModelObject)
{
    // Undo replays every setter through these.
    declaration.version(4)
        .method("_setSuperobject", &SVBezierTimeHandle::_setSuperobject)
        .method("_setBezierSegment", &SVBezierTimeHandle::_setBezierSegment)
        .method("_setManualEditedSpeedAngle", &SVBezierTimeHandle::_setManualEditedSpeedAngle)
        .method("_setTempoCompensation", &SVBezierTimeHandle::_setTempoCompensation);
}

namespace {

constexpr const char* kClassName = "SVBezierTimeHandle";
// Raise this together with a new branch in initWithCoder whenever encodeWithCoder writes something
// different; the class declaration above carries the same number.
constexpr int32_t kClassVersion = 4;
// Each pass of ensureMonotony shrinks both arms to this share.
constexpr double kMonotonyShrink = 0.9;
// Six passes at 0.9 leave an arm about 53 percent of its length, which is the most ensureMonotony
// will shorten it.
constexpr int32_t kMonotonyPasses = 6;

// The slope of the steepest arm an edit may give.
double steepestSlope()
{
    static const double slope = std::tan(SVBezierTimeHandle::kMaximumArmAngle);
    return slope;
}

// dy / dx of an arm. A start arm rises with dy, an end arm (pointing back
// from the end point) with -dy; an arm without x extent gets the steepest
// slope in its direction and one without length the neutral slope 1.
double armSlope(RKBezierPoint arm, bool isEndArm)
{
    // An end arm has both differences negative, so the ratio keeps its sign: (-2, -1) gives 0.5. A
    // zero x makes the quotient infinite, or not a number when y is zero too, and both go on to
    // the cases below.
    const double slope = arm.y / arm.x;
    if (std::isfinite(slope))
        return slope;
    if (arm.y == 0.0)
        return 1.0;
    const double rise = isEndArm ? -arm.y : arm.y;
    return rise > 0.0 ? steepestSlope() : -steepestSlope();
}

} // namespace

GNModelObjectChangeKind* SVBezierTimeHandle::getTimeHandleDidChangeKind()
{
    // Kinds are compared by address, as modelObjectDidChange does with the segment's, so one
    // instance has to serve the whole run.
    static GNModelObjectChangeKind* kind = GNModelObjectChangeKind::createWithName("timeHandleDidChangeKind").detach();
    return kind;
}

double SVBezierTimeHandle::clampArmAngle(double angle)
{
    // Written as a negated comparison so that an angle that is not a number also ends up at the
    // minimum.
    if (!(angle >= kMinimumArmAngle))
        return kMinimumArmAngle;
    return std::min(angle, kMaximumArmAngle);
}

void SVBezierTimeHandle::initObject()
{
    GNModelObject::initObject();
    // Every new handle starts with a segment of its own, which the geometry and edit methods
    // dereference without a test.
    _bezierSegment = RKBezierSegment::allocAndInit();
    _bezierSegment->_setSuperobject(this);
}

void SVBezierTimeHandle::releaseObjects()
{
    _bezierSegment.reset();
    _superobject = nullptr;
    GNModelObject::releaseObjects();
}

// --- Undoable setters ------------------------------------------------------------------

void SVBezierTimeHandle::changeValue(const char* selector, double& member, double value)
{
    // The old value is recorded before it is overwritten. Undo calls the same setter with it,
    // which in turn records the value for redo.
    registerUndoWithSelector(selector, "vd", member);
    member = value;
    didChange(getTimeHandleDidChangeKind());
}

void SVBezierTimeHandle::_setManualEditedSpeedAngle(double angle)
{
    changeValue("_setManualEditedSpeedAngle", _manualEditedSpeedAngle, angle);
}

void SVBezierTimeHandle::_setTempoCompensation(double factor)
{
    changeValue("_setTempoCompensation", _tempoCompensation, factor);
}

// Changes the factor and tells the listeners, but leaves no undo step. The arms are not re-aimed
// here.
void SVBezierTimeHandle::setTempoCompensationUnrecorded(double factor)
{
    _tempoCompensation = factor;
    didChange(getTimeHandleDidChangeKind());
}

// Swaps the segment and moves the back link with it: the old segment is released from this handle
// before the new one is attached, so even setting the same segment again ends with a valid link.
// Null is accepted and leaves the handle without geometry.
void SVBezierTimeHandle::_setBezierSegment(RKBezierSegment* segment)
{
    registerUndoWithSelector("_setBezierSegment", "v@", _bezierSegment.get());
    if (_bezierSegment)
        _bezierSegment->_setSuperobject(nullptr);
    _bezierSegment = segment;
    if (segment)
        segment->_setSuperobject(this);
    didChange(getTimeHandleDidChangeKind());
}

// Records undo but sends no change notice, since neither the shape nor the speed is affected.
void SVBezierTimeHandle::_setSuperobject(GNModelObject* superobject)
{
    registerUndoWithSelector("_setSuperobject", "v@", _superobject.get());
    _superobject = superobject;
}

bool SVBezierTimeHandle::hasSuperobject()
{
    return _superobject.get() != nullptr;
}

GNModelObject* SVBezierTimeHandle::getSuperobject()
{
    return _superobject.get();
}

void SVBezierTimeHandle::notifySuperobject(GNModelObjectChangeKind* kind)
{
    if (GNModelObject* superobject = getSuperobject())
        superobject->modelObjectDidChange(this, kind);
}

GNList* SVBezierTimeHandle::getSubobjects()
{
    GNList* subobjects = GNList::create();
    if (_bezierSegment)
        subobjects->addObject(_bezierSegment);
    return subobjects;
}

// A changed segment is announced as a change of the handle itself, so listeners need to watch only
// the handle. The base class still sees the original notice.
void SVBezierTimeHandle::modelObjectDidChange(GNModelObject* object, GNModelObjectChangeKind* kind)
{
    if (object == _bezierSegment.get() && kind == RKBezierSegment::getSegmentDidChangeKind())
        didChange(getTimeHandleDidChangeKind());
    GNModelObject::modelObjectDidChange(object, kind);
}

// The new handle gets its own copy of the segment, so editing one leaves the other alone. The
// superobject is not copied, and the caller takes over the detached reference.
SVBezierTimeHandle* SVBezierTimeHandle::copy()
{
    SVBezierTimeHandle* handle = SVBezierTimeHandle::allocAndInit().detach();
    if (_bezierSegment) {
        GNRef<RKBezierSegment> segment = GNRef<RKBezierSegment>::adopt(_bezierSegment->copy());
        handle->_setBezierSegment(segment.get());
    }
    handle->_manualEditedSpeedAngle = _manualEditedSpeedAngle;
    handle->_tempoCompensation = _tempoCompensation;
    return handle;
}

// Compares the two stored values and the segment, but not the superobject, so a copy matches its
// source wherever it is placed. Two handles that both lack a segment match as well.
bool SVBezierTimeHandle::holdsACopyOf(const SVBezierTimeHandle* other) const
{
    if (!other || !gnSameBits(_manualEditedSpeedAngle, other->_manualEditedSpeedAngle)
        || !gnSameBits(_tempoCompensation, other->_tempoCompensation))
        return false;
    if (!_bezierSegment || !other->_bezierSegment)
        return !_bezierSegment && !other->_bezierSegment;
    return _bezierSegment->holdsACopyOf(other->_bezierSegment);
}

// --- Geometry --------------------------------------------------------------------------

RKBezierSegment* SVBezierTimeHandle::getPreviousSegment() const
{
    return _bezierSegment->getPreviousSegment();
}

RKBezierSegment* SVBezierTimeHandle::getNextSegment() const
{
    return _bezierSegment->getNextSegment();
}

double SVBezierTimeHandle::getCompensatedSpeedAngle() const
{
    // The compensation scales the slope, not the angle: 45 degrees with a factor of 2 gives slope
    // 2, about 63.4 degrees.
    return std::atan(std::tan(_manualEditedSpeedAngle) * _tempoCompensation);
}

double SVBezierTimeHandle::getStartArmSlope() const
{
    return armSlope(_bezierSegment->getStartControlPoint() - _bezierSegment->getStartPoint(), false);
}

double SVBezierTimeHandle::getStartArmLength() const
{
    return _bezierSegment->getStartArmLength();
}

double SVBezierTimeHandle::getEndArmSlope() const
{
    return armSlope(_bezierSegment->getEndControlPoint() - _bezierSegment->getEndPoint(), true);
}

double SVBezierTimeHandle::getEndArmLength() const
{
    return _bezierSegment->getEndArmLength();
}

double SVBezierTimeHandle::getPreviousEndArmLength() const
{
    // Without a previous segment the length is 0, which changePreviousEndSpeed raises to the
    // minimum before setPreviousEndArm refuses the edit.
    RKBezierSegment* previous = getPreviousSegment();
    return previous ? previous->getEndArmLength() : 0.0;
}

double SVBezierTimeHandle::getStretchFactor() const
{
    const RKBezierPoint start = _bezierSegment->getStartPoint();
    const RKBezierPoint end = _bezierSegment->getEndPoint();
    // Target time per source time along the chord: from (1, 0) to (3, 1) the factor is 2. A
    // segment without y extent counts as unstretched, which avoids the division by zero.
    if (end.y == start.y)
        return 1.0;
    return (end.x - start.x) / (end.y - start.y);
}

// --- Edits -----------------------------------------------------------------------------

bool SVBezierTimeHandle::movePointTo(RKBezierSegment* segment, int32_t pointIndex, double x, double y)
{
    // The segment moves points by differences, so the absolute target is converted first. The
    // result is the segment's own answer.
    const RKBezierPoint point = segment->getPointAtIndex(pointIndex);
    return segment->movePointByDelta(x - point.x, y - point.y, pointIndex);
}

// Keeps the arm's length and turns only this arm; the previous segment's end arm stays as it is,
// unlike in setStartArm. An angle outside the range is clamped, not refused.
bool SVBezierTimeHandle::changeStartArmAngle(double angle)
{
    const RKBezierPoint target = _bezierSegment->getStartPoint()
        + RKBezierPoint::fromPolar(getStartArmLength(), clampArmAngle(angle));
    return movePointTo(_bezierSegment, RKBezierSegment::StartControlPoint, target.x, target.y);
}

bool SVBezierTimeHandle::changeStartArmLength(double length)
{
    // Refuses a length that is too short or not a number. The arm keeps its slope, so only its
    // reach changes.
    if (!(length >= kMinimumArmLength))
        return false;
    const RKBezierPoint target
        = _bezierSegment->getStartPoint() + RKBezierPoint::fromPolar(length, std::atan(getStartArmSlope()));
    return movePointTo(_bezierSegment, RKBezierSegment::StartControlPoint, target.x, target.y);
}

bool SVBezierTimeHandle::changeEndArmLength(double length)
{
    if (!(length >= kMinimumArmLength))
        return false;
    // The end arm points back from the end point, so the polar vector is subtracted and the angle
    // keeps the same meaning as at the start.
    const RKBezierPoint target
        = _bezierSegment->getEndPoint() - RKBezierPoint::fromPolar(length, std::atan(getEndArmSlope()));
    return movePointTo(_bezierSegment, RKBezierSegment::EndControlPoint, target.x, target.y);
}

bool SVBezierTimeHandle::changeEndArmAngle(double angle)
{
    const RKBezierPoint target
        = _bezierSegment->getEndPoint() - RKBezierPoint::fromPolar(getEndArmLength(), clampArmAngle(angle));
    return movePointTo(_bezierSegment, RKBezierSegment::EndControlPoint, target.x, target.y);
}

// Aims both arms that meet at the start point at one angle, so the speed does not jump there. The
// previous end arm keeps its length, and only the move of this handle's own arm decides the
// result. Angles out of range are refused here instead of clamped.
bool SVBezierTimeHandle::setStartArm(double length, double angle)
{
    if (!isArmAngleInRange(angle) || !(length >= kMinimumArmLength))
        return false;
    const RKBezierPoint start = _bezierSegment->getStartPoint();
    if (RKBezierSegment* previous = getPreviousSegment()) {
        const RKBezierPoint target = start - RKBezierPoint::fromPolar(previous->getEndArmLength(), angle);
        movePointTo(previous, RKBezierSegment::EndControlPoint, target.x, target.y);
    }
    const RKBezierPoint target = start + RKBezierPoint::fromPolar(length, angle);
    return movePointTo(_bezierSegment, RKBezierSegment::StartControlPoint, target.x, target.y);
}

// The counterpart of setStartArm: the length applies to the previous segment's end arm, while this
// start arm keeps its length and takes the angle. Fails without a previous segment, before
// anything has moved.
bool SVBezierTimeHandle::setPreviousEndArm(double length, double angle)
{
    RKBezierSegment* previous = getPreviousSegment();
    if (!previous || !isArmAngleInRange(angle) || !(length >= kMinimumArmLength))
        return false;
    const RKBezierPoint start = _bezierSegment->getStartPoint();
    const RKBezierPoint startTarget = start + RKBezierPoint::fromPolar(getStartArmLength(), angle);
    movePointTo(_bezierSegment, RKBezierSegment::StartControlPoint, startTarget.x, startTarget.y);
    const RKBezierPoint target = start - RKBezierPoint::fromPolar(length, angle);
    return movePointTo(previous, RKBezierSegment::EndControlPoint, target.x, target.y);
}

// Moves this segment's end arm alone; a following segment's start arm is not turned along with it.
bool SVBezierTimeHandle::setEndArm(double length, double angle)
{
    if (!isArmAngleInRange(angle) || !(length >= kMinimumArmLength))
        return false;
    const RKBezierPoint target = _bezierSegment->getEndPoint() - RKBezierPoint::fromPolar(length, angle);
    return movePointTo(_bezierSegment, RKBezierSegment::EndControlPoint, target.x, target.y);
}

bool SVBezierTimeHandle::changeStartSpeed(double lengthFactor, double angleDelta)
{
    const double length = std::max(getStartArmLength() * lengthFactor, kMinimumArmLength);
    // The angle must be stored before getCompensatedSpeedAngle reads it. It is clamped without the
    // compensation, which is applied only afterwards.
    _setManualEditedSpeedAngle(clampArmAngle(_manualEditedSpeedAngle + angleDelta));
    return setStartArm(length, getCompensatedSpeedAngle());
}

bool SVBezierTimeHandle::changePreviousEndSpeed(double lengthFactor, double angleDelta)
{
    const double length = std::max(getPreviousEndArmLength() * lengthFactor, kMinimumArmLength);
    _setManualEditedSpeedAngle(clampArmAngle(_manualEditedSpeedAngle + angleDelta));
    return setPreviousEndArm(length, getCompensatedSpeedAngle());
}

bool SVBezierTimeHandle::changeEndSpeed(double lengthFactor, double angleDelta)
{
    const double length = std::max(getEndArmLength() * lengthFactor, kMinimumArmLength);
    // The end speed has no field of its own, so it is recovered from the arm. With compensation 2
    // an end slope of 2 becomes slope 1, or 45 degrees; the delta is added to that, and the next
    // line applies the factor again.
    const double angle = clampArmAngle(std::atan(getEndArmSlope() / _tempoCompensation) + angleDelta);
    return setEndArm(length, std::atan(std::tan(angle) * _tempoCompensation));
}

void SVBezierTimeHandle::resetSpeed()
{
    // An angle of 45 degrees is slope 1, so after the reset the compensation alone determines the
    // speed.
    _setManualEditedSpeedAngle(std::numbers::pi / 4.0);
    // With a following segment the end arm is left alone, because that handle's setStartArm aims
    // it.
    if (!getNextSegment())
        setEndArm(getEndArmLength(), std::atan(std::tan(std::numbers::pi / 4.0) * _tempoCompensation));
    setStartArm(getStartArmLength(), getCompensatedSpeedAngle());
}

bool SVBezierTimeHandle::setTempoCompensationKeepingSpeed(double factor)
{
    // A handle without a next segment aims its own end arm too; otherwise the
    // next note's start decides the speed there.
    const bool aimsEndArm = getNextSegment() == nullptr;
    // Has to be read before the factor changes, since the arm still contains the old one. An end
    // slope of 1.5 at factor 1.5 gives 1, so a new factor of 2 aims the arm at slope 2.
    const double uncompensatedEndSlope = aimsEndArm ? getEndArmSlope() / _tempoCompensation : 0.0;
    _setTempoCompensation(factor);
    bool moved = true;
    if (aimsEndArm)
        moved = changeEndArmAngle(std::atan(_tempoCompensation * uncompensatedEndSlope));
    // The start arm is turned first in this expression, so a refused end arm does not prevent it.
    return changeStartArmAngle(getCompensatedSpeedAngle()) && moved;
}

// Changes the lengths of both arms for a new time scale and keeps their slopes. A factor below 1
// is handled through its reciprocal, so w is at least 1; zero and negative factors use 1000.
bool SVBezierTimeHandle::scaleArmsForTimeScale(double factor)
{
    const bool inverse = factor < 1.0;
    const double w = factor <= 0.0 ? 1000.0 : inverse ? 1.0 / factor : factor;
    auto scaledLength = [&](double length, double slope) {
        // The clamp gives flat and falling arms a tiny positive slope and bounds very steep ones,
        // for the length calculation only.
        const double m = std::atan(std::clamp(slope * w, 0.00001, 99999.98));
        // For slope 1, w = 2 and length 1 this gives about 1.265. Factor 0.5 returns the
        // reciprocal share, about 0.791, so scaling up and down use the same ratio.
        const double v = length * std::hypot(w * std::cos(m), std::sin(m));
        if (!inverse)
            return v;
        return v > 0.0 ? length * length / v : 0.0;
    };
    // Slopes and lengths of both arms are measured before either is moved, so the first move
    // cannot influence the second length.
    const double startSlope = getStartArmSlope();
    const double endSlope = getEndArmSlope();
    const double startLength = scaledLength(getStartArmLength(), startSlope);
    const double endLength = scaledLength(getEndArmLength(), endSlope);

    const RKBezierPoint startTarget
        = _bezierSegment->getStartPoint() + RKBezierPoint::fromPolar(startLength, std::atan(startSlope));
    const bool startMoved
        = movePointTo(_bezierSegment, RKBezierSegment::StartControlPoint, startTarget.x, startTarget.y);
    const RKBezierPoint endTarget
        = _bezierSegment->getEndPoint() - RKBezierPoint::fromPolar(endLength, std::atan(getEndArmSlope()));
    const bool endMoved = movePointTo(_bezierSegment, RKBezierSegment::EndControlPoint, endTarget.x, endTarget.y);
    return startMoved && endMoved;
}

// Moves the start in both times at once, so the stretch factor is preserved. With factor 2 a dy of
// 0.1 moves x by 0.2.
bool SVBezierTimeHandle::moveStartPointByTime(double dy)
{
    // Along the chord; getStretchFactor guards a segment without source extent.
    return _bezierSegment->movePointByDelta(dy * getStretchFactor(), dy, RKBezierSegment::StartPoint);
}

// Only the target time moves, so the segment is stretched or squeezed, while moveEndBy with one
// argument shifts both times equally.
bool SVBezierTimeHandle::moveEndTimeBy(double dx)
{
    return moveEndBy(dx, 0.0);
}

bool SVBezierTimeHandle::setEndTime(double x)
{
    return moveEndTimeBy(x - _bezierSegment->getEndPoint().x);
}

bool SVBezierTimeHandle::moveEndBy(double delta)
{
    return moveEndBy(delta, delta);
}

bool SVBezierTimeHandle::moveEndBy(double dx, double dy)
{
    RKBezierSegment* next = getNextSegment();
    if (!next)
        return _bezierSegment->movePointByDelta(dx, dy, RKBezierSegment::EndPoint);
    // The next segment shifts whole; moving its leading side first keeps its
    // end after its start during the move.
    const int32_t first = dx > 0.0 ? RKBezierSegment::EndPoint : RKBezierSegment::StartPoint;
    // A zero or negative dx takes the start first. Both moves are carried out before their results
    // are combined.
    const int32_t second = dx > 0.0 ? RKBezierSegment::StartPoint : RKBezierSegment::EndPoint;
    const bool firstMoved = next->movePointByDelta(dx, dy, first);
    const bool secondMoved = next->movePointByDelta(dx, dy, second);
    return firstMoved && secondMoved;
}

// Joins the end of a previous, not yet connected handle to this start point. The previous end arm
// keeps its length and takes the slope of this start arm, so the speed continues across the joint.
bool SVBezierTimeHandle::adaptPreviousEndPoint(SVBezierTimeHandle* previous)
{
    RKBezierSegment* previousSegment = previous ? previous->getBezierSegment() : nullptr;
    if (!previousSegment)
        return false;
    if (previousSegment->getContainingBezierCurve() && previousSegment->getNextSegment()) {
        GNLog("SVBezierTimeHandle::adaptPreviousEndPoint : this function cannot be used if segments are alredy "
              "connected in a Bezier curve!");
        return false;
    }
    // Read before the end point moves, because the arm is measured from that point.
    const double armLength = previousSegment->getEndArmLength();
    const double angle = std::atan(getStartArmSlope());
    const RKBezierPoint start = _bezierSegment->getStartPoint();
    const bool endMoved = movePointTo(previousSegment, RKBezierSegment::EndPoint, start.x, start.y);
    const RKBezierPoint control = start - RKBezierPoint::fromPolar(armLength, angle);
    const bool armMoved = movePointTo(previousSegment, RKBezierSegment::EndControlPoint, control.x, control.y);
    return endMoved && armMoved;
}

bool SVBezierTimeHandle::ensureMonotony()
{
    // Checking is on for each monotony test and off while the arms shrink, so it is on again
    // whenever the method returns. A false result means that six passes were not enough.
    _bezierSegment->setChecksMonotony(true);
    bool monotonic = _bezierSegment->isMonotonic();
    for (int32_t pass = 0; !monotonic && pass < kMonotonyPasses; ++pass) {
        _bezierSegment->setChecksMonotony(false);
        changeStartArmLength(kMonotonyShrink * getStartArmLength());
        changeEndArmLength(kMonotonyShrink * getEndArmLength());
        _bezierSegment->setChecksMonotony(true);
        monotonic = _bezierSegment->isMonotonic();
    }
    return monotonic;
}

// --- Archive ---------------------------------------------------------------------------

void SVBezierTimeHandle::encodeWithCoder(GNCoder* coder)
{
    // The order of the writes below is the archive format; initWithCoder reads in the same order.
    coder->setVersionForClassname(kClassName, kClassVersion);
    coder->encodeObject(_bezierSegment);
    coder->encodeDouble(_manualEditedSpeedAngle);
    coder->encodeDouble(_tempoCompensation);
    coder->encodeObjectReference(_superobject.get());
}

void SVBezierTimeHandle::initWithCoder(GNCoder* coder)
{
    const int32_t version = coder->getVersionForClassname(kClassName);
    // A newer archive is rejected before any field is read, so the handle keeps its initial state.
    if (version > kClassVersion) {
        coder->setErrorMessage(GNString::createWithFormat(
            "SVBezierTimeHandle: the archive is of version %d; this program reads up to version %d.", version,
            kClassVersion));
        return;
    }
    RKBezierSegment* segment = coder->decodeObjectOfClass<RKBezierSegment>();
    // Version 2 stored these two values as floats, later versions as doubles. Anything older has
    // neither, and the fields keep their defaults.
    if (version == 2) {
        _manualEditedSpeedAngle = coder->decodeFloat();
        _tempoCompensation = coder->decodeFloat();
    } else if (version >= 3) {
        _manualEditedSpeedAngle = coder->decodeDouble();
        _tempoCompensation = coder->decodeDouble();
    }
    if (version >= 4)
        _superobject = coder->decodeObjectOfClass<GNModelObject>();
    // An archive without a segment keeps the default one, so that the
    // handle's edits always have a segment to work on.
    if (segment) {
        // The default segment gives up its link before it is replaced. The decoded one is not
        // linked here; awakeFromCoder does that.
        _bezierSegment->_setSuperobject(nullptr);
        _bezierSegment = segment;
    }
}

void SVBezierTimeHandle::awakeFromCoder(GNObject* coder)
{
    GNModelObject::awakeFromCoder(coder);
    // A segment that already brought its superobject from the archive keeps it; only one without
    // gets this handle.
    if (_bezierSegment && !_bezierSegment->hasSuperobject())
        _bezierSegment->_setSuperobject(this);
}
