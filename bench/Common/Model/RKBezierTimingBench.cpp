// The two hot paths of note timing, each next to plain cubic evaluations in
// the same program, timed in turns so that both see the same load:
// - one movePointByDelta (a joint moved with the points linked to it, and the
//   monotony test of the segment and its two neighbours) against the 63
//   evaluations that test makes, written out in the Bernstein form: at most 2x;
// - filling a wave segment's inverse time table (20 bent notes, 10 s, 4410
//   frames) against 2 evaluations per frame: at most 1x.
#include "Common/Model/RKBezierCurve.h"
#include "Common/Model/RKBezierSegment.h"
#include "Common/Model/SVBezierTimeHandle.h"
#include "Common/Model/SVBezierTimeModifier.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNFoundation/GNAutoreleasePool.h"
#include "GNFoundation/GNList.h"

#include "bench/support/InTurns.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using P = RKBezierPoint;

// Control points held by value, so that the timed peers read plain numbers and call no segment
// methods.
struct Cubic {
    P p0, p1, p2, p3;
};

// The textbook evaluation, with no cached coefficients.
inline P bernstein(const Cubic& c, double t)
{
    // The four weights add up to 1: at t = 0.5 they are 0.125, 0.375, 0.375 and 0.125.
    const double u = 1.0 - t;
    const double b0 = u * u * u;
    const double b1 = 3.0 * u * u * t;
    const double b2 = 3.0 * u * t * t;
    const double b3 = t * t * t;
    return { b0 * c.p0.x + b1 * c.p1.x + b2 * c.p2.x + b3 * c.p3.x,
        b0 * c.p0.y + b1 * c.p1.y + b2 * c.p2.y + b3 * c.p3.y };
}

Cubic cubicOf(RKBezierSegment* segment)
{
    return { segment->getStartPoint(), segment->getStartControlPoint(), segment->getEndControlPoint(),
        segment->getEndPoint() };
}

// Three bent segments in a curve.
RKBezierCurve* threeSegments()
{
    RKBezierCurve* curve = RKBezierCurve::create();
    const P joints[] = { { 0, 0 }, { 1, 0.8 }, { 2, 2.1 }, { 3, 3 } };
    for (int i = 0; i < 3; ++i) {
        RKBezierSegment* segment = RKBezierSegment::create();
        const P span = joints[i + 1] - joints[i];
        // The control points stay inside the span on both axes, so each segment rises and small
        // moves keep it rising. The first one gets (0.3, 0.08) and (0.8, 0.52) between (0, 0) and
        // (1, 0.8).
        segment->setPoints(joints[i], joints[i] + P { 0.3 * span.x, 0.1 * span.y },
            joints[i + 1] - P { 0.2 * span.x, 0.35 * span.y }, joints[i + 1]);
        segment->addToBezierCurve(curve);
    }
    return curve;
}

void movePointAgainstMonotonyEvaluations(benchmark::State& state)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    RKBezierCurve* curve = threeSegments();
    RKBezierSegment* middle = curve->getSegmentAtIndex(1);
    // Copied before the first move: the peer evaluates the starting shape throughout, whatever the
    // timed moves do to the curve.
    const Cubic cubics[3] = { cubicOf(curve->getSegmentAtIndex(0)), cubicOf(middle), cubicOf(curve->getSegmentAtIndex(2)) };
    constexpr int kCalls = 256;
    bool allMoved = true;
    int call = 0;
    const auto ours = [&] {
        // Steps up and down alternate, so the joint never drifts more than one step from its
        // place, however many calls are made.
        const double delta = (call++ & 1) ? -0.0001 : 0.0001;
        // One refused move clears the flag for good; it is read after the timing.
        allMoved &= middle->movePointByDelta(delta, delta, RKBezierSegment::StartPoint);
    };
    const auto peer = [&] {
        bool rising = true;
        for (const Cubic& cubic : cubics) {
            // One evaluation at the start and 20 in the loop make 21 per cubic, 63 for the three.
            P previous = bernstein(cubic, 0.0);
            double t = 0.0;
            for (int k = 0; k < 20; ++k) {
                t += 0.05;
                const P point = bernstein(cubic, t);
                // The result is gathered without leaving the loop early, so the peer does the same
                // number of evaluations on every call.
                rising &= point.x > previous.x && point.y > previous.y;
                previous = point;
            }
        }
        benchmark::DoNotOptimize(rising);
    };
    compareCallsInTurns(state, ours, peer, kCalls, 2.0);
    if (!allMoved)
        state.SkipWithError("a move was refused: the benchmark timed a rollback");
}

// A wave segment of 10 s at 441 frames per second whose 20 notes are bent
// and chained in its time modifier.
struct TimedSegment {
    SVWaveSegment* segment;
    // One cubic per note, in the order of the notes, for the peer to evaluate.
    std::vector<Cubic> cubics;
};

