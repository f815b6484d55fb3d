/*
 * Turns platform window messages into GNEvent objects and remembers between messages the modifier
 * flags, the pointer location and the tool tip in progress. Translating a message also drives the
 * tool-tip tracker; a repeating timer feeds the same tracker with mouse moves of its own, so that
 * a tip can appear while the pointer rests. Apart from that, the key equivalents of a menu tree
 * become an accelerator table, which answers key presses with command messages. The remaining
 * functions convert system colours, clipboard formats and data bytes. The state is held in
 * file-level variables without locks, so the calls belong on one thread.
 */
#include "GNUserInterface/GNWindowsUIAdditions.h"

#include "GNFoundation/GNData.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNWeak.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNTimer.h"
#include "Platform/PlatformClipboard.h"
#include "Platform/PlatformDataObject.h"
#include "Platform/PlatformDisplay.h"
#include "Platform/PlatformSystemScheme.h"

#include <memory>
#include <string>
#include <vector>

namespace {

// The limit covers menu entries and fixed entries together; the menu entries are placed first.
constexpr size_t kMaximumAccelerators = 256;

using AcceleratorTable = std::vector<GNAcceleratorEntry>;

// At most one of the two exists: the table the loops apply, or the one
// kept aside while accelerators are suspended.
std::unique_ptr<AcceleratorTable> gActiveTable;
std::unique_ptr<AcceleratorTable> gParkedTable;
GNWeak<GNMenu> gTableMenu;  // the menu bar the table was built from

// The Control key is reported as GNKeyFlagCommand. GNKeyFlagControl is never set here, so code
// that reads these events has to test the Command flag for it.
int32_t keyFlagsOf(uint32_t modifiers)
{
    int32_t flags = 0;
    if (modifiers & PlatformModifierControl)
        flags |= GNKeyFlagCommand;
    if (modifiers & PlatformModifierShift)
        flags |= GNKeyFlagShift;
    if (modifiers & PlatformModifierAlt)
        flags |= GNKeyFlagAlt;
    return flags;
}

// The punctuation keys and the characters they carry on a US keyboard.
struct PunctuationKey {
    uint64_t key;
    char16_t plain;
    char16_t shifted;
};

// Searched in both directions: from key to plain character for titles, and from either character
// to the key for accelerators.
constexpr PunctuationKey kPunctuationKeys[] = {
    { PlatformKeySemicolon, ';', ':' },
    { PlatformKeyPlus, '=', '+' },
    { PlatformKeyComma, ',', '<' },
    { PlatformKeyMinus, '-', '_' },
    { PlatformKeyPeriod, '.', '>' },
    { PlatformKeySlash, '/', '?' },
    { PlatformKeyGrave, '`', '~' },
    { PlatformKeyBracketLeft, '[', '{' },
    { PlatformKeyBackslash, '\\', '|' },
    { PlatformKeyBracketRight, ']', '}' },
    { PlatformKeyQuote, '\'', '"' },
};

// The modifier state of the last key message (Command, Shift, Alt and the
// right-button bit) and where the last pointer message was.
constexpr int32_t kRememberedFlagsMask = 0x4000000E;
// Keys with one of these flag bits produce an event with an empty character sequence, even when
// the message carries a character.
constexpr int32_t kNamedKeysWithoutSequence = 0x3F00;
int32_t gRememberedFlags = 0;
GNPoint gLastTranslatedLocation { 0, 0 };

// Hover tracking of tool tips.
enum class TipState { Pending = 0, Shown = 1, Suppressed = -1 };
// A tip is in progress only while gTipRoot is set. Pending without a root is the idle state, and a
// suppressed tip drops the root but keeps gTipView.
GNWeak<GNRootView> gTipRoot;
GNWeak<GNView> gTipView;
TipState gTipState = TipState::Pending;
double gTipWaitStart = 0;
// Read from the display when the timer starts; 0 or less means that no timer runs and no tips are
// tracked.
int32_t gHoverDelay = 0;       // milliseconds
GNTimer* gHoverTimer = nullptr;  // retained
// The root view and window of the last tracked message. The timer compares the two before it acts
// on them.
GNWeak<GNRootView> gWatchedRoot;
PlatformWindowHandle gWatchedWindow = 0;

GNString* sequenceOf(char16_t character)
{
    // A zero character gives an empty string, not a string that holds a null character.
    return GNString::createWithCharacters(&character, character ? 1 : 0);
}

// A typed character outside the basic plane becomes its surrogate pair.
GNString* sequenceOfTyped(char32_t character)
{
    if (character < 0x10000 || character > 0x10FFFF)
        return sequenceOf(static_cast<char16_t>(character));
    // For U+1F600 the offset is 0xF600: its upper bits, 0x3D, give 0xD83D and its lower ten bits,
    // 0x200, give 0xDE00.
    char32_t offset = character - 0x10000;
    const char16_t pair[2] = { static_cast<char16_t>(0xD800 + (offset >> 10)),
        static_cast<char16_t>(0xDC00 + (offset & 0x3FF)) };
    return GNString::createWithCharacters(pair, 2);
}

// Returns to the idle state, which also lifts a suppression because the view is forgotten.
void clearTip()
{
    GNRootView::hideCurrentToolTip();
    gTipRoot = nullptr;
    gTipView = nullptr;
    gTipState = TipState::Pending;
}

bool tipIsActive()
{
    return gTipRoot.get() && (gTipState == TipState::Pending || gTipState == TipState::Shown);
}

GNEvent* createMouseEventForMessage(const PlatformMessage& message)
{
    auto x = static_cast<float>(message.x);
    auto y = static_cast<float>(message.y);
    int32_t flags = keyFlagsOf(message.modifiers);
    struct MouseKind {
        uint32_t kind;
        int32_t type;
        int32_t clickCount;
        int32_t button;
    };
    // The click count follows from the message kind: a double click is a second mouse-down with
    // count 2, and releases and moves carry 0.
    constexpr MouseKind kKinds[] = {
        { PlatformMessageKindLeftButtonDown, GNEventTypeMouseDown, 1, 1 },
        { PlatformMessageKindLeftButtonDoubleClick, GNEventTypeMouseDown, 2, 1 },
        { PlatformMessageKindLeftButtonUp, GNEventTypeMouseUp, 0, 1 },
        { PlatformMessageKindRightButtonDown, GNEventTypeMouseDown, 1, 2 },
        { PlatformMessageKindRightButtonDoubleClick, GNEventTypeMouseDown, 2, 2 },
        { PlatformMessageKindRightButtonUp, GNEventTypeMouseUp, 0, 2 },
        { PlatformMessageKindMiddleButtonDown, GNEventTypeMouseDown, 1, 3 },
        { PlatformMessageKindMiddleButtonDoubleClick, GNEventTypeMouseDown, 2, 3 },
        { PlatformMessageKindMiddleButtonUp, GNEventTypeMouseUp, 0, 3 },
        { PlatformMessageKindMouseMove, GNEventTypeMouseMoved, 0, 0 },
    };
    for (const MouseKind& kind : kKinds) {
        if (kind.kind != message.kind)
            continue;
        // Presses of the right button carry this flag; its release is told by the button number 2
        // alone.
        if (kind.kind == PlatformMessageKindRightButtonDown || kind.kind == PlatformMessageKindRightButtonDoubleClick)
            flags |= GNKeyFlagRightMouseDown;
        return GNEvent::createMouseEvent(kind.type, x, y, kind.clickCount, kind.button, flags);
    }
    if (message.kind == PlatformMessageKindMouseWheel) {
        // Only the sign of the wheel value counts: -120 and -240 both become -5, and 120 becomes
        // 5. The cast is needed because the message field would otherwise be compared as it is
        // stored.
        int32_t delta = static_cast<int64_t>(message.first) < 0 ? -5 : 5;
        return GNEvent::createWheelEvent(x, y, delta, 0, flags);
    }
    return nullptr;
}

// Builds the event in stages: modifier changes leave early, then key, named-key flags and title
// are settled, and the returns at the end choose what goes into the sequence. Their order matters,
// since a key may satisfy more than one of the conditions. Null means that the message has nothing
// to report.
GNEvent* createKeyEventForMessage(const PlatformMessage& message)
{
    int32_t flags = keyFlagsOf(message.modifiers);
    // Here the message carries the finished character instead of a key code, so none of the key
    // handling below applies.
    if (message.kind == PlatformMessageKindCharacter || message.kind == PlatformMessageKindSysCharacter)
        return GNEvent::createKeyEvent(GNEventTypeCharacter, sequenceOfTyped(static_cast<char32_t>(message.first)), flags,
            0);
    bool up = message.kind == PlatformMessageKindKeyUp || message.kind == PlatformMessageKindSysKeyUp;
    uint64_t key = message.first;
    auto character = static_cast<char16_t>(up ? 0 : PlatformKeyCharacter(message.second));
    // A modifier key going down or up changes the flags and types nothing.
    // Any other key is itself, whatever changed the flags unseen (a
    // modifier let go while another program's window had the keys).
    bool modifierKey = key == PlatformKeyShift || key == PlatformKeyControl || key == PlatformKeyAlt;
    // A held Shift that repeats brings the flags already remembered, so it does not make another
    // flags-changed event.
    if (modifierKey && flags != (gRememberedFlags & kRememberedFlagsMask)) {
        gRememberedFlags = flags & kRememberedFlagsMask;
        return GNEvent::createFlagsChangedEvent(flags);
    }
    // The Clear key while Num Lock is on is keypad 5 pressed with Shift.
    if (key == PlatformKeyClear && (message.modifiers & PlatformModifierNumLock)) {
        // The key is replaced before its flags and title are looked up, so it gains the keypad
        // flag and the title '5' like the real keypad key.
        key = PlatformKeyNumpad0 + 5;
        if (!up)
            character = u'5';
        flags |= GNKeyFlagShift;
    }
    int32_t named = GNWindowsGetKeyFlagsForVirtualKey(key);
    // The keypad's Enter has the Return key's code; the message tells that
    // it comes from the keypad.
    if (key == PlatformKeyReturn && PlatformKeyIsOnKeypad(message.second))
        named |= GNKeyFlagNumericKeypad;
    // A release types nothing, but its key has the same title.
    bool typed = character != 0 || (up && GNWindowsGetKeyTitleCharacter(key, named) != 0);
    // A press without a character asks for the title of key 0 and so gets none.
    char16_t title = GNWindowsGetKeyTitleCharacter(typed ? key : 0, named);
    // Function keys carry their number in place of a character: F1 gives 1 and F5 gives 5.
    // acceleratorKeyOf reads the same numbering.
    if (key >= PlatformKeyF1 && key < PlatformKeyF1 + 24)
        character = static_cast<char16_t>(key - PlatformKeyF1 + 1);
    int32_t type = up ? GNEventTypeKeyUp
        : PlatformKeyIsRepeat(message.second) ? GNEventTypeKeyRepeat
                                              : GNEventTypeKeyDown;
    flags |= named;
    // Taken after all flags are joined, and masked so that named-key bits do not disturb the next
    // comparison for a modifier key.
    gRememberedFlags = flags & kRememberedFlagsMask;
    // Has to come first, because here the last argument is the function key's number and not the
    // title.
    if (flags & GNKeyFlagFunctionKey)
        return GNEvent::createKeyEvent(type, sequenceOf(0), flags, character);
    if (flags & kNamedKeysWithoutSequence)
        return GNEvent::createKeyEvent(type, sequenceOf(0), flags, title);
    if (character)
        return GNEvent::createKeyEvent(type, sequenceOf(character), flags, title);
    if (up && title)
        return GNEvent::createKeyEvent(type, sequenceOf(0), flags, title);
    // Nothing was typed and no flag from 32 upwards is set, so there is no key worth an event.
    if (flags < 32)
        return nullptr;
    return GNEvent::createKeyEvent(type, sequenceOf(0), flags, title);
}

void startHoverTimerIfNeeded()
{
    // Called for each message that gets past the repeated-move check, so a running timer must be
    // left alone. After a delay of 0 or less no timer exists and the display is asked again next
    // time.
    if (gHoverTimer)
        return;
    gHoverDelay = PlatformDisplay::getDisplay()->getToolTipDelay();
    if (gHoverDelay <= 0)
        return;
    // The timer's period equals the delay, so a resting pointer sees its tip after one to two
    // delays. With 500 ms, a pointer that arrives 200 ms after a tick has waited 300 ms at the
    // next one, too short, and gets the tip at 800 ms.
    gHoverTimer = GNTimer::scheduledTimerWithFunction([](void*) { GNWindowsHoverTimerFired(); }, nullptr,
        gHoverDelay / 1000.0, true);
    // This reference is given back in GNWindowsStopHoverTimer.
    gHoverTimer->retain();
}

// The tip of the view under the point (root-view coordinates), shown
// through the root view.
void showTipOfView(GNRootView* root, GNView* view, GNPoint point)
{
    GNPoint inView = view->convertPointFromView(point, nullptr);
    GNString* text = view->getToolTipForPoint(inView);
    GNRect rect = view->getToolTipRectForPoint(inView);
    // The view answers in its own coordinates, while the root view expects its own. Only the
    // origin is converted; the size stays as the view gave it.
    rect.origin = view->convertPointToView(rect.origin, nullptr);
    if (GNView::areToolTipsEnabled())
        root->showToolTip(text, view->getToolTipLocation(), rect);
}

// The key code of a parsed key equivalent; 0 when it has none.
uint16_t acceleratorKeyOf(char16_t character, int32_t flags)
{
    // The character is the function key's number here, counted from 1, so 5 gives PlatformKeyF1 +
    // 4, which is F5.
    if (flags & GNKeyFlagFunctionKey)
        return static_cast<uint16_t>(PlatformKeyF1 - 1 + character);
    if (character) {
        // A punctuation character is typed on the key that carries it.
        if (uint64_t key = GNWindowsGetKeyForPunctuation(character))
            return static_cast<uint16_t>(key);
        // Any other character serves as the key code itself, so 'S' matches the key whose code is
        // 'S'.
        return character;
    }
    // With the modifier and keypad bits removed, a single named-key flag must remain; a
    // combination of two falls to the default.
    switch (flags & ~(GNKeyFlagCommand | GNKeyFlagShift | GNKeyFlagAlt | GNKeyFlagNumericKeypad)) {
    case GNKeyFlagLeftArrow: return PlatformKeyLeft;
    case GNKeyFlagRightArrow: return PlatformKeyRight;
    case GNKeyFlagUpArrow: return PlatformKeyUp;
    case GNKeyFlagDownArrow: return PlatformKeyDown;
    case GNKeyFlagDelete: return PlatformKeyDelete;
    case GNKeyFlagInsert: return PlatformKeyInsert;
    case GNKeyFlagBackspace: return PlatformKeyBackspace;
    default: return 0;
    }
}

// Walks the menus depth first. The order of the entries counts, because the first match wins in
// GNWindowsTranslateAccelerator and the table is cut at its end.
void collectAccelerators(GNMenu* menu, AcceleratorTable& table)
{
    for (int32_t i = 0; i < menu->getNumberOfItems(); ++i) {
        GNMenuItem* item = menu->getItemAtIndex(i);
        // An item that opens a submenu adds no entry of its own, even if it has a key equivalent.
        if (item->hasSubmenu()) {
            collectAccelerators(item->getSubmenu(), table);
            continue;
        }
        char16_t character = 0;
        int32_t flags = 0;
        if (!item->getKeyEquivalentCharacterAndFlags(&character, &flags))
            continue;
        // Shift alone is not enough. An item with plain F5 or Shift+Delete therefore gets no
        // accelerator.
        if (!(flags & (GNKeyFlagCommand | GNKeyFlagControl | GNKeyFlagAlt)))
            continue;
        uint16_t key = acceleratorKeyOf(character, flags);
        if (!key)
            continue;
        GNAcceleratorEntry entry;
        entry.flags = GNAcceleratorVirtualKey;
        if (flags & GNKeyFlagShift)
            entry.flags |= GNAcceleratorShift;
        if (flags & GNKeyFlagAlt)
            entry.flags |= GNAcceleratorAlt;
        // Command and Control both mean the Control key, so equivalents that differ just in these
        // two become equal entries and the earlier one answers.
        if (flags & (GNKeyFlagCommand | GNKeyFlagControl))
            entry.flags |= GNAcceleratorControl;
        entry.key = key;
        entry.command = static_cast<uint64_t>(item->getCommandIdentifier());
        table.push_back(entry);
    }
}

} // namespace

