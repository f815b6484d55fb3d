/*
 * Runs one shared window modally over a single parameter set at a time. editParameterSet puts the
 * set into the display group, blocks in the modal loop and empties the group afterwards. The loop
 * ends when performAction receives "performOK", which can only happen while that call is still
 * waiting further up the stack.
 */
#include "Common/UserInterface/SVDetectParametersController.h"

#include "Common/Model/SVDetectSoundfileParameters.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNDisplayGroup.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNWindow.h"

GN_DEFINE_CLASS(SVDetectParametersController, GNWindowController)
{
    declaration.toOneRelationship("_displayGroup", &SVDetectParametersController::_displayGroup, "GNDisplayGroup");
}

SVDetectParametersController* SVDetectParametersController::getSharedController()
{
    // The static is initialised by the first call only, and nothing here releases the pointer, so
    // later calls get the same controller.
    static SVDetectParametersController* const shared = SVDetectParametersController::allocAndInit().detach();
    return shared;
}

void SVDetectParametersController::releaseObjects()
{
    _displayGroup.reset();
    GNWindowController::releaseObjects();
}

void SVDetectParametersController::createWindow()
{
    // Loading has to fill both the window and _displayGroup; the asserts check this before either
    // is used.
    loadWindow(GNString::createWithCString("DetectSoundfileParameters"));
    GN_ASSERT_TEXT(getWindow(), "_window");
    GN_ASSERT_TEXT(_displayGroup, "_displayGroup");
    getWindow()->setTitle(GNGetLocalizedString("Detection Parameters", "DetectParametersController"));
}

void SVDetectParametersController::editParameterSet(SVDetectSoundfileParameters* set)
{
    if (!set)
        return;
    SVDetectParametersController* controller = getSharedController();
    if (!controller->getWindow())
        controller->createWindow();
    GNWindow* window = controller->getWindow();
    // The group gets its set before the window comes to the front, so the controls open on this
    // set's values.
    controller->_displayGroup->setSingleObject(set);
    window->center();
    window->makeKeyAndOrderFront();
    if (GNApplication* application = GNApplication::getApplication())
        application->runModalForWindow(window);
    window->orderOut();
    controller->_displayGroup->setSingleObject(nullptr);
}

void SVDetectParametersController::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    if (name && name->isEqualToCString("performOK")) {
        // Typed text not yet taken by its field counts too.
        if (GNWindow* window = getWindow())
            if (GNRootView* root = window->getRootView())
                root->commitEditing();
        // The commit above must come first: once the loop returns, editParameterSet empties the
        // display group and late text would have no set to reach.
        if (GNApplication* application = GNApplication::getApplication())
            application->abortModal();
        if (GNWindow* window = getWindow())
            window->orderOut();
        return;
    }
    GNWindowController::performAction(action);
}
