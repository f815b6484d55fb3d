// The plug-in registry and its scan: libraries found in the plug-in folder
// (decided from their symbols), each new or changed one tested by the
// PlugInTest program in a process of its own, the known list kept in the
// preferences across scans, and the registry's lists, menus and kinds.
#include "GNAudio/GNAudioPlugInBinary.h"
#include "GNAudio/GNAudioPlugInChannelFormat.h"
#include "GNAudio/GNAudioPlugInDescription.h"
#include "GNAudio/GNAudioPlugInScanProgress.h"
#include "GNAudio/GNAudioProcessor.h"
#include "GNAudio/GNAudioVSTPlugIn.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNKeyValueArchiver.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "Platform/PlatformPlugInLibrary.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kFolder = GN_TEST_PLUGIN_FOLDER;

GNString* str(const std::string& text)
{
    return GNString::createWithCString(text.c_str());
}

// Counts the binaries it is shown and cancels from the one numbered
// `cancelAt` (1-based; 0 never).
class RecordingProgress : public GNAudioPlugInScanProgress {
public:
    void showStartupMessage(GNString* message) override
    {
        if (message)
            messages.push_back(message->getUTF8String());
    }
    bool isPanelVisible() override { return open; }
    void openPanel(bool) override { open = true; ++openings; }
    void closePanel() override { open = false; }
    void showMessage(GNString* message) override
    {
        ++shown;
        panelMessages.push_back(message ? message->getUTF8String() : "");
    }
    bool isCancelRequested() override { return cancelAt > 0 && shown >= cancelAt; }

    std::vector<std::string> messages;
    std::vector<std::string> panelMessages;
    int32_t shown = 0;
    int32_t cancelAt = 0;
    int32_t openings = 0;
    bool open = false;
};

class GNAudioPlugInScanTest : public PoolTest {
protected:
    static void SetUpTestSuite()
    {
        static TemporaryFolder preferencesFolder;
        GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
        GNPreferences::setPreferencesFilePath(
            GNFilePath::createWithPosixPath(str((preferencesFolder / "Orvo.xml").string())));
    }

    void SetUp() override
    {
        PoolTest::SetUp();
        GNPreferences* preferences = GNPreferences::getSharedPreferences();
        ASSERT_NE(preferences, nullptr);
        preferences->setObjectForKey(nullptr, GNAudioPlugInDescription::getKnownPlugInsKey());
        preferences->setObjectForKey(nullptr, GNAudioPlugInDescription::getEnabledPreferenceKey(3));
        GNAudioPlugInDescription::setKindEnabled(GNAudioPlugInDescription::KindVST, true);
        GNAudioVSTPlugIn::setPlugInFolder(plugIns.path().string());
        GNAudioPlugInBinary::setTestProgramPath(GN_PLUGIN_TEST_PROGRAM);
        GNAudioPlugInBinary::setTestTimeLimits(60.0, 120.0);
        GNAudioPlugInDescription::setScanProgress(&progress);
    }

    void TearDown() override
    {
        GNAudioPlugInDescription::setScanProgress(nullptr);
        GNAudioPlugInBinary::setTestProgramPath("");
        GNAudioVSTPlugIn::setPlugInFolder("");
        PoolTest::TearDown();
    }

    // Copies a built plug-in into the scanned folder under a name of our own.
    void install(const std::string& built, const std::string& as)
    {
        const fs::path target = plugIns / as;
        fs::create_directories(target.parent_path());
        fs::copy_file(kFolder + "/" + built + ".so", target, fs::copy_options::overwrite_existing);
    }

    // Scans anew; the known list as "title state enabled" lines.
    std::vector<std::string> rescan()
    {
        const int64_t before = GNAudioPlugInBinary::getTestRunCount();
        const int64_t startsBefore = GNAudioPlugInBinary::getTestProgramStartCount();
        GNAudioPlugInDescription::rebuildKnownPlugIns();
        testsRun = GNAudioPlugInBinary::getTestRunCount() - before;
        programStarts = GNAudioPlugInBinary::getTestProgramStartCount() - startsBefore;
        return listing();
    }

    static std::vector<std::string> listing()
    {
        std::vector<std::string> lines;
        GNList* known = GNAudioPlugInDescription::getKnownPlugIns();
        for (int32_t i = 0; i < known->getCount(); ++i) {
            auto* d = static_cast<GNAudioPlugInDescription*>(known->getObjectAtIndex(i));
            lines.push_back(d->getTitle()->getUTF8String() + " " + std::to_string(d->getValidationState())
                + (d->isEnabled() ? " on" : " off"));
        }
        return lines;
    }

