// The Melody Manager without a window: which entries a folder lists and how
// they are titled, what drags carry, soundbank archives opening as folders,
// the roots (drives, user folders, installed libraries), revealing paths,
// the stored settings, and the commands' validation and batch detection.
#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVSoundbank.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/UserInterface/SVFileBrowserController.h"
#include "Common/UserInterface/SVFileBrowserDataField.h"
#include "Common/UserInterface/SVFileBrowserOverView.h"
#include "Common/UserInterface/SVSonavireApplication.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNArchivePacker.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNPasteboard.h"
#include "GNUserInterface/GNProgressPanel.h"
#include "GNUserInterface/GNWindow.h"
#include "GNUserInterface/GNLabel.h"
#include "Platform/PlatformFileSystem.h"
#include "Platform/PlatformRegistry.h"

#include "tests/Common/UserInterface/MelodyManagerFiles.h"
#include "tests/Common/UserInterface/MidiReaderFixtures.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingGraphicsContext.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestPreferences.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Notes the keys of the preference changes, in order.
class PreferenceKeyNotes : public GNObject {
    GN_DECLARE_CLASS(PreferenceKeyNotes)
public:
    // The changed key is read from the user info entry "key". A notification without user info, or
    // whose entry is missing or no string, adds nothing.
    void handleNotification(GNNotification* notification) override
    {
        GNDictionary* info = notification->getUserInfo();
        auto* key = info ? dynamic_cast<GNString*>(info->getObjectForKey(GNString::createWithCString("key"))) : nullptr;
        if (key)
            keys.push_back(key->getUTF8String());
    }
    // Keys stand in order of delivery and repeats are kept, so a test can compare the sequence and
    // not just the set. The list grows until a test clears it.
    std::vector<std::string> keys;
};

GN_DEFINE_CLASS(PreferenceKeyNotes, GNObject) { }

