/*
 * Converts pitches, slider positions, beats and magnitudes with small stateless functions, and
 * fills raised-cosine windows. Both the windows made on request and the shared table come from
 * fillRaisedCosine, so they differ only in length and step. The table pointer is the one piece of
 * shared state: readers see null until SVBuildWindowTables has published a finished table.
 */
#include "Common/Model/SVNumericRoutines.h"

#include "GNFoundation/GNRuntime.h"

#include <algorithm>
#include <cmath>
#include <numbers>

std::atomic<const float*> SVRaisedCosineTable { nullptr };

float SVCentsToHertz(float cents)
{
    return static_cast<float>(8.1757989 * std::pow(2.0, static_cast<double>(cents) * 0.000833333));
}

int SVCompareFloatsAscending(const void* first, const void* second)
{
    float a = *static_cast<const float*>(first);
    float b = *static_cast<const float*>(second);
    if (a < b)
        return -1;
    if (a > b)
        return 1;
    return 0;
}

// The signs are swapped against the ascending comparator, so the larger second float sorts to the
// front.
int SVCompareSecondFloatDescending(const void* first, const void* second)
{
    float a = static_cast<const float*>(first)[1];
    float b = static_cast<const float*>(second)[1];
    if (a > b)
        return -1;
    if (a < b)
        return 1;
    return 0;
}

float SVSquareRootReverseScaling(float value, int32_t direction)
{
    double x = value;
    // A value of 0.25 gives position 2 - 0.5 = 1.5, and position 1.5 gives (2 - 1.5)^2 = 0.25
    // back.
    if (direction == 0)
        return static_cast<float>(2.0 - std::sqrt(x));
    return static_cast<float>((2.0 - x) * (2.0 - x));
}

float SVLinearReverseScaling(float value, int32_t)
{
    return static_cast<float>(static_cast<double>(0.1f) - static_cast<double>(value));
}

double SVSnapBeatToGrid(double quarters, int32_t gridQuanta)
{
    if (gridQuanta <= 0)
        return quarters;
    const double grid = gridQuanta / 3072.0;
    // With 768 quanta the grid is 0.25: 1.125 gives trunc(4.5 + 0.49) = 4, so 1.0, while 1.13
    // gives trunc(4.52 + 0.49) = 5, so 1.25.
    return grid * std::trunc(quarters / grid + 0.49);
}

float SVSquareFloat(float x)
{
    return static_cast<float>(static_cast<double>(x) * x);
}

float SVSqrtFloat(float x)
{
    return static_cast<float>(std::sqrt(static_cast<double>(x)));
}

float GNFloatAbs(float x)
{
    return std::fabs(x);
}

float SVPowFloat(float base, float exponent)
{
    return static_cast<float>(std::pow(static_cast<double>(base), static_cast<double>(exponent)));
}

float SVComplexMagnitude(float re, float im)
{
    const float a = std::fabs(re);
    const float b = std::fabs(im);
    // Returning here also covers two zero parts, which would otherwise divide 0 by 0 below.
    if (a == 0.0f)
        return b;
    if (b == 0.0f)
        return a;
    const float larger = std::max(a, b);
    // For 3 and 4 the ratio is 0.75, and 4 x sqrt(1.5625) = 5.
    const float ratio = std::min(a, b) / larger;
    return larger * std::sqrt(1.0f + ratio * ratio);
}

GNPoint GNMakePoint(float x, float y)
{
    return GNPoint { x, y };
}

namespace {

// Raised cosine from -pi over `count` points. The angle is accumulated step by
// step, not recomputed from the index, so the values match the tables the
// engine has always used to the last bit.
void fillRaisedCosine(float* output, int32_t count, double step)
{
    double angle = -std::numbers::pi;
    for (int32_t k = 0; k < count; ++k) {
        output[k] = static_cast<float>((std::cos(angle) + 1.0) * 0.5);
        angle += step;
    }
}

} // namespace

void SVFillHannWindow(float* output, int32_t count)
{
    // Four points give 0, 0.5, 1, 0.5.
    fillRaisedCosine(output, count, 2.0 * std::numbers::pi / count);
}

float* SVCreateHannWindow(int32_t count)
{
    auto* window = static_cast<float*>(GNMalloc((static_cast<size_t>(count) + 1) * sizeof(float)));
    SVFillHannWindow(window, count);
    window[count] = 0.0f;
    return window;
}

void SVBuildWindowTables()
{
    if (SVRaisedCosineTable.load(std::memory_order_acquire))
        return;
    auto* table = static_cast<float*>(GNMalloc((SVRaisedCosineTableLength + 1) * sizeof(float)));
    fillRaisedCosine(table, SVRaisedCosineTableLength, 0.0003834951969714103);
    table[SVRaisedCosineTableLength] = 0.0f;
    // Published only after the last write: the release store pairs with an acquire load, so a
    // reader that sees the pointer also sees the filled table.
    SVRaisedCosineTable.store(table, std::memory_order_release);
}
