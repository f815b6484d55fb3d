/*
 * Finds pitch candidates for the steps of a recording by autocorrelation and scores the best of
 * them in the time domain. For a step that is loud enough, seven autocorrelations of the signal,
 * taken at rates an octave apart, are summed into one column of 1/60-octave rows. The column is
 * cut, tapered and reduced to one candidate per positive lobe. The strongest are resampled to a
 * similar number of points per period and compared with themselves one period later, and that
 * score orders them. The resulting peaks can be rescored at another position. The lag and weight
 * tables are process-wide and built on first use.
 */
#include "Common/Model/SVPitchMatrix.h"

#include "Common/Model/SVDetectionShared.h"
#include "Common/Model/SVFFTCorrelation.h"
#include "Common/Model/SVPitchMatrixPeak.h"
#include "Common/Model/SVSourceWave.h"
#include "GNFoundation/GNList.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Each band covers two octaves of 60 rows and starts one octave above the band before, so a column
// needs 6 x 60 + 120 = 480 rows.
constexpr int32_t kBandCount = 7;
constexpr int32_t kLagCount = 120;
constexpr int32_t kFrameSize = 256;

// The weights combine two things: the division by the number of value pairs at a lag and the
// crossfade between overlapping bands. The lowest and highest bands have their own tables because
// their outer octave has no neighbour to fade into.
struct PitchMatrixTables {
    int32_t lag[kLagCount];
    float lowBand[kLagCount];
    float middleBand[kLagCount];
    float highBand[kLagCount];
    // A plain flag without synchronisation, so the first build must not run on two threads at
    // once.
    bool built = false;
};

PitchMatrixTables gTables;

// One lobe of a column: the index of its highest value and that value,
// before and after weighting.
struct Candidate {
    int32_t index;
    float raw;
    float weighted;
};

bool higherWeightedValue(const Candidate& a, const Candidate& b)
{
    return a.weighted > b.weighted;
}

// The source values the resampling reads for count outputs.
int64_t sourceValuesNeeded(int32_t count, double factor)
{
    // Must round the factor exactly as resampleValuesFrom does, since the bounds check relies on
    // it. Interpolation also reads the value that closes its last interval: 10 outputs at factor
    // 1/4 use intervals 0 to 2 and therefore 9 / 4 + 2 = 4 values.
    if (factor < 1.0) {
        const auto perInterval = static_cast<int64_t>(1.0 / factor + 0.5);
        if (perInterval > 1)
            return (count - 1) / perInterval + 2;
        return count;
    }
    return static_cast<int64_t>(count) * static_cast<int64_t>(factor + 0.5);
}

// Higher pitches are compared over more periods when maximumPeriods is the larger: with limits of
// 2 and 10, row 0 uses 2 periods and row 240 uses 6.
float periodicityOfPeak(int32_t pitchIndex, float minimumPeriods, float maximumPeriods, float resolution,
    const float* samples, int32_t sampleCount, float* scratch, double position, double sampleRate)
{
    const double frequency = SVDetectionFrequencyOfPitchIndex(pitchIndex);
    const double period = sampleRate / frequency;
    const float periods = minimumPeriods + (static_cast<float>(pitchIndex) / 480.0f) * (maximumPeriods - minimumPeriods);
    float score = 0.0f;
    SVDetection_measurePeriodicity(period, resolution, periods, position, samples, sampleCount, scratch, &score);
    return score;
}

} // namespace

int32_t SVDetectionPitchIndexOfFrequency(double frequency)
{
    const double index = 60.0 * std::log2(frequency / SVDetectionBaseFrequency) + 0.5;
    // The negated test also catches NaN, and a frequency of 0 gives minus infinity. Both must be
    // stopped before the cast, which is undefined for values outside int32_t.
    if (!(index > -1e6))
        return -1000000;
    if (index > 1e6)
        return 1000000;
    return static_cast<int32_t>(index);
}

double SVDetectionFrequencyOfPitchIndex(double index)
{
    return SVDetectionBaseFrequency * std::exp2(index / 60.0);
}

void SVDetection_buildPitchMatrixTables()
{
    if (gTables.built)
        return;
    for (int32_t i = 0; i < kLagCount; ++i) {
        // Lags fall from 128 at row 0 through 64 at row 60 to 32 at row 119. They are whole
        // numbers, so neighbouring rows can share one.
        const int32_t lag = static_cast<int32_t>(128.0 / std::exp2(i / 60.0) + 0.5);
        const float w = 1.0f / static_cast<float>(kFrameSize - lag);
        gTables.lag[i] = lag;
        // Where two bands overlap, the lower one falls as the upper one rises and the two shares
        // add up to 1: row 90 of one band has 30/60 and row 30 of the next also has 30/60.
        const float rising = w * static_cast<float>(i) / 60.0f;
        const float falling = w * static_cast<float>(120 - i) / 60.0f;
        gTables.lowBand[i] = i <= 60 ? w : falling;
        gTables.middleBand[i] = i <= 60 ? rising : falling;
        gTables.highBand[i] = i <= 60 ? rising : w;
    }
    gTables.built = true;
}

