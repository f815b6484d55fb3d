/*
 * Implements the base view: geometry, hit testing, invalidation, drawing, event tracking, keyboard
 * loop, archiving and editor operations. A frame is kept in the superview's coordinates, so
 * conversions add origins on the way up the tree, while drawing and hit testing subtract them on
 * the way down. Invalid rectangles climb to the top view; drawing comes down through
 * drawSubviewsInRect in list order, later subviews over earlier ones. setFrameSize may first ask
 * the superview to make room, which can move siblings and grow ancestors, whereas setFrame asks
 * for none. The saved background and the tool-tip switch are shared by all views.
 */
#include "GNUserInterface/GNView.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNStorage.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNAutoresizingSuspension.h"
#include "GNUserInterface/GNClipView.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNCursor.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNModuleView.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNViewController.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformDisplay.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <string_view>

// Each sourceOwnsDestination(false) applies to the relationship declared just before it. It marks
// the pointers that lead up or sideways in the tree (superview, responders, keyboard targets) as
// not owned, while subviews, cursor, context menu and layers are left without it. A new pointer
// back towards an owner needs the same mark, or the description would declare a cycle of owners.
GN_DEFINE_CLASS(GNView, GNResponder)
{
    // The window back-pointer and the context menu join the description with
    // the classes they point to.
    declaration.toOneRelationship("_superview", &GNView::_superview, "GNView")
        .sourceOwnsDestination(false)
        .toManyRelationship("_subviews", &GNView::_subviews, "GNView")
        .toOneRelationship("_cursor", &GNView::_cursor, "GNCursor")
        .attribute("_toolTip", &GNView::_toolTip, "GNString")
        .attribute("_acceptsFirstMouse", &GNView::_acceptsFirstMouse)
        .attribute("_autoresizesSubviews", &GNView::_autoresizesSubviews)
        .attribute("_autoresizesSuperview", &GNView::_autoresizesSuperview)
        .attribute("_autoresizingMask", &GNView::_autoresizingMask)
        .attribute("_toolTipLocation", &GNView::_toolTipLocation)
        .toOneRelationship("_nextResponder", &GNView::_nextResponder, "GNResponder")
        .sourceOwnsDestination(false)
        .attribute("_frame", &GNView::_frame)
        .toOneRelationship("_previousKeyboardNavigationTarget", &GNView::_previousKeyboardNavigationTarget, "GNView")
        .sourceOwnsDestination(false)
        .toOneRelationship("_nextKeyboardNavigationTarget", &GNView::_nextKeyboardNavigationTarget, "GNView")
        .sourceOwnsDestination(false)
        .attribute("_geometryName", &GNView::_geometryName, "GNString")
        .toOneRelationship("_contextMenu", &GNView::_contextMenu, "GNMenu")
        .toManyRelationship("_additionalPreviousResponders", &GNView::_additionalPreviousResponders, "GNResponder")
        .sourceOwnsDestination(false)
        .toManyRelationship("_viewLayers", &GNView::_viewLayers, "GNView")
        .attribute("_definesViewGrid", &GNView::_definesViewGrid)
        .attribute("_viewLayersEnabled", &GNView::_viewLayersEnabled)
        .attribute("_gridViewSize", &GNView::_gridViewSize)
        .attribute("_gridViewOrigin", &GNView::_gridViewOrigin);
}

namespace {

// Raised by an interface editor's frame edits; nothing raises it yet.
std::atomic<int32_t> gEditingFrameCount { 0 };

// Tool tips are on after start (user-interface thread).
bool gToolTipsDisabled = false;

// The one saved background of temporary drawing, in the coordinates of the
// view that saved it.
GNImage* gSavedBackground = nullptr;  // retained
// Has a meaning only while gSavedBackground is set: saveBackgroundInRect writes it together with
// the image, and restoreBackground clears the image alone.
GNRect gSavedBackgroundRect { { 0, 0 }, { 0, 0 } };
GNWeak<GNView> gSavedBackgroundView;

// How long autoscroll waits for input before it drags on by itself.
constexpr double kAutoscrollInterval = 0.05;

// Only the rectangle with four zeros counts as empty. getOpaqueRect returns it for "nothing
// opaque" and displayRect reads it as "the whole view"; a rectangle with an origin but no width is
// not empty here.
bool isEmptyRect(const GNRect& rect)
{
    return rect.origin.x == 0 && rect.origin.y == 0 && rect.size.width == 0 && rect.size.height == 0;
}

// The Shift key plays no part here: handleEvent reads it from the key flags to choose the
// direction. A longer sequence that merely begins with a tab is ordinary input.
bool isTabKey(GNEvent* event)
{
    GNString* sequence = event->getKeySequence();
    return sequence && sequence->getLength() == 1 && sequence->getCharacterAtIndex(0) == '\t';
}

// The edge is inclusive, the last column inside the rectangle: x 10 and width 5 give 14. A width
// of 0 gives 9, one column before the origin. Code that turns two such edges back into a width has
// to add 1.
float rightEdge(const GNRect& rect)
{
    return rect.origin.x + rect.size.width - 1;
}

// Inclusive like rightEdge: y 10 and height 5 give 14.
float bottomEdge(const GNRect& rect)
{
    return rect.origin.y + rect.size.height - 1;
}

GNRect rectOf(float x, float y, float width, float height)
{
    return GNRect { { x, y }, { width, height } };
}

// Where a sibling lies against a subview that changes size, along one axis.
enum class Placement { Before, After, Overlapping };

// Along one axis, by inclusive edges: a sibling whose last pixel row (or
// column) is the subview's first lies before it.
Placement placementAlong(const GNRect& subview, const GNRect& other, bool vertical)
{
    float subviewStart = vertical ? subview.origin.y : subview.origin.x;
    float subviewEnd = vertical ? bottomEdge(subview) : rightEdge(subview);
    float otherStart = vertical ? other.origin.y : other.origin.x;
    float otherEnd = vertical ? bottomEdge(other) : rightEdge(other);
    // This test comes first, so where both would hold, as for two one-pixel rectangles in the same
    // place, the sibling counts as lying before the subview and is left alone by
    // makeRoomAlongAxis.
    if (subviewStart >= otherEnd)
        return Placement::Before;
    // The mirror of the test above: with a subview from 0 to 19, a sibling starting at 19 or 20
    // lies after it, and one starting at 10 that ends beyond 0 overlaps it.
    if (otherStart >= subviewEnd)
        return Placement::After;
    return Placement::Overlapping;
}

// Gives an empty string rather than null, because raiseConflict passes the result to a "%s"
// format.
const char* descriptionOf(GNObject* object)
{
    if (!object)
        return "";
    GNString* description = object->getObjectDescription();
    return description ? description->getCString() : "";
}

// Names the receiver, the subview that wanted another size and the list of siblings in its way.
// makeRoomAlongAxis calls it before it sets a frame, so the children are still where they were in
// that pass.
void raiseConflict(GNView* receiver, GNView* subview, GNList* conflicts)
{
    GNException::raiseWithFormat("GNViewGeometryException", "%s is not able to resize %s due to conflicting views: %s",
        descriptionOf(receiver), descriptionOf(subview), descriptionOf(conflicts));
}


} // namespace

GNView::GNView() = default;

GNView::~GNView() = default;

// The lists and the storage are made here and not on first use, since most methods read _subviews
// without a null check. The storage holds plain GNRect values, so it is told their size and that
// its elements are no references.
void GNView::initObject()
{
    GNResponder::initObject();
    _subviews = GNList::allocAndInit();
    _additionalPreviousResponders = GNList::allocAndInit();
    _invalidRects = GNStorage::allocAndInit();
    _invalidRects->setRefersToElements(false);
    _invalidRects->setElementSize(static_cast<int32_t>(sizeof(GNRect)));
}

void GNView::releaseObjects()
{
    // The subviews go with the list; they lose their superview without
    // hearing about windows. The list is taken first: a subview that hears
    // it lost its superview finds none to change (a clip view's parts).
    // A list read from a damaged archive may hold other objects.
    if (_subviews && hasOnlyViewsAsSubviews()) {
        // Moving the list out leaves _subviews null for the rest of the teardown, which is why
        // getPreviousResponders and disconnect test it before use. The local reference keeps the
        // subviews alive until the loop has cleared their superview pointers.
        GNRef<GNList> subviews = std::move(_subviews);
        for (int32_t i = 0; i < subviews->getCount(); ++i)
            static_cast<GNView*>(subviews->getObjectAtIndex(i))->setSuperview(nullptr);
    }
    _viewLayers.reset();
    _additionalPreviousResponders.reset();
    _geometryName.reset();
    _contextMenu.reset();
    _subviews.reset();
    _invalidRects.reset();
    _cursor.reset();
    _toolTip.reset();
    _nextResponder.reset();
    _nextKeyboardNavigationTarget = nullptr;
    _previousKeyboardNavigationTarget = nullptr;
    GNResponder::releaseObjects();
}

// --- Geometry ----------------------------------------------------------------

GNRect GNView::getBounds()
{
    return rectOf(0, 0, _frame.size.width, _frame.size.height);
}

// Climbs to the top of the tree, starting with this view itself. A detached subtree ends at an
// ordinary view and yields null, so a null result is also the test for "not in a window" used by
// addSubview and removeSubview.
GNRootView* GNView::getRootView()
{
    GNView* top = this;
    while (GNView* superview = top->getSuperview())
        top = superview;
    return top->isRootView() ? static_cast<GNRootView*>(top) : nullptr;
}

// The search starts at the superview, so a view never finds itself, and subclasses of the named
// class match too. The nearest match wins.
GNView* GNView::getEnclosingViewOfClass(const char* className)
{
    GN_ASSERT_TEXT(className, "className");
    for (GNView* view = getSuperview(); view; view = view->getSuperview()) {
        if (view->isKindOfClassWithName(className))
            return view;
    }
    return nullptr;
}

// Goes by way of the root view's coordinates: adds the origins from this view up to, but not
// including, the root view, then lets the target subtract its own chain. A null view therefore
// asks for root coordinates. With this view at (10, 5) inside a superview at (20, 30), the point
// (1, 1) becomes (31, 36). In a tree without a root view the top view's origin is added as well,
// so both views must belong to the same tree.
GNPoint GNView::convertPointToView(GNPoint point, GNView* view)
{
    GNRootView* root = getRootView();
    for (GNView* v = this; v && v != root; v = v->getSuperview()) {
        point.x += v->_frame.origin.x;
        point.y += v->_frame.origin.y;
    }
    if (view)
        point = view->convertPointFromView(point, nullptr);
    return point;
}

