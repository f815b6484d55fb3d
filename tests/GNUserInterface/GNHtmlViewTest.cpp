// The HTML view of the help pages: which pages it opens, what its delegate
// hears, its history, and what a page looks like drawn headless.
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNStringEncoding.h"
#include "GNFoundation/GNURL.h"
#include "GNUserInterface/GNHtmlView.h"
#include "GNUserInterface/GNHtmlViewDelegate.h"
#include "GNUserInterface/GNWorkspace.h"
#include "Platform/PlatformShell.h"
#include "Platform/PlatformSurface.h"
#include "tests/GNUserInterface/ShownWindowFixture.h"
#include "tests/support/GoldenImage.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ManualQueueClock.h"
#include "tests/support/TemporaryFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Addresses = std::vector<std::string>;

std::string textOf(GNURL* url)
{
    return url && url->getString() ? url->getString()->getUTF8String() : std::string();
}

// The last part of an address: the page's file.
std::string fileName(const std::string& address)
{
    return address.substr(address.rfind('/') + 1);
}

// Answers as told and keeps what it was asked and told.
class RecordingDelegate : public GNHtmlViewDelegate {
public:
    bool htmlViewShouldOpenURL(GNHtmlView*, GNURL* url) override
    {
        asked.push_back(textOf(url));
        return !refuses;
    }
    void htmlViewDidOpenURL(GNHtmlView*, GNURL* url) override { opened.push_back(textOf(url)); }

    bool refuses = false;
    Addresses asked;
    Addresses opened;
};

// Each link of the index page is a block 20 pixels high, one under the
// other, so that a click at y = 20 * row + 10 lands on the row's link.
constexpr const char* kIndexPage = R"html(<html><head><style>
body { margin: 0; } a { display: block; height: 20px; }
</style></head><body>
<a href="next.html">A page beside this one</a>
<a href="../outside.html">A page beside the help folder</a>
<a href="escape.html">A link in the folder to a page outside it</a>
<a href="https://example.org/news">A web page</a>
<a href="javascript:alert(1)">A script</a>
<a href="sub/../next.html">A detour that stays inside</a>
<a href="guide.pdf">A manual among the help pages</a>
<a href="ftp://example.org/guide.html">A page of another scheme</a>
</body></html>)html";

constexpr const char* kNextPage = R"html(<html><head><style>
body { margin: 0; } a { display: block; height: 20px; }
</style></head><body>
<a href="third.html">On to the third page</a>
<a href="index.html">Back to the index</a>
</body></html>)html";

// An application whose resource folder is a folder of the test's.
class ResourceFolderApplication : public GNApplication {
public:
    GNFilePath* getResourceFilePath() override
    {
        return GNFilePath::createWithPosixPath(GNString::createWithCString(folder.c_str()));
    }
    static inline std::string folder;
};

constexpr const char* kThirdPage = "<html><body><p>The third page.</p></body></html>";

class GNHtmlViewTest : public ShownWindowTest {
protected:
    GNHtmlViewTest()
        : ShownWindowTest(400, 300)
    {
    }

    GNApplication* makeApplication() override
    {
        ResourceFolderApplication::folder = (_files / "Resources").string();
        return GNAllocAndInit<ResourceFolderApplication>().detach();
    }

    void SetUp() override
    {
        ShownWindowTest::SetUp();
        PlatformShell::useBackend("test");
        PlatformShell::get()->clearRecordedCalls();
        help = (_files / "help").string();
        fs::create_directories(help + "/sub");
        write("help/index.html", kIndexPage);
        write("help/next.html", kNextPage);
        write("help/third.html", kThirdPage);
        write("help/guide.pdf", "%PDF-1.4\n");
        write("outside.html", kThirdPage);
        fs::create_directories(_files / "Resources");
        write("Resources/about.html", kThirdPage);
        fs::create_symlink(_files / "outside.html", help + "/escape.html");
        GNHtmlView::setHelpFolders(GNList::createWithObjects(
            GNFilePath::createWithPosixPath(GNString::createWithCString(help.c_str()))));
        view = GNHtmlView::create();
        view->setFrame(0, 0, 400, 300);
        view->setDelegate(&delegate);
        show();
    }

    void TearDown() override
    {
        view->setDelegate(nullptr);
        GNHtmlView::setHelpFolders(nullptr);
        // Every request for the desktop is over by the end of a case.
        runUntilWorkspaceIdle();
        ShownWindowTest::TearDown();
    }

    void write(const std::string& name, const std::string& text)
    {
        std::ofstream(_files / name, std::ios::binary) << text;
    }

