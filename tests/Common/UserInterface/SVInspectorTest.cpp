// What every inspector shares: where its view lands in a rectangle lower
// than itself, the full refresh after each undo and redo while its view is
// inserted (and never after it left), and the values and actions it hands
// to the melody view it serves.
#include "Common/UserInterface/SVInspector.h"

#include "Common/UserInterface/SVDazuView.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNView.h"

#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks the base inspector with small recording subclasses and a real undo manager. Undo or redo
// reaches an inspector as a refresh only between the insertion of its view and its removal or
// disconnection. An action goes the other way: performAction either hands over a value with
// takeValue or passes the action on, and the melody view logs which of the two arrived. The
// fixture records a single undoable change before each test, so there is exactly one step to undo
// and then redo.
GNString* gn(const char* text)
{
    return GNString::createWithCString(text);
}

} // namespace

// An inspector that counts its refreshes and owns one action.
class CountingInspector : public SVInspector {
    GN_DECLARE_CLASS(CountingInspector)
public:
    // Differs from the 0 of the base class, so a test can tell that the override answers.
    int32_t getInspectorType() override { return 7; }
    void refresh(bool full) override { refreshes.push_back(full); }
    // One action name belongs to this inspector and sends sentValue; every other name goes on to
    // the melody view unchanged.
    void performAction(GNAction* action) override
    {
        if (action->getName()->isEqualToCString("SVTakeCountAction"))
            takeValue(action, sentValue);
        else
            passActionToDazuView(action);
    }
    void setViewHeight(float height)
    {
        // Makes sure there is a view to size; a view that already exists is kept. 500 is the width
        // a new view has anyway.
        createView();
        getView()->setFrameSize(500, height);
    }

    // One entry for each refresh, holding its flag, so a comparison checks both how many came and
    // of which kind.
    std::vector<bool> refreshes;
    float sentValue = 0;
};

// The empty body registers no selectors, so those a test calls by name on this class are inherited
// from SVInspector.
GN_DEFINE_CLASS(CountingInspector, SVInspector) { }

// A melody view that keeps what it is handed.
class ReceivingDazuView : public SVDazuView {
    GN_DECLARE_CLASS(ReceivingDazuView)
public:
    int32_t performTakeValueAction(GNAction* action, float value, GNList* values) override
    {
        // The std::string in the middle turns the whole chain into string concatenation. to_string
        // writes six decimals, so 2.5 is logged as "2.500000"; the suffix appears only when a list
        // came along.
        taken.push_back(action->getName()->getCString() + std::string(" ") + std::to_string(value)
            + (values ? " with values" : ""));
        return 1;
    }
    void performAction(GNAction* action) override { performed.push_back(action->getName()->getCString()); }

    std::vector<std::string> taken;
    std::vector<std::string> performed;
};

GN_DEFINE_CLASS(ReceivingDazuView, SVDazuView) { }

// A value whose setter registers its inverse, so that undo and redo run for real.
class InspectedValue : public GNObject {
    GN_DECLARE_CLASS(InspectedValue)
public:
    // Undo and redo both run through this method. Going from 0 to 3 registers setValue(0); undoing
    // calls that, which registers setValue(3) for the redo.
    void setValue(int value)
    {
        // Must come before the assignment: afterwards _value would hold the new number and undo
        // would restore nothing.
        manager->registerUndoWithTarget(this, "setValue", "vi", _value);
        _value = value;
    }
    // Has to be set before the first setValue, which uses it without a check.
    GNUndoManager* manager = nullptr;

private:
    int _value = 0;
};

GN_DEFINE_CLASS(InspectedValue, GNObject)
{
    // The undo manager finds the method by this name, so it must match the string that setValue
    // registers.
    declaration.method("setValue", &InspectedValue::setValue);
}

class Inspector : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        superview = GNView::create();
        superview->setFrame(0, 0, 600, 200);
        manager = GNUndoManager::create();
        value = InspectedValue::create();
        value->manager = manager;
        // Frames the change from 0 to 3 as the one step the tests undo.
        manager->openNewUndoFrame();
        value->setValue(3);
        manager->closeCurrentFrame();
    }

    CountingInspector* makeInspector()
    {
        return CountingInspector::create();
    }

    GNView* superview = nullptr;
    GNUndoManager* manager = nullptr;
    InspectedValue* value = nullptr;
};

