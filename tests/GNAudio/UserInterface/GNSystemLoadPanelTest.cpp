// The system-load panel on the headless display: its window, the bar for
// loads below, above and outside the bar's range, the timer's action with
// the window shown and hidden, and the bar read while a device renders on
// its own clock thread.
#include "GNAudio/GNAudioClockedNullDevice.h"
#include "GNAudio/GNAudioDevice.h"
#include "GNAudio/GNAudioNullDevice.h"
#include "GNAudio/GNAudioProcessor.h"
#include "GNAudio/GNSoundFile.h"
#include "GNAudio/UserInterface/GNSystemLoadPanel.h"
#include "GNFoundation/GNString.h"
#include "GNUserInterface/GNLabel.h"
#include "GNUserInterface/GNProgressBar.h"
#include "GNUserInterface/GNRootView.h"
#include "GNUserInterface/GNTimer.h"
#include "GNUserInterface/GNWindow.h"
#include "tests/GNAudio/support/EngineTestSupport.h"
#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/GNUserInterface/WindowFixture.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/TestHelpers.h"
#include "tests/support/TestPreferences.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// A device whose load the test sets.
class LoadDevice : public GNAudioNullDevice {
public:
    // Hands out the test's value untouched, negative or above one, so whatever limiting the bar
    // shows happens after this call.
    float getProcessingLoad() override { return load; }
    float load = 0.0f;
};

// Renders silence and counts its buffers. Allocates nothing.
class CountingSource : public GNAudioProcessor {
public:
    // Called for each rendered buffer on the device's clock thread; the input is ignored.
    void process(float**, float** outputs, int32_t frameCount) override
    {
        for (int32_t c = 0; c < getOutputChannelCount(); ++c)
            for (int32_t i = 0; i < frameCount; ++i)
                outputs[c][i] = 0.0f;
        // Counted only after the outputs are filled, so the number means finished buffers. The
        // release pairs with the acquire load in the test's loop: a thread that sees the new count
        // also sees what was written before it.
        buffers.fetch_add(1, std::memory_order_release);
    }
    std::atomic<int32_t> buffers { 0 };

protected:
    void initObject() override
    {
        // The base is initialised before its output format is set. The format decides how many
        // channels the loop in process() fills.
        GNAudioProcessor::initObject();
        setOutputChannelFormat(GNAudioStereo);
    }
};

// The panel and the current device are shared by the whole process, so the fixture clears them
// around each test. The device made here is not current until a test sets it.
class GNSystemLoadPanelTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        ASSERT_TRUE(application->createFrameWindow(0, 0, 800, 600, 1));
        resetEngine();
        device = GNAllocAndInit<LoadDevice>();
    }

    void TearDown() override
    {
        // The panel goes first, while the engine and the window fixture it was used with are still
        // up. Left alive, it would carry its window into the next test, and the first test expects
        // a panel that has none yet.
        GNSystemLoadPanel::discardSharedPanel();
        resetEngine();
        WindowTest::TearDown();
    }

    // This reference keeps the device alive when it is not the current one; the case without a
    // device still writes its load.
    GNRef<LoadDevice> device;
};

TEST_F(GNSystemLoadPanelTest, ASmallFixedWindowWithTheProcessorsBar)
{
    GNSystemLoadPanel* panel = GNSystemLoadPanel::getSharedPanel();
    EXPECT_EQ(GNSystemLoadPanel::getSharedPanel(), panel);
    // Asking for the shared panel builds no window; show() does that.
    EXPECT_EQ(panel->getWindow(), nullptr);
    panel->show();
    GNWindow* window = panel->getWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(textOf(window->getTitle()), "System Load");
    EXPECT_EQ(window->getContentSize().width, 240);
    EXPECT_EQ(window->getContentSize().height, 44);
    EXPECT_FALSE(window->isWidthSizable());
    EXPECT_FALSE(window->isHeightSizable());
    ASSERT_NE(panel->getDeviceBar(), nullptr);
    EXPECT_EQ(panel->getDeviceBar()->getFrame().origin.x, 108);
    // Relies on the label being the first subview added to the root view.
    auto* label = dynamic_cast<GNLabel*>(window->getRootView()->getSubviews()->getObjectAtIndex(0));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(textOf(label->getTitle()), "Processor:");
    ASSERT_NE(panel->getUpdateTimer(), nullptr);
    EXPECT_TRUE(panel->getUpdateTimer()->repeats());
    // Shown again: the same window.
    panel->show();
    EXPECT_EQ(panel->getWindow(), window);
}