// The inverse of convertPointToView: first brings the point to root coordinates, unless a null
// view says it is there already, then subtracts this view's chain. The two methods call each other
// only with null as the second view, which ends the mutual recursion after one step.
GNPoint GNView::convertPointFromView(GNPoint point, GNView* view)
{
    if (view)
        point = view->convertPointToView(point, nullptr);
    GNRootView* root = getRootView();
    for (GNView* v = this; v && v != root; v = v->getSuperview()) {
        point.x -= v->_frame.origin.x;
        point.y -= v->_frame.origin.y;
    }
    return point;
}

// The plain conversion stops below the root view, so the root's own origin inside the window is
// added here as a last step. Needs a root view.
GNPoint GNView::convertPointToWindow(GNPoint point)
{
    GNRootView* root = getRootView();
    GN_ASSERT_TEXT(root, "getRootView()");
    point = convertPointToView(point, nullptr);
    GNRect rootFrame = root->getFrame();
    return GNPoint { point.x + rootFrame.origin.x, point.y + rootFrame.origin.y };
}

// Undoes convertPointToWindow by taking away the root's origin after the walk down; since both
// steps only shift the point, their order does not change the result.
GNPoint GNView::convertPointFromWindow(GNPoint point)
{
    GNRootView* root = getRootView();
    GN_ASSERT_TEXT(root, "getRootView()");
    point = convertPointFromView(point, nullptr);
    GNRect rootFrame = root->getFrame();
    return GNPoint { point.x - rootFrame.origin.x, point.y - rootFrame.origin.y };
}

GNPoint GNView::convertPointToScreen(GNPoint point)
{
    GNRootView* root = getRootView();
    GN_ASSERT_TEXT(root, "getRootView()");
    GNPoint inWindow = convertPointToWindow(point);
    if (GNWindow* window = root->getWindow())
        return window->convertContentToScreen(inWindow);
    // A root view without a window object has only the display's window,
    // which counts in whole pixels.
    auto x = static_cast<int32_t>(inWindow.x);
    auto y = static_cast<int32_t>(inWindow.y);
    PlatformDisplay::getDisplay()->clientToScreen(root->getWindowHandle(), &x, &y);
    return GNPoint { static_cast<float>(x), static_cast<float>(y) };
}

GNPoint GNView::convertPointFromScreen(GNPoint point)
{
    GNRootView* root = getRootView();
    GN_ASSERT_TEXT(root, "getRootView()");
    // A window object converts to its content coordinates itself. Without one the display does it
    // from the root view's window handle, which must not be 0, and again in whole pixels.
    if (GNWindow* window = root->getWindow())
        return convertPointFromWindow(window->convertScreenToContent(point));
    GN_ASSERT_TEXT(root->getWindowHandle() != 0, "rootView->_private.hWnd != 0");
    auto x = static_cast<int32_t>(point.x);
    auto y = static_cast<int32_t>(point.y);
    PlatformDisplay::getDisplay()->screenToClient(root->getWindowHandle(), &x, &y);
    return convertPointFromWindow(GNPoint { static_cast<float>(x), static_cast<float>(y) });
}

// Cuts the superview's visible rectangle, moved into this view's coordinates, by the content
// bounds, and so on recursively up the tree. A view 500 high at y -100 in a superview that shows
// 200 rows sees the rows from 100 on, 200 of them. The top view is taken as wholly visible. A view
// scrolled out of sight gets whatever GNIntersectionRect yields for rectangles that do not meet,
// so callers check the size.
GNRect GNView::getVisibleRect()
{
    if (!_superview)
        return getContentBounds();
    GNRect visible = _superview->getVisibleRect();
    visible.origin = convertPointFromView(visible.origin, _superview.get());
    return GNIntersectionRect(visible, getContentBounds());
}

// Fits the view round its subviews with a margin on all four sides. The edges gathered here are
// inclusive, hence the 1 added at the end: one subview at (10, 10) of size 50 by 20 with margins
// of 5 moves to (5, 5), and the view becomes 59 - 10 + 10 + 1 = 60 wide and 30 high. With no
// subviews the size stays as it is.
void GNView::sizeToFitSubviews(float horizontalMargin, float verticalMargin)
{
    int32_t count = _subviews->getCount();
    if (count == 0)
        return;
    GNRect first = static_cast<GNView*>(_subviews->getObjectAtIndex(0))->getFrame();
    float left = first.origin.x;
    float top = first.origin.y;
    float right = rightEdge(first);
    float bottom = bottomEdge(first);
    for (int32_t i = 1; i < count; ++i) {
        GNRect frame = static_cast<GNView*>(_subviews->getObjectAtIndex(i))->getFrame();
        left = std::min(left, frame.origin.x);
        top = std::min(top, frame.origin.y);
        right = std::max(right, rightEdge(frame));
        bottom = std::max(bottom, bottomEdge(frame));
    }
    for (int32_t i = 0; i < count; ++i)
        static_cast<GNView*>(_subviews->getObjectAtIndex(i))->moveBy(horizontalMargin - left, verticalMargin - top);
    // The subviews already have their final places, so the suspension has to cover the size
    // change; autoresizing would shift or stretch them again.
    GNAutoresizingSuspension suspension(this);
    setFrameSize(right - left + 2 * horizontalMargin + 1, bottom - top + 2 * verticalMargin + 1);
}

bool GNView::isEditingFrame()
{
    return gEditingFrameCount.load(std::memory_order_relaxed) > 0;
}

// Sets the frame without asking the superview for room, which is what lets the solver in
// makeRoomAlongAxis use it without starting itself again. Equal values return at once and cause no
// redraw.
void GNView::setFrame(float x, float y, float width, float height)
{
    if (_frame.origin.x == x && _frame.origin.y == y && _frame.size.width == width && _frame.size.height == height)
        return;
    // The old area is marked before the frame changes and the new one after, because both
    // rectangles are shifted by the frame in force at the time of the call. Marking only
    // afterwards would leave the old picture where the view has been.
    if (_superview)
        _superview->setSubviewNeedsDisplayInRect(this, getContentBounds());
    GNSize old = _frame.size;
    _frame = rectOf(x, y, width, height);
    setNeedsDisplay();
    resizeSubviewsWithOldFrame(old.width, old.height, width, height);
    tile();
}

GNRect GNView::getFrame()
{
    return _frame;
}

GNRect GNView::getLayoutFrame()
{
    return getFrame();
}

// Unlike setFrame this lets the superview make room first, with this view as the origin of the
// change. The solver reads this view's old frame to tell which siblings lie after it, so the
// request has to come before the new size is stored.
void GNView::setFrameSize(float width, float height)
{
    if (_frame.size.width == width && _frame.size.height == height)
        return;
    GNSize old = _frame.size;
    if (autoresizesSuperview() && _superview)
        _superview->resizeForSubview(this, width - old.width, height - old.height, this);
    if (_superview)
        _superview->setSubviewNeedsDisplayInRect(this, getContentBounds());
    // Making room may already have brought this view to the wanted size through a nested call;
    // then the marking and the resizing of the subviews have been done as well.
    if (_frame.size.width == width && _frame.size.height == height)
        return;
    _frame.size = GNSize { width, height };
    setNeedsDisplay();
    resizeSubviewsWithOldFrame(old.width, old.height, width, height);
    // Only the view directly inside a clip view is its document view. One nested deeper finds the
    // same clip view but is not its child, so it sends no message.
    if (auto* clip = dynamic_cast<GNClipView*>(getEnclosingClipView()); clip && clip == _superview.get())
        clip->documentViewFrameDidChange();
    tile();
}

void GNView::moveBy(float dx, float dy)
{
    setFrame(_frame.origin.x + dx, _frame.origin.y + dy, _frame.size.width, _frame.size.height);
}

// Twice the size to the left and above puts the whole view at negative coordinates: a view of 100
// by 50 lands at (-200, -100), with its last column at -101. The size is kept, so the subviews are
// not resized.
void GNView::moveOffscreen()
{
    setFrame(-2 * _frame.size.width, -2 * _frame.size.height, _frame.size.width, _frame.size.height);
}

GNRect GNView::getContentBounds()
{
    return getBounds();
}

// The base view has no layout of its own and only passes the call down, so an override that still
// wants its descendants laid out has to call this one. setFrame and setFrameSize call it last,
// when the subviews have been resized.
void GNView::tile()
{
    for (int32_t i = _subviews->getCount() - 1; i >= 0; --i)
        static_cast<GNView*>(_subviews->getObjectAtIndex(i))->tile();
}

// Read by makeRoomAlongAxis as the height a view below insists on. The default 0 means the view
// may be shrunk as long as its height does not become negative.
GNSize GNView::getPreferredSize()
{
    return GNSize { 0, 0 };
}

GNSize GNView::getFittingSize()
{
    return _frame.size;
}

GNSize GNView::computeFittingSize()
{
    return getFittingSize();
}

// Goes through setFrameSize, so the superview can make room for the new size. The base fitting
// size is the present size, which makes this do nothing until a subclass overrides getFittingSize.
void GNView::sizeToFit()
{
    GNSize fitting = getFittingSize();
    if (!GNEqualPoints(fitting, _frame.size))
        setFrameSize(fitting.width, fitting.height);
}

void GNView::localize(GNLocale* locale)
{
    GNList* subviews = getSubviews();
    for (int32_t i = 0; subviews && i < subviews->getCount(); ++i)
        static_cast<GNView*>(subviews->getObjectAtIndex(i))->localize(locale);
}

void GNView::setAutoresizingMask(int32_t mask)
{
    _autoresizingMask = mask;
}

int32_t GNView::getAutoresizingMask()
{
    return _autoresizingMask;
}

// Along each axis one bit takes the whole change, and sizable wins over the near margin. For dw =
// 10 a frame at x 5 of width 40 gets width 50 with GNViewWidthSizable, or x 15 with
// GNViewMinXMargin alone. With neither bit it stays, and the far margin takes the change.
GNRect GNView::getAutoresizedRect(GNRect frame, float dw, float dh)
{
    if (_autoresizingMask & GNViewWidthSizable)
        frame.size.width += dw;
    else if (_autoresizingMask & GNViewMinXMargin)
        frame.origin.x += dw;
    if (_autoresizingMask & GNViewHeightSizable)
        frame.size.height += dh;
    else if (_autoresizingMask & GNViewMinYMargin)
        frame.origin.y += dh;
    return frame;
}

