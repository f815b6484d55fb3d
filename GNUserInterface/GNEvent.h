#pragma once

#include "GNFoundation/GNGeometry.h"
#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>

class GNCoder;
class GNRunLoopObserver;
class GNString;

// Event types.
enum GNEventType : int32_t {
    GNEventTypeNone = 0,
    GNEventTypeMouseDown = 1,
    GNEventTypeKeyDown = 2,
    GNEventTypeTimer = 3,
    GNEventTypeFlagsChanged = 4,
    GNEventTypeMouseMoved = 5,
    GNEventTypeMouseUp = 6,
    GNEventTypeScrollWheel = 7,
    GNEventTypeKeyRepeat = 8,
    GNEventTypeKeyUp = 9,
    // Makes the end-of-event pass hand its last steps to a 0.1-second timer.
    GNEventTypeDeferredPass = 13,
    GNEventTypeCharacter = 14,
};

// Key flags, one bit each.
enum : int32_t {
    GNKeyFlagCommand = 0x02,  // set by the Control key
    GNKeyFlagShift = 0x04,
    GNKeyFlagAlt = 0x08,
    GNKeyFlagControl = 0x10,  // produced only by key descriptions
    GNKeyFlagNumericKeypad = 0x20,
    GNKeyFlagHelp = 0x40,
    GNKeyFlagFunctionKey = 0x80,  // the function-key number is the key title character
    GNKeyFlagLeftArrow = 0x100,
    GNKeyFlagRightArrow = 0x200,
    GNKeyFlagUpArrow = 0x400,
    GNKeyFlagDownArrow = 0x800,
    GNKeyFlagDelete = 0x1000,
    GNKeyFlagInsert = 0x2000,
    GNKeyFlagBackspace = 0x4000,
    GNKeyFlagRightMouseDown = 0x40000000,
};

// One record of user input, and the event loop's global state: the current
// event, the last mouse location, the run-loop observer lists of the ten
// stages and the end-of-event pass. User-interface thread only.
class GNEvent : public GNObject {
    GN_DECLARE_CLASS(GNEvent)
public:
    // New autoreleased events.
    static GNEvent* createMouseEvent(int32_t type, float x, float y, int32_t clickCount, int32_t button,
        int32_t flags);
    // A wheel notch (type GNEventTypeScrollWheel): +5 away from the user,
    // -5 towards the user; axis 0 is the vertical wheel.
    static GNEvent* createWheelEvent(float x, float y, int32_t delta, int32_t axis, int32_t flags);
    // The key sequence is retained.
    static GNEvent* createKeyEvent(int32_t type, GNString* keySequence, int32_t flags, char16_t keyTitleCharacter);
    // A change of the modifier keys, at the last mouse location.
    static GNEvent* createFlagsChangedEvent(int32_t flags);
    // A key-down event without key sequence whose flags and key title
    // character are read from the description (title 0 when it cannot be
    // read; the flags found before the failure stay).
    static GNEvent* getKeyEventForKeyDescription(GNString* description);
    // The one event of type GNEventTypeTimer handed to the end-of-event pass
    // after a timer fires; kept for the life of the process.
    static GNEvent* getTimerEvent();
    // Where the last mouse press, move or release that went through the
    // end-of-event pass happened; (0, 0) before the first.
    static GNPoint getLastMouseLocation();

    // The event being dispatched (retained), or null; the root view sets it
    // around each dispatch.
    static GNEvent* getCurrentEvent();
    static void setCurrentEvent(GNEvent* event);
    // GNEventTypeNone without a current event.
    static int32_t getCurrentEventType();

    // The text of a key: the modifier words "Command-", "Control-", "Alt-",
    // "Shift-" in that order, then the key ("A", "F5", "Left", "Return",
    // "Escape", ...), then " (Num)" for keypad keys. Localized words come
    // from the string table "Keyboard". Autoreleased.
    static GNString* getKeyDescription(char16_t keyTitleCharacter, GNString* keySequence, int32_t flags,
        bool localized);
    // Reads a key description ("Command-Shift-S", "F12", "Return (Num)"):
    // the modifier words in any order, " (Num)" anywhere, then the key.
    // Every key name the writer produces is understood ("Esc" as well as
    // "Escape").
    // False, with the outputs left at what was found before the failure,
    // when it cannot be read; a key part it does not know is logged.
    static bool createKeyEventWithKeyDescription(GNString* description, char16_t* keyCharacter, int32_t* flags);

