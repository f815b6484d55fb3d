#include "Orvo/OVControlsWindowController.h"

#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNControl.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNWindow.h"
#include "Orvo/OVControlsView.h"

GN_DEFINE_CLASS(OVControlsWindowController, GNViewController)
{
    declaration.method("controlChanged", &OVControlsWindowController::controlChanged);
}

namespace {

constexpr float kWidth = 440;
constexpr float kHeight = 200;

} // namespace

OVControlsWindowController* OVControlsWindowController::createAndShow()
{
    OVControlsWindowController* controller = create();
    controller->createWindow();
    GNWindow* window = controller->getWindow();
    window->setContentSize(GNSize { kWidth, kHeight });
    window->setTitle(GNString::createWithCString("Controls"));
    // Closing the window closes the controller: the controls, which retain
    // their target, let it go, and the window, its views and the controller
    // are freed; Window > Controls makes them anew.
    window->setClosesWindowControllerWhenPerformingClose(true);
    GNRootView* root = window->getRootView();
    root->setAutoresizesSubviews(true);
    controller->_controlsView = OVControlsView::createWithSize(kWidth, kHeight, controller);
    controller->_controlsView->setAutoresizingMask(GNViewWidthSizable | GNViewHeightSizable);
    root->addSubview(controller->_controlsView);
    controller->showWindow();
    return controller;
}

void OVControlsWindowController::controlChanged(GNAction* action)
{
    auto* control = dynamic_cast<GNControl*>(action->getSender());
    if (!control || !_controlsView)
        return;
    GNString* caption = _controlsView->getCaptionOfControl(control);
    GNLog("Controls: %s sent with flags %d", caption ? caption->getCString() : "", action->getModifierFlags());
    _controlsView->setNeedsDisplay();
}

void OVControlsWindowController::releaseObjects()
{
    _controlsView.reset();
    GNViewController::releaseObjects();
}
