/*
 * Flattens a tree served by a data source into _rows, one entry per shown item with its level and
 * its expandable and expanded marks, so that the table superclass can work with plain row numbers.
 * Expanding inserts the children's rows right below an item and collapsing removes its
 * descendants' rows. Both keep one order: change _rows, shift the selection, set the row count,
 * reload the table, tell the delegate. Drags carry handles of the selected items, and a drop turns
 * a gap between rows into a parent and a child index. Hovering over a triangle starts a timer
 * whose action comes back through performAction.
 */
#include "GNUserInterface/GNOutlineView.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNStorage.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNControl.h"
#include "GNUserInterface/GNDraggingInfo.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNPasteboard.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNTableColumn.h"
#include "GNUserInterface/GNTimer.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

GN_DEFINE_CLASS(GNOutlineView, GNTableView)
{
    declaration.toOneRelationship("_outlineViewDataSource", &GNOutlineView::_outlineViewDataSource, "GNObject")
        .sourceOwnsDestination(false)
        .toOneRelationship("_outlineViewDelegate", &GNOutlineView::_outlineViewDelegate, "GNObject")
        .sourceOwnsDestination(false)
        .attribute("_showsSubitemIndicatorForEmptyEntries", &GNOutlineView::_showsSubitemIndicatorForEmptyEntries);
}

namespace {

const char* const kItemsType = "GNOutlineViewItemsPBoardType";
const char* const kExpandSelectedAction = "GNExpandSelectedRowAction";
const char* const kCollapseSelectedAction = "GNCollapseSelectedRowAction";
const char* const kExpandAllAction = "GNExpandAllRowsAction";
const char* const kCollapseAllAction = "GNCollapseAllRowsAction";
const char* const kAutoexpandAction = "autoexpand";
// In seconds: how long a drag rests on a triangle before the row opens or closes.
constexpr double kAutoexpandDelay = 0.666;

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

bool isNamed(GNString* name, const char* text)
{
    return name && name->isEqualToCString(text);
}

} // namespace

// --- The protocols' defaults ----------------------------------------------------------------

GNList* GNOutlineViewDataSource::outlineViewGetChildren(GNOutlineView*, GNObject*)
{
    // Null means no children: no root rows are made, and makeRow marks the item as not expandable.
    return nullptr;
}

GNObject* GNOutlineViewDataSource::outlineViewGetObjectValue(GNOutlineView*, GNObject*, GNTableColumn*)
{
    return nullptr;
}

void GNOutlineViewDataSource::outlineViewSetObjectValue(GNOutlineView*, GNObject*, GNObject*, GNTableColumn*) { }

bool GNOutlineViewDataSource::outlineViewAcceptDrop(GNList*, GNObject*, int32_t)
{
    // Drops are refused unless the data source overrides this.
    return false;
}

GNObject* GNOutlineViewDataSource::outlineViewGetPersistentItem(GNOutlineView*, GNObject* item)
{
    // The item stands for itself, so getSelectedObjects returns the selected items unless this is
    // overridden.
    return item;
}

void GNOutlineViewDelegate::outlineViewWillExpandItem(GNOutlineView*, GNObject*) { }
void GNOutlineViewDelegate::outlineViewWillCollapseItem(GNOutlineView*, GNObject*) { }
void GNOutlineViewDelegate::outlineViewDidExpandItem(GNOutlineView*, GNObject*) { }
void GNOutlineViewDelegate::outlineViewDidCollapseItem(GNOutlineView*, GNObject*) { }

GNColor* GNOutlineViewDelegate::outlineViewGetBackgroundColor(GNOutlineView*, GNObject*, GNTableColumn*)
{
    // Once a delegate is set the table's own colour is no longer consulted, so this null makes
    // drawCell paint no background of its own.
    return nullptr;
}

GNColor* GNOutlineViewDelegate::outlineViewGetTextColor(GNOutlineView*, GNObject*, GNTableColumn*)
{
    return nullptr;
}

GNFont* GNOutlineViewDelegate::outlineViewGetFont(GNOutlineView*, GNObject*, GNTableColumn*)
{
    return nullptr;
}

GNImage* GNOutlineViewDelegate::getImageForItem(GNOutlineView*, GNObject*)
{
    // Asked just for rows without a triangle, as the image takes the triangle's place.
    return nullptr;
}

// --- Life ------------------------------------------------------------------------------------------

GNString* GNOutlineView::getItemsPasteboardType()
{
    return str(kItemsType);
}

void GNOutlineView::initObject()
{
    GNTableView::initObject();
    _rows.clear();
}

void GNOutlineView::releaseObjects()
{
    // The timer has this view as its target, so it is stopped before anything it would act on goes
    // away.
    stopAutoexpandTimer();
    _outlineViewDataSource.reset();
    _outlineDataSource = nullptr;
    _outlineViewDelegate.reset();
    _outlineDelegate = nullptr;
    _rows.clear();
    _rootItems.reset();
    GNTableView::releaseObjects();
}

void GNOutlineView::disconnect()
{
    // Going through the setters clears the object reference and the typed pointer together.
    setDataSource(nullptr);
    setDelegate(nullptr);
    GNTableView::disconnect();
}

void GNOutlineView::awakeFromCoder(GNObject* coder)
{
    GNTableView::awakeFromCoder(coder);
    // The decoded references are kept as the setters keep them.
    GNRef<GNObject> dataSource = _outlineViewDataSource;
    GNRef<GNObject> delegate = _outlineViewDelegate;
    // Both are cleared first because the setters return early for an object already held. Without
    // this the decoded objects would stay referenced while the typed pointers, through which the
    // calls go, were never set.
    _outlineViewDataSource.reset();
    _outlineViewDelegate.reset();
    setDataSource(dataSource);
    setDelegate(delegate);
}

// Keeps the object and its protocol pointer in step: an object that does not implement the
// protocol sets both to null. The rows are not rebuilt here; reloadData does that.
void GNOutlineView::setDataSource(GNObject* dataSource)
{
    auto* part = dynamic_cast<GNOutlineViewDataSource*>(dataSource);
    GNObject* kept = part ? dataSource : nullptr;
    if (kept == _outlineViewDataSource.get())
        return;
    _outlineViewDataSource = kept;
    _outlineDataSource = part;
}

