#include "Common/UserInterface/SVTransportArithmetic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct CycleCase {
    const char* what;
    double start;
    double increment;
    double cycleStart;
    double cycleStop;
    double expected;
};

constexpr CycleCase kCycleCases[] = {
    { "crosses the end: back by the length", 7.95, 0.1, 4.0, 8.0, 3.95 },
    { "half a buffer past the end: plays on", 8.05, 0.1, 4.0, 8.0, 8.05 },
    { "just under half a buffer past: wraps", 8.04, 0.1, 4.0, 8.0, 4.04 },
    { "ends exactly at the cycle end: no wrap", 7.9, 0.1, 4.0, 8.0, 7.9 },
    { "inside the cycle", 5.0, 0.1, 4.0, 8.0, 5.0 },
    { "a cycle of exactly 0.01 s never wraps", 1.005, 0.1, 1.0, 1.01, 1.005 },
    { "a shorter cycle neither", 0.999, 0.1, 1.0, 1.005, 0.999 },
    { "an empty cycle neither", 1.0, 0.1, 1.0, 1.0, 1.0 },
    { "a cycle of 0.011 s wraps", 1.005, 0.01, 1.0, 1.011, 0.994 },
    { "100 bpm bar at 44.1 kHz buffers", 4.79, 64.0 / 44100.0 * 10, 2.4, 4.8, 2.39 },
    { "before the cycle start: no wrap", 1.0, 0.1, 4.0, 8.0, 1.0 },
};

TEST(SVTransportArithmetic, ABufferCrossingTheCycleEndStartsACycleEarlier)
{
    for (const auto& c : kCycleCases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(SVTransportArithmetic::wrapIntoCycle(c.start, c.increment, c.cycleStart, c.cycleStop),
            c.expected, 1e-9);
        EXPECT_EQ(SVTransportArithmetic::crossesCycleEnd(c.start, c.increment, c.cycleStart, c.cycleStop),
            std::fabs(c.expected - c.start) > 1e-12);
    }
}

TEST(SVTransportArithmetic, ScrubbingApproachesItsTargetWithoutPassingIt)
{
    // Towards a target ahead and one behind: the position never passes it,
    // ends on it and stops moving there.
    for (const double target : { 3.0, -2.0, 0.25 }) {
        SCOPED_TRACE(target);
        SVTransportArithmetic::ScrubState state;
        double position = 0.0;
        int32_t moves = 0;
        for (int32_t buffer = 0; buffer < 5000; ++buffer) {
            const double increment = SVTransportArithmetic::stepScrub(state, position, target);
            if (increment != 0.0)
                ++moves;
            position += increment;
            EXPECT_LE((position - target) * (target > 0.0 ? 1.0 : -1.0), 1e-12) << "passed at buffer " << buffer;
        }
        EXPECT_GT(moves, 10);
        EXPECT_NEAR(position, target, 0.01 * std::fabs(target));
    }
}

TEST(SVTransportArithmetic, AScrubStepThatWouldPassTheTargetIsCutToZero)
{
    // The target equals the buffer start: a moving scrub is cut at once and
    // its state settles on the target.
    SVTransportArithmetic::ScrubState state;
    state.velocity = 0.3;
    state.smoothedTarget = 2.0;
    EXPECT_EQ(SVTransportArithmetic::stepScrub(state, 1.0, 1.0), 0.0);
    EXPECT_EQ(state.velocity, 0.0);
    EXPECT_EQ(state.smoothedTarget, 1.0);

    // Backwards likewise.
    state.velocity = -0.3;
    state.smoothedTarget = 0.0;
    EXPECT_EQ(SVTransportArithmetic::stepScrub(state, 1.0, 0.9), 0.0);
    EXPECT_EQ(state.smoothedTarget, 0.9);

    // A step that stays short of the target is taken.
    SVTransportArithmetic::ScrubState far;
    far.smoothedTarget = 10.0;
    EXPECT_NEAR(SVTransportArithmetic::stepScrub(far, 0.0, 10.0), 0.5, 1e-12);
}

TEST(SVTransportArithmetic, ScrubStateNeverKeepsDenormals)
{
    SVTransportArithmetic::ScrubState state;
    state.velocity = std::numeric_limits<double>::denorm_min() * 8;
    state.smoothedTarget = std::numeric_limits<double>::denorm_min() * 16;
    SVTransportArithmetic::stepScrub(state, 0.0, 0.0);
    EXPECT_NE(std::fpclassify(state.velocity), FP_SUBNORMAL);
    EXPECT_NE(std::fpclassify(state.smoothedTarget), FP_SUBNORMAL);
}

