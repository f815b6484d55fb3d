/*
 * Keeps a process-wide map from a type and name pair to a pointer and size, with one mutex taken
 * around each lookup or change.
 */
#include "Platform/PlatformModuleResources.h"

#include <map>
#include <mutex>
#include <utility>

namespace {

struct Block {
    const void* bytes = nullptr;
    size_t size = 0;
};

// Built on first use, like the map below, so add also works from another file's static
// initialiser.
std::mutex& resourceMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<std::pair<std::string, std::string>, Block>& resources()
{
    static std::map<std::pair<std::string, std::string>, Block> blocks;
    return blocks;
}

} // namespace

void PlatformModuleResources::add(const std::string& type, const std::string& name, const void* bytes, size_t size)
{
    std::lock_guard<std::mutex> lock(resourceMutex());
    resources()[{ type, name }] = Block { bytes, size };
}

bool PlatformModuleResources::find(const std::string& type, const std::string& name, const void** bytes, size_t* size)
{
    std::lock_guard<std::mutex> lock(resourceMutex());
    // Indexing with [] would insert an empty block for a missing name, and the next lookup would
    // then succeed.
    auto found = resources().find({ type, name });
    if (found == resources().end())
        return false;
    *bytes = found->second.bytes;
    *size = found->second.size;
    return true;
}

void PlatformModuleResources::removeAllForTesting()
{
    std::lock_guard<std::mutex> lock(resourceMutex());
    resources().clear();
}
