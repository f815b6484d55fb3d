#include "GNUserInterface/GNViewController.h"

#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNView.h"
#include "GNUserInterface/GNWindow.h"

GN_DEFINE_CLASS(GNViewController, GNResponder)
{
    declaration.toOneRelationship("_window", &GNViewController::_window, "GNWindow")
        .toOneRelationship("_view", &GNViewController::_view, "GNView")
        .attribute("_isControllingWindow", &GNViewController::_isControllingWindow);
}

namespace {

constexpr int32_t kDefaultWindowStyle = GNWindowStyleZoomable | GNWindowStyleClosable | GNWindowStyleMinimizable
    | GNWindowStyleOffscreenCache;

bool nameIs(GNString* name, const char* text)
{
    return name && name->isEqualToCString(text);
}

} // namespace

GNViewController::GNViewController() = default;

GNViewController::~GNViewController() = default;

void GNViewController::releaseObjects()
{
    _view.reset();
    _window.reset();
    GNResponder::releaseObjects();
}

// --- The window ----------------------------------------------------------------------

void GNViewController::createWindow()
{
    _isControllingWindow = true;
    createWindowWithStyle(kDefaultWindowStyle);
}

void GNViewController::createWindowWithStyle(int32_t styleMask)
{
    _isControllingWindow = true;
    _window = GNWindow::allocAndInit();
    _window->createNativeWindowWithStyleMask(styleMask);
    _window->setWindowController(this);
    // FIXME: the root view keeps the window's geometry under the
    // controller's class name once preferences exist; a toolbar is installed
    // once toolbars exist.
    _window->updateFrameFromRootView();
}

void GNViewController::showWindow()
{
    if (!_window)
        createWindow();
    _window->makeKeyAndOrderFront();
}

void GNViewController::orderWindowBack()
{
    if (_window)
        _window->orderBack();
}

void GNViewController::hideWindow()
{
    if (_window)
        _window->orderOut();
}

bool GNViewController::shouldCloseWindow()
{
    return true;
}

GNSize GNViewController::windowWillResize(GNSize proposedSize)
{
    return proposedSize;
}

void GNViewController::windowDidBecomeMain() { }
void GNViewController::windowDidResignMain() { }

void GNViewController::windowDidBecomeKey()
{
    GNRootView* root = _window ? _window->getRootView() : nullptr;
    if (root && root->getFirstResponder() == root && root->getDefaultFirstResponder() != root)
        root->makeFirstResponder(root->getDefaultFirstResponder());
}

void GNViewController::windowDidResignKey() { }
void GNViewController::windowDidShow() { }
void GNViewController::windowDidMove() { }
void GNViewController::windowDidHide() { }
void GNViewController::windowWillHide() { }

bool GNViewController::isWindowVisible()
{
    return _window && _window->isVisible();
}

void GNViewController::close()
{
    GNRef<GNViewController> keep(this);
    disconnect();
    if (GNRef<GNWindow> window = _window) {
        if (window->getWindowHandle())
            window->orderOut();
        window->setWindowController(nullptr);
        _window.reset();
    }
}

// --- The view ------------------------------------------------------------------------

void GNViewController::createView()
{
    _view = GNView::allocAndInit();
    _view->setFrame(0, 0, 64, 64);
}

GNObject* GNViewController::getDocument()
{
    return nullptr;
}

GNView* GNViewController::getView()
{
    if (!_view)
        createView();
    return _view;
}

GNWindow* GNViewController::getWindow()
{
    return _window;
}

void GNViewController::insertViewIntoView(GNView* superview, float x, float y, float width, float height)
{
    if (!_view)
        createView();
    GN_ASSERT_TEXT(_view, "_view");
    GN_ASSERT_TEXT(!_view->getSuperview(), "!_view->getSuperview()");
    if (x != 0 || y != 0 || width != 0 || height != 0)
        _view->setFrame(x, y, width, height);
    superview->addSubview(_view);
    attachView();
}

