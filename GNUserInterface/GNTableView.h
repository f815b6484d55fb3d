#pragma once

#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"
#include "GNUserInterface/GNView.h"

#include <cstdint>
#include <unordered_set>
#include <vector>

class GNColor;
class GNControl;
class GNFont;
class GNList;
class GNMenu;
class GNDictionary;
class GNDraggingInfo;
class GNPasteboard;
class GNTimer;
class GNStorage;
class GNTableColumn;
class GNTableHeaderView;
class GNTableView;
class GNTextField;

// What a table asks for its rows: a controller mixes it in and hands itself
// to setDataSource. The table keeps no reference.
class GNTableViewDataSource {
public:
    virtual ~GNTableViewDataSource() = default;
    virtual int32_t getNumberOfRows(GNTableView* table);
    // Null leaves the cell unloaded: it is asked again at its next drawing.
    virtual GNObject* getObjectValue(GNTableView* table, int32_t row, GNTableColumn* column);
    // A cell edited in place or changed by its tracking prototype.
    virtual void setObjectValue(GNTableView* table, GNObject* value, int32_t row, GNTableColumn* column);
    // After a column's sort state changed or the header view moved a column.
    virtual void tableViewColumnsDidChange(GNTableView* table);
    virtual GNObject* getObjectForRow(GNTableView* table, int32_t row);
    // A row-reordering drop: move the rows (in the order they were
    // selected) to the index counted after they are taken out. True when
    // they moved.
    virtual bool moveRowsToIndex(GNTableView* table, GNStorage* rows, int32_t index);
};

// What a table asks of its delegate; every answer has a default, so a
// delegate overrides only what it decides. The table keeps no reference.
class GNTableViewDelegate {
public:
    virtual ~GNTableViewDelegate() = default;
    // After the prototype received the cell's value, frame, font and colour.
    virtual void tableViewWillDisplayCell(GNTableView* table, int32_t row, GNTableColumn* column,
        GNControl* prototype);
    virtual bool tableViewShouldEditCellInPlace(GNTableView* table, int32_t row, GNTableColumn* column);
    virtual bool tableViewShouldTrackCellWithMouse(GNTableView* table, int32_t row, GNTableColumn* column);
    virtual void tableViewSelectionDidChange(GNTableView* table);
    // A band of the cell (3 short of its top and bottom) in the colour.
    virtual GNColor* tableViewGetBackgroundColor(GNTableView* table, int32_t row, GNTableColumn* column);
    virtual GNColor* tableViewGetTextColor(GNTableView* table, int32_t row, GNTableColumn* column);
    // Row -1 outside the rows; null falls back to the table's own menu.
    virtual GNMenu* tableViewGetContextMenu(GNTableView* table, int32_t row);
    // A drag of the selected rows starts: the delegate writes its data and
    // answers whether the drag may start.
    virtual bool tableViewWriteRowsToPasteboard(GNTableView* table, GNPasteboard* pasteboard);
    // A drop at the row boundary (0 above the first row, the number of rows
    // below the last): the drag operation it would take, 0 for none.
    virtual int32_t tableViewValidateDrop(GNTableView* table, GNPasteboard* pasteboard, int32_t row);
    virtual bool tableViewAcceptDrop(GNTableView* table, GNPasteboard* pasteboard, int32_t row);
};

// Rows of values in columns. The table holds no data of its own: it asks
// its data source for the number of rows and for each visible cell's value
// (once: answers are cached per column and row until the next load), and
// draws every cell of a column through the column's one data prototype.
// Rows are selected with the mouse and the arrow keys (one or, when
// allowed, several; the selected rows keep the order they were selected
// in), edited in place with a text field, or handed to a live copy of a
// tracking prototype (check boxes, pop-ups). A table sits as the document
// view of a scroll view whose horizontal ruler is its GNTableHeaderView.
// User-interface thread only.
class GNTableView : public GNView {
    GN_DECLARE_CLASS(GNTableView)
public:
    // The value function consulted when no data source is set.
    using ValueFunction = GNObject* (*)(GNTableView* table, int32_t row, int32_t column, GNObject* context);

    GNTableView();
    ~GNTableView() override;