// The range tests depend on the order of the platform's message kinds: each group must stay
// contiguous between the two kinds named.
bool GNWindowsIsInputMessage(uint32_t kind)
{
    return (kind >= PlatformMessageKindKeyDown && kind <= PlatformMessageKindCharacter)
        || (kind >= PlatformMessageKindSysKeyDown && kind <= PlatformMessageKindSysCharacter)
        || (kind >= PlatformMessageKindMouseMove && kind <= PlatformMessageKindMouseWheel);
}

// Gives the event for the message, or null if it has none. Tip tracking runs even for messages
// without an event, since any message may have to end a tip.
GNEvent* GNWindowsCreateEventForMessage(GNRootView* rootView, const PlatformMessage& message)
{
    GNEvent* event = nullptr;
    if (message.kind >= PlatformMessageKindMouseMove && message.kind <= PlatformMessageKindMouseWheel) {
        GNPoint location { static_cast<float>(message.x), static_cast<float>(message.y) };
        // A move that goes nowhere is dropped before tip tracking as well. The timer's own moves
        // are not affected, because they go straight to GNWindowsTrackToolTip.
        if (message.kind == PlatformMessageKindMouseMove && GNEqualPoints(location, gLastTranslatedLocation))
            return nullptr;
        event = createMouseEventForMessage(message);
        // Clicks and wheel turns are remembered too, so a move reported at the place of a click
        // just made is also dropped.
        gLastTranslatedLocation = location;
    } else if (GNWindowsIsInputMessage(message.kind)) {
        event = createKeyEventForMessage(message);
    }
    startHoverTimerIfNeeded();
    if (gHoverTimer) {
        gWatchedRoot = rootView;
        gWatchedWindow = rootView ? rootView->getWindowHandle() : 0;
        GNWindowsTrackToolTip(rootView, message);
    }
    return event;
}

