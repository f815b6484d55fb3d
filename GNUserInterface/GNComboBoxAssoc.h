#pragma once

#include "GNUserInterface/GNAssociation.h"

class GNAction;
class GNComboBox;

// Connects a combo box to display groups: fills its items from model data
// ("objects" of a group titled by a key path, "titles" as a list or a
// group's objects, or the potential values of the "value" key, titled by
// "title"), shows the bound value by the box's mode (0 the text, 1 the
// selected item's index, 2 its identifier, 3 several identifiers through
// "values" or global identifiers through "globalIDs"), makes the box
// editable by "enabled" or by the bound selection, and writes the user's
// choice back when the box fires "GNComboBoxAssocAction".
// User-interface thread only.
class GNComboBoxAssoc : public GNAssociation {
    GN_DECLARE_CLASS(GNComboBoxAssoc)
public:
    GNComboBoxAssoc();
    ~GNComboBoxAssoc() override;

    // "GNComboBox".
    GNString* getAssociationName() override;
    bool canAssociateWithObject(GNObject* object) override;
    // "globalIDs", "unselectableTitle", "title", "titles", "objects",
    // "value", "values", "enabled".
    GNList* getAspects() override;
    GNList* getAspectSignatures() override;

    // The box fires at this association only when a value is bound.
    void establishConnection() override;
    void breakConnection() override;
    // Loads the items (the first time, or every time unless switched off),
    // then shows the value and sets the box editable.
    void subjectChanged() override;
    void performAction(GNAction* action) override;
    bool validateAction(GNString* actionName) override;

    // Rebuilds the box's items (in mode 1 the box keeps its own).
    void loadItems();
    void setShouldResetComboBoxOnSubjectChanged(bool flag) { _shouldResetComboBoxOnSubjectChanged = flag; }
    bool shouldResetComboBoxOnSubjectChanged() const { return _shouldResetComboBoxOnSubjectChanged; }
    bool areItemsLoaded() const { return _itemsLoaded; }

private:
    GNComboBox* comboBox();
    void loadItemsFromObjects(GNComboBox* box);
    void loadItemsFromPotentialValues(GNComboBox* box);

    bool _shouldResetComboBoxOnSubjectChanged = true;
    bool _itemsLoaded = false;
};
