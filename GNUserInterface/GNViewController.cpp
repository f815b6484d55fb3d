/*
 * Runs either a whole window or a single view and links it into the responder chain.
 * _isControllingWindow picks the role: with it set, the responder, action, modal-key and drag
 * methods work for _window; without it they follow _view or fall back to GNResponder. A window is
 * made by createWindowWithStyle or comes from a loaded definition, whose objects stay in
 * _nameTable; both ways name the geometry, install the toolbar and update the frame, in that
 * order. A view from a definition arrives as a window first, and takeViewFromWindow moves its
 * subviews out. close() undoes the links to window, name table and document.
 */
#include "GNUserInterface/GNViewController.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNEditingContext.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNDisplayGroup.h"
#include "GNUserInterface/GNDocument.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNShortCutHandler.h"
#include "GNUserInterface/GNToolbar.h"
#include "GNUserInterface/GNUIDLoader.h"
#include "GNUserInterface/GNView.h"
#include "GNUserInterface/GNWindow.h"

#include <cstdlib>

// _document and _nameTable are not among the relationships declared here; the document is held
// weakly, and the name table is let go by close() or releaseObjects.
GN_DEFINE_CLASS(GNViewController, GNResponder)
{
    declaration.toOneRelationship("_window", &GNViewController::_window, "GNWindow")
        .toOneRelationship("_view", &GNViewController::_view, "GNView")
        .toOneRelationship("_toolbar", &GNViewController::_toolbar, "GNView")
        .toOneRelationship("_firstKeyboardNavigationTarget", &GNViewController::_firstKeyboardNavigationTarget,
            "GNView")
        .toOneRelationship("_lastKeyboardNavigationTarget", &GNViewController::_lastKeyboardNavigationTarget,
            "GNView")
        .attribute("_isControllingWindow", &GNViewController::_isControllingWindow);
}

namespace {

constexpr int32_t kDefaultWindowStyle = GNWindowStyleZoomable | GNWindowStyleClosable | GNWindowStyleMinimizable
    | GNWindowStyleOffscreenCache;

// A null name matches nothing, so an action without a name falls through to the base class in
// performAction.
bool nameIs(GNString* name, const char* text)
{
    return name && name->isEqualToCString(text);
}

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// The format must hold exactly one %s, filled by the name, which must not be null. Being noreturn,
// it lets callers use the pointer they have just tested without an else branch.
[[noreturn]] void raiseResourceException(const char* format, GNString* name)
{
    GNException::raiseWithFormat("GNResourceException", format, name->getCString());
    std::abort();  // not reached: raising does not return while a frame catches
}

} // namespace

GNViewController::GNViewController() = default;

GNViewController::~GNViewController() = default;

// Lets go of the strong references before the base class releases its own. _document is weak and
// needs no release.
void GNViewController::releaseObjects()
{
    _nameTable.reset();
    _view.reset();
    _window.reset();
    _toolbar.reset();
    _firstKeyboardNavigationTarget.reset();
    _lastKeyboardNavigationTarget.reset();
    GNResponder::releaseObjects();
}

// --- The window ----------------------------------------------------------------------

void GNViewController::createWindow()
{
    // Set here as well as in createWindowWithStyle, which is virtual: an override of it starts
    // with the flag already set.
    _isControllingWindow = true;
    createWindowWithStyle(kDefaultWindowStyle);
}

// Installs a toolbar that was set beforehand but does not call createToolbar, unlike
// prepareLoadedWindow. The frame update comes last, when the root view has its geometry name and
// its toolbar.
void GNViewController::createWindowWithStyle(int32_t styleMask)
{
    _isControllingWindow = true;
    _window = GNWindow::allocAndInit();
    _window->createNativeWindowWithStyleMask(styleMask);
    _window->setWindowController(this);
    // A document's window asks its document before it closes.
    if (getDocument())
        _window->setClosesWindowControllerWhenPerformingClose(true);
    // A name the root view already has wins. Otherwise the class name is used, so controllers of
    // the same class give their root views the same geometry name.
    if (GNRootView* root = _window->getRootView(); root && !root->getGeometryName())
        root->setGeometryName(getClassDescription()->getClassname());
    installToolbar(_window->getRootView());
    _window->updateFrameFromRootView();
}

// A window that was loaded from a definition is shown as it is. An override of createWindow must
// leave a window in _window, since it is used right after without a test.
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
    GNDocument* document = getDocument();
    return !document || document->canClose(true);
}

GNSize GNViewController::windowWillResize(GNSize proposedSize)
{
    return proposedSize;
}

