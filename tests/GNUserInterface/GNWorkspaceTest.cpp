// Opening addresses with the desktop: what is opened, when, and in which order.
#include "GNFoundation/GNStringEncoding.h"
#include "GNFoundation/GNURL.h"
#include "GNUserInterface/GNWorkspace.h"
#include "Platform/PlatformShell.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/ManualQueueClock.h"
#include "tests/support/TemporaryFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Addresses = std::vector<std::string>;

// Each case makes requests through openURL(), moves the clock by hand and reads back what the
// recording backend was asked to open. Time moves by clock.advance() and queued work runs in
// dispatchPending(), so a test has to do both before it can see a delayed opening.
class GNWorkspaceTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        PlatformShell::useBackend("test");
        // One workspace serves all cases, so a request left waiting by one would disturb the next;
        // TearDown() checks that none is.
        workspace = GNWorkspace::getSharedWorkspace();
        folder = _files.path().string();
        // Documents and help pages.
        fs::create_directories(folder + "/help");
        write("help/index.html", "<html><body>Help</body></html>", fs::perms::owner_read | fs::perms::owner_write);
        write("help/GUIDE.HTM", "<html></html>", fs::perms::owner_read);
        write("Manual.pdf", "%PDF-1.4\n", fs::perms::owner_read | fs::perms::owner_write);
        write("My Manual.pdf", "%PDF-1.4\n", fs::perms::owner_read);
        write("Notes.txt", "Take the second phrase.\n", fs::perms::owner_read);
        fs::create_symlink(folder + "/Manual.pdf", folder + "/Latest.pdf");
        // What must never reach the desktop.
        write("tool", std::string("\x7f" "ELF\x02\x01\x01", 7), fs::perms::owner_all);
        write("setup.sh", "#!/bin/sh\necho hi\n", fs::perms::owner_all);
        // PDF contents with the execute permission, the reverse of guide.pdf, which has a
        // program's first bytes but may only be read. Together they show that either sign alone
        // leads to a refusal.
        write("run.pdf", "%PDF-1.4\n", fs::perms::owner_all);
        fs::create_symlink(folder + "/tool", folder + "/Tool Manual.pdf");
        write("launcher.desktop", "[Desktop Entry]\nType=Application\nExec=/bin/true\n", fs::perms::owner_read);
        // The entry's header stands on the second line, behind a comment, so a check of the first
        // line alone would miss it.
        write("readme.txt", "# notes\n[Desktop Entry]\nExec=/bin/true\n", fs::perms::owner_read);
        // The literal is split because \x7f followed directly by E would be read as one longer hex
        // escape. The length 7 counts 7f, E, L, F, 02, 01 and 01.
        write("guide.pdf", std::string("\x7f" "ELF\x02\x01\x01", 7), fs::perms::owner_read);
        write("notes.txt", "#!/bin/sh\necho hi\n", fs::perms::owner_read);
        fs::create_directories(folder + "/Docs.pdf");
    }

    void TearDown() override
    {
        // Every request of a case is over by its end.
        EXPECT_EQ(workspace->getPendingCount(), 0);
        WindowTest::TearDown();
    }

    // Permissions come last, since a file that its owner may only read could not be opened for
    // writing. The stream is a temporary that closes at the end of its statement, so the bytes are
    // written out before the permissions change.
    void write(const std::string& name, const std::string& bytes, fs::perms permissions)
    {
        std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
        fs::permissions(folder + "/" + name, permissions);
    }

    static GNURL* url(const std::string& text)
    {
        return GNURL::createWithString(GNString::createWithCStringInEncoding(text.c_str(), GNStringEncodingUTF8));
    }

    // What the desktop was asked to open so far.
    static Addresses opened()
    {
        Addresses addresses;
        // Calls pile up until clearRecordedCalls(), so tests clear the recording before they
        // count. Operations other than openAddress are passed over.
        for (const PlatformShell::Call& call : PlatformShell::get()->getRecordedCalls()) {
            if (call.operation == "openAddress")
                addresses.push_back(call.argument);
        }
        return addresses;
    }

    // Runs the loop in steps of a millisecond until the desktop has been
    // asked `count` times in all; the seconds that took, or -1 after a second.
    double secondsUntilOpened(size_t count)
    {
        double elapsed = 0;
        // One pass before the clock moves, so that a wait which begins with the loop's first pass
        // is measured from 0.
        dispatchPending();
        while (opened().size() < count) {
            // The -1 fails the callers' lower bound of about 0.1, so a request that is never
            // opened is reported and does not loop forever.
            if (elapsed > 1)
                return -1;
            clock.advance(0.001);
            elapsed += 0.001;
            dispatchPending();
        }
        return elapsed;
    }

    // Runs the loop until nothing waits any more.
    void runUntilIdle()
    {
        // The limit of 10000 steps is ten seconds on the manual clock, so a stuck request cannot
        // hang the test.
        for (int step = 0; step < 10000 && workspace->getPendingCount() > 0; ++step) {
            clock.advance(0.001);
            dispatchPending();
        }
        // A failed ASSERT leaves only this helper; the test that called it goes on with its own
        // checks.
        ASSERT_EQ(workspace->getPendingCount(), 0);
    }

    ManualQueueClock clock;
    TemporaryFolder _files;
    GNWorkspace* workspace = nullptr;
    std::string folder;
};

