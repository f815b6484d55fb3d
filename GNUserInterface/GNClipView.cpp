/*
 * Shows a movable part of one document view and lays out scrollers, rulers, zoom buttons, a box
 * and a corner view around it. The scroll position is not stored: it is the negated origin of the
 * document's frame. Scrolling runs through scrollContentToPoint, which limits the target, copies
 * pixels where it can, moves the document and takes rulers, client and master along. Layout starts
 * from the enclosing frame: tileComponents cuts off a strip for each part it maintains and leaves
 * the rest to this view, and reflectDocumentViewFrame then brings position, rulers and scrollers
 * in line with the sizes. Ruler and client clip views have this view as their master and leave
 * their own tiling to it.
 */
#include "GNUserInterface/GNClipView.h"

#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNBoxView.h"
#include "GNUserInterface/GNButton.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNDraggingInfo.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNRulerView.h"
#include "GNUserInterface/GNScroller.h"
#include "GNUserInterface/GNWindow.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

GN_DEFINE_CLASS(GNClipView, GNView)
{
    // The background colour is the one relationship here that is not marked as unowned. The two
    // forwarding flags are left out, since they mean something only while a call is running.
    declaration.toOneRelationship("_docView", &GNClipView::_docView, "GNView")
        .sourceOwnsDestination(false)
        .toOneRelationship("_hScroller", &GNClipView::_hScroller, "GNScroller")
        .sourceOwnsDestination(false)
        .toOneRelationship("_vScroller", &GNClipView::_vScroller, "GNScroller")
        .sourceOwnsDestination(false)
        .toOneRelationship("_vZoomInButton", &GNClipView::_vZoomInButton, "GNButton")
        .sourceOwnsDestination(false)
        .toOneRelationship("_vZoomOutButton", &GNClipView::_vZoomOutButton, "GNButton")
        .sourceOwnsDestination(false)
        .toOneRelationship("_hZoomInButton", &GNClipView::_hZoomInButton, "GNButton")
        .sourceOwnsDestination(false)
        .toOneRelationship("_hZoomOutButton", &GNClipView::_hZoomOutButton, "GNButton")
        .sourceOwnsDestination(false)
        .toOneRelationship("_hRulerView", &GNClipView::_hRulerView, "GNView")
        .sourceOwnsDestination(false)
        .toOneRelationship("_vRulerView", &GNClipView::_vRulerView, "GNView")
        .sourceOwnsDestination(false)
        .toOneRelationship("_master", &GNClipView::_master, "GNClipView")
        .sourceOwnsDestination(false)
        .attribute("_enclosingFrame", &GNClipView::_enclosingFrame)
        .attribute("_autoscrollingEnabled", &GNClipView::_autoscrollingEnabled)
        .toOneRelationship("_backgroundColor", &GNClipView::_backgroundColor, "GNColor")
        .toOneRelationship("_cornerView", &GNClipView::_cornerView, "GNView")
        .sourceOwnsDestination(false)
        .toOneRelationship("_verticalClient", &GNClipView::_verticalClient, "GNClipView")
        .sourceOwnsDestination(false)
        .toOneRelationship("_horizontalClient", &GNClipView::_horizontalClient, "GNClipView")
        .sourceOwnsDestination(false)
        .toOneRelationship("_boxView", &GNClipView::_boxView, "GNBoxView")
        .sourceOwnsDestination(false)
        .attribute("_isWindowAligned", &GNClipView::_isWindowAligned)
        .attribute("_maintainsVerticalScrollerGeometry", &GNClipView::_maintainsVerticalScrollerGeometry)
        .attribute("_maintainsHorizontalScrollerGeometry", &GNClipView::_maintainsHorizontalScrollerGeometry)
        .attribute("_maintainsVerticalRulerGeometry", &GNClipView::_maintainsVerticalRulerGeometry)
        .attribute("_maintainsHorizontalRulerGeometry", &GNClipView::_maintainsHorizontalRulerGeometry)
        .attribute("_drawsBackground", &GNClipView::_drawsBackground);
}

namespace {

// Ties a scroller to this view: setHasScroller and installScroller give it this action name, and
// performAction compares against it to reach performScrollerAction.
constexpr const char* kScrollerAction = "GNClipViewScrollerAction";

// The actions the document view answers for its clip view.
constexpr std::string_view kDocumentActions[] = { "GNZoomIn", "GNZoomOut", "GNZoomInVertically",
    "GNZoomOutVertically", "GNZoomInHorizontally", "GNZoomOutHorizontally", "GNScrollLeft", "GNScrollRight",
    "GNScrollUp", "GNScrollDown", "GNZoomToViewSize" };

GNRect rectOf(float x, float y, float width, float height)
{
    return GNRect { { x, y }, { width, height } };
}

// A ruler's thickness across its axis; a view that is no ruler counts as
// the base ruler's 15.
float rulerThickness(GNView* ruler)
{
    if (auto* rulerView = dynamic_cast<GNRulerView*>(ruler))
        return rulerView->getRulerThickness();
    return 15;
}

// Sets a re-entry guard for a scope, also when it is left by an exception.
class FlagScope {
public:
    explicit FlagScope(bool& flag)
        : _flag(flag)
    {
        _flag = true;
    }
    // The flag is cleared, not put back to its former value, so two scopes on one flag must not
    // nest. The users below test the flag before they open a scope.
    ~FlagScope() { _flag = false; }
    // A copy would clear the flag at its own end, while the first scope is still running.
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& _flag;
};

float systemScrollerWidth()
{
    return GNScroller::getSystemScrollerWidth();
}

} // namespace

GNClipView::GNClipView() = default;

GNClipView::~GNClipView() = default;

void GNClipView::releaseObjects()
{
    // The scrollers need no release here: their slots are weak and the superview holds them.
    _docView.reset();
    _backgroundColor.reset();
    _boxView.reset();
    GNView::releaseObjects();
}

// --- The document and the scroll position -----------------------------------------------

void GNClipView::setDocumentView(GNView* view)
{
    // Holds the new view through the removal below, since it may be the present document or lie
    // inside it.
    GNRef<GNView> keep(view);
    if (_docView && _docView->getSuperview())
        _docView->removeFromSuperview();
    _docView = view;
    if (view)
        addSubview(view);
    // Without a document this returns at once, so scrollers and rulers keep the state they had.
    reflectDocumentViewFrame();
}

GNView* GNClipView::getDocumentView()
{
    return _docView;
}

