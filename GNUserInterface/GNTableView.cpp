/*
 * Shows rows and columns of values and handles selecting, editing, tracking, dragging and copying
 * them. Values come from a data source, or else from a value function, and stay in a cache per
 * column until a reload or a store drops them; drawing puts each value into the column's one
 * prototype control and draws that. Adding, removing, hiding or showing a column goes through
 * reloadData, which rebuilds the caches to match. Mouse and key events move the row selection,
 * open a field editor over a cell, or run a live copy of the prototype in its place.
 */
#include "GNUserInterface/GNTableView.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFormatter.h"
#include "GNFoundation/GNKeyValueArchiver.h"
#include "GNFoundation/GNKeyValueUnarchiver.h"
#include "GNFoundation/GNArchiver.h"
#include "GNFoundation/GNUnarchiver.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNSortOrdering.h"
#include "GNFoundation/GNStorage.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNClipView.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNControl.h"
#include "GNUserInterface/GNDraggingInfo.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNFont.h"
#include "GNUserInterface/GNGraphicsContext.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNPasteboard.h"
#include "GNUserInterface/GNPullDownButton.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNScrollView.h"
#include "GNUserInterface/GNTableColumn.h"
#include "GNUserInterface/GNTableHeaderView.h"
#include "GNUserInterface/GNTextField.h"
#include "GNUserInterface/GNTimer.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

GN_DEFINE_CLASS(GNTableView, GNView)
{
    // The delegate and the data source are declared as not owned by the table. The row selection,
    // the value caches and the grid color are not declared at all: initObject,
    // setMultipleSelectionAllowed and rebuildCaches make them anew.
    declaration.toManyRelationship("_columns", &GNTableView::_columns, "GNTableColumn")
        .attribute("_rowHeight", &GNTableView::_rowHeight)
        .attribute("_drawsHorizontalGrid", &GNTableView::_drawsHorizontalGrid)
        .attribute("_drawsVerticalGrid", &GNTableView::_drawsVerticalGrid)
        .attribute("_intercellSpacing", &GNTableView::_intercellSpacing)
        .attribute("_selectionEnabled", &GNTableView::_selectionEnabled)
        .attribute("_multipleSelectionAllowed", &GNTableView::_multipleSelectionAllowed)
        .attribute("_dragEnabled", &GNTableView::_dragEnabled)
        .attribute("_dropEnabled", &GNTableView::_dropEnabled)
        .attribute("_actionName", &GNTableView::_actionName, "GNString")
        .toOneRelationship("_responder", &GNTableView::_responder, "GNResponder")
        .attribute("_doubleClickActionName", &GNTableView::_doubleClickActionName, "GNString")
        .toOneRelationship("_doubleClickResponder", &GNTableView::_doubleClickResponder, "GNResponder")
        .toOneRelationship("_delegate", &GNTableView::_delegateObject, "GNObject")
        .sourceOwnsDestination(false)
        .toOneRelationship("_dataSource", &GNTableView::_dataSourceObject, "GNObject")
        .sourceOwnsDestination(false)
        .attribute("_columnResizingAllowed", &GNTableView::_columnResizingAllowed)
        .attribute("_columnReorderingAllowed", &GNTableView::_columnReorderingAllowed)
        .attribute("_columnHidingAllowed", &GNTableView::_columnHidingAllowed)
        .attribute("_assciiExportEnabled", &GNTableView::_assciiExportEnabled)
        .toManyRelationship("_hiddenColumns", &GNTableView::_hiddenColumns, "GNTableColumn")
        .attribute("_autoresizesAllColumnsToFit", &GNTableView::_autoresizesAllColumnsToFit)
        .attribute("_dropFeedback", &GNTableView::_dropFeedback)
        .attribute("_rowReorderingAllowed", &GNTableView::_rowReorderingAllowed)
        .attribute("_isColumnSelectionEnabled", &GNTableView::_isColumnSelectionEnabled)
        .method("setMultipleSelectionAllowed", &GNTableView::setMultipleSelectionAllowed)
        .method("isMultipleSelectionAllowed", &GNTableView::isMultipleSelectionAllowed);
}

namespace {

// Zero means that no height has been chosen yet; the first table constructed then turns it into
// 18.
float gDefaultRowHeight = 0;
GNString* gNotLoadedPlaceholder = nullptr;  // made once, kept
// One flag for all tables: while one of them finishes its editing, a call of finishEditing on this
// or another table returns at once.
bool gFinishingEditing = false;

// The table gives these first two names to its own field editor and to the live copy of a
// prototype, so that performAction can tell their messages from the actions that come from
// outside.
const char* const kEditingFinishedAction = "GNTableViewEditingFinishedAction";
const char* const kTrackingFinishedAction = "GNTableViewTrackingFinishedAction";
const char* const kStartEditingAction = "GNStartEditingSelectedRowAction";
const char* const kSelectAllAction = "GNSelectAll";
const char* const kCopyAction = "GNCopy";
// The type of the record that a row drag puts on the pasteboard, followed by the two keys inside
// it: a handle number for the sending table and the storage of row numbers.
const char* const kRowsType = "GNTableViewRowsPBoardType";
const char* const kSenderKey = "senderAddress";
const char* const kRowNumbersKey = "selectedRowNumbers";

// The dragging info the autoscroll timer hands on; one drag hovers at a
// time, so all tables share it. Retained while the drag hovers: it holds
// the window under the drag.
GNDraggingInfo* gAutoscrollInfo = nullptr;

void forgetAutoscrollInfo()
{
    // The shared pointer is cleared before the release, so code that the release sets off already
    // finds no info here.
    if (GNDraggingInfo* info = gAutoscrollInfo) {
        gAutoscrollInfo = nullptr;
        info->release();
    }
}

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

GNRect rectOf(float x, float y, float width, float height)
{
    return GNRect { { x, y }, { width, height } };
}

// A null action, or one without a name, matches nothing, so performAction needs no null test of
// its own.
bool isNamed(GNAction* action, const char* name)
{
    GNString* actionName = action ? action->getName() : nullptr;
    return actionName && actionName->isEqualToCString(name);
}

GNAppearance* look()
{
    return GNAppearance::getCurrentAppearance();
}

// Clears a re-entry flag when the scope ends, also through an exception.
struct FlagReset {
    bool& flag;
    ~FlagReset() { flag = false; }
};

} // namespace

// --- The protocols' defaults ----------------------------------------------------------------

int32_t GNTableViewDataSource::getNumberOfRows(GNTableView*)
{
    return 0;
}

GNObject* GNTableViewDataSource::getObjectValue(GNTableView*, int32_t, GNTableColumn*)
{
    return nullptr;
}

void GNTableViewDataSource::setObjectValue(GNTableView*, GNObject*, int32_t, GNTableColumn*) { }

void GNTableViewDataSource::tableViewColumnsDidChange(GNTableView*) { }

GNObject* GNTableViewDataSource::getObjectForRow(GNTableView*, int32_t)
{
    return nullptr;
}

// False means that the rows were not moved: acceptRowDrop hands the answer on and leaves the
// selection as it is.
bool GNTableViewDataSource::moveRowsToIndex(GNTableView*, GNStorage*, int32_t)
{
    return false;
}

void GNTableViewDelegate::tableViewWillDisplayCell(GNTableView*, int32_t, GNTableColumn*, GNControl*) { }

// Without an override editing and tracking are allowed, the same outcome as in a table that has no
// delegate.
bool GNTableViewDelegate::tableViewShouldEditCellInPlace(GNTableView*, int32_t, GNTableColumn*)
{
    return true;
}

bool GNTableViewDelegate::tableViewShouldTrackCellWithMouse(GNTableView*, int32_t, GNTableColumn*)
{
    return true;
}

void GNTableViewDelegate::tableViewSelectionDidChange(GNTableView*) { }

// Null keeps the cell's usual look: drawCell then fills no band behind the cell, and in the same
// way a null text color leaves the color that drawRect has set.
GNColor* GNTableViewDelegate::tableViewGetBackgroundColor(GNTableView*, int32_t, GNTableColumn*)
{
    return nullptr;
}

GNColor* GNTableViewDelegate::tableViewGetTextColor(GNTableView*, int32_t, GNTableColumn*)
{
    return nullptr;
}

GNMenu* GNTableViewDelegate::tableViewGetContextMenu(GNTableView*, int32_t)
{
    return nullptr;
}

bool GNTableViewDelegate::tableViewWriteRowsToPasteboard(GNTableView*, GNPasteboard*)
{
    return false;
}

// Zero refuses the drop: draggingUpdated then takes the drop highlight away.
int32_t GNTableViewDelegate::tableViewValidateDrop(GNTableView*, GNPasteboard*, int32_t)
{
    return 0;
}

bool GNTableViewDelegate::tableViewAcceptDrop(GNTableView*, GNPasteboard*, int32_t)
{
    return false;
}

// --- Life ---------------------------------------------------------------------------------------

void GNTableView::setDefaultRowHeight(float height)
{
    // Just the tables constructed afterwards take the new height; existing ones keep theirs. A
    // height of 0 counts as not set, so the next constructor replaces it by 18.
    gDefaultRowHeight = height;
}

GNString* GNTableView::getNotLoadedPlaceholder()
{
    // The one object stands for "no value yet" and is recognized by its address in
    // getCachedObjectValue, not by its content. It is therefore made once and never replaced.
    if (!gNotLoadedPlaceholder)
        gNotLoadedPlaceholder = GNString::allocAndInit().detach();
    return gNotLoadedPlaceholder;
}

GNString* GNTableView::getNeedsLoadingNotificationName()
{
    return str("GNTableViewNeedsLoadingNotification");
}

GNTableView::GNTableView()
{
    if (gDefaultRowHeight == 0)
        gDefaultRowHeight = 18;
    _rowHeight = gDefaultRowHeight;
}

GNTableView::~GNTableView() = default;

void GNTableView::initObject()
{
    // The three lists have to exist before the first column is added: addTableColumn and the
    // selection methods use them without a null test.
    GNView::initObject();
    _columns = GNList::allocAndInit();
    _hiddenColumns = GNList::allocAndInit();
    _selectedColumns = GNList::allocAndInit();
    _gridColor = GNColor::getColorWithRGB(0.666f, 0.666f, 0.666f);
}

void GNTableView::releaseObjects()
{
    // The autoscroll timer calls back with a plain pointer to this table, so it is stopped before
    // the members that the callback would use are let go.
    stopAutoscroll();
    _columns.reset();
    _hiddenColumns.reset();
    _selectedColumns.reset();
    _gridColor.reset();
    _rowCaches.clear();
    _valueContext.reset();
    _selectedRowNumbers.reset();
    _selectedRowSet.clear();
    _actionName.reset();
    _responder.reset();
    _doubleClickResponder.reset();
    _doubleClickActionName.reset();
    _fieldEditor.reset();
    _trackingPrototype.reset();
    GNView::releaseObjects();
}

void GNTableView::awakeFromCoder(GNObject* coder)
{
    GNView::awakeFromCoder(coder);
    // Decoding fills in the flag alone. The setter, called with the flag's own value, also makes
    // the row storage that marks a table with multiple selection.
    setMultipleSelectionAllowed(_multipleSelectionAllowed);
    // The definition's delegate and data source are kept as setters keep them.
    setDataSource(_dataSourceObject.get());
    setDelegate(_delegateObject.get());
    // Hidden columns get their table too, since showColumnAtIndex later moves them into the
    // visible list without setting it.
    for (GNList* list : { _columns.get(), _hiddenColumns.get() })
        for (int32_t i = 0; list && i < list->getCount(); ++i)
            if (auto* column = dynamic_cast<GNTableColumn*>(list->getObjectAtIndex(i)))
                column->setTableView(this);
    // Gives each decoded column its cache. Without it a value lookup would find no cache for the
    // column and answer with the placeholder.
    rebuildCaches();
}

void GNTableView::disconnect()
{
    for (GNList* list : { _columns.get(), _hiddenColumns.get() })
        for (int32_t i = 0; list && i < list->getCount(); ++i)
            static_cast<GNTableColumn*>(list->getObjectAtIndex(i))->prototypesDidChange();
    _responder.reset();
    _doubleClickResponder.reset();
    // The object and the interface pointer of each partner go together, because the code tests the
    // interface pointer alone before it calls through it.
    _dataSourceObject = nullptr;
    _dataSource = nullptr;
    _delegateObject = nullptr;
    _delegate = nullptr;
    GNView::disconnect();
}

// --- Data source and delegate ----------------------------------------------------------------

void GNTableView::setDataSource(GNObject* dataSource)
{
    // An object that does not implement the interface counts as none, and both pointers become
    // null. The caches are left alone here: values already fetched from the former source stay
    // until reloadData or setNumberOfRows drops them.
    _dataSource = dynamic_cast<GNTableViewDataSource*>(dataSource);
    _dataSourceObject = _dataSource ? dataSource : nullptr;
}

