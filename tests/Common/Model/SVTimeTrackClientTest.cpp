// The time-track client: locating the definition in force, the conversions
// through it, and the walks over beats, click beats and bars.
#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVTimeTrack.h"
#include "Common/Model/SVTimeTrackClient.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNRef.h"
#include "tests/Common/Model/TimeTrackFixtures.h"
#include "tests/support/TestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using SVTimeTrackClientTest = PoolTest;

SVBarTimeDefinition* definitionAt(SVTimeTrack* track, int32_t index)
{
    return static_cast<SVBarTimeDefinition*>(track->getBarPositions()->getObjectAtIndex(index));
}

// 4/4 at 100 bpm from 0 s for four bars (9.6 s), then 3/4 at 150 bpm.
SVTimeTrack* twoTempoTrack()
{
    // Four bars of four beats at 0.6 s end at 9.6 s, so the second definition starts exactly on a
    // bar line, at quarter 16, with beats of 0.4 s.
    return trackWith({ { 4, 4, 100, 0, {} }, { 3, 4, 150, 9.6, {} } });
}

// The expected position worked out independently of the client. The boundary belongs to the second
// tempo; 14.2 s gives 16 + 4.6 / 0.4 = 27.5 quarters.
double closedFormQuarters(double seconds)
{
    return seconds < 9.6 ? seconds / 0.6 : 16.0 + (seconds - 9.6) / 0.4;
}

// The inverse of the function above, with the boundary at quarter 16 instead of 9.6 s: quarter 40
// gives 9.6 + 24 * 0.4 = 19.2 s.
double closedFormSeconds(double quarters)
{
    return quarters < 16.0 ? quarters * 0.6 : 9.6 + (quarters - 16.0) * 0.4;
}

// A single definition also covers the time before its start. Positions there are extended
// backwards at the same tempo, so -50 s gives (-50 - 2) * 1.5 = -78 quarters.
TEST_F(SVTimeTrackClientTest, OneDefinitionAnswersForEveryTime)
{
    SVTimeTrack* track = trackWith({ { 3, 4, 90, 2.0, {} } });
    SVTimeTrackClient* client = track->createTimeTrackClient();
    SVBarTimeDefinition* only = definitionAt(track, 0);
    EXPECT_EQ(client->getCurrentBarTimeDefinition(), only);
    for (double seconds : { -50.0, 0.0, 1.999, 2.0, 1000.0 }) {
        EXPECT_EQ(client->locateSeconds(seconds), only) << seconds;
        EXPECT_DOUBLE_EQ(client->getTempoForSeconds(seconds), 90.0);
        EXPECT_NEAR(client->getMusicalPositionForSeconds(seconds), (seconds - 2.0) * 1.5, 1e-9) << seconds;
    }
    for (double quarters : { -4.0, 0.0, 7.5 })
        EXPECT_EQ(client->locateQuarters(quarters), only) << quarters;
    track->removeTimeTrackClient(client);
}

TEST_F(SVTimeTrackClientTest, ConversionsMatchTheClosedFormOfATwoTempoMap)
{
    SVTimeTrack* track = twoTempoTrack();
    SVTimeTrackClient* client = track->createTimeTrackClient();
    // Back and forth across the boundary, so the cache is left both ways.
    for (double seconds : { 0.0, 3.3, 9.599, 9.6, 14.2, 0.7, 30.0, 9.0, 9.61 }) {
        const double quarters = closedFormQuarters(seconds);
        EXPECT_NEAR(client->getMusicalPositionForSeconds(seconds), quarters, 1e-9) << seconds;
        EXPECT_DOUBLE_EQ(client->getTempoForSeconds(seconds), seconds < 9.6 ? 100.0 : 150.0) << seconds;
        // The conversions leave the definition they used as the current one, so the current
        // definition must change whenever the time crosses 9.6 s.
        EXPECT_EQ(client->getCurrentBarTimeDefinition(), definitionAt(track, seconds < 9.6 ? 0 : 1));
        for (int32_t grid : { 1, 768, 3072 }) {
            // Rounds to the nearest grid line, halves upwards. At 0.7 s there are 3584 quanta; on
            // a grid of 768 that is 4.67 steps, which rounds to 5 and gives 3840.
            const auto expected = static_cast<int32_t>(grid * std::floor(quarters * 3072.0 / grid + 0.5));
            // The tolerance of one quantum absorbs rounding, yet is far too small to let a
            // neighbouring line of the two coarser grids pass.
            EXPECT_NEAR(client->getQuantaForSeconds(grid, seconds), expected, 1) << seconds << " grid " << grid;
        }
    }
    for (double quarters : { 0.0, 5.5, 15.99, 16.0, 16.01, 40.0, 2.0 })
        EXPECT_NEAR(client->getSecondsForQuarters(quarters), closedFormSeconds(quarters), 1e-9) << quarters;
    track->removeTimeTrackClient(client);
}

