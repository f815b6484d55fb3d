/*
 * Draws a list of root reps and works out which areas need repainting. Changes gather in
 * _changedReps through repDidChange; updateDisplay turns them into dirty rectangles, or marks the
 * whole view, and drawRect paints and empties the list. The order of the root list is the paint
 * order, so the current rep is moved to the end to lie on top. When growth is turned on and reps
 * reach past the bounds, the frame is enlarged and the rep origin shifted.
 */
#include "Common/UserInterface/RKRepresentationView.h"

#include "Common/Model/RKDisplayRep.h"
#include "Common/Model/RKDisplayedItem.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNStorage.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNWindow.h"

#include <cmath>
#include <vector>

GN_DEFINE_CLASS(RKRepresentationView, GNView) { }

namespace {

// More collected rectangles than this are repainted as their union.
constexpr int32_t kMostSeparateRects = 40;

// Rectangles that overlap become their union, so that the area they share
// (a rep's old and new place, a neighbour's margin) is painted once: every
// paint draws the background and each pass of the reps over its area.
std::vector<GNRect> unitedWhereTheyOverlap(const GNRect* rects, int32_t count)
{
    std::vector<GNRect> united(rects, rects + count);
    // The search restarts after each join, because a union may now touch a rectangle it missed
    // before. Spans 0-10, 20-30 and 8-22 first give 0-22 and 20-30, then 0-30. Each join removes
    // one rectangle, so the loop ends.
    for (bool joined = true; joined;) {
        joined = false;
        for (size_t i = 0; i < united.size() && !joined; ++i)
            for (size_t j = i + 1; j < united.size() && !joined; ++j)
                if (GNIntersectsRect(united[i], united[j])) {
                    united[i] = GNUnionRect(united[i], united[j]);
                    united.erase(united.begin() + static_cast<std::ptrdiff_t>(j));
                    joined = true;
                }
    }
    return united;
}
// Room added beyond the reps when the view grows.
constexpr float kGrowthMargin = 100;

RKDisplayRep* repAt(GNList* reps, int32_t index)
{
    return static_cast<RKDisplayRep*>(reps->getObjectAtIndex(index));
}

float rightEdge(GNRect rect)
{
    // The last unit inside the rectangle: origin 10 and width 5 give 14.
    return rect.origin.x + rect.size.width - 1;
}

float bottomEdge(GNRect rect)
{
    return rect.origin.y + rect.size.height - 1;
}

// How far the reps reach beyond the view before one edge and after the
// other, each with the margin added, or 0 on a side they do not pass.
void marginsAlongAxis(float boundsStart, float boundsEnd, float unionStart, float unionEnd, float& before, float& after)
{
    // With the bounds starting at 0 and the union at -30.5, the distance is cut to 30 and the
    // result is 130. The margin more than covers the dropped fraction.
    before = boundsStart > unionStart ? std::trunc(boundsStart - unionStart) + kGrowthMargin : 0;
    after = boundsEnd < unionEnd ? std::trunc(unionEnd - boundsEnd) + kGrowthMargin : 0;
}

} // namespace

RKRepresentationView::RKRepresentationView() = default;
RKRepresentationView::~RKRepresentationView() = default;

bool GNIsEmptyRect(GNRect rect)
{
    // Negative sizes count as empty too.
    return rect.size.width <= 0 || rect.size.height <= 0;
}

RKRepresentationView* RKRepresentationView::getViewOfRep(RKDisplayRep* rep)
{
    return rep ? dynamic_cast<RKRepresentationView*>(rep->getView()) : nullptr;
}

void RKRepresentationView::initObject()
{
    GNView::initObject();
    _rootReps = GNList::allocAndInit();
    _changedReps = GNList::allocAndInit();
    // This list does not keep its reps alive, so a root rep has to be taken out of it before it
    // goes, as removeRootRep does.
    _changedReps->disableRetaining();
    _backgroundImages = GNList::allocAndInit();
    _dirtyRects = GNStorage::allocAndInit();
    _dirtyRects->setRefersToElements(false);
    // updateDisplay reads the storage as a plain array of GNRect, so the element size has to match
    // that type.
    _dirtyRects->setElementSize(static_cast<int32_t>(sizeof(GNRect)));
}

void RKRepresentationView::releaseObjects()
{
    _currentRep = nullptr;
    _trackedRep = nullptr;
    _changedReps.reset();
    // A root rep someone else still holds must not report to a freed view.
    for (int32_t i = 0; _rootReps && i < _rootReps->getCount(); ++i)
        repAt(_rootReps, i)->setView(nullptr);
    _rootReps.reset();
    _backgroundImages.reset();
    _dirtyRects.reset();
    GNView::releaseObjects();
}

RKDisplayRep* RKRepresentationView::getRootRepForItem(RKDisplayedItem* item)
{
    // The first match in paint order wins. A null item matches a root rep that has no displayed
    // item.
    for (int32_t i = 0; i < _rootReps->getCount(); ++i)
        if (repAt(_rootReps, i)->getDisplayedItem() == item)
            return repAt(_rootReps, i);
    return nullptr;
}