void GNViewController::removeView()
{
    GN_ASSERT_TEXT(_view, "_view");
    detachView();
    if (_view->getSuperview())
        _view->removeFromSuperview();
}

void GNViewController::viewDidMoveToWindow() { }
void GNViewController::viewWillMoveFromWindow() { }

void GNViewController::attachView()
{
    if (!_view)
        return;
    _view->setNextResponder(this);
    if (GNView* superview = _view->getSuperview())
        superview->addAdditionalPreviousResponder(this);
    if (_view->getRootView())
        viewDidMoveToWindow();
}

void GNViewController::detachView()
{
    if (!_view)
        return;
    if (GNView* superview = _view->getSuperview())
        superview->removeAdditionalPreviousResponder(this);
    if (_view->getRootView())
        viewWillMoveFromWindow();
    _view->setNextResponder(nullptr);
}

// --- Responder --------------------------------------------------------------------------

GNList* GNViewController::getPreviousResponders()
{
    GNList* previous = GNList::create();
    if (_isControllingWindow) {
        if (_window)
            previous->addObject(_window);
    } else if (_view) {
        previous->addObject(_view);
    }
    return previous;
}

GNResponder* GNViewController::getNextResponder()
{
    if (!_isControllingWindow)
        return _view ? _view->getSuperview() : nullptr;
    GNApplication* application = GNApplication::getApplication();
    if (!_window || (application && application->getModalWindow() == _window.get()))
        return nullptr;
    if (_window->isUtilityWindow() && application) {
        GNWindow* main = application->getMainWindow();
        if (main && main != _window.get()) {
            GNResponder* first = main->getFirstResponder();
            return first ? first : main;
        }
    }
    // FIXME: a document's window passes actions to its document once
    // documents exist.
    return application;
}

void GNViewController::disconnect()
{
    if (_view) {
        if (_view->getNextResponder() == this)
            _view->setNextResponder(nullptr);
        if (GNView* superview = _view->getSuperview())
            superview->removeAdditionalPreviousResponder(this);
    }
    GNResponder::disconnect();
}

void GNViewController::performAction(GNAction* action)
{
    GN_ASSERT_TEXT(action, "action");
    if (_isControllingWindow && _window && nameIs(action->getName(), "GNCloseWindow")) {
        _window->performClose();
        return;
    }
    GNResponder::performAction(action);
}

bool GNViewController::validateAction(GNString* actionName)
{
    GN_ASSERT_TEXT(actionName, "actionName");
    if (_isControllingWindow) {
        if (nameIs(actionName, "GNCloseWindow") && _window)
            return true;
        GNApplication* application = GNApplication::getApplication();
        if (_window && application && application->getModalWindow() == _window.get()
            && (nameIs(actionName, "performOK") || nameIs(actionName, "performCancel")))
            return true;
    }
    return GNResponder::validateAction(actionName);
}

int32_t GNViewController::draggingEntered(GNDraggingInfo* info)
{
    return _isControllingWindow ? 0 : GNResponder::draggingEntered(info);
}

int32_t GNViewController::draggingUpdated(GNDraggingInfo* info)
{
    return _isControllingWindow ? 0 : GNResponder::draggingUpdated(info);
}

void GNViewController::draggingExited(GNDraggingInfo* info)
{
    if (!_isControllingWindow)
        GNResponder::draggingExited(info);
}

bool GNViewController::prepareForDragOperation(GNDraggingInfo* info)
{
    return _isControllingWindow ? false : GNResponder::prepareForDragOperation(info);
}

bool GNViewController::performDragOperation(GNDraggingInfo* info)
{
    return _isControllingWindow ? false : GNResponder::performDragOperation(info);
}

void GNViewController::concludeDragOperation(GNDraggingInfo* info)
{
    if (!_isControllingWindow)
        GNResponder::concludeDragOperation(info);
}
