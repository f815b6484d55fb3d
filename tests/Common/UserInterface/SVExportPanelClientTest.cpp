// An offline export while the program is the client of a ReWire 2 host or
// of a bridge plug-in, the loop-back host playing the other side: the
// client device stays loaded, running and connected, and only leaves the
// host's blocks unanswered while the null device renders; afterwards it
// answers them again as the mixer's device, without loading anew (which
// would stop the host and ask for its state).
#include "Common/UserInterface/SVExportPanel.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVTrack.h"
#include "GNAudio/GNAudioClientDevice.h"
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioMixerTrack.h"
#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNBridgeAudioDevice.h"
#include "GNAudio/GNReWire2AudioDevice.h"
#include "GNAudio/GNSoundFileFormat.h"
#include "GNFoundation/GNFilePath.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNString.h"

#include "tests/GNAudio/support/ClientLoopbackHost.h"
#include "tests/GNAudio/support/EngineTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/MelodyOnArrangement.h"
#include "tests/support/TemporaryFiles.h"
#include "tests/support/UserFoldersScope.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// A panel that, while it renders, sends the host one block and keeps the
// device's answer.
class BlockSendingPanel : public SVExportPanel {
    GN_DECLARE_CLASS(BlockSendingPanel)
public:
    // Stays empty until the test has made its checks before the export, and an empty function
    // leaves setProgress to the base class alone. The lambdas capture locals of the test by
    // reference, so no export may run on this panel once the test body has returned.
    std::function<std::string()> sendBlock;
    // Holds one entry at most. The tests compare the whole vector with one "answer none", which
    // fails too if the export never reported progress.
    std::vector<std::string> answersWhileRendering;

    void setProgress(float progress) override
    {
        // The exchange happens inside the progress call, so the answer falls into the render
        // itself. Later calls find an answer stored and send nothing.
        if (sendBlock && answersWhileRendering.empty())
            answersWhileRendering.push_back(sendBlock());
        SVExportPanel::setProgress(progress);
    }
};

GN_DEFINE_CLASS(BlockSendingPanel, SVExportPanel) { }

class SVExportPanelClientTest : public MelodyOnArrangement {
protected:
    void SetUp() override
    {
        MelodyOnArrangement::SetUp();
        resetEngine();
        addPlacedSegment({ { 1.0, 1.4 }, { 2.0, 2.4 } });
        manager = GNAudioTimeManager::getSharedTimeManager();
        panel = GNRef<BlockSendingPanel>::adopt(BlockSendingPanel::allocAndInit().detach());
        panel->setArrangement(arrangement);
        host = std::make_unique<TestChildProcess>("LoopbackHost", std::vector<std::string> {});
        ASSERT_TRUE(host->isStarted());
        lines = std::make_unique<LoopbackHostLines>(*host);
    }
    void TearDown() override
    {
        // The transport stops first, then the device stops before its driver is unloaded, the
        // reverse of connect. The device is null if the test failed before connect.
        if (manager->isPlaying())
            manager->stopPlaying();
        if (device) {
            device->stop();
            device->unloadDriver();
        }
        arrangement->getMixer()->setDevice(nullptr);
        // The time manager is shared by the whole process, so a device or sync mode left in it
        // would reach the next test.
        manager->setDevice(nullptr);
        manager->setSyncMode(GNAudioTimeManager::SyncModeStandAlone);
        host->sendLine("quit");
        // The line reader was built on the host and goes before it; the wait comes after "quit",
        // which ends the child process.
        lines.reset();
        host->wait();
        device.reset();
        panel.reset();
        resetEngine();
        MelodyOnArrangement::TearDown();
    }

    // The host's line answering `command`.
    std::string exchange(const std::string& command)
    {
        host->sendLine(command);
        return lines->take("answer", manager);
    }

    // The device as the mixer's and the transport's, loaded and running,
    // the transport in the client's sync mode.
    void connect(GNAudioClientDevice* client, int32_t syncMode)
    {
        // The callers pass a pointer out of a temporary GNRef that dies with their statement, so
        // the fixture takes its own reference before anything else.
        device = client;
        arrangement->getMixer()->setDevice(device);
        manager->setDevice(device);
        device->loadDriver();
        // A fatal assertion leaves only this helper, which is why the callers wrap connect in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(device->isDriverLoaded());
        device->run();
        manager->setSyncMode(syncMode);
    }

    bool exportMix()
    {
        const std::filesystem::path file = folder.path() / "mix.wav";
        std::filesystem::remove(file);
        // A stereo mix in 24 bits (sample format 65) at 44.1 kHz of the range from 1 s to 2 s,
        // which holds the first of the two notes.
        return panel->exportTracks(GNList::createWithObjects(melody->getTrack()->getMixerTrack()),
            GNFilePath::createWithPosixPath(GNString::createWithCString(file.c_str())), GNSoundFileFormatWAVE, 65, 0,
            true, false, false, false, 44100.0, 1.0, 2.0);
    }