    static GNAudioPlugInDescription* known(const std::string& title)
    {
        GNList* list = GNAudioPlugInDescription::getKnownPlugIns();
        for (int32_t i = 0; i < list->getCount(); ++i) {
            auto* d = static_cast<GNAudioPlugInDescription*>(list->getObjectAtIndex(i));
            if (d->getTitle() && d->getTitle()->getUTF8String() == title)
                return d;
        }
        return nullptr;
    }

    TemporaryFolder plugIns;
    RecordingProgress progress;
    int64_t testsRun = 0;
    int64_t programStarts = 0;
};

using Lines = std::vector<std::string>;

TEST_F(GNAudioPlugInScanTest, AScanTestsEachLibraryInItsOwnProcess)
{
    install("TestGain", "TestGain.so");
    install("TestSynth", "Instruments/TestSynth.so");
    install("TestGain", "Zebra/TestGain.so");  // the same file name again: only the first found counts
    install("TestCrash", "TestCrash.so");
    install("NotAPlugIn", "NotAPlugIn.so");
    install("TestGain", "SonavireGain.so");
    install("TestGain", "TestGain.dll");
    std::ofstream(plugIns / "Readme.txt") << "not a library";

    EXPECT_EQ(rescan(), (Lines { "Reverb 3 on", "TestCrash 2 off", "TestGain 3 on", "TestSynth 3 on" }));
    EXPECT_EQ(testsRun, 3);  // the crash cost only its own test
    // The program started once for the scan and ran each test in a child.
    EXPECT_EQ(programStarts, 1);

    GNAudioPlugInDescription* gain = known("TestGain");
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(gain->getIdentifier()->getUTF8String(), "TestGain.so-47614e31");
    EXPECT_EQ(gain->getBinary()->getIdentifier()->getUTF8String(), (plugIns / "TestGain.so").string());
    EXPECT_EQ(gain->getType(), GNAudioPlugInDescription::TypeEffect);
    EXPECT_TRUE(gain->supportsChannelFormat(2, 2));
    EXPECT_FALSE(gain->supportsChannelFormat(1, 1));
    ASSERT_NE(gain->getLog(), nullptr);
    EXPECT_NE(gain->getLog()->getUTF8String().find("Testing " + (plugIns / "TestGain.so").string()), std::string::npos)
        << gain->getLog()->getUTF8String();
    GNAudioPlugInDescription* synth = known("TestSynth");
    ASSERT_NE(synth, nullptr);
    EXPECT_EQ(synth->getType(), GNAudioPlugInDescription::TypeInstrument);
    EXPECT_TRUE(synth->supportsChannelFormat(0, 2));
    GNAudioPlugInDescription* crash = known("TestCrash");
    ASSERT_NE(crash, nullptr);
    EXPECT_EQ(crash->getIdentifier(), nullptr);
    EXPECT_EQ(crash->getManufacturer()->getUTF8String(), "Unkown");
    EXPECT_GT(crash->getLog()->getLength(), 0);
    EXPECT_EQ(progress.messages.size(), 3u);
    EXPECT_EQ(progress.messages[0], "Analysing: TestSynth (1 of 3)");

    // The found plug-in runs.
    GNAudioProcessor* processor = gain->createProcessor();
    ASSERT_NE(processor, nullptr);
    EXPECT_TRUE(processor->isExternalPlugIn());
    EXPECT_EQ(crash->createProcessor(), nullptr);
    EXPECT_EQ(GNAudioPlugInDescription::findDescriptionWithIdentifier(str("TestGain.so-47614e31")), gain);
}

