/*
 * Runs a graphical program from its start to its exit around one application object, which holds
 * the main menu, the frame window, the open documents and the key and main windows.
 * GNApplicationInitialize sets it up in a fixed order: preferences, resources, locales, frame,
 * instance channel, menus. The message loop then passes messages to shortcuts, timers, relay
 * commands and windows, and does the idle work once the queue is empty. Modal and panel loops run
 * nested inside it on the same queue. Termination asks about unsaved documents, stores geometry
 * and preferences, destroys the frame and exits the task.
 */
#include "GNUserInterface/GNApplication.h"

#include "GNFoundation/GNAttribute.h"
#include "GNFoundation/GNAttributeType.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNClassModel.h"
#include "GNFoundation/GNCrashHandler.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDecibelFormatter.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNEditingContext.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFile.h"
#include "GNFoundation/GNFileArchive.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNFormatter.h"
#include "GNFoundation/GNGeometryFormatter.h"
#include "GNFoundation/GNHostIdentifier.h"
#include "GNFoundation/GNLinuxFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNNumberFormatter.h"
#include "GNFoundation/GNPerCentFormatter.h"
#include "GNFoundation/GNPlatformRoutines.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNProcessInfo.h"
#include "GNFoundation/GNProperty.h"
#include "GNFoundation/GNRelationship.h"
#include "GNFoundation/GNRunLoopObserver.h"
#include "GNFoundation/GNRuntime.h"
#include "GNFoundation/GNStorage.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNStringEncoding.h"
#include "GNFoundation/GNTask.h"
#include "GNFoundation/GNThread.h"
#include "GNFoundation/GNURL.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNFoundation/GNUndoStackFrame.h"
#include "GNFoundation/GNUserInterfaceThreadRelay.h"
#include "GNFoundation/GNValue.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNActionQueue.h"
#include "GNUserInterface/GNAlertPanel.h"
#include "GNUserInterface/GNAllocationMonitorCtrl.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNBetaChecklistDocument.h"
#include "GNUserInterface/GNBetaChecklistEnvironmentController.h"
#include "GNUserInterface/GNBugReportDocument.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNColorGradient.h"
#include "GNUserInterface/GNControl.h"
#include "GNUserInterface/GNDisplayGroup.h"
#include "GNUserInterface/GNDocument.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNFilePanel.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNGraphicsContextPrivate.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNInfoView.h"
#include "GNUserInterface/GNMasterSyncAssoc.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNMenuView.h"
#include "GNUserInterface/GNPasteboard.h"
#include "GNUserInterface/GNPreferencesPanel.h"
#include "GNUserInterface/GNProgressPanel.h"
#include "GNUserInterface/GNRadialColorGradient.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNShortCutHandler.h"
#include "GNUserInterface/GNTimer.h"
#include "GNUserInterface/GNUIDLoader.h"
#include "GNUserInterface/GNView.h"
#include "GNUserInterface/GNViewController.h"
#include "GNUserInterface/GNWindow.h"
#include "GNUserInterface/GNWindowController.h"
#include "GNUserInterface/GNWindowsUIAdditions.h"
#include "GNUserInterface/GNWorkspace.h"
#include "Platform/PlatformDisplay.h"
#include "Platform/PlatformFileSystem.h"
#include "Platform/PlatformFont.h"
#include "Platform/PlatformInstanceChannel.h"
#include "Platform/PlatformModuleResources.h"
#include "Platform/PlatformProcess.h"
#include "Platform/PlatformProcessMarker.h"
#include "Platform/PlatformTerminationSignals.h"
#include "Platform/PlatformThread.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <csignal>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

GN_DEFINE_CLASS(GNApplication, GNResponder) { }

namespace {

// The first application made: initObject sets it and the same object's releaseObjects clears it.
// It is a plain pointer that keeps nothing alive, and an application made while it is set leaves
// it as it is.
GNApplication* gApplication = nullptr;

// Gives an empty text for null, so that an exception without a name or reason can be logged
// through "%s", for which a null pointer is undefined.
const char* textOf(GNString* string)
{
    return string ? string->getCString() : "";
}

// False for a null name, which lets performAction, validateAction and handleNotification run
// through their chains of names without a null check of their own.
bool nameIs(GNString* name, const char* text)
{
    return name && name->isEqualToCString(text);
}

// Runs one step of a loop behind an exception barrier: what the step raises is logged with the
// step's name and goes no further, so the loop carries on with its next step or message.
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

// The event types that make handleEvent set _keyEventReachedApplication.
bool isKeyEventType(int32_t type)
{
    return type == GNEventTypeKeyDown || type == GNEventTypeFlagsChanged || type == GNEventTypeKeyRepeat
        || type == GNEventTypeKeyUp || type == GNEventTypeCharacter;
}

// A range test: it relies on the pointer kinds being numbered in one run from the mouse move to
// the middle button's double click. A kind added to the enumeration inside that run counts as a
// pointer message here. The wheel is tested separately by runPanelLoop.
bool isPointerMessage(uint32_t kind)
{
    return kind >= PlatformMessageKindMouseMove && kind <= PlatformMessageKindMiddleButtonDoubleClick;
}

// First presses only. The double-click kinds are left out, so in the modal and panel loops they
// are dropped like other pointer messages but give no beep.
bool isButtonDownMessage(uint32_t kind)
{
    return kind == PlatformMessageKindLeftButtonDown || kind == PlatformMessageKindRightButtonDown
        || kind == PlatformMessageKindMiddleButtonDown;
}

// Disables every other window while a modal loop runs, as the window
// system disables a modal dialog's owner: a press on one of them then
// neither raises it over the modal window nor takes the keys from it. A
// modal child keeps its frame enabled and disables the frame's other
// children. Only the windows it disabled are enabled again, on every way
// out of the loop.
class ModalWindowsDisabling {
public:
    ModalWindowsDisabling(PlatformDisplay* display, PlatformWindowHandle modal)
        : _display(display)
    {
        // Zero for a modal window of the screen. For a modal child it is the frame, whose other
        // children have to be gathered as well, because a list of screen windows does not reach
        // them.
        PlatformWindowHandle frame = display->getParentWindow(modal);
        std::vector<PlatformWindowHandle> others = display->getScreenWindows();
        if (frame) {
            std::vector<PlatformWindowHandle> children = display->getChildWindows(frame);
            others.insert(others.end(), children.begin(), children.end());
        }
        for (PlatformWindowHandle other : others) {
            // A window that is disabled already is not recorded, so the destructor leaves it
            // disabled. With two nested loops, the outer modal window A has disabled X and Y; the
            // inner loop for B then disables only A. When B ends A comes back, while X and Y stay
            // off until A's loop ends.
            if (other == modal || other == frame || !display->isWindowEnabled(other))
                continue;
            display->setWindowEnabled(other, false);
            _disabled.push_back(other);
        }
    }
    ~ModalWindowsDisabling()
    {
        for (PlatformWindowHandle window : _disabled)
            _display->setWindowEnabled(window, true);
    }
    // A copy would enable the recorded windows when it is destroyed, while the modal loop of the
    // original still needs them disabled.
    ModalWindowsDisabling(const ModalWindowsDisabling&) = delete;
    ModalWindowsDisabling& operator=(const ModalWindowsDisabling&) = delete;

private:
    PlatformDisplay* _display;
    std::vector<PlatformWindowHandle> _disabled;
};

// A modal window of the screen belongs, while its loop runs, to the window
// it is modal over, so that a window manager keeps it above that window. A
// hidden or minimised window owns nothing: a window manager would hide its
// modal window with it, which no one could then answer. The owner the
// modal window had comes back on every way out of the loop.
class ModalWindowOwnership {
public:
    // The owner is read in the initialiser list, before the body can replace it; read later, the
    // destructor would put back the new owner instead of the old one.
    ModalWindowOwnership(PlatformDisplay* display, PlatformWindowHandle modal, PlatformWindowHandle over)
        : _display(display)
        , _modal(modal)
        , _previous(display->getWindowOwner(modal))
    {
        // When there is no window to be modal over, when it is hidden or minimised, or when the
        // display refuses, _owned stays false and the destructor leaves the ownership alone.
        if (over && display->isWindowVisible(over) && display->getShowState(over) != PlatformShowState::Minimized)
            _owned = display->setWindowOwner(modal, over);
    }
    ~ModalWindowOwnership()
    {
        if (_owned)
            _display->setWindowOwner(_modal, _previous);
    }
    ModalWindowOwnership(const ModalWindowOwnership&) = delete;
    ModalWindowOwnership& operator=(const ModalWindowOwnership&) = delete;

private:
    PlatformDisplay* _display;
    PlatformWindowHandle _modal;
    PlatformWindowHandle _previous;
    bool _owned = false;
};

// Queues the notification for the idle pass. Both coalescing flags are set, so several posts of
// one name by one sender before that pass are merged, while another sender's post of the same name
// stays separate.
void postWhenIdle(const char* name, GNObject* sender)
{
    GNNotificationCenter::getDefaultCenter()->postNotification(GNString::createWithCString(name), sender, nullptr,
        GNPostWhenIdle, GNCoalesceOnName | GNCoalesceOnSender);
}

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// The length is passed along, so the end of the text does not depend on a terminating zero byte.
// fromUTF8Text further down goes through a C string instead.
GNString* fromUTF8(const std::string& text)
{
    return GNString::createWithBytesAndEncoding(text.data(), static_cast<int32_t>(text.size()), GNStringEncodingUTF8);
}

// The "CW_USEDEFAULT" of frame geometry: the system chooses.
constexpr int32_t kDefaultGeometry = INT32_MIN;
// A log file grown past this many bytes is deleted at quit.
constexpr int64_t kLargestKeptLogFile = 0x40000;
// Puts the opening of dropped files into a later turn of the loop, so that the drop message is
// finished before a document is read or an alert runs a loop of its own.
constexpr double kDroppedFilesDelay = 0.1;

// The outermost autorelease pool of the static set-up; released by the
// task's exit handlers, or by run when the loop ends.
GNAutoreleasePool* gOutermostPool = nullptr;

// The pointer is cleared before the release. A second call, or one made while the pool lets its
// objects go, therefore finds nothing and cannot release the pool twice. The argument is unused;
// the signature is that of an exit handler.
void releaseOutermostPool(void*)
{
    if (GNAutoreleasePool* pool = gOutermostPool) {
        gOutermostPool = nullptr;
        pool->release();
    }
}

// The resource packet, tried once per process and kept open.
enum class PacketState { NotTried, Failed, Open };
// NotTried lets getResourceFilePath look for a packet. Failed keeps each later call from trying
// again, and Open means that gPacket holds an archive. The state is that of the process, not of
// one application object.
PacketState gPacketState = PacketState::NotTried;
// Set only together with PacketState::Open, by detaching the archive from its local owner, so the
// archive outlives the call that opened it.
GNFileArchive* gPacket = nullptr;

// The documents named on the command line, until the start-up timer opens them.
GNList* gCommandLineDocuments = nullptr;

// The single-instance channel: the marker held by the start of the program
// that runs, and the socket it listens at.
std::unique_ptr<PlatformProcessMarker> gInstanceMarker;
std::unique_ptr<PlatformInstanceChannel> gInstanceChannel;

// Both handOverToRunningInstance and openInstanceChannel must form the marker's name here: with
// two spellings a second start would not notice the first. The title "Mixer" gives
// "Mixer.instance".
std::string instanceMarkerName(GNApplication* application)
{
    return application->getTitle()->getUTF8String() + ".instance";
}

// The fatal-error handler of the first application.
void reportFatalError(const char* message)
{
    if (GNApplication* application = GNApplication::getApplication())
        application->handleFatalError(GNString::createWithCString(message ? message : ""));
}

void openCommandLineDocuments(void*)
{
    // The list's reference is taken over from the global, which is cleared before any document
    // opens; from here on this function alone is responsible for releasing it.
    GNList* documents = gCommandLineDocuments;
    gCommandLineDocuments = nullptr;
    // Observers of the finished launch hear of it before the documents open.
    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    GNApplication* application = GNApplication::getApplication();
    if (documents && application) {
        for (int32_t i = 0; i < documents->getCount(); ++i)
            application->openDocumentAtPath(static_cast<GNFilePath*>(documents->getObjectAtIndex(i)));
    }
    // Balances the detach with which GNApplicationInitialize made the list, also when there is no
    // application left to open the documents.
    if (documents)
        documents->release();
}

// The timer function behind openDroppedFiles. Its argument is the list detached there, which this
// function releases. The application is held by a reference of its own because opening a document
// can run alerts, and the frame is activated after that.
void openDroppedPaths(void* argument)
{
    auto* paths = static_cast<GNList*>(argument);
    GNRef<GNApplication> application(GNApplication::getApplication());
    if (application) {
        for (int32_t i = 0; i < paths->getCount(); ++i)
            application->openDocumentAtPath(static_cast<GNFilePath*>(paths->getObjectAtIndex(i)));
    }
    paths->release();
    if (application && application->getFrameWindow())
        PlatformDisplay::getDisplay()->activateWindow(application->getFrameWindow());
}

// Every class of the framework that exists is made known by name before
// anything is loaded by class name.
void registerFrameworkClasses()
{
    using Registration = GNClassDescription* (*)();
    static const Registration kClasses[] = {
        &GNClassDescription::classDescription,
        &GNClassModel::classDescription,
        &GNNotification::classDescription,
        &GNString::classDescription,
        &GNList::classDescription,
        &GNData::classDescription,
        &GNDictionary::classDescription,
        &GNNumber::classDescription,
        &GNValue::classDescription,
        &GNFilePath::classDescription,
        &GNStorage::classDescription,
        &GNColor::classDescription,
        &GNColorGradient::classDescription,
        &GNRadialColorGradient::classDescription,
        &GNEvent::classDescription,
        &GNHostIdentifier::classDescription,
        &GNRelationship::classDescription,
        &GNAttribute::classDescription,
        &GNAttributeType::classDescription,
        &GNWindow::classDescription,
        &GNControl::classDescription,
        &GNDecibelFormatter::classDescription,
        &GNRootView::classDescription,
        &GNProperty::classDescription,
        &GNView::classDescription,
        &GNResponder::classDescription,
        &GNObject::classDescription,
        &GNMenu::classDescription,
        &GNMenuItem::classDescription,
        &GNViewController::classDescription,
        &GNImage::classDescription,
        &GNFormatter::classDescription,
        &GNNumberFormatter::classDescription,
        &GNGeometryFormatter::classDescription,
        &GNPerCentFormatter::classDescription,
        &GNWorkspace::classDescription,
        &GNProgressPanel::classDescription,
        &GNInfoView::classDescription,
    };
    // Asking a class for its description is what makes it known by name, so the answers are
    // dropped. A class that is loaded by name needs its entry in the table above.
    for (Registration registration : kClasses)
        registration();
}

} // namespace

// Prepares the process before the loop exists. The pool comes first, so that objects autoreleased
// by the later steps have a place to go, and the class names are registered before anything looks
// for a class by its name.
GNNotificationCenter* GNApplicationStaticSetUp()
{
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    // A second call keeps the pool there is and installs no second exit handler for it. The
    // handler covers a task that exits from inside the loop, where GNApplicationRun never gets to
    // release the pool.
    if (!gOutermostPool) {
        gOutermostPool = GNAutoreleasePool::allocAndInit().detach();
        GNTask::getCurrentTask()->addExitHandler(&releaseOutermostPool, nullptr);
    }
    GNThread::getCurrentThread()->setMainThread(true);
    GNInstallCrashHandler();
    registerFrameworkClasses();
    return GNNotificationCenter::getDefaultCenter();
}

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
    _resourceDirectories = GNList::allocAndInit();
    // The start-up progress reaches the info panel while it shows. An
    // application may be made before any pool: the name goes with one of
    // its own.
    {
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
        GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
        center->addObserver(this, str("GNApplicationLaunchingNotification"), nullptr);
        // The frame is no window of views: nothing else paints it in a new
        // look.
        center->addObserver(this, str("GNAppearanceChangedNotification"), nullptr);
    }
    // Only the first application becomes the current one and brings the fatal-error handler with
    // it. releaseObjects tests for the same object before it undoes either, so a second
    // application can come and go without disturbing the first.
    if (!gApplication) {
        gApplication = this;
        GNSetFatalErrorHandler(&reportFatalError);
    }
}

