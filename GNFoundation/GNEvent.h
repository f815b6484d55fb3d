#pragma once

#include "GNFoundation/GNGeometry.h"
#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>

class GNRunLoopObserver;
class GNString;

// The event types the end-of-event pass tells apart.
enum GNEventType : int32_t {
    GNEventTypeNone = 0,
    GNEventTypeMouseDown = 1,
    GNEventTypeKeyDown = 2,
    GNEventTypeTimer = 3,
    GNEventTypeMouseMoved = 5,
    GNEventTypeMouseUp = 6,
};

// One record of user input, and the event loop's global state that the
// foundation needs: the run-loop observer lists of the ten stages and the
// end-of-event pass. The event class belongs with the user-interface library;
// it lives in the foundation for now because run-loop observers and the
// distributed notification center need the pass and the wake-up relay below.
// User-interface thread only, except where said.
class GNEvent : public GNObject {
    GN_DECLARE_CLASS(GNEvent)
public:
    // New autoreleased events.
    static GNEvent* createMouseEvent(int32_t type, float x, float y, int32_t clickCount, int32_t button,
        int32_t flags);
    // The key sequence is retained.
    static GNEvent* createKeyEvent(int32_t type, GNString* keySequence, int32_t flags, char16_t keyTitleCharacter);
    // The one event of type GNEventTypeTimer handed to the end-of-event pass
    // after a timer fires; kept for the life of the process.
    static GNEvent* getTimerEvent();
    // Where the last mouse press, move or release that went through the
    // end-of-event pass happened; (0, 0) before the first.
    static GNPoint getLastMouseLocation();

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

protected:
    void releaseObjects() override;

private:
    int32_t _type = GNEventTypeNone;
    int32_t _keyFlags = 0;
    GNRef<GNString> _keySequence;
    GNPoint _mouseLocation { -1, -1 };
    int32_t _mouseButton = 1;
    int32_t _clickCount = 1;
    char16_t _keyTitleCharacter = 0;
};

// What the end-of-event pass asks of the application. The application shell
// installs its own; until then every step does nothing and no panel or modal
// window runs.
class GNEventHost {
public:
    virtual ~GNEventHost() = default;
    virtual void performIdleTasks() { }
    virtual void updateWindows() { }
    virtual void finishPass() { }
    virtual bool isPanelOrModalWindowRunning() { return false; }
};

// Not owned; null goes back to the steps that do nothing.
void GNEventSetHost(GNEventHost* host);

// The end-of-event pass of the user-interface thread, after each event (or
// with null when there is none). It records the location of mouse presses,
// moves and releases and, unless it is already running, fires the stages
// around the idle steps:
//   0, the application's idle step, 1;
//   2, the default notification center's queue, 3 (only when it has some);
//   4, 5, the window update, 6;
// and then, unless a panel or modal window runs:
//   with no event: the current autorelease pool is drained (when there is
//   one) and the closing step runs, without stages;
//   after an ordinary event (neither a mouse press or move nor a timer):
//   7, the drain, 8 (only when there is a pool), then 9 and the closing step.
// Each idle step runs inside a handler frame that logs and goes on.
void GNEventFinishEvent(GNEvent* event);

// The wake-up relay. Other threads cannot run the pass themselves: they post
// a command to the user-interface thread's message queue, and its loop hands
// the command to GNEventHandleRelayCommand.
enum : uint64_t {
    // Post, at once, the notification whose name the command carries, with
    // the default center as sender; then run the pass.
    GNEventRelayCommandPostNotification = 1031,
    // Run the pass.
    GNEventRelayCommandFinishEvent = 1032,
};

// From any thread: asks the user-interface thread (the thread whose record
// is marked as such) to run the pass. Answers false when there is no such
// thread or it has no message queue.
bool GNEventRequestFinishEvent();
// From any thread: asks the user-interface thread to post the notification
// named by the 8-bit text and run the pass. The text is copied: the message
// carries a token for the copy, never a pointer into the caller's memory.
bool GNEventRequestNotification(const char* name);
// On the user-interface thread: runs a relay command. Answers false for any
// other command identifier.
bool GNEventHandleRelayCommand(uint64_t commandIdentifier, uint64_t parameter);