const int32_t* SVDetection_getPitchMatrixLagTable()
{
    SVDetection_buildPitchMatrixTables();
    return gTables.lag;
}

// Adds to the column without clearing it, so the caller must zero it first. frameBuffer needs 256
// floats.
void SVDetection_computePitchMatrixColumn(float* column, const float* samples, int32_t sampleCount, float* frameBuffer,
    float* energyOut, double centre, double stepRatio, float* correlationBuffer)
{
    SVDetection_buildPitchMatrixTables();
    double energy = 0.0;
    for (int32_t band = 0; band < kBandCount; ++band) {
        // At 44100 Hz the steps run from 16 samples down to 0.25, so the frames span 4096 down to
        // 64 samples. stepRatio keeps these durations the same at other sample rates.
        const double step = std::exp2(4 - band) * stepRatio;
        // Near the beginning the frame starts at sample 0 instead of being centred.
        const double start = std::max(0.0, centre - 128.0 * step);
        // Steps from 0.6 up to 1.6 take the nearest sample, larger ones average a group and
        // smaller ones give 0 and interpolate. At 48000 Hz the first band advances by 17.41
        // samples and averages 17.
        const auto decimation = static_cast<int32_t>(step + 0.4);
        std::memset(frameBuffer, 0, kFrameSize * sizeof(float));
        double position = start;
        if (decimation == 1) {
            for (int32_t j = 0; j < kFrameSize; ++j, position += step) {
                const auto index = static_cast<int64_t>(position + 0.5);
                if (index > sampleCount - 1)
                    break;
                frameBuffer[j] = samples[index];
            }
        } else if (decimation > 1) {
            const float scale = 1.0f / static_cast<float>(decimation);
            for (int32_t j = 0; j < kFrameSize; ++j, position += step) {
                const auto index = static_cast<int64_t>(position);
                // Stops before a group could run past the samples; the rest of the frame keeps its
                // zeros.
                if (index > static_cast<int64_t>(sampleCount) - decimation - 1)
                    break;
                float sum = 0.0f;
                for (int32_t k = 0; k < decimation; ++k)
                    sum += samples[index + k];
                frameBuffer[j] = sum * scale;
            }
        } else {
            for (int32_t j = 0; j < kFrameSize; ++j, position += step) {
                const auto index = static_cast<int64_t>(position);
                // Interpolation needs the following sample too, so the last usable index is
                // sampleCount - 2.
                if (index > static_cast<int64_t>(sampleCount) - 2)
                    break;
                const auto fraction = static_cast<float>(position - static_cast<double>(index));
                frameBuffer[j] = samples[index] + fraction * (samples[index + 1] - samples[index]);
            }
        }
        // One-based: lag m lands at correlationBuffer[m].
        SVAutoCorrelate(frameBuffer - 1, correlationBuffer - 1, kFrameSize);
        energy += correlationBuffer[0] / static_cast<float>(kFrameSize);
        const float* weights = band == 0 ? gTables.lowBand : band == kBandCount - 1 ? gTables.highBand
                                                                                     : gTables.middleBand;
        float* bandColumn = column + 60 * band;
        for (int32_t i = 0; i < kLagCount; ++i)
            bandColumn[i] += correlationBuffer[gTables.lag[i]] * weights[i];
    }
    if (energyOut)
        *energyOut = static_cast<float>(energy / kBandCount);
}

