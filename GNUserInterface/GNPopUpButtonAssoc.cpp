/*
 * Ties a pop-up button to display groups through the aspects "value", "objects" and "titles".
 * subjectChanged carries the selected object's value to the button, and performAction writes the
 * user's choice back; both ask mode() which bindings count, so they read and write in the same
 * way. In objects mode refreshObjectsMode rebuilds the items and keeps the listed objects in
 * _itemObjects, where performAction looks up the chosen index. The order of that list must
 * therefore match the order of the items.
 */
#include "GNUserInterface/GNPopUpButtonAssoc.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNEditingContext.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNDisplayGroup.h"
#include "GNUserInterface/GNPopUpButton.h"
#include "GNUserInterface/GNRootView.h"

GN_DEFINE_CLASS(GNPopUpButtonAssoc, GNAssociation)
{
    declaration.actionName("popUpButtonChanged");
}

namespace {

// The same name as in the class declaration above. establishConnection gives it to the button, and
// performAction recognises the button's action by it, so the spellings must agree.
constexpr const char* kAction = "popUpButtonChanged";

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

GNString* titleOf(GNObject* value)
{
    // An object without a title still needs its item, or later items would no longer match their
    // places in _itemObjects.
    if (!value)
        return GNString::getEmptyString();
    if (auto* string = dynamic_cast<GNString*>(value))
        return string;
    return value->getObjectDescription();
}

const char* describe(GNObject* object)
{
    GNString* description = object ? object->getObjectDescription() : nullptr;
    // Never returns null, because the result goes to %s in the log calls.
    return description ? description->getCString() : "(null)";
}

} // namespace

GNPopUpButtonAssoc::GNPopUpButtonAssoc() = default;

GNPopUpButtonAssoc::~GNPopUpButtonAssoc() = default;

void GNPopUpButtonAssoc::releaseObjects()
{
    _itemObjects.reset();
    GNAssociation::releaseObjects();
}

GNString* GNPopUpButtonAssoc::getActionNameString()
{
    return str(kAction);
}

GNPopUpButton* GNPopUpButtonAssoc::popUpButton()
{
    // Null when the associated object is no pop-up button, so callers test the result.
    return dynamic_cast<GNPopUpButton*>(getObject());
}

void GNPopUpButtonAssoc::setListedObjects(GNList* objects)
{
    // performAction looks choices up in this list. The null item is not part of it, and
    // refreshObjectsMode replaces it on each refresh.
    _itemObjects = objects;
}

// --- The kind ---------------------------------------------------------------------------

GNString* GNPopUpButtonAssoc::getAssociationName()
{
    return str("PopUpButton");
}

bool GNPopUpButtonAssoc::canAssociateWithObject(GNObject* object)
{
    return dynamic_cast<GNPopUpButton*>(object) != nullptr;
}

GNList* GNPopUpButtonAssoc::getAspects()
{
    return GNList::createWithObjects(str("value"), str("objects"), str("titles"));
}

GNList* GNPopUpButtonAssoc::getAspectSignatures()
{
    // One signature for each aspect, in the order of getAspects.
    return GNList::createWithObjects(str("A"), str("A"), str("A"));
}

bool GNPopUpButtonAssoc::hasNullItem()
{
    // The null item takes index 0 and moves each object one place down. refreshObjectsMode adds
    // that one and performAction takes it off, so both must ask here.
    return true;
}

GNString* GNPopUpButtonAssoc::getNullTitle()
{
    return str(" ");
}

GNPopUpButtonAssoc::Mode GNPopUpButtonAssoc::mode()
{
    // "value" without "objects" means an index even when "titles" is bound too. Otherwise "titles"
    // decides: "value" with "objects" is objects mode, and adding "titles" to those two makes it
    // titles mode.
    if (getBindingForAspect(str("value")) && !getBindingForAspect(str("objects")))
        return Mode::Index;
    return getBindingForAspect(str("titles")) ? Mode::Titles : Mode::Objects;
}

// --- Establishing -----------------------------------------------------------------------

void GNPopUpButtonAssoc::establishConnection()
{
    if (GNPopUpButton* popUp = popUpButton()) {
        // As responder with this action name, the association receives the button's sendAction in
        // performAction.
        popUp->setResponder(this);
        popUp->setActionName(getActionNameString());
    }
    GNAssociation::establishConnection();
}

