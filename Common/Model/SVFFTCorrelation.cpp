#include "Common/Model/SVFFTCorrelation.h"

#include "GNFoundation/GNFastFourierTransformer.h"

#include <cmath>
#include <cstring>
#include <numbers>

// The framework's forward transform has the negative exponent, the inverse
// the positive one, and the inverse answers n/2 times the sequence. A
// product A x conj(B) divided by n/2 therefore transforms back into
// sum a[i + j] b[i] at lag j.
void SVCorrelate(const float* a, float* out, int32_t n, const float* b)
{
    std::memcpy(out + n + 1, a + 1, static_cast<size_t>(n) * sizeof(float));
    GNTransformRealInPlace(out + n, n, 1);
    std::memcpy(out + 1, b + 1, static_cast<size_t>(n) * sizeof(float));
    GNTransformRealInPlace(out, n, 1);
    const float* spectrumA = out + n;
    const float scale = 1.0f / static_cast<float>(n / 2);
    out[1] = spectrumA[1] * out[1] * scale;
    out[2] = spectrumA[2] * out[2] * scale;
    for (int32_t i = 3; i < n; i += 2) {
        const float reA = spectrumA[i], imA = spectrumA[i + 1];
        const float reB = out[i], imB = out[i + 1];
        out[i] = (reA * reB + imA * imB) * scale;
        out[i + 1] = (imA * reB - reA * imB) * scale;
    }
    GNTransformRealInPlace(out, n, -1);
}

void SVCosineTransform(float* y, int32_t n)
{
    const double theta = std::numbers::pi / n;
    const double half = std::sin(0.5 * theta);
    const double wpr = -2.0 * half * half;
    const double wpi = std::sin(theta);
    double wr = 1.0;
    double wi = 0.0;
    double sum = 0.5 * (static_cast<double>(y[1]) - y[n + 1]);
    y[1] = 0.5f * (y[1] + y[n + 1]);
    for (int32_t j = 2; j <= n / 2 + 1; ++j) {
        const double previous = wr;
        wr = wr + (wr * wpr - wi * wpi);
        wi = wi + (wi * wpr + previous * wpi);
        const int32_t m = n + 2 - j;
        const double p = 0.5 * (static_cast<double>(y[j]) + y[m]);
        const double d = static_cast<double>(y[j]) - y[m];
        y[j] = static_cast<float>(p - wi * d);
        y[m] = static_cast<float>(p + wi * d);
        sum += wr * d;
    }
    GNTransformRealInPlace(y, n, 1);
    y[n + 1] = y[2];
    y[2] = static_cast<float>(sum);
    // The sums run over the imaginary parts of the classic transform, whose
    // exponent is positive: the negatives of ours.
    for (int32_t j = 4; j <= n; j += 2) {
        sum -= y[j];
        y[j] = static_cast<float>(sum);
    }
}

void SVAutoCorrelate(const float* x, float* out, int32_t n)
{
    std::memcpy(out + 1, x + 1, static_cast<size_t>(n) * sizeof(float));
    std::memset(out + n + 1, 0, static_cast<size_t>(n) * sizeof(float));
    GNTransformRealInPlace(out, 2 * n, 1);
    const float scale = 1.0f / static_cast<float>(n);
    const float zero = out[1];
    const float halfRate = out[2];
    out[1] = zero * zero * scale;
    // out[k + 1] is written after out[2k + 1] and out[2k + 2] have been read,
    // and no later k reads below 2k + 3.
    for (int32_t k = 1; k < n; ++k) {
        const float re = out[2 * k + 1];
        const float im = out[2 * k + 2];
        out[k + 1] = (re * re + im * im) * scale;
    }
    out[n + 1] = halfRate * halfRate * scale;
    SVCosineTransform(out, n);
}
