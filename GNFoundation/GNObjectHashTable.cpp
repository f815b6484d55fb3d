#include "GNFoundation/GNObjectHashTable.h"

GN_DEFINE_CLASS(GNObjectHashTable, GNHashTable) { }

namespace {

GNObject* asObject(uintptr_t element)
{
    return reinterpret_cast<GNObject*>(element);
}

uintptr_t asElement(GNObject* object)
{
    return reinterpret_cast<uintptr_t>(object);
}

GNHash hashOfObject(uintptr_t element)
{
    return element ? asObject(element)->getHash() : 0;
}

bool objectsAreEqual(uintptr_t stored, uintptr_t probe)
{
    if (!stored)
        return stored == probe;
    return probe && asObject(stored)->isEqual(asObject(probe));
}

void releaseObject(uintptr_t element)
{
    asObject(element)->release();
}

} // namespace

GNObjectHashTable::GNObjectHashTable() = default;

void GNObjectHashTable::initWithCapacity(uint32_t bucketCount)
{
    initWithCapacityUsingIdentity(bucketCount, _usesIdentity);
}

void GNObjectHashTable::initWithCapacityUsingIdentity(uint32_t bucketCount, bool usesIdentity)
{
    _usesIdentity = usesIdentity;
    // Objects held by an earlier core are released with it.
    replaceCore(GNHashTableCoreCreate(bucketCount));
    configureCore();
}

void GNObjectHashTable::disableRetaining()
{
    _retainingDisabled = true;
    configureCore();
}

void GNObjectHashTable::addObject(GNObject* object)
{
    if (!object)
        return;
    if (!_core)
        initWithCapacityUsingIdentity(0, _usesIdentity);
    if (!_core || !GNHashTableCoreInsert(_core, asElement(object)))
        return;
    if (!_retainingDisabled)
        object->retain();
}

bool GNObjectHashTable::containsObject(GNObject* object)
{
    // Nothing stored is null.
    if (!object || !_core)
        return false;
    // In identity mode the equality is the same pointer, so any match is this
    // very object; in equality mode any equal object will do.
    return GNHashTableCoreFind(_core, asElement(object)) != 0;
}

void GNObjectHashTable::configureCore()
{
    if (!_core)
        return;
    // The core's own defaults are identity hashing and comparison of values,
    // which is what identity mode needs.
    GNHashTableCoreSetHashFunction(_core, _usesIdentity ? nullptr : hashOfObject);
    GNHashTableCoreSetEqualFunction(_core, _usesIdentity ? nullptr : objectsAreEqual);
    // Held objects are released by the core as it is cleared or destroyed,
    // which happens in GNHashTable::releaseObjects.
    GNHashTableCoreSetFreeFunction(_core, _retainingDisabled ? nullptr : releaseObject);
}
