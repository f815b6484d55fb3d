#pragma once

#include "GNFoundation/GNGeometry.h"

#include <cstdint>

class RKDisplayRep;
class RKToneScale;
class SVTimeTrack;

// The scales of a melody view, as its note reps place notes with them: a
// time t in seconds of a note's wave segment lies at x = pixelsPerSecond x t
// + repOrigin.x, a pitch of c cents at y = repOrigin.y - pixelsPerCent x c;
// amplitudeScale sizes a note's amplitude outline.
struct SVMelodyViewScales {
    float pixelsPerSecond;
    GNPoint repOrigin;
    float pixelsPerCent;
    float amplitudeScale;
};

// What the melody and note reps of the note editor and of the phrase editor
// read of the melody view that shows them: its scales and the editing state
// that changes how a note is placed or drawn. The melody view implements
// it; a rep finds it through its tree's view. The state has neutral answers
// here, so that a view overrides only what it keeps.
// User-interface thread only.
class SVMelodyRepHost {
public:
    virtual ~SVMelodyRepHost() = default;

    // The host of the view the rep's tree is shown in, or null.
    static SVMelodyRepHost* ofRep(RKDisplayRep* rep);

    virtual SVMelodyViewScales getMelodyViewScales() = 0;

    // The tool in use and the one a press set last (tool numbers of the
    // melody view); 0, selection, here.
    virtual int32_t getTool() const { return 0; }
    virtual int32_t getLastToolSet() const { return 0; }
    // Whether the current tool edits note groups as a whole.
    virtual bool selectsNoteGroupsForTool() { return false; }
    // Whether selected melodies show their notes' pitch curves.
    virtual bool showsNoteDetails() { return false; }
    virtual bool isInDefinitionMode() { return false; }
    virtual bool isDefinitionEditor() { return false; }
    virtual bool isCorrectingDefinition() { return false; }
    virtual bool isCorrectingPitchCenter() { return false; }
    // The scale the editor snaps and names pitches by; null: each note's own.
    virtual RKToneScale* getEditorToneScale() { return nullptr; }
    // The tempo map the shown sound was recorded to, where the view keeps
    // it apart from the one it shows (the definition editor's beat
    // assignment); null elsewhere.
    virtual SVTimeTrack* getSourceTimeTrack() { return nullptr; }
    // The tempo map the view places notes by: its arrangement's; null here.
    virtual SVTimeTrack* getShownTimeTrack() { return nullptr; }
    // The note reps of a melody were made anew: the view may rescale the
    // amplitude outlines to the melody's energies.
    virtual void updateAmplitudeScale() { }
};
