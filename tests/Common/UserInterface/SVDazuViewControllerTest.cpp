// The melody windows' controller and its tool-bar logic on the headless
// display: the tool bar and the inspectors laid out above the melody view,
// the inspectors made by class name and kept per window, the pitch-snap and
// quantize pull-downs and the pictures of the quantize face.
#include "Common/UserInterface/SVDazuViewController.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/UserInterface/SVArrangementDocument.h"
#include "Common/UserInterface/SVDazuView.h"
#include "Common/UserInterface/SVDazuViewControllerLogic.h"
#include "Common/UserInterface/SVEditorController.h"
#include "Common/UserInterface/SVEditorView.h"
#include "Common/UserInterface/SVInspector.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNOwned.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNDictionary.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNControl.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNPullDownButton.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNToolBoxView.h"
#include "GNUserInterface/GNWindow.h"
#include "GNUserInterface/GNUIDLoader.h"
#include "Platform/PlatformProcess.h"
#include "Platform/PlatformSurface.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/TestPreferences.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

// An inspector of the window: a view of the size the test gives it, counting
// how often the window refreshes it and which melody view it was given.
class FixtureInspector : public GNViewController {
    // The tests never build this class directly. They pass its name to the controller, which makes
    // the inspector from that name, so the class has to be declared to the runtime here and
    // defined with the macro below.
    GN_DECLARE_CLASS(FixtureInspector)
public:
    void createView() override
    {
        // The base call comes first because getView has to return a view before it can be sized.
        // 200 by 40 is only the starting size: layout tests set their own frame size before
        // showing the inspector.
        GNViewController::createView();
        getView()->setFrameSize(200, 40);
    }
    // Keeps a plain pointer without owning the view. The tests compare it with the controller's
    // melody view to see that the inspector was attached.
    void setDazuView(SVDazuView* view) { dazuView = view; }
    // Counts instead of drawing, so a test can tell that showing an inspector that is already
    // shown refreshes it once more.
    void refresh() { ++refreshes; }
    SVDazuView* dazuView = nullptr;
    int refreshes = 0;
};

GN_DEFINE_CLASS(FixtureInspector, GNViewController)
{
    // Registers both methods under their names. No test calls either one itself, so a melody view
    // or a count seen in an inspector came from the controller. Keep the strings equal to the
    // method names.
    declaration.method("setDazuView", &FixtureInspector::setDazuView);
    declaration.method("refresh", &FixtureInspector::refresh);
}

// A second and a third kind, so that several are installed at once.
class OtherFixtureInspector : public FixtureInspector {
    GN_DECLARE_CLASS(OtherFixtureInspector)
};
// The empty body adds no methods of its own. The class differs from its base by name alone, and
// that is enough, since inspectors are kept and looked up by exact class name.
GN_DEFINE_CLASS(OtherFixtureInspector, FixtureInspector) { }

class ThirdFixtureInspector : public FixtureInspector {
    GN_DECLARE_CLASS(ThirdFixtureInspector)
};
GN_DEFINE_CLASS(ThirdFixtureInspector, FixtureInspector) { }

// A note editor kind of its own (as the definition editor and the
// instrument's phrase editor are).
class DerivedEditorView : public SVEditorView {
    // Adds no behaviour. It exists so that a test can tell "is exactly SVEditorView" from "is some
    // kind of SVEditorView".
    GN_DECLARE_CLASS(DerivedEditorView)
};
GN_DEFINE_CLASS(DerivedEditorView, SVEditorView) { }

// A bare melody window: a scroll view with the melody view of the class
// the test names, in a window of the given content width.
class BareMelodyController : public SVDazuViewController {
    // The class name is part of what is tested: the preference keys for shown inspectors begin
    // with "BareMelodyController_Shows_", so renaming the class breaks the tests that spell out
    // those keys. The using-declaration at the end lets the tests read the scroll view's frame.
    GN_DECLARE_CLASS(BareMelodyController)
public:
    // Must run once before a test uses the window. viewClass has to name a registered class
    // derived from SVDazuView, because the result of the cast is used at once. width is the
    // content width the layout figures are worked out from; the height is fixed at 500.
    void build(const char* viewClass, float width)
    {
        createWindowWithStyle(0);
        getWindow()->setContentSize(GNSize { width, 500 });
        GNScrollView* scrollView = GNScrollView::create();
        scrollView->setFrame(0, 0, width, 500);
        GNOwned<GNObject> made(createObjectWithClassName(viewClass));
        auto* view = dynamic_cast<SVDazuView*>(made.get());
        view->setFrame(0, 0, width, 500);
        // The controller gets its melody view and the window its scroll view before createWindow
        // and createToolBar run, so both steps find the views in place.
        setDazuView(view);
        scrollView->setDocumentView(view);
        getWindow()->addView(scrollView);
        // The qualified name calls exactly this class's createWindow, without virtual dispatch.
        // The window itself was already made above, by createWindowWithStyle.
        SVDazuViewController::createWindow();
        createToolBar();
    }
    using SVDazuViewController::getScrollView;
};
GN_DEFINE_CLASS(BareMelodyController, SVDazuViewController) { }