TEST(SVTransportArithmetic, TheScrubTempoFollowsASteadyRate)
{
    // Half speed held for long: the shown tempo comes close to half of 100.
    SVTransportArithmetic::ScrubState state;
    int32_t tempo = 0;
    const double buffer = 256.0 / 48000.0;
    for (int32_t i = 0; i < 2000; ++i)
        tempo = SVTransportArithmetic::stepScrubTempo(state, buffer * 0.5, buffer, 100.0);
    EXPECT_EQ(tempo, 50);
    // No buffer length: no speed, no tempo.
    SVTransportArithmetic::ScrubState empty;
    EXPECT_EQ(SVTransportArithmetic::stepScrubTempo(empty, 0.1, 0.0, 120.0), 0);
}

struct RateCase {
    const char* what;
    bool hasArrangement;
    bool playsOriginal;
    double playTempo;
    bool fastForward;
    bool fastRewind;
    double speed;
    double expected;
};

constexpr RateCase kRateCases[] = {
    { "the original despite fast forward and speed 2", true, true, 1.5, true, false, 2.0, 1.0 },
    { "no arrangement", false, false, 1.5, true, false, 2.0, 1.0 },
    { "play tempo times speed", true, false, 0.8, false, false, 1.25, 1.0 },
    { "fast forward triples", true, false, 1.0, true, false, 1.0, 3.0 },
    { "rewind runs backwards three times", true, false, 1.0, false, true, 1.0, -3.0 },
    { "both set: only fast forward counts", true, false, 0.5, true, true, 2.0, 3.0 },
    { "plain", true, false, 1.0, false, false, 1.0, 1.0 },
};

TEST(SVTransportArithmetic, PlaybackRate)
{
    for (const auto& c : kRateCases) {
        SCOPED_TRACE(c.what);
        EXPECT_DOUBLE_EQ(SVTransportArithmetic::getPlaybackRate(c.hasArrangement, c.playsOriginal, c.playTempo,
                             c.fastForward, c.fastRewind, c.speed),
            c.expected);
    }
}

TEST(SVTransportArithmetic, JogEventsTooCloseTogetherAreIgnored)
{
    SVTransportArithmetic::JogState state;
    double delta = 0.0;
    ASSERT_EQ(SVTransportArithmetic::stepJog(state, 1, 1.0, 24.0, &delta), SVTransportArithmetic::JogResult::Moved);
    const SVTransportArithmetic::JogState before = state;
    EXPECT_EQ(SVTransportArithmetic::stepJog(state, 1, 1.005, 24.0, &delta),
        SVTransportArithmetic::JogResult::Ignored);
    EXPECT_EQ(state.count, before.count);
    EXPECT_EQ(state.lastTime, before.lastTime);
}

