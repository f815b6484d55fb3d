/*
 * Couples a window object to a window of the platform's window system and keeps the two in step.
 * Platform messages enter at windowProcedure, which finds the window through a map keyed by native
 * handle and passes them to handleMessage; size, focus, paint and close messages act on the window
 * there, while input goes to the root view as events. In the other direction the setters store a
 * value and push it to the native window when there is one, since a window can exist without one
 * and _private is then 0. The flags _hiding and _programmaticResize mark messages that the window
 * causes itself, so that they are not taken for the user's doing. Drawing requests are collected
 * and handed to the root view by update.
 */
#include "GNUserInterface/GNWindow.h"

#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNStorage.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUserInterfaceThreadRelay.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNControl.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNGraphicsContextPrivate.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNViewController.h"
#include "GNUserInterface/GNWindowsUIAdditions.h"
#include "Platform/PlatformDisplay.h"

#include <algorithm>
#include <cmath>

// The strings are the names under which fields and methods are known outside C++, so renaming a
// member must leave its string as it is. The version belongs to the unkeyed layout that
// initWithCoder and encodeWithCoder share, and goes up when that sequence changes.
GN_DEFINE_CLASS(GNWindow, GNResponder)
{
    declaration.toOneRelationship("_rootView", &GNWindow::_rootView, "GNRootView")
        .toOneRelationship("_windowController", &GNWindow::_windowController, "GNViewController")
        .attribute("_contentSize", &GNWindow::_contentSize)
        .toOneRelationship("_initialFirstResponder", &GNWindow::_initialFirstResponder, "GNResponder")
        .attribute("_isWidthSizable", &GNWindow::_isWidthSizable)
        .attribute("_isHeightSizable", &GNWindow::_isHeightSizable)
        .attribute("_styleMask", &GNWindow::_styleMask)
        .attribute("_closesWindowControllerWhenPerformingClose",
            &GNWindow::_closesWindowControllerWhenPerformingClose)
        .attribute("_minContentSize", &GNWindow::_minContentSize)
        .attribute("_title", &GNWindow::_title, "GNString")
        .attribute("_cascadeWindows", &GNWindow::_cascadeWindows)
        .attribute("_localizationHint", &GNWindow::_localizationHint, "GNString")
        .attribute("_propagatesChangesOnClose", &GNWindow::_propagatesChangesOnClose)
        .version(2)
        .method("getTitle", &GNWindow::getTitle)
        .method("getStyleMask", &GNWindow::getStyleMask)
        .method("setTitle", &GNWindow::setTitle)
        .method("_editTitle", &GNWindow::_editTitle)
        .method("_editStyleMask", &GNWindow::_editStyleMask);
}

namespace {

// How far right and down placeCascaded moves a window whose frame is already taken.
constexpr float kCascadeStep = 22;
// The built-in image shaded over a background pattern.
constexpr int32_t kShadingImageId = 16;

// From the window handle, boxed whole in a 64-bit number, to the window; the
// map does not retain its windows. Made with the first entry.
GNDictionary* gWindowMapper = nullptr;
// Windows enter through makeKeyAndOrderFront or orderBack and leave through orderOut. A minimised
// window therefore stays listed: membership does not mean that it can be seen.
GNList* gOpenWindows = nullptr;
// Kept in the negative, so the starting value false means that decoding does create native
// windows.
bool gNativeWindowsOnDecodeOff = false;

GNNumber* keyOf(PlatformWindowHandle handle)
{
    return GNNumber::createWithLongLong(static_cast<int64_t>(handle));
}

GNRect rectOf(float x, float y, float width, float height)
{
    return GNRect { { x, y }, { width, height } };
}

bool nameIs(GNString* name, const char* text)
{
    return name && name->isEqualToCString(text);
}

// Gives "" for null, so the result can go straight to a %s format.
const char* textOf(GNString* string)
{
    return string ? string->getCString() : "";
}

// Null becomes an empty string, which lets a null title clear the native title bar.
std::string utf8Of(GNString* string)
{
    return string ? string->getUTF8String() : std::string();
}

bool isPointerOrKeyMessage(uint32_t kind)
{
    return GNWindowsIsInputMessage(kind);
}

} // namespace

GNWindow::GNWindow() = default;

GNWindow::~GNWindow() = default;

// Sets up the rectangle store to hold GNRect values in place, not pointers to them, so callers may
// pass the address of a local. The title starts as an empty string, not null.
void GNWindow::initObject()
{
    GNResponder::initObject();
    _invalidRects = GNStorage::allocAndInit();
    _invalidRects->setRefersToElements(false);
    _invalidRects->setElementSize(static_cast<int32_t>(sizeof(GNRect)));
    _title = GNString::allocAndInit();
}

// Takes the window apart from the outside in. The root view is cut loose first, because another
// owner may keep it alive and it must not go on pointing to this window, its handle or its
// graphics context. The native window goes next, while the object's remaining members still exist.
void GNWindow::releaseObjects()
{
    // The local reference keeps the root view alive through the steps that detach it.
    if (GNRef<GNRootView> root = _rootView) {
        root->disconnect();
        root->setWindow(nullptr);
        root->setWindowHandle(0);
        root->setGraphicsContext(nullptr);
        _rootView.reset();
    }
    _localizationHint.reset();
    if (_private)
        destroyNativeWindow();
    _backgroundImage.reset();
    _backgroundPattern.reset();
    _title.reset();
    _invalidRects.reset();
    _viewsNeedingUpdate.reset();
    _sizeCache.reset();
    GNResponder::releaseObjects();
}

// --- Class-wide -----------------------------------------------------------------------

GNWindow* GNWindow::createWithStyleMask(int32_t styleMask)
{
    // The caller gets an autoreleased window and has to retain it to keep it. Its native window is
    // created at the default content size and hidden, if one could be made at all.
    GNOwned<GNWindow> window = GNWindow::allocAndInit();
    window->createNativeWindowWithStyleMask(styleMask);
    return window.autorelease();
}

// Returns null for handle 0, for a handle not in the map and before the first window is mapped.
// The result is not retained, so a caller that runs other code with it needs its own reference, as
// windowProcedure takes.
GNWindow* GNWindow::getWindowForHandle(PlatformWindowHandle handle)
{
    if (!gWindowMapper || !handle)
        return nullptr;
    return static_cast<GNWindow*>(gWindowMapper->getObjectForKey(keyOf(handle)));
}

GNList* GNWindow::getOpenWindows()
{
    if (!gOpenWindows)
        gOpenWindows = GNList::allocAndInit().detach();  // kept for the whole run
    return gOpenWindows;
}

// Read in awakeFromCoder. Turning it off lets archives be loaded without anything being created on
// the screen; windows that already have a native one are not affected.
void GNWindow::setCreatesNativeWindowsOnDecode(bool flag)
{
    gNativeWindowsOnDecodeOff = !flag;
}

bool GNWindow::createsNativeWindowsOnDecode()
{
    return !gNativeWindowsOnDecodeOff;
}

// Entry point for the native windows' messages. The application's frame window has no GNWindow and
// is served by the application itself; a message for a handle that is not mapped, as can happen
// while the native window is still being created, is reported as not handled.
bool GNWindow::windowProcedure(const PlatformMessage& message)
{
    // Messages come from the window system's callbacks: nothing raised here
    // may leave.
    bool handled = false;
    GN_DURING
        GNApplication* application = GNApplication::getApplication();
        if (application && message.window && message.window == application->getFrameWindow()) {
            handled = application->handleFrameMessage(message);
        } else if (GNWindow* window = getWindowForHandle(message.window)) {
            // Handling a message may close the window and drop its last other reference, so one is
            // held until handleMessage has returned.
            GNRef<GNWindow> keep(window);
            handled = window->handleMessage(message);
        }
    GN_HANDLER
        GNLog("Exception %s in the window procedure: %s", textOf(localException->getName()),
            textOf(localException->getReason()));
        // A message that raised is reported as handled, although its handling may have stopped
        // halfway.
        handled = true;
    GN_ENDHANDLER
    return handled;
}

