/*
 * Shows a number after a linear change of range, through a wrapped formatter if one is set.
 */
#include "Orvo/OVScaledFormatter.h"

#include "GNFoundation/GNException.h"

GN_DEFINE_CLASS(OVScaledFormatter, GNNumberFormatter) { }

void OVScaledFormatter::initObject()
{
    // Starts as the identity mapping; the source span of 1 replaces the header's 0, by which the
    // value would be divided.
    GNNumberFormatter::initObject();
    _sourceOrigin = 0;
    _sourceSpan = 1.0f;
    _targetOrigin = 0;
    _targetSpan = 1.0f;
}

void OVScaledFormatter::releaseObjects()
{
    _formatter.reset();
    GNNumberFormatter::releaseObjects();
}

void OVScaledFormatter::setFormatter(GNFormatter* formatter)
{
    if (formatter == _formatter.get())
        return;
    _formatter = formatter;
}

GNString* OVScaledFormatter::getStringForFloatValue(float value)
{
    // Each step in float, as the sliders' values are.
    const float share = (value - _sourceOrigin) / _sourceSpan;
    // With source 0 and span 1, target -1 and span 2, a value of 0.75 gives 0.75 * 2 - 1 = 0.5.
    const float mapped = share * _targetSpan + _targetOrigin;
    if (_formatter)
        return _formatter->getStringForFloatValue(mapped);
    return GNNumberFormatter::getStringForFloatValue(mapped);
}

float OVScaledFormatter::getFloatValueForString(GNString*)
{
    GN_NOT_IMPLEMENTED();
    return 0;
}
