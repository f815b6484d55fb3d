/*
 * Keeps the program's windows as records in _windows and leaves a backend to mirror them on a real
 * screen through the window hooks, which do nothing here. Input calls such as movePointer,
 * deliverButton and pressKey update the pointer and modifier state, choose a target and post a
 * message; dispatchMessage later hands it to the window procedure, while sendMessage calls the
 * procedure at once. Paint requests gather in one update rectangle per window, and composeWindow
 * lays child windows over their frame. The procedure may destroy windows, so a record must be
 * looked up again after a message is sent.
 */
#include "Platform/PlatformDisplay.h"

#include "Platform/PlatformCanvas.h"
#include "Platform/PlatformDisplayBackends.h"
#include "Platform/PlatformDragAndDrop.h"
#include "Platform/PlatformFont.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// The one display of the program, created by the first getDisplay or by useBackend. Replacing it
// deletes the old object, so a pointer from getDisplay must not be kept across useBackend.
std::unique_ptr<PlatformDisplay> gDisplay;

constexpr uint32_t kOpaqueWhite = 0xFFFFFFFFu;

// How the layer draws the border and caption of child windows.
constexpr PlatformWindowInsets kChildInsets { 3, 22, 3, 3 };
// Shared by drawChild, which paints the close box, and findCloseBoxAt, which tests presses on it.
constexpr int32_t kCloseBoxSize = 14;
constexpr uint32_t kFaceColor = 0xFFD4D0C8u;
constexpr uint32_t kShadowColor = 0xFF808080u;
constexpr uint32_t kDarkColor = 0xFF404040u;
constexpr uint32_t kActiveCaptionColor = 0xFF0A246Au;
constexpr uint32_t kInactiveCaptionColor = 0xFF808080u;
constexpr uint32_t kActiveCaptionTextColor = 0xFFFFFFFFu;
constexpr uint32_t kInactiveCaptionTextColor = 0xFFD4D0C8u;

// Null for an unknown name as well as for a backend that could not start. getDisplay turns that
// into the headless display, useBackend into a refusal.
std::unique_ptr<PlatformDisplay> createBackend(const char* name)
{
    if (name && std::strcmp(name, "headless") == 0)
        return PlatformCreateHeadlessDisplay();
    if (name && std::strcmp(name, "gtk") == 0)
        return PlatformCreateGtkDisplay();
    return nullptr;
}

bool hasDisplayServer()
{
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as no server.
    return (x11 && *x11) || (wayland && *wayland);
}

// The right and bottom edges lie outside: x 10 with width 5 holds 10 to 14. Rectangles that touch
// therefore never both claim a point.
bool containsPoint(const PlatformPixelRect& rect, int32_t x, int32_t y)
{
    return x >= rect.x && y >= rect.y && x < rect.x + rect.width && y < rect.y + rect.height;
}

// The smallest rectangle around both, including any gap between them: {0, 0, 10, 10} and {20, 5,
// 10, 10} give {0, 0, 30, 15}. An empty rectangle still counts with its corner, so callers leave
// empty ones out.
PlatformPixelRect unionOf(const PlatformPixelRect& a, const PlatformPixelRect& b)
{
    int32_t left = std::min(a.x, b.x);
    int32_t top = std::min(a.y, b.y);
    int32_t right = std::max(a.x + a.width, b.x + b.width);
    int32_t bottom = std::max(a.y + a.height, b.y + b.height);
    return { left, top, right - left, bottom - top };
}

PlatformPixelRect intersectionOf(const PlatformPixelRect& a, const PlatformPixelRect& b)
{
    int32_t left = std::max(a.x, b.x);
    int32_t top = std::max(a.y, b.y);
    int32_t right = std::min(a.x + a.width, b.x + b.width);
    int32_t bottom = std::min(a.y + a.height, b.y + b.height);
    // Rectangles that merely touch have no pixel in common and give the empty rectangle too.
    if (right <= left || bottom <= top)
        return { 0, 0, 0, 0 };
    return { left, top, right - left, bottom - top };
}

constexpr uint32_t kAllButtons = PlatformModifierLeftButton | PlatformModifierRightButton | PlatformModifierMiddleButton;

// Button 2 is the right one and 3 the middle one; any other number counts as the left.
// buttonMessageKind follows the same numbering.
uint32_t buttonModifier(int32_t button)
{
    return button == 2 ? PlatformModifierRightButton
        : button == 3  ? PlatformModifierMiddleButton
                       : PlatformModifierLeftButton;
}

// Relies on the message kinds of each button being numbered in a row: down, then up at base + 1,
// then double click at base + 2. Renumbering them breaks this. A release ignores doubleClick.
uint32_t buttonMessageKind(int32_t button, bool down, bool doubleClick)
{
    uint32_t base = button == 2 ? PlatformMessageKindRightButtonDown
        : button == 3           ? PlatformMessageKindMiddleButtonDown
                                : PlatformMessageKindLeftButtonDown;
    if (!down)
        return base + 1;
    return doubleClick ? base + 2 : base;
}

} // namespace

PlatformDisplay* PlatformDisplay::getDisplay()
{
    if (gDisplay)
        return gDisplay.get();
    // A name in GN_DISPLAY rules out the search for a display server: when it is unknown or fails
    // to start, the headless display follows, not GTK.
    const char* requested = std::getenv("GN_DISPLAY");
    if (requested && *requested)
        gDisplay = createBackend(requested);
    else if (hasDisplayServer())
        gDisplay = createBackend("gtk");
    if (!gDisplay)
        gDisplay = PlatformCreateHeadlessDisplay();
    // The queue belongs to the thread that asks first, so that must be the thread that runs the
    // message loop.
    gDisplay->attachToQueue(PlatformMessageQueue::getCurrentThreadQueue());
    return gDisplay.get();
}

PlatformDisplay* PlatformDisplay::useBackend(const char* name)
{
    // The new backend is made before the old one is touched, so a failure leaves the current
    // display working.
    std::unique_ptr<PlatformDisplay> display = createBackend(name);
    if (!display)
        return nullptr;
    PlatformMessageQueue* queue = PlatformMessageQueue::getCurrentThreadQueue();
    // The queue holds a plain pointer to its paint source and must let go of it before the display
    // is deleted.
    if (gDisplay)
        gDisplay->detachFromQueue(queue);
    gDisplay.reset();
    gDisplay = std::move(display);
    gDisplay->attachToQueue(queue);
    return gDisplay.get();
}

// Handles start above 32 bits, so that any code that keeps one in 32 bits
// loses it at once.
PlatformDisplay::PlatformDisplay()
    : _nextHandle((PlatformWindowHandle { 1 } << 32) + 1)
    , _dragAndDrop(std::make_unique<PlatformDragAndDrop>(*this))
{
}

PlatformDisplay::~PlatformDisplay() = default;

// The whole screen, unless a backend knows of panels that take part of it. Maximizing a window
// that is not a child fills this area.
PlatformPixelRect PlatformDisplay::getWorkArea() const
{
    return { 0, 0, getScreenWidth(), getScreenHeight() };
}

int32_t PlatformDisplay::getMonitorCount() const
{
    return 1;
}

void PlatformDisplay::beep()
{
    ++_beepCount;
}

// Starts from the beginning each time, because destroying one window also erases its children and
// no iterator would survive that. A backend calls this from its own destructor, while its
// windowDestroyed override can still be reached; in the base destructor a virtual call would end
// at the base version.
void PlatformDisplay::destroyAllWindows()
{
    while (!_windows.empty())
        destroyWindow(_windows.begin()->first);
}

// Null for 0 and for windows already destroyed. As handles start far above 0, looking up the
// parent of a window without one gives null, which the code uses to tell children from the others.
PlatformDisplay::WindowRecord* PlatformDisplay::findRecord(PlatformWindowHandle window)
{
    auto found = _windows.find(window);
    return found == _windows.end() ? nullptr : &found->second;
}

const PlatformDisplay::WindowRecord* PlatformDisplay::findRecord(PlatformWindowHandle window) const
{
    auto found = _windows.find(window);
    return found == _windows.end() ? nullptr : &found->second;
}

