#pragma once

#include <cstdint>

class GNList;
class SVSourceWave;

// The stages of the note detection that follow the waveform period by
// period: the per-frame amplitude envelope between separations, the check of
// the detection regions (SVDetectionRegion) against the pitch range, the
// region boundaries, the frame-by-frame period tracking inside each region
// and the conversion of periods to cents (0 = 8.1757989 Hz, 6900 = 440 Hz).
// Per-frame curves hold one float per analysis frame at fps frames per second.
// Detection thread only, under the detection lock: the tracker's resampling
// buffer and the smoothing scratch are process-wide.

// The tracker's process-wide resampling buffer, grown to count + 1000 floats
// when it holds fewer (its contents are not kept across growth). Null when
// the memory cannot be had.
float* SVGetPeriodTrackerBuffer(int64_t count);
// Frees the buffer; the driver calls it after the period tracking.
void SVFreePeriodTrackerBuffer();
int64_t SVGetPeriodTrackerBufferCapacity();

// The amplitude envelope of frameCount frames: per frame the interpolation
// between the highest sample before and after the frame centre inside a
// window of one period (period[t] samples, at least a frame) each way, cut at
// the neighbouring separations (SVRawNoteSeparation, time order), then
// smoothed per segment between separations from its steepest rise on. Reads
// the samples, or without them the wave's first channel through its ring
// buffer (mean removed per window). Every value is at least 0.0001; the
// highest peak goes to maximumOut.
void SVComputeAmplitudeEnvelope(const float* samples, SVSourceWave* wave, int64_t sampleCount, float* envelope,
    const float* period, int32_t frameCount, GNList* separations, float* maximumOut, double sampleRate, double fps);

// Removes the regions whose best pitch lies outside lowerFrequency ..
// upperFrequency (bins of 1/60 octave), unless they are long and strong
// enough, or moves them to the strongest in-range candidate of their step;
// removes short in-range regions whose peak is weak or unlinked. A region
// keeps its best peak's own pitch, the one at its best time. Links the step
// lists first.
void SVConstrainRegionPitchRange(GNList* regions, GNList* stepLists, int32_t stepCount, float referenceFrequency,
    float upperFrequency, float lowerFrequency);

// Matches the stable-pitch regions to separations (stronger than
// minimumStrength, within `window` seconds) and gives every region outer
// times that tile 0 .. duration: a region ends where the next one's
// separation, or the quietest level frame of the gap, or the next start lies.
// level holds trunc(fps x duration) + 1 values.
void SVSetRegionBoundaries(GNList* separations, GNList* regions, GNList* stepLists, int32_t stepCount,
    const float* level, float minimumStrength, double fps, float window, double duration);

// Tracks the period of every region from its best time over its outer
// frames (points constant 5, slope constant 20), fills the frames outside the
// regions with the nearest tracked period, and writes the cents of every
// frame. Without regions every frame gets sampleRate / referenceFrequency
// with the match -1e-6. Posts "GNCodingProgressNotification" from 0.5 to 0.9.
void SVTrackPeriodsOfRegions(float* periodOut, int64_t sampleCount, const float* samples, GNList* regions,
    float* matchOut, float* centsOut, int32_t frameCount, float referenceFrequency, double sampleRate, double fps);

// Tracks the period frame by frame from anchorTime forward to endTime and
// back to startTime over a copy resampled to about 1730 / pointsConstant
// points per period, each frame within 2^(slopeConstant / fps / 1.2) cents
// of the last; writes period and match for frames [startTime x fps, endTime x
// fps) below frameCount. halveOctave tracks half the frequency and writes
// half the periods; settle first repeats the anchor frame until its lag
// stays; combSmooth mixes each point with its neighbours one period away.
// *referenceFrequency becomes the match-weighted mean frequency. True when
// periods were written; otherwise the region gets sampleRate /
// *referenceFrequency with the match 1e-6. Nothing without samples and wave.
bool SVTrackPeriodInRegion(const float* samples, SVSourceWave* wave, int64_t sampleCount, float* periodOut,
    float* matchOut, int32_t frameCount, float pointsConstant, float slopeConstant, float frequency,
    bool halveOctave, bool settle, float* referenceFrequency, bool combSmooth, double sampleRate, double fps,
    double anchorTime, double startTime, double endTime);

// Smooths the period curve over frames [firstFrame, endFrame) between breaks
// (jumps of more than 10 samples next to a separation) and writes the cents
// of those frames.
void SVConvertPeriodsToCents(float* period, float* cents, int32_t firstFrame, int32_t endFrame, GNList* separations,
    double fps, double sampleRate);

// 1200 x log2(sampleRate / period / 8.1757989): the cents of a period in samples.
float SVCentsOfPeriod(double period, double sampleRate);
