/*
 * Turns a recording's samples into a loudness curve and its steps' pitch candidates into a pitch
 * range, then reorders and trims the candidates to fit that range. The level curve feeds the peak
 * search, whose list of times tells the spectral median where to take its spectra. The pitch
 * functions share the step lists: they take the first candidate of a step as its best, and the
 * last two change the lists in place. The cut to four candidates belongs at the end, since a pass
 * run after it no longer finds the others.
 */
#include "Common/Model/SVLevelAndPitchRange.h"

#include "Common/Model/SVSourceWave.h"
#include "Common/Model/RKPosValue.h"
#include "Common/Model/SVDetectionNumericRoutines.h"
#include "Common/Model/SVPitchMatrix.h"
#include "Common/Model/SVPitchMatrixPeak.h"
#include "GNFoundation/GNFastFourierTransformer.h"
#include "GNFoundation/GNList.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Eight octaves of semitones; at 60 pitch indices to the octave, five neighbouring indices share
// one bin.
constexpr int32_t kHistogramBins = 96;
constexpr int32_t kSpectrumSize = 1024;

// Bin 0 is the base frequency itself and 12 bins double it, so bin 24 gives four times the base.
double frequencyOfSemitoneBin(int32_t bin)
{
    return SVDetectionBaseFrequency * std::exp2(bin / 12.0);
}

SVPitchMatrixPeak* peakAt(GNList* peaks, int32_t index)
{
    return static_cast<SVPitchMatrixPeak*>(peaks->getObjectAtIndex(index));
}

GNList* stepList(GNList* stepLists, int32_t step)
{
    return static_cast<GNList*>(stepLists->getObjectAtIndex(step));
}

// Mean of the peaks of the curve above the floor; the peaks go to the list
// when one is given.
double meanOfLevelPeaks(int32_t n, const float* curve, float floor, GNList* peakList, double frameRate,
    int32_t* peakCount)
{
    double sum = 0.0;
    int32_t count = 0;
    for (int32_t k = 1; k < n - 1; ++k) {
        // The rise may be zero but the fall must be strict, so a flat top counts once, at its last
        // point: 1, 3, 3, 2 has its peak at the second 3. The end points lack a neighbour and are
        // never peaks.
        if (curve[k] - curve[k - 1] >= 0.0f && curve[k + 1] - curve[k] < 0.0f && curve[k] > floor) {
            sum += curve[k];
            ++count;
            if (peakList)
                peakList->addObject(RKPosValue::createWithPositionAndValue(k / frameRate, curve[k]));
        }
    }
    *peakCount = count;
    return count > 0 ? sum / count : 0.0;
}

} // namespace

namespace {

// Read(start, count, out) copies `count` samples from `start` on into out;
// a frame's samples are read a block at a time and summed in order.
template <typename Read>
void computeLevelCurveFrom(Read read, int32_t sampleCount, float* levelOut, int32_t n, float smoothingLength,
    double sampleRate, double frameRate)
{
    if (n < 1)
        return;
    const double hop = sampleRate / frameRate;
    int32_t written = 0;
    // A hop that is zero, negative, infinite or not a number measures no frame; the fill below
    // then sets the whole curve to 0.
    if (hop > 0.0 && std::isfinite(hop)) {
        // A boundary past the last sample is never reached; damaged rates
        // may put it past every 64-bit number, so it stops just after the end.
        const auto sampleAt = [sampleCount](double position) {
            return position < static_cast<double>(sampleCount) + 1.0 ? static_cast<int64_t>(position)
                                                                      : static_cast<int64_t>(sampleCount) + 1;
        };
        // At 44100 Hz and 50 frames a second the hop is 882: the boundaries fall at 441, 1323 and
        // so on, and frame 1 takes samples 441 to 1322, around sample 882.
        const int64_t firstBoundary = sampleAt(hop * 0.5);
        int64_t boundary = firstBoundary;
        int64_t frame = 0;
        int64_t next = 0;
        constexpr int32_t kBlock = 1024;
        float block[kBlock];
        // Boundary v ends the frame v - 1, made of the samples from the
        // boundary before it; the samples from the last boundary on make no
        // frame of their own.
        while (written < n && boundary <= sampleCount) {
            double sum = 0.0;
            // The read position carries over from frame to frame, so reads run forward without gap
            // or overlap. A frame of 2205 samples takes blocks of 1024, 1024 and 157.
            while (next < boundary) {
                const auto count = static_cast<int32_t>(std::min<int64_t>(kBlock, boundary - next));
                read(next, count, block);
                for (int32_t k = 0; k < count; ++k) {
                    const double sample = block[k];
                    sum += sample * sample;
                }
                next += count;
            }
            // The divisor is the exact hop, not the number of samples summed, which varies by one
            // when the hop is fractional: a hop of 220.5 gives frames of 220 and 221 samples in
            // turn.
            levelOut[written++] = static_cast<float>(std::sqrt(sum / hop));
            ++frame;
            // Worked out from the frame number instead of by adding truncated hops, so the
            // rounding error stays below one sample however long the recording is.
            boundary = std::min(firstBoundary + sampleAt(hop * static_cast<double>(frame)),
                static_cast<int64_t>(sampleCount) + 1);
        }
    }
    const float last = written > 0 ? levelOut[written - 1] : 0.0f;
    for (int32_t i = written; i < n; ++i)
        levelOut[i] = last;
    // Comes after the fill, so the repeated tail is smoothed together with the measured frames.
    if (smoothingLength >= 1.0f)
        SVSmoothValuesInPlace(n, levelOut, static_cast<float>(std::exp(-2.5 / smoothingLength)), 0, 0.0f, 0.0f,
            true);
}

} // namespace

