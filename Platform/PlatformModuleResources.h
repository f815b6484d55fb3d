#pragma once

#include <cstddef>
#include <string>

// Blocks of bytes linked into the program, found by type and name, as a
// program's resources are: the resource packet is one. The program's entry
// adds them before anything asks; they stay for the life of the process and
// are only read, from any thread.
class PlatformModuleResources {
public:
    PlatformModuleResources() = delete;

    // The bytes are not copied: they must live as long as the process. A
    // second block of the same type and name replaces the first.
    static void add(const std::string& type, const std::string& name, const void* bytes, size_t size);
    // False, leaving the answers alone, when there is no such block.
    static bool find(const std::string& type, const std::string& name, const void** bytes, size_t* size);
    // Forgets every block; for tests.
    static void removeAllForTesting();
};
