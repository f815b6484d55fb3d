/*
 * Turns seconds into time-code text and back, both ways relative to the origin of the time track:
 * showing subtracts it and reading adds it again. The sign is kept apart from the fields, which
 * carry magnitudes only.
 */
#include "Common/UserInterface/SVSmpteFormatter.h"

#include "Common/Model/SVTimeTrack.h"
#include "Common/UserInterface/SVFormatterReading.h"

#include "GNAudio/GNAudioSMPTETime.h"
#include "GNFoundation/GNString.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

GN_DEFINE_CLASS(SVSmpteFormatter, GNFormatter) { }

namespace {

// A typed field as its magnitude, held to what a time-code field can carry.
int16_t fieldOf(const std::string& part)
{
    // Widened before the magnitude is taken, because the lowest 32-bit value has no positive
    // 32-bit counterpart.
    const int64_t magnitude = std::llabs(int64_t(SVSaturatedIntOrZero(part)));
    return int16_t(std::min<int64_t>(magnitude, INT16_MAX));
}

} // namespace

void SVSmpteFormatter::initObject()
{
    GNFormatter::initObject();
    _smpteType = 0;
}

void SVSmpteFormatter::releaseObjects()
{
    _timeTrack.reset();
    GNFormatter::releaseObjects();
}

void SVSmpteFormatter::setTimeTrack(SVTimeTrack* track)
{
    _timeTrack = track;
}

GNString* SVSmpteFormatter::getStringForFloatValue(float value)
{
    // The origin comes off before the sign is judged: with an origin of 10, the value 4 shows as 6
    // seconds before zero.
    double seconds = double(value) - SVTimeOriginOfTrack(_timeTrack);
    if (std::isnan(seconds))
        seconds = 0.0;
    GNAudioSMPTETime time {};
    GNAudioConvertSecondsToSMPTE(&time, std::fabs(seconds), _smpteType);
    return GNString::createWithFormat(seconds < 0.0 ? "-%02d:%02d:%02d:%02d" : "%02d:%02d:%02d:%02d",
        int32_t(time.hours), int32_t(time.minutes), int32_t(time.seconds), int32_t(time.frames));
}

float SVSmpteFormatter::getFloatValueForString(GNString* text)
{
    const std::string typed = SVTextOfString(text);
    // A minus anywhere negates the whole time, not one field: "1:-30" reads as 90 seconds before
    // the origin.
    const double sign = typed.find('-') != std::string::npos ? -1.0 : 1.0;
    const std::vector<std::string> parts = SVSplitText(typed, ':');
    GNAudioSMPTETime time {};
    time.frameRateType = _smpteType;
    // The order of the pointers is the order of the text, which lets one start index place the
    // parts.
    int16_t* fields[4] = { &time.hours, &time.minutes, &time.seconds, &time.frames };
    // One part is seconds, two minutes and seconds, three add frames; four
    // or more start with the hours.
    const size_t count = std::min<size_t>(parts.size(), 4);
    // "5:10" starts at index 1 and fills minutes and seconds. Parts after the fourth are ignored.
    const size_t first = count == 1 ? 2 : count == 4 ? 0 : 1;
    for (size_t i = 0; i < count; ++i)
        *fields[first + i] = fieldOf(parts[i]);
    return float(GNAudioConvertSMPTEToSeconds(time) * sign + SVTimeOriginOfTrack(_timeTrack));
}