// The border and caption around a window's frame rectangle, which itself covers only the client
// area. Here only child windows have any, since the layer draws those itself; a backend adds what
// its window system puts around the others.
PlatformWindowInsets PlatformDisplay::getInsetsOfKind(PlatformWindowKind kind) const
{
    if (kind == PlatformWindowKind::Child)
        return kChildInsets;
    return {};
}

// --- Windows ---------------------------------------------------------------------

PlatformWindowHandle PlatformDisplay::createWindow(int32_t x, int32_t y, int32_t width, int32_t height,
    const std::string& title)
{
    return createWindowOfKind(PlatformWindowKind::TopLevel, 0, { x, y, width, height }, title);
}

// Makes the record, the backing store and the place in the window order, and returns 0 when any
// condition fails. A child needs an existing window of kind Frame as parent; for other kinds the
// parent given is ignored, so record->parent is set for children alone.
PlatformWindowHandle PlatformDisplay::createWindowOfKind(PlatformWindowKind kind, PlatformWindowHandle parent,
    PlatformPixelRect frame, const std::string& title)
{
    if (kind == PlatformWindowKind::Child) {
        const WindowRecord* frameRecord = findRecord(parent);
        if (!frameRecord || frameRecord->kind != PlatformWindowKind::Frame)
            return 0;
    } else {
        parent = 0;
    }
    // Created before the record and the handle, so a failure here leaves nothing to undo.
    std::shared_ptr<PlatformSurface> store = PlatformSurface::create(frame.width, frame.height, false);
    if (!store)
        return 0;
    store->fill(kOpaqueWhite);
    PlatformWindowHandle handle = _nextHandle++;
    WindowRecord& record = _windows[handle];
    record.kind = kind;
    record.parent = parent;
    record.frame = frame;
    // The frame to return to from a maximized or minimized state starts as the frame itself.
    record.normalFrame = frame;
    record.title = title;
    record.backingStore = std::move(store);
    if (parent) {
        WindowRecord& frameRecord = *findRecord(parent);
        // Both lists run from front to back, so a new window starts on top of its siblings. A
        // child stands in its frame's list only, never in _order.
        frameRecord.children.insert(frameRecord.children.begin(), handle);
    } else {
        _order.insert(_order.begin(), handle);
    }
    // Called last, so a backend finds the record complete and in its list.
    windowCreated(handle, record);
    return handle;
}

// Also clears the frame's active child when it is the window removed, so that activeChild never
// names a destroyed window. The next sibling is not activated in its place.
void PlatformDisplay::removeFromOrder(PlatformWindowHandle window)
{
    WindowRecord* record = findRecord(window);
    if (!record)
        return;
    if (WindowRecord* frame = findRecord(record->parent)) {
        std::erase(frame->children, window);
        if (frame->activeChild == window)
            frame->activeChild = 0;
    } else {
        std::erase(_order, window);
    }
}

// Destroys children first, then clears each place that still names the window, and only then
// erases the record. The focus is dropped without a kill-focus message. Windows it owned live on
// without an owner.
void PlatformDisplay::destroyWindow(PlatformWindowHandle window)
{
    WindowRecord* record = findRecord(window);
    if (!record)
        return;
    while (!record->children.empty()) {
        destroyWindow(record->children.front());
        // Destroying the child ran code that may have changed the windows, so the record is looked
        // up afresh.
        record = findRecord(window);
    }
    if (_focus == window)
        _focus = 0;
    if (_capture == window)
        _capture = 0;
    if (_pressedWindow == window)
        _pressedWindow = 0;
    // The windows it owned belong to nothing now.
    for (auto& [owned, ownedRecord] : _windows) {
        if (ownedRecord.owner == window) {
            ownedRecord.owner = 0;
            windowOwnerChanged(owned, ownedRecord);
        }
    }
    // Read now, because the record is gone by the time the frame has to be shown again.
    PlatformWindowHandle parent = record->parent;
    // The registration's target may call back into the layer.
    _dragAndDrop->windowDestroyed(window);
    // The callback may have destroyed this very window; the work is then done already.
    record = findRecord(window);
    if (!record)
        return;
    removeFromOrder(window);
    // The backend's last look at the record, which is out of the order but still whole.
    windowDestroyed(window, *record);
    _windows.erase(window);
    // The frame's picture still shows the child, so all of it is composed anew.
    if (WindowRecord* frame = findRecord(parent))
        windowInvalidated(parent, *frame, { 0, 0, frame->frame.width, frame->frame.height });
}

bool PlatformDisplay::isWindow(PlatformWindowHandle window) const
{
    return findRecord(window) != nullptr;
}

// An unknown handle also answers TopLevel; isWindow tells the two apart.
PlatformWindowKind PlatformDisplay::getWindowKind(PlatformWindowHandle window) const
{
    const WindowRecord* record = findRecord(window);
    return record ? record->kind : PlatformWindowKind::TopLevel;
}

PlatformWindowHandle PlatformDisplay::getParentWindow(PlatformWindowHandle window) const
{
    const WindowRecord* record = findRecord(window);
    return record ? record->parent : 0;
}

PlatformWindowInsets PlatformDisplay::getWindowInsets(PlatformWindowHandle window) const
{
    const WindowRecord* record = findRecord(window);
    return record ? getInsetsOfKind(record->kind) : PlatformWindowInsets {};
}

bool PlatformDisplay::setWindowStyle(PlatformWindowHandle window, uint32_t style)
{
    WindowRecord* record = findRecord(window);
    if (!record)
        return false;
    // The style holds bits that other steps read later: the boxes for defaultHandling, the
    // resizable bit for resizeByUser, the disabled close box for drawChild.
    record->style = style;
    windowLimitsChanged(window, *record);
    PlatformPixelRect outer = getChildOuterRect(*record);
    windowInvalidated(window, *record, { -outer.x, -outer.y, outer.width, outer.height });
    return true;
}

uint32_t PlatformDisplay::getWindowStyle(PlatformWindowHandle window) const
{
    const WindowRecord* record = findRecord(window);
    return record ? record->style : 0;
}

// The frame is the client area without border or caption. For a child it is measured from the
// corner of the frame's child area, for other windows from the screen's.
bool PlatformDisplay::getWindowFrame(PlatformWindowHandle window, PlatformPixelRect* frame) const
{
    const WindowRecord* record = findRecord(window);
    if (!record || !frame)
        return false;
    *frame = record->frame;
    return true;
}

void PlatformDisplay::sendSize(PlatformWindowHandle window, const WindowRecord& record)
{
    // The kind comes from the show state, so the state must be changed before the resize that
    // reports it, as setShowState does.
    uint64_t kind = record.showState == PlatformShowState::Minimized ? PlatformSizeKindMinimized
        : record.showState == PlatformShowState::Maximized           ? PlatformSizeKindMaximized
                                                                     : PlatformSizeKindRestored;
    sendMessage(PlatformMessage { PlatformMessageKindSize, kind,
        PlatformPackSize(record.frame.width, record.frame.height), window });
}

