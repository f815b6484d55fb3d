#include "Orvo/OVControlsWindowController.h"

#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNControl.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNWindow.h"
#include "Orvo/OVControlsView.h"
#include "Orvo/OVLongDocumentView.h"

GN_DEFINE_CLASS(OVControlsWindowController, GNViewController)
{
    declaration.toOneRelationship("_controlsView", &OVControlsWindowController::_controlsView, "OVControlsView")
        .method("controlChanged", &OVControlsWindowController::controlChanged);
}

OVControlsWindowController* OVControlsWindowController::createAndShow()
{
    // Only the definition names the scroll view's document: named here so
    // that the program carries its class.
    static const GNClassDescription* const linked = OVLongDocumentView::classDescription();
    (void)linked;
    OVControlsWindowController* controller = create();
    controller->loadWindow(GNString::createWithCString("Controls"));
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
