/*
 * Keeps a progress window alive while an operation holds the user-interface thread. The setters
 * and the two notifications change the label or the bar, mark the redraw flag that all panels
 * share, and call pump, which dispatches waiting messages, updates the window and samples Escape.
 * beginProgress counts the panel as modal; endProgress or close takes the count back, endProgress
 * leaving the window to a timer that hides it later. That timer holds a counted reference to the
 * panel, so every path that cancels or replaces it must account for one release.
 */
#include "GNUserInterface/GNProgressPanel.h"

#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNLabel.h"
#include "GNUserInterface/GNProgressBar.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNTimer.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformDisplay.h"
#include "Platform/PlatformMessageQueue.h"

#include <cmath>

GN_DEFINE_CLASS(GNProgressPanel, GNWindowController) { }

namespace {

constexpr float kWidth = 300;
constexpr float kHeightWithHint = 108;
constexpr float kHeightWithoutHint = 72;
// Utility, closable, a window of its own on the screen.
constexpr int32_t kWindowStyle = GNWindowStyleUtility | GNWindowStyleClosable | GNWindowStyleTopLevel;
// Moves of the bar up to this much are not drawn.
constexpr float kRedrawStep = 0.005f;
// Messages taken in one pump at most: a timer that keeps itself due for
// ever cannot hold the operation that reports its progress.
constexpr int32_t kMessagesPerPump = 1000;

GNProgressPanel* gSharedPanel = nullptr;
// Shared by every panel: something shown changed since the last drawing.
bool gNeedsRedraw = false;

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

GNString* launchingName()
{
    return str("GNApplicationLaunchingNotification");
}

GNString* codingProgressName()
{
    return str("GNCodingProgressNotification");
}

// Mouse (with the wheel), non-client mouse and keyboard messages: what the
// user does while an operation runs is not for the program's windows.
bool isInputMessage(uint32_t kind)
{
    return (kind >= PlatformMessageKindKeyDown && kind <= 0x0108) || (kind >= 0x00A0 && kind <= 0x00A9)
        || (kind >= PlatformMessageKindMouseMove && kind <= PlatformMessageKindMouseWheel);
}

// The "progress" of a notification's user info, when it holds a number.
bool progressOf(GNNotification* notification, float* value)
{
    GNDictionary* info = notification->getUserInfo();
    auto* number = info ? dynamic_cast<GNNumber*>(info->getObjectForKey(str("progress"))) : nullptr;
    // A missing user info, a missing entry and an object of another class all count as no number;
    // *value then keeps what it had, so callers must test the result.
    if (!number)
        return false;
    *value = number->getFloatValue();
    return true;
}

GNRef<GNLabel> makeLabel(float y, const char* text)
{
    GNRef<GNLabel> label = GNLabel::allocAndInit();
    label->setFrame(12, y, 276, 21);
    label->setTextAlignment(0);
    label->setTitle(GNGetLocalizedString(text, "ProgressPanel"));
    return label;
}

} // namespace

GNProgressPanel::GNProgressPanel() = default;

GNProgressPanel::~GNProgressPanel() = default;

GNProgressPanel* GNProgressPanel::getSharedProgressPanel()
{
    if (!gSharedPanel)
        gSharedPanel = allocAndInit().detach();  // kept for the process
    return gSharedPanel;
}

void GNProgressPanel::discardSharedProgressPanel()
{
    GNProgressPanel* panel = gSharedPanel;
    if (!panel)
        return;
    // Cleared before anything else, so that code run by the closing below and asking for the
    // shared panel gets a new one, not the one going away.
    gSharedPanel = nullptr;
    // close asserts a window, hence the second test. A panel that has already ended but still
    // waits for its hide is no longer modal and is taken off the screen by the next step instead.
    if (panel->_modal && panel->getWindow())
        panel->close();
    if (panel->isVisible())
        panel->getWindow()->orderOut();
    panel->_closing = false;
    // A delayed hide still scheduled holds a reference of its own.
    if (panel->cancelPendingHide())
        panel->release();
    // The reference that detach left with gSharedPanel.
    panel->release();
}

void GNProgressPanel::initObject()
{
    GNWindowController::initObject();
    _messageLabel = makeLabel(12, "Please wait.");
    _progressBar = GNProgressBar::allocAndInit();
    _progressBar->setFrame(12, 38, 276, 20);
    _progressBar->setMinValue(0);
    _progressBar->setMaxValue(1);
    _progressBar->setFloatValue(0);
    _hintLabel = makeLabel(78, "Press esc to cancel.");
}

