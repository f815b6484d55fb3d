/*
 * Shows a list of items as a grid of equal cells filled row by row, or stretches the cell over the
 * view for a single item, and handles double clicks, drags of an item and drops. updateLayout
 * derives the column count and the cell size from the bounds; drawing, hit testing, height fitting
 * and drag pictures read these, so it has to run after a change of width, spacing or mode. The
 * delegate supplies what a drag carries and decides whether a drop is valid and taken.
 */
#include "GNUserInterface/GNIconsView.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNDraggingInfo.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNIconsViewDelegate.h"
#include "GNUserInterface/GNIconsViewItem.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNPasteboard.h"
#include "GNUserInterface/GNRootView.h"

#include <algorithm>
#include <cmath>

GN_DEFINE_CLASS(GNIconsView, GNView)
{
    // The column count, the fill mode and the drop highlight are not declared here, so an archive
    // does not carry them; awakeFromCoder works the column count out again.
    declaration.toOneRelationship("_backgroundColor", &GNIconsView::_backgroundColor, "GNColor")
        .attribute("_borderStyle", &GNIconsView::_borderStyle)
        .toOneRelationship("_dataSource", &GNIconsView::_dataSource, "GNObject")
        .toOneRelationship("_delegate", &GNIconsView::_delegate, "GNObject")
        .attribute("_isDragEnabled", &GNIconsView::_isDragEnabled)
        .attribute("_isDropEnabled", &GNIconsView::_isDropEnabled)
        .toManyRelationship("_items", &GNIconsView::_items, "GNIconsViewItem")
        .attribute("_minCellSize", &GNIconsView::_minCellSize)
        .attribute("_cellSize", &GNIconsView::_cellSize)
        .attribute("_intercellSpacing", &GNIconsView::_intercellSpacing)
        .attribute("_showsTitles", &GNIconsView::_showsTitles)
        .attribute("_actionName", &GNIconsView::_actionName, "GNString")
        .toOneRelationship("_responder", &GNIconsView::_responder, "GNResponder")
        .attribute("_doubleClickActionName", &GNIconsView::_doubleClickActionName, "GNString")
        .toOneRelationship("_doubleClickResponder", &GNIconsView::_doubleClickResponder, "GNResponder");
}

void GNIconsView::initObject()
{
    GNView::initObject();
    _items = GNList::allocAndInit();
    _minCellSize = GNSize { 96, 60 };
    _intercellSpacing = GNSize { 4, 4 };
    // Needs the minimum cell size and the spacing set above, since both enter the column count.
    updateLayout();
    _fillMode = false;
    _showsTitles = false;
    _dropHighlight = false;
}

void GNIconsView::releaseObjects()
{
    _delegate.reset();
    _dataSource.reset();
    _backgroundColor.reset();
    _items.reset();
    _responder.reset();
    _doubleClickResponder.reset();
    _actionName.reset();
    _doubleClickActionName.reset();
    GNView::releaseObjects();
}

// Drops the objects that are called back but keeps the items and colours, so the view can still
// draw; without responders sendActionForClickCount sends nothing.
void GNIconsView::disconnect()
{
    // A delegate or responder may own the window this view is in.
    _delegate.reset();
    _responder.reset();
    _doubleClickResponder.reset();
    GNView::disconnect();
}

void GNIconsView::awakeFromCoder(GNObject* coder)
{
    GNView::awakeFromCoder(coder);
    // The other methods use the list without a null check, so one must exist even when the archive
    // brought none.
    if (!_items)
        _items = GNList::allocAndInit();
    updateLayout();
}

// --- Members ---------------------------------------------------------------------------------

void GNIconsView::setDelegate(GNObject* delegate)
{
    // An object that does not implement GNIconsViewDelegate counts as null, and so also removes
    // the delegate set before.
    GNObject* kept = dynamic_cast<GNIconsViewDelegate*>(delegate) ? delegate : nullptr;
    if (kept != _delegate.get())
        _delegate = kept;
}

GNIconsViewDelegate* GNIconsView::getDelegatePart()
{
    // The member is held as a plain GNObject, so the interface is looked up at each use; callers
    // must expect null.
    return dynamic_cast<GNIconsViewDelegate*>(_delegate.get());
}

void GNIconsView::setDataSource(GNObject* dataSource)
{
    _dataSource = dataSource;
}

