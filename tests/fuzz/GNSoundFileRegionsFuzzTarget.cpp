// libFuzzer's entry for the sound-file region panel's choice and copy: built
// only with GN_FUZZ=ON, by clang.
#include "tests/fuzz/GNSoundFileRegionsFuzzEntry.h"
#include "tests/fuzz/FuzzFatalErrors.h"
#include "tests/fuzz/FuzzInputEnd.h"

#include "GNAudio/GNAudioBase.h"
#include "GNFoundation/GNThread.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    GNThreadAllocateSlot();
    treatFatalErrorsAsCrashes();
    // Damaged files raise the sound-file exceptions all the time: the audio
    // layer's start-up keeps them out of the log.
    GNAudioStartUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    GNSoundFileRegionsFuzzEntry(data, size);
    endFuzzInput();
    return 0;
}
