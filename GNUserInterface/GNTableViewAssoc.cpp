/*
 * Connects a table view to a display group in both directions. Group changes arrive in
 * subjectChanged, which reloads the table and mirrors the selection; the table's action comes back
 * through performAction, which hands the selected rows to the group. Every row number is an index
 * into the group's displayed objects, while cell values and first-choice colours come from the
 * association stored as each column's identifier. _isTakingSelection links the two directions, so
 * that a selection coming from the table does not reload it. Drops go through
 * tableViewValidateDrop and tableViewAcceptDrop, which reorder the list, add objects or pass the
 * drop to the group's delegate.
 */
#include "GNUserInterface/GNTableViewAssoc.h"

#include "GNFoundation/GNLog.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNEditingContext.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNRelationship.h"
#include "GNFoundation/GNStorage.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNDisplayGroup.h"
#include "GNUserInterface/GNDisplayGroupDelegate.h"
#include "GNUserInterface/GNMasterDetailAssoc.h"
#include "GNUserInterface/GNPasteboard.h"
#include "GNUserInterface/GNTableColumn.h"
#include "GNUserInterface/GNTableColumnAssoc.h"
#include "GNUserInterface/GNWindow.h"

GN_DEFINE_CLASS(GNTableViewAssoc, GNAssociation)
{
    // Only this flag is declared to the class. _isTakingSelection is left out because it has
    // meaning only while takeSelectionFromTable runs.
    declaration.attribute("_isObjectListOrdered", &GNTableViewAssoc::_isObjectListOrdered);
}

namespace {

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

const char kTableAction[] = "GNTableViewAssocAction";

// A null name matches nothing, so callers can pass an action's name unchecked.
bool isNamed(GNString* name, const char* text)
{
    return name && name->isEqualToCString(text);
}

// A column's identifier may be any object; the cast gives null for one that is not a column
// association, and callers then treat the column as unbound.
GNTableColumnAssoc* columnAssociation(GNTableColumn* column)
{
    return column ? dynamic_cast<GNTableColumnAssoc*>(column->getIdentifier()) : nullptr;
}

// Maps a table row to its object with a range check, since the table's rows and the group's list
// can differ for a while. With three displayed objects, rows 0 to 2 give an object, and -1 or 3
// gives null.
GNObject* displayedObject(GNDisplayGroup* group, int32_t row)
{
    GNList* displayed = group ? group->getDisplayedObjects() : nullptr;
    return displayed && row >= 0 && row < displayed->getCount() ? displayed->getObjectAtIndex(row) : nullptr;
}

} // namespace

GNString* GNTableViewAssoc::getAssociationName()
{
    return str("Table View");
}

bool GNTableViewAssoc::canAssociateWithObject(GNObject* object)
{
    return dynamic_cast<GNTableView*>(object);
}

GNList* GNTableViewAssoc::getAspects()
{
    return GNList::createWithObjects(str("displayGroup"), str("textColor"), str("backgroundColor"));
}

// The entries match getAspects by position, so both lists must be changed together.
GNList* GNTableViewAssoc::getAspectSignatures()
{
    return GNList::createWithObjects(str(""), str("A"), str("A"));
}

GNTableView* GNTableViewAssoc::getTableView()
{
    return dynamic_cast<GNTableView*>(getObject());
}

GNDisplayGroup* GNTableViewAssoc::getGroup()
{
    return getDisplayGroupForAspect(str("displayGroup"));
}

// --- Connection and refresh ---------------------------------------------------------------

void GNTableViewAssoc::establishConnection()
{
    // The table is wired up before the base class connects, so its data source and delegate are
    // already in place if that step causes a refresh.
    if (GNTableView* table = getTableView()) {
        table->setResponder(this);
        table->setActionName(str(kTableAction));
        table->setNextResponder(this);
        table->setDelegate(this);
        table->setDataSource(this);
    }
    GNAssociation::establishConnection();
}

void GNTableViewAssoc::breakConnection()
{
    GNAssociation::breakConnection();
    if (GNTableView* table = getTableView()) {
        table->setResponder(nullptr);
        table->setActionName(nullptr);
        table->setNextResponder(nullptr);
    }
}

