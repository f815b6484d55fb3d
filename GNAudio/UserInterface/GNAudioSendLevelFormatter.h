#pragma once

#include "GNFoundation/GNFormatter.h"

// The tool tip of an aux send's level: the control holds a fader position,
// the text is the gain that position applies, in dB with a sign ("+15.0 dB"
// at 1.5, "+0.0 dB" at unity) or "OFF" at silence.
class GNAudioSendLevelFormatter : public GNFormatter {
    GN_DECLARE_CLASS(GNAudioSendLevelFormatter)
public:
    GNString* getStringForFloatValue(float position) override;
};
