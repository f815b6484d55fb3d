#pragma once

#include "GNFoundation/GNFile.h"
#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <atomic>
#include <cstdint>
#include <mutex>

class GNFile;

// A block cache of a file with a table of requesters: each requester names
// the range of blocks its reader is about to need, a fill (a repeating
// 0.2 s timer, or fillNow on the calling thread) reads the requested blocks
// that are missing into slots, and readers on the audio thread look blocks
// up and copy from them without waiting, reporting an underrun when a block
// is missing.
//
// The hand-over is lock-free for readers: every slot has a state, the count
// of readers copying from it, or -1 while a fill writes it. A reader pins a
// slot (state + 1), checks that it still holds the block, copies and unpins;
// a fill claims only a slot no reader pins (state 0 to -1), writes it,
// publishes its block and releases it (state 0). A reader never waits: a
// slot being written is a missing block. Fills are serialised among
// themselves. Slots only grow; sizes are 64-bit, so long multichannel files
// cannot overflow them.
class GNFileCache : public GNObject {
    GN_DECLARE_CLASS(GNFileCache)
public:
    // One reader's wish: a range of blocks (-1 when none), written by its
    // reader, read by the fills.
    struct Requester {
        std::atomic<int32_t> active { 0 };
        std::atomic<int32_t> firstBlock { -1 };
        std::atomic<int32_t> lastBlock { -1 };
    };

    static constexpr int32_t kDefaultBlockSize = 16384;
    static constexpr int32_t kDefaultRequesterLimit = 20480;
    static constexpr double kFillInterval = 0.2;

    ~GNFileCache() override;

    // The plain cache reads this file of this many bytes (the sound-file
    // cache reads through its sound file instead).
    void setFile(GNFile* file, int64_t fileSize);

    // Block limit = total bytes / block size + 2 (twice a gigabyte of blocks
    // when total bytes is 0); requester limit 20480 when 0. Not while filling.
    virtual void setupBlocks(int64_t totalBytes, int32_t requesterLimit);
    // Reads every block of an active range that is not cached. Not on the
    // audio thread.
    virtual void fillRequestedBlocks();

    // The repeating fill timer, through the sound file's timer hooks.
    void startFillTimer();
    void stopFillTimer();
    bool isFillTimerRunning() const { return _fillTimer.get() != nullptr; }
    void fillNow();

    // The first inactive entry, else a new one; at the limit the fatal error
    // "GNFileCache: To many file requesters.". Not on the audio thread.
    Requester* addRequester();
    void removeRequester(Requester* requester);

    // Adds up the seconds spent filling from now on.
    void startIOTiming();
    double getIOTime() const { return _ioTime; }

    // The slot holding the block, or -1. Logs
    // "_cache[%i].block = %i | _blocks[%i] = %i" when the map disagrees and
    // a search finds it elsewhere.
    int32_t findBlockSlot(int32_t block);
    // The first slot with data that is free or whose block lies outside
    // every active range, or -1.
    int32_t findFreeSlot();
    // The next slot without data gets its data block; past the limit the
    // fatal error "GNFileCache: Buffer block count to low.".
    int32_t allocateSlot();

    // Audio thread; allocates nothing, takes no lock. Copies `length` bytes
    // from `offset` inside the block's data; false when the block is not
    // cached (or being filled).
    bool copyFromBlock(int32_t block, int64_t offset, void* destination, int64_t length) noexcept;

    bool hasUnderrun() const { return _underrun.load(std::memory_order_acquire); }
    void setUnderrun() noexcept { _underrun.store(true, std::memory_order_release); }
    bool isFilling() const { return _filling.load(std::memory_order_acquire); }
    int32_t getBlockSize() const { return _blockSize; }
    int32_t getBlockLimit() const { return _blockLimit; }
    int32_t getRequesterLimit() const { return _requesterLimit; }
    int32_t getRequesterCount() const { return _requesterCount.load(std::memory_order_acquire); }
    Requester* getRequester(int32_t index) { return &_requesters[index]; }
    int32_t getSlotsInUse() const { return _slotsInUse.load(std::memory_order_acquire); }

protected:
    void releaseObjects() override;
    // Reads the block into the slot's data; the plain cache reads
    // min(block size, file size - block x block size) bytes of its file.
    virtual void readBlock(int32_t block, uint8_t* data);
    void setBlockSize(int32_t blockSize) { _blockSize = blockSize; }
    bool isBlockRequested(int32_t block);

private:
    struct Slot {
        std::atomic<int32_t> block { -1 };
        std::atomic<int32_t> state { 0 };
        uint8_t* data = nullptr;
    };

    static void fillFromTimer(void* cache);
    void freeBlocks();

    GNRef<GNFile> _file;
    int64_t _fileSize = 0;
    int32_t _blockSize = kDefaultBlockSize;
    int32_t _blockLimit = 0;
    int32_t _requesterLimit = 0;
    Slot* _slots = nullptr;
    std::atomic<int32_t>* _blockMap = nullptr;
    std::atomic<int32_t> _slotsInUse { 0 };
    Requester* _requesters = nullptr;
    std::atomic<int32_t> _requesterCount { 0 };
    std::atomic<bool> _underrun { false };
    std::atomic<bool> _filling { false };
    bool _timesIO = false;
    double _ioTime = 0;
    std::mutex _fillMutex;
    GNRef<GNObject> _fillTimer;
};