void GNClipView::_editDocumentView(GNView* view)
{
    GNRef<GNView> keep(view);
    // The change is announced before anything is altered, and the subviews are changed through the
    // _edit calls instead of removeFromSuperview and addSubview. Otherwise the steps match
    // setDocumentView. performSelectorWithArguments reaches this method by name.
    notifyWillSetRelationshipForKey(view, GNString::createStaticWithConstCString("docView"));
    if (_docView && _docView->getSuperview())
        _docView->getSuperview()->_editSubviewsByRemovingView(_docView);
    _docView = view;
    if (view)
        _editSubviewsByAddingView(view);
    reflectDocumentViewFrame();
}

// Scrolling to the right or down moves the document the other way: a frame origin of (-30, -120)
// is the scroll position (30, 120). Without a document the position is (0, 0).
GNPoint GNClipView::getScrollPosition()
{
    if (!_docView)
        return GNPoint { 0, 0 };
    GNRect frame = _docView->getFrame();
    // 0 - 0 is 0, where -0 would print as "-0".
    return GNPoint { 0 - frame.origin.x, 0 - frame.origin.y };
}

void GNClipView::setDocumentOrigin(float x, float y)
{
    if (!_docView)
        return;
    // The view's own field: no redisplay, nobody told.
    GNView* doc = _docView;
    GNRect frame = doc->getFrame();
    // Positions are cut to whole units: 12.7 puts the document at -12, and getScrollPosition then
    // answers 12. No limits are applied here, so callers either limit the point first or call
    // reflectDocumentViewFrame afterwards. They also see to the redrawing.
    float left = -std::trunc(x);
    float top = -std::trunc(y);
    if (frame.origin.x == left && frame.origin.y == top)
        return;
    doc->_frame.origin = GNPoint { left, top };
}

void GNClipView::scrollContentToPoint(float x, float y)
{
    GN_ASSERT_TEXT(_docView, "_docView");
    GNRef<GNClipView> keep(this);
    GNRect docFrame = _docView->getFrame();
    // The furthest position still fills the view: a document 1000 wide in a view 300 wide stops at
    // 700, so a request for 900 becomes 700. A document smaller than the view gives a limit of 0
    // and stays at the start.
    float limitX = std::max(docFrame.size.width - _frame.size.width, 0.0f);
    float limitY = std::max(docFrame.size.height - _frame.size.height, 0.0f);
    x = std::min(std::max(x, 0.0f), limitX);
    y = std::min(std::max(y, 0.0f), limitY);
    GNPoint position = getScrollPosition();
    // Besides saving work, this ends the calls that views linked by _master make to each other: a
    // master called back by its ruler already stands at the position and returns here.
    if (x == position.x && y == position.y)
        return;
    // The pixels that move must be current.
    if (!_master)
        _docView->displayIfNeeded();
    // The rectangle carries two points: its origin is the old position and its size holds the new
    // one. This must run before the document moves, while temporary drawing still lies where it
    // was made.
    _docView->eraseTemporaryDrawing(rectOf(position.x, position.y, x, y));
    GNRootView* root = getRootView();
    std::vector<GNRect> uncovered;
    // Copying needs a background fill and a root view. Without either, the whole view is marked
    // for redrawing instead.
    if (canScrollByCopying() && root) {
        // What the document shows, in the root view's whole units.
        GNRect visible = _docView->getVisibleRect();
        GNPoint origin = _docView->convertPointToView(visible.origin, root);
        // The distance is old position minus new: going from y 100 to y 130 moves the pixels by
        // -30, which is up. The rectangles that come back are the strips the move has uncovered.
        GNRect area = rectOf(std::trunc(origin.x), std::trunc(origin.y), std::trunc(visible.size.width),
            std::trunc(visible.size.height));
        uncovered = root->copyRectBy(area, std::trunc(position.x - x), std::trunc(position.y - y));
    } else {
        setNeedsDisplayInRect(getBounds());
    }
    // The document moves only now, because the visible rectangle and its place in the root view
    // had to be taken at the old position.
    setDocumentOrigin(x, y);
    // The strips lie inside this view, which covers them when it is opaque:
    // the window's background need not be painted under them.
    for (const GNRect& strip : uncovered)
        root->setNeedsDisplayInRectWithFlag(strip, isOpaque());
    // A ruler follows along its own axis and stays at 0 across it. The document has already moved,
    // so when the ruler calls back as a follower it finds its master in place.
    if (GNClipView* ruler = getHorizontalRulerClipView())
        ruler->scrollContentToPoint(x, 0);
    if (GNClipView* ruler = getVerticalRulerClipView())
        ruler->scrollContentToPoint(0, y);
    // The client shares the horizontal position but keeps its own vertical one.
    if (GNClipView* client = _horizontalClient.get())
        client->scrollContentToPoint(x, client->getScrollPosition().y);
    // The way back, for a ruler or client that was scrolled itself. It hands its master just the
    // axis they share: with this horizontal ruler at x 40 and the master at (10, 200), the master
    // goes to (40, 200). A view that is none of the three passes the master's own position, which
    // changes nothing.
    if (_master) {
        GNClipView* master = _master.get();
        GN_ASSERT_TEXT(master, "masterClipView");
        GNPoint followed = master->getScrollPosition();
        GNPoint mine = getScrollPosition();
        if (master->getHorizontalRulerClipView() == this || master->getHorizontalClient() == this)
            followed.x = mine.x;
        else if (master->getVerticalRulerClipView() == this)
            followed.y = mine.y;
        master->scrollContentToPoint(followed.x, followed.y);
        // Scrolling the content leaves the knobs alone, so the master's scrollers are set here.
        master->updateScrollers();
    }
    // Temporary drawing was erased before the move and starts again once the document and the
    // linked views are in their new places.
    _docView->beginTemporaryDrawing();
    _docView->didScrollInClipView(this);
}

void GNClipView::scrollContentAndScrollersToPoint(float x, float y)
{
    // For moves that do not come from a scroller, such as the wheel or a drag near the edge. The
    // content goes first, because updateScrollers reads the position that scrollContentToPoint has
    // limited.
    scrollContentToPoint(x, y);
    updateScrollers();
}

void GNClipView::scrollToPoint(float x, float y)
{
    GNPoint position = getScrollPosition();
    if (x == position.x && y == position.y)
        return;
    // The point is set without limits, and reflectDocumentViewFrame then pulls it into range.
    // Unlike scrollContentToPoint this copies no pixels, redraws the whole view and does not tell
    // the master, which suits the calls made by the master's own layout.
    setDocumentOrigin(x, y);
    reflectDocumentViewFrame();
    setNeedsDisplay();
    if (_docView)
        _docView->didScrollInClipView(this);
}

