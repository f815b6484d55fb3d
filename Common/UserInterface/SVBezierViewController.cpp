/*
 * Builds and shows one window around a scroll view with its rulers and drawing surface.
 * showBezierWindow closes a window that is still there, has createWindow set up a new one and then
 * orders it to the front.
 */
#include "Common/UserInterface/SVBezierViewController.h"

#include "Common/UserInterface/SVBezierHorizRulerView.h"
#include "Common/UserInterface/SVBezierVertiRulerView.h"
#include "Common/UserInterface/SVBezierView.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNWindow.h"

GN_DEFINE_ROOT_CLASS(SVBezierViewController) { }

namespace {

// Width and height follow the window.
constexpr int32_t kFollowsWindowSize = 18;

} // namespace

SVBezierViewController* SVBezierViewController::getSharedInstance()
{
    // Kept for the life of the program: never released.
    static SVBezierViewController* shared = SVBezierViewController::allocAndInit().detach();
    return shared;
}

void SVBezierViewController::releaseObjects()
{
    _bezierView.reset();
    GNWindowController::releaseObjects();
}

void SVBezierViewController::showBezierWindow()
{
    // Nothing in this class sets the flag back, so it tells that the window was asked for once,
    // not that it is open now.
    _windowBuilt = true;
    // A window shown before is taken down and replaced by the new one.
    if (getWindow())
        close();
    createWindow();
    if (GNWindow* window = getWindow())
        window->makeKeyAndOrderFront();
}

void SVBezierViewController::createWindow()
{
    GNViewController::createWindow();
    GNWindow* window = getWindow();
    window->setContentSize(GNSize { 800, 800 });
    window->setContentOrigin(420, 190);
    window->setTitle(GNString::createWithCString("Bezier"));
    // The size is read back after it was set, so the scroll view is laid out for what the window
    // really has.
    const GNSize content = window->getContentSize();

    GNScrollView* scrollView = GNScrollView::create();
    scrollView->setFrame(0, 0, content.width, content.height);
    scrollView->setAutoresizingMask(kFollowsWindowSize);
    scrollView->setKeepsSpaceForWindowResizeButton(true);
    scrollView->setHasHorizontalScroller(true);
    scrollView->setHasVerticalScroller(true);
    scrollView->createZoomButtons();
    scrollView->setHorizontalRulerView(SVBezierHorizRulerView::allocAndInit().get());
    scrollView->setVerticalRulerView(SVBezierVertiRulerView::allocAndInit().get());

    GNOwned<SVBezierView> view = SVBezierView::allocAndInit();
    view->setFrame(0, 0, 700, 700);
    // The member needs a reference of its own, because the local owner gives its one up when the
    // method ends.
    _bezierView = view.get();
    scrollView->setDocumentView(view.get());
    window->addView(scrollView);
}