namespace {

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

GNAction* actionNamed(const char* name)
{
    return GNAction::createWithName(str(name));
}

// An action as the menu item sends it.
GNAction* itemAction(GNMenuItem* item)
{
    // The action carries the item's own action name together with the item, so a handler can read
    // the tag of the chosen item. An action from actionNamed has no item set.
    GNAction* action = GNAction::createWithName(item->getActionName());
    action->setMenuItem(item);
    return action;
}

// The exception's name the call raised; empty when none.
template <typename Call>
std::string raisedBy(Call call)
{
    // The name is copied into a std::string inside the handler, so the result does not depend on
    // the exception object afterwards. Comparing with "" therefore checks that nothing was raised.
    std::string raised;
    GN_DURING
        call();
    GN_HANDLER
        raised = textOf(localException->getName());
    GN_ENDHANDLER
    return raised;
}

// Holds what the tests share: the test preferences, the bare windows and at most one document at a
// time. Bare windows pile up until the end of a test, whereas a test that opens several editor
// windows closes and drops each document before making the next.
class MelodyWindowTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // Runs before any controller is made, so that windows built in the test read and write the
        // test preferences.
        preferences = useTestPreferences();
    }
    void TearDown() override
    {
        // The order matters: bare windows are closed while their controllers are still held, then
        // the document's windows, then the document itself. The references are dropped before the
        // base class tears down what the windows ran on.
        for (GNRef<SVDazuViewController>& controller : controllers)
            controller->close();
        controllers.clear();
        // A test that opens no editor window has no document, and one that resets it in its loop
        // leaves none behind, so the null check is needed.
        if (document) {
            document->closeAllWindows();
            document->close();
        }
        document.reset();
        WindowTest::TearDown();
    }

    BareMelodyController* bareWindow(const char* viewClass = "SVEditorView", float width = 900)
    {
        GNOwned<BareMelodyController> controller = BareMelodyController::allocAndInit();
        controller->build(viewClass, width);
        // The vector's reference keeps the controller alive after the local owner goes out of
        // scope. The plain pointer returned stays good until TearDown clears the vector, even when
        // further windows are built.
        controllers.push_back(controller.get());
        return controller.get();
    }

    // The note editor window of a new arrangement document.
    SVEditorController* editorWindow()
    {
        // Replaces the document held before without closing it. A test that calls this in a loop
        // therefore calls closeAllWindows, close and reset at the end of each round.
        document = SVArrangementDocument::create();
        return document->createEditorController(nullptr);
    }

    GNPreferences* preferences = nullptr;
    std::vector<GNRef<SVDazuViewController>> controllers;
    GNRef<SVArrangementDocument> document;
};

// --- Tool bar and layout --------------------------------------------------------

