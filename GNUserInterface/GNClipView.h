#pragma once

#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"
#include "GNUserInterface/GNView.h"

#include <cstdint>

class GNBoxView;
class GNButton;
class GNColor;
class GNDraggingInfo;
class GNScroller;

// A window onto a larger document view, its only subview: scrolling moves
// the document view's frame origin (the scroll position P is that origin
// negated, always whole units, kept within 0 ... document size - clip size).
// A clip view scrolls by copying the window's pixels and repainting only
// the uncovered strips when it paints an opaque background; otherwise it
// repaints its whole area. It keeps its scrollers' proportions and values,
// takes their action ("GNClipViewScrollerAction") and the wheel (50 units a
// notch), passes the zoom and scroll actions to the document view, and lets
// the tracking loop scroll it while a drag leaves it (autoscrolling).
//
// Standing by itself in a superview it lays out the parts of its scrolled
// area as siblings of itself there: a horizontal and a vertical scroller,
// four zoom buttons, a horizontal and a vertical ruler each in a ruler clip
// view of its own that follows this one, a corner view, a box drawn behind,
// and a horizontal client that scrolls horizontally with it. The area it may
// take is its enclosing frame; what the parts leave is its own frame. Each
// layout flag hands one kind of part to this layout; a scroll view clears
// all four and lays the parts out itself. User-interface thread only.
class GNClipView : public GNView {
    GN_DECLARE_CLASS(GNClipView)
public:
    GNClipView();
    ~GNClipView() override;

    // --- The document and the scroll position ---------------------------------
    // The old one leaves, the new one becomes the subview (retained).
    void setDocumentView(GNView* view);
    GNView* getDocumentView();
    // The interface editor's undoable form.
    void _editDocumentView(GNView* view);
    GNPoint getScrollPosition();
    // Places the document at (-trunc(x), -trunc(y)): no clamping, no
    // redisplay, nobody told.
    void setDocumentOrigin(float x, float y);
    // The copying scroll to the position (clamped); nothing when it is the
    // current one. Followers (ruler clip views, the horizontal client)
    // scroll along, a follower's master along its axis.
    void scrollContentToPoint(float x, float y);
    void scrollContentAndScrollersToPoint(float x, float y);
    // Moves the document without copying (nothing when it is the current
    // position) and redisplays the whole view.
    void scrollToPoint(float x, float y);
    // Scrolls just enough to bring the point (clip coordinates) inside.
    void scrollPointToVisible(GNPoint point) override;
    bool isAutoscrollingEnabled() override;
    void setAutoscrollingEnabled(bool flag);
    // The edge autoscroll of a drag over the view, at the dragging
    // location; nothing outside a window. Margins of 10, a third of the
    // size below 30; the distance into a margin counts twice.
    void autoscrollForDraggingInfo(GNDraggingInfo* info);
    // The scrollers' proportions and values from the position.
    void updateScrollers();
    // The answer to any change of the document view, its size or the parts:
    // clamps the position, sizes the rulers and the client's document, moves
    // the followers, updates the scrollers.
    void reflectDocumentViewFrame();
    void documentViewFrameDidChange();
    // Scrolls to the scroller's value.
    void performScrollerAction(GNScroller* scroller);

    // --- Background -----------------------------------------------------------------
    // Retained.
    void setBackgroundColor(GNColor* color);
    GNColor* getBackgroundColor();
    void setDrawsBackground(bool flag);
    bool drawsBackground() const { return _drawsBackground; }
    // Drawing the background with a colour (its own, else the look's table
    // background): only then are pixels copied.
    bool canScrollByCopying();

    // --- Parts and their layout --------------------------------------------------
    // Stores, then lays out.
    void setEnclosingFrame(GNRect frame);
    GNRect getEnclosingFrame();
    bool hasHorizontalScroller();
    bool hasVerticalScroller();
    // Makes or removes the clip view's own scroller.
    void setHasHorizontalScroller(bool flag);
    void setHasVerticalScroller(bool flag);
    // Installs a given scroller (null removes).
    void setHorizontalScroller(GNScroller* scroller);
    void setVerticalScroller(GNScroller* scroller);
    GNScroller* getHorizontalScroller();
    GNScroller* getVerticalScroller();
    // A ruler is shown in a ruler clip view of its own (made here while the
    // ruler flag is set and the clip view has a superview).
    void setHorizontalRulerView(GNView* ruler);
    void setVerticalRulerView(GNView* ruler);
    GNView* getHorizontalRulerView();
    GNView* getVerticalRulerView();
    GNClipView* getHorizontalRulerClipView();
    GNClipView* getVerticalRulerClipView();
    void setHorizontalClient(GNClipView* client);
    GNClipView* getHorizontalClient();
    void setCornerView(GNView* view);
    // The zoom buttons an interface file gives (not retained).
    void setZoomButtons(GNButton* verticalIn, GNButton* verticalOut, GNButton* horizontalIn, GNButton* horizontalOut);
    // A sunken box (style 2) drawn behind the area.
    void setHasBox(bool flag);
    GNBoxView* getBoxView();
    void setWindowAligned(bool flag);
    bool isWindowAligned() const { return _isWindowAligned; }
    void setMaster(GNClipView* master);
    GNClipView* getMaster();
    void setMaintainsVerticalScrollerGeometry(bool flag);
    void setMaintainsHorizontalScrollerGeometry(bool flag);
    void setMaintainsVerticalRulerGeometry(bool flag);
    void setMaintainsHorizontalRulerGeometry(bool flag);
    // Lays out the parts inside the enclosing frame and takes the rest as
    // the frame; a follower (with a master) does nothing.
    virtual void tileComponents();

