/*
 * Represents a place in the Linux file system as a path text with '/' separators and carries out
 * the questions and changes asked of it through PlatformFileSystem and PlatformShell. The text
 * comes either from initWithPosixPath or, on first need, from an archived dictionary; getPosixPath
 * settles which, and getSystemPath turns it into the string the platform calls take. One stat
 * answers both isFile and isDirectory, and the two answers are kept in the object, so code here
 * that changes the disk or the path must call forgetCachedTests afterwards. Drives and well-known
 * folders are made into paths by createWithSystemPath.
 */
#include "GNFoundation/GNLinuxFilePath.h"

#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDate.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "Platform/PlatformFileSystem.h"
#include "Platform/PlatformShell.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>

GN_DEFINE_CLASS(GNLinuxFilePath, GNFilePath) { }
GNLinuxFilePath::~GNLinuxFilePath() = default;


namespace {

GNString* literal(const char* text)
{
    return GNString::createStaticWithConstCString(text);
}

GNString* stringFromSystem(const std::string& path)
{
    return GNString::createWithBytesAndEncoding(path.data(), static_cast<int32_t>(path.size()),
        GNStringEncodingUTF8);
}

// Three permission bits as a rights number: 1 full control, 2 read and
// execute, 4 write, 8 read.
int32_t rightsOfBits(uint32_t bits)
{
    // Example: r-x is 5, which gives 2 for read with execute and 8 for read, so 10; rw- is 6 and
    // gives 4 + 8 = 12; rwx sets all four and gives 15.
    bool read = bits & 4;
    bool write = bits & 2;
    bool execute = bits & 1;
    return (read && write && execute ? 1 : 0) | (read && execute ? 2 : 0) | (write ? 4 : 0) | (read ? 8 : 0);
}

// The way back from rightsOfBits. Full control wins over the other bits, and read follows from 8
// or from 2, since 2 covers reading as well as executing. Example: 10 gives 4 + 1 = 5 (r-x), 12
// gives 4 + 2 = 6 (rw-), and 15 gives 7 at once.
uint32_t bitsOfRights(int32_t rights)
{
    if (rights & 1)
        return 7;
    uint32_t bits = 0;
    if (rights & (8 | 2))
        bits |= 4;
    if (rights & 4)
        bits |= 2;
    if (rights & 2)
        bits |= 1;
    return bits;
}

} // namespace

void GNLinuxFilePath::releaseObjects()
{
    _posixPath.reset();
    GNFilePath::releaseObjects();
}

// --- Class-wide --------------------------------------------------------------------

GNLinuxFilePath* GNLinuxFilePath::createWithSystemPath(const std::string& path)
{
    // The result is autoreleased, so a caller that keeps it must retain it. The path passes
    // through initWithPosixPath and gets the same separator treatment as any other.
    GNOwned<GNLinuxFilePath> result = allocAndInit();
    result->initWithPosixPath(stringFromSystem(path));
    return result.autorelease();
}

GNFilePath* GNLinuxFilePath::getTemporaryDirectory()
{
    return createWithSystemPath(PlatformFileSystem::getTemporaryDirectory());
}

GNFilePath* GNLinuxFilePath::getDocumentsDirectory()
{
    return createWithSystemPath(PlatformFileSystem::getDocumentsDirectory());
}

GNFilePath* GNLinuxFilePath::getHomeDirectory()
{
    return createWithSystemPath(PlatformFileSystem::getHomeDirectory());
}

GNFilePath* GNLinuxFilePath::getConfigurationDirectory()
{
    return createWithSystemPath(PlatformFileSystem::getConfigurationDirectory());
}

GNFilePath* GNLinuxFilePath::getStateDirectory()
{
    return createWithSystemPath(PlatformFileSystem::getStateDirectory());
}

GNFilePath* GNLinuxFilePath::getCacheDirectory()
{
    return createWithSystemPath(PlatformFileSystem::getCacheDirectory());
}