    // The register and unregister hooks of run-loop observers: an observer
    // goes into (or out of) the list of its observed stage. The ten lists are
    // created together with the first registration.
    static void addRunLoopObserver(GNRunLoopObserver* observer);
    static void removeRunLoopObserver(GNRunLoopObserver* observer);
    // Fires every observer of the stage, the last registered first. Each
    // observer fires inside a handler frame that logs and goes on.
    static void fireRunLoopObservers(GNEvent* event, int32_t stage);

    int32_t getType() const { return _type; }
    int32_t getKeyFlags() const { return _keyFlags; }
    GNString* getKeySequence() const { return _keySequence; }
    GNPoint getMouseLocation() const { return _mouseLocation; }
    int32_t getMouseButton() const { return _mouseButton; }
    int32_t getClickCount() const { return _clickCount; }
    char16_t getKeyTitleCharacter() const { return _keyTitleCharacter; }
    int32_t getMouseWheelAxis() const { return _mouseWheelAxis; }
    int32_t getMouseWheelDelta() const { return _mouseWheelDelta; }
    GNString* getLocalizedKeyDescription();
    GNString* getUnlocalizedKeyDescription();

    // Key events are equal when their flags match and, for keys that are
    // not named keys, their characters match: the key sequences when both
    // have characters, else the title characters ignoring case. Equality is
    // symmetric and agrees with getHash, since shortcut tables use events as
    // dictionary keys. Key repeats and releases equal only themselves.
    bool isEqual(GNObject* other) override;
    GNHash getHash() override;
    // The base description, "eventType:%d" and "clickCount:%d".
    GNString* getObjectDescription() override;
    // Binary archives, class version 1: the object's part, the type, and for
    // key-down events the flags, the key sequence and the key title
    // character (which version 0 lacks).
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;

protected:
    void releaseObjects() override;

private:
    int32_t _type = GNEventTypeNone;
    int32_t _keyFlags = 0;
    GNRef<GNString> _keySequence;
    int32_t _mouseWheelAxis = 0;
    GNPoint _mouseLocation { -1, -1 };
    int32_t _mouseWheelDelta = 0;
    int32_t _mouseButton = 1;
    int32_t _clickCount = 1;
    char16_t _keyTitleCharacter = 0;
};

// The end-of-event pass of the user-interface thread, after each event (or
// with null when there is none). It records the location of mouse presses,
// moves and releases and, unless it is already running, fires the stages
// around the application's idle steps (each step only when an application
// exists):
//   0, the application's idle step, 1;
//   2, the default notification center's queue, 3 (only when it has some);
//   unless the event is a deferred pass: 4, 5, the window update, 6;
// and then, unless a panel, an alert or a modal window runs:
//   with no event: the current autorelease pool is drained (when there is
//   one) and the closing step runs, without stages;
//   after an ordinary event (neither a mouse press or move, nor a timer,
//   nor a deferred pass): 7, the drain, 8 (only when there is a pool), then
//   9 and the closing step; a pending deferred pass is dropped.
// A deferred-pass event instead schedules the deferred pass 0.1 seconds
// later (the window update, the drain of the pool that was current when the
// event came, and the closing step, without stages), replacing one that is
// pending. Each step runs inside a handler frame that
// logs and goes on.
void GNEventFinishEvent(GNEvent* event);

// The user-interface side of the wake-up relay of other threads (the
// foundation's GNRequestFinishEvent and GNRequestNotification): runs a relay
// command that a window procedure or the message loop took. Answers false
// for any other command identifier.
bool GNEventHandleRelayCommand(uint64_t commandIdentifier, uint64_t parameter);