void GNApplication::releaseObjects()
{
    // The documents' windows close with the application, while it is still
    // the application their windows report to: a document holds its
    // controllers, and they their windows, which would stay listed as open.
    // The copy is owned, not autoreleased: the last release may come when
    // no pool is in place.
    if (GNRef<GNList> documents = _documents) {
        GNOwned<GNList> open = GNList::allocAndInit();
        open->addObjectsFromList(documents);
        for (int32_t i = 0; i < open->getCount(); ++i)
            static_cast<GNDocument*>(open->getObjectAtIndex(i))->closeAllWindows();
    }
    // The panel is taken off the screen and let go before its controller closes. Both references
    // are dropped here, so a later showInfoPanel would build the panel anew.
    if (_infoPanelWindow && _infoPanelWindow->isVisible())
        _infoPanelWindow->orderOut();
    _infoPanelWindow.reset();
    if (_infoPanelController)
        _infoPanelController->close();
    _infoPanelController.reset();
    // The process-wide state belongs to the current application: the shortcut table, the
    // fatal-error handler and the instance channel go with it and are left alone when another
    // application is released.
    if (gApplication == this) {
        gApplication = nullptr;
        GNWindowsDestroyAcceleratorTable();
        // Removes the handler only while it is still the one installed in initObject. A handler
        // that someone else has set since then stays in place.
        if (GNGetFatalErrorHandler() == &reportFatalError)
            GNSetFatalErrorHandler(nullptr);
        closeInstanceChannel();
    }
    // Zero when terminateWithExitCode has already destroyed the frame, which keeps the window from
    // being destroyed twice.
    if (_frameWindow) {
        // The shared handle is cleared before the window goes, so that no one who asks for the
        // main window in the meantime is given a handle of a destroyed one.
        if (GNGetMainWindowHandle() == _frameWindow)
            GNSetMainWindowHandle(0);
        PlatformDisplay::getDisplay()->destroyWindow(_frameWindow);
        _frameWindow = 0;
    }
    if (GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter())
        center->removeObserver(this, nullptr, nullptr);
    _lastUndoFrame.reset();
    _scriptingMenuItem.reset();
    _menuBarView.reset();
    _frameRootView.reset();
    _keyWindow.reset();
    _mainWindow.reset();
    _mainMenu.reset();
    _documents.reset();
    _recentFiles.reset();
    _modalWindows.reset();
    _resourceDirectories.reset();
    _standardSearchList.reset();
    _preferencesFilePath.reset();
    GNResponder::releaseObjects();
}

// --- Messages ------------------------------------------------------------------------

bool GNApplication::dispatchMessage(const PlatformMessage& message)
{
    // Messages without a window belong to the program itself: a timer carries its identifier in
    // `first`, a relay command its number and parameter, an end-session request the signal's
    // number. With a window set, the same kinds go to that window instead. A message with no
    // window and another kind answers false.
    if (message.kind == PlatformMessageKindTimer && !message.window) {
        GNTimer::fireTimerWithIdentifier(message.first);
        return true;
    }
    if (message.kind == PlatformMessageKindCommand && !message.window)
        return GNEventHandleRelayCommand(message.first, message.second);
    // Answers true even when no application exists: the request counts as taken and is offered to
    // no one else.
    if (message.kind == PlatformMessageKindEndSession && !message.window) {
        if (GNApplication* application = getApplication())
            application->handleEndSessionRequest(static_cast<int32_t>(message.first));
        return true;
    }
    if (message.window)
        return PlatformDisplay::getDisplay()->dispatchMessage(message);
    return false;
}

