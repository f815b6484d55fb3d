/*
 * Copies the segment's note pointers and finds the index range that a given list of notes covers.
 * No start is read until it is needed: start() keeps what it reads, and end(), the frame methods
 * and the bisection in indexOf() go through it. The notes are not retained and a start once read
 * is not read again, so an object serves for one calculation and must not be kept across an edit.
 */
#include "Common/Model/SVWaveSegmentNotes.h"

#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNFoundation/GNList.h"

#include <algorithm>
#include <cmath>
#include <limits>

SVWaveSegmentNotes::SVWaveSegmentNotes(SVWaveSegment* segment, GNList* notes)
    : _segment(segment)
{
    SVSourceWave* wave = segment->getSourceWave();
    _analysed = wave && wave->isDetected() && segment->getFrameCount() > 0;
    GNList* all = segment->getNotes();
    const int32_t count = all->getCount();
    _notes.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        _notes.push_back(static_cast<SVMelodyNote*>(all->getObjectAtIndex(i)));
    _starts.assign(_notes.size(), std::numeric_limits<double>::quiet_NaN());
    if (!notes)
        return;
    for (int32_t i = 0; i < notes->getCount(); ++i) {
        const int32_t index = indexOf(static_cast<SVMelodyNote*>(notes->getObjectAtIndex(i)));
        if (index < 0)
            continue;
        // The range starts at -1, which a plain minimum would keep. Given notes 5 and 2, it
        // becomes 2 to 5 and takes in 3 and 4 as well.
        _first = _first < 0 ? index : std::min(_first, index);
        _last = std::max(_last, index);
    }
}

double SVWaveSegmentNotes::start(int32_t index) const
{
    double& start = _starts[static_cast<size_t>(index)];
    if (std::isnan(start))
        start = _notes[static_cast<size_t>(index)]->getStartInSourceWave();
    return start;
}

double SVWaveSegmentNotes::end(int32_t index) const
{
    // The last note has no follower to take the end from, so it is asked itself.
    return index + 1 < count() ? start(index + 1) : _notes[static_cast<size_t>(index)]->getEndInSourceWave();
}

int32_t SVWaveSegmentNotes::indexOf(SVMelodyNote* given) const
{
    // The notes follow one another through the source: the given one is
    // looked for among those starting where it starts, found by bisection;
    // a list out of that order is searched through.
    if (!given)
        return -1;
    const double at = given->getStartInSourceWave();
    int32_t low = 0;
    int32_t high = count();
    // Ends at the first note that does not start before the given one.
    while (low < high) {
        const int32_t middle = low + (high - low) / 2;
        if (start(middle) < at)
            low = middle + 1;
        else
            high = middle;
    }
    for (int32_t i = low; i < count() && start(i) == at; ++i)
        if (_notes[static_cast<size_t>(i)] == given)
            return i;
    const auto found = std::find(_notes.begin(), _notes.end(), given);
    return found == _notes.end() ? -1 : static_cast<int32_t>(found - _notes.begin());
}

int32_t SVWaveSegmentNotes::startFrame(int32_t index) const
{
    return _segment->getFrameForTime(start(index));
}

int32_t SVWaveSegmentNotes::endFrame(int32_t index) const
{
    return _segment->getFrameForTime(end(index));
}