// Moves and resizes in one step: new store, record, backend, the surrounding frame, then the
// messages. An empty size or a failed store returns false with the old frame and picture
// untouched. Size limits are not applied here; resizeByUser does that before it calls this.
bool PlatformDisplay::setWindowFrame(PlatformWindowHandle window, PlatformPixelRect frame)
{
    WindowRecord* record = findRecord(window);
    if (!record || frame.width <= 0 || frame.height <= 0)
        return false;
    bool resized = frame.width != record->frame.width || frame.height != record->frame.height;
    const bool moved = frame.x != record->frame.x || frame.y != record->frame.y;
    // Taken before the record changes, since the old place has to be shown again as well.
    PlatformPixelRect before = record->kind == PlatformWindowKind::Child ? getChildOuterRect(*record)
                                                                       : PlatformPixelRect {};
    if (resized) {
        std::shared_ptr<PlatformSurface> store = PlatformSurface::create(frame.width, frame.height, false);
        if (!store)
            return false;
        store->fill(kOpaqueWhite);
        // Keeps the top left part that both sizes share; the rest stays white until the program
        // paints. Going from 200 by 100 to 150 by 120 copies 150 by 100 and leaves 20 white rows
        // below.
        store->copyFrom(*record->backingStore, { 0, 0, std::min(frame.width, record->frame.width),
                                                  std::min(frame.height, record->frame.height) });
        // The window now has another surface: someone still holding the old one from
        // getBackingStore draws where nobody looks.
        record->backingStore = std::move(store);
    }
    record->frame = frame;
    // A maximized or minimized frame must not overwrite the one to return to.
    if (record->showState == PlatformShowState::Normal)
        record->normalFrame = frame;
    windowFrameChanged(window, *record, resized);
    if (record->kind == PlatformWindowKind::Child) {
        // The frame shows the child's old and new places anew.
        if (WindowRecord* parent = findRecord(record->parent)) {
            PlatformPixelRect area;
            getChildArea(record->parent, &area);
            PlatformPixelRect now = getChildOuterRect(*record);
            // One rectangle around both places, moved from the child area into the frame's client
            // area. With a menu bar of 20, a 100 by 50 child going from (10, 10) to (40, 10)
            // covers {7, -12, 106, 75} and {37, -12, 106, 75}; together that is {7, -12, 136, 75},
            // and {7, 8, 136, 75} in the frame.
            PlatformPixelRect both = unionOf(before, now);
            windowInvalidated(record->parent, *parent, { both.x + area.x, both.y + area.y, both.width, both.height });
        }
    }
    // The move is told first; the size message, when there is one, last.
    if (moved)
        sendMessage(PlatformMessage { PlatformMessageKindMove, 0, 0, window });
    // The move message may have destroyed the window, so the record is fetched again and the rest
    // skipped if it is gone.
    if (resized && (record = findRecord(window))) {
        requestPaint(window, { 0, 0, frame.width, frame.height });
        sendSize(window, *record);
    }
    return true;
}

bool PlatformDisplay::setWindowTitle(PlatformWindowHandle window, const std::string& title)
{
    WindowRecord* record = findRecord(window);
    if (!record)
        return false;
    record->title = title;
    windowTitleChanged(window, *record);
    return true;
}

std::string PlatformDisplay::getWindowTitle(PlatformWindowHandle window) const
{
    const WindowRecord* record = findRecord(window);
    return record ? record->title : std::string();
}

// Showing asks for a full paint; hiding takes back the capture and the press grab, which would
// otherwise keep sending pointer input to a window nobody sees. Repeating the current state does
// nothing and still answers true.
bool PlatformDisplay::showWindow(PlatformWindowHandle window, bool visible)
{
    WindowRecord* record = findRecord(window);
    if (!record)
        return false;
    if (record->visible != visible) {
        record->visible = visible;
        if (visible)
            requestPaint(window, { 0, 0, record->frame.width, record->frame.height });
        else {
            if (_capture == window)
                _capture = 0;
            if (_pressedWindow == window)
                _pressedWindow = 0;
        }
        windowVisibilityChanged(window, *record);
    }
    return true;
}

bool PlatformDisplay::isWindowVisible(PlatformWindowHandle window) const
{
    const WindowRecord* record = findRecord(window);
    return record && record->visible;
}

// Works out the new state's frame, stores the state, then resizes through setWindowFrame or, when
// the frame stays the same, reports the state alone. Minimizing keeps the frame; restoring goes to
// normalFrame, even from minimized after maximized.
bool PlatformDisplay::setShowState(PlatformWindowHandle window, PlatformShowState state)
{
    WindowRecord* record = findRecord(window);
    if (!record)
        return false;
    if (record->showState == state)
        return true;
    PlatformPixelRect frame = record->normalFrame;
    if (state == PlatformShowState::Maximized) {
        PlatformWindowInsets insets = getInsetsOfKind(record->kind);
        PlatformPixelRect area = getWorkArea();
        if (record->kind == PlatformWindowKind::Child) {
            // Children maximize inside their frame. Their coordinates start at the child area's
            // corner, so its offset below the menu bar is dropped and only its size is used.
            getChildArea(record->parent, &area);
            area.x = 0;
            area.y = 0;
        }
        // The insets come off because a frame rectangle covers the client area alone: a 1920 by
        // 1080 area with insets of 4, 24, 4 and 4 gives {4, 24, 1912, 1052}, and the border then
        // ends at the screen's edge.
        frame = { area.x + insets.left, area.y + insets.top, area.width - insets.left - insets.right,
            area.height - insets.top - insets.bottom };
    } else if (state == PlatformShowState::Minimized) {
        frame = record->frame;
    }
    // Remembered only when leaving the normal state. Going from maximized to minimized keeps the
    // older normal frame.
    if (record->showState == PlatformShowState::Normal)
        record->normalFrame = record->frame;
    record->showState = state;
    if (frame.width > 0 && frame.height > 0 && state != PlatformShowState::Minimized
        && (frame.x != record->frame.x || frame.y != record->frame.y || frame.width != record->frame.width
            || frame.height != record->frame.height)) {
        // Saved across the call, since the messages it sends can reach code that moves the window
        // and changes normalFrame.
        PlatformPixelRect normal = record->normalFrame;
        // setWindowFrame sends the size message of the new state.
        setWindowFrame(window, frame);
        if ((record = findRecord(window)))
            record->normalFrame = normal;
    } else {
        // No frame change means setWindowFrame would send nothing, so the backend and the program
        // are told from here.
        windowVisibilityChanged(window, *record);
        sendSize(window, *record);
    }
    return true;
}

PlatformShowState PlatformDisplay::getShowState(PlatformWindowHandle window) const
{
    const WindowRecord* record = findRecord(window);
    return record ? record->showState : PlatformShowState::Normal;
}

// Only stored and passed to the backend: the present size is not corrected. A width or height of 0
// or less means no limit in that direction.
bool PlatformDisplay::setSizeLimits(PlatformWindowHandle window, PlatformPixelSize minimum, PlatformPixelSize maximum)
{
    WindowRecord* record = findRecord(window);
    if (!record)
        return false;
    record->minimumSize = minimum;
    record->maximumSize = maximum;
    windowLimitsChanged(window, *record);
    return true;
}

// --- Frames ------------------------------------------------------------------------

bool PlatformDisplay::setMenuBarHeight(PlatformWindowHandle frame, int32_t height)
{
    WindowRecord* record = findRecord(frame);
    if (!record || record->kind != PlatformWindowKind::Frame || height < 0)
        return false;
    record->menuBarHeight = height;
    // The whole frame is shown again, because all its children shift with the height of the bar.
    windowInvalidated(frame, *record, { 0, 0, record->frame.width, record->frame.height });
    return true;
}

int32_t PlatformDisplay::getMenuBarHeight(PlatformWindowHandle frame) const
{
    const WindowRecord* record = findRecord(frame);
    return record ? record->menuBarHeight : 0;
}

bool PlatformDisplay::getChildArea(PlatformWindowHandle frame, PlatformPixelRect* area) const
{
    const WindowRecord* record = findRecord(frame);
    if (!record || record->kind != PlatformWindowKind::Frame || !area)
        return false;
    // A bar taller than the frame is cut to it, which leaves an area of height 0 instead of a
    // negative one. A frame of 800 by 600 with a bar of 20 gives {0, 20, 800, 580}.
    int32_t bar = std::min(record->menuBarHeight, record->frame.height);
    *area = { 0, bar, record->frame.width, record->frame.height - bar };
    return true;
}

std::vector<PlatformWindowHandle> PlatformDisplay::getChildWindows(PlatformWindowHandle frame) const
{
    const WindowRecord* record = findRecord(frame);
    // A copy, front to back, so the caller may activate or destroy children while walking through
    // it.
    return record ? record->children : std::vector<PlatformWindowHandle> {};
}

PlatformWindowHandle PlatformDisplay::getActiveChild(PlatformWindowHandle frame) const
{
    const WindowRecord* record = findRecord(frame);
    return record ? record->activeChild : 0;
}

bool PlatformDisplay::activateNextChild(PlatformWindowHandle frame, PlatformWindowHandle child)
{
    const WindowRecord* record = findRecord(frame);
    if (!record)
        return false;
    // The children in the order of the frame's window list, starting after
    // `child`: its successor in the list of children.
    std::vector<PlatformWindowHandle> candidates = record->children;
    auto position = std::find(candidates.begin(), candidates.end(), child);
    // With children A, B, C and child B the list becomes C, A, B, so C is tried first, then A; B
    // itself is passed over below. A child that is not in the list leaves the order from the
    // front.
    if (position != candidates.end())
        std::rotate(candidates.begin(), position + 1, candidates.end());
    for (PlatformWindowHandle candidate : candidates) {
        const WindowRecord* candidateRecord = findRecord(candidate);
        if (candidate != child && candidateRecord && candidateRecord->visible)
            return activateWindow(candidate);
    }
    return false;
}

