#include "GNUserInterface/GNShortCutTableView.h"

#include "GNFoundation/GNList.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNTimer.h"
#include "GNUserInterface/GNWindow.h"

GN_DEFINE_CLASS(GNShortCutTableView, GNOutlineView) { }

bool GNShortCutTableView::handleEvent(GNEvent* event)
{
    if (event && event->getType() == GNEventTypeKeyDown) {
        GNResponder* next = getNextResponder();
        return next ? next->handleEvent(event) : false;
    }
    return GNOutlineView::handleEvent(event);
}

void GNShortCutTableView::becomeFirstResponder()
{
    GNOutlineView::becomeFirstResponder();
    // A window that is not key now sets them aside when it becomes key.
    GNWindow* window = findWindow();
    if (window && window->isKeyWindow())
        suspendAccelerators();
}

bool GNShortCutTableView::resignFirstResponder()
{
    // A refused resignation keeps the focus, and the keys with it.
    bool resigns = GNOutlineView::resignFirstResponder();
    if (resigns)
        resumeAccelerators();
    return resigns;
}

void GNShortCutTableView::windowDidBecomeKeyWithFirstResponder()
{
    suspendAccelerators();
}

void GNShortCutTableView::windowDidResignKeyWithFirstResponder()
{
    resumeAccelerators();
}

void GNShortCutTableView::releaseObjects()
{
    resumeAccelerators();
    GNOutlineView::releaseObjects();
}

void GNShortCutTableView::suspendAccelerators()
{
    GNApplication* application = GNApplication::getApplication();
    if (_suspendsAccelerators || !application)
        return;
    application->disableAcceleratorTable();
    _suspendsAccelerators = true;
}

void GNShortCutTableView::resumeAccelerators()
{
    if (!_suspendsAccelerators)
        return;
    _suspendsAccelerators = false;
    if (GNApplication* application = GNApplication::getApplication())
        application->enableAcceleratorTable();
}
