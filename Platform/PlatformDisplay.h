#pragma once

#include "Platform/PlatformMessageQueue.h"
#include "Platform/PlatformSurface.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class PlatformCanvas;
class PlatformDragAndDrop;

// The cursors the layer draws itself.
enum : int32_t {
    PlatformCursorArrow = 0,
    PlatformCursorImage = 1,  // made from an image (setCursorImage)
    PlatformCursorWait = 32514,
};

// The kinds of window of the display service.
enum class PlatformWindowKind {
    // A decorated window of its own on the screen: title bar and border come
    // from the window system.
    TopLevel,
    // The application's frame: a top-level window whose client area holds a
    // menu-bar strip at its top (drawn by the framework) and, below it, the
    // area of child windows.
    Frame,
    // A window inside its frame's area of child windows. The layer draws its
    // border and its caption (title and close box) and keeps one child of
    // each frame active.
    Child,
    // An undecorated window above the others: floating panels and the
    // framework's own pop-up menus.
    Popup,
    // An undecorated utility window above the others that never takes the
    // keyboard focus: the window that had the focus keeps it (tool palettes).
    Palette,
};

// Style flags of a window, as the framework's window styles ask for them.
enum : uint32_t {
    PlatformWindowStyleResizable = 0x01,    // the user may resize it
    PlatformWindowStyleMinimizeBox = 0x02,  // the user may minimise it
    PlatformWindowStyleMaximizeBox = 0x04,  // the user may maximise it
    PlatformWindowStyleCloseDisabled = 0x08,  // the close box is greyed
    PlatformWindowStyleToolWindow = 0x10,   // a tool window (a panel of the application)
    PlatformWindowStyleDialogFrame = 0x20,  // a dialog border instead of a sunken client edge
};

enum class PlatformShowState {
    Normal,
    Minimized,
    Maximized,
};

// The margins that border and title bar add around a client area.
struct PlatformWindowInsets {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

struct PlatformPixelSize {
    int32_t width = 0;
    int32_t height = 0;
};

// The framework's window procedure: answers true when it handled the message
// (the layer's default handling is then skipped).
using PlatformWindowProcedure = std::function<bool(const PlatformMessage& message)>;

// The display service: windows of the four kinds, each with a backing store
// (a surface that painting draws into, which can be read back and scrolled)
// and a client area at a place on the screen (a child window's place is in
// its frame's area of child windows). Two backends, chosen at run time:
// "headless" keeps the windows off-screen on a fixed virtual 1920 x 1080
// screen; "gtk" shows them in GTK 3 windows.
//
// Messages: the display sends window messages (size, focus, system commands,
// close) synchronously to the framework's window procedure, posts input
// (pointer, keys) to the user-interface thread's queue, and makes paint
// messages for windows with an update rectangle when that queue is empty.
// Input comes from the window system, or, scripted, from the input
// operations below (the headless backend's only source). User-interface
// thread only.
class PlatformDisplay : public PlatformPaintSource {
public:
    // The process's display, made on the first call: the backend named by
    // GN_DISPLAY ("headless" or "gtk"); without it, GTK when a display server
    // can be reached, else headless. A GTK backend that cannot open its
    // display falls back to headless.
    static PlatformDisplay* getDisplay();
    // Replaces the process's display by a new one of the named backend;
    // null (and the old display kept) when that backend cannot start. Every
    // window of the old display is gone.
    static PlatformDisplay* useBackend(const char* name);

    ~PlatformDisplay() override;
    PlatformDisplay(const PlatformDisplay&) = delete;
    PlatformDisplay& operator=(const PlatformDisplay&) = delete;

