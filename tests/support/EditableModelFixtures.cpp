/*
 * Describes two small model classes to key-value coding and implements a delegate that vetoes
 * edits. The create functions assign members directly and insert the object into the context last,
 * so its starting values are in place before the context receives it.
 */
#include "tests/support/EditableModelFixtures.h"

#include "GNFoundation/GNEditingContext.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"

GN_DEFINE_CLASS(EditablePerson, GNObject)
{
    declaration.attribute("_name", &EditablePerson::_name, "GNString")
        .attribute("_city", &EditablePerson::_city, "GNString")
        .attribute("_kind", &EditablePerson::_kind)
        .attribute("_isActive", &EditablePerson::_isActive)
        .toOneRelationship("_partner", &EditablePerson::_partner, "EditablePerson")
        .sourceOwnsDestination(false);
}

EditablePerson* EditablePerson::createNamed(const char* name, const char* city, int32_t kind,
    GNEditingContext* context)
{
    EditablePerson* person = EditablePerson::create();
    person->_name = GNString::createWithCString(name);
    person->_city = GNString::createWithCString(city);
    person->_kind = kind;
    if (context)
        context->insertObject(person);
    return person;
}

void EditablePerson::releaseObjects()
{
    _name.reset();
    _city.reset();
    _partner.reset();
    GNObject::releaseObjects();
}

GN_DEFINE_CLASS(EditableTeam, GNObject)
{
    // Each sourceOwnsDestination(false) belongs to the relationship declared just before it, so
    // members and captain need one each.
    declaration.attribute("_title", &EditableTeam::_title, "GNString")
        .toManyRelationship("_members", &EditableTeam::_members, "EditablePerson")
        .sourceOwnsDestination(false)
        .toOneRelationship("_captain", &EditableTeam::_captain, "EditablePerson")
        .sourceOwnsDestination(false);
}

EditableTeam* EditableTeam::createNamed(const char* title, GNList* members, GNEditingContext* context)
{
    EditableTeam* team = EditableTeam::create();
    team->_title = GNString::createWithCString(title);
    // The team gets a list of its own rather than sharing the caller's; without members it keeps
    // the empty one from initObject.
    if (members)
        team->_members = GNList::createWithList(members);
    if (context)
        context->insertObject(team);
    return team;
}

void EditableTeam::initObject()
{
    // The base is set up first here and released last in releaseObjects.
    GNObject::initObject();
    _members = GNList::create();
}

void EditableTeam::releaseObjects()
{
    _title.reset();
    _members.reset();
    _captain.reset();
    GNObject::releaseObjects();
}

GN_DEFINE_CLASS(ModelRulesDelegate, GNObject) { }

bool ModelRulesDelegate::displayGroupShouldChangeValueForKey(GNDisplayGroup*, GNObject*, GNString*, GNObject* value,
    GNString** error)
{
    // Null and values that are not strings pass, and so does the empty string. "Anna" passes,
    // "anna" is refused, and so is "Émile", since only A to Z count as capitals.
    auto* text = dynamic_cast<GNString*>(value);
    if (!text || (text->getLength() > 0 && text->getCString()[0] >= 'A' && text->getCString()[0] <= 'Z'))
        return true;
    // Counts the refusal even when the caller wants no message.
    ++refusals;
    if (error)
        *error = GNString::createWithCString(message());
    return false;
}

bool ModelRulesDelegate::displayGroupCanPerformSelectorOnObject(GNDisplayGroup*, GNObject*, GNString* selector)
{
    // A null selector is allowed; "forbidden" itself and "forbiddenMove" are both refused.
    return !selector || !selector->hasPrefix(GNString::createWithCString("forbidden"));
}
