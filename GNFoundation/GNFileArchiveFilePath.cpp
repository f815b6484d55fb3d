/*
 * Answers path operations on the entries of one archive. An operation typically takes the
 * archive's lock, calls resolve() to bring the path's state up to date and then asks the archive's
 * entry-level routines. The state lies in three fields: _posixPath is set while the path names no
 * known entry, otherwise _entry holds the number, and _resolvedPath remembers where that entry
 * was, so that a reused record is noticed. Opened files come from GNFileArchiveFile, which keeps
 * this path and changes its entry when written bytes are stored.
 */
#include "GNFoundation/GNFileArchiveFilePath.h"

#include "GNFoundation/GNData.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFileArchive.h"
#include "GNFoundation/GNFileArchiveFile.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLock.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNString.h"

GN_DEFINE_CLASS(GNFileArchiveFilePath, GNFilePath) { }
GNFileArchiveFilePath::~GNFileArchiveFilePath() = default;


namespace {

GNString* literal(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

// Holds an archive's lock for a scope; released on the way out of an
// exception too.
class ArchiveLock {
public:
    explicit ArchiveLock(GNFileArchive* archive)
        : _lock(archive->getLock())
    {
        // Operations nest: getDirectoryContent() holds the lock while pathFor() takes it again for
        // each child. The lock therefore has to let its own thread in more than once.
        _lock->lock();
    }
    ~ArchiveLock() { _lock->unlock(); }
    // A copy would unlock a second time for a single lock().
    ArchiveLock(const ArchiveLock&) = delete;
    ArchiveLock& operator=(const ArchiveLock&) = delete;

private:
    GNLock* _lock;
};

} // namespace

GNFileArchiveFilePath* GNFileArchiveFilePath::createWithArchiveAndPosixPath(GNFileArchive* archive,
    GNString* posixPath)
{
    GN_ASSERT_TEXT(archive, "fileArchive");
    GN_ASSERT_TEXT(posixPath && posixPath->getLength() > 0, "posixPath->getLength() > 0");
    GN_ASSERT_TEXT(posixPath->getCharacterAtIndex(0) == '/', "posixPath->getCharacterAtIndex(0) == '/'");
    GNOwned<GNFileArchiveFilePath> path = allocAndInit();
    path->_archive = archive;
    path->_posixPath = GNString::createWithString(posixPath);
    path->_entry = -1;
    // With a closed archive the path just stays unresolved; a later operation looks it up once the
    // archive is open.
    if (archive->isOpen()) {
        ArchiveLock lock(archive);
        path->resolve();
    }
    return path.autorelease();
}

GNFileArchiveFilePath* GNFileArchiveFilePath::createWithArchiveAndEntry(GNFileArchive* archive, int32_t entry)
{
    GN_ASSERT_TEXT(archive, "fileArchive");
    GNOwned<GNFileArchiveFilePath> path = allocAndInit();
    path->_archive = archive;
    path->_entry = entry;
    // The root needs no remembered path: its number is fixed at 0, and resolve() checks only
    // entries above 0 for reuse.
    if (archive->isOpen() && entry > 0) {
        ArchiveLock lock(archive);
        path->_resolvedPath = archive->getPathOfEntry(entry);
    }
    return path.autorelease();
}

void GNFileArchiveFilePath::releaseObjects()
{
    _archive.reset();
    _posixPath.reset();
    _resolvedPath.reset();
    GNFilePath::releaseObjects();
}

GNFileArchive* GNFileArchiveFilePath::getFileArchive()
{
    return _archive.get();
}

// A path at entry 7, remembered as "/a/b.wav", shows how this works. If another path deletes that
// file and record 7 now holds "/c.wav", the two strings differ, so _posixPath becomes "/a/b.wav"
// again and _entry becomes -1. The lookup that follows may then find the file under a new number,
// or leave the path unresolved.
void GNFileArchiveFilePath::resolve()
{
    if (!_archive->isOpen())
        return;
    if (!_posixPath && _entry > 0) {
        // Still the entry it was? Another path may have deleted it, or its
        // record may hold another file by now.
        bool live = _archive->isFileEntry(_entry) || _archive->isFolderEntry(_entry);
        if (live && _resolvedPath && _archive->getPathOfEntry(_entry)->isEqual(_resolvedPath))
            return;
        _posixPath = _resolvedPath ? _resolvedPath.get() : literal("/");
        _entry = -1;
    }
    // No string left to look up, as for the root, which skips the check above.
    if (!_posixPath)
        return;
    // The string begins with "/", so one shorter than two characters is the root itself and needs
    // no search.
    int32_t entry = _posixPath->getLength() < 2 ? 0 : _archive->findEntryForPath(_posixPath);
    // The string stays set, so the path counts as unresolved and the next operation tries again.
    if (entry < 0)
        return;
    _entry = entry;
    _resolvedPath = entry > 0 ? _archive->getPathOfEntry(entry) : nullptr;
    // Dropping the string is what marks the path as resolved; it goes last because the lookup
    // above still reads it.
    _posixPath.reset();
}

int32_t GNFileArchiveFilePath::getEntryNumber()
{
    ArchiveLock lock(_archive);
    resolve();
    return _posixPath ? -1 : _entry;
}

// Takes no lock itself: createDirectory() and the file's close() call it while they hold the
// archive's lock. The remembered path is renewed along with the number, or the next resolve()
// would take the new entry for a reused one.
void GNFileArchiveFilePath::setEntryNumber(int32_t entry)
{
    _entry = entry;
    _posixPath.reset();
    _resolvedPath = entry > 0 ? _archive->getPathOfEntry(entry) : nullptr;
}

bool GNFileArchiveFilePath::isResolved()
{
    // The root is entry 0 and counts as resolved, hence the test against 0 and not above it.
    return getEntryNumber() >= 0;
}

GNFileArchiveFilePath* GNFileArchiveFilePath::pathFor(GNString* posixPath)
{
    return createWithArchiveAndPosixPath(_archive, posixPath);
}

GNFileArchiveFilePath* GNFileArchiveFilePath::pathFor(int32_t entry)
{
    return createWithArchiveAndEntry(_archive, entry);
}

bool GNFileArchiveFilePath::refuseWhenReadOnly()
{
    if (!_archive->isReadOnly())
        return false;
    GNLog("Archive is readonly");
    return true;
}

// --- Questions ---------------------------------------------------------------------

bool GNFileArchiveFilePath::isEqual(GNObject* other)
{
    auto* path = dynamic_cast<GNFileArchiveFilePath*>(other);
    if (!path)
        return false;
    if (path == this)
        return true;
    ArchiveLock lock(_archive);
    resolve();
    if (_posixPath) {
        GNString* otherPath = path->getPosixPath();
        return otherPath && _posixPath->isEqual(otherPath);
    }
    // A number has a meaning only within its own archive, so the archives must match as well.
    return path->_archive == _archive && path->getEntryNumber() == _entry;
}

GNString* GNFileArchiveFilePath::getPosixPath()
{
    ArchiveLock lock(_archive);
    resolve();
    if (_posixPath)
        return GNString::createWithString(_posixPath);
    if (_entry == 0)
        return literal("/");
    // Once the archive is closed its table cannot be asked, and the string remembered at resolving
    // still answers.
    return _archive->isOpen() ? _archive->getPathOfEntry(_entry) : _resolvedPath.get();
}

bool GNFileArchiveFilePath::isFile()
{
    ArchiveLock lock(_archive);
    resolve();
    return !_posixPath && _entry > 0 && _archive->isOpen() && _archive->isFileEntry(_entry);
}

bool GNFileArchiveFilePath::isDirectory()
{
    ArchiveLock lock(_archive);
    resolve();
    return !_posixPath && _archive->isOpen() && _archive->isFolderEntry(_entry);
}

int64_t GNFileArchiveFilePath::getFileSize()
{
    ArchiveLock lock(_archive);
    resolve();
    return !_posixPath && _archive->isOpen() ? _archive->getSizeOfEntry(_entry) : 0;
}

GNDate* GNFileArchiveFilePath::getCreationDate()
{
    return getModificationDate();
}

GNDate* GNFileArchiveFilePath::getModificationDate()
{
    ArchiveLock lock(_archive);
    resolve();
    if (_posixPath || _entry <= 0 || !_archive->isOpen())
        return nullptr;
    return _archive->getModificationDateOfEntry(_entry);
}

bool GNFileArchiveFilePath::isLink()
{
    return false;
}

GNFilePath* GNFileArchiveFilePath::getLinkTarget()
{
    return nullptr;
}

GNList* GNFileArchiveFilePath::getDirectoryContent()
{
    ArchiveLock lock(_archive);
    resolve();
    GNList* content = GNList::create();
    if (_posixPath || !_archive->isOpen() || !_archive->isFolderEntry(_entry))
        return content;
    for (int32_t child : _archive->getLiveChildren(_entry))
        content->addObject(pathFor(child));
    return content;
}

GNFilePath* GNFileArchiveFilePath::getDirectory()
{
    ArchiveLock lock(_archive);
    resolve();
    if (_posixPath) {
        if (_posixPath->isEqualToCString("/"))
            return nullptr;
        GNString* up = _posixPath->getPathWithoutLastComponent();
        // Cutting the last component can leave an empty string, which pathFor() does not accept,
        // so it becomes "/".
        return pathFor(up->getLength() > 0 ? up : literal("/"));
    }
    if (_entry == 0 || !_archive->isOpen())
        return nullptr;
    return pathFor(_archive->getParentOfEntry(_entry));
}

GNFilePath* GNFileArchiveFilePath::getTopDirectory()
{
    // Entry 0 is the root of the archive, so the base's walk from folder to folder is not needed.
    return pathFor(0);
}

GNFilePath* GNFileArchiveFilePath::getPathToFileWithNameAndType(GNString* name, GNString* extension)
{
    if (!name || !isDirectory())
        return nullptr;
    // With "wav", "kick" becomes "kick.wav" and "Takewav" becomes "Takewav.wav", while "kick.wav"
    // stays as it is.
    if (extension && extension->getLength() > 0 && !nameEndsWithExtension(name, extension))
        name = GNString::createWithFormat("%@.%@", name, extension);
    return getPathToFileWithName(name);
}

GNFilePath* GNFileArchiveFilePath::getPathToFileWithName(GNString* name)
{
    GNString* posix = getPosixPath();
    if (!posix || !name)
        return nullptr;
    // The file need not exist: the new path is then unresolved and can be opened for writing to
    // make it.
    return pathFor(posix->getStringByAppendingPathComponent(name));
}

GNFilePath* GNFileArchiveFilePath::getPathForRelativePath(GNString* relativePath)
{
    // The base's walk, kept inside this archive: a ".." above the root gives
    // null, and the result is a path of this archive, never one on disk.
    GNFilePath* onDisk = GNFilePath::getPathForRelativePath(relativePath);
    GNString* posix = onDisk ? onDisk->getPosixPath() : nullptr;
    return posix ? pathFor(posix) : nullptr;
}

// --- Changes ---------------------------------------------------------------------------

bool GNFileArchiveFilePath::deleteFile()
{
    if (refuseWhenReadOnly())
        return false;
    ArchiveLock lock(_archive);
    resolve();
    // No live entry has this path, so there is nothing left to delete and that counts as success.
    if (_posixPath)
        return true;
    if (!_archive->isOpen() || !_archive->isFileEntry(_entry))
        return false;
    // Fetched before the entry is freed, because this string is what the path falls back on
    // afterwards.
    GNRef<GNString> old = _archive->getPathOfEntry(_entry);
    if (!_archive->freeEntry(_entry))
        return false;
    // Back to the unresolved state, so the same path object can later be written again and gets a
    // new entry.
    _posixPath = old;
    _entry = -1;
    return true;
}

bool GNFileArchiveFilePath::deleteDirectory()
{
    if (refuseWhenReadOnly())
        return false;
    ArchiveLock lock(_archive);
    resolve();
    if (_posixPath || !_archive->isOpen() || !_archive->isFolderEntry(_entry))
        return false;
    GNRef<GNString> old = _entry == 0 ? literal("/") : _archive->getPathOfEntry(_entry);
    if (!_archive->deleteFolder(_entry))
        return false;
    // Deleting the root only empties it, so a root path stays resolved at 0; any other folder is
    // gone and its path returns to its string.
    if (_entry != 0) {
        _posixPath = old;
        _entry = -1;
    }
    return true;
}

bool GNFileArchiveFilePath::createDirectory()
{
    if (refuseWhenReadOnly())
        return false;
    ArchiveLock lock(_archive);
    resolve();
    if (!_archive->isOpen())
        return false;
    // Already resolved: a folder is there and counts as success, a file in its place as failure.
    if (!_posixPath)
        return _archive->isFolderEntry(_entry);
    int32_t entry = _archive->createDirectoriesForPath(_posixPath);
    // Here 0 means failure, not the root; "/" was resolved above and does not get this far.
    if (entry == 0)
        return false;
    setEntryNumber(entry);
    return true;
}

bool GNFileArchiveFilePath::moveToRecycler()
{
    return false;
}

// --- Searching ------------------------------------------------------------------------

GNFilePath* GNFileArchiveFilePath::findFileNextTo(GNFilePath* other)
{
    GNString* otherPath = other ? other->getPosixPath() : nullptr;
    GNString* name = getLastPathComponent();
    if (!otherPath || !name || otherPath->getLength() == 0 || otherPath->getCharacterAtIndex(0) != '/')
        return nullptr;
    GNString* folder = otherPath->getPathWithoutLastComponent();
    // Only the text of the other path is used, so it may belong to a disk file. A path here ending
    // in "kick.wav" and another one at "/songs/a.txt" give "/songs/kick.wav", looked up in this
    // archive.
    GNFileArchiveFilePath* candidate
        = pathFor((folder->getLength() > 0 ? folder : literal("/"))->getStringByAppendingPathComponent(name));
    return candidate->isResolved() ? candidate : nullptr;
}

GNFilePath* GNFileArchiveFilePath::findFileWithNameAndType(GNString* name, GNObject* type)
{
    ArchiveLock lock(_archive);
    resolve();
    if (_posixPath || !_archive->isOpen())
        return nullptr;
    int32_t child = _archive->findChildWithNameAndType(_entry, name, type);
    return child > 0 ? pathFor(child) : nullptr;
}

GNList* GNFileArchiveFilePath::findFilesOfFileType(GNFileType* fileType)
{
    ArchiveLock lock(_archive);
    resolve();
    GNList* found = GNList::create();
    if (_posixPath || !_archive->isOpen() || !fileType)
        return found;
    GNList* extensions = fileType->getExtensions();
    // Looks at the direct children only, folders as well as files, and compares their name
    // extensions; the base's version also searches the folders below.
    for (int32_t child : _archive->getLiveChildren(_entry)) {
        if (extensions->containsObject(_archive->getNameOfEntry(child)->getPathExtension()))
            found->addObject(pathFor(child));
    }
    return found;
}

// --- Files ------------------------------------------------------------------------------

GNFile* GNFileArchiveFilePath::openFileForReading()
{
    ArchiveLock lock(_archive);
    resolve();
    if (_posixPath || !_archive->isOpen() || !_archive->isFileEntry(_entry))
        return nullptr;
    // A read-only table cannot change under a reader, so streaming by entry works. In a writable
    // archive the bytes could be replaced or moved while the file is open, so the reader gets its
    // own copy.
    if (_archive->isReadOnly())
        return GNFileArchiveFile::createStreaming(this);
    return GNFileArchiveFile::createInMemory(this, _archive->readFileData(_entry), false, false);
}

GNFile* GNFileArchiveFilePath::openFileForWriting()
{
    if (refuseWhenReadOnly())
        return nullptr;
    ArchiveLock lock(_archive);
    resolve();
    if (!_posixPath && _entry > 0 && !_archive->isFileEntry(_entry))
        return nullptr;
    // Starts from empty data and leaves the entry alone: the old bytes stay readable in the
    // archive until the file is closed.
    return GNFileArchiveFile::createInMemory(this, GNData::create(), true, false);
}

GNFile* GNFileArchiveFilePath::openFileForAppending()
{
    if (refuseWhenReadOnly())
        return nullptr;
    ArchiveLock lock(_archive);
    resolve();
    if (!_posixPath && _entry > 0 && !_archive->isFileEntry(_entry))
        return nullptr;
    // The present bytes are loaded first, since close() stores the whole content again and not
    // just the added end. An unresolved path starts empty.
    GNData* data = !_posixPath && _entry > 0 ? _archive->readFileData(_entry) : GNData::create();
    return GNFileArchiveFile::createInMemory(this, data, true, true);
}

int64_t GNFileArchiveFilePath::getMaximumFileSize()
{
    return 2000000000;
}