    // "headless" or "gtk".
    virtual const char* getName() const = 0;
    virtual int32_t getScreenWidth() const = 0;
    virtual int32_t getScreenHeight() const = 0;
    // The part of the screen that windows should keep to; the whole screen
    // unless the window system reserves some of it.
    virtual PlatformPixelRect getWorkArea() const;
    virtual int32_t getMonitorCount() const;
    // Sounds the default beep; the headless backend counts them.
    virtual void beep();
    int32_t getBeepCount() const { return _beepCount; }
    // Whether anyone answers a question shown now: on a window system the
    // person in front of it; on the headless display only a test's script,
    // once it has said it answers (a program without a display would wait
    // for ever).
    virtual bool canBeAnswered() const { return true; }
    // The headless display's script answers the questions shown from now
    // on; the window system's display ignores it.
    void setAnswersScripted(bool scripted) { _answersScripted = scripted; }

    // --- Windows ----------------------------------------------------------
    // A hidden top-level window whose client area has its top-left corner at
    // (x, y) of the screen; its backing store is cleared to opaque white. 0
    // when the size is not positive.
    PlatformWindowHandle createWindow(int32_t x, int32_t y, int32_t width, int32_t height, const std::string& title);
    // A hidden window of the kind. A child needs a frame as parent and its
    // frame is in the coordinates of that frame's area of child windows; 0
    // without one, or when the size is not positive.
    PlatformWindowHandle createWindowOfKind(PlatformWindowKind kind, PlatformWindowHandle parent, PlatformPixelRect frame,
        const std::string& title);
    // Destroying a frame destroys its children first.
    void destroyWindow(PlatformWindowHandle window);
    bool isWindow(PlatformWindowHandle window) const;
    PlatformWindowKind getWindowKind(PlatformWindowHandle window) const;
    // The frame of a child window, else 0.
    PlatformWindowHandle getParentWindow(PlatformWindowHandle window) const;
    PlatformWindowInsets getWindowInsets(PlatformWindowHandle window) const;
    // The margins a window of the kind gets on this backend.
    virtual PlatformWindowInsets getInsetsOfKind(PlatformWindowKind kind) const;
    bool setWindowStyle(PlatformWindowHandle window, uint32_t style);
    uint32_t getWindowStyle(PlatformWindowHandle window) const;

    // The client area: position (screen, or the frame's child area for a
    // child) and size; false for no window.
    bool getWindowFrame(PlatformWindowHandle window, PlatformPixelRect* frame) const;
    // Moves and resizes the client area. A new size gets a new backing store
    // that keeps the pixels both sizes share (the rest white), a size
    // message, and an update rectangle over the whole client area.
    bool setWindowFrame(PlatformWindowHandle window, PlatformPixelRect frame);
    bool setWindowTitle(PlatformWindowHandle window, const std::string& title);
    std::string getWindowTitle(PlatformWindowHandle window) const;
    // Showing a window that was hidden gives it an update rectangle over its
    // whole client area.
    bool showWindow(PlatformWindowHandle window, bool visible);
    bool isWindowVisible(PlatformWindowHandle window) const;
    // Minimised windows are not drawn; a maximised child fills its frame's
    // area of child windows; Normal brings the frame of before back. Each
    // change sends a size message.
    bool setShowState(PlatformWindowHandle window, PlatformShowState state);
    PlatformShowState getShowState(PlatformWindowHandle window) const;
    // What the user may resize the client area to; 0 leaves a bound open.
    bool setSizeLimits(PlatformWindowHandle window, PlatformPixelSize minimum, PlatformPixelSize maximum);

    // --- Frames ---------------------------------------------------------------
    // The height of the menu-bar strip at the top of a frame's client area.
    bool setMenuBarHeight(PlatformWindowHandle frame, int32_t height);
    int32_t getMenuBarHeight(PlatformWindowHandle frame) const;
    // The area of child windows in the frame's client coordinates.
    bool getChildArea(PlatformWindowHandle frame, PlatformPixelRect* area) const;
    // The frame's children, front first.
    std::vector<PlatformWindowHandle> getChildWindows(PlatformWindowHandle frame) const;
    // The frame's active child, or 0.
    PlatformWindowHandle getActiveChild(PlatformWindowHandle frame) const;
    // Activates the visible child after `child` in the frame's order (the
    // frontmost when `child` is the last or 0); false when there is none.
    bool activateNextChild(PlatformWindowHandle frame, PlatformWindowHandle child);