// establishConnection makes this association the table's next responder. Going on to the superview
// here puts the association between the table and its superview in the chain; returning the table
// instead would close a loop.
GNResponder* GNTableViewAssoc::getNextResponder()
{
    GNTableView* table = getTableView();
    return table ? table->getSuperview() : nullptr;
}

void GNTableViewAssoc::subjectChanged()
{
    GNTableView* table = getTableView();
    if (!table)
        return;
    // Reloading and selecting call out to the table, which calls back into this object, so a
    // reference is held until the method is done.
    GNRef<GNTableViewAssoc> keep(this);
    // While the table's own selection is being handed to the group, the rows have not changed and
    // a reload is left out. The selection is still compared below, since the group may have
    // settled on a different one.
    if (!_isTakingSelection)
        table->reloadData();
    GNDisplayGroup* group = getGroup();
    GNList* selected = group ? group->getSelectedObjects() : nullptr;
    // None or one selected object is handled by index alone. This also covers a missing group, so
    // the code after this block can rely on the group being there.
    if (!selected || selected->getCount() <= 1) {
        int32_t index = group ? group->getSelectedIndex() : -1;
        if (index >= 0) {
            // The row is selected only if it is not already the single selected one. The count
            // matters too: with rows 2 and 5 selected and index 2 wanted, getSelectedRow() may
            // match although row 5 still has to go.
            if (table->getSelectedRow() != index || table->getSelectedRows()->getCount() != 1)
                table->selectRowByExtendingSelection(index, false);
        } else if (table->getSelectedRow() >= 0) {
            table->deselectAll();
        }
        return;
    }
    GNList* displayed = group->getDisplayedObjects();
    // With several selected objects, only rows whose state differs are touched, and the changes
    // are bracketed as one batch. If the group holds rows 1 and 3 and the table has 1 and 2, row 3
    // is added, row 2 is dropped and row 1 is left alone.
    table->beginSelectionChanges();
    for (int32_t row = 0; displayed && row < displayed->getCount(); ++row) {
        // Objects are compared by identity, so two equal but distinct objects do not select each
        // other's rows.
        bool inGroup = selected->containsObjectIdenticalTo(displayed->getObjectAtIndex(row));
        bool inTable = table->isRowSelected(row);
        if (inGroup && !inTable)
            table->selectRowByExtendingSelection(row, true);
        else if (!inGroup && inTable)
            table->deselectRow(row);
    }
    table->endSelectionChanges();
}

void GNTableViewAssoc::takeSelectionFromTable()
{
    GNTableView* table = getTableView();
    GNDisplayGroup* group = getGroup();
    if (!table || !group)
        return;
    // Declared before the reset object below and therefore destroyed after it: the flag is a
    // member, and writing it back needs this object to be alive still.
    GNRef<GNTableViewAssoc> keep(this);
    // The objects are collected in row order before the group is told anything, because its
    // reaction may change the rows. Selected rows without a displayed object are skipped, and no
    // selected row gives an empty list, which clears the group's selection.
    GNList* objects = GNList::create();
    int32_t rows = table->getNumberOfRows();
    for (int32_t row = 0; row < rows; ++row)
        if (table->isRowSelected(row))
            if (GNObject* object = displayedObject(group, row))
                objects->addObject(object);
    // The earlier value is put back rather than false, so a nested call does not end the outer
    // one's protection. The destructor does this on every way out, including an exception.
    bool taking = _isTakingSelection;
    _isTakingSelection = true;
    struct Reset {
        bool& flag;
        bool value;
        ~Reset() { flag = value; }
    } reset { _isTakingSelection, taking };
    group->setSelectedObjects(objects);
}

// --- Actions ---------------------------------------------------------------------------------

void GNTableViewAssoc::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    GNDisplayGroup* group = getGroup();
    // The table's action needs no group check here because takeSelectionFromTable makes its own.
    // Add and remove without a group fall through to the base class, like any unknown name.
    if (isNamed(name, kTableAction)) {
        takeSelectionFromTable();
    } else if (isNamed(name, "GNAdd") && group) {
        group->createAndAddObject();
    } else if ((isNamed(name, "GNRemove") || isNamed(name, "GNDelete")) && group) {
        group->removeSelectedObjects();
    } else {
        GNAssociation::performAction(action);
    }
}