namespace {

namespace fs = std::filesystem;
using namespace MelodyManagerFiles;

GNFilePath* pathOf(const fs::path& path)
{
    return filePathOf(path);
}

GNString* str(const char* text)
{
    return GNString::createWithCString(text);
}


// A dynamic_cast of null gives null, so a missing object and one of another class both come out as
// "(none)". A failed comparison then prints readable text instead of crashing the test.
std::string textOf(GNObject* object)
{
    auto* text = dynamic_cast<GNString*>(object);
    return text ? text->getUTF8String() : std::string("(none)");
}

// Works like textOf, for path objects: null or an object of another class gives "(none)", which
// equals no absolute path.
std::string posixOf(GNObject* object)
{
    auto* path = dynamic_cast<GNFilePath*>(object);
    return path ? path->getPosixPath()->getUTF8String() : std::string("(none)");
}

// Makes the parent folders first, since opening a stream does not create them. Binary mode keeps
// line ends as given, and the unnamed stream closes at the end of the statement, so the file is
// complete when this returns.
void writeText(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Asks the controller for the row titles instead of taking the file names, so that the wording of
// pairs is tested too. A null list gives no titles, just as an empty one does.
std::vector<std::string> titlesOf(SVFileBrowserController* controller, GNList* items)
{
    std::vector<std::string> titles;
    for (int32_t i = 0; items && i < items->getCount(); ++i)
        titles.push_back(textOf(controller->browserGetObjectValue(nullptr, items->getObjectAtIndex(i))));
    return titles;
}

class SVFileBrowserControllerTest : public PoolTest {
protected:
    // Puts the shared state back to empty before the controller is made. The order matters: a new
    // controller already has its user roots when it is returned, so preferences and listings must
    // be cleared first.
    void SetUp() override
    {
        PoolTest::SetUp();
        preferences = useTestPreferences();
        preferences->getDictionary()->removeAllObjects();
        SVFileBrowserController::forgetAllListings();
        SVSoundbank::getRegisteredSoundbanks()->removeAllObjects();
        // Notifications still queued from earlier work are delivered here, while this test's
        // controller does not exist yet, so they cannot reach it.
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        controller = SVFileBrowserController::allocAndInit();
    }

    void TearDown() override
    {
        // A test may have registered the controller as an observer. It is taken out before its
        // reference is dropped, so the notifications fired below do not go to it.
        GNNotificationCenter::getDefaultCenter()->removeObserver(controller.get(), nullptr, nullptr);
        controller.reset();
        // The exchange and the detection function are static hooks that outlive the fixture.
        // Setting them to null keeps a later test from calling the watching functions of the batch
        // test.
        SVFileBrowserController::setArrangementExchange(nullptr);
        SVSourceWavePool::setDetectFunction(nullptr);
        SVSoundbank::getRegisteredSoundbanks()->removeAllObjects();
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        PoolTest::TearDown();
    }

    // A folder under the test home, so that the home root holds it.
    fs::path homeFolder(const std::string& name)
    {
        // The serial keeps names apart within one test: the first call for "Album" gives "Album1",
        // a second call for it would give "Album2". It starts again with each fixture, which works
        // because the destructor removes the folders.
        const fs::path folder = fs::path(PlatformFileSystem::getHomeDirectory()) / (name + std::to_string(++_serial));
        fs::create_directories(folder);
        _made.push_back(folder);
        return folder;
    }

    // A plain pointer to the preferences that useTestPreferences hands out; the fixture does not
    // release it. The controller below is held by a counted reference.
    GNPreferences* preferences = nullptr;
    GNRef<SVFileBrowserController> controller;
    TemporaryFolder folder;

private:
    int _serial = 0;
    std::vector<fs::path> _made;

public:
    // Runs after TearDown, so the controller has been released when its folders go. The error_code
    // form of remove_all reports file errors instead of throwing, which would end the program from
    // inside a destructor.
    ~SVFileBrowserControllerTest() override
    {
        std::error_code ignored;
        for (const fs::path& made : _made)
            fs::remove_all(made, ignored);
    }
};

// --- Listing -------------------------------------------------------------------------

TEST_F(SVFileBrowserControllerTest, ListsVisibleBrowsableEntriesSortedWithPairsAsOneRow)
{
    // The files are written out of order and mixed with entries that must stay out of the list, so
    // the expected list checks filtering, sorting and pairing at once. Ten entries on disk become
    // five rows.
    const fs::path music = folder / "Music";
    writeSilentWave(music / "b.wav");
    writeSilentWave(music / "A.wav");
    writeSilentWave(music / "x.L.wav");
    writeSilentWave(music / "x.R.wav");
    writeSilentWave(music / ".hidden.wav");
    writeText(music / "notes.txt", "not listed");
    writeText(music / "Song.sar", "an arrangement document");
    fs::create_directories(music / "Sounds.lproj");
    fs::create_directories(music / "zeta");
    fs::create_directories(music / ".cache");

    GNList* children = controller->browserGetChildren(nullptr, pathOf(music));
    const std::vector<std::string> expected = {
        "A.wav",              // case ignored: A before b
        "b.wav",              //
        "Song.sar",           // an arrangement document
        "x.L.wav + x.R.wav",  // the pair is one row, titled with both names
        "zeta",               // a folder; Sounds.lproj, .cache and dot-files are hidden
    };
    EXPECT_EQ(titlesOf(controller, children), expected);
    // The folder "zeta" is empty and still answers true: being a folder is enough, and its
    // contents do not count.
    EXPECT_TRUE(controller->browserItemHasChildren(nullptr, pathOf(music / "zeta")));
    EXPECT_FALSE(controller->browserItemHasChildren(nullptr, pathOf(music / "A.wav")));
    // Sound files found among the visible entries; a folder of none says so.
    EXPECT_TRUE(SVFileBrowserController::folderHasSoundFiles(pathOf(music)));
    EXPECT_FALSE(SVFileBrowserController::folderHasSoundFiles(pathOf(music / "zeta")));
    // The listing is kept until the folder is forgotten.
    writeSilentWave(music / "c.wav");
    // c.wav is on disk by now, but the stored listing still answers with five rows. After
    // forgetFolder the folder is read again and the count is six.
    EXPECT_EQ(controller->browserGetChildren(nullptr, pathOf(music))->getCount(), 5);
    controller->forgetFolder(pathOf(music));
    EXPECT_EQ(controller->browserGetChildren(nullptr, pathOf(music))->getCount(), 6);
}

TEST_F(SVFileBrowserControllerTest, ArchivesOpenAsFoldersWithDotFilesShownOnceRegistered)
{
    // An identifier of this run: the source-wave pool keeps the archives it
    // was given for the rest of the program.
    static int run = 0;
    // The first run gives "org.example.browser.bank1", the next in the same process "...bank2", so
    // a repeated test does not meet an identifier that is already known.
    const std::string identifier = "org.example.browser.bank" + std::to_string(++run);
    const fs::path content = folder / "bank-content";
    writeBankInfo(content / "Info.plist", identifier);
    writeSilentWave(content / "phrase.wav");
    writeSilentWave(content / ".dot.wav");
    // A localized folder goes into the archive as well. It must stay hidden there although
    // dot-files are shown, as the expected titles below check.
    writeBankInfo(content / "German.lproj" / "Info.plist", identifier);
    const fs::path bank = folder / "Bank.svl";
    GNArchivePacker::pack(content.string(), bank.string());
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    // The test itself registers the controller for this notification. Without it the controller
    // would not hear of the registration below and would keep the archive among the unreadable
    // ones.
    center->addObserver(controller, str("SVSoundbankRegisteredArchiveNotification"), nullptr);

    // Not registered yet: it does not open and is not tried again.
    GNFilePath* bankPath = pathOf(bank);
    // Having children is answered from the path alone, without opening the archive: this is true
    // although the next call gets nothing out of it.
    EXPECT_TRUE(controller->browserItemHasChildren(nullptr, bankPath));
    // An archive that cannot be opened gives null, not an empty list, and its path is then
    // remembered as unreadable. That entry is what keeps it from being tried again.
    EXPECT_EQ(controller->browserGetChildren(nullptr, bankPath), nullptr);
    EXPECT_EQ(controller->getUnreadableArchivePaths()->getCount(), 1);

    // Registering it announces the archive, which is then tried again.
    ASSERT_NE(SVSoundbank::addSoundbankArchive(bankPath), nullptr);
    // The registration is only queued until this call. Delivering it removes the path from the
    // unreadable ones, so the next request for children opens the archive.
    center->fireQueuedNotifications();
    EXPECT_EQ(controller->getUnreadableArchivePaths()->getCount(), 0);
    GNList* children = controller->browserGetChildren(nullptr, bankPath);
    const std::vector<std::string> expected = { ".dot.wav", "phrase.wav" };
    EXPECT_EQ(titlesOf(controller, children), expected);

    // Inside an archive nothing is rewritten or detected.
    ASSERT_EQ(children->getCount(), 2);
    // Index 1 is "phrase.wav", since ".dot.wav" sorts before it. The item of the listing itself is
    // selected, as a row click would do, instead of a path built by the test.
    GNObject* phrase = children->getObjectAtIndex(1);
    controller->setSelectedPaths(GNList::createWithObjects(phrase));
    EXPECT_TRUE(controller->validateAction(str("SVPlaySelectionAction")));
    for (const char* action : { "SVFileBrowserUpdateSvdAction", "SVFileBrowserEditSelectedFileDefinitionAction",
             "SVFileBrowserBatchDetectAction" }) {
        SCOPED_TRACE(action);
        EXPECT_FALSE(controller->validateAction(str(action)));
    }
    // The items of a listing are file paths, which makes the static cast valid. The directory of a
    // top entry is the inside root of the archive, a folder that batch detection has to refuse
    // although it takes ordinary folders.
    GNFilePath* root = static_cast<GNFilePath*>(phrase)->getDirectory();
    controller->setSelectedPaths(GNList::createWithObjects(root));
    EXPECT_FALSE(controller->validateAction(str("SVFileBrowserBatchDetectAction")));
}

// --- Drags ---------------------------------------------------------------------------

TEST_F(SVFileBrowserControllerTest, DragsCarryCountsRangesAndRefuseWhatCannotBeDropped)
{
    // Three is a flat folder of sound files, Nested has a sound file and a folder. The two differ
    // in whether they can be dragged: a single inner folder is enough for a refusal, even next to
    // a usable file.
    const fs::path three = folder / "Three";
    for (const char* name : { "a.wav", "b.wav", "c.wav" })
        writeSilentWave(three / name);
    const fs::path nested = folder / "Nested";
    writeSilentWave(nested / "a.wav");
    fs::create_directories(nested / "inner");
    // A named pasteboard keeps this test off the one used for real drags. The same board serves
    // all the writes below, so each accepted write has to replace the values of the one before.
    GNPasteboard* board = GNPasteboard::getPasteboardWithName(str("SVFileBrowserTestDrag"));
    GNString* countType = str("count");
    GNString* rangeType = str("SVTimeRangePBoardType");
    GNString* selectionType = str("SVSelectionTypePBoardType");
    GNString* pathType = str("GNPosixPathPboardType");

    // A folder holding a folder is refused; one of three files gives its count.
    EXPECT_FALSE(controller->browserWriteItemsToPasteboard(nullptr, GNList::createWithObjects(pathOf(nested)), board));
    ASSERT_TRUE(controller->browserWriteItemsToPasteboard(nullptr, GNList::createWithObjects(pathOf(three)), board));
    // The cast gives null if the entry is missing or no number, and the assertion after it stops
    // the test before the pointer is used.
    auto* count = dynamic_cast<GNNumber*>(board->getObject(countType));
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->getIntValue(), 3);
    EXPECT_EQ(posixOf(board->getObject(pathType)), (three).string());

    struct RangeCase {
        float start, length;
        int32_t type;
        const char* range;
        const char* selection;
    };
    // Start and length are written with six decimals and a comma between: 1.5 and 2.25 become
    // "1.500000,2.250000". The type is written as its plain number.
    const RangeCase cases[] = {
        { -1, 0, 0, "-1.000000,0.000000", "0" },  // no range stored: written all the same
        { 1.5f, 2.25f, 1, "1.500000,2.250000", "1" },  // a range chosen over notes
    };
    GNFilePath* file = pathOf(three / "b.wav");
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(c.range);
        // The third and fourth arguments are the same in both cases; the texts compared below
        // depend on the start, the length and the type.
        controller->setSelection(c.start, c.length, -1, 0, c.type);
        ASSERT_TRUE(controller->browserWriteItemsToPasteboard(nullptr, GNList::createWithObjects(file), board));
        EXPECT_EQ(textOf(board->getObject(rangeType)), c.range);
        EXPECT_EQ(textOf(board->getObject(selectionType)), c.selection);
        EXPECT_EQ(posixOf(board->getObject(pathType)), (three / "b.wav").string());
    }