void SVDetection_computeLevelCurve(const float* samples, int32_t sampleCount, float* levelOut, int32_t n,
    float smoothingLength, double sampleRate, double frameRate)
{
    const auto copy = [samples](int64_t start, int32_t count, float* out) { std::copy_n(samples + start, count, out); };
    computeLevelCurveFrom(copy, sampleCount, levelOut, n, smoothingLength, sampleRate, frameRate);
}

void SVDetection_computeLevelCurve(SVSourceWave* wave, const float* samples, int32_t sampleCount, float* levelOut,
    int32_t n, float smoothingLength, double sampleRate, double frameRate)
{
    // Samples in memory take precedence over the wave. With neither, the count passed on is 0 and
    // the null pointer is never read.
    if (samples || !wave) {
        SVDetection_computeLevelCurve(samples, samples ? sampleCount : 0, levelOut, n, smoothingLength, sampleRate,
            frameRate);
        return;
    }
    const auto read = [wave](int64_t start, int32_t count, float* out) { wave->readSamples(0, start, count, out); };
    computeLevelCurveFrom(read, sampleCount, levelOut, n, smoothingLength, sampleRate, frameRate);
}

float SVDetection_findLevelPeaks(int32_t n, GNList* peakList, double frameRate, const float* curve)
{
    int32_t firstCount = 0;
    // The first pass only finds the floor for the second. Peaks of 1.0, 0.8 and 0.03 average 0.61,
    // which puts the floor at 0.122; the second pass drops the 0.03 and returns 0.9.
    const double firstMean = meanOfLevelPeaks(n, curve, 0.0f, nullptr, frameRate, &firstCount);
    if (peakList)
        peakList->removeAllObjects();
    int32_t secondCount = 0;
    const double secondMean
        = meanOfLevelPeaks(n, curve, static_cast<float>(0.2 * firstMean), peakList, frameRate, &secondCount);
    if (secondCount > 0)
        return static_cast<float>(secondMean);
    return static_cast<float>(firstMean);
}

