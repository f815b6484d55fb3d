#include "Common/Model/SVGrainRenderModes.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVNoteEventTable.h"
#include "Common/Model/SVRenderKernels.h"

#include "GNAudio/GNAudioBase.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

// Frames of a control block; how far before and beyond what the grains read
// a refill reaches.
constexpr int32_t kBlockFrames = 100;
constexpr int64_t kRefillMargin = 1000;
// Target and formant periods stay within 1/16 .. 16 of the source period;
// no period or window is shorter than two samples.
constexpr float kPeriodLimit = 16.0f;
constexpr float kShortestPeriod = 2.0f;
// Below this the gain is at its target: the per-frame step could not move it.
constexpr float kGainSettled = 1e-6f;
// Below this edge gain the segment is almost silent: no note changes, no new
// grains.
constexpr float kQuietEdge = 0.1f;
constexpr float kShortestPortamento = 0.0001f;
// Half the grain window, and the last index a grain still sounds at.
constexpr float kHalfWindow = kGrainWindowSize / 2;
constexpr float kLastWindowIndex = kGrainWindowSize - 1;
constexpr double kNever = std::numeric_limits<double>::infinity();

std::array<float, kGrainWindowSize + 1> makeWindow() noexcept
{
    std::array<float, kGrainWindowSize + 1> window {};
    for (int32_t i = 0; i < kGrainWindowSize; ++i)
        window[static_cast<size_t>(i)]
            = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / kGrainWindowSize));
    window[kGrainWindowSize] = 0.0f;
    return window;
}

// One more point (0), so that an index at the end reads within the table.
// Made as the program starts, before any audio thread runs.
const std::array<float, kGrainWindowSize + 1> sWindow = makeWindow();

// What a grain mode reads of its segment, once per call.
struct GrainSource {
    const double* timeTable = nullptr;
    const float* amplitude = nullptr;
    const float* periods = nullptr;      // source period, samples
    const float* frequencies = nullptr;  // target frequency, Hz
    const float* formants = nullptr;     // formant period, samples
    const float* voicing = nullptr;      // may be null
    SVNoteEventTable notes;  // no notes when the segment has no table
    int32_t frames = 0;
    double frameRate = 0.0;
    double sampleCount = 0.0;
    double firstSample = 0.0;
    double sourceRate = 0.0;
    double outputRate = 0.0;
    double rate = 0.0;  // source samples per output frame at the source's own speed
    float multiple = 1.0f;
    float formantExponent = 0.0f;
    const float* left = nullptr;
    const float* right = nullptr;  // null for a mono source
    int32_t mask = 0;
    bool mixDown = false;  // a stereo source on a mono output
    bool bestQuality = false;
    bool clip = false;
    const SVMelodyPlayValues* melody = nullptr;
    const SVArrangementPlaySettings* settings = nullptr;

    double tableAt(double s) const noexcept { return SVRenderKernels::curveAt(timeTable, frames, s * frameRate); }
    // The source frame of segment time s, at which the curves are read.
    double frameOf(double s) const noexcept
    {
        return std::clamp(frames * tableAt(s), 0.0, static_cast<double>(frames - 1));
    }
    // The source position (samples, absolute in the file) of segment time s.
    double positionOf(double s) const noexcept { return tableAt(s) * sampleCount + firstSample; }
    float curve(const float* values, double b) const noexcept
    {
        return static_cast<float>(SVRenderKernels::curveAt(values, frames, b));
    }
    double noteFrequency(int32_t i) const noexcept { return notes.hertz(i); }
    // Song seconds.
    double noteStart(int32_t i) const noexcept { return notes.startTime(i); }

    // The sample at x of each side (right = left for a mono source).
    void read(double x, float* l, float* r) const noexcept
    {
        if (bestQuality)
            SVRenderKernels::readRingLagrange(x, left, right, mask, mixDown, clip, 1.0f, l, r);
        else
            SVRenderKernels::readRingLinear(x, left, right, mask, mixDown, l, r);
        if (!right || mixDown)
            *r = *l;
    }
};