void GNOutlineView::setDelegate(GNObject* delegate)
{
    auto* part = dynamic_cast<GNOutlineViewDelegate*>(delegate);
    GNObject* kept = part ? delegate : nullptr;
    if (kept == _outlineViewDelegate.get())
        return;
    _outlineViewDelegate = kept;
    _outlineDelegate = part;
}

// Rows carry the expandable mark they were made with, so a change shows in rows that makeRow
// builds later, after a reload or an expansion.
void GNOutlineView::setShowsSubitemIndicatorForEmptyEntries(bool flag)
{
    _showsSubitemIndicatorForEmptyEntries = flag;
}

bool GNOutlineView::showsSubitemIndicatorForEmptyEntries()
{
    return _showsSubitemIndicatorForEmptyEntries;
}

// --- Rows and items ------------------------------------------------------------------------------

GNOutlineView::Row GNOutlineView::makeRow(GNObject* item, int32_t level)
{
    Row row;
    row.item = item;
    row.level = level;
    // The children are fetched just to learn whether there are any; expanding asks for them again.
    // A null list is never expandable, while an empty one is expandable if
    // _showsSubitemIndicatorForEmptyEntries is set.
    GNList* children = _outlineDataSource ? _outlineDataSource->outlineViewGetChildren(this, item) : nullptr;
    row.expandable = children && (children->getCount() > 0 || _showsSubitemIndicatorForEmptyEntries);
    return row;
}

// Answers null for any row out of range. The drop code relies on this when it asks for the row
// above boundary 0, which is -1, or for the row below the last one.
GNObject* GNOutlineView::getItemAtRow(int32_t row)
{
    if (row < 0 || static_cast<size_t>(row) >= _rows.size())
        return nullptr;
    return _rows[static_cast<size_t>(row)].item.get();
}

// Compares by identity and walks the rows from the top, so the cost grows with their number and an
// item shown twice is found at its first place. An item inside a collapsed parent has no row and
// gives -1.
int32_t GNOutlineView::getRowForItem(GNObject* item)
{
    if (!item)
        return -1;
    for (size_t i = 0; i < _rows.size(); ++i)
        if (_rows[i].item.get() == item)
            return static_cast<int32_t>(i);
    return -1;
}

GNList* GNOutlineView::getShownItems()
{
    GNList* items = GNList::create();
    for (const Row& row : _rows)
        items->addObject(row.item);
    return items;
}

// Row order puts each parent before its children. expandListedItems needs that order, so
// reloadData can pass this list back to reopen nested items.
GNList* GNOutlineView::getExpandedItems()
{
    GNList* items = GNList::create();
    for (const Row& row : _rows)
        if (row.expanded)
            items->addObject(row.item);
    return items;
}

int32_t GNOutlineView::getMaximumLevel()
{
    int32_t level = 0;
    for (const Row& row : _rows)
        level = std::max(level, row.level);
    return level;
}

int32_t GNOutlineView::getLevelOfRow(int32_t row)
{
    // A row out of range counts as level 0, which keeps the indent computations defined for it.
    return row < 0 || static_cast<size_t>(row) >= _rows.size() ? 0 : _rows[static_cast<size_t>(row)].level;
}

bool GNOutlineView::isItemExpanded(GNObject* item)
{
    int32_t row = getRowForItem(item);
    return row != -1 && _rows[static_cast<size_t>(row)].expanded;
}

bool GNOutlineView::isItemExpandable(GNObject* item)
{
    int32_t row = getRowForItem(item);
    return row != -1 && _rows[static_cast<size_t>(row)].expandable;
}

GNObject* GNOutlineView::getSelectedItem()
{
    return getItemAtRow(getSelectedRow());
}

// Returns null, not an empty list, when nothing is selected. Rows the table has selected but _rows
// does not hold are skipped.
GNList* GNOutlineView::getSelectedItems()
{
    GNStorage* rows = getSelectedRows();
    GNList* items = GNList::create();
    for (int32_t i = 0; i < rows->getCount(); ++i)
        if (GNObject* item = getItemAtRow(*static_cast<int32_t*>(rows->getElementAtIndex(i))))
            items->addObject(item);
    return items->getCount() ? items : nullptr;
}

// Makes the selection match the list by identity: listed rows are added, others are deselected,
// and rows already right are left untouched. Listed items that are not shown are ignored, and a
// null or empty list clears the selection.
void GNOutlineView::selectItems(GNList* items)
{
    if (!items || items->getCount() == 0) {
        deselectAll();
        return;
    }
    beginSelectionChanges();
    for (size_t i = 0; i < _rows.size(); ++i) {
        auto row = static_cast<int32_t>(i);
        bool wanted = items->containsObjectIdenticalTo(_rows[i].item);
        if (wanted && !isRowSelected(row))
            selectRowByExtendingSelection(row, true);
        else if (!wanted && isRowSelected(row))
            deselectRow(row);
    }
    endSelectionChanges();
}

// Derives the ancestors from the levels alone: walking up, the first row with a smaller level is
// the parent, and the search goes on from that level. With levels 0, 1, 2, 1 and the item in row
// 3, rows 2 and 1 are passed over and row 0 is put in front, giving a path of two. Returns null if
// the item is not shown.
GNList* GNOutlineView::getPathToItem(GNObject* item)
{
    int32_t row = getRowForItem(item);
    if (row == -1)
        return nullptr;
    GNList* path = GNList::create();
    path->addObject(item);
    int32_t level = _rows[static_cast<size_t>(row)].level;
    for (int32_t r = row - 1; r >= 0 && level > 0; --r) {
        const Row& above = _rows[static_cast<size_t>(r)];
        if (above.level < level) {
            path->insertObjectAtIndex(above.item, 0);
            level = above.level;
        }
    }
    return path;
}

