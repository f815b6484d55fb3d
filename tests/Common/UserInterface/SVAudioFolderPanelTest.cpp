// The "Audio Files" panel over a document saved beside a folder "<name>
// Audio": the folder's sound files marked used or not, the used files
// outside it, copying and moving them in (a plain file in the folder's
// place, a sound-library file answered "Continue" or "Cancel", an original
// that cannot be removed), and deleting unused files with their SVD files.
// The undo history is emptied only after the user agrees.
#include "Common/UserInterface/SVAudioFolderPanel.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVSourceWavePool.h"
#include "Common/UserInterface/SVArrangementDocument.h"
#include "Common/UserInterface/SVSonavireApplication.h"
#include "GNFoundation/GNArchivePacker.h"
#include "GNFoundation/GNFileArchive.h"
#include "GNFoundation/GNFileArchiveFilePath.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNUndoManager.h"
#include "GNUserInterface/GNDisplayGroup.h"
#include "GNUserInterface/GNUIDLoader.h"
#include "GNUserInterface/GNWindowController.h"
#include "Platform/PlatformProcess.h"
#include "tests/Common/UserInterface/WaveViewMelody.h"
#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/SourceWaveFixtures.h"
#include "tests/support/TemporaryFiles.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

GNString* gn(const std::string& text)
{
    return GNString::createWithCString(text.c_str());
}

// The alerts the panel showed, answered from a script (0 when it runs out).
struct Alerts {
    std::vector<std::string> messages;
    std::deque<int32_t> answers;
};

// The alert function is a plain function pointer and can't reach the fixture, so the script lives
// in one static shared by the whole process. It outlasts a test, which is why SetUp and the loops
// over cases assign a fresh Alerts before they go on.
Alerts& alerts()
{
    static Alerts shared;
    return shared;
}

// Records the message before it looks for an answer, so an alert without a scripted answer is
// still counted. Answers are taken from the front, one per alert. In the cases below 0 agrees (OK
// or Continue) and 1 cancels, so an exhausted script agrees to whatever follows.
int32_t answerAlert(GNString* message, GNString*, GNString*)
{
    alerts().messages.push_back(message ? message->getUTF8String() : "");
    if (alerts().answers.empty())
        return 0;
    const int32_t answer = alerts().answers.front();
    alerts().answers.pop_front();
    return answer;
}

// Writes the inherited current arrangement and controller directly, so the tests can choose what
// the panel works on without opening a document window. Setting them announces nothing; a panel
// that is already showing has to be told to update.
class FolderApplication : public SVSonavireApplication {
    GN_DECLARE_CLASS(FolderApplication)
public:
    void setCurrent(SVArrangement* arrangement, GNWindowController* controller)
    {
        _currentArrangement = arrangement;
        _currentController = controller;
    }
};

GN_DEFINE_CLASS(FolderApplication, SVSonavireApplication) { }

// SetUp names the document and makes it current but only allocates the panel. A test lays out its
// sound files first and then calls createWindow, so that the lists are built from files that
// already exist.
class SVAudioFolderPanelTest : public WindowTest {
protected:
    // The detached object passes to the window fixture as its application. The static_cast in
    // editor() relies on this being a FolderApplication.
    GNApplication* makeApplication() override { return FolderApplication::allocAndInit().detach(); }

    void SetUp() override
    {
        WindowTest::SetUp();
        const std::string program = PlatformProcess::getProgramPath();
        // The resources lie in the folder of the test program: /build/bin/tests gives
        // /build/bin/Resources. The path has to be known before a test builds the panel's window.
        GNUIDLoader::addSearchPath(GNFilePath::createWithPosixPath(gn(program.substr(0, program.rfind('/')) + "/Resources")));
        SVSourceWavePool::getSharedInstance()->setInteractive(false);
        alerts() = Alerts();
        SVAudioFolderPanel::setAlertFunction(&answerAlert);
        // Only "Takes" is made here. "Song Audio" stays absent, so the copy and move tests also
        // show that the panel creates it; tests that need it beforehand make it themselves.
        fs::create_directories(folder / "Takes");
        document = GNRef<SVArrangementDocument>::adopt(SVArrangementDocument::allocAndInit().detach());
        // No document file is written; the path alone decides which folder counts as the audio
        // folder.
        document->setFilePath(posixFilePath(folder / "Song.svarr"));
        controller = GNRef<GNWindowController>::adopt(GNWindowController::allocAndInit().detach());
        controller->setDocument(document.get());
        // The document hands out its arrangement through a getter, so this reference is not
        // adopted, unlike the freshly allocated objects around it.
        arrangement = GNRef<SVArrangement>(document->getArrangement());
        editor()->setCurrent(arrangement.get(), controller.get());
        panel = GNRef<SVAudioFolderPanel>::adopt(SVAudioFolderPanel::allocAndInit().detach());
    }

