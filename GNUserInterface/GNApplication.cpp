#include "GNUserInterface/GNApplication.h"

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNRunLoopObserver.h"
#include "GNFoundation/GNRuntime.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUserInterfaceThreadRelay.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNGraphicsContextPrivate.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNMenuView.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNTimer.h"
#include "GNUserInterface/GNWindow.h"
#include "GNUserInterface/GNWindowsUIAdditions.h"
#include "Platform/PlatformDisplay.h"

#include <algorithm>
#include <cmath>

GN_DEFINE_CLASS(GNApplication, GNResponder) { }

namespace {

GNApplication* gApplication = nullptr;

const char* textOf(GNString* string)
{
    return string ? string->getCString() : "";
}

bool nameIs(GNString* name, const char* text)
{
    return name && name->isEqualToCString(text);
}

template <typename Step>
void runLoggedStep(const char* what, Step step)
{
    GN_DURING
        step();
    GN_HANDLER
        GNLog("Exception %s in %s: %s", textOf(localException->getName()), what,
            textOf(localException->getReason()));
    GN_ENDHANDLER
}

bool isKeyEventType(int32_t type)
{
    return type == GNEventTypeKeyDown || type == GNEventTypeFlagsChanged || type == GNEventTypeKeyRepeat
        || type == GNEventTypeKeyUp || type == GNEventTypeCharacter;
}

bool isPointerMessage(uint32_t kind)
{
    return kind >= PlatformMessageKindMouseMove && kind <= PlatformMessageKindMiddleButtonDoubleClick;
}

bool isButtonDownMessage(uint32_t kind)
{
    return kind == PlatformMessageKindLeftButtonDown || kind == PlatformMessageKindRightButtonDown
        || kind == PlatformMessageKindMiddleButtonDown;
}

void postWhenIdle(const char* name, GNObject* sender)
{
    GNNotificationCenter::getDefaultCenter()->postNotification(GNString::createWithCString(name), sender, nullptr,
        GNPostWhenIdle, GNCoalesceOnName | GNCoalesceOnSender);
}

} // namespace

GNApplication::GNApplication() = default;

GNApplication::~GNApplication() = default;

GNApplication* GNApplication::getApplication()
{
    return gApplication;
}

void GNApplication::initObject()
{
    GNResponder::initObject();
    _modalWindows = GNList::allocAndInit();
    _documents = GNList::allocAndInit();
    _mainMenu = GNMenu::allocAndInit();
    if (!gApplication)
        gApplication = this;
}

void GNApplication::releaseObjects()
{
    if (gApplication == this) {
        gApplication = nullptr;
        GNWindowsDestroyAcceleratorTable();
    }
    if (_frameWindow) {
        if (GNGetMainWindowHandle() == _frameWindow)
            GNSetMainWindowHandle(0);
        PlatformDisplay::getDisplay()->destroyWindow(_frameWindow);
        _frameWindow = 0;
    }
    _menuBarView.reset();
    _frameRootView.reset();
    _keyWindow.reset();
    _mainWindow.reset();
    _mainMenu.reset();
    _documents.reset();
    _modalWindows.reset();
    GNResponder::releaseObjects();
}

// --- Messages ------------------------------------------------------------------------

bool GNApplication::dispatchMessage(const PlatformMessage& message)
{
    if (message.kind == PlatformMessageKindTimer && !message.window) {
        GNTimer::fireTimerWithIdentifier(message.first);
        return true;
    }
    if (message.kind == PlatformMessageKindCommand && !message.window)
        return GNEventHandleRelayCommand(message.first, message.second);
    if (message.window)
        return PlatformDisplay::getDisplay()->dispatchMessage(message);
    return false;
}

bool GNApplication::translateAndDispatchMessage(const PlatformMessage& message)
{
    GNApplication* application = getApplication();
    if (application && GNWindowsTranslateAccelerator(application->getFrameWindow(), message))
        return true;
    PlatformDisplay::getDisplay()->translateMessage(message);
    return dispatchMessage(message);
}

// --- Overridable operations ------------------------------------------------------------

bool GNApplication::isRunning()
{
    return true;
}

