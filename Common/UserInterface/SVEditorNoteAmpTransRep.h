#pragma once

#include "Common/UserInterface/SVEditorNoteFormTransRep.h"

// The amplitude transition from a note to the next one of its segment: as
// the formant transition, over the amplitude-transition length, at the
// notes' own pitches. User-interface thread only.
class SVEditorNoteAmpTransRep : public SVEditorNoteFormTransRep {
    GN_DECLARE_CLASS(SVEditorNoteAmpTransRep)
public:
    static constexpr int32_t kRepresentationType = 16;

protected:
    void initObject() override;
    float getTransitionLength(SVMelodyNote* note) override;
    float getPitchShift(SVMelodyNote* note) override;
    bool hasChangeToNext(SVMelodyNote* note) override;
    bool drawsCurveTo(SVMelodyNote* note, SVMelodyNote* next) override;
};
