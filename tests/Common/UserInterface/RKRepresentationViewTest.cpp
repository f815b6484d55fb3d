// The representation view in a headless window: which rectangles its update
// pass asks to repaint and which it then draws, the current rep, growing with
// the reps, drawing passes and the release of reps.
#include "Common/UserInterface/RKRepresentationView.h"

#include "Common/Model/RKDisplayRep.h"
#include "Common/Model/RKDisplayedItem.h"

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNWeak.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNWindow.h"

#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/DisplayRepFixtures.h"
#include "tests/support/RectTexts.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// A view that logs the rectangles its update pass asks to repaint and the
// rectangles it is then asked to draw.
class RecordingView : public RKRepresentationView {
public:
    // The log entry is made before the base class handles the request, so it holds the rectangle
    // exactly as the caller passed it.
    void setNeedsDisplayInRect(GNRect rect) override
    {
        asked.push_back(rect);
        RKRepresentationView::setNeedsDisplayInRect(rect);
    }
    // Set by a case before its update; RootRepsDrawInEveryPassInOrder raises it to 4 to make the
    // view go through its roots more than once.
    int32_t getDrawingPassCount() override { return passes; }
    bool linksRepsToItems() override { return links; }

    std::vector<GNRect> asked;
    std::vector<GNRect> drawn;
    int32_t passes = 1;
    bool links = true;

protected:
    // The background call serves as the sign that a rectangle is being drawn, which lets a case
    // compare the drawn rectangles with those asked for, in order.
    void drawBackground(GNRect rect, GNList* images) override
    {
        drawn.push_back(rect);
        RKRepresentationView::drawBackground(rect, images);
    }
};

// A recording view of 400 x 300 filling a window, showing root reps of the
// scene.
class RepresentationView : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        window = makeTopLevelWindow(400, 300);
        view = GNAllocAndInit<RecordingView>().autorelease();
        view->setFrame(0, 0, 400, 300);
        window->getRootView()->addSubview(view);
        window->makeKeyAndOrderFront();
        dispatchPending();
    }
    // The view pointer owns nothing, so it is cleared before the window goes. The scene's items
    // are dropped after the window's release, so they are still there while the view and its reps
    // are taken down.
    void TearDown() override
    {
        view = nullptr;
        window->orderOut();
        window->release();
        scene.items.clear();
        WindowTest::TearDown();
    }

    // A root rep of the view showing `item` with children of the types.
    SceneRep* addRoot(char item, std::initializer_list<int32_t> types)
    {
        return addRootTo(view, item, types);
    }
    // The view's list is its only owner.
    SceneRep* addRootTo(RKRepresentationView* shower, char item, std::initializer_list<int32_t> types)
    {
        GNOwned<SceneRep> rep = SceneRep::make(&scene, nullptr);
        rep->setDisplayedItem(scene.item(item));
        rep->setView(shower);
        shower->getRootReps()->addObject(rep);
        // Comes after the item, the view and the list entry are set. Callers look up children by
        // item and type as soon as this returns.
        rep->setRepresentationTypes(repTypes(types));
        // The local owner lets go on return, so the plain pointer is good only while the list, or
        // an owner the caller adds, holds the rep. Do not use it after remove() unless something
        // else keeps the rep.
        return rep.get();
    }
    // The window's update pass, as the idle step runs it; the logs start
    // afresh.
    void update()
    {
        // Requests made while a case was changing the reps are thrown away here, so the logs hold
        // just what the pass itself asks for and draws.
        view->asked.clear();
        view->drawn.clear();
        window->update();
    }
    // Looked up at the time of the call, so a case can name a child by its letter after earlier
    // cases have changed which children exist.
    RKDisplayRep* child(RKDisplayRep* root, char letter, int32_t type = kNoteType)
    {
        return root->getChildRepForItem(scene.item(letter), repType(type));
    }

    // Items go by single letters, and itemsOfType gives the letters shown for a type. After
    // editing it under a living root, call updateChildRepsOfAllTypes so that the children follow.
    RepScene scene;
    GNWindow* window = nullptr;
    RecordingView* view = nullptr;
};

} // namespace