// Only the difference between the old and the new size counts: a superview going from 100 to 120
// hands on dw = 20. The result is set with setFrame, not setFrameSize, so that the superview being
// resized is not asked for room in turn.
void GNView::resizeWithOldSuperviewFrame(float oldWidth, float oldHeight, float newWidth, float newHeight)
{
    GNRect frame = getAutoresizedRect(_frame, newWidth - oldWidth, newHeight - oldHeight);
    if (!GNEqualRects(frame, _frame))
        setFrame(frame);
}

void GNView::setAutoresizesSubviews(bool flag)
{
    _autoresizesSubviews = flag;
}

bool GNView::autoresizesSubviews()
{
    return _autoresizesSubviews;
}

void GNView::setAutoresizesSuperview(bool flag)
{
    _autoresizesSuperview = flag;
}

bool GNView::autoresizesSuperview()
{
    return _autoresizesSuperview;
}

void GNView::resizeSubviewsWithOldFrame(float oldWidth, float oldHeight, float newWidth, float newHeight)
{
    if (!_autoresizesSubviews)
        return;
    for (int32_t i = 0; i < _subviews->getCount(); ++i)
        static_cast<GNView*>(_subviews->getObjectAtIndex(i))
            ->resizeWithOldSuperviewFrame(oldWidth, oldHeight, newWidth, newHeight);
}

// Asks without changing anything, and names this view as the origin of the request. A view without
// a superview may take any size.
bool GNView::canResizeTo(float dw, float dh)
{
    return _superview ? _superview->canResizeSubview(this, dw, dh, this) : true;
}

// Asks the ancestors first, then the siblings. Overlap is judged along the axis that changes: two
// views side by side overlap vertically, so a height change is refused unless the neighbour is
// height sizable, while a view wholly below does not stand in the way.
bool GNView::canResizeSubview(GNView* subview, float dw, float dh, GNView* origin)
{
    if (_superview && !_superview->canResizeSubview(this, dw, dh, origin))
        return false;
    GNRect changing = subview->getFrame();
    for (int32_t i = 0; i < _subviews->getCount(); ++i) {
        auto* other = static_cast<GNView*>(_subviews->getObjectAtIndex(i));
        if (other == subview)
            continue;
        GNRect frame = other->getFrame();
        int32_t mask = other->getAutoresizingMask();
        if (dh != 0 && placementAlong(changing, frame, true) == Placement::Overlapping
            && !(mask & GNViewHeightSizable))
            return false;
        if (dw != 0 && placementAlong(changing, frame, false) == Placement::Overlapping
            && !(mask & GNViewWidthSizable))
            return false;
    }
    return true;
}

void GNView::setFrameOfView(GNView* view, GNRect frame)
{
    // While an interface editor changes a frame, the views the solver moves
    // are recorded with it, so that they are restored together.
    if (isEditingFrame())
        view->_editFrame(frame);
    else
        view->setFrame(frame);
}

void GNView::resizeForSubview(GNView* subview, float dw, float dh, GNView* origin)
{
    GN_ASSERT_TEXT(subview, "view");
    // Compares the sums and not the deltas with 0, so a delta too small to alter the float width
    // or height is dropped together with a true zero. This also ends the climb through the
    // superviews when nothing would change.
    if (_frame.size.width + dw == _frame.size.width && _frame.size.height + dh == _frame.size.height)
        return;
    // The superview is asked for each change once: the vertical pass passes
    // on the height change, the horizontal pass the width change.
    if (dh != 0)
        makeRoomAlongAxis(subview, dh, true, origin);
    if (dw != 0)
        makeRoomAlongAxis(subview, dw, false, origin);
}

void GNView::makeRoomAlongAxis(GNView* subview, float delta, bool vertical, GNView* origin)
{
    // These pick the coordinate and the size of the axis by reference, so one body serves both
    // directions. Everything below speaks of "position" and "extent" and must not touch the other
    // axis, which has its own pass.
    auto position = [vertical](GNRect& rect) -> float& { return vertical ? rect.origin.y : rect.origin.x; };
    auto extent = [vertical](GNRect& rect) -> float& { return vertical ? rect.size.height : rect.size.width; };
    const int32_t minMargin = vertical ? GNViewMinYMargin : GNViewMinXMargin;
    const int32_t maxMargin = vertical ? GNViewMaxYMargin : GNViewMaxXMargin;
    const int32_t sizable = vertical ? GNViewHeightSizable : GNViewWidthSizable;

    // The siblings after the subview (below or to the right) move, the
    // overlapping sizable ones stretch; overlapping ones that can do neither
    // are conflicts. The lists are made only when a view falls into them.
    GNRef<GNList> after;
    GNRef<GNList> stretch;
    GNRef<GNList> conflict;
    auto addTo = [](GNRef<GNList>& list, GNView* view) {
        if (!list)
            list = GNList::allocAndInit();
        list->addObject(view);
    };
    GNRect changing = subview->getFrame();
    // Growing the receiver: always for a width change; for a height change
    // when a view below cannot give up the room.
    bool grow = !vertical;
    for (int32_t i = 0; i < _subviews->getCount(); ++i) {
        auto* other = static_cast<GNView*>(_subviews->getObjectAtIndex(i));
        if (other == subview)
            continue;
        GNRect frame = other->getFrame();
        int32_t mask = other->getAutoresizingMask();
        switch (placementAlong(changing, frame, vertical)) {
        case Placement::Before:
            break;
        case Placement::After:
            addTo(after, other);
            // Judges whether this view can pay for the growth. At height 50 and delta 10 it would
            // keep 40: a preferred height of 45 is more than that, so the receiver must grow. One
            // view that cannot shrink is enough to make the receiver grow for all of them.
            if (vertical && (!(mask & sizable) || other->getPreferredSize().height > frame.size.height - delta))
                grow = true;
            break;
        case Placement::Overlapping:
            // The margins are tried before the sizable bit: a flexible near margin lets an
            // overlapping view move along with those after the subview, a flexible far margin
            // leaves it where it is, and only then does it stretch.
            if (mask & minMargin)
                addTo(after, other);
            else if (mask & maxMargin)
                ;
            else if (mask & sizable)
                addTo(stretch, other);
            else
                addTo(conflict, other);
            break;
        }
    }
    // Comes before the superview is asked and before a frame is set, so a conflict ends the pass
    // with the children unmoved.
    if (conflict)
        raiseConflict(this, subview, conflict);
    // With nothing after the subview no one can give up room, so the receiver has to supply it.
    if (!after)
        grow = true;
    // The superview makes its room before this view grows, since it sorts the siblings by this
    // view's old frame. The other axis is passed as 0 because it is handled by a pass of its own.
    if (grow && _superview)
        _superview->resizeForSubview(this, vertical ? 0 : delta, vertical ? delta : 0, origin);

    // The receiver's size is about to change and each affected child is placed by hand below;
    // autoresizing in between would apply the delta a second time.
    GNAutoresizingSuspension suspension(this);
    if (grow) {
        GNRect frame = _frame;
        extent(frame) += delta;
        setFrameOfView(this, frame);
    }
    // Take a subview of height 20 that grows by 10 above a sibling at y 20 of height 50. If the
    // receiver grows, the sibling moves to y 30 and keeps its 50 rows. If not, it moves to y 30
    // and shrinks to 40, so its last row stays at 69.
    for (int32_t i = 0; after && i < after->getCount(); ++i) {
        auto* view = static_cast<GNView*>(after->getObjectAtIndex(i));
        GNRect frame = view->getFrame();
        position(frame) += delta;
        // Without growth the views after absorb the change: their far edge stays.
        if (!grow)
            extent(frame) -= delta;
        setFrameOfView(view, frame);
    }
    // A stretching view keeps its origin and takes the whole delta, so it goes on spanning the
    // same stretch as the subview beside it.
    for (int32_t i = 0; stretch && i < stretch->getCount(); ++i) {
        auto* view = static_cast<GNView*>(stretch->getObjectAtIndex(i));
        GNRect frame = view->getFrame();
        extent(frame) += delta;
        setFrameOfView(view, frame);
    }
}

// --- Window and responder chain ---------------------------------------------------

void GNView::setWindow(GNWindow* window)
{
    GNLog("GNView::setWindow() is obsolete.");
    _window = window;
    if (window)
        setNeedsDisplay();
}

GNWindow* GNView::getWindow()
{
    return _window;
}

// Asks the root view first and the stored back-pointer last: the pointer is read only on the top
// view of a tree that has no root view. A root view without a window gives null, and the stored
// pointers are not tried then.
GNWindow* GNView::findWindow()
{
    if (GNRootView* root = getRootView())
        return root->getWindow();
    if (_superview)
        return _superview->findWindow();
    return _window;
}

void GNView::disconnect()
{
    // The context menu's items may send to this view; a disconnected view
    // leaves the keyboard loop.
    _contextMenu.reset();
    _nextKeyboardNavigationTarget = nullptr;
    _previousKeyboardNavigationTarget = nullptr;
    GNResponder::disconnect();
    // A subview that hands its events straight to the window or to another
    // view is no previous responder of anything the walk above reaches, yet
    // it goes with this view: left connected, its own loops (a control whose
    // target is the owner that holds it) would outlive the window.
    if (_subviews) {
        // A copy is walked because disconnecting a subview may change the list. Subviews whose
        // next responder is this view or null are skipped here, since getPreviousResponders
        // already reports them.
        GNRef<GNList> subviews = GNList::createWithList(_subviews);
        for (int32_t i = 0; i < subviews->getCount(); ++i) {
            auto* subview = static_cast<GNView*>(subviews->getObjectAtIndex(i));
            GNResponder* next = subview->_nextResponder.get();
            if (next && next != this && (dynamic_cast<GNView*>(next) || dynamic_cast<GNWindow*>(next)))
                subview->disconnect();
        }
    }
}

void GNView::detachFromSuperview()
{
    if (_superview)
        _superview->removeSubview(this);
}

// An explicitly set responder, such as a view controller, takes the place of the superview in the
// chain; without one, events climb the view tree.
GNResponder* GNView::getNextResponder()
{
    if (_nextResponder)
        return _nextResponder;
    return _superview.get();
}

void GNView::setNextResponder(GNResponder* responder)
{
    _nextResponder = responder;
}

// The reverse of getNextResponder: a subview belongs here when it has no responder of its own or
// names this view. One whose events go elsewhere is left out, and responders that are no subviews
// come from the additional list.
GNList* GNView::getPreviousResponders()
{
    GNList* previous = GNList::create();
    // A view whose decoding failed may be torn down without its lists.
    for (int32_t i = 0; _subviews && i < _subviews->getCount(); ++i) {
        auto* subview = static_cast<GNView*>(_subviews->getObjectAtIndex(i));
        GNResponder* next = subview->_nextResponder;
        if (!next || next == this)
            previous->addObject(subview);
    }
    if (_additionalPreviousResponders)
        previous->addObjectsFromList(_additionalPreviousResponders);
    return previous;
}

