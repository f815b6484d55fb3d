/*
 * Keeps a pop-up in step with a list of objects and writes the picked object to the "value"
 * binding. A refresh enters at subjectChanged, which splits the "objects" key path, rebuilds the
 * items and then selects the item of the current value; performAction goes the other way, from the
 * selected index to an object. Both directions meet in the listed objects kept by the base class,
 * whose order must match the pop-up's items one to one. Key paths have to be resolved before items
 * are made, because they decide where the list comes from and what titles it.
 */
#include "GNUserInterface/GNPopUpButtonSelectionAssoc.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNDisplayGroup.h"
#include "GNUserInterface/GNPopUpButton.h"

#include <string>
#include <vector>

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

std::vector<std::string> componentsOf(GNString* keyPath)
{
    // Empty parts are kept: "a.b" gives "a" and "b", while "a..b" gives "a", "" and "b". An empty
    // path gives one empty part, so the result has at least one element.
    std::vector<std::string> components;
    std::string path = keyPath->getCString();
    size_t start = 0;
    for (;;) {
        size_t dot = path.find('.', start);
        components.push_back(path.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos)
            return components;
        start = dot + 1;
    }
}

// Takes the half-open range from "from" up to but not including "to": for the parts a, b, c the
// ranges (0, 2) and (2, 3) give "a.b" and "c". Equal bounds give an empty path.
std::string joined(const std::vector<std::string>& components, size_t from, size_t to)
{
    std::string path;
    for (size_t i = from; i < to; ++i) {
        if (i > from)
            path += '.';
        path += components[i];
    }
    return path;
}

GNString* titleOf(GNObject* value)
{
    // A null value still gets a title, since leaving its item out would shift the later items
    // against the listed objects.
    if (!value)
        return GNString::getEmptyString();
    if (auto* string = dynamic_cast<GNString*>(value))
        return string;
    return value->getObjectDescription();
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
    // Starts from the plain case, in which the whole key titles the group's displayed objects.
    // This stands when no leading part of the key holds a list.
    _itemsKeyPath.reset();
    _itemTitleKey = key;
    if (!key || !group)
        return;
    std::vector<std::string> components = componentsOf(key);
    // The full path is not tried, so at least one part remains for the title. With
    // "department.employees.name", where "department" is no list but "department.employees" is,
    // the latter becomes the items key path and "name" the title key.
    for (size_t count = 1; count < components.size(); ++count) {
        GNString* prefix = str(joined(components, 0, count).c_str());
        if (dynamic_cast<GNList*>(group->getValueForKeyOfSelectedObject(prefix))) {
            _itemsKeyPath = prefix;
            _itemTitleKey = str(joined(components, count, components.size()).c_str());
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
    // The cast gives null when the value under the path is not a list; updateItems then leaves the
    // pop-up empty.
    return dynamic_cast<GNList*>(group->getValueForKeyOfSelectedObject(_itemsKeyPath));
}

void GNPopUpButtonSelectionAssoc::updateItems()
{
    // A title key that is already there, from a setter or an earlier split, is used as it stands.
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
    // Items are added in list order, so item i stands for listed object i. Selecting and choosing
    // both rely on that.
    for (int32_t i = 0; objects && i < objects->getCount(); ++i)
        popUp->addItemWithTitle(titleOf(objects->getObjectAtIndex(i)->getValueForKeyPath(_itemTitleKey)));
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
    // With loading on every refresh the path is split anew, which replaces keys given through the
    // setters. Such keys last while the flag is off and a title key is set.
    if (!_itemTitleKey || _shouldLoadItemsOnSubjectChanged)
        resolveItemKeyPaths();
    // With the flag off, refreshes after the first load keep the items and just move the
    // selection.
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
    // No blank item shifts the positions, so the index is used directly. With three listed
    // objects, 2 gives the last one, while -1 or 3 gives null, which is then written as the value.
    GNObject* chosen = index >= 0 && index < listed->getCount() ? listed->getObjectAtIndex(index) : nullptr;
    setValueForAspect(chosen, str("value"));
}
