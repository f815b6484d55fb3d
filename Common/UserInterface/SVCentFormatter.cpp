/*
 * Converts between the frequency ratio that callers hold and the cents that the user sees. The
 * base class formats and reads the number, while a ScopedRange stands in the limits converted to
 * cents. Stepping goes from text to ratio, moves in cents and formats again.
 */
#include "Common/UserInterface/SVCentFormatter.h"

#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

GN_DEFINE_CLASS(SVCentFormatter, GNNumberFormatter) { }

namespace {

// This is 1200 / ln 2, so a ratio of 2 gives 1200 cents and a ratio of 1 gives 0.
constexpr double kCentsPerNaturalLog = 1731.234049;
constexpr double kOctavesPerCent = 0.000833333;

double centsOf(double ratio)
{
    return ratio > 0.0 ? kCentsPerNaturalLog * std::log(ratio) : -double(FLT_MAX);
}

double ratioOf(double cents)
{
    return std::exp2(cents * kOctavesPerCent);
}

GNString* noRatioText()
{
    static constexpr char kNone[] = "---";
    return GNString::createStaticWithConstCString(kNone);
}

} // namespace

void SVCentFormatter::initObject()
{
    GNNumberFormatter::initObject();
    setPrecision(1);
    setUnit(GNGetLocalizedString("cent", "CentFormatter"));
    _centStep = 10.0f;
}

GNString* SVCentFormatter::getStringForFloatValue(float ratio)
{
    if (GNString* fixed = getDefaultStringForFloatValue(ratio))
        return fixed;
    // Written as a negation so that NaN also shows the dashes.
    if (!(ratio > 0.0f))
        return noRatioText();
    // The range is kept as ratios; the text is written in cents.
    ScopedRange cents(this, float(centsOf(_minValue)), float(std::min(centsOf(_maxValue), double(FLT_MAX))));
    return GNNumberFormatter::getStringForFloatValue(float(centsOf(ratio)));
}

float SVCentFormatter::getFloatValueForString(GNString* text)
{
    if (!text)
        return 0.0f;
    if (GNNumber* fixed = getValueForDefaultString(text))
        return fixed->getFloatValue();
    if (text->isEqual(noRatioText()))
        return 0.0f;
    double cents = 0.0;
    {
        ScopedRange range(this, float(centsOf(_minValue)), float(std::min(centsOf(_maxValue), double(FLT_MAX))));
        cents = readNumberInString(text);
    }
    // Beyond about 153,600 cents the ratio no longer fits a float and is cut to the largest one.
    return float(std::min(ratioOf(cents), double(FLT_MAX)));
}

GNString* SVCentFormatter::getStringByIncrementing(GNString* text, int32_t steps)
{
    const double ratio = getFloatValueForString(text);
    double stepped = ratioOf(centsOf(ratio) + double(_centStep) * steps);
    // One step of 10 cents from ratio 1 gives about 1.0058. An upper limit below the lower one is
    // raised to it, since std::clamp needs ordered bounds.
    stepped = std::clamp(stepped, double(_minValue), std::max(double(_minValue), double(_maxValue)));
    return getStringForFloatValue(float(stepped));
}