int32_t GNWindowsGetKeyFlagsForVirtualKey(uint64_t keyCode)
{
    switch (keyCode) {
    case PlatformKeyBackspace: return GNKeyFlagBackspace;
    case PlatformKeyLeft: return GNKeyFlagLeftArrow;
    case PlatformKeyUp: return GNKeyFlagUpArrow;
    case PlatformKeyRight: return GNKeyFlagRightArrow;
    case PlatformKeyDown: return GNKeyFlagDownArrow;
    case PlatformKeyInsert: return GNKeyFlagInsert;
    case PlatformKeyDelete: return GNKeyFlagDelete;
    case PlatformKeyHelp: return GNKeyFlagHelp;
    default: break;
    }
    // Covers the digits and the operators in one range, so the key codes from PlatformKeyNumpad0
    // to PlatformKeyDivide must stay contiguous.
    if (keyCode >= PlatformKeyNumpad0 && keyCode <= PlatformKeyDivide)
        return GNKeyFlagNumericKeypad;
    if (keyCode >= PlatformKeyF1 && keyCode < PlatformKeyF1 + 24)
        return GNKeyFlagFunctionKey;
    return 0;
}

char16_t GNWindowsGetKeyTitleCharacter(uint64_t keyCode, int32_t keyFlags)
{
    // Keypad codes are read as digits and operators only with the keypad flag; PlatformKeyNumpad0
    // + 7 then gives '7'.
    if (keyFlags & GNKeyFlagNumericKeypad) {
        if (keyCode >= PlatformKeyNumpad0 && keyCode <= PlatformKeyNumpad0 + 9)
            return static_cast<char16_t>('0' + keyCode - PlatformKeyNumpad0);
        switch (keyCode) {
        case PlatformKeyMultiply: return '*';
        case PlatformKeyAdd: return '+';
        case PlatformKeySubtract: return '-';
        case PlatformKeyDivide: return '/';
        default: break;
        }
    }
    if (keyCode == PlatformKeyLessGreater)
        return '<';
    // The title is the unshifted character whether or not Shift is down: the semicolon key has the
    // title ';' even while it types ':'.
    for (const PunctuationKey& punctuation : kPunctuationKeys) {
        if (punctuation.key == keyCode)
            return punctuation.plain;
    }
    // Codes of keys without a printed character of their own stay as they
    // are only where they are characters: letters, digits, space and the
    // control keys that type one.
    return keyCode < 0x80 ? static_cast<char16_t>(keyCode) : 0;
}

