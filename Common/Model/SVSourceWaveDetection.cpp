// The note detection driver of SVSourceWave: from the samples of the sound
// file to the per-frame curves, the separation candidates, the detection
// regions, the summary values and the automatic parameter choices.

#include "Common/Model/SVSourceWave.h"

#include "Common/Model/RKPosValue.h"
#include "Common/Model/SVDetectSoundfileParameters.h"
#include "Common/Model/SVDetectionNumericRoutines.h"
#include "Common/Model/SVDetectionRegion.h"
#include "Common/Model/SVDetectionRegionFinders.h"
#include "Common/Model/SVDetectionShared.h"
#include "Common/Model/SVFFTCorrelation.h"
#include "Common/Model/SVLevelAndPitchRange.h"
#include "Common/Model/SVMaterialScores.h"
#include "Common/Model/SVNoteSegmentation.h"
#include "Common/Model/SVPeriodTracking.h"
#include "Common/Model/SVPitchMatrix.h"
#include "Common/Model/SVPitchTracking.h"
#include "Common/Model/SVPlayAlgorithmParams.h"
#include "Common/Model/SVRawNoteSeparation.h"
#include "Common/Model/SVRealFourierTransform.h"
#include "GNAudio/GNAudioBase.h"
#include "GNAudio/GNSoundFile.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNOwned.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

namespace {

// The driver's own choices where the stages leave a value open.
// The period tracking and the region range run against the main pitch with
// the pitch range's upper and lower edges as limits.
// The region statistics measure the level-jump regions (the ones their
// separation matching looks at); the cut-off list of the onset filter
// follows the stable regions of the pitch tracking.
// The onset curves' pitch for the separation search is the main pitch.
// The percussiveness weighs the high-band level (measured) once against the
// low-band level (added); the note boundaries of the cents conversion and the
// envelope are the separations SVSelectSeparationsInRange keeps.
constexpr float kPercussivenessWeight = 1.0f;
// A frame counts as voiced only above this value, so rounding residue near zero is not taken for
// voicing. The comparisons and the weighted pitch mean at the end use it too.
constexpr float kNoVoicing = 1e-6f;
// The mono copy is allocated this many values longer than the file. calloc zeroes them and no loop
// in detectNotes writes there, so the file's samples are followed by silence.
constexpr int32_t kTailSamples = 100;
// Keeps each index into the padded copy, tail included, within 32 bits for the longest file
// detectNotes accepts.
static_assert(SVDetectionMaximumSampleCount + kTailSamples < std::numeric_limits<int32_t>::max());

// Owns a float buffer taken from malloc, so that a failed allocation is a
// reported failure instead of an exception or a crash.
struct FloatBuffer {
    // Null before a successful allocate and after release. free accepts null, so the destructor
    // needs no test.
    float* values = nullptr;
    FloatBuffer() = default;
    // A copied pointer would be freed by two destructors, hence neither copying nor assignment.
    FloatBuffer(const FloatBuffer&) = delete;
    FloatBuffer& operator=(const FloatBuffer&) = delete;
    ~FloatBuffer() { std::free(values); }
    // Drops the earlier buffer first, so a second call replaces it and does not keep its contents.
    // A false return leaves values null.
    bool allocate(int64_t count)
    {
        std::free(values);
        // calloc may answer null for a request of zero bytes, which would look like a failure. An
        // empty file therefore gets one zeroed element and stays distinguishable from exhausted
        // memory.
        values = static_cast<float*>(std::calloc(static_cast<size_t>(std::max<int64_t>(count, 1)), sizeof(float)));
        return values != nullptr;
    }
    // Gives the memory back before the end of the scope; setting null keeps the destructor from
    // freeing it again.
    void release()
    {
        std::free(values);
        values = nullptr;
    }
    // No bounds check: the caller keeps i within the allocated count.
    float& operator[](int64_t i) { return values[i]; }
};

// The cast is unchecked, so the list may hold nothing but separations and the index must lie
// within it.
SVRawNoteSeparation* separationAt(GNList* list, int32_t index)
{
    return static_cast<SVRawNoteSeparation*>(list->getObjectAtIndex(index));
}

SVDetectionRegion* regionAt(GNList* list, int32_t index)
{
    return static_cast<SVDetectionRegion*>(list->getObjectAtIndex(index));
}

// Compares instead of returning the difference, because an int would cut 1.7 - 1.2 = 0.5 seconds
// down to 0 and call the two equal.
int compareSeparationTimes(GNObject* a, GNObject* b, void*)
{
    const double x = static_cast<SVRawNoteSeparation*>(a)->getTime();
    const double y = static_cast<SVRawNoteSeparation*>(b)->getTime();
    return x < y ? -1 : x > y ? 1 : 0;
}

// Inserts the separation into the time-ordered list after every earlier one.
void insertByTime(GNList* separations, SVRawNoteSeparation* separation)
{
    // The search runs from the back and stops at the first entry that is not later, so equal times
    // keep their order of arrival: inserting 2.0 into 1.0, 2.0, 3.0 gives index 2. The list must
    // already be in time order.
    int32_t index = separations->getCount();
    while (index > 0 && separationAt(separations, index - 1)->getTime() > separation->getTime())
        --index;
    separations->insertObjectAtIndex(separation, index);
}

// A sample the analysis can use: NaN and infinities count as silence there.
float finiteOrZero(float sample)
{
    return std::isfinite(sample) ? sample : 0.0f;
}

// Tests the frames of [first, end). A negative first is raised to 0, but end is taken as it comes,
// so the caller has to keep it within the curve. An empty range has no voicing.
bool hasVoicing(const float* voicing, int32_t first, int32_t end)
{
    for (int32_t f = std::max(first, 0); f < end; ++f)
        if (voicing[f] > kNoVoicing)
            return true;
    return false;
}

// The lowest and the mean level over the frames of [from, to) seconds
// (frames trunc(time x fps), within the curve); no frames give no span.
struct LevelSpan {
    // Starts at infinity so that the first level read replaces it. An empty span keeps the
    // infinity, which is why empty has to be asked before lowest is compared.
    float lowest = std::numeric_limits<float>::infinity();
    float mean = 0.0f;
    bool empty = true;
};

LevelSpan levelSpan(const float* level, int32_t n, double fps, double from, double to)
{
    LevelSpan span;
    double sum = 0.0;
    int32_t count = 0;
    for (int32_t f = std::clamp(static_cast<int32_t>(from * fps), 0, n);
         f < std::clamp(static_cast<int32_t>(to * fps), 0, n); ++f) {
        span.lowest = std::min(span.lowest, level[f]);
        sum += level[f];
        ++count;
    }
    span.empty = count == 0;
    span.mean = count > 0 ? static_cast<float>(sum / count) : 0.0f;
    return span;
}

// Which way a noise's floor goes from the frames at its start to those at
// its end: 1 when it rises (the lowest level late lies above the mean level
// early: the noise grows into what follows, as a breath or a consonant
// before a note), -1 when it falls (the lowest level early lies above the
// mean level late: what went before dies away in it), 0 when the two lowest
// levels are equal within the noise's own ups and downs: a rest that belongs
// to neither neighbour. The lowest levels alone would split a steady noise
// floor at random, giving about every second rest to the note after it.
int32_t noiseFloorCourse(const LevelSpan& early, const LevelSpan& late)
{
    // Without this test the infinite lowest level of an empty late span would exceed every mean
    // and report a rise.
    if (early.empty || late.empty)
        return 0;
    // With an early mean of 0.02 and a lowest late level of 0.025 the floor rises. This test and
    // the next cannot both hold, since a lowest level never exceeds its own mean, so their order
    // does not matter.
    if (late.lowest > early.mean)
        return 1;
    if (early.lowest > late.mean)
        return -1;
    return 0;
}

// Linear interpolation between two frames: position 2.25 between the values 100 and 104 gives 101.
// The position must not be negative; from the last frame on, the last value is held so that frame
// + 1 stays inside the curve.
float frameCurveValue(const float* curve, double position, int32_t n)
{
    const auto frame = static_cast<int32_t>(position);
    if (frame >= n - 1)
        return curve[n - 1];
    const double fraction = position - frame;
    return static_cast<float>(curve[frame] + fraction * (curve[frame + 1] - curve[frame]));
}

} // namespace

