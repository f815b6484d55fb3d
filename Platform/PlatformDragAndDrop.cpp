/*
 * Routes a drag to the drop target registered for the window under the pointer or its nearest
 * registered ancestor, or failing that to a window that takes dropped files. A drag starts with
 * beginIncomingDrag, or with runDrag when the program itself is the source; runDrag hands it to
 * the native runner if there is one and otherwise drives it from the thread's message queue.
 * Incoming and queue-driven drags share one current offer, allowed mask and target, so one
 * replaces the other. Targets are reference-counted: a registration holds one reference, and the
 * drag holds another while it is over the target.
 */
#include "Platform/PlatformDragAndDrop.h"

#include "Platform/PlatformClipboard.h"
#include "Platform/PlatformDisplay.h"

namespace {

constexpr uint32_t kOpaqueWhite = 0xFFFFFFFFu;

// The one effect a source's allowed effects leave for a destination that
// chose `effect`: the choice itself when allowed, else none.
uint32_t allowedEffect(uint32_t effect, uint32_t allowed)
{
    for (uint32_t single : { PlatformDropEffectCopy, PlatformDropEffectMove, PlatformDropEffectLink }) {
        if (effect == single)
            return (allowed & single) ? single : PlatformDropEffectNone;
    }
    // A combination of effects matches no single one and ends here. With Copy and Move allowed, a
    // target that leaves both set gets None, while one that picks Move gets Move.
    return PlatformDropEffectNone;
}

bool offersFormat(PlatformDataObject& offer, uint32_t format)
{
    for (uint32_t offered : offer.getFormats()) {
        if (offered == format)
            return true;
    }
    return false;
}

} // namespace

PlatformDragAndDrop* PlatformDragAndDrop::get()
{
    return &PlatformDisplay::getDisplay()->getDragAndDrop();
}

PlatformDragAndDrop::PlatformDragAndDrop(PlatformDisplay& display)
    : _display(display)
{
}

PlatformDragAndDrop::~PlatformDragAndDrop()
{
    // Gives back the drag's own reference, after a dragLeave; the loop then gives back the one
    // each registration holds.
    leaveTarget();
    for (auto& [window, target] : _registrations)
        target->releaseDropTarget();
}

// --- Destinations -----------------------------------------------------------------

bool PlatformDragAndDrop::registerDropTarget(PlatformWindowHandle window, PlatformDropTarget* target)
{
    // A window has at most one target: a second registration is refused, not swapped in, so the
    // caller must revoke the first before registering another.
    if (!target || !_display.isWindow(window) || _registrations.count(window))
        return false;
    target->retainDropTarget();
    _registrations[window] = target;
    return true;
}

bool PlatformDragAndDrop::revokeDropTarget(PlatformWindowHandle window)
{
    auto found = _registrations.find(window);
    if (found == _registrations.end())
        return false;
    PlatformDropTarget* target = found->second;
    // The entry goes before any callback runs, so code called from dragLeave or the release no
    // longer finds this registration.
    _registrations.erase(found);
    if (_targetWindow == window)
        leaveTarget();
    // May free the target, and with it whatever it served.
    target->releaseDropTarget();
    return true;
}

PlatformDropTarget* PlatformDragAndDrop::getDropTarget(PlatformWindowHandle window) const
{
    auto found = _registrations.find(window);
    return found == _registrations.end() ? nullptr : found->second;
}

void PlatformDragAndDrop::setAcceptsDroppedFiles(PlatformWindowHandle window, bool flag)
{
    // Settings are kept for existing windows only, and windowDestroyed erases them, so a later
    // window with the same handle starts from the default.
    if (_display.isWindow(window))
        _acceptsFiles[window] = flag;
}

bool PlatformDragAndDrop::acceptsDroppedFiles(PlatformWindowHandle window) const
{
    auto found = _acceptsFiles.find(window);
    if (found != _acceptsFiles.end())
        return found->second;
    // Without an explicit setting, frames accept files and other kinds of window don't. An
    // explicit false therefore turns a frame off.
    return _display.isWindow(window) && _display.getWindowKind(window) == PlatformWindowKind::Frame;
}

void PlatformDragAndDrop::windowDestroyed(PlatformWindowHandle window)
{
    _acceptsFiles.erase(window);
    if (_filesWindow == window)
        _filesWindow = 0;
    revokeDropTarget(window);
}

// --- A drag the program runs -------------------------------------------------------