    // --- Order, activation and focus ------------------------------------------
    // Windows of the screen (and children inside their frame) are ordered
    // front to back. A window of the screen brought to the front keeps the
    // windows that belong to it (setWindowOwner) in front of it, in their
    // order, as a window manager keeps them; without one, raising the frame
    // would bury them.
    bool bringToFront(PlatformWindowHandle window);
    bool sendToBack(PlatformWindowHandle window);
    // Brings the window to the front; a child also becomes its frame's
    // active child. Then the window takes the keyboard focus; a frame
    // passes it on to its active child while that child is shown, as the
    // window system does when the frame is activated.
    bool activateWindow(PlatformWindowHandle window);
    // Moves the keyboard focus, sending the old window a kill-focus and the
    // new one a set-focus message; null takes the focus from every window.
    bool setFocus(PlatformWindowHandle window);
    PlatformWindowHandle getFocus() const { return _focus; }
    // A disabled window (or a child of a disabled frame) is not activated,
    // raised, focused or closed by a press, nor focused by the window
    // system, as a modal window's owner is not while the modal loop runs;
    // its messages still come, for the loop to refuse. Windows start
    // enabled.
    bool setWindowEnabled(PlatformWindowHandle window, bool enabled);
    bool isWindowEnabled(PlatformWindowHandle window) const;
    // The window of the screen that a window of the screen belongs to (a
    // modal window's owner while its loop runs): the window system keeps it
    // above its owner. 0 clears it. False, and nothing changes, for a child
    // on either side, an unknown owner, or an owner that is the window or
    // belongs to it. Destroying the owner clears it.
    bool setWindowOwner(PlatformWindowHandle window, PlatformWindowHandle owner);
    PlatformWindowHandle getWindowOwner(PlatformWindowHandle window) const;
    // The windows of the screen (no children), front first.
    const std::vector<PlatformWindowHandle>& getScreenWindows() const { return _order; }
    // While a window has captured the pointer, every pointer message goes to
    // it. Without a capture, the window that took a press keeps the pointer
    // until the last button is released, wherever the pointer goes
    // meanwhile, as the window system's implicit grab has it.
    void setCapture(PlatformWindowHandle window);
    void releaseCapture();
    PlatformWindowHandle getCapture() const { return _capture; }

    // --- Painting ---------------------------------------------------------------
    // Null for no window. A resize replaces the backing store, so holders
    // ask again after one.
    std::shared_ptr<PlatformSurface> getBackingStore(PlatformWindowHandle window) const;
    // The shown window takes the new pixels of the rectangle (client
    // coordinates) from the backing store.
    bool invalidateRect(PlatformWindowHandle window, PlatformPixelRect rect);
    // Moves the backing store's pixels inside the rectangle by (dx, dy) and
    // shows the result. The parts the move uncovered, which the framework
    // must paint again, go to `uncovered` when given (at most
    // kMaximumUncoveredRects; nothing is added to the update rectangle).
    static constexpr size_t kMaximumUncoveredRects = 64;
    bool scrollRect(PlatformWindowHandle window, PlatformPixelRect rect, int32_t dx, int32_t dy,
        std::vector<PlatformPixelRect>* uncovered = nullptr);
    // Adds the rectangle to the window's update rectangle, the part that the
    // framework must paint again; the queue then makes a paint message.
    bool requestPaint(PlatformWindowHandle window, PlatformPixelRect rect);
    // The update rectangle; false when there is none.
    bool getUpdateRect(PlatformWindowHandle window, PlatformPixelRect* rect) const;
    // Takes the update rectangle (false when there is none) and clears it.
    bool beginPaint(PlatformWindowHandle window, PlatformPixelRect* rect);
    // The window as shown: a frame with its children, their borders and
    // captions drawn over its area of child windows; any other window its
    // backing store. Null for no window.
    std::shared_ptr<PlatformSurface> composeWindow(PlatformWindowHandle window);
    // Writes the window as shown as a PNG file.
    bool captureWindow(PlatformWindowHandle window, const char* path);

