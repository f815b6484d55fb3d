#pragma once

#include "GNAudio/GNParametricEqualizer.h"

// A peaking filter: the gain at the centre frequency, falling off to 0 dB on
// both sides at a width set by Q (the cookbook's peakingEQ).
class GNPeakingEqualizer : public GNParametricEqualizer {
    GN_DECLARE_CLASS(GNPeakingEqualizer)
public:
    GNPeakingEqualizer();
    ~GNPeakingEqualizer() override;

    // "Peaking Equalizer".
    GNString* getName() override;

protected:
    void initObject() override;
    GNBiquadCoefficients computeCoefficients(double gain, double frequency, double q,
        double sampleRate) const override;
};
