#pragma once

#include "GNUserInterface/GNTableColumnAssoc.h"

// A check-box column that shows whether each row object (of the
// "displayGroup" group) belongs to the list that the "values" key names for
// the "values" group's selected object; checking adds the row object to a
// copy of that list, unchecking removes it, and the copy is written back.
// User-interface thread only.
class GNTableColumnSelectionAssoc : public GNTableColumnAssoc {
    GN_DECLARE_CLASS(GNTableColumnSelectionAssoc)
public:
    // "Table Column Selection".
    GNString* getAssociationName() override;
    // "values", "displayGroup" ("1M", "").
    GNList* getAspects() override;
    GNList* getAspectSignatures() override;
    // A GNNumber of the membership, or null without a list.
    GNObject* getValueForRow(int32_t row) override;
    void setValueForRow(GNObject* value, int32_t row) override;
    void performAction(GNAction* action) override;

private:
    GNList* getSelectedList();
};
