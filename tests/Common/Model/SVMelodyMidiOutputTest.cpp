// The melody's MIDI output: rebuilds debounced on an injected clock and the
// host's timers, the idle pass that starts no timer while the melody does
// not send, the track's sender connected to a port named by the melody or
// else to the first output port (whose name the melody keeps, undoably),
// and a melody without track that never makes a sender.
#include "Common/Model/SVMelodyMidiSender.h"

#include "GNAudio/GNMidiPort.h"
#include "GNAudio/GNSoundFile.h"

#include "tests/GNAudio/support/EngineTestSupport.h"
#include "tests/support/TimedMelodyFixtures.h"

#include <gtest/gtest.h>

namespace {

// The host's repeating timers, fired by the test.
using HostTimers = ManualSoundFileTimers;

class SVMelodyMidiOutputTest : public TimedMelodyTest {
protected:
    static void SetUpTestSuite() { installLoopbackKeys(); }
    void SetUp() override
    {
        TimedMelodyTest::SetUp();
        GNSoundFile::setTimerHooks(&HostTimers::start, &HostTimers::stop);
        HostTimers::starts = 0;
        HostTimers::stops = 0;
        HostTimers::function = nullptr;
    }
    void TearDown() override
    {
        TimedMelodyTest::TearDown();
        GNSoundFile::setTimerHooks(nullptr, nullptr);
    }
    GNString* keysPortName() { return static_cast<GNMidiPort*>(GNMidiPort::getDestinationPorts()->getObjectAtIndex(0))->getName(); }

