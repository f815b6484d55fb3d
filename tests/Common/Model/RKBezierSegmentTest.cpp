/*
 * Exercises RKBezierSegment, a cubic piece given by four points, and RKBezierCurve, the ordered
 * list of such pieces, through their public and underscore methods. Helpers build segments and
 * curves, take value snapshots of their points and compare them later, mostly by exact equality,
 * so a refused, undone or restored edit has to bring back identical numbers. Joints run through
 * many tests: neighbouring segments hold separate copies of the shared point, and a move of one
 * has to carry the other along. Owners are attached as superobjects to receive announcements and,
 * where one is given, to supply the undo manager. The later tests cover curve membership,
 * splitting, joining, lifetime and reading archives of several versions.
 */
#include "Common/Model/RKBezierSegment.h"

#include "Common/Model/RKBezierCurve.h"

#include "GNFoundation/GNData.h"
#include "GNFoundation/GNTypedStream.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNUnarchiver.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNFoundation/GNWeak.h"

#include "tests/support/ArchiveRoundTrip.h"
#include "tests/support/ChangeKindRecorder.h"
#include "tests/support/ForgedArchive.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

// Objects from create() are used in these tests without a release, while those from allocAndInit,
// copy() and the recorders' factories are adopted or released explicitly. Keep to that split when
// adding a test.
class BezierSegment : public PoolTest { };

using P = RKBezierPoint;

// For points that come out of arithmetic; points that are merely stored, moved along or restored
// are compared with expectPoints instead, which allows no rounding. The tolerance is absolute and
// applies to each coordinate by itself.
void expectNear(P actual, P expected, double tolerance = 1e-12)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
}

// Goes through setPoints, which accepts points that do not rise: the linear-segment test passes
// such a set and then finds isMonotonic() false. The flags stay at the defaults of create().
RKBezierSegment* segmentWith(P start, P startControl, P endControl, P end)
{
    RKBezierSegment* segment = RKBezierSegment::create();
    segment->setPoints(start, startControl, endControl, end);
    return segment;
}

// A curve of straight rising segments through the given joints, each with
// its control points at the thirds.
RKBezierCurve* curveThrough(std::initializer_list<P> joints)
{
    // n joints make n - 1 segments, so a single joint would give an empty curve. The smooth flags
    // keep their defaults, and the tests on moving arms rely on both sides of a joint being
    // smooth.
    RKBezierCurve* curve = RKBezierCurve::create();
    // An initializer_list has no subscript operator, and the loop needs the joint before the
    // current one.
    const std::vector<P> points(joints);
    for (size_t i = 1; i < points.size(); ++i) {
        RKBezierSegment* segment = RKBezierSegment::create();
        segment->setLine(points[i - 1].x, points[i - 1].y, points[i].x, points[i].y);
        segment->addToBezierCurve(curve);
    }
    return curve;
}

// A snapshot by value, detached from the segment, so that it survives later edits. The defaulted
// comparison is exact on all eight coordinates; a rounding error in the last bit makes two
// snapshots differ.
struct Points {
    P start, startControl, endControl, end;
    bool operator==(const Points&) const = default;
};

Points pointsOf(RKBezierSegment* segment)
{
    return { segment->getStartPoint(), segment->getStartControlPoint(), segment->getEndControlPoint(),
        segment->getEndPoint() };
}

// Four separate expectations, so that a failure names the getter that went wrong. They are not
// fatal: the caller goes on and reports the other segments too.
void expectPoints(RKBezierSegment* segment, const Points& expected)
{
    EXPECT_EQ(segment->getStartPoint(), expected.start);
    EXPECT_EQ(segment->getStartControlPoint(), expected.startControl);
    EXPECT_EQ(segment->getEndControlPoint(), expected.endControl);
    EXPECT_EQ(segment->getEndPoint(), expected.end);
}

// Copies the whole curve in segment order; index i here is the index getSegmentAtIndex takes.
std::vector<Points> pointsOfCurve(RKBezierCurve* curve)
{
    std::vector<Points> points;
    for (int32_t i = 0; i < curve->getSegmentCount(); ++i)
        points.push_back(pointsOf(curve->getSegmentAtIndex(i)));
    return points;
}

// The owner of a curve's segments: at each announcement it records which
// segment announced and what it then reads of every segment of the curve.
class AnnouncementRecorder : public GNModelObject {
public:
    // The index of the announcing segment, the name of the change kind (empty when there is none)
    // and the curve as it stood at that moment.
    struct Announcement {
        int32_t segment;
        std::string kind;
        std::vector<Points> curve;
    };

    // Owned by the caller (+1); the owner of every segment of the curve,
    // which it does not retain.
    static AnnouncementRecorder* allocAndInitOwning(RKBezierCurve* curve)
    {
        // detach() gives the reference up without releasing it, which leaves the caller with the
        // +1 that its later release() balances.
        auto* recorder = GNAllocAndInit<AnnouncementRecorder>().detach();
        // A plain pointer: the curve has to outlive the last announcement, since
        // modelObjectDidChange reads through it.
        recorder->_curve = curve;
        for (int32_t i = 0; i < curve->getSegmentCount(); ++i)
            curve->getSegmentAtIndex(i)->_setSuperobject(recorder);
        return recorder;
    }

    // Runs inside the setter that announces, hence in the middle of a move. The curve must be
    // copied here: once the move has returned, the intermediate states are gone. The segment is
    // looked up by identity, so two segments with equal points are still told apart.
    void modelObjectDidChange(GNModelObject* object, GNModelObjectChangeKind* kind) override
    {
        announcements.push_back({ _curve->bezierSegments()->getIndexOfObjectIdenticalTo(object),
            kind && kind->getName() ? kind->getName()->getCString() : "", pointsOfCurve(_curve) });
    }

    std::vector<Announcement> announcements;

private:
    RKBezierCurve* _curve = nullptr;
};

} // namespace

TEST_F(BezierSegment, ANewSegmentIsTheRisingDiagonalWithItsDefaults)
{
    RKBezierSegment* segment = RKBezierSegment::create();
    expectPoints(segment, { { 0, 0 }, { 0.2, 0.2 }, { 0.8, 0.8 }, { 1, 1 } });
    EXPECT_TRUE(segment->isStartPointSmooth());
    EXPECT_TRUE(segment->isEndPointSmooth());
    EXPECT_FALSE(segment->isLinear());
    EXPECT_TRUE(segment->requiresMonotony());
    EXPECT_TRUE(segment->checksMonotony());
    // With neither owner nor curve a new segment has to work alone; the tests that use create() on
    // its own depend on that.
    EXPECT_FALSE(segment->hasSuperobject());
    EXPECT_EQ(segment->getContainingBezierCurve(), nullptr);
    // By the cubic's weights at one half: (0 + 3 * 0.2 + 3 * 0.8 + 1) / 8 = 4 / 8 = 0.5 in both
    // coordinates.
    expectNear(segment->getPointAtParameter(0.5), { 0.5, 0.5 });
    EXPECT_TRUE(segment->isMonotonic());
}

