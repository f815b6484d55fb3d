#pragma once

#include "GNFoundation/GNNumberFormatter.h"

// Shows a pitch ratio given in octaves as whole cents with a sign ("+600
// cent" for half an octave up) and reads such a text back as octaves. The
// main window's pitch and formant sliders use it. User-interface thread only.
class OVCentFormatter : public GNNumberFormatter {
    GN_DECLARE_CLASS(OVCentFormatter)
public:
    GNString* getStringForFloatValue(float octaves) override;
    float getFloatValueForString(GNString* text) override;

protected:
    void initObject() override;
};