bool GNApplication::translateAndDispatchMessage(const PlatformMessage& message)
{
    GNApplication* application = getApplication();
    // Menu shortcuts come first. A key message that the shortcut table takes is neither translated
    // nor dispatched, so no window sees a key that has just performed a menu command.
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

GNImage* GNApplication::getDefaultIconForObject(GNObject*, int32_t, int32_t)
{
    return GNImage::getImageNamed(GNString::createWithCString("GNObjectDefaultIcon"));
}

// Goes through getDefaultIconForObject, so a subclass that replaces only the default icon changes
// the answer here as well.
GNImage* GNApplication::getIconForObject(GNObject* object, int32_t first, int32_t second)
{
    return getDefaultIconForObject(object, first, second);
}

void GNApplication::applicationWillFinishLaunching() { }

GNString* GNApplication::getCreatorTypeString()
{
    GNLog("GNApplication::getCreatorTypeString() should be implemented by concrete subclasses.");
    return str("APPL");
}

// Null is a working answer: getTitle then falls back to "Application", getVersion to "1" and the
// description to an empty text. Each call of this version writes a line to the log.
GNDictionary* GNApplication::getInfoDictionary()
{
    GNLog("GNApplication::getInfoDictionary() should be implemented by a concrete subclass");
    return nullptr;
}

void GNApplication::idle() { }

// runIdlePass passes true when less than 25 per cent of the resources are free and false when
// memory is low. When both hold in one pass it calls this twice.
void GNApplication::handleLowResources(bool) { }

namespace {

// The alert of a failure that ends the program, shown only where someone
// can answer it: without a display (the headless one with no script to
// answer) it would wait for ever, so the log alone keeps the message.
void showEndingAlert(GNString* title, GNString* message)
{
    // Without a current application there is neither an alert nor a log line from here; the
    // callers go on to end the program all the same.
    if (!gApplication)
        return;
    if (!PlatformDisplay::getDisplay()->canBeAnswered()) {
        GNLog("%s: %s (no one can answer an alert without a display: the program ends)",
            title ? title->getUTF8String().c_str() : "", message->getUTF8String().c_str());
        return;
    }
    GNApplication::runAlertPanel(title, message, GNGetLocalizedString("Quit"), nullptr, nullptr);
}

} // namespace

void GNApplication::handleOutOfMemory()
{
    showEndingAlert(getTitle(), GNGetLocalizedString("Sorry, but I am out of memory."));
    // A program that cannot go on ends as a failure.
    terminateWithExitCode(1);
}

// Reached through reportFatalError. Unlike handleOutOfMemory it does not go through
// terminateWithExitCode, so from here no one is asked about unsaved documents and no preferences
// are stored.
void GNApplication::handleFatalError(GNString* message)
{
    showEndingAlert(GNGetLocalizedString("Fatal Error"), message ? message : str(""));
    GNTerminateAfterFatalError();
}

void GNApplication::handleRunLoopException(GNException* exception)
{
    showEndingAlert(GNGetLocalizedString("Runloop Error"),
        GNString::createWithFormatString(GNGetLocalizedString("%@ %@"), exception ? exception->getName() : nullptr,
            exception ? exception->getReason() : nullptr));
    GNTerminateAfterFatalError();
}

// The callers in this file read the answer as the button's place: 0 for the first, 1 for the
// second, 2 for the third. Changing the order of the buttons in a call therefore changes what its
// answer means. Null stands for a button that is not wanted.
int32_t GNApplication::runAlertPanel(GNString* title, GNString* message, GNString* firstButton,
    GNString* secondButton, GNString* thirdButton)
{
    return GNAlertPanel::runAlert(title, message, firstButton, secondButton, thirdButton);
}

GNList* GNApplication::runOpenPanel(GNFilePath* initialFolder, GNList* fileTypes, bool choosesFolder,
    bool allowsSeveral)
{
    return GNFilePanel::runOpenPanel(initialFolder, fileTypes, choosesFolder, allowsSeveral);
}

GNFilePath* GNApplication::runSavePanel(GNFilePath* initialPath, GNList* fileTypes)
{
    return GNFilePanel::runSavePanel(initialPath, fileTypes);
}

void GNApplication::updateWindows()
{
    // A pool of its own for each pass: a panel's loop calls this again and again while its outer
    // pool stays open, and what the updates autorelease would pile up there until the panel ends.
    GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
    GN_DURING
        GNRef<GNList> windows = GNList::createWithList(GNWindow::getOpenWindows());
        // Walks the copy made above. An update may open or close windows, which changes the list
        // of open windows and would shift the places this loop counts by.
        for (int32_t i = 0; i < windows->getCount(); ++i)
            static_cast<GNWindow*>(windows->getObjectAtIndex(i))->update();
    GN_HANDLER
        pool->release();
        localException->raise();
    GN_ENDHANDLER
    pool->release();
}

// Closes the undo frame that the events since the last idle pass have filled, then brings the menu
// titles and each document's edited mark up to date. runIdlePass calls it last, after the steps
// that can still change something.
void GNApplication::finishPass()
{
    if (GNUndoManager* undoManager = GNUndoManager::getSharedUndoManager()) {
        undoManager->closeCurrentFrame();
        updateUndoMenuItems();
    }
    if (_documents) {
        // A copy, so that a document added or removed while an edited state is updated does not
        // shift the loop.
        GNRef<GNList> documents = GNList::createWithList(_documents);
        for (int32_t i = 0; i < documents->getCount(); ++i)
            static_cast<GNDocument*>(documents->getObjectAtIndex(i))->updateEditedState();
    }
}

void GNApplication::updateUndoMenuItems()
{
    GNUndoManager* undoManager = GNUndoManager::getSharedUndoManager();
    GNUndoStackFrame* top = undoManager ? undoManager->getTopUndoFrame() : nullptr;
    // The top frame stands for the whole undo state: while it is the same object nothing is
    // rebuilt, which makes this cheap enough for every idle pass. Code that changes a title
    // without changing the top frame will not see the menu follow.
    if (top == _lastUndoFrame.get())
        return;
    // A counted reference, not just an address to compare with. If the frame could be freed, a new
    // one might be created at the same address and be taken for the old one.
    _lastUndoFrame = top;
    GNString* undoTitle = undoManager ? undoManager->getUndoMenuItemTitle() : nullptr;
    GNString* redoTitle = undoManager ? undoManager->getRedoMenuItemTitle() : nullptr;
    if (GNMenuItem* item = getUndoMenuItem())
        item->setTitle(undoTitle ? undoTitle : GNGetLocalizedString("Undo", "Application"));
    if (GNMenuItem* item = getRedoMenuItem())
        item->setTitle(redoTitle ? redoTitle : GNGetLocalizedString("Redo", "Application"));
    GNMenuItem* historyItem = getUndoHistoryMenuItem();
    if (!historyItem)
        return;
    GNMenu* history = historyItem->getSubmenu();
    if (!history) {
        history = GNMenu::create();
        historyItem->setSubmenu(history);
    }
    history->removeAllItems();
    // The limit holds for each direction, so the history menu has at most 20 redo items, a
    // separator and 20 undo items: 41 in all.
    constexpr int32_t kMaximumSteps = 20;
    GNList* redoTitles = undoManager ? undoManager->getRedoMenuItemTitles() : nullptr;
    GNList* undoTitles = undoManager ? undoManager->getUndoMenuItemTitles() : nullptr;
    const int32_t redoCount = redoTitles ? std::min(redoTitles->getCount(), kMaximumSteps) : 0;
    const int32_t undoCount = undoTitles ? std::min(undoTitles->getCount(), kMaximumSteps) : 0;
    GNString* historyAction = str("GNUndoHistory");
    // The farthest redo step first: the tag counts the steps from now.
    for (int32_t i = redoCount - 1; i >= 0; --i) {
        history->addItemWithTitleAndAction(static_cast<GNString*>(redoTitles->getObjectAtIndex(i)), historyAction);
        // Redo steps get negative tags, undo steps positive ones, and no item gets 0. With two
        // redo titles and one undo title the menu reads: second redo (-2), first redo (-1),
        // separator, first undo (1).
        history->getLastItem()->setTag(-(i + 1));
    }
    if (redoCount > 0 && undoCount > 0)
        history->addSeparatorItem();
    for (int32_t i = 0; i < undoCount; ++i) {
        history->addItemWithTitleAndAction(static_cast<GNString*>(undoTitles->getObjectAtIndex(i)), historyAction);
        history->getLastItem()->setTag(i + 1);
    }
}

// Null says that the program has no such item, and updateUndoMenuItems then passes over it. The
// same holds for the redo item; with no history item, no history menu is built.
GNMenuItem* GNApplication::getUndoMenuItem()
{
    return nullptr;
}

GNMenuItem* GNApplication::getRedoMenuItem()
{
    return nullptr;
}

GNMenuItem* GNApplication::getUndoHistoryMenuItem()
{
    return nullptr;
}

void GNApplication::updateAccelerators()
{
    GNWindowsBuildAcceleratorTable(_mainMenu);
}

void GNApplication::disableAcceleratorTable()
{
    GNWindowsSuspendAccelerators();
}

void GNApplication::enableAcceleratorTable()
{
    GNWindowsResumeAccelerators();
}

void GNApplication::openDocument()
{
    GNList* types = getDocumentFileTypes();
    GN_ASSERT_TEXT(types, "fileTypes != 0");
    // Null types would fail the assertion above; a list without paths is the answer of a user who
    // chose nothing.
    GNRef<GNList> chosen = GNList::createWithList(runOpenPanel(nullptr, types, false, true));
    if (chosen->getCount() == 0) {
        GNLog("No file chosen to open.");
        return;
    }
    // The wait cursor is counted, so the begin and end inside each openDocumentAtPath do not
    // switch the cursor back between two files: it changes only at the outermost pair.
    beginWaitCursor();
    for (int32_t i = 0; i < chosen->getCount(); ++i)
        openDocumentAtPath(static_cast<GNFilePath*>(chosen->getObjectAtIndex(i)));
    endWaitCursor();
}

GNList* GNApplication::getDocumentFileTypes()
{
    static GNList* types = GNList::allocAndInit().detach();  // kept for the whole run
    return types;
}

// True when the document is open afterwards, whether newly read or found open already; false when
// createNewDocumentFromFile gives none. An exception of the reader goes on to the caller, once the
// wait cursor has been taken back.
bool GNApplication::openDocumentAtPath(GNFilePath* path)
{
    GN_ASSERT_TEXT(path, "filePath");
    GNRef<GNApplication> keep(this);
    // A document that is open already is shown again and not read a second time, so its unsaved
    // changes stay. It is not moved up in the recent files either.
    if (GNDocument* open = getDocumentForFilePath(path)) {
        open->showMainWindow();
        return true;
    }
    beginWaitCursor();
    GNRef<GNDocument> document;
    GN_DURING
        document = createNewDocumentFromFile(path);
    GN_HANDLER
        // The cursor comes back whatever the reader raised.
        endWaitCursor();
        localException->raise();
    GN_ENDHANDLER
    if (!document) {
        endWaitCursor();
        GNString* posix = path->getPosixPath();
        GNLog("%s cannot be opened.", posix ? posix->getUTF8String().c_str() : "");
        return false;
    }
    // The document is added before the path is remembered, so a file that could not be read never
    // gets into the recent files.
    addDocument(document);
    addRecentFile(path);
    endWaitCursor();
    // A frame that is hidden is not brought forward, since activation is asked for only while it
    // is visible.
    if (_frameWindow && PlatformDisplay::getDisplay()->isWindowVisible(_frameWindow))
        PlatformDisplay::getDisplay()->activateWindow(_frameWindow);
    return true;
}

// --- Documents ---------------------------------------------------------------------------

void GNApplication::addDocument(GNDocument* document)
{
    GN_ASSERT_TEXT(document, "aDocument != 0");
    // Adding a document twice is an error of the caller and fails the assertion;
    // openDocumentAtPath avoids it by looking for an open document first.
    GN_ASSERT_TEXT(!_documents->containsObjectIdenticalTo(document), "containsDoc == 0");
    // Holds the document through the callbacks below, in which it could be removed from the list
    // again.
    GNRef<GNDocument> keep(document);
    _documents->addObject(document);
    document->documentWasAdded();
    GNList* controllers = document->getWindowControllers();
    // A document that brings controllers keeps them. createDocumentWithModule relies on this: it
    // adds the module's controller beforehand, so no default windows are made next to it.
    if (!controllers || controllers->getCount() == 0)
        document->makeWindowControllers();
    controllers = document->getWindowControllers();
    GN_ASSERT_TEXT(controllers, "windowControllers != 0");
    GNRef<GNList> shown = GNList::createWithList(controllers);
    for (int32_t i = 0; i < shown->getCount(); ++i)
        static_cast<GNViewController*>(shown->getObjectAtIndex(i))->showWindow();
    // Comes after the windows are made and shown, so that whatever their set-up entered as a
    // change does not leave a freshly opened document marked as edited.
    document->discardChanges();
    updateWindowMenu();
}

// The document must be in the list. The list's reference ends here and may have been the last, so
// a caller that goes on using the document has to hold one of its own.
void GNApplication::removeDocument(GNDocument* document)
{
    GN_ASSERT_TEXT(document && _documents->containsObjectIdenticalTo(document), "containsDoc == 1");
    _documents->removeObjectIdenticalTo(document);
}

GNDocument* GNApplication::createNewDocument()
{
    GNLog("GNApplication::createNewDocument() should be implemented by a concrete subclass");
    return nullptr;
}

GNDocument* GNApplication::createNewDocumentForAction(GNAction*)
{
    return createNewDocument();
}

// Null when no document could be made or when reading failed. The path is set only after a
// successful read, so a document that failed is never found as the open one for that file.
GNDocument* GNApplication::createNewDocumentFromFile(GNFilePath* path)
{
    GNDocument* document = createNewDocument();
    if (!document || !document->readFromFile(path))
        return nullptr;
    // The document keeps this very path object: opening it again finds it.
    document->setFilePath(path);
    return document;
}

void GNApplication::newDocument()
{
    GNRef<GNDocument> document = createNewDocument();
    if (!document)
        return;
    addDocument(document);
    if (_frameWindow && PlatformDisplay::getDisplay()->isWindowVisible(_frameWindow))
        PlatformDisplay::getDisplay()->activateWindow(_frameWindow);
}

GNDocument* GNApplication::getDocumentForFilePath(GNFilePath* path)
{
    GN_ASSERT_TEXT(path, "filePath");
    for (int32_t i = 0; i < _documents->getCount(); ++i) {
        auto* document = static_cast<GNDocument*>(_documents->getObjectAtIndex(i));
        // Compares the path objects themselves and not their texts, which is why
        // createNewDocumentFromFile has to hand the document the very object it was opened with.
        // Documents without a path never match, as the argument cannot be null.
        if (document->getFilePath() == path)
            return document;
    }
    return nullptr;
}

void GNApplication::importDocument(GNObject*, GNObject*)
{
    GN_NOT_IMPLEMENTED();
}

// --- Documents and windows from interface modules -------------------------------------------

namespace {

// The group takes the qualifier and fetches once: a group that fetches by
// itself when its qualifier changes is not asked twice.
void fetchWithQualifier(GNDisplayGroup* group, GNQualifier* qualifier)
{
    // Has to be worked out before the qualifier is set. Afterwards the group's qualifier is the
    // new one, the comparison would always fail, and a group that fetches by itself would be asked
    // a second time.
    bool fetchedByItself = group->isAutofetchEnabled() && group->getFetchQualifier() != qualifier;
    group->setFetchQualifier(qualifier);
    if (!fetchedByItself)
        group->fetch();
}

} // namespace

bool GNApplication::openDocumentWithUIName(bool, GNQualifier* qualifier, GNString* uiName)
{
    if (!uiName) {
        GNLog("GNApplication::openDocumentWithQualifier() should be implemented for uiName==0 by concrete subclasses");
        return false;
    }
    // Opens the module without a document: the controller is made with a null document and is not
    // entered in _documents, so neither the unsaved-changes review nor the window menu takes it
    // into account through one.
    GNDictionary* owners = GNDictionary::create();
    GNViewController* controller = GNViewController::createWithUserInterfaceForDocument(uiName, owners, nullptr);
    // Without a qualifier from the caller the group fetches only when the module gave it one; a
    // group with neither stays as the module loaded it.
    if (GNDisplayGroup* group = GNUIDLoader::findDisplayGroupOfModule(controller, owners)) {
        if (qualifier)
            fetchWithQualifier(group, qualifier);
        else if (group->getFetchQualifier())
            group->fetch();
    }
    controller->showWindow();
    return true;
}

// Builds a document around an interface module but does not add it: the callers fill its display
// group first and then call addDocument, which shows the windows. Null only when createNewDocument
// gives none.
GNDocument* GNApplication::createDocumentWithModule(GNClassDescription* description, GNString* uiName)
{
    GNDictionary* owners = GNDictionary::create();
    GNDocument* document = createNewDocument();
    if (!document)
        return nullptr;
    GNEditingContext* context = document->getEditingContext();
    if (context) {
        auto* editable = dynamic_cast<GNList*>(
            GNUIDLoader::getUserInterfaceValueForKey(uiName, GNString::createWithCString("namesOfEditableClasses")));
        if (editable)
            context->addPendingObjects(editable);
    }
    GNViewController* controller = GNViewController::createWithUserInterfaceForDocument(uiName, owners, document);
    // Must happen before addDocument, which makes the document's default window controllers when
    // it finds none.
    document->addWindowController(controller);
    GNDisplayGroup* moduleGroup = GNUIDLoader::findDisplayGroupOfModule(controller, owners);
    // A document without a display group has no objects for the module.
    GNDisplayGroup* documentGroup = document->getDisplayGroup();
    if (!documentGroup)
        return document;
    documentGroup->setObjectProvider(context);
    // The class named by the caller wins. Without one the module's own group decides, and when
    // that names none either, the document's group keeps the class it has.
    GNClassDescription* objectClass = description;
    if (!objectClass && moduleGroup)
        objectClass = moduleGroup->getObjectClassDescription();
    if (objectClass)
        documentGroup->setObjectClassDescription(objectClass);
    if (moduleGroup) {
        // The module's group shows what the document's group holds.
        GNMasterSyncAssoc* association = GNMasterSyncAssoc::create();
        association->setObject(moduleGroup);
        association->bindAspectToKeyOfDisplayGroup(GNString::createWithCString("displayGroup"), nullptr, documentGroup);
        association->establishConnection();
    }
    return document;
}

bool GNApplication::openDocumentWithQualifier(GNClassDescription* description, GNQualifier* qualifier,
    GNString* uiName)
{
    if (!uiName) {
        GNLog("GNApplication::openDocumentWithQualifier() should be implemented for uiName==0 by concrete subclasses");
        return false;
    }
    GNDocument* document = createDocumentWithModule(description, uiName);
    if (!document)
        return false;
    // Fetches before the document is added, so the windows appear with their objects, and the
    // discarding of changes in addDocument comes after the fetch.
    if (qualifier && document->getDisplayGroup())
        fetchWithQualifier(document->getDisplayGroup(), qualifier);
    addDocument(document);
    return true;
}

bool GNApplication::openDocumentWithQualifierAndName(GNClassDescription* description, GNQualifier* qualifier)
{
    return openDocumentWithQualifier(description, qualifier, nullptr);
}

// Needs a list with at least one object: an empty one fails the assertion like a null one. The
// objects are entered in the document's editing context, when it has one, before the display group
// shows them. A document without a display group is added without the objects.
GNDocument* GNApplication::openDocumentWithRootObjects(GNList* rootObjects, GNString* uiName)
{
    GN_ASSERT_TEXT(rootObjects, "rootObjects");
    GN_ASSERT_TEXT(rootObjects->getCount(), "rootObjects->getCount()");
    if (!uiName) {
        GNLog("GNApplication::openDocumentWithRootObjects() should be implemented for uiName==0 by concrete "
              "subclasses");
        return nullptr;
    }
    GNDocument* document = createDocumentWithModule(nullptr, uiName);
    if (!document)
        return nullptr;
    if (GNDisplayGroup* group = document->getDisplayGroup()) {
        if (GNEditingContext* context = document->getEditingContext())
            context->insertObjects(rootObjects);
        group->setAllObjects(rootObjects);
        group->warnUnlessRootKeepsGlobalIDs(uiName);
    }
    addDocument(document);
    return document;
}

GNDocument* GNApplication::getMainDocument()
{
    GNViewController* controller = _mainWindow ? _mainWindow->getWindowController() : nullptr;
    return controller ? controller->getDocument() : nullptr;
}

// Answers 0 for save, 1 for cancel and 2 for discard. An unchanged document answers 2 without a
// prompt, since it can be closed without losing anything.
int32_t GNApplication::askToSaveDocument(GNDocument* document)
{
    GN_ASSERT_TEXT(document, "theDoc != 0");
    if (!document->isDocumentEdited())
        return 2;
    GNFilePath* path = document->getFilePath();
    GNString* name = path ? path->getLastPathComponent() : nullptr;
    // The name is put in by replacing the placeholder as text, not by formatting, so a per cent
    // sign in a file name is shown as it is.
    GNString* message = name ? GNGetLocalizedString("%s has changes.")->getStringByReplacingOccurrencesOfString(
                                   str("%s"), name)
                             : GNGetLocalizedString("Document has changes.");
    return runAlertPanel(GNGetLocalizedString("Close"), message, GNGetLocalizedString("Save"),
        GNGetLocalizedString("Cancel"), GNGetLocalizedString("Discard"));
}

// Answers 0 to revert, 1 to leave the document as it is and 2 when there is nothing to undo. An
// edited document without a file answers 1 at once, because it has no saved version to go back to.
int32_t GNApplication::askToRevertDocument(GNDocument* document)
{
    GN_ASSERT_TEXT(document, "theDoc != 0");
    if (!document->isDocumentEdited())
        return 2;
    GNFilePath* path = document->getFilePath();
    if (!path)
        return 1;
    GNString* name = path->getLastPathComponent();
    GNString* message = GNGetLocalizedString(
        "Do you want to revert to the most recently saved version of %@? Your changes will be lost.")
                            ->getStringByReplacingOccurrencesOfString(str("%@"), name ? name : str(""));
    return runAlertPanel(GNGetLocalizedString("Revert"), message, GNGetLocalizedString("Revert"),
        GNGetLocalizedString("Cancel"), nullptr);
}

int32_t GNApplication::reviewUnsavedDocuments()
{
    GN_ASSERT_TEXT(_documents, "_documents");
    bool edited = false;
    // Stops at the first edited document, since one is enough to ask. The answers are 0 for
    // showing the documents, 1 for cancelling and 2 for discarding; with no edited document it is
    // 2 without an alert.
    for (int32_t i = 0; i < _documents->getCount() && !edited; ++i)
        edited = static_cast<GNDocument*>(_documents->getObjectAtIndex(i))->isDocumentEdited();
    if (!edited)
        return 2;
    return runAlertPanel(GNGetLocalizedString("Quit"), GNGetLocalizedString("At least one document has unsaved changes."),
        GNGetLocalizedString("Show"), GNGetLocalizedString("Cancel"), GNGetLocalizedString("Discard"));
}

// True lets the program quit. Cancelling any of the prompts, the general one or that of a single
// document, answers false; "Discard" in the general prompt skips the single ones. Documents saved
// before a later cancel stay saved.
bool GNApplication::reviewDocumentsBeforeQuitting()
{
    int32_t review = reviewUnsavedDocuments();
    if (review == 1)
        return false;
    if (review != 0)
        return true;
    // The edited documents are collected first, because showing, asking and saving may change the
    // application's list while the second loop runs.
    GNRef<GNList> edited = GNList::create();
    for (int32_t i = 0; i < _documents->getCount(); ++i) {
        auto* document = static_cast<GNDocument*>(_documents->getObjectAtIndex(i));
        if (document->isDocumentEdited())
            edited->addObject(document);
    }
    for (int32_t i = 0; i < edited->getCount(); ++i) {
        GNRef<GNDocument> document(static_cast<GNDocument*>(edited->getObjectAtIndex(i)));
        document->showMainWindow();
        int32_t answer = askToSaveDocument(document);
        if (answer == 1)
            return false;
        // Answer 2 discards this document's changes and goes on to the next one; only answer 0
        // reaches the save below.
        if (answer != 0)
            continue;
        document->saveDocument();
        // A save that failed, was denied or found no path keeps the changes
        // only in this program: it goes on rather than lose them.
        if (document->isDocumentEdited())
            return false;
    }
    return true;
}

GNFileType* GNApplication::getHTMLFileType()
{
    static GNFileType* type = GNFileType::createPermanentType("HTML", "global.sgml.html", { "html", "htm" }, { "HTML" });
    return type;
}

GNFileType* GNApplication::getXMLFileType()
{
    // The codes in the last list have four characters, hence the blank at the end of "XML ".
    static GNFileType* type = GNFileType::createPermanentType("XML", "global.sgml.xml", { "xml" }, { "XML " });
    return type;
}

GNFileType* GNApplication::getTextFileType()
{
    static GNFileType* type = GNFileType::createPermanentType("Text", "global.text", { "txt" }, { "TEXT" });
    return type;
}

// --- Recent files ----------------------------------------------------------------------------

namespace {

constexpr int32_t kMostRecentFiles = 20;

// Reads the list of paths in either of its two stored forms. The form of POSIX texts wins when
// both are there; entries of another type and empty texts are left out. Without preferences or
// stored files the answer is an empty list, never null.
GNList* loadRecentFiles()
{
    GNList* list = nullptr;
    if (GNPreferences* preferences = GNPreferences::getSharedPreferences()) {
        GNString* posixKey = str("RecentlyOpenedPosixPaths");
        GNString* olderKey = str("RecentlyOpenedFiles");
        auto* posixPaths = dynamic_cast<GNList*>(preferences->getObjectForKey(posixKey));
        auto* older = dynamic_cast<GNList*>(preferences->getObjectForKey(olderKey));
        if (posixPaths) {
            // Both forms are present, so the newer one has been written since the older one was
            // read. The older is removed here and not when the newer is first stored.
            if (preferences->getObjectForKey(olderKey))
                preferences->setObjectForKey(nullptr, olderKey);
            list = GNList::create();
            for (int32_t i = 0; i < posixPaths->getCount(); ++i) {
                auto* text = dynamic_cast<GNString*>(posixPaths->getObjectAtIndex(i));
                if (GNFilePath* path = text && text->getLength() > 0 ? GNFilePath::createWithPosixPath(text) : nullptr)
                    list->addObject(path);
            }
        } else if (older) {
            // Only file paths are taken from the older form.
            list = GNList::create();
            for (int32_t i = 0; i < older->getCount(); ++i) {
                if (auto* path = dynamic_cast<GNFilePath*>(older->getObjectAtIndex(i)))
                    list->addObject(path);
            }
        }
    }
    return list ? GNList::createWithList(list) : GNList::create();
}

// Writes only the newer form, in the order of the list. A path that has no POSIX text is left out
// of the stored list but stays in the list in memory.
void storeRecentFiles(GNList* files)
{
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    if (!preferences)
        return;
    GNList* posixPaths = GNList::create();
    for (int32_t i = 0; i < files->getCount(); ++i) {
        if (GNString* posix = static_cast<GNFilePath*>(files->getObjectAtIndex(i))->getPosixPath())
            posixPaths->addObject(posix);
    }
    preferences->setObjectForKey(posixPaths, str("RecentlyOpenedPosixPaths"));
}

} // namespace

GNMenuItem* GNApplication::getOpenRecentMenuItem()
{
    return nullptr;
}

void GNApplication::updateRecentFilesMenu()
{
    if (!_recentFiles)
        _recentFiles = loadRecentFiles();
    GNMenuItem* openRecent = getOpenRecentMenuItem();
    if (!openRecent)
        return;
    GNMenu* submenu = openRecent->getSubmenu();
    if (!submenu) {
        submenu = GNMenu::create();
        openRecent->setSubmenu(submenu);
    }
    submenu->removeAllItems();
    // The items' state is set by hand below from whether the file exists; with automatic enabling
    // the menu would decide it by the action's name instead.
    submenu->setAutoenablesItems(false);
    for (int32_t i = 0; i < _recentFiles->getCount(); ++i) {
        auto* path = static_cast<GNFilePath*>(_recentFiles->getObjectAtIndex(i));
        GNString* name = path->getLastPathComponent();
        if (!name || name->getLength() == 0)
            continue;
        GNMenuItem* item = GNMenuItem::create();
        item->setTitle(name);
        item->setActionName(str("GNOpenRecentDocument"));
        // The item's place in the list names its file.
        item->setTag(i);
        // The file may have gone since the path last looked.
        if (auto* diskPath = dynamic_cast<GNLinuxFilePath*>(path))
            diskPath->forgetCachedTests();
        // Evaluated after the cached tests are forgotten, so a file deleted or restored since the
        // last update shows its present state. Folders count too, for documents that are folders.
        item->setIsEnabled(path->isFile() || path->isDirectory());
        submenu->addItem(item);
    }
    // An empty list leaves an empty submenu, without a separator and without "Clear";
    // runOpenRecentMenu then does not pop it up.
    if (_recentFiles->getCount() == 0)
        return;
    submenu->addSeparatorItem();
    submenu->addItemWithTitle(GNGetLocalizedString("Clear"), str("GNClearOpenRecentMenu"), nullptr, this);
}

void GNApplication::addRecentFile(GNFilePath* path)
{
    if (!path)
        return;
    if (!_recentFiles)
        _recentFiles = loadRecentFiles();
    // The path passed in may be the very object held by the list, and the loop below removes it
    // there before it is inserted again.
    GNRef<GNFilePath> keep(path);
    // Goes backwards so that a removal does not shift entries still to be looked at. Equality is
    // tested, not identity, so another path object for the same file is found too.
    for (int32_t i = _recentFiles->getCount() - 1; i >= 0; --i) {
        if (_recentFiles->getObjectAtIndex(i)->isEqual(path))
            _recentFiles->removeObjectAtIndex(i);
    }
    // The newest comes first. A path that was in the list only moves to the front; a new one added
    // to 20 entries makes 21, and the last one is dropped.
    _recentFiles->insertObjectAtIndex(path, 0);
    while (_recentFiles->getCount() > kMostRecentFiles)
        _recentFiles->removeLastObject();
    storeRecentFiles(_recentFiles);
    updateRecentFilesMenu();
}

void GNApplication::clearRecentFiles()
{
    // A list that has not been loaded yet counts as empty here: the stored preferences are then
    // left as they are.
    if (!_recentFiles || _recentFiles->getCount() == 0)
        return;
    _recentFiles->removeAllObjects();
    if (GNPreferences* preferences = GNPreferences::getSharedPreferences()) {
        // An empty list is stored, not null: loadRecentFiles then finds the newer form present and
        // does not turn to the older one.
        preferences->setObjectForKey(GNList::create(), str("RecentlyOpenedPosixPaths"));
        preferences->setObjectForKey(GNList::create(), str("RecentlyOpenedFiles"));
    }
    updateRecentFilesMenu();
}

void GNApplication::openRecentFile(GNAction* action)
{
    GNMenuItem* item = action ? action->getMenuItem() : nullptr;
    GNMenu* menu = item ? item->getMenu() : nullptr;
    int32_t index = menu ? menu->getIndexOfItem(item) : -1;
    if (!_recentFiles || index < 0 || index >= _recentFiles->getCount())
        return;
    // A reference of its own, because addRecentFile takes this entry out of the list and puts it
    // back at the front while the document opens.
    GNRef<GNFilePath> path(static_cast<GNFilePath*>(_recentFiles->getObjectAtIndex(index)));
    openDocumentAtPath(path);
}

void GNApplication::runOpenRecentMenu()
{
    GNMenuItem* openRecent = getOpenRecentMenuItem();
    GNMenu* submenu = openRecent ? openRecent->getSubmenu() : nullptr;
    if (submenu && submenu->getNumberOfItems() > 0)
        submenu->popUpMenuAtPoint(GNPoint { 100, 100 }, 0, 0, 0);
}

// Calls nest: only the first of them remembers the cursor and sets the waiting one, and only the
// last endWaitCursor puts it back. Each call needs its end, also when an exception leaves the code
// between.
void GNApplication::beginWaitCursor()
{
    if (_waitCursorCount++ == 0) {
        PlatformDisplay* display = PlatformDisplay::getDisplay();
        _savedCursor = display->getCursor();
        display->setCursor(PlatformCursorWait);
    }
}

void GNApplication::endWaitCursor()
{
    // An end too many is ignored. If the count went to -1, the next begin would find it different
    // from 0 and would not show the waiting cursor.
    if (_waitCursorCount <= 0)
        return;
    if (--_waitCursorCount == 0)
        PlatformDisplay::getDisplay()->setCursor(_savedCursor);
}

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

void GNApplication::updateWindowMenu()
{
    GNMenuItem* anchor = getWindowListMenuItem();
    if (!anchor)
        return;
    // The anchor is the separator under which the list of windows stands; another kind of item is
    // not supported.
    if (!anchor->isSeparatorItem())
        GN_NOT_IMPLEMENTED();
    GNMenu* menu = anchor->getMenu();
    if (!menu)
        return;
    // The list begins right below the anchor. Removing does not advance the index, since the next
    // item moves into the free place. The walk stops at the next separator or at an item with
    // another action, so items of the program below the list are kept.
    int32_t index = menu->getIndexOfItem(anchor) + 1;
    while (index < menu->getNumberOfItems()) {
        GNMenuItem* item = menu->getItemAtIndex(index);
        if (item->isSeparatorItem() || !nameIs(item->getActionName(), "GNChooseWindowAction"))
            break;
        menu->removeItem(item);
    }
    // The windows of documents, in the order of the open windows; the first
    // eight answer to Command and their position.
    GNList* open = GNWindow::getOpenWindows();
    int32_t listed = 0;
    for (int32_t i = 0; i < open->getCount(); ++i) {
        auto* window = static_cast<GNWindow*>(open->getObjectAtIndex(i));
        GNViewController* controller = window->getWindowController();
        // Windows without a document, such as the info panel, are not listed.
        if (!controller || !controller->getDocument())
            continue;
        GNMenuItem* item = GNMenuItem::create();
        GNString* title = window->getTitle();
        item->setTitle(title ? title : str(""));
        item->setActionName(str("GNChooseWindowAction"));
        // The item names its window by its whole 64-bit handle.
        item->getArguments()->setObjectForKey(
            GNNumber::createWithLongLong(static_cast<int64_t>(window->getWindowHandle())), str("windowHandle"));
        ++listed;
        // The ninth and later windows are listed without a shortcut. A window's number is its
        // place in the present order, so the same window may answer to another key after the next
        // update.
        if (listed <= 8)
            item->setKeyEquivalent(GNString::createWithFormat("Command-%i", listed));
        menu->insertItemAtIndex(item, index++);
    }
    // The items just made carry key equivalents, so the shortcut table is built anew from the
    // whole main menu.
    GNWindowsBuildAcceleratorTable(_mainMenu);
}

void GNApplication::performActionInKeyWindow(GNAction* action)
{
    GNRootView* root = _keyWindow ? _keyWindow->getRootView() : nullptr;
    if (root) {
        root->performActionForFirstResponder(action);
        return;
    }
    // Without a key window, or with one that has no root view, the application itself takes the
    // action, but only under a name that its own validateAction accepts.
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

// Asks the main window and not the key window: a utility window can take the keys without becoming
// main, and what is selected in the document window behind it still counts.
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

// Compares the action's name with those the application performs itself; the first match ends the
// chain. A name that matches none goes to the user while a script runs and otherwise to the base
// class. A null action has no name and takes the same last branches.
void GNApplication::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    if (nameIs(name, "-9999")) {
        // The name is that of the "Allocation Statistics" item, which GNApplicationInitialize adds
        // when object statistics are on.
        GNAllocationMonitorCtrl::showSharedMonitor();
    } else if (nameIs(name, "GNRunAppearanceEditorAction")) {
        if (GNAppearance* appearance = GNAppearance::getCurrentAppearance(); appearance && appearance->canRunAppearanceEditor())
            appearance->runAppearanceEditor();
    } else if (nameIs(name, "GNRunOpenRecentMenuAction")) {
        runOpenRecentMenu();
    } else if (nameIs(name, "GNTerminateApplication")) {
        terminate();
    } else if (nameIs(name, "GNOpenDocument")) {
        openDocument();
    } else if (nameIs(name, "newBugReport") || nameIs(name, "newBugReportWithCrashLog")) {
        GNBugReportDocument::openNewReport(nameIs(name, "newBugReportWithCrashLog"));
    } else if (nameIs(name, "openBugReport")) {
        GNBugReportDocument::openReportsChosenByUser();
    } else if (nameIs(name, "newBetaCheckList")) {
        GNBetaChecklistDocument::openNewChecklist();
    } else if (nameIs(name, "openBetaCheckList")) {
        GNBetaChecklistDocument::openChecklistsChosenByUser();
    } else if (nameIs(name, "openBetaCheckListEnvironment")) {
        GNBetaChecklistEnvironmentController::showSharedController();
    } else if (nameIs(name, "toggleAutosaveBugReportItem")) {
        toggleAutosaveBugReportItem(action);
    } else if (nameIs(name, "toggleAutocreateBugReportItem")) {
        toggleAutocreateBugReportItem(action);
    } else if (nameIs(name, "GNNewDocument")) {
        newDocument();
    } else if (nameIs(name, "GNOpenPreferencesPanel")) {
        GNPreferencesPanel::getSharedPreferencesPanel()->showPanel();
    } else if (nameIs(name, "GNShowInfoPanel")) {
        showInfoPanel();
    } else if (nameIs(name, "GNHideInfoPanel")) {
        hideInfoPanel();
    } else if (nameIs(name, "GNOpenRecentDocument")) {
        openRecentFile(action);
    } else if (nameIs(name, "GNOpenScript")) {
        openScript();
    } else if (nameIs(name, "_ create directoy")) {
        // Makes the folder the "path" argument names. A folder that exists already counts as
        // success; a missing argument, or one that is no text, does nothing. Failure raises an
        // exception, which reaches the script that asked for the folder.
        auto* path = dynamic_cast<GNString*>(action->getArguments()->getObjectForKey(str("path")));
        if (path) {
            GNFilePath* folder = GNFilePath::createWithPosixPath(path);
            if (!folder || !(folder->isDirectory() || folder->createDirectoryPath()))
                GNException::raiseWithFormat("ScriptingException", "Cannot create dirs.");
        }
    } else if (nameIs(name, "GNCloseDocumentWindow")) {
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
        // The window may have closed since the menu was built; the look-up by handle then gives
        // nothing and the choice has no effect.
        if (window)
            window->makeKeyAndOrderFront();
    } else if (nameIs(name, "GNClearOpenRecentMenu")) {
        clearRecentFiles();
    } else if (hasProvokingActions() && nameIs(name, "GNProvokeCrashAction")) {
        std::raise(SIGSEGV);
    } else if (hasProvokingActions() && nameIs(name, "GNProvokeAssertionAction")) {
        GNRaiseAssertion(__LINE__, __FILE__, "provokeAssertion");
    } else if (hasProvokingActions() && nameIs(name, "GNProvokeExceptionAction")) {
        GNException::raiseWithFormat("GNTestException", "Exception handling test.");
    } else if (hasProvokingActions() && nameIs(name, "GNProvokeExceptionWithinEventAction")) {
        _raiseInNextEvent = true;
    } else if (GNActionQueue* queue = GNActionQueue::getSharedActionQueue(); queue && queue->isRunning()) {
        // Unhandled while a script runs: the user decides whether it goes on.
        GNString* message = GNString::createWithFormatString(
            GNGetLocalizedString("Action '%@' was not handled.", "Application"), name ? name : str(""));
        int32_t answer = runAlertPanel(GNGetLocalizedString("Scripting", "Application"), message,
            GNGetLocalizedString("Continue", "Application"), GNGetLocalizedString("Stop", "Application"), nullptr);
        // Answer 1 is the second button, "Stop". With "Continue" the queue goes on to its next
        // action, and the unhandled one has simply had no effect.
        if (answer == 1)
            queue->stop();
    } else {
        GNResponder::performAction(action);
    }
}

// Builds with NDEBUG do not have the actions that provoke failures: validateAction then refuses
// their names, and performAction treats them like any unknown name.
bool GNApplication::hasProvokingActions()
{
#ifdef NDEBUG
    return false;
#else
    return true;
#endif
}

// Decides from the name alone, against the present state. A name that is not listed here answers
// false, so a new action of performAction must be entered here too before menus offer it or
// performActionInKeyWindow lets it through.
bool GNApplication::validateAction(GNString* actionName)
{
    if (nameIs(actionName, "GNCloseDocumentWindow"))
        return _mainWindow != nullptr;
    if (nameIs(actionName, "performRevert")) {
        GNDocument* document = getMainDocument();
        // Needs all three: a main document, changes in it, and a file to go back to.
        return document && document->isDocumentEdited() && document->getFilePath();
    }
    if (nameIs(actionName, "GNRunAppearanceEditorAction")) {
        GNAppearance* appearance = GNAppearance::getCurrentAppearance();
        return appearance && appearance->canRunAppearanceEditor();
    }
    if (nameIs(actionName, "GNProvokeCrashAction") || nameIs(actionName, "GNProvokeAssertionAction")
        || nameIs(actionName, "GNProvokeExceptionAction") || nameIs(actionName, "GNProvokeExceptionWithinEventAction"))
        return hasProvokingActions();
    // Checklists come from the program's template: without it there are none.
    if (nameIs(actionName, "newBetaCheckList") || nameIs(actionName, "openBetaCheckList"))
        return GNBetaChecklistDocument::getTemplatePath() != nullptr;
    // The names whose work is available; "newBugReportWithCrashLog" is
    // performed but never offered.
    static const char* const kAlwaysValid[] = { "GNTerminateApplication", "GNOpenDocument", "GNNewDocument",
        "toggleAutocreateBugReportItem", "toggleAutosaveBugReportItem", "GNOpenScript", "GNChooseWindowAction",
        "GNClearOpenRecentMenu", "GNRunOpenRecentMenuAction", "GNOpenPreferencesPanel", "GNShowInfoPanel",
        "GNHideInfoPanel", "-9999", "newBugReport", "openBugReport" };
    for (const char* valid : kAlwaysValid) {
        if (nameIs(actionName, valid))
            return true;
    }
    return false;
}

bool GNApplication::handleEvent(GNEvent* event)
{
    // Noted before the event is handled, whether or not anything comes of it.
    if (event && isKeyEventType(event->getType()))
        _keyEventReachedApplication = true;
    // When there is a shortcut handler its answer is final; the responder's own handling is
    // reached only without one.
    if (GNShortCutHandler* handler = GNShortCutHandler::getSharedShortCutHandler())
        return handler->handleEvent(event);
    return GNResponder::handleEvent(event);
}

void GNApplication::handleNotification(GNNotification* notification)
{
    GNString* name = notification ? notification->getName() : nullptr;
    if (nameIs(name, "GNApplicationLaunchingNotification")) {
        // Looks for the info view as the first subview of the panel, where showInfoPanel puts it.
        // Before the panel has been shown for the first time there is none, and the progress is
        // dropped.
        GNRootView* root = _infoPanelWindow ? _infoPanelWindow->getRootView() : nullptr;
        GNList* subviews = root ? root->getSubviews() : nullptr;
        auto* view = subviews && subviews->getCount() > 0 ? dynamic_cast<GNInfoView*>(subviews->getObjectAtIndex(0))
                                                          : nullptr;
        if (!view)
            return;
        GNDictionary* info = notification->getUserInfo();
        // The bar first: showing the message draws the window at once.
        if (auto* progress = info ? dynamic_cast<GNNumber*>(info->getObjectForKey(str("progress"))) : nullptr)
            view->setProgress(progress->getFloatValue());
        view->setMessage(info ? dynamic_cast<GNString*>(info->getObjectForKey(str("message"))) : nullptr);
        return;
    }
    if (nameIs(name, "GNAppearanceChangedNotification")) {
        // A look chosen after the frame first painted (a start-up alert's
        // loop paints it before the program sets its look) shows only once
        // the frame paints again.
        redrawFrame();
        return;
    }
    if (name && name->isEqual(GNPreferences::getDidChangeNotificationName())) {
        GNPreferences* preferences = GNPreferences::getSharedPreferences();
        // Runs at every change of any preference. That is harmless because installing the menu
        // does nothing when it is there, and removing it does nothing when it is not.
        if (preferences && preferences->getBoolForKey(str("GNScriptingEnabled")))
            installScriptingMenu();
        else
            removeScriptingMenu();
        return;
    }
    if (nameIs(name, "GNAlertMessageNotification")) {
        GNDictionary* info = notification->getUserInfo();
        auto* message = info ? dynamic_cast<GNString*>(info->getObjectForKey(str("message"))) : nullptr;
        // Lets code that has no access to the application's alerts show one by posting a
        // notification. Without a text under "message" nothing is shown.
        if (message)
            runAlertPanel(GNGetLocalizedString("Error", "Application"), message, GNGetLocalizedString("OK"), nullptr,
                nullptr);
        return;
    }
    GNResponder::handleNotification(notification);
}

// --- Scripting ------------------------------------------------------------------------

void GNApplication::installScriptingMenu()
{
    if (_scriptingMenuItem)
        return;
    GNMenu* scripting = GNMenu::create();
    scripting->addItemWithTitleAndAction(GNGetLocalizedString("Open Script", "Application"), str("GNOpenScript"));
    getMainMenu()->addItemWithTitle(GNGetLocalizedString("Scripting", "Application"), nullptr, nullptr, nullptr);
    // The item is remembered, since it is what removeScriptingMenu looks for and what tells a
    // second call that the menu is there.
    _scriptingMenuItem = getMainMenu()->getLastItem();
    _scriptingMenuItem->setSubmenu(scripting);
    drawMenuBar();
}

void GNApplication::removeScriptingMenu()
{
    if (!_scriptingMenuItem)
        return;
    // The local reference keeps the item alive while the member is emptied and the menu lets go of
    // it.
    GNRef<GNMenuItem> item = _scriptingMenuItem;
    _scriptingMenuItem.reset();
    // The program may have rebuilt its main menu in the meantime, so the item is removed only when
    // it is still there.
    if (getMainMenu()->getIndexOfItem(item) >= 0)
        getMainMenu()->removeItem(item);
    drawMenuBar();
}

// Lets the user choose one XML file and runs it. What reading or running raises is shown in an
// alert with its reason and does not reach the caller; a cancelled panel does nothing.
void GNApplication::openScript()
{
    GNList* types = GNList::create();
    types->addObject(getXMLFileType());
    GNRef<GNList> chosen = GNList::createWithList(runOpenPanel(nullptr, types, false, false));
    if (chosen->getCount() == 0)
        return;
    GNRef<GNFilePath> path = static_cast<GNFilePath*>(chosen->getObjectAtIndex(0));
    GN_DURING
        runScriptAtPath(path);
    GN_HANDLER
        GNString* reason = localException->getReason();
        runAlertPanel(GNGetLocalizedString("Open Script", "Application"),
            GNString::createWithFormatString(GNGetLocalizedString("Cannot open script: %@", "Application"),
                reason ? reason : str("")),
            GNGetLocalizedString("OK"), nullptr, nullptr);
    GN_ENDHANDLER
}

void GNApplication::runScriptAtPath(GNFilePath* path)
{
    GN_ASSERT_TEXT(path, "filePath");
    GNOwned<GNActionQueue> queue = GNActionQueue::allocAndInit();
    GNString* extension = path->getFileExtension();
    // The log is written next to the script and named after it. Only the extension "xml" is cut
    // off: "setup.xml" logs to "setup.log", while "setup.txt" logs to "setup.txt.log".
    GNString* name = extension && extension->isEqualToCString("xml") ? path->getLastPathComponentWithoutExtension()
                                                                     : path->getLastPathComponent();
    GNFilePath* folder = path->getDirectory();
    if (folder && name)
        queue->setLogFilePath(folder->getPathToFileWithName(GNString::createWithFormat("%@.log", name)));
    queue->readActionsFromPropertyList(path);
    queue->run();
}

// --- Support tools ----------------------------------------------------------------------

namespace {

// Stores the opposite of the present value and gives the menu item that sent the action the same
// check mark. When the action comes from no menu item, only the preference changes.
void toggleBoolPreference(const char* key, GNAction* action)
{
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    if (!preferences)
        return;
    const bool value = !preferences->getBoolForKey(str(key));
    preferences->setObjectForKey(GNNumber::createWithBool(value), str(key));
    if (GNMenuItem* item = action ? action->getMenuItem() : nullptr)
        item->setIsChecked(value);
}

} // namespace

void GNApplication::toggleAutosaveBugReportItem(GNAction* action)
{
    toggleBoolPreference("autoSaveBugReport", action);
}

void GNApplication::toggleAutocreateBugReportItem(GNAction* action)
{
    toggleBoolPreference("autoCreateBugReportAfterCrash", action);
}

GNString* GNApplication::getInfoDescription()
{
    GNDictionary* info = getInfoDictionary();
    return info ? info->getObjectDescription() : GNString::create();
}

GNString* GNApplication::getPreferencesDescription()
{
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    GNDictionary* all = preferences ? preferences->getDictionary() : nullptr;
    return all ? all->getObjectDescription() : GNString::create();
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
    // Set before the window is made, so that messages caused by its creation already find the
    // procedure.
    display->setWindowProcedure(&GNWindow::windowProcedure);
    PlatformWindowHandle frame = display->createWindowOfKind(PlatformWindowKind::Frame, 0, { x, y, width, height },
        getTitle()->getUTF8String());
    // On failure nothing has been stored yet, and _frameWindow stays zero. GNApplicationInitialize
    // treats this as fatal.
    if (!frame)
        return false;
    display->setWindowStyle(frame,
        PlatformWindowStyleResizable | PlatformWindowStyleMinimizeBox | PlatformWindowStyleMaximizeBox);
    _frameWindow = frame;
    GNSetMainWindowHandle(frame);

    GNAppearance* appearance = GNAppearance::getCurrentAppearance();
    // The word "File" is measured only for its height; every title of one font gives the same. An
    // item 17.5 high is cut to 17 and makes a bar of 21.
    GNSize itemSize = appearance->getMenuItemSize(GNString::createWithCString("File"), nullptr, false);
    auto barHeight = static_cast<int32_t>(itemSize.height) + 4;
    display->setMenuBarHeight(frame, barHeight);

    _frameRootView = GNRootView::allocAndInit();
    _frameRootView->setFrame(0, 0, static_cast<float>(width), static_cast<float>(height));
    _frameRootView->setWindowHandle(frame);
    auto* record = new GNGraphicsContextPrivate;
    // The context draws straight to the frame's handle: the root view here has no GNWindow behind
    // it, so nothing else would give it one.
    record->window = frame;
    _frameRootView->setGraphicsContext(GNGraphicsContext::createWithPrivate(record));
    _menuBarView = GNMenuView::allocAndInit();
    _menuBarView->setVertical(false);
    _menuBarView->setDirection(1);
    // No menu title is highlighted until the pointer or the keyboard chooses one.
    _menuBarView->setHighlightedIndex(-1);
    _menuBarView->setTextInset(255);
    _menuBarView->setMenu(_mainMenu);
    _menuBarView->setFrame(0, 0, static_cast<float>(width), static_cast<float>(barHeight));
    _frameRootView->addSubview(_menuBarView);

    // 3 asks for a maximised frame and 2 for a minimised one; another value shows it as created.
    // The state is set before the window is shown, so it does not appear in its plain size first.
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
    // The root view follows the window in both directions; the menu bar follows only in width and
    // keeps the height measured in createFrameWindow.
    _frameRootView->setFrame(0, 0, static_cast<float>(frame.width), static_cast<float>(frame.height));
    GNRect bar = _menuBarView->getFrame();
    _menuBarView->setFrame(0, 0, static_cast<float>(frame.width), bar.size.height);
}

void GNApplication::drawMenuBar()
{
    // Before the frame exists there is no bar, so menus may be changed at any time during the
    // start-up; GNApplicationInitialize draws the bar at the end.
    if (!_menuBarView)
        return;
    _menuBarView->setMenu(_mainMenu);  // lays the items out anew
    GNRect bar = _menuBarView->getFrame();
    PlatformDisplay::getDisplay()->requestPaint(_frameWindow,
        { 0, 0, static_cast<int32_t>(bar.size.width), static_cast<int32_t>(bar.size.height) });
}

void GNApplication::redrawFrame()
{
    if (!_frameWindow)
        return;
    PlatformDisplay* display = PlatformDisplay::getDisplay();
    const PlatformPixelRect area = display->getWorkArea();
    // The area is not measured from the frame: it reaches from the frame's corner as far as the
    // work area's far corner lies from the screen's. A work area at (0, 27) of 1920 x 1053 asks
    // for 1920 x 1080.
    display->requestPaint(_frameWindow, { 0, 0, area.x + area.width, area.y + area.height });
}

void GNApplication::performFrameCommand(uint64_t command, uint64_t parameter)
{
    PlatformDisplay* display = PlatformDisplay::getDisplay();
    // Numbers outside the frame's own range are identifiers of menu items. A new frame command has
    // to lie between the first and the last, or it is looked for in the menu.
    if (command < GNFrameCommandFirst || command > GNFrameCommandLast) {
        // Identifiers have 32 bits. Without this test a larger number would be cut by the cast and
        // could reach a different item: 0x100000005 would become 5.
        if (command > static_cast<uint64_t>(INT32_MAX))
            return;
        GNMenuItem* item = _mainMenu->findItemWithCommandIdentifier(static_cast<int32_t>(command));
        // The command may come by another way than an open menu, so a disabled item is refused
        // here as well.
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
        // The command reaches any key window, but one made without a close button is not closed by
        // it.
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
    // Closing the frame or performing a command can release the application, while this method
    // still uses its members afterwards.
    GNRef<GNApplication> keep(this);
    PlatformDisplay* display = PlatformDisplay::getDisplay();
    switch (message.kind) {
    case PlatformMessageKindPaint: {
        PlatformPixelRect rect;
        // beginPaint stands first in the condition so that the pending paint is taken even when
        // there is no root view to draw.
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
        // Brings a menu's items up to date just before it opens, so their state is that of this
        // moment.
        if (GNMenu* menu = GNMenu::getMenuForHandle(message.first))
            menu->update();
        return false;
    // Closing the frame asks to quit the whole program. The message counts as dealt with even when
    // the user cancels, so the frame then stays open.
    case PlatformMessageKindClose: terminate(); return true;
    case PlatformMessageKindDropFiles: openDroppedFiles(message.first); return false;
    case PlatformMessageKindDeviceChange:
        if (message.first == PlatformDeviceArrival || message.first == PlatformDeviceRemoval) {
            GNString* name = str(message.first == PlatformDeviceArrival ? "GNApplicationVolumeMountedNotification"
                                                                        : "GNApplicationVolumeUnmountedNotification");
            // Posted without coalescing, unlike postWhenIdle: two volumes that arrive before the
            // next idle pass give two notifications.
            GNNotificationCenter::getDefaultCenter()->postNotification(name, GNDictionary::create(),
                GNDictionary::create(), GNPostWhenIdle, 0);
        }
        return false;
    case PlatformMessageKindOpenRequest: {
        std::string text;
        // The message carries only a number; the text of the request waits in the channel and is
        // taken out once.
        if (gInstanceChannel && gInstanceChannel->takeRequest(message.first, &text))
            performInstanceRequest(text);
        return true;
    }
    default: break;
    }
    // What is left for the frame itself is input on its menu bar, turned into an event for the
    // root view. Input that gives no event is answered with false.
    if (GNWindowsIsInputMessage(message.kind) && _frameRootView) {
        if (GNEvent* event = GNWindowsCreateEventForMessage(_frameRootView, message))
            return _frameRootView->sendEvent(event);
    }
    return false;
}

void GNApplication::openDroppedFiles(uint64_t drop)
{
    GNOwned<GNList> paths = GNList::allocAndInit();
    // Taking the names also ends the drop on the display's side, so each drop number is asked for
    // once. Empty names and names that make no path are left out.
    for (const std::string& name : PlatformDisplay::getDisplay()->takeDroppedFiles(drop)) {
        if (name.empty())
            continue;
        if (GNFilePath* path = GNFilePath::createWithPosixPath(fromUTF8(name)))
            paths->addObject(path);
    }
    // detach hands the list to the timer function, which releases it. Without any usable path the
    // local owner lets the list go and no timer is started.
    if (paths->getCount() > 0)
        GNTimer::scheduledTimerWithFunction(&openDroppedPaths, paths.detach(), kDroppedFilesDelay, false);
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

// Moves the key status and lets the main status follow where it should. An ordinary window becomes
// main too. A utility window takes only the keys, and the first ordinary window in the open list
// becomes or stays main. Panels are refused, and null just takes the status away.
void GNApplication::setKeyWindow(GNWindow* window)
{
    if (window == _keyWindow.get() || (window && window->isPanel()))
        return;
    GNRef<GNWindow> previous = _keyWindow;
    // The old window hears of it while it is still recorded as the key window, and before the new
    // one is told.
    if (previous)
        previous->windowDidResignKey();
    _keyWindow = window;
    if (!window)
        return;
    window->windowDidBecomeKey();
    GNList* open = GNWindow::getOpenWindows();
    // Keeps the list of open windows ordered by last use. The search below and the numbering in
    // the window menu follow this order.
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
    // Windows are open, but none of them can be main, so the old main window must give up the
    // status. The local reference keeps it alive through its callback.
    if (GNRef<GNWindow> main = _mainWindow) {
        main->windowDidResignMain();
        _mainWindow.reset();
        notifySelectionObservers();
    }
}

// Null takes the status away without naming a successor. The old main window is told before the
// member changes, the new one after it, and the selection observers come last because the current
// selection is read from the main window.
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

// Takes both states from one window without choosing another. Setting the key window to null does
// not touch the main window, which is why that status is dropped in a second step.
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
    // The search goes from the most specific to the most general: the key window's first
    // responder, the key window, the same two for the main window, and at last the application.
    // The answer is never null.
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
        // Compares the numbers exactly, so the values must come unchanged from a window's frame;
        // rounding on the way makes the search fail.
        if (frame.origin.x == x && frame.origin.y == y && frame.size.width == width && frame.size.height == height)
            return window;
    }
    return nullptr;
}

// --- Loops ---------------------------------------------------------------------------

void GNApplication::runIdlePass()
{
    // One round of housekeeping when the queue is empty. Queued notifications go out before the
    // windows update, so that what their observers change is drawn in the same pass. Each step has
    // its own barrier, so a failing one does not keep the later ones from running.
    GNRef<GNApplication> keep(this);
    runLoggedStep("the idle step", [this] { idle(); });
    runLoggedStep("the notification queue", [] { GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications(); });
    runLoggedStep("the window update", [this] { updateWindows(); });
    if (getFreeResourcesPercentage() < 25)
        runLoggedStep("the low-resources step", [this] { handleLowResources(true); });
    if (isLowOnResources(0))
        runLoggedStep("the low-resources step", [this] { handleLowResources(false); });
    // Drained only outside modal loops: inside one, the code that started it is still running
    // further up the stack and may be using autoreleased objects.
    if (_modalNesting == 0) {
        if (GNAutoreleasePool* pool = GNAutoreleasePool::getCurrentPool())
            pool->drain();
    }
    runLoggedStep("the closing step", [this] { finishPass(); });
}

// Works through all waiting messages before it does an idle pass, and only sleeps when that pass
// is done. The result is the code carried by the quit message, or 0 when the loop ends because
// _quitRequested was set.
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
            // Back to the queue without an idle pass: a burst of messages is handled in one go,
            // and the windows are updated once after it.
            continue;
        }
        runIdlePass();
        // The idle pass can itself ask to quit. Waiting then would block the program until some
        // further message arrived.
        if (!_quitRequested)
            queue->waitForMessage();
    }
    closeInstanceChannel();
    return exitCode;
}

