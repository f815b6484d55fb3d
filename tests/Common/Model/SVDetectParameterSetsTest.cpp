/*
 * Tests the stored list of detection parameter sets, from the default sets through the panel's
 * actions and the XML files to a detection in a new process. SVDetectParameterSets works on the
 * list and stores it in the preferences together with the title of the chosen set; the tests
 * compare its own view with what the preferences hold. Alerts and the editing window are replaced
 * by functions that write into one global script, which the fixture resets before each test.
 * SVEnsureDetectParameterSets has to run before a test works with rows, as a fresh store holds no
 * sets.
 */
#include "Common/Model/SVDetectParameterSets.h"
#include "Common/Model/SVDetectSoundfileParameters.h"
#include "Common/Model/SVPreferences.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNKeyValueArchiver.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNOwned.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/SourceWaveFixtures.h"
#include "tests/support/LeakCheck.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestPreferences.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

GNString* str(const std::string& text)
{
    return GNString::createWithCString(text.c_str());
}

// What the alerts and the editing window were asked, in order.
struct Script {
    std::vector<std::string> alerts;
    std::vector<std::string> edited;
    std::string newTitle;  // the title the editing window gives a set, when set
};
// Global because the replacement functions capture nothing; SetUp assigns a fresh Script so that
// the records of one test do not reach the next.
Script gScript;

class DetectParameterSets : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        SVPreferences::installDetectionHooks();
        preferences = useTestPreferences();
        ASSERT_NE(preferences, nullptr);
        // Clearing the three keys gives each test a store without sets, chosen title or
        // custom-parameters flag, which the test of the default sets relies on.
        for (GNString* key : { SVPreferences::getParameterSetsKey(), SVPreferences::getSelectedParameterSetTitleKey(),
                 SVPreferences::getAskIfCustomParametersKey() })
            preferences->setObjectForKey(nullptr, key);
        gScript = Script();
        SVDetectParameterSets::setAlertFunction([](GNString* message) { gScript.alerts.push_back(textOf(message)); });
        // The title is recorded before it is replaced, so edited shows what the window was handed.
        // With newTitle empty the set keeps its title, as if the window had been closed without a
        // change.
        SVDetectParameterSets::setEditFunction([](SVDetectSoundfileParameters* set) {
            gScript.edited.push_back(textOf(set->getTitle()));
            if (!gScript.newTitle.empty())
                set->setTitle(str(gScript.newTitle));
        });
    }
    void TearDown() override
    {
        // The functions are set on the class, not on an object, and would otherwise stay in force
        // after this fixture and go on writing into gScript.
        SVDetectParameterSets::setAlertFunction(nullptr);
        SVDetectParameterSets::setEditFunction(nullptr);
        PoolTest::TearDown();
    }
    static std::vector<std::string> titles(GNList* sets)
    {
        std::vector<std::string> result;
        for (int32_t i = 0; sets && i < sets->getCount(); ++i)
            result.push_back(textOf(static_cast<SVDetectSoundfileParameters*>(sets->getObjectAtIndex(i))->getTitle()));
        return result;
    }
    static std::vector<std::string> storedTitles()
    {
        return titles(dynamic_cast<GNList*>(
            GNPreferences::getSharedPreferences()->getObjectForKey(SVPreferences::getParameterSetsKey())));
    }
    // Reads the title as stored, which can differ from the set the panel shows. With nothing
    // stored the result is "(null)", the text textOf gives for a null string.
    static std::string chosenTitle()
    {
        return textOf(dynamic_cast<GNString*>(
            GNPreferences::getSharedPreferences()->getObjectForKey(SVPreferences::getSelectedParameterSetTitleKey())));
    }

    GNPreferences* preferences = nullptr;
    TemporaryFolder folder;
};

} // namespace

