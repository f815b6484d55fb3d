/*
 * Renders a chain of play segments into one or two output channels, buffer by buffer, and can
 * record the rendered period and voicing into a source wave's curves on the way. Tables shared by
 * the whole process are built with the first engine and the FFT objects in prepareToRun, so that
 * process only has to look them up. For each buffer, process reads the song time, fills the shared
 * _pass record, chooses a mode per segment and calls renderSegment, which moves the pass to the
 * segment's first frame and runs the mode. Objects used by the audio thread are swapped through
 * atomics, and an old one is released only after a wait for the buffer in progress.
 */
#include "Common/Model/SVSonavireProcessor.h"

#include "Common/Model/SVArrangement.h"
#include "Common/Model/SVDetectionNumericRoutines.h"
#include "Common/Model/SVDirectRenderModes.h"
#include "Common/Model/SVGrainRenderModes.h"
#include "Common/Model/SVEngineSettings.h"
#include "Common/Model/SVFFTRenderMode.h"
#include "Common/Model/SVFFTRenderState.h"
#include "Common/Model/SVNumericRoutines.h"
#include "Common/Model/SVRenderKernels.h"
#include "Common/Model/SVSourceWave.h"
#include "Common/Model/SVSynthesizedRenderModes.h"

#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNFoundation/GNData.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNFastFourierTransformer.h"
#include "GNFoundation/GNLog.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>
#include <vector>

GN_DEFINE_CLASS(SVSonavireProcessor, GNAudioProcessor) { }

namespace {

// The table covers inputs from 0.9 to 1.2, so one entry spans about 0.000037.
constexpr int32_t kSoftLimitSize = 8192;
constexpr float kSoftLimitKnee = 0.9f;

// One instance serves all engines. It is filled completely before its pointer is published and not
// written afterwards, which is why readers need no lock.
struct SharedTables {
    float tone[1025];
    double halfPiMultiples[2048];
    float ratioSteps[5] = { 1.0f, 1.05f, 1.1f, 1.15f, 1.2f };
    float softLimit[kSoftLimitSize];
    float softLimitScale = 0.0f;
    // Per FFT size N = 16 << i: analysis and synthesis windows (N + 1
    // floats each) and the overlap gain (N floats).
    std::vector<float> analysis[SVSonavireProcessor::kFFTSizeCount];
    std::vector<float> synthesis[SVSonavireProcessor::kFFTSizeCount];
    std::vector<float> overlapGain[SVSonavireProcessor::kFFTSizeCount];
};

std::once_flag sTablesBuilt;
std::atomic<const SharedTables*> sTables { nullptr };

int32_t fftSizeIndex(int32_t size)
{
    // 16 gives 0, 64 gives 2 and 4096 gives 8; a size such as 100 matches no step and gives -1.
    for (int32_t i = 0; i < SVSonavireProcessor::kFFTSizeCount; ++i)
        if (size == SVSonavireProcessor::kSmallestFFTSize << i)
            return i;
    return -1;
}

void buildSoftLimit(SharedTables& tables)
{
    // The knee runs from 0.9 towards 1.2, in single precision throughout.
    const float range = 1.2f - kSoftLimitKnee;
    // Before smoothing, the curve follows the input up to this height and then stays flat, from
    // entry 2731 on. Adding the knee of 0.9 afterwards puts the flat part near 1.0.
    const float ceiling = 0.10000002f;
    for (int32_t i = 0; i < kSoftLimitSize; ++i)
        tables.softLimit[i] = std::min(static_cast<float>(i) * range / static_cast<float>(kSoftLimitSize), ceiling);
    SVSmoothValuesInPlace(kSoftLimitSize, tables.softLimit, std::exp(-0.000915527316465f), 3, 0.0f, 0.0f, true);
    for (float& value : tables.softLimit)
        value += kSoftLimitKnee;
    // Turns a distance above the knee into a table index: an input of 1.05 lies 0.15 above it and
    // lands on entry 4096, the middle.
    tables.softLimitScale = static_cast<float>(kSoftLimitSize) / range;
}

void buildFFTWindows(SharedTables& tables)
{
    for (int32_t i = 0; i < SVSonavireProcessor::kFFTSizeCount; ++i) {
        const int32_t n = SVSonavireProcessor::kSmallestFFTSize << i;
        std::vector<float>& analysis = tables.analysis[i];
        std::vector<float>& synthesis = tables.synthesis[i];
        analysis.assign(static_cast<size_t>(n) + 1, 0.0f);
        SVFillHannWindow(analysis.data(), n);
        synthesis = analysis;
        // Only the first n entries are scaled; the extra entry n keeps the analysis value.
        for (int32_t k = 0; k < n; ++k)
            synthesis[static_cast<size_t>(k)] *= 2.0f / 3.0f;
        std::vector<float>& gain = tables.overlapGain[i];
        gain.assign(static_cast<size_t>(n), 0.0f);
        // Sums the window products at k and at each quarter window after it. For k in the first
        // quarter all four overlapping windows take part; squared Hann windows a quarter apart add
        // up to 1.5, which the factor 2/3 brings to 1. Later entries have fewer terms: with n =
        // 16, k = 2 sums 2, 6, 10 and 14, but k = 13 only itself.
        for (int32_t k = 0; k < n; ++k)
            for (int32_t j = k; j < n; j += n / 4)
                gain[static_cast<size_t>(k)] += analysis[static_cast<size_t>(j)] * synthesis[static_cast<size_t>(j)];
    }
}

} // namespace