void GNClipView::scrollPointToVisible(GNPoint point)
{
    GN_ASSERT_TEXT(_docView, "_docView");
    GNRect bounds = getBounds();
    if (GNPointInRect(point, bounds))
        return;
    // How far a coordinate lies outside the view, with its sign: for a width of 200, 230 gives 30,
    // -15 gives -15 and 120 gives 0. Added to the position, it moves just far enough to bring the
    // point to the edge.
    auto overshoot = [](float p, float size) { return p > size ? p - size : p < 0 ? p : 0; };
    GNPoint position = getScrollPosition();
    GNRect docFrame = _docView->getFrame();
    // The lower limit is applied last. A document 150 wide in a view 200 wide gives an upper limit
    // of -50, and the outer max turns that into 0.
    float x = std::max(std::min(position.x + overshoot(point.x, bounds.size.width),
                           docFrame.size.width - bounds.size.width),
        0.0f);
    float y = std::max(std::min(position.y + overshoot(point.y, bounds.size.height),
                           docFrame.size.height - bounds.size.height),
        0.0f);
    scrollContentAndScrollersToPoint(x, y);
}

bool GNClipView::isAutoscrollingEnabled()
{
    return _autoscrollingEnabled;
}

void GNClipView::setAutoscrollingEnabled(bool flag)
{
    _autoscrollingEnabled = flag;
}

void GNClipView::autoscrollForDraggingInfo(GNDraggingInfo* info)
{
    GNRootView* root = getRootView();
    if (!root || !info)
        return;
    GNPoint point = convertPointFromView(info->getDraggingLocation(), root);
    GNRect bounds = getBounds();
    float width = bounds.size.width;
    float height = bounds.size.height;
    // The active margin is 10 units, or a third of a side shorter than 30, so the two margins
    // cannot meet: a side of 20 has margins of 6. A side below 3 gives 0, which switches that axis
    // off.
    float marginX = width < 30 ? std::floor(width / 3) : 10;
    float marginY = height < 30 ? std::floor(height / 3) : 10;
    GNPoint position = getScrollPosition();
    GNPoint target = position;
    if (marginX > 0) {
        // The step is twice the depth into the margin: a pointer 4 units from the left edge, with
        // a margin of 10, moves the content by 2 * (10 - 4) = 12. One call makes one step, so
        // steady scrolling needs repeated calls.
        if (GNPointInRect(point, rectOf(0, 0, marginX, height)))
            target.x -= 2 * (marginX - point.x);
        else if (GNPointInRect(point, rectOf(width - marginX, 0, marginX, height)))
            target.x += 2 * (point.x - (width - marginX));
    }
    if (marginY > 0) {
        if (GNPointInRect(point, rectOf(0, 0, width, marginY)))
            target.y -= 2 * (marginY - point.y);
        else if (GNPointInRect(point, rectOf(0, height - marginY, width, marginY)))
            target.y += 2 * (point.y - (height - marginY));
    }
    // The target may lie outside the document; scrollContentToPoint limits it.
    if (target.x != position.x || target.y != position.y)
        scrollContentAndScrollersToPoint(target.x, target.y);
}

void GNClipView::updateScrollers()
{
    if (!_docView)
        return;
    GNSize doc = _docView->getBounds().size;
    GNSize clip = _frame.size;
    GNPoint position = getScrollPosition();
    auto update = [](GNScroller* scroller, float docLength, float clipLength, float at) {
        if (!scroller)
            return;
        // The knob shows how much of the document is visible: 250 of 1000 gives 0.25. An empty
        // document gives 1, which also avoids dividing by zero.
        float proportion = docLength == 0 ? 1 : std::min(clipLength / docLength, 1.0f);
        scroller->setKnobProportion(proportion);
        // The value is the share of the scrollable distance already covered: position 300 of 1000
        // - 250 = 750 gives 0.4. performScrollerAction does the reverse. When everything fits, the
        // value is left as it was.
        if (proportion < 1 && docLength - clipLength != 0)
            scroller->setFloatValue(at / (docLength - clipLength));
    };
    update(_hScroller.get(), doc.width, clip.width, position.x);
    update(_vScroller.get(), doc.height, clip.height, position.y);
}

void GNClipView::reflectDocumentViewFrame()
{
    if (!_docView)
        return;
    GNRef<GNClipView> keep(this);
    GNSize doc = _docView->getBounds().size;
    GNSize clip = _frame.size;
    // Without a vertical scroller, a document that may change its height is fitted to the view.
    // Its size is read again afterwards, because the limits below must use the height it really
    // took.
    if (!_vScroller && (_docView->getAutoresizingMask() & GNViewHeightSizable) && doc.height != clip.height) {
        _docView->setFrameSize(doc.width, clip.height);
        doc = _docView->getBounds().size;
    }
    // A document that has shrunk can leave the old position past its end: at 600, a document now
    // 400 wide in a view 300 wide is brought back to 100.
    GNPoint position = getScrollPosition();
    float x = std::max(std::min(position.x, doc.width - clip.width), 0.0f);
    float y = std::max(std::min(position.y, doc.height - clip.height), 0.0f);
    setDocumentOrigin(x, y);
    // The ruler gets the document's length before it is scrolled. Its clip view limits the
    // position by the ruler's size, so with the old length it could stop short of the document.
    if (GNView* ruler = _hRulerView.get()) {
        ruler->setFrameSize(doc.width, ruler->getFrame().size.height);
        if (GNClipView* rulerClip = getHorizontalRulerClipView())
            rulerClip->scrollToPoint(x, 0);
    }
    if (GNView* ruler = _vRulerView.get()) {
        ruler->setFrameSize(ruler->getFrame().size.width, doc.height);
        if (GNClipView* rulerClip = getVerticalRulerClipView())
            rulerClip->scrollToPoint(0, y);
    }
    // The client's document takes this document's width, so both have the same horizontal range.
    // Its height and vertical position stay its own.
    if (GNClipView* client = _horizontalClient.get()) {
        if (GNView* clientDoc = client->getDocumentView()) {
            clientDoc->setFrameSize(doc.width, clientDoc->getFrame().size.height);
            client->scrollToPoint(x, client->getScrollPosition().y);
        }
    }
    // Comes last, since the knobs are worked out from the final size and position.
    updateScrollers();
}

void GNClipView::documentViewFrameDidChange()
{
    reflectDocumentViewFrame();
}

