#pragma once

#include "Common/Model/RKDisplayRep.h"

#include <cstdint>

// The base of every rep that shows a whole melody: the root reps of the note
// editor, the phrase editor and the arrangement lanes. It names its
// representation type and measures its melody's note energies, which scale
// the notes the note editor and the arrangement view draw. User-interface
// thread only.
class SVMelodyDisplayRep : public RKDisplayRep {
    GN_DECLARE_CLASS(SVMelodyDisplayRep)
public:
    static constexpr int32_t kRepresentationType = 1;

    // The largest and the mean maximum energy of the displayed melody's
    // notes; both 0 without a melody or without notes.
    void getEnergyStatistics(float& peak, float& mean);

protected:
    void initObject() override;
};
