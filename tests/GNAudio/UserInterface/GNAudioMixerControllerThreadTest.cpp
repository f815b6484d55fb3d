// The mixer window's meter refresh on the user-interface thread while a
// real-time thread renders the mixer without pause: the levels the audio
// thread raises are read and cleared without a lock, the meters rise while
// it plays and fall once it stops, and rendering allocates nothing. Run
// under ThreadSanitizer too.
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNAudioMixerEqualizer.h"
#include "GNAudio/GNPeakingEqualizer.h"
#include "GNAudio/UserInterface/GNAudioEqualizerGraphView.h"
#include "GNAudio/UserInterface/GNAudioMeterView.h"
#include "GNAudio/UserInterface/GNAudioMixerController.h"
#include "GNAudio/UserInterface/GNAudioMixerMasterController.h"
#include "GNAudio/UserInterface/GNAudioMixerMasterIOController.h"
#include "GNAudio/UserInterface/GNAudioMixerTrackController.h"
#include "GNAudio/UserInterface/GNAudioMixerTrackIOController.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNNoAllocationScope.h"
#include "GNFoundation/GNString.h"
#include "GNFoundation/GNThread.h"
#include "GNUserInterface/GNUIDLoader.h"
#include "Platform/PlatformProcess.h"
#include "tests/GNAudio/support/MixerFixtures.h"
#include "tests/GNAudio/UserInterface/DefinitionsBesideProgram.h"
#include "tests/GNUserInterface/WindowFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

namespace {

constexpr int32_t kBuffers = 20000;
constexpr int32_t kFrames = 64;

class GNAudioMixerControllerThreadTest : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        searchDefinitionsBesideProgram();
        GNAudioMixerController::registerAudioMixerClasses();
        controller = GNAudioMixerController::allocAndInit().detach();
    }

    void TearDown() override
    {
        controller->close();
        controller->release();
        WindowTest::TearDown();
    }

    GNAudioMixerController* controller = nullptr;
};

TEST_F(GNAudioMixerControllerThreadTest, MeterTicksReadTheLevelsARenderingThreadRaises)
{
    MixerRig rig(2, kFrames);
    rig.addTrack(GNAllocAndInit<SignalSource>().get(), GNAudioStereo);
    rig.addTrack(GNAllocAndInit<SignalSource>().get(), GNAudioStereo);
    controller->setMixer(rig.mixer);
    controller->showMixerWindow();
    ASSERT_EQ(controller->getNumberOfTrackStrips(), 2);
    ASSERT_EQ(controller->getNumberOfMasterControllers(), 1);
    GNAudioMeterView* strip = controller->getTrackStripAtIndex(0)->getInputOutputComponent()->getMeterView();
    GNAudioMeterView* left = controller->getMasterControllerAtIndex(0)->getInputOutputComponent()->getLeftMeterView();
    ASSERT_NE(strip, nullptr);
    ASSERT_NE(left, nullptr);

    std::atomic<bool> done { false };
    std::thread audio([&] {
        GNThread::registerRealTimeThread(256);
        for (int32_t buffer = 0; buffer < kBuffers; ++buffer) {
            GNNoAllocationScope tripwire;
            rig.device->renderNextBuffer();
        }
        GNThread::unregisterRealTimeThread();
        done.store(true, std::memory_order_release);
    });
    int32_t ticks = 0;
    int32_t highestStripBar = 0;
    int32_t highestMasterBar = 0;
    while (!done.load(std::memory_order_acquire)) {
        controller->updateMeters();
        highestStripBar = std::max(highestStripBar, strip->getBarLengthOfChannel(0));
        highestMasterBar = std::max(highestMasterBar, left->getBarLengthOfChannel(0));
        ++ticks;
    }
    audio.join();
    EXPECT_GT(ticks, 0);
    EXPECT_GT(highestStripBar, 0);
    EXPECT_GT(highestMasterBar, 0);

    // Stopped: nothing raises the levels, and the bars sink to nothing.
    for (int32_t i = 0; i < 60; ++i)
        controller->updateMeters();
    EXPECT_EQ(strip->getBarLengthOfChannel(0), 0);
    EXPECT_EQ(left->getBarLengthOfChannel(0), 0);
}

// Drags in the equalizer graph queue parameter events for the next buffer
// while the audio thread renders without pause and the redraw ticks read
// and clear the parameters' flags: the equalizer ends at the last drag's
// gain and frequency, and rendering allocates nothing.
TEST_F(GNAudioMixerControllerThreadTest, GraphDragsReachAnEqualizerARenderingThreadApplies)
{
    MixerRig rig(2, kFrames);
    rig.mixer->addEqualizerSlot();
    GNAudioMixerTrack* track = rig.addTrack(GNAllocAndInit<SignalSource>().get(), GNAudioStereo);
    GNOwned<GNPeakingEqualizer> peak = GNPeakingEqualizer::allocAndInit();
    track->getEqualizerAtIndex(0)->setProcessor(peak.get());
    rig.render();
    GNOwned<GNAudioEqualizerGraphView> graph = GNAudioEqualizerGraphView::allocAndInit();
    graph->setFrame(0, 0, 300, 200);
    graph->addEqualizer(peak.get());

    std::atomic<bool> done { false };
    std::thread audio([&] {
        GNThread::registerRealTimeThread(256);
        for (int32_t buffer = 0; buffer < kBuffers / 4; ++buffer) {
            GNNoAllocationScope tripwire;
            rig.device->renderNextBuffer();
        }
        GNThread::unregisterRealTimeThread();
        done.store(true, std::memory_order_release);
    });
    // Up and down between +12 and -12 dB, across 300 Hz to 3 kHz.
    GNPoint last { 0, 0 };
    for (int32_t drag = 0; !done.load(std::memory_order_acquire); ++drag) {
        const float y = 50.0f + float(drag % 100);
        last = GNPoint { graph->xForFrequency(300.0f + float(drag % 10) * 270.0f), y };
        graph->moveHandleToPoint(peak.get(), last);
        graph->checkParameterFlags();
    }
    audio.join();
    // The last drag's events are applied at the next buffer.
    rig.render();
    EXPECT_NEAR(peak->getDbGain(), graph->gainForPoint(last), 1e-3f);
    EXPECT_NEAR(peak->getFrequency(), graph->frequencyForX(last.x), graph->frequencyForX(last.x) * 1e-3f);
}

}  // namespace
