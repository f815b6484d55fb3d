#include "GNFoundation/GNLiveObjectRegistry.h"

#include "Platform/PlatformSanitizer.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

// Each shard is an open-addressing table of {address, serial} slots. Writers
// (objects entering and leaving) hold the shard's lock; readers take none.
// A slot goes from empty to an address, from an address to "removed" and
// from "removed" to another address, but never back to empty in place, so a
// reader's probe always reaches the address it looks for. Tombstones are
// cleared by rebuilding into a second table that readers do not see until it
// is published; the shard's generation changes around every rebuild and a
// reader that saw it change looks again (the pattern of a sequence lock).
// Tables outgrown by the objects are kept, never freed: a reader may still
// hold one, and they add up to less than the largest table.

namespace {

constexpr uintptr_t kEmpty = 0;
constexpr uintptr_t kRemoved = 1;
constexpr size_t kShardCount = 64;
constexpr size_t kInitialCapacity = 256;
constexpr size_t kReleasedMemory = 256;
constexpr uint64_t kSerialBlock = 1024;
constexpr uint64_t kTornDown = uint64_t(1) << 63;  // a flag on the stored serial

struct Slot {
    std::atomic<uintptr_t> address { kEmpty };
    std::atomic<uint64_t> serial { 0 };
};

struct Table {
    explicit Table(size_t capacity)
        : mask(capacity - 1)
        , slots(capacity)
    {
    }
    size_t capacity() const { return mask + 1; }

