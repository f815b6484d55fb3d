#pragma once

#include "GNFoundation/GNClassDeclaration.h"

#include <cstdint>

// How many objects may stand at one end of a relationship. A maximum above 1
// makes the relationship to-many.
struct GNCardinality {
    int32_t minimum;
    int32_t maximum;
};

// Travels through invocations and key-value coding as two 32-bit values, the
// same shape as a range, under the same type code.
template <> struct GNTypeCodeOf<GNCardinality> { static constexpr char value = 'C'; };
