#pragma once

#include "GNFoundation/GNWeak.h"
#include "GNUserInterface/GNView.h"

#include <cstdint>

class GNAction;
class GNCursor;
class GNDictionary;
class GNDropTarget;
class GNPasteboard;
class GNTextView;
class GNGraphicsContext;
class GNImage;
class GNUndoManager;
class GNViewController;

#include <vector>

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
    GNGraphicsContext* getGraphicsContext() override;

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
    // The undo manager of what the window shows (retained), or null; after
    // every event it becomes the application-wide one.
    void setUndoManager(GNUndoManager* undoManager);
    GNUndoManager* getUndoManager();
    // The first responder's selection, or the root view's own without one.
    GNList* getFirstResponderSelectedObjects();

    // --- Events and actions ------------------------------------------------
    // Dispatches one event: mouse events to the deepest view under the
    // pointer, key events to the first responder (else the window); then the
    // end-of-event pass. Answers whether the event was taken.
    bool sendEvent(GNEvent* event);
    // Mouse events stop here unhandled; key events go on up the chain.
    bool handleEvent(GNEvent* event) override;
    // A key handler asks for the character event that follows its key
    // (only while the root view delivers characters at all).
    void requestCharacterEvent(bool flag);
    bool deliversCharacterEvents() const { return _deliversCharacterEvents; }
    void setDeliversCharacterEvents(bool flag) { _deliversCharacterEvents = flag; }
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
    // The window's one text editor for its text fields, made on first use:
    // a GNTextView in field-editor mode, editable, selectable and growing
    // sideways with its text. Kept until the root view goes.
    GNTextView* getFieldEditor();

    // --- Painting -------------------------------------------------------------
    // Keeps the rectangle for the next painting pass (at most 16, the first
    // growing to hold the rest) and marks the window for its update. Unless
    // an opaque view covers the rectangle, the pass paints the window
    // background there too.
    void setNeedsDisplayInRectWithFlag(GNRect rect, bool opaque) override;
    void setNeedsDisplayInRect(GNRect rect) override;
    // Paints the window background when the pass needs it.
    void drawRect(GNRect rect) override;
    // Paints the rectangle at once: background, then the views back to
    // front, through the graphics context.
    void displayRect(GNRect rect) override;
    // Merges the pending rectangles (two that overlap by more than half of
    // either become their union) and paints them in one pass.
    void displayIfNeeded() override;
    bool needsDisplay() override;
    // The paint pass: for each rectangle, inside a handler of its own, the
    // background and the views that meet it. A view that raises while
    // drawing is reported once through the application and the pass goes
    // on with the next rectangle; while the report is shown this root view
    // neither paints nor takes events (other windows, the report's own
    // among them, do). A pass asked for while one runs is kept for the
    // next one.
    virtual void displayRects(const GNRect* rects, int32_t count);
    // Painting through an offscreen image of the root view's size: a pass
    // draws into the image (all of it when the image is new or the size
    // changed) and copies the painted rectangles into the window.
    virtual void enableOffscreenCache(int32_t ignored);
    // Caching is on exactly when the flag is false; true drops the image.
    virtual void setOffscreenCacheDisabled(bool flag);
    virtual bool usesOffscreenCache();
    // Copies the whole image into the window.
    virtual void flushOffscreenCache();
    // The copying scroll: moves the window's pixels inside the rectangle
    // (root-view coordinates, whole units) by (dx, dy), in the offscreen
    // cache too, and answers the parts the move uncovered, which the caller
    // marks for redisplay. Without a window nothing moves and the answer is
    // the whole rectangle.
    std::vector<GNRect> copyRectBy(GNRect rect, float dx, float dy);
    // Whether this root view's paint pass is reporting a drawing failure.
    bool isReportingPaintFailure() const { return _paintingFailed; }
    // The pending rectangles (tests and the window's update read them).
    std::vector<GNRect> getInvalidRects();

    // --- Drag and drop -------------------------------------------------------------
    // Registers the window for drags, made on the first call; each call
    // counts. The views under a drag get the drag-destination operations.
    void registerForDragAndDrop();
    // Takes one registration back; the last one revokes the window's.
    void unregisterForDragAndDrop();
    // Takes every registration back: the window closes or the root view
    // leaves it, and no drag may reach a view that is gone.
    void revokeDragAndDrop();
    bool isRegisteredForDragAndDrop() const { return _dropTarget != nullptr; }
    GNDropTarget* getDropTarget() const { return _dropTarget; }
    // Runs a drag of the pasteboard's data until it ends: the image (null
    // for none) follows the pointer, its top-left corner at (x, y) in
    // root-view coordinates keeping its offset to the pointer. The mask's
    // copy, link and move allow those effects, generic all three. Nothing
    // without the pasteboard's data object. The fourth argument is not used.
    void dragPasteboard(GNImage* image, float x, float y, GNObject* ignored, GNPasteboard* pasteboard,
        int32_t operationMask);

    // --- Cursors and tool tips --------------------------------------------------
    // The view under the point asked first, else the root view's own.
    GNCursor* getCursorForPoint(GNPoint point) override;
    // Shows the cursor (null: the arrow) and keeps it as the current one.
    static void setCurrentCursor(GNCursor* cursor);
    static GNCursor* getCurrentCursor();
    // The one tool tip of the program: a second call for the same rectangle
    // only changes the text; for another rectangle or window the old tip
    // goes first. The rectangle is in root-view coordinates.
    void showToolTip(GNString* text, int32_t location, GNRect rect) override;
    void hideToolTip() override;
    static void hideCurrentToolTip();

    // --- Geometry and size limits ----------------------------------------------
    // The window's content frame as a GNValue (null without a window); a
    // new one is raised to the window's minimum content size.
    GNObject* getGeometry() override;
    void setGeometry(GNObject* geometry) override;
    // The geometries of the window's named views, kept in the shared
    // preferences under the root view's geometry path. A stored entry that
    // cannot be restored is logged, removed and the preferences written out;
    // what was restored before the failure stays.
    void restoreGeometryFromPreferences();
    void saveGeometryToPreferences();
    // Within the window's minimum content size.
    bool canResizeSubview(GNView* subview, float dw, float dh, GNView* origin) override;
    // The window's content size follows the change the solver makes;
    // raises "GNViewGeometryException" when the window cannot follow.
    void resizeForSubview(GNView* subview, float dw, float dh, GNView* origin) override;

    // --- Sheets --------------------------------------------------------------------
    // Shows the controller's view at the top of the window, centred, sliding
    // in; while it shows the rest of the window takes no mouse events.
    void beginSheet(GNViewController* controller);
    void endSheet();
    GNView* getSheetView();
    // The shown sheet's background painted again by the current look, after
    // the look changed under it; nothing without a sheet.
    void redrawSheetBackground();
    // The heights of the strips the slide-in of a sheet of that height shows.
    static std::vector<int32_t> getSheetSlideInSteps(float height);
    static std::vector<int32_t> getSheetSlideOutSteps(float height);

    // Releases the cached window background and redisplays on
    // "GNAppearanceChangedNotification".
    void handleNotification(GNNotification* notification) override;
    void disconnect() override;
    // Binary archives: the view's part, then the default first responder as
    // a reference.
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    void storeInvalidRect(GNRect rect);
    void slideSheet(GNImage* sheetImage, GNImage* background, GNRect place, const std::vector<int32_t>& steps);

    uint64_t _windowHandle = 0;
    GNRef<GNGraphicsContext> _graphicsContext;
    // Counted: one reference for each registration; the window's
    // registration with the display holds one more.
    GNDropTarget* _dropTarget = nullptr;
    int32_t _dropRegistrations = 0;
    uint64_t _dropWindowHandle = 0;
    GNWeak<GNResponder> _firstResponder;
    GNWeak<GNResponder> _defaultFirstResponder;  // null: the root view itself
    bool _keyUnhandled = false;
    bool _characterRequested = false;
    bool _deliversCharacterEvents = true;
    bool _characterPending = false;
    bool _painting = false;
    bool _paintingFailed = false;
    bool _backgroundNeeded = false;
    GNRef<GNViewController> _sheetController;
    // The image view of the window background put behind the sheet's subviews.
    GNRef<GNView> _sheetBackground;
    GNRef<GNUndoManager> _undoManager;
    GNRef<GNTextView> _fieldEditor;
    bool _offscreenCaching = false;
    GNRef<GNImage> _offscreenCache;
    // The window background as the current look paints it, kept while the
    // look caches it and the size stays.
    GNRef<GNImage> _windowBackground;
};
