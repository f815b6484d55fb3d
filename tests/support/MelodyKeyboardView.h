#pragma once

// A melody view over an arrangement of the test's, without drawing: its
// melodies' root reps have no children, so that a melody can be made current
// and keys played into the view.
#include "Common/Model/RKDisplayRep.h"
#include "Common/UserInterface/SVDazuView.h"

class PlainMelodyRep : public RKDisplayRep {
protected:
    GNList* getItemsForRepType(GNNumber*) override { return nullptr; }
};

class MelodyKeyboardView : public SVDazuView {
public:
    SVArrangement* getArrangement() override { return arrangement; }
    GNOwned<RKDisplayRep> createRootRepForMelody(SVMelody*) override { return GNAllocAndInit<PlainMelodyRep>(); }
    SVArrangement* arrangement = nullptr;
};
