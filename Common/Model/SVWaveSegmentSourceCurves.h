#pragma once

#include "Common/Model/SVLockedValues.h"

#include <cstdint>

class SVWaveSegment;

// The source wave's analysis curves as a wave segment reads them: locked for
// the life of the view and indexed by the segment's source frame k, which is
// frame k + frame offset of the wave. Frames past a curve repeat its last
// value; a missing curve reads 0. User-interface thread.
class SVWaveSegmentSourceCurves {
public:
    explicit SVWaveSegmentSourceCurves(SVWaveSegment* segment);

    float period(int32_t k) const { return at(_period, k); }   // samples
    float cents(int32_t k) const { return at(_cents, k); }     // cents
    float energy(int32_t k) const { return at(_energy, k); }
    float voicing(int32_t k) const { return at(_voicing, k); } // above 1e-6 where voiced

private:
    float at(const SVLockedValues<const float>& curve, int32_t k) const;

    SVLockedValues<const float> _period;
    SVLockedValues<const float> _cents;
    SVLockedValues<const float> _energy;
    SVLockedValues<const float> _voicing;
    int32_t _offset;
};
