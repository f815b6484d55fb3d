/*
 * Writes an equalizer's current frequency as text, leaving the value passed in unused.
 */
#include "GNAudio/UserInterface/GNEQFreqFormatter.h"

#include "GNAudio/GNParametricEqualizer.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNString.h"

GN_DEFINE_CLASS(GNEQFreqFormatter, GNFormatter)
{
}

void GNEQFreqFormatter::setEqualizer(GNParametricEqualizer* equalizer)
{
    _equalizer = equalizer;
}

GNString* GNEQFreqFormatter::getStringForFloatValue(float)
{
    // The weak reference gives null once the equalizer is gone. The format rounds, so 999.6 reads
    // "1000 Hz".
    GNParametricEqualizer* equalizer = _equalizer.get();
    if (!equalizer)
        return GNString::getEmptyString();
    return GNString::createWithFormat("%0.0f Hz", static_cast<double>(equalizer->getFrequency()));
}
