/*
 * Gives the neutral answers a formatter starts from: null or zero for conversions, the same text
 * back for validation and stepping, and true for the validity tests, so a subclass overrides only
 * what it supports.
 */
#include "GNFoundation/GNFormatter.h"

#include "GNFoundation/GNSortOrdering.h"
#include "GNFoundation/GNString.h"

#include <cmath>

GN_DEFINE_CLASS(GNFormatter, GNObject) { }

int32_t GNTruncateToInt(double value)
{
    // NaN fails both comparisons below and would reach the cast.
    if (std::isnan(value))
        return 0;
    // Casting a double outside the int range is undefined, so the limits are answered before the
    // cast; 3e9 gives INT32_MAX.
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return int32_t(value);
}

GNString* GNFormatter::getStringForIntValue(int32_t)
{
    return nullptr;
}

int32_t GNFormatter::getIntValueForString(GNString*)
{
    return 0;
}

GNString* GNFormatter::getStringForFloatValue(float)
{
    return nullptr;
}

float GNFormatter::getFloatValueForString(GNString*)
{
    return 0.0f;
}

GNString* GNFormatter::getValidatedString(GNString* text)
{
    return text;
}

GNString* GNFormatter::getStringForObjectValue(GNObject*)
{
    return nullptr;
}

GNObject* GNFormatter::getObjectValueForString(GNString*)
{
    return nullptr;
}

GNString* GNFormatter::getStringByIncrementing(GNString* text, int32_t)
{
    return text;
}

float GNFormatter::getIncrementFactor()
{
    return 0.333f;
}

bool GNFormatter::isValidString(GNString*)
{
    return true;
}

bool GNFormatter::isPartialStringValid(GNString*)
{
    return true;
}

bool GNFormatter::isAcceptableInputString(GNString*)
{
    return true;
}