void GNView::addAdditionalPreviousResponder(GNResponder* responder)
{
    _additionalPreviousResponders->addObject(responder);
}

// Compares by identity, so an equal but different object is not removed. One entry goes per call,
// and an unknown responder is ignored.
void GNView::removeAdditionalPreviousResponder(GNResponder* responder)
{
    int32_t index = _additionalPreviousResponders->getIndexOfObjectIdenticalTo(responder);
    if (index >= 0)
        _additionalPreviousResponders->removeObjectAtIndex(index);
}

bool GNView::isPopUpView()
{
    return false;
}

void GNView::enclosingClipViewDidResize() { }

void GNView::setSuperview(GNView* superview)
{
    _superview = superview;
}

GNSize GNView::getScrollIncrement()
{
    return GNSize { 1, 1 };
}

GNSize GNView::getVisibleSize()
{
    return getVisibleRect().size;
}

bool GNView::isRootView()
{
    return false;
}

// --- The tree -------------------------------------------------------------------

void GNView::addSubview(GNView* view)
{
    GN_ASSERT_TEXT(view, "view");
    GN_ASSERT_TEXT(_subviews, "_subviews");
    // A view may stand in the list once only; a second entry would be drawn twice and would
    // outlive its removal.
    GN_ASSERT_TEXT(!_subviews->containsObject(view), "!_subviews->containsObject(view)");
    _subviews->addObject(view);
    // The superview is set before the announcement because viewDidMoveToWindow asserts that a root
    // view can be reached from the view. A tree not yet in a window announces nothing; its views
    // hear of the window when the top of the subtree is added.
    view->setSuperview(this);
    setNeedsDisplayInRect(view->getLayoutFrame());
    if (getRootView())
        view->announceMoveToWindow();
}

void GNView::moveToSuperview(GNView* superview)
{
    GN_ASSERT_TEXT(superview, "view");
    // Between the removal and the insertion the old superview's list no longer holds this view, so
    // without this reference it could be destroyed halfway.
    GNRef<GNView> keep(this);
    if (_superview)
        _superview->removeSubview(this);
    superview->addSubview(this);
}

void GNView::addSubviewPositioned(GNView* view, int32_t position, GNView* relativeView)
{
    GN_ASSERT_TEXT(view, "view");
    GN_ASSERT_TEXT(_subviews, "_subviews");
    int32_t relative = _subviews->getIndexOfObject(relativeView);
    int32_t index;
    // The list runs from back to front. With the views A, B, C and B as the relative view,
    // position 0 inserts at index 2, just in front of B; 1 inserts at index 1, just behind it; 2
    // goes to the very front at index 3; other values go to the back.
    switch (position) {
    case 0:
        index = relative + 1;
        break;
    case 1:
        index = relative;
        break;
    case 2:
        index = _subviews->getCount();
        break;
    default:
        index = 0;
        break;
    }
    // A relative view that is not a subview places the view at the back.
    index = std::clamp(index, 0, _subviews->getCount());
    _subviews->insertObjectAtIndex(view, index);
    view->setSuperview(this);
    setNeedsDisplayInRect(view->getLayoutFrame());
}

// The steps run in a fixed order: the area is marked and the window departure announced while the
// view is still linked, since both need the way up to the root view; only then are the superview
// pointer and the list entry cleared. The local reference keeps the view alive when the list held
// the last one.
void GNView::removeSubview(GNView* view)
{
    GN_ASSERT_TEXT(view, "view");
    GN_ASSERT_TEXT(_subviews, "_subviews");
    GN_ASSERT_TEXT(view->getSuperview() == this, "view->getSuperview()==this");
    GN_ASSERT_TEXT(_subviews->containsObject(view), "_subviews->containsObject(view)");
    GNRef<GNView> keep(view);
    setNeedsDisplayInRect(view->getLayoutFrame());
    if (getRootView())
        view->announceMoveFromWindow();
    view->setSuperview(nullptr);
    _subviews->removeObjectIdenticalTo(view);
}

void GNView::removeFromSuperview()
{
    GN_ASSERT_TEXT(_superview, "_superview");
    _superview->removeSubview(this);
}

void GNView::removeAllSubviews()
{
    // Taking the last view each time avoids shifting the rest. The loop ends only because removal
    // shortens the list, so each entry must have this view as its superview, as removeSubview
    // asserts.
    while (GNView* last = static_cast<GNView*>(_subviews->getLastObject()))
        last->removeFromSuperview();
}

void GNView::moveSubviewsToView(GNView* view)
{
    GN_ASSERT_TEXT(view, "view");
    // Takes from the front and appends at the target, which keeps the order from back to front.
    // The views keep their frames, so they appear at the same coordinates inside the new
    // superview.
    while (_subviews->getCount() > 0) {
        GNRef<GNView> first(static_cast<GNView*>(_subviews->getObjectAtIndex(0)));
        first->removeFromSuperview();
        view->addSubview(first);
    }
}

GNList* GNView::getSubviews()
{
    return _subviews;
}

// Goes down one level at a time, shifting the point into each subview found: (30, 30) becomes (20,
// 20) in a subview at (10, 10), then (15, 15) in its child at (5, 5). The result is the deepest
// hit, or this view itself when no subview is hit. The point is not checked against this view's
// own bounds, so the caller does that.
GNView* GNView::hitTest(GNPoint point)
{
    GNView* view = this;
    while (GNView* subview = view->getSubviewAtPoint(point)) {
        GNRect frame = subview->getFrame();
        point = GNPoint { point.x - frame.origin.x, point.y - frame.origin.y };
        view = subview;
    }
    return view;
}

// Runs from the last subview to the first, so the one drawn on top gets the point where two
// overlap. Views without area are passed over before the rectangle test.
GNView* GNView::getSubviewAtPoint(GNPoint point)
{
    for (int32_t i = _subviews->getCount() - 1; i >= 0; --i) {
        auto* subview = static_cast<GNView*>(_subviews->getObjectAtIndex(i));
        GNRect frame = subview->getFrame();
        if (frame.size.width <= 0 || frame.size.height <= 0)
            continue;
        if (GNPointInRect(point, frame))
            return subview;
    }
    return nullptr;
}

// Compares the class name itself, so a subclass registered under another name is passed over,
// while getEnclosingScrollView accepts subclasses as well. The search starts at the superview.
GNView* GNView::getEnclosingClipView()
{
    for (GNView* view = getSuperview(); view; view = view->getSuperview()) {
        GNString* name = view->getClassDescription()->getClassname();
        if (name && name->isEqualToCString("GNClipView"))
            return view;
    }
    return nullptr;
}

GNView* GNView::getEnclosingScrollView()
{
    for (GNView* view = getSuperview(); view; view = view->getSuperview()) {
        if (view->isKindOfClassWithName("GNScrollView"))
            return view;
    }
    return nullptr;
}

// A view counts as its own ancestor. viewWillMoveFromWindow relies on this: the first responder
// may be the very view that leaves. A null view gives false.
bool GNView::isAncestorOf(GNView* view)
{
    for (; view; view = view->getSuperview()) {
        if (view == this)
            return true;
    }
    return false;
}

// Back means index 0, the view drawn first. getSubviews hands out the superview's own list, so the
// reordering happens in place, and setSubviewOrder is then called with that same list as the place
// where a subclass can react.
void GNView::moveToBack()
{
    if (!_superview)
        return;
    GNList* siblings = _superview->getSubviews();
    if (siblings->getIndexOfObjectIdenticalTo(this) == 0)
        return;
    siblings->moveObjectToFront(this);
    _superview->setSubviewOrder(siblings);
}

void GNView::moveToFront()
{
    if (!_superview)
        return;
    GNList* siblings = _superview->getSubviews();
    if (siblings->getIndexOfObjectIdenticalTo(this) == siblings->getCount() - 1)
        return;
    siblings->moveObjectToEnd(this);
    _superview->setSubviewOrder(siblings);
}

void GNView::lockFocusInRect(GNRect)
{
    GN_NOT_IMPLEMENTED();
}

void GNView::unlockFocusInRect(GNRect)
{
    GN_NOT_IMPLEMENTED();
}

void GNView::setSubviewOrder(GNList* subviews)
{
    // FIXME: an application editing a user interface announces the new order
    // to the view's editing context first, once the application exists.
    if (subviews && subviews != _subviews.get())
        _subviews->setObjectsFromList(subviews);
}

void GNView::viewWillMoveFromWindow()
{
    GNRootView* root = getRootView();
    GN_ASSERT_TEXT(root, "getRootView()");
    for (int32_t i = _subviews->getCount() - 1; i >= 0; --i)
        static_cast<GNView*>(_subviews->getObjectAtIndex(i))->announceMoveFromWindow();
    // Keys must not go to a view outside the window: a first responder in
    // the leaving subtree gives the status back to the default first
    // responder, or to the root view when the default one leaves as well.
    // The top of the subtree looks last and sees all of it.
    auto* first = dynamic_cast<GNView*>(root->getFirstResponder());
    if (this != root && first && isAncestorOf(first)) {
        // The default first responder can lie in the same leaving subtree; then the status goes to
        // the root view, which stays. A fallback that is no view, or null, is passed on as it is.
        GNResponder* fallback = root->getDefaultFirstResponder();
        auto* fallbackView = dynamic_cast<GNView*>(fallback);
        if (fallbackView && isAncestorOf(fallbackView))
            fallback = root;
        root->makeFirstResponder(fallback);
    }
}

void GNView::viewDidMoveToWindow()
{
    GN_ASSERT_TEXT(getRootView(), "getRootView()");
    for (int32_t i = _subviews->getCount() - 1; i >= 0; --i)
        static_cast<GNView*>(_subviews->getObjectAtIndex(i))->announceMoveToWindow();
}

// A controller stands in the responder chain as its view's next responder, and that is the only
// link used here. Setting another next responder therefore also cuts the controller off from the
// window announcements.
GNViewController* GNView::getViewController()
{
    return dynamic_cast<GNViewController*>(_nextResponder.get());
}

// Tells the view and, through viewDidMoveToWindow, its subviews first, then the controller, so a
// controller hears of the window when the subtree below it has been told.
void GNView::announceMoveToWindow()
{
    viewDidMoveToWindow();
    if (GNViewController* controller = getViewController())
        controller->viewDidMoveToWindow();
}

