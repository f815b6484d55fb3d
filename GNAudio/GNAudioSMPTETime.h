#pragma once

#include <cstdint>

// A time in hours, minutes, seconds and frames at one of the frame rates of
// MIDI time code. Frame-rate types: 0 24 frames per second, 1 25, 2 29.97
// drop frame, 3 30, 4 29.97 without dropped frames, 5 29.97 drop frame (as 2).
struct GNAudioSMPTETime {
    int32_t frameRateType;
    int16_t hours;
    int16_t minutes;
    int16_t seconds;
    int16_t frames;
};

// Any other type converts to 0 seconds.
double GNAudioConvertSMPTEToSeconds(GNAudioSMPTETime time);
// Fills the record and stores the type; any other type sets hours, minutes
// and seconds to 0 and leaves the frames as they were.
void GNAudioConvertSecondsToSMPTE(GNAudioSMPTETime* time, double seconds, int32_t frameRateType);
// The seconds of the frame that holds the time; negative times count as 0.
double GNAudioRoundSecondsToSMPTEFrame(double seconds, int32_t frameRateType);
