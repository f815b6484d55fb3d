// The Melody Manager's window on the headless display: built from its
// definition with the roots listed (drives, then a user folder, which comes
// back selected at the next start), rows that grow by 34 with an
// animation when overviews are shown, but at once while reloading, titles
// legible on the selection's highlight, and the loading text a large
// arrangement document's row shows while it loads.
#include "Common/Model/SVArrangementPlayer.h"
#include "Common/UserInterface/SVFileBrowserController.h"
#include "Common/UserInterface/SVFileBrowserDataField.h"
#include "Common/UserInterface/SVFileBrowserOverView.h"
#include "Common/UserInterface/SVFileBrowserRootTableView.h"
#include "Common/UserInterface/SVSoundFileBrowser.h"
#include "GNAudio/GNAudioMixer.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNBrowserColumn.h"
#include "GNUserInterface/GNTableView.h"
#include "GNUserInterface/GNUIDLoader.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformFileSystem.h"
#include "Platform/PlatformProcess.h"

#include "tests/Common/UserInterface/MelodyManagerFiles.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/RecordingGraphicsContext.h"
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

// The previews' mixer, without a device: its file player takes the
// arrangement documents a press loads.
GNAudioMixer* gPreviewMixer = nullptr;

GNAudioMixer* previewMixer()
{
    return gPreviewMixer;
}

class SVFileBrowserWindow : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        MelodyManagerFiles::searchProgramResources();
        preferences = useTestPreferences();
        preferences->getDictionary()->removeAllObjects();
        SVFileBrowserController::forgetAllListings();
        library = fs::path(PlatformFileSystem::getHomeDirectory()) / "WindowLibrary";
        for (const char* name : { "a.wav", "b.wav", "c.wav" })
            MelodyManagerFiles::writeSilentWave(library / name);
    }

    void TearDown() override
    {
        if (controller) {
            GNNotificationCenter::getDefaultCenter()->removeObserver(controller.get(), nullptr, nullptr);
            if (controller->getWindow())
                controller->close();
        }
        GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
        controller.reset();
        std::error_code ignored;
        fs::remove_all(library, ignored);
        WindowTest::TearDown();
    }

    void open()
    {
        controller = SVFileBrowserController::allocAndInit();
        controller->createWindow();
        ASSERT_NE(controller->getWindow(), nullptr);
    }

    std::vector<std::string> rootRows()
    {
        std::vector<std::string> rows;
        GNTableView* table = controller->getRootTableView();
        for (int32_t row = 0; row < controller->getNumberOfRows(table); ++row) {
            auto* title = dynamic_cast<GNString*>(controller->getObjectValue(table, row, nullptr));
            rows.push_back(title ? title->getUTF8String() : "(none)");
        }
        return rows;
    }

    GNPreferences* preferences = nullptr;
    GNRef<SVFileBrowserController> controller;
    fs::path library;
};

TEST_F(SVFileBrowserWindow, ListsTheRootsAndReselectsAStoredUserRoot)
{
    preferences->setObjectForKey(GNList::createWithObjects(str(library.c_str())), str("SVFileBrowserUserPaths"));
    preferences->setObjectForKey(str(library.c_str()), str("SVFileBrowserRootPath"));
    open();
    EXPECT_EQ(controller->getWindow()->getTitle()->getUTF8String(), "Melody Manager");
    const int32_t drives = controller->getSystemRootPaths()->getCount();
    const std::vector<std::string> rows = rootRows();
    ASSERT_EQ(static_cast<int32_t>(rows.size()), drives + 1);
    EXPECT_EQ(rows.back(), "WindowLibrary");
    // The user root comes back selected, at its row after the drives.
    EXPECT_EQ(controller->getRootPath()->getPosixPath()->getUTF8String(), library.string());
    EXPECT_EQ(controller->getRootTableView()->getSelectedRow(), drives);
    SVSoundFileBrowser* browser = controller->getBrowser();
    ASSERT_NE(browser, nullptr);
    ASSERT_GE(browser->getColumns()->getCount(), 1);
    EXPECT_EQ(browser->getColumnAtIndex(0)->getTableView()->getNumberOfRows(), 3);

    // Without a usable stored root the first drive is taken.
    controller->close();
    GNNotificationCenter::getDefaultCenter()->removeObserver(controller.get(), nullptr, nullptr);
    preferences->setObjectForKey(str("/no/such/folder"), str("SVFileBrowserRootPath"));
    open();
    EXPECT_EQ(controller->getRootTableView()->getSelectedRow(), 0);
    EXPECT_TRUE(controller->getRootPath()->isEqual(controller->getSystemRootPaths()->getObjectAtIndex(0)));
}