// Both characters of a key lead to it, so ';' and ':' give PlatformKeySemicolon. 0 means that the
// character is not in the table, and acceleratorKeyOf then uses the character itself.
uint64_t GNWindowsGetKeyForPunctuation(char16_t character)
{
    for (const PunctuationKey& punctuation : kPunctuationKeys) {
        if (punctuation.plain == character || punctuation.shifted == character)
            return punctuation.key;
    }
    return 0;
}

// --- Tool tips ----------------------------------------------------------------------

void GNWindowsTrackToolTip(GNRootView* rootView, const PlatformMessage& message)
{
    PlatformDisplay* display = PlatformDisplay::getDisplay();
    bool isMove = message.kind == PlatformMessageKindMouseMove;
    // Ending a tip comes before the early return below, so a tip also goes away when the pointer
    // is captured or the message has no root view.
    if (tipIsActive() && !isMove && rootView == gTipRoot.get()) {
        // A click or key hides the tip; the tip's view stays known, so that
        // its tip waits until the pointer has been over another view.
        GNRootView::hideCurrentToolTip();
        gTipState = TipState::Suppressed;
        gTipRoot = nullptr;
    } else if (tipIsActive() && (rootView != gTipRoot.get() || !isMove)) {
        // Reached when the message belongs to another root view. The tip is forgotten instead of
        // suppressed, so it may start again when the pointer returns.
        clearTip();
    }
    // While a window holds the pointer capture, as in a drag, no tip starts or appears.
    if (display->getCapture() || !rootView || !rootView->getWindowHandle())
        return;
    GNPoint screen { static_cast<float>(message.x), static_cast<float>(message.y) };
    constexpr uint32_t kButtons = PlatformModifierLeftButton | PlatformModifierRightButton
        | PlatformModifierMiddleButton;
    // Moves with a button held neither start a wait nor change the view that is being tracked.
    if (isMove && !(message.modifiers & kButtons)) {
        GNPoint point = rootView->convertPointFromScreen(screen);
        // Outside the bounds the view is null, which differs from a tracked view and so ends its
        // tip.
        GNView* view = GNPointInRect(point, rootView->getBounds()) ? rootView->hitTest(point) : nullptr;
        if (view != gTipView.get()) {
            // Another view (or none): a suppressed tip may show again.
            clearTip();
        } else if (view) {
            GNPoint inView = view->convertPointFromView(point, nullptr);
            if (!view->getToolTipForPoint(inView)) {
                // The view has no text at this point. Clearing makes the wait begin anew once the
                // pointer reaches a part that has one.
                clearTip();
            } else if (gTipState == TipState::Shown) {
                // Shown again on each move, because text and rectangle may depend on the point
                // within the view.
                showTipOfView(rootView, view, point);
            }
        }
        // After a change of view, clearTip has just left the idle state, so the new view's wait
        // starts with this same message.
        if (!tipIsActive() && gTipState != TipState::Suppressed && view) {
            GNPoint inView = view->convertPointFromView(point, nullptr);
            if (view->getToolTipForPoint(inView)) {
                gTipView = view;
                gTipRoot = rootView;
                gTipState = TipState::Pending;
                // Set once per wait: further moves over the same view find the tip active and do
                // not restart the time.
                gTipWaitStart = PlatformMessageQueue::getTime();
            }
        }
    }
    if (rootView == gTipRoot.get() && gTipState == TipState::Pending && gTipView.get()) {
        GNPoint point = rootView->convertPointFromScreen(screen);
        GNView* view = rootView->hitTest(point);
        // The clock counts seconds and the delay milliseconds: 0.6 s becomes 600, which is enough
        // for a delay of 500.
        double waited = (PlatformMessageQueue::getTime() - gTipWaitStart) * 1000;
        if (waited < gHoverDelay || !view)
            return;
        showTipOfView(rootView, view, point);
        gTipState = TipState::Shown;
    }
}