GNFilePath* GNLinuxFilePath::getDataDirectory()
{
    return createWithSystemPath(PlatformFileSystem::getDataDirectory());
}

GNFilePath* GNLinuxFilePath::getApplicationCacheDirectory()
{
    // The platform answers an empty string when it has no such folder. That becomes null here and
    // in the next two methods, so callers must check, whereas the getters above make a path from
    // whatever they get.
    std::string folder = PlatformFileSystem::getApplicationCacheDirectory();
    return folder.empty() ? nullptr : createWithSystemPath(folder);
}

GNFilePath* GNLinuxFilePath::getApplicationConfigurationDirectory()
{
    std::string folder = PlatformFileSystem::getApplicationConfigurationDirectory();
    return folder.empty() ? nullptr : createWithSystemPath(folder);
}

GNFilePath* GNLinuxFilePath::getApplicationStateDirectory()
{
    std::string folder = PlatformFileSystem::getApplicationStateDirectory();
    return folder.empty() ? nullptr : createWithSystemPath(folder);
}

// Sorts a mount into one kind, each a single bit so that a caller can test it against a mask; 0
// means a mount that is not to be shown as a drive. The type decides first, and the mount point
// matters just for disk types: vfat on /run/media/x/STICK gives 4, but on /boot/efi it gives 1. A
// type in none of the sets gives 32.
int32_t GNLinuxFilePath::getDriveKind(const std::string& type, const std::string& mountPoint)
{
    static const std::set<std::string> kPseudo = { "proc", "sysfs", "devtmpfs", "devpts", "cgroup", "cgroup2",
        "securityfs", "pstore", "bpf", "debugfs", "tracefs", "configfs", "fusectl", "mqueue", "hugetlbfs", "autofs",
        "binfmt_misc", "nsfs", "efivarfs", "rpc_pipefs", "selinuxfs", "ramfs_sys", "fuse.gvfsd-fuse", "fuse.portal" };
    static const std::set<std::string> kFixed = { "ext2", "ext3", "ext4", "xfs", "btrfs", "zfs", "f2fs", "jfs",
        "reiserfs", "overlay", "ntfs3", "fuseblk", "bcachefs" };
    static const std::set<std::string> kOptical = { "iso9660", "udf" };
    static const std::set<std::string> kNetwork = { "nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs", "sshfs",
        "9p", "afs", "ceph", "glusterfs" };
    static const std::set<std::string> kMemory = { "tmpfs", "ramfs" };
    static const std::set<std::string> kRemovable = { "vfat", "exfat", "msdos", "ntfs" };
    if (kPseudo.count(type))
        return 0;
    if (kOptical.count(type))
        return 2;
    if (kNetwork.count(type))
        return 8;
    if (kMemory.count(type))
        return 16;
    // The closing slash is part of the test, so /media itself or /mediafiles does not count as
    // lying under /media.
    const bool underMedia = mountPoint.rfind("/media/", 0) == 0 || mountPoint.rfind("/run/media/", 0) == 0;
    if (kRemovable.count(type))
        return underMedia ? 4 : 1;
    if (kFixed.count(type))
        return underMedia ? 4 : 1;
    return 32;
}

GNList* GNLinuxFilePath::getDrivePaths(int32_t typeMask)
{
    // Bit 64 asks for the short list of places to browse from instead of the mounts; the low six
    // bits choose kinds in both cases.
    if (typeMask & 64)
        return getBrowsingRoots(typeMask);
    GNList* drives = GNList::create();
    std::vector<PlatformMount> mounts = PlatformFileSystem::getMounts();
    // With no mount table to read, the file system top stands in for all drives, whatever kinds
    // were asked for.
    if (mounts.empty()) {
        drives->addObject(createWithSystemPath("/"));
        return drives;
    }
    std::set<std::string> seen;
    for (const PlatformMount& mount : mounts) {
        int32_t kind = getDriveKind(mount.type, mount.path);
        // The order of the tests matters: a mount of kind 0 is turned away before its path enters
        // the set, so a real file system mounted on the same point later, as over an autofs entry,
        // is still listed. Otherwise the first mount on a point decides its kind, even when the
        // mask then leaves it out.
        if (kind == 0 || mount.path.empty() || mount.path[0] != '/' || !seen.insert(mount.path).second)
            continue;
        // No kind bits at all means every kind. Example: a mask of 5 lists kinds 1 and 4, a mask
        // of 0 lists all kinds but 0.
        if ((typeMask & 0x3F) == 0 || (typeMask & kind))
            drives->addObject(createWithSystemPath(mount.path));
    }
    return drives;
}

