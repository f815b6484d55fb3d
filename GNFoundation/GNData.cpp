/*
 * Holds a resizable run of bytes in a memory handle, or no handle at all when empty, and fills it
 * from raw memory, disk files, archive files, URLs, base64 text or a coder. Size changes go
 * through setLength, and the bytes are read or copied between lock and unlock. When a swap file is
 * attached, locking goes through it and SwapHold announces each change to it, since it may have
 * moved the bytes out. Resizing has to come before locking, because a locked handle refuses a new
 * size.
 */
#include "GNFoundation/GNData.h"

#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFile.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNLinuxFilePath.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNRuntime.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNSwapFile.h"
#include "GNFoundation/GNURL.h"
#include "Platform/PlatformFileSystem.h"
#include "Platform/PlatformHTTPClient.h"

#include <apr_base64.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

GN_DEFINE_CLASS(GNData, GNObject) { }

GNData* GNData::createWithBytes(const void* bytes, int64_t length)
{
    GN_ASSERT_TEXT(length >= 0, "byteSize >= 0");
    GN_ASSERT_TEXT(length == 0 || bytes, "bytes");
    GNData* data = GNData::create();
    data->setBytes(bytes, length);
    return data;
}

GNData* GNData::createWithLength(int64_t length)
{
    GN_ASSERT_TEXT(length >= 0, "byteSize >= 0");
    GNData* data = GNData::create();
    data->setLength(length);
    return data;
}

GNData* GNData::createWithData(GNData* data)
{
    // Null and empty sources both give a new empty data, never null, and skip bytes(), which would
    // log for a missing handle.
    if (!data || data->getLength() == 0)
        return createWithLength(0);
    data->lock();
    GNData* copy = createWithBytes(data->bytes(), data->getLength());
    data->unlock();
    return copy;
}

GNData* GNData::createWithContentsOfFilePath(GNFilePath* path)
{
    if (!path)
        return nullptr;
    // The owner releases the new object if reading fails; on success autorelease hands it over to
    // the caller.
    GNOwned<GNData> data = allocAndInit();
    if (!data->readFromFilePath(path))
        return nullptr;
    return data.autorelease();
}

GNData* GNData::createWithContentsOfURL(GNURL* url, GNString* userAgent, bool httpsOnly)
{
    if (!url || !url->getString())
        return nullptr;
    std::string address = url->getString()->getUTF8String();
    PlatformHTTPClient::Limits limits = PlatformHTTPClient::getDefaultLimits();
    limits.httpsOnly = httpsOnly;
    PlatformHTTPClient::Response response = PlatformHTTPClient::get(address,
        userAgent ? userAgent->getUTF8String() : std::string(), limits);
    if (!response.ok) {
        GNLog("InternetOpenUrl fails (LastError %d) for %s", static_cast<int>(response.status), address.c_str());
        GNLog("%s", response.error.c_str());
        return nullptr;
    }
    // An empty body counts as a failure and gives null, so a caller never gets a zero-length
    // download.
    if (response.body.empty())
        return nullptr;
    return createWithBytes(response.body.data(), static_cast<int64_t>(response.body.size()));
}

GNData* GNData::createWithBase64String(GNString* string)
{
    if (!string)
        return createWithLength(0);
    const char* text = string->getCString();
    // This is an upper bound with room for a NUL; the decoder's own count below decides the final
    // length. "TWE=" reserves 4 bytes and yields 2. Decoding stops at the first character outside
    // the base64 alphabet.
    int32_t maximum = apr_base64_decode_len(text);
    if (maximum <= 0)
        return createWithLength(0);
    std::string decoded(static_cast<size_t>(maximum), '\0');
    int length = apr_base64_decode_binary(reinterpret_cast<unsigned char*>(decoded.data()), text);
    return createWithBytes(decoded.data(), length > 0 ? length : 0);
}

GNData::~GNData()
{
    if (_memory)
        GNMemoryFree(_memory);
}

void GNData::releaseObjects()
{
    // The swap file has to forget this object before it goes away, or it would keep a registration
    // for a dead one.
    if (GNSwapFile* swapFile = getSwapFile())
        swapFile->unregisterData(this);
    GNObject::releaseObjects();
}

int64_t GNData::getLength() const
{
    // While the bytes are out the handle keeps a stand-in of 4 bytes.
    if (isSwappedOut())
        return _swappedLength.load(std::memory_order_relaxed);
    return _memory ? _memory->size : 0;
}

