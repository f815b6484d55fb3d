#pragma once

#include "Common/Model/SVArrangementPlayer.h"

#include "GNAudio/GNAudioEngineHost.h"
#include "GNAudio/GNAudioHostTimer.h"
#include "GNAudio/GNAudioMixer.h"
#include "GNAudio/GNAudioNullDevice.h"
#include "GNFoundation/GNNoAllocationScope.h"

#include "tests/GNAudio/support/EngineTestSupport.h"
#include "tests/support/ManualQueueClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// An arrangement player as the headless engine host's file player: the
// host's mixer plays through it, the null device asks for the buffers and
// the host's loop fires the player's refresh timer on a queue clock the
// test steps.
class PlayerOnHeadlessHost : public HeadlessHostTest {
protected:
    void SetUp() override
    {
        HeadlessHostTest::SetUp();
        player = SVArrangementPlayer::allocAndInit();
        host->getMixer()->setFilePlayer(player);
        device()->run();
    }
    void TearDown() override
    {
        device()->stop();
        player->setArrangement(nullptr);
        dropArrangements();
        host->getMixer()->setFilePlayer(nullptr);
        player.reset();
        // The mixer let go of the player through the host's pool: it is
        // gone with its refresh timer.
        host->finishPass();
        EXPECT_EQ(GNAudioHostTimer::getScheduledTimerCount(), 0);
        HeadlessHostTest::TearDown();
    }
    // The test's arrangements go, after the player let go of them.
    virtual void dropArrangements() { }

    GNAudioNullDevice* device() const { return nullDevice->device(); }
    double bufferSeconds() const { return device()->getBufferSize() / device()->getSampleRate(); }

    // Buffers for `seconds` of device time (under the allocation tripwire
    // when asked), the host's loop after each with its queue clock moved on
    // by the buffer; the left channel heard.
    std::vector<float> play(double seconds, bool tripwire = false)
    {
        std::vector<float> heard;
        const int32_t frames = device()->getBufferSize();
        const auto buffers = static_cast<int32_t>(std::lround(seconds / bufferSeconds()));
        for (int32_t b = 0; b < buffers; ++b) {
            if (tripwire) {
                GNNoAllocationScope noAllocation;
                device()->renderNextBuffer();
            } else {
                device()->renderNextBuffer();
            }
            const float* left = device()->getDeviceOutputBuffers()[0];
            heard.insert(heard.end(), left, left + frames);
            queueClock.advance(bufferSeconds());
            host->runOnce(0);
        }
        return heard;
    }

    ManualQueueClock queueClock;
    GNRef<SVArrangementPlayer> player;
};
