#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>
#include <vector>

class GNData;
class GNDate;
class GNFile;
class GNFilePath;
class GNLock;
class GNString;

// One open "GNFA" archive: one file holding a tree of named folders and files
// (the resource packet, soundbanks, the archives the tools build). The header
// and the entry table are read at opening and kept in memory; every change is
// written through at once (record, data, count), so there is no save step.
//
// Layout: a 20-byte header ("GNFA", header length, version, compact flag,
// entry count), then 556-byte entry records, all big-endian. An editable
// archive appends each record followed by the data area it reserves; a
// compact one (written in one pass by writeCompactedToFilePath, and always
// read-only) has all records first and then the data of all files.
//
// Reading is safe against damaged or hostile files: counts, record lengths,
// data areas, names and parent links are checked against the file before
// anything is used, and anything out of place raises
// "GNFileArchiveIsCorruptedException" or
// "GNFileArchiveFormatNotSupportedException" at opening.
//
// Threads: open an archive before sharing it. Its paths and files take the
// archive's lock around every use of the table and the shared file; the
// entry-level routines below expect the caller to hold it.
class GNFileArchive : public GNObject {
    GN_DECLARE_CLASS(GNFileArchive)
public:
    ~GNFileArchive() override;

    enum : int32_t {
        kHeaderLength = 20,
        kRecordLength = 556,
        kNameUnits = 256,
        // Folders nest at most this deep.
        kMaximumDepth = 1024,
    };

    // Autoreleased and open for reading, or null when opening raised.
    static GNFileArchive* createWithFilePath(GNFilePath* path);

    // Read-only. Raise "GNFileArchiveCannotOpenArchiveException" when the
    // file cannot be opened and the format exceptions for a damaged file.
    void openWithFilePath(GNFilePath* path);
    // Read-only, on a file already open (the resource packet in memory).
    void openWithFile(GNFile* file, int64_t length);
    // Read and write; a missing or empty file becomes an empty archive. A
    // compact archive stays read-only.
    void openForWritingWithFilePath(GNFilePath* path);
    void close();

    GNFilePath* getFilePath();
    bool isOpen();
    bool isReadOnly();
    // Paths inside the archive; the string begins with "/".
    GNFilePath* getFilePathForPosixPath(GNString* posixPath);
    GNFilePath* getRootFilePath();
    // Writes the live content as a compact archive (replacing a disk file
    // atomically); false, logged, on failure.
    bool writeCompactedToFilePath(GNFilePath* path);

    // The header as read or written.
    int32_t getHeaderLength() const { return _headerLength; }
    int32_t getVersion() const { return _version; }
    bool isCompact() const { return _compact; }
    int32_t getCountOfEntries() const { return static_cast<int32_t>(_entries.size()); }

    GNLock* getLock() { return _lock.get(); }

    // Tests pin the time written into records (seconds since 1970 UTC); 0
    // goes back to the clock.
    static void setFixedTimeForTesting(int64_t secondsSince1970);
    // Every record written from now on holds exactly this time (seconds
    // since 1970 as the record's local clock counts them), so that an
    // archive packed twice is the same byte for byte in any time zone; a
    // negative value goes back to the clock.
    static void setFixedRecordTime(int64_t recordTime);

    // --- Entry-level routines: the caller holds the lock ----------------------
    // Entry numbers are 1-based; 0 is the root folder, -1 nothing.

    // The live children in table order, folders and files.
    std::vector<int32_t> getLiveChildren(int32_t entry);
    bool isFileEntry(int32_t entry);
    bool isFolderEntry(int32_t entry);
    int64_t getSizeOfEntry(int32_t entry);
    GNDate* getModificationDateOfEntry(int32_t entry);
    GNString* getNameOfEntry(int32_t entry);
    int32_t getParentOfEntry(int32_t entry);
    // "/" for the root, else "/" and the names from the top down.
    GNString* getPathOfEntry(int32_t entry);
    // -1 when the path does not resolve; "/" and "" give the root.
    int32_t findEntryForPath(GNString* posixPath);
    // The number of the last folder, made where missing; 0, logged, when a
    // file stands in the way or a record cannot be written.
    int32_t createDirectoriesForPath(GNString* posixPath);
    // Store the bytes of a new file (raising
    // "GNFileArchiveCannotWriteArchiveException" when the file refuses them)
    // or replace a file's bytes, which may move it to another entry: the
    // answer is the entry that now holds them (0 when the folder could not
    // be made). An empty data is refused with that exception: the format
    // cannot tell an empty file from a deleted one.
    int32_t createFileData(GNString* posixPath, GNData* data);
    int32_t replaceFileData(int32_t entry, GNData* data);
    // A new data with the file's bytes; raises
    // "GNFileArchiveCannotReadArchiveException" on a short read.
    GNData* readFileData(int32_t entry);
    // Reads bytes of a file at an offset through the shared file, restoring
    // its position; the count read, or -1.
    int64_t readBytesOfEntry(int32_t entry, int64_t offset, void* buffer, int64_t length);
    bool freeEntry(int32_t entry);
    // The root keeps itself and loses its contents.
    bool deleteFolder(int32_t entry);
    // The first live file child with that name whose extension suits the
    // type: with a type its isEqual must answer true for the extension,
    // without one the name must have no extension.
    int32_t findChildWithNameAndType(int32_t parent, GNString* name, GNObject* type);

    // Whether a name can stand for one entry: not empty, not "." or "..",
    // no "/" or "\", at most 256 UTF-16 units.
    static bool isValidEntryName(GNString* name);

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    struct Entry {
        uint32_t recordLength = kRecordLength;
        uint32_t reserved = 0;
        uint64_t sizeField = 0;
        uint64_t dataField = 0;
        uint32_t reservedA = 0;
        uint32_t reservedB = 0;
        uint32_t parent = 0;
        char16_t name[kNameUnits] = {};
        int64_t modificationTime = 0;
        int64_t recordPosition = 0;
        int64_t dataPosition = 0;
        GNRef<GNString> nameString;
    };

    void readHeaderAndTable();
    void checkTable();
    Entry* entryAt(int32_t entry);
    bool isLive(const Entry& entry) const { return entry.sizeField != 0; }
    bool isFolder(const Entry& entry) const { return (entry.sizeField >> 63) != 0; }
    int64_t areaOf(const Entry& entry) const;
    void setName(Entry& entry, GNString* name);
    bool writeRecord(Entry& entry);
    bool writeCount();
    int32_t appendEntry(Entry&& entry);
    int32_t createFolder(int32_t parent, GNString* name);
    int32_t findLiveChild(int32_t parent, GNString* name);
    int32_t getDepthOfEntry(int32_t entry);
    bool writeCompactedTo(GNFile* output);

    GNRef<GNFile> _file;
    GNRef<GNLock> _lock;
    int32_t _headerLength = kHeaderLength;
    int32_t _version = 0;
    bool _compact = false;
    bool _readOnly = true;
    int64_t _archiveLength = 0;
    std::vector<Entry> _entries;
};
