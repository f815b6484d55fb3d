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

// Each shard is a table of buckets of four slots of address and serial, one
// cache line each. An address starts at its home bucket and probes the
// buckets after it; a slot that was never used ends every probe, since an
// entry would have taken it. Readers (the questions) take no lock.
//
// Objects enter under the shard's lock, which rebuilds the table when four
// fifths of its slots have been used: into a table where the live entries
// fill half the slots, so that the registry holds at most about 32 bytes per
// live object, and 52 while a rebuild copies. They leave without the lock:
// the freeing thread is the only one that writes its slot, and marks it
// released in place (the mark frees the slot for a later entry and keeps the
// probe going). The only writer it can race with is a rebuild. A rebuild
// makes the shard's generation odd, then makes every thread of the process
// pass a memory barrier (membarrier), then copies; a removal stores, then
// reads the generation. So either the rebuild sees the emptied slot, or the
// removal sees the new generation and removes again under the lock. Readers
// use the generation as a sequence lock.
//
// An outgrown table is freed once no reader can hold it. Each thread has
// a slot of its own where it announces, with plain stores, the epoch it read
// on entering a question or a lock-free removal, and 0 on leaving. Retiring
// a table moves the epoch on; before the first look at a table's readers
// the freeing side makes every thread pass a memory barrier, after which a
// reader either shows its announcement or sees the table unlinked. A table
// unlinked at epoch E goes once no slot announces E or less. The readers'
// side thus costs two plain stores; the barrier falls on the rare freeing
// side. Threads that find no slot free announce themselves in one shared
// counter with read-modify-writes, which keeps every table while it is not
// zero.
//
// Where the barrier is not to be had, removals take the lock and readers
// pass a full barrier after announcing. Under ThreadSanitizer, which does
// not model the barrier, the removal's store and load, the rebuild's change
// of generation, a reader's announcement and its load of the table are
// sequentially consistent, which orders them the same way.

namespace {

constexpr uintptr_t kEmpty = 0;
// A slot emptied by a removal keeps the address with this bit set: it is free
// for the next entry, and tells the validity test that an object was there
// lately. Objects lie at even addresses, so no entry carries the bit.
constexpr uintptr_t kReleasedMark = 1;
constexpr size_t kShardCount = 64;
constexpr size_t kBucketSlots = 4;
constexpr size_t kInitialBuckets = 8;
// Used slots (live or marked released) that make the next entry rebuild the
// table, and the share of slots the live entries fill after the rebuild.
constexpr size_t kRebuildNumerator = 4;
constexpr size_t kRebuildDenominator = 5;
constexpr size_t kSlotsPerLiveEntry = 2;
constexpr uint64_t kSerialBlock = 1024;
constexpr uint64_t kTornDown = uint64_t(1) << 63;  // a flag on the stored serial
// Threads that can hold a reader slot at once; later ones share a counter.
constexpr size_t kReaderSlots = 256;

#if GN_THREAD_SANITIZER
constexpr std::memory_order kRemovalStore = std::memory_order_seq_cst;
constexpr std::memory_order kRemovalCheck = std::memory_order_seq_cst;
constexpr std::memory_order kAnnouncement = std::memory_order_seq_cst;
constexpr std::memory_order kTableLoad = std::memory_order_seq_cst;
#else
constexpr std::memory_order kRemovalStore = std::memory_order_release;
constexpr std::memory_order kRemovalCheck = std::memory_order_relaxed;
constexpr std::memory_order kAnnouncement = std::memory_order_relaxed;
constexpr std::memory_order kTableLoad = std::memory_order_acquire;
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

std::atomic<size_t> gTableBytes { 0 };
std::atomic<size_t> gPeakTableBytes { 0 };

struct Table {
    explicit Table(size_t count)
        : bucketCount(count)
        , buckets(new Bucket[count])
    {
        const size_t bytes = gTableBytes.fetch_add(byteSize(), std::memory_order_relaxed) + byteSize();
        size_t peak = gPeakTableBytes.load(std::memory_order_relaxed);
        while (bytes > peak && !gPeakTableBytes.compare_exchange_weak(peak, bytes, std::memory_order_relaxed)) { }
    }
    ~Table() { gTableBytes.fetch_sub(byteSize(), std::memory_order_relaxed); }
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    size_t byteSize() const { return sizeof(Table) + bucketCount * sizeof(Bucket); }
    size_t slotCount() const { return bucketCount * kBucketSlots; }
    // The home bucket, from the bits of the hash below the shard's.
    size_t homeBucket(uint64_t hash) const
    {
        return size_t((static_cast<unsigned __int128>(hash << 6) * bucketCount) >> 64);
    }

