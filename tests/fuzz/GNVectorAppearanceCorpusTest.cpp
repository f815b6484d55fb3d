// Every seed of the vector look's archive corpus goes through its fuzz
// entry in every test run, under the sanitizers of the test build: the
// default look and a changed one in the XML and binary forms are taken,
// as is a look whose depths and radii are out of all measure (drawn in
// bounded time); bytes of no archive, a colour's archive and a look naming
// a file path among its colours are refused; a cut archive ends cleanly.
// The disabled test at the end writes the seeds.
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNKeyValueArchiver.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNColorGradient.h"
#include "GNUserInterface/GNVectorAppearance.h"

#include "tests/fuzz/CorpusReplay.h"
#include "tests/fuzz/GNVectorAppearanceFuzzEntry.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TemporaryFiles.h"

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

TEST(GNVectorAppearanceCorpus, EverySeedReadsOrFailsCleanly)
{
    LogCapture log;
    replayCorpus(GN_FUZZ_CORPUS, &GNVectorAppearanceFuzzEntry);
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

GNData* archiveOf(GNObject* root, int32_t format = GNKeyValueArchiver::FormatXML)
{
    GNOwned<GNKeyValueArchiver> archiver = GNKeyValueArchiver::allocAndInit();
    archiver->setOutputFormat(format);
    return archiver->getDataForRootObject(root);
}

} // namespace

// Writes the seeds into the corpus (run by hand when the format changes:
// GNVectorAppearanceCorpusTest --gtest_also_run_disabled_tests
// --gtest_filter='*WriteSeeds'). Not part of the test run.
TEST(GNVectorAppearanceCorpus, DISABLED_WriteSeeds)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    const std::filesystem::path folder(GN_FUZZ_CORPUS);
    std::filesystem::create_directories(folder);

    GNVectorAppearance* plain = GNVectorAppearance::create();
    writeBytes(folder / "valid-default", bytesOf(archiveOf(plain)));
    GNVectorAppearance* changed = GNVectorAppearance::create();
    changed->setValueForKey(str("Cobalt"), str("title"));
    changed->setValueForKey(GNColor::getColorWithRGBA(0.1f, 0.2f, 0.7f, 0.5f), str("controlBorderColor"));
    GNColorGradient* gradient = GNColorGradient::create();
    gradient->addColorAndPosition(GNColor::getColorWithRGB(0.2f, 0.3f, 0.9f), 0);
    gradient->addColorAndPosition(GNColor::getColorWithRGB(0.9f, 0.9f, 1), 1);
    gradient->setAngle(0.7f);
    changed->setValueForKey(gradient, str("buttonBackgroundColor"));
    changed->setValueForKey(GNNumber::createWithFloat(6), str("roundedButtonBorderRadius"));
    const std::vector<uint8_t> written = bytesOf(archiveOf(changed));
    writeBytes(folder / "valid-changed", written);
    writeBytes(folder / "valid-changed-binary", bytesOf(archiveOf(changed, GNKeyValueArchiver::FormatBinary)));
    GNVectorAppearance* extreme = GNVectorAppearance::create();
    extreme->setValueForKey(GNNumber::createWithFloat(1e9f), str("innerShadowDepth"));
    extreme->setValueForKey(GNNumber::createWithFloat(-1e9f), str("scrollerMargin"));
    extreme->setValueForKey(GNNumber::createWithFloat(NAN), str("roundedButtonBorderRadius"));
    extreme->setValueForKey(GNNumber::createWithFloat(INFINITY), str("sliderLineThickness"));
    writeBytes(folder / "valid-out-of-measure", bytesOf(archiveOf(extreme)));

    const char text[] = "not an archive";
    writeBytes(folder / "refused-no-archive", std::vector<uint8_t>(text, text + sizeof text - 1));
    writeBytes(folder / "refused-colour-root", bytesOf(archiveOf(GNColor::getColorWithRGB(1, 0, 0))));
    // The look's black colour made a file path, a class no look holds.
    GNDictionary* archive = GNDictionary::createWithXMLPropertyListData(archiveOf(plain));
    GNDictionary* pathArchive = GNDictionary::createWithXMLPropertyListData(
        archiveOf(GNFilePath::createWithPosixPath(str("/tmp"))));
    ASSERT_TRUE(archive && pathArchive);
    auto* objects = static_cast<GNList*>(archive->getObjectForKey(str("objects")));
    auto* path = static_cast<GNDictionary*>(
        static_cast<GNList*>(pathArchive->getObjectForKey(str("objects")))->getObjectAtIndex(0));
    path->setObjectForKey(GNNumber::createWithInt(999), str("@id"));
    objects->addObject(path);
    static_cast<GNDictionary*>(objects->getObjectAtIndex(0))
        ->setObjectForKey(GNNumber::createWithInt(999), str("@blackColor"));
    writeBytes(folder / "refused-file-path-colour", bytesOf(archive->createXMLPropertyListData()));
    std::vector<uint8_t> cut = written;
    cut.resize(cut.size() * 2 / 3);
    writeBytes(folder / "damaged-cut", cut);
}
