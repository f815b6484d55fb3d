#pragma once

// A small open-addressing hash table of pointer-sized elements with pluggable
// hash, equality and free functions. It has no removal: entries leave only when
// the whole table is cleared or destroyed. Linear probing over one array of
// words; no allocation per entry. A table is used by one thread at a time.
//
// An empty bucket holds 0, so 0 cannot be stored.

#include <cstdint>

// Same type as GNObject.h's: hashes are as wide as a pointer.
using GNHash = uint64_t;

// Spreads the bits of an address over the whole hash: objects are aligned, so
// their low bits are all alike and would crowd a few buckets.
inline GNHash GNHashOfAddress(uintptr_t address)
{
    uint64_t x = static_cast<uint64_t>(address);
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ull;
    x ^= x >> 33;
    return x;
}

using GNHashTableHashFunction = GNHash (*)(uintptr_t element);
// Called with the element stored in a bucket first and the probe second.
using GNHashTableEqualFunction = bool (*)(uintptr_t stored, uintptr_t probe);
using GNHashTableFreeFunction = void (*)(uintptr_t element);

struct GNHashTableCore;

// A new table with the given number of buckets; 0 gives 23, the first size of
// the growth table, and any other count is used as it is. The table starts
// with the identity hash, equality of the two values and no free function.
// Answers null when the memory for the buckets cannot be had.
GNHashTableCore* GNHashTableCoreCreate(uint32_t bucketCount);

// A null function restores the initial one (no free function for the last).
void GNHashTableCoreSetHashFunction(GNHashTableCore* table, GNHashTableHashFunction function);
void GNHashTableCoreSetEqualFunction(GNHashTableCore* table, GNHashTableEqualFunction function);
void GNHashTableCoreSetFreeFunction(GNHashTableCore* table, GNHashTableFreeFunction function);

// Adds the element without looking for an equal one: inserting twice stores it
// twice. The table grows before the insertion once it is about half full.
// Answers false, and changes nothing, for 0 and when every bucket is taken and
// the table may not grow any more (over a thousand million entries).
bool GNHashTableCoreInsert(GNHashTableCore* table, uintptr_t element);

// The stored element the equality function matches with the probe, or 0. A
// lookup visits each bucket at most once, so it ends even in a full table.
uintptr_t GNHashTableCoreFind(const GNHashTableCore* table, uintptr_t probe);

uint32_t GNHashTableCoreGetCount(const GNHashTableCore* table);
uint32_t GNHashTableCoreGetBucketCount(const GNHashTableCore* table);

// The raw content of a bucket, 0 when it is empty; this is how callers walk
// every entry. An index at or beyond the bucket count ends the process with
// exit code 1.
uintptr_t GNHashTableCoreGetSlot(const GNHashTableCore* table, uint32_t index);

// Applies the free function (when set) to every entry and empties every
// bucket; the bucket count stays.
void GNHashTableCoreClear(GNHashTableCore* table);

// Clears the table, then frees it.
void GNHashTableCoreDestroy(GNHashTableCore* table);

// Lowers the bucket count beyond which the table does not grow (normally the
// largest size of the growth table), so that tests can reach a full table
// without filling a thousand million buckets. Not for use outside tests.
void GNHashTableCoreSetGrowthLimitForTesting(GNHashTableCore* table, uint32_t largestBucketCount);
