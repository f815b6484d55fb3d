/*
 * Shows a tree as a row of columns, where a selection in one column decides what stands to its
 * right. loadColumnZero() starts the row with the root's column. After that, selections and double
 * clicks pass through updateColumnsAfterSelection(), which closes the columns to the right and may
 * open a new one before an action is sent. Children lists come from the data source through a
 * cache shared by the lookups. tile() then sets the column frames and the document view's size.
 * Adding or removing a column runs it at once unless _automaticTiling is off, which lets a batch
 * of changes be laid out together.
 */
#include "GNUserInterface/GNBrowser.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNStorage.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNBrowserColumn.h"
#include "GNUserInterface/GNBrowserDataField.h"
#include "GNUserInterface/GNClipView.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNTableView.h"

#include <cmath>

GN_DEFINE_CLASS(GNBrowser, GNView)
{
    declaration.toOneRelationship("_responder", &GNBrowser::_responder, "GNResponder")
        .sourceOwnsDestination(false)
        .toOneRelationship("_dataSource", &GNBrowser::_dataSourceObject, "GNObject")
        .sourceOwnsDestination(false)
        .toOneRelationship("_scrollView", &GNBrowser::_scrollView, "GNScrollView")
        .toOneRelationship("_docView", &GNBrowser::_docView, "GNView")
        .toManyRelationship("_columns", &GNBrowser::_columns, "GNView");
}

namespace {

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

GNControl* gColumnPrototype = nullptr;  // made once, kept

} // namespace

// --- The protocol's defaults -------------------------------------------------------------------

GNList* GNBrowserDataSource::browserGetChildren(GNBrowser*, GNObject*)
{
    return nullptr;
}

GNObject* GNBrowserDataSource::browserGetObjectValue(GNBrowser*, GNObject*)
{
    return str("Item");
}

bool GNBrowserDataSource::browserItemHasChildren(GNBrowser* browser, GNObject* item)
{
    // Asks for the list directly, not through the browser's cache, so a source whose lists are
    // costly to build gains from overriding this with a cheaper test.
    GNList* children = browserGetChildren(browser, item);
    return children && children->getCount() > 0;
}

void GNBrowserDataSource::browserWillDisplayCell(GNBrowser*, GNObject*, GNControl*) { }

bool GNBrowserDataSource::browserWriteItemsToPasteboard(GNBrowser*, GNList*, GNPasteboard*)
{
    return false;
}

float GNBrowserDataSource::browserGetColumnWidth(GNBrowser*, GNObject*)
{
    return 200;
}

void GNBrowserDataSource::browserColumnWidthDidChange(GNBrowser*, GNObject*, float) { }

float GNBrowserDataSource::browserGetRowHeight(GNBrowser*, GNObject*)
{
    return -1;
}

// --- Life ------------------------------------------------------------------------------------------

void GNBrowser::initObject()
{
    GNView::initObject();
    _columns = GNList::allocAndInit();
    _cache = GNDictionary::allocAndInit();
    // This reaches the overridden setFrame() and so tile(), which returns early because the scroll
    // view and document view do not exist yet.
    setFrame(0, 0, 300, 200);
    setAutoresizesSubviews(true);
    _rowHeight = 18;
    _scrollView = GNScrollView::allocAndInit();
    _scrollView->setFrame(0, 0, 300, 200);
    _scrollView->setAutoresizingMask(GNViewWidthSizable | GNViewHeightSizable);
    _scrollView->getClipView()->setBackgroundColor(getBackgroundColor());
    addSubview(_scrollView);
    _scrollView->setHasHorizontalScroller(true);
    _docView = GNView::allocAndInit();
    // tile() sets the columns' frames itself, so automatic resizing must not move them when the
    // document view changes size.
    _docView->setAutoresizesSubviews(false);
    _scrollView->setDocumentView(_docView);
}

void GNBrowser::releaseObjects()
{
    // Columns are closed while the list still holds them. The null check allows for a browser that
    // has no list.
    for (int32_t i = 0; _columns && i < _columns->getCount(); ++i)
        getColumnAtIndex(i)->close();
    _columns.reset();
    _cache.reset();
    _rootChildren.reset();
    _dataSourceObject.reset();
    // This plain pointer refers to the same object as _dataSourceObject and does not keep it
    // alive, so the two are cleared together.
    _dataSource = nullptr;
    _actionName.reset();
    _responder.reset();
    _doubleClickActionName.reset();
    _doubleClickResponder.reset();
    _docView.reset();
    _scrollView.reset();
    GNView::releaseObjects();
}

