// The info view and the application's info panel: the picture's size, the
// message drawn at once only while shown, the progress bar, and the panel
// made once and following the start-up.
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNAppearance.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNInfoView.h"
#include "GNUserInterface/GNProgressBar.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNTextView.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformSurface.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TemporaryFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// An application whose resources lie in a folder of the test.
class InfoApplication : public GNApplication {
    GN_DECLARE_CLASS(InfoApplication)
public:
    // Hands out the folder that makeApplication sets, so picture 500 is looked up among the files
    // written by givePicture.
    GNFilePath* getResourceFilePath() override { return resources; }
    GNDictionary* getInfoDictionary() override
    {
        // Each value stands before its key: "Tessel" is stored under GNTitleInfo and "2.1" under
        // GNVersionInfo. The panel test expects these two joined as the window title "Tessel 2.1",
        // so a change here must be made there too.
        return GNDictionary::createWithObjectsAndKeys(GNString::createWithCString("Tessel"),
            GNString::createWithCString("GNTitleInfo"), GNString::createWithCString("2.1"),
            GNString::createWithCString("GNVersionInfo"), GNString::createWithCString("A phrase instrument."),
            GNString::createWithCString("GNInfoPanelInfo"));
    }
    GNRef<GNFilePath> resources;
};

// Counts its drawings.
class CountingInfoView : public GNInfoView {
    GN_DECLARE_CLASS(CountingInfoView)
public:
    void drawRect(GNRect rect) override
    {
        // Counts first and then lets the base class draw, so the view still behaves as a plain
        // info view.
        ++drawings;
        GNInfoView::drawRect(rect);
    }
    int drawings = 0;
};

} // namespace

GN_DEFINE_CLASS(InfoApplication, GNApplication) { }
GN_DEFINE_CLASS(CountingInfoView, GNInfoView) { }

namespace {

class GNInfoViewTest : public WindowTest {
protected:
    GNApplication* makeApplication() override
    {
        // detach takes the pointer out of its temporary owner, which would otherwise release the
        // object at the end of this statement.
        auto* made = InfoApplication::allocAndInit().detach();
        made->resources = GNFilePath::createWithPosixPath(str(_folder.path().c_str()));
        return made;
    }

    void SetUp() override
    {
        WindowTest::SetUp();
        // Cached pictures and appearances can outlive a test, so they are dropped here and again
        // in TearDown; otherwise a picture 500 from one test could answer for another.
        GNImage::releaseImageCaches();
        GNAppearance::removeAllAppearances();
    }

    void TearDown() override
    {
        GNImage::releaseImageCaches();
        GNAppearance::removeAllAppearances();
        WindowTest::TearDown();
    }

