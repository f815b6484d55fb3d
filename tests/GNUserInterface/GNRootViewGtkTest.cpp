#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNColor.h"
#include "GNUserInterface/GNCursor.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNImage.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNView.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformDisplay.h"
#include "Platform/PlatformMessageQueue.h"
#include "Platform/PlatformSurface.h"
#include "tests/support/GtkLeakSuppressions.h"
#include "tests/support/VirtualXServer.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <ostream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

// Writes down the presses and keys it gets, in view coordinates, and every
// key-down event whole.
class XInputProbeView : public GNView {
    GN_DECLARE_CLASS(XInputProbeView)
public:
    struct KeyRecord {
        std::string sequence;
        int32_t flags;
        char16_t title;
        bool operator==(const KeyRecord&) const = default;
    };

    bool acceptsMouseDown() override { return true; }
    bool acceptsFirstResponder() override { return true; }
    void mouseDown(float x, float y, int32_t, int32_t clickCount) override
    {
        presses.push_back({ x, y });
        clicks = clickCount;
    }
    void mouseDragged(float x, float y, float, float, int32_t) override { drags.push_back({ x, y }); }
    bool mouseUp(float x, float y, int32_t) override
    {
        ++releases;
        releasedAt = { x, y };
        return true;
    }
    // A lost release would leave the tracking loop waiting for the next
    // click: each wait is bounded, and the kind of the last event tracked
    // tells whether the loop ended on the release.
    GNEvent* nextTrackingEvent() override
    {
        GNRootView* root = getRootView();
        GNEvent* event = root ? root->getNextEventWhileTracking(kTrackingLimitSeconds) : nullptr;
        lastTracked = event ? event->getType() : GNEventTypeNone;
        return event;
    }
    bool handleEvent(GNEvent* event) override
    {
        if (event->getType() == GNEventTypeKeyDown) {
            GNString* sequence = event->getKeySequence();
            keyDowns.push_back({ sequence ? sequence->getCString() : "(none)", event->getKeyFlags(),
                event->getKeyTitleCharacter() });
        }
        if (event->getType() == GNEventTypeCharacter) {
            GNString* sequence = event->getKeySequence();
            typed.append(sequence->getCharacters(), static_cast<size_t>(sequence->getLength()));
            return true;
        }
        return GNView::handleEvent(event);
    }
    bool keyDown(GNString* sequence, int32_t) override
    {
        keys += sequence->getCString();
        // As a text view does: the text comes as the character event.
        if (GNRootView* root = getRootView())
            root->requestCharacterEvent(true);
        return true;
    }
    void forget()
    {
        drags.clear();
        releasedAt = { -1, -1 };
        lastTracked = GNEventTypeNone;
        presses.clear();
        clicks = 0;
        releases = 0;
        keys.clear();
        keyDowns.clear();
        typed.clear();
    }
    static constexpr double kTrackingLimitSeconds = 10;
    std::vector<GNPoint> drags;
    GNPoint releasedAt { -1, -1 };
    int32_t lastTracked = GNEventTypeNone;
    std::vector<GNPoint> presses;
    int clicks = 0;
    int releases = 0;
    std::string keys;
    std::vector<KeyRecord> keyDowns;
    std::u16string typed;
};

GN_DEFINE_CLASS(XInputProbeView, GNView) { }

void PrintTo(const XInputProbeView::KeyRecord& record, std::ostream* out)
{
    *out << "{ \"";
    for (char c : record.sequence)
        *out << (c == '\r' ? std::string("\\r") : std::string(1, c));
    *out << "\", flags 0x" << std::hex << record.flags << std::dec << ", title " << static_cast<int>(record.title)
         << " }";
}

namespace {

std::string findXdotool()
{
    for (const char* path : { "/usr/bin/xdotool", "/usr/local/bin/xdotool" }) {
        if (access(path, X_OK) == 0)
            return path;
    }
    return {};
}

// Starts xdotool on the display with the arguments; answers its process
// (0 when it cannot start).
pid_t startXdotool(const std::string& program, const std::string& xDisplay, std::vector<std::string> arguments)
{
    // xdotool reads the text it types in the locale's encoding: UTF-8.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        std::string variable(*entry);
        if (variable.rfind("DISPLAY=", 0) != 0 && variable.rfind("LC_ALL=", 0) != 0)
            environment.push_back(variable);
    }
    environment.push_back("DISPLAY=" + xDisplay);
    environment.push_back("LC_ALL=C.UTF-8");
    arguments.insert(arguments.begin(), program);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
        return 0;
    return pid;
}