float SVSoftLimit(float x) noexcept
{
    const float magnitude = std::fabs(x);
    if (magnitude < kSoftLimitKnee)
        return x;
    const SharedTables* tables = sTables.load(std::memory_order_acquire);
    // Without the table the signal is clipped hard at 1 instead of being bent smoothly.
    if (!tables)
        return std::copysign(std::min(magnitude, 1.0f), x);
    // Rounds to the nearest entry. An input of 1.0 gives 2731; 1.3 would give 10923, past the end,
    // and takes the last entry, 8191.
    const auto index = std::min(
        static_cast<int32_t>((magnitude - kSoftLimitKnee) * tables->softLimitScale + 0.5f), kSoftLimitSize - 1);
    return std::copysign(tables->softLimit[index], x);
}

void SVSonavireProcessor::buildSharedTables()
{
    // A second thread that arrives during the build waits here until it is done, so every engine
    // leaves this call with the tables in place.
    std::call_once(sTablesBuilt, [] {
        SVBuildWindowTables();
        auto* tables = new SharedTables;
        for (int32_t i = 0; i < 1024; ++i) {
            const double b = 2.0 * std::numbers::pi * i / 1024.0;
            tables->tone[i] = static_cast<float>(0.8 * (std::sin(b) + 0.5 * std::sin(2.0 * b) + 0.25 * std::sin(4.0 * b)));
        }
        // The loop stops at 1023. This extra entry closes the period with the same value as entry
        // 0, so that entry 1023 also has a right-hand neighbour.
        tables->tone[1024] = 0.0f;
        for (int32_t i = 0; i < 2048; ++i)
            tables->halfPiMultiples[i] = i * std::numbers::pi / 2.0;
        buildSoftLimit(*tables);
        // Has to come before the store below: a reader that sees the pointer takes all tables as
        // finished.
        buildFFTWindows(*tables);
        // Kept for the process's lifetime.
        sTables.store(tables, std::memory_order_release);
    });
}

// Null until the first engine has been initialised. The acquire load pairs with the release store
// in buildSharedTables, so a non-null table is seen with all its entries; the two getters below
// work the same way.
const float* SVSonavireProcessor::getToneTable() noexcept
{
    const SharedTables* tables = sTables.load(std::memory_order_acquire);
    return tables ? tables->tone : nullptr;
}

const double* SVSonavireProcessor::getHalfPiMultiples() noexcept
{
    const SharedTables* tables = sTables.load(std::memory_order_acquire);
    return tables ? tables->halfPiMultiples : nullptr;
}

