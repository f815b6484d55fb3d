#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

// A window of the display service; 0 is no window. Handles are 64 bits wide
// and never reused within a process, so a stale handle finds nothing.
using PlatformWindowHandle = uint64_t;

// One message of a thread's queue: what it is, whom it is for and two
// parameters wide enough for a pointer-sized value each. The display stamps
// the pointer position and the modifier state of the moment the message was
// made, as input messages need them.
struct PlatformMessage {
    uint32_t kind = 0;
    uint64_t first = 0;
    uint64_t second = 0;
    PlatformWindowHandle window = 0;  // 0: a message of the thread itself
    int32_t x = 0;                    // pointer position on the screen
    int32_t y = 0;
    uint32_t modifiers = 0;  // PlatformModifier bits held
};

// Message kinds. The numbers are those the window procedures of the
// framework were written against. What `first` and `second` hold:
enum : uint32_t {
    PlatformMessageKindNull = 0x0000,      // nothing; wakes a waiting loop
    PlatformMessageKindMove = 0x0003,      // sent when a window's place changed; its frame has the place
    PlatformMessageKindSize = 0x0005,      // sent; first: PlatformSizeKind, second: PlatformPackSize
    PlatformMessageKindSetFocus = 0x0007,  // sent; first: the window that lost the focus, or 0
    PlatformMessageKindKillFocus = 0x0008, // sent; first: the window that takes the focus, or 0
    PlatformMessageKindPaint = 0x000F,     // made when the queue is empty; PlatformDisplay::beginPaint
    PlatformMessageKindClose = 0x0010,     // sent by the default handling of the close command
    PlatformMessageKindQuit = 0x0012,      // first: the exit code
    // Posted to a thread by PlatformTerminationSignals: the system or a user
    // asks the program to end (SIGTERM, SIGINT, SIGHUP). first: the signal.
    PlatformMessageKindEndSession = 0x0016,
    PlatformMessageKindKeyDown = 0x0100,   // first: PlatformKey code; second: PlatformKeyParameter
    PlatformMessageKindKeyUp = 0x0101,     // first: PlatformKey code; second: PlatformKeyParameter
    // Made only by PlatformDisplay::translateMessage from a key press that
    // types a character. first: the character's Unicode code point.
    PlatformMessageKindCharacter = 0x0102,
    PlatformMessageKindSysKeyDown = 0x0104,   // as KeyDown, while Alt is held
    PlatformMessageKindSysKeyUp = 0x0105,
    PlatformMessageKindSysCharacter = 0x0106,
    PlatformMessageKindCommand = 0x0111,     // first: command identifier; second: its parameter
    PlatformMessageKindSysCommand = 0x0112,  // sent; first: PlatformSysCommand
    PlatformMessageKindTimer = 0x0113,       // made when the queue is otherwise empty; first: timer identifier
    PlatformMessageKindInitMenu = 0x0116,    // sent before a menu command; first: the menu's handle
    // Pointer messages: the position is the message's x and y (screen).
    PlatformMessageKindMouseMove = 0x0200,
    PlatformMessageKindLeftButtonDown = 0x0201,
    PlatformMessageKindLeftButtonUp = 0x0202,
    PlatformMessageKindLeftButtonDoubleClick = 0x0203,
    PlatformMessageKindRightButtonDown = 0x0204,
    PlatformMessageKindRightButtonUp = 0x0205,
    PlatformMessageKindRightButtonDoubleClick = 0x0206,
    PlatformMessageKindMiddleButtonDown = 0x0207,
    PlatformMessageKindMiddleButtonUp = 0x0208,
    PlatformMessageKindMiddleButtonDoubleClick = 0x0209,
    PlatformMessageKindMouseWheel = 0x020A,  // first: the turn, signed, 120 per notch away from the user
    // Posted to each frame when a volume is mounted or unmounted; first:
    // PlatformDeviceArrival or PlatformDeviceRemoval.
    PlatformMessageKindDeviceChange = 0x0219,
    // Posted to a frame that files were dropped on; first: the drop's
    // number, which PlatformDisplay::takeDroppedFiles answers the files of.
    PlatformMessageKindDropFiles = 0x0233,
    // Posted to a frame by the single-instance channel; first: the request's
    // number, which PlatformInstanceChannel::takeRequest answers the text of.
    PlatformMessageKindOpenRequest = 0x03E8,
};

// What a device-change message reports.
enum : uint64_t {
    PlatformDeviceArrival = 0x8000,
    PlatformDeviceRemoval = 0x8004,
};

// Modifier keys and buttons held (PlatformMessage::modifiers).
enum : uint32_t {
    PlatformModifierShift = 0x01,
    PlatformModifierControl = 0x02,
    PlatformModifierAlt = 0x04,
    PlatformModifierNumLock = 0x08,  // Num Lock is on (a state, not a key held)
    PlatformModifierLeftButton = 0x10,
    PlatformModifierRightButton = 0x20,
    PlatformModifierMiddleButton = 0x40,
};

// What a size message reports.
enum : uint64_t {
    PlatformSizeKindRestored = 0,
    PlatformSizeKindMinimized = 1,
    PlatformSizeKindMaximized = 2,
};