// --- Order, activation and focus -----------------------------------------------------

bool PlatformDisplay::moveInOrder(PlatformWindowHandle window, bool toFront)
{
    // Takes the window out of its list and puts it back at one end. Children move among their
    // siblings, other windows in _order.
    WindowRecord* record = findRecord(window);
    if (!record)
        return false;
    std::vector<PlatformWindowHandle>* order = &_order;
    if (WindowRecord* frame = findRecord(record->parent))
        order = &frame->children;
    std::erase(*order, window);
    order->insert(toFront ? order->begin() : order->end(), window);
    windowOrderChanged(window, *record);
    // Owned windows have to stay above their owner, which has just passed them. Sending a window
    // to the back leaves them where they are.
    if (toFront && order == &_order)
        raiseOwnedWindows(window);
    return true;
}

// Puts the windows this one owns in front of it, then does the same for what those own. With O
// owning P1 and P2 and the order O, P1, X, P2, first P2 and then P1 go to the front, giving P1,
// P2, O, X.
void PlatformDisplay::raiseOwnedWindows(PlatformWindowHandle owner)
{
    // Back to front, each put first: the frontmost ends first again. The
    // owners form no circle (setWindowOwner refuses one), so this ends.
    std::vector<PlatformWindowHandle> owned;
    // Gathered first, because the loop below rearranges _order.
    for (PlatformWindowHandle window : _order)
        if (const WindowRecord* record = findRecord(window); record && record->owner == owner)
            owned.push_back(window);
    for (auto window = owned.rbegin(); window != owned.rend(); ++window) {
        WindowRecord* record = findRecord(*window);
        if (!record)
            continue;
        std::erase(_order, *window);
        _order.insert(_order.begin(), *window);
        windowOrderChanged(*window, *record);
    }
    for (PlatformWindowHandle window : owned)
        raiseOwnedWindows(window);
}

bool PlatformDisplay::bringToFront(PlatformWindowHandle window)
{
    return moveInOrder(window, true);
}

bool PlatformDisplay::sendToBack(PlatformWindowHandle window)
{
    return moveInOrder(window, false);
}

// Raises a window and gives it the focus. For a child, the frame is raised too and the child
// becomes its active one; for a frame, the focus passes to its active child if that can be seen.
bool PlatformDisplay::activateWindow(PlatformWindowHandle window)
{
    WindowRecord* record = findRecord(window);
    if (!record)
        return false;
    bringToFront(window);
    if (WindowRecord* frame = findRecord(record->parent)) {
        PlatformWindowHandle previous = frame->activeChild;
        frame->activeChild = window;
        if (previous != window) {
            // The child that was active gets a different caption colour in drawChild, so the
            // backend hears of it too.
            if (WindowRecord* old = findRecord(previous))
                windowOrderChanged(previous, *old);
        }
        bringToFront(record->parent);
    } else if (const WindowRecord* child = findRecord(record->activeChild);
               child && child->visible && child->showState != PlatformShowState::Minimized) {
        // The frame's active child keeps the keys: activating the frame
        // must not leave the child's typing without a target.
        return setFocus(record->activeChild);
    }
    return setFocus(window);
}

// Moves the keyboard focus and tells both windows, each message naming the other window. 0 takes
// the focus from everyone. Setting the focus where it already is sends nothing.
bool PlatformDisplay::setFocus(PlatformWindowHandle window)
{
    if (window && !findRecord(window))
        return false;
    if (_focus == window)
        return true;
    PlatformWindowHandle old = _focus;
    // Changed before any message goes out, so that handlers already see the new focus.
    _focus = window;
    if (old && findRecord(old))
        sendMessage(PlatformMessage { PlatformMessageKindKillFocus, window, 0, old });
    // The kill-focus handling may have moved the focus on already.
    if (window && _focus == window && findRecord(window))
        sendMessage(PlatformMessage { PlatformMessageKindSetFocus, old, 0, window });
    return true;
}

bool PlatformDisplay::setWindowEnabled(PlatformWindowHandle window, bool enabled)
{
    WindowRecord* record = findRecord(window);
    if (!record)
        return false;
    // A mark only: messages still reach a disabled window. deliverButton reads it to keep a press
    // from activating the window, and isWindowEnabled answers from it.
    record->enabled = enabled;
    return true;
}

bool PlatformDisplay::isWindowEnabled(PlatformWindowHandle window) const
{
    const WindowRecord* record = findRecord(window);
    if (!record || !record->enabled)
        return false;
    // A child counts as disabled while its frame is, so disabling the frame is enough to block all
    // its children.
    const WindowRecord* frame = record->parent ? findRecord(record->parent) : nullptr;
    return !frame || frame->enabled;
}

// Only windows without a parent can own or be owned; owner 0 sets the window free. The ban on
// circles is what lets raiseOwnedWindows end. If B belongs to A, giving A the owner B walks from B
// up to A, meets the window itself and is refused.
bool PlatformDisplay::setWindowOwner(PlatformWindowHandle window, PlatformWindowHandle owner)
{
    WindowRecord* record = findRecord(window);
    if (!record || record->parent)
        return false;
    // The owner and the windows it belongs to, in turn, until one belongs
    // to nothing: the window must not be among them.
    for (PlatformWindowHandle above = owner; above;) {
        const WindowRecord* aboveRecord = findRecord(above);
        if (!aboveRecord || aboveRecord->parent || above == window)
            return false;
        above = aboveRecord->owner;
    }
    if (record->owner != owner) {
        record->owner = owner;
        windowOwnerChanged(window, *record);
    }
    return true;
}

PlatformWindowHandle PlatformDisplay::getWindowOwner(PlatformWindowHandle window) const
{
    const WindowRecord* record = findRecord(window);
    return record ? record->owner : 0;
}

void PlatformDisplay::setCapture(PlatformWindowHandle window)
{
    // An unknown handle or 0 releases the capture instead of leaving the old one.
    _capture = findRecord(window) ? window : 0;
}

void PlatformDisplay::releaseCapture()
{
    _capture = 0;
}

// --- Painting ------------------------------------------------------------------------

std::shared_ptr<PlatformSurface> PlatformDisplay::getBackingStore(PlatformWindowHandle window) const
{
    // The surface itself, not a copy: drawing on it changes the window's picture, and
    // invalidateRect then has to tell the backend. setWindowFrame replaces it on a resize, so
    // fetch it again for each round of drawing.
    const WindowRecord* record = findRecord(window);
    return record ? record->backingStore : nullptr;
}

bool PlatformDisplay::invalidateRect(PlatformWindowHandle window, PlatformPixelRect rect)
{
    WindowRecord* record = findRecord(window);
    if (!record)
        return false;
    // Says that the store's pixels changed and must reach the screen. It does not ask the program
    // to paint; requestPaint does.
    windowInvalidated(window, *record, rect);
    return true;
}

bool PlatformDisplay::scrollRect(PlatformWindowHandle window, PlatformPixelRect rect, int32_t dx, int32_t dy,
    std::vector<PlatformPixelRect>* uncovered)
{
    WindowRecord* record = findRecord(window);
    if (!record)
        return false;
    // Moves the pixels already in the store and returns the strips left without a picture. Nothing
    // is marked for painting here: the caller gets the strips, at most kMaximumUncoveredRects of
    // them, and has to see to them.
    std::vector<PlatformPixelRect> strips = record->backingStore->scroll(rect, dx, dy);
    windowInvalidated(window, *record, rect);
    if (uncovered) {
        uncovered->clear();
        for (size_t i = 0; i < strips.size() && i < kMaximumUncoveredRects; ++i)
            uncovered->push_back(strips[i]);
    }
    return true;
}