    // Client-area coordinates to screen coordinates and back.
    bool clientToScreen(PlatformWindowHandle window, int32_t* x, int32_t* y) const;
    bool screenToClient(PlatformWindowHandle window, int32_t* x, int32_t* y) const;
    // The window whose client area holds the screen point (the frontmost;
    // a child before its frame), or 0.
    PlatformWindowHandle getWindowAtPoint(int32_t x, int32_t y) const;

    // --- Messages ---------------------------------------------------------------
    void setWindowProcedure(PlatformWindowProcedure procedure);
    // Calls the window procedure at once; what it leaves unhandled gets the
    // layer's default handling (the close command sends the close message,
    // the minimise, maximise and restore commands change the show state, the
    // first two only for a window with that box).
    // Answers whether anything handled it.
    bool sendMessage(const PlatformMessage& message);
    // What a message loop does with a message it took: window messages go to
    // sendMessage; answers false for messages of the thread.
    bool dispatchMessage(const PlatformMessage& message);
    // Posts to the calling thread's queue, stamped with the pointer position
    // and the modifier state.
    void postMessage(PlatformMessage message);
    // The translate step of a message loop: a key press that types a
    // character posts the character message (the system form while Alt is
    // held) with the key message's stamps, ahead of every waiting message; with Control or Alt (not both)
    // a key gives a command and no character. Answers whether it posted.
    // Nothing else makes character messages, so a loop that takes key
    // messages without translating them (a tracking loop) sees none.
    bool translateMessage(const PlatformMessage& message);
    PlatformWindowHandle findWindowToPaint() override;

    // --- Input ---------------------------------------------------------------
    // The pointer position on the screen and the modifier keys and buttons
    // held, as the last input left them.
    int32_t getPointerX() const { return _pointerX; }
    int32_t getPointerY() const { return _pointerY; }
    uint32_t getModifierState() const { return _modifiers; }
    // Scripted input, and the road by which a backend's own input enters:
    // pointer messages go to the capturing window, else to the window under
    // the pointer; a press activates the window it lands in first. Key
    // messages go to the window with the focus (a Character message follows
    // a key press that gives a character). A press on a child's close box
    // sends the close command instead.
    void setModifierState(uint32_t modifiers);
    void movePointer(int32_t x, int32_t y);
    // Button 1 left, 2 right, 3 middle.
    void pressButton(int32_t button, bool doubleClick = false);
    void releaseButton(int32_t button);
    // A turn of the wheel: 120 per notch away from the user, negative
    // towards the user.
    void turnWheel(int32_t delta);
    // The character is what the key types with Shift as held, Control and
    // Alt left out; it rides on the key message for the translate step.
    // A key of the numeric keypad says so (the keypad's Enter has the main
    // Return key's code).
    void pressKey(uint64_t keyCode, char32_t character = 0, bool repeat = false, bool keypad = false);
    void releaseKey(uint64_t keyCode, bool keypad = false);
    // Whether the key is held down, as the last input left it.
    bool isKeyDown(uint64_t keyCode) const { return _keysHeld.count(keyCode) != 0; }
    // Files dropped on a frame: the list waits under a new number, and a
    // drop message with it goes to the frame. Nothing for an empty list or
    // a window that is no frame; answers whether the message was posted.
    bool dropFiles(PlatformWindowHandle frame, const std::vector<std::string>& paths);
    // The files of a drop, once: a second call, or an unknown number, gets
    // an empty list.
    std::vector<std::string> takeDroppedFiles(uint64_t drop);
    // The drag and drop over this display's windows.
    PlatformDragAndDrop& getDragAndDrop() { return *_dragAndDrop; }
    // A volume was mounted (true) or unmounted: every frame gets a
    // device-change message.
    void announceVolumeChange(bool mounted);

