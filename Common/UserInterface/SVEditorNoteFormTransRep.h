#pragma once

#include "Common/Model/SVNoteDisplayRep.h"

// The formant transition from a note to the next note of its wave segment
// in the note editor: a raised-sine ramp over the transition's length from
// the note's formant-shifted pitch to the next one's, or a 10-pixel marker
// where there is no change (or a silent note) to pass. The amplitude
// transition rep is the same over the amplitude change. User-interface
// thread only.
class SVEditorNoteFormTransRep : public SVNoteDisplayRep {
    GN_DECLARE_CLASS(SVEditorNoteFormTransRep)
public:
    static constexpr int32_t kRepresentationType = 15;

    bool isRising() const { return _rising; }
    void drawInRect(GNRect rect) override;

protected:
    void initObject() override;
    void computeBounds() override;
    // What the transition passes: its length (seconds), the pitch shift a
    // note shows it at, whether the note changes towards the next, and
    // whether the curve may be drawn between the two.
    virtual float getTransitionLength(SVMelodyNote* note);
    virtual float getPitchShift(SVMelodyNote* note);
    virtual bool hasChangeToNext(SVMelodyNote* note);
    virtual bool drawsCurveTo(SVMelodyNote* note, SVMelodyNote* next);

private:
    bool _rising = false;
};
