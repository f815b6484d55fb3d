// Every seed of the detection parameter set corpus goes through its fuzz
// entry in every test run, under the sanitizers of the test build: sets the
// export writes (XML, text and binary key-value archives) read back; another
// root class, a set holding an object of a class no set holds, cut archives
// and bytes of no archive read as no set. The disabled test at the end
// writes the seeds.
#include "Common/Model/SVDetectParameterSets.h"
#include "Common/Model/SVDetectSoundfileParameters.h"
#include "Common/Model/RKToneScale.h"

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNKeyValueArchiver.h"
#include "GNFoundation/GNString.h"

#include "tests/fuzz/CorpusReplay.h"
#include "tests/fuzz/SVDetectParameterSetFuzzEntry.h"
#include "tests/support/DocumentFileHelpers.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestHelpers.h"

#include <filesystem>
#include <string>
#include <vector>

TEST(SVDetectParameterSetCorpus, EverySeedReadsOrFailsCleanly)
{
    LogCapture log;
    replayCorpus(GN_FUZZ_CORPUS, &SVDetectParameterSetFuzzEntry);
}

namespace {

GNData* keyValueOf(GNObject* root, int32_t format)
{
    GNKeyValueArchiver* archiver = GNKeyValueArchiver::create();
    archiver->setOutputFormat(format);
    return archiver->getDataForRootObject(root);
}

SVDetectSoundfileParameters* choirSet()
{
    SVDetectSoundfileParameters* set = SVDetectSoundfileParameters::create();
    set->setMelodicDefaults();
    set->setTitle(GNString::createWithCString("Choir"));
    set->setLowPitchLimit(90.0f);
    return set;
}

bool reads(const std::string& bytes)
{
    return SVDetectParameterSetFuzzEntry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

void writeSeed(const std::filesystem::path& path, const std::string& bytes)
{
    writeBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

} // namespace

TEST(SVDetectParameterSetCorpus, OnlyAParameterSetIsRead)
{
    LogCapture log;
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    struct Case {
        const char* name;
        std::string bytes;
        bool read;
    };
    std::vector<Case> cases;
    for (int32_t format : { 0, 1, 2 })
        cases.push_back({ "an exported set", bytesOf(keyValueOf(choirSet(), format)), true });
    const std::string xml = bytesOf(keyValueOf(choirSet(), 0));
    cases.push_back({ "cut in half", xml.substr(0, xml.size() / 2), false });
    cases.push_back({ "a tone scale for root",
        bytesOf(keyValueOf(RKToneScale::create()->initWithStepCount(12), 0)), false });
    cases.push_back({ "no archive", "not an archive", false });
    cases.push_back({ "nothing", "", false });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reads(c.bytes), c.read);
    }
    // The values come back as exported.
    SVDetectSoundfileParameters* back = SVDetectParameterSets::readSetFromData(keyValueOf(choirSet(), 0));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(textOf(back->getTitle()), "Choir");
    EXPECT_FLOAT_EQ(back->getLowPitchLimit(), 90.0f);
}

TEST(SVDetectParameterSetCorpus, DISABLED_WriteSeeds)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    const std::filesystem::path folder(GN_FUZZ_CORPUS);
    std::filesystem::create_directories(folder);
    const char* names[] = { "valid-xml.plist", "valid-text.plist", "valid-binary.plist" };
    for (int32_t format : { 0, 1, 2 })
        writeSeed(folder / names[format], bytesOf(keyValueOf(choirSet(), format)));
    SVDetectSoundfileParameters* percussive = SVDetectSoundfileParameters::create();
    percussive->setPercussiveDefaults();
    writeSeed(folder / "valid-percussive.plist", bytesOf(keyValueOf(percussive, 0)));
    const std::string xml = bytesOf(keyValueOf(choirSet(), 0));
    writeSeed(folder / "refused-cut.plist", xml.substr(0, xml.size() / 2));
    writeSeed(folder / "refused-tone-scale.plist", bytesOf(keyValueOf(RKToneScale::create()->initWithStepCount(12), 0)));
}