void GNClipView::performScrollerAction(GNScroller* scroller)
{
    GN_ASSERT_TEXT(_docView, "_docView");
    GN_ASSERT_TEXT(scroller, "scroller");
    // The document hears of the coming scroll while it still stands at the old position, and
    // temporary drawing has ended by then.
    _docView->endTemporaryDrawingForScroller(scroller);
    _docView->willScrollFromScroller(scroller);
    GNPoint position = getScrollPosition();
    float x = position.x;
    float y = position.y;
    // The reverse of updateScrollers: value 0.4 over a scrollable distance of 750 gives 300, cut
    // to a whole unit. A document that fits gives 0. A scroller that is neither of the two leaves
    // the position unchanged.
    if (scroller == _hScroller.get()) {
        float d = _docView->getBounds().size.width - _frame.size.width;
        x = d > 0 ? std::trunc(d * scroller->getFloatValue()) : 0;
    } else if (scroller == _vScroller.get()) {
        float d = _docView->getBounds().size.height - _frame.size.height;
        y = d > 0 ? std::trunc(d * scroller->getFloatValue()) : 0;
    }
    GNApplication* application = GNApplication::getApplication();
    // While the user interface is being edited, the document is moved without copying pixels, and
    // this view's area is also marked in the root view of the scroller.
    if (application && application->isEditingUserInterface()) {
        scrollToPoint(x, y);
        if (GNRootView* root = scroller->getRootView()) {
            GNRect bounds = getBounds();
            bounds.origin = convertPointToView(bounds.origin, root);
            root->setNeedsDisplayInRect(bounds);
        }
        return;
    }
    // The scroller that moved already shows its value.
    scrollContentToPoint(x, y);
}

// --- Background ---------------------------------------------------------------------------

void GNClipView::setBackgroundColor(GNColor* color)
{
    if (color == _backgroundColor.get())
        return;
    // No redisplay is requested here, unlike in setDrawsBackground; the new colour appears when
    // the view is next drawn.
    _backgroundColor = color;
}

GNColor* GNClipView::getBackgroundColor()
{
    return _backgroundColor;
}

void GNClipView::setDrawsBackground(bool flag)
{
    _drawsBackground = flag;
    setNeedsDisplay();
}

namespace {

// The colour a clip view fills its background with: null when it draws none.
GNColor* backgroundFill(bool drawsBackground, GNColor* own)
{
    if (!drawsBackground)
        return nullptr;
    return own ? own : GNAppearance::getCurrentAppearance()->getTableBackgroundColor();
}

} // namespace

bool GNClipView::canScrollByCopying()
{
    // With no fill of its own the view lets whatever lies behind it show through, and copying
    // would drag those pixels along. A translucent colour passes this test but not isOpaque.
    return backgroundFill(_drawsBackground, _backgroundColor) != nullptr;
}

bool GNClipView::isOpaque()
{
    GNColor* color = backgroundFill(_drawsBackground, _backgroundColor);
    return color && color->getAlpha() >= 1;
}

// --- Parts and their layout ----------------------------------------------------------------

void GNClipView::setEnclosingFrame(GNRect frame)
{
    // The enclosing frame is the space for the view and its parts together. The view's own frame
    // is what tileComponents leaves of it, so callers that move or resize the whole group change
    // this one.
    _enclosingFrame = frame;
    tileComponents();
}

GNRect GNClipView::getEnclosingFrame()
{
    return _enclosingFrame;
}

bool GNClipView::hasHorizontalScroller()
{
    return _hScroller.get() != nullptr;
}

bool GNClipView::hasVerticalScroller()
{
    return _vScroller.get() != nullptr;
}

GNScroller* GNClipView::getHorizontalScroller()
{
    return _hScroller.get();
}

GNScroller* GNClipView::getVerticalScroller()
{
    return _vScroller.get();
}

void GNClipView::addPartToSuperview(GNView* part)
{
    // Without a superview nothing is added now. setSuperview makes up for it when this view is
    // placed in one.
    if (part && _superview && part->getSuperview() != _superview.get())
        _superview->addSubview(part);
}

void GNClipView::removePartFromSuperview(GNView* part)
{
    if (part && part->getSuperview())
        part->removeFromSuperview();
}

void GNClipView::setHasScroller(bool horizontal, bool flag)
{
    GNWeak<GNScroller>& slot = horizontal ? _hScroller : _vScroller;
    // Asking for the state that already holds creates and removes nothing, but the layout below is
    // still done again.
    if (flag && !slot) {
        GNScroller* scroller = GNScroller::create();
        scroller->setFrame(horizontal ? horizontalScrollerRect() : verticalScrollerRect());
        scroller->setClipView(this);
        scroller->setActionName(GNString::createStaticWithConstCString(kScrollerAction));
        slot = scroller;
        // The superview holds it.
        if (_superview)
            _superview->addSubview(scroller);
    } else if (!flag && slot) {
        // The slot is weak and the superview may hold the last reference, so the scroller is kept
        // here until it has been unlinked. The slot is emptied first, so calls made during the
        // removal no longer find it.
        GNRef<GNScroller> old(slot.get());
        slot = nullptr;
        old->setClipView(nullptr);
        removePartFromSuperview(old);
    }
    tileComponents();
    reflectDocumentViewFrame();
}

void GNClipView::setHasHorizontalScroller(bool flag)
{
    setHasScroller(true, flag);
}

void GNClipView::setHasVerticalScroller(bool flag)
{
    setHasScroller(false, flag);
}

void GNClipView::installScroller(bool horizontal, GNScroller* scroller)
{
    GNWeak<GNScroller>& slot = horizontal ? _hScroller : _vScroller;
    if (scroller == slot.get())
        return;
    // An old scroller is unlinked only when this view maintains its geometry. The new one is put
    // into the superview only in place of one taken out here; otherwise it is just linked, and
    // setSuperview can add it later.
    bool removed = false;
    bool maintained = horizontal ? _maintainsHorizontalScrollerGeometry : _maintainsVerticalScrollerGeometry;
    if (GNScroller* old = slot.get(); old && maintained) {
        old->setClipView(nullptr);
        if (old->getSuperview()) {
            old->removeFromSuperview();
            removed = true;
        }
    }
    slot = scroller;
    if (!scroller)
        return;
    scroller->setClipView(this);
    scroller->setActionName(GNString::createStaticWithConstCString(kScrollerAction));
    if (removed) {
        addPartToSuperview(scroller);
        tileComponents();
    }
}

void GNClipView::setHorizontalScroller(GNScroller* scroller)
{
    installScroller(true, scroller);
}

void GNClipView::setVerticalScroller(GNScroller* scroller)
{
    installScroller(false, scroller);
}

