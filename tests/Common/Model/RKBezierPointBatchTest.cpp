// Point moves made inside a batch undo as one call on the owner, back to the
// bits each segment had before the batch, and redo to the edited bits.
#include "Common/Model/RKBezierPointBatch.h"

#include "Common/Model/SVMelody.h"

#include "GNFoundation/GNData.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNUndoManager.h"

#include "tests/support/LogCapture.h"
#include "tests/support/TestHelpers.h"

#include <array>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using P = RKBezierPoint;
using Points = std::array<P, 4>;

// Fixture for a melody with three bezier segments below it and one undo manager. The tests open an
// undo frame, move points while an RKBezierPointBatch is in scope, and read the frame's invocation
// count once the batch is destroyed. They then close the frame before they undo, and compare
// snapshots of the points bit for bit.
class BezierPointBatch : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        manager = GNUndoManager::create();
        // The melody is detached from its owning pointer, so the fixture holds that reference
        // itself until TearDown releases it.
        melody = SVMelody::allocAndInit().detach();
        melody->setUndoManager(manager);
        for (RKBezierSegment*& segment : segments) {
            segment = RKBezierSegment::create();
            // The segment is given no manager directly; its point moves reach the melody's manager
            // through this parent link.
            segment->_setSuperobject(melody);
        }
        // Whatever the setup registered is dropped here, so that the counts and canUndo in the
        // tests reflect their own edits alone.
        manager->closeCurrentFrame();
        manager->removeAllActions();
    }
    void TearDown() override
    {
        // The recorded actions go before the melody they may refer to is released.
        manager->removeAllActions();
        melody->release();
        PoolTest::TearDown();
    }

    std::vector<Points> pointsOfAll()
    {
        std::vector<Points> all;
        for (RKBezierSegment* segment : segments)
            all.push_back({ segment->getStartPoint(), segment->getStartControlPoint(), segment->getEndControlPoint(),
                segment->getEndPoint() });
        return all;
    }

    // Bit for bit: 0.0 and -0.0 must differ.
    static bool sameBits(const std::vector<Points>& a, const std::vector<Points>& b)
    {
        // The sizes are compared first, so memcmp never reads past the shorter vector. A segment's
        // four points take 64 bytes, so three segments compare 192.
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Points)) == 0;
    }

    // A segment under another melody with a manager of its own, which has
    // an open frame and no actions.
    struct OtherTree {
        OtherTree()
        {
            manager = GNUndoManager::create();
            melody = SVMelody::allocAndInit().detach();
            melody->setUndoManager(manager);
            segment = RKBezierSegment::create();
            segment->_setSuperobject(melody);
            manager->closeCurrentFrame();
            manager->removeAllActions();
            // The frame stays open so that a test can count what the segment registers here; a
            // test that wants to undo must close it first.
            manager->openNewUndoFrame();
        }
        ~OtherTree()
        {
            manager->removeAllActions();
            melody->release();
        }
        // A copy would release the same melody a second time in its destructor.
        OtherTree(const OtherTree&) = delete;
        OtherTree& operator=(const OtherTree&) = delete;
        GNUndoManager* manager = nullptr;
        SVMelody* melody = nullptr;
        RKBezierSegment* segment = nullptr;
    };

    GNUndoManager* manager = nullptr;
    SVMelody* melody = nullptr;
    std::array<RKBezierSegment*, 3> segments {};
};

} // namespace