void GNApplication::registerClasses() { }

void GNApplication::applicationWillFinishLaunching() { }

void GNApplication::idle() { }

void GNApplication::handleRunLoopException(GNException* exception)
{
    // FIXME: the "Runloop Error" alert panel shows it once alert panels exist.
    GNString* name = exception ? exception->getName() : nullptr;
    GNString* reason = exception ? exception->getReason() : nullptr;
    GNLog("Runloop Error: %s: %s", name ? name->getCString() : "", reason ? reason->getCString() : "");
}

void GNApplication::updateWindows()
{
    GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
    GN_DURING
        GNRef<GNList> windows = GNList::createWithList(GNWindow::getOpenWindows());
        for (int32_t i = 0; i < windows->getCount(); ++i)
            static_cast<GNWindow*>(windows->getObjectAtIndex(i))->update();
    GN_HANDLER
        pool->release();
        localException->raise();
    GN_ENDHANDLER
    pool->release();
}

// FIXME: closes the undo group, refreshes the undo menu and lets every
// document update once undo and documents exist.
void GNApplication::finishPass() { }

GNList* GNApplication::getWindowRootViews()
{
    GNList* rootViews = GNList::create();
    GNList* windows = GNWindow::getOpenWindows();
    for (int32_t i = 0; i < windows->getCount(); ++i) {
        if (GNRootView* root = static_cast<GNWindow*>(windows->getObjectAtIndex(i))->getRootView())
            rootViews->addObject(root);
    }
    return rootViews;
}

GNMenuItem* GNApplication::getWindowListMenuItem()
{
    return nullptr;
}

// FIXME: lists the windows of documents after the anchor once documents
// exist; until then the list stays empty.
void GNApplication::updateWindowMenu()
{
    GNMenuItem* anchor = getWindowListMenuItem();
    if (!anchor)
        return;
    if (!anchor->isSeparatorItem())
        GN_NOT_IMPLEMENTED();
    GNMenu* menu = anchor->getMenu();
    if (!menu)
        return;
    int32_t index = menu->getIndexOfItem(anchor) + 1;
    while (index < menu->getNumberOfItems()) {
        GNMenuItem* item = menu->getItemAtIndex(index);
        if (item->isSeparatorItem() || !nameIs(item->getActionName(), "GNChooseWindowAction"))
            break;
        menu->removeItem(item);
    }
    GNWindowsBuildAcceleratorTable(_mainMenu);
}

void GNApplication::performActionInKeyWindow(GNAction* action)
{
    GNRootView* root = _keyWindow ? _keyWindow->getRootView() : nullptr;
    if (root) {
        root->performActionForFirstResponder(action);
        return;
    }
    if (validateAction(action->getName()))
        performAction(action);
}

void GNApplication::sendEventToKeyWindow(GNEvent* event)
{
    GNRootView* root = _keyWindow ? _keyWindow->getRootView() : nullptr;
    if (root)
        root->handleEvent(event);
    else
        handleEvent(event);
}

bool GNApplication::isEditingUserInterface()
{
    return false;
}

// FIXME: hands the selection to the interface definitions' selection
// observers once they exist.
void GNApplication::notifySelectionObservers() { }

GNList* GNApplication::getCurrentSelection()
{
    if (_mainWindow && _mainWindow->getRootView())
        return _mainWindow->getRootView()->getFirstResponderSelectedObjects();
    return getSelectedObjects();
}

// --- Responder ------------------------------------------------------------------------------

GNList* GNApplication::getPreviousResponders()
{
    return _documents;
}

void GNApplication::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    if (nameIs(name, "GNCloseDocumentWindow")) {
        if (_mainWindow)
            _mainWindow->performClose();
    } else if (nameIs(name, "GNChooseWindowAction")) {
        // The window menu's items name their window by its handle, whole.
        GNMenuItem* item = action->getMenuItem();
        auto* handle = item ? dynamic_cast<GNNumber*>(item->getArguments()->getObjectForKey(
                                  GNString::createWithCString("windowHandle")))
                            : nullptr;
        GNWindow* window = handle ? GNWindow::getWindowForHandle(static_cast<uint64_t>(handle->getLongLongValue()))
                                  : nullptr;
        if (window)
            window->makeKeyAndOrderFront();
    } else if (nameIs(name, "GNProvokeAssertionAction")) {
        GNRaiseAssertion(__LINE__, __FILE__, "provokeAssertion");
    } else if (nameIs(name, "GNProvokeExceptionAction")) {
        GNException::raiseWithFormat("GNTestException", "Exception handling test.");
    } else if (nameIs(name, "GNProvokeExceptionWithinEventAction")) {
        _raiseInNextEvent = true;
    } else {
        GNResponder::performAction(action);
    }
}

