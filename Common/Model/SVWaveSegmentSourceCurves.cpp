/*
 * Reads four analysis curves of a segment's source wave, and the segment's frame offset, once at
 * construction.
 */
#include "Common/Model/SVWaveSegmentSourceCurves.h"

#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVWaveSegment.h"

namespace {

// A segment without a source wave gives null here, which the view reads as a missing curve.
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
