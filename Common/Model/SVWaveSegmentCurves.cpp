#include "Common/Model/SVWaveSegment.h"

#include "Common/Model/SVData.h"
#include "Common/Model/SVDetectionNumericRoutines.h"
#include "Common/Model/SVLockedValues.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVNumericRoutines.h"
#include "Common/Model/SVPlayAlgorithmParams.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVSupportingTables.h"
#include "Common/Model/SVWaveSegmentNotes.h"
#include "Common/Model/SVWaveSegmentSourceCurves.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNTruncateSaturating.h"
#include "GNFoundation/GNLog.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

// The target curves the play engine follows, made from the notes and the
// source wave's analysis. Every builder works over the frames of the given
// notes and the neighbours it reads, and writes only inside 0 .. N.

namespace {

// The first frame after a transition of the given length that starts at
// holdEnd; damaged notes can give lengths whose end no int holds, and such a
// transition ends past every frame of the segment.
int32_t pastTransition(int32_t holdEnd, int32_t length)
{
    const int64_t end = static_cast<int64_t>(holdEnd) + std::max(length, 0);
    return static_cast<int32_t>(std::min<int64_t>(end, std::numeric_limits<int32_t>::max()));
}

// x^(1/4) of a value at or above zero, by two square roots: the weights of
// every frame take it, and a square root costs a fraction of a power.
float fourthRoot(float x)
{
    return static_cast<float>(std::sqrt(std::sqrt(static_cast<double>(x))));
}

// A frame-indexed work buffer set to n values of `fill`, kept from call to
// call: the builders run over every frame of a segment when it is set up,
// and a fresh buffer each time costs an allocation as large as a curve.
// User-interface thread; each builder keeps its own, as one calls another.
std::vector<float>& scratchOf(std::vector<float>& buffer, size_t n, float fill)
{
    buffer.assign(n, fill);
    return buffer;
}

// Two-sided exponential smoothing of values[from .. to] over a reach of
// `reach` frames; nothing for a reach below 1 or an empty run.
void smoothRun(std::vector<float>& values, int32_t from, int32_t to, double reach, int32_t borderMode, float before,
    float after)
{
    if (reach < 1.0 || to < from)
        return;
    SVSmoothValuesInPlace(to - from + 1, values.data() + from, static_cast<float>(std::exp(-2.5 / reach)), borderMode,
        before, after, true);
}

} // namespace

// --- Blend table and drift ----------------------------------------------------------------