void GNWindowsHoverTimerFired()
{
    PlatformDisplay* display = PlatformDisplay::getDisplay();
    GNRootView* root = gWatchedRoot.get();
    // The handle is compared with the one remembered, so that a root view which has since changed
    // windows is not used. The window must also be visible and have the focus.
    if (root && root->getWindowHandle() == gWatchedWindow && display->isWindow(gWatchedWindow)
        && display->isWindowVisible(gWatchedWindow) && display->getFocus() == gWatchedWindow) {
        // A move at the pointer's present position. The button bits are removed because the
        // tracker ignores moves with a button held.
        PlatformMessage move { PlatformMessageKindMouseMove, 0, 0, gWatchedWindow, display->getPointerX(),
            display->getPointerY(), display->getModifierState() & ~(PlatformModifierLeftButton
                | PlatformModifierRightButton | PlatformModifierMiddleButton) };
        GNWindowsTrackToolTip(root, move);
        return;
    }
    // The watched window no longer qualifies, so a tip still waiting or showing has to go.
    if (tipIsActive())
        clearTip();
}

void GNWindowsStopHoverTimer()
{
    if (GNTimer* timer = gHoverTimer) {
        // The variable is cleared first, so it never names a timer that has been released. The
        // next translated message may start a new timer and reads the delay afresh.
        gHoverTimer = nullptr;
        timer->invalidate();
        timer->release();
    }
}