void GNViewController::windowDidBecomeMain()
{
    if (GNDocument* document = getDocument())
        document->activateUndoManager();
}

void GNViewController::windowDidResignMain()
{
    if (GNDocument* document = getDocument())
        document->deactivateUndoManager();
}

void GNViewController::windowDidBecomeKey()
{
    GNRootView* root = _window ? _window->getRootView() : nullptr;
    // Acts only while the root view itself is first responder, so a view that already has the
    // focus keeps it when the window becomes key again. A root view that is its own default is
    // left alone.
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
    // Leaving the name table or the document may drop the last outside reference to this
    // controller; this one keeps it alive to the end of the method.
    GNRef<GNViewController> keep(this);
    disconnect();
    // The local reference keeps the window alive through the steps below, whatever they make
    // others release.
    if (GNRef<GNWindow> window = _window) {
        // A window loaded without native windows may have no handle, and then there is nothing to
        // take off the screen.
        if (window->getWindowHandle())
            window->orderOut();
        window->setWindowController(nullptr);
        // Its views may hold the window (a control whose responder is the
        // window): they let go now, as they would in the window's teardown,
        // or the window and they would hold each other for ever.
        if (GNRootView* root = window->getRootView())
            root->disconnect();
        _window.reset();
    }
    // The loaded definition's display groups let their associations go:
    // an association and the view it drives (its table, its column) hold
    // each other while connected.
    if (GNRef<GNDictionary> names = _nameTable) {
        // The search goes through the name table, so it has to run before the table is reset
        // below. The static cast relies on the class name given here.
        GNList* groups = GNUIDLoader::getNamedObjectsOfClass(names, "GNDisplayGroup");
        for (int32_t i = 0; i < groups->getCount(); ++i)
            static_cast<GNDisplayGroup*>(groups->getObjectAtIndex(i))->disconnect();
    }
    // The loaded definition's names hold its objects, the owner among them:
    // a closed controller lets them go, or they and it would hold each other.
    _nameTable.reset();
    // The controller holds its document weakly, so a local reference must carry it across both
    // calls. The controller leaves first, so that close() on the document no longer counts it.
    if (GNRef<GNDocument> document = getDocument()) {
        document->removeWindowController(this);
        document->close();
    }
}

void GNViewController::documentWillRevert(GNDocument*) { }

void GNViewController::documentDidRevert(GNDocument*) { }

// --- The view ------------------------------------------------------------------------

void GNViewController::createView()
{
    _view = GNView::allocAndInit();
    _view->setFrame(0, 0, 64, 64);
}

GNDocument* GNViewController::getDocument()
{
    return _document.get();
}

// Covers a document set after the window exists; createWindowWithStyle covers a window made after
// the document is set.
void GNViewController::setDocument(GNDocument* document)
{
    _document = document;
    if (document && _window)
        _window->setClosesWindowControllerWhenPerformingClose(true);
}

// Only stores the view. The links to the responder chain are made by attachView and undone by
// detachView, which act on the view held at the time of the call.
void GNViewController::setView(GNView* view)
{
    _view = view;
}

// Making a view here has a side effect on loading: loadUserInterface returns early once _view is
// set. Use hasView to ask without making one.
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
    // Four zeros mean "keep the frame", so a view from createView stays 64 x 64. One non-zero
    // value applies all four: 10, 0, 0, 0 moves the view to x = 10 and gives it no size.
    if (x != 0 || y != 0 || width != 0 || height != 0)
        _view->setFrame(x, y, width, height);
    // The view must be in its superview before attachView runs, which looks up the superview and
    // the root view from it.
    superview->addSubview(_view);
    attachView();
}

void GNViewController::removeView()
{
    GN_ASSERT_TEXT(_view, "_view");
    // Detaching comes first, while the superview and root view can still be found. The controller
    // keeps _view, so it can be inserted again later.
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
    // The hook runs only when the view already sits under a root view. If the superview is put
    // into a window later, nothing here calls it.
    if (_view->getRootView())
        viewDidMoveToWindow();
}

void GNViewController::detachView()
{
    if (!_view)
        return;
    if (GNView* superview = _view->getSuperview())
        superview->removeAdditionalPreviousResponder(this);
    // The hook runs before the next responder is cleared and while the view is still in its
    // window, so an override can still use both.
    if (_view->getRootView())
        viewWillMoveFromWindow();
    _view->setNextResponder(nullptr);
}

// --- Interface definitions ----------------------------------------------------------------

