// The editor application's developer windows: each show action is one the
// application takes and opens its window; the classes are known by name.
#include "Common/UserInterface/SVDeveloperWindows.h"

#include "Common/UserInterface/SVBezierViewController.h"
#include "Common/UserInterface/SVFormantMappingController.h"
#include "Common/UserInterface/SVSonavireApplication.h"
#include "Common/UserInterface/SVTestParamController.h"
#include "Common/UserInterface/SVTestWaveViewController.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNDictionary.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNWindow.h"
#include "tests/GNUserInterface/WindowFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

// Runs the developer window actions through a live application object and checks what each one
// leaves on screen. The fixture builds the application, the case gives it a frame window, and a
// table then pairs each action name with the expected title and a way to reach the window. Each
// row is validated, performed, inspected and performed again. After the rows, the lookup functions
// are called directly with an unknown action name, and the class registry is queried by name.
class DeveloperWindowsApplication : public SVSonavireApplication {
    GN_DECLARE_CLASS(DeveloperWindowsApplication)
};

GN_DEFINE_CLASS(DeveloperWindowsApplication, SVSonavireApplication) { }

namespace {

class DeveloperWindowsTest : public WindowTest {
protected:
    // detach() gives up the owning reference, so the object outlives this return and the caller
    // receives it as a raw pointer.
    GNApplication* makeApplication() override { return DeveloperWindowsApplication::allocAndInit().detach(); }
};

// The shared controllers outlive the case: the program holds this one case.
TEST_F(DeveloperWindowsTest, EachShowActionOpensItsWindow)
{
    ASSERT_TRUE(application->createFrameWindow(0, 0, 2000, 1000, 1));
    struct Case {
        const char* action;
        const char* title;
        // A callable rather than a stored pointer: building the table touches no controller, and
        // the shared instance is asked for its window only after the row's action has run.
        std::function<GNWindow*()> window;
    };
    const Case cases[] = {
        { "SVShowBezierViewAction", "Bezier", [] { return SVBezierViewController::getSharedInstance()->getWindow(); } },
        { "SVShowTestParamPanelAction", "Test",
            [] { return SVTestParamController::getSharedInstance()->getWindow(); } },
        { "SVShowFormantMappingAction", "Formant Mapping",
            [] { return SVFormantMappingController::getSharedInstance()->getWindow(); } },
        { "SVShowWaveViewAction", "Wave View",
            [] { return SVTestWaveViewController::getSharedInstance()->getWindow(); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        EXPECT_TRUE(application->validateAction(str(c.action)));
        application->performAction(GNAction::createWithName(str(c.action)));
        GNWindow* window = c.window();
        // A fatal check, because the next lines dereference the window; a failure here also skips
        // the remaining rows.
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible());
        // Wrapping one side in std::string compares the text; two plain char pointers would be
        // compared by address.
        EXPECT_EQ(std::string(window->getTitle()->getUTF8String()), c.title);
        // A second show keeps one window up.
        application->performAction(GNAction::createWithName(str(c.action)));
        // The window is fetched again, so this holds for whichever one the controller has now, and
        // an action that toggled it shut would fail.
        EXPECT_TRUE(c.window()->isVisible());
    }
    EXPECT_FALSE(isDeveloperWindowAction(str("SVShowSomethingElseAction")));
    EXPECT_FALSE(showDeveloperWindowForAction(str("SVShowSomethingElseAction")));
    // Known by name, each standing alone in the registry.
    registerDeveloperWindowClasses();
    for (const char* name : { "SVBezierViewController", "SVBezierView", "SVBezierHorizRulerView",
             "SVBezierVertiRulerView", "SVTestParamController", "SVFormantMappingController", "SVFormantMappingView",
             "SVTestWaveViewController", "SVTestWaveView" })
    {
        GNClassDescription* description = getClassDescriptionWithName(name);
        ASSERT_NE(description, nullptr) << name;
        EXPECT_EQ(description->getSuperclassDescription(), nullptr) << name;
    }
}

} // namespace