void GNTableView::setDelegate(GNObject* delegate)
{
    // As with the data source, an object that lacks the delegate interface clears both pointers,
    // so the two agree at all times.
    _delegate = dynamic_cast<GNTableViewDelegate*>(delegate);
    _delegateObject = _delegate ? delegate : nullptr;
}

void GNTableView::setValueFunction(ValueFunction function, GNObject* context)
{
    // The function is asked just when there is no data source. In such a table the row count comes
    // from setNumberOfRows, as reloadData then keeps the count it finds.
    _valueFunction = function;
    _valueContext = context;
}

// --- Columns -----------------------------------------------------------------------------------

void GNTableView::addTableColumn(GNTableColumn* column)
{
    if (!column)
        return;
    _columns->addObject(column);
    column->setTableView(this);
    // Set before the reload and cleared by it, so the flag is on while reloadData asks the data
    // source for its row count.
    _columnLayoutChanged = true;
    reloadData();
    setNeedsDisplay();
}

GNTableColumn* GNTableView::addColumnWithIdentifier(GNString* title, float width)
{
    GNTableColumn* column = GNTableColumn::create();
    column->setTitle(title);
    column->setWidth(width);
    addTableColumn(column);
    return column;
}

void GNTableView::removeTableColumn(GNTableColumn* column)
{
    // Hidden columns are not removed by this method: the search covers the visible list, and a
    // column missing there ends the call.
    if (!column || _columns->getIndexOfObjectIdenticalTo(column) < 0)
        return;
    // The list may hold the last reference, and the column is still compared with the selection
    // after it has left the list.
    GNRef<GNTableColumn> keep(column);
    column->setTableView(nullptr);
    _columns->removeObjectIdenticalTo(column);
    if (_selectedColumns->getIndexOfObjectIdenticalTo(column) >= 0)
        _selectedColumns->removeObjectIdenticalTo(column);
    if (_lastSelectedColumn.get() == column)
        _lastSelectedColumn = nullptr;
    _columnLayoutChanged = true;
    reloadData();
    setNeedsDisplay();
}

GNTableColumn* GNTableView::getColumnAtIndex(int32_t index)
{
    // The null for an index out of range is relied on: getColumnAtX passes on the -1 of a point
    // beside the columns.
    if (index < 0 || index >= _columns->getCount())
        return nullptr;
    return static_cast<GNTableColumn*>(_columns->getObjectAtIndex(index));
}

int32_t GNTableView::getNumberOfColumns()
{
    // The list is gone after releaseObjects; a count of 0 keeps the loops over the columns from
    // touching it.
    return _columns ? _columns->getCount() : 0;
}

int32_t GNTableView::getIndexOfColumn(GNObject* column)
{
    // Compares with isEqual, while removing, hiding and showing look for the identical object. A
    // null column gives -1.
    for (int32_t i = 0; column && i < _columns->getCount(); ++i)
        if (_columns->getObjectAtIndex(i)->isEqual(column))
            return i;
    return -1;
}

GNList* GNTableView::getAllColumns()
{
    GNList* all = GNList::create();
    all->addObjectsFromList(_columns);
    all->addObjectsFromList(_hiddenColumns);
    return all;
}

void GNTableView::moveColumn(int32_t from, int32_t to)
{
    int32_t count = getNumberOfColumns();
    if (from < 0 || from >= count || to < 0 || to >= count || from == to)
        return;
    // The target index counts in the list after the removal. Moving column 0 to 2 in A B C D first
    // leaves B C D and then gives B C A D. The reference keeps the column alive between the two
    // steps.
    GNRef<GNObject> column(_columns->getObjectAtIndex(from));
    _columns->removeObjectAtIndex(from);
    _columns->insertObjectAtIndex(column, to);
    // The cache moves by the same remove and insert as its column, because caches are found by
    // column index. The values fetched so far stay valid this way, and no reload is needed.
    std::vector<GNRef<GNObject>> cache = std::move(_rowCaches[static_cast<size_t>(from)]);
    _rowCaches.erase(_rowCaches.begin() + from);
    _rowCaches.insert(_rowCaches.begin() + to, std::move(cache));
    setNeedsDisplay();
    if (GNTableHeaderView* header = getHeaderView())
        header->setNeedsDisplay();
}

void GNTableView::hideColumn(GNTableColumn* column)
{
    if (!column || _columns->getIndexOfObjectIdenticalTo(column) < 0)
        return;
    // Unlike a removed column a hidden one keeps its pointer to the table. The extra reference
    // carries it from one list to the other, since neither list holds it in between.
    GNRef<GNTableColumn> keep(column);
    _columns->removeObjectIdenticalTo(column);
    if (_selectedColumns->getIndexOfObjectIdenticalTo(column) >= 0)
        _selectedColumns->removeObjectIdenticalTo(column);
    if (_lastSelectedColumn.get() == column)
        _lastSelectedColumn = nullptr;
    _hiddenColumns->addObject(column);
    _columnLayoutChanged = true;
    reloadData();
    if (GNTableHeaderView* header = getHeaderView())
        header->setNeedsDisplay();
}

void GNTableView::showColumnAtIndex(GNTableColumn* column, int32_t index)
{
    if (!column || _hiddenColumns->getIndexOfObjectIdenticalTo(column) < 0)
        return;
    GNRef<GNTableColumn> keep(column);
    _hiddenColumns->removeObjectIdenticalTo(column);
    // The index is fitted to the list: with 3 visible columns 9 becomes 3, which appends, and -1
    // becomes 0.
    _columns->insertObjectAtIndex(column, std::clamp(index, 0, _columns->getCount()));
    _columnLayoutChanged = true;
    reloadData();
    if (GNTableHeaderView* header = getHeaderView())
        header->setNeedsDisplay();
}

void GNTableView::notifyColumnsDidChange()
{
    // Moving, hiding and showing a column do not call this themselves; setGeometry does, once it
    // has put the new lists in place.
    if (_dataSource)
        _dataSource->tableViewColumnsDidChange(this);
}

// --- Geometry ----------------------------------------------------------------------------------

void GNTableView::setRowHeight(float height)
{
    if (height == _rowHeight)
        return;
    _rowHeight = height;
    // The frame's height is the row count times the pitch, the distance from the top of one row to
    // the top of the next, so a new row height needs a new frame.
    setFrameSize(getTotalColumnWidth(), rowPitch() * static_cast<float>(_numberOfRows));
    setNeedsDisplay();
}

void GNTableView::setDrawsHorizontalGrid(bool flag)
{
    _drawsHorizontalGrid = flag;
    setNeedsDisplay();
}

void GNTableView::setDrawsVerticalGrid(bool flag)
{
    _drawsVerticalGrid = flag;
    setNeedsDisplay();
}

void GNTableView::setIntercellSpacing(GNSize spacing)
{
    _intercellSpacing = spacing;
    setNeedsDisplay();
}

void GNTableView::sizeColumnsToFit()
{
    int32_t count = getNumberOfColumns();
    GNView* clip = getEnclosingClipView();
    if (count == 0 || !clip)
        return;
    // The table first takes the clip view's width, and that width is the target for the columns.
    // Widths are then fitted to their limits and changed one unit at a time, column by column from
    // the left, until the total meets the target or the limits stop it.
    setFrameSize(clip->getBounds().size.width, getBounds().size.height);
    float target = getBounds().size.width;
    float sumOfMaxima = 0, sumOfMinima = 0;
    for (int32_t i = 0; i < count; ++i) {
        GNTableColumn* column = getColumnAtIndex(i);
        float minimum = getMinimumWidthOfColumn(i), maximum = getMaximumWidthOfColumn(i);
        // Should a column's limits contradict each other, the minimum wins, because it is applied
        // last.
        column->setWidth(std::max(minimum, std::min(column->getWidth(), maximum)));
        sumOfMaxima += maximum;
        sumOfMinima += minimum;
    }
    // Both limits count with the spacing, as the total does.
    float spacing = _intercellSpacing.width * static_cast<float>(count - 1);
    int32_t index = 0;
    // Three columns of 50 with spacing 1 make 152. For a target of 157 the five missing units go
    // round as 52, 52 and 51. The second condition ends the loop once the columns stand at their
    // maxima; without it a wide target would keep the loop running for good.
    while (getTotalColumnWidth() < target && getTotalColumnWidth() < sumOfMaxima + spacing) {
        GNTableColumn* column = getColumnAtIndex(index);
        if (getMaximumWidthOfColumn(index) > column->getWidth())
            column->setWidth(column->getWidth() + 1);
        index = (index + 1) % count;
    }
    // Shrinks in the same round, down to the minima. It also takes back a unit when the loop above
    // overshot a target that is not a whole number: from 152 towards 156.5 that loop stops at 157,
    // and this one goes back to 156.
    while (getTotalColumnWidth() > target && sumOfMinima + spacing < getTotalColumnWidth()) {
        GNTableColumn* column = getColumnAtIndex(index);
        if (getMinimumWidthOfColumn(index) < column->getWidth())
            column->setWidth(column->getWidth() - 1);
        index = (index + 1) % count;
    }
}

GNRect GNTableView::getRectOfRow(int32_t row)
{
    GNRect bounds = getBounds();
    // The height leaves out the spacing below the row. With a pitch of 20 row 3 starts at 60. The
    // row is not checked: -1 would give a band above the first row, which is why invalidateRow
    // tests for it.
    return rectOf(bounds.origin.x, rowPitch() * static_cast<float>(row), bounds.size.width, _rowHeight);
}

GNRect GNTableView::getRectOfCell(int32_t row, int32_t column)
{
    // Sums the widths and spacings of the columns to the left: with columns of 50 and 80 and
    // spacing 1, column 2 starts at 132. A column out of range gives a rectangle of width 0.
    float x = 0;
    for (int32_t i = 0; i < column && i < getNumberOfColumns(); ++i)
        x += getColumnAtIndex(i)->getWidth() + _intercellSpacing.width;
    GNTableColumn* cellColumn = getColumnAtIndex(column);
    return rectOf(x, rowPitch() * static_cast<float>(row), cellColumn ? cellColumn->getWidth() : 0, _rowHeight);
}

int32_t GNTableView::getRowAtY(float y)
{
    // The spacing under a row belongs to that row: with a pitch of 20 a y of 39 gives 1.95 and so
    // row 1. The range is tested before the cast, which would turn -0.5 into row 0.
    float row = y / rowPitch();
    if (row < 0 || row >= static_cast<float>(_numberOfRows))
        return -1;
    return static_cast<int32_t>(row);
}

int32_t GNTableView::getColumnIndexAtX(float x)
{
    if (x < 0)
        return -1;
    float sum = 0;
    for (int32_t i = 0; i < getNumberOfColumns(); ++i) {
        // The spacing counts with the column to its left, so there is no dead strip between two
        // columns. A point right of the last column and its spacing gives -1.
        sum += getColumnAtIndex(i)->getWidth() + _intercellSpacing.width;
        if (x < sum)
            return i;
    }
    return -1;
}

GNTableColumn* GNTableView::getColumnAtX(float x)
{
    return getColumnAtIndex(getColumnIndexAtX(x));
}

float GNTableView::getTotalColumnWidth()
{
    float sum = 0;
    for (int32_t i = 0; i < getNumberOfColumns(); ++i)
        sum += getColumnAtIndex(i)->getWidth() + _intercellSpacing.width;
    // The spacing lies between columns, so the one after the last is taken off again: 50 and 80
    // with spacing 1 make 131.
    return sum - _intercellSpacing.width;
}

GNTableHeaderView* GNTableView::getHeaderView()
{
    // Relies on the nesting scroll view, clip view, table: the scroll view is the superview's
    // superview. Outside such a nesting, or when the ruler is of another class, the answer is
    // null, and callers test for it.
    auto* scrollView = dynamic_cast<GNScrollView*>(getSuperview() ? getSuperview()->getSuperview() : nullptr);
    return scrollView ? dynamic_cast<GNTableHeaderView*>(scrollView->getHorizontalRulerView()) : nullptr;
}

void GNTableView::setShowsHeaderView(bool flag)
{
    auto* scrollView = dynamic_cast<GNScrollView*>(getSuperview() ? getSuperview()->getSuperview() : nullptr);
    // Asking for the state already in force changes nothing, so a header that is showing is not
    // replaced by a new one.
    if (!scrollView || flag == (getHeaderView() != nullptr))
        return;
    scrollView->setHorizontalRulerView(flag ? GNTableHeaderView::create() : nullptr);
}

GNColor* GNTableView::getBackgroundColor()
{
    return look() ? look()->getControlBackgroundColor(GNControlTypeDataField, true, false) : nullptr;
}

GNColor* GNTableView::getTextColor()
{
    return look() ? look()->getTextColor(GNControlTypeDataField, true, false) : nullptr;
}

GNRect GNTableView::getFrameOfCell(int32_t row, int32_t column)
{
    return getRectOfCell(row, column);
}

float GNTableView::getMinimumWidthOfColumn(int32_t column)
{
    GNTableColumn* cellColumn = getColumnAtIndex(column);
    return cellColumn ? cellColumn->getMinWidth() : 0;
}

