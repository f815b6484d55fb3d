#include "GNFoundation/GNHashTableCore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

namespace {

// The sizes a table grows through, in order.
constexpr uint32_t kGrowthSizes[] = {
    23, 53, 101, 251, 509, 1021, 2039, 4093, 8191, 16381, 32749, 65512, 131071,
    262139, 524287, 1048573, 2097143, 4194301, 8388593, 16777213, 33554393,
    67108859, 134217689, 268435399, 536870909, 1073741789,
};

struct TableDestroyer {
    void operator()(GNHashTableCore* table) const { GNHashTableCoreDestroy(table); }
};
using Table = std::unique_ptr<GNHashTableCore, TableDestroyer>;

Table makeTable(uint32_t bucketCount)
{
    Table table(GNHashTableCoreCreate(bucketCount));
    EXPECT_NE(table, nullptr);
    return table;
}

// Every stored element, read bucket by bucket, sorted.
std::vector<uintptr_t> storedElements(const GNHashTableCore* table)
{
    std::vector<uintptr_t> elements;
    for (uint32_t i = 0; i < GNHashTableCoreGetBucketCount(table); ++i) {
        if (uintptr_t element = GNHashTableCoreGetSlot(table, i))
            elements.push_back(element);
    }
    std::sort(elements.begin(), elements.end());
    return elements;
}

// The table's functions are plain function pointers, so what they observe is
// kept here; each test resets what it reads.
int gEqualCalls = 0;
std::vector<uintptr_t> gFreed;

bool countingEqual(uintptr_t stored, uintptr_t probe)
{
    ++gEqualCalls;
    return stored == probe;
}

GNHash constantHash(uintptr_t)
{
    return 0;
}

void recordFree(uintptr_t element)
{
    gFreed.push_back(element);
}

// Elements carry a key in their upper bits and a payload in the low byte;
// only the key takes part in hashing and comparing.
constexpr uintptr_t keyed(uintptr_t key, uintptr_t payload)
{
    return (key << 8) | payload;
}

GNHash hashOfKey(uintptr_t element)
{
    return element >> 8;
}

bool sameKey(uintptr_t stored, uintptr_t probe)
{
    return (stored >> 8) == (probe >> 8);
}

// A hash whose lower 32 bits alone would pick another bucket.
constexpr GNHash kHighBit = GNHash { 1 } << 32;

GNHash hashWithHighBit(uintptr_t element)
{
    return kHighBit + element;
}

} // namespace

TEST(GNHashTableCore, CreateUsesTheRequestedOrTheDefaultBucketCount)
{
    struct Case {
        uint32_t requested;
        uint32_t expected;
    };
    constexpr Case kCases[] = {
        { 0, 23 },      // 0 asks for the first growth size
        { 8, 8 },       // any other count is used as it is
        { 30, 30 },     // even when it is not a growth size
        { 1021, 1021 }, // a growth size
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.requested);
        Table table = makeTable(c.requested);
        EXPECT_EQ(GNHashTableCoreGetBucketCount(table.get()), c.expected);
        EXPECT_EQ(GNHashTableCoreGetCount(table.get()), 0u);
        EXPECT_TRUE(storedElements(table.get()).empty());
    }
}

