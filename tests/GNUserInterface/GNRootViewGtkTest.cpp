#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNView.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformDisplay.h"
#include "Platform/PlatformMessageQueue.h"
#include "tests/support/GtkLeakSuppressions.h"
#include "tests/support/VirtualXServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

// Writes down the presses and keys it gets, in view coordinates.
class XInputProbeView : public GNView {
    GN_DECLARE_CLASS(XInputProbeView)
public:
    bool acceptsMouseDown() override { return true; }
    bool acceptsFirstResponder() override { return true; }
    void mouseDown(float x, float y, int32_t, int32_t clickCount) override
    {
        presses.push_back({ x, y });
        clicks = clickCount;
    }
    bool mouseUp(float, float, int32_t) override
    {
        ++releases;
        return true;
    }
    bool keyDown(GNString* sequence, int32_t) override
    {
        keys += sequence->getCString();
        return true;
    }
    std::vector<GNPoint> presses;
    int clicks = 0;
    int releases = 0;
    std::string keys;
};

GN_DEFINE_CLASS(XInputProbeView, GNView) { }

namespace {

std::string findXdotool()
{
    for (const char* path : { "/usr/bin/xdotool", "/usr/local/bin/xdotool" }) {
        if (access(path, X_OK) == 0)
            return path;
    }
    return {};
}

// Runs xdotool on the display with the arguments; answers its exit code.
int xdotool(const std::string& program, const std::string& xDisplay, std::vector<std::string> arguments)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        if (std::string(*entry).rfind("DISPLAY=", 0) != 0)
            environment.emplace_back(*entry);
    }
    environment.push_back("DISPLAY=" + xDisplay);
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
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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

} // namespace

TEST(GNRootViewGtkTest, InputSentToARealWindowReachesTheDeepestView)
{
    std::string program = VirtualXServer::findProgram();
    std::string tool = findXdotool();
    ASSERT_FALSE(program.empty()) << "Xvfb is missing: scripts/install-deps installs it";
    ASSERT_FALSE(tool.empty()) << "xdotool is missing: scripts/install-deps installs it";
    VirtualXServer server;
    ASSERT_TRUE(server.start(program));
    GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
    GNThread::getCurrentThread()->setMainThread(true);
    PlatformDisplay* display = PlatformDisplay::useBackend("gtk");
    ASSERT_NE(display, nullptr);
    GNApplication* application = GNApplication::allocAndInit().detach();

    GNWindow* window = GNWindow::allocAndInit().detach();
    window->setContentSize(GNSize { 300, 200 });
    window->createNativeWindowWithStyleMask(GNWindowStyleTopLevel | GNWindowStyleClosable);
    GNView* outer = GNView::create();
    outer->setFrame(20, 20, 200, 150);
    window->addView(outer);
    XInputProbeView* inner = XInputProbeView::create();
    inner->setFrame(30, 40, 100, 60);
    outer->addSubview(inner);
    window->makeKeyAndOrderFront();
    window->getRootView()->makeFirstResponder(inner);
    ASSERT_TRUE(display->waitForPaint(window->getWindowHandle(), 20));

    GNPoint target = inner->convertPointToScreen(GNPoint { 10, 15 });
    std::string xid = std::to_string(display->getNativeWindowId(window->getWindowHandle()));
    ASSERT_EQ(xdotool(tool, server.getDisplay(),
                  { "mousemove", "--sync", std::to_string(static_cast<int>(target.x)),
                      std::to_string(static_cast<int>(target.y)), "click", "1" }),
        0);
    EXPECT_TRUE(pumpUntil(display, [inner] { return inner->releases > 0; }));
    ASSERT_EQ(inner->presses.size(), 1u);
    EXPECT_EQ(inner->presses[0].x, 10);
    EXPECT_EQ(inner->presses[0].y, 15);
    EXPECT_EQ(inner->clicks, 1);

    ASSERT_EQ(xdotool(tool, server.getDisplay(), { "windowfocus", "--sync", xid }), 0);
    ASSERT_EQ(xdotool(tool, server.getDisplay(), { "key", "o", "k" }), 0);
    EXPECT_TRUE(pumpUntil(display, [inner] { return inner->keys.size() >= 2; }));
    EXPECT_EQ(inner->keys, "ok");

    window->orderOut();
    window->release();
    application->release();
    pool->release();
    EXPECT_NE(PlatformDisplay::useBackend("headless"), nullptr);
}
