/*
 * Binds a table or outline view to display groups. The group bound to "objects" supplies the root
 * items and the key that leads to each item's children, while the group bound to "displayGroup"
 * mirrors the rows now shown and their selection. Once connected, the association serves the view
 * as data source, delegate and action responder. subjectChanged reloads the view and applies the
 * group's selection to it; row actions, expansion and edits run the other way through
 * synchroniseWithOutline(true). The flags _isSynchronising and _isReloading keep the two
 * directions from triggering each other.
 */
#include "GNUserInterface/GNOutlineViewAssoc.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNDisplayGroup.h"
#include "GNUserInterface/GNDisplayGroupDelegate.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNPasteboard.h"
#include "GNUserInterface/GNTableColumn.h"
#include "GNUserInterface/GNTableColumnAssoc.h"

#include <algorithm>

GN_DEFINE_CLASS(GNOutlineViewAssoc, GNAssociation) { }

namespace {

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// Set on the table in establishConnection and recognised in performAction, so both must use this
// same name.
const char kOutlineAction[] = "GNOutlineViewAssocAction";

bool isNamed(GNString* name, const char* text)
{
    return name && name->isEqualToCString(text);
}

// Raises a flag for one scope and puts the old value back on every way out. Restoring the old
// value rather than false lets scopes nest: an inner one ending leaves the flag raised for the
// outer one. It holds a reference, so the flag's owner must outlive it; callers therefore declare
// their keep(this) reference first, as locals are destroyed in reverse order.
struct FlagScope {
    explicit FlagScope(bool& flag)
        : _flag(flag)
        , _old(flag)
    {
        flag = true;
    }
    ~FlagScope() { _flag = _old; }
    bool& _flag;
    bool _old;
};

// A bound column carries its association as its identifier. The result is null for a null column
// or an identifier of another kind, and callers must allow for that.
GNTableColumnAssoc* columnAssociation(GNTableColumn* column)
{
    return column ? dynamic_cast<GNTableColumnAssoc*>(column->getIdentifier()) : nullptr;
}

} // namespace

GNString* GNOutlineViewAssoc::getAssociationName()
{
    return str("Outline View");
}

// Plain tables are accepted too, so getOutlineView can return null on a connected association.
bool GNOutlineViewAssoc::canAssociateWithObject(GNObject* object)
{
    return dynamic_cast<GNTableView*>(object);
}

GNList* GNOutlineViewAssoc::getAspects()
{
    return GNList::createWithObjects(str("displayGroup"), str("objects"));
}

GNList* GNOutlineViewAssoc::getAspectSignatures()
{
    return GNList::createWithObjects(str(""), str("M"));
}

GNOutlineView* GNOutlineViewAssoc::getOutlineView()
{
    return dynamic_cast<GNOutlineView*>(getObject());
}

GNDisplayGroup* GNOutlineViewAssoc::getObjectsGroup()
{
    return getDisplayGroupForAspect(str("objects"));
}

GNDisplayGroup* GNOutlineViewAssoc::getGroup()
{
    return getDisplayGroupForAspect(str("displayGroup"));
}

// The same aspect gives both the root group and this key: the roots come from the group, and the
// key is then read on each item to go one level down.
GNString* GNOutlineViewAssoc::getChildrenKey()
{
    return getKeyForAspect(str("objects"));
}

// --- Connection and refresh ---------------------------------------------------------------

void GNOutlineViewAssoc::establishConnection()
{
    if (auto* table = dynamic_cast<GNTableView*>(getObject())) {
        table->setResponder(this);
        table->setActionName(str(kOutlineAction));
        table->setNextResponder(this);
        if (GNOutlineView* outline = getOutlineView()) {
            outline->setDelegate(this);
            outline->setDataSource(this);
        }
        // The outline keeps a delegate field of its own, so the table's delegate is set
        // separately; the qualified call names the table's setter even when the object is an
        // outline.
        table->GNTableView::setDelegate(this);
    }
    GNAssociation::establishConnection();
}

