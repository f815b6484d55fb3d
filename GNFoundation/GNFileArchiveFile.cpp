/*
 * Gives access to one archive entry in two modes fixed at creation. A shared file keeps just its
 * own position and hands each read to the archive at that offset. The other mode leaves the work
 * to the GNFile base, which holds the bytes in memory, and close() stores them in the archive when
 * the file was opened for writing. In both modes the path object is the link to the archive: it is
 * resolved again under the archive's lock before a read or a store, and a store updates the entry
 * it points to.
 */
#include "GNFoundation/GNFileArchiveFile.h"

#include "GNFoundation/GNData.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFileArchive.h"
#include "GNFoundation/GNFileArchiveFilePath.h"
#include "GNFoundation/GNLock.h"
#include "GNFoundation/GNString.h"

#include <algorithm>

GN_DEFINE_CLASS(GNFileArchiveFile, GNFile) { }
GNFileArchiveFile::~GNFileArchiveFile() = default;


GNFileArchiveFile* GNFileArchiveFile::createStreaming(GNFileArchiveFilePath* path)
{
    GNOwned<GNFileArchiveFile> file = allocAndInit();
    file->_fileArchiveFilePath = path;
    file->_shared = true;
    file->_position = 0;
    return file.autorelease();
}

GNFileArchiveFile* GNFileArchiveFile::createInMemory(GNFileArchiveFilePath* path, GNData* data, bool writing,
    bool appending)
{
    GNOwned<GNFileArchiveFile> file = allocAndInit();
    file->_fileArchiveFilePath = path;
    file->_writing = writing;
    if (!writing)
        file->openDataForReading(data);
    else if (appending)
        file->openDataForAppending(data);
    else
        file->openDataForWriting(data);
    return file.autorelease();
}

void GNFileArchiveFile::releaseObjects()
{
    _fileArchiveFilePath.reset();
    GNFile::releaseObjects();
}

void GNFileArchiveFile::close()
{
    // A shared file has no handle of its own, and the archive's file must stay open for its other
    // readers.
    if (_shared)
        return;
    // The bytes are fetched with getMemoryData() further down, so the base's close has to leave
    // them in place.
    GNFile::close();
    if (!_writing || !_fileArchiveFilePath)
        return;
    // Stored once: closing again writes nothing more.
    _writing = false;
    GNFileArchive* archive = _fileArchiveFilePath->getFileArchive();
    GNLock* lock = archive->getLock();
    lock->lock();
    GN_DURING
        if (archive->isOpen()) {
            GNFileArchiveFilePath* path = _fileArchiveFilePath.get();
            // Another path may have created, moved or deleted the entry since this file was
            // opened, so the choice between a new entry and a replacement is made on the state of
            // now.
            path->resolve();
            GNData* data = GNData::createWithData(getMemoryData());
            if (path->_posixPath) {
                GNRef<GNString> posix = path->_posixPath;
                // A folder that cannot be made is a failure to store, not success.
                if (archive->createFileData(posix, data) <= 0)
                    GNException::raiseWithName("GNFileArchiveCannotWriteArchiveException");
                path->resolve();
            } else {
                // The bytes may land in another entry, and the path has to follow them there.
                path->setEntryNumber(archive->replaceFileData(path->_entry, data));
            }
        }
    GN_HANDLER
        lock->unlock();
        // Raised again only once the lock is free; otherwise the archive would stay locked for
        // everyone.
        localException->raise();
    GN_ENDHANDLER
    lock->unlock();
}

GNFilePath* GNFileArchiveFile::getFilePath()
{
    return _fileArchiveFilePath.get();
}

bool GNFileArchiveFile::readBytes(void* buffer, int64_t* length)
{
    if (!_shared)
        return GNFile::readBytes(buffer, length);
    GN_ASSERT_TEXT(length, "length");
    const int64_t requested = *length;
    GNFileArchive* archive = _fileArchiveFilePath->getFileArchive();
    GNLock* lock = archive->getLock();
    lock->lock();
    int64_t count = -1;
    GN_DURING
        int32_t entry = _fileArchiveFilePath->getEntryNumber();
        GN_ASSERT_TEXT(entry > 0, "_fileArchiveFilePath->_posixPath == 0");
        GN_ASSERT_TEXT(archive->isFileEntry(entry), "desc != 0");
        count = archive->readBytesOfEntry(entry, _position, buffer, requested);
    GN_HANDLER
        lock->unlock();
        localException->raise();
    GN_ENDHANDLER
    lock->unlock();
    // A failed read counts as zero bytes, so the position never moves backwards.
    if (count < 0)
        count = 0;
    _position += count;
    *length = count;
    // True only for a full read: asking for 100 bytes when 40 are left puts 40 in *length, moves
    // on by 40 and answers false.
    return count > 0 && count == requested;
}

void GNFileArchiveFile::synchronize()
{
    if (!_shared)
        GNFile::synchronize();
}

int64_t GNFileArchiveFile::getPosition()
{
    return _shared ? _position : GNFile::getPosition();
}

int64_t GNFileArchiveFile::seekToEnd()
{
    if (!_shared)
        return GNFile::seekToEnd();
    _position = _fileArchiveFilePath->getFileSize();
    return _position;
}

int64_t GNFileArchiveFile::setPosition(int64_t position)
{
    if (!_shared)
        return GNFile::setPosition(position);
    GN_ASSERT_TEXT(position >= 0, "offset >= 0");
    _position = position;
    return _position;
}
