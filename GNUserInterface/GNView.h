#pragma once

#include "GNFoundation/GNGeometry.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"
#include "GNUserInterface/GNResponder.h"
#include "GNUserInterface/GNResponderReference.h"

#include <cstdint>

class GNAction;
class GNAppearance;
class GNCursor;
class GNDictionary;
class GNClipView;
class GNEvent;
class GNGraphicsContext;
class GNImage;
class GNInvocationArguments;
class GNList;
class GNLocale;
class GNMenu;
class GNRootView;
class GNStorage;
class GNScroller;
class GNString;
class GNViewController;
class GNWindow;

// Autoresizing and solver flags of a view (`_autoresizingMask`). The y axis
// grows downward, so the min-Y margin is the top one.
enum : int32_t {
    GNViewNotSizable = 0,
    GNViewMinXMargin = 1,
    GNViewWidthSizable = 2,
    GNViewMaxXMargin = 4,
    GNViewMinYMargin = 8,
    GNViewHeightSizable = 16,
    GNViewMaxYMargin = 32,
};

// A rectangle of a window's content: the base of every control, scroller,
// table and editor view, and of the window's own top view. A view owns its
// subviews (back to front: the first is drawn first) and knows its frame in
// its superview's coordinates; its own coordinate system starts at its
// top-left corner with y growing downward. Views grow and shrink with their
// superview through their autoresizing masks, and make room for a sibling
// that changes size through the geometry solver (resizeForSubview).
// User-interface thread only.
class GNView : public GNResponder {
    GN_DECLARE_CLASS(GNView)
public:
    GNView();
    ~GNView() override;

    // --- Geometry -----------------------------------------------------------
    GNRect getBounds();
    GNView* getSuperview() const { return _superview.get(); }
    // The topmost ancestor when it is a root view, else null: a view is in a
    // window exactly when this is not null.
    GNRootView* getRootView();
    // The nearest superview (not this view) of the named class or a subclass.
    GNView* getEnclosingViewOfClass(const char* className);

    // Points only; nothing is scaled. A null view stands for the root view's
    // coordinates (or the topmost ancestor's, outside a window).
    GNPoint convertPointToView(GNPoint point, GNView* view);
    GNPoint convertPointFromView(GNPoint point, GNView* view);
    // Client-area coordinates of the window; only for views in a window.
    GNPoint convertPointToWindow(GNPoint point);
    GNPoint convertPointFromWindow(GNPoint point);
    // Screen coordinates through the root view's window. Fractions survive;
    // a root view that has only the display's window (no GNWindow) counts
    // in whole pixels.
    GNPoint convertPointToScreen(GNPoint point);
    GNPoint convertPointFromScreen(GNPoint point);
    // The part of the content bounds that the ancestors do not cut off.
    GNRect getVisibleRect();

    // Fits the view to the bounding box of its subviews plus the margins.
    void sizeToFitSubviews(float horizontalMargin, float verticalMargin);
    void sizeToFitSubviews() { sizeToFitSubviews(0, 0); }

    // True while an interface editor's frame edit runs anywhere.
    static bool isEditingFrame();

    virtual void setFrame(float x, float y, float width, float height);
    void setFrame(GNRect frame) { setFrame(frame.origin.x, frame.origin.y, frame.size.width, frame.size.height); }
    virtual GNRect getFrame();
    // The frame a superview invalidates and draws for this view.
    virtual GNRect getLayoutFrame();
    virtual void setFrameSize(float width, float height);
    virtual void moveBy(float dx, float dy);
    virtual void moveOffscreen();
    // What the view may paint into, in its own coordinates: the bounds.
    virtual GNRect getContentBounds();
    // Lays out the view's parts: the base tiles the subviews, last first.
    virtual void tile();
    // The least size the view wants; the solver reads its height as the least
    // height a view below a growing sibling can shrink to.
    virtual GNSize getPreferredSize();
    virtual GNSize getFittingSize();
    virtual GNSize computeFittingSize();
    virtual void sizeToFit();
    // Translates what the view shows with the locale's table: the base
    // passes the locale on to every subview.
    virtual void localize(GNLocale* locale);