GNObject* GNOutlineView::getParentItem(GNObject* item)
{
    GNList* path = getPathToItem(item);
    // The last entry of the path is the item itself, so the search starts one before it. For a
    // root item the path has one entry, the index starts at -1 and the result is null.
    for (int32_t i = path ? path->getCount() - 2 : -1; i >= 0; --i) {
        GNObject* ancestor = path->getObjectAtIndex(i);
        if (isItemExpandable(ancestor))
            return ancestor;
    }
    return nullptr;
}

// The triangle fills a square as high as the row, one square to the right for each level: with a
// row height of 16, a level 2 row has it from x 32 to 48. A row that is out of range or not
// expandable gives an empty rectangle, which callers test by its width.
GNRect GNOutlineView::getTriangleRectOfRow(int32_t row)
{
    if (row < 0 || static_cast<size_t>(row) >= _rows.size() || !_rows[static_cast<size_t>(row)].expandable)
        return GNRect {};
    GNRect rowRect = getRectOfRow(row);
    float height = getRowHeight();
    return GNRect { { static_cast<float>(_rows[static_cast<size_t>(row)].level) * height, rowRect.origin.y },
        { height, height } };
}

GNRect GNOutlineView::getAutoexpandRectOfRow(int32_t row)
{
    GNRect triangle = getTriangleRectOfRow(row);
    // An empty rectangle must not grow, or rows without a triangle would be redrawn.
    if (triangle.size.width == 0)
        return triangle;
    // The margin covers the circle drawCell strokes around the triangle: radius 8 and line width 3
    // reach 9.5 from the centre, which is beyond the triangle in low rows.
    return GNRect { { triangle.origin.x - 10, triangle.origin.y - 10 },
        { triangle.size.width + 20, triangle.size.height + 20 } };
}

// Translates a gap between rows, where gap n lies above row n, into a parent and a place among its
// children; a null parent stands for the root. Take A (level 0, expanded), A1 and A2 (level 1) and
// B (level 0). Gap 1 gives A and 0, gap 3 gives A and 2, and gap 4 gives the root and 2.
void GNOutlineView::getDropTargetForRow(int32_t row, GNObject** parent, int32_t* childIndex)
{
    *parent = nullptr;
    *childIndex = 0;
    auto count = static_cast<int32_t>(_rows.size());
    if (row <= 0 || count == 0)
        return;
    // A gap past the end counts as the one below the last row, so row - 1 is a valid index from
    // here on.
    row = std::min(row, count);
    const Row& above = _rows[static_cast<size_t>(row - 1)];
    // Right below an expanded item: its first child.
    if (above.expanded) {
        *parent = above.item;
        return;
    }
    // The new place takes the level of the row above the gap.
    int32_t level = _rows[static_cast<size_t>(std::min(row - 1, count - 1))].level;
    int32_t siblings = 0;
    for (int32_t r = row - 1; r >= 0; --r) {
        const Row& current = _rows[static_cast<size_t>(r)];
        // Deeper rows are descendants of a sibling further up and do not count as places.
        if (current.level > level)
            continue;
        // The row just above the gap is counted too, so the count is the index right after it.
        if (current.level == level) {
            ++siblings;
            continue;
        }
        *parent = current.item;
        break;
    }
    *childIndex = siblings;
}

// --- Loading, expanding and collapsing ------------------------------------------------------------

void GNOutlineView::setRowCount()
{
    setNumberOfRows(static_cast<int32_t>(_rows.size()));
}

// Rebuilds the rows from the root items and then puts back what the user saw: open items, scroll
// position and selection. Items are recognised by identity, so an item the data source replaces by
// a new object comes back closed and unselected.
void GNOutlineView::reloadData()
{
    GNRef<GNOutlineView> keep(this);
    beginSelectionChanges();
    // Taken before the rows change, since the selection is stored as row numbers.
    GNRef<GNList> selected(getSelectedItems());
    if (_outlineDataSource) {
        GNRect visible = getVisibleRect();
        // Must be read from the old rows, which are replaced below.
        GNRef<GNList> expanded(getExpandedItems());
        GNList* roots = _outlineDataSource->outlineViewGetChildren(this, nullptr);
        // A copy, so that later changes to the data source's own list do not alter the root items
        // that expandAll uses.
        _rootItems = roots ? GNList::createWithList(roots) : GNList::create();
        std::vector<Row> rows;
        rows.reserve(static_cast<size_t>(_rootItems->getCount()));
        for (int32_t i = 0; i < _rootItems->getCount(); ++i)
            rows.push_back(makeRow(_rootItems->getObjectAtIndex(i), 0));
        // The old rows' selection means nothing for the new ones.
        deselectAll();
        _rows.swap(rows);
        rows.clear();
        // The table must know the new count before setExpandedItems shifts the selection and
        // reloads it.
        setRowCount();
        setExpandedItems(expanded);
        GNRect bounds = getBounds();
        // Scrolls back only if the old visible area still fits into the new height; after a reload
        // with far fewer rows the position is left to the table.
        if (visible.origin.y + visible.size.height <= bounds.size.height && visible.size.height > 0)
            scrollRectToVisible(visible);
    } else {
        deselectAll();
        _rows.clear();
        _rootItems.reset();
        setRowCount();
    }
    GNTableView::reloadData();
    // Comes after the reopening, because items below the root have rows to select only once their
    // parents are expanded.
    selectItems(selected);
    endSelectionChanges();
}