TEST_F(SVTimeTrackClientTest, AChangedMapIsLookedUpAgainForTheSameTime)
{
    SVTimeTrack* track = twoTempoTrack();
    SVTimeTrackClient* client = track->createTimeTrackClient();
    SVBarTimeDefinition* first = definitionAt(track, 0);
    ASSERT_EQ(client->locateSeconds(5.0), first);
    // The new definition starts two bars into the first one, so 5.0 s, just answered by the first
    // definition, now belongs to the new one. An answer from the old cache would be wrong.
    track->_addBarPosition(definitionOf({ 4, 4, 120, 4.8, {} }));
    track->updateClickTable();
    // Checked before the next look-up, which fills the cache again.
    EXPECT_EQ(client->getCachedDefinition(), nullptr);
    SVBarTimeDefinition* inserted = client->locateSeconds(5.0);
    EXPECT_NE(inserted, first);
    EXPECT_DOUBLE_EQ(inserted->getExternalTime(), 4.8);
    EXPECT_DOUBLE_EQ(client->getTempoForSeconds(5.0), 120.0);
    track->removeTimeTrackClient(client);
}

// The beat at 2 s and the definition start right behind it must count as one beat. The walk gives
// 2.00005 with index 0 and goes on from there in beats of 1 s, instead of reporting 2.0 as well.
TEST_F(SVTimeTrackClientTest, BeatWalkLandsOnADefinitionStartJustAfterABeat)
{
    // At 120 bpm the beat at 2 s falls 0.05 ms before the second start.
    SVTimeTrack* track = trackWith({ { 4, 4, 120, 0, {} }, { 3, 4, 60, 2.00005, {} } });
    SVTimeTrackClient* client = track->createTimeTrackClient();
    double time = 0.0;
    int32_t index = -1;
    ASSERT_TRUE(client->locateBeat(1.2, &time, &index));
    EXPECT_DOUBLE_EQ(time, 1.0);
    EXPECT_EQ(index, 2);
    std::vector<std::pair<double, int32_t>> walked;
    // The limit is tested before the call, so the walk stops on the third beat and the client is
    // left in the second definition, as checked at the end.
    for (int i = 0; i < 3 && client->nextBeat(&time, &index); ++i)
        walked.emplace_back(time, index);
    const std::vector<std::pair<double, int32_t>> expected { { 1.5, 3 }, { 2.00005, 0 }, { 3.00005, 1 } };
    ASSERT_EQ(walked.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(walked[i].first, expected[i].first, 1e-9) << i;
        EXPECT_EQ(walked[i].second, expected[i].second) << i;
    }
    EXPECT_EQ(client->getCurrentBarTimeDefinition(), definitionAt(track, 1));
    track->removeTimeTrackClient(client);
}

// Serves both the look-ups and the walk; the walk has no time to look up and leaves seconds at 0.
// The click index counts from the first listed beat, so it is negative before the list and runs on
// after it.
struct ClickCase {
    double seconds;
    double beatTime;
    int32_t clickIndex;
    int32_t beatInBar;
    int32_t quantaPerBeat;
};

