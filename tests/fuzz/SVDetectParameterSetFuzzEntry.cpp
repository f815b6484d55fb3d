/*
 * Reads the input as a detection parameter set and, if one comes back, calls the getters its users
 * depend on. Their results are dropped: the calls are there to run the getters' code on values
 * taken from the file. No set gives false, and a set without a title is accepted.
 */
#include "tests/fuzz/SVDetectParameterSetFuzzEntry.h"

#include "Common/Model/SVDetectParameterSets.h"
#include "Common/Model/SVDetectSoundfileParameters.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNString.h"

bool SVDetectParameterSetFuzzEntry(const uint8_t* data, size_t size)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    SVDetectSoundfileParameters* set
        = SVDetectParameterSets::readSetFromData(GNData::createWithBytes(data, static_cast<int64_t>(size)));
    if (!set)
        return false;
    // What the panel and the detection read of an imported set.
    if (GNString* title = set->getTitle())
        title->getCString();
    set->getLowPitchLimitNoteNumber();
    set->getHighPitchLimitNoteNumber();
    set->getSeparationPeakLimit();
    set->getSilenceNoteLimit();
    set->getPitchDetectionSensitivity();
    set->getMaxSlopeForPitchTransition();
    set->notesHaveTonalMeaning();
    set->getForwardHandleRatio();
    return true;
}
