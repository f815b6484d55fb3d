#include "GNFoundation/GNLiveObjectRegistry.h"

#include "Platform/PlatformSanitizer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

// A map of the address space, as a page table is: a root of 4096 pointers to
// middle nodes, each of 4096 pointers to leaf nodes, each of 4096 pointers to
// tables; a table holds one entry of 64 bits per 16 bytes of one 4 KiB page.
// An address finds its entry by shifting and masking, with four dependent
// loads that stay in cache for the pages in use. Two objects never share an
// entry: an object takes more than 16 bytes. An entry holds the object's
// serial, the address's last four bits (so that an address inside another
// object at the same 16 bytes does not read as that object), and the marks
// "torn down" and "released"; a released entry stays until the next object
// at that place, so that the validity test can tell a freed object from
// memory that never held one. Each node also has a bit per child that is
// there, so that the look for tables to give back walks only the parts of
// the map in use rather than every place of every node.
//
// An entry has one writer at a time, the thread that creates, tears down or
// frees its object: it writes with a plain store, without a lock. Nodes are
// created on the first object in their part of the address space and stay.
// Tables are created under the registry's lock, and may be replaced: one
// whose page holds no live object any more is given back when the tables
// have grown to twice what the last look left (a page that held objects
// once holds other memory later), and a test can copy one. The writer races
// only the replacement. A replacement makes the table's generation odd,
// then makes every thread of the process pass a memory barrier
// (membarrier), then copies or drops it; a writer stores, then reads the
// generation. So either the replacement sees the store, or the writer sees
// the new generation and writes again, under the lock, into the table that
// is there now. Readers use the generation as a sequence lock.
//
// A replaced table is freed once no reader or writer can hold it. Each thread
// has a slot of its own where it announces, with plain stores, the epoch it
// read on entering a question or a write without the lock, and 0 on
// leaving. Retiring a table moves the epoch on; before the first look at a
// table's readers the freeing side makes every thread pass a memory barrier,
// after which a reader either shows its announcement or sees the table
// unlinked. A table unlinked at epoch E goes once no slot announces E or
// less. The readers' side thus costs two plain stores; the barrier falls on
// the rare freeing side. Threads that find no slot free announce themselves
// in one shared counter with read-modify-writes, which keeps every table
// while it is not zero.
//
// Where the barrier is not to be had, writers take the lock and readers
// pass a full barrier after announcing. Under ThreadSanitizer, which does
// not model the barrier, the writer's store and load, the replacement's
// change of generation and its loads, a reader's announcement and its load
// of the table are sequentially consistent, which orders them the same way.

