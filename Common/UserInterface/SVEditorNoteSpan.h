#pragma once

#include "Common/Model/SVNoteDisplayRep.h"
#include "Common/UserInterface/SVMelodyRepHost.h"

class SVMelodyNote;
class SVWaveSegment;

// What the note editor's child reps of one note place themselves by: the
// note, its wave segment, the view's scales and the columns of the note's
// time span at them.
struct SVEditorNoteSpan {
    SVMelodyNote* note = nullptr;
    SVWaveSegment* segment = nullptr;
    SVMelodyRepHost* host = nullptr;
    SVMelodyViewScales scales {};
    SVNoteDisplayRep::Columns columns {};

    // False, filling nothing, for a rep without a note, a wave segment or a
    // view.
    bool takeFrom(SVNoteDisplayRep* rep);
    // The note after this one in its wave segment, or null (also for null).
    static SVMelodyNote* nextInSegment(SVMelodyNote* note);
    // Where a transition rep lies: a band from xLeft, width wide, over both
    // pitches (at least 200 cents high), or as a marker only a strip at the
    // note's pitch, 10 pixels high; the hit strip (at most 10 pixels, 0.3
    // of the width) is centred on the notes' border xb, over the frame's
    // height.
    struct TransitionPlace {
        GNRect frame;
        GNRect hit;
    };
    static TransitionPlace placeTransition(const SVMelodyViewScales& scales, float xLeft, float width, float xb,
        float pitchThis, float pitchNext, bool marker);
};
