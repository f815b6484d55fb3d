#pragma once

#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"
#include "GNUserInterface/GNResponder.h"
#include "GNUserInterface/GNTableView.h"

class GNBrowser;
class GNList;
class GNScrollView;

// One column of a GNBrowser: the children of one item (the root's for
// column 0) in a one-column table inside a scroll view of its own. The
// column is its table's data source and delegate and the target of its
// click and double-click actions, which it hands to the browser.
// User-interface thread only.
class GNBrowserColumn : public GNResponder, public GNTableViewDataSource, public GNTableViewDelegate {
    GN_DECLARE_CLASS(GNBrowserColumn)
public:
    static constexpr float kDefaultWidth = 120;

    // Autoreleased; the item (null for column 0) is retained.
    static GNBrowserColumn* createForItem(GNBrowser* browser, GNObject* item);

    GNObject* getItem() { return _item; }
    void setItem(GNObject* item);
    GNBrowser* getBrowser();
    GNTableView* getTableView() { return _tableView; }
    GNScrollView* getScrollView() { return _scrollView; }
    float getWidth() const { return _width; }
    void setWidth(float width) { _width = width; }
    // Makes the scroll view and the table (once: asserted).
    void buildViews();
    // The children of its item at the selected rows, in row order.
    // Autoreleased.
    GNList* getSelectedItems();
    // The child at the row, or null.
    GNObject* getChildAtRow(int32_t row);
    // Invalidates the visible part of the table.
    void redisplay();
    // Lets go of the table and the scroll view when the column leaves its
    // browser: the table retains the column as the target of its actions.
    void close();

    // --- Its table's questions -----------------------------------------------------
    int32_t getNumberOfRows(GNTableView* table) override;
    GNObject* getObjectValue(GNTableView* table, int32_t row, GNTableColumn* column) override;
    void tableViewWillDisplayCell(GNTableView* table, int32_t row, GNTableColumn* column,
        GNControl* prototype) override;
    bool tableViewWriteRowsToPasteboard(GNTableView* table, GNPasteboard* pasteboard) override;

    // "GNBrowserColumnAction" and "GNBrowserDoubleClickAction" go to the
    // browser; the rest the usual responder way.
    void performAction(GNAction* action) override;

protected:
    void releaseObjects() override;

private:
    GNWeak<GNBrowser> _browser;
    GNRef<GNObject> _item;
    GNRef<GNTableView> _tableView;
    GNRef<GNScrollView> _scrollView;
    float _width = kDefaultWidth;
};
