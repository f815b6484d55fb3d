#pragma once

#include <cstring>
#include <type_traits>

// Whether two values are stored as the same bytes: unlike ==, 0.0 and -0.0
// differ and a NaN equals itself, as they do once written to a file.
template <typename T>
    requires std::is_arithmetic_v<T>
bool gnSameBits(const T& first, const T& second)
{
    return std::memcmp(&first, &second, sizeof(T)) == 0;
}