    const size_t bucketCount;
    std::unique_ptr<Bucket[]> buckets;
    size_t usedSlots = 0;      // written under the shard's lock
    uint64_t retiredAt = 0;    // the epoch when it was unlinked
    Table* nextRetired = nullptr;
};

// Visits the slots an address may occupy, in probe order, until `visit`
// answers true or a slot that was never used ends the probe. Answers whether
// `visit` stopped it.
template <typename TableType, typename Visit>
bool probeSlots(TableType* table, uint64_t hash, Visit visit)
{
    size_t bucket = table->homeBucket(hash);
    for (size_t n = 0; n < table->bucketCount; ++n) {
        for (auto& slot : table->buckets[bucket].slots) {
            uintptr_t stored = slot.address.load(std::memory_order_acquire);
            if (stored == kEmpty)
                return false;
            if (visit(slot, stored))
                return true;
        }
        bucket = bucket + 1 == table->bucketCount ? 0 : bucket + 1;
    }
    return false;
}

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

// Whether this thread can make every thread pass a barrier: then removals
// leave without the lock and readers announce themselves with plain stores.
// Decided once, before the first object, by registering for the barrier.
bool haveProcessWideBarrier()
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
    if (!haveProcessWideBarrier()) {
        // The others order themselves with barriers of their own.
        std::atomic_thread_fence(std::memory_order_seq_cst);
        return;
    }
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
};

// A thread's announcement: 0 outside questions, else the epoch it read on
// entering one. Only its thread writes it, with plain stores.
struct alignas(64) ReaderSlot {
    std::atomic<uint64_t> epoch { 0 };
    std::atomic<bool> taken { false };
};

struct Registry {
    std::array<Shard, kShardCount> shards;
    // Read on entering every question, written when a table is retired.
    alignas(64) std::atomic<uint64_t> epoch { 1 };
    alignas(64) std::atomic<uint64_t> nextSerialBlock { 1 };
    // Slots below this index have been taken at some time.
    std::atomic<size_t> readerSlotsUsed { 0 };
    // Readers in flight that have no slot.
    alignas(64) std::atomic<int64_t> sharedReaders { 0 };
    std::array<ReaderSlot, kReaderSlots> readerSlots;
    // Unlinked tables waiting for their readers, under reclaimLock.
    alignas(64) SpinLock reclaimLock;
    Table* retired = nullptr;
    // Every table retired at an epoch below this one was unlinked before
    // every thread last passed a barrier.
    uint64_t barrierEpoch = 0;
    std::atomic<bool> hasRetired { false };
    std::atomic<size_t> retiredBytes { 0 };
};

// Constant-initialised and trivially destroyed: it is there before the first
// object and after the last static destructor, when objects are still freed.
constinit Registry gRegistry;

// Called by a removal between finding its entry and emptying it, and by a
// question between loading the table and reading it.
std::atomic<void (*)(const void*)> gRemovalPause { nullptr };
std::atomic<void (*)(const void*)> gQuestionPause { nullptr };

Registry& registry()
{
    return gRegistry;
}

// Stands for "no slot of its own: use the shared counter".
ReaderSlot gNoSlot;

// The thread's slot, null until its first question. A plain thread-local, so
// that a question reads it without a guard.
thread_local ReaderSlot* tReaderSlot = nullptr;

// Gives the thread's slot back when the thread ends; questions asked later
// by other thread-local destructors use the shared counter.
struct ReaderSlotOwner {
    bool registered = false;
    ~ReaderSlotOwner()
    {
        if (tReaderSlot && tReaderSlot != &gNoSlot)
            tReaderSlot->taken.store(false, std::memory_order_release);
        tReaderSlot = &gNoSlot;
    }
};
thread_local ReaderSlotOwner tReaderSlotOwner;

