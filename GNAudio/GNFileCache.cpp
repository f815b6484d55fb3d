/*
 * Keeps blocks of a file in memory so that readers can copy from them without waiting for the
 * file. Readers announce block ranges through requesters; fillRequestedBlocks, called by the timer
 * or fillNow, reads the missing blocks into slots, and copyFromBlock copies out of them. _blockMap
 * leads from a block to its slot, and the slot's own block number confirms it. A slot's state is 0
 * when idle, -1 while being filled, and otherwise the number of readers copying. setFile and
 * setupBlocks come before any of this.
 */
#include "GNAudio/GNFileCache.h"

#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNFile.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNRuntime.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

GN_DEFINE_CLASS(GNFileCache, GNObject) { }

namespace {

constexpr int64_t kUnsizedBytes = 1073741824;

// The requester table is raw memory whose entries are made one by one and
// never destroyed.
static_assert(std::is_trivially_destructible_v<GNFileCache::Requester>);

} // namespace

GNFileCache::~GNFileCache()
{
    freeBlocks();
}

void GNFileCache::releaseObjects()
{
    // The timer's fills read from _file, so the timer is stopped before the file is let go.
    stopFillTimer();
    _file.reset();
    GNObject::releaseObjects();
}

void GNFileCache::freeBlocks()
{
    if (_slots) {
        for (int32_t i = 0; i < _blockLimit; ++i)
            GNFree(_slots[i].data);
        delete[] _slots;
        _slots = nullptr;
    }
    delete[] _blockMap;
    _blockMap = nullptr;
    ::operator delete(_requesters);
    // Requester pointers handed out earlier are no longer valid after this, so holders have to
    // call addRequester again after setupBlocks.
    _requesters = nullptr;
    _slotsInUse.store(0);
    _requesterCount.store(0);
}

void GNFileCache::setFile(GNFile* file, int64_t fileSize)
{
    // Blocks already cached stay as they are until setupBlocks. The size given here limits what
    // readBlock reads, while setupBlocks takes its own figure for the tables.
    _file = file;
    _fileSize = fileSize;
}

void GNFileCache::setupBlocks(int64_t totalBytes, int32_t requesterLimit)
{
    // Keeps out a fill in progress. copyFromBlock does not take this lock, so no reader may be
    // copying while the tables are replaced.
    std::lock_guard<std::mutex> guard(_fillMutex);
    // Read first, because freeBlocks sets the count to 0.
    const int32_t slotsInUse = _slotsInUse.load();
    freeBlocks();
    // The division drops a partial last block, which the added 2 makes up for: 200000 bytes in
    // blocks of 65536 give 3 + 2 = 5, of which the data needs 4. With no size given, the same
    // block size allows 2 x 16384 + 2 = 32770 blocks.
    const int64_t blocks = (totalBytes > 0 ? totalBytes / _blockSize : 2 * (kUnsizedBytes / _blockSize)) + 2;
    // Block numbers are 32-bit: a file beyond them is cached up to them.
    _blockLimit = static_cast<int32_t>(std::min<int64_t>(blocks, 0x7FFFFFFF));
    _requesterLimit = requesterLimit > 0 ? requesterLimit : kDefaultRequesterLimit;
    _slots = new Slot[static_cast<size_t>(_blockLimit)];
    _blockMap = new std::atomic<int32_t>[static_cast<size_t>(_blockLimit)];
    for (int32_t i = 0; i < _blockLimit; ++i)
        _blockMap[i].store(-1, std::memory_order_relaxed);
    // As many buffers as before are allocated at once, so the next fills need fewer new ones. The
    // old contents are not carried over.
    const int32_t kept = std::min(slotsInUse, _blockLimit);
    for (int32_t i = 0; i < kept; ++i)
        _slots[i].data = static_cast<uint8_t*>(GNMalloc(static_cast<size_t>(_blockSize)));
    _slotsInUse.store(kept, std::memory_order_release);
    // Only the entries below the requester count are ever read; each is
    // made when it is first handed out, so that opening a file does not
    // write the whole table.
    _requesters = static_cast<Requester*>(::operator new(sizeof(Requester) * static_cast<size_t>(_requesterLimit)));
}

// --- Requesters ------------------------------------------------------------------

GNFileCache::Requester* GNFileCache::addRequester()
{
    const int32_t count = _requesterCount.load(std::memory_order_acquire);
    for (int32_t i = 0; i < count; ++i) {
        Requester& requester = _requesters[i];
        if (!requester.active.load(std::memory_order_acquire)) {
            // The old range is cleared before the entry becomes active, so that a fill does not
            // load blocks for its former user.
            requester.firstBlock.store(-1);
            requester.lastBlock.store(-1);
            requester.active.store(1, std::memory_order_release);
            return &requester;
        }
    }
    if (count >= _requesterLimit) {
        GNFatalError("GNFileCache: To many file requesters.");
        return nullptr;
    }
    Requester& requester = *new (&_requesters[count]) Requester();
    requester.active.store(1, std::memory_order_release);
    // Raised only after the entry is made, so a fill running at the same time does not read an
    // entry that does not exist yet.
    _requesterCount.store(count + 1, std::memory_order_release);
    return &requester;
}