void GNOutlineViewAssoc::breakConnection()
{
    GNAssociation::breakConnection();
    if (auto* table = dynamic_cast<GNTableView*>(getObject())) {
        table->setResponder(nullptr);
        table->setActionName(nullptr);
        table->setNextResponder(nullptr);
        if (GNOutlineView* outline = getOutlineView()) {
            // Cleared only while they still point here, so that a delegate or data source
            // installed by someone else since then stays in place.
            if (outline->getDelegate() == this)
                outline->setDelegate(nullptr);
            if (outline->getDataSource() == this)
                outline->setDataSource(nullptr);
        }
        if (table->GNTableView::getDelegate() == this)
            table->GNTableView::setDelegate(nullptr);
    }
}

GNResponder* GNOutlineViewAssoc::getNextResponder()
{
    // The table's next responder is this association, so passing on to the table's superview puts
    // the association between the two and keeps the chain going.
    auto* table = dynamic_cast<GNTableView*>(getObject());
    return table ? table->getSuperview() : nullptr;
}

void GNOutlineViewAssoc::subjectChanged()
{
    GNOutlineView* outline = getOutlineView();
    // Filling the group during synchronisation may report a change back here; reloading then would
    // start the cycle again.
    if (_isSynchronising || !outline)
        return;
    GNRef<GNOutlineViewAssoc> keep(this);
    {
        // Expansion callbacks during the reload must not copy the view's half-restored selection
        // into the group. The scope closes before the synchronisation below, which then lets the
        // group's selection win.
        FlagScope reloading(_isReloading);
        outline->reloadData();
    }
    synchroniseWithOutline(false);
}

void GNOutlineViewAssoc::synchroniseWithOutline(bool takeSelection)
{
    GNOutlineView* outline = getOutlineView();
    GNDisplayGroup* group = getGroup();
    if (!outline || !group)
        return;
    GNRef<GNOutlineViewAssoc> keep(this);
    FlagScope synchronising(_isSynchronising);
    // The shown items go in first, whichever way the selection travels, so that the group already
    // holds the objects being selected.
    group->setAllObjects(outline->getShownItems());
    if (takeSelection) {
        GNList* items = outline->getSelectedItems();
        // The view answers null for no selection; an empty list clears the group's selection
        // instead of handing it null.
        group->setSelectedObjects(items ? items : GNList::create());
    } else {
        outline->selectItems(group->getSelectedObjects());
    }
}

// --- Actions ---------------------------------------------------------------------------------

void GNOutlineViewAssoc::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    if (isNamed(name, kOutlineAction)) {
        // The view's own action means its selection is the newer one, so the group takes it.
        synchroniseWithOutline(true);
    } else if ((isNamed(name, "GNRemove") || isNamed(name, "GNDelete")) && validateAction(name)) {
        GNRef<GNOutlineViewAssoc> keep(this);
        GNOutlineView* outline = getOutlineView();
        // Taken once before the first removal and held by reference, so the loop does not depend
        // on a selection that changes as items go.
        GNRef<GNList> items(outline->getSelectedItems());
        for (int32_t i = 0; items && i < items->getCount(); ++i) {
            GNObject* item = items->getObjectAtIndex(i);
            removeItem(item, outline->getParentItem(item));
        }
        subjectChanged();
    } else {
        GNAssociation::performAction(action);
    }
}

bool GNOutlineViewAssoc::validateAction(GNString* actionName)
{
    if (isNamed(actionName, "GNRemove") || isNamed(actionName, "GNDelete")) {
        GNDisplayGroup* objects = getObjectsGroup();
        GNOutlineView* outline = getOutlineView();
        GNList* items = outline ? outline->getSelectedItems() : nullptr;
        // Removal needs the consent of the "objects" group, even for nested items, and at least
        // one selected item. performAction asks again before it removes anything.
        return objects && objects->isRemovingObjectsEnabled() && items && items->getCount() > 0;
    }
    return GNAssociation::validateAction(actionName);
}

// --- Data source -----------------------------------------------------------------------------

GNObject* GNOutlineViewAssoc::getValueOfItem(GNObject* item, GNString* key)
{
    // A missing key gives null rather than an error: without a children key items have no
    // children, and a column without an association has no values.
    if (!item || !key)
        return nullptr;
    GNDisplayGroup* objects = getObjectsGroup();
    return objects ? objects->getValueForKeyOfObject(item, key) : item->getValueForKey(key);
}