ReaderSlot* claimReaderSlot()
{
    Registry& r = registry();
    for (size_t index = 0; index < kReaderSlots; ++index) {
        ReaderSlot& slot = r.readerSlots[index];
        if (slot.taken.load(std::memory_order_relaxed) || slot.taken.exchange(true, std::memory_order_acquire))
            continue;
        size_t used = r.readerSlotsUsed.load(std::memory_order_relaxed);
        while (used <= index
            && !r.readerSlotsUsed.compare_exchange_weak(used, index + 1, std::memory_order_seq_cst)) { }
        // Registers the thread-local's destructor (the C library may
        // allocate to do so).
        tReaderSlotOwner.registered = true;
        return &slot;
    }
    return &gNoSlot;
}

// While it lives, no table the thread reads can be freed. Not nested.
class ReadSection {
public:
    ReadSection()
    {
        ReaderSlot* slot = tReaderSlot;
        if (!slot)
            tReaderSlot = slot = claimReaderSlot();
        _slot = slot;
        if (slot == &gNoSlot) {
            registry().sharedReaders.fetch_add(1, std::memory_order_seq_cst);
            return;
        }
        slot->epoch.store(registry().epoch.load(std::memory_order_acquire), kAnnouncement);
        // The freeing side's barrier orders the store before the loads of
        // the table; the compiler must not move it past them.
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (!haveProcessWideBarrier())
            std::atomic_thread_fence(std::memory_order_seq_cst);
    }
    ~ReadSection()
    {
        if (_slot == &gNoSlot)
            registry().sharedReaders.fetch_sub(1, std::memory_order_release);
        else
            _slot->epoch.store(0, std::memory_order_release);
    }
    ReadSection(const ReadSection&) = delete;
    ReadSection& operator=(const ReadSection&) = delete;

private:
    ReaderSlot* _slot;
};

// reclaimLock is held. Frees the unlinked tables no reader can hold.
void reclaimLocked()
{
    Registry& r = registry();
    if (!r.retired)
        return;
    const uint64_t epoch = r.epoch.load(std::memory_order_relaxed);
    if (r.barrierEpoch < epoch) {
        // Readers that loaded a table before it was unlinked show their
        // announcements from here on; later ones see the new table.
        makeEveryThreadPassABarrier();
        r.barrierEpoch = epoch;
    }
    uint64_t oldestReader = UINT64_MAX;
    if (r.sharedReaders.load(std::memory_order_seq_cst) != 0)
        oldestReader = 0;
    const size_t used = r.readerSlotsUsed.load(std::memory_order_seq_cst);
    for (size_t index = 0; index < used && oldestReader; ++index) {
        const uint64_t announced = r.readerSlots[index].epoch.load(std::memory_order_seq_cst);
        if (announced != 0 && announced < oldestReader)
            oldestReader = announced;
    }
    Table** link = &r.retired;
    while (Table* table = *link) {
        if (table->retiredAt < oldestReader) {
            *link = table->nextRetired;
            r.retiredBytes.fetch_sub(table->byteSize(), std::memory_order_relaxed);
            delete table;
        } else {
            link = &table->nextRetired;
        }
    }
    r.hasRetired.store(r.retired != nullptr, std::memory_order_relaxed);
}

void reclaim()
{
    if (!registry().hasRetired.load(std::memory_order_relaxed))
        return;
    std::lock_guard<SpinLock> guard(registry().reclaimLock);
    reclaimLocked();
}

// The table is unlinked: readers from the next epoch on cannot reach it.
// Freed by a later reclaim, outside the shard's lock.
void retire(Table* table)
{
    Registry& r = registry();
    std::lock_guard<SpinLock> guard(r.reclaimLock);
    const uint64_t epoch = r.epoch.load(std::memory_order_relaxed);
    table->retiredAt = epoch;
    r.epoch.store(epoch + 1, std::memory_order_seq_cst);
    table->nextRetired = r.retired;
    r.retired = table;
    r.retiredBytes.fetch_add(table->byteSize(), std::memory_order_relaxed);
    r.hasRetired.store(true, std::memory_order_relaxed);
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
    // The entry's slot, in the table the shard held at that generation.
    std::atomic<uintptr_t>* slot = nullptr;
    uint64_t generation = 0;
};

