#pragma once

#include <cstdint>

class GNList;
class SVSourceWave;

// The pitch matrix: every 20 ms step of a recording gets a column of 480
// periodicity values over eight octaves, 60 pitch indices per octave, and its
// best candidates as a ranked list of SVPitchMatrixPeak objects. Index k
// stands for 21.533203125 x 2^(k / 60) Hz (21.533203125 = 44100 / 2048), step
// s for the time s x 0.02 s.
//
// The lag and weight tables are process-wide, built on first use without a
// lock, and the routines share the scratch of the numeric routines: one note
// detection at a time.

constexpr double SVDetectionBaseFrequency = 21.533203125;
constexpr double SVDetectionStepDuration = 0.02;
constexpr int32_t SVPitchMatrixColumnSize = 480;
// The floats of the scratch block that SVDetection_computePitchMatrix,
// SVDetection_evaluatePitchPeaks and SVDetection_measurePeriodicity take.
constexpr int32_t SVPitchMatrixScratchCount = 3096;

// trunc(60 x log2(f / 21.533203125) + 0.5), kept within +-1,000,000 so that a
// frequency of 0 or below (or no number) compares below every index.
int32_t SVDetectionPitchIndexOfFrequency(double frequency);
// 21.533203125 x 2^(index / 60).
double SVDetectionFrequencyOfPitchIndex(double index);

// Fills the process-wide lag table (trunc(128 / 2^(i/60) + 0.5), i = 0..119)
// and the three band-weight tables; later calls do nothing.
void SVDetection_buildPitchMatrixTables();
const int32_t* SVDetection_getPitchMatrixLagTable();

// Adds one column of 480 floats (zeroed by the caller) at the sample position
// centre: seven octave bands, each a 256-point frame decimated by
// 2^(4 - band) x stepRatio (stepRatio = sample rate / 44100), autocorrelated
// and read at 120 lags. frameBuffer holds 256 floats, correlationBuffer 512.
// Writes the mean frame energy through energyOut when it is not null.
void SVDetection_computePitchMatrixColumn(float* column, const float* samples, int32_t sampleCount, float* frameBuffer,
    float* energyOut, double centre, double stepRatio, float* correlationBuffer);

// Appends stepCount lists of peaks to stepLists, one per step. A step is
// analysed only where the level curve (frameCount values at frameRate) is
// above levelThreshold and its mean frame energy above levelThreshold
// squared; other steps keep an empty list. matrixStore, when not null,
// receives every column (stepCount x 480 floats). scratch holds
// SVPitchMatrixScratchCount floats. Posts "GNCodingProgressNotification"
// (progress 0.1 .. 0.3) on the default notification center as it goes.
void SVDetection_computePitchMatrix(const float* samples, int32_t sampleCount, const float* levelCurve,
    int32_t frameCount, float levelThreshold, GNList* stepLists, int32_t stepCount, float* matrixStore,
    float lowOctaveWeight, float relativeFloor, float resolution, float minimumPeriods, float maximumPeriods,
    float* scratch, float octaveBonus, bool limitsOn, float upperLimit, float lowerLimit, double sampleRate,
    double frameRate);

// Sets the raw value (the periodicity score measured in the samples around
// position, in samples) and the weighted value (raw x octaveBonus^(index /
// 60)) of every SVPitchMatrixPeak of the list.
void SVDetection_evaluatePitchPeaks(float minimumPeriods, float maximumPeriods, float resolution, float octaveBonus,
    const float* samples, int32_t sampleCount, float* scratch, double position, double sampleRate, GNList* peaks);

// How well the samples around position repeat after `period` samples:
// 1 - (mean absolute difference at the period) / (2 x mean absolute
// deviation), the best of three neighbouring lags, measured over `periods`
// periods resampled to about `resolution` points per period. 0 when the
// period or the resolution is below 2 or the window cannot be formed, 0.3333
// for a window without deviation.
void SVDetection_measurePeriodicity(double period, float resolution, float periods, double position,
    const float* samples, int32_t sampleCount, float* scratch, float* scoreOut);

// count values from source into destination: factor 1 copies, a factor below
// 1 interpolates trunc(1/factor + 0.5) values per source interval (reading one
// source value beyond the last interval it starts), a factor above 1 writes
// the sum of each trunc(factor + 0.5) consecutive source values. Nothing for a
// factor of 0 or below, for a count below 1, or, above 1, for groups larger
// than the count.
void SVDetection_resampleValues(int32_t count, const float* source, float* destination, double factor);
// The same with the source wave's first channel from sample firstSample on
// as input, read from its sound file through the wave's ring buffer; nothing
// without a wave. Samples outside the file read 0.
void SVDetection_resampleSoundFileSamples(int64_t firstSample, SVSourceWave* wave, int32_t count, double factor,
    float* destination);
// The sum of |a[i] - b[i]| over count values.
float SVDetection_sumAbsoluteDifferences(int32_t count, const float* a, const float* b);