float GNTableView::getMaximumWidthOfColumn(int32_t column)
{
    GNTableColumn* cellColumn = getColumnAtIndex(column);
    return cellColumn ? cellColumn->getMaxWidth() : 0;
}

GNSize GNTableView::getScrollIncrement()
{
    return GNSize { 1, _rowHeight };
}

void GNTableView::enclosingClipViewDidResize()
{
    if (_autoresizesAllColumnsToFit)
        sizeColumnsToFit();
}

// --- Loading -----------------------------------------------------------------------------------

void GNTableView::rebuildCaches()
{
    // Each column's cache keeps its storage: reloading as many rows again
    // (an outline expanding and collapsing) allocates nothing.
    const auto rows = static_cast<size_t>(std::max(0, _numberOfRows));
    _rowCaches.resize(static_cast<size_t>(getNumberOfColumns()));
    for (std::vector<GNRef<GNObject>>& cache : _rowCaches) {
        // Clearing first drops each old value; the resize alone would keep the values of the rows
        // that remain, and they would be drawn as if still current.
        cache.clear();
        cache.resize(rows);
    }
}

void GNTableView::setNumberOfRows(int32_t count)
{
    count = std::max(0, count);
    if (count != _numberOfRows && getRootView())
        setNeedsDisplay();
    // The count is set before the caches and the frame, as both are computed from it. Each cached
    // value is dropped even when the count stays the same, and reloadData depends on that.
    _numberOfRows = count;
    rebuildCaches();
    setFrameSize(getTotalColumnWidth(), rowPitch() * static_cast<float>(count));
    if (_selectedRow >= count)
        _selectedRow = -1;
    beginSelectionChanges();
    if (_selectedRowNumbers) {
        // Runs from the end because unstoreRowAt closes the gap behind it; a forward loop would
        // step over the next row. With rows 2, 7 and 9 stored and a count of 5, 9 and 7 go, and
        // the surrounding begin and end turn the two changes into one notification.
        for (int32_t i = _selectedRowNumbers->getCount() - 1; i >= 0; --i) {
            if (*static_cast<int32_t*>(_selectedRowNumbers->getElementAtIndex(i)) >= count) {
                unstoreRowAt(i);
                selectionDidChange();
            }
        }
    }
    endSelectionChanges();
    setNeedsDisplay();
}

void GNTableView::reloadData()
{
    // Without a data source the count stays, but the call still empties the caches, so a value
    // function is asked again as well. The notification goes out after that, when the new count
    // already holds.
    setNumberOfRows(_dataSource ? _dataSource->getNumberOfRows(this) : _numberOfRows);
    GNNotificationCenter::getDefaultCenter()->postNotificationWithStyle(getNeedsLoadingNotificationName(), this,
        nullptr, 3);
    _columnLayoutChanged = false;
    setNeedsDisplay();
}

GNObject* GNTableView::getCachedObjectValue(int32_t row, int32_t column)
{
    GNString* placeholder = getNotLoadedPlaceholder();
    // A cell out of range answers with the placeholder rather than null, so callers can hand the
    // result to a control without a test.
    if (column < 0 || static_cast<size_t>(column) >= _rowCaches.size() || row < 0 || row >= _numberOfRows)
        return placeholder;
    GNRef<GNObject>& entry = _rowCaches[static_cast<size_t>(column)][static_cast<size_t>(row)];
    if (entry)
        return entry;
    GNObject* value = getUncachedObjectValue(row, column);
    // A missing value is not stored in the cache, so the next drawing asks for it again and picks
    // it up once it has been loaded. Storing the placeholder would freeze the cell until a reload.
    if (!value || value == placeholder)
        return placeholder;
    entry = value;
    return value;
}

GNObject* GNTableView::getUncachedObjectValue(int32_t row, int32_t column)
{
    if (_dataSource)
        return _dataSource->getObjectValue(this, row, getColumnAtIndex(column));
    if (_valueFunction)
        return _valueFunction(this, row, column, _valueContext);
    return nullptr;
}

void GNTableView::forgetCachedValue(int32_t row, int32_t column)
{
    if (column >= 0 && static_cast<size_t>(column) < _rowCaches.size() && row >= 0 && row < _numberOfRows)
        _rowCaches[static_cast<size_t>(column)][static_cast<size_t>(row)].reset();
}

void GNTableView::setObjectValueOfCell(GNObject* value, int32_t row, int32_t column)
{
    // Without a data source nobody could take the value, and the edit is dropped; a value function
    // can just be read.
    if (!_dataSource)
        return;
    _dataSource->setObjectValue(this, value, row, getColumnAtIndex(column));
    // The entry is emptied, not overwritten with the new value: the data source may have changed
    // or refused it, and the next drawing reads what it really holds.
    forgetCachedValue(row, column);
}

void GNTableView::setResponder(GNResponder* responder)
{
    if (responder != _responder.get())
        _responder = responder;
}

void GNTableView::setActionName(GNString* name)
{
    _actionName = name;
}

void GNTableView::setDoubleClickResponder(GNResponder* responder)
{
    if (responder != _doubleClickResponder.get())
        _doubleClickResponder = responder;
}

void GNTableView::setDoubleClickActionName(GNString* name)
{
    if (name != _doubleClickActionName.get())
        _doubleClickActionName = name;
}

// --- Drawing --------------------------------------------------------------------------------------

GNColor* GNTableView::highlightColor()
{
    // Uses the appearance without a null test, so it may be called just where one exists; drawRect
    // has made sure of that. The color differs depending on whether the table is the first
    // responder.
    GNRootView* root = getRootView();
    bool isFirst = root && root->getFirstResponder() == this;
    return isFirst ? look()->getSelectedTextBackgroundColor(GNControlTypeDataField, true)
                   : look()->getSelectionColor(GNControlTypeDataField, true);
}

bool GNTableView::isOpaque()
{
    // Without rows drawRect paints nothing, so the table must not claim to cover what lies behind
    // it. With rows the background has to be fully opaque as well.
    GNColor* background = _numberOfRows > 0 ? getBackgroundColor() : nullptr;
    return background && background->getAlpha() >= 1;
}

void GNTableView::drawRect(GNRect dirty)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (_numberOfRows == 0 || !context || !look())
        return;
    // In a context that suppresses the selection the rows are drawn without highlight and without
    // the clip to the visible part.
    bool plain = context->suppressesSelection();
    context->saveGraphicsState();
    if (!plain)
        context->addClipRect(GNIntersectionRect(dirty, getVisibleRect()));
    if (GNColor* background = getBackgroundColor()) {
        context->setColor(background);
        context->fillRect(dirty.origin.x, dirty.origin.y, dirty.size.width, dirty.size.height);
    }
    context->setColor(GNColor::getBlackColor());
    float pitch = rowPitch();
    // With a pitch of 20 a dirty band from 30 to 80 gives rows 1 to 3. The 1 taken off the lower
    // edge keeps a band that ends exactly on a boundary from drawing the row below: 0 to 40 ends
    // at row 1.
    int32_t firstRow = std::max(0, static_cast<int32_t>(dirty.origin.y / pitch));
    int32_t lastRow = std::min(_numberOfRows - 1, static_cast<int32_t>((dirty.origin.y + dirty.size.height - 1) / pitch));
    bool isFirst = getRootView() && getRootView()->getFirstResponder() == this;
    // While a cell is being edited or has the focus, that cell stands out instead, and the row
    // highlight is left off.
    bool highlights = !_fieldEditor && _focusedRow == -1 && !plain;
    GNColor* highlight = highlights ? highlightColor() : nullptr;
    GNColor* selectedText = look()->getSelectedTextColor(GNControlTypeDataField, true);
    GNColor* text = look()->getTextColor(GNControlTypeDataField, true, false);
    GNRect boundsRect = getBounds();
    bool focusedDrawn = false;
    GNRect focusedRect {};
    // Each row's grid line spans the table: it is stroked once, in the pass
    // of the last column drawn, the last pass that stroked it when every
    // pass did, so that the same pixels end on top.
    int32_t gridColumn = -1;
    float left = 0;
    for (int32_t c = 0; c < getNumberOfColumns(); ++c) {
        float w = getColumnAtIndex(c)->getWidth();
        if (left < dirty.origin.x + dirty.size.width && left + w > dirty.origin.x)
            gridColumn = c;
        left += w + _intercellSpacing.width;
    }
    float x = 0;
    for (int32_t c = 0; c < getNumberOfColumns(); ++c) {
        GNTableColumn* column = getColumnAtIndex(c);
        float w = column->getWidth();
        GNControl* prototype = column->getDataPrototype();
        bool columnSelected = _selectedColumns->getIndexOfObjectIdenticalTo(column) >= 0;
        float y = pitch * static_cast<float>(firstRow);
        // Columns outside the dirty rectangle ask nothing of the data source.
        bool visible = x < dirty.origin.x + dirty.size.width && x + w > dirty.origin.x;
        for (int32_t r = firstRow; visible && r <= lastRow; ++r) {
            GNObject* value = getCachedObjectValue(r, c);
            bool selected = isRowSelected(r);
            if (selected && highlight) {
                context->setColor(highlight);
                // A focused table draws its highlight 2 units shorter at the top and bottom: in a
                // row 18 high the band is 14 high.
                float inset = isFirst ? 2 : 0;
                context->fillRect(x, y + inset, w, _rowHeight - 2 * inset);
            }
            context->saveGraphicsState();
            // From here on the cell's corner is the origin, so the prototype gets the same
            // rectangle starting at 0, 0 wherever the cell lies.
            context->translateBy(x, y);
            if (columnSelected && highlight) {
                context->setColor(highlight);
                context->fillRect(0, 0, w, _rowHeight);
            }
            // A tracked cell is shown by the live copy, which is a subview at that place; the
            // prototype must not be drawn beneath it.
            bool isTrackedCell = _trackingPrototype && r == _trackingRow && c == _trackingColumn;
            if (prototype && !isTrackedCell) {
                // One prototype serves the whole column, so the value has to be put in right
                // before each cell is drawn. Afterwards the prototype still holds the value of the
                // last cell drawn, and nobody may read it as that of a certain row.
                prototype->setObjectValue(value);
                context->setColor(selected && !_fieldEditor ? selectedText : text);
                if (GNFont* font = getFontForCell(r, c))
                    prototype->setFont(font);
                drawCell(prototype, rectOf(0, 0, w, _rowHeight), c, r);
                if (r == _focusedRow && c == _focusedColumn) {
                    focusedDrawn = true;
                    focusedRect = rectOf(x, y, w, _rowHeight);
                }
            }
            context->restoreGraphicsState();
            context->setLineWidth(1);
            // The step is split in two so that the grid line falls on the row's lower edge, before
            // the spacing.
            y += _rowHeight;
            if (_drawsHorizontalGrid && c == gridColumn)
                drawGrid(r, y);
            y += _intercellSpacing.height;
        }
        x += w;
        if (_drawsVerticalGrid) {
            context->setColor(_gridColor);
            context->setLineWidth(1);
            context->drawLine(x, 0, x, boundsRect.size.height);
        }
        x += _intercellSpacing.width;
    }
    // Drawn after the cells, so that neighbors drawn later than the focused cell do not cover its
    // mark. The drop line follows and lies on top of that.
    if (focusedDrawn)
        look()->drawCustomPart(context, 0, focusedRect, 0);
    if (_dropHighlight)
        drawDropFeedback(dirty);
    context->restoreGraphicsState();
    if (_trackingPrototype)
        context->setColor(selectedText);
}

void GNTableView::drawCell(GNControl* prototype, GNRect rect, int32_t column, int32_t row)
{
    // The field editor sits over this cell as a subview, so the old value is not drawn behind the
    // text being typed.
    if (_fieldEditor && row == _editingRow && column == _editingColumn)
        return;
    if (_trackingPrototype && row == _trackingRow && column == _trackingColumn)
        return;
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (GNColor* background = getBackgroundColorOfCell(row, column))
        drawRowBackground(rect, background);
    prototype->setFrame(rect);
    context->saveGraphicsState();
    // A color from the delegate replaces the text color that drawRect set; restoring the state at
    // the end brings the former one back for what follows.
    if (GNColor* color = getTextColorOfCell(row, column))
        context->setColor(color);
    context->addClipRect(rect);
    // The delegate is called last, when value, font and frame are in place, so its changes win.
    // They are made to the prototype shared by the column: what the table does not set for each
    // cell carries over to the cells drawn next unless the delegate sets it again.
    if (_delegate)
        _delegate->tableViewWillDisplayCell(this, row, getColumnAtIndex(column), prototype);
    GNRect local = rectOf(0, 0, rect.size.width, rect.size.height);
    prototype->drawRect(local);
    prototype->drawSubviewsInRect(local);
    context->restoreGraphicsState();
}

