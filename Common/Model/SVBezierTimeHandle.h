#pragma once

#include "GNFoundation/GNModelObject.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"

#include <cstdint>
#include <numbers>

class GNCoder;
class GNList;
class GNModelObjectChangeKind;
class RKBezierSegment;

// The timing of one note: a bezier segment of play time (x) against source
// time (y) whose start lies at the note's time anchor and whose slope is the
// playback speed. The handle remembers the speed angle the user chose and a
// tempo compensation applied on top of it, and offers the edits that
// stretch, aim and move the segment. Each edit moves points through the
// segment's movePointByDelta, so a time map that would run backwards is put
// back and reported as false. When the notes of a wave segment play, their
// handles' segments are chained in one curve: a handle's previous and next
// segments are the neighbouring notes'.
//
// Every angle given to an arm lies in [0.00001, pi/2 - 0.00001] and every
// length is at least 0.00001; an edit either clamps or refuses, as each says.
// Every change announces "timeHandleDidChangeKind", also the segment's own
// point edits. User-interface thread only.
class SVBezierTimeHandle : public GNModelObject {
    GN_DECLARE_CLASS(SVBezierTimeHandle)
public:
    static GNModelObjectChangeKind* getTimeHandleDidChangeKind();  // "timeHandleDidChangeKind"
    static constexpr double kMinimumArmAngle = 0.00001;
    static constexpr double kMaximumArmAngle = 1.5707963267948966 - 0.00001;
    static constexpr double kMinimumArmLength = 0.00001;
    static double clampArmAngle(double angle);
    static bool isArmAngleInRange(double angle) { return angle >= kMinimumArmAngle && angle <= kMaximumArmAngle; }

    // --- Undoable setters, reached by name -----------------------------------
    void _setManualEditedSpeedAngle(double angle);
    void _setTempoCompensation(double factor);
    // Retains the new segment and makes the handle its superobject; the old
    // one loses its superobject.
    void _setBezierSegment(RKBezierSegment* segment);
    // Not retained.
    void _setSuperobject(GNModelObject* superobject);

    double getManualEditedSpeedAngle() const { return _manualEditedSpeedAngle; }
    double getTempoCompensation() const { return _tempoCompensation; }
    // Sets the compensation and announces the change as _setTempoCompensation
    // does, but registers no undo and does not ask whether to: for callers
    // that register the way back of many values in one call, where finding
    // the undo manager through the superobjects cost more than the change.
    void setTempoCompensationUnrecorded(double factor);
    RKBezierSegment* getBezierSegment() const { return _bezierSegment; }
    // The angle the start arm aims at: atan(tan(speed angle) x compensation).
    double getCompensatedSpeedAngle() const;

    // --- Geometry ----------------------------------------------------------------
    // An arm without x extent (built elsewhere: every edit here keeps the
    // angles inside the range) has the slope of the steepest allowed angle,
    // and an arm of no length slope 1, so that slopes are always finite.
    double getStartArmSlope() const;
    double getStartArmLength() const;
    double getEndArmSlope() const;
    double getEndArmLength() const;
    // 0 without a curve or previous segment.
    double getPreviousEndArmLength() const;
    // Play duration per source duration; 1 when the segment has no source extent.
    double getStretchFactor() const;

    // --- Edits -------------------------------------------------------------------
    bool changeStartArmAngle(double angle);
    // False (nothing changed) below the minimum length.
    bool changeStartArmLength(double length);
    bool changeEndArmLength(double length);
    bool changeEndArmAngle(double angle);
    // These three refuse (false, nothing changed) an angle outside the range
    // or a length below the minimum; setPreviousEndArm also without a
    // previous segment.
    bool setStartArm(double length, double angle);
    bool setPreviousEndArm(double length, double angle);
    bool setEndArm(double length, double angle);
    bool changeStartSpeed(double lengthFactor, double angleDelta);
    bool changePreviousEndSpeed(double lengthFactor, double angleDelta);
    bool changeEndSpeed(double lengthFactor, double angleDelta);
    void resetSpeed();
    bool setTempoCompensationKeepingSpeed(double factor);
    // Keeps the arms' directions and scales their lengths for notes re-timed
    // by the factor; true only when both arms moved.
    bool scaleArmsForTimeScale(double factor);
    // Moves the start along the chord by dy of source time, dragging the
    // previous segment's end.
    bool moveStartPointByTime(double dy);
    bool moveEndTimeBy(double dx);
    bool setEndTime(double x);
    bool moveEndBy(double delta);
    // Joins the previous note's handle to this one while their segments are
    // not yet in one curve.
    bool adaptPreviousEndPoint(SVBezierTimeHandle* previous);
    // Shrinks both arms to 0.9 at most six times until the segment rises;
    // false when it still does not.
    bool ensureMonotony();

    // --- Model tree ------------------------------------------------------------
    bool hasSuperobject() override;
    GNModelObject* getSuperobject() override;
    // Looks at the owner once: hasSuperobject and getSuperobject would each
    // check that it still lives, for every change of every point.
    void notifySuperobject(GNModelObjectChangeKind* kind) override;
    bool hasSubobjects() override { return true; }
    GNList* getSubobjects() override;
    void modelObjectDidChange(GNModelObject* object, GNModelObjectChangeKind* kind) override;

    // A new handle with a copy of the segment. +1.
    SVBezierTimeHandle* copy() override;
    // Whether the handle holds what a copy of the other would hold.
    bool holdsACopyOf(const SVBezierTimeHandle* other) const;

    // Version 4 of "SVBezierTimeHandle"; every older version is read, newer
    // ones are refused.
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;
    void awakeFromCoder(GNObject* coder) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    void changeValue(const char* selector, double& member, double value);
    RKBezierSegment* getPreviousSegment() const;
    RKBezierSegment* getNextSegment() const;
    // Moves one point of a segment to `target` through movePointByDelta.
    static bool movePointTo(RKBezierSegment* segment, int32_t pointIndex, double x, double y);
    // The end point by (dx, dy), shifting a next segment whole.
    bool moveEndBy(double dx, double dy);

    double _manualEditedSpeedAngle = std::numbers::pi / 4.0;  // speed 1
    double _tempoCompensation = 1.0;
    GNRef<RKBezierSegment> _bezierSegment;
    GNWeak<GNModelObject> _superobject;
};