void GNProgressPanel::releaseObjects()
{
    // Goes before the labels: handleNotification writes to _messageLabel without testing it.
    if (GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter())
        center->removeObserver(this, nullptr, nullptr);
    _messageLabel.reset();
    _progressBar.reset();
    _hintLabel.reset();
    _hideTimer.reset();
    GNWindowController::releaseObjects();
}

void GNProgressPanel::createWindow()
{
    GNNotificationCenter::getDefaultCenter()->addObserver(this, codingProgressName(), nullptr);
    setIsControllingWindow(true);
    createWindowWithStyle(kWindowStyle);
    GNWindow* window = getWindow();
    window->setIsWidthSizable(false);
    window->setIsHeightSizable(false);
    window->setContentSize(GNSize { kWidth, _showsCancelButton ? kHeightWithHint : kHeightWithoutHint });
    GNRootView* root = window->getRootView();
    root->addSubview(_messageLabel);
    root->addSubview(_progressBar);
    root->addSubview(_hintLabel);
    window->center();
}

void GNProgressPanel::ensureWindow()
{
    if (!getWindow())
        createWindow();
}

bool GNProgressPanel::isVisible()
{
    GNWindow* window = getWindow();
    return window && window->isVisible();
}

void GNProgressPanel::pump()
{
    PlatformMessageQueue* queue = PlatformMessageQueue::getCurrentThreadQueue();
    PlatformMessage message;
    for (int32_t taken = 0; taken < kMessagesPerPump && queue->peek(&message, true); ++taken) {
        if (message.kind == PlatformMessageKindQuit) {
            // For the loop outside, once the operation is over.
            queue->postQuit(static_cast<int>(static_cast<int64_t>(message.first)));
            // Going on would take the quit just posted back out of the queue and post it again,
            // until the limit of this pump is reached.
            break;
        }
        if (isInputMessage(message.kind))
            continue;
        GNApplication::translateAndDispatchMessage(message);
    }
    // Tested after the dispatching, since a handler may have hidden the window. While it is off
    // the screen the redraw mark stays set and Escape is not read, so a key held then cannot
    // cancel an operation.
    if (!isVisible())
        return;
    if (gNeedsRedraw) {
        getWindow()->update();
        gNeedsRedraw = false;
    }
    // Key messages are dropped above: Escape is read from the key state.
    if (PlatformDisplay* display = PlatformDisplay::getDisplay(); display && display->isKeyDown(PlatformKeyEscape))
        _cancelled = true;
}

void GNProgressPanel::setTitle(GNString* title)
{
    ensureWindow();
    getWindow()->setTitle(title);
    gNeedsRedraw = true;
    pump();
}

void GNProgressPanel::setMessage(GNString* message)
{
    ensureWindow();
    _messageLabel->setTitle(message ? message : str(""));
    gNeedsRedraw = true;
    pump();
}

void GNProgressPanel::setProgress(float value)
{
    ensureWindow();
    GN_ASSERT_TEXT(_progressBar, "_progressBar != 0");
    gNeedsRedraw = false;
    // Compared with the last value given to the bar, not the last one reported, so small steps add
    // up: with the bar at 0.500, a report of 0.503 is skipped and leaves _lastProgress alone, and
    // a following 0.506 moves the bar.
    if (std::fabs(value - _lastProgress) > kRedrawStep) {
        _progressBar->setFloatValue(value);
        _lastProgress = value;
        gNeedsRedraw = true;
    }
    pump();
}

void GNProgressPanel::setShowsCancelButton(bool flag)
{
    ensureWindow();
    _showsCancelButton = flag;
    // The hint label is never removed. It spans 78 to 99 from the top, so a height of 108 shows it
    // and a height of 72 leaves it outside the content. A new value for kHeightWithoutHint must
    // stay at or below 78.
    getWindow()->setContentSize(GNSize { kWidth, flag ? kHeightWithHint : kHeightWithoutHint });
}

void GNProgressPanel::beginProgress()
{
    ensureWindow();
    if (!_followsLaunch) {
        GNNotificationCenter::getDefaultCenter()->addObserver(this, launchingName(), nullptr);
        _followsLaunch = true;
    }
    GNWindow* window = getWindow();
    // Read before the panel takes the keys, or the panel would find only itself. When an operation
    // begins again while the panel is key, the window remembered earlier stays.
    if (GNApplication* application = GNApplication::getApplication())
        if (GNWindow* key = application->getKeyWindow(); key && key != window)
            _formerKeyWindow = key;
    window->makeKeyAndOrderFront();
    // One operation counts once, however often it begins.
    if (!_modal) {
        if (GNApplication* application = GNApplication::getApplication())
            application->beginPanel();
        _modal = true;
    }
    _cancelled = false;
    // Disarms an earlier endProgress whose timer is still running: hideAfterDelay finds the mark
    // clear, leaves the window up and only gives back its reference.
    _closing = false;
    window->display();
    gNeedsRedraw = true;
    pump();
}

