/*
 * Adds a segment's recorded samples to the output buffers, read from its ring buffers either at
 * source speed or along its time table. Both entry points run one template, which copies the
 * segment's render state into locals, works in control blocks of 100 frames and stores the state
 * back at the end, so a block cut off by the end of a buffer goes on in the next call. A control
 * block checks the play range, aims gain and read increment at the block's end and refills the
 * rings before a sample of the block is read.
 */
#include "Common/Model/SVDirectRenderModes.h"

#include "Common/Model/SVRenderKernels.h"

#include "GNAudio/GNAudioBase.h"

#include <algorithm>
#include <cmath>

namespace {

enum class DirectMode {
    Resampled,   // mode 2: the source's own speed
    TimeMapped,  // mode 3: along the time table
};

// Frames of a control block, and how far ahead of the read position a refill
// starts and how much it reaches beyond the block's step.
constexpr int32_t kBlockFrames = 100;
constexpr int64_t kRefillLead = 1000;
constexpr int64_t kRefillReach = 2000;
// Below this the gain is at its target: the per-frame step could not move it.
constexpr float kGainSettled = 1e-6f;

// What one control block of a direct mode needs from the segment, read once
// per call.
struct DirectSource {
    // Entries are fractions of the segment's source: times sampleCount they give a sample, times
    // frames a source frame.
    const double* timeTable;
    const float* amplitude;
    int32_t frames;
    double frameRate;
    double sampleCount;
    double firstSample;
    double rate;  // source samples per output frame at the source's own speed
    const float* left;
    const float* right;  // null for a mono source
    int32_t mask;
    bool mixDown;  // a stereo source on a mono output
};

// The rendered period and voicing at the play frame f, for the capture.
void capturedValues(const SVPlaySegStruct& segment, const DirectSource& source, double f, double increment,
    float* period, float* voicing, float* sign) noexcept
{
    *period = 0.0f;
    *voicing = 0.0f;
    *sign = 1.0f;
    const float* periods = segment.getSourceCurveValues(SVPlaySegStruct::PeriodCurveArray);
    const float* voicings = segment.getSourceCurveValues(SVPlaySegStruct::VoicingCurveArray);
    if (!source.timeTable || source.frames <= 0)
        return;
    // With 200 source frames a table value of 0.5 gives frame 100; the clamp to frames - 1 keeps i
    // a valid index even at the table's end.
    const double sourceFrame = std::clamp(SVRenderKernels::curveAt(source.timeTable, source.frames, f) * source.frames, 0.0,
        static_cast<double>(source.frames - 1));
    const auto i = static_cast<int32_t>(sourceFrame);
    // The source period becomes output samples: a period of 200 read at increment 2 lasts 100. The
    // magnitude serves backward reading, and an increment of 0 leaves the period 0.
    if (periods && increment != 0.0)
        *period = static_cast<float>(periods[i] / std::fabs(increment));
    if (voicings) {
        const float pair[] = { voicings[i], voicings[std::min(i + 1, source.frames - 1)] };
        *voicing = SVRenderKernels::interpolateMagnitudes(pair, static_cast<float>(sourceFrame - i), sign);
    }
}

template <DirectMode kMode>
void renderDirect(SVSonavireProcessor& engine, SVRenderPass& pass, SVPlaySegStruct& segment)
{
    GNAudioRingBuffer* leftRing = segment.getRingBuffer(0);
    const auto* timeTable = static_cast<const double*>(segment.getPlayArrayValues(SVPlaySegStruct::TimeTableArray));
    const auto* amplitude = static_cast<const float*>(segment.getPlayArrayValues(SVPlaySegStruct::AmplitudeArray));
    if (!leftRing || !timeTable || !amplitude || segment.getFrameCount() <= 0 || pass.sampleRate <= 0.0) {
        // Nothing to read from: the frames pass in silence.
        SVRenderSilence(engine, pass, segment);
        return;
    }
    GNAudioRingBuffer* rightRing = segment.getRingBuffer(1);
    DirectSource source {
        timeTable,
        amplitude,
        segment.getFrameCount(),
        segment.getFrameRate(),
        static_cast<double>(segment.getSampleCount()),
        static_cast<double>(segment.getStartSample()),
        segment.getSampleRate() / pass.sampleRate,
        leftRing->samples,
        rightRing ? rightRing->samples : nullptr,
        leftRing->mask,
        rightRing && !pass.right,
    };
    // Equal rates read whole samples: no interpolation at all.
    const bool sameRate
        = kMode == DirectMode::Resampled && std::fabs(segment.getSampleRate() - pass.sampleRate) < 0.1;
    const bool bestQuality = pass.bestQuality;
    const bool clip = segment.getClipInterpolation();
    const double timeScale = kMode == DirectMode::TimeMapped ? segment.getTimeRatio() : 1.0;
    const double start = segment.getPlayStart();
    const double secondsPerFrame = pass.songSecondsPerFrame;

    SVSegmentRenderState state = segment.getRenderState();
    if (!segment.isRunning()) {
        const double t = pass.renderTime;
        if constexpr (kMode == DirectMode::Resampled) {
            // frames / frameRate is the source's length in seconds, so the factor is samples per
            // second: 44100 samples in 100 frames at 100 frames per second put 0.5 s at sample
            // 22050 past firstSample.
            state.segmentTime = t - start;
            state.sourcePosition
                = source.sampleCount * (source.frameRate / source.frames) * state.segmentTime + source.firstSample;
            state.readIndex = static_cast<int64_t>(state.sourcePosition);
            segment.clearPositionCorrection();
            state.sourceIncrement = source.rate;
        } else {
            state.segmentTime = (t - start) * timeScale;
            state.sourcePosition = source.sampleCount * SVRenderKernels::curveAt(timeTable, source.frames,
                                       state.segmentTime * source.frameRate)
                + source.firstSample;
            // The zero is replaced before a sample is read, because blockFramesLeft 0 forces a
            // control block, which measures the increment.
            state.sourceIncrement = 0.0;
        }
        // The first block ramps up from silence, so a start in the middle of a waveform does not
        // click.
        state.gain = 0.0f;
        state.gainStep = 0.0f;
        state.refillCountdown = 0;
        state.blockFramesLeft = 0;
        segment.setIsRunning(true);
        if (engine.isCapturing()) {
            float period = 0.0f;
            float voicing = 0.0f;
            float sign = 1.0f;
            // Mode 3 measures its increment at the first block; until then
            // the period is taken at the source's own speed.
            capturedValues(segment, source, state.segmentTime * source.frameRate,
                kMode == DirectMode::Resampled ? source.rate : 1.0, &period, &voicing, &sign);
            engine.captureSegmentStart(pass, segment, period, voicing);
        }
    }

    float* left = pass.left;
    float* right = pass.right;
    double p = state.sourcePosition;
    int64_t readIndex = state.readIndex;
    float gain = state.gain;
    float gainStep = state.gainStep;
    double segmentTime = state.segmentTime;
    double renderTime = pass.renderTime;
    int32_t blockFramesLeft = state.blockFramesLeft;
    // Mode 3 takes up the stored increment, since a block continued from the last call keeps its
    // slope.
    double increment = kMode == DirectMode::Resampled ? source.rate : state.sourceIncrement;
    const double lookAhead = kBlockFrames * secondsPerFrame;
    const double segmentStep = secondsPerFrame * timeScale;

    while (pass.framesLeft > 0) {
        if (blockFramesLeft <= 0) {
            // The range is tested at block boundaries, so a block begun inside it plays on to its
            // end. Breaking off here leaves framesLeft above 0.
            if (renderTime < segment.getEffectiveStart() || renderTime > segment.getEffectiveEnd()) {
                segment.setIsRunning(false);
                break;
            }
            if constexpr (kMode == DirectMode::Resampled)
                segmentTime += segment.takePositionCorrectionStep();
            const float edge = SVRenderKernels::edgeGain(renderTime + lookAhead, segment.getEffectiveStart(),
                segment.getEffectiveFadeInEnd(), segment.getEffectiveFadeOutStart(), segment.getEffectiveEnd());
            const double f = std::clamp((segmentTime + lookAhead) * source.frameRate, 0.0,
                static_cast<double>(source.frames - 1));
            const float target = static_cast<float>(SVRenderKernels::curveAt(amplitude, source.frames, f)) * edge;
            if (std::fabs(target - gain) < kGainSettled) {
                gain = target;
                gainStep = 0.0f;
            } else {
                // With a controlStep of 1/100, going from 0.3 to 0.8 adds 0.005 per frame.
                gainStep = (target - gain) * pass.controlStep;
            }
            if constexpr (kMode == DirectMode::TimeMapped) {
                // q is where the block should end. Measuring from p, the place really reached,
                // keeps rounding from adding up over blocks: 150 samples to go at a controlPeriod
                // of 1/100 make an increment of 1.5.
                const double q = source.sampleCount * SVRenderKernels::curveAt(timeTable, source.frames, f) + source.firstSample;
                increment = (q - p) * pass.controlPeriod;
            }
            // The ring holds the block's reach with room on both sides.
            const double step = kBlockFrames * static_cast<double>(pass.unityGain) * increment;
            // At p = 50000 and a step of 200 the window runs from 49000 for 2200 samples, to 1000
            // past the block's end at 50200. With a step of -200 it starts at 48800 and ends at
            // 51000, again 1000 clear on both sides.
            int64_t windowStart = static_cast<int64_t>(p) - kRefillLead;
            if (step < 0.0)
                windowStart += static_cast<int64_t>(step);
            windowStart = std::max<int64_t>(windowStart, 0);
            const auto windowLength = static_cast<int32_t>(static_cast<int64_t>(std::fabs(step)) + kRefillReach);
            if (!segment.refillRingBuffers(windowStart, windowLength)) {
                // Nothing of this block has been read yet; the state is still stored below with no
                // block frames left, so a call that finds the segment running opens with a control
                // block.
                segment.dropOut();
                break;
            }
            if (engine.isCapturing()) {
                float period = 0.0f;
                float voicing = 0.0f;
                float sign = 1.0f;
                capturedValues(segment, source, f, increment, &period, &voicing, &sign);
                // The capture gets the pass, whose time otherwise lags behind the local renderTime
                // until the function ends.
                pass.renderTime = renderTime;
                engine.captureControlBlock(pass, period, voicing, sign);
            }
            blockFramesLeft = kBlockFrames;
        }
        // A 256-frame buffer is served as 100, 100 and 56 frames, and the next call starts with
        // the 44 left over.
        const int32_t frames = std::min(blockFramesLeft, pass.framesLeft);
        for (int32_t k = 0; k < frames; ++k) {
            float l = 0.0f;
            float r = 0.0f;
            if (sameRate) {
                // Positions before the file's first sample give silence, as the mask would
                // otherwise turn a negative index into a place in the ring.
                l = readIndex < 0 ? 0.0f : source.left[readIndex & source.mask];
                r = readIndex < 0 || !source.right ? l : source.right[readIndex & source.mask];
                if (source.mixDown)
                    l = (l + r) * 0.5f;
            } else if (bestQuality) {
                SVRenderKernels::readRingLagrange(p, source.left, source.right, source.mask, source.mixDown, clip,
                    1.0f, &l, &r);
            } else {
                SVRenderKernels::readRingLinear(p, source.left, source.right, source.mask, source.mixDown, &l, &r);
            }
            *left++ += gain * l;
            if (right)
                *right++ += gain * (source.right ? r : l);
            ++readIndex;
            p += increment;
            gain += gainStep;
            segmentTime += segmentStep;
            renderTime += secondsPerFrame;
        }
        pass.framesLeft -= frames;
        blockFramesLeft -= frames;
    }

    pass.left = left;
    pass.right = right;
    pass.renderTime = renderTime;
    state.sourcePosition = p;
    state.readIndex = readIndex;
    state.gain = gain;
    state.gainStep = gainStep;
    state.segmentTime = segmentTime;
    state.blockFramesLeft = blockFramesLeft;
    state.sourceIncrement = increment;
    // The whole local copy replaces the segment's state, so anything written to that state during
    // the loop is lost.
    segment.getRenderState() = state;
}

}  // namespace

void SVRenderDirectResampled(SVSonavireProcessor& engine, SVRenderPass& pass, SVPlaySegStruct& segment)
{
    renderDirect<DirectMode::Resampled>(engine, pass, segment);
}

void SVRenderDirectTimeMapped(SVSonavireProcessor& engine, SVRenderPass& pass, SVPlaySegStruct& segment)
{
    renderDirect<DirectMode::TimeMapped>(engine, pass, segment);
}
