// A real-time export: the device's clock thread renders and records the
// track while this thread polls the progress, reads the output meter and
// the play switches, and cancels. The thread-sanitizer pass runs this
// program.
#include "Common/UserInterface/SVExportPanel.h"

#include "Common/Model/SVEngineSettings.h"
#include "Common/Model/SVTrack.h"
#include "GNAudio/GNAudioClockedNullDevice.h"
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"

#include "tests/GNAudio/support/EngineTestSupport.h"
#include "tests/support/MelodyOnArrangement.h"
#include "tests/support/TemporaryFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

GNFilePath* pathOf(const std::filesystem::path& path)
{
    return GNFilePath::createWithPosixPath(GNString::createWithCString(path.string().c_str()));
}

// Polls as the dialog does, reading what the device thread writes meanwhile,
// and cancels at the nth poll.
class PollingPanel : public SVExportPanel {
    GN_DECLARE_CLASS(PollingPanel)
public:
    void setProgress(float progress) override
    {
        const Clock::time_point now = Clock::now();
        if (polls > 0)
            gaps.push_back(std::chrono::duration<double>(now - lastPoll).count());
        lastPoll = now;
        ++polls;
        exportingSeen = exportingSeen && SVGetPlaySwitches().exportingAudio.load(std::memory_order_acquire);
        // The meter's reading of the peaks the device thread writes.
        if (GNAudioMixer* mixer = getArrangement()->getMixerIfAny())
            loudest = std::max({ loudest, mixer->getOutputLevelAtIndex(0), mixer->getOutputLevelAtIndex(1) });
        if (polls == cancelAtPoll) {
            cancelledAt = now;
            requestCancel();
        }
        SVExportPanel::setProgress(progress);
    }

    int32_t cancelAtPoll = -1;
    int32_t polls = 0;
    std::vector<double> gaps;  // seconds between one poll and the next
    bool exportingSeen = true;
    float loudest = 0.0f;
    Clock::time_point lastPoll;
    Clock::time_point cancelledAt;
};

GN_DEFINE_CLASS(PollingPanel, SVExportPanel) { }

class SVExportPanelThreadTest : public MelodyOnArrangement {
protected:
    void SetUp() override
    {
        MelodyOnArrangement::SetUp();
        resetEngine();
        addPlacedSegment({ { 0.2, 0.6 }, { 0.7, 1.1 } });
        manager = GNAudioTimeManager::getSharedTimeManager();
        device = GNAudioClockedNullDevice::createWithRenderPath(pathOf(folder / "clock.wav"));
        device->loadDriver();
        device->run();
        arrangement->getMixer()->setDevice(device);
        manager->setDevice(device);
    }
    void TearDown() override
    {
        if (manager->isPlaying())
            manager->stopPlaying();
        device->stop();
        arrangement->getMixer()->setDevice(nullptr);
        resetEngine();
        device->unloadDriver();
        device.reset();
        MelodyOnArrangement::TearDown();
    }

    GNAudioTimeManager* manager = nullptr;
    GNRef<GNAudioClockedNullDevice> device;
    TemporaryFolder folder;
};

TEST_F(SVExportPanelThreadTest, TheDeviceRecordsWhileThisThreadPollsAndCancels)
{
    struct Case {
        const char* what;
        int32_t cancelAtPoll;  // -1: never
        bool succeeds;
    };
    const Case kCases[] = {
        { "to the end of the range", -1, true },
        { "cancelled at the fifth poll", 5, false },
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        GNRef<PollingPanel> panel = GNRef<PollingPanel>::adopt(PollingPanel::allocAndInit().detach());
        panel->setArrangement(arrangement);
        panel->setRealtime(true);
        panel->cancelAtPoll = c.cancelAtPoll;
        const std::filesystem::path file = folder / "take.wav";
        std::filesystem::remove(file);
        GNList* tracks = GNList::createWithObjects(melody->getTrack()->getMixerTrack());
        const bool succeeded = panel->exportTracks(tracks, pathOf(file), GNSoundFileFormatWAVE, 65, 0, false, false,
            false, false, 44100.0, 0.0, 1.2);
        const Clock::time_point returned = Clock::now();
        EXPECT_EQ(succeeded, c.succeeds);
        EXPECT_TRUE(panel->exportingSeen) << "the play engine hears of the export at every poll";
        EXPECT_FALSE(SVGetPlaySwitches().exportingAudio.load());
        EXPECT_FALSE(panel->isExporting());
        // Progress redraws at least five times a second. A loaded machine
        // holds this thread back now and then, so the typical gap is
        // measured: the median.
        ASSERT_GE(panel->polls, 2);
        std::vector<double> gaps = panel->gaps;
        std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
        EXPECT_LE(gaps[gaps.size() / 2], 0.2) << "the median gap between polls";
        if (c.succeeds) {
            // The device's rate decides the frames of a real-time render.
            GNSoundFile* written = GNSoundFile::createForReadingAtPath(pathOf(file));
            ASSERT_NE(written, nullptr);
            EXPECT_EQ(written->getSampleCount(),
                static_cast<int64_t>(GNAudioClockedNullDevice::kSampleRate * 1.2));
            written->close();
        } else {
            EXPECT_EQ(panel->polls, c.cancelAtPoll) << "no poll after the cancel";
            // The loop ends at the poll that saw the cancel (above); the
            // rest of the range (0.7 s) is not waited for, however late a
            // loaded machine runs the clean-up.
            EXPECT_LE(std::chrono::duration<double>(returned - panel->cancelledAt).count(), 0.5)
                << "Cancel acts without playing the range out";
            EXPECT_FALSE(std::filesystem::exists(file)) << "a cancelled render leaves no file";
        }
        EXPECT_FALSE(manager->isPlaying());
        EXPECT_EQ(arrangement->getMixer()->getDevice(), device.get());
        EXPECT_TRUE(device->isRunning()) << "the device keeps running for what plays next";
    }
}

} // namespace
