// Bug reports: their defaults, the crash log gathered from the log file and
// the dump, the test machine's description, and report files checked
// against bzip2 and python3's plistlib.
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNKeyValueArchiver.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNBetaChecklistEnvironment.h"
#include "GNUserInterface/GNBugReport.h"
#include "GNUserInterface/GNBugReportDocument.h"
#include "GNUserInterface/GNBugReportWindowController.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNTextView.h"
#include "GNUserInterface/GNUIDLoader.h"
#include "GNUserInterface/GNAction.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNUndoManager.h"
#include "Platform/PlatformHost.h"
#include "Platform/PlatformDialogs.h"
#include "Platform/PlatformFileSystem.h"
#include "Platform/PlatformMemory.h"
#include "Platform/PlatformProcess.h"
#include "Platform/PlatformShell.h"
#include "tests/GNUserInterface/AlertAnswer.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestPreferences.h"
#include "tests/support/DocumentFileHelpers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Checks bug reports from the text they start with to the mail that carries them. This fixture
// serves the tests of reports, the test environment and documents on their own;
// GNBugReportMailTest adds an application and windows for mailing, the menu and the open and new
// actions. Reports become file data through createFileDataForReport and come back through
// createReportWithFileData, whether called directly or by way of a document. The shared
// environment, the default report text and the platform backends outlive a test, so both fixtures
// reset those their tests touch. The environment is read from its preference when first asked for
// after a reset, so tests store first, then reset or ask.
class GNBugReportTest : public PoolTest {
protected:
    void SetUp() override
    {
        PoolTest::SetUp();
        preferences = useTestPreferences();
        // A null object leaves no stored environment, so the first request in a test starts from
        // an empty one.
        preferences->setObjectForKey(nullptr, str("environment"));
        GNBetaChecklistEnvironment::resetSharedEnvironment();
        // The default text is static; without this, a text set by one test would appear in the
        // reports of the next.
        GNBugReport::setDefaultReportText(nullptr);
    }

    void TearDown() override
    {
        GNBetaChecklistEnvironment::resetSharedEnvironment();
        GNBugReport::setDefaultReportText(nullptr);
        PlatformMemory::clearOverride();
        // Ends the fixed host texts that some tests install through useTestTexts.
        PlatformHost::useBackend("test");
        PoolTest::TearDown();
    }

    GNPreferences* preferences = nullptr;
};

TEST_F(GNBugReportTest, ANewReportStartsFromTheDefaultText)
{
    GNBugReport* plain = GNBugReport::create();
    EXPECT_EQ(plain->getBugReport(), nullptr);
    EXPECT_EQ(textOf(plain->getReproducable()), "not reproducible");
    // Set between the two creations: the report made before has a null text, not an empty one, and
    // only the report made after takes the default. The reproducable field keeps its own default
    // either way.
    GNBugReport::setDefaultReportText(str("Steps:"));
    GNBugReport* withDefault = GNBugReport::create();
    EXPECT_EQ(textOf(withDefault->getBugReport()), "Steps:");
    EXPECT_EQ(textOf(withDefault->getReproducable()), "not reproducible");
}

// One arrangement of log file, dump file and folder, with the crash log that must come of it.
struct CrashLogCase {
    const char* what;
    const char* log;      // null: no log file
    bool dumpPresent;
    // When false, a null folder is passed, so there is no place to look for a dump and none is
    // named in the result.
    bool folderKnown;
    const char* expected;  // "%dump" stands for the dump's path; null: unchanged
};

// In the first case "ordinary" and "after" lie outside the markers and the line starting with
// asterisks is dropped within them, while the marker lines themselves stay. The line about the
// dump ends in \r, whereas the lines taken from the log keep their \n.
const CrashLogCase kCrashLogCases[] = {
    { "call stack lines after the dump line",
        "ordinary\n-- begin callstack ----\na\n**** skipped\nc\n-- end callstack ----\nafter\n", true, true,
        "minidump %dump added\r-- begin callstack ----\na\nc\n-- end callstack ----\n" },
    { "no markers, no dump, a known folder", "just a line\nanother\n", false, true, "no minidump @ %dump\r" },
    { "the call stack alone when the folder is unknown", "-- begin callstack x\nframe\n-- end callstack x\n", false,
        false, "-- begin callstack x\nframe\n-- end callstack x\n" },
    { "nothing to take", "just a line\n", false, false, nullptr },
    { "no log file: even a dump is left alone", nullptr, true, true, nullptr },
    { "an empty log", "", true, true, nullptr },
};

