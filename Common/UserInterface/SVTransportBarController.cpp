/*
 * Keeps the one floating window around the transport bar's controls and ties its life to that of
 * its view controller. The first request for the shared bar makes the object and then its window;
 * createWindow() loads the controls, sizes the window to them and only then starts observing. A
 * change of the time display arrives here as a notification and is passed on to the controls as a
 * mode and an SMPTE type. At the end the shared pointer is cleared first, then the view controller
 * and the window are closed.
 */
#include "Common/UserInterface/SVTransportBarController.h"

#include "Common/UserInterface/SVDazuView.h"
#include "Common/UserInterface/SVSonavireApplication.h"
#include "Common/UserInterface/SVTransportBarViewController.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNView.h"
#include "GNUserInterface/GNWindow.h"

GN_DEFINE_CLASS(SVTransportBarController, GNWindowController) { }

namespace {

constexpr int32_t kWindowStyle = 13;
// Stands for one reference, taken over from detach() and given back in releaseSharedInstance().
SVTransportBarController* sharedBar = nullptr;

SVSonavireApplication* editor()
{
    return dynamic_cast<SVSonavireApplication*>(GNApplication::getApplication());
}

} // namespace

SVTransportBarController* SVTransportBarController::getSharedInstance()
{
    if (!sharedBar) {
        SVSonavireApplication* application = editor();
        GN_ASSERT_TEXT(application && application->hasTransportBar(),
            "((SVSonavireApplication *)GNApplication::getApplication())->_hasTransportBar");
        // The pointer is set before createWindow() runs, so a request for the shared bar made
        // while the window is being built finds this object instead of starting a second one.
        sharedBar = SVTransportBarController::allocAndInit().detach();
        sharedBar->createWindow();
    }
    return sharedBar;
}

SVTransportBarController* SVTransportBarController::getSharedInstanceIfAny()
{
    return sharedBar;
}

void SVTransportBarController::releaseSharedInstance()
{
    SVTransportBarController* bar = sharedBar;
    if (!bar)
        return;
    // Cleared before anything closes: from here on getSharedInstanceIfAny() answers null, while
    // the local pointer still carries the reference released last.
    sharedBar = nullptr;
    if (bar->_viewController)
        bar->_viewController->close();
    bar->close();
    bar->release();
}

void SVTransportBarController::createWindow()
{
    if (getWindow())
        return;
    _viewController = SVTransportBarViewController::allocAndInit();
    _viewController->createView();
    GNView* view = _viewController->getView();
    GN_ASSERT_TEXT(view, "_viewController->getView()");
    setIsControllingWindow(true);
    createWindowWithStyle(kWindowStyle);
    GNWindow* window = getWindow();
    const GNRect frame = view->getFrame();
    window->setContentSize(GNSize { frame.size.width, frame.size.height });
    view->setFrame(0, 0, frame.size.width, frame.size.height);
    window->getRootView()->addSubview(view);
    window->setTitle(GNGetLocalizedString("Transport Bar", "TransportBar"));
    // At the foot of the screen, clear of the editor's frame and its menus.
    const GNRect screen = window->getScreenFrame();
    // Centred, with 8 units left below. A 1000 x 60 view on a 1920 x 1080 screen at (0, 0) goes to
    // x = 460, y = 1012. Unless the screen is larger in both directions, the window stays where it
    // is.
    if (screen.size.width > frame.size.width && screen.size.height > frame.size.height)
        window->setContentFrame(screen.origin.x + (screen.size.width - frame.size.width) / 2.0f,
            screen.origin.y + screen.size.height - frame.size.height - 8.0f, frame.size.width, frame.size.height);
    _viewController->startObserving();
    GNNotificationCenter::getDefaultCenter()->addObserver(this,
        GNString::createWithCString("SVTimeDisplayModeChangedNotification"), nullptr);
}

void SVTransportBarController::releaseObjects()
{
    GNNotificationCenter::getDefaultCenter()->removeObserver(this, nullptr, nullptr);
    // Ends the view controller's notifications and timers while the reference to it is still held.
    if (_viewController)
        _viewController->stopObserving();
    _viewController.reset();
    if (sharedBar == this)
        sharedBar = nullptr;
    GNWindowController::releaseObjects();
}

void SVTransportBarController::showBar()
{
    createWindow();
    getWindow()->makeKeyAndOrderFront();
    _viewController->updateControls();
}

bool SVTransportBarController::isBarVisible()
{
    GNWindow* window = getWindow();
    return window && window->isVisible();
}

void SVTransportBarController::handleNotification(GNNotification* notification)
{
    GNString* name = notification ? notification->getName() : nullptr;
    if (name && name->isEqualToCString("SVTimeDisplayModeChangedNotification") && _viewController) {
        SVSonavireApplication* application = editor();
        const int32_t smpteType = application ? application->getSmpteType() : 0;
        // The current melody view's time display: 0 bars and beats, 1
        // seconds, 2 SMPTE.
        SVDazuView* view = application ? application->getCurrentDazuView() : nullptr;
        _viewController->applyTimeDisplayMode(view ? view->getTimeDisplayMode() : 0, smpteType);
        return;
    }
    GNWindowController::handleNotification(notification);
}
