#pragma once

#include "GNAudio/GNParametricEqualizer.h"

// A high shelf: the gain above the corner frequency, 0 dB below it (the
// cookbook's highShelf in its Q form).
class GNHiShelfEqualizer : public GNParametricEqualizer {
    GN_DECLARE_CLASS(GNHiShelfEqualizer)
public:
    GNHiShelfEqualizer();
    ~GNHiShelfEqualizer() override;

    // "High Shelving Equalizer".
    GNString* getName() override;

protected:
    void initObject() override;
    GNBiquadCoefficients computeCoefficients(double gain, double frequency, double q,
        double sampleRate) const override;
};