bool GNWindow::isMultiMonitorSystem()
{
    return PlatformDisplay::getDisplay()->getMonitorCount() > 1;
}

void GNWindow::maximizeMainFrame()
{
    GNApplication* application = GNApplication::getApplication();
    if (application && application->getFrameWindow())
        PlatformDisplay::getDisplay()->setShowState(application->getFrameWindow(), PlatformShowState::Maximized);
}

// --- The native window ----------------------------------------------------------------

void GNWindow::createNativeWindowWithStyleMask(int32_t styleMask)
{
    // A window has at most one native window at a time; destroyNativeWindow sets the handle back
    // to 0. Floating windows and panels are forced to be top level, so they never become children
    // of the main frame even if the caller left that bit out.
    GN_ASSERT_TEXT(_private == 0, "_private == 0");
    if (styleMask & (GNWindowStyleFloating | GNWindowStylePanel))
        styleMask |= GNWindowStyleTopLevel;
    _styleMask = styleMask;
    _private = 0;
    PlatformDisplay* display = PlatformDisplay::getDisplay();
    display->setWindowProcedure(&GNWindow::windowProcedure);
    // The default or decoded size is cut to whole pixels and raised to at least 1, so 0.5 by 20.9
    // asks for 1 by 20.
    auto width = std::max(1, static_cast<int32_t>(_contentSize.width));
    auto height = std::max(1, static_cast<int32_t>(_contentSize.height));
    if (!(styleMask & GNWindowStyleTopLevel)) {
        // A window that is not top level lives inside the application's frame window. Without an
        // application or a frame no native window is made and _private stays 0; the root view is
        // still attached below.
        GNApplication* application = GNApplication::getApplication();
        PlatformWindowHandle frame = application ? application->getFrameWindow() : 0;
        if (frame) {
            // Native frames are given as the content area, without borders and title bar. Placing
            // the content at the insets puts the outer corner at 0, 0: with a left inset of 4 and
            // a top inset of 24 the content starts at 4, 24.
            PlatformWindowInsets insets = display->getInsetsOfKind(PlatformWindowKind::Child);
            _private = display->createWindowOfKind(PlatformWindowKind::Child, frame,
                { insets.left, insets.top, width, height }, "");
        }
    } else if (styleMask & (GNWindowStyleFloating | GNWindowStylePanel)) {
        // A utility panel is a palette: it never takes the keyboard focus.
        bool palette = (styleMask & GNWindowStylePanel) && (styleMask & GNWindowStyleUtility);
        _private = display->createWindowOfKind(palette ? PlatformWindowKind::Palette : PlatformWindowKind::Popup, 0,
            { 0, 0, width, height }, "");
    } else {
        PlatformWindowInsets insets = display->getInsetsOfKind(PlatformWindowKind::TopLevel);
        _private = display->createWindowOfKind(PlatformWindowKind::TopLevel, 0,
            { insets.left, insets.top, width, height }, "");
        if (!_private)
            GNLog("CreateWindowEx failed last error %d", 0);
    }
    if (_private) {
        if (!gWindowMapper) {
            gWindowMapper = GNDictionary::allocAndInit().detach();  // kept for the whole run
            gWindowMapper->setUsesHashIndex(true);
            // A retaining map would keep each window alive for good, and releaseObjects, which
            // takes the entry out through destroyNativeWindow, would never run.
            gWindowMapper->getObjects()->disableRetaining();
        }
        // The entry has to exist before the calls below, since the messages they cause find their
        // window through it.
        GNNumber* key = keyOf(_private);
        if (!gWindowMapper->getObjectForKey(key))
            gWindowMapper->setObjectForKey(this, key);
        // The window stays hidden until makeKeyAndOrderFront shows it.
        display->showWindow(_private, false);
        applyStyle();
    }
    // Done even when no handle was obtained, so a window has a root view from here on and views
    // can be added to it.
    attachRootView();
    // setTitle changes just the stored title while there is no handle, so the title set until now
    // is passed on here.
    if (_private)
        display->setWindowTitle(_private, utf8Of(_title));
}

// Clears the handle before the native window is destroyed, so methods that run in response already
// see a window without a native one. The map entry goes last, and only if it still names this
// window, because another window's entry under the same handle must stay.
void GNWindow::destroyNativeWindow()
{
    GN_ASSERT_TEXT(_private, "_private");
    PlatformWindowHandle handle = _private;
    _private = 0;
    PlatformDisplay::getDisplay()->destroyWindow(handle);
    if (gWindowMapper) {
        GNNumber* key = keyOf(handle);
        if (gWindowMapper->getObjectForKey(key) == this)
            gWindowMapper->removeObjectForKey(key);
    }
}

// Works out the native style from the style mask and the two sizable flags, then restores the
// content size and the resize limits. Does nothing without a native window; creation calls it
// again, so the flags may be set earlier.
void GNWindow::applyStyle()
{
    if (!_private)
        return;
    PlatformDisplay* display = PlatformDisplay::getDisplay();
    uint32_t style = 0;
    // Floating windows and panels get none of these title bar and border styles, even if their
    // mask or sizable flags ask for them. The close setting below applies to them too.
    if (!(_styleMask & (GNWindowStyleFloating | GNWindowStylePanel))) {
        if (_styleMask & GNWindowStyleMinimizable)
            style |= PlatformWindowStyleMinimizeBox;
        if (_styleMask & GNWindowStyleZoomable)
            style |= PlatformWindowStyleMaximizeBox;
        if (_isWidthSizable || _isHeightSizable)
            style |= PlatformWindowStyleResizable;
        if (isUtilityWindow()) {
            style |= PlatformWindowStyleDialogFrame;
            if (isTopLevel())
                style |= PlatformWindowStyleToolWindow;
        }
    }
    if (!(_styleMask & GNWindowStyleClosable))
        style |= PlatformWindowStyleCloseDisabled;
    // Compared first, so that calling this again with nothing changed leaves the native window
    // alone.
    if (display->getWindowStyle(_private) != style)
        display->setWindowStyle(_private, style);
    // The native size may have drifted from _contentSize, for instance through a change of
    // borders, and is brought back to it. Both sides are compared as whole pixels: a content size
    // of 300.7 matches a native width of 300 and causes no resize.
    GNSize measured = getMeasuredContentSize();
    auto width = static_cast<int32_t>(_contentSize.width);
    auto height = static_cast<int32_t>(_contentSize.height);
    if (width > 0 && height > 0 && (static_cast<int32_t>(measured.width) != width
                                       || static_cast<int32_t>(measured.height) != height))
        resizeNativeWindow(width, height, true);
    applyTrackingLimits();
}

// What the user may resize the window to: its content limits, and its
// current size in a dimension that is not sizable.
void GNWindow::applyTrackingLimits()
{
    if (!_private)
        return;
    // The limits for a fixed dimension are a snapshot of the native size, so this has to run again
    // after each size change, as setContentSize does.
    GNSize measured = getMeasuredContentSize();
    PlatformPixelSize minimum { static_cast<int32_t>(_minContentSize.width),
        static_cast<int32_t>(_minContentSize.height) };
    PlatformPixelSize maximum { static_cast<int32_t>(_maxContentSize.width),
        static_cast<int32_t>(_maxContentSize.height) };
    // Equal limits pin the dimension. A window 400 wide that is not width-sizable gets 400 as both
    // minimum and maximum width, whatever its content limits say.
    if (!_isWidthSizable)
        minimum.width = maximum.width = static_cast<int32_t>(measured.width);
    if (!_isHeightSizable)
        minimum.height = maximum.height = static_cast<int32_t>(measured.height);
    PlatformDisplay::getDisplay()->setSizeLimits(_private, minimum, maximum);
}

