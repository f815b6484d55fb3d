/*
 * Collects groups and registrations in flat lists for lookup and in a tree for menus, and turns
 * that tree into menus on request. Registration depends on order: addGroup sets _currentGroup, and
 * registerAction files into it until the next addGroup. Lookups scan the flat lists from the
 * front. createMenuForGroup and buildMenuForGroup call each other down the tree, and a finished
 * menu goes into one of two caches, one for full menus and one for shortcut menus.
 */
#include "GNUserInterface/GNActionPool.h"

#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNActionGroup.h"
#include "GNUserInterface/GNActionRegistration.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"

GN_DEFINE_CLASS(GNActionPool, GNObject)
{
    declaration.toManyRelationship("_groups", &GNActionPool::_groups, "GNActionGroup")
        .toManyRelationship("_registrations", &GNActionPool::_registrations, "GNActionRegistration");
}

namespace {

GNString* menuActionName()
{
    static GNString* name = GNString::createStaticWithConstCString("GNActionPoolMenuAction");
    return name;
}

GNString* actionNameArgument()
{
    static GNString* name = GNString::createStaticWithConstCString("actionName");
    return name;
}

} // namespace

GNActionPool* GNActionPool::getSharedActionPool()
{
    static GNActionPool* pool = GNActionPool::allocAndInit().detach();  // kept for the run
    return pool;
}

void GNActionPool::initObject()
{
    GNObject::initObject();
    _groups = GNList::create();
    _topLevelGroups = GNList::create();
    _registrations = GNList::create();
    _keyReleaseSensitiveActions = GNList::create();
    _shortCutMenus = GNDictionary::create();
    _fullMenus = GNDictionary::create();
}

void GNActionPool::releaseObjects()
{
    // A plain pointer into _groups, so it is cleared before the list that keeps the group alive is
    // let go.
    _currentGroup = nullptr;
    _shortCutMenus.reset();
    _fullMenus.reset();
    _keyReleaseSensitiveActions.reset();
    _registrations.reset();
    _topLevelGroups.reset();
    _groups.reset();
    GNObject::releaseObjects();
}

GNActionGroup* GNActionPool::addGroup(GNString* identifier, GNString* title, GNString* parentIdentifier)
{
    GNActionGroup* group = GNActionGroup::createWithIdentifier(identifier, title);
    if (parentIdentifier) {
        // The parent has to be filed before its children, so a tree is registered from the top
        // down. A group with a parent stays out of _topLevelGroups; _groups gets it either way.
        GNActionGroup* otherGroup = getGroupWithIdentifier(parentIdentifier);
        GN_ASSERT_TEXT(otherGroup, "otherGroup");
        otherGroup->addSubgroup(group);
    } else {
        _topLevelGroups->addObject(group);
    }
    _groups->addObject(group);
    _currentGroup = group;
    return group;
}

GNActionRegistration* GNActionPool::registerAction(GNString* actionName, GNString* title, GNString* defaultShortCut,
    GNDictionary* argumentDescription, GNList* eventTypes)
{
    GNActionRegistration* registration = GNActionRegistration::createWithValues(actionName, title, defaultShortCut,
        argumentDescription, eventTypes);
    // Only the presence of the list counts here, so even an empty one marks the action. What it
    // holds is left to the registration.
    if (eventTypes && actionName)
        _keyReleaseSensitiveActions->addObject(actionName);
    _registrations->addObject(registration);
    if (_currentGroup)
        _currentGroup->addRegistration(registration);
    return registration;
}

GNActionRegistration* GNActionPool::registerActionWithArguments(GNString* actionName, GNString* title,
    GNString* defaultShortCut, GNDictionary* argumentDescription)
{
    return registerAction(actionName, title, defaultShortCut, argumentDescription, nullptr);
}

GNActionRegistration* GNActionPool::registerActionWithShortCut(GNString* actionName, GNString* title,
    GNString* defaultShortCut)
{
    return registerAction(actionName, title, defaultShortCut, nullptr, nullptr);
}

GNActionGroup* GNActionPool::getGroupWithIdentifier(GNString* identifier)
{
    if (!identifier)
        return nullptr;
    for (int32_t i = 0; i < _groups->getCount(); ++i) {
        auto* group = static_cast<GNActionGroup*>(_groups->getObjectAtIndex(i));
        // The first match wins, so when an identifier is used twice the later group is out of
        // reach of lookups and of the parent search in addGroup.
        if (identifier->isEqual(group->getIdentifier()))
            return group;
    }
    return nullptr;
}

GNActionRegistration* GNActionPool::getRegistrationForActionName(GNString* actionName)
{
    if (!actionName)
        return nullptr;
    for (int32_t i = 0; i < _registrations->getCount(); ++i) {
        auto* registration = static_cast<GNActionRegistration*>(_registrations->getObjectAtIndex(i));
        if (actionName->isEqual(registration->getActionName()))
            return registration;
    }
    return nullptr;
}

