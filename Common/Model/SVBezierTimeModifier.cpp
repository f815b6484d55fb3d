#include "Common/Model/SVBezierTimeModifier.h"

#include "Common/Model/RKBezierSegment.h"
#include "Common/Model/SVBezierTimeHandle.h"
#include "Common/Model/SVData.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNFoundation/GNList.h"

#include <algorithm>
#include <cmath>
#include <limits>

GN_DEFINE_CLASS(SVBezierTimeModifier, RKBezierCurve) { }

namespace {

// The offset's parameter is searched to this source-time tolerance, with at
// most this many refinements.
constexpr double kOffsetTolerance = 0.00001;
constexpr int32_t kOffsetRefinements = 31;
// The whole-range sweep starts this far in parameter before the offset.
constexpr double kSweepLead = 0.001;
// Samples per frame of a segment's play-time extent.
constexpr double kSamplesPerFrame = 1.5;
// Two samples closer than this in frames fill no entry.
constexpr double kMinimumFrameStep = 0.000001;
// The sweep samples its segments at most this many times per frame of the
// stretch in all: a phrase's notes play far within this many times the
// stretch's own duration, so only a damaged curve (a handle thrown to an
// absurd play time) reaches it, and its work stays bounded.
constexpr double kMaximumSweepExtent = 1024.0;

RKBezierSegment* segmentOfNote(GNObject* note)
{
    auto* melodyNote = dynamic_cast<SVMelodyNote*>(note);
    SVBezierTimeHandle* handle = melodyNote ? melodyNote->getTimeHandle() : nullptr;
    return handle ? handle->getBezierSegment() : nullptr;
}

// Truncated toward zero, kept where a 64-bit index holds it.
int64_t truncatedFrame(double position)
{
    constexpr double kLimit = 1.0e15;
    if (!(position > -kLimit))
        return static_cast<int64_t>(-kLimit);
    if (position > kLimit)
        return static_cast<int64_t>(kLimit);
    return static_cast<int64_t>(position);
}

// One span of the sweep: a segment of the curve, or a straight lead-in or
// lead-out beyond its ends, which lives only for one fill and belongs to no
// curve.
struct SweepSpan {
    RKBezierSegment* segment = nullptr;
    RKBezierPolynomial leadPolynomial;
    RKBezierPoint start;
    RKBezierPoint end;

    static SweepSpan of(RKBezierSegment* segment)
    {
        return { segment, {}, segment->getStartPoint(), segment->getEndPoint() };
    }
    static SweepSpan lead(RKBezierPoint start, RKBezierPoint startControl, RKBezierPoint endControl,
        RKBezierPoint end)
    {
        return { nullptr, RKBezierPolynomial::through(start, startControl, endControl, end), start, end };
    }
    RKBezierPolynomial polynomial() const { return segment ? segment->getPolynomial() : leadPolynomial; }
    RKBezierPoint pointAt(double t) const { return segment ? segment->getPointAtParameter(t) : leadPolynomial.at(t); }
    // The samples the span gets at 1.5 per frame of its play-time extent
    // (none for an extent without width or of no number), at most the
    // sweep's budget.
    double samples(double perSecond, int32_t frameCount, double budget) const
    {
        const double count = std::trunc((end.x - start.x) * perSecond * frameCount * kSamplesPerFrame);
        return count > 0.0 ? std::min(count, budget) : 0.0;
    }
};

// Source time straight through to play time: entry i is i / N.
void fillIdentity(double* entries, int32_t frameCount)
{
    const double step = 1.0 / frameCount;
    for (int32_t i = 0; i <= frameCount; ++i)
        entries[i] = i * step;
}

} // namespace

void SVBezierTimeModifier::attachToSegment(SVWaveSegment* segment)
{
    _waveSegment = segment;
    resetToIdentity(segment ? segment->getDuration() : 0.0);
}

SVBezierTimeModifier* SVBezierTimeModifier::takeTimeHandlesOfNotes(GNList* notes)
{
    if (!notes || notes->getCount() == 0)
        return nullptr;
    auto* firstNote = dynamic_cast<SVMelodyNote*>(notes->getObjectAtIndex(0));
    if (!firstNote || !firstNote->getWaveSegment())
        return nullptr;
    _waveSegment = firstNote->getWaveSegment();
    removeAllSegments();
    for (int32_t i = 0; i < notes->getCount(); ++i) {
        if (RKBezierSegment* segment = segmentOfNote(notes->getObjectAtIndex(i)))
            segment->addToBezierCurve(this);
    }
    for (int32_t i = getSegmentCount() - 1; i >= 0; --i)
        getSegmentAtIndex(i)->computeCoefficients();
    return this;
}

