#pragma once

#include "GNFoundation/GNRef.h"
#include "GNUserInterface/GNTableView.h"

#include <cstdint>
#include <vector>

class GNColor;
class GNFont;
class GNImage;
class GNList;
class GNOutlineView;
class GNTimer;

// What an outline asks for its tree: a controller mixes it in and hands
// itself to setDataSource. Items are compared by identity.
class GNOutlineViewDataSource {
public:
    virtual ~GNOutlineViewDataSource() = default;
    // The children of the item; a null item asks for the root items. Null:
    // the item has no children list (and never shows a triangle).
    virtual GNList* outlineViewGetChildren(GNOutlineView* outlineView, GNObject* item);
    virtual GNObject* outlineViewGetObjectValue(GNOutlineView* outlineView, GNObject* item, GNTableColumn* column);
    virtual void outlineViewSetObjectValue(GNOutlineView* outlineView, GNObject* value, GNObject* item,
        GNTableColumn* column);
    // Move or insert the dropped items under the parent (null: the root
    // level) at the child index; true when they moved.
    virtual bool outlineViewAcceptDrop(GNList* items, GNObject* parent, int32_t index);
    // What stands for the item outside the view (the selection reported to
    // the responder chain); the item itself by default.
    virtual GNObject* outlineViewGetPersistentItem(GNOutlineView* outlineView, GNObject* item);
};

// What an outline tells and asks its delegate; every answer has a default.
class GNOutlineViewDelegate {
public:
    virtual ~GNOutlineViewDelegate() = default;
    virtual void outlineViewWillExpandItem(GNOutlineView* outlineView, GNObject* item);
    virtual void outlineViewWillCollapseItem(GNOutlineView* outlineView, GNObject* item);
    virtual void outlineViewDidExpandItem(GNOutlineView* outlineView, GNObject* item);
    virtual void outlineViewDidCollapseItem(GNOutlineView* outlineView, GNObject* item);
    // Null: the table's own answer.
    virtual GNColor* outlineViewGetBackgroundColor(GNOutlineView* outlineView, GNObject* item, GNTableColumn* column);
    virtual GNColor* outlineViewGetTextColor(GNOutlineView* outlineView, GNObject* item, GNTableColumn* column);
    virtual GNFont* outlineViewGetFont(GNOutlineView* outlineView, GNObject* item, GNTableColumn* column);
    // Drawn in the triangle's place for items that cannot expand.
    virtual GNImage* getImageForItem(GNOutlineView* outlineView, GNObject* item);
};

// A table of a tree of items: each row shows one item, the children of an
// expanded item follow it one level further indented, and a triangle in
// the first column expands and collapses it. The view owns no tree: it
// asks its data source for the children and the cell values of items, and
// keeps only the shown items with their level and state. Expansion and
// selection follow the items (by identity) through a reload. Rows are
// dragged within the view; the dragged items travel on the drag pasteboard
// as handles, and a drag resting on a triangle toggles it after 0.666 s.
// User-interface thread only.
class GNOutlineView : public GNTableView {
    GN_DECLARE_CLASS(GNOutlineView)
public:
    static GNString* getItemsPasteboardType();  // "GNOutlineViewItemsPBoardType"

    // Kept (retained) only when the object mixes in the interface; anything
    // else is stored as null.
    void setDataSource(GNObject* dataSource);
    GNObject* getDataSource() { return _outlineViewDataSource; }
    void setDelegate(GNObject* delegate);
    GNObject* getDelegate() { return _outlineViewDelegate; }

    virtual void setShowsSubitemIndicatorForEmptyEntries(bool flag);
    virtual bool showsSubitemIndicatorForEmptyEntries();
    virtual void expandSelectedRow();
    virtual void collapseSelectedRow();
    // Expands every top-level item by one level.
    virtual void expandAll();
    virtual void collapseAll();