// Without stored sets the list holds "Melodic" and "Percussive", made by
// the presets, and automatic detection is chosen.
TEST_F(DetectParameterSets, DefaultSetsAreMelodicAndPercussive)
{
    // Creating the object does not make the defaults by itself; SVEnsureDetectParameterSets does,
    // and only when the stored list is missing or empty.
    EXPECT_TRUE(SVDetectParameterSets::create()->getSets()->getCount() == 0) << "nothing stored yet";
    GNList* sets = SVEnsureDetectParameterSets();
    EXPECT_EQ(titles(sets), (std::vector<std::string> { "Melodic", "Percussive" }));
    auto* melodic = static_cast<SVDetectSoundfileParameters*>(sets->getObjectAtIndex(0));
    auto* percussive = static_cast<SVDetectSoundfileParameters*>(sets->getObjectAtIndex(1));
    EXPECT_EQ(melodic->getNoteSeparationMode(), SVDetectSoundfileParameters::SeparationMelodic);
    EXPECT_EQ(percussive->getNoteSeparationMode(), SVDetectSoundfileParameters::SeparationPercussive);
    SVDetectParameterSets* shown = SVDetectParameterSets::create();
    EXPECT_EQ(titles(shown->getSets()), (std::vector<std::string> { "Melodic", "Percussive" }));
    EXPECT_TRUE(shown->isAutomaticChosen());
    // An emptied list is filled again; a list with sets stays.
    SVPreferences::storeDetectParameterSets(GNList::create());
    EXPECT_EQ(titles(SVEnsureDetectParameterSets()), (std::vector<std::string> { "Melodic", "Percussive" }));
    // One set is left after the removal, so the list is not empty and Melodic does not come back.
    SVDetectParameterSets::create()->removeSetAtIndex(0);
    EXPECT_EQ(titles(SVEnsureDetectParameterSets()), (std::vector<std::string> { "Percussive" }));
}

// The panel's actions, each storing the list: the choice follows add, edit
// and choose; removing the chosen set shows automatic detection while its
// title stays stored; of two sets of one title the first is chosen; actions
// on a row outside the list change nothing.
TEST_F(DetectParameterSets, ActionsKeepListAndChoiceStored)
{
    SVEnsureDetectParameterSets();
    SVDetectParameterSets* sets = SVDetectParameterSets::create();

    SVDetectSoundfileParameters* added = sets->addSet();
    EXPECT_EQ(gScript.edited, (std::vector<std::string> { "New Parameter Set" }));
    EXPECT_EQ(storedTitles(), (std::vector<std::string> { "Melodic", "Percussive", "New Parameter Set" }));
    EXPECT_EQ(sets->getChosenSet(), added);
    EXPECT_EQ(chosenTitle(), "New Parameter Set");
    EXPECT_FALSE(GNPreferences::getSharedPreferences()->getBoolForKey(SVPreferences::getAskIfCustomParametersKey()));

    gScript.newTitle = "Voice";
    sets->editSetAtIndex(0);
    EXPECT_EQ(storedTitles(), (std::vector<std::string> { "Voice", "Percussive", "New Parameter Set" }));
    EXPECT_EQ(chosenTitle(), "Voice");
    gScript.newTitle.clear();

    // Row -1 stands for automatic detection; choosing it removes the stored title.
    sets->chooseSetAtIndex(-1);
    EXPECT_TRUE(sets->isAutomaticChosen());
    EXPECT_EQ(chosenTitle(), "(null)");
    sets->chooseSetAtIndex(1);
    EXPECT_EQ(chosenTitle(), "Percussive");

    sets->removeSetAtIndex(1);
    EXPECT_EQ(storedTitles(), (std::vector<std::string> { "Voice", "New Parameter Set" }));
    EXPECT_TRUE(sets->isAutomaticChosen()) << "the removed set was chosen";
    EXPECT_EQ(chosenTitle(), "Percussive") << "its title stays stored";
    // The stored title Percussive no longer matches a set in the list, so the lookup gives null
    // and not a leftover set.
    EXPECT_EQ(SVPreferences::getSelectedDetectParameterSet(), nullptr);

    // Two sets of one title: the first of them is the chosen one.
    gScript.newTitle = "Voice";
    sets->editSetAtIndex(1);
    EXPECT_EQ(storedTitles(), (std::vector<std::string> { "Voice", "Voice" }));
    // The choice is stored as a title alone. The edit put it on row 1, but looking up Voice again
    // lands on row 0, the first match.
    sets->updateChoice();
    EXPECT_EQ(sets->getChosenSet(), sets->getSets()->getObjectAtIndex(0));
    EXPECT_EQ(SVPreferences::getSelectedDetectParameterSet(),
        static_cast<GNList*>(GNPreferences::getSharedPreferences()->getObjectForKey(SVPreferences::getParameterSetsKey()))
            ->getObjectAtIndex(0));

    const size_t edits = gScript.edited.size();
    // With two sets the rows are 0 and 1, and -1 is left out because it means automatic detection.
    // 2 is the first row past the end.
    for (int32_t outside : { -2, 2, 99 }) {
        sets->editSetAtIndex(outside);
        sets->removeSetAtIndex(outside);
        sets->chooseSetAtIndex(outside);
        EXPECT_FALSE(sets->exportSetAtIndex(outside, posixFilePath(folder / "none.xml")));
    }
    EXPECT_EQ(gScript.edited.size(), edits);
    EXPECT_EQ(storedTitles(), (std::vector<std::string> { "Voice", "Voice" }));
    EXPECT_FALSE(fs::exists(folder / "none.xml"));
}