    // Several items start no drag, and say so, without an exception.
    LogCapture log;
    // The call is wrapped so that an exception would be caught and its name kept. An empty name
    // afterwards proves that the refusal came back as a plain false.
    const Raised raised = raisedBy([&] {
        EXPECT_FALSE(controller->browserWriteItemsToPasteboard(nullptr,
            GNList::createWithObjects(file, pathOf(three / "a.wav")), board));
    });
    EXPECT_TRUE(raised.name.empty()) << raised.name;
    // One refused drag gives exactly one log line. The size is asserted, not just expected,
    // because the next line reads the first entry.
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("2 items"), std::string::npos) << log.lines()[0];
}

TEST_F(SVFileBrowserControllerTest, OverviewDragCarriesWhatTheRowDragCarries)
{
    const fs::path file = folder / "Row" / "take.wav";
    writeSilentWave(file, 44100);
    // The cell and its overview are linked both ways: the cell gets the overview, and the overview
    // gets the cell as its data field. The second link is what lets the overview start a drag.
    GNRef<SVFileBrowserDataField> cell = SVFileBrowserDataField::create();
    cell->setFrame(0, 0, 300, 54);
    GNRef<SVFileBrowserOverView> overView = SVFileBrowserOverView::create();
    overView->setFrame(0, 0, 300, 34);
    cell->setOverView(overView);
    cell->setFilePath(pathOf(file));
    overView->setDataField(cell);
    // The range is set on the overview alone. The row's own drag further down must still carry it,
    // so the cell has to take it from its overview.
    overView->setSelection(0.25f, 0.5f, 10, 20);

    GNPasteboard* drag = GNPasteboard::getDragPasteboard();
    // The drag pasteboard is shared, so it is emptied first. Otherwise values left from an earlier
    // drag could pass for those of this one.
    drag->clearContents();
    overView->startDrag(nullptr);
    // The row's drag goes to a board of its own, so that the results of both ways stand side by
    // side and neither overwrites the other.
    GNPasteboard* rowBoard = GNPasteboard::getPasteboardWithName(str("SVFileBrowserTestRow"));
    cell->writeDragToPasteboard(rowBoard);
    for (const char* type : { "SVTimeRangePBoardType", "SVSelectionTypePBoardType" }) {
        SCOPED_TRACE(type);
        EXPECT_EQ(textOf(drag->getObject(str(type))), textOf(rowBoard->getObject(str(type))));
    }
    // The loop above would also pass if both boards held nothing, since "(none)" equals "(none)".
    // These literal values prove that something was written: 0.25 and 0.5 with six decimals.
    EXPECT_EQ(textOf(drag->getObject(str("SVTimeRangePBoardType"))), "0.250000,0.500000");
    EXPECT_EQ(posixOf(drag->getObject(str("GNPosixPathPboardType"))), file.string());

    // An overview of no row starts no drag: the pasteboard keeps the last one.
    const fs::path other = folder / "Row" / "other.wav";
    writeSilentWave(other, 44100);
    // This overview has a file and a range but no data field, so the missing row is the one thing
    // that can stop its drag.
    GNRef<SVFileBrowserOverView> loose = SVFileBrowserOverView::create();
    loose->setFilePath(pathOf(other));
    loose->setSelection(0.1f, 0.2f, 1, 2);
    loose->startDrag(nullptr);
    // The file and the range are both still those of the first drag. A drag that wrote just part
    // of its data would show in one of these two checks.
    EXPECT_EQ(posixOf(drag->getObject(str("GNPosixPathPboardType"))), file.string());
    EXPECT_EQ(textOf(drag->getObject(str("SVTimeRangePBoardType"))), "0.250000,0.500000");
}