void GNData::markSwappedOut(int64_t length)
{
    // The length is stored before the flag is released, so a thread that loads the flag with
    // acquire order and finds it set also sees this length. In the other order getLength could
    // answer an old one.
    _swappedLength.store(length, std::memory_order_relaxed);
    _swappedOut.store(true, std::memory_order_release);
}

// Remembers the swap file found at the start, so the destructor ends the change on the same one.
// Holds nest: appendBytes keeps one while setLength takes its own, so begin and end must allow
// that on one thread.
GNData::SwapHold::SwapHold(GNData* data)
    : _swapFile(data->getSwapFile())
{
    if (_swapFile)
        _swapFile->beginChangingData(data);
}

GNData::SwapHold::~SwapHold()
{
    if (_swapFile)
        _swapFile->endChangingData();
}

void* GNData::bytes()
{
    // Empty data has no handle, so callers that may meet a length of 0 check the length before
    // asking for the pointer.
    if (!_memory) {
        GNLog("GNData::bytes(). Data object doesn't have alloced memory yet.");
        return nullptr;
    }
    return GNMemoryGetPointer(_memory);
}

const void* GNData::bytes() const
{
    return const_cast<GNData*>(this)->bytes();
}

// Each lock needs one unlock, with no size change between them. Without a swap file, empty data
// has nothing to lock and the call does nothing.
void GNData::lock()
{
    if (GNSwapFile* swapFile = getSwapFile())
        swapFile->lockData(this);
    else if (_memory)
        GNMemoryLock(_memory);
}

void GNData::unlock()
{
    if (GNSwapFile* swapFile = getSwapFile())
        swapFile->unlockData(this);
    else if (_memory)
        GNMemoryUnlock(_memory);
}

void GNData::setLength(int64_t length)
{
    GN_ASSERT_TEXT(length >= 0, "byteSize >= 0");
    SwapHold hold(this);
    if (_memory) {
        // Checked before anything changes, since resizing may move the block under a pointer that
        // the holder of the lock still uses.
        if (GNMemoryIsLocked(_memory)) {
            GNFatalError("GNData: Cannot change size while beeing locked.");
            return;
        }
        // A handle cannot hold 0 bytes: the data gives its handle up instead,
        // so that a file or a memory file can end up empty.
        if (length == 0) {
            GNMemoryFree(_memory);
            _memory = nullptr;
            return;
        }
        // Read before the resize, which changes the handle's size. Only the added tail is cleared:
        // growing from 10 to 16 bytes zeroes 6 bytes from offset 10, and shrinking clears none.
        const int64_t oldLength = _memory->size;
        GNMemorySetSize(_memory, length);
        if (length > oldLength)
            std::memset(static_cast<char*>(GNMemoryGetPointer(_memory)) + oldLength, 0,
                static_cast<size_t>(length - oldLength));
        return;
    }
    if (length == 0)
        return;
    _memory = GNAllocateMemoryWithSize(length);
    std::memset(GNMemoryGetPointer(_memory), 0, static_cast<size_t>(length));
}

void GNData::setBytes(const void* bytes, int64_t length)
{
    GN_ASSERT_TEXT(length >= 0, "byteSize >= 0");
    if (length == 0)
        return;
    GN_ASSERT_TEXT(bytes, "bytes");
    // Sizes the block before the lock below, as setLength refuses a locked handle.
    setLength(length);
    lock();
    std::memmove(this->bytes(), bytes, static_cast<size_t>(length));
    unlock();
}

void GNData::appendBytes(const void* someBytes, int64_t length)
{
    GN_ASSERT_TEXT(someBytes, "someBytes");
    if (length <= 0)
        return;
    // Covers everything from reading the old length to the final copy, so the swap file knows of
    // the whole change and not just the resize.
    SwapHold hold(this);
    const int64_t oldLength = getLength();
    // Bytes of this very data move when the block grows: keep their offset.
    const char* block = _memory ? static_cast<const char*>(GNMemoryGetPointer(_memory)) : nullptr;
    const char* source = static_cast<const char*>(someBytes);
    // Tells whether the source lies in this data's own block. Appending 3 bytes from offset 2 of
    // an 8-byte data gives offset 2, and after growth to 11 they are copied from the new start + 2
    // to start + 8.
    const bool inside = block && source >= block && source < block + oldLength;
    const int64_t offset = inside ? source - block : 0;
    setLength(oldLength + length);
    lock();
    char* start = static_cast<char*>(bytes());
    std::memmove(start + oldLength, inside ? start + offset : source, static_cast<size_t>(length));
    unlock();
}

