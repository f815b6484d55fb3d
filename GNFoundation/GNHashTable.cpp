#include "GNFoundation/GNHashTable.h"

GN_DEFINE_CLASS(GNHashTable, GNObject) { }

GNHashTable::GNHashTable() = default;

GNHashTable::~GNHashTable()
{
    // Normally gone with releaseObjects; this only frees the buckets.
    if (_core) {
        GNHashTableCoreSetFreeFunction(_core, nullptr);
        GNHashTableCoreDestroy(_core);
    }
}

void GNHashTable::initWithCapacity(uint32_t bucketCount)
{
    replaceCore(GNHashTableCoreCreate(bucketCount));
}

void GNHashTable::releaseObjects()
{
    replaceCore(nullptr);
    GNObject::releaseObjects();
}

void GNHashTable::replaceCore(GNHashTableCore* core)
{
    // Detached first, so that whatever the free function releases finds this
    // table already on its new core.
    GNHashTableCore* old = _core;
    _core = core;
    GNHashTableCoreDestroy(old);
}
