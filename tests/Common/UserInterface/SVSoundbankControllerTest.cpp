// The "Sound Libraries" panel: archives added from files or updated by
// identifier, an unusable file named in an alert, removals asked once, a
// library built from a folder without "CVS" and dot-files, and the save
// timer that lives with the window.
#include "Common/Model/SVSoundbank.h"
#include "Common/UserInterface/SVSoundbankController.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFileArchive.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNFileType.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNArchivePacker.h"
#include "GNUserInterface/GNDisplayGroup.h"
#include "GNUserInterface/GNTimer.h"
#include "GNUserInterface/GNUIDLoader.h"
#include "GNUserInterface/GNWindow.h"

#include "Platform/PlatformProcess.h"
#include "tests/Common/UserInterface/MelodyManagerFiles.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestPreferences.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

GNFilePath* pathOf(const fs::path& path)
{
    return MelodyManagerFiles::filePathOf(path);
}

// What the alert replacements share: the texts they were given, in order, and the number they hand
// back. In the removal test 0 stands for Yes and 1 for No.
struct Asked {
    std::vector<std::string> messages;
    int32_t answer = 0;
};

// The alert hooks are plain function pointers and carry no context, so they reach the record
// through this function. The static lives on from one test to the next, which is why SetUp assigns
// a fresh Asked.
Asked& asked()
{
    static Asked shared;
    return shared;
}

// Takes the place of the panel's alert: it notes the message and returns at once, so no test waits
// for a click. A null message is noted as an empty string, which keeps the number of messages
// equal to the number of alerts.
int32_t answerAlert(GNString*, GNString* message, GNString*, GNString*)
{
    asked().messages.push_back(message ? message->getUTF8String() : "");
    return asked().answer;
}

// A bare pointer that owns nothing. Whoever sets it must hold a reference until choosePath has
// been called, and set it back to null afterwards.
GNFilePath* chosenPath = nullptr;

GNFilePath* choosePath(GNFileType*)
{
    return chosenPath;
}

// The counterpart for SVSoundbank, whose hook takes three strings instead of four. It returns 0
// whatever asked().answer holds.
int32_t answerCatalogue(GNString* message, GNString*, GNString*)
{
    asked().messages.push_back(message ? message->getUTF8String() : "");
    return 0;
}

class SVSoundbankControllerTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        MelodyManagerFiles::searchProgramResources();
        useTestPreferences()->getDictionary()->removeAllObjects();
        // The list of registered libraries and the changed flag are static, so leftovers from an
        // earlier test would be counted here. They are reset before the panel exists.
        SVSoundbank::getRegisteredSoundbanks()->removeAllObjects();
        SVSoundbank::setCatalogueChanged(false);
        asked() = Asked {};
        SVSoundbankController::setAlertFunction(&answerAlert);
        panel = SVSoundbankController::allocAndInit();
        panel->setIsControllingWindow(true);
    }

    void TearDown() override
    {
        if (panel->getWindow())
            panel->close();
        // Queued notifications are delivered while the panel still exists, and once more after the
        // list is emptied, so that nothing queued here reaches the next test.
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        panel.reset();
        // The hooks outlive the fixture, so they are set back to null; otherwise later tests would
        // still call the functions above.
        SVSoundbankController::setAlertFunction(nullptr);
        SVSoundbank::setAlertFunction(nullptr);
        SVSoundbank::setSavePanelFunction(nullptr);
        SVSoundbank::getRegisteredSoundbanks()->removeAllObjects();
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        WindowTest::TearDown();
    }

    // Packs a small library and returns the path of its archive. The name keeps files apart while
    // identifiers may repeat: "first" is filled in first-content and packed as first.svl.
    fs::path bank(const std::string& name, const std::string& identifier, const std::string& title)
    {
        const fs::path content = folder / (name + "-content");
        MelodyManagerFiles::writeBankInfo(content / "Info.plist", identifier, title);
        // An ofstream makes no folders, so this relies on writeBankInfo having made the content
        // folder. The temporary stream closes at the end of the statement, before the packer reads
        // the file.
        std::ofstream(content / "phrase.txt") << "a phrase";
        const fs::path packed = folder / (name + ".svl");
        GNArchivePacker::pack(content.string(), packed.string());
        return packed;
    }

    GNRef<SVSoundbankController> panel;
    TemporaryFolder folder;
};

TEST_F(SVSoundbankControllerTest, AddsArchivesOnceAndUpdatesAKnownIdentifier)
{
    const fs::path first = bank("first", "org.example.panel.one", "One");
    // Same identifier, but another file and title, so that path and title both tell which archive
    // the entry refers to.
    const fs::path moved = bank("moved", "org.example.panel.one", "One Again");
    // The window is not shown by hand here, so the checks below prove that adding a library brings
    // it up.
    panel->addSoundbankFromPath(pathOf(first));
    ASSERT_EQ(SVSoundbank::getRegisteredSoundbanks()->getCount(), 1);
    ASSERT_NE(panel->getWindow(), nullptr);
    EXPECT_TRUE(panel->isWindowVisible());
    EXPECT_EQ(panel->getDisplayGroup()->getAllObjects()->getCount(), 1);

    // The same identifier from another file: the entry takes the new file.
    ASSERT_NE(panel->addSoundbankArchive(pathOf(moved)), nullptr);
    ASSERT_EQ(SVSoundbank::getRegisteredSoundbanks()->getCount(), 1);
    auto* entry = static_cast<SVSoundbank*>(SVSoundbank::getRegisteredSoundbanks()->getObjectAtIndex(0));
    EXPECT_EQ(entry->getFilePath()->getPosixPath()->getUTF8String(), moved.string());
    EXPECT_EQ(entry->getTitle()->getUTF8String(), "One Again");
    EXPECT_TRUE(asked().messages.empty());
}