// Ties the root view to this window, creating one of the content size if none was set or decoded.
// It runs both when the native window is made and when a root view is set, so it has to work with
// and without a handle; without one there is no graphics context.
void GNWindow::attachRootView()
{
    if (!_rootView) {
        _rootView = GNRootView::allocAndInit();
        _rootView->setFrame(0, 0, _contentSize.width, _contentSize.height);
    }
    _rootView->setWindowHandle(_private);
    _rootView->setWindow(this);
    if (_styleMask & GNWindowStyleOffscreenCache)
        _rootView->enableOffscreenCache(0);
    if (_private) {
        auto* record = new GNGraphicsContextPrivate;
        record->window = _private;
        _rootView->setGraphicsContext(GNGraphicsContext::createWithPrivate(record));
    }
}

// Changes the native size and leaves the position alone. With programmatic true, handleMessage
// ignores the resulting size message, because the caller looks after _contentSize itself. With
// false the message goes through to setContentSize, which is how setContentFrame gets its new size
// stored.
void GNWindow::resizeNativeWindow(int32_t width, int32_t height, bool programmatic)
{
    PlatformDisplay* display = PlatformDisplay::getDisplay();
    PlatformPixelRect frame;
    if (!display->getWindowFrame(_private, &frame))
        return;
    frame.width = std::max(1, width);
    frame.height = std::max(1, height);
    // The size message that the resize sends is ours while the flag is set.
    bool wasProgrammatic = _programmaticResize;
    // The old value is put back afterwards, not simply false, so a resize nested inside another
    // does not end the outer one's protection early.
    _programmaticResize = programmatic;
    display->setWindowFrame(_private, frame);
    _programmaticResize = wasProgrammatic;
}

// --- Showing ----------------------------------------------------------------------------

void GNWindow::makeKeyAndOrderFront()
{
    // Needs a native window. Shows the window, adds it to the open windows and makes it the key
    // window unless it is a panel. The order counts: the frame is corrected while the window is
    // still hidden, and the native window is shown after the controller has been told.
    GN_ASSERT_TEXT(_private, "_private != 0");
    // The application and the controller run their own code below and may release the window.
    GNRef<GNWindow> keep(this);
    bool wasVisible = isVisible();
    GNList* open = getOpenWindows();
    if (!open->containsObjectIdenticalTo(this))
        open->addObject(this);
    GNApplication* application = GNApplication::getApplication();
    if (application && !isPanel())
        application->setKeyWindow(this);
    // Applies just to a window that was hidden. One that is already visible stays where the user
    // put it, even partly off the screen.
    if (!wasVisible) {
        GNRect area = getScreenFrame();
        constrainFrameToRect(area.origin.x, area.origin.y, area.size.width, area.size.height);
    }
    if (GNViewController* controller = getWindowController())
        controller->windowDidBecomeKey();
    postWindowNotification("GNWindowDidBecomeKeyNotification");
    // orderOut revokes the registration, so it is renewed when the window is shown again.
    if (_rootView && !_rootView->isRegisteredForDragAndDrop())
        _rootView->registerForDragAndDrop();
    PlatformDisplay* display = PlatformDisplay::getDisplay();
    // Normal also brings back a window that was minimised or maximised.
    display->setShowState(_private, PlatformShowState::Normal);
    display->showWindow(_private, true);
    // Floating windows and panels are raised without being activated, so the window the user works
    // in can stay active.
    if (_styleMask & (GNWindowStyleFloating | GNWindowStylePanel))
        display->bringToFront(_private);
    else
        display->activateWindow(_private);
    if (application)
        application->updateWindowMenu();
}

void GNWindow::orderBack()
{
    // The window counts as open from here on, although this method does not show a hidden one: it
    // changes the stacking order and nothing else of the native window.
    GNList* open = getOpenWindows();
    if (!open->containsObjectIdenticalTo(this))
        open->addObject(this);
    GNRootView::hideCurrentToolTip();
    if (_private)
        PlatformDisplay::getDisplay()->sendToBack(_private);
    if (GNApplication* application = GNApplication::getApplication())
        application->updateWindowMenu();
}

void GNWindow::orderOut()
{
    // Hides the window and takes it off the open list, but keeps the native window, so
    // makeKeyAndOrderFront can bring it back. Needs both a native window and an application.
    GN_ASSERT_TEXT(_private, "_private != 0");
    GNApplication* application = GNApplication::getApplication();
    GN_ASSERT_TEXT(application, "application");
    if (_rootView) {
        // The geometry is saved before anything about the window changes, so that what is stored
        // is the state the user left.
        _rootView->saveGeometryToPreferences();
        // A closed window takes no drags; showing it again registers it.
        _rootView->revokeDragAndDrop();
    }
    retain();
    autorelease();  // the window outlives the steps below
    // Moves the focus off the current view before the window disappears, unless the root view
    // itself holds it. The controller's windowWillHide then finds the default first responder in
    // place.
    if (_rootView && _rootView->getFirstResponder() && _rootView->getFirstResponder() != _rootView.get())
        _rootView->makeFirstResponder(_rootView->getDefaultFirstResponder());
    if (GNViewController* controller = getWindowController())
        controller->windowWillHide();
    // Taken off the list before the key and main status is dropped, so code that looks through the
    // open windows from there on does not come upon this one.
    GNList* open = getOpenWindows();
    int32_t index = open->getIndexOfObjectIdenticalTo(this);
    if (index >= 0)
        open->removeObjectAtIndex(index);
    application->dropKeyAndMainStatus(this);
    PlatformDisplay* display = PlatformDisplay::getDisplay();
    // While this is set, handleMessage ignores the size, move and focus messages that hiding
    // causes. A focus message arriving now could otherwise make the window key again just after it
    // lost that status.
    _hiding = true;
    // Whether this is the active child has to be asked before hiding, since hiding may change the
    // answer. If it was, the next child is activated so that the frame is not left with a hidden
    // active window.
    PlatformWindowHandle frame = display->getParentWindow(_private);
    bool wasActiveChild = frame && display->getActiveChild(frame) == _private;
    display->showWindow(_private, false);
    if (wasActiveChild)
        display->activateNextChild(frame, _private);
    if (display->getFocus() == _private)
        display->setFocus(0);
    _hiding = false;
    if (GNViewController* controller = getWindowController())
        controller->windowDidHide();
    application->updateWindowMenu();
    postWindowNotification("GNWindowDidCloseNotification");
}

void GNWindow::performClose()
{
    // The controller's close may release the window, so it is held until this method returns.
    GNRef<GNWindow> keep(this);
    if (_propagatesChangesOnClose && hasUncommittedEditing())
        commitEditing();
    GNViewController* controller = getWindowController();
    // Closing has two forms. With the flag set and a controller present, the controller may
    // refuse; otherwise a modal session on this window is ended and the rest is left to the
    // controller's close. In the other case the window is just hidden by orderOut and can be shown
    // again.
    if (_closesWindowControllerWhenPerformingClose && controller) {
        if (!controller->shouldCloseWindow())
            return;
        GNRootView::hideCurrentToolTip();
        GNApplication* application = GNApplication::getApplication();
        // Ended before the controller closes, so that the application does not go on running a
        // modal session for a window that is going away.
        if (application && application->getModalWindow() == this)
            application->stopModal(0);
        controller->close();
        return;
    }
    orderOut();
}

