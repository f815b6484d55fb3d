#include "GNUserInterface/GNSplitView.h"

#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNClipView.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNSplitViewItem.h"
#include "GNUserInterface/GNWindow.h"

#include <algorithm>
#include <cmath>
#include <string_view>

GN_DEFINE_CLASS(GNSplitView, GNView)
{
    declaration.attribute("_isVertical", &GNSplitView::_isVertical)
        .toManyRelationship("_items", &GNSplitView::_items, "GNSplitViewItem")
        .attribute("_geometryPreferencesKey", &GNSplitView::_geometryPreferencesKey, "GNString")
        .actionName("makeVertical")
        .actionName("makeHorizontal");
}

namespace {

GNString* keyNamed(const char* name)
{
    return GNString::createStaticWithConstCString(name);
}

GNRect rectOf(float x, float y, float width, float height)
{
    return GNRect { { x, y }, { width, height } };
}

// Edges are inclusive, as everywhere in view geometry.
bool containsPoint(GNRect rect, GNPoint point)
{
    return point.x >= rect.origin.x && point.x <= rect.origin.x + rect.size.width - 1 && point.y >= rect.origin.y
        && point.y <= rect.origin.y + rect.size.height - 1;
}

} // namespace

GNSplitView::GNSplitView() = default;

GNSplitView::~GNSplitView() = default;

GNString* GNSplitView::getDidResizeNotificationName()
{
    return keyNamed("GNSplitViewDidResizeNotification");
}

GNString* GNSplitView::getDidFinishResizingSubviewsNotificationName()
{
    return keyNamed("GNSplitViewDidFinishResizingSubviewsNotification");
}

void GNSplitView::initObject()
{
    GNView::initObject();
    _items = GNList::allocAndInit();
}

void GNSplitView::releaseObjects()
{
    _items.reset();
    _geometryPreferencesKey.reset();
    GNView::releaseObjects();
}

// --- Panes ---------------------------------------------------------------------------------

void GNSplitView::addItem(GNView* view, float minWidth, float minHeight, float maxWidth, float maxHeight,
    bool canCollapse, bool prefersResizing, int32_t autoscrollingKind)
{
    GN_ASSERT_TEXT(view, "view");
    GNOwned<GNSplitViewItem> item = GNSplitViewItem::allocAndInit();
    item->setView(view);
    item->setMinSize(GNSize { minWidth, minHeight });
    item->setMaxSize(GNSize { maxWidth, maxHeight });
    item->setCanCollapse(canCollapse);
    item->setPrefersResizing(prefersResizing);
    item->setAutoscrollingKind(autoscrollingKind);
    _items->addObject(item.get());
}

void GNSplitView::_editItemsByAddingView(GNView* view)
{
    GN_ASSERT_TEXT(view, "view");
    GNOwned<GNSplitViewItem> item = GNSplitViewItem::allocAndInit();
    item->setView(view);
    item->setMinSize(view->getPreferredSize());
    notifyWillAddObjectToRelationshipForKey(item.get(), keyNamed("items"));
    _items->addObject(item.get());
    _editSubviewsByAddingView(view);
}

GNSplitViewItem* GNSplitView::getItemForView(GNView* view)
{
    for (int32_t i = 0; i < _items->getCount(); ++i) {
        auto* item = static_cast<GNSplitViewItem*>(_items->getObjectAtIndex(i));
        if (item->getView() == view)
            return item;
    }
    return nullptr;
}

std::vector<GNSplitViewItem*> GNSplitView::getVisibleItems()
{
    std::vector<GNSplitViewItem*> visible;
    for (int32_t i = 0; i < _items->getCount(); ++i) {
        auto* item = static_cast<GNSplitViewItem*>(_items->getObjectAtIndex(i));
        if (!item->isCollapsed())
            visible.push_back(item);
    }
    return visible;
}

float GNSplitView::getLength(GNSplitViewItem* item)
{
    GNRect frame = item->getView()->getFrame();
    return _isVertical ? frame.size.width : frame.size.height;
}

bool GNSplitView::canChange(GNSplitViewItem* item, float delta)
{
    float length = getLength(item);
    if (delta > 0)
        return length < (_isVertical ? item->getMaxSize().width : item->getMaxSize().height);
    return length > (_isVertical ? item->getMinSize().width : item->getMinSize().height);
}

// --- Orientation and preferences ---------------------------------------------------------

