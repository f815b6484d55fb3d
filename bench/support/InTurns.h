#pragma once

#include "bench/support/BenchLimits.h"
#include "bench/support/Timing.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// For benchmarks that time our code and its peer in turns, so that both see
// the same load of the machine.

// Reports ours / theirs under the name and fails the benchmark with the
// message when it passes the limit; the program then ends with exit code 1.
inline void reportRatio(benchmark::State& state, const char* name, double ours, double theirs, double limit,
    const char* message)
{
    const double ratio = ours / theirs;
    state.counters[name] = ratio;
    if (ratio > limit) {
        // The counters are not shown for a failed benchmark: the figures go
        // with the message.
        static thread_local std::string text;
        text = std::string(message) + " (" + name + " " + std::to_string(ratio) + ": " + std::to_string(ours)
            + " against " + std::to_string(theirs) + ")";
        state.SkipWithError(text.c_str());
        noteRatioLimitExceeded();
    }
}

// The fewest turns a comparison judges by.
constexpr size_t kMinimumTurns = 31;
// Turns timed first and left out: caches, branch predictors and the
// processor's clock settle on the work in them.
constexpr size_t kWarmUpTurns = 3;

// The times of ours and of the peer turn by turn, each turn timing both
// back to back, so that both see the same load of the machine. A time slice
// another program takes, or a change of the processor's clock, lands in one
// turn and moves that turn's ratio only: the median of the ratios of the
// turns judges, where the medians of either side, taken apart, could come
// from a busy stretch on one side and a quiet one on the other.
class TurnRatios {
public:
    explicit TurnRatios(size_t warmUpTurns = kWarmUpTurns)
        : _warmUpTurns(warmUpTurns)
    {
    }

    void add(double ours, double peer)
    {
        if (_skipped < _warmUpTurns) {
            ++_skipped;
            return;
        }
        _ours.push_back(ours);
        _peer.push_back(peer);
        _ratios.push_back(ours / peer);
    }
    size_t count() const { return _ratios.size(); }

    // The median of the turns' ratios, and the quartiles that show how far
    // they spread.
    double medianRatio() const { return percentile(_ratios, 0.5); }
    double lowerQuartileRatio() const { return percentile(_ratios, 0.25); }
    double upperQuartileRatio() const { return percentile(_ratios, 0.75); }
    double oursMedian() const { return percentile(_ours, 0.5); }
    double peerMedian() const { return percentile(_peer, 0.5); }

private:
    static double percentile(std::vector<double> samples, double fraction)
    {
        return samples.empty() ? 0.0 : percentileOf(samples, fraction);
    }

    size_t _warmUpTurns;
    size_t _skipped = 0;
    std::vector<double> _ours;
    std::vector<double> _peer;
    std::vector<double> _ratios;
};

// Reports the median ratio of the turns under the name, the quartiles of
// the ratios and each side's median, and fails the benchmark with the
// message when the median ratio passes the limit; the program then ends
// with exit code 1.
inline void reportTurnRatios(benchmark::State& state, const char* name, const TurnRatios& turns, double limit,
    const char* message)
{
    const std::string prefix(name);
    state.counters[prefix + "_q1"] = turns.lowerQuartileRatio();
    state.counters[prefix + "_q3"] = turns.upperQuartileRatio();
    const double ratio = turns.medianRatio();
    state.counters[name] = ratio;
    if (ratio > limit) {
        static thread_local std::string text;
        text = std::string(message) + " (" + name + ", median of " + std::to_string(turns.count())
            + " turns' ratios, " + std::to_string(ratio) + " > " + std::to_string(limit) + "; quartiles "
            + std::to_string(turns.lowerQuartileRatio()) + " to " + std::to_string(turns.upperQuartileRatio())
            + "; medians " + std::to_string(turns.oursMedian()) + " against " + std::to_string(turns.peerMedian())
            + ")";
        state.SkipWithError(text.c_str());
        noteRatioLimitExceeded();
    }
}

// How a turn orders the two sides. Alternating: one of each, every other
// turn the peer first; the sides then run ours, peer, peer, ours, ours, …,
// so that the side a turn times first follows its own work and the second
// follows the other side's. Where one side's work leaves the caches cold for
// the other (data that outgrow the processor's own cache), the turns'
// ratios fall into two groups, one per order, and their median swings
// between them from run to run. BothOrders: each turn runs ours, peer,
// peer, ours and times each side by the mean of its two runs, so that every
// turn holds each side once after itself and once after the other.
enum class TurnOrder { Alternating, BothOrders };

