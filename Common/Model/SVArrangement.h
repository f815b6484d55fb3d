#pragma once

#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVTimeTrack.h"

#include "GNFoundation/GNModelObject.h"
#include "GNFoundation/GNRef.h"

// The values of an arrangement that its play engines read while they render
// (the click renderer among them). The arrangement owns the record; the
// renderers keep a pointer to it.
// FIXME: the settings themselves come with the arrangement's play model.
struct SVArrangementPlaySettings {
};

// A song: its tracks, its mixer and its time track. Only what the time
// track and the melody notes rely on exists so far: the play-settings record
// the time track points the click renderer at, the time track and the tone
// scale (both retained, null when not set). User-interface thread.
// FIXME: tracks, mixer and archive come with the melody and arrangement model.
class SVArrangement : public GNModelObject {
    GN_DECLARE_CLASS(SVArrangement)
public:
    // Owned by the arrangement, for its whole life.
    SVArrangementPlaySettings* getPlaySettings() { return &_playSettings; }

    SVTimeTrack* getTimeTrack() const { return _timeTrack; }
    void setTimeTrack(SVTimeTrack* track);
    RKToneScale* getToneScale() const { return _toneScale; }
    void setToneScale(RKToneScale* scale);

protected:
    void releaseObjects() override;

private:
    SVArrangementPlaySettings _playSettings;
    GNRef<SVTimeTrack> _timeTrack;
    GNRef<RKToneScale> _toneScale;
};