    // For tables constructed afterwards; 18 until set.
    static void setDefaultRowHeight(float height);
    // The one empty string that stands for a cell not loaded yet; compare
    // by identity.
    static GNString* getNotLoadedPlaceholder();
    // The posted name after every reload.
    static GNString* getNeedsLoadingNotificationName();

    // --- Data source and delegate ---------------------------------------------------
    // Kept only when the object mixes in the interface; not retained.
    void setDataSource(GNObject* dataSource);
    GNObject* getDataSource() { return _dataSourceObject.get(); }
    void setDelegate(GNObject* delegate);
    GNObject* getDelegate() { return _delegateObject.get(); }
    // The context is retained.
    void setValueFunction(ValueFunction function, GNObject* context);

    // --- Columns ------------------------------------------------------------------
    void addTableColumn(GNTableColumn* column);
    // A new column of the title and width, added. Autoreleased.
    GNTableColumn* addColumnWithIdentifier(GNString* title, float width);
    void removeTableColumn(GNTableColumn* column);
    GNTableColumn* getColumnAtIndex(int32_t index);
    int32_t getNumberOfColumns();
    int32_t getIndexOfColumn(GNObject* column);
    // A new list: the visible columns, then the hidden ones.
    GNList* getAllColumns();
    GNList* getHiddenColumns() { return _hiddenColumns; }
    // Moves a visible column to another index; the data source is not told.
    void moveColumn(int32_t from, int32_t to);
    void hideColumn(GNTableColumn* column);
    // A hidden column comes back at the index (clamped to the columns).
    void showColumnAtIndex(GNTableColumn* column, int32_t index);
    // The columns' sort state or order changed: the data source hears of it.
    void notifyColumnsDidChange();
    // The visible or hidden column whose geometry identifier equals it.
    GNTableColumn* getColumnWithIdentifier(GNObject* identifier);
    // For each visible sorting column whose object is a key of the
    // dictionary, an ordering by the key it maps to. Autoreleased.
    GNList* getSortOrderings(GNDictionary* keysByColumn);
    void setColumnResizingAllowed(bool flag) { _columnResizingAllowed = flag; }
    bool isColumnResizingAllowed() const { return _columnResizingAllowed; }
    void setColumnReorderingAllowed(bool flag) { _columnReorderingAllowed = flag; }
    bool isColumnReorderingAllowed() const { return _columnReorderingAllowed; }
    void setColumnHidingAllowed(bool flag) { _columnHidingAllowed = flag; }
    bool isColumnHidingAllowed() const { return _columnHidingAllowed; }
    void setColumnSelectionEnabled(bool flag) { _isColumnSelectionEnabled = flag; }
    bool isColumnSelectionEnabled() const { return _isColumnSelectionEnabled; }

    // --- Geometry ------------------------------------------------------------------
    // "columns" and "hiddenColumns": the columns' geometries, each list only
    // when it has a column. Autoreleased.
    GNObject* getGeometry() override;
    // Rebuilds both lists from the names a GNDictionary gives (unknown
    // identifiers are left out); visible columns it does not name follow in
    // their order.
    void setGeometry(GNObject* geometry) override;
    float getRowHeight() const { return _rowHeight; }
    void setRowHeight(float height);
    void setDrawsHorizontalGrid(bool flag);
    void setDrawsVerticalGrid(bool flag);
    void setIntercellSpacing(GNSize spacing);
    GNSize getIntercellSpacing() const { return _intercellSpacing; }
    void setAutoresizesAllColumnsToFit(bool flag) { _autoresizesAllColumnsToFit = flag; }
    // Fits the columns to the clip view's width one unit at a time, column
    // after column, within each column's limits.
    void sizeColumnsToFit();
    GNRect getRectOfRow(int32_t row);
    virtual GNRect getRectOfCell(int32_t row, int32_t column);
    // -1 outside the rows.
    int32_t getRowAtY(float y);
    int32_t getColumnIndexAtX(float x);
    GNTableColumn* getColumnAtX(float x);
    float getTotalColumnWidth();
    // The scroll view's horizontal ruler when it is a table header view.
    GNTableHeaderView* getHeaderView();
    void setShowsHeaderView(bool flag);
    GNColor* getBackgroundColor();
    GNColor* getTextColor();

