// The arrangement view's rows: one per track, their geometry from the row
// unit and each row's factor, borders and rows under the mouse, resizing,
// dragging and moving rows (a track removed mid-gesture ends it quietly),
// its zoom limits, its frame, the tools it leaves out and the tempo tool's
// switch of the document's note adaption.
#include "Common/UserInterface/SVArrangementView.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVTrack.h"
#include "Common/UserInterface/SVArrangementDocument.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNClipView.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNWindow.h"
#include "GNUserInterface/GNWindowController.h"
#include "tests/GNUserInterface/ScrollingFixture.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Puts a real arrangement view inside a 400 by 300 clip view in a top-level window, so that frame
// heights, visible rects and scrolling come from the live view tree. SetUp leaves the view without
// an arrangement; a test attaches one itself or calls withTracks. Change notices are queued, so a
// test that edits the arrangement fires them before it looks at their effect on the view.
class ArrangementView : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        arrangement = GNRef<SVArrangement>::adopt(SVArrangement::allocAndInit().detach());
        manager = arrangement->createUndoManager();
        window = makeTopLevelWindow(400, 300);
        clip = GNClipView::create();
        clip->setEnclosingFrame(rectOf(0, 0, 400, 300));
        window->getRootView()->addSubview(clip);
        view = SVArrangementView::create();
        // At 100 pixels a second the 400 pixel clip shows 4 seconds, which keeps the zoom sums in
        // round numbers.
        view->setPixelsPerSecond(100);
        clip->setDocumentView(view);
    }
    void TearDown() override
    {
        // The order matters: the view lets go of the arrangement and melodies while both still
        // exist, then the window goes, and the notifications still queued are delivered before the
        // arrangement they may concern is dismantled. The undo actions are dropped before that
        // too, as they may refer to its tracks.
        view->setArrangement(nullptr);
        view->setDisplayedMelodies(nullptr);
        window->orderOut();
        window->release();
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        manager->removeAllActions();
        arrangement->dismantle();
        arrangement.reset();
        WindowTest::TearDown();
    }
    // Adds the tracks before the view gets the arrangement, so the rows are there from the start
    // without firing any notifications.
    void withTracks(int32_t count)
    {
        for (int32_t i = 0; i < count; ++i)
            arrangement->addNewTrack();
        // Adding tracks is itself undoable; with those actions cleared, an undo in a test meets
        // only the test's own change.
        manager->removeAllActions();
        view->setArrangement(arrangement);
    }
    SVTrack* track(int32_t index) { return arrangement->getTrackAtIndex(index); }
    // Tops are read with false, the resting positions that ignore a drag offset, so a list such as
    // 0, 80, 160 shows stacking and heights alone.
    std::vector<int32_t> tops()
    {
        std::vector<int32_t> result;
        for (int32_t i = 0; i < view->getRowCount(); ++i)
            result.push_back(view->getRowTop(view->getRowTrack(i), false));
        return result;
    }

    GNRef<SVArrangement> arrangement;
    // Of these raw pointers only the window is released in TearDown. The manager comes from the
    // arrangement and is just emptied, and the clip and the view sit in the window's view tree.
    GNUndoManager* manager = nullptr;
    GNWindow* window = nullptr;
    GNClipView* clip = nullptr;
    SVArrangementView* view = nullptr;
};

// The lookup by class name is tried on an object of its own. The starting values are read from the
// fixture's view, on which SetUp has set nothing but the pixels per second.
TEST_F(ArrangementView, IsMadeByNameWithItsStartingValues)
{
    GNRef<GNObject> made = GNRef<GNObject>::adopt(createObjectWithClassName("SVArrangementView"));
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->isKindOfClassWithName("SVDazuView"));
    EXPECT_EQ(view->getRowHeightUnit(), 80);
    EXPECT_EQ(view->getStoredSnapQuanta(), 3072);
    EXPECT_EQ(view->getViewKind(), 1);
}

