#pragma once

#include "GNUserInterface/GNAssociation.h"

#include <cstdint>

class GNColor;
class GNTableColumn;
class GNTableView;

// Supplies one table column's cell values and colours from the displayed
// objects of its "value" group and writes edited cells back. The column's
// identifier is the association while it is established, which is how the
// table association finds it. User-interface thread only.
class GNTableColumnAssoc : public GNAssociation {
    GN_DECLARE_CLASS(GNTableColumnAssoc)
public:
    // "Table Columns".
    GNString* getAssociationName() override;
    // A table column.
    bool canAssociateWithObject(GNObject* object) override;
    // "value", "enabled", "textColor", "backgroundColor" (each "A").
    GNList* getAspects() override;
    GNList* getAspectSignatures() override;
    void establishConnection() override;
    void breakConnection() override;
    bool canBeginEditing() override;
    // Edits the column's cell in the first selected row of its table.
    void beginEditing() override;
    // "GNTableColumnDidActAction": a prototype cell (a check box) was
    // clicked; its value goes to the row the table tracked.
    void performAction(GNAction* action) override;

    virtual GNObject* getValueForRow(int32_t row);
    virtual void setValueForRow(GNObject* value, int32_t row);
    // The appearance's colour named by the display hint of the row's
    // object for the aspect's key; null without binding or hint.
    virtual GNColor* getBackgroundColorForRow(GNTableView* table, int32_t row, GNTableColumn* column);
    virtual GNColor* getTextColorForRow(GNTableView* table, int32_t row, GNTableColumn* column);

    GNTableColumn* getTableColumn();
    // The appearance's colour of a hint that names one, else null.
    static GNColor* getColorForHint(GNObject* hint);

protected:
    // The sending control's value and the acted row of the column's table;
    // asserts both.
    GNObject* getActedValue(GNAction* action, int32_t* row, GNTableView** table);
};