void GNClipView::makeRulerClipView(GNView* ruler, GNRect rect)
{
    // The caller must have made sure of a superview. The enclosing frame is set while the new clip
    // view has no master, so it can still tile itself to the given rectangle. The master is set
    // before it joins the superview, so that step no longer starts a tiling of its own. After the
    // return the superview holds it.
    GNOwned<GNClipView> rulerClip = GNClipView::allocAndInit();
    rulerClip->setFrame(rect);
    rulerClip->setEnclosingFrame(rect);
    ruler->setFrame(0, 0, rect.size.width, rect.size.height);
    rulerClip->setDocumentView(ruler);
    rulerClip->setMaster(this);
    _superview->addSubview(rulerClip);
}

void GNClipView::setHorizontalRulerView(GNView* ruler)
{
    _hRulerView = ruler;
    // Without a superview the ruler is only remembered, and setSuperview wraps it later. When the
    // geometry is not maintained, no clip view is made for it here.
    if (ruler && _superview && _maintainsHorizontalRulerGeometry) {
        makeRulerClipView(ruler, horizontalRulerRect());
        tileComponents();
    }
}

void GNClipView::setVerticalRulerView(GNView* ruler)
{
    _vRulerView = ruler;
    if (ruler && _superview && _maintainsVerticalRulerGeometry) {
        makeRulerClipView(ruler, verticalRulerRect());
        tileComponents();
    }
}

GNView* GNClipView::getHorizontalRulerView()
{
    return _hRulerView.get();
}

GNView* GNClipView::getVerticalRulerView()
{
    return _vRulerView.get();
}

// The ruler's clip view is not stored but found through the ruler, so the answer is null until the
// ruler sits inside one.
GNClipView* GNClipView::getHorizontalRulerClipView()
{
    GNView* ruler = _hRulerView.get();
    return ruler ? dynamic_cast<GNClipView*>(ruler->getEnclosingClipView()) : nullptr;
}

GNClipView* GNClipView::getVerticalRulerClipView()
{
    GNView* ruler = _vRulerView.get();
    return ruler ? dynamic_cast<GNClipView*>(ruler->getEnclosingClipView()) : nullptr;
}

void GNClipView::setHorizontalClient(GNClipView* client)
{
    // The old client is released from its master first, so that it tiles itself again and no
    // longer scrolls this view. Setting the same client again links it anew.
    if (GNClipView* old = _horizontalClient.get())
        old->setMaster(nullptr);
    _horizontalClient = client;
    if (client)
        client->setMaster(this);
    // Tiling may change this view's size to make room for the client, so the position is brought
    // in line only afterwards.
    tileComponents();
    reflectDocumentViewFrame();
    if (_docView)
        _docView->setNeedsDisplayInRect(_docView->getVisibleRect());
}

GNClipView* GNClipView::getHorizontalClient()
{
    return _horizontalClient.get();
}

void GNClipView::setCornerView(GNView* view)
{
    _cornerView = view;
    tileComponents();
}

void GNClipView::setZoomButtons(
    GNButton* verticalIn, GNButton* verticalOut, GNButton* horizontalIn, GNButton* horizontalOut)
{
    _vZoomInButton = verticalIn;
    _vZoomOutButton = verticalOut;
    _hZoomInButton = horizontalIn;
    _hZoomOutButton = horizontalOut;
    for (GNButton* button : { verticalIn, verticalOut, horizontalIn, horizontalOut }) {
        if (!button)
            continue;
        addPartToSuperview(button);
        // The buttons answer to this view, whose performAction hands the zoom actions on to the
        // document.
        button->setResponder(this);
    }
    tileComponents();
}

void GNClipView::setHasBox(bool flag)
{
    // This only adds or removes the box. Its frame, and the smaller content area inside it, take
    // effect at the next tileComponents.
    if (flag && !_boxView) {
        _boxView = GNBoxView::allocAndInit();
        _boxView->setBorderStyle(2);
        if (_superview)
            _superview->addSubviewPositioned(_boxView, 1, this);
    } else if (!flag && _boxView) {
        removePartFromSuperview(_boxView);
        _boxView.reset();
    }
}

GNBoxView* GNClipView::getBoxView()
{
    return _boxView;
}

void GNClipView::setWindowAligned(bool flag)
{
    // Used by the next tileComponents, which shifts the zoom buttons by a unit or two.
    _isWindowAligned = flag;
}

void GNClipView::setMaster(GNClipView* master)
{
    // While a master is set, tileComponents does nothing for this view, and its scrolling is
    // passed on to the master.
    _master = master;
}

GNClipView* GNClipView::getMaster()
{
    return _master.get();
}

void GNClipView::setMaintainsVerticalScrollerGeometry(bool flag)
{
    // Read at the next tiling, like the three flags below. With a flag off, tileComponents neither
    // places that part nor takes its strip from this view.
    _maintainsVerticalScrollerGeometry = flag;
}

void GNClipView::setMaintainsHorizontalScrollerGeometry(bool flag)
{
    _maintainsHorizontalScrollerGeometry = flag;
}

void GNClipView::setMaintainsVerticalRulerGeometry(bool flag)
{
    _maintainsVerticalRulerGeometry = flag;
}

void GNClipView::setMaintainsHorizontalRulerGeometry(bool flag)
{
    _maintainsHorizontalRulerGeometry = flag;
}

GNRect GNClipView::getContentArea()
{
    if (!_boxView)
        return _enclosingFrame;
    // The strips of the parts are measured from the inside of the box, so its border stays visible
    // around them.
    return _boxView->getInteriorRect(_enclosingFrame);
}

bool GNClipView::isInResizableWindow()
{
    GNRootView* root = getRootView();
    GNWindow* window = root ? root->getWindow() : nullptr;
    return window && window->isResizable();
}

GNRect GNClipView::horizontalScrollerRect()
{
    GNRect a = getContentArea();
    float ws = systemScrollerWidth();
    // Each button takes one unit less than its width, so neighbours overlap by one. In an area of
    // 300 by 200 with scroller width 15, a maintained vertical scroller and no buttons, the result
    // is x 0, y 185, width 285, height 15.
    float width = a.size.width;
    if (GNButton* in = _hZoomInButton.get())
        width -= in->getFrame().size.width - 1;
    if (GNButton* out = _hZoomOutButton.get())
        width -= out->getFrame().size.width - 1;
    if (_maintainsVerticalScrollerGeometry && _vScroller)
        width -= ws;
    return rectOf(a.origin.x, a.origin.y + a.size.height - ws, width, ws);
}