GNList* GNLinuxFilePath::getBrowsingRoots(int32_t typeMask)
{
    // A disk's volumes on Linux: the user's home folder, the volumes the
    // desktop mounts under /media and /run/media, and the file system top.
    GNList* roots = GNList::create();
    // The home folder comes first and the top last, whatever the mask says; the mask filters just
    // the volumes between them.
    roots->addObject(getHomeDirectory());
    std::vector<std::string> volumes;
    std::set<std::string> seen;
    for (const PlatformMount& mount : PlatformFileSystem::getMounts()) {
        const bool underMedia = mount.path.rfind("/media/", 0) == 0 || mount.path.rfind("/run/media/", 0) == 0;
        // Here a mask without kind bits admits no volume, unlike in getDrivePaths: 64 alone gives
        // home and top, while 68 (64 + 4) adds an ext4 or vfat disk mounted under /media.
        if (!underMedia || !(getDriveKind(mount.type, mount.path) & typeMask & 0x3F))
            continue;
        if (seen.insert(mount.path).second)
            volumes.push_back(mount.path);
    }
    // The sort key is the last path component with A to Z lowered, so /media/x/Backup sorts as
    // "backup". Bytes outside ASCII stay as they are, which keeps UTF-8 sequences whole.
    auto nameOf = [](const std::string& path) {
        std::string name = path.substr(path.find_last_of('/') + 1);
        for (char& c : name)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return name;
    };
    // Stable, so volumes whose names are equal but for case keep the order of the mount table.
    std::stable_sort(volumes.begin(), volumes.end(),
        [&](const std::string& a, const std::string& b) { return nameOf(a) < nameOf(b); });
    for (const std::string& volume : volumes)
        roots->addObject(createWithSystemPath(volume));
    roots->addObject(createWithSystemPath("/"));
    return roots;
}

// --- The path ---------------------------------------------------------------------

GNFilePath* GNLinuxFilePath::initWithPosixPath(GNString* posixPath)
{
    // A null path is a caller's error. Backslashes become slashes, "a\b" turning into "a/b", so
    // the rest of the class need look for one separator.
    GN_ASSERT_TEXT(posixPath, "path != 0");
    _posixPath = GNString::createWithString(posixPath)->getStringByReplacingOccurrencesOfString(literal("\\"),
        literal("/"));
    // The dictionary and the cached tests describe the former path. Left in place,
    // getFilePathDictionary would go on answering with the old dictionary after a move.
    _filePathDictionary.reset();
    forgetCachedTests();
    return this;
}

void GNLinuxFilePath::initWithFilePathDictionary(GNDictionary* dictionary)
{
    // The path text is not read yet. It must be reset, because getPosixPath consults the
    // dictionary just while _posixPath is null, and an old text would hide the new one.
    _filePathDictionary = dictionary;
    _posixPath.reset();
    forgetCachedTests();
}

