#include "Common/Model/SVWaveSegmentNotes.h"

#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNFoundation/GNList.h"

#include <algorithm>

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
    _starts.resize(_notes.size());
    _ends.resize(_notes.size());
    for (int32_t i = 0; i < count; ++i)
        _starts[static_cast<size_t>(i)] = _notes[static_cast<size_t>(i)]->getStartInSourceWave();
    for (int32_t i = 0; i < count; ++i)
        _ends[static_cast<size_t>(i)]
            = i + 1 < count ? _starts[static_cast<size_t>(i) + 1] : _notes[static_cast<size_t>(i)]->getEndInSourceWave();
    if (!notes)
        return;
    for (int32_t i = 0; i < notes->getCount(); ++i) {
        const auto found = std::find(_notes.begin(), _notes.end(), notes->getObjectAtIndex(i));
        if (found == _notes.end())
            continue;
        const auto index = static_cast<int32_t>(found - _notes.begin());
        _first = _first < 0 ? index : std::min(_first, index);
        _last = std::max(_last, index);
    }
}

int32_t SVWaveSegmentNotes::startFrame(int32_t index) const
{
    return _segment->getFrameForTime(start(index));
}

int32_t SVWaveSegmentNotes::endFrame(int32_t index) const
{
    return _segment->getFrameForTime(end(index));
}