bool PlatformDisplay::requestPaint(PlatformWindowHandle window, PlatformPixelRect rect)
{
    WindowRecord* record = findRecord(window);
    if (!record)
        return false;
    // Clipped to the client area; a request wholly outside succeeds without marking anything.
    rect = intersectionOf(rect, { 0, 0, record->frame.width, record->frame.height });
    if (rect.width <= 0 || rect.height <= 0)
        return true;
    // One rectangle stands for all waiting requests and grows to hold each new one: {0, 0, 10, 10}
    // and {50, 50, 10, 10} become {0, 0, 60, 60}, so more may be painted than was asked for.
    record->updateRect = record->hasUpdate ? unionOf(record->updateRect, rect) : rect;
    record->hasUpdate = true;
    return true;
}

// Looks without taking: the request stays until beginPaint.
bool PlatformDisplay::getUpdateRect(PlatformWindowHandle window, PlatformPixelRect* rect) const
{
    const WindowRecord* record = findRecord(window);
    if (!record || !record->hasUpdate)
        return false;
    if (rect)
        *rect = record->updateRect;
    return true;
}

bool PlatformDisplay::beginPaint(PlatformWindowHandle window, PlatformPixelRect* rect)
{
    WindowRecord* record = findRecord(window);
    if (!record || !record->hasUpdate)
        return false;
    if (rect)
        *rect = record->updateRect;
    // Cleared before the program draws, so a request made during the painting is kept for the next
    // round. updateRect keeps its old value, which means nothing while hasUpdate is false.
    record->hasUpdate = false;
    return true;
}

// Hidden windows are passed over but keep their request. A window that is never given a beginPaint
// would be found again on each call.
PlatformWindowHandle PlatformDisplay::findWindowToPaint()
{
    for (const auto& [handle, record] : _windows) {
        if (record.hasUpdate && record.visible)
            return handle;
    }
    return 0;
}

// The frame widened by border and caption, in the same coordinates as the frame. A child at {10,
// 30, 100, 50} covers {7, 8, 106, 75}.
PlatformPixelRect PlatformDisplay::getChildOuterRect(const WindowRecord& child) const
{
    PlatformWindowInsets insets = getInsetsOfKind(child.kind);
    return { child.frame.x - insets.left, child.frame.y - insets.top, child.frame.width + insets.left + insets.right,
        child.frame.height + insets.top + insets.bottom };
}

// Paints one child's border, caption, close box and picture into the picture of its frame. The box
// drawn here has to match the one findCloseBoxAt computes, or presses would miss it.
void PlatformDisplay::drawChild(PlatformCanvas& canvas, const WindowRecord& frame, PlatformWindowHandle child)
{
    const WindowRecord* record = findRecord(child);
    if (!record || !record->visible || record->showState == PlatformShowState::Minimized)
        return;
    PlatformPixelRect area;
    getChildArea(record->parent, &area);
    PlatformPixelRect outer = getChildOuterRect(*record);
    // From child area coordinates to the frame's client area, which the canvas covers.
    outer.x += area.x;
    outer.y += area.y;
    PlatformWindowInsets insets = getInsetsOfKind(record->kind);
    bool active = frame.activeChild == child;
    canvas.saveClip();
    // Keeps a child that was moved partly out of the area from painting over the menu bar.
    canvas.intersectClipRect(area.x, area.y, area.width, area.height);
    canvas.fillRectWithColor(outer.x, outer.y, outer.width, outer.height, kFaceColor);
    canvas.setColor(kDarkColor);
    canvas.setLineWidth(1);
    canvas.strokeRect(outer.x, outer.y, outer.width - 1, outer.height - 1);
    // 22 - 3 - 1 = 18: the border at the top is as thick as at the left, and one row of face
    // colour stays between the caption and the picture.
    int32_t captionHeight = insets.top - insets.left - 1;
    PlatformPixelRect caption { outer.x + insets.left, outer.y + insets.left, outer.width - insets.left - insets.right,
        captionHeight };
    canvas.fillRectWithColor(caption.x, caption.y, caption.width, caption.height,
        active ? kActiveCaptionColor : kInactiveCaptionColor);
    // Made when the first child is drawn and kept for good. If that fails, it is not tried again
    // and captions show no title.
    static std::shared_ptr<PlatformFont> captionFont = PlatformFont::create("MS Sans Serif", 12, 1);
    if (captionFont) {
        canvas.saveClip();
        // A long title ends before the close box instead of running under it.
        canvas.intersectClipRect(caption.x, caption.y, caption.width - kCloseBoxSize - 4, caption.height);
        canvas.setColor(active ? kActiveCaptionTextColor : kInactiveCaptionTextColor);
        canvas.drawText(*captionFont, record->title, caption.x + 4,
            caption.y + (caption.height - captionFont->getLineSpacing()) / 2);
        canvas.restoreClip();
    }
    // The close box, greyed when closing is off.
    PlatformPixelRect box { caption.x + caption.width - kCloseBoxSize - 2, caption.y + (caption.height - kCloseBoxSize) / 2,
        kCloseBoxSize, kCloseBoxSize };
    canvas.fillRectWithColor(box.x, box.y, box.width, box.height, kFaceColor);
    canvas.setColor(kShadowColor);
    canvas.strokeRect(box.x, box.y, box.width - 1, box.height - 1);
    canvas.setColor(record->style & PlatformWindowStyleCloseDisabled ? kShadowColor : kDarkColor);
    canvas.drawLine(box.x + 4, box.y + 4, box.x + box.width - 5, box.y + box.height - 5);
    canvas.drawLine(box.x + box.width - 5, box.y + 4, box.x + 4, box.y + box.height - 5);
    canvas.drawSurface(*record->backingStore, { 0, 0, record->frame.width, record->frame.height },
        { outer.x + insets.left, outer.y + insets.top, record->frame.width, record->frame.height },
        PlatformCompositing::Copy, 1);
    canvas.restoreClip();
}

// Gives the picture to show for a window. Without children this is the backing store itself, not a
// copy, so a caller must only read it; a frame with children gets a new surface each time.
std::shared_ptr<PlatformSurface> PlatformDisplay::composeWindow(PlatformWindowHandle window)
{
    WindowRecord* record = findRecord(window);
    if (!record)
        return nullptr;
    if (record->kind != PlatformWindowKind::Frame || record->children.empty())
        return record->backingStore;
    std::shared_ptr<PlatformSurface> shown = PlatformSurface::create(record->frame.width, record->frame.height, false);
    if (!shown)
        return nullptr;
    shown->copyFrom(*record->backingStore, { 0, 0, record->frame.width, record->frame.height });
    {
        PlatformCanvas canvas(shown);
        // Back to front, so the children in front cover the others.
        for (auto child = record->children.rbegin(); child != record->children.rend(); ++child)
            drawChild(canvas, *record, *child);
        canvas.flush();
    }
    return shown;
}

bool PlatformDisplay::captureWindow(PlatformWindowHandle window, const char* path)
{
    // The picture holds the client area and any children, without the border the window system
    // draws.
    std::shared_ptr<PlatformSurface> shown = composeWindow(window);
    return shown && shown->writePNG(path);
}

// --- Coordinates ----------------------------------------------------------------------

PlatformPixelRect PlatformDisplay::getScreenClientRect(const WindowRecord& record) const
{
    // A child's frame counts from its parent's child area, so the parent's place and menu bar are
    // added. A child at (10, 30) in a frame at (100, 100) with a bar of 20 lies at (110, 150).
    PlatformPixelRect rect = record.frame;
    if (const WindowRecord* frame = findRecord(record.parent)) {
        int32_t bar = std::min(frame->menuBarHeight, frame->frame.height);
        rect.x += frame->frame.x;
        rect.y += frame->frame.y + bar;
    }
    return rect;
}

bool PlatformDisplay::clientToScreen(PlatformWindowHandle window, int32_t* x, int32_t* y) const
{
    const WindowRecord* record = findRecord(window);
    if (!record || !x || !y)
        return false;
    PlatformPixelRect rect = getScreenClientRect(*record);
    *x += rect.x;
    *y += rect.y;
    return true;
}

bool PlatformDisplay::screenToClient(PlatformWindowHandle window, int32_t* x, int32_t* y) const
{
    const WindowRecord* record = findRecord(window);
    if (!record || !x || !y)
        return false;
    PlatformPixelRect rect = getScreenClientRect(*record);
    *x -= rect.x;
    *y -= rect.y;
    return true;
}

