#include "tests/fuzz/PlatformPlugInSymbolsFuzzEntry.h"

#include "Platform/PlatformPlugInLibrary.h"

#include <vector>

bool PlatformPlugInSymbolsFuzzEntry(const uint8_t* data, size_t size)
{
    // An exactly sized copy: a read past its end is a sanitizer report.
    const std::vector<unsigned char> bytes(data, data + size);
    return PlatformPlugInLibrary::hasPlugInEntry(bytes.data(), bytes.size());
}
