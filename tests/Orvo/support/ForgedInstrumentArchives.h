#pragma once

// Program and key-mapping archives as their writers wrote them, in every
// version and with chosen damage, made with the real archiver: shared by
// the readers' tests and the writer of their fuzz corpora.

#include "Orvo/OVKeyMapping.h"
#include "Orvo/OVParameterMapping.h"

#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"

#include "tests/support/ForgedArchive.h"

#include <cstdint>

// `count` parameter mappings, the i-th with target i % 5 over keys i to
// 100 + i. Autoreleased.
inline GNList* parameterMappings(int32_t count)
{
    GNList* list = GNList::create();
    for (int32_t i = 0; i < count; ++i) {
        GNOwned<OVParameterMapping> mapping = OVParameterMapping::allocAndInit();
        mapping->setTarget(i % 5);
        mapping->setMinKey(i);
        mapping->setMaxKey(100 + i);
        list->addObject(mapping.get());
    }
    return list;
}

// A program archive with `slots` archived slots, named "Strings", voice mode
// 1, host tempo not followed, its dictionary holding "kept" under "after
// the slots": slots 5 and 129 (when archived) hold a mapping whose volume
// is its slot / 1000. Autoreleased.
inline GNData* forgedProgram(int32_t slots, GNList* parameters)
{
    ForgedObject* forged = ForgedObject::createAs("OVProgram", 0);
    forged->addObject(GNString::createWithCString("Strings"))->addInt(1)->addInt(slots);
    for (int32_t i = 0; i < slots; ++i) {
        GNOwned<OVKeyMapping> mapping = OVKeyMapping::allocAndInit();
        mapping->setVolume(static_cast<float>(i) / 1000.0f);
        forged->addObject(i == 5 || i == 129 ? mapping.get() : nullptr);
    }
    GNDictionary* dictionary = GNDictionary::create();
    dictionary->setObjectForKey(GNString::createWithCString("kept"), GNString::createWithCString("after the slots"));
    forged->addObject(parameters)->addObject(dictionary)->addBool(false);
    return archiveForgedGraph(forged);
}

// A key mapping archived as a writer of `version` wrote it: the phrase, key
// 64, volume 0.5, pan -0.25, start 1.5 s, name "Riff"; from version 1 the
// tempo factor 1.25; from 2 quantise 0.5 and formant offset 0.75; from 3
// transposition -7; from 4 the bus; a version above 4 adds a value this
// program does not know. Autoreleased.
inline GNData* keyMappingOfVersion(int32_t version, GNObject* phrase, int32_t bus = 6)
{
    ForgedObject* forged = ForgedObject::createAs("OVKeyMapping", version);
    forged->addObject(phrase)->addInt(64)->addObjectReference(nullptr)->addFloat(0.5f)->addFloat(-0.25f);
    forged->addDouble(1.5)->addObject(GNString::createWithCString("Riff"));
    if (version >= 1)
        forged->addDouble(1.25);
    if (version >= 2)
        forged->addFloat(0.5f)->addFloat(0.75f);
    if (version >= 3)
        forged->addInt(-7);
    if (version >= 4)
        forged->addInt(bus);
    if (version >= 5)
        forged->addInt(99);
    return archiveForgedGraph(forged);
}