TEST_F(BezierSegment, YForXAnswersTheEndValuesOutsideWithoutSearching)
{
    // The curve overshoots in y near its ends, so a search would not answer
    // the end values exactly.
    RKBezierSegment* segment = segmentWith({ 1, 2 }, { 1.1, 5 }, { 1.9, -3 }, { 2, 3 });
    struct Case {
        double x;
        double y;
    } const cases[] = {
        { 2.0, 3.0 },     // at the end x
        { 7.5, 3.0 },     // beyond it
        { 1.0, 2.0 },     // at the start x
        { -40.0, 2.0 },   // before it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        // Exact equality on purpose: at or outside the end x values the stored y must come back,
        // whatever the tolerance passed.
        EXPECT_EQ(segment->getYForX(c.x, 1e-9), c.y);
    }
    // Inside, the search finds the curve's own y.
    const P inside = segment->getPointAtParameter(0.3);
    // The comparison is looser than the search tolerance because an error in x grows in y by the
    // slope. At parameter 0.3 the curve is near (1.241, 2.405) and falls by about 3.4 per unit of
    // x.
    EXPECT_NEAR(segment->getYForX(inside.x, 1e-12), inside.y, 1e-5);
}

TEST_F(BezierSegment, ALinearSegmentIgnoresItsControlPoints)
{
    // Control points that turn the cubic back on itself.
    RKBezierSegment* segment = segmentWith({ 0, 0 }, { 3, -2 }, { -2, 3 }, { 1, 2 });
    // At parameter 0.5 the speed in x is 3 * (3 / 4 - 5 / 2 + 3 / 4) = -3, so x runs backwards in
    // the middle although both ends lie in rising order.
    EXPECT_FALSE(segment->isMonotonic());
    // Sets the flag and leaves the control points where they are. The monotony answer just given
    // has to be dropped, or the check after the loop would still get false.
    segment->_setIsLinear(true);
    for (double t : { 0.0, 0.25, 0.5, 1.0 }) {
        SCOPED_TRACE(t);
        // The chord from (0, 0) to (1, 2) is walked evenly, so parameter 0.25 gives (0.25, 0.5).
        expectNear(segment->getPointAtParameter(t), { t, 2 * t });
    }
    EXPECT_TRUE(segment->isMonotonic());
    EXPECT_NEAR(segment->getYForX(0.75, 1e-12), 1.5, 1e-12);
}

