/*
 * Converts between seconds and time-code records, treating whole rates, 29.97 and drop frame
 * separately. Rounding a time runs it through both conversions, so a change to one formula needs
 * its counterpart in the other.
 */
#include "GNAudio/GNAudioSMPTETime.h"

#include <cmath>
#include <limits>

namespace {

// (int)(value) without undefined behaviour far beyond the range of an int:
// such times saturate.
int64_t truncateToFrames(double value)
{
    if (std::isnan(value))
        return 0;
    // Lies below 2^63, about 9.22e18, so the cast stays defined; infinities end in the comparisons
    // too.
    constexpr double kLimit = 9.0e18;
    if (value >= kLimit)
        return static_cast<int64_t>(kLimit);
    if (value <= -kLimit)
        return -static_cast<int64_t>(kLimit);
    return static_cast<int64_t>(value);
}

} // namespace

double GNAudioConvertSMPTEToSeconds(GNAudioSMPTETime time)
{
    const double totalMinutes = time.hours * 60.0 + time.minutes;
    const double totalSeconds = totalMinutes * 60.0 + time.seconds;
    switch (time.frameRateType) {
    case 0: return totalSeconds + time.frames / 24.0;
    case 1: return totalSeconds + time.frames / 25.0;
    case 3: return totalSeconds + time.frames / 30.0;
    case 4: return (totalSeconds * 30.0 + time.frames) / 29.97;
    case 2:
    case 5: {
        const int64_t minutes = static_cast<int64_t>(time.hours) * 60 + time.minutes;
        // Two frame numbers are skipped each minute except every tenth. Ten minutes skip 2 * (10 -
        // 1) = 18, and (18000 - 18) / 29.97 gives 600 seconds.
        const double dropped = 2.0 * static_cast<double>(minutes - minutes / 10);
        return (totalSeconds * 30.0 + time.frames - dropped) / 29.97;
    }
    default: return 0.0;
    }
}

void GNAudioConvertSecondsToSMPTE(GNAudioSMPTETime* time, double seconds, int32_t frameRateType)
{
    time->frameRateType = frameRateType;
    int64_t frameCount = 0;
    int64_t framesPerSecond = 0;
    switch (frameRateType) {
    case 0:
    case 1:
    case 3:
        framesPerSecond = frameRateType == 0 ? 24 : frameRateType == 1 ? 25 : 30;
        // The 0.001 of a frame keeps a product that rounding left just under a whole frame from
        // being cut to the frame before.
        frameCount = truncateToFrames(seconds * static_cast<double>(framesPerSecond) + 0.001);
        break;
    case 4:
        framesPerSecond = 30;
        frameCount = truncateToFrames(seconds * 29.97 + 0.001);
        break;
    case 2:
    case 5: {
        framesPerSecond = 30;
        const int64_t counted = truncateToFrames(seconds * 29.97 + 0.001);
        const int64_t inTenMinutes = counted % 17982;
        // Puts the skipped numbers back. Frame 1799 stays 1799, shown as 0:59:29; frame 1800 gains
        // 2 * (1798 / 1798) = 2 and shows as 1:00:02.
        frameCount = counted + 18 * (counted / 17982) + (inTenMinutes > 1 ? 2 * ((inTenMinutes - 2) / 1798) : 0);
        break;
    }
    default:
        time->hours = 0;
        time->minutes = 0;
        time->seconds = 0;
        return;
    }
    const int64_t totalSeconds = frameCount / framesPerSecond;
    time->frames = static_cast<int16_t>(frameCount % framesPerSecond);
    time->seconds = static_cast<int16_t>(totalSeconds % 60);
    time->minutes = static_cast<int16_t>((totalSeconds / 60) % 60);
    // Hours wrap after a day: 25 hours read as 1.
    time->hours = static_cast<int16_t>((totalSeconds / 3600) % 24);
}

double GNAudioRoundSecondsToSMPTEFrame(double seconds, int32_t frameRateType)
{
    GNAudioSMPTETime time {};
    GNAudioConvertSecondsToSMPTE(&time, seconds < 0.0 ? 0.0 : seconds, frameRateType);
    return GNAudioConvertSMPTEToSeconds(time);
}