// Does nothing for an item that is not shown, not expandable or already expanded. An item with an
// empty child list is still marked expanded and the delegate still hears of it.
void GNOutlineView::expandItem(GNObject* item)
{
    int32_t row = getRowForItem(item);
    if (row == -1 || !_rows[static_cast<size_t>(row)].expandable || _rows[static_cast<size_t>(row)].expanded)
        return;
    GNRef<GNOutlineView> keep(this);
    // The data source or the delegate may let go of the item during the calls below, yet it is
    // needed up to the last one.
    GNRef<GNObject> kept(item);
    int32_t maximumLevel = getMaximumLevel();
    if (_outlineDelegate)
        _outlineDelegate->outlineViewWillExpandItem(this, item);
    // The delegate may have reloaded: find the row again.
    row = getRowForItem(item);
    if (row == -1)
        return;
    GNList* children = _outlineDataSource ? _outlineDataSource->outlineViewGetChildren(this, item) : nullptr;
    GNRef<GNList> keptChildren(children);
    // Marked before the insertion, which may move the rows in memory; from there on the row is
    // reached by index.
    _rows[static_cast<size_t>(row)].expanded = true;
    int32_t level = _rows[static_cast<size_t>(row)].level + 1;
    std::vector<Row> inserted;
    int32_t count = children ? children->getCount() : 0;
    inserted.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        inserted.push_back(makeRow(children->getObjectAtIndex(i), level));
    // The children go right below their parent, which keeps the rows in depth-first order. Path,
    // collapse and drop computations all depend on that order.
    _rows.insert(_rows.begin() + row + 1, std::make_move_iterator(inserted.begin()),
        std::make_move_iterator(inserted.end()));
    // Selected rows below the insertion must move down with their items: three children opened
    // under row 2 take rows 3 to 5, and the item from row 3 is now in row 6.
    adjustSelectionForRowsChangedAt(row + 1, count, -1);
    setRowCount();
    // Column 0 is indented by the deepest level shown, so its width changes only when that level
    // does.
    if (getMaximumLevel() != maximumLevel)
        sizeColumnsToFit();
    GNTableView::reloadData();
    if (_outlineDelegate)
        _outlineDelegate->outlineViewDidExpandItem(this, item);
    setNeedsDisplay();
}

// Removes all the shown descendants, not just the children. Their own expanded marks go with their
// rows, so opening the item again asks the data source for its children afresh.
void GNOutlineView::collapseItem(GNObject* item)
{
    int32_t row = getRowForItem(item);
    if (row == -1 || !_rows[static_cast<size_t>(row)].expanded)
        return;
    GNRef<GNOutlineView> keep(this);
    GNRef<GNObject> kept(item);
    int32_t maximumLevel = getMaximumLevel();
    if (_outlineDelegate)
        _outlineDelegate->outlineViewWillCollapseItem(this, item);
    // The will-collapse call may have reloaded the view, so the row number found before it cannot
    // be used.
    row = getRowForItem(item);
    if (row == -1)
        return;
    // Every row below it that is deeper is one of its shown descendants.
    int32_t level = _rows[static_cast<size_t>(row)].level;
    size_t end = static_cast<size_t>(row) + 1;
    // With levels 0, 1, 2, 1, 0 and the item in row 0, the walk stops at row 4 and three rows go.
    while (end < _rows.size() && _rows[end].level > level)
        ++end;
    auto removed = static_cast<int32_t>(end - static_cast<size_t>(row) - 1);
    // Holds the removed items until the method ends, so that they are not released while the rows
    // and the table disagree.
    std::vector<Row> gone(std::make_move_iterator(_rows.begin() + row + 1), std::make_move_iterator(_rows.begin()
        + static_cast<std::ptrdiff_t>(end)));
    _rows.erase(_rows.begin() + row + 1, _rows.begin() + static_cast<std::ptrdiff_t>(end));
    _rows[static_cast<size_t>(row)].expanded = false;
    // The last argument names the row that takes over the selection of a removed descendant: the
    // collapsed item itself.
    adjustSelectionForRowsChangedAt(row + 1, -removed, row);
    setRowCount();
    if (getMaximumLevel() != maximumLevel)
        sizeColumnsToFit();
    GNTableView::reloadData();
    if (_outlineDelegate)
        _outlineDelegate->outlineViewDidCollapseItem(this, item);
    setNeedsDisplay();
}

// Collapses first and expands second. Only root items are collapsed for being left out of the
// list; a deeper item that is open stays open as long as its root does. A null or empty list
// therefore closes every root.
void GNOutlineView::setExpandedItems(GNList* items)
{
    // The list is still needed after the collapsing, during which the delegate is called.
    GNRef<GNList> wanted(items);
    std::unordered_set<GNObject*> listed;
    for (int32_t i = 0; items && i < items->getCount(); ++i)
        listed.insert(items->getObjectAtIndex(i));
    // The expanded root items the list leaves out, in row order.
    std::vector<GNRef<GNObject>> closing;
    for (const Row& row : _rows)
        if (row.level == 0 && row.expanded && !listed.count(row.item.get()))
            closing.push_back(row.item);
    if (!closing.empty())
        collapseRootItems(closing);
    if (items && items->getCount() > 0)
        expandListedItems(items);
}

// As collapseItem for each of the root items, in one walk over the rows:
// one by one, each would move the rows below it and reload.
void GNOutlineView::collapseRootItems(const std::vector<GNRef<GNObject>>& roots)
{
    GNRef<GNOutlineView> keep(this);
    const int32_t maximumLevel = getMaximumLevel();
    if (_outlineDelegate)
        for (const GNRef<GNObject>& item : roots)
            _outlineDelegate->outlineViewWillCollapseItem(this, item);
    // The delegate may have reloaded: the walk takes the rows as they are now.
    std::unordered_set<GNObject*> closing;
    for (const GNRef<GNObject>& item : roots)
        closing.insert(item.get());
    std::vector<Row> rows;
    rows.reserve(_rows.size());
    // Each collapsed row (an old row number) and how many rows left below it.
    std::vector<std::pair<int32_t, int32_t>> removals;
    std::vector<GNRef<GNObject>> collapsed;
    for (size_t i = 0; i < _rows.size();) {
        Row& row = _rows[i];
        size_t end = i + 1;
        if (row.level == 0 && row.expanded && closing.count(row.item.get())) {
            // Root items have level 0, so everything deeper up to the next root belongs to this
            // one.
            while (end < _rows.size() && _rows[end].level > 0)
                ++end;
            row.expanded = false;
            collapsed.push_back(row.item);
            removals.emplace_back(static_cast<int32_t>(i), static_cast<int32_t>(end - i - 1));
        }
        rows.push_back(std::move(row));
        i = end;
    }
    // The descendants' rows go after the new rows are in place.
    std::vector<Row> gone;
    gone.swap(_rows);
    _rows.swap(rows);
    // The swap above is needed even when nothing collapsed, because the walk has moved the rows
    // out of the old vector.
    if (collapsed.empty())
        return;
    // From the top down as one by one, each place moved up by the rows
    // removed above it; a selected descendant passes its selection to the
    // collapsed item.
    int32_t removedAbove = 0;
    // Say root row 0 loses 2 rows and root row 3 loses 1. The first call removes 2 at row 1 in
    // favour of row 0. The second root has then moved up to row 1, so its call removes 1 at row 2
    // in favour of row 1.
    for (const auto& [row, count] : removals) {
        adjustSelectionForRowsChangedAt(row - removedAbove + 1, -count, row - removedAbove);
        removedAbove += count;
    }
    setRowCount();
    if (getMaximumLevel() != maximumLevel)
        sizeColumnsToFit();
    GNTableView::reloadData();
    if (_outlineDelegate)
        for (const GNRef<GNObject>& item : collapsed)
            _outlineDelegate->outlineViewDidCollapseItem(this, item);
    setNeedsDisplay();
}