    virtual void setAutoresizingMask(int32_t mask);
    virtual int32_t getAutoresizingMask();
    // Applies the autoresizing mask after the superview changed size.
    virtual void resizeWithOldSuperviewFrame(float oldWidth, float oldHeight, float newWidth, float newHeight);
    virtual void setAutoresizesSubviews(bool flag);
    virtual bool autoresizesSubviews();
    virtual void setAutoresizesSuperview(bool flag);
    virtual bool autoresizesSuperview();
    virtual void resizeSubviewsWithOldFrame(float oldWidth, float oldHeight, float newWidth, float newHeight);

    // Moves every subview so that their bounding box starts at (0, 0) and
    // sizes the view to that box plus the margins on the right and bottom.
    // Nothing without subviews.
    virtual void trimToSubviews(float marginWidth, float marginHeight);
    // Whether the solver can make room for this view to change its size.
    virtual bool canResizeTo(float dw, float dh);
    virtual bool canResizeSubview(GNView* subview, float dw, float dh, GNView* origin);
    // The geometry solver: makes room for a subview that is about to change
    // its size by (dw, dh), moving and stretching its siblings and growing
    // this view (and its ancestors) where needed. The subview's own frame is
    // left to the caller. Raises "GNViewGeometryException" when an
    // overlapping sibling can neither move nor stretch.
    virtual void resizeForSubview(GNView* subview, float dw, float dh, GNView* origin);

    // --- Window and responder chain ----------------------------------------
    // Obsolete, logged on every call.
    virtual void setWindow(GNWindow* window);
    virtual GNWindow* getWindow();
    virtual GNWindow* findWindow();
    virtual void detachFromSuperview();
    // The subviews whose next responder is null or this view, then the
    // additional previous responders.
    GNList* getPreviousResponders() override;
    GNResponder* getNextResponder() override;
    // Lets go of the context menu and both keyboard-loop targets, then
    // disconnects the previous responders.
    void disconnect() override;
    virtual void setNextResponder(GNResponder* responder);
    // Responders that put themselves before this view in the chain (the view
    // controllers of its subviews' parts).
    void addAdditionalPreviousResponder(GNResponder* responder);
    void removeAdditionalPreviousResponder(GNResponder* responder);
    // The next event of a tracking loop: the root view's, waiting as long as
    // it takes; null outside a window or when the tracking ends otherwise.
    virtual GNEvent* nextTrackingEvent();
    virtual bool isPopUpView();
    virtual void enclosingClipViewDidResize();
    // Sets the back-pointer only.
    virtual void setSuperview(GNView* superview);
    virtual GNSize getScrollIncrement();
    virtual GNSize getVisibleSize();
    virtual bool isRootView();

    // --- The tree -----------------------------------------------------------
    virtual void addSubview(GNView* view);
    virtual void moveToSuperview(GNView* superview);
    // Position 0 puts the view just above the relative view, 1 just below it,
    // 2 in front of all; any other value behind all.
    virtual void addSubviewPositioned(GNView* view, int32_t position, GNView* relativeView);
    // May release the view: a view nobody else retains is destroyed here.
    virtual void removeSubview(GNView* view);
    virtual void removeFromSuperview();
    virtual void removeAllSubviews();
    virtual void moveSubviewsToView(GNView* view);
    // The list itself, not a copy.
    virtual GNList* getSubviews();
    // The deepest view under the point (in this view's coordinates); this
    // view when no subview contains it, even for a point outside this view.
    virtual GNView* hitTest(GNPoint point);
    // The frontmost subview whose frame contains the point, or null.
    virtual GNView* getSubviewAtPoint(GNPoint point);
    // Nearest superview whose class is exactly GNClipView.
    virtual GNView* getEnclosingClipView();
    // Nearest superview that is a GNScrollView or a subclass of it.
    virtual GNView* getEnclosingScrollView();
    // True for this view and every view of its subtree.
    virtual bool isAncestorOf(GNView* view);
    virtual void moveToBack();
    virtual void moveToFront();
    // Not implemented: raise "GNNotImplementedException".
    virtual void lockFocusInRect(GNRect rect);
    virtual void unlockFocusInRect(GNRect rect);
    // Takes the order of the list, which holds the same views.
    virtual void setSubviewOrder(GNList* subviews);
    // A view entering or leaving a window hears of it after its subviews
    // (each followed by its view controller); its own view controller hears
    // after the view. A first responder in a leaving subtree hands the
    // status back to the window's default first responder (the root view
    // when that one leaves too).
    virtual void viewWillMoveFromWindow();
    virtual void viewDidMoveToWindow();