// These two are turned away without a log line, unlike the other refusals. The clock then moves
// ten seconds, far beyond the usual wait, to show that nothing was queued.
TEST_F(GNWorkspaceTest, NothingIsOpenedForANullOrEmptyAddress)
{
    LogCapture log;
    PlatformShell::get()->clearRecordedCalls();
    EXPECT_FALSE(workspace->openURL(nullptr));
    EXPECT_FALSE(workspace->openURL(GNURL::create()));  // an address object without an address
    EXPECT_EQ(workspace->getPendingCount(), 0);
    clock.advance(10);
    dispatchPending();
    EXPECT_EQ(opened(), Addresses {});
    EXPECT_FALSE(log.contains("Not opening"));
}

TEST_F(GNWorkspaceTest, TheDesktopGetsTheAddressNoSoonerThan100MillisecondsAfterTheCallerReturnedToTheLoop)
{
    struct Case {
        const char* what;
        double busy;  // how long the caller keeps the loop waiting after its request
    };
    const Case cases[] = {
        { "a caller that returns at once", 0 },
        { "a menu that stays open the short wait's length", 0.005 },
        { "an alert that stays open for a second", 1.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlatformShell::get()->clearRecordedCalls();
        ASSERT_TRUE(workspace->openURL(url("https://example.org/help")));
        // With busy at 1.0 the clock is a second past the request before the loop first runs. A
        // wait counted from the request would be over by then and give 0 seconds; counted from the
        // first pass it gives 0.1.
        clock.advance(c.busy);
        // The 100 ms count from the loop's first pass, however late it comes.
        double seconds = secondsUntilOpened(1);
        // The slack of 1e-9 covers the rounding from adding 0.001 a hundred times.
        EXPECT_GE(seconds, 0.1 - 1e-9);
        EXPECT_LE(seconds, 0.11);
        EXPECT_EQ(opened(), Addresses { "https://example.org/help" });
    }
}

TEST_F(GNWorkspaceTest, QuickRequestsAllRunInTheOrderTheyWereMade)
{
    PlatformShell::get()->clearRecordedCalls();
    // Two before the loop runs at all.
    ASSERT_TRUE(workspace->openURL(url("https://example.org/first")));
    ASSERT_TRUE(workspace->openURL(url(folder + "/Manual.pdf")));
    EXPECT_EQ(workspace->getPendingCount(), 2);
    EXPECT_GE(secondsUntilOpened(1), 0.1 - 1e-9);
    // A third while the second waits: the second's own wait comes first.
    ASSERT_TRUE(workspace->openURL(url("https://example.org/third")));
    // The count is a total, but the seconds start from 0 in each call. The three openings
    // therefore lie at least 100 ms apart and do not all come due together.
    EXPECT_GE(secondsUntilOpened(2), 0.1 - 1e-9);
    EXPECT_GE(secondsUntilOpened(3), 0.1 - 1e-9);
    EXPECT_EQ(opened(),
        (Addresses { "https://example.org/first", "file://" + folder + "/Manual.pdf", "https://example.org/third" }));
}

// openURL() answers at once whether it accepts a request, so refusals are checked inside the loop.
// What the accepted requests open is compared afterwards as one list, which has to follow the
// order of the table.
TEST_F(GNWorkspaceTest, OnlyWebAddressesDocumentsAndHelpPagesAreOpened)
{
    struct Case {
        std::string what;
        std::string address;
        std::string openedAs;  // empty: refused
        std::string reason;    // what the log says of a refusal
    };
    const std::string file = "file://" + folder;
    const std::string notAllowed = "only web addresses (http, https) and files are opened";
    const Case cases[] = {
        { "a help page, from a path", folder + "/help/index.html", file + "/help/index.html", "" },
        { "a help page's name in capitals", folder + "/help/GUIDE.HTM", file + "/help/GUIDE.HTM", "" },
        { "a manual", "file://localhost" + folder + "/Manual.pdf", file + "/Manual.pdf", "" },
        { "a text", "file://" + folder + "/Notes.txt", file + "/Notes.txt", "" },
        { "a name with a space, as it stands", folder + "/My Manual.pdf", file + "/My%20Manual.pdf", "" },
        { "a name with a space, escaped", file + "/My%20Manual.pdf", file + "/My%20Manual.pdf", "" },
        { "a link to a manual opens the manual", file + "/Latest.pdf", file + "/Manual.pdf", "" },
        { "a web page", "https://example.org/manual", "https://example.org/manual", "" },
        { "a web page in capitals", "HTTP://EXAMPLE.ORG/", "HTTP://EXAMPLE.ORG/", "" },
        { "another scheme", "ftp://example.org/Manual.pdf", "", notAllowed },
        { "a network share", "smb://server/share/Manual.pdf", "", notAllowed },
        { "a script address", "javascript://%0Aalert(1)", "", notAllowed },
        { "a web address broken over lines", "https://example.org/\nsecond", "", "not a valid web address" },
        { "a file on another host", "file://server/share/Manual.pdf", "", "not a file on this computer" },
        { "a missing file", folder + "/Missing.pdf", "", "no such file" },
        { "a folder", folder + "/Docs.pdf", "", "not a document" },
        { "a device", "/dev/null", "", "not a document" },
        { "a program", folder + "/tool", "", "the file is a program" },
        { "a script", folder + "/setup.sh", "", "the file is a program" },
        { "a program named as a manual", folder + "/run.pdf", "", "the file is a program" },
        { "a link to a program named as a manual", folder + "/Tool Manual.pdf", "", "the file is a program" },
        { "a desktop entry", folder + "/launcher.desktop", "", "not a document or help page" },
        { "a desktop entry named as a text", folder + "/readme.txt", "", "the file is a program or a desktop entry" },
        { "a binary named as a manual", folder + "/guide.pdf", "", "the file is a program or a desktop entry" },
        { "a script named as a text", folder + "/notes.txt", "", "the file is a program or a desktop entry" },
    };
    LogCapture log;
    PlatformShell::get()->clearRecordedCalls();
    Addresses expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GNURL* address = url(c.address);
        ASSERT_NE(address, nullptr);
        log.clear();
        EXPECT_EQ(workspace->openURL(address), !c.openedAs.empty());
        if (c.openedAs.empty()) {
            const std::vector<std::string> lines = log.lines();
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].rfind("Not opening ", 0), 0u) << lines[0];
            // The colon and the full stop pin down the whole reason. Without the full stop, "the
            // file is a program" would also match the longer reason that goes on with "or a
            // desktop entry".
            EXPECT_NE(lines[0].find(": " + c.reason + "."), std::string::npos) << lines[0];
        } else {
            expected.push_back(c.openedAs);
        }
    }
    // The nine accepted requests each have their own wait, about 0.9 seconds in all, well inside
    // the limit of runUntilIdle().
    runUntilIdle();
    EXPECT_EQ(opened(), expected);
}