TEST_F(MelodyWindowTest, TheScrollViewStartsUnderTheToolBarAndTheInspectors)
{
    // Tops follow from a margin of 12 and a tool bar row 20 high. With the bar alone the row lies
    // at 12 and the scroll view at 12 + 20 + 12 = 44. With an inspector above, the row starts 12
    // under the inspector's bottom edge, which is counted one pixel less than its height.
    const struct {
        const char* what;
        bool toolBar;
        float inspectorHeight;  // 0: no inspector
        float top;
    } cases[] = {
        { "nothing above", false, 0, 12 },
        { "the tool bar", true, 0, 44 },
        // bottom 12 + 50 - 1 = 61, the row at 73, the view 32 under it
        { "an inspector and the tool bar", true, 50, 105 },
        // an inspector 30 high alone: bottom 41, the view at 53
        { "an inspector", false, 30, 53 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BareMelodyController* controller = bareWindow();
        if (c.inspectorHeight > 0) {
            // getInspector makes the inspector without showing it, so its height can be set before
            // it takes part in the layout.
            controller->getInspector(str("FixtureInspector"))->getView()->setFrameSize(100, c.inspectorHeight);
            controller->setShowsInspector(str("FixtureInspector"), true);
        }
        controller->setShowsToolBar(c.toolBar);
        // Called outright because setShowsToolBar lays out only when the state changes, and in the
        // rows without a tool bar it may not change.
        controller->layoutViews();
        const GNRect frame = controller->getScrollView()->getFrame();
        EXPECT_FLOAT_EQ(frame.origin.y, c.top);
        EXPECT_FLOAT_EQ(frame.origin.x, -1);
        EXPECT_FLOAT_EQ(frame.size.width, 902);
        // The frame reaches one pixel past the window at the left, right and bottom: x runs from
        // -1 to 901 in a window 900 wide, and the bottom lies at 501. With a top of 44 the height
        // is 457.
        EXPECT_FLOAT_EQ(frame.size.height, 500 - c.top + 1);
        if (c.toolBar) {
            // The tool box at the row's start, the accessory area the rest.
            const GNRect box = controller->getToolBoxView()->getFrame();
            const GNRect accessory = controller->getToolBarFrame();
            EXPECT_FLOAT_EQ(box.origin.x, 12);
            EXPECT_FLOAT_EQ(box.origin.y, c.top - 32);
            EXPECT_FLOAT_EQ(accessory.origin.x, 12 + box.size.width + 12);
            // The row is 900 - 2 * 12 = 876 wide, and the accessory area takes what the tool box
            // and a gap of 12 leave. With a tool box 200 wide it would start at 224, be 664 wide
            // and end at 888, 12 short of the window's edge.
            EXPECT_FLOAT_EQ(accessory.size.width, 876 - (box.size.width + 12));
            EXPECT_FLOAT_EQ(accessory.size.height, 20);
        }
    }
}

// Setting the state the bar already has must do no work. The test spoils both results of the first
// show, the scroll view's frame and the stored flag, and expects the second show to leave them
// spoiled.
TEST_F(MelodyWindowTest, ShowingTheToolBarTwiceLaysOutAndStoresOnce)
{
    BareMelodyController* controller = bareWindow();
    GNString* key = str("SVShowsToolBar");
    controller->setShowsToolBar(true);
    EXPECT_TRUE(preferences->getBoolForKey(key));
    EXPECT_NE(controller->getToolBoxView()->getSuperview(), nullptr);
    EXPECT_NE(controller->getToolBarAccessoryView()->getSuperview(), nullptr);
    // Moved and stored otherwise behind the controller's back: a second
    // show touches neither.
    controller->getScrollView()->setFrame(5, 300, 100, 100);
    preferences->setObjectForKey(GNNumber::createWithBool(false), key);
    controller->setShowsToolBar(true);
    EXPECT_FLOAT_EQ(controller->getScrollView()->getFrame().origin.y, 300);
    EXPECT_FALSE(preferences->getBoolForKey(key));
    // Hiding takes both out and stores again.
    controller->setShowsToolBar(false);
    EXPECT_EQ(controller->getToolBoxView()->getSuperview(), nullptr);
    EXPECT_EQ(controller->getToolBarAccessoryView()->getSuperview(), nullptr);
    // With the bar gone and no inspector shown, the scroll view moves up to the bare margin, which
    // also shows that hiding lays out again.
    EXPECT_FLOAT_EQ(controller->getScrollView()->getFrame().origin.y, 12);
    EXPECT_FALSE(preferences->getBoolForKey(key));
    controller->setShowsToolBar(true);
    EXPECT_TRUE(preferences->getBoolForKey(key));
}

// Showing the bar makes the melody view show the inspector of its tool, and hiding it undoes that.
// Two rounds run on the same window to see that the bar can come back after its inspector was
// taken away.
TEST_F(MelodyWindowTest, TheToolBarShowsTheInspectorOfTheCurrentToolInItsAccessoryArea)
{
    const struct {
        const char* viewClass;
        bool makesInspectors;  // a melody view that is no note editor makes none
    } cases[] = { { "SVEditorView", true }, { "SVDazuView", false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.viewClass);
        BareMelodyController* controller = bareWindow(c.viewClass);
        SVDazuView* view = controller->getDazuView();
        // A tool other than 0 is set first, so that the return to tool 0 on hiding can be seen. In
        // the second round the view starts from tool 0 and a note editor still gets an inspector.
        view->setTool(6, nullptr);
        EXPECT_FALSE(view->isShowingInspector());
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round == 0 ? "shown" : "shown again");
            controller->setShowsToolBar(true);
            // The flag turns true even for the plain melody view, which makes no inspector. Code
            // reading it must still check getInspector for null.
            EXPECT_TRUE(view->isShowingInspector());
            if (c.makesInspectors) {
                SVInspector* inspector = view->getInspector();
                ASSERT_NE(inspector, nullptr);
                ASSERT_TRUE(inspector->hasView());
                EXPECT_NE(inspector->getView()->getSuperview(), nullptr);
                // Over the accessory area: its left edge and width, centred
                // on the row when taller.
                // It fills the accessory area and moves with it.
                EXPECT_EQ(inspector->getView()->getSuperview(), controller->getToolBarAccessoryView());
                const GNRect area = controller->getToolBarFrame();
                const GNRect frame = inspector->getView()->getFrame();
                // The frame is in the accessory area's own coordinates, so it starts at 0 and not
                // at the area's place in the window.
                EXPECT_FLOAT_EQ(frame.origin.x, 0);
                EXPECT_FLOAT_EQ(frame.size.width, area.size.width);
                // Middles are compared, not edges, because an inspector may be taller than the row
                // of 20: one 28 high would start at -4. The tolerance of 1 leaves room for odd
                // heights.
                EXPECT_NEAR(frame.origin.y + frame.size.height / 2, area.size.height / 2, 1);
            } else {
                EXPECT_EQ(view->getInspector(), nullptr);
            }
            // Hidden with the bar: the inspector goes and the view returns to
            // the select tool.
            GNRef<SVInspector> shown = view->getInspector();
            // The reference taken just before keeps the inspector alive while the view lets go of
            // it, so that its view can still be asked for a superview afterwards.
            controller->setShowsToolBar(false);
            EXPECT_FALSE(view->isShowingInspector());
            EXPECT_EQ(view->getInspector(), nullptr);
            if (shown)
                EXPECT_EQ(shown->getView()->getSuperview(), nullptr);
            EXPECT_EQ(view->getTool(), 0);
        }
    }
}

// Inspectors are placed from left to right with gaps of 12, and a new row starts 12 under the one
// before: 12 + 40 + 12 = 64. In the last case 876 - 464 - 12 leaves exactly 400, and an inspector
// 400 wide still wraps, so the room left must be greater than the width.
TEST_F(MelodyWindowTest, ATooWideInspectorStartsANewRow)
{
    const struct {
        const char* what;
        float windowWidth;
        float widths[3];
        GNPoint origins[3];
    } cases[] = {
        // 876 wide: 500 leaves 364, too little for 400; 300 fits after it
        { "second wraps", 900, { 500, 400, 300 }, { { 12, 12 }, { 12, 64 }, { 424, 64 } } },
        // all three in one row
        { "one row", 1400, { 500, 400, 300 }, { { 12, 12 }, { 524, 12 }, { 936, 12 } } },
        // a remaining width equal to the next width is not enough
        { "exact width wraps", 900, { 464, 400, 100 }, { { 12, 12 }, { 12, 64 }, { 424, 64 } } },
    };
    // Three different classes are needed because the controller keeps one inspector per class
    // name. Showing the same name three times would install only one.
    const char* names[] = { "FixtureInspector", "OtherFixtureInspector", "ThirdFixtureInspector" };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BareMelodyController* controller = bareWindow("SVEditorView", c.windowWidth);
        for (int i = 0; i < 3; ++i) {
            // The size is set before the inspector is shown, since showing it does the layout and
            // no layoutViews call follows here.
            controller->getInspector(str(names[i]))->getView()->setFrameSize(c.widths[i], 40);
            controller->setShowsInspector(str(names[i]), true);
        }
        ASSERT_EQ(controller->getInstalledInspectors()->getCount(), 3);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(names[i]);
            const GNRect frame = controller->getInspector(str(names[i]))->getView()->getFrame();
            EXPECT_FLOAT_EQ(frame.origin.x, c.origins[i].x);
            EXPECT_FLOAT_EQ(frame.origin.y, c.origins[i].y);
            EXPECT_FLOAT_EQ(frame.size.width, c.widths[i]);
        }
    }
}