    // --- Cursor and tool tip ----------------------------------------------------
    // The cursor shown over the layer's windows: PlatformCursorArrow (0),
    // PlatformCursorWait, or the identifier of one of the application's
    // cursors (shown as the arrow).
    void setCursor(int32_t cursor);
    int32_t getCursor() const { return _cursor; }
    // A cursor made from an image's pixels with its hot spot (a pixel of the
    // image; moved inside it when it lies outside); a null image shows the
    // arrow. The same image and hot spot again change nothing.
    void setCursorImage(std::shared_ptr<PlatformSurface> image, int32_t hotX, int32_t hotY);
    const std::shared_ptr<PlatformSurface>& getCursorImage() const { return _cursorImage; }
    int32_t getCursorHotX() const { return _cursorHotX; }
    int32_t getCursorHotY() const { return _cursorHotY; }
    // The one tool-tip window of the process: an undecorated pop-up with the
    // text, its top-left corner at the screen point. Showing again moves it
    // and replaces the text.
    void showToolTip(const std::string& text, int32_t x, int32_t y);
    void hideToolTip();
    // The tool-tip window while it is shown, else 0.
    PlatformWindowHandle getToolTipWindow() const { return _toolTipWindow; }
    const std::string& getToolTipText() const { return _toolTipText; }
    // How long the pointer rests before a tool tip shows, in milliseconds.
    virtual int32_t getToolTipDelay() const;

    // The user's resize of a client area, within the window's size limits.
    bool resizeByUser(PlatformWindowHandle window, int32_t width, int32_t height);
    // The user's click on the close box: the close command goes to the window.
    bool closeByUser(PlatformWindowHandle window);

    // Becoming the process's display: the queue of the calling thread (the
    // user-interface thread) asks this display for paint messages, and a
    // backend with a native event loop hangs it onto the queue. Leaving
    // undoes it.
    virtual void attachToQueue(PlatformMessageQueue* queue);
    virtual void detachFromQueue(PlatformMessageQueue* queue);

    // The X11 window id of a shown window (for plug-in editors), 0 when there
    // is none.
    virtual uint64_t getNativeWindowId(PlatformWindowHandle window);
    // Handles what the window system has sent, without waiting.
    virtual void processPendingEvents();
    // Has a shown window put its backing store on the screen, handling the
    // window system's events until it has or the time-out has passed;
    // answers whether it has. Off-screen windows show their backing store
    // as it is: at once true.
    virtual bool waitForPaint(PlatformWindowHandle window, double timeoutSeconds);

protected:
    bool answersScripted() const { return _answersScripted; }
    PlatformDisplay();

    struct WindowRecord {
        PlatformWindowKind kind = PlatformWindowKind::TopLevel;
        PlatformWindowHandle parent = 0;
        PlatformWindowHandle owner = 0;  // a window of the screen, for one of the screen
        std::vector<PlatformWindowHandle> children;  // front first
        PlatformWindowHandle activeChild = 0;
        PlatformPixelRect frame;
        PlatformPixelRect normalFrame;  // the frame to come back to from minimised or maximised
        std::string title;
        bool visible = false;
        bool enabled = true;
        PlatformShowState showState = PlatformShowState::Normal;
        uint32_t style = 0;
        int32_t menuBarHeight = 0;
        PlatformPixelSize minimumSize;
        PlatformPixelSize maximumSize;
        bool hasUpdate = false;
        PlatformPixelRect updateRect;
        std::shared_ptr<PlatformSurface> backingStore;
        void* native = nullptr;  // the backend's own window
    };

    // The cursor changed (getCursor answers the new one).
    virtual void cursorChanged();