void GNLinuxFilePath::awakeFromCoder(GNObject* coder)
{
    GNFilePath::awakeFromCoder(coder);
    if (!_filePathDictionary)
        return;
    // A damaged archive may give the path's dictionary any object of its
    // graph, even the one that holds the path: kept, it would tie the graph
    // into a cycle that is never let go. Paths hold strings, data and numbers.
    auto isPlain = [](GNObject* object) {
        return dynamic_cast<GNString*>(object) || dynamic_cast<GNData*>(object) || dynamic_cast<GNNumber*>(object);
    };
    // The entries are copied into a fresh dictionary if the key is a string and the value is
    // plain; a null value fails the casts and is dropped too. The raw pointer stays good until the
    // last line puts the new dictionary in place of the one it points to, so the counts are
    // compared before that.
    GNDictionary* read = _filePathDictionary;
    GNDictionary* plain = GNDictionary::create();
    GNList* keys = read->getKeys();
    for (int32_t i = 0; i < keys->getCount(); ++i) {
        GNObject* key = keys->getObjectAtIndex(i);
        GNObject* value = read->getObjectForKey(key);
        if (dynamic_cast<GNString*>(key) && isPlain(value))
            plain->setObjectForKey(value, key);
    }
    if (plain->getCount() != read->getCount())
        GNLog("GNLinuxFilePath: the archived path dictionary holds %i entries other than strings, data and numbers; "
              "they are dropped.",
            read->getCount() - plain->getCount());
    _filePathDictionary = plain;
}

GNDictionary* GNLinuxFilePath::getFilePathDictionary()
{
    // Built on first request from the path text and then kept; without a path it is an empty
    // dictionary. The caller gets the held object itself, not a copy.
    if (!_filePathDictionary) {
        GNDictionary* dictionary = GNDictionary::create();
        if (GNString* posix = getPosixPath())
            dictionary->setObjectForKey(posix, literal("posixPath"));
        _filePathDictionary = dictionary;
    }
    return _filePathDictionary.get();
}

GNString* GNLinuxFilePath::getPosixPath()
{
    // Reads the text out of an archived dictionary once and keeps it, with the same change of
    // backslashes as in initWithPosixPath. If the entry is missing or not a string the answer is
    // null, so callers must be ready for a path without text.
    if (!_posixPath && _filePathDictionary) {
        auto* posix = dynamic_cast<GNString*>(_filePathDictionary->getObjectForKey(literal("posixPath")));
        if (posix)
            _posixPath = GNString::createWithString(posix)->getStringByReplacingOccurrencesOfString(literal("\\"),
                literal("/"));
    }
    return _posixPath.get();
}

std::string GNLinuxFilePath::getSystemPath()
{
    // A path without text gives an empty string, which statPath treats as a file that does not
    // exist.
    GNString* posix = getPosixPath();
    return posix ? posix->getUTF8String() : std::string();
}

void GNLinuxFilePath::forgetCachedTests()
{
    // -1 stands for not yet asked, 0 for no and 1 for yes.
    _isDirectoryCache = -1;
    _isFileCache = -1;
}

bool GNLinuxFilePath::isEqual(GNObject* other)
{
    if (other == this)
        return true;
    if (!getPosixPath())
        return other == nullptr;
    // Two paths are equal when their texts are; the disk is not asked, so a link and its target
    // differ.
    auto* path = dynamic_cast<GNLinuxFilePath*>(other);
    if (!path || !path->getPosixPath())
        return false;
    return getPosixPath()->isEqual(path->getPosixPath());
}

GNHash GNLinuxFilePath::getHash()
{
    // Taken from the same text isEqual compares, so equal paths have equal hashes. A successful
    // moveToDirectory changes the text and with it the hash, so a path must not be moved while it
    // serves as a key in a hashed collection.
    GNString* posix = getPosixPath();
    return posix ? posix->getHash() : GNObject::getHash();
}

// --- Questions --------------------------------------------------------------------

bool GNLinuxFilePath::statPath(PlatformFileInfo* info, int* error)
{
    // The common way to the disk for the questions below. It follows links, so they hear about the
    // target; isLink passes false instead to see the link itself. The error is meant to be read
    // after a false answer.
    std::string path = getSystemPath();
    if (path.empty()) {
        *error = ENOENT;
        return false;
    }
    return PlatformFileSystem::getInfo(path, info, true, error);
}

