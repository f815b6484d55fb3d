/*
 * Adds two synthesized sounds to the output of a render pass: short decaying clicks placed by a
 * table of beat times, and a continuous tone led by pitch and envelope curves. A segment's render
 * state carries phase, gain and position from one call to the next, so that neither sound breaks
 * at a buffer boundary. The segment's running flag separates a start, where the position is looked
 * up afresh, from a continuation. Samples are added to what the buffers already hold, and the
 * right channel may be absent. The pass's pointers, time and remaining frames move on by what was
 * rendered.
 */
#include "Common/Model/SVSynthesizedRenderModes.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVRenderKernels.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// --- The click ---------------------------------------------------------------------

// A click up to this old when the segment starts still sounds.
constexpr double kClickLookBack = 0.04;
// Below this amplitude a click is over.
constexpr float kClickSilence = 0.005f;
constexpr float kAccentedHertz = 2000.0f;
constexpr float kBeatHertz = 1000.0f;
// Later than any song time, so the test `next <= time` stays false and no further click starts.
constexpr double kNever = std::numeric_limits<double>::infinity();

// The published click table, read once per call.
struct ClickTable {
    explicit ClickTable(const double* values) noexcept
        : firstTime(values[0])
        , intervalBefore(values[1])
        , periodBefore(integerAt(values[2]))
        , timeAfter(values[3])
        , count(std::max(integerAt(values[4]), 0))
        , intervalAfter(values[5])
        , periodAfter(integerAt(values[6]))
        , beats(values + 7)
    {
    }

    // Counts and periods are stored as integers plus a fraction.
    static int32_t integerAt(double value) noexcept
    {
        // Held within 1e9 because converting a double beyond the int32_t range is undefined. The
        // conversion drops the fraction, so 4.3 gives 4.
        return static_cast<int32_t>(std::clamp(value, -1e9, 1e9));
    }

    double beatTime(int32_t index) const noexcept { return beats[2 * index]; }

    // Before the list, accents are counted backwards from the first listed beat: with a period of
    // 4 the indices -4 and -8 are accented. After it they are counted from index `count`, which is
    // itself accented. A period of 0 or less gives no accents on that side and keeps the remainder
    // from dividing by zero.
    bool isAccented(int32_t index) const noexcept
    {
        if (index < 0)
            return periodBefore > 0 && (-index) % periodBefore == 0;
        if (index < count)
            return integerAt(beats[2 * index + 1]) == 0;
        return periodAfter > 0 && (index - count) % periodAfter == 0;
    }

    // The time of click `index`, which follows the click at `previous`:
    // the grids before and after the list count from the clicks' own times,
    // so that they keep the beat however the frames fall.
    double timeFollowing(int32_t index, double previous) const noexcept
    {
        // When beats are listed, index 0 takes its time from the list and not from this sum, so
        // rounding gathered along the grid ends there.
        if (index < 0)
            return intervalBefore > 0.0 ? previous + intervalBefore : kNever;
        if (index == count)
            return timeAfter;
        if (index < count)
            return beatTime(index);
        return intervalAfter > 0.0 ? previous + intervalAfter : kNever;
    }

    double firstTime;
    double intervalBefore;
    int32_t periodBefore;
    double timeAfter;
    int32_t count;
    double intervalAfter;
    int32_t periodAfter;
    // Points into the published table, two doubles per beat, so this object must not outlive those
    // values.
    const double* beats;
};