void SVDetection_computePitchMatrix(const float* samples, int32_t sampleCount, const float* levelCurve,
    int32_t frameCount, float levelThreshold, GNList* stepLists, int32_t stepCount, float* matrixStore,
    float lowOctaveWeight, float relativeFloor, float resolution, float minimumPeriods, float maximumPeriods,
    float* scratch, float octaveBonus, bool limitsOn, float upperLimit, float lowerLimit, double sampleRate,
    double frameRate)
{
    SVDetection_buildPitchMatrixTables();
    // The factor for one row, so that 60 rows multiply to lowOctaveWeight: with 0.5, the top row
    // keeps 1, the row 60 below it 0.5 and the row 120 below it 0.25. The weight must be above 0
    // for the logarithm.
    const double taperFactor = std::exp(std::log(static_cast<double>(lowOctaveWeight)) / 60.0);
    // The column's energy comes from lag 0 of the autocorrelation, a squared quantity, so the
    // amplitude threshold is squared to match.
    const float energyThreshold = levelThreshold * levelThreshold;
    const double stepRatio = sampleRate / 44100.0;
    const int32_t upperIndex = SVDetectionPitchIndexOfFrequency(upperLimit);
    const int32_t lowerIndex = SVDetectionPitchIndexOfFrequency(lowerLimit);
    float taper[SVPitchMatrixColumnSize];
    {
        double factor = 1.0;
        for (int32_t j = 0; j < SVPitchMatrixColumnSize; ++j, factor *= taperFactor)
            taper[SVPitchMatrixColumnSize - 1 - j] = static_cast<float>(factor);
    }
    // Working memory for the whole matrix, taken once.
    std::vector<float> ownColumn(matrixStore ? 0 : SVPitchMatrixColumnSize);
    float frame[kFrameSize];
    float correlation[2 * kFrameSize];
    // Two lobes need at least one non-positive row between them, so half the rows, rounded up,
    // bounds their number.
    Candidate candidates[SVPitchMatrixColumnSize / 2 + 1];
    const double stepFraction = stepCount < 1 ? 1.0 : 1.0 / stepCount;
    float lastProgress = 0.1f;

    for (int32_t s = 0; s < stepCount; ++s) {
        GNOwned<GNList> peaks = GNList::allocAndInit();
        // Added before any of the skips below, so that a quiet step still has its own, empty list
        // and the list order follows the steps.
        stepLists->addObject(peaks.get());
        // With a store every step keeps its column, all zeros if the level check skips it; without
        // one the same column is reused.
        float* column = matrixStore ? matrixStore + static_cast<int64_t>(s) * SVPitchMatrixColumnSize
                                    : ownColumn.data();
        std::memset(column, 0, SVPitchMatrixColumnSize * sizeof(float));
        const double centre = s * SVDetectionStepDuration * sampleRate;
        const int32_t levelFrame
            = std::clamp(static_cast<int32_t>(s * SVDetectionStepDuration * frameRate), 0, std::max(frameCount - 1, 0));
        const float progress = static_cast<float>(s * stepFraction * 0.2 + 0.1);
        // Progress runs from 0.1 towards 0.3 and is posted only after growing by more than 0.01,
        // which limits the number of posts in long recordings.
        if (progress - lastProgress > 0.01f) {
            SVPostDetectionProgress(progress, nullptr);
            lastProgress = progress;
        }
        // The frame count is tested first because levelFrame is 0 even when the curve is empty.
        if (frameCount < 1 || !(levelCurve[levelFrame] > levelThreshold))
            continue;
        float energy = 0.0f;
        SVDetection_computePitchMatrixColumn(column, samples, sampleCount, frame, &energy, centre, stepRatio,
            correlation);
        if (!(energy > energyThreshold))
            continue;

        // The top of the highest complete positive lobe; everything above it is cut.
        int32_t top = SVPitchMatrixColumnSize - 1;
        // A lobe still positive in the last row may peak beyond the column, so it is dropped: with
        // lobes in rows 400 to 410 and 470 to 479, top becomes 410 and the rows above are cleared.
        // If no lobe ends inside the column, nothing is cut.
        for (int32_t k = SVPitchMatrixColumnSize - 2; k >= 0; --k) {
            if (column[k] > 0.0f && column[k + 1] <= 0.0f) {
                top = k;
                for (int32_t i = k + 1; i < SVPitchMatrixColumnSize; ++i)
                    column[i] = 0.0f;
                break;
            }
        }
        // Every octave further down counts lowOctaveWeight times less.
        for (int32_t i = 0; i < SVPitchMatrixColumnSize; ++i)
            column[i] *= taper[i];

        // One candidate per positive lobe, at its highest value.
        int32_t candidateCount = 0;
        float largest = 0.0f;
        float previous = 0.0f;
        for (int32_t i = 0; i <= top; ++i) {
            const float value = column[i];
            if (value > 0.0f) {
                // A value that follows a non-positive one opens a new lobe. Within a lobe only a
                // strictly higher value replaces the candidate, so the lower row wins a tie.
                if (previous <= 0.0f)
                    candidates[candidateCount++] = { i, value, value };
                else if (value > candidates[candidateCount - 1].raw)
                    candidates[candidateCount - 1] = { i, value, value };
                largest = std::max(largest, value);
            }
            previous = value;
        }
        // The largest value is taken before the frequency limits apply, so a lobe outside the
        // limits still raises the floor for those inside.
        const float floor = relativeFloor * largest;
        auto kept = std::remove_if(candidates, candidates + candidateCount, [&](const Candidate& c) {
            return (limitsOn && (c.index > upperIndex || c.index < lowerIndex)) || c.weighted < floor;
        });
        candidateCount = static_cast<int32_t>(kept - candidates);
        std::stable_sort(candidates, candidates + candidateCount, higherWeightedValue);
        candidateCount = std::min(candidateCount, 20);

        // Only the four best are measured in the time domain; the others keep
        // their autocorrelation values and follow them.
        const int32_t measured = std::min(candidateCount, 4);
        for (int32_t i = 0; i < measured; ++i) {
            Candidate& c = candidates[i];
            c.raw = periodicityOfPeak(c.index, minimumPeriods, maximumPeriods, resolution, samples, sampleCount,
                scratch, centre, sampleRate);
            // The octave factor grows or shrinks with the row: a bonus of 1.1 multiplies the score
            // by 1.1 at row 60 and by 1.21 at row 120.
            c.weighted = c.raw * std::pow(octaveBonus, static_cast<float>(c.index) / 60.0f);
        }
        // Only the measured candidates are sorted again, because the others still carry
        // autocorrelation values on a different scale.
        std::stable_sort(candidates, candidates + measured, higherWeightedValue);
        peaks->ensureCapacity(candidateCount);
        for (int32_t i = 0; i < candidateCount; ++i) {
            GNOwned<SVPitchMatrixPeak> peak = SVPitchMatrixPeak::allocAndInit();
            peak->setStep(s);
            peak->setPitchIndex(candidates[i].index);
            peak->setRawValue(candidates[i].raw);
            peak->setWeightedValue(candidates[i].weighted);
            peaks->addObject(peak.get());
        }
    }
}