bool GNApplication::validateAction(GNString* actionName)
{
    if (nameIs(actionName, "GNCloseDocumentWindow"))
        return _mainWindow != nullptr;
    return nameIs(actionName, "GNChooseWindowAction") || nameIs(actionName, "GNProvokeAssertionAction")
        || nameIs(actionName, "GNProvokeExceptionAction") || nameIs(actionName, "GNProvokeExceptionWithinEventAction");
}

// FIXME: hands key events to the shared shortcut handler once it exists.
bool GNApplication::handleEvent(GNEvent* event)
{
    if (event && isKeyEventType(event->getType()))
        _keyEventReachedApplication = true;
    return GNResponder::handleEvent(event);
}

void GNApplication::selectionDidChange()
{
    notifySelectionObservers();
}

// --- The main menu and the frame --------------------------------------------------------------

GNMenu* GNApplication::getMainMenu()
{
    GN_ASSERT_TEXT(_mainMenu, "_mainMenu != 0");
    return _mainMenu;
}

bool GNApplication::createFrameWindow(int32_t x, int32_t y, int32_t width, int32_t height, int32_t showCommand)
{
    PlatformDisplay* display = PlatformDisplay::getDisplay();
    display->setWindowProcedure(&GNWindow::windowProcedure);
    PlatformWindowHandle frame = display->createWindowOfKind(PlatformWindowKind::Frame, 0, { x, y, width, height },
        "Application");
    if (!frame)
        return false;
    display->setWindowStyle(frame,
        PlatformWindowStyleResizable | PlatformWindowStyleMinimizeBox | PlatformWindowStyleMaximizeBox);
    _frameWindow = frame;
    GNSetMainWindowHandle(frame);

    GNAppearance* appearance = GNAppearance::getCurrentAppearance();
    GNSize itemSize = appearance->getMenuItemSize(GNString::createWithCString("File"), nullptr, false);
    auto barHeight = static_cast<int32_t>(itemSize.height) + 4;
    display->setMenuBarHeight(frame, barHeight);

    _frameRootView = GNRootView::allocAndInit();
    _frameRootView->setFrame(0, 0, static_cast<float>(width), static_cast<float>(height));
    _frameRootView->setWindowHandle(frame);
    auto* record = new GNGraphicsContextPrivate;
    record->window = frame;
    _frameRootView->setGraphicsContext(GNGraphicsContext::createWithPrivate(record));
    _menuBarView = GNMenuView::allocAndInit();
    _menuBarView->setVertical(false);
    _menuBarView->setDirection(1);
    _menuBarView->setHighlightedIndex(-1);
    _menuBarView->setTextInset(255);
    _menuBarView->setMenu(_mainMenu);
    _menuBarView->setFrame(0, 0, static_cast<float>(width), static_cast<float>(barHeight));
    _frameRootView->addSubview(_menuBarView);

    if (showCommand == 3)
        display->setShowState(frame, PlatformShowState::Maximized);
    else if (showCommand == 2)
        display->setShowState(frame, PlatformShowState::Minimized);
    display->showWindow(frame, true);
    return true;
}

GNMenuView* GNApplication::getMenuBarView()
{
    return _menuBarView;
}

void GNApplication::layOutFrame()
{
    PlatformPixelRect frame;
    if (!_frameRootView || !PlatformDisplay::getDisplay()->getWindowFrame(_frameWindow, &frame))
        return;
    _frameRootView->setFrame(0, 0, static_cast<float>(frame.width), static_cast<float>(frame.height));
    GNRect bar = _menuBarView->getFrame();
    _menuBarView->setFrame(0, 0, static_cast<float>(frame.width), bar.size.height);
}

