/*
 * Turns a fader position into decibel text by way of the gain it stands for.
 */
#include "GNAudio/UserInterface/GNAudioSendLevelFormatter.h"

#include "GNAudio/GNAudioBase.h"
#include "GNFoundation/GNClassDescription.h"
#include "GNFoundation/GNLocale.h"
#include "GNFoundation/GNString.h"

#include <cmath>

GN_DEFINE_CLASS(GNAudioSendLevelFormatter, GNFormatter)
{
}

GNString* GNAudioSendLevelFormatter::getStringForFloatValue(float position)
{
    const float gain = GNAudioGainFromFaderPosition(position);
    // Written as a negation so that NaN also reads as off; zero never reaches the logarithm. A
    // gain of 2 gives "+6.0 dB".
    if (!(gain > 0.0f))
        return GNGetLocalizedString("OFF", "DecibelFormatter");
    return GNString::createWithFormat("%+.1f dB", 20.0 * std::log10(static_cast<double>(gain)));
}
