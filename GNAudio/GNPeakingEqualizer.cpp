/*
 * Supplies the peaking formula to the base equalizer, which limits frequency and Q before calling
 * it and does the filtering.
 */
#include "GNAudio/GNPeakingEqualizer.h"

#include "GNFoundation/GNString.h"

#include <cmath>

GN_DEFINE_CLASS(GNPeakingEqualizer, GNParametricEqualizer)
{
}

namespace {

constexpr double kTwoPi = 6.283185307179586;

} // namespace

GNPeakingEqualizer::GNPeakingEqualizer() = default;
GNPeakingEqualizer::~GNPeakingEqualizer() = default;

void GNPeakingEqualizer::initObject()
{
    GNParametricEqualizer::initObject();
    setInitialQ(1.0f);
}

GNString* GNPeakingEqualizer::getName()
{
    return GNString::createStaticWithConstCString("Peaking Equalizer");
}

GNBiquadCoefficients GNPeakingEqualizer::computeCoefficients(double gain, double frequency, double q, double sampleRate) const
{
    // Dividing by 40 gives the square root of the linear gain, because A acts twice: the response
    // at the centre is A * A. For 12 dB, A is about 1.995 and the centre gain about 3.98.
    const double A = std::pow(10.0, gain / 40.0);
    const double w0 = kTwoPi * frequency / sampleRate;
    const double cosine = std::cos(w0);
    const double alpha = std::sin(w0) / (2.0 * q);
    const double a0 = 1.0 + alpha / A;
    GNBiquadCoefficients k;
    k.b0 = (1.0 + alpha * A) / a0;
    k.b1 = -2.0 * cosine / a0;
    k.b2 = (1.0 - alpha * A) / a0;
    k.a1 = k.b1;
    k.a2 = (1.0 - alpha / A) / a0;
    return k;
}
