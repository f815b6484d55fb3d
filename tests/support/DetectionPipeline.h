/*
 * Chains the detection routines over one buffer of samples in two steps that share a
 * DetectionPipelineResult. runDetectionPipeline creates the result and fills its curves, step
 * lists, regions and scalar estimates. runSegmentation reads the length of the level curve, the
 * overall level, the main pitch, the spectral median and the regions from it, so it must come
 * second and be given the same samples and rate.
 */
#pragma once

#include "Common/Model/RKPosValue.h"
#include "Common/Model/SVDetectionNumericRoutines.h"
#include "Common/Model/SVDetectionRegionFinders.h"
#include "Common/Model/SVNoteSegmentation.h"
#include "Common/Model/SVRawNoteSeparation.h"
#include "Common/Model/SVLevelAndPitchRange.h"
#include "Common/Model/SVPitchMatrix.h"
#include "Common/Model/SVPitchTracking.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNOwned.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

// The numeric stages of the note detection in the order and with the values
// the detection driver uses them, from the samples to the stable regions with
// their pitches: level curve and overall level, pitch matrix, pitch range,
// the two range passes and the tracking. Test and benchmark support.
struct DetectionPipelineResult {
    // Frames per second of every curve here: frame i lies at i / 441 seconds, which is 100 samples
    // per frame at 44100 Hz.
    static constexpr double kFrameRate = 441.0;

    // One value per frame, like voicing; runSegmentation takes its frame count from this size.
    std::vector<float> level;
    float overallLevel = 0.0f;
    float mainPitch = 0.0f;
    float upperEdge = 0.0f;
    float lowEdge = 0.0f;
    float spectralMedian = 0.0f;
    int32_t stepCount = 0;
    std::vector<float> voicing;
    GNOwned<GNList> stepLists;
    GNOwned<GNList> workingLists;
    GNOwned<GNList> regions;
    // From runSegmentation: the chosen separations, the sum of the two band
    // levels, the log ratio of the high band to it and the gate.
    GNOwned<GNList> separations;
    std::vector<float> bandLevel;
    std::vector<float> logRatio;
    std::vector<int32_t> gate;
};

inline DetectionPipelineResult runDetectionPipeline(const float* samples, int32_t sampleCount, double sampleRate)
{
    DetectionPipelineResult result;
    const double frameRate = DetectionPipelineResult::kFrameRate;
    // The extra frame covers a started one and keeps the curve from being empty: 44100 samples at
    // 44100 Hz give 441 + 1 = 442 frames, no samples give 1.
    const auto frameCount = static_cast<int32_t>(sampleCount / sampleRate * frameRate) + 1;
    result.level.resize(static_cast<size_t>(frameCount));
    SVDetection_computeLevelCurve(samples, sampleCount, result.level.data(), frameCount, 10.0f, sampleRate, frameRate);
    GNOwned<GNList> levelPeaks = GNList::allocAndInit();
    result.overallLevel = SVDetection_findLevelPeaks(frameCount, levelPeaks.get(), frameRate, result.level.data());

    result.stepCount = static_cast<int32_t>(sampleCount / sampleRate / SVDetectionStepDuration) + 1;
    result.stepLists = GNList::allocAndInit();
    // One scratch buffer serves both the matrix and the later completion of the peaks, which also
    // get the same 172, 2 and 6; change those values in both calls together.
    std::vector<float> scratch(SVPitchMatrixScratchCount);
    SVDetection_computePitchMatrix(samples, sampleCount, result.level.data(), frameCount, result.overallLevel * 0.02f,
        result.stepLists.get(), result.stepCount, nullptr, 0.9f, 0.2f, 172.0f, 2.0f, 6.0f, scratch.data(), 1.05f,
        false, 0.0f, 0.0f, sampleRate, frameRate);

    // Mind the two similar names: lowerEdge is local and bounds only the weighting, while
    // result.lowEdge goes to the completion. The peak and core values are outputs that nothing
    // here reads.
    float upperPeak = 0, lowerEdge = 0, coreTop = 0, coreBottom = 0;
    SVDetection_findPitchRange(result.stepLists.get(), result.stepCount, 0.25f, &result.mainPitch, &upperPeak,
        &result.lowEdge, &result.upperEdge, &lowerEdge, &coreTop, &coreBottom);
    result.spectralMedian = SVDetection_findSpectralMedianFrequency(samples, sampleCount, levelPeaks.get(), sampleRate);
    SVDetection_weightPitchPeaksByRange(result.stepLists.get(), result.stepCount, result.mainPitch, 1.05f, 0.1f,
        200.0f, result.upperEdge, lowerEdge);
    SVDetection_completePitchPeaks(result.stepLists.get(), result.stepCount, result.mainPitch, result.spectralMedian,
        result.lowEdge, samples, sampleCount, 172.0f, 2.0f, 6.0f, scratch.data(), sampleRate);

    result.workingLists = GNList::allocAndInit();
    result.regions = GNList::allocAndInit();
    result.voicing.resize(static_cast<size_t>(frameCount));
    SVDetection_trackPitches(result.regions.get(), result.stepLists.get(), result.workingLists.get(),
        result.stepCount, result.mainPitch, result.upperEdge, result.overallLevel * 0.04f, samples, sampleCount,
        result.voicing.data(), frameCount, sampleRate, frameRate);
    return result;
}

