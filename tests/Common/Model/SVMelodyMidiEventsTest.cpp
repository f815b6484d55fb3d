// The melody's notes as MIDI events: the velocity map with its clamping,
// pitch bends against the key and re-sent only after a step of 5 cents,
// channels that alternate in mode 2 (the last channel pairing with the one
// below it), no events for a wave whose notes were not detected, and the
// score events at the notes' score positions.
#include "Common/Model/SVData.h"
#include "Common/Model/SVMelodyNote.h"

#include "GNAudio/GNMidiEvent.h"
#include "GNAudio/GNMidiEventPacket.h"

#include "tests/support/TimedMelodyFixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct Sent {
    int status;
    int data1;
    int data2;
    double quarters;
};

std::vector<Sent> sentOf(GNList* packets)
{
    std::vector<Sent> sent;
    for (int32_t i = 0; packets && i < packets->getCount(); ++i) {
        auto* packet = static_cast<GNMidiEventPacket*>(packets->getObjectAtIndex(i));
        auto* event = static_cast<GNMidiEvent*>(packet->getEvents()->getObjectAtIndex(0));
        sent.push_back({ event->getStatus(), event->getParameter1(), event->getParameter2(), packet->getTime() });
    }
    return sent;
}

std::vector<Sent> ofType(const std::vector<Sent>& sent, int type)
{
    std::vector<Sent> found;
    for (const Sent& s : sent)
        if ((s.status & 0xF0) == type)
            found.push_back(s);
    return found;
}

class SVMelodyMidiEventsTest : public TimedMelodyTest { };

TEST_F(SVMelodyMidiEventsTest, VelocitiesFollowTheMapAndStayWithinOneTo127)
{
    struct Case {
        const char* what;
        float low, high, power;
        int velocity;
    };
    // One note whose amplitude is half the reference (twice the median).
    const Case cases[] = {
        { "half way on a straight map", 0.0f, 1.0f, 1.0f, 64 },
        { "square root of a half", 0.0f, 1.0f, 0.5f, 90 },
        { "above the top is 127", 0.5f, 3.0f, 1.0f, 127 },
        { "below zero is 1", -1.0f, 0.0f, 1.0f, 1 },
        { "zero is 1, not 0", 0.0f, 0.0f, 1.0f, 1 },
        { "high below low takes low", 0.3f, 0.1f, 1.0f, 38 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startAfresh();
        addSegment(1.0, { { 1.0, 2.0 } });
        melody->updatePitchRange();
        note(0)->_setAmplitude(0.5f * melody->getAmplitudeReference());
        melody->_setVelocityMapLowLimit(c.low);
        melody->_setVelocityMapHighLimit(c.high);
        melody->_setVelocityMapPower(c.power);
        placeNotesOnTheScore();
        for (GNList* events : { melody->createMidiSendEvents(0, -1), melody->createMidiScoreEvents(0, -1) }) {
            const std::vector<Sent> on = ofType(sentOf(events), 0x90);
            ASSERT_EQ(on.size(), 1u);
            EXPECT_EQ(on[0].data2, c.velocity);
        }
    }
}

TEST_F(SVMelodyMidiEventsTest, NoteOnAndOffFollowTheNotesOnTheTimeTrack)
{
    // 120 bpm: two quarter notes a second. Two notes of one segment and a
    // muted one, which sends nothing.
    addSegment(1.0, { { 1.0, 2.0, SVMelodyNote::TypeTonal, 6000.0f }, { 2.0, 3.0, SVMelodyNote::TypeTonal, 6400.0f },
                        { 3.0, 3.5, SVMelodyNote::TypeTonal, 6700.0f } });
    note(2)->_setIsMuted(true);
    const std::vector<Sent> sent = sentOf(melody->createMidiSendEvents(0, -1));
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].status, 0x90);
    EXPECT_EQ(sent[0].data1, 60);
    EXPECT_NEAR(sent[0].quarters, 2.0, 1e-9);
    // The note off two frames (0.01 s) before the next note's anchor.
    EXPECT_EQ(sent[1].status, 0x80);
    EXPECT_EQ(sent[1].data1, 60);
    EXPECT_EQ(sent[1].data2, 64);
    EXPECT_NEAR(sent[1].quarters, 2.0 * 1.98, 1e-6);
    EXPECT_EQ(sent[2].data1, 64);
    EXPECT_NEAR(sent[2].quarters, 4.0, 1e-9);
}

