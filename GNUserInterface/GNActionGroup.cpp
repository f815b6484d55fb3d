/*
 * Builds a tree in which a group owns its subgroups and registrations through lists and points
 * back to its parent with a plain pointer. The lists are made in initObject, so they exist as soon
 * as allocAndInit returns. The shortcut query walks the tree downwards from the group it is asked
 * on.
 */
#include "GNUserInterface/GNActionGroup.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNActionRegistration.h"

GN_DEFINE_CLASS(GNActionGroup, GNObject)
{
    declaration.attribute("_title", &GNActionGroup::_title, "GNString")
        .attribute("_identifier", &GNActionGroup::_identifier, "GNString")
        .toManyRelationship("_subgroups", &GNActionGroup::_subgroups, "GNActionGroup")
        .toManyRelationship("_registrations", &GNActionGroup::_registrations, "GNActionRegistration");
}

GNActionGroup* GNActionGroup::createWithIdentifier(GNString* identifier, GNString* title)
{
    GNOwned<GNActionGroup> group = GNActionGroup::allocAndInit();
    group->_identifier = identifier;
    group->_title = title;
    return group.autorelease();
}

void GNActionGroup::initObject()
{
    GNObject::initObject();
    _subgroups = GNList::create();
    _registrations = GNList::create();
}

void GNActionGroup::releaseObjects()
{
    // The subgroups forget their parent before it goes.
    if (_subgroups) {
        // A subgroup may outlive this group when something else still holds it, and its plain
        // parent pointer would then dangle.
        for (int32_t i = 0; i < _subgroups->getCount(); ++i)
            static_cast<GNActionGroup*>(_subgroups->getObjectAtIndex(i))->_parentGroup = nullptr;
    }
    _subgroups.reset();
    _registrations.reset();
    _title.reset();
    _identifier.reset();
    GNObject::releaseObjects();
}

void GNActionGroup::addSubgroup(GNActionGroup* group)
{
    _subgroups->addObject(group);
    group->_parentGroup = this;
}

void GNActionGroup::addRegistration(GNActionRegistration* registration)
{
    _registrations->addObject(registration);
}

bool GNActionGroup::hasShortCutRegistrations()
{
    // The group's own registrations are tested before any recursion, and the first hit ends the
    // search. The recursion relies on a tree without cycles, so a group must never be added below
    // itself.
    for (int32_t i = 0; i < _registrations->getCount(); ++i) {
        if (static_cast<GNActionRegistration*>(_registrations->getObjectAtIndex(i))->getDefaultShortCut())
            return true;
    }
    for (int32_t i = 0; i < _subgroups->getCount(); ++i) {
        if (static_cast<GNActionGroup*>(_subgroups->getObjectAtIndex(i))->hasShortCutRegistrations())
            return true;
    }
    return false;
}