    TestClock clock;
    ClockScope clockScope { &clock };
};

TEST_F(SVMelodyMidiOutputTest, FiveChangesWithinATenthOfASecondRebuildOnceAfterTheLast)
{
    addSegment(1.0, { { 1.0, 2.0 } });
    melody->_setShouldSendMidi(true);
    SVMelody::requestWaitingMidiEventUpdates();
    ASSERT_EQ(HostTimers::starts, 1);
    EXPECT_DOUBLE_EQ(HostTimers::interval, SVMelody::kMidiUpdateInterval);
    // The first rebuild, so that each later one shows as a new list.
    clock.advance(0.2);
    HostTimers::fire();
    ASSERT_NE(melody->getMidiEvents(), nullptr);
    ASSERT_TRUE(melody->areMidiEventsCurrent());
    int rebuilds = 0;
    GNList* seen = melody->getMidiEvents();
    auto tickAndCount = [&] {
        HostTimers::fire();
        if (melody->getMidiEvents() != seen) {
            ++rebuilds;
            seen = melody->getMidiEvents();
        }
    };

    // Five changes 0.02 s apart, the timer ticking every 0.05 s meanwhile.
    const double lastChange = clock.time.load() + 4 * 0.02;
    for (int i = 0; i < 5; ++i) {
        melody->_setVelocityMapLowLimit(0.1f * static_cast<float>(i));
        EXPECT_FALSE(melody->areMidiEventsCurrent());
        SVMelody::requestWaitingMidiEventUpdates();
        if (i % 2 == 1)
            tickAndCount();
        clock.advance(0.02);
    }
    EXPECT_EQ(HostTimers::starts, 2) << "one timer for all five changes";
    // Ticks up to 0.1 s after the last change rebuild nothing.
    while (clock.time.load() + 0.05 <= lastChange + SVMelody::kMidiRebuildDelay) {
        clock.advance(0.05);
        tickAndCount();
    }
    EXPECT_EQ(rebuilds, 0);
    clock.advance(0.05);
    tickAndCount();
    EXPECT_EQ(rebuilds, 1);
    EXPECT_TRUE(melody->areMidiEventsCurrent());
    EXPECT_FALSE(melody->isMidiUpdateTimerRunning());
    EXPECT_EQ(HostTimers::stops, 2);
    // The sender plays the new events from its first one.
    SVMelodyMidiSender* sender = melody->getTrack()->getMidiSender();
    ASSERT_NE(sender, nullptr);
    EXPECT_EQ(sender->getEventCount(), melody->getMidiEvents()->getCount());
    EXPECT_EQ(sender->getEventPosition(), 0);
}

TEST_F(SVMelodyMidiOutputTest, WithSendingOffTheIdlePassDropsTheMelodyWithoutATimer)
{
    addSegment(1.0, { { 1.0, 2.0 } });
    melody->_setVelocityMapHighLimit(0.8f);
    EXPECT_FALSE(melody->areMidiEventsCurrent());
    EXPECT_TRUE(SVMelody::getMelodiesWaitingForMidiUpdate()->containsObjectIdenticalTo(melody));
    SVMelody::requestWaitingMidiEventUpdates();
    EXPECT_FALSE(SVMelody::getMelodiesWaitingForMidiUpdate()->containsObjectIdenticalTo(melody));
    EXPECT_EQ(HostTimers::starts, 0);
    EXPECT_FALSE(melody->isMidiUpdateTimerRunning());
    EXPECT_EQ(melody->getTrack()->getMidiSender(), nullptr);
}

TEST_F(SVMelodyMidiOutputTest, AnUnknownPortFallsBackToTheFirstOutputPortAsOneUndoStep)
{
    addSegment(1.0, { { 1.0, 2.0 } });
    melody->_setMidiSendPortIdentifier(GNString::createWithCString("No such port"));
    manager->removeAllActions();
    manager->openNewUndoFrame();
    melody->_setShouldSendMidi(true);
    // The flag and the port's name.
    EXPECT_EQ(manager->getCurrentFrameInvocationCount(), 2);
    ASSERT_NE(melody->getMidiSendPortIdentifier(), nullptr);
    EXPECT_TRUE(melody->getMidiSendPortIdentifier()->isEqual(keysPortName()));
    SVMelodyMidiSender* sender = melody->getTrack()->getMidiSender();
    ASSERT_NE(sender, nullptr);
    EXPECT_TRUE(sender->isActive());
    EXPECT_EQ(sender->getMelody(), melody.get());
    ASSERT_EQ(sender->getDestinations()->getCount(), 1);
    EXPECT_TRUE(static_cast<GNMidiPort*>(sender->getDestinations()->getObjectAtIndex(0))->getName()->isEqual(
        keysPortName()));

    // An equal name, another string: no undo and the same sender.
    melody->setMidiSendPortIdentifierIfChanged(GNString::createWithFormat("%@", keysPortName()));
    EXPECT_EQ(manager->getCurrentFrameInvocationCount(), 2);
    EXPECT_EQ(melody->getTrack()->getMidiSender(), sender);
    // No name: the sender falls back to the first port again, and the
    // melody takes its name back.
    melody->setMidiSendPortIdentifierIfChanged(nullptr);
    EXPECT_EQ(manager->getCurrentFrameInvocationCount(), 4);
    ASSERT_NE(melody->getMidiSendPortIdentifier(), nullptr);
    EXPECT_TRUE(melody->getMidiSendPortIdentifier()->isEqual(keysPortName()));

    // Sending off lets the sender go.
    melody->_setShouldSendMidi(false);
    EXPECT_EQ(melody->getTrack()->getMidiSender(), nullptr);
    manager->closeCurrentFrame();
}

TEST_F(SVMelodyMidiOutputTest, AMelodyWithoutTrackMakesNoSender)
{
    GNRef<SVMelody> loose = GNRef<SVMelody>::adopt(SVMelody::allocAndInit().detach());
    loose->_setShouldSendMidi(true);
    loose->_setMidiSendPortIdentifier(GNString::createWithCString("No such port"));
    loose->_setVelocityMapLowLimit(0.2f);
    SVMelody::requestWaitingMidiEventUpdates();
    EXPECT_EQ(loose->getTrack(), nullptr);
    EXPECT_TRUE(loose->getMidiSendPortIdentifier()->isEqual(GNString::createWithCString("No such port")));
    // Its timer may run, but a rebuild without a track does nothing.
    clock.advance(1.0);
    HostTimers::fire();
    EXPECT_EQ(loose->getMidiEvents(), nullptr);
    EXPECT_FALSE(SVMelody::getMelodiesWaitingForMidiUpdate()->containsObjectIdenticalTo(loose));
    // And a melody on a track that does not send has no sender either.
    melody->_setMidiSendPortIdentifier(GNString::createWithCString("No such port"));
    EXPECT_EQ(melody->getTrack()->getMidiSender(), nullptr);
}

} // namespace
