/*
 * Converts between seconds and clock texts, with the time track's origin subtracted when showing
 * and added back when reading. Both directions work on magnitudes and treat the sign apart, so the
 * minutes and seconds of a negative time are split like those of a positive one.
 */
#include "Common/UserInterface/SVSecondsFormatter.h"

#include "Common/Model/SVTimeTrack.h"
#include "Common/UserInterface/SVFormatterReading.h"

#include "GNFoundation/GNString.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

GN_DEFINE_CLASS(SVSecondsFormatter, GNFormatter) { }

namespace {

// Longer magnitudes show as this many seconds: the whole minutes still fit
// the int range.
constexpr double kLongestShown = double(INT32_MAX - 1) * 60.0;

} // namespace

void SVSecondsFormatter::releaseObjects()
{
    _timeTrack.reset();
    GNFormatter::releaseObjects();
}

void SVSecondsFormatter::setTimeTrack(SVTimeTrack* track)
{
    _timeTrack = track;
}

GNString* SVSecondsFormatter::getStringForFloatValue(float value)
{
    double seconds = double(value) - SVTimeOriginOfTrack(_timeTrack);
    if (std::isnan(seconds))
        seconds = 0.0;
    const double magnitude = std::min(std::fabs(seconds), kLongestShown);
    // 3725.5 seconds give 62 whole minutes and a rest of 5.5, shown as 01:02:05.500.
    int64_t minutes = int64_t(magnitude / 60.0);
    const double rest = magnitude - 60.0 * double(minutes);
    int64_t wholeSeconds = int64_t(rest);
    int64_t milliseconds = int64_t((rest - double(wholeSeconds)) * 1000.0 + 0.5);
    // A fraction of 0.9995 s or more rounds up to the next whole second.
    if (milliseconds >= 1000) {
        milliseconds -= 1000;
        // The carry can run on into the minutes: 59.9996 rounds to 1000 milliseconds, then to 60
        // seconds, and shows as 00:01:00.000.
        if (++wholeSeconds >= 60) {
            wholeSeconds -= 60;
            ++minutes;
        }
    }
    return GNString::createWithFormat(seconds < 0.0 ? "-%02d:%02d:%02d.%03d" : "%02d:%02d:%02d.%03d",
        int32_t(minutes / 60), int32_t(minutes % 60), int32_t(wholeSeconds), int32_t(milliseconds));
}

float SVSecondsFormatter::getFloatValueForString(GNString* text)
{
    const std::string typed = SVTextOfString(text);
    // A minus anywhere in the text makes the whole time negative. The parts are read as absolute
    // values, so "-1:30" gives -90 rather than -30.
    const double sign = typed.find('-') != std::string::npos ? -1.0 : 1.0;
    const std::vector<std::string> parts = SVSplitText(typed, ':');
    auto whole = [](const std::string& part) { return double(std::llabs(int64_t(SVSaturatedIntOrZero(part)))); };
    auto decimal = [](const std::string& part) {
        double value = 0.0;
        SVReadFiniteDecimal(part, &value);
        return std::fabs(value);
    };
    // "1:02:05.5" gives 3600 + 120 + 5.5 = 3725.5. Parts after the third are ignored.
    double total = 0.0;
    if (parts.size() == 1)
        total = decimal(parts[0]);
    else if (parts.size() == 2)
        total = whole(parts[0]) * 60.0 + decimal(parts[1]);
    else
        total = whole(parts[0]) * 3600.0 + whole(parts[1]) * 60.0 + decimal(parts[2]);
    const double result = total * sign + SVTimeOriginOfTrack(_timeTrack);
    // Clamped while still a double, because converting a value beyond the float range is
    // undefined.
    return float(std::clamp(result, double(-FLT_MAX), double(FLT_MAX)));
}