GNString* GNActionPool::getTitleForActionName(GNString* actionName)
{
    GNActionRegistration* registration = getRegistrationForActionName(actionName);
    return registration ? registration->getTitle() : nullptr;
}

bool GNActionPool::hasArgumentForActionName(GNString* actionName, GNString* argumentName)
{
    GNActionRegistration* registration = getRegistrationForActionName(actionName);
    GNDictionary* arguments = registration ? registration->getArgumentDescription() : nullptr;
    return arguments && argumentName && arguments->containsKey(argumentName);
}

bool GNActionPool::isKeyReleaseSensitiveAction(GNString* actionName)
{
    GN_ASSERT_TEXT(_keyReleaseSensitiveActions, "_keyReleaseSensitiveActions");
    return actionName && _keyReleaseSensitiveActions->containsObject(actionName);
}

GNMenu* GNActionPool::createMenuForGroup(GNString* identifier, int32_t mode)
{
    // Any mode other than 0 counts as the shortcut mode, here and in buildMenuForGroup. The modes
    // need separate caches because the same group can give different items in each.
    GNDictionary* cache = mode == 0 ? _fullMenus.get() : _shortCutMenus.get();
    GNActionGroup* group = nullptr;
    GNString* key = nullptr;
    if (identifier) {
        group = getGroupWithIdentifier(identifier);
        // Returns before the cache is touched, so a group added later under this identifier can
        // still get its menu.
        if (!group)
            return nullptr;
        key = identifier;
    } else {
        // The whole tree's menu shares the key space with the group identifiers, so no group may
        // be called "_MAIN".
        key = GNString::createStaticWithConstCString("_MAIN");
    }
    if (auto* cached = static_cast<GNMenu*>(cache->getObjectForKey(key)))
        return cached;
    // Submenus come through createMenuForGroup too, so the deepest menus enter the cache first,
    // and a group's menu is one shared object whether it is reached from its parent's menu or
    // asked for directly.
    GNMenu* menu = buildMenuForGroup(group, mode);
    cache->setObjectForKey(menu, key);
    return menu;
}

GNMenu* GNActionPool::buildMenuForGroup(GNActionGroup* group, int32_t mode)
{
    GNMenu* menu = GNMenu::create();
    menu->setAutoenablesItems(false);
    // The submenu is hung on the item just added, found through getLastItem, so nothing may be
    // added to this menu between the two steps. The subgroup is looked up again by its identifier,
    // which must not be null: null would select the whole tree.
    auto addSubmenuItem = [this, menu, mode](GNActionGroup* subgroup) {
        if (mode != 0 && !subgroup->hasShortCutRegistrations())
            return;
        menu->addItemWithTitle(subgroup->getTitle(), nullptr, nullptr, nullptr);
        menu->getLastItem()->setSubmenu(createMenuForGroup(subgroup->getIdentifier(), mode));
    };
    if (!group) {
        // The choice of no action comes first.
        menu->addItemWithTitleAndAction(GNString::createWithCString(" "), menuActionName());
        menu->getLastItem()->setTag(0);
        for (int32_t i = 0; i < _topLevelGroups->getCount(); ++i)
            addSubmenuItem(static_cast<GNActionGroup*>(_topLevelGroups->getObjectAtIndex(i)));
        return menu;
    }
    GNList* registrations = group->getRegistrations();
    for (int32_t i = 0; i < registrations->getCount(); ++i) {
        auto* registration = static_cast<GNActionRegistration*>(registrations->getObjectAtIndex(i));
        // Of three registrations, one with a default shortcut, mode 1 lists that one and mode 0
        // lists all three.
        if (mode != 0 && !registration->getDefaultShortCut())
            continue;
        menu->addItemWithTitleAndAction(registration->getTitle(), menuActionName());
        // The items share one action, so the name stored here is what tells them apart. A
        // registration without a name still gets its item, but getActionNameOfMenuItem answers
        // null for it.
        if (registration->getActionName())
            menu->getLastItem()->getArguments()->setObjectForKey(registration->getActionName(), actionNameArgument());
    }
    GNList* subgroups = group->getSubgroups();
    if (subgroups->getCount() > 0 && registrations->getCount() > 0)
        menu->addSeparatorItem();
    for (int32_t i = 0; i < subgroups->getCount(); ++i)
        addSubmenuItem(static_cast<GNActionGroup*>(subgroups->getObjectAtIndex(i)));
    return menu;
}

GNString* GNActionPool::getActionNameOfMenuItem(GNMenuItem* item)
{
    if (!item)
        return nullptr;
    return dynamic_cast<GNString*>(item->getArguments()->getObjectForKey(actionNameArgument()));
}
