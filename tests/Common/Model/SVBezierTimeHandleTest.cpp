/*
 * Checks how a time handle edits the Bezier segment it owns, a rising map from (0,0) to (1,1) when
 * new. Most tests build a fresh handle, or two joined in a curve, make one edit and then read the
 * segment's points back, so the geometry is tested and not just the return value. A refused edit
 * has to return false and leave the points as they were. Later tests cover undo and change
 * reports, copying, and reading archives of older versions. Objects from create() are not released
 * here, while those from copy() and allocAndInitWithManager() are owned by the test.
 */
#include "Common/Model/SVBezierTimeHandle.h"

#include "Common/Model/RKBezierCurve.h"
#include "Common/Model/RKBezierSegment.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNTypedStream.h"
#include "GNFoundation/GNUnarchiver.h"
#include "GNFoundation/GNUndoManager.h"

#include "tests/support/ArchiveRoundTrip.h"
#include "tests/support/ChangeKindRecorder.h"
#include "tests/support/ForgedArchive.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

#include <cmath>
#include <functional>
#include <numbers>

namespace {

class TimeHandle : public PoolTest { };

using P = RKBezierPoint;
// Pi/4 radians is 45 degrees, the angle of an arm with slope tan(pi/4) = 1, which the tests expect
// of a new handle.
constexpr double kQuarterTurn = std::numbers::pi / 4;

// Builds a handle with any four points, given in curve order. The caller must not release the
// result, since it comes from create().
SVBezierTimeHandle* handleWith(P start, P startControl, P endControl, P end)
{
    SVBezierTimeHandle* handle = SVBezierTimeHandle::create();
    handle->getBezierSegment()->setPoints(start, startControl, endControl, end);
    return handle;
}

// Works the angle out from the points, not from the handle's stored speed angle, so a test can see
// the two differ, as they do once a tempo compensation applies. A start of (0,0) with control
// (0.2,0.2) gives pi/4.
double startArmAngle(SVBezierTimeHandle* handle)
{
    RKBezierSegment* segment = handle->getBezierSegment();
    return (segment->getStartControlPoint() - segment->getStartPoint()).angle();
}

// The angle a of an end arm, whose control point is end - length (cos a, sin a).
double endArmAngle(SVBezierTimeHandle* handle)
{
    RKBezierSegment* segment = handle->getBezierSegment();
    // The control point is subtracted from the end so that the arm points forwards in time. With
    // end (1,1) and control (0.8,0.8) the difference is (0.2,0.2), hence pi/4; the other order
    // would give -3 pi/4.
    return (segment->getEndPoint() - segment->getEndControlPoint()).angle();
}

// Two handles whose segments follow each other in one curve.
struct Chain {
    SVBezierTimeHandle* first;
    SVBezierTimeHandle* second;
    RKBezierCurve* curve;
};

// Builds two straight segments from (0,0) through middle to end. Both use the same middle point,
// so the end of the first equals the start of the second before they are joined.
Chain chainOfTwo(P middle, P end)
{
    Chain chain { SVBezierTimeHandle::create(), SVBezierTimeHandle::create(), RKBezierCurve::create() };
    chain.first->getBezierSegment()->setLine(0, 0, middle.x, middle.y);
    chain.second->getBezierSegment()->setLine(middle.x, middle.y, end.x, end.y);
    // The order of adding sets the neighbours: the first handle gets a next segment and the second
    // a previous one, which the tests of neighbouring arms rely on.
    chain.first->getBezierSegment()->addToBezierCurve(chain.curve);
    chain.second->getBezierSegment()->addToBezierCurve(chain.curve);
    return chain;
}

} // namespace

