#pragma once

#include "Common/Model/SVSourceWave.h"

#include "GNFoundation/GNData.h"

#include <algorithm>
#include <cstdint>

// One per-frame curve of a source wave, locked while the reader lives. Frame
// k of the note's frames reads entry offset + k; `limit` is the number of
// frames the curve holds from the offset on, so that no read leaves it.
// The level curve is computed on demand: a wave with its sound file is
// asked to bring it up to date first (one read from its definition file
// holds zeros there until then, which made every loud note read as
// silence).
// Never on the audio thread: that computation reads the sound file.
class SVCurveReader {
public:
    SVCurveReader(SVSourceWave* wave, SVSourceWave::Curve curve, int32_t offset)
        : _data(curveOf(wave, curve))
    {
        if (!_data)
            return;
        _data->lock();
        _values = static_cast<const float*>(_data->bytes());
        const int64_t count = _values ? _data->getLength() / static_cast<int64_t>(sizeof(float)) : 0;
        if (offset >= 0 && count > offset) {
            _values += offset;
            _limit = static_cast<int32_t>(std::min<int64_t>(count - offset, INT32_MAX));
        }
    }
    ~SVCurveReader()
    {
        if (_data)
            _data->unlock();
    }
    SVCurveReader(const SVCurveReader&) = delete;
    SVCurveReader& operator=(const SVCurveReader&) = delete;

    int32_t limit() const { return _limit; }
    bool holds(int32_t frame) const { return frame >= 0 && frame < _limit; }
    float operator[](int32_t frame) const { return _values[frame]; }

private:
    static GNData* curveOf(SVSourceWave* wave, SVSourceWave::Curve curve)
    {
        if (!wave)
            return nullptr;
        if (curve == SVSourceWave::LevelCurve && wave->getSoundFile())
            return wave->getLevelCurve();
        return wave->getCurve(curve);
    }

    GNData* _data = nullptr;
    const float* _values = nullptr;
    int32_t _limit = 0;
};