// Commands of a window's system menu and close box.
enum : uint64_t {
    PlatformSysCommandMinimize = 0xF020,
    PlatformSysCommandMaximize = 0xF030,
    PlatformSysCommandClose = 0xF060,
    PlatformSysCommandRestore = 0xF120,
};

// Key codes of key messages: the virtual-key numbers the framework's key
// handling was written against. Letters are their upper-case character,
// digits their character.
enum : uint64_t {
    PlatformKeyBackspace = 0x08,
    PlatformKeyTab = 0x09,
    PlatformKeyReturn = 0x0D,
    PlatformKeyShift = 0x10,
    PlatformKeyControl = 0x11,
    PlatformKeyAlt = 0x12,
    PlatformKeyEscape = 0x1B,
    PlatformKeySpace = 0x20,
    PlatformKeyPageUp = 0x21,
    PlatformKeyPageDown = 0x22,
    PlatformKeyEnd = 0x23,
    PlatformKeyHome = 0x24,
    PlatformKeyLeft = 0x25,
    PlatformKeyUp = 0x26,
    PlatformKeyRight = 0x27,
    PlatformKeyDown = 0x28,
    PlatformKeyInsert = 0x2D,
    PlatformKeyDelete = 0x2E,
    PlatformKeyHelp = 0x2F,
    PlatformKeyClear = 0x0C,    // keypad 5 without Num Lock
    PlatformKeyNumpad0 = 0x60,  // up to keypad 9 at 0x69
    PlatformKeyMultiply = 0x6A,
    PlatformKeyAdd = 0x6B,
    PlatformKeySubtract = 0x6D,
    PlatformKeyDecimal = 0x6E,
    PlatformKeyDivide = 0x6F,
    PlatformKeyF1 = 0x70,  // up to F24 at 0x87
    // The punctuation keys, by the characters they carry on a US keyboard
    // (unshifted / shifted).
    PlatformKeySemicolon = 0xBA,     // ; :
    PlatformKeyPlus = 0xBB,          // = +
    PlatformKeyComma = 0xBC,         // , <
    PlatformKeyMinus = 0xBD,         // - _
    PlatformKeyPeriod = 0xBE,        // . >
    PlatformKeySlash = 0xBF,         // / ?
    PlatformKeyGrave = 0xC0,         // ` ~
    PlatformKeyBracketLeft = 0xDB,   // [ {
    PlatformKeyBackslash = 0xDC,     // \ |
    PlatformKeyBracketRight = 0xDD,  // ] }
    PlatformKeyQuote = 0xDE,         // ' "
    PlatformKeyLessGreater = 0xE2,   // the extra key of European keyboards: < >
    // A key known only by the character an input method made of it (a
    // keysym of another layout, a composed character).
    PlatformKeyTyped = 0xE5,
};

// The `second` parameter of key messages: bit 0 marks an auto-repeat; bit 1
// a key of the numeric keypad, which tells the keypad's Enter from the main
// Return key (they share a key code); the high 32 bits hold the character
// the key types with the modifiers held (0 for none, and on releases),
// which the translate step turns into a character message.
constexpr uint64_t PlatformKeyParameter(bool repeat, char32_t character, bool keypad = false)
{
    return static_cast<uint64_t>(character) << 32 | (keypad ? 2u : 0u) | (repeat ? 1u : 0u);
}
constexpr bool PlatformKeyIsRepeat(uint64_t parameter)
{
    return parameter & 1u;
}
constexpr bool PlatformKeyIsOnKeypad(uint64_t parameter)
{
    return parameter & 2u;
}
constexpr char32_t PlatformKeyCharacter(uint64_t parameter)
{
    return static_cast<char32_t>(parameter >> 32);
}

// Two sizes or coordinates in one parameter: the first in the high 32 bits.
constexpr uint64_t PlatformPackSize(int32_t width, int32_t height)
{
    return static_cast<uint64_t>(static_cast<uint32_t>(width)) << 32 | static_cast<uint32_t>(height);
}
constexpr int32_t PlatformPackedWidth(uint64_t packed)
{
    return static_cast<int32_t>(static_cast<uint32_t>(packed >> 32));
}
constexpr int32_t PlatformPackedHeight(uint64_t packed)
{
    return static_cast<int32_t>(static_cast<uint32_t>(packed));
}

// Where a queue finds paint messages: the display, which keeps the windows'
// update rectangles. Asked on the queue's own thread, without the queue's
// lock, only when no posted message waits.
class PlatformPaintSource {
public:
    virtual ~PlatformPaintSource() = default;
    // A window with a pending update rectangle, or 0.
    virtual PlatformWindowHandle findWindowToPaint() = 0;
};

// A native event loop that a waiting queue must keep running (the GTK
// display's): its events become messages of this queue.
class PlatformEventPump {
public:
    virtual ~PlatformEventPump() = default;
    // Handles what the native loop has, without waiting. With `hasPress`,
    // stops after any round that leaves a button or key press or release in
    // the queue, so that the queue takes it before the loop goes on to
    // lower-priority work such as repainting. Queue's thread.
    virtual void pumpPending(const std::function<bool()>& hasPress) = 0;
    // Waits for native events or a wake-up, at most the time given (-1:
    // without limit). Queue's thread.
    virtual void waitForEvents(int32_t timeoutMilliseconds) = 0;
    // Ends a waitForEvents. Any thread.
    virtual void wake() = 0;
};

