/*
 * Shows one window through which the shared test environment is edited. Making the window hands
 * the environment to the display group as its one, selected object; hiding the window takes the
 * selection back from the group and stores it, so saving hangs on the hide path and a close
 * request is turned into hiding. The controller is also the group's delegate, and both teardown
 * paths cut that link before letting go.
 */
#include "GNUserInterface/GNBetaChecklistEnvironmentController.h"

#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNBetaChecklistEnvironment.h"
#include "GNUserInterface/GNDisplayGroup.h"
#include "GNUserInterface/GNWindow.h"

GN_DEFINE_CLASS(GNBetaChecklistEnvironmentController, GNWindowController)
{
    declaration.toOneRelationship("_displayGroup", &GNBetaChecklistEnvironmentController::_displayGroup,
        "GNDisplayGroup");
}

namespace {

GNBetaChecklistEnvironmentController* gShared = nullptr;  // +1 for the life of the process

} // namespace

GNBetaChecklistEnvironmentController::GNBetaChecklistEnvironmentController() = default;
GNBetaChecklistEnvironmentController::~GNBetaChecklistEnvironmentController() = default;

GNBetaChecklistEnvironmentController* GNBetaChecklistEnvironmentController::showSharedController()
{
    if (!gShared) {
        // detach hands the reference over to gShared, so the controller lives until
        // resetSharedController releases it.
        gShared = allocAndInit().detach();
        gShared->createWindow();
    }
    gShared->showWindow();
    return gShared;
}

void GNBetaChecklistEnvironmentController::resetSharedController()
{
    if (GNBetaChecklistEnvironmentController* old = gShared) {
        // Emptied before the teardown, so a showSharedController reached meanwhile makes a new
        // controller instead of finding the old one.
        gShared = nullptr;
        if (old->_displayGroup)
            old->_displayGroup->setDelegate(nullptr);
        if (GNWindow* window = old->getWindow())
            window->orderOut();
        old->release();
    }
}

void GNBetaChecklistEnvironmentController::releaseObjects()
{
    if (_displayGroup)
        _displayGroup->setDelegate(nullptr);
    _displayGroup.reset();
    GNWindowController::releaseObjects();
}

void GNBetaChecklistEnvironmentController::createWindow()
{
    loadWindowWithUserInterface(GNString::createWithCString("GNBetaChecklistEnvironmentController"),
        GNDictionary::create());
    GN_ASSERT_TEXT(_displayGroup, "_displayGroup");
    _displayGroup->setDelegate(this);
    GNBetaChecklistEnvironment* environment = GNBetaChecklistEnvironment::getSharedEnvironment();
    _displayGroup->setAllObjects(GNList::createWithObjects(environment));
    _displayGroup->selectObject(environment);
}

void GNBetaChecklistEnvironmentController::windowDidHide()
{
    GNWindowController::windowDidHide();
    // The group is null after releaseObjects, and the cast gives null for no selection or an
    // object of another class; nothing is stored then.
    auto* environment = _displayGroup
        ? dynamic_cast<GNBetaChecklistEnvironment*>(_displayGroup->getSelectedObject())
        : nullptr;
    if (environment)
        environment->storeInPreferences();
}

bool GNBetaChecklistEnvironmentController::shouldCloseWindow()
{
    hideWindow();
    return false;
}
