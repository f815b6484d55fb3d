/*
 * Reads, shows and steps a numerator, with each result held to the range on its way out, so a
 * caller never gets a number outside it. Stepping reads the text, adds the step and formats the
 * sum.
 */
#include "Common/UserInterface/SVSignatureNumFormatter.h"

#include "Common/UserInterface/SVFormatterReading.h"

#include "GNFoundation/GNString.h"

#include <algorithm>

GN_DEFINE_CLASS(SVSignatureNumFormatter, GNFormatter) { }

namespace {

constexpr int32_t kUnreadNumerator = 4;

} // namespace

int32_t SVSignatureNumFormatter::clamped(int64_t value) const
{
    return int32_t(std::max<int64_t>(_minValue, std::min<int64_t>(value, _maxValue)));
}

GNString* SVSignatureNumFormatter::getStringForIntValue(int32_t value)
{
    return GNString::createWithFormat("%d", clamped(value));
}

int32_t SVSignatureNumFormatter::getIntValueForString(GNString* text)
{
    int32_t value = kUnreadNumerator;
    SVReadSaturatedInt(SVTextOfString(text), &value);
    return clamped(value);
}

GNString* SVSignatureNumFormatter::getStringByIncrementing(GNString* text, int32_t steps)
{
    // The division drops the remainder, so a drag of 9 steps moves nothing and one of 25 moves by
    // 2.
    const int32_t step = SVIsSteppingByDrag() ? steps / 10 : steps;
    // The sum is made in 64 bits, so a huge step cannot overflow before the clamp.
    return getStringForIntValue(clamped(int64_t(getIntValueForString(text)) + step));
}

bool SVSignatureNumFormatter::isValidString(GNString*)
{
    return true;
}