// --- Inspectors -----------------------------------------------------------------

TEST_F(MelodyWindowTest, AnInspectorIsMadeOnceAttachedAndShownOnce)
{
    // getInspector alone makes the inspector and hands it the melody view, but does not show it or
    // change what is installed. Asking again returns the same object.
    BareMelodyController* controller = bareWindow();
    GNString* name = str("FixtureInspector");
    auto* inspector = dynamic_cast<FixtureInspector*>(controller->getInspector(name));
    ASSERT_NE(inspector, nullptr);
    EXPECT_EQ(controller->getInspector(name), inspector);
    EXPECT_EQ(inspector->dazuView, controller->getDazuView());
    EXPECT_FALSE(controller->isShowingInspector(name));

    controller->setShowsInspector(name, true);
    // The count is remembered and not fixed, because the test only asks that showing refreshes at
    // least once and that a repeated show refreshes further.
    const int refreshes = inspector->refreshes;
    EXPECT_GE(refreshes, 1);
    controller->setShowsInspector(name, true);
    EXPECT_EQ(controller->getInstalledInspectors()->getCount(), 1);
    EXPECT_TRUE(controller->isShowingInspector(name));
    EXPECT_GT(inspector->refreshes, refreshes);  // refreshed even so
    // Only the exact class counts as shown.
    EXPECT_FALSE(controller->isShowingInspector(str("GNViewController")));
    EXPECT_TRUE(preferences->getBoolForKey(str("BareMelodyController_Shows_FixtureInspector")));

    controller->setShowsInspector(name, false);
    EXPECT_EQ(controller->getInstalledInspectors()->getCount(), 0);
    EXPECT_EQ(inspector->getView()->getSuperview(), nullptr);
    EXPECT_FALSE(preferences->getBoolForKey(str("BareMelodyController_Shows_FixtureInspector")));
}

// A name that yields no inspector is passed over quietly: nothing is installed and no preference
// is written. Asking for the frame of an inspector that exists but is not installed raises
// instead, so callers must install it first.
TEST_F(MelodyWindowTest, UnknownInspectorsAndUninstalledFramesAreRefused)
{
    BareMelodyController* controller = bareWindow();
    EXPECT_EQ(controller->getInspector(str("NoSuchInspectorClass")), nullptr);
    controller->setShowsInspector(str("NoSuchInspectorClass"), true);
    EXPECT_EQ(controller->getInstalledInspectors()->getCount(), 0);
    EXPECT_EQ(preferences->getObjectForKey(str("BareMelodyController_Shows_NoSuchInspectorClass")), nullptr);
    // A class that is no view controller is no inspector either.
    EXPECT_EQ(controller->getInspector(str("GNNumber")), nullptr);

    GNViewController* hidden = controller->getInspector(str("FixtureInspector"));
    EXPECT_EQ(raisedBy([&] { controller->getFrameForViewController(hidden); }), "GNInternalInconsistencyException");
    controller->setShowsInspector(str("FixtureInspector"), true);
    // The same inspector gets a frame once it is installed, so the exception above came from its
    // state and not from its kind.
    EXPECT_EQ(raisedBy([&] { controller->getFrameForViewController(hidden); }), "");
}

// Restoring goes through the names it is given and shows those whose flag is stored as true. The
// key is the controller's class name, "_Shows_" and the inspector's class name, so windows of
// different controller classes keep separate settings.
TEST_F(MelodyWindowTest, ShownInspectorsComeBackFromTheirPreferences)
{
    preferences->setObjectForKey(GNNumber::createWithBool(true), str("BareMelodyController_Shows_OtherFixtureInspector"));
    preferences->setObjectForKey(GNNumber::createWithBool(false), str("BareMelodyController_Shows_FixtureInspector"));
    BareMelodyController* controller = bareWindow();
    controller->restoreShownInspectors(GNList::createWithObjects(str("FixtureInspector"), str("OtherFixtureInspector")));
    EXPECT_FALSE(controller->isShowingInspector(str("FixtureInspector")));
    EXPECT_TRUE(controller->isShowingInspector(str("OtherFixtureInspector")));
    EXPECT_EQ(textOf(controller->getShowsPreferenceKey(str("SVInspectorMidiSend"))),
        "BareMelodyController_Shows_SVInspectorMidiSend");
}

