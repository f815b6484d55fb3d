/*
 * Measures the peak and mean of the displayed melody's note energies in one walk over its notes,
 * and sets the common representation type after the base class has initialised the rep.
 */
#include "Common/Model/SVMelodyDisplayRep.h"

#include "Common/Model/RKRepresentationTypes.h"
#include "Common/Model/SVMelody.h"
#include "Common/Model/SVMelodyNote.h"
#include "GNFoundation/GNList.h"

#include <algorithm>

GN_DEFINE_CLASS(SVMelodyDisplayRep, RKDisplayRep) { }

void SVMelodyDisplayRep::getEnergyStatistics(float& peak, float& mean)
{
    peak = 0;
    mean = 0;
    auto* melody = dynamic_cast<SVMelody*>(getDisplayedItem());
    GNList* notes = melody ? melody->getNotes() : nullptr;
    if (!notes || notes->getCount() == 0)
        return;
    // Summed in double, so that a long melody's many small values are not lost to float rounding.
    double sum = 0;
    for (int32_t i = 0; i < notes->getCount(); ++i) {
        const float energy = static_cast<SVMelodyNote*>(notes->getObjectAtIndex(i))->getMaximumEnergy();
        peak = std::max(peak, energy);
        sum += energy;
    }
    mean = static_cast<float>(sum / notes->getCount());
}

void SVMelodyDisplayRep::initObject()
{
    RKDisplayRep::initObject();
    setRepresentationType(RKRepresentationTypes::getSharedInstance()->getType(kRepresentationType));
}
