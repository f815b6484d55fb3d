// The update check against a loopback HTTPS server: which versions are
// offered, which addresses the offer may open, what the user confirms, and
// the checks that end silently.
#include "GNFoundation/GNDictionary.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNURL.h"
#include "GNUserInterface/GNAlertPanel.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNControl.h"
#include "GNUserInterface/GNTimer.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformHTTPClient.h"
#include "Platform/PlatformShell.h"
#include "tests/GNUserInterface/AlertAnswer.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/LoopbackHttpsServer.h"
#include "tests/support/ManualQueueClock.h"
#include "tests/support/ShortHttpLimits.h"
#include "tests/support/TestPreferences.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

// An application of a given version whose version information lies at a
// given address.
class VersionedApplication : public GNApplication {
    GN_DECLARE_CLASS(VersionedApplication)
public:
    // Built anew on each call, so a test can change the version between two checks. The arguments
    // alternate between a value and its key, with the value first.
    GNDictionary* getInfoDictionary() override
    {
        return GNDictionary::createWithObjectsAndKeys(GNString::createWithCString("Tessel"),
            GNString::createWithCString("GNTitleInfo"), GNString::createWithCString(version.c_str()),
            GNString::createWithCString("GNVersionInfo"));
    }
    // An empty address gives null, so the application then has no address to ask.
    GNURL* getVersionInfoURL() override
    {
        return address.empty() ? nullptr : GNURL::createWithString(GNString::createWithCString(address.c_str()));
    }
    std::string version = "1.0";
    std::string address;
};

} // namespace

GN_DEFINE_CLASS(VersionedApplication, GNApplication) { }

namespace {

struct ShownAlert {
    std::string title;
    std::string message;
    // Titles of the buttons that exist, in order of their position; a position without a button
    // leaves no gap.
    std::vector<std::string> buttons;
};

// Answers the alerts that come, one after the other, with the buttons
// given, and records what each showed.
class AlertAnswers {
public:
    // Has to be created before the call that shows the alert, because that call does not return
    // until a button is pressed. The timer then runs inside the alert's own loop.
    explicit AlertAnswers(std::vector<int32_t> buttons)
        : _buttons(std::move(buttons))
    {
        _timer = GNTimer::scheduledTimerWithFunction(&step, this, 0, false);
    }
    // The timer holds a bare pointer to this object, so a step still pending must be cancelled
    // before the object goes.
    ~AlertAnswers()
    {
        if (_timer)
            _timer->invalidate();
    }
    const std::vector<ShownAlert>& shown() const { return _shown; }

private:
    // Polls for an alert by scheduling itself again after each look. It stops once every button
    // has been used, or when the tries run out because fewer alerts came than expected.
    static void step(void* argument)
    {
        auto* self = static_cast<AlertAnswers*>(argument);
        if (self->_shown.size() >= self->_buttons.size() || --self->_triesLeft <= 0)
            return;
        // An alert can still be the current one for a while after its button was clicked. Without
        // the comparison the next button would be spent on the same alert.
        if (GNWindow* window = GNAlertPanel::getCurrentAlertWindow(); window && window != self->_answered) {
            // The unchecked cast relies on the panel being the first subview of the alert window's
            // root view.
            auto* panel = static_cast<GNAlertPanel*>(window->getRootView()->getSubviews()->getObjectAtIndex(0));
            ShownAlert alert { window->getTitle()->getUTF8String(), panel->getMessage()->getUTF8String(), {} };
            for (int32_t i = 0; i < 3; ++i) {
                if (GNControl* button = alertButton(i))
                    alert.buttons.push_back(button->getTitle()->getUTF8String());
            }
            // Recorded before the click, so the number of alerts shown minus one is the index of
            // this alert's button: the first alert takes _buttons[0].
            self->_shown.push_back(alert);
            self->_answered = window;
            clickAlertButton(self->_buttons[self->_shown.size() - 1]);
        }
        // Each timer fires once, so polling goes on only through this line. _timer holds the
        // newest one for the destructor to cancel.
        self->_timer = GNTimer::scheduledTimerWithFunction(&step, self, 0, false);
    }

    GNRef<GNTimer> _timer;
    std::vector<int32_t> _buttons;
    std::vector<ShownAlert> _shown;
    GNWindow* _answered = nullptr;  // compared only, never used
    int _triesLeft = 1000;
};

using Strings = std::vector<std::string>;

class GNApplicationUpdateCheckTest : public WindowTest {
protected:
    GNApplication* makeApplication() override
    {
        // Keeps a pointer of the derived type as well, so that the tests can set the version and
        // address without a cast.
        _versioned = VersionedApplication::allocAndInit().detach();
        return _versioned;
    }