// The same order as on arrival: the controller is told after its view, while the view is still
// linked to the window.
void GNView::announceMoveFromWindow()
{
    viewWillMoveFromWindow();
    if (GNViewController* controller = getViewController())
        controller->viewWillMoveFromWindow();
}

// --- Invalidation ---------------------------------------------------------------

void GNView::setNeedsDisplayInRectWithFlag(GNRect rect, bool)
{
    setNeedsDisplayInRect(rect);
}

// A plain view records nothing itself and hands the rectangle up; without a superview the call has
// no effect, so marking a detached view is allowed.
void GNView::setNeedsDisplayInRect(GNRect rect)
{
    GN_ASSERT_TEXT(_invalidRects, "_invalidRects");
    if (_superview)
        _superview->setSubviewNeedsDisplayInRect(this, rect);
}

void GNView::setNeedsDisplay()
{
    setNeedsDisplayInRect(getContentBounds());
}

bool GNView::isOpaque()
{
    return false;
}

void GNView::setSubviewNeedsDisplayInRectWithFlag(GNView* subview, GNRect rect, bool opaque)
{
    // Moves the rectangle from the subview's coordinates into this view's. This happens once per
    // level, so the top receives it in its own coordinates: (0, 0) in a view at (10, 10) whose
    // superview lies at (20, 20) arrives as (30, 30).
    GNRect frame = subview->getFrame();
    rect.origin.x += frame.origin.x;
    rect.origin.y += frame.origin.y;
    // The flag tells the top whether an opaque view on the way covers the
    // rectangle, so that the window background need not be painted there.
    if (GNView* superview = getSuperview()) {
        if (!opaque && isOpaque())
            opaque = true;
        superview->setSubviewNeedsDisplayInRectWithFlag(this, rect, opaque);
        return;
    }
    setNeedsDisplayInRectWithFlag(rect, opaque);
}

void GNView::setSubviewNeedsDisplayInRect(GNView* subview, GNRect rect)
{
    // The marked subview's own opacity starts the flag; on the way up it can only turn from false
    // to true.
    setSubviewNeedsDisplayInRectWithFlag(subview, rect, subview->isOpaque());
}

// --- Drawing ----------------------------------------------------------------------

void GNView::drawRect(GNRect) { }

namespace {

// The views of a list at one moment, each retained until the snapshot goes
// (also when drawing raises); up to kInline of them without allocating.
class SubviewSnapshot {
public:
    // The count is read by the caller and must fit the list, as each index below it is fetched.
    // The views are retained one by one and not through a second list, which would cost an
    // allocation for every view drawn.
    SubviewSnapshot(GNList* list, int32_t count) : _count(count)
    {
        if (count > kInline) {
            _heap = std::make_unique<GNView*[]>(static_cast<size_t>(count));
            _views = _heap.get();
        }
        for (int32_t i = 0; i < count; ++i) {
            _views[i] = static_cast<GNView*>(list->getObjectAtIndex(i));
            _views[i]->retain();
        }
    }
    ~SubviewSnapshot()
    {
        for (int32_t i = 0; i < _count; ++i)
            _views[i]->release();
    }
    // A copy would release the views a second time, and its _views would still point into the
    // first object's inline array.
    SubviewSnapshot(const SubviewSnapshot&) = delete;
    SubviewSnapshot& operator=(const SubviewSnapshot&) = delete;
    GNView* operator[](int32_t index) const { return _views[index]; }

private:
    static constexpr int32_t kInline = 32;
    GNView* _inline[kInline];
    std::unique_ptr<GNView*[]> _heap;
    // Points into this object until the constructor switches it to the heap array for more than
    // kInline views; the index operator then need not know which is in use.
    GNView** _views = _inline;
    int32_t _count;
};

}  // namespace

// Draws in list order, so later subviews cover earlier ones. The rectangle is in this view's
// coordinates and is cut anew for each subview: (0, 0, 100, 100) over a subview at (90, 90) of
// size 50 by 50 leaves (0, 0, 10, 10) in the subview's coordinates.
void GNView::drawSubviewsInRect(GNRect rect)
{
    GN_ASSERT_TEXT(_subviews, "_subviews");
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!context)
        return;
    const int32_t count = _subviews->getCount();
    if (count == 0)
        return;
    bool unclipped = drawsSubviewsUnclipped();
    // Drawing may change the list: the subviews of now are drawn, each kept
    // while the pass runs. A pass allocates no list for them: it runs for
    // every view drawn, most of them with a few subviews or none.
    SubviewSnapshot subviews(_subviews, count);
    for (int32_t i = 0; i < count; ++i) {
        GNView* subview = subviews[i];
        // The layout frame decides whether the subview is touched at all, the frame decides where
        // its origin lies. A subclass whose two rectangles differ is thus tested by the one and
        // placed by the other.
        GNRect frame = subview->getLayoutFrame();
        // Drawing unclipped only skips this test. The intersection below still holds, so a subview
        // with no content inside the rectangle is not drawn either way.
        if (!unclipped && !GNIntersectsRect(frame, rect))
            continue;
        GNRect origin = subview->getFrame();
        context->translateBy(origin.origin.x, origin.origin.y);
        GNRect inSubview = rect;
        inSubview.origin.x -= origin.origin.x;
        inSubview.origin.y -= origin.origin.y;
        inSubview = GNIntersectionRect(inSubview, subview->getContentBounds());
        if (inSubview.size.width > 0 && inSubview.size.height > 0) {
            // The view draws itself before its subviews, so they appear over it. Both calls get
            // the same cut rectangle, under the translation set above.
            subview->drawRect(inSubview);
            subview->drawSubviewsInRect(inSubview);
        }
        // The shift is taken back by hand and no graphics state is saved, so a drawRect that moves
        // the origin has to restore it, or the following siblings are displaced.
        context->translateBy(-origin.origin.x, -origin.origin.y);
    }
}

// Hands the rectangle to the superview in its coordinates, level by level, until a class that
// overrides this does the drawing. The all-zero rectangle stands for the whole content. Without a
// superview nothing is drawn.
void GNView::displayRect(GNRect rect)
{
    if (!_superview)
        return;
    if (isEmptyRect(rect))
        rect = getContentBounds();
    rect.origin = convertPointToView(rect.origin, _superview.get());
    _superview->displayRect(rect);
}

void GNView::display()
{
    displayRect(getContentBounds());
}

void GNView::displayIfNeeded()
{
    if (GNRootView* root = getRootView())
        root->displayIfNeeded();
}

bool GNView::needsDisplay()
{
    GN_ASSERT_TEXT(_invalidRects, "_invalidRects");
    return _invalidRects->getCount() > 0;
}

void GNView::drawImageInWindow(GNRect rect)
{
    if (GNWindow* window = findWindow())
        window->drawBackgroundInRect(rect, this);
}

GNGraphicsContext* GNView::getGraphicsContext()
{
    return GNGraphicsContext::getCurrentContext();
}

// A view with no window object to ask counts as visible, so false is returned only for a window
// that says it is hidden.
bool GNView::isVisibleInWindow()
{
    GNRootView* root = getRootView();
    GNWindow* window = root ? root->getWindow() : nullptr;
    return !window || window->isVisible();
}

// The result is in the superview's coordinates. A view that is not opaque itself can still report
// the band covered by one opaque subview that spans its full width and reaches its bottom edge: a
// frame (10, 20, 100, 80) with an opaque subview at (0, 30, 100, 50) gives (10, 50, 100, 50). The
// first subview that fits is taken; the all-zero rectangle means none.
GNRect GNView::getOpaqueRect()
{
    if (isOpaque())
        return getFrame();
    GNRect bounds = getBounds();
    for (int32_t i = 0; i < _subviews->getCount(); ++i) {
        GNRect opaque = static_cast<GNView*>(_subviews->getObjectAtIndex(i))->getOpaqueRect();
        if (isEmptyRect(opaque))
            continue;
        if (opaque.origin.x <= 0 && rightEdge(opaque) >= rightEdge(bounds) && bottomEdge(opaque) >= bottomEdge(bounds)
            && opaque.origin.y > 0) {
            float y = opaque.origin.y;
            return rectOf(_frame.origin.x, _frame.origin.y + y, _frame.size.width, _frame.size.height - y);
        }
    }
    return rectOf(0, 0, 0, 0);
}

bool GNView::drawsSubviewsUnclipped()
{
    return false;
}

void GNView::eraseTemporaryDrawing(GNRect)
{
    restoreBackgroundIfSaved();
}

void GNView::beginTemporaryDrawing() { }

void GNView::endTemporaryDrawing() { }

void GNView::endTemporaryDrawingForScroller(GNScroller*)
{
    endTemporaryDrawing();
}

void GNView::willScrollFromScroller(GNScroller*) { }

void GNView::didScrollInClipView(GNClipView*) { }

void GNView::lockFocus()
{
    GNRootView* root = getRootView();
    GN_ASSERT_TEXT(root, "rootView");
    GNGraphicsContext* context = root->getGraphicsContext();
    GN_ASSERT_TEXT(context, "gc");
    // The state is saved before the transform is reset, so unlockFocus can bring back the caller's
    // transform and clip. The origin is then set from the root coordinates, and the clip comes
    // last because getVisibleRect answers in this view's coordinates. Each call needs its
    // unlockFocus.
    context->lockFocus();
    context->saveGraphicsState();
    context->resetTransform();
    GNPoint origin = convertPointToView(GNPoint { 0, 0 }, nullptr);
    context->translateBy(origin.x, origin.y);
    context->addClipRect(getVisibleRect());
}

void GNView::unlockFocus()
{
    GNGraphicsContext* context = getGraphicsContext();
    GN_ASSERT_TEXT(context, "gc");
    // Undoes lockFocus in reverse order: first the graphics state, then the lock.
    context->restoreGraphicsState();
    context->unlockFocus();
}

