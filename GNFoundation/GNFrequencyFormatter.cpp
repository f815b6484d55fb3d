/*
 * Shows a frequency with a unit chosen by its size, on top of the number formatter; reading a text
 * back gives 0.
 */
#include "GNFoundation/GNFrequencyFormatter.h"

#include "GNFoundation/GNString.h"

GN_DEFINE_CLASS(GNFrequencyFormatter, GNNumberFormatter) { }

void GNFrequencyFormatter::initObject()
{
    GNNumberFormatter::initObject();
    setPrecision(0);
}

GNString* GNFrequencyFormatter::getStringForFloatValue(float value)
{
    const double hertz = value;
    // The unit is chosen before rounding: 9.999 prints "10.00 Hz", and negative values stay in
    // this branch.
    if (hertz < 10.0)
        return GNString::createWithFormat("%0.2f Hz", hertz);
    if (hertz < 10000.0)
        return GNString::createWithFormat("%0.0f Hz", hertz);
    // 22050 becomes 22.05 and prints "22 kHz".
    if (hertz < 10000000.0)
        return GNString::createWithFormat("%0.0f kHz", hertz / 1000.0);
    return GNString::createWithFormat("%0.0f MHz", hertz / 1000000.0);
}

double GNFrequencyFormatter::getDoubleValueForString(GNString*)
{
    return 0.0;
}
