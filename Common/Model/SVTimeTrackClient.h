#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNWeak.h"

#include <cstdint>

class SVBarTimeDefinition;
class SVTimeTrack;

// A cursor bound to one time track, for callers that convert many
// neighbouring times: it keeps the definition of the last time looked up, and
// walks the beats of the tempo map one after the other (the click table is
// built with such a walk). The track makes it (SVTimeTrack::createTimeTrackClient),
// keeps it in its client list, clears its track when removing it and drops
// its cached definition whenever the click table changes. User-interface
// thread.
class SVTimeTrackClient : public GNObject {
    GN_DECLARE_CLASS(SVTimeTrackClient)
public:
    // Null once the track removed the client or was freed.
    SVTimeTrack* getTimeTrack() const { return _timeTrack.get(); }
    // Set by the track; clears the cached definition and the beat walk.
    void setTimeTrack(SVTimeTrack* track);

    // The cached definition, or null.
    SVBarTimeDefinition* getCachedDefinition() const { return _definition.get(); }
    void dropCachedDefinition();
    // The definition in force at a time: the cached one while the time lies
    // in its stretch, else the track's (then cached). Null without a track.
    SVBarTimeDefinition* getBarTimeDefinitionAtTime(double time);

    // The beat walk. The first call after startBeatWalk (or a change of the
    // track) takes the time in `time` and answers there the start of the
    // beat at or before it and in `beatIndex` its index in the bar; each
    // next call answers the next beat: individual beats where the definition
    // has them, else one beat length later, the index advancing modulo the
    // numerator. When the beat reaches the next definition's start (within
    // 0.0001 s) the walk continues from that start with index 0. False
    // without a track.
    void startBeatWalk();
    bool getNextBeat(double* time, int32_t* beatIndex);

private:
    GNWeak<SVTimeTrack> _timeTrack;
    GNWeak<SVBarTimeDefinition> _definition;
    bool _isWalking = false;
    double _beatTime = 0.0;
    int32_t _beatIndex = 0;
    int32_t _beatNumber = 0;  // beats since the start of the cached definition
};