// Puts the input state back to its starting values. gTipWaitStart may keep its old value, since
// each new wait sets it.
void GNWindowsResetInputState()
{
    GNWindowsStopHoverTimer();
    clearTip();
    gRememberedFlags = 0;
    gLastTranslatedLocation = GNPoint { 0, 0 };
    gWatchedRoot = nullptr;
    gWatchedWindow = 0;
}

// --- Menu item texts --------------------------------------------------------------

GNString* GNWindowsGetMenuItemText(GNMenuItem* item)
{
    GNString* title = item ? item->getTitle() : nullptr;
    GNString* keyEquivalent = item ? item->getKeyEquivalent() : nullptr;
    char16_t character = 0;
    int32_t flags = 0;
    // Without a usable key equivalent the title is returned unchanged, and a null item gives null.
    if (!title || !keyEquivalent || keyEquivalent->getLength() == 0
        || !item->getKeyEquivalentCharacterAndFlags(&character, &flags))
        return title;
    // Command is pressed with the Control key here (see keyFlagsOf), so the text has to name
    // Control.
    if (flags & GNKeyFlagCommand)
        flags = (flags & ~GNKeyFlagCommand) | GNKeyFlagControl;
    GNString* description = GNEvent::getKeyDescription(character, nullptr, flags, true);
    const int32_t length = description ? description->getLength() : 0;
    if (length == 0)
        return title;
    std::u16string key;
    for (int32_t i = 0; i < length; ++i) {
        char16_t c = description->getCharacterAtIndex(i);
        // Separators become plus signs, but a hyphen at the very end is the key itself:
        // "Ctrl-Shift-S" becomes "Ctrl+Shift+S" and "Ctrl--" becomes "Ctrl+-".
        key.push_back(c == u'-' && i < length - 1 ? u'+' : c);
    }
    return GNString::createWithFormat("%@\t%@", title,
        GNString::createWithCharacters(key.data(), static_cast<int32_t>(key.size())));
}

