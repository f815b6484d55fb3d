#pragma once

#include "Common/Model/SVPitchMatrixPeak.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNOwned.h"

#include <cstdint>
#include <utility>
#include <vector>

// Pitch-matrix candidates made by hand: one list per step, each step's peaks
// given as (pitch index, raw value), the weighted value equal to the raw one.
// Autoreleased.
inline GNList* pitchPeakSteps(const std::vector<std::vector<std::pair<int32_t, float>>>& steps)
{
    GNList* lists = GNList::create();
    for (size_t s = 0; s < steps.size(); ++s) {
        GNList* peaks = GNList::create();
        for (const auto& [index, value] : steps[s]) {
            GNOwned<SVPitchMatrixPeak> peak = SVPitchMatrixPeak::allocAndInit();
            peak->setStep(static_cast<int32_t>(s));
            peak->setPitchIndex(index);
            peak->setRawValue(value);
            peak->setWeightedValue(value);
            peaks->addObject(peak.get());
        }
        lists->addObject(peaks);
    }
    return lists;
}

// The peak of that rank at a step.
inline SVPitchMatrixPeak* pitchPeakAt(GNList* steps, int32_t step, int32_t rank)
{
    return static_cast<SVPitchMatrixPeak*>(static_cast<GNList*>(steps->getObjectAtIndex(step))->getObjectAtIndex(rank));
}