void GNIconsView::addItem(GNIconsViewItem* item)
{
    // No layout is needed, as a cell's place follows from the item's index alone. The frame does
    // not grow, though: a fourth item in three columns starts a second row, which gets its height
    // only from sizeToFit.
    _items->addObject(item);
    setNeedsDisplay();
}

void GNIconsView::setSingleItem(GNIconsViewItem* item)
{
    while (_items->getCount() > 0) {
        _items->removeObjectAtIndex(_items->getCount() - 1);
        setNeedsDisplay();
    }
    if (item) {
        _items->addObject(item);
        // Fill mode sets the cell size but leaves the column count alone, and getItemIndexAtPoint
        // finds nothing while that count is 0. So one pass in grid mode sets the count before the
        // pass below stretches the cell.
        _fillMode = false;
        updateLayout();
    }
    _fillMode = true;
    updateLayout();
    setNeedsDisplay();
}

void GNIconsView::setBackgroundColor(GNColor* color)
{
    _backgroundColor = color;
    setNeedsDisplay();
}

void GNIconsView::setAction(GNString* actionName, GNResponder* responder)
{
    _actionName = actionName;
    _responder = responder;
}

void GNIconsView::setDoubleClickAction(GNString* actionName, GNResponder* responder)
{
    _doubleClickActionName = actionName;
    _doubleClickResponder = responder;
}

// --- Layout ----------------------------------------------------------------------------------

void GNIconsView::updateLayout()
{
    GNSize size = getBounds().size;
    float sx = _intercellSpacing.width;
    float sy = _intercellSpacing.height;
    if (_fillMode) {
        // One cell with a margin of one spacing on each side: bounds of 320 by 200 with spacing 4
        // give 312 by 192.
        _cellSize = GNSize { size.width - 2 * sx, size.height - 2 * sy };
        return;
    }
    // Each column takes its width plus one spacing, and one more spacing stands at the left edge.
    // With width 320, spacing 4 and minimum 96 this is floor(316 / 100) = 3 columns.
    float columns = std::floor((size.width - sx) / (sx + _minCellSize.width));
    // A view narrower than one column gives 0 or less, such as floor(-4 / 100) = -1 at width 0; it
    // is kept as 0, and the cell width then stays as it was.
    _numberOfColumns = columns > 0 ? static_cast<int32_t>(columns) : 0;
    _cellSize.height = _minCellSize.height;
    // Spreads the leftover width over the columns: 316 / 3 - 4 is about 101.3, so three cells and
    // their spacings end exactly at 320.
    if (_numberOfColumns > 0)
        _cellSize.width = (size.width - sx) / _numberOfColumns - sx;
}

GNRect GNIconsView::getCellRect(int32_t index)
{
    float sx = _intercellSpacing.width;
    float sy = _intercellSpacing.height;
    // Avoids a division by zero in a view too narrow for a column; the items then stand in one
    // column.
    int32_t columns = std::max(_numberOfColumns, 1);
    int32_t column = index % columns;
    int32_t row = index / columns;
    return GNRect { { sx + (sx + _cellSize.width) * column, sy + (sy + _cellSize.height) * row }, _cellSize };
}

// Inverse of getCellRect, answering -1 where there is no item. The spacing right of and below a
// cell counts as part of it: with cells 101.3 wide, x = 107 still gives column 0.
int32_t GNIconsView::getItemIndexAtPoint(GNPoint point)
{
    float sx = _intercellSpacing.width;
    float sy = _intercellSpacing.height;
    if (_numberOfColumns <= 0 || point.x < sx || point.y < sy)
        return -1;
    auto column = static_cast<int32_t>((point.x - sx) / (sx + _cellSize.width));
    auto row = static_cast<int32_t>((point.y - sy) / (sy + _cellSize.height));
    // Without this check a point past the last column would be taken for the first item of the
    // next row.
    if (column >= _numberOfColumns)
        return -1;
    int32_t index = column + row * _numberOfColumns;
    return index < _items->getCount() ? index : -1;
}

void GNIconsView::sizeToFit()
{
    if (_numberOfColumns == 0)
        return;
    int32_t count = _items->getCount();
    // Rounds up, so a partly filled row counts whole: 7 items in 3 columns give (7 + 2) / 3 = 3
    // rows.
    int32_t rows = (count + _numberOfColumns - 1) / _numberOfColumns;
    float height = _intercellSpacing.height + rows * (_cellSize.height + _intercellSpacing.height);
    setFrameSize(getFrame().size.width, height);
}