// Only the lower end is limited: -0.2 becomes 0, while 1.3 stays 1.3, so an overrun remains
// readable from the bar.
TEST_F(GNSystemLoadPanelTest, TheBarShowsTheLoadAboveOneAsItIsAndNothingBelowZero)
{
    struct Case {
        const char* what;
        bool withDevice;
        float load;
        float shown;
    };
    const Case cases[] = {
        { "a quarter", true, 0.25f, 0.25f },
        { "a buffer that took longer than its period", true, 1.3f, 1.3f },
        { "a negative load", true, -0.2f, 0.0f },
        { "no device", false, 0.7f, 0.0f },
    };
    GNSystemLoadPanel* panel = GNSystemLoadPanel::getSharedPanel();
    panel->show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.withDevice)
            GNAudioDevice::setCurrentDevice(device);
        else
            GNAudioDevice::resetCurrentDevice();
        // Set in the case without a device too: 0.7 would turn up in the bar if the panel still
        // read the device that was taken away.
        device->load = c.load;
        // Called directly, so the result depends neither on the timer nor on the window's
        // visibility check.
        panel->update();
        EXPECT_FLOAT_EQ(panel->getDeviceBar()->getFloatValue(), c.shown);
    }
}

TEST_F(GNSystemLoadPanelTest, TheTimerUpdatesOnlyAVisibleWindow)
{
    GNAudioDevice::setCurrentDevice(device);
    device->load = 0.5f;
    GNSystemLoadPanel* panel = GNSystemLoadPanel::getSharedPanel();
    panel->show();
    // No timer has fired yet, so this 0.5 was put there by show() itself.
    EXPECT_FLOAT_EQ(panel->getDeviceBar()->getFloatValue(), 0.5f);

    panel->getWindow()->orderOut();
    device->load = 0.8f;
    // Runs the timer's action at once instead of waiting for its interval. With the window ordered
    // out the new 0.8 must not arrive, and the bar keeps 0.5.
    panel->getUpdateTimer()->fire();
    EXPECT_FLOAT_EQ(panel->getDeviceBar()->getFloatValue(), 0.5f);

    panel->show();
    panel->getUpdateTimer()->fire();
    EXPECT_FLOAT_EQ(panel->getDeviceBar()->getFloatValue(), 0.8f);

    // Closed, the panel's timer finds no window; shown again, it has a new
    // one and a timer of its own.
    panel->close();
    EXPECT_EQ(panel->getWindow(), nullptr);
    panel->getUpdateTimer()->fire();
    panel->show();
    EXPECT_TRUE(panel->getWindow()->isVisible());
    // The timer was not fired after this show(), so the new window's bar got its value from
    // showing alone.
    EXPECT_FLOAT_EQ(panel->getDeviceBar()->getFloatValue(), 0.8f);
}

// The panel reads the load the render thread writes, many times while it
// renders (ThreadSanitizer runs it).
TEST_F(GNSystemLoadPanelTest, ThreadsTheBarReadsTheLoadWhileTheDeviceRenders)
{
    // Declared before the source and the device, so it is destroyed after both references are gone
    // and the render file's folder outlasts them.
    TemporaryFolder folder;
    useTestPreferences();
    // The hooks are static and would outlive the test, which is why its last line sets them back
    // to null.
    GNSoundFile::setTimerHooks(&ManualSoundFileTimers::start, &ManualSoundFileTimers::stop);
    GNRef<CountingSource> source = GNAllocAndInit<CountingSource>();
    GNRef<GNAudioClockedNullDevice> rendering
        = GNAudioClockedNullDevice::createWithRenderPath(filePathOf(folder / "render.wav"));
    // The graph is complete before the device is activated and run, so the render thread never
    // meets a half-made connection.
    GNAudioProcessorConnect(source, rendering);
    ASSERT_TRUE(GNAudioDevice::activateDevice(rendering));
    rendering->run();
    ASSERT_TRUE(rendering->isRunning());
    GNSystemLoadPanel* panel = GNSystemLoadPanel::getSharedPanel();
    panel->show();
    int32_t reads = 0;
    float highest = 0.0f;
    // Ends on the render thread's progress, not on elapsed time: however slow the machine is, the
    // bar is read until 60 buffers are done.
    while (source->buffers.load(std::memory_order_acquire) < 60) {
        // Fired on the test's thread while the clock thread renders, which makes the two threads
        // meet at the load value.
        panel->getUpdateTimer()->fire();
        const float shown = panel->getDeviceBar()->getFloatValue();
        EXPECT_GE(shown, 0.0f);
        highest = std::max(highest, shown);
        ++reads;
        std::this_thread::yield();
    }
    rendering->stop();
    EXPECT_GT(reads, 0);
    // A load of 1 is a buffer that took its whole period, so 100 would mean a hundred periods for
    // one buffer. The bound is wide enough for a slow or instrumented run.
    EXPECT_LT(highest, 100.0f) << "a load the render thread wrote whole";
    EXPECT_GT(highest, 0.0f) << "some buffer took time";
    panel->update();
    EXPECT_FLOAT_EQ(panel->getDeviceBar()->getFloatValue(), 0.0f) << "a stopped device has no load";
    // The connection is undone only after stop(), then the driver is unloaded, and the current
    // device is reset last.
    source->disconnectFromNeighbours();
    rendering->unloadDriver();
    GNAudioDevice::resetCurrentDevice();
    GNSoundFile::setTimerHooks(nullptr, nullptr);
}

} // namespace