void SVWaveSegment::calcRawNoteBlendTable(GNList* notes)
{
    SVWaveSegmentNotes run(this, notes);
    if (!run.isAnalysed() || run.isEmpty())
        return;
    const SVWaveSegmentSourceCurves source(this);
    const int32_t n = _frameCount;
    const double rate = getSourceFrameRate();
    const int32_t count = run.count();
    const int32_t a = run.first();
    const int32_t b = run.last();
    // Up to two neighbours on each side are worked; the notes and one
    // neighbour on each side are written back.
    const int32_t written0 = a > 0 ? run.startFrame(a) : 0;
    const int32_t b1 = std::min(b + 1, count - 1);
    const int32_t written1 = b1 < count - 1 ? run.endFrame(b1) : n;
    const int32_t a1 = std::max(a - 1, 0);
    const int32_t worked0 = a1 > 0 ? run.startFrame(a1) : 0;
    const int32_t b2 = std::min(b1 + 1, count - 1);
    const int32_t worked1 = b2 < count - 1 ? run.endFrame(b2) : n;

    thread_local std::vector<float> blendScratch;
    std::vector<float>& w = scratchOf(blendScratch, static_cast<size_t>(n) + 1, 0.0f);
    for (int32_t k = worked0; k <= worked1; ++k) {
        const float voicing = source.voicing(k);
        float weight = 0.0f;
        if (voicing >= 0.000001f)
            weight = voicing * voicing * voicing * fourthRoot(std::max(source.energy(k), 0.0f));
        w[k] = std::max(weight, 0.00001f);
    }
    smoothRun(w, worked0, worked1, 30.0 * rate / 441.0, 0, 0.0f, 0.0f);

    // Valleys at the note starts, so that every note's weights form a hill.
    const auto valley = static_cast<int32_t>(rate * 0.023);
    auto reachInto = [&](int32_t i) {
        const double duration = run.duration(i);
        return duration < 0.07 ? static_cast<int32_t>(duration * 0.3 * rate) : valley;
    };
    auto clearFrames = [&](int32_t from, int32_t to) {
        for (int32_t k = std::max(from, worked0); k <= std::min(to, worked1); ++k)
            w[k] = 0.0f;
    };
    for (int32_t i = a1; i <= b2; ++i) {
        const int32_t s = run.startFrame(i);
        clearFrames(s - (i > 0 ? reachInto(i - 1) : valley), s + reachInto(i) - 1);
    }
    clearFrames(worked0, run.startFrame(a1) - 1);
    clearFrames(run.endFrame(b2) - reachInto(b2), worked1);
    smoothRun(w, worked0, worked1, 10.0 * rate / 441.0, 0, 0.0f, 0.0f);

    // Plateaus between the first fall after a note's start and the last rise
    // before its end.
    for (int32_t i = a1; i <= b2; ++i) {
        const int32_t s = std::clamp(run.startFrame(i), worked0, worked1);
        const int32_t e = std::clamp(run.endFrame(i), worked0, worked1);
        if (e - s < 2)
            continue;
        int32_t k = s;
        while (k < e && w[k] > w[k + 1])
            ++k;
        while (k < e && w[k + 1] >= w[k])
            ++k;
        const int32_t q = k;
        k = e;
        while (k > s && w[k] > w[k - 1])
            --k;
        while (k > s && w[k - 1] >= w[k])
            --k;
        const int32_t r = k;
        const float plateau = std::max(w[q], w[r]);
        for (k = q; k < r; ++k)
            w[k] = plateau;
    }
    smoothRun(w, worked0, worked1, 10.0 * rate / 441.0, 0, 0.0f, 0.0f);

    // Every flank stretched to 0 .. 1.
    int32_t k = worked0;
    while (k < worked1 && w[k] > w[k + 1])
        ++k;
    if (k >= worked1) {
        GNLog("Wave Segment: rawNoteBlendTable: Hier stimmt was nicht!");
        return;
    }
    while (k < worked1) {
        const int32_t low = k;
        while (k < worked1 && w[k + 1] >= w[k])
            ++k;
        const int32_t high = k;
        const float rise = std::max(w[high] - w[low], 0.000001f);
        const float base = w[low];
        for (int32_t j = low; j < high; ++j)
            w[j] = (w[j] - base) / rise;
        while (k < worked1 && w[k + 1] <= w[k])
            ++k;
        const float fall = std::max(w[high] - w[k], 0.000001f);
        const float floor = w[k];
        for (int32_t j = high; j < k; ++j)
            w[j] = (w[j] - floor) / fall;
    }

    // The steadiest frame of every note; a note without a transition on a
    // side holds its pitch on that side.
    const double framePeriod = rate > 0.0 ? 1.0 / rate : 0.0;
    for (int32_t i = a1; i <= b2; ++i) {
        SVMelodyNote* note = run.note(i);
        SVMelodyNote* previous = i > 0 ? run.note(i - 1) : nullptr;
        SVMelodyNote* next = i < count - 1 ? run.note(i + 1) : nullptr;
        const int32_t s = previous ? run.startFrame(i) : 0;
        const int32_t e = next ? run.endFrame(i) : n + 1;
        int32_t p = s;
        for (int32_t j = s; j < e; ++j)
            if (w[j] > w[p])
                p = j;
        auto setBest = [&](int32_t frame) {
            note->_setBestPitchPosition(
                _timeOffsetToSourceWave + std::clamp(frame * framePeriod, 0.0, _duration));
        };
        auto hold = [&](int32_t from, int32_t to) {
            for (int32_t j = std::max(from, 0); j < std::min(to, n + 1); ++j)
                w[j] = 1.0f;
        };
        if (note->isSilentOrNoise()) {
            hold(s, e);
            setBest(s);
            continue;
        }
        if (!previous || previous->isSilentOrNoise() || !previous->getWantsPitchTransition()) {
            hold(s, p);
            setBest(s);
        } else {
            setBest(p);
        }
        if (!next || next->isSilentOrNoise() || !note->getWantsPitchTransition())
            hold(p, e);
    }

    SVLockedValues<float> blend(getPlayData(RawNoteBlendTable));
    for (int32_t j = written0; j <= std::min(written1, n); ++j)
        blend[j] = 1.0f - w[j];

    // The slow drift of the source around each note's centre, faded in and
    // out at the note's ends. The fades stay inside the note's own frames
    // and the curve, also for a last note that starts just before the end.
    SVLockedValues<float> drift(getPlayData(PitchDriftCurve));
    const auto fade = static_cast<int32_t>(5.0 * rate / 441.0);
    std::vector<float>& x = w;
    for (int32_t i = a1; i <= b2; ++i) {
        const bool hasPrevious = i > 0;
        const bool hasNext = i < count - 1;
        const int32_t s = hasPrevious ? run.startFrame(i) : 0;
        const int32_t e = hasNext ? run.endFrame(i) : n;
        const float centre = run.note(i)->getOrigPitchCenter();
        for (int32_t j = s; j < e; ++j) {
            const float cents = source.cents(j);
            x[j] = std::fabs(cents - centre) > 100.0f ? centre : cents;
        }
        smoothRun(x, s, e - 1, 100.0 * rate / 441.0, 4, centre, centre);
        for (int32_t j = s; j < e; ++j)
            drift[j] = centre - x[j];
        const int32_t noteStart = run.startFrame(i);
        const int32_t noteEnd = run.endFrame(i);
        for (int32_t j = 0; j < fade; ++j) {
            const float factor = static_cast<float>(j) / static_cast<float>(fade);
            if (noteStart + j <= std::min(noteEnd, n))
                drift[noteStart + j] *= factor;
            if (noteEnd - j >= std::max(noteStart, 0))
                drift[noteEnd - j] *= factor;
        }
    }
    drift[n] = 0.0f;
}