TEST_F(Inspector, MadeViewIsAFullWidthStripThatFollowsItsSuperview)
{
    CountingInspector* inspector = makeInspector();
    // No createView call is needed first; asking for the view is enough to get one.
    GNView* view = inspector->getView();
    const GNRect frame = view->getFrame();
    EXPECT_EQ(frame.origin.x, 0);
    EXPECT_EQ(frame.origin.y, 0);
    EXPECT_EQ(frame.size.width, 500);
    EXPECT_EQ(frame.size.height, 20);
    EXPECT_EQ(view->getAutoresizingMask(), 2);
    // A second call keeps the view a subclass has grown.
    view->setFrameSize(500, 34);
    // Building a new view here would lose the grown height, going back to 20, and leave callers
    // holding the old view.
    inspector->createView();
    EXPECT_EQ(inspector->getView(), view);
    EXPECT_EQ(inspector->getView()->getFrame().size.height, 34);
}

TEST_F(Inspector, ViewLowerThanItsRectangleKeepsItsHeightCentredOnIt)
{
    struct Case {
        float viewHeight;
        float y;
        float height;
        float expectedY;
        float expectedHeight;
    };
    // The view moves up by half of what it exceeds the rectangle by, cut to whole pixels: 35 into
    // 20 gives 15 / 2 = 7, so y goes from 40 to 33. A rectangle at least as high as the view sets
    // the height itself.
    const Case cases[] = {
        { 34, 100, 20, 93, 34 },   // 14 pixels more: 7 up
        { 35, 40, 20, 33, 35 },    // 15 more: half of it truncated
        { 20, 0, 19, 0, 20 },      // one more: no move
        { 34, 100, 34, 100, 34 },  // as high: unchanged
        { 34, 100, 60, 100, 60 },  // higher: the rectangle as it is
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.viewHeight << " into " << c.height);
        // A new inspector for each row, since insertion changes the frame of the view.
        CountingInspector* inspector = makeInspector();
        inspector->setViewHeight(c.viewHeight);
        // Only y and height are subject to centring; 12 and 300 must come through as given.
        inspector->insertViewIntoView(superview, 12, c.y, 300, c.height);
        const GNRect frame = inspector->getView()->getFrame();
        EXPECT_EQ(frame.origin.x, 12);
        EXPECT_EQ(frame.origin.y, c.expectedY);
        EXPECT_EQ(frame.size.width, 300);
        EXPECT_EQ(frame.size.height, c.expectedHeight);
        EXPECT_EQ(inspector->getView()->getSuperview(), superview);
        inspector->removeView();
    }
}

TEST_F(Inspector, UndoAndRedoRefreshEveryInsertedInspectorOnceInFull)
{
    CountingInspector* first = makeInspector();
    CountingInspector* second = makeInspector();
    CountingInspector* neverInserted = makeInspector();
    first->insertViewIntoView(superview, 0, 0, 500, 20);
    second->insertViewIntoView(superview, 0, 30, 500, 20);

    // Undoes the fixture's change. Both inserted inspectors must hear it once each, with the full
    // flag set.
    manager->undo();
    EXPECT_EQ(first->refreshes, std::vector<bool>({ true }));
    EXPECT_EQ(second->refreshes, std::vector<bool>({ true }));
    manager->redo();
    EXPECT_EQ(first->refreshes, std::vector<bool>({ true, true }));
    EXPECT_EQ(second->refreshes, std::vector<bool>({ true, true }));
    // Being created does not start the listening; inserting the view does.
    EXPECT_TRUE(neverInserted->refreshes.empty());
    first->removeView();
    second->removeView();
}

