// A melody that sends MIDI, played live: a scale of five notes in an
// arrangement that the arrangement player plays on the headless host's null
// device, its track's sender connected to the first output port. The notes
// leave the port in order, each within one buffer of its time. The port is
// the in-process loop-back port, which also stands in where the machine has
// no ALSA sequencer (/dev/snd/seq); the engine's clock is the test's, moved
// on by one buffer after each buffer.
#include "Common/Model/SVMelodyMidiSender.h"
#include "Common/Model/SVMelodyNote.h"

#include "GNAudio/GNMidiEvent.h"
#include "GNAudio/GNMidiEventPacket.h"
#include "GNAudio/GNMidiPort.h"
#include "Platform/PlatformMidiLoopback.h"

#include "tests/GNAudio/support/SoundFileFixtures.h"
#include "tests/Orvo/support/PhraseFixtures.h"
#include "tests/support/RenderedPhraseTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

namespace {

PlatformMidiLoopback* gPorts = nullptr;

class MelodyMidiLive : public RenderedPhraseTest {
protected:
    static void SetUpTestSuite() { gPorts = installLoopbackKeys(); }
};

struct NoteMessage {
    uint8_t status;
    uint8_t key;
    double time;
};

TEST_F(MelodyMidiLive, AScaleReachesTheOutputPortInOrderWithinABufferOfItsTimes)
{
    if (!std::filesystem::exists("/dev/snd/seq"))
        std::printf("/dev/snd/seq is missing: the notes go to the in-process loop-back port\n");
    TestClock clock;
    ClockScope clockScope(&clock);
    const std::filesystem::path recording = folder / "Scale.wav";
    writeFloatWave(recording, { sineSamples(220.0, 5.0) }, 44100.0);
    constexpr int32_t kNotes = 5;
    SVSourceWave* wave = detectedWaveOfFile(posixFilePath(recording), kNotes);
    ASSERT_NE(wave, nullptr);
    SVSourceWavePool::getSharedInstance()->addSourceWave(wave, posixFilePath(recording));
    GNOwned<SVArrangement> arrangement = phraseArrangement(wave);
    SVMelody* melody = arrangement->getTrackAtIndex(0)->getMelody();
    ASSERT_EQ(melody->getNotes()->getCount(), kNotes);
    // A whole-tone scale up from A3.
    for (int32_t i = 0; i < kNotes; ++i)
        noteAt(melody->getNotes(), i)->_setOrigPitchCenter(5700.0f + 200.0f * static_cast<float>(i));

    std::mutex mutex;
    std::vector<NoteMessage> sent;
    gPorts->setSendObserver([&](int32_t, const std::vector<uint8_t>& bytes) {
        std::lock_guard<std::mutex> lock(mutex);
        if (bytes.size() == 3 && ((bytes[0] & 0xF0) == 0x80 || (bytes[0] & 0xF0) == 0x90))
            sent.push_back({ bytes[0], bytes[1], clock.getTime() });
    });
    melody->_setShouldSendMidi(true);
    SVMelodyMidiSender* sender = arrangement->getTrackAtIndex(0)->getMidiSender();
    ASSERT_NE(sender, nullptr);
    ASSERT_EQ(sender->getDestinations()->getCount(), 1);
    auto* port = static_cast<GNMidiPort*>(sender->getDestinations()->getObjectAtIndex(0));
    melody->rebuildMidiEvents();
    ASSERT_NE(melody->getMidiEvents(), nullptr);

    // What should leave the port, in time order, at the clock's time then.
    player->setArrangement(arrangement.get());
    const double songStart = player->getSongTime();
    const double start = clock.getTime();
    std::vector<NoteMessage> expected;
    GNList* events = melody->getMidiEvents();
    for (int32_t i = 0; i < events->getCount(); ++i) {
        auto* packet = static_cast<GNMidiEventPacket*>(events->getObjectAtIndex(i));
        auto* event = static_cast<GNMidiEvent*>(packet->getEvents()->getObjectAtIndex(0));
        if (event->isNoteOn() || event->isNoteOff())
            expected.push_back({ event->getStatus(), event->getParameter1(),
                start + arrangement->getTimeTrack()->getTimeForQuarters(packet->getTime()) - songStart });
    }
    std::stable_sort(expected.begin(), expected.end(),
        [](const NoteMessage& a, const NoteMessage& b) { return a.time < b.time; });
    ASSERT_EQ(expected.size(), 2u * kNotes);

    const double buffer = bufferSeconds();
    const double end = expected.back().time + 2 * buffer;
    while (clock.getTime() < end) {
        play(buffer);
        clock.advance(buffer);
        // The port's sender looks at the new time and sends what is due.
        // It also passes on its own to look at the ring: the first pass
        // counted may have begun before the clock moved, the second began
        // after it.
        for (int pass = 0; pass < 2; ++pass) {
            const int64_t passes = port->getSenderPassCount();
            port->wakeSender();
            for (int spin = 0; spin < 10000000 && port->getSenderPassCount() == passes; ++spin)
                std::this_thread::yield();
            ASSERT_GT(port->getSenderPassCount(), passes) << "the port's sender made no pass";
        }
    }
    player->setArrangement(nullptr);
    gPorts->waitUntilDelivered();
    gPorts->setSendObserver(nullptr);

    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(sent.size(), expected.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sent[i].status, expected[i].status);
        EXPECT_EQ(sent[i].key, expected[i].key);
        EXPECT_GE(sent[i].time, expected[i].time - 0.002);
        EXPECT_LE(sent[i].time, expected[i].time + buffer + 1e-9);
    }
    arrangement->dismantle();
    SVSourceWavePool::getSharedInstance()->removeSourceWave(wave);
}

} // namespace
