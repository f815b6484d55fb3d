/*
 * Keeps a tree of files and folders inside one archive file, and reads, edits and compacts it.
 * Opening parses the header and records into _entries and checks the tree; lookups then scan that
 * table, where entry n sits at index n - 1, parents are entry numbers and 0 is the root, which has
 * no record. Edits write through _file and keep _entries and _archiveLength in step with it. An
 * editable archive puts each data area right behind its record; a compact one holds the records
 * first and the file data after them, and opens read-only.
 */
#include "GNFoundation/GNFileArchive.h"

#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDate.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFile.h"
#include "GNFoundation/GNFileArchiveFilePath.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNLinuxFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLock.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNString.h"
#include "Platform/PlatformFileSystem.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>

GN_DEFINE_CLASS(GNFileArchive, GNObject) { }
GNFileArchive::~GNFileArchive() = default;


namespace {

// Set in a record's sizeField to mark a folder, so the size of a file has to stay below 2^63.
constexpr uint64_t kFolderBit = uint64_t(1) << 63;
constexpr int64_t kCopyChunk = 65536;

// Replaces the clock for record times; 0 means not set, so the epoch itself cannot be chosen here.
// Both fixed times are shared by every archive in the process.
std::atomic<int64_t> gFixedTime { 0 };
// A record time written as it is, whatever the clock and the time zone
// (reproducible archives); -1 when none is set.
std::atomic<int64_t> gFixedRecordTime { -1 };

// Numbers in the archive are big-endian. Each byte is widened before the shift, because a byte of
// 0x80 or more shifted by 24 would overflow a signed int. Example: 00 00 02 2C gives 2 * 256 + 44
// = 556.
uint32_t readBig32(const uint8_t* bytes)
{
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | uint32_t(bytes[3]);
}

uint64_t readBig64(const uint8_t* bytes)
{
    return (uint64_t(readBig32(bytes)) << 32) | readBig32(bytes + 4);
}

void writeBig32(uint8_t* bytes, uint32_t value)
{
    bytes[0] = static_cast<uint8_t>(value >> 24);
    bytes[1] = static_cast<uint8_t>(value >> 16);
    bytes[2] = static_cast<uint8_t>(value >> 8);
    bytes[3] = static_cast<uint8_t>(value);
}

void writeBig64(uint8_t* bytes, uint64_t value)
{
    writeBig32(bytes, static_cast<uint32_t>(value >> 32));
    writeBig32(bytes + 4, static_cast<uint32_t>(value));
}

// Archive failures never go on with the state they found: when no frame
// catches and the uncaught-exception handler returns, the process ends.
[[noreturn]] void raiseFormat(const char* name)
{
    GNException::raiseWithName(name);
    GNTerminateAfterFatalError();
}

template <typename... Args>
[[noreturn]] void raiseWithReason(const char* name, const char* format, const Args&... args)
{
    GNException::raiseWithFormat(name, format, args...);
    GNTerminateAfterFatalError();
}

// Used once records are being read and one contradicts the file length, the tree or the naming
// rules; a refused header goes to raiseUnsupported instead.
[[noreturn]] void raiseCorrupted()
{
    raiseFormat("GNFileArchiveIsCorruptedException");
}

[[noreturn]] void raiseUnsupported()
{
    raiseFormat("GNFileArchiveFormatNotSupportedException");
}

// Seconds from 1970-01-01 00:00 local time to now: the modification time of
// a record.
int64_t secondsSinceLocal1970()
{
    // A fixed record time wins over both the fixed clock and the real one, and skips the time zone
    // step below.
    if (int64_t fixed = gFixedRecordTime.load(); fixed >= 0)
        return fixed;
    int64_t now = gFixedTime.load();
    if (now == 0)
        now = static_cast<int64_t>(time(nullptr));
    GNDate* reference = GNDate::createWithComponents(1970, 1, 1, 0, 0, 0);
    GN_ASSERT_TEXT(reference != nullptr, "reference != 0 && currentDate != 0");
    // Subtracting local 1970 turns the clock into local wall time. Where the zone is one hour
    // ahead of UTC the reference is -3600, so a clock of 1000 is stored as 4600.
    // getModificationDateOfEntry adds the same reference back.
    return now - static_cast<int64_t>(reference->getSecondsSince1970());
}

// Empty parts are dropped, so leading, trailing and doubled slashes do not matter: "/a//b/" gives
// "a" and "b". A null path gives an empty list, which callers treat as the root.
GNList* componentsOf(GNString* path)
{
    GNList* result = GNList::create();
    if (!path)
        return result;
    GNList* parts = path->getComponentsSeparatedByString(GNString::createStaticWithConstCString("/"));
    for (int32_t i = 0; i < parts->getCount(); ++i) {
        auto* part = static_cast<GNString*>(parts->getObjectAtIndex(i));
        if (part->getLength() > 0)
            result->addObject(part);
    }
    return result;
}

// Reads exactly `length` bytes at `position` of the file and puts its
// position back; false on a short read.
bool readAt(GNFile* file, int64_t position, void* buffer, int64_t length)
{
    int64_t previous = file->getPosition();
    file->setPosition(position);
    // readBytes takes the wanted length and hands back the length it read through the same
    // variable, so success alone does not prove a full read.
    int64_t count = length;
    bool ok = file->readBytes(buffer, &count) && count == length;
    file->setPosition(previous);
    return ok;
}

// Unlike readAt, this leaves the file position behind the written bytes. A seek that lands
// elsewhere fails before anything is written, so a record cannot overwrite a wrong place.
bool writeAt(GNFile* file, int64_t position, const void* buffer, int64_t length)
{
    if (file->setPosition(position) != position)
        return false;
    return file->writeBytes(buffer, length);
}

} // namespace