    void SetUp() override
    {
        // Comes first because it brings about makeApplication(), which sets the _versioned used
        // below.
        WindowTest::SetUp();
        ASSERT_TRUE(server.isListening());
        // The loopback server has a certificate of its own, which the client accepts only after
        // this call. The setting outlasts the test, so TearDown() clears it.
        PlatformHTTPClient::setExtraTrustedCertificate(server.certificate());
        // The test backend records what it is asked to open. Its record is emptied next, so that
        // calls of an earlier test are not counted.
        PlatformShell::useBackend("test");
        PlatformShell::get()->clearRecordedCalls();
        _versioned->address = server.url("/updates/version.plist");
        useTestPreferences();
    }

    void TearDown() override
    {
        // The workspace's requests go before the next test's display.
        for (int i = 0; i < 1000; ++i) {
            // A thousand steps of 0.01 move the manual clock on by 10 seconds without waiting that
            // long.
            clock.advance(0.01);
            dispatchPending();
        }
        PlatformHTTPClient::setExtraTrustedCertificate("");
        // Comes last, since the loop above still needs the queue and the display that belong to
        // the base fixture.
        WindowTest::TearDown();
    }

    // The version information the server answers, with its entries as
    // pairs of key and text.
    void serveVersionInfo(const std::vector<std::pair<std::string, std::string>>& entries)
    {
        // Keys and texts go into the XML as they are. A text containing an ampersand or an angle
        // bracket would have to be escaped by the caller.
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
                           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n<dict>\n";
        for (const auto& entry : entries)
            text += "<key>" + entry.first + "</key><string>" + entry.second + "</string>\n";
        serveText(text + "</dict>\n</plist>\n");
    }

    // Replaces the file from the previous case. The stream is a temporary and closes at the end of
    // its statement, so the content is complete before a check asks for it.
    void serveText(const std::string& text)
    {
        std::filesystem::create_directories(server.files() / "updates");
        std::ofstream(server.files() / "updates" / "version.plist", std::ios::binary | std::ios::trunc) << text;
    }

    // What the desktop was asked to open, once the workspace's wait is over.
    Strings opened()
    {
        // Fifty steps of 0.01 make half a second on the manual clock. Without them an address that
        // is still waiting to be opened would be missing from the list.
        for (int i = 0; i < 50; ++i) {
            clock.advance(0.01);
            dispatchPending();
        }
        Strings addresses;
        for (const PlatformShell::Call& call : PlatformShell::get()->getRecordedCalls()) {
            // Other recorded operations are passed over; the addresses keep the order in which
            // they were asked for.
            if (call.operation == "openAddress")
                addresses.push_back(call.argument);
        }
        return addresses;
    }

    // One server serves the whole suite, so it is started once and not for each test.
    static void SetUpTestSuite() { gServer = new LoopbackHttpsServer; }
    static void TearDownTestSuite()
    {
        delete gServer;
        gServer = nullptr;
    }

    static LoopbackHttpsServer* gServer;
    // Bound when the fixture is constructed. That works because googletest runs SetUpTestSuite()
    // before it creates the first fixture.
    LoopbackHttpsServer& server = *gServer;
    VersionedApplication* _versioned = nullptr;
    ManualQueueClock clock;
    ShortHttpLimits _limits { ShortHttpLimits::kAnsweringServerMilliseconds, 100000,
        ShortHttpLimits::kAnsweringServerMilliseconds };
};

LoopbackHttpsServer* GNApplicationUpdateCheckTest::gServer = nullptr;

TEST_F(GNApplicationUpdateCheckTest, VersionsAreComparedNumberByNumber)
{
    struct Case {
        const char* running;
        const char* available;
        bool offered;
    };
    const Case kCases[] = {
        { "1.10", "1.9", false },    // 10 after 9, not 110 after 19
        { "1.9", "1.10", true },
        { "1.9.1", "1.10", true },   // not 191 after 110
        { "2.0", "1.9.9", false },   // not 20 before 199
        { "1.9.9", "2.0", true },
        { "1.5.1.2", "1.5.1.2", false },  // equal
        { "1.5", "1.5.0", false },   // equal with a missing part
        { "1.5.1.2", "1.5.1.10", true },
        { "1.0", "beta", false },    // text without digits counts as 0
        { "1.0", "", false },
        { "1", "99999999999999999999.1", true },  // beyond any integer type
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.running) + " against " + c.available);
        _versioned->version = c.running;
        // The download entry is the same in every case, so the version alone decides whether there
        // is an offer.
        serveVersionInfo({ { "versionInfo", c.available }, { "downloadURLLinux", "orvo.tar.xz" } });
        // Button 1 is Skip, which is why nothing may have been opened by the end of the test.
        AlertAnswers answers({ 1 });
        int32_t answer = application->checkForUpdate();
        EXPECT_EQ(answers.shown().size(), c.offered ? 1u : 0u);
        // The result is the index of the pressed button, and 0 when no alert was shown.
        EXPECT_EQ(answer, c.offered ? 1 : 0);
    }
    EXPECT_TRUE(opened().empty());
}