bool GNLinuxFilePath::isFile()
{
    // A known answer is given without asking the disk, so a change made by another program goes
    // unseen until forgetCachedTests. A failed stat stores nothing: a file that appears later is
    // found by the next call.
    if (_isFileCache >= 0)
        return _isFileCache == 1;
    if (_isDirectoryCache == 1)
        return false;
    PlatformFileInfo info;
    int error = 0;
    if (!statPath(&info, &error))
        return false;
    rememberKind(info);
    return _isFileCache == 1;
}

bool GNLinuxFilePath::isDirectory()
{
    if (_isDirectoryCache >= 0)
        return _isDirectoryCache == 1;
    PlatformFileInfo info;
    int error = 0;
    if (!statPath(&info, &error))
        return false;
    rememberKind(info);
    return _isDirectoryCache == 1;
}

void GNLinuxFilePath::rememberKind(const PlatformFileInfo& info)
{
    // Only a regular file (or a link to one) is a file: opening a pipe,
    // socket or device to read it as a document would wait or read forever.
    _isFileCache = info.isFile ? 1 : 0;
    // Both answers come from the same stat, so they cannot contradict each other; a pipe or device
    // gets 0 for both.
    _isDirectoryCache = info.isDirectory ? 1 : 0;
}

int64_t GNLinuxFilePath::getFileSize()
{
    PlatformFileInfo info;
    int error = 0;
    if (!statPath(&info, &error)) {
        GNLog("Cannot open file %s (Lasterror %d)", getSystemPath().c_str(), error);
        return 0;
    }
    // Folders count as 0, the same answer as a failed stat, which differs by its log line.
    return info.isDirectory ? 0 : info.size;
}

GNDate* GNLinuxFilePath::getCreationDate()
{
    PlatformFileInfo info;
    int error = 0;
    if (!statPath(&info, &error)) {
        GNLog("Cannot open file %s (Lasterror %d)", getSystemPath().c_str(), error);
        return nullptr;
    }
    // A negative creation time means it is not known, and the modification time stands in for it.
    return GNDate::createWithSecondsSince1970(
        static_cast<double>(info.creationTime >= 0 ? info.creationTime : info.modificationTime));
}

GNDate* GNLinuxFilePath::getModificationDate()
{
    PlatformFileInfo info;
    int error = 0;
    if (!statPath(&info, &error)) {
        GNLog("Cannot open file %s (Lasterror %d)", getSystemPath().c_str(), error);
        return nullptr;
    }
    return GNDate::createWithSecondsSince1970(static_cast<double>(info.modificationTime));
}

bool GNLinuxFilePath::setCreationDate(GNDate* date)
{
    return GNFilePath::setCreationDate(date);
}

bool GNLinuxFilePath::setModificationDate(GNDate* date)
{
    std::string path = getSystemPath();
    if (!date || path.empty())
        return GNFilePath::setModificationDate(date);
    // Opening for reading and writing is a trial: the descriptor is closed at once, and a path
    // that cannot be opened this way is left to the base class. The time is set afterwards by
    // path.
    int fd = PlatformFileSystem::open(path, PlatformFileSystem::ReadWrite, true, false);
    if (fd < 0)
        return GNFilePath::setModificationDate(date);
    PlatformFileSystem::close(fd);
    forgetCachedTests();
    // The fraction of a second is cut off by the cast: 1000.9 is stored as 1000.
    if (!PlatformFileSystem::setModificationTime(path, static_cast<int64_t>(date->getSecondsSince1970())))
        return GNFilePath::setModificationDate(date);
    return true;
}

bool GNLinuxFilePath::isLink()
{
    PlatformFileInfo info;
    return PlatformFileSystem::getInfo(getSystemPath(), &info, false) && info.isLink;
}

GNFilePath* GNLinuxFilePath::getLinkTarget()
{
    std::string target;
    // Fails for anything that is not a readable link, which gives null. One link is followed, so
    // the target may be a link itself.
    if (!PlatformFileSystem::readLink(getSystemPath(), &target))
        return nullptr;
    if (!target.empty() && target[0] == '/')
        return createWithSystemPath(target);
    // A relative target counts from the folder that holds the link, not from the process's working
    // directory: for /a/b/link with the target "c", the base is /a/b.
    GNFilePath* folder = getDirectory();
    return folder ? folder->getPathForRelativePath(stringFromSystem(target)) : nullptr;
}

