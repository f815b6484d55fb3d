/*
 * Creates, opens and removes named POSIX shared memory blocks and maps them whole into the
 * process. create and open take the same path: getSystemName builds the name, shm_open gives a
 * descriptor, the block is sized or checked, then mapped, and the descriptor is closed. The new
 * object belongs to the caller and keeps the mapping with the block's device and inode, which
 * isNamed compares later. Destroying it only unmaps; the name lasts until remove.
 */
#include "Platform/PlatformSharedMemory.h"

#include "Platform/PlatformFileSystem.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// On Linux the whole system name is one file name of at most 255 bytes; 160 leaves room for the
// prefix, the user id and a namespace.
constexpr size_t kLongestEncodedName = 160;
constexpr size_t kLongestNamespace = 32;

// FNV-1a: each byte is mixed in before the multiplication, which wraps modulo 2^64. The seed lets
// one function give two different hashes of the same text.
uint64_t fnv1a(const std::string& text, uint64_t seed)
{
    uint64_t hash = seed;
    for (unsigned char byte : text) {
        hash ^= byte;
        hash *= 1099511628211ull;
    }
    return hash;
}

void setStatus(PlatformSharedMemory::Status* status, PlatformSharedMemory::Status value)
{
    if (status)
        *status = value;
}

void* mapWhole(int fd, size_t size)
{
    void* bytes = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return bytes == MAP_FAILED ? nullptr : bytes;
}

} // namespace

// "a/b c" becomes "a%2Fb%20c". "%" is escaped too, as "%25", so two different short names never
// share an encoded form. A dot is escaped only in first place.
std::string PlatformSharedMemory::encodeName(const std::string& name)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char byte : name) {
        bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')
            || byte == '_' || byte == '-' || (byte == '.' && !encoded.empty());
        if (plain) {
            encoded.push_back(static_cast<char>(byte));
        } else {
            encoded.push_back('%');
            encoded.push_back(hex[byte >> 4]);
            encoded.push_back(hex[byte & 15]);
        }
    }
    if (encoded.size() <= kLongestEncodedName)
        return encoded;
    // Two independent 64-bit hashes of the whole name keep long names apart.
    char digest[40];
    // "#" never comes out of the escaping above, so a shortened name cannot equal a short one. The
    // digest is 33 characters and a terminator.
    snprintf(digest, sizeof digest, "#%016llx%016llx", static_cast<unsigned long long>(fnv1a(name, 14695981039346656037ull)),
        static_cast<unsigned long long>(fnv1a(name, 0x9E3779B97F4A7C15ull)));
    encoded.resize(kLongestEncodedName - 33);
    // Never end the kept part inside an escape.
    size_t percent = encoded.rfind('%');
    // 127 characters are kept. A "%" at index 125 would need index 127, so the text is cut to 125;
    // one at 124 just fits.
    if (percent != std::string::npos && percent + 3 > encoded.size())
        encoded.resize(percent);
    return encoded + digest;
}

std::string PlatformSharedMemory::getNamespace()
{
    const char* value = std::getenv("GN_SHARED_MEMORY_NAMESPACE");
    if (!value || !value[0])
        return std::string();
    std::string text(value);
    if (text.size() > kLongestNamespace)
        return std::string();
    for (char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return std::string();
    return text;
}

// With user id 1000, namespace "ci" and the name "a/b", the result ends in ".1000.ci+a%2Fb". The
// environment is read on each call, so create, open and remove must see the same namespace to
// meet.
std::string PlatformSharedMemory::getSystemName(const std::string& name)
{
    std::string prefix = std::string("/") + PlatformFileSystem::kApplicationFolderName + "." + std::to_string(geteuid()) + ".";
    std::string space = getNamespace();
    // "+" is never part of an encoded name: a namespaced name cannot be
    // mistaken for another name without one.
    if (!space.empty())
        prefix += space + "+";
    return prefix + encodeName(name);
}

PlatformSharedMemory* PlatformSharedMemory::create(const std::string& name, size_t size, Status* status)
{
    if (size == 0) {
        setStatus(status, Status::Failed);
        return nullptr;
    }
    std::string systemName = getSystemName(name);
    // O_EXCL makes the test and the creation one step: of several processes racing for a name, one
    // creates the block and the others get Exists.
    int fd = shm_open(systemName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        setStatus(status, errno == EEXIST ? Status::Exists : Status::Failed);
        return nullptr;
    }
    // The mode is set explicitly: the process's umask must not widen or narrow it.
    if (fchmod(fd, 0600) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
        // From here on the name is this call's own, so each failure removes it; left behind, it
        // would answer Exists to the next create.
        close(fd);
        shm_unlink(systemName.c_str());
        setStatus(status, Status::Failed);
        return nullptr;
    }
    struct stat info;
    void* bytes = fstat(fd, &info) == 0 ? mapWhole(fd, size) : nullptr;
    close(fd);
    if (!bytes) {
        shm_unlink(systemName.c_str());
        setStatus(status, Status::Failed);
        return nullptr;
    }
    setStatus(status, Status::Ok);
    return new PlatformSharedMemory(bytes, size, info.st_dev, info.st_ino);
}

PlatformSharedMemory* PlatformSharedMemory::open(const std::string& name, size_t minimumSize, Status* status)
{
    std::string systemName = getSystemName(name);
    int fd = shm_open(systemName.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) {
        setStatus(status, errno == ENOENT ? Status::Missing : Status::Failed);
        return nullptr;
    }
    struct stat info;
    // The checks look at the open descriptor, not the name, so they hold for the very block that
    // gets mapped. A block whose creator has not yet given it a size reads as 0 bytes and is
    // refused, even with a minimumSize of 0.
    if (fstat(fd, &info) != 0 || info.st_uid != geteuid() || (info.st_mode & 077) != 0 || !S_ISREG(info.st_mode)
        || info.st_size < 0 || static_cast<uint64_t>(info.st_size) < minimumSize || info.st_size == 0) {
        close(fd);
        setStatus(status, Status::Refused);
        return nullptr;
    }
    size_t size = static_cast<size_t>(info.st_size);
    void* bytes = mapWhole(fd, size);
    close(fd);
    if (!bytes) {
        setStatus(status, Status::Failed);
        return nullptr;
    }
    setStatus(status, Status::Ok);
    return new PlatformSharedMemory(bytes, size, info.st_dev, info.st_ino);
}

bool PlatformSharedMemory::remove(const std::string& name)
{
    return shm_unlink(getSystemName(name).c_str()) == 0;
}

bool PlatformSharedMemory::isNamed(const std::string& name) const
{
    int fd = shm_open(getSystemName(name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0)
        return false;
    struct stat info;
    bool same = fstat(fd, &info) == 0 && info.st_dev == _device && info.st_ino == _inode;
    close(fd);
    return same;
}

PlatformSharedMemory::~PlatformSharedMemory()
{
    munmap(_bytes, _size);
}
