#pragma once

#include <cstdint>
#include <string>
#include <vector>

class GNString;

// The small readers the time, signature and note-name formatters share. They
// read the way "%d" and "%f" read (leading blanks, an optional sign, then
// digits), in the C locale whatever the process locale, and never overflow:
// numbers beyond the int range saturate and decimals stay finite.

// The UTF-8 text of a string; empty for null.
std::string SVTextOfString(GNString* text);
// The parts between the separator character; an empty text gives one empty
// part.
std::vector<std::string> SVSplitText(const std::string& text, char separator);
// Reads an integer at the start of the text: false, with the value left,
// when no digit follows the blanks and the sign.
bool SVReadSaturatedInt(const std::string& text, int32_t* value);
// As SVReadSaturatedInt, 0 when nothing can be read.
int32_t SVSaturatedIntOrZero(const std::string& text);
// Reads a decimal number (digits with one optional point, an optional
// exponent) at the start of the text: false, with the value left, when no
// digit is found. Infinite and NaN spellings are not numbers here; a result
// beyond the float range is held at its largest finite value.
bool SVReadFiniteDecimal(const std::string& text, double* value);
// As SVReadFiniteDecimal, but true only when the number is the whole text
// (blanks around it allowed).
bool SVReadWholeFiniteDecimal(const std::string& text, double* value);
// The region of a sound file that a "SVTimeRangePBoardType" text names: two
// numbers "start,length" in seconds. True, with the region written, only for
// a start of 0 or more and a length above 0 that end inside the file's
// duration; false (the whole file is meant) for anything else, infinite or
// NaN values and damaged texts included.
bool SVReadSoundFileRegionText(GNString* text, double fileDuration, double* start, double* length);
// The value held to the int range, NaN as 0.
int32_t SVSaturatedInt(int64_t value);

class SVTimeTrack;

// Where the clock-time formatters count from: the start of the track's first
// bar-time definition; 0 without a track.
double SVTimeOriginOfTrack(SVTimeTrack* track);
// True while the user drags on a field: a stepped value then moves by a
// fraction of the steps.
bool SVIsSteppingByDrag();