void GNBrowser::disconnect()
{
    _responder.reset();
    _doubleClickResponder.reset();
    setDataSource(nullptr);
    GNView::disconnect();
}

void GNBrowser::awakeFromCoder(GNObject* coder)
{
    GNView::awakeFromCoder(coder);
    // The archive restores the object reference but not the interface pointer. Passing the object
    // through setDataSource() derives the pointer again, and the local reference keeps the object
    // alive while the member is empty.
    GNRef<GNObject> dataSource = _dataSourceObject;
    _dataSourceObject.reset();
    setDataSource(dataSource);
    if (!_columns)
        _columns = GNList::allocAndInit();
    if (!_cache)
        _cache = GNDictionary::allocAndInit();
    // A definition sets the frame as it stands: the scroll view fills it.
    if (_scrollView) {
        if (_scrollView->getSuperview() != this)
            addSubview(_scrollView);
        _scrollView->setFrame(getBounds());
    }
    tile();
}

void GNBrowser::setDataSource(GNObject* dataSource)
{
    // The cast crosses from the object to the interface it mixes in. An object without that
    // interface gives null, and both members end up empty, so one is set exactly when the other
    // is.
    auto* part = dynamic_cast<GNBrowserDataSource*>(dataSource);
    _dataSourceObject = part ? dataSource : nullptr;
    _dataSource = part;
}

// --- Items ---------------------------------------------------------------------------------------------

void GNBrowser::loadColumnZero()
{
    // Holds the browser through the calls to overridable methods and the data source, which might
    // otherwise release the last reference to it.
    GNRef<GNBrowser> keep(this);
    bool tiling = _automaticTiling;
    // Removing the old columns would otherwise run browserDidLoad() and tile() once per column.
    // The former setting is put back before the root's column is added, so that step can lay out
    // the result.
    _automaticTiling = false;
    while (_columns->getCount() > 0)
        removeLastColumn();
    _automaticTiling = tiling;
    // The old lists go before the new column is added, so the root's children are asked for afresh
    // rather than taken from the cache.
    _cache = GNDictionary::allocAndInit();
    _rootChildren.reset();
    addColumnForItem(nullptr);
}

GNList* GNBrowser::getChildrenOfItem(GNObject* item)
{
    // A null item means the root, which cannot be a dictionary key and has its own member.
    GNList* cached = item ? dynamic_cast<GNList*>(_cache->getObjectForKey(item)) : _rootChildren.get();
    if (cached)
        return cached;
    // Only a list that was received is stored. A null answer leaves no entry, so the next call
    // asks the data source again.
    GNList* children = _dataSource ? _dataSource->browserGetChildren(this, item) : nullptr;
    if (!children)
        return nullptr;
    if (item)
        _cache->setObjectForKey(children, item);
    else
        _rootChildren = children;
    return children;
}

GNObject* GNBrowser::getValueOfItem(GNObject* item)
{
    return _dataSource ? _dataSource->browserGetObjectValue(this, item) : nullptr;
}

bool GNBrowser::itemHasChildren(GNObject* item)
{
    // Tests whether a list is stored, not how long it is. The data source is asked only while the
    // item's children have not been fetched.
    bool cached = item ? _cache->getObjectForKey(item) != nullptr : _rootChildren != nullptr;
    if (cached)
        return true;
    return _dataSource && _dataSource->browserItemHasChildren(this, item);
}

GNBrowserColumn* GNBrowser::getColumnAtIndex(int32_t index)
{
    if (index < 0 || index >= _columns->getCount())
        return nullptr;
    return static_cast<GNBrowserColumn*>(_columns->getObjectAtIndex(index));
}

GNBrowserColumn* GNBrowser::getLastColumn()
{
    return getColumnAtIndex(_columns->getCount() - 1);
}

