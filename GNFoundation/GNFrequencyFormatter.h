#pragma once

#include "GNFoundation/GNNumberFormatter.h"

// Shows frequencies in hertz with a unit of their size: "5.00 Hz", "440 Hz",
// "22 kHz", "12 MHz". Its texts are not read back (they read as 0).
class GNFrequencyFormatter : public GNNumberFormatter {
    GN_DECLARE_CLASS(GNFrequencyFormatter)
public:
    GNString* getStringForFloatValue(float value) override;

protected:
    void initObject() override;
    double getDoubleValueForString(GNString* text) override;
};