// False when the segment lacks what the grains are made from.
bool readSource(const SVRenderPass& pass, SVPlaySegStruct& segment, GrainSource* source) noexcept
{
    GNAudioRingBuffer* leftRing = segment.getRingBuffer(0);
    source->timeTable = static_cast<const double*>(segment.getPlayArrayValues(SVPlaySegStruct::TimeTableArray));
    source->amplitude = static_cast<const float*>(segment.getPlayArrayValues(SVPlaySegStruct::AmplitudeArray));
    source->frequencies = static_cast<const float*>(segment.getPlayArrayValues(SVPlaySegStruct::PitchArray));
    source->formants
        = static_cast<const float*>(segment.getPlayArrayValues(SVPlaySegStruct::FormantPeriodArray));
    source->periods = segment.getSourceCurveValues(SVPlaySegStruct::PeriodCurveArray);
    source->voicing = segment.getSourceCurveValues(SVPlaySegStruct::VoicingCurveArray);
    source->notes = SVNoteEventTable(
        static_cast<const double*>(segment.getPlayArrayValues(SVPlaySegStruct::NoteEventArray)));
    source->frames = segment.getFrameCount();
    if (!leftRing || !source->timeTable || !source->amplitude || !source->frequencies || !source->formants
        || !source->periods || source->frames <= 0 || pass.sampleRate <= 0.0 || segment.getSampleRate() <= 0.0)
        return false;
    source->frameRate = segment.getFrameRate();
    source->sampleCount = static_cast<double>(segment.getSampleCount());
    source->firstSample = static_cast<double>(segment.getStartSample());
    source->sourceRate = segment.getSampleRate();
    source->outputRate = pass.sampleRate;
    source->rate = source->sourceRate / pass.sampleRate;
    const SVPlaySegmentAlgorithm& algorithm = segment.getAlgorithm();
    source->multiple = static_cast<float>(std::max(algorithm.periodMultiple, 1));
    source->formantExponent = 1.0f - algorithm.formantCorrection;
    GNAudioRingBuffer* rightRing = segment.getRingBuffer(1);
    source->left = leftRing->samples;
    source->right = rightRing ? rightRing->samples : nullptr;
    source->mask = leftRing->mask;
    source->mixDown = rightRing && !pass.right;
    source->bestQuality = pass.bestQuality;
    source->clip = segment.getClipInterpolation();
    source->melody = segment.getMelodyValues();
    source->settings = pass.playSettings;
    return true;
}

// --- Notes and factors -------------------------------------------------------------

void setNote(const GrainSource& source, SVGrainRenderState& grains, int32_t i) noexcept
{
    grains.noteIndex = i;
    grains.noteFrequency = static_cast<float>(source.noteFrequency(i));
    grains.noteStart = source.noteStart(i);
    grains.nextNoteTime = i + 1 < source.notes.count() ? source.noteStart(i + 1) : kNever;
}

// The current note at song time t: the last that starts before t (the first
// when t is not after its start); then the factors of that note, at once.
void startNotes(const GrainSource& source, SVGrainRenderState& grains, double t) noexcept
{
    if (source.notes.count() <= 0) {
        grains.noteIndex = 0;
        grains.noteFrequency = 0.0f;
        grains.noteStart = -kNever;
        grains.nextNoteTime = kNever;
    } else {
        int32_t i = 0;
        while (i + 1 < source.notes.count() && source.noteStart(i + 1) < t)
            ++i;
        setNote(source, grains, i);
    }
    float pitch = 1.0f;
    float formant = 1.0f;
    SVRenderKernels::noteFactors(
        source.melody, source.settings, grains.noteFrequency, source.formantExponent, &pitch, &formant);
    grains.glide = SVRenderKernels::Glide { pitch, pitch, 0.0f, formant, formant, 0.0f };
    grains.glideFramesLeft = 0;
}

// Forward past the next note's start, the next note; backward before the
// current note's start, the one before.
bool noteChangeDue(const GrainSource& source, const SVGrainRenderState& grains, double t, int32_t direction) noexcept
{
    if (direction < 0)
        return t < grains.noteStart && grains.noteIndex > 0;
    return t >= grains.nextNoteTime && grains.noteIndex + 1 < source.notes.count();
}