// Uses the program's real inspectors in place of the fixtures. Each toggle must install its
// inspector, leave the other one alone and store the new state under the inspector's key.
TEST_F(MelodyWindowTest, TheMidiAndAlgorithmTogglesShowTheirInspectors)
{
    // The inspectors' definitions lie beside the program.
    const std::string program = PlatformProcess::getProgramPath();
    GNUIDLoader::addSearchPath(GNFilePath::createWithPosixPath(
        str((program.substr(0, program.rfind('/')) + "/Resources").c_str())));
    BareMelodyController* controller = bareWindow();
    const struct {
        const char* action;
        const char* inspector;
    } toggles[] = {
        { "SVToggleShowMidiIOAction", "SVInspectorMidiSend" },
        { "SVToggleShowAlgorithmAction", "SVInspectorPlayAlgo" },
    };
    // The number of inspectors expected on show. It runs 1, 2 while they are toggled on and 1, 0
    // while they are toggled off, so a toggle that also touched the other inspector would be
    // noticed.
    int32_t shown = 0;
    for (const auto& toggle : toggles) {
        SCOPED_TRACE(toggle.action);
        EXPECT_TRUE(controller->validateAction(str(toggle.action)));
        controller->performAction(actionNamed(toggle.action));
        EXPECT_EQ(controller->getInstalledInspectors()->getCount(), ++shown);
        EXPECT_TRUE(controller->isShowingInspector(str(toggle.inspector)));
        const std::string key = std::string("BareMelodyController_Shows_") + toggle.inspector;
        EXPECT_TRUE(preferences->getBoolForKey(str(key.c_str())));
    }
    // A second toggle hides each again and stores that.
    for (const auto& toggle : toggles) {
        SCOPED_TRACE(toggle.action);
        controller->performAction(actionNamed(toggle.action));
        EXPECT_EQ(controller->getInstalledInspectors()->getCount(), --shown);
        EXPECT_FALSE(controller->isShowingInspector(str(toggle.inspector)));
        const std::string key = std::string("BareMelodyController_Shows_") + toggle.inspector;
        EXPECT_FALSE(preferences->getBoolForKey(str(key.c_str())));
    }
}

// The correction tool is offered only when the melody view's class is exactly SVEditorView, so a
// derived editor does not inherit it. The quantize toggle is checked alongside, as an action that
// stays valid for all three classes.
TEST_F(MelodyWindowTest, OnlyTheNoteEditorItselfCorrectsDefinitions)
{
    const struct {
        const char* viewClass;
        bool enabled;
    } cases[] = {
        { "SVEditorView", true },
        { "DerivedEditorView", false },  // a subclass of the note editor
        { "SVDazuView", false },         // a melody view that is no note editor
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.viewClass);
        BareMelodyController* controller = bareWindow(c.viewClass);
        EXPECT_EQ(controller->validateAction(str("SVToggleCorrectDefinitionToolAction")), c.enabled);
        EXPECT_TRUE(controller->validateAction(str("GMToggleQuantizeAction")));
    }
}

// build is left out on purpose: the controller has no window and no tool bar, and asking for the
// bar's frame raises instead of answering with an empty rectangle.
TEST_F(MelodyWindowTest, TheToolBarFrameNeedsAnAccessoryArea)
{
    GNOwned<BareMelodyController> controller = BareMelodyController::allocAndInit();
    EXPECT_EQ(raisedBy([&] { controller->getToolBarFrame(); }), "GNNotImplementedException");
}

// --- Pull-downs -------------------------------------------------------------------

TEST_F(MelodyWindowTest, TheEditorWindowHasItsToolBarAndPullDowns)
{
    // Uses the real editor window, where the controller installs the tool bar and both pull-downs
    // itself. The pull-downs lie in the scroll view and take their sizes from its rulers.
    SVEditorController* controller = editorWindow();
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(controller->showsToolBar());
    GNToolBoxView* toolBox = controller->getToolBoxView();
    ASSERT_NE(toolBox, nullptr);
    EXPECT_EQ(toolBox->getToolBox(), controller->getEditorView()->getToolBox());
    EXPECT_NE(toolBox->getSuperview(), nullptr);
    auto* scrollView = dynamic_cast<GNScrollView*>(controller->getEditorView()->getEnclosingScrollView());
    EXPECT_FLOAT_EQ(scrollView->getFrame().origin.y, 44);

    SVDazuViewControllerLogic* logic = controller->getLogic();
    GNPullDownButton* pitchSnap = logic->getPitchSnapPullDown();
    GNPullDownButton* quantize = logic->getQuantizePullDown();
    ASSERT_NE(pitchSnap, nullptr);
    ASSERT_NE(quantize, nullptr);
    EXPECT_EQ(pitchSnap->getSuperview(), scrollView);
    EXPECT_EQ(quantize->getSuperview(), scrollView);
    EXPECT_FLOAT_EQ(pitchSnap->getFrame().size.width, scrollView->getVerticalRulerView()->getFrame().size.width);
    EXPECT_FLOAT_EQ(quantize->getFrame().size.height, scrollView->getHorizontalRulerView()->getFrame().size.height);
    EXPECT_TRUE(quantize->sendsActionOnClick());
    EXPECT_EQ(textOf(quantize->getActionName()), "GMToggleQuantizeAction");

    GNMenu* menu = quantize->getMenu();
    ASSERT_NE(menu, nullptr);
    const char* titles[] = { "Bar", "1/4", "1/4 T", "1/8", "1/8 T", "1/16", "1/16 T", "1/32", "1/32 T", "Seconds",
        "SMPTE" };
    // Tags are the item's index plus one, 1 to 11 for the grids and clock times and 13 for
    // "Autostretch". The item at index 11 is counted here but not looked at.
    ASSERT_EQ(menu->getNumberOfItems(), 13);
    for (int32_t i = 0; i < 11; ++i) {
        SCOPED_TRACE(titles[i]);
        EXPECT_EQ(textOf(menu->getItemAtIndex(i)->getTitle()), titles[i]);
        EXPECT_EQ(menu->getItemAtIndex(i)->getTag(), i + 1);
        EXPECT_EQ(textOf(menu->getItemAtIndex(i)->getActionName()), "SVTakeQuantizeSizeAction");
    }
    EXPECT_EQ(textOf(menu->getItemAtIndex(12)->getTitle()), "Autostretch");
    EXPECT_EQ(menu->getItemAtIndex(12)->getTag(), 13);
    // The quarter checked, the face its picture.
    EXPECT_TRUE(menu->getItemAtIndex(1)->isChecked());
    // Comparing pointers works because pictures are cached per value and state. 3072 is the snap
    // size of a quarter, and the other grids scale from it: an eighth is 1536 and a quarter
    // triplet 3072 * 2 / 3 = 2048.
    EXPECT_EQ(quantize->getImage(), logic->getQuantizeImage(3072, controller->getEditorView()->isBeatSnapActive()));

    // "Autostretch" follows the document.
    controller->performAction(itemAction(menu->getItemAtIndex(12)));
    EXPECT_TRUE(document->isNoteAdaptionToTempoActive());
    EXPECT_TRUE(menu->getItemAtIndex(12)->isChecked());
    controller->performAction(itemAction(menu->getItemAtIndex(12)));
    EXPECT_FALSE(document->isNoteAdaptionToTempoActive());
    EXPECT_FALSE(menu->getItemAtIndex(12)->isChecked());
}