// Takes turns of ours and the peer, each a callable that does its work and
// answers the time it took, in the order given: the first kWarmUpTurns
// turns warm up, then one turn per iteration of the benchmark.
template <typename Ours, typename Peer>
class AlternatingTurns {
public:
    AlternatingTurns(Ours ours, Peer peer, TurnOrder order = TurnOrder::Alternating)
        : _ours(std::move(ours))
        , _peer(std::move(peer))
        , _order(order)
    {
    }

    void takeTurn()
    {
        if (_order == TurnOrder::BothOrders) {
            const double oursFirst = _ours();
            const double peerAfterOurs = _peer();
            const double peerAfterItself = _peer();
            const double oursAfterPeer = _ours();
            _turns.add((oursFirst + oursAfterPeer) / 2, (peerAfterOurs + peerAfterItself) / 2);
        } else if (_oursFirst) {
            const double ours = _ours();
            _turns.add(ours, _peer());
        } else {
            const double peer = _peer();
            _turns.add(_ours(), peer);
        }
        _oursFirst = !_oursFirst;
    }

    const TurnRatios& run(benchmark::State& state)
    {
        for (size_t turn = 0; turn < kWarmUpTurns; ++turn)
            takeTurn();
        for (auto _ : state)
            takeTurn();
        return _turns;
    }

    const TurnRatios& turns() const { return _turns; }

private:
    Ours _ours;
    Peer _peer;
    TurnOrder _order;
    TurnRatios _turns;
    bool _oursFirst = true;
};

// What a comparison in turns times each side by: the steady clock, or the
// processor time the process used (processorMilliseconds), which leaves out
// the time slices other programs take on a busy machine. Processor time
// suits turns of a millisecond and more.
enum class TurnClock { Wall, Processor };

// Times `calls` calls of `ours` and as many of `peer` in every iteration,
// back to back, and holds the median of the turns' ratios to the limit;
// both sides' medians go into the counters as nanoseconds per buffer, on
// the clock the comparison is made by. Both sides are warmed up first and
// take turns at going first: the framework's first trial run has a single
// iteration, and the side timed first on cold caches would otherwise decide
// it (a limit passed there ends the benchmark). `calls` is at least 1. With
// the processor clock the median wall time of ours goes into the counters
// too ("ours_wall_ns_per_buffer"), for limits on the time a user waits.
// The order sets how each turn runs the two sides (see TurnOrder).
inline void compareCallsInTurns(benchmark::State& state, const std::function<void()>& ours,
    const std::function<void()>& peer, int calls, double limit, TurnClock clock = TurnClock::Wall,
    TurnOrder order = TurnOrder::Alternating)
{
    using Clock = std::chrono::steady_clock;
    std::vector<double> oursWall;
    const auto timePerCall = [calls, clock](const std::function<void()>& work, std::vector<double>* wall) {
        const double processorStart = clock == TurnClock::Processor ? processorMilliseconds() : 0.0;
        const auto start = Clock::now();
        for (int b = 0; b < calls; ++b)
            work();
        const double wallTime = std::chrono::duration<double, std::nano>(Clock::now() - start).count() / calls;
        if (wall)
            wall->push_back(wallTime);
        if (clock == TurnClock::Wall)
            return wallTime;
        return (processorMilliseconds() - processorStart) * 1e6 / calls;
    };
    AlternatingTurns inTurns([&] { return timePerCall(ours, &oursWall); }, [&] { return timePerCall(peer, nullptr); },
        order);
    const TurnRatios& turns = inTurns.run(state);
    // A median of a handful of samples is one interrupted sample away from
    // a wrong verdict: short trials take more turns outside the framework's
    // count.
    if (turns.count() == 0)
        return;
    while (turns.count() < kMinimumTurns)
        inTurns.takeTurn();
    state.counters["ours_ns_per_buffer"] = turns.oursMedian();
    state.counters["peer_ns_per_buffer"] = turns.peerMedian();
    if (clock == TurnClock::Processor)
        state.counters["ours_wall_ns_per_buffer"] = percentileOf(oursWall, 0.5);
    state.counters["ratio_q1"] = turns.lowerQuartileRatio();
    state.counters["ratio_q3"] = turns.upperQuartileRatio();
    checkRatioLimit(state, turns.medianRatio(), limit);
}
