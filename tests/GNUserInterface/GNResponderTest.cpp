#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNView.h"
#include "GNUserInterface/GNViewController.h"
#include "GNUserInterface/GNWindow.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Who performed which action, in order.
std::vector<std::string>& performed()
{
    static std::vector<std::string> list;
    return list;
}

} // namespace

// One class per link of the chain, each with an action method of its own;
// the leaf counts how often its by-name dispatcher is asked.
class LeafView : public GNView {
    GN_DECLARE_CLASS(LeafView)
public:
    void leafAction(GNAction*) { performed().push_back("leaf"); }
    // Raises every time; the superview has a method of the same name.
    void explodingAction(GNAction*)
    {
        performed().push_back("leaf explodes");
        GNException::raiseWithFormat("GNTestException", "the action fails");
    }
    GNPerformResult performSelectorWithArguments(const char* selector, GNInvocationArguments* arguments) override
    {
        ++dispatches;
        return GNView::performSelectorWithArguments(selector, arguments);
    }
    int dispatches = 0;
};

GN_DEFINE_CLASS(LeafView, GNView)
{
    declaration.method("leafAction", &LeafView::leafAction).method("explodingAction", &LeafView::explodingAction);
}

class SuperView : public GNView {
    GN_DECLARE_CLASS(SuperView)
public:
    void superAction(GNAction*) { performed().push_back("superview"); }
    void explodingAction(GNAction*) { performed().push_back("superview takes over"); }
};

GN_DEFINE_CLASS(SuperView, GNView)
{
    declaration.method("superAction", &SuperView::superAction).method("explodingAction", &SuperView::explodingAction);
}

class ChainRootView : public GNRootView {
    GN_DECLARE_CLASS(ChainRootView)
public:
    void rootAction(GNAction*) { performed().push_back("root view"); }
};

GN_DEFINE_CLASS(ChainRootView, GNRootView)
{
    declaration.method("rootAction", &ChainRootView::rootAction);
}

class ChainWindow : public GNWindow {
    GN_DECLARE_CLASS(ChainWindow)
public:
    void windowAction(GNAction*) { performed().push_back("window"); }
};

GN_DEFINE_CLASS(ChainWindow, GNWindow)
{
    declaration.method("windowAction", &ChainWindow::windowAction);
}

class ChainController : public GNViewController {
    GN_DECLARE_CLASS(ChainController)
public:
    void controllerAction(GNAction*) { performed().push_back("controller"); }
};

GN_DEFINE_CLASS(ChainController, GNViewController)
{
    declaration.method("controllerAction", &ChainController::controllerAction);
}

class ChainApplication : public GNApplication {
    GN_DECLARE_CLASS(ChainApplication)
public:
    void applicationAction(GNAction*) { performed().push_back("application"); }
};

GN_DEFINE_CLASS(ChainApplication, GNApplication)
{
    declaration.method("applicationAction", &ChainApplication::applicationAction);
}

// Answers its one selected object; the other query answers through it.
class SelectingResponder : public GNResponder {
    GN_DECLARE_CLASS(SelectingResponder)
public:
    GNObject* getSelectedObject() override { return selected; }
    GNObject* selected = nullptr;
};

GN_DEFINE_CLASS(SelectingResponder, GNResponder) { }

// A responder whose next link is whatever pointer it was given.
class LinkedResponder : public GNResponder {
    GN_DECLARE_CLASS(LinkedResponder)
public:
    GNResponder* getNextResponder() override { return next; }
    GNResponder* next = nullptr;
};

GN_DEFINE_CLASS(LinkedResponder, GNResponder) { }

namespace {

// A top-level window with a controller, a root view and two levels of views:
// leaf in superview in root view.
class GNResponderTest : public WindowTest {
protected:
    GNApplication* makeApplication() override { return ChainApplication::allocAndInit().detach(); }