    // --- Events -----------------------------------------------------------------
    // A mouse-down with the right button pops up the context menu of the
    // point when there is one; a view that accepts mouse-downs gets
    // mouseDown and then tracks the mouse: mouseDragged for every move and
    // exactly one mouseUp (for the release, or with the last location when
    // tracking ends otherwise). Tab and Shift-Tab on a view that accepts
    // first responder walk the keyboard loop; other keys go to keyDown;
    // everything not taken goes to the next responder.
    bool handleEvent(GNEvent* event) override;
    virtual bool acceptsMouseDown();
    // View coordinates; empty in the base.
    virtual void mouseDown(float x, float y, int32_t modifierFlags, int32_t clickCount);
    virtual void mouseDragged(float x, float y, float previousX, float previousY, int32_t modifierFlags);
    virtual bool mouseUp(float x, float y, int32_t modifierFlags);
    virtual bool acceptsMouseMoved();
    // The key sequence of key-down and key-repeat events (empty for a change
    // of modifiers); true takes the event. False in the base.
    virtual bool keyDown(GNString* keySequence, int32_t modifierFlags);
    using GNResponder::keyDown;
    virtual bool wantsFirstResponder();
    // wantsFirstResponder while the application's keyboard focus is on.
    virtual bool acceptsFirstResponder();
    // Both mark the view for redisplay when it accepts first responder.
    void becomeFirstResponder() override;
    bool resignFirstResponder() override;
    // Makes the view its window's first responder; text views and fields
    // begin editing too.
    virtual void focus();
    bool isFirstResponder();
    bool makeFirstResponderOfWindow();
    // An enclosing clip view scrolls while the pointer is dragged outside
    // it: clip views answer whether they do and bring a point (in their own
    // coordinates) into view. False and nothing in the base.
    virtual bool isAutoscrollingEnabled();
    virtual void scrollPointToVisible(GNPoint point);

    // --- View actions --------------------------------------------------------------
    // Every view takes the zoom actions ("GNZoomIn", "GNZoomOut" and their
    // vertical and horizontal forms), the scroll actions ("GNScrollLeft",
    // "GNScrollRight", "GNScrollUp", "GNScrollDown": a third of the visible
    // rectangle), "GNZoomToViewSize", "GNToolBoxWillOpen" and
    // "GNToolBoxDidClose"; other names go on along the chain.
    void performAction(GNAction* action) override;
    bool validateAction(GNString* actionName) override;
    // By a factor of the square root of two, truncated; only inside a clip
    // view.
    virtual void zoomIn();
    virtual void zoomOut();
    virtual void zoomInVertically();
    virtual void zoomOutVertically();
    virtual void zoomInHorizontally();
    virtual void zoomOutHorizontally();
    // Brings the rectangle into the enclosing clip view's visible part;
    // true at once for a view that is not directly inside a clip view.
    bool scrollRectToVisible(GNRect rect);

    // --- Interface editor ------------------------------------------------------------
    // The undoable setters an interface editor calls by name: each tells the
    // view's editing context of the change before making it. While
    // _editFrameSize runs, isEditingFrame is true and the geometry solver
    // moves the other views through _editFrame, so that one undo step puts
    // them all back.
    void _editSubviewsByAddingView(GNView* view);
    void _editSubviewsByRemovingView(GNView* view);
    void _editFrame(GNRect frame);
    void _editFrameSize(GNSize size);
    void _editAutoresizesSubviews(bool flag);
    // The editor operations by name; other names go to the base.
    GNPerformResult performSelectorWithArguments(const char* selector, GNInvocationArguments* arguments) override;