const float* SVSonavireProcessor::getRatioSteps() noexcept
{
    const SharedTables* tables = sTables.load(std::memory_order_acquire);
    return tables ? tables->ratioSteps : nullptr;
}

SVSonavireProcessor::SVSonavireProcessor() = default;

SVSonavireProcessor::~SVSonavireProcessor()
{
    // Null if the engine was never prepared to run, in which case the delete does nothing.
    delete _fftWork.load(std::memory_order_acquire);
}

void SVSonavireProcessor::initObject()
{
    GNAudioProcessor::initObject();
    buildSharedTables();
    // Lies far before the song times in use, so the first buffer cannot look like a jump back to
    // the start of a cycle.
    _previousBufferTime = -10000.0;
}

void SVSonavireProcessor::prepareFFTSetups()
{
    if (hasFFTSetups())
        return;
    for (int32_t i = kFFTSizeCount - 1; i >= 0; --i) {
        GNRef<GNFastFourierTransformer> transformer = GNFastFourierTransformer::allocAndInit();
        transformer->initWithTableSize(kSmallestFFTSize << i);
        _fftTransformers[static_cast<size_t>(i)] = transformer;
    }
    // The atomic takes over ownership from the unique_ptr, and the destructor deletes the buffers.
    // hasFFTSetups tests this pointer, so storing it before the loop would announce transformers
    // that are still empty.
    _fftWork.store(std::make_unique<SVFFTWorkBuffers>().release(), std::memory_order_release);
}

void SVSonavireProcessor::releaseObjects()
{
    // Comes first because it waits on the buffer's time source, which it finds through the first
    // segment and _timeSource; both are cleared further down.
    setCaptureTarget(nullptr);
    if (GNAudioTimeManager* source = _timeSource.exchange(nullptr, std::memory_order_acq_rel))
        source->release();
    for (GNRef<GNFastFourierTransformer>& transformer : _fftTransformers)
        transformer.reset();
    _playSegment.reset();
    // The chain is not owned, so its head is only forgotten, not released.
    _firstSegment.store(nullptr);
    GNAudioProcessor::releaseObjects();
}

void SVSonavireProcessor::getFFTSetup(int32_t size, GNFastFourierTransformer** transformer,
    const float** analysisWindow, const float** synthesisWindow, const float** overlapGain)
{
    const int32_t index = fftSizeIndex(size);
    const SharedTables* tables = sTables.load(std::memory_order_acquire);
    // The check has to precede the conversion to size_t below, where an index of -1 would become a
    // huge one.
    if (index < 0 || !tables)
        GNException::raiseWithFormat("GNMathException", "Inappropriate table size for FFT (%d)!", size);
    const auto i = static_cast<size_t>(index);
    if (transformer)
        *transformer = _fftTransformers[i].get();
    if (analysisWindow)
        *analysisWindow = tables->analysis[i].data();
    if (synthesisWindow)
        *synthesisWindow = tables->synthesis[i].data();
    if (overlapGain)
        *overlapGain = tables->overlapGain[i].data();
}

// --- Time -------------------------------------------------------------------------

void SVSonavireProcessor::setTimeSource(GNAudioTimeManager* timeSource)
{
    // Retained before the exchange, so that setting the current source again keeps the count
    // balanced: one reference is added here and the old one is released below.
    if (timeSource)
        timeSource->retain();
    // After the exchange new buffers pick up the new source. A buffer that began earlier may still
    // use the old one, hence the wait before its release.
    if (GNAudioTimeManager* old = _timeSource.exchange(timeSource, std::memory_order_acq_rel)) {
        old->waitForBufferInProgressFor(SVPlaySegStruct::kHandOverTimeout);
        old->release();
    }
}

GNAudioTimeManager* SVSonavireProcessor::getBufferTimeSource() const noexcept
{
    SVPlaySegStruct* first = getFirstSegment();
    if (GNAudioTimeManager* own = first ? first->getTimeSource() : nullptr)
        return own;
    if (GNAudioTimeManager* own = getTimeSource())
        return own;
    return GNAudioTimeManager::getSharedTimeManager();
}