// The file is still a document when openURL() accepts it, and it changes before the loop has run.
// The refusal therefore has to come from a second check just before opening, which is seen only in
// the log and in the missing call.
TEST_F(GNWorkspaceTest, AFileIsCheckedAgainWhenItsTurnComes)
{
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> change;
        const char* reason;
    };
    const Case cases[] = {
        { "made a program", [](const std::string& path) { fs::permissions(path, fs::perms::owner_all); },
            "the file is a program" },
        { "removed", [](const std::string& path) { fs::remove(path); }, "no such file" },
        { "replaced by a link to a program",
            [this](const std::string& path) {
                // create_symlink() does not replace an existing file, so the path has to be freed
                // first.
                fs::remove(path);
                fs::create_symlink(folder + "/tool", path);
            },
            "the file is a program" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder + "/Changing.pdf";
        // Removes what an earlier case left behind; a missing file is no error here. If the path
        // were still a link, the write below would go through it into the program.
        fs::remove(path);
        write("Changing.pdf", "%PDF-1.4\n", fs::perms::owner_read | fs::perms::owner_write);
        PlatformShell::get()->clearRecordedCalls();
        LogCapture log;
        ASSERT_TRUE(workspace->openURL(url(path)));
        c.change(path);
        runUntilIdle();
        EXPECT_EQ(opened(), Addresses {});
        EXPECT_EQ(log.count(std::string(": ") + c.reason + "."), 1);
    }
}

} // namespace