TEST_F(GNAudioPlugInScanTest, AShellLibraryIsListedAsEachOfItsPlugIns)
{
    install("TestShell", "Bundles/TestShell.so");
    EXPECT_EQ(rescan(), (Lines { "Reverb 3 on", "Shell Gain A 3 on", "Shell Gain B 3 on" }));
    EXPECT_EQ(testsRun, 1);  // one test program for the whole library
    const struct {
        const char* title;
        const char* identifier;
        int32_t uniqueID;
    } cases[] = {
        { "Shell Gain A", "TestShell.so-53684131", 0x53684131 },
        { "Shell Gain B", "TestShell.so-53684232", 0x53684232 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        GNAudioPlugInDescription* description = known(c.title);
        ASSERT_NE(description, nullptr);
        EXPECT_EQ(description->getIdentifier()->getUTF8String(), c.identifier);
        EXPECT_EQ(description->getBinary()->getIdentifier()->getUTF8String(),
            (plugIns / "Bundles/TestShell.so").string());
        EXPECT_TRUE(description->supportsChannelFormat(2, 2));
        EXPECT_NE(description->getLog()->getUTF8String().find("A shell of 2 plug-ins."), std::string::npos)
            << description->getLog()->getUTF8String();
        auto* processor = dynamic_cast<GNAudioVSTPlugIn*>(description->createProcessor());
        ASSERT_NE(processor, nullptr);
        EXPECT_EQ(processor->getEffect()->uniqueID, c.uniqueID);
    }
    // Unchanged, the library is not tested again and keeps both.
    EXPECT_EQ(rescan(), (Lines { "Reverb 3 on", "Shell Gain A 3 on", "Shell Gain B 3 on" }));
    EXPECT_EQ(testsRun, 0);
}

TEST_F(GNAudioPlugInScanTest, OnlyNewOrChangedLibrariesAreTestedAgain)
{
    install("TestGain", "TestGain.so");
    install("TestSynth", "TestSynth.so");
    ASSERT_EQ(rescan(), (Lines { "Reverb 3 on", "TestGain 3 on", "TestSynth 3 on" }));
    EXPECT_EQ(testsRun, 2);

    EXPECT_EQ(programStarts, 1);

    // The program the first scan started serves the later ones: none of
    // them starts it again.
    const struct {
        const char* name;
        std::function<void(const fs::path&)> change;
        Lines expected;
        int64_t tests;
    } steps[] = {
        { "nothing changed", [](const fs::path&) {}, { "Reverb 3 on", "TestGain 3 on", "TestSynth 3 on" }, 0 },
        { "a newer library",
            [](const fs::path& folder) {
                fs::last_write_time(folder / "TestGain.so", fs::last_write_time(folder / "TestGain.so") + std::chrono::hours(1));
            },
            { "Reverb 3 on", "TestGain 3 on", "TestSynth 3 on" }, 1 },
        // A library that has gone keeps its place, not installed and off.
        { "a library gone", [](const fs::path& folder) { fs::remove(folder / "TestGain.so"); },
            { "Reverb 3 on", "TestGain 1 off", "TestSynth 3 on" }, 0 },
        { "the library back", [&](const fs::path&) { install("TestGain", "TestGain.so"); },
            { "Reverb 3 on", "TestGain 3 on", "TestSynth 3 on" }, 1 },
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change(plugIns.path());
        EXPECT_EQ(rescan(), step.expected);
        EXPECT_EQ(testsRun, step.tests);
        EXPECT_EQ(programStarts, 0);
    }
    // The list lives in the preferences.
    auto* stored = dynamic_cast<GNList*>(
        GNPreferences::getSharedPreferences()->getObjectForKey(GNAudioPlugInDescription::getKnownPlugInsKey()));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->getCount(), 3);
}

TEST_F(GNAudioPlugInScanTest, CancellingTheThirdOfFiveLeavesTheRestUntested)
{
    for (const char* name : { "A", "B", "C", "D", "E" })
        install("TestGain", std::string("Test") + name + ".so");
    progress.cancelAt = 3;
    EXPECT_EQ(rescan(), (Lines { "Reverb 3 on", "TestA 3 on", "TestB 3 on", "TestC 2 off", "TestD 2 off",
                            "TestE 2 off" }));
    EXPECT_EQ(testsRun, 3);
    EXPECT_EQ(progress.messages.size(), 5u);
    EXPECT_FALSE(progress.open);
    EXPECT_EQ(progress.openings, 1);
}

TEST_F(GNAudioPlugInScanTest, HangingLibrariesAreEndedAtTheirTimeLimit)
{
    // A library named like a shell gets the longer limit.
    GNAudioPlugInBinary::setTestTimeLimits(0.3, 1.5);
    install("TestHang", "TestHang.so");
    install("TestHang", "TestShellHang.so");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(rescan(), (Lines { "Reverb 3 on", "TestHang 2 off", "TestShellHang 2 off" }));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(seconds, 1.8);
    EXPECT_EQ(programStarts, 1);  // ending a test's child leaves the program serving
    EXPECT_NE(known("TestHang")->getLog()->getUTF8String().find("time limit"), std::string::npos);
}