TEST_F(SVFileBrowserWindow, RowsGrowByAnOverviewHeightAnimatedUnlessReloading)
{
    open();
    ASSERT_TRUE(controller->showPath(pathOf(library / "a.wav")));
    SVSoundFileBrowser* browser = controller->getBrowser();
    GNBrowserColumn* last = browser->getLastColumn();
    ASSERT_NE(last, nullptr);
    const float base = controller->getDefaultRowHeight();
    EXPECT_EQ(last->getTableView()->getRowHeight(), base);

    const int32_t animations = browser->getAnimationCount();
    controller->getWindow()->makeKeyAndOrderFront();
    controller->getWindow()->display();
    const auto shown = pixelsOfWindow(controller->getWindow()->getWindowHandle());
    controller->setShowsOverview(true);
    // The steps are painted as they go: the window shows the grown rows
    // before it is drawn again.
    const auto animated = pixelsOfWindow(controller->getWindow()->getWindowHandle());
    EXPECT_GT(differingPixels(*shown, *animated), 0);
    last = browser->getLastColumn();
    EXPECT_EQ(last->getTableView()->getRowHeight(), base + SVFileBrowserController::kOverviewHeight);
    EXPECT_GT(browser->getAnimationCount(), animations);
    // The earlier columns keep the plain height.
    for (int32_t i = 0; i + 1 < browser->getColumns()->getCount(); ++i)
        EXPECT_EQ(browser->getColumnAtIndex(i)->getTableView()->getRowHeight(), base);
    const int32_t steps = SVSoundFileBrowser::getAnimationSteps();
    EXPECT_GE(steps, SVSoundFileBrowser::kFewestSteps);
    EXPECT_LE(steps, SVSoundFileBrowser::kMostSteps);

    // Reloading lays the rows out at once.
    const int32_t before = browser->getAnimationCount();
    controller->selectPath(pathOf(library / "b.wav"));
    controller->rescanSelectedFolder();
    EXPECT_EQ(browser->getLastColumn()->getTableView()->getRowHeight(), base + SVFileBrowserController::kOverviewHeight);
    EXPECT_EQ(browser->getAnimationCount(), before);
    // Hiding shrinks them again, animated.
    controller->setShowsOverview(false);
    EXPECT_EQ(browser->getLastColumn()->getTableView()->getRowHeight(), base);
    EXPECT_GT(browser->getAnimationCount(), before);
}

// The relative luminance of a recorded colour, 0 (black) to 1 (white).
double luminanceOf(uint32_t argb)
{
    return (0.2126 * (argb >> 16 & 0xFF) + 0.7152 * (argb >> 8 & 0xFF) + 0.0722 * (argb & 0xFF)) / 255.0;
}

// Every title of the last column stands out from what it is drawn on: the
// selected row's title in the table's selected-text colour on the
// highlight, the others black on white; the play symbols stay black.
TEST_F(SVFileBrowserWindow, EachRowsTitleStandsOutFromItsBackground)
{
    fs::create_directories(library / "Folder");
    open();
    ASSERT_TRUE(controller->showPath(pathOf(library / "b.wav")));
    GNTableView* table = controller->getBrowser()->getLastColumn()->getTableView();
    RecordingGraphicsContext* recorder = RecordingGraphicsContext::create();
    recorder->lockFocus();
    table->drawRect(table->getBounds());
    recorder->unlockFocus();

    struct Row {
        const char* title;
        bool selected;
    };
    const Row kRows[] = { { "a.wav", false }, { "b.wav", true }, { "c.wav", false }, { "Folder", false } };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.title);
        // The title, and the last area filled before it: its background.
        const RecordingGraphicsContext::Drawing* title = nullptr;
        const RecordingGraphicsContext::Drawing* background = nullptr;
        const RecordingGraphicsContext::Drawing* lastFill = nullptr;
        for (const auto& drawing : recorder->drawings) {
            if (drawing.operation == "fillRect")
                lastFill = &drawing;
            if (drawing.operation == "drawString" && drawing.text == row.title) {
                title = &drawing;
                background = lastFill;
            }
        }
        ASSERT_NE(title, nullptr);
        const uint32_t behind = background ? background->color : 0xFFFFFFFFu;
        EXPECT_GT(std::abs(luminanceOf(title->color) - luminanceOf(behind)), 0.5)
            << std::hex << "title 0x" << title->color << " on 0x" << behind;
        if (!row.selected)
            EXPECT_EQ(title->color, 0xFF000000u) << std::hex << title->color;
    }
    // The play symbols (triangles) of the three sound files are black
    // whichever row is selected.
    int32_t symbols = 0;
    for (const auto& fill : recorder->drawingsOf("fillPath")) {
        EXPECT_EQ(fill.color, 0xFF000000u) << std::hex << fill.color;
        ++symbols;
    }
    EXPECT_GE(symbols, 3);
}