// Also takes back the modal count. Each half tests and clears its own flag, so a close after
// endProgress, or two ends in a row, does nothing the second time and endPanel is not called twice
// for one operation.
void GNProgressPanel::stopFollowingLaunch()
{
    if (_followsLaunch)
        GNNotificationCenter::getDefaultCenter()->removeObserver(this, launchingName(), nullptr);
    _followsLaunch = false;
    if (_modal) {
        if (GNApplication* application = GNApplication::getApplication())
            application->endPanel();
        _modal = false;
    }
}

void GNProgressPanel::endProgress(double delay)
{
    _closing = true;
    stopFollowingLaunch();
    // Kept until the hide has run; a later end replaces an earlier hide.
    if (!cancelPendingHide())
        retain();
    // The callback gets a bare pointer and releases one reference, so there must be exactly one
    // retain for each scheduled hide. On a second end the cancelled timer's reference passes to
    // the new timer, which is why retain is skipped then.
    _hideTimer = GNTimer::scheduledTimerWithFunction(&hideAfterDelay, this, delay, false);
}

bool GNProgressPanel::cancelPendingHide()
{
    if (!_hideTimer)
        return false;
    _hideTimer->invalidate();
    _hideTimer.reset();
    return true;
}

void GNProgressPanel::hideAfterDelay(void* argument)
{
    auto* panel = static_cast<GNProgressPanel*>(argument);
    // Reset first: the reference is released below, and a cancelPendingHide called while the
    // window goes must not hand out the same one again.
    panel->_hideTimer.reset();
    // An operation begun meanwhile keeps the panel on the screen.
    if (panel->_closing) {
        if (GNWindow* window = panel->getWindow())
            window->orderOut();
        panel->_closing = false;
        panel->returnKeyStatus();
    }
    // May destroy the panel, so nothing may use it after this.
    panel->release();
}

void GNProgressPanel::returnKeyStatus()
{
    GNWindow* former = _formerKeyWindow.get();
    // Forgotten whether or not it gets the keys back, so a later close does not bring forward a
    // window from an earlier operation.
    _formerKeyWindow = nullptr;
    GNApplication* application = GNApplication::getApplication();
    // Callers order the panel out first; while its window still held the keys, the test for no key
    // window would fail.
    if (former && application && !application->getKeyWindow() && former->isVisible())
        former->makeKeyAndOrderFront();
}

void GNProgressPanel::close()
{
    GN_ASSERT_TEXT(getWindow(), "_window != 0");
    stopFollowingLaunch();
    // A hide still scheduled is left to run; with the mark clear it touches no window and only
    // releases its reference.
    _closing = false;
    getWindow()->orderOut();
    returnKeyStatus();
}

void GNProgressPanel::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    if (name && name->isEqualToCString("performCancel")) {
        GNLog("Aber hallo");
        _cancelled = true;
    }
}

bool GNProgressPanel::validateAction(GNString* actionName)
{
    return actionName && actionName->isEqualToCString("performCancel");
}

void GNProgressPanel::handleNotification(GNNotification* notification)
{
    GNString* name = notification ? notification->getName() : nullptr;
    float value = 0;
    if (name && name->isEqual(launchingName())) {
        GNDictionary* info = notification->getUserInfo();
        auto* message = info ? dynamic_cast<GNString*>(info->getObjectForKey(str("message"))) : nullptr;
        _messageLabel->setTitle(message ? message : str(""));
        // The new message is drawn even when the bar does not move.
        if (progressOf(notification, &value) && std::fabs(value - _lastProgress) > kRedrawStep) {
            // Not done through setProgress, which would clear the redraw mark set for the message
            // and drain the queue a second time.
            _progressBar->setFloatValue(value);
            _lastProgress = value;
        }
        gNeedsRedraw = true;
        pump();
        return;
    }
    if (name && name->isEqual(codingProgressName())) {
        // A report without a number is ignored.
        if (progressOf(notification, &value))
            setProgress(value);
        return;
    }
    GNWindowController::handleNotification(notification);
}
