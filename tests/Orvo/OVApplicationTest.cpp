// The instrument's application class: the installed-soundbank list read
// from the preferences (the older form moved over), the soundbanks
// published to the source-wave pool, the newer-version alert, and the
// looping arrangements made of phrase files and folders.
#include "Orvo/OVApplication.h"
#include "Orvo/OVPreferences.h"
#include "Orvo/OVKeyMapping.h"
#include "Orvo/OVProgram.h"
#include "Orvo/OVSoundbank.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVPreferences.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVTrack.h"
#include "Common/UserInterface/SVSoundFileOverView.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFileArchive.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNOwned.h"
#include "GNFoundation/GNPreferences.h"
#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/SourceWaveFixtures.h"
#include "tests/Orvo/support/PhraseFixtures.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestPreferences.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Counts the newer-version alerts instead of showing them.
class AlertCountingApplication : public OVApplication {
    GN_DECLARE_CLASS(AlertCountingApplication)
public:
    void showNewerSoundbankAlert(GNString* message) override { messages.push_back(message->getUTF8String()); }
    std::vector<std::string> messages;
};

GN_DEFINE_CLASS(AlertCountingApplication, OVApplication) { }

GNString* text(const std::string& value)
{
    return GNString::createWithCString(value.c_str());
}

class OVApplicationTest : public WindowTest {
protected:
    GNApplication* makeApplication() override { return AlertCountingApplication::allocAndInit().detach(); }

    void SetUp() override
    {
        WindowTest::SetUp();
        preferences = useTestPreferences();
        forgetSoundbankKeys();
    }

    void TearDown() override
    {
        forgetSoundbankKeys();
        SVPreferences::discardSharedPreferences();
        WindowTest::TearDown();
    }

    void forgetSoundbankKeys()
    {
        preferences->setObjectForKey(nullptr, text("registeredSoundbanks"));
        for (int32_t index = 0; index < 32; ++index)
            preferences->setObjectForKey(nullptr, GNString::createWithFormat("OVSoundbankPath%i", index));
    }

    OVApplication* instrument() { return static_cast<OVApplication*>(application); }

    // The paths of the stored list, in order.
    std::vector<std::string> storedPaths()
    {
        std::vector<std::string> paths;
        auto* list = dynamic_cast<GNList*>(preferences->getObjectForKey(text("registeredSoundbanks")));
        for (int32_t i = 0; list && i < list->getCount(); ++i) {
            auto* entry = static_cast<GNDictionary*>(list->getObjectAtIndex(i));
            paths.push_back(textOf(dynamic_cast<GNString*>(entry->getObjectForKey(text("path")))));
        }
        return paths;
    }

    void storeList(const std::vector<std::string>& paths)
    {
        GNList* list = GNList::create();
        for (const std::string& path : paths)
            list->addObject(GNDictionary::createWithObjectsAndKeys(text(path), text("path")));
        preferences->setObjectForKey(list, text("registeredSoundbanks"));
    }

    // A copy of the demo soundbank (its identifier and title) under the name.
    std::string copyOfDemoBank(const std::string& name)
    {
        const std::filesystem::path copy = folder / name;
        std::filesystem::copy_file(GN_DEMO_SOUNDBANK, copy, std::filesystem::copy_options::overwrite_existing);
        return copy.string();
    }

    GNPreferences* preferences = nullptr;
    TemporaryFolder folder;
};

} // namespace

