#pragma once

#include "GNFoundation/GNNumberFormatter.h"
#include "GNFoundation/GNRef.h"

// Shows linear gain factors in decibels (20 log10 of the factor): 1 gives
// "0.00 db", 0.5 "-6.02 db" and 0 the localized "OFF". The range stays in
// factors and is applied in decibels.
class GNDecibelFormatter : public GNNumberFormatter {
    GN_DECLARE_CLASS(GNDecibelFormatter)
public:
    // Decibels per step of getStringByIncrementing; 1 at first.
    void setDecibelStep(float decibels);
    float getDecibelStep() const { return _decibelStep; }
    // Put before every text shown.
    void setLeadingText(GNString* text);

    GNString* getStringForFloatValue(float factor) override;
    // Below -144 dB a step down reaches 0 (off).
    GNString* getStringByIncrementing(GNString* text, int32_t steps) override;

protected:
    void initObject() override;
    void releaseObjects() override;
    double getDoubleValueForString(GNString* text) override;

private:
    float _decibelStep = 1.0f;
    GNRef<GNString> _leadingText;
};
