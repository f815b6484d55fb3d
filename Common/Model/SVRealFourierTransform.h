#pragma once

#include <cstdint>

// The real Fourier transform with which transformation filters are made from
// the sound of neighbouring wave segments. n, a power of two of at least 2,
// samples in `input`; `output` receives n + 2 doubles:
//   output[2k]     = (2/n) sum over j of input[j] cos(2 pi j k / n)
//   output[2k + 1] = (2/n) sum over j of input[j] sin(2 pi j k / n)
// for k = 0 .. n/2: the bins of the transform with the positive exponent
// exp(+2 pi i j k / n), scaled by 2/n, the imaginary parts of bins 0 and n/2
// being 0. Note the sign: GNFastFourierTransformer uses the negative exponent.
// Raises "GNAssertionException" for any other n.
void SVRealFourierTransform(double* output, int32_t count, const double* input);

// The one-based building blocks, working in place on data[1 .. n]: the packed
// real transform (bin 0 in data[1], bin n/2 in data[2], then real and
// imaginary parts) and the complex transform of nn interleaved values, both
// with the positive exponent and unscaled.
void SVRealFourierTransformPacked(double* data, int32_t count);
void SVComplexFourierTransform(double* data, int32_t complexCount);