    static GNURL* url(const std::string& text)
    {
        return GNURL::createWithString(GNString::createWithCStringInEncoding(text.c_str(), GNStringEncodingUTF8));
    }

    std::string page(const char* name) const { return "file://" + help + "/" + name; }

    // The view placed in the window and showing the index page.
    void showIndex()
    {
        view->setURL(url(page("index.html")));
        window->getRootView()->addSubview(view);
        ASSERT_EQ(view->getShownAddress(), page("index.html"));
        delegate.asked.clear();
        delegate.opened.clear();
    }

    // A click on the link of the row of the shown page.
    void clickRow(int row)
    {
        click(view, 30, 20.0f * row + 10);
        dispatchPending();
    }

    // What the desktop was asked to open, once the workspace's waits are over.
    Addresses openedByTheDesktop()
    {
        runUntilWorkspaceIdle();
        Addresses addresses;
        for (const PlatformShell::Call& call : PlatformShell::get()->getRecordedCalls()) {
            if (call.operation == "openAddress")
                addresses.push_back(call.argument);
        }
        return addresses;
    }

    void runUntilWorkspaceIdle()
    {
        GNWorkspace* workspace = GNWorkspace::getSharedWorkspace();
        for (int step = 0; step < 10000 && workspace->getPendingCount() > 0; ++step) {
            clock.advance(0.001);
            dispatchPending();
        }
        EXPECT_EQ(workspace->getPendingCount(), 0);
    }

    ManualQueueClock clock;
    TemporaryFolder _files;
    std::string help;
    RecordingDelegate delegate;
    GNHtmlView* view = nullptr;
};

TEST_F(GNHtmlViewTest, AURLSetBeforeTheViewIsInAWindowOpensOnceItIsPlacedAndAgainAfterItCameBack)
{
    view->setURL(url(page("index.html")));
    // Nothing is opened yet: the page engine comes with the window.
    EXPECT_EQ(delegate.asked, Addresses {});
    EXPECT_EQ(view->getShownAddress(), "");
    EXPECT_EQ(textOf(view->getURL()), page("index.html"));

    window->getRootView()->addSubview(view);
    EXPECT_EQ(delegate.asked, Addresses { page("index.html") });
    EXPECT_EQ(delegate.opened, Addresses { page("index.html") });
    EXPECT_EQ(view->getShownAddress(), page("index.html"));
    EXPECT_EQ(textOf(view->getHomeURL()), page("index.html"));
    EXPECT_GT(view->getPageHeight(), 0);

    // In a window a new URL opens at once.
    view->setURL(url(page("next.html")));
    EXPECT_EQ(view->getShownAddress(), page("next.html"));
    EXPECT_EQ(delegate.opened.size(), 2u);

    // Leaving the window forgets the home page and the history, not the URL;
    // back in a window the URL's page opens and becomes the home page.
    GNRef<GNHtmlView> keep(view);
    view->removeFromSuperview();
    EXPECT_EQ(view->getHomeURL(), nullptr);
    EXPECT_FALSE(view->canGoBack());
    EXPECT_EQ(textOf(view->getURL()), page("next.html"));
    window->getRootView()->addSubview(view);
    EXPECT_EQ(view->getShownAddress(), page("next.html"));
    EXPECT_EQ(textOf(view->getHomeURL()), page("next.html"));
    EXPECT_FALSE(view->canGoBack());
}

TEST_F(GNHtmlViewTest, ALinkIsPutToTheDelegateFirstAndOpensOnlyPagesOfTheHelpFolders)
{
    struct Case {
        const char* what;
        int row;                  // the link's row on the index page
        bool refused;             // by the delegate
        const char* shownAfter;   // the page shown (and the view's URL) after the click
        const char* logged;       // a line the log must hold, or null
        const char* toTheDesktop; // what the desktop is asked to open, or null
    };
    const Case cases[] = {
        { "a page beside it opens with one navigation", 0, false, "next.html", nullptr, nullptr },
        { "a link the delegate refuses keeps page and URL", 0, true, "index.html", nullptr, nullptr },
        { "a page outside the help folder is refused", 1, false, "index.html", "is not opened", nullptr },
        { "a link inside the folder to a page outside it is refused", 2, false, "index.html", "is not opened",
            nullptr },
        { "a web address goes to the desktop, the view stays", 3, false, "index.html", nullptr,
            "https://example.org/news" },
        { "a web address the delegate refuses goes nowhere", 3, true, "index.html", nullptr, nullptr },
        { "a script address is no address to open", 4, false, "index.html", "is not an address", nullptr },
        { "a detour through .. that stays inside opens", 5, false, "next.html", nullptr, nullptr },
        { "a manual among the help pages opens on the desktop", 6, false, "index.html", nullptr, "guide.pdf" },
        { "another scheme is refused", 7, false, "index.html", "only local pages and web addresses", nullptr },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        showIndex();
        PlatformShell::get()->clearRecordedCalls();
        LogCapture log;
        delegate.refuses = c.refused;
        clickRow(c.row);
        delegate.refuses = false;
        // The delegate is asked once (a text that is no address at all
        // is not put to it), and hears of the page only when it opened.
        const bool isAddress = c.row != 4;
        ASSERT_EQ(delegate.asked.size(), isAddress ? 1u : 0u);
        const bool opened = std::string(c.shownAfter) != "index.html";
        EXPECT_EQ(delegate.opened, opened ? Addresses { delegate.asked[0] } : Addresses {});
        EXPECT_EQ(fileName(view->getShownAddress()), c.shownAfter);
        EXPECT_EQ(fileName(textOf(view->getURL())), c.shownAfter);
        if (c.logged)
            EXPECT_TRUE(log.contains(c.logged));
        Addresses desktop = openedByTheDesktop();
        if (c.toTheDesktop) {
            ASSERT_EQ(desktop.size(), 1u);
            EXPECT_NE(desktop[0].find(c.toTheDesktop), std::string::npos) << desktop[0];
        } else {
            EXPECT_EQ(desktop, Addresses {});
        }
        view->removeFromSuperview();
    }
}

