// libFuzzer's entry for PNG decoding: built only with GN_FUZZ=ON, by clang.
#include "tests/fuzz/PlatformPNGDecoderFuzzEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PlatformPNGDecoderFuzzEntry(data, size);
    return 0;
}