void GNView::saveBackgroundInRect(GNRect rect)
{
    GN_ASSERT_TEXT(this, "this != 0");
    // A line (no width or no height) is cut by the visible rectangle along
    // its length only, then widened to a band of two pixels around it.
    GNRect line = rect;
    // Gives a line a thickness of 1 for the intersection, which would otherwise have no area and
    // look invisible.
    line.size.width = std::max(line.size.width, 1.0f);
    line.size.height = std::max(line.size.height, 1.0f);
    GNRect saved = GNIntersectionRect(line, getVisibleRect());
    // With nothing visible the call returns early and leaves an earlier saved background as it
    // was.
    if (saved.size.width <= 0 || saved.size.height <= 0)
        return;
    // The vertical line (50, 10, 0, 100) is saved as the columns 49 and 50. The intersection has
    // cut only its length; x and width are set again from the original rectangle.
    if (rect.size.width == 0) {
        saved.origin.x = rect.origin.x - 1;
        saved.size.width = 2;
    }
    if (rect.size.height == 0) {
        saved.origin.y = rect.origin.y - 1;
        saved.size.height = 2;
    }
    // There is one saved background for all views, so the former one is dropped here without being
    // drawn back. A caller that still needs it on screen restores it first.
    if (gSavedBackground) {
        gSavedBackground->release();
        gSavedBackground = nullptr;
    }
    GNOwned<GNImage> image = GNImage::allocAndInit();
    lockFocus();
    image->initWithFocusedRect(saved);
    unlockFocus();
    // detach gives up the local ownership, so the global holds the reference that
    // restoreBackground or the next save releases.
    gSavedBackground = image.detach();
    gSavedBackgroundRect = saved;
    gSavedBackgroundView = this;
}

// Draws the saved picture back once and forgets it. The rectangle is in the coordinates of the
// view that saved it, while the focus is locked on the receiver, so the call belongs on that same
// view. The global is cleared before drawing, so a nested call finds nothing to restore.
void GNView::restoreBackground()
{
    if (!gSavedBackground)
        return;
    GNImage* image = gSavedBackground;
    gSavedBackground = nullptr;
    lockFocus();
    image->drawAtPoint(gSavedBackgroundRect.origin);
    unlockFocus();
    image->release();
}

void GNView::restoreBackgroundIfSaved()
{
    if (gSavedBackground)
        restoreBackground();
}

bool GNView::hasSavedBackground()
{
    return gSavedBackground != nullptr;
}

// --- Events ----------------------------------------------------------------------

bool GNView::handleEvent(GNEvent* event)
{
    // A mouse press is tracked to its end inside this one call: mouseDown, then a mouseDragged for
    // each move, then mouseUp, whose answer is the result. Events the view does not take go on to
    // GNResponder.
    if (!event)
        return false;
    int32_t type = event->getType();
    if (type == GNEventTypeMouseDown) {
        // Without a root view there is no way to convert, so the location is taken as it comes.
        GNPoint location = getRootView() ? convertPointFromScreen(event->getMouseLocation()) : event->getMouseLocation();
        // Button 2 asks for the context menu first. The menu gets the event's own location, not
        // the converted one. When there is no menu, the press is treated like that of another
        // button.
        if (event->getMouseButton() == 2) {
            if (GNMenu* menu = getContextMenuForPoint(location)) {
                menu->popUpMenuAtPoint(event->getMouseLocation(), -1, 0, 0);
                return true;
            }
        }
        if (acceptsMouseDown()) {
            // mouseDown or a drag may remove this view from its superview; the reference keeps it
            // alive until the tracking loop is left.
            GNRef<GNView> keep(this);
            mouseDown(location.x, location.y, event->getKeyFlags(), event->getClickCount());
            GNPoint previous = location;
            int32_t flags = event->getKeyFlags();
            for (;;) {
                GNEvent* tracked = nextTrackingEvent();
                // No event comes, for instance, when the view has lost its root view during the
                // drag. The press is then closed with mouseUp at the last known point, so the
                // subclass still gets its end of tracking.
                if (!tracked)
                    return mouseUp(previous.x, previous.y, flags);
                int32_t trackedType = tracked->getType();
                // Other events taken from the queue during tracking, such as keys, are dropped and
                // not handled later.
                if (trackedType != GNEventTypeMouseMoved && trackedType != GNEventTypeMouseUp)
                    continue;
                flags = tracked->getKeyFlags();
                GNPoint point = getRootView() ? convertPointFromScreen(tracked->getMouseLocation()) : previous;
                if (trackedType == GNEventTypeMouseUp)
                    return mouseUp(point.x, point.y, flags);
                mouseDragged(point.x, point.y, previous.x, previous.y, flags);
                // The view may have scrolled meanwhile.
                previous = getRootView() ? convertPointFromScreen(tracked->getMouseLocation()) : point;
            }
        }
        return GNResponder::handleEvent(event);
    }
    bool isKey = type == GNEventTypeKeyDown || type == GNEventTypeKeyRepeat;
    // Tab is taken before keyDown sees it, and counts as handled even when there is no other view
    // to go to. A view that does not accept first responder lets it pass to keyDown like another
    // key.
    if (isKey && isTabKey(event) && acceptsFirstResponder()) {
        GNRef<GNView> keep(this);
        if (event->getKeyFlags() & GNKeyFlagShift)
            selectPreviousKeyView();
        else
            selectNextKeyView();
        return true;
    }
    if (isKey) {
        GNString* sequence = event->getKeySequence();
        if (keyDown(sequence ? sequence : GNString::getEmptyString(), event->getKeyFlags()))
            return true;
    } else if (type == GNEventTypeFlagsChanged) {
        if (keyDown(GNString::getEmptyString(), event->getKeyFlags()))
            return true;
    }
    return GNResponder::handleEvent(event);
}

bool GNView::acceptsMouseDown()
{
    return false;
}

void GNView::mouseDown(float, float, int32_t, int32_t) { }

void GNView::mouseDragged(float, float, float, float, int32_t) { }

bool GNView::mouseUp(float, float, int32_t)
{
    return true;
}

bool GNView::acceptsMouseMoved()
{
    return false;
}

bool GNView::keyDown(GNString*, int32_t)
{
    return false;
}

bool GNView::wantsFirstResponder()
{
    return true;
}

// The view's own wish is not enough: the application must exist and have first responders enabled.
// Subclasses state their wish in wantsFirstResponder and so keep this check.
bool GNView::acceptsFirstResponder()
{
    GNApplication* application = GNApplication::getApplication();
    return wantsFirstResponder() && application && application->isFirstResponderEnabled();
}

void GNView::becomeFirstResponder()
{
    if (acceptsFirstResponder())
        setNeedsDisplay();
}

// Redraws so that a focus mark can go, and always agrees. A subclass that has to hold the focus,
// say for invalid input, returns false.
bool GNView::resignFirstResponder()
{
    if (acceptsFirstResponder())
        setNeedsDisplay();
    return true;
}

void GNView::focus()
{
    if (!isFirstResponder())
        makeFirstResponderOfWindow();
}

bool GNView::isFirstResponder()
{
    GNRootView* root = getRootView();
    return root && root->getFirstResponder() == this;
}

// A view that already is first responder answers true without a second change. Without a root view
// there is no one to ask, and the answer is false.
bool GNView::makeFirstResponderOfWindow()
{
    GNRootView* root = getRootView();
    if (!root)
        return false;
    if (root->getFirstResponder() == this)
        return true;
    return root->makeFirstResponder(this);
}

bool GNView::isAutoscrollingEnabled()
{
    return false;
}

void GNView::scrollPointToVisible(GNPoint) { }

GNEvent* GNView::nextTrackingEvent()
{
    GNRootView* root = getRootView();
    if (!root)
        return nullptr;
    GNView* clip = getEnclosingClipView();
    // The event handled last tells where the pointer is. Only a mouse event has a usable location,
    // so after other events no autoscrolling takes place.
    GNRef<GNEvent> current(GNEvent::getCurrentEvent());
    int32_t type = current ? current->getType() : GNEventTypeNone;
    if (clip && clip->isAutoscrollingEnabled()
        && (type == GNEventTypeMouseDown || type == GNEventTypeMouseMoved || type == GNEventTypeMouseUp)) {
        GNPoint point = clip->convertPointFromScreen(current->getMouseLocation());
        if (!GNPointInRect(point, clip->getBounds())) {
            // Scrolls once per call while the pointer is outside the clip view, then waits briefly
            // for real input. Since handleEvent calls this in a loop, the scrolling goes on as
            // long as the pointer stays outside.
            clip->scrollPointToVisible(point);
            if (GNEvent* event = root->getNextEventWhileTracking(kAutoscrollInterval))
                return event;
            // No input for a while: the pointer rests outside, so the drag
            // goes on by itself and the clip view keeps scrolling.
            GNPoint screen = clip->convertPointToScreen(point);
            GNEvent* drag = GNEvent::createMouseEvent(GNEventTypeMouseMoved, screen.x, screen.y, 1, 1, 0);
            // The made-up move becomes the current event, so the next call finds a mouse event
            // with this location and scrolls again. Without this step the automatic drag would
            // depend on whatever event was current before.
            GNEvent::setCurrentEvent(drag);
            return drag;
        }
    }
    return root->getNextEventWhileTracking(-1);
}

// --- View actions ---------------------------------------------------------------

namespace {

// Two steps in nearly double a size. The results are cut to whole units, so steps in and out do
// not cancel exactly: 100 becomes 141, and zooming out again gives 99.
constexpr float kZoomFactor = 1.41421f;
// The part of the visible width or height that one scroll action moves by.
constexpr float kScrollFraction = 0.333f;

constexpr const char* kViewActions[] = { "GNZoomIn", "GNZoomOut", "GNZoomInVertically", "GNZoomInHorizontally",
    "GNZoomOutVertically", "GNZoomOutHorizontally", "GNScrollLeft", "GNScrollRight", "GNScrollUp", "GNScrollDown",
    "GNZoomToViewSize" };

bool isNamed(GNString* name, const char* text)
{
    return name && name->isEqualToCString(text);
}

} // namespace

// The names in the table are always valid for a view, even without a clip view to scroll or zoom
// in. The table has to be kept in step with the names performAction handles, or an action would be
// offered and not carried out.
bool GNView::validateAction(GNString* actionName)
{
    for (const char* name : kViewActions) {
        if (isNamed(actionName, name))
            return true;
    }
    return GNResponder::validateAction(actionName);
}