// A set exported as XML (which xmllint accepts) imports as an equal set;
// a damaged file, another root class or a class outside the allow-list
// adds nothing and says so; an export that cannot be written says so and
// keeps the old file.
TEST_F(DetectParameterSets, ImportAndExportThroughXml)
{
    SVEnsureDetectParameterSets();
    SVDetectParameterSets* sets = SVDetectParameterSets::create();
    auto* percussive = static_cast<SVDetectSoundfileParameters*>(sets->getSets()->getObjectAtIndex(1));
    // 133.5 and 1.25 are exact in binary, so a difference after the round trip comes from the file
    // and not from rounding of these constants.
    percussive->setUserDefinedTempo(133.5);
    percussive->setTempoDefinitionMode(SVDetectSoundfileParameters::TempoUserDefined);
    percussive->setSeparationPeakLimit(1.25f);
    const fs::path exported = folder / "Percussive.xml";
    ASSERT_TRUE(sets->exportSetAtIndex(1, posixFilePath(exported)));
    const ProgramRun lint = runProgram({ "xmllint", "--noout", exported.string() });
    EXPECT_EQ(lint.exitCode, 0) << "xmllint (libxml2-utils) must be installed and accept the file: " << lint.output;

    ASSERT_TRUE(sets->importSetFromFile(posixFilePath(exported)));
    ASSERT_EQ(sets->getSets()->getCount(), 3);
    auto* imported = static_cast<SVDetectSoundfileParameters*>(sets->getSets()->getObjectAtIndex(2));
    EXPECT_NE(imported, percussive);
    EXPECT_EQ(textOf(imported->getTitle()), "Percussive");
    EXPECT_DOUBLE_EQ(imported->getUserDefinedTempo(), 133.5);
    EXPECT_EQ(imported->getTempoDefinitionMode(), SVDetectSoundfileParameters::TempoUserDefined);
    EXPECT_FLOAT_EQ(imported->getSeparationPeakLimit(), 1.25f);
    EXPECT_EQ(imported->getNoteSeparationMode(), percussive->getNoteSeparationMode());
    EXPECT_FLOAT_EQ(imported->getHighPitchLimit(), percussive->getHighPitchLimit());
    EXPECT_EQ(storedTitles().size(), 3u);
    EXPECT_TRUE(gScript.alerts.empty());

    // Files that are no parameter set.
    GNKeyValueArchiver* archiver = GNKeyValueArchiver::create();
    ASSERT_TRUE(archiver->writeRootObjectToFilePath(GNList::createWithObjects(str("x")), posixFilePath(folder / "list.xml")));
    SVTimeTrack* track = SVTimeTrack::create();
    ASSERT_TRUE(archiver->writeRootObjectToFilePath(track, posixFilePath(folder / "track.xml")));
    const std::vector<uint8_t> good = readBytes(exported);
    // The first half of the bytes begins like a good file but breaks off before the closing tags,
    // so the reader fails only after it has started.
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
    writeBytes(folder / "cut.xml", cut);
    std::string renamed(good.begin(), good.end());
    // 27 is the length of SVDetectSoundfileParameters, and only its first occurrence is replaced.
    // If the name were absent, find would give npos and replace would throw.
    renamed.replace(renamed.find("SVDetectSoundfileParameters"), 27, "SVSourceWavePool");
    writeBytes(folder / "renamed.xml", std::vector<uint8_t>(renamed.begin(), renamed.end()));
    // A list that holds itself: the loop is broken once written, so that
    // only the reader can leave one behind.
    GNList* loop = GNList::createWithObjects(str("x"));
    loop->addObject(loop);
    ASSERT_TRUE(archiver->writeRootObjectToFilePath(loop, posixFilePath(folder / "loop.xml")));
    loop->removeAllObjects();
    for (const char* name : { "list.xml", "loop.xml", "track.xml", "cut.xml", "renamed.xml", "missing.xml" }) {
        SCOPED_TRACE(name);
        gScript.alerts.clear();
        {
            // Draining a separate pool here lets go of the objects the import autoreleased before
            // the leak check runs, so that a graph kept alive only by its own loop is left
            // unreachable and can be found.
            GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
            EXPECT_FALSE(sets->importSetFromFile(posixFilePath(folder / name)));
        }
        EXPECT_EQ(gScript.alerts, (std::vector<std::string> { "The file does not contain a detection parameter set." }));
        EXPECT_EQ(sets->getSets()->getCount(), 3);
        EXPECT_EQ(storedTitles().size(), 3u);
        EXPECT_FALSE(leakSanitizerFindsLeaks()) << "the refused file's graph outlived the import";
    }

    // The export's target is a folder: nothing replaces it, and it is said.
    gScript.alerts.clear();
    fs::create_directories(folder / "taken.xml");
    EXPECT_FALSE(sets->exportSetAtIndex(0, posixFilePath(folder / "taken.xml")));
    ASSERT_EQ(gScript.alerts.size(), 1u);
    // rfind with position 0 matches only at the start, so the prefix is fixed while the rest of
    // the message is left open.
    EXPECT_EQ(gScript.alerts[0].rfind("Cannot export detection parameters: ", 0), 0u) << gScript.alerts[0];
    EXPECT_TRUE(fs::is_directory(folder / "taken.xml"));
    // Over an existing export the new one replaces it whole.
    ASSERT_TRUE(sets->exportSetAtIndex(0, posixFilePath(exported)));
    // The file held Percussive before, so a last set titled Melodic shows that the new content
    // took its place and that imports are appended.
    EXPECT_TRUE(sets->importSetFromFile(posixFilePath(exported)));
    EXPECT_EQ(textOf(static_cast<SVDetectSoundfileParameters*>(sets->getSets()->getLastObject())->getTitle()),
        "Melodic");
}

