/*
 * Moves the bytes of registered datas out of memory into one disk file and back again. _registered
 * holds a record for each data, and _swappedOut a second entry for those whose bytes lie in the
 * file, from which findRoom works out the gaps. SwapOut goes round the registered records and
 * writes blocks while the platform needs room; SwapIn, lockData and beginChangingData read a block
 * back. A data has to be registered first, and its memory must be unlocked whenever its block is
 * written or read. One recursive mutex guards the lists, the cursor and the size total, so the
 * private helpers expect their caller to hold it.
 */
#include "GNFoundation/GNSwapFile.h"

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNLinuxFilePath.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNRuntime.h"
#include "GNFoundation/GNStorage.h"
#include "GNFoundation/GNString.h"
#include "Platform/PlatformFileSystem.h"
#include "Platform/PlatformMemory.h"

#include <algorithm>
#include <atomic>
#include <cerrno>

GN_DEFINE_CLASS(GNSwapFile, GNFile) { }

// One registered data: where its bytes are in the file (−1 while they are in
// memory) and how many were written (0 while in memory).
struct GNSwapFile::BlockRecord {
    // Registering takes no reference, so a data has to be unregistered before it is destroyed or
    // this pointer dangles.
    GNData* data;
    int64_t position;
    int64_t length;
};

namespace {

constexpr int32_t kInitialCapacity = 512;
// The stand-in a swapped-out data keeps as its memory.
constexpr int64_t kSwappedOutHandleSize = 4;
// Removing what an earlier run left and making the file anew may lose to
// another process doing the same; it is tried this often.
constexpr int kCreateAttempts = 3;

// Serializes creation and release of the shared file; getSharedSwapFile tries the atomic pointer
// first and skips the mutex once the file exists.
std::mutex gSharedMutex;
std::atomic<GNSwapFile*> gShared { nullptr };  // retained for the rest of the run

} // namespace

GNSwapFile::~GNSwapFile() = default;

// --- Making the file -------------------------------------------------------------

GNSwapFile* GNSwapFile::getSharedSwapFile()
{
    if (GNSwapFile* shared = gShared.load(std::memory_order_acquire))
        return shared;
    std::lock_guard<std::mutex> guard(gSharedMutex);
    // Looked at again under the mutex, because another thread may have made the file while this
    // one waited.
    if (GNSwapFile* shared = gShared.load(std::memory_order_acquire))
        return shared;
    // createAtPath answers an autoreleased file, so the retain below has to come before this pool
    // ends on return.
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    // The user's choice first, then the program's own cache folder.
    GNFilePath* path = nullptr;
    // A missing preference and one that is not a path both end as null and lead to the default. A
    // chosen path that cannot be opened is fatal; the default is not tried in its place.
    if (GNPreferences* preferences = GNPreferences::getSharedPreferences())
        path = dynamic_cast<GNFilePath*>(
            preferences->getObjectForKey(GNString::createStaticWithConstCString("GNDefaultSwapFilePath")));
    if (!path)
        path = getDefaultSwapFilePath();
    GNSwapFile* file = path ? createAtPath(path) : nullptr;
    if (!file) {
        GNFatalError("Cannot create swap file.");
        return nullptr;
    }
    file->retain();
    // Stored last, with release order, so a thread that loads the pointer without the mutex sees a
    // file that is fully set up.
    gShared.store(file, std::memory_order_release);
    return file;
}

// Drops the reference taken by getSharedSwapFile and empties the pointer, so the next call there
// makes a new file. Pointers handed out earlier were not retained for their callers.
void GNSwapFile::releaseSharedSwapFileForTesting()
{
    std::lock_guard<std::mutex> guard(gSharedMutex);
    if (GNSwapFile* shared = gShared.exchange(nullptr, std::memory_order_acq_rel))
        shared->release();
}

GNFilePath* GNSwapFile::getDefaultSwapFilePath()
{
    GNFilePath* folder = GNLinuxFilePath::getApplicationCacheDirectory();
    if (!folder)
        return nullptr;
    return folder->getPathToFileWithNameAndType(GNString::createStaticWithConstCString("Tolvark VM"),
        GNString::createStaticWithConstCString("TKVM"));
}

