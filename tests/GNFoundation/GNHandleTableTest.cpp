/*
 * Checks a table that hands out 64-bit handles for objects and keeps each object retained until
 * its handle is unregistered. The low 32 bits of a handle choose a slot and the upper bits carry a
 * generation, so a reused slot does not revive an old handle. Tests unregister what they register,
 * because the table is shared.
 */
#include "GNFoundation/GNHandleTable.h"
#include "GNFoundation/GNString.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <thread>
#include <vector>

namespace {

using GNHandleTableTest = PoolTest;

GNObject* newObject()
{
    return GNString::createWithCString("object");
}

TEST_F(GNHandleTableTest, HandlesNameLiveObjectsOnly)
{
    GNObject* object = newObject();
    // Measured rather than assumed, so the checks depend only on the change registration makes.
    int32_t held = object->getRetainCount();
    uint64_t handle = GNHandleTable::registerObject(object);
    EXPECT_NE(handle, 0u);
    EXPECT_NE(handle, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object)));
    EXPECT_EQ(GNHandleTable::registerObject(object), handle);
    // Two registrations add a single retain, so the single unregister below is enough to undo
    // them.
    EXPECT_EQ(object->getRetainCount(), held + 1);
    EXPECT_EQ(GNHandleTable::getObjectForHandle(handle), object);

    GNHandleTable::unregisterHandle(handle);
    EXPECT_EQ(object->getRetainCount(), held);
    EXPECT_EQ(GNHandleTable::getObjectForHandle(handle), nullptr);
    GNHandleTable::unregisterHandle(handle);  // twice: nothing
    EXPECT_EQ(object->getRetainCount(), held);

    // The slot comes back with a new generation: the old handle stays dead.
    GNObject* other = newObject();
    uint64_t reused = GNHandleTable::registerObject(other);
    // The same low half proves that the slot was reused, which gives the checks on the old handle
    // their meaning.
    EXPECT_EQ(reused & 0xFFFFFFFFu, handle & 0xFFFFFFFFu);
    EXPECT_NE(reused, handle);
    EXPECT_EQ(GNHandleTable::getObjectForHandle(handle), nullptr);
    EXPECT_EQ(GNHandleTable::getObjectForHandle(reused), other);
    GNHandleTable::unregisterHandle(reused);
}

TEST_F(GNHandleTableTest, ForgedAndTruncatedHandlesFindNothing)
{
    GNObject* object = newObject();
    uint64_t handle = GNHandleTable::registerObject(object);
    const uint64_t forged[] = {
        0,
        handle & 0xFFFFFFFFu,              // the low 32 bits alone
        handle + 1,                        // the next slot
        handle ^ (uint64_t { 1 } << 40),   // another generation
        static_cast<uint64_t>(reinterpret_cast<uintptr_t>(object)),
        UINT64_MAX,
    };
    for (uint64_t candidate : forged) {
        SCOPED_TRACE(candidate);
        EXPECT_EQ(GNHandleTable::getObjectForHandle(candidate), nullptr);
    }
    EXPECT_EQ(GNHandleTable::registerObject(nullptr), 0u);
    GNHandleTable::unregisterHandle(handle);
}

TEST_F(GNHandleTableTest, ThreadsRegisterDistinctHandles)
{
    std::vector<GNObject*> objects;
    for (int i = 0; i < 64; ++i)
        objects.push_back(newObject());
    // Sized before the threads start, because growing the vector while they write would move its
    // elements.
    std::vector<uint64_t> handles(objects.size());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // Thread t takes t, t + 4, t + 8 and so on, so no two threads write the same element
            // and no lock is needed here.
            for (size_t i = static_cast<size_t>(t); i < objects.size(); i += 4)
                handles[i] = GNHandleTable::registerObject(objects[i]);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // A set drops duplicates, so equal sizes mean that no handle was given out twice.
    EXPECT_EQ(std::set<uint64_t>(handles.begin(), handles.end()).size(), objects.size());
    for (size_t i = 0; i < objects.size(); ++i) {
        EXPECT_EQ(GNHandleTable::getObjectForHandle(handles[i]), objects[i]);
        GNHandleTable::unregisterHandle(handles[i]);
    }
}

} // namespace
