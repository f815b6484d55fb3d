// libFuzzer's entry for the plug-in symbol check: built only with
// GN_FUZZ=ON, by clang.
#include "tests/fuzz/PlatformPlugInSymbolsFuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PlatformPlugInSymbolsFuzzEntry(data, size);
    return 0;
}
