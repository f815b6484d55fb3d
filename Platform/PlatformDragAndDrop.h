#pragma once

#include "Platform/PlatformDataObject.h"
#include "Platform/PlatformMessageQueue.h"
#include "Platform/PlatformSurface.h"

#include <cstdint>
#include <map>
#include <memory>

class PlatformDisplay;

// What a drop does with the data, as source and destination negotiate it:
// bits of the effects a source allows and the one effect a destination
// chooses.
enum : uint32_t {
    PlatformDropEffectNone = 0,
    PlatformDropEffectCopy = 1,
    PlatformDropEffectMove = 2,
    PlatformDropEffectLink = 4,
    PlatformDropEffectAll = PlatformDropEffectCopy | PlatformDropEffectMove | PlatformDropEffectLink,
};

// A window's receiver of drags, called on the user-interface thread while
// a drag moves over the window. Points are screen coordinates. `effect`
// comes in as the effects the source allows and goes out as the one the
// destination would apply there (PlatformDropEffectNone to refuse).
class PlatformDropTarget {
public:
    virtual ~PlatformDropTarget() = default;
    // The registration of a window holds one reference of the target.
    virtual void retainDropTarget() = 0;
    virtual void releaseDropTarget() = 0;
    virtual void dragEnter(const std::shared_ptr<PlatformDataObject>& data, uint32_t modifiers, int32_t x, int32_t y,
        uint32_t* effect) = 0;
    virtual void dragOver(uint32_t modifiers, int32_t x, int32_t y, uint32_t* effect) = 0;
    virtual void dragLeave() = 0;
    virtual void drop(const std::shared_ptr<PlatformDataObject>& data, uint32_t modifiers, int32_t x, int32_t y,
        uint32_t* effect) = 0;
};

// What the source of a drag the program runs answers while it moves.
enum class PlatformDragContinuation {
    Continue,
    Drop,
    Cancel,
};

class PlatformDropSource {
public:
    virtual ~PlatformDropSource() = default;
    // After each input of the drag: whether the drag goes on, drops or is
    // cancelled (Escape pressed, the modifiers and buttons held).
    virtual PlatformDragContinuation queryContinueDrag(bool escapePressed, uint32_t modifiers) = 0;
};

// How a drag the program ran ended.
struct PlatformDragResult {
    bool dropped = false;                   // false: cancelled, or refused everywhere
    uint32_t effect = PlatformDropEffectNone;  // always one the source allowed
};

// Drag and drop over the display's windows: which windows take drags
// (their drop targets), the drag the program runs (a nested loop until it
// ends) and the drag moving over the windows, wherever it comes from. A
// drag carries a data object: the framework's own for a drag started in
// the program, the layer's reader of another program's data (untrusted)
// otherwise. The layer delivers a drag inside the program itself, with the
// source's own data object; drags to and from other programs go through
// the window system's drag and drop (GTK), where formats become the
// clipboard's targets. The
// headless backend has no window system: its drags are scripted through
// the input operations below (the GTK backend's own road in as well).
// Windows that are not registered but accept dropped files (frames, at
// first) take file lists as the display's drop-files message.
// User-interface thread only.
class PlatformDragAndDrop {
public:
    // The drag and drop of the process's display.
    static PlatformDragAndDrop* get();

    explicit PlatformDragAndDrop(PlatformDisplay& display);
    ~PlatformDragAndDrop();
    PlatformDragAndDrop(const PlatformDragAndDrop&) = delete;
    PlatformDragAndDrop& operator=(const PlatformDragAndDrop&) = delete;

    // --- Destinations -----------------------------------------------------------
    // The registration holds a reference of the target until it is revoked
    // or the window is destroyed. False for no window, or a window that has
    // a target already.
    bool registerDropTarget(PlatformWindowHandle window, PlatformDropTarget* target);
    bool revokeDropTarget(PlatformWindowHandle window);
    PlatformDropTarget* getDropTarget(PlatformWindowHandle window) const;
    // Whether file lists dropped on the window (a frame) become its
    // drop-files message.
    void setAcceptsDroppedFiles(PlatformWindowHandle window, bool flag);
    bool acceptsDroppedFiles(PlatformWindowHandle window) const;
    // The display destroys a window: its registration goes.
    void windowDestroyed(PlatformWindowHandle window);

