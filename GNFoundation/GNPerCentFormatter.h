#pragma once

#include "GNFoundation/GNNumberFormatter.h"

// Shows values of 0 ... 1 as percent: 0.25 gives "25 %", "75" reads as 0.75.
class GNPerCentFormatter : public GNNumberFormatter {
    GN_DECLARE_CLASS(GNPerCentFormatter)
public:
    GNString* getStringForFloatValue(float value) override;
    // One step is one percent.
    GNString* getStringByIncrementing(GNString* text, int32_t steps) override;

protected:
    void initObject() override;
    double getDoubleValueForString(GNString* text) override;
};
