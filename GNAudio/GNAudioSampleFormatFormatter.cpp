/*
 * Translates sample-format codes to names and back. The float and object forms go through the int
 * pair, so the rules for reading a text live in one method.
 */
#include "GNAudio/GNAudioSampleFormatFormatter.h"

#include "GNAudio/GNAudioBase.h"
#include "GNFoundation/GNNumber.h"
#include "GNFoundation/GNString.h"

GN_DEFINE_CLASS(GNAudioSampleFormatFormatter, GNFormatter) { }

GNString* GNAudioSampleFormatFormatter::getStringForIntValue(int32_t value)
{
    return GNAudioGetSampleFormatName(value);
}

int32_t GNAudioSampleFormatFormatter::getIntValueForString(GNString* text)
{
    if (!text)
        return GNAudioSampleFormatUndefined;
    auto contains = [text](const char* part) { return text->containsString(GNString::createStaticWithConstCString(part)); };
    // The parts are looked for anywhere in the text and the first match wins, so a text holding
    // both "8" and "16" gives the 8-bit code.
    if (contains("8"))
        return GNAudioSampleFormatInt8;
    if (contains("16"))
        return GNAudioSampleFormatInt16;
    if (contains("24"))
        return GNAudioSampleFormatInt24;
    // The width alone is not enough here, as an integer and a float format share it; without
    // either word the text stays undefined.
    if (contains("32")) {
        if (contains("linear"))
            return GNAudioSampleFormatInt32;
        if (contains("float"))
            return GNAudioSampleFormatFloat32;
    }
    return GNAudioSampleFormatUndefined;
}

GNString* GNAudioSampleFormatFormatter::getStringForFloatValue(float value)
{
    return getStringForIntValue(GNTruncateToInt(value));
}

float GNAudioSampleFormatFormatter::getFloatValueForString(GNString* text)
{
    return static_cast<float>(getIntValueForString(text));
}

GNString* GNAudioSampleFormatFormatter::getStringForObjectValue(GNObject* value)
{
    // The cast gives null for a null value as well, which then also shows as the empty text.
    if (auto* number = dynamic_cast<GNNumber*>(value))
        return getStringForIntValue(number->getIntValue());
    return GNString::getEmptyString();
}

GNObject* GNAudioSampleFormatFormatter::getObjectValueForString(GNString* text)
{
    return GNNumber::createWithInt(getIntValueForString(text));
}
