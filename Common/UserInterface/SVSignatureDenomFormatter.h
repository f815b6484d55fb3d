#pragma once

#include "GNFoundation/GNFormatter.h"

// Shows and reads a time-signature denominator: a power of two, held to
// 1..64. A typed value becomes the largest power of two not above it, and
// each step doubles or halves it. Every text is acceptable: the rules correct
// it. User-interface thread only.
class SVSignatureDenomFormatter : public GNFormatter {
    GN_DECLARE_CLASS(SVSignatureDenomFormatter)
public:
    // Shows the power of two of the value without holding it to the range.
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
    int32_t clamped(double value) const;

    int32_t _minValue = 1;
    int32_t _maxValue = 64;
};
