// The melody view's arithmetic of sound files dragged onto it: which of the
// file's notes a dragged time range takes, where the first of them lies off
// the snap grid, and where a bar starts in the file's own signatures. Every
// number here comes from the dragged file, so none of it may loop, divide
// by zero or grow without bound on a damaged one.
#include "Common/UserInterface/SVDazuView.h"

#include "Common/Model/RKPosValue2.h"
#include "Common/Model/SVRawNote.h"
#include "GNFoundation/GNList.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

namespace {

// A bar of the entry's signature in quarter notes; 0 for a signature that
// makes no bar.
double barQuartersOf(GNObject* entry)
{
    auto* signature = dynamic_cast<RKPosValue2*>(entry);
    if (!signature)
        return 0;
    const double numerator = std::trunc(signature->getValue());
    const double denominator = std::trunc(signature->getValue2());
    if (!std::isfinite(numerator) || !std::isfinite(denominator) || numerator <= 0 || denominator <= 0)
        return 0;
    return numerator * 4 / denominator;
}

} // namespace

double SVDazuView::getBarStartInQuarters(double position, GNList* timeSignatures)
{
    const int32_t count = timeSignatures ? timeSignatures->getCount() : 0;
    if (count == 0 || !std::isfinite(position))
        return position;
    for (int32_t i = 0; i < count; ++i) {
        auto* entry = dynamic_cast<RKPosValue2*>(timeSignatures->getObjectAtIndex(i));
        const double bar = barQuartersOf(entry);
        if (!(bar > 0) || !std::isfinite(bar) || !std::isfinite(entry->getPosition()))
            return position;
    }
    // Bars are counted a stretch of one signature at a time, so that the
    // work grows with the list, never with the position.
    double start = 0;
    double bar = barQuartersOf(timeSignatures->getObjectAtIndex(0));
    for (int32_t next = 1;; ++next) {
        const bool last = next >= count;
        const double change = last ? std::numeric_limits<double>::infinity()
                                   : static_cast<RKPosValue2*>(timeSignatures->getObjectAtIndex(next))->getPosition();
        // The first bar start at or after the change, where its signature
        // takes over.
        const double bars = change > start ? std::ceil((change - start) / bar) : 0;
        const double switchAt = start + bars * bar;
        if (last || position < switchAt) {
            if (position < start)
                return start;
            const double barStart = start + std::floor((position - start) / bar) * bar;
            // Bars too long to count in give no bar start but the position.
            // So does a start the rounding put past the position: the
            // position then lies on that bar line as near as numbers there
            // tell (at a huge position a bar is shorter than their step).
            return std::isfinite(barStart) && barStart <= position ? barStart : position;
        }
        start = switchAt;
        bar = barQuartersOf(timeSignatures->getObjectAtIndex(next));
    }
}

SVDazuView::DragOffsets SVDazuView::getDragOffsets(double firstQuarters, double firstSeconds, int32_t snap,
    int32_t barQuanta, double barStartQuarters, double fileTempo)
{
    DragOffsets offsets {};
    if (!std::isfinite(firstQuarters) || std::fabs(firstQuarters) * kQuantaPerQuarter > 1e9)
        return offsets;
    const int64_t c = std::llround(firstQuarters * kQuantaPerQuarter);
    int64_t grid = 0;
    int64_t size = snap;
    if (snap == -1) {
        // A bar start as far off as no position lies answers no grid.
        if (!std::isfinite(barStartQuarters) || std::fabs(barStartQuarters) * kQuantaPerQuarter > 1e9)
            return offsets;
        grid = std::llround(barStartQuarters * kQuantaPerQuarter);
        size = barQuanta;
    } else if (snap > 0) {
        grid = size * (c / size);
    }
    // No grid (a snap of 0, a bar of no length): nothing to be off from.
    if (size <= 0)
        return offsets;
    // Within one grid step of the grid point, even when the bar start
    // given lies bars away.
    int64_t offset = (c - grid) % size;
    if (offset > size / 2)
        offset -= size;
    offsets.quanta = static_cast<int32_t>(std::clamp<int64_t>(offset, INT32_MIN, INT32_MAX));
    // A tempo too small to divide by (or a file time far out) gives no
    // offset rather than an endless one.
    if (fileTempo > 0 && std::isfinite(firstSeconds)) {
        const double seconds = firstSeconds - firstQuarters * 60 / fileTempo;
        if (std::isfinite(seconds))
            offsets.seconds = seconds;
    }
    return offsets;
}

GNList* SVDazuView::getDraggedNotes(GNList* notes, double rangeStart, double rangeLength, double timeOffset)
{
    GNList* dragged = GNList::create();
    const int32_t count = notes ? notes->getCount() : 0;
    const bool whole = !(rangeLength >= kLeastDraggedRange) || !std::isfinite(rangeStart) || !std::isfinite(timeOffset);
    const double rs = rangeStart - timeOffset;
    const double re = rs + rangeLength;
    for (int32_t i = 0; i < count; ++i) {
        auto* note = dynamic_cast<SVRawNote*>(notes->getObjectAtIndex(i));
        if (!note)
            continue;
        const double ns = note->getStartSeconds();
        const double ne = ns + note->getLengthSeconds();
        // Inside the range; or enclosing it while twice as long at most; or
        // mostly on the range's side of its start or its end.
        const bool taken = whole || (ns >= rs && ne <= re) || (ns <= rs && ne >= re && (ne - ns) * 0.5 < re - rs)
            || (ns < rs && ne > rs && ne <= re && rs - ns < ne - rs) || (ns >= rs && ns < re && ne > re && re - ns > ne - re);
        if (taken)
            dragged->addObject(note);
    }
    return dragged;
}