void GNFileCache::removeRequester(Requester* requester)
{
    if (!requester)
        return;
    // The entry stays in the table for addRequester to use again. Clearing firstBlock also makes a
    // fill that is working through this range stop after the block in hand.
    requester->active.store(0, std::memory_order_release);
    requester->firstBlock.store(-1);
    requester->lastBlock.store(-1);
}

bool GNFileCache::isBlockRequested(int32_t block)
{
    const int32_t count = _requesterCount.load(std::memory_order_acquire);
    for (int32_t i = 0; i < count; ++i) {
        const Requester& requester = _requesters[i];
        if (!requester.active.load(std::memory_order_acquire))
            continue;
        const int32_t first = requester.firstBlock.load(std::memory_order_acquire);
        const int32_t last = requester.lastBlock.load(std::memory_order_acquire);
        // Both ends belong to the range: 3 to 5 covers 3, 4 and 5. A negative first block means
        // that nothing is requested.
        if (first >= 0 && block >= first && block <= last)
            return true;
    }
    return false;
}

// --- Slots -----------------------------------------------------------------------

int32_t GNFileCache::findBlockSlot(int32_t block)
{
    if (block < 0 || block >= _blockLimit)
        return -1;
    const int32_t mapped = _blockMap[block].load(std::memory_order_acquire);
    // The map alone is not enough: a fill clears the slot's number before it clears the old map
    // entry, so the two can differ for a moment.
    if (mapped >= 0 && _slots[mapped].block.load(std::memory_order_acquire) == block)
        return mapped;
    const int32_t inUse = _slotsInUse.load(std::memory_order_acquire);
    for (int32_t slot = 0; slot < inUse; ++slot) {
        if (_slots[slot].block.load(std::memory_order_acquire) == block) {
            GNLog("_cache[%i].block = %i | _blocks[%i] = %i", slot, block, block, mapped);
            return slot;
        }
    }
    return -1;
}

int32_t GNFileCache::findFreeSlot()
{
    const int32_t inUse = _slotsInUse.load(std::memory_order_acquire);
    for (int32_t slot = 0; slot < inUse; ++slot) {
        const int32_t block = _slots[slot].block.load(std::memory_order_acquire);
        // Pins are not looked at, so the answer is no claim on the slot; fillRequestedBlocks does
        // its own search and claims through the state.
        if (block < 0 || !isBlockRequested(block))
            return slot;
    }
    return -1;
}

int32_t GNFileCache::allocateSlot()
{
    const int32_t slot = _slotsInUse.load(std::memory_order_acquire);
    if (slot >= _blockLimit) {
        GNFatalError("GNFileCache: Buffer block count to low.");
        return -1;
    }
    _slots[slot].data = static_cast<uint8_t*>(GNMalloc(static_cast<size_t>(_blockSize)));
    _slots[slot].block.store(-1, std::memory_order_relaxed);
    _slots[slot].state.store(0, std::memory_order_relaxed);
    // Raised last, so that whoever sees the new count also finds the slot's buffer and empty
    // marks. Slots are not given back before freeBlocks, so memory stays at the highest number
    // needed.
    _slotsInUse.store(slot + 1, std::memory_order_release);
    return slot;
}

// --- Filling ----------------------------------------------------------------------

