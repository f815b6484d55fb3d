// libFuzzer's entry for the Scala scale file reader: built only with
// GN_FUZZ=ON, by clang.
#include "tests/fuzz/RKToneScaleFuzzEntry.h"
#include "tests/fuzz/FuzzFatalErrors.h"
#include "tests/fuzz/FuzzInputEnd.h"

#include "Common/Model/RKToneScale.h"

#include "GNFoundation/GNThread.h"

namespace {

// Refused files alert all the time; the alert is dropped.
void ignoreAlert(GNString*, GNString*) { }

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    GNThreadAllocateSlot();
    treatFatalErrorsAsCrashes();
    RKToneScale::setAlertFunction(&ignoreAlert);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RKToneScaleScalaFuzzEntry(data, size);
    endFuzzInput();
    return 0;
}
