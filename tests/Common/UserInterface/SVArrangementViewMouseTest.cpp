// The arrangement view's mouse gestures on a melody of placed notes at
// 120 bpm in 4/4 (a bar is 2 s, 200 pixels at 100 pixels a second): the
// time tool drags the current row's melody freely or, with beat snap, in
// whole bars once the mouse covered more than one; Ctrl and Alt zoom by
// 1.005 a pixel; the release moves the current position unless Ctrl is held.
#include "Common/UserInterface/SVArrangementView.h"

#include "Common/Model/SVBarTimeDefinition.h"

#include "GNFoundation/GNUndoStackFrame.h"
#include "GNUserInterface/GNEvent.h"

#include "tests/support/MelodyOnArrangement.h"
#include "tests/support/TimeTrackHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

class ArrangementViewMouse : public MelodyOnArrangement {
protected:
    void SetUp() override
    {
        MelodyOnArrangement::SetUp();
        addPlacedSegment({ { 1.0, 1.4 }, { 1.5, 1.9 }, { 2.5, 3.0 } });
        manager->removeAllActions();
        view = GNRef<SVArrangementView>::adopt(SVArrangementView::allocAndInit().detach());
        view->setPixelsPerSecond(100);
        view->setArrangement(arrangement);
        view->setCurrentTool(10);
    }
    void TearDown() override
    {
        view->setArrangement(nullptr);
        view.reset();
        MelodyOnArrangement::TearDown();
    }
    float xOf(double seconds) { return view->getTimeOriginX() + float(seconds) * view->getPixelsPerSecond(); }
    double firstStart() { return note(0)->getStartTime(); }
    // A drag of the given pixels in equal moves, as one undo step.
    void drag(double fromSeconds, float pixels, int32_t moves, int32_t flags)
    {
        manager->openNewUndoFrame();
        float x = xOf(fromSeconds);
        view->mouseDown(x, 40, flags, 1);
        for (int32_t i = 0; i < moves; ++i) {
            view->mouseDragged(x + pixels / float(moves), 40, x, 40, flags);
            x += pixels / float(moves);
        }
        view->mouseUp(x, 40, flags);
        manager->closeCurrentFrame();
    }

    GNRef<SVArrangementView> view;
};