void trackNote(const GrainSource& source, SVGrainRenderState& grains, double t, int32_t direction) noexcept
{
    if (!noteChangeDue(source, grains, t, direction))
        return;
    setNote(source, grains, direction < 0 ? grains.noteIndex - 1 : grains.noteIndex + 1);
}

// One glide step of the factors towards the current note's, over the
// portamento time in 100-frame blocks.
void glideTowardsNote(const GrainSource& source, SVGrainRenderState& grains) noexcept
{
    float pitch = 1.0f;
    float formant = 1.0f;
    SVRenderKernels::noteFactors(
        source.melody, source.settings, grains.noteFrequency, source.formantExponent, &pitch, &formant);
    const float portamento = std::max(
        source.settings ? source.settings->getValue(SVArrangementPlaySettings::kPortamentoTime) : 0.0f,
        kShortestPortamento);
    SVRenderKernels::glideFactors(&grains.glide, pitch, formant, static_cast<float>(source.outputRate),
        static_cast<float>(kBlockFrames), portamento);
}

// --- Periods -------------------------------------------------------------------------

struct Periods {
    float target;   // P_t
    float source;   // P_s
    float formant;  // F
};

// The periods at source frame b for the pitch and formant factors, times the
// period multiple; target and formant period within 1/16 .. 16 of the source
// period. A source period below two samples (an unvoiced stretch without
// one) counts as two, so that nothing divides by zero.
Periods periodsAt(const GrainSource& source, double b, float pitch, float formant) noexcept
{
    const float sourcePeriod = std::max(source.curve(source.periods, b) * source.multiple, kShortestPeriod);
    const double hertz = static_cast<double>(source.curve(source.frequencies, b)) * pitch;
    const float lowest = sourcePeriod / kPeriodLimit;
    const float highest = sourcePeriod * kPeriodLimit;
    const float target = hertz > 0.0 ? static_cast<float>(source.sourceRate / hertz) * source.multiple : highest;
    const float formantPeriod = source.curve(source.formants, b) * formant * source.multiple;
    return Periods { std::max(std::clamp(target, lowest, highest), kShortestPeriod),
        sourcePeriod, std::clamp(formantPeriod, lowest, highest) };
}

// How much of the target period a grain covers on either side of its centre
// when the formant period is shorter: from the whole period (equal periods)
// down to the formant period (half the target period or less).
float shortenedHalfLength(float target, float formant) noexcept
{
    const float q = formant / target;
    const float e = std::min(1.0f, 1.0f / q - 1.0f);
    return target * std::pow(q, e);
}

// The periodic mode's window half-length W.
float periodicHalfLength(const Periods& periods) noexcept
{
    if (periods.formant > periods.target)
        return periods.target;
    return std::max(shortenedHalfLength(periods.target, periods.formant), kShortestPeriod);
}

// The grain queue's half-length L: a grain of a longer formant period spans
// up to two target periods, so that four grains overlap at most. The first
// grain of a stretch spans at most one.
float queueHalfLength(const Periods& periods, bool first) noexcept
{
    if (periods.target > periods.formant)
        return shortenedHalfLength(periods.target, periods.formant);
    return first ? periods.target : std::min(periods.formant, 2.0f * periods.target);
}

// --- Capture -------------------------------------------------------------------------

// The rendered period (output samples) and voicing at source frame b.
void captureValues(const GrainSource& source, const SVGrainRenderState& grains, double b, float* period,
    float* voicing, float* sign) noexcept
{
    const double hertz = static_cast<double>(source.curve(source.frequencies, b)) * grains.glide.pitch;
    *period = hertz > 0.0 ? static_cast<float>(source.outputRate / hertz) : 0.0f;
    *voicing = 0.0f;
    *sign = 1.0f;
    if (source.voicing) {
        const auto i = static_cast<int32_t>(b);
        const float pair[] = { source.voicing[i], source.voicing[std::min(i + 1, source.frames - 1)] };
        *voicing = SVRenderKernels::interpolateMagnitudes(pair, static_cast<float>(b - i), sign);
    }
}