// Grid items set the snap size and return to display mode 0, while "Seconds" and "SMPTE" set mode
// 1 or 2 and leave the snap size as it was. Returning from clock time by a grid item therefore
// needs no separate step.
TEST_F(MelodyWindowTest, QuantizeItemsSetTheGridOrTheClockTime)
{
    const struct {
        const char* what;
        int32_t startMode;
        int32_t tag;
        int32_t mode;
        int32_t snap;  // with a snap of 1536 before
        int32_t checked;
    } cases[] = {
        { "seconds keep the snap", 0, 10, 1, 1536, 10 },
        { "SMPTE keeps the snap", 0, 11, 2, 1536, 11 },
        { "quarter triplets back from seconds", 1, 3, 0, 2048, 3 },
        { "a bar", 0, 1, 0, -1, 1 },
        { "thirty-second triplets", 2, 9, 0, 256, 9 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SVEditorController* controller = editorWindow();
        SVEditorView* editor = controller->getEditorView();
        // The starting snap of 1536 differs from each grid chosen in the table, so a snap size
        // that was kept can be told from one that was set.
        editor->setSnapQuanta(1536);
        editor->setTimeDisplayMode(c.startMode);
        GNMenu* menu = controller->getLogic()->getQuantizePullDown()->getMenu();
        // Tags start at 1 and indexes at 0, hence the subtraction: tag 3, quarter triplets, is the
        // item at index 2.
        controller->performAction(itemAction(menu->getItemAtIndex(c.tag - 1)));
        EXPECT_EQ(editor->getTimeDisplayMode(), c.mode);
        EXPECT_EQ(editor->getStoredSnapQuanta(), c.snap);
        // All eleven items are checked, not just the chosen one, so a tick left on the earlier
        // choice fails the test.
        for (int32_t i = 0; i < 11; ++i)
            EXPECT_EQ(menu->getItemAtIndex(i)->isChecked(), i + 1 == c.checked) << "item " << i + 1;
        document->closeAllWindows();
        document->close();
        document.reset();
    }
}

// The tag comes from the view's snap size alone here, as the display mode is never changed.
// Triplets have the tag after their straight grid, as 1536 gives 4 and 1024 gives 5. A size that
// matches no grid, 0 included, falls back to 2.
TEST_F(MelodyWindowTest, TheQuantizeTagFollowsTheSnapSize)
{
    const struct {
        int32_t snap;
        int32_t tag;
    } cases[] = {
        { 384, 8 }, { 512, 7 }, { 768, 6 }, { 1024, 5 }, { 1536, 4 }, { 2048, 3 }, { 3072, 2 }, { -1, 1 },
        { 256, 9 },
        { 640, 2 },  // no grid of that size: the quarter
        { 0, 2 },
    };
    BareMelodyController* controller = bareWindow();
    SVDazuView* view = controller->getDazuView();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.snap);
        view->setSnapQuanta(c.snap);
        EXPECT_EQ(SVDazuViewControllerLogic::getQuantizeTagForView(view), c.tag);
    }
}

// For a snap size without a grid the menu and the face part ways: the menu ticks the quarter as
// its fallback, while the face shows the shared picture and not that of the quarter.
TEST_F(MelodyWindowTest, ASnapWithoutGridShowsThePictureS)
{
    SVEditorController* controller = editorWindow();
    SVEditorView* editor = controller->getEditorView();
    editor->setSnapQuanta(640);
    // Brings the pull-down up to date with the size just set on the view, before its menu and face
    // are read.
    controller->updateInspectors(true);
    SVDazuViewControllerLogic* logic = controller->getLogic();
    GNMenu* menu = logic->getQuantizePullDown()->getMenu();
    EXPECT_TRUE(menu->getItemAtIndex(1)->isChecked());  // "1/4"
    // Every value without a grid shares the one picture "S".
    EXPECT_EQ(logic->getQuantizePullDown()->getImage(), logic->getQuantizeImage(99, editor->isBeatSnapActive()));
    EXPECT_NE(logic->getQuantizePullDown()->getImage(), logic->getQuantizeImage(3072, editor->isBeatSnapActive()));
}

