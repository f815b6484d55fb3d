#pragma once

#include "GNFoundation/GNFormatter.h"
#include "GNFoundation/GNWeak.h"

class GNParametricEqualizer;

// The frequency tool tip of a strip's equalizer: the equalizer's frequency
// in whole hertz, whatever value the control holds; empty without one.
class GNEQFreqFormatter : public GNFormatter {
    GN_DECLARE_CLASS(GNEQFreqFormatter)
public:
    // Not retained.
    void setEqualizer(GNParametricEqualizer* equalizer);
    GNString* getStringForFloatValue(float value) override;

private:
    GNWeak<GNParametricEqualizer> _equalizer;
};