// --- Rows ------------------------------------------------------------------------------

TEST_F(SVFileBrowserControllerTest, RowsDrawTheirTitlesButtonsAndArrows)
{
    const fs::path shelf = folder / "Rows";
    writeSilentWave(shelf / "take.wav");
    fs::create_directories(shelf / "A folder with a long name that the arrow cuts off");
    fs::create_directories(shelf / "Tiny");
    struct RowCase {
        const char* name;
        bool loading;
        const char* text;   // the title drawn
        float textX;        // where: right of the button, or at the inset
        float arrowX;       // a folder's arrow; 0 for none
    };
    // The cells are 200 wide. A sound file's title starts at 32 to leave room for the button, a
    // folder's at 3. The short title "Tiny" leaves the arrow at 125, while the long one pushes it
    // out to 179, where the title is cut.
    const RowCase cases[] = {
        { "take.wav", false, "take.wav", 32, 0 },
        { "take.wav", true, "take.wav ... loading.", 32, 0 },
        { "Tiny", false, "Tiny", 3, 125 },  // short titles: the arrow stays at 125
        { "A folder with a long name that the arrow cuts off", false,
            "A folder with a long name that the arrow cuts off", 3, 179 },  // the clip's right end less 1
    };
    for (const RowCase& c : cases) {
        SCOPED_TRACE(c.text);
        GNRef<SVFileBrowserDataField> cell = SVFileBrowserDataField::create();
        cell->setFrame(0, 0, 200, 20);
        GNFilePath* path = pathOf(shelf / c.name);
        cell->setFilePath(path);
        cell->setTitle(str(c.name));
        cell->setIsLoading(c.loading);
        // The expected arrow position also decides the kind of row: 0 stands for a leaf, anything
        // else for a folder with an arrow.
        cell->setLeaf(c.arrowX == 0);
        RecordingGraphicsContext* context = RecordingGraphicsContext::create();
        // Drawing needs a focused context, so the focus is locked around drawRect. The recording
        // context then notes the calls instead of painting, and they can be read back by name.
        context->lockFocus();
        cell->drawRect(cell->getBounds());
        context->unlockFocus();
        const auto strings = context->drawingsOf("drawString");
        ASSERT_EQ(strings.size(), 1u);
        EXPECT_EQ(strings[0].text, c.text);
        EXPECT_EQ(strings[0].values.at(0), c.textX);
        const auto arrows = context->drawingsOf("fillPath");
        if (c.arrowX > 0) {
            ASSERT_FALSE(arrows.empty());
            // The arrow is taken from the last filled path, so fills drawn before it do not
            // disturb the check. Half a unit of tolerance allows for the shape's own offset.
            EXPECT_NEAR(arrows.back().values.at(0), c.arrowX, 0.5f);
        }
    }
}