TEST_F(ArrangementView, WithoutTracksTheViewIsAsHighAsItsClipView)
{
    view->setArrangement(arrangement);
    EXPECT_EQ(view->getRowCount(), 0);
    EXPECT_EQ(view->getFrame().size.height, 300.0f);
    EXPECT_EQ(view->findRowAtY(50), -1);
    EXPECT_EQ(view->selectRowAtY(50), nullptr);
    EXPECT_FALSE(view->findRowBorderAtY(100));
    // With a clip of only 60 pixels the height stops at 100 rather than following it down.
    clip->setEnclosingFrame(rectOf(0, 0, 400, 60));
    view->updateFrame();
    EXPECT_EQ(view->getFrame().size.height, 100.0f);
}

TEST_F(ArrangementView, RowsStackInTrackOrder)
{
    withTracks(3);
    ASSERT_EQ(view->getRowCount(), 3);
    EXPECT_EQ(tops(), (std::vector<int32_t> { 0, 80, 160 }));
    EXPECT_EQ(view->getRowBottom(track(2)), 240);
    EXPECT_EQ(view->getRowBottom(nullptr), 0);
    // Three rows need 3 * 80 = 240 pixels, less than the clip's 300, so the clip's height wins.
    // Further down five rows need 400 and the rows win.
    EXPECT_EQ(view->getFrame().size.height, 300.0f);
    struct Case {
        // The border between rows 0 and 1 lies at 80, and a few pixels to either side belong to it
        // and to no row: 77 and 84 miss, 86 is in row 1. The view's upper edge has no such zone,
        // as 1 already hits row 0, and 260 lies below the last row's bottom at 240.
        float y;
        int32_t row;  // track index, -1 none
    } const cases[] = { { 1, 0 }, { 40, 0 }, { 77, -1 }, { 80, -1 }, { 84, -1 }, { 86, 1 }, { 200, 2 }, { 260, -1 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        EXPECT_EQ(view->findRowAtY(c.y), c.row);
        // A search also records its result as the row under the mouse, and a miss clears the one
        // found before.
        EXPECT_EQ(view->getRowUnderMouse(), c.row >= 0 ? track(c.row) : nullptr);
    }
    // Selecting sets the current row, which is kept apart from the row under the mouse.
    EXPECT_EQ(view->selectRowAtY(120), track(1));
    EXPECT_EQ(view->getCurrentRowTrack(), track(1));
    // Rows follow the arrangement's track list.
    arrangement->insertTracks(SVArrangement::InsertAtEnd, nullptr, 2);
    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    view->rebuildTrackReps();
    EXPECT_EQ(view->getRowCount(), 5);
    EXPECT_EQ(view->getFrame().size.height, 400.0f);
}

TEST_F(ArrangementView, ResizingARow)
{
    withTracks(3);
    // 162 is just below the border at 160, yet the row to resize is the one above it, the row
    // whose bottom edge is being pulled.
    ASSERT_TRUE(view->findRowBorderAtY(162));
    EXPECT_EQ(view->getResizeRow(), track(1));
    view->resizeRowBy(40);
    EXPECT_EQ(tops(), (std::vector<int32_t> { 0, 80, 200 }));
    // 80 + 40 = 120 pixels, and 120 / 80 gives the factor 1.5.
    EXPECT_FLOAT_EQ(view->getRowHeightFactor(1), 1.5f);
    view->resizeRowBy(-80);  // would leave 40 pixels: refused
    EXPECT_EQ(tops(), (std::vector<int32_t> { 0, 80, 200 }));
    // 120 - 79 = 41 is the smallest height accepted, so row 2 starts at 80 + 41 = 121. One pixel
    // more was refused outright above, not cut down to the limit.
    view->resizeRowBy(-79);
    EXPECT_EQ(tops(), (std::vector<int32_t> { 0, 80, 121 }));
    // The factor stays with the track when rows are rebuilt.
    view->rebuildTrackReps();
    EXPECT_EQ(tops(), (std::vector<int32_t> { 0, 80, 121 }));
}

// A track removed while its row is resized, dragged or moved: the row is
// gone and the gesture ends without touching it.
TEST_F(ArrangementView, ATrackRemovedMidGestureEndsItQuietly)
{
    withTracks(3);
    // These three calls make track 1 the row to resize, the row under the mouse and the current
    // row, so that its removal has to clear or replace all three.
    ASSERT_TRUE(view->findRowBorderAtY(160));
    ASSERT_EQ(view->findRowAtY(120), 1);
    view->selectRowAtIndex(1);
    arrangement->removeTrack(track(1));
    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    view->rebuildTrackReps();
    EXPECT_EQ(view->getResizeRow(), nullptr);
    EXPECT_EQ(view->getRowUnderMouse(), nullptr);
    // The current row falls back to a remaining track, while the other two become null.
    EXPECT_EQ(view->getCurrentRowTrack(), track(0));
    // Without a row to act on, the resize, the drag offset and the move do nothing: the offset
    // reads 0 instead of 25, and the two rows left keep their tops.
    view->resizeRowBy(30);
    view->setRowDragOffset(25);
    EXPECT_EQ(view->getRowDragOffset(), 0.0f);
    view->moveRowTrackBy(1);
    EXPECT_EQ(view->getNeighbourRowHeight(1), 0.0f);
    EXPECT_EQ(tops(), (std::vector<int32_t> { 0, 80 }));
    manager->closeCurrentFrame();
}

TEST_F(ArrangementView, DraggingAndMovingARow)
{
    withTracks(3);
    // The search is what picks the row: neighbour heights, drag offset and move below all refer to
    // the row under the mouse, here track 1.
    ASSERT_EQ(view->findRowAtY(120), 1);
    EXPECT_EQ(view->getNeighbourRowHeight(-1), 80.0f);
    EXPECT_EQ(view->getNeighbourRowHeight(1), 80.0f);
    view->setRowDragOffset(30);
    // With true the top includes the drag offset, 80 + 30 = 110; with false it stays at 80. Row 2
    // keeps 160 even with true, since the offset belongs to the dragged row alone.
    EXPECT_EQ(view->getRowTop(track(1), true), 110);
    EXPECT_EQ(view->getRowTop(track(1), false), 80);
    EXPECT_EQ(view->getRowTop(track(2), true), 160);
    view->clearRowDragOffset();
    EXPECT_EQ(view->getRowTop(track(1), true), 80);

    // Held by pointer because the move changes what track(1) returns.
    SVTrack* moved = track(1);
    manager->openNewUndoFrame();
    view->moveRowTrackBy(1);
    manager->closeCurrentFrame();
    EXPECT_EQ(track(2), moved);
    // The view's rows already follow the move here, with no notification fired and no rebuild
    // asked for.
    EXPECT_EQ(view->getRowTrack(2), moved);
    manager->undo();
    EXPECT_EQ(track(1), moved);
}

TEST_F(ArrangementView, ZoomLimits)
{
    withTracks(2);
    struct Case {
        const char* what;
        float x, y;
        int32_t flags;
        float pixelsPerSecond;
        int32_t rowHeight;
    } const cases[] = {
        { "an odd row unit goes up by one", 1.0f, 81.0f / 80.0f, 1, 100.0f, 82 },
        { "the row unit stops at 200", 1.0f, 4.0f, 1, 100.0f, 200 },
        { "any row below 41 pixels: refused whole", 1.0f, 0.2f, 1, 100.0f, 80 },
        { "in beyond 750 pixels a second", 10.0f, 1.0f, 2, 750.0f, 80 },
        { "out below 10", 0.01f, 1.0f, 2, 10.0f, 80 },
    };
    // Values are set back before each case, so every factor applies to 100 pixels a second and a
    // row unit of 80: 80 * 81 / 80 = 81 becomes 82, 80 * 4 = 320 stops at 200, and 80 * 0.2 = 16
    // changes nothing. Across, 1000 is cut to 750 and 1 raised to 10. Flag 1 goes with the row
    // unit, 2 with the pixels per second, 3 with both.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view->setPixelsPerSecond(100);
        view->setRowHeightUnit(80);
        view->zoom(c.x, c.y, c.flags);
        EXPECT_FLOAT_EQ(view->getPixelsPerSecond(), c.pixelsPerSecond);
        EXPECT_EQ(view->getRowHeightUnit(), c.rowHeight);
    }
    view->setRowHeightUnit(81);
    EXPECT_EQ(view->getRowHeightUnit(), 82);
    // Unlike zoom, the setter raises a unit that is too small to the minimum instead of refusing
    // it. The expected value is 41, so the minimum itself is not rounded up to an even number.
    view->setRowHeightUnit(7);
    EXPECT_EQ(view->getRowHeightUnit(), 41 + 1 - 1);
    view->setPixelsPerSecond(100);
    view->setRowHeightUnit(80);
    // Both scales change in one zoom, to 200 and 120, and a single zoomBack restores both.
    view->zoom(2.0f, 1.5f, 3);
    view->zoomBack();
    EXPECT_FLOAT_EQ(view->getPixelsPerSecond(), 100.0f);
    EXPECT_EQ(view->getRowHeightUnit(), 80);
}

