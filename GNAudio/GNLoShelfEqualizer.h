#pragma once

#include "GNAudio/GNParametricEqualizer.h"

// A low shelf: the gain below the corner frequency, 0 dB above it (the
// cookbook's lowShelf in its Q form).
class GNLoShelfEqualizer : public GNParametricEqualizer {
    GN_DECLARE_CLASS(GNLoShelfEqualizer)
public:
    GNLoShelfEqualizer();
    ~GNLoShelfEqualizer() override;

    // "Low Shelving Equalizer".
    GNString* getName() override;

protected:
    void initObject() override;
    GNBiquadCoefficients computeCoefficients(double gain, double frequency, double q,
        double sampleRate) const override;
};
