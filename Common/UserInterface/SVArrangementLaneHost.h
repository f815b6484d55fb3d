#pragma once

#include "GNFoundation/GNGeometry.h"

#include <cstdint>

class RKDisplayRep;

// What the note reps in the melody lanes of the arrangement view read of
// the view that shows them: its horizontal scale and origin, the standard
// track height and the amplitude factor all lanes share, and each lane's
// height, top (a lane drag in progress included) and whether it shows score
// notes. The arrangement view implements it; a rep finds it through its
// tree's view, as the note editor's reps find their SVMelodyRepHost.
// User-interface thread only.
class SVArrangementLaneHost {
public:
    virtual ~SVArrangementLaneHost() = default;

    // The host of the view the rep's tree is shown in, or null.
    static SVArrangementLaneHost* ofRep(RKDisplayRep* rep);

    virtual float getLanePixelsPerSecond() = 0;
    virtual GNPoint getLaneRepOrigin() = 0;
    virtual float getStandardTrackHeight() = 0;
    // The scale of the notes' envelopes from the melodies' note energies.
    virtual float getAmplitudeFactor() = 0;
    // The lane of a melody rep (the root of a lane's tree).
    virtual int32_t getLaneHeight(RKDisplayRep* laneRep) = 0;
    virtual float getLaneTop(RKDisplayRep* laneRep) = 0;
    virtual bool laneShowsScoreNotes(RKDisplayRep*) { return false; }
};
