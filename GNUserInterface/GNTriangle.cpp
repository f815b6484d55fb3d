/*
 * Toggles a value on a click and moves the views of a content window into and out of the
 * triangle's own window. open and close set the value, call insertContent or removeContent when
 * there is a content window, and then send the action. _movedViews links the two: it marks the
 * content as inserted and tells removeContent which views to take back. Removal undoes the steps
 * of insertion in roughly the reverse order, using the same insertion rectangle and content
 * height.
 */
#include "GNUserInterface/GNTriangle.h"

#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNAutoresizingSuspension.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNWindow.h"

GN_DEFINE_CLASS(GNTriangle, GNControl)
{
    declaration.toOneRelationship("_contentWindow", &GNTriangle::_contentWindow, "GNWindow");
}

namespace {

// Moves every root-view subview whose bottom edge lies below y: those whose
// top is at or below `moveFrom` by dy, the others (which reach across y)
// grow by dy.
void shiftViewsBelow(GNView* root, float y, float moveFrom, float dy)
{
    GNList* subviews = root->getSubviews();
    for (int32_t i = 0; subviews && i < subviews->getCount(); ++i) {
        auto* view = static_cast<GNView*>(subviews->getObjectAtIndex(i));
        GNRect frame = view->getFrame();
        // With y = 50 and dy = 100, a view at 10 of height 30 stays, one at 50 moves to 150, and
        // one at 20 of height 80 grows to 180. Taking off 1 lets a view end one unit past y and
        // still count as above it.
        if (frame.origin.y + frame.size.height - 1 <= y)
            continue;
        if (frame.origin.y >= moveFrom)
            view->setFrame(frame.origin.x, frame.origin.y + dy, frame.size.width, frame.size.height);
        else
            view->setFrame(frame.origin.x, frame.origin.y, frame.size.width, frame.size.height + dy);
    }
}

} // namespace

GNTriangle::GNTriangle() = default;

GNTriangle::~GNTriangle() = default;

void GNTriangle::initObject()
{
    GNControl::initObject();
    _movedViews.reset();
}

void GNTriangle::releaseObjects()
{
    _contentWindow.reset();
    _movedViews.reset();
    GNControl::releaseObjects();
}

void GNTriangle::setContentWindow(GNWindow* window)
{
    _contentWindow = window;
}

void GNTriangle::setInsertionRect(GNRect rect)
{
    _insertionRect = rect;
    // A flag marks the rectangle as set, so one with all values zero counts as well.
    _hasInsertionRect = true;
}

GNRect GNTriangle::getInsertionRect()
{
    if (!_hasInsertionRect) {
        GNRect frame = getFrame();
        GNView* superview = getSuperview();
        float width = superview ? superview->getBounds().size.width : frame.size.width;
        // A triangle at y 20 of height 16 gets its content at y 36. Once kept, the rectangle does
        // not follow when the triangle is moved by setFrame.
        _insertionRect = GNRect { { 0, frame.origin.y + frame.size.height }, { width, 0 } };
        _hasInsertionRect = true;
    }
    return _insertionRect;
}

float GNTriangle::getInsertionYInRootView()
{
    GNRect insertion = getInsertionRect();
    GNView* superview = getSuperview();
    if (!superview)
        return insertion.origin.y;
    // The insertion rectangle is in the superview's coordinates, but shiftViewsBelow compares
    // frames of the root view's direct subviews.
    return superview->convertPointToView(GNPoint { insertion.origin.x, insertion.origin.y }, nullptr).y;
}

void GNTriangle::open()
{
    if (getIntValue() != 0)
        return;
    setIntValue(1);
    if (_contentWindow)
        insertContent();
    // The action goes out after the value and the views have changed, so its receiver finds the
    // new state.
    sendAction();
    setNeedsDisplay();
}

void GNTriangle::close()
{
    if (getIntValue() == 0)
        return;
    setIntValue(0);
    if (_contentWindow)
        removeContent();
    sendAction();
    setNeedsDisplay();
}

void GNTriangle::insertContent()
{
    GN_ASSERT_TEXT(_contentWindow, "_contentWindow");
    GNWindow* window = findWindow();
    GNView* superview = getSuperview();
    // Without a window the value still becomes 1 but nothing moves; a later close then finds no
    // _movedViews and leaves the layout as it is.
    if (_movedViews || !window || !superview || !window->getRootView())
        return;
    // The list is made even for a content window with no views, so isOpen becomes true all the
    // same.
    _movedViews = GNList::allocAndInit();
    GNRect insertion = getInsertionRect();
    GNRootView* root = window->getRootView();
    GNWindow* content = _contentWindow;
    float h = content->getContentSize().height;
    {
        // The window grows by h, but its views are placed by hand below, so they must not also
        // resize themselves.
        GNAutoresizingSuspension suspension(root);
        float y = getInsertionYInRootView();
        GNSize size = window->getContentSize();
        window->setContentSize(GNSize { size.width, size.height + h });
        shiftViewsBelow(root, y, y, h);
    }
    // Done while the views are still in the content window, so they can adapt to the new width
    // before they move.
    content->setContentSize(GNSize { insertion.size.width, h });
    GNRootView* contentRoot = content->getRootView();
    // Removing a view changes the root view's list, so the loop needs a copy of it.
    GNRef<GNList> snapshot = GNList::allocAndInit();
    if (contentRoot && contentRoot->getSubviews())
        snapshot->addObjectsFromList(contentRoot->getSubviews());
    for (int32_t i = 0; i < snapshot->getCount(); ++i) {
        auto* view = static_cast<GNView*>(snapshot->getObjectAtIndex(i));
        GNRef<GNView> keep(view);
        _movedViews->addObject(view);
        view->removeFromSuperview();
        GNRect frame = view->getFrame();
        // With the insertion at (0, 36), a view at (10, 5) goes to (10, 41); removeContent
        // subtracts the same offset.
        view->setFrame(frame.origin.x + insertion.origin.x, frame.origin.y + insertion.origin.y, frame.size.width,
            frame.size.height);
        superview->addSubview(view);
    }
    GNSize minimum = window->getMinContentSize();
    // The larger minimum keeps the user from shrinking the window over the inserted content.
    window->setMinContentSize(GNSize { minimum.width, minimum.height + h });
}