void GNTableView::drawRowBackground(GNRect rect, GNColor* color)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    // The context's color at this point is the one the cell's text will use, so it is kept by a
    // reference and put back after the fill. The band leaves 3 units free at the top and bottom:
    // 12 of 18.
    GNRef<GNColor> previous(context->getColor());
    context->setColor(color);
    context->fillRect(rect.origin.x, rect.origin.y + 3, rect.size.width, rect.size.height - 6);
    context->setColor(previous);
}

void GNTableView::drawGrid(int32_t, float y)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    context->setColor(_gridColor);
    context->setLineWidth(1);
    context->drawLine(0, y, getBounds().size.width, y);
}

GNColor* GNTableView::getBackgroundColorOfCell(int32_t row, int32_t column)
{
    return _delegate ? _delegate->tableViewGetBackgroundColor(this, row, getColumnAtIndex(column)) : nullptr;
}

GNColor* GNTableView::getTextColorOfCell(int32_t row, int32_t column)
{
    return _delegate ? _delegate->tableViewGetTextColor(this, row, getColumnAtIndex(column)) : nullptr;
}

GNFont* GNTableView::getFontForCell(int32_t, int32_t)
{
    // Null leaves the prototype with its own font; a subclass can answer with another for single
    // cells.
    return nullptr;
}

void GNTableView::localize(GNLocale* locale)
{
    GN_ASSERT_TEXT(_columns, "_columns");
    for (int32_t i = 0; i < getNumberOfColumns(); ++i)
        getColumnAtIndex(i)->localize(locale, nullptr);
}

GNMenu* GNTableView::getContextMenuForPoint(GNPoint point)
{
    // A point beside the rows reaches the delegate as row -1. When the delegate has no menu to
    // offer, the view's own is used.
    if (_delegate)
        if (GNMenu* menu = _delegate->tableViewGetContextMenu(this, getRowAtY(point.y)))
            return menu;
    return GNView::getContextMenuForPoint(point);
}

bool GNTableView::acceptsMouseMoved()
{
    return true;
}

// --- Selection ----------------------------------------------------------------------------------

void GNTableView::storeRow(int32_t row)
{
    // The selected rows are kept twice: the storage holds them in the order of selection, and the
    // set answers quickly whether a row is among them. Both change together here, in unstoreRowAt
    // and in clearStoredRows. The storage must exist, and the row must not be in it yet.
    _selectedRowNumbers->addElement(&row);
    _selectedRowSet.insert(row);
}

void GNTableView::unstoreRowAt(int32_t index)
{
    // The row number is read for the set before the element goes, as the index means another row
    // afterwards.
    _selectedRowSet.erase(*static_cast<int32_t*>(_selectedRowNumbers->getElementAtIndex(index)));
    _selectedRowNumbers->removeElementAtIndex(index);
}

void GNTableView::clearStoredRows()
{
    _selectedRowNumbers->removeAllElements();
    _selectedRowSet.clear();
}

int32_t GNTableView::storedRowCount()
{
    return _selectedRowNumbers ? _selectedRowNumbers->getCount() : 0;
}

void GNTableView::invalidateRow(int32_t row)
{
    if (row >= 0)
        setNeedsDisplayInRect(getRectOfRow(row));
}

void GNTableView::scrollRowVertically(int32_t row)
{
    GNRect rect = getRectOfRow(row);
    GNRect visible = getVisibleRect();
    // Takes over the horizontal position of the visible part, so that selecting a row scrolls up
    // or down but does not pull a wide table back to its left edge.
    rect.origin.x = visible.origin.x;
    rect.size.width = std::min(rect.size.width, visible.size.width);
    scrollRectToVisible(rect);
}

bool GNTableView::isRowSelected(int32_t row)
{
    // The test for -1 is needed because _selectedRow is -1 itself when nothing is selected; a
    // point beside the rows would otherwise count as selected.
    return row != -1 && (row == _selectedRow || _selectedRowSet.count(row) != 0);
}

void GNTableView::selectRow(int32_t row)
{
    selectRowByExtendingSelection(row, false);
}

void GNTableView::selectRowByExtendingSelection(int32_t row, bool extend)
{
    if (!_selectionEnabled)
        return;
    // Rows and columns are not selected at the same time: choosing a row clears the columns, and
    // selectColumnByExtendingSelection clears the rows.
    if (_selectedColumns->getCount() > 0)
        deselectAllColumns();
    // A row that is already the whole selection is left alone, and no notification is sent. One of
    // several selected rows goes on: with 2, 4 and 6 stored, selecting 4 without extending leaves
    // just 4.
    if (row != -1 && isRowSelected(row) && storedRowCount() <= 1)
        return;
    invalidateRow(_selectedRow);
    _selectedRow = row;
    invalidateRow(row);
    if (_selectedRowNumbers) {
        if (!extend) {
            // The rectangle is computed from the stored rows, so it has to be marked for drawing
            // before they are cleared.
            if (storedRowCount() > 0)
                setNeedsDisplayInRect(GNIntersectionRect(getRectOfSelection(), getVisibleRect()));
            clearStoredRows();
            if (row != -1)
                storeRow(row);
        } else if (row != -1 && !_selectedRowSet.count(row)) {
            storeRow(row);
        }
    }
    scrollRowVertically(row);
    selectionDidChange();
}

void GNTableView::deselectRow(int32_t row)
{
    // Works in a table with multiple selection alone; elsewhere there is no storage, and the call
    // does nothing.
    if (!_selectionEnabled || !_selectedRowNumbers || !_selectedRowSet.count(row))
        return;
    int32_t index = _selectedRowNumbers->getIndexOfElement(&row);
    unstoreRowAt(index);
    // The row selected last among those left becomes the main one: with 3, 5 and 8 stored in this
    // order, deselecting 8 leaves _selectedRow at 5.
    _selectedRow = storedRowCount() > 0 ? *static_cast<int32_t*>(_selectedRowNumbers->getLastElement()) : -1;
    invalidateRow(row);
    selectionDidChange();
}

void GNTableView::deselectAll()
{
    selectRowByExtendingSelection(-1, false);
}

GNStorage* GNTableView::getSelectedRows()
{
    // With multiple selection this is the live storage, not a copy: it changes with the selection.
    // Code that needs the rows beyond the next change copies them, as startDragOfRows does.
    // Otherwise a new storage with one row or none is made.
    if (_selectedRowNumbers)
        return _selectedRowNumbers;
    GNStorage* rows = GNStorage::create();
    rows->setRefersToElements(false);
    rows->setElementSize(sizeof(int32_t));
    if (_selectedRow != -1)
        rows->addElement(&_selectedRow);
    return rows;
}

bool GNTableView::isSelectionVisible()
{
    if (_selectedRow == -1)
        return false;
    GNRect visible = getVisibleRect();
    GNStorage* rows = getSelectedRows();
    for (int32_t i = 0; i < rows->getCount(); ++i) {
        GNRect r = GNIntersectionRect(getRectOfRow(*static_cast<int32_t*>(rows->getElementAtIndex(i))), visible);
        if (r.size.width > 0 && r.size.height > 0)
            return true;
    }
    return false;
}

// The rectangle also takes in unselected rows in between: rows 2 and 9 give the band from 2 to 9.
GNRect GNTableView::getRectOfSelection()
{
    GNStorage* rows = getSelectedRows();
    if (rows->getCount() == 0)
        return GNRect {};
    // Rows are bands of one width: the union runs from the topmost to the
    // bottommost row.
    int32_t top = _numberOfRows, bottom = -1;
    for (int32_t i = 0; i < rows->getCount(); ++i) {
        int32_t row = *static_cast<int32_t*>(rows->getElementAtIndex(i));
        top = std::min(top, row);
        bottom = std::max(bottom, row);
    }
    return GNUnionRect(getRectOfRow(top), getRectOfRow(bottom));
}

void GNTableView::selectColumn(GNTableColumn* column)
{
    selectColumnByExtendingSelection(column, false);
}

void GNTableView::selectColumnByExtendingSelection(GNTableColumn* column, bool extend)
{
    if (!_isColumnSelectionEnabled || !column)
        return;
    // A column that already is the whole selection changes nothing, so no notification goes out
    // for it.
    if (_selectedColumns->getCount() == 1 && _selectedColumns->getObjectAtIndex(0) == column)
        return;
    if (_selectedRow != -1)
        deselectAll();
    if (!extend)
        _selectedColumns->removeAllObjects();
    _selectedColumns->addObject(column);
    _lastSelectedColumn = column;
    setNeedsDisplay();
    if (GNTableHeaderView* header = getHeaderView())
        header->setNeedsDisplay();
    selectionDidChange();
}

void GNTableView::deselectAllColumns()
{
    _selectedColumns->removeAllObjects();
    setNeedsDisplay();
    if (GNTableHeaderView* header = getHeaderView())
        header->setNeedsDisplay();
    selectionDidChange();
}

void GNTableView::selectNextRow(bool extend)
{
    // Extending needs a table with multiple selection. Without a selected row the first row is
    // taken, and on the last row the selection stays, yet the action is sent in each of these
    // cases.
    extend = extend && _multipleSelectionAllowed;
    if (_numberOfRows > 0) {
        if (_selectedRow == -1)
            selectRowByExtendingSelection(0, extend);
        else if (_selectedRow < _numberOfRows - 1)
            selectRowByExtendingSelection(_selectedRow + 1, extend);
    }
    sendActionForClick(1);
}

void GNTableView::selectPreviousRow(bool extend)
{
    extend = extend && _multipleSelectionAllowed;
    // The mirror image of selectNextRow: without a selected row it starts at the last row, and at
    // row 0 it stays there and still sends the action.
    if (_selectedRow == -1)
        selectRowByExtendingSelection(_numberOfRows - 1, extend);
    else if (_selectedRow > 0)
        selectRowByExtendingSelection(_selectedRow - 1, extend);
    sendActionForClick(1);
}

void GNTableView::scrollRowToVisible(int32_t row)
{
    scrollRectToVisible(getRectOfRow(row));
}

void GNTableView::scrollRowsToVisible(int32_t firstRow, int32_t count)
{
    if (count == 0) {
        scrollRowToVisible(firstRow);
        return;
    }
    // The first and last row suffice, because their union covers those between: row 4 with a count
    // of 3 reaches to row 6.
    scrollRectToVisible(GNUnionRect(getRectOfRow(firstRow), getRectOfRow(firstRow + count - 1)));
}

void GNTableView::setMultipleSelectionAllowed(bool flag)
{
    _multipleSelectionAllowed = flag;
    // The storage's existence is what the selection methods test to tell multiple from single
    // selection. Switching on carries the current row into it, as a selected row has to be stored
    // too; switching off forgets the other rows and keeps _selectedRow.
    if (flag && !_selectedRowNumbers) {
        _selectedRowNumbers = GNStorage::allocAndInit();
        _selectedRowNumbers->setRefersToElements(false);
        _selectedRowNumbers->setElementSize(sizeof(int32_t));
        _selectedRowNumbers->setEncoding(GNStorage::EncodingInt32);
        _selectedRowSet.clear();
        if (_selectedRow != -1)
            storeRow(_selectedRow);
    } else if (!flag && _selectedRowNumbers) {
        _selectedRowNumbers.reset();
        _selectedRowSet.clear();
    }
}

void GNTableView::selectAll()
{
    if (!_selectionEnabled || _numberOfRows == 0)
        return;
    // Clearing the columns and selecting the rows would each notify; inside this bracket they come
    // out as one notification.
    beginSelectionChanges();
    if (_selectedColumns->getCount() > 0)
        deselectAllColumns();
    if (_selectedRowNumbers) {
        // Every row joins the storage in order; the visible part is
        // repainted once rather than row by row.
        for (int32_t row = 0; row < _numberOfRows; ++row)
            if (!_selectedRowSet.count(row))
                storeRow(row);
        _selectedRow = _numberOfRows - 1;
        setNeedsDisplayInRect(getVisibleRect());
        scrollRowVertically(_selectedRow);
        selectionDidChange();
    } else {
        // With single selection "all" comes down to the last row, since one row is the most that
        // can be selected.
        selectRowByExtendingSelection(_numberOfRows - 1, true);
    }
    endSelectionChanges();
    // Sent after the bracket is closed, so that the receiver acts when the selection change has
    // already been announced.
    sendActionForClick(1);
}