void RKRepresentationView::invalidateAllReps()
{
    _needsFullUpdate = true;
    for (int32_t i = _rootReps->getCount() - 1; i >= 0; --i)
        repAt(_rootReps, i)->invalidate(RKDisplayRep::InvalidAll, RKDisplayRep::PassDown);
}

bool RKRepresentationView::setCurrentRep(RKDisplayRep* rep)
{
    if (rep == _currentRep)
        return false;
    // Deselecting reports to this view; walk a copy.
    GNList* roots = GNList::createWithList(_rootReps);
    for (int32_t i = roots->getCount() - 1; i >= 0; --i) {
        RKDisplayRep* root = repAt(roots, i);
        if (!root->isSelected())
            continue;
        root->setSelected(false);
        root->deselectAllChildReps();
        root->invalidate(RKDisplayRep::InvalidRedraw, RKDisplayRep::ReportUpward | RKDisplayRep::PassDown);
    }
    // Set only after the loop, so reports sent while deselecting still find the former current rep
    // here.
    _currentRep = rep;
    if (rep) {
        if (!rep->isSelected()) {
            rep->setSelected(true);
            rep->invalidate(RKDisplayRep::InvalidRedraw, RKDisplayRep::ReportUpward | RKDisplayRep::PassDown);
        }
        if (linksRepsToItems() && rep->getDisplayedItem())
            rep->getDisplayedItem()->setCurrentDisplayRep(rep);
        _rootReps->moveObjectToEnd(rep);
    }
    // The paint order may have changed, which the rectangles of single reps would not cover.
    _needsFullUpdate = true;
    return true;
}

void RKRepresentationView::relinkRepsToItems()
{
    // Walking backwards lets the earliest rep win where several show one item, the same choice
    // getRootRepForItem makes.
    for (int32_t i = _rootReps->getCount() - 1; i >= 0; --i)
        if (RKDisplayedItem* item = repAt(_rootReps, i)->getDisplayedItem())
            item->setCurrentDisplayRep(repAt(_rootReps, i));
}

bool RKRepresentationView::linksRepsToItems()
{
    return true;
}

int32_t RKRepresentationView::getViewKind()
{
    return 0;
}

bool RKRepresentationView::hasOverlayReps()
{
    return false;
}

void RKRepresentationView::repDidChange(RKDisplayRep* rootRep, RKDisplayRep* changedRep)
{
    // The root is recorded even when a child changed, since updateDisplay collects rectangles from
    // the roots; repeated reports add it once.
    _changedReps->addObjectIfAbsent(rootRep);
    if (GNWindow* window = findWindow())
        window->setNeedsUpdate(this);
    else if (GNRootView* root = getRootView())
        root->setNeedsDisplayInRect(GNRect { { 0, 0 }, { 1, 1 } });
    // Growth waits until computeRepBounds has found a non-empty area. The union here can only
    // widen that area.
    if (_growsWithReps && !GNIsEmptyRect(_repBounds)) {
        _repBounds = GNUnionRect(_repBounds, (changedRep ? changedRep : rootRep)->getDisplayBounds());
        updateFrameToReps();
    }
}

void RKRepresentationView::removeRootRep(RKDisplayRep* rep)
{
    // Deselecting the current rep reports it changed: that goes first, so
    // that the list of changed reps does not keep the rep that leaves.
    if (rep == _currentRep)
        setCurrentRep(nullptr);
    if (_changedReps->containsObjectIdenticalTo(rep))
        _changedReps->removeObjectIdenticalTo(rep);
    // The tracked rep may be a child of the rep that goes.
    if (_trackedRep && rep->containsRep(_trackedRep))
        _trackedRep = nullptr;
    // Comes before the removal, because the list may hold the last reference to the rep.
    rep->setView(nullptr);
    _rootReps->removeObjectIdenticalTo(rep);
}

void RKRepresentationView::updateDisplay()
{
    // Without a window the changes stay in the list for a later call.
    if (!findWindow())
        return;
    // A full repaint covers every recorded change, so the list is emptied and the collecting below
    // is skipped.
    if (_needsFullUpdate || !_hasDrawn || !_layoutValid) {
        setNeedsDisplay();
        _needsFullUpdate = false;
        _changedReps->removeAllObjects();
    }
    if (_changedReps->getCount() == 0)
        return;
    _dirtyRects->removeAllElements();
    const GNRect visible = getVisibleRect();
    // The list itself is left filled here; drawRect empties it once the changes are painted.
    GNList* changed = GNList::createWithList(_changedReps);
    for (int32_t i = changed->getCount() - 1; i >= 0; --i)
        repAt(changed, i)->collectDirtyRects(_dirtyRects, visible);
    const int32_t count = _dirtyRects->getCount();
    const auto* rects = static_cast<const GNRect*>(_dirtyRects->getBytes());
    // Joining compares rectangles pair by pair, so the limit also bounds its cost: 40 are joined
    // where they overlap, 41 become a single union.
    if (count <= kMostSeparateRects) {
        for (const GNRect& rect : unitedWhereTheyOverlap(rects, count))
            setNeedsDisplayInRect(rect);
    } else {
        GNRect all {};
        for (int32_t i = 0; i < count; ++i)
            all = GNUnionRect(all, rects[i]);
        setNeedsDisplayInRect(all);
        _needsFullUpdate = false;
    }
    _dirtyRects->removeAllElements();
}