void GNViewController::loadUserInterface(GNString* name, GNDictionary* nameTable)
{
    // A table passed in is filled in place, so the caller can look up the loaded objects in it
    // afterwards.
    GNDictionary* table = nameTable ? nameTable : GNDictionary::create();
    // An owner the caller has already entered is kept; otherwise this controller takes the role.
    if (!table->getObjectForKey(str("Files Owner")))
        table->setObjectForKey(this, str("Files Owner"));
    GN_ASSERT_TEXT(name, "name");
    // With a view present nothing is loaded: _nameTable stays as it was and userInterfaceDidLoad
    // is not called.
    if (_view)
        return;
    if (!GNUIDLoader::loadUserInterface(name, table))
        raiseResourceException("%s not found.", name);
    // A window already held, for instance one set while the definition was loading, is kept.
    // Otherwise the window is looked up for this owner first and then without naming an owner.
    if (!_window) {
        GNWindow* window = GNUIDLoader::findWindowOfModule(this, table);
        if (!window)
            window = GNUIDLoader::findWindowOfModule(nullptr, table);
        if (!window)
            raiseResourceException("%s: window not connected.", name);
        _window = window;
    }
    // Stored before the hook, so an override of userInterfaceDidLoad can use getNameTable as well
    // as the window.
    _nameTable = table;
    userInterfaceDidLoad();
}

void GNViewController::userInterfaceDidLoad() { }

// Needs _window to be set. Unlike createWindowWithStyle it asks createToolbar for a missing
// toolbar, and it does so before the frame update so that the toolbar is in place by then.
void GNViewController::prepareLoadedWindow(GNString* geometryName)
{
    GNRootView* root = _window->getRootView();
    if (root && !root->getGeometryName())
        root->setGeometryName(geometryName ? geometryName : getClassDescription()->getClassname());
    if (!_toolbar)
        createToolbar();
    installToolbar(root);
    _window->updateFrameFromRootView();
}

// Asks for posting when idle and for coalescing by name, so callers must not count on observers
// having run when this returns, nor on one notification for each load.
void GNViewController::postUserInterfaceActivated()
{
    GNNotificationCenter::getDefaultCenter()->postNotification(str("GNUserInterfaceActivatedNotification"), this,
        nullptr, GNPostWhenIdle, GNCoalesceOnName);
}

void GNViewController::loadWindowWithUserInterface(GNString* name, GNDictionary* nameTable)
{
    // Set before loading because loadUserInterface calls userInterfaceDidLoad, which then sees the
    // right role. That hook runs before the toolbar is installed, so a toolbar set there is still
    // picked up by prepareLoadedWindow.
    _isControllingWindow = true;
    loadUserInterface(name, nameTable);
    GN_ASSERT_TEXT(_window, "_window");
    _window->setWindowController(this);
    prepareLoadedWindow();
    postUserInterfaceActivated();
}

void GNViewController::loadWindow(GNString* name)
{
    loadWindowWithUserInterface(name, nullptr);
}

void GNViewController::loadWithoutNativeWindows(GNString* name, GNDictionary* nameTable)
{
    // The scope also covers userInterfaceDidLoad, which loadUserInterface calls before it returns.
    GNWindow::NoNativeWindowsScope scope;
    loadUserInterface(name, nameTable);
}

void GNViewController::loadViewWithUserInterface(GNString* name, GNDictionary* nameTable)
{
    // During this call userInterfaceDidLoad runs with the definition's window still in _window and
    // its views not yet moved. In createViewControllerWithUserInterface the hook runs after the
    // move, with the view set and the window gone.
    loadWithoutNativeWindows(name, nameTable);
    takeViewFromWindow();
    _window.reset();
    postUserInterfaceActivated();
}

void GNViewController::loadView(GNString* name)
{
    loadViewWithUserInterface(name, nullptr);
}

void GNViewController::takeViewFromWindow()
{
    GN_ASSERT_TEXT(_window, "_window");
    GNRootView* root = _window->getRootView();
    // Without a root view the frame is all zeros and the new view stays empty.
    GNRect frame = root ? root->getFrame() : GNRect {};
    _view = GNView::allocAndInit();
    _view->setFrame(frame.origin.x, frame.origin.y, frame.size.width, frame.size.height);
    // The window's sizability becomes the view's mask: 16 for height and 2 for width. Sizable both
    // ways gives 18, width alone 2, a fixed window 0, and then subview resizing is not switched
    // on.
    int32_t mask = (_window->isHeightSizable() ? 16 : 0) + (_window->isWidthSizable() ? 2 : 0);
    _view->setAutoresizingMask(mask);
    if (mask & (16 | 2))
        _view->setAutoresizesSubviews(true);
    GNList* subviews = root ? root->getSubviews() : nullptr;
    // The loop takes views out of the root view, so it walks a list of its own. On a list that
    // shrinks, removing A from A, B, C would put C at index 1 and skip B.
    GNRef<GNList> moving = subviews ? GNList::createWithList(subviews) : GNList::create();
    for (int32_t i = 0; i < moving->getCount(); ++i) {
        // Holds the subview while it is between its old superview and its new one.
        GNRef<GNView> subview = static_cast<GNView*>(moving->getObjectAtIndex(i));
        subview->removeFromSuperview();
        _view->addSubview(subview);
    }
}