GNList* GNLinuxFilePath::getDirectoryContent()
{
    // Null says that this is not a folder; an empty list can mean an empty folder or one that
    // could not be listed.
    if (!isDirectory())
        return nullptr;
    GNList* content = GNList::create();
    std::vector<std::string> names;
    if (!PlatformFileSystem::listDirectory(getSystemPath(), &names))
        return content;
    for (const std::string& name : names) {
        if (GNFilePath* entry = getPathToFileWithName(stringFromSystem(name)))
            content->addObject(entry);
    }
    return content;
}

GNFilePath* GNLinuxFilePath::getDirectory()
{
    GNString* posix = getPosixPath();
    // The file system top and a bare name without a slash have no folder above them.
    if (!posix || !posix->containsCharacter('/') || posix->isEqualToCString("/"))
        return nullptr;
    GNString* up = posix->getPathWithoutLastComponent();
    if (up->getLength() == 0)
        return nullptr;
    GNOwned<GNLinuxFilePath> folder = allocAndInit();
    folder->initWithPosixPath(up);
    // What stands above a component is taken to be a folder, so isDirectory on the result answers
    // true without a stat until forgetCachedTests is called.
    folder->_isDirectoryCache = 1;
    folder->_isFileCache = 0;
    return folder.autorelease();
}

GNFilePath* GNLinuxFilePath::getPathToFileWithNameAndType(GNString* name, GNString* extension)
{
    GNString* posix = getPosixPath();
    if (!posix || !name)
        return nullptr;
    // Joins the parts with one slash and one dot: "/a", "b" and "txt" give "/a/b.txt", and from
    // "/" the result starts with a single slash. An extension the name already ends with is not
    // added again, and an empty or null one adds no dot.
    GNOwned<GNString> text = GNString::allocAndInit();
    text->appendString(posix);
    if (!posix->hasSuffix(literal("/")))
        text->appendCString("/");
    text->appendString(name);
    if (extension && extension->getLength() > 0 && !nameEndsWithExtension(name, extension)) {
        text->appendCString(".");
        text->appendString(extension);
    }
    return GNFilePath::createWithPosixPath(text.get());
}

GNFilePath* GNLinuxFilePath::getPathToFileWithName(GNString* name)
{
    GNString* posix = getPosixPath();
    if (!posix)
        return nullptr;
    return GNFilePath::createWithPosixPath(posix->getStringByAppendingPathComponent(name));
}

// --- Changes -----------------------------------------------------------------------------

bool GNLinuxFilePath::deleteFile()
{
    int error = 0;
    bool ok = PlatformFileSystem::removeFile(getSystemPath(), &error);
    if (!ok)
        GNLog("deleteFile failed for file '%s' error %d", getSystemPath().c_str(), error);
    // Done after a failure as well, since the attempt shows that the kept answers may no longer
    // match the disk.
    forgetCachedTests();
    return ok;
}

bool GNLinuxFilePath::deleteDirectory()
{
    int error = 0;
    bool ok = PlatformFileSystem::removeDirectory(getSystemPath(), &error);
    if (!ok)
        GNLog("deleteFile failed for file '%s' error %d", getSystemPath().c_str(), error);
    forgetCachedTests();
    return ok;
}

bool GNLinuxFilePath::createDirectory()
{
    bool ok = PlatformFileSystem::createDirectory(getSystemPath());
    forgetCachedTests();
    return ok;
}

bool GNLinuxFilePath::moveToRecycler()
{
    // The path object goes on naming the old place, unlike after moveToDirectory.
    bool ok = PlatformShell::get()->moveToTrash(getSystemPath());
    forgetCachedTests();
    return ok;
}