void GNData::appendData(GNData* data)
{
    GN_ASSERT_TEXT(data, "data");
    if (data->getLength() == 0)
        return;
    // The source stays locked while this data grows, so the two must be different objects.
    data->lock();
    appendBytes(data->bytes(), data->getLength());
    data->unlock();
}

void GNData::setSwapEncoding(int32_t encoding)
{
    _swapEncoding = encoding;
}

void GNData::setImmutable()
{
    _mutable = false;
}

bool GNData::isMutable()
{
    return _mutable;
}

// The limit works out at 1610612729 bytes, whose encoded text with its NUL takes 2147483641
// characters and still fits an int. Beyond it the answer is null, while empty data gives the empty
// string.
GNString* GNData::getBase64String()
{
    const int64_t length = getLength();
    // apr-util counts in int: a larger buffer has no base64 form here.
    if (length == 0 || length > (INT_MAX / 4) * 3 - 4)
        return length == 0 ? GNString::getEmptyString() : nullptr;
    // Room for the text and its NUL: 3 bytes reserve 5 characters, of which 4 reach the string.
    std::string text(static_cast<size_t>(apr_base64_encode_len(static_cast<int>(length))), '\0');
    lock();
    int written = apr_base64_encode_binary(text.data(), static_cast<const unsigned char*>(bytes()),
        static_cast<int>(length));
    unlock();
    // The count includes the terminating NUL.
    return GNString::createWithCStringAndLength(text.data(), written > 0 ? written - 1 : 0);
}

GNData* GNData::readFromFilePath(GNFilePath* path)
{
    if (!path)
        return nullptr;
    // A file on disk is read with one read of the size it has when opened,
    // straight into this data's memory; a path inside an archive reads
    // through the file its path opens.
    if (auto* disk = dynamic_cast<GNLinuxFilePath*>(path)) {
        // A failed direct read can leave the data empty, which loses nothing only if it was empty
        // before.
        if (getLength() == 0 && !getSwapFile())
            return readFromDiskPath(disk) ? this : nullptr;
        // Contents to keep when the reading fails: read aside first.
        GNData* contents = GNData::create();
        if (!contents->readFromDiskPath(disk))
            return nullptr;
        setLength(0);
        appendData(contents);
        return this;
    }
    GNFile* file = path->openFileForReading();
    if (!file)
        return nullptr;
    GNData* contents = file->readDataToEnd();
    // Closed before the result is tested, so a failed read does not leave the file open.
    file->close();
    if (!contents)
        return nullptr;
    // The old contents go only once the new ones are in hand, so a failure above leaves them
    // untouched.
    setLength(0);
    appendData(contents);
    return this;
}

bool GNData::readFromDiskPath(GNLinuxFilePath* path)
{
    const std::string systemPath = path->getSystemPath();
    int error = 0;
    int64_t count = -1;
    const int fd = PlatformFileSystem::openToRead(systemPath, &count, &error);
    path->forgetCachedTests();
    if (fd < 0) {
        GNLog("Could not open file '%s' (Lasterror %d)", systemPath.c_str(), error);
        return false;
    }
    // An empty file skips the read, keeps a count of 0 and still succeeds.
    if (count > 0) {
        setLength(count);
        lock();
        // The count now becomes what was really read. If 100 bytes were measured and 60 read, the
        // data is trimmed to 60; a negative count empties it and makes the method answer false.
        count = PlatformFileSystem::read(fd, bytes(), count);
        unlock();
    }
    PlatformFileSystem::close(fd);
    // A file that shrank since it was measured keeps what was read; a failed
    // read leaves the data empty, as it was.
    setLength(std::max<int64_t>(count, 0));
    return count >= 0;
}

bool GNData::writeToFilePath(GNFilePath* path)
{
    return writeToFilePathAtomically(path, false);
}

bool GNData::writeToFilePathAtomically(GNFilePath* path, bool atomically)
{
    (void)atomically;
    // Both values of the flag take the same route: a disk file is written atomically and synced
    // either way.
    return writeToFilePathReaching(path, PlatformFileSystem::Synced);
}