// The clock of timers, in seconds.
using PlatformQueueClock = double (*)();

// A per-thread message queue. A thread gets its queue on its first call of
// getCurrentThreadQueue and keeps it until it ends; only that thread peeks and
// waits. Any thread may post to it through postToThread, which finds the queue
// by thread identifier, so no thread ever holds a pointer to another thread's
// queue that could outlive it.
//
// Messages come out in this order: posted messages, oldest first; then a
// pending quit; then a paint message, when the paint source has a window to
// paint; then a timer message, when a timer is due. Paint and timer messages
// are made at the moment they are taken, so they never wait behind other
// messages and never pile up: a timer whose message is taken starts its next
// interval then.
//
// This is the in-process queue: it needs no display, so tests and headless
// runs use it as it is. A display backend that runs its own event loop hangs
// its windows' messages onto the same queues through its event pump.
class PlatformMessageQueue {
public:
    // The calling thread's queue, created on the first call.
    static PlatformMessageQueue* getCurrentThreadQueue();
    // Whether the thread has a queue; never creates one.
    static bool threadHasQueue(uint64_t threadId);
    // Appends the message to the queue of the thread; answers false, posting
    // nothing, when that thread has no queue (it never made one or it ended).
    // Safe from any thread.
    static bool postToThread(uint64_t threadId, const PlatformMessage& message);
    // Replaces the clock of every queue's timers (null: the monotonic clock).
    // Tests step time with it; a wait for a timer that is not due yet then
    // looks at the clock again every few milliseconds.
    static void setClockForTesting(PlatformQueueClock clock);
    // The clock of timers and of time-outs of waits, in seconds: the test
    // clock while one is set.
    static double getTime();

    ~PlatformMessageQueue();
    PlatformMessageQueue(const PlatformMessageQueue&) = delete;
    PlatformMessageQueue& operator=(const PlatformMessageQueue&) = delete;

    uint64_t getThreadId() const { return _threadId; }

    // Appends a message to this queue (the owning thread's own post).
    void post(const PlatformMessage& message);
    // Puts a message before every waiting one: the translate step's
    // character comes right after its key, ahead of the key's release and
    // of any later input already waiting. Owning thread.
    void postNext(const PlatformMessage& message);
    // Asks the owning thread's loop to end: once every message posted before
    // or after has been taken, the next take answers a quit message whose
    // first parameter is the exit code. Later requests replace the code.
    void postQuit(int exitCode);
    // Looks at the next message without waiting; answers false when there
    // is none. With `remove` the message is taken out.
    bool peek(PlatformMessage* message, bool remove);
    // Takes the next message, waiting for one as long as it takes. Answers
    // false when the message taken is the quit message, true otherwise.
    bool wait(PlatformMessage* message);
    // Waits until a message can be taken, without taking it, at most the
    // seconds given (negative: as long as it takes) of the queue's clock;
    // answers whether one can.
    bool waitForMessage(double timeoutSeconds = -1);
    // How many posted messages wait, a pending quit counted as one; paint
    // and timer messages are not counted.
    int getCount();

    // --- Timers -----------------------------------------------------------
    // A timer of this queue that is due every `milliseconds` (0: whenever
    // the queue is otherwise empty), the first time one interval from now.
    // Answers its identifier: never 0, never given out again. Owning thread.
    uint64_t setTimer(uint32_t milliseconds);
    // False when there is no such timer. Owning thread.
    bool killTimer(uint64_t identifier);
    bool hasTimer(uint64_t identifier);

    // The paint source and the native event pump; null removes them. They
    // must outlive their installation. Owning thread.
    void setPaintSource(PlatformPaintSource* source);
    void setEventPump(PlatformEventPump* pump);

private:
    explicit PlatformMessageQueue(uint64_t threadId);
    friend struct PlatformMessageQueueRegistry;

    struct Timer {
        double interval = 0;  // seconds
        double due = 0;
    };

    void enqueue(const PlatformMessage& message, bool first);
    // The caller holds the mutex.
    bool takePostedLocked(PlatformMessage* message, bool remove);
    bool takeTimerLocked(PlatformMessage* message, bool remove);
    // Seconds until the next timer is due (0 when one is), or -1 without
    // timers. The caller holds the mutex.
    double secondsToNextTimerLocked();
    bool findPaint(PlatformMessage* message);
    // One attempt to take or look at a message, paint and timers included.
    bool take(PlatformMessage* message, bool remove);

    uint64_t _threadId;
    std::mutex _mutex;
    std::condition_variable _arrived;
    std::deque<PlatformMessage> _messages;
    bool _quitPending = false;
    int _quitCode = 0;
    std::map<uint64_t, Timer> _timers;
    PlatformPaintSource* _paintSource = nullptr;
    PlatformEventPump* _pump = nullptr;  // guarded by the mutex: posters wake it
};
