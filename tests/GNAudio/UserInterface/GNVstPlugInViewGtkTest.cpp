// A plug-in's own editor on a virtual X server: the test plug-in draws a
// coloured field in the native window its panel gives it below the program
// row, grows the panel when its key asks for a bigger size, is idled every
// 0.075 s while the panel is shown and closed when the panel hides.
#include "GNAudio/GNAudioVSTPlugIn.h"
#include "GNAudio/UserInterface/GNAudioMixerController.h"
#include "GNAudio/UserInterface/GNAudioProcessorPanel.h"
#include "GNAudio/UserInterface/GNAudioProcessorVSTController.h"
#include "GNAudio/UserInterface/GNVstPlugInView.h"
#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "GNUserInterface/GNApplication.h"
#include "GNUserInterface/GNEvent.h"
#include "GNUserInterface/GNPullDownButton.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNTextField.h"
#include "GNUserInterface/GNWindow.h"
#include "Platform/PlatformDisplay.h"
#include "Platform/PlatformMessageQueue.h"
#include "Platform/PlatformPlugInWindow.h"
#include "tests/GNAudio/UserInterface/DefinitionsBesideProgram.h"
#include "tests/GNAudio/plugins/TestPlugInLoading.h"
#include "tests/support/GtkLeakSuppressions.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/VirtualXServer.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace {

// The test plug-in's field.
constexpr uint32_t kFieldColour = 0x2a9d8f;

// Runs the message loop's work until the condition holds or the time is up.
bool pumpUntil(PlatformDisplay* display, const std::function<bool()>& condition, double seconds)
{
    PlatformMessageQueue* queue = PlatformMessageQueue::getCurrentThreadQueue();
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do {
        display->processPendingEvents();
        PlatformMessage message;
        while (queue->peek(&message, true))
            GNApplication::dispatchMessage(message);
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < end);
    return condition();
}