// --- Accelerators -----------------------------------------------------------------

void GNWindowsBuildAcceleratorTable(GNMenu* menuBar)
{
    auto table = std::make_unique<AcceleratorTable>();
    if (menuBar)
        collectAccelerators(menuBar, *table);
    // Entries from the end of the menu tree are lost first. With 256 menu entries no fixed one
    // fits, and with 253 the first three do.
    if (table->size() > kMaximumAccelerators)
        table->resize(kMaximumAccelerators);
    // These follow the menu's entries, so a menu item with the same keys takes precedence.
    // PlatformKeyF1 + 5 is F6 and PlatformKeyF1 + 3 is F4.
    const GNAcceleratorEntry kFixed[] = {
        { GNAcceleratorVirtualKey | GNAcceleratorControl | GNAcceleratorShift, PlatformKeyTab,
            GNFrameCommandNextWindowBackwards },
        { GNAcceleratorVirtualKey | GNAcceleratorControl, PlatformKeyTab, GNFrameCommandNextWindow },
        { GNAcceleratorVirtualKey | GNAcceleratorControl, PlatformKeyF1 + 5, GNFrameCommandNextWindow },
        { GNAcceleratorVirtualKey | GNAcceleratorShift, PlatformKeyTab, GNFrameCommandPreviousWindow },
        { GNAcceleratorVirtualKey | GNAcceleratorControl, PlatformKeyF1 + 3, GNFrameCommandCloseWindow },
    };
    for (const GNAcceleratorEntry& entry : kFixed) {
        if (table->size() < kMaximumAccelerators)
            table->push_back(entry);
    }
    gTableMenu = menuBar;
    // While accelerators are suspended the new table replaces the parked one, so a rebuild does
    // not switch them on again.
    if (gParkedTable)
        gParkedTable = std::move(table);
    else
        gActiveTable = std::move(table);
}

void GNWindowsDestroyAcceleratorTable()
{
    // A parked table is destroyed in its place, after which resuming has nothing to bring back.
    if (gParkedTable)
        gParkedTable.reset();
    else
        gActiveTable.reset();
    gTableMenu = nullptr;
}

void GNWindowsSuspendAccelerators()
{
    // Moving empties gActiveTable, so a second call does nothing. Suspensions are not counted: one
    // resume ends them all.
    if (gActiveTable)
        gParkedTable = std::move(gActiveTable);
}

void GNWindowsResumeAccelerators()
{
    if (gParkedTable)
        gActiveTable = std::move(gParkedTable);
}

int32_t GNWindowsGetAcceleratorCount()
{
    // The count is 0 while the table is parked, just as when there is none.
    return gActiveTable ? static_cast<int32_t>(gActiveTable->size()) : 0;
}

