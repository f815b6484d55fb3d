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
    // A curve and its value count, taken once: the curves do not change
    // while the view lasts, and every frame of a pass reads them.
    struct Curve {
        explicit Curve(GNData* data)
            : values(data)
            , count(values.count())
        {
        }
        SVLockedValues<const float> values;
        int64_t count;
    };

    float at(const Curve& curve, int32_t k) const
    {
        if (curve.count == 0)
            return 0.0f;
        const int64_t index = static_cast<int64_t>(k) + _offset;
        return curve.values[index < 0 ? 0 : (index >= curve.count ? curve.count - 1 : index)];
    }

    Curve _period;
    Curve _cents;
    Curve _energy;
    Curve _voicing;
    int32_t _offset;
};