// Waits for a started xdotool; answers its exit code (-1 when it did not
// start or did not exit).
int finishXdotool(pid_t pid)
{
    if (pid == 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs xdotool on the display with the arguments; answers its exit code.
int xdotool(const std::string& program, const std::string& xDisplay, std::vector<std::string> arguments)
{
    return finishXdotool(startXdotool(program, xDisplay, std::move(arguments)));
}

// Runs the loop's work until the condition holds, at most about ten seconds.
bool pumpUntil(PlatformDisplay* display, const std::function<bool()>& done)
{
    PlatformMessageQueue* queue = PlatformMessageQueue::getCurrentThreadQueue();
    for (int round = 0; round < 200 && !done(); ++round) {
        display->processPendingEvents();
        PlatformMessage message;
        while (queue->peek(&message, true)) {
            if (message.kind != PlatformMessageKindQuit)
                GNApplication::translateAndDispatchMessage(message);
        }
        if (!done())
            queue->waitForMessage(0.05);
    }
    return done();
}

// A real GTK window of 300 x 200 on a virtual X server, holding outer
// (20,20 200x150) > probe (30,40 100x60), shown and painted, with the probe
// as first responder. GTK keeps the X server it opened first for the life
// of the process and takes no input in a second display of its own, so the
// server, the display and the window serve every test of the suite. Xvfb
// and xdotool are installed with the build's dependencies: without them
// the tests fail.
class GNRootViewGtkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string program = VirtualXServer::findProgram();
        if (program.empty() || findXdotool().empty())
            return;
        server = new VirtualXServer;
        if (!server->start(program))
            return;
        pool = GNAutoreleasePool::allocAndInit().detach();
        GNThread::getCurrentThread()->setMainThread(true);
        display = PlatformDisplay::useBackend("gtk");
        if (!display)
            return;
        application = GNApplication::allocAndInit().detach();
        window = GNWindow::allocAndInit().detach();
        window->setContentSize(GNSize { 300, 200 });
        window->createNativeWindowWithStyleMask(GNWindowStyleTopLevel | GNWindowStyleClosable);
        GNView* outer = GNView::create();
        outer->setFrame(20, 20, 200, 150);
        window->addView(outer);
        probe = XInputProbeView::create();
        probe->setFrame(30, 40, 100, 60);
        outer->addSubview(probe);
        window->makeKeyAndOrderFront();
        window->getRootView()->makeFirstResponder(probe);
        painted = display->waitForPaint(window->getWindowHandle(), 20);
    }

    static void TearDownTestSuite()
    {
        if (window) {
            window->orderOut();
            window->release();
        }
        if (application)
            application->release();
        if (display)
            PlatformDisplay::useBackend("headless");
        if (pool)
            pool->release();
        delete server;
        window = nullptr;
        application = nullptr;
        pool = nullptr;
        display = nullptr;
        server = nullptr;
    }

    void SetUp() override
    {
        ASSERT_FALSE(VirtualXServer::findProgram().empty())
            << "Xvfb is not installed (scripts/install-deps installs it)";
        ASSERT_FALSE(findXdotool().empty()) << "xdotool is not installed (scripts/install-deps installs it)";
        ASSERT_TRUE(server && !server->getDisplay().empty()) << "Xvfb did not start";
        ASSERT_NE(display, nullptr) << "GTK did not open the virtual display";
        ASSERT_TRUE(painted) << "the window was never painted";
        xid = std::to_string(display->getNativeWindowId(window->getWindowHandle()));
        probe->forget();
    }

    int run(std::vector<std::string> arguments)
    {
        return xdotool(findXdotool(), server->getDisplay(), std::move(arguments));
    }

    // For keys of characters the keyboard lacks, xdotool maps their keysyms
    // to a spare key only while it types them: the window must read each
    // key while it runs. Answers xdotool's exit code.
    int runWhilePumping(std::vector<std::string> arguments, const std::function<bool()>& done)
    {
        pid_t pid = startXdotool(findXdotool(), server->getDisplay(), std::move(arguments));
        pumpUntil(display, done);
        return finishXdotool(pid);
    }

    static VirtualXServer* server;
    static GNAutoreleasePool* pool;
    static PlatformDisplay* display;
    static GNApplication* application;
    static GNWindow* window;
    static XInputProbeView* probe;  // kept by the window
    static bool painted;
    std::string xid;
};

VirtualXServer* GNRootViewGtkTest::server = nullptr;
GNAutoreleasePool* GNRootViewGtkTest::pool = nullptr;
PlatformDisplay* GNRootViewGtkTest::display = nullptr;
GNApplication* GNRootViewGtkTest::application = nullptr;
GNWindow* GNRootViewGtkTest::window = nullptr;
XInputProbeView* GNRootViewGtkTest::probe = nullptr;
bool GNRootViewGtkTest::painted = false;

} // namespace

