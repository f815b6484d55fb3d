#pragma once

#include "Common/Model/SVLockedValues.h"
#include "Common/Model/SVWaveSegmentSourceCurves.h"

#include <cstdint>

class SVData;
class SVWaveSegment;

// A wave segment's mean source energy taken for many time ranges in a row:
// the amplitude curve and the time table are brought up to date, and they
// and the source curves locked, once for the reader's life instead of once
// per range, which cost more than the means themselves for short ranges.
// The segment's notes and play data must not change while a reader lives.
// User-interface thread.
class SVWaveSegmentCurveReader {
public:
    explicit SVWaveSegmentCurveReader(SVWaveSegment* segment);
    SVWaveSegmentCurveReader(const SVWaveSegmentCurveReader&) = delete;
    SVWaveSegmentCurveReader& operator=(const SVWaveSegmentCurveReader&) = delete;

    SVWaveSegment* getSegment() const { return _segment; }
    // The mean source energy over the play times (times the amplitude curve
    // when weighted); continuing starts where the last mean of any reader
    // or segment ended.
    float getAverageSourceCurveValue(bool continueFromLast, bool weighted, double startTime, double endTime);
    // The segment's source frame a play time reads through its time table
    // (SVWaveSegment::getSourceFrameForTime), the table ready and locked.
    static int32_t getSourceFrameInTable(const SVWaveSegment* segment, const double* table, double playTime);

private:
    // The amplitude curve brought up to date, then the time table, in the
    // order a single mean takes them; none for a segment without frames, or
    // without a valid table to convert through.
    static SVData* prepareTimeTable(SVWaveSegment* segment);
    int32_t getSourceFrameForTime(double playTime) const;

    SVWaveSegment* _segment;
    int32_t _frameCount;
    SVLockedValues<const double> _timeTable;
    SVLockedValues<const float> _amplitude;
    SVWaveSegmentSourceCurves _source;
};