void SVSonavireProcessor::setTimeSourceForSegments(GNAudioTimeManager* timeSource)
{
    for (SVPlaySegStruct* segment = getFirstSegment(); segment; segment = segment->getNext())
        segment->setTimeSource(timeSource);
}

void SVSonavireProcessor::resetPlayState()
{
    _previousBufferTime = -10000.0;
    // With -1 as the last frame, the next capture starts writing at frame 0 of the curves.
    _lastCapturedFrame.store(-1, std::memory_order_relaxed);
    _capturedFrames.store(0, std::memory_order_relaxed);
    for (SVPlaySegStruct* segment = getFirstSegment(); segment; segment = segment->getNext())
        updateSegmentRange(segment);
}

void SVSonavireProcessor::updateSegmentRange(SVPlaySegStruct* segment)
{
    GNAudioTimeManager* source = getBufferTimeSource();
    double start = segment->getPlayStart();
    double end = segment->getPlayEnd();
    double fadeInEnd = segment->getInnerPlayStart();
    double fadeOutStart = segment->getInnerPlayEnd();
    GNAudioTimeStamp* stop = source->getPlayRangeStop();
    // The play range counts only if its stop is valid; a start without a stop clips nothing.
    if (stop && stop->isSongTimeValid()) {
        GNAudioTimeStamp* rangeStart = source->getPlayRangeStart();
        // A clipped edge loses its fade, as the inner time moves onto the edge. A segment from 2
        // to 10 with its fade-in ending at 2.5, in a play range from 4 to 8, gets 4 for both start
        // and fade-in end, and 8 for both end and fade-out start. An edge inside the range keeps
        // its own fade.
        if (rangeStart && rangeStart->isSongTimeValid() && rangeStart->getSongTime() > start) {
            start = rangeStart->getSongTime();
            fadeInEnd = start;
        }
        if (stop->getSongTime() < end) {
            end = stop->getSongTime();
            fadeOutStart = end;
        }
    }
    segment->setEffectiveTimes(start, end, fadeInEnd, fadeOutStart);
}

// --- Rendering ----------------------------------------------------------------------

bool SVSonavireProcessor::supportsChannelFormats(GNAudioChannelFormat input, GNAudioChannelFormat output)
{
    const int32_t outputs = GNAudioGetChannelCount(output);
    return GNAudioGetChannelCount(input) == 0 && outputs >= 1 && outputs <= 2;
}

void SVSonavireProcessor::prepareToRun()
{
    if (getOutputChannelCount() > 2)
        GNException::raiseWithFormat("GNInternalInconsistencyException", "Inconsistent Channel Count!");
    prepareFFTSetups();
    for (SVPlaySegStruct* segment = getFirstSegment(); segment; segment = segment->getNext())
        segment->prepareForPlayback();
    const double rate = getSampleRate();
    _pass.sampleRate = rate;
    _pass.inverseSampleRate = rate > 0.0 ? static_cast<float>(1.0 / rate) : 0.0f;
    // Scales the decay per frame so that the click dies away in the same real time at any rate:
    // 0.99 at 44100 Hz, its square root, about 0.995, at 88200 Hz.
    _pass.clickDecay = rate > 0.0 ? std::exp(std::log(0.99f) / static_cast<float>(rate / 44100.0)) : 0.99f;
    _loggedMissingTime = false;
    _buffersWithoutTime.store(0, std::memory_order_relaxed);
    GNAudioProcessor::prepareToRun();
}