void GNTableView::adjustSelectionForRowsChangedAt(int32_t row, int32_t count, int32_t heir)
{
    if (count == 0)
        return;
    // A positive count means rows inserted at row, a negative one rows removed from there. Row 3
    // with count -2 removes 3 and 4, so removedEnd is 5: a selected 6 becomes 4, 4 is lost, and 2
    // stays. Row 3 with count 2 turns a selected 3 into 5.
    int32_t removedEnd = count < 0 ? row - count : row;
    auto moved = [row, count, removedEnd](int32_t selected) {
        if (count > 0)
            return selected >= row ? selected + count : selected;
        if (selected >= removedEnd)
            return selected + count;
        return selected >= row ? -1 : selected;
    };
    bool lost = false;
    if (_selectedRowNumbers) {
        std::vector<int32_t> kept;
        for (int32_t i = 0; i < _selectedRowNumbers->getCount(); ++i) {
            int32_t next = moved(*static_cast<int32_t*>(_selectedRowNumbers->getElementAtIndex(i)));
            if (next == -1)
                lost = true;
            else
                kept.push_back(next);
        }
        // The rows are stored again in their former order, because the last one stored may have to
        // become the main row.
        clearStoredRows();
        for (int32_t selected : kept)
            storeRow(selected);
        // The heir is the row that takes over when a selected row was removed, and it counts in
        // the new numbering, as the rows kept have already been shifted. With -1 nobody takes
        // over.
        if (lost && heir != -1 && !_selectedRowSet.count(heir))
            storeRow(heir);
    }
    if (_selectedRow != -1) {
        int32_t next = moved(_selectedRow);
        lost = lost || next == -1;
        _selectedRow = next;
    }
    if (lost && heir != -1)
        _selectedRow = heir;
    else if (_selectedRow == -1 && storedRowCount() > 0)
        _selectedRow = *static_cast<int32_t*>(_selectedRowNumbers->getLastElement());
    // Rows that were just shifted are still the same rows to the user, so a notification is sent
    // when a selected one was removed and not otherwise.
    if (lost)
        selectionDidChange();
    setNeedsDisplay();
}

void GNTableView::beginSelectionChanges()
{
    // Brackets may be nested; the notification waits for the outermost end. Each begin needs its
    // end, or the notifications stay held back.
    if (_selectionChangeDeferral < 255)
        ++_selectionChangeDeferral;
}

void GNTableView::endSelectionChanges()
{
    // An end without a begin is ignored rather than counted below zero.
    if (_selectionChangeDeferral == 0)
        return;
    --_selectionChangeDeferral;
    if (_selectionChangeDeferral == 0 && _selectionChangePending)
        selectionDidChange();
}

void GNTableView::selectionDidChange()
{
    // Inside a bracket a change is just noted. However many come, the last endSelectionChanges
    // calls this method once more, and that call passes through to the delegate.
    if (_selectionChangeDeferral > 0) {
        _selectionChangePending = true;
        return;
    }
    GNView::selectionDidChange();
    if (_delegate)
        _delegate->tableViewSelectionDidChange(this);
    _selectionChangePending = false;
}

GNList* GNTableView::getSelectedObjects()
{
    GNStorage* rows = getSelectedRows();
    // Null when nothing is selected or no data source exists. Rows for which the source has no
    // object are left out, so the list can be shorter than the selection and its indexes need not
    // match.
    if (rows->getCount() == 0 || !_dataSource)
        return nullptr;
    GNList* objects = GNList::create();
    for (int32_t i = 0; i < rows->getCount(); ++i)
        if (GNObject* object = _dataSource->getObjectForRow(this, *static_cast<int32_t*>(rows->getElementAtIndex(i))))
            objects->addObject(object);
    return objects;
}

void GNTableView::sendActionForClick(int32_t clickCount)
{
    // A double click needs both its action name and its responder; when either is missing it sends
    // the ordinary action like a single click.
    if (clickCount == 2 && _doubleClickActionName && _doubleClickResponder) {
        _doubleClickResponder->performAction(GNAction::createWithName(_doubleClickActionName));
    } else if (_actionName && _responder) {
        GNAction* action = GNAction::createWithName(_actionName);
        action->setSender(this);
        _responder->performAction(action);
    }
}

// --- Keyboard focus --------------------------------------------------------------------------------

void GNTableView::becomeFirstResponder()
{
    // The highlight's color and height depend on being first responder, so the visible part of the
    // selection is drawn again here and when the table resigns.
    if (isSelectionVisible())
        setNeedsDisplayInRect(GNIntersectionRect(getRectOfSelection(), getVisibleRect()));
    GNView::becomeFirstResponder();
}

bool GNTableView::resignFirstResponder()
{
    if (isSelectionVisible())
        setNeedsDisplayInRect(GNIntersectionRect(getRectOfSelection(), getVisibleRect()));
    return GNView::resignFirstResponder();
}

bool GNTableView::acceptsFirstResponder()
{
    // A focused cell takes keys through the table, so the table accepts them without asking the
    // base class.
    if (_focusedRow != -1)
        return true;
    return getRootView() && GNView::acceptsFirstResponder();
}

void GNTableView::focus()
{
    makeFirstResponderOfWindow();
}

void GNTableView::selectNextKeyView()
{
    moveEditingToAdjacentCell(1);
    GNView::selectNextKeyView();
}

void GNTableView::selectPreviousKeyView()
{
    moveEditingToAdjacentCell(-1);
    GNView::selectPreviousKeyView();
}

// --- Events -----------------------------------------------------------------------------------------

bool GNTableView::handleEvent(GNEvent* event)
{
    if (!event)
        return false;
    // The handlers send actions, and a receiver may let go of the table; this reference keeps it
    // alive until the event is done.
    GNRef<GNTableView> keep(this);
    int32_t type = event->getType();
    if (type == GNEventTypeKeyDown || type == GNEventTypeKeyRepeat)
        return handleKey(event);
    if (type == GNEventTypeMouseDown)
        return handleMouseDown(event);
    return GNView::handleEvent(event);
}

void GNTableView::endCellFocus()
{
    // An open editor is finished, not thrown away: its value goes to the data source before the
    // focus is cleared.
    if (_fieldEditor)
        finishEditing();
    _focusedRow = -1;
    _focusedColumn = -1;
    setNeedsDisplay();
}

bool GNTableView::handleKey(GNEvent* event)
{
    int32_t flags = event->getKeyFlags();
    GNString* keys = event->getKeySequence();
    bool isTab = keys && keys->getLength() == 1 && keys->getCharacters()[0] == 9;
    // A focused cell gets the keys first: character 27, Escape, ends the focus, and other keys go
    // to a live copy of the cell's control. Tab, character 9, is left to the code below, so that
    // it can lead on to another cell.
    if (_focusedRow != -1) {
        if (keys && keys->getLength() == 1 && keys->getCharacters()[0] == 27) {
            endCellFocus();
            return true;
        }
        if (!isTab)
            return trackCell(event, _focusedRow, _focusedColumn);
    }
    // Down and Up select the next or previous row; with Shift a
    // multiple-selection table extends the selection by that row.
    int32_t arrows = flags & ~GNKeyFlagShift;
    bool shift = (flags & GNKeyFlagShift) != 0;
    // Shift has been masked out, and the rest has to equal the arrow flag, so an arrow with a
    // further modifier goes to the base class. So does Shift with an arrow when just one row can
    // be selected.
    if (arrows == GNKeyFlagDownArrow && (!shift || _multipleSelectionAllowed)) {
        selectNextRow(shift);
        return true;
    }
    if (arrows == GNKeyFlagUpArrow && (!shift || _multipleSelectionAllowed)) {
        selectPreviousRow(shift);
        return true;
    }
    return GNView::handleEvent(event);
}

bool GNTableView::handleMouseDown(GNEvent* event)
{
    GNPoint point = getRootView() ? convertPointFromScreen(event->getMouseLocation()) : event->getMouseLocation();
    bool shift = (event->getKeyFlags() & GNKeyFlagShift) != 0;
    int32_t clickCount = event->getClickCount();
    bool left = event->getMouseButton() == 1;
    // An open editor or a focused cell is ended before the press is looked at, so the edited value
    // is stored while the editing row and column still name its cell.
    if (_focusedRow != -1 || _fieldEditor)
        endCellFocus();
    if (clickCount == 2 && left) {
        GNTableColumn* column = getColumnAtX(point.x);
        _lastSelectedColumn = column;
        // A double click edits an editable cell. Elsewhere it sets the selection and sends the
        // double-click action, except in a column whose control tracks the mouse: there it goes on
        // below like a single press, so the control gets it.
        if (column && column->isEditable()) {
            editCellAtEvent(event);
            return true;
        }
        if (!column || !column->getDataPrototypeTracksMouseDown()) {
            int32_t row = getRowAtY(point.y);
            if (row != -1 && isRowSelected(row) && shift)
                deselectRow(row);
            else
                selectRowByExtendingSelection(row, shift);
            sendActionForClick(2);
            return true;
        }
    }
    GNRootView* root = getRootView();
    if (left && root && root->getFirstResponder() != this)
        root->makeFirstResponder(this);
    if (_multipleSelectionAllowed && (event->getKeyFlags() & GNKeyFlagControl) && left) {
        // The second control modifier consumes the press: its release ends
        // up below as any other button's event.
        GNEvent* tracked = event;
        while ((tracked = nextTrackingEvent()) && tracked->getType() != GNEventTypeMouseUp) { }
        if (!tracked)
            return true;
        event = tracked;
        left = false;
    }
    if (left) {
        GNTableColumn* column = getColumnAtX(point.x);
        _lastSelectedColumn = column;
        int32_t row = getRowAtY(point.y);
        // The cell's control gets the press when Shift is up, the column tracks the mouse and the
        // delegate does not object. If trackCell declines, the press still selects rows.
        if (!shift && column && row != -1 && column->getDataPrototypeTracksMouseDown()
            && (!_delegate || _delegate->tableViewShouldTrackCellWithMouse(this, row, column))
            && trackCell(event, row, getIndexOfColumn(column)))
            return true;
        trackRows(event, point, shift, clickCount);
        return true;
    }
    // The type is tested because the event may have been replaced by a release above. Button 2 on
    // an unselected row selects that row alone, while on a selected one it leaves a multiple
    // selection as it is.
    if (event->getType() == GNEventTypeMouseDown && event->getMouseButton() == 2) {
        int32_t row = getRowAtY(point.y);
        if (!isRowSelected(row) && row != -1)
            selectRowByExtendingSelection(row, false);
        sendActionForClick(1);
    }
    return GNView::handleEvent(event);
}

void GNTableView::extendRange(int32_t anchor, int32_t& last, int32_t end)
{
    if (end == last || end == -1)
        return;
    // One step may change many rows, and the bracket makes a single notification of it.
    beginSelectionChanges();
    int32_t low = std::min(anchor, end), high = std::max(anchor, end);
    for (int32_t row = low; row <= high; ++row)
        if (!isRowSelected(row))
            selectRowByExtendingSelection(row, true);
    // Rows that the range covered before and has now left are deselected. With anchor 3 and last
    // 7, an end of 5 drops 6 and 7, while an end of 1 selects 1 and 2 and drops 4 to 7.
    for (int32_t row = std::min(anchor, last); row <= std::max(anchor, last); ++row)
        if ((row < low || row > high) && isRowSelected(row))
            deselectRow(row);
    endSelectionChanges();
    last = end;
}

void GNTableView::trackRows(GNEvent* event, GNPoint point, bool shift, int32_t clickCount)
{
    int32_t anchor = getRowAtY(point.y);
    int32_t last = anchor;
    bool handled = false;
    bool isMouseDown = true;
    bool mayDrag = _dragEnabled || _rowReorderingAllowed;
    GNPoint start = point;
    // Runs from the press to the release and fetches the further events itself. The first round
    // handles the press and selects its row, so a drag that begins with a later move already finds
    // that row selected.
    for (GNEvent* current = event; current;) {
        int32_t type = current->getType();
        if (type == GNEventTypeMouseMoved && getRootView())
            point = convertPointFromScreen(current->getMouseLocation());
        // The first move decides: sideways, or in a single-selection table
        // any move, drags the selected rows.
        if (type == GNEventTypeMouseMoved && mayDrag) {
            mayDrag = false;
            GNPoint moved { point.x - start.x, point.y - start.y };
            // A mostly upright move in a table with multiple selection extends the range instead.
            // When startDragOfRows answers true the press is used up, and the method ends without
            // sending a further action.
            if ((std::fabs(moved.x) > std::fabs(moved.y) || !_multipleSelectionAllowed)
                && getRowAtY(start.y) != -1 && startDragOfRows(event, moved))
                return;
        }
        if (!handled) {
            int32_t row = getRowAtY(point.y);
            // A press on one of several selected rows leaves them selected, so that they can be
            // dragged together; with Shift it takes that row out.
            if (row != -1 && (!isRowSelected(row) || storedRowCount() > 1)) {
                if (isMouseDown && isRowSelected(row) && shift)
                    deselectRow(row);
                else if (!isRowSelected(row))
                    selectRowByExtendingSelection(row, shift);
                sendActionForClick(clickCount);
                handled = true;
            }
        }
        if (type == GNEventTypeMouseMoved && _multipleSelectionAllowed && anchor != -1) {
            // A pointer above or below the table counts as its first or last line, so the range
            // can reach the ends: in a table 200 high a y of 260 becomes 199.
            float y = std::clamp(point.y, 0.0f, std::max(0.0f, getBounds().size.height - 1));
            extendRange(anchor, last, getRowAtY(y));
        }
        if (type == GNEventTypeMouseUp)
            break;
        isMouseDown = false;
        current = nextTrackingEvent();
    }
    // One click sends its action once: the loop may have sent it already.
    if (_multipleSelectionAllowed) {
        if (!handled && storedRowCount() > 1)
            sendActionForClick(clickCount);
        return;
    }
    // Reached when the press hit the row already selected or no row at all. In the second case the
    // row is -1 and the selection is cleared.
    if (!handled) {
        int32_t row = getRowAtY(point.y);
        if (!(row != -1 && row == _selectedRow))
            selectRowByExtendingSelection(row, false);
        sendActionForClick(clickCount);
    }
}

