#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the file system knows of one path. Sizes and times are 64-bit.
struct PlatformFileInfo {
    bool isDirectory = false;
    bool isFile = false;      // a regular file
    bool isLink = false;      // only when asked without following links
    int64_t size = 0;
    int64_t modificationTime = 0;  // seconds since 1970-01-01 UTC
    int64_t creationTime = -1;     // birth time where the file system keeps one, else -1
    uint32_t mode = 0;             // permission bits
    uint32_t owner = 0;
    uint32_t group = 0;
};

// One mounted file system, as the mount table lists it.
struct PlatformMount {
    std::string device;
    std::string path;
    std::string type;
};

// Files and folders through POSIX. Paths are UTF-8. Failures answer false or
// -1 and leave the system's error code in `error` (errno values) where the
// caller passes one; nothing here raises.
//
// The special folders (home, documents, temporary, the XDG configuration,
// state, cache, data and runtime folders) and the mount table come from a
// backend chosen at run time: "system" asks the environment and
// /proc/self/mounts; "test" roots every folder inside one temporary folder made
// for the process and lists a fixed mount table, so that tests never touch the
// user's files. GN_FILESYSTEM=test selects the test backend at the first
// request; with GN_FILESYSTEM_ROOT naming a folder as well, the test backend is
// rooted there instead, so that child processes share their parent's folders.
class PlatformFileSystem {
public:
    PlatformFileSystem() = delete;

    // --- Backends ----------------------------------------------------------
    static void useBackend(const char* name);
    // The test backend rooted in a folder the caller made and removes (its
    // missing special folders are made here).
    static void useTestRoot(const std::string& root);
    // The test backend's root, or empty for the system backend.
    static std::string getTestRoot();

    // --- Questions -----------------------------------------------------------
    // Without following links, a link answers isLink and nothing of its target.
    static bool getInfo(const std::string& path, PlatformFileInfo* info, bool followLinks, int* error = nullptr);
    static bool exists(const std::string& path);
    // The entries of a folder without "." and "..", sorted by name (bytewise).
    static bool listDirectory(const std::string& path, std::vector<std::string>* names, int* error = nullptr);
    static bool readLink(const std::string& path, std::string* target, int* error = nullptr);
    // The absolute path of an existing item with every link, "." and ".."
    // resolved: what a program that opens the path reaches.
    static bool getRealPath(const std::string& path, std::string* resolved, int* error = nullptr);

    // --- Open files: descriptors that are never inherited by child processes ----
    enum Access { Read = 0, Write = 1, ReadWrite = 2 };
    // With `create` a missing file is made (mode 0666 less the umask, or the
    // given mode); with `truncate` an existing one is emptied.
    static int open(const std::string& path, Access access, bool create, bool truncate, int* error = nullptr,
        uint32_t mode = 0666);
    // Makes a new file for reading and writing with exactly `mode`, whatever
    // the umask: fails (EEXIST) when anything, a link included, has the name.
    static int createExclusively(const std::string& path, uint32_t mode, int* error = nullptr);
    // Whole transfers, resumed after interruptions; read answers the count
    // read (short only at the end of the file) or -1.
    static int64_t read(int fd, void* buffer, int64_t length, int* error = nullptr);
    static bool write(int fd, const void* buffer, int64_t length, int* error = nullptr);
    // whence: SEEK_SET, SEEK_CUR, SEEK_END. Answers the new position or -1.
    static int64_t seek(int fd, int64_t offset, int whence, int* error = nullptr);
    // Opens a file to read and tells its size in bytes, measured when it opens.
    static int openToRead(const std::string& path, int64_t* size, int* error = nullptr);
    static bool sync(int fd, int* error = nullptr);
    static void close(int fd);

    // --- Changes ---------------------------------------------------------------
    static bool createDirectory(const std::string& path, int* error = nullptr, uint32_t mode = 0777);
    static bool removeDirectory(const std::string& path, int* error = nullptr);
    // Removes a file or a link (never what a link points to).
    static bool removeFile(const std::string& path, int* error = nullptr);
    static bool rename(const std::string& from, const std::string& to, int* error = nullptr);
    // Copies a regular file's bytes and permission bits over `to`, atomically.
    static bool copyFile(const std::string& from, const std::string& to, int* error = nullptr);
    static bool setModificationTime(const std::string& path, int64_t seconds, int* error = nullptr);
    static bool setMode(const std::string& path, uint32_t mode, int* error = nullptr);
    // -1 leaves an id as it is.
    static bool setOwner(const std::string& path, int64_t owner, int64_t group, int* error = nullptr);