void GNSplitView::setVertical(bool flag)
{
    if (flag == _isVertical)
        return;
    _isVertical = flag;
    resizeSubviews();
    setNeedsDisplay();
}

void GNSplitView::_editIsVertical(bool flag)
{
    notifyWillSetRelationshipForKey(GNNumber::createWithBool(flag), keyNamed("isVertical"));
    setVertical(flag);
}

void GNSplitView::setGeometryPreferencesKey(GNString* key)
{
    _geometryPreferencesKey = key;
}

void GNSplitView::saveGeometryToPreferences()
{
    if (!_geometryPreferencesKey)
        return;
    if (GNPreferences* preferences = GNPreferences::getSharedPreferences())
        preferences->setObjectForKey(getGeometry(), _geometryPreferencesKey);
}

void GNSplitView::restoreGeometryFromPreferences()
{
    if (!_geometryPreferencesKey)
        return;
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    GNObject* stored = preferences ? preferences->getObjectForKey(_geometryPreferencesKey) : nullptr;
    if (auto* lengths = dynamic_cast<GNList*>(stored)) {
        GNDictionary* geometry = GNDictionary::create();
        geometry->setObjectForKey(lengths, keyNamed("items"));
        stored = geometry;
    }
    setGeometry(stored);
}

GNObject* GNSplitView::getGeometry()
{
    GNList* lengths = GNList::create();
    for (int32_t i = 0; i < _items->getCount(); ++i) {
        auto* item = static_cast<GNSplitViewItem*>(_items->getObjectAtIndex(i));
        lengths->addObject(
            GNNumber::createWithInt(item->isCollapsed() ? -1 : static_cast<int32_t>(std::trunc(getLength(item)))));
    }
    GNDictionary* geometry = GNDictionary::create();
    geometry->setObjectForKey(lengths, keyNamed("items"));
    if (GNObject* vertical = getValueForKey(keyNamed("isVertical")))
        geometry->setObjectForKey(vertical, keyNamed("isVertical"));
    return geometry;
}

void GNSplitView::setGeometry(GNObject* geometry)
{
    if (!geometry || geometry->getClassDescription() != GNDictionary::classDescription())
        return;
    auto* dictionary = static_cast<GNDictionary*>(geometry);
    if (GNObject* vertical = dictionary->getObjectForKey(keyNamed("isVertical")))
        setValueForKey(vertical, keyNamed("isVertical"));
    auto* lengths = dynamic_cast<GNList*>(dictionary->getObjectForKey(keyNamed("items")));
    if (!lengths || lengths->getCount() != _items->getCount())
        return;
    for (int32_t i = 0; i < lengths->getCount(); ++i)
        if (!dynamic_cast<GNNumber*>(lengths->getObjectAtIndex(i)))
            return;
    for (int32_t i = 0; i < lengths->getCount(); ++i) {
        auto* length = static_cast<GNNumber*>(lengths->getObjectAtIndex(i));
        if (length->getIntValue() == -1)
            continue;
        GNView* view = static_cast<GNSplitViewItem*>(_items->getObjectAtIndex(i))->getView();
        GNRect frame = view->getFrame();
        if (_isVertical)
            frame.size.width = length->getFloatValue();
        else
            frame.size.height = length->getFloatValue();
        view->setFrame(frame);
    }
    resizeSubviews();
}

// --- Layout ------------------------------------------------------------------------------

float GNSplitView::roundShare(float share)
{
    if (share > 0 && share < 1)
        return 1;
    if (share < 0 && share > -1)
        return -1;
    if (share == 0)
        return 0;
    return std::trunc(share > 0 ? share + 0.499999f : share - 0.499999f);
}

