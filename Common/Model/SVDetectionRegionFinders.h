#pragma once

#include <cstdint>

class GNList;

// The region finders of the note detection that work on per-frame curves:
// silence (SVDetectionRegion kind 0, and the gate that marks sounding frames
// with 1), noise (kind 1) and level jumps (kind 2). Detection thread only; the
// smoothing uses the process-wide scratch of the numeric routines.

// Frames where the smoothed level falls to the threshold and stays below 1.5 x
// the threshold for more than minimumSilence seconds become silence regions
// (emptied first) and 0 in the gate (n ints); all other gate values are 1. A
// silence still open at the end counts whatever its length. Nothing without
// both regions and gate.
void SVDetection_findSilenceRegions(GNList* regions, int32_t* gate, const float* level, int32_t n,
    float minimumSilence, float threshold, double frameRate);

// Appends a noise region for every stretch where the smoothed noise curve
// rises above the smoothed floor curve (at least 0.6, and 1.0 wherever the
// voicing is above 1e-6) by more than minimumExcess in sum over more than
// minimumLength seconds. Frames where the gate is 0 carry no noise.
void SVDetection_findNoiseRegions(GNList* regions, const float* noiseCurve, const float* voicing,
    const float* floorCurve, const int32_t* gate, int32_t n, float floorSmoothing, float noiseSmoothing,
    float minimumExcess, float minimumLength, double frameRate);

// Replaces the regions with the level-jump regions: where the level smoothed
// over shortSmoothing frames stands at least ratioThreshold times above the
// same smoothed again over longSmoothing frames, both at least levelThreshold,
// for at least minimumLength seconds.
void SVDetection_findDynamicRegions(GNList* regions, const float* level, int32_t n, float minimumLength,
    float ratioThreshold, float jumpFactor, float levelThreshold, float shortSmoothing, float longSmoothing,
    double frameRate);