// --- Editing ------------------------------------------------------------------------------------------

void GNTableView::editCell(int32_t row, GNTableColumn* column)
{
    // Finishing comes first because it sets the editing row and column to -1; done later it would
    // wipe out the cell chosen here.
    if (_fieldEditor)
        finishEditing();
    int32_t index = -1;
    if (column) {
        index = getIndexOfColumn(column);
    } else {
        // Without a given column the first editable one from the left is taken; if none is
        // editable nothing happens.
        for (int32_t i = 0; i < getNumberOfColumns() && index == -1; ++i)
            if (getColumnAtIndex(i)->isEditable())
                index = i;
    }
    if (index == -1)
        return;
    _editingColumn = index;
    _editingRow = row;
    editCellAtEvent(nullptr);
}

void GNTableView::editCellAtEvent(GNEvent* event)
{
    if (_focusedRow != -1) {
        _focusedRow = -1;
        _focusedColumn = -1;
        setNeedsDisplay();
    }
    if (_fieldEditor)
        finishEditing();
    // With an event the cell under the pointer is edited; without one the row and column that
    // editCell has stored are used.
    if (event) {
        GNPoint point = getRootView() ? convertPointFromScreen(event->getMouseLocation()) : event->getMouseLocation();
        _editingRow = getRowAtY(point.y);
        _editingColumn = getColumnIndexAtX(point.x);
    }
    if (_editingRow == -1 || _editingColumn == -1)
        return;
    GNTableColumn* column = getColumnAtIndex(_editingColumn);
    // A refusal resets the editing cell, so that no later code takes it for one being edited.
    if (_delegate && !_delegate->tableViewShouldEditCellInPlace(this, _editingRow, column)) {
        _editingRow = -1;
        _editingColumn = -1;
        return;
    }
    GNRect frame = getFrameOfCell(_editingRow, _editingColumn);
    // The editor sits a little inside the cell: a cell of 100 by 18 at 0, 0 gives an editor of 96
    // by 14 at 3, 3.
    frame = rectOf(frame.origin.x + 3, frame.origin.y + 3, frame.size.width - 4, frame.size.height - 4);
    _fieldEditor = GNTextField::allocAndInit();
    if (GNFormatter* formatter = column->getFormatter())
        _fieldEditor->setFormatter(formatter);
    _fieldEditor->setObjectValue(getCachedObjectValue(_editingRow, _editingColumn));
    _fieldEditor->setFrame(frame);
    // When the editor sends this action the table receives it as responder, and performAction
    // calls finishEditing.
    _fieldEditor->setActionName(str(kEditingFinishedAction));
    _fieldEditor->setResponder(this);
    _fieldEditor->setBordered(false);
    if (GNControl* prototype = column->getDataPrototype())
        _fieldEditor->setFont(prototype->getEffectiveFont());
    _fieldEditor->setResignsFirstResponderASAP(true);
    _fieldEditor->setForegroundColor(getTextColor());
    addSubview(_fieldEditor);
    invalidateRow(_editingRow);
    _fieldEditor->beginEditingWithSelection(nullptr);
}

void GNTableView::finishEditing()
{
    // The steps below can come back here, for instance when the editor sends its finishing action
    // as it stops. The flag makes such a call return, so the value is stored once.
    if (gFinishingEditing || !_fieldEditor)
        return;
    gFinishingEditing = true;
    FlagReset reset { gFinishingEditing };
    GNRef<GNTableView> keep(this);
    // Holds the editor while the field is emptied further down; without it the last reference
    // could go before the editor is taken out of the view.
    GNRef<GNTextField> editor = _fieldEditor;
    GNObject* value = editor->getObjectValue();
    if (auto* text = dynamic_cast<GNString*>(value)) {
        GNTableColumn* column = getColumnAtIndex(_editingColumn);
        // The user typed text, so the column's formatter turns it into the object the data source
        // expects. A value that is no string, or a column without a formatter, passes through
        // unchanged.
        if (GNFormatter* formatter = column ? column->getFormatter() : nullptr)
            value = formatter->getObjectValueForString(text);
    }
    GNRef<GNObject> kept(value);
    int32_t row = _editingRow;
    // Stored while the editing column is still known; the resets below come after it for that
    // reason.
    setObjectValueOfCell(value, row, _editingColumn);
    editor->stopEditing();
    _fieldEditor.reset();
    editor->removeFromSuperview();
    _editingRow = -1;
    _editingColumn = -1;
    invalidateRow(row);
    // Gives the keyboard back to the table, so the arrow keys move the selection again.
    if (GNRootView* root = getRootView())
        root->makeFirstResponder(this);
}

void GNTableView::setFocusedCell(int32_t row, GNTableColumn* column)
{
    if (_fieldEditor)
        finishEditing();
    _focusedRow = row;
    // A null or unknown column falls back to column 0, so the focused column stays a usable index.
    _focusedColumn = column ? std::max(0, getIndexOfColumn(column)) : 0;
    setNeedsDisplay();
}

bool GNTableView::findAdjacentCell(int32_t direction, int32_t& row, int32_t& column)
{
    int32_t columns = getNumberOfColumns();
    int32_t cells = columns * _numberOfRows;
    // Walks cell by cell and wraps at both ends: in 4 rows of 3 columns the cell after row 3,
    // column 2 is row 0, column 0. The number of steps is that of the cells, so the search ends
    // even if none accepts, and the last one tried is the start.
    for (int32_t step = 0; step < cells; ++step) {
        column += direction;
        if (column >= columns) {
            column = 0;
            row = row + 1 >= _numberOfRows ? 0 : row + 1;
        } else if (column < 0) {
            column = columns - 1;
            row = row - 1 < 0 ? _numberOfRows - 1 : row - 1;
        }
        GNTableColumn* candidate = getColumnAtIndex(column);
        if (candidate->isEditable() && (!_delegate || _delegate->tableViewShouldEditCellInPlace(this, row, candidate)))
            return true;
        if (candidate->getDataPrototypeTracksMouseDown()
            && (!_delegate || _delegate->tableViewShouldTrackCellWithMouse(this, row, candidate)))
            return true;
    }
    return false;
}

void GNTableView::moveEditingToAdjacentCell(int32_t direction)
{
    // An open editor determines the starting cell; the focused cell counts when there is none.
    int32_t row = _fieldEditor ? _editingRow : _focusedRow;
    int32_t column = _fieldEditor ? _editingColumn : _focusedColumn;
    if ((!_fieldEditor && _focusedRow == -1) || row == -1 || getNumberOfColumns() == 0)
        return;
    if (!findAdjacentCell(direction > 0 ? 1 : -1, row, column))
        return;
    GNTableColumn* target = getColumnAtIndex(column);
    // An editable cell opens an editor; one whose control merely tracks the mouse gets the focus,
    // and handleKey then passes it the keys.
    if (target->isEditable())
        editCell(row, target);
    else
        setFocusedCell(row, target);
}

bool GNTableView::trackCell(GNEvent* event, int32_t row, int32_t column)
{
    // A call during tracking takes the live copy away and declines. The outer call notices this,
    // as it tests the copy before removing it.
    if (_isTracking) {
        if (_trackingPrototype) {
            _trackingPrototype->removeFromSuperview();
            _trackingPrototype.reset();
        }
        return false;
    }
    GNTableColumn* tableColumn = getColumnAtIndex(column);
    GNControl* prototype = tableColumn ? tableColumn->getDataPrototype() : nullptr;
    if (!prototype)
        return false;
    bool isMouse = event && event->getType() == GNEventTypeMouseDown;
    if (isMouse) {
        GNPoint point = getRootView() ? convertPointFromScreen(event->getMouseLocation()) : event->getMouseLocation();
        int32_t under = getRowAtY(point.y);
        // The row under the pointer is selected before the control starts, so the selection and
        // the action sent below already refer to it.
        if (under != _selectedRow)
            selectRowByExtendingSelection(under, false);
    }
    // The copy answers to the prototype's responder, not to one of its own:
    // the responder stays out of the archive.
    GNRef<GNResponder> responder(prototype->getResponder());
    prototype->setResponder(nullptr);
    GNObject* copy = nullptr;
    // A live control is needed beside the prototype, which goes on drawing the other cells. It is
    // made by archiving the prototype and reading it back, in the form that the prototype
    // supports.
    if (prototype->supportsKeyValueCoding()) {
        GNKeyValueUnarchiver* reader = GNKeyValueUnarchiver::create();
        reader->allowClassnameAndSubclasses("GNObject");
        copy = reader->getRootObjectForData(GNKeyValueArchiver::create()->getDataForRootObject(prototype));
    } else {
        GNUnarchiver* reader = GNUnarchiver::create();
        reader->allowClassnameAndSubclasses("GNObject");
        copy = reader->getRootObjectForData(GNArchiver::create()->getDataForRootObject(prototype));
    }
    prototype->setResponder(responder);
    auto* live = dynamic_cast<GNControl*>(copy);
    GN_ASSERT_TEXT(live, "_mouseTrackingPrototype");
    // The archive keeps a menu item's title and action, not the arguments it
    // carries beside them (the action pool's action names): a pull-down
    // copy pulls down the prototype's own menu.
    if (auto* pullDown = dynamic_cast<GNPullDownButton*>(prototype); pullDown && pullDown->getMenu())
        if (auto* livePullDown = dynamic_cast<GNPullDownButton*>(live))
            livePullDown->setMenu(pullDown->getMenu());
    _isTracking = true;
    FlagReset reset { _isTracking };
    GNRef<GNTableView> keep(this);
    // The row's own action goes out before the control handles the event. A key has no click count
    // and passes 0, which leads to the ordinary action.
    sendActionForClick(isMouse ? event->getClickCount() : 0);
    _trackingPrototype = live;
    // A prototype with an action keeps it: the copy sends it to the prototype's responder. Without
    // one the copy reports to the table, and performTrackingFinished stores the new value.
    if (prototype->getActionName()) {
        live->setResponder(responder);
    } else {
        live->setActionName(str(kTrackingFinishedAction));
        live->setResponder(this);
    }
    live->setFont(prototype->getFont());
    // The cell is noted before the event is handled, since performTrackingFinished, called from
    // within it, reads the row and column from here.
    _trackingRow = row;
    _trackingColumn = column;
    _trackingRect = getRectOfCell(row, column);
    live->setObjectValue(getCachedObjectValue(row, column));
    live->setFrame(_trackingRect);
    // The delegate prepares the copy just as it prepares the prototype for drawing, so the cell
    // does not change its look when tracking starts.
    if (_delegate)
        _delegate->tableViewWillDisplayCell(this, row, tableColumn, live);
    addSubview(live);
    live->handleEvent(event);
    // The copy may be gone already through a nested call. Otherwise it is removed now, and the
    // cell is drawn by the prototype again.
    if (_trackingPrototype) {
        _trackingPrototype->removeFromSuperview();
        _trackingPrototype.reset();
    }
    setNeedsDisplayInRect(_trackingRect);
    return true;
}

void GNTableView::performTrackingFinished(GNAction* action)
{
    auto* control = dynamic_cast<GNControl*>(action->getSender());
    GN_ASSERT_TEXT(control, "control");
    // The sender is the live copy, so its value is the one the user has just set. The row then
    // becomes the sole selection.
    setObjectValueOfCell(control->getObjectValue(), _trackingRow, _trackingColumn);
    selectRow(_trackingRow);
}

void GNTableView::performAction(GNAction* action)
{
    GNRef<GNTableView> keep(this);
    if (isNamed(action, kStartEditingAction)) {
        // No column is given, so the first editable one of the selected row is edited. An editor
        // already open is left alone.
        if (_selectedRow != -1 && !_fieldEditor)
            editCell(_selectedRow, nullptr);
    } else if (isNamed(action, kSelectAllAction)) {
        selectAll();
    } else if (isNamed(action, kCopyAction) && _assciiExportEnabled) {
        GNString* text = getAsciiExportString();
        // The pasteboard is cleared only when there is text to put there; an empty copy leaves its
        // former content in place.
        if (text->getLength() > 0) {
            GNPasteboard* pasteboard = GNPasteboard::getGeneralPasteboard();
            pasteboard->clearContents();
            pasteboard->setObject(text, str("GNStringPboardType"), 0);
        }
    } else if (isNamed(action, kEditingFinishedAction)) {
        finishEditing();
    } else if (isNamed(action, kTrackingFinishedAction)) {
        performTrackingFinished(action);
    } else {
        GNView::performAction(action);
    }
}