void GNFileArchive::initObject()
{
    GNObject::initObject();
    _lock = GNLock::allocAndInit();
}

// Also closes a file that is still open, so an archive may be released without a call to close().
void GNFileArchive::releaseObjects()
{
    if (_file) {
        _file->close();
        _file.reset();
    }
    _entries.clear();
    _lock.reset();
    GNObject::releaseObjects();
}

void GNFileArchive::setFixedTimeForTesting(int64_t secondsSince1970)
{
    gFixedTime.store(secondsSince1970);
}

// Negative values all become -1, the mark for "not set", while 0 is a real record time.
void GNFileArchive::setFixedRecordTime(int64_t recordTime)
{
    gFixedRecordTime.store(recordTime < 0 ? -1 : recordTime);
}

// --- Opening ---------------------------------------------------------------------

GNFileArchive* GNFileArchive::createWithFilePath(GNFilePath* path)
{
    GNOwned<GNFileArchive> archive = allocAndInit();
    // Carries the outcome out of the exception frame. Whatever openWithFilePath raises becomes a
    // null result here, and the archive is then dropped by its owner instead of being
    // autoreleased.
    bool opened = false;
    GN_DURING
        archive->openWithFilePath(path);
        opened = true;
    GN_HANDLER
        opened = false;
    GN_ENDHANDLER
    return opened ? archive.autorelease() : nullptr;
}

// Raises on failure, where createWithFilePath returns null. The object holds one file at a time,
// so opening again needs a close() first.
void GNFileArchive::openWithFilePath(GNFilePath* path)
{
    GN_ASSERT_TEXT(!_file, "_file == 0");
    GN_ASSERT_TEXT(path, "filePath");
    _readOnly = true;
    GNFile* file = path->openFileForReading();
    if (!file)
        raiseFormat("GNFileArchiveCannotOpenArchiveException");
    _file = file;
    _archiveLength = path->getFileSize();
    readHeaderAndTable();
}

// The given length, not one asked of the file, is the limit that the records and data areas are
// checked against. The header is expected at position 0 of the file.
void GNFileArchive::openWithFile(GNFile* file, int64_t length)
{
    GN_ASSERT_TEXT(!_file, "_file == 0");
    GN_ASSERT_TEXT(file, "file");
    _readOnly = true;
    _file = file;
    _archiveLength = length;
    readHeaderAndTable();
}

// An existing file with content is parsed and keeps its entries; a missing or empty one gets a new
// header. A compact archive opened this way still ends up read-only, because reading its header
// sets _readOnly again.
void GNFileArchive::openForWritingWithFilePath(GNFilePath* path)
{
    GN_ASSERT_TEXT(!_file, "_file == 0");
    GN_ASSERT_TEXT(path && !path->isDirectory(), "filePath->isDirectory() == NO");
    _readOnly = false;
    // Measured before the open below, which may create the file. A negative size counts as 0 and
    // so leads to a new header.
    _archiveLength = path->isFile() ? std::max<int64_t>(0, path->getFileSize()) : 0;
    // Read and write, created when missing: entries written are read back
    // through the same file.
    GNFile* file = path->openFileForAppending();
    if (!file)
        raiseFormat("GNFileArchiveCannotOpenArchiveException");
    _file = file;
    _file->setPosition(0);
    if (_archiveLength > 0) {
        readHeaderAndTable();
        return;
    }
    _headerLength = kHeaderLength;
    _version = 0;
    _compact = false;
    _entries.clear();
    // The first appended record therefore goes right behind the header.
    _archiveLength = kHeaderLength;
    // The bytes not named are zero, so the version, the compact flag and the entry count all start
    // at 0, matching the fields set above.
    uint8_t header[kHeaderLength] = { 'G', 'N', 'F', 'A' };
    writeBig32(header + 4, kHeaderLength);
    if (!writeAt(_file, 0, header, kHeaderLength))
        raiseFormat("GNFileArchiveCannotWriteArchiveException");
}

void GNFileArchive::close()
{
    // A reference of its own keeps the lock alive until it is unlocked. The same lock is held by
    // writeCompactedToFilePath, so the file cannot be closed in the middle of a compaction.
    GNRef<GNLock> lock = _lock;
    lock->lock();
    GN_DURING
        GN_ASSERT_TEXT(_file, "_file");
        _file->close();
        _file.reset();
        _entries.clear();
    GN_HANDLER
        lock->unlock();
        // Raised again only after the unlock; otherwise the next user of the lock would wait
        // forever.
        localException->raise();
    GN_ENDHANDLER
    lock->unlock();
}

bool GNFileArchive::isOpen()
{
    return _file.get() != nullptr;
}

bool GNFileArchive::isReadOnly()
{
    return _readOnly;
}

GNFilePath* GNFileArchive::getFilePath()
{
    return _file ? _file->getFilePath() : nullptr;
}

GNFilePath* GNFileArchive::getFilePathForPosixPath(GNString* posixPath)
{
    return GNFileArchiveFilePath::createWithArchiveAndPosixPath(this, posixPath);
}

GNFilePath* GNFileArchive::getRootFilePath()
{
    return GNFileArchiveFilePath::createWithArchiveAndEntry(this, 0);
}

// --- Reading the table --------------------------------------------------------------