// The onset stages after the tracking, as the driver runs them: band split,
// onsets per band, separations from the onset curves, their filter, levels
// and merging, and the choice of positions. Fills result.separations.
inline void runSegmentation(DetectionPipelineResult& result, const float* samples, int32_t sampleCount,
    double sampleRate)
{
    const double fps = DetectionPipelineResult::kFrameRate;
    const auto n = static_cast<int32_t>(result.level.size());
    const double duration = sampleCount / sampleRate;
    // Starts midway between the spectral median and 1500 Hz. With a median of 900 that is 1200; a
    // main pitch of 700 doubles to 1400, which is above it, so the corner becomes min(1400, 900) =
    // 900, and the clamp below lifts it to 1000.
    double corner = (result.spectralMedian + 1500.0) / 2.0;
    if (2.0 * result.mainPitch > corner)
        corner = std::min(2.0 * result.mainPitch, static_cast<double>(result.spectralMedian));
    // Half the sample rate is applied last, so it wins over the 1000 Hz floor when the rate is
    // below 2000.
    corner = std::min(std::clamp(corner, 1000.0, 5000.0), sampleRate / 2.0);
    std::vector<float> high(samples, samples + sampleCount);
    SVShelvingFilter(sampleCount, samples, high.data(), nullptr, -18.0f, static_cast<float>(corner), 0.8f,
        static_cast<float>(sampleRate));
    std::vector<float> scratch(static_cast<size_t>(sampleCount));
    std::vector<float> highOnset(n), highLevel(n), lowOnset(n), lowLevel(n);
    GNOwned<GNList> highOnsets = GNList::allocAndInit();
    GNOwned<GNList> lowOnsets = GNList::allocAndInit();
    SVDetectOnsetsInSamples(scratch.data(), sampleCount, n, high.data(), highOnset.data(), highLevel.data(),
        highOnsets.get(), 0.03f, 0.0025f, sampleRate, fps);
    // Turns the buffer into the input minus the filtered signal, so from here on high carries the
    // low band despite its name. The high band's onsets must have been taken before this.
    for (int32_t i = 0; i < sampleCount; ++i)
        high[i] = samples[i] - high[i];
    SVDetectOnsetsInSamples(scratch.data(), sampleCount, n, high.data(), lowOnset.data(), lowLevel.data(),
        lowOnsets.get(), 0.8f, 0.0025f, sampleRate, fps);

    // One cutoff list serves all four filter calls, the two onset curves here and the two level
    // curves after the merge.
    GNList* cutoffs = SVGetRegionCutoffList(result.regions.get(), 1.0f, 100.0f, 16.0f);
    SVFilterCurveByRegions(highOnset.data(), n, 0.02f, -30.0f, 0.8f, false, 0.0f, fps, cutoffs);
    SVFilterCurveByRegions(lowOnset.data(), n, 0.02f, -30.0f, 0.8f, false, 0.0f, fps, cutoffs);
    GNOwned<GNList> separations = GNList::allocAndInit();
    SVFindSeparationsInOnsetCurves(highOnset.data(), lowOnset.data(), n, highOnsets.get(), lowOnsets.get(),
        separations.get(), result.mainPitch, 0.007f, fps);

    // Both the percentile pick and the removal from the front count on the weakest separation
    // coming first.
    separations->sortUsingFunction(SVRawNoteSeparation::compareByValue, nullptr);
    const int32_t count = separations->getCount();
    // The value 95 percent of the way up stands for a strong onset, so a few extreme ones don't
    // set the scale: of 50 entries it is index 47. The index stays below count, and an empty list
    // falls back to 1.
    const float strong = count > 0
        ? static_cast<SVRawNoteSeparation*>(separations->getObjectAtIndex(static_cast<int32_t>(count * 0.95)))->getValue()
        : 1.0f;
    // A strong value of 0.8 gives 0.12; 0.3 would give 0.045 and is raised to 0.08, and 2 would
    // give 0.3 and is cut to 0.15.
    const float threshold = std::clamp(strong * 0.15f, 0.08f, 0.15f);
    while (separations->getCount() > 0
        && static_cast<SVRawNoteSeparation*>(separations->getObjectAtIndex(0))->getValue() < threshold)
        separations->removeObjectAtIndex(0);
    separations->sortUsingFunction(
        [](GNObject* a, GNObject* b, void*) {
            // Compares instead of returning the difference, which as an integer would make times
            // less than a second apart look equal.
            const double x = static_cast<SVRawNoteSeparation*>(a)->getTime();
            const double y = static_cast<SVRawNoteSeparation*>(b)->getTime();
            return x < y ? -1 : x > y ? 1 : 0;
        },
        nullptr);
    SVMeasureSeparationLevels(separations.get(), highLevel.data(), lowLevel.data(), n, fps, 0.03f, 0.01f);
    SVMergeCloseSeparations(separations.get(), 0.025f, 0.01f);
    SVFilterCurveByRegions(highLevel.data(), n, 0.02f, -30.0f, 0.8f, true, 0.0001f, fps, cutoffs);
    SVFilterCurveByRegions(lowLevel.data(), n, 0.02f, -30.0f, 0.8f, true, 0.0001f, fps, cutoffs);
    // Measured a second time because the merge and the filtering have come since the first
    // measurement.
    SVMeasureSeparationLevels(separations.get(), highLevel.data(), lowLevel.data(), n, fps, 0.03f, 0.01f);

    std::vector<int32_t> gate(static_cast<size_t>(n));
    std::vector<float> level(static_cast<size_t>(n));
    // Sums the filtered band levels, so it has to follow the two filter calls above.
    for (int32_t i = 0; i < n; ++i)
        level[i] = highLevel[i] + lowLevel[i];
    std::vector<float> ratioCurve(static_cast<size_t>(n));
    float ratio = 1.0f;
    SVComputeLevelRatioCurve(highLevel.data(), level.data(), ratioCurve.data(), n, result.overallLevel * 0.2f, &ratio,
        fps);
    SVDetection_findSilenceRegions(nullptr, gate.data(), level.data(), n, 0.025f, result.overallLevel * 0.02f, fps);
    // The lower bound of 0.001 keeps the reference level above zero for silent input.
    SVKeepSoundingSeparations(separations.get(), gate.data(), n, std::max(result.overallLevel, 0.001f), ratio, fps);
    result.bandLevel = level;
    result.logRatio = ratioCurve;
    result.gate = gate;
    // A fresh list, so a repeated call replaces the earlier choice instead of adding to it.
    result.separations = GNList::allocAndInit();
    result.separations->addObjectsFromList(SVChooseSeparationPositions(separations.get(), nullptr, 0.1f, 0.0f, 0.1f,
        0.05f, 0.1f, false, 0.0f, 0.0f, duration));
}
