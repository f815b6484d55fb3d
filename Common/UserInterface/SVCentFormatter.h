#pragma once

#include "GNFoundation/GNNumberFormatter.h"

// Shows a frequency ratio (a pitch or formant factor) in cents with one
// decimal and the unit "cent", and reads cents back into a ratio; a ratio of
// 0 or less shows "---". The owner gives the range as ratios. The
// inspectors' fields use it. User-interface thread only.
class SVCentFormatter : public GNNumberFormatter {
    GN_DECLARE_CLASS(SVCentFormatter)
public:
    GNString* getStringForFloatValue(float ratio) override;
    float getFloatValueForString(GNString* text) override;
    // Each step moves by the cent step, within the range.
    GNString* getStringByIncrementing(GNString* text, int32_t steps) override;

    void setCentStep(float cents) { _centStep = cents; }
    float getCentStep() const { return _centStep; }

protected:
    void initObject() override;

private:
    float _centStep = 10.0f;
};
