#pragma once

#include <cstdint>

// Smoothing shared by the note detection and the model.
//
// A first-order exponential filter, y = x + coefficient x (y_previous - x), run
// forward over the values extended by n cells on each side and, when
// twoSided, backward again, which makes it symmetric. n = trunc(-2.5 / ln c)
// with the logarithm held as a float, at least 1, so that with a coefficient of
// exp(-2.5 / L) edge effects fade to e^-2.5 across a border of about L cells.
// The border cells hold, by borderMode: 0 zeros; 1 the first value before and
// the last after; 2 a mirror without repeating the end value; 3 a point
// reflection (2 x end value - mirrored value); 4 valueBefore before and
// valueAfter after. Nothing happens for a count below 1.
void SVSmoothValuesInPlace(int32_t count, float* values, float coefficient, int32_t borderMode, float valueBefore,
    float valueAfter, bool twoSided);
