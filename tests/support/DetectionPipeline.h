#pragma once

#include "Common/Model/SVDetectionNumericRoutines.h"
#include "Common/Model/SVLevelAndPitchRange.h"
#include "Common/Model/SVPitchMatrix.h"
#include "Common/Model/SVPitchTracking.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNOwned.h"

#include <cstdint>
#include <vector>

// The numeric stages of the note detection in the order and with the values
// the detection driver uses them, from the samples to the stable regions with
// their pitches: level curve and overall level, pitch matrix, pitch range,
// the two range passes and the tracking. Test and benchmark support.
struct DetectionPipelineResult {
    static constexpr double kFrameRate = 441.0;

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
};

inline DetectionPipelineResult runDetectionPipeline(const float* samples, int32_t sampleCount, double sampleRate)
{
    DetectionPipelineResult result;
    const double frameRate = DetectionPipelineResult::kFrameRate;
    const auto frameCount = static_cast<int32_t>(sampleCount / sampleRate * frameRate) + 1;
    result.level.resize(static_cast<size_t>(frameCount));
    SVDetection_computeLevelCurve(samples, sampleCount, result.level.data(), frameCount, 10.0f, sampleRate, frameRate);
    GNOwned<GNList> levelPeaks = GNList::allocAndInit();
    result.overallLevel = SVDetection_findLevelPeaks(frameCount, levelPeaks.get(), frameRate, result.level.data());

    result.stepCount = static_cast<int32_t>(sampleCount / sampleRate / SVDetectionStepDuration) + 1;
    result.stepLists = GNList::allocAndInit();
    std::vector<float> scratch(SVPitchMatrixScratchCount);
    SVDetection_computePitchMatrix(samples, sampleCount, result.level.data(), frameCount, result.overallLevel * 0.02f,
        result.stepLists.get(), result.stepCount, nullptr, 0.9f, 0.2f, 172.0f, 2.0f, 6.0f, scratch.data(), 1.05f,
        false, 0.0f, 0.0f, sampleRate, frameRate);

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