TEST_F(GNBugReportTest, TheCrashLogTakesTheCallStacksAndNamesTheDump)
{
    for (const auto& c : kCrashLogCases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so no log or dump is left over from the one before.
        TemporaryFolder folder;
        if (c.log)
            std::ofstream(folder / "program.log", std::ios::binary) << c.log;
        // The report is given only the folder, so the dump must have exactly this name to be
        // found.
        const std::string dump = (folder / "gnminidump.dmp").string();
        // The explicit length of 10 keeps the zero byte inside the contents: 4 bytes, the zero,
        // then 5 more. Without it the string would end after "DUMP".
        if (c.dumpPresent)
            std::ofstream(dump, std::ios::binary) << std::string("DUMP\0bytes", 10);
        GNBugReport* report = GNBugReport::create();
        report->collectCrashLogFrom(c.folderKnown ? pathOf(folder.path()) : nullptr, pathOf(folder / "program.log"));
        // Both fields must stay null, even in the two cases where a dump lies in the folder but
        // the log is absent or empty.
        if (!c.expected) {
            EXPECT_EQ(report->getCrashLog(), nullptr);
            EXPECT_EQ(report->getWinCrashLog(), nullptr);
            continue;
        }
        std::string expected = c.expected;
        // The dump's path differs with each temporary folder, so it is put in place of the five
        // characters of "%dump" here.
        if (size_t at = expected.find("%dump"); at != std::string::npos)
            expected.replace(at, 5, dump);
        EXPECT_EQ(textOf(report->getCrashLog()), expected);
        // The dump must arrive whole, including the bytes after the zero; without a dump the field
        // gives no bytes.
        EXPECT_EQ(bytesOf(report->getWinCrashLog()), c.dumpPresent ? std::string("DUMP\0bytes", 10) : "");
    }
}

TEST_F(GNBugReportTest, TheSystemDescriptionFillsTheEnvironmentsEmptyFields)
{
    // Fixed host texts make the description the same on every machine that runs the test.
    PlatformHost::useTestTexts(PlatformHost::getFixedTexts());
    // 1073741824 bytes divided by 1048576 give the 1024 MB expected below.
    PlatformMemory::setOverride({ 1073741824ull, 0 });
    GNBetaChecklistEnvironment* environment = GNBetaChecklistEnvironment::getSharedEnvironment();
    // Set before the description is collected, because collecting fills only fields that are still
    // empty.
    environment->setComputer(str("Studio B"));  // the tester's own word stays
    environment->setTester(str("Ann"));         // not part of the description
    GNBugReport* report = GNBugReport::create();
    report->collectSystemDescription();
    // The tester's name does not appear among these lines, although it is set in the same
    // environment.
    EXPECT_EQ(textOf(report->getSystemDescription()),
        "Computer:Studio B\n"
        "Operating-System:Debian GNU/Linux 12 (bookworm) (Linux 6.1.0-18-amd64 x86_64)\n"
        "CPU:Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz\n"
        "RAM:1024 MB\n"
        "AudioHardware:HDA Intel PCH; MIDI: Keystation 49 MIDI 1\n"
        "Audio Driver Version:Advanced Linux Sound Architecture Driver Version k6.1.0-18-amd64.");
}