// Runs the numbered stages strictly in order, because each reads curves and lists the earlier ones
// filled. It returns false when the sound file or parameters are missing, the sample count or rate
// is out of range, there are no frames, or one of the checked allocations fails. On true the
// curves, separations, summary values and all automatic parameters are set.
bool SVSourceWave::detectNotes()
{
    // Held until the return, so detections that take this lock run one after the other. Being
    // recursive, it also lets in a thread that already holds it.
    std::lock_guard<std::recursive_mutex> detectionLock(SVGetDetectionLock());
    if (!_soundFile || !_detectParameters)
        return false;
    const int64_t fileSamples = _soundFile->getSampleCount();
    // The stages index samples with 32 bits, the ring buffers included: a
    // longer file is refused, never wrapped.
    if (fileSamples < 0 || fileSamples > SVDetectionMaximumSampleCount)
        return false;
    // The range test above makes this narrowing exact.
    const auto sampleCount = static_cast<int32_t>(fileSamples);
    const double sampleRate = _sampleRate;
    // The frame rate falls back to 441 when none is set. The stages are given this value rather
    // than _frameRate, so times and frames convert the same way throughout.
    const double fps = _frameRate > 0.0 ? _frameRate : 441.0;
    const double duration = _duration;
    // Each per-frame curve here has n values, one more than _frameCount. The test below keeps n at
    // 1 or more, which the n - 1 indexes further down rely on.
    const int32_t n = _frameCount + 1;
    // Written as a negated comparison so that a NaN sample rate is refused together with zero and
    // negative ones.
    if (!(sampleRate > 0.0) || n < 1)
        return false;

    // 1. Set-up.
    FloatBuffer samples;
    if (!samples.allocate(static_cast<int64_t>(sampleCount) + kTailSamples))
        return false;
    // A curve of a previous detection is used again when it has room for n floats of 4 bytes; a
    // missing or shorter one is replaced. Its old values are not cleared here.
    for (Curve curve : { PitchPeriodCurve, PitchCentsCurve, EnergyCurve, LevelCurve, PitchQualityCurve })
        if (!_curves[curve] || static_cast<int64_t>(_curves[curve]->getLength()) < static_cast<int64_t>(n) * 4)
            _curves[curve] = newFrameCurve();
    // The raw pointers taken next are used until unlockCurves, so each return from here on has to
    // unlock first.
    for (GNRef<GNData>& curve : _curves)
        curve->lock();
    float* level = static_cast<float*>(_curves[LevelCurve]->bytes());
    float* period = static_cast<float*>(_curves[PitchPeriodCurve]->bytes());
    float* cents = static_cast<float*>(_curves[PitchCentsCurve]->bytes());
    float* voicing = static_cast<float*>(_curves[PitchQualityCurve]->bytes());
    float* envelope = static_cast<float*>(_curves[EnergyCurve]->bytes());
    // The gate curve lives only for the duration of a detection: any earlier one is freed here,
    // and the new one goes again on success and on failure.
    std::free(_gateCurve);
    _gateCurve = static_cast<int32_t*>(std::calloc(static_cast<size_t>(n), sizeof(int32_t)));
    const auto unlockCurves = [this] {
        for (GNRef<GNData>& curve : _curves)
            curve->unlock();
    };
    if (!_gateCurve) {
        unlockCurves();
        return false;
    }
    // Set only after the early refusals; each later return has to clear it again.
    _isDetecting = true;

    const int32_t channels = _soundFile->getChannelCount();
    GNAudioRingBuffer* left = getLeftRingBuffer();
    // Only a file with exactly two channels is mixed; with any other count the first channel alone
    // is analysed.
    GNAudioRingBuffer* right = channels == 2 ? getRightRingBuffer() : nullptr;
    // Judged on the mono mean, not on each channel: 1.2 left and 0.6 right average 0.9 and do not
    // count. A NaN fails both comparisons and leaves the flag as it is.
    bool clipped = false;
    for (int32_t i = 0; i < sampleCount; ++i) {
        // The ring buffers are refilled whenever i reaches a multiple of their size. With a size
        // of 4096 and 10000 samples the blocks start at 0, 4096 and 8192 and hold 4096, 4096 and
        // 1808 samples. The right buffer follows the left one's schedule, so both need the same
        // size.
        if (i % left->size == 0) {
            // Never past the end: a block that would reach beyond the file
            // is not read at all.
            const int32_t block = std::min(left->size, sampleCount - i);
            _soundFile->fillSampleRingBuffer(left, 0, i, block);
            if (right)
                _soundFile->fillSampleRingBuffer(right, 1, i, block);
        }
        float sample = left->samples[i & left->mask];
        if (right)
            sample = (sample + right->samples[i & right->mask]) * 0.5f;
        // An infinity still marks the file clipped before it becomes 0.
        clipped = clipped || sample > 1.0f || sample < -1.0f;
        samples[i] = finiteOrZero(sample);
    }
    SVPostDetectionProgress(0.05f, this);

    // 2. Clipping check, once per wave, for float files only.
    if (_soundFile->getSampleFormat() == GNAudioSampleFormatFloat32 && !_clippingChecked)
        _isClipped = clipped;
    // Set whatever the sample format, so a later detection on the same wave leaves _isClipped
    // alone.
    _clippingChecked = true;

    // 3. Rumble cut.
    if (sampleCount > 0)
        SVShelvingFilter(sampleCount, samples.values, samples.values, nullptr, -18.0f,
            static_cast<float>(std::min(25.0, sampleRate / 2.0)), 0.7f, static_cast<float>(sampleRate));

    // 4. Level.
    SVDetection_computeLevelCurve(samples.values, sampleCount, level, n, 10.0f, sampleRate, fps);
    GNOwned<GNList> levelPeaks = GNList::allocAndInit();
    {
        // Smoothed on a copy, because the pitch matrix below still needs the unsmoothed level. The
        // factor exp(-1/24) is about 0.959; applied once per frame it decays to 1/e in 24 frames.
        std::vector<float> smoothed(level, level + n);
        SVSmoothValuesInPlace(n, smoothed.data(), static_cast<float>(std::exp(-1.0 / 24.0)), 0, 0.0f, 0.0f, true);
        // The floor of 0.001 keeps the thresholds derived from the overall level above zero for a
        // silent file; overall x 0.02, for instance, never falls below 0.00002.
        _overallLevel = std::max(SVDetection_findLevelPeaks(n, levelPeaks.get(), fps, smoothed.data()), 0.001f);
    }
    const float overall = _overallLevel;
    // Takes the list of level peaks filled just above, so it cannot move before that search.
    const float spectralMedian
        = SVDetection_findSpectralMedianFrequency(samples.values, sampleCount, levelPeaks.get(), sampleRate);
    SVPostDetectionProgress(0.1f, this);

    // 5. Pitch matrix.
    const auto stepCount = static_cast<int32_t>(duration / SVDetectionStepDuration);
    GNOwned<GNList> stepLists = GNList::allocAndInit();
    // A low limit of -1 switches both limits off, whatever the high one says. The wide range from
    // 0 to 20000 then stands in, here and as the fallback of the region pitch range in stage 14.
    const bool limitsOn = _detectParameters->getLowPitchLimit() != -1.0f;
    const float lowerLimit = limitsOn ? _detectParameters->getLowPitchLimit() : 0.0f;
    const float upperLimit = limitsOn ? _detectParameters->getHighPitchLimit() : 20000.0f;
    std::vector<float> matrixScratch(SVPitchMatrixScratchCount);
    SVDetection_computePitchMatrix(samples.values, sampleCount, level, n, overall * 0.02f, stepLists.get(), stepCount,
        nullptr, 0.9f, 0.2f, 172.0f, 2.0f, 6.0f, matrixScratch.data(), 1.05f, limitsOn, upperLimit, lowerLimit,
        sampleRate, fps);

    // 6. Pitch range and tracking.
    float mainPitch = 0, upperPeak = 0, lowEdge = 0, upperEdge = 0, lowerEdge = 0, coreTop = 0, coreBottom = 0;
    // Weighting, completing and tracking the peaks all take values this call writes and work on
    // the same step lists, so the four calls have to stay in this order.
    SVDetection_findPitchRange(stepLists.get(), stepCount, 0.25f, &mainPitch, &upperPeak, &lowEdge, &upperEdge,
        &lowerEdge, &coreTop, &coreBottom);
    // Provisional: stage 20 replaces it with the weighted mean of the voiced frames, and it
    // remains only when there are none. The stages in between use the local mainPitch.
    _mainPitch = mainPitch;
    SVDetection_weightPitchPeaksByRange(stepLists.get(), stepCount, mainPitch, 1.05f, 0.1f, 200.0f, upperEdge,
        lowerEdge);
    SVDetection_completePitchPeaks(stepLists.get(), stepCount, mainPitch, spectralMedian, lowEdge, samples.values,
        sampleCount, 172.0f, 2.0f, 6.0f, matrixScratch.data(), sampleRate);
    GNOwned<GNList> workingLists = GNList::allocAndInit();
    GNOwned<GNList> trackedRegions = GNList::allocAndInit();
    SVDetection_trackPitches(trackedRegions.get(), stepLists.get(), workingLists.get(), stepCount, mainPitch,
        upperEdge, overall * 0.04f, samples.values, sampleCount, voicing, n, sampleRate, fps);
    SVPostDetectionProgress(0.3f, this);

    // 7. High band.
    double corner = (spectralMedian + 1500.0) / 2.0;
    if (2.0 * mainPitch > corner)
        corner = std::min(2.0 * mainPitch, static_cast<double>(spectralMedian));
    // The limit at half the sample rate comes last, so that it wins over the lower bound of 1000:
    // at a rate of 1600 the corner becomes 800.
    corner = std::min(std::clamp(corner, 1000.0, 5000.0), sampleRate / 2.0);
    FloatBuffer band;
    FloatBuffer onsetScratch;
    // The second buffer is only requested if the first was obtained; a failure of either is
    // handled in one place below.
    bool haveMemory = band.allocate(sampleCount) && onsetScratch.allocate(sampleCount);
    std::vector<float> highOnset, highLevel, lowOnset, lowLevel;
    GNOwned<GNList> highOnsets = GNList::allocAndInit();
    GNOwned<GNList> lowOnsets = GNList::allocAndInit();
    if (haveMemory) {
        // Writes the filtered signal into band and leaves samples untouched, because the low band
        // is formed from the difference of the two.
        SVShelvingFilter(sampleCount, samples.values, band.values, nullptr, -18.0f, static_cast<float>(corner), 0.8f,
            static_cast<float>(sampleRate));
        SVPostDetectionProgress(0.35f, this);

        // 8. Onsets in both bands.
        highOnset.assign(n, 0.0f);
        highLevel.assign(n, 0.0f);
        lowOnset.assign(n, 0.0f);
        lowLevel.assign(n, 0.0f);
        SVDetectOnsetsInSamples(onsetScratch.values, sampleCount, n, band.values, highOnset.data(), highLevel.data(),
            highOnsets.get(), 0.03f, 0.0025f, sampleRate, fps);
        // The low band is whatever the filter took away, so both bands add up to the signal again:
        // a sample of 0.5 with 0.2 in the high band leaves 0.3. It overwrites the high band to
        // save a third buffer, which is why the high onsets have to be detected first.
        for (int32_t i = 0; i < sampleCount; ++i)
            band[i] = samples[i] - band[i];
        SVDetectOnsetsInSamples(onsetScratch.values, sampleCount, n, band.values, lowOnset.data(), lowLevel.data(),
            lowOnsets.get(), 0.8f, 0.0025f, sampleRate, fps);
    }
    // Both buffers are as long as the file and no later stage needs them, so they go now and not
    // at the end of the method.
    band.release();
    onsetScratch.release();
    // Undoes what the set-up began: the detecting flag, the curve locks, the gate curve and the
    // scratch buffers. A new resource taken before this point has to be given back here too.
    if (!haveMemory) {
        _isDetecting = false;
        unlockCurves();
        std::free(_gateCurve);
        _gateCurve = nullptr;
        SVFreeScratchBuffers();
        return false;
    }
    SVPostDetectionProgress(0.4f, this);

    // 9. Separations.
    GNOwned<GNList> separations = GNList::allocAndInit();
    {
        // The same cut-offs serve four filter runs: the onset curves before the search for
        // separations, and the level curves after the merging.
        GNList* cutoffs = SVGetRegionCutoffList(trackedRegions.get(), 1.0f, 100.0f, 16.0f);
        SVFilterCurveByRegions(highOnset.data(), n, 0.02f, -30.0f, 0.8f, false, 0.0f, fps, cutoffs);
        SVFilterCurveByRegions(lowOnset.data(), n, 0.02f, -30.0f, 0.8f, false, 0.0f, fps, cutoffs);
        SVFindSeparationsInOnsetCurves(highOnset.data(), lowOnset.data(), n, highOnsets.get(), lowOnsets.get(),
            separations.get(), mainPitch, 0.007f, fps);
        highOnsets = nullptr;
        lowOnsets = nullptr;

        // 10. Separation filter.
        separations->sortUsingFunction(SVRawNoteSeparation::compareByValue, nullptr);
        const int32_t count = separations->getCount();
        // The strength at the 95th percentile, so that a few extreme separations do not set the
        // scale. Of 40 entries index 38 is taken, of a single one index 0; truncation keeps the
        // index below the count. An empty list gives 1.
        _strongSeparationStrength
            = count > 0 ? separationAt(separations.get(), static_cast<int32_t>(count * 0.95))->getValue() : 1.0f;
        // A strong value of 0.8 gives a threshold of 0.12, while 0.4 is raised from 0.06 to 0.08
        // and 2.0 lowered from 0.3 to 0.15.
        const float threshold = std::clamp(_strongSeparationStrength * 0.15f, 0.08f, 0.15f);
        while (separations->getCount() > 0 && separationAt(separations.get(), 0)->getValue() < threshold)
            separations->removeObjectAtIndex(0);
        // Back to time order, which insertByTime and the index scans of stages 18 and 19 depend
        // on.
        separations->sortUsingFunction(compareSeparationTimes, nullptr);
        SVMeasureSeparationLevels(separations.get(), highLevel.data(), lowLevel.data(), n, fps, 0.03f, 0.01f);
        SVMergeCloseSeparations(separations.get(), 0.025f, 0.01f);
        SVFilterCurveByRegions(highLevel.data(), n, 0.02f, -30.0f, 0.8f, true, 0.0001f, fps, cutoffs);
        SVFilterCurveByRegions(lowLevel.data(), n, 0.02f, -30.0f, 0.8f, true, 0.0001f, fps, cutoffs);
        // Measured a second time because the two filter runs have just changed the level curves;
        // the later stages should see levels that match them.
        SVMeasureSeparationLevels(separations.get(), highLevel.data(), lowLevel.data(), n, fps, 0.03f, 0.01f);
    }
    const float strong = _strongSeparationStrength;

    // 11. Gate and silence.
    for (int32_t i = 0; i < n; ++i)
        level[i] = highLevel[i] + lowLevel[i];
    std::vector<float> logRatio(n, 0.0f);
    float levelRatio = 1.0f;
    // level now holds the sum of the two bands. That loop overwrote the curve of stage 4 in place,
    // so the thresholds from here on apply to the sum, and the sum is what the stored level curve
    // keeps.
    SVComputeLevelRatioCurve(highLevel.data(), level, logRatio.data(), n, overall * 0.2f, &levelRatio, fps);
    GNOwned<GNList> silenceRegions = GNList::allocAndInit();
    // The gate curve is still all zeros up to here; the following filter and the noise search in
    // stage 14 read it, so this call has to precede both.
    SVDetection_findSilenceRegions(silenceRegions.get(), _gateCurve, level, n, 0.025f, overall * 0.02f, fps);
    SVKeepSoundingSeparations(separations.get(), _gateCurve, n, overall, levelRatio, fps);
    SVPostDetectionProgress(0.45f, this);

    // 12. Percussiveness and regularity.
    GNOwned<GNList> copies = GNList::allocAndInit();
    // The choice of positions below works on copies, so that whatever it changes leaves the
    // separations themselves alone. The copies are kept and become the second stored list at the
    // end.
    for (int32_t s = 0; s < separations->getCount(); ++s) {
        GNOwned<GNObject> copy(separationAt(separations.get(), s)->copy());
        copies->addObject(copy.get());
    }
    {
        GNList* chosen = SVChooseSeparationPositions(copies.get(), nullptr, 0.1f, 0.0f, 0.1f, 0.05f, 0.1f, false,
            0.0f, 0.0f, duration);
        _decayMeasures[0]
            = SVEstimatePercussiveness(chosen, lowLevel.data(), highLevel.data(), n, kPercussivenessWeight, fps);
        _decayMeasures[1] = SVEstimateRhythmicRegularity(chosen, fps);
    }

    // 13. Level jumps and the percussive flag.
    GNOwned<GNList> jumpRegions = GNList::allocAndInit();
    SVDetection_findDynamicRegions(jumpRegions.get(), level, n, 0.02f, 0.9f, 1.1f, overall * 0.15f, 5.0f, 60.0f, fps);
    // The strength limit shared by the region matching of stages 14 and 18, with half of it used
    // for the statistics. A strong value of 3 gives 0.9; 2 would give 0.6 and is raised to 0.7.
    const float k = std::max(strong * 0.3f, 0.7f);
    SVComputeRegionStatistics(jumpRegions.get(), stepLists.get(), stepCount, separations.get(), k / 2.0f,
        &_percussionMeasures[0], &_percussionMeasures[1], &_percussionMeasures[2], &_percussionMeasures[3],
        &_percussionMeasures[4], &_percussionMeasures[5], duration);
    const float peakStrength = _percussionMeasures[0];
    const float meanScore = (_decayMeasures[0] + _decayMeasures[1]) / 2.0f;
    // Needs a high first measure or a high mean, and a mean clearly above the peak strength.
    // Measures of 0.8 and 0.5 average 0.65: against a peak strength of 0.5 the ratio is 1.3 and
    // the flag is set, against 0.6 it is 1.08 and the flag stays clear. The test for zero comes
    // before the division.
    _percussiveFlag
        = (_decayMeasures[0] > 0.7f || meanScore > 0.6f) && peakStrength > 0.0f && meanScore / peakStrength > 1.1f;

    // 14. Note segmentation.
    GNOwned<GNList> stableRegions = GNList::allocAndInit();
    SVDetection_findStableSegments(stableRegions.get(), level, logRatio.data(), voicing, n, 0.02f, 0.8f, 1.0f,
        overall * 0.05f, 0.6f, 5.0f, 0.0f, 60.0f, 30.0f, fps);
    // Without a main pitch 440 serves as reference, so that the range and period stages never get
    // zero.
    const float referencePitch = mainPitch > 0.0f ? mainPitch : 440.0f;
    // An edge the range search left at zero is replaced by the user's limit, or by 0 and 20000
    // when the limits are off.
    SVConstrainRegionPitchRange(stableRegions.get(), stepLists.get(), stepCount, referencePitch,
        upperEdge > 0.0f ? upperEdge : upperLimit, lowerEdge > 0.0f ? lowerEdge : lowerLimit);
    SVSetRegionBoundaries(separations.get(), stableRegions.get(), stepLists.get(), stepCount, level, k, fps, 0.07f,
        duration);
    SVPostDetectionProgress(0.5f, this);
    // Works region by region, so the pitch ranges and boundaries set by the two calls above have
    // to be in place.
    SVTrackPeriodsOfRegions(period, sampleCount, samples.values, stableRegions.get(), voicing, cents, n,
        referencePitch, sampleRate, fps);
    SVFreePeriodTrackerBuffer();
    SVPostDetectionProgress(0.9f, this);
    std::vector<float> levelSteps(n, 0.0f);
    SVFindLevelSteps(levelSteps.data(), voicing, cents, _gateCurve, 0, n, 20.0f, fps);
    {
        // The floor is 1.0 here instead of the 0.7 of k, so fewer separations act as boundaries: a
        // strong value of 3 gives 1.0, one of 5 gives 1.5. Cents conversion and envelope take the
        // same list and thus break at the same places.
        GNList* boundaries
            = SVSelectSeparationsInRange(separations.get(), std::max(strong * 0.3f, 1.0f), 0.0, duration, duration);
        SVConvertPeriodsToCents(period, cents, 0, n, boundaries, fps, sampleRate);
        // Read through the ring buffer: the mono copy is not passed.
        SVComputeAmplitudeEnvelope(nullptr, this, sampleCount, envelope, period, n, boundaries, &_maximumEnvelope,
            sampleRate, fps);
    }
    GNOwned<GNList> noiseRegions = GNList::allocAndInit();
    SVDetection_findNoiseRegions(noiseRegions.get(), logRatio.data(), voicing, levelSteps.data(), _gateCurve, n,
        10.0f, 5.0f, 0.5f, 0.015f, fps);
    SVPostDetectionProgress(0.92f, this);

    // 15. Phase coherence and the event flag.
    {
        // For each stable region a block around its best voiced frame is resampled to a constant
        // period. Two stretches of it, one period apart, are then compared in phase. In a steadily
        // periodic sound the phases agree; the difference is averaged over all regions, weighted
        // by power.
        double powerSum = 0.0;
        double weightedSum = 0.0;
        std::vector<float> block(1024), correlation(2048);
        // 512 real samples have 257 complex bins, stored as pairs of real and imaginary part: 514
        // values.
        std::vector<double> spectrumInput(512), spectrum(514), shiftedSpectrum(514);
        for (int32_t r = 0; r < stableRegions->getCount(); ++r) {
            SVDetectionRegion* region = regionAt(stableRegions.get(), r);
            // Clamped to n - 1 and not to n, because the frame is read even when the region turns
            // out empty.
            const int32_t first = std::clamp(static_cast<int32_t>(region->getStart() * fps), 0, n - 1);
            const int32_t end = std::clamp(static_cast<int32_t>(region->getEnd() * fps), first, n);
            int32_t peakFrame = first;
            for (int32_t f = first; f < end; ++f)
                if (voicing[f] > voicing[peakFrame])
                    peakFrame = f;
            const auto periodHere = static_cast<int32_t>(std::lround(period[peakFrame]));
            // Skips regions without a usable period or shorter than four periods: at 44100 samples
            // per second a period of 200 samples asks for 800 samples, about 18 ms.
            if (periodHere < 1 || (region->getEnd() - region->getStart()) * sampleRate < 4.0 * periodHere)
                continue;
            // Doubles the step until a period fits into 512 block entries, since the shifted
            // stretch has to end within the 1024. A period of 1300 goes through 650 to 325, which
            // gives d = 4.
            int32_t d = 1;
            while (periodHere / d > 512)
                d *= 2;
            // Higher sample rates widen the step further: 96000 / 44000 is cut to 2, while 44100
            // leaves d as it is.
            d *= std::max(1, static_cast<int32_t>(sampleRate / 44000.0));
            std::fill(block.begin(), block.end(), 0.0f);
            // Starts 512 steps early so that the block is centred on the peak frame; near the
            // start of the file it begins at sample 0 instead.
            double position = std::max(0.0, peakFrame * sampleRate / fps - d * 512.0);
            double stepSize = d;
            // Once set, it holds the last step size for the rest of the block.
            bool fixedStep = false;
            for (int32_t i = 0; i < 1024; ++i) {
                // The sample below the position is taken without interpolation. Entries past the
                // end of the file keep the zeros filled in above.
                const auto index = static_cast<int64_t>(position);
                if (index >= sampleCount)
                    break;
                block[i] = samples[index];
                const double frame = position / sampleRate * fps;
                const auto whole = static_cast<int32_t>(frame);
                if (!fixedStep && whole + 1 < n) {
                    const float a = period[whole];
                    const float b = period[whole + 1];
                    // The step follows the period so that each period covers the same number of
                    // entries: 210 samples here against 200 at the peak frame gives 1.05 d. A
                    // change by a factor of 1.1 or more between neighbouring frames, such as 200
                    // to 180, is taken as a jump and not followed.
                    if (a > 0.0f && b > 0.0f && std::max(a, b) / std::min(a, b) >= 1.1f)
                        fixedStep = true;
                    else
                        stepSize = d * frameCurveValue(period, frame, n) / period[peakFrame];
                }
                position += stepSize;
            }
            // The routine counts its elements from 1, hence the pointers one before the data.
            // Below, correlation[m] is read as the value for a shift by m entries.
            SVAutoCorrelate(block.data() - 1, correlation.data() - 1, 1024);
            // The best lag is sought within a tenth of the expected one: a period of 1300 with d =
            // 4 expects 325 and searches 292 to 356.
            const auto lagFrom = static_cast<int32_t>(0.9 * periodHere / d);
            const auto lagTo = std::min(static_cast<int32_t>(1.1 * periodHere / d), 1024);
            int32_t lag = -1;
            for (int32_t m = std::max(lagFrom, 1); m < lagTo; ++m)
                if (lag < 0 || correlation[m] > correlation[lag])
                    lag = m;
            // The second stretch starts at lag and is 512 long, so a lag above 512 would read past
            // the block.
            if (lag < 0 || lag + 512 > 1024)
                continue;
            for (int32_t i = 0; i < 512; ++i)
                spectrumInput[i] = block[i];
            SVRealFourierTransform(spectrum.data(), 512, spectrumInput.data());
            for (int32_t i = 0; i < 512; ++i)
                spectrumInput[i] = block[i + lag];
            SVRealFourierTransform(shiftedSpectrum.data(), 512, spectrumInput.data());
            // Bin 0, the constant part, is left out, and only the lower 63 bins count.
            for (int32_t bin = 1; bin < 64; ++bin) {
                const double re1 = spectrum[2 * bin], im1 = spectrum[2 * bin + 1];
                const double re2 = shiftedSpectrum[2 * bin], im2 = shiftedSpectrum[2 * bin + 1];
                const double power = re1 * re1 + im1 * im1 + re2 * re2 + im2 * im2;
                double phase1 = std::atan2(im1, re1);
                double phase2 = std::atan2(im2, re2);
                // Phases on either side of the wrap are brought together: 3.0 and -3.0 differ by
                // 6.0, but after adding a full turn to the smaller one only by 0.28.
                if (std::fabs(phase1 - phase2) > std::numbers::pi) {
                    if (phase1 < phase2)
                        phase1 += 2.0 * std::numbers::pi;
                    else
                        phase2 += 2.0 * std::numbers::pi;
                }
                powerSum += power;
                weightedSum += power * std::fabs(phase1 - phase2);
            }
        }
        // The reciprocal of ten times the mean phase difference: 0.1 radians gives 1, 0.2 gives
        // 0.5. A difference of exactly zero would divide by zero and gets 1000 instead; without
        // any measured power the value is 0.1.
        _phaseCoherence = powerSum > 0.0 && weightedSum > 0.0
            ? static_cast<float>(1.0 / (weightedSum / powerSum * 10.0))
            : (powerSum > 0.0 ? 1000.0f : 0.1f);
        // Without a region to measure (silence, noise) nothing speaks for
        // events: the flag stays clear, so silent material resolves to the
        // tonal choices.
        _eventFlag = powerSum > 0.0 && !(_phaseCoherence > 0.75f || _phaseCoherence * peakStrength > 0.55f);
    }

    // 16. Automatic parameters.
    SVDetectSoundfileParameters* parameters = _detectParameters;
    const bool material = _percussiveFlag || _eventFlag;
    // Each parameter is filled in only while it still stands at its undecided value, so a choice
    // already made survives the detection. The play algorithm below reads this one back and has to
    // come after it.
    if (parameters->wantsEventBasedPlayAlgorithm() == SVDetectSoundfileParameters::FlagDecide)
        parameters->setWantsEventBasedPlayAlgorithm(material);
    // The percussive flag takes precedence: material with both flags set is separated as
    // percussive, and polyphonic needs the event flag alone.
    if (parameters->getNoteSeparationMode() == SVDetectSoundfileParameters::SeparationDecide)
        parameters->setNoteSeparationMode(!material ? SVDetectSoundfileParameters::SeparationMelodic
                : _percussiveFlag                   ? SVDetectSoundfileParameters::SeparationPercussive
                                                    : SVDetectSoundfileParameters::SeparationPolyphonic);
    if (parameters->notesHaveTonalMeaning() == SVDetectSoundfileParameters::FlagDecide)
        parameters->setNotesHaveTonalMeaning(!material);
    if (parameters->shouldAdaptPitchTransition() == SVDetectSoundfileParameters::FlagDecide)
        parameters->setShouldAdaptPitchTransition(!material);
    if (parameters->getSeparationPeakLimit() == -1.0f)
        parameters->setSeparationPeakLimit(1.0f);
    if (parameters->getSilenceNoteLimit() == -1.0f)
        parameters->setSilenceNoteLimit(0.02f);
    _playAlgorithm = parameters->wantsEventBasedPlayAlgorithm() == SVDetectSoundfileParameters::FlagYes
        ? SVPlayAlgorithmParams::createPercussiveParams()
        : SVPlayAlgorithmParams::createMelodicParams();
    // Fourier size and formant resolution follow the measured flags and not the parameter, so they
    // also apply when the user's own choice picked the algorithm. Without either flag the created
    // defaults stay.
    if (_percussiveFlag) {
        _playAlgorithm->setFourierSize(2048);
        _playAlgorithm->setFormantResolution(1.0f);
    } else if (_eventFlag) {
        _playAlgorithm->setFourierSize(4096);
        _playAlgorithm->setFormantResolution(0.5f);
    }

    // 17. Voiced onsets.
    for (int32_t r = 0; r < stableRegions->getCount(); ++r) {
        SVDetectionRegion* region = regionAt(stableRegions.get(), r);
        const int32_t first = std::clamp(static_cast<int32_t>(region->getStart() * fps), 0, n);
        // One frame more than the truncated end, so that the frame the end falls into is tested as
        // well.
        const int32_t end = std::clamp(static_cast<int32_t>(region->getEnd() * fps) + 1, first, n);
        SVDetectionRegion* previous = r > 0 ? regionAt(stableRegions.get(), r - 1) : nullptr;
        // An unvoiced region is dropped, and its outer range goes to the region before it, or to
        // the one after when it is the first. The edge has to be handed over before the removal.
        if (!hasVoicing(voicing, first, end)) {
            if (previous)
                previous->setOuterEnd(region->getOuterEnd());
            else if (r + 1 < stableRegions->getCount())
                regionAt(stableRegions.get(), r + 1)->setOuterStart(region->getOuterStart());
            stableRegions->removeObjectAtIndex(r);
            // The next region has moved into this slot and must not be skipped.
            --r;
            continue;
        }
        // Bit 0x10 marks a separation where a stable region begins; stage 18 adds 0x20 for level
        // jumps and 0x40 for noises. A separation with one of these bits is not cleared out of a
        // noise there.
        if (SVRawNoteSeparation* separation = region->getSeparation()) {
            separation->setKind(separation->getKind() | 0x10);
            continue;
        }
        // The backward search ends at the previous region's end. Clamping to first makes sure that
        // at least the region's own first frame is looked at.
        const int32_t stop = previous ? std::clamp(static_cast<int32_t>(previous->getEnd() * fps), 0, first) : 0;
        for (int32_t f = first; f >= stop; --f) {
            // An unvoiced frame before the region proves a fresh onset, so the region gets a
            // separation. If voicing reaches back to the previous region, it stays without one.
            if (voicing[f] < kNoVoicing) {
                // Placed 0.07 seconds early, but within the region's outer range: a start of 1.0
                // with an outer start of 0.95 gives 0.95, not 0.93.
                const double time = std::max(region->getStart() - 0.07, region->getOuterStart());
                SVRawNoteSeparation* separation = SVRawNoteSeparation::createWithTimeValueAndKind(time, 1.0f, 0x10);
                insertByTime(separations.get(), separation);
                region->setSeparation(separation);
                region->setOuterStart(time);
                // Keeps the outer ranges adjoining: the previous one ends where this one now
                // begins.
                if (previous)
                    previous->setOuterEnd(time);
                break;
            }
        }
    }
    for (int32_t r = 0; r + 1 < silenceRegions->getCount(); ++r) {
        SVDetectionRegion* region = regionAt(silenceRegions.get(), r);
        SVDetectionRegion* next = regionAt(silenceRegions.get(), r + 1);
        // Silences less than 0.03 seconds apart become one, so 1.00 and 1.02 are joined. Stepping
        // r back tests the grown region against its new neighbour, which lets a whole chain
        // collapse.
        if (next->getStart() - region->getEnd() < 0.03) {
            region->setEnd(next->getEnd());
            region->setOuterEnd(next->getEnd());
            silenceRegions->removeObjectAtIndex(r + 1);
            --r;
        }
    }
    // Runs after the joining, so a voiced frame in a bridged gap discards the whole joined
    // silence. Going backwards keeps the remaining indexes valid during removal.
    for (int32_t r = silenceRegions->getCount() - 1; r >= 0; --r) {
        SVDetectionRegion* region = regionAt(silenceRegions.get(), r);
        const int32_t first = std::clamp(static_cast<int32_t>(region->getStart() * fps), 0, n);
        const int32_t end = std::clamp(static_cast<int32_t>(region->getEnd() * fps), first, n);
        if (hasVoicing(voicing, first, end))
            silenceRegions->removeObjectAtIndex(r);
    }

    // 18. Region links.
    {
        GNOwned<GNList> merged = GNList::allocAndInit();
        merged->addObjectsFromList(silenceRegions.get());
        merged->addObjectsFromList(jumpRegions.get());
        merged->sortUsingFunction(SVDetectionRegion::compareStartTimes, nullptr);
        // The list holds the same region objects as the separate lists, so the separations
        // assigned here are found through jumpRegions right after. The silences take part as
        // neighbours in time order.
        SVMatchRegionsToSeparations(merged.get(), separations.get(), SVDetectionRegion::kLevelJump, k, 0.07f, duration);
        for (int32_t r = 0; r < jumpRegions->getCount(); ++r)
            if (SVRawNoteSeparation* separation = regionAt(jumpRegions.get(), r)->getSeparation()) {
                regionAt(jumpRegions.get(), r)->setStart(separation->getTime());
                separation->setKind(separation->getKind() | 0x20);
            }
        // Filled and sorted anew for the noises; the jump regions, whose starts have just moved,
        // are no longer wanted in it.
        merged->removeAllObjects();
        merged->addObjectsFromList(silenceRegions.get());
        merged->addObjectsFromList(noiseRegions.get());
        merged->sortUsingFunction(SVDetectionRegion::compareStartTimes, nullptr);
        SVMatchRegionsToSeparations(merged.get(), separations.get(), SVDetectionRegion::kNoise, k, 0.07f, duration);
        for (int32_t r = 0; r < noiseRegions->getCount(); ++r) {
            SVDetectionRegion* region = regionAt(noiseRegions.get(), r);
            SVRawNoteSeparation* separation = region->getSeparation();
            if (separation) {
                region->setStart(separation->getTime());
                separation->setKind(separation->getKind() | 0x40);
            } else {
                // A noise without a match gets a separation of its own at its start, so that each
                // noise region has one from here on.
                separation = SVRawNoteSeparation::createWithTimeValueAndKind(region->getStart(), 1.0f, 0x40);
                insertByTime(separations.get(), separation);
                region->setSeparation(separation);
            }
            // Removes unmarked separations behind the noise's own up to its end, which would
            // otherwise cut the noise into pieces. The mask 0x70 spares those belonging to a
            // stable region, a level jump or a noise.
            for (int32_t s = separations->getCount() - 1; s >= 0; --s) {
                SVRawNoteSeparation* later = separationAt(separations.get(), s);
                if (later->getTime() > separation->getTime() && later->getTime() <= region->getEnd()
                    && (later->getKind() & 0x70) == 0)
                    separations->removeObjectAtIndex(s);
            }
        }
    }

    // 19. Stable regions and noise.
    {
        GNOwned<GNList> merged = GNList::allocAndInit();
        merged->addObjectsFromList(silenceRegions.get());
        merged->addObjectsFromList(noiseRegions.get());
        merged->addObjectsFromList(stableRegions.get());
        merged->sortUsingFunction(SVDetectionRegion::compareStartTimes, nullptr);
        const auto isStable = [](SVDetectionRegion* region) {
            return region && region->getKind() == SVDetectionRegion::kStablePitch;
        };
        // Each noise region's floor course, from the end of a stable region
        // before it (else its own start) up to a third of it, and from two
        // thirds of it up to the start of a stable region after it (else its
        // own end).
        const auto floorCourseAt = [&](int32_t r) {
            SVDetectionRegion* region = regionAt(merged.get(), r);
            SVDetectionRegion* before = r > 0 ? regionAt(merged.get(), r - 1) : nullptr;
            SVDetectionRegion* after = r + 1 < merged->getCount() ? regionAt(merged.get(), r + 1) : nullptr;
            // The thirds are measured on the noise itself: one from 1.0 to 1.3 seconds is read up
            // to 1.1 and from 1.2 on. A stable neighbour only moves the outer ends of the two
            // spans.
            const double length = region->getEnd() - region->getStart();
            return noiseFloorCourse(
                levelSpan(level, n, fps, isStable(before) ? before->getEnd() : region->getStart(),
                    region->getStart() + length / 3.0),
                levelSpan(level, n, fps, region->getStart() + 2.0 * length / 3.0,
                    isStable(after) ? after->getStart() : region->getEnd()));
        };
        // A note never starts before the end of a rest: the earliest start
        // of the stable region after a noise whose floor does not rise into
        // it is the noise's end.
        std::vector<double> earliestStart(static_cast<size_t>(stableRegions->getCount()), 0.0);
        // Indexed like merged, and earliestStart like stableRegions. Neither list may change
        // during this stage, or the entries would belong to other regions.
        std::vector<int32_t> floorCourse(static_cast<size_t>(merged->getCount()), 0);
        for (int32_t r = 0; r < merged->getCount(); ++r) {
            SVDetectionRegion* region = regionAt(merged.get(), r);
            if (region->getKind() != SVDetectionRegion::kNoise)
                continue;
            floorCourse[static_cast<size_t>(r)] = floorCourseAt(r);
            SVDetectionRegion* after = r + 1 < merged->getCount() ? regionAt(merged.get(), r + 1) : nullptr;
            if (isStable(after) && floorCourse[static_cast<size_t>(r)] <= 0) {
                const int32_t index = stableRegions->getIndexOfObjectIdenticalTo(after);
                if (index >= 0)
                    earliestStart[static_cast<size_t>(index)] = region->getEnd();
            }
        }
        std::vector<SVDetectionRegion*> absorbed;
        // A noise with a rising floor directly before a stable region becomes the beginning of
        // that note, provided it starts no more than 0.07 seconds before the region's separation:
        // for a separation at 2.00 it has to start after 1.93.
        for (int32_t r = 1; r < merged->getCount(); ++r) {
            SVDetectionRegion* region = regionAt(merged.get(), r);
            SVDetectionRegion* before = regionAt(merged.get(), r - 1);
            SVRawNoteSeparation* separation = region->getSeparation();
            if (region->getKind() != SVDetectionRegion::kStablePitch || !separation
                || before->getKind() != SVDetectionRegion::kNoise
                || !(before->getStart() > separation->getTime() - 0.07) || floorCourse[static_cast<size_t>(r - 1)] <= 0)
                continue;
            SVRawNoteSeparation* noiseSeparation = before->getSeparation();
            // The note keeps its own time and remembers the noise's start as second time, together
            // with the strength the noise had. The noise's separation then leaves the list, so
            // that no extra note starts there.
            separation->setSecondTime(before->getStart());
            separation->setAuxiliaryValueAtIndex(noiseSeparation ? noiseSeparation->getValue() : 1.0f,
                SVRawNoteSeparation::kPartnerStrength);
            region->setOuterStart(std::min(region->getOuterStart(), before->getStart()));
            if (noiseSeparation && noiseSeparation != separation)
                separations->removeObjectIdenticalTo(noiseSeparation);
            // Remembered so that the last loop of this stage does not give a class to a noise that
            // is already part of a note.
            absorbed.push_back(before);
        }
        // Regions and separations are both in time order, so each search can go on where the
        // previous one stopped.
        int32_t searchFrom = 0;
        const float strongEnough = std::max(strong * 0.3f, 0.7f);
        for (int32_t r = 0; r < stableRegions->getCount(); ++r) {
            SVDetectionRegion* region = regionAt(stableRegions.get(), r);
            SVRawNoteSeparation* separation = region->getSeparation();
            // A separation with a second time more than 0.01 seconds ahead of it, as the absorbed
            // noises have just set, already has its partner.
            if (!separation || separation->getSecondTime() < separation->getTime() - 0.01)
                continue;
            const double time = separation->getTime();
            const double earliest = earliestStart[static_cast<size_t>(r)];
            int32_t bestIndex = -1;
            double bestScore = -1000.0;
            int32_t s = searchFrom;
            for (; s < separations->getCount(); ++s) {
                SVRawNoteSeparation* candidate = separationAt(separations.get(), s);
                if (candidate == separation || candidate->getTime() >= time)
                    break;
                if (candidate->getTime() > time - 0.07 && candidate->getTime() >= earliest
                    && candidate->getValue() > strongEnough) {
                    // Nearness, level rise and strength multiply. 14.285714 is 1 / 0.07, so the
                    // first factor falls from 1 at the separation to 0 at the edge of the window:
                    // 0.035 seconds early with a rise of 2 and a strength of 1.5 scores 0.5 x 2 x
                    // 1.5 = 1.5.
                    const double score = (1.0 - (time - candidate->getTime()) * 14.285714)
                        * candidate->getAuxiliaryValueAtIndex(SVRawNoteSeparation::kLevelRise) * candidate->getValue();
                    if (score > bestScore) {
                        bestScore = score;
                        bestIndex = s;
                    }
                }
            }
            searchFrom = s;
            if (bestIndex >= 0) {
                SVRawNoteSeparation* best = separationAt(separations.get(), bestIndex);
                separation->setSecondTime(best->getTime());
                separation->setAuxiliaryValueAtIndex(best->getValue(), SVRawNoteSeparation::kPartnerStrength);
                const int32_t until = separations->getIndexOfObjectIdenticalTo(separation);
                // The partner and everything between it and the separation go, from the back so
                // that the indexes stay valid. With the partner at 4 and the separation at 7,
                // entries 6, 5 and 4 are removed and the separation moves to 4, where the next
                // search starts.
                for (int32_t i = until - 1; i >= bestIndex; --i)
                    separations->removeObjectAtIndex(i);
                searchFrom = bestIndex;
            }
        }
        // The noise class of a noise region: 1 gives it to the stable region
        // after it, -1 to the one before, 0 to neither (a rest).
        for (int32_t r = 0; r < merged->getCount(); ++r) {
            SVDetectionRegion* region = regionAt(merged.get(), r);
            if (region->getKind() != SVDetectionRegion::kNoise || !region->getSeparation()
                || std::find(absorbed.begin(), absorbed.end(), region) != absorbed.end())
                continue;
            const bool stableBefore = r > 0 && isStable(regionAt(merged.get(), r - 1));
            const bool stableAfter = r + 1 < merged->getCount() && isStable(regionAt(merged.get(), r + 1));
            const int32_t course = floorCourse[static_cast<size_t>(r)];
            // Between two stable regions the floor's course decides. With a stable region only
            // after it, a noise joins that one when rising and is a rest otherwise. With one only
            // before it, it always goes there, and with none it stays 0.
            int32_t noiseClass = 0;
            if (stableBefore && stableAfter)
                noiseClass = course;
            else if (stableAfter)
                noiseClass = course > 0 ? 1 : 0;
            else if (stableBefore)
                noiseClass = -1;
            region->getSeparation()->setAuxiliaryCode(noiseClass);
        }
    }

    // 20. Final.
    for (int32_t pass = 0; pass < 2; ++pass)
        for (int32_t s = 0; s < separations->getCount(); ++s) {
            SVRawNoteSeparation* separation = separationAt(separations.get(), s);
            // Forces the second time to lie at least 0.0025 seconds before the separation and not
            // before the file's start: 1.0 with a second time of 1.0 gives 0.9975, a separation at
            // 0.001 gives 0.
            separation->setSecondTime(std::max(0.0, std::min(separation->getSecondTime(), separation->getTime() - 0.0025)));
        }
    // Comes after the matching and folding of stages 17 to 19, so its changes to the list are no
    // longer subject to them.
    SVFindPitchChangeSeparations(separations.get(), stableRegions.get(), cents, voicing, n, fps);
    double voicedWeight = 0.0;
    double voicedCents = 0.0;
    for (int32_t f = 0; f < n; ++f)
        if (voicing[f] > kNoVoicing) {
            voicedWeight += voicing[f];
            voicedCents += static_cast<double>(voicing[f]) * cents[f];
        }
    // 8.1757989 Hz is MIDI note 0, the zero of the cents scale: a mean of 6900 cents gives 440 Hz.
    // Averaging in cents makes it a geometric mean, so equal weights at 220 and 440 Hz give about
    // 311.
    if (voicedWeight > 0.0)
        _mainPitch = static_cast<float>(8.1757989 * std::pow(2.0, voicedCents / voicedWeight / 1200.0));
    // The local owners release their lists on return, so the members have to hold references of
    // their own.
    _separations[0] = separations.get();
    _separations[1] = copies.get();
    unlockCurves();
    _levelCurveValid = true;
    std::free(_gateCurve);
    _gateCurve = nullptr;
    // Belongs to the curves before this detection and is dropped rather than kept beside the new
    // ones.
    _pitchModulationCurve.reset();
    SVFreeScratchBuffers();
    // Cleared before the last progress message, so that whoever receives it already finds the
    // detection finished.
    _isDetecting = false;
    SVPostDetectionProgress(0.95f, this);
    return true;
}
