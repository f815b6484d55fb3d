#pragma once

#include <cstdint>

class GNList;

// The small numeric library that the note detection and several model and
// playback operations share: grow-only scratch buffers, two families of
// smoothing, the spreading of weighted positions into a curve, the median,
// small fractions and a zero-phase shelving filter.
//
// The working memory comes from process-wide scratch buffers without a lock:
// none of these routines may run on two threads at once, and one note
// detection runs at a time. A buffer only grows (its contents are not kept
// across growth) until SVFreeScratchBuffers, so the many smoothing calls of
// one detection do not allocate.

// The kernel scratch (floats) and the double kernel scratch, grown to at least
// count elements. A caller must not hold on to either across a call of the
// routines below that use the same buffer (the raised-cosine smoothing and
// SVSpreadPeaks use the kernel scratch).
float* SVGetFloatScratchBuffer(int32_t count);
double* SVGetDoubleScratchBuffer(int32_t count);
// Frees all four scratch buffers; they grow again on demand. Called at the end
// of every detection.
void SVFreeScratchBuffers();

// Convolution with a raised-cosine kernel of half width trunc(width - 0.001),
// normalised to a sum of 1, in place. Outside the array the values continue by
// borderMode: 0 zeros; 1 the end values; 2 a mirror without repeating the end
// value; 3 a point reflection about the end value. Mirrored indices are
// clamped to the array, so arrays shorter than the half width stay inside it.
// Nothing happens for a count below 1 or a width below 1.
void SVSmoothWithRaisedCosine(int32_t count, float* values, float width, int32_t borderMode);
// The same in double precision, always with the point reflection.
void SVSmoothDoublesWithRaisedCosine(int32_t count, double* values, double width);

// A first-order exponential filter, y = x + coefficient x (y_previous - x), run
// forward over the values extended by n cells on each side and, when
// twoSided, backward again, which makes it symmetric. n = trunc(-2.5 / ln c)
// with the logarithm held as a float, at least 1, so that with a coefficient of
// exp(-2.5 / L) edge effects fade to e^-2.5 across a border of about L cells.
// The border cells hold, by borderMode: 0 zeros; 1 the first value before and
// the last after; 2 a mirror without repeating the end value; 3 a point
// reflection (2 x end value - mirrored value); 4 valueBefore before and
// valueAfter after. Nothing happens for a count below 1, and a coefficient
// outside (0, 1) leaves the values as they are (0 would not smooth at all, 1
// or more would never forget the border).
void SVSmoothValuesInPlace(int32_t count, float* values, float coefficient, int32_t borderMode, float valueBefore,
    float valueAfter, bool twoSided);
// Two-sided smoothing over about `length` values (coefficient exp(-2.5 /
// length), borders by borderMode with zeros for mode 4); nothing for a length
// below 1.
void SVSmoothValues(int32_t count, float* values, float length, int32_t borderMode);
// The same between two levels: valueBefore before the first value and
// valueAfter after the last.
void SVSmoothValuesBetweenLevels(int32_t count, float* values, float length, float valueBefore, float valueAfter);

// Fills count values with the RKPosValue records of `peaks` (position as an
// index, value as the height), each spread by an unnormalised raised-cosine
// bump of the given width centred at trunc(position + 0.5), then scales the
// curve so that its highest point is 1 (when it is above 0). Nothing for a
// width below 1.
void SVSpreadPeaks(float* values, int32_t count, float width, GNList* peaks);

// The element count / 2 of the values in ascending order (for an even count
// the upper of the two middle values); the values are not changed. 0 for an
// empty array. Not-a-number sorts after every number.
float SVGetMedian(const float* values, int32_t count);

// The last convergent of the continued fraction of value whose numerator and
// denominator are both at most 8 (1/1 when even the first is larger); stops
// at a convergent within 1e-8. A value that is not finite gives 1/1.
void SVApproximateRatio(int32_t* numerator, int32_t* denominator, double value);

// A zero-phase shelving filter (a biquad run forward, then backward over its
// own output). With lowOutput the low shelf of the given gain at the given
// corner frequency (clamped to half the sample rate); with only highOutput the
// high shelf; with both, lowOutput receives the low shelf and highOutput the
// input minus it. Results that would be denormal are 0. Nothing happens
// without input, without both outputs or for a count below 1.
void SVShelvingFilter(int32_t count, const float* input, float* lowOutput, float* highOutput, float gainDecibels,
    float frequency, float quality, float sampleRate);
