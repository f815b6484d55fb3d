/*
 * Averages a segment's source curve over a span of play time. Construction brings the segment's
 * time table up to date, and play times are then converted through it into source frames, whose
 * energies are averaged. The end frame of each mean is kept in one variable shared by all readers,
 * so continued calls depend on call order.
 */
#include "Common/Model/SVWaveSegmentCurveReader.h"

#include "Common/Model/SVData.h"
#include "Common/Model/SVWaveSegment.h"

#include <algorithm>

namespace {

// Where the last mean ended, shared by every segment and reader.
int32_t gLastAverageEndFrame = 0;

} // namespace

SVData* SVWaveSegmentCurveReader::prepareTimeTable(SVWaveSegment* segment)
{
    if (segment->getFrameCount() <= 0)
        return nullptr;
    segment->updateAmplitudeData();
    // Converting a time brings the table and the play times up to date.
    segment->getSourceFrameForTime(0.0);
    SVData* table = segment->getPlayData(SVWaveSegment::TimeTable);
    return table && table->isValid() ? table : nullptr;
}

int32_t SVWaveSegmentCurveReader::getSourceFrameInTable(const SVWaveSegment* segment, const double* table,
    double playTime)
{
    const int32_t frames = segment->getFrameCount();
    const double position
        = (playTime - segment->getPlayStartTimeOfTable()) * segment->getTimeRatio() * segment->getFrameRate() + 0.5;
    // Adding 0.5 and truncating rounds to the nearest entry; capping at 2.0e9 first keeps the cast
    // within int32_t. Index `frames` itself can be read, so the table needs frames + 1 entries.
    const int32_t j = position > 0.0 ? std::min(static_cast<int32_t>(std::min(position, 2.0e9)), frames) : 0;
    // Entries are fractions of the duration: 0.25 with 4 s at 100 frames per second gives 100.5,
    // so frame 100.
    const double frame = table[j] * segment->getDuration() * segment->getSourceFrameRate() + 0.5;
    return frame > 0.0 ? std::min(static_cast<int32_t>(std::min(frame, 2.0e9)), frames) : 0;
}

SVWaveSegmentCurveReader::SVWaveSegmentCurveReader(SVWaveSegment* segment)
    : _segment(segment)
    , _frameCount(segment->getFrameCount())
    , _timeTable(prepareTimeTable(segment))
    , _amplitude(_frameCount > 0 ? segment->getPlayData(SVWaveSegment::AmplitudeCurve) : nullptr)
    , _source(segment)
{
}

int32_t SVWaveSegmentCurveReader::getSourceFrameForTime(double playTime) const
{
    // Without a table to convert through every time reads the first frame.
    return _timeTable.get() ? getSourceFrameInTable(_segment, _timeTable.get(), playTime) : 0;
}

float SVWaveSegmentCurveReader::getAverageSourceCurveValue(bool continueFromLast, bool weighted, double startTime,
    double endTime)
{
    if (_frameCount <= 0)
        return 0.0f;
    const int32_t start = continueFromLast ? gLastAverageEndFrame : getSourceFrameForTime(startTime);
    const int32_t end = getSourceFrameForTime(endTime);
    gLastAverageEndFrame = end;
    // A continued start may come from a longer segment, hence the clamp.
    const int32_t first = std::clamp(start, 0, _frameCount);
    const int64_t amplitudes = _amplitude.count();
    double sum = 0.0;
    int32_t summed = 0;
    // The start frame always counts, also when the range is empty.
    for (int32_t k = first; k == first || k < std::min(end, _frameCount + 1); ++k) {
        const float energy = _source.energy(k);
        // Frames past the amplitude curve count unweighted.
        sum += weighted && amplitudes > k ? energy * _amplitude[k] : energy;
        ++summed;
    }
    // Divides by the frame count, not the weights: energies 2 and 4 weighted 0.5 and 1 give 2.5.
    return static_cast<float>(sum / std::max(summed, 1));
}