GNRect GNClipView::verticalScrollerRect()
{
    GNRect a = getContentArea();
    float ws = systemScrollerWidth();
    // With a maintained horizontal scroller of width 15, an area 200 high loses 14 here and 1
    // below, which leaves 185, so the two scrollers meet without overlapping. Buttons overlap by
    // one unit as in the horizontal case.
    float height = a.size.height;
    if (_maintainsHorizontalScrollerGeometry && _hScroller)
        height -= ws - 1;
    for (GNButton* button : { _vZoomInButton.get(), _vZoomOutButton.get() })
        if (button)
            height -= button->getFrame().size.height - 1;
    if (_hScroller)
        height -= 1;
    return rectOf(a.origin.x + a.size.width - ws, a.origin.y, ws, height);
}

GNRect GNClipView::horizontalRulerRect()
{
    GNRect a = getContentArea();
    // The ruler starts to the right of the vertical one, which leaves the corner free: an area 300
    // wide with a 15 wide scroller and a vertical ruler 15 thick gives x 15 and width 270.
    GNRect r = rectOf(a.origin.x, a.origin.y, a.size.width, rulerThickness(_hRulerView.get()));
    if (_vScroller && _maintainsVerticalScrollerGeometry)
        r.size.width -= systemScrollerWidth();
    if (GNView* vertical = _vRulerView.get()) {
        float t = rulerThickness(vertical);
        r.origin.x += t;
        r.size.width -= t;
    }
    return r;
}

GNRect GNClipView::verticalRulerRect()
{
    GNRect a = getContentArea();
    GNRect r = rectOf(a.origin.x, a.origin.y, rulerThickness(_vRulerView.get()), a.size.height);
    // In an area 200 high, a scroller and a horizontal ruler of 15 each leave a ruler that starts
    // at y 15 and is 170 high.
    if (_hScroller)
        r.size.height -= systemScrollerWidth();
    if (GNView* horizontal = _hRulerView.get()) {
        float t = rulerThickness(horizontal);
        r.origin.y += t;
        r.size.height -= t;
    }
    return r;
}

void GNClipView::tileComponents()
{
    // A ruler or client clip view gets its frame from its master's tiling; tiling itself as well
    // would overwrite that frame.
    if (_master)
        return;
    GNRef<GNClipView> keep(this);
    GNRect a = getContentArea();
    // Starts as the whole content area and loses a strip for each maintained part. In 300 by 200
    // with two scrollers and two rulers of 15, it shrinks to 285 by 185 and then to 270 by 170 at
    // (15, 15).
    GNRect r = a;
    float ws = systemScrollerWidth();
    if (_boxView)
        _boxView->setFrame(_enclosingFrame);
    if (GNScroller* scroller = _hScroller.get(); scroller && _maintainsHorizontalScrollerGeometry) {
        scroller->setFrame(horizontalScrollerRect());
        // Read from the scroller's frame after it was set, so this view ends exactly where the
        // scroller begins.
        r.size.height = scroller->getFrame().origin.y - r.origin.y;
    }
    if (GNScroller* scroller = _vScroller.get(); scroller && _maintainsVerticalScrollerGeometry) {
        scroller->setFrame(verticalScrollerRect());
        r.size.width = scroller->getFrame().origin.x - r.origin.x;
    }
    if (_hRulerView && _maintainsHorizontalRulerGeometry) {
        if (GNClipView* rulerClip = getHorizontalRulerClipView()) {
            rulerClip->setFrame(horizontalRulerRect());
            float h = rulerClip->getFrame().size.height;
            r.origin.y += h;
            r.size.height -= h;
        }
    }
    float clientHeight = 0;
    GNClipView* client = _horizontalClient.get();
    if (client)
        clientHeight = client->getEnclosingFrame().size.height;
    if (_vRulerView && _maintainsVerticalRulerGeometry) {
        GNClipView* rulerClip = getVerticalRulerClipView();
        // A maintained vertical ruler must already sit in a clip view, or this raises. The
        // horizontal ruler above is simply passed over in that case.
        GN_ASSERT_TEXT(rulerClip, "getVerticalRulerClipView()");
        GNRect rect = verticalRulerRect();
        rulerClip->setFrame(rect);
        float w = rulerClip->getFrame().size.width;
        r.origin.x += w;
        r.size.width -= w;
        // The client's ruler shares this column and takes its top part. With a column 170 high and
        // a client 40 high, the client's ruler gets the first 40 units and this view's ruler the
        // other 130 below them.
        if (GNClipView* clientRuler = client ? client->getVerticalRulerClipView() : nullptr) {
            rulerClip->setFrame(rectOf(rect.origin.x, rect.origin.y + clientHeight, rect.size.width,
                rect.size.height - clientHeight));
            clientRuler->setFrame(rectOf(rect.origin.x, rect.origin.y, w, clientHeight));
        }
    }
    // The corner view fills the rectangle the two rulers leave at the top left, so it is placed
    // only when both exist and are maintained.
    if (GNView* corner = _cornerView.get();
        corner && _hRulerView && _vRulerView && _maintainsHorizontalRulerGeometry && _maintainsVerticalRulerGeometry)
        corner->setFrame(a.origin.x, a.origin.y, rulerThickness(_vRulerView.get()), rulerThickness(_hRulerView.get()));
    // The zoom buttons: vertical out and in, horizontal out and in.
    float hx = a.origin.x + a.size.width - ws;
    if (isInResizableWindow())
        hx -= ws;
    if (!_isWindowAligned)
        hx -= 2;
    // For an area 200 high and scroller width 15 this is 171, or 172 when aligned to the window.
    // The zoom-in button stands one scroller width above, and its horizontal counterpart one to
    // the left of its partner.
    float vy = a.origin.y + a.size.height - 2 * ws + 1 + (_isWindowAligned ? 1 : 0);
    GNRect vOut = rectOf(a.origin.x + a.size.width - ws, vy, ws, ws);
    GNRect hOut = rectOf(hx, a.origin.y + a.size.height - ws + 1, ws + 1, ws - 1);
    if (GNButton* button = _vZoomOutButton.get())
        button->setFrame(vOut);
    if (GNButton* button = _vZoomInButton.get())
        button->setFrame(rectOf(vOut.origin.x, vOut.origin.y - ws, ws, ws));
    if (GNButton* button = _hZoomOutButton.get())
        button->setFrame(hOut);
    if (GNButton* button = _hZoomInButton.get())
        button->setFrame(rectOf(hOut.origin.x - ws, hOut.origin.y, hOut.size.width, hOut.size.height));
    // The client lies between the horizontal ruler and this view. The height of its enclosing
    // frame is the height it asks for; its width is the one left for this view.
    if (client && _maintainsVerticalRulerGeometry) {
        client->setFrame(r.origin.x, r.origin.y, r.size.width, clientHeight);
        r.origin.y += clientHeight;
        r.size.height -= clientHeight;
    }
    // This view comes last because it gets what the parts have left. The document is told after
    // that, so it sees the new size.
    setFrame(r);
    if (_docView)
        _docView->enclosingClipViewDidResize();
}