void GNTriangle::removeContent()
{
    GN_ASSERT_TEXT(_contentWindow, "_contentWindow");
    if (!_movedViews)
        return;
    // The member gives up its list first, so the content no longer counts as inserted while the
    // views go back.
    GNRef<GNList> moved = std::move(_movedViews);
    GNWindow* window = findWindow();
    GNWindow* content = _contentWindow;
    GNRect insertion = getInsertionRect();
    // This has to be the height that insertContent used, because the minimum, the views below and
    // the window all shrink by it.
    float h = content->getContentSize().height;
    if (window) {
        GNSize minimum = window->getMinContentSize();
        // The minimum comes down before the window does, so that the smaller size is within the
        // limit.
        window->setMinContentSize(GNSize { minimum.width, minimum.height - h });
    }
    // The insertion width may have changed while open, and the returning views should meet a
    // content window of that width.
    content->setContentSize(GNSize { insertion.size.width, h });
    GNRootView* contentRoot = content->getRootView();
    for (int32_t i = 0; i < moved->getCount(); ++i) {
        auto* view = static_cast<GNView*>(moved->getObjectAtIndex(i));
        view->removeFromSuperview();
        GNRect frame = view->getFrame();
        view->setFrame(frame.origin.x - insertion.origin.x, frame.origin.y - insertion.origin.y, frame.size.width,
            frame.size.height);
        if (contentRoot)
            contentRoot->addSubview(view);
    }
    // If the triangle has left its window, the views still go back but there is no layout to close
    // up.
    if (window && window->getRootView()) {
        GNRootView* root = window->getRootView();
        GNAutoresizingSuspension suspension(root);
        float y = getInsertionYInRootView();
        // With y = 50 and h = 100, a view at 150 moves back to 50, and one at 20 of height 180
        // shrinks to 80. The limit is y + h - 1 here because a view that starts inside the gap has
        // to shrink, not move.
        shiftViewsBelow(root, y, y + h - 1, -h);
        GNSize size = window->getContentSize();
        window->setContentSize(GNSize { size.width, size.height - h });
    }
}

bool GNTriangle::handleEvent(GNEvent* event)
{
    if (!event || event->getType() != GNEventTypeMouseDown || event->getMouseButton() != 1)
        return GNControl::handleEvent(event);
    if (!isEnabled() || !getRootView())
        return true;
    // The action sent by open or close may drop the last other reference to the triangle.
    GNRef<GNTriangle> keep(this);
    auto inside = [this](GNEvent* from) {
        GNPoint point = convertPointFromScreen(from->getMouseLocation());
        GNRect bounds = getBounds();
        return point.x >= bounds.origin.x && point.x <= bounds.origin.x + bounds.size.width
            && point.y >= bounds.origin.y && point.y <= bounds.origin.y + bounds.size.height;
    };
    // The highlight also records whether the pointer was inside at the last press or move; the
    // position of the release itself is not looked at.
    setHighlighted(inside(event));
    for (;;) {
        GNEvent* tracked = nextTrackingEvent();
        if (!tracked || tracked->getType() == GNEventTypeMouseUp)
            break;
        if (tracked->getType() == GNEventTypeMouseMoved)
            setHighlighted(inside(tracked));
    }
    if (isHighlighted()) {
        // Cleared before the toggle, so the action does not find the triangle still highlighted.
        setHighlighted(false);
        if (getIntValue() != 0)
            close();
        else
            open();
    }
    return true;
}

void GNTriangle::drawRect(GNRect)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    if (!context || !look)
        return;
    look->drawControlBezel(context, GNControlTypeTriangle, getBounds(), 0, getIntValue() == 1 ? 1 : 0, isEnabled(),
        isHighlighted(), false);
}

void GNTriangle::resizeWithOldSuperviewFrame(float oldWidth, float oldHeight, float newWidth, float newHeight)
{
    if (_contentWindow) {
        // A rectangle 200 wide at y 40 becomes 250 wide at y 60 when the superview grows from 400
        // by 300 to 450 by 320.
        GNRect insertion = getInsertionRect();
        insertion.size.width += newWidth - oldWidth;
        insertion.origin.y += newHeight - oldHeight;
        _insertionRect = insertion;
    }
    GNControl::resizeWithOldSuperviewFrame(oldWidth, oldHeight, newWidth, newHeight);
}

GNPerformResult GNTriangle::performSelectorWithArguments(const char* selector, GNInvocationArguments* arguments)
{
    return GNControl::performSelectorWithArguments(selector, arguments);
}