    // --- Loading -------------------------------------------------------------------------
    int32_t getNumberOfRows() const { return _numberOfRows; }
    // Drops every cached value; selected rows beyond the end leave the
    // selection (announced once).
    void setNumberOfRows(int32_t count);
    void setResponder(GNResponder* responder);
    void setActionName(GNString* name);
    void setDoubleClickResponder(GNResponder* responder);
    void setDoubleClickActionName(GNString* name);

    // --- Selection -------------------------------------------------------------------
    void selectRow(int32_t row);
    void selectRowByExtendingSelection(int32_t row, bool extend);
    void deselectRow(int32_t row);
    void deselectAll();
    // Constant time: a set beside the ordered rows answers.
    bool isRowSelected(int32_t row);
    int32_t getSelectedRow() const { return _selectedRow; }
    // The rows in the order they were selected: the storage itself, or a
    // temporary one holding the one selected row.
    GNStorage* getSelectedRows();
    bool isSelectionVisible();
    GNRect getRectOfSelection();
    void selectColumn(GNTableColumn* column);
    void selectColumnByExtendingSelection(GNTableColumn* column, bool extend);
    void deselectAllColumns();
    GNList* getSelectedColumns() { return _selectedColumns; }
    GNTableColumn* getLastSelectedColumn() { return _lastSelectedColumn.get(); }
    // Down and Up; with extend a multiple-selection table adds the row.
    void selectNextRow(bool extend = false);
    void selectPreviousRow(bool extend = false);
    void scrollRowToVisible(int32_t row);
    void scrollRowsToVisible(int32_t firstRow, int32_t count);
    void setSelectionEnabled(bool flag) { _selectionEnabled = flag; }
    void setMultipleSelectionAllowed(bool flag);
    bool isMultipleSelectionAllowed() const { return _multipleSelectionAllowed; }
    // Every row not selected yet joins the selection; announced once.
    void selectAll();
    // Rows were inserted at the row (count > 0) or removed from it (count <
    // 0): the selected rows after them move along, in their selection
    // order; removed selected rows leave the selection and the heir row
    // (unless -1) joins it instead. Call before setNumberOfRows.
    void adjustSelectionForRowsChangedAt(int32_t row, int32_t count, int32_t heir);
    // The cell is asked again at its next drawing.
    void forgetCachedValue(int32_t row, int32_t column);

    // --- Dragging, dropping and copying -----------------------------------------------------
    static GNString* getRowsPasteboardType();  // "GNTableViewRowsPBoardType"
    void setDragEnabled(bool flag) { _dragEnabled = flag; }
    bool isDragEnabled() const { return _dragEnabled; }
    void setDropEnabled(bool flag) { _dropEnabled = flag; }
    bool isDropEnabled() const { return _dropEnabled; }
    void setRowReorderingAllowed(bool flag) { _rowReorderingAllowed = flag; }
    bool isRowReorderingAllowed() const { return _rowReorderingAllowed; }
    void setAssciiExportEnabled(bool flag) { _assciiExportEnabled = flag; }
    bool isAssciiExportEnabled() const { return _assciiExportEnabled; }
    // 3 draws an insertion line between rows while a drag hovers.
    void setDropFeedback(int32_t feedback) { _dropFeedback = feedback; }
    int32_t getDropFeedback() const { return _dropFeedback; }
    bool isDropHighlighted() const { return _dropHighlight; }
    void setDropHighlight(bool flag);
    // Where the drag last hovered, in table coordinates.
    GNPoint getDropPoint() const { return _dropPoint; }
    // Shows the insertion line at the location: the drop point, the
    // highlight and feedback 3.
    void showRowDropAt(GNPoint location);
    // The row boundary nearest to the point: 0 above the first row up to
    // the number of rows below the last.
    int32_t getDropRowAtPoint(GNPoint point);
    // The selected rows, every row from 0 to the last in row order, cells
    // through their column's prototype: "\t" between cells, "\n" between
    // rows. Autoreleased.
    GNString* getAsciiExportString();
    // Starts a drag of the selected rows from the mouse-down event;
    // false when no drag started.
    bool startDragOfRows(GNEvent* event, GNPoint pointerMovement);