bool GNTableViewAssoc::validateAction(GNString* actionName)
{
    // Adding needs only a group, while removing also needs a selected object, so the answer for
    // remove changes with the group's selection.
    GNDisplayGroup* group = getGroup();
    if (isNamed(actionName, "GNAdd"))
        return group;
    if (isNamed(actionName, "GNRemove") || isNamed(actionName, "GNDelete")) {
        GNList* selected = group ? group->getSelectedObjects() : nullptr;
        return selected && selected->getCount() > 0;
    }
    return GNAssociation::validateAction(actionName);
}

// --- Sorting ---------------------------------------------------------------------------------

GNList* GNTableViewAssoc::getSortOrderings()
{
    GNTableView* table = getTableView();
    if (!table)
        return nullptr;
    // The table makes the orderings of its sorting columns from their keys:
    // a column association's key for "value".
    GNDictionary* keysByColumn = GNDictionary::create();
    for (int32_t i = 0; i < table->getNumberOfColumns(); ++i) {
        GNTableColumn* column = table->getColumnAtIndex(i);
        GNTableColumnAssoc* association = columnAssociation(column);
        // Columns without an association or without a key for "value" are left out of the
        // dictionary. The rest are keyed by column identity, so two columns may share the same
        // key.
        if (GNString* key = association ? association->getKeyForAspect(str("value")) : nullptr)
            keysByColumn->setObjectForKeyIdenticalTo(key, column);
    }
    GNList* orderings = table->getSortOrderings(keysByColumn);
    // An empty list is turned into null, so callers meet one result for "no sorting".
    return orderings && orderings->getCount() ? orderings : nullptr;
}

void GNTableViewAssoc::takeSortOrderingsFromTable()
{
    GNDisplayGroup* group = getGroup();
    if (!group)
        return;
    GNRef<GNTableViewAssoc> keep(this);
    // The orderings must be set before sorting, and the redisplay comes last so that it shows the
    // sorted list. Null orderings are passed on as well, which replaces those of a column that no
    // longer sorts.
    group->setSortOrderings(getSortOrderings());
    group->sortDisplayedObjects();
    group->redisplay();
}

// --- Data source ---------------------------------------------------------------------------

int32_t GNTableViewAssoc::getNumberOfRows(GNTableView*)
{
    GNDisplayGroup* group = getGroup();
    GNList* displayed = group ? group->getDisplayedObjects() : nullptr;
    return displayed ? displayed->getCount() : 0;
}

GNObject* GNTableViewAssoc::getObjectValue(GNTableView*, int32_t row, GNTableColumn* column)
{
    // The row is passed to the column's association, which finds the value itself. An unbound
    // column gets a fixed string instead of null.
    GNTableColumnAssoc* association = columnAssociation(column);
    return association ? association->getValueForRow(row) : str("");
}

void GNTableViewAssoc::setObjectValue(GNTableView*, GNObject* value, int32_t row, GNTableColumn* column)
{
    // A value edited in an unbound column is dropped, as there is nowhere to write it.
    if (GNTableColumnAssoc* association = columnAssociation(column))
        association->setValueForRow(value, row);
}

void GNTableViewAssoc::tableViewColumnsDidChange(GNTableView* table)
{
    // Notices from other tables are ignored, since the orderings are read from this association's
    // own table.
    if (table && table == getTableView())
        takeSortOrderingsFromTable();
}

GNObject* GNTableViewAssoc::getObjectForRow(GNTableView*, int32_t row)
{
    return displayedObject(getGroup(), row);
}