// --- Roots -----------------------------------------------------------------------------

TEST_F(SVFileBrowserControllerTest, FindsTheLongestRootHoldingAPathAtAComponentBoundary)
{
    // The roots overlap on purpose: "/" holds every absolute path, "/data" holds "/data/x". Taking
    // the first match would give "/" throughout, so the cases tell a longest match from a first
    // one.
    GNList* roots = GNList::createWithObjects(pathOf("/"), pathOf("/data"), pathOf("/data/x"));
    struct RootCase {
        const char* path;
        const char* root;
    };
    const RootCase cases[] = {
        { "/database/x", "/" },    // "/data" is no folder of "/database"
        { "/data/x/y", "/data/x" },  // nested roots: the longest wins
        { "/data/xy", "/data" },   // boundary inside a name
        { "/data", "/data" },      // the root itself
        { "/", "/" },              //
    };
    for (const RootCase& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(posixOf(SVFileBrowserController::findRootForPath(roots, pathOf(c.path))), c.root);
    }
    // Here the path is the beginning of the root, not the other way round, and no "/" is there to
    // catch it. With no root holding the path the result is null.
    EXPECT_EQ(SVFileBrowserController::findRootForPath(GNList::createWithObjects(pathOf("/data")), pathOf("/dat")),
        nullptr);
}

TEST_F(SVFileBrowserControllerTest, ShowPathSelectsTheHomeRootForAFileInHome)
{
    const fs::path home = PlatformFileSystem::getHomeDirectory();
    const fs::path album = homeFolder("Album");
    writeSilentWave(album / "take.wav");
    // The drives: home first, the volumes, "/" last.
    GNList* roots = controller->getSystemRootPaths();
    // Home and "/" are there at least; volumes between them depend on the machine, so the test
    // checks the two ends and not the count.
    ASSERT_GE(roots->getCount(), 2);
    EXPECT_EQ(posixOf(roots->getObjectAtIndex(0)), home.string());
    EXPECT_EQ(posixOf(roots->getLastObject()), "/");

    ASSERT_TRUE(controller->showPath(pathOf(album / "take.wav")));
    // Both home and "/" hold the file. The longer one is chosen, by the same rule as in
    // findRootForPath.
    EXPECT_EQ(posixOf(controller->getRootPath()), home.string());
    EXPECT_EQ(posixOf(controller->getSelectedPath()), (album / "take.wav").string());
    // The path menu lists the folders up to the root.
    const std::vector<std::string> menu = { album.filename().string(), home.filename().string() };
    std::vector<std::string> titles;
    for (int32_t i = 0; i < controller->getPathMenuTitles()->getCount(); ++i)
        titles.push_back(textOf(controller->getPathMenuTitles()->getObjectAtIndex(i)));
    EXPECT_EQ(titles, menu);

    // A file outside home goes under "/".
    const fs::path outside = folder / "outside.wav";
    writeSilentWave(outside);
    // The root changes from home to "/" here, so showPath picks the root anew for each path and
    // does not keep the one last shown.
    ASSERT_TRUE(controller->showPath(pathOf(outside)));
    EXPECT_EQ(posixOf(controller->getRootPath()), "/");

    // A null path and a file that does not exist are both answered with false, without an
    // exception.
    EXPECT_FALSE(controller->showPath(nullptr));
    EXPECT_FALSE(controller->showPath(pathOf(folder / "missing.wav")));
}

