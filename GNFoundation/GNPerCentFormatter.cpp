#include "GNFoundation/GNPerCentFormatter.h"

#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"

#include <algorithm>

GN_DEFINE_CLASS(GNPerCentFormatter, GNNumberFormatter) { }

namespace {

// Scales the formatter's range by 100 while it lives: the number formatter
// then works in percent.
class PercentRange {
public:
    explicit PercentRange(float& minValue, float& maxValue)
        : _min(minValue)
        , _max(maxValue)
        , _savedMin(minValue)
        , _savedMax(maxValue)
    {
        _min = _savedMin * 100.0f;
        _max = _savedMax * 100.0f;
    }
    ~PercentRange()
    {
        _min = _savedMin;
        _max = _savedMax;
    }

private:
    float& _min;
    float& _max;
    float _savedMin;
    float _savedMax;
};

} // namespace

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
    PercentRange percent(_minValue, _maxValue);
    return GNNumberFormatter::getStringForFloatValue(value * 100.0f);
}

double GNPerCentFormatter::getDoubleValueForString(GNString* text)
{
    if (GNNumber* fixed = getValueForDefaultString(text))
        return fixed->getDoubleValue();
    PercentRange percent(_minValue, _maxValue);
    return readNumberInString(text) / 100.0;
}

GNString* GNPerCentFormatter::getStringByIncrementing(GNString* text, int32_t steps)
{
    double value = getFloatValueForString(text) + steps * 0.01;
    value = std::clamp(value, double(getMinValue()), std::max(double(getMinValue()), double(getMaxValue())));
    return getStringForFloatValue(float(value));
}