bool GNApplication::isLowOnResources(int32_t kind)
{
    // Kind 1 asks for the share of free resources; every other value asks whether memory is low.
    if (kind == 1)
        return getFreeResourcesPercentage() < 25;
    return GNIsMemoryLow();
}

int32_t GNApplication::getFreeResourcesPercentage()
{
    // A fixed value, with which the tests for less than 25 per cent do not hold.
    return 99;
}

bool GNApplication::isEscapeKeyDown()
{
    // The key's state as of now: what the window system has sent is taken in first.
    PlatformDisplay* display = PlatformDisplay::getDisplay();
    display->processPendingEvents();
    return display->isKeyDown(PlatformKeyEscape);
}

// Takes one message from the queue and decides whether the modal window allows it. False only when
// the queue has ended, and with it the loop; a message that was swallowed still answers true.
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
    // `belongs` means that the message is addressed to the modal window itself. `inside` is worked
    // out below for pointer messages addressed to other windows that lie within its outline.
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
        // The outline includes border and title bar, in screen coordinates. With the content at
        // (100, 120), 300 x 200 large, and insets of 4, 24 at the top, 4 and 4, x runs from 96 to
        // 403 and y from 96 to 323.
        inside = message.x >= x - insets.left && message.y >= y - insets.top
            && message.x < x + frame.width + insets.right && message.y < y + frame.height + insets.bottom;
        if (!inside) {
            // Outside the outline every pointer message is dropped; only a press is answered with
            // a beep, so that moving the pointer across other windows stays silent.
            if (isButtonDownMessage(message.kind))
                display->beep();
            return true;
        }
    }
    // A modal child of the frame can lose the focus to a sibling, so it is activated again before
    // the message is handled.
    if (!window->isTopLevel() && display->getFocus() != handle && !belongs)
        display->activateWindow(handle);
    if (!belongs && !inside) {
        if (message.kind == PlatformMessageKindKeyDown)
            display->beep();
        else if (isPointerMessage(message.kind))
            return true;
    }
    display->translateMessage(message);
    // Paint messages, timers and other messages that are no pointer input are dispatched for other
    // windows too, so those go on drawing and working behind the modal window. An exception in one
    // message does not end the loop.
    runLoggedStep("a message of a modal loop", [&message] { dispatchMessage(message); });
    return true;
}