    // Null outside the rows.
    GNObject* getItemAtRow(int32_t row);
    // -1 when the item is not shown.
    int32_t getRowForItem(GNObject* item);
    // A new list of the shown items in row order. Autoreleased.
    GNList* getShownItems();
    // A new list of the expanded shown items in row order. Autoreleased.
    GNList* getExpandedItems();
    int32_t getMaximumLevel();
    int32_t getLevelOfRow(int32_t row);
    bool isItemExpanded(GNObject* item);
    bool isItemExpandable(GNObject* item);
    GNObject* getSelectedItem();
    // Null when nothing is selected. Autoreleased.
    GNList* getSelectedItems();
    // Selects exactly the shown rows of these items; null or empty
    // deselects all.
    void selectItems(GNList* items);
    // The top-level ancestor down to the item, or null when it is not
    // shown. Autoreleased.
    GNList* getPathToItem(GNObject* item);
    // Null for a top-level item.
    GNObject* getParentItem(GNObject* item);
    GNRect getTriangleRectOfRow(int32_t row);
    GNRect getAutoexpandRectOfRow(int32_t row);
    // Where a drop at the row boundary lands: the parent (null: the root
    // level) and the index among its children.
    void getDropTargetForRow(int32_t row, GNObject** parent, int32_t* childIndex);
    void expandItem(GNObject* item);
    void collapseItem(GNObject* item);
    // Collapses the root items not in the list, then expands the list's
    // items in order (parents before their children).
    void setExpandedItems(GNList* items);
    int32_t getAutoexpandRow() const { return _autoexpandRow; }

    // --- The table's operations -------------------------------------------------------------
    void reloadData() override;
    GNObject* getUncachedObjectValue(int32_t row, int32_t column) override;
    void setObjectValueOfCell(GNObject* value, int32_t row, int32_t column) override;
    GNRect getRectOfCell(int32_t row, int32_t column) override;
    GNRect getFrameOfCell(int32_t row, int32_t column) override;
    float getMaximumWidthOfColumn(int32_t column) override;
    GNColor* getBackgroundColorOfCell(int32_t row, int32_t column) override;
    GNColor* getTextColorOfCell(int32_t row, int32_t column) override;
    GNFont* getFontForCell(int32_t row, int32_t column) override;
    void drawCell(GNControl* prototype, GNRect rect, int32_t column, int32_t row) override;
    void drawDropFeedback(GNRect dirty) override;
    void writeRowsToPasteboard(GNPasteboard* pasteboard) override;
    int32_t validateRowDrop(GNDraggingInfo* info, GNDictionary* record) override;
    bool acceptRowDrop(GNDraggingInfo* info, GNDictionary* record) override;
    bool handleEvent(GNEvent* event) override;
    void performAction(GNAction* action) override;
    bool validateAction(GNString* actionName) override;
    GNList* getSelectedObjects() override;
    void disconnect() override;
    void awakeFromCoder(GNObject* coder) override;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    struct Row {
        GNRef<GNObject> item;
        int32_t level = 0;
        bool expandable = false;
        bool expanded = false;
    };

    Row makeRow(GNObject* item, int32_t level);
    // Expands the listed items that are shown, or come to be shown by the
    // expansion of a listed parent, in one walk over the rows.
    void expandListedItems(GNList* items);
    // Collapses these expanded root items in one walk over the rows.
    void collapseRootItems(const std::vector<GNRef<GNObject>>& roots);
    void setRowCount();
    // The dragged items of this program's own drag, or null when there are
    // none; `gone` tells that one of them no longer exists.
    GNList* getDraggedItems(GNPasteboard* pasteboard, bool* gone);
    void setAutoexpandRow(int32_t row);
    void stopAutoexpandTimer();
    void autoexpand();

    GNRef<GNObject> _outlineViewDataSource;
    GNOutlineViewDataSource* _outlineDataSource = nullptr;
    GNRef<GNObject> _outlineViewDelegate;
    GNOutlineViewDelegate* _outlineDelegate = nullptr;
    bool _showsSubitemIndicatorForEmptyEntries = true;
    GNRef<GNList> _rootItems;
    std::vector<Row> _rows;
    int32_t _autoexpandRow = -1;
    GNRef<GNTimer> _autoexpandTimer;
};