// Walks from front to back, and the first visible window that covers the point decides, border
// included. A hit on a border answers 0 and never the window below, and a hit on a child's border
// does not fall to its frame either.
PlatformWindowHandle PlatformDisplay::getWindowAtPoint(int32_t x, int32_t y) const
{
    for (PlatformWindowHandle handle : _order) {
        const WindowRecord* record = findRecord(handle);
        // The tool tip lets the pointer through to what lies under it.
        if (!record || !record->visible || record->showState == PlatformShowState::Minimized
            || handle == _toolTipWindow)
            continue;
        PlatformPixelRect client = getScreenClientRect(*record);
        PlatformWindowInsets insets = getInsetsOfKind(record->kind);
        PlatformPixelRect outer { client.x - insets.left, client.y - insets.top,
            client.width + insets.left + insets.right, client.height + insets.top + insets.bottom };
        if (!containsPoint(outer, x, y))
            continue;
        if (!containsPoint(client, x, y))
            return 0;  // on the window system's border: no client area
        for (PlatformWindowHandle child : record->children) {
            const WindowRecord* childRecord = findRecord(child);
            if (!childRecord || !childRecord->visible || childRecord->showState == PlatformShowState::Minimized)
                continue;
            PlatformPixelRect childClient = getScreenClientRect(*childRecord);
            PlatformPixelRect childOuter = getChildOuterRect(*childRecord);
            // The outer rectangle is in child area coordinates; the difference between the child's
            // screen place and its frame place is where that area starts on the screen. With the
            // child at (110, 150) and its frame at (10, 30), that adds (100, 120).
            childOuter.x += childClient.x - childRecord->frame.x;
            childOuter.y += childClient.y - childRecord->frame.y;
            if (containsPoint(childOuter, x, y))
                return containsPoint(childClient, x, y) ? child : 0;
        }
        return handle;
    }
    return 0;
}

// Returns the child whose close box lies under a point given in the frame's client coordinates,
// else 0. The frontmost child there decides, so a box covered by another child cannot be hit.
PlatformWindowHandle PlatformDisplay::findCloseBoxAt(const WindowRecord& frame, int32_t x, int32_t y) const
{
    PlatformPixelRect area;
    if (frame.kind != PlatformWindowKind::Frame || frame.children.empty())
        return 0;
    int32_t bar = std::min(frame.menuBarHeight, frame.frame.height);
    area = { 0, bar, frame.frame.width, frame.frame.height - bar };
    for (PlatformWindowHandle child : frame.children) {
        const WindowRecord* record = findRecord(child);
        if (!record || !record->visible || record->showState == PlatformShowState::Minimized)
            continue;
        PlatformPixelRect outer = getChildOuterRect(*record);
        outer.x += area.x;
        outer.y += area.y;
        if (!containsPoint(outer, x, y))
            continue;
        PlatformWindowInsets insets = getInsetsOfKind(record->kind);
        int32_t captionHeight = insets.top - insets.left - 1;
        // The place drawChild computes by way of the caption. For an outer rectangle of {7, 8,
        // 106, 75} the box starts at x = 7 + 106 - 3 - 14 - 2 = 94 and y = 8 + 3 + 2 = 13.
        PlatformPixelRect box { outer.x + outer.width - insets.right - kCloseBoxSize - 2,
            outer.y + insets.left + (captionHeight - kCloseBoxSize) / 2, kCloseBoxSize, kCloseBoxSize };
        return containsPoint(box, x, y) ? child : 0;
    }
    return 0;
}

PlatformWindowHandle PlatformDisplay::getShowingWindow(PlatformWindowHandle window) const
{
    const WindowRecord* record = findRecord(window);
    // A child has no picture of its own on the screen; it appears in that of its frame.
    return record && record->parent ? record->parent : window;
}

// --- Messages ---------------------------------------------------------------------------

void PlatformDisplay::setWindowProcedure(PlatformWindowProcedure procedure)
{
    _procedure = std::move(procedure);
}

// Runs after the procedure has declined a message and knows system commands only. Close does not
// destroy the window: it becomes a close message, and the program decides. Minimize and maximize
// need the matching box in the style, restore needs none.
bool PlatformDisplay::defaultHandling(const PlatformMessage& message)
{
    if (message.kind != PlatformMessageKindSysCommand || !findRecord(message.window))
        return false;
    switch (message.first) {
    case PlatformSysCommandClose:
        sendMessage(PlatformMessage { PlatformMessageKindClose, 0, 0, message.window });
        return true;
    // The window system offers these only through the boxes a window has.
    case PlatformSysCommandMinimize:
        return (getWindowStyle(message.window) & PlatformWindowStyleMinimizeBox)
            && setShowState(message.window, PlatformShowState::Minimized);
    case PlatformSysCommandMaximize:
        return (getWindowStyle(message.window) & PlatformWindowStyleMaximizeBox)
            && setShowState(message.window, PlatformShowState::Maximized);
    case PlatformSysCommandRestore: return setShowState(message.window, PlatformShowState::Normal);
    default: return false;
    }
}

// Calls the procedure at once and returns whether the procedure or the default handling dealt with
// the message. It carries the pointer and modifier state of this moment.
bool PlatformDisplay::sendMessage(const PlatformMessage& message)
{
    PlatformMessage stamped = message;
    stamped.x = _pointerX;
    stamped.y = _pointerY;
    stamped.modifiers = _modifiers;
    if (_procedure) {
        // A copy: the procedure may replace itself while it runs.
        PlatformWindowProcedure procedure = _procedure;
        if (procedure(stamped))
            return true;
    }
    return defaultHandling(stamped);
}

// For messages taken from the queue. They are not stamped again, so the handler sees the pointer
// and keys as they were when the input came. Key messages posted while nothing had the focus carry
// window 0 and end here.
bool PlatformDisplay::dispatchMessage(const PlatformMessage& message)
{
    // A message for a window that is gone finds nobody.
    if (!message.window || !findRecord(message.window))
        return false;
    // Posted messages carry their stamps already.
    if (!_procedure)
        return defaultHandling(message);
    PlatformWindowProcedure procedure = _procedure;
    return procedure(message) || defaultHandling(message);
}

// The message waits in the calling thread's queue, so nothing runs before this returns.
void PlatformDisplay::postMessage(PlatformMessage message)
{
    message.x = _pointerX;
    message.y = _pointerY;
    message.modifiers = _modifiers;
    PlatformMessageQueue::getCurrentThreadQueue()->post(message);
}

// --- Input --------------------------------------------------------------------------------

PlatformWindowHandle PlatformDisplay::pointerTarget() const
{
    // The capture wins over the grab of a pressed button, and that over the window under the
    // pointer.
    if (_capture)
        return _capture;
    // A release read after the pointer has left the window still belongs
    // to it, and so do the moves on the way: the tracking loop that the
    // press starts would otherwise wait for a release that never comes.
    if (isPointerGrabbedByPress())
        return _pressedWindow;
    return getWindowAtPoint(_pointerX, _pointerY);
}

bool PlatformDisplay::isPointerGrabbedByPress() const
{
    // Needs both the window and a button still down, so a setModifierState that clears the buttons
    // also ends the grab.
    return _pressedWindow && (_modifiers & kAllButtons);
}

void PlatformDisplay::setModifierState(uint32_t modifiers)
{
    // Replaces all the bits, those of the mouse buttons included.
    _modifiers = modifiers;
}

void PlatformDisplay::movePointer(int32_t x, int32_t y)
{
    _pointerX = x;
    _pointerY = y;
    if (PlatformWindowHandle target = pointerTarget())
        postMessage(PlatformMessage { PlatformMessageKindMouseMove, 0, 0, target });
}