// A preference that holds no environment gives a new empty one, logged,
// and the preference is replaced by it.
TEST_F(GNBugReportTest, ADamagedEnvironmentPreferenceGivesAnEmptyOne)
{
    struct Case {
        const char* what;
        GNObject* stored;
    };
    GNOwned<GNKeyValueArchiver> writer = GNKeyValueArchiver::allocAndInit();
    // The three fail at different points: data that cannot be unarchived, a sound archive whose
    // root has the wrong class, and an object that is not data at all.
    const Case cases[] = {
        { "bytes that are no archive", GNData::createWithBytes("garbage", 7) },
        { "an archive of another class", writer->getDataForRootObject(GNBugReport::create()) },
        { "a string", str("environment") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the shared object, so that the request below has to read the preference stored on
        // the next line.
        GNBetaChecklistEnvironment::resetSharedEnvironment();
        preferences->setObjectForKey(c.stored, str("environment"));
        // Must exist before the environment is asked for, since the message is logged during that
        // call.
        LogCapture log;
        GNBetaChecklistEnvironment* environment = GNBetaChecklistEnvironment::getSharedEnvironment();
        ASSERT_NE(environment, nullptr);
        EXPECT_EQ(textOf(environment->getDescriptionLines()), "");
        EXPECT_TRUE(log.contains("The stored test environment cannot be read"));
        // This tells most in the last case, where a string was stored and data must now stand in
        // its place.
        EXPECT_NE(dynamic_cast<GNData*>(preferences->getObjectForKey(str("environment"))), nullptr);
    }
    // The replacement reads back on the next start.
    GNBetaChecklistEnvironment::getSharedEnvironment()->setRam(str("2048 MB"));
    // The RAM set above lives only in the shared object and is lost with it. What is read next is
    // the empty environment stored as the replacement, hence the empty description.
    GNBetaChecklistEnvironment::resetSharedEnvironment();
    LogCapture quiet;
    EXPECT_EQ(textOf(GNBetaChecklistEnvironment::getSharedEnvironment()->getDescriptionLines()), "");
    EXPECT_FALSE(quiet.contains("cannot be read"));
}

TEST_F(GNBugReportTest, AReportFileIsABzip2StreamOfTheArchiveThatReadsBackEqual)
{
    GNBugReport* report = GNBugReport::create();
    // Quotes, angle brackets and the ampersand are characters that XML treats specially, so the
    // text shows whether the archive escapes and restores them.
    report->setBugReport(str("It \"crashes\" when I press <C4> & hold"));
    report->setReproducable(str("always"));
    report->setSystemDescription(str("Computer:studio"));
    GNData* data = GNBugReport::createFileDataForReport(report);
    ASSERT_NE(data, nullptr);
    // Checked first, so that the four header bytes compared next are known to exist.
    ASSERT_GE(data->getLength(), 4);
    // A bzip2 stream opens with "BZh" and a digit for the block size in units of 100 kB, here 500
    // kB.
    EXPECT_EQ(bytesOf(data).substr(0, 4), "BZh5");

    TemporaryFolder folder;
    const auto file = folder / "report.gnbr";
    writeBytes(file, std::vector<uint8_t>(static_cast<const uint8_t*>(data->bytes()),
                         static_cast<const uint8_t*>(data->bytes()) + data->getLength()));
    // The -t option decompresses the file only to test it and writes nothing.
    ProgramRun test = runProgram({ "bzip2", "-t", file.string() });
    EXPECT_EQ(test.exitCode, 0) << "bzip2 is needed: " << test.output;
    // Reads the file without any of the program's own code: decompress, parse as a property list,
    // take the object whose @id is 0 as the root, then print its class and two fields, one to a
    // line.
    ProgramRun read = runProgram({ "python3", "-c",
        "import bz2, plistlib, sys\n"
        "archive = plistlib.loads(bz2.open(sys.argv[1]).read())\n"
        "root = [o for o in archive['objects'] if o['@id'] == 0][0]\n"
        "print(root['@isa']); print(root['bugReport']); print(root['reproducable'])",
        file.string() });
    EXPECT_EQ(read.exitCode, 0) << "python3 is needed: " << read.output;
    EXPECT_EQ(read.output, "GNBugReport\nIt \"crashes\" when I press <C4> & hold\nalways\n");

    GNBugReport* back = GNBugReport::createReportWithFileData(data);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(textOf(back->getBugReport()), textOf(report->getBugReport()));
    EXPECT_EQ(textOf(back->getReproducable()), "always");
    EXPECT_EQ(textOf(back->getSystemDescription()), "Computer:studio");
    // Writing the report that was read back must give the same bytes, so neither reading nor
    // writing may lose or reorder anything.
    EXPECT_EQ(bytesOf(GNBugReport::createFileDataForReport(back)), bytesOf(data));

    // An uncompressed archive reads too.
    GNOwned<GNKeyValueArchiver> writer = GNKeyValueArchiver::allocAndInit();
    // The archiver's data is passed on directly, without the bzip2 header, so the reader has to
    // accept both forms.
    GNBugReport* plain = GNBugReport::createReportWithFileData(writer->getDataForRootObject(report));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(textOf(plain->getReproducable()), "always");
}

TEST_F(GNBugReportTest, FilesThatHoldNoReportOpenNothing)
{
    GNOwned<GNKeyValueArchiver> writer = GNKeyValueArchiver::allocAndInit();
    struct Case {
        const char* what;
        GNData* data;
    };
    // The first entry is a well formed archive, so only the check of the root's class can turn it
    // down. The second has the right four header bytes, so the header alone must not be enough.
    const Case cases[] = {
        { "another class at the root", writer->getDataForRootObject(GNBetaChecklistEnvironment::create()) },
        { "a damaged bzip2 stream", GNData::createWithBytes("BZh5 not really", 15) },
        { "text", GNData::createWithBytes("hello", 5) },
        { "nothing", GNData::createWithBytes("", 0) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        EXPECT_EQ(GNBugReport::createReportWithFileData(c.data), nullptr);
        // Any message will do; what counts is that the refusal is not silent.
        EXPECT_FALSE(log.lines().empty());
    }
}

} // namespace

namespace {

TEST_F(GNBugReportTest, AnUntitledReportIsProposedUnderTheProgramAndTheMinute)
{
    const char* savedZone = getenv("TZ");
    // Copied into a string because setenv may invalidate the pointer that getenv returned.
    const std::string zone = savedZone ? savedZone : "";
    // The proposed name depends on the time zone, so it is fixed to UTC; tzset makes the C library
    // take up the change.
    setenv("TZ", "UTC", 1);
    tzset();
    struct Case {
        const char* program;
        time_t now;
        const char* name;
    };
    // 946684799 is the last second of 1999 in UTC. Its name ends in 2359, so the seconds are
    // dropped and not rounded up into the new year.
    const Case cases[] = {
        { "TesselInstrument", 1797253500, "TesselInstrument_20261214_1305.gnbr" },
        { "Orvo.bin", 946684799, "Orvo.bin_19991231_2359.gnbr" },  // the extension stays
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(textOf(GNBugReportDocument::getProposedFileName(str(c.program), c.now)), c.name);
    }
    // The old pointer is only tested for null here; the value comes from the copy. A variable that
    // was not set is removed again, since an empty TZ is not the same as none.
    if (savedZone)
        setenv("TZ", zone.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

// Saving answers what the atomic write did: a failure leaves the old file
// as it was and the document edited; a success leaves it clean.
TEST_F(GNBugReportTest, SavingAnswersWhetherTheFileWasWritten)
{
    TemporaryFolder folder;
    const auto target = folder / "report.gnbr";
    // Known old contents, so that a failed save can be told from one that truncated or replaced
    // the file.
    writeBytes(target, { 'o', 'l', 'd' });
    GNBugReportDocument* document = GNBugReportDocument::create();
    // A registered undo step is what makes the new document count as edited. Without it, the
    // checks that a failed save leaves it edited would mean nothing.
    document->getUndoManager()->registerUndoWithTarget(UndoStep::create(), "touch", "v");
    document->getUndoManager()->closeCurrentFrame();
    ASSERT_TRUE(document->isDocumentEdited());

    // No report: nothing to write.
    EXPECT_FALSE(document->writeToFile(pathOf(target)));
    EXPECT_EQ(readBytes(target), (std::vector<uint8_t> { 'o', 'l', 'd' }));
    EXPECT_TRUE(document->isDocumentEdited());

    GNBugReport* report = GNBugReport::create();
    report->setBugReport(str("It hangs"));
    document->setReport(report);
    // The disk fills while the file is written: the old file stays.
    PlatformFileSystem::failNextAtomicWriteForTesting(ENOSPC, PlatformFileSystem::AtomicWriteStep::Writing);
    EXPECT_FALSE(document->writeToFile(pathOf(target)));
    EXPECT_EQ(readBytes(target), (std::vector<uint8_t> { 'o', 'l', 'd' }));
    EXPECT_TRUE(document->isDocumentEdited());

    ASSERT_TRUE(document->writeToFile(pathOf(target)));
    EXPECT_FALSE(document->isDocumentEdited());
    // The path is remembered in the preferences once a save has succeeded.
    EXPECT_EQ(textOf(static_cast<GNString*>(preferences->getObjectForKey(str("lastSavedBugReport")))), target.string());
    ProgramRun test = runProgram({ "bzip2", "-t", target.string() });
    EXPECT_EQ(test.exitCode, 0) << "bzip2 is needed: " << test.output;

    // A second document reads the file, so the text must come from the disk and not from the
    // report still in memory.
    GNBugReportDocument* reopened = GNBugReportDocument::create();
    ASSERT_TRUE(reopened->readFromFile(pathOf(target)));
    ASSERT_NE(reopened->getReport(), nullptr);
    EXPECT_EQ(textOf(reopened->getReport()->getBugReport()), "It hangs");
    EXPECT_FALSE(reopened->addsToRecentFiles());
    EXPECT_EQ(textOf(reopened->getFileType()->getDefaultExtension()), "gnbr");
}

} // namespace

// An application whose product names the bug report address it is given.
class MailingApplication : public GNApplication {
    GN_DECLARE_CLASS(MailingApplication)
public:
    // Builds a new dictionary at each call, so a changed address counts from the next request. A
    // null address leaves the key out altogether, which differs from an empty address under the
    // key.
    GNDictionary* getInfoDictionary() override
    {
        GNDictionary* info = GNDictionary::create();
        if (address)
            info->setObjectForKey(GNString::createWithCString(address), GNString::createWithCString("GNBugReportAddress"));
        return info;
    }
    // Borrowed, not copied: the characters must outlive the use, as string literals do.
    const char* address = nullptr;
};

GN_DEFINE_CLASS(MailingApplication, GNApplication) { }

namespace {

// Runs its tests inside a MailingApplication, with the test shell in place of the real mail
// program.
class GNBugReportMailTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        useTestPreferences();
        // The program's definitions lie in the "Resources" folder beside it.
        std::string program = PlatformProcess::getProgramPath();
        // Replaces the last component of the program's path: "/build/run" gives
        // "/build/Resources".
        std::string resources = program.substr(0, program.rfind('/')) + "/Resources";
        GNUIDLoader::addSearchPath(GNFilePath::createWithPosixPath(str(resources.c_str())));
        GNBetaChecklistEnvironment::resetSharedEnvironment();
        // The test shell keeps a list of the calls made to it, which the mail tests read back.
        PlatformShell::useBackend("test");
    }

    void TearDown() override
    {
        // Selected again so that calls recorded in one test do not reach the next.
        PlatformShell::useBackend("test");
        GNBetaChecklistEnvironment::resetSharedEnvironment();
        PlatformHost::useBackend("test");
        WindowTest::TearDown();
    }

    // Makes the fixture's application a MailingApplication, on which the unchecked cast in
    // mailing() relies.
    GNApplication* makeApplication() override { return MailingApplication::allocAndInit().detach(); }
    MailingApplication* mailing() { return static_cast<MailingApplication*>(application); }

    // A report document already named a file in the folder.
    GNBugReportDocument* documentSavedIn(const TemporaryFolder& folder, const char* name)
    {
        GNBugReportDocument* document = GNBugReportDocument::create();
        GNBugReport* report = GNBugReport::create();
        report->setBugReport(str("The note sticks"));
        document->setReport(report);
        // Sets the path without writing anything. The file comes into being only when sendByMail
        // saves, so its presence proves the save.
        document->setFilePath(pathOf(folder / name));
        return document;
    }
};

TEST_F(GNBugReportMailTest, TheRecipientIsThePlainAddressOfTheProductOrNobody)
{
    struct Case {
        const char* address;
        const char* recipient;  // null: nobody
        bool logged;
    };
    // A missing or empty address simply means nobody and is not logged. The last two are refused
    // with a message: one begins like a command line option, the other wraps the address in a
    // display name.
    const Case cases[] = {
        { nullptr, nullptr, false },                 // no key: the default
        { "", nullptr, false },                      // empty
        { "bugs@tessel.example", "bugs@tessel.example", false },
        { "--attach=/etc/passwd", nullptr, true },   // refused
        { "Bugs <bugs@tessel.example>", nullptr, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address ? c.address : "(none)");
        mailing()->address = c.address;
        LogCapture log;
        GNString* recipient = GNBugReportDocument::getMailRecipient();
        // A null on either side becomes "(nobody)", so that nobody can be compared with nobody as
        // text.
        EXPECT_EQ(recipient ? textOf(recipient) : "(nobody)", c.recipient ? c.recipient : "(nobody)");
        EXPECT_EQ(log.contains("is not a plain mail address"), c.logged);
    }
}

// Sending saves first and hands nothing to the mail program before the
// alert's "Open Mail Program"; then one call with the saved file.
TEST_F(GNBugReportMailTest, SendingSavesThenAsksThenHandsTheFileOver)
{
    TemporaryFolder folder;
    GNBugReportDocument* document = documentSavedIn(folder, "It sticks.gnbr");
    const std::string path = (folder / "It sticks.gnbr").string();

    // The answer has to be queued first, because the alert is shown and answered within
    // sendByMail.
    answerNextAlert(1);  // Cancel
    document->sendByMail();
    // The file is there although the alert was cancelled, which shows that saving comes before the
    // question.
    const std::vector<uint8_t> saved = readBytes(path);
    // Guards the range of four bytes taken on the next line.
    ASSERT_GT(saved.size(), 4u);
    EXPECT_EQ(std::string(saved.begin(), saved.begin() + 4), "BZh5");
    EXPECT_TRUE(PlatformShell::get()->getRecordedCalls().empty());

    answerNextAlert(0);  // Open Mail Program
    document->sendByMail();
    std::vector<PlatformShell::Call> calls = PlatformShell::get()->getRecordedCalls();
    // Exactly one call after two sends: the cancelled one added nothing.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].operation, "composeMail");
    EXPECT_EQ(calls[0].argument, path);
    // The recipient is empty because this test gives the application no address; the subject is
    // "Bug Report " followed by the file's name.
    EXPECT_EQ(calls[0].details, (std::vector<std::string> { "", "Bug Report It sticks.gnbr" }));

    // A save that fails asks nothing and hands nothing over.
    PlatformShell::get()->clearRecordedCalls();
    PlatformFileSystem::failNextAtomicWriteForTesting(ENOSPC, PlatformFileSystem::AtomicWriteStep::Writing);
    answerNextAlert(0);  // the failed save's alert
    document->sendByMail();
    EXPECT_TRUE(PlatformShell::get()->getRecordedCalls().empty());
}

} // namespace

namespace {

TEST_F(GNBugReportMailTest, TheReportMenuOffersTheReportActions)
{
    GNMenuItem* report = GNBugReportWindowController::createReportMenu();
    EXPECT_EQ(textOf(report->getTitle()), "Report");
    GNMenu* menu = report->getSubmenu();
    ASSERT_NE(menu, nullptr);
    // Each pair holds an item's title and the name of the action it sends, in menu order.
    const char* const expected[][2] = { { "New Report", "newBugReport" }, { "Open Report", "openBugReport" },
        { "Environment...", "openBetaCheckListEnvironment" }, { "Autocreate Report", "toggleAutocreateBugReportItem" } };
    // Stops the test when the count differs, before the loop reaches for items that may not exist.
    ASSERT_EQ(menu->getNumberOfItems(), 4);
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(expected[i][0]);
        EXPECT_EQ(textOf(menu->getItemAtIndex(i)->getTitle()), expected[i][0]);
        EXPECT_EQ(textOf(menu->getItemAtIndex(i)->getActionName()), expected[i][1]);
    }
    // No document has been opened in this test, so the application has to accept both actions
    // without one.
    EXPECT_TRUE(application->validateAction(str("newBugReport")));
    EXPECT_TRUE(application->validateAction(str("openBugReport")));
}

// "New Report" opens a document whose window shows the intro and this
// machine's description, bound to the report.
TEST_F(GNBugReportMailTest, ANewReportShowsThisMachineInItsWindow)
{
    ASSERT_TRUE(application->createFrameWindow(0, 0, 1024, 768, 1));
    // The host texts and the memory size end up in the window, so they are fixed before the action
    // collects them; otherwise the picture would differ from machine to machine.
    PlatformHost::useTestTexts(PlatformHost::getFixedTexts());
    PlatformMemory::setOverride({ 1073741824ull, 0 });
    application->performAction(GNAction::createWithName(str("newBugReport")));
    // The report has its description by now. The override is cleared here because this fixture's
    // TearDown does not do it.
    PlatformMemory::clearOverride();
    ASSERT_EQ(application->getDocuments()->getCount(), 1);
    auto* document = dynamic_cast<GNBugReportDocument*>(application->getDocuments()->getObjectAtIndex(0));
    ASSERT_NE(document, nullptr);
    ASSERT_NE(document->getReport(), nullptr);
    EXPECT_NE(textOf(document->getReport()->getSystemDescription()).find("Computer:studio"), std::string::npos);
    ASSERT_EQ(document->getWindowControllers()->getCount(), 1);
    auto* controller = dynamic_cast<GNBugReportWindowController*>(document->getWindowControllers()->getObjectAtIndex(0));
    ASSERT_NE(controller, nullptr);
    ASSERT_NE(controller->getTextView(), nullptr);
    EXPECT_NE(textOf(controller->getTextView()->getString()).find("send it to the makers"), std::string::npos);
    // The view is looked up by its name in the controller's name table; a missing name or a view
    // of another class gives null and stops the test on the next line.
    auto* system = dynamic_cast<GNTextView*>(controller->getNameTable()->getObjectForKey(str("SystemText")));
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(textOf(system->getString()), textOf(document->getReport()->getSystemDescription()));
    EXPECT_TRUE(controller->isWindowVisible());
    GNRootView* root = controller->getWindow()->getRootView();
    // Draws the whole window at once, so that the pixels read next are complete.
    root->displayRect(root->getBounds());
    std::shared_ptr<PlatformSurface> shown = pixelsOfWindow(controller->getWindow()->getWindowHandle());
    // An empty string from the comparison means that the picture matches.
    EXPECT_EQ(compareWithGolden(*shown, testDataFolder(__FILE__), "BugReportWindow"), "");
    controller->performAction(GNAction::createWithName(str("performCancel")));
    EXPECT_FALSE(controller->isWindowVisible());
}

} // namespace