// A scan's tests share one child while they pass. A test failing there may
// have failed over what an earlier plug-in left in that process, so it runs
// again in a process of its own, and that run decides: a plug-in that trips
// only over another's leftovers passes, a crash or hang of its own fails.
TEST_F(GNAudioPlugInScanTest, ATestFailingAfterOthersRunsAgainAlone)
{
    const struct {
        const char* what;
        std::vector<std::pair<const char*, const char*>> libraries;  // built, installed as
        Lines expected;
        const char* testedTwice;  // the title whose log says it ran again
        double limit;
        double atLeastSeconds;
    } cases[] = {
        { "tripping over an earlier plug-in",
            { { "TestCrashAfterAnother", "TestLeftA.so" }, { "TestCrashAfterAnother", "TestLeftB.so" } },
            { "Reverb 3 on", "TestLeftA 3 on", "TestLeftB 3 on" }, "TestLeftB", 60.0, 0.0 },
        { "a crash of its own", { { "TestGain", "TestA.so" }, { "TestCrash", "TestB.so" } },
            { "Reverb 3 on", "TestA 3 on", "TestB 2 off" }, "TestB", 60.0, 0.0 },
        // Twice the limit: the hang is waited for again on its own. The
        // plug-in before it is named like a shell, so that the shells' long
        // limit lets it pass under any load.
        { "a hang of its own", { { "TestGain", "TestAShell.so" }, { "TestHang", "TestHang.so" } },
            { "Reverb 3 on", "TestAShell 3 on", "TestHang 2 off" }, "TestHang", 0.5, 1.0 },
    };
    int64_t startsOfAllScans = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GNAudioPlugInBinary::setTestTimeLimits(c.limit, 60.0);
        for (const auto& entry : fs::directory_iterator(plugIns.path()))
            fs::remove_all(entry.path());
        GNPreferences::getSharedPreferences()->setObjectForKey(nullptr, GNAudioPlugInDescription::getKnownPlugInsKey());
        for (const auto& [built, as] : c.libraries)
            install(built, as);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(rescan(), c.expected);
        EXPECT_GE(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), c.atLeastSeconds);
        EXPECT_EQ(testsRun, int64_t(c.libraries.size()));
        startsOfAllScans += programStarts;
        for (const auto& [built, as] : c.libraries) {
            const std::string title = fs::path(as).stem().string();
            ASSERT_NE(known(title), nullptr) << title;
            const bool ranAgain = known(title)->getLog()->getUTF8String().find("ran again in a process of its own")
                != std::string::npos;
            EXPECT_EQ(ranAgain, title == c.testedTwice) << title << ": " << known(title)->getLog()->getUTF8String();
        }
    }
    // Ending a test's child leaves the program serving the next scans.
    EXPECT_EQ(startsOfAllScans, 1);
}

// The test programs serving this process's scans that have not ended: its
// children started as "PlugInTest -serveTests".
std::vector<pid_t> servingPrograms()
{
    std::vector<pid_t> serving;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // "pid (command) state parent ...": the command may hold spaces.
        const size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        char state = 0;
        long parent = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &parent) != 2 || parent != ::getpid()
            || state == 'Z')
            continue;
        std::ifstream commandLine(entry.path() / "cmdline");
        const std::string arguments((std::istreambuf_iterator<char>(commandLine)), std::istreambuf_iterator<char>());
        if (arguments.find(std::string("\0-serveTests\0", 13)) != std::string::npos)
            serving.push_back(pid_t(std::stol(name)));
    }
    return serving;
}

// A serving program that ended between two scans (killed, say) is found
// gone by the next scan's first test, which starts the program anew and is
// served by it.
TEST_F(GNAudioPlugInScanTest, AServingProgramFoundGoneIsStartedAgain)
{
    install("TestGain", "TestGain.so");
    ASSERT_EQ(rescan(), (Lines { "Reverb 3 on", "TestGain 3 on" }));
    EXPECT_EQ(programStarts, 1);
    const std::vector<pid_t> first = servingPrograms();
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(::kill(first[0], SIGKILL), 0);
    // Waits for its end without reaping it: reaping stays with the host.
    siginfo_t ending {};
    ASSERT_EQ(::waitid(P_PID, id_t(first[0]), &ending, WEXITED | WNOWAIT), 0);

    fs::last_write_time(plugIns / "TestGain.so", fs::last_write_time(plugIns / "TestGain.so") + std::chrono::hours(1));
    EXPECT_EQ(rescan(), (Lines { "Reverb 3 on", "TestGain 3 on" }));
    EXPECT_EQ(testsRun, 1);
    EXPECT_EQ(programStarts, 1);
    const std::vector<pid_t> second = servingPrograms();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second[0], first[0]);
    EXPECT_EQ(known("TestGain")->getLog()->getUTF8String().find("ran again"), std::string::npos)
        << known("TestGain")->getLog()->getUTF8String();
}