void GNFileArchive::readHeaderAndTable()
{
    // Header layout: "GNFA" at 0, header length at 4, version at 8, compact flag at 12, entry
    // count at 16. Records follow from the header length on, and each one is checked before its
    // lengths are used to find the next.
    _entries.clear();
    uint8_t header[kHeaderLength];
    _file->setPosition(0);
    int64_t count = kHeaderLength;
    if (_archiveLength < kHeaderLength || !_file->readBytes(header, &count) || count < kHeaderLength)
        raiseUnsupported();
    if (std::memcmp(header, "GNFA", 4) != 0)
        raiseUnsupported();
    const uint32_t headerLength = readBig32(header + 4);
    // A longer header is accepted and its extra bytes are skipped, since the records start at the
    // stored length.
    if (headerLength < kHeaderLength)
        raiseUnsupported();
    _headerLength = static_cast<int32_t>(std::min<uint32_t>(headerLength, INT32_MAX));
    _version = static_cast<int32_t>(readBig32(header + 8));
    _compact = readBig32(header + 12) != 0;
    // Adding to a compact archive would need room between its records and its data, so it is never
    // editable, even when opened for writing.
    if (_compact)
        _readOnly = true;
    const uint32_t entryCount = readBig32(header + 16);
    // Each record takes at least its 556 bytes of the file: never reserve
    // more than the file can hold, whatever the header claims.
    _entries.reserve(std::min<int64_t>(entryCount, _archiveLength / kRecordLength + 1));
    int64_t position = headerLength;
    uint8_t record[kRecordLength];
    for (uint32_t i = 0; i < entryCount; ++i) {
        if (position > _archiveLength)
            raiseUnsupported();
        _file->setPosition(position);
        // Reset on every pass, because readBytes overwrites it with the length it read.
        int64_t length = kRecordLength;
        if (!_file->readBytes(record, &length) || length < kRecordLength)
            raiseCorrupted();
        Entry entry;
        // Record layout: record length at 0, reserved at 4, size at 8, data field at 16, two more
        // reserved words at 24 and 28, parent at 32, name from 36, time at 548. The name thus has
        // 512 bytes, or 256 UTF-16 units. writeRecord and writeCompactedTo must keep to the same
        // offsets.
        entry.recordLength = readBig32(record);
        entry.reserved = readBig32(record + 4);
        entry.sizeField = readBig64(record + 8);
        entry.dataField = readBig64(record + 16);
        entry.reservedA = readBig32(record + 24);
        entry.reservedB = readBig32(record + 28);
        entry.parent = readBig32(record + 32);
        for (int32_t u = 0; u < kNameUnits; ++u)
            entry.name[u] = static_cast<char16_t>((record[36 + 2 * u] << 8) | record[37 + 2 * u]);
        entry.modificationTime = static_cast<int64_t>(readBig64(record + 548));
        entry.recordPosition = position;
        // This also guarantees that position moves forward with each record.
        if (entry.recordLength < kRecordLength)
            raiseCorrupted();
        // Folders and freed entries hold no file content, so their size is not compared with any
        // data area.
        const bool liveFile = isLive(entry) && !isFolder(entry);
        const uint64_t available = static_cast<uint64_t>(_archiveLength);
        // dataField has two meanings: in a compact archive it is the file's absolute offset, in an
        // editable one it is the capacity of the area behind the record.
        if (_compact) {
            entry.dataPosition = liveFile ? static_cast<int64_t>(entry.dataField) : 0;
            // Compared by subtraction, because offset plus size could wrap around. With 1000 bytes
            // available, an offset of 900 and a size of 200, 200 > 100 is refused; the first test
            // keeps the subtraction from going below zero.
            if (liveFile && (entry.dataField > available || entry.sizeField > available - entry.dataField))
                raiseCorrupted();
            position += entry.recordLength;
        } else {
            // For a record at 100 with length 556 and an area of 1000, the data starts at 656 and
            // the next record at 1656. The area is stepped over for freed entries too, so their
            // dataField must stay intact.
            const uint64_t dataPosition = static_cast<uint64_t>(position) + entry.recordLength;
            if (dataPosition > available || entry.dataField > available - dataPosition)
                raiseCorrupted();
            // A file may be smaller than its area, as happens after a shorter replacement, but
            // never larger.
            if (liveFile && entry.sizeField > entry.dataField)
                raiseCorrupted();
            entry.dataPosition = static_cast<int64_t>(dataPosition);
            position = static_cast<int64_t>(dataPosition + entry.dataField);
        }
        // The name ends at the first zero unit or at the full field, so a name of the greatest
        // length has no terminator. An empty name leaves nameString null, which checkTable refuses
        // for a live entry.
        int32_t nameLength = 0;
        while (nameLength < kNameUnits && entry.name[nameLength] != 0)
            ++nameLength;
        if (nameLength > 0)
            entry.nameString = GNString::createWithCharacters(entry.name, nameLength);
        _entries.push_back(std::move(entry));
    }
    // Run only after the last record is read, since a parent may come later in the table than its
    // child.
    checkTable();
    // New records of an editable archive go right after the last area, over
    // whatever a damaged writer left behind.
    if (!_compact)
        _archiveLength = position;
}