TEST_F(GNRootViewGtkTest, InputSentToARealWindowReachesTheDeepestView)
{
    GNPoint target = probe->convertPointToScreen(GNPoint { 10, 15 });
    ASSERT_EQ(run({ "mousemove", "--sync", std::to_string(static_cast<int>(target.x)),
                  std::to_string(static_cast<int>(target.y)), "click", "1" }),
        0);
    XInputProbeView* view = probe;
    EXPECT_TRUE(pumpUntil(display, [view] { return view->releases > 0; }));
    ASSERT_EQ(probe->presses.size(), 1u);
    EXPECT_EQ(probe->presses[0].x, 10);
    EXPECT_EQ(probe->presses[0].y, 15);
    EXPECT_EQ(probe->clicks, 1);

    ASSERT_EQ(run({ "windowfocus", "--sync", xid }), 0);
    ASSERT_EQ(run({ "key", "o", "k" }), 0);
    EXPECT_TRUE(pumpUntil(display, [view] { return view->keys.size() >= 2; }));
    EXPECT_EQ(probe->keys, "ok");
}

// The window that took a press keeps the pointer until the release, as the
// X server's implicit grab has it: a drag that leaves the window before the
// program has read the press still ends with its release, wherever that
// lands, and the moves outside reach the view on the way. xdotool runs to
// its end before the window reads any of it.
TEST_F(GNRootViewGtkTest, ADragLeavingTheWindowFastEndsWithItsReleaseOutside)
{
    struct Case {
        const char* what;
        int32_t x;  // where the pointer is let go, on the screen
        int32_t y;
    };
    // The window's 300 x 200 from the corner.
    GNPoint corner = window->getRootView()->convertPointToScreen(GNPoint { 0, 0 });
    const auto left = static_cast<int32_t>(corner.x);
    const auto top = static_cast<int32_t>(corner.y);
    const Case kCases[] = {
        { "far right of the window", left + 900, top + 60 },
        { "just below the window", left + 60, top + 203 },
        { "just right of the window", left + 302, top + 100 },
        { "the screen's far corner", 1919, 1079 },
    };
    GNPoint start = probe->convertPointToScreen(GNPoint { 20, 20 });
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        probe->forget();
        ASSERT_EQ(run({ "mousemove", "--sync", std::to_string(static_cast<int>(start.x)),
                      std::to_string(static_cast<int>(start.y)), "mousedown", "1", "mousemove", "--sync",
                      std::to_string(c.x), std::to_string(c.y), "mouseup", "1" }),
            0);
        XInputProbeView* view = probe;
        EXPECT_TRUE(pumpUntil(display, [view] { return view->releases > 0; }));
        EXPECT_EQ(probe->presses.size(), 1u);
        EXPECT_EQ(probe->releases, 1);
        EXPECT_EQ(probe->lastTracked, GNEventTypeMouseUp) << "the tracking loop never saw the release";
        GNPoint outside = probe->convertPointFromScreen(GNPoint { static_cast<float>(c.x), static_cast<float>(c.y) });
        EXPECT_EQ(probe->releasedAt.x, outside.x);
        EXPECT_EQ(probe->releasedAt.y, outside.y);
        ASSERT_FALSE(probe->drags.empty()) << "no move outside reached the view";
        EXPECT_EQ(probe->drags.back().x, outside.x);
        EXPECT_EQ(probe->drags.back().y, outside.y);
    }
}

// The keypad's Enter, digits and operators arrive as keys of the keypad;
// the main Return key does not. The keys go in one run, ended by a letter
// that tells the run is through.
TEST_F(GNRootViewGtkTest, KeypadKeysArriveWithTheKeypadFlag)
{
    using KeyRecord = XInputProbeView::KeyRecord;
    struct Case {
        const char* key;
        KeyRecord expected;  // empty sequence: no event expected
    };
    const Case kCases[] = {
        { "KP_Enter", { "\r", GNKeyFlagNumericKeypad, 13 } },
        { "Return", { "\r", 0, 13 } },
        { "Num_Lock", { "", 0, 0 } },  // switches Num Lock on: no event of its own
        { "KP_1", { "1", GNKeyFlagNumericKeypad, u'1' } },
        { "KP_Add", { "+", GNKeyFlagNumericKeypad, u'+' } },
        { "KP_Enter", { "\r", GNKeyFlagNumericKeypad, 13 } },  // with Num Lock on too
        { "KP_5", { "5", GNKeyFlagNumericKeypad, u'5' } },
        { "shift+KP_5", { "5", GNKeyFlagNumericKeypad | GNKeyFlagShift, u'5' } },  // Clear, read as Shift + 5
        { "Num_Lock", { "", 0, 0 } },
        { "z", { "z", 0, u'Z' } },
    };
    std::vector<std::string> arguments { "key" };
    std::vector<KeyRecord> expected;
    for (const Case& c : kCases) {
        arguments.emplace_back(c.key);
        if (!c.expected.sequence.empty())
            expected.push_back(c.expected);
    }
    ASSERT_EQ(run({ "windowfocus", "--sync", xid }), 0);
    ASSERT_EQ(run(arguments), 0);
    XInputProbeView* view = probe;
    EXPECT_TRUE(pumpUntil(display, [view] { return !view->keys.empty() && view->keys.back() == 'z'; }));
    EXPECT_EQ(probe->keyDowns, expected);
}