GNList* GNOutlineViewAssoc::outlineViewGetChildren(GNOutlineView*, GNObject* item)
{
    if (!item) {
        GNDisplayGroup* objects = getObjectsGroup();
        return objects ? objects->getDisplayedObjects() : nullptr;
    }
    // A value that is not a list becomes null, which the view takes as an item without a children
    // list.
    return dynamic_cast<GNList*>(getValueOfItem(item, getChildrenKey()));
}

GNObject* GNOutlineViewAssoc::outlineViewGetObjectValue(GNOutlineView*, GNObject* item, GNTableColumn* column)
{
    GNTableColumnAssoc* association = columnAssociation(column);
    return getValueOfItem(item, association ? association->getKeyForAspect(str("value")) : nullptr);
}

void GNOutlineViewAssoc::outlineViewSetObjectValue(GNOutlineView* outline, GNObject* value, GNObject* item,
    GNTableColumn* column)
{
    GNTableColumnAssoc* association = columnAssociation(column);
    GNString* key = association ? association->getKeyForAspect(str("value")) : nullptr;
    GNDisplayGroup* objects = getObjectsGroup();
    if (!key || !item || !objects)
        return;
    GNRef<GNOutlineViewAssoc> keep(this);
    // Setting the value can make the item's owner let go of it, and it is still needed for the
    // selection below.
    GNRef<GNObject> keepItem(item);
    objects->setValueForKeyPathOfObject(value, item, key);
    // Selecting the edited item first makes it the selection that synchroniseWithOutline(true)
    // then copies into the group.
    if (outline)
        outline->selectItems(GNList::createWithObjects(item));
    synchroniseWithOutline(true);
}

GNList* GNOutlineViewAssoc::getSiblings(GNObject* parent)
{
    return outlineViewGetChildren(getOutlineView(), parent);
}

void GNOutlineViewAssoc::removeItem(GNObject* item, GNObject* parent)
{
    // Nested items leave through the parent's relationship, root items through the "objects"
    // group. With a parent but no children key nothing happens.
    GNString* key = getChildrenKey();
    if (parent && key)
        parent->removeObjectFromRelationshipWithKey(item, key);
    else if (!parent)
        if (GNDisplayGroup* objects = getObjectsGroup())
            objects->removeObjects(GNList::createWithObjects(item));
}

void GNOutlineViewAssoc::insertItem(GNObject* item, GNObject* parent, int32_t index)
{
    // The index is passed on as it is; the caller must bring it into range first.
    GNString* key = getChildrenKey();
    if (parent && key)
        parent->insertObjectIntoRelationshipWithKeyAtIndex(item, key, index);
    else if (!parent)
        if (GNDisplayGroup* objects = getObjectsGroup())
            objects->insertObjectAtIndex(item, index);
}

bool GNOutlineViewAssoc::outlineViewAcceptDrop(GNList* items, GNObject* parent, int32_t index)
{
    GNOutlineView* outline = getOutlineView();
    GNString* key = getChildrenKey();
    if (!outline || !key || !items || !items->getCount())
        return false;
    GNRef<GNOutlineViewAssoc> keep(this);
    GNRef<GNObject> keepParent(parent);
    // In row order, so that the moved items keep their order.
    GNRef<GNList> moved(GNList::createWithList(items));
    // An item that is not shown has row -1 and so sorts ahead of the shown ones.
    moved->sortUsingFunction(
        [](GNObject* first, GNObject* second, void* view) {
            auto* outlineView = static_cast<GNOutlineView*>(view);
            int32_t a = outlineView->getRowForItem(first);
            int32_t b = outlineView->getRowForItem(second);
            return a < b ? -1 : (a > b ? 1 : 0);
        },
        outline);
    // The index for the next item among the siblings as they stand at that moment. Example under
    // one parent: A B C D, moving A and B with index 2. A is taken out and inserted at 2, giving B
    // C A D, and target becomes 3. B at 0 lies before it, so target drops to 2, giving C A B D.
    int32_t target = index;
    for (int32_t i = 0; i < moved->getCount(); ++i) {
        GNObject* item = moved->getObjectAtIndex(i);
        GNRef<GNObject> keepItem(item);
        GNObject* oldParent = outline->getParentItem(item);
        if (oldParent == parent) {
            GNList* siblings = getSiblings(parent);
            int32_t old = siblings ? siblings->getIndexOfObjectIdenticalTo(item) : -1;
            // The view counted the first item's index after taking it out.
            if (i > 0 && old >= 0 && old < target)
                --target;
            if (parent) {
                // The move is made in a new list and assigned once, so the parent never holds a
                // state in which the item is missing.
                GNList* list = GNList::createWithList(siblings);
                list->removeObjectIdenticalTo(item);
                list->insertObjectAtIndex(item, std::min(std::max(target, 0), list->getCount()));
                parent->setValueForKey(list, key);
            } else if (GNDisplayGroup* objects = getObjectsGroup()) {
                objects->moveObjects(GNList::createWithObjects(item), target);
            }
        } else {
            removeItem(item, oldParent);
            // Read again after the removal, because the limit must be the present count: a target
            // of 5 with 3 siblings inserts at 3.
            GNList* siblings = getSiblings(parent);
            insertItem(item, parent, std::min(std::max(target, 0), siblings ? siblings->getCount() : 0));
        }
        GNList* siblings = getSiblings(parent);
        // Counts on from where the item really landed, which may differ from the target after
        // limiting, so the next one follows directly behind it.
        target = (siblings ? siblings->getIndexOfObjectIdenticalTo(item) : target) + 1;
    }
    // The reload must come before the selection, since the moved items have their new rows only
    // afterwards.
    subjectChanged();
    outline->deselectAll();
    outline->selectItems(moved);
    return true;
}