void GNView::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    struct Zoom {
        const char* name;
        void (GNView::*operation)();
    };
    const Zoom kZooms[] = {
        { "GNZoomIn", &GNView::zoomIn },
        { "GNZoomOut", &GNView::zoomOut },
        { "GNZoomInVertically", &GNView::zoomInVertically },
        { "GNZoomOutVertically", &GNView::zoomOutVertically },
        { "GNZoomInHorizontally", &GNView::zoomInHorizontally },
        { "GNZoomOutHorizontally", &GNView::zoomOutHorizontally },
    };
    for (const Zoom& zoom : kZooms) {
        if (isNamed(name, zoom.name)) {
            (this->*zoom.operation)();
            return;
        }
    }
    // These names are taken here without effect, so they do not travel on along the responder
    // chain.
    if (isNamed(name, "GNToolBoxWillOpen") || isNamed(name, "GNToolBoxDidClose") || isNamed(name, "GNZoomToViewSize"))
        return;
    GNRect visible = getVisibleRect();
    // The names move the content: "GNScrollLeft" shows what lies further right.
    if (isNamed(name, "GNScrollLeft"))
        visible.origin.x += visible.size.width * kScrollFraction;
    else if (isNamed(name, "GNScrollRight"))
        visible.origin.x -= visible.size.width * kScrollFraction;
    else if (isNamed(name, "GNScrollUp"))
        visible.origin.y += visible.size.height * kScrollFraction;
    else if (isNamed(name, "GNScrollDown"))
        visible.origin.y -= visible.size.height * kScrollFraction;
    else {
        GNResponder::performAction(action);
        return;
    }
    // The shifted rectangle is cut to the bounds on the way, which stops the scrolling at the
    // edge. With 300 of 1000 columns visible from x 0, "GNScrollLeft" moves the view on by 99.9.
    // At x 700 the wanted rectangle is cut at column 999, which is visible already, and nothing
    // moves.
    scrollRectToVisible(visible);
}

void GNView::zoomIn()
{
    zoomInVertically();
    zoomInHorizontally();
}

void GNView::zoomOut()
{
    zoomOutVertically();
    zoomOutHorizontally();
}

// Zooming changes the view's own size and leaves the rest to setFrameSize, which tells a directly
// enclosing clip view. Outside a clip view the zoom operations do nothing.
void GNView::zoomInVertically()
{
    if (getEnclosingClipView())
        setFrameSize(_frame.size.width, std::trunc(_frame.size.height * kZoomFactor));
}

void GNView::zoomOutVertically()
{
    if (getEnclosingClipView())
        setFrameSize(_frame.size.width, std::trunc(_frame.size.height / kZoomFactor));
}

void GNView::zoomInHorizontally()
{
    if (getEnclosingClipView())
        setFrameSize(std::trunc(_frame.size.width * kZoomFactor), _frame.size.height);
}

void GNView::zoomOutHorizontally()
{
    if (getEnclosingClipView())
        setFrameSize(std::trunc(_frame.size.width / kZoomFactor), _frame.size.height);
}

// Scrolls only for the view directly inside a clip view and answers true in each case, also when
// there was nothing to do.
bool GNView::scrollRectToVisible(GNRect rect)
{
    auto* clip = dynamic_cast<GNClipView*>(getEnclosingClipView());
    if (!_superview || !clip || _superview.get() != clip)
        return true;
    GNRect visible = getVisibleRect();
    rect = GNIntersectionRect(rect, getBounds());
    // A rectangle larger than the visible part is cut from its right and bottom, so its top left
    // corner is what comes into view.
    rect.size.width = std::min(rect.size.width, visible.size.width);
    rect.size.height = std::min(rect.size.height, visible.size.height);
    // Right and bottom edges are inclusive.
    auto shift = [](float start, float length, float visibleStart, float visibleLength) {
        if (start < visibleStart)
            return start - visibleStart;
        float end = start + length - 1;
        float visibleEnd = visibleStart + visibleLength - 1;
        return end > visibleEnd ? end - visibleEnd : 0.0f;
    };
    GNPoint position = clip->getScrollPosition();
    position.x += shift(rect.origin.x, rect.size.width, visible.origin.x, visible.size.width);
    position.y += shift(rect.origin.y, rect.size.height, visible.origin.y, visible.size.height);
    clip->scrollToPoint(position.x, position.y);
    return true;
}

// --- Interface editor -----------------------------------------------------------------

namespace {

GNString* keyNamed(const char* key)
{
    return GNString::createStaticWithConstCString(key);
}

// Raises the editing-frame count for a scope, also when it is left by an
// exception of the solver.
class EditingFrameScope {
public:
    // A counter and not a flag, so that nested edits do not end the outer one early. While it is
    // above 0, setFrameOfView sends the solver's moves through _editFrame.
    EditingFrameScope() { gEditingFrameCount.fetch_add(1, std::memory_order_relaxed); }
    ~EditingFrameScope() { gEditingFrameCount.fetch_sub(1, std::memory_order_relaxed); }
    EditingFrameScope(const EditingFrameScope&) = delete;
    EditingFrameScope& operator=(const EditingFrameScope&) = delete;
};

} // namespace

// Both sides of the relationship are announced before the tree changes, so that whoever records
// the edit still sees the old state. addSubview alone would change the tree unannounced.
void GNView::_editSubviewsByAddingView(GNView* view)
{
    GN_ASSERT_TEXT(view, "view");
    notifyWillAddObjectToRelationshipForKey(view, keyNamed("subviews"));
    view->notifyWillSetRelationshipForKey(this, keyNamed("superview"));
    addSubview(view);
}

void GNView::_editSubviewsByRemovingView(GNView* view)
{
    GN_ASSERT_TEXT(view, "view");
    // Both announcements and the removal need the view alive, while the list may hold its last
    // reference.
    GNRef<GNView> keep(view);
    view->notifyWillSetRelationshipForKey(nullptr, keyNamed("superview"));
    // Removing a view names no step of its own: an action name set for the
    // open step (a drag, a resize) no longer tells what it does.
    if (GNUndoManager* shared = GNUndoManager::getSharedUndoManager(); shared && shared->getCurrentFrame())
        shared->setActionName(nullptr);
    notifyWillRemoveObjectFromRelationshipForKey(view, keyNamed("subviews"));
    removeSubview(view);
}

// No editing scope is needed here: setFrame asks no superview for room, so the solver does not run
// for this change.
void GNView::_editFrame(GNRect frame)
{
    notifyWillChangeValueForKey(&frame, "R", keyNamed("frame"));
    setFrame(frame);
}

void GNView::_editFrameSize(GNSize size)
{
    // setFrameSize may start the solver, which moves siblings and ancestors. The scope makes those
    // moves announce themselves too, and ends even when a conflict raises.
    EditingFrameScope editing;
    GNRect frame { _frame.origin, size };
    notifyWillChangeValueForKey(&frame, "R", keyNamed("frame"));
    setFrameSize(size.width, size.height);
}

void GNView::_editAutoresizesSubviews(bool flag)
{
    notifyWillChangeValueForKey(&flag, "b", keyNamed("autoresizesSubviews"));
    setAutoresizesSubviews(flag);
}

GNPerformResult GNView::performSelectorWithArguments(const char* selector, GNInvocationArguments* arguments)
{
    // The editor operations by exact name, their one argument read by type.
    auto argument = [arguments](const char* typeName) {
        return GNGetTypedMethodInvocationArgumentPointerAtIndex(typeName, 1, arguments);
    };
    // A null selector becomes the empty name, which matches no operation and so goes on to
    // GNResponder.
    std::string_view name = selector ? selector : "";
    if (name == "_editSubviewsByAddingView")
        _editSubviewsByAddingView(*static_cast<GNView* const*>(argument("GNView *")));
    else if (name == "_editSubviewsByRemovingView")
        _editSubviewsByRemovingView(*static_cast<GNView* const*>(argument("GNView *")));
    else if (name == "_editFrame")
        _editFrame(*static_cast<const GNRect*>(argument("GNRect")));
    else if (name == "_editFrameSize") {
        // Invocation slots carry a size as a pair of floats in a point's slot.
        const auto* pair = static_cast<const GNPoint*>(argument("GNPoint"));
        _editFrameSize(GNSize { pair->x, pair->y });
    }
    else if (name == "_editAutoresizesSubviews")
        _editAutoresizesSubviews(*static_cast<const bool*>(argument("bool")));
    else
        return GNResponder::performSelectorWithArguments(selector, arguments);
    return GNPerformResult::handledWithAnswer(0);
}

// --- Archiving -------------------------------------------------------------------------

void GNView::encodeWithCoder(GNCoder* coder)
{
    // The unkeyed archive has no names, only an order: initWithCoder must read the same fields in
    // the same sequence. A field added here has to be added there at the same place, and archives
    // already written would no longer fit. The window, superview and next responder are written as
    // references, as this view does not own them.
    GNResponder::encodeWithCoder(coder);
    if (coder->isKeyedEncoder())
        return;
    coder->encodeObjectReference(_window);
    coder->encodeRect(_frame);
    coder->encodeInt(_autoresizingMask);
    coder->encodeObjectReference(_superview.get());
    coder->encodeObject(_cursor);
    coder->encodeBool(_acceptsFirstMouse);
    coder->encodeObject(_toolTip);
    coder->encodeInt(_toolTipLocation);
    coder->encodeObjectReference(_nextResponder);
    coder->encodeObject(_subviews);
}

void GNView::initWithCoder(GNCoder* coder)
{
    GNResponder::initWithCoder(coder);
    if (coder->isKeyedDecoder())
        return;
    // The value is not used, but it has to be read so that the frame comes next.
    coder->decodeObject();  // the window
    _frame = coder->decodeRect();
    _autoresizingMask = coder->decodeInt();
    _superview = coder->decodeObjectOfClass<GNView>();
    _cursor = coder->decodeObjectOfClass<GNCursor>();
    _acceptsFirstMouse = coder->decodeBool();
    _toolTip = coder->decodeObjectOfClass<GNString>();
    _toolTipLocation = coder->decodeInt();
    _nextResponder = coder->decodeObjectOfClass<GNResponder>();
    // The list's elements are read later; they are checked once the whole
    // graph is read (awakeFromUnarchiver).
    if (GNList* subviews = coder->decodeObjectOfClass<GNList>())
        _subviews = subviews;
    else
        _subviews = GNList::allocAndInit();
}

void GNView::awakeFromUnarchiver(GNObject* unarchiver)
{
    GNResponder::awakeFromUnarchiver(unarchiver);
    // One wrong element rejects the whole list, because the rest of the class casts the elements
    // to GNView without checking. The coder gets an error message, so the reader can tell that the
    // subviews are gone.
    if (!hasOnlyViewsAsSubviews()) {
        _subviews = GNList::allocAndInit();
        if (auto* coder = dynamic_cast<GNCoder*>(unarchiver))
            coder->setErrorMessage(GNString::createStaticWithConstCString("GNView: a subview that is no view."));
    }
}

// The dynamic cast is what justifies the static casts used on this list elsewhere. The list itself
// must exist; releaseObjects tests that before it calls.
bool GNView::hasOnlyViewsAsSubviews()
{
    for (int32_t i = 0; i < _subviews->getCount(); ++i)
        if (!dynamic_cast<GNView*>(_subviews->getObjectAtIndex(i)))
            return false;
    return true;
}