uint32_t pixelOf(Display* x, uint64_t window, int px, int py)
{
    XImage* image = XGetImage(x, window, px, py, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return 0xFFFFFFFFu;
    const uint32_t rgb = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFFu;
    XDestroyImage(image);
    return rgb;
}

TEST(GNVstPlugInViewGtkTest, TheEditorDrawsInThePanelGrowsAtItsKeyAndIsIdledOnlyWhileShown)
{
    VirtualXServer server;
    const std::string failure = server.startWithGtkDisplay();
    ASSERT_TRUE(failure.empty()) << failure;
    GNAutoreleasePool* pool = GNAutoreleasePool::allocAndInit().detach();
    PlatformDisplay* display = PlatformDisplay::getDisplay();
    GNApplication* application = GNApplication::allocAndInit().detach();
    GNApplicationInitialize(application, 1);
    const PlatformWindowHandle frame = application->getFrameWindow();
    ASSERT_NE(frame, 0u);
    display->setWindowFrame(frame, { 0, 0, 900, 700 });
    searchDefinitionsBesideProgram();
    GNAudioVSTPlugIn::setSettleTime(0.0);
    GNAudioMixerController::registerAudioMixerClasses();
    ASSERT_TRUE(GNVstPlugInView::canShowEditors());

    GNRef<GNAudioVSTPlugIn> plugIn = loadTestPlugIn("TestEditor", "TestEditor-45646931");
    ASSERT_NE(plugIn.get(), nullptr);
    TestPlugInProbe* probe = loadedTestPlugInProbe("TestEditor");
    ASSERT_NE(probe, nullptr);
    GNAudioProcessorPanel* panel = GNAudioProcessorPanel::openPanelForProcessor(plugIn);
    auto* editor = dynamic_cast<GNAudioProcessorVSTController*>(panel->getController());
    ASSERT_NE(editor, nullptr);
    GNVstPlugInView* view = editor->getPlugInView();
    ASSERT_NE(view, nullptr);
    GNWindow* window = panel->getWindow();
    // The editor's own size with the program row above it.
    EXPECT_FLOAT_EQ(window->getContentSize().width, 320);
    EXPECT_FLOAT_EQ(window->getContentSize().height, 200 + 44);

    ASSERT_TRUE(pumpUntil(display, [&] { return view->getChildWindow() != 0; }, 10));
    EXPECT_TRUE(plugIn->isEditorOpen());
    EXPECT_EQ(probe->editOpenCalls, 1);
    ASSERT_TRUE(display->waitForPaint(frame, 20));

    Display* x = XOpenDisplay(server.getDisplay().c_str());
    ASSERT_NE(x, nullptr);
    const uint64_t frameId = display->getNativeWindowId(frame);
    ASSERT_NE(frameId, 0u);
    // Where the panel's content lies in the frame's native window; the
    // editor's window lies below the program row there.
    int32_t left = 0;
    int32_t top = 0;
    auto expectChildBelowTheRow = [&] {
        left = 0;
        top = 0;
        ASSERT_TRUE(display->clientToScreen(window->getWindowHandle(), &left, &top));
        ASSERT_TRUE(display->screenToClient(frame, &left, &top));
        int childX = -1;
        int childY = -1;
        Window ignored = 0;
        XTranslateCoordinates(x, Window(view->getChildWindow()), Window(frameId), 0, 0, &childX, &childY, &ignored);
        EXPECT_EQ(childX, left);
        EXPECT_EQ(childY, top + 44);
    };
    ASSERT_NO_FATAL_FAILURE(expectChildBelowTheRow());
    if (const char* keep = std::getenv("GN_KEEP_SCREENSHOT"))
        display->captureWindow(frame, keep);
    // The plug-in's field fills the place below the row, and only that.
    auto fieldShown = [&](int width, int height) {
        return pixelOf(x, frameId, left + 5, top + 44 + 5) == kFieldColour
            && pixelOf(x, frameId, left + width - 5, top + 44 + height - 5) == kFieldColour
            && pixelOf(x, frameId, left + width / 2, top + 22) != kFieldColour;
    };
    EXPECT_TRUE(pumpUntil(display, [&] { return fieldShown(320, 200); }, 5));

    // Idled while shown: about five times in 0.4 s.
    probe->editIdleCalls = 0;
    pumpUntil(display, [] { return false; }, 0.45);
    EXPECT_GE(probe->editIdleCalls, 3);
    EXPECT_LE(probe->editIdleCalls, 8);

    // The plug-in's key asks for 40 pixels more each way: the panel follows.
    GNEvent* key = GNEvent::createKeyEvent(GNEventTypeKeyDown, GNString::createWithCString("g"), 0, u'G');
    window->getRootView()->sendEvent(key);
    EXPECT_EQ(probe->lastKeyCharacter, 'g');
    EXPECT_EQ(probe->sizeAnswer, 1);
    EXPECT_FLOAT_EQ(window->getContentSize().width, 360);
    EXPECT_FLOAT_EQ(window->getContentSize().height, 240 + 44);
    EXPECT_FLOAT_EQ(view->getFrame().size.width, 360);
    EXPECT_FLOAT_EQ(view->getFrame().size.height, 240);
    // The program row stays at the top, the File pull-down at the right.
    EXPECT_FLOAT_EQ(editor->getProgramNameField()->getFrame().origin.y, 12);
    EXPECT_FLOAT_EQ(editor->getFilePullDown()->getFrame().origin.y, 12);
    EXPECT_FLOAT_EQ(editor->getFilePullDown()->getFrame().origin.x, 360 - 62);
    int32_t width = 0;
    int32_t height = 0;
    ASSERT_TRUE(PlatformPlugInWindow::getSize(view->getChildWindow(), &width, &height));
    EXPECT_EQ(width, 360);
    EXPECT_EQ(height, 240);
    EXPECT_TRUE(pumpUntil(display, [&] { return fieldShown(360, 240); }, 5));
    if (const char* keep = std::getenv("GN_KEEP_GROWN_SCREENSHOT"))
        display->captureWindow(frame, keep);

    // The panel moved inside the frame takes the editor's window along.
    const GNPoint origin = window->getContentOrigin();
    window->setContentOrigin(origin.x + 50, origin.y + 30);
    ASSERT_NO_FATAL_FAILURE(expectChildBelowTheRow());
    EXPECT_TRUE(pumpUntil(display, [&] { return fieldShown(360, 240); }, 5));

    // Hidden: the editor closes, its window goes and the idling stops.
    const uint64_t child = view->getChildWindow();
    window->orderOut();
    GNNotificationCenter::getDefaultCenter()->fireQueuedNotifications();
    pumpUntil(display, [] { return false; }, 0.1);
    EXPECT_FALSE(plugIn->isEditorOpen());
    EXPECT_EQ(probe->editCloseCalls, 1);
    EXPECT_FALSE(PlatformPlugInWindow::getSize(child, nullptr, nullptr));
    probe->editIdleCalls = 0;
    pumpUntil(display, [] { return false; }, 0.3);
    EXPECT_EQ(probe->editIdleCalls, 0);

    XCloseDisplay(x);
    plugIn.reset();
    application->release();
    pool->release();
    EXPECT_NE(PlatformDisplay::useBackend("headless"), nullptr);
}

}  // namespace