TEST(GNHashTableCore, GrowsBeforeAnInsertionOnceAboutHalfFull)
{
    // The table grows when its bucket count is below 2 x count + 2, counting
    // the entries held before the insertion.
    struct Case {
        uint32_t created;
        uint32_t entriesBefore;
        uint32_t bucketsAfterNextInsertion;
    };
    constexpr Case kCases[] = {
        { 0, 5, 23 },   // far from half full
        { 0, 10, 23 },  // 23 >= 2 x 10 + 2
        { 0, 11, 53 },  // 23 < 2 x 11 + 2
        { 8, 3, 8 },    // 8 >= 2 x 3 + 2
        { 8, 4, 23 },   // the first growth of an 8-bucket table reaches 23
        { 30, 14, 30 }, // 30 >= 2 x 14 + 2
        { 30, 15, 53 }, // a size off the table moves onto it
        { 1, 0, 23 },   // a single bucket grows before its first entry
        { 53, 26, 101 },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.created << " buckets, " << c.entriesBefore << " entries");
        Table table = makeTable(c.created);
        const uint32_t createdBuckets = GNHashTableCoreGetBucketCount(table.get());
        std::vector<uintptr_t> inserted;
        for (uintptr_t element = 1; element <= c.entriesBefore; ++element) {
            ASSERT_TRUE(GNHashTableCoreInsert(table.get(), element));
            inserted.push_back(element);
        }
        ASSERT_EQ(GNHashTableCoreGetBucketCount(table.get()), createdBuckets);

        // Collides with element 1 whenever the table has not grown.
        const uintptr_t next = 1 + createdBuckets;
        ASSERT_TRUE(GNHashTableCoreInsert(table.get(), next));
        inserted.push_back(next);

        EXPECT_EQ(GNHashTableCoreGetBucketCount(table.get()), c.bucketsAfterNextInsertion);
        EXPECT_EQ(GNHashTableCoreGetCount(table.get()), inserted.size());
        EXPECT_EQ(storedElements(table.get()), inserted);
        for (uintptr_t element : inserted)
            EXPECT_EQ(GNHashTableCoreFind(table.get(), element), element) << element;
    }
}

TEST(GNHashTableCore, GrowsThroughTheSizesInOrder)
{
    Table table = makeTable(0);
    std::vector<uint32_t> sizes { GNHashTableCoreGetBucketCount(table.get()) };
    const uint32_t entries = 40000;
    for (uintptr_t element = 1; element <= entries; ++element) {
        ASSERT_TRUE(GNHashTableCoreInsert(table.get(), element * 7919));
        uint32_t buckets = GNHashTableCoreGetBucketCount(table.get());
        if (buckets != sizes.back())
            sizes.push_back(buckets);
        // At least half of the buckets stay empty.
        ASSERT_LE(2 * GNHashTableCoreGetCount(table.get()), buckets);
    }
    ASSERT_LE(sizes.size(), std::size(kGrowthSizes));
    EXPECT_TRUE(std::equal(sizes.begin(), sizes.end(), std::begin(kGrowthSizes)));
    EXPECT_EQ(sizes.back(), 131071u); // the sizes continue through 65512
    EXPECT_EQ(GNHashTableCoreGetCount(table.get()), entries);
    for (uintptr_t element = 1; element <= entries; element += 997)
        EXPECT_EQ(GNHashTableCoreFind(table.get(), element * 7919), element * 7919);
}

TEST(GNHashTableCore, CollisionProbesToTheNextEmptyBucket)
{
    // Identity hash in 23 buckets: an element's home bucket is element % 23.
    struct Case {
        const char* what;
        std::vector<uintptr_t> present;
        uintptr_t added;
        uint32_t expectedBucket;
    };
    const Case kCases[] = {
        { "past a run of entries", { 1, 2, 3, 4, 5 }, 24, 6 },
        { "round the end", { 22 }, 45, 0 },
        { "home bucket free", { 1, 2 }, 26, 3 },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        Table table = makeTable(0);
        for (uintptr_t element : c.present)
            ASSERT_TRUE(GNHashTableCoreInsert(table.get(), element));
        ASSERT_TRUE(GNHashTableCoreInsert(table.get(), c.added));
        EXPECT_EQ(GNHashTableCoreGetBucketCount(table.get()), 23u);
        EXPECT_EQ(GNHashTableCoreGetSlot(table.get(), c.expectedBucket), c.added);
        EXPECT_EQ(GNHashTableCoreFind(table.get(), c.added), c.added);
        for (uintptr_t element : c.present)
            EXPECT_EQ(GNHashTableCoreFind(table.get(), element), element);
    }
}