// Expanding the items one by one would move every row below each of them
// and reload each time: expanding all of a large tree would cost the square
// of its rows. The walk builds the new rows at once: each old row, and after
// an expanded one its children, depth first. As one by one, in the list's
// order, a child expands only when listed after its parent. The delegate
// hears every will-expand during the walk and every did-expand once the rows
// are in place.
void GNOutlineView::expandListedItems(GNList* items)
{
    GNRef<GNOutlineView> keep(this);
    GNRef<GNList> listed(items);
    // Each item's first place in the list.
    std::unordered_map<GNObject*, int32_t> wanted;
    for (int32_t i = 0; i < items->getCount(); ++i)
        wanted.emplace(items->getObjectAtIndex(i), i);
    // A copy: the delegate may reload while it hears of an expansion.
    const std::vector<Row> old = _rows;
    const int32_t maximumLevel = getMaximumLevel();
    std::vector<Row> rows;
    rows.reserve(old.size());
    std::vector<GNRef<GNObject>> expanded;
    // Where rows come in, in old row numbers, and how many.
    std::vector<std::pair<int32_t, int32_t>> insertions;
    // Rows still to place, each with the first place in the list that may
    // expand it: after its parent's.
    std::vector<std::pair<Row, int32_t>> pending;
    for (size_t i = 0; i < old.size(); ++i) {
        const size_t before = rows.size();
        // An old row may be expanded by any place in the list, hence 0. Rows that were already
        // open are simply copied, as their children follow as old rows of their own.
        pending.emplace_back(old[i], 0);
        while (!pending.empty()) {
            Row row = std::move(pending.back().first);
            const int32_t earliest = pending.back().second;
            pending.pop_back();
            GNList* children = nullptr;
            auto found = wanted.find(row.item.get());
            // If the list names a child at place 0 and its parent at place 1, the child's earliest
            // place is 2 and it stays closed, just as if the items had been expanded one after the
            // other.
            const bool expands = row.expandable && !row.expanded && found != wanted.end() && found->second >= earliest;
            if (expands) {
                if (_outlineDelegate)
                    _outlineDelegate->outlineViewWillExpandItem(this, row.item);
                children = _outlineDataSource ? _outlineDataSource->outlineViewGetChildren(this, row.item) : nullptr;
                row.expanded = true;
                expanded.push_back(row.item);
            }
            // Read before the row is moved away in the next step.
            const int32_t level = row.level + 1;
            rows.push_back(std::move(row));
            // Pushed last to first, so that the first child is popped first and its own
            // descendants are placed before its next sibling. The place found is valid here, since
            // children are fetched only for an item in the list.
            for (int32_t c = children ? children->getCount() - 1 : -1; c >= 0; --c)
                pending.emplace_back(makeRow(children->getObjectAtIndex(c), level), found->second + 1);
        }
        // One of the new rows is the old row itself; the rest came in below it. If old row 0
        // brings two rows and old row 1 brings one, the entries are 1 with 2 and 2 with 1.
        if (rows.size() > before + 1)
            insertions.emplace_back(static_cast<int32_t>(i) + 1, static_cast<int32_t>(rows.size() - before - 1));
    }
    // Nothing was opened, so _rows is left as it is and the table needs no reload.
    if (expanded.empty())
        return;
    _rows.swap(rows);
    // From the bottom up, so that each insertion's place is still its old
    // row number.
    for (auto at = insertions.rbegin(); at != insertions.rend(); ++at)
        adjustSelectionForRowsChangedAt(at->first, at->second, -1);
    setRowCount();
    if (getMaximumLevel() != maximumLevel)
        sizeColumnsToFit();
    GNTableView::reloadData();
    if (_outlineDelegate)
        for (const GNRef<GNObject>& item : expanded)
            _outlineDelegate->outlineViewDidExpandItem(this, item);
    setNeedsDisplay();
}

// Lists the root items alone, so each expandable root opens by one level and deeper items keep
// their state. Before the first load there are no root items and nothing is expanded.
void GNOutlineView::expandAll()
{
    setExpandedItems(_rootItems ? GNList::createWithList(_rootItems) : nullptr);
}

void GNOutlineView::collapseAll()
{
    // An empty list leaves out every root item, so all expanded ones are closed.
    setExpandedItems(GNList::create());
}

void GNOutlineView::expandSelectedRow()
{
    if (GNObject* item = getSelectedItem())
        expandItem(item);
}

// Climbs from the selected item to the nearest expanded one and closes that. With a leaf selected
// this closes its parent, which also takes over the selection, so repeating the action works its
// way up the tree.
void GNOutlineView::collapseSelectedRow()
{
    for (GNObject* item = getSelectedItem(); item; item = getParentItem(item)) {
        if (isItemExpanded(item)) {
            collapseItem(item);
            return;
        }
    }
}

