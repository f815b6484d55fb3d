/*
 * Connects a table column to display groups, one aspect each for the value, the enabled state and
 * the two colors. While connected, the association is the column's identifier and the responder of
 * its data prototype. Rows are read by passing the row number as the index of the bound aspect.
 * When the prototype sends its action, performAction takes the value from the sending control and
 * the row from the table's mouse tracking, then writes the value back.
 */
#include "GNUserInterface/GNTableColumnAssoc.h"

#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNControl.h"
#include "GNUserInterface/GNDisplayGroup.h"
#include "GNUserInterface/GNOutlineView.h"
#include "GNUserInterface/GNTableColumn.h"
#include "GNUserInterface/GNTableView.h"

GN_DEFINE_CLASS(GNTableColumnAssoc, GNAssociation) { }

namespace {

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// The name given to the data prototype's action and compared in performAction, which tells a
// cell's action from others sent to the association.
const char kActedAction[] = "GNTableColumnDidActAction";

GNColor* hintColor(GNAssociation* association, const char* aspect, int32_t row, bool background)
{
    GNString* name = str(aspect);
    // An aspect without a display group or key has no color, and null is returned before any hint
    // is asked for. The row is used directly as the index in the display group.
    GNDisplayGroup* group = association->getDisplayGroupForAspect(name);
    GNString* key = association->getKeyForAspect(name);
    if (!group || !key)
        return nullptr;
    return GNTableColumnAssoc::getColorForHint(group->getDisplayHintForKeyAtIndex(key, row, background));
}

} // namespace

GNString* GNTableColumnAssoc::getAssociationName()
{
    return str("Table Columns");
}

bool GNTableColumnAssoc::canAssociateWithObject(GNObject* object)
{
    // Null gives false as well, since the cast of a null pointer is null.
    return dynamic_cast<GNTableColumn*>(object);
}

GNList* GNTableColumnAssoc::getAspects()
{
    return GNList::createWithObjects(str("value"), str("enabled"), str("textColor"), str("backgroundColor"));
}

GNList* GNTableColumnAssoc::getAspectSignatures()
{
    // One signature for each aspect, in the order of getAspects; adding an aspect there needs an
    // entry here.
    return GNList::createWithObjects(str("A"), str("A"), str("A"), str("A"));
}

GNTableColumn* GNTableColumnAssoc::getTableColumn()
{
    return dynamic_cast<GNTableColumn*>(getObject());
}

void GNTableColumnAssoc::establishConnection()
{
    if (GNTableColumn* column = getTableColumn()) {
        // Not a cycle that lasts: breakConnection clears it.
        column->setIdentifier(this);
        // Only the prototype present now is hooked up. One set later through setDataPrototype does
        // not get this action or responder from that call.
        if (GNControl* prototype = column->getDataPrototype()) {
            prototype->setActionName(str(kActedAction));
            prototype->setResponder(this);
        }
    }
    GNAssociation::establishConnection();
}

void GNTableColumnAssoc::breakConnection()
{
    GNAssociation::breakConnection();
    if (GNTableColumn* column = getTableColumn()) {
        // Undoes only what still points here, so a responder or identifier that someone else has
        // set since then stays.
        if (GNControl* prototype = column->getDataPrototype(); prototype && prototype->getResponder() == this)
            prototype->setResponder(nullptr);
        // The column retains its identifier, so clearing it may drop the last reference to this
        // association; nothing of the object is used afterwards.
        if (column->getIdentifier() == this)
            column->setIdentifier(nullptr);
    }
}

GNObject* GNTableColumnAssoc::getValueForRow(int32_t row)
{
    return getValueForAspectAtIndex(str("value"), row);
}

void GNTableColumnAssoc::setValueForRow(GNObject* value, int32_t row)
{
    setValueForAspectAtIndex(value, str("value"), row);
}

GNColor* GNTableColumnAssoc::getColorForHint(GNObject* hint)
{
    // A hint counts only when it is a string, which is looked up as a color name in the current
    // appearance. Any other hint, or no current appearance, gives null.
    auto* name = dynamic_cast<GNString*>(hint);
    GNAppearance* appearance = name ? GNAppearance::getCurrentAppearance() : nullptr;
    return appearance ? appearance->getColorWithName(name) : nullptr;
}

GNColor* GNTableColumnAssoc::getBackgroundColorForRow(GNTableView*, int32_t row, GNTableColumn*)
{
    return hintColor(this, "backgroundColor", row, true);
}

GNColor* GNTableColumnAssoc::getTextColorForRow(GNTableView*, int32_t row, GNTableColumn*)
{
    return hintColor(this, "textColor", row, false);
}

bool GNTableColumnAssoc::canBeginEditing()
{
    GNTableColumn* column = getTableColumn();
    return column && column->isEditable();
}

void GNTableColumnAssoc::beginEditing()
{
    if (!canBeginEditing())
        return;
    GNTableColumn* column = getTableColumn();
    GNTableView* table = column->getTableView();
    // Editing starts in the selected row, where 0 is the first valid one; without a table or a
    // selection nothing happens.
    if (table && table->getSelectedRow() >= 0)
        table->editCell(table->getSelectedRow(), column);
}

GNObject* GNTableColumnAssoc::getActedValue(GNAction* action, int32_t* row, GNTableView** table)
{
    auto* control = action ? dynamic_cast<GNControl*>(action->getSender()) : nullptr;
    GN_ASSERT_TEXT(control, "action->getSendingControl()");
    GNTableColumn* column = getTableColumn();
    GNTableView* tableView = column ? column->getTableView() : nullptr;
    GN_ASSERT_TEXT(tableView, "tableView");
    *row = tableView->getTrackingRow();
    *table = tableView;
    // The value comes from the control that sent the action, and the row set above is the one the
    // table is tracking. Both are meaningful only while that action is being handled.
    return control->getObjectValue();
}

void GNTableColumnAssoc::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    // Actions with another name, and a null action, go to the base class.
    if (!name || !name->isEqualToCString(kActedAction)) {
        GNAssociation::performAction(action);
        return;
    }
    // Holds a reference for the rest of the call, so the object stays alive even if writing the
    // value leads to breakConnection.
    GNRef<GNTableColumnAssoc> keep(this);
    int32_t row = -1;
    GNTableView* table = nullptr;
    GNObject* value = getActedValue(action, &row, &table);
    // An outline view is handed the value itself, with row and column index. For other tables the
    // row doubles as the index in the display group, so the value is written there directly.
    if (dynamic_cast<GNOutlineView*>(table))
        table->setObjectValueOfCell(value, row, table->getIndexOfColumn(getTableColumn()));
    else
        setValueForRow(value, row);
}