TEST_F(Inspector, InspectorTakenOutHearsNoMoreUndo)
{
    struct Case {
        const char* name;
        // The lambdas in the table capture nothing, so they convert to plain function pointers.
        void (*takeOut)(CountingInspector*);
    };
    const Case cases[] = {
        { "removed", [](CountingInspector* inspector) { inspector->removeView(); } },
        { "disconnected", [](CountingInspector* inspector) { inspector->disconnect(); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountingInspector* inspector = makeInspector();
        CountingInspector* staying = makeInspector();
        inspector->insertViewIntoView(superview, 0, 0, 500, 20);
        staying->insertViewIntoView(superview, 0, 30, 500, 20);
        c.takeOut(inspector);
        // The rounds share one undo step: the first undoes it, the second finds nothing left to
        // undo and redoes it. Either way one change is announced.
        manager->canUndo() ? manager->undo() : manager->redo();
        EXPECT_TRUE(inspector->refreshes.empty());
        // Shows that the undo or redo was really announced, so the silence of the other inspector
        // means something.
        EXPECT_EQ(staying->refreshes.size(), 1u);
        // After removeView the view is already out; this takes care of a way out that leaves it in
        // place.
        if (inspector->getView()->getSuperview())
            inspector->removeView();
        staying->removeView();
    }
}

TEST_F(Inspector, OwnActionsHandTheirValueToTheMelodyViewAndOthersPassOn)
{
    ReceivingDazuView* dazuView = ReceivingDazuView::create();
    CountingInspector* inspector = makeInspector();
    inspector->setDazuView(dazuView);
    EXPECT_EQ(inspector->getDazuView(), dazuView);
    inspector->sentValue = 2.5f;
    inspector->performAction(GNAction::createWithName(gn("SVTakeCountAction")));
    inspector->performAction(GNAction::createWithName(gn("SVSelectAllAction")));
    // No " with values" at the end: takeValue with a single number passes a null list.
    EXPECT_EQ(dazuView->taken, std::vector<std::string>({ "SVTakeCountAction 2.500000" }));
    EXPECT_EQ(dazuView->performed, std::vector<std::string>({ "SVSelectAllAction" }));
}

TEST_F(Inspector, WithoutMelodyViewActionsDoNothing)
{
    ReceivingDazuView* dazuView = ReceivingDazuView::create();
    CountingInspector* inspector = makeInspector();
    inspector->setDazuView(dazuView);
    // Set and then cleared, so there is a view that would log an action still reaching it.
    inspector->setDazuView(nullptr);
    inspector->performAction(GNAction::createWithName(gn("SVTakeCountAction")));
    inspector->performAction(GNAction::createWithName(gn("SVSelectAllAction")));
    EXPECT_TRUE(dazuView->taken.empty());
    EXPECT_TRUE(dazuView->performed.empty());
}

TEST_F(Inspector, MelodyViewIsNotRetained)
{
    CountingInspector* inspector = makeInspector();
    {
        // This reference is the only owner, so the view dies at the closing brace. A count still
        // at 1 after setDazuView shows that the inspector added none.
        GNRef<ReceivingDazuView> dazuView = ReceivingDazuView::allocAndInit();
        inspector->setDazuView(dazuView);
        EXPECT_EQ(dazuView->getRetainCount(), 1);
    }
    // The view is gone: the inspector answers none and hands nothing on.
    EXPECT_EQ(inspector->getDazuView(), nullptr);
    // There is nothing left to compare; the call only has to return without touching the destroyed
    // view.
    inspector->performAction(GNAction::createWithName(gn("SVTakeCountAction")));
}

TEST_F(Inspector, RegisteredUnderItsSuperclass)
{
    GNClassDescription* description = SVInspector::classDescription();
    EXPECT_STREQ(description->getClassname()->getCString(), "SVInspector");
    EXPECT_STREQ(description->getSuperClassname()->getCString(), "GNViewController");
    EXPECT_EQ(makeInspector()->getInspectorType(), 7);
    EXPECT_EQ(SVInspector::create()->getInspectorType(), 0);
}

TEST_F(Inspector, WindowControllersReachItByName)
{
    CountingInspector* inspector = makeInspector();
    ReceivingDazuView* dazuView = ReceivingDazuView::create();
    // Asserted, so that no invocation is tried on a selector the class does not know.
    ASSERT_TRUE(inspector->respondsToSelector("setDazuView"));
    ASSERT_TRUE(inspector->respondsToSelector("refreshWithFlag"));
    // In the signature, v is the void result and @ an object argument; the b used below is a bool.
    GNMethodInvocation::createWithTargetSelectorAndSignature(inspector, "setDazuView", "v@", dazuView)->invoke();
    EXPECT_EQ(inspector->getDazuView(), dazuView);
    // Both flags are sent, so a refresh that ignored its argument would show up in the list.
    for (const bool full : { false, true })
        GNMethodInvocation::createWithTargetSelectorAndSignature(inspector, "refreshWithFlag", "vb", full)->invoke();
    EXPECT_EQ(inspector->refreshes, std::vector<bool>({ false, true }));
}