float GNSplitView::resizePane(GNSplitViewItem* item, float delta)
{
    GNView* view = item->getView();
    float old = getLength(item);
    float maximum = _isVertical ? item->getMaxSize().width : item->getMaxSize().height;
    float minimum = _isVertical ? item->getMinSize().width : item->getMinSize().height;
    float length = old + delta;
    if (length > maximum)
        length = maximum;
    else if (length < minimum)
        length = minimum;
    // A pane of autoscrolling kind 2 scrolls its scroll view (its view, else
    // its first direct subview that is one) back by the change, so that the
    // content keeps its place at the far edge.
    if (item->getAutoscrollingKind() == 2 && length != old) {
        auto* scrollView = dynamic_cast<GNScrollView*>(view);
        GNList* subviews = view->getSubviews();
        for (int32_t i = 0; !scrollView && subviews && i < subviews->getCount(); ++i)
            scrollView = dynamic_cast<GNScrollView*>(subviews->getObjectAtIndex(i));
        if (GNClipView* clip = scrollView ? scrollView->getClipView() : nullptr) {
            GNPoint position = clip->getScrollPosition();
            if (_isVertical)
                position.x -= length - old;
            else
                position.y -= length - old;
            clip->scrollToPoint(position.x, position.y);
        }
    }
    GNRect frame = view->getFrame();
    if (_isVertical)
        frame.size.width = length;
    else
        frame.size.height = length;
    if (isEditingFrame())
        view->_editFrame(frame);
    else
        view->setFrame(frame);
    return length - old;
}

float GNSplitView::distributeDelta(float delta, const std::vector<GNSplitViewItem*>& panes)
{
    float rest = delta;
    float total = 0;
    for (GNSplitViewItem* pane : panes)
        total += getLength(pane);
    for (GNSplitViewItem* pane : panes) {
        if (rest == 0)
            break;
        // Panes without length share equally: a proportion of nothing
        // would divide by zero.
        float share = total > 0 ? delta * (getLength(pane) / total) : delta / static_cast<float>(panes.size());
        share = roundShare(share);
        if (share < 0 && share < rest)
            share = rest;
        else if (share > 0 && share > rest)
            share = rest;
        rest -= resizePane(pane, share);
    }
    return rest;
}

void GNSplitView::resizeSubviews()
{
    for (int32_t i = 0; i < _items->getCount(); ++i) {
        auto* item = static_cast<GNSplitViewItem*>(_items->getObjectAtIndex(i));
        GNView* view = item->getView();
        if (item->isCollapsed()) {
            if (view->getSuperview())
                view->removeFromSuperview();
        } else if (!view->getSuperview()) {
            addSubview(view);
        }
    }
    std::vector<GNSplitViewItem*> visible = getVisibleItems();
    if (visible.empty())
        return;
    GNRect bounds = getBounds();
    float delta = _isVertical ? bounds.size.width : bounds.size.height;
    for (GNSplitViewItem* item : visible)
        delta -= getLength(item);
    delta -= kDividerThickness * static_cast<float>(visible.size() - 1);
    if (delta != 0) {
        std::vector<GNSplitViewItem*> preferred;
        for (GNSplitViewItem* item : visible)
            if (item->prefersResizing() && canChange(item, delta))
                preferred.push_back(item);
        if (!preferred.empty())
            delta = distributeDelta(delta, preferred);
        while (delta != 0) {
            std::vector<GNSplitViewItem*> changing;
            for (GNSplitViewItem* item : visible)
                if (canChange(item, delta))
                    changing.push_back(item);
            float rest = changing.empty() ? delta : distributeDelta(delta, changing);
            // A pass that places nothing (a rest too small for the panes'
            // lengths to take) would repeat for ever.
            if (changing.empty() || rest == delta) {
                GNLog("Split-View Resize Error");
                break;
            }
            delta = rest;
        }
    }
    for (GNSplitViewItem* item : visible) {
        GNView* view = item->getView();
        GNRect frame = view->getFrame();
        if (_isVertical)
            frame.size.height = bounds.size.height;
        else
            frame.size.width = bounds.size.width;
        view->setFrame(frame);
    }
    layoutPanes();
    postResizeNotification(getDidResizeNotificationName());
}

void GNSplitView::layoutPanes()
{
    GNRect bounds = getBounds();
    float cursor = _isVertical ? bounds.origin.x : bounds.origin.y;
    for (GNSplitViewItem* item : getVisibleItems()) {
        GNView* view = item->getView();
        GNRect frame = view->getFrame();
        if (_isVertical) {
            view->setFrame(cursor, bounds.origin.y, frame.size.width, frame.size.height);
            cursor += frame.size.width;
            item->setDividerRect(rectOf(cursor, bounds.origin.y, kDividerThickness, frame.size.height));
        } else {
            view->setFrame(bounds.origin.x, cursor, frame.size.width, frame.size.height);
            cursor += frame.size.height;
            item->setDividerRect(rectOf(bounds.origin.x, cursor, frame.size.width, kDividerThickness));
        }
        cursor += kDividerThickness;
    }
}