TEST_F(MelodyWindowTest, TheQuantizeFaceSwitchesBeatSnapOutsideClockTime)
{
    // The click switches to the opposite of what the face shows; in SMPTE
    // time the face shows no snap, so a click switches it on. In seconds
    // the click changes nothing.
    const struct {
        int32_t mode;
        bool before;
        bool after;
    } cases[] = {
        { 0, true, false },
        { 0, false, true },
        { 2, false, true },
        { 2, true, true },
        { 1, false, false },
        { 1, true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.before ? " on" : " off"));
        BareMelodyController* controller = bareWindow();
        SVDazuView* view = controller->getDazuView();
        // The flag is set before the display mode, so that it is stored in ordinary time and the
        // click then meets it in the mode under test.
        view->setBeatSnapActive(c.before);
        view->setTimeDisplayMode(c.mode);
        controller->performAction(actionNamed("GMToggleQuantizeAction"));
        // Back to mode 0 before reading, because in SMPTE time snapping shows as off whatever was
        // stored. That is also why snap on in mode 2 stays on: the click sees "off" and asks for
        // "on", which it already was.
        view->setTimeDisplayMode(0);
        EXPECT_EQ(view->isBeatSnapActive(), c.after);
    }
}

// First the title of a new window is checked against the stored flag, where a missing flag counts
// as on. Then the menu's items are sent one after another to a single window.
TEST_F(MelodyWindowTest, ThePitchSnapPullDownReadsItsPreferenceAndSetsTheMode)
{
    const struct {
        const char* what;
        int present;  // -1 absent, else the stored flag
        const char* title;
    } titles[] = {
        { "absent", -1, "Note" },
        { "off", 0, "None" },
        { "on", 1, "Note" },
    };
    GNString* key = str("NewArrangementPitchSnapActive");
    for (const auto& c : titles) {
        SCOPED_TRACE(c.what);
        // Setting null removes the value, so the "absent" row really finds none, whatever an
        // earlier round stored.
        preferences->setObjectForKey(nullptr, key);
        if (c.present >= 0)
            preferences->setObjectForKey(GNNumber::createWithBool(c.present != 0), key);
        SVEditorController* controller = editorWindow();
        EXPECT_EQ(textOf(controller->getLogic()->getPitchSnapPullDown()->getTitle()), c.title);
        document->closeAllWindows();
        document->close();
        document.reset();
    }
    // Cleared once more so that the second half starts from the default, "Note", and the first
    // row, "None", is a real change.
    preferences->setObjectForKey(nullptr, key);

    const struct {
        int32_t tag;
        int32_t mode;
        const char* title;
    } modes[] = {
        { 0, 0, "None" },
        { 2, 4, "Scale" },
        { 1, 3, "Note" },
        { 7, 3, "Note" },  // no such item: nothing changes
    };
    // One window serves all rows, so their order matters: "Note" comes just before the unknown tag
    // 7, which must leave mode 3 and the title as they are.
    SVEditorController* controller = editorWindow();
    GNPullDownButton* button = controller->getLogic()->getPitchSnapPullDown();
    GNMenu* menu = button->getMenu();
    ASSERT_EQ(menu->getNumberOfItems(), 3);
    for (const auto& c : modes) {
        SCOPED_TRACE(c.tag);
        GNMenuItem* item = GNMenuItem::create();
        item->setActionName(str("SVTakeSnapModeAction"));
        item->setTag(c.tag);
        // In this menu the tag equals the index, 0 to 2. Tag 7 has no item there, so a loose item
        // carries it to the controller.
        controller->performAction(itemAction(c.tag < 3 ? menu->getItemAtIndex(c.tag) : item));
        EXPECT_EQ(controller->getEditorView()->getPitchSnapMode(), c.mode);
        EXPECT_EQ(textOf(button->getTitle()), c.title);
    }
}

// Each pull-down can be installed once per logic object, and the editor window has already done
// so. A second attempt raises and must leave the first button in place.
TEST_F(MelodyWindowTest, InstallingAPullDownTwiceIsRefused)
{
    SVEditorController* controller = editorWindow();
    auto* scrollView = dynamic_cast<GNScrollView*>(controller->getEditorView()->getEnclosingScrollView());
    SVDazuViewControllerLogic* logic = controller->getLogic();
    GNPullDownButton* first = logic->getQuantizePullDown();
    EXPECT_EQ(raisedBy([&] { logic->installQuantizePullDown(scrollView, GNMenu::create()); }), "GNAssertionException");
    EXPECT_EQ(raisedBy([&] { logic->installPitchSnapPullDown(scrollView, controller); }), "GNAssertionException");
    EXPECT_EQ(logic->getQuantizePullDown(), first);
    // Without a controller nothing is installed either.
    SVDazuViewControllerLogic* orphan = SVDazuViewControllerLogic::createForController(nullptr);
    EXPECT_EQ(raisedBy([&] { orphan->installQuantizePullDown(scrollView, GNMenu::create()); }), "GNAssertionException");
    EXPECT_EQ(orphan->getQuantizePullDown(), nullptr);
}