TEST_F(BezierPointBatch, MovesUndoAsOneCallToTheBitsBeforeTheBatchAndRedo)
{
    struct Case {
        const char* name;
        std::function<void(std::array<RKBezierSegment*, 3>&)> edit;
        int32_t calls;  // registered for the whole batch
    } const cases[] = {
        { "one point moved twice keeps its first value",
            [](auto& s) {
                // The end point goes from (1, 1) through (1.5, 1.25) to (2.5, 2.25). Undo must
                // return to (1, 1), not to the value between, so the second move may not replace
                // what the batch noted at the first.
                s[0]->_setEndPoint(1.5, 1.25);
                s[0]->_setEndPoint(2.5, 2.25);
            },
            1 },
        { "every point of two segments",
            [](auto& s) {
                // Eight points change on two segments, yet one call is expected: the count does
                // not grow with points or segments.
                s[1]->setPoints({ 1, 1 }, { 1.2, 1.1 }, { 1.8, 1.9 }, { 2, 2 });
                s[2]->setPoints({ 2, 2 }, { 2.3, 2.1 }, { 2.7, 2.9 }, { 3, 3 });
            },
            1 },
        { "a zero turned negative comes back positive",
            [](auto& s) { s[0]->_setStartPoint(-0.0, -0.0); }, 1 },
        { "a segment moved and put back registers nothing",
            [](auto& s) {
                // The second move restores the bits from before the batch, so closing it finds no
                // difference to register.
                s[2]->_setStartControlPoint(0.4, 0.3);
                s[2]->_setStartControlPoint(0.2, 0.2);
            },
            0 },
        { "a refused move registers nothing",
            [](auto& s) { EXPECT_FALSE(s[1]->movePointByDelta(-3, 0, RKBezierSegment::EndPoint)); }, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew for each case; it matches the fresh segments because the case before undid
        // its edits or left none.
        const std::vector<Points> before = pointsOfAll();
        manager->openNewUndoFrame();
        {
            // The inner braces end the batch before the frame closes. Registration happens in its
            // destructor, so the count is 0 inside them and the case's number after.
            RKBezierPointBatch batch(melody, "_restoreHandlePoints");
            c.edit(segments);
            EXPECT_EQ(manager->getCurrentFrameInvocationCount(), 0) << "registered before the batch closed";
        }
        EXPECT_EQ(manager->getCurrentFrameInvocationCount(), c.calls);
        const std::vector<Points> edited = pointsOfAll();
        manager->closeCurrentFrame();
        // With nothing registered, the closed frame must leave nothing to undo, and the undo and
        // redo steps below do not apply.
        if (c.calls == 0) {
            EXPECT_TRUE(sameBits(edited, before));
            EXPECT_FALSE(manager->canUndo());
            continue;
        }
        manager->undo();
        EXPECT_TRUE(sameBits(pointsOfAll(), before));
        manager->redo();
        EXPECT_TRUE(sameBits(pointsOfAll(), edited));
        // Undoing once more after the redo checks that the redo registered its own way back, and
        // returns the segments to their start for the next case.
        manager->undo();
        EXPECT_TRUE(sameBits(pointsOfAll(), before));
        manager->removeAllActions();
    }
}

TEST_F(BezierPointBatch, InnerBatchesJoinTheOuterAndOtherTreesRegisterPerPoint)
{
    OtherTree other;
    GNUndoManager* otherManager = other.manager;
    RKBezierSegment* foreign = other.segment;

    const std::vector<Points> before = pointsOfAll();
    manager->openNewUndoFrame();
    {
        RKBezierPointBatch outer(melody, "_restoreHandlePoints");
        segments[0]->_setEndPoint(1.5, 1.5);
        {
            RKBezierPointBatch inner(melody, "_restoreHandlePoints");
            segments[1]->_setEndPoint(1.5, 1.5);
        }
        EXPECT_EQ(manager->getCurrentFrameInvocationCount(), 0) << "the inner batch registered on its own";
        // This segment hangs under the other melody, so the open batch does not gather its moves:
        // two setter calls make two registrations with the other manager.
        foreign->_setEndPoint(2.0, 2.0);
        foreign->_setEndControlPoint(1.5, 1.5);
    }
    // One call covers both segments, the one moved in the outer batch and the one moved in the
    // inner.
    EXPECT_EQ(manager->getCurrentFrameInvocationCount(), 1);
    EXPECT_EQ(otherManager->getCurrentFrameInvocationCount(), 2);
    manager->closeCurrentFrame();
    otherManager->closeCurrentFrame();
    // The two managers are undone one after the other: the foreign end point must still be (2, 2)
    // after the first undo and return to (1, 1) after the second.
    manager->undo();
    EXPECT_TRUE(sameBits(pointsOfAll(), before));
    EXPECT_EQ(foreign->getEndPoint(), (P { 2.0, 2.0 })) << "undo of this tree reached another tree's segment";
    otherManager->undo();
    EXPECT_EQ(foreign->getEndPoint(), (P { 1.0, 1.0 }));
}

// An undo that builds no redo moves the points back with registration off:
// a batch opened then moves them and records nothing, while a segment of
// another tree still registers with its own manager; the next batch with
// registration on records its moves as before.
TEST_F(BezierPointBatch, ABatchOpenedWithRegistrationOffRecordsNothingButOtherTreesStillDo)
{
    OtherTree other;
    const std::vector<Points> before = pointsOfAll();
    manager->openNewUndoFrame();
    manager->disableUndoRegistration();
    {
        RKBezierPointBatch batch(melody, "_restoreHandlePoints");
        segments[0]->_setEndPoint(1.5, 1.25);
        segments[1]->setPoints({ 1, 1 }, { 1.2, 1.1 }, { 1.8, 1.9 }, { 2, 2 });
        other.segment->_setEndPoint(2.0, 2.0);
    }
    // Registration comes back after the batch has closed, so it was off both when the batch opened
    // and when it ended.
    manager->enableUndoRegistration();
    EXPECT_EQ(manager->getCurrentFrameInvocationCount(), 0);
    EXPECT_EQ(other.manager->getCurrentFrameInvocationCount(), 1);
    EXPECT_EQ(segments[0]->getEndPoint(), (P { 1.5, 1.25 }));
    EXPECT_EQ(segments[1]->getStartControlPoint(), (P { 1.2, 1.1 }));
    // This is the state the later undo must reach, since the moves so far left no record with this
    // manager.
    const std::vector<Points> moved = pointsOfAll();
    {
        RKBezierPointBatch batch(melody, "_restoreHandlePoints");
        segments[0]->_setEndPoint(3.5, 3.25);
        segments[2]->_setStartControlPoint(0.4, 0.3);
    }
    EXPECT_EQ(manager->getCurrentFrameInvocationCount(), 1);
    manager->closeCurrentFrame();
    manager->undo();
    // The first segment's end point returns from (3.5, 3.25) to (1.5, 1.25), not to its fresh (1,
    // 1): the unrecorded moves stay.
    EXPECT_TRUE(sameBits(pointsOfAll(), moved));
    EXPECT_FALSE(sameBits(pointsOfAll(), before));
}

TEST_F(BezierPointBatch, PointsThatDoNotMatchTheSegmentsChangeNothing)
{
    const std::vector<Points> before = pointsOfAll();
    GNList* two = GNList::create();
    two->addObject(segments[0]);
    two->addObject(segments[1]);
    // Sixteen doubles would fill two segments, but the cases pass 64 bytes, which is eight doubles
    // or one segment's four points. That is too little for the list of two; for the list holding
    // the melody the size fits, so the member's type is what is refused.
    const double values[16] = { 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6 };
    GNList* notSegments = GNList::create();
    notSegments->addObject(melody);
    struct Case {
        const char* name;
        GNList* segments;
        GNData* points;
    } const cases[] = {
        { "one segment's points for two", two, GNData::createWithBytes(values, 64) },
        { "no points", two, nullptr },
        { "a member that is no segment", notSegments, GNData::createWithBytes(values, 64) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A capture made for each case keeps an earlier case's message from satisfying the check
        // below.
        LogCapture log;
        manager->openNewUndoFrame();
        melody->_restoreHandlePoints(c.segments, c.points);
        EXPECT_TRUE(sameBits(pointsOfAll(), before));
        // A refused restore must not register an inverse either, or undo would gain a step that
        // changes nothing.
        EXPECT_EQ(manager->getCurrentFrameInvocationCount(), 0);
        EXPECT_TRUE(log.contains("nothing restored")) << "the refusal was not logged";
    }
}
