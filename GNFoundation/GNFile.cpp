/*
 * Serves one set of stream operations from either a disk descriptor in _private or a locked GNData
 * in _data; whether _data is set decides which. Opening one kind closes and releases whatever was
 * open before, so the two are not in use together. A memory stream keeps its own position and
 * length, and its data may be longer than the stream until close or synchronize trims it. A disk
 * stream remembers its offset in _diskPosition to save seeks, and marks it unknown after a write
 * or a failure. The typed and whole-data methods are built on readBytes and writeBytes.
 */
#include "GNFoundation/GNFile.h"

#include "GNFoundation/GNData.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNLinuxFilePath.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNRuntime.h"
#include "GNFoundation/GNString.h"
#include "Platform/PlatformFileSystem.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

GN_DEFINE_CLASS(GNFile, GNObject) { }
GNFile::~GNFile() = default;


namespace {

// Step in which the data behind a memory file grows.
constexpr int64_t kMemoryBlock = 16384;

// Chosen by size rather than type, so float and double take the same route as the integers of
// their width. A type of any other size is left as it is.
template <typename T>
void swapValue(T* value)
{
    if constexpr (sizeof(T) == 2)
        GNSwapInt16(value);
    else if constexpr (sizeof(T) == 4)
        GNSwapInt32(value);
    else if constexpr (sizeof(T) == 8)
        GNSwapInt64(value);
}

// Turns the raising open methods into ones that answer null. Only "GNFileException" ends here;
// another exception is raised again and goes to the next outer frame. The flag is set after open
// has returned, so a file that failed to open is not handed out.
template <typename Make>
GNFile* createOpened(Make open)
{
    GNOwned<GNFile> file = GNFile::allocAndInit();
    bool opened = false;
    GN_DURING
        open(file.get());
        opened = true;
    GN_HANDLER
        if (!localException->hasName("GNFileException"))
            localException->raise();
    GN_ENDHANDLER
    return opened ? file.autorelease() : nullptr;
}

} // namespace

GNFile* GNFile::createForReadingAtPath(GNFilePath* path)
{
    return createOpened([path](GNFile* file) { file->openForReading(path); });
}

GNFile* GNFile::createForWritingAtPath(GNFilePath* path)
{
    return createOpened([path](GNFile* file) { file->openForWriting(path); });
}

GNFile* GNFile::createForAppendingAtPath(GNFilePath* path)
{
    return createOpened([path](GNFile* file) { file->openForAppending(path); });
}

void GNFile::releaseObjects()
{
    // The descriptor is closed and the data unlocked while this object still holds them; the base
    // class comes last.
    closeHandle();
    releaseData();
    _filePath.reset();
    GNObject::releaseObjects();
}

void GNFile::closeHandle()
{
    if (_private >= 0) {
        PlatformFileSystem::close(_private);
        // Marks the descriptor as gone, so a second call does nothing. Closing the same number
        // twice could hit a file opened in between.
        _private = -1;
    }
    _diskPosition = -1;
}

void GNFile::releaseData()
{
    // Unlocking needs the data alive, so it precedes the reset. The flag keeps locks paired: after
    // close the data is still attached but already unlocked.
    if (_data && _dataLocked)
        _data->unlock();
    _dataLocked = false;
    _data.reset();
}

// --- Opening ---------------------------------------------------------------------