GNLinuxFilePath* GNLinuxFilePath::targetInFolder(GNLinuxFilePath* destination)
{
    // The destination may be a folder or the full new name. Moving /a/x.txt to an existing folder
    // /b gives /b/x.txt; if /b is no folder, the target is /b itself.
    if (!destination->isDirectory())
        return destination;
    // The cast is unchecked: it relies on getPathToFileWithName giving a GNLinuxFilePath here.
    return static_cast<GNLinuxFilePath*>(destination->getPathToFileWithName(getLastPathComponent()));
}

bool GNLinuxFilePath::moveToDirectory(GNFilePath* destination)
{
    auto* disk = dynamic_cast<GNLinuxFilePath*>(destination);
    if (!disk)
        return GNFilePath::moveToDirectory(destination);
    // Worked out before the rename, because it needs this path's old last component. On success
    // this object takes on the target's path; on failure it keeps its own.
    GNLinuxFilePath* target = targetInFolder(disk);
    int error = 0;
    if (!PlatformFileSystem::rename(getSystemPath(), target->getSystemPath(), &error)) {
        // Another file system: the bytes are copied and the original deleted.
        if (error == EXDEV && isFile() && copyToDirectory(destination) && deleteFile()) {
            // Reached just when the copy and then the deletion succeeded, in that order, so the
            // original is not deleted before its copy is complete. If the deletion fails, the
            // answer is false and the copy stays at the target. Folders do not take this way, as
            // isFile turns them down.
            initWithPosixPath(target->getPosixPath());
            return true;
        }
        return false;
    }
    // The target may be the caller's own destination object, whose kept answers date from before
    // the move.
    target->forgetCachedTests();
    initWithPosixPath(target->getPosixPath());
    return true;
}

bool GNLinuxFilePath::copyToDirectory(GNFilePath* destination)
{
    auto* disk = dynamic_cast<GNLinuxFilePath*>(destination);
    if (!disk)
        return GNFilePath::copyToDirectory(destination);
    // Single files are copied, folders are refused. This path stays at the original, unlike after
    // a move.
    if (isDirectory())
        return false;
    GNLinuxFilePath* target = targetInFolder(disk);
    bool ok = PlatformFileSystem::copyFile(getSystemPath(), target->getSystemPath());
    target->forgetCachedTests();
    return ok;
}

GNFilePath* GNLinuxFilePath::findFileNextTo(GNFilePath* other)
{
    // Looks for this path's file name in the folder of the other: /a/x.png next to /b/page.txt
    // gives /b/x.png if something exists there, otherwise null.
    GNFilePath* folder = other ? other->getDirectory() : nullptr;
    GNFilePath* candidate = folder ? folder->getPathToFileWithName(getLastPathComponent()) : nullptr;
    auto* disk = dynamic_cast<GNLinuxFilePath*>(candidate);
    if (!disk || !PlatformFileSystem::exists(disk->getSystemPath()))
        return nullptr;
    return disk;
}

GNString* GNLinuxFilePath::getDisplayName()
{
    GNString* posix = getPosixPath();
    if (posix && posix->isEqualToCString("/"))
        return posix;
    return GNFilePath::getDisplayName();
}

// --- Attributes ----------------------------------------------------------------------------

GNDictionary* GNLinuxFilePath::getFileAttributes()
{
    if (!getPosixPath())
        return nullptr;
    PlatformFileInfo info;
    if (!PlatformFileSystem::getInfo(getSystemPath(), &info, true))
        return nullptr;
    GNDictionary* attributes = GNDictionary::create();
    // A leading dot in the name is what counts as hidden; no flag on the disk is read.
    bool hidden = getLastPathComponent()->hasPrefix(literal("."));
    attributes->setObjectForKey(GNNumber::createWithInt(hidden ? 1 : 0), literal("GNWindowsFileHidden"));
    GNString* owner = stringFromSystem(PlatformFileSystem::getUserName(info.owner));
    attributes->setObjectForKey(owner, literal("GNWindowsFileOwnerKey"));
    attributes->setObjectForKey(stringFromSystem(PlatformFileSystem::getGroupName(info.group)),
        literal("GNWindowsFileGroupKey"));
    GNDictionary* rights = GNDictionary::create();
    // The mode holds three bits each for owner, group and others. Example: 0754 gives the owner 7,
    // so 15, and Everyone 4, so 8; the group's 5 is not reported.
    rights->setObjectForKey(GNNumber::createWithInt(rightsOfBits((info.mode >> 6) & 7)), owner);
    rights->setObjectForKey(GNNumber::createWithInt(rightsOfBits(info.mode & 7)), literal("Everyone"));
    attributes->setObjectForKey(rights, literal("GNWindowsFileRightsKey"));
    return attributes;
}