// Turns the controller into a window's controller, since createWindowWithStyle sets the flag.
void GNViewController::showViewInWindow(int32_t styleMask)
{
    if (!_view)
        createView();
    createWindowWithStyle(styleMask);
    GN_ASSERT_TEXT(_view, "_view");
    GN_ASSERT_TEXT(_window, "_window");
    // Only the size is carried over: a view at 30, 40 of 200 x 100 gives a content size of 200 x
    // 100 and moves to 0, 0.
    GNRect frame = _view->getFrame();
    _window->setContentSize(GNSize { frame.size.width, frame.size.height });
    _view->setFrame(0, 0, frame.size.width, frame.size.height);
    _window->getRootView()->addSubview(_view);
    // The window's root view holds the view from here on. A later getView would make a new one.
    _view.reset();
}

void GNViewController::setWindowFrameName(GNString*) { }
void GNViewController::setWindowTitleHint(GNString*) { }

GNViewController* GNViewController::ownerOfDefinition(GNString* name, GNDictionary* table, bool viewOnly)
{
    GN_ASSERT_TEXT(name, "name");
    bool loaded = false;
    if (viewOnly) {
        // The scope ends with this branch, so it covers the load and nothing after it.
        GNWindow::NoNativeWindowsScope scope;
        loaded = GNUIDLoader::loadUserInterface(name, table);
    } else {
        loaded = GNUIDLoader::loadUserInterface(name, table);
    }
    if (!loaded)
        raiseResourceException("%s not found.", name);
    GNObject* ownerObject = table->getObjectForKey(str("Files Owner"));
    if (!ownerObject)
        raiseResourceException("%s: No file owner found.", name);
    // A caller or a definition may put an object of another class under this key, so the cast is
    // tested.
    auto* owner = dynamic_cast<GNViewController*>(ownerObject);
    if (!owner)
        raiseResourceException("%s: Files owner is not a view controller.", name);
    // A window the definition has already connected to its owner takes precedence over the search.
    if (!owner->_window) {
        GNWindow* window = GNUIDLoader::findWindowOfModule(nullptr, table);
        if (!window)
            raiseResourceException("%s: window not connected.", name);
        owner->_window = window;
    }
    // The table names the owner and the owner now holds the table, so the two keep each other
    // until close() resets _nameTable.
    owner->_nameTable = table;
    return owner;
}

GNViewController* GNViewController::createWithUserInterface(GNString* name, GNDictionary* nameTable)
{
    // With no geometry name given, a root view without one takes the owner's class name.
    return createWindowOwner(name, nameTable, nullptr, nullptr);
}

GNViewController* GNViewController::createWithUserInterfaceForDocument(GNString* name, GNDictionary* nameTable,
    GNDocument* document)
{
    // The interface name goes along as geometry name even when the document is null.
    return createWindowOwner(name, nameTable, document, name);
}

GNViewController* GNViewController::createWindowOwner(GNString* name, GNDictionary* nameTable, GNDocument* document,
    GNString* geometryName)
{
    GNDictionary* table = nameTable ? nameTable : GNDictionary::create();
    GNEditingContext* context = document ? document->getEditingContext() : nullptr;
    // Entered before the load, so that the definition can refer to the context while its objects
    // are being connected.
    if (context)
        table->setObjectForKey(context, str("EditingContext"));
    GNViewController* owner = ownerOfDefinition(name, table, false);
    // A controller the window already has is left in place. The owner is marked as
    // window-controlling either way.
    if (!owner->_window->getWindowController())
        owner->_window->setWindowController(owner);
    owner->_isControllingWindow = true;
    if (document) {
        // A document's window asks its document before it closes.
        owner->_window->setClosesWindowControllerWhenPerformingClose(true);
        owner->setDocument(document);
    }
    // Display groups exist only after the load, and they are connected before the window is
    // prepared and the notification posted.
    if (context)
        GNUIDLoader::connectDisplayGroupsToOwner(context, table);
    owner->prepareLoadedWindow(geometryName);
    owner->postUserInterfaceActivated();
    return owner;
}

