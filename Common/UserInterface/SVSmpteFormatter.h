#pragma once

#include "GNFoundation/GNFormatter.h"
#include "GNFoundation/GNRef.h"

class SVTimeTrack;

// Shows a time in seconds as SMPTE hours, minutes, seconds and frames
// ("01:02:03:04", "-" before negative times) at one of the time-code frame
// rates, and reads such texts back. The time track only gives the origin:
// its first definition's start reads as zero. The owner (the transport bar)
// sets the type and the track. User-interface thread only.
class SVSmpteFormatter : public GNFormatter {
    GN_DECLARE_CLASS(SVSmpteFormatter)
public:
    GNString* getStringForFloatValue(float seconds) override;
    float getFloatValueForString(GNString* text) override;

    // The frame-rate types of GNAudioSMPTETime; any other reads as 0 s.
    void setSmpteType(int32_t type) { _smpteType = type; }
    int32_t getSmpteType() const { return _smpteType; }
    void setTimeTrack(SVTimeTrack* track);
    SVTimeTrack* getTimeTrack() const { return _timeTrack; }

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    int32_t _smpteType = 0;
    GNRef<SVTimeTrack> _timeTrack;
};
