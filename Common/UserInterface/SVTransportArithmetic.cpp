#include "Common/UserInterface/SVTransportArithmetic.h"

#include "Common/Model/SVDetectionNumericRoutines.h"

#include <algorithm>
#include <cmath>

namespace {

// A cycle this short or shorter never wraps: it would wrap every buffer. The
// tolerance keeps a cycle of 0.01 s between two stored times (1.0 to 1.01
// differ by a little more in binary) from counting as longer.
constexpr double kShortestCycle = 0.01 + 1e-9;

// Jog events closer than this are one event seen twice.
constexpr double kShortestJogInterval = 0.01;
// After a pause this long the wheel starts slow again.
constexpr double kJogPause = 0.3;

void flushDenormal(double& value) noexcept
{
    if (std::fpclassify(value) == FP_SUBNORMAL)
        value = 0.0;
}

} // namespace

bool SVTransportArithmetic::crossesCycleEnd(double start, double increment, double cycleStart,
    double cycleStop) noexcept
{
    const double length = cycleStop - cycleStart;
    if (!(length > kShortestCycle))
        return false;
    // Half a buffer or more past the end the position was set there on
    // purpose: it plays on.
    return start > cycleStop - increment && start < cycleStop + increment / 2.0;
}

double SVTransportArithmetic::wrapIntoCycle(double start, double increment, double cycleStart,
    double cycleStop) noexcept
{
    if (!crossesCycleEnd(start, increment, cycleStart, cycleStop))
        return start;
    return start - (cycleStop - cycleStart);
}

double SVTransportArithmetic::stepScrub(ScrubState& state, double start, double target) noexcept
{
    state.smoothedTarget = 0.8 * state.smoothedTarget + 0.2 * target;
    double velocity = 0.05 * (state.smoothedTarget - start) + 0.95 * state.velocity;
    state.velocity = velocity;
    // A step that would reach or pass the target stops there instead of
    // swinging round it.
    if ((velocity > 0.0 && target <= start + velocity) || (velocity < 0.0 && start + velocity <= target)) {
        velocity = 0.0;
        state.velocity = 0.0;
        state.smoothedTarget = target;
    }
    flushDenormal(state.smoothedTarget);
    flushDenormal(state.velocity);
    return velocity;
}

int32_t SVTransportArithmetic::stepScrubTempo(ScrubState& state, double increment, double bufferSeconds,
    double tempoAtStart) noexcept
{
    const double rate = bufferSeconds > 0.0 ? increment / bufferSeconds : 0.0;
    if (std::fabs(rate - state.previousRate) < 0.001)
        state.rate = rate;
    state.previousRate = rate;
    state.rate = 0.99 * state.rate + 0.01 * rate;
    flushDenormal(state.rate);
    const double tempo = tempoAtStart * state.rate + 0.5;
    if (!std::isfinite(tempo) || tempo <= 0.0)
        return 0;
    return static_cast<int32_t>(std::min(tempo, 1.0e6));
}

double SVTransportArithmetic::getPlaybackRate(bool hasArrangement, bool playsOriginal, double playTempo,
    bool fastForward, bool fastRewind, double speedFactor) noexcept
{
    if (!hasArrangement || playsOriginal)
        return 1.0;
    double rate = playTempo;
    if (fastForward)
        rate *= 3.0;
    else if (fastRewind)
        rate *= -3.0;
    return rate * speedFactor;
}

SVTransportArithmetic::JogResult SVTransportArithmetic::stepJog(JogState& state, int32_t ticks, double eventTime,
    double scale, double* delta)
{
    // Without a positive scale or a real time the speed would be infinite or
    // no number, and the position with it.
    if (!(scale > 0.0) || !std::isfinite(scale) || !std::isfinite(eventTime))
        return JogResult::Invalid;
    float direction = ticks > 0 ? 1.0f : -1.0f;
    const double dt = eventTime - state.lastTime;
    if (dt < kShortestJogInterval)
        return JogResult::Ignored;
    if (dt > kJogPause)
        state.factor = 1.0;
    state.factor = 0.8 * state.factor + 0.2 * std::sqrt(std::min(std::fabs(static_cast<double>(ticks)), 20.0));
    state.lastTime = eventTime;
    double speed = state.factor / dt / scale;
    const double brake = std::sqrt(speed);
    if (speed < 0.2)
        state.count = 0;
    state.speeds[state.count % 3] = static_cast<float>(speed);
    state.directions[state.count % 3] = direction;
    ++state.count;
    if (state.count > 2) {
        speed = SVGetMedian(state.speeds, 3);
        direction = SVGetMedian(state.directions, 3);
    }
    const double acceleration = (state.factor / scale) * speed * speed;
    double weight = 1.0;
    if (brake >= 1.0)
        weight = brake - 1.0;
    else if (brake >= 0.5)
        weight = 1.0 / brake - 1.0;
    *delta = direction * (std::max(0.0, 1.0 - weight) * dt * brake + weight * acceleration);
    return JogResult::Moved;
}

double SVTransportArithmetic::getTapSongTime(double lastSongTime, double lastSystemTime, double tapSystemTime,
    double bufferSeconds, double increment) noexcept
{
    if (!(bufferSeconds > 0.0))
        return lastSongTime;
    return lastSongTime + (tapSystemTime - lastSystemTime) / bufferSeconds * increment;
}

int32_t SVTransportArithmetic::getPortamentoItemIndex(double seconds) noexcept
{
    if (seconds < 0.01)
        return 0;
    if (seconds < 0.05)
        return 1;
    return 2;
}

double SVTransportArithmetic::getFrequencyRatioForKey(int32_t key) noexcept
{
    return std::exp2((key - 60) / 12.0);
}