TEST_F(GNHtmlViewTest, OnlyFilesOfTheHelpAndResourceFoldersOpen)
{
    struct Case {
        const char* what;
        std::string address;
        const char* shownAfter;  // the file of the page shown after it was set
    };
    const std::string folder = _files.path().string();
    const Case cases[] = {
        { "a help page", page("third.html"), "third.html" },
        { "a help page with a query and a fragment", page("third.html") + "?part=2#end", "third.html" },
        { "a help page named by its path", help + "/third.html", "third.html" },
        { "a page of the resource folder", "file://" + folder + "/Resources/about.html", "about.html" },
        { "a page beside the help folder", "file://" + folder + "/outside.html", "index.html" },
        { "a way out of the folder through ..", page("sub/../../outside.html"), "index.html" },
        { "a link in the folder to a page outside it", page("escape.html"), "index.html" },
        { "a missing page", page("missing.html"), "index.html" },
        { "the help folder itself", "file://" + help, "index.html" },
        { "a file of the system", "file:///etc/hostname", "index.html" },
        { "a page on another host", "file://server" + help + "/third.html", "index.html" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        showIndex();
        view->setURL(url(c.address));
        // A path becomes a "file://localhost" address: the file's name tells.
        EXPECT_EQ(fileName(view->getShownAddress()), c.shownAfter);
        EXPECT_EQ(delegate.opened.size(), std::string(c.shownAfter) != "index.html" ? 1u : 0u);
        view->removeFromSuperview();
    }
    // No folder allowed, no page opened.
    GNHtmlView::setHelpFolders(nullptr);
    view->setURL(url(page("index.html")));
    window->getRootView()->addSubview(view);
    EXPECT_EQ(view->getShownAddress(), "");
}

TEST_F(GNHtmlViewTest, BackForwardAndHomeStepThroughThePagesShown)
{
    showIndex();
    clickRow(0);  // next
    clickRow(0);  // third
    ASSERT_EQ(view->getShownAddress(), page("third.html"));
    struct Step {
        const char* what;
        void (GNHtmlView::*step)();
        const char* shownAfter;
        bool canGoBack;
        bool canGoForward;
    };
    const Step steps[] = {
        { "back to the second page", &GNHtmlView::goBack, "next.html", true, true },
        { "back to the first", &GNHtmlView::goBack, "index.html", false, true },
        { "back at the first stays", &GNHtmlView::goBack, "index.html", false, true },
        { "forward to the second", &GNHtmlView::goForward, "next.html", true, true },
        { "forward to the third", &GNHtmlView::goForward, "third.html", true, false },
        { "forward at the last stays", &GNHtmlView::goForward, "third.html", true, false },
        { "home is the first page shown, opened anew", &GNHtmlView::goHome, "index.html", true, false },
        { "back from home to the third", &GNHtmlView::goBack, "third.html", true, true },
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        (view->*s.step)();
        EXPECT_EQ(view->getShownAddress(), page(s.shownAfter));
        EXPECT_EQ(textOf(view->getURL()), page(s.shownAfter));
        EXPECT_EQ(view->canGoBack(), s.canGoBack);
        EXPECT_EQ(view->canGoForward(), s.canGoForward);
    }
    // A step the delegate refuses keeps the page and the place in the history.
    delegate.refuses = true;
    view->goBack();
    EXPECT_EQ(view->getShownAddress(), page("third.html"));
    delegate.refuses = false;
    view->goBack();
    EXPECT_EQ(view->getShownAddress(), page("next.html"));
}

// A delegate may close the help when it is asked: the view then opens
// nothing and keeps its URL, and goes on working once placed again.
TEST_F(GNHtmlViewTest, ADelegateThatTakesTheViewOutOfItsWindowWhenAskedStopsTheNavigation)
{
    struct ClosingDelegate : RecordingDelegate {
        bool htmlViewShouldOpenURL(GNHtmlView* view, GNURL* url) override
        {
            RecordingDelegate::htmlViewShouldOpenURL(view, url);
            if (view->getSuperview())
                view->removeFromSuperview();
            return true;
        }
    } closing;
    GNRef<GNHtmlView> keep(view);
    showIndex();
    view->setDelegate(&closing);
    clickRow(0);
    EXPECT_EQ(closing.asked.size(), 1u);
    EXPECT_EQ(closing.opened, Addresses {});
    EXPECT_EQ(view->getShownAddress(), "");
    EXPECT_EQ(fileName(textOf(view->getURL())), "index.html");
    view->setDelegate(&delegate);
    window->getRootView()->addSubview(view);
    EXPECT_EQ(fileName(view->getShownAddress()), "index.html");
}

TEST_F(GNHtmlViewTest, TheWheelScrollsALongPageWithinItsLength)
{
    std::string longPage = "<html><body style=\"margin:0\">";
    for (int i = 0; i < 60; ++i)
        longPage += "<p style=\"margin:0;height:20px\">Line " + std::to_string(i) + "</p>";
    write("help/long.html", longPage + "</body></html>");
    view->setURL(url(page("long.html")));
    window->getRootView()->addSubview(view);
    ASSERT_EQ(view->getPageHeight(), 1200);
    struct Turn {
        int32_t notches;  // away from the user positive
        int32_t position;
    };
    const Turn turns[] = {
        { 1, 0 },      // the top stays the top
        { -1, 50 },    // a notch toward the user scrolls down 50 pixels
        { -10, 550 },  // ten more
        { -10, 900 },  // kept at the page's end: 1200 less the view's 300
        { 3, 750 },    // three back up
    };
    for (const Turn& t : turns) {
        pointAt(view, 100, 100);
        for (int32_t notch = 0; notch < std::abs(t.notches); ++notch) {
            display->turnWheel(t.notches > 0 ? 120 : -120);
            dispatchPending();
        }
        EXPECT_EQ(view->getScrollPosition(), t.position) << t.notches;
    }
}

// A help page with a heading, text in several styles, a bordered table with
// a header row and a picture from the help folder, drawn headless: the
// golden picture was checked by eye.
TEST_F(GNHtmlViewTest, AHelpPageWithTextATableAndAnImageDrawsAsItsGoldenPicture)
{
    auto picture = PlatformSurface::create(32, 20, false);
    for (int32_t y = 0; y < 20; ++y)
        for (int32_t x = 0; x < 32; ++x)
            picture->setPixel(x, y, x < 16 ? 0xFFD02020 : (y < 10 ? 0xFF2050D0 : 0xFF20A040));
    ASSERT_TRUE(picture->writePNG((help + "/flag.png").c_str()));
    write("help/page.html", R"html(<html><head><title>Keys</title><style>
body { margin: 8px; font-family: Arial; font-size: 13px; color: #202020; }
h1 { font-size: 18px; margin: 0 0 6px 0; color: #203060; }
table { border: 1px solid #606060; border-collapse: collapse; margin-top: 6px; }
td, th { border: 1px solid #909090; padding: 2px 6px; }
th { background-color: #dde4f0; }
</style></head><body>
<h1>Playing phrases</h1>
<p style="margin:0">Each key plays its <b>phrase</b>, <i>transposed</i> to the <a href="next.html">key</a>.</p>
<table>
<tr><th>Key</th><th>Phrase</th><th>Picture</th></tr>
<tr><td>C3</td><td>Rise</td><td><img src="flag.png" width="32" height="20"></td></tr>
<tr><td>D3</td><td>Fall</td><td>none</td></tr>
</table>
</body></html>)html");
    view->setFrame(0, 0, 400, 300);
    view->setURL(url(page("page.html")));
    window->getRootView()->addSubview(view);
    window->getRootView()->displayRect(window->getRootView()->getBounds());
    EXPECT_EQ(compareWithGolden(*pixelsOfWindow(window->getWindowHandle()), testDataFolder(__FILE__),
                  "HtmlViewHelpPage"),
        "");
}

} // namespace