GNList* GNBrowser::getSelectionPath()
{
    GNList* path = GNList::create();
    for (int32_t i = 0; i < _columns->getCount(); ++i) {
        GNBrowserColumn* column = getColumnAtIndex(i);
        int32_t row = column->getTableView()->getSelectedRow();
        // A column without a selected row is skipped, not given an empty place. With A selected in
        // column 0 and nothing in column 1, the path is just A.
        if (row == -1)
            continue;
        if (GNObject* child = column->getChildAtRow(row))
            path->addObject(child);
    }
    return path;
}

GNList* GNBrowser::getSelectedItems()
{
    GNBrowserColumn* last = getLastColumn();
    GNList* items = last ? last->getSelectedItems() : GNList::create();
    // A freshly opened last column has no selection yet. The item that opened it is selected one
    // column to the left, so that column answers instead.
    if (items->getCount() == 0 && _columns->getCount() >= 2)
        items = getColumnAtIndex(_columns->getCount() - 2)->getSelectedItems();
    return items;
}

GNObject* GNBrowser::getSelectedItem()
{
    GNList* items = getSelectedItems();
    return items->getCount() == 1 ? items->getObjectAtIndex(0) : nullptr;
}

void GNBrowser::setPath(GNList* items)
{
    GNRef<GNBrowser> keep(this);
    // Works on a copy, because the matching below removes items from the list and the caller's
    // must stay whole. The last item is held separately for the comparison made once the copy is
    // empty.
    GNRef<GNList> path(items ? GNList::createWithList(items) : GNList::create());
    GNRef<GNObject> last(path->getCount() ? path->getLastObject() : nullptr);
    int32_t kept = std::min(1, _columns->getCount());
    // Column i shows the children of path item i - 1, so matching starts at column 1 and uses up
    // the path from its front. With columns for the root, A and B and the path A, C, column 1
    // matches A and column 2 does not match C. That gives kept = 2, closes B's column and leaves C
    // to be selected in A's.
    for (int32_t i = 1; i < _columns->getCount() && path->getCount() > 0; ++i) {
        if (getColumnAtIndex(i)->getItem() != path->getObjectAtIndex(0))
            break;
        path->removeObjectAtIndex(0);
        kept = i + 1;
    }
    while (_columns->getCount() > kept)
        removeLastColumn();
    if (path->getCount() > 0) {
        for (int32_t i = 0; i < path->getCount(); ++i) {
            GNObject* item = path->getObjectAtIndex(i);
            GNBrowserColumn* column = getLastColumn();
            GNList* children = column ? getChildrenOfItem(column->getItem()) : nullptr;
            int32_t index = -1;
            for (int32_t c = 0; children && c < children->getCount() && index == -1; ++c)
                if (children->getObjectAtIndex(c)->isEqual(item))
                    index = c;
            // An item that is not among the last column's children ends the walk. The levels
            // opened so far stay, and the action is still sent.
            if (index == -1)
                break;
            column->getTableView()->selectRow(index);
            // Opens the next column without sending the action, which selectionDidChangeInColumn()
            // would do at each level. The next round then looks in the new last column.
            updateColumnsAfterSelection(column);
        }
    } else {
        GNBrowserColumn* column = getLastColumn();
        // Reached when open columns already cover the whole path. The last one must belong to the
        // path's final item, or to the root for an empty path. Otherwise nothing is deselected and
        // no action is sent.
        if (!column || !(column->getItem() == last.get() || (last && last->isEqual(column->getItem()))))
            return;
        column->getTableView()->deselectAll();
    }
    sendAction(_actionName, _responder);
}

void GNBrowser::selectItem(GNObject* item)
{
    GNBrowserColumn* column = getLastColumn();
    GNList* children = column ? getChildrenOfItem(column->getItem()) : nullptr;
    // Looks in the last column only, so an item shown further left is not found and the call does
    // nothing. A match goes through the same steps as a user's selection, including the action.
    int32_t index = children ? children->getIndexOfObject(item) : -1;
    if (index < 0)
        return;
    column->getTableView()->selectRow(index);
    selectionDidChangeInColumn(column);
}

int32_t GNBrowser::getIndexOfItem(GNObject* item)
{
    for (int32_t i = 0; i < _columns->getCount(); ++i) {
        // Goes from left to right and returns the row within the first column that holds the item,
        // not the column's number.
        GNList* children = getChildrenOfItem(getColumnAtIndex(i)->getItem());
        int32_t index = children ? children->getIndexOfObject(item) : -1;
        if (index >= 0)
            return index;
    }
    return -1;
}

