// Every seed of the vector look's archive corpus goes through its fuzz
// entry in every test run, under the sanitizers of the test build: the
// default look whole and a changed one in the XML and binary forms are
// taken, as is a look whose depths and radii are out of all measure (drawn
// in bounded time); bytes of no archive, a colour's archive and a look
// naming a file path among its colours are refused; a cut archive ends
// cleanly. Apart from the default look and the binary form, the seeds hold
// only the values they are about.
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
#include <map>
#include <set>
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

bool isReference(GNString* key)
{
    return key->hasPrefix(str("@")) && !key->isEqualToCString("@id") && !key->isEqualToCString("@isa");
}

// The XML archive of a look with only the look's values named and the
// objects they lead to. A seed of one kilobyte reads colours, gradients,
// lists and numbers as one of thirty does, and the fuzzer's inputs take the
// size of its seeds: a whole look's archive made every input take ten times
// as long to read and draw.
std::vector<uint8_t> trimmed(GNData* archive, std::initializer_list<const char*> keptValues)
{
    GNDictionary* plist = GNDictionary::createWithXMLPropertyListData(archive);
    auto* objects = static_cast<GNList*>(plist->getObjectForKey(str("objects")));
    auto* look = static_cast<GNDictionary*>(objects->getObjectAtIndex(0));
    GNList* keys = GNList::createWithList(look->getKeys());
    for (int32_t i = 0; i < keys->getCount(); ++i) {
        auto* key = static_cast<GNString*>(keys->getObjectAtIndex(i));
        bool kept = key->isEqualToCString("@id") || key->isEqualToCString("@isa");
        for (const char* value : keptValues)
            kept = kept || key->isEqualToCString(value);
        if (!kept)
            look->removeObjectForKey(key);
    }
    std::map<int64_t, GNDictionary*> byIdentifier;
    for (int32_t i = 0; i < objects->getCount(); ++i) {
        auto* object = static_cast<GNDictionary*>(objects->getObjectAtIndex(i));
        byIdentifier[static_cast<GNNumber*>(object->getObjectForKey(str("@id")))->getLongLongValue()] = object;
    }
    std::set<GNDictionary*> reached { look };
    std::vector<GNDictionary*> pending { look };
    while (!pending.empty()) {
        GNDictionary* object = pending.back();
        pending.pop_back();
        GNList* names = object->getKeys();
        for (int32_t i = 0; i < names->getCount(); ++i) {
            auto* key = static_cast<GNString*>(names->getObjectAtIndex(i));
            auto* target = dynamic_cast<GNNumber*>(object->getObjectForKey(key));
            auto found = target && isReference(key) ? byIdentifier.find(target->getLongLongValue()) : byIdentifier.end();
            if (found != byIdentifier.end() && reached.insert(found->second).second)
                pending.push_back(found->second);
        }
    }
    for (int32_t i = objects->getCount() - 1; i >= 0; --i)
        if (!reached.count(static_cast<GNDictionary*>(objects->getObjectAtIndex(i))))
            objects->removeObjectAtIndex(i);
    return bytesOf(plist->createXMLPropertyListData());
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
    // A changed opaque colour, one with alpha, a linear and a radial
    // gradient, a title and a number.
    const std::vector<uint8_t> written = trimmed(archiveOf(changed),
        { "title", "roundedButtonBorderRadius", "@controlBorderColor", "@separatorBorderFillColor",
            "@buttonBackgroundColor", "@ballFillColor" });
    writeBytes(folder / "valid-changed", written);
    writeBytes(folder / "valid-changed-binary", bytesOf(archiveOf(changed, GNKeyValueArchiver::FormatBinary)));
    GNVectorAppearance* extreme = GNVectorAppearance::create();
    extreme->setValueForKey(GNNumber::createWithFloat(1e9f), str("innerShadowDepth"));
    extreme->setValueForKey(GNNumber::createWithFloat(-1e9f), str("scrollerMargin"));
    extreme->setValueForKey(GNNumber::createWithFloat(NAN), str("roundedButtonBorderRadius"));
    extreme->setValueForKey(GNNumber::createWithFloat(INFINITY), str("sliderLineThickness"));
    writeBytes(folder / "valid-out-of-measure",
        trimmed(archiveOf(extreme),
            { "innerShadowDepth", "scrollerMargin", "roundedButtonBorderRadius", "sliderLineThickness",
                "@buttonBackgroundColor" }));

    const char text[] = "not an archive";
    writeBytes(folder / "refused-no-archive", std::vector<uint8_t>(text, text + sizeof text - 1));
    writeBytes(folder / "refused-colour-root", bytesOf(archiveOf(GNColor::getColorWithRGB(1, 0, 0))));
    // The look's black colour made a file path, a class no look holds.
    const std::vector<uint8_t> plainTrimmed = trimmed(archiveOf(plain), { "@blackColor", "@whiteColor" });
    GNDictionary* archive = GNDictionary::createWithXMLPropertyListData(
        GNData::createWithBytes(plainTrimmed.data(), static_cast<int64_t>(plainTrimmed.size())));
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