void GNPopUpButtonAssoc::breakConnection()
{
    // Breaking the connection may drop the last other reference to this association, which is
    // still used below.
    GNRef<GNPopUpButtonAssoc> keep(this);
    GNAssociation::breakConnection();
    if (GNPopUpButton* popUp = popUpButton()) {
        // Another object may have become the responder since; it is left in place.
        if (popUp->getResponder() == this)
            popUp->setResponder(nullptr);
        popUp->setActionName(nullptr);
    }
}

// --- Refreshing -----------------------------------------------------------------------------

void GNPopUpButtonAssoc::subjectChanged()
{
    // Changing the button or reading values may lead back here, and a nested refresh would rebuild
    // the items in the middle of the outer one.
    if (_refreshing)
        return;
    GNRef<GNPopUpButton> popUp(popUpButton());
    if (!popUp)
        return;
    // Declared before the guard and so destroyed after it: the guard's destructor writes to a
    // member of this object, on early returns too.
    GNRef<GNPopUpButtonAssoc> keep(this);
    _refreshing = true;
    struct Guard {
        bool& flag;
        ~Guard() { flag = false; }
    } guard { _refreshing };

    // The aspect whose group supplies the selection: "titles" where bound, otherwise "value".
    // Without a group, a class description or a key for it, the button is disabled and its items
    // stay as they are.
    GNString* mainAspect = getBindingForAspect(str("titles")) ? str("titles") : str("value");
    GNDisplayGroup* group = getDisplayGroupForAspect(mainAspect);
    GNString* key = getKeyForAspect(mainAspect);
    GNList* selected = group ? group->getSelectedObjects() : nullptr;
    bool enabled = selected && selected->getCount() > 0;
    if (!group || !group->getObjectClassDescription() || !key) {
        popUp->setEnabled(false);
        return;
    }

    GNString* checked = nullptr;
    switch (mode()) {
    case Mode::Objects:
        refreshObjectsMode(popUp, enabled);
        return;
    case Mode::Titles:
        if (GNObject* title = group->getValueForKeyOfSelectedObject(key))
            popUp->setStringValue(titleOf(title));
        checked = str("titles");
        break;
    case Mode::Index:
        // The index lives under "value", also when "titles" is bound beside it.
        if (GNDisplayGroup* valueGroup = getDisplayGroupForAspect(str("value"))) {
            auto* number = dynamic_cast<GNNumber*>(valueGroup->getValueForKeyOfSelectedObject(getKeyForAspect(str("value"))));
            if (number)
                popUp->setIntValue(number->getIntValue());
        }
        checked = str("value");
        break;
    }
    // Editing needs both a selected object and an aspect that may be edited.
    enabled = enabled && isAspectEditable(checked);
    popUp->setEnabled(enabled);
}