GNViewController* GNViewController::createViewControllerWithUserInterface(GNString* name, GNDictionary* nameTable)
{
    GNViewController* owner = ownerOfDefinition(name, nameTable ? nameTable : GNDictionary::create(), true);
    owner->takeViewFromWindow();
    owner->_window.reset();
    owner->userInterfaceDidLoad();
    owner->postUserInterfaceActivated();
    return owner;
}

GNDictionary* GNViewController::getNameTable()
{
    return _nameTable;
}

// --- Toolbar and keyboard navigation ----------------------------------------------------------

void GNViewController::createToolbar() { }

void GNViewController::installToolbar(GNRootView* root)
{
    // A toolbar that already has a superview is left where it is, so repeated calls do not add it
    // twice.
    if (!_toolbar || _toolbar->getSuperview() || !root)
        return;
    // A toolbar makes room for itself at the top; any other view is added
    // as it is.
    if (auto* toolbar = dynamic_cast<GNToolbar*>(_toolbar.get()))
        toolbar->attachToRootView(root);
    else
        root->addSubview(_toolbar);
}

// Only stores the view; it enters the window when the window is made or prepared, or through a
// call to installToolbar.
void GNViewController::setToolbar(GNView* toolbar)
{
    _toolbar = toolbar;
}

GNView* GNViewController::getToolbar()
{
    if (!_toolbar)
        createToolbar();
    return _toolbar;
}

GNView* GNViewController::getFirstKeyboardNavigationTarget()
{
    return _firstKeyboardNavigationTarget;
}

void GNViewController::setFirstKeyboardNavigationTarget(GNView* view)
{
    _firstKeyboardNavigationTarget = view;
}

GNView* GNViewController::getLastKeyboardNavigationTarget()
{
    return _lastKeyboardNavigationTarget;
}

void GNViewController::setLastKeyboardNavigationTarget(GNView* view)
{
    _lastKeyboardNavigationTarget = view;
}

GNView* GNViewController::getInitialFirstResponder()
{
    if (!_firstKeyboardNavigationTarget)
        return nullptr;
    if (_firstKeyboardNavigationTarget->acceptsFirstResponder())
        return _firstKeyboardNavigationTarget;
    return _firstKeyboardNavigationTarget->getNextValidKeyView();
}

// --- Responder --------------------------------------------------------------------------

GNList* GNViewController::getPreviousResponders()
{
    GNList* previous = GNList::create();
    // The flag alone decides the branch: a controller marked as window-controlling but without a
    // window answers an empty list, even if it has a view.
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
    // Ending the chain at a modal window keeps its actions from reaching the document, the main
    // window or the application.
    if (!_window || (application && application->getModalWindow() == _window.get()))
        return nullptr;
    if (_window->isUtilityWindow() && application) {
        GNWindow* main = application->getMainWindow();
        // If the utility window is itself the main window, its own first responder would lead back
        // to this controller and the chain would run in a circle.
        if (main && main != _window.get()) {
            GNResponder* first = main->getFirstResponder();
            return first ? first : main;
        }
    }
    if (GNDocument* document = getDocument())
        return document;
    return application;
}

void GNViewController::disconnect()
{
    if (_view) {
        // Cleared only if it is still this controller, as someone else may have become the view's
        // next responder since attachView. Unlike detachView, this does not call
        // viewWillMoveFromWindow.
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
    // Goes through the window's performClose and not straight to close(), so that the window can
    // ask first whether it may close.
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
        // The same condition as in performAction, so the action is offered exactly when this
        // controller would carry it out.
        if (nameIs(actionName, "GNCloseWindow") && _window)
            return true;
        GNApplication* application = GNApplication::getApplication();
        if (_window && application && application->getModalWindow() == _window.get()
            && (nameIs(actionName, "performOK") || nameIs(actionName, "performCancel")))
            return true;
    }
    return GNResponder::validateAction(actionName);
}

bool GNViewController::handleEvent(GNEvent* event)
{
    GNApplication* application = GNApplication::getApplication();
    // The shortcut handler's answer is final: a key press it does not handle is not passed to the
    // base class. A null event skips this branch.
    if (_isControllingWindow && _window && application && application->getModalWindow() == _window.get() && event
        && event->getType() == GNEventTypeKeyDown)
        return GNShortCutHandler::getSharedShortCutHandler()->handleEvent(event);
    return GNResponder::handleEvent(event);
}

// The six drag methods split on the same flag: a window's controller answers 0 or false or does
// nothing, a view's controller passes the call to GNResponder. Keep them in step, or a drag
// refused on entry could still reach a later stage.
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
