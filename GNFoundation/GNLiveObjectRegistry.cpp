#include "GNFoundation/GNLiveObjectRegistry.h"

#include "Platform/PlatformSanitizer.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

// Each shard is a table of buckets; an address has one bucket, of four
// slots of address and serial in one cache line, and no entry ever lives
// outside it. Readers (the questions) take no lock and scan the bucket.
//
// Objects enter under the shard's lock. They leave without it: the freeing
// thread is the only one that writes its slot, and empties it in place (a
// bucket needs no tombstones, since nothing probes past it). The only writer
// it can race with is a rebuild, which copies the live entries into a table
// twice the size when a bucket is full. A rebuild makes the shard's
// generation odd, then makes every thread of the process pass a memory
// barrier (membarrier), then copies; a removal stores, then reads the
// generation. So either the rebuild sees the emptied slot, or the removal
// sees the new generation and removes again under the lock. Readers use the
// generation as a sequence lock. Tables are never rewritten once published,
// and outgrown ones are kept, never freed: a reader or a removal may still
// hold one, and they add up to less than the table that replaced them.
//
// Where the barrier is not to be had, removals take the lock. Under
// ThreadSanitizer, which does not model the barrier, the removal's store and
// load and the rebuild's change of generation are sequentially consistent,
// which orders them the same way.

namespace {

constexpr uintptr_t kEmpty = 0;
// A slot emptied by a removal keeps the address with this bit set: it is free
// for the next entry, and tells the validity test that an object was there
// lately. Objects lie at even addresses, so no entry carries the bit.
constexpr uintptr_t kReleasedMark = 1;
constexpr size_t kShardCount = 64;
constexpr size_t kBucketSlots = 4;
constexpr size_t kInitialBuckets = 32;
constexpr uint64_t kSerialBlock = 1024;
constexpr uint64_t kTornDown = uint64_t(1) << 63;  // a flag on the stored serial

#if GN_THREAD_SANITIZER
constexpr std::memory_order kRemovalStore = std::memory_order_seq_cst;
constexpr std::memory_order kRemovalCheck = std::memory_order_seq_cst;
#else
constexpr std::memory_order kRemovalStore = std::memory_order_release;
constexpr std::memory_order kRemovalCheck = std::memory_order_relaxed;
#endif

inline bool isFree(uintptr_t stored)
{
    return stored == kEmpty || (stored & kReleasedMark);
}

struct Slot {
    std::atomic<uintptr_t> address { kEmpty };
    std::atomic<uint64_t> serial { 0 };
};
// One cache line.
struct alignas(64) Bucket {
    std::array<Slot, kBucketSlots> slots {};
};

struct Table {
    explicit Table(size_t bucketCount)
        : mask(bucketCount - 1)
        , buckets(new Bucket[bucketCount])
    {
    }
    size_t bucketCount() const { return mask + 1; }

