/*
 * Answers each cell of a column with whether the row's object is in a list held by another group's
 * selected object, and edits that list by replacing it. Reading and writing both find the row
 * object through the "displayGroup" binding and the list through getSelectedList, so a missing
 * binding, a row out of range or a value that is not a list gives null or leaves things unchanged.
 * A click on the prototype cell arrives in performAction, which hands the sent value and the acted
 * row to setValueForRow.
 */
#include "GNUserInterface/GNTableColumnSelectionAssoc.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNDisplayGroup.h"

GN_DEFINE_CLASS(GNTableColumnSelectionAssoc, GNTableColumnAssoc) { }

namespace {

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

GNObject* rowObject(GNDisplayGroup* group, int32_t row)
{
    GNList* displayed = group ? group->getDisplayedObjects() : nullptr;
    return displayed && row >= 0 && row < displayed->getCount() ? displayed->getObjectAtIndex(row) : nullptr;
}

} // namespace

GNString* GNTableColumnSelectionAssoc::getAssociationName()
{
    return str("Table Column Selection");
}

GNList* GNTableColumnSelectionAssoc::getAspects()
{
    return GNList::createWithObjects(str("values"), str("displayGroup"));
}

GNList* GNTableColumnSelectionAssoc::getAspectSignatures()
{
    return GNList::createWithObjects(str("1M"), str(""));
}

GNList* GNTableColumnSelectionAssoc::getSelectedList()
{
    GNDisplayGroup* values = getDisplayGroupForAspect(str("values"));
    GNString* key = getKeyForAspect(str("values"));
    if (!values || !key)
        return nullptr;
    return dynamic_cast<GNList*>(values->getValueForKeyOfSelectedObject(key));
}

GNObject* GNTableColumnSelectionAssoc::getValueForRow(int32_t row)
{
    GNDisplayGroup* group = getDisplayGroupForAspect(str("displayGroup"));
    GNList* list = group ? getSelectedList() : nullptr;
    GNObject* object = rowObject(group, row);
    if (!list || !object)
        return nullptr;
    return GNNumber::createWithBool(list->containsObject(object));
}

void GNTableColumnSelectionAssoc::setValueForRow(GNObject* value, int32_t row)
{
    GNDisplayGroup* values = getDisplayGroupForAspect(str("values"));
    GNDisplayGroup* group = getDisplayGroupForAspect(str("displayGroup"));
    GNList* list = group ? getSelectedList() : nullptr;
    GNObject* object = rowObject(group, row);
    if (!list || !object)
        return;
    auto* number = dynamic_cast<GNNumber*>(value);
    bool wanted = number && number->getBoolValue();
    // A value that is not a GNNumber, null included, counts as unchecked. Stopping when the
    // membership already matches keeps the object from being added twice.
    if (wanted == list->containsObject(object))
        return;
    // The edit is made on a copy and written through the group, so the list just read stays as it
    // was. With A and B listed, unchecking B writes a new list holding A.
    GNList* copy = GNList::createWithList(list);
    if (wanted)
        copy->addObject(object);
    else
        copy->removeObject(object);
    values->setValueForKeyOfSelectedObject(copy, getKeyForAspect(str("values")));
}

void GNTableColumnSelectionAssoc::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    if (!name || !name->isEqualToCString("GNTableColumnDidActAction")) {
        GNTableColumnAssoc::performAction(action);
        return;
    }
    // Holds a reference to the end of the method, so the association outlives whatever the write
    // to the group sets off.
    GNRef<GNTableColumnSelectionAssoc> keep(this);
    int32_t row = -1;
    GNTableView* table = nullptr;
    GNObject* value = getActedValue(action, &row, &table);
    setValueForRow(value, row);
}
