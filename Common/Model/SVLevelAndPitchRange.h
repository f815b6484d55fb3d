#pragma once

#include <cstdint>

class GNList;
class SVSourceWave;

// The stages of the note detection that measure loudness and the overall
// pitch range of a recording: the per-frame level curve, its peaks and the
// overall level, the spectral median frequency, the pitch histogram with the
// main pitch and the range, and the two passes that adjust each 20 ms step's
// candidates (lists of SVPitchMatrixPeak) to that range. Detection thread
// only; they use the scratch of the numeric routines.

// n RMS values, one per frame of sampleRate / frameRate samples around
// frame x hop (frame 0 covers only the first half hop, divided by the full
// hop); frames the samples do not reach repeat the last value (0 when no
// frame was reached). Smoothed two-sided over smoothingLength frames when
// that is at least 1.
void SVDetection_computeLevelCurve(const float* samples, int32_t sampleCount, float* levelOut, int32_t n,
    float smoothingLength, double sampleRate, double frameRate);
// The same from the samples, or, when they are null, from the first channel
// of the wave's sound file through its ring buffer.
void SVDetection_computeLevelCurve(SVSourceWave* wave, const float* samples, int32_t sampleCount, float* levelOut,
    int32_t n, float smoothingLength, double sampleRate, double frameRate);

// The mean height of the curve's peaks above 0.2 x the mean height of all its
// peaks (0 without peaks). When peakList is given it is emptied and receives
// an RKPosValue (time, height) for each of those peaks.
float SVDetection_findLevelPeaks(int32_t n, GNList* peakList, double frameRate, const float* curve);

// The frequency below which half of the spectral magnitude lies, summed over
// 1024-point spectra taken at the level peaks (RKPosValue records of time and
// level); 0 without peaks.
float SVDetection_findSpectralMedianFrequency(const float* samples, int32_t sampleCount, GNList* levelPeaks,
    double sampleRate);

// From the 96-semitone histogram of the steps' best candidates: the main
// pitch, the upper peak, the low edge, the upper and lower edges and the core
// range, all in hertz.
void SVDetection_findPitchRange(GNList* stepLists, int32_t stepCount, float threshold, float* mainOut,
    float* upperPeakOut, float* lowEdgeOut, float* upperEdgeOut, float* lowerEdgeOut, float* coreTopOut,
    float* coreBottomOut);

// For a main pitch at or below `limit`, favours candidates by
// (base + slope x log2(limit / main))^octave, mirrored above the octave of the
// upper edge, in every step whose best candidate lies between the edges.
void SVDetection_weightPitchPeaksByRange(GNList* stepLists, int32_t stepCount, float mainPitch, float base,
    float slope, float limit, float upperEdge, float lowerEdge);

// Moves a candidate between the bounds into the best four of every step that
// has none there, measured again and weighted by its distance from the main
// pitch; then cuts every step to its best four.
void SVDetection_completePitchPeaks(GNList* stepLists, int32_t stepCount, float mainPitch, float upperBound,
    float lowerBound, const float* samples, int32_t sampleCount, float resolution, float minimumPeriods,
    float maximumPeriods, float* scratch, double sampleRate);