GNAcceleratorEntry GNWindowsGetAcceleratorAtIndex(int32_t index)
{
    // An index outside the table, or any index while suspended, gives an empty entry.
    if (!gActiveTable || index < 0 || index >= static_cast<int32_t>(gActiveTable->size()))
        return {};
    return (*gActiveTable)[static_cast<size_t>(index)];
}

// Sends the command of the first entry that matches a key press and returns true. A false result
// means that nothing was sent and the message still needs its usual handling.
bool GNWindowsTranslateAccelerator(PlatformWindowHandle target, const PlatformMessage& message)
{
    if (!gActiveTable || !target)
        return false;
    if (message.kind != PlatformMessageKindKeyDown && message.kind != PlatformMessageKindSysKeyDown)
        return false;
    uint8_t flags = GNAcceleratorVirtualKey;
    if (message.modifiers & PlatformModifierShift)
        flags |= GNAcceleratorShift;
    if (message.modifiers & PlatformModifierControl)
        flags |= GNAcceleratorControl;
    if (message.modifiers & PlatformModifierAlt)
        flags |= GNAcceleratorAlt;
    for (const GNAcceleratorEntry& entry : *gActiveTable) {
        // The flags must be equal, not merely included: Control+Shift+S does not set off an entry
        // for Control+S.
        if (entry.key != message.first || entry.flags != flags)
            continue;
        // Copied before anything is sent, because handling a message may rebuild the table and
        // `entry` would then refer to freed memory. For the same reason the loop ends after the
        // first match.
        uint64_t command = entry.command;
        PlatformDisplay* display = PlatformDisplay::getDisplay();
        // The menu bar learns first that one of its commands comes, as when
        // it opens, so that its items are enabled as they should be.
        GNMenu* menuBar = gTableMenu.get();
        // Commands in the frame range come from the fixed entries and not from a menu item, so the
        // menu bar needs no notice of them.
        if (menuBar && (command < GNFrameCommandFirst || command > GNFrameCommandLast))
            display->sendMessage(PlatformMessage { PlatformMessageKindInitMenu, menuBar->getMenuHandle(), 0, target });
        display->sendMessage(PlatformMessage { PlatformMessageKindCommand, command, 1, target });
        return true;
    }
    return false;
}

GNColor* GNWindowsGetSystemColor(int32_t index)
{
    // Red is in the lowest byte: 0x00C08040 gives red 64/255, green 128/255 and blue 192/255. The
    // top byte is ignored.
    uint32_t value = PlatformSystemScheme::getColor(index);
    return GNColor::getColorWithRGB(static_cast<float>(value & 0xFF) / 255, static_cast<float>(value >> 8 & 0xFF) / 255,
        static_cast<float>(value >> 16 & 0xFF) / 255);
}

// --- Clipboard formats -----------------------------------------------------------------

uint32_t GNWindowsGetClipboardFormatForType(GNString* type)
{
    return type ? PlatformClipboard::registerFormat(type->getUTF8String()) : 0;
}

GNString* GNWindowsGetTypeForClipboardFormat(uint32_t format)
{
    std::string name = PlatformClipboard::getFormatName(format);
    // A format without a name has no type to stand for it.
    if (name.empty())
        return nullptr;
    return GNString::createWithBytesAndEncoding(name.data(), static_cast<int32_t>(name.size()), GNStringEncodingUTF8);
}

GNData* GNWindowsGetDataForType(PlatformDataObject* source, GNString* type)
{
    uint32_t format = GNWindowsGetClipboardFormatForType(type);
    if (!format)
        return nullptr;
    // Declared outside the branch so that the clipboard's contents stay alive while `source`
    // points into them.
    std::shared_ptr<PlatformDataObject> contents;
    if (!source) {
        contents = PlatformClipboard::get()->getContents();
        source = contents.get();
    }
    std::vector<uint8_t> block;
    // The clipboard may have given no contents, so `source` can still be null here.
    if (!source || !source->getData(format, &block))
        return nullptr;
    return GNData::createWithBytes(block.data(), static_cast<int64_t>(block.size()));
}

std::vector<uint8_t> GNWindowsGetBytesOfData(GNData* data)
{
    // Null and empty data give the same empty result, and neither is locked.
    if (!data || data->getLength() == 0)
        return {};
    // The pointer from bytes() is used only between lock and unlock; the vector returned is
    // independent of the data object.
    data->lock();
    const auto* bytes = static_cast<const uint8_t*>(data->bytes());
    std::vector<uint8_t> copy(bytes, bytes + data->getLength());
    data->unlock();
    return copy;
}