// Keeps the program alive while a panel without input is shown, until `done` answers true. It is
// asked only between two messages, so whoever makes it true must also cause a message, or the wait
// goes on. False means that the queue ended first.
bool GNApplication::runPanelLoop(const std::function<bool()>& done)
{
    PlatformMessageQueue* queue = PlatformMessageQueue::getCurrentThreadQueue();
    PlatformDisplay* display = PlatformDisplay::getDisplay();
    GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
    bool ended = false;
    while (!done()) {
        PlatformMessage message;
        // Views marked for display paint before the loop waits.
        if (!queue->peek(&message, false)) {
            if (GNApplication* application = getApplication())
                runLoggedStep("the window update", [application] { application->updateWindows(); });
        }
        if (!queue->wait(&message)) {
            // The quit message has been consumed by this wait. It is posted again with its code,
            // so that the loop outside this one ends as well.
            queue->postQuit(static_cast<int>(static_cast<int64_t>(message.first)));
            ended = true;
            break;
        }
        bool isKey = message.kind >= PlatformMessageKindKeyDown && message.kind <= PlatformMessageKindSysCharacter;
        // Input is taken out of the queue and thrown away, for every window. A press of a button
        // or key beeps; releases, moves, characters and the wheel are silent.
        if (isKey || isPointerMessage(message.kind) || message.kind == PlatformMessageKindMouseWheel) {
            if (isButtonDownMessage(message.kind) || message.kind == PlatformMessageKindKeyDown)
                display->beep();
            continue;
        }
        runLoggedStep("a message of a panel's loop", [&message] { dispatchMessage(message); });
    }
    pool->release();
    return !ended;
}

int32_t GNApplication::runModalForWindow(GNWindow* window)
{
    GN_ASSERT_TEXT(window, "window != 0");
    if (!window->isVisible())
        GNLog("GNApplication::runModalForWindow(): Window is not visible.");
    GNRef<GNApplication> keep(this);
    GNRef<GNWindow> keptWindow(window);
    PlatformDisplay* display = PlatformDisplay::getDisplay();
    // Modal over the modal window outside it when that is a window of the
    // screen, else over the frame.
    GNWindow* outer = getModalWindow();
    // Read before this window joins _modalWindows, since afterwards it would find itself. A modal
    // child of the frame cannot own a window of the screen, so in that case the frame is used.
    PlatformWindowHandle over = outer && !display->getParentWindow(outer->getWindowHandle())
        ? outer->getWindowHandle()
        : _frameWindow;
    ModalWindowOwnership ownership(display, window->getWindowHandle(), over);
    // The last entry is the innermost modal window, the one stopModal ends.
    _modalWindows->addObject(window);
    PlatformPixelRect area;
    PlatformPixelRect frame;
    // A modal child larger than the frame's inner area could not be seen whole, so the frame is
    // maximised first. One direction is enough: an area of 600 x 400 is too small for a window of
    // 800 x 300.
    if (display->getChildArea(_frameWindow, &area) && display->getWindowFrame(window->getWindowHandle(), &frame)
        && (area.width < frame.width || area.height < frame.height))
        display->setShowState(_frameWindow, PlatformShowState::Maximized);
    display->bringToFront(window->getWindowHandle());
    // Made after the ownership and therefore destroyed before it: the other windows are enabled
    // again first, and then the modal window gets its earlier owner back.
    ModalWindowsDisabling disabling(display, window->getWindowHandle());
    window->setRunningModally(true);
    GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
    // Ends in two ways: stopModal clears the window's flag, or modalStep reports that the queue
    // has ended. The flag is cleared again below for the second case.
    while (window->isRunningModally() && modalStep(window)) { }
    window->setRunningModally(false);
    pool->release();
    // Relies on nested loops ending in the reverse order of their start, which holds because each
    // one runs inside a call of the one before it.
    _modalWindows->removeLastObject();
    return _modalResult;
}

// Does not end the loop itself but marks the innermost modal window; runModalForWindow returns
// `code` once control is back in its loop. The caller therefore goes on running after this call.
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

// --- Title, files and preferences ------------------------------------------------------

GNString* GNApplication::getTitle()
{
    // The title is more than a caption: the preferences file, the log file, the instance marker
    // and the instance channel are all named after it. A changed title makes the program look for
    // each of them under the new name.
    GNDictionary* info = getInfoDictionary();
    auto* title = info ? dynamic_cast<GNString*>(info->getObjectForKey(str("GNTitleInfo"))) : nullptr;
    return title && title->getLength() > 0 ? title : str("Application");
}