    size_t mask;
    std::vector<Slot> slots;
    Table* outgrown = nullptr;  // the next older table kept for readers
};

// Writers hold it for a few probes: spinning is cheaper than sleeping, and
// no real-time thread ever takes it.
class SpinLock {
public:
    void lock()
    {
        for (int spins = 0; _locked.exchange(true, std::memory_order_acquire); ++spins) {
            while (_locked.load(std::memory_order_relaxed)) {
                if (++spins > 64)
                    std::this_thread::yield();
            }
        }
    }
    void unlock() { _locked.store(false, std::memory_order_release); }

private:
    std::atomic<bool> _locked { false };
};

// Orders a reader's loads of a table before its second look at the
// generation. ThreadSanitizer does not model fences; there a read-modify-
// write of the generation does the same.
uint64_t generationAfterReading(std::atomic<uint64_t>& generation)
{
#if GN_THREAD_SANITIZER
    return generation.fetch_add(0, std::memory_order_acq_rel);
#else
    std::atomic_thread_fence(std::memory_order_acquire);
    return generation.load(std::memory_order_relaxed);
#endif
}

// The writer's side of the same pattern: what follows is not seen before
// the new generation.
void generationBeforeWriting(std::atomic<uint64_t>& generation)
{
#if GN_THREAD_SANITIZER
    generation.fetch_add(1, std::memory_order_seq_cst);
#else
    generation.fetch_add(1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
#endif
}

// What a look-up and a removal touch shares the first cache line: freeing
// an object after checking it then misses the cache once, not twice.
struct alignas(64) Shard {
    std::atomic<uint64_t> generation { 0 };
    std::atomic<Table*> current { nullptr };

    // Writers only, under the lock.
    SpinLock lock;
    Table* spare = nullptr;
    Table* outgrown = nullptr;  // kept, never freed: a reader may still hold one
    size_t live = 0;
    size_t occupied = 0;  // live entries and tombstones
    size_t nextReleased = 0;

    std::array<std::atomic<uintptr_t>, kReleasedMemory> released {};
};

struct Registry {
    std::array<Shard, kShardCount> shards;
    std::atomic<uint64_t> nextSerialBlock { 1 };
};

// Constant-initialised and trivially destroyed: it is there before the first
// object and after the last static destructor, when objects are still freed.
constinit Registry gRegistry;

Registry& registry()
{
    return gRegistry;
}

uint64_t mix(uintptr_t address)
{
    uint64_t h = static_cast<uint64_t>(address) >> 4;
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    return h;
}

Shard& shardFor(uint64_t hash)
{
    return registry().shards[(hash >> 58) % kShardCount];
}

struct Found {
    bool present = false;
    uint64_t serial = 0;
};

inline Found probe(const Table* table, uintptr_t address, uint64_t hash)
{
    for (size_t i = 0, index = hash & table->mask; i <= table->mask; ++i, index = (index + 1) & table->mask) {
        const Slot& slot = table->slots[index];
        uintptr_t stored = slot.address.load(std::memory_order_acquire);
        if (stored == address)
            return { true, slot.serial.load(std::memory_order_relaxed) };
        if (stored == kEmpty)
            break;
    }
    return {};
}

Found find(uintptr_t address)
{
    uint64_t hash = mix(address);
    Shard& shard = shardFor(hash);
    for (;;) {
        uint64_t generation = shard.generation.load(std::memory_order_acquire);
        const Table* table = shard.current.load(std::memory_order_acquire);
        Found found = table ? probe(table, address, hash) : Found {};
        if (generationAfterReading(shard.generation) == generation)
            return found;
    }
}

// The shard's lock is held. Answers whether the entry took a tombstone's
// place rather than an empty slot.
inline bool insertInto(Table* table, uintptr_t address, uint64_t serial, uint64_t hash)
{
    for (size_t index = hash & table->mask;; index = (index + 1) & table->mask) {
        Slot& slot = table->slots[index];
        uintptr_t stored = slot.address.load(std::memory_order_relaxed);
        if (stored == kEmpty || stored == kRemoved) {
            slot.serial.store(serial, std::memory_order_relaxed);
            slot.address.store(address, std::memory_order_release);
            return stored == kRemoved;
        }
    }
}

// The shard's lock is held. Copies the live entries into a table that no
// reader sees, then publishes it.
void rebuild(Shard& shard, size_t capacity)
{
    Table* target = shard.spare;
    if (!target || target->capacity() != capacity) {
        if (target) {
            target->outgrown = shard.outgrown;
            shard.outgrown = target;
        }
        target = new Table(capacity);
    }
    // The generation changes before the spare is rewritten, so that a
    // reader still holding it from an earlier round looks again.
    generationBeforeWriting(shard.generation);
    for (Slot& slot : target->slots) {
        slot.address.store(kEmpty, std::memory_order_relaxed);
        slot.serial.store(0, std::memory_order_relaxed);
    }
    Table* old = shard.current.load(std::memory_order_relaxed);
    if (old) {
        for (const Slot& slot : old->slots) {
            uintptr_t address = slot.address.load(std::memory_order_relaxed);
            if (address != kEmpty && address != kRemoved)
                insertInto(target, address, slot.serial.load(std::memory_order_relaxed), mix(address));
        }
    }
    shard.current.store(target, std::memory_order_release);
    shard.generation.fetch_add(1, std::memory_order_release);
    shard.occupied = shard.live;
    // The old table becomes the spare when it is as large as the new one;
    // a smaller one is kept where readers may still be.
    if (old && old->capacity() != capacity) {
        old->outgrown = shard.outgrown;
        shard.outgrown = old;
        old = nullptr;
    }
    shard.spare = old;
}

} // namespace

namespace GNLiveObjectRegistry {

uint64_t takeSerial()
{
    thread_local uint64_t next = 0;
    thread_local uint64_t end = 0;
    if (next == end) {
        next = registry().nextSerialBlock.fetch_add(kSerialBlock, std::memory_order_relaxed);
        end = next + kSerialBlock;
    }
    return next++;
}

void add(const void* object, uint64_t serial)
{
    auto address = reinterpret_cast<uintptr_t>(object);
    uint64_t hash = mix(address);
    Shard& shard = shardFor(hash);
    std::lock_guard<SpinLock> guard(shard.lock);
    Table* table = shard.current.load(std::memory_order_relaxed);
    if (!table) {
        rebuild(shard, kInitialCapacity);
        table = shard.current.load(std::memory_order_relaxed);
    } else if ((shard.occupied + 1) * 4 > table->capacity() * 3) {
        // Mostly live: grow. Mostly tombstones: clear them at the same size.
        rebuild(shard, (shard.live + 1) * 2 > table->capacity() ? table->capacity() * 2 : table->capacity());
        table = shard.current.load(std::memory_order_relaxed);
    }
    if (!insertInto(table, address, serial, hash))
        ++shard.occupied;
    ++shard.live;
}

namespace {
// The shard's lock is held.
inline Slot* slotOf(Shard& shard, uintptr_t address, uint64_t hash)
{
    Table* table = shard.current.load(std::memory_order_relaxed);
    if (!table)
        return nullptr;
    for (size_t i = 0, index = hash & table->mask; i <= table->mask; ++i, index = (index + 1) & table->mask) {
        Slot& slot = table->slots[index];
        uintptr_t stored = slot.address.load(std::memory_order_relaxed);
        if (stored == kEmpty)
            return nullptr;
        if (stored == address)
            return &slot;
    }
    return nullptr;
}
} // namespace

void markTornDown(const void* object)
{
    auto address = reinterpret_cast<uintptr_t>(object);
    uint64_t hash = mix(address);
    Shard& shard = shardFor(hash);
    std::lock_guard<SpinLock> guard(shard.lock);
    if (Slot* slot = slotOf(shard, address, hash))
        slot->serial.fetch_or(kTornDown, std::memory_order_release);
}

void remove(const void* object)
{
    auto address = reinterpret_cast<uintptr_t>(object);
    uint64_t hash = mix(address);
    Shard& shard = shardFor(hash);
    std::lock_guard<SpinLock> guard(shard.lock);
    Slot* slot = slotOf(shard, address, hash);
    if (!slot)
        return;
    slot->address.store(kRemoved, std::memory_order_release);
    --shard.live;
    shard.released[shard.nextReleased].store(address, std::memory_order_relaxed);
    shard.nextReleased = (shard.nextReleased + 1) % kReleasedMemory;
}

State stateOf(const void* object)
{
    auto address = reinterpret_cast<uintptr_t>(object);
    Found found = find(address);
    if (found.present)
        return (found.serial & kTornDown) ? State::Released : State::Live;
    for (const auto& released : shardFor(mix(address)).released)
        if (released.load(std::memory_order_relaxed) == address)
            return State::Released;
    return State::Unknown;
}

bool isLive(const void* object, uint64_t serial)
{
    if (!object || serial == 0)
        return false;
    Found found = find(reinterpret_cast<uintptr_t>(object));
    return found.present && found.serial == serial;
}

bool isAllocated(const void* object, uint64_t serial)
{
    if (!object || serial == 0)
        return false;
    Found found = find(reinterpret_cast<uintptr_t>(object));
    return found.present && (found.serial & ~kTornDown) == serial;
}

void lockAllForTesting()
{
    for (Shard& shard : registry().shards)
        shard.lock.lock();
}

void unlockAllForTesting()
{
    for (Shard& shard : registry().shards)
        shard.lock.unlock();
}

} // namespace GNLiveObjectRegistry
