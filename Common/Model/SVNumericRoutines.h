#pragma once

#include "GNFoundation/GNGeometry.h"

#include <atomic>
#include <cstdint>

// The small floating-point routines the whole engine shares. Each works on
// 32-bit floats, computes in double and rounds to float once, at the end. All
// are pure and may run on any thread, the audio thread included, except the
// table builder, which runs once at start-up on the user-interface thread.

// Frequency in hertz of a pitch in cents: 8.1757989 x 2^(cents x 0.000833333).
// The factor is the literal 0.000833333, not exactly 1/1200, so that 6900
// cents give 439.9993 Hz; 0 cents is MIDI note 0. Stored pitches and tunings
// were made with this factor, so it stays.
float SVCentsToHertz(float cents);

// Sort comparators of the standard library's form. The first orders floats
// ascending and answers 0 for equal values and for any not-a-number, so a sort
// never fails on those. The second orders records of at least two floats by
// their second float, largest first; the first float is not read.
int SVCompareFloatsAscending(const void* first, const void* second);
int SVCompareSecondFloatDescending(const void* first, const void* second);

// Slider scaling functions: direction 0 turns a value into the slider's
// internal position, any other direction turns a position back into a value.
// Square root: 2 - sqrt(x) one way, (2 - x)^2 the other; inverse to each other
// for values 0 to 4 and positions 0 to 2, so the slider runs against the value
// and is finer near large values.
float SVSquareRootReverseScaling(float value, int32_t direction);
// 0.1 - x both ways, with the float 0.1 widened to double (0.10000000149...).
float SVLinearReverseScaling(float value, int32_t direction);

// A 64-bit sum or product of quanta, bars or frames, brought back to 32 bits
// by stopping at the range's ends instead of wrapping: values read from a
// damaged file or lying far away stay ordered.
inline int32_t SVSaturatedInt32(int64_t value) noexcept
{
    return value > INT32_MAX ? INT32_MAX : (value < INT32_MIN ? INT32_MIN : static_cast<int32_t>(value));
}

// A quarter-note position moved onto a grid of `gridQuanta` quanta (3072
// a quarter): g x integer part of (q / g + 0.49), g the grid in quarters, so
// that a position exactly halfway between two grid lines goes to the earlier
// one. A grid of no length leaves the position as it is.
double SVSnapBeatToGrid(double quarters, int32_t gridQuanta);

float SVSquareFloat(float x);
float SVSqrtFloat(float x);
float GNFloatAbs(float x);
float SVPowFloat(float base, float exponent);
// |re + i im| without overflow: the other part's absolute value when one part
// is 0, else the larger absolute value times sqrt(1 + (smaller / larger)^2).
// Any thread; allocates nothing.
float SVComplexMagnitude(float re, float im);
GNPoint GNMakePoint(float x, float y);

// One period of the raised-cosine (Hann) window over n points, n >= 1: the
// angle starts at -pi and grows by 2 pi / n per point, accumulated in double,
// so out[0] is 0, out[n/2] is 1 and the last point is not 0.
void SVFillHannWindow(float* output, int32_t count);
// n + 1 floats from GNMalloc (the caller frees them with GNFree): the window
// of SVFillHannWindow followed by a terminating 0.
float* SVCreateHannWindow(int32_t count);

constexpr int32_t SVRaisedCosineTableLength = 16384;

// 16,385 floats once SVBuildWindowTables has run, else null: one period of the
// raised-cosine window over 16,384 points and a closing 0. Built once, never
// freed; the play engine reads it so that it never calls the cosine while it
// renders a buffer.
extern std::atomic<const float*> SVRaisedCosineTable;

// Builds SVRaisedCosineTable when it does not exist yet; later calls do
// nothing. Start-up, on the user-interface thread, before playback begins.
void SVBuildWindowTables();
