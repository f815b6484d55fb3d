// The help window's links: the action name read from an "action" link, the
// parameters a link may set (numbers only when they are finite), the few
// actions help pages may perform, names that are no plain file name refused,
// and links acting only on a page from a help folder.
#include "Common/UserInterface/SVOnlineHelp.h"

#include "Common/Model/SVArrangement.h"
#include "Common/UserInterface/SVSonavireApplication.h"
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNURL.h"
#include "GNUserInterface/GNAction.h"
#include "GNUserInterface/GNHtmlView.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformDisplay.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TemporaryFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

GNString* text(const std::string& value)
{
    return GNString::createWithCString(value.c_str());
}

void write(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The editor's application with a current arrangement of its own; the
// actions that reach it and its playback switches are recorded.
class LinkApplication : public SVSonavireApplication {
    GN_DECLARE_CLASS(LinkApplication)
public:
    std::vector<std::string> performed;
    std::vector<bool> playback;

    void performAction(GNAction* action) override { performed.push_back(action->getName()->getUTF8String()); }
    void startPlayback(bool play) override { playback.push_back(play); }
    void setArrangement(SVArrangement* arrangement) { _currentArrangement = arrangement; }
};

GN_DEFINE_CLASS(LinkApplication, SVSonavireApplication) { }

struct Counter : GNObject {
    void handleNotification(GNNotification*) override { ++count; }
    int count = 0;
};

class SVOnlineHelpTest : public WindowTest {
protected:
    GNApplication* makeApplication() override { return LinkApplication::allocAndInit().detach(); }

    void SetUp() override
    {
        WindowTest::SetUp();
        arrangement = GNRef<SVArrangement>::adopt(SVArrangement::allocAndInit().detach());
        editor()->setArrangement(arrangement.get());
        help = SVOnlineHelp::allocAndInit().get();
        counter = GNAllocAndInit<Counter>().get();
        GNNotificationCenter::getDefaultCenter()->addObserver(counter.get(),
            text("SVChangesMadeByRemoteControlNotification"), nullptr);
    }

    void TearDown() override
    {
        GNNotificationCenter::getDefaultCenter()->removeObserver(counter.get(), nullptr, nullptr);
        GNHtmlView::setHelpFolders(nullptr);
        help->close();
        help.reset();
        editor()->setArrangement(nullptr);
        arrangement.reset();
        counter.reset();
        WindowTest::TearDown();
    }

    LinkApplication* editor() { return static_cast<LinkApplication*>(application); }

    void follow(const std::string& link)
    {
        GNAction* action = SVOnlineHelp::createActionForLink(link);
        ASSERT_NE(action, nullptr) << link;
        help->handleActionLink(action);
    }

    TemporaryFolder folder;
    GNRef<SVArrangement> arrangement;
    GNRef<SVOnlineHelp> help;
    GNRef<Counter> counter;
};

} // namespace

TEST(SVOnlineHelpLinks, TheActionNameIsWhatFollowsTheSchemeWithoutSlashesOrQuery)
{
    const struct {
        const char* link;
        bool read;
        const char* name;
    } cases[] = {
        { "action://SVShowTransportBarAction/", true, "SVShowTransportBarAction" },  // trailing slash dropped
        { "action://SVNullAction?play=1", true, "SVNullAction" },                    // query left out
        { "action://help//SVNullAction/?play=1", true, "SVNullAction" },             // what follows "//"
        { "action:///SVShowFileBrowserAction", true, "SVShowFileBrowserAction" },   // a leading slash names nothing
        { "action://", true, "" },                                                   // no name
        { "action:SVNullAction", false, "" },                                        // no "://"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        std::string name;
        EXPECT_EQ(SVOnlineHelp::getActionNameOfLink(c.link, &name), c.read);
        if (c.read)
            EXPECT_EQ(name, c.name);
    }
    // An action needs a name: none, or one that is no UTF-8 text, makes no
    // action at all.
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    for (const std::string link : { std::string("action://"), std::string("action://SVNull\x91\x8b=0&play=1"),
             std::string("action://\xff\xfe") }) {
        SCOPED_TRACE(link);
        EXPECT_EQ(SVOnlineHelp::createActionForLink(link), nullptr);
    }
    EXPECT_NE(SVOnlineHelp::createActionForLink("action://SVNullAction?play=1"), nullptr);
}