    // --- Archiving --------------------------------------------------------------
    // Binary archives: the responder's part, then the window and superview as
    // references, the frame, autoresizing mask, cursor, first-mouse flag, tool
    // tip and its location, the next responder as a reference and the
    // subviews. The window read back is not kept: a view learns its window
    // from the tree it joins.
    void encodeWithCoder(GNCoder* coder) override;
    void initWithCoder(GNCoder* coder) override;
    // A subview list that holds anything but views is damage: the view
    // keeps no subviews.
    void awakeFromUnarchiver(GNObject* unarchiver) override;

    // --- Geometry preferences -------------------------------------------------------
    // The name the view's geometry is stored under (null: not stored).
    void setGeometryName(GNString* name);
    GNString* getGeometryName() const { return _geometryName; }
    // The name, or null without one.
    virtual GNString* getGeometryPath();
    // An object of the view's choosing; null and nothing in the base.
    virtual GNObject* getGeometry();
    virtual void setGeometry(GNObject* geometry);
    // Every named view of the tree under its path, subviews first; two
    // views with one path fail the assertion "!dict->containsKey(n)".
    void saveGeometry(GNDictionary* geometries);
    // Parents before their subviews.
    void restoreGeometry(GNDictionary* geometries);

    // --- Keyboard loop -----------------------------------------------------------
    // The navigation targets, else the superview's; null at the end.
    virtual GNView* getNextKeyView();
    virtual GNView* getPreviousKeyView();
    // The first view along the loop that accepts first responder (or is its
    // own neighbour); null when the walk comes back to where it began.
    virtual GNView* getNextValidKeyView();
    virtual GNView* getPreviousValidKeyView();
    virtual GNView* getNextKeyboardNavigationTarget();
    virtual GNView* getPreviousKeyboardNavigationTarget();
    // Not retained: the view hierarchy holds the views of a keyboard loop.
    virtual void setNextKeyboardNavigationTarget(GNView* view);
    virtual void setPreviousKeyboardNavigationTarget(GNView* view);
    virtual void selectNextKeyView();
    virtual void selectPreviousKeyView();
    // Links the subviews, in list order, into one closed loop.
    virtual void linkSubviewsForKeyboardNavigation();

    // --- Tool tips, cursors and context menus ----------------------------------
    virtual GNCursor* getCursorForPoint(GNPoint point);
    void setCursor(GNCursor* cursor);
    virtual void setToolTip(GNString* toolTip);
    virtual GNString* getToolTip();
    // 0 under the pointer, 1 the centre, 2 the top-left corner, 3 below
    // the bottom-right corner of the tip's rectangle.
    virtual void setToolTipLocation(int32_t location);
    virtual int32_t getToolTipLocation();
    virtual GNString* getToolTipForPoint(GNPoint point);
    // The rectangle in which the tip stays valid: the bounds in the base.
    virtual GNRect getToolTipRectForPoint(GNPoint point);
    // The rectangle is in the view's coordinates; nothing outside a window.
    virtual void showToolTip(GNString* text, int32_t location, GNRect rect);
    virtual void hideToolTip();
    // Process-wide; on at start.
    static void setToolTipsEnabled(bool flag);
    static bool areToolTipsEnabled();
    virtual void setContextMenu(GNMenu* menu);
    virtual GNMenu* getContextMenu();
    virtual GNMenu* getContextMenuForPoint(GNPoint point);

    // --- Invalidation -------------------------------------------------------
    // Rectangles travel up the tree to the root view, which keeps them for
    // the next painting pass.
    virtual void setNeedsDisplayInRectWithFlag(GNRect rect, bool opaque);
    virtual void setNeedsDisplayInRect(GNRect rect);
    virtual void setNeedsDisplay();
    virtual bool isOpaque();
    // The rectangle is in the subview's coordinates.
    virtual void setSubviewNeedsDisplayInRectWithFlag(GNView* subview, GNRect rect, bool opaque);
    virtual void setSubviewNeedsDisplayInRect(GNView* subview, GNRect rect);

