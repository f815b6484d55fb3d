#pragma once

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNRelationship.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAssociationBinding.h"
#include "GNUserInterface/GNDisplayGroup.h"
#include "tests/support/TestHelpers.h"

#include <initializer_list>
#include <string>
#include <vector>

// A model object of the association tests: a name (also its global
// identifier), a rank, a kind, an owner with the list of items it owns
// ("items", inverse "owner") and a list of tags that own nothing.
class AssocItem : public GNObject {
    GN_DECLARE_CLASS(AssocItem)
public:
    static AssocItem* createNamed(const char* name, int32_t rank = 0, const char* kind = "plain")
    {
        AssocItem* item = AssocItem::create();
        item->_name = GNString::createWithCString(name);
        item->_rank = rank;
        item->_kind = GNString::createWithCString(kind);
        item->_items = GNList::create();
        item->_tags = GNList::create();
        return item;
    }
    GNString* getName() { return _name; }
    GNList* getItems() { return _items; }
    GNList* getTags() { return _tags; }
    AssocItem* getOwner() { return _owner.get(); }
    void adopt(AssocItem* child) { addObjectToRelationshipWithKey(child, GNString::createWithCString("items")); }
    GNObject* getGlobalID() override { return _name; }

protected:
    void releaseObjects() override
    {
        _name.reset();
        _kind.reset();
        _items.reset();
        _tags.reset();
        _owner = nullptr;
        GNObject::releaseObjects();
    }

private:
    GNRef<GNString> _name;
    int32_t _rank = 0;
    GNRef<GNString> _kind;
    GNRef<GNList> _items;
    GNRef<GNList> _tags;
    GNWeak<AssocItem> _owner;
};

GN_DEFINE_CLASS(AssocItem, GNObject)
{
    declaration.attribute("_name", &AssocItem::_name, "GNString")
        .attribute("_rank", &AssocItem::_rank)
        .attribute("_kind", &AssocItem::_kind, "GNString")
        .toManyRelationship("_items", &AssocItem::_items, "AssocItem")
        .nameToSource("owner")
        .sourceOwnsDestination(false)
        .toOneRelationship("_owner", &AssocItem::_owner, "AssocItem")
        .nameToSource("items")
        .toManyRelationship("_tags", &AssocItem::_tags, "AssocItem")
        .sourceOwnsDestination(false);
}

inline GNString* gn(const char* value)
{
    return GNString::createWithCString(value);
}

// The names of the items of a list, in order, joined by spaces.
inline std::string namesOf(GNList* items)
{
    std::string names;
    for (int32_t i = 0; items && i < items->getCount(); ++i) {
        auto* item = dynamic_cast<AssocItem*>(items->getObjectAtIndex(i));
        names += (names.empty() ? "" : " ") + (item ? item->getName()->getUTF8String() : std::string("?"));
    }
    return names;
}

// A group of items of the class, filled with the named ones (autoreleased).
inline GNDisplayGroup* groupOf(std::initializer_list<AssocItem*> items)
{
    GNDisplayGroup* group = GNDisplayGroup::create();
    group->setObjectClassDescription(AssocItem::classDescription());
    GNList* list = GNList::create();
    for (AssocItem* item : items)
        list->addObject(item);
    group->setAllObjects(list);
    return group;
}