// --- Transition weights and deviation -----------------------------------------------------

void SVWaveSegment::calcTransitionWeights(GNList* notes)
{
    updateBlendData();
    SVWaveSegmentNotes run(this, notes);
    if (!run.isAnalysed() || run.isEmpty())
        return;
    const SVWaveSegmentSourceCurves source(this);
    const int32_t n = _frameCount;
    const int32_t count = run.count();
    // The transition into the first note is shaped by the note before it.
    const int32_t a = std::max(run.first() - 1, 0);
    const int32_t b = std::min(run.last() + 1, count - 1);
    auto bestFrame = [&](int32_t i) { return getFrameForTime(run.note(i)->getBestPitchPosition()); };

    SVLockedValues<const float> blend(getPlayData(RawNoteBlendTable));
    SVLockedValues<float> weights(getPlayData(TransitionWeightCurve));
    SVLockedValues<float> deviation(getPlayData(PitchDeviationCurve));
    int32_t i = a > 0 ? bestFrame(a) : 0;
    const int32_t copyEnd = b < count - 1 ? bestFrame(b + 1) : n + 1;
    for (int32_t k = i; k < copyEnd; ++k)
        weights[k] = blend[k];

    for (int32_t j = a; j <= b; ++j) {
        SVMelodyNote* note = run.note(j);
        SVMelodyNote* next = j < count - 1 ? run.note(j + 1) : nullptr;
        const int32_t end = next ? bestFrame(j + 1) : n + 1;
        const float centre = note->getOrigPitchCenter();
        const float step = next ? next->getOrigPitchCenter() - centre : 0.0f;
        float align = GNFloatAbs(note->getNoteCurveAlignRate());
        if (next)
            align = std::min(GNFloatAbs(next->getNoteCurveAlignRate()), align);
        const float exponent = 1.0f / (note->getPitchTransition() * std::max(align, 0.0001f));
        float sum = 0.0f;
        for (int32_t k = i; k < end; ++k) {
            // A power of one leaves the weight as it is.
            if (exponent != 1.0f)
                weights[k] = SVPowFloat(weights[k], exponent);
            sum += weights[k];
        }
        const float scale = sum < 0.0001f ? 1.0f : 1.0f / sum;
        note->_setTransitionIntegralScale(scale);
        float progress = 0.0f;
        for (int32_t k = i; k < end; ++k) {
            progress += weights[k];
            deviation[k] = source.cents(k) - (centre + step * scale * progress);
        }
        i = std::max(i, end);
    }
}

// --- Pitch --------------------------------------------------------------------------------