bool GNLinuxFilePath::setFileAttributes(GNDictionary* attributes)
{
    // Group, owner and rights are applied one after the other, each entry being optional. A false
    // answer can therefore come after an earlier entry has already taken effect.
    if (!getPosixPath() || !attributes)
        return false;
    std::string path = getSystemPath();
    PlatformFileInfo info;
    if (!PlatformFileSystem::getInfo(path, &info, true))
        return false;
    if (auto* hidden = dynamic_cast<GNNumber*>(attributes->getObjectForKey(literal("GNWindowsFileHidden")))) {
        // Hiding is part of the name here: only the state the name has can be set.
        bool isHidden = getLastPathComponent()->hasPrefix(literal("."));
        if ((hidden->getIntValue() != 0) != isHidden)
            return false;
        if (attributes->getCount() == 1)
            return true;
    }
    if (auto* group = dynamic_cast<GNString*>(attributes->getObjectForKey(literal("GNWindowsFileGroupKey")))) {
        int64_t id = PlatformFileSystem::getGroupId(group->getUTF8String());
        // A name without an id is refused. Ownership is touched just when it really differs, so
        // attributes read from a file can be written back without the privilege a change of owner
        // needs. The -1 marks the half that stays.
        if (id < 0 || (id != info.group && !PlatformFileSystem::setOwner(path, -1, id)))
            return false;
    }
    if (auto* owner = dynamic_cast<GNString*>(attributes->getObjectForKey(literal("GNWindowsFileOwnerKey")))) {
        int64_t id = PlatformFileSystem::getUserId(owner->getUTF8String());
        if (id < 0 || (id != info.owner && !PlatformFileSystem::setOwner(path, id, -1)))
            return false;
        // The rights below are matched against the owner's name, which must be the new owner's if
        // it has just changed; with the old id, an entry under the new name would be refused.
        info.owner = static_cast<uint32_t>(id);
    }
    auto* rights = dynamic_cast<GNDictionary*>(attributes->getObjectForKey(literal("GNWindowsFileRightsKey")));
    if (!rights)
        return true;
    // Starts from the present mode, so whatever the dictionary does not name, the group's bits
    // among it, stays. Example: 0644 with Everyone at 0 becomes 0640, and with the owner at 10
    // (bits 5) then 0540.
    uint32_t mode = info.mode;
    GNString* ownerName = stringFromSystem(PlatformFileSystem::getUserName(info.owner));
    GNList* accounts = rights->getKeys();
    for (int32_t i = 0; accounts && i < accounts->getCount(); ++i) {
        auto* account = dynamic_cast<GNString*>(accounts->getObjectAtIndex(i));
        auto* number = dynamic_cast<GNNumber*>(rights->getObjectForKey(account));
        if (!account || !number)
            return false;
        uint32_t bits = bitsOfRights(number->getIntValue());
        if (account->isEqualToCString("Everyone"))
            mode = (mode & ~07u) | bits;
        else if (account->isEqual(ownerName))
            mode = (mode & ~0700u) | (bits << 6);
        else
            return false;  // only the owner and everyone have rights of their own here
    }
    // The mode is written once, after all accounts have been accepted, so an unknown account
    // leaves it unchanged.
    return PlatformFileSystem::setMode(path, mode);
}