    // --- Editing --------------------------------------------------------------------------
    // Null edits the first editable column.
    void editCell(int32_t row, GNTableColumn* column);
    void editCellAtEvent(GNEvent* event);
    // Hands the editor's value (through the column's formatter) to the data
    // source and removes the editor.
    void finishEditing();
    GNTextField* getFieldEditor() { return _fieldEditor; }
    int32_t getEditingRow() const { return _editingRow; }
    int32_t getEditingColumn() const { return _editingColumn; }
    void setFocusedCell(int32_t row, GNTableColumn* column);
    // A live copy of the column's prototype handles the event in the cell.
    bool trackCell(GNEvent* event, int32_t row, int32_t column);
    // The row of the cell tracked last: the one a prototype's action acts on.
    int32_t getTrackingRow() const { return _trackingRow; }

    // --- Overridable steps ---------------------------------------------------------------------
    virtual void drawCell(GNControl* prototype, GNRect rect, int32_t column, int32_t row);
    // The rectangle less 3 at the top and 3 at the bottom.
    virtual void drawRowBackground(GNRect rect, GNColor* color);
    virtual void sendActionForClick(int32_t clickCount);
    virtual void drawGrid(int32_t row, float y);
    virtual GNObject* getCachedObjectValue(int32_t row, int32_t column);
    // What fills an empty cache entry: the data source's value, else the
    // value function's.
    virtual GNObject* getUncachedObjectValue(int32_t row, int32_t column);
    virtual void reloadData();
    virtual void setObjectValueOfCell(GNObject* value, int32_t row, int32_t column);
    virtual GNRect getFrameOfCell(int32_t row, int32_t column);
    virtual float getMinimumWidthOfColumn(int32_t column);
    virtual float getMaximumWidthOfColumn(int32_t column);
    // Selection changes between these two are announced once, at the end.
    virtual void beginSelectionChanges();
    virtual void endSelectionChanges();
    virtual GNColor* getBackgroundColorOfCell(int32_t row, int32_t column);
    virtual GNColor* getTextColorOfCell(int32_t row, int32_t column);
    virtual GNFont* getFontForCell(int32_t row, int32_t column);
    virtual void moveEditingToAdjacentCell(int32_t direction);
    virtual void drawDropFeedback(GNRect dirty);
    // The rows record: this table and its selected rows, as handles of the
    // pasteboard, in its local store.
    virtual void writeRowsToPasteboard(GNPasteboard* pasteboard);
    // A drag of this table's own rows hovering at the info's location.
    virtual int32_t validateRowDrop(GNDraggingInfo* info, GNDictionary* record);
    virtual bool acceptRowDrop(GNDraggingInfo* info, GNDictionary* record);
    virtual GNString* getExportRowSeparator();
    virtual GNString* getExportColumnSeparator();