// The path menu's items choose the folders above the selection: inside the
// root the root stays; above it, or in a folder whose name only begins
// like the root's, the longest drive holding the folder becomes the root.
TEST_F(SVFileBrowserControllerTest, ChoosingAFolderAboveTheSelectionKeepsOrChangesTheRoot)
{
    const fs::path home = PlatformFileSystem::getHomeDirectory();
    const fs::path album = homeFolder("Album");
    writeSilentWave(album / "Sub" / "take.wav");
    // Beside home, named as home with more after it.
    const fs::path lookalike = home.parent_path() / (home.filename().string() + "work");
    writeSilentWave(lookalike / "x" / "take.wav");
    struct SuperpathCase {
        fs::path selected;
        int32_t levels;
        fs::path folder;  // empty: nothing happens
        std::string root;
    };
    // Level 0 is the folder holding the selection, and each level more goes one folder up. For
    // Album1/Sub/take.wav, 0 is Sub, 1 is Album1, 2 is home and 3 is home's parent, where the root
    // must change.
    const SuperpathCase cases[] = {
        { album / "Sub" / "take.wav", 0, album / "Sub", home.string() },
        { album / "Sub" / "take.wav", 1, album, home.string() },
        { album / "Sub" / "take.wav", 2, home, home.string() },               // the root itself
        { album / "Sub" / "take.wav", 3, home.parent_path(), "/" },         // above the root
        { album / "Sub" / "take.wav", 1000, fs::path(), home.string() },    // above the top
        { lookalike / "x" / "take.wav", 0, lookalike / "x", "/" },          // no folder of home
    };
    for (const SuperpathCase& c : cases) {
        SCOPED_TRACE(c.selected.string() + " up " + std::to_string(c.levels));
        // The root and the selection are set again for each case, because chooseSuperpath changes
        // the selection and may change the root. Without this a case would start from the result
        // of the one before.
        controller->selectRoot(pathOf(home));
        controller->setSelectedPaths(GNList::createWithObjects(pathOf(c.selected)));
        controller->chooseSuperpath(c.levels);
        EXPECT_EQ(posixOf(controller->getRootPath()), c.root);
        // An empty folder in the table means that the selection must be the same as before the
        // call: going up 1000 levels leaves both root and selection alone.
        EXPECT_EQ(posixOf(controller->getSelectedPath()), c.folder.empty() ? c.selected.string() : c.folder.string());
    }
    std::error_code ignored;
    // This folder lies beside home and was not made by homeFolder, so the fixture does not know of
    // it and it has to be removed here.
    fs::remove_all(lookalike, ignored);
}

TEST_F(SVFileBrowserControllerTest, DeleteRemovesUserRootsOnly)
{
    const fs::path added = homeFolder("Added");
    // User roots are stored as a list of plain strings, while the controller hands them out as
    // file paths.
    preferences->setObjectForKey(GNList::createWithObjects(str(added.c_str())), str("SVFileBrowserUserPaths"));
    // SetUp made the controller before this preference was stored, so the roots have to be loaded
    // again to include the new folder.
    controller->loadUserRoots();
    // Installed libraries of the machine may come after the stored folder.
    const int32_t roots = controller->getUserRootPaths()->getCount();
    ASSERT_GE(roots, 1);
    EXPECT_EQ(posixOf(controller->getUserRootPaths()->getObjectAtIndex(0)), added.string());

    // The first system root is home. With it selected the deletion is refused and the count of
    // user roots stays the same.
    controller->selectRoot(static_cast<GNFilePath*>(controller->getSystemRootPaths()->getObjectAtIndex(0)));
    EXPECT_FALSE(controller->deleteSelectedUserRoot());
    EXPECT_EQ(controller->getUserRootPaths()->getCount(), roots);

    controller->selectRoot(pathOf(added));
    EXPECT_EQ(posixOf(controller->getRootPath()), added.string());
    EXPECT_TRUE(controller->deleteSelectedUserRoot());
    // The count is compared with the one taken before, since libraries installed on the machine
    // may add roots that the test does not know of.
    EXPECT_EQ(controller->getUserRootPaths()->getCount(), roots - 1);
}

TEST_F(SVFileBrowserControllerTest, InstalledLibraryAppearsOnceAfterTwoStarts)
{
    const fs::path library = homeFolder("Library");
    PlatformRegistry* registry = PlatformRegistry::get();
    const std::string key = SVFileBrowserController::getInstalledLibrariesKey()->getUTF8String();
    PlatformRegistryValue value;
    value.text = library.string();
    // The library is one subkey, "Strings", with its folder in the value "path". The fixture's own
    // controller was started before this and plays no part; the loop below makes new ones.
    registry->setMachineValue(key + "\\Strings", "path", value);

    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        // The first start finds the library in the registry alone. It then writes its settings, so
        // the second start can meet the same folder both in the stored user paths and in the
        // registry, and must still list it once.
        GNRef<SVFileBrowserController> started = SVFileBrowserController::allocAndInit();
        int32_t found = 0;
        // Equal paths are counted instead of stopping at the first, so a doubled root gives 2 and
        // fails.
        for (int32_t i = 0; i < started->getUserRootPaths()->getCount(); ++i)
            found += posixOf(started->getUserRootPaths()->getObjectAtIndex(i)) == library.string() ? 1 : 0;
        EXPECT_EQ(found, 1);
        started->writePreferences();
    }
    // The machine tree is read-only: the key stays for the next start.
    std::vector<std::string> subkeys;
    ASSERT_TRUE(registry->getSubkeys(PlatformRegistryRoot::LocalMachine, key, &subkeys));
    EXPECT_EQ(subkeys, std::vector<std::string> { "Strings" });
}