// A row as the table puts it up while its play button is held: a copy of
// the row over the row, which notes the title it shows each time it is
// drawn.
class HeldRow : public SVFileBrowserDataField {
public:
    void drawRect(GNRect rect) override
    {
        drawn.push_back(getDisplayedTitle()->getUTF8String());
        SVFileBrowserDataField::drawRect(rect);
    }
    std::vector<std::string> drawn;
};

// The held row asks to play an arrangement document: above 102,400 bytes
// the window is drawn at once with the row's loading text, which goes once
// the document is read; up to that size nothing is drawn before the read.
TEST_F(SVFileBrowserWindow, ALargeArrangementShowsItsRowLoadingWhileItLoads)
{
    struct LoadCase {
        const char* name;
        size_t bytes;
        std::vector<std::string> drawn;
    };
    const LoadCase cases[] = {
        { "Large.sar", 102401, { "Large.sar ... loading." } },
        { "Small.sar", 102400, {} },  // the limit itself loads without the text
    };
    for (const LoadCase& c : cases)
        std::ofstream(library / c.name, std::ios::binary) << std::string(c.bytes, 'x');
    GNRef<GNAudioMixer> mixer = GNAudioMixer::allocAndInit();
    GNRef<SVArrangementPlayer> player = SVArrangementPlayer::allocAndInit();
    mixer->setFilePlayer(player);
    gPreviewMixer = mixer;
    SVFileBrowserController::setMixerFunction(&previewMixer);
    struct MixerEnd {
        GNAudioMixer* mixer;
        ~MixerEnd()
        {
            SVFileBrowserController::setMixerFunction(nullptr);
            gPreviewMixer = nullptr;
            mixer->setFilePlayer(nullptr);
        }
    } mixerEnd { mixer };
    open();
    controller->getWindow()->makeKeyAndOrderFront();
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.name);
        GNFilePath* path = pathOf(library / c.name);
        ASSERT_TRUE(controller->showPath(path));
        GNTableView* table = controller->getBrowser()->getLastColumn()->getTableView();
        const int32_t row = table->getSelectedRow();
        ASSERT_NE(row, -1);
        GNRef<HeldRow> held = GNRef<HeldRow>::adopt(GNAllocAndInit<HeldRow>().detach());
        held->setFilePath(path);
        held->setTitle(str(c.name));
        held->setFrame(table->getRectOfRow(row));
        table->addSubview(held);
        controller->playRequested(held, path);
        EXPECT_EQ(held->drawn, c.drawn);
        EXPECT_FALSE(held->isLoading());
        EXPECT_EQ(player->getArrangement(), nullptr);  // no arrangement in it
        held->removeFromSuperview();
    }
}

TEST(SVSoundFileBrowserSteps, AdaptToLastAboutAFifthOfASecond)
{
    struct StepCase {
        int32_t steps;
        double seconds;
        int32_t adapted;
    };
    const StepCase cases[] = {
        { 5, 0.1, 10 },    // twice as fast as wanted: twice the steps
        { 5, 0.2, 5 },     // just right
        { 10, 1.0, 4 },    // slow drawing: never below 4
        { 5, 0.001, 25 },  // fast drawing: never above 25
        { 5, 0.0, 25 },    // no measurable time
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(SVSoundFileBrowser::adaptAnimationSteps(c.steps, c.seconds), c.adapted);
    }
}

} // namespace
