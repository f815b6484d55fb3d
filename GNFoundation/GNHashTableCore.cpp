#include "GNFoundation/GNHashTableCore.h"

#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace {

// The sizes a table grows through. Stored tables and the speed of the
// archiver's identity table depend on this exact sequence, including 65512
// where a prime would be expected.
constexpr uint32_t kBucketCounts[] = {
    23, 53, 101, 251, 509, 1021, 2039, 4093, 8191, 16381, 32749, 65512, 131071,
    262139, 524287, 1048573, 2097143, 4194301, 8388593, 16777213, 33554393,
    67108859, 134217689, 268435399, 536870909, 1073741789,
};

constexpr uint32_t kLargestBucketCount = kBucketCounts[std::size(kBucketCounts) - 1];

GNHash identityHash(uintptr_t element)
{
    return element;
}

bool sameValue(uintptr_t stored, uintptr_t probe)
{
    return stored == probe;
}

uintptr_t* allocateBuckets(uint32_t bucketCount)
{
    return static_cast<uintptr_t*>(std::calloc(bucketCount, sizeof(uintptr_t)));
}

} // namespace

struct GNHashTableCore {
    GNHashTableHashFunction hashFunction;
    GNHashTableEqualFunction equalFunction;
    GNHashTableFreeFunction freeFunction;
    uint32_t bucketCount;
    uint32_t count;
    uintptr_t* buckets;
    uint32_t largestBucketCount;
};

namespace {

uint32_t homeBucket(const GNHashTableCore* table, uintptr_t element)
{
    // The full 64-bit hash takes part, so elements that differ only in their
    // upper half do not all land in the same bucket.
    return static_cast<uint32_t>(table->hashFunction(element) % table->bucketCount);
}

// Puts the element into the first empty bucket from its home bucket on; the
// caller has made sure that one is empty.
void place(GNHashTableCore* table, uintptr_t element)
{
    uint32_t h = homeBucket(table, element);
    while (table->buckets[h] != 0)
        h = (h + 1 == table->bucketCount) ? 0 : h + 1;
    table->buckets[h] = element;
    ++table->count;
}

uint32_t nextBucketCount(uint32_t bucketCount)
{
    for (uint32_t candidate : kBucketCounts) {
        if (candidate > bucketCount)
            return candidate;
    }
    return 0;
}

// Keeping at least half of the buckets empty keeps probe sequences short.
bool needsToGrow(const GNHashTableCore* table)
{
    return static_cast<uint64_t>(table->bucketCount) < 2 * static_cast<uint64_t>(table->count) + 2;
}

void grow(GNHashTableCore* table)
{
    uint32_t newBucketCount = nextBucketCount(table->bucketCount);
    if (newBucketCount == 0 || newBucketCount > table->largestBucketCount)
        return;
    uintptr_t* newBuckets = allocateBuckets(newBucketCount);
    if (!newBuckets)
        return; // Not reported: the table carries on at its size while it has room.

    uintptr_t* oldBuckets = table->buckets;
    uint32_t oldBucketCount = table->bucketCount;
    table->buckets = newBuckets;
    table->bucketCount = newBucketCount;
    table->count = 0;
    for (uint32_t i = 0; i < oldBucketCount; ++i) {
        if (oldBuckets[i] != 0)
            place(table, oldBuckets[i]);
    }
    std::free(oldBuckets);
}

} // namespace

GNHashTableCore* GNHashTableCoreCreate(uint32_t bucketCount)
{
    if (bucketCount == 0)
        bucketCount = kBucketCounts[0];
    auto* table = static_cast<GNHashTableCore*>(std::malloc(sizeof(GNHashTableCore)));
    if (!table)
        return nullptr;
    table->buckets = allocateBuckets(bucketCount);
    if (!table->buckets) {
        std::free(table);
        return nullptr;
    }
    table->hashFunction = identityHash;
    table->equalFunction = sameValue;
    table->freeFunction = nullptr;
    table->bucketCount = bucketCount;
    table->count = 0;
    table->largestBucketCount = kLargestBucketCount;
    return table;
}

void GNHashTableCoreSetHashFunction(GNHashTableCore* table, GNHashTableHashFunction function)
{
    table->hashFunction = function ? function : identityHash;
}

void GNHashTableCoreSetEqualFunction(GNHashTableCore* table, GNHashTableEqualFunction function)
{
    table->equalFunction = function ? function : sameValue;
}

void GNHashTableCoreSetFreeFunction(GNHashTableCore* table, GNHashTableFreeFunction function)
{
    table->freeFunction = function;
}

bool GNHashTableCoreInsert(GNHashTableCore* table, uintptr_t element)
{
    if (element == 0)
        return false;
    if (needsToGrow(table))
        grow(table);
    // Only a table that may not grow any more can be full; probing it for an
    // empty bucket would never end.
    if (table->count >= table->bucketCount)
        return false;
    place(table, element);
    return true;
}

uintptr_t GNHashTableCoreFind(const GNHashTableCore* table, uintptr_t probe)
{
    if (table->count == 0)
        return 0;
    uint32_t h = homeBucket(table, probe);
    for (uint32_t visited = 0; visited < table->bucketCount; ++visited) {
        uintptr_t stored = table->buckets[h];
        if (stored == 0)
            return 0;
        if (table->equalFunction(stored, probe))
            return stored;
        h = (h + 1 == table->bucketCount) ? 0 : h + 1;
    }
    return 0;
}

uint32_t GNHashTableCoreGetCount(const GNHashTableCore* table)
{
    return table->count;
}

uint32_t GNHashTableCoreGetBucketCount(const GNHashTableCore* table)
{
    return table->bucketCount;
}

uintptr_t GNHashTableCoreGetSlot(const GNHashTableCore* table, uint32_t index)
{
    if (index >= table->bucketCount) {
        std::fprintf(stderr, "GNHashTableCoreGetSlot: index %u beyond %u buckets\n", index, table->bucketCount);
        std::fflush(stderr);
        // Ends at once, without running exit handlers over a caller in an
        // unknown state.
        std::_Exit(1);
    }
    return table->buckets[index];
}

void GNHashTableCoreClear(GNHashTableCore* table)
{
    // Each bucket is emptied before its entry is freed, so a free function
    // that reaches back into the table never finds an entry already freed.
    for (uint32_t i = 0; i < table->bucketCount; ++i) {
        uintptr_t element = table->buckets[i];
        if (element == 0)
            continue;
        table->buckets[i] = 0;
        --table->count;
        if (table->freeFunction)
            table->freeFunction(element);
    }
    table->count = 0;
}

void GNHashTableCoreDestroy(GNHashTableCore* table)
{
    if (!table)
        return;
    GNHashTableCoreClear(table);
    std::free(table->buckets);
    std::free(table);
}

void GNHashTableCoreSetGrowthLimitForTesting(GNHashTableCore* table, uint32_t largestBucketCount)
{
    table->largestBucketCount = largestBucketCount;
}