// A program without version information counts as version "1", which checkForUpdate compares like
// any other.
GNString* GNApplication::getVersion()
{
    GNDictionary* info = getInfoDictionary();
    auto* version = info ? dynamic_cast<GNString*>(info->getObjectForKey(str("GNVersionInfo"))) : nullptr;
    return version ? version : str("1");
}

GNFilePath* GNApplication::getApplicationFilePath()
{
    std::string path = PlatformProcess::getProgramPath();
    return path.empty() ? nullptr : GNFilePath::createWithPosixPath(fromUTF8(path));
}

GNFilePath* GNApplication::getApplicationDirectory()
{
    GNFilePath* path = getApplicationFilePath();
    return path ? path->getDirectory() : nullptr;
}

GNString* GNApplication::getPreferencesRegistryPath()
{
    GNDictionary* info = getInfoDictionary();
    return info ? dynamic_cast<GNString*>(info->getObjectForKey(str("GNPreferencesRegistryPath"))) : nullptr;
}

// A folder set for the current user under the program's title; an empty text counts as not set.
// getPreferencesFilePath prefers it to the standard place.
GNString* GNApplication::getRegisteredPreferencesDirectory()
{
    GNString* key = GNString::createWithFormat("SOFTWARE\\Quintara\\%@", getTitle());
    GNString* folder = GNRegistryReadCurrentUserString(key, str("PreferencesDirectory"));
    return folder && folder->getLength() > 0 ? folder : nullptr;
}

GNFilePath* GNApplication::getPreferencesFilePath()
{
    // Worked out once and then kept, so a folder registered while the program runs has an effect
    // only at the next start.
    if (_preferencesFilePath)
        return _preferencesFilePath;
    GNString* fileName = GNString::createWithFormat("%@.pref", getTitle());
    if (GNString* folder = getRegisteredPreferencesDirectory()) {
        // Puts a slash between folder and name only when the folder does not end with one, so that
        // both "/data/prefs" and "/data/prefs/" give "/data/prefs/Mixer.pref" for the title
        // "Mixer".
        GNString* text = GNString::createWithFormat(folder->hasSuffix(str("/")) ? "%@%@" : "%@/%@", folder, fileName);
        if (GNFilePath* path = GNFilePath::createWithPosixPath(text)) {
            _preferencesFilePath = path;
            return path;
        }
    }
    // The user's configuration folder stands where the program's folder
    // stood: the program's own folder is not the user's to write in.
    GNFilePath* directory = GNLinuxFilePath::getApplicationConfigurationDirectory();
    GN_ASSERT_TEXT(directory, "directory != 0");
    GNFilePath* path = directory->getPathToFileWithName(fileName);
    GN_ASSERT_TEXT(path, "path != 0");
    // An empty file counts as missing. The preferences of the same name in the documents folder
    // are then copied over, and the earlier file stays where it is. Once the new file has content,
    // the earlier one is no longer looked at.
    if (!path->isFile() || path->getFileSize() <= 0) {
        GNFilePath* documents = GNFilePath::getDocumentsDirectory();
        GN_ASSERT_TEXT(documents, "directory != 0");
        GNFilePath* earlier = documents->getPathToFileWithName(fileName);
        if (earlier && earlier->isFile() && earlier->getFileSize() > 0) {
            if (GNData* data = GNData::createWithContentsOfFilePath(earlier))
                data->writeToFilePathAtomically(path, true);
        }
    }
    _preferencesFilePath = path;
    return path;
}

// Null when there is no state folder; setUpLogFile then leaves the log as it is.
GNFilePath* GNApplication::getLogFilePath()
{
    GNFilePath* directory = GNLinuxFilePath::getApplicationStateDirectory();
    return directory ? directory->getPathToFileWithName(GNString::createWithFormat("%@.log", getTitle())) : nullptr;
}

void GNApplication::setUpLogFile()
{
    if (GNFilePath* path = getLogFilePath())
        GNSetLogFilePath(path);
}

// --- Resources and localisation ----------------------------------------------------------

GNFilePath* GNApplication::getResourceFilePath()
{
    // Looks in three places: a "Resources" folder next to the program, a packet inside the
    // program, and a "Resources.rrr" file next to it. The folder is tested at every call, so it
    // wins over a packet as soon as it exists.
    GNFilePath* programFolder = getApplicationDirectory();
    GNFilePath* folder = programFolder ? programFolder->getPathToFileWithName(str("Resources")) : nullptr;
    if (folder && folder->isDirectory())
        return folder;
    if (gPacketState == PacketState::NotTried) {
        const void* bytes = nullptr;
        size_t size = 0;
        if (PlatformModuleResources::find("RRR", "RESOURCEPACKET", &bytes, &size)) {
            // Marked as failed before the attempt, so an exception leaves this state behind. It
            // also means that a packet which is present but cannot be opened is not replaced by
            // the file next to the program.
            gPacketState = PacketState::Failed;
            GN_DURING
                GNData* data = GNData::createWithBytes(bytes, static_cast<int64_t>(size));
                GNOwned<GNFile> file = GNFile::allocAndInit();
                file->openDataForReading(data);
                GNOwned<GNFileArchive> archive = GNFileArchive::allocAndInit();
                archive->openWithFile(file.get(), data->getLength());
                gPacket = archive.detach();
                gPacketState = PacketState::Open;
            GN_HANDLER
                GNLog("The resource packet cannot be opened: %s", textOf(localException->getReason()));
            GN_ENDHANDLER
        }
    }
    // Still untried here means that the program contains no packet at all. This state is used up
    // too, so the file is looked for only once per process.
    if (gPacketState == PacketState::NotTried) {
        gPacketState = PacketState::Failed;
        GNFilePath* archiveFile = programFolder ? programFolder->getPathToFileWithName(str("Resources.rrr")) : nullptr;
        if (archiveFile && archiveFile->isFile()) {
            GN_DURING
                GNOwned<GNFileArchive> archive = GNFileArchive::allocAndInit();
                archive->openWithFilePath(archiveFile);
                gPacket = archive.detach();
                gPacketState = PacketState::Open;
            GN_HANDLER
                GNLog("The resource packet cannot be opened: %s", textOf(localException->getReason()));
            GN_ENDHANDLER
        }
    }
    if (gPacketState == PacketState::Open)
        return gPacket->getRootFilePath();
    // With no packet the folder's path is returned although no folder is there; it is null only
    // when the program's own place is unknown.
    return folder;
}

// Only forms the path, "German" giving "German.lproj" in the resource root; whether the folder
// exists is left to the caller to test.
GNFilePath* GNApplication::getLocalizationDirectory(GNString* language)
{
    GNFilePath* root = getResourceFilePath();
    if (!root || !language)
        return nullptr;
    return root->getPathToFileWithName(GNString::createWithFormat("%@.lproj", language));
}

GNFilePath* GNApplication::getResourcePath(GNString* name, GNString* type)
{
    return getResourcePathForTypes(name, type ? GNList::createWithObjects(type) : nullptr);
}

GNFilePath* GNApplication::getResourcePathForTypes(GNString* name, GNList* types)
{
    return findResourcePath(name, types);
}

GNList* GNApplication::getStandardSearchList()
{
    if (_standardSearchList)
        return _standardSearchList;
    GNList* list = GNList::create();
    auto addContents = [list](GNFilePath* folder) {
        if (folder && folder->isDirectory()) {
            if (GNList* contents = folder->getDirectoryContent())
                list->addObjectsFromList(contents);
        }
    };
    GNLocale* current = GNLocale::getCurrentLocale();
    GNLocale* fallback = GNLocale::getDefaultLocale();
    // The order decides which file is found when several have the same name: first the current
    // language, then the default language, then the resource root.
    if (current)
        addContents(getLocalizationDirectory(current->getLanguageName()));
    if (fallback && fallback != current)
        addContents(getLocalizationDirectory(fallback->getLanguageName()));
    addContents(getResourceFilePath());
    // Kept until loadLocales clears it, so files added to these folders later are not seen.
    _standardSearchList = list;
    return list;
}

GNFilePath* GNApplication::findResourcePath(GNString* name, GNList* types)
{
    if (!name)
        return nullptr;
    GNList* fileTypes = types ? GNFileType::getFileTypesForTypesOrExtensions(types) : nullptr;
    // With types given, an extension that belongs to one of them is cut from the name: asked for
    // "Icon.png" as a PNG image, the search goes on with "Icon".
    if (fileTypes && fileTypes->getCount() > 0)
        name = GNFileType::getPathWithoutExtensionOfTypes(name, fileTypes);
    GNList* candidates = GNList::create();
    // Folders added by addResourceDirectory are read anew at every search and come before the
    // standard ones, so they can replace a resource of the program.
    for (int32_t i = 0; i < _resourceDirectories->getCount(); ++i) {
        auto* folder = static_cast<GNFilePath*>(_resourceDirectories->getObjectAtIndex(i));
        if (GNList* contents = folder->getDirectoryContent())
            candidates->addObjectsFromList(contents);
    }
    candidates->addObjectsFromList(getStandardSearchList());
    for (int32_t i = 0; i < candidates->getCount(); ++i) {
        auto* candidate = static_cast<GNFilePath*>(candidates->getObjectAtIndex(i));
        GNString* posix = candidate->getPosixPath();
        // A quick test on the whole path, which spares the splitting of most paths; a name in a
        // folder part passes it too and is sorted out below.
        if (!posix || !posix->containsString(name))
            continue;
        GNString* last = candidate->getLastPathComponent();
        // A match of the complete file name is taken at once, without a look at the types; the
        // types only matter when the name matches without its extension.
        if (last && last->isEqual(name))
            return candidate;
        GNString* bare = candidate->getLastPathComponentWithoutExtension();
        if (!bare || !bare->isEqual(name))
            continue;
        if (!fileTypes || fileTypes->getCount() == 0 || fileTypes->containsObject(candidate->getFileType()))
            return candidate;
    }
    return nullptr;
}

// Collects files of the given types, keyed by their name without extension, from a folder and its
// subfolders. Of two files with the same key the later one replaces the earlier. Language folders
// are left out of the walk and come in only through `languages`.
GNDictionary* GNApplication::collectResourcePaths(GNList* types, GNFilePath* folder, GNList* languages)
{
    GNList* fileTypes = types ? GNFileType::getFileTypesForTypesOrExtensions(types) : nullptr;
    GNDictionary* found = GNDictionary::create();
    if (folder && fileTypes) {
        GNList* contents = folder->getDirectoryContent();
        for (int32_t i = 0; contents && i < contents->getCount(); ++i) {
            auto* entry = static_cast<GNFilePath*>(contents->getObjectAtIndex(i));
            if (entry->isDirectory()) {
                GNString* extension = entry->getFileExtension();
                // The recursion is given no languages, so language folders are looked for only
                // directly under the folder the caller names. A null extension marks an ordinary
                // folder, which is entered.
                if (!extension || !extension->isEqualToCString("lproj"))
                    found->addEntriesFromDictionary(collectResourcePaths(fileTypes, entry, nullptr));
            } else if (fileTypes->containsObject(entry->getFileType())) {
                if (GNString* name = entry->getLastPathComponentWithoutExtension())
                    found->setObjectForKey(entry, name);
            }
        }
    }
    // The last language first, so that the first one wins.
    for (int32_t i = languages ? languages->getCount() - 1 : -1; folder && i >= 0; --i) {
        GNFilePath* languageFolder = folder->getPathToFileWithName(
            GNString::createWithFormat("%@.lproj", static_cast<GNString*>(languages->getObjectAtIndex(i))));
        // Entries of a language replace those of the plain folder and of the languages added
        // before it. With the list German, English, the English files go in first, and the German
        // ones then replace those of the same name.
        if (languageFolder && languageFolder->isDirectory())
            found->addEntriesFromDictionary(collectResourcePaths(fileTypes, languageFolder, nullptr));
    }
    return found;
}

GNList* GNApplication::getLocalizedResourcePaths(GNList* types)
{
    GNList* languages = GNList::create();
    GNLocale* current = GNLocale::getCurrentLocale();
    GNLocale* fallback = GNLocale::getDefaultLocale();
    if (current)
        languages->addObject(current->getLanguageName());
    if (fallback && fallback != current)
        languages->addObject(fallback->getLanguageName());
    return collectResourcePaths(types, getResourceFilePath(), languages)->getObjects();
}

GNDictionary* GNApplication::getDefaultLocale()
{
    // Month, day and year: in the date formats "%M" is the minute.
    return GNLocale::createDefaultLocaleDictionary();
}

GNFilePath* GNApplication::getResourceDirectory(GNFilePath* path)
{
    // Climbs from the path towards the root until a folder is called "Resources":
    // "/opt/app/Resources/Icons/a.png" gives "/opt/app/Resources". It ends at the root, where the
    // parent is missing or is the same folder again, with null.
    for (GNFilePath* folder = path; folder;) {
        GNString* last = folder->getLastPathComponent();
        if (last && last->isEqualToCString("Resources"))
            return folder;
        GNFilePath* parent = folder->getDirectory();
        if (!parent || parent->isEqual(folder))
            break;
        folder = parent;
    }
    return nullptr;
}

GNString* GNApplication::getPlatformResourceName(GNString* name)
{
    return name ? GNString::createWithFormat("%@_W32", name) : nullptr;
}

GNString* GNApplication::getPlatformFileName(GNString* fileName)
{
    if (!fileName)
        return nullptr;
    GNString* extension = fileName->getPathExtension();
    if (!extension || extension->getLength() == 0)
        return getPlatformResourceName(fileName);
    // Cuts the extension and its dot: "Dialog.xml" has 10 characters, less 3 and 1 leaves
    // "Dialog", and the result is "Dialog_W32.xml". A name without an extension gets the suffix at
    // its end.
    GNString* base = fileName->getSubstringToIndex(fileName->getLength() - extension->getLength() - 1);
    return GNString::createWithFormat("%@.%@", getPlatformResourceName(base), extension);
}

GNFilePath* GNApplication::getPlatformFilePath(GNFilePath* path)
{
    GNFilePath* folder = path ? path->getDirectory() : nullptr;
    GNString* name = path ? getPlatformFileName(path->getLastPathComponent()) : nullptr;
    return folder && name ? folder->getPathToFileWithName(name) : nullptr;
}

void GNApplication::addResourceDirectory(GNFilePath* directory)
{
    if (directory)
        _resourceDirectories->addObject(directory);
}

void GNApplication::removeResourceDirectory(GNFilePath* directory)
{
    // Only one entry is removed, so a folder that was added twice stays in the search once.
    int32_t index = directory ? _resourceDirectories->getIndexOfObject(directory) : -1;
    if (index >= 0)
        _resourceDirectories->removeObjectAtIndex(index);
}

void GNApplication::loadLocales()
{
    GNFilePath* root = getResourceFilePath();
    GNFilePath* localesFile = root ? root->getPathToFileWithName(str("Locales.xml")) : nullptr;
    GNList* languages = nullptr;
    // A missing or unreadable list of languages does not stop the start: it is logged, the loop
    // below has nothing to do, and English is made from the default dictionary.
    if (!localesFile || !localesFile->isFile()) {
        GNString* posix = root ? root->getPosixPath() : nullptr;
        GNLog("Locales.xml not found at %s", posix ? posix->getUTF8String().c_str() : "");
    } else if (GNDictionary* locales = GNDictionary::createWithContentsOfFile(localesFile); !locales) {
        GNLog("Error while reading Locales.xml");
    } else if (!(languages = dynamic_cast<GNList*>(locales->getObjectForKey(str("Languages"))))) {
        GNLog("Missing property 'Languages' in Locales.xml");
    }
    for (int32_t i = 0; languages && i < languages->getCount(); ++i) {
        auto* language = dynamic_cast<GNString*>(languages->getObjectAtIndex(i));
        if (!language)
            continue;
        GNFilePath* folder = getLocalizationDirectory(language);
        GNFilePath* tableFile = folder ? folder->getPathToFileWithName(str("Locale.xml")) : nullptr;
        // A language that is listed but has no table still gets a locale, made from the default
        // dictionary. One whose table exists but cannot be read gets none.
        if (!tableFile || !tableFile->isFile()) {
            GNOwned<GNLocale> locale = GNLocale::allocAndInit();
            locale->initWithLanguageAndDictionary(language, getDefaultLocale());
            continue;
        }
        GNDictionary* table = GNDictionary::createWithContentsOfFile(tableFile);
        if (!table) {
            GNLog("Resources for language %s not readable.", language->getUTF8String().c_str());
            continue;
        }
        GNOwned<GNLocale> locale = GNLocale::allocAndInit();
        locale->initWithLanguageAndDictionary(language, table);
        // A translation whose conversions differ from those of its key would make the formatting
        // read arguments that were not passed, so such a table is listed in an alert and the
        // program ends.
        GNDictionary* mismatches = locale->getTranslationsWithMismatchedConversions();
        if (!mismatches || mismatches->getCount() == 0)
            continue;
        GNList* lines = GNList::create();
        lines->addObject(GNString::createWithFormat("Language:%@\n", language));
        GNList* keys = mismatches->getKeys();
        for (int32_t k = 0; k < keys->getCount(); ++k) {
            GNObject* key = keys->getObjectAtIndex(k);
            lines->addObject(GNString::createWithFormat("%@ -> %@", key, mismatches->getObjectForKey(key)));
        }
        lines->addObject(str("\nApplication will be terminated!"));
        runAlertPanel(GNGetLocalizedString("Translation Error"),
            GNString::createWithComponentsJoinedByString(lines, str("\n")), GNGetLocalizedString("OK"), nullptr,
            nullptr);
        // A program that cannot show its texts ends as a failure.
        terminateWithExitCode(1);
        // Needed because terminateWithExitCode comes back when the user refuses to quit; the
        // remaining languages and the choice of a locale are then skipped.
        return;
    }
    GNList* locales = GNLocale::getLocales();
    GN_ASSERT_TEXT(locales, "locales != 0");
    if (locales->getCount() == 0) {
        GNOwned<GNLocale> english = GNLocale::allocAndInit();
        english->initWithLanguageAndDictionary(str("English"), getDefaultLocale());
    }
    // The user's stored choice wins over the system's language.
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    GNLocale* current = GNLocale::getCurrentLocale();
    if (preferences && current) {
        GNString* key = str("GNPreferredLocaleLanguage");
        auto* preferred = dynamic_cast<GNString*>(preferences->getObjectForKey(key));
        GNLocale* chosen = preferred ? GNLocale::getLocaleWithLanguageName(preferred) : nullptr;
        // Three cases: a stored language with a locale of its own becomes current; one that is
        // current already changes nothing; a missing or unknown one is replaced in the preferences
        // by the language now in use.
        if (chosen && chosen != current) {
            GNLocale::setCurrentLocale(chosen);
            preferences->setObjectForKey(chosen->getLanguageName(), key);
        } else if (!chosen) {
            preferences->setObjectForKey(current->getLanguageName(), key);
        }
    }
    GNLocale::releaseUnusedTranslations();
    // A search before this point may have filled the list with the folders of another language; it
    // is built anew for the chosen one.
    _standardSearchList.reset();
}