TEST(GNHashTableCore, InsertingTwiceStoresTwice)
{
    Table table = makeTable(0);
    ASSERT_TRUE(GNHashTableCoreInsert(table.get(), 7));
    ASSERT_TRUE(GNHashTableCoreInsert(table.get(), 7));
    EXPECT_EQ(GNHashTableCoreGetCount(table.get()), 2u);
    EXPECT_EQ(GNHashTableCoreFind(table.get(), 7), 7u);
    EXPECT_EQ(storedElements(table.get()), (std::vector<uintptr_t> { 7, 7 }));
}

TEST(GNHashTableCore, ZeroIsRefused)
{
    Table table = makeTable(0);
    EXPECT_FALSE(GNHashTableCoreInsert(table.get(), 0));
    EXPECT_EQ(GNHashTableCoreGetCount(table.get()), 0u);
    EXPECT_EQ(GNHashTableCoreFind(table.get(), 0), 0u);
}

TEST(GNHashTableCore, FindAnswersTheStoredElementTheEqualityMatches)
{
    Table table = makeTable(0);
    GNHashTableCoreSetHashFunction(table.get(), hashOfKey);
    GNHashTableCoreSetEqualFunction(table.get(), sameKey);
    for (uintptr_t key = 1; key <= 30; ++key)
        ASSERT_TRUE(GNHashTableCoreInsert(table.get(), keyed(key, 0xAA)));

    EXPECT_EQ(GNHashTableCoreFind(table.get(), keyed(17, 0x01)), keyed(17, 0xAA));
    EXPECT_EQ(GNHashTableCoreFind(table.get(), keyed(31, 0xAA)), 0u);
}

TEST(GNHashTableCore, LookupWithoutCandidatesCallsNoEquality)
{
    struct Case {
        const char* what;
        std::vector<uintptr_t> present;
        uintptr_t probe;
    };
    const Case kCases[] = {
        { "empty table", {}, 5 },
        { "empty home bucket", { 1, 3 }, 2 },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        Table table = makeTable(0);
        GNHashTableCoreSetEqualFunction(table.get(), countingEqual);
        for (uintptr_t element : c.present)
            ASSERT_TRUE(GNHashTableCoreInsert(table.get(), element));
        gEqualCalls = 0;
        EXPECT_EQ(GNHashTableCoreFind(table.get(), c.probe), 0u);
        EXPECT_EQ(gEqualCalls, 0);
    }
}

TEST(GNHashTableCore, ElementsAndHashesKeepAllSixtyFourBits)
{
    const uintptr_t wide = (uintptr_t { 1 } << 40) | 1;
    Table table = makeTable(0);
    ASSERT_TRUE(GNHashTableCoreInsert(table.get(), wide));
    EXPECT_EQ(GNHashTableCoreFind(table.get(), wide), wide);
    EXPECT_EQ(GNHashTableCoreFind(table.get(), 1), 0u); // not the same element cut to 32 bits
    EXPECT_EQ(storedElements(table.get()), (std::vector<uintptr_t> { wide }));

    Table hashed = makeTable(0);
    GNHashTableCoreSetHashFunction(hashed.get(), hashWithHighBit);
    ASSERT_TRUE(GNHashTableCoreInsert(hashed.get(), 5));
    const uint32_t fullBucket = static_cast<uint32_t>((kHighBit + 5) % 23);
    ASSERT_NE(fullBucket, 5u % 23); // the test means something only if the buckets differ
    EXPECT_EQ(GNHashTableCoreGetSlot(hashed.get(), fullBucket), 5u);
    EXPECT_EQ(GNHashTableCoreFind(hashed.get(), 5), 5u);
}

