/*
 * Shapes the band of a parametric equalizer into a low shelf by replacing its coefficient formula,
 * its initial Q and its name.
 */
#include "GNAudio/GNLoShelfEqualizer.h"

#include "GNFoundation/GNString.h"

#include <cmath>

GN_DEFINE_CLASS(GNLoShelfEqualizer, GNParametricEqualizer)
{
}

namespace {

constexpr double kTwoPi = 6.283185307179586;

} // namespace

GNLoShelfEqualizer::GNLoShelfEqualizer() = default;
GNLoShelfEqualizer::~GNLoShelfEqualizer() = default;

void GNLoShelfEqualizer::initObject()
{
    GNParametricEqualizer::initObject();
    // Set after the base initialiser, so that 0.8 is the value that stays.
    setInitialQ(0.8f);
}

GNString* GNLoShelfEqualizer::getName()
{
    return GNString::createStaticWithConstCString("Low Shelving Equalizer");
}

GNBiquadCoefficients GNLoShelfEqualizer::computeCoefficients(double gain, double frequency, double q, double sampleRate) const
{
    // Dividing by 40 makes A the square root of the linear gain: +12 dB gives about 1.995, and the
    // response at 0 Hz is A squared, about 3.98.
    const double A = std::pow(10.0, gain / 40.0);
    const double w0 = kTwoPi * frequency / sampleRate;
    const double cosine = std::cos(w0);
    const double beta = std::sqrt(A) / q * std::sin(w0);
    const double a0 = (A + 1.0) + (A - 1.0) * cosine + beta;
    GNBiquadCoefficients k;
    k.b0 = A * ((A + 1.0) - (A - 1.0) * cosine + beta) / a0;
    k.b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * cosine) / a0;
    k.b2 = A * ((A + 1.0) - (A - 1.0) * cosine - beta) / a0;
    k.a1 = -2.0 * ((A - 1.0) + (A + 1.0) * cosine) / a0;
    k.a2 = ((A + 1.0) + (A - 1.0) * cosine - beta) / a0;
    return k;
}