// Zooming to a rect: its width fills the visible width (and its height the
// visible height while zooming vertically), within the limits; its left
// edge becomes the visible left edge, or the visible centre stays.
TEST_F(ArrangementView, ZoomToARect)
{
    withTracks(2);
    struct Case {
        const char* what;
        GNRect rect;  // x in seconds from the time origin, pixels otherwise
        bool centre;
        bool vertical;
        float pixelsPerSecond;
        int32_t rowHeight;
        double leftSeconds;  // at the visible left edge after it, -1: the centre stays
    } const cases[] = {
        { "200 pixels from 3 s: twice", { { 3, 0 }, { 200, 300 } }, false, false, 200, 80, 3.0 },
        { "800 pixels, centred: half", { { 3, 0 }, { 800, 300 } }, true, false, 50, 80, -1 },
        { "4 pixels: at most 750", { { 3, 0 }, { 4, 300 } }, false, false, 750, 80, 3.0 },
        { "vertically too: rows of 100 into 150", { { 3, 0 }, { 400, 200 } }, false, true, 100, 120, 3.0 },
        { "vertically below 41: refused", { { 3, 0 }, { 400, 3000 } }, false, true, 100, 80, -2 },
    };
    // The scale is the visible size over the rect's size: 400 / 200 doubles 100 to 200, 400 / 800
    // halves it to 50, and 400 / 4 would give 10000 but stops at 750. Vertically 300 / 200 turns
    // 80 into 120, while 300 / 3000 would give 8, below 41, and is refused.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view->setPixelsPerSecond(100);
        view->setRowHeightUnit(80);
        view->updateFrame();
        // Asks for a left edge 1 second after the time origin, away from the 3 seconds the rects
        // start at, so a zoom that failed to scroll would show.
        view->scrollRectToVisible(rectOf(view->getTimeOriginX() + 100, 0, 400, 300));
        view->setZoomsVertically(c.vertical);
        const GNRect visible = view->getVisibleRect();
        // Measured before the zoom at the known 100 pixels a second. The centred case must keep
        // this point and not the middle of its rect, which lies at 3 + 4 = 7 seconds.
        const double centreBefore = (visible.origin.x + visible.size.width / 2 - view->getTimeOriginX()) / 100.0;
        GNRect rect = c.rect;
        rect.origin.x = view->getTimeOriginX() + rect.origin.x * 100;
        view->zoomToRect(rect, c.centre);
        EXPECT_FLOAT_EQ(view->getPixelsPerSecond(), c.pixelsPerSecond);
        EXPECT_EQ(view->getRowHeightUnit(), c.rowHeight);
        const GNRect after = view->getVisibleRect();
        const double left = (after.origin.x - view->getTimeOriginX()) / view->getPixelsPerSecond();
        const double centre
            = (after.origin.x + after.size.width / 2 - view->getTimeOriginX()) / view->getPixelsPerSecond();
        // Positions may be off by one pixel, expressed in seconds at the new scale. The refused
        // case carries -2, which matches neither branch, so only its scales are checked.
        if (c.leftSeconds >= 0)
            EXPECT_NEAR(left, c.leftSeconds, 1.0 / view->getPixelsPerSecond());
        else if (c.leftSeconds == -1)
            EXPECT_NEAR(centre, centreBefore, 1.0 / view->getPixelsPerSecond());
    }
    view->setZoomsVertically(false);
}