TEST(GNHashTableCore, FullTableRefusesInsertionAndEndsEveryLookup)
{
    // A table may be full only at the largest size; a lower growth limit
    // stands in for that size. Every element collides, so a lookup of an
    // absent element meets no empty bucket.
    struct Case {
        uint32_t created;
        uint32_t limit;
    };
    constexpr Case kCases[] = {
        { 8, 8 },  // may not grow at all
        { 8, 23 }, // grows once, then fills up
        { 1, 1 },  // a single bucket
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.created << " buckets, limit " << c.limit);
        Table table = makeTable(c.created);
        GNHashTableCoreSetGrowthLimitForTesting(table.get(), c.limit);
        GNHashTableCoreSetHashFunction(table.get(), constantHash);
        GNHashTableCoreSetEqualFunction(table.get(), countingEqual);

        for (uintptr_t element = 1; element <= c.limit; ++element)
            ASSERT_TRUE(GNHashTableCoreInsert(table.get(), element)) << element;
        ASSERT_EQ(GNHashTableCoreGetBucketCount(table.get()), c.limit);
        ASSERT_EQ(GNHashTableCoreGetCount(table.get()), c.limit);

        EXPECT_FALSE(GNHashTableCoreInsert(table.get(), c.limit + 1));
        EXPECT_EQ(GNHashTableCoreGetCount(table.get()), c.limit);
        EXPECT_EQ(GNHashTableCoreGetBucketCount(table.get()), c.limit);

        gEqualCalls = 0;
        EXPECT_EQ(GNHashTableCoreFind(table.get(), c.limit + 1), 0u);
        EXPECT_EQ(gEqualCalls, static_cast<int>(c.limit)); // each bucket once
        EXPECT_EQ(GNHashTableCoreFind(table.get(), c.limit), c.limit);
    }
}

TEST(GNHashTableCore, ClearFreesEveryEntryAndKeepsTheBuckets)
{
    Table table = makeTable(0);
    GNHashTableCoreSetFreeFunction(table.get(), recordFree);
    gFreed.clear();
    std::vector<uintptr_t> inserted;
    for (uintptr_t element = 1; element <= 30; ++element)
        inserted.push_back(element);
    inserted.push_back(24); // collides with 1 in 23 buckets
    inserted.push_back(5);  // a duplicate is freed twice
    for (uintptr_t element : inserted)
        ASSERT_TRUE(GNHashTableCoreInsert(table.get(), element));
    EXPECT_TRUE(gFreed.empty()); // growing moves entries without freeing them
    const uint32_t buckets = GNHashTableCoreGetBucketCount(table.get());

    GNHashTableCoreClear(table.get());

    std::sort(gFreed.begin(), gFreed.end());
    std::sort(inserted.begin(), inserted.end());
    EXPECT_EQ(gFreed, inserted);
    EXPECT_EQ(GNHashTableCoreGetCount(table.get()), 0u);
    EXPECT_EQ(GNHashTableCoreGetBucketCount(table.get()), buckets);
    EXPECT_TRUE(storedElements(table.get()).empty());
    EXPECT_EQ(GNHashTableCoreFind(table.get(), 24), 0u);

    // Still usable afterwards.
    ASSERT_TRUE(GNHashTableCoreInsert(table.get(), 24));
    EXPECT_EQ(GNHashTableCoreFind(table.get(), 24), 24u);
    gFreed.clear();
}

TEST(GNHashTableCore, DestroyFreesEveryEntry)
{
    GNHashTableCore* table = GNHashTableCoreCreate(8);
    ASSERT_NE(table, nullptr);
    GNHashTableCoreSetFreeFunction(table, recordFree);
    gFreed.clear();
    const std::vector<uintptr_t> inserted { 3, 11, 19, 19 }; // all home in bucket 3 of 8
    for (uintptr_t element : inserted)
        ASSERT_TRUE(GNHashTableCoreInsert(table, element));

    GNHashTableCoreDestroy(table);

    std::sort(gFreed.begin(), gFreed.end());
    EXPECT_EQ(gFreed, inserted);
    gFreed.clear();
}

TEST(GNHashTableCoreDeathTest, SlotOutsideTheBucketsEndsTheProcess)
{
    Table table = makeTable(0);
    ASSERT_TRUE(GNHashTableCoreInsert(table.get(), 22));
    EXPECT_EQ(GNHashTableCoreGetSlot(table.get(), 22), 22u); // the last bucket is inside

    constexpr uint32_t kIndices[] = { 23, UINT32_MAX };
    for (uint32_t index : kIndices) {
        SCOPED_TRACE(index);
        EXPECT_EXIT(GNHashTableCoreGetSlot(table.get(), index), testing::ExitedWithCode(1), "");
    }
}
