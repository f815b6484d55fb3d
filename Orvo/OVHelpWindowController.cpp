/*
 * Shows local HTML pages in a window with three navigation buttons. createAndShow() shows the
 * window and then loads the index page; after that the buttons drive the HTML view. Each opened
 * page comes back through the delegate call, which logs it and sets the buttons' enabled states
 * again. The view holds this controller as its delegate, so the link is cut both on closing and on
 * release.
 */
#include "Orvo/OVHelpWindowController.h"

#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNURL.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNButton.h"
#include "GNUserInterface/GNHtmlView.h"
#include "GNUserInterface/GNWindow.h"

GN_DEFINE_CLASS(OVHelpWindowController, GNViewController)
{
    // The buttons find their methods by these names, so each must match the action name given in
    // createWindow().
    declaration.method("OVHelpGoBack", &OVHelpWindowController::goBack)
        .method("OVHelpGoForward", &OVHelpWindowController::goForward)
        .method("OVHelpGoHome", &OVHelpWindowController::goHome);
}

namespace {

constexpr float kWidth = 560;
constexpr float kHeight = 420;
constexpr float kButtonRow = 30;

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

} // namespace

GNFilePath* OVHelpWindowController::getHelpFolder()
{
    GNApplication* application = GNApplication::getApplication();
    GNFilePath* programFolder = application ? application->getApplicationDirectory() : nullptr;
    return programFolder ? programFolder->getPathToFileWithName(str("Help")) : nullptr;
}

OVHelpWindowController* OVHelpWindowController::createAndShow()
{
    OVHelpWindowController* controller = create();
    controller->showWindow();
    GNFilePath* folder = getHelpFolder();
    GNFilePath* index = folder ? folder->getPathToFileWithName(str("index.html")) : nullptr;
    GNString* path = index ? index->getPosixPath() : nullptr;
    // The view is looked at only after showWindow(), because it exists only once createWindow()
    // has run. If the path or the view is missing, the window stays open without a page and the
    // log tells of it.
    if (path && controller->_htmlView)
        controller->_htmlView->setURL(GNURL::createWithString(path));
    else
        GNLog("Help: no help folder beside the program");
    return controller;
}

void OVHelpWindowController::releaseObjects()
{
    // The delegate is cleared while the view is still reachable; after the reset this controller
    // could no longer detach itself, and a view kept alive elsewhere would still have it as
    // delegate.
    if (_htmlView)
        _htmlView->setDelegate(nullptr);
    _htmlView.reset();
    _backButton.reset();
    _forwardButton.reset();
    _homeButton.reset();
    GNViewController::releaseObjects();
}

void OVHelpWindowController::createWindow()
{
    GNViewController::createWindow();
    GNWindow* window = getWindow();
    window->setContentSize(GNSize { kWidth, kHeight });
    window->setTitle(str("Help"));
    window->setClosesWindowControllerWhenPerformingClose(true);
    // Buttons are 80 wide with gaps of 6: the first spans 6 to 86, the second starts at 92 and
    // ends at 172, the third starts at 178.
    auto addButton = [this, window](const char* title, const char* action, float x) {
        GNButton* button = GNButton::create();
        button->setFrame(x, 4, 80, 22);
        button->setTitle(str(title));
        button->setResponder(this);
        button->setActionName(str(action));
        window->addView(button);
        return button;
    };
    _backButton = addButton("Back", "OVHelpGoBack", 6);
    _forwardButton = addButton("Forward", "OVHelpGoForward", 92);
    _homeButton = addButton("Home", "OVHelpGoHome", 178);
    _htmlView = GNHtmlView::allocAndInit();
    // The page area starts below the button row and takes the remaining height, 420 - 30 = 390;
    // the mask lets it grow with the window.
    _htmlView->setFrame(0, kButtonRow, kWidth, kHeight - kButtonRow);
    _htmlView->setAutoresizingMask(GNViewWidthSizable | GNViewHeightSizable);
    _htmlView->setDelegate(this);
    window->addView(_htmlView);
    // Sets the states once before any page has opened, since the delegate call comes only with a
    // page.
    updateButtons();
}

void OVHelpWindowController::close()
{
    // Detaches first, so a page that finishes opening during or after the close does not call back
    // into this controller.
    if (_htmlView)
        _htmlView->setDelegate(nullptr);
    GNViewController::close();
}

void OVHelpWindowController::goBack(GNAction*)
{
    if (_htmlView)
        _htmlView->goBack();
}

void OVHelpWindowController::goForward(GNAction*)
{
    if (_htmlView)
        _htmlView->goForward();
}

void OVHelpWindowController::goHome(GNAction*)
{
    if (_htmlView)
        _htmlView->goHome();
}

void OVHelpWindowController::htmlViewDidOpenURL(GNHtmlView*, GNURL* url)
{
    GNString* address = url ? url->getString() : nullptr;
    std::string text = address ? address->getUTF8String() : std::string();
    // Logs only what follows the last slash: "a/b/playing.html" gives "playing.html". Without a
    // slash rfind() returns npos, and npos + 1 wraps to 0, so the whole text is logged.
    GNLog("Help: opened %s", text.substr(text.rfind('/') + 1).c_str());
    updateButtons();
}

void OVHelpWindowController::updateButtons()
{
    if (!_htmlView)
        return;
    if (_backButton)
        _backButton->setEnabled(_htmlView->canGoBack());
    if (_forwardButton)
        _forwardButton->setEnabled(_htmlView->canGoForward());
    // Home depends on a home URL being known, not on the position in the history as the other two
    // do.
    if (_homeButton)
        _homeButton->setEnabled(_htmlView->getHomeURL() != nullptr);
}
