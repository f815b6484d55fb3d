/*
 * Converts between linear gain and decibel text around the inherited number formatter. Formatting
 * tries the fixed strings, then gives the off text for 0 or less, then formats 20 log10 of the
 * factor; parsing makes matching checks and raises 10 to a twentieth of the number read. Stepping
 * joins both ways: text becomes a factor, moves in decibels, is clamped as a factor and formatted
 * again.
 */
#include "GNFoundation/GNDecibelFormatter.h"

#include "GNFoundation/GNException.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"

#include <algorithm>
#include <cmath>

GN_DEFINE_CLASS(GNDecibelFormatter, GNNumberFormatter) { }

namespace {

// -144 dB: the quietest factor a step starts from.
constexpr double kQuietestFactor = 6.3095e-8;

double decibelsOf(double factor)
{
    return 20.0 * std::log10(factor);
}

double factorOf(double decibels)
{
    return std::pow(10.0, decibels / 20.0);
}

// The range of factors in decibels; a minimum of 0 or less counts as 1e-5
// (-100 dB).
float minimumDecibels(float minimumFactor)
{
    return float(decibelsOf(minimumFactor <= 0.0f ? 1e-5 : double(minimumFactor)));
}

GNString* offText()
{
    return GNGetLocalizedString("OFF", "DecibelFormatter");
}

} // namespace

void GNDecibelFormatter::initObject()
{
    GNNumberFormatter::initObject();
    setPrecision(2);
    static constexpr char kUnit[] = "db";
    setUnit(GNString::createStaticWithConstCString(kUnit));
    _decibelStep = 1.0f;
}

void GNDecibelFormatter::releaseObjects()
{
    _leadingText.reset();
    GNNumberFormatter::releaseObjects();
}

void GNDecibelFormatter::setDecibelStep(float decibels)
{
    _decibelStep = decibels;
}

void GNDecibelFormatter::setLeadingText(GNString* text)
{
    _leadingText = text;
}

GNString* GNDecibelFormatter::getStringForFloatValue(float factor)
{
    if (GNString* fixed = getDefaultStringForFloatValue(factor))
        return fixed;
    // The logarithm is minus infinity at 0 and undefined below, so such factors must not reach
    // decibelsOf.
    if (factor <= 0.0f)
        return offText();
    GNString* text = nullptr;
    {
        ScopedRange decibels(this, minimumDecibels(_minValue), float(decibelsOf(_maxValue)));
        text = GNNumberFormatter::getStringForFloatValue(float(decibelsOf(factor)));
    }
    if (_leadingText)
        return GNString::createWithFormat("%@%@", _leadingText.get(), text);
    return text;
}

double GNDecibelFormatter::getDoubleValueForString(GNString* text)
{
    GN_ASSERT_TEXT(text, "s != 0");
    if (!text)
        return 0.0;
    if (GNNumber* fixed = getValueForDefaultString(text))
        return fixed->getDoubleValue();
    if (text->isEqual(offText()))
        return 0.0;
    ScopedRange decibels(this, minimumDecibels(_minValue), float(decibelsOf(_maxValue)));
    // A number of -6.02 comes back as a factor of about 0.5.
    return factorOf(readNumberInString(text));
}

GNString* GNDecibelFormatter::getStringByIncrementing(GNString* text, int32_t steps)
{
    // A factor of 0 would become minus infinity, which no step could leave. From off, one step of
    // 1 dB lands near -143 dB, while zero steps stay just under -144 and give 0 again.
    const double factor = std::max(double(getFloatValueForString(text)), kQuietestFactor);
    const double decibels = decibelsOf(factor) + steps * double(_decibelStep);
    double stepped = decibels < -144.0 ? 0.0 : factorOf(decibels);
    // std::clamp needs an upper bound no lower than the lower one, hence the inner max.
    stepped = std::clamp(stepped, double(getMinValue()), std::max(double(getMinValue()), double(getMaxValue())));
    return getStringForFloatValue(float(stepped));
}
