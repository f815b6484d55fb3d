/*
 * Builds filters that tell, harmonic by harmonic, how one recording's pitch periods differ from
 * another's. The target's sounding notes are walked period by period, each period is resampled and
 * transformed, and the result goes into the row for that period's place in its note. Rows are
 * summed over the notes, averaged and optionally smoothed, and the finished filter is then set on
 * the target segment and its play segment. One maker stores magnitude ratios taken at the same
 * sample positions in both recordings. The other pairs the target's periods by index with those of
 * a single reference note and stores phase differences as well.
 */
#include "Common/Model/SVWaveSegment.h"

#include "Common/Model/SVDetectionNumericRoutines.h"
#include "Common/Model/SVLockedValues.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVNumericRoutines.h"
#include "Common/Model/SVPlaySegStruct.h"
#include "Common/Model/SVRealFourierTransform.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVTransformationFilter.h"

#include "GNFoundation/GNList.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// Transformation filters: the spectra of two recordings compared pitch
// period by pitch period, per row of periods and harmonic.

namespace {

// Width of every row. Harmonic k is stored in bin k - 1, and transformPeriod stops at 255
// harmonics, so at least one bin is left for the fall to zero.
constexpr int32_t kBins = 256;

// The notes of a segment that sound: neither silent or noise nor muted.
std::vector<SVMelodyNote*> soundingNotes(SVWaveSegment* segment)
{
    // The vector holds plain pointers into the segment's note list, so it must not be used after
    // those notes are gone.
    std::vector<SVMelodyNote*> result;
    GNList* notes = segment->getNotes();
    for (int32_t i = 0; i < notes->getCount(); ++i) {
        auto* note = static_cast<SVMelodyNote*>(notes->getObjectAtIndex(i));
        if (!note->isSilentOrNoise() && !note->isMuted())
            result.push_back(note);
    }
    return result;
}

// A note's pitch periods, from its time anchor to its end, read in a wave's
// period curve at the given sample and frame rates.
class PeriodWalk {
public:
    PeriodWalk(SVSourceWave* curveWave, double sampleRate, double frameRate)
        : _periods(curveWave ? curveWave->getCurve(SVSourceWave::PitchPeriodCurve) : nullptr)
        , _sampleRate(sampleRate)
        , _frameRate(frameRate)
    {
    }
    bool hasCurve() const { return _periods.count() > 0; }
    // The period length at sample position p, interpolated between frames.
    double periodAt(double p) const
    {
        // An empty curve makes this -1 and the result 0, which positions() takes as the signal to
        // stop.
        const int64_t last = _periods.count() - 1;
        if (last < 0 || _sampleRate <= 0.0)
            return 0.0;
        // Turns a sample position into a fractional frame: at 44100 samples and 100 frames per
        // second, sample 22050 is frame 50. Positions outside the curve take the value of its
        // first or last frame.
        const double position = std::clamp(p / _sampleRate * _frameRate, 0.0, static_cast<double>(last));
        const auto i = static_cast<int64_t>(position);
        const int64_t j = std::min(i + 1, last);
        return _periods[i] + (position - static_cast<double>(i)) * (_periods[j] - _periods[i]);
    }
    // The positions of the note's periods, at most `limit`.
    std::vector<double> positions(SVMelodyNote* note, int32_t limit) const
    {
        std::vector<double> result;
        // Positions stay fractional, so rounding doesn't build up over a long note. A smaller
        // limit gives a prefix of the unlimited walk; the filter makers rely on this when they
        // count periods first and fetch them again later.
        double p = note->getTimeAnchorInSourceWave() * _sampleRate;
        const double end = note->getEndInSourceWave() * _sampleRate;
        while (p < end && static_cast<int32_t>(result.size()) < limit) {
            const double period = periodAt(p);
            // A period below one sample would never reach the end.
            if (!(period >= 1.0))
                break;
            result.push_back(p);
            p += period;
        }
        return result;
    }

private:
    SVLockedValues<const float> _periods;
    double _sampleRate;
    double _frameRate;
};

// One period of a recording from sample position x, resampled into a
// power-of-two length just above twice its harmonics below 20 kHz, and its
// spectrum.
struct PeriodSpectrum {
    int32_t harmonics = 0;
    std::vector<double> bins;  // n + 2 doubles: real and imaginary parts

