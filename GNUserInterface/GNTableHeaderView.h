#pragma once

#include "GNFoundation/GNWeak.h"
#include "GNUserInterface/GNRulerView.h"

#include <cstdint>

class GNImage;
class GNMenu;
class GNTableColumn;
class GNTableView;

// The ruler above a table's columns: draws each column's header through the
// column's header prototype, with a sort indicator on sortable columns wide
// enough for one; resizes a column by its right edge (3 units either side),
// moves a column by dragging its header (an image of the header follows the
// pointer), cycles the sort state (off, ascending, descending) when the
// indicator is clicked, and offers a context menu to sort, hide and show
// columns. User-interface thread only.
class GNTableHeaderView : public GNRulerView {
    GN_DECLARE_CLASS(GNTableHeaderView)
public:
    GNTableHeaderView();
    ~GNTableHeaderView() override;

    // The table under the header: the client view, looked up once.
    GNTableView* getTableView();
    // The sum of width and spacing of the columns 0 to index; 0 for -1.
    float getRightEdgeOfColumn(int32_t index);
    // The column's header with the spacing after it.
    GNRect getRectOfColumn(int32_t index);
    // Sortable and wider than twice the header's height.
    bool showsSortIndicatorOfColumn(GNTableColumn* column);
    // "Sort", "Hide" and "Show" as the column and table allow; null when
    // none applies. Autoreleased.
    GNMenu* getContextMenuForColumn(int32_t index);
    // -1 not sorting, 0 ascending, 1 descending; null for anything else.
    // Made once for the whole program.
    static GNImage* getSortIndicatorImage(int32_t state);
    // The gesture under way, shared by every header view.
    static int32_t getResizedColumnIndex();
    static int32_t getDraggedColumnIndex();
    static GNImage* getDragImage();
    static float getDragImageX();
    // The column the context menu's actions act on: the right button sets
    // it to the column whose menu it opens; every other event clears it.
    void setClickedColumn(GNTableColumn* column);
    GNTableColumn* getClickedColumn();

    float getRulerThickness() override;
    bool acceptsMouseDown() override;
    void drawRect(GNRect rect) override;
    void mouseDown(float x, float y, int32_t modifierFlags, int32_t clickCount) override;
    void mouseDragged(float x, float y, float previousX, float previousY, int32_t modifierFlags) override;
    bool mouseUp(float x, float y, int32_t modifierFlags) override;
    // The right button opens the context menu of the column under it.
    bool handleEvent(GNEvent* event) override;
    void performAction(GNAction* action) override;

private:
    void resizeColumn(float x, float previousX);
    void moveColumn(float x, float previousX);
    void captureDragImage(int32_t index);

    GNWeak<GNTableView> _tableView;
    GNWeak<GNTableColumn> _clickedColumn;
};