// Replaces both values of the existing peaks with the same score and octave factor as the matrix
// gives its measured candidates. The list is not reordered, so its order may no longer follow the
// weighted values.
void SVDetection_evaluatePitchPeaks(float minimumPeriods, float maximumPeriods, float resolution, float octaveBonus,
    const float* samples, int32_t sampleCount, float* scratch, double position, double sampleRate, GNList* peaks)
{
    const int32_t count = peaks->getCount();
    for (int32_t i = 0; i < count; ++i) {
        auto* peak = static_cast<SVPitchMatrixPeak*>(peaks->getObjectAtIndex(i));
        const int32_t index = peak->getPitchIndex();
        const float raw = periodicityOfPeak(index, minimumPeriods, maximumPeriods, resolution, samples, sampleCount,
            scratch, position, sampleRate);
        peak->setRawValue(raw);
        peak->setWeightedValue(raw * std::pow(octaveBonus, static_cast<float>(index) / 60.0f));
    }
}

void SVDetection_measurePeriodicity(double period, float resolution, float periods, double position,
    const float* samples, int32_t sampleCount, float* scratch, float* scoreOut)
{
    *scoreOut = 0.0f;
    // The negated comparisons reject NaN as well; the score then stays 0.
    if (!(period >= 2.0) || !(resolution >= 2.0f) || !std::isfinite(period))
        return;
    // The factor is rounded to a whole number of samples per point, or of points per sample, so
    // the resampling needs no fractional positions. A period of 100 at resolution 30 gives factor
    // 3 and length 33; a period of 10 at resolution 40 gives factor 1/4 and length 40.
    const double h = period / resolution;
    const double factor = h > 1.0 ? std::trunc(h + 0.5) : 1.0 / std::trunc(1.0 / h + 0.5);
    const auto length = static_cast<int32_t>(period / factor + 0.5);
    int64_t count = static_cast<int64_t>(length * static_cast<double>(periods));
    int64_t span = static_cast<int64_t>(factor * static_cast<double>(count)) + 1;
    if (span > sampleCount) {
        // An interpolating factor reads one value past its last interval:
        // leave room for it inside the samples.
        count = static_cast<int64_t>((factor < 1.0 ? sampleCount - 1 : sampleCount) / factor);
        span = sampleCount;
    }
    // The upper bound is the size of the scratch, which the caller must provide in full.
    count = std::clamp<int64_t>(count, 2, SVPitchMatrixScratchCount);
    int64_t start = static_cast<int64_t>(position) - span / 2;
    if (start + span >= sampleCount)
        start = sampleCount - span - 1;
    // When the span equals the whole recording, the shift above gives -1, which is raised to 0
    // here.
    start = std::max<int64_t>(start, 0);
    // Checks what the resampling will really read, as the count may have changed after the span
    // was worked out. A window that does not fit scores 0.
    if (start + sourceValuesNeeded(static_cast<int32_t>(count), factor) > sampleCount)
        return;
    const auto n32 = static_cast<int32_t>(count);
    SVDetection_resampleValues(n32, samples + start, scratch, factor);

    double sum = 0.0;
    for (int32_t i = 0; i < n32; ++i)
        sum += scratch[i];
    const double mean = sum / n32;
    double deviation = 0.0;
    for (int32_t i = 0; i < n32; ++i)
        deviation += std::fabs(scratch[i] - mean);
    const double meanDeviation = deviation / n32;
    // A constant window would divide by zero below, so it gets a fixed score.
    if (!(meanDeviation > 0.0)) {
        *scoreOut = 0.3333f;
        return;
    }
    const int32_t n = n32 + 1 - length;
    double best = 0.0;
    bool measuredAny = false;
    for (int32_t j = 0; j <= 2; ++j) {
        // Lags length - 1, length and length + 1, each over n - j values.
        if (n - j < 1 || length - 1 + j < 0)
            continue;
        const float differences = SVDetection_sumAbsoluteDifferences(n - j, scratch, scratch + length - 1 + j);
        // A perfect repeat differs by 0 and scores 1. With a mean deviation of 0.2 and a mean
        // difference of 0.1 the score is 1 - 0.1 / 0.4 = 0.75.
        const double score = 1.0 - differences / (2.0 * meanDeviation * (n - j));
        // The first measured score is taken as it is, because it can be negative and a comparison
        // with the initial 0 would hide that.
        best = measuredAny ? std::max(best, score) : score;
        measuredAny = true;
    }
    *scoreOut = static_cast<float>(best);
}