GNSwapFile* GNSwapFile::createAtPath(GNFilePath* path)
{
    auto* diskPath = dynamic_cast<GNLinuxFilePath*>(path);
    if (!diskPath)
        return nullptr;
    const std::string systemPath = diskPath->getSystemPath();
    int error = 0;
    int fd = -1;
    // With a leftover file the first round fails with EEXIST and removes it, and the second
    // creates the new one. Any other error ends the loop at once.
    for (int attempt = 0; attempt < kCreateAttempts && fd < 0; ++attempt) {
        // Mode 0600 lets only the owning user read and write the swapped bytes.
        fd = PlatformFileSystem::createExclusively(systemPath, 0600, &error);
        // What an earlier run left is removed, a link itself and never
        // what it points to; a folder stays and fails.
        if (fd < 0 && (error != EEXIST || !PlatformFileSystem::removeFile(systemPath, &error)))
            break;
    }
    // Done on failure too, since the loop may have removed a file without managing to make a new
    // one.
    diskPath->forgetCachedTests();
    if (fd < 0) {
        GNLog("Could not open file '%s' (Lasterror %d)", systemPath.c_str(), error);
        return nullptr;
    }
    GNOwned<GNSwapFile> file = allocAndInit();
    file->openHandle(fd, path);
    return file.autorelease();
}

void GNSwapFile::initObject()
{
    GNFile::initObject();
    // Both lists hold whole BlockRecords, and the casts in recordAt and findRoom depend on this
    // element size.
    for (GNRef<GNStorage>* list : { &_registered, &_swappedOut }) {
        *list = GNStorage::create();
        (*list)->setRefersToElements(false);
        (*list)->setElementSize(static_cast<int32_t>(sizeof(BlockRecord)));
        (*list)->setCapacity(kInitialCapacity);
    }
}

void GNSwapFile::releaseObjects()
{
    {
        // Datas can outlive the file, so each gets its bytes back and forgets the file while the
        // handle is still open. The lists go afterwards, since swapping in needs both.
        std::lock_guard<std::recursive_mutex> guard(_mutex);
        if (_registered) {
            for (int32_t i = 0; i < _registered->getCount(); ++i) {
                GNData* data = recordAt(i)->data;
                if (data->isSwappedOut())
                    swapInLocked(data);
                data->setSwapFile(nullptr);
            }
        }
    }
    _registered.reset();
    _swappedOut.reset();
    GNFile::releaseObjects();
}

// --- Registration ------------------------------------------------------------------

GNSwapFile::BlockRecord* GNSwapFile::recordAt(int32_t index)
{
    // Good only while the mutex is held and the list is unchanged: removing a record shifts the
    // indexes behind it.
    return static_cast<BlockRecord*>(_registered->getElementAtIndex(index));
}

int32_t GNSwapFile::indexOfData(GNData* data)
{
    const int32_t count = _registered->getCount();
    for (int32_t i = 0; i < count; ++i) {
        if (recordAt(i)->data == data)
            return i;
    }
    return -1;
}

bool GNSwapFile::registerData(GNData* data)
{
    GN_ASSERT_TEXT(data, "data");
    std::lock_guard<std::recursive_mutex> guard(_mutex);
    // A data belongs to one swap file at a time; this also keeps it from being listed twice here.
    if (data->getSwapFile())
        return false;
    BlockRecord record { data, -1, 0 };
    _registered->addElement(&record);
    data->setSwapFile(this);
    return true;
}

// Answers the index the data had, or -1 when it is null or not registered here.
int32_t GNSwapFile::unregisterData(GNData* data)
{
    std::lock_guard<std::recursive_mutex> guard(_mutex);
    const int32_t index = data ? indexOfData(data) : -1;
    if (index < 0)
        return -1;
    if (data->isSwappedOut() && !data->isTearingDown()) {
        // A data that lives on keeps its bytes.
        swapInLocked(data);
    } else if (data->isSwappedOut()) {
        // The bytes of a data being torn down are no longer wanted, so its extent is given up
        // without reading. swapInLocked is not involved, hence the size is corrected here.
        _swappedSize -= recordAt(index)->length;
        removeExtentOfData(data);
        data->markSwappedIn();
    }
    _registered->removeElementAtIndex(index);
    data->setSwapFile(nullptr);
    // Keeps the cursor on the same block: with the cursor at 3, removing index 1 moves that block
    // to 2. If the cursor ends up past the last record, it starts again at 0.
    if (index < _cursor)
        --_cursor;
    if (_cursor >= _registered->getCount())
        _cursor = 0;
    return index;
}