void SVBezierTimeModifier::fillInverseTimeTable(GNList* notes, int32_t* firstIndex, int32_t* lastIndex)
{
    int32_t first = 0;
    int32_t last = 0;
    auto report = [&] {
        if (firstIndex)
            *firstIndex = first;
        if (lastIndex)
            *lastIndex = last;
    };
    SVWaveSegment* owner = _waveSegment.get();
    if (!notes || notes->getCount() == 0 || !owner) {
        report();
        return;
    }
    const double duration = owner->getDuration();
    const int32_t frameCount = owner->getFrameCount();
    const double offset = owner->getTimeOffsetToSourceWave();
    last = frameCount;
    SVData* table = owner->getInverseTimeTable();
    // A stretch without frames or length has no table to fill.
    if (!table || frameCount <= 0 || !(duration > 0.0)
        || table->getLength() < static_cast<int64_t>(frameCount + 1) * static_cast<int64_t>(sizeof(double))) {
        report();
        return;
    }
    table->lock();
    auto* entries = static_cast<double*>(table->bytes());
    if (!entries) {
        table->unlock();
        report();
        return;
    }

    // The notes and their two neighbours, as the sweep works over them.
    GNObject* const firstOfNotes = notes->getFirstObject();
    GNObject* const lastOfNotes = notes->getLastObject();
    auto* firstNote = dynamic_cast<SVNote*>(firstOfNotes);
    SVNote* const before = firstNote ? firstNote->getPreviousNoteInWaveSegment() : nullptr;
    auto* lastNote = dynamic_cast<SVNote*>(lastOfNotes);
    SVNote* const after = lastNote ? lastNote->getNextNoteInWaveSegment() : nullptr;
    GNObject* const firstWorked = before ? before : firstOfNotes;
    GNObject* const lastWorked = after ? after : lastOfNotes;

    SVSourceWave* wave = owner->getSourceWave();
    if (!wave || !wave->isDetected() || getSegmentCount() == 0) {
        fillIdentity(entries, frameCount);
        table->unlock();
        report();
        return;
    }

    firstNote = dynamic_cast<SVNote*>(firstWorked);
    lastNote = dynamic_cast<SVNote*>(lastWorked);
    bool wholeRange = !firstNote || !firstNote->getPreviousNoteInWaveSegment() || !lastNote
        || !lastNote->getNextNoteInWaveSegment();
    // A note whose segment is not in this curve leaves nowhere to start or
    // end the sweep: the whole range is filled from the curve instead.
    auto inThisCurve = [this](GNObject* note) {
        RKBezierSegment* segment = segmentOfNote(note);
        return segment && segment->getContainingBezierCurve() == this;
    };
    wholeRange = wholeRange || (before && !inThisCurve(before));
    for (int32_t i = 0; i < notes->getCount() && !wholeRange; ++i)
        wholeRange = !inThisCurve(notes->getObjectAtIndex(i));
    wholeRange = wholeRange || (after && !inThisCurve(after));

    // Lead-in and lead-out: straight on from the ends of the curve, with the
    // end arms mirrored, so that the sweep can start before the first joint
    // and run past the last. The sweep's spans are the lead-in (span 0),
    // the curve's segments and the lead-out (the last span).
    const double third = 2.0 * duration / 3.0;
    const int32_t segmentCount = getSegmentCount();
    RKBezierSegment* head = getSegmentAtIndex(0);
    const RKBezierPoint start = head->getStartPoint();
    const RKBezierPoint startControl = head->getStartControlPoint();
    const SweepSpan leadIn = SweepSpan::lead({ start.x - duration, start.y - duration },
        { start.x - third, start.y - third }, start * 2.0 - startControl, start);
    RKBezierSegment* tail = getSegmentAtIndex(segmentCount - 1);
    const RKBezierPoint end = tail->getEndPoint();
    const RKBezierPoint endControl = tail->getEndControlPoint();
    const SweepSpan leadOut = SweepSpan::lead(end, end * 2.0 - endControl, { end.x + third, end.y + third },
        { end.x + duration, end.y + duration });
    const int32_t spanCount = segmentCount + 2;
    auto spanAt = [&](int32_t index) {
        if (index == 0)
            return leadIn;
        if (index == spanCount - 1)
            return leadOut;
        return SweepSpan::of(getSegmentAtIndex(index - 1));
    };

    // The play time x0 of the stretch's first frame.
    int32_t offsetIndex = spanCount - 1;
    for (int32_t i = 0; i < spanCount; ++i) {
        const SweepSpan span = spanAt(i);
        if (span.start.y < offset && span.end.y >= offset) {
            offsetIndex = i;
            break;
        }
    }
    const SweepSpan offsetSpan = spanAt(offsetIndex);
    double t = 0.5;
    double step = 0.5;
    RKBezierPoint point = offsetSpan.pointAt(t);
    for (int32_t refinement = 0;
         refinement < kOffsetRefinements && !(std::fabs(point.y - offset) < kOffsetTolerance); ++refinement) {
        step *= 0.5;
        t += offset > point.y ? step : -step;
        point = offsetSpan.pointAt(t);
    }
    const double x0 = point.x;

    const double perSecond = 1.0 / duration;
    int32_t sweepStart = 0;
    int32_t sweepEnd = 0;
    int64_t i = 0;
    double a = 0.0;
    double v = 0.0;
    if (wholeRange) {
        sweepStart = offsetIndex;
        sweepEnd = spanCount - 1;
        t = std::max(t - kSweepLead, 0.0);
        i = -1;
    } else {
        RKBezierSegment* startSegment = segmentOfNote(firstWorked);
        sweepStart = bezierSegments()->getIndexOfObjectIdenticalTo(startSegment) + 1;
        sweepEnd = bezierSegments()->getIndexOfObjectIdenticalTo(segmentOfNote(lastWorked)) + 1;
        t = 0.0;
        const RKBezierPoint begin = startSegment->getPointAtParameter(0.0);
        a = (begin.y - offset) * frameCount / duration;
        i = truncatedFrame(a);
        first = static_cast<int32_t>(std::clamp<int64_t>(i + 1, 0, frameCount));
        v = (begin.x - x0) / duration;
    }

    // A curve wider in play time than the budget allows shares it among its
    // segments in proportion to their widths.
    const double budget = kMaximumSweepExtent * kSamplesPerFrame * (frameCount + 1.0);
    double sweepSamples = 0.0;
    for (int32_t index = sweepStart; index <= sweepEnd; ++index)
        sweepSamples += spanAt(index).samples(perSecond, frameCount, budget);
    const double share = sweepSamples > budget ? budget / sweepSamples : 1.0;

    for (int32_t index = sweepStart; index <= sweepEnd && i <= frameCount; ++index) {
        const SweepSpan span = spanAt(index);
        const RKBezierPolynomial polynomial = span.polynomial();
        const double steps = std::trunc(span.samples(perSecond, frameCount, budget) * share);
        // A segment narrower than 1/1.5 frame is evaluated once: dt is infinite.
        const double dt = steps > 0.0 ? 1.0 / steps : std::numeric_limits<double>::infinity();
        while (t < 1.0 && i <= frameCount) {
            const RKBezierPoint sample = polynomial.at(t);
            t += dt;
            const double nextA = (sample.y - offset) * perSecond * frameCount;
            const double nextV = perSecond * (sample.x - x0);
            const int64_t reached = truncatedFrame(nextA);
            if (i < reached && nextA - a > kMinimumFrameStep) {
                // Linear between the two samples.
                const double slope = (nextV - v) / (nextA - a);
                const int64_t lastEntry = std::min<int64_t>(reached, frameCount);
                while (i < lastEntry) {
                    ++i;
                    entries[i] = v + slope * (static_cast<double>(i) - a);
                }
                if (reached > frameCount)
                    i = frameCount + 1;
            }
            a = nextA;
            v = nextV;
        }
        t = 0.0;
    }

    if (wholeRange) {
        first = 0;
        last = frameCount;
    } else {
        last = static_cast<int32_t>(std::clamp<int64_t>(i, 0, frameCount));
    }
    table->unlock();
    report();
}
