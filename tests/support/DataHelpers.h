#pragma once

#include "GNFoundation/GNData.h"

#include <vector>

// The floats a data holds; empty for null.
inline std::vector<float> floatsOf(GNData* data)
{
    if (!data)
        return {};
    data->lock();
    const auto* values = static_cast<const float*>(data->bytes());
    std::vector<float> floats(values, values + data->getLength() / 4);
    data->unlock();
    return floats;
}