void SVWaveSegment::calcPitchCurve(GNList* notes)
{
    updateTransitionData();
    SVWaveSegmentNotes run(this, notes);
    if (!run.isAnalysed() || run.isEmpty())
        return;
    const int32_t n = _frameCount;
    const int32_t count = run.count();
    // The frames before a note's steadiest frame glide from the note before.
    const int32_t a = std::max(run.first() - 1, 0);
    const int32_t b = run.last();
    auto bestFrame = [&](int32_t i) { return getFrameForTime(run.note(i)->getBestPitchPosition()); };

    SVLockedValues<const float> blend(getPlayData(RawNoteBlendTable));
    SVLockedValues<const float> weights(getPlayData(TransitionWeightCurve));
    SVLockedValues<const float> deviation(getPlayData(PitchDeviationCurve));
    SVLockedValues<const float> drift(getPlayData(PitchDriftCurve));
    SVLockedValues<float> cents(getPlayData(PitchCentsCurve));
    SVLockedValues<float> hertz(getPlayData(PitchCurve));
    int32_t i = a > 0 ? std::clamp(bestFrame(a), 0, n) : 0;
    for (int32_t j = a; j <= b; ++j) {
        SVMelodyNote* note = run.note(j);
        SVMelodyNote* next = j < count - 1 ? run.note(j + 1) : nullptr;
        const int32_t end = next ? bestFrame(j + 1) : n + 1;
        const int32_t nextStart = next ? run.startFrame(j + 1) : n + 1;
        const float pitch = note->getPitch();
        const float scale = note->getTransitionIntegralScale();
        const float rate0 = GNFloatAbs(note->getNoteCurveAlignRate());
        const float transition = note->getPitchTransition();
        const float shaping = transition > 1.0f ? 1.0f / transition : transition;
        float interval = 0.0f;
        float reduction = 0.0f;
        float rateStep = 0.0f;
        bool nextMirrored = false;
        if (next) {
            interval = next->getPitch() - pitch;
            reduction = std::min(
                GNFloatAbs((next->getOrigPitchCenter() - note->getOrigPitchCenter()) - interval) / 500.0f, 1.0f);
            rateStep = GNFloatAbs(next->getNoteCurveAlignRate()) - rate0;
            nextMirrored = next->getNoteCurveAlignRate() < 0.0f;
        }
        const bool mirrored = note->getNoteCurveAlignRate() < 0.0f;
        // shaping to the power of the blend, as a power of two of the blend
        // times the one logarithm of the note.
        const double shapingLog2 = shaping > 0.0f ? std::log2(static_cast<double>(shaping)) : 0.0;
        float sum = 0.0f;
        for (int32_t k = i; k < end; ++k) {
            sum += weights[k];
            const float progress = scale * sum;
            // Held frames have a blend of 0 and a note without shaping a
            // logarithm of 0: the power is 1 there, exactly as exp2 gives it.
            const double shapingPower = shapingLog2 * blend[k];
            const float shaped = shaping > 0.0f
                ? (shapingPower == 0.0 ? 1.0f : static_cast<float>(std::exp2(shapingPower)))
                : SVPowFloat(shaping, blend[k]);
            float dev = shaped * (1.0f - reduction * weights[k]) * deviation[k];
            const bool inNext = next && k >= nextStart;
            if ((inNext && nextMirrored) || (!inNext && mirrored))
                dev = -dev;
            const float line = pitch + interval * progress;
            const float rate = rate0 + rateStep * progress;
            const float wide = inNext ? next->getNoteCurveWideAlignRate() : note->getNoteCurveWideAlignRate();
            cents[k] = dev * rate + line + wide * drift[k];
            hertz[k] = SVCentsToHertz(cents[k]);
        }
        i = std::max(i, end);
    }
}

// --- Formant ------------------------------------------------------------------------------

