#pragma once

#include <cstdint>

class GNList;
class SVDetectionRegion;
class SVPitchMatrixPeak;

// Pitch tracking of the note detection: links the candidates of
// neighbouring 20 ms steps (lists of SVPitchMatrixPeak) into chains, measures
// how loud and how periodic each step is, finds the stretches where both are
// stable (SVDetectionRegion of kind 3) and gives each its best pitch.
// Detection thread only; the smoothing uses the process-wide scratch of the
// numeric routines, and the best-pitch search keeps a scratch of its own.

// Fills workingLists (emptied first) with one list per step holding the
// step's candidates below upperFrequency, replaces the regions with the
// stable regions of the steps, links the working candidates and gives every
// region a pitch (a region without one takes the pitch of the region before
// it, the first the main pitch). voicingOut, when given, receives frameCount
// periodicity values interpolated between the steps.
void SVDetection_trackPitches(GNList* regions, GNList* stepLists, GNList* workingLists, int32_t stepCount,
    float mainPitch, float upperFrequency, float minimumLevel, const float* samples, int32_t sampleCount,
    float* voicingOut, int32_t frameCount, double sampleRate, double frameRate);

// Replaces the regions with the kind-3 regions where the combined level
// (periodicity x amplitude, less the attenuation) rises clearly above its own
// long average for at least minimumLength seconds; close segments of similar
// rise merge, segments whose smoothed periodicity dips split, and segments
// whose periodicity never reaches peakFactor x the mean periodicity peak (at
// least 0.4) are dropped. count values at `rate` values per second.
void SVDetection_findStableSegments(GNList* regions, const float* amplitude, const float* attenuation,
    const float* periodicity, int32_t count, float minimumLength, float ratioThreshold, float jumpFactor,
    float levelThreshold, float peakFactor, float shortSmoothing, float periodicitySmoothing, float longSmoothing,
    float refinementSmoothing, double rate);

// Ranks every candidate by its place in its list and links each to the
// nearest unlinked candidate of the next step less than four semitones away.
void SVDetection_linkPitchPeaks(GNList* stepLists, int32_t stepCount);

// Follows the chains of best-ranked linked candidates through the region's
// steps and sets the region's pitch (the chain's mean index when
// useChainMean, else the chosen candidate's) and best time from the most
// periodic candidate of the strongest long chain; -1 for both when no
// candidate is periodic enough. Returns the chosen candidate, or null.
SVPitchMatrixPeak* SVDetection_findBestPitchInPitchPeaksList(int32_t stepCount, GNList* stepLists,
    SVDetectionRegion* region, bool useChainMean);