// An undone or redone tempo change lays the whole view out anew, its
// background beats with it: a redo left the old beats' layout in place.
TEST_F(ArrangementView, AnUndoneTempoChangeLaysTheViewOutAnew)
{
    withTracks(2);
    SVTimeTrack* timeTrack = arrangement->getTimeTrack();
    ASSERT_NE(timeTrack, nullptr);
    // The explicit frame makes the toggled bar position one step, which a single undo takes back
    // and a single redo repeats.
    manager->openNewUndoFrame();
    timeTrack->toggleBarPositionAtTime(true, 2.0);
    manager->closeCurrentFrame();
    ASSERT_TRUE(manager->canUndo());
    // Undo has to run first, as it is what gives the redo something to repeat.
    for (const bool undoing : { true, false }) {
        SCOPED_TRACE(undoing);
        // Marked valid anew in each round; otherwise the invalid state left by the undo would let
        // the redo pass unchecked.
        view->setLayoutValid();
        ASSERT_TRUE(view->isLayoutValid());
        if (undoing)
            manager->undo();
        else
            manager->redo();
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        EXPECT_FALSE(view->isLayoutValid());
    }
}

TEST_F(ArrangementView, TheTempoToolSwitchesNoteAdaptionOff)
{
    withTracks(1);
    GNOwned<SVArrangementDocument> document = SVArrangementDocument::allocAndInit();
    GNOwned<GNWindowController> controller = GNWindowController::allocAndInit();
    document->addWindowController(controller.get());
    // The view is never handed the document: the link runs from its window through the controller
    // to the document.
    window->setWindowController(controller.get());
    struct Case {
        int32_t tool;
        bool active;
    } const cases[] = { { 35, false }, { 0, true }, { 10, true }, { 35, false }, { 34, true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        view->setCurrentTool(c.tool);
        EXPECT_EQ(document->isNoteAdaptionToTempoActive(), c.active);
    }
    // The window outlives this test's controller and document, so it is detached before both go
    // out of scope.
    window->setWindowController(nullptr);
}

TEST_F(ArrangementView, LeavesOutTheToolsOfSingleNotes)
{
    GNList* excluded = view->getExcludedActions();
    // Repeated calls must return the same list object, not an equal copy.
    EXPECT_EQ(excluded, view->getExcludedActions());
    for (const char* name : { "SVSetEditPitchToolAction", "SVSetEditFormantToolAction", "SVSetTool1Action",
             "SVSetTool7Action", "SVSetDefineToneScaleToolAction" })
        EXPECT_TRUE(excluded->containsObject(GNString::createWithCString(name))) << name;
    // The counterpart: tools that must stay available, so a list that grew too far fails as well.
    for (const char* name : { "SVSetSelectToolAction", "SVSetEditTimeToolAction", "SVSetEditScoreTimeToolAction",
             "SVSetDefineScoreTimeToolAction", "SVSetPlayAlgoToolAction", "SVSetMidiSendToolAction",
             "SVTogglePreviousToolAction" })
        EXPECT_FALSE(excluded->containsObject(GNString::createWithCString(name))) << name;
}

} // namespace
