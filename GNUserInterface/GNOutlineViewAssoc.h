#pragma once

#include "GNUserInterface/GNAssociation.h"
#include "GNUserInterface/GNOutlineView.h"

#include <cstdint>

class GNDisplayGroup;

// Makes an outline view show a tree of objects: the root items are the
// displayed objects of the "objects" group, the children of an item its
// value for the "objects" key. The "displayGroup" group holds the shown
// items and follows the outline's selection. Dropped items are moved
// within their parent's list or into another parent's. User-interface
// thread only.
class GNOutlineViewAssoc : public GNAssociation,
                           public GNOutlineViewDelegate,
                           public GNOutlineViewDataSource,
                           public GNTableViewDelegate {
    GN_DECLARE_CLASS(GNOutlineViewAssoc)
public:
    // "Outline View".
    GNString* getAssociationName() override;
    // An outline view or a table view.
    bool canAssociateWithObject(GNObject* object) override;
    // "displayGroup", "objects" ("", "M").
    GNList* getAspects() override;
    GNList* getAspectSignatures() override;
    void establishConnection() override;
    void breakConnection() override;
    // Reloads the outline, then shows its items and selection in the group.
    void subjectChanged() override;
    GNResponder* getNextResponder() override;
    // "GNOutlineViewAssocAction", "GNRemove" and "GNDelete".
    void performAction(GNAction* action) override;
    bool validateAction(GNString* actionName) override;

    // The group's objects become the outline's shown items; its selection
    // becomes the outline's selected items (take) or the other way round.
    virtual void synchroniseWithOutline(bool takeSelection);
    GNOutlineView* getOutlineView();

    // --- Data source ---------------------------------------------------------------
    GNList* outlineViewGetChildren(GNOutlineView* outlineView, GNObject* item) override;
    GNObject* outlineViewGetObjectValue(GNOutlineView* outlineView, GNObject* item, GNTableColumn* column) override;
    void outlineViewSetObjectValue(GNOutlineView* outlineView, GNObject* value, GNObject* item,
        GNTableColumn* column) override;
    // Moves the items under the parent from the child index on, in their
    // row order: within a list by rewriting it, between lists by removing
    // and inserting.
    bool outlineViewAcceptDrop(GNList* items, GNObject* parent, int32_t index) override;

    // --- Delegate --------------------------------------------------------------------
    void outlineViewDidExpandItem(GNOutlineView* outlineView, GNObject* item) override;
    void outlineViewDidCollapseItem(GNOutlineView* outlineView, GNObject* item) override;
    GNColor* outlineViewGetBackgroundColor(GNOutlineView* outlineView, GNObject* item, GNTableColumn* column) override;
    GNColor* outlineViewGetTextColor(GNOutlineView* outlineView, GNObject* item, GNTableColumn* column) override;
    // The group's value of "outlineViewIcon" for the item.
    GNImage* getImageForItem(GNOutlineView* outlineView, GNObject* item) override;

    // --- Drops from elsewhere: the group's delegate decides ------------------------
    int32_t tableViewValidateDrop(GNTableView* table, GNPasteboard* pasteboard, int32_t row) override;
    bool tableViewAcceptDrop(GNTableView* table, GNPasteboard* pasteboard, int32_t row) override;

private:
    GNDisplayGroup* getObjectsGroup();
    GNDisplayGroup* getGroup();
    GNString* getChildrenKey();
    GNObject* getValueOfItem(GNObject* item, GNString* key);
    // The item's parent's list, or the objects group's for a root item.
    GNList* getSiblings(GNObject* parent);
    void removeItem(GNObject* item, GNObject* parent);
    void insertItem(GNObject* item, GNObject* parent, int32_t index);

    bool _isReloading = false;
    bool _isSynchronising = false;
};
