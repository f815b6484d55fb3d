#pragma once

#include "GNFoundation/GNHashTableCore.h"
#include "GNFoundation/GNObject.h"

#include <cstdint>

// An object around a GNHashTableCore. Subclasses decide what the elements are
// and how they are hashed and compared.
class GNHashTable : public GNObject {
    GN_DECLARE_CLASS(GNHashTable)
public:
    GNHashTable();
    ~GNHashTable() override;

    // Creates the core with the given number of buckets (0 for the default).
    // A core made before is destroyed first, with whatever it held.
    virtual void initWithCapacity(uint32_t bucketCount);

    void releaseObjects() override;

    // Calls `function` with every stored element, in bucket order.
    template <typename Function>
    void forEachElement(Function&& function) const
    {
        if (!_core)
            return;
        uint32_t bucketCount = GNHashTableCoreGetBucketCount(_core);
        for (uint32_t i = 0; i < bucketCount; ++i) {
            if (uintptr_t element = GNHashTableCoreGetSlot(_core, i))
                function(element);
        }
    }

protected:
    // Takes over `core` as this table's core.
    void replaceCore(GNHashTableCore* core);

    GNHashTableCore* _core = nullptr;
};
