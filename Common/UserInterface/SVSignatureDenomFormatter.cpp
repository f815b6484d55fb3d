#include "Common/UserInterface/SVSignatureDenomFormatter.h"

#include "Common/UserInterface/SVFormatterReading.h"

#include "GNFoundation/GNString.h"

#include <algorithm>
#include <cmath>

GN_DEFINE_CLASS(SVSignatureDenomFormatter, GNFormatter) { }

namespace {

constexpr double kUnreadDenominator = 4.0;
// Exponents beyond this give no denominator a field can hold.
constexpr int64_t kLargestExponent = 62;

// The exponent of the largest power of two not above the value; 0 for
// values below 2 (and for those that have no logarithm).
int64_t exponentOf(double value)
{
    const double exponent = std::log(value) * 1.442695041;
    if (!(exponent > 0.0))
        return 0;
    return std::min<int64_t>(int64_t(std::min(exponent, double(kLargestExponent))), kLargestExponent);
}

} // namespace

int32_t SVSignatureDenomFormatter::clamped(double value) const
{
    return int32_t(std::max<double>(_minValue, std::min<double>(value, _maxValue)));
}

GNString* SVSignatureDenomFormatter::getStringForIntValue(int32_t value)
{
    return GNString::createWithFormat("%d", SVSaturatedInt(std::llround(std::ldexp(1.0, int(exponentOf(value))))));
}

int32_t SVSignatureDenomFormatter::getIntValueForString(GNString* text)
{
    double value = kUnreadDenominator;
    SVReadFiniteDecimal(SVTextOfString(text), &value);
    return clamped(std::ldexp(1.0, int(exponentOf(value))));
}

GNString* SVSignatureDenomFormatter::getStringByIncrementing(GNString* text, int32_t steps)
{
    const int64_t step = SVIsSteppingByDrag() ? steps / 10 : steps;
    const int64_t exponent = std::clamp<int64_t>(exponentOf(getIntValueForString(text)) + step, -kLargestExponent,
        kLargestExponent);
    return getStringForIntValue(clamped(std::trunc(std::ldexp(1.0, int(exponent)))));
}

bool SVSignatureDenomFormatter::isValidString(GNString*)
{
    return true;
}