    void expectConnectedAsBefore(int32_t syncMode)
    {
        EXPECT_TRUE(device->isDriverLoaded());
        EXPECT_TRUE(device->isRunning());
        EXPECT_TRUE(device->isProcessingEnabled());
        // Compared by identity: the null device must have left the mixer and the transport, and a
        // newly made client device would fail here as well.
        EXPECT_EQ(arrangement->getMixer()->getDevice(), device.get());
        EXPECT_EQ(manager->getDevice(), device.get());
        EXPECT_EQ(manager->getSyncMode(), syncMode);
        EXPECT_FALSE(panel->isExporting());
    }

    UserFoldersScope folders;
    TemporaryFolder folder;
    GNAudioTimeManager* manager = nullptr;
    GNRef<BlockSendingPanel> panel;
    std::unique_ptr<TestChildProcess> host;
    std::unique_ptr<LoopbackHostLines> lines;
    GNRef<GNAudioClientDevice> device;
};

TEST_F(SVExportPanelClientTest, AReWire2ClientIsSuspendedAndResumedAroundAnExport)
{
    // The answer is kept by the class, not by one device, so it would outlast the device of an
    // earlier test.
    GNReWire2AudioDevice::forgetHostAnswer();
    host->sendLine("serve-rewire2 1 0");
    // The host has to be serving before the device loads, because loading already talks to it.
    ASSERT_EQ(lines->take("ready", manager), "ready");
    ASSERT_NO_FATAL_FAILURE(
        connect(GNRef<GNReWire2AudioDevice>::adopt(GNReWire2AudioDevice::allocAndInit().detach()).get(),
            GNAudioTimeManager::SyncModeReWire2Client));
    // Loading stopped the host and asked for its state.
    EXPECT_NE(lines->takeWith("query", manager), "");
    const std::string block = "rewire2 kind=1 frames=1024 rate=44100";
    // rfind with position 0 tests the start of the line. "answer none" passes here too, so the
    // first block may go unanswered; the second one must not.
    ASSERT_EQ(exchange(block).rfind("answer ", 0), 0u);
    ASSERT_NE(exchange(block), "answer none") << "the host's blocks are answered before the export";

    panel->sendBlock = [&] { return exchange(block); };
    ASSERT_TRUE(exportMix());
    EXPECT_EQ(panel->answersWhileRendering, std::vector<std::string> { "answer none" })
        << "no block is answered while the null device renders";
    expectConnectedAsBefore(GNAudioTimeManager::SyncModeReWire2Client);
    const std::string after = exchange(block);
    EXPECT_EQ(after.rfind("answer ", 0), 0u) << after;
    // The channel and frame fields appear only in an answer with audio, and the frames must be the
    // 1024 the block asked for.
    EXPECT_NE(after.find(" channels=8 frames=1024 "), std::string::npos) << "answered again: " << after;
    // The query of the first loading was taken out above, so one found here was sent after it.
    for (const std::string& request : lines->takeAll("request2"))
        EXPECT_EQ(request.find("query"), std::string::npos) << "the host was asked for its state again: " << request;
}

TEST_F(SVExportPanelClientTest, ABridgeClientIsSuspendedAndResumedAroundAnExport)
{
    GNBridgeAudioDevice::forgetHostAnswer();
    ASSERT_NO_FATAL_FAILURE(
        connect(GNRef<GNBridgeAudioDevice>::adopt(GNBridgeAudioDevice::allocAndInit().detach()).get(),
            GNAudioTimeManager::SyncModeBridgeClient));
    const std::string block = "bridge kind=1 frames=1024 playing=1 position=4 mask=1";
    ASSERT_NE(exchange(block), "answer none") << "the plug-in's blocks are answered before the export";
    // The block says playing=1, and the transport may have followed it. The export is to start
    // from a stopped transport.
    if (manager->isPlaying())
        manager->stopPlaying();

    panel->sendBlock = [&] { return exchange(block); };
    ASSERT_TRUE(exportMix());
    EXPECT_EQ(panel->answersWhileRendering, std::vector<std::string> { "answer none" })
        << "no block is answered while the null device renders";
    expectConnectedAsBefore(GNAudioTimeManager::SyncModeBridgeClient);
    const std::string after = exchange(block);
    EXPECT_EQ(after.rfind("answer ", 0), 0u) << after;
    // The prefix check before this accepts "answer none", so the refusal needs a check of its own.
    EXPECT_NE(after, "answer none") << "the plug-in's blocks are answered again";
}

} // namespace
