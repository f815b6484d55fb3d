#pragma once

#include "GNFoundation/GNObject.h"

#include <atomic>
#include <cstdint>

class GNFilePath;
class GNLinuxFilePath;
class GNString;
class GNSwapFile;
class GNURL;
struct GNMemoryHandle;

// The framework's byte buffer: file and archive contents, compressed blocks,
// downloaded documents, MIDI messages, large audio arrays. Its bytes live in a
// memory handle that counts locks; callers lock around every use of `bytes`,
// and a locked buffer cannot change its size. A new data holds no handle and
// no bytes, and is mutable. Lengths are 64-bit. One thread changes a data at a
// time; once filled, a data may be read from any thread. A data registered
// with a swap file may have its bytes written out while it is not locked:
// locking it, or changing its length, brings them back.
class GNData : public GNObject {
    GN_DECLARE_CLASS(GNData)
public:
    // Autoreleased. A null pointer with a positive length raises the
    // assertion exception ("bytes"), as does a negative length ("byteSize >= 0").
    static GNData* createWithBytes(const void* bytes, int64_t length);
    // Zero-filled; 0 gives an empty data without a handle.
    static GNData* createWithLength(int64_t length);
    static GNData* createWithData(GNData* data);
    // Null for a null path and for a file that cannot be read whole.
    static GNData* createWithContentsOfFilePath(GNFilePath* path);
    // Downloads the address through the platform's HTTP client (time-outs
    // and a size cap included); null, logged, for a failure, an error status
    // and an empty response. Blocks the calling thread for the transfer. With
    // httpsOnly nothing but https is fetched, redirects included.
    static GNData* createWithContentsOfURL(GNURL* url, GNString* userAgent, bool httpsOnly = false);
    // Decodes up to the first character outside the base64 alphabet.
    static GNData* createWithBase64String(GNString* string);

    ~GNData() override;

    // The length of the bytes, also while they are swapped out.
    int64_t getLength() const;
    // Null, with a log line, while the data holds no bytes. Only valid
    // between lock and unlock.
    void* bytes();
    const void* bytes() const;
    // Brings swapped-out bytes back first (file I/O on the calling thread).
    void lock();
    void unlock();

    // Grows with zeros or cuts; 0 gives up the bytes. A locked data cannot
    // change its size (a fatal error).
    virtual void setLength(int64_t length);
    // Replaces the contents with a copy; a length of 0 leaves them.
    void setBytes(const void* bytes, int64_t length);
    void appendBytes(const void* bytes, int64_t length);
    void appendData(GNData* data);

    // The kind of the elements, for archiving in big-endian order: 0 raw
    // bytes, 1 32-bit integers, 2 32-bit floats, 3 16-bit integers, 4 64-bit
    // floats (the codes of GNSwapBuffer).
    void setSwapEncoding(int32_t encoding);
    int32_t getSwapEncoding() const { return _swapEncoding; }

    // The flag is reported, not enforced.
    virtual void setImmutable();
    bool isMutable() override;

    // For the swap file, which writes unlocked bytes out to disk and reads
    // them back; it calls these under its own lock.
    GNMemoryHandle* getMemoryHandle() { return _memory; }
    void setSwapFile(GNSwapFile* swapFile) { _swapFile.store(swapFile, std::memory_order_release); }
    GNSwapFile* getSwapFile() const { return _swapFile.load(std::memory_order_acquire); }
    bool isRegisteredWithSwapFile() const { return getSwapFile() != nullptr; }
    // `length` is the length of the bytes written out.
    void markSwappedOut(int64_t length);
    void markSwappedIn() { _swappedOut.store(false, std::memory_order_release); }
    bool isSwappedOut() const { return _swappedOut.load(std::memory_order_acquire); }

    // RFC 4648 with "=" padding and no line breaks.
    GNString* getBase64String();

    // Replaces the contents with the file's; this data, or null when the file
    // cannot be read whole (the contents are then unchanged).
    GNData* readFromFilePath(GNFilePath* path);
    // A disk file is always replaced atomically: the bytes go to a new sibling
    // file, which is synced and renamed over the target, so that a failure
    // (logged and answered with false) leaves the old file as it was. An
    // empty data gives an empty file. Paths inside archives store the bytes
    // as the archive does. The flag is kept for callers; both forms are safe.
    bool writeToFilePath(GNFilePath* path);
    bool writeToFilePathAtomically(GNFilePath* path, bool atomically);
    // Replaces a disk file atomically as above but leaves the new file and
    // name in the system's page cache, unsynced: it survives a crash of the
    // program, not one of the machine. For saves repeated often, each series
    // ended by a synced one.
    bool writeToFilePathUnsynced(GNFilePath* path);

    // Binary coding: the swap encoding, the length and the bytes (big-endian
    // where the encoding says so).
    void initWithCoder(GNCoder* coder) override;
    void encodeWithCoder(GNCoder* coder) override;

protected:
    // A registered data leaves its swap file first.
    void releaseObjects() override;

private:
    // Reads a disk file into this empty data with one read of its size;
    // false (the data left empty) when it cannot be read.
    bool readFromDiskPath(GNLinuxFilePath* path);
    // `durability` is a PlatformFileSystem::Durability.
    bool writeToFilePathReaching(GNFilePath* path, int durability);
    // Around a length change of a registered data: brings swapped-out bytes
    // back and keeps the swap file from writing them out until it goes.
    class SwapHold {
    public:
        explicit SwapHold(GNData* data);
        ~SwapHold();
        SwapHold(const SwapHold&) = delete;
        SwapHold& operator=(const SwapHold&) = delete;

    private:
        GNSwapFile* _swapFile;
    };

    GNMemoryHandle* _memory = nullptr;
    int32_t _swapEncoding = 0;
    std::atomic<GNSwapFile*> _swapFile { nullptr };  // while registered; not retained
    std::atomic<bool> _swappedOut { false };
    std::atomic<int64_t> _swappedLength { 0 };  // the length written out, while swapped out
    bool _mutable = true;
};