    float magnitude(int32_t k) const
    {
        return SVComplexMagnitude(static_cast<float>(bins[2 * static_cast<size_t>(k)]),
            static_cast<float>(bins[2 * static_cast<size_t>(k) + 1]));
    }
    float phase(int32_t k) const
    {
        return static_cast<float>(std::atan2(bins[2 * static_cast<size_t>(k) + 1], bins[2 * static_cast<size_t>(k)]));
    }
};

PeriodSpectrum transformPeriod(SVSourceWave* wave, double x, double period, double sampleRate)
{
    PeriodSpectrum spectrum;
    // The fundamental is sampleRate / period. With a period of 441 samples at 44100 it is 100 Hz,
    // which gives 200 harmonics below 20 kHz. The lower bound of 1 ensures the callers' harmonic
    // loops run at least once and leave a last value to fade from.
    spectrum.harmonics = std::clamp(static_cast<int32_t>(20000.0 / (sampleRate / period)), 1, kBins - 1);
    // For 200 harmonics, log2(400) is about 8.6, cut to 8, so the length is 1 << 9 = 512. The
    // length is strictly more than twice the harmonics, so the highest one stays below the middle
    // bin.
    const int32_t length = 1 << (static_cast<int32_t>(std::log2(2.0 * spectrum.harmonics)) + 1);
    // The samples read start a period and 100 samples before x, or at 0 near the start of the
    // wave, and reach past x + period, so interpolation has neighbours on both sides.
    const int64_t first = std::max<int64_t>(static_cast<int64_t>(x - period) - 100, 0);
    const auto count = static_cast<int64_t>(200 + 2 * period);
    std::vector<float> samples(static_cast<size_t>(count) + 1);
    for (int64_t i = 0; i <= count; ++i)
        samples[static_cast<size_t>(i)] = wave ? wave->readSample(0, first + i) : 0.0f;
    std::vector<double> points(static_cast<size_t>(length));
    // The points span exactly one period, which is what makes bin k of the transform the k-th
    // harmonic.
    const double step = period / length;
    for (int32_t i = 0; i < length; ++i) {
        const double position = std::clamp(x + i * step - static_cast<double>(first), 0.0, static_cast<double>(count));
        const auto at = static_cast<int64_t>(position);
        const int64_t next = std::min<int64_t>(at + 1, count);
        const double fraction = position - static_cast<double>(at);
        points[static_cast<size_t>(i)] = samples[static_cast<size_t>(at)] * (1.0 - fraction)
            + samples[static_cast<size_t>(next)] * fraction;
    }
    // A real transform of n points yields n / 2 + 1 complex values, hence n + 2 doubles.
    spectrum.bins.resize(static_cast<size_t>(length) + 2);
    SVRealFourierTransform(spectrum.bins.data(), length, points.data());
    return spectrum;
}

// Bins from the last harmonic on: its value falls linearly to 0.
void fallToZero(float* row, int32_t stride, int32_t harmonics, float last)
{
    // At least 1, since harmonics never exceeds 255. With 252 harmonics and a last value of 1, the
    // four remaining bins get 0.75, 0.5, 0.25 and 0. The values are added, not assigned, because
    // the rows accumulate over several notes.
    const int32_t rest = kBins - harmonics;
    for (int32_t m = 0; m < rest; ++m)
        row[static_cast<size_t>(harmonics + m) * stride]
            += last - static_cast<float>(m + 1) * last / static_cast<float>(rest);
}

// The mean over the notes, then a median and smoothing of every bin along
// the rows when the arrangement asks for them.
void finishFilter(float* values, int32_t rows, int32_t stride, int32_t notes, float arrangementValue)
{
    // Value layout: row, then bin, then part, where stride 2 puts the ratio first and the phase
    // shift second. For row 2 and harmonic 3 they sit at (2 * 256 + 2) * 2 = 1028 and at 1029.
    const auto total = static_cast<size_t>(rows) * kBins * stride;
    for (size_t i = 0; i < total; ++i)
        values[i] /= static_cast<float>(notes);
    if (!(arrangementValue > 0.05f))
        return;
    // Window length in rows, cut to a whole number: 0.5 gives 5. Values above 0.05 but below 0.1
    // give 0, and the columns are then written back unchanged.
    const auto window = static_cast<int32_t>(arrangementValue * 10.0f);
    std::vector<float> column(static_cast<size_t>(rows));
    std::vector<float> around(static_cast<size_t>(std::max(window, 1)));
    // A lane is one bin, or one part of a bin when phases are kept, so ratios and shifts are never
    // mixed in a median.
    for (int32_t lane = 0; lane < kBins * stride; ++lane) {
        for (int32_t r = 0; r < rows; ++r)
            column[static_cast<size_t>(r)] = values[static_cast<size_t>(r) * kBins * stride + lane];
        std::vector<float> median(column);
        if (window >= 1) {
            for (int32_t r = 0; r < rows; ++r) {
                // Past the first or last row the edge row is repeated. The window is read from
                // column, not from median, so results already computed don't feed into later ones.
                for (int32_t w = 0; w < window; ++w)
                    around[static_cast<size_t>(w)] = column[static_cast<size_t>(std::clamp(r - window / 2 + w, 0, rows - 1))];
                median[static_cast<size_t>(r)] = SVGetMedian(around.data(), window);
            }
            // The smoothing factor grows with the window: 5 rows give exp(-0.5), about 0.61. The
            // check on window above also keeps this division away from zero.
            SVSmoothValuesInPlace(rows, median.data(), static_cast<float>(std::exp(-2.5 / window)), 1, 0.0f, 0.0f, true);
        }
        for (int32_t r = 0; r < rows; ++r)
            values[static_cast<size_t>(r) * kBins * stride + lane] = median[static_cast<size_t>(r)];
    }
}

GNRef<SVTransformationFilter> newFilter(int32_t rows, bool phases)
{
    GNRef<SVTransformationFilter> filter = SVTransformationFilter::allocAndInit();
    filter->allocateFilterData(rows * kBins * (phases ? 2 : 1));
    filter->setBinCount(kBins);
    filter->setRowCount(rows);
    filter->setUsesPhases(phases);
    return filter;
}

} // namespace