// Parent links within the table, no cycles, bounded depth, names that stay
// one component, and (in a compact archive) file data behind the table with
// no two areas overlapping.
void GNFileArchive::checkTable()
{
    const int32_t count = getCountOfEntries();
    for (int32_t i = 0; i < count; ++i) {
        const Entry& entry = _entries[static_cast<size_t>(i)];
        // Parent 0 is the root and count is the last entry number, so both ends are allowed. Freed
        // entries are checked too, because the walks below index the table through their parent as
        // well.
        if (entry.parent > static_cast<uint32_t>(count) || entry.parent == static_cast<uint32_t>(i + 1))
            raiseCorrupted();
        if (isLive(entry) && !isValidEntryName(entry.nameString))
            raiseCorrupted();
    }
    // Depths, memoised: -1 unknown, -2 on the walk being made (a cycle).
    std::vector<int32_t> depth(static_cast<size_t>(count) + 1, -1);
    // The root has a known depth, which is where every sound walk stops.
    depth[0] = 0;
    std::vector<int32_t> walk;
    for (int32_t i = 1; i <= count; ++i) {
        int32_t at = i;
        walk.clear();
        // Climbs until it meets an entry whose depth is known or one marked by this same walk.
        // Each entry is marked once over all the walks, so the whole check takes time linear in
        // the table.
        while (depth[static_cast<size_t>(at)] == -1) {
            depth[static_cast<size_t>(at)] = -2;
            walk.push_back(at);
            at = static_cast<int32_t>(_entries[static_cast<size_t>(at - 1)].parent);
        }
        // If 1 has parent 2 and 2 has parent 1, the walk marks 1, then 2, and comes back to 1,
        // still marked -2.
        if (depth[static_cast<size_t>(at)] == -2)
            raiseCorrupted();
        int32_t d = depth[static_cast<size_t>(at)];
        // Depths are given out from the top down. For 3 under 2 under 1 under the root the walk
        // holds 3, 2, 1, and in reverse they get depths 3, 2 and 1.
        for (auto it = walk.rbegin(); it != walk.rend(); ++it) {
            if (++d > kMaximumDepth)
                raiseCorrupted();
            depth[static_cast<size_t>(*it)] = d;
        }
    }
    // In an editable archive each record starts where the previous area ends, so the reading loop
    // has already ruled out overlaps.
    if (!_compact)
        return;
    int64_t tableEnd = _headerLength;
    for (const Entry& entry : _entries)
        tableEnd = std::max<int64_t>(tableEnd, entry.recordPosition + entry.recordLength);
    std::vector<std::pair<uint64_t, uint64_t>> areas;
    for (const Entry& entry : _entries) {
        if (!isLive(entry) || isFolder(entry))
            continue;
        if (entry.dataField < static_cast<uint64_t>(tableEnd))
            raiseCorrupted();
        // The sum cannot wrap: readHeaderAndTable has already held it within the archive length.
        areas.emplace_back(entry.dataField, entry.dataField + entry.sizeField);
    }
    std::sort(areas.begin(), areas.end());
    // Once sorted by start, comparing neighbours is enough, because the first overlap stops the
    // check. Areas may touch: 100 to 200 followed by 200 to 250 passes, while a second start of
    // 199 does not.
    for (size_t i = 1; i < areas.size(); ++i) {
        if (areas[i].first < areas[i - 1].second)
            raiseCorrupted();
    }
}

// Guards both reading and writing. A separator, "." or ".." in a name would change the meaning of
// the path built from it, and a zero unit would cut the name short when it is read back.
bool GNFileArchive::isValidEntryName(GNString* name)
{
    if (!name || name->getLength() == 0 || name->getLength() > kNameUnits)
        return false;
    if (name->isEqualToCString(".") || name->isEqualToCString(".."))
        return false;
    return !name->containsUnicharacter('/') && !name->containsUnicharacter('\\') && name->getIndexOfUnicharacter(0) < 0;
}

// --- Entries ------------------------------------------------------------------------------

GNFileArchive::Entry* GNFileArchive::entryAt(int32_t entry)
{
    // Numbers start at 1, so the root and any number beyond the table give null. The pointer holds
    // only until _entries grows.
    if (entry < 1 || entry > getCountOfEntries())
        return nullptr;
    return &_entries[static_cast<size_t>(entry - 1)];
}

int64_t GNFileArchive::areaOf(const Entry& entry) const
{
    return static_cast<int64_t>(entry.recordLength) + static_cast<int64_t>(entry.dataField) - kRecordLength;
}

// Returns entry numbers in table order, as a list of their own, so callers such as deleteFolder
// can free entries while they go through it. Each call scans the whole table.
std::vector<int32_t> GNFileArchive::getLiveChildren(int32_t parent)
{
    std::vector<int32_t> children;
    for (int32_t i = 0; i < getCountOfEntries(); ++i) {
        const Entry& entry = _entries[static_cast<size_t>(i)];
        if (isLive(entry) && entry.parent == static_cast<uint32_t>(parent))
            children.push_back(i + 1);
    }
    return children;
}

bool GNFileArchive::isFileEntry(int32_t number)
{
    Entry* entry = entryAt(number);
    return entry && isLive(*entry) && !isFolder(*entry);
}

bool GNFileArchive::isFolderEntry(int32_t number)
{
    if (number == 0)
        return true;
    Entry* entry = entryAt(number);
    return entry && isFolder(*entry);
}

// Folders and freed entries give 0. The raw field of a folder must not get out, as its top bit
// would make the signed result negative.
int64_t GNFileArchive::getSizeOfEntry(int32_t number)
{
    return isFileEntry(number) ? static_cast<int64_t>(entryAt(number)->sizeField) : 0;
}

GNDate* GNFileArchive::getModificationDateOfEntry(int32_t number)
{
    Entry* entry = entryAt(number);
    if (!entry)
        return nullptr;
    GNDate* reference = GNDate::createWithComponents(1970, 1, 1, 0, 0, 0);
    return reference ? reference->createByAddingTimeInterval(static_cast<double>(entry->modificationTime)) : nullptr;
}

// Null means there is no such entry; an entry without a name gives the empty string.
GNString* GNFileArchive::getNameOfEntry(int32_t number)
{
    Entry* entry = entryAt(number);
    if (!entry)
        return nullptr;
    return entry->nameString ? entry->nameString.get() : GNString::getEmptyString();
}

// Here -1 is given for the root and for unknown numbers, while 0 means the entry lies directly in
// the root.
int32_t GNFileArchive::getParentOfEntry(int32_t number)
{
    Entry* entry = entryAt(number);
    return entry ? static_cast<int32_t>(entry->parent) : -1;
}