TimedSegment twentyBentNotes()
{
    constexpr int kNotes = 20;
    constexpr double kDuration = 10.0;
    TimedSegment timed { SVWaveSegment::create(), {} };
    SVSourceWave* wave = SVSourceWave::create();
    wave->setDetected(true);
    timed.segment->_setSourceWave(wave);
    timed.segment->_setTimeOffsetToSourceWaveAndDuration(0.0, kDuration, 0, 4410, 0.0, 0.0);
    // The fixed seed gives the same curves on every run, so results can be compared.
    std::mt19937 random(20);
    std::uniform_real_distribution<double> share(0.05, 0.45);
    std::vector<double> xs { 0.0 };
    std::vector<double> ys { 0.0 };
    for (int i = 1; i < kNotes; ++i) {
        // Inner joints leave the even 0.5 s grid by 0.01 to 0.09 s, later in x and earlier in y:
        // the first lies at x 0.51 to 0.59 and y 0.41 to 0.49. Neighbours stay at least 0.41 s
        // apart, so both lists rise.
        xs.push_back(kDuration * i / kNotes + share(random) * 0.2);
        ys.push_back(kDuration * i / kNotes - share(random) * 0.2);
    }
    // The last joint is exact on both axes, as the first is, so the notes fill the whole duration.
    xs.push_back(kDuration);
    ys.push_back(kDuration);
    for (int i = 0; i < kNotes; ++i) {
        SVMelodyNote* note = SVMelodyNote::create();
        RKBezierSegment* segment = note->getTimeHandle()->getBezierSegment();
        const P start { xs[i], ys[i] };
        const P span = P { xs[i + 1], ys[i + 1] } - start;
        // The first control point lies 5 to 45 % into the span and the second 55 to 95 %, on both
        // axes. Their order is thus kept and every curve rises in x and y.
        segment->setPoints(start, { start.x + share(random) * span.x, start.y + share(random) * span.y },
            { start.x + (1 - share(random)) * span.x, start.y + (1 - share(random)) * span.y }, start + span);
        timed.segment->_addNote(note);
        timed.cubics.push_back(cubicOf(segment));
    }
    // Comes after the loop, when every note is in the segment and has its final curve.
    timed.segment->getTimeModifier()->takeTimeHandlesOfNotes(timed.segment->getNotes());
    return timed;
}

void fillInverseTableAgainstTwoEvaluationsPerFrame(benchmark::State& state)
{
    GNOwned<GNAutoreleasePool> pool = GNAutoreleasePool::allocAndInit();
    TimedSegment timed = twentyBentNotes();
    SVBezierTimeModifier* modifier = timed.segment->getTimeModifier();
    GNList* notes = timed.segment->getNotes();
    const int32_t frames = timed.segment->getFrameCount();
    std::vector<double> peerTable(static_cast<size_t>(frames) + 1);
    // With 4410 frames this makes 8820 evaluations.
    const int evaluations = 2 * frames;
    const auto cubicCount = static_cast<int>(timed.cubics.size());
    const auto ours = [&] {
        int32_t first = 0;
        int32_t last = 0;
        modifier->fillInverseTimeTable(notes, &first, &last);
        benchmark::DoNotOptimize(last);
    };
    const auto peer = [&] {
        for (int k = 0; k < evaluations; ++k) {
            // Spreads the evaluations evenly over the cubics: the whole part picks the cubic, the
            // rest is its t. With 8820 evaluations and 20 cubics, k = 441 gives 1.0, the start of
            // the second cubic.
            const double position = static_cast<double>(k) * cubicCount / evaluations;
            // Keeps the index on the last cubic should rounding ever bring the position up to the
            // count.
            const int index = std::min(static_cast<int>(position), cubicCount - 1);
            const P point = bernstein(timed.cubics[static_cast<size_t>(index)], position - index);
            // Two successive evaluations write the same entry, so the peer also stores into a
            // table of the frames' size.
            peerTable[static_cast<size_t>(k / 2)] = point.x * 0.1;
        }
        // Publishing the pointer and clobbering memory force the stores to happen; otherwise the
        // compiler could drop the loop, as nothing reads the table.
        benchmark::DoNotOptimize(peerTable.data());
        benchmark::ClobberMemory();
    };
    // One call already fills a whole table, so a single call per turn is enough here.
    compareCallsInTurns(state, ours, peer, 1, 1.0);
    state.counters["frames"] = frames;
}

} // namespace

// The fixed iteration counts keep the library from choosing its own number by elapsed time.
BENCHMARK(movePointAgainstMonotonyEvaluations)->Iterations(2001)->Unit(benchmark::kMicrosecond);
BENCHMARK(fillInverseTableAgainstTwoEvaluationsPerFrame)->Iterations(1001)->Unit(benchmark::kMicrosecond);
