#pragma once

#include "GNFoundation/GNObject.h"

#include <cstdint>

// A play segment: what one play-engine voice plays and the data it reads
// on the audio thread. Only what the time track sets on its click segment
// exists so far: the data index, the data-ready and in-range flags, the play
// range in seconds and the sample offset.
// FIXME: the wave data, arrays and streaming come with the play engine.
class SVPlaySegStruct : public GNObject {
    GN_DECLARE_CLASS(SVPlaySegStruct)
public:
    int32_t getDataIndex() const { return _dataIndex; }
    void setDataIndex(int32_t index) { _dataIndex = index; }
    bool isDataReady() const { return _dataReady; }
    void setDataReady(bool ready) { _dataReady = ready; }
    bool isInRange() const { return _inRange; }
    void setInRange(bool inRange) { _inRange = inRange; }
    double getPlayStart() const { return _playStart; }
    double getPlayEnd() const { return _playEnd; }
    void setPlayRange(double start, double end)
    {
        _playStart = start;
        _playEnd = end;
    }
    int32_t getSampleOffset() const { return _sampleOffset; }
    void setSampleOffset(int32_t offset) { _sampleOffset = offset; }

private:
    int32_t _dataIndex = 0;
    bool _dataReady = false;
    bool _inRange = false;
    double _playStart = 0.0;
    double _playEnd = 0.0;
    int32_t _sampleOffset = 0;
};
