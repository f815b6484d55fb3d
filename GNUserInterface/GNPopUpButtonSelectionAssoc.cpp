#include "GNUserInterface/GNPopUpButtonSelectionAssoc.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNDisplayGroup.h"
#include "GNUserInterface/GNPopUpButton.h"

GN_DEFINE_CLASS(GNPopUpButtonSelectionAssoc, GNPopUpButtonAssoc)
{
    declaration.attribute("_shouldLoadItemsOnSubjectChanged",
        &GNPopUpButtonSelectionAssoc::_shouldLoadItemsOnSubjectChanged);
}

namespace {

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

// The components from `from` up to `to`, joined by ".".
GNString* joined(GNList* components, int32_t from, int32_t to)
{
    GNList* part = GNList::create();
    for (int32_t i = from; i < to; ++i)
        part->addObject(components->getObjectAtIndex(i));
    return GNString::createWithComponentsJoinedByString(part, str("."));
}

} // namespace

GNPopUpButtonSelectionAssoc::GNPopUpButtonSelectionAssoc() = default;

GNPopUpButtonSelectionAssoc::~GNPopUpButtonSelectionAssoc() = default;

void GNPopUpButtonSelectionAssoc::initObject()
{
    GNPopUpButtonAssoc::initObject();
    _shouldLoadItemsOnSubjectChanged = true;
}

void GNPopUpButtonSelectionAssoc::releaseObjects()
{
    _itemsKeyPath.reset();
    _itemTitleKey.reset();
    GNPopUpButtonAssoc::releaseObjects();
}

GNString* GNPopUpButtonSelectionAssoc::getAssociationName()
{
    return str("Selection");
}

GNList* GNPopUpButtonSelectionAssoc::getAspects()
{
    return GNList::createWithObjects(str("value"), str("objects"));
}

GNList* GNPopUpButtonSelectionAssoc::getAspectSignatures()
{
    return GNList::createWithObjects(str("A"), str("A"));
}

void GNPopUpButtonSelectionAssoc::setItemsKeyPath(GNString* keyPath)
{
    _itemsKeyPath = keyPath;
}

void GNPopUpButtonSelectionAssoc::setItemTitleKey(GNString* key)
{
    _itemTitleKey = key;
}

void GNPopUpButtonSelectionAssoc::setShouldLoadItemsOnSubjectChanged(bool flag)
{
    _shouldLoadItemsOnSubjectChanged = flag;
}

void GNPopUpButtonSelectionAssoc::resolveItemKeyPaths()
{
    GNString* key = getKeyForAspect(str("objects"));
    GNDisplayGroup* group = getDisplayGroupForAspect(str("objects"));
    _itemsKeyPath.reset();
    _itemTitleKey = key;
    if (!key || !group)
        return;
    GNList* components = key->getComponentsSeparatedByString(str("."));
    int32_t count = components->getCount();
    for (int32_t length = 1; length < count; ++length) {
        GNString* prefix = joined(components, 0, length);
        if (dynamic_cast<GNList*>(group->getValueForKeyOfSelectedObject(prefix))) {
            _itemsKeyPath = prefix;
            _itemTitleKey = joined(components, length, count);
            return;
        }
    }
}

GNList* GNPopUpButtonSelectionAssoc::getItemObjects()
{
    GNDisplayGroup* group = getDisplayGroupForAspect(str("objects"));
    if (!group)
        return nullptr;
    if (!_itemsKeyPath)
        return group->getDisplayedObjects();
    return dynamic_cast<GNList*>(group->getValueForKeyOfSelectedObject(_itemsKeyPath));
}

void GNPopUpButtonSelectionAssoc::updateItems()
{
    if (!_itemTitleKey)
        resolveItemKeyPaths();
    GNPopUpButton* popUp = popUpButton();
    if (!getKeyForAspect(str("objects")) || !popUp)
        return;
    popUp->removeAllItems();
    // The listed objects are kept, so that a choice writes the object its
    // item stood for even when the list changes before the next refresh.
    GNList* objects = getItemObjects();
    setListedObjects(objects ? GNList::createWithList(objects) : nullptr);
    for (int32_t i = 0; objects && i < objects->getCount(); ++i)
        popUp->addItemWithTitle(
            getItemTitleForValue(objects->getObjectAtIndex(i)->getValueForKeyPath(_itemTitleKey)));
    _itemsLoaded = true;
}

void GNPopUpButtonSelectionAssoc::clearItems()
{
    if (GNPopUpButton* popUp = popUpButton()) {
        popUp->removeAllItems();
        popUp->setTitle(GNString::getEmptyString());
    }
    setListedObjects(nullptr);
}

void GNPopUpButtonSelectionAssoc::establishConnection()
{
    GNPopUpButtonAssoc::establishConnection();
    clearItems();
}

void GNPopUpButtonSelectionAssoc::subjectChanged()
{
    GNRef<GNPopUpButton> popUp(popUpButton());
    if (!popUp)
        return;
    GNRef<GNPopUpButtonSelectionAssoc> keep(this);
    if (!_itemTitleKey || _shouldLoadItemsOnSubjectChanged)
        resolveItemKeyPaths();
    if (!_itemsLoaded || _shouldLoadItemsOnSubjectChanged) {
        clearItems();
        updateItems();
    }
    if (!getBindingForAspect(str("objects")))
        return;
    GNList* listed = getListedObjects();
    if (!listed)
        return;
    // A value that is not listed selects nothing: the item of the previous
    // selected object must not stay shown for the new one.
    GNObject* value = getValueForAspect(str("value"));
    int32_t index = value ? listed->getIndexOfObject(value) : -1;
    popUp->selectItemAtIndex(index);
}

void GNPopUpButtonSelectionAssoc::performAction(GNAction* action)
{
    GNString* name = action ? action->getName() : nullptr;
    if (!name || !name->isEqual(getActionNameString())) {
        GNPopUpButtonAssoc::performAction(action);
        return;
    }
    if (!getBindingForAspect(str("value")))
        return;
    GNPopUpButton* popUp = popUpButton();
    GNList* listed = getListedObjects();
    if (!popUp || !listed) {
        GNPopUpButtonAssoc::performAction(action);
        return;
    }
    GNRef<GNPopUpButtonSelectionAssoc> keep(this);
    int32_t index = popUp->getIntValue();
    GNObject* chosen = index >= 0 && index < listed->getCount() ? listed->getObjectAtIndex(index) : nullptr;
    setValueForAspect(chosen, str("value"));
}