void GNPopUpButtonAssoc::refreshObjectsMode(GNPopUpButton* popUp, bool& enabled)
{
    popUp->removeAllItems();
    bool withNull = hasNullItem();
    if (withNull)
        popUp->addItemWithTitle(getNullTitle());
    // Dropped before the early returns below, so that a choice cannot be looked up in a list that
    // no longer matches the emptied menu.
    _itemObjects.reset();
    enabled = enabled && isAspectEditable(str("value"));

    GNDisplayGroup* objectsGroup = getDisplayGroupForAspect(str("objects"));
    GNString* objectsKey = getKeyForAspect(str("objects"));
    if (!objectsGroup || !objectsKey) {
        popUp->setEnabled(enabled);
        return;
    }
    GNClassDescription* description = objectsGroup->getObjectClassDescription();
    // Splits the "objects" key into the path that leads to the list and the key of each title.
    // Where the relationship path of "departments.name" is "departments", the selected object's
    // departments are listed and "name" is left for the titles. Without a relationship the group's
    // displayed objects are listed and the whole key names the title.
    GNString* relationshipPath = description ? description->getKeyPathToFirstRelationship(objectsKey, true) : nullptr;
    GNObject* listed = nullptr;
    GNString* titleKey = nullptr;
    if (relationshipPath) {
        listed = objectsGroup->getValueForKeyOfSelectedObject(relationshipPath);
        if (!listed) {
            popUp->setEnabled(enabled);
            return;
        }
        // With nothing left over for a title, titleKey stays null and no object is listed; the
        // null item alone remains.
        if (relationshipPath->isEqual(objectsKey))
            GNLog("GNPopUpButtonAssoc::objects: no title in key path");
        else
            titleKey = description->getKeyPathWithoutPrefix(objectsKey, relationshipPath);
    } else {
        listed = objectsGroup->getDisplayedObjects();
        titleKey = objectsKey;
    }

    auto* list = dynamic_cast<GNList*>(listed);
    if (list && titleKey) {
        GNDisplayGroup* valueGroup = getDisplayGroupForAspect(str("value"));
        GNString* valueKey = getKeyForAspect(str("value"));
        // Held by a reference, since fetching titles runs other objects' code before the last use
        // of it.
        GNRef<GNObject> current(valueGroup && valueKey ? valueGroup->getValueForKeyOfSelectedObject(valueKey) : nullptr);
        // A list of the association's own, so that later changes to the group's list do not move
        // the indices behind the items already shown.
        _itemObjects = GNList::createWithList(list);
        bool found = false;
        for (int32_t i = 0; i < _itemObjects->getCount(); ++i) {
            GNObject* object = _itemObjects->getObjectAtIndex(i);
            // Without a "value" group each object answers for its own title.
            GNObject* title = valueGroup ? valueGroup->getValueForKeyOfObject(object, titleKey)
                                         : object->getValueForKeyPath(titleKey);
            popUp->addItemWithTitle(titleOf(title));
            // Compares identity, not equality. The loop goes on after a match because the
            // remaining items must still be added; an object listed twice ends up selected at its
            // last place. With the null item, list index 2 is item 3.
            if (current && object == current.get()) {
                popUp->selectItemAtIndex(withNull ? i + 1 : i);
                found = true;
            }
        }
        if (!current) {
            // No value selects the null item where there is one, otherwise nothing.
            popUp->selectItemAtIndex(withNull ? 0 : -1);
        } else if (!found) {
            // A value outside the list is shown as no selection, not as the null item, and the log
            // lines below help to tell why it is missing.
            popUp->selectItemAtIndex(-1);
            GNLog("GNPopUpButtonAssoc: Object %s not in list of available objects %s.", describe(current),
                describe(_itemObjects));
            GNEditingContext* context = current->getEditingContext();
            if (context && _itemObjects->getCount()
                && _itemObjects->getObjectAtIndex(0)->getEditingContext() != context)
                GNLog("Objects belong to different editing contexts.");
            else if (!context)
                GNLog("Object %s not registered within an editing context", describe(current));
        }
    }
    popUp->setEnabled(enabled);
}

// --- The user's choice ----------------------------------------------------------------------

void GNPopUpButtonAssoc::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    if (!name || !name->isEqualToCString(kAction)) {
        GNAssociation::performAction(action);
        return;
    }
    // Writing the value may lead to a refresh or a broken connection, so the association and the
    // button are both held until the end.
    GNRef<GNPopUpButtonAssoc> keep(this);
    GNRef<GNPopUpButton> popUp(popUpButton());
    if (!popUp)
        return;
    if (GNRootView* root = popUp->getRootView())
        root->resetFirstResponder();
    int32_t index = popUp->getIntValue();
    switch (mode()) {
    case Mode::Objects: {
        // With the null item, item 3 is object 2, while item 0 becomes -1. An index outside the
        // list leaves chosen null, and null is what gets written.
        int32_t objectIndex = hasNullItem() ? index - 1 : index;
        GNObject* chosen = nullptr;
        if (_itemObjects && objectIndex >= 0 && objectIndex < _itemObjects->getCount())
            chosen = _itemObjects->getObjectAtIndex(objectIndex);
        setValueForAspect(chosen, str("value"));
        break;
    }
    case Mode::Titles:
        setValueForAspect(popUp->getStringValue(), str("titles"));
        break;
    case Mode::Index:
        setValueForAspect(GNNumber::createWithInt(index), str("value"));
        break;
    }
}

bool GNPopUpButtonAssoc::validateAction(GNString* actionName)
{
    // The button's own action is accepted without asking the base class.
    if (actionName && actionName->isEqualToCString(kAction))
        return true;
    return GNAssociation::validateAction(actionName);
}
