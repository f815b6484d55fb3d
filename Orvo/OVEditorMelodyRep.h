#pragma once

#include "Common/Model/SVMelodyDisplayRep.h"

#include <cstdint>

class GNList;
class GNNumber;

// The root rep of the phrase shown in the instrument's phrase editor. Its
// only children are the phrase's sounding notes as tubes (OVEditorNoteRep);
// while the view's tool edits note groups as a whole, one rep stands for a
// whole group. User-interface thread only.
class OVEditorMelodyRep : public SVMelodyDisplayRep {
    GN_DECLARE_CLASS(OVEditorMelodyRep)
public:
    static constexpr int32_t kRepresentationType = 26;

protected:
    void initObject() override;
    GNList* getItemsForRepType(GNNumber* type) override;
    GNOwned<RKDisplayRep> createChildRep(GNNumber* type) override;
    // A note's tube joins its neighbours'.
    bool childRepsDependOnNeighbours() override;
};