TEST_F(RepresentationView, TheUpdatePassRepaintsOnlyWhatChanged)
{
    scene.place('a', 10, 10, 10, 10);
    scene.place('b', 100, 10, 10, 10);
    scene.place('c', 200, 10, 10, 10);
    scene.itemsOfType = { { kNoteType, "abc" } };
    SceneRep* root = addRoot('M', { kNoteType });
    // The first pass draws everything.
    update();
    // The cases below expect partial repaints, which mean something only once the whole view has
    // been drawn, so a failure here ends the test.
    ASSERT_EQ(texts(view->drawn), std::vector<std::string> { "0,0 400x300" });
    ASSERT_TRUE(view->hasDrawn());

    // The cases share one scene and run in order, each starting from what the previous ones left.
    // The last row expects the old place of 'a' at 10,100 because the second row moved it there.
    struct Case {
        const char* name;
        std::function<void()> change;
        std::vector<std::string> repainted;
    } const cases[] = {
        { "nothing changed", [] { }, {} },
        { "a note moved: where it was and where it is",
            [&] {
                // A repaint area is the note's rectangle with one pixel added on each side: 10,10
                // 10x10 becomes 9,9 12x12, and the new place 10,100 becomes 9,99 12x12.
                scene.place('a', 10, 100, 10, 10);
                child(root, 'a')->invalidate(RKDisplayRep::InvalidGeometry, RKDisplayRep::ReportUpward);
            },
            { "9,9 12x12", "9,99 12x12" } },
        { "a note selected", [&] { root->selectChildRep(child(root, 'b')); }, { "99,9 12x12" } },
        { "a note moved partly off its old place: both places painted once",
            [&] {
                // The old area spans 99 to 111 across and 9 to 21 down, the new one 104 to 116 and
                // 11 to 23. They overlap, so one rectangle from 99,9 to 116,23 is expected, which
                // is 17x14.
                scene.place('b', 105, 12, 10, 10);
                child(root, 'b')->invalidate(RKDisplayRep::InvalidGeometry, RKDisplayRep::ReportUpward);
            },
            { "99,9 17x14" } },
        { "a note gone: its last place",
            [&] {
                // Leaving 'c' out takes its rep away before the pass runs, yet the area it last
                // covered, 199,9 12x12, must still be repainted.
                scene.itemsOfType[kNoteType] = "ab";
                root->updateChildRepsOfAllTypes();
            },
            { "199,9 12x12" } },
        { "a note outside the view", [&] {
             // The new place lies beyond the 400 x 300 view and adds no rectangle, leaving just
             // the old one. Growth is switched off first, since the view would otherwise enlarge
             // itself to take the note in.
             scene.place('a', 500, 500, 10, 10);
             view->setGrowsWithReps(false);
             child(root, 'a')->invalidate(RKDisplayRep::InvalidGeometry, RKDisplayRep::ReportUpward);
         },
            { "9,99 12x12" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        update();
        EXPECT_EQ(texts(view->asked), c.repainted);
        EXPECT_EQ(texts(view->drawn), c.repainted);
        // A root left in the list would carry this case's change into the next one.
        EXPECT_EQ(view->getChangedReps()->getCount(), 0);
    }
}

TEST_F(RepresentationView, AChangedRootRepStandsOnceUntilThePassDrawsIt)
{
    scene.place('a', 10, 10, 10, 10);
    scene.place('b', 50, 10, 10, 10);
    scene.itemsOfType = { { kNoteType, "ab" } };
    SceneRep* first = addRoot('M', { kNoteType });
    SceneRep* second = addRoot('N', { kNoteType });
    update();
    ASSERT_EQ(view->getChangedReps()->getCount(), 0);
    // Reported three times from one root, once from the other.
    child(first, 'a')->invalidate(RKDisplayRep::InvalidRedraw, RKDisplayRep::ReportUpward);
    child(first, 'b')->invalidate(RKDisplayRep::InvalidRedraw, RKDisplayRep::ReportUpward);
    first->invalidate(RKDisplayRep::InvalidRedraw, RKDisplayRep::ReportUpward);
    child(second, 'a')->invalidate(RKDisplayRep::InvalidRedraw, RKDisplayRep::ReportUpward);
    // The list holds root reps, not the children that changed, in the order of their first report.
    // Four reports from two trees therefore leave two entries.
    ASSERT_EQ(view->getChangedReps()->getCount(), 2);
    EXPECT_EQ(view->getChangedReps()->getObjectAtIndex(0), first);
    EXPECT_EQ(view->getChangedReps()->getObjectAtIndex(1), second);
    update();
    EXPECT_EQ(view->getChangedReps()->getCount(), 0);
}

TEST_F(RepresentationView, ManyChangedAreasAreRepaintedAsTheirUnion)
{
    struct Case {
        int32_t notes;
        // The limit lies between the two rows: 40 changed areas are asked for one by one, while 41
        // lead to a single request.
        size_t asked;
    } const cases[] = {
        { 40, 40 },
        { 41, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notes);
        // Letters other than the melody's 'M'.
        const std::string names = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLNOPQRSTUVWXYZ";
        // Taking 41 letters uses 'a' to 'z' and then 'A' to 'P' without 'M', which is 26 + 15. The
        // string has 51 letters, so a row can have at most 51 notes.
        const std::string letters = names.substr(0, static_cast<size_t>(c.notes));
        // Ten notes to a row, 30 pixels apart, so their 12-pixel repaint areas cannot touch and be
        // merged for that reason. The 41st note, i = 40, lands at 10,130, still inside the view.
        for (int32_t i = 0; i < c.notes; ++i)
            scene.place(letters[static_cast<size_t>(i)], 10 + static_cast<float>(i % 10) * 30,
                10 + static_cast<float>(i / 10) * 30, 10, 10);
        scene.itemsOfType = { { kNoteType, letters } };
        SceneRep* root = addRoot('M', { kNoteType });
        // Draws the new root first, so that the next pass has just the selection change to
        // repaint.
        update();
        root->selectAllChildReps();
        update();
        EXPECT_EQ(view->asked.size(), c.asked);
        if (c.asked == 1)
            EXPECT_EQ(text(view->asked[0]), text(root->getDrawnBounds()));
        // Without this the next row would have two roots showing notes at the same places.
        root->remove();
    }
}

TEST_F(RepresentationView, TheCurrentRepIsSelectedLinkedAndDrawnOnTop)
{
    scene.itemsOfType = { { kNoteType, "ab" } };
    SceneRep* first = addRoot('M', { kNoteType });
    SceneRep* second = addRoot('N', { kNoteType });
    first->selectChildRep(child(first, 'a'));
    EXPECT_EQ(view->getRootRepForItem(scene.item('N')), second);
    // The search covers root reps alone: 'a' is shown by a child of both roots and still gives
    // null.
    EXPECT_EQ(view->getRootRepForItem(scene.item('a')), nullptr);
    struct Step {
        const char* name;
        RKDisplayRep* rep;
        bool links;
        // What setCurrentRep returns: true when the current rep changed, false when the given rep
        // was current already.
        bool answer;
        // Selected roots, the root drawn on top, the item linked to first.
        bool firstSelected;
        bool secondSelected;
        // The last root in the list, which is drawn over the others. Making a rep current moves it
        // to the end, so the order goes from first, second to second, first and back; choosing
        // none leaves the order alone.
        RKDisplayRep* top;
        RKDisplayRep* firstItemRep;
    } const steps[] = {
        { "the first", first, true, true, true, false, first, first },
        { "the first again changes nothing", first, true, false, true, false, first, first },
        { "the second, without linking", second, false, true, false, true, second, first },
        { "none", nullptr, true, true, false, false, second, first },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        view->links = step.links;
        EXPECT_EQ(view->setCurrentRep(step.rep), step.answer);
        EXPECT_EQ(view->getCurrentRep(), step.rep);
        EXPECT_EQ(first->isSelected(), step.firstSelected);
        EXPECT_EQ(second->isSelected(), step.secondSelected);
        EXPECT_EQ(view->getRootReps()->getLastObject(), step.top);
        EXPECT_EQ(scene.item('M')->getCurrentDisplayRep(), step.firstItemRep);
        EXPECT_TRUE(view->needsFullUpdate());
    }
    // A root rep that is no longer current lost its children's selection.
    EXPECT_EQ(first->getSelectedChildReps()->getCount(), 0);
}

TEST_F(RepresentationView, AViewGrowsAroundItsRepsWhenItShould)
{
    struct Case {
        const char* name;
        bool grows;
        bool boundsKnown;
        GNRect moved;
        // A side that is passed grows by the overshoot plus 100 pixels, the overshoot counted with
        // the rep's one-pixel margin. A left edge at -9 reaches -10, giving 110 more width; a
        // bottom edge at 305 reaches 306, giving 106 more height.
        GNSize size;
        // The expected shift of the rep origin. Only growth to the left or upward moves it; growth
        // to the right or downward changes the size alone.
        GNPoint origin;
    } const cases[] = {
        { "inside", true, true, { { 300, 200 }, { 10, 10 } }, { 400, 300 }, { 0, 0 } },
        { "10 pixels left of the view", true, true, { { -9, 50 }, { 10, 10 } }, { 510, 300 }, { 110, 0 } },
        { "6 pixels below the view", true, true, { { 50, 295 }, { 10, 10 } }, { 400, 406 }, { 0, 0 } },
        { "6 pixels above and right", true, true, { { 395, -5 }, { 10, 10 } }, { 506, 406 }, { 0, 106 } },
        { "not growing", false, true, { { -9, 50 }, { 10, 10 } }, { 400, 300 }, { 0, 0 } },
        { "no rep bounds yet", true, false, { { -9, 50 }, { 10, 10 } }, { 400, 300 }, { 0, 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the growth of the previous case, which would otherwise leave room for this one.
        view->setFrame(0, 0, 400, 300);
        scene.place('a', 10, 10, 10, 10);
        scene.itemsOfType = { { kNoteType, "a" } };
        view->setGrowsWithReps(c.grows);
        SceneRep* root = addRoot('M', { kNoteType });
        if (c.boundsKnown)
            view->computeRepBounds();
        // The origin is compared with its value just before the move, so a shift left by an
        // earlier case does not count.
        const GNPoint originBefore = view->getRepOrigin();
        scene.place('a', c.moved.origin.x, c.moved.origin.y, c.moved.size.width, c.moved.size.height);
        // The view grows while the report travels up: no update pass runs before the frame is
        // checked.
        child(root, 'a')->invalidate(RKDisplayRep::InvalidGeometry, RKDisplayRep::ReportUpward);
        EXPECT_EQ(view->getFrame().size.width, c.size.width);
        EXPECT_EQ(view->getFrame().size.height, c.size.height);
        EXPECT_EQ(view->getRepOrigin().x - originBefore.x, c.origin.x);
        EXPECT_EQ(view->getRepOrigin().y - originBefore.y, c.origin.y);
        root->remove();
        // Measured again with the root gone, so that the bounds of this case do not carry over.
        // The row without known bounds depends on that.
        view->computeRepBounds();
    }
}

TEST_F(RepresentationView, RootRepsDrawInEveryPassInOrder)
{
    scene.place('a', 10, 10, 10, 10);
    scene.place('x', 100, 10, 10, 10);
    scene.itemsOfType = { { kNoteType, "a" }, { kOrigType, "x" } };
    struct Case {
        int32_t passes;
        // Entries read pass:letter. With several passes, both roots draw in pass 0 before either
        // draws in pass 1, so the passes form the outer loop and the roots the inner one.
        std::vector<std::string> drawn;
    } const cases[] = {
        { 1, { "0:a", "0:x" } },
        { 4, { "0:a", "0:x", "1:a", "1:x", "2:a", "2:x", "3:a", "3:x" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.passes);
        view->passes = c.passes;
        SceneRep* first = addRoot('M', { kNoteType });
        SceneRep* second = addRoot('N', { kOrigType });
        // Drawn whole, so that the order shows across the root reps.
        view->setNeedsFullUpdate();
        scene.drawn.clear();
        update();
        EXPECT_EQ(scene.drawn, c.drawn);
        // Outside drawing the pass number is -1, which keeps it apart from pass 0.
        EXPECT_EQ(view->getDrawingPass(), -1);
        first->remove();
        second->remove();
    }
}

TEST_F(RepresentationView, RepsThatGoAwayLeaveNoPointerBehind)
{
    scene.place('a', 10, 10, 10, 10);
    scene.place('b', 50, 10, 10, 10);
    struct Case {
        const char* name;
        std::function<void(RKDisplayRep* root)> removal;
        // Whether the removal takes the root itself or just its child 'b'; the checks below on the
        // current rep, the changed list and the root's lifetime follow from it.
        bool rootGone;
    } const cases[] = {
        { "a selected, tracked note removed from the model",
            [&](RKDisplayRep* root) {
                scene.itemsOfType[kNoteType] = "a";
                root->updateChildRepsOfAllTypes();
            },
            false },
        { "the current root rep removed", [&](RKDisplayRep* root) { root->remove(); }, true },
        { "the root's item taken from the view", [&](RKDisplayRep* root) { view->removeRootRep(root); }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene.itemsOfType = { { kNoteType, "ab" } };
        // The weak handles are declared outside the block because they are read after the pool has
        // drained, when a plain pointer could no longer be used.
        GNWeak<RKDisplayRep> weakRoot;
        GNWeak<RKDisplayRep> weakB;
        {
            // Drawing keeps reps alive until its pool drains.
            GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
            SceneRep* root = addRoot('M', { kNoteType });
            update();
            weakRoot = root;
            weakB = child(root, 'b');
            view->setCurrentRep(root);
            root->selectChildRep(child(root, 'b'));
            // The rep of 'b' is now both selected and tracked under a current root, so its removal
            // has to clear more than one pointer.
            view->setTrackedRep(child(root, 'b'));
            c.removal(root);
            EXPECT_EQ(view->getTrackedRep(), nullptr);
            EXPECT_EQ(view->getCurrentRep(), c.rootGone ? nullptr : root);
            // A root that merely lost a child must be in the list to be repainted; one that was
            // removed must not be, or the next pass would reach a rep that is gone.
            EXPECT_EQ(view->getChangedReps()->containsObjectIdenticalTo(root), !c.rootGone);
            // The next pass draws over whatever is left.
            update();
        }
        EXPECT_TRUE(weakB.get() == nullptr);
        EXPECT_EQ(weakRoot.get() == nullptr, c.rootGone);
        EXPECT_EQ(scene.item('b')->getDisplayReps()->getCount(), 0);
        // Just the first case leaves its root alive; it is removed here so that the next case
        // starts without it.
        if (RKDisplayRep* root = weakRoot.get())
            root->remove();
    }
}

TEST_F(RepresentationView, ARootRepOutlivingItsViewNoLongerReportsToIt)
{
    scene.itemsOfType = { { kNoteType, "a" } };
    // A second owner beside the view's list, which lets the root live on when the block ends and
    // the view is freed.
    GNRef<RKDisplayRep> kept;
    {
        GNOwned<RecordingView> shower = GNAllocAndInit<RecordingView>();
        kept = addRootTo(shower, 'M', { kNoteType });
        // getView answers with the host interface, so the view is converted to that base before
        // the pointers are compared.
        ASSERT_EQ(kept->getView(), static_cast<RKRepresentationHost*>(shower.get()));
    }
    EXPECT_EQ(kept->getView(), nullptr);
    // Would report to the freed view if the link were left.
    kept->getChildRepForItem(scene.item('a'), repType(kNoteType))->invalidate(-1, RKDisplayRep::ReportUpward);
    kept->remove();
    EXPECT_EQ(scene.item('a')->getDisplayReps()->getCount(), 0);
}