// Each old key "OVSoundbankPath<i>" held a bank of its own: every one is
// moved over, in index order, whatever the neighbouring keys hold.
TEST_F(OVApplicationTest, MovesEveryOldSoundbankKeyOverOnce)
{
    const struct {
        const char* what;
        std::vector<int32_t> indices;  // the old keys present
        std::vector<int32_t> imported;
    } cases[] = {
        { "0, 1 and 2", { 0, 1, 2 }, { 0, 1, 2 } },
        { "0 and 2", { 0, 2 }, { 0, 2 } },
        { "neighbours 30 and 31", { 30, 31 }, { 30, 31 } },
        { "none", {}, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        forgetSoundbankKeys();
        for (int32_t index : c.indices)
            preferences->setObjectForKey(text("/banks/bank" + std::to_string(index) + ".tessel"),
                GNString::createWithFormat("OVSoundbankPath%i", index));
        // Not a path: skipped.
        preferences->setObjectForKey(GNNumber::createWithInt(7), text("OVSoundbankPath5"));
        instrument()->createPreferences();
        std::vector<std::string> expected;
        for (int32_t index : c.imported)
            expected.push_back("/banks/bank" + std::to_string(index) + ".tessel");
        EXPECT_EQ(storedPaths(), expected);
        EXPECT_EQ(instrument()->getSoundbanks()->getCount(), static_cast<int32_t>(expected.size()));
        // A list is stored, an empty one too, so nothing is imported again.
        EXPECT_NE(dynamic_cast<GNList*>(preferences->getObjectForKey(text("registeredSoundbanks"))), nullptr);
        // Written to the store at once.
        GNOwned<GNPreferences> store = GNPreferences::allocAndInit();
        auto* written = dynamic_cast<GNList*>(store->getObjectForKey(text("registeredSoundbanks")));
        ASSERT_NE(written, nullptr);
        EXPECT_EQ(written->getCount(), static_cast<int32_t>(expected.size()));
        // The old keys stay.
        for (int32_t index : c.indices)
            EXPECT_NE(preferences->getObjectForKey(GNString::createWithFormat("OVSoundbankPath%i", index)), nullptr);
    }
}

TEST_F(OVApplicationTest, AStoredListIsReadAsItStandsAndTheOldKeysAreLeftAlone)
{
    storeList({ "/banks/listed.tessel" });
    preferences->setObjectForKey(text("/banks/old.tessel"), text("OVSoundbankPath0"));
    instrument()->createPreferences();
    EXPECT_EQ(storedPaths(), (std::vector<std::string> { "/banks/listed.tessel" }));
    ASSERT_EQ(instrument()->getSoundbanks()->getCount(), 1);
}

// Unusable banks stay in the list for the Setup page, never in the pool;
// two banks of one identifier: the first usable one is found and published.
TEST_F(OVApplicationTest, PublishesOnlyUsableBanksAndTheFirstOfAnIdentifier)
{
    const std::string first = copyOfDemoBank("First.tessel");
    const std::string second = copyOfDemoBank("Second.tessel");
    storeList({ (folder / "Missing.tessel").string(), first, second });
    instrument()->createPreferences();
    GNList* banks = instrument()->getSoundbanks();
    ASSERT_EQ(banks->getCount(), 3);
    auto bank = [&](int32_t index) { return static_cast<OVSoundbank*>(banks->getObjectAtIndex(index)); };
    EXPECT_EQ(bank(0)->openArchive(), nullptr);
    EXPECT_TRUE(instrument()->hasUnusableSoundbank());
    GNString* identifier = text("org.example.demo.basics");
    ASSERT_NE(bank(1)->getIdentifier(), nullptr);
    EXPECT_EQ(textOf(bank(1)->getIdentifier()), "org.example.demo.basics");
    EXPECT_EQ(instrument()->getSoundbankWithIdentifier(identifier), bank(1));
    EXPECT_EQ(SVSourceWavePool::getSharedInstance()->getArchiveForIdentifier(identifier), bank(1)->openArchive());
    EXPECT_EQ(instrument()->getSoundbankWithPath(text(second)), bank(2));
    EXPECT_EQ(instrument()->getSoundbankWithPath(text((folder / "Missing.tessel").string())), bank(0));
    // Storing keeps the order of the installed list.
    OVPreferences::storeSoundbanks();
    EXPECT_EQ(storedPaths(), (std::vector<std::string> { (folder / "Missing.tessel").string(), first, second }));
}

// A bank whose file went keeps the identifier stored with it, so that a
// moved file is taken back only when it holds the same bank; the stored
// list keeps it too. It is no usable bank of that identifier.
TEST_F(OVApplicationTest, AMissingBankKeepsItsStoredIdentifier)
{
    const std::string missing = (folder / "Gone.tessel").string();
    preferences->setObjectForKey(GNList::createWithObjects(GNDictionary::createWithObjectsAndKeys(
                                     text(missing), text("path"), text("org.example.gone"), text("identifier"))),
        text("registeredSoundbanks"));
    instrument()->createPreferences();
    ASSERT_EQ(instrument()->getSoundbanks()->getCount(), 1);
    auto* bank = static_cast<OVSoundbank*>(instrument()->getSoundbanks()->getObjectAtIndex(0));
    EXPECT_EQ(bank->openArchive(), nullptr);
    EXPECT_EQ(textOf(bank->getIdentifier()), "org.example.gone");
    EXPECT_EQ(instrument()->getSoundbankWithIdentifier(text("org.example.gone")), nullptr);
    OVPreferences::storeSoundbanks();
    auto* list = dynamic_cast<GNList*>(preferences->getObjectForKey(text("registeredSoundbanks")));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(textOf(dynamic_cast<GNString*>(
                  static_cast<GNDictionary*>(list->getObjectAtIndex(0))->getObjectForKey(text("identifier")))),
        "org.example.gone");
}

// The newer-version alert is shown once per soundbank and run; the program
// goes on and the definition is not opened.
TEST_F(OVApplicationTest, ANewerDefinitionIsAnnouncedOncePerSoundbank)
{
    storeList({ copyOfDemoBank("Bank.tessel") });
    instrument()->createPreferences();
    auto* bank = static_cast<OVSoundbank*>(instrument()->getSoundbanks()->getObjectAtIndex(0));
    GNFilePath* root = bank->openArchive() ? bank->openArchive()->getRootFilePath() : nullptr;
    ASSERT_NE(root, nullptr);
    GNFilePath* inBank = root->getPathToFileWithName(text("Melodic"))->getPathToFileWithName(text("x.svd"));
    GNFilePath* outside = posixFilePath(folder / "x.svd");
    const struct {
        GNFilePath* path;
        size_t alertsAfter;
    } calls[] = { { inBank, 1 }, { inBank, 1 }, { outside, 2 }, { outside, 2 } };
    auto* counting = static_cast<AlertCountingApplication*>(application);
    for (const auto& call : calls) {
        EXPECT_FALSE(instrument()->askOpenNewerDefinition(call.path));
        EXPECT_EQ(counting->messages.size(), call.alertsAfter);
    }
    ASSERT_EQ(counting->messages.size(), 2u);
    EXPECT_EQ(counting->messages[0],
        "The soundbank Demo Basics requires a newer version of the TesselInstrument plugin. Please update to the "
        "leatest version at https://www.fernquist.example/tessel.");
    EXPECT_NE(counting->messages[1].find("The soundbank  requires"), std::string::npos);
}

TEST(OVApplicationLoop, APhraseLoopsOverItsWholeQuartersAndNeverOverNone)
{
    const struct {
        double quarters;
        int32_t loop;
    } cases[] = {
        { 2.4, 2 }, { 2.6, 3 }, { 3.5, 3 }, { 3.51, 4 },
        // Shorter than 0.51 quarter: one quarter, not an empty range.
        { 0.3, 1 }, { 0.0, 1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(OVApplication::getLoopQuarterCount(c.quarters), c.loop) << c.quarters;
}

TEST_F(OVApplicationTest, PhraseFilesAndFoldersBecomeLoopingArrangements)
{
    storeList({ copyOfDemoBank("Bank.tessel") });
    instrument()->createPreferences();
    auto* bank = static_cast<OVSoundbank*>(instrument()->getSoundbanks()->getObjectAtIndex(0));
    ASSERT_NE(bank->openArchive(), nullptr);
    GNFilePath* melodic = bank->openArchive()->getRootFilePath()->getPathToFileWithName(text("Melodic"));
    ASSERT_TRUE(melodic->isDirectory());
    // Phrases of the bank: seconds and tempo give their whole quarters.
    const struct {
        const char* name;
        double end;  // seconds
        double tempo;  // as its definition has it
    } phrases[] = {
        { "C Major Scale", 4.0, 120.0 },     // 8 quarters at 120
        { "A Minor Arpeggio", 3.0, 100.0 },  // 5.5 quarters at 100: 5
        { "A4 B4 Trill", 2.0, 120.0 },       // 4.4 quarters at 120: 4
    };
    GNList* entries = melodic->getDirectoryContent();
    int32_t soundFiles = 0;
    for (int32_t i = 0; i < entries->getCount(); ++i)
        soundFiles += GNSoundFile::canReadFileAtPath(static_cast<GNFilePath*>(entries->getObjectAtIndex(i))) ? 1 : 0;
    for (const auto& p : phrases) {
        SCOPED_TRACE(p.name);
        GNFilePath* file = nullptr;
        for (int32_t i = 0; i < entries->getCount(); ++i) {
            auto* entry = static_cast<GNFilePath*>(entries->getObjectAtIndex(i));
            if (textOf(entry->getLastPathComponent()).rfind(p.name, 0) == 0 && GNSoundFile::canReadFileAtPath(entry))
                file = entry;
        }
        ASSERT_NE(file, nullptr);
        SVArrangement* arrangement = instrument()->createArrangementWithPhraseFile(file);
        ASSERT_NE(arrangement, nullptr);
        EXPECT_EQ(arrangement->getTracks()->getCount(), 1);
        EXPECT_DOUBLE_EQ(arrangement->getPlayRangeStart(), 0.0);
        EXPECT_NEAR(arrangement->getPlayRangeEnd(), p.end, 1e-6);
        EXPECT_TRUE(arrangement->getLoopMode());
        // The phrase keeps the tempo it was recorded at: a key plays it at
        // the instrument's tempo over this one.
        EXPECT_DOUBLE_EQ(arrangement->getTimeTrack()->getFirstBarTimeDefinition()->getTempo(), p.tempo);
    }
    // The folder: one track per detected phrase.
    SVArrangement* all = instrument()->createArrangementWithPhraseFile(melodic);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->getTracks()->getCount(), soundFiles);
    EXPECT_TRUE(all->getLoopMode());

    // Nothing to play: no arrangement.
    std::filesystem::create_directory(folder / "Texts");
    std::ofstream(folder / "Texts" / "notes.txt") << "no sound here\n";
    std::ofstream(folder / "Texts" / "fake.wav") << "no sound here either\n";
    EXPECT_EQ(instrument()->createArrangementWithPhraseFile(posixFilePath(folder / "Texts")), nullptr);
    EXPECT_EQ(instrument()->createArrangementWithPhraseFile(posixFilePath(folder / "Texts" / "notes.txt")), nullptr);
    EXPECT_EQ(instrument()->createArrangementWithPhraseFile(nullptr), nullptr);
}

namespace {

} // namespace

// "chooseDefaultProgram": the program is emptied and named after the
// folder, and its phrases take the keys from 36 upward in listing order,
// each seen before it is mapped; keys end at 127, and the phrases beyond
// are left out and logged by name. A path that is no folder changes
// nothing.
TEST_F(OVApplicationTest, APhraseFolderFillsTheKeysFrom36UpToTheLastKeyAndLogsTheRest)
{
    const struct {
        const char* folder;
        int32_t phrases;
        int32_t mapped;
        int32_t leftOut;
    } cases[] = {
        { "Three", 3, 3, 0 },
        { "Ninety-five", 95, 92, 3 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::filesystem::path phrases = phraseFolder(folder, c.folder, c.phrases);
        GNOwned<OVProgram> program = OVProgram::allocAndInit();
        GNOwned<SVArrangement> old = phraseArrangement(nullptr);
        program->assignArrangementToKey(old.get(), 20);
        std::vector<SVArrangement*> seen;
        LogCapture log;
        const int32_t mapped = instrument()->fillProgramWithPhraseFolder(
            program.get(), posixFilePath(phrases), [&](SVArrangement* phrase) { seen.push_back(phrase); });
        EXPECT_EQ(mapped, c.mapped);
        EXPECT_EQ(textOf(program->getName()), c.folder);
        EXPECT_EQ(program->getMappingForKey(20), nullptr) << "the program was emptied";
        EXPECT_EQ(program->getMappingForKey(35), nullptr);
        ASSERT_EQ(static_cast<int32_t>(seen.size()), c.mapped);
        for (int32_t key = 36; key < 36 + c.mapped; ++key) {
            OVKeyMapping* mapping = program->getMappingForKey(key);
            ASSERT_NE(mapping, nullptr) << key;
            EXPECT_EQ(mapping->getArrangement(), seen[static_cast<size_t>(key - 36)]);
        }
        EXPECT_EQ(textOf(program->getMappingForKey(36)->getName()), "Phrase 000");
        EXPECT_EQ(textOf(program->getMappingForKey(35 + c.mapped)->getName()), phraseName(c.mapped - 1));
        EXPECT_EQ(program->getMappingForKey(36 + c.mapped), nullptr);
        EXPECT_EQ(log.count("is left out"), c.leftOut);
        if (c.leftOut > 0) {
            EXPECT_TRUE(log.contains("Phrase 092.wav"));
            EXPECT_TRUE(log.contains("Phrase 094.wav"));
        }
        program->clearMappings();
        program->purgeReleasedMappings();
    }

    GNOwned<OVProgram> program = OVProgram::allocAndInit();
    program->setName(text("Kept"));
    GNOwned<SVArrangement> old = phraseArrangement(nullptr);
    program->assignArrangementToKey(old.get(), 20);
    GNFilePath* file = posixFilePath(folder / "Three" / "Phrase 000.wav");
    EXPECT_EQ(instrument()->fillProgramWithPhraseFolder(program.get(), file), -1);
    EXPECT_EQ(instrument()->fillProgramWithPhraseFolder(program.get(), posixFilePath(folder / "Nothing")), -1);
    EXPECT_EQ(instrument()->fillProgramWithPhraseFolder(program.get(), nullptr), -1);
    EXPECT_EQ(textOf(program->getName()), "Kept");
    EXPECT_NE(program->getMappingForKey(20), nullptr);
    program->clearMappings();
    program->purgeReleasedMappings();
}

// A folder's sound file whose wave the pool holds undetected (a take never
// analysed) is no phrase; a sound file without its definition is detected
// as it loads and becomes a track. Whichever the listing shows first, only
// the detected one plays.
TEST_F(OVApplicationTest, OnlyTheDetectedSoundFilesOfAFolderBecomeTracks)
{
    // Start-up's step: the detection asks the preferences for its parameters.
    instrument()->createPreferences();
    const struct {
        const char* what;
        const char* detected;    // written without a definition; null: none
        const char* undetected;  // its wave entered in the pool undetected
        std::vector<std::string> tracks;
    } cases[] = {
        { "undetected listed first", "b-detected", "a-undetected", { "b-detected" } },
        { "undetected listed last", "a-detected", "b-undetected", { "a-detected" } },
        { "undetected alone", nullptr, "a-undetected", {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        emptySourceWavePool();
        const std::filesystem::path phrases = folder / "Phrases";
        std::filesystem::remove_all(phrases);
        std::filesystem::create_directory(phrases);
        const std::vector<float> sine = sineSamples(220.0, 3.0);
        const std::filesystem::path undetected = phrases / (std::string(c.undetected) + ".wav");
        writeFloatWave(undetected, { sine }, 44100.0);
        SVSourceWave* take = detectedWaveOfFile(posixFilePath(undetected), 1);
        ASSERT_NE(take, nullptr);
        take->setDetected(false);
        SVSourceWavePool::getSharedInstance()->addSourceWave(take, posixFilePath(undetected));
        if (c.detected)
            writeFloatWave(phrases / (std::string(c.detected) + ".wav"), { sine }, 44100.0);

        SVArrangement* arrangement = instrument()->createArrangementWithPhraseFile(posixFilePath(phrases));
        std::vector<std::string> names;
        for (int32_t i = 0; arrangement && i < arrangement->getTracks()->getCount(); ++i)
            names.push_back(textOf(static_cast<SVTrack*>(arrangement->getTracks()->getObjectAtIndex(i))->getMelody()->getName()));
        EXPECT_EQ(names, c.tracks);
        EXPECT_EQ(arrangement != nullptr, !c.tracks.empty());
        if (arrangement)
            EXPECT_TRUE(arrangement->getLoopMode());
    }
    emptySourceWavePool();
}

// The browser rows' overviews are drawn in the skin's colours: another skin
// colour empties their image cache, so that every row draws anew.
TEST_F(OVApplicationTest, AnotherSkinColourDropsTheOverviewImages)
{
    writeMonoWave(folder / "row.wav", std::vector<float>(4410, 0.5f), 44100);
    SVSoundFileOverView* overview = SVSoundFileOverView::create();
    overview->setFilePath(GNFilePath::createWithPosixPath(text((folder / "row.wav").string())));
    overview->setDisplayMode(0);
    ASSERT_NE(overview->getImage(16, 50), nullptr);
    ASSERT_TRUE(overview->hasCachedImage(16, 50));
    instrument()->setColorName(text("red"));
    EXPECT_FALSE(overview->hasCachedImage(16, 50));
    EXPECT_EQ(SVSoundFileOverView::getCachedImageCount(), 0);
}
