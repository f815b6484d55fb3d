#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNView.h"

#include <cstdint>

class GNBrowser;
class GNBrowserColumn;
class GNColor;
class GNControl;
class GNDictionary;
class GNList;
class GNPasteboard;
class GNScrollView;

// What a browser asks for its tree; every answer has a default.
class GNBrowserDataSource {
public:
    virtual ~GNBrowserDataSource() = default;
    // The children of the item (null: the root's). A null answer is asked
    // again next time; a list is kept until the browser loads column 0.
    virtual GNList* browserGetChildren(GNBrowser* browser, GNObject* item);
    // What the item's cell shows; "Item" by default.
    virtual GNObject* browserGetObjectValue(GNBrowser* browser, GNObject* item);
    // Whether the item opens a column; by default whether its children list
    // is not empty.
    virtual bool browserItemHasChildren(GNBrowser* browser, GNObject* item);
    virtual void browserWillDisplayCell(GNBrowser* browser, GNObject* item, GNControl* dataField);
    // A drag of a column's selected items starts: write them and answer
    // whether the drag may start.
    virtual bool browserWriteItemsToPasteboard(GNBrowser* browser, GNList* items, GNPasteboard* pasteboard);
    // With resizable columns: the width of the column of the item (200).
    virtual float browserGetColumnWidth(GNBrowser* browser, GNObject* item);
    virtual void browserColumnWidthDidChange(GNBrowser* browser, GNObject* item, float width);
    // -1: the browser's own row height.
    virtual float browserGetRowHeight(GNBrowser* browser, GNObject* item);
};

// A tree of items shown as columns side by side: column 0 lists the root's
// children, and selecting an item with children opens a column with them
// to its right. The columns sit in a document view that the browser's
// scroll view scrolls sideways. Left and Right walk up and down the
// selected path, Up and Down move in the last column. The browser keeps
// its data source (retained) and the children lists it was given until
// column 0 is loaded again. User-interface thread only.
class GNBrowser : public GNView {
    GN_DECLARE_CLASS(GNBrowser)
public:
    // Retained when it mixes in the interface; else none.
    void setDataSource(GNObject* dataSource);
    GNObject* getDataSource() { return _dataSourceObject; }

    // Removes every column, forgets the children lists and shows the root's.
    void loadColumnZero();
    GNList* getChildrenOfItem(GNObject* item);
    GNObject* getValueOfItem(GNObject* item);
    bool itemHasChildren(GNObject* item);
    GNList* getColumns() { return _columns; }
    GNBrowserColumn* getColumnAtIndex(int32_t index);
    GNBrowserColumn* getLastColumn();
    // For each column with a selected row, its item there. Autoreleased.
    GNList* getSelectionPath();
    // The last column's selected items, else the column's before it.
    GNList* getSelectedItems();
    // The only selected item, or null.
    GNObject* getSelectedItem();
    // Shows the path (items from column 0 on): keeps the columns that show
    // it already, opens the rest and selects its items. An empty path leaves
    // column 0 without selection.
    void setPath(GNList* items);
    void selectItem(GNObject* item);
    int32_t getIndexOfItem(GNObject* item);
    void redisplayItem(GNObject* item);
    void setRowHeight(float height);
    float getRowHeight() const { return _rowHeight; }
    void setDragEnabled(bool flag);
    void setBordered(bool flag);
    void setColumnsResizable(bool flag);
    bool areColumnsResizable() const { return _columnsResizable; }
    void setActionName(GNString* name);
    void setResponder(GNResponder* responder);
    void setDoubleClickActionName(GNString* name);
    void setDoubleClickResponder(GNResponder* responder);
    GNRect getRectOfColumn(int32_t index);
    GNScrollView* getScrollView() { return _scrollView; }

    // --- Overridable steps -------------------------------------------------------------
    // One data field for every column of the program.
    virtual GNControl* getDefaultColumnClass();
    virtual bool prototypesTrackMouse();
    virtual GNColor* getBackgroundColor();
    virtual void willDisplayItem(GNObject* item, GNControl* dataField, GNBrowserColumn* column);
    void tile() override;
    virtual void scrollToLastColumn();
    virtual void scrollColumnToVisible();
    virtual void selectionDidChangeInColumn(GNBrowserColumn* column);
    // Closes the columns after the column and opens the one of its selected
    // item when that has children.
    virtual void updateColumnsAfterSelection(GNBrowserColumn* column);
    virtual void doubleClickInColumn(GNBrowserColumn* column);
    virtual float getColumnWidth(GNBrowserColumn* column);
    virtual void columnWidthDidChange(GNBrowserColumn* column, float width);
    virtual void addColumnForItem(GNObject* item);
    virtual void removeLastColumn();
    virtual void browserDidLoad();

    // --- The view's operations ---------------------------------------------------------
    void setFrame(float x, float y, float width, float height) override;
    void setFrameSize(float width, float height) override;
    bool handleEvent(GNEvent* event) override;
    void disconnect() override;
    void awakeFromCoder(GNObject* coder) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    float getClipWidth();
    float getClipHeight();
    void sendAction(GNString* name, GNResponder* responder);
    void focusTableOrSelf(GNBrowserColumn* column);

    GNRef<GNObject> _dataSourceObject;
    GNBrowserDataSource* _dataSource = nullptr;
    GNRef<GNScrollView> _scrollView;
    GNRef<GNView> _docView;
    GNRef<GNList> _columns;
    GNRef<GNDictionary> _cache;    // children lists of items
    GNRef<GNList> _rootChildren;   // the root's, kept apart: the browser is no key of its own cache
    GNRef<GNString> _actionName;
    GNResponderReference _responder { this };
    GNRef<GNString> _doubleClickActionName;
    GNResponderReference _doubleClickResponder { this };
    bool _dragEnabled = false;
    float _rowHeight = 18;
    bool _columnsResizable = false;
    bool _automaticTiling = true;
};
