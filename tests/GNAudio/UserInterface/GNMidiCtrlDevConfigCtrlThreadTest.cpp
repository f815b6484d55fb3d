// The generic controller's configuration window learning while the device's
// queue fills on the MIDI input thread: the input thread only queues, the
// user-interface thread drains and learns, and no control acts meanwhile.
#include "GNAudio/GNMidiControllerBank.h"
#include "GNAudio/GNMidiControllerMapping.h"
#include "GNAudio/GNMidiQueue.h"
#include "GNAudio/UserInterface/GNMidiCtrlDevConfigCtrl.h"
#include "GNFoundation/GNList.h"
#include "tests/GNAudio/UserInterface/MidiConfigFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace {

class GNMidiCtrlDevConfigCtrlThreadTest : public MidiConfigTest { };

} // namespace

TEST_F(GNMidiCtrlDevConfigCtrlThreadTest, TheQueueFillsOnTheMidiInputThreadWhileTheWindowLearns)
{
    PlatformMidiLoopback& ports = deviceTestPorts();
    GNMidiControllerDevice* device
        = controllerWith("Faders", "Knobs", { { 0, 2, 74, "SetVolume", -1.0f, 1.0f }, { 1, 0, 60, "Recall" } });
    GNRef<GNMidiControllerDevice> keep(device);
    device->enable();
    ASSERT_NE(device->getSourceQueue(), nullptr);
    GNMidiCtrlDevConfigCtrl* controller = GNMidiCtrlDevConfigCtrl::allocAndInit().detach();
    controller->setDevice(device);
    controller->showWindow();
    dispatchPending();
    controller->getTableView()->selectRow(1);

    // Controllers 0 to 99 on channels 1 to 16, the last one controller 99 on
    // channel 16; among them controller 74 on channel 3, which would act.
    constexpr int32_t kEvents = 2000;
    constexpr int32_t kBatch = 250;  // well within the queue's room
    std::atomic<bool> fed { false };
    std::atomic<int64_t> drains { 0 };
    std::thread feeder([&] {
        for (int32_t i = 0; i < kEvents; ++i) {
            const uint8_t bytes[3] = { static_cast<uint8_t>(0xB0 | (i % 16)), static_cast<uint8_t>(i % 100), 64 };
            ports.receive(0, bytes, 3);
            if ((i + 1) % kBatch == 0) {
                // A batch in the queue: a drain that starts after it has all
                // come empties the queue before the next batch.
                ports.waitUntilDelivered();
                const int64_t seen = drains.load(std::memory_order_acquire);
                while (drains.load(std::memory_order_acquire) < seen + 2)
                    std::this_thread::yield();
            }
        }
        fed.store(true, std::memory_order_release);
    });
    // The user-interface thread drains what has come so far, over and over,
    // while the input goes on.
    while (!fed.load(std::memory_order_acquire)) {
        device->processQueuedEvents();
        drains.fetch_add(1, std::memory_order_acq_rel);
        std::this_thread::yield();
    }
    feeder.join();
    ports.waitUntilDelivered();
    device->processQueuedEvents();
    EXPECT_EQ(device->getSourceQueue()->getDroppedPacketCount(), 0);

    EXPECT_TRUE(RecordingApplication::performed.empty());
    auto* learnt = static_cast<GNMidiControllerMapping*>(device->getCurrentBank()->getMappings()->getObjectAtIndex(1));
    EXPECT_EQ(learnt->getMidiEventClass(), 0);
    EXPECT_EQ(learnt->getNoteOrControllerNumber(), (kEvents - 1) % 100);
    EXPECT_EQ(learnt->getMidiChannel(), (kEvents - 1) % 16);

    controller->close();
    dispatchPending();
    controller->release();
    device->disable();
    // Learning over, the same control acts again.
    EXPECT_EQ(device->getDelegate(), nullptr);
}