float SVDetection_findSpectralMedianFrequency(const float* samples, int32_t sampleCount, GNList* levelPeaks,
    double sampleRate)
{
    const int32_t peakCount = levelPeaks ? levelPeaks->getCount() : 0;
    if (peakCount == 0)
        return 0.0f;
    const double r = sampleRate / 44000.0;
    // A whole number, or one over a whole number, that brings the rate near 44 kHz: 96000 Hz gives
    // 2, 48000 and 44100 give 1, 22050 gives 0.5. The bin width therefore stays about 43 to 47 Hz
    // at these rates.
    const double factor = r > 1.0 ? std::trunc(r + 0.5) : 1.0 / std::trunc(1.0 / r + 0.5);
    const double binWidth = sampleRate / kSpectrumSize / factor;
    // The samples one spectrum reads: whole groups above factor 1, one more
    // for the last interpolation below it.
    const auto perInterval = static_cast<int32_t>(1.0 / factor + 0.5);
    // Factor 2 reads 2048 samples; factor 0.5 has two output values per source interval and reads
    // 1023 / 2 + 2 = 513.
    const int32_t needed = factor < 1.0 && perInterval > 1 ? (kSpectrumSize - 1) / perInterval + 2
                                                           : static_cast<int32_t>(kSpectrumSize * factor);
    std::vector<float> padded;
    const float* source = samples;
    int32_t sourceCount = sampleCount;
    if (sampleCount < needed) {
        // Shorter than one spectrum: the samples followed by silence.
        padded.assign(static_cast<size_t>(needed), 0.0f);
        std::copy(samples, samples + std::max(sampleCount, 0), padded.begin());
        source = padded.data();
        sourceCount = needed;
    }

    GNOwned<GNFastFourierTransformer> transformer = GNFastFourierTransformer::allocAndInit();
    transformer->initWithTableSize(kSpectrumSize);
    std::vector<float> block(kSpectrumSize);
    std::vector<float> spectrum(kSpectrumSize);
    std::vector<double> power(kSpectrumSize / 2, 0.0);
    for (int32_t p = 0; p < peakCount; ++p) {
        const double time = static_cast<RKPosValue*>(levelPeaks->getObjectAtIndex(p))->getPosition();
        const double wanted = std::trunc(time * sampleRate);
        // Limits the start so that a full spectrum can be read from it: a peak near the end uses
        // the last stretch that fits. The padding above keeps the upper limit from going below 0.
        const int32_t start = std::isfinite(wanted)
            ? static_cast<int32_t>(std::clamp(wanted, 0.0, static_cast<double>(sourceCount - needed)))
            : 0;
        SVDetection_resampleValues(kSpectrumSize, source + start, block.data(), factor);
        transformer->computeForwardTransform(spectrum.data(), block.data());
        // Bin 0 stays at zero, so a constant offset in the samples does not pull the median down.
        for (int32_t bin = 1; bin < kSpectrumSize / 2; ++bin) {
            const double re = spectrum[2 * bin];
            const double im = spectrum[2 * bin + 1];
            power[bin] += re * re + im * im;
        }
    }
    double total = 0.0;
    for (double& value : power) {
        // The root is taken after the powers of the spectra are added, so louder peaks weigh more
        // than in a sum of magnitudes.
        value = std::sqrt(value);
        total += value;
    }
    double running = 0.0;
    for (int32_t bin = 0; bin < kSpectrumSize / 2; ++bin) {
        running += power[bin];
        // For silence the total is 0, so bin 0 meets the condition at once and the result is 0 Hz.
        if (running >= total / 2.0)
            return static_cast<float>(bin * binWidth);
    }
    return 0.0f;
}

