/*
 * Converts between octaves and cents on either side of the base class, which does the actual
 * formatting and parsing.
 */
#include "Orvo/OVCentFormatter.h"

#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNString.h"

GN_DEFINE_CLASS(OVCentFormatter, GNNumberFormatter) { }

namespace {

constexpr float kCentsPerOctave = 1200.0f;

} // namespace

void OVCentFormatter::initObject()
{
    GNNumberFormatter::initObject();
    static constexpr char kPlus[] = "+";
    setPositivePrefix(GNString::createStaticWithConstCString(kPlus));
    setPrecision(0);
    setUnit(GNGetLocalizedString("cent", "CentFormatter"));
}

GNString* OVCentFormatter::getStringForFloatValue(float octaves)
{
    return GNNumberFormatter::getStringForFloatValue(octaves * kCentsPerOctave);
}

// The exact inverse of the scaling above: a text the base class reads as 300 gives 0.25 octaves.
float OVCentFormatter::getFloatValueForString(GNString* text)
{
    return GNNumberFormatter::getFloatValueForString(text) / kCentsPerOctave;
}