GNString* GNFileArchive::getPathOfEntry(int32_t number)
{
    GNList* names = GNList::create();
    // The table was checked for cycles, and every change keeps parents
    // above their children: the walk ends at the root.
    for (int32_t at = number; at > 0;) {
        Entry* entry = entryAt(at);
        if (!entry)
            break;
        // The walk goes from the entry up to the root, so each name is put in front: "c" inside
        // "b" at the top level gives "/b/c".
        names->insertObjectAtIndex(getNameOfEntry(at), 0);
        at = static_cast<int32_t>(entry->parent);
    }
    GNString* joined = GNString::createWithComponentsJoinedByString(names, GNString::createStaticWithConstCString("/"));
    return GNString::createWithFormat("/%@", joined);
}

// With two live children of the same name, the one earlier in the table is found.
int32_t GNFileArchive::findLiveChild(int32_t parent, GNString* name)
{
    for (int32_t i = 0; i < getCountOfEntries(); ++i) {
        const Entry& entry = _entries[static_cast<size_t>(i)];
        if (isLive(entry) && entry.parent == static_cast<uint32_t>(parent) && entry.nameString
            && entry.nameString->isEqual(name))
            return i + 1;
    }
    return -1;
}

// Returns 0 for the root and -1 when a component is missing, so callers have to test for a
// negative result rather than for zero.
int32_t GNFileArchive::findEntryForPath(GNString* posixPath)
{
    if (!posixPath || posixPath->getLength() < 2)
        return 0;
    GNList* components = componentsOf(posixPath);
    int32_t parent = 0;
    for (int32_t i = 0; i < components->getCount(); ++i) {
        parent = findLiveChild(parent, static_cast<GNString*>(components->getObjectAtIndex(i)));
        if (parent < 0)
            return -1;
    }
    return parent;
}

int32_t GNFileArchive::getDepthOfEntry(int32_t number)
{
    int32_t depth = 0;
    // The root has depth 0 and an entry directly in it depth 1. The bound ends the loop one step
    // past the maximum, which is enough for callers that compare against the limit.
    for (int32_t at = number; at > 0 && depth <= kMaximumDepth; ++depth) {
        Entry* entry = entryAt(at);
        if (!entry)
            break;
        at = static_cast<int32_t>(entry->parent);
    }
    return depth;
}

int32_t GNFileArchive::findChildWithNameAndType(int32_t parent, GNString* name, GNObject* type)
{
    if (!name)
        return -1;
    for (int32_t child : getLiveChildren(parent)) {
        const Entry& entry = _entries[static_cast<size_t>(child - 1)];
        if (isFolder(entry) || !entry.nameString || !entry.nameString->isEqual(name))
            continue;
        GNString* extension = entry.nameString->getPathExtension();
        // The name is compared whole, extension included, and the type is then matched against
        // that extension. "photo.png" is found with the type "png" but not with a null type, which
        // accepts only names without an extension.
        if (type ? (extension->getLength() > 0 && type->isEqual(extension)) : extension->getLength() == 0)
            return child;
    }
    return -1;
}

// --- Writing records ----------------------------------------------------------------------

void GNFileArchive::setName(Entry& entry, GNString* name)
{
    // Cleared in full, so a shorter name leaves no tail of the earlier one in the record.
    std::memset(entry.name, 0, sizeof entry.name);
    entry.nameString.reset();
    if (!name)
        return;
    int32_t length = std::min<int32_t>(name->getLength(), kNameUnits);
    std::memcpy(entry.name, name->getCharacters(), static_cast<size_t>(length) * sizeof(char16_t));
    // Keeps the stored string from following later changes to a mutable argument, which would make
    // it differ from the units copied above.
    entry.nameString = name->copyIfMutable();
}

// Puts the data directly behind the record, which suits the editable layout only. Every write
// renews the modification time, and callers need dataPosition to be current before they write the
// content.
bool GNFileArchive::writeRecord(Entry& entry)
{
    entry.modificationTime = secondsSinceLocal1970();
    entry.dataPosition = entry.recordPosition + entry.recordLength;
    uint8_t record[kRecordLength] = {};
    writeBig32(record, entry.recordLength);
    writeBig32(record + 4, entry.reserved);
    writeBig64(record + 8, entry.sizeField);
    writeBig64(record + 16, entry.dataField);
    writeBig32(record + 24, entry.reservedA);
    writeBig32(record + 28, entry.reservedB);
    writeBig32(record + 32, entry.parent);
    for (int32_t u = 0; u < kNameUnits; ++u) {
        record[36 + 2 * u] = static_cast<uint8_t>(entry.name[u] >> 8);
        record[37 + 2 * u] = static_cast<uint8_t>(entry.name[u]);
    }
    writeBig64(record + 548, static_cast<uint64_t>(entry.modificationTime));
    return writeAt(_file, entry.recordPosition, record, kRecordLength);
}

bool GNFileArchive::writeCount()
{
    // Taken from the size of _entries, so a new entry has to be in the table before this is
    // called.
    uint8_t count[4];
    writeBig32(count, static_cast<uint32_t>(_entries.size()));
    return writeAt(_file, 16, count, 4);
}

// Appends the entry at the end of the archive; its record and area are the
// caller's to write.
int32_t GNFileArchive::appendEntry(Entry&& entry)
{
    // _archiveLength is not moved here. Callers advance it after their writes succeed, so on
    // failure a pop_back is enough and the next append uses the same place. The push may move the
    // table, so references to entries must be fetched again afterwards.
    entry.recordPosition = _archiveLength;
    entry.dataPosition = entry.recordPosition + entry.recordLength;
    _entries.push_back(std::move(entry));
    return getCountOfEntries();
}

