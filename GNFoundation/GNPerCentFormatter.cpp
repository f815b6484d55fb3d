/*
 * Converts between fractions and percent text by scaling the value and its limits by 100 around
 * the inherited number formatter. Texts and values with a fixed default form are answered before
 * any scaling.
 */
#include "GNFoundation/GNPerCentFormatter.h"

#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"

#include <algorithm>

GN_DEFINE_CLASS(GNPerCentFormatter, GNNumberFormatter) { }

void GNPerCentFormatter::initObject()
{
    GNNumberFormatter::initObject();
    setPrecision(0);
    static constexpr char kPercent[] = "%";
    setUnit(GNString::createStaticWithConstCString(kPercent));
    setMinValue(0.0f);
    setMaxValue(1.0f);
}

GNString* GNPerCentFormatter::getStringForFloatValue(float value)
{
    if (GNString* fixed = getDefaultStringForFloatValue(value))
        return fixed;
    // The limits must be on the same scale as the value handed down: 0 to 1 becomes 0 to 100, so
    // 0.25 is formatted as 25 within it.
    ScopedRange percent(this, _minValue * 100.0f, _maxValue * 100.0f);
    return GNNumberFormatter::getStringForFloatValue(value * 100.0f);
}

double GNPerCentFormatter::getDoubleValueForString(GNString* text)
{
    if (GNNumber* fixed = getValueForDefaultString(text))
        return fixed->getDoubleValue();
    ScopedRange percent(this, _minValue * 100.0f, _maxValue * 100.0f);
    return readNumberInString(text) / 100.0;
}

GNString* GNPerCentFormatter::getStringByIncrementing(GNString* text, int32_t steps)
{
    double value = getFloatValueForString(text) + steps * 0.01;
    // std::clamp needs a lower bound no greater than the upper; with limits 0.5 and 0.2 both
    // bounds become 0.5.
    value = std::clamp(value, double(getMinValue()), std::max(double(getMinValue()), double(getMaxValue())));
    return getStringForFloatValue(float(value));
}
