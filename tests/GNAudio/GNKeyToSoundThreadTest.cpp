// A thousand MIDI events a second from a port's input thread into the
// mapper and the test tone, while each device's audio thread renders under
// the allocation tripwire and the user-interface thread changes the ports:
// under ThreadSanitizer too.
#include "GNAudio/GNAudioASIODevice.h"
#include "GNAudio/GNDirectSoundDevice.h"
#include "GNAudio/GNMidiAudioEventMapper.h"
#include "GNAudio/GNMidiPort.h"
#include "GNAudio/GNTestToneInstrument.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNNoAllocationScope.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNPreferences.h"
#include "Platform/PlatformAudioDriver.h"
#include "Platform/PlatformAudioOutput.h"
#include "Platform/PlatformFakeAudioDriver.h"
#include "Platform/PlatformFakeAudioOutput.h"
#include "Platform/PlatformMidi.h"
#include "Platform/PlatformMidiLoopback.h"
#include "tests/GNAudio/support/EngineTestSupport.h"
#include "tests/support/TestPreferences.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <thread>

namespace {

constexpr int kEvents = 400;  // at a thousand a second

// Set once before the first test of the suite and only read afterwards, so the key thread can use
// it without a lock.
PlatformMidiLoopback* gKeys = nullptr;

// Presses and releases keys on the port, one event a millisecond.
std::thread pressKeys(std::atomic<bool>* done)
{
    return std::thread([done] {
        for (int i = 0; i < kEvents; ++i) {
            // Two events share a key: an even i presses it and the following odd i releases it.
            // The keys run from 48 to 71 and start over, so i = 46 and 47 give 71, and i = 48
            // gives 48 again.
            const uint8_t key = static_cast<uint8_t>(48 + (i / 2) % 24);
            const uint8_t event[] = { static_cast<uint8_t>(i % 2 ? 0x80 : 0x90), key, 90 };
            gKeys->receive(0, event, 3);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Waiting comes before the flag, because the audio loops stop once it is set. Events still
        // under way would otherwise not be rendered.
        gKeys->waitUntilDelivered();
        done->store(true, std::memory_order_release);
    });
}

class GNKeyToSoundThreadTest : public EngineTest {
protected:
    static void SetUpTestSuite() { gKeys = installLoopbackKeys(); }

    void SetUp() override
    {
        EngineTest::SetUp();
        useTestPreferences();
        instrument = GNTestToneInstrument::allocAndInit();
        mapper = GNMidiAudioEventMapper::allocAndInit();
        mapper->setInputChannelFormat(GNAudioStereo);
        mapper->setOutputChannelFormat(GNAudioStereo);
        // The chain is instrument, mapper, device. Each test adds its own device at the end.
        GNAudioProcessorConnect(instrument, mapper);
        mapper->updatePorts();
    }

    void TearDown() override
    {
        // The port goes first, so no more events arrive in the mapper while the chain is taken
        // apart.
        mapper->disconnectPort(GNMidiPort::getSourcePortWithName(GNString::createWithCString("GN keys")));
        mapper->disconnectFromNeighbours();
        instrument->disconnectFromNeighbours();
        GNAudioDevice::resetCurrentDevice();
        EngineTest::TearDown();
    }

    // The user-interface thread's part: the ports connected anew while
    // events flow.
    void changePortsWhile(const std::atomic<bool>& done)
    {
        // Five rounds of 40 ms take about 200 ms, while 400 events a millisecond apart take at
        // least 400 ms. The port changes therefore fall in the middle of the stream of events.
        for (int round = 0; round < 5 && !done.load(std::memory_order_acquire); ++round) {
            mapper->updatePorts();
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
    }

    GNRef<GNTestToneInstrument> instrument;
    GNRef<GNMidiAudioEventMapper> mapper;
};

} // namespace

TEST_F(GNKeyToSoundThreadTest, TheCallbackDeviceRendersKeysFromAnotherThreadWithoutAllocating)
{
    PlatformFakeAudioDriver server;
    PlatformAudioDriver::setShared(&server);
    GNRef<GNAudioASIODevice> device = GNAudioASIODevice::createWithDriverName(GNString::createWithCString("JACK"));
    GNAudioProcessorConnect(mapper, device);
    ASSERT_TRUE(GNAudioDevice::activateDevice(device));
    device->run();
    // This first cycle runs before the tripwire is armed, so the one-time registration is not held
    // to the rule against allocating.
    ASSERT_TRUE(server.runCycle());  // the server's thread registers at its first cycle

    // The device renders every cycle under the allocation tripwire.
    GNAudioDevice::setChecksAudioThread(true);
    std::atomic<bool> done { false };
    std::atomic<int> sounding { 0 };
    // This thread takes the place of the server's audio thread and runs cycles without a pause
    // until the keys are done.
    std::thread audio([&] {
        while (!done.load(std::memory_order_acquire)) {
            server.runCycle();
            const std::vector<std::vector<float>> outputs = server.getOutputs();
            for (float sample : outputs.front())
                if (sample != 0.0f) {
                    // Counts cycles, not samples: the first sample that is not zero ends the
                    // search. Only the first channel is looked at.
                    sounding.fetch_add(1, std::memory_order_relaxed);
                    break;
                }
        }
    });
    std::thread keys = pressKeys(&done);
    changePortsWhile(done);
    // The key thread is joined first because it sets the flag that ends the audio thread. The
    // tripwire is disarmed only after both have finished.
    keys.join();
    audio.join();
    GNAudioDevice::setChecksAudioThread(false);

    EXPECT_GT(sounding.load(), 0);
    // Some sound alone would not prove that every key arrived, so no event may have been dropped
    // either, even while the ports were being changed.
    EXPECT_EQ(mapper->getDroppedEventCount(), 0);
    device->stop();
    device->unloadDriver();
    GNAudioProcessorDisconnect(mapper, device);
    // The server is a local of this test, so it is withdrawn only after the device has stopped and
    // unloaded, and before it is destroyed.
    PlatformAudioDriver::setShared(nullptr);
}

TEST_F(GNKeyToSoundThreadTest, TheBufferedDeviceRendersKeysFromAnotherThreadWithoutAllocating)
{
    PlatformFakeAudioOutput card;
    PlatformAudioOutput::setShared(&card);
    // The shortest ring the device accepts. It is stored before the device is created.
    GNPreferences::getSharedPreferences()->setObjectForKey(GNNumber::createWithInt(2),
        GNString::createWithCString("GNDirectSoundBufferCount"));
    GNRef<GNDirectSoundDevice> device = GNDirectSoundDevice::allocAndInit();
    GNAudioProcessorConnect(mapper, device);
    device->loadDriver();
    device->setBufferSize(256);
    // Armed before run() here, unlike in the callback test, so the first fill of the ring is
    // checked as well.
    GNAudioDevice::setChecksAudioThread(true);
    device->run();
    ASSERT_TRUE(device->isRunning());
    // Two blocks of 256 frames are the full ring. The player starts only once it has been written.
    ASSERT_TRUE(card.waitForWrittenFrames(512, 5000));

    std::atomic<bool> done { false };
    std::atomic<int> sounding { 0 };
    std::thread player([&] {
        // The card plays one block at a time, as the feeding thread refills it.
        int64_t written = card.getWrittenFrameCount();
        while (!done.load(std::memory_order_acquire)) {
            // Playing one block makes room for exactly one. The wait that follows lets the feeding
            // thread write it, so the card does not run ahead of the ring. If the wait times out,
            // the loop goes on with the total read afresh.
            card.advance(256);
            card.waitForWrittenFrames(written + 256, 1000);
            written = card.getWrittenFrameCount();
            for (int16_t sample : card.takeWrittenSamples())
                if (sample != 0) {
                    // At most one count for each pass, however many samples sound in it.
                    sounding.fetch_add(1, std::memory_order_relaxed);
                    break;
                }
        }
    });
    std::thread keys = pressKeys(&done);
    changePortsWhile(done);
    keys.join();
    player.join();

    GNAudioDevice::setChecksAudioThread(false);
    EXPECT_GT(sounding.load(), 0);
    EXPECT_EQ(mapper->getDroppedEventCount(), 0);
    // Stopping comes before disconnecting, so the feeding thread no longer pulls from the mapper
    // when the link is cut.
    device->stop();
    device->unloadDriver();
    GNAudioProcessorDisconnect(mapper, device);
    PlatformAudioOutput::setShared(nullptr);
}