void SVDetection_findPitchRange(GNList* stepLists, int32_t stepCount, float threshold, float* mainOut,
    float* upperPeakOut, float* lowEdgeOut, float* upperEdgeOut, float* lowerEdgeOut, float* coreTopOut,
    float* coreBottomOut)
{
    float hist[kHistogramBins] = {};
    for (int32_t s = 0; s < stepCount; ++s) {
        GNList* peaks = stepList(stepLists, s);
        if (peaks->getCount() == 0)
            continue;
        SVPitchMatrixPeak* best = peakAt(peaks, 0);
        // Only the excess over 0.5 counts, so doubtful steps add little or nothing: index 187 with
        // value 0.8 adds 0.3 to bin 37.
        if (best->getRawValue() > 0.5f) {
            const int32_t bin = std::clamp(best->getPitchIndex() / 5, 0, kHistogramBins - 1);
            hist[bin] += best->getRawValue() - 0.5f;
        }
    }
    SVSmoothValuesInPlace(kHistogramBins, hist, static_cast<float>(std::exp(-2.5 / 12.0)), 0, 0.0f, 0.0f, true);
    int32_t main = 0;
    for (int32_t b = 1; b < kHistogramBins; ++b) {
        if (hist[b] > hist[main])
            main = b;
    }
    const float maximum = hist[main];
    // Scales the highest bin to 1, so that the threshold and the levels below are fractions of the
    // main peak. An empty histogram is left at zero.
    if (maximum > 0.0f) {
        for (float& value : hist)
            value /= maximum;
    }

    const int32_t last = kHistogramBins - 1;
    // The lowest peak above the threshold, searched from the bottom up; it stays at bin 0 when
    // none is found or the main bin is already 0.
    int32_t lowerPeak = 0;
    if (main > 0) {
        for (int32_t j = 1; j < last; ++j) {
            if (hist[j] - hist[j - 1] >= 0.0f && hist[j + 1] - hist[j] < 0.0f && hist[j] > threshold) {
                lowerPeak = j;
                break;
            }
        }
    }
    int32_t upperPeak = last;
    if (main < last) {
        // The mirrored search from the top down. Without a peak above the threshold the upper peak
        // falls back to the lower one.
        upperPeak = lowerPeak;
        for (int32_t j = last - 1; j > 0; --j) {
            if (hist[j] - hist[j + 1] >= 0.0f && hist[j - 1] - hist[j] < 0.0f && hist[j] > threshold) {
                upperPeak = j;
                break;
            }
        }
    }
    auto firstUpwardBelow = [&](int32_t from, float limit) {
        for (int32_t j = from; j <= last; ++j) {
            if (hist[j] < limit)
                return j;
        }
        return last;
    };
    auto firstDownwardBelow = [&](int32_t from, float limit) {
        for (int32_t j = from; j >= 0; --j) {
            if (hist[j] < limit)
                return j;
        }
        return 0;
    };
    // Half the peak's own height caps the limit, so that the edge lies clearly below a low peak:
    // with threshold 0.3 and a peak of 0.4 the search goes on until a bin is under 0.2.
    const int32_t upperEdge = firstUpwardBelow(upperPeak, std::min(threshold, hist[upperPeak] / 2.0f));
    const int32_t lowerEdge = firstDownwardBelow(lowerPeak, std::min(threshold, hist[lowerPeak] / 2.0f));
    // Here the limit is fixed at half the main peak's height, so a lower peak that is itself under
    // 0.5 is its own low edge.
    const int32_t lowEdge = firstDownwardBelow(lowerPeak, 0.5f);

    int32_t coreTop = 0;
    int32_t coreBottom = 0;
    bool aroundMain = false;
    if (lowerEdge < main && main < upperEdge) {
        // Lower the level until the core spans more than 11 semitones (or
        // the whole histogram); the histogram is not negative, so a level
        // below 0 always ends the search.
        for (float level = 0.9f; level > -1.0f; level -= 0.1f) {
            coreTop = last;
            for (int32_t j = main; j <= last; ++j) {
                if (hist[j] <= level) {
                    coreTop = j;
                    break;
                }
            }
            coreBottom = 0;
            for (int32_t j = main; j >= 0; --j) {
                if (hist[j] <= level) {
                    coreBottom = j;
                    break;
                }
            }
            if (coreTop - coreBottom > 11 || (coreTop == last && coreBottom == 0))
                break;
        }
        // A core 12 or 13 bins wide is kept as found, say 38 to 50. If one step of the level
        // widens it from 10 bins to 16, it is too coarse and becomes the main bin plus and minus
        // 6.
        aroundMain = coreTop - coreBottom > 13;
    } else {
        // The strongest bin is not strictly inside the edges, so their midpoint replaces it, in
        // the reported main pitch too. An empty histogram ends here with edges 0 and 95: main bin
        // 47, core 41 to 53.
        main = (lowerEdge + upperEdge) / 2;
        aroundMain = true;
    }
    if (aroundMain) {
        coreBottom = std::max(main - 6, 0);
        coreTop = std::min(main + 6, last);
    }

    *mainOut = static_cast<float>(frequencyOfSemitoneBin(main));
    *upperPeakOut = static_cast<float>(frequencyOfSemitoneBin(upperPeak));
    *lowEdgeOut = static_cast<float>(frequencyOfSemitoneBin(lowEdge));
    *upperEdgeOut = static_cast<float>(frequencyOfSemitoneBin(upperEdge));
    *lowerEdgeOut = static_cast<float>(frequencyOfSemitoneBin(lowerEdge));
    *coreTopOut = static_cast<float>(frequencyOfSemitoneBin(coreTop));
    *coreBottomOut = static_cast<float>(frequencyOfSemitoneBin(coreBottom));
}

