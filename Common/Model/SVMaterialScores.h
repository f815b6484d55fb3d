#pragma once

#include <cstdint>

class GNList;

// Measures of a whole analysed recording from which the note detection
// decides how to treat the material: how fast the level rises and falls after
// each chosen separation (percussiveness), how strongly the intervals between
// separations cluster around one beat, its double and its half (rhythmic
// regularity), and six statistics of the detection regions. Detection thread
// only: the regularity uses the scratch of the numeric routines.

// 0 .. 1 from the chosen separations (SVRawNoteSeparation, time order): the
// share of each separation's window (0.15 s) before weight x measured + added
// reaches half its sum, and the decay of the measured curve after its first
// maximum. 0 without separations.
float SVEstimatePercussiveness(GNList* chosenSeparations, const float* addedCurve, const float* measuredCurve,
    int32_t count, float weight, double fps);

// The share of the spread interval curve within 10 frames of the main
// interval, its double and its half, best of three ways of counting
// intervals. 0.5 with fewer than 6 separations.
float SVEstimateRhythmicRegularity(GNList* chosenSeparations, double fps);

// The statistics of the regions (SVDetectionRegion) over their 20 ms steps of
// candidates (lists of SVPitchMatrixPeak): mean peak strength, mean pitch
// movement in cents per millisecond, mean pitch spread in cents, median duty
// cycle, then, after matching the level-jump regions to separations stronger
// than minimumStrength, the median separation strength and the share of
// regions with a separation. Writes nothing for an empty region list.
void SVComputeRegionStatistics(GNList* regions, GNList* stepLists, int32_t stepCount, GNList* separations,
    float minimumStrength, float* peakStrengthOut, float* pitchMovementOut, float* pitchSpreadOut,
    float* dutyCycleOut, float* separationStrengthOut, float* separationShareOut, double duration);