TEST_F(SVSoundbankControllerTest, AnUnusableFileIsNamedInAnAlert)
{
    // The extension is right and the content is not, so the refusal has to come from reading the
    // file.
    const fs::path damaged = folder / "Damaged.svl";
    std::ofstream(damaged, std::ios::binary) << "not an archive";
    EXPECT_EQ(panel->addSoundbankArchive(pathOf(damaged)), nullptr);
    EXPECT_EQ(SVSoundbank::getRegisteredSoundbanks()->getCount(), 0);
    ASSERT_EQ(asked().messages.size(), 1u);
    EXPECT_NE(asked().messages[0].find("Damaged.svl"), std::string::npos) << asked().messages[0];
}

TEST_F(SVSoundbankControllerTest, RemovingTwoEntriesAsksOnce)
{
    panel->addSoundbankFromPath(pathOf(bank("a", "org.example.panel.a", "A")));
    panel->addSoundbankFromPath(pathOf(bank("b", "org.example.panel.b", "B")));
    GNDisplayGroup* group = panel->getDisplayGroup();
    ASSERT_EQ(group->getAllObjects()->getCount(), 2);

    // The refusal comes first because it leaves both entries in place for the second pass. The
    // other way round, nothing would be left to remove.
    for (int32_t answer : { 1, 0 }) {
        SCOPED_TRACE(answer == 0 ? "Yes" : "No");
        asked().messages.clear();
        asked().answer = answer;
        // Cleared in both passes, so the flag checked below tells of this removal alone and not of
        // the additions before it.
        SVSoundbank::setCatalogueChanged(false);
        // The group gets a separate list, not the one it is about to shrink.
        group->removeObjects(GNList::createWithList(group->getAllObjects()));
        EXPECT_EQ(asked().messages.size(), 1u);
        EXPECT_EQ(SVSoundbank::getRegisteredSoundbanks()->getCount(), answer == 0 ? 0 : 2);
        EXPECT_EQ(SVSoundbank::isCatalogueChanged(), answer == 0);
    }
}

TEST_F(SVSoundbankControllerTest, BuildsALibraryWithoutCvsFoldersAndDotFiles)
{
    const fs::path source = folder / "Library";
    MelodyManagerFiles::writeBankInfo(source / "Info.plist", "org.example.panel.built", "Built");
    fs::create_directories(source / "Bass");
    std::ofstream(source / "Bass" / "slap.txt") << "kept";
    fs::create_directories(source / "CVS");
    std::ofstream(source / "CVS" / "Entries") << "left out";
    std::ofstream(source / ".DS_Store") << "left out";
    const fs::path target = folder / "Built.svl";
    chosenPath = pathOf(target);
    // The global pointer holds no reference, so the path is retained until createArchiveFromFolder
    // has returned.
    chosenPath->retain();
    SVSoundbank::setAlertFunction(&answerCatalogue);
    SVSoundbank::setSavePanelFunction(&choosePath);
    GNFilePath* written = panel->createArchiveFromFolder(pathOf(source));
    chosenPath->release();
    chosenPath = nullptr;
    ASSERT_NE(written, nullptr);
    GNFileArchive* archive = GNFileArchive::createWithFilePath(pathOf(target));
    ASSERT_NE(archive, nullptr);
    // The search returns an index, and 0 is a valid one, so a found entry is >= 0 and a missing
    // one negative. Paths start at the source folder: Library/Bass/slap.txt becomes
    // /Bass/slap.txt.
    EXPECT_GE(archive->findEntryForPath(str("/Bass/slap.txt")), 0);
    EXPECT_GE(archive->findEntryForPath(str("/Info.plist")), 0);
    EXPECT_LT(archive->findEntryForPath(str("/CVS/Entries")), 0);
    EXPECT_LT(archive->findEntryForPath(str("/.DS_Store")), 0);
}

TEST_F(SVSoundbankControllerTest, ClosingTheWindowStopsTheSaveTimer)
{
    panel->showWindow();
    ASSERT_NE(panel->getSaveTimer(), nullptr);
    // This reference keeps the timer alive after the panel has dropped it, so that isValid can
    // still be asked.
    GNRef<GNTimer> timer = panel->getSaveTimer();
    panel->getWindow()->performClose();
    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    dispatchPending();
    EXPECT_EQ(panel->getSaveTimer(), nullptr);
    EXPECT_FALSE(timer->isValid());
    // A later change is saved once the window is made again.
    SVSoundbank::setCatalogueChanged(true);
    panel->showWindow();
    ASSERT_NE(panel->getSaveTimer(), nullptr);
    // Called directly, so the test need not wait for the timer's interval.
    panel->saveTimerFired();
    EXPECT_FALSE(SVSoundbank::isCatalogueChanged());
}

} // namespace
