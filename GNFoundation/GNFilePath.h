#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <cstdint>
#include <string>

class GNClassDescription;
class GNCoder;
class GNDate;
class GNDictionary;
class GNFile;
class GNFileType;
class GNList;
class GNString;

// A place where a file or folder is, or may be. The same operations are
// answered by GNLinuxFilePath for the machine's disks and by
// GNFileArchiveFilePath for entries inside a "GNFA" archive, so that loaders,
// browsers and savers walk folders, test, create, copy and delete without
// knowing which. Every path has a posix path: components joined by "/".
// The base class builds what can be built from other operations; what a
// subclass must supply logs and raises "GNNotImplementedException" here.
// A path is a value used by one thread at a time.
class GNFilePath : public GNObject {
    GN_DECLARE_CLASS(GNFilePath)
public:
    GNFilePath();
    ~GNFilePath() override;

    // A new autoreleased disk path; null for null. How nearly all code makes
    // a path.
    static GNFilePath* createWithPosixPath(GNString* posixPath);
    static GNFilePath* getTemporaryDirectory();
    static GNFilePath* getDocumentsDirectory();
    // The mounted file systems whose kind shares a bit with the mask (every
    // one for 0): 1 fixed, 2 CD-ROM, 4 removable, 8 network, 16 RAM disk,
    // 32 unknown. A list holding "/" when the mount table cannot be read.
    // With bit 64 (a browser's roots, mask 79): the home folder, the
    // volumes of the other bits' kinds under /media and /run/media by name,
    // then "/".
    static GNList* getDrivePaths(int32_t typeMask);

    virtual GNFilePath* initWithPosixPath(GNString* posixPath);
    virtual void setFilePathDictionary(GNDictionary* dictionary);
    virtual void initWithFilePathDictionary(GNDictionary* dictionary);
    virtual GNDictionary* getFilePathDictionary();
    virtual GNString* getPosixPath();
    // A text that equal paths share and unequal ones do not (the kind of
    // path and its posix path): a key for hash tables, which find a path
    // among thousands where a dictionary of paths compares them one by one.
    std::string getLookupKey();
    virtual GNFileType* getFileType();
    virtual GNString* getFileExtension();
    virtual GNString* getLastPathComponent();
    virtual GNString* getLastPathComponentWithoutExtension();
    virtual bool isFile();
    virtual bool isDirectory();
    virtual int64_t getFileSize();
    // Folders through getDirectorySize, files that are not links by size.
    virtual int64_t getDirectorySize();
    virtual GNDate* getCreationDate();
    virtual GNDate* getModificationDate();
    virtual GNString* getPlatformFileInfo();
    virtual void setPlatformFileInfo(GNString* info);
    virtual bool setCreationDate(GNDate* date);
    virtual bool setModificationDate(GNDate* date);
    virtual bool isLink();
    virtual GNFilePath* getLinkTarget();
    // Autoreleased paths of the entries, sorted by name.
    virtual GNList* getDirectoryContent();
    virtual GNFilePath* getDirectory();
    virtual GNFilePath* getTopDirectory();
    virtual GNFilePath* getPathToFileWithNameAndType(GNString* name, GNString* extension);
    virtual GNFilePath* getPathToFileWithName(GNString* name);
    // Null when ".." would leave the top.
    virtual GNFilePath* getPathForRelativePath(GNString* relativePath);
    virtual GNFilePath* getPathToFileWithNameAndFileType(GNString* name, GNFileType* fileType);
    virtual bool deleteFile();
    virtual bool deleteDirectory();
    // Deletes files and empties and removes folders below this one; a link
    // is removed itself and never followed.
    virtual bool deleteDirectoryContent();
    virtual bool createDirectory();
    virtual bool createDirectoryPath();
    virtual bool moveToRecycler();
    virtual bool moveToDirectory(GNFilePath* destination);
    virtual bool copyToDirectory(GNFilePath* destination);
    virtual GNFilePath* findFileNextTo(GNFilePath* other);
    virtual GNFilePath* findFileWithNameAndType(GNString* name, GNObject* type);
    virtual GNList* findFilesOfFileType(GNFileType* fileType);
    virtual GNFile* openFileForReading();
    virtual GNFile* openFileForWriting();
    virtual GNFile* openFileForAppending();
    virtual int64_t getMaximumFileSize();
    virtual GNString* getDisplayName();
    virtual GNDictionary* getFileAttributes();
    virtual bool setFileAttributes(GNDictionary* attributes);

    // "Path to %s" with the last component.
    GNString* getObjectDescription() override;
    bool supportsKeyValueCoding() override;
    // Every kind of path is archived as a "GNFilePath" and comes back as a
    // disk path.
    GNClassDescription* getClassDescriptionForCoder() override;
    // Keyed archives: the posix path under "posixPath"; a missing one raises
    // "GNCodingException".
    void initWithKeyValueCoder(GNCoder* coder) override;
    void encodeWithKeyValueCoder(GNCoder* coder) override;
    // Binary archives, class version 1: the file path dictionary ("posixPath"
    // with the posix path) as one object.
    void initWithCoder(GNCoder* coder) override;
    void encodeWithCoder(GNCoder* coder) override;

    // Backup names "%@.%@~" then "%@.%@~%d": the first candidate, or with
    // the flag the first that names nothing yet; null after 10000.
    GNFilePath* getBackupFilePath(int32_t maximumNameLength, bool mustBeUnused);

protected:
    void releaseObjects() override;
    // Logs the text and raises "GNNotImplementedException".
    void raiseNotImplemented(int line, const char* text);
    // Whether the name ends with the extension, ASCII case ignored: such a
    // name gets no second extension.
    static bool nameEndsWithExtension(GNString* name, GNString* extension);

    GNRef<GNDictionary> _filePathDictionary;

private:
    // Calls by name carry no 64-bit integers: the size travels as a double,
    // exact for every size a file can have.
    double getFileSizeByName();
};

// The string itself when it holds none of "/", "\" and ":", else a new
// autoreleased string without them.
GNString* GNCreateValidFileName(GNString* name);
// Creates every missing folder of the path ("\" taken as "/"); false when a
// file stands in the way or a folder cannot be made.
bool GNCreateDirectoriesForPath(GNString* path);