// The first run chooses a set and stores the preferences in the file named
// by the argument; the second, a new process, answers what a sound file's
// detection would use.
GN_TEST_CHILD(DetectParameterSetsRun)
{
    // The child runs without the fixture, so it makes its own pool and sets up the hooks and
    // preferences itself.
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    SVPreferences::installDetectionHooks();
    // The path is set before the shared preferences are fetched, so both runs work on the file the
    // parent named.
    GNPreferences::setPreferencesFilePath(posixFilePath(arguments.at(1)));
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    if (arguments.at(0) == "choose") {
        SVEnsureDetectParameterSets();
        SVDetectParameterSets* sets = SVDetectParameterSets::create();
        auto* percussive = static_cast<SVDetectSoundfileParameters*>(sets->getSets()->getObjectAtIndex(1));
        percussive->setUserDefinedTempo(111.0);
        // Choosing stores the title, the next call stores the list with the changed tempo, and
        // writeToStore puts both in the file. Without that last step the second process could not
        // count on finding them.
        sets->chooseSetAtIndex(1);
        SVPreferences::storeDetectParameterSets(sets->getSets());
        preferences->writeToStore();
        return 0;
    }
    SVDetectSoundfileParameters* used = SVDetectSoundfileParameters::createForFilePath(posixFilePath("/tmp/take.wav"));
    // The line holds the title, the separation mode as a number and the tempo cut to a whole
    // number, so 111.0 arrives as 111 and the parent can compare one string.
    sendLineToParent(textOf(used->getTitle()) + " " + std::to_string(used->getNoteSeparationMode()) + " "
        + std::to_string(static_cast<int>(used->getUserDefinedTempo())));
    return 0;
}

TEST_F(DetectParameterSets, TheChosenSetIsUsedAfterARestart)
{
    const fs::path stored = folder / "Preferences.plist";
    {
        // The first child must have ended before the second starts, since the file is the only
        // link between them. Waiting here also checks that it left with exit code 0.
        TestChildProcess choose("DetectParameterSetsRun", { "choose", stored.string() });
        EXPECT_EQ(choose.wait(), 0);
    }
    ASSERT_TRUE(fs::exists(stored));
    TestChildProcess restart("DetectParameterSetsRun", { "detect", stored.string() });
    EXPECT_EQ(restart.readLine(), "Percussive " + std::to_string(SVDetectSoundfileParameters::SeparationPercussive) + " 111");
    EXPECT_EQ(restart.wait(), 0);
}
