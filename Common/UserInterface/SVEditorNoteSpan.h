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
};
