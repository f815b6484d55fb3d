#pragma once

#include "GNFoundation/GNFormatter.h"

// Shows sample-format codes by their names ("16 bit linear PCM") in the
// pop-up buttons and table columns that offer sample formats, and reads a
// typed name back to a code. User-interface thread.
class GNAudioSampleFormatFormatter : public GNFormatter {
    GN_DECLARE_CLASS(GNAudioSampleFormatFormatter)
public:
    GNString* getStringForIntValue(int32_t value) override;
    // 67 for a text holding "8", else 64 for "16", 65 for "24"; with "32" 66
    // when it also holds "linear", 68 when it holds "float", else 9999;
    // anything else 9999.
    int32_t getIntValueForString(GNString* text) override;
    GNString* getStringForFloatValue(float value) override;
    float getFloatValueForString(GNString* text) override;
    // A number's int value; the empty text for any other object.
    GNString* getStringForObjectValue(GNObject* value) override;
    // An int number.
    GNObject* getObjectValueForString(GNString* text) override;
};
