/*
 * Converts on both sides of the base formatter, which works in gain: position to gain before it
 * formats, gain to position after it parses.
 */
#include "Orvo/OVDecibelFormatter.h"

#include "GNAudio/GNAudioBase.h"
#include "GNFoundation/GNString.h"

GN_DEFINE_CLASS(OVDecibelFormatter, GNDecibelFormatter) { }

GNString* OVDecibelFormatter::getStringForFloatValue(float position)
{
    return GNDecibelFormatter::getStringForFloatValue(GNAudioGainFromFaderPosition(position));
}

float OVDecibelFormatter::getFloatValueForString(GNString* text)
{
    return GNAudioFaderPositionFromGain(GNDecibelFormatter::getFloatValueForString(text));
}