void SVWaveSegment::calcFormantCurves(GNList* notes)
{
    updatePitchData();
    SVWaveSegmentNotes run(this, notes);
    if (!run.isAnalysed() || run.isEmpty())
        return;
    const SVWaveSegmentSourceCurves source(this);
    const int32_t n = _frameCount;
    const double rate = getSourceFrameRate();
    const int32_t count = run.count();
    // The transitions from the note before and into the note after depend on
    // the notes' formants, and the pitch they follow reaches the neighbours.
    const int32_t a = std::max(run.first() - 1, 0);
    const int32_t b = std::min(run.last() + 1, count - 1);

    thread_local std::vector<float> formantScratch;
    std::vector<float>& factor = scratchOf(formantScratch, static_cast<size_t>(n) + 1, 1.0f);
    const SVSupportingTables* ramps = SVSupportingTables::getSharedInstance();
    int32_t from = 0;
    if (a > 0) {
        SVMelodyNote* previous = run.note(a - 1);
        from = getFrameForTime(
            run.end(a - 1) + std::min(static_cast<double>(previous->getFormantTransition()), run.duration(a) / 2.0));
    }
    const int32_t start = from;
    for (int32_t j = a; j <= b; ++j) {
        SVMelodyNote* note = run.note(j);
        SVMelodyNote* next = j < count - 1 ? run.note(j + 1) : nullptr;
        const double half = std::min(static_cast<double>(note->getFormantTransition()), run.duration(j) / 2.0);
        const int32_t holdEnd = next ? getFrameForTime(run.end(j) - half) : n + 1;
        const float value = note->getFormant();
        for (int32_t k = std::max(from, 0); k < std::min(holdEnd, n + 1); ++k)
            factor[k] = value;
        if (!next) {
            from = std::max(from, holdEnd);
            break;
        }
        const double nextHalf = std::min(static_cast<double>(next->getFormantTransition()), run.duration(j + 1) / 2.0);
        // Damaged notes can give transitions no int can count the frames of.
        const auto length = GNTruncateSaturating<int32_t>(rate * (nextHalf + half));
        const float nextValue = next->getFormant();
        for (int32_t t = 0; t < length && holdEnd + t <= n; ++t) {
            const float weight = ramps->getRampWeight(t, length);
            factor[holdEnd + t] = value * (1.0f - weight) + nextValue * weight;
        }
        from = pastTransition(holdEnd, length);
    }

    const float correction = _playAlgorithm ? _playAlgorithm->getFormantCorrection() : 0.0f;
    SVLockedValues<const float> cents(getPlayData(PitchCentsCurve));
    SVLockedValues<float> period(getPlayData(FormantPeriodCurve));
    SVLockedValues<float> periodFactor(getPlayData(FormantPeriodFactorCurve));
    for (int32_t k = std::max(start, 0); k < std::min(from, n + 1); ++k) {
        const float shift = cents[k] - source.cents(k);
        float exponent = 1.0f - correction;
        if (factor[k] > 0.9975f && factor[k] < 1.0025f) {
            // With the note's formant unchanged, small shifts keep the
            // formant with the pitch and larger ones let it stay in place.
            const float size = GNFloatAbs(shift);
            if (size < 50.0f)
                exponent = 1.0f;
            else if (size < 100.0f)
                exponent = 1.0f - correction * (size - 50.0f) * 0.02f;
        }
        // The pitch shift's frequency ratio, 2^(shift / 1200), to the power
        // of the exponent.
        const auto shiftFactor = static_cast<float>(std::exp2(shift * 0.000833333 * exponent));
        period[k] = source.period(k) / (shiftFactor * factor[k]);
        periodFactor[k] = 1.0f;
    }
}

// --- Amplitude ----------------------------------------------------------------------------

void SVWaveSegment::calcAmplitudeCurve(GNList* notes)
{
    SVWaveSegmentNotes run(this, notes);
    if (!run.isAnalysed() || run.isEmpty())
        return;
    const int32_t n = _frameCount;
    const double rate = getSourceFrameRate();
    const int32_t count = run.count();
    // The ramp into the first note starts inside the note before it.
    const int32_t a = std::max(run.first() - 1, 0);
    const int32_t b = run.last();

    SVLockedValues<float> amplitude(getPlayData(AmplitudeCurve));
    const SVSupportingTables* ramps = SVSupportingTables::getSharedInstance();
    int32_t from = 0;
    if (a > 0) {
        SVMelodyNote* previous = run.note(a - 1);
        const bool eitherMuted = run.note(a)->isMuted() || previous->isMuted();
        from = eitherMuted ? getFrameForTime(run.end(a - 1))
                           : getFrameForTime(run.end(a - 1)
                               + std::min(run.duration(a) / 2.0, static_cast<double>(previous->getAmpTransition())));
    }
    for (int32_t j = a; j <= b; ++j) {
        SVMelodyNote* note = run.note(j);
        SVMelodyNote* next = j < count - 1 ? run.note(j + 1) : nullptr;
        const bool muted = note->isMuted();
        const bool nextMuted = next && next->isMuted();
        const float value = muted ? 0.0f : note->getAmplitude();
        double half = std::min(run.duration(j) / 2.0, static_cast<double>(note->getAmpTransition()));
        if (muted || nextMuted)
            half = 0.003;
        const int32_t holdEnd = next ? getFrameForTime(run.end(j) - half) : n + 1;
        for (int32_t k = std::max(from, 0); k < std::min(holdEnd, n + 1); ++k)
            amplitude[k] = value;
        if (!next)
            break;
        const float nextValue = nextMuted ? 0.0f : next->getAmplitude();
        const double nextHalf = (muted || nextMuted)
            ? 0.0
            : std::min(static_cast<double>(next->getAmpTransition()), run.duration(j + 1) / 2.0);
        // Damaged notes can give transitions no int can count the frames of.
        const auto length = GNTruncateSaturating<int32_t>((half + nextHalf) * rate);
        for (int32_t t = 0; t < length && holdEnd + t <= n; ++t) {
            const float weight = ramps->getRampWeight(t, length);
            amplitude[holdEnd + t] = value * (1.0f - weight) + nextValue * weight;
        }
        from = pastTransition(holdEnd, length);
    }
}
