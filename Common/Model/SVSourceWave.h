#pragma once

#include "GNFoundation/GNModelObject.h"

// An analysed sound file. So far it carries what the time modifier reads:
// whether note detection has finished, without which a wave segment's time
// tables stay the identity. User-interface thread only.
// FIXME: the sound file, curves, notes and archive come with the source waves.
class SVSourceWave : public GNModelObject {
    GN_DECLARE_CLASS(SVSourceWave)
public:
    bool isDetectionFinished() const { return _detectionFinished; }
    void setDetectionFinished(bool finished) { _detectionFinished = finished; }

private:
    bool _detectionFinished = false;
};
