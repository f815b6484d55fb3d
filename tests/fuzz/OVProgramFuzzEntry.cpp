/*
 * Reads the input as a document and, when an object comes back, works it, archives it again and
 * takes it apart. Both entries stop early on a null result. The new archives are thrown away: only
 * the writing itself is being tried.
 */
#include "tests/fuzz/OVProgramFuzzEntry.h"
#include "tests/fuzz/FuzzIdlePass.h"

#include "Orvo/OVKeyMapping.h"
#include "Orvo/OVProgram.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVSourceWavePool.h"

#include "GNFoundation/GNArchiver.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNData.h"

namespace {

GNData* dataOf(const uint8_t* data, size_t size)
{
    // A phrase whose sound file is missing is dropped without asking.
    SVSourceWavePool::getSharedInstance()->setInteractive(false);
    return GNData::createWithBytes(data, static_cast<int64_t>(size));
}

} // namespace

bool OVProgramDocumentFuzzEntry(const uint8_t* data, size_t size)
{
    // Declared first and so destroyed last, after the document reference and the autorelease pool
    // have let go of their objects.
    FuzzIdlePass idlePass;
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNRef<OVProgram> program = OVProgram::readDocumentData(dataOf(data, size));
    if (!program)
        return false;
    // Runs one key past each end, from -1 to kSlotCount itself, so the lookups also meet keys that
    // have no slot.
    for (int32_t key = -1; key <= OVProgram::kSlotCount; ++key) {
        program->getVolumeParameterMask(key);
        program->getPanParameterMask(key);
        program->getPitchParameterMask(key);
        program->getFormantParameterMask(key);
        if (OVKeyMapping* mapping = program->getMappingForKey(key)) {
            mapping->getPitchOctaves();
            mapping->updateFormant();
        }
    }
    program->setTempo(97.0);
    program->prepareProcessors();
    GNArchiver::create()->getDataForRootObject(program);
    // Clearing comes first, because the purge frees the mappings that clearing let go.
    program->clearMappings();
    program->purgeReleasedMappings();
    return true;
}

bool OVKeyMappingDocumentFuzzEntry(const uint8_t* data, size_t size)
{
    FuzzIdlePass idlePass;
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    GNRef<GNObject> root = OVKeyMapping::readDocumentData(dataOf(data, size), nullptr);
    if (!root)
        return false;
    GNArchiver::create()->getDataForRootObject(root);
    // The root may be either class, and each is taken apart in its own way: a mapping gives up its
    // arrangement, an arrangement is dismantled.
    if (auto* mapping = dynamic_cast<OVKeyMapping*>(root.get())) {
        mapping->applyTempo(140.0);
        mapping->prepareForPlayback();
        mapping->setArrangement(nullptr);
    } else if (auto* arrangement = dynamic_cast<SVArrangement*>(root.get())) {
        arrangement->dismantle();
    }
    return true;
}
