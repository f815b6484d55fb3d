#include "Common/Model/SVWaveSegmentSourceCurves.h"

#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVWaveSegment.h"

#include <algorithm>

namespace {

GNData* curveOf(SVWaveSegment* segment, SVSourceWave::Curve curve)
{
    SVSourceWave* wave = segment->getSourceWave();
    return wave ? wave->getCurve(curve) : nullptr;
}

} // namespace

SVWaveSegmentSourceCurves::SVWaveSegmentSourceCurves(SVWaveSegment* segment)
    : _period(curveOf(segment, SVSourceWave::PitchPeriodCurve))
    , _cents(curveOf(segment, SVSourceWave::PitchCentsCurve))
    , _energy(curveOf(segment, SVSourceWave::EnergyCurve))
    , _voicing(curveOf(segment, SVSourceWave::PitchQualityCurve))
    , _offset(segment->getFrameOffset())
{
}

float SVWaveSegmentSourceCurves::at(const SVLockedValues<const float>& curve, int32_t k) const
{
    const int64_t count = curve.count();
    if (count == 0)
        return 0.0f;
    return curve[std::clamp<int64_t>(static_cast<int64_t>(k) + _offset, 0, count - 1)];
}