bool GNTableViewAssoc::moveRowsToIndex(GNTableView*, GNStorage* rows, int32_t index)
{
    GNDisplayGroup* group = getGroup();
    if (!group || !rows || rows->getCount() == 0)
        return false;
    // Rows are turned into objects before anything moves, because the first move would already
    // change the row numbers. The storage must hold int32_t elements; rows out of range are
    // skipped, and the move is refused if none is left.
    GNList* objects = GNList::create();
    for (int32_t i = 0; i < rows->getCount(); ++i)
        if (GNObject* object = displayedObject(group, *static_cast<int32_t*>(rows->getElementAtIndex(i))))
            objects->addObject(object);
    if (!objects->getCount())
        return false;
    group->moveObjects(objects, index);
    return true;
}

// --- Dragging and dropping -------------------------------------------------------------------

bool GNTableViewAssoc::tableViewWriteRowsToPasteboard(GNTableView*, GNPasteboard* pasteboard)
{
    // What is written is the group's selection, not the table's selected rows, so the two must be
    // in step when a drag begins.
    GNDisplayGroup* group = getGroup();
    GNList* selected = group ? group->getSelectedObjects() : nullptr;
    if (!pasteboard || !selected || !selected->getCount())
        return false;
    pasteboard->setObjectsForEditingContext(selected, group->getEditingContext());
    return true;
}

GNEditingContext* GNTableViewAssoc::getDropContext(GNTableView*)
{
    // The group's own context, else the default one: a window's document
    // hands its context to the groups of its definition when it loads it.
    GNDisplayGroup* group = getGroup();
    return group ? group->getEditingContext() : nullptr;
}

int32_t GNTableViewAssoc::tableViewValidateDrop(GNTableView* table, GNPasteboard* pasteboard, int32_t)
{
    GNDisplayGroup* group = getGroup();
    if (!group)
        return 0;
    GNMasterDetailAssoc* masterDetail = group->getMasterDetailAssociation();
    // With a master-detail association the accepted class is that of the detail objects; otherwise
    // it is the group's own. Without a class description the drop is refused with 0.
    GNClassDescription* description
        = masterDetail ? masterDetail->getDetailClassDescription() : group->getObjectClassDescription();
    if (!description)
        return 0;
    bool ordered = _isObjectListOrdered || (masterDetail && masterDetail->isDetailListOrdered());
    bool holdsObjects = pasteboard && pasteboard->canProvideObjects(getDropContext(table), description);
    // Feedback 3 needs both an ordered list and a pasteboard that can provide fitting objects;
    // every other case gets 1. The result is 2 either way, because tableViewAcceptDrop can still
    // offer other contents to the group's delegate.
    if (table)
        table->setDropFeedback(holdsObjects && ordered ? 3 : 1);
    return 2;
}