int32_t SVSonavireProcessor::chooseRenderMode(int32_t algorithm, bool forcingStandard, bool forcingTone, bool slow,
    bool streams, bool* sticky) noexcept
{
    int32_t mode = algorithm;
    if (algorithm == 0)
        mode = 0;
    else if (forcingStandard)
        mode = 2;
    else if (forcingTone)
        mode = 1;
    else if (!slow)
        mode = algorithm;
    else if (algorithm == 1)
        mode = 1;
    else if (algorithm == 2 || algorithm == 3)
        mode = 3;
    else if (algorithm == 4) {
        // This 6 stands only for a segment that does not stream; for one that does, the sticky
        // test below turns it into 4 at once. Segments before it in the chain are unaffected: a
        // slow walk over streaming segments with algorithms 2, 4 and 2 gives modes 3, 4 and 4.
        mode = 6;
        *sticky = true;
    } else
        mode = 6;
    // The FFT mode reads ring buffers: a segment that does not stream
    // (a click among them) keeps its own mode.
    if (*sticky && streams && algorithm != 0)
        mode = 4;
    return mode;
}

// Moves the pass on just as a sounding mode would. framesLeft is cleared last because the other
// steps need it, and at 0 it makes renderSegment count the whole stretch as rendered.
void SVRenderSilence(SVSonavireProcessor&, SVRenderPass& pass, SVPlaySegStruct&)
{
    pass.left += pass.framesLeft;
    if (pass.right)
        pass.right += pass.framesLeft;
    pass.renderTime += pass.framesLeft * pass.songSecondsPerFrame;
    pass.framesLeft = 0;
}

namespace {

// Indexed by mode number, so the order is fixed. The length comes from kRenderModeCount; raising
// that without adding an entry would leave a null function that getRenderMode hands out.
constexpr SVRenderModeFunction kRenderModes[SVSonavireProcessor::kRenderModeCount] = {
    SVRenderClick,               // 0
    SVRenderTone,                // 1
    SVRenderDirectResampled,     // 2
    SVRenderDirectTimeMapped,    // 3
    SVRenderFFT,                 // 4
    SVRenderGrainQueue,          // 5
    SVRenderGrainPeriodic,       // 6
};

} // namespace

SVRenderModeFunction SVSonavireProcessor::getRenderMode(int32_t mode) noexcept
{
    return mode >= 0 && mode < kRenderModeCount ? kRenderModes[mode] : SVRenderSilence;
}

