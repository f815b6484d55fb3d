/*
 * Holds a bank's title and its ordered list of controller mappings, and reads and writes both.
 * Edits go straight to the list and tell no one, so a device that indexes mappings by position has
 * to refresh its own table. Reading checks the class of each mapping, and
 * takeOwnListOfReadMappings later copies and filters the list once more.
 */
#include "GNAudio/GNMidiControllerBank.h"

#include "GNAudio/GNMidiControllerMapping.h"
#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNKeepOnlyObjectsOfClass.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"

GN_DEFINE_CLASS(GNMidiControllerBank, GNObject)
{
    declaration.toManyRelationship("_mappings", &GNMidiControllerBank::_mappings, "GNMidiControllerMapping")
        .sourceOwnsDestination(true)
        .attribute("_title", &GNMidiControllerBank::_title, "GNString");
}

GNMidiControllerBank::GNMidiControllerBank() = default;
GNMidiControllerBank::~GNMidiControllerBank() = default;

void GNMidiControllerBank::initObject()
{
    GNObject::initObject();
    _mappings = GNList::allocAndInit();
}

void GNMidiControllerBank::releaseObjects()
{
    _mappings.reset();
    _title.reset();
    GNObject::releaseObjects();
}

GNList* GNMidiControllerBank::getMappings()
{
    GN_ASSERT_TEXT(_mappings, "_mappings");
    return _mappings;
}

void GNMidiControllerBank::insertMapping(GNMidiControllerMapping* mapping, int32_t index)
{
    GN_ASSERT(mapping);
    getMappings()->insertObjectAtIndex(mapping, index);
}

void GNMidiControllerBank::addMapping(GNMidiControllerMapping* mapping)
{
    GN_ASSERT(mapping);
    getMappings()->addObject(mapping);
}

void GNMidiControllerBank::removeMapping(GNMidiControllerMapping* mapping)
{
    // Matches by identity, so another mapping with equal settings stays.
    getMappings()->removeObjectIdenticalTo(mapping);
}

void GNMidiControllerBank::setTitle(GNString* title)
{
    _title = title;
}

void GNMidiControllerBank::encodeWithCoder(GNCoder* coder)
{
    GNObject::encodeWithCoder(coder);
    // The title comes before the mappings, and initWithCoder relies on that order.
    coder->encodeObject(_title);
    coder->encodeObject(_mappings);
}

void GNMidiControllerBank::initWithCoder(GNCoder* coder)
{
    GNObject::initWithCoder(coder);
    _title = coder->decodeObjectOfClass<GNString>();
    GNList* mappings = coder->decodeObjectOfClass<GNList>();
    // One foreign object rejects the list before it is assigned. A missing list is no error and
    // leaves _mappings as it was.
    for (int32_t i = 0; mappings && i < mappings->getCount(); ++i)
        if (!dynamic_cast<GNMidiControllerMapping*>(mappings->getObjectAtIndex(i))) {
            coder->setErrorMessage(GNString::createWithCString("GNMidiControllerBank: a mapping is of another class."));
            return;
        }
    if (mappings)
        _mappings = mappings;
}

int32_t GNMidiControllerBank::takeOwnListOfReadMappings()
{
    // The copy comes before the filtering, so foreign objects are taken out of the bank's own list
    // and not out of one that others may share.
    GNList* own = GNList::createWithList(getMappings());
    _mappings = own;
    return GNKeepOnlyObjectsOfClass<GNMidiControllerMapping>(own);
}