// The first click that sounds from song time t on: on the grid before the
// list, a listed one at most 40 ms old, or on the grid after the list.
void findClickAt(const ClickTable& table, double t, SVSegmentRenderState& state) noexcept
{
    if (t < table.firstTime) {
        // Truncating picks the earliest grid click not before t: with the first beat at 2.0 s, an
        // interval of 0.5 s and t = 0.7, k = trunc(2.6) = 2, which gives index -2 at 1.0 s.
        // Without an interval the wait is for the first beat itself.
        const double k = table.intervalBefore > 0.0
            ? std::min(std::trunc((table.firstTime - t) / table.intervalBefore), 1e9)
            : 0.0;
        state.clickIndex = -static_cast<int32_t>(k);
        state.nextClickTime = table.firstTime - k * table.intervalBefore;
        return;
    }
    const double earliest = t - kClickLookBack;
    // The listed times ascend: the first one not before `earliest`.
    int32_t low = 0;
    int32_t high = table.count;
    while (low < high) {
        const int32_t middle = low + (high - low) / 2;
        if (table.beatTime(middle) >= earliest)
            high = middle;
        else
            low = middle + 1;
    }
    // A beat found here may already lie up to 40 ms in the past; the render loop then starts it
    // from its attack on the first frame.
    if (low < table.count) {
        state.clickIndex = low;
        state.nextClickTime = table.beatTime(low);
        return;
    }
    state.clickIndex = table.count;
    state.nextClickTime = table.timeAfter;
    if (state.nextClickTime < t) {
        if (table.intervalAfter <= 0.0) {
            state.nextClickTime = kNever;
            return;
        }
        // As many whole intervals as reach t, then the last steps one by one
        // so that rounding cannot leave the click before t.
        const double steps = std::min(std::floor((t - state.nextClickTime) / table.intervalAfter), 1e9);
        // With `timeAfter` 10.0, an interval of 0.5 and t = 11.2, two whole steps give 11.0, and
        // the loop adds one more for 11.5 at index count + 3.
        state.clickIndex += static_cast<int32_t>(steps);
        state.nextClickTime += steps * table.intervalAfter;
        while (state.nextClickTime < t) {
            state.nextClickTime += table.intervalAfter;
            ++state.clickIndex;
        }
    }
}

// --- The tone ----------------------------------------------------------------------

constexpr int32_t kToneTableSize = 1024;
constexpr float kPitchTolerance = 1.0005f;
constexpr float kShortestPortamento = 0.0001f;

// The tone table at phase 0..1, linear between its entries.
float toneAt(const float* table, float phase) noexcept
{
    const float x = phase * kToneTableSize;
    const auto i = std::clamp(static_cast<int32_t>(x), 0, kToneTableSize - 1);
    // At i = 1023 this reads entry 1024, so the table needs one entry beyond its 1024 steps.
    return table[i] + (table[i + 1] - table[i]) * (x - static_cast<float>(i));
}

// The source frame that segment time s reads: the time table at s, as a
// fraction of the segment's frames.
double sourceFrameAt(const double* timeTable, int32_t frames, double frameRate, double s) noexcept
{
    return frames * SVRenderKernels::curveAt(timeTable, frames, s * frameRate);
}

} // namespace

void SVRenderClick(SVSonavireProcessor&, SVRenderPass& pass, SVPlaySegStruct& segment)
{
    const double* values = segment.getClickTableValues();
    if (pass.direction < 1 || !values) {
        // Clearing the flag makes the next forward pass search the table again instead of resuming
        // from a stale click.
        segment.setIsRunning(false);
        return;
    }
    const ClickTable table(values);
    SVSegmentRenderState& state = segment.getRenderState();
    if (!segment.isRunning()) {
        findClickAt(table, pass.renderTime, state);
        segment.setIsRunning(true);
    }
    const float* tone = SVSonavireProcessor::getToneTable();
    const float decay = pass.clickDecay;
    const float inverseRate = pass.inverseSampleRate;
    float amplitude = state.gain;
    float phase = state.phase;
    float frequency = state.frequency;
    double next = state.nextClickTime;
    int32_t index = state.clickIndex;
    double time = pass.renderTime;
    float* left = pass.left;
    float* right = pass.right;
    for (int32_t frame = 0; frame < pass.framesLeft; ++frame) {
        // A click starts on the first frame at or after its time and replaces one still sounding.
        // At most one starts per frame, so two that are both overdue begin on successive frames.
        if (next <= time) {
            amplitude = 1.0f;
            phase = 0.0f;
            frequency = table.isAccented(index) ? kAccentedHertz : kBeatHertz;
            ++index;
            next = table.timeFollowing(index, next);
        }
        // Once below the threshold, about -46 dB, neither amplitude nor phase moves until the next
        // click resets them.
        if (amplitude >= kClickSilence) {
            // The phase is kept below 1, so the index stays within 0..1023 without a clamp.
            const float sample = amplitude * tone[static_cast<int32_t>(phase * kToneTableSize)];
            left[frame] += sample;
            if (right)
                right[frame] += sample;
            amplitude *= decay;
            phase += frequency * inverseRate;
            while (phase >= 1.0f)
                phase -= 1.0f;
        }
        time += pass.songSecondsPerFrame;
    }
    pass.left += pass.framesLeft;
    if (pass.right)
        pass.right += pass.framesLeft;
    pass.renderTime = time;
    pass.framesLeft = 0;
    state.gain = amplitude;
    state.phase = phase;
    state.frequency = frequency;
    state.nextClickTime = next;
    state.clickIndex = index;
}