// Returns the entry number, or 0 on failure. The parent has to lie above the depth limit, or
// checkTable would refuse the archive the next time it is opened.
int32_t GNFileArchive::createFolder(int32_t parent, GNString* name)
{
    if (!isValidEntryName(name) || getDepthOfEntry(parent) >= kMaximumDepth) {
        GNLog("createDirectory failed, '%s' cannot be stored as a folder name", name ? name->getCString() : "");
        return 0;
    }
    int32_t number = 0;
    for (int32_t i = 0; i < getCountOfEntries() && number == 0; ++i) {
        const Entry& entry = _entries[static_cast<size_t>(i)];
        // Only a freed record without an area is reused, since a folder needs none. Freed records
        // that have an area are left for replaceFileData.
        if (entry.sizeField == 0 && entry.dataField == 0)
            number = i + 1;
    }
    bool appended = number == 0;
    if (appended) {
        Entry entry;
        number = appendEntry(std::move(entry));
    }
    Entry& entry = _entries[static_cast<size_t>(number - 1)];
    setName(entry, name);
    entry.parent = static_cast<uint32_t>(parent);
    entry.reserved = 0;
    entry.sizeField = kFolderBit;
    entry.dataField = 0;
    entry.reservedA = 0;
    entry.reservedB = 0;
    // The record goes first and the count after it: a failure leaves the
    // archive as it was.
    if (!writeRecord(entry) || (appended && !writeCount())) {
        GNLog("createDirectory failed in writing data, archive is damaged now");
        if (appended)
            _entries.pop_back();
        else
            entry.sizeField = 0;
        return 0;
    }
    if (appended)
        _archiveLength += kRecordLength;
    return number;
}

// Folders that exist are used as they are and missing ones are created on the way down. A result
// of 0 means failure, or a path without components; folders made before a failure stay.
int32_t GNFileArchive::createDirectoriesForPath(GNString* posixPath)
{
    GNList* components = componentsOf(posixPath);
    int32_t parent = 0;
    for (int32_t i = 0; i < components->getCount(); ++i) {
        auto* name = static_cast<GNString*>(components->getObjectAtIndex(i));
        int32_t child = findLiveChild(parent, name);
        if (child > 0 && !isFolderEntry(child)) {
            GNLog("createDirectory failed, subpath '%s' already exits as file", getPathOfEntry(child)->getCString());
            return 0;
        }
        if (child < 0)
            child = createFolder(parent, name);
        if (child <= 0)
            return 0;
        parent = child;
    }
    return parent;
}

int32_t GNFileArchive::createFileData(GNString* posixPath, GNData* data)
{
    GN_ASSERT_TEXT(data, "data");
    GNString* name = posixPath ? posixPath->getLastPathComponent() : nullptr;
    // A size of 0 is how a freed record is marked, so an empty file could not be told from a
    // deleted one.
    if (data->getLength() == 0)
        raiseWithReason("GNFileArchiveCannotWriteArchiveException",
            "Cannot store the empty file %@: an archive entry of length 0 reads as deleted.", posixPath);
    // This also stops a null path, whose name is null, before posixPath is used below. Bad content
    // and bad names raise, while a folder problem is logged and returns 0.
    if (!isValidEntryName(name))
        raiseWithReason("GNFileArchiveCannotWriteArchiveException",
            "Cannot store a file named %@ in an archive.", name);
    GNString* folder = posixPath->getPathWithoutLastComponent();
    int32_t parent = 0;
    if (folder->getLength() > 1) {
        parent = createDirectoriesForPath(folder);
        if (parent == 0) {
            GNLog("createFileData failed, can't create directory '%s'", folder->getCString());
            return 0;
        }
    }
    // The file itself takes one more level, so its parent must lie above the limit that checkTable
    // enforces.
    if (getDepthOfEntry(parent) >= kMaximumDepth) {
        GNLog("createFileData failed, can't create directory '%s'", folder->getCString());
        return 0;
    }
    const int64_t length = data->getLength();
    Entry fresh;
    setName(fresh, name);
    fresh.parent = static_cast<uint32_t>(parent);
    fresh.sizeField = static_cast<uint64_t>(length);
    // A new area is exactly as large as its content; spare room appears only when a shorter
    // replacement is written later.
    fresh.dataField = static_cast<uint64_t>(length);
    int32_t number = appendEntry(std::move(fresh));
    Entry& entry = _entries[static_cast<size_t>(number - 1)];
    // Held over the write, so that the pointer from bytes() stays usable until the content is in
    // the file.
    data->lock();
    bool ok = writeRecord(entry) && writeAt(_file, entry.dataPosition, data->bytes(), length);
    data->unlock();
    // The count last: a failure before it leaves the archive as it was.
    if (!ok || !writeCount()) {
        _entries.pop_back();
        raiseFormat("GNFileArchiveCannotWriteArchiveException");
    }
    _archiveLength += kRecordLength + length;
    return number;
}