// Called before drawRect copies the root list, so root reps added or removed here still count for
// the same drawing.
void RKRepresentationView::prepareRectForDrawing(GNRect) { }

// Called after the last pass, when _drawingPass equals the pass count and is not yet -1.
void RKRepresentationView::drawOverlaysInRect(GNRect) { }

void RKRepresentationView::setLayoutValid()
{
    _layoutValid = true;
}

// Fills the area with white and ignores the images; without a graphics context nothing is painted.
void RKRepresentationView::drawBackground(GNRect rect, GNList*)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!context)
        return;
    context->setColor(GNColor::getColorWithRGB(1, 1, 1));
    context->fillRect(rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
}

void RKRepresentationView::updateFrameToReps()
{
    const GNRect bounds = getBounds();
    if (GNContainsRect(bounds, _repBounds))
        return;
    const GNRect both = GNUnionRect(bounds, _repBounds);
    float left = 0;
    float right = 0;
    float top = 0;
    float bottom = 0;
    marginsAlongAxis(bounds.origin.x, rightEdge(bounds), both.origin.x, rightEdge(both), left, right);
    marginsAlongAxis(bounds.origin.y, bottomEdge(bounds), both.origin.y, bottomEdge(both), top, bottom);
    // Taken before the resize, then shifted by the room added at the left and top, so that the
    // same reps stay in sight. With 130 added at the left, a visible origin of 20 becomes 150.
    GNRect visible = getVisibleRect();
    setFrameSize(bounds.size.width + left + right, bounds.size.height + top + bottom);
    // Only room added at the left or top moves the reps; growth at the right or bottom leaves
    // their origin alone.
    _repOrigin.x += left;
    _repOrigin.y += top;
    visible.origin.x = std::trunc(visible.origin.x + left);
    visible.origin.y = std::trunc(visible.origin.y + top);
    scrollRectToVisible(visible);
    // The reps' geometry depends on the moved origin, so it is invalidated before computeRepBounds
    // asks for their bounds again.
    for (int32_t i = _rootReps->getCount() - 1; i >= 0; --i)
        repAt(_rootReps, i)->invalidate(RKDisplayRep::InvalidGeometry, RKDisplayRep::PassDown);
    _needsFullUpdate = true;
    computeRepBounds();
}

int32_t RKRepresentationView::getDrawingPassCount()
{
    return 1;
}

void RKRepresentationView::computeRepBounds()
{
    // Starts from nothing, so unlike the union in repDidChange the area can also shrink.
    _repBounds = GNRect {};
    for (int32_t i = 0; i < _rootReps->getCount(); ++i)
        _repBounds = GNUnionRect(_repBounds, repAt(_rootReps, i)->getDisplayBounds());
}

void RKRepresentationView::drawRect(GNRect rect)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    const int32_t passes = getDrawingPassCount();
    if (context) {
        // Paired with the restore at the end, which also removes the clip.
        context->saveGraphicsState();
        context->addClipRect(rect);
    }
    rect.origin.x = std::trunc(rect.origin.x);
    const GNRect visible = getVisibleRect();
    if (!_layoutValid)
        setLayoutValid();
    prepareRectForDrawing(rect);
    // Drawing may remove reps; the copy keeps them alive for the pass.
    GNList* roots = GNList::createWithList(_rootReps);
    for (int32_t i = roots->getCount() - 1; i >= 0; --i)
        repAt(roots, i)->collectRepsToDraw(rect);
    drawBackground(rect, _backgroundImages);
    // Every root finishes one pass before the next pass starts, so later passes lie above all reps
    // of earlier ones. The counter is a member and returns to -1 once drawing is over.
    for (_drawingPass = 0; _drawingPass < passes; ++_drawingPass)
        for (int32_t i = 0; i < roots->getCount(); ++i)
            repAt(roots, i)->drawIfNeeded(visible);
    drawOverlaysInRect(rect);
    _drawingPass = -1;
    // From here on updateDisplay can repaint single rectangles instead of the whole view.
    _hasDrawn = true;
    _changedReps->removeAllObjects();
    if (context)
        context->restoreGraphicsState();
}

void RKRepresentationView::displayIfNeeded()
{
    // Recorded changes must become dirty areas before the base class decides what to display.
    updateDisplay();
    GNView::displayIfNeeded();
}

bool RKRepresentationView::needsDisplay()
{
    return GNView::needsDisplay();
}