std::shared_ptr<PlatformSurface> PlatformDragAndDrop::makeDragImage(const PlatformSurface& image)
{
    // White is the key color of the copy, which is a separate surface from the caller's image.
    return const_cast<PlatformSurface&>(image).createKeyedCopy(kOpaqueWhite);
}

PlatformDragResult PlatformDragAndDrop::runDrag(std::shared_ptr<PlatformDataObject> offer, PlatformDropSource* source,
    uint32_t allowedEffects, std::shared_ptr<PlatformSurface> image, int32_t hotX, int32_t hotY)
{
    // Masking comes before the check, so a request made up only of unknown bits counts as allowing
    // nothing and is refused.
    allowedEffects &= PlatformDropEffectAll;
    if (_running || !offer || !source || !allowedEffects)
        return {};
    _running = true;
    _runningData = offer;
    _runningAllowed = allowedEffects;
    _image = image ? makeDragImage(*image) : nullptr;
    _hotX = hotX;
    _hotY = hotY;
    // A drag from elsewhere that was over a window is over: this one
    // replaces it.
    leaveDrag();
    // Blocks until the drag has ended. While it runs, _running makes a nested runDrag return an
    // empty result.
    PlatformDragResult result = _native ? _native->runNativeDrag(*this, source) : runQueuedDrag(source);
    leaveDrag();
    // The window system's drag took the release that ended it: the view
    // still tracking the press that started the drag gets one all the same.
    if (_display.getModifierState() & PlatformModifierLeftButton)
        _display.releaseButton(1);
    // Filters with the local mask, since leaveDrag has already zeroed _allowed. An effect without
    // a drop is reported as None.
    result.effect = result.dropped ? allowedEffect(result.effect, allowedEffects) : PlatformDropEffectNone;
    _running = false;
    _runningData.reset();
    _runningAllowed = 0;
    _image.reset();
    return result;
}

PlatformDragResult PlatformDragAndDrop::runQueuedDrag(PlatformDropSource* source)
{
    PlatformMessageQueue* queue = PlatformMessageQueue::getCurrentThreadQueue();
    _offer = _runningData;
    _allowed = _runningAllowed;
    // The window under the pointer gets its dragEnter at once, without waiting for the first mouse
    // message.
    moveDrag(_display.getPointerX(), _display.getPointerY(), _display.getModifierState());
    bool escape = false;
    PlatformMessage message;
    // Posted messages only: a window waiting for its paint would make paint
    // messages without end.
    while (queue->getCount() > 0 && queue->peek(&message, true)) {
        // The range test relies on the mouse kinds being numbered contiguously from MouseMove to
        // MouseWheel. Mouse and key messages steer the drag and are not dispatched to windows;
        // other kinds, except Quit, are dispatched as usual.
        bool input = message.kind >= PlatformMessageKindMouseMove && message.kind <= PlatformMessageKindMouseWheel;
        if ((message.kind == PlatformMessageKindKeyDown || message.kind == PlatformMessageKindSysKeyDown)
            && message.first == PlatformKeyEscape)
            escape = true;
        input = input || message.kind == PlatformMessageKindKeyDown || message.kind == PlatformMessageKindKeyUp
            || message.kind == PlatformMessageKindSysKeyDown || message.kind == PlatformMessageKindSysKeyUp;
        if (message.kind == PlatformMessageKindQuit) {
            // The loops outside end the program: the drag ends first.
            queue->postQuit(static_cast<int>(message.first));
            break;
        }
        if (!input) {
            _display.dispatchMessage(message);
            continue;
        }
        // The button's release is not yet in the stamp of its own message.
        uint32_t modifiers = message.modifiers;
        if (message.kind == PlatformMessageKindLeftButtonUp)
            modifiers &= ~PlatformModifierLeftButton;
        // Asked for each input message, key releases included. Once Escape has been pressed,
        // escape stays true for the rest of the drag.
        switch (source->queryContinueDrag(escape, modifiers)) {
        case PlatformDragContinuation::Cancel: leaveDrag(); return {};
        case PlatformDragContinuation::Drop: {
            uint32_t effect = dropDrag(message.x, message.y, modifiers);
            return { effect != PlatformDropEffectNone, effect };
        }
        case PlatformDragContinuation::Continue:
            if (message.kind == PlatformMessageKindMouseMove)
                moveDrag(message.x, message.y, modifiers);
            break;
        }
    }
    // Nothing more can come without a window system.
    leaveDrag();
    return {};
}