inline Found probe(Table* table, uintptr_t address, uint64_t hash)
{
    Found found;
    probeSlots(table, hash, [&](Slot& slot, uintptr_t stored) {
        if (stored != address)
            return false;
        found.present = true;
        found.serial = slot.serial.load(std::memory_order_relaxed);
        found.slot = &slot.address;
        return true;
    });
    return found;
}

// Within a read section.
Found find(uintptr_t address, uint64_t hash)
{
    Shard& shard = shardFor(hash);
    for (;;) {
        uint64_t generation = shard.generation.load(std::memory_order_acquire);
        Table* table = shard.current.load(kTableLoad);
        if (auto pause = gQuestionPause.load(std::memory_order_relaxed); pause && table)
            pause(reinterpret_cast<const void*>(address));
        Found found = table ? probe(table, address, hash) : Found {};
        found.generation = generation;
        // While a rebuild copies, the old table is whole and stays readable.
        if (generationAfterReading(shard.generation) == generation)
            return found;
    }
}

// The entry the thread's last isAllocated found, which the removal of that
// object, when it follows (a pool releasing what it checked), takes without
// probing again. Valid while the shard's generation is the one recorded,
// even, and the slot still holds the address: no rebuild has moved the
// entry since, and an entry never moves otherwise.
struct FoundForRemoval {
    uintptr_t address = 0;
    uint64_t generation = 0;
    std::atomic<uintptr_t>* slot = nullptr;
};
thread_local FoundForRemoval tFoundForRemoval;

// Within a read section, at that generation of the address's shard.
inline std::atomic<uintptr_t>* takeFoundForRemoval(uintptr_t address, uint64_t generation)
{
    FoundForRemoval& found = tFoundForRemoval;
    if (found.address != address)
        return nullptr;
    found.address = 0;
    if (found.generation != generation || found.slot->load(std::memory_order_relaxed) != address)
        return nullptr;
    return found.slot;
}

// The slot of that address in the table, or null.
inline std::atomic<uintptr_t>* slotOf(Table* table, uintptr_t address, uint64_t hash)
{
    std::atomic<uintptr_t>* found = nullptr;
    probeSlots(table, hash, [&](Slot& slot, uintptr_t stored) {
        if (stored != address)
            return false;
        found = &slot.address;
        return true;
    });
    return found;
}

// The shard's lock is held, and the table has a free slot: the first one in
// the address's probe order takes the entry.
void insertInto(Table* table, uintptr_t address, uint64_t serial, uint64_t hash)
{
    size_t bucket = table->homeBucket(hash);
    for (size_t n = 0; n < table->bucketCount; ++n) {
        for (Slot& slot : table->buckets[bucket].slots) {
            const uintptr_t stored = slot.address.load(std::memory_order_relaxed);
            if (!isFree(stored))
                continue;
            if (stored == kEmpty)
                ++table->usedSlots;
            slot.serial.store(serial, std::memory_order_relaxed);
            slot.address.store(address, std::memory_order_release);
            return;
        }
        bucket = bucket + 1 == table->bucketCount ? 0 : bucket + 1;
    }
}

bool needsRebuild(const Table* table)
{
    return !table || (table->usedSlots + 1) * kRebuildDenominator > table->slotCount() * kRebuildNumerator;
}