void GNSplitView::postResizeNotification(GNString* name)
{
    // Coalescing by sender alone drops nothing queued before: every change
    // is heard.
    GNNotificationCenter::getDefaultCenter()->postNotification(name, this, nullptr, GNPostWhenIdle,
        GNCoalesceOnSender);
}

void GNSplitView::setFrame(float x, float y, float width, float height)
{
    GNView::setFrame(x, y, width, height);
    resizeSubviews();
}

void GNSplitView::setFrameSize(float width, float height)
{
    GNView::setFrameSize(width, height);
    resizeSubviews();
}

GNRect GNSplitView::getLayoutFrame()
{
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    return look ? look->getFocusRingRect(GNControlTypeSplitViewDevider, getFrame()) : getFrame();
}

GNRect GNSplitView::getContentBounds()
{
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    return look ? look->getFocusRingRect(GNControlTypeSplitViewDevider, getBounds()) : getBounds();
}

void GNSplitView::sizeToFit()
{
    std::vector<GNSplitViewItem*> visible = getVisibleItems();
    if (visible.empty())
        return;
    float length = kDividerThickness * static_cast<float>(visible.size() - 1);
    float cross = 0;
    for (GNSplitViewItem* item : visible) {
        GNSize minimum = item->getMinSize();
        item->getView()->setFrameSize(minimum.width, minimum.height);
        length += _isVertical ? minimum.width : minimum.height;
        cross = std::max(cross, _isVertical ? minimum.height : minimum.width);
    }
    if (_isVertical)
        setFrameSize(length, cross);
    else
        setFrameSize(cross, length);
}

bool GNSplitView::autoresizesSubviews()
{
    return false;
}

void GNSplitView::resizeSubviewsWithOldFrame(float, float, float, float) { }

// --- Orientation changes ------------------------------------------------------------------

void GNSplitView::makeVertical()
{
    turnAround(true);
}

void GNSplitView::makeHorizontal()
{
    turnAround(false);
}

// Both directions as one: "along" is the new axis, "across" the other.
void GNSplitView::turnAround(bool vertical)
{
    std::vector<GNSplitViewItem*> visible = getVisibleItems();
    // Without a pane there is nothing to turn and no size to give the
    // window.
    if (visible.empty())
        return;
    float sumMinAlong = 0, maxMinAlong = 0, sumMinAcross = 0, maxMinAcross = 0, sumAlong = 0, maxAcross = 0;
    std::vector<GNRef<GNSplitViewItem>> removed;
    for (GNSplitViewItem* item : visible) {
        GNSize minimum = item->getMinSize();
        GNSize size = item->getView()->getFrame().size;
        float minAlong = vertical ? minimum.width : minimum.height;
        float minAcross = vertical ? minimum.height : minimum.width;
        sumMinAlong += minAlong;
        maxMinAlong = std::max(maxMinAlong, minAlong);
        sumMinAcross += minAcross;
        maxMinAcross = std::max(maxMinAcross, minAcross);
        sumAlong += vertical ? size.width : size.height;
        maxAcross = std::max(maxAcross, vertical ? size.height : size.width);
        removed.emplace_back(item);
        _items->removeObjectIdenticalTo(item);
        item->getView()->removeFromSuperview();
    }
    float dividers = kDividerThickness * static_cast<float>(visible.size() - 1);
    sumMinAcross += dividers;
    sumAlong += dividers;
    sumMinAlong += dividers;
    if (vertical)
        sumMinAlong += 10;
    if (GNWindow* window = findWindow()) {
        GNSize own = getFrame().size;
        float ownAlong = vertical ? own.width : own.height;
        float ownAcross = vertical ? own.height : own.width;
        GNSize content = window->getContentSize();
        float growAlong = sumAlong - ownAlong;
        float growAcross = maxAcross - ownAcross;
        float& contentAlong = vertical ? content.width : content.height;
        float& contentAcross = vertical ? content.height : content.width;
        if (growAlong != 0)
            contentAlong += growAlong;
        if (growAcross != 0)
            contentAcross += growAcross;
        window->setContentSizeFloat(content.width, content.height);
        GNSize minimum = window->getMinContentSize();
        float& minAlong = vertical ? minimum.width : minimum.height;
        float& minAcross = vertical ? minimum.height : minimum.width;
        minAlong += sumMinAlong - maxMinAlong;
        minAcross += maxMinAcross - sumMinAcross;
        window->setMinContentSize(minimum);
    }
    if (_isVertical != vertical) {
        _isVertical = vertical;
        resizeSubviews();
        setNeedsDisplay();
    }
    for (const GNRef<GNSplitViewItem>& item : removed)
        _items->addObject(item.get());
    resizeSubviews();
}