// --- The view's operations ------------------------------------------------------------------

void GNClipView::setSuperview(GNView* superview)
{
    // Read before the base class replaces it: the old superview is needed below to take the parts
    // out.
    GNView* old = _superview.get();
    GNView::setSuperview(superview);
    if (superview == old)
        return;
    GNRef<GNClipView> keep(this);
    GNButton* buttons[] = { _vZoomOutButton.get(), _vZoomInButton.get(), _hZoomOutButton.get(),
        _hZoomInButton.get() };
    if (superview) {
        if (_boxView && _boxView->getSuperview() != superview)
            superview->addSubviewPositioned(_boxView, 1, this);
        // The parts follow the view, also when it goes straight from one superview to another:
        // addPartToSuperview adds any part that is not yet in the new one.
        if (GNScroller* scroller = _hScroller.get(); scroller && _maintainsHorizontalScrollerGeometry) {
            addPartToSuperview(scroller);
            scroller->setClipView(this);
        }
        if (GNScroller* scroller = _vScroller.get(); scroller && _maintainsVerticalScrollerGeometry) {
            addPartToSuperview(scroller);
            scroller->setClipView(this);
        }
        for (GNButton* button : buttons) {
            if (button) {
                addPartToSuperview(button);
                button->setResponder(this);
            }
        }
        // Rulers set before there was a superview get their clip views now. One that already has a
        // clip view is not wrapped a second time.
        GNView* horizontalRuler = _hRulerView.get();
        GNView* verticalRuler = _vRulerView.get();
        if (horizontalRuler && _maintainsHorizontalRulerGeometry && !getHorizontalRulerClipView())
            makeRulerClipView(horizontalRuler, horizontalRulerRect());
        if (verticalRuler && _maintainsVerticalRulerGeometry && !getVerticalRulerClipView())
            makeRulerClipView(verticalRuler, verticalRulerRect());
        // Every maintained part must be in place by now, since tiling gives out their frames and
        // raises for a vertical ruler without a clip view.
        tileComponents();
        reflectDocumentViewFrame();
        return;
    }
    // The links back to this view are cut before the parts are removed, and also when the early
    // return below leaves them where they are.
    if (GNScroller* scroller = _hScroller.get())
        scroller->setClipView(nullptr);
    if (GNScroller* scroller = _vScroller.get())
        scroller->setClipView(nullptr);
    for (GNButton* button : buttons)
        if (button)
            button->setResponder(nullptr);
    // A superview that is going away takes its subviews with it.
    if (!old || !old->getSubviews())
        return;
    // Takes out a part only if it is still in the old superview; one that was moved elsewhere
    // stays there.
    auto leave = [old](GNView* part) {
        if (part && part->getSuperview() == old)
            old->removeSubview(part);
    };
    if (_maintainsHorizontalRulerGeometry)
        leave(getHorizontalRulerClipView());
    if (_maintainsVerticalRulerGeometry)
        leave(getVerticalRulerClipView());
    leave(_boxView);
    if (_maintainsHorizontalScrollerGeometry)
        leave(_hScroller.get());
    if (_maintainsVerticalScrollerGeometry)
        leave(_vScroller.get());
    for (GNButton* button : buttons)
        leave(button);
}

void GNClipView::resizeWithOldSuperviewFrame(float oldWidth, float oldHeight, float newWidth, float newHeight)
{
    // A follower is placed by its master's tiling when that master maintains a ruler, so resizing
    // it here as well would count the change twice.
    if (GNClipView* master = _master.get();
        master && (master->_maintainsVerticalRulerGeometry || master->_maintainsHorizontalRulerGeometry))
        return;
    // The resizing rules apply to the enclosing frame, not to the view's own one, which is worked
    // out from it. Tiling then moves the parts, and the position is fitted to the new size.
    _enclosingFrame = getAutoresizedRect(_enclosingFrame, newWidth - oldWidth, newHeight - oldHeight);
    tileComponents();
    reflectDocumentViewFrame();
}

void GNClipView::moveBy(float dx, float dy)
{
    // Moving the enclosing frame takes the maintained parts along; moving this view's frame alone
    // would leave them behind.
    GNRect frame = _enclosingFrame;
    frame.origin.x += dx;
    frame.origin.y += dy;
    setEnclosingFrame(frame);
}

// The document may take any size, because the view can scroll over it. For the same reason
// resizeForSubview does nothing: this view does not grow with its document.
bool GNClipView::canResizeSubview(GNView*, float, float, GNView*)
{
    return true;
}

void GNClipView::resizeForSubview(GNView*, float, float, GNView*) { }

bool GNClipView::handleEvent(GNEvent* event)
{
    if (!event)
        return false;
    int32_t type = event->getType();
    // Clicks go to a document that wants mouse movement. Should it hand the event back to this
    // view, the flag is set and the event takes the normal path below instead of going round in a
    // loop.
    if ((type == GNEventTypeMouseDown || type == GNEventTypeMouseUp) && _docView && _docView->acceptsMouseMoved()
        && !_isForwardingMouseEventsToDocumentView) {
        GNRef<GNView> doc(_docView);
        FlagScope forwarding(_isForwardingMouseEventsToDocumentView);
        doc->handleEvent(event);
        return true;
    }
    if (type == GNEventTypeScrollWheel && _docView) {
        // A notch is ±5: 50 units, toward the start for a notch away from
        // the user.
        GNPoint position = getScrollPosition();
        float step = 10.0f * static_cast<float>(event->getMouseWheelDelta());
        if (event->getMouseWheelAxis() == 1)
            position.x -= step;
        else
            position.y -= step;
        // The target may lie outside the document and is limited there. The event counts as
        // handled even when the content is already at its end and nothing moves.
        scrollContentAndScrollersToPoint(position.x, position.y);
        return true;
    }
    return GNView::handleEvent(event);
}

void GNClipView::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    // Without a document even the scroller action goes to the base class, so performScrollerAction
    // is not reached from here and its check for a document holds.
    if (name && _docView) {
        std::string_view text = name->getCString();
        if (std::find(std::begin(kDocumentActions), std::end(kDocumentActions), text) != std::end(kDocumentActions)) {
            _docView->performAction(action);
            return;
        }
        if (text == kScrollerAction) {
            // A sender that is not a scroller becomes null here, and performScrollerAction raises
            // for it.
            performScrollerAction(dynamic_cast<GNScroller*>(action->getSender()));
            return;
        }
    }
    GNView::performAction(action);
}