// Pins the defaults that the other tests take as their starting point: control points on the
// diagonal, speed angle pi/4 and compensation 1.
TEST_F(TimeHandle, ANewHandleRunsAtSpeedOne)
{
    SVBezierTimeHandle* handle = SVBezierTimeHandle::create();
    EXPECT_EQ(handle->getManualEditedSpeedAngle(), kQuarterTurn);
    EXPECT_EQ(handle->getTempoCompensation(), 1.0);
    RKBezierSegment* segment = handle->getBezierSegment();
    ASSERT_NE(segment, nullptr);
    // The segment must point back to its handle, because changes to the segment are reported
    // upwards through that link.
    EXPECT_EQ(segment->getSuperobject(), handle);
    EXPECT_EQ(segment->getStartControlPoint(), (P { 0.2, 0.2 }));
    EXPECT_EQ(handle->getStretchFactor(), 1.0);
    EXPECT_NEAR(handle->getStartArmSlope(), 1.0, 1e-15);
    EXPECT_NEAR(handle->getEndArmSlope(), 1.0, 1e-15);
    // Without a previous segment the length is 0, not an error.
    EXPECT_EQ(handle->getPreviousEndArmLength(), 0.0);
    ASSERT_EQ(handle->getSubobjects()->getCount(), 1);
    EXPECT_EQ(handle->getSubobjects()->getObjectAtIndex(0), segment);
}

TEST_F(TimeHandle, SpeedAnglesAreClampedBelowAQuarterTurn)
{
    SVBezierTimeHandle* handle = SVBezierTimeHandle::create();
    EXPECT_TRUE(handle->changeStartSpeed(1.0, 2.0));
    EXPECT_EQ(handle->getManualEditedSpeedAngle(), 1.5707863267948965);
    // The arm itself has to follow the clamped angle, not just the stored value.
    EXPECT_NEAR(startArmAngle(handle), 1.5707863267948965, 1e-9);
    EXPECT_TRUE(handle->changeStartSpeed(1.0, -5.0));
    EXPECT_EQ(handle->getManualEditedSpeedAngle(), 0.00001);
}

// The compensation multiplies the slope of the arms while the edited speed angle stays put. With
// speed angle pi/4 and compensation 2 the slope is 1 * 2, so the arms stand at atan(2), about
// 1.107, and the stored angle is still pi/4.
TEST_F(TimeHandle, ACompensationKeepsTheSpeedAndAimsBothArmsOfALoneHandle)
{
    SVBezierTimeHandle* handle = SVBezierTimeHandle::create();
    EXPECT_TRUE(handle->setTempoCompensationKeepingSpeed(2.0));
    EXPECT_EQ(handle->getTempoCompensation(), 2.0);
    EXPECT_EQ(handle->getManualEditedSpeedAngle(), kQuarterTurn);
    EXPECT_NEAR(startArmAngle(handle), std::atan(2.0), 1e-12);
    EXPECT_NEAR(endArmAngle(handle), std::atan(2.0), 1e-12);
    // A handle followed by another leaves its end arm to the next note.
    Chain chain = chainOfTwo({ 1, 1 }, { 2, 2 });
    // Read before the edit, because the test is that this arm does not turn with the start arm.
    const double endBefore = endArmAngle(chain.first);
    EXPECT_TRUE(chain.first->setTempoCompensationKeepingSpeed(2.0));
    EXPECT_NEAR(startArmAngle(chain.first), std::atan(2.0), 1e-12);
    EXPECT_NEAR(endArmAngle(chain.first), endBefore, 1e-12);
}

