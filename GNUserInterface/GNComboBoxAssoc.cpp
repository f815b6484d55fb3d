/*
 * Connects a combo box to display groups through named aspects. subjectChanged carries data to the
 * box: it fills the items when needed, works out whether the box is editable and then shows the
 * current value. performAction carries the user's choice back to the bound aspect. Both switch on
 * the box's mode, which decides whether the value is a string, an index, an identifier or a list,
 * so a change to one usually needs the same change in the other. The identifiers given to the
 * items while loading are what links a selected item to the value written back.
 */
#include "GNUserInterface/GNComboBoxAssoc.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNComboBox.h"
#include "GNUserInterface/GNComboBoxItem.h"
#include "GNUserInterface/GNDisplayGroup.h"

GN_DEFINE_CLASS(GNComboBoxAssoc, GNAssociation)
{
    declaration
        .attribute("_shouldResetComboBoxOnSubjectChanged", &GNComboBoxAssoc::_shouldResetComboBoxOnSubjectChanged)
        .actionName("GNComboBoxAssocAction");
}

namespace {

// The class declaration above spells out the same name; the two must stay equal.
// establishConnection gives it to the box, and performAction and validateAction compare with it.
constexpr const char* kAction = "GNComboBoxAssocAction";

GNString* str(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

// A string is used as the title directly, another object through its description, and null as an
// empty title. The identifier is kept apart from the title because it, not the title, is written
// back in the modes that store identifiers.
GNComboBoxItem* makeItem(GNObject* title, GNObject* identifier)
{
    auto* text = dynamic_cast<GNString*>(title);
    GNComboBoxItem* item = GNComboBoxItem::createWithTitle(
        text ? text : (title ? title->getObjectDescription() : GNString::getEmptyString()));
    item->setIdentifier(identifier);
    return item;
}

// The potential values of the attribute, else of the relationship, that the
// key path names, from the class at the end of the path's leading part.
GNList* potentialValuesForKeyPath(GNClassDescription* description, GNString* keyPath)
{
    if (!description || !keyPath)
        return nullptr;
    GNList* components = keyPath->getComponentsSeparatedByString(str("."));
    GNClassDescription* owner = description;
    // Walks all components but the last. For "customer.address.city" it goes to the class of
    // customer, then to that of address, which is asked for the values of "city". A step without a
    // class ends the walk and gives null.
    for (int32_t i = 0; owner && i + 1 < components->getCount(); ++i)
        owner = owner->getClassDescriptionForKey(static_cast<GNString*>(components->getObjectAtIndex(i)));
    return owner ? owner->getPotentialValuesForKey(static_cast<GNString*>(components->getLastObject())) : nullptr;
}

} // namespace

GNComboBoxAssoc::GNComboBoxAssoc() = default;

GNComboBoxAssoc::~GNComboBoxAssoc() = default;

GNComboBox* GNComboBoxAssoc::comboBox()
{
    // Null when the associated object is not a combo box, so callers check the result before use.
    return dynamic_cast<GNComboBox*>(getObject());
}

GNString* GNComboBoxAssoc::getAssociationName()
{
    return str("GNComboBox");
}

bool GNComboBoxAssoc::canAssociateWithObject(GNObject* object)
{
    return dynamic_cast<GNComboBox*>(object) != nullptr;
}

GNList* GNComboBoxAssoc::getAspects()
{
    // getAspectSignatures answers a list matched to this one by position: "title" is third here
    // and has the third signature there. Add, remove or move entries in both together.
    return GNList::createWithObjects(str("globalIDs"), str("unselectableTitle"), str("title"), str("titles"),
        str("objects"), str("value"), str("values"), str("enabled"));
}

GNList* GNComboBoxAssoc::getAspectSignatures()
{
    return GNList::createWithObjects(str("1M"), str("A"), str("A"), str("1M"), str("1M"), str("A"), str("1M"),
        str("A"));
}

// --- Establishing ------------------------------------------------------------------------------

void GNComboBoxAssoc::establishConnection()
{
    GNComboBox* box = comboBox();
    // The box's responder and action are taken over only if there is an aspect to write a choice
    // to. A box bound just for its items or its enabled state keeps its own.
    if (box
        && (getBindingForAspect(str("value")) || getBindingForAspect(str("values"))
            || getBindingForAspect(str("globalIDs")))) {
        box->setResponder(this);
        box->setActionName(str(kAction));
    }
    GNAssociation::establishConnection();
}

void GNComboBoxAssoc::breakConnection()
{
    // Breaking the connection may drop the last reference to this association, which is still used
    // below.
    GNRef<GNComboBoxAssoc> keep(this);
    GNAssociation::breakConnection();
    if (GNComboBox* box = comboBox()) {
        // A responder that someone else has set in the meantime is left in place.
        if (box->getResponder() == this)
            box->setResponder(nullptr);
        box->setActionName(nullptr);
    }
}

// --- Items -------------------------------------------------------------------------------------

void GNComboBoxAssoc::loadItems()
{
    // Set before the early returns, so that a load that finds no source counts too and
    // subjectChanged does not repeat it at each change.
    _itemsLoaded = true;
    GNComboBox* box = comboBox();
    // In this mode the value is an index into the box's own items, so these must not be replaced.
    if (!box || box->getMode() == GNComboBox::ModeSingle)
        return;
    GNRef<GNComboBox> keep(box);
    box->removeAllItems();

    // The sources are tried in a fixed order: "objects", "titles" with a key, "titles" without a
    // key, then the potential values of the "value" key. The first one that is bound decides, even
    // if it yields no items.
    GNDisplayGroup* objectsGroup = getDisplayGroupForAspect(str("objects"));
    if (objectsGroup && objectsGroup->getObjectClassDescription() && getKeyForAspect(str("objects"))) {
        loadItemsFromObjects(box);
        return;
    }
    GNDisplayGroup* titlesGroup = getDisplayGroupForAspect(str("titles"));
    if (GNString* titlesKey = titlesGroup ? getKeyForAspect(str("titles")) : nullptr) {
        GNObject* unselectable = nullptr;
        GNDisplayGroup* unselectableGroup = getDisplayGroupForAspect(str("unselectableTitle"));
        GNString* unselectableKey = getKeyForAspect(str("unselectableTitle"));
        if (unselectableGroup && unselectableKey) {
            GNObject* single = unselectableGroup->getSingleObject();
            unselectable = single ? unselectableGroup->getValueForKeyOfObject(single, unselectableKey) : nullptr;
        }
        // With a key, the titles are a list held by the group's selected object. No selection, or
        // a value that is not a list, leaves the box empty.
        GNObject* selected = titlesGroup->getSelectedObject();
        auto* titles = selected ? dynamic_cast<GNList*>(titlesGroup->getValueForKeyOfObject(selected, titlesKey))
                                : nullptr;
        for (int32_t i = 0; titles && i < titles->getCount(); ++i) {
            GNObject* title = titles->getObjectAtIndex(i);
            // The title that stands for no choice is not offered. With "None" as the unselectable
            // title, the list None, Red, Blue gives the items Red and Blue.
            if (unselectable && unselectable->isEqual(title))
                continue;
            // The title is its own identifier, so a stored title finds its item again by equality.
            box->addItem(makeItem(title, title));
        }
        return;
    }
    if (titlesGroup) {
        // Without a key the displayed objects themselves serve as both titles and identifiers.
        GNList* displayed = titlesGroup->getDisplayedObjects();
        for (int32_t i = 0; displayed && i < displayed->getCount(); ++i)
            box->addItem(makeItem(displayed->getObjectAtIndex(i), displayed->getObjectAtIndex(i)));
        return;
    }
    loadItemsFromPotentialValues(box);
}

void GNComboBoxAssoc::loadItemsFromObjects(GNComboBox* box)
{
    GNDisplayGroup* group = getDisplayGroupForAspect(str("objects"));
    GNClassDescription* description = group->getObjectClassDescription();
    GNString* keyPath = getKeyForAspect(str("objects"));
    // loadItems has checked the group, class description and key before calling. A path that does
    // not end in an attribute gives no titles, and the box stays empty.
    if (!description->isAttributeKeyPath(keyPath))
        return;
    GNList* source = nullptr;
    GNString* titleKey = keyPath;
    GNString* leading = description->getKeyPathToFirstRelationship(keyPath, true);
    // Splits the path at the relationship. If "employees.name" gives the leading part "employees",
    // the items are the selected object's employees, titled by "name". Without a leading part the
    // group's displayed objects are the items, titled by the whole path.
    GNString* rest = leading ? description->getKeyPathWithoutPrefix(keyPath, leading) : nullptr;
    if (leading && rest) {
        GNClassDescription* destination = description->getClassDescriptionForKeyPath(leading);
        // The list at the leading part has to give one title per object, which a second to-many
        // relationship in the rest of the path would prevent.
        if (destination && destination->keyPathContainsToManyRelationship(rest))
            GNException::raiseWithFormat("GNInternalInconsistencyException",
                "multiple toMany relationships in keypath:%s for 'objects' aspect of GNComboBoxAssoc",
                keyPath->getCString());
        GNObject* selected = group->getSelectedObject();
        if (!selected)
            return;
        source = dynamic_cast<GNList*>(group->getValueForKeyOfObject(selected, leading));
        titleKey = rest;
    } else {
        source = group->getDisplayedObjects();
    }
    GNRef<GNList> objects(source);
    for (int32_t i = 0; source && i < source->getCount(); ++i) {
        GNObject* object = source->getObjectAtIndex(i);
        // The object itself is the identifier, so choosing the item writes the object and not its
        // title.
        box->addItem(makeItem(object->getValueForKeyPath(titleKey), object));
    }
}

void GNComboBoxAssoc::loadItemsFromPotentialValues(GNComboBox* box)
{
    GNDisplayGroup* valueGroup = getDisplayGroupForAspect(str("value"));
    GNString* valueKey = getKeyForAspect(str("value"));
    if (!valueGroup || !valueKey)
        return;
    GNClassDescription* description = valueGroup->getObjectClassDescription();
    GNList* potential = potentialValuesForKeyPath(description, valueKey);
    if (!potential)
        return;
    GNString* titleKey = getBindingForAspect(str("title")) ? getKeyForAspect(str("title")) : nullptr;
    // The title key starts from the same object as the value key, but is asked of the value
    // itself, so the common part is cut off. For "customer" and "customer.name", 8 + 1 characters
    // go and "name" remains. If both keys are equal nothing remains, and the titles are empty.
    if (titleKey && titleKey->hasPrefix(valueKey))
        titleKey = titleKey->getLength() > valueKey->getLength() + 1
            ? titleKey->getSubstringFromIndex(valueKey->getLength() + 1)
            : nullptr;
    GNRef<GNList> values(potential);
    for (int32_t i = 0; i < potential->getCount(); ++i) {
        GNObject* value = potential->getObjectAtIndex(i);
        // Without a title binding a value provides its own title.
        if (!getBindingForAspect(str("title"))) {
            box->addItem(makeItem(value, value));
            continue;
        }
        // A potential value without a title for the key shows as empty.
        GNObject* title = titleKey ? value->getValueForKey(titleKey) : nullptr;
        box->addItem(makeItem(title ? title->getObjectDescription() : GNString::getEmptyString(), value));
    }
}

// --- Refreshing ---------------------------------------------------------------------------------

void GNComboBoxAssoc::subjectChanged()
{
    GNRef<GNComboBox> box(comboBox());
    if (!box)
        return;
    GNRef<GNComboBoxAssoc> keep(this);
    // Items come before the value, because the selection below is looked up among them. They are
    // loaded once, or at each change if the reset flag is set.
    if (!_itemsLoaded || _shouldResetComboBoxOnSubjectChanged)
        loadItems();

    bool editable = true;
    if (getDisplayGroupForAspect(str("enabled"))) {
        GNObject* enabled = getValueForAspect(str("enabled"));
        auto* number = enabled && enabled->isMemberOfClassWithName("GNNumber") ? static_cast<GNNumber*>(enabled)
                                                                               : nullptr;
        // A bound "enabled" aspect without a value disables editing, as does a number that is
        // false. Any other object enables it, so 0 gives false, while 1 or a string gives true.
        editable = enabled && !(number && !number->getBoolValue());
    } else {
        GNDisplayGroup* group = getDisplayGroupForAspect(str("value"));
        if (!group)
            group = getDisplayGroupForAspect(str("values"));
        // Without an "enabled" binding the box is editable if the value's group has a selected
        // object to write to, or if there is no such group at all.
        editable = !group || group->getSelectedObject() != nullptr;
    }

    switch (box->getMode()) {
    case GNComboBox::ModeFreeText: {
        GNObject* value = getValueForAspect(str("value"));
        if (!value) {
            box->setStringValue(GNString::getEmptyString());
        } else if (value->isKindOfClassWithName("GNString")) {
            box->setStringValue(static_cast<GNString*>(value));
        } else {
            // A value that is not a string cannot be shown as free text. The user gets a message
            // naming the bound key, and the box keeps its old text.
            GNString* objectsKey = getKeyForAspect(str("objects"));
            GNString* message = objectsKey
                ? GNString::createWithFormat(
                    "typemismatch on setting value by comboboxassociation with objects key '%@'", objectsKey)
                : GNString::createWithFormat(
                    "typemismatch on setting value by comboboxassociation with value key '%@'",
                    getKeyForAspect(str("value")));
            GNApplication::runAlertPanel(GNString::getEmptyString(), message, str("OK"), nullptr, nullptr);
        }
        break;
    }
    case GNComboBox::ModeSingle:
    case GNComboBox::ModeSingleCompleting: {
        GNObject* value = getValueForAspect(str("value"));
        if (!value)
            box->selectItems(GNList::create());
        else if (box->getMode() == GNComboBox::ModeSingle) {
            auto* number = dynamic_cast<GNNumber*>(value);
            // The value is an index counted from 0, so 2 selects the third item. Something other
            // than a number becomes -1, which clears the selection.
            box->selectItemAtIndex(number ? number->getIntValue() : -1);
        } else
            box->selectItemWithIdentifier(value);
        // The aspect can only narrow the result: a box found not editable above stays so.
        editable = editable && isAspectEditable(str("value"));
        break;
    }
    case GNComboBox::ModeMultiple:
        // "values" goes before "globalIDs" when both are bound, and performAction uses the same
        // order, so the aspect shown is the one written.
        if (getDisplayGroupForAspect(str("values"))) {
            auto* identifiers = dynamic_cast<GNList*>(getValueForAspect(str("values")));
            if (identifiers)
                box->selectItemsWithIdentifiers(identifiers);
            else
                box->selectItems(GNList::create());
            editable = editable && isAspectEditable(str("values"));
        } else if (getDisplayGroupForAspect(str("globalIDs"))) {
            auto* globalIDs = dynamic_cast<GNList*>(getValueForAspect(str("globalIDs")));
            GNList* chosen = GNList::create();
            GNList* items = box->getItems();
            for (int32_t i = 0; globalIDs && i < items->getCount(); ++i) {
                auto* item = static_cast<GNComboBoxItem*>(items->getObjectAtIndex(i));
                GNObject* identifier = item->getIdentifier();
                GNObject* globalID = identifier ? identifier->getGlobalID() : nullptr;
                // Here the stored list holds global IDs instead of the objects, so each item's
                // identifier is asked for its own. Items without an identifier or a global ID are
                // never chosen.
                if (globalID && globalIDs->containsObject(globalID))
                    chosen->addObject(item);
            }
            box->selectItems(chosen);
            editable = editable && isAspectEditable(str("globalIDs"));
        }
        break;
    default:
        break;
    }
    // Set after the switch, since the cases above may still have turned the flag off.
    box->setEditable(editable);
    box->setNeedsDisplay();
}

// --- The user's choice ---------------------------------------------------------------------------

void GNComboBoxAssoc::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    // Held because writing a value can lead to further changes while the box is still being read.
    GNRef<GNComboBox> box(comboBox());
    if (!name || !name->isEqualToCString(kAction) || !box) {
        GNAssociation::performAction(action);
        return;
    }
    GNRef<GNComboBoxAssoc> keep(this);
    switch (box->getMode()) {
    case GNComboBox::ModeFreeText:
        setValueForAspect(box->getStringValue(), str("value"));
        break;
    case GNComboBox::ModeSingleCompleting:
        // Without exactly one selected item the identifier is null, and that null is written as
        // the value.
        setValueForAspect(box->getSelectedItemIdentifier(), str("value"));
        break;
    case GNComboBox::ModeSingle:
        // With no single item selected nothing is written, and the stored index stays as it was.
        if (box->getSelectedItem())
            setValueForAspect(GNNumber::createWithInt(box->getIndexOfSelectedItem()), str("value"));
        break;
    case GNComboBox::ModeMultiple:
        if (getDisplayGroupForAspect(str("values"))) {
            // Null when no selected item has an identifier, so deselecting everything writes null.
            setValueForAspect(box->getSelectedItemIdentifiers(), str("values"));
        } else if (getDisplayGroupForAspect(str("globalIDs"))) {
            GNList* identifiers = box->getSelectedItemIdentifiers();
            if (identifiers && identifiers->getCount() > 0) {
                GNList* globalIDs = GNList::create();
                // Identifiers without a global ID are left out, so the written list can be shorter
                // than the selection.
                for (int32_t i = 0; i < identifiers->getCount(); ++i)
                    if (GNObject* globalID = identifiers->getObjectAtIndex(i)->getGlobalID())
                        globalIDs->addObject(globalID);
                setValueForAspect(globalIDs, str("globalIDs"));
            }
        }
        break;
    default:
        break;
    }
}

bool GNComboBoxAssoc::validateAction(GNString* actionName)
{
    if (actionName && actionName->isEqualToCString(kAction))
        return true;
    return GNAssociation::validateAction(actionName);
}