bool GNTableViewAssoc::tableViewAcceptDrop(GNTableView* table, GNPasteboard* pasteboard, int32_t row)
{
    GNDisplayGroup* group = getGroup();
    if (!group || !pasteboard)
        return false;
    // Adding and removing objects can set off refreshes all through the loop, so both this
    // association and the group are held until the drop is finished.
    GNRef<GNTableViewAssoc> keep(this);
    GNRef<GNDisplayGroup> keepGroup(group);
    GNMasterDetailAssoc* masterDetail = group->getMasterDetailAssociation();
    GNList* objects = nullptr;
    // Only a group with a master-detail association reads objects here. Without one the list stays
    // null and the drop goes to the group's delegate at the end.
    if (masterDetail) {
        GNClassDescription* description = masterDetail->getDetailClassDescription();
        GNEditingContext* context = getDropContext(table);
        objects = description ? pasteboard->getObjectsForEditingContext(context, description) : nullptr;
        // Dragged objects are read back only in the context that wrote them,
        // and all of them: one that is gone by now fails the whole drop.
        if (!objects && description && pasteboard->canProvideObjects(context, description)) {
            GNLog("GNTableViewAssoc: the dropped objects are not all found in this table's editing context");
            return false;
        }
    }
    if (objects) {
        GNRef<GNList> dropped(objects);
        bool ordered = _isObjectListOrdered || masterDetail->isDetailListOrdered();
        // The relationship the objects come from when they leave another
        // owner: the last key of "objects" with a to-one inverse.
        GNString* ownerKey = nullptr;
        // Both keys stay null unless the relationship is to-many with a to-one inverse. In that
        // case ownerKey leads from an object to its owner, and listKey names the owner's list.
        GNString* listKey = nullptr;
        if (GNRelationship* relationship = masterDetail->getDetailRelationship();
            relationship && relationship->isToMany()) {
            GNRelationship* inverse = relationship->getInverseRelationship();
            if (inverse && !inverse->isToMany()) {
                ownerKey = relationship->getInverseRelationshipKey();
                listKey = relationship->getNameToDestination();
            }
        }
        int32_t target = row;
        for (int32_t i = 0; i < dropped->getCount(); ++i) {
            GNObject* object = dropped->getObjectAtIndex(i);
            // Looked up afresh for each object, since every pass of the loop can shift the rows.
            // An object already displayed is a move within this table; the others are additions.
            GNList* displayed = group->getDisplayedObjects();
            int32_t old = displayed ? displayed->getIndexOfObjectIdenticalTo(object) : -1;
            if (old >= 0) {
                if (!ordered)
                    continue;
                // Taken out first: a place after its old one is one row
                // higher. Out of the relationship and in again, so that the
                // master objects keep the new order.
                int32_t index = target > old ? target - 1 : target;
                // Removing the object from the group may drop the last other reference to it, so
                // it is held until it is back in. For a move downwards with target 5 and old row
                // 1, the index is 4, because the removal shifts the later rows up by one.
                GNRef<GNObject> keepObject(object);
                group->removeObjects(GNList::createWithObjects(object));
                group->insertObjectAtIndex(object, index);
                // An object moved up fills the target row, so the next one goes below it. With
                // target 1, objects from rows 3 and 4 end up in rows 1 and 2. A move down leaves
                // the target as it is, since the removal made room above it.
                if (target < old)
                    ++target;
                continue;
            }
            // The former owner is read before the new one takes the object
            // over, which sets the inverse to itself.
            GNRef<GNObject> formerOwner(ownerKey ? object->getValueForKey(ownerKey) : nullptr);
            group->addObject(object);
            // The object is taken out of its former owner's list only if that owner is not one of
            // the current masters; otherwise it would be removed from the very list it was just
            // added to.
            GNList* masters = masterDetail->getMasterObjects();
            if (formerOwner && !masters->containsObjectIdenticalTo(formerOwner))
                formerOwner->removeObjectFromRelationshipWithKey(object, listKey);
        }
        return true;
    }
    // Reached when no objects were read from the pasteboard. The delegate then decides, and
    // without a delegate of the right type the drop is refused.
    auto* delegate = dynamic_cast<GNDisplayGroupDelegate*>(group->getDelegate());
    return delegate && delegate->displayGroupAcceptDrop(group, pasteboard, row, table);
}

// --- Colours ---------------------------------------------------------------------------------

GNColor* GNTableViewAssoc::getOwnHintColor(const char* aspect, int32_t row, bool background)
{
    GNString* name = str(aspect);
    GNDisplayGroup* group = getDisplayGroupForAspect(name);
    GNString* key = getKeyForAspect(name);
    if (!group || !key)
        return nullptr;
    return GNTableColumnAssoc::getColorForHint(group->getDisplayHintForKeyAtIndex(key, row, background));
}

// The column's own colour wins; the table's "backgroundColor" binding is asked only when the
// column has no association or offers no colour for this row.
GNColor* GNTableViewAssoc::tableViewGetBackgroundColor(GNTableView* table, int32_t row, GNTableColumn* column)
{
    if (GNTableColumnAssoc* association = columnAssociation(column))
        if (GNColor* color = association->getBackgroundColorForRow(table, row, column))
            return color;
    return getOwnHintColor("backgroundColor", row, true);
}

// Follows the same order as the background: column first, then the table's "textColor" binding.
GNColor* GNTableViewAssoc::tableViewGetTextColor(GNTableView* table, int32_t row, GNTableColumn* column)
{
    if (GNTableColumnAssoc* association = columnAssociation(column))
        if (GNColor* color = association->getTextColorForRow(table, row, column))
            return color;
    return getOwnHintColor("textColor", row, false);
}