TEST_F(ArrangementViewMouse, SnappedMelodyDragsMoveInWholeBars)
{
    view->setBeatSnapActive(true);
    view->setSnapQuanta(-1);
    const double start = firstStart();
    struct Case {
        const char* what;
        float pixels;
        int32_t moves;
        double moved;
    } const cases[] = {
        { "less than a bar: nothing", 150, 10, 0.0 },
        { "just over a bar: one bar", 210, 10, 2.0 },
        { "over two bars: two", 430, 10, 4.0 },
        { "over two bars in one move: two", 430, 1, 4.0 },
        { "back over a bar: one bar earlier", -230, 10, -2.0 },
        { "back over two bars in one move", -430, 1, -4.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        drag(4.0, c.pixels, c.moves, 0);
        EXPECT_NEAR(view->getMelodyDragStep(), 2.0, 1e-6);
        EXPECT_NEAR(firstStart() - start, c.moved, 1e-6);
        if (c.moved != 0.0) {
            manager->undo();
            EXPECT_NEAR(firstStart(), start, 1e-6);
        }
        manager->removeAllActions();
    }
    // Alt drags freely even with beat snap on.
    drag(4.0, 30, 3, GNKeyFlagAlt);
    EXPECT_NEAR(firstStart() - start, 0.3, 1e-3);
}

TEST_F(ArrangementViewMouse, FreeMelodyDragsFollowTheMouse)
{
    view->setBeatSnapActive(false);
    view->setSnapQuanta(0);
    const double start = firstStart();
    drag(4.0, 50, 5, 0);
    EXPECT_NEAR(firstStart() - start, 0.5, 1e-3);
    // Other tools leave the melody where it is.
    view->setCurrentTool(0);
    drag(4.0, 50, 5, 0);
    EXPECT_NEAR(firstStart() - start, 0.5, 1e-3);
}

TEST_F(ArrangementViewMouse, ZoomDragsAndTheReleasePosition)
{
    const double start = firstStart();
    drag(4.0, 100, 7, GNKeyFlagCommand | GNKeyFlagAlt);
    EXPECT_NEAR(view->getPixelsPerSecond(), 100.0 * std::pow(1.005, 100.0), 0.05);
    EXPECT_NEAR(firstStart(), start, 1e-9);
    view->setPixelsPerSecond(740);
    drag(4.0, 100, 4, GNKeyFlagCommand | GNKeyFlagAlt);
    EXPECT_FLOAT_EQ(view->getPixelsPerSecond(), 750.0f);

    // Vertically the row under the mouse grows or shrinks, never below 41.
    view->setPixelsPerSecond(100);
    manager->openNewUndoFrame();
    view->mouseDown(xOf(1), 40, GNKeyFlagCommand | GNKeyFlagAlt, 1);
    view->mouseDragged(xOf(1), 60, xOf(1), 40, GNKeyFlagCommand | GNKeyFlagAlt);
    EXPECT_FLOAT_EQ(view->getRowHeight(0), 100.0f);
    view->mouseDragged(xOf(1), 0, xOf(1), 60, GNKeyFlagCommand | GNKeyFlagAlt);
    EXPECT_FLOAT_EQ(view->getRowHeight(0), 41.0f);
    view->mouseUp(xOf(1), 0, GNKeyFlagCommand | GNKeyFlagAlt);
    manager->closeCurrentFrame();

    arrangement->_setArrCurrentPos(0.0);
    view->setCurrentTool(0);
    drag(6.0, 0, 0, GNKeyFlagCommand);
    EXPECT_EQ(arrangement->getCurrentPosition(), 0.0) << "Ctrl keeps the position";
    drag(6.0, 0, 0, 0);
    EXPECT_NEAR(arrangement->getCurrentPosition(), 6.0, 1e-4);
}

// A double click as the mouse gives it, a single click and then one counted
// twice, each press and release its own pass, near the second bar line
// with the select tool in the variable tempo editing mode (the tempo
// cursor) or with either tempo tool: the map splits there and one undo
// takes the split back.
TEST_F(ArrangementViewMouse, ADoubleClickedTempoChangeIsOneUndoStep)
{
    for (const int32_t tool : { 0, 34, 35 }) {
        SCOPED_TRACE(tool);
        SVTimeTrack* track = timeTrack();
        ASSERT_EQ(track->getBarPositions()->getCount(), 1);
        view->setCurrentTool(tool);
        view->setVariableTempoEditing(tool == 0);
        for (const int32_t count : { 1, 2 }) {
            manager->openNewUndoFrame();
            view->mouseDown(xOf(2.0), 40, 0, count);
            manager->closeCurrentFrame();
            manager->openNewUndoFrame();
            view->mouseUp(xOf(2.0), 40, GNKeyFlagCommand);
            manager->closeCurrentFrame();
        }
        ASSERT_EQ(track->getBarPositions()->getCount(), 2);
        ASSERT_GE(manager->getUndoFrameCount(), 1);
        EXPECT_EQ(textOf(manager->getTopUndoFrame()->getTitle()), "Setting Tempo Change");
        manager->undo();
        EXPECT_EQ(track->getBarPositions()->getCount(), 1);
        while (track->getBarPositions()->getCount() > 1 && manager->canUndo())
            manager->undo();
        manager->removeAllActions();
    }
}

// With the tempo tool that moves notes with the beats (34): a double click
// near the second bar line splits the map there, one step "Setting Tempo
// Change"; the next beat dragged 25 pixels right takes the note on it 0.25 s
// later, the notes before stay; undo takes each step back.
TEST_F(ArrangementViewMouse, TempoChangesByDoubleClickAndBeatDrag)
{
    view->setCurrentTool(34);
    SVTimeTrack* track = timeTrack();
    manager->openNewUndoFrame();
    view->mouseDown(xOf(2.1), 40, 0, 2);
    view->mouseUp(xOf(2.1), 40, GNKeyFlagCommand);
    manager->closeCurrentFrame();
    ASSERT_EQ(track->getBarPositions()->getCount(), 2);
    EXPECT_NEAR(at(track, 1)->getExternalTime(), 2.0, 1e-9);
    ASSERT_EQ(manager->getUndoFrameCount(), 1);
    EXPECT_EQ(textOf(manager->getTopUndoFrame()->getTitle()), "Setting Tempo Change");

    const std::vector<double> before = { note(0)->getStartTime(), note(1)->getStartTime(), note(2)->getStartTime() };
    manager->openNewUndoFrame();
    float x = xOf(2.5);
    view->mouseDown(x, 40, 0, 1);
    EXPECT_TRUE(view->isDraggingTempo());
    for (int32_t i = 0; i < 5; ++i, x += 5)
        view->mouseDragged(x + 5, 40, x, 40, 0);
    view->mouseUp(x, 40, GNKeyFlagCommand);
    manager->closeCurrentFrame();
    EXPECT_NEAR(note(0)->getStartTime(), before[0], 1e-6);
    EXPECT_NEAR(note(1)->getStartTime(), before[1], 1e-6);
    EXPECT_NEAR(note(2)->getStartTime(), before[2] + 0.25, 1e-3);
    EXPECT_EQ(textOf(manager->getTopUndoFrame()->getTitle()), "Changing Tempo");
    manager->undo();
    EXPECT_NEAR(note(2)->getStartTime(), before[2], 1e-6);
    manager->undo();
    EXPECT_EQ(track->getBarPositions()->getCount(), 1);

    // The very first beat stays where it is.
    manager->openNewUndoFrame();
    view->mouseDown(xOf(0.0), 40, 0, 1);
    EXPECT_FALSE(view->isDraggingTempo());
    view->mouseDragged(xOf(0.0) + 30, 40, xOf(0.0), 40, 0);
    view->mouseUp(xOf(0.0) + 30, 40, GNKeyFlagCommand);
    manager->closeCurrentFrame();
    EXPECT_NEAR(at(track, 0)->getExternalTime(), 0.0, 1e-9);
    EXPECT_NEAR(note(2)->getStartTime(), before[2], 1e-6);
}

} // namespace