// Each dragging call goes to the document view once: a call that comes back
// while it is passed on gets the responder's own answer.
template <typename Pass, typename Own>
auto GNClipView::passDraggingToDocument(Pass pass, Own own)
{
    // The flag is shared by the dragging calls, so a different one that comes back during the
    // first is answered by the responder too. Having no document gives the same answer.
    if (!_docView || _isForwardingDraggingInfoToDocumentView)
        return own();
    // Held for the length of the call, because the document may be replaced while it handles the
    // drag.
    GNRef<GNView> doc(_docView);
    FlagScope forwarding(_isForwardingDraggingInfoToDocumentView);
    return pass(doc.get());
}

int32_t GNClipView::draggingEntered(GNDraggingInfo* info)
{
    return passDraggingToDocument([info](GNView* doc) { return doc->draggingEntered(info); },
        [this, info] { return GNResponder::draggingEntered(info); });
}

int32_t GNClipView::draggingUpdated(GNDraggingInfo* info)
{
    return passDraggingToDocument([info](GNView* doc) { return doc->draggingUpdated(info); },
        [this, info] { return GNResponder::draggingUpdated(info); });
}

void GNClipView::draggingExited(GNDraggingInfo* info)
{
    passDraggingToDocument([info](GNView* doc) { doc->draggingExited(info); },
        [this, info] { GNResponder::draggingExited(info); });
}

bool GNClipView::prepareForDragOperation(GNDraggingInfo* info)
{
    return passDraggingToDocument([info](GNView* doc) { return doc->prepareForDragOperation(info); },
        [this, info] { return GNResponder::prepareForDragOperation(info); });
}

bool GNClipView::performDragOperation(GNDraggingInfo* info)
{
    return passDraggingToDocument([info](GNView* doc) { return doc->performDragOperation(info); },
        [this, info] { return GNResponder::performDragOperation(info); });
}

void GNClipView::concludeDragOperation(GNDraggingInfo* info)
{
    passDraggingToDocument([info](GNView* doc) { doc->concludeDragOperation(info); },
        [this, info] { GNResponder::concludeDragOperation(info); });
}

void GNClipView::drawRect(GNRect)
{
    GNRect bounds = getBounds();
    GNColor* color = backgroundFill(_drawsBackground, _backgroundColor);
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    // Without a fill colour the view paints nothing and what lies behind it stays visible.
    if (!color || !context)
        return;
    context->setColor(color);
    // A document that is not opaque needs the background under it too, so the whole view is
    // filled.
    if (!_docView || !_docView->isOpaque()) {
        context->fillRect(bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height);
        return;
    }
    // An opaque document paints every pixel it covers: only the rest of the
    // view is filled, at most a band on each side of it.
    GNRect covered = GNIntersectionRect(_docView->getFrame(), bounds);
    if (covered.size.width <= 0 || covered.size.height <= 0) {
        context->fillRect(bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height);
        return;
    }
    const float left = bounds.origin.x;
    const float top = bounds.origin.y;
    const float right = bounds.origin.x + bounds.size.width;
    const float bottom = bounds.origin.y + bounds.size.height;
    const float coveredRight = covered.origin.x + covered.size.width;
    const float coveredBottom = covered.origin.y + covered.size.height;
    // The top and bottom bands run the full width and the side bands only beside the document, so
    // nothing is filled twice. For a view of 300 by 200 and a document covering its top 120 units,
    // just the bottom band of 300 by 80 remains.
    const GNRect bands[] = {
        rectOf(left, top, right - left, covered.origin.y - top),
        rectOf(left, coveredBottom, right - left, bottom - coveredBottom),
        rectOf(left, covered.origin.y, covered.origin.x - left, covered.size.height),
        rectOf(coveredRight, covered.origin.y, right - coveredRight, covered.size.height),
    };
    for (const GNRect& band : bands)
        if (band.size.width > 0 && band.size.height > 0)
            context->fillRect(band.origin.x, band.origin.y, band.size.width, band.size.height);
}

void GNClipView::drawSubviewsInRect(GNRect rect)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!context)
        return;
    // A subview that raises leaves the state to the paint pass, which
    // restores it to where the pass began.
    context->saveGraphicsState();
    // The document is often larger than the view. Without this clip it would paint over the
    // scrollers and rulers next to it.
    context->addClipRect(getBounds());
    GNView::drawSubviewsInRect(rect);
    context->restoreGraphicsState();
}

void GNClipView::setSubviewNeedsDisplayInRect(GNView* subview, GNRect rect)
{
    // Only the part in view is passed on: with 300 to 500 showing, a change from 450 to 550 marks
    // 450 to 500. A change that is scrolled out of sight marks nothing, as it is drawn when it
    // comes into view.
    GNRect visible = GNIntersectionRect(rect, subview->getVisibleRect());
    if (visible.size.width > 0 && visible.size.height > 0)
        GNView::setSubviewNeedsDisplayInRect(subview, visible);
}

GNPerformResult GNClipView::performSelectorWithArguments(const char* selector, GNInvocationArguments* arguments)
{
    // _editDocumentView is not among the methods declared for the class above, so its name is
    // answered here. Other selectors go to the base class.
    if (selector && std::string_view(selector) == "_editDocumentView") {
        _editDocumentView(
            *static_cast<GNView* const*>(GNGetTypedMethodInvocationArgumentPointerAtIndex("GNView *", 1, arguments)));
        return GNPerformResult::handledWithAnswer(0);
    }
    return GNView::performSelectorWithArguments(selector, arguments);
}

void GNClipView::initWithKeyValueCoder(GNCoder* coder)
{
    GNView::initWithKeyValueCoder(coder);
    // Data without an enclosing frame leaves it all zero. The decoded frame then takes its place;
    // otherwise the first tiling would squeeze the view and its parts into an empty area.
    if (_enclosingFrame.origin.x == 0 && _enclosingFrame.origin.y == 0 && _enclosingFrame.size.width == 0
        && _enclosingFrame.size.height == 0)
        _enclosingFrame = _frame;
}

void GNClipView::awakeFromUnarchiver(GNObject* unarchiver)
{
    GNView::awakeFromUnarchiver(unarchiver);
    // When no document was decoded, a single subview is taken to be it. It is already in place, so
    // the field is set without adding it again. With several subviews there is no clear choice and
    // the document stays null.
    if (!_docView && _subviews && _subviews->getCount() == 1)
        _docView = static_cast<GNView*>(_subviews->getObjectAtIndex(0));
}