    // --- The view's operations ------------------------------------------------------
    // The parts join (or leave) the new superview with the clip view.
    void setSuperview(GNView* superview) override;
    void resizeWithOldSuperviewFrame(float oldWidth, float oldHeight, float newWidth, float newHeight) override;
    void moveBy(float dx, float dy) override;
    bool canResizeSubview(GNView* subview, float dw, float dh, GNView* origin) override;
    void resizeForSubview(GNView* subview, float dw, float dh, GNView* origin) override;
    // Presses and releases go to a document view that takes mouse moves;
    // the wheel scrolls (axis 1 sideways).
    bool handleEvent(GNEvent* event) override;
    void performAction(GNAction* action) override;
    int32_t draggingEntered(GNDraggingInfo* info) override;
    int32_t draggingUpdated(GNDraggingInfo* info) override;
    void draggingExited(GNDraggingInfo* info) override;
    bool prepareForDragOperation(GNDraggingInfo* info) override;
    bool performDragOperation(GNDraggingInfo* info) override;
    void concludeDragOperation(GNDraggingInfo* info) override;
    // The background, but for what an opaque document covers.
    void drawRect(GNRect rect) override;
    // Drawing its background in an opaque colour, it covers all it shows.
    bool isOpaque() override;
    void drawSubviewsInRect(GNRect rect) override;
    // Only the part of the rectangle the document shows goes on.
    void setSubviewNeedsDisplayInRect(GNView* subview, GNRect rect) override;
    GNPerformResult performSelectorWithArguments(const char* selector, GNInvocationArguments* arguments) override;
    // An archive without an enclosing frame gets the frame.
    void initWithKeyValueCoder(GNCoder* coder) override;
    // Binary archives hold the view's part only: the document is the one
    // subview read back.
    void awakeFromUnarchiver(GNObject* unarchiver) override;

protected:
    void releaseObjects() override;

private:
    // The area the parts share: the enclosing frame, inside the box's border
    // when there is a box.
    GNRect getContentArea();
    GNRect horizontalScrollerRect();
    GNRect verticalScrollerRect();
    GNRect horizontalRulerRect();
    GNRect verticalRulerRect();
    // Makes the ruler clip view of a ruler in the superview.
    void makeRulerClipView(GNView* ruler, GNRect rect);
    void addPartToSuperview(GNView* part);
    void removePartFromSuperview(GNView* part);
    // The window resizes (zoom-button placement).
    bool isInResizableWindow();
    void setHasScroller(bool horizontal, bool flag);
    void installScroller(bool horizontal, GNScroller* scroller);
    // Passes a dragging call to the document view unless one is being
    // passed already; `own` answers otherwise.
    template <typename Pass, typename Own>
    auto passDraggingToDocument(Pass pass, Own own);

    GNRef<GNView> _docView;
    GNWeak<GNScroller> _hScroller;
    GNWeak<GNScroller> _vScroller;
    GNWeak<GNButton> _vZoomInButton;
    GNWeak<GNButton> _vZoomOutButton;
    GNWeak<GNButton> _hZoomInButton;
    GNWeak<GNButton> _hZoomOutButton;
    GNWeak<GNView> _hRulerView;
    GNWeak<GNView> _vRulerView;
    GNWeak<GNClipView> _master;
    GNRect _enclosingFrame { { 0, 0 }, { 0, 0 } };
    bool _autoscrollingEnabled = true;
    GNRef<GNColor> _backgroundColor;
    GNWeak<GNView> _cornerView;
    GNWeak<GNClipView> _verticalClient;
    GNWeak<GNClipView> _horizontalClient;
    GNRef<GNBoxView> _boxView;
    bool _isWindowAligned = true;
    bool _isForwardingDraggingInfoToDocumentView = false;
    bool _isForwardingMouseEventsToDocumentView = false;
    bool _maintainsVerticalScrollerGeometry = true;
    bool _maintainsHorizontalScrollerGeometry = true;
    bool _maintainsVerticalRulerGeometry = true;
    bool _maintainsHorizontalRulerGeometry = true;
    bool _drawsBackground = true;
};
