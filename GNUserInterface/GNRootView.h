#pragma once

#include "GNFoundation/GNWeak.h"
#include "GNUserInterface/GNView.h"

#include <cstdint>

class GNAction;
class GNGraphicsContext;

// The top view of every window: the bridge between a GNWindow and its view
// tree. It holds the display service's window it lives in, whose client-area
// coordinates its frame origin is given in, the graphics context that paints
// into that window, and the first responder. Its next responder is its
// window. What is here is what windows, menus and actions ask of it: event
// dispatch (mouse events to the view under the pointer, key events to the
// first responder), the source of tracking events, action dispatch for the
// first responder, and a painting pass of its pending rectangles.
// User-interface thread only.
class GNRootView : public GNView {
    GN_DECLARE_CLASS(GNRootView)
public:
    GNRootView();
    ~GNRootView() override;

    bool isRootView() override;

    // The display service's window (0 for none).
    uint64_t getWindowHandle() const { return _windowHandle; }
    void setWindowHandle(uint64_t windowHandle) { _windowHandle = windowHandle; }

    // Retained.
    virtual void setGraphicsContext(GNGraphicsContext* context);
    virtual GNGraphicsContext* getGraphicsContext();

    // The window that owns the root view (not retained).
    void setWindow(GNWindow* window) override;
    GNWindow* getWindow() override;
    GNResponder* getNextResponder() override;

    // --- First responder --------------------------------------------------
    // Not retained; null at first.
    GNResponder* getFirstResponder();
    // True when the responder already is first responder; false when the old
    // one refuses to resign.
    bool makeFirstResponder(GNResponder* responder);
    // Gives the status back to the default first responder; false when the
    // first responder is null or the default one already.
    bool resetFirstResponder();
    // The root view itself until another is set; not retained.
    GNResponder* getDefaultFirstResponder();
    void setDefaultFirstResponder(GNResponder* responder);
    // The first responder's selection, or the root view's own without one.
    GNList* getFirstResponderSelectedObjects();

    // --- Events and actions ------------------------------------------------
    // Dispatches one event: mouse events to the deepest view under the
    // pointer, key events to the first responder (else the window); then the
    // end-of-event pass. Answers whether the event was taken.
    bool sendEvent(GNEvent* event);
    // Mouse events stop here unhandled; key events go on up the chain.
    bool handleEvent(GNEvent* event) override;
    // The first responder performs the action when it validates it; without
    // one the window does, without window the application.
    void performActionForFirstResponder(GNAction* action);
    // The next mouse or key event for a tracking loop, taken from the
    // thread's message queue while the window holds the pointer; other
    // messages are dispatched meanwhile. A timeout of 0 polls once, a
    // positive one waits that many seconds, a negative one as long as it
    // takes. Null when the time runs out, the capture is lost or a quit
    // message comes (which is posted again for the loops outside).
    GNEvent* getNextEventWhileTracking(double timeoutSeconds);
    GNEvent* nextTrackingEvent() override;

    bool hasUncommittedEditing() override;
    bool commitEditing() override;

    // --- Painting -------------------------------------------------------------
    // Keeps the rectangle for the next painting pass (at most 16, the first
    // growing to hold the rest) and marks the window for its update.
    void setNeedsDisplayInRectWithFlag(GNRect rect, bool opaque) override;
    void setNeedsDisplayInRect(GNRect rect) override;
    // Paints the window background.
    void drawRect(GNRect rect) override;
    // Paints the rectangle at once: background, then the views back to
    // front, through the graphics context.
    void displayRect(GNRect rect) override;
    void displayIfNeeded() override;
    bool needsDisplay();

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    uint64_t _windowHandle = 0;
    GNRef<GNGraphicsContext> _graphicsContext;
    GNWeak<GNResponder> _firstResponder;
    GNWeak<GNResponder> _defaultFirstResponder;  // null: the root view itself
    bool _keyUnhandled = false;
    bool _painting = false;
};