// Returns the number of the entry that now holds the content, which may differ from the one passed
// in, so callers must go on with the result.
int32_t GNFileArchive::replaceFileData(int32_t number, GNData* data)
{
    GN_ASSERT_TEXT(number > 0 && number <= getCountOfEntries(),
        "fileNumber > 0 && fileNumber <= fileArchive->_header._countOfEntries");
    GN_ASSERT_TEXT(data, "data");
    const int64_t length = data->getLength();
    if (length == 0)
        raiseWithReason("GNFileArchiveCannotWriteArchiveException",
            "Cannot store the empty file %@: an archive entry of length 0 reads as deleted.", getPathOfEntry(number));
    int32_t chosen = number;
    bool appended = false;
    // Content that fits is written in place, and dataField keeps the old capacity. With an area of
    // 1000, 800 new bytes stay put and leave sizeField 800 and dataField 1000; 1200 bytes free
    // this entry and look for another.
    if (areaOf(_entries[static_cast<size_t>(number - 1)]) < length) {
        Entry& old = _entries[static_cast<size_t>(number - 1)];
        uint8_t zeros[8] = {};
        // Offset 8 is the size field, and clearing those eight bytes is what frees the record in
        // the file.
        if (!writeAt(_file, old.recordPosition + 8, zeros, 8))
            raiseFormat("GNFileArchiveCannotWriteArchiveException");
        old.sizeField = 0;
        chosen = 0;
        for (int32_t i = 0; i < getCountOfEntries() && chosen == 0; ++i) {
            const Entry& entry = _entries[static_cast<size_t>(i)];
            // The first freed area that is large enough is taken, not the best fitting one. A
            // dataField of 0 marks a folder's old record, which has no room for content.
            if (entry.sizeField == 0 && entry.dataField != 0 && areaOf(entry) >= length)
                chosen = i + 1;
        }
        if (chosen == 0) {
            Entry fresh;
            fresh.dataField = static_cast<uint64_t>(length);
            chosen = appendEntry(std::move(fresh));
            appended = true;
        }
        // Taken by value: appending may have moved the table.
        Entry& source = _entries[static_cast<size_t>(number - 1)];
        GNRef<GNString> name = source.nameString;
        uint32_t parent = source.parent;
        Entry& target = _entries[static_cast<size_t>(chosen - 1)];
        setName(target, name);
        target.parent = parent;
    }
    // Looked up again by number, as the entry may have been reused, appended or left where it was.
    Entry& entry = _entries[static_cast<size_t>(chosen - 1)];
    entry.reserved = 0;
    entry.sizeField = static_cast<uint64_t>(length);
    entry.reservedA = 0;
    entry.reservedB = 0;
    data->lock();
    bool ok = writeRecord(entry) && writeAt(_file, entry.dataPosition, data->bytes(), length);
    data->unlock();
    if (!ok || !writeCount()) {
        if (appended)
            _entries.pop_back();
        raiseFormat("GNFileArchiveCannotWriteArchiveException");
    }
    if (appended)
        _archiveLength += kRecordLength + length;
    return chosen;
}

GNData* GNFileArchive::readFileData(int32_t number)
{
    GN_ASSERT_TEXT(number > 0 && number <= getCountOfEntries(),
        "fileNumber > 0 && fileNumber <= fileArchive->_header._countOfEntries");
    GN_ASSERT_TEXT(isFileEntry(number), "::isFile(fileArchive, fileNumber) == YES");
    const Entry& entry = _entries[static_cast<size_t>(number - 1)];
    // For a record read from disk, sizeField was checked against the archive length on opening, so
    // a false size cannot cause an allocation larger than the archive.
    GNData* data = GNData::createWithLength(static_cast<int64_t>(entry.sizeField));
    data->lock();
    bool ok = readAt(_file, entry.dataPosition, data->bytes(), static_cast<int64_t>(entry.sizeField));
    data->unlock();
    if (!ok)
        raiseFormat("GNFileArchiveCannotReadArchiveException");
    return data;
}

// Returns the number of bytes read, 0 at or past the end, and -1 for bad arguments, for an entry
// that is not a file, or for a read that gave nothing.
int64_t GNFileArchive::readBytesOfEntry(int32_t number, int64_t offset, void* buffer, int64_t length)
{
    if (!isFileEntry(number) || offset < 0 || length < 0)
        return -1;
    const Entry& entry = _entries[static_cast<size_t>(number - 1)];
    const int64_t size = static_cast<int64_t>(entry.sizeField);
    if (offset >= size)
        return 0;
    // Cut to what the file still holds: with size 100, offset 90 and length 50, 10 bytes are read.
    // This keeps the read from running on into the next record.
    length = std::min(length, size - offset);
    int64_t previous = _file->getPosition();
    _file->setPosition(entry.dataPosition + offset);
    int64_t count = length;
    bool ok = _file->readBytes(buffer, &count);
    _file->setPosition(previous);
    // A read that failed after some bytes still reports those bytes.
    return ok || count > 0 ? count : -1;
}

// Clears only the size. The record and its dataField stay, so the reader can still step over the
// area and a later write can use it again. Freeing an entry twice returns false.
bool GNFileArchive::freeEntry(int32_t number)
{
    Entry* entry = entryAt(number);
    if (!entry || entry->sizeField == 0)
        return false;
    uint8_t zeros[8] = {};
    if (!writeAt(_file, entry->recordPosition + 8, zeros, 8))
        return false;
    // Changed only after the write has succeeded, so memory does not report an entry as freed that
    // the file still holds.
    entry->sizeField = 0;
    return true;
}

// Children go before their folder, so a failure part way leaves the rest still reachable; what was
// freed before it stays freed. Number 0 empties the whole archive, and the root has no record to
// free.
bool GNFileArchive::deleteFolder(int32_t number)
{
    if (!isFolderEntry(number))
        return false;
    // The depth of folders is bounded, and so is this recursion.
    for (int32_t child : getLiveChildren(number)) {
        bool ok = isFolderEntry(child) ? deleteFolder(child) : freeEntry(child);
        if (!ok)
            return false;
    }
    return number == 0 || freeEntry(number);
}

// --- Compaction ----------------------------------------------------------------------------