TEST_F(GNApplicationUpdateCheckTest, OnlyHttpsAddressesOnTheVersionHostAreOfferedAndOpenedOnceConfirmed)
{
    const std::string folder = server.url("/updates/");
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> addresses;
        // An empty list means that no alert is expected at all.
        std::vector<int32_t> pressed;  // the offer's button, then the confirmation's
        Strings buttons;
        Strings opened;
    };
    const Case kCases[] = {
        { "both, the bare notes name in the version folder",
            { { "downloadURLLinux", folder + "orvo-2.0.tar.xz" }, { "releaseNoteURL", "notes.html" } }, { 2, 0 },
            { "Download", "Skip", "Show Releasenotes" }, { folder + "notes.html" } },
        { "the download confirmed", { { "downloadURLLinux", "files/orvo-2.0.tar.xz" } }, { 0, 0 },
            { "Download", "Skip" }, { folder + "files/orvo-2.0.tar.xz" } },
        { "the download not confirmed", { { "downloadURLLinux", "orvo.tar.xz" } }, { 0, 1 }, { "Download", "Skip" },
            {} },
        { "skipped", { { "downloadURLLinux", "orvo.tar.xz" }, { "releaseNoteURL", "notes.html" } }, { 1 },
            { "Download", "Skip", "Show Releasenotes" }, {} },
        { "a plain http download is not offered",
            { { "downloadURLLinux", "http://127.0.0.1/orvo.tar.xz" }, { "releaseNoteURL", "notes.html" } }, { 0 },
            { "Skip", "Show Releasenotes" }, {} },
        { "another host", { { "downloadURLLinux", "https://downloads.example.com/orvo.tar.xz" },
                              { "releaseNoteURL", "notes.html" } },
            { 0 }, { "Skip", "Show Releasenotes" }, {} },
        { "a user name in front of another host",
            { { "downloadURLLinux", server.url("@example.com/x") },
                { "releaseNoteURL", "notes.html" } },
            { 0 }, { "Skip", "Show Releasenotes" }, {} },
        { "www names a plain http address", { { "downloadURLLinux", "www.example.com/orvo.tar.xz" },
                                                { "releaseNoteURL", "notes.html" } },
            { 0 }, { "Skip", "Show Releasenotes" }, {} },
        { "another scheme", { { "downloadURLLinux", "file:///etc/passwd" }, { "releaseNoteURL", "javascript:x()" } },
            {}, {}, {} },
        { "only the Windows download", { { "downloadURLWindows", "orvo-setup.exe" } }, {}, {}, {} },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Emptied for each case, because opened() returns everything recorded since the last
        // clearing.
        PlatformShell::get()->clearRecordedCalls();
        std::vector<std::pair<std::string, std::string>> entries { { "versionInfo", "2.0" } };
        // The running version stays at its default of 1.0, so 2.0 is newer every time and only the
        // addresses decide what is offered.
        entries.insert(entries.end(), c.addresses.begin(), c.addresses.end());
        serveVersionInfo(entries);
        AlertAnswers answers(c.pressed);
        int32_t answer = application->checkForUpdate();
        // Has to stop the test on a mismatch, since the lines below index into the list of alerts.
        ASSERT_EQ(answers.shown().size(), c.pressed.size());
        if (!c.pressed.empty()) {
            // The result comes from the offer alone. Pressing 0 and then 1 answers 0, although the
            // confirmation was declined and nothing is opened.
            EXPECT_EQ(answer, c.pressed[0]);
            EXPECT_EQ(answers.shown()[0].title, "Attention");
            EXPECT_EQ(answers.shown()[0].message, "There is a newer version! Download?");
            EXPECT_EQ(answers.shown()[0].buttons, c.buttons);
        } else {
            EXPECT_EQ(answer, 0);
        }
        // The confirmation names the address in full.
        if (c.pressed.size() > 1)
            EXPECT_NE(answers.shown()[1].message.find(folder), std::string::npos) << answers.shown()[1].message;
        // A bare name such as notes.html must come out joined to the folder of the version file.
        // Where the confirmation was declined or the offer skipped, the list has to be empty.
        EXPECT_EQ(opened(), c.opened);
    }
}