    // --- The view's operations -------------------------------------------------------------
    void drawRect(GNRect rect) override;
    // With rows, it fills what it draws with its background colour.
    bool isOpaque() override;
    void enclosingClipViewDidResize() override;
    GNSize getScrollIncrement() override;
    GNMenu* getContextMenuForPoint(GNPoint point) override;
    void localize(GNLocale* locale) override;
    bool acceptsMouseMoved() override;
    bool handleEvent(GNEvent* event) override;
    void performAction(GNAction* action) override;
    bool validateAction(GNString* actionName) override;
    void becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool acceptsFirstResponder() override;
    void focus() override;
    void selectNextKeyView() override;
    void selectPreviousKeyView() override;
    GNList* getSelectedObjects() override;
    void selectionDidChange() override;
    void disconnect() override;
    void awakeFromCoder(GNObject* coder) override;
    int32_t draggingEntered(GNDraggingInfo* info) override;
    int32_t draggingUpdated(GNDraggingInfo* info) override;
    bool wantsPeriodicDraggingUpdates() override;
    void draggingExited(GNDraggingInfo* info) override;
    bool prepareForDragOperation(GNDraggingInfo* info) override;
    bool performDragOperation(GNDraggingInfo* info) override;
    void concludeDragOperation(GNDraggingInfo* info) override;
    // The interface editor's operations by name.
    GNPerformResult performSelectorWithArguments(const char* selector, GNInvocationArguments* arguments) override;
    void _editNumberOfColumns(int32_t count);

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    float rowPitch() const { return _rowHeight + _intercellSpacing.height; }
    void rebuildCaches();
    void invalidateRow(int32_t row);
    void scrollRowVertically(int32_t row);
    void storeRow(int32_t row);
    void unstoreRowAt(int32_t index);
    void clearStoredRows();
    int32_t storedRowCount();
    bool handleMouseDown(GNEvent* event);
    bool handleKey(GNEvent* event);
    void trackRows(GNEvent* event, GNPoint point, bool shift, int32_t clickCount);
    void extendRange(int32_t anchor, int32_t& last, int32_t end);
    void performTrackingFinished(GNAction* action);
    void endCellFocus();
    GNColor* highlightColor();
    // The drag pasteboard's rows record when this table wrote it: from this
    // table, in this program's own drag.
    GNDictionary* getOwnRowsRecord(GNPasteboard* pasteboard);
    void stopAutoscroll();
    static void autoscrollTick(void* table);
    // The rows of the record's "selectedRowNumbers", or null.
    static GNStorage* getRowsOfRecord(GNDictionary* record);
    bool findAdjacentCell(int32_t direction, int32_t& row, int32_t& column);

    GNRef<GNList> _columns;
    float _rowHeight = 18;
    bool _drawsHorizontalGrid = true;
    bool _drawsVerticalGrid = false;
    GNSize _intercellSpacing { 0, 1 };
    // One vector per visible column, one entry per row: null until loaded.
    std::vector<std::vector<GNRef<GNObject>>> _rowCaches;
    int32_t _numberOfRows = 0;
    bool _columnLayoutChanged = true;
    ValueFunction _valueFunction = nullptr;
    GNRef<GNObject> _valueContext;
    bool _autoresizesAllColumnsToFit = true;
    // The selected rows in selection order, only while multiple selection
    // is allowed, and the same rows as a set for the membership test.
    GNRef<GNStorage> _selectedRowNumbers;
    std::unordered_set<int32_t> _selectedRowSet;
    int32_t _selectedRow = -1;
    bool _selectionEnabled = true;
    bool _multipleSelectionAllowed = false;
    GNRef<GNString> _actionName;
    GNResponderReference _responder { this };
    int32_t _trackingRow = -1;
    int32_t _trackingColumn = -1;
    GNRef<GNControl> _trackingPrototype;
    GNRect _trackingRect { { 0, 0 }, { 0, 0 } };
    bool _isTracking = false;
    bool _dragEnabled = false;
    GNWeak<GNObject> _delegateObject;
    GNTableViewDelegate* _delegate = nullptr;
    GNWeak<GNObject> _dataSourceObject;
    GNTableViewDataSource* _dataSource = nullptr;
    GNRef<GNTextField> _fieldEditor;
    int32_t _editingRow = -1;
    int32_t _editingColumn = -1;
    GNResponderReference _doubleClickResponder { this };
    GNRef<GNString> _doubleClickActionName;
    bool _dropEnabled = false;
    bool _columnResizingAllowed = true;
    bool _columnReorderingAllowed = false;
    bool _columnHidingAllowed = false;
    bool _rowReorderingAllowed = false;
    bool _assciiExportEnabled = false;
    GNRef<GNList> _hiddenColumns;
    int32_t _dropFeedback = 1;
    int32_t _focusedRow = -1;
    int32_t _focusedColumn = -1;
    bool _selectionChangePending = false;
    uint8_t _selectionChangeDeferral = 0;
    bool _isColumnSelectionEnabled = false;
    GNRef<GNList> _selectedColumns;
    GNWeak<GNTableColumn> _lastSelectedColumn;
    GNRef<GNColor> _gridColor;  // made once: the grid is stroked for every row drawn
    bool _dropHighlight = false;
    GNPoint _dropPoint { 0, 0 };
    GNRef<GNTimer> _autoscrollTimer;
    float _autoscrollStep = 0;
};