void GNFile::openPath(GNFilePath* path, Mode mode)
{
    GN_ASSERT_TEXT(path, "filePath");
    auto* diskPath = dynamic_cast<GNLinuxFilePath*>(path);
    // Only disk paths reach the operating system: an archive path's string
    // names no file on disk.
    std::string systemPath = diskPath ? diskPath->getSystemPath() : std::string();
    // Stays in place for a path that is not a disk path, so the log reports such a path as a
    // missing file.
    int error = ENOENT;
    int fd = -1;
    if (diskPath) {
        switch (mode) {
        case Mode::Read:
            fd = PlatformFileSystem::open(systemPath, PlatformFileSystem::Read, false, false, &error);
            break;
        case Mode::Write:
            fd = PlatformFileSystem::open(systemPath, PlatformFileSystem::Write, true, true, &error);
            break;
        case Mode::Append:
            // Creates a missing file but keeps existing contents; the seek at the end of this
            // method moves to their end.
            fd = PlatformFileSystem::open(systemPath, PlatformFileSystem::ReadWrite, true, false, &error);
            break;
        }
        // Writing may make the file, and a failed open may find it gone:
        // what the path names may have changed. A read leaves it as it was.
        if (mode != Mode::Read || fd < 0)
            diskPath->forgetCachedTests();
    }
    if (fd < 0) {
        GNLog("Could not open file '%s' (Lasterror %d)", systemPath.c_str(), error);
        GNString* name = path->getPosixPath() ? path->getPosixPath()->getLastPathComponent() : nullptr;
        GNException::raiseWithFormat("GNFileException", "Cannot open %@.", name);
        return;
    }
    // Whatever was open before is given up only now that the new descriptor exists, so a failed
    // open leaves it untouched.
    closeHandle();
    releaseData();
    _private = fd;
    _filePath = path;
    // A file opened to read or written afresh stands at its start: the first
    // question for the position needs no seek.
    _diskPosition = 0;
    // A failed seek leaves -1, meaning unknown, and getPosition then asks the system.
    if (mode == Mode::Append)
        _diskPosition = std::max<int64_t>(-1, PlatformFileSystem::seek(_private, 0, SEEK_END));
}

void GNFile::openHandle(int fd, GNFilePath* path)
{
    // Also leaves _diskPosition at -1, which is right here: a descriptor opened elsewhere may
    // stand at any offset.
    closeHandle();
    releaseData();
    _private = fd;
    _filePath = path;
}

void GNFile::openForReading(GNFilePath* path)
{
    openPath(path, Mode::Read);
}

void GNFile::openForWriting(GNFilePath* path)
{
    openPath(path, Mode::Write);
}

void GNFile::openForAppending(GNFilePath* path)
{
    openPath(path, Mode::Append);
}

void GNFile::openData(GNData* data, int64_t position, int64_t length)
{
    GN_ASSERT_TEXT(data, "data != 0");
    data->retain();  // the data may be the one this file holds already
    closeHandle();
    releaseData();
    _data = data;
    data->release();
    _data->lock();
    _dataLocked = true;
    // The stream's length is kept apart from the data's own, which may grow beyond it while
    // writing.
    _memoryPosition = position;
    _memoryLength = length;
}

void GNFile::openDataForReading(GNData* data)
{
    // A null data counts as length 0 here, so that the assertion in openData reports it.
    openData(data, 0, data ? data->getLength() : 0);
}

void GNFile::openDataForWriting(GNData* data)
{
    // The stream starts empty, but the old bytes are not cleared. If 10 bytes are written over a
    // data of 100, close cuts it to 10.
    openData(data, 0, 0);
}

void GNFile::openDataForAppending(GNData* data)
{
    // Position and length both start at the end, so the first write extends the data.
    int64_t length = data ? data->getLength() : 0;
    openData(data, length, length);
}

// --- The stream -------------------------------------------------------------------

void GNFile::close()
{
    if (_data) {
        if (_dataLocked)
            _data->unlock();
        _dataLocked = false;
        // Cuts off the spare room left by writeBytes. The lock is released first, as before every
        // change of length in this code, and is not taken again.
        _data->setLength(_memoryLength);
        return;
    }
    closeHandle();
}

GNFilePath* GNFile::getFilePath()
{
    return _filePath.get();
}

bool GNFile::readBytes(void* buffer, int64_t* length)
{
    GN_ASSERT_TEXT(length, "length");
    GN_ASSERT_TEXT(*length >= 0, "*length >= 0");
    if (_data) {
        // setPosition accepts offsets past the end, so the difference can be negative: position
        // 150 in a length of 100 counts as nothing left.
        int64_t available = std::max<int64_t>(0, _memoryLength - _memoryPosition);
        int64_t count = std::min(*length, available);
        if (count <= 0) {
            *length = 0;
            return false;
        }
        // Checked only when there is something to copy, so a null buffer passes at the end of the
        // stream.
        GN_ASSERT_TEXT(buffer, "bytes");
        std::memcpy(buffer, static_cast<const char*>(_data->bytes()) + _memoryPosition, static_cast<size_t>(count));
        _memoryPosition += count;
        *length = count;
        return true;
    }
    if (_private < 0) {
        *length = 0;
        return false;
    }
    const int64_t requested = *length;
    int error = 0;
    int64_t count = PlatformFileSystem::read(_private, buffer, requested, &error);
    if (count < 0) {
        // A failed read may have moved the descriptor, so the remembered offset is dropped.
        _diskPosition = -1;
        GNLog("ReadFile failed (Lasterror %d)", error);
        *length = 0;
        return false;
    }
    // An unknown offset must stay -1; adding to it would make it look known.
    if (_diskPosition >= 0)
        _diskPosition += count;
    *length = count;
    // At the end of a file this answers false although *length bytes were delivered and the
    // position has advanced, so callers wanting the tail must look at *length.
    return count == requested;
}

