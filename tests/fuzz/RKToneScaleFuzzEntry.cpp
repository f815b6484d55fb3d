/*
 * Turns raw bytes into a tone scale through one of two readers and, when a scale comes back, puts
 * it through a fixed round of queries. A null scale ends the entry with false. The own-file entry
 * also archives the scale and reads it back. Each entry opens its autorelease pool before creating
 * anything.
 */
#include "tests/fuzz/RKToneScaleFuzzEntry.h"

#include "Common/Model/RKToneScale.h"

#include "GNFoundation/GNArchiver.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNString.h"

namespace {

// What the program asks of a scale it opened.
void useScale(RKToneScale* scale)
{
    scale->getKeySignature();
    scale->getKeyCenterOnCircleOfFifths();
    for (int32_t index : { 0, 11, 60, 127 })
        scale->getCentsForKeyStepIndex(index);
    // With equal tuning, 6049 is one cent below the midpoint of keys 60 and 61, and 12750 is 50
    // cents above key 127.
    for (float cents : { 0.0f, 6049.0f, 12750.0f })
        scale->getNearestUsedKeyStepIndexForCents(cents);
    scale->getNoteNameWithOctave(61);
    RKToneScale::getDefaultToneScale()->hasEqualTuning(scale);
    scale->copy();
}

} // namespace

bool RKToneScaleScalaFuzzEntry(const uint8_t* data, size_t size)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    // An exactly sized copy: a read past its end is a sanitizer report.
    RKToneScale* scale = RKToneScale::createFromScalaData(GNData::createWithBytes(data, static_cast<int64_t>(size)),
        GNFilePath::createWithPosixPath(GNString::createWithCString("/tmp/fuzz.scl")));
    if (!scale)
        return false;
    useScale(scale);
    return true;
}

bool RKToneScaleFileFuzzEntry(const uint8_t* data, size_t size)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    RKToneScale* scale
        = RKToneScale::createFromToneScaleData(GNData::createWithBytes(data, static_cast<int64_t>(size)));
    if (!scale)
        return false;
    useScale(scale);
    // What was read is written and read again.
    GNData* written = GNArchiver::create()->getDataForRootObject(scale);
    // True needs the whole round trip: a scale that cannot be archived or read back gives false,
    // although the first read succeeded.
    return written && RKToneScale::createFromToneScaleData(written);
}