TEST_F(SVFileBrowserControllerTest, WritesItsSettingsInOrder)
{
    GNRef<PreferenceKeyNotes> notes = PreferenceKeyNotes::allocAndInit();
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    // Preference changes still waiting in the queue are delivered before the notes start to
    // listen, so they do not end up in the list.
    center->fireQueuedNotifications();
    center->addObserver(notes, GNPreferences::getDidChangeNotificationName(), nullptr);
    controller->setPlayMode(SVFileBrowserController::PlayLoop);
    // What setPlayMode announces by itself is delivered and thrown away with the clear below. The
    // keys compared later then come from writePreferences alone.
    center->fireQueuedNotifications();
    notes->keys.clear();
    controller->writePreferences();
    center->fireQueuedNotifications();
    // The notes stop listening before the local reference to them ends, so the center does not
    // deliver to them afterwards.
    center->removeObserver(notes, nullptr, nullptr);
    const std::vector<std::string> expected = { "SVFileBrowserPlayMode", "SVFileBrowserShowsOverview",
        "SVFileBrowserDisplayMode", "SVFileBrowserLastColumnWidth", "SVFileBrowserSelectedPath",
        "SVFileBrowserRootPath", "SVFileBrowserUserPaths" };
    EXPECT_EQ(notes->keys, expected);
    // The mode is stored as a number; PlayLoop is written as 1. The value must come from the
    // setter, as the preferences were emptied in SetUp.
    EXPECT_EQ(preferences->getIntForKey(str("SVFileBrowserPlayMode")), 1);
}

// --- Commands ------------------------------------------------------------------------------

TEST_F(SVFileBrowserControllerTest, ValidatesCommandsBySelection)
{
    const fs::path shelf = folder / "Shelf";
    writeSilentWave(shelf / "take.wav");
    struct ValidationCase {
        const char* selected;  // under the shelf; "" the shelf itself
        const char* action;
        bool enabled;
    };
    // The same action is tried on a file and on the folder where the answer depends on the kind of
    // selection. Playing wants a file, batch detection wants a folder, so their answers are
    // opposite.
    const ValidationCase cases[] = {
        { "take.wav", "SVPlaySelectionAction", true },
        { "", "SVPlaySelectionAction", false },
        { "take.wav", "SVFileBrowserBatchDetectAction", false },  // folders only
        { "", "SVFileBrowserBatchDetectAction", true },
        { "take.wav", "SVFileBrowserUpdateSvdAction", false },    // no notes: nothing to update
        { "take.wav", "SVFileBrowserAddSelectedFileToArrangementAction", false },  // no arrangement open
        { "take.wav", "SVFileBrowserCreateFolderAction", true },  // every other command of the window
    };
    for (const ValidationCase& c : cases) {
        SCOPED_TRACE(std::string(c.action) + " on '" + c.selected + "'");
        // The name is tested for length because joining an empty name to a path would add a
        // trailing separator, which is not the same text as the folder itself.
        const fs::path selected = std::strlen(c.selected) ? shelf / c.selected : shelf;
        controller->setSelectedPaths(GNList::createWithObjects(pathOf(selected)));
        EXPECT_EQ(controller->validateAction(str(c.action)), c.enabled);
    }
}

// Detection runs watched: what the pool was asked to detect and what the
// current arrangement was meanwhile.
struct DetectionWatch {
    // The exchange and the detection function are passed as plain function pointers and cannot
    // carry data with them. They reach their notes through this one shared object, which lives
    // until the program ends.
    static DetectionWatch& get()
    {
        static DetectionWatch watch;
        return watch;
    }
    // Not owned here: the test holds the reference that keeps the arrangement alive while this
    // points to it.
    SVArrangement* current = nullptr;
    std::vector<std::string> detected;
    // Gets one entry per detection, as do the detected names and the panel texts, so the same
    // index in the three lists speaks of the same file.
    std::vector<bool> arrangementWasNone;
    std::vector<std::string> panel;
    bool raises = false;
};

// Stores the given arrangement and returns the one it replaces. Setting null hands back the open
// arrangement; passing that one in again later restores it and returns null.
SVArrangement* exchangeWatched(SVArrangement* arrangement)
{
    return std::exchange(DetectionWatch::get().current, arrangement);
}

// What the progress panel shows: its title and message, and whether it
// is up.
std::string progressShown()
{
    // The panel is shared, so it can be asked from inside a running detection as well as after it.
    // Window, title, label and message may each be null, and then add no text.
    GNProgressPanel* panel = GNProgressPanel::getSharedProgressPanel();
    GNWindow* window = panel->getWindow();
    // A panel that is still visible but already closing counts as down, so the check after a run
    // need not wait for the closing to finish.
    const bool up = window && panel->isVisible() && !panel->isClosing();
    GNString* title = window ? window->getTitle() : nullptr;
    GNString* message = panel->getMessageLabel() ? panel->getMessageLabel()->getTitle() : nullptr;
    return std::string(up ? "up " : "down ") + (title ? title->getUTF8String() : "") + ": "
        + (message ? message->getUTF8String() : "");
}

