/*
 * Turns a block of real samples into scaled frequency bins, stored as real and imaginary pairs.
 * SVRealFourierTransform uses an FFTW plan when there is one for the size; otherwise it runs the
 * packed transform, which treats the samples as half as many complex numbers and then separates
 * the bins. Both ways give the same sign and scale. The output needs count + 2 doubles, for count
 * / 2 + 1 bins.
 */
#include "Common/Model/SVRealFourierTransform.h"

#include "GNFoundation/GNException.h"
#include "Platform/PlatformDoubleRealFFT.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace {

// The twiddle factor advances by a recurrence rather than by calling sin and
// cos for every step; both transforms share it.
struct Twiddle {
    double wr;
    double wi;
    double wpr;
    double wpi;

    static Twiddle forAngle(double theta, double startReal, double startImaginary)
    {
        // Gives cos(theta) - 1 as -2 sin²(theta / 2), which keeps its precision for small angles,
        // where subtracting 1 from the cosine would lose digits.
        double half = std::sin(0.5 * theta);
        return { startReal, startImaginary, -2.0 * half * half, std::sin(theta) };
    }

    void advance()
    {
        double old = wr;
        wr = wr * wpr - wi * wpi + wr;
        wi = wi * wpr + old * wpi + wi;
    }
};

} // namespace

void SVComplexFourierTransform(double* data, int32_t complexCount)
{
    const int32_t n = complexCount * 2;
    // Bit reversal with indices from 1; j is the reversed partner of i, and j > i swaps each pair
    // just once. With four complex numbers only the second and third change places.
    int32_t j = 1;
    for (int32_t i = 1; i < n; i += 2) {
        if (j > i) {
            std::swap(data[j], data[i]);
            std::swap(data[j + 1], data[i + 1]);
        }
        int32_t m = complexCount;
        while (m >= 2 && j > m) {
            j -= m;
            m /= 2;
        }
        j += m;
    }

    int32_t mmax = 2;
    while (n > mmax) {
        const int32_t istep = 2 * mmax;
        Twiddle w = Twiddle::forAngle(6.28318530717959 / mmax, 1.0, 0.0);
        for (int32_t m = 1; m < mmax; m += 2) {
            for (int32_t i = m; i <= n; i += istep) {
                const int32_t k = i + mmax;
                double tempr = w.wr * data[k] - w.wi * data[k + 1];
                double tempi = w.wr * data[k + 1] + w.wi * data[k];
                data[k] = data[i] - tempr;
                data[k + 1] = data[i + 1] - tempi;
                data[i] += tempr;
                data[i + 1] += tempi;
            }
            w.advance();
        }
        mmax = istep;
    }
}

void SVRealFourierTransformPacked(double* data, int32_t count)
{
    SVComplexFourierTransform(data, count / 2);
    const double theta = std::numbers::pi / (count / 2);
    Twiddle w = Twiddle::forAngle(theta, 0.0, 0.0);
    w.wr = 1.0 + w.wpr;
    w.wi = w.wpi;
    // Separates each bin together with its mirror: for count 8, i = 2 pairs data[3], data[4] with
    // data[7], data[8]. The middle bin is its own mirror and already correct, so the loop stops
    // before it.
    for (int32_t i = 2; i <= count / 4; ++i) {
        const int32_t i1 = 2 * i - 1;
        const int32_t i2 = i1 + 1;
        const int32_t i3 = count + 3 - i2;
        const int32_t i4 = i3 + 1;
        double h1r = 0.5 * (data[i1] + data[i3]);
        double h1i = 0.5 * (data[i2] - data[i4]);
        double h2r = 0.5 * (data[i2] + data[i4]);
        double h2i = -0.5 * (data[i1] - data[i3]);
        data[i1] = h1r + w.wr * h2r - w.wi * h2i;
        data[i2] = h1i + w.wr * h2i + w.wi * h2r;
        data[i3] = h1r - w.wr * h2r + w.wi * h2i;
        data[i4] = -h1i + w.wr * h2i + w.wi * h2r;
        w.advance();
    }
    // The lowest and the highest bin are purely real, so they share the first pair.
    double first = data[1];
    data[1] = first + data[2];
    data[2] = first - data[2];
}

void SVRealFourierTransform(double* output, int32_t count, const double* input)
{
    // Powers of two only: other sizes would index past the arrays in the
    // bit reversal of the packed transform.
    GN_ASSERT(count >= 2 && (count & (count - 1)) == 0);
    if (const PlatformDoubleRealFFT* plans = PlatformDoubleRealFFT::getForSize(count)) {
        // FFTW's bins, with the negative exponent: the positive one's are
        // their conjugates.
        plans->forward(input, output);
        const double scale = 2.0 / count;
        for (int32_t k = 0; k <= count; k += 2) {
            output[k] *= scale;
            output[k + 1] *= -scale;
        }
    } else {
        // Sizes FFTW does not plan.
        const int32_t half = count / 2;
        for (int32_t k = 0; k < count; ++k)
            output[k] = input[k] / half;
        // The packed transform counts from 1, so the shifted pointer makes its data[1] land on
        // output[0].
        SVRealFourierTransformPacked(output - 1, count);
        // Moves the highest bin to its own pair; this must come before output[1] is cleared below.
        output[count] = output[1];
    }
    output[1] = 0.0;
    output[count + 1] = 0.0;
}