// --- Info panel and update check ----------------------------------------------------------

namespace {

// An address split into its scheme (lower case), its authority (host and
// port, lower case; empty without "//") and the rest.
struct AddressParts {
    std::string scheme;
    std::string authority;
    std::string rest;
};

std::string lowerCase(std::string text)
{
    // Works byte by byte. The cast matters because tolower is undefined for the negative values
    // that bytes above 0x7F can have as plain characters.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// True when the text begins with a scheme ("https:", "file:", "javascript:").
bool splitAddress(const std::string& address, AddressParts* parts)
{
    // The part before the first colon must look like a scheme: a letter first, then letters,
    // digits, "+", "-" or ".". A host with a port passes as well: "host:80/x" is split into the
    // scheme "host" and the rest "80/x".
    size_t colon = address.find(':');
    if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(address[0])))
        return false;
    for (size_t i = 0; i < colon; ++i) {
        char c = address[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return false;
    }
    parts->scheme = lowerCase(address.substr(0, colon));
    parts->authority.clear();
    parts->rest = address.substr(colon + 1);
    // The authority ends at the first slash, question mark or hash sign, or at the end of the
    // text. With a scheme but no "//" it stays empty, which isPlainHttpsAddress refuses.
    if (address.compare(colon + 1, 2, "//") == 0) {
        size_t start = colon + 3;
        size_t end = address.find_first_of("/?#", start);
        parts->authority = lowerCase(address.substr(start, end == std::string::npos ? std::string::npos : end - start));
        parts->rest = end == std::string::npos ? std::string() : address.substr(end);
    }
    return true;
}

// An https address with a host, and nothing in it that could be read two
// ways: no spaces or control characters, no user name before the host.
bool isPlainHttpsAddress(const std::string& address, AddressParts* parts)
{
    // The bytes are read as unsigned, so those of UTF-8 characters above 0x7F are not mistaken for
    // control characters. The parts may be partly filled when the answer is false; they count only
    // after true.
    for (unsigned char c : address) {
        if (c <= 0x20 || c == 0x7F)
            return false;
    }
    return splitAddress(address, parts) && parts->scheme == "https" && !parts->authority.empty()
        && parts->authority.find('@') == std::string::npos;
}

// The address the version information names, checked: an address with a
// scheme must be https on the version address's host (and port); a text
// beginning with "www." counts as a plain http address; anything else is
// a path below the version address's folder. Empty, with the reason, when
// it may not be opened.
std::string resolveUpdateAddress(const std::string& versionAddress, const std::string& stored, std::string* reason)
{
    AddressParts version;
    if (!isPlainHttpsAddress(versionAddress, &version)) {
        *reason = "the version address is not an https address";
        return {};
    }
    AddressParts ignored;
    std::string candidate;
    if (splitAddress(stored, &ignored) || lowerCase(stored.substr(0, 4)) == "www.") {
        candidate = stored;
    } else {
        // The version address without its last path component (and query).
        std::string withoutQuery = versionAddress.substr(0, versionAddress.find_first_of("?#"));
        // The search starts behind "://", so it finds the first slash after the host. A path
        // "/a/b/info.plist" with the stored text "app.zip" gives "/a/b/app.zip" on the same host;
        // an address with no path at all gets the text right after the host.
        size_t hostEnd = withoutQuery.find('/', withoutQuery.find("://") + 3);
        size_t lastSlash = withoutQuery.rfind('/');
        std::string folder = hostEnd == std::string::npos || lastSlash < hostEnd ? withoutQuery
                                                                                 : withoutQuery.substr(0, lastSlash);
        candidate = folder + "/" + stored;
    }
    AddressParts parts;
    if (!isPlainHttpsAddress(candidate, &parts)) {
        *reason = "it is not an https address";
        return {};
    }
    // Host and port are compared as one lower-case text, so a port written out on only one side
    // makes the two differ, even when it is the usual one.
    if (parts.authority != version.authority) {
        *reason = "it is not on the host of the version information";
        return {};
    }
    return candidate;
}

// The numbers of a version text, one per dot-separated part: the digits the
// part begins with (after blanks), without leading zeros; "0" for a part
// without them.
std::vector<std::string> versionNumbers(const std::string& text)
{
    std::vector<std::string> numbers;
    size_t start = 0;
    while (true) {
        // "1. 07b.x" gives "1", "7" and "0": the blank and the leading zero are dropped, digits
        // end at the "b", and "x" has none. A dot at the end adds a last "0", and an empty text
        // gives a single "0".
        size_t end = text.find('.', start);
        std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        size_t i = part.find_first_not_of(" \t");
        std::string digits;
        for (; i != std::string::npos && i < part.size() && std::isdigit(static_cast<unsigned char>(part[i])); ++i)
            digits += part[i];
        // When the part is all zeros, or empty, nothing else is found and the whole text is
        // erased; the next line then makes it "0".
        digits.erase(0, digits.find_first_not_of('0'));
        numbers.push_back(digits.empty() ? "0" : digits);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return numbers;
}

// Negative, zero or positive as the first version is older than, equal to
// or newer than the second, number by number ("1.10" after "1.9", "2.0"
// after "1.9.9", "1.0" equal to "1"); numbers of any length.
int compareVersions(const std::string& first, const std::string& second)
{
    std::vector<std::string> a = versionNumbers(first);
    std::vector<std::string> b = versionNumbers(second);
    size_t count = std::max(a.size(), b.size());
    // The shorter version is filled up with zeros, so "1" and "1.0" have the same numbers.
    a.resize(count, "0");
    b.resize(count, "0");
    for (size_t i = 0; i < count; ++i) {
        // Numbers are compared as texts, so none can overflow. Without leading zeros the longer
        // one is larger, "10" against "9", and at equal length the order of the characters is that
        // of the numbers.
        if (a[i].size() != b[i].size())
            return a[i].size() < b[i].size() ? -1 : 1;
        if (int order = a[i].compare(b[i]))
            return order < 0 ? -1 : 1;
    }
    return 0;
}

GNString* fromUTF8Text(const std::string& text)
{
    return GNString::createWithCStringInEncoding(text.c_str(), GNStringEncodingUTF8);
}

} // namespace

void GNApplication::showInfoPanel()
{
    // The panel is built at the first call and kept; later calls only bring it forward. Changes in
    // the info dictionary after that do not reach it.
    if (!_infoPanelWindow) {
        GNRef<GNInfoView> view = GNInfoView::allocAndInit();
        GNSize size = view->getPictureSize();
        _infoPanelController = GNWindowController::allocAndInit();
        _infoPanelController->createWindowWithStyle(
            GNWindowStyleUtility | GNWindowStyleClosable | GNWindowStyleOffscreenCache);
        _infoPanelWindow = _infoPanelController->getWindow();
        _infoPanelWindow->setIsWidthSizable(false);
        _infoPanelWindow->setIsHeightSizable(false);
        _infoPanelWindow->setContentSize(size);
        view->setFrame(0, 0, size.width, size.height);
        GNDictionary* info = getInfoDictionary();
        if (auto* text = info ? dynamic_cast<GNString*>(info->getObjectForKey(str("GNInfoPanelInfo"))) : nullptr)
            view->setInfoText(text);
        // The view becomes the first subview, where handleNotification and hideInfoPanel look for
        // it. Anything placed before it would cut it off from the progress messages.
        _infoPanelWindow->getRootView()->addSubview(view);
        _infoPanelWindow->center();
        if (auto* version = info ? dynamic_cast<GNString*>(info->getObjectForKey(str("GNVersionInfo"))) : nullptr)
            _infoPanelWindow->setTitle(GNString::createWithFormat("%@ %@", getTitle(), version));
    }
    _infoPanelWindow->makeKeyAndOrderFront();
    // Draws at once instead of waiting for an update from a loop, so that the panel also appears
    // during the start-up, before the loop runs.
    _infoPanelWindow->display();
}

void GNApplication::hideInfoPanel()
{
    if (!_infoPanelWindow)
        return;
    if (_infoPanelWindow->isVisible())
        _infoPanelWindow->orderOut();
    GNList* subviews = _infoPanelWindow->getRootView()->getSubviews();
    // The panel is kept and only hidden. The progress bar belongs to the start-up, so it is
    // switched off before the panel is opened again from the menu.
    if (auto* view = subviews->getCount() > 0 ? dynamic_cast<GNInfoView*>(subviews->getObjectAtIndex(0)) : nullptr)
        view->setProgressBarVisible(false);
}

// A program without a version address has no update check: getVersionInfo answers null and
// checkForUpdate then offers nothing.
GNURL* GNApplication::getVersionInfoURL()
{
    return nullptr;
}

GNDictionary* GNApplication::getVersionInfo()
{
    GNURL* address = getVersionInfoURL();
    GNString* text = address ? address->getString() : nullptr;
    if (!text)
        return nullptr;
    AddressParts parts;
    // Checked before anything is fetched, so an address of another kind causes no network traffic.
    if (!isPlainHttpsAddress(text->getUTF8String(), &parts)) {
        GNLog("The version address %s is not an https address: it is not fetched.", text->getUTF8String().c_str());
        return nullptr;
    }
    GNData* data = GNData::createWithContentsOfURL(address, getTitle(), true);
    if (!data)
        return nullptr;
    std::string body(static_cast<const char*>(data->bytes()), static_cast<size_t>(data->getLength()));
    // Each of these texts must occur somewhere in the body, spelled exactly like this. A server's
    // error page is refused here, before the property list reader sees it.
    const char* const kBeginning[] = { "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
        "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\"", "<plist version=\"1.0\">" };
    for (const char* line : kBeginning) {
        if (body.find(line) == std::string::npos) {
            GNLog("The version information at %s is not a property list.", text->getUTF8String().c_str());
            return nullptr;
        }
    }
    return GNDictionary::createWithXMLPropertyListData(data);
}

// Null when the key is missing, its value is no text, there is no version address, or the address
// is not allowed; only the last case is logged.
GNURL* GNApplication::getAllowedVersionInfoAddress(GNDictionary* versionInfo, GNString* key)
{
    auto* stored = versionInfo && key ? dynamic_cast<GNString*>(versionInfo->getObjectForKey(key)) : nullptr;
    GNURL* versionAddress = stored ? getVersionInfoURL() : nullptr;
    if (!versionAddress || !versionAddress->getString())
        return nullptr;
    std::string reason;
    std::string address = resolveUpdateAddress(versionAddress->getString()->getUTF8String(), stored->getUTF8String(),
        &reason);
    if (address.empty()) {
        GNLog("The address \"%s\" of the version information is refused: %s.", stored->getUTF8String().c_str(),
            reason.c_str());
        return nullptr;
    }
    return GNURL::createWithString(fromUTF8Text(address));
}

// Fetches the version information anew at each call. checkForUpdate uses
// getAllowedVersionInfoAddress directly and so needs one fetch for both of its addresses.
GNURL* GNApplication::getVersionInfoURLForKey(GNString* key)
{
    return getAllowedVersionInfoAddress(getVersionInfo(), key);
}

bool GNApplication::confirmOpeningAddress(GNURL* address)
{
    GNString* message = GNString::createWithFormatString(
        GNGetLocalizedString("Open this address in your web browser?\n\n%@", "Application"), address->getString());
    return runAlertPanel(GNGetLocalizedString("Attention", "Application"), message,
               GNGetLocalizedString("Open", "Application"), GNGetLocalizedString("Cancel", "Application"), nullptr)
        == 0;
}

// Answers the place of the button pressed in the alert. 0 is also the answer when nothing was
// offered, so on its own it does not say that a download was chosen.
int32_t GNApplication::checkForUpdate()
{
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    GNString* enabledKey = str("GNVersionUpdateCheckEnabled");
    // The check is on unless the preference exists and is false; a user who has never set it gets
    // the check.
    if (preferences && preferences->getObjectForKey(enabledKey) && !preferences->getBoolForKey(enabledKey))
        return 0;
    GNDictionary* versionInfo = getVersionInfo();
    auto* available = versionInfo ? dynamic_cast<GNString*>(versionInfo->getObjectForKey(str("versionInfo"))) : nullptr;
    if (!available || compareVersions(getVersion()->getUTF8String(), available->getUTF8String()) >= 0)
        return 0;
    // Only the addresses that may be opened are offered.
    GNURL* download = getAllowedVersionInfoAddress(versionInfo, str("downloadURLLinux"));
    GNURL* releaseNotes = getAllowedVersionInfoAddress(versionInfo, str("releaseNoteURL"));
    if (!download && !releaseNotes) {
        GNLog("A newer version %s is available, but its addresses cannot be offered.",
            available->getUTF8String().c_str());
        return 0;
    }
    // Titles and addresses run in step, and "Skip" keeps a null address. With both addresses the
    // buttons are Download 0, Skip 1 and release notes 2; without a download, Skip is 0 and the
    // release notes are 1.
    GNString* titles[3] = {};
    GNURL* addresses[3] = {};
    int32_t count = 0;
    if (download) {
        titles[count] = GNGetLocalizedString("Download", "Application");
        addresses[count++] = download;
    }
    titles[count++] = GNGetLocalizedString("Skip", "Application");
    if (releaseNotes) {
        titles[count] = GNGetLocalizedString("Show Releasenotes", "Application");
        addresses[count++] = releaseNotes;
    }
    auto* message = dynamic_cast<GNString*>(versionInfo->getObjectForKey(str("message")));
    int32_t answer = runAlertPanel(GNGetLocalizedString("Attention", "Application"),
        message ? message : GNGetLocalizedString("There is a newer version! Download?", "Application"), titles[0],
        titles[1], titles[2]);
    // The range is tested before the address is read, and the null address of "Skip" opens
    // nothing. The user sees the full address and has to confirm it before the browser gets it.
    if (answer >= 0 && answer < count && addresses[answer] && confirmOpeningAddress(addresses[answer]))
        GNWorkspace::getSharedWorkspace()->openURL(addresses[answer]);
    return answer;
}

// --- Ending --------------------------------------------------------------------------------

void GNApplication::terminate()
{
    terminateWithExitCode(0);
}

void GNApplication::storeFrameGeometry()
{
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    PlatformDisplay* display = PlatformDisplay::getDisplay();
    PlatformShowState state = display->getShowState(_frameWindow);
    // For a maximised or minimised frame only the state is stored, as 1 or -1. The position of the
    // last plain state stays in the preferences, since the present rectangle would be no use as a
    // window size.
    if (state == PlatformShowState::Maximized || state == PlatformShowState::Minimized) {
        preferences->setObjectForKey(GNNumber::createWithInt(state == PlatformShowState::Maximized ? 1 : -1),
            str("AppShowState"));
        return;
    }
    preferences->setObjectForKey(GNNumber::createWithInt(0), str("AppShowState"));
    // The outer rectangle, border and title bar included.
    PlatformPixelRect frame;
    // When the rectangle cannot be read, this value is stored for all four numbers, and
    // GNApplicationInitialize replaces it with its defaults at the next start.
    int32_t left = kDefaultGeometry;
    int32_t top = kDefaultGeometry;
    int32_t width = kDefaultGeometry;
    int32_t height = kDefaultGeometry;
    if (display->getWindowFrame(_frameWindow, &frame)) {
        PlatformWindowInsets insets = display->getWindowInsets(_frameWindow);
        // Adds the insets to the inner rectangle: a frame at (104, 124), 800 x 600 large, with
        // insets of 4, 24 at the top, 4 and 4 is stored as (100, 100), 808 x 628.
        // GNApplicationInitialize takes them off again, so the window does not wander from start
        // to start.
        left = frame.x - insets.left;
        top = frame.y - insets.top;
        width = frame.width + insets.left + insets.right;
        height = frame.height + insets.top + insets.bottom;
    }
    preferences->setObjectForKey(GNNumber::createWithInt(left), str("AppPositionLeft"));
    preferences->setObjectForKey(GNNumber::createWithInt(top), str("AppPositionTop"));
    preferences->setObjectForKey(GNNumber::createWithInt(width), str("AppPositionWidth"));
    preferences->setObjectForKey(GNNumber::createWithInt(height), str("AppPositionHeight"));
}

// Returns with the program still running when the user cancels the review of unsaved documents;
// callers must allow for that. Otherwise it stores the state, destroys the frame and exits the
// task with the given code.
void GNApplication::terminateWithExitCode(int32_t exitCode)
{
    GN_ASSERT_TEXT(_documents, "_documents");
    GNRef<GNApplication> keep(this);
    if (!reviewDocumentsBeforeQuitting())
        return;
    _quitRequested = true;
    // Sent at once and not queued, because no idle pass follows. It comes before the preferences
    // are written, so that what observers store is still saved.
    GNNotificationCenter::getDefaultCenter()->postNotification(str("GNApplicationWillTerminateNotification"), this,
        nullptr, GNPostNow, 0);
    GNRef<GNList> windows = GNList::createWithList(GNWindow::getOpenWindows());
    for (int32_t i = windows->getCount() - 1; i >= 0; --i) {
        if (GNRootView* root = static_cast<GNWindow*>(windows->getObjectAtIndex(i))->getRootView())
            root->saveGeometryToPreferences();
    }
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    GN_ASSERT_TEXT(preferences, "preferences != 0");
    if (_frameWindow)
        storeFrameGeometry();
    // Must follow both the windows' geometry and the frame's, which are only set in memory until
    // now.
    preferences->writeToStore();
    if (_frameWindow) {
        if (GNGetMainWindowHandle() == _frameWindow)
            GNSetMainWindowHandle(0);
        PlatformDisplay::getDisplay()->destroyWindow(_frameWindow);
        _frameWindow = 0;
    }
    // From here on a second start no longer reaches this one, whose frame is gone and could not
    // receive its requests.
    closeInstanceChannel();
    // The log is written out before its size is measured, and before the file may be deleted.
    GNLogFlush();
    if (GNRef<GNFilePath> log = GNGetLogFilePath(); log && log->isFile() && log->getFileSize() > kLargestKeptLogFile) {
        // The next start begins a new log.
        GNSetLogFilePath(nullptr);
        log->deleteFile();
    }
    GNTask* task = GNTask::getCurrentTask();
    task->setTerminationStatus(exitCode);
    task->exit();
}

void GNApplication::handleEndSessionRequest(int32_t signalNumber)
{
    static bool handling = false;
    // The quit prompt runs a loop that can deliver another request to end. It is ignored while the
    // first is being answered, so prompts do not stack up.
    if (handling)
        return;
    handling = true;
    GNLog("Signal %d: the program quits.", signalNumber);
    GNRef<GNApplication> keep(this);
    terminate();
    // Cancelled at the quit prompt: the program goes on, and a later
    // request asks again.
    handling = false;
}

// --- The second start of the program ------------------------------------------------------

std::string GNApplication::getInstanceChannelPath()
{
    return PlatformInstanceChannel::getPath(getTitle()->getUTF8String());
}

// True means that another start runs and has been offered the files, so the caller should end.
// False lets this start go on, also when the marker can be neither taken nor found held.
bool GNApplication::handOverToRunningInstance()
{
    if (gInstanceMarker)
        return false;
    std::string marker = instanceMarkerName(this);
    gInstanceMarker.reset(PlatformProcessMarker::acquire(marker, true));
    // Without a runtime folder every start runs on its own.
    if (gInstanceMarker || !PlatformProcessMarker::isHeld(marker))
        return false;
    GNLog("%s runs already: this start hands the files it names to it and ends.", getTitle()->getUTF8String().c_str());
    std::string channel = getInstanceChannelPath();
    GNProcessInfo* info = GNProcessInfo::getProcessInfo();
    GNList* arguments = info ? info->getArguments() : nullptr;
    std::string folder = PlatformFileSystem::getCurrentDirectory();
    // Starts at 1, as entry 0 is the program itself. "b.doc" given in "/home/u" is sent as
    // "/home/u/b.doc"; arguments that name no existing file are left out.
    for (int32_t i = 1; arguments && i < arguments->getCount(); ++i) {
        std::string name = static_cast<GNString*>(arguments->getObjectAtIndex(i))->getUTF8String();
        // The running start has another working folder.
        if (!name.empty() && name[0] != '/')
            name = folder + "/" + name;
        GNFilePath* path = GNFilePath::createWithPosixPath(fromUTF8(name));
        if (!path || !path->isFile())
            continue;
        // The format is the one performInstanceRequest takes apart, so both have to change
        // together. Each file is a request of its own.
        std::string request = "[open(\"" + name + "\")]";
        // The running start may still be on its way to listening.
        PlatformInstanceChannel::SendResult result = PlatformInstanceChannel::SendResult::NoListener;
        // Only a missing listener is tried again: at most 100 times with 50 milliseconds between,
        // about 5 seconds for each file. Any other result ends the attempts at once.
        for (int attempt = 0; attempt < 100 && result == PlatformInstanceChannel::SendResult::NoListener; ++attempt) {
            result = PlatformInstanceChannel::send(channel, request);
            if (result == PlatformInstanceChannel::SendResult::NoListener)
                PlatformThread::sleepMilliseconds(50);
        }
        if (result != PlatformInstanceChannel::SendResult::Accepted)
            GNLog("The running %s did not take %s.", getTitle()->getUTF8String().c_str(), name.c_str());
    }
    return true;
}

void GNApplication::openInstanceChannel()
{
    // The channel needs the frame, because requests arrive as messages to it, which
    // handleFrameMessage takes from this thread's queue.
    if (gInstanceChannel || !_frameWindow)
        return;
    // Covers programs that come here without calling handOverToRunningInstance first; otherwise
    // the marker is held already.
    if (!gInstanceMarker)
        gInstanceMarker.reset(PlatformProcessMarker::acquire(instanceMarkerName(this), true));
    if (!gInstanceMarker) {
        GNLog("Another start of %s runs: this one hears no second starts.", getTitle()->getUTF8String().c_str());
        return;
    }
    std::string path = getInstanceChannelPath();
    gInstanceChannel = PlatformInstanceChannel::listen(path, PlatformMessageQueue::getCurrentThreadQueue()->getThreadId(),
        _frameWindow, static_cast<uint32_t>(geteuid()));
    if (!gInstanceChannel)
        GNLog("The single-instance channel cannot listen at %s.", path.c_str());
}

void GNApplication::closeInstanceChannel()
{
    // Only the listening ends. The marker stays held, so a start made while this one is ending
    // still finds the program running.
    gInstanceChannel.reset();
}

void GNApplication::performInstanceRequest(const std::string& text)
{
    static const std::string kPrefix = "[open(\"";
    static const std::string kSuffix = "\")]";
    // The text must be longer than its frame of 7 and 3 characters, so a request without a name is
    // refused. "[open(\"/a\")]" has 12 characters, and the two from place 7 on are the name.
    bool wellFormed = text.size() > kPrefix.size() + kSuffix.size() && text.compare(0, kPrefix.size(), kPrefix) == 0
        && text.compare(text.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
    std::string name = wellFormed ? text.substr(kPrefix.size(), text.size() - kPrefix.size() - kSuffix.size()) : "";
    // Only the absolute path of an existing file opens anything.
    GNFilePath* path = nullptr;
    // A zero byte is refused because a path handed on as a C string would end there and name
    // another file than the text does.
    if (!name.empty() && name[0] == '/' && name.find('\0') == std::string::npos) {
        path = GNFilePath::createWithPosixPath(fromUTF8(name));
        if (path && !path->isFile())
            path = nullptr;
    }
    if (!path) {
        GNLog("A request of the single-instance channel was ignored: it names no file to open.");
        return;
    }
    openDocumentAtPath(path);
    // The user who opened the file from elsewhere sees it.
    if (_frameWindow)
        PlatformDisplay::getDisplay()->activateWindow(_frameWindow);
}

// --- Start-up ------------------------------------------------------------------------

GNTimer* GNApplicationInitialize(GNApplication* application, int32_t showCommand)
{
    GN_ASSERT_TEXT(application, "application != 0");
    // Comes first, so that what the following steps log already goes to the file.
    application->setUpLogFile();
    application->registerClasses();
    GNRegisterImageFileTypes();
    application->getMainMenu()->setIsMenuBar(true);
    GNFilePath* preferencesFile = application->getPreferencesFilePath();
    GN_ASSERT_TEXT(preferencesFile, "preferencesFilePath != 0");
    GNPreferences::setPreferencesRegistryPath(application->getPreferencesRegistryPath());
    // Both places must be known before the shared preferences are asked for below, as they are
    // loaded from there.
    GNPreferences::setPreferencesFilePath(preferencesFile);
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    GN_ASSERT_TEXT(preferences, "preferences != 0");
    if (preferences->getBoolForKey(str("GNLoggingEnabled")) && !GNGetLogFilePath())
        application->setUpLogFile();
    GNFilePath* resources = application->getResourceFilePath();
    GN_ASSERT_TEXT(resources, "resourceFilePath != 0");
    // The packet carries the program's font configuration.
    if (GNFilePath* fonts = resources->getPathToFileWithName(str("fonts"))) {
        // Set before the frame is made, because its menu bar is measured with a font.
        if (GNFilePath* configuration = fonts->getPathToFileWithName(str("fonts.conf")); configuration->isFile()) {
            if (GNData* data = GNData::createWithContentsOfFilePath(configuration))
                PlatformFont::setConfigurationText(
                    std::string(static_cast<const char*>(data->bytes()), static_cast<size_t>(data->getLength())));
        }
    }
    application->loadLocales();
    // Interface definitions are found in the resource root.
    GNUIDLoader::addSearchPath(resources);

    // The frame's outer rectangle: the corner of the work area unless the
    // preferences keep another.
    int32_t left = kDefaultGeometry;
    int32_t top = kDefaultGeometry;
    int32_t width = kDefaultGeometry;
    int32_t height = kDefaultGeometry;
    GNString* showStateKey = str("AppShowState");
    // The stored state counts only for a plain start, command 1; a start that asks for another
    // state keeps it. The stored position is read only for state 0, as a maximised or minimised
    // frame has none of its own.
    if (showCommand == 1 && preferences->getObjectForKey(showStateKey)) {
        int32_t state = preferences->getIntForKey(showStateKey);
        if (state > 0) {
            showCommand = 3;
        } else if (state < 0) {
            showCommand = 2;
        } else {
            auto stored = [preferences](const char* key, int32_t* value) {
                // A missing key leaves the default in place instead of turning it into 0.
                if (preferences->getObjectForKey(str(key)))
                    *value = preferences->getIntForKey(str(key));
            };
            stored("AppPositionLeft", &left);
            stored("AppPositionTop", &top);
            stored("AppPositionWidth", &width);
            stored("AppPositionHeight", &height);
        }
    }
    PlatformDisplay* display = PlatformDisplay::getDisplay();
    // Copy and paste go through the clipboard of the display in use.
    GNPasteboard::connectToDisplay();
    PlatformPixelRect work = display->getWorkArea();
    // Negative corners are accepted, since a screen can lie left of or above the first one, but a
    // size of 0 or less is replaced. A work area of 1920 x 1080 gives 1024 x 768, and one of 800 x
    // 600 gives 800 x 600.
    left = left == kDefaultGeometry ? work.x : left;
    top = top == kDefaultGeometry ? work.y : top;
    width = width == kDefaultGeometry || width <= 0 ? std::min(1024, work.width) : width;
    height = height == kDefaultGeometry || height <= 0 ? std::min(768, work.height) : height;
    if (!application->createFrameWindow(left, top, width, height, showCommand))
        GNFatalError("Cannot create window");
    PlatformWindowHandle frame = application->getFrameWindow();
    PlatformWindowInsets insets = display->getWindowInsets(frame);
    // The numbers so far describe the outer rectangle, and the insets are known only once the
    // window exists. So the frame is made first and then set to its inner rectangle, the reverse
    // of what storeFrameGeometry adds.
    display->setWindowFrame(frame, { left + insets.left, top + insets.top, width - insets.left - insets.right,
                                       height - insets.top - insets.bottom });
    application->openInstanceChannel();
    GNSetRunLoopObserverHooks(&GNEvent::addRunLoopObserver, &GNEvent::removeRunLoopObserver);
    // The program's own set-up comes before the recent files, the shortcut table and the menu bar,
    // so menus it builds here are included in all three.
    application->applicationWillFinishLaunching();
    application->updateRecentFilesMenu();
    if (GNIsObjectStatisticsEnabled()) {
        GNMenu* developer = GNMenu::create();
        developer->addItemWithTitleAndKeyEquivalent(str("Allocation Statistics"), str("-9999"), str(""));
        application->getMainMenu()->addItemWithTitle(str("Developer"), nullptr, nullptr, nullptr);
        application->getMainMenu()->getLastItem()->setSubmenu(developer);
    }
    GNWindowsBuildAcceleratorTable(application->getMainMenu());
    application->drawMenuBar();

    // The documents named on the command line, opened once the loop runs.
    GNProcessInfo* info = GNProcessInfo::getProcessInfo();
    GNList* arguments = info ? info->getArguments() : nullptr;
    for (int32_t i = 1; arguments && i < arguments->getCount(); ++i) {
        GNFilePath* path = GNFilePath::createWithPosixPath(static_cast<GNString*>(arguments->getObjectAtIndex(i)));
        if (!path || !path->isFile())
            continue;
        if (!gCommandLineDocuments)
            gCommandLineDocuments = GNList::allocAndInit().detach();
        // The list is detached and kept in the global until openCommandLineDocuments takes it;
        // with no file named it stays null.
        gCommandLineDocuments->addObject(path);
    }
    // Looked at once here, because the observer added below hears only of later changes.
    if (preferences->getBoolForKey(str("GNScriptingEnabled")))
        application->installScriptingMenu();
    GNNotificationCenter::getDefaultCenter()->addObserver(application, GNPreferences::getDidChangeNotificationName(),
        nullptr);
    postWhenIdle("GNApplicationFinishedLaunchingNotification", application);
    // With no delay the timer still fires only when the loop runs. It is set without any documents
    // too, since its function also sends out the notification of the finished launch.
    return GNTimer::scheduledTimerWithFunction(&openCommandLineDocuments, nullptr, 0, false);
}

int GNApplicationRun(GNApplication* application)
{
    GN_ASSERT_TEXT(application, "application != 0");
    application->runMessageLoop();
    // Reached when the loop ends by itself and the task does not exit from inside it. The pool
    // goes now, and its exit handler is taken out first, as it has nothing left to do.
    if (gOutermostPool) {
        GNTask::getCurrentTask()->removeExitHandler(&releaseOutermostPool, nullptr);
        releaseOutermostPool(nullptr);
    }
    return 0;
}

// Takes over the caller's reference to the application and releases it on each way out. The
// running instance is looked for before a display is opened, so a second start can hand over its
// files even where it could not show a window.
int GNApplicationRunOnDisplay(GNApplication* application, const char* programName,
    const std::function<void()>& started)
{
    GN_ASSERT_TEXT(application, "application != 0");
    if (application->handOverToRunningInstance()) {
        application->release();
        return 0;
    }
    if (!PlatformDisplay::useBackend("gtk")) {
        const char* display = std::getenv("DISPLAY");
        std::fprintf(stderr,
            "%s cannot open a window: no display server can be reached (DISPLAY is %s). Start it inside a desktop "
            "session, or under Xvfb.\n",
            programName, display && *display ? display : "not set");
        application->release();
        return 1;
    }
    // A request to end that comes during the start-up waits in the queue
    // for the loop.
    PlatformTerminationSignals::install();
    // 1 asks for a plain start, the only one for which the stored position and state of the frame
    // are used.
    GNApplicationInitialize(application, 1);
    if (started)
        started();
    const int result = GNApplicationRun(application);
    {
        // The application closes its windows as it goes, which autoreleases
        // them; their close notifications go out before the pool ends.
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
        application->release();
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    }
    return result;
}

namespace {

void captureFrame(void* path)
{
    GNApplication* application = GNApplication::getApplication();
    PlatformDisplay* display = PlatformDisplay::getDisplay();
    PlatformWindowHandle frame = application ? application->getFrameWindow() : 0;
    // The conditions are tested in order: without a frame nothing is waited for, and a frame that
    // has not been painted in time is not captured.
    if (!frame || !display->waitForPaint(frame, 10) || !display->captureWindow(frame, static_cast<const char*>(path))) {
        GNLog("The frame window could not be captured as %s", static_cast<const char*>(path));
        return;
    }
    GNLog("Captured the frame window %llu as %s", static_cast<unsigned long long>(display->getNativeWindowId(frame)),
        static_cast<const char*>(path));
}

} // namespace

// Only the pointer is handed to the timer, so the text must stay valid until the timer has fired.
// The capture itself waits for the first painting of the frame.
void GNApplicationCaptureFrameWhenPainted(const char* pngPath)
{
    GNTimer::scheduledTimerWithFunction(&captureFrame, const_cast<char*>(pngPath), 0, false);
}