void SVSonavireProcessor::process(float** /*inputs*/, float** outputs, int32_t frameCount)
{
    // Decaying tails and quiet sources would otherwise fall into denormal
    // arithmetic, many times slower.
    const SVRenderKernels::FlushDenormals flushed;
    // The whole buffer is added up front; captureFrame subtracts the frames still left to get the
    // position a mode has reached.
    if (_captureTarget.load(std::memory_order_acquire))
        _capturedFrames.fetch_add(frameCount, std::memory_order_relaxed);
    const SVPlaySwitches& switches = SVGetPlaySwitches();
    // Fetched once, so that time stamp, increment and cycle mode come from the same source even if
    // another thread swaps it meanwhile.
    GNAudioTimeManager* source = getBufferTimeSource();
    _pass.bestQuality = switches.exportingAudio.load(std::memory_order_relaxed)
        || switches.alwaysUseBestQuality.load(std::memory_order_relaxed) || isProcessingOffline();
    _pass.processStereoSeparately = switches.processStereoChannelsSeparately.load(std::memory_order_relaxed);
    _pass.scrubbing = source->getPlayMode() == GNAudioTimeManager::PlayModeScrubbing
        || switches.syncingTimeFromDevice.load(std::memory_order_relaxed);
    const bool forcingStandard = switches.forcingStandardPlayMode.load(std::memory_order_relaxed);
    const bool forcingTone = switches.forcingTonePlayMode.load(std::memory_order_relaxed);

    GNAudioTimeStamp* stamp = source->getTimeStamp();
    if (!stamp || !stamp->isSongTimeValid()) {
        // Once per run: a device without time would fill the log.
        _buffersWithoutTime.fetch_add(1, std::memory_order_relaxed);
        if (!_loggedMissingTime) {
            _loggedMissingTime = true;
            GNLog(stamp ? "SVSonavireProcessor::processSamples(): No valid song time available."
                        : "SVSonavireProcessor::processSamples(): No song time available.");
        }
        return;
    }
    const double t = stamp->getSongTime();
    const double increment = source->getSongTimeIncrement();
    const bool cycle = source->getCycleMode() == 1;
    const double rate = getSampleRate();
    _pass.sampleRate = rate;
    // The song time the buffer covers divided by its real length: 441 frames at 44100 Hz last 0.01
    // s, so an increment of 0.005 s gives a speed of 0.5.
    _pass.speed = frameCount > 0 && rate > 0.0 ? static_cast<float>(increment / (frameCount / rate)) : 0.0f;
    _pass.songSecondsPerFrame = frameCount > 0 ? increment / frameCount : 0.0;
    // Backward play has a negative speed and so counts as slow too, however fast it runs.
    const bool slow = _pass.speed < 0.2f || _pass.scrubbing;
    _pass.direction = increment > 1e-7 ? 1 : (increment < -1e-7 ? -1 : 0);
    const double end = t + increment;
    // Forward play in a cycle should not go back in time, so a step back of more than 0.01 s, such
    // as from 8.0 to 4.0, means the cycle began again. Smaller steps back are not taken for a
    // jump.
    const bool cycleJump = cycle && _previousBufferTime - 0.01 > t && _pass.direction > 0;
    _previousBufferTime = t;
    _pass.channelCount = getOutputChannelCount();
    _pass.playSettings = getPlaySettings();
    // prepareToRun refuses more channels; without it nothing renders.
    if (_pass.channelCount < 1 || _pass.channelCount > 2 || !outputs) {
        setProcessingRange(0, 0);
        return;
    }

    // The range starts out inverted, so a walk that renders nothing ends with a negative count and
    // reports an empty range. Two segments rendering frames 100 to 512 and 0 to 300 report 0 to
    // 512.
    int32_t minOffset = frameCount;
    int32_t maxEnd = 0;
    // Holds for this walk only, so the order of the chain decides which segments it reaches.
    bool sticky = false;
    for (SVPlaySegStruct* segment = getFirstSegment(); segment; segment = segment->getNext()) {
        _currentSegment = segment;
        // Such a segment is skipped before its mode is chosen, so it cannot make the walk sticky
        // either.
        if (!segment->isDataReady() || !segment->isStarted()) {
            segment->setIsRunning(false);
            continue;
        }
        const int32_t mode = chooseRenderMode(segment->getRenderModeIndex(), forcingStandard, forcingTone, slow,
            segment->getRingBufferCount() > 0, &sticky);
        // The render state belongs to the old mode or to the position before the jump. Clearing
        // the flag makes the mode set up afresh instead of carrying on from it.
        if (mode != segment->getCurrentMode() || cycleJump)
            segment->setIsRunning(false);
        segment->setCurrentMode(mode);
        // A running segment skips the range test, because its mode ends it when it leaves its
        // range.
        if (!segment->isRunning()) {
            // The bounds are strict: in a forward buffer from 1.00 to 1.01, a segment starting at
            // 1.005 is touched, but one ending at exactly 1.00 is not. Played backwards, end lies
            // before t, so the two swap roles.
            const bool touches = _pass.direction >= 0
                ? segment->getEffectiveStart() < end && segment->getEffectiveEnd() > t
                : segment->getEffectiveStart() < t && segment->getEffectiveEnd() > end;
            if (!touches)
                continue;
        }
        renderSegment(*segment, mode, outputs, frameCount, t, &minOffset, &maxEnd);
    }
    _currentSegment = nullptr;
    const int32_t count = maxEnd - minOffset;
    if (count >= 1)
        setProcessingRange(minOffset, count);
    else
        setProcessingRange(0, 0);
}