// The shard's lock is held. Copies the live entries into a new table where
// they, and `extra` more, fill at most half the slots (or one of the same
// size, for `sameSize`), publishes it and retires the old one.
void rebuild(Shard& shard, size_t extra, bool sameSize = false)
{
    Table* old = shard.current.load(std::memory_order_relaxed);
    // Readers look again, and removals from here on take the lock.
    shard.generation.fetch_add(1, std::memory_order_seq_cst);
    makeEveryThreadPassABarrier();
    size_t live = extra;
    for (size_t bucket = 0; old && bucket < old->bucketCount; ++bucket)
        for (const Slot& slot : old->buckets[bucket].slots)
            live += isFree(slot.address.load(std::memory_order_acquire)) ? 0 : 1;
    size_t bucketCount = kInitialBuckets;
    if (sameSize && old)
        bucketCount = old->bucketCount;
    else
        while (bucketCount * kBucketSlots < live * kSlotsPerLiveEntry)
            bucketCount *= 2;
    auto target = std::make_unique<Table>(bucketCount);
    for (size_t bucket = 0; old && bucket < old->bucketCount; ++bucket) {
        for (const Slot& slot : old->buckets[bucket].slots) {
            uintptr_t address = slot.address.load(std::memory_order_acquire);
            if (!isFree(address))
                insertInto(target.get(), address, slot.serial.load(std::memory_order_relaxed), mix(address));
        }
    }
    shard.current.store(target.release(), std::memory_order_seq_cst);
    shard.generation.fetch_add(1, std::memory_order_release);
    if (old)
        retire(old);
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
    {
        std::lock_guard<SpinLock> guard(shard.lock);
        Table* table = shard.current.load(std::memory_order_relaxed);
        if (needsRebuild(table)) {
            rebuild(shard, 1);
            table = shard.current.load(std::memory_order_relaxed);
        }
        insertInto(table, address, serial, hash);
    }
    // Tables outgrown while readers held them go once they are done.
    reclaim();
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
    probeSlots(table, hash, [&](Slot& slot, uintptr_t stored) {
        if (stored != address)
            return false;
        slot.serial.fetch_or(kTornDown, std::memory_order_release);
        return true;
    });
}

void remove(const void* object)
{
    auto address = reinterpret_cast<uintptr_t>(object);
    uint64_t hash = mix(address);
    Shard& shard = shardFor(hash);
    if (haveProcessWideBarrier()) {
        ReadSection section;
        uint64_t generation = shard.generation.load(std::memory_order_acquire);
        Table* table = shard.current.load(kTableLoad);
        if (!(generation & 1) && table) {
            std::atomic<uintptr_t>* slot = takeFoundForRemoval(address, generation);
            if (!slot)
                slot = slotOf(table, address, hash);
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
    uint64_t hash = mix(address);
    ReadSection section;
    Found found = find(address, hash);
    if (found.present)
        return (found.serial & kTornDown) ? State::Released : State::Live;
    if (const Table* table = shardFor(hash).current.load(kTableLoad))
        if (probeSlots(table, hash, [&](const Slot&, uintptr_t stored) { return stored == (address | kReleasedMark); }))
            return State::Released;
    return State::Unknown;
}

bool isLive(const void* object, uint64_t serial)
{
    if (!object || serial == 0)
        return false;
    auto address = reinterpret_cast<uintptr_t>(object);
    ReadSection section;
    Found found = find(address, mix(address));
    return found.present && found.serial == serial;
}

bool isAllocated(const void* object, uint64_t serial)
{
    if (!object || serial == 0)
        return false;
    auto address = reinterpret_cast<uintptr_t>(object);
    ReadSection section;
    Found found = find(address, mix(address));
    if (!found.present || (found.serial & ~kTornDown) != serial)
        return false;
    // The caller (a pool) is about to release it, which may remove it.
    if (!(found.generation & 1))
        tFoundForRemoval = { address, found.generation, found.slot };
    return true;
}

size_t getTableMemory()
{
    return gTableBytes.load(std::memory_order_relaxed);
}

size_t takePeakTableMemory()
{
    return gPeakTableBytes.exchange(gTableBytes.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

size_t getOutgrownTableMemory()
{
    return registry().retiredBytes.load(std::memory_order_relaxed);
}

void freeOutgrownTables()
{
    reclaim();
}

void rebuildForTesting(const void* object)
{
    uint64_t hash = mix(reinterpret_cast<uintptr_t>(object));
    Shard& shard = shardFor(hash);
    {
        std::lock_guard<SpinLock> guard(shard.lock);
        rebuild(shard, 0, true);
    }
    reclaim();
}

void setRemovalPauseForTesting(void (*pause)(const void* object))
{
    gRemovalPause.store(pause, std::memory_order_relaxed);
}

void setQuestionPauseForTesting(void (*pause)(const void* object))
{
    gQuestionPause.store(pause, std::memory_order_relaxed);
}

void prepareThread()
{
    if (!tReaderSlot)
        tReaderSlot = claimReaderSlot();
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
