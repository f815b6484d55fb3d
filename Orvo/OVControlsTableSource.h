#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNWeak.h"
#include "GNUserInterface/GNTableView.h"

#include <cstdint>
#include <string>
#include <vector>

// The rows of the "Controls" window's table: 10,000 made-up takes, each
// with its number, a name that can be edited in place, a length, a check
// box and a mode chosen from a combo-box cell's menu. The source sorts by the column whose header says so, moves
// the rows dragged to a new place and logs every edit, move and change of
// the selection ("Controls: Table: rows 3 4 selected", "Controls: Table:
// row 12 Name = Verse", "Controls: Table: rows 1 moved to 3"). The table
// copies its selected rows as text. User-interface thread only.
class OVControlsTableSource : public GNObject, public GNTableViewDataSource, public GNTableViewDelegate {
    GN_DECLARE_CLASS(OVControlsTableSource)
public:
    static constexpr int32_t kRowCount = 10000;

    // The titles the "Mode" column's combo-box cell offers: the seven
    // modes of the major scale. Autoreleased.
    static GNList* getModeTitles();

    // Gives the table its columns and header and becomes its data source
    // and delegate. The table keeps no reference: the caller keeps this.
    void attachToTable(GNTableView* table);

    int32_t getNumberOfRows(GNTableView* table) override;
    GNObject* getObjectValue(GNTableView* table, int32_t row, GNTableColumn* column) override;
    void setObjectValue(GNTableView* table, GNObject* value, int32_t row, GNTableColumn* column) override;
    // Sorts by the first sorting column, then reloads.
    void tableViewColumnsDidChange(GNTableView* table) override;
    void tableViewSelectionDidChange(GNTableView* table) override;
    // The shown rows (in selection order) move together to the index.
    bool moveRowsToIndex(GNTableView* table, GNStorage* rows, int32_t index) override;

protected:
    void initObject() override;

private:
    struct Take {
        int32_t number;
        std::string name;
        int32_t length;
        int32_t on;
        int32_t mode;  // index into getModeTitles
    };

    std::vector<Take> _takes;
    std::vector<int32_t> _order;  // shown row -> take
};