// Before each test the scan writes the list gathered so far to the store, so
// that a host ended between two tests, without its exit handlers or an idle
// pass, finds that list when it starts again; a scan that ends leaves the
// whole sorted list there without waiting for an idle pass.
TEST_F(GNAudioPlugInScanTest, AHostKilledBetweenTestsLeavesTheListGatheredSoFar)
{
    // The list as a new reader of the store finds it, as the next start of
    // the host would.
    auto storedListing = [] {
        Lines lines;
        GNPreferences* restarted = GNPreferences::create();
        auto* stored
            = dynamic_cast<GNList*>(restarted->getObjectForKey(GNAudioPlugInDescription::getKnownPlugInsKey()));
        for (int32_t i = 0; stored && i < stored->getCount(); ++i) {
            auto* d = static_cast<GNAudioPlugInDescription*>(stored->getObjectAtIndex(i));
            lines.push_back(d->getTitle()->getUTF8String() + " " + std::to_string(d->getValidationState()));
        }
        return lines;
    };
    for (const char* name : { "TestA.so", "TestB.so", "TestC.so" })
        install("TestGain", name);
    // Ends the host as a crash would, once the scan has written the store
    // before its third test.
    class KillingProgress : public RecordingProgress {
    public:
        void storePreferences() override
        {
            if (++stores == 3)
                ::kill(::getpid(), SIGKILL);
        }
        int stores = 0;
    };
    std::fflush(nullptr);
    const pid_t host = ::fork();
    ASSERT_GE(host, 0);
    if (host == 0) {
        KillingProgress killing;
        GNAudioPlugInDescription::setScanProgress(&killing);
        GNAudioPlugInDescription::rebuildKnownPlugIns();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(host, &status, 0), host);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    EXPECT_EQ(storedListing(), (Lines { "TestA 3", "TestB 3" }));

    install("TestGain", "TestD.so");
    rescan();
    EXPECT_EQ(storedListing(), (Lines { "Reverb 3", "TestA 3", "TestB 3", "TestC 3", "TestD 3" }));
}

TEST_F(GNAudioPlugInScanTest, TheInternalKindDecidesOverTheReverb)
{
    const struct {
        GNObject* internalPreference;
        Lines expected;
    } cases[] = {
        { nullptr, { "Reverb 3 on" } },
        { GNNumber::createWithBool(true), { "Reverb 3 on" } },
        { GNNumber::createWithBool(false), {} },
    };
    GNAudioPlugInDescription::setKindEnabled(GNAudioPlugInDescription::KindVST, false);
    for (const auto& c : cases) {
        GNPreferences::getSharedPreferences()->setObjectForKey(c.internalPreference,
            GNAudioPlugInDescription::getEnabledPreferenceKey(GNAudioPlugInDescription::KindInternal));
        EXPECT_EQ(rescan(), c.expected);
    }
    GNPreferences::getSharedPreferences()->setObjectForKey(nullptr,
        GNAudioPlugInDescription::getEnabledPreferenceKey(GNAudioPlugInDescription::KindInternal));
    GNAudioPlugInDescription* reverb = (rescan(), known("Reverb"));
    ASSERT_NE(reverb, nullptr);
    EXPECT_EQ(reverb->getIdentifier()->getUTF8String(), "Quintara Reverb");
    EXPECT_TRUE(reverb->supportsChannelFormat(1, 2));
    EXPECT_NE(reverb->createProcessor(), nullptr);
}