    // How far a save has reached when it answers. Synced: the bytes and the
    // new name are on the disk and survive a crash of the machine. Unsynced:
    // both are in the system's page cache, which survives a crash of the
    // program but not of the machine; for saves repeated often, each series
    // ended by a synced one.
    enum Durability { Synced, Unsynced };
    // Saves a file so that a failure leaves the old one intact: the bytes go
    // to a new sibling file, which is renamed over the target (Synced: the
    // file is synced before and its folder after the rename). The new file
    // keeps the old one's permission bits, else gets `mode`. An empty buffer
    // gives an empty file.
    static bool writeFileAtomically(const std::string& path, const void* bytes, int64_t length,
        int* error = nullptr, uint32_t mode = 0666, Durability durability = Synced);
    // Syncs a file's bytes and its folder's entries to the disk: what an
    // unsynced save left in the page cache becomes a synced one.
    static bool syncFileAndFolder(const std::string& path, int* error = nullptr);
    // Makes a new empty file beside `path` under a name no other file has and
    // answers that name, or an empty string.
    static std::string makeUniqueSibling(const std::string& path, int* error = nullptr);
    // The steps of an atomic save at which a test can make it fail.
    enum class AtomicWriteStep {
        CreatingSibling,  // the new sibling file cannot be made
        Writing,          // the bytes were written in part, as on a full disk
        Syncing,          // the written file cannot be synced (also for an unsynced save)
        Renaming,         // the sibling cannot take the target's name
    };
    // Tests make the next atomic save fail at a step, as a full disk or a
    // failing device would even for root; the failure reports this error
    // code.
    static void failNextAtomicWriteForTesting(int error, AtomicWriteStep step = AtomicWriteStep::Syncing);

    // --- Names of accounts ------------------------------------------------------
    static std::string getUserName(uint32_t owner);
    static std::string getGroupName(uint32_t group);
    // -1 when the name is unknown.
    static int64_t getUserId(const std::string& name);
    static int64_t getGroupId(const std::string& name);

    // The process's working folder; empty when it cannot be read.
    static std::string getCurrentDirectory();

    // --- Special folders (from the backend) ----------------------------------------
    static std::string getHomeDirectory();
    static std::string getTemporaryDirectory();
    static std::string getDocumentsDirectory();
    static std::string getConfigurationDirectory();  // $XDG_CONFIG_HOME
    static std::string getStateDirectory();          // $XDG_STATE_HOME
    static std::string getCacheDirectory();          // $XDG_CACHE_HOME
    static std::string getDataDirectory();           // $XDG_DATA_HOME
    // $XDG_RUNTIME_DIR; empty when the system sets none.
    static std::string getRuntimeDirectory();

    // --- The program's own folders -------------------------------------------------
    // Its folder's name inside the user's cache and runtime folders, and the
    // prefix of its named shared objects.
    static constexpr const char* kApplicationFolderName = "orvo";
    // "<cache folder>/orvo": crash dumps, the swap file and other files that
    // may be thrown away. Made on demand, private (see makePrivateDirectory);
    // empty when it cannot be had.
    static std::string getApplicationCacheDirectory();
    // "<runtime folder>/orvo", else the "run" folder inside the program's
    // cache folder: lock files of markers that live as long as their process.
    // Made on demand, private; empty when it cannot be had.
    static std::string getApplicationRuntimeDirectory();
    // "<configuration folder>/orvo" (the preferences) and "<state
    // folder>/orvo" (the log), made on demand, private; empty when they
    // cannot be had.
    static std::string getApplicationConfigurationDirectory();
    static std::string getApplicationStateDirectory();
    // Makes an absolute folder and any missing parents (each new one 0700);
    // true when it ends up a folder of the user that is not a link.
    static bool makePrivateDirectory(const std::string& path);

    // The mounted file systems, in the table's order; empty when the table
    // cannot be read.
    static std::vector<PlatformMount> getMounts();
    // Parses the text of /proc/self/mounts (octal escapes decoded); for tests.
    static std::vector<PlatformMount> parseMountTable(const std::string& text);

    // Whether the system error code means that the path does not exist.
    static bool isMissingError(int error);
};