// Handles a press or a release in three steps: update the button bits, activate what a first press
// lands on, then post the message to the target. If left goes down on A and then right, both
// presses and both releases go to A, and the grab ends with the second release.
void PlatformDisplay::deliverButton(int32_t button, bool down, bool doubleClick)
{
    // A press while no grab is held starts one; more presses and the
    // releases go where the first press went, until the last release.
    PlatformWindowHandle grabbing = isPointerGrabbedByPress() ? _pressedWindow : 0;
    // Judged before _modifiers changes: at the last release its button bit is cleared, and the
    // grab would already look finished.
    bool firstPress = down && !grabbing;
    if (down)
        _modifiers |= buttonModifier(button);
    else
        _modifiers &= ~buttonModifier(button);
    bool refused = false;
    if (firstPress && !_capture) {
        // The window system's part of a press: it activates the window it
        // lands in, and a press on a child's close box closes that child.
        for (PlatformWindowHandle handle : _order) {
            const WindowRecord* record = findRecord(handle);
            if (!record || !record->visible || record->showState == PlatformShowState::Minimized
                || handle == _toolTipWindow)
                continue;
            PlatformPixelRect client = getScreenClientRect(*record);
            if (!containsPoint(client, _pointerX, _pointerY))
                continue;
            // A modal loop runs elsewhere: the window stays where it is.
            if (!record->enabled) {
                refused = true;
                break;
            }
            // From here on the point is in the frame's client coordinates, which findCloseBoxAt
            // expects.
            int32_t x = _pointerX - client.x;
            int32_t y = _pointerY - client.y;
            PlatformWindowHandle closing = findCloseBoxAt(*record, x, y);
            // Closing sends its command at once and swallows the press: no button message follows
            // and nothing is activated.
            if (closing && isWindowEnabled(closing)) {
                sendMessage(PlatformMessage { PlatformMessageKindSysCommand, PlatformSysCommandClose, 0, closing });
                return;
            }
            PlatformWindowHandle pressed = handle;
            int32_t bar = std::min(record->menuBarHeight, record->frame.height);
            for (PlatformWindowHandle child : record->children) {
                const WindowRecord* childRecord = findRecord(child);
                if (!childRecord || !childRecord->visible || childRecord->showState == PlatformShowState::Minimized)
                    continue;
                PlatformPixelRect outer = getChildOuterRect(*childRecord);
                // The outer rectangle counts from the child area, so the height of the bar comes
                // off the point first.
                if (containsPoint(outer, x, y - bar)) {
                    pressed = child;
                    break;
                }
            }
            // A disabled child, or a close box that cannot be used, is neither raised nor given
            // the focus.
            if (closing || !isWindowEnabled(pressed)) {
                refused = true;
                break;
            }
            // Popups and palettes stay as they are, so a press on them does not take the focus
            // from the window being worked in. A press on the frame itself leaves the keys with
            // its active child.
            if (pressed != handle) {
                if (pressed != _focus)
                    activateWindow(pressed);
            } else if (record->kind != PlatformWindowKind::Popup && record->kind != PlatformWindowKind::Palette) {
                bringToFront(handle);
                PlatformWindowHandle focus = record->activeChild ? record->activeChild : handle;
                if (focus != _focus)
                    setFocus(focus);
            }
            // The loop has to end here: activation rearranges the very list it walks through.
            break;
        }
    }
    // Chosen only now, as the messages sent by the activation may have set a capture or changed
    // the windows.
    PlatformWindowHandle target = _capture ? _capture : grabbing ? grabbing : getWindowAtPoint(_pointerX, _pointerY);
    if (firstPress)
        _pressedWindow = target;
    if (target)
        postMessage(PlatformMessage { buttonMessageKind(button, down, doubleClick), 0, 0, target });
    else if (refused)
        beep();  // on a disabled window's border: no loop hears of it
    // Done after the target was chosen, so the last release still reaches the pressed window.
    if (!(_modifiers & kAllButtons))
        _pressedWindow = 0;
}

void PlatformDisplay::pressButton(int32_t button, bool doubleClick)
{
    deliverButton(button, true, doubleClick);
}

void PlatformDisplay::releaseButton(int32_t button)
{
    deliverButton(button, false, false);
}

// The amount travels in an unsigned field with its sign extended: -120 becomes 0xFFFFFFFFFFFFFF88,
// and the receiver has to cast it back to a signed type.
void PlatformDisplay::turnWheel(int32_t delta)
{
    if (PlatformWindowHandle target = pointerTarget())
        postMessage(PlatformMessage { PlatformMessageKindMouseWheel,
            static_cast<uint64_t>(static_cast<int64_t>(delta)), 0, target });
}

void PlatformDisplay::pressKey(uint64_t keyCode, char32_t character, bool repeat, bool keypad)
{
    _keysHeld.insert(keyCode);
    // Updated before the message is posted, so a press of Alt is itself a system key message and
    // carries its own modifier.
    if (keyCode == PlatformKeyShift)
        _modifiers |= PlatformModifierShift;
    else if (keyCode == PlatformKeyControl)
        _modifiers |= PlatformModifierControl;
    else if (keyCode == PlatformKeyAlt)
        _modifiers |= PlatformModifierAlt;
    bool alt = _modifiers & PlatformModifierAlt;
    postMessage(PlatformMessage { alt ? PlatformMessageKindSysKeyDown : PlatformMessageKindKeyDown, keyCode,
        PlatformKeyParameter(repeat, character, keypad), _focus });
}

// Makes a character message out of a key-down message, for the loop to call before it dispatches
// the key. It reads the modifiers stamped on the message, not the present ones, which may have
// changed since.
bool PlatformDisplay::translateMessage(const PlatformMessage& message)
{
    if (message.kind != PlatformMessageKindKeyDown && message.kind != PlatformMessageKindSysKeyDown)
        return false;
    char32_t character = PlatformKeyCharacter(message.second);
    // With Control or Alt a key gives a command, not a character; both
    // together are the way to the third characters of some keyboards.
    uint32_t commandKeys = message.modifiers & (PlatformModifierControl | PlatformModifierAlt);
    // A letter with Control alone gives nothing. With Control and Alt both down the value equals
    // neither single key, so the character passes; Alt made the key a system key, so it arrives as
    // PlatformMessageKindSysCharacter.
    if (!character || commandKeys == PlatformModifierControl || commandKeys == PlatformModifierAlt)
        return false;
    PlatformMessage typed = message;
    typed.kind = message.kind == PlatformMessageKindSysKeyDown ? PlatformMessageKindSysCharacter
                                                               : PlatformMessageKindCharacter;
    typed.first = character;
    typed.second = 0;
    // Before the key's release and any later input that already waits: a
    // character only counts right after its key.
    PlatformMessageQueue::getCurrentThreadQueue()->postNext(typed);
    return true;
}

void PlatformDisplay::setCursor(int32_t cursor)
{
    // The number alone does not settle it: while an image is shown, a change is always carried out
    // so that the image goes.
    if (cursor == _cursor && !_cursorImage)
        return;
    _cursor = cursor;
    _cursorImage.reset();
    cursorChanged();
}

// A null image brings back the arrow. Any other must be at least one pixel wide and high, since
// std::clamp needs an upper bound not below 0. Setting the same image with the same hot spot does
// not bother the backend.
void PlatformDisplay::setCursorImage(std::shared_ptr<PlatformSurface> image, int32_t hotX, int32_t hotY)
{
    if (!image) {
        setCursor(PlatformCursorArrow);
        return;
    }
    // The hot spot lies inside the image.
    hotX = std::clamp(hotX, 0, image->getWidth() - 1);
    hotY = std::clamp(hotY, 0, image->getHeight() - 1);
    if (image == _cursorImage && hotX == _cursorHotX && hotY == _cursorHotY)
        return;
    _cursor = PlatformCursorImage;
    _cursorImage = std::move(image);
    _cursorHotX = hotX;
    _cursorHotY = hotY;
    cursorChanged();
}

void PlatformDisplay::cursorChanged() { }

// Keeps the paths under a new number and posts only that number, as a message has no room for a
// list. Only frames take files, and an empty list is refused.
bool PlatformDisplay::dropFiles(PlatformWindowHandle frame, const std::vector<std::string>& paths)
{
    const WindowRecord* record = findRecord(frame);
    if (paths.empty() || !record || record->kind != PlatformWindowKind::Frame)
        return false;
    uint64_t drop = _nextDrop++;
    _drops[drop] = paths;
    postMessage(PlatformMessage { PlatformMessageKindDropFiles, drop, 0, frame });
    return true;
}

// Hands the list over once: a second call with the same number, or an unknown one, gives an empty
// list. A list nobody takes stays in _drops.
std::vector<std::string> PlatformDisplay::takeDroppedFiles(uint64_t drop)
{
    auto found = _drops.find(drop);
    if (found == _drops.end())
        return {};
    std::vector<std::string> paths = std::move(found->second);
    _drops.erase(found);
    return paths;
}

