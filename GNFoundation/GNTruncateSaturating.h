#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// Truncates toward zero and saturates at the integer's range (NaN gives 0):
// a plain conversion of an out-of-range floating value is undefined, and
// damaged stored values reach such conversions.
template <typename Int>
Int GNTruncateSaturating(double value)
{
    if (std::isnan(value))
        return 0;
    double truncated = std::trunc(value);
    // The limits are powers of two, so both are exact in a double.
    constexpr double kUpperBound = -static_cast<double>(std::numeric_limits<Int>::min());
    if (truncated >= kUpperBound)
        return std::numeric_limits<Int>::max();
    if (truncated < static_cast<double>(std::numeric_limits<Int>::min()))
        return std::numeric_limits<Int>::min();
    return static_cast<Int>(truncated);
}
