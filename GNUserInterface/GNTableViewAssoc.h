#pragma once

#include "GNUserInterface/GNAssociation.h"
#include "GNUserInterface/GNTableView.h"

#include <cstdint>

class GNDisplayGroup;
class GNEditingContext;

// Makes a table view show the displayed objects of its "displayGroup"
// group: it is the table's data source, delegate, responder and next
// responder; it keeps the table's selection and the group's in step, sorts
// the group by the table's sorting columns, adds, removes, reorders and
// takes dropped objects. Each column's values come from the column's own
// GNTableColumnAssoc (the column's identifier). User-interface thread only.
class GNTableViewAssoc : public GNAssociation, public GNTableViewDataSource, public GNTableViewDelegate {
    GN_DECLARE_CLASS(GNTableViewAssoc)
public:
    // "Table View".
    GNString* getAssociationName() override;
    // A table view.
    bool canAssociateWithObject(GNObject* object) override;
    // "displayGroup", "textColor", "backgroundColor" ("", "A", "A").
    GNList* getAspects() override;
    GNList* getAspectSignatures() override;
    // The table's responder, action "GNTableViewAssocAction", next
    // responder, delegate and data source become this association.
    void establishConnection() override;
    // Drops responder, action and next responder; delegate and data source
    // stay until the table is disconnected.
    void breakConnection() override;
    // Reloads the table (unless the table's own selection is being taken)
    // and selects the rows of the group's selected objects.
    void subjectChanged() override;
    // The table's superview.
    GNResponder* getNextResponder() override;
    // "GNTableViewAssocAction", "GNAdd", "GNRemove" and "GNDelete".
    void performAction(GNAction* action) override;
    bool validateAction(GNString* actionName) override;

    // The group's selection becomes the objects of the table's selected rows.
    virtual void takeSelectionFromTable();
    virtual GNTableView* getTableView();
    // Hands the group the orderings of the table's sorting columns and
    // redisplays it sorted.
    virtual void takeSortOrderingsFromTable();
    // An ordering per sorting column with a column association whose
    // "value" has a key, in column order; null when there is none.
    virtual GNList* getSortOrderings();

    void setObjectListOrdered(bool flag) { _isObjectListOrdered = flag; }
    bool isObjectListOrdered() const { return _isObjectListOrdered; }

    // --- Data source -----------------------------------------------------------------
    int32_t getNumberOfRows(GNTableView* table) override;
    GNObject* getObjectValue(GNTableView* table, int32_t row, GNTableColumn* column) override;
    void setObjectValue(GNTableView* table, GNObject* value, int32_t row, GNTableColumn* column) override;
    void tableViewColumnsDidChange(GNTableView* table) override;
    GNObject* getObjectForRow(GNTableView* table, int32_t row) override;
    bool moveRowsToIndex(GNTableView* table, GNStorage* rows, int32_t index) override;

    // --- Delegate ----------------------------------------------------------------------
    // The group's selected objects as objects of its editing context (and
    // their global identifiers, which other programs can read).
    bool tableViewWriteRowsToPasteboard(GNTableView* table, GNPasteboard* pasteboard) override;
    int32_t tableViewValidateDrop(GNTableView* table, GNPasteboard* pasteboard, int32_t row) override;
    bool tableViewAcceptDrop(GNTableView* table, GNPasteboard* pasteboard, int32_t row) override;
    GNColor* tableViewGetBackgroundColor(GNTableView* table, int32_t row, GNTableColumn* column) override;
    GNColor* tableViewGetTextColor(GNTableView* table, int32_t row, GNTableColumn* column) override;

private:
    GNDisplayGroup* getGroup();
    GNEditingContext* getDropContext(GNTableView* table);
    GNColor* getOwnHintColor(const char* aspect, int32_t row, bool background);

    bool _isObjectListOrdered = false;
    bool _isTakingSelection = false;
};