void SVSonavireProcessor::renderSegment(SVPlaySegStruct& segment, int32_t mode, float** outputs,
    int32_t frameCount, double bufferTime, int32_t* minOffset, int32_t* maxEnd)
{
    // Each segment starts again at the buffer's first frame, since the mode before it moved these
    // pointers on.
    _pass.left = outputs[0];
    _pass.right = _pass.channelCount > 1 ? outputs[1] : nullptr;
    _pass.framesLeft = frameCount;
    _pass.renderTime = bufferTime;
    int32_t skip = 0;
    if (!segment.isRunning()) {
        SVSegmentRenderState& state = segment.getRenderState();
        state.blockFramesLeft = 0;
        state.refillCountdown = 0;
        const double perFrame = _pass.songSecondsPerFrame;
        double frames = 0.0;
        // Starts inside the buffer if the segment does. With 441 frames covering 1.00 to 1.01 and
        // a start at 1.005, the quotient is 220.5 and 220 frames are skipped, while renderTime
        // takes the exact start. The test of perFrame matters when time stands still and the step
        // can be 0.
        if (_pass.direction >= 0 && _pass.renderTime < segment.getEffectiveStart()) {
            if (perFrame > 0.0)
                frames = (segment.getEffectiveStart() - _pass.renderTime) / perFrame;
            _pass.renderTime = segment.getEffectiveStart();
        } else if (_pass.direction < 0 && _pass.renderTime > segment.getEffectiveEnd()) {
            // Both the difference and perFrame are negative here, so the count comes out positive;
            // direction -1 rules out a step of 0.
            frames = (segment.getEffectiveEnd() - _pass.renderTime) / perFrame;
            _pass.renderTime = segment.getEffectiveEnd();
        }
        // Clamped while still a double, as a tiny step per frame can give a quotient too large for
        // an int32_t.
        skip = static_cast<int32_t>(std::clamp(frames, 0.0, static_cast<double>(frameCount)));
    }
    _pass.left += skip;
    if (_pass.right)
        _pass.right += skip;
    _pass.framesLeft -= skip;
    // The segment begins beyond this buffer's last whole frame. It is still not running, so the
    // next buffer tries again.
    if (_pass.framesLeft < 1)
        return;
    getRenderMode(mode)(*this, _pass, segment);
    segment.setPosition(segment.getRenderState().segmentTime);
    *minOffset = std::min(*minOffset, skip);
    *maxEnd = std::max(*maxEnd, frameCount - _pass.framesLeft);
}

// --- Capture -------------------------------------------------------------------------

void SVSonavireProcessor::setCaptureTarget(SVSourceWave* target)
{
    SVSourceWave* old = getCaptureTarget();
    // Leaves early so that setting the same target again neither locks its curves twice nor
    // restarts the capture.
    if (target == old)
        return;
    // No buffer captures while the curves change hands.
    _captureTarget.store(nullptr, std::memory_order_seq_cst);
    GNAudioTimeManager* source = getBufferTimeSource();
    if (!source->waitForBufferInProgressFor(SVPlaySegStruct::kHandOverTimeout))
        GNLog("SVSonavireProcessor: the capture target changed while a buffer still rendered.");
    // These unlocks pair with the locks taken when the target was set, and come before the release
    // that may free the curves.
    if (old) {
        if (GNData* periods = old->getCurve(SVSourceWave::PitchPeriodCurve))
            periods->unlock();
        if (GNData* voicing = old->getCurve(SVSourceWave::PitchQualityCurve))
            voicing->unlock();
        old->release();
    }
    _capturePeriods = nullptr;
    _captureVoicing = nullptr;
    _captureFrameCount = 0;
    _captureFrameRate = 0.0;
    _lastCapturedFrame.store(-1, std::memory_order_relaxed);
    _capturedFrames.store(0, std::memory_order_relaxed);
    if (!target)
        return;
    target->retain();
    GNData* periods = target->getCurve(SVSourceWave::PitchPeriodCurve);
    GNData* voicing = target->getCurve(SVSourceWave::PitchQualityCurve);
    // The shorter curve sets the limit; a missing one counts as length 0.
    const int64_t frames = std::min(periods ? periods->getLength() : 0, voicing ? voicing->getLength() : 0)
        / static_cast<int64_t>(sizeof(float));
    if (periods) {
        periods->lock();
        _capturePeriods = static_cast<float*>(periods->bytes());
    }
    if (voicing) {
        voicing->lock();
        _captureVoicing = static_cast<float*>(voicing->bytes());
    }
    // The curves hold frame count + 1 values; the last frame written is the count.
    _captureFrameCount = static_cast<int32_t>(std::clamp<int64_t>(frames - 1, 0, target->getFrameCount()));
    _captureFrameRate = target->getFrameRate();
    // Stored last, so that a buffer which sees the target also finds the curve pointers and limits
    // set.
    _captureTarget.store(target, std::memory_order_seq_cst);
}

