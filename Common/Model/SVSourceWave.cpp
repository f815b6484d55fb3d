#include "Common/Model/SVSourceWave.h"

#include "Common/Model/RKPosValue.h"
#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVDetectSoundfileParameters.h"
#include "Common/Model/SVPlayAlgorithmParams.h"
#include "Common/Model/SVRawNoteSeparation.h"
#include "Common/Model/SVTimeTrack.h"

#include "GNFoundation/GNData.h"
#include "GNFoundation/GNList.h"

#include <algorithm>
#include <cmath>

GN_DEFINE_CLASS(SVSourceWave, GNModelObject) { }

namespace {

// The zero-crossing search reaches this many pitch periods each way.
constexpr double kZeroCrossingReach = 0.7;

} // namespace

void SVSourceWave::initObject()
{
    GNModelObject::initObject();
    _notes = GNList::allocAndInit();
}

void SVSourceWave::releaseObjects()
{
    for (GNRef<GNData>& curve : _curves)
        curve.reset();
    for (GNRef<GNList>& list : _separations)
        list.reset();
    _samples.reset();
    _notes.reset();
    _toneScale.reset();
    _timeTrack.reset();
    _playAlgorithm.reset();
    _detectParameters.reset();
    GNModelObject::releaseObjects();
}

void SVSourceWave::setDurationAndFrameRate(double duration, double frameRate)
{
    _duration = std::max(duration, 0.0);
    _frameRate = frameRate > 0.0 ? frameRate : 441.0;
    const double frames = _duration * _frameRate;
    _frameCount = frames < 2.0e9 ? static_cast<int32_t>(frames) : 2000000000;
}

GNData* SVSourceWave::getCurve(Curve curve) const
{
    return curve >= 0 && curve < CurveCount ? _curves[curve].get() : nullptr;
}

void SVSourceWave::setCurve(Curve curve, GNData* values)
{
    if (curve >= 0 && curve < CurveCount)
        _curves[curve] = values;
}

int32_t SVSourceWave::getFrameForTime(double time) const
{
    const double position = time * _frameRate + 0.5;
    if (!(position > 0.0))
        return 0;
    if (position >= static_cast<double>(_frameCount))
        return _frameCount;
    return static_cast<int32_t>(position);
}

double SVSourceWave::getTimeForFrame(int32_t frame) const
{
    return std::clamp(frame / _frameRate, 0.0, _duration);
}

void SVSourceWave::setSamples(GNData* samples, double sampleRate)
{
    _samples = samples;
    _sampleRate = sampleRate > 0.0 ? sampleRate : 44100.0;
}

double SVSourceWave::getNearestZeroCrossingTime(double time) const
{
    GNData* periods = getCurve(PitchPeriodCurve);
    if (!_samples || !periods)
        return time;
    float period = 0.0f;
    const int32_t frame = getFrameForTime(time);
    periods->lock();
    if (const auto* values = static_cast<const float*>(periods->bytes());
        values && frame < periods->getLength() / static_cast<int64_t>(sizeof(float)))
        period = values[frame];
    periods->unlock();
    if (!(period > 0.0f))
        return time;

    _samples->lock();
    const auto* samples = static_cast<const float*>(_samples->bytes());
    const int64_t count = samples ? _samples->getLength() / static_cast<int64_t>(sizeof(float)) : 0;
    const double centre = time * _sampleRate;
    const int64_t reach = static_cast<int64_t>(kZeroCrossingReach * period);
    double result = time;
    if (count > 1 && centre >= 0.0 && centre < static_cast<double>(count)) {
        const int64_t middle = static_cast<int64_t>(centre + 0.5);
        // A crossing lies between sample i - 1 and sample i; the nearer side wins.
        auto crossesAt = [&](int64_t i) {
            return i >= 1 && i < count && (samples[i - 1] < 0.0f) != (samples[i] < 0.0f);
        };
        for (int64_t distance = 0; distance <= reach; ++distance) {
            if (crossesAt(middle - distance)) {
                result = static_cast<double>(middle - distance) / _sampleRate;
                break;
            }
            if (crossesAt(middle + distance)) {
                result = static_cast<double>(middle + distance) / _sampleRate;
                break;
            }
        }
    }
    _samples->unlock();
    return result;
}

GNList* SVSourceWave::getSeparations(int32_t which) const
{
    return which == 0 || which == 1 ? _separations[which].get() : nullptr;
}

void SVSourceWave::setSeparations(int32_t which, GNList* separations)
{
    if (which == 0 || which == 1)
        _separations[which] = separations;
}

GNList* SVSourceWave::getSelectedSeparations() const
{
    const bool second = _detectParameters && _detectParameters->getNoteSeparationMode() != 0;
    return getSeparations(second ? 1 : 0);
}

GNList* SVSourceWave::getSeparationValues(double start, double end, bool bySecondTime) const
{
    GNList* values = GNList::create();
    GNList* separations = getSelectedSeparations();
    for (int32_t i = 0; separations && i < separations->getCount(); ++i) {
        auto* separation = dynamic_cast<SVRawNoteSeparation*>(separations->getObjectAtIndex(i));
        if (!separation)
            continue;
        const double time = bySecondTime ? separation->getSecondTime() : separation->getTime();
        if (time >= start && time <= end)
            values->addObject(RKPosValue::createWithPositionAndValue(time, separation->getValue()));
    }
    return values;
}

GNList* SVSourceWave::getSeparationValuesInTimeRange(double start, double end) const
{
    return getSeparationValues(start, end, false);
}

GNList* SVSourceWave::getSeparationValuesByEndInTimeRange(double start, double end) const
{
    return getSeparationValues(start, end, true);
}

void SVSourceWave::setToneScale(RKToneScale* scale)
{
    _toneScale = scale;
}

void SVSourceWave::setTimeTrack(SVTimeTrack* track)
{
    _timeTrack = track;
}

void SVSourceWave::setPlayAlgorithm(SVPlayAlgorithmParams* params)
{
    _playAlgorithm = params;
}

void SVSourceWave::setDetectParameters(SVDetectSoundfileParameters* params)
{
    _detectParameters = params;
}

float SVSourceWave::getLevelThreshold() const
{
    return _detectParameters ? _detectParameters->getSilenceNoteLimit() * _levelGain : 0.0f;
}