    // Picture 500 of the resources: a PNG of the size, or none.
    void givePicture(int32_t width, int32_t height)
    {
        // A picture already loaded for 500 could be handed out again, and the next size in a loop
        // of cases would go unseen.
        GNImage::releaseImageCaches();
        std::filesystem::remove_all(_folder / "Images");
        // The stream is a temporary: it replaces the old file and closes it when the statement
        // ends, so the list is complete before a view reads it.
        std::ofstream(_folder / "BuiltInImages.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
               "<key>500</key><string>Images/Picture.png</string></dict></plist>\n";
        // The list is already written here, so a width of 0 leaves an entry for 500 whose file is
        // gone. The height is not looked at in that case.
        if (width == 0)
            return;
        std::filesystem::create_directories(_folder / "Images");
        auto surface = PlatformSurface::create(width, height, false);
        surface->fill(0xFF336699);
        // A failure here leaves only this helper; the calling test goes on.
        ASSERT_TRUE(surface->writePNG((_folder / "Images" / "Picture.png").c_str()));
    }

    void postLaunching(GNDictionary* info)
    {
        // The report must be delivered before this call returns, because the tests read the view
        // on the very next line.
        GNNotificationCenter::getDefaultCenter()->postNotification(str("GNApplicationLaunchingNotification"),
            application, info, GNPostNow, 0);
    }

    static GNInfoView* panelView(GNWindow* window)
    {
        // Relies on the info view being the first subview of the root view. The cast is unchecked,
        // so another view placed before it would be misread.
        return static_cast<GNInfoView*>(window->getRootView()->getSubviews()->getObjectAtIndex(0));
    }

    TemporaryFolder _folder;
};

TEST_F(GNInfoViewTest, ThePictureGivesTheSizeUnlessItIsMissingOrTooSmall)
{
    struct Case {
        int32_t width;
        int32_t height;
        float expectedWidth;
        float expectedHeight;
        bool refused;
    };
    // The limit holds for each side by itself: 8 x 400 and 400 x 8 each fail on one side and fall
    // back to 500 x 300, while 10 x 10 lies on the limit and is taken as it is.
    const Case kCases[] = {
        { 0, 0, 500, 300, false },     // no picture 500
        { 8, 400, 500, 300, true },    // too narrow
        { 400, 8, 500, 300, true },    // too low
        { 10, 10, 10, 10, false },     // the smallest
        { 640, 360, 640, 360, false },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        givePicture(c.width, c.height);
        // Capturing starts after the picture is written and before the view is made, so the lines
        // of one case do not count for the next.
        LogCapture log;
        GNRef<GNInfoView> view = GNInfoView::allocAndInit();
        GNSize size = view->getPictureSize();
        EXPECT_EQ(size.width, c.expectedWidth);
        EXPECT_EQ(size.height, c.expectedHeight);
        // Checked in both directions: a missing picture also falls back to 500 x 300, but without
        // the complaint.
        EXPECT_EQ(log.contains("InfoView image should be at least 10 x 10 pixels"), c.refused);
    }
}

TEST_F(GNInfoViewTest, AMessageIsDrawnAtOnceOnlyWhileTheWindowShows)
{
    GNOwned<GNWindow> window(makeTopLevelWindow(500, 300));
    GNRef<CountingInfoView> view = CountingInfoView::allocAndInit();
    view->setFrame(0, 0, 500, 300);
    window->addView(view);

    view->setMessage(str("Setting up MIDI"));
    // The text reaches the message view although nothing is drawn, so the message is there when
    // the window first shows.
    EXPECT_EQ(view->drawings, 0);
    EXPECT_EQ(view->getMessageView()->getString()->getUTF8String(), "Setting up MIDI");
    window->makeKeyAndOrderFront();
    window->update();
    // How often showing the window draws the view is left open; the count is only kept to compare
    // with.
    int drawn = view->drawings;
    EXPECT_GT(drawn, 0);

    // Shown: the new line is drawn before the caller goes on.
    view->setMessage(str("Setting up Audio Hardware"));
    // There is no update call in between, so the extra drawing must come from setMessage itself.
    EXPECT_GT(view->drawings, drawn);
    EXPECT_EQ(view->getMessage()->getUTF8String(), "Setting up Audio Hardware");
    window->orderOut();
}

TEST_F(GNInfoViewTest, TheProgressBarShowsWithAValueAndGoesWhenHidden)
{
    GNRef<GNInfoView> view = GNInfoView::allocAndInit();
    struct Step {
        const char* what;
        // The first step uses -1, which matches neither branch below and so checks the view as it
        // was made.
        int action;  // 0 a value, 1 hide, 2 show
        bool shown;
    };
    const Step kSteps[] = {
        { "made without it", -1, false },
        { "a value shows it", 0, true },
        { "hidden", 1, false },
        { "hidden twice", 1, false },
        { "another value shows it again", 0, true },
        { "shown while shown", 2, true },
    };
    for (const Step& s : kSteps) {
        SCOPED_TRACE(s.what);
        if (s.action == 0)
            view->setProgress(0.4f);
        else if (s.action >= 1)
            view->setProgressBarVisible(s.action == 2);
        EXPECT_EQ(view->isProgressBarVisible(), s.shown);
        // The flag and the list of subviews must agree: hiding takes the bar out of the view, and
        // showing puts it back.
        EXPECT_EQ(view->getSubviews()->containsObject(view->getProgressBar()), s.shown);
    }
    // The last step shows the bar without giving a value, so 0.4 must survive it.
    EXPECT_FLOAT_EQ(view->getProgressBar()->getFloatValue(), 0.4f);
}

TEST_F(GNInfoViewTest, TheInfoPanelIsMadeOnceAndFollowsTheStartUp)
{
    // Without a picture the view takes its fallback size, which is where the content size of 500 x
    // 300 below comes from.
    givePicture(0, 0);
    ASSERT_TRUE(application->createFrameWindow(0, 0, 1024, 768, 1));
    // Before it exists the start-up is not shown anywhere.
    postLaunching(GNDictionary::createWithObjectsAndKeys(str("Checking Hardware"), str("message")));
    EXPECT_EQ(application->getInfoPanelWindow(), nullptr);

    ASSERT_TRUE(application->validateAction(str("GNShowInfoPanel")));
    application->performAction(GNAction::createWithName(str("GNShowInfoPanel")));
    GNWindow* window = application->getInfoPanelWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->getTitle()->getUTF8String(), "Tessel 2.1");
    EXPECT_EQ(window->getContentSize().width, 500);
    EXPECT_EQ(window->getContentSize().height, 300);
    EXPECT_FALSE(window->isResizable());
    GNInfoView* view = panelView(window);
    EXPECT_EQ(view->getInfoTextView()->getString()->getUTF8String(), "A phrase instrument.");
    // Showing the panel again must give the same window, or the window and view pointers held here
    // would no longer be the panel's.
    application->showInfoPanel();
    EXPECT_EQ(application->getInfoPanelWindow(), window);

    // One report can carry both parts. The progress value alone brings up the bar, as nothing here
    // calls setProgressBarVisible.
    postLaunching(GNDictionary::createWithObjectsAndKeys(str("Setting up MIDI"), str("message"),
        GNNumber::createWithFloat(0.7f), str("progress")));
    EXPECT_EQ(view->getMessage()->getUTF8String(), "Setting up MIDI");
    EXPECT_TRUE(view->isProgressBarVisible());
    EXPECT_FLOAT_EQ(view->getProgressBar()->getFloatValue(), 0.7f);
    // The last report has no message: the line is emptied.
    postLaunching(GNDictionary::create());
    EXPECT_EQ(view->getMessageView()->getString()->getUTF8String(), "");

    ASSERT_TRUE(application->validateAction(str("GNHideInfoPanel")));
    application->performAction(GNAction::createWithName(str("GNHideInfoPanel")));
    EXPECT_FALSE(window->isVisible());
    // The report of 0.7 left the bar showing; hiding the panel must take it away as well.
    EXPECT_FALSE(view->isProgressBarVisible());
}

} // namespace
