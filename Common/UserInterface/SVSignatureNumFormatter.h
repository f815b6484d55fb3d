#pragma once

#include "GNFoundation/GNFormatter.h"

// Shows and reads a time-signature numerator, held to 1..99; a text without
// a number reads as 4. Every text is acceptable: the range corrects it.
// User-interface thread only.
class SVSignatureNumFormatter : public GNFormatter {
    GN_DECLARE_CLASS(SVSignatureNumFormatter)
public:
    GNString* getStringForIntValue(int32_t value) override;
    int32_t getIntValueForString(GNString* text) override;
    // A drag on the field moves by a tenth of the steps.
    GNString* getStringByIncrementing(GNString* text, int32_t steps) override;
    bool isValidString(GNString* text) override;

    void setMinValue(int32_t value) { _minValue = value; }
    int32_t getMinValue() const { return _minValue; }
    void setMaxValue(int32_t value) { _maxValue = value; }
    int32_t getMaxValue() const { return _maxValue; }

private:
    int32_t clamped(int64_t value) const;

    int32_t _minValue = 1;
    int32_t _maxValue = 99;
};
