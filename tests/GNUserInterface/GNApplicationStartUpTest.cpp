/*
 * Tests a GNApplication from start-up to quitting: its files and preferences, the frame, documents
 * to open, resources, languages, and the exit code of each ending. StartUpApplication takes its
 * info dictionary and program folder from the test and notes what it is asked to open. StartUpTest
 * makes it the fixture's application in folders of the test's own. Much of the work waits in the
 * queue or for an idle pass, so tests call dispatchPending() or runPending() before they check.
 * Endings that end the process run in GN_TEST_CHILD children, judged by exit code, log and stored
 * preferences.
 */
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFileArchive.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNLog.h"
#include "GNFoundation/GNNotification.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNProcessInfo.h"
#include "GNFoundation/GNThread.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNMenu.h"
#include "GNUserInterface/GNMenuItem.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNTimer.h"
#include "GNUserInterface/GNDocument.h"
#include "GNUserInterface/GNViewController.h"
#include "GNUserInterface/GNWindowController.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformClipboard.h"
#include "Platform/PlatformDisplay.h"
#include "Platform/PlatformFileSystem.h"
#include "Platform/PlatformInstanceChannel.h"
#include "Platform/PlatformModuleResources.h"
#include "Platform/PlatformRegistry.h"
#include "tests/GNUserInterface/AlertAnswer.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ManualQueueClock.h"
#include "tests/support/UserFoldersScope.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Takes text put together as a std::string. It is passed on as a C string, so it would end at a
// zero byte inside it.
GNString* gnStr(const std::string& text)
{
    return GNString::createWithCString(text.c_str());
}

// A null path and a path without a POSIX form both give empty text, so a table can write "nothing
// found" as "".
std::string posixOf(GNFilePath* path)
{
    return path && path->getPosixPath() ? path->getPosixPath()->getUTF8String() : std::string();
}

// Replaces a file that exists, but makes no folders and reports no failure: the parent folder has
// to be there already.
void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// A missing file reads as empty text, the same as an empty file; exists() tells the two apart.
std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

bool exists(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// Leaves the plist element open, so whoever adds to it has to close it, as the two functions below
// do.
const char* const kPlist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";

// Keeps the languages in the order given. The names go in unescaped, so they must not contain
// characters special to XML.
std::string localesXml(const std::vector<std::string>& languages)
{
    std::string text = std::string(kPlist) + "<dict><key>Languages</key><array>";
    for (const std::string& language : languages)
        text += "<string>" + language + "</string>";
    return text + "</array></dict></plist>\n";
}

// A language table with one translation.
std::string localeXml(const std::string& key, const std::string& translation)
{
    return std::string(kPlist) + "<dict><key>DateFormat</key><string>%d.%m.%Y</string><key>Translations</key><dict><key>"
        + key + "</key><string>" + translation + "</string></dict></dict></plist>\n";
}

} // namespace

// An application whose title, program folder and document opening the test
// chooses; it writes down the documents it is asked to open.
class StartUpApplication : public GNApplication {
    GN_DECLARE_CLASS(StartUpApplication)
public:
    // May be null: the application then calls itself "Application" and its version "1".
    GNDictionary* getInfoDictionary() override { return info; }
    GNFilePath* getApplicationDirectory() override
    {
        return programFolder ? programFolder.get() : GNApplication::getApplicationDirectory();
    }
    // Notes the path and reports success without making a document, so opened shows which paths
    // were asked for and in what order.
    bool openDocumentAtPath(GNFilePath* path) override
    {
        opened.push_back(posixOf(path));
        return true;
    }
    GNMenuItem* getWindowListMenuItem() override { return windowListItem; }
    // The application also hears the preferences' changes, for its
    // scripting menu: those are not written down.
    void handleNotification(GNNotification* notification) override
    {
        if (notification->getName()->isEqual(GNPreferences::getDidChangeNotificationName()))
            return;
        // Goes into the same list as the paths, so a test can check that an announcement came
        // before the documents.
        opened.push_back("notification " + notification->getName()->getUTF8String());
    }

    GNRef<GNDictionary> info;
    GNRef<GNFilePath> programFolder;
    GNRef<GNMenuItem> windowListItem;
    std::vector<std::string> opened;
};

GN_DEFINE_CLASS(StartUpApplication, GNApplication) { }

// Writes down the notifications it hears.
class HeardNotifications : public GNObject {
    GN_DECLARE_CLASS(HeardNotifications)
public:
    void handleNotification(GNNotification* notification) override
    {
        names.push_back(notification->getName()->getUTF8String());
        senders.emplace_back(notification->getSender());
        infos.emplace_back(notification->getUserInfo());
    }
    std::vector<std::string> names;
    // Held by GNRef rather than by bare pointer, because the tests read senders and infos after
    // the pass that delivered them. The three vectors run in step: index i is the same
    // notification in each.
    std::vector<GNRef<GNObject>> senders;
    std::vector<GNRef<GNDictionary>> infos;
};

GN_DEFINE_CLASS(HeardNotifications, GNObject) { }

namespace {

class StartUpTest : public WindowTest {
protected:
    GNApplication* makeApplication() override
    {
        // detach() hands the reference from the allocation to the fixture. The title "Tessel" set
        // here decides the file names Tessel.pref and Tessel.log and the registry key that later
        // tests spell out.
        auto* made = StartUpApplication::allocAndInit().detach();
        made->info = GNDictionary::createWithObjectsAndKeys(gnStr("Tessel"), gnStr("GNTitleInfo"));
        return made;
    }
    // The cast holds because makeApplication() above made the object.
    StartUpApplication* app() { return static_cast<StartUpApplication*>(application); }

    // A program folder of the test's own, with the files given, where the
    // application looks for its resources.
    GNFilePath* makeProgramFolder(const std::vector<std::pair<std::string, std::string>>& files)
    {
        std::string folder = folders.pathOf("program");
        // A folder left from an earlier call in the same test is kept along with its files, so
        // repeated calls add to it. The test of damaged language lists calls this once per case
        // and has to allow for that.
        mkdir(folder.c_str(), 0700);
        for (const auto& [name, bytes] : files) {
            std::string path = folder + "/" + name;
            // mkdir makes one level at a time, so the path is cut at each slash after the program
            // folder. For "Resources/German.lproj/Locale.xml" this makes Resources, then
            // Resources/German.lproj, and the file is written after that.
            for (size_t slash = path.find('/', folder.size() + 1); slash != std::string::npos;
                 slash = path.find('/', slash + 1))
                mkdir(path.substr(0, slash).c_str(), 0700);
            writeFile(path, bytes);
        }
        app()->programFolder = GNFilePath::createWithPosixPath(gnStr(folder));
        return app()->programFolder;
    }

    GNPreferences* preferences()
    {
        // Set before the shared preferences are asked for, so that the test and the application
        // work on the same file.
        GNPreferences::setPreferencesFilePath(app()->getPreferencesFilePath());
        return GNPreferences::getSharedPreferences();
    }

    // Runs what waits in the queue, the due timers included, and one idle pass.
    void runPending()
    {
        // Messages come first, so what they queue for idle time is delivered by the idle pass of
        // the same call.
        dispatchPending();
        application->runIdlePass();
    }