void GNWindow::miniaturize()
{
    GN_ASSERT_TEXT(_private, "_private != 0");
    PlatformDisplay::getDisplay()->setShowState(_private, PlatformShowState::Minimized);
}

bool GNWindow::isMiniaturized()
{
    return _private && PlatformDisplay::getDisplay()->getShowState(_private) == PlatformShowState::Minimized;
}

// Asks the window system and not the open list, so the two can differ, for example after orderBack
// on a hidden window.
bool GNWindow::isVisible()
{
    return _private && PlatformDisplay::getDisplay()->isWindowVisible(_private);
}

// --- Status -------------------------------------------------------------------------------

bool GNWindow::isKeyWindow()
{
    GNApplication* application = GNApplication::getApplication();
    return application && application->getKeyWindow() == this;
}

bool GNWindow::isMainWindow()
{
    GNApplication* application = GNApplication::getApplication();
    return application && application->getMainWindow() == this;
}

bool GNWindow::isModalWindow()
{
    GNApplication* application = GNApplication::getApplication();
    return application && application->getModalWindow() == this;
}

// --- Members --------------------------------------------------------------------------------

GNRootView* GNWindow::getRootView()
{
    return _rootView;
}

// A root view can be set once, and before the native window is made: attachRootView creates one if
// there is none, after which the assertion fails. Passing null leaves the window without one.
void GNWindow::setRootView(GNRootView* rootView)
{
    GN_ASSERT_TEXT(!_rootView, "_rootView == 0");
    _rootView = rootView;
    if (_rootView)
        attachRootView();
}

GNViewController* GNWindow::getWindowController()
{
    return _windowController.get();
}

void GNWindow::setWindowController(GNViewController* controller)
{
    _windowController = controller;
}

void GNWindow::setIsWidthSizable(bool flag)
{
    // Changes the resizable border and the tracking limits at once if there is a native window;
    // otherwise the flag takes effect when one is created.
    _isWidthSizable = flag;
    applyStyle();
}

void GNWindow::setIsHeightSizable(bool flag)
{
    _isHeightSizable = flag;
    applyStyle();
}

GNString* GNWindow::getTitle()
{
    return _title;
}

void GNWindow::setTitle(GNString* title)
{
    // The same object or an equal text ends here, which spares the native title bar a needless
    // update.
    if (title == _title.get() || (title && _title && title->isEqual(_title)))
        return;
    _title = title;
    if (_private)
        PlatformDisplay::getDisplay()->setWindowTitle(_private, utf8Of(title));
}

// Takes the last component of the path as title, so /a/b/report.txt shows as report.txt. A null
// path or one without a last component gives the localised word for an untitled window.
void GNWindow::setTitleWithFilePath(GNFilePath* path)
{
    GNString* name = path ? path->getLastPathComponent() : nullptr;
    setTitle(name ? name : GNGetLocalizedString("Untitled", "Default Window Title"));
}

// The change is announced with the new value before it is made, so observers can still read the
// old title from the window. "@" marks the value behind the pointer as an object.
void GNWindow::_editTitle(GNString* title)
{
    notifyWillChangeValueForKey(&title, "@", GNString::createWithCString("title"));
    setTitle(title);
}

void GNWindow::_editStyleMask(int32_t styleMask)
{
    // Announced before the change, as in _editTitle, with "i" for an integer. Only the stored mask
    // changes: the native style follows when applyStyle next runs, and the kind of native window
    // stays as created.
    notifyWillChangeValueForKey(&styleMask, "i", GNString::createWithCString("styleMask"));
    _styleMask = styleMask;
}

GNResponder* GNWindow::getInitialFirstResponder()
{
    return _initialFirstResponder.get();
}

void GNWindow::setInitialFirstResponder(GNResponder* responder)
{
    _initialFirstResponder = responder;
}

// --- Views and drawing ----------------------------------------------------------------------

void GNWindow::addView(GNView* view)
{
    GN_ASSERT_TEXT(view, "view");
    GN_ASSERT_TEXT(_rootView, "_rootView");
    _rootView->addSubview(view);
}

void GNWindow::removeView(GNView* view)
{
    GN_ASSERT_TEXT(view, "view");
    GN_ASSERT_TEXT(_rootView, "_rootView");
    _rootView->removeSubview(view);
}

// The window keeps no first responder of its own. This method and the next three pass on to the
// root view; the two that read give null when there is none, the two that set assert that there is
// one.
GNResponder* GNWindow::getFirstResponder()
{
    return _rootView ? _rootView->getFirstResponder() : nullptr;
}

bool GNWindow::makeFirstResponder(GNResponder* responder)
{
    GN_ASSERT_TEXT(_rootView, "_rootView != 0");
    return _rootView->makeFirstResponder(responder);
}

GNResponder* GNWindow::getDefaultFirstResponder()
{
    return _rootView ? _rootView->getDefaultFirstResponder() : nullptr;
}

void GNWindow::setDefaultFirstResponder(GNResponder* responder)
{
    GN_ASSERT_TEXT(_rootView, "_rootView != 0");
    _rootView->setDefaultFirstResponder(responder);
}

// Records the rectangle without drawing. The rectangles pile up until update hands them to the
// root view in one pass. An empty rectangle is a caller's error.
void GNWindow::setNeedsDisplayInRect(GNRect rect)
{
    GN_ASSERT_TEXT(rect.size.width > 0 && rect.size.height > 0, "rect.size.width > 0 && rect.size.height > 0");
    _invalidRects->addElement(&rect);
    _needsDisplay = true;
}

void GNWindow::setNeedsDisplay()
{
    setNeedsDisplayInRect(rectOf(0, 0, _contentSize.width, _contentSize.height));
}

// Draws the whole content now, without going through the recorded rectangles, and does nothing for
// a hidden window.
void GNWindow::display()
{
    if (_rootView && isVisible())
        _rootView->displayRect(_rootView->getBounds());
}

void GNWindow::setNeedsUpdate(GNView* view)
{
    GN_ASSERT_TEXT(view, "view");
    // update takes the list away with it, so a new one is made when the next view asks. A view
    // that asks several times is listed once.
    if (!_viewsNeedingUpdate)
        _viewsNeedingUpdate = GNList::allocAndInit();
    _viewsNeedingUpdate->addObjectIfAbsent(view);
    _needsDisplay = true;
}

// Draws what was asked for since the last call: first the views that asked by themselves, then the
// root view with the window's own rectangles. Without a root view nothing is drawn and the
// requests stay recorded.
void GNWindow::update()
{
    if (!_rootView)
        return;
    // Taken out first: a view's pass may ask for the next one.
    if (GNRef<GNList> views = std::move(_viewsNeedingUpdate)) {
        for (int32_t i = 0; i < views->getCount(); ++i) {
            auto* view = static_cast<GNView*>(views->getObjectAtIndex(i));
            // A view may have been removed or moved to another window since it asked.
            if (view->findWindow() == this)
                view->displayIfNeeded();
        }
    }
    // The window's own rectangles join the root view's for one pass.
    for (int32_t i = 0; i < _invalidRects->getCount(); ++i)
        _rootView->setNeedsDisplayInRect(*static_cast<GNRect*>(_invalidRects->getElementAtIndex(i)));
    // Emptied before the root view draws, so that a rectangle added during that drawing is kept
    // for the next update, and the flag it raises is not cleared again.
    _invalidRects->removeAllElements();
    _needsDisplay = false;
    _rootView->displayIfNeeded();
}

