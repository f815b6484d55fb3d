#pragma once

#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVTimeTrack.h"

#include "GNFoundation/GNList.h"

#include <cstdint>

// A new autoreleased definition of the signature and tempo from the start,
// its anchor on its start.
inline SVBarTimeDefinition* definitionWith(int32_t numerator, int32_t denominator, double tempo, double start)
{
    SVBarTimeDefinition* definition = SVBarTimeDefinition::create();
    definition->setSignatureTempoAndTime(numerator, denominator, tempo, start);
    return definition;
}

// The track's definition at an index.
inline SVBarTimeDefinition* at(SVTimeTrack* track, int32_t index)
{
    return static_cast<SVBarTimeDefinition*>(track->getBarPositions()->getObjectAtIndex(index));
}
