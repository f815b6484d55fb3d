#pragma once

#include "GNFoundation/GNFile.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>
#include <mutex>

class GNData;
class GNFilePath;
class GNStorage;

// Takes the bytes of large data buffers out of memory into a file of the
// program's own when the system asks for room, and gives them back when a
// buffer is locked again. Buffers are registered with a swap file; swapping
// out (SwapOut) is for the application's idle processing to start when
// PlatformMemory::needsRoom answers yes (on Linux it answers no, so the file
// stays empty in normal runs), and GNData::lock brings swapped-out bytes back
// (SwapIn) on whichever thread locks. One lock of the swap file's own
// serialises both, with GNData's lock, unlock and length changes of registered
// buffers: they share the file's position and the block lists, and a buffer
// must not be written out between the test of its lock count and its locking,
// nor while its length changes.
//
// Inconsistencies and a block that cannot be read back are fatal errors:
// carrying on would lose the block. A block that cannot be written out stays
// in memory.
class GNSwapFile : public GNFile {
    GN_DECLARE_CLASS(GNSwapFile)
public:
    ~GNSwapFile() override;

    // The process's swap file, made on the first call at the default path and
    // kept for the rest of the run; the fatal error "Cannot create swap file."
    // when it cannot be made.
    static GNSwapFile* getSharedSwapFile();
    // Tests only, between cases: releases the process's swap file (every
    // block comes back first), so that the next getSharedSwapFile makes it
    // anew from the preferences and folders then in force. No other thread
    // may hold it.
    static void releaseSharedSwapFileForTesting();
    // "Tolvark VM.TKVM" in the program's cache folder, a folder of the user's
    // own (never a shared temporary folder); null when that folder cannot be
    // had. Autoreleased.
    static GNFilePath* getDefaultSwapFilePath();
    // Autoreleased, open for reading and writing on a new file at the disk
    // path: made exclusively with mode 0600 and never through a link; a file
    // or link left at the path (by an earlier run) is removed first. Null,
    // logged, when it cannot be made.
    static GNSwapFile* createAtPath(GNFilePath* path);

    // Keeps a place for the data, which can then be swapped out; false when
    // it is registered already (here or with another swap file). The data is
    // not retained: it unregisters itself when it goes.
    bool registerData(GNData* data);
    // Deletes the data's record and its extent in the file; −1 when it was
    // not registered, else the index its record had. Swapped-out bytes are read
    // back first, unless the data is going away.
    int32_t unregisterData(GNData* data);

    // Examines the block at the cursor: one already out counts as swapped,
    // one without bytes as empty, a locked one as locked, any other is written
    // out (its memory shrinks to 4 bytes). While the platform's
    // PlatformMemory::needsRoom asks for more, the cursor moves on to the next
    // block, at most once round the list. Logs a summary when it wrote.
    void SwapOut();
    // Reads the bytes of a swapped-out data back and answers their length (0
    // for a data in memory); an unregistered data is a fatal error.
    int64_t SwapIn(GNData* data);

    // GNData's lock and unlock of a registered data: the bytes come back and
    // the lock is counted under the swap file's lock.
    void lockData(GNData* data);
    void unlockData(GNData* data);
    // GNData's length changes of a registered data: the bytes come back, and
    // nothing is swapped out until endChangingData. The pair nests.
    void beginChangingData(GNData* data);
    void endChangingData();

    int32_t getRegisteredCount();
    // The extents in the file: one per swapped-out block.
    int32_t getSwappedOutCount();
    // The bytes swapped out now.
    int64_t getSwappedOutSize();
    // Where the data's bytes are in the file; −1 while they are in memory or
    // the data is not registered.
    int64_t getFilePositionOfData(GNData* data);

protected:
    void initObject() override;
    // Brings every swapped-out block back and unregisters every data first,
    // so that no buffer outlives the file that holds its bytes.
    void releaseObjects() override;

private:
    struct BlockRecord;

    int32_t indexOfData(GNData* data);
    BlockRecord* recordAt(int32_t index);
    int64_t findRoom(int64_t length);
    bool writeBlock(int32_t index);
    void readBlock(GNData* data);
    int64_t swapInLocked(GNData* data);
    void removeExtentOfData(GNData* data);

    std::recursive_mutex _mutex;  // a data's length change locks it inside
    GNRef<GNStorage> _registered;  // BlockRecord
    GNRef<GNStorage> _swappedOut;  // BlockRecord copies, one per extent in the file
    bool _sorted = true;           // _swappedOut in position order
    int64_t _swappedSize = 0;
    int32_t _cursor = 0;  // the block SwapOut examines first
};
