#pragma once

#include "Common/Model/SVMelodyDisplayRep.h"

#include <cstdint>

class GNList;
class GNNumber;

// The root rep of the melody in the score strip under the note editor: it
// keeps one score note rep for every note that sounds (silent and muted
// notes leave rests behind them), a note group once by its main note while
// the editor's tool edits groups. User-interface thread only.
class SVScoreMelodyRep : public SVMelodyDisplayRep {
    GN_DECLARE_CLASS(SVScoreMelodyRep)
public:
    static constexpr int32_t kRepresentationType = 23;

protected:
    void initObject() override;
    GNList* getItemsForRepType(GNNumber* type) override;
    GNOwned<RKDisplayRep> createChildRep(GNNumber* type) override;
};