// --- Cells --------------------------------------------------------------------------------------

GNObject* GNOutlineView::getUncachedObjectValue(int32_t row, int32_t column)
{
    GNObject* item = getItemAtRow(row);
    if (!_outlineDataSource || !item)
        return nullptr;
    return _outlineDataSource->outlineViewGetObjectValue(this, item, getColumnAtIndex(column));
}

void GNOutlineView::setObjectValueOfCell(GNObject* value, int32_t row, int32_t column)
{
    GNObject* item = getItemAtRow(row);
    if (!_outlineDataSource || !item)
        return;
    _outlineDataSource->outlineViewSetObjectValue(this, value, item, getColumnAtIndex(column));
    // The data source may have stored something other than the given value, so the next read must
    // ask it again.
    forgetCachedValue(row, column);
}

// The content of column 0 starts right of the triangle: with a row height of 16, a level 2 row is
// indented by 48, where its triangle ends. The other columns keep the table's rectangle.
GNRect GNOutlineView::getRectOfCell(int32_t row, int32_t column)
{
    GNRect rect = GNTableView::getRectOfCell(row, column);
    if (column == 0) {
        float indent = static_cast<float>(getLevelOfRow(row) + 1) * getRowHeight();
        rect.origin.x += indent;
        rect.size.width -= indent;
    }
    return rect;
}

GNRect GNOutlineView::getFrameOfCell(int32_t row, int32_t column)
{
    return getRectOfCell(row, column);
}

// Reserves the indent of the deepest row shown for the whole column, whichever row has the widest
// content.
float GNOutlineView::getMaximumWidthOfColumn(int32_t column)
{
    float width = GNTableView::getMaximumWidthOfColumn(column);
    if (column == 0)
        width += static_cast<float>(getMaximumLevel() + 1) * getRowHeight();
    return width;
}

GNColor* GNOutlineView::getBackgroundColorOfCell(int32_t row, int32_t column)
{
    if (!_outlineDelegate)
        return GNTableView::getBackgroundColorOfCell(row, column);
    // The delegate's answer is final, null included; the table's colour is used only without a
    // delegate.
    return _outlineDelegate->outlineViewGetBackgroundColor(this, getItemAtRow(row), getColumnAtIndex(column));
}

GNColor* GNOutlineView::getTextColorOfCell(int32_t row, int32_t column)
{
    if (!_outlineDelegate)
        return GNTableView::getTextColorOfCell(row, column);
    return _outlineDelegate->outlineViewGetTextColor(this, getItemAtRow(row), getColumnAtIndex(column));
}

GNFont* GNOutlineView::getFontForCell(int32_t row, int32_t column)
{
    if (!_outlineDelegate)
        return GNTableView::getFontForCell(row, column);
    return _outlineDelegate->outlineViewGetFont(this, getItemAtRow(row), getColumnAtIndex(column));
}

// Column 0 is drawn in three steps: the background over the full cell, then the triangle or the
// item's image, then the table's own cell shifted right by the indent. Other columns and rows out
// of range go straight to the table.
void GNOutlineView::drawCell(GNControl* prototype, GNRect rect, int32_t column, int32_t row)
{
    if (column != 0 || row < 0 || static_cast<size_t>(row) >= _rows.size()) {
        GNTableView::drawCell(prototype, rect, column, row);
        return;
    }
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (GNColor* background = getBackgroundColorOfCell(row, column))
        drawRowBackground(rect, background);
    const Row& shown = _rows[static_cast<size_t>(row)];
    float height = getRowHeight();
    float indent = static_cast<float>(shown.level + 1) * height;
    // The last square of the indent: at level 1 and a row height of 16 the indent is 32 and the
    // triangle starts 16 from the cell's left edge.
    GNRect triangle { { rect.origin.x + indent - height, rect.origin.y }, { height, rect.size.height } };
    GNAppearance* look = GNAppearance::getCurrentAppearance();
    if (shown.expandable && look && context) {
        bool autoexpanding = row == _autoexpandRow;
        look->drawControlBezel(context, GNControlTypeTriangle, triangle, 0, shown.expanded ? 1 : 0, true,
            autoexpanding ? 1 : 0, false);
        if (autoexpanding) {
            context->saveGraphicsState();
            context->setColor(GNColor::getBlackColor());
            context->setLineWidth(3);
            context->strokeCircle(triangle.origin.x + height / 2, triangle.origin.y + height / 2, 8);
            context->restoreGraphicsState();
        }
    } else if (!shown.expandable && _outlineDelegate) {
        if (GNImage* image = _outlineDelegate->getImageForItem(this, shown.item)) {
            GNSize size = image->getSize();
            // Centres the image in the triangle's square and rounds down to whole coordinates: an
            // image 9 wide in a square of 16 starts at 3, not 3.5.
            image->drawAtPoint(GNPoint { std::floor(triangle.origin.x + (height - size.width) / 2),
                std::floor(triangle.origin.y + (triangle.size.height - size.height) / 2) });
        }
    }
    // The table draws a cell from its own origin: the content moves right
    // of the triangle.
    float width = std::min(rect.size.width - indent, GNTableView::getMaximumWidthOfColumn(0));
    if (!context) {
        GNTableView::drawCell(prototype, rect, column, row);
        return;
    }
    context->saveGraphicsState();
    // The origin moves to the content's corner, so the table can be given a rectangle that starts
    // at 0, 0. The saved state undoes the shift before the next cell.
    context->translateBy(rect.origin.x + indent, rect.origin.y);
    GNTableView::drawCell(prototype, GNRect { { 0, 0 }, { width, rect.size.height } }, column, row);
    context->restoreGraphicsState();
}

// --- Dragging and dropping items --------------------------------------------------------------------