GNList* SVWaveSegment::createEmptyNoteList()
{
    return GNList::create();
}

void SVWaveSegment::setTransformationFilter(SVTransformationFilter* filter)
{
    // Both makers end here. The play segment must already exist, as it is used without a check.
    _transformationFilter = filter;
    _playSegment->setTransformationFilter(filter);
}

void SVWaveSegment::makeTransformationFilter(SVWaveSegment* source, SVWaveSegment* target, float arrangementValue)
{
    if (!source || !target || source == target || !target->_sourceWave || !source->_sourceWave)
        return;
    SVSourceWave* targetWave = target->_sourceWave;
    const double sampleRate = targetWave->getSampleRate();
    const std::vector<SVMelodyNote*> notes = soundingNotes(target);
    const PeriodWalk walk(targetWave, sampleRate, target->getSourceFrameRate());
    if (notes.empty() || !walk.hasCurve())
        return;
    size_t fewest = SIZE_MAX;
    // The shortest note sets the row count, since every note must supply a period for every row.
    for (SVMelodyNote* note : notes)
        fewest = std::min(fewest, walk.positions(note, INT32_MAX).size());
    // Cutting to 95 percent leaves out the end of even the shortest note: 41 periods give 38 rows.
    // A note with a single period gives 0 rows, and the target keeps the filter it had.
    const auto rows = static_cast<int32_t>(0.95 * static_cast<double>(fewest));
    if (rows < 1)
        return;

    GNRef<SVTransformationFilter> filter = newFilter(rows, false);
    {
        // The block ends the lifetime of the locked values before the filter is handed to the
        // target. The loops add to the data, so it has to start at zero.
        SVLockedValues<float> values(filter->getFilterData());
        for (SVMelodyNote* note : notes) {
            const std::vector<double> positions = walk.positions(note, rows);
            for (int32_t r = 0; r < rows; ++r) {
                const double x = positions[static_cast<size_t>(r)];
                const double period = walk.periodAt(x);
                const PeriodSpectrum mine = transformPeriod(targetWave, x, period, sampleRate);
                // The source is read at the target's position and with the target's period, so the
                // two recordings must line up in time, sample for sample.
                const PeriodSpectrum theirs = transformPeriod(source->_sourceWave, x, period, sampleRate);
                float* row = &values[static_cast<int64_t>(r) * kBins];
                float ratio = 0.0f;
                for (int32_t k = 1; k <= mine.harmonics; ++k) {
                    // Both magnitudes have a floor, so a harmonic missing from both gives a ratio
                    // of 1 and the division never meets zero. After the loop, ratio holds the
                    // highest harmonic's value, from which the remaining bins fade.
                    ratio = std::max(theirs.magnitude(k), 0.0000001f) / std::max(mine.magnitude(k), 0.0000001f);
                    row[k - 1] += ratio;
                }
                fallToZero(row, 1, mine.harmonics, ratio);
            }
        }
        finishFilter(values.get(), rows, 1, static_cast<int32_t>(notes.size()), arrangementValue);
    }
    target->setTransformationFilter(filter);
}

