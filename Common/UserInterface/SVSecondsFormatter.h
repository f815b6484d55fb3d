#pragma once

#include "GNFoundation/GNFormatter.h"
#include "GNFoundation/GNRef.h"

class SVTimeTrack;

// Shows a time in seconds as hours, minutes and seconds with milliseconds
// ("01:02:05.500", "-" before negative times) and reads such texts back, the
// parts from the right being seconds, minutes and hours. The time track only
// gives the origin: its first definition's start reads as zero.
// User-interface thread only.
class SVSecondsFormatter : public GNFormatter {
    GN_DECLARE_CLASS(SVSecondsFormatter)
public:
    GNString* getStringForFloatValue(float seconds) override;
    float getFloatValueForString(GNString* text) override;

    void setTimeTrack(SVTimeTrack* track);
    SVTimeTrack* getTimeTrack() const { return _timeTrack; }

protected:
    void releaseObjects() override;

private:
    GNRef<SVTimeTrack> _timeTrack;
};