void GNOutlineView::writeRowsToPasteboard(GNPasteboard* pasteboard)
{
    GNTableView::writeRowsToPasteboard(pasteboard);
    GNList* items = getSelectedItems();
    if (!pasteboard || !items)
        return;
    // Handles, never addresses: a handle whose item has gone names nothing.
    GNList* handles = GNList::create();
    GNList* inRowOrder = GNList::create();
    // Walking the rows instead of the selection gives the items in display order, whatever order
    // the table reports its selected rows in.
    for (size_t i = 0; i < _rows.size(); ++i)
        if (items->containsObjectIdenticalTo(_rows[i].item))
            inRowOrder->addObject(_rows[i].item);
    for (int32_t i = 0; i < inRowOrder->getCount(); ++i)
        if (GNNumber* handle = pasteboard->getHandleNumberForObject(inRowOrder->getObjectAtIndex(i)))
            handles->addObject(handle);
    pasteboard->setLocalValueForType(handles, str(kItemsType));
    pasteboard->publish();
}

// Has three outcomes: a list with at least one item; null with gone false, when the pasteboard
// holds no items; and null with gone true, when a handle no longer leads to its item. A single
// lost item fails the whole drag, so no part of it is moved alone.
GNList* GNOutlineView::getDraggedItems(GNPasteboard* pasteboard, bool* gone)
{
    *gone = false;
    auto* handles = pasteboard ? dynamic_cast<GNList*>(pasteboard->getOwnLocalValueForType(str(kItemsType))) : nullptr;
    if (!handles || handles->getCount() == 0)
        return nullptr;
    GNList* items = GNList::create();
    for (int32_t i = 0; i < handles->getCount(); ++i) {
        GNObject* item = pasteboard->getObjectForHandleNumber(handles->getObjectAtIndex(i));
        if (!item) {
            *gone = true;
            return nullptr;
        }
        items->addObject(item);
    }
    return items;
}

void GNOutlineView::stopAutoexpandTimer()
{
    // Taken out of the member first; the local reference keeps the timer alive through the
    // invalidation.
    if (GNRef<GNTimer> timer = std::move(_autoexpandTimer))
        timer->invalidate();
}

void GNOutlineView::setAutoexpandRow(int32_t row)
{
    // A drag that keeps moving over the same triangle must not start the delay again.
    if (row == _autoexpandRow)
        return;
    // The old row is redrawn while its number is still known, to remove its circle.
    setNeedsDisplayInRect(getAutoexpandRectOfRow(_autoexpandRow));
    _autoexpandRow = row;
    // Leaving a triangle does not stop the timer. If it fires, autoexpand finds row -1 and changes
    // nothing.
    if (row == -1)
        return;
    stopAutoexpandTimer();
    setNeedsDisplayInRect(getAutoexpandRectOfRow(row));
    _autoexpandTimer = GNTimer::scheduledTimerWithAction(str(kAutoexpandAction), this, kAutoexpandDelay, false);
}

// Toggles the row the drag rests on: a closed one opens and an open one closes. The row is checked
// again because the rows may have changed since the timer was started.
void GNOutlineView::autoexpand()
{
    int32_t row = _autoexpandRow;
    if (row >= 0 && static_cast<size_t>(row) < _rows.size() && _rows[static_cast<size_t>(row)].expandable) {
        GNObject* item = _rows[static_cast<size_t>(row)].item;
        if (_rows[static_cast<size_t>(row)].expanded)
            collapseItem(item);
        else
            expandItem(item);
    }
    // The rectangle is looked up by row number, so this has to precede the reset to -1.
    setNeedsDisplayInRect(getAutoexpandRectOfRow(_autoexpandRow));
    _autoexpandRow = -1;
    _autoexpandTimer.reset();
}

// Answers a hovering drag. The boundary is the gap nearest the pointer's place as the table sees
// it, while the triangle test uses the row under the pointer, so one hover can both mark a gap and
// start the autoexpand timer.
int32_t GNOutlineView::validateRowDrop(GNDraggingInfo* info, GNDictionary*)
{
    GNPoint location = convertPointFromView(info->getDraggingLocation(), nullptr);
    bool gone = false;
    GNList* items = getDraggedItems(info->getDraggingPasteboard(), &gone);
    int32_t boundary = getDropRowAtPoint(location);
    GNObject* first = items ? items->getObjectAtIndex(0) : nullptr;
    // The gaps directly above and below the first dragged item would leave it where it is, so they
    // are refused. Items that cannot be resolved are refused as well.
    if (first && first != getItemAtRow(boundary) && first != getItemAtRow(boundary - 1)) {
        showRowDropAt(location);
        int32_t under = getRowAtY(location.y);
        GNRect triangle = getTriangleRectOfRow(under);
        bool onTriangle = triangle.size.width > 0 && location.x >= triangle.origin.x
            && location.x < triangle.origin.x + triangle.size.width && location.y >= triangle.origin.y
            && location.y < triangle.origin.y + triangle.size.height;
        setAutoexpandRow(onTriangle ? under : -1);
        return GNDragOperationMove;
    }
    setAutoexpandRow(-1);
    setDropHighlight(false);
    return GNDragOperationNone;
}

