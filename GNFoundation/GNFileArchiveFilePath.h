#pragma once

#include "GNFoundation/GNFilePath.h"

class GNFileArchive;

// A folder or file inside one "GNFA" archive, answering the operations of
// every path, so that code that loads skins, definitions or soundbank
// information works the same on disk folders and inside archives. A path is
// resolved (an entry number; 0 is the root) or unresolved (a path string
// naming no live entry yet, or one that was deleted); any operation resolves
// it once the entry exists. Every operation takes the archive's lock. A path
// never leads out of its archive: "." and ".." are no entry names, and
// relative paths are taken inside the archive.
class GNFileArchiveFilePath : public GNFilePath {
    GN_DECLARE_CLASS(GNFileArchiveFilePath)
public:
    ~GNFileArchiveFilePath() override;

    // Autoreleased. The string is not empty and begins with "/".
    static GNFileArchiveFilePath* createWithArchiveAndPosixPath(GNFileArchive* archive, GNString* posixPath);
    static GNFileArchiveFilePath* createWithArchiveAndEntry(GNFileArchive* archive, int32_t entry);

    GNFileArchive* getFileArchive();
    // -1 while unresolved.
    int32_t getEntryNumber();
    // The archive moved the entry's bytes to another entry.
    void setEntryNumber(int32_t entry);
    bool isResolved();

    bool isEqual(GNObject* other) override;
    GNString* getPosixPath() override;
    bool isFile() override;
    bool isDirectory() override;
    int64_t getFileSize() override;
    GNDate* getCreationDate() override;
    GNDate* getModificationDate() override;
    bool isLink() override;
    GNFilePath* getLinkTarget() override;
    GNList* getDirectoryContent() override;
    GNFilePath* getDirectory() override;
    GNFilePath* getTopDirectory() override;
    GNFilePath* getPathToFileWithNameAndType(GNString* name, GNString* extension) override;
    GNFilePath* getPathToFileWithName(GNString* name) override;
    GNFilePath* getPathForRelativePath(GNString* relativePath) override;
    bool deleteFile() override;
    bool deleteDirectory() override;
    bool createDirectory() override;
    bool moveToRecycler() override;
    GNFilePath* findFileNextTo(GNFilePath* other) override;
    GNFilePath* findFileWithNameAndType(GNString* name, GNObject* type) override;
    GNList* findFilesOfFileType(GNFileType* fileType) override;
    // Reading streams from a read-only archive and reads the whole entry into
    // memory from a writable one. Writing and appending work in memory and
    // store at close; a read-only archive refuses them ("Archive is
    // readonly", null).
    GNFile* openFileForReading() override;
    GNFile* openFileForWriting() override;
    GNFile* openFileForAppending() override;
    int64_t getMaximumFileSize() override;

protected:
    void releaseObjects() override;

private:
    friend class GNFileArchiveFile;
    // With the lock held: resolves an unresolved path, and turns a resolved
    // one whose entry was deleted or reused through another path back into
    // its path string.
    void resolve();
    bool refuseWhenReadOnly();
    GNFileArchiveFilePath* pathFor(GNString* posixPath);
    GNFileArchiveFilePath* pathFor(int32_t entry);

    GNRef<GNFileArchive> _archive;
    int32_t _entry = 0;
    GNRef<GNString> _posixPath;      // set while unresolved
    GNRef<GNString> _resolvedPath;   // the path of the entry when it was resolved
};
