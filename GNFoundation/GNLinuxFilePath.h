#pragma once

#include "GNFoundation/GNFilePath.h"

#include <cstdint>
#include <string>

// The file path of the machine's disks: every disk path the program makes is
// one (GNFilePath::createWithPosixPath). It keeps the path with "/" between
// components ("\" is taken as "/") and hands it to the platform's file system
// as UTF-8. Folder and file tests are cached; an answer that the path does
// not exist is never cached, so a path notices a file made later. Failures of
// the system are logged with its error code and answered with false, 0 or
// null; nothing here raises.
class GNLinuxFilePath : public GNFilePath {
    GN_DECLARE_CLASS(GNLinuxFilePath)
public:
    ~GNLinuxFilePath() override;

    // Autoreleased system folders.
    static GNFilePath* getTemporaryDirectory();
    static GNFilePath* getDocumentsDirectory();
    static GNFilePath* getHomeDirectory();
    // The XDG folders: preferences and registry files, log files, caches
    // (swap and crash files), data (the Trash).
    static GNFilePath* getConfigurationDirectory();
    static GNFilePath* getStateDirectory();
    static GNFilePath* getCacheDirectory();
    static GNFilePath* getDataDirectory();
    // The program's own folder inside the cache folder, made private (0700)
    // on demand: swap and crash files go there. Null when it cannot be had.
    static GNFilePath* getApplicationCacheDirectory();
    // The program's own folders inside the configuration folder (its
    // preferences) and the state folder (its log), made private on demand.
    // Null when they cannot be had.
    static GNFilePath* getApplicationConfigurationDirectory();
    static GNFilePath* getApplicationStateDirectory();
    static GNList* getDrivePaths(int32_t typeMask);
    // What a file browser lists as its drives (mask bit 64): the home
    // folder, the volumes of the mask's kinds mounted under /media and
    // /run/media ordered by name, ASCII case ignored, then "/".
    static GNList* getBrowsingRoots(int32_t typeMask);
    // The kind bit of a mounted file system of that type at that place, 0
    // for the system's own pseudo file systems, which are no drives.
    static int32_t getDriveKind(const std::string& type, const std::string& mountPoint);

    // The path as the operating system takes it: UTF-8 of the posix path.
    std::string getSystemPath();
    // Deleting, creating and moving through other objects forget the
    // cached tests through this.
    void forgetCachedTests();

    bool isEqual(GNObject* other) override;
    GNHash getHash() override;

    GNFilePath* initWithPosixPath(GNString* posixPath) override;
    void initWithFilePathDictionary(GNDictionary* dictionary) override;
    // Once the archive's graph is read, keeps of the read dictionary only the
    // entries of plain values, so that it holds no object of the graph.
    void awakeFromCoder(GNObject* coder) override;
    GNDictionary* getFilePathDictionary() override;
    GNString* getPosixPath() override;
    bool isFile() override;
    bool isDirectory() override;
    int64_t getFileSize() override;
    // The birth time where the file system keeps one, else the time of the
    // last change of the contents.
    GNDate* getCreationDate() override;
    GNDate* getModificationDate() override;
    // The file system keeps no settable birth time: the base's log and false.
    bool setCreationDate(GNDate* date) override;
    // Sets the access and modification times; a missing file is created.
    bool setModificationDate(GNDate* date) override;
    bool isLink() override;
    GNFilePath* getLinkTarget() override;
    GNList* getDirectoryContent() override;
    GNFilePath* getDirectory() override;
    GNFilePath* getPathToFileWithNameAndType(GNString* name, GNString* extension) override;
    GNFilePath* getPathToFileWithName(GNString* name) override;
    bool deleteFile() override;
    bool deleteDirectory() override;
    bool createDirectory() override;
    bool moveToRecycler() override;
    bool moveToDirectory(GNFilePath* destination) override;
    bool copyToDirectory(GNFilePath* destination) override;
    GNFilePath* findFileNextTo(GNFilePath* other) override;
    GNString* getDisplayName() override;
    // "GNWindowsFileHidden" (a name beginning with "."), "GNWindowsFileOwnerKey",
    // "GNWindowsFileGroupKey" and "GNWindowsFileRightsKey": the owner's and
    // "Everyone"'s rights from the permission bits (1 full control, 2 read and
    // execute, 4 write, 8 read).
    GNDictionary* getFileAttributes() override;
    bool setFileAttributes(GNDictionary* attributes) override;

protected:
    void releaseObjects() override;

private:
    static GNLinuxFilePath* createWithSystemPath(const std::string& path);
    GNLinuxFilePath* targetInFolder(GNLinuxFilePath* destination);
    bool statPath(struct PlatformFileInfo* info, int* error);
    void rememberKind(const struct PlatformFileInfo& info);

    GNRef<GNString> _posixPath;
    int32_t _isDirectoryCache = -1;
    int32_t _isFileCache = -1;
};