void PlatformDisplay::announceVolumeChange(bool mounted)
{
    for (const auto& [handle, record] : _windows) {
        // Posted and not sent, so no handler can create or destroy windows while the loop walks
        // through _windows.
        if (record.kind == PlatformWindowKind::Frame)
            postMessage(PlatformMessage { PlatformMessageKindDeviceChange,
                mounted ? PlatformDeviceArrival : PlatformDeviceRemoval, 0, handle });
    }
}

int32_t PlatformDisplay::getToolTipDelay() const
{
    return 500;
}

// Shows the tip in a popup window that is reused while it exists, resized to the text. It is
// raised but never activated, so the focus stays where it was.
void PlatformDisplay::showToolTip(const std::string& text, int32_t x, int32_t y)
{
    constexpr uint32_t kTipColor = 0xFFFFFFE1u;
    constexpr uint32_t kTipTextColor = 0xFF000000u;
    std::shared_ptr<PlatformFont> font = PlatformFont::create("Tahoma", 11, 0);
    int32_t width = 8;
    int32_t height = 18;
    if (font) {
        PlatformTextSize size = font->measureText(text, false);
        // 4 pixels on each side and 2 above and below, never lower than 18: a text 60.7 wide and
        // 12 high gives 68 by 18. Without a font the tip is an empty box of 8 by 18.
        width = static_cast<int32_t>(size.width) + 8;
        height = std::max(height, static_cast<int32_t>(size.height) + 4);
    }
    PlatformPixelRect frame { x, y, width, height };
    if (_toolTipWindow && findRecord(_toolTipWindow)) {
        setWindowFrame(_toolTipWindow, frame);
    } else {
        _toolTipWindow = createWindowOfKind(PlatformWindowKind::Popup, 0, frame, "");
        if (!_toolTipWindow)
            return;
    }
    _toolTipText = text;
    // Fetched after the resize, which may have given the window a new store.
    if (std::shared_ptr<PlatformSurface> store = getBackingStore(_toolTipWindow)) {
        PlatformCanvas canvas(store);
        canvas.clear(kTipColor);
        canvas.setColor(kTipTextColor);
        canvas.strokeRect(0.5, 0.5, width - 1, height - 1);
        if (font)
            canvas.drawText(*font, text, 4, 2);
        canvas.flush();
    }
    bringToFront(_toolTipWindow);
    showWindow(_toolTipWindow, true);
    // The layer paints the tip itself: no paint message goes to the framework.
    PlatformPixelRect painted;
    // Takes back the paint request that showing or resizing the window has just made;
    // findWindowToPaint would otherwise offer the tip to the program.
    beginPaint(_toolTipWindow, &painted);
    invalidateRect(_toolTipWindow, { 0, 0, width, height });
}

void PlatformDisplay::hideToolTip()
{
    if (_toolTipWindow)
        destroyWindow(_toolTipWindow);
    // Cleared so that the next showToolTip makes a new window and getWindowAtPoint skips nothing.
    _toolTipWindow = 0;
    _toolTipText.clear();
}

void PlatformDisplay::releaseKey(uint64_t keyCode, bool keypad)
{
    _keysHeld.erase(keyCode);
    // Read before the bit is cleared, so the release of Alt is still a system key message like its
    // press, though it is stamped without the modifier.
    bool alt = _modifiers & PlatformModifierAlt;
    if (keyCode == PlatformKeyShift)
        _modifiers &= ~PlatformModifierShift;
    else if (keyCode == PlatformKeyControl)
        _modifiers &= ~PlatformModifierControl;
    else if (keyCode == PlatformKeyAlt)
        _modifiers &= ~PlatformModifierAlt;
    postMessage(PlatformMessage { alt ? PlatformMessageKindSysKeyUp : PlatformMessageKindKeyUp, keyCode,
        PlatformKeyParameter(false, 0, keypad), _focus });
}

// Applies the limits to a resize that comes from the user and refuses windows without the
// resizable style. The maximum is applied last and wins over a larger minimum: with a minimum of
// 200 and a maximum of 150, a width of 180 ends at 150.
bool PlatformDisplay::resizeByUser(PlatformWindowHandle window, int32_t width, int32_t height)
{
    WindowRecord* record = findRecord(window);
    if (!record || !(record->style & PlatformWindowStyleResizable))
        return false;
    if (record->minimumSize.width > 0)
        width = std::max(width, record->minimumSize.width);
    if (record->minimumSize.height > 0)
        height = std::max(height, record->minimumSize.height);
    if (record->maximumSize.width > 0)
        width = std::min(width, record->maximumSize.width);
    if (record->maximumSize.height > 0)
        height = std::min(height, record->maximumSize.height);
    PlatformPixelRect frame = record->frame;
    frame.width = width;
    frame.height = height;
    return setWindowFrame(window, frame);
}

// True means that the window exists and was asked, not that it has closed; the program may
// decline.
bool PlatformDisplay::closeByUser(PlatformWindowHandle window)
{
    if (!findRecord(window))
        return false;
    sendMessage(PlatformMessage { PlatformMessageKindSysCommand, PlatformSysCommandClose, 0, window });
    return true;
}

void PlatformDisplay::attachToQueue(PlatformMessageQueue* queue)
{
    // The queue keeps this pointer until detachFromQueue, so the display must outlive the
    // attachment.
    queue->setPaintSource(this);
}

void PlatformDisplay::detachFromQueue(PlatformMessageQueue* queue)
{
    queue->setPaintSource(nullptr);
}

uint64_t PlatformDisplay::getNativeWindowId(PlatformWindowHandle)
{
    return 0;
}

void PlatformDisplay::processPendingEvents() { }

bool PlatformDisplay::waitForPaint(PlatformWindowHandle window, double)
{
    // With no screen to wait for, the time-out is ignored and an existing window counts as shown.
    return isWindow(window);
}

// The hooks for backends. Each is called after the record has been changed, so an override reads
// the new state from it; windowDestroyed comes just before the record is erased, and the reference
// must not be kept beyond that.
void PlatformDisplay::windowCreated(PlatformWindowHandle, WindowRecord&) { }
void PlatformDisplay::windowDestroyed(PlatformWindowHandle, WindowRecord&) { }
void PlatformDisplay::windowFrameChanged(PlatformWindowHandle, WindowRecord&, bool) { }
void PlatformDisplay::windowTitleChanged(PlatformWindowHandle, WindowRecord&) { }
void PlatformDisplay::windowVisibilityChanged(PlatformWindowHandle, WindowRecord&) { }
void PlatformDisplay::windowInvalidated(PlatformWindowHandle, WindowRecord&, PlatformPixelRect) { }
void PlatformDisplay::windowOrderChanged(PlatformWindowHandle, WindowRecord&) { }
void PlatformDisplay::windowLimitsChanged(PlatformWindowHandle, WindowRecord&) { }
void PlatformDisplay::windowOwnerChanged(PlatformWindowHandle, WindowRecord&) { }

// --- The headless backend -------------------------------------------------------

namespace {

// Off-screen windows on a fixed virtual screen: everything the base keeps is
// all there is. Top-level windows and frames get the border and title bar a
// window manager would give them.
class PlatformHeadlessDisplay : public PlatformDisplay {
public:
    // Done here and not left to the base, whose destructor runs when this class's overrides no
    // longer apply.
    ~PlatformHeadlessDisplay() override { destroyAllWindows(); }
    const char* getName() const override { return "headless"; }
    bool canBeAnswered() const override { return answersScripted(); }
    int32_t getScreenWidth() const override { return 1920; }
    int32_t getScreenHeight() const override { return 1080; }

    PlatformWindowInsets getInsetsOfKind(PlatformWindowKind kind) const override
    {
        // Gives these windows a border that counts in hit tests: a point on it belongs to no
        // client area, and a maximized window leaves room for it.
        if (kind == PlatformWindowKind::TopLevel || kind == PlatformWindowKind::Frame)
            return { 4, 24, 4, 4 };
        return PlatformDisplay::getInsetsOfKind(kind);
    }
};

} // namespace

std::unique_ptr<PlatformDisplay> PlatformCreateHeadlessDisplay()
{
    return std::make_unique<PlatformHeadlessDisplay>();
}