// Paints the window's background behind a part of a view as one continuous picture. The rectangle
// comes in the view's coordinates and is shifted by the view's frame origin: for a view at 10, 20
// the point 5, 5 becomes 15, 25, and that part of the image is drawn. Without a current context
// nothing happens.
void GNWindow::drawBackgroundInRect(GNRect rect, GNView* view)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!context)
        return;
    GNPoint origin { 0, 0 };
    if (view) {
        origin = view->getFrame().origin;
        // Undone by the opposite translation at the end, so the context returns to the caller as
        // it was.
        context->translateBy(-origin.x, -origin.y);
        rect.origin.x += origin.x;
        rect.origin.y += origin.y;
    }
    // With a pattern, _backgroundImage is a cache that is built here on first use. setContentSize
    // and setBackgroundPattern drop it, and the next drawing makes it again.
    if (_backgroundPattern && !_backgroundImage) {
        // The pattern tiled over the content size, made once per size, and
        // the built-in shading image stretched over it at half its alpha.
        GNSize tile = _backgroundPattern->getSize();
        GNOwned<GNImage> image = GNImage::allocAndInit();
        image->initOffscreenWithSize(_contentSize, -1, false);
        image->lockFocus();
        // For a content size of 100 by 50 and tiles of 40 by 40, x takes 0, 40 and 80 and y takes
        // 0 and 40, which makes six tiles. The tests for a size above 0 keep an empty pattern from
        // looping without end.
        for (float y = 0; tile.height > 0 && y < _contentSize.height; y += tile.height) {
            for (float x = 0; tile.width > 0 && x < _contentSize.width; x += tile.width)
                _backgroundPattern->compositeToPoint(GNPoint { x, y }, 1);
        }
        if (GNImage* shading = GNImage::getImageWithResourceId(kShadingImageId)) {
            // The image is shared: its drawn size is put back afterwards.
            GNSize drawnSize = shading->getDrawnSize();
            shading->setSize(_contentSize);
            shading->compositeToPoint(GNPoint { 0, 0 }, GNCompositeSourceOverHalfAlpha);
            shading->resetDrawnSize();
            // A drawn size of 0 by 0 means that none was set, so the reset just above is already
            // the right state.
            if (drawnSize.width != 0 || drawnSize.height != 0)
                shading->setSize(drawnSize);
        }
        image->unlockFocus();
        _backgroundImage = std::move(image);
    }
    context->eraseRect(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    if (_backgroundImage)
        _backgroundImage->compositeFromRectToPoint(rect, rect.origin, 1);
    else
        context->fillRect(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    if (view)
        context->translateBy(origin.x, origin.y);
}

// Drops the pattern as well: while one is set, _backgroundImage counts as its cache and would be
// thrown away at the next change of size.
void GNWindow::setBackgroundImage(GNImage* image)
{
    _backgroundPattern.reset();
    _backgroundImage = image;
}

// Drops the old image so that the next drawing builds one from the new pattern. With null the
// background becomes a plain fill.
void GNWindow::setBackgroundPattern(GNImage* pattern)
{
    _backgroundPattern = pattern;
    _backgroundImage.reset();
}

GNView* GNWindow::hitTest(GNPoint point)
{
    return _rootView ? _rootView->hitTest(point) : nullptr;
}

// --- Key and main status ------------------------------------------------------------------------

void GNWindow::postWindowNotification(const char* name)
{
    // Delivered when the run loop is idle, so observers hear of the change after it is complete.
    // Posts with the same name from the same window are merged: makeKeyAndOrderFront and
    // windowDidBecomeKey may both post, and observers get one notification.
    GNNotificationCenter::getDefaultCenter()->postNotification(GNString::createWithCString(name), this, nullptr,
        GNPostWhenIdle, GNCoalesceOnName | GNCoalesceOnSender);
}

// Passes the change on from the inside out: first responder, controller, then observers. The three
// methods after it do the same for the other changes, the main status ones without the first
// responder.
void GNWindow::windowDidBecomeKey()
{
    if (GNResponder* first = getFirstResponder())
        first->windowDidBecomeKeyWithFirstResponder();
    if (GNViewController* controller = getWindowController())
        controller->windowDidBecomeKey();
    postWindowNotification("GNWindowDidBecomeKeyNotification");
}

void GNWindow::windowDidResignKey()
{
    GNResponder* first = getFirstResponder();
    // A field editor gives up its place to the default responder, which ends its editing; another
    // responder keeps its place and is merely told. The root view needs no check, since a first
    // responder can only have come from it.
    if (first && first->isFieldEditor())
        _rootView->makeFirstResponder(_rootView->getDefaultFirstResponder());
    else if (first)
        first->windowDidResignKeyWithFirstResponder();
    if (GNViewController* controller = getWindowController())
        controller->windowDidResignKey();
    postWindowNotification("GNWindowDidResignKeyNotification");
}

void GNWindow::windowDidBecomeMain()
{
    if (GNViewController* controller = getWindowController())
        controller->windowDidBecomeMain();
    postWindowNotification("GNWindowDidBecomeMainNotification");
}

void GNWindow::windowDidResignMain()
{
    if (GNViewController* controller = getWindowController())
        controller->windowDidResignMain();
    postWindowNotification("GNWindowDidResignMainNotification");
}

// --- Geometry -------------------------------------------------------------------------------------

GNSize GNWindow::getMeasuredContentSize()
{
    // The size the native window really has, which can differ from _contentSize until the two are
    // brought together. It is 0 by 0 when there is no native window or its frame cannot be read.
    PlatformPixelRect frame;
    if (!_private || !PlatformDisplay::getDisplay()->getWindowFrame(_private, &frame))
        return GNSize { 0, 0 };
    return GNSize { static_cast<float>(frame.width), static_cast<float>(frame.height) };
}

GNPoint GNWindow::getContentOrigin()
{
    // Converts the content's own corner 0, 0 to the screen, so the result is in screen coordinates
    // for a child window too.
    int32_t x = 0;
    int32_t y = 0;
    if (!_private || !PlatformDisplay::getDisplay()->clientToScreen(_private, &x, &y))
        return GNPoint { 0, 0 };
    return GNPoint { static_cast<float>(x), static_cast<float>(y) };
}

GNRect GNWindow::getFrame()
{
    // This is the content area on the screen, without title bar and borders, the same rectangle
    // that setContentFrame takes.
    GNPoint origin = getContentOrigin();
    GNSize size = getMeasuredContentSize();
    return GNRect { origin, size };
}

// The one place where a new content size is taken over, whether a caller asks for it or the user
// drags the border and handleMessage reports it. The controller may alter the size first. In the
// second case the native window already has the size, so it is resized just when the controller
// changed it.
void GNWindow::setContentSize(GNSize size)
{
    GN_ASSERT_TEXT(size.width > 0, "newSize.width > 0");
    GN_ASSERT_TEXT(size.height > 0, "newSize.height > 0");
    if (GNViewController* controller = getWindowController())
        size = controller->windowWillResize(size);
    if (_private) {
        bool widthSizable = _isWidthSizable;
        bool heightSizable = _isHeightSizable;
        // Raised during the resize so that applyTrackingLimits, should it run meanwhile, does not
        // pin a fixed dimension to the old size. The real values are put back straight after.
        _isWidthSizable = true;
        _isHeightSizable = true;
        GNSize measured = getMeasuredContentSize();
        auto width = static_cast<int32_t>(size.width);
        auto height = static_cast<int32_t>(size.height);
        if (static_cast<int32_t>(measured.width) != width || static_cast<int32_t>(measured.height) != height)
            resizeNativeWindow(width, height, true);
        _isWidthSizable = widthSizable;
        _isHeightSizable = heightSizable;
    }
    // Tested after the native resize, so a native window that had drifted is corrected even when
    // the stored size is already right.
    if (size.width == _contentSize.width && size.height == _contentSize.height)
        return;
    _contentSize = size;
    if (_rootView)
        _rootView->setFrame(0, 0, size.width, size.height);
    // The cached picture was tiled for the old size. An image set without a pattern is the
    // caller's and is kept.
    if (_backgroundPattern)
        _backgroundImage.reset();
    _sizeCache.reset();
    // A fixed dimension is limited to its measured size, which has just changed.
    applyTrackingLimits();
    if (isVisible())
        display();
}

void GNWindow::setMinContentSize(GNSize size)
{
    _minContentSize = size;
    keepContentSizeWithinLimits();
}

void GNWindow::setMaxContentSize(GNSize size)
{
    _maxContentSize = size;
    keepContentSizeWithinLimits();
}

// Applies the minimum first and the maximum second, so the maximum wins if they conflict: a width
// of 300 with a minimum of 500 and a maximum of 400 becomes 400. When the size has to change,
// setContentSize also renews the limits; otherwise they are passed on here.
void GNWindow::keepContentSizeWithinLimits()
{
    GNSize limited { std::min(std::max(_contentSize.width, _minContentSize.width), _maxContentSize.width),
        std::min(std::max(_contentSize.height, _minContentSize.height), _maxContentSize.height) };
    if (limited.width != _contentSize.width || limited.height != _contentSize.height)
        setContentSize(limited);
    else
        applyTrackingLimits();
}

// Takes the screen position of the content's corner. The insets are removed to get the outer
// corner and added back at the end, as native frames describe the content. Example for a child: x
// 200, a left inset of 4 and an area starting at screen x 100 give 200 - 4 - 100 = 96 for the
// outer edge, so the frame's x is 100. A maximised window is not moved.
void GNWindow::setContentOrigin(float x, float y)
{
    PlatformDisplay* display = PlatformDisplay::getDisplay();
    if (!_private || display->getShowState(_private) == PlatformShowState::Maximized)
        return;
    PlatformPixelRect frame;
    display->getWindowFrame(_private, &frame);
    PlatformWindowInsets insets = display->getWindowInsets(_private);
    // The outer rectangle's corner, in the coordinates the window is placed
    // in: the screen's, or the frame's area of child windows for a child.
    auto outerX = static_cast<int32_t>(x) - insets.left;
    auto outerY = static_cast<int32_t>(y) - insets.top;
    if (PlatformWindowHandle parent = display->getParentWindow(_private)) {
        PlatformPixelRect area;
        display->getChildArea(parent, &area);
        int32_t areaX = area.x;
        int32_t areaY = area.y;
        display->clientToScreen(parent, &areaX, &areaY);
        outerX -= areaX;
        outerY -= areaY;
    }
    // Nothing is placed above or left of the screen's (or the area's)
    // top-left corner, where its title bar could not be reached.
    outerX = std::max(outerX, 0);
    outerY = std::max(outerY, 0);
    display->setWindowFrame(_private, { outerX + insets.left, outerY + insets.top, frame.width, frame.height });
}

// The size goes first and counts as not programmatic, so the size message stores it through
// setContentSize. setContentOrigin then reads the new size back from the native window and changes
// the position alone.
void GNWindow::setContentFrame(float x, float y, float width, float height)
{
    if (_private)
        resizeNativeWindow(static_cast<int32_t>(width), static_cast<int32_t>(height), false);
    setContentOrigin(x, y);
}

// The room the window can move in: the frame's area of child windows for a child, the monitor's
// work area for the rest.
GNSize GNWindow::getScreenSize()
{
    PlatformDisplay* display = PlatformDisplay::getDisplay();
    PlatformWindowHandle parent = _private ? display->getParentWindow(_private) : 0;
    PlatformPixelRect area;
    if (parent && display->getChildArea(parent, &area))
        return GNSize { static_cast<float>(area.width), static_cast<float>(area.height) };
    PlatformPixelRect work = display->getWorkArea();
    return GNSize { static_cast<float>(work.width), static_cast<float>(work.height) };
}

GNRect GNWindow::getScreenFrame()
{
    // For a child the area's corner is converted to screen coordinates, so the result can be
    // compared with getFrame. For other windows it starts at 0, 0.
    PlatformDisplay* display = PlatformDisplay::getDisplay();
    GNSize size = getScreenSize();
    PlatformWindowHandle parent = _private ? display->getParentWindow(_private) : 0;
    PlatformPixelRect area;
    if (parent && display->getChildArea(parent, &area)) {
        display->clientToScreen(parent, &area.x, &area.y);
        return GNRect { { static_cast<float>(area.x), static_cast<float>(area.y) }, size };
    }
    return GNRect { { 0, 0 }, size };
}

GNRect GNWindow::getMonitorWorkArea()
{
    PlatformDisplay* display = PlatformDisplay::getDisplay();
    // With several monitors this is the work area at its own position, with a single one the full
    // screen size from 0, 0.
    if (isMultiMonitorSystem()) {
        PlatformPixelRect work = display->getWorkArea();
        return rectOf(static_cast<float>(work.x), static_cast<float>(work.y), static_cast<float>(work.width),
            static_cast<float>(work.height));
    }
    return rectOf(0, 0, static_cast<float>(display->getScreenWidth()), static_cast<float>(display->getScreenHeight()));
}

void GNWindow::center()
{
    GN_ASSERT_TEXT(_private, "_private");
    PlatformDisplay* display = PlatformDisplay::getDisplay();
    if (display->getShowState(_private) == PlatformShowState::Maximized)
        return;
    // A child window is centred over the frame's area of child windows,
    // which need not lie in the middle of the screen.
    GNRect area = display->getParentWindow(_private) ? getScreenFrame() : getMonitorWorkArea();
    // In an area 1000 wide starting at 0, a window 400 wide is placed at (1000 - 400) / 2 = 300. A
    // window larger than the area gets a negative offset, which setContentOrigin limits so that
    // the title bar stays in reach.
    setContentOrigin(area.origin.x + (area.size.width - _contentSize.width) / 2,
        area.origin.y + (area.size.height - _contentSize.height) / 2);
}

// Moves the window into the area and then cuts it down if it is still too large. A window at x 800
// with width 300 in an area from 0 to 1000 reaches too far right and moves to 1000 - 1 - 300 =
// 699.
void GNWindow::constrainFrameToRect(float areaX, float areaY, float areaWidth, float areaHeight)
{
    GNRect frame = getFrame();
    float x = frame.origin.x;
    float y = frame.origin.y;
    float width = frame.size.width;
    float height = frame.size.height;
    if (x + width - 1 > areaX + areaWidth - 1)
        x = areaX + areaWidth - 1 - width;
    if (y + height - 1 > areaY + areaHeight - 1)
        y = areaY + areaHeight - 1 - height;
    // Applied after the right and bottom edges, so the top-left corner wins for a window larger
    // than the area: one 1200 wide in an area of 1000 ends at the area's left edge.
    x = std::max(x, areaX);
    y = std::max(y, areaY);
    GNApplication* application = GNApplication::getApplication();
    // A child in the frame keeps its size in a dimension that is not sizable, even if it sticks
    // out. Other windows are cut down whether sizable or not.
    bool inFrame = !isTopLevel() && application && application->getFrameWindow();
    if (!inFrame || _isWidthSizable)
        width = std::min(width, areaWidth);
    if (!inFrame || _isHeightSizable)
        height = std::min(height, areaHeight);
    if (x != frame.origin.x || y != frame.origin.y || width != frame.size.width || height != frame.size.height)
        setContentFrame(x, y, width, height);
}

// Looks for a place where no other window has exactly the same frame, then sets it. With a window
// already at 100, 100 it tries 122, 122, then 144, 144 and so on. Windows that merely overlap do
// not count.
void GNWindow::placeCascaded(float x, float y, float width, float height)
{
    GNApplication* application = GNApplication::getApplication();
    if (_cascadeWindows && application) {
        GNRect screen = getScreenFrame();
        int32_t restarts = 0;
        for (;;) {
            GNWindow* other = application->getWindowWithFrame(x, y, width, height);
            if (!other || other == this)
                break;
            x += kCascadeStep;
            y += kCascadeStep;
            if (!GNContainsRect(screen, rectOf(x, y, width, height))) {
                // When a step leaves the screen the row starts again near the top, one step
                // further right each time: the first restart is at 0, 44, the second at 22, 44. As
                // x grows with each restart, the loop is bound to end at the test for the right
                // edge.
                ++restarts;
                x = kCascadeStep * static_cast<float>(restarts - 1);
                y = 2 * kCascadeStep;
                // A screen too small for any place: the last one stays.
                if (x + width > screen.origin.x + screen.size.width)
                    break;
            }
        }
    }
    setContentFrame(x, y, width, height);
}

void GNWindow::updateFrameFromRootView()
{
    // The saved geometry is put back first, and the cascade then starts from the place it gave.
    // Windows with the same saved geometry therefore do not cover each other exactly if
    // _cascadeWindows is set.
    if (_rootView)
        _rootView->restoreGeometryFromPreferences();
    GNRect frame = getFrame();
    placeCascaded(frame.origin.x, frame.origin.y, frame.size.width, frame.size.height);
}

void GNWindow::setFrameName(GNString* name)
{
    if (_rootView)
        _rootView->setGeometryName(name);
}

// With the content's corner at 100, 50 on the screen, the screen point 130, 70 becomes 30, 20.
// Without a native window the corner counts as 0, 0 and points come back unchanged.
GNPoint GNWindow::convertScreenToContent(GNPoint point)
{
    GNPoint origin = getContentOrigin();
    return GNPoint { point.x - origin.x, point.y - origin.y };
}

GNPoint GNWindow::convertContentToScreen(GNPoint point)
{
    GNPoint origin = getContentOrigin();
    return GNPoint { point.x + origin.x, point.y + origin.y };
}

// The maximise command of a child: the first fills the area of child
// windows with it, the second maximises it.
bool GNWindow::zoomChildWindow()
{
    // The result says whether the command was dealt with here, and handleMessage passes it on.
    // Top-level and already maximised windows give false, which leaves the command to the window
    // system.
    PlatformDisplay* display = PlatformDisplay::getDisplay();
    if (!_private || isTopLevel() || display->getShowState(_private) == PlatformShowState::Maximized)
        return false;
    PlatformWindowHandle parent = display->getParentWindow(_private);
    PlatformPixelRect area;
    if (!parent || !display->getChildArea(parent, &area))
        return false;
    if (display->getShowState(_private) != PlatformShowState::Minimized) {
        PlatformWindowInsets insets = display->getWindowInsets(_private);
        // The content is placed so that its outer edges meet the area's. An area of 800 by 600
        // with insets of 4 at the left, right and bottom and 24 at the top gives a frame at 4, 24
        // of 792 by 572. If the window already has this frame, the command goes on to maximise it.
        PlatformPixelRect filling { insets.left, insets.top, area.width - insets.left - insets.right,
            area.height - insets.top - insets.bottom };
        PlatformPixelRect frame;
        display->getWindowFrame(_private, &frame);
        if (frame.x != filling.x || frame.y != filling.y || frame.width != filling.width
            || frame.height != filling.height) {
            // In an area too small for borders and title bar the window stays as it is, and the
            // command still counts as handled.
            if (filling.width > 0 && filling.height > 0)
                display->setWindowFrame(_private, filling);
            return true;
        }
    }
    display->setShowState(_private, PlatformShowState::Maximized);
    fitMainFrameToChild();
    return true;
}

// A maximised child that needs more room than the main frame's area of child
// windows gives enlarges the frame to its minimum content size.
void GNWindow::fitMainFrameToChild()
{
    PlatformDisplay* display = PlatformDisplay::getDisplay();
    PlatformWindowHandle parent = _private ? display->getParentWindow(_private) : 0;
    // A frame that is itself maximised or minimised is not resized, and a child that is not
    // maximised makes no demand on it.
    if (!parent || display->getShowState(_private) != PlatformShowState::Maximized
        || display->getShowState(parent) != PlatformShowState::Normal)
        return;
    PlatformWindowInsets insets = display->getWindowInsets(_private);
    PlatformPixelRect area;
    PlatformPixelRect frame;
    display->getChildArea(parent, &area);
    display->getWindowFrame(parent, &frame);
    // The area must hold the content and the child's borders. A minimum of 500 with insets of 4
    // and 4 needs 508; if the area has 450, the frame grows by 58. A dimension with enough room
    // adds 0.
    int32_t neededWidth = static_cast<int32_t>(_minContentSize.width) + insets.left + insets.right;
    int32_t neededHeight = static_cast<int32_t>(_minContentSize.height) + insets.top + insets.bottom;
    if (area.width < neededWidth || area.height < neededHeight) {
        frame.width += std::max(0, neededWidth - area.width);
        frame.height += std::max(0, neededHeight - area.height);
        display->setWindowFrame(parent, frame);
        // Read again, since the area has changed with the frame and the content size below is
        // worked out from it.
        display->getChildArea(parent, &area);
    }
    setContentSize(GNSize { static_cast<float>(area.width - insets.left - insets.right),
        static_cast<float>(area.height - insets.top - insets.bottom) });
}

// --- Responder -----------------------------------------------------------------------------------

GNList* GNWindow::getPreviousResponders()
{
    // With getNextResponder this places the window in the responder chain: after its root view and
    // before its controller.
    GNList* previous = GNList::create();
    if (_rootView)
        previous->addObject(_rootView);
    return previous;
}

GNResponder* GNWindow::getNextResponder()
{
    return getWindowController();
}

void GNWindow::performAction(GNAction* action)
{
    if (action && nameIs(action->getName(), "GNMiniaturizeWindow")) {
        // The action ends here even when the window is already minimised, so it does not travel on
        // to another responder.
        if (!isMiniaturized())
            miniaturize();
        return;
    }
    GNResponder::performAction(action);
}

bool GNWindow::validateAction(GNString* actionName)
{
    if (nameIs(actionName, "GNMiniaturizeWindow"))
        return _styleMask & GNWindowStyleZoomable;
    return GNResponder::validateAction(actionName);
}

bool GNWindow::hasUncommittedEditing()
{
    return _rootView ? _rootView->hasUncommittedEditing() : false;
}

bool GNWindow::commitEditing()
{
    // Without a root view there is nothing to commit, which counts as success.
    return _rootView ? _rootView->commitEditing() : true;
}

GNString* GNWindow::getObjectDescription()
{
    // With a controller the text names both objects; without one the title identifies the window,
    // and an empty or null title reads as Untitled.
    if (GNViewController* controller = getWindowController()) {
        GNString* own = GNResponder::getObjectDescription();
        GNString* controllerText = controller->getObjectDescription();
        return GNString::createWithFormat("%s of %s", textOf(own), textOf(controllerText));
    }
    if (!_title || _title->getLength() == 0)
        return GNString::createWithFormat("Window (%s)", "Untitled");
    return GNString::createWithFormat("Window (%@)", _title.get());
}

// --- The window procedure ------------------------------------------------------------------------

bool GNWindow::handleMessage(const PlatformMessage& message)
{
    // True means that the message needs no further treatment. Many cases act on the message and
    // still return false, so that the window system does its own part as well.
    PlatformDisplay* display = PlatformDisplay::getDisplay();
    switch (message.kind) {
    case PlatformMessageKindSize: {
        // These sizes are not the user's choice. A minimised window would report a size unrelated
        // to its content, and in a programmatic resize the caller stores the size itself.
        if (message.first == PlatformSizeKindMinimized || _hiding || _programmaticResize)
            return false;
        int32_t width = PlatformPackedWidth(message.second);
        int32_t height = PlatformPackedHeight(message.second);
        if (width > 0 && height > 0)
            setContentSize(GNSize { static_cast<float>(width), static_cast<float>(height) });
        if (message.first == PlatformSizeKindMaximized)
            fitMainFrameToChild();
        return false;
    }
    case PlatformMessageKindMove:
        if (!_hiding)
            if (GNViewController* controller = getWindowController())
                controller->windowDidMove();
        return false;
    case PlatformMessageKindSetFocus:
        // The key window follows the keyboard focus, except while orderOut is hiding the window.
        if (!_hiding && isVisible()) {
            if (GNApplication* application = GNApplication::getApplication())
                application->setKeyWindow(this);
        }
        return false;
    case PlatformMessageKindKillFocus:
        if (_rootView)
            _rootView->resetFirstResponder();
        return false;
    case PlatformMessageKindPaint: {
        PlatformPixelRect rect;
        // The part to redraw comes from the window system and goes directly to the root view,
        // without passing through the rectangles that update works on.
        if (display->beginPaint(_private, &rect) && _rootView)
            _rootView->displayRect(rectOf(static_cast<float>(rect.x), static_cast<float>(rect.y),
                static_cast<float>(rect.width), static_cast<float>(rect.height)));
        return false;
    }
    case PlatformMessageKindClose: performClose(); return true;
    case PlatformMessageKindCommand:
        // Of the commands, just these two relay kinds are acted on, with the message's second
        // value passed along as it came.
        if (message.first == GNRelayCommandPostNotification || message.first == GNRelayCommandFinishEvent)
            GNEventHandleRelayCommand(message.first, message.second);
        return false;
    case PlatformMessageKindSysCommand:
        // Returning true swallows the command, so a window without the closable style stays open.
        // Otherwise the window system carries on and sends the close message, which leads to
        // performClose.
        if (message.first == PlatformSysCommandClose)
            return !(_styleMask & GNWindowStyleClosable);
        if (message.first == PlatformSysCommandMaximize)
            return zoomChildWindow();
        return false;
    default: break;
    }
    // Pointer and key messages become events for the root view. If no event can be made from the
    // message, it is reported as not handled.
    if (isPointerOrKeyMessage(message.kind) && _rootView) {
        if (GNEvent* event = GNWindowsCreateEventForMessage(_rootView, message))
            return _rootView->sendEvent(event);
    }
    return false;
}

// --- Localisation and coding -------------------------------------------------------------

void GNWindow::setLocalizationHint(GNString* table)
{
    _localizationHint = table;
}

void GNWindow::localize(GNLocale* locale, GNString*)
{
    // A locale keeps one table of translations: the table's name only tells
    // which part of it a definition was written for.
    if (!locale)
        return;
    if (_title && _title->getLength()) {
        // The current title is itself the key for the lookup. Null stands for no translation and
        // leaves the title as it is, and setTitle also updates the native title bar.
        GNString* translation = locale->getLocalizedStringForKey(_title, nullptr);
        if (translation && !translation->isEqual(_title))
            setTitle(translation);
    }
    if (_rootView)
        _rootView->localize(locale);
}

// Completes a decoded window: initWithCoder just fills in fields, and the native window is made
// here from the decoded style mask, size and title. A window that already has a native one is left
// alone.
void GNWindow::awakeFromCoder(GNObject* coder)
{
    GNResponder::awakeFromCoder(coder);
    if (_private)
        return;
    if (createsNativeWindowsOnDecode()) {
        if (_rootView)
            _rootView->setNextResponder(nullptr);
        createNativeWindowWithStyleMask(_styleMask);
    } else if (_rootView) {
        // With native creation turned off, the root view still learns its window, but gets neither
        // a handle nor a graphics context.
        _rootView->setWindow(this);
    }
}

// Reads the unkeyed form. The values carry no names there, so the calls must match encodeWithCoder
// in order and type. For a keyed coder nothing is read here beyond the call to the base class.
void GNWindow::initWithCoder(GNCoder* coder)
{
    GNResponder::initWithCoder(coder);
    if (coder->isKeyedDecoder())
        return;
    const int32_t version = coder->getVersionForClassname("GNWindow");
    _rootView = coder->decodeObjectOfClass<GNRootView>();
    _windowController = coder->decodeObjectOfClass<GNViewController>();
    GNSize size = coder->decodeSize();
    // An unusable size from the archive is passed over and the present one stays. NaN already
    // fails the comparison with 0, but infinity passes it and needs the separate test.
    if (size.width > 0 && size.height > 0 && std::isfinite(size.width) && std::isfinite(size.height))
        _contentSize = size;
    _initialFirstResponder = coder->decodeObjectOfClass<GNResponder>();
    _isWidthSizable = coder->decodeBool();
    _isHeightSizable = coder->decodeBool();
    _styleMask = coder->decodeInt();
    _closesWindowControllerWhenPerformingClose = coder->decodeBool();
    // The object has to be read even though it is dropped; otherwise each value after it would be
    // taken from the wrong place.
    if (version < 2)
        coder->decodeObject();  // older archives keep an object here that nothing reads
    GNSize minimum = coder->decodeSize();
    // Zero is accepted here, unlike for the content size, and means no lower limit.
    if (minimum.width >= 0 && minimum.height >= 0 && std::isfinite(minimum.width) && std::isfinite(minimum.height))
        _minContentSize = minimum;
    _backgroundImage = coder->decodeObjectOfClass<GNImage>();
    _backgroundPattern = coder->decodeObjectOfClass<GNImage>();
    // An archive without a title leaves the present one in place, so null does not replace it.
    if (auto* title = coder->decodeObjectOfClass<GNString>())
        _title = title;
}

void GNWindow::encodeWithCoder(GNCoder* coder)
{
    GNResponder::encodeWithCoder(coder);
    if (coder->isKeyedEncoder())
        return;
    // The root view is written out as part of the window, while the controller and the initial
    // first responder are written as references to objects that the window does not own in the
    // archive. A change to this sequence needs a higher class version and a matching branch in
    // initWithCoder, like the one for versions below 2.
    coder->encodeObject(_rootView);
    coder->encodeObjectReference(_windowController.get());
    coder->encodeSize(_contentSize);
    coder->encodeObjectReference(_initialFirstResponder.get());
    coder->encodeBool(_isWidthSizable);
    coder->encodeBool(_isHeightSizable);
    coder->encodeInt(_styleMask);
    coder->encodeBool(_closesWindowControllerWhenPerformingClose);
    coder->encodeSize(_minContentSize);
    // With a pattern the image is only its cache.
    coder->encodeObject(_backgroundPattern ? nullptr : _backgroundImage.get());
    coder->encodeObject(_backgroundPattern);
    coder->encodeObject(_title);
}
