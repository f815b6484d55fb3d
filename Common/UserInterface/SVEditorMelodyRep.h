#pragma once

#include "Common/Model/SVMelodyDisplayRep.h"

#include <cstdint>

class GNList;
class GNNumber;

// The root rep of one melody in the note editor. Which kinds of child reps
// it keeps is the editor's choice for its current tool; for each kind it
// answers the notes (or rhythm notes) that get one. When new child reps
// were made the view may rescale the amplitude outlines.
// User-interface thread only.
class SVEditorMelodyRep : public SVMelodyDisplayRep {
    GN_DECLARE_CLASS(SVEditorMelodyRep)
public:
    static constexpr int32_t kRepresentationType = 4;

protected:
    void initObject() override;
    GNList* getItemsForRepType(GNNumber* type) override;
    GNOwned<RKDisplayRep> createChildRep(GNNumber* type) override;
    void childRepsDidChange() override;
    bool childRepsDependOnNeighbours() override;
};
