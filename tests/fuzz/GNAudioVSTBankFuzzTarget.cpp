// libFuzzer's entry for the VST bank, preset and parameter-state reader:
// built only with GN_FUZZ=ON, by clang.
#include "tests/fuzz/GNAudioVSTBankFuzzEntry.h"
#include "tests/fuzz/FuzzFatalErrors.h"
#include "tests/fuzz/FuzzInputEnd.h"

#include "GNAudio/GNAudioVSTPlugIn.h"
#include "GNFoundation/GNThread.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    GNThreadAllocateSlot();
    treatFatalErrorsAsCrashes();
    GNAudioVSTPlugIn::setSettleTime(0.0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    GNAudioVSTBankFuzzEntry(data, size);
    endFuzzInput();
    return 0;
}