    // Takes things down from the outside in. The panel closes while its document is still current,
    // then the application forgets its plain pointers before the objects behind them are released.
    // The base TearDown comes last because editor() needs the application until then.
    void TearDown() override
    {
        panel->close();
        panel.reset();
        editor()->setCurrent(nullptr, nullptr);
        arrangement.reset();
        controller->setDocument(nullptr);
        controller.reset();
        document->close();
        document.reset();
        // The pool is shared by the process. Waves left in it would carry over into the next test,
        // although their files belong to this test's temporary folder.
        emptySourceWavePool();
        SVAudioFolderPanel::setAlertFunction(nullptr);
        WindowTest::TearDown();
    }

    FolderApplication* editor() { return static_cast<FolderApplication*>(application); }

    fs::path audioFolder() const { return folder / "Song Audio"; }

    // A sound file with an SVD file beside it; with `used`, a melody of the
    // arrangement plays it.
    fs::path soundFile(const fs::path& path, bool used)
    {
        writeFloatWave(path, { sineSamples(220.0, 0.5) }, 44100.0);
        // The suffix is added to the full name, giving take.wav.svd and not take.svd. The
        // temporary stream closes at the end of the statement, so the content is on disk before
        // the panel looks.
        std::ofstream(path.string() + ".svd") << "definition";
        if (used) {
            SVSourceWave* wave = SVSourceWave::create();
            EXPECT_TRUE(wave->initWithSoundFilePath(posixFilePath(path)));
            // The wave is registered under the same path it was read from, before a melody refers
            // to it.
            SVSourceWavePool::getSharedInstance()->addSourceWave(wave, posixFilePath(path));
            // The last argument is the period of the 220 Hz sine written above, about 4.5 ms.
            addMelodyPlayingWave(arrangement.get(), wave, 0.4, 1.0 / 220.0);
        }
        return path;
    }

    // Keeps the order of the list, so comparing the result checks the sorting as well as the
    // content. A null list gives no names.
    static std::vector<std::string> namesOf(GNList* paths)
    {
        std::vector<std::string> names;
        for (int32_t i = 0; paths && i < paths->getCount(); ++i)
            names.push_back(static_cast<GNFilePath*>(paths->getObjectAtIndex(i))->getLastPathComponent()->getUTF8String());
        return names;
    }

    // A missing value, or one that is no string, gives an empty text, so the comparison fails with
    // a readable message instead of a crash.
    std::string valueOf(GNDisplayGroup* group, const char* key, int32_t index)
    {
        auto* text = dynamic_cast<GNString*>(group->getValueForKeyAtIndex(gn(key), index));
        return text ? text->getUTF8String() : "";
    }

    // Has to be called again after the lists were rebuilt, since it selects the objects displayed
    // at that moment.
    void selectAllExternalFiles()
    {
        GNDisplayGroup* external = panel->getExternalFilesDisplayGroup();
        external->setSelectedObjects(external->getDisplayedObjects());
    }

    // Something to undo in the document.
    GNUndoManager* undoWithOneStep()
    {
        GNUndoManager* manager = document->getUndoManager();
        // Earlier steps are dropped first, so a frame found later can only come from the track
        // added here.
        manager->removeAllActions();
        manager->openNewUndoFrame();
        arrangement->addNewTrack();
        manager->closeCurrentFrame();
        return manager;
    }