void GNIconsView::enclosingClipViewDidResize()
{
    // The width must be taken over first, because updateLayout reads it from the bounds; sizeToFit
    // then needs the new column count to find the height.
    if (GNView* superview = getSuperview())
        setFrameSize(superview->getFrame().size.width, getFrame().size.height);
    updateLayout();
    sizeToFit();
}

// --- Drawing ---------------------------------------------------------------------------------

GNRect GNIconsView::getImageRectInArea(GNSize imageSize, GNRect area)
{
    GNSize size = GNImage::getSizeScaledDownToFit(imageSize, area.size.width, area.size.height);
    GNRect place = GNCenterSizeInRect(area, size);
    // Rounded down so that the centred image starts at whole coordinates.
    place.origin.x = std::floor(place.origin.x);
    place.origin.y = std::floor(place.origin.y);
    return place;
}

void GNIconsView::drawItemInCell(GNIconsViewItem* item, GNRect cell)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    GNFont* font = look ? look->getSystemFont() : nullptr;
    float titleHeight = font ? font->getHeight() + 2 : 0;
    GNRect area = cell;
    // The strip is reserved even for an item without a title, so images in a row are centred in
    // areas of equal height.
    if (_showsTitles)
        area.size.height -= titleHeight;
    if (GNImage* image = item->getImage())
        image->compositeFromRectToRect(image->getBounds(), getImageRectInArea(image->getSize(), area),
            GNCompositeSourceOver);
    if (_showsTitles && item->getTitle() && font && look && context) {
        context->setFont(font);
        context->setColor(look->getBlackColor());
        context->drawStringInRect(item->getTitle(),
            GNRect { { cell.origin.x, cell.origin.y + cell.size.height - titleHeight }, { cell.size.width, titleHeight } },
            2);
    }
}

void GNIconsView::drawRect(GNRect rect)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (!context)
        return;
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    context->saveGraphicsState();
    context->addClipRect(rect);
    GNRect bounds = getBounds();
    if (_backgroundColor) {
        context->setColor(_backgroundColor);
        context->fillRect(bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height);
    }
    if (_borderStyle != 0 && look)
        look->drawBorder(context, _borderStyle, bounds);
    // Items outside the area to redraw are skipped, but the cell of each one is still computed.
    for (int32_t i = 0; i < _items->getCount(); ++i) {
        GNRect cell = getCellRect(i);
        if (GNIntersectsRect(cell, rect))
            drawItemInCell(static_cast<GNIconsViewItem*>(_items->getObjectAtIndex(i)), cell);
    }
    if (_dropHighlight && look) {
        context->setLineWidth(3);
        context->setColor(look->getSelectedTextBackgroundColor(23, true));
        // Framing the visible part rather than the bounds keeps the highlight in sight when the
        // view is scrolled; it comes last, so items do not cover it.
        GNRect visible = getVisibleRect();
        context->strokeRect(visible.origin.x, visible.origin.y, visible.size.width, visible.size.height);
    }
    context->restoreGraphicsState();
}

// --- Events ----------------------------------------------------------------------------------

void GNIconsView::sendActionForClickCount(int32_t clickCount)
{
    GNString* name = nullptr;
    GNResponder* responder = nullptr;
    // A double click lacking either the name or the responder of its own action falls back to the
    // plain action, which also needs both.
    if (clickCount == 2 && _doubleClickActionName && _doubleClickResponder) {
        name = _doubleClickActionName;
        responder = _doubleClickResponder;
    } else if (_actionName && _responder) {
        name = _actionName;
        responder = _responder;
    }
    if (!name)
        return;
    // Holds the responder during the call, since the action may change or release what this view
    // refers to.
    GNRef<GNResponder> keep(responder);
    GNOwned<GNAction> action = GNAction::allocAndInit();
    action->setName(name);
    action->setSender(this);
    keep->performAction(action.get());
}