void captureBlock(SVSonavireProcessor& engine, SVRenderPass& pass, const GrainSource& source,
    const SVGrainRenderState& grains, double b, double renderTime) noexcept
{
    if (!engine.isCapturing())
        return;
    float period = 0.0f;
    float voicing = 0.0f;
    float sign = 1.0f;
    captureValues(source, grains, b, &period, &voicing, &sign);
    pass.renderTime = renderTime;
    engine.captureControlBlock(pass, period, voicing, sign);
}

void captureStart(SVSonavireProcessor& engine, const SVRenderPass& pass, const SVPlaySegStruct& segment,
    const GrainSource& source, const SVGrainRenderState& grains, double b) noexcept
{
    if (!engine.isCapturing())
        return;
    float period = 0.0f;
    float voicing = 0.0f;
    float sign = 1.0f;
    captureValues(source, grains, b, &period, &voicing, &sign);
    engine.captureSegmentStart(pass, segment, period, voicing);
}

// The gain a control block heads for, and its step per frame.
void aimGain(SVSegmentRenderState& state, float target, float controlStep) noexcept
{
    if (std::fabs(target - state.gain) < kGainSettled) {
        state.gain = target;
        state.gainStep = 0.0f;
    } else {
        state.gainStep = (target - state.gain) * controlStep;
    }
}

float edgeGainAt(const SVPlaySegStruct& segment, double t) noexcept
{
    return SVRenderKernels::edgeGain(t, segment.getEffectiveStart(), segment.getEffectiveFadeInEnd(),
        segment.getEffectiveFadeOutStart(), segment.getEffectiveEnd());
}

bool outsideRange(const SVPlaySegStruct& segment, double t) noexcept
{
    return t < segment.getEffectiveStart() || t > segment.getEffectiveEnd();
}

// Brings source samples lo - 1000 .. hi + 1000 into the rings.
bool refillSpan(SVPlaySegStruct& segment, double lo, double hi) noexcept
{
    const int64_t start = std::max<int64_t>(static_cast<int64_t>(lo) - kRefillMargin, 0);
    const int64_t end = static_cast<int64_t>(hi) + kRefillMargin;
    const int64_t count = std::clamp<int64_t>(end - start, 0, std::numeric_limits<int32_t>::max());
    return segment.refillRingBuffers(start, static_cast<int32_t>(count));
}

// What both grain modes take up at each call: the segment's source, a copy
// of its render state (stored back at the end), and what one output frame
// advances.
struct GrainCall {
    GrainSource source;
    SVSegmentRenderState state;
    double secondsPerFrame = 0.0;
    double segmentStep = 0.0;  // segment seconds per output frame
    double lookAhead = 0.0;    // song seconds of a control block
};

// False, with the frames passed in silence, when the segment lacks what
// grains are made from.
bool beginCall(SVSonavireProcessor& engine, SVRenderPass& pass, SVPlaySegStruct& segment, GrainCall* call) noexcept
{
    if (!readSource(pass, segment, &call->source)) {
        SVRenderSilence(engine, pass, segment);
        return false;
    }
    call->state = segment.getRenderState();
    call->secondsPerFrame = pass.songSecondsPerFrame;
    call->segmentStep = call->secondsPerFrame * segment.getTimeRatio();
    call->lookAhead = kBlockFrames * call->secondsPerFrame;
    return true;
}

// A stretch of playback starts at song time t: the current note, the
// segment time, a control block at once; the pending shift is taken and the
// segment runs.
void startStretch(GrainCall& call, SVGrainRenderState& grains, SVPlaySegStruct& segment, double t) noexcept
{
    startNotes(call.source, grains, t);
    call.state.segmentTime = (t - segment.getPlayStart()) * segment.getTimeRatio();
    call.state.gainStep = 0.0f;
    call.state.refillCountdown = 0;
    call.state.blockFramesLeft = 0;
    segment.clearPositionCorrection();
    segment.setIsRunning(true);
}

// --- Mode 6: periodic grains ------------------------------------------------------------