    // Declared first and so destroyed last: the folder outlives the references to objects that use
    // its files.
    TemporaryFolder folder;
    GNRef<SVArrangementDocument> document;
    GNRef<GNWindowController> controller;
    GNRef<SVArrangement> arrangement;
    GNRef<SVAudioFolderPanel> panel;
};

} // namespace

TEST_F(SVAudioFolderPanelTest, TheListsShowTheFolderFilesMarkedAndTheUsedFilesOutside)
{
    fs::create_directories(audioFolder());
    // The used file is made first but expected second, so the check below can't pass merely by
    // listing files in the order they were created.
    soundFile(audioFolder() / "b-used.wav", true);
    soundFile(audioFolder() / "a-unused.wav", false);
    // Must not appear in the list, which holds sound files only.
    std::ofstream(audioFolder() / "notes.txt") << "no sound";
    soundFile(folder / "Takes" / "outside.wav", true);
    panel->createWindow();
    GNDisplayGroup* inFolder = panel->getAudioFolderDisplayGroup();
    GNDisplayGroup* outside = panel->getExternalFilesDisplayGroup();
    EXPECT_EQ(namesOf(inFolder->getDisplayedObjects()), (std::vector<std::string> { "a-unused.wav", "b-used.wav" }));
    EXPECT_EQ(valueOf(inFolder, "isUsed", 0), "not used");
    EXPECT_EQ(valueOf(inFolder, "isUsed", 1), "used");
    EXPECT_EQ(namesOf(outside->getDisplayedObjects()), (std::vector<std::string> { "outside.wav" }));
    // Deleting needs an unused file selected, collecting an outside one.
    inFolder->setSelectedObjects(GNList::create());
    outside->setSelectedObjects(GNList::create());
    EXPECT_FALSE(panel->validateAction(gn("SVDeleteUnusedFilesFromAudioFolderAction")));
    // By the order checked above, index 1 is the used file and index 0 the unused one.
    inFolder->setSelectedObjects(GNList::createWithObjects(inFolder->getDisplayedObjects()->getObjectAtIndex(1)));
    EXPECT_FALSE(panel->validateAction(gn("SVDeleteUnusedFilesFromAudioFolderAction")));
    EXPECT_EQ(panel->getSelectedFileDisplayGroup()->getDisplayedObjects()->getCount(), 1);
    inFolder->setSelectedObjects(GNList::createWithObjects(inFolder->getDisplayedObjects()->getObjectAtIndex(0)));
    EXPECT_TRUE(panel->validateAction(gn("SVDeleteUnusedFilesFromAudioFolderAction")));
    EXPECT_FALSE(panel->validateAction(gn("SVCopyExternalFilesToAudioFolderAction")));
    // Selecting outside clears the folder's selection.
    selectAllExternalFiles();
    // No list and an empty list both count as nothing selected.
    EXPECT_TRUE(!inFolder->getSelectedObjects() || inFolder->getSelectedObjects()->getCount() == 0);
    EXPECT_TRUE(panel->validateAction(gn("SVCopyExternalFilesToAudioFolderAction")));
    EXPECT_TRUE(panel->validateAction(gn("SVMoveExternalFilesToAudioFolderAction")));

    // Without a current document both lists are empty.
    editor()->setCurrent(arrangement.get(), nullptr);
    // Needed because setCurrent only changes two fields and the panel hears nothing of it.
    panel->updateFileLists();
    EXPECT_EQ(inFolder->getDisplayedObjects()->getCount(), 0);
    EXPECT_EQ(outside->getDisplayedObjects()->getCount(), 0);
}