void GNApplication::drawMenuBar()
{
    if (!_menuBarView)
        return;
    _menuBarView->setMenu(_mainMenu);  // lays the items out anew
    GNRect bar = _menuBarView->getFrame();
    PlatformDisplay::getDisplay()->requestPaint(_frameWindow,
        { 0, 0, static_cast<int32_t>(bar.size.width), static_cast<int32_t>(bar.size.height) });
}

void GNApplication::performFrameCommand(uint64_t command, uint64_t parameter)
{
    PlatformDisplay* display = PlatformDisplay::getDisplay();
    if (command < GNFrameCommandFirst || command > GNFrameCommandLast) {
        if (command > static_cast<uint64_t>(INT32_MAX))
            return;
        GNMenuItem* item = _mainMenu->findItemWithCommandIdentifier(static_cast<int32_t>(command));
        if (item && item->isEnabled())
            item->performAction();
        return;
    }
    switch (command) {
    case GNFrameCommandNextWindow:
    case GNFrameCommandNextWindowBackwards:
        if (PlatformWindowHandle active = display->getActiveChild(_frameWindow))
            display->activateNextChild(_frameWindow, active);
        break;
    case GNFrameCommandCloseWindow:
        if (_keyWindow && (_keyWindow->getStyleMask() & GNWindowStyleClosable))
            _keyWindow->performClose();
        break;
    case GNRelayCommandPostNotification:
    case GNRelayCommandFinishEvent: GNEventHandleRelayCommand(command, parameter); break;
    default: break;  // taken without effect
    }
}

bool GNApplication::handleFrameMessage(const PlatformMessage& message)
{
    GNRef<GNApplication> keep(this);
    PlatformDisplay* display = PlatformDisplay::getDisplay();
    switch (message.kind) {
    case PlatformMessageKindPaint: {
        PlatformPixelRect rect;
        if (display->beginPaint(_frameWindow, &rect) && _frameRootView)
            _frameRootView->displayRect(GNRect { { static_cast<float>(rect.x), static_cast<float>(rect.y) },
                { static_cast<float>(rect.width), static_cast<float>(rect.height) } });
        return true;
    }
    case PlatformMessageKindSize:
        layOutFrame();
        drawMenuBar();
        return false;
    case PlatformMessageKindCommand: performFrameCommand(message.first, message.second); return true;
    case PlatformMessageKindInitMenu:
        if (GNMenu* menu = GNMenu::getMenuForHandle(message.first))
            menu->update();
        return false;
    default: break;
    }
    if (GNWindowsIsInputMessage(message.kind) && _frameRootView) {
        if (GNEvent* event = GNWindowsCreateEventForMessage(_frameRootView, message))
            return _frameRootView->sendEvent(event);
    }
    // FIXME: closing the frame terminates the application once terminating
    // exists.
    return false;
}

// --- Key and main window ------------------------------------------------------------------

GNWindow* GNApplication::getKeyWindow()
{
    return _keyWindow;
}

GNWindow* GNApplication::getMainWindow()
{
    return _mainWindow;
}

void GNApplication::setKeyWindow(GNWindow* window)
{
    if (window == _keyWindow.get() || (window && window->isPanel()))
        return;
    GNRef<GNWindow> previous = _keyWindow;
    if (previous)
        previous->windowDidResignKey();
    _keyWindow = window;
    if (!window)
        return;
    window->windowDidBecomeKey();
    GNList* open = GNWindow::getOpenWindows();
    if (open->containsObjectIdenticalTo(window))
        open->moveObjectToFront(window);
    if (!window->isUtilityWindow()) {
        setMainWindow(window);
        return;
    }
    if (open->getCount() == 0)
        return;
    for (int32_t i = 0; i < open->getCount(); ++i) {
        auto* candidate = static_cast<GNWindow*>(open->getObjectAtIndex(i));
        if (!candidate->isUtilityWindow() && !candidate->isPanel()) {
            setMainWindow(candidate);
            return;
        }
    }
    if (GNRef<GNWindow> main = _mainWindow) {
        main->windowDidResignMain();
        _mainWindow.reset();
        notifySelectionObservers();
    }
}