void renderPeriodic(SVSonavireProcessor& engine, SVRenderPass& pass, SVPlaySegStruct& segment, GrainCall& call,
    SVGrainRenderState& grains, bool starting) noexcept
{
    const GrainSource& source = call.source;
    SVSegmentRenderState& state = call.state;
    if (starting) {
        state.sourcePosition = source.positionOf(state.segmentTime);
        state.sourceIncrement = 0.0;
        const double b = source.frameOf(state.segmentTime);
        const Periods periods = periodsAt(source, b, grains.glide.pitch, grains.glide.formant);
        grains.targetPeriod = periods.target;
        grains.sourcePeriod = periods.source;
        grains.formantPeriod = periods.formant;
        grains.halfLength = periodicHalfLength(periods);
        grains.targetPeriodStep = grains.sourcePeriodStep = grains.formantPeriodStep = grains.halfLengthStep = 0.0f;
        grains.anchor = state.sourcePosition;
        grains.grainAge = 0.0;
        state.gain = 0.0f;
        captureStart(engine, pass, segment, source, grains, b);
    }

    float* left = pass.left;
    float* right = pass.right;
    double q = state.sourcePosition;
    double increment = state.sourceIncrement;
    float gain = state.gain;
    double segmentTime = state.segmentTime;
    double renderTime = pass.renderTime;
    int32_t blockFramesLeft = state.blockFramesLeft;
    double age = grains.grainAge;
    double anchor = grains.anchor;
    float target = grains.targetPeriod;
    float period = grains.sourcePeriod;
    float formant = grains.formantPeriod;
    float half = grains.halfLength;

    while (pass.framesLeft > 0) {
        if (blockFramesLeft <= 0) {
            if (outsideRange(segment, renderTime)) {
                segment.setIsRunning(false);
                break;
            }
            trackNote(source, grains, renderTime, pass.direction);
            glideTowardsNote(source, grains);
            const float edge = edgeGainAt(segment, renderTime + call.lookAhead);
            if (edge < kQuietEdge)
                grains.nextNoteTime = std::max(grains.nextNoteTime, renderTime + std::fabs(call.lookAhead));
            const double ahead = segmentTime + kBlockFrames * call.segmentStep;
            const double b = source.frameOf(ahead);
            increment = (source.positionOf(ahead) - q) * pass.controlPeriod;
            const Periods next = periodsAt(source, b, grains.glide.pitch, grains.glide.formant);
            const float nextHalf = periodicHalfLength(next);
            grains.targetPeriodStep = (next.target - target) * pass.controlStep;
            grains.sourcePeriodStep = (next.source - period) * pass.controlStep;
            grains.formantPeriodStep = (next.formant - formant) * pass.controlStep;
            grains.halfLengthStep = (nextHalf - half) * pass.controlStep;
            state.gain = gain;
            aimGain(state, source.curve(source.amplitude, b) * edge, pass.controlStep);
            gain = state.gain;
            // The rings hold a period either side of the block's reach, with
            // room to spare, whichever way the block moves.
            const double reach = std::max(period, next.source);
            const double advance = kBlockFrames * increment;
            if (!refillSpan(segment, q - reach + std::min(advance, 0.0), q + reach + std::max(advance, 0.0))) {
                segment.dropOut();
                break;
            }
            captureBlock(engine, pass, source, grains, b, renderTime);
            blockFramesLeft = kBlockFrames;
        }
        const int32_t frames = std::min(blockFramesLeft, pass.framesLeft);
        const float gainStep = state.gainStep;
        for (int32_t k = 0; k < frames; ++k) {
            age += source.rate;
            while (age > target)
                age -= target;
            float l = 0.0f;
            float r = 0.0f;
            // The current grain, then the next one, which has not begun
            // yet (negative age), where their windows overlap.
            const double phase = (q - anchor) / period;
            auto addGrain = [&](double z) {
                const auto index = std::clamp(static_cast<int32_t>(z * kHalfWindow / half + kHalfWindow), 0,
                    kGrainWindowSize);
                const float w = sWindow[static_cast<size_t>(index)];
                double o = z / formant - phase;
                o -= std::floor(o);
                const double x = q + period * o;
                float l1 = 0.0f;
                float r1 = 0.0f;
                float l0 = 0.0f;
                float r0 = 0.0f;
                source.read(x, &l1, &r1);
                source.read(x - period, &l0, &r0);
                const auto of = static_cast<float>(o);
                l += w * (l1 + (l0 - l1) * of);
                r += w * (r1 + (r0 - r1) * of);
            };
            if (age < half)
                addGrain(age);
            if (age > target - half)
                addGrain(age - target);
            *left++ += gain * l;
            if (right)
                *right++ += gain * r;
            q += increment;
            gain += gainStep;
            target += grains.targetPeriodStep;
            period += grains.sourcePeriodStep;
            formant += grains.formantPeriodStep;
            half += grains.halfLengthStep;
            const double d = q - anchor;
            if (d < 0.0 || d > period)
                anchor += period * std::floor(d / period);
            segmentTime += call.segmentStep;
            renderTime += call.secondsPerFrame;
        }
        pass.framesLeft -= frames;
        blockFramesLeft -= frames;
    }

    pass.left = left;
    pass.right = right;
    pass.renderTime = renderTime;
    state.sourcePosition = q;
    state.sourceIncrement = increment;
    state.gain = gain;
    state.segmentTime = segmentTime;
    state.blockFramesLeft = blockFramesLeft;
    segment.getRenderState() = state;
    grains.grainAge = age;
    grains.anchor = anchor;
    grains.targetPeriod = target;
    grains.sourcePeriod = period;
    grains.formantPeriod = formant;
    grains.halfLength = half;
}

