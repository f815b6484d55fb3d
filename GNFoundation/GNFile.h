#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>

class GNData;
class GNFilePath;

// The framework's one byte stream. It either wraps an operating-system file
// opened on a path, or works on a GNData in memory with the same operations,
// so that readers and writers of formats need not care where the bytes live.
// Typed values are written and read big-endian unless swapping is switched
// off (for the little-endian formats). Positions and lengths are 64-bit.
// A file has no lock: one user at a time.
class GNFile : public GNObject {
    GN_DECLARE_CLASS(GNFile)
public:
    ~GNFile() override;

    // Autoreleased and open, or null when the path cannot be opened (the
    // exception is caught here).
    static GNFile* createForReadingAtPath(GNFilePath* path);
    static GNFile* createForWritingAtPath(GNFilePath* path);
    static GNFile* createForAppendingAtPath(GNFilePath* path);

    // Open a disk file: reading needs an existing file; writing creates or
    // empties it; appending creates it or opens it for reading and writing
    // at its end. A failure logs "Could not open file '%s' (Lasterror %d)"
    // and raises "GNFileException" ("Cannot open %@."). A file opened again
    // closes what it had open first.
    void openForReading(GNFilePath* path);
    void openForWriting(GNFilePath* path);
    void openForAppending(GNFilePath* path);
    // Work on a data in memory, which stays locked while the file uses it.
    void openDataForReading(GNData* data);
    void openDataForWriting(GNData* data);
    void openDataForAppending(GNData* data);

    // A memory file hands its length back to its data (which stays attached).
    virtual void close();
    virtual GNFilePath* getFilePath();
    // Reads at most *length bytes and sets *length to the count read. A disk
    // file answers true only when the whole request was read; a memory file
    // answers true whenever at least one byte was left.
    virtual bool readBytes(void* buffer, int64_t* length);
    virtual bool writeBytes(const void* buffer, int64_t length);
    virtual void synchronize();
    virtual int64_t getPosition();
    virtual int64_t seekToEnd();
    virtual int64_t setPosition(int64_t offset);
    // The descriptor of a disk file, else -1.
    virtual int getHandle();

    void setSwapsBytes(bool swaps) { _swapsBytes = swaps; }
    bool getSwapsBytes() const { return _swapsBytes; }

    // Typed values: a read answers true only for the whole value, and leaves
    // the value and the position as they were otherwise; a write answers what
    // writeBytes answered.
    bool readChar(char* value);
    bool readShort(int16_t* value);
    bool readInt(int32_t* value);
    bool readLongLong(int64_t* value);
    bool readFloat(float* value);
    bool readDouble(double* value);
    bool writeChar(char value);
    bool writeShort(int16_t value);
    bool writeInt(int32_t value);
    bool writeLongLong(int64_t value);
    bool writeFloat(float value);
    bool writeDouble(double value);

    // Autoreleased; an empty data for 0, null when the read fails; otherwise
    // as long as what was read.
    GNData* readDataOfLength(int64_t length);
    GNData* readDataToEnd();
    // An empty data answers true without a write.
    bool writeData(GNData* data);

    static int64_t getPreferredCacheBlockSize() { return 16384; }
    static int64_t getPreferredBufferSize() { return 8192; }

protected:
    void releaseObjects() override;

    // Takes over a descriptor that a subclass opened itself (the swap file
    // makes its file exclusively), closing what was open before.
    void openHandle(int fd, GNFilePath* path);
    bool isMemoryFile() const { return _data.get() != nullptr; }
    // The data a memory file works on (null for a disk file).
    GNData* getMemoryData() { return _data.get(); }

private:
    enum class Mode { Read, Write, Append };
    void openPath(GNFilePath* path, Mode mode);
    void openData(GNData* data, int64_t position, int64_t length);
    void closeHandle();
    void releaseData();
    template <typename T>
    bool readSwapped(T* value, const char* condition);
    template <typename T>
    bool writeSwapped(T value);

    GNRef<GNData> _data;
    int _private = -1;
    // Where the descriptor stands, or -1 when unknown (after a write, a
    // failure or opening): a seek to it and the question need no system
    // call, so that readers stepping through a file seek only once.
    int64_t _diskPosition = -1;
    bool _swapsBytes = true;
    bool _dataLocked = false;
    GNRef<GNFilePath> _filePath;
    int64_t _memoryPosition = 0;
    int64_t _memoryLength = 0;
};
