#pragma once

#include <cstdint>

class GNList;

// The stages of the note detection that find where notes begin: onset curves
// from the samples, the filtering of a curve by the pitch of the regions,
// separation candidates (SVRawNoteSeparation) from onsets, level steps and
// fast pitch changes with their level features and merging, the ratio curve
// of two level curves, the choice of the final separation positions and the
// matching of regions to separations.
//
// Per-frame curves are float arrays at fps frames per second; lists of
// positions are GNLists of RKPosValue. Detection thread only: the stages use
// the process-wide scratch of the numeric routines.

// Separation kinds.
constexpr int32_t SVSeparationKindFirstOnset = 0x1;
constexpr int32_t SVSeparationKindSecondOnset = 0x2;
constexpr int32_t SVSeparationKindPitchChange = 0x8;
// The kinds the choice of positions takes: both onsets and the driver's
// stable-pitch onset (0x10) and level-jump (0x20) marks.
constexpr int32_t SVSeparationChoiceMask = 0x33;

// Onset ratios of a backward over a forward peak follower (each losing half
// its value in halfLife seconds, never below floor), summed per frame into
// the onset curve (mean ratio - 1, at most 4) beside the RMS curve, and the
// local maxima of the onset curve appended to onsetList as RKPosValue (time of
// the largest ratio, ratio - 1). outputScratch holds sampleCount floats.
void SVDetectOnsetsInSamples(float* outputScratch, int32_t sampleCount, int32_t frameCount, const float* samples,
    float* onsetOut, float* rmsOut, GNList* onsetList, float floor, float halfLife, double sampleRate, double fps);

// One RKPosValue (position, corner frequency) per run of regions
// (SVDetectionRegion) whose factor x pitch, clamped to [lowerLimit,
// upperLimit], moves by 1 Hz or more; the first at position 0. Without
// regions the single entry (0, upperLimit). Autoreleased.
GNList* SVGetRegionCutoffList(GNList* regions, float factor, float upperLimit, float lowerLimit);

// Filters the curve piecewise with a zero-phase high shelf of gainDecibels
// whose corner follows the cut-off list, crossfading between neighbouring
// segments over at most crossfadeLimit seconds; with floorFlag no value ends
// below floorValue.
void SVFilterCurveByRegions(float* values, int32_t count, float crossfadeLimit, float gainDecibels, float quality,
    bool floorFlag, float floorValue, double fps, GNList* cutoffList);

// Removes the slow parts of both onset curves (in place) and appends a
// separation for every positive lobe longer than minimumLobeLength seconds:
// kind 1 from the first curve, 2 from the second, at the strongest onset of
// the curve's onset list inside the lobe (else the lobe's maximum) with the
// lobe's height as strength.
void SVFindSeparationsInOnsetCurves(float* firstCurve, float* secondCurve, int32_t count, GNList* firstOnsets,
    GNList* secondOnsets, GNList* separations, float frequency, float minimumLobeLength, double fps);

// Writes the level at onset, the rises of both level curves across the
// separation and their highest running averages shortly after it.
void SVMeasureSeparationLevels(GNList* separations, const float* firstLevel, const float* secondLevel, int32_t count,
    double fps, float afterWindow, float beforeWindow);

// Merges neighbouring separations of kinds 1 and 2 closer than the limits
// (seconds): the weaker goes, the stronger keeps the larger of every measure
// and both kinds.
void SVMergeCloseSeparations(GNList* separations, float firstThenSecondLimit, float secondThenFirstLimit);

// The log ratio of the first (scaled by the overall ratio) to the second
// level curve, in units of the overall ratio's logarithm, smoothed. Writes
// the overall ratio (second over first where the second exceeds threshold).
// When that ratio is 1 the curve has no unit and is 0.
void SVComputeLevelRatioCurve(const float* firstLevel, const float* secondLevel, float* ratioOut, int32_t count,
    float threshold, float* overallRatioOut, double fps);

// Keeps the separations with a positive rise in either level curve whose
// frame (trunc(time x fps), within the n frames) the gate marks sounding
// (1), and scales their peak measures: the first by 1 / overallLevel, the
// second by levelRatio / overallLevel.
void SVKeepSoundingSeparations(GNList* separations, const int32_t* gate, int32_t n, float overallLevel,
    float levelRatio, double fps);

// Chooses separations greedily by strength weighted by their distance from
// those already chosen (starting with the fixed list), until no candidate
// scores above minimumScore. Sorted by time; autoreleased.
GNList* SVChooseSeparationPositions(GNList* candidates, GNList* fixedList, float minimumScore, float minimumStrength,
    float minimumPeak, float minimumSpacing, float minimumKind8Spacing, bool includeKind8, float minimumKind8Strength,
    float kind8Weight, double duration);

// The chosen separations (default choice values) with a strength above
// minimumStrength and a time in [rangeStart, rangeEnd). Autoreleased.
GNList* SVSelectSeparationsInRange(GNList* candidates, float minimumStrength, double rangeStart, double rangeEnd,
    double duration);

// Gives every region of the kind the best separation shortly before or after
// its start (within `window` seconds and before timeLimit), or none.
void SVMatchRegionsToSeparations(GNList* regions, GNList* separations, int32_t kind, float minimumStrength,
    float window, double timeLimit);

// The steadiness-weighted level over frames [firstFrame, endFrame) into
// outputCurve (when given), and the level (made absolute) negated over every
// stretch where that output stays at or below 0.75. pitchCents and voiced
// hold one value per frame.
void SVFindLevelSteps(float* outputCurve, float* level, const float* pitchCents, const int32_t* voiced,
    int32_t firstFrame, int32_t endFrame, float pitchJumpLimit, double fps);

// Replaces the kind-8 separations of the list with those at the fast pitch
// changes inside the stretches where level is above 0 (the driver passes the
// voicing SVFindLevelSteps negated where unvoiced), and sorts the list by
// time. A glide, whose pitch changes at one rate throughout, gets its
// separation where it starts.
void SVFindPitchChangeSeparations(GNList* separations, GNList* regions, const float* pitchCents, const float* level,
    int32_t count, double fps);