namespace {

// "Open Report": one document per chosen report file; a file that holds no
// report opens nothing.
TEST_F(GNBugReportMailTest, OpeningReportsOpensADocumentPerReportFile)
{
    ASSERT_TRUE(application->createFrameWindow(0, 0, 1024, 768, 1));
    TemporaryFolder folder;
    GNBugReport* report = GNBugReport::create();
    report->setBugReport(str("Opened again"));
    GNData* data = GNBugReport::createFileDataForReport(report);
    ASSERT_NE(data, nullptr);
    writeBytes(folder / "saved.gnbr", std::vector<uint8_t>(static_cast<const uint8_t*>(data->bytes()),
                                          static_cast<const uint8_t*>(data->bytes()) + data->getLength()));
    // Two bytes that are neither a bzip2 stream nor an archive, under the same extension as the
    // real report, so the extension alone must not open a document.
    writeBytes(folder / "other.gnbr", { 'n', 'o' });
    PlatformDialogs* dialogs = PlatformDialogs::useBackend("headless");
    ASSERT_NE(dialogs, nullptr);
    // The dialog's answer is scripted before the action that shows it, and names both files in one
    // choice.
    dialogs->scriptAnswer({ true, { (folder / "saved.gnbr").string(), (folder / "other.gnbr").string() } });
    LogCapture log;
    application->performAction(GNAction::createWithName(str("openBugReport")));
    // One document for two chosen files: the unreadable one neither opens a document nor keeps the
    // other from opening.
    ASSERT_EQ(application->getDocuments()->getCount(), 1);
    auto* document = dynamic_cast<GNBugReportDocument*>(application->getDocuments()->getObjectAtIndex(0));
    ASSERT_NE(document, nullptr);
    ASSERT_NE(document->getReport(), nullptr);
    EXPECT_EQ(textOf(document->getReport()->getBugReport()), "Opened again");
    // The document is tied to the file it came from, so a later save has its target.
    EXPECT_EQ(textOf(document->getFilePath()->getPosixPath()), (folder / "saved.gnbr").string());
    EXPECT_TRUE(log.contains("other.gnbr holds no bug report."));
    // Closes what the action opened, so that no report window is left when the fixture is taken
    // down.
    document->closeAllWindows();
}

} // namespace