// --- The geometry solver -------------------------------------------------------------------

// In a stacked split view: whether the pane can change its height by dh
// within its limits while the other visible panes, within theirs, take the
// change.
bool GNSplitView::siblingsCanAbsorb(GNSplitViewItem* item, float dh)
{
    if (_isVertical || dh == 0 || !item)
        return false;
    float height = 0, minHeight = 0, maxHeight = 0;
    for (GNSplitViewItem* other : getVisibleItems()) {
        if (other == item)
            continue;
        height += getLength(other);
        minHeight += other->getMinSize().height;
        maxHeight += other->getMaxSize().height;
    }
    float own = getLength(item);
    if (dh > 0)
        return dh < height - minHeight && item->getMaxSize().height > own + dh;
    return maxHeight > height - dh && own + dh > item->getMinSize().height;
}

bool GNSplitView::canResizeSubview(GNView* subview, float dw, float dh, GNView* origin)
{
    if (siblingsCanAbsorb(getItemForView(subview), dh))
        return true;
    if (GNView* superview = getSuperview())
        if (!superview->canResizeSubview(this, dw, dh, origin))
            return false;
    if (dh != 0 && !(getAutoresizingMask() & GNViewHeightSizable))
        return false;
    if (dw != 0 && !(getAutoresizingMask() & GNViewWidthSizable))
        return false;
    return true;
}

void GNSplitView::resizeForSubview(GNView* subview, float dw, float dh, GNView* origin)
{
    if (_isVertical && dw != 0)
        GNLog("Autoresizing due to setFrameSize() not fully implemented for vertical split views yet.");
    GNSplitViewItem* item = getItemForView(subview);
    if (siblingsCanAbsorb(item, dh)) {
        GNRect frame = subview->getFrame();
        subview->setFrame(frame.origin.x, frame.origin.y, frame.size.width, frame.size.height + dh);
        // Pinned for the distribution: the other panes alone absorb the
        // change.
        GNSize minimum = item->getMinSize();
        GNSize maximum = item->getMaxSize();
        GNSize pinned { frame.size.width + dw, frame.size.height + dh };
        item->setMinSize(pinned);
        item->setMaxSize(pinned);
        resizeSubviews();
        item->setMinSize(minimum);
        item->setMaxSize(maximum);
        return;
    }
    if (GNView* superview = getSuperview())
        superview->resizeForSubview(this, dw, dh, origin);
    GNRect frame = getFrame();
    frame.size.width += dw;
    frame.size.height += dh;
    if (isEditingFrame())
        _editFrame(frame);
    else
        setFrame(frame);
}

// --- Divider dragging ------------------------------------------------------------------------

bool GNSplitView::handleEvent(GNEvent* event)
{
    if (event && event->getType() == GNEventTypeMouseDown && event->getMouseButton() == 1) {
        GNPoint point = getRootView() ? convertPointFromScreen(event->getMouseLocation()) : event->getMouseLocation();
        std::vector<GNSplitViewItem*> visible = getVisibleItems();
        for (size_t i = 0; i + 1 < visible.size(); ++i) {
            if (containsPoint(visible[i]->getDividerRect(), point)) {
                GNRef<GNSplitView> keep(this);
                GNRef<GNSplitViewItem> before(visible[i]);
                GNRef<GNSplitViewItem> after(visible[i + 1]);
                float pressed = _isVertical ? point.x : point.y;
                float lower = pressed - getLength(before) + (_isVertical ? before->getMinSize().width : before->getMinSize().height);
                float upper = pressed + getLength(after) - (_isVertical ? after->getMinSize().width : after->getMinSize().height);
                bool changed = false;
                float last = pressed;
                for (;;) {
                    GNEvent* tracked = nextTrackingEvent();
                    if (!tracked || tracked->getType() == GNEventTypeMouseUp)
                        break;
                    if (tracked->getType() != GNEventTypeMouseMoved)
                        continue;
                    GNPoint at = getRootView() ? convertPointFromScreen(tracked->getMouseLocation())
                                               : tracked->getMouseLocation();
                    float c = _isVertical ? at.x : at.y;
                    c = std::max(std::min(c, upper), lower);
                    float d = c - last;
                    if (d != 0) {
                        float applied = resizePane(before, d);
                        if (applied != 0) {
                            resizePane(after, -applied);
                            layoutPanes();
                            setNeedsDisplay();
                            postResizeNotification(getDidResizeNotificationName());
                            changed = true;
                        }
                    }
                    last = c;
                }
                if (changed)
                    postResizeNotification(getDidFinishResizingSubviewsNotificationName());
                return true;
            }
        }
    }
    return GNView::handleEvent(event);
}