int32_t SVSonavireProcessor::captureFrame(const SVRenderPass& pass, int32_t ahead) const noexcept
{
    // Counts output frames since capture began, not song time. With 1024 frames counted, 224 left
    // and 100 ahead, the position is 900; at 44100 Hz and 100 curve frames per second that is
    // 2.04, so frame 2.
    const double frames = static_cast<double>(_capturedFrames.load(std::memory_order_relaxed) - pass.framesLeft + ahead);
    const double frame = frames * pass.inverseSampleRate * _captureFrameRate;
    return static_cast<int32_t>(std::clamp(frame, 0.0, static_cast<double>(_captureFrameCount)));
}

void SVSonavireProcessor::captureSegmentStart(const SVRenderPass& pass, const SVPlaySegStruct& segment, float period,
    float voicing)
{
    // A segment without a voicing curve records no start.
    if (!isCapturing() || !_capturePeriods || !_captureVoicing
        || !segment.getPlayArrayValues(SVPlaySegStruct::VoicingCurveArray))
        return;
    const int32_t frame = captureFrame(pass, 0);
    int32_t last = _lastCapturedFrame.load(std::memory_order_relaxed);
    // Until the segment, the last period, unvoiced.
    const float held = last < 0 ? period : _capturedPeriod;
    // If an earlier block has already written past this frame, the loop does nothing, and setting
    // the mark back below lets the new segment's blocks overwrite those frames.
    for (int32_t j = last + 1; j <= frame; ++j) {
        _capturePeriods[j] = held;
        // The sign marks the frame as unvoiced; the tiny size keeps that sign while the voicing is
        // practically zero.
        _captureVoicing[j] = -1e-6f;
    }
    _lastCapturedFrame.store(frame, std::memory_order_relaxed);
    _capturedPeriod = period;
    _capturedVoicing = voicing;
    _capturedPosition = frame;
}

void SVSonavireProcessor::captureControlBlock(const SVRenderPass& pass, float period, float voicing, float voicingSign)
{
    if (!isCapturing() || !_capturePeriods || !_captureVoicing)
        return;
    // The values passed in belong to the end of the control block, so the target frame lies one
    // block ahead of the current position.
    const int32_t frame = captureFrame(pass, static_cast<int32_t>(pass.controlBlockFrames));
    const int32_t last = _lastCapturedFrame.load(std::memory_order_relaxed);
    // Several blocks can fall on one curve frame: at 44100 Hz and 100 curve frames per second a
    // frame lasts 441 samples, over four blocks. The skipped ones leave the last capture
    // untouched, so the next line is drawn from there.
    if (frame <= last)
        return;
    const double span = frame - _capturedPosition;
    for (int32_t j = last + 1; j <= frame; ++j) {
        // From period 200 at frame 10 to 220 at frame 14, frame 11 gets a weight of 0.25 and the
        // value 205. With no distance to cover, the new values are taken as they are.
        const double w = span > 0.0 ? (j - _capturedPosition) / span : 1.0;
        _capturePeriods[j] = static_cast<float>(_capturedPeriod + (period - _capturedPeriod) * w);
        _captureVoicing[j] = static_cast<float>((_capturedVoicing + (voicing - _capturedVoicing) * w) * voicingSign);
    }
    _lastCapturedFrame.store(frame, std::memory_order_relaxed);
    // Voicing is kept without its sign, so the next block interpolates magnitudes and applies its
    // own sign to the whole stretch.
    _capturedPeriod = period;
    _capturedVoicing = voicing;
    _capturedPosition = frame;
}
