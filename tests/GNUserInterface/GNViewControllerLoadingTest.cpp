/*
 * Loads interface definitions by name through view controllers and checks what a load leaves
 * behind: window or view, name table, controller links and the flag that lets decoded windows
 * create native ones. Controllers that a test puts on the fixture's list are taken apart after it,
 * before the window fixture itself goes. The last two tests use no definition; they check how
 * showing a view moves it into a window, and how a modal run changes which actions the controller
 * accepts.
 */
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNTimer.h"
#include "GNUserInterface/GNUIDLoader.h"
#include "GNUserInterface/GNView.h"
#include "GNUserInterface/GNViewController.h"
#include "GNUserInterface/GNWindowController.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/BindingFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

class GNViewControllerLoadingTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // Google Test makes a new fixture object for each test, so the flag is static: the search
        // path is added once per process, not once per test.
        static bool added = false;
        if (!added)
            GNUIDLoader::addSearchPath(GNFilePath::createWithPosixPath(str(GN_TEST_DEFINITIONS "/newer")));
        added = true;
    }

    // The order matters: links are broken while the name tables can still be reached through their
    // controllers, then the controllers close, then the queue goes out, and the base fixture goes
    // last. A controller without a name table is passed over.
    void TearDown() override
    {
        // The loaded association must not outlive the test established.
        for (GNViewController* controller : loaded)
            if (GNDictionary* table = controller->getNameTable())
                if (auto* link = dynamic_cast<RecordingAssociation*>(table->getObjectForKey(str("Link"))))
                    link->breakConnection();
        // As the program does with a controller it is done with: the names
        // of its definition hold the controller itself.
        for (GNViewController* controller : loaded)
            controller->close();
        // The announcements of the loads hold the controllers until they go out.
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        WindowTest::TearDown();
    }

    // Plain pointers that retain nothing. A test adds a controller after its load has returned, so
    // one whose load raised does not get here.
    std::vector<GNViewController*> loaded;
};

