/*
 * Hands out 64-bit numbers that stand for registered objects and resolves them back. Registering
 * takes a free or new slot and changes its generation; a lookup accepts a handle only if the slot
 * is occupied and the generation still fits. One mutex guards the whole table, and a map from
 * object to handle gives an object the same handle for as long as it stays registered.
 */
#include "GNFoundation/GNHandleTable.h"

#include "GNFoundation/GNObject.h"

#include <mutex>
#include <unordered_map>
#include <vector>

namespace {

struct Slot {
    GNObject* object = nullptr;  // retained while registered
    uint32_t generation = 0;
};

// A slot either holds an object, which then has an entry in handles, or has its index in
// freeSlots. The slots vector never shrinks.
struct Table {
    std::mutex mutex;
    std::vector<Slot> slots;
    std::vector<uint32_t> freeSlots;
    std::unordered_map<GNObject*, uint64_t> handles;
};

// Kept for the whole run: handles may be looked up during shutdown.
Table& table()
{
    static Table* shared = new Table;
    return *shared;
}

// Index + 1 in the low half (so that no handle is 0), generation in the high.
uint64_t handleOf(uint32_t index, uint32_t generation)
{
    return static_cast<uint64_t>(generation) << 32 | (static_cast<uint64_t>(index) + 1);
}

// The caller must hold the mutex and use the result only under it, since a growing vector moves
// its slots.
Slot* slotOf(Table& t, uint64_t handle)
{
    auto low = static_cast<uint32_t>(handle & 0xFFFFFFFFu);
    auto generation = static_cast<uint32_t>(handle >> 32);
    if (low == 0 || low > t.slots.size())
        return nullptr;
    Slot& slot = t.slots[low - 1];
    // The generation changes only at the next registration, so until then the null object is what
    // rejects an old handle.
    if (!slot.object || slot.generation != generation)
        return nullptr;
    return &slot;
}

} // namespace

uint64_t GNHandleTable::registerObject(GNObject* object)
{
    if (!object)
        return 0;
    Table& t = table();
    std::lock_guard<std::mutex> guard(t.mutex);
    auto found = t.handles.find(object);
    // Registering twice retains once, so a single unregisterHandle ends the registration.
    if (found != t.handles.end())
        return found->second;
    uint32_t index;
    if (!t.freeSlots.empty()) {
        index = t.freeSlots.back();
        t.freeSlots.pop_back();
    } else {
        index = static_cast<uint32_t>(t.slots.size());
        t.slots.emplace_back();
    }
    Slot& slot = t.slots[index];
    // A new generation for every registration: old handles of the slot die.
    slot.generation = slot.generation == UINT32_MAX ? 1 : slot.generation + 1;
    slot.object = object;
    object->retain();
    // Slot 0 first gives 0x100000001; after an unregister and reuse it gives 0x200000001, and the
    // old handle no longer matches.
    uint64_t handle = handleOf(index, slot.generation);
    t.handles.emplace(object, handle);
    return handle;
}

uint64_t GNHandleTable::getHandleForObject(GNObject* object)
{
    Table& t = table();
    std::lock_guard<std::mutex> guard(t.mutex);
    auto found = t.handles.find(object);
    return found == t.handles.end() ? 0 : found->second;
}

GNObject* GNHandleTable::getObjectForHandle(uint64_t handle)
{
    Table& t = table();
    std::lock_guard<std::mutex> guard(t.mutex);
    Slot* slot = slotOf(t, handle);
    return slot ? slot->object : nullptr;
}

void GNHandleTable::unregisterHandle(uint64_t handle)
{
    GNObject* object = nullptr;
    {
        Table& t = table();
        std::lock_guard<std::mutex> guard(t.mutex);
        Slot* slot = slotOf(t, handle);
        if (!slot)
            return;
        object = slot->object;
        slot->object = nullptr;
        t.handles.erase(object);
        t.freeSlots.push_back(static_cast<uint32_t>((handle & 0xFFFFFFFFu) - 1));
    }
    // Released outside the lock: a release may run any code.
    object->release();
}

int32_t GNHandleTable::getCount()
{
    Table& t = table();
    std::lock_guard<std::mutex> guard(t.mutex);
    return static_cast<int32_t>(t.handles.size());
}