void GNBrowser::redisplayItem(GNObject* item)
{
    for (int32_t i = 0; item && i < _columns->getCount(); ++i) {
        GNBrowserColumn* column = getColumnAtIndex(i);
        GNList* children = getChildrenOfItem(column->getItem());
        // Does not stop at the first match, so equal items in several rows or columns are all
        // redrawn.
        for (int32_t row = 0; children && row < children->getCount(); ++row)
            if (children->getObjectAtIndex(row)->isEqual(item))
                column->getTableView()->setNeedsDisplayInRect(column->getTableView()->getRectOfRow(row));
    }
}

// --- Settings --------------------------------------------------------------------------------------------

void GNBrowser::setRowHeight(float height)
{
    if (height == _rowHeight)
        return;
    _rowHeight = height;
    for (int32_t i = 0; i < _columns->getCount(); ++i) {
        GNBrowserColumn* column = getColumnAtIndex(i);
        // The data source can override the height for a column, and -1 declines. If the browser's
        // height becomes 20, a column answered with 30 gets 30 and one answered with -1 gets 20.
        // addColumnForItem() applies the same rule.
        float answer = _dataSource ? _dataSource->browserGetRowHeight(this, column->getItem()) : -1;
        column->getTableView()->setRowHeight(answer == -1 ? height : answer);
    }
}

void GNBrowser::setDragEnabled(bool flag)
{
    _dragEnabled = flag;
    for (int32_t i = 0; i < _columns->getCount(); ++i)
        getColumnAtIndex(i)->getTableView()->setDragEnabled(flag);
}

void GNBrowser::setBordered(bool flag)
{
    _scrollView->setBorderStyle(flag ? 2 : 0);
}

void GNBrowser::setColumnsResizable(bool flag)
{
    if (flag == _columnsResizable)
        return;
    _columnsResizable = flag;
    tile();
}

void GNBrowser::setActionName(GNString* name)
{
    _actionName = name;
}

void GNBrowser::setResponder(GNResponder* responder)
{
    _responder = responder;
}

void GNBrowser::setDoubleClickActionName(GNString* name)
{
    _doubleClickActionName = name;
}

void GNBrowser::setDoubleClickResponder(GNResponder* responder)
{
    _doubleClickResponder = responder;
}

float GNBrowser::getClipWidth()
{
    return _scrollView->getClipView()->getBounds().size.width;
}

float GNBrowser::getClipHeight()
{
    return _scrollView->getClipView()->getBounds().size.height;
}

GNRect GNBrowser::getRectOfColumn(int32_t index)
{
    float x = 0;
    for (int32_t i = 0; i < index && i < _columns->getCount(); ++i)
        x += getColumnAtIndex(i)->getWidth();
    // An index at or past the end gets a provisional width of a third of the visible width, cut to
    // a whole number: a clip 500 wide gives 166. addColumnForItem() uses this for a column that is
    // not in the list yet.
    float width = index < _columns->getCount() ? getColumnAtIndex(index)->getWidth()
                                               : static_cast<float>(static_cast<int32_t>(getClipWidth() / 3));
    return GNRect { { x, 0 }, { width, getClipHeight() } };
}

// --- Overridable steps -------------------------------------------------------------------------

GNControl* GNBrowser::getDefaultColumnClass()
{
    // detach() gives up the reference's ownership, so the field survives this call. Later calls
    // return the same object, so a change made to it is seen wherever it is used.
    if (!gColumnPrototype)
        gColumnPrototype = GNBrowserDataField::allocAndInit().detach();
    return gColumnPrototype;
}

bool GNBrowser::prototypesTrackMouse()
{
    return false;
}

GNColor* GNBrowser::getBackgroundColor()
{
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    return look ? look->getControlBackgroundColor(GNControlTypeDataField, true, false) : nullptr;
}

void GNBrowser::willDisplayItem(GNObject*, GNControl*, GNBrowserColumn*) { }

void GNBrowser::browserDidLoad() { }