bool GNTableView::validateAction(GNString* actionName)
{
    if (actionName && actionName->isEqualToCString(kSelectAllAction))
        return true;
    // Mirrors performAction: with the export switched off, the copy action is left to the base
    // class in both methods.
    if (actionName && actionName->isEqualToCString(kCopyAction) && _assciiExportEnabled)
        return _selectedRow != -1;
    if (actionName && actionName->isEqualToCString(kStartEditingAction))
        return _selectedRow != -1 && !_fieldEditor;
    return GNView::validateAction(actionName);
}

// --- Dragging rows out -------------------------------------------------------------------------

GNString* GNTableView::getRowsPasteboardType()
{
    return str(kRowsType);
}

int32_t GNTableView::getDropRowAtPoint(GNPoint point)
{
    // The result names a gap, not a row: 0 lies above the first row, and the row count below the
    // last. With row height 18 and pitch 20 a y of 8 gives 17 / 20 and so gap 0, and a y of 12
    // gives 21 / 20 and so gap 1.
    float boundary = (point.y + std::floor(_rowHeight * 0.5f)) / rowPitch();
    // Written as a negation so that a result that is not a number, such as 0 / 0, ends here as
    // well.
    if (!(boundary >= 0))
        return 0;
    // Capped before the cast, because converting a float beyond the range of int32_t is undefined;
    // the row count then limits the result.
    return std::min(_numberOfRows, static_cast<int32_t>(std::min(boundary, 2e9f)));
}

void GNTableView::writeRowsToPasteboard(GNPasteboard* pasteboard)
{
    if (!pasteboard)
        return;
    // The table is written as a handle number, which getOwnRowsRecord turns back into an object to
    // see whether the rows come from the same table.
    GNNumber* sender = pasteboard->getHandleNumberForObject(this);
    if (!sender)
        return;
    // The rows are copied, as getSelectedRows may return the live storage and a later selection
    // change would alter the record.
    GNDictionary* record = GNDictionary::createWithObjectsAndKeys(sender, str(kSenderKey),
        GNStorage::createWithStorage(getSelectedRows()), str(kRowNumbersKey));
    pasteboard->setLocalValueForType(record, str(kRowsType));
    pasteboard->publish();
}

bool GNTableView::startDragOfRows(GNEvent* event, GNPoint pointerMovement)
{
    GNStorage* rows = getSelectedRows();
    GNRect visible = getVisibleRect();
    GNRect dragRect {};
    bool anyVisible = false;
    for (int32_t i = 0; i < rows->getCount(); ++i) {
        GNRect part = GNIntersectionRect(getRectOfRow(*static_cast<int32_t*>(rows->getElementAtIndex(i))), visible);
        if (part.size.width <= 0 || part.size.height <= 0)
            continue;
        // The first visible part starts the rectangle; a union with the empty one would stretch it
        // to the origin.
        dragRect = anyVisible ? GNUnionRect(dragRect, part) : part;
        anyVisible = true;
    }
    if (!anyVisible) {
        GNLog("GNTableView: Ups, no visible rect to drag ?!?!");
        // True tells trackRows to stop, false to go on selecting. True therefore also stands for a
        // drag that could not begin at all.
        return true;
    }
    // A copy, so that the picture shows the rows as they were when the drag began.
    GNRef<GNStorage> draggedRows(GNStorage::createWithStorage(rows));
    GNRef<GNImage> picture = GNImage::allocAndInit();
    picture->initWithSizeAndClear(dragRect.size, 32, true);
    picture->lockFocus();
    if (GNGraphicsContext* context = GNGraphicsContext::getCurrentContext()) {
        // Moves the corner of the visible selection to the picture's origin, so drawRect can go on
        // using table coordinates.
        context->translateBy(-dragRect.origin.x, -dragRect.origin.y);
        for (int32_t i = 0; i < draggedRows->getCount(); ++i) {
            GNRect rowRect = getRectOfRow(*static_cast<int32_t*>(draggedRows->getElementAtIndex(i)));
            GNRect part = GNIntersectionRect(rowRect, visible);
            // Each selected row is drawn by itself, so unselected rows between two selected ones
            // stay empty in the picture.
            if (part.size.width > 0 && part.size.height > 0)
                drawRect(rowRect);
        }
    }
    picture->unlockFocus();
    GNPasteboard* pasteboard = GNPasteboard::getDragPasteboard();
    pasteboard->clearContents();
    if (_rowReorderingAllowed)
        writeRowsToPasteboard(pasteboard);
    // The delegate is asked even if reordering is on, so that it can add data for other receivers.
    // Its refusal stops the drag only when reordering is off.
    bool delegateAgrees = _dragEnabled && _delegate && _delegate->tableViewWriteRowsToPasteboard(this, pasteboard);
    if (!delegateAgrees && !_rowReorderingAllowed)
        return false;
    GNRootView* root = getRootView();
    if (!root)
        return true;
    (void)event;
    GNPoint origin = convertPointToWindow(dragRect.origin);
    GNRef<GNTableView> keep(this);
    // The picture starts where the rows lie, shifted by the distance the pointer had moved before
    // the drag was recognized.
    root->dragPasteboard(picture, origin.x + pointerMovement.x, origin.y + pointerMovement.y, nullptr, pasteboard,
        GNDragOperationGeneric);
    // The drag is over: its handles keep neither this table nor its rows'
    // objects alive any longer.
    pasteboard->clearContents();
    return true;
}

// --- Drops ------------------------------------------------------------------------------------------

GNStorage* GNTableView::getRowsOfRecord(GNDictionary* record)
{
    return record ? dynamic_cast<GNStorage*>(record->getObjectForKey(str(kRowNumbersKey))) : nullptr;
}

GNDictionary* GNTableView::getOwnRowsRecord(GNPasteboard* pasteboard)
{
    auto* record = pasteboard ? dynamic_cast<GNDictionary*>(pasteboard->getOwnLocalValueForType(str(kRowsType)))
                              : nullptr;
    // Row numbers mean something just in the table they come from, so a record written by another
    // table counts as none.
    if (!record || pasteboard->getObjectForHandleNumber(record->getObjectForKey(str(kSenderKey))) != this)
        return nullptr;
    return record;
}

void GNTableView::setDropHighlight(bool flag)
{
    if (_dropHighlight == flag)
        return;
    _dropHighlight = flag;
    if (GNRootView* root = getRootView())
        root->setNeedsDisplay();
    else
        setNeedsDisplay();
}

void GNTableView::showRowDropAt(GNPoint location)
{
    // The point is kept rather than a row; drawDropFeedback works out the gap from it. It draws a
    // line for the value 3 alone, so the feedback is switched to that here.
    _dropPoint = location;
    setDropHighlight(true);
    _dropFeedback = 3;
    setNeedsDisplay();
}

void GNTableView::stopAutoscroll()
{
    _autoscrollStep = 0;
    // The timer is moved out of the member before it is invalidated, so the member is already
    // empty then. A second call finds no timer and does nothing.
    if (GNRef<GNTimer> timer = std::move(_autoscrollTimer))
        timer->invalidate();
}

void GNTableView::autoscrollTick(void* argument)
{
    auto* table = static_cast<GNTableView*>(argument);
    GNRef<GNTableView> keep(table);
    GNRect visible = table->getVisibleRect();
    // Shifts the visible part by one step, then repeats the last hover with the kept info: the
    // table has moved under a pointer that may be standing still. That update also stops the timer
    // when the end is reached.
    visible.origin.y += table->_autoscrollStep;
    table->scrollRectToVisible(visible);
    if (gAutoscrollInfo)
        table->draggingUpdated(gAutoscrollInfo);
}

int32_t GNTableView::draggingEntered(GNDraggingInfo* info)
{
    if (!_dropEnabled && !_rowReorderingAllowed)
        return GNView::draggingEntered(info);
    return draggingUpdated(info);
}

int32_t GNTableView::draggingUpdated(GNDraggingInfo* info)
{
    if (!_dropEnabled && !_rowReorderingAllowed)
        return GNView::draggingUpdated(info);
    if (!info)
        return 0;
    if (info != gAutoscrollInfo) {
        // The new info is retained before the old one is released. When the timer hands the kept
        // info back, nothing changes.
        info->retain();
        if (gAutoscrollInfo)
            gAutoscrollInfo->release();
        gAutoscrollInfo = info;
    }
    GNPoint location = convertPointFromView(info->getDraggingLocation(), nullptr);
    GNRect visible = getVisibleRect();
    float step = 0;
    // The outer 5 units at the top and bottom scroll, as long as there is more to show that way.
    // With 100 to 300 visible, a y of 103 scrolls up by a row height and 297 down, if the table
    // reaches beyond 300.
    if (location.y >= visible.origin.y && location.y < visible.origin.y + 5 && visible.origin.y > 0)
        step = -_rowHeight;
    else if (location.y <= visible.origin.y + visible.size.height
        && location.y > visible.origin.y + visible.size.height - 5
        && getBounds().size.height > visible.origin.y + visible.size.height)
        step = _rowHeight;
    _autoscrollStep = step;
    // One repeating timer serves the whole stay in the edge strips; a change of direction just
    // alters the step it reads.
    if (step != 0 && !_autoscrollTimer) {
        _autoscrollTimer = GNTimer::scheduledTimerWithFunction(&autoscrollTick, this, 0.05, true);
    } else if (step == 0 && _autoscrollTimer) {
        stopAutoscroll();
    }
    int32_t position = getDropRowAtPoint(location);
    GNPasteboard* pasteboard = info->getDraggingPasteboard();
    // A table's own rows are handled here and the delegate is not asked, even if drops are enabled
    // too.
    if (_rowReorderingAllowed)
        if (GNDictionary* record = getOwnRowsRecord(pasteboard))
            return validateRowDrop(info, record);
    if (!_delegate || !_dropEnabled)
        return 0;
    int32_t answer = _delegate->tableViewValidateDrop(this, pasteboard, position);
    // The highlight is switched when the answer changes, as each switch redraws the whole window's
    // content. While it stays on, feedback 3 follows the pointer with a redraw of the table.
    if (answer != 0 && !_dropHighlight) {
        _dropPoint = location;
        setDropHighlight(true);
    } else if (answer == 0 && _dropHighlight) {
        setDropHighlight(false);
    } else if (_dropFeedback == 3) {
        _dropPoint = location;
        setNeedsDisplay();
    }
    return answer;
}

bool GNTableView::wantsPeriodicDraggingUpdates()
{
    return _dropHighlight && _dropFeedback != 3;
}

void GNTableView::draggingExited(GNDraggingInfo* info)
{
    stopAutoscroll();
    forgetAutoscrollInfo();
    setDropHighlight(false);
    if (!_dropEnabled)
        GNView::draggingExited(info);
}

bool GNTableView::prepareForDragOperation(GNDraggingInfo* info)
{
    // The hovering is over once the drop is prepared: a timer left running would go on scrolling
    // the table under it.
    stopAutoscroll();
    forgetAutoscrollInfo();
    if (_dropEnabled || _rowReorderingAllowed)
        return true;
    return GNView::prepareForDragOperation(info);
}

bool GNTableView::performDragOperation(GNDraggingInfo* info)
{
    GNPasteboard* pasteboard = info ? info->getDraggingPasteboard() : nullptr;
    // The same order as in draggingUpdated, so the side that judged the hover also takes the drop.
    if (_rowReorderingAllowed)
        if (GNDictionary* record = getOwnRowsRecord(pasteboard))
            return acceptRowDrop(info, record);
    if (!_dropEnabled)
        return GNView::performDragOperation(info);
    if (_delegate && info) {
        GNPoint location = convertPointFromView(info->getDraggingLocation(), nullptr);
        return _delegate->tableViewAcceptDrop(this, pasteboard, getDropRowAtPoint(location));
    }
    setDropHighlight(false);
    return false;
}

void GNTableView::concludeDragOperation(GNDraggingInfo* info)
{
    forgetAutoscrollInfo();
    if (_dropEnabled || _rowReorderingAllowed)
        setDropHighlight(false);
    else
        GNView::concludeDragOperation(info);
}

int32_t GNTableView::validateRowDrop(GNDraggingInfo* info, GNDictionary* record)
{
    GNPoint location = convertPointFromView(info->getDraggingLocation(), nullptr);
    int32_t position = getDropRowAtPoint(location);
    GNStorage* rows = getRowsOfRecord(record);
    if (rows && rows->getCount() > 0) {
        int32_t first = *static_cast<int32_t*>(rows->getElementAtIndex(0));
        // The gaps directly above and below the dragged row leave it where it is: for row 4 these
        // are 4 and 5. Nothing is offered there, and the line disappears.
        if (position != first && position != first + 1) {
            showRowDropAt(location);
            return GNDragOperationMove;
        }
    }
    setDropHighlight(false);
    return GNDragOperationNone;
}