TEST_F(SVAudioFolderPanelTest, CopyingBringsTheFileAndItsSvdAndCancelKeepsTheUndoHistory)
{
    const fs::path take = soundFile(folder / "Takes" / "take.wav", true);
    panel->createWindow();
    selectAllExternalFiles();
    struct Case {
        const char* what;
        std::deque<int32_t> answers;
        bool copied;
    };
    // The order matters: cancelling leaves the take outside the folder, so the second case still
    // has something to copy. After that case nothing is left to collect.
    const Case cases[] = {
        { "Cancel at the question", { 1 }, false },
        { "OK, then Cancel at saving", { 0, 1 }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The OK case empties the history, so each case gets its own step to lose or keep.
        GNUndoManager* manager = undoWithOneStep();
        alerts() = Alerts();
        alerts().answers = c.answers;
        selectAllExternalFiles();
        panel->collectReferredFiles(false);
        EXPECT_EQ(fs::exists(audioFolder() / "take.wav"), c.copied);
        EXPECT_EQ(fs::exists(audioFolder() / "take.wav.svd"), c.copied);
        EXPECT_TRUE(fs::exists(take));  // copying keeps the original
        // After Cancel the one frame remains, so the count is above 0 and copied is false. After
        // OK the count is 0 and copied is true, even though saving was declined.
        EXPECT_EQ(manager->getUndoFrameCount() > 0, !c.copied);
    }
    // The script is renewed for each case, so these are the alerts of the last one: the question
    // before copying and the one about saving.
    ASSERT_EQ(alerts().messages.size(), 2u);
    EXPECT_EQ(alerts().messages[1],
        "As the location of used files changed, it's recommeded to save the arrangement now to refresh the file "
        "references.");
    // The arrangement plays the copy now: nothing is left outside.
    EXPECT_EQ(panel->getExternalFilesDisplayGroup()->getDisplayedObjects()->getCount(), 0);
    EXPECT_EQ(namesOf(panel->getAudioFolderDisplayGroup()->getDisplayedObjects()), (std::vector<std::string> { "take.wav" }));
}

TEST_F(SVAudioFolderPanelTest, APlainFileInTheFoldersPlaceStopsTheCopy)
{
    soundFile(folder / "Takes" / "take.wav", true);
    // Creates a regular file under the very name the folder would need.
    std::ofstream(audioFolder()) << "in the way";
    panel->createWindow();
    selectAllExternalFiles();
    // No answers are scripted, so the opening question gets 0 and the copy goes ahead until it
    // meets the file.
    panel->collectReferredFiles(false);
    ASSERT_EQ(alerts().messages.size(), 2u);
    EXPECT_EQ(alerts().messages[1], "The directory " + folder.path().string()
            + " does already contain a file called 'Song Audio'. Please remove that file and try again.");
    EXPECT_TRUE(fs::is_regular_file(audioFolder()));
    // The take is still listed as outside, so the stopped copy has not changed what the
    // arrangement refers to.
    EXPECT_EQ(panel->getExternalFilesDisplayGroup()->getDisplayedObjects()->getCount(), 1);
}

TEST_F(SVAudioFolderPanelTest, ASoundLibraryFileIsSkippedOnContinueAndEndsTheCopyOnCancel)
{
    // A library holding one take, and a used take on the disk after it.
    fs::create_directories(folder / "Library");
    writeFloatWave(folder / "Library" / "libtake.wav", { sineSamples(220.0, 0.2) }, 44100.0);
    GNArchivePacker::pack((folder / "Library").string(), (folder / "Library.gnfa").string());
    GNFileArchive* archive = GNFileArchive::createWithFilePath(posixFilePath(folder / "Library.gnfa"));
    ASSERT_NE(archive, nullptr);
    // The path starts at the root of the archive, which is the packed folder itself, so "Library"
    // is not part of it.
    GNFilePath* inLibrary = GNFileArchiveFilePath::createWithArchiveAndPosixPath(archive, gn("/libtake.wav"));
    ASSERT_NE(inLibrary, nullptr);
    soundFile(folder / "Takes" / "take.wav", true);
    panel->createWindow();
    struct Case {
        const char* what;
        std::deque<int32_t> answers;
        bool copied;
    };
    // The first answer agrees to the copy, the second belongs to the library file, and a third
    // declines saving. Cancel comes first because it leaves take.wav outside for the Continue
    // case.
    const Case cases[] = {
        { "Cancel at the library file", { 0, 1 }, false },
        { "Continue past the library file", { 0, 0, 1 }, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        alerts() = Alerts();
        alerts().answers = c.answers;
        GNDisplayGroup* external = panel->getExternalFilesDisplayGroup();
        // The library file goes in front of the take. Were it last, the take would already be
        // copied when Cancel is answered, and the two cases would look alike.
        GNList* both = GNList::createWithObjects(inLibrary);
        both->addObjectsFromList(external->getAllObjects());
        // No melody plays the library file, so the panel would not list it by itself; the list is
        // replaced by hand.
        external->setAllObjects(both);
        external->setSelectedObjects(both);
        panel->collectReferredFiles(false);
        // Stops the test here if the second alert is missing, since the next line indexes it.
        ASSERT_GE(alerts().messages.size(), 2u);
        EXPECT_EQ(alerts().messages[1], "libtake.wav is part of a sound library and cannot be moved or copied.");
        EXPECT_EQ(fs::exists(audioFolder() / "take.wav"), c.copied);
        EXPECT_EQ(alerts().messages.size(), c.copied ? 3u : 2u);  // the question to save
    }
}

TEST_F(SVAudioFolderPanelTest, MovingRemovesTheOriginalsOrSaysTheyWereCopiedInstead)
{
    const fs::path kept = soundFile(folder / "Takes" / "kept.wav", true);
    const fs::path moved = soundFile(folder / "Takes" / "moved.wav", true);
    // A folder where kept.wav's SVD file lies cannot be removed as a file.
    fs::remove(kept.string() + ".svd");
    // The inner folder keeps the directory from being empty; std::filesystem::remove would delete
    // an empty one.
    fs::create_directories(kept.string() + ".svd/inside");
    panel->createWindow();
    selectAllExternalFiles();
    alerts().answers = { 0, 0, 1 };  // OK, OK, and no save
    // True moves the files, where the copying tests pass false.
    panel->collectReferredFiles(true);
    EXPECT_FALSE(fs::exists(moved));
    EXPECT_FALSE(fs::exists(moved.string() + ".svd"));
    EXPECT_TRUE(fs::exists(audioFolder() / "moved.wav"));
    EXPECT_TRUE(fs::exists(audioFolder() / "moved.wav.svd"));
    EXPECT_TRUE(fs::exists(audioFolder() / "kept.wav"));
    EXPECT_FALSE(fs::exists(kept));  // the sound file went; its SVD folder stayed
    // The question before moving, the notice about kept.wav and the question about saving. One
    // original that resists is enough for the notice, although moved.wav was removed completely.
    ASSERT_EQ(alerts().messages.size(), 3u);
    EXPECT_EQ(alerts().messages[1],
        "Some of the files to be moved could not be removed from thier orignal folder. So they were copied instead.");
}

TEST_F(SVAudioFolderPanelTest, DeletingRemovesUnusedFilesWithTheirSvdAndKeepsUsedOnes)
{
    fs::create_directories(audioFolder());
    const fs::path used = soundFile(audioFolder() / "used.wav", true);
    const fs::path unused = soundFile(audioFolder() / "unused.wav", false);
    panel->createWindow();
    GNDisplayGroup* inFolder = panel->getAudioFolderDisplayGroup();
    // Cancel runs first, as OK deletes the file that the Cancel case expects to find.
    for (int32_t answer : { 1, 0 }) {
        SCOPED_TRACE(answer ? "Cancel" : "OK");
        alerts() = Alerts();
        alerts().answers = { answer };
        // Selects the used file along with the unused one, so its survival shows that the panel
        // itself leaves used files out.
        inFolder->setSelectedObjects(inFolder->getDisplayedObjects());
        panel->deleteUnusedFiles();
        ASSERT_EQ(alerts().messages.size(), 1u);
        EXPECT_EQ(alerts().messages[0],
            "Do you really want to delete the unused soundfiles from the arangement's audio folder? This cannot be "
            "undone.");
        EXPECT_EQ(fs::exists(unused), answer == 1);
        EXPECT_EQ(fs::exists(unused.string() + ".svd"), answer == 1);
        EXPECT_TRUE(fs::exists(used));
        EXPECT_TRUE(fs::exists(used.string() + ".svd"));
    }
    // The test never calls updateFileLists, so deleting has to refresh the list on its own.
    EXPECT_EQ(namesOf(inFolder->getDisplayedObjects()), (std::vector<std::string> { "used.wav" }));
}