TEST_F(SVMelodyMidiEventsTest, PitchBendsAreSentAgainOnlyAfterFiveCents)
{
    // A range of 2 semitones: 40.96 units a cent, so a step of 205 units.
    // The curve rises by `slope` units a frame; every third frame is looked
    // at, and a bend goes out once it moved at least 205 from the last.
    struct Case {
        int slope;
        int step;  // between the bends sent
    };
    const Case cases[] = {
        { 100, 300 },  // every third frame
        { 60, 360 },   // 180 is too little: every sixth
        { 69, 207 },   // just above the step
        { 68, 408 },   // just below it: every sixth frame
        { 30, 270 },   // every ninth
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slope);
        startAfresh();
        SVWaveSegment* segment = addSegment(1.0, { { 1.0, 2.0, SVMelodyNote::TypeTonal, 6030.0f } });
        melody->_setShouldUsePitchBend(true);
        // The first bend: 30 cents above key 60 (6000 cents).
        std::vector<Sent> bends = ofType(sentOf(melody->createMidiSendEvents(0, -1)), 0xE0);
        ASSERT_EQ(bends.size(), 1u) << "a steady pitch bends once";
        const int first = bends[0].data1 | (bends[0].data2 << 7);
        EXPECT_EQ(first, 8192 + static_cast<int>(6030 * 40.96 + 0.5) - static_cast<int>(6000 * 40.96 + 0.5));

        // A rising curve in place of the steady one; the data stay valid.
        int32_t* curve = segment->getPitchBendData(2);
        const int32_t base = curve[0];
        for (int32_t f = 0; f <= segment->getFrameCount(); ++f)
            curve[f] = base + f * c.slope;
        segment->getPlayData(SVWaveSegment::PitchBendCurve)->unlock();
        bends = ofType(sentOf(melody->createMidiSendEvents(0, -1)), 0xE0);
        ASSERT_GT(bends.size(), 3u);
        for (size_t i = 1; i < bends.size(); ++i) {
            const int previous = bends[i - 1].data1 | (bends[i - 1].data2 << 7);
            const int value = bends[i].data1 | (bends[i].data2 << 7);
            EXPECT_EQ(value - previous, c.step) << "bend " << i;
        }
    }
}

TEST_F(SVMelodyMidiEventsTest, ChannelsAlternateInModeTwoAndTheLastPairsWithTheOneBelow)
{
    struct Case {
        int mode;
        int channel;
        std::vector<int> channels;
    };
    const Case cases[] = {
        { 2, 3, { 3, 4, 3, 4 } },
        { 2, 0, { 0, 1, 0, 1 } },
        { 2, 15, { 15, 14, 15, 14 } },  // no channel 16
        { 0, 15, { 15, 15, 15, 15 } },  // one channel outside mode 2
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " channel " << c.channel);
        startAfresh();
        // A silence between the second and third note takes no turn.
        addSegment(1.0, { { 1.0, 1.5 }, { 1.5, 2.0 }, { 2.0, 2.2, SVMelodyNote::TypeSilence }, { 2.2, 2.7 },
                            { 2.7, 3.0 } });
        melody->_setPitchBendMode(c.mode);
        melody->_setMidiSendChannel(c.channel);
        std::vector<int> channels;
        for (const Sent& s : ofType(sentOf(melody->createMidiSendEvents(0, -1)), 0x90))
            channels.push_back(s.status & 0x0F);
        EXPECT_EQ(channels, c.channels);
    }
}

TEST_F(SVMelodyMidiEventsTest, AWaveWhoseNotesWereNotDetectedGivesNoEvents)
{
    addSegment(1.0, { { 1.0, 2.0 } });
    placeNotesOnTheScore();
    ASSERT_NE(melody->createMidiSendEvents(0, -1), nullptr);
    wave->setDetected(false);
    EXPECT_EQ(melody->createMidiSendEvents(0, -1), nullptr);
    EXPECT_EQ(melody->createMidiScoreEvents(0, -1), nullptr);
}

TEST_F(SVMelodyMidiEventsTest, ScoreEventsLieOnTheScorePositionsOfTheNotesInTheRange)
{
    addSegment(1.0, { { 1.0, 1.5, SVMelodyNote::TypeTonal, 6000.0f }, { 1.5, 2.0, SVMelodyNote::TypeTonal, 6200.0f },
                        { 2.0, 3.0, SVMelodyNote::TypeTonal, 6400.0f } });
    placeNotesOnTheScore();
    // The second and third note start in quarters 3 and 4 (quanta 9216 on).
    const std::vector<Sent> sent = sentOf(melody->createMidiScoreEvents(9216, 100000));
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].status, 0x90);
    EXPECT_EQ(sent[0].data1, 62);
    EXPECT_DOUBLE_EQ(sent[0].quarters, 3.0);
    EXPECT_EQ(sent[1].status, 0x80);
    EXPECT_DOUBLE_EQ(sent[1].quarters, (4 * 3072 - 1) / 3072.0);
    EXPECT_EQ(sent[2].data1, 64);
    EXPECT_DOUBLE_EQ(sent[2].quarters, 4.0);
    // The last note ends with its handle, at 3 s.
    EXPECT_DOUBLE_EQ(sent[3].quarters, 6.0);
}

} // namespace