TEST_F(GNApplicationUpdateCheckTest, ChecksThatCannotGoOnEndSilently)
{
    struct Case {
        const char* what;
        std::string served;
        std::string address;
        // Null where the case makes no demand on the log.
        const char* logged;
    };
    const Case kCases[] = {
        { "text that is not a property list", "versionInfo = 9.0", server.url("/updates/version.plist"),
            "is not a property list" },
        { "a property list that is no dictionary",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST "
            "1.0//EN\" \"x\">\n<plist version=\"1.0\"><array><string>9.0</string></array></plist>",
            server.url("/updates/version.plist"), nullptr },
        { "a plain http version address", "", "http://127.0.0.1:1/updates/version.plist", "is not an https address" },
        { "a missing file", "", server.url("/updates/missing.plist"), "InternetOpenUrl fails" },
        { "a server that never answers", "", server.url("/silent/version.plist"), "InternetOpenUrl fails" },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Written in every pass, so that no case finds the text of the one before. The cases with
        // another address do not read it.
        serveText(c.served);
        _versioned->address = c.address;
        // A silent server is left after the client's time-out (1.5 s here).
        const bool silent = c.address.find("/silent/") != std::string::npos;
        // Lives until the end of the pass, so the shorter time-out applies to the silent server
        // alone.
        std::optional<ShortHttpLimits> silentLimits;
        if (silent)
            silentLimits.emplace(1500, 100000);
        LogCapture log;
        // An alert shown by mistake is answered and recorded, so the test fails below instead of
        // hanging in the alert.
        AlertAnswers answers({ 1 });
        // Measured in real time, as the client's time-out does not follow the manual clock. The
        // limit of 5 seconds leaves ample room above the 1.5 the client waits.
        auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(application->checkForUpdate(), 0);
        if (silent)
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        EXPECT_TRUE(answers.shown().empty());
        if (c.logged)
            EXPECT_TRUE(log.contains(c.logged));
    }
    // Looking up a single key depends on the same download, so without a version file it must give
    // null rather than an address.
    _versioned->address = server.url("/updates/missing.plist");
    EXPECT_EQ(application->getVersionInfoURLForKey(GNString::createWithCString("releaseNoteURL")), nullptr);
}

TEST_F(GNApplicationUpdateCheckTest, AServerWhoseCertificateIsNotTrustedIsRefused)
{
    serveVersionInfo({ { "versionInfo", "9.0" }, { "downloadURLLinux", "orvo.tar.xz" } });
    // Shows first that the server and its data are in order. Only the trust is withdrawn before
    // the second request, so its failure must come from the certificate. It also shows that the
    // first answer is not simply used again.
    EXPECT_NE(application->getVersionInfo(), nullptr);
    PlatformHTTPClient::setExtraTrustedCertificate("");
    LogCapture log;
    EXPECT_EQ(application->getVersionInfo(), nullptr);
    EXPECT_TRUE(log.contains("InternetOpenUrl fails"));
}

TEST_F(GNApplicationUpdateCheckTest, AStoredFalseTurnsTheCheckOff)
{
    serveVersionInfo({ { "versionInfo", "9.0" }, { "downloadURLLinux", "orvo.tar.xz" } });
    GNString* key = GNString::createWithCString("GNVersionUpdateCheckEnabled");
    GNPreferences* preferences = GNPreferences::getSharedPreferences();
    struct Case {
        int stored;  // -1 none
        bool offered;
    };
    for (const Case& c : { Case { 0, false }, Case { 1, true }, Case { -1, true } }) {
        SCOPED_TRACE(c.stored);
        // Null clears the stored value. A missing preference counts as switched on, so only a
        // stored false keeps the offer away.
        preferences->setObjectForKey(c.stored < 0 ? nullptr : GNNumber::createWithBool(c.stored == 1), key);
        AlertAnswers answers({ 1 });
        application->checkForUpdate();
        EXPECT_EQ(answers.shown().size(), c.offered ? 1u : 0u);
    }
    // The address of a key, resolved in the version folder.
    GNURL* address = application->getVersionInfoURLForKey(GNString::createWithCString("downloadURLLinux"));
    ASSERT_NE(address, nullptr);
    // The entry holds just a file name, which is resolved against the address of the version file:
    // version.plist is replaced by orvo.tar.xz in the same folder.
    EXPECT_EQ(address->getString()->getUTF8String(), server.url("/updates/orvo.tar.xz"));
}

} // namespace