// Stands in for the detection and notes the state at the moment of the call. The notes are taken
// before the exception is raised, so a failing run leaves the same record as a good one.
SVSourceWave* detectWatched(GNFilePath* path, GNString*, SVDetectSoundfileParameters*)
{
    DetectionWatch& watch = DetectionWatch::get();
    watch.panel.push_back(progressShown());
    watch.detected.push_back(path->getLastPathComponent()->getUTF8String());
    watch.arrangementWasNone.push_back(watch.current == nullptr);
    if (watch.raises)
        GNException::raiseWithNameAndReason(str("SVTestException"), str("the detection failed"));
    // No source wave comes out of it. The run goes on regardless: in the recursive case "one.wav"
    // is still asked for after "two.wav" gave null.
    return nullptr;
}

TEST_F(SVFileBrowserControllerTest, BatchDetectionPutsTheArrangementAsideAndBackHoweverItEnds)
{
    const fs::path shelf = folder / "Batch";
    writeSilentWave(shelf / "one.wav");
    writeSilentWave(shelf / "Sub" / "two.wav");
    writeText(shelf / "readme.txt", "no sound");
    DetectionWatch& watch = DetectionWatch::get();
    // The shared object keeps its values from an earlier run of this test in the same process, so
    // it is set back to its defaults first.
    watch = DetectionWatch {};
    GNRef<SVArrangement> arrangement = SVArrangement::create();
    watch.current = arrangement;
    SVFileBrowserController::setArrangementExchange(&exchangeWatched);
    SVSourceWavePool::setDetectFunction(&detectWatched);
    struct RunCase {
        bool recursive;
        bool raises;
        std::vector<std::string> detected;
    };
    // The text file appears in no case, and "two.wav" just in the recursive one, as it lies in the
    // subfolder. The raising run has a single file, so its list is the same as for the flat run.
    const RunCase cases[] = {
        { false, false, { "one.wav" } },
        { true, false, { "two.wav", "one.wav" } },  // depth first in listing order: "Sub" sorts first
        { false, true, { "one.wav" } },             // a raising detection still restores
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(std::string(c.recursive ? "recursive" : "flat") + (c.raises ? ", raising" : ""));
        // The notes are emptied for each case, but the current arrangement is not set again: each
        // run must have put it back for the next one to start properly.
        watch.detected.clear();
        watch.arrangementWasNone.clear();
        watch.panel.clear();
        watch.raises = c.raises;
        const Raised raised = raisedBy([&] { controller->detectFolder(pathOf(shelf), c.recursive); });
        // An exception from the detection goes on to the caller after the cleanup: a name is
        // expected exactly in the raising case.
        EXPECT_EQ(raised.name.empty(), !c.raises) << raised.name;
        EXPECT_EQ(watch.detected, c.detected);
        for (bool none : watch.arrangementWasNone)
            EXPECT_TRUE(none);
        EXPECT_EQ(watch.current, arrangement.get());
        // The panel is up, naming each file while it is detected, and goes
        // down however the run ends.
        std::vector<std::string> shown;
        for (const std::string& file : c.detected)
            shown.push_back("up Batch Detect Sound Files: Detecting " + file);
        EXPECT_EQ(watch.panel, shown);
        // Closing the panel leaves its title and message in place, so the text still names the
        // last file while the state reads "down".
        EXPECT_EQ(progressShown(), "down Batch Detect Sound Files: Detecting " + c.detected.back());
    }
    // The setting reads true after the three runs, the one that ended with an exception included.
    EXPECT_TRUE(preferences->getBoolForKey(str("SVAskIfCustomDetectionParametersAreActive")));

    // Over files detected already nothing is detected, and the panel still
    // shows each file and closes.
    const fs::path detected = folder / "Detected";
    for (const char* name : { "one.wav", "two.wav" }) {
        writeSilentWave(detected / name);
        // Writing a definition beside each file makes it count as detected. It is asserted,
        // because without it the checks below would test ordinary detection instead.
        ASSERT_TRUE(writeDefinitionWithMidi(detected / name, dataOfBytes(definitionMidi())));
    }
    watch.detected.clear();
    watch.panel.clear();
    watch.raises = false;
    // The result counts the files gone through, not those newly detected: it is 2 here although
    // the detection function was not called at all.
    EXPECT_EQ(controller->detectFolder(pathOf(detected), false), 2);
    EXPECT_TRUE(watch.detected.empty());
    EXPECT_EQ(progressShown(), "down Batch Detect Sound Files: Detecting two.wav");
    EXPECT_EQ(watch.current, arrangement.get());

    // A file is no folder to detect: nothing runs, the panel is left as it
    // was, the arrangement stays.
    const std::string before = progressShown();
    // The count is 0 for a file, even though "one.wav" itself could be detected as part of its
    // folder. The panel text is compared with the one taken just before, which still names
    // "two.wav" from the last run.
    EXPECT_EQ(controller->detectFolder(pathOf(shelf / "one.wav"), false), 0);
    EXPECT_TRUE(watch.detected.empty());
    EXPECT_EQ(progressShown(), before);
    EXPECT_EQ(watch.current, arrangement.get());
}

} // namespace