TEST_F(GNViewControllerLoadingTest, DefinitionsThatCannotServeRaiseResourceExceptions)
{
    struct Case {
        const char* what;
        std::function<void()> load;
        const char* reason;
    };
    // "NoOwner" appears twice because two entry points load it, one asking for a controller and
    // one wanting a window as well; both must give the same reason.
    const Case cases[] = {
        { "a name found nowhere", [] { RecordingOwner::create()->loadWindow(str("Missing")); }, "Missing not found." },
        { "no window", [] { RecordingOwner::create()->loadWindow(str("NoWindow")); },
            "NoWindow: window not connected." },
        { "no owner", [] { GNViewController::createViewControllerWithUserInterface(str("NoOwner"), nullptr); },
            "NoOwner: No file owner found." },
        { "an owner of another kind",
            [] { GNViewController::createViewControllerWithUserInterface(str("PlainOwner"), nullptr); },
            "PlainOwner: Files owner is not a view controller." },
        { "no owner, window wanted", [] { GNViewController::createWithUserInterface(str("NoOwner"), nullptr); },
            "NoOwner: No file owner found." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The load is handed over uncalled, so that what it raises is caught there and does not
        // end the loop.
        Raised raised = raisedBy(c.load);
        EXPECT_EQ(raised.name, "GNResourceException");
        EXPECT_EQ(raised.reason, c.reason);
        // The flag belongs to the class, not to a window: if a failed load left it off, the change
        // would carry over into later cases and tests.
        EXPECT_TRUE(GNWindow::createsNativeWindowsOnDecode());
    }
}

TEST_F(GNViewControllerLoadingTest, AViewOnlyLoadRestoresNativeWindowCreationAlsoWhenItRaises)
{
    // Even a load that wants just the view needs a connected window in the definition, and raises
    // the same reason as loadWindow without one.
    RecordingOwner* failing = RecordingOwner::create();
    Raised raised = raisedBy([&] { failing->loadView(str("NoWindow")); });
    EXPECT_EQ(raised.reason, "NoWindow: window not connected.");
    EXPECT_TRUE(GNWindow::createsNativeWindowsOnDecode());

    RecordingOwner* owner = RecordingOwner::create();
    owner->loadView(str("LoaderWindow"));
    loaded.push_back(owner);
    EXPECT_TRUE(GNWindow::createsNativeWindowsOnDecode());
    // The controller ends up with the view and no window, although a window was decoded and can
    // still be reached through the name table.
    EXPECT_EQ(owner->getWindow(), nullptr);
    auto* decoded = static_cast<GNWindow*>(owner->getNameTable()->getObjectForKey(str("Window")));
    EXPECT_EQ(decoded->getWindowHandle(), 0u);  // never shown: no native window was made
    GNView* view = owner->getView();
    ASSERT_EQ(view->getSubviews()->getCount(), 1);
    EXPECT_EQ(view->getSubviews()->getObjectAtIndex(0), owner->getNameTable()->getObjectForKey(str("Probe")));
    EXPECT_EQ(view->getFrame().size.width, 300);
    EXPECT_EQ(view->getAutoresizingMask(), 16 + 2);

    // A controller with a view ignores a further load.
    owner->loadUserInterface(str("Missing"), nullptr);
    // "Missing" raises when it is looked up, as the table of cases above shows. That this call
    // returns, with the same view in place, means it stopped before the lookup.
    EXPECT_EQ(owner->getView(), view);
}

TEST_F(GNViewControllerLoadingTest, ALoadedWindowKeepsItsGeometryUnderTheControllersClassName)
{
    RecordingOwner* owner = RecordingOwner::create();
    owner->loadWindow(str("LoaderWindow"));
    loaded.push_back(owner);
    GNWindow* window = owner->getWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(owner->isControllingWindow());
    EXPECT_EQ(window->getWindowController(), owner);
    // The geometry name comes from the controller's class, not from the name of the definition,
    // "LoaderWindow".
    EXPECT_EQ(textOf(window->getRootView()->getGeometryName()), "RecordingOwner");
    EXPECT_FALSE(window->isVisible());  // loading does not show

    // "GNCloseWindow" closes it through the controller.
    EXPECT_TRUE(owner->validateAction(str("GNCloseWindow")));
    // Loading left the window hidden, so it is shown first. The action then drops it from the
    // controller, which is why the same action is refused afterwards.
    owner->showWindow();
    owner->performAction(GNAction::createWithName(str("GNCloseWindow")));
    EXPECT_EQ(owner->getWindow(), nullptr);
    EXPECT_FALSE(owner->validateAction(str("GNCloseWindow")));
}

TEST_F(GNViewControllerLoadingTest, TheDefinitionsOwnerIsTheController)
{
    // Passed in empty and filled by the load, so the test can compare the decoded objects with
    // what the controller reports.
    GNDictionary* table = GNDictionary::create();
    GNViewController* owner = GNViewController::createWithUserInterface(str("LoaderWindow"), table);
    loaded.push_back(owner);
    // The factory is typed to return the base class; the object itself is of the kind the
    // definition gives its owner.
    ASSERT_NE(dynamic_cast<RecordingOwner*>(owner), nullptr);
    EXPECT_EQ(table->getObjectForKey(str("Files Owner")), owner);
    EXPECT_EQ(owner->getWindow(), table->getObjectForKey(str("Window")));
    EXPECT_EQ(owner->getWindow()->getWindowController(), owner);
    EXPECT_TRUE(owner->isControllingWindow());
}

TEST_F(GNViewControllerLoadingTest, AfterShowingItsViewInAWindowTheControllerHasAWindowAndNoView)
{
    GNViewController* controller = GNWindowController::create();
    EXPECT_TRUE(controller->isKindOfClassWithName("GNViewController"));
    // A controller without a view makes one when asked. The frame set on it next decides the
    // content size of the window: 150 wide here.
    GNView* view = controller->getView();
    view->setFrame(0, 0, 150, 90);
    controller->showViewInWindow(GNWindowStyleTopLevel | GNWindowStyleClosable);
    ASSERT_NE(controller->getWindow(), nullptr);
    EXPECT_EQ(controller->getWindow()->getContentSize().width, 150);
    EXPECT_EQ(view->getSuperview(), controller->getWindow()->getRootView());
    EXPECT_EQ(textOf(controller->getWindow()->getRootView()->getGeometryName()), "GNWindowController");
    // Asking for the view now makes a new one: the window owns the old.
    EXPECT_NE(controller->getView(), view);
    // This controller is not on the fixture's list, so the test has to close it itself.
    controller->close();
}

// Carries the controller into the timer's callback and the results back out. It lives on the
// test's stack, which is enough because the modal run does not return before the callback has
// stopped it.
struct ModalCheck {
    GNViewController* controller;
    std::vector<std::string> validWhileModal;
    static void run(void* check)
    {
        auto* self = static_cast<ModalCheck*>(check);
        for (const char* name : { "performOK", "performCancel", "GNCloseWindow", "performApply" })
            if (self->controller->validateAction(GNString::createWithCString(name)))
                self->validWhileModal.push_back(name);
        // Ends the modal run, which returns this 1 to the test; without it runModalForWindow would
        // go on waiting.
        GNApplication::getApplication()->stopModal(1);
    }
};

TEST_F(GNViewControllerLoadingTest, OKAndCancelAreValidOnlyWhileTheWindowIsModal)
{
    GNViewController* controller = GNViewController::create();
    controller->createWindowWithStyle(GNWindowStyleTopLevel | GNWindowStyleClosable);
    controller->showWindow();
    // Being shown is not enough: the window is on screen here, but not yet modal.
    EXPECT_FALSE(controller->validateAction(str("performOK")));
    EXPECT_FALSE(controller->validateAction(str("performCancel")));
    ModalCheck check { controller, {} };
    // Has to be scheduled before the modal run, since that call blocks and the checks must happen
    // inside it.
    GNTimer::scheduledTimerWithFunction(&ModalCheck::run, &check, 0, false);
    EXPECT_EQ(application->runModalForWindow(controller->getWindow()), 1);
    // "performApply" was asked for too and is missing here, so a modal window does not make it
    // valid. The order is that of the loop in the callback.
    EXPECT_EQ(check.validWhileModal, (std::vector<std::string> { "performOK", "performCancel", "GNCloseWindow" }));
    EXPECT_FALSE(controller->validateAction(str("performOK")));
    controller->close();
}

} // namespace