// The test program's output: fake programs stand in for PlugInTest.
TEST_F(GNAudioPlugInScanTest, TestOutputsAreReadWithOrWithoutTheirMarker)
{
    GNAudioPlugInDescription* sample = GNAudioPlugInDescription::create();
    sample->setIdentifier(str("Fake.so-0000002a"));
    sample->setTitle(str("Fake"));
    sample->setValidationState(GNAudioPlugInDescription::StateOK);
    sample->addSupportedChannelFormat(2, 2);
    GNList* list = GNList::create();
    list->addObject(sample);
    GNData* archive = GNKeyValueArchiver::create()->getDataForRootObject(list);
    ASSERT_NE(archive, nullptr);
    archive->lock();
    const std::string archiveText(static_cast<const char*>(archive->bytes()), size_t(archive->getLength()));
    archive->unlock();
    const std::string marker = "{E6E3E535-892F-40cc-A733-606E675B2D91}";
    // A list of a foreign class in place of descriptions.
    const std::string foreign = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>objects</key><array><dict>"
                                "<key>@id</key><integer>0</integer><key>@isa</key><string>GNAudioVSTPlugIn</string>"
                                "</dict></array></dict></plist>";

    const struct {
        const char* name;
        std::string output;
        std::string error;
        int exitCode;
        Lines expected;
        std::string log;
    } cases[] = {
        { "log, marker, archive", "Checked.\n" + marker + archiveText, "", 0, { "Fake 3 on" }, "Checked.\n" },
        { "no marker", archiveText, "", 0, { "Fake 3 on" }, "" },
        { "failed with descriptions", marker + archiveText, "", 1, { "Fake 3 off" },
            "The plug-in test ended with exit code 1.\n" },
        { "only error output", "", "It broke.\n", 3, { "Plug 2 off" }, "It broke.\n" },
        { "garbage", marker + "<plist", "", 0, { "Plug 2 off" }, "" },
        { "a foreign class", marker + foreign, "", 0, { "Plug 2 off" }, "" },
    };
    install("TestGain", "Plug.so");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder scripts;
        std::ofstream(scripts / "out") << c.output;
        std::ofstream(scripts / "err") << c.error;
        const fs::path program = scripts / "PlugInTest";
        std::ofstream(program) << "#!/bin/sh\ncat '" << (scripts / "out").string() << "'\ncat '"
                               << (scripts / "err").string() << "' >&2\nexit " << c.exitCode << "\n";
        fs::permissions(program, fs::perms::owner_all);
        GNAudioPlugInBinary::setTestProgramPath(program.string());
        GNPreferences::getSharedPreferences()->setObjectForKey(nullptr, GNAudioPlugInDescription::getKnownPlugInsKey());
        GNAudioPlugInDescription::setKindEnabled(GNAudioPlugInDescription::KindInternal, false);
        Lines found = rescan();
        EXPECT_EQ(found, c.expected);
        // A program that cannot serve the scan's tests is started for each.
        EXPECT_EQ(programStarts, 2);
        GNList* all = GNAudioPlugInDescription::getKnownPlugIns();
        ASSERT_EQ(all->getCount(), 1);
        auto* description = static_cast<GNAudioPlugInDescription*>(all->getObjectAtIndex(0));
        EXPECT_EQ(description->getLog()->getUTF8String(), c.log);
        EXPECT_EQ(description->getBinary()->getTitle()->getUTF8String(), "Plug");
    }
}

TEST_F(GNAudioPlugInScanTest, AMissingTestProgramMakesThePlugInUnavailable)
{
    install("TestGain", "TestGain.so");
    GNAudioPlugInBinary::setTestProgramPath((plugIns / "nowhere" / "PlugInTest").string());
    EXPECT_EQ(rescan(), (Lines { "Reverb 3 on", "TestGain 2 off" }));
    EXPECT_EQ(testsRun, 0);
    EXPECT_NE(known("TestGain")->getLog()->getUTF8String().find("is missing"), std::string::npos);
}

TEST_F(GNAudioPlugInScanTest, ARescanOfTwoRowsOfOneLibraryTestsItOnce)
{
    install("TestGain", "TestGain.so");
    rescan();
    GNAudioPlugInDescription* gain = known("TestGain");
    ASSERT_NE(gain, nullptr);
    GNList* rows = GNList::create();
    rows->addObject(gain->getBinary());
    rows->addObject(GNAudioPlugInBinary::createWithKind(0, gain->getBinary()->getIdentifier(), str("TestGain"), nullptr));
    const int64_t before = GNAudioPlugInBinary::getTestRunCount();
    GNAudioPlugInDescription::rescanBinaries(rows);
    EXPECT_EQ(GNAudioPlugInBinary::getTestRunCount() - before, 1);
    EXPECT_EQ(listing(), (Lines { "Reverb 3 on", "TestGain 3 on" }));
    EXPECT_NE(known("TestGain"), gain);  // replaced by the new test's description
}