// Accented and Greek letters, which a US keyboard has no keys for (xdotool
// maps their keysyms for the moment), and a letter made of a dead key and a
// vowel all arrive whole as character events. xdotool undoes each mapping
// soon after its key: the delay leaves the window the time to read the key
// while its keysym is still mapped.
TEST_F(GNRootViewGtkTest, TextOfOtherLayoutsAndDeadKeysArrivesAsCharacters)
{
    struct Case {
        std::vector<std::string> arguments;
        std::u16string expected;
    };
    const Case kCases[] = {
        { { "type", "--delay", "200", "Grüße, Ωμέγα" }, u"Grüße, Ωμέγα" },
        { { "key", "--delay", "200", "dead_acute", "e" }, u"é" },
        { { "key", "--delay", "200", "dead_diaeresis", "a", "b" }, u"äb" },
    };
    ASSERT_EQ(run({ "windowfocus", "--sync", xid }), 0);
    for (const Case& c : kCases) {
        probe->forget();
        XInputProbeView* view = probe;
        size_t length = c.expected.size();
        EXPECT_EQ(runWhilePumping(c.arguments, [view, length] { return view->typed.size() >= length; }), 0);
        EXPECT_TRUE(probe->typed == c.expected) << "typed " << GNString::createWithCharacters(probe->typed.data(),
            static_cast<int32_t>(probe->typed.size()))->getUTF8String();
    }
}

// The X server's cursor, read back through XFixes, is the image of the
// cursor the view under the pointer asks for, with its hot spot.
TEST_F(GNRootViewGtkTest, APointerOverAViewWithACursorShowsTheCursorsImage)
{
    // 8 x 8 of white, the key colour of cursor images, around a red block.
    GNImage* image = GNImage::create();
    image->initOpaqueWithSize(GNSize { 8, 8 });
    for (int32_t y = 2; y < 6; ++y)
        for (int32_t x = 2; x < 6; ++x)
            image->getSurface()->setPixel(x, y, 0xFFFF0000u);
    image->setColorKey(GNColor::getColorWithRGB(1, 1, 1));
    probe->setCursor(GNCursor::getCursorWithImage(image, GNPoint { 3, 4 }));

    Display* x = XOpenDisplay(server->getDisplay().c_str());
    ASSERT_NE(x, nullptr);
    int eventBase = 0;
    int errorBase = 0;
    int major = 4;
    int minor = 0;
    ASSERT_TRUE(XFixesQueryExtension(x, &eventBase, &errorBase));
    XFixesQueryVersion(x, &major, &minor);
    // A point no other test moves to: xdotool's --sync waits for a motion
    // that a move to where the pointer already rests never makes.
    GNPoint target = probe->convertPointToScreen(GNPoint { 40, 30 });
    ASSERT_EQ(run({ "mousemove", "--sync", std::to_string(static_cast<int>(target.x)),
                  std::to_string(static_cast<int>(target.y)), "mousemove_relative", "--sync", "1", "1" }),
        0);
    // Read until the server shows an 8 x 8 cursor (the arrow is larger).
    XFixesCursorImage* shown = nullptr;
    pumpUntil(display, [&] {
        if (shown)
            XFree(shown);
        shown = XFixesGetCursorImage(x);
        return shown && shown->width == 8 && shown->height == 8;
    });
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->width, 8);
    EXPECT_EQ(shown->height, 8);
    EXPECT_EQ(shown->xhot, 3);
    EXPECT_EQ(shown->yhot, 4);
    if (shown->width == 8 && shown->height == 8) {
        // XFixes hands the pixels as premultiplied ARGB in longs.
        EXPECT_EQ(shown->pixels[4 * 8 + 3] & 0xFFFFFFFFu, 0xFFFF0000u);
        EXPECT_EQ(shown->pixels[0] & 0xFF000000u, 0u);
        EXPECT_EQ(shown->pixels[7 * 8 + 7] & 0xFF000000u, 0u);
    }
    XFree(shown);
    XCloseDisplay(x);
    probe->setCursor(nullptr);
}