// Each row changes one value of one definition. The other values must stay at 120 and 4/4, and the
// definition not addressed must keep its tempo and numerator.
TEST_F(MelodyWindowTest, TheTempoAndSignatureActionsChangeTheDefinition)
{
    const struct {
        const char* action;
        float value;
        bool second;  // names the second definition, else the current one
        double tempo;
        int32_t numerator;
        int32_t denominator;
    } cases[] = {
        { "SVTransportBarSetTempoAction", 90, false, 90, 4, 4 },
        { "SVTakeTempoAction", 5, false, 15, 4, 4 },  // held to the least
        { "SVTakeTempoAction", 100, true, 100, 4, 4 },
        { "SVTransportBarSetNumeratorAction", 3, false, 120, 3, 4 },
        { "SVTakeSignatureNumAction", 7, true, 120, 7, 4 },
        { "SVTransportBarSetDenominatorAction", 8, false, 120, 4, 8 },
        { "SVTakeSignatureDenomAction", 2, true, 120, 4, 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.action << " " << c.value << (c.second ? " second" : ""));
        SVEditorController* controller = editorWindow();
        SVArrangement* arrangement = document->getArrangement();
        SVTimeTrack* track = arrangement->getTimeTrack();
        GNList* definitions = GNList::create();
        // Two definitions, starting at 0 and 8. The position set below, 1.0, lies before the
        // second, so the first is the current one and is changed when the action names none.
        for (double start : { 0.0, 8.0 }) {
            SVBarTimeDefinition* definition = SVBarTimeDefinition::create();
            definition->setSignatureTempoAndTime(4, 4, 120, start);
            definitions->addObject(definition);
        }
        // The click table is brought up to date after the new definitions are in place and before
        // the position is set, so it is not left matching the old ones.
        track->_setBarPositions(definitions);
        track->updateClickTable();
        arrangement->_setArrCurrentPos(1.0);
        GNControl* sender = GNControl::create();
        sender->setFloatValue(c.value);
        GNAction* action = actionNamed(c.action);
        action->setSender(sender);
        // A definition named in the action's arguments wins over the current position: the second
        // one is changed although the position still lies in the first.
        if (c.second)
            action->getArguments()->setObjectForKey(definitions->getObjectAtIndex(1), str("barTimeDefinition"));
        controller->performAction(action);
        // Read back from the track by index and not through the pointers made above, so the checks
        // cover what the track holds after the action.
        auto* changed = static_cast<SVBarTimeDefinition*>(track->getBarPositions()->getObjectAtIndex(c.second ? 1 : 0));
        auto* other = static_cast<SVBarTimeDefinition*>(track->getBarPositions()->getObjectAtIndex(c.second ? 0 : 1));
        EXPECT_NEAR(changed->getTempo(), c.tempo, 1e-6);
        EXPECT_EQ(changed->getSignatureNum(), c.numerator);
        EXPECT_EQ(changed->getSignatureDenom(), c.denominator);
        EXPECT_NEAR(other->getTempo(), 120, 1e-6);
        EXPECT_EQ(other->getSignatureNum(), 4);
        document->closeAllWindows();
        document->close();
        document.reset();
    }
}

// --- Pictures ---------------------------------------------------------------------

// The picture's pixels as a set of rows, to tell pictures apart.
std::vector<uint32_t> pixelsOf(GNImage* image)
{
    // Pixels are gathered row by row from y = 0. An image without a surface gives an empty vector,
    // so two such images would count as equal and fail the test for distinct pictures.
    std::vector<uint32_t> pixels;
    PlatformSurface* surface = image->getSurface();
    for (int32_t y = 0; surface && y < surface->getHeight(); ++y)
        for (int32_t x = 0; x < surface->getWidth(); ++x)
            pixels.push_back(surface->getPixel(x, y));
    return pixels;
}

// Drawing pictures needs no controller, so a bare logic object will do. Twelve values in two
// states must give 24 different pictures, with 777 standing for the values that have no grid and
// -2 and -3 having pictures of their own.
TEST_F(MelodyWindowTest, EachGridHasOnePicturePerState)
{
    SVDazuViewControllerLogic* logic = SVDazuViewControllerLogic::createForController(nullptr);
    const int32_t values[] = { -1, 3072, 2048, 1536, 1024, 768, 512, 384, 256, -2, -3, 777 };
    // Drawn pictures, by value and state, differ from each other; each is
    // drawn at most once and answered from the cache after.
    std::set<std::vector<uint32_t>> seen;
    for (int32_t value : values) {
        SCOPED_TRACE(value);
        for (bool active : { false, true }) {
            // The cache count belongs to the class, not to this object, so pictures drawn earlier
            // in the same program are already in it. The first request may thus add one picture or
            // none, which is why the check is "at most one".
            const int32_t before = SVDazuViewControllerLogic::getCachedImageCount();
            GNImage* image = logic->getQuantizeImage(value, active);
            ASSERT_NE(image, nullptr);
            const int32_t drawn = SVDazuViewControllerLogic::getCachedImageCount();
            EXPECT_LE(drawn - before, 1);
            EXPECT_EQ(logic->getQuantizeImage(value, active), image);
            EXPECT_EQ(SVDazuViewControllerLogic::getCachedImageCount(), drawn);
            // insert reports false when the same pixels are already in the set, so this fails if
            // two values, or the two states of one value, look alike.
            EXPECT_TRUE(seen.insert(pixelsOf(image)).second) << (active ? "active" : "inactive");
        }
        EXPECT_NE(logic->getQuantizeImage(value, true), logic->getQuantizeImage(value, false));
    }
    // Another value without a grid draws nothing new.
    const int32_t count = SVDazuViewControllerLogic::getCachedImageCount();
    // 5 and 777 both lack a grid and must share one picture. Since 777 was drawn in the loop, the
    // count stays where it was.
    EXPECT_EQ(logic->getQuantizeImage(5, true), logic->getQuantizeImage(777, true));
    EXPECT_EQ(SVDazuViewControllerLogic::getCachedImageCount(), count);
}

} // namespace