// Between its tests a scan's progress handles the user interface's
// messages: a repaint of the plug-in pane or the mixer's menus made again
// for the stored list ask for the registry's lists and menus meanwhile.
// Those show the plug-ins tested so far; once the scan ends the lists and
// menus hold every plug-in it found, each as its last test described it.
TEST_F(GNAudioPlugInScanTest, ListsAskedForDuringAScanHoldEveryPlugInOnceItEnds)
{
    class AskingProgress : public RecordingProgress {
    public:
        void showStartupMessage(GNString* message) override
        {
            ask();
            RecordingProgress::showStartupMessage(message);
        }
        void showMessage(GNString* message) override
        {
            ask();
            RecordingProgress::showMessage(message);
        }
        void setProgress(double) override { ask(); }
        static void ask()
        {
            GNAudioPlugInDescription::getEffectPlugIns();
            GNAudioPlugInDescription::getInstrumentPlugIns();
            GNAudioPlugInDescription::getEffectMenuTree();
            GNAudioPlugInDescription::getInstrumentMenuTree();
        }
    } asking;
    GNAudioPlugInDescription::setScanProgress(&asking);
    install("TestCrash", "TestCrash.so");
    install("TestGain", "TestGain.so");
    install("TestSynth", "Instruments/TestSynth.so");

    // The effects and instruments together are the known list, in its order.
    auto listed = [] {
        Lines lines;
        for (GNList* list :
            { GNAudioPlugInDescription::getEffectPlugIns(), GNAudioPlugInDescription::getInstrumentPlugIns() })
            for (int32_t i = 0; i < list->getCount(); ++i) {
                auto* d = static_cast<GNAudioPlugInDescription*>(list->getObjectAtIndex(i));
                lines.push_back(d->getTitle()->getUTF8String() + " " + std::to_string(d->getValidationState()));
            }
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    // The switched-on VST effects of the menu tree, by title.
    auto vstEffectsInMenu = [] {
        Lines titles;
        auto* vst = dynamic_cast<GNDictionary*>(
            GNAudioPlugInDescription::getEffectMenuTree()->getObjectForKey(str("VST")));
        GNList* makers = vst ? vst->getKeys() : GNList::create();
        for (int32_t m = 0; m < makers->getCount(); ++m) {
            auto* entries = dynamic_cast<GNDictionary*>(vst->getObjectForKey(makers->getObjectAtIndex(m)));
            GNList* keys = entries ? entries->getKeys() : GNList::create();
            for (int32_t i = 0; i < keys->getCount(); ++i)
                titles.push_back(static_cast<GNString*>(keys->getObjectAtIndex(i))->getUTF8String());
        }
        std::sort(titles.begin(), titles.end());
        return titles;
    };

    EXPECT_EQ(rescan(), (Lines { "Reverb 3 on", "TestCrash 2 off", "TestGain 3 on", "TestSynth 3 on" }));
    ASSERT_EQ(testsRun, 3);
    EXPECT_EQ(listed(), (Lines { "Reverb 3", "TestCrash 2", "TestGain 3", "TestSynth 3" }));
    EXPECT_EQ(vstEffectsInMenu(), (Lines { "TestGain" }));

    // A rescan replaces the plug-in's description: the lists show the new one.
    GNAudioPlugInDescription* gain = known("TestGain");
    ASSERT_NE(gain, nullptr);
    GNAudioPlugInDescription::rescanBinaries(GNList::createWithObjects(gain->getBinary()));
    GNAudioPlugInDescription* tested = known("TestGain");
    ASSERT_NE(tested, nullptr);
    ASSERT_NE(tested, gain);
    EXPECT_TRUE(GNAudioPlugInDescription::getEffectPlugIns()->containsObjectIdenticalTo(tested));
    EXPECT_FALSE(GNAudioPlugInDescription::getEffectPlugIns()->containsObjectIdenticalTo(gain));
    EXPECT_EQ(listed(), (Lines { "Reverb 3", "TestCrash 2", "TestGain 3", "TestSynth 3" }));
}

TEST_F(GNAudioPlugInScanTest, AStoredListOfTheWrongKindIsIgnored)
{
    GNPreferences::getSharedPreferences()->setObjectForKey(str("not a list"),
        GNAudioPlugInDescription::getKnownPlugInsKey());
    GNAudioPlugInDescription::setKindEnabled(GNAudioPlugInDescription::KindVST, false);
    EXPECT_EQ(rescan(), (Lines { "Reverb 3 on" }));
}

TEST_F(GNAudioPlugInScanTest, TheSymbolCheckRunsNoneOfTheLibrarysCode)
{
    const struct {
        std::string path;
        bool plugIn;
    } cases[] = {
        { kFolder + "/TestGain.so", true },
        { kFolder + "/TestHang.so", true },  // its entry would never return
        { kFolder + "/TestCrash.so", true },
        { kFolder + "/NotAPlugIn.so", false },
        { GN_PLUGIN_TEST_PROGRAM, false },  // an executable, not a shared object
        { kFolder + "/missing.so", false },
        { kFolder, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(GNAudioVSTPlugIn::isVSTLibrary(c.path), c.plugIn) << c.path;
    // Cut or damaged headers are no plug-ins and are read within bounds.
    std::vector<uint8_t> bytes = readBytes(kFolder + "/TestGain.so");
    for (size_t size : { size_t(0), size_t(16), size_t(64), bytes.size() / 2 })
        EXPECT_FALSE(PlatformPlugInLibrary::hasPlugInEntry(bytes.data(), size)) << size;
    std::vector<uint8_t> damaged = bytes;
    for (size_t i = 0x28; i < 0x30; ++i)  // the section table's offset
        damaged[i] = 0xff;
    EXPECT_FALSE(PlatformPlugInLibrary::hasPlugInEntry(damaged.data(), damaged.size()));
}

TEST_F(GNAudioPlugInScanTest, RegistryListsMenusAndKinds)
{
    GNAudioPlugInDescription::setKindEnabled(GNAudioPlugInDescription::KindVST, false);
    rescan();
    GNList* known = GNAudioPlugInDescription::getKnownPlugIns();
    auto add = [&](const char* title, const char* identifier, int32_t kind, int32_t type, const char* maker,
                   int32_t state, bool on) {
        GNAudioPlugInDescription* d = GNAudioPlugInDescription::create();
        d->setBinary(GNAudioPlugInBinary::createWithKind(kind, str(std::string("/x/") + title), str(title), nullptr));
        d->setTitle(str(title));
        d->setIdentifier(str(identifier));
        d->setKind(kind);
        d->setType(type);
        d->setManufacturer(maker ? str(maker) : nullptr);
        d->setValidationState(state);
        d->setEnabledQuietly(on);
        known->addObject(d);
        return d;
    };
    GNAudioPlugInDescription* ok = add("Echo", "Echo-00000001", 0, 0, "zeta", 3, true);
    add("Echo old", "Echo-00000001", 0, 0, "zeta", 1, false);
    add("alpha", "Alpha-00000002", 0, 0, nullptr, 3, true);
    add("Beta", "Beta-00000003", 0, 0, "Acme", 3, true);
    add("Off", "Off-00000004", 0, 0, "Acme", 3, false);
    add("Organ", "Organ-00000005", 0, 1, "Acme", 3, true);
    add("Unit", "Unit-00000006", 1, 0, "Apple", 3, true);

    EXPECT_EQ(GNAudioPlugInDescription::findDescriptionWithIdentifier(str("Echo-00000001")), ok);
    EXPECT_EQ(GNAudioPlugInDescription::getEffectPlugIns()->getCount(), 7);  // the reverb too
    EXPECT_EQ(GNAudioPlugInDescription::getInstrumentPlugIns()->getCount(), 1);

    GNDictionary* tree = GNAudioPlugInDescription::getEffectMenuTree();
    auto* vst = dynamic_cast<GNDictionary*>(tree->getObjectForKey(str("VST")));
    ASSERT_NE(vst, nullptr);
    EXPECT_EQ(vst->getCount(), 3);  // Acme, zeta, Others
    auto* acme = dynamic_cast<GNDictionary*>(vst->getObjectForKey(str("Acme")));
    ASSERT_NE(acme, nullptr);
    EXPECT_EQ(acme->getCount(), 1);  // "Off" is switched off
    auto* others = dynamic_cast<GNDictionary*>(vst->getObjectForKey(str("Others")));
    ASSERT_NE(others, nullptr);
    EXPECT_NE(others->getObjectForKey(str("alpha")), nullptr);
    EXPECT_NE(tree->getObjectForKey(str("Audio Unit")), nullptr);
    EXPECT_NE(tree->getObjectForKey(str("Internal")), nullptr);

    const struct {
        int32_t kind;
        const char* name;
        bool enabledByDefault;
    } kinds[] = { { 0, "VST", false }, { 1, "Audio Unit", false }, { 2, "DirectX", false }, { 3, "Internal", true },
        { 4, "RTAS", false }, { 9, "Undefined PlugIn Type", false } };
    for (const auto& k : kinds) {
        EXPECT_EQ(GNAudioPlugInDescription::getKindName(k.kind)->getUTF8String(), k.name);
        if (k.kind <= 3)
            GNPreferences::getSharedPreferences()->setObjectForKey(nullptr,
                GNAudioPlugInDescription::getEnabledPreferenceKey(k.kind));
        EXPECT_EQ(GNAudioPlugInDescription::isKindEnabled(k.kind), k.enabledByDefault) << k.kind;
    }
    // Switching Audio Units off removes them; Internal off removes nothing at once.
    GNAudioPlugInDescription::setKindEnabled(GNAudioPlugInDescription::KindAudioUnit, false);
    GNAudioPlugInDescription::setKindEnabled(GNAudioPlugInDescription::KindInternal, false);
    EXPECT_EQ(known->getCount(), 7);
    GNAudioPlugInDescription* twin = GNAudioPlugInDescription::create();
    twin->setIdentifier(str("Echo-00000001"));
    twin->setTitle(str("Other title"));
    EXPECT_TRUE(ok->isEqual(twin));
    EXPECT_EQ(ok->getObjectDescription()->getUTF8String(), "VST Effect: Echo (zeta)");
}

}  // namespace