bool GNTableView::acceptRowDrop(GNDraggingInfo* info, GNDictionary* record)
{
    GNPoint location = convertPointFromView(info->getDraggingLocation(), nullptr);
    int32_t position = getDropRowAtPoint(location);
    GNStorage* rows = getRowsOfRecord(record);
    GN_ASSERT_TEXT(rows, "rows");
    GN_ASSERT_TEXT(rows->getCount() > 0, "rows->getCount() > 0");
    // Nothing could take the rows: the table would silently keep them.
    if (!_dataSource) {
        GNLog("GNTableView: a row-reordering drop needs a data source; the drop is refused");
        return false;
    }
    // The drop comes whatever the last hover answered: rows dropped on
    // their own place stay.
    int32_t first = *static_cast<int32_t*>(rows->getElementAtIndex(0));
    if (position == first || position == first + 1)
        return false;
    // The data source gets the index counted without the moved row: row 1 dropped into gap 4 ends
    // as row 3, since the rows behind it move up by one. Dropped upwards the gap is already the
    // index.
    if (first < position)
        --position;
    GNRef<GNStorage> moved(GNStorage::createWithStorage(rows));
    bool accepted = _dataSource->moveRowsToIndex(this, moved, position);
    // The row is selected at its new place, but only when the data source has really moved it.
    if (accepted)
        selectRow(position);
    return accepted;
}

void GNTableView::drawDropFeedback(GNRect)
{
    GNGraphicsContext* context = GNGraphicsContext::getCurrentContext();
    if (_dropFeedback != 3 || !context || !look())
        return;
    int32_t position = getDropRowAtPoint(_dropPoint);
    float y = rowPitch() * static_cast<float>(position);
    // At the table's edges the line moves one unit inwards, as half of its width of 3 would lie
    // outside otherwise.
    if (position == 0)
        y += 1;
    if (position == _numberOfRows)
        y -= 1;
    GNRect bounds = getBounds();
    context->saveGraphicsState();
    context->setColor(look()->getDraggingDestinationIndicatorColor());
    context->setLineWidth(3);
    context->drawLine(bounds.origin.x, y, bounds.origin.x + bounds.size.width - 1, y);
    context->restoreGraphicsState();
}

// --- Copying -----------------------------------------------------------------------------------------

GNString* GNTableView::getExportRowSeparator()
{
    return str("\n");
}

GNString* GNTableView::getExportColumnSeparator()
{
    return str("\t");
}

GNString* GNTableView::getAsciiExportString()
{
    std::u16string text;
    auto append = [&text](GNString* part) {
        if (part && part->getLength() > 0)
            text.append(part->getCharacters(), static_cast<size_t>(part->getLength()));
    };
    int32_t lastRow = -1;
    GNStorage* rows = getSelectedRows();
    // The rows are stored in the order of selection, so the export finds the largest and walks
    // from 0 up to it. Rows selected as 5 and then 2 are written as 2, 5.
    for (int32_t i = 0; i < rows->getCount(); ++i)
        lastRow = std::max(lastRow, *static_cast<int32_t*>(rows->getElementAtIndex(i)));
    for (int32_t row = 0; row <= lastRow; ++row) {
        if (!isRowSelected(row))
            continue;
        // The separator goes between rows, not after the last one; it is added when there is text
        // before it.
        if (!text.empty())
            append(getExportRowSeparator());
        for (int32_t c = 0; c < getNumberOfColumns(); ++c) {
            if (c > 0)
                append(getExportColumnSeparator());
            if (GNControl* prototype = getColumnAtIndex(c)->getDataPrototype()) {
                // The text is what the column's prototype makes of the value, not the raw object.
                // A column without a prototype adds no text but keeps its separator, so the later
                // columns stay in line.
                prototype->setObjectValue(getCachedObjectValue(row, c));
                append(prototype->getStringValue());
            }
        }
    }
    return GNString::createWithCharacters(text.data(), static_cast<int32_t>(text.size()));
}

// --- Columns by identifier, sorting and geometry --------------------------------------------------

GNTableColumn* GNTableView::getColumnWithIdentifier(GNObject* identifier)
{
    GN_ASSERT_TEXT(identifier, "ident");
    // Visible columns are searched before hidden ones, and the first match is returned.
    for (GNList* list : { _columns.get(), _hiddenColumns.get() })
        for (int32_t i = 0; list && i < list->getCount(); ++i) {
            auto* column = static_cast<GNTableColumn*>(list->getObjectAtIndex(i));
            GNObject* own = column->getGeometryIdentifier();
            if (own && own->isEqual(identifier))
                return column;
        }
    return nullptr;
}

GNList* GNTableView::getSortOrderings(GNDictionary* keysByColumn)
{
    GNList* orderings = GNList::create();
    // The orderings follow the visible columns from left to right, so moving a column changes the
    // order in which they are listed. Columns that are not sorting, or for which the dictionary
    // holds no string, are passed over.
    for (int32_t i = 0; keysByColumn && i < getNumberOfColumns(); ++i) {
        GNTableColumn* column = getColumnAtIndex(i);
        if (!column->isSortingAllowed() || !column->isSorting())
            continue;
        auto* key = dynamic_cast<GNString*>(keysByColumn->getObjectForKeyIdenticalTo(column));
        if (!key)
            continue;
        GNSortOrdering* ordering = GNSortOrdering::createWithKeyAndDirection(key, column->getSortOrderDirection());
        if (column->shouldUseFormatterToSort())
            if (GNFormatter* formatter = column->getFormatter())
                ordering->setComparisonObject(formatter);
        orderings->addObject(ordering);
    }
    return orderings;
}

GNObject* GNTableView::getGeometry()
{
    GNDictionary* geometry = GNDictionary::create();
    const std::pair<GNList*, const char*> lists[] = { { _hiddenColumns, "hiddenColumns" }, { _columns, "columns" } };
    for (const auto& [list, name] : lists) {
        // An empty list gets no entry, and setGeometry reads a missing entry as a list that names
        // no column.
        if (!list || list->getCount() == 0)
            continue;
        GNList* geometries = GNList::create();
        for (int32_t i = 0; i < list->getCount(); ++i)
            geometries->addObject(static_cast<GNTableColumn*>(list->getObjectAtIndex(i))->getGeometry());
        geometry->setObjectForKey(geometries, str(name));
    }
    return geometry;
}

void GNTableView::setGeometry(GNObject* geometry)
{
    if (!geometry || !geometry->isMemberOfClassWithName("GNDictionary"))
        return;
    auto* dictionary = static_cast<GNDictionary*>(geometry);
    auto columnsNamedIn = [this, dictionary](const char* key) {
        GNList* named = GNList::create();
        auto* entries = dynamic_cast<GNList*>(dictionary->getObjectForKey(str(key)));
        for (int32_t i = 0; entries && i < entries->getCount(); ++i) {
            auto* entry = dynamic_cast<GNDictionary*>(entries->getObjectAtIndex(i));
            GNObject* identifier = entry ? entry->getObjectForKey(str("identifier")) : nullptr;
            GNTableColumn* column = identifier ? getColumnWithIdentifier(identifier) : nullptr;
            // A column is named once: a repeated name would show it twice.
            if (!column || named->getIndexOfObjectIdenticalTo(column) >= 0)
                continue;
            column->setGeometry(entry);
            named->addObject(column);
        }
        return named;
    };
    // Both lists are put together in full before the table's own are changed, as the columns are
    // looked up in those by identifier. The references keep the columns alive while the table's
    // lists are emptied.
    GNRef<GNList> hidden(columnsNamedIn("hiddenColumns"));
    GNRef<GNList> visible(columnsNamedIn("columns"));
    // A column both lists name shows.
    for (int32_t i = 0; i < visible->getCount(); ++i)
        if (hidden->getIndexOfObjectIdenticalTo(visible->getObjectAtIndex(i)) >= 0)
            hidden->removeObjectIdenticalTo(visible->getObjectAtIndex(i));
    // Visible columns that neither list names stay visible, behind the named ones. With A, B and C
    // visible and D hidden, a geometry that shows C and hides A gives C, B visible and A, D
    // hidden.
    for (int32_t i = 0; i < _columns->getCount(); ++i) {
        GNObject* column = _columns->getObjectAtIndex(i);
        if (hidden->getIndexOfObjectIdenticalTo(column) < 0 && visible->getIndexOfObjectIdenticalTo(column) < 0)
            visible->addObject(column);
    }
    // A hidden column that neither list names would drop out of the table.
    for (int32_t i = 0; i < _hiddenColumns->getCount(); ++i) {
        GNObject* column = _hiddenColumns->getObjectAtIndex(i);
        if (hidden->getIndexOfObjectIdenticalTo(column) < 0 && visible->getIndexOfObjectIdenticalTo(column) < 0)
            hidden->addObject(column);
    }
    _hiddenColumns->removeAllObjects();
    _hiddenColumns->addObjectsFromList(hidden);
    _columns->removeAllObjects();
    _columns->addObjectsFromList(visible);
    _selectedColumns->removeAllObjects();
    // The data source hears of the new columns before the reload asks it for rows.
    notifyColumnsDidChange();
    _columnLayoutChanged = true;
    reloadData();
    setNeedsDisplay();
    if (GNTableHeaderView* header = getHeaderView())
        header->setNeedsDisplay();
}

// --- The interface editor's operations --------------------------------------------------------------

void GNTableView::_editNumberOfColumns(int32_t count)
{
    // At least one column remains: a count below 1 is ignored.
    if (count < 1)
        return;
    while (getNumberOfColumns() < count) {
        GNTableColumn* column = GNTableColumn::create();
        column->setTitle(str("Column"));
        column->setWidth(50);
        // The notice precedes the change, so whoever records it still sees the former list. The
        // same order holds for the removal below.
        notifyWillAddObjectToRelationshipForKey(column, str("columns"));
        _columns->addObject(column);
        column->setTableView(this);
        _columnLayoutChanged = true;
        reloadData();
        setNeedsDisplay();
    }
    // Columns go from the right end, so those at the left keep their index.
    while (getNumberOfColumns() > count) {
        GNTableColumn* column = getColumnAtIndex(getNumberOfColumns() - 1);
        notifyWillRemoveObjectFromRelationshipForKey(column, str("columns"));
        removeTableColumn(column);
    }
    // Posted when idle and merged by name and sender, so several changes in a row lead to one
    // notification.
    GNNotificationCenter::getDefaultCenter()->postNotification(str("GNUIDTableViewRequiresPopulationNotification"),
        this, GNDictionary::createWithObjectsAndKeys(this, str("tableView")), GNPostWhenIdle,
        GNCoalesceOnName | GNCoalesceOnSender);
}

GNPerformResult GNTableView::performSelectorWithArguments(const char* selector, GNInvocationArguments* arguments)
{
    auto argument = [arguments](const char* typeName) {
        return GNGetTypedMethodInvocationArgumentPointerAtIndex(typeName, 1, arguments);
    };
    auto flag = [&argument]() { return *static_cast<const bool*>(argument("bool")); };
    // Each announces the new value to the editing context before it is set.
    auto announce = [this](GNNumber* value, const char* key) { notifyWillSetRelationshipForKey(value, str(key)); };
    // A null selector becomes an empty name, matches none of the cases and goes to the base class.
    std::string_view name = selector ? selector : "";
    if (name == "_editNumberOfColumns") {
        _editNumberOfColumns(*static_cast<const int32_t*>(argument("int")));
    } else if (name == "_editShowsHeaderView") {
        // The argument is read before the announcement, and the new value takes effect after it.
        // The operations that set something answer 0; the queries at the end answer with their
        // value.
        bool value = flag();
        announce(GNNumber::createWithBool(value), "showsHeaderView");
        setShowsHeaderView(value);
    } else if (name == "_editColumnResizingAllowed") {
        bool value = flag();
        announce(GNNumber::createWithBool(value), "columnResizingAllowed");
        _columnResizingAllowed = value;
    } else if (name == "_editColumnReorderingAllowed") {
        bool value = flag();
        announce(GNNumber::createWithBool(value), "columnReorderingAllowed");
        _columnReorderingAllowed = value;
    } else if (name == "_editColumnHidingAllowed") {
        bool value = flag();
        announce(GNNumber::createWithBool(value), "columnHidingAllowed");
        _columnHidingAllowed = value;
    } else if (name == "_editAssciiExportEnabled") {
        bool value = flag();
        announce(GNNumber::createWithBool(value), "assciiExportEnabled");
        _assciiExportEnabled = value;
    } else if (name == "_editDropFeedback") {
        int32_t value = *static_cast<const int32_t*>(argument("int"));
        announce(GNNumber::createWithInt(value), "dropFeedback");
        _dropFeedback = value;
    } else if (name == "_editRowReorderingAllowed") {
        bool value = flag();
        announce(GNNumber::createWithBool(value), "rowReorderingAllowed");
        _rowReorderingAllowed = value;
    } else if (name == "getNumberOfColumns") {
        return GNPerformResult::handledWithAnswer(getNumberOfColumns());
    } else if (name == "showsHeaderView") {
        return GNPerformResult::handledWithAnswer(getHeaderView() != nullptr);
    } else {
        return GNView::performSelectorWithArguments(selector, arguments);
    }
    return GNPerformResult::handledWithAnswer(0);
}