bool GNFile::writeBytes(const void* buffer, int64_t length)
{
    GN_ASSERT_TEXT(length >= 0, "length >= 0");
    if (length == 0)
        return true;
    GN_ASSERT_TEXT(buffer, "bytes != 0");
    if (_data) {
        const int64_t end = _memoryPosition + length;
        if (end > _data->getLength()) {
            // Whole blocks, at least one beyond the need, so that streams of
            // small writes do not reallocate each time.
            if (_dataLocked)
                _data->unlock();
            // An end of 20000 gives 32768, and so does an end of exactly 16384. The surplus is not
            // part of the stream, whose end is _memoryLength.
            _data->setLength((end / kMemoryBlock + 1) * kMemoryBlock);
            _data->lock();
            _dataLocked = true;
        }
        // The address is asked for after any growth, since a longer data may lie elsewhere in
        // memory.
        std::memmove(static_cast<char*>(_data->bytes()) + _memoryPosition, buffer, static_cast<size_t>(length));
        _memoryPosition = end;
        // Overwriting in the middle must not shorten the stream: 10 bytes written at 20 in a
        // length of 100 leave it at 100.
        _memoryLength = std::max(_memoryLength, _memoryPosition);
        return true;
    }
    if (_private < 0)
        return false;
    // Dropped before the attempt, so success and failure alike make the next getPosition ask the
    // system.
    _diskPosition = -1;
    int error = 0;
    if (!PlatformFileSystem::write(_private, buffer, length, &error)) {
        GNLog("WriteFile failed (Lasterror %d)", error);
        return false;
    }
    return true;
}

void GNFile::synchronize()
{
    if (_data) {
        if (_dataLocked)
            _data->unlock();
        // Trims the data as close does, but locks it again so the stream stays usable. The spare
        // room is gone, so the next write past the end grows it anew.
        _data->setLength(_memoryLength);
        _data->lock();
        _dataLocked = true;
        return;
    }
    if (_private >= 0)
        PlatformFileSystem::sync(_private);
}

int64_t GNFile::getPosition()
{
    if (_data)
        return _memoryPosition;
    if (_private < 0)
        return 0;
    // The answer is also 0 for a closed file or a failed seek, so 0 alone does not prove the
    // stream is at its start.
    if (_diskPosition >= 0)
        return _diskPosition;
    int error = 0;
    int64_t position = PlatformFileSystem::seek(_private, 0, SEEK_CUR, &error);
    if (position < 0) {
        GNLog("SetFilePointer failed (Lasterror %d)", error);
        return 0;
    }
    _diskPosition = position;
    return position;
}

int64_t GNFile::seekToEnd()
{
    if (_data) {
        _memoryPosition = _memoryLength;
        return _memoryPosition;
    }
    if (_private < 0)
        return 0;
    int error = 0;
    int64_t position = PlatformFileSystem::seek(_private, 0, SEEK_END, &error);
    if (position < 0) {
        _diskPosition = -1;
        GNLog("SetFilePointer failed (Lasterror %d)", error);
        return 0;
    }
    // The seek doubles as the size query, and its result is remembered for the next getPosition.
    _diskPosition = position;
    return position;
}

int64_t GNFile::setPosition(int64_t offset)
{
    GN_ASSERT_TEXT(offset >= 0, "offset >= 0");
    if (_data) {
        // An offset past the end is taken as it is: reads there find nothing, and a write there
        // extends the length to its own end.
        _memoryPosition = offset;
        return _memoryPosition;
    }
    if (_private < 0)
        return 0;
    // An unknown offset of -1 cannot match, because offset is not negative.
    if (offset == _diskPosition)
        return offset;
    int error = 0;
    int64_t position = PlatformFileSystem::seek(_private, offset, SEEK_SET, &error);
    if (position < 0) {
        _diskPosition = -1;
        GNLog("SetFilePointer failed (Lasterror %d)", error);
        return 0;
    }
    _diskPosition = position;
    return position;
}

