#include "Common/Model/SVDetectionNumericRoutines.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

int32_t clampIndex(int32_t index, int32_t count)
{
    return std::clamp(index, 0, count - 1);
}

// The value of the k-th border cell (k = 1 nearest the data) before the first
// value (after == false) or after the last.
float borderValue(const float* values, int32_t count, int32_t k, bool after, int32_t borderMode, float valueBefore,
    float valueAfter)
{
    const int32_t end = after ? count - 1 : 0;
    const int32_t mirrored = clampIndex(after ? end - k : end + k, count);
    switch (borderMode) {
    case 1: return values[end];
    case 2: return values[mirrored];
    case 3: return 2.0f * values[end] - values[mirrored];
    case 4: return after ? valueAfter : valueBefore;
    default: return 0.0f;
    }
}

} // namespace

void SVSmoothValuesInPlace(int32_t count, float* values, float coefficient, int32_t borderMode, float valueBefore,
    float valueAfter, bool twoSided)
{
    if (count < 1)
        return;
    const float logarithm = static_cast<float>(std::log(static_cast<double>(coefficient)));
    const int32_t border = std::max(1, static_cast<int32_t>(-2.5 / logarithm));
    const float c = coefficient;

    // The border cells come from the values as they were, before the forward
    // pass overwrites them.
    std::vector<float> before(border);
    std::vector<float> after(border);
    for (int32_t k = 1; k <= border; ++k) {
        before[k - 1] = borderValue(values, count, k, false, borderMode, valueBefore, valueAfter);
        after[k - 1] = borderValue(values, count, k, true, borderMode, valueBefore, valueAfter);
    }

    float y = before[border - 1];
    for (int32_t k = border; k >= 1; --k) {
        float x = before[k - 1];
        y = x + c * (y - x);
    }
    for (int32_t i = 0; i < count; ++i) {
        float x = values[i];
        y = x + c * (y - x);
        values[i] = y;
    }
    for (int32_t k = 1; k <= border; ++k) {
        float x = after[k - 1];
        y = x + c * (y - x);
        after[k - 1] = y;
    }
    if (!twoSided)
        return;
    for (int32_t k = border; k >= 1; --k) {
        float x = after[k - 1];
        y = x + c * (y - x);
    }
    for (int32_t i = count - 1; i >= 0; --i) {
        float x = values[i];
        y = x + c * (y - x);
        values[i] = y;
    }
}