void GNFileCache::fillRequestedBlocks()
{
    std::lock_guard<std::mutex> guard(_fillMutex);
    if (!_slots)
        return;
    // Cleared before the work and not after it, so that a mark set during the fill is still there
    // afterwards.
    _underrun.store(false, std::memory_order_release);
    // Subtracting the start and adding the end sums up the time: from 10.0 to 10.5 adds 0.5. The
    // search for slots is included.
    if (_timesIO)
        _ioTime -= GNGetTimeInSeconds();
    _filling.store(true, std::memory_order_release);
    const int32_t count = _requesterCount.load(std::memory_order_acquire);
    for (int32_t i = 0; i < count; ++i) {
        const Requester& requester = _requesters[i];
        if (!requester.active.load(std::memory_order_acquire))
            continue;
        // A requester without a range holds -1 and -1, which becomes 0 to -1, so the loop does not
        // run. A range past the table is cut at its last block.
        const int32_t first = std::max(requester.firstBlock.load(std::memory_order_acquire), 0);
        const int32_t last = std::min(requester.lastBlock.load(std::memory_order_acquire), _blockLimit - 1);
        for (int32_t block = first; block <= last && requester.firstBlock.load() >= 0; ++block) {
            if (findBlockSlot(block) >= 0)
                continue;
            // A slot a reader is copying from stays as it is: the next free
            // one is tried, else a new one.
            int32_t slot = -1;
            const int32_t inUse = _slotsInUse.load(std::memory_order_acquire);
            for (int32_t candidate = 0; candidate < inUse && slot < 0; ++candidate) {
                const int32_t held = _slots[candidate].block.load(std::memory_order_acquire);
                if (held >= 0 && isBlockRequested(held))
                    continue;
                int32_t idle = 0;
                // Succeeds only from 0, so a slot pinned by a reader is passed over; once it holds
                // -1, new readers are turned away.
                if (_slots[candidate].state.compare_exchange_strong(idle, -1, std::memory_order_acq_rel))
                    slot = candidate;
            }
            if (slot < 0) {
                slot = allocateSlot();
                if (slot < 0)
                    break;
                _slots[slot].state.store(-1, std::memory_order_release);
            }
            Slot& target = _slots[slot];
            const int32_t old = target.block.exchange(-1, std::memory_order_acq_rel);
            if (old >= 0) {
                // The old map entry is cleared only if it still points here. When slot 2 goes from
                // block 7 to block 12, entry 7 changes from 2 to -1, and entry 12 becomes 2 after
                // the read.
                int32_t expected = slot;
                _blockMap[old].compare_exchange_strong(expected, -1, std::memory_order_acq_rel);
            }
            readBlock(block, target.data);
            // The state returns to 0 last: a reader that finds the slot through the map before
            // that sees -1 and gets false, not half-read data.
            target.block.store(block, std::memory_order_release);
            _blockMap[block].store(slot, std::memory_order_release);
            target.state.store(0, std::memory_order_release);
        }
    }
    _filling.store(false, std::memory_order_release);
    if (_timesIO)
        _ioTime += GNGetTimeInSeconds();
}

void GNFileCache::readBlock(int32_t block, uint8_t* data)
{
    // Widened before multiplying: block 40000 of 65536 bytes starts at 2621440000, beyond a signed
    // 32-bit number.
    const int64_t offset = static_cast<int64_t>(block) * _blockSize;
    // For a file of 200000 bytes in blocks of 65536, block 3 starts at 196608 and has 3392 bytes
    // left; block 4 lies past the end and gets 0.
    int64_t length = std::clamp<int64_t>(_fileSize - offset, 0, _blockSize);
    // Whatever the file does not supply stays zero, where the slot's former block would otherwise
    // show through.
    std::memset(data, 0, static_cast<size_t>(_blockSize));
    if (!_file || length == 0)
        return;
    if (_file->getPosition() != offset && _file->setPosition(offset) != offset)
        return;
    _file->readBytes(data, &length);
}

bool GNFileCache::copyFromBlock(int32_t block, int64_t offset, void* destination, int64_t length) noexcept
{
    // The piece has to lie within one block, so a caller splits a longer read: with blocks of
    // 65536, offset 65000 and length 1000 are refused. When the result is false, the destination
    // has not been written.
    if (!_slots || block < 0 || block >= _blockLimit || offset < 0 || offset + length > _blockSize)
        return false;
    const int32_t slot = _blockMap[block].load(std::memory_order_acquire);
    if (slot < 0)
        return false;
    Slot& source = _slots[slot];
    int32_t state = source.state.load(std::memory_order_acquire);
    // A failed exchange reloads state, so the test for a fill is repeated on each round. The first
    // reader takes it from 0 to 1, a second from 1 to 2.
    do {
        if (state < 0)
            return false;  // being filled
    } while (!source.state.compare_exchange_weak(state, state + 1, std::memory_order_acq_rel));
    // Pinned: the slot's block and data cannot change until it is unpinned.
    const bool holds = source.block.load(std::memory_order_acquire) == block;
    // The slot may have been given another block between the map lookup and the pin, so its number
    // is checked once it can no longer change.
    if (holds)
        std::memcpy(destination, source.data + offset, static_cast<size_t>(length));
    source.state.fetch_sub(1, std::memory_order_acq_rel);
    return holds;
}

void GNFileCache::fillNow()
{
    // Runs on the caller's thread and, because of the lock, first waits for a timer fill in
    // progress.
    fillRequestedBlocks();
}

void GNFileCache::startIOTiming()
{
    _timesIO = true;
    _ioTime = 0;
}

// --- Timer -------------------------------------------------------------------------

void GNFileCache::fillFromTimer(void* cache)
{
    static_cast<GNFileCache*>(cache)->fillRequestedBlocks();
}

void GNFileCache::startFillTimer()
{
    // A second start keeps the running timer. The timer holds this cache as a plain pointer, so it
    // has to be stopped before the cache goes away, as releaseObjects does.
    if (!_fillTimer)
        _fillTimer = GNSoundFile::startRepeatingTimer(&GNFileCache::fillFromTimer, this, kFillInterval);
}

void GNFileCache::stopFillTimer()
{
    if (_fillTimer) {
        GNSoundFile::stopRepeatingTimer(_fillTimer);
        _fillTimer.reset();
    }
}