void SVDetection_weightPitchPeaksByRange(GNList* stepLists, int32_t stepCount, float mainPitch, float base,
    float slope, float limit, float upperEdge, float lowerEdge)
{
    // Written as a negation so that a main pitch that is not a number also leaves the candidates
    // untouched.
    if (!(mainPitch > 0.0f) || mainPitch > limit)
        return;
    // The base of the weight grows with the distance below the limit: a main pitch two octaves
    // under it gives base + 2 x slope.
    const double g = base + slope * std::log2(static_cast<double>(limit) / mainPitch);
    const double topOctave = std::log2(upperEdge / SVDetectionBaseFrequency);
    const int32_t lowIndex = SVDetectionPitchIndexOfFrequency(lowerEdge);
    const int32_t highIndex = SVDetectionPitchIndexOfFrequency(upperEdge);
    GNOwned<GNList> setAside = GNList::allocAndInit();
    for (int32_t s = 0; s < stepCount; ++s) {
        GNList* peaks = stepList(stepLists, s);
        if (peaks->getCount() == 0)
            continue;
        const int32_t firstIndex = peakAt(peaks, 0)->getPitchIndex();
        // A best candidate exactly on an edge counts as outside, and its step is left as it is.
        if (firstIndex <= lowIndex || firstIndex >= highIndex)
            continue;
        setAside->removeAllObjects();
        // Only the best four are weighted and sorted. The others wait in the side list, where
        // inserting at the front keeps their order, and return behind the four afterwards.
        while (peaks->getCount() > 4) {
            setAside->insertObjectAtIndex(peaks->getLastObject(), 0);
            peaks->removeLastObject();
        }
        for (int32_t i = 0; i < peaks->getCount(); ++i) {
            SVPitchMatrixPeak* peak = peakAt(peaks, i);
            double octave = peak->getPitchIndex() / 60.0;
            // Reflects the octave at the upper edge: with the edge at 5.0, a candidate at 5.5 is
            // weighted like one at 4.5.
            if (octave > topOctave)
                octave = 2.0 * topOctave - octave;
            // Starts from the raw value, so an earlier weighting is replaced, not multiplied.
            peak->setWeightedValue(static_cast<float>(std::pow(g, octave) * peak->getRawValue()));
        }
        peaks->sortUsingFunction(SVPitchMatrixPeak::compareValues, nullptr);
        peaks->addObjectsFromList(setAside.get());
    }
}

void SVDetection_completePitchPeaks(GNList* stepLists, int32_t stepCount, float mainPitch, float upperBound,
    float lowerBound, const float* samples, int32_t sampleCount, float resolution, float minimumPeriods,
    float maximumPeriods, float* scratch, double sampleRate)
{
    const int32_t lowIndex = SVDetectionPitchIndexOfFrequency(lowerBound);
    const int32_t highIndex = SVDetectionPitchIndexOfFrequency(upperBound);
    const int32_t mainIndex = SVDetectionPitchIndexOfFrequency(mainPitch);
    auto inRange = [&](SVPitchMatrixPeak* peak) {
        return peak->getPitchIndex() > lowIndex && peak->getPitchIndex() < highIndex;
    };
    GNOwned<GNList> later = GNList::allocAndInit();
    for (int32_t s = 0; s < stepCount; ++s) {
        GNList* peaks = stepList(stepLists, s);
        const int32_t count = peaks->getCount();
        bool bestFourInRange = false;
        for (int32_t i = 0; i < std::min(count, 4); ++i)
            bestFourInRange = bestFourInRange || inRange(peakAt(peaks, i));
        later->removeAllObjects();
        // Candidates from the fifth on are gathered only when the first four are all out of range;
        // otherwise the step goes straight to the cut.
        for (int32_t i = 4; i < count && !bestFourInRange; ++i) {
            if (inRange(peakAt(peaks, i)))
                later->addObject(peakAt(peaks, i));
        }
        if (later->getCount() > 0) {
            // Measures only the gathered candidates, at the sample position where this step
            // begins.
            SVDetection_evaluatePitchPeaks(minimumPeriods, maximumPeriods, resolution, 1.0f, samples, sampleCount,
                scratch, s * SVDetectionStepDuration * sampleRate, sampleRate, later.get());
            SVPitchMatrixPeak* best = nullptr;
            for (int32_t i = 0; i < later->getCount(); ++i) {
                SVPitchMatrixPeak* peak = peakAt(later.get(), i);
                const float distance = static_cast<float>(std::abs(peak->getPitchIndex() - mainIndex));
                // The factor is 1 - distance / 120 and reaches 0 two octaves from the main pitch:
                // half an octave away, 30 indices, leaves 0.75 of the value.
                peak->setWeightedValue(peak->getWeightedValue() * std::max(0.0f, 1.0f - distance * 0.008333334f));
                // The first candidate is taken whatever its value, so there is one to move even
                // when every weight is 0; on a tie the earlier one stays.
                if (!best || peak->getWeightedValue() > best->getWeightedValue())
                    best = peak;
            }
            // Index 3 is the last place that survives the cut below, so the first three candidates
            // keep theirs.
            peaks->moveObjectToIndex(best, 3);
        }
        while (peaks->getCount() > 4)
            peaks->removeLastObject();
    }
}