bool GNIconsView::handleEvent(GNEvent* event)
{
    if (event && event->getType() == GNEventTypeMouseDown && event->getMouseButton() == 1) {
        if (event->getClickCount() == 2) {
            sendActionForClickCount(2);
            return true;
        }
        if (_isDragEnabled) {
            // Keeps the press alive while the next event is fetched.
            GNRef<GNEvent> press(event);
            GNEvent* next = nextTrackingEvent();
            // Only a move directly after the press starts a drag. Any other event fetched here is
            // used up, and the press counts as handled either way.
            if (next && next->getType() == GNEventTypeMouseMoved) {
                GNPoint point = getRootView() ? convertPointFromScreen(next->getMouseLocation())
                                              : next->getMouseLocation();
                int32_t index = getItemIndexAtPoint(point);
                if (index >= 0)
                    startDragOfItem(index, next);
            }
            return true;
        }
    }
    return GNView::handleEvent(event);
}

void GNIconsView::startDragOfItem(int32_t index, GNEvent*)
{
    GNRect cell = getCellRect(index);
    GNRef<GNImage> picture = GNImage::allocAndInit();
    picture->initWithSizeAndClear(cell.size, 32, true);
    // drawItemInCell draws into the current context, so the focus must be on the picture
    // meanwhile; the cell is moved to the origin because the picture is just one cell large.
    picture->lockFocus();
    drawItemInCell(static_cast<GNIconsViewItem*>(_items->getObjectAtIndex(index)),
        GNRect { { 0, 0 }, cell.size });
    picture->unlockFocus();
    GNPasteboard* pasteboard = GNPasteboard::getDragPasteboard();
    // Emptied before the delegate writes, so nothing of an earlier drag remains; if the delegate
    // is absent or declines, no drag starts.
    pasteboard->clearContents();
    GNIconsViewDelegate* delegate = getDelegatePart();
    if (!delegate || !delegate->iconsViewWriteItemToPasteboard(this, pasteboard, index))
        return;
    if (GNRootView* root = getRootView()) {
        GNPoint origin = convertPointToWindow(cell.origin);
        root->dragPasteboard(picture, origin.x, origin.y, nullptr, pasteboard,
            GNDragOperationCopy | GNDragOperationGeneric);
    }
}

// --- Drops -----------------------------------------------------------------------------------

void GNIconsView::setDropHighlight(bool flag)
{
    // draggingUpdated calls this on each update, so an unchanged flag must not cause a redraw.
    if (_dropHighlight == flag)
        return;
    _dropHighlight = flag;
    setNeedsDisplay();
}

int32_t GNIconsView::draggingEntered(GNDraggingInfo* info)
{
    if (!_isDropEnabled)
        return GNView::draggingEntered(info);
    // Validates at once, so the highlight does not wait for the first update.
    return draggingUpdated(info);
}

int32_t GNIconsView::draggingUpdated(GNDraggingInfo* info)
{
    if (!_isDropEnabled)
        return GNView::draggingUpdated(info);
    GNIconsViewDelegate* delegate = getDelegatePart();
    if (!delegate)
        return 0;
    bool valid = delegate->iconsViewValidateDrop(this, info ? info->getDraggingPasteboard() : nullptr, 0);
    setDropHighlight(valid);
    // The answer converts to 1 for a valid drop and 0 for a refused one.
    return valid;
}

void GNIconsView::draggingExited(GNDraggingInfo* info)
{
    if (!_isDropEnabled) {
        GNView::draggingExited(info);
        return;
    }
    setDropHighlight(false);
}

bool GNIconsView::prepareForDragOperation(GNDraggingInfo* info)
{
    if (!_isDropEnabled)
        return GNView::prepareForDragOperation(info);
    return true;
}

bool GNIconsView::performDragOperation(GNDraggingInfo* info)
{
    if (!_isDropEnabled)
        return GNView::performDragOperation(info);
    if (GNIconsViewDelegate* delegate = getDelegatePart())
        return delegate->iconsViewAcceptDrop(this, info ? info->getDraggingPasteboard() : nullptr, 0);
    _dropHighlight = false;
    setNeedsDisplay();
    return false;
}

void GNIconsView::concludeDragOperation(GNDraggingInfo* info)
{
    if (!_isDropEnabled) {
        GNView::concludeDragOperation(info);
        return;
    }
    // performDragOperation returns the delegate's answer without touching the highlight, so it is
    // cleared here.
    _dropHighlight = false;
    setNeedsDisplay();
}
