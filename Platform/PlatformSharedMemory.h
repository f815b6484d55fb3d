#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

// A named block of memory shared between the processes of one user. The
// system name is private to the user ("/orvo.<uid>.<name>"), the block has
// mode 0600, and opening refuses a block that another user owns or that
// others may read or write. A block stays until it is removed; creating and
// opening map it whole for reading and writing.
class PlatformSharedMemory {
public:
    enum class Status { Ok, Exists, Missing, Refused, Failed };

    // A new zero-filled block of `size` bytes; null with Exists when one of
    // that name is there already.
    static PlatformSharedMemory* create(const std::string& name, size_t size, Status* status = nullptr);
    // An existing block of the user of at least `minimumSize` bytes; null with
    // Missing when there is none, Refused when it is not a private block of the
    // user or is too small.
    static PlatformSharedMemory* open(const std::string& name, size_t minimumSize, Status* status = nullptr);
    // Removes the name; processes that have the block mapped keep it.
    static bool remove(const std::string& name);

    // The name as the system knows it, for tests and log lines. The test
    // backends of programs that run side by side keep apart blocks of one
    // name (a port of the client devices has a fixed one) through
    // GN_SHARED_MEMORY_NAMESPACE: up to 32 letters and digits placed before
    // the name with a "+", inherited by child processes; any other value is
    // ignored.
    static std::string getSystemName(const std::string& name);
    static std::string getNamespace();
    // A name made only of letters, digits and "_", "-", "." with every other
    // byte written as "%XX"; a long one is shortened and completed by a hash
    // of the whole, so that it stays unique and fits a file name.
    static std::string encodeName(const std::string& name);

    ~PlatformSharedMemory();
    PlatformSharedMemory(const PlatformSharedMemory&) = delete;
    PlatformSharedMemory& operator=(const PlatformSharedMemory&) = delete;

    void* getBytes() const { return _bytes; }
    size_t getSize() const { return _size; }
    // Whether the name still leads to this block: false once it was removed
    // or given to a new block (a restarted server's).
    bool isNamed(const std::string& name) const;

private:
    PlatformSharedMemory(void* bytes, size_t size, dev_t device, ino_t inode)
        : _bytes(bytes)
        , _size(size)
        , _device(device)
        , _inode(inode)
    {
    }

    void* _bytes;
    size_t _size;
    dev_t _device;
    ino_t _inode;
};
