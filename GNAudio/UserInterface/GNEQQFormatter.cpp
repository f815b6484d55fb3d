/*
 * Turns a base-two logarithm into the text of Q.
 */
#include "GNAudio/UserInterface/GNEQQFormatter.h"

#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNString.h"

#include <cmath>

GN_DEFINE_CLASS(GNEQQFormatter, GNFormatter)
{
}

GNString* GNEQQFormatter::getStringForFloatValue(float value)
{
    // A value of 3 gives "8.00", a value of 4 gives "16.0".
    const float q = std::pow(2.0f, value);
    return GNString::createWithFormat(q < 10.0f ? "%.2f" : "%.1f", static_cast<double>(q));
}