TEST_F(BezierSegment, MovingAControlPointAtASmoothJointRotatesTheNeighboursArm)
{
    struct Case {
        const char* name;
        int32_t index;       // the control point moved, of the middle segment
        bool smooth;
    } const cases[] = {
        { "start control, smooth", RKBezierSegment::StartControlPoint, true },
        { "start control, not smooth", RKBezierSegment::StartControlPoint, false },
        { "end control, smooth", RKBezierSegment::EndControlPoint, true },
        { "end control, not smooth", RKBezierSegment::EndControlPoint, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new curve per case, as an accepted move changes two segments and would shift the
        // starting point of the next case.
        RKBezierCurve* curve = curveThrough({ { 0, 0 }, { 1, 1 }, { 2, 2 }, { 3, 3 } });
        RKBezierSegment* middle = curve->getSegmentAtIndex(1);
        // The middle segment shares its start with segment 0 and its end with segment 2, so the
        // arm that may have to turn is segment 0's end arm or segment 2's start arm.
        const bool atStart = c.index == RKBezierSegment::StartControlPoint;
        RKBezierSegment* neighbour = curve->getSegmentAtIndex(atStart ? 0 : 2);
        if (atStart)
            middle->_setStartPointSmooth(c.smooth);
        else
            middle->_setEndPointSmooth(c.smooth);
        // Taken before the move: the neighbour's old arm length is needed afterwards, and the
        // cases without smoothness compare all four of its points.
        const Points before = pointsOf(neighbour);
        const P joint = atStart ? middle->getStartPoint() : middle->getEndPoint();
        const P neighbourArm = (atStart ? before.endControl : before.startControl) - joint;

        // The start control goes from (4/3, 4/3) to about (1.433, 1.233), so its arm still points
        // forward in both coordinates and the move passes the monotony test. The end control case
        // mirrors this.
        ASSERT_TRUE(middle->movePointByDelta(0.1, -0.1, c.index));
        // Arms are measured from the joint as read before the move, which is valid because moving
        // a control point leaves the joint in place.
        const P movedArm = (atStart ? middle->getStartControlPoint() : middle->getEndControlPoint()) - joint;
        const P newNeighbourArm = (atStart ? neighbour->getEndControlPoint() : neighbour->getStartControlPoint()) - joint;
        if (!c.smooth) {
            // Without smoothness the neighbour must be untouched to the last bit, not just close.
            expectPoints(neighbour, before);
            continue;
        }
        // Turning the arm must not stretch it; the neighbour keeps its own length and does not
        // take over that of the moved arm.
        EXPECT_NEAR(newNeighbourArm.length(), neighbourArm.length(), 1e-12);
        // Opposite directions: the arms are collinear through the joint.
        EXPECT_NEAR(std::remainder(newNeighbourArm.angle() - movedArm.angle() - std::numbers::pi, 2 * std::numbers::pi),
            0.0, 1e-12);
    }
}

TEST_F(BezierSegment, ARefusedMoveRestoresEveryTouchedPoint)
{
    struct Case {
        const char* name;
        int32_t index;
        P delta;
    } const cases[] = {
        // The start drags the previous segment's end past its start.
        { "start point before the previous start", RKBezierSegment::StartPoint, { -1.5, 0.1 } },
        // The end drags the next segment's start past its end.
        { "end point beyond the next end", RKBezierSegment::EndPoint, { 0.1, 1.5 } },
        // A smooth joint turns the previous segment's end arm forward.
        { "start arm pointing back", RKBezierSegment::StartControlPoint, { -0.9, -0.2 } },
        { "end arm pointing ahead", RKBezierSegment::EndControlPoint, { 0.9, 0.3 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RKBezierCurve* curve = curveThrough({ { 0, 0 }, { 1, 1 }, { 2, 2 }, { 3, 3 } });
        std::vector<Points> before;
        for (int32_t i = 0; i < 3; ++i)
            before.push_back(pointsOf(curve->getSegmentAtIndex(i)));
        // In the first case the joint would go from (1, 1) to (-0.5, 1.1), left of the previous
        // segment's start at x = 0. In the third the start arm (1/3, 1/3) would become about
        // (-0.567, 0.133) and point back in x.
        EXPECT_FALSE(curve->getSegmentAtIndex(1)->movePointByDelta(c.delta.x, c.delta.y, c.index));
        // Segments the move does not reach are compared too. Equality is exact, so a way back that
        // subtracts the delta again would in general not do: adding and subtracting a double can
        // leave a rounding error.
        for (int32_t i = 0; i < 3; ++i)
            expectPoints(curve->getSegmentAtIndex(i), before[i]);
    }
}

// A move announces each segment it touches once, when that segment's last
// point is set: the owner reads there what it read at the setters' last
// announcement of the segment (the segment moved whole, those after it in
// the move not yet touched). A refused move announces its way back the same.
TEST_F(BezierSegment, AMoveAnnouncesEachTouchedSegmentOnceWithAllItsPointsSet)
{
    struct Case {
        const char* name;
        int32_t index;
        P delta;
        std::vector<int32_t> announced;  // segment indexes, in order
    } const cases[] = {
        { "start point: the segment, then the end of the one before", RKBezierSegment::StartPoint, { 0.1, 0.05 },
            { 1, 0 } },
        { "end point: the segment, then the start of the one after", RKBezierSegment::EndPoint, { -0.1, 0.05 },
            { 1, 2 } },
        { "start arm at a smooth joint: the segment, then the arm before", RKBezierSegment::StartControlPoint,
            { 0.05, 0.1 }, { 1, 0 } },
        { "end arm at a smooth joint: the segment, then the arm after", RKBezierSegment::EndControlPoint,
            { -0.05, 0.02 }, { 1, 2 } },
        { "refused: the move, then the way back in the same order", RKBezierSegment::StartPoint, { -1.5, 0.1 },
            { 1, 0, 1, 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The points after the move, from a twin curve that does not test.
        RKBezierCurve* twin = curveThrough({ { 0, 0 }, { 1, 1 }, { 2, 2 }, { 3, 3 } });
        // With the check off, the move that the real curve refuses goes through here as well,
        // which yields the intermediate state that the curve passes before it turns back.
        twin->getSegmentAtIndex(1)->setChecksMonotony(false);
        twin->getSegmentAtIndex(1)->movePointByDelta(c.delta.x, c.delta.y, c.index);
        const std::vector<Points> moved = pointsOfCurve(twin);

        RKBezierCurve* curve = curveThrough({ { 0, 0 }, { 1, 1 }, { 2, 2 }, { 3, 3 } });
        const std::vector<Points> before = pointsOfCurve(curve);
        // Attached once the curve is built and its points are noted, so the recorder sees just the
        // move under test.
        AnnouncementRecorder* owner = AnnouncementRecorder::allocAndInitOwning(curve);
        const bool accepted = curve->getSegmentAtIndex(1)->movePointByDelta(c.delta.x, c.delta.y, c.index);
        // Two announcements in the table stand for an accepted move, four for a refused one that
        // went there and back.
        EXPECT_EQ(accepted, c.announced.size() == 2);
        EXPECT_EQ(pointsOfCurve(curve), accepted ? moved : before);

        // Fatal, because the loop below indexes both lists with the same k.
        ASSERT_EQ(owner->announcements.size(), c.announced.size());
        // What the owner should read: from the state before the move (or
        // the moved one, on the way back) each announced segment in its new
        // state.
        std::vector<Points> expected = before;
        // For the refused case {1, 0, 1, 0}: at k = 0 segment 1 reads as moved and the rest as
        // before; at k = 1 segment 0 has followed; at k = 2 the expectation starts from the moved
        // curve with segment 1 back; at k = 3 segment 0 is back too and the curve equals its first
        // state.
        for (size_t k = 0; k < c.announced.size(); ++k) {
            SCOPED_TRACE(k);
            const auto segment = static_cast<size_t>(c.announced[k]);
            if (k == 2)
                expected = moved;
            expected[segment] = k < 2 ? moved[segment] : before[segment];
            EXPECT_EQ(owner->announcements[k].segment, c.announced[k]);
            EXPECT_EQ(owner->announcements[k].kind, "segmentDidChangeKind");
            EXPECT_TRUE(owner->announcements[k].curve == expected);
        }
        // Balances the +1 from allocAndInitOwning.
        owner->release();
    }
}

// The monotony test keeps its answer per coordinate until a point changes
// in that coordinate or a flag changes: after any sequence of edits it
// answers what a copy, which has never been asked, answers.
TEST_F(BezierSegment, TheMonotonyAnswerFollowsEveryChange)
{
    // A fixed seed makes a failing edit number repeatable with the same standard library. The
    // distributions, unlike the engine, may give other numbers with another library.
    std::mt19937 random(62);
    std::uniform_real_distribution<double> step(-0.6, 0.6);
    std::uniform_int_distribution<int32_t> pick(0, 99);
    RKBezierCurve* curve = curveThrough({ { 0, 0 }, { 1, 1 }, { 2, 2 }, { 3, 3 } });
    int32_t answers[2] = { 0, 0 };
    for (int32_t edit = 0; edit < 2000; ++edit) {
        SCOPED_TRACE(edit);
        RKBezierSegment* segment = curve->getSegmentAtIndex(pick(random) % 3);
        // Covers the four point indexes 0 to 3, ends and control points alike.
        const int32_t index = pick(random) % 4;
        // One draw from 0 to 99 decides the kind of edit: below 40 a tested move, up to 84 an
        // untested one, up to 91 a switch of the linear flag, and from 92 a reset to a straight
        // line.
        const int32_t kind = pick(random);
        // Moves along x alone, as time edits make them, keep the y answer.
        const double dx = step(random);
        const double dy = kind % 3 == 0 ? 0.0 : step(random);
        if (kind < 40) {
            // The result is ignored because both outcomes matter: a refused move changes points
            // and puts them back, and the kept answer has to survive that as well.
            segment->movePointByDelta(dx, dy, index);
        } else if (kind < 85) {
            // One point alone, untested: the curve may stop rising.
            segment->movePointBy(dx, dy, index);
        } else if (kind < 92) {
            segment->_setIsLinear(!segment->isLinear());
        } else {
            // Back to a rising line, so that both answers keep coming.
            const P start = segment->getStartPoint();
            segment->setLine(start.x, start.y, start.x + 1, start.y + 1);
        }
        // Segments other than the edited one are asked too, since a move at a joint also changes
        // the neighbour. Asking after each edit also makes sure an answer has been worked out that
        // the next edit can make stale.
        for (int32_t i = 0; i < curve->getSegmentCount(); ++i) {
            RKBezierSegment* asked = curve->getSegmentAtIndex(i);
            // copy() returns a +1 reference; adopt takes it over without another retain, so the
            // copy goes away at the end of the iteration.
            GNRef<RKBezierSegment> fresh = GNRef<RKBezierSegment>::adopt(asked->copy());
            const bool rises = asked->isMonotonic();
            EXPECT_EQ(rises, fresh->isMonotonic()) << "segment " << i;
            ++answers[rises ? 1 : 0];
        }
    }
    // Both answers came often enough for the sequence to test anything.
    EXPECT_GT(answers[0], 500);
    // 2000 edits with three segments asked after each make 6000 answers, so each answer has to
    // make up a little more than a twelfth of them.
    EXPECT_GT(answers[1], 500);
}

TEST_F(BezierSegment, MovesSkipTheTestWhenSwitchedOffOrNotRequired)
{
    struct Case {
        const char* name;
        bool checks;
        bool required;
        bool accepted;
    } const cases[] = {
        { "checked and required", true, true, false },
        { "check switched off", false, true, true },
        { "not required", true, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RKBezierSegment* segment = RKBezierSegment::create();
        segment->setChecksMonotony(c.checks);
        segment->setRequiresMonotony(c.required);
        // The end would drop from y = 1 to y = -1, below the start at y = 0. That breaks monotony,
        // and it is refused when both switches are on; turning off either one lets it through.
        EXPECT_EQ(segment->movePointByDelta(0, -2, RKBezierSegment::EndPoint), c.accepted);
        EXPECT_EQ(segment->getEndPoint().y, c.accepted ? -1.0 : 1.0);
    }
}

TEST_F(BezierSegment, AMovedEndPointTakesItsArmAndTheNextStartAlong)
{
    RKBezierCurve* curve = curveThrough({ { 0, 0 }, { 1, 1 }, { 2, 2 } });
    RKBezierSegment* first = curve->getSegmentAtIndex(0);
    RKBezierSegment* second = curve->getSegmentAtIndex(1);
    const Points firstBefore = pointsOf(first);
    const Points secondBefore = pointsOf(second);
    // 0.125 and 0.25 are exact in binary, so the joint lands on exactly (1.125, 1.25) and can be
    // compared without a tolerance.
    ASSERT_TRUE(first->movePointByDelta(0.125, 0.25, RKBezierSegment::EndPoint));
    const P delta { 0.125, 0.25 };
    // The control point next to the joint moves by the same delta on both sides, so both arms keep
    // direction and length and a smooth joint stays smooth. The far halves of the two segments
    // stay put.
    expectPoints(first, { firstBefore.start, firstBefore.startControl, firstBefore.endControl + delta,
                            firstBefore.end + delta });
    expectPoints(second, { secondBefore.start + delta, secondBefore.startControl + delta, secondBefore.endControl,
                             secondBefore.end });
    // An index outside 0..3 moves nothing and still answers the test.
    EXPECT_TRUE(first->movePointByDelta(5, 5, 4));
    EXPECT_EQ(first->getEndPoint(), firstBefore.end + delta);
}

TEST_F(BezierSegment, ArmLengthsChangeAlongTheirDirections)
{
    RKBezierSegment* segment = segmentWith({ 0, 0 }, { 0.3, 0.4 }, { 0.6, 0.2 }, { 1, 1 });
    // The start arm (0.3, 0.4) has length 0.5; stretched to 1.0 it doubles to (0.6, 0.8).
    segment->setStartArmLength(1.0);
    expectNear(segment->getStartControlPoint(), { 0.6, 0.8 });
    // The end arm is measured from the end point back to its control point: (0.6, 0.2) - (1, 1) =
    // (-0.4, -0.8), length about 0.894. Cut to 0.5 it puts the control point near (0.776, 0.553).
    segment->setEndArmLength(0.5);
    expectNear(segment->getEndControlPoint(), { 1 - 0.5 * 0.4 / std::hypot(0.4, 0.8), 1 - 0.5 * 0.8 / std::hypot(0.4, 0.8) });
}

TEST_F(BezierSegment, SplittingKeepsTheCurveThroughThePointAndItsTangent)
{
    RKBezierSegment* segment = segmentWith({ 0, 0 }, { 0.1, 0.4 }, { 0.7, 0.9 }, { 1, 1 });
    const P split = segment->getPointAtParameter(0.4);
    // The receiver is shortened in place to the first part, and the second part is returned. The
    // limits of 10 are far above the arms that arise here, about 0.18 and 0.26, and so play no
    // role.
    RKBezierSegment* second = segment->splitAtParameter(0.4, 0.3, 0.3, 10.0, 10.0);
    ASSERT_NE(second, nullptr);
    // The segment was in no curve, so its second part is in none either. Splitting through a curve
    // is what inserts the part, as splitSegmentAtY shows further down.
    EXPECT_EQ(second->getContainingBezierCurve(), nullptr);
    expectNear(segment->getEndPoint(), split);
    expectNear(second->getStartPoint(), split);
    EXPECT_EQ(second->getEndPoint(), (P { 1, 1 }));
    EXPECT_TRUE(segment->isEndPointSmooth());
    EXPECT_TRUE(second->isStartPointSmooth());
    EXPECT_TRUE(second->isEndPointSmooth());
    // Arms at the joint point in opposite directions, with lengths of the
    // ratio of the parts' chords.
    const P backArm = segment->getEndControlPoint() - split;
    const P forwardArm = second->getStartControlPoint() - split;
    EXPECT_NEAR(std::remainder(backArm.angle() - forwardArm.angle() - std::numbers::pi, 2 * std::numbers::pi), 0, 1e-12);
    // The split point is (0.3088, 0.496). As the first part starts at the origin, its chord is the
    // length of that point, about 0.584, and 0.3 of it is about 0.175.
    EXPECT_NEAR(backArm.length(), 0.3 * split.length(), 1e-12);
    EXPECT_NEAR(forwardArm.length(), 0.3 * (P { 1, 1 } - split).length(), 1e-12);
    EXPECT_TRUE(segment->isMonotonic());
    EXPECT_TRUE(second->isMonotonic());
    // The limits cap the new arms.
    RKBezierSegment* capped = segmentWith({ 0, 0 }, { 0.1, 0.4 }, { 0.7, 0.9 }, { 1, 1 });
    // The fourth argument caps the second part's start arm and the fifth the first part's end arm.
    // The different values 0.01 and 0.02 would show the two being swapped.
    RKBezierSegment* cappedSecond = capped->splitAtParameter(0.4, 0.3, 0.3, 0.01, 0.02);
    EXPECT_NEAR((capped->getEndControlPoint() - split).length(), 0.02, 1e-12);
    EXPECT_NEAR((cappedSecond->getStartControlPoint() - split).length(), 0.01, 1e-12);
}

TEST_F(BezierSegment, InitAfterEndOfSegmentContinuesStraightOrLogsWithoutOne)
{
    RKBezierSegment* previous = RKBezierSegment::create();
    RKBezierSegment* segment = RKBezierSegment::create();
    // Called on an object that create() has already initialised; it overwrites the points and
    // returns the same object. The start is the previous end (1, 1), and the thirds of the way to
    // (4, 7) are (2, 3) and (3, 5).
    EXPECT_EQ(segment->initAfterEndOfSegment_toEndPoint(previous, 4, 7), segment);
    expectPoints(segment, { { 1, 1 }, { 2, 3 }, { 3, 5 }, { 4, 7 } });
    EXPECT_FALSE(segment->isStartPointSmooth());
    // The previous segment is changed as well: the joint loses its smoothness on both sides, so a
    // later arm move there does not turn the straight piece.
    EXPECT_FALSE(previous->isEndPointSmooth());

    // The capture has to exist before the call that logs. A null previous segment gives null as
    // the result, not the receiver.
    LogCapture log;
    EXPECT_EQ(RKBezierSegment::create()->initAfterEndOfSegment_toEndPoint(nullptr, 1, 1), nullptr);
    EXPECT_TRUE(log.contains("RKBezierSegment::initAfterEndOfSegment_toEndPoint: No Segment!"));
}

TEST_F(BezierSegment, HitTestingFindsTheFirstPointWithinTheRadius)
{
    // Binary fractions, so that the float positions meet the points exactly.
    RKBezierSegment* segment = segmentWith({ 0, 0 }, { 0.25, 0.25 }, { 0.75, 0.75 }, { 1, 1 });
    // Distances are inclusive, as radius 0 and the edge case with a distance of exactly 0.125
    // show. In the fifth case both (0, 0) and (0.25, 0.25) are about 0.177 away, so the order of
    // the points decides and not nearness.
    struct Case {
        float x, y, radius;
        int32_t index;  // -1: no hit
    } const cases[] = {
        { 0.0f, 0.0625f, 0.125f, 0 },  // the start
        { 0.3125f, 0.25f, 0.125f, 1 }, // the start control point
        { 0.75f, 0.75f, 0.0f, 2 },     // exactly on the end control point
        { 1.0f, 1.125f, 0.125f, 3 },   // the end, at the radius' edge
        { 0.125f, 0.125f, 0.25f, 0 },  // two points in reach: the first in order
        { 0.5f, 0.5f, 0.125f, -1 },    // none
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        // Starts at -1, the value a miss has to leave.
        int32_t index = -1;
        RKBezierSegment* hit = segment->hitTestPoint(c.radius, c.x, c.y, &index);
        EXPECT_EQ(hit, c.index < 0 ? nullptr : segment);
        EXPECT_EQ(index, c.index);
    }
    RKBezierCurve* curve = curveThrough({ { 0, 0 }, { 1, 1 }, { 2, 2 } });
    int32_t index = -1;
    // The curve answers the segment that was hit, while the index counts points within that
    // segment: (2, 2) is point 3, the end, of the second one.
    EXPECT_EQ(curve->hitTestPoint(0.01f, 2.0f, 2.0f, &index), curve->getSegmentAtIndex(1));
    EXPECT_EQ(index, 3);
}

TEST_F(BezierSegment, SmoothingAJointMakesItsArmsOpposite)
{
    RKBezierCurve* curve = RKBezierCurve::create();
    RKBezierSegment* first = segmentWith({ 0, 0 }, { 0.1, 0.3 }, { 0.9, 0.6 }, { 1, 1 });
    RKBezierSegment* second = segmentWith({ 1, 1 }, { 1.4, 1.1 }, { 1.7, 1.8 }, { 2, 2 });
    first->addToBezierCurve(curve);
    second->addToBezierCurve(curve);
    struct Case {
        const char* name;
        RKBezierSegment* segment;
        // 0 is the joint at the segment's start, 1 the one at its end; 2 stands for neither and is
        // refused.
        int32_t joint;
        bool smoothed;
    } const cases[] = {
        { "no joint chosen", second, 2, false },
        { "no previous segment", first, 0, false },
        { "no next segment", second, 1, false },
        { "the joint with the previous segment", second, 0, true },
        { "the joint with the next segment", first, 1, true },
    };
    // The cases share the two segments and run in order: the refusals come first and have to leave
    // the first segment as built, and the last case smooths a joint that is smooth already.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Points firstBefore = pointsOf(first);
        // Measured anew before each call, since a successful one rewrites both arms. At first both
        // are the square root of 0.17 long, about 0.412.
        const double shorter = std::min(first->getEndArmLength(), second->getStartArmLength());
        EXPECT_EQ(c.segment->smoothJoint(c.joint), c.smoothed);
        if (!c.smoothed) {
            expectPoints(first, firstBefore);
            continue;
        }
        // The joint itself stays at (1, 1); just the control points on either side of it turn.
        const P back = first->getEndControlPoint() - P { 1, 1 };
        const P ahead = second->getStartControlPoint() - P { 1, 1 };
        EXPECT_NEAR(back.length(), shorter, 1e-12);
        EXPECT_NEAR(ahead.length(), shorter, 1e-12);
        EXPECT_NEAR(std::remainder(ahead.angle() - back.angle() - std::numbers::pi, 2 * std::numbers::pi), 0, 1e-12);
        // The tangent is perpendicular to the bisector of the directions to
        // the far control points, and points forward.
        EXPECT_GT(ahead.x, 0.0);
        EXPECT_GT(ahead.y, 0.0);
    }
}

TEST_F(BezierSegment, MovingTheStartAlongTheCurveKeepsBothShapes)
{
    RKBezierCurve* curve = RKBezierCurve::create();
    RKBezierSegment* first = segmentWith({ 0, 0 }, { 0.2, 0.4 }, { 0.7, 0.8 }, { 1, 1 });
    RKBezierSegment* second = segmentWith({ 1, 1 }, { 1.3, 1.2 }, { 1.8, 1.7 }, { 2, 2 });
    first->addToBezierCurve(curve);
    second->addToBezierCurve(curve);

    // Refused: the start y itself, and ys outside the two segments.
    for (double y : { 1.0, 0.0, -0.5, 2.0, 3.0 }) {
        SCOPED_TRACE(y);
        EXPECT_FALSE(second->moveStartAlongCurveToY(y, 1e-9));
        EXPECT_EQ(second->getStartPoint(), (P { 1, 1 }));
    }
    // Backwards into the previous segment, then forwards into this one.
    for (double y : { 0.6, 1.5 }) {
        SCOPED_TRACE(y);
        // Chosen from the start's current y. For 0.6 that is 1, so the first segment is searched;
        // afterwards the start lies at 0.6, and 1.5 is found in the second.
        RKBezierSegment* searched = y < second->getStartPoint().y ? first : second;
        // An independent answer by plain stepping, which has to be taken before the move because
        // the move reshapes both segments. For the first segment x grows by at most 3 * 0.5 * 1e-5
        // = 1.5e-5 a step, well within the 1e-4 allowed below.
        double expectedX = 0;
        for (double t = 0; t <= 1.0; t += 1e-5) {
            if (searched->getPointAtParameter(t).y >= y) {
                expectedX = searched->getPointAtParameter(t).x;
                break;
            }
        }
        ASSERT_TRUE(second->moveStartAlongCurveToY(y, 1e-9));
        EXPECT_NEAR(second->getStartPoint().y, y, 1e-9);
        EXPECT_NEAR(second->getStartPoint().x, expectedX, 1e-4);
        // Both copies of the joint have to be the same number; a gap of one rounding error would
        // already leave the curve broken.
        EXPECT_EQ(first->getEndPoint(), second->getStartPoint());
        const P back = first->getEndControlPoint() - second->getStartPoint();
        const P ahead = second->getStartControlPoint() - second->getStartPoint();
        EXPECT_NEAR(std::remainder(ahead.angle() - back.angle() - std::numbers::pi, 2 * std::numbers::pi), 0, 1e-12);
        EXPECT_TRUE(first->isMonotonic());
        EXPECT_TRUE(second->isMonotonic());
    }
    // A lone segment moves its start within itself.
    RKBezierSegment* lone = RKBezierSegment::create();
    // Without a previous segment there is nothing to search below the start at y = 0.
    EXPECT_FALSE(lone->moveStartAlongCurveToY(-0.1, 1e-9));
    ASSERT_TRUE(lone->moveStartAlongCurveToY(0.25, 1e-9));
    EXPECT_NEAR(lone->getStartPoint().y, 0.25, 1e-9);
}

TEST_F(BezierSegment, SearchesForYEndWhenTheToleranceCannotBeMet)
{
    // A negative or NaN tolerance is never met: the bisections stop after a
    // bounded number of halvings instead of hanging.
    for (double tolerance : { -1.0, 0.0, std::nan("") }) {
        SCOPED_TRACE(tolerance);
        RKBezierCurve* curve = curveThrough({ { 0, 0 }, { 1, 1 }, { 2, 2 } });
        // The start of the new part shows where the search ended. That it is within 1e-12 of 0.3
        // means the bound on halvings is generous: forty of them narrow a unit interval to about
        // 9e-13.
        RKBezierSegment* second = curve->splitSegmentAtY(0.3, tolerance, 0.3, 0.3, 1, 1);
        ASSERT_NE(second, nullptr);
        EXPECT_NEAR(second->getStartPoint().y, 0.3, 1e-12);
        // The split has made three segments out of two, so the last one is now at index 2 and
        // still starts at y = 1.
        RKBezierSegment* last = curve->getSegmentAtIndex(2);
        ASSERT_TRUE(last->moveStartAlongCurveToY(1.7, tolerance));
        EXPECT_NEAR(last->getStartPoint().y, 1.7, 1e-12);
        // y = 2 lies above the default end at y = 1, and the answer is the parameter of the end
        // itself, exactly.
        EXPECT_EQ(RKBezierSegment::create()->findParameterForY(2.0, tolerance), 1.0);
    }
}

TEST_F(BezierSegment, SavedPointsComeBackThroughTheSetters)
{
    RKBezierSegment* segment = segmentWith({ 0, 0 }, { 0.1, 0.3 }, { 0.9, 0.6 }, { 1, 1 });
    segment->savePoints();
    const Points saved = pointsOf(segment);
    // Changes all four points, so a point that restorePoints left out would show.
    segment->setLine(3, 3, 4, 5);
    segment->restorePoints();
    expectPoints(segment, saved);
}

TEST_F(BezierSegment, ACopyHasThePointsAndFlagsButNoOwnerOrCurve)
{
    // No undo manager here; the owner exists so that there is a superobject for the copy to leave
    // behind.
    ChangeKindRecorder* owner = ChangeKindRecorder::allocAndInitWithManager(nullptr);
    RKBezierCurve* curve = curveThrough({ { 0, 0 }, { 1, 2 } });
    RKBezierSegment* segment = curve->getSegmentAtIndex(0);
    segment->_setSuperobject(owner);
    // Three flags are moved off their defaults, so a copy that was merely a freshly initialised
    // segment would fail. The end flag stays at its default to show that the two smooth flags are
    // not mixed up.
    segment->_setStartPointSmooth(false);
    segment->_setIsLinear(true);
    segment->setRequiresMonotony(false);
    GNRef<RKBezierSegment> copy = GNRef<RKBezierSegment>::adopt(segment->copy());
    expectPoints(copy.get(), pointsOf(segment));
    EXPECT_FALSE(copy->isStartPointSmooth());
    EXPECT_TRUE(copy->isEndPointSmooth());
    EXPECT_TRUE(copy->isLinear());
    EXPECT_FALSE(copy->requiresMonotony());
    EXPECT_FALSE(copy->hasSuperobject());
    EXPECT_EQ(copy->getContainingBezierCurve(), nullptr);
    owner->release();
}

TEST_F(BezierSegment, EveryUndoableSetterUndoesRedoesAndAnnouncesItsKind)
{
    GNUndoManager* manager = GNUndoManager::create();
    ChangeKindRecorder* owner = ChangeKindRecorder::allocAndInitWithManager(manager);
    RKBezierSegment* segment = RKBezierSegment::create();
    segment->_setSuperobject(owner);
    // Opened after the owner is linked: the undo calls in the loop take back an edit and leave the
    // link in place, without which the next case would announce nothing.
    manager->openNewUndoFrame();
    struct Case {
        const char* selector;
        std::function<void(RKBezierSegment*)> edit;
        std::function<bool(RKBezierSegment*)> isEdited;
    } const cases[] = {
        { "_setStartPoint", [](RKBezierSegment* s) { s->_setStartPoint(-1, -2); },
            [](RKBezierSegment* s) { return s->getStartPoint() == P { -1, -2 }; } },
        { "_setStartControlPoint", [](RKBezierSegment* s) { s->_setStartControlPoint(0.1, 0.5); },
            [](RKBezierSegment* s) { return s->getStartControlPoint() == P { 0.1, 0.5 }; } },
        { "_setEndControlPoint", [](RKBezierSegment* s) { s->_setEndControlPoint(0.6, 0.9); },
            [](RKBezierSegment* s) { return s->getEndControlPoint() == P { 0.6, 0.9 }; } },
        { "_setEndPoint", [](RKBezierSegment* s) { s->_setEndPoint(3, 4); },
            [](RKBezierSegment* s) { return s->getEndPoint() == P { 3, 4 }; } },
        { "_setStartPointSmooth", [](RKBezierSegment* s) { s->_setStartPointSmooth(false); },
            [](RKBezierSegment* s) { return !s->isStartPointSmooth(); } },
        { "_setEndPointSmooth", [](RKBezierSegment* s) { s->_setEndPointSmooth(false); },
            [](RKBezierSegment* s) { return !s->isEndPointSmooth(); } },
        { "_setIsLinear", [](RKBezierSegment* s) { s->_setIsLinear(true); },
            [](RKBezierSegment* s) { return s->isLinear() && s->getPointAtParameter(0.5) == (s->getStartPoint() + s->getEndPoint()) * 0.5; } },
    };
    // One segment serves the whole table. A case ends undone, so the next one starts from the
    // default points and flags.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        owner->kinds.clear();
        // Evaluate first, so that stale coefficients would show after undo.
        const P middle = segment->getPointAtParameter(0.5);
        c.edit(segment);
        ASSERT_TRUE(c.isEdited(segment));
        // Read before undo() runs, and compared as a whole list: one edit gives exactly one
        // announcement.
        EXPECT_EQ(owner->kinds, std::vector<std::string> { "segmentDidChangeKind" });
        // Closing the frame makes the edit a step that undo() can take back.
        manager->closeCurrentFrame();
        manager->undo();
        EXPECT_FALSE(c.isEdited(segment));
        // Exact, as undo has to bring back the very same points and the evaluation then repeats
        // the same arithmetic.
        EXPECT_EQ(segment->getPointAtParameter(0.5), middle);
        manager->redo();
        EXPECT_TRUE(c.isEdited(segment));
        manager->undo();
    }
    // The owner link undoes too.
    segment->_setSuperobject(nullptr);
    manager->closeCurrentFrame();
    EXPECT_FALSE(segment->hasSuperobject());
    manager->undo();
    EXPECT_EQ(segment->getSuperobject(), owner);
    owner->release();
}

TEST_F(BezierSegment, ARefusedMoveUndoesToTheStateBeforeIt)
{
    GNUndoManager* manager = GNUndoManager::create();
    ChangeKindRecorder* owner = ChangeKindRecorder::allocAndInitWithManager(manager);
    RKBezierSegment* segment = RKBezierSegment::create();
    segment->_setSuperobject(owner);
    manager->openNewUndoFrame();
    // Brings the end to (1.5, 1.25). The next move would take it to x = -1.5, left of the start at
    // 0, and is refused.
    ASSERT_TRUE(segment->movePointByDelta(0.5, 0.25, RKBezierSegment::EndPoint));
    ASSERT_FALSE(segment->movePointByDelta(-3, 0, RKBezierSegment::EndPoint));
    manager->closeCurrentFrame();
    expectPoints(segment, { { 0, 0 }, { 0.2, 0.2 }, { 1.3, 1.05 }, { 1.5, 1.25 } });
    // Both moves lie in one frame, so a single undo passes over the refused move and its way back
    // and then undoes the accepted one, down to the default diagonal.
    manager->undo();
    expectPoints(segment, { { 0, 0 }, { 0.2, 0.2 }, { 0.8, 0.8 }, { 1, 1 } });
    owner->release();
}

// --- Curves ------------------------------------------------------------------------------

TEST_F(BezierSegment, IdentitySegmentsMapEveryTimeToItself)
{
    RKBezierCurve* curve = RKBezierCurve::create();
    // Three segments of the given width: for 2 they run from -2 to 0, 0 to 2 and 2 to 4, the
    // middle one starting at the origin.
    curve->appendIdentitySegments(2);
    ASSERT_EQ(curve->getSegmentCount(), 3);
    const double starts[] = { -2, 0, 2 };
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        RKBezierSegment* segment = curve->getSegmentAtIndex(i);
        EXPECT_EQ(segment->getStartPoint(), (P { starts[i], starts[i] }));
        EXPECT_EQ(segment->getEndPoint(), (P { starts[i] + 2, starts[i] + 2 }));
        EXPECT_EQ(segment->getContainingBezierCurve(), curve);
    }
    EXPECT_NEAR(curve->getYForX(1.5, 1e-9), 1.5, 1e-9);
    struct Case {
        double x, y;
    } const ends[] = { { -10, -2 }, { -2, -2 }, { 4, 4 }, { 9, 4 } };
    // Beyond the curve the nearest end value is held, exactly; time is not continued along the
    // diagonal, so 9 gives 4.
    for (const Case& c : ends)
        EXPECT_EQ(curve->getYForX(c.x, 1e-9), c.y);
    // An empty curve has no end value to hold and answers 0, not x.
    EXPECT_EQ(RKBezierCurve::create()->getYForX(1, 1e-9), 0.0);
    // Replaces the segments instead of adding to them: there are still three, and with width 1 the
    // last one ends at 2.
    curve->resetToIdentity(1);
    ASSERT_EQ(curve->getSegmentCount(), 3);
    EXPECT_EQ(curve->getSegmentAtIndex(2)->getEndPoint(), (P { 2, 2 }));
}

TEST_F(BezierSegment, NeighboursAreTheCurvesAdjacentSegments)
{
    RKBezierCurve* curve = curveThrough({ { 0, 0 }, { 1, 1 }, { 2, 2 } });
    RKBezierSegment* first = curve->getSegmentAtIndex(0);
    RKBezierSegment* second = curve->getSegmentAtIndex(1);
    EXPECT_EQ(first->getPreviousSegment(), nullptr);
    EXPECT_EQ(first->getNextSegment(), second);
    EXPECT_EQ(second->getPreviousSegment(), first);
    EXPECT_EQ(second->getNextSegment(), nullptr);
    // A segment in no curve has no neighbours and has to say so without a curve to ask.
    EXPECT_EQ(RKBezierSegment::create()->getNextSegment(), nullptr);

    // Inserting into another curve takes the segment out of the first.
    RKBezierCurve* other = RKBezierCurve::create();
    RKBezierSegment* moved = RKBezierSegment::create();
    moved->insertInBezierCurveAfterSegment(curve, first);
    EXPECT_EQ(curve->getSegmentAtIndex(1), moved);
    moved->addToBezierCurve(other);
    EXPECT_EQ(curve->getSegmentCount(), 2);
    EXPECT_EQ(other->getSegmentAtIndex(0), moved);
    EXPECT_EQ(moved->getContainingBezierCurve(), other);
    // The segment is in this curve already, so putting it in again must not list it twice. A null
    // previous segment is accepted here, whereas one from outside the curve raises, as the next
    // test shows.
    moved->insertInBezierCurveAfterSegment(other, nullptr);
    EXPECT_EQ(other->getSegmentCount(), 1);
}

TEST_F(BezierSegment, MembershipMisuseRaisesNamedAssertions)
{
    RKBezierCurve* curve = curveThrough({ { 0, 0 }, { 1, 1 } });
    // Belongs to no curve, which makes it wrong both as the segment to insert after and as one to
    // remove.
    RKBezierSegment* stranger = RKBezierSegment::create();
    struct Case {
        const char* condition;
        std::function<void()> misuse;
    } const cases[] = {
        { "aCurve", [&] { stranger->addToBezierCurve(nullptr); } },
        { "aCurve->bezierSegments()->containsObject(prevSeg)",
            [&] { RKBezierSegment::create()->insertInBezierCurveAfterSegment(curve, stranger); } },
        { "_containingBezierCurve", [&] { stranger->_removeFromBezierCurve(); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.condition);
        const Raised raised = raisedBy(c.misuse);
        EXPECT_EQ(raised.name, "GNAssertionException");
        // The reason quotes the condition in the form it has in the source. Rewording an assertion
        // in RKBezierSegment therefore means changing the table here.
        EXPECT_NE(raised.reason.find(std::string(" of RKBezierSegment: ") + c.condition + "."), std::string::npos)
            << raised.reason;
    }
}

TEST_F(BezierSegment, SplittingACurveAtYInsertsTheSecondPart)
{
    RKBezierCurve* curve = curveThrough({ { 0, 0 }, { 2, 1 }, { 3, 3 } });
    struct Case {
        // A segment covers the ys above its start up to and including its end: 1.0, the joint,
        // belongs to segment 0, while 0.0, the start of the curve, belongs to none.
        double y;
        int32_t splitIndex;  // -1: no segment rises through y
    } const cases[] = {
        { 0.5, 0 }, { 1.0, 0 }, { 2.0, 1 }, { 0.0, -1 }, { 3.5, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        RKBezierCurve* fresh = curveThrough({ { 0, 0 }, { 2, 1 }, { 3, 3 } });
        RKBezierSegment* second = fresh->splitSegmentAtY(c.y, 1e-12, 0.3, 0.3, 1, 1);
        if (c.splitIndex < 0) {
            EXPECT_EQ(second, nullptr);
            EXPECT_EQ(fresh->getSegmentCount(), 2);
            continue;
        }
        ASSERT_NE(second, nullptr);
        ASSERT_EQ(fresh->getSegmentCount(), 3);
        EXPECT_EQ(fresh->getSegmentAtIndex(c.splitIndex + 1), second);
        EXPECT_NEAR(second->getStartPoint().y, c.y, 1e-12);
        // The first part stays at the index of the split segment and the new one follows it, both
        // holding the same joint exactly.
        EXPECT_EQ(fresh->getSegmentAtIndex(c.splitIndex)->getEndPoint(), second->getStartPoint());
    }
    EXPECT_EQ(curve->getSegmentCount(), 2);
}

TEST_F(BezierSegment, JoiningReplacesARunOfConsecutiveSegments)
{
    RKBezierCurve* curve = curveThrough({ { 0, 0 }, { 1, 1 }, { 2, 3 }, { 3, 4 }, { 5, 5 } });
    RKBezierSegment* s[4];
    for (int32_t i = 0; i < 4; ++i)
        s[i] = curve->getSegmentAtIndex(i);
    struct Case {
        const char* name;
        GNList* list;
    } const refused[] = {
        { "not consecutive", GNList::createWithObjects(s[0], s[2]) },
        { "out of order", GNList::createWithObjects(s[2], s[1]) },
        { "running past the end", GNList::createWithObjects(s[3], s[0]) },
        { "empty", GNList::create() },
        { "not in the curve", GNList::createWithObjects(RKBezierSegment::create()) },
    };
    // A refusal has to leave the list alone: the same four objects in the same order, compared by
    // pointer.
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(curve->joinSegments(c.list), nullptr);
        ASSERT_EQ(curve->getSegmentCount(), 4);
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_EQ(curve->getSegmentAtIndex(i), s[i]);
    }
    // Measured before the join takes the segments out. Arms are a third of their chords here, so
    // the sum is 2 * (2.236 + 1.414) / 3, about 2.43, and the joined start arm is half of that,
    // about 1.22.
    double armSum = 0;
    for (int32_t i = 1; i <= 2; ++i)
        armSum += s[i]->getStartArmLength() + s[i]->getEndArmLength();
    // The joined curve leaves its start in the direction of the first segment of the run, here
    // that of (1, 2), about 63 degrees.
    const double startAngle = (s[1]->getStartControlPoint() - s[1]->getStartPoint()).angle();
    RKBezierSegment* joined = curve->joinSegments(GNList::createWithObjects(s[1], s[2]));
    ASSERT_NE(joined, nullptr);
    ASSERT_EQ(curve->getSegmentCount(), 3);
    EXPECT_EQ(curve->getSegmentAtIndex(0), s[0]);
    EXPECT_EQ(curve->getSegmentAtIndex(1), joined);
    EXPECT_EQ(curve->getSegmentAtIndex(2), s[3]);
    EXPECT_EQ(joined->getStartPoint(), (P { 1, 1 }));
    EXPECT_EQ(joined->getEndPoint(), (P { 3, 4 }));
    EXPECT_NEAR(joined->getStartArmLength(), armSum / 2, 1e-12);
    EXPECT_NEAR((joined->getStartControlPoint() - joined->getStartPoint()).angle(), startAngle, 1e-12);
    // The run's first segment is out of the curve while the joined one is in it, so the result is
    // another object and not s[1] stretched.
    EXPECT_EQ(s[1]->getContainingBezierCurve(), nullptr);
}

TEST_F(BezierSegment, ReleasingTheCurveFreesItsSegments)
{
    GNWeak<RKBezierSegment> onlyInCurve;
    GNWeak<RKBezierCurve> weakCurve;
    // References from allocAndInit, not create(), because this test depends on the last holder
    // letting go at the closing brace below. This one is declared outside the block to outlive the
    // curve.
    GNRef<RKBezierSegment> heldElsewhere = RKBezierSegment::allocAndInit();
    {
        GNRef<RKBezierCurve> curve = RKBezierCurve::allocAndInit();
        weakCurve = curve.get();
        // Destroyed before the curve, as locals go in reverse order; from then on the curve alone
        // keeps this segment alive.
        GNRef<RKBezierSegment> segment = RKBezierSegment::allocAndInit();
        segment->addToBezierCurve(curve.get());
        heldElsewhere->addToBezierCurve(curve.get());
        onlyInCurve = segment.get();
    }
    // The curve is gone although a segment that points back to it is still held, so that back link
    // does not retain it. If it did, curve and segments would keep each other alive.
    EXPECT_EQ(weakCurve.get(), nullptr);
    EXPECT_EQ(onlyInCurve.get(), nullptr);
    // The survivor's link has to be cleared when the curve goes, or asking for its neighbour would
    // read a freed object.
    EXPECT_EQ(heldElsewhere->getContainingBezierCurve(), nullptr);
    EXPECT_EQ(heldElsewhere->getPreviousSegment(), nullptr);
}

// --- Archives ---------------------------------------------------------------------------

TEST_F(BezierSegment, ArchivesRoundTripEveryPointAndFlag)
{
    // Values such as 0.1 and 1.7 have no exact float form, so exact equality after reading shows
    // that the coordinates are kept as doubles.
    RKBezierSegment* segment = segmentWith({ 0.1, 0.2 }, { 0.3, 0.7 }, { 0.9, 1.1 }, { 1.7, 1.9 });
    segment->_setStartPointSmooth(false);
    segment->_setIsLinear(true);
    segment->setRequiresMonotony(false);
    auto* read = binaryRoundTrip<RKBezierSegment>(segment, { "RKBezierSegment" });
    ASSERT_NE(read, nullptr);
    expectPoints(read, pointsOf(segment));
    EXPECT_FALSE(read->isStartPointSmooth());
    EXPECT_TRUE(read->isEndPointSmooth());
    EXPECT_TRUE(read->isLinear());
    EXPECT_FALSE(read->requiresMonotony());
    GraphStreamHead head = readGraphStreamHead(archivedGraph(segment));
    // Has to go up together with a change of the format; the last test treats 5 as the first
    // version too new to read.
    EXPECT_EQ(head.versions["RKBezierSegment"], 4);
}

TEST_F(BezierSegment, OlderArchivesReadTheirPointsAndNewerOnesAreRefused)
{
    struct Case {
        const char* name;
        int32_t version;
        P start;
        P expectedStart;
    } const cases[] = {
        // Before version 2 coordinates were samples at 44100 Hz.
        { "version 1, in samples", 1, { 44100, 0 }, { 1, 0 } },
        { "version 0, in samples", 0, { 22050, 88200 }, { 0.5, 2 } },
        // Version 2 stored seconds as floats.
        { "version 2, floats", 2, { 0.5, 0.25 }, { 0.5, 0.25 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reader takes fields by position: the first and fourth points are start and end, and
        // the first two flags belong to start and end in that order. Start and end get the same
        // value so that the conversion is checked on both: 22050 / 44100 = 0.5 and 88200 / 44100 =
        // 2.
        ForgedObject* forged = ForgedObject::createAs("RKBezierSegment", c.version)
                                   ->addPoint(static_cast<float>(c.start.x), static_cast<float>(c.start.y))
                                   ->addPoint(0, 0)
                                   ->addPoint(0, 0)
                                   ->addPoint(static_cast<float>(c.start.x), static_cast<float>(c.start.y))
                                   ->addBool(false)
                                   ->addBool(true)
                                   ->addBool(false)
                                   ->addBool(true);
        auto* read = dynamic_cast<RKBezierSegment*>(unarchivedGraph(archiveForgedGraph(forged), { "RKBezierSegment" }));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->getStartPoint(), c.expectedStart);
        EXPECT_EQ(read->getEndPoint(), c.expectedStart);
        EXPECT_FALSE(read->isStartPointSmooth());
        EXPECT_TRUE(read->isEndPointSmooth());
    }
    // Filled with eight doubles, four flags and an object, so that the version number is what the
    // reader objects to.
    ForgedObject* newer = ForgedObject::createAs("RKBezierSegment", 5);
    for (int i = 0; i < 8; ++i)
        newer->addDouble(1.0);
    for (int i = 0; i < 4; ++i)
        newer->addBool(true);
    newer->addObject(nullptr);
    GNUnarchiver* reader = GNUnarchiver::create();
    // The class has to be allowed, so that the refusal is not about an unknown name; the message
    // is then checked to name the version.
    reader->allowClassname("RKBezierSegment");
    LogCapture log;
    EXPECT_EQ(reader->getRootObjectForData(archiveForgedGraph(newer)), nullptr);
    ASSERT_NE(reader->getErrorMessage(), nullptr);
    EXPECT_NE(textOf(reader->getErrorMessage()).find("version 5"), std::string::npos) << textOf(reader->getErrorMessage());
}
