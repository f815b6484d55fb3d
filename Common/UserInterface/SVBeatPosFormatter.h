#pragma once

#include "GNFoundation/GNFormatter.h"
#include "GNFoundation/GNRef.h"
#include "GNFoundation/GNWeak.h"

class SVTimeTrack;
class SVTimeTrackClient;

// Shows a time in seconds as the bar, beat, sixteenth and tick of a time
// track's tempo map ("0001.01.01.000") and reads such a text back. While the
// transport plays it looks the definition up through a client of the track,
// which keeps the last one, and leaves the ticks at 000. User-interface
// thread only.
class SVBeatPosFormatter : public GNFormatter {
    GN_DECLARE_CLASS(SVBeatPosFormatter)
public:
    GNString* getStringForFloatValue(float seconds) override;
    float getFloatValueForString(GNString* text) override;

    // Retains the track and registers a client with it; the client of the
    // track set before leaves that track's list.
    void setTimeTrack(SVTimeTrack* track);
    SVTimeTrack* getTimeTrack() const { return _timeTrack; }
    // Owned by the track's client list; null without a track.
    SVTimeTrackClient* getTimeTrackClient() const { return _timeTrackClient.get(); }

protected:
    void releaseObjects() override;

private:
    void detachClient();

    GNRef<SVTimeTrack> _timeTrack;
    GNWeak<SVTimeTrackClient> _timeTrackClient;
};