// --- Delegate --------------------------------------------------------------------------------

void GNOutlineViewAssoc::outlineViewDidExpandItem(GNOutlineView*, GNObject*)
{
    // Expanding changes the shown rows, so the group is refilled. During a reload this is left to
    // subjectChanged, which synchronises once at the end.
    if (!_isReloading)
        synchroniseWithOutline(true);
}

void GNOutlineViewAssoc::outlineViewDidCollapseItem(GNOutlineView*, GNObject*)
{
    if (!_isReloading)
        synchroniseWithOutline(true);
}

GNColor* GNOutlineViewAssoc::outlineViewGetBackgroundColor(GNOutlineView* outline, GNObject* item,
    GNTableColumn* column)
{
    // The column association answers by row, so the item is first turned back into its row. Null
    // leaves the colour to the table.
    if (GNTableColumnAssoc* association = columnAssociation(column))
        if (GNColor* color = association->getBackgroundColorForRow(outline, outline->getRowForItem(item), column))
            return color;
    return nullptr;
}

GNColor* GNOutlineViewAssoc::outlineViewGetTextColor(GNOutlineView* outline, GNObject* item, GNTableColumn* column)
{
    if (GNTableColumnAssoc* association = columnAssociation(column))
        if (GNColor* color = association->getTextColorForRow(outline, outline->getRowForItem(item), column))
            return color;
    return nullptr;
}

GNImage* GNOutlineViewAssoc::getImageForItem(GNOutlineView*, GNObject* item)
{
    // The image is read through the group of shown items, not the "objects" group; a value that is
    // not an image counts as none.
    GNDisplayGroup* group = getGroup();
    return group ? dynamic_cast<GNImage*>(group->getValueForKeyOfObject(item, str("outlineViewIcon"))) : nullptr;
}

int32_t GNOutlineViewAssoc::tableViewValidateDrop(GNTableView* table, GNPasteboard* pasteboard, int32_t row)
{
    // Table-level drops are decided by the delegate of the "displayGroup" group, unlike
    // outlineViewAcceptDrop, which moves the items itself. Without a group or a suitable delegate
    // the answer is 0.
    GNDisplayGroup* group = getGroup();
    auto* delegate = group ? dynamic_cast<GNDisplayGroupDelegate*>(group->getDelegate()) : nullptr;
    return delegate ? delegate->displayGroupValidateDrop(group, pasteboard, row, table)
                    : 0;
}

bool GNOutlineViewAssoc::tableViewAcceptDrop(GNTableView* table, GNPasteboard* pasteboard, int32_t row)
{
    GNDisplayGroup* group = getGroup();
    auto* delegate = group ? dynamic_cast<GNDisplayGroupDelegate*>(group->getDelegate()) : nullptr;
    return delegate && delegate->displayGroupAcceptDrop(group, pasteboard, row, table);
}