// --- Swapping --------------------------------------------------------------------------

int64_t GNSwapFile::findRoom(int64_t length)
{
    const int32_t count = _swappedOut->getCount();
    if (count == 0)
        return 0;
    // The gap search is right only for extents in ascending position.
    if (!_sorted) {
        _swappedOut->sortUsingFunction(
            [](const void* first, const void* second, void*) {
                int64_t a = static_cast<const BlockRecord*>(first)->position;
                int64_t b = static_cast<const BlockRecord*>(second)->position;
                return a < b ? -1 : (a > b ? 1 : 0);
            },
            nullptr);
        _sorted = true;
    }
    int64_t end = 0;
    for (int32_t i = 0; i < count; ++i) {
        const auto* extent = static_cast<const BlockRecord*>(_swappedOut->getElementAtIndex(i));
        if (extent->position - end >= length)
            return end;
        end = std::max(end, extent->position + extent->length);
    }
    return end;
}

void GNSwapFile::removeExtentOfData(GNData* data)
{
    for (int32_t i = 0; i < _swappedOut->getCount(); ++i) {
        if (static_cast<const BlockRecord*>(_swappedOut->getElementAtIndex(i))->data == data) {
            // Removing keeps the order of the others.
            _swappedOut->removeElementAtIndex(i);
            return;
        }
    }
}

bool GNSwapFile::writeBlock(int32_t index)
{
    BlockRecord* record = recordAt(index);
    GNData* data = record->data;
    if (data->getSwapFile() != this) {
        GNFatalError("GNSwapFile: Cannot write unregistered data.");
        return false;
    }
    GNMemoryHandle* handle = data->getMemoryHandle();
    const int64_t length = data->getLength();
    const int64_t position = findRoom(length);
    if (GNMemoryIsLocked(handle)) {
        GNFatalError("GNSwapFile: Cannot write locked memory.");
        return false;
    }
    // Locked for as long as the raw pointer is in use, and unlocked again before the handle is
    // resized.
    GNMemoryLock(handle);
    bool written = setPosition(position) == position && writeBytes(GNMemoryGetPointer(handle), length);
    GNMemoryUnlock(handle);
    if (!written) {
        // A full disk costs room, never the bytes: the block stays in memory.
        GNLog("GNSwapFile: Cannot write data to file.");
        return false;
    }
    // Memory is given up only after the whole write succeeded; until then the record still says
    // the block is in memory.
    GNMemorySetSize(handle, kSwappedOutHandleSize);
    record->position = position;
    record->length = length;
    // Position and length must be filled in by now, as findRoom reads them from this entry. It may
    // lie in an earlier gap, so the list has to be sorted again.
    _swappedOut->addElement(record);
    _sorted = false;
    data->markSwappedOut(length);
    return true;
}

void GNSwapFile::readBlock(GNData* data)
{
    const int32_t index = indexOfData(data);
    if (index < 0 || data->getSwapFile() != this) {
        GNFatalError("GNSwapFile: Cannot read unregistered data.");
        return;
    }
    GNMemoryHandle* handle = data->getMemoryHandle();
    if (GNMemoryIsLocked(handle)) {
        GNFatalError("GNSwapFile: Cannot read locked memory.");
        return;
    }
    BlockRecord* record = recordAt(index);
    GNMemorySetSize(handle, record->length);
    GNMemoryLock(handle);
    // Passed by address and compared afterwards, so a short read counts as a failure: 4000 bytes
    // where 4096 were recorded is fatal.
    int64_t length = record->length;
    bool read = setPosition(record->position) == record->position && readBytes(GNMemoryGetPointer(handle), &length)
        && length == record->length;
    GNMemoryUnlock(handle);
    if (!read) {
        GNFatalError("GNSwapFile: Cannot read data from file.");
        return;
    }
    // The extent is given up only after a complete read, so no later write can take its place
    // before that.
    removeExtentOfData(data);
    record->position = -1;
    record->length = 0;
    data->markSwappedIn();
}

int64_t GNSwapFile::swapInLocked(GNData* data)
{
    const int64_t length = data->getLength();
    readBlock(data);
    GNLog("SwapIn:  Read:       %i (%i bytes).", 1, length);
    _swappedSize -= length;
    return length;
}