bool GNFileArchive::writeCompactedToFilePath(GNFilePath* path)
{
    if (!path)
        return false;
    // Other kinds of path get null here and are written directly, without the temporary file and
    // the rename.
    auto* disk = dynamic_cast<GNLinuxFilePath*>(path);
    // A disk file is replaced whole: the archive is written beside it and
    // renamed over it once complete.
    std::string temporary = disk ? PlatformFileSystem::makeUniqueSibling(disk->getSystemPath()) : std::string();
    if (disk && temporary.empty()) {
        GNLog("Cannot write file '%s'", disk->getSystemPath().c_str());
        return false;
    }
    GNFilePath* target = disk ? GNFilePath::createWithPosixPath(
                                    GNString::createWithBytesAndEncoding(temporary.data(),
                                        static_cast<int32_t>(temporary.size()), GNStringEncodingUTF8))
                              : path;
    GNFile* output = target->openFileForWriting();
    if (!output) {
        if (disk)
            PlatformFileSystem::removeFile(temporary);
        return false;
    }
    GNRef<GNLock> lock = _lock;
    lock->lock();
    bool ok = false;
    // Any exception during the copy becomes a plain failure, so the unlock, the close and the
    // removal of the temporary file below still take place.
    GN_DURING
        ok = _file && writeCompactedTo(output);
    GN_HANDLER
        ok = false;
    GN_ENDHANDLER
    lock->unlock();
    // Done before the rename, so that the new content is flushed before it takes the place of the
    // old file.
    if (ok)
        output->synchronize();
    output->close();
    if (disk) {
        if (ok)
            ok = PlatformFileSystem::rename(temporary, disk->getSystemPath());
        if (!ok)
            PlatformFileSystem::removeFile(temporary);
        disk->forgetCachedTests();
    }
    if (!ok)
        GNLog("Cannot write the compacted archive %s", path->getPosixPath() ? path->getPosixPath()->getCString() : "");
    return ok;
}

bool GNFileArchive::writeCompactedTo(GNFile* output)
{
    // Pre-order: each folder followed at once by its own children. Only what
    // the root reaches is written, so the count matches the records.
    std::vector<int32_t> order;
    // An explicit stack: each level holds the children of one folder, and next holds the position
    // reached in that list.
    std::vector<std::vector<int32_t>> stack;
    stack.push_back(getLiveChildren(0));
    std::vector<size_t> next { 0 };
    while (!stack.empty()) {
        if (next.back() >= stack.back().size()) {
            stack.pop_back();
            next.pop_back();
            continue;
        }
        int32_t child = stack.back()[next.back()++];
        order.push_back(child);
        if (isFolderEntry(child)) {
            stack.push_back(getLiveChildren(child));
            next.push_back(0);
        }
    }
    // Maps old numbers to new ones. With file 2 and folder 5 in the root and file 3 in folder 5,
    // the order is 2, 5, 3 and the new numbers are 1, 2, 3, so the parent of old 3 changes from 5
    // to 2. Index 0 stays 0, which keeps the root as it is.
    std::vector<uint32_t> newNumber(_entries.size() + 1, 0);
    for (size_t i = 0; i < order.size(); ++i)
        newNumber[static_cast<size_t>(order[i])] = static_cast<uint32_t>(i + 1);
    const uint32_t count = static_cast<uint32_t>(order.size());
    uint8_t header[kHeaderLength] = { 'G', 'N', 'F', 'A' };
    writeBig32(header + 4, kHeaderLength);
    writeBig32(header + 8, 0);
    writeBig32(header + 12, 1);
    writeBig32(header + 16, count);
    if (!output->writeBytes(header, kHeaderLength))
        return false;
    // The data begins where the table ends; three entries take 3 * 556 = 1668 bytes after the
    // header. Offsets are given out before any content is written, so the copying loop below must
    // go through the files in the same order.
    uint64_t dataPosition = kHeaderLength + uint64_t(kRecordLength) * count;
    for (int32_t number : order) {
        const Entry& source = _entries[static_cast<size_t>(number - 1)];
        uint8_t record[kRecordLength] = {};
        writeBig32(record, kRecordLength);
        if (isFolder(source)) {
            // The low bits carry the number of live children beside the folder mark, and the data
            // field stays 0.
            writeBig64(record + 8, kFolderBit | getLiveChildren(number).size());
        } else {
            writeBig64(record + 8, source.sizeField);
            writeBig64(record + 16, dataPosition);
            dataPosition += source.sizeField;
        }
        writeBig32(record + 24, source.reservedA);
        writeBig32(record + 28, source.reservedB);
        writeBig32(record + 32, newNumber[source.parent]);
        for (int32_t u = 0; u < kNameUnits; ++u) {
            record[36 + 2 * u] = static_cast<uint8_t>(source.name[u] >> 8);
            record[37 + 2 * u] = static_cast<uint8_t>(source.name[u]);
        }
        // The stored time is carried over, so compaction does not make the entries look changed,
        // as writeRecord would.
        writeBig64(record + 548, static_cast<uint64_t>(source.modificationTime));
        if (!output->writeBytes(record, kRecordLength))
            return false;
    }
    std::vector<uint8_t> chunk(static_cast<size_t>(kCopyChunk));
    for (int32_t number : order) {
        const Entry& source = _entries[static_cast<size_t>(number - 1)];
        if (isFolder(source))
            continue;
        int64_t remaining = static_cast<int64_t>(source.sizeField);
        int64_t at = source.dataPosition;
        while (remaining > 0) {
            // Content is copied in pieces to bound the memory used: 150000 bytes go as 65536,
            // 65536 and 18928.
            int64_t length = std::min(remaining, kCopyChunk);
            if (!readAt(_file, at, chunk.data(), length) || !output->writeBytes(chunk.data(), length))
                return false;
            at += length;
            remaining -= length;
        }
    }
    return true;
}