TEST_F(SVTimeTrackClientTest, ClickBeatsLocateBeforeInsideAndAfterTheList)
{
    // 4/4 at 120 bpm from 10 s (beats of 0.5 s), 6/8 at 60 bpm from 12 s
    // (eighths of 0.5 s, 1536 quanta, bars of 3 s), listed up to 15 s.
    SVTimeTrack* track = trackWith({ { 4, 4, 120, 10, {} }, { 6, 8, 60, 12, {} } });
    SVTimeTrackClient* client = track->createTimeTrackClient();
    // The list holds 4 + 6 = 10 beats. Before it, the first definition is extended backwards: 8.75
    // s is 2.5 beats early, which rounds to three back, 8.5 s, and index -3 is beat 4 - 3 = 1 of
    // its bar. After it, the last definition goes on: 20.7 s is 11.4 beats past 15 s, so eleven
    // whole beats give 20.5 s, click 10 + 11 = 21 and beat 11 - 6 = 5.
    const ClickCase cases[] = {
        { 8.75, 8.5, -3, 1, 3072 },   // 2.5 beats before: three beats back, beat 2 of its bar
        { 9.5, 9.5, -1, 3, 3072 },    // the last beat of the bar before
        { 8.0, 8.0, -4, 0, 3072 },    // exactly four beats before: a bar start
        { 6.0, 6.0, -8, 0, 3072 },
        { 10.0, 10.0, 0, 0, 3072 },   // exactly on a listed beat: that beat
        { 11.5, 11.5, 3, 3, 3072 },
        { 11.7, 11.5, 3, 3, 3072 },
        { 12.0, 12.0, 4, 0, 1536 },
        { 13.4, 13.0, 6, 2, 1536 },
        { 15.0, 15.0, 10, 0, 1536 },  // the time after the list
        { 20.7, 20.5, 21, 5, 1536 },
    };
    for (const ClickCase& c : cases) {
        // The start values differ from all the expected results, so an output that was not written
        // shows up as a failure.
        double beatTime = -1;
        int32_t beatInBar = -1, clickIndex = -100, quanta = -1;
        ASSERT_TRUE(client->locateClickBeat(c.seconds, &beatTime, &beatInBar, &clickIndex, &quanta));
        EXPECT_NEAR(beatTime, c.beatTime, 1e-9) << c.seconds;
        EXPECT_EQ(clickIndex, c.clickIndex) << c.seconds;
        EXPECT_EQ(beatInBar, c.beatInBar) << c.seconds;
        EXPECT_EQ(quanta, c.quantaPerBeat) << c.seconds;
    }

    // The walk from before the list to after it: the beat length changes
    // with the first beat of the second definition.
    double beatTime = 0;
    int32_t beatInBar = 0, clickIndex = 0, quanta = 0;
    ASSERT_TRUE(client->locateClickBeat(9.0, &beatTime, &beatInBar, &clickIndex, &quanta));
    std::vector<ClickCase> walked;
    // Starts from the beat at 9.0 s, click -2, and takes 14 steps, enough to enter the list at 10
    // s, change the beat length at 12 s and leave the list at 15 s.
    for (int i = 0; i < 14 && client->nextClickBeat(&beatTime, &beatInBar, &clickIndex, &quanta); ++i)
        walked.push_back({ 0, beatTime, clickIndex, beatInBar, quanta });
    const std::vector<ClickCase> expected {
        { 0, 9.5, -1, 3, 3072 }, { 0, 10, 0, 0, 3072 }, { 0, 10.5, 1, 1, 3072 }, { 0, 11, 2, 2, 3072 },
        { 0, 11.5, 3, 3, 3072 }, { 0, 12, 4, 0, 1536 }, { 0, 12.5, 5, 1, 1536 }, { 0, 13, 6, 2, 1536 },
        { 0, 13.5, 7, 3, 1536 }, { 0, 14, 8, 4, 1536 }, { 0, 14.5, 9, 5, 1536 }, { 0, 15, 10, 0, 1536 },
        { 0, 15.5, 11, 1, 1536 }, { 0, 16, 12, 2, 1536 },
    };
    ASSERT_EQ(walked.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(walked[i].beatTime, expected[i].beatTime, 1e-9) << i;
        EXPECT_EQ(walked[i].clickIndex, expected[i].clickIndex) << i;
        EXPECT_EQ(walked[i].beatInBar, expected[i].beatInBar) << i;
        EXPECT_EQ(walked[i].quantaPerBeat, expected[i].quantaPerBeat) << i;
    }
    track->removeTimeTrackClient(client);
}

