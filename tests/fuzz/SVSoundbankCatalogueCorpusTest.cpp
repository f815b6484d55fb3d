// Every seed of the soundbank catalogue's fuzz corpus goes through the fuzz
// entry in every test run, under the sanitizers of the test build: stored
// catalogues the writer made read, catalogues holding another class or
// something other than a list are refused, and damaged seeds end in no
// catalogue, never in a crash or a sanitizer report. The disabled test at
// the end writes the seeds.
#include "Common/Model/SVMakerSoundbank.h"
#include "Common/Model/SVPublisherSoundbank.h"
#include "Common/Model/SVSoundbank.h"

#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNKeyValueArchiver.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNUndoManager.h"

#include "tests/fuzz/CorpusReplay.h"
#include "tests/fuzz/SVSoundbankCatalogueFuzzEntry.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TemporaryFiles.h"


TEST(SVSoundbankCatalogueCorpus, EverySeedReadsOrFailsCleanly)
{
    LogCapture log;
    replayCorpus(GN_FUZZ_CORPUS "/soundbank-catalogue", &SVSoundbankCatalogueFuzzEntry);
}

namespace {

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}

std::vector<uint8_t> bytesOf(GNData* data)
{
    const auto* bytes = static_cast<const uint8_t*>(data->bytes());
    return std::vector<uint8_t>(bytes, bytes + data->getLength());
}

std::vector<uint8_t> archived(GNObject* root)
{
    return bytesOf(GNKeyValueArchiver::create()->getDataForRootObject(root));
}

SVSoundbank* entryFor(const char* identifier, const char* title, const char* path)
{
    SVSoundbank* soundbank = SVSoundbank::createSoundbankForIdentifier(str(identifier));
    soundbank->getInfoDictionary()->setObjectForKey(str(identifier), str("identifier"));
    soundbank->getInfoDictionary()->setObjectForKey(str(title), str("title"));
    // The path of a bank that is gone: the entry reads as "not found".
    soundbank->setValueForKey(GNFilePath::createWithPosixPath(str(path)), str("filePath"));
    return soundbank;
}

} // namespace

// Writes the seeds into the corpus (run by hand when the stored form
// changes: SVSoundbankCatalogueCorpusTest --gtest_also_run_disabled_tests
// --gtest_filter='*WriteSeeds'). The test run leaves it out.
TEST(SVSoundbankCatalogueCorpus, DISABLED_WriteSeeds)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    const std::filesystem::path corpus = std::filesystem::path(GN_FUZZ_CORPUS) / "soundbank-catalogue";
    std::filesystem::create_directories(corpus);
    GNList* catalogue = GNList::create();
    catalogue->addObject(entryFor("com.quintara.soundbank.funk", "Funk", "/missing/funk.svl"));
    catalogue->addObject(entryFor("com.fernquist.drums", "Drums", "/missing/drums.tessel"));
    catalogue->addObject(entryFor("org.example.pads", "Pads", "/missing/pads.svl"));
    const std::vector<uint8_t> good = archived(catalogue);
    writeBytes(corpus / "valid-three-kinds", good);
    writeBytes(corpus / "valid-empty-list", archived(GNList::create()));

    GNList* stranger = GNList::create();
    stranger->addObject(GNUndoManager::allocAndInit().get());
    writeBytes(corpus / "refused-foreign-class", archived(stranger));
    GNList* strings = GNList::create();
    strings->addObject(str("not a soundbank"));
    writeBytes(corpus / "refused-list-of-strings", archived(strings));
    writeBytes(corpus / "refused-dictionary", archived(GNDictionary::create()));
    writeBytes(corpus / "refused-empty", {});
    GNList* loop = GNList::createWithObjects(catalogue->getObjectAtIndex(0));
    loop->addObject(loop);
    writeBytes(corpus / "refused-root-a-dictionary-holding-a-list-that-holds-itself",
        archived(GNDictionary::createWithObjectsAndKeys(loop, str("soundbanks"))));
    loop->removeAllObjects();
    // A list, as a catalogue is, that holds itself beside a bank: its entry
    // check refuses it, and the graph goes with its loop.
    GNList* selfHolding = GNList::createWithObjects(catalogue->getObjectAtIndex(0));
    selfHolding->addObject(selfHolding);
    writeBytes(corpus / "refused-list-that-holds-itself-beside-a-bank", archived(selfHolding));
    selfHolding->removeAllObjects();

    writeBytes(corpus / "damaged-cut", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2));
    std::vector<uint8_t> flipped = good;
    for (size_t i = 30; i < flipped.size(); i += 61)
        flipped[i] ^= 0x5A;
    writeBytes(corpus / "damaged-flipped-bytes", flipped);
}