    // --- A drag the program runs -------------------------------------------------
    // Runs the drag until it ends, in a nested loop. White pixels of the
    // image are transparent; the image follows the pointer with the hot
    // spot (a point of the image) under it. Nothing starts while another
    // drag runs, or without data. A left button the drag's end leaves held
    // is released afterwards (its release went to the drag), so that a
    // view tracking the press gets its release.
    PlatformDragResult runDrag(std::shared_ptr<PlatformDataObject> offer, PlatformDropSource* source,
        uint32_t allowedEffects, std::shared_ptr<PlatformSurface> image, int32_t hotX, int32_t hotY);
    bool isRunningDrag() const { return _running; }
    // While the program's drag runs: its image (white made transparent),
    // hot spot, data and allowed effects.
    const std::shared_ptr<PlatformSurface>& getDragImage() const { return _image; }
    int32_t getDragHotX() const { return _hotX; }
    int32_t getDragHotY() const { return _hotY; }
    const std::shared_ptr<PlatformDataObject>& getRunningData() const { return _runningData; }
    uint32_t getRunningAllowedEffects() const { return _runningAllowed; }
    // A copy of the image whose white pixels are transparent.
    static std::shared_ptr<PlatformSurface> makeDragImage(const PlatformSurface& image);

    // --- The drag over the windows ------------------------------------------------
    // A drag from another program arrives with its data and allowed effects
    // (the headless backend's scripted foreign drags come in here too).
    void beginIncomingDrag(std::shared_ptr<PlatformDataObject> offer, uint32_t allowedEffects);
    // The pointer of the drag is at the screen point: the window under it
    // (or its nearest registered parent) gets enter, over, or the old one
    // leave and the new one enter. Answers the effect the destination
    // chose there, one of the allowed ones (none outside every target).
    uint32_t moveDrag(int32_t x, int32_t y, uint32_t modifiers);
    // The drop at the screen point: answers the effect applied (none when
    // the destination refused). The drag is over afterwards.
    uint32_t dropDrag(int32_t x, int32_t y, uint32_t modifiers);
    // The drag left the program's windows or was cancelled.
    void leaveDrag();
    bool hasDragOver() const { return _offer != nullptr; }
    // The window whose target the drag is over, or 0.
    PlatformWindowHandle getDragWindow() const { return _targetWindow; }

    // A backend whose window system runs drags: it carries out the
    // program's drag with its own loop and reports through the operations
    // above. Without one, the drag takes the queued input messages: moves
    // move it, the left button's release drops, Escape cancels, and a
    // queue without posted messages (nothing more can come) cancels it.
    class NativeDrag {
    public:
        virtual ~NativeDrag() = default;
        virtual PlatformDragResult runNativeDrag(PlatformDragAndDrop& dragAndDrop, PlatformDropSource* source) = 0;
    };
    void setNativeDrag(NativeDrag* native) { _native = native; }

private:
    PlatformDragResult runQueuedDrag(PlatformDropSource* source);
    // The registered window that takes a drag at the point, or 0; the
    // window under the point (or its frame) that takes dropped files goes
    // to `filesWindow`.
    PlatformWindowHandle findTargetWindow(int32_t x, int32_t y, PlatformWindowHandle* filesWindow) const;
    void leaveTarget();

    PlatformDisplay& _display;
    std::map<PlatformWindowHandle, PlatformDropTarget*> _registrations;  // each retained
    std::map<PlatformWindowHandle, bool> _acceptsFiles;
    NativeDrag* _native = nullptr;

    // The program's drag while it runs.
    bool _running = false;
    std::shared_ptr<PlatformDataObject> _runningData;
    uint32_t _runningAllowed = 0;
    std::shared_ptr<PlatformSurface> _image;
    int32_t _hotX = 0;
    int32_t _hotY = 0;

    // The drag over the windows.
    std::shared_ptr<PlatformDataObject> _offer;
    uint32_t _allowed = 0;
    PlatformWindowHandle _targetWindow = 0;
    PlatformDropTarget* _target = nullptr;  // retained while the drag is over it
    PlatformWindowHandle _filesWindow = 0;
};