    void SetUp() override
    {
        WindowTest::SetUp();
        performed().clear();
        _controller = ChainController::allocAndInit().detach();
        _window = ChainWindow::allocAndInit().detach();
        _window->setRootView(ChainRootView::create());
        _window->createNativeWindowWithStyleMask(GNWindowStyleTopLevel | GNWindowStyleClosable);
        _window->setWindowController(_controller);
        _controller->setIsControllingWindow(true);
        _controller->setValueForKey(_window, str("window"));
        _superview = SuperView::create();
        _leaf = LeafView::create();
        _window->addView(_superview);
        _superview->addSubview(_leaf);
    }

    void TearDown() override
    {
        _controller->close();
        _controller->release();
        _window->release();
        WindowTest::TearDown();
    }

    void perform(GNResponder* responder, const char* name)
    {
        responder->performAction(GNAction::createWithName(str(name)));
    }

    ChainController* _controller = nullptr;
    ChainWindow* _window = nullptr;
    SuperView* _superview = nullptr;
    LeafView* _leaf = nullptr;
};

using Performed = std::vector<std::string>;

} // namespace

TEST_F(GNResponderTest, AnActionTravelsTheChainToTheFirstResponderThatHasItsMethod)
{
    // The chain, link by link.
    EXPECT_EQ(_leaf->getNextResponder(), _superview);
    EXPECT_EQ(_superview->getNextResponder(), _window->getRootView());
    EXPECT_EQ(_window->getRootView()->getNextResponder(), _window);
    EXPECT_EQ(_window->getNextResponder(), _controller);
    EXPECT_EQ(_controller->getNextResponder(), application);
    EXPECT_EQ(application->getNextResponder(), nullptr);

    const char* kNames[] = { "leafAction", "superAction", "rootAction", "windowAction", "controllerAction",
        "applicationAction" };
    for (const char* name : kNames)
        perform(_leaf, name);
    EXPECT_EQ(performed(), (Performed { "leaf", "superview", "root view", "window", "controller", "application" }));

    // Every class below the one that took an action now knows it does not
    // take it.
    GNString* applicationAction = str("applicationAction");
    for (GNClassDescription* description : { LeafView::classDescription(), SuperView::classDescription(),
             ChainRootView::classDescription(), ChainWindow::classDescription(),
             ChainController::classDescription() }) {
        SCOPED_TRACE(textOf(description->getClassname()));
        EXPECT_TRUE(description->isUnhandledActionName(applicationAction));
    }
    EXPECT_FALSE(ChainApplication::classDescription()->isUnhandledActionName(applicationAction));
    EXPECT_FALSE(SuperView::classDescription()->isUnhandledActionName(str("superAction")));
}

TEST_F(GNResponderTest, AClassThatDoesNotRespondIsAskedOnceAndTheEndOfTheChainIsLogged)
{
    LogCapture log;
    int before = _leaf->dispatches;
    perform(_leaf, "nobodysAction");
    EXPECT_EQ(_leaf->dispatches, before + 1);
    EXPECT_EQ(log.count("Action nobodysAction not handled"), 1);
    EXPECT_TRUE(LeafView::classDescription()->isUnhandledActionName(str("nobodysAction")));
    EXPECT_TRUE(ChainApplication::classDescription()->isUnhandledActionName(str("nobodysAction")));

    // Another leaf of the same class passes the name on without asking.
    LeafView* other = LeafView::create();
    _superview->addSubview(other);
    perform(other, "nobodysAction");
    EXPECT_EQ(other->dispatches, 0);
    EXPECT_EQ(log.count("Action nobodysAction not handled"), 2);
    EXPECT_TRUE(performed().empty());

    // A responder at the end of a chain of its own logs and does nothing else
    // (the zoom and scroll actions every view takes are not such actions).
    LeafView* alone = LeafView::create();
    perform(alone, "GNZoomAll");
    EXPECT_EQ(log.count("Action GNZoomAll not handled"), 1);
    EXPECT_EQ(raisedBy([&] { alone->performAction(GNAction::create()); }).name, "GNAssertionException");
}

