#pragma once

#include "Common/Model/SVRawNoteSeparation.h"
#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNWeak.h"

#include <cstdint>

// A stretch of a recording that a detection stage found: silence, noise, a
// level jump or a stable pitch, with the pitch and the time of its best
// candidate and the separation linked to its start. Times in seconds. The
// region does not retain its separation; the detection's separation list
// does. Detection thread only.
class SVDetectionRegion : public GNObject {
    GN_DECLARE_CLASS(SVDetectionRegion)
public:
    enum Kind : int32_t {
        kSilence = 0,
        kNoise = 1,
        kLevelJump = 2,
        kStablePitch = 3,
    };

    // Autoreleased; the outer times equal the times, no pitch, no best time.
    static SVDetectionRegion* createWithTimes(double start, double end, int32_t kind);

    double getStart() const { return _start; }
    void setStart(double start) { _start = start; }
    double getEnd() const { return _end; }
    void setEnd(double end) { _end = end; }
    // Moved earlier than the start when a separation is placed before the region.
    double getOuterStart() const { return _outerStart; }
    void setOuterStart(double start) { _outerStart = start; }
    double getOuterEnd() const { return _outerEnd; }
    void setOuterEnd(double end) { _outerEnd = end; }
    // The time of the best pitch candidate, -1 when none.
    double getBestTime() const { return _bestTime; }
    void setBestTime(double time) { _bestTime = time; }
    // Hertz, -1 when none.
    float getPitch() const { return _pitch; }
    void setPitch(float pitch) { _pitch = pitch; }
    int32_t getKind() const { return _kind; }
    void setKind(int32_t kind) { _kind = kind; }
    SVRawNoteSeparation* getSeparation() const { return _separation.get(); }
    void setSeparation(SVRawNoteSeparation* separation) { _separation = separation; }

    // A list comparator (GNList::sortUsingFunction): earlier starts first.
    static int compareStartTimes(GNObject* first, GNObject* second, void* userData);

private:
    double _start = 0.0;
    double _end = 0.0;
    double _outerStart = 0.0;
    double _outerEnd = 0.0;
    double _bestTime = -1.0;
    float _pitch = -1.0f;
    int32_t _kind = 0;
    GNWeak<SVRawNoteSeparation> _separation;
};