void SVRenderTone(SVSonavireProcessor& engine, SVRenderPass& pass, SVPlaySegStruct& segment)
{
    const auto* timeTable = static_cast<const double*>(segment.getPlayArrayValues(SVPlaySegStruct::TimeTableArray));
    const auto* frequencies = static_cast<const float*>(segment.getPlayArrayValues(SVPlaySegStruct::PitchArray));
    const float* envelope = segment.getSourceCurveValues(SVPlaySegStruct::EnvelopeCurveArray);
    const int32_t frames = segment.getFrameCount();
    if (!timeTable || !frequencies || !envelope || frames <= 0 || pass.sampleRate <= 0.0) {
        SVRenderSilence(engine, pass, segment);
        return;
    }
    const float* tone = SVSonavireProcessor::getToneTable();
    const SVArrangementPlaySettings* settings = pass.playSettings;
    const SVMelodyPlayValues* melody = segment.getMelodyValues();
    float pitch = settings ? settings->getValue(SVArrangementPlaySettings::kGlobalPitch) : 1.0f;
    if (melody)
        pitch *= melody->pitchRatio.load(std::memory_order_relaxed);
    // The lower limit keeps the division below from hitting zero. With 0.0001 s and 100-frame
    // blocks at 48000 Hz one step exceeds the whole change, so the pitch arrives within a single
    // block.
    const float portamento = std::max(
        settings ? settings->getValue(SVArrangementPlaySettings::kPortamentoTime) : 0.0f, kShortestPortamento);
    const double frameRate = segment.getFrameRate();
    const double timeScale = segment.getTimeRatio();
    const double start = segment.getPlayStart();
    const double secondsPerFrame = pass.songSecondsPerFrame;
    const double lookAhead = pass.controlBlockFrames * secondsPerFrame;
    const auto blockFrames = static_cast<int32_t>(pass.controlBlockFrames);

    // Worked on as a copy and stored back after the loop, on the early exit too.
    SVSegmentRenderState state = segment.getRenderState();
    if (segment.isRunning()) {
        // Compared with the glide's goal, not with the pitch reached so far: otherwise each buffer
        // would recompute the step from the shrinking distance, and the glide would slow down
        // instead of arriving on time.
        const float ratio = pitch / state.blockPitchFactor;
        if (ratio > kPitchTolerance || ratio * kPitchTolerance < 1.0f) {
            state.blockPitchFactor = pitch;
            // A change from 1.0 to 1.5 over 0.1 s at 48000 Hz with 100-frame blocks gives 0.5 /
            // 48000 x 100 / 0.1, about 0.0104 per block, and so takes 48 blocks.
            state.pitchFactorStep = static_cast<float>(
                (pitch - state.pitchFactor) / pass.sampleRate * pass.controlBlockFrames / portamento);
        }
    }

    float* left = pass.left;
    float* right = pass.right;
    double renderTime = pass.renderTime;
    while (pass.framesLeft > 0) {
        // The curves are read only at block starts; a block cut by the end of a buffer goes on in
        // the next call with its steps unchanged.
        if (state.blockFramesLeft <= 0) {
            if (!segment.isRunning()) {
                state.segmentTime = (renderTime - start) * timeScale;
                const double x = sourceFrameAt(timeTable, frames, frameRate, state.segmentTime);
                // The frequency starts on the curve, so there is no sweep up to it, while the gain
                // starts at 0 and rises over the first block, which avoids a jump in the output.
                state.frequency = pitch * static_cast<float>(SVRenderKernels::curveAt(frequencies, frames, x));
                state.pitchFactor = pitch;
                state.blockPitchFactor = pitch;
                state.pitchFactorStep = 0.0f;
                state.frequencyStep = 0.0f;
                state.gain = 0.0f;
                state.gainStep = 0.0f;
                state.phase = 0.0f;
                segment.setIsRunning(true);
            }
            // Derived anew from the render time at each block, so the additions at the end of the
            // loop cannot drift.
            state.segmentTime = (renderTime - start) * timeScale;
            if (renderTime < segment.getEffectiveStart() || renderTime > segment.getEffectiveEnd()) {
                // The rest of the buffer gets nothing from this segment.
                segment.setIsRunning(false);
                // No block is in progress here, so a later call enters the start branch above.
                // `framesLeft` keeps the count of frames not rendered.
                break;
            }
            const float edge = SVRenderKernels::edgeGain(renderTime + lookAhead, segment.getEffectiveStart(),
                segment.getEffectiveFadeInEnd(), segment.getEffectiveFadeOutStart(), segment.getEffectiveEnd());
            // Pitch and level are read where the block ends, not where it begins, and the
            // per-frame steps lead there in a straight line. This needs `controlStep` to be 1 /
            // `controlBlockFrames`.
            const double x = sourceFrameAt(timeTable, frames, frameRate, state.segmentTime + lookAhead * timeScale);
            state.pitchFactor += state.pitchFactorStep;
            // The last step may overshoot; the sign of the step tells which side of the goal
            // counts as past it.
            if ((state.pitchFactorStep > 0.0f && state.pitchFactor > state.blockPitchFactor)
                || (state.pitchFactorStep < 0.0f && state.pitchFactor < state.blockPitchFactor)) {
                state.pitchFactor = state.blockPitchFactor;
                state.pitchFactorStep = 0.0f;
            }
            const auto target = static_cast<float>(state.pitchFactor * SVRenderKernels::curveAt(frequencies, frames, x));
            state.frequencyStep = (target - state.frequency) * pass.controlStep;
            const auto level = static_cast<float>(SVRenderKernels::curveAt(envelope, frames, x)) * edge;
            state.gainStep = (level - state.gain) * pass.controlStep;
            state.blockFramesLeft = blockFrames;
        }
        // With 100-frame blocks a fresh 256-frame buffer runs 100, 100 and 56 frames, and leaves
        // 44 of the third block to the next call.
        const int32_t count = std::min(state.blockFramesLeft, pass.framesLeft);
        float amplitude = state.gain;
        float frequency = state.frequency;
        float phase = state.phase;
        for (int32_t k = 0; k < count; ++k) {
            const float sample = amplitude * toneAt(tone, phase);
            *left++ += sample;
            if (right)
                *right++ += sample;
            amplitude += state.gainStep;
            frequency += state.frequencyStep;
            // Adding up the phase, rather than computing it from the time, keeps the wave
            // continuous while the frequency changes.
            phase += frequency * pass.inverseSampleRate;
            // Frequencies stay below the rate: one step back into 0..1.
            if (phase >= 1.0f || phase < 0.0f)
                phase -= std::floor(phase);
            renderTime += secondsPerFrame;
        }
        state.gain = amplitude;
        state.frequency = frequency;
        state.phase = phase;
        state.segmentTime += count * secondsPerFrame * timeScale;
        state.blockFramesLeft -= count;
        pass.framesLeft -= count;
    }
    pass.left = left;
    pass.right = right;
    pass.renderTime = renderTime;
    segment.getRenderState() = state;
}