    size_t mask;
    std::unique_ptr<Bucket[]> buckets;
    Table* outgrown = nullptr;  // the next older table kept for readers
};

// Writers hold it for a few slots: spinning is cheaper than sleeping, and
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

long membarrier(int command)
{
    return syscall(__NR_membarrier, command, 0, 0);
}

// Whether removals may leave without the lock: decided once, before the
// first object, by registering for the process-wide barrier.
bool removalsMayGoWithoutTheLock()
{
#if GN_THREAD_SANITIZER
    return true;
#else
    static const bool registered = membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
    return registered;
#endif
}

// Every thread of the process passes a full memory barrier before this
// returns: stores they made before it are seen, and loads they make after
// it see what this thread stored before it.
void makeEveryThreadPassABarrier()
{
#if !GN_THREAD_SANITIZER
    if (!removalsMayGoWithoutTheLock())
        return;
    if (membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0)
        return;
    // Should the registration be gone (a child of fork, where a kernel does
    // not pass it on), register again.
    if (membarrier(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0 && membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0)
        return;
    if (membarrier(MEMBARRIER_CMD_GLOBAL) == 0)
        return;
    // Without the barrier an object's entry could outlive it.
    static const char message[] = "GNLiveObjectRegistry: no memory barrier across threads\n";
    ssize_t ignored = write(STDERR_FILENO, message, sizeof message - 1);
    (void)ignored;
    abort();
#endif
}

// What a look-up and a removal touch shares the first cache line.
struct alignas(64) Shard {
    std::atomic<uint64_t> generation { 0 };
    std::atomic<Table*> current { nullptr };

    // Writers only, under the lock.
    SpinLock lock;
    Table* outgrown = nullptr;  // kept, never freed: a reader may still hold one
};

struct Registry {
    std::array<Shard, kShardCount> shards;
    std::atomic<uint64_t> nextSerialBlock { 1 };
};

// Constant-initialised and trivially destroyed: it is there before the first
// object and after the last static destructor, when objects are still freed.
constinit Registry gRegistry;

// Called by a removal between finding its entry and emptying it.
std::atomic<void (*)(const void*)> gRemovalPause { nullptr };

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
    for (const Slot& slot : table->buckets[hash & table->mask].slots) {
        if (slot.address.load(std::memory_order_acquire) == address)
            return { true, slot.serial.load(std::memory_order_relaxed) };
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
        // While a rebuild copies, the old table is whole and stays readable.
        if (generationAfterReading(shard.generation) == generation)
            return found;
    }
}

// The slot of that address in the table, or null.
inline std::atomic<uintptr_t>* slotOf(Table* table, uintptr_t address, uint64_t hash)
{
    for (Slot& slot : table->buckets[hash & table->mask].slots)
        if (slot.address.load(std::memory_order_relaxed) == address)
            return &slot.address;
    return nullptr;
}

// The shard's lock is held. Answers false when the bucket is full.
inline bool insertInto(Table* table, uintptr_t address, uint64_t serial, uint64_t hash)
{
    for (Slot& slot : table->buckets[hash & table->mask].slots) {
        if (isFree(slot.address.load(std::memory_order_relaxed))) {
            slot.serial.store(serial, std::memory_order_relaxed);
            slot.address.store(address, std::memory_order_release);
            return true;
        }
    }
    return false;
}

// The shard's lock is held. Copies the live entries into a new table with
// that many buckets, or more where a bucket overflows, and publishes it.
void rebuild(Shard& shard, size_t bucketCount)
{
    Table* old = shard.current.load(std::memory_order_relaxed);
    // Readers look again, and removals from here on take the lock.
    shard.generation.fetch_add(1, std::memory_order_seq_cst);
    makeEveryThreadPassABarrier();
    for (;; bucketCount *= 2) {
        auto target = std::make_unique<Table>(bucketCount);
        bool fits = true;
        for (size_t bucket = 0; old && fits && bucket < old->bucketCount(); ++bucket) {
            for (const Slot& slot : old->buckets[bucket].slots) {
                uintptr_t address = slot.address.load(std::memory_order_acquire);
                if (!isFree(address))
                    fits = fits && insertInto(target.get(), address, slot.serial.load(std::memory_order_relaxed), mix(address));
            }
        }
        if (!fits)
            continue;
        shard.current.store(target.release(), std::memory_order_release);
        break;
    }
    shard.generation.fetch_add(1, std::memory_order_release);
    if (old) {
        old->outgrown = shard.outgrown;
        shard.outgrown = old;
    }
}

// The shard's lock is held.
void removeLocked(Shard& shard, uintptr_t address, uint64_t hash)
{
    Table* table = shard.current.load(std::memory_order_relaxed);
    if (std::atomic<uintptr_t>* slot = table ? slotOf(table, address, hash) : nullptr)
        slot->store(address | kReleasedMark, std::memory_order_release);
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
        rebuild(shard, kInitialBuckets);
        table = shard.current.load(std::memory_order_relaxed);
    }
    while (!insertInto(table, address, serial, hash)) {
        rebuild(shard, table->bucketCount() * 2);
        table = shard.current.load(std::memory_order_relaxed);
    }
}

void markTornDown(const void* object)
{
    auto address = reinterpret_cast<uintptr_t>(object);
    uint64_t hash = mix(address);
    Shard& shard = shardFor(hash);
    std::lock_guard<SpinLock> guard(shard.lock);
    Table* table = shard.current.load(std::memory_order_relaxed);
    if (!table)
        return;
    for (Slot& slot : table->buckets[hash & table->mask].slots) {
        if (slot.address.load(std::memory_order_relaxed) == address)
            slot.serial.fetch_or(kTornDown, std::memory_order_release);
    }
}

void remove(const void* object)
{
    auto address = reinterpret_cast<uintptr_t>(object);
    uint64_t hash = mix(address);
    Shard& shard = shardFor(hash);
    if (removalsMayGoWithoutTheLock()) {
        uint64_t generation = shard.generation.load(std::memory_order_acquire);
        Table* table = shard.current.load(std::memory_order_acquire);
        if (!(generation & 1) && table) {
            std::atomic<uintptr_t>* slot = slotOf(table, address, hash);
            if (auto pause = gRemovalPause.load(std::memory_order_relaxed); pause && slot)
                pause(object);
            if (slot)
                slot->store(address | kReleasedMark, kRemovalStore);
            // No rebuild began before the store was seen: none copied the
            // entry, and any later one sees it gone.
            if (slot && shard.generation.load(kRemovalCheck) == generation)
                return;
        }
    }
    std::lock_guard<SpinLock> guard(shard.lock);
    removeLocked(shard, address, hash);
}

State stateOf(const void* object)
{
    auto address = reinterpret_cast<uintptr_t>(object);
    Found found = find(address);
    if (found.present)
        return (found.serial & kTornDown) ? State::Released : State::Live;
    uint64_t hash = mix(address);
    if (const Table* table = shardFor(hash).current.load(std::memory_order_acquire))
        for (const Slot& slot : table->buckets[hash & table->mask].slots)
            if (slot.address.load(std::memory_order_relaxed) == (address | kReleasedMark))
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

void rebuildForTesting(const void* object)
{
    uint64_t hash = mix(reinterpret_cast<uintptr_t>(object));
    Shard& shard = shardFor(hash);
    std::lock_guard<SpinLock> guard(shard.lock);
    Table* table = shard.current.load(std::memory_order_relaxed);
    rebuild(shard, table ? table->bucketCount() : kInitialBuckets);
}

void setRemovalPauseForTesting(void (*pause)(const void* object))
{
    gRemovalPause.store(pause, std::memory_order_relaxed);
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