// Edits that would leave an arm too short, at an angle outside the open range from 0 to pi/2, or a
// falling map are refused whole. setStartArm and setEndArm refuse a bad angle, unlike
// changeStartArmAngle, which clamps it.
TEST_F(TimeHandle, RefusedArmsChangeNothing)
{
    struct Case {
        const char* name;
        std::function<bool(SVBezierTimeHandle*)> edit;
    } const cases[] = {
        { "end arm length 0.000001", [](SVBezierTimeHandle* h) { return h->changeEndArmLength(0.000001); } },
        { "start arm length 0.000001", [](SVBezierTimeHandle* h) { return h->changeStartArmLength(0.000001); } },
        { "start arm angle 0", [](SVBezierTimeHandle* h) { return h->setStartArm(0.1, 0.0); } },
        { "start arm angle a quarter turn", [](SVBezierTimeHandle* h) { return h->setStartArm(0.1, std::numbers::pi / 2); } },
        { "start arm too short", [](SVBezierTimeHandle* h) { return h->setStartArm(0.000009, 0.5); } },
        { "end arm angle above range", [](SVBezierTimeHandle* h) { return h->setEndArm(0.1, 1.6); } },
        { "end arm too short", [](SVBezierTimeHandle* h) { return h->setEndArm(0.0, 0.5); } },
        { "previous end arm without a previous segment", [](SVBezierTimeHandle* h) { return h->setPreviousEndArm(0.1, 0.5); } },
        { "a move that makes the map fall", [](SVBezierTimeHandle* h) { return h->setEndTime(-0.5); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new handle, so an edit wrongly accepted in one case cannot spoil the
        // next.
        SVBezierTimeHandle* handle = SVBezierTimeHandle::create();
        RKBezierSegment* segment = handle->getBezierSegment();
        EXPECT_FALSE(c.edit(handle));
        // Compared exactly, since a refused edit must restore or keep the very same coordinates.
        EXPECT_EQ(segment->getStartControlPoint(), (P { 0.2, 0.2 }));
        EXPECT_EQ(segment->getEndControlPoint(), (P { 0.8, 0.8 }));
        EXPECT_EQ(segment->getEndPoint(), (P { 1, 1 }));
    }
}

// Each edit is checked against both arms, so one that also disturbs the other arm fails. Default
// arms are hypot(0.2, 0.2), about 0.283 long. The speed edit takes a length factor and an angle to
// add: changeEndSpeed(2.0, 0.1) gives about 0.566 at pi/4 + 0.1. The two time scales, 2 and 1/2,
// have inverse effects: about 0.358 and 0.224.
TEST_F(TimeHandle, ArmEditsAimAndStretchTheArms)
{
    struct Case {
        const char* name;
        std::function<bool(SVBezierTimeHandle*)> edit;
        double startAngle, startLength, endAngle, endLength;
    } const cases[] = {
        { "start arm angle clamped", [](SVBezierTimeHandle* h) { return h->changeStartArmAngle(9.0); },
            1.5707863267948965, std::hypot(0.2, 0.2), kQuarterTurn, std::hypot(0.2, 0.2) },
        { "end arm angle", [](SVBezierTimeHandle* h) { return h->changeEndArmAngle(0.5); },
            kQuarterTurn, std::hypot(0.2, 0.2), 0.5, std::hypot(0.2, 0.2) },
        { "start arm length", [](SVBezierTimeHandle* h) { return h->changeStartArmLength(0.5); },
            kQuarterTurn, 0.5, kQuarterTurn, std::hypot(0.2, 0.2) },
        { "end arm length", [](SVBezierTimeHandle* h) { return h->changeEndArmLength(0.1); },
            kQuarterTurn, std::hypot(0.2, 0.2), kQuarterTurn, 0.1 },
        { "start arm", [](SVBezierTimeHandle* h) { return h->setStartArm(0.3, 1.0); },
            1.0, 0.3, kQuarterTurn, std::hypot(0.2, 0.2) },
        { "end arm", [](SVBezierTimeHandle* h) { return h->setEndArm(0.3, 0.4); },
            kQuarterTurn, std::hypot(0.2, 0.2), 0.4, 0.3 },
        { "end speed turned, compensation 1", [](SVBezierTimeHandle* h) { return h->changeEndSpeed(2.0, 0.1); },
            kQuarterTurn, std::hypot(0.2, 0.2), kQuarterTurn + 0.1, 2 * std::hypot(0.2, 0.2) },
        { "time scale 2: longer arms", [](SVBezierTimeHandle* h) { return h->scaleArmsForTimeScale(2.0); },
            kQuarterTurn, std::hypot(0.2, 0.2) * std::sqrt(1.6), kQuarterTurn, std::hypot(0.2, 0.2) * std::sqrt(1.6) },
        { "time scale 1/2: shorter arms", [](SVBezierTimeHandle* h) { return h->scaleArmsForTimeScale(0.5); },
            kQuarterTurn, std::hypot(0.2, 0.2) / std::sqrt(1.6), kQuarterTurn, std::hypot(0.2, 0.2) / std::sqrt(1.6) },
        { "reset speed", [](SVBezierTimeHandle* h) { h->changeStartSpeed(1.0, 0.3); h->resetSpeed(); return true; },
            kQuarterTurn, std::hypot(0.2, 0.2), kQuarterTurn, std::hypot(0.2, 0.2) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SVBezierTimeHandle* handle = SVBezierTimeHandle::create();
        EXPECT_TRUE(c.edit(handle));
        EXPECT_NEAR(startArmAngle(handle), c.startAngle, 1e-9);
        EXPECT_NEAR(handle->getStartArmLength(), c.startLength, 1e-9);
        EXPECT_NEAR(endArmAngle(handle), c.endAngle, 1e-9);
        EXPECT_NEAR(handle->getEndArmLength(), c.endLength, 1e-9);
        // Arm edits may move control points, but the end points have to stay exactly where they
        // were.
        EXPECT_EQ(handle->getBezierSegment()->getStartPoint(), (P { 0, 0 }));
        EXPECT_EQ(handle->getBezierSegment()->getEndPoint(), (P { 1, 1 }));
    }
}

// An arm with no width would divide by zero, so its slope is held to the tangent of the steepest
// allowed angle, with the sign of its height. An arm of no length has no direction and counts as
// slope 1.
TEST_F(TimeHandle, SlopesStayFiniteForArmsWithoutWidth)
{
    // Tangent of pi/2 - 0.00001, about 100000. The slopes are compared with it exactly, so the
    // handle has to arrive at this same value.
    const double steepest = std::tan(1.5707863267948965);
    struct Case {
        const char* name;
        P startControl, endControl;
        double startSlope, endSlope;
    } const cases[] = {
        { "upright arms", { 0, 0.5 }, { 1, 0.5 }, steepest, steepest },
        { "arms pointing the wrong way", { 0, -0.5 }, { 1, 1.5 }, -steepest, -steepest },
        { "arms of no length", { 0, 0 }, { 1, 1 }, 1.0, 1.0 },
        { "ordinary arms", { 0.5, 0.25 }, { 0.5, 0.75 }, 0.5, 0.5 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SVBezierTimeHandle* handle = handleWith({ 0, 0 }, c.startControl, c.endControl, { 1, 1 });
        EXPECT_EQ(handle->getStartArmSlope(), c.startSlope);
        EXPECT_EQ(handle->getEndArmSlope(), c.endSlope);
    }
}

// The argument is the shift in y; x moves by that shift times the stretch factor, the segment's
// width over its height. For an end at (2,1) the factor is 2, so 0.1 moves the start to (0.2,
// 0.1), which lies on the chord.
TEST_F(TimeHandle, MovingTheStartByTimeFollowsTheChord)
{
    struct Case {
        const char* name;
        P end;
        P expectedStart;
    } const cases[] = {
        { "stretched twice", { 2, 1 }, { 0.2, 0.1 } },
        // Without source extent the stretch factor 1 keeps the move finite.
        { "no source extent", { 1, 0 }, { 0.1, 0.1 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SVBezierTimeHandle* handle = SVBezierTimeHandle::create();
        handle->getBezierSegment()->setLine(0, 0, c.end.x, c.end.y);
        // In the second case the start rises to y = 0.1 while the end stays at y = 0, so the
        // segment falls. With monotony required, that move could be refused before the stretch
        // factor is tested.
        handle->getBezierSegment()->setRequiresMonotony(false);
        EXPECT_TRUE(handle->moveStartPointByTime(0.1));
        const P start = handle->getBezierSegment()->getStartPoint();
        EXPECT_TRUE(std::isfinite(start.x));
        EXPECT_NEAR(start.x, c.expectedStart.x, 1e-15);
        EXPECT_NEAR(start.y, c.expectedStart.y, 1e-15);
    }
}

// Moving the end of the first handle carries the following segment along without changing its
// length in x or its y values. For dx = 1 the next segment goes from 1 to 1.5 over to 2 to 2.5.
TEST_F(TimeHandle, MovingTheEndShiftsTheNextSegmentWhole)
{
    struct Case {
        const char* name;
        double dx;
        bool moved;
        double nextStartX, nextEndX;
    } const cases[] = {
        // Moving the next start first would put it past the next end; the
        // end goes first.
        { "later by more than the next segment is long", 1.0, true, 2.0, 2.5 },
        { "earlier", -0.5, true, 0.5, 1.0 },
        // The first segment would run backwards: both moves are rolled back.
        { "before the start", -1.5, false, 1.0, 1.5 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Chain chain = chainOfTwo({ 1, 1 }, { 1.5, 2 });
        EXPECT_EQ(chain.first->moveEndTimeBy(c.dx), c.moved);
        RKBezierSegment* next = chain.second->getBezierSegment();
        EXPECT_NEAR(next->getStartPoint().x, c.nextStartX, 1e-12);
        EXPECT_NEAR(next->getEndPoint().x, c.nextEndX, 1e-12);
        // The joint has to remain one point in both segments, also after a refused move, so this
        // is an exact comparison.
        EXPECT_EQ(chain.first->getBezierSegment()->getEndPoint(), next->getStartPoint());
        EXPECT_EQ(next->getEndPoint().y, 2.0);
    }
    // A last handle moves its own end; moveEndBy moves it in both coordinates.
    SVBezierTimeHandle* lone = SVBezierTimeHandle::create();
    EXPECT_TRUE(lone->setEndTime(1.5));
    EXPECT_EQ(lone->getBezierSegment()->getEndPoint(), (P { 1.5, 1 }));
    EXPECT_TRUE(lone->moveEndBy(0.5));
    EXPECT_EQ(lone->getBezierSegment()->getEndPoint(), (P { 2, 1.5 }));
}

// A handle's previous end arm is the end arm of the segment before it in the curve. Edits made
// through the second handle are therefore read back from the first.
TEST_F(TimeHandle, PreviousArmsAreTheNeighbouringNotes)
{
    Chain chain = chainOfTwo({ 1, 1 }, { 2, 2 });
    const double previousEnd = chain.first->getBezierSegment()->getEndArmLength();
    EXPECT_NEAR(chain.second->getPreviousEndArmLength(), previousEnd, 1e-15);
    EXPECT_TRUE(chain.second->setPreviousEndArm(0.2, 0.5));
    EXPECT_NEAR(endArmAngle(chain.first), 0.5, 1e-12);
    EXPECT_NEAR(chain.first->getBezierSegment()->getEndArmLength(), 0.2, 1e-12);
    // Setting the start arm turns the previous end arm with it.
    EXPECT_TRUE(chain.second->setStartArm(0.3, 1.0));
    // The two arms at the joint now share the angle 1.0, while the previous one keeps its own
    // length of 0.2.
    EXPECT_NEAR(startArmAngle(chain.second), 1.0, 1e-12);
    EXPECT_NEAR(endArmAngle(chain.first), 1.0, 1e-12);
    EXPECT_NEAR(chain.first->getBezierSegment()->getEndArmLength(), 0.2, 1e-12);
    // Factor 2 with no added angle doubles the previous end arm from 0.2 to 0.4.
    EXPECT_TRUE(chain.second->changePreviousEndSpeed(2.0, 0.0));
    EXPECT_NEAR(chain.first->getBezierSegment()->getEndArmLength(), 0.4, 1e-12);
}

// Covers two handles not yet joined in a curve: the earlier one's end moves onto this handle's
// start. A null handle is refused, and so are handles already connected, with a message in the
// log.
TEST_F(TimeHandle, TheNextNotesHandleJoinsThePreviousEnd)
{
    SVBezierTimeHandle* previous = SVBezierTimeHandle::create();
    SVBezierTimeHandle* handle = SVBezierTimeHandle::create();
    // The start arm runs from (1.5, 1.25) to (1.75, 1.75), a step of (0.25, 0.5) with slope 2.
    // That is where the expected atan(2) comes from.
    handle->getBezierSegment()->setPoints({ 1.5, 1.25 }, { 1.75, 1.75 }, { 2.5, 2.5 }, { 3, 3 });
    EXPECT_TRUE(handle->adaptPreviousEndPoint(previous));
    RKBezierSegment* segment = previous->getBezierSegment();
    EXPECT_EQ(segment->getEndPoint(), (P { 1.5, 1.25 }));
    // The previous end arm keeps its length and lines up with this start arm.
    EXPECT_NEAR(segment->getEndArmLength(), std::hypot(0.2, 0.2), 1e-12);
    EXPECT_NEAR(endArmAngle(previous), std::atan(2.0), 1e-12);
    EXPECT_FALSE(handle->adaptPreviousEndPoint(nullptr));

    Chain chain = chainOfTwo({ 1, 1 }, { 2, 2 });
    // Capture has to begin before the refused call, or its message would be missed.
    LogCapture log;
    EXPECT_FALSE(chain.second->adaptPreviousEndPoint(chain.first));
    EXPECT_TRUE(log.contains("SVBezierTimeHandle::adaptPreviousEndPoint : this function cannot be used if segments "
                             "are alredy connected in a Bezier curve!"));
}

// Each pass shortens the arms to 0.9 of their length, and after six passes the method gives up and
// returns false. The falling case ends at 0.9^6, about 0.531 of the start length. A passes value
// of -1 asks for two or more passes without fixing the number.
TEST_F(TimeHandle, EnsuringMonotonyShrinksTheArmsAtMostSixTimes)
{
    struct Case {
        const char* name;
        P start, startControl, endControl, end;
        bool monotonic;
        int passes;
    } const cases[] = {
        { "already rising", { 0, 0 }, { 0.2, 0.2 }, { 0.8, 0.8 }, { 1, 1 }, true, 0 },
        // Falling end points: no arm length makes it rise.
        { "falling", { 0, 0 }, { 0.2, 0.2 }, { 0.8, 0.8 }, { 1, -1 }, false, 6 },
        // Long arms that loop in x; one shrink is not enough.
        { "looping arms", { 0, 0 }, { 1.2, 0.3 }, { -0.2, 0.7 }, { 1, 1 }, true, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SVBezierTimeHandle* handle = handleWith(c.start, c.startControl, c.endControl, c.end);
        // Taken before the call, which shortens the arm in place. In the looping case the arm's
        // width of 1.2 becomes 1.08 after one pass, still past the end at x = 1, and 0.972 after
        // two.
        const double startLength = handle->getStartArmLength();
        EXPECT_EQ(handle->ensureMonotony(), c.monotonic);
        EXPECT_EQ(handle->getBezierSegment()->isMonotonic(), c.monotonic);
        // The segment's own monotony check must be on afterwards, even when the map could not be
        // made to rise.
        EXPECT_TRUE(handle->getBezierSegment()->checksMonotony());
        if (c.passes >= 0)
            EXPECT_NEAR(handle->getStartArmLength(), startLength * std::pow(0.9, c.passes), 1e-12);
        else
            EXPECT_LT(handle->getStartArmLength(), startLength * 0.9 * 0.9 + 1e-12);
    }
}

// Runs each setter through edit, undo, redo and undo again. The handle hangs below a recorder,
// which notes the kind of each change that reaches it; one edit must give exactly one report.
TEST_F(TimeHandle, EveryUndoableSetterUndoesRedoesAndAnnouncesItsKind)
{
    GNUndoManager* manager = GNUndoManager::create();
    ChangeKindRecorder* note = ChangeKindRecorder::allocAndInitWithManager(manager);
    SVBezierTimeHandle* handle = SVBezierTimeHandle::create();
    // Links the handle to the recorder as its parent, so that reports have somewhere to go and
    // edits can find the undo manager.
    handle->_setSuperobject(note);
    RKBezierSegment* original = handle->getBezierSegment();
    RKBezierSegment* replacement = RKBezierSegment::create();
    manager->openNewUndoFrame();
    struct Case {
        const char* name;
        std::function<void()> edit;
        std::function<bool()> isEdited;
    } const cases[] = {
        { "_setManualEditedSpeedAngle", [&] { handle->_setManualEditedSpeedAngle(1.0); },
            [&] { return handle->getManualEditedSpeedAngle() == 1.0; } },
        { "_setTempoCompensation", [&] { handle->_setTempoCompensation(3.0); },
            [&] { return handle->getTempoCompensation() == 3.0; } },
        { "_setBezierSegment",
            [&] { handle->_setBezierSegment(replacement); },
            [&] {
                // A swap has to fix both ends of the ownership link: the new segment points to the
                // handle and the old one no longer does. Undo must then give the old segment its
                // parent back, which the loop checks.
                return handle->getBezierSegment() == replacement && replacement->getSuperobject() == handle
                    && !original->hasSuperobject();
            } },
        // A point edit of the segment reaches the note as a time-handle change.
        { "a point of the segment", [&] { handle->getBezierSegment()->_setEndPoint(2, 1); },
            [&] { return handle->getBezierSegment()->getEndPoint() == P { 2, 1 }; } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder is shared by the cases, and undo and redo may report too, so it starts
        // empty before each edit.
        note->kinds.clear();
        c.edit();
        ASSERT_TRUE(c.isEdited());
        EXPECT_EQ(note->kinds, std::vector<std::string> { "timeHandleDidChangeKind" });
        // Closes the frame holding this edit, so that the following undo takes back this case
        // alone.
        manager->closeCurrentFrame();
        manager->undo();
        EXPECT_FALSE(c.isEdited());
        EXPECT_EQ(handle->getBezierSegment(), original);
        EXPECT_EQ(original->getSuperobject(), handle);
        manager->redo();
        EXPECT_TRUE(c.isEdited());
        // Leaves the handle in its first state. The next case needs that: the point edit, for one,
        // must act on the original segment and not on the replacement.
        manager->undo();
    }
    // Balances allocAndInitWithManager, which hands its reference to the caller.
    note->release();
}

// The copy needs a segment of its own, parented to the copy; a shared one would let edits of one
// handle change the other.
TEST_F(TimeHandle, ACopyHasItsOwnSegment)
{
    SVBezierTimeHandle* handle = handleWith({ 0, 0 }, { 0.1, 0.3 }, { 0.7, 0.9 }, { 1, 2 });
    handle->_setManualEditedSpeedAngle(0.7);
    handle->_setTempoCompensation(1.5);
    // copy() returns a reference the caller owns. adopt takes it over without adding another, so
    // the copy is released when the variable goes out of scope.
    GNRef<SVBezierTimeHandle> copy = GNRef<SVBezierTimeHandle>::adopt(handle->copy());
    EXPECT_NE(copy->getBezierSegment(), handle->getBezierSegment());
    EXPECT_EQ(copy->getBezierSegment()->getSuperobject(), copy.get());
    EXPECT_EQ(copy->getBezierSegment()->getStartControlPoint(), (P { 0.1, 0.3 }));
    EXPECT_EQ(copy->getBezierSegment()->getEndPoint(), (P { 1, 2 }));
    EXPECT_EQ(copy->getManualEditedSpeedAngle(), 0.7);
    EXPECT_EQ(copy->getTempoCompensation(), 1.5);
}

// Handles are written as version 4. The older forms hold the segment first, then the speed angle
// and the compensation: none of the two numbers in version 1, floats in 2 and doubles in 3. A
// version above the known one must fail as a whole, not be read in part.
TEST_F(TimeHandle, ArchivesOfEveryVersionReadAndNewerOnesAreRefused)
{
    SVBezierTimeHandle* handle = handleWith({ 0, 0 }, { 0.1, 0.3 }, { 0.7, 0.9 }, { 1, 2 });
    handle->_setManualEditedSpeedAngle(0.7);
    handle->_setTempoCompensation(1.5);
    auto* read = binaryRoundTrip<SVBezierTimeHandle>(handle, { "SVBezierTimeHandle", "RKBezierSegment" });
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getManualEditedSpeedAngle(), 0.7);
    EXPECT_EQ(read->getTempoCompensation(), 1.5);
    ASSERT_NE(read->getBezierSegment(), nullptr);
    EXPECT_EQ(read->getBezierSegment()->getEndPoint(), (P { 1, 2 }));
    EXPECT_EQ(read->getBezierSegment()->getSuperobject(), read);
    // Pins the version number written, so a change of format cannot pass unnoticed.
    EXPECT_EQ(readGraphStreamHead(archivedGraph(handle)).versions["SVBezierTimeHandle"], 4);

    struct Case {
        const char* name;
        int32_t version;
        std::function<void(ForgedObject*)> values;
        double speed, compensation;
    } const cases[] = {
        { "version 1: no values", 1, [](ForgedObject*) {}, kQuarterTurn, 1.0 },
        { "version 2: floats", 2, [](ForgedObject* f) { f->addFloat(0.5f)->addFloat(2.0f); }, 0.5, 2.0 },
        { "version 3: doubles", 3, [](ForgedObject* f) { f->addDouble(0.3)->addDouble(1.25); }, 0.3, 1.25 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RKBezierSegment* segment = RKBezierSegment::create();
        // An end of (3,3) differs from the default (1,1), so the check below proves that the
        // segment came from the archive.
        segment->setLine(0, 0, 3, 3);
        ForgedObject* forged = ForgedObject::createAs("SVBezierTimeHandle", c.version)->addObject(segment);
        c.values(forged);
        auto* old = dynamic_cast<SVBezierTimeHandle*>(
            unarchivedGraph(archiveForgedGraph(forged), { "SVBezierTimeHandle", "RKBezierSegment" }));
        ASSERT_NE(old, nullptr);
        // Exact comparison works for the float case too, because 0.5 and 2.0 have exact float
        // forms. Version 1 falls back to the defaults pi/4 and 1.
        EXPECT_EQ(old->getManualEditedSpeedAngle(), c.speed);
        EXPECT_EQ(old->getTempoCompensation(), c.compensation);
        ASSERT_NE(old->getBezierSegment(), nullptr);
        EXPECT_EQ(old->getBezierSegment()->getEndPoint(), (P { 3, 3 }));
        // The parent link has to be set again on reading, whichever version the archive has.
        EXPECT_EQ(old->getBezierSegment()->getSuperobject(), old);
    }

    ForgedObject* newer = ForgedObject::createAs("SVBezierTimeHandle", 5)
                              ->addObject(RKBezierSegment::create())
                              ->addDouble(0.5)
                              ->addDouble(1.0)
                              ->addObject(nullptr);
    GNUnarchiver* reader = GNUnarchiver::create();
    // Both class names are allowed, so a refusal cannot come from the class list and has to come
    // from the version.
    reader->allowClassname("SVBezierTimeHandle");
    reader->allowClassname("RKBezierSegment");
    LogCapture log;
    // No half-read handle comes back: the root is null and the reader's error message names the
    // version.
    EXPECT_EQ(reader->getRootObjectForData(archiveForgedGraph(newer)), nullptr);
    EXPECT_NE(textOf(reader->getErrorMessage()).find("version 5"), std::string::npos);
}