    // --- Drawing ------------------------------------------------------------
    // Paints the view's content inside the rectangle (view coordinates)
    // through the current graphics context; the base paints nothing.
    virtual void drawRect(GNRect rect);
    // Draws every subview that meets the rectangle, back to front, each
    // translated to its origin.
    virtual void drawSubviewsInRect(GNRect rect);
    // Paints a rectangle at once: the request travels up to the root view;
    // nothing outside a window. An empty rectangle stands for the bounds.
    virtual void displayRect(GNRect rect);
    virtual void display();
    // The root view paints its pending rectangles; nothing outside a window.
    virtual void displayIfNeeded();
    virtual bool needsDisplay();
    // The window paints its background behind the view in the rectangle
    // (view coordinates); nothing outside a window.
    virtual void drawImageInWindow(GNRect rect);
    // The current context; the root view answers its own.
    virtual GNGraphicsContext* getGraphicsContext();
    virtual bool isVisibleInWindow();
    // The band of the view (superview coordinates) that opaque views cover
    // from some height down to the bottom, full width; empty when none.
    virtual GNRect getOpaqueRect();
    virtual bool drawsSubviewsUnclipped();
    virtual void eraseTemporaryDrawing(GNRect rect);
    virtual void beginTemporaryDrawing();
    virtual void endTemporaryDrawing();
    // What a clip view calls before it follows the scroller the user moved;
    // endTemporaryDrawing in the base.
    virtual void endTemporaryDrawingForScroller(GNScroller* scroller);
    // What a clip view calls on its document view when the user moved one
    // of its scrollers, before it scrolls; empty in the base.
    virtual void willScrollFromScroller(GNScroller* scroller);
    // What a clip view calls on its document view after each scroll to a
    // point; empty in the base.
    virtual void didScrollInClipView(GNClipView* clipView);

    // Drawing outside a paint pass: the root view's context, moved to the
    // view's origin and clipped to its visible rectangle.
    void lockFocus();
    void unlockFocus();
    // Temporary drawing: one saved background for the whole program, in the
    // coordinates of the view that saved it. A rectangle of no width or
    // height saves a band two pixels wide around it.
    void saveBackgroundInRect(GNRect rect);
    void restoreBackground();
    void restoreBackgroundIfSaved();
    static bool hasSavedBackground();

protected:
    // A clip view places its document's origin directly (no redisplay).
    friend class GNClipView;

    void initObject() override;
    void releaseObjects() override;

    // The interface designer's stand-in for a view whose content it does
    // not show: the bounds filled halfway between the look's dark and light
    // grey, framed in dark grey, the title centred in black inside a margin
    // of 4. The caller saves and clips the graphics state.
    void drawDesignerPlaceholder(GNGraphicsContext* context, GNAppearance* look, GNString* title);

    // The rectangle as the autoresizing mask moves and stretches it when
    // the superview changes size by (dw, dh).
    GNRect getAutoresizedRect(GNRect frame, float dw, float dh);
    // Frame changes made by the solver.
    void setFrameOfView(GNView* view, GNRect frame);
    // One pass of the solver: a height change when vertical, else a width
    // change.
    void makeRoomAlongAxis(GNView* subview, float delta, bool vertical, GNView* origin);
    bool hasOnlyViewsAsSubviews();
    // The next responder when it is a view controller.
    GNViewController* getViewController();
    // The view's own window hook (with its subtree), then its controller's.
    void announceMoveToWindow();
    void announceMoveFromWindow();

    GNWindow* _window = nullptr;     // not retained
    GNWeak<GNView> _superview;       // not retained
    GNRef<GNList> _subviews;
    GNRef<GNCursor> _cursor;
    GNRef<GNString> _toolTip;
    bool _acceptsFirstMouse = false;
    bool _autoresizesSubviews = false;
    bool _autoresizesSuperview = false;
    int32_t _autoresizingMask = 0;
    int32_t _toolTipLocation = 0;
    GNResponderReference _nextResponder { this };
    GNRect _frame { { 0, 0 }, { 0, 0 } };
    GNWeak<GNView> _previousKeyboardNavigationTarget;  // not retained
    GNWeak<GNView> _nextKeyboardNavigationTarget;      // not retained
    GNRef<GNString> _geometryName;
    GNRef<GNMenu> _contextMenu;
    GNRef<GNList> _additionalPreviousResponders;
    GNRef<GNList> _viewLayers;
    bool _definesViewGrid = false;
    bool _viewLayersEnabled = false;
    GNSize _gridViewSize { 6, 6 };
    GNPoint _gridViewOrigin { 0, 0 };
    GNRef<GNStorage> _invalidRects;
};