void GNApplication::setMainWindow(GNWindow* window)
{
    if (window == _mainWindow.get() || (window && window->isPanel()))
        return;
    if (GNRef<GNWindow> previous = _mainWindow)
        previous->windowDidResignMain();
    _mainWindow = window;
    if (window)
        window->windowDidBecomeMain();
    notifySelectionObservers();
}

void GNApplication::dropKeyAndMainStatus(GNWindow* window)
{
    if (!window || window->isPanel())
        return;
    if (window == _keyWindow.get())
        setKeyWindow(nullptr);
    if (window == _mainWindow.get()) {
        GNRef<GNWindow> main = _mainWindow;
        main->windowDidResignMain();
        _mainWindow.reset();
        notifySelectionObservers();
    }
}

GNResponder* GNApplication::getActionTarget()
{
    if (GNWindow* key = _keyWindow) {
        GNResponder* first = key->getFirstResponder();
        return first ? first : key;
    }
    if (GNWindow* main = _mainWindow) {
        GNResponder* first = main->getFirstResponder();
        return first ? first : main;
    }
    return this;
}

GNList* GNApplication::getWindows()
{
    return GNWindow::getOpenWindows();
}

GNWindow* GNApplication::getWindowWithFrame(float x, float y, float width, float height)
{
    GNList* open = GNWindow::getOpenWindows();
    for (int32_t i = 0; i < open->getCount(); ++i) {
        auto* window = static_cast<GNWindow*>(open->getObjectAtIndex(i));
        GNRect frame = window->getFrame();
        if (frame.origin.x == x && frame.origin.y == y && frame.size.width == width && frame.size.height == height)
            return window;
    }
    return nullptr;
}

// --- Loops ---------------------------------------------------------------------------

void GNApplication::runIdlePass()
{
    GNRef<GNApplication> keep(this);
    runLoggedStep("the idle step", [this] { idle(); });
    runLoggedStep("the notification queue", [] { GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications(); });
    runLoggedStep("the window update", [this] { updateWindows(); });
    // FIXME: the low-resource checks join once memory status is read here.
    if (_modalNesting == 0) {
        if (GNAutoreleasePool* pool = GNAutoreleasePool::getCurrentPool())
            pool->drain();
    }
    runLoggedStep("the closing step", [this] { finishPass(); });
}

int GNApplication::runMessageLoop()
{
    GNRef<GNApplication> keep(this);
    _quitRequested = false;
    int exitCode = 0;
    PlatformMessageQueue* queue = PlatformMessageQueue::getCurrentThreadQueue();
    while (!_quitRequested) {
        PlatformMessage message;
        if (queue->peek(&message, true)) {
            if (message.kind == PlatformMessageKindQuit) {
                _quitRequested = true;
                exitCode = static_cast<int>(static_cast<int64_t>(message.first));
                break;
            }
            runLoggedStep("a message of the loop", [&message] { translateAndDispatchMessage(message); });
            continue;
        }
        runIdlePass();
        if (!_quitRequested)
            queue->waitForMessage();
    }
    return exitCode;
}

bool GNApplication::modalStep(GNWindow* window)
{
    PlatformMessageQueue* queue = PlatformMessageQueue::getCurrentThreadQueue();
    PlatformDisplay* display = PlatformDisplay::getDisplay();
    PlatformMessage message;
    if (!queue->wait(&message)) {
        // The outer loops end as well.
        queue->postQuit(0);
        return false;
    }
    PlatformWindowHandle handle = window->getWindowHandle();
    bool belongs = message.window && message.window == handle;
    bool inside = false;
    if (GNWindowsTranslateAccelerator(_frameWindow, message))
        return true;
    if (!belongs && isPointerMessage(message.kind)) {
        PlatformPixelRect frame;
        display->getWindowFrame(handle, &frame);
        int32_t x = 0;
        int32_t y = 0;
        display->clientToScreen(handle, &x, &y);
        PlatformWindowInsets insets = display->getWindowInsets(handle);
        inside = message.x >= x - insets.left && message.y >= y - insets.top
            && message.x < x + frame.width + insets.right && message.y < y + frame.height + insets.bottom;
        if (!inside) {
            if (isButtonDownMessage(message.kind))
                display->beep();
            return true;
        }
    }
    if (!window->isTopLevel() && display->getFocus() != handle && !belongs)
        display->activateWindow(handle);
    if (!belongs && !inside) {
        if (message.kind == PlatformMessageKindKeyDown)
            display->beep();
        else if (isPointerMessage(message.kind))
            return true;
    }
    display->translateMessage(message);
    runLoggedStep("a message of a modal loop", [&message] { dispatchMessage(message); });
    return true;
}