bool GNOutlineView::acceptRowDrop(GNDraggingInfo* info, GNDictionary*)
{
    setAutoexpandRow(-1);
    // Setting the row to -1 leaves a pending timer running, so it is stopped separately once the
    // drag is over.
    stopAutoexpandTimer();
    bool gone = false;
    GNList* items = getDraggedItems(info->getDraggingPasteboard(), &gone);
    if (gone)
        GNLog("GNOutlineView: a dragged item no longer exists; the drop fails");
    if (!items || !_outlineDataSource)
        return false;
    // The items are used across several calls to the data source, which may run code that changes
    // the pasteboard.
    GNRef<GNList> keptItems(items);
    GNPoint location = convertPointFromView(info->getDraggingLocation(), nullptr);
    int32_t boundary = getDropRowAtPoint(location);
    // The drop comes whatever the last hover answered: an item dropped on
    // its own place stays.
    GNObject* first = items->getObjectAtIndex(0);
    if (first == getItemAtRow(boundary) || first == getItemAtRow(boundary - 1))
        return false;
    GNObject* parent = nullptr;
    int32_t index = 0;
    getDropTargetForRow(boundary, &parent, &index);
    GNRef<GNObject> keptParent(parent);
    // Every dragged item must still be listed where the outline shows it: an
    // item the data source dropped meanwhile cannot be moved.
    for (int32_t i = 0; i < items->getCount(); ++i) {
        GNObject* item = items->getObjectAtIndex(i);
        if (getRowForItem(item) == -1) {
            GNLog("GNOutlineView: a dragged item is no longer shown; the drop fails");
            return false;
        }
        // A null parent stands for the root, and the data source is asked for the root items with
        // that same null.
        GNObject* itemParent = getParentItem(item);
        GNList* siblings = _outlineDataSource->outlineViewGetChildren(this, itemParent);
        if (!siblings || !siblings->containsObjectIdenticalTo(item)) {
            GNLog("GNOutlineView: a dragged item is no longer listed under its parent; the drop fails");
            return false;
        }
        // The target index was counted with the item still in its old place. Moving a child from
        // place 0 to the gap at index 2 of the same parent therefore passes on 1.
        if (i == 0 && itemParent == parent && siblings->getIndexOfObjectIdenticalTo(item) < index)
            --index;
    }
    return _outlineDataSource->outlineViewAcceptDrop(items, parent, index);
}

// Draws the insertion line for a drop between rows, indented to the level the dropped item would
// get. Other kinds of feedback are left to the table.
void GNOutlineView::drawDropFeedback(GNRect dirty)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (getDropFeedback() != 3 || !context) {
        GNTableView::drawDropFeedback(dirty);
        return;
    }
    int32_t boundary = getDropRowAtPoint(getDropPoint());
    GNRect rowRect = getRectOfRow(boundary);
    float y = rowRect.origin.y + (boundary == 0 ? 1 : 0);
    int32_t level = 0;
    if (boundary > 0) {
        level = getLevelOfRow(boundary - 1);
        // Right below an expanded item the drop makes a first child, as in getDropTargetForRow, so
        // the line starts one level deeper. Below an expanded level 1 row it starts at three row
        // heights.
        if (static_cast<size_t>(boundary - 1) < _rows.size() && _rows[static_cast<size_t>(boundary - 1)].expanded)
            level += 1;
    }
    float x = rowRect.origin.x + static_cast<float>(level + 1) * getRowHeight();
    context->saveGraphicsState();
    context->setColor(GNColor::getBlackColor());
    context->setLineWidth(3);
    context->drawLine(x, y, x + rowRect.size.width - 1, y);
    // The short upright stroke marks the left end, which is what tells the levels apart.
    context->drawLine(x, y - 3, x, y + 3);
    context->restoreGraphicsState();
}

// --- Events and actions --------------------------------------------------------------------------------

bool GNOutlineView::handleEvent(GNEvent* event)
{
    if (event && event->getType() == GNEventTypeMouseDown && event->getMouseButton() == 1) {
        // Mouse locations are converted from the screen only when the view is in a root view;
        // otherwise they are taken as they are.
        GNPoint point = getRootView() ? convertPointFromScreen(event->getMouseLocation()) : event->getMouseLocation();
        float pitch = getRowHeight() + getIntercellSpacing().height;
        // Rows repeat every row height plus spacing: with 16 and 2, y 40 falls in row 2. A
        // negative y is caught first, since the cast cuts towards zero and would turn -5 into row
        // 0.
        int32_t row = point.y >= 0 ? static_cast<int32_t>(point.y / pitch) : -1;
        GNRect triangle = getTriangleRectOfRow(row);
        if (row >= 0 && static_cast<size_t>(row) < _rows.size() && getColumnIndexAtX(point.x) == 0
            && triangle.size.width > 0 && point.x >= triangle.origin.x
            && point.x < triangle.origin.x + triangle.size.width && point.y >= triangle.origin.y
            && point.y < triangle.origin.y + triangle.size.height) {
            // Toggling calls the delegate, which may release the view or the item.
            GNRef<GNOutlineView> keep(this);
            GNRef<GNObject> item(_rows[static_cast<size_t>(row)].item);
            if (_rows[static_cast<size_t>(row)].expanded)
                collapseItem(item);
            else
                expandItem(item);
            // The click neither selects nor drags: its tracking ends here.
            for (GNEvent* tracked = nextTrackingEvent(); tracked && tracked->getType() != GNEventTypeMouseUp;
                 tracked = nextTrackingEvent()) { }
            return true;
        }
    }
    return GNTableView::handleEvent(event);
}

void GNOutlineView::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    // An action can reach the delegate and data source, so the view holds itself until the action
    // is done.
    GNRef<GNOutlineView> keep(this);
    if (isNamed(name, kExpandSelectedAction))
        expandSelectedRow();
    else if (isNamed(name, kCollapseSelectedAction))
        collapseSelectedRow();
    else if (isNamed(name, kExpandAllAction))
        expandAll();
    else if (isNamed(name, kCollapseAllAction))
        collapseAll();
    else if (isNamed(name, kAutoexpandAction))
        autoexpand();
    else
        GNTableView::performAction(action);
}

// The four outline commands are valid at any time, even with no selection, where they do nothing
// or act on the whole tree. The timer's own action is not listed and is left to the table's
// answer.
bool GNOutlineView::validateAction(GNString* actionName)
{
    for (const char* name : { kExpandSelectedAction, kCollapseSelectedAction, kExpandAllAction, kCollapseAllAction })
        if (isNamed(actionName, name))
            return true;
    return GNTableView::validateAction(actionName);
}

// Returns null without a selection or a data source. Items for which the data source gives no
// persistent object are left out, so the list can be shorter than the selection, or empty.
GNList* GNOutlineView::getSelectedObjects()
{
    GNList* items = getSelectedItems();
    if (!items || !_outlineDataSource)
        return nullptr;
    GNList* objects = GNList::create();
    for (int32_t i = 0; i < items->getCount(); ++i)
        if (GNObject* persistent = _outlineDataSource->outlineViewGetPersistentItem(this, items->getObjectAtIndex(i)))
            objects->addObject(persistent);
    return objects;
}
