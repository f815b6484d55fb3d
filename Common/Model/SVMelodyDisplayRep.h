#pragma once

#include "Common/Model/RKDisplayRep.h"

#include <cstdint>

// The base of every rep that shows a whole melody: the root reps of the note
// editor, the phrase editor and the arrangement lanes. It only names its
// representation type. User-interface thread only.
class SVMelodyDisplayRep : public RKDisplayRep {
    GN_DECLARE_CLASS(SVMelodyDisplayRep)
public:
    static constexpr int32_t kRepresentationType = 1;

protected:
    void initObject() override;
};