namespace {

// Address bits each level resolves, from the top; addresses span 48 bits.
constexpr unsigned kGranuleBits = 4;
constexpr unsigned kTableBits = 8;
constexpr unsigned kNodeBits = 12;
constexpr unsigned kTableShift = kGranuleBits + kTableBits;  // 12: one page
constexpr unsigned kLeafShift = kTableShift + kNodeBits;     // 24
constexpr unsigned kMiddleShift = kLeafShift + kNodeBits;    // 36
constexpr unsigned kAddressBits = kMiddleShift + kNodeBits;  // 48
constexpr size_t kEntriesPerTable = size_t(1) << kTableBits;
constexpr size_t kNodeWidth = size_t(1) << kNodeBits;
constexpr uintptr_t kNodeMask = kNodeWidth - 1;

// An entry: 0 when no object was ever there; else the serial above the last
// four bits of the object's address, and the two marks on top. Serials stay
// below 2^58.
constexpr uint64_t kNeverUsed = 0;
constexpr uint64_t kTornDown = uint64_t(1) << 63;
constexpr uint64_t kReleased = uint64_t(1) << 62;
constexpr uint64_t kLowBits = (uint64_t(1) << kGranuleBits) - 1;
constexpr uint64_t kSerialBlock = 1024;
// Tables for fewer pages are never given back.
constexpr size_t kTablesBeforeGivingBack = 64;
// Threads that can hold a reader slot at once; later ones share a counter.
constexpr size_t kReaderSlots = 256;

#if GN_THREAD_SANITIZER
constexpr std::memory_order kWriterStore = std::memory_order_seq_cst;
constexpr std::memory_order kWriterCheck = std::memory_order_seq_cst;
constexpr std::memory_order kReplacementLoad = std::memory_order_seq_cst;
constexpr std::memory_order kAnnouncement = std::memory_order_seq_cst;
constexpr std::memory_order kTableLoad = std::memory_order_seq_cst;
#else
constexpr std::memory_order kWriterStore = std::memory_order_release;
constexpr std::memory_order kWriterCheck = std::memory_order_relaxed;
constexpr std::memory_order kReplacementLoad = std::memory_order_acquire;
constexpr std::memory_order kAnnouncement = std::memory_order_relaxed;
constexpr std::memory_order kTableLoad = std::memory_order_acquire;
#endif

inline uint64_t lowBitsOf(uintptr_t address)
{
    return address & kLowBits;
}

inline uint64_t liveEntry(uintptr_t address, uint64_t serial)
{
    return (serial << kGranuleBits) | lowBitsOf(address);
}

// Whether the entry is that of an object at exactly that address, live or
// torn down.
inline bool holdsObjectAt(uint64_t entry, uintptr_t address)
{
    return entry != kNeverUsed && !(entry & kReleased) && (entry & kLowBits) == lowBitsOf(address);
}

inline uint64_t serialOf(uint64_t entry)
{
    return (entry & ~(kTornDown | kReleased)) >> kGranuleBits;
}

std::atomic<size_t> gTableBytes { 0 };
std::atomic<size_t> gPeakTableBytes { 0 };

void countBytes(size_t added)
{
    const size_t bytes = gTableBytes.fetch_add(added, std::memory_order_relaxed) + added;
    size_t peak = gPeakTableBytes.load(std::memory_order_relaxed);
    while (bytes > peak && !gPeakTableBytes.compare_exchange_weak(peak, bytes, std::memory_order_relaxed)) { }
}

// The entries of one page of addresses.
struct Table {
    Table() { countBytes(sizeof(Table)); }
    ~Table() { gTableBytes.fetch_sub(sizeof(Table), std::memory_order_relaxed); }
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    // Odd while the table is being replaced, and for good once it has been.
    std::atomic<uint64_t> generation { 0 };
    uint64_t retiredAt = 0;  // the epoch when it was unlinked
    Table* nextRetired = nullptr;
    alignas(64) std::array<std::atomic<uint64_t>, kEntriesPerTable> entries {};
};

// One bit for each child of a node that is there, set and cleared under the
// registry's lock: a walk over the map visits only the parts in use instead
// of every place of every node.
using Presence = std::array<uint64_t, kNodeWidth / 64>;

// Calls visit(index) for each index whose bit is set.
template <typename Visit>
void forEachPresent(const Presence& presence, Visit visit)
{
    for (size_t word = 0; word < presence.size(); ++word)
        for (uint64_t bits = presence[word]; bits != 0; bits &= bits - 1)
            visit(word * 64 + static_cast<size_t>(std::countr_zero(bits)));
}

inline void markPresent(Presence& presence, size_t index, bool present)
{
    const uint64_t bit = uint64_t(1) << (index % 64);
    presence[index / 64] = present ? presence[index / 64] | bit : presence[index / 64] & ~bit;
}

// A level of the map above the tables; never freed.
template <typename Child>
struct Node {
    Node() { countBytes(sizeof(Node)); }
    std::array<std::atomic<Child*>, kNodeWidth> children {};
    Presence present {};
};
using LeafNode = Node<Table>;
using MiddleNode = Node<LeafNode>;

inline size_t entryIndex(uintptr_t address)
{
    return (address >> kGranuleBits) & (kEntriesPerTable - 1);
}

// Held to create or replace a table, for a few hundred loads and stores:
// spinning is cheaper than sleeping, and no real-time thread ever takes it.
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

// Whether this thread can make every thread pass a barrier: then writers
// go without the lock and readers announce themselves with plain stores.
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

// A thread's announcement: 0 outside questions and writes without the lock,
// else the epoch it read on entering one. Only its thread writes it, with
// plain stores.
struct alignas(64) ReaderSlot {
    std::atomic<uint64_t> epoch { 0 };
    std::atomic<bool> taken { false };
};

struct Registry {
    std::array<std::atomic<MiddleNode*>, kNodeWidth> root {};
    Presence rootPresent {};
    // Creating and replacing tables, and writers that met a replacement.
    alignas(64) SpinLock lock;
    // Written under the lock.
    std::atomic<size_t> tableCount { 0 };
    // Tables to have before the next look for tables to give back.
    std::atomic<size_t> tablesForNextLook { kTablesBeforeGivingBack };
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

// Called by a removal without the lock between finding its entry and
// emptying it, and by a question between loading the table and reading it.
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
    [[gnu::always_inline]] ReadSection()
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
    [[gnu::always_inline]] ~ReadSection()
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
            r.retiredBytes.fetch_sub(sizeof(Table), std::memory_order_relaxed);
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
// Freed by a later reclaim, outside the registry's lock.
void retire(Table* table)
{
    Registry& r = registry();
    std::lock_guard<SpinLock> guard(r.reclaimLock);
    const uint64_t epoch = r.epoch.load(std::memory_order_relaxed);
    table->retiredAt = epoch;
    r.epoch.store(epoch + 1, std::memory_order_seq_cst);
    table->nextRetired = r.retired;
    r.retired = table;
    r.retiredBytes.fetch_add(sizeof(Table), std::memory_order_relaxed);
    r.hasRetired.store(true, std::memory_order_relaxed);
}

// The leaf node the calling thread used last, and the part of the address
// space it covers: nodes are never freed, so it stays good, and objects made
// and freed together mostly lie in one part.
struct LastLeafNode {
    uintptr_t part = ~uintptr_t(0);
    LeafNode* node = nullptr;
};
thread_local LastLeafNode tLastLeafNode;

// The place of the address's table in its leaf node, or null where no node
// covers the address yet. Allocates nothing.
inline std::atomic<Table*>* tablePlaceOf(uintptr_t address)
{
    const uintptr_t part = address >> kLeafShift;
    LastLeafNode& last = tLastLeafNode;
    if (last.part != part) {
        if (address >> kAddressBits)
            return nullptr;
        MiddleNode* middle = registry().root[address >> kMiddleShift].load(std::memory_order_acquire);
        LeafNode* leaf = middle ? middle->children[part & kNodeMask].load(std::memory_order_acquire) : nullptr;
        if (!leaf)
            return nullptr;
        last = { part, leaf };
    }
    return &last.node->children[(address >> kTableShift) & kNodeMask];
}

inline Table* tableOf(uintptr_t address)
{
    std::atomic<Table*>* place = tablePlaceOf(address);
    return place ? place->load(kTableLoad) : nullptr;
}

// The registry's lock is held.
template <typename Child>
Child* childCreatedAt(std::array<std::atomic<Child*>, kNodeWidth>& children, Presence& presence, size_t index)
{
    std::atomic<Child*>& place = children[index];
    Child* child = place.load(std::memory_order_acquire);
    if (child)
        return child;
    auto created = std::make_unique<Child>();
    if (place.compare_exchange_strong(child, created.get(), std::memory_order_acq_rel)) {
        markPresent(presence, index, true);
        return created.release();
    }
    return child;  // another thread was first
}

// The registry's lock is held. The address's table, created where there is
// none.
Table* tableCreatedFor(uintptr_t address)
{
    if (address >> kAddressBits) {
        // Not in a user address space of 48 bits: the object could never
        // be found, and would read as freed memory.
        static const char message[] = "GNLiveObjectRegistry: an object above the 48-bit address space\n";
        ssize_t ignored = write(STDERR_FILENO, message, sizeof message - 1);
        (void)ignored;
        abort();
    }
    Registry& r = registry();
    MiddleNode* middle = childCreatedAt(r.root, r.rootPresent, address >> kMiddleShift);
    LeafNode* leaf = childCreatedAt(middle->children, middle->present, (address >> kLeafShift) & kNodeMask);
    const size_t index = (address >> kTableShift) & kNodeMask;
    std::atomic<Table*>& place = leaf->children[index];
    if (Table* table = place.load(std::memory_order_relaxed))
        return table;
    auto* table = new Table();
    r.tableCount.store(r.tableCount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    place.store(table, std::memory_order_release);
    markPresent(leaf->present, index, true);
    return table;
}

// Within a read section: the address's entry, and nothing where no table
// holds it.
uint64_t entryOf(uintptr_t address)
{
    for (;;) {
        Table* table = tableOf(address);
        if (!table)
            return kNeverUsed;
        const uint64_t generation = table->generation.load(std::memory_order_acquire);
        if (auto pause = gQuestionPause.load(std::memory_order_relaxed))
            pause(reinterpret_cast<const void*>(address));
        const uint64_t entry = table->entries[entryIndex(address)].load(std::memory_order_acquire);
        // While a replacement copies, the old table is whole and stays
        // readable; once replaced, it is looked up again.
        if (generationAfterReading(table->generation) == generation)
            return entry;
    }
}

// How a write changes the object's entry: it answers the new entry, or the
// one it was given where the write does not apply.
enum class Change { Enter, MarkTornDown, Leave, LeaveKnown };

inline uint64_t enter(uint64_t, uintptr_t address, uint64_t serial)
{
    return liveEntry(address, serial);
}

inline uint64_t markTornDownIn(uint64_t entry, uintptr_t address, uint64_t)
{
    return holdsObjectAt(entry, address) ? entry | kTornDown : entry;
}

inline uint64_t leave(uint64_t entry, uintptr_t address, uint64_t)
{
    return holdsObjectAt(entry, address) ? (entry & ~kTornDown) | kReleased : entry;
}

template <Change kChange>
inline uint64_t changed(uint64_t entry, uintptr_t address, uint64_t serial)
{
    if constexpr (kChange == Change::Enter)
        return enter(entry, address, serial);
    else if constexpr (kChange == Change::MarkTornDown)
        return markTornDownIn(entry, address, serial);
    else if constexpr (kChange == Change::LeaveKnown)
        return liveEntry(address, serial) | kReleased;
    else
        return leave(entry, address, serial);
}

// Writes the address's entry: without the lock where no replacement of its
// table gets in the way, else under the lock into the table that is there
// then (an object entering creates its table). A write is made by the only
// thread that writes that entry then, so writing it twice does no harm.
template <Change kChange>
void write(uintptr_t address, uint64_t serial)
{
    constexpr bool entering = kChange == Change::Enter;
    if (haveProcessWideBarrier()) {
        ReadSection section;
        if (Table* table = tableOf(address)) {
            const uint64_t generation = table->generation.load(std::memory_order_acquire);
            if (!(generation & 1)) {
                std::atomic<uint64_t>& entry = table->entries[entryIndex(address)];
                // An object that leaves with its serial holds the entry
                // now: what it becomes needs no load of it, which may miss
                // the cache.
                constexpr bool known = kChange == Change::LeaveKnown;
                const uint64_t before = known ? kNeverUsed : entry.load(std::memory_order_relaxed);
                const uint64_t after = changed<kChange>(before, address, serial);
                if ((kChange == Change::Leave || known) && after != before)
                    if (auto pause = gRemovalPause.load(std::memory_order_relaxed))
                        pause(reinterpret_cast<const void*>(address));
                if (after != before)
                    entry.store(after, kWriterStore);
                // No replacement began before the store was seen: none
                // copied or dropped the entry, and any later one sees it.
                if (table->generation.load(kWriterCheck) == generation)
                    return;
            }
        } else if (!entering) {
            // No table: the registry never held the object.
            return;
        }
    }
    std::lock_guard<SpinLock> guard(registry().lock);
    Table* table = entering ? tableCreatedFor(address) : tableOf(address);
    if (!table)
        return;
    std::atomic<uint64_t>& entry = table->entries[entryIndex(address)];
    entry.store(changed<kChange>(entry.load(std::memory_order_relaxed), address, serial), std::memory_order_release);
}

bool holdsLiveObject(const Table* table)
{
    for (const std::atomic<uint64_t>& entry : table->entries) {
        const uint64_t stored = entry.load(kReplacementLoad);
        if (stored != kNeverUsed && !(stored & kReleased))
            return true;
    }
    return false;
}

// A table's place in the map.
struct TablePlace {
    LeafNode* leaf;
    size_t index;
    std::atomic<Table*>& place() const { return leaf->children[index]; }
};

// The registry's lock is held. Calls visit(place) for each table's place in
// the map.
template <typename Visit>
void forEachTablePlace(Visit visit)
{
    Registry& r = registry();
    forEachPresent(r.rootPresent, [&](size_t m) {
        MiddleNode* middle = r.root[m].load(std::memory_order_acquire);
        forEachPresent(middle->present, [&](size_t l) {
            LeafNode* leaf = middle->children[l].load(std::memory_order_acquire);
            forEachPresent(leaf->present, [&](size_t t) { visit(TablePlace { leaf, t }); });
        });
    });
}

// The registry's lock is held. Gives back the tables of pages that hold no
// live object: each is unlinked once every thread has passed a barrier after
// it was marked, so that a writer either sees the mark or shows its entry.
void giveBackEmptiedTables()
{
    Registry& r = registry();
    std::vector<TablePlace> candidates;
    forEachTablePlace([&](TablePlace candidate) {
        if (!holdsLiveObject(candidate.place().load(std::memory_order_relaxed)))
            candidates.push_back(candidate);
    });
    if (!candidates.empty()) {
        for (const TablePlace& candidate : candidates)
            candidate.place().load(std::memory_order_relaxed)->generation.fetch_add(1, std::memory_order_seq_cst);
        makeEveryThreadPassABarrier();
        for (const TablePlace& candidate : candidates) {
            Table* table = candidate.place().load(std::memory_order_relaxed);
            if (holdsLiveObject(table)) {
                // An object entered meanwhile: the table stays.
                table->generation.fetch_add(1, std::memory_order_release);
                continue;
            }
            candidate.place().store(nullptr, std::memory_order_seq_cst);
            markPresent(candidate.leaf->present, candidate.index, false);
            r.tableCount.store(r.tableCount.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
            retire(table);
        }
    }
    r.tablesForNextLook.store(std::max(kTablesBeforeGivingBack, 2 * r.tableCount.load(std::memory_order_relaxed)),
        std::memory_order_relaxed);
}

// The registry's lock is held. Copies the table into a new one, publishes it
// and retires the old one.
void replaceTable(std::atomic<Table*>& place)
{
    Table* old = place.load(std::memory_order_relaxed);
    // Writers from here on take the lock, and readers look again.
    old->generation.fetch_add(1, std::memory_order_seq_cst);
    makeEveryThreadPassABarrier();
    auto* copy = new Table();
    for (size_t index = 0; index < kEntriesPerTable; ++index)
        copy->entries[index].store(old->entries[index].load(kReplacementLoad), std::memory_order_relaxed);
    place.store(copy, std::memory_order_seq_cst);
    retire(old);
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
    write<Change::Enter>(reinterpret_cast<uintptr_t>(object), serial);
    Registry& r = registry();
    // Seldom true: the count grows by one table per page of new memory.
    if (r.tableCount.load(std::memory_order_relaxed) >= r.tablesForNextLook.load(std::memory_order_relaxed)) {
        std::lock_guard<SpinLock> guard(r.lock);
        if (r.tableCount.load(std::memory_order_relaxed) >= r.tablesForNextLook.load(std::memory_order_relaxed))
            giveBackEmptiedTables();
    }
    // Tables replaced while readers held them go once they are done.
    reclaim();
}

void markTornDown(const void* object)
{
    write<Change::MarkTornDown>(reinterpret_cast<uintptr_t>(object), 0);
}

void remove(const void* object)
{
    write<Change::Leave>(reinterpret_cast<uintptr_t>(object), 0);
}

void removeObject(const void* object, uint64_t serial)
{
    write<Change::LeaveKnown>(reinterpret_cast<uintptr_t>(object), serial);
}

State stateOf(const void* object)
{
    auto address = reinterpret_cast<uintptr_t>(object);
    ReadSection section;
    const uint64_t entry = entryOf(address);
    if (entry == kNeverUsed || (entry & kLowBits) != lowBitsOf(address))
        return State::Unknown;
    return (entry & (kTornDown | kReleased)) ? State::Released : State::Live;
}

bool isLive(const void* object, uint64_t serial)
{
    if (!object || serial == 0)
        return false;
    auto address = reinterpret_cast<uintptr_t>(object);
    ReadSection section;
    return entryOf(address) == liveEntry(address, serial);
}

bool isAllocated(const void* object, uint64_t serial)
{
    if (!object || serial == 0)
        return false;
    auto address = reinterpret_cast<uintptr_t>(object);
    ReadSection section;
    const uint64_t entry = entryOf(address);
    return holdsObjectAt(entry, address) && serialOf(entry) == serial;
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

void giveBackEmptiedTablesNow()
{
    {
        std::lock_guard<SpinLock> guard(registry().lock);
        giveBackEmptiedTables();
    }
    reclaim();
}

void rebuildForTesting(const void* object)
{
    {
        std::lock_guard<SpinLock> guard(registry().lock);
        if (std::atomic<Table*>* place = tablePlaceOf(reinterpret_cast<uintptr_t>(object));
            place && place->load(std::memory_order_relaxed))
            replaceTable(*place);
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
    registry().lock.lock();
}

void unlockAllForTesting()
{
    registry().lock.unlock();
}

} // namespace GNLiveObjectRegistry