// --- Mode 5: the grain queue ---------------------------------------------------------------

// Prepares the grain that starts next, centred on the accumulated time in
// output and on the anchor in the source: it reads 2 L r source samples at
// the formant rate r = P_s / F.
void prepareGrain(const GrainSource& source, SVGrainRenderState& grains, const Periods& periods, float half) noexcept
{
    const double readRate = static_cast<double>(periods.source) / periods.formant;
    grains.targetPeriod = periods.target;
    grains.sourcePeriod = periods.source;
    grains.formantPeriod = periods.formant;
    grains.halfLength = half;
    grains.nextReadPosition = grains.anchor - half * readRate;
    grains.nextReadIncrement = readRate * source.rate;
    grains.nextWindowStep = static_cast<float>(kHalfWindow / half * source.rate);
}

// The source span (lowest, highest position) the sounding grains and the
// next one will still read.
void grainSpan(const SVGrainRenderState& grains, double* lo, double* hi) noexcept
{
    const double nextEnd = grains.nextReadPosition
        + (kGrainWindowSize / grains.nextWindowStep) * grains.nextReadIncrement;
    *lo = std::min(grains.nextReadPosition, nextEnd);
    *hi = std::max(grains.nextReadPosition, nextEnd);
    for (const SVGrainSlot& slot : grains.slots) {
        if (!slot.active)
            continue;
        const double end = slot.readPosition + slot.getFramesLeft() * slot.readIncrement;
        *lo = std::min({ *lo, slot.readPosition, end });
        *hi = std::max({ *hi, slot.readPosition, end });
    }
}

// Starts the prepared grain in the next slot, as far into it as the grain
// clock has passed its start.
void startGrain(const GrainSource& source, SVGrainRenderState& grains) noexcept
{
    const int32_t i = (grains.lastSlot + 1) % SVGrainRenderState::kSlotCount;
    SVGrainSlot& slot = grains.slots[static_cast<size_t>(i)];
    if (slot.active)
        ++grains.grainsCutShort;
    const double lateness = (grains.outputTime - grains.nextGrainStart) / source.rate;
    slot.active = true;
    slot.readPosition = grains.nextReadPosition + lateness * grains.nextReadIncrement;
    slot.readIncrement = grains.nextReadIncrement;
    slot.windowIndex = static_cast<float>(lateness * grains.nextWindowStep);
    slot.windowStep = grains.nextWindowStep;
    slot.fallingStep = grains.nextWindowStep;
    grains.lastSlot = i;
}

// The grain started last falls as the one prepared after it rises: their
// windows cross over the same frames and add up to one, whatever the change
// of period between them.
void fallAsNextRises(SVGrainRenderState& grains) noexcept
{
    grains.slots[static_cast<size_t>(grains.lastSlot)].fallingStep = grains.nextWindowStep;
}

