#pragma once

#include "GNFoundation/GNDecibelFormatter.h"

// Shows a fader position as the decibels of the gain it stands for (the
// audio layer's fader law) and reads typed decibels back as a position.
// The main window's volume slider and the volume parameters use it.
// User-interface thread only.
class OVDecibelFormatter : public GNDecibelFormatter {
    GN_DECLARE_CLASS(OVDecibelFormatter)
public:
    GNString* getStringForFloatValue(float position) override;
    float getFloatValueForString(GNString* text) override;
};