    // Child processes inherit these folders. That is how a parent test can read the log and
    // preferences a child left behind, and how a second start finds the first.
    UserFoldersScope folders;
};

// --- Title and files ------------------------------------------------------------------------

TEST_F(StartUpTest, TitleVersionAndFileNamesFollowTheInfoDictionary)
{
    // An empty title counts as none. The title that results also names the files: the second case
    // expects Application.pref and Application.log, not files with an empty name.
    struct Case {
        const char* what;
        GNDictionary* info;
        const char* title;
        const char* version;
    };
    const Case cases[] = {
        { "a title and a version", GNDictionary::createWithObjectsAndKeys(gnStr("Tessel"), gnStr("GNTitleInfo"),
                                       gnStr("1.5.1.2"), gnStr("GNVersionInfo")),
            "Tessel", "1.5.1.2" },
        { "an empty title", GNDictionary::createWithObjectsAndKeys(gnStr(""), gnStr("GNTitleInfo")), "Application",
            "1" },
        { "no info dictionary", nullptr, "Application", "1" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new application for each case, because the preferences path is found once and then
        // kept.
        GNOwned<StartUpApplication> made = StartUpApplication::allocAndInit();
        made->info = c.info;
        EXPECT_EQ(made->getTitle()->getUTF8String(), c.title);
        EXPECT_EQ(made->getVersion()->getUTF8String(), c.version);
        // The log and the preferences live in the program's folders of the
        // user, named after the title.
        EXPECT_EQ(posixOf(made->getPreferencesFilePath()),
            PlatformFileSystem::getApplicationConfigurationDirectory() + "/" + c.title + ".pref");
        EXPECT_EQ(posixOf(made->getLogFilePath()),
            PlatformFileSystem::getApplicationStateDirectory() + "/" + c.title + ".log");
    }
}

TEST_F(StartUpTest, ThePreferencesFileFallsBackOnTheDocumentsFolderAndTheRegistry)
{
    std::string candidate = PlatformFileSystem::getApplicationConfigurationDirectory() + "/Tessel.pref";
    std::string earlier = PlatformFileSystem::getDocumentsDirectory() + "/Tessel.pref";
    std::string registered = folders.pathOf("registered");
    struct Case {
        const char* what;
        const char* candidateBytes;  // null: no file
        const char* earlierBytes;
        // A folder below the test's own, null where the registry holds no value.
        const char* registeredFolder;
        std::string expectedPath;
        const char* expectedBytes;  // of the file at the path; null: none
    };
    // The path and the bytes are judged apart. In the second and third cases the path stays in the
    // configuration folder, but the bytes found there are "older", taken over from the documents
    // folder. A registered folder goes before both files, even when the first holds data.
    const Case cases[] = {
        { "a file with data stays", "mine", "older", nullptr, candidate, "mine" },
        { "an empty file takes the documents folder's", "", "older", nullptr, candidate, "older" },
        { "a missing file takes the documents folder's", nullptr, "older", nullptr, candidate, "older" },
        { "with neither the empty path is used", "", "", nullptr, candidate, "" },
        { "the registry names the folder", "mine", "older", "registered", registered + "/Tessel.pref", nullptr },
        { "a folder named with its slash", "mine", "older", "registered/", registered + "/Tessel.pref", nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both files and the registry value are cleared first, since anything left by the case
        // before would decide this one.
        remove(candidate.c_str());
        remove(earlier.c_str());
        if (c.candidateBytes)
            writeFile(candidate, c.candidateBytes);
        if (c.earlierBytes)
            writeFile(earlier, c.earlierBytes);
        PlatformRegistry::get()->deleteValue(PlatformRegistryRoot::CurrentUser, "SOFTWARE\\Quintara\\Tessel",
            "PreferencesDirectory");
        if (c.registeredFolder) {
            PlatformRegistryValue value;
            value.text = folders.pathOf(c.registeredFolder);
            PlatformRegistry::get()->setValue(PlatformRegistryRoot::CurrentUser, "SOFTWARE\\Quintara\\Tessel",
                "PreferencesDirectory", value);
        }
        GNOwned<StartUpApplication> made = StartUpApplication::allocAndInit();
        // The same info dictionary gives the title "Tessel", on which the paths and the registry
        // key above depend.
        made->info = app()->info;
        EXPECT_EQ(posixOf(made->getPreferencesFilePath()), c.expectedPath);
        if (c.expectedBytes)
            EXPECT_EQ(readFile(c.expectedPath), c.expectedBytes);
        // Found once, then kept.
        remove(candidate.c_str());
        EXPECT_EQ(posixOf(made->getPreferencesFilePath()), c.expectedPath);
    }
}

// --- Frame geometry ----------------------------------------------------------------------------

struct GeometryCase {
    const char* what;
    // Given to GNApplicationInitialize(). With 2 the frame starts minimised although the
    // preferences store the normal state.
    int32_t showCommand;
    bool storesState;
    // Stored as AppShowState: 1 is maximised, -1 minimised and 0 normal.
    int32_t storedState;
    bool storesLeft;
    PlatformShowState expectedState;
    // Looked at for a normal frame alone. It differs from storesLeft in the case without a stored
    // show state, where the stored position is passed over and the left edge is the work area's.
    bool expectsStoredLeft;
};

// GoogleTest finds this function by the argument's type and uses it to print the parameter, so it
// has to stay in the namespace of GeometryCase.
void PrintTo(const GeometryCase& c, std::ostream* out)
{
    *out << c.what;
}

class FrameGeometryTest : public StartUpTest, public ::testing::WithParamInterface<GeometryCase> { };

TEST_P(FrameGeometryTest, TheFrameStartsAsThePreferencesKeepIt)
{
    const GeometryCase& c = GetParam();
    GNPreferences* stored = preferences();
    // The preferences are filled before GNApplicationInitialize(), which makes the frame from
    // them.
    if (c.storesState)
        stored->setObjectForKey(GNNumber::createWithInt(c.storedState), gnStr("AppShowState"));
    if (c.storesLeft)
        stored->setObjectForKey(GNNumber::createWithInt(150), gnStr("AppPositionLeft"));
    GNApplicationInitialize(application, c.showCommand);
    PlatformWindowHandle frame = application->getFrameWindow();
    ASSERT_NE(frame, 0u);
    EXPECT_EQ(display->getShowState(frame), c.expectedState);
    if (c.expectedState != PlatformShowState::Normal)
        return;
    // The outer rectangle: the stored left edge, else the work area's; the
    // rest keeps its defaults.
    PlatformPixelRect client;
    ASSERT_TRUE(display->getWindowFrame(frame, &client));
    // The display reports the client area, while the stored geometry is the outer rectangle; the
    // insets lead from one to the other. A stored left edge of 150 is therefore client.x less the
    // left inset.
    PlatformWindowInsets insets = display->getWindowInsets(frame);
    PlatformPixelRect work = display->getWorkArea();
    EXPECT_EQ(client.x - insets.left, c.expectsStoredLeft ? 150 : work.x);
    EXPECT_EQ(client.y - insets.top, work.y);
    // The default size is 1024 by 768, cut to the work area: one of 800 by 600 would give 800 by
    // 600, one of 1920 by 1080 the full default.
    EXPECT_EQ(client.width + insets.left + insets.right, std::min(1024, work.width));
    EXPECT_EQ(client.height + insets.top + insets.bottom, std::min(768, work.height));
    EXPECT_EQ(display->getWindowTitle(frame), "Tessel");
}

INSTANTIATE_TEST_SUITE_P(ShowStates, FrameGeometryTest,
    ::testing::Values(GeometryCase { "nothing stored", 1, false, 0, false, PlatformShowState::Normal, false },
        GeometryCase { "stored maximised", 1, true, 1, true, PlatformShowState::Maximized, false },
        GeometryCase { "stored minimised", 1, true, -1, true, PlatformShowState::Minimized, false },
        GeometryCase { "only the left edge stored", 1, true, 0, true, PlatformShowState::Normal, true },
        GeometryCase { "a position without a show state", 1, false, 0, true, PlatformShowState::Normal, false },
        GeometryCase { "started minimised by the shell", 2, true, 0, true, PlatformShowState::Minimized, false }));

// --- Command line ------------------------------------------------------------------------------

TEST_F(StartUpTest, CommandLineDocumentsOpenInOrderOnceTheLaunchIsAnnounced)
{
    std::string a = folders.writeFile("A.tsld", "a");
    std::string b = folders.writeFile("B.tsld", "b");
    std::string missing = folders.pathOf("missing.tsld");
    // The first argument is the program's own name and is not opened. The missing file stands
    // between two good ones to show that it is passed over without holding up B.
    const char* arguments[] = { "/usr/bin/orvo", a.c_str(), missing.c_str(), b.c_str() };
    GNProcessInfo::createProcessInfo(4, arguments);
    // The application observes its own launch, so the announcement lands in opened ahead of the
    // paths.
    GNNotificationCenter::getDefaultCenter()->addObserver(application,
        gnStr("GNApplicationFinishedLaunchingNotification"), nullptr);

    // The start-up returns a timer that fires once. Documents are not opened inside this call but
    // when the queue runs, hence the empty list before runPending().
    GNTimer* timer = GNApplicationInitialize(application, 1);
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isValid());
    EXPECT_FALSE(timer->repeats());
    EXPECT_TRUE(app()->opened.empty());
    runPending();
    const std::vector<std::string> expected = { "notification GNApplicationFinishedLaunchingNotification", a, b };
    EXPECT_EQ(app()->opened, expected);
    // Takes the application off the center before the fixture lets go of it.
    GNNotificationCenter::getDefaultCenter()->removeObserver(application, nullptr, nullptr);
}

TEST_F(StartUpTest, TheStartUpConnectsCopyAndPasteToTheDisplaysClipboard)
{
    // Whatever clipboard served before the start-up (here one that another
    // program's text is on) is replaced by the display's own.
    PlatformClipboard* before = PlatformClipboard::useBackend("headless");
    ASSERT_NE(before, nullptr);
    before->offerForeignData({ { "UTF8_STRING", { 'o', 'l', 'd' } } });
    ASSERT_NE(before->getContents(), nullptr);
    GNApplicationInitialize(application, 1);
    PlatformClipboard* after = PlatformClipboard::get();
    EXPECT_STREQ(after->getName(), display->getName());
    // The old text is gone. This shows the exchange even where both clipboards have the same name.
    EXPECT_EQ(after->getContents(), nullptr);
}

// --- The idle pass ------------------------------------------------------------------------------

TEST_F(StartUpTest, AnIdlePassLeavesThePoolAloneWhileAPanelRuns)
{
    // An idle pass normally empties the autorelease pool. While a panel runs, the code that opened
    // it has not returned yet and may still use temporary objects, so the pool has to keep them.
    struct Case {
        const char* what;
        bool panel;
        bool drained;
    };
    for (const Case c : { Case { "no panel", false, true }, Case { "a panel runs", true, false } }) {
        SCOPED_TRACE(c.what);
        GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
        GNObject* temporary = GNObject::allocAndInit().detach();
        // Leaves the pool with the one counted reference to the object, as detach() gave up the
        // owner's. The weak reference then reads null exactly when the pool has let the object go.
        temporary->autorelease();
        GNWeak<GNObject> watched(temporary);
        if (c.panel)
            application->beginPanel();
        application->runIdlePass();
        if (c.panel)
            application->endPanel();
        EXPECT_EQ(watched.get() == nullptr, c.drained);
        // Ends what the pool still holds. In the panel case this shows that the object was spared
        // by the idle pass and not leaked.
        pool->release();
        EXPECT_EQ(watched.get(), nullptr);
    }
}

TEST_F(StartUpTest, TheWaitCursorNests)
{
    // Some cursor other than the waiting one, so that its return after the last endWaitCursor()
    // can be seen.
    display->setCursor(7);
    application->beginWaitCursor();
    EXPECT_EQ(display->getCursor(), PlatformCursorWait);
    application->beginWaitCursor();
    application->endWaitCursor();
    EXPECT_EQ(display->getCursor(), PlatformCursorWait);
    // Two begins less one end: the wait cursor stays until the count is back at 0.
    EXPECT_EQ(application->getWaitCursorCount(), 1);
    application->endWaitCursor();
    EXPECT_EQ(display->getCursor(), 7);
    // An end without a begin changes nothing.
    application->endWaitCursor();
    EXPECT_EQ(display->getCursor(), 7);
    EXPECT_EQ(application->getWaitCursorCount(), 0);
}

TEST_F(StartUpTest, TheClosingStepClosesTheOpenUndoFrame)
{
    GNOwned<GNUndoManager> undo = GNUndoManager::allocAndInit();
    application->finishPass();  // without a shared undo manager: nothing to close
    GNUndoManager::setSharedUndoManager(undo.get());
    // The edit of one event: one call recorded in the open frame.
    GNOwned<GNObject> target = GNObject::allocAndInit();
    undo->registerUndoWithTarget(target.get(), "setValue", "vi", 3);
    ASSERT_TRUE(undo->currentFrameHasChanges());
    // The count covers closed frames, so the call just recorded in the open frame does not show in
    // it yet.
    EXPECT_EQ(undo->getUndoFrameCount(), 0);
    application->finishPass();
    // The pass made it one undoable step.
    EXPECT_FALSE(undo->currentFrameHasChanges());
    EXPECT_EQ(undo->getUndoFrameCount(), 1);
    // undo is released at the end of this test, so it must not stay the shared manager.
    GNUndoManager::setSharedUndoManager(nullptr);
}

TEST_F(StartUpTest, AfterEveryEventARootViewsOwnUndoManagerIsTheSharedOne)
{
    GNRef<GNWindow> window = GNWindow::createWithStyleMask(GNWindowStyleTopLevel | GNWindowStyleClosable);
    window->setContentFrame(100, 100, 200, 100);
    window->makeKeyAndOrderFront();
    dispatchPending();
    GNOwned<GNUndoManager> undo = GNUndoManager::allocAndInit();
    window->getRootView()->setUndoManager(undo.get());
    // Cleared so that the click alone can make the root view's manager the shared one.
    GNUndoManager::setSharedUndoManager(nullptr);
    // A click in the window is one event.
    auto click = [this] {
        // Inside the content area, which reaches from 100, 100 to 300, 200.
        display->movePointer(150, 150);
        display->pressButton(1);
        display->releaseButton(1);
        dispatchPending();
    };
    click();
    EXPECT_EQ(GNUndoManager::getSharedUndoManager(), undo.get());
    // A window without one leaves the shared one alone: a document's, made
    // shared when its window became main, still closes its edits into
    // steps while the user types or clicks.
    window->getRootView()->setUndoManager(nullptr);
    GNOwned<GNUndoManager> documents = GNUndoManager::allocAndInit();
    GNUndoManager::setSharedUndoManager(documents.get());
    click();
    EXPECT_EQ(GNUndoManager::getSharedUndoManager(), documents.get());
    GNUndoManager::setSharedUndoManager(nullptr);
    window->orderOut();
}

TEST_F(StartUpTest, TheEscapeKeyIsSeenWhileHeld)
{
    EXPECT_FALSE(application->isEscapeKeyDown());
    display->pressKey(PlatformKeyEscape);
    EXPECT_TRUE(application->isEscapeKeyDown());
    display->releaseKey(PlatformKeyEscape);
    EXPECT_FALSE(application->isEscapeKeyDown());
    // Resources are never reported low where the system keeps no figure.
    EXPECT_EQ(application->getFreeResourcesPercentage(), 99);
    EXPECT_FALSE(application->isLowOnResources(1));
}

// --- The resource root --------------------------------------------------------------------------

struct PacketCase {
    const char* what;
    // The three places a resource root can come from: a Resources folder, a packet embedded in the
    // module, and the file Resources.rrr beside the program. When several are present, the one
    // named first wins.
    bool folder;
    bool embedded;
    bool archiveFile;
    const char* expectedMarker;  // the text of "marker.txt" in the root found; null: none
};

void PrintTo(const PacketCase& c, std::ostream* out)
{
    *out << c.what;
}

class ResourceRootTest : public StartUpTest, public ::testing::WithParamInterface<PacketCase> {
protected:
    // The bytes of a compact archive holding marker.txt with the text.
    std::string packArchive(const std::string& text)
    {
        std::string source = folders.pathOf("packet-source-" + text);
        mkdir(source.c_str(), 0700);
        writeFile(source + "/marker.txt", text);
        std::string archivePath = folders.pathOf("packet-" + text + ".gnfa");
        GNOwned<GNFileArchive> archive = GNFileArchive::allocAndInit();
        // The archive is built in a working file of its own; the compact form goes to archivePath,
        // and its bytes are what the function returns.
        archive->openForWritingWithFilePath(GNFilePath::createWithPosixPath(gnStr(archivePath + ".editable")));
        // This path lies inside the archive, so writing the data to it stores the marker there and
        // not on the disk.
        GNFilePath* inside = archive->getFilePathForPosixPath(gnStr("/marker.txt"));
        EXPECT_TRUE(GNData::createWithBytes(text.data(), static_cast<int64_t>(text.size()))->writeToFilePath(inside));
        // Written while the archive is still open; close() comes last.
        EXPECT_TRUE(archive->writeCompactedToFilePath(GNFilePath::createWithPosixPath(gnStr(archivePath))));
        archive->close();
        return readFile(archivePath);
    }
};

TEST_P(ResourceRootTest, AFolderHidesTheEmbeddedPacketWhichHidesTheArchiveFile)
{
    const PacketCase& c = GetParam();
    std::vector<std::pair<std::string, std::string>> files;
    if (c.folder)
        files.emplace_back("Resources/marker.txt", "folder");
    if (c.archiveFile)
        files.emplace_back("Resources.rrr", packArchive("file"));
    makeProgramFolder(files);
    // Static so that the bytes outlast the test's body, because add() is given no more than a
    // pointer and a size.
    static std::string embedded;
    if (c.embedded) {
        embedded = packArchive("embedded");
        PlatformModuleResources::add("RRR", "RESOURCEPACKET", embedded.data(), embedded.size());
    }
    GNFilePath* root = application->getResourceFilePath();
    ASSERT_NE(root, nullptr);
    // Each source carries a marker with a text of its own, so reading it through the root tells
    // which source was used. With no source at all the root is still a path, just one without the
    // file.
    GNFilePath* marker = root->getPathToFileWithName(gnStr("marker.txt"));
    if (c.expectedMarker) {
        ASSERT_TRUE(marker->isFile());
        EXPECT_EQ(textOf(GNString::createWithContentsOfFilePath(marker)), c.expectedMarker);
    } else {
        EXPECT_FALSE(marker->isFile());
    }
    // The packet is tried once: a folder made later still wins, and goes again.
    if (!c.folder && c.expectedMarker) {
        std::string folder = posixOf(app()->programFolder) + "/Resources";
        mkdir(folder.c_str(), 0700);
        // The root is worked out again at each call: the folder wins as soon as it exists, and the
        // packet serves again once it is removed.
        EXPECT_EQ(posixOf(application->getResourceFilePath()), folder);
        rmdir(folder.c_str());
        EXPECT_TRUE(application->getResourceFilePath()->getPathToFileWithName(gnStr("marker.txt"))->isFile());
    }
    // The module's resources belong to the process, so an embedded packet left here would turn up
    // in the next case.
    PlatformModuleResources::removeAllForTesting();
}

INSTANTIATE_TEST_SUITE_P(Roots, ResourceRootTest,
    ::testing::Values(PacketCase { "folder, packet and file", true, true, true, "folder" },
        PacketCase { "packet and file", false, true, true, "embedded" },
        PacketCase { "file alone", false, false, true, "file" },
        PacketCase { "nothing", false, false, false, nullptr }));

TEST_F(StartUpTest, ADamagedPacketLeavesTheRootWithoutResources)
{
    makeProgramFolder({});
    // Not an archive despite its first letters. Opening it fails with a line in the log, and the
    // root is then a path that is no directory, in which searches find nothing.
    static const char kDamaged[] = "GNFA but not really an archive";
    PlatformModuleResources::add("RRR", "RESOURCEPACKET", kDamaged, sizeof kDamaged);
    LogCapture log;
    GNFilePath* root = application->getResourceFilePath();
    ASSERT_NE(root, nullptr);
    EXPECT_FALSE(root->isDirectory());
    EXPECT_TRUE(log.contains("The resource packet cannot be opened"));
    EXPECT_EQ(application->findResourcePath(gnStr("Locales"), nullptr), nullptr);
    PlatformModuleResources::removeAllForTesting();
}

// --- Languages -----------------------------------------------------------------------------------

struct LocaleCase {
    const char* what;
    const char* preferred;  // null: not stored
    // Whether German.lproj has its Locale.xml. German is on the language list in every case, so
    // without the table it is still loaded, but "File" stays untranslated.
    bool germanTable;
    const char* current;
    // Loading writes the choice back: with nothing stored, or with "French", which is not on the
    // list, the preference reads "English" afterwards.
    const char* storedAfter;
    const char* fileTranslation;  // what "File" reads as afterwards
};

void PrintTo(const LocaleCase& c, std::ostream* out)
{
    *out << c.what;
}

class LocaleLoadingTest : public StartUpTest, public ::testing::WithParamInterface<LocaleCase> { };

TEST_P(LocaleLoadingTest, TheStoredLanguageWinsWhenItIsLoaded)
{
    const LocaleCase& c = GetParam();
    std::vector<std::pair<std::string, std::string>> files = { { "Resources/Locales.xml",
        localesXml({ "English", "German" }) } };
    if (c.germanTable)
        files.emplace_back("Resources/German.lproj/Locale.xml", localeXml("File", "Datei"));
    makeProgramFolder(files);
    GNPreferences* stored = preferences();
    // Stored before loadLocales(), which reads the preference to choose the current language.
    if (c.preferred)
        stored->setObjectForKey(gnStr(c.preferred), gnStr("GNPreferredLocaleLanguage"));
    application->loadLocales();
    GNList* languages = GNLocale::getLanguageNames();
    ASSERT_EQ(languages->getCount(), 2);
    EXPECT_EQ(textOf(static_cast<GNString*>(languages->getObjectAtIndex(0))), "English");
    EXPECT_EQ(textOf(static_cast<GNString*>(languages->getObjectAtIndex(1))), "German");
    EXPECT_EQ(textOf(GNLocale::getCurrentLocale()->getLanguageName()), c.current);
    // The default locale is English in every case; the stored preference moves the current one
    // alone.
    EXPECT_EQ(textOf(GNLocale::getDefaultLocale()->getLanguageName()), "English");
    EXPECT_EQ(textOf(dynamic_cast<GNString*>(preferences()->getObjectForKey(gnStr("GNPreferredLocaleLanguage")))),
        c.storedAfter);
    EXPECT_EQ(textOf(GNGetLocalizedString("File")), c.fileTranslation);
}

INSTANTIATE_TEST_SUITE_P(Languages, LocaleLoadingTest,
    ::testing::Values(LocaleCase { "no folders, nothing stored", nullptr, false, "English", "English", "File" },
        LocaleCase { "German stored", "German", true, "German", "German", "Datei" },
        LocaleCase { "German stored without its folder", "German", false, "German", "German", "File" },
        LocaleCase { "French stored but not loaded", "French", true, "English", "English", "File" },
        LocaleCase { "English stored", "English", true, "English", "English", "File" }));

TEST_F(StartUpTest, MissingOrDamagedLanguageListsAreLoggedAndEnglishServes)
{
    struct Case {
        const char* what;
        const char* localesBytes;  // null: no file
        const char* logged;
    };
    const Case cases[] = {
        { "no list", nullptr, "Locales.xml not found at " },
        { "a damaged list", "<plist><dict><key>Languages", "Error while reading Locales.xml" },
        { "a list without languages", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>",
            "Missing property 'Languages' in Locales.xml" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::pair<std::string, std::string>> files = { { "Resources/Other.txt", "x" } };
        if (c.localesBytes)
            files.emplace_back("Resources/Locales.xml", c.localesBytes);
        // The program folder outlives a case, and this call adds files without taking old ones
        // away. A case without a list therefore removes Locales.xml itself and does not depend on
        // its place in the table.
        makeProgramFolder(files);
        if (!c.localesBytes)
            remove((posixOf(app()->programFolder) + "/Resources/Locales.xml").c_str());
        LogCapture log;
        application->loadLocales();
        EXPECT_TRUE(log.contains(c.logged));
        // A failed load must still leave a current locale, since the next line asks it for its
        // language.
        ASSERT_NE(GNLocale::getCurrentLocale(), nullptr);
        EXPECT_EQ(textOf(GNLocale::getCurrentLocale()->getLanguageName()), "English");
    }
    // An unreadable table makes no locale.
    makeProgramFolder({ { "Resources/Locales.xml", localesXml({ "German" }) },
        { "Resources/German.lproj/Locale.xml", "<plist><dict>" } });
    LogCapture log;
    application->loadLocales();
    EXPECT_TRUE(log.contains("Resources for language German not readable."));
    // A table that is there but cannot be read drops the language. A table that is missing does
    // not, as LocaleLoadingTest shows.
    EXPECT_EQ(GNLocale::getLocaleWithLanguageName(gnStr("German")), nullptr);
}

// --- Finding resources ---------------------------------------------------------------------------

TEST_F(StartUpTest, ResourcesAreFoundInTheLanguagesFoldersBeforeTheRoot)
{
    // The names are chosen to collide: Logo.tif in the root and in the German folder, Logo.png one
    // folder deeper, and Logos.tif, which merely begins like Logo.
    makeProgramFolder({ { "Resources/Locales.xml", localesXml({ "English", "German" }) },
        { "Resources/German.lproj/Locale.xml", localeXml("File", "Datei") },
        { "Resources/Logo.tif", "root" }, { "Resources/German.lproj/Logo.tif", "german" },
        { "Resources/Icons/Logo.png", "nested" }, { "Resources/Logos.tif", "other name" },
        { "Resources/Extra/Readme.txt", "extra" } });
    // Makes German the current language when the locales load, which puts German.lproj ahead of
    // the root in the search.
    preferences()->setObjectForKey(gnStr("German"), gnStr("GNPreferredLocaleLanguage"));
    application->loadLocales();
    std::string resources = posixOf(app()->programFolder) + "/Resources";
    struct Case {
        const char* what;
        const char* name;
        std::vector<const char*> types;
        std::string expected;  // empty: nothing found
    };
    const Case cases[] = {
        { "the current language's folder first", "Logo", { "tif" }, resources + "/German.lproj/Logo.tif" },
        { "a name with its extension is stripped", "Logo.tif", { "tif" }, resources + "/German.lproj/Logo.tif" },
        { "the whole file name without types", "Logos.tif", {}, resources + "/Logos.tif" },
        { "a name merely contained in another's is skipped", "Logo", { "png" }, "" },
        { "only direct contents are searched", "Readme", { "txt" }, "" },
        { "a missing name", "Nothing", { "tif" }, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without types the list is null, not empty, and the name is then taken as the whole file
        // name.
        GNList* types = c.types.empty() ? nullptr : GNList::create();
        for (const char* type : c.types)
            types->addObject(gnStr(type));
        EXPECT_EQ(posixOf(application->findResourcePath(gnStr(c.name), types)), c.expected);
    }
    EXPECT_EQ(posixOf(application->getResourcePath(gnStr("Logo"), gnStr("tif"))), resources + "/German.lproj/Logo.tif");
    // An extra folder is searched first.
    GNFilePath* extra = GNFilePath::createWithPosixPath(gnStr(resources + "/Extra"));
    application->addResourceDirectory(extra);
    EXPECT_EQ(posixOf(application->getResourcePath(gnStr("Readme"), gnStr("txt"))), resources + "/Extra/Readme.txt");
    // Readme.txt lies in a subfolder that the search does not enter, so it is found just as long
    // as the folder is registered.
    application->removeResourceDirectory(extra);
    EXPECT_EQ(application->getResourcePath(gnStr("Readme"), gnStr("txt")), nullptr);

    // Every file of a type, the current language's winning, the nested
    // folders searched.
    GNList* found = application->getLocalizedResourcePaths(GNList::createWithObjects(gnStr("tif"), gnStr("png")));
    std::vector<std::string> paths;
    for (int32_t i = 0; i < found->getCount(); ++i)
        paths.push_back(posixOf(static_cast<GNFilePath*>(found->getObjectAtIndex(i))));
    // Sorted because the order of the paths found is not part of what is tested.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string> { resources + "/German.lproj/Logo.tif", resources + "/Logos.tif" }));

    // The names of platform variants and the enclosing resource folder.
    EXPECT_EQ(textOf(application->getPlatformFileName(gnStr("Skin.plist"))), "Skin_W32.plist");
    EXPECT_EQ(textOf(application->getPlatformFileName(gnStr("Skin"))), "Skin_W32");
    // The suffix goes before the last extension: "a.b.png" becomes "a.b_W32.png", not
    // "a_W32.b.png".
    EXPECT_EQ(posixOf(application->getPlatformFilePath(GNFilePath::createWithPosixPath(gnStr(resources + "/a.b.png")))),
        resources + "/a.b_W32.png");
    // Climbs from the file past Icons to the Resources folder; a path outside any resource folder
    // gives null.
    EXPECT_EQ(posixOf(application->getResourceDirectory(GNFilePath::createWithPosixPath(gnStr(resources + "/Icons/Logo.png")))),
        resources);
    EXPECT_EQ(application->getResourceDirectory(GNFilePath::createWithPosixPath(gnStr("/tmp/elsewhere/x"))), nullptr);
}

// --- The frame's messages ---------------------------------------------------------------------------

TEST_F(StartUpTest, DroppedFilesOpenInTheirOrderATenthOfASecondLater)
{
    // With this clock time moves by advance() alone, so the delay can be tested to either side of
    // its limit without waiting.
    ManualQueueClock clock;
    GNApplicationInitialize(application, 1);
    runPending();
    app()->opened.clear();
    PlatformWindowHandle frame = application->getFrameWindow();
    // Takes the focus away, so that the frame's having it at the end is the work of the drop.
    display->setFocus(0);
    EXPECT_TRUE(display->dropFiles(frame, { "/music/one.wav", "", "/music/two.wav", "/music/three.wav" }));
    // A drop is handed out once.
    runPending();
    EXPECT_TRUE(app()->opened.empty());
    // Half of the delay has passed and nothing may open yet. The next step of 0.06 brings the
    // total to 0.11, just over the tenth of a second. The empty name in the drop is left out.
    clock.advance(0.05);
    runPending();
    EXPECT_TRUE(app()->opened.empty());
    clock.advance(0.06);
    runPending();
    EXPECT_EQ(app()->opened, (std::vector<std::string> { "/music/one.wav", "/music/two.wav", "/music/three.wav" }));
    // The frame comes forward.
    EXPECT_EQ(display->getFocus(), frame);
    // Nothing is dropped on anything but a frame, nor without files.
    EXPECT_FALSE(display->dropFiles(frame, {}));
    EXPECT_FALSE(display->dropFiles(0, { "/a" }));
}

TEST_F(StartUpTest, VolumeChangesAreAnnouncedWhenIdle)
{
    GNApplicationInitialize(application, 1);
    runPending();
    GNOwned<HeardNotifications> heard = HeardNotifications::allocAndInit();
    GNNotificationCenter* center = GNNotificationCenter::getDefaultCenter();
    center->addObserver(heard.get(), gnStr("GNApplicationVolumeMountedNotification"), nullptr);
    center->addObserver(heard.get(), gnStr("GNApplicationVolumeUnmountedNotification"), nullptr);
    display->announceVolumeChange(true);
    display->announceVolumeChange(false);
    // Dispatching the messages queues the announcements without delivering them; they go out with
    // the idle pass that follows.
    dispatchPending();
    EXPECT_TRUE(heard->names.empty());
    application->runIdlePass();
    EXPECT_EQ(heard->names, (std::vector<std::string> { "GNApplicationVolumeMountedNotification",
                                "GNApplicationVolumeUnmountedNotification" }));
    // Sender and info are both dictionaries without entries and not null, so an observer cannot
    // take the sender for the application.
    for (size_t i = 0; i < heard->senders.size(); ++i) {
        auto* sender = dynamic_cast<GNDictionary*>(heard->senders[i].get());
        ASSERT_NE(sender, nullptr);
        EXPECT_EQ(sender->getCount(), 0);
        ASSERT_NE(heard->infos[i], nullptr);
        EXPECT_EQ(heard->infos[i]->getCount(), 0);
    }
    center->removeObserver(heard.get(), nullptr, nullptr);
}

TEST_F(StartUpTest, TheWindowMenuListsTheWindowsOfDocuments)
{
    GNMenu* windowMenu = GNMenu::create();
    windowMenu->addItemWithTitleAndAction(gnStr("Close"), gnStr("GNCloseDocumentWindow"));
    windowMenu->addSeparatorItem();
    // Taken while the separator is the last item, at index 1. The window entries are put in behind
    // it, so the menu's own items after it move down.
    app()->windowListItem = windowMenu->getLastItem();
    windowMenu->addSeparatorItem();
    windowMenu->addItemWithTitleAndAction(gnStr("After"), gnStr("after"));
    application->getMainMenu()->addItemWithTitle(gnStr("Window"), nullptr, nullptr, nullptr);
    application->getMainMenu()->getLastItem()->setSubmenu(windowMenu);
    GNApplicationInitialize(application, 1);

    // Both vectors keep controllers and documents alive while the menu is checked.
    std::vector<GNRef<GNViewController>> controllers;
    std::vector<GNRef<GNDocument>> documents;
    for (int i = 0; i < 10; ++i) {
        GNRef<GNViewController> controller = GNWindowController::create();
        documents.push_back(GNDocument::create());
        documents.back()->addWindowController(controller);
        controller->createWindow();
        controller->getWindow()->setTitle(gnStr("Document " + std::to_string(i)));
        controller->showWindow();
        controllers.push_back(controller);
    }
    // A window without a document is not listed.
    GNRef<GNViewController> tool = GNViewController::create();
    tool->createWindow();
    tool->getWindow()->setTitle(gnStr("Tool"));
    tool->showWindow();

    // Four items of the menu's own and ten windows; the tool window has no document and adds none.
    ASSERT_EQ(windowMenu->getNumberOfItems(), 14);
    std::vector<std::string> keys;
    // The entries fill the places from 2 to 11. Index 2 holds Document 9, shown last and so in
    // front, and index 11 holds Document 0.
    for (int32_t i = 2; i < 12; ++i) {
        GNMenuItem* item = windowMenu->getItemAtIndex(i);
        EXPECT_EQ(textOf(item->getActionName()), "GNChooseWindowAction");
        EXPECT_EQ(textOf(item->getTitle()), "Document " + std::to_string(11 - i));  // the front window first
        keys.push_back(item->getKeyEquivalent() ? item->getKeyEquivalent()->getUTF8String() : "");
    }
    // The first eight entries get a key, from Command-1 to Command-8; the ninth and tenth have
    // none.
    EXPECT_EQ(keys, (std::vector<std::string> { "Command-1", "Command-2", "Command-3", "Command-4", "Command-5",
                        "Command-6", "Command-7", "Command-8", "", "" }));
    EXPECT_TRUE(windowMenu->getItemAtIndex(12)->isSeparatorItem());
    EXPECT_EQ(textOf(windowMenu->getItemAtIndex(13)->getTitle()), "After");

    // Choosing an entry brings its window forward.
    windowMenu->getItemAtIndex(11)->performAction();
    EXPECT_EQ(application->getKeyWindow(), controllers[0]->getWindow());
    // A closed window leaves the list.
    controllers[3]->getWindow()->orderOut();
    EXPECT_EQ(windowMenu->getNumberOfItems(), 13);
    for (auto& controller : controllers)
        if (controller->getWindow()->isVisible())
            controller->getWindow()->orderOut();
    tool->getWindow()->orderOut();
    // With the last document window gone, the menu is back to the four items it began with.
    EXPECT_EQ(windowMenu->getNumberOfItems(), 4);
}

// --- The single-instance channel -------------------------------------------------------------------

TEST_F(StartUpTest, OnlyAnOpenCommandForAnExistingFileOpensIt)
{
    GNApplicationInitialize(application, 1);
    runPending();
    app()->opened.clear();
    std::string file = folders.writeFile("Phrase.wav", "RIFF");
    std::string channel = application->getInstanceChannelPath();
    ASSERT_FALSE(channel.empty());
    struct Case {
        const char* what;
        std::string request;
        bool opens;
    };
    // All but the first are requests to leave alone. The path with a zero byte would name the
    // existing file if it were read as a C string, so it has to be judged in full length. It is
    // built from a std::string because a literal would end at the zero.
    const Case cases[] = {
        { "an open command for an existing file", "[open(\"" + file + "\")]", true },
        { "a missing file", "[open(\"" + folders.pathOf("missing.wav") + "\")]", false },
        { "a relative path", "[open(\"Phrase.wav\")]", false },
        { "another verb", "[print(\"" + file + "\")]", false },
        { "an open command cut short", "[open(\"" + file, false },
        { "an empty path", "[open(\"\")]", false },
        { "a path with a zero byte", "[open(\"" + file + std::string(1, '\0') + "x\")]", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        app()->opened.clear();
        // Taken away before each request, so that the focus afterwards tells whether this request
        // brought the frame forward.
        display->setFocus(0);
        // The channel answers every request that arrives whole.
        EXPECT_EQ(PlatformInstanceChannel::send(channel, c.request), PlatformInstanceChannel::SendResult::Accepted);
        // Accepted means that the request arrived, not that a file was opened. The opening waits
        // as a message in this process's queue and happens in dispatchPending().
        ASSERT_TRUE(queue->waitForMessage(5));
        dispatchPending();
        EXPECT_EQ(app()->opened, c.opens ? std::vector<std::string> { file } : std::vector<std::string> {});
        // A file opened from elsewhere brings the frame forward.
        EXPECT_EQ(display->getFocus() == application->getFrameWindow(), c.opens);
    }
}

TEST_F(StartUpTest, ASecondStartHandsItsFilesToTheFirst)
{
    // This process is the first start: it holds the marker and listens.
    GNApplicationInitialize(application, 1);
    runPending();
    app()->opened.clear();
    std::string file = folders.writeFile("Program.tsld", "x");
    // The second shares the user's folders (inherited) and names a file and
    // a missing one.
    TestChildProcess second("secondStart", { file, folders.pathOf("missing.tsld") });
    ASSERT_TRUE(second.isStarted());
    // The child hands over (waiting for the answer), then ends.
    EXPECT_EQ(second.wait(), 0);
    ASSERT_TRUE(queue->waitForMessage(5));
    dispatchPending();
    EXPECT_EQ(app()->opened, std::vector<std::string> { file });
}

// --- Quitting ---------------------------------------------------------------------------------------

enum class Ending { Terminate, QuitAction, CloseFrame, OutOfMemory, FatalError, RunLoopException, TranslationError };

// One ending of the program and what it must leave behind. The first fields are sent to the child
// startAndEnd as arguments, and the later ones are checked by QuitTest.
struct QuitCase {
    const char* what;
    Ending ending;
    bool maximized;
    int64_t logBytes;  // the log's size just before the end; 0 leaves it
    int exitCode;
    // The cases set the limit at 262144 bytes: a log of just that size stays, while one of 300000
    // is gone after quitting.
    bool logKept;
    const char* logged;  // in the log afterwards; null: nothing asked
};

void PrintTo(const QuitCase& c, std::ostream* out)
{
    *out << c.what;
}

} // namespace

// A start of the application in a process of its own, ended the way the
// parent asks: argument 0 the ending's number, 1 "maximized" or "normal",
// 2 the log's size before the end.
GN_TEST_CHILD(startAndEnd)
{
    // A child runs without the fixture, so it has to set up the pool, the main thread and the
    // display itself before it makes the application.
    GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
    GNThread::getCurrentThread()->setMainThread(true);
    PlatformDisplay* display = PlatformDisplay::useBackend("headless");
    // QuitTest sends the enumerator as a number, so parent and child have to agree on the order in
    // Ending.
    auto ending = static_cast<Ending>(std::stoi(arguments.at(0)));
    StartUpApplication* application = StartUpApplication::allocAndInit().detach();
    application->info = GNDictionary::createWithObjectsAndKeys(gnStr("Tessel"), gnStr("GNTitleInfo"));
    if (ending == Ending::TranslationError) {
        // A German table whose translation reads a text where a number stands.
        std::string folder = PlatformFileSystem::getTemporaryDirectory() + "/program";
        // One call per level, as mkdir does not make missing parents.
        mkdir(folder.c_str(), 0700);
        mkdir((folder + "/Resources").c_str(), 0700);
        mkdir((folder + "/Resources/German.lproj").c_str(), 0700);
        writeFile(folder + "/Resources/Locales.xml", localesXml({ "English", "German" }));
        writeFile(folder + "/Resources/German.lproj/Locale.xml", localeXml("%d files", "%s Dateien"));
        application->programFolder = GNFilePath::createWithPosixPath(gnStr(folder));
    }
    // What the last run stored.
    GNPreferences::setPreferencesFilePath(application->getPreferencesFilePath());
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    const char* keys[] = { "AppPositionLeft", "AppPositionTop", "AppPositionWidth", "AppPositionHeight" };
    // Unlike anything the frame is given below, so that the parent can tell values left from the
    // last run from newly stored ones.
    const int32_t stored[] = { 11, 22, 333, 444 };
    for (int i = 0; i < 4; ++i)
        preferences->setObjectForKey(GNNumber::createWithInt(stored[i]), gnStr(keys[i]));
    // Lets the frame start in its normal state, from which the test then moves or maximises it.
    preferences->setObjectForKey(GNNumber::createWithInt(0), gnStr("AppShowState"));

    // The failures' alerts are answered with their one button.
    if (ending == Ending::OutOfMemory || ending == Ending::FatalError || ending == Ending::RunLoopException
        || ending == Ending::TranslationError)
        answerNextAlert(0);
    // With the mismatched translation the program ends inside this call, which is why the answer
    // to the alert had to be set before it.
    GNApplicationInitialize(application, 1);
    PlatformWindowHandle frame = application->getFrameWindow();
    PlatformWindowInsets insets = display->getWindowInsets(frame);
    // The display takes the client area. Adding the insets puts the outer corner at 100, 80, the
    // position the parent expects in the preferences.
    display->setWindowFrame(frame, { 100 + insets.left, 80 + insets.top, 600, 400 });
    if (arguments.at(1) == "maximized")
        display->setShowState(frame, PlatformShowState::Maximized);
    // A window whose geometry is kept under a name.
    GNWindow* inspector = GNWindow::createWithStyleMask(GNWindowStyleTopLevel | GNWindowStyleClosable);
    inspector->setContentSize(GNSize { 240, 180 });
    // The name is also the preferences key under which the parent looks for this window's geometry
    // after a quit.
    inspector->setFrameName(gnStr("Inspector"));
    inspector->makeKeyAndOrderFront();
    inspector->setContentOrigin(300, 200);

    if (int64_t logBytes = std::stoll(arguments.at(2))) {
        // Flushed before the file is replaced, so that lines still waiting are not added to it
        // later. They would push a log of exactly 262144 bytes over the limit.
        GNLogFlush();
        std::string log = posixOf(application->getLogFilePath());
        writeFile(log, std::string(static_cast<size_t>(logBytes), 'x'));
    }
    // Each of these calls is expected to end the process. One that comes back leads to the exit
    // code 99, which no QuitCase accepts.
    switch (ending) {
    case Ending::Terminate: application->terminate(); break;
    case Ending::QuitAction: {
        GNOwned<GNAction> quit = GNAction::allocAndInit();
        quit->setName(gnStr("GNTerminateApplication"));
        application->performAction(quit.get());
        break;
    }
    case Ending::CloseFrame: display->closeByUser(frame); break;
    case Ending::OutOfMemory: application->handleOutOfMemory(); break;
    case Ending::FatalError: GNFatalError("Cannot create window"); break;
    case Ending::RunLoopException: {
        application->handleRunLoopException(
            GNException::createWithNameReasonAndUserInfo(gnStr("GNTestException"), gnStr("drawing failed"), nullptr));
        break;
    }
    case Ending::TranslationError: break;  // start-up has ended the program already
    }
    pool->release();
    return 99;  // an ending that returned
}

// The application started on the headless display with no script to answer
// an alert; once its loop runs, a timer reports a failure that ends the
// program (argument 0: "fatal error" or "runloop error"), after telling the
// parent the time.
GN_TEST_CHILD(failWithoutAnAnswer)
{
    GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
    GNThread::getCurrentThread()->setMainThread(true);
    PlatformDisplay::useBackend("headless");
    StartUpApplication* application = StartUpApplication::allocAndInit().detach();
    application->info = GNDictionary::createWithObjectsAndKeys(gnStr("Tessel"), gnStr("GNTitleInfo"));
    GNApplicationInitialize(application, 1);
    // Static because the timer takes its function without captures, so the lambda cannot carry the
    // argument itself.
    static std::string failure;
    failure = arguments.at(0);
    GNTimer::scheduledTimerWithFunction([](void*) {
        // Sent just before the failure, so the parent measures the ending alone and not the
        // start-up.
        sendTimeToParent();
        // The calls for the first two failures are not expected to return, so the last call needs
        // no condition and serves "runloop error".
        if (failure == "fatal error")
            GNFatalError("Cannot create window");
        if (failure == "out of memory")
            GNApplication::getApplication()->handleOutOfMemory();
        GNApplication::getApplication()->handleRunLoopException(
            GNException::createWithNameReasonAndUserInfo(gnStr("GNTestException"), gnStr("drawing failed"), nullptr));
    }, nullptr, 0, false);
    // The timer fires from within this loop, so the failure strikes a running application and not
    // its start-up.
    GNApplicationRun(application);
    pool->release();
    return 99;  // a loop that ended without the failure's end
}

// The second start of the program: hands its arguments' files to the first.
GN_TEST_CHILD(secondStart)
{
    GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
    // The process information expects the program's name first, while a child's arguments hold
    // just the files.
    std::vector<std::string> texts = { "/usr/bin/orvo" };
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    // Filled once texts is complete: adding to texts later could move the strings and leave these
    // pointers dangling.
    std::vector<const char*> pointers;
    for (const std::string& text : texts)
        pointers.push_back(text.c_str());
    GNProcessInfo::createProcessInfo(static_cast<int32_t>(pointers.size()), pointers.data());
    StartUpApplication* application = StartUpApplication::allocAndInit().detach();
    application->info = GNDictionary::createWithObjectsAndKeys(gnStr("Tessel"), gnStr("GNTitleInfo"));
    // Asked before any GNApplicationInitialize() and without a display, so handing over depends on
    // neither a frame nor a running loop.
    bool handedOver = application->handOverToRunningInstance();
    application->release();
    pool->release();
    // The parent reads the result from the exit code: 0 when the first start took the files, 2
    // when it did not.
    return handedOver ? 0 : 2;
}

namespace {

class QuitTest : public StartUpTest, public ::testing::WithParamInterface<QuitCase> { };

TEST_P(QuitTest, QuittingStoresTheGeometryAndEndsWithItsExitCode)
{
    const QuitCase& c = GetParam();
    // In the order in which startAndEnd reads them: the ending's number, the frame's state, the
    // log's size.
    TestChildProcess child("startAndEnd", { std::to_string(static_cast<int>(c.ending)),
                                               c.maximized ? "maximized" : "normal", std::to_string(c.logBytes) });
    ASSERT_TRUE(child.isStarted());
    EXPECT_EQ(child.wait(), c.exitCode);

    std::string log = PlatformFileSystem::getApplicationStateDirectory() + "/Tessel.log";
    EXPECT_EQ(exists(log), c.logKept);
    if (c.logged)
        EXPECT_NE(readFile(log).find(c.logged), std::string::npos) << readFile(log);
    // Endings by failure are judged by exit code and log alone; the stored geometry is checked
    // after a proper quit.
    if (c.exitCode != 0)
        return;
    GNPreferences* stored = preferences();
    auto number = [stored](const char* key) { return stored->getIntForKey(gnStr(key)); };
    EXPECT_NE(stored->getObjectForKey(gnStr("Inspector")), nullptr);
    // A maximised frame stores its state but leaves the position and size of the last run, 11, 22,
    // 333 and 444, as they were.
    if (c.maximized) {
        EXPECT_EQ(number("AppShowState"), 1);
        EXPECT_EQ(number("AppPositionLeft"), 11);
        EXPECT_EQ(number("AppPositionTop"), 22);
        EXPECT_EQ(number("AppPositionWidth"), 333);
        EXPECT_EQ(number("AppPositionHeight"), 444);
        return;
    }
    // The child's frame is gone by now, so the insets are asked for by window kind.
    PlatformWindowInsets insets = display->getInsetsOfKind(PlatformWindowKind::Frame);
    EXPECT_EQ(number("AppShowState"), 0);
    EXPECT_EQ(number("AppPositionLeft"), 100);
    EXPECT_EQ(number("AppPositionTop"), 80);
    // The outer size is stored: the client width of 600 that the child set, plus the insets on
    // both sides.
    EXPECT_EQ(number("AppPositionWidth"), 600 + insets.left + insets.right);
    EXPECT_EQ(number("AppPositionHeight"), 400 + insets.top + insets.bottom);
}

// Without a display no one can answer the failure's alert: the program logs
// the message and ends with 1 within 2 s of the failure, which it would
// otherwise wait at for ever.
TEST_F(StartUpTest, AFailureThatEndsTheProgramEndsItWithoutADisplay)
{
    struct Case {
        const char* failure;
        const char* logged;
    };
    // The messages stand in the log with their title in front, and not in the form Alert "Fatal
    // Error" that QuitTest finds where an alert is answered.
    const Case cases[] = {
        { "fatal error", "Fatal Error: Cannot create window" },
        { "runloop error", "Runloop Error: GNTestException drawing failed" },
        { "out of memory", "Tessel: Sorry, but I am out of memory." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure);
        TestChildProcess child("failWithoutAnAnswer", { c.failure });
        ASSERT_TRUE(child.isStarted());
        // Counted from the time the child sent just before its failure. A negative result means
        // that no such time arrived.
        const double seconds = secondsFromToldTimeToEnd(child, 2.0);
        EXPECT_GE(seconds, 0.0) << "the failure never came";
        EXPECT_LT(seconds, 2.0);
        EXPECT_EQ(child.wait(), 1);
        const std::string log = readFile(PlatformFileSystem::getApplicationStateDirectory() + "/Tessel.log");
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    }
}

// An end by the user gives the exit code 0 and one by failure gives 1. The failures also keep the
// log and must have written their message to it.
INSTANTIATE_TEST_SUITE_P(Endings, QuitTest,
    ::testing::Values(QuitCase { "quit with a log grown too large", Ending::Terminate, false, 300000, 0, false, nullptr },
        QuitCase { "quit maximised with a log at the limit", Ending::Terminate, true, 262144, 0, true, nullptr },
        QuitCase { "the quit action", Ending::QuitAction, false, 0, 0, true, nullptr },
        QuitCase { "closing the frame", Ending::CloseFrame, false, 0, 0, true, nullptr },
        QuitCase { "out of memory", Ending::OutOfMemory, false, 0, 1, true, "Sorry, but I am out of memory." },
        QuitCase { "a fatal error", Ending::FatalError, false, 0, 1, true, "Alert \"Fatal Error\": Cannot create window" },
        QuitCase { "an exception while drawing", Ending::RunLoopException, false, 0, 1, true,
            "Alert \"Runloop Error\": GNTestException drawing failed" },
        QuitCase { "a translation that reads other arguments", Ending::TranslationError, false, 0, 1, true,
            "Alert \"Translation Error\": Language:German\n\n%d files -> %s Dateien\n\nApplication will be terminated!" }));

} // namespace

namespace {

TEST_F(StartUpTest, AWindowThatGoesBackOrClosesHidesTheToolTip)
{
    GNApplicationInitialize(application, 1);
    GNRef<GNViewController> controller = GNViewController::create();
    controller->createWindow();
    GNWindow* window = controller->getWindow();
    window->setClosesWindowControllerWhenPerformingClose(true);
    controller->showWindow();
    struct Case {
        const char* what;
        std::function<void()> step;
    };
    // Both steps use the same window, so closing it has to come last.
    const Case cases[] = {
        { "ordered back", [window] { window->orderBack(); } },
        { "closed", [window] { window->performClose(); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window->getRootView()->showToolTip(gnStr("A tip"), 0, GNRect { { 0, 0 }, { 20, 20 } });
        // Checked before the step, because the zero expected afterwards would prove nothing if no
        // tip had been showing.
        ASSERT_NE(display->getToolTipWindow(), 0u);
        c.step();
        EXPECT_EQ(display->getToolTipWindow(), 0u);
    }
}

} // namespace