int32_t GNApplication::runModalForWindow(GNWindow* window)
{
    GN_ASSERT_TEXT(window, "window != 0");
    if (!window->isVisible())
        GNLog("GNApplication::runModalForWindow(): Window is not visible.");
    GNRef<GNApplication> keep(this);
    GNRef<GNWindow> keptWindow(window);
    _modalWindows->addObject(window);
    PlatformDisplay* display = PlatformDisplay::getDisplay();
    PlatformPixelRect area;
    PlatformPixelRect frame;
    if (display->getChildArea(_frameWindow, &area) && display->getWindowFrame(window->getWindowHandle(), &frame)
        && (area.width < frame.width || area.height < frame.height))
        display->setShowState(_frameWindow, PlatformShowState::Maximized);
    display->bringToFront(window->getWindowHandle());
    window->setRunningModally(true);
    GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
    while (window->isRunningModally() && modalStep(window)) { }
    window->setRunningModally(false);
    pool->release();
    _modalWindows->removeLastObject();
    return _modalResult;
}

void GNApplication::stopModal(int32_t code)
{
    GN_ASSERT_TEXT(_modalWindows, "_modalWindows != 0");
    _modalResult = code;
    GNWindow* modal = getModalWindow();
    if (!modal) {
        GNLog("GNApplication::stopModal(): Cannot stop because there is no modal window.");
        return;
    }
    GN_ASSERT_TEXT(modal->getWindowHandle(), "modalWindow->_private != 0");
    modal->setRunningModally(false);
    // Wakes the modal loop's wait.
    PlatformMessageQueue::getCurrentThreadQueue()->post(
        PlatformMessage { PlatformMessageKindNull, 0, 0, modal->getWindowHandle() });
}

void GNApplication::abortModal()
{
    stopModal(0);
}

GNWindow* GNApplication::getModalWindow()
{
    return _modalWindows ? static_cast<GNWindow*>(_modalWindows->getLastObject()) : nullptr;
}

// --- Start-up ------------------------------------------------------------------------

void GNApplicationInitialize(GNApplication* application, int32_t showCommand)
{
    GN_ASSERT_TEXT(application, "application != 0");
    application->registerClasses();
    application->getMainMenu()->setIsMenuBar(true);
    PlatformDisplay* display = PlatformDisplay::getDisplay();
    PlatformPixelRect work = display->getWorkArea();
    int32_t width = std::min(1024, work.width);
    int32_t height = std::min(768, work.height);
    if (!application->createFrameWindow(work.x, work.y, width, height, showCommand))
        GNFatalError("Cannot create window");
    // The frame's outer rectangle, border and title bar included, fills the
    // corner of the work area.
    PlatformWindowHandle frame = application->getFrameWindow();
    PlatformWindowInsets insets = display->getWindowInsets(frame);
    display->setWindowFrame(frame, { work.x + insets.left, work.y + insets.top, width - insets.left - insets.right,
                                       height - insets.top - insets.bottom });
    GNSetRunLoopObserverHooks(&GNEvent::addRunLoopObserver, &GNEvent::removeRunLoopObserver);
    application->applicationWillFinishLaunching();
    GNWindowsBuildAcceleratorTable(application->getMainMenu());
    postWhenIdle("GNApplicationFinishedLaunchingNotification", application);
}

int GNApplicationRun(GNApplication* application)
{
    GN_ASSERT_TEXT(application, "application != 0");
    application->runMessageLoop();
    return 0;
}