// --- Drawing -------------------------------------------------------------------------------

void GNSplitView::drawRect(GNRect)
{
    GNRect bounds = getBounds();
    std::vector<GNSplitViewItem*> visible = getVisibleItems();
    float position = _isVertical ? bounds.origin.x : bounds.origin.y;
    for (size_t i = 0; i + 1 < visible.size(); ++i) {
        position += getLength(visible[i]);
        if (_isVertical)
            drawDivider(position, bounds.origin.y, kDividerThickness, bounds.size.height, false);
        else
            drawDivider(bounds.origin.x, position, bounds.size.width, kDividerThickness, false);
        position += kDividerThickness;
    }
}

void GNSplitView::drawDivider(float x, float y, float width, float height, bool pressed)
{
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!look || !context)
        return;
    look->drawControlBezel(context, GNControlTypeSplitViewDevider, rectOf(x, y, width, height), 0, 0, true,
        pressed ? 1 : 0, false);
}

// --- By name -----------------------------------------------------------------------------------

GNPerformResult GNSplitView::performSelectorWithArguments(const char* selector, GNInvocationArguments* arguments)
{
    auto argument = [arguments](const char* typeName) {
        return GNGetTypedMethodInvocationArgumentPointerAtIndex(typeName, 1, arguments);
    };
    std::string_view name = selector ? selector : "";
    if (name == "_editIsVertical")
        _editIsVertical(*static_cast<const bool*>(argument("bool")));
    else if (name == "_editItemsByAddingView")
        _editItemsByAddingView(*static_cast<GNView* const*>(argument("GNView *")));
    else
        return GNView::performSelectorWithArguments(selector, arguments);
    return GNPerformResult::handledWithAnswer(0);
}

void GNSplitView::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    if (name && name->isEqualToCString("makeVertical"))
        makeVertical();
    else if (name && name->isEqualToCString("makeHorizontal"))
        makeHorizontal();
    else
        GNView::performAction(action);
}

// --- Archiving -----------------------------------------------------------------------------------

void GNSplitView::encodeWithCoder(GNCoder* coder)
{
    GNView::encodeWithCoder(coder);
    if (coder->isKeyedEncoder())
        return;
    coder->encodeBool(_isVertical);
    coder->encodeObject(_items);
    coder->encodeObject(_geometryPreferencesKey);
}

void GNSplitView::initWithCoder(GNCoder* coder)
{
    GNView::initWithCoder(coder);
    if (coder->isKeyedDecoder())
        return;
    _geometryPreferencesKey.reset();
    _isVertical = coder->decodeBool();
    GNList* items = coder->decodeObjectOfClass<GNList>();
    _items = items ? items : GNList::create();
    _geometryPreferencesKey = coder->decodeObjectOfClass<GNString>();
}

bool GNSplitView::dropDamagedItems()
{
    if (!_items) {
        _items = GNList::allocAndInit();
        return true;
    }
    bool dropped = false;
    for (int32_t i = _items->getCount() - 1; i >= 0; --i) {
        auto* item = dynamic_cast<GNSplitViewItem*>(_items->getObjectAtIndex(i));
        if (!item || !item->getView()) {
            _items->removeObjectAtIndex(i);
            dropped = true;
        }
    }
    return dropped;
}

void GNSplitView::awakeFromUnarchiver(GNObject* unarchiver)
{
    GNView::awakeFromUnarchiver(unarchiver);
    if (dropDamagedItems())
        GNLog("GNSplitView: a pane that is no split-view item or has no view was dropped.");
}

void GNSplitView::awakeFromCoder(GNObject* coder)
{
    GNView::awakeFromCoder(coder);
    if (dropDamagedItems())
        GNLog("GNSplitView: a pane that is no split-view item or has no view was dropped.");
}