void GNBrowser::tile()
{
    if (!_scrollView || !_docView)
        return;
    // Columns take the visible height and are placed edge to edge, with x as the running total.
    // Widths of 200 and 150 put them at 0 and 200 and make the document view 350 wide. The clip
    // view is told last, when that size is final.
    float height = getClipHeight();
    float x = 0;
    for (int32_t i = 0; i < _columns->getCount(); ++i) {
        GNBrowserColumn* column = getColumnAtIndex(i);
        column->getScrollView()->setFrame(x, 0, column->getWidth(), height);
        x += column->getWidth();
    }
    _docView->setFrameSize(x, height);
    _scrollView->getClipView()->reflectDocumentViewFrame();
}

void GNBrowser::scrollToLastColumn()
{
    if (_columns->getCount() > 0)
        _docView->scrollRectToVisible(getRectOfColumn(_columns->getCount() - 1));
}

void GNBrowser::scrollColumnToVisible()
{
    scrollToLastColumn();
}

void GNBrowser::updateColumnsAfterSelection(GNBrowserColumn* column)
{
    // Both objects are held because closing columns and calling the hooks may drop other
    // references to them.
    GNRef<GNBrowser> keep(this);
    GNRef<GNBrowserColumn> kept(column);
    // Several removals and one addition can follow. With automatic tiling off they share the
    // single browserDidLoad() and tile() below, which run only if a column was closed or opened.
    _automaticTiling = false;
    int32_t row = column->getTableView()->getSelectedRow();
    bool changed = false;
    // Closes from the right until the given column is last. The column must be in this browser,
    // since otherwise no column would stop the loop and all would be closed.
    while (_columns->getCount() > 0 && getLastColumn() != column) {
        removeLastColumn();
        changed = true;
    }
    GNList* children = getChildrenOfItem(column->getItem());
    // The row comes from the table and the list from the cache or data source, so it is checked
    // against the list before use. An item without children opens nothing.
    if (row != -1 && children && row < children->getCount()) {
        GNObject* child = children->getObjectAtIndex(row);
        if (itemHasChildren(child)) {
            addColumnForItem(child);
            changed = true;
        }
    }
    _automaticTiling = true;
    if (changed) {
        browserDidLoad();
        tile();
    }
    scrollToLastColumn();
}

void GNBrowser::sendAction(GNString* name, GNResponder* responder)
{
    // Without a name nothing is sent. With a name but no responder, the browser performs the
    // action itself.
    if (!name)
        return;
    GNAction* action = GNAction::createWithName(name);
    action->setSender(this);
    (responder ? responder : static_cast<GNResponder*>(this))->performAction(action);
}

void GNBrowser::selectionDidChangeInColumn(GNBrowserColumn* column)
{
    updateColumnsAfterSelection(column);
    sendAction(_actionName, _responder);
}

void GNBrowser::doubleClickInColumn(GNBrowserColumn* column)
{
    // Brings the columns in line with the selection first, so the receiver of the action sees the
    // final state. The single-click action is not sent from here.
    updateColumnsAfterSelection(column);
    sendAction(_doubleClickActionName, _doubleClickResponder);
}

float GNBrowser::getColumnWidth(GNBrowserColumn* column)
{
    return _dataSource ? _dataSource->browserGetColumnWidth(this, column->getItem()) : GNBrowserColumn::kDefaultWidth;
}

void GNBrowser::columnWidthDidChange(GNBrowserColumn* column, float width)
{
    if (_dataSource)
        _dataSource->browserColumnWidthDidChange(this, column->getItem(), width);
}

void GNBrowser::addColumnForItem(GNObject* item)
{
    GNBrowserColumn* column = GNBrowserColumn::createForItem(this, item);
    column->buildViews();
    GNTableView* table = column->getTableView();
    table->setDragEnabled(_dragEnabled);
    float height = _dataSource ? _dataSource->browserGetRowHeight(this, item) : -1;
    table->setRowHeight(height == -1 ? _rowHeight : height);
    if (_columnsResizable)
        column->setWidth(getColumnWidth(column));
    // Must come before the column joins the list: the index equal to the count then means the free
    // place to the right of the existing columns. tile() replaces this frame with one of the
    // column's own width.
    column->getScrollView()->setFrame(getRectOfColumn(_columns->getCount()));
    _columns->addObject(column);
    _docView->addSubview(column->getScrollView());
    if (_automaticTiling) {
        browserDidLoad();
        tile();
    }
    // Loads the rows last, when the column is in the list, its view is in the document view and
    // its row height is set.
    table->reloadData();
}