bool GNData::writeToFilePathUnsynced(GNFilePath* path)
{
    return writeToFilePathReaching(path, PlatformFileSystem::Unsynced);
}

// The durability is a PlatformFileSystem::Durability passed as an int, and it matters only for
// disk paths; the route through GNFile ignores it.
bool GNData::writeToFilePathReaching(GNFilePath* path, int durability)
{
    GN_ASSERT_TEXT(path, "filePath != 0");
    if (auto* diskPath = dynamic_cast<GNLinuxFilePath*>(path)) {
        std::string target = diskPath->getSystemPath();
        int error = 0;
        lock();
        // The lock is held for the whole write to keep the bytes in place. Empty data passes null
        // with length 0.
        bool ok = PlatformFileSystem::writeFileAtomically(target, getLength() ? bytes() : nullptr, getLength(), &error,
            0666, PlatformFileSystem::Durability(durability));
        unlock();
        diskPath->forgetCachedTests();
        if (!ok)
            GNLog("Cannot write file '%s' (Lasterror %d)", target.c_str(), error);
        return ok;
    }
    // An archive stores the bytes when its file is closed, and raises when
    // it cannot: reported here as a failure.
    GNFile* file = path->openFileForWriting();
    if (!file)
        return false;
    // The file is closed even if this fails, and a raise from close turns a successful write into
    // false.
    bool ok = file->writeData(this);
    GN_DURING
        file->close();
    GN_HANDLER
        GNLog("Cannot write %s: %s", path->getPosixPath() ? path->getPosixPath()->getCString() : "",
            localException->getReason() ? localException->getReason()->getCString() : "");
        ok = false;
    GN_ENDHANDLER
    return ok;
}

// --- Binary coding ----------------------------------------------------------------

void GNData::encodeWithCoder(GNCoder* coder)
{
    GNObject::encodeWithCoder(coder);
    if (coder->isKeyedEncoder())
        return;
    // The order must match initWithCoder: the encoding, a 1 only if the encoding is not 0, the
    // length, then the bytes. Eight bytes without an encoding are stored as 0, 8 and the block.
    coder->encodeInt(_swapEncoding);
    lock();
    const int64_t length = getLength();
    if (length > INT32_MAX) {
        unlock();
        coder->setErrorMessage(GNString::createStaticWithConstCString("GNData: too long for an archive."));
        return;
    }
    void* bytes = length > 0 ? this->bytes() : nullptr;
    if (_swapEncoding != 0) {
        coder->encodeInt(1);
        // Swaps the data's own buffer in place, without a copy. The same call after encodeBytes
        // restores it, so the lock has to span both and no early return may come between them.
        GNSwapBuffer(bytes, static_cast<size_t>(length), _swapEncoding);
    }
    coder->encodeInt(static_cast<int32_t>(length));
    coder->encodeBytes(bytes, static_cast<int32_t>(length));
    if (_swapEncoding != 0)
        GNSwapBuffer(bytes, static_cast<size_t>(length), _swapEncoding);
    unlock();
}

void GNData::initWithCoder(GNCoder* coder)
{
    GNObject::initWithCoder(coder);
    if (coder->isKeyedDecoder())
        return;
    const int32_t encoding = coder->decodeInt();
    // The flag is present only after a non-zero encoding; reading it in other cases would take the
    // length for the flag.
    const int32_t swapped = encoding != 0 ? coder->decodeInt() : 0;
    const int32_t length = coder->decodeInt();
    // The block's own length decides how much is allocated, never the
    // number before it.
    int32_t stored = 0;
    // The block belongs to this method from here on, so each later path has to free it.
    void* block = coder->decodeBytesWithReturnedLength(&stored);
    if (!block)
        return;
    // The two lengths must agree: a stored 8 with a block of 6 bytes is refused. The data then
    // stays without contents and the coder carries the error.
    if (stored != length || length < 0 || encoding < 0 || encoding > 4) {
        GNFree(block);
        coder->setErrorMessage(GNString::createStaticWithConstCString("GNData: damaged length or encoding."));
        return;
    }
    if (encoding != 0 && swapped == 1)
        GNSwapBuffer(block, static_cast<size_t>(length), encoding);
    setBytes(block, length);
    GNFree(block);
    // Kept so that encoding this data again swaps it the same way; set last, so a refused block
    // leaves it unchanged.
    _swapEncoding = encoding;
}