TEST_F(SVTimeTrackClientTest, BarWalkFlagsTheBarsThatStartADefinition)
{
    // 4/4 at 100 bpm (2.4 s bars) until 9.6 s, then 3/4 at 150 bpm (1.2 s).
    SVTimeTrack* track = twoTempoTrack();
    SVTimeTrackClient* client = track->createTimeTrackClient();
    double barTime = 0;
    int32_t barNumber = 0;
    // The result says whether the bar starts a definition, not whether a bar was found: the
    // outputs are filled although it is false. Bars before the map are extended backwards, so -3.0
    // / 2.4 = -1.25 falls in bar -2, which starts at -4.8 s.
    EXPECT_FALSE(client->locateBar(-3.0, &barTime, &barNumber));
    EXPECT_NEAR(barTime, -4.8, 1e-9);
    EXPECT_EQ(barNumber, -2);
    struct Bar {
        bool startsDefinition;
        double time;
        int32_t number;
    };
    std::vector<Bar> walked;
    for (int i = 0; i < 8; ++i) {
        const bool flag = client->nextBar(&barTime, &barNumber);
        walked.push_back({ flag, barTime, barNumber });
    }
    // The bar numbers run on through the change of definition: bar 4 starts at 9.6 s with the flag
    // set, and from there the bars are 1.2 s long.
    const std::vector<Bar> expected { { false, -2.4, -1 }, { true, 0, 0 }, { false, 2.4, 1 }, { false, 4.8, 2 },
        { false, 7.2, 3 }, { true, 9.6, 4 }, { false, 10.8, 5 }, { false, 12.0, 6 } };
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(walked[i].startsDefinition, expected[i].startsDefinition) << i;
        EXPECT_NEAR(walked[i].time, expected[i].time, 1e-9) << i;
        EXPECT_EQ(walked[i].number, expected[i].number) << i;
    }
    // The flag belongs to the bar, not to the time asked for: 9.7 s lies inside the bar that
    // starts at 9.6 s with the definition.
    EXPECT_TRUE(client->locateBar(9.7, &barTime, &barNumber));
    EXPECT_NEAR(barTime, 9.6, 1e-9);
    EXPECT_EQ(barNumber, 4);
    EXPECT_FALSE(client->locateBar(11.0, &barTime, &barNumber));
    EXPECT_NEAR(barTime, 10.8, 1e-9);
    track->removeTimeTrackClient(client);
}

TEST_F(SVTimeTrackClientTest, WithoutATrackNothingIsAnswered)
{
    SVTimeTrack* track = twoTempoTrack();
    // The reference keeps the client alive after its removal, which takes away only its track.
    GNRef<SVTimeTrackClient> client = track->createTimeTrackClient();
    track->removeTimeTrackClient(client.get());
    // The 7s show that the failing calls leave their outputs untouched. For the bar calls this is
    // the way to tell a missing track from a bar that starts no definition, since both return
    // false.
    double time = 7;
    int32_t a = 7, b = 7, c = 7;
    EXPECT_EQ(client->locateSeconds(1.0), nullptr);
    EXPECT_EQ(client->getCurrentBarTimeDefinition(), nullptr);
    EXPECT_EQ(client->getMusicalPositionForSeconds(3.0), 0.0);
    EXPECT_FALSE(client->locateClickBeat(1.0, &time, &a, &b, &c));
    EXPECT_FALSE(client->nextClickBeat(&time, &a, &b, &c));
    EXPECT_FALSE(client->locateBar(1.0, &time, &a));
    EXPECT_FALSE(client->nextBar(&time, &a));
    EXPECT_EQ(time, 7);
    EXPECT_EQ(a, 7);
}

} // namespace