// The window index one output frame on: the rising step up to the middle,
// the falling step beyond it.
float nextWindowIndex(const SVGrainSlot& slot, float index) noexcept
{
    if (index >= kHalfWindow)
        return index + slot.fallingStep;
    const float rising = index + slot.windowStep;
    if (rising <= kHalfWindow)
        return rising;
    return kHalfWindow + (rising - kHalfWindow) / slot.windowStep * slot.fallingStep;
}


void renderQueue(SVSonavireProcessor& engine, SVRenderPass& pass, SVPlaySegStruct& segment, GrainCall& call,
    SVGrainRenderState& grains, bool starting) noexcept
{
    const GrainSource& source = call.source;
    SVSegmentRenderState& state = call.state;
    if (starting) {
        const float pitch = grains.glide.pitch;
        const float formant = grains.glide.formant;
        const double b = source.frameOf(state.segmentTime);
        // The periods one target period on, where the first grain's centre
        // falls. Its anchor, the source position where the stretch starts,
        // sets the phase of every later grain's whole-period anchor.
        const double firstTarget = periodsAt(source, b, pitch, formant).target;
        const double later = state.segmentTime + firstTarget / source.rate * call.segmentStep;
        const Periods periods = periodsAt(source, source.frameOf(later), pitch, formant);
        grains.anchor = source.positionOf(state.segmentTime);
        prepareGrain(source, grains, periods, queueHalfLength(periods, true));
        for (SVGrainSlot& slot : grains.slots)
            slot.active = false;
        grains.lastSlot = SVGrainRenderState::kSlotCount - 1;
        grains.outputTime = 0.0;
        grains.accumulatedTime = periods.target;
        grains.nextGrainStart = periods.target - grains.halfLength;
        state.gain = source.curve(source.amplitude, b);
        double lo = 0.0;
        double hi = 0.0;
        grainSpan(grains, &lo, &hi);
        if (!refillSpan(segment, lo, hi)) {
            segment.dropOut();
            return;
        }
        captureStart(engine, pass, segment, source, grains, b);
    }

    float* left = pass.left;
    float* right = pass.right;
    double renderTime = pass.renderTime;
    double segmentTime = state.segmentTime;
    int32_t blockFramesLeft = state.blockFramesLeft;

    while (pass.framesLeft > 0) {
        const bool grainDue = grains.outputTime >= grains.nextGrainStart;
        if (blockFramesLeft <= 0 || grainDue || noteChangeDue(source, grains, renderTime, pass.direction)) {
            if (outsideRange(segment, renderTime)) {
                segment.setIsRunning(false);
                break;
            }
            trackNote(source, grains, renderTime, pass.direction);
            // The factors glide once per 100 frames, however often grains
            // come, so that a portamento takes its time.
            if (grains.glideFramesLeft <= 0) {
                glideTowardsNote(source, grains);
                grains.glideFramesLeft += kBlockFrames;
            }
            if (grainDue) {
                startGrain(source, grains);
                // The following grain is prepared a grain ahead: its periods
                // and its source are taken where its centre will fall, one
                // target period after the accumulated time, so that it sounds
                // the source where the time table puts it.
                const double centre = segmentTime
                    + (grains.accumulatedTime + grains.targetPeriod - grains.outputTime) / source.rate
                        * call.segmentStep;
                const double b = source.frameOf(centre);
                const Periods periods = periodsAt(source, b, grains.glide.pitch, grains.glide.formant);
                // The anchor keeps to whole source periods: grains start at
                // period-aligned positions whatever the timing asks.
                const double here = source.positionOf(centre);
                grains.anchor += periods.source * std::round((here - grains.anchor) / periods.source);
                prepareGrain(source, grains, periods, queueHalfLength(periods, false));
                fallAsNextRises(grains);
                grains.accumulatedTime += periods.target;
                grains.nextGrainStart = grains.accumulatedTime - grains.halfLength;
                double lo = 0.0;
                double hi = 0.0;
                grainSpan(grains, &lo, &hi);
                if (!refillSpan(segment, lo, hi)) {
                    segment.dropOut();
                    break;
                }
            }
            const float edge = edgeGainAt(segment, renderTime + call.lookAhead);
            blockFramesLeft = kBlockFrames;
            if (edge < kQuietEdge) {
                grains.nextNoteTime = std::max(grains.nextNoteTime, renderTime + std::fabs(call.lookAhead));
                const double earliest = grains.outputTime + kBlockFrames * source.rate;
                if (grains.nextGrainStart < earliest) {
                    grains.accumulatedTime += earliest - grains.nextGrainStart;
                    grains.nextGrainStart = earliest;
                }
            }
            const double b = source.frameOf(segmentTime + kBlockFrames * call.segmentStep);
            aimGain(state, source.curve(source.amplitude, b) * edge, pass.controlStep);
            captureBlock(engine, pass, source, grains, b, renderTime);
        }

        // Up to the next control step: the end of the block, the next grain
        // or the next note.
        int32_t frames = std::min(blockFramesLeft, pass.framesLeft);
        const double untilGrain = std::ceil((grains.nextGrainStart - grains.outputTime) / source.rate);
        frames = static_cast<int32_t>(std::clamp(untilGrain, 1.0, static_cast<double>(frames)));
        if (call.secondsPerFrame > 0.0 && grains.noteIndex + 1 < source.notes.count()) {
            const double untilNote = std::ceil((grains.nextNoteTime - renderTime) / call.secondsPerFrame);
            frames = static_cast<int32_t>(std::clamp(untilNote, 1.0, static_cast<double>(frames)));
        }

        const float gain = state.gain;
        const float gainStep = state.gainStep;
        for (SVGrainSlot& slot : grains.slots) {
            if (!slot.active)
                continue;
            float g = gain;
            double x = slot.readPosition;
            float index = slot.windowIndex;
            for (int32_t k = 0; k < frames; ++k) {
                const float w
                    = sWindow[static_cast<size_t>(std::clamp(static_cast<int32_t>(index), 0, kGrainWindowSize))] * g;
                float l = 0.0f;
                float r = 0.0f;
                source.read(x, &l, &r);
                left[k] += w * l;
                if (right)
                    right[k] += w * r;
                x += slot.readIncrement;
                index = nextWindowIndex(slot, index);
                g += gainStep;
                if (index > kLastWindowIndex) {
                    slot.active = false;
                    break;
                }
            }
            slot.readPosition = x;
            slot.windowIndex = index;
        }
        left += frames;
        if (right)
            right += frames;
        state.gain = gain + gainStep * static_cast<float>(frames);
        grains.outputTime += frames * source.rate;
        segmentTime += frames * call.segmentStep;
        renderTime += frames * call.secondsPerFrame;
        grains.glideFramesLeft -= frames;
        blockFramesLeft -= frames;
        pass.framesLeft -= frames;
    }

    pass.left = left;
    pass.right = right;
    pass.renderTime = renderTime;
    state.segmentTime = segmentTime;
    state.blockFramesLeft = blockFramesLeft;
    state.sourcePosition = source.positionOf(segmentTime);
    segment.getRenderState() = state;
}

// Both modes: denormals flushed, the call taken up, and a stretch of
// playback started when the segment is not running.
template <typename Render>
void renderGrains(SVSonavireProcessor& engine, SVRenderPass& pass, SVPlaySegStruct& segment, Render render) noexcept
{
    SVRenderKernels::FlushDenormals flush;
    GrainCall call;
    if (!beginCall(engine, pass, segment, &call))
        return;
    SVGrainRenderState& grains = segment.getGrainState();
    const bool starting = !segment.isRunning();
    if (starting)
        startStretch(call, grains, segment, pass.renderTime);
    render(engine, pass, segment, call, grains, starting);
}

}  // namespace

void SVRenderGrainPeriodic(SVSonavireProcessor& engine, SVRenderPass& pass, SVPlaySegStruct& segment)
{
    renderGrains(engine, pass, segment, renderPeriodic);
}

void SVRenderGrainQueue(SVSonavireProcessor& engine, SVRenderPass& pass, SVPlaySegStruct& segment)
{
    renderGrains(engine, pass, segment, renderQueue);
}