    // Backend hooks, called after the record has changed.
    virtual void windowCreated(PlatformWindowHandle window, WindowRecord& record);
    virtual void windowDestroyed(PlatformWindowHandle window, WindowRecord& record);
    virtual void windowFrameChanged(PlatformWindowHandle window, WindowRecord& record, bool resized);
    virtual void windowTitleChanged(PlatformWindowHandle window, WindowRecord& record);
    virtual void windowVisibilityChanged(PlatformWindowHandle window, WindowRecord& record);
    virtual void windowInvalidated(PlatformWindowHandle window, WindowRecord& record, PlatformPixelRect rect);
    virtual void windowOrderChanged(PlatformWindowHandle window, WindowRecord& record);
    virtual void windowLimitsChanged(PlatformWindowHandle window, WindowRecord& record);
    virtual void windowOwnerChanged(PlatformWindowHandle window, WindowRecord& record);

    WindowRecord* findRecord(PlatformWindowHandle window);
    const WindowRecord* findRecord(PlatformWindowHandle window) const;
    // Ends every window; backends call it from their destructors, while
    // their hooks still work.
    void destroyAllWindows();
    // The frame of a child (or the window itself) whose native window shows it.
    PlatformWindowHandle getShowingWindow(PlatformWindowHandle window) const;
    // A child's outer rectangle (client area and the border and caption the
    // layer draws) in its frame's client coordinates.
    PlatformPixelRect getChildOuterRect(const WindowRecord& child) const;
    // Whether a point of the frame's client area lies on a child's close box.
    PlatformWindowHandle findCloseBoxAt(const WindowRecord& frame, int32_t x, int32_t y) const;
    void deliverButton(int32_t button, bool down, bool doubleClick);
    // The pointer position as the window system reports it, without a message.
    void setPointerPosition(int32_t x, int32_t y)
    {
        _pointerX = x;
        _pointerY = y;
    }

private:
    void removeFromOrder(PlatformWindowHandle window);
    // Puts the window first or last among the windows of the screen, or
    // among its frame's children.
    bool moveInOrder(PlatformWindowHandle window, bool toFront);
    // Brings the windows of the screen that belong to `owner` (and theirs in
    // turn) to the front, keeping their order among themselves.
    void raiseOwnedWindows(PlatformWindowHandle owner);
    void sendSize(PlatformWindowHandle window, const WindowRecord& record);
    bool defaultHandling(const PlatformMessage& message);
    void drawChild(PlatformCanvas& canvas, const WindowRecord& frame, PlatformWindowHandle child);
    PlatformWindowHandle pointerTarget() const;
    bool isPointerGrabbedByPress() const;
    PlatformPixelRect getScreenClientRect(const WindowRecord& record) const;

    std::map<PlatformWindowHandle, WindowRecord> _windows;
    std::vector<PlatformWindowHandle> _order;  // windows of the screen, front first
    PlatformWindowHandle _nextHandle;
    PlatformWindowHandle _focus = 0;
    PlatformWindowHandle _capture = 0;
    PlatformWindowHandle _pressedWindow = 0;  // took the press of the buttons held
    PlatformWindowProcedure _procedure;
    int32_t _pointerX = 0;
    int32_t _pointerY = 0;
    uint32_t _modifiers = 0;
    int32_t _beepCount = 0;
    bool _answersScripted = false;
    int32_t _cursor = 0;
    std::shared_ptr<PlatformSurface> _cursorImage;
    int32_t _cursorHotX = 0;
    int32_t _cursorHotY = 0;
    PlatformWindowHandle _toolTipWindow = 0;
    std::string _toolTipText;
    std::set<uint64_t> _keysHeld;
    std::map<uint64_t, std::vector<std::string>> _drops;
    uint64_t _nextDrop = 1;
    std::unique_ptr<PlatformDragAndDrop> _dragAndDrop;
};