namespace {

// The resampling over any sample source: read(i) answers input value i.
template <typename Read>
void resampleValuesFrom(int32_t count, Read read, float* destination, double factor)
{
    if (!(factor > 0.0) || count < 1)
        return;
    const auto perGroup = static_cast<int32_t>(factor < 1.0 ? 1.0 / factor + 0.5 : factor + 0.5);
    // The destination is left untouched here, as it is for a factor that is not positive or a
    // count below 1.
    if (factor >= 1.0 && perGroup > count)
        return;
    if (perGroup <= 1) {
        for (int32_t i = 0; i < count; ++i)
            destination[i] = read(i);
    } else if (factor < 1.0) {
        const auto increment = static_cast<float>(factor);
        int32_t written = 0;
        for (int64_t i = 0; written < count; ++i) {
            const float current = read(i);
            // Each interval starts again from its own source value, so rounding errors from the
            // repeated addition do not build up across intervals.
            const float change = increment * (read(i + 1) - current);
            float value = current;
            for (int32_t k = 0; k < perGroup && written < count; ++k) {
                destination[written++] = value;
                value += change;
            }
        }
    } else {
        for (int32_t o = 0; o < count; ++o) {
            const int64_t group = static_cast<int64_t>(o) * perGroup;
            // Groups are summed, not averaged, so the output grows with the factor. The
            // periodicity score is a ratio of two such quantities, and the scale cancels out.
            float sum = 0.0f;
            for (int32_t k = 0; k < perGroup; ++k)
                sum += read(group + k);
            destination[o] = sum;
        }
    }
}

} // namespace

void SVDetection_resampleValues(int32_t count, const float* source, float* destination, double factor)
{
    resampleValuesFrom(count, [source](int64_t i) { return source[i]; }, destination, factor);
}

void SVDetection_resampleSoundFileSamples(int64_t firstSample, SVSourceWave* wave, int32_t count, double factor,
    float* destination)
{
    // Without a wave the destination keeps its previous contents.
    if (!wave)
        return;
    resampleValuesFrom(count, [wave, firstSample](int64_t i) { return wave->readSample(0, firstSample + i); },
        destination, factor);
}

float SVDetection_sumAbsoluteDifferences(int32_t count, const float* a, const float* b)
{
    // The four partial sums and the order in which they are added fix the float rounding;
    // regrouping them can change the last digits of a score. A count of 0 or less returns 0.
    float sums[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        sums[0] += std::fabs(a[i] - b[i]);
        sums[1] += std::fabs(a[i + 1] - b[i + 1]);
        sums[2] += std::fabs(a[i + 2] - b[i + 2]);
        sums[3] += std::fabs(a[i + 3] - b[i + 3]);
    }
    for (; i < count; ++i)
        sums[0] += std::fabs(a[i] - b[i]);
    return (sums[0] + sums[1]) + (sums[2] + sums[3]);
}