void SVWaveSegment::makePhaseTransformationFilter(SVWaveSegment* reference, SVWaveSegment* target,
    float arrangementValue)
{
    if (!reference || !target || reference == target || !target->_sourceWave || !reference->_sourceWave)
        return;
    SVSourceWave* targetWave = target->_sourceWave;
    const double sampleRate = targetWave->getSampleRate();
    const PeriodWalk walk(targetWave, sampleRate, target->getSourceFrameRate());
    // The reference's own curve is walked, but with the target's sample and frame rates, so the
    // positions are right only if the reference shares them.
    const PeriodWalk referenceWalk(reference->_sourceWave, sampleRate, target->getSourceFrameRate());
    const std::vector<SVMelodyNote*> referenceNotes = soundingNotes(reference);
    const std::vector<SVMelodyNote*> notes = soundingNotes(target);
    if (referenceNotes.empty() || notes.empty() || !walk.hasCurve() || !referenceWalk.hasCurve())
        return;
    // Just the first sounding note of the reference serves as the model, and every sounding note
    // of the target is compared with it.
    SVMelodyNote* referenceNote = referenceNotes.front();
    size_t fewest = referenceWalk.positions(referenceNote, INT32_MAX).size();
    for (SVMelodyNote* note : notes)
        fewest = std::min(fewest, walk.positions(note, INT32_MAX).size());
    const auto rows = static_cast<int32_t>(0.95 * static_cast<double>(fewest));
    if (rows < 1)
        return;

    // Magnitude and phase of every reference period, per bin.
    std::vector<float> referenceTable(static_cast<size_t>(rows) * kBins * 2, 0.0f);
    const std::vector<double> referencePositions = referenceWalk.positions(referenceNote, rows);
    for (int32_t r = 0; r < rows; ++r) {
        const double x = referencePositions[static_cast<size_t>(r)];
        const PeriodSpectrum spectrum
            = transformPeriod(reference->_sourceWave, x, referenceWalk.periodAt(x), sampleRate);
        float* row = &referenceTable[static_cast<size_t>(r) * kBins * 2];
        for (int32_t k = 1; k <= spectrum.harmonics; ++k) {
            row[2 * (k - 1)] = spectrum.magnitude(k);
            row[2 * (k - 1) + 1] = spectrum.phase(k);
        }
        // The table is filled beyond the reference's harmonics because a target period may have
        // more. With 100 in the reference and 120 in the target, bins 100 to 119 are read from
        // this fade.
        fallToZero(row, 2, spectrum.harmonics, row[2 * (spectrum.harmonics - 1)]);
        fallToZero(row + 1, 2, spectrum.harmonics, row[2 * (spectrum.harmonics - 1) + 1]);
    }

    GNRef<SVTransformationFilter> filter = newFilter(rows, true);
    {
        SVLockedValues<float> values(filter->getFilterData());
        for (SVMelodyNote* note : notes) {
            const std::vector<double> positions = walk.positions(note, rows);
            for (int32_t r = 0; r < rows; ++r) {
                const double x = positions[static_cast<size_t>(r)];
                // Row r pairs the r-th period of this note with the r-th of the reference note,
                // wherever each lies in its recording and however long each is.
                const PeriodSpectrum mine = transformPeriod(targetWave, x, walk.periodAt(x), sampleRate);
                const float* wanted = &referenceTable[static_cast<size_t>(r) * kBins * 2];
                float* row = &values[static_cast<int64_t>(r) * kBins * 2];
                float ratio = 0.0f;
                float shift = 0.0f;
                for (int32_t k = 1; k <= mine.harmonics; ++k) {
                    // Only the divisor has a floor here, so a harmonic that is silent in the
                    // reference gives a ratio of 0.
                    ratio = wanted[2 * (k - 1)] / std::max(mine.magnitude(k), 0.0000001f);
                    // Reference phase minus target phase, in radians. Each lies between minus and
                    // plus pi, so the difference can reach two pi either way.
                    shift = wanted[2 * (k - 1) + 1] - mine.phase(k);
                    row[2 * (k - 1)] += ratio;
                    row[2 * (k - 1) + 1] += shift;
                }
                fallToZero(row, 2, mine.harmonics, ratio);
                fallToZero(row + 1, 2, mine.harmonics, shift);
            }
        }
        // Stride 2 makes the averaging and smoothing cover the ratios and the shifts alike.
        finishFilter(values.get(), rows, 2, static_cast<int32_t>(notes.size()), arrangementValue);
    }
    target->setTransformationFilter(filter);
}