TEST(SVTransportArithmetic, AJogWithoutPositiveScaleOrRealTimeMovesNothing)
{
    struct Bad {
        const char* what;
        double time;
        double scale;
    } const cases[] = {
        { "scale 0", 1.0, 0.0 },
        { "negative scale", 1.0, -24.0 },
        { "scale no number", 1.0, std::nan("") },
        { "time no number", std::nan(""), 24.0 },
        { "infinite time", std::numeric_limits<double>::infinity(), 24.0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SVTransportArithmetic::JogState state;
        double delta = 12345.0;
        EXPECT_EQ(SVTransportArithmetic::stepJog(state, 3, c.time, c.scale, &delta),
            SVTransportArithmetic::JogResult::Invalid);
        EXPECT_EQ(delta, 12345.0);
        EXPECT_EQ(state.count, 0);
        EXPECT_EQ(state.lastTime, 0.0);
    }
}

TEST(SVTransportArithmetic, AJogAtBrakeOneMovesByItsInterval)
{
    // Factor 1 (after a pause, one tick), dt = 0.25 s, scale 4: speed
    // 1 / 0.25 / 4 = 1, so B = 1 and the move is dt itself.
    SVTransportArithmetic::JogState state;
    state.lastTime = 10.0;
    double delta = 0.0;
    ASSERT_EQ(SVTransportArithmetic::stepJog(state, 1, 10.25, 4.0, &delta), SVTransportArithmetic::JogResult::Moved);
    EXPECT_NEAR(delta, 0.25, 1e-12);
    // Backwards the same.
    SVTransportArithmetic::JogState back;
    back.lastTime = 10.0;
    ASSERT_EQ(SVTransportArithmetic::stepJog(back, -1, 10.25, 4.0, &delta), SVTransportArithmetic::JogResult::Moved);
    EXPECT_NEAR(delta, -0.25, 1e-12);
}

TEST(SVTransportArithmetic, TheThirdJogEventTakesTheMedianSpeed)
{
    // Three stored speeds 0.5, 5 and 0.6: the move of the third event uses
    // 0.6, their median. The factor is kept at 1 by a pause before each.
    SVTransportArithmetic::JogState state;
    state.count = 2;
    state.speeds[0] = 0.5f;
    state.speeds[1] = 5.0f;
    state.directions[0] = 1.0f;
    state.directions[1] = 1.0f;
    state.lastTime = 0.0;
    // Its own speed: factor 1 / dt 0.4 / scale 4.1666.. = 0.6.
    const double dt = 0.4;
    const double scale = 1.0 / (0.6 * dt);
    double delta = 0.0;
    ASSERT_EQ(SVTransportArithmetic::stepJog(state, 1, dt, scale, &delta), SVTransportArithmetic::JogResult::Moved);
    const double v = 0.6;
    const double brake = std::sqrt(v);
    const double weight = 1.0 / brake - 1.0;
    const double expected = (1.0 - weight) * dt * brake + weight * (1.0 / scale) * v * v;
    EXPECT_NEAR(delta, expected, 1e-6);
    EXPECT_EQ(state.count, 3);

    // With the middle speed as the largest instead, the median changes the
    // move: 5 would have moved far more.
    SVTransportArithmetic::JogState fast = state;
    fast.count = 2;
    fast.speeds[0] = 5.0f;
    fast.speeds[1] = 6.0f;
    fast.lastTime = 0.0;
    fast.factor = 1.0;
    double fastDelta = 0.0;
    SVTransportArithmetic::stepJog(fast, 1, dt, scale, &fastDelta);
    EXPECT_GT(fastDelta, delta * 5);
}

TEST(SVTransportArithmetic, ASlowJogStartsItsHistoryAgain)
{
    SVTransportArithmetic::JogState state;
    state.count = 7;
    state.lastTime = 0.0;
    double delta = 0.0;
    // Speed 1 / 1 / 24, below 0.2: the count restarts, this one is the first.
    SVTransportArithmetic::stepJog(state, 1, 1.0, 24.0, &delta);
    EXPECT_EQ(state.count, 1);
    EXPECT_GT(delta, 0.0);
}

TEST(SVTransportArithmetic, ATapLiesAsFarPastTheLastBufferAsItsSystemTime)
{
    // Buffers of 0.01 s moving 0.02 s of song time (speed 2): a tap 0.05 s
    // after the last buffer lies 0.1 s of song time past it.
    EXPECT_NEAR(SVTransportArithmetic::getTapSongTime(3.0, 100.0, 100.05, 0.01, 0.02), 3.1, 1e-9);
    // A tap at the buffer's own time lies on it.
    EXPECT_NEAR(SVTransportArithmetic::getTapSongTime(3.0, 100.0, 100.0, 0.01, 0.01), 3.0, 1e-12);
    // Without a buffer length it stays on the buffer.
    EXPECT_EQ(SVTransportArithmetic::getTapSongTime(3.0, 100.0, 101.0, 0.0, 0.01), 3.0);
}

TEST(SVTransportArithmetic, PortamentoTimesCheckTheirItem)
{
    const struct {
        double seconds;
        int32_t item;
    } cases[] = { { 0.001, 0 }, { 0.0099, 0 }, { 0.01, 1 }, { 0.03, 1 }, { 0.0499, 1 }, { 0.05, 2 }, { 0.1, 2 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(SVTransportArithmetic::getPortamentoItemIndex(c.seconds), c.item);
    }
}

TEST(SVTransportArithmetic, KeysAskForTheirFrequencyRatioToC3)
{
    const struct {
        int32_t key;
        double ratio;
    } cases[] = { { 60, 1.0 }, { 72, 2.0 }, { 48, 0.5 }, { 67, 1.4983070768766815 }, { 0, 1.0 / 32.0 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_NEAR(SVTransportArithmetic::getFrequencyRatioForKey(c.key), c.ratio, 1e-12);
    }
}

} // namespace