// Answers the bytes brought back, 0 when the data was already in memory. The memory is left
// unlocked, so a later SwapOut may write it again.
int64_t GNSwapFile::SwapIn(GNData* data)
{
    GN_ASSERT_TEXT(data, "data");
    std::lock_guard<std::recursive_mutex> guard(_mutex);
    if (data->getSwapFile() != this) {
        GNFatalError("GNSwapFile: Cannot read unregistered data.");
        return 0;
    }
    return data->isSwappedOut() ? swapInLocked(data) : 0;
}

void GNSwapFile::SwapOut()
{
    std::lock_guard<std::recursive_mutex> guard(_mutex);
    const int32_t count = _registered->getCount();
    if (count == 0)
        return;
    int32_t swapped = 0;
    int32_t locked = 0;
    int32_t empty = 0;
    int32_t written = 0;
    int64_t writtenSize = 0;
    // Examines at least one block, since the need for room is asked afterwards, and at most one
    // full round. With 3 records and the cursor at 2 it visits 2, 0, 1 and ends at 2 again.
    for (int32_t examined = 1;; ++examined) {
        GNData* data = recordAt(_cursor)->data;
        GNMemoryHandle* handle = data->getMemoryHandle();
        if (data->isSwappedOut()) {
            ++swapped;
        } else if (!handle) {
            ++empty;
        } else if (GNMemoryIsLocked(handle)) {
            ++locked;
        } else if (writeBlock(_cursor)) {
            ++written;
            writtenSize += recordAt(_cursor)->length;
        }
        // Stopping here leaves the cursor on the block just examined, and the next call begins
        // with it.
        if (!PlatformMemory::needsRoom())
            break;
        _cursor = (_cursor + 1) % count;
        if (examined >= count)
            break;
    }
    _swappedSize += writtenSize;
    if (written > 0) {
        GNLog("SwapOut: Registered: %i.", count);
        GNLog("         Swapped:    %i.", swapped);
        GNLog("         Locked:     %i.", locked);
        GNLog("         Empty:      %i.", empty);
        GNLog("         Written:    %i (%i bytes).", written, writtenSize);
    }
}

// Swapping in comes first because readBlock refuses locked memory. Both steps share one hold of
// the mutex, so SwapOut on another thread cannot take the block in between; afterwards the lock
// makes it pass over.
void GNSwapFile::lockData(GNData* data)
{
    std::lock_guard<std::recursive_mutex> guard(_mutex);
    if (data->isSwappedOut())
        swapInLocked(data);
    if (GNMemoryHandle* handle = data->getMemoryHandle())
        GNMemoryLock(handle);
}

// Returns with the mutex held, which keeps other threads from swapping during the change. The same
// thread must call endChangingData; until then it may still use the other methods, as the mutex is
// recursive.
void GNSwapFile::beginChangingData(GNData* data)
{
    _mutex.lock();
    if (data->getSwapFile() == this && data->isSwappedOut())
        swapInLocked(data);
}

void GNSwapFile::endChangingData()
{
    _mutex.unlock();
}

void GNSwapFile::unlockData(GNData* data)
{
    std::lock_guard<std::recursive_mutex> guard(_mutex);
    if (GNMemoryHandle* handle = data->getMemoryHandle())
        GNMemoryUnlock(handle);
}

// --- State ---------------------------------------------------------------------------

int32_t GNSwapFile::getRegisteredCount()
{
    std::lock_guard<std::recursive_mutex> guard(_mutex);
    return _registered->getCount();
}

int32_t GNSwapFile::getSwappedOutCount()
{
    std::lock_guard<std::recursive_mutex> guard(_mutex);
    return _swappedOut->getCount();
}

int64_t GNSwapFile::getSwappedOutSize()
{
    std::lock_guard<std::recursive_mutex> guard(_mutex);
    return _swappedSize;
}

// Answers -1 both for a data that is not registered and for one whose bytes are in memory.
int64_t GNSwapFile::getFilePositionOfData(GNData* data)
{
    std::lock_guard<std::recursive_mutex> guard(_mutex);
    const int32_t index = indexOfData(data);
    return index < 0 ? -1 : recordAt(index)->position;
}