int GNFile::getHandle()
{
    return _data ? -1 : _private;
}

// --- Typed values --------------------------------------------------------------------

template <typename T>
bool GNFile::readSwapped(T* value, const char* condition)
{
    GN_ASSERT_TEXT(value, condition);
    // A value is read whole or not at all: a short read (a memory file answers
    // true for part of a value) leaves the caller's value and the position.
    const int64_t start = getPosition();
    T read {};
    int64_t length = sizeof(T);
    // Both tests are needed. With 3 bytes left, a 4-byte read from memory answers true with length
    // 3, and the position is then moved back by those 3.
    if (!readBytes(&read, &length) || length != int64_t(sizeof(T))) {
        if (length > 0)
            setPosition(start);
        return false;
    }
    if (_swapsBytes)
        swapValue(&read);
    *value = read;
    return true;
}

template <typename T>
bool GNFile::writeSwapped(T value)
{
    // Swaps the parameter, a copy, so the caller's value keeps its order. On a little-endian
    // machine the integer 1 goes out as the bytes 0, 0, 0, 1.
    if (_swapsBytes)
        swapValue(&value);
    return writeBytes(&value, sizeof(T));
}

bool GNFile::readChar(char* value)
{
    GN_ASSERT_TEXT(value, "c != 0");
    int64_t length = 1;
    // A single byte has no order to swap and cannot be read in part, so readSwapped is not needed.
    return readBytes(value, &length);
}

bool GNFile::readShort(int16_t* value)
{
    return readSwapped(value, "s != 0");
}

bool GNFile::readInt(int32_t* value)
{
    return readSwapped(value, "i != 0");
}

bool GNFile::readLongLong(int64_t* value)
{
    return readSwapped(value, "i != 0");
}

bool GNFile::readFloat(float* value)
{
    return readSwapped(value, "f != 0");
}

bool GNFile::readDouble(double* value)
{
    return readSwapped(value, "f != 0");
}

bool GNFile::writeChar(char value)
{
    return writeBytes(&value, 1);
}

bool GNFile::writeShort(int16_t value)
{
    return writeSwapped(value);
}

bool GNFile::writeInt(int32_t value)
{
    return writeSwapped(value);
}

bool GNFile::writeLongLong(int64_t value)
{
    return writeSwapped(value);
}

bool GNFile::writeFloat(float value)
{
    return writeSwapped(value);
}

bool GNFile::writeDouble(double value)
{
    return writeSwapped(value);
}

// --- Whole data ----------------------------------------------------------------------

GNData* GNFile::readDataOfLength(int64_t length)
{
    GN_ASSERT_TEXT(length >= 0, "length >= 0");
    if (length == 0)
        return GNData::createWithLength(0);
    GNData* data = GNData::createWithLength(length);
    data->lock();
    int64_t count = length;
    // Memory and disk differ on a short read. With 10 bytes left and 16 asked for, a memory file
    // yields a data of 10, while a disk file answers false and the result is null.
    bool ok = readBytes(data->bytes(), &count);
    data->unlock();
    if (!ok)
        return nullptr;
    // Trims to what was read, once the lock is released.
    data->setLength(count);
    return data;
}

GNData* GNFile::readDataToEnd()
{
    int64_t position = getPosition();
    int64_t end = seekToEnd();
    // Measuring moved the stream to its end, so the position must be put back before reading.
    setPosition(position);
    // Asking for exactly the rest lets a disk read count as complete: from 30 in a file of 100, 70
    // bytes. A position past the end gives 0 and so an empty data.
    return readDataOfLength(std::max<int64_t>(0, end - position));
}

bool GNFile::writeData(GNData* data)
{
    GN_ASSERT_TEXT(data, "data != 0");
    if (data->getLength() == 0)
        return true;
    // The lock is held for as long as writeBytes uses the address from bytes(), and is released
    // whether or not the write succeeded.
    data->lock();
    bool ok = writeBytes(data->bytes(), data->getLength());
    data->unlock();
    return ok;
}