TEST_F(SVOnlineHelpTest, OnlyTheHelpActionsArePerformedAndSVNullActionOnlySetsItsParameters)
{
    const struct {
        const char* link;
        std::vector<std::string> performed;
        std::vector<bool> playback;
    } cases[] = {
        { "action://SVShowTransportBarAction/", { "SVShowTransportBarAction" }, {} },
        { "action://SVNullAction?play=1", {}, { true } },
        { "action://SVNullAction?play=0", {}, { false } },
        { "action://SVShowFileBrowserAndSelectTourFolderAction?play=1", { "SVShowFileBrowserAndSelectTourFolderAction" },
            { true } },
        // Names help pages may not perform.
        { "action://GNQuit", {}, {} },
        { "action://SVDeleteTrackAction?play=1", {}, { true } },
        { "action://SVHelpLinkParametersEnabled", {}, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        editor()->performed.clear();
        editor()->playback.clear();
        follow(c.link);
        EXPECT_EQ(editor()->performed, c.performed);
        EXPECT_EQ(editor()->playback, c.playback);
    }
}

TEST_F(SVOnlineHelpTest, GlobalPitchAndTempoTakeOnlyFiniteNumbersAndTellTheRemoteControl)
{
    follow("action://SVNullAction?globalPitchCent=1200");
    EXPECT_FLOAT_EQ(arrangement->getPitch(), 2.0f);
    EXPECT_EQ(counter->count, 1);
    follow("action://SVNullAction?globalPitchCent=-700");
    EXPECT_NEAR(arrangement->getPitch(), 0.6674199f, 1e-5f);
    EXPECT_EQ(counter->count, 2);
    // Text that is no finite number changes nothing.
    for (const char* value : { "nan", "inf", "-inf", "1200cents", "", "1e999" }) {
        SCOPED_TRACE(value);
        follow(std::string("action://SVNullAction?globalPitchCent=") + value + "&globalFormantCent=" + value
            + "&globalTempoBpm=" + value + "&leftLocator=" + value + "&playPosition=" + value + "&play=" + value);
        EXPECT_NEAR(arrangement->getPitch(), 0.6674199f, 1e-5f);
        EXPECT_FLOAT_EQ(arrangement->getFormant(), 1.0f);
        EXPECT_DOUBLE_EQ(arrangement->getPlayTempo(), 1.0);
        EXPECT_EQ(counter->count, 2);
        EXPECT_TRUE(editor()->playback.empty());
    }
    follow("action://SVNullAction?globalFormantCent=1200");
    EXPECT_FLOAT_EQ(arrangement->getFormant(), 2.0f);
    EXPECT_EQ(counter->count, 3);
}

TEST_F(SVOnlineHelpTest, AnArrangementNameThatIsNoPlainFileNameEndsTheLink)
{
    fs::path tour = folder / "Tour";
    write(tour / "index.html", "<html></html>");
    write(folder / "Other.sar", "not an arrangement");
    help->setHelpFile(GNFilePath::createWithPosixPath(text((tour / "index.html").string())));
    for (const char* name : { "../Other.sar", "%2E%2E%2FOther.sar", "sub/Tour.sar", "..", "Missing.sar" }) {
        SCOPED_TRACE(name);
        LogCapture log;
        editor()->playback.clear();
        follow(std::string("action://SVNullAction?play=1&arrangementName=") + name);
        EXPECT_TRUE(editor()->playback.empty());
        if (std::string(name) != "Missing.sar")
            EXPECT_TRUE(log.contains("arrangement name")) << name;
    }
}

TEST_F(SVOnlineHelpTest, ActionLinksActOnlyOnAPageFromAHelpFolderAndOtherSchemesAreTheViews)
{
    fs::path tour = folder / "Tour";
    write(tour / "English.lproj" / "index.html", "<html><body><a href=\"action://SVNullAction\">x</a></body></html>");
    write(folder / "Loose" / "index.html", "<html><body>Loose</body></html>");
    GNHtmlView::setHelpFolders(GNList::createWithObjects(GNFilePath::createWithPosixPath(text(tour.string()))));
    GNURL* link = GNURL::createWithString(text("action://SVNullAction?play=1"));
    ASSERT_NE(link, nullptr);

    // No page shown yet: the link does nothing.
    help->showWindow();
    EXPECT_FALSE(help->htmlViewShouldOpenURL(help->getHtmlView(), link));
    EXPECT_TRUE(editor()->playback.empty());

    // A page from the help folder acts; the link is never followed.
    help->setHelpFile(GNFilePath::createWithPosixPath(text((tour / "English.lproj" / "index.html").string())));
    dispatchPending();
    ASSERT_FALSE(help->getHtmlView()->getShownAddress().empty());
    EXPECT_FALSE(help->htmlViewShouldOpenURL(help->getHtmlView(), link));
    EXPECT_EQ(editor()->playback, std::vector<bool> { true });
    // A click on the page's link goes the same way, and the page stays.
    const std::string shown = help->getHtmlView()->getShownAddress();
    editor()->playback.clear();
    GNURL* clicked = GNURL::createWithQueryString("action://SVNullAction?play=0&globalPitchCent=1200");
    ASSERT_NE(clicked, nullptr);
    help->getHtmlView()->navigateToURL(clicked);
    EXPECT_EQ(editor()->playback, std::vector<bool> { false });
    EXPECT_FLOAT_EQ(arrangement->getPitch(), 2.0f);
    EXPECT_EQ(help->getHtmlView()->getShownAddress(), shown);
    // The language folder's page has its help folder one level up.
    EXPECT_EQ(help->getHelpFolder()->getPosixPath()->getUTF8String(), tour.string());

    // Other schemes are left to the view.
    EXPECT_TRUE(help->htmlViewShouldOpenURL(help->getHtmlView(), GNURL::createWithString(text("https://example.org/"))));

    // A page from elsewhere, if the view ever showed one, would not act.
    GNRef<SVOnlineHelp> loose = SVOnlineHelp::allocAndInit().get();
    loose->setHelpFile(GNFilePath::createWithPosixPath(text((folder / "Loose" / "index.html").string())));
    loose->showWindow();
    dispatchPending();
    editor()->playback.clear();
    EXPECT_FALSE(loose->htmlViewShouldOpenURL(loose->getHtmlView(), link));
    EXPECT_TRUE(editor()->playback.empty());
    loose->close();

    // A plain page's help folder is its own.
    help->setHelpFile(GNFilePath::createWithPosixPath(text((tour / "index.html").string())));
    EXPECT_EQ(help->getHelpFolder()->getPosixPath()->getUTF8String(), tour.string());
}

// A link that opens or brings forward a document brings the frame to the
// front: the help window, and a tutorial's, belong to the frame and stay
// in front of it, where the user goes on with the page's next link. A help
// window shown before the frame existed belongs to it once shown again.
TEST_F(SVOnlineHelpTest, TheHelpWindowsStayInFrontOfTheFrameWhenItComesForward)
{
    PlatformDisplay* display = PlatformDisplay::getDisplay();
    const auto inFrontOfFrame = [&](SVOnlineHelp* shown) {
        const std::vector<PlatformWindowHandle>& order = display->getScreenWindows();
        const auto helpAt = std::find(order.begin(), order.end(), shown->getWindow()->getWindowHandle());
        const auto frameAt = std::find(order.begin(), order.end(), application->getFrameWindow());
        return helpAt != order.end() && frameAt != order.end() && helpAt < frameAt;
    };
    help->showWindow();
    ASSERT_TRUE(application->createFrameWindow(0, 0, 1024, 768, 1));
    display->activateWindow(application->getFrameWindow());
    EXPECT_FALSE(inFrontOfFrame(help.get()));
    help->showWindowWithFrame(0, 0, 300, 768);
    GNRef<SVOnlineHelp> tutorial = SVOnlineHelp::allocAndInit().get();
    tutorial->showWindow();
    display->activateWindow(application->getFrameWindow());
    EXPECT_TRUE(inFrontOfFrame(help.get()));
    EXPECT_TRUE(inFrontOfFrame(tutorial.get()));
    tutorial->close();
}
