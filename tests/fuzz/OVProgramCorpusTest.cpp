// Every seed of the program and key-mapping document corpora goes through
// its fuzz entry in every test run, under the sanitizers of the test build:
// programs of 0 to 300 archived slots and key mappings of versions 0 to 4
// read, as does a key-mapping document holding an arrangement; fewer than
// eight parameter mappings, a key-mapping version above 4, a key beyond 127
// and classes the document kind does not hold are refused; damaged seeds
// end in a failure or a document made of what was valid, never in a crash
// or a sanitizer report. The disabled test at the end writes the seeds.
#include "Orvo/OVKeyMapping.h"
#include "Orvo/OVProgram.h"

#include "Common/Model/SVArrangement.h"

#include "GNAudio/GNAudioTimeManager.h"
#include "GNFoundation/GNArchiver.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNList.h"

#include "tests/Orvo/support/ForgedInstrumentArchives.h"
#include "tests/Orvo/support/PhraseFixtures.h"
#include "tests/fuzz/CorpusReplay.h"
#include "tests/fuzz/OVProgramFuzzEntry.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TemporaryFiles.h"

#include <filesystem>
#include <string>
#include <vector>

TEST(OVProgramCorpus, EveryProgramSeedReadsOrFailsCleanly)
{
    LogCapture log;
    replayCorpus(GN_FUZZ_CORPUS "/program", &OVProgramDocumentFuzzEntry);
}

TEST(OVProgramCorpus, EveryKeyMappingSeedReadsOrFailsCleanly)
{
    LogCapture log;
    replayCorpus(GN_FUZZ_CORPUS "/key-mapping", &OVKeyMappingDocumentFuzzEntry);
}

namespace {

std::vector<uint8_t> bytesOf(GNData* data)
{
    const auto* bytes = static_cast<const uint8_t*>(data->bytes());
    return std::vector<uint8_t>(bytes, bytes + data->getLength());
}

std::vector<uint8_t> cut(std::vector<uint8_t> bytes)
{
    bytes.resize(bytes.size() * 2 / 3);
    return bytes;
}

} // namespace

// Writes the seeds into the corpora (run by hand when the formats change:
// OVProgramCorpusTest --gtest_also_run_disabled_tests
// --gtest_filter='*WriteSeeds'). Not part of the test run.
TEST(OVProgramCorpus, DISABLED_WriteSeeds)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    const std::filesystem::path programs = std::filesystem::path(GN_FUZZ_CORPUS) / "program";
    const std::filesystem::path mappings = std::filesystem::path(GN_FUZZ_CORPUS) / "key-mapping";
    std::filesystem::create_directories(programs);
    std::filesystem::create_directories(mappings);

    GNOwned<OVProgram> program = OVProgram::allocAndInit();
    GNOwned<SVArrangement> phrase = phraseArrangement(nullptr);
    phrase->addNewTrack();
    OVKeyMapping* mapping = program->assignArrangementToKey(phrase.get(), 60);
    mapping->setOutputBus(2);
    program->getParameterMapping(3)->setTarget(2);
    const std::vector<uint8_t> written = bytesOf(GNArchiver::create()->getDataForRootObject(program.get()));
    writeBytes(programs / "valid-written", written);
    writeBytes(programs / "valid-fresh", bytesOf(GNArchiver::create()->getDataForRootObject(OVProgram::create())));
    for (int32_t slots : { 0, 128, 130, 300 })
        writeBytes(programs / ("valid-slots-" + std::to_string(slots)), bytesOf(forgedProgram(slots, parameterMappings(8))));
    writeBytes(programs / "refused-seven-parameter-mappings", bytesOf(forgedProgram(130, parameterMappings(7))));
    program->getDictionary()->setObjectForKey(mapping->getTimeManager(), GNString::createWithCString("transport"));
    writeBytes(programs / "refused-foreign-class", bytesOf(GNArchiver::create()->getDataForRootObject(program.get())));
    program->getDictionary()->removeObjectForKey(GNString::createWithCString("transport"));
    writeBytes(programs / "refused-key-mapping", bytesOf(keyMappingOfVersion(4, nullptr)));
    writeBytes(programs / "damaged-cut", cut(written));
    GNList* loop = GNList::createWithObjects(program.get());
    loop->addObject(loop);
    writeBytes(programs / "refused-root-a-list-that-holds-itself", bytesOf(GNArchiver::create()->getDataForRootObject(loop)));
    // A refused graph lets go of the phrase's members before the mapping
    // that holds the phrase lets go of it.
    writeBytes(programs / "refused-root-a-list-holding-a-phrase-before-its-mapping",
        bytesOf(GNArchiver::create()->getDataForRootObject(GNList::createWithObjects(phrase.get(), mapping))));
    loop->setObjectAtIndex(mapping, 0);
    writeBytes(mappings / "refused-root-a-list-that-holds-itself", bytesOf(GNArchiver::create()->getDataForRootObject(loop)));
    loop->removeAllObjects();

    for (int32_t v = 0; v <= 4; ++v)
        writeBytes(mappings / ("valid-version-" + std::to_string(v)), bytesOf(keyMappingOfVersion(v, phrase.get())));
    writeBytes(mappings / "valid-arrangement", bytesOf(GNArchiver::create()->getDataForRootObject(phrase.get())));
    writeBytes(mappings / "valid-written", bytesOf(GNArchiver::create()->getDataForRootObject(mapping)));
    writeBytes(mappings / "refused-version-5", bytesOf(keyMappingOfVersion(5, phrase.get())));
    ForgedObject* badKey = ForgedObject::createAs("OVKeyMapping", 4);
    badKey->addObject(nullptr)->addInt(200);
    writeBytes(mappings / "refused-key-200", bytesOf(archiveForgedGraph(badKey)));
    writeBytes(mappings / "refused-program", written);
    writeBytes(mappings / "damaged-cut", cut(bytesOf(keyMappingOfVersion(4, phrase.get()))));
    program->clearMappings();
    program->purgeReleasedMappings();
}
