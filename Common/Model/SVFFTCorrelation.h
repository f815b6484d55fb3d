#pragma once

#include <cstdint>

// Periodicity transforms on the real FFT of the framework
// (GNTransformRealInPlace). The arrays are one-based, in the layout of classic
// real-FFT routines: the caller passes a pointer one element before its data,
// so a[1] is the first value. n is a power of two from 2 up.
//
// The transforms use the FFT's process-wide work block and the caller's
// output array: one thread at a time (one note detection runs at a time), no
// allocation of their own once the FFT has met the size.

// The circular correlation of a[1..n] and b[1..n]: out[1 + j] = sum over i of
// a[i + j] x b[i] (indices modulo n), lag 0 first and the negative lag -j at
// out[n + 1 - j]. out holds 2n floats; its upper half is scratch. Zero-pad the
// inputs for a linear correlation.
void SVCorrelate(const float* a, float* out, int32_t n, const float* b);

// The cosine transform of the n + 1 points y[1..n+1], in place:
// y[k+1] = (y0 + (-1)^k yn) / 2 + sum over j = 1 .. n-1 of y[j+1] cos(pi j k / n).
void SVCosineTransform(float* y, int32_t n);

// The linear autocorrelation of x[1..n]: out[m + 1] = sum over i of
// x[i] x[i + m] for the lags m = 0 .. n. out holds 2n floats.
void SVAutoCorrelate(const float* x, float* out, int32_t n);