// --- The drag over the windows -------------------------------------------------------

void PlatformDragAndDrop::beginIncomingDrag(std::shared_ptr<PlatformDataObject> offer, uint32_t allowedEffects)
{
    // Ends any earlier drag first, so its target gets a dragLeave. The new offer reaches no target
    // until the first moveDrag.
    leaveDrag();
    _offer = std::move(offer);
    _allowed = allowedEffects & PlatformDropEffectAll;
}

PlatformWindowHandle PlatformDragAndDrop::findTargetWindow(int32_t x, int32_t y,
    PlatformWindowHandle* filesWindow) const
{
    *filesWindow = 0;
    for (PlatformWindowHandle window = _display.getWindowAtPoint(x, y); window;
         window = _display.getParentWindow(window)) {
        // A registered ancestor wins even when a file-accepting window was met on the way up;
        // filesWindow keeps the innermost of those as the fallback.
        if (_registrations.count(window))
            return window;
        if (!*filesWindow && acceptsDroppedFiles(window))
            *filesWindow = window;
    }
    return 0;
}

void PlatformDragAndDrop::leaveTarget()
{
    PlatformDropTarget* target = _target;
    // The members are cleared before the callback, so a nested call finds no target and dragLeave
    // is sent once. The local pointer still holds the drag's reference until the release.
    _target = nullptr;
    _targetWindow = 0;
    if (target) {
        target->dragLeave();
        target->releaseDropTarget();
    }
}

uint32_t PlatformDragAndDrop::moveDrag(int32_t x, int32_t y, uint32_t modifiers)
{
    if (!_offer)
        return PlatformDropEffectNone;
    PlatformWindowHandle filesWindow = 0;
    PlatformWindowHandle window = findTargetWindow(x, y, &filesWindow);
    _filesWindow = 0;
    if (window != _targetWindow)
        leaveTarget();
    // Targets receive the whole allowed mask and narrow it in place to their choice.
    uint32_t effect = _allowed;
    if (window && !_target) {
        _targetWindow = window;
        _target = getDropTarget(window);
        // This reference is the drag's own, apart from the registration's; leaveTarget or dropDrag
        // gives it back.
        _target->retainDropTarget();
        _target->dragEnter(_offer, modifiers, x, y, &effect);
    } else if (_target) {
        _target->dragOver(modifiers, x, y, &effect);
    } else if (filesWindow && (_allowed & PlatformDropEffectCopy)
        && offersFormat(*_offer, PlatformClipboardFormatFileList)) {
        _filesWindow = filesWindow;
        effect = PlatformDropEffectCopy;
    } else {
        effect = PlatformDropEffectNone;
    }
    return allowedEffect(effect, _allowed);
}

uint32_t PlatformDragAndDrop::dropDrag(int32_t x, int32_t y, uint32_t modifiers)
{
    if (!_offer)
        return PlatformDropEffectNone;
    // Moving first guarantees the usual order: if the last move was over window A and the drop
    // lands on B, A gets dragLeave and B gets dragEnter before its drop.
    uint32_t effect = moveDrag(x, y, modifiers);
    if (_target) {
        PlatformDropTarget* target = _target;
        std::shared_ptr<PlatformDataObject> offer = _offer;
        // Cleared before the drop, which takes the place of dragLeave: a leaveDrag afterwards or
        // during the callback sends this target nothing more.
        _target = nullptr;
        _targetWindow = 0;
        effect = _allowed;
        target->drop(offer, modifiers, x, y, &effect);
        target->releaseDropTarget();
        effect = allowedEffect(effect, _allowed);
    } else if (_filesWindow) {
        std::vector<uint8_t> bytes;
        std::vector<std::string> paths;
        if (_offer->getData(PlatformClipboardFormatFileList, &bytes))
            paths = PlatformClipboard::readFileListBlock(bytes);
        effect = _display.dropFiles(_filesWindow, paths) ? PlatformDropEffectCopy : PlatformDropEffectNone;
    }
    _offer.reset();
    _allowed = 0;
    _filesWindow = 0;
    return effect;
}

void PlatformDragAndDrop::leaveDrag()
{
    // Harmless when no drag is under way, so callers use it both to cancel and to tidy up after a
    // drop.
    leaveTarget();
    _offer.reset();
    _allowed = 0;
    _filesWindow = 0;
}