// Paints the fill first, then the frame line and the title over it. The inset leaves 4 units free
// on each side, hence the 8 taken from both sizes.
void GNView::drawDesignerPlaceholder(GNGraphicsContext* context, GNAppearance* look, GNString* title)
{
    GNRect bounds = getBounds();
    context->setColor(GNColor::getColorByInterpolating(look->getDarkGrayColor(), look->getLightGrayColor(), 0.5f));
    context->fillRect(bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height);
    context->setColor(look->getDarkGrayColor());
    context->setLineWidth(1.0f);
    context->strokeRect(bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height);
    context->setColor(look->getBlackColor());
    context->setFont(look->getSystemFont());
    GNRect inset { { bounds.origin.x + 4, bounds.origin.y + 4 }, { bounds.size.width - 8, bounds.size.height - 8 } };
    context->drawStringInRect(title, inset, GNTextAlignmentCenter);
}

// Moves the subviews so that the group starts at (0, 0) and fits the view to it. The margin is
// added on the right and at the bottom only: one subview at (10, 10) of size 50 by 20 with margins
// of 5 goes to (0, 0) and the view becomes 55 by 25. The edges are exclusive here, origin plus
// size, so no 1 is added as in sizeToFitSubviews.
void GNView::trimToSubviews(float marginWidth, float marginHeight)
{
    if (!_subviews->getCount())
        return;
    float left = 0, top = 0, right = 0, bottom = 0;
    for (int32_t i = 0; i < _subviews->getCount(); ++i) {
        GNRect frame = static_cast<GNView*>(_subviews->getObjectAtIndex(i))->getFrame();
        // The first subview sets all four edges; starting from the zeros above would pull the
        // point (0, 0) into the group.
        if (i == 0 || frame.origin.x < left)
            left = frame.origin.x;
        if (i == 0 || frame.origin.y < top)
            top = frame.origin.y;
        if (i == 0 || frame.origin.x + frame.size.width > right)
            right = frame.origin.x + frame.size.width;
        if (i == 0 || frame.origin.y + frame.size.height > bottom)
            bottom = frame.origin.y + frame.size.height;
    }
    // The subviews move first: the view's new size must not stretch them.
    for (int32_t i = 0; i < _subviews->getCount(); ++i) {
        auto* subview = static_cast<GNView*>(_subviews->getObjectAtIndex(i));
        GNRect frame = subview->getFrame();
        subview->setFrame(frame.origin.x - left, frame.origin.y - top, frame.size.width, frame.size.height);
    }
    // The former setting is kept and put back, since the view may have had autoresizing switched
    // off before.
    bool resizes = autoresizesSubviews();
    setAutoresizesSubviews(false);
    setFrameSize(right - left + marginWidth, bottom - top + marginHeight);
    setAutoresizesSubviews(resizes);
}

// --- Geometry preferences ----------------------------------------------------------------

void GNView::setGeometryName(GNString* name)
{
    _geometryName = name;
}

// Gives the key under which the geometry is stored, or null for an unnamed view, which then takes
// no part. The nearest module with an interface name is put in front: the view "split" in the
// module "Main" gets "Main.split". Modules further out add nothing, and modules without a name are
// passed over.
GNString* GNView::getGeometryPath()
{
    if (!_geometryName)
        return nullptr;
    // Two modules of one window may name their views alike: the module's
    // interface name keeps their geometries apart.
    for (GNView* ancestor = _superview.get(); ancestor; ancestor = ancestor->getSuperview()) {
        auto* module = dynamic_cast<GNModuleView*>(ancestor);
        if (!module)
            continue;
        GNString* moduleName = module->getUIName();
        if (!moduleName)
            continue;
        return GNString::createWithFormat("%s.%s", moduleName->getCString(), _geometryName->getCString());
    }
    return _geometryName;
}

GNObject* GNView::getGeometry()
{
    return nullptr;
}

void GNView::setGeometry(GNObject*) { }

void GNView::saveGeometry(GNDictionary* geometries)
{
    // The subviews write first and every view adds to the same dictionary, so two views with the
    // same path would meet in it. The assertion below catches this instead of letting one geometry
    // replace the other.
    for (int32_t i = 0; i < _subviews->getCount(); ++i)
        static_cast<GNView*>(_subviews->getObjectAtIndex(i))->saveGeometry(geometries);
    GNString* path = getGeometryPath();
    if (!path)
        return;
    if (GNObject* geometry = getGeometry()) {
        GN_ASSERT_TEXT(!geometries->containsKey(path), "!dict->containsKey(n)");
        geometries->setObjectForKey(geometry, path);
    }
}

// Works from the top down, the reverse of saving: this view's geometry is set first and may
// rearrange its subviews, and only then is the list copied and walked. Views without a stored
// entry keep their present geometry.
void GNView::restoreGeometry(GNDictionary* geometries)
{
    GNString* path = getGeometryPath();
    if (path && geometries->containsKey(path))
        setGeometry(geometries->getObjectForKey(path));
    // A restored geometry may change the subviews: each is kept while it reads.
    GNRef<GNList> subviews = GNList::createWithList(_subviews);
    for (int32_t i = 0; i < subviews->getCount(); ++i)
        static_cast<GNView*>(subviews->getObjectAtIndex(i))->restoreGeometry(geometries);
}

// --- Keyboard loop --------------------------------------------------------------

GNView* GNView::getNextKeyView()
{
    if (GNView* target = _nextKeyboardNavigationTarget.get())
        return target;
    return _superview ? _superview->getNextKeyView() : nullptr;
}

GNView* GNView::getPreviousKeyView()
{
    if (GNView* target = _previousKeyboardNavigationTarget.get())
        return target;
    return _superview ? _superview->getPreviousKeyView() : nullptr;
}

namespace {

// The first view along the loop, one step at a time, that accepts first
// responder or is its own neighbour; null at the end of the chain or when
// the walk comes round to where it began.
GNView* findValidKeyView(GNView* start, GNView* (GNView::*step)())
{
    // The walk begins one step after the start. In the loop A, B, C, starting from A, it tests B
    // and C; when the step after C leads back to A it ends with null, so A is not offered as its
    // own successor.
    GNView* first = (start->*step)();
    for (GNView* view = first; view;) {
        GNView* next = (view->*step)();
        // A view that is its own neighbour is returned even when it does not accept first
        // responder, since stepping further would stay on it.
        if (view->acceptsFirstResponder() || next == view)
            return view;
        // Round the loop once (the start may lie outside it) and no further.
        if (next == start || next == first)
            return nullptr;
        view = next;
    }
    return nullptr;
}

} // namespace

GNView* GNView::getNextValidKeyView()
{
    return findValidKeyView(this, &GNView::getNextKeyView);
}

GNView* GNView::getPreviousValidKeyView()
{
    return findValidKeyView(this, &GNView::getPreviousKeyView);
}

GNView* GNView::getNextKeyboardNavigationTarget()
{
    return _nextKeyboardNavigationTarget.get();
}

GNView* GNView::getPreviousKeyboardNavigationTarget()
{
    return _previousKeyboardNavigationTarget.get();
}

void GNView::setNextKeyboardNavigationTarget(GNView* view)
{
    _nextKeyboardNavigationTarget = view;
}

void GNView::setPreviousKeyboardNavigationTarget(GNView* view)
{
    _previousKeyboardNavigationTarget = view;
}

// Without another view that accepts, the focus stays where it is.
void GNView::selectNextKeyView()
{
    if (GNView* view = getNextValidKeyView())
        view->focus();
}

void GNView::selectPreviousKeyView()
{
    if (GNView* view = getPreviousValidKeyView())
        view->focus();
}

// Links the subviews in list order into a ring, in both directions: with three, 0 leads to 1, 1 to
// 2, and the remainder brings 2 back to 0. Fewer than two keep their old targets. Targets set
// earlier are overwritten, and a later change of the list does not update the ring.
void GNView::linkSubviewsForKeyboardNavigation()
{
    int32_t count = _subviews->getCount();
    if (count < 2)
        return;
    for (int32_t i = 0; i < count; ++i) {
        auto* view = static_cast<GNView*>(_subviews->getObjectAtIndex(i));
        auto* next = static_cast<GNView*>(_subviews->getObjectAtIndex((i + 1) % count));
        view->setNextKeyboardNavigationTarget(next);
        next->setPreviousKeyboardNavigationTarget(view);
    }
}

// --- Tool tips, cursors and context menus -----------------------------------------

GNCursor* GNView::getCursorForPoint(GNPoint)
{
    return _cursor;
}

void GNView::setCursor(GNCursor* cursor)
{
    _cursor = cursor;
}

void GNView::setToolTip(GNString* toolTip)
{
    _toolTip = toolTip;
}

GNString* GNView::getToolTip()
{
    return _toolTip;
}

void GNView::setToolTipLocation(int32_t location)
{
    _toolTipLocation = location;
}

int32_t GNView::getToolTipLocation()
{
    return _toolTipLocation;
}

GNString* GNView::getToolTipForPoint(GNPoint)
{
    return getToolTip();
}

// The area within which the tip belongs to the point, in this view's coordinates. It is the whole
// view, to match getToolTipForPoint, which gives one text for all points; a subclass that varies
// the text narrows this as well.
GNRect GNView::getToolTipRectForPoint(GNPoint)
{
    return getBounds();
}

void GNView::showToolTip(GNString* text, int32_t location, GNRect rect)
{
    GNRootView* root = getRootView();
    if (!root)
        return;
    // Only the origin is converted, into root coordinates: the conversion just shifts, so the size
    // stays valid.
    rect.origin = convertPointToView(rect.origin, nullptr);
    root->showToolTip(text, location, rect);
}

void GNView::hideToolTip()
{
    if (GNRootView* root = getRootView())
        root->hideToolTip();
}

// One switch for the whole program, not for this view alone. It is stored the other way round, so
// that its initial false means enabled.
void GNView::setToolTipsEnabled(bool flag)
{
    gToolTipsDisabled = !flag;
}

bool GNView::areToolTipsEnabled()
{
    return !gToolTipsDisabled;
}

void GNView::setContextMenu(GNMenu* menu)
{
    _contextMenu = menu;
}

GNMenu* GNView::getContextMenu()
{
    return _contextMenu;
}

// handleEvent asks this on a press of button 2. A subclass can choose a menu by the point, or
// return null to let the press go on to mouseDown.
GNMenu* GNView::getContextMenuForPoint(GNPoint)
{
    return getContextMenu();
}