TEST_F(GNResponderTest, AnActionMethodThatRaisesIsReportedStaysInUseAndPassesTheActionOn)
{
    LogCapture log;
    perform(_leaf, "explodingAction");
    perform(_leaf, "explodingAction");
    // Both times the leaf's own method ran first; its failure passed the
    // action on, and the superview performed it.
    EXPECT_EQ(performed(),
        (Performed { "leaf explodes", "superview takes over", "leaf explodes", "superview takes over" }));
    EXPECT_FALSE(LeafView::classDescription()->isUnhandledActionName(str("explodingAction")));
    EXPECT_EQ(log.count("Exception GNTestException in action explodingAction of LeafView: the action fails"), 2);
    EXPECT_EQ(log.count("not handled"), 0);
}

TEST_F(GNResponderTest, ValidationAsksTheChainAndStopsAtAFreedLink)
{
    // Windows validate miniaturising by their zoom box; the application its
    // own names; the rest of the chain passes on.
    EXPECT_FALSE(_leaf->validateAction(str("GNMiniaturizeWindow")));
    EXPECT_TRUE(_leaf->validateAction(str("GNCloseWindow")));  // the window's controller
    EXPECT_TRUE(_leaf->validateAction(str("GNProvokeExceptionAction")));  // the application
    EXPECT_FALSE(_leaf->validateAction(str("nobodysAction")));

    LinkedResponder* linked = LinkedResponder::create();
    GNResponder* freed = GNResponder::allocAndInit().detach();
    linked->next = freed;
    EXPECT_FALSE(linked->validateAction(str("GNProvokeExceptionAction")));
    freed->release();
    LogCapture log;
    EXPECT_FALSE(linked->validateAction(str("GNProvokeExceptionAction")));
    linked->next = application;
    EXPECT_TRUE(linked->validateAction(str("GNProvokeExceptionAction")));
}

TEST_F(GNResponderTest, TheSelectionQueriesAnswerThroughEachOther)
{
    SelectingResponder* selecting = SelectingResponder::create();
    GNObject* object = GNObject::create();
    selecting->selected = object;
    GNList* list = selecting->getSelectedObjects();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->getCount(), 1);
    EXPECT_EQ(list->getObjectAtIndex(0), object);
    EXPECT_EQ(selecting->getSelectedObject(), object);
    selecting->selected = nullptr;
    EXPECT_EQ(selecting->getSelectedObjects(), nullptr);

    // Plain responders end at the end of their chain.
    GNResponder* plain = GNResponder::create();
    EXPECT_EQ(plain->getSelectedObject(), nullptr);
    EXPECT_EQ(plain->getSelectedObjects(), nullptr);
}

TEST_F(GNResponderTest, AViewsControllerStandsBetweenTheViewAndItsSuperview)
{
    GNList* previous = _window->getPreviousResponders();
    ASSERT_EQ(previous->getCount(), 1);
    EXPECT_EQ(previous->getObjectAtIndex(0), _window->getRootView());
    GNList* ofSuperview = _superview->getPreviousResponders();
    ASSERT_EQ(ofSuperview->getCount(), 1);
    EXPECT_EQ(ofSuperview->getObjectAtIndex(0), _leaf);
    // A view's controller comes after the view's subviews.
    GNViewController* viewController = GNViewController::create();
    viewController->insertViewIntoView(_superview, 0, 0, 10, 10);
    ofSuperview = _superview->getPreviousResponders();
    ASSERT_EQ(ofSuperview->getCount(), 2);
    EXPECT_EQ(ofSuperview->getObjectAtIndex(1), viewController);
    EXPECT_EQ(viewController->getView()->getNextResponder(), viewController);
    EXPECT_EQ(viewController->getNextResponder(), _superview);
    viewController->disconnect();
    EXPECT_EQ(viewController->getView()->getNextResponder(), _superview);
    EXPECT_EQ(_superview->getPreviousResponders()->getCount(), 2);  // the leaf and the controller's view
}
