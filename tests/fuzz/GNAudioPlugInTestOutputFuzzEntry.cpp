/*
 * Passes arbitrary bytes to the plug-in test output decoder and checks the type of whatever
 * objects come back.
 */
#include "tests/fuzz/GNAudioPlugInTestOutputFuzzEntry.h"

#include "GNAudio/GNAudioPlugInBinary.h"
#include "GNAudio/GNAudioPlugInDescription.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"

#include <string>

bool GNAudioPlugInTestOutputFuzzEntry(const uint8_t* data, size_t size)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    std::string log;
    GNList* descriptions
        = GNAudioPlugInBinary::decodeTestOutput(std::string(reinterpret_cast<const char*>(data), size), &log);
    // Null and empty lists both count as nothing decoded, so the loop below needs no null check
    // and true means at least one description.
    if (!descriptions || descriptions->getCount() == 0)
        return false;
    // Only descriptions come out.
    for (int32_t i = 0; i < descriptions->getCount(); ++i)
        if (!dynamic_cast<GNAudioPlugInDescription*>(descriptions->getObjectAtIndex(i)))
            GN_ASSERT_TEXT(false, "only descriptions");
    return true;
}