void GNBrowser::removeLastColumn()
{
    GNBrowserColumn* column = getLastColumn();
    if (!column)
        return;
    GNRef<GNBrowserColumn> kept(column);
    // A table that held the keyboard focus gives it back to the browser.
    GNRootView* root = getRootView();
    // Must happen before close(), while the column's table can still be compared with the focus
    // holder.
    if (root && root->getFirstResponder() == column->getTableView())
        root->makeFirstResponder(this);
    column->close();
    _columns->removeObjectAtIndex(_columns->getCount() - 1);
    if (_automaticTiling) {
        browserDidLoad();
        tile();
    }
}

// --- The view's operations ------------------------------------------------------------------------

void GNBrowser::setFrame(float x, float y, float width, float height)
{
    GNView::setFrame(x, y, width, height);
    tile();
}

void GNBrowser::setFrameSize(float width, float height)
{
    GNView::setFrameSize(width, height);
    tile();
}

void GNBrowser::focusTableOrSelf(GNBrowserColumn* column)
{
    // A browser outside a window's view tree has no root view, and the focus is then left alone.
    GNRootView* root = getRootView();
    if (!root)
        return;
    if (column)
        root->makeFirstResponder(column->getTableView());
    else
        root->makeFirstResponder(this);
}

bool GNBrowser::handleEvent(GNEvent* event)
{
    // A null event counts as type 0 and is passed on to the base class, like other events that are
    // not key presses or repeats.
    int32_t type = event ? event->getType() : 0;
    if (type != GNEventTypeKeyDown && type != GNEventTypeKeyRepeat)
        return GNView::handleEvent(event);
    GNRef<GNBrowser> keep(this);
    int32_t flags = event->getKeyFlags();
    if (flags & GNKeyFlagLeftArrow) {
        GNList* path = getSelectionPath();
        // Dropping the last item moves the selection up one level. From A, B the path becomes A,
        // which leaves A's column last with no selection.
        if (path->getCount() > 0)
            path->removeObjectAtIndex(path->getCount() - 1);
        setPath(path);
        int32_t count = _columns->getCount();
        // The last column now has no selected row, so the focus goes to the one before it, where
        // the path's last item is selected. With one column left, that column gets it.
        focusTableOrSelf(count >= 2 ? getColumnAtIndex(count - 2) : getColumnAtIndex(0));
        return true;
    }
    if (flags & GNKeyFlagRightArrow) {
        GNList* path = getSelectionPath();
        GNObject* selected = path->getCount() ? path->getLastObject() : nullptr;
        GNList* children = selected ? getChildrenOfItem(selected) : nullptr;
        if (!children || children->getCount() == 0)
            return true;
        GNObject* child = children->getObjectAtIndex(0);
        // Extends the path by the first child, and setPath() selects it. If A is selected and its
        // first child is B, the path becomes A, B.
        path->addObject(child);
        setPath(path);
        int32_t count = _columns->getCount();
        GNBrowserColumn* last = getLastColumn();
        // If the child opened its own column, it is selected in the column before that, which
        // takes the focus. If it has no children, no such column appears, and with two or more
        // columns the browser itself takes the focus.
        if (count >= 2 && last && last->getItem() == child)
            focusTableOrSelf(getColumnAtIndex(count - 2));
        else if (count == 1)
            focusTableOrSelf(getColumnAtIndex(0));
        else
            focusTableOrSelf(nullptr);
        return true;
    }
    if (flags & GNKeyFlagDownArrow) {
        // Up and Down act on the last column even when the focus is in another one. With no
        // columns the key is still reported as handled.
        if (GNBrowserColumn* last = getLastColumn())
            last->getTableView()->selectNextRow();
        return true;
    }
    if (flags & GNKeyFlagUpArrow) {
        if (GNBrowserColumn* last = getLastColumn())
            last->getTableView()->selectPreviousRow();
        return true;
    }
    return GNView::handleEvent(event);
}
