#pragma once

#include "Common/Model/SVPlaySegStruct.h"

#include "GNAudio/GNAudioProcessor.h"
#include "GNFoundation/GNRef.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

class GNAudioTimeManager;
class GNFastFourierTransformer;
class SVSourceWave;
class SVSonavireProcessor;
struct SVFFTWorkBuffers;
struct SVArrangementPlaySettings;

// What a render mode reads of the buffer being rendered, and the write
// position it advances. The engine fills it for each segment it renders;
// a mode adds the segment's samples into the outputs (never overwrites, so
// that overlapping segments mix) and advances as it goes.
struct SVRenderPass {
    // --- Advanced by the mode, one step per frame ------------------------------
    float* left = nullptr;   // the next frame of the first output channel
    float* right = nullptr;  // of the second; null for mono output
    int32_t framesLeft = 0;  // frames still to render in this buffer
    double renderTime = 0.0; // song time of the next frame (+ songSecondsPerFrame per frame)

    // --- The buffer (read only) --------------------------------------------------
    double songSecondsPerFrame = 0.0;  // negative when playing backwards
    float speed = 0.0f;                // song seconds per real second; 1 normal
    int32_t direction = 0;             // +1 forward, -1 backward, 0 standing
    bool scrubbing = false;            // the time source scrubs, or follows the device
    bool bestQuality = false;          // 4-point interpolation and full onset capture
    bool processStereoSeparately = false;
    int32_t channelCount = 0;          // output channels, 1 or 2
    double sampleRate = 0.0;           // output rate
    float inverseSampleRate = 0.0f;
    // The arrangement's play settings (portamento, global pitch and formant
    // ratios), or null.
    const SVArrangementPlaySettings* playSettings = nullptr;

    // --- Constants of the control blocks -------------------------------------------
    double controlPeriod = 0.01;       // per-frame share of a block, double precision
    float controlStep = 0.01f;         // the same in single precision
    float unityGain = 1.0f;            // factor in the refill-window size
    float controlBlockFrames = 100.0f; // frames per control block
    float clickDecay = 0.99f;          // per-frame decay of the click tone
};

// A render mode: renders `segment` from pass.renderTime on, at most
// pass.framesLeft frames, adding into the outputs. A segment that is not
// running starts a stretch of playback (sets up its render state and marks
// itself running); a mode clears the running flag when the segment leaves
// its effective range, and calls segment.dropOut() when its source cannot
// be read. Audio thread; allocates nothing, takes no lock.
using SVRenderModeFunction = void (*)(SVSonavireProcessor& engine, SVRenderPass& pass, SVPlaySegStruct& segment);

// A mode that plays nothing: it passes over the frames it is given, which
// still count as rendered. Audio thread; allocates nothing.
void SVRenderSilence(SVSonavireProcessor& engine, SVRenderPass& pass, SVPlaySegStruct& segment);

// The play engine: renders its track's play segments into the mixer track
// it is the source processor of. Once per buffer it reads the song time of
// its time source, works out speed and direction, walks the segments from
// its first one, picks a render mode for each segment the buffer touches,
// and lets that mode add the segment's samples into the outputs.
//
// Threads. The user-interface thread publishes the head of the chain, the
// play settings and the time source whole; the audio thread reads them
// without locks. The shared tables exist once the engine is made; its FFT
// set-ups and work buffers once it is first prepared to run (an engine that
// never plays, such as that of a phrase only looked at, never pays for
// them).
class SVSonavireProcessor : public GNAudioProcessor {
    GN_DECLARE_CLASS(SVSonavireProcessor)
public:
    // The render modes the engine knows: 0 click, 1 tone, 2 direct at the
    // source's speed, 3 direct along the time table, 4 FFT, 5 and 6 grains.
    static constexpr int32_t kRenderModeCount = 7;
    // The sizes of the FFT set-ups, made with the engine.
    static constexpr int32_t kSmallestFFTSize = 16;
    static constexpr int32_t kLargestFFTSize = 4096;
    static constexpr int32_t kFFTSizeCount = 9;

    SVSonavireProcessor();
    ~SVSonavireProcessor() override;

    // The play segment the engine owns (a time track's click), or null.
    SVPlaySegStruct* getPlaySegment() const { return _playSegment; }
    void setPlaySegment(SVPlaySegStruct* segment) { _playSegment = segment; }
    // Not owned: the arrangement's record, or null. Audio thread may read it;
    // allocates nothing.
    SVArrangementPlaySettings* getPlaySettings() const noexcept
    {
        return _playSettings.load(std::memory_order_acquire);
    }
    void setPlaySettings(SVArrangementPlaySettings* settings)
    {
        _playSettings.store(settings, std::memory_order_release);
    }
    // Not retained: the first play segment of the track's chain, linked on
    // through SVPlaySegStruct::getNext. Sequentially consistent, like the
    // time manager's buffer flags: a buffer that read the old head is seen
    // as in progress by the track that waits for it. Audio thread may read
    // it; allocates nothing.
    SVPlaySegStruct* getFirstSegment() const noexcept { return _firstSegment.load(std::memory_order_seq_cst); }
    void setFirstSegment(SVPlaySegStruct* segment) { _firstSegment.store(segment, std::memory_order_seq_cst); }

    // --- Time ----------------------------------------------------------------------
    // The own time source (retained), or null. User-interface thread.
    void setTimeSource(GNAudioTimeManager* timeSource);
    GNAudioTimeManager* getTimeSource() const noexcept { return _timeSource.load(std::memory_order_acquire); }
    // The time source of a buffer: the first segment's own, else the
    // engine's own, else the shared time manager. Any thread.
    GNAudioTimeManager* getBufferTimeSource() const noexcept;
    // Gives every segment of the chain the time source. User-interface thread.
    void setTimeSourceForSegments(GNAudioTimeManager* timeSource);
    // Forgets the previous buffer (the next is never a cycle jump) and the
    // capture position, and clips every segment's range to the play range.
    // User-interface thread.
    void resetPlayState();
    // The segment's effective range and fade zones: its own, clipped to the
    // time source's play range when that has a stop. Any thread.
    void updateSegmentRange(SVPlaySegStruct* segment);

    // --- Rendering -----------------------------------------------------------------
    // Makes the FFT set-ups on the first call, prepares every segment of the
    // chain for playback (SVPlaySegStruct::prepareForPlayback), sets the
    // inverse rate and the
    // click decay, forgets that a buffer without time was logged, then
    // prepares the base. Raises "GNInternalInconsistencyException"
    // ("Inconsistent Channel Count!") for more than two output channels.
    // User-interface thread; allocates (before any buffer is rendered).
    void prepareToRun() override;
    // Renders the segments into `outputs` (inputs are ignored) and sets the
    // processing range to the frames rendered, with denormal numbers
    // flushed to zero meanwhile. Audio thread; allocates nothing, takes no
    // lock.
    void process(float** inputs, float** outputs, int32_t frameCount) override;
    bool supportsChannelFormats(GNAudioChannelFormat input, GNAudioChannelFormat output) override;
    // The mode a segment of algorithm `algorithm` renders in: the click
    // stays 0; otherwise the forcing switches decide (standard: 2, tone: 1),
    // else the algorithm at normal speed; slow (or backwards, or scrubbing)
    // 1 stays 1, 2 and 3 play along the time table (3), 4 in the FFT mode
    // and makes the rest of the walk sticky, and the others play grains (6).
    // While sticky, later segments that stream render in mode 4 too.
    // Audio thread; allocates nothing.
    static int32_t chooseRenderMode(int32_t algorithm, bool forcingStandard, bool forcingTone, bool slow,
        bool streams, bool* sticky) noexcept;
    // The renderer of a mode; modes without one render silence. Any thread.
    static SVRenderModeFunction getRenderMode(int32_t mode) noexcept;
    // The segment being rendered, while one is. Audio thread.
    SVPlaySegStruct* getCurrentSegment() const noexcept { return _currentSegment; }
    // What the walk passes the modes in the current (or last) buffer.
    const SVRenderPass& getRenderPass() const noexcept { return _pass; }
    // Buffers without a time stamp or a valid song time since the engine
    // was prepared. Any thread.
    int64_t getBuffersWithoutTime() const noexcept { return _buffersWithoutTime.load(std::memory_order_relaxed); }

    // --- Capture ----------------------------------------------------------------
    // While set (retained), the rendered period and voicing are recorded
    // into the source wave's curves. User-interface thread; may wait one
    // buffer.
    void setCaptureTarget(SVSourceWave* target);
    SVSourceWave* getCaptureTarget() const noexcept { return _captureTarget.load(std::memory_order_acquire); }
    bool isCapturing() const noexcept { return getCaptureTarget() != nullptr; }
    // The last frame of the target's curves that the rendering filled; -1
    // before the first. Read after the render, on the user-interface thread.
    int32_t getLastCapturedFrame() const noexcept { return _lastCapturedFrame.load(std::memory_order_acquire); }
    // A mode records what it renders: when a segment starts running (the
    // frames since the last capture become unvoiced at the last period), and
    // at each control block (the frames up to 100 frames ahead, interpolated
    // from the last capture). `period` is the rendered period in output
    // samples, `voicing` the voicing magnitude, `voicingSign` -1 for an
    // unvoiced frame. Nothing while no target is set. Audio thread;
    // allocates nothing.
    void captureSegmentStart(const SVRenderPass& pass, const SVPlaySegStruct& segment, float period, float voicing);
    void captureControlBlock(const SVRenderPass& pass, float period, float voicing, float voicingSign);

    // --- Shared tables and FFT set-ups ------------------------------------------------
    // Makes the transformers of every size and the FFT mode's scratch, once:
    // later calls do nothing. prepareToRun calls it. User-interface thread;
    // allocates.
    void prepareFFTSetups();
    // Whether prepareFFTSetups has run. Any thread.
    bool hasFFTSetups() const noexcept { return getFFTWorkBuffers() != nullptr; }
    // The transformer (null before prepareFFTSetups) and the shared analysis
    // and synthesis windows (N + 1 floats, the synthesis window scaled by
    // 2/3) and overlap-gain table (N floats) of size N, 16 to 4096; any out
    // pointer may be null. Every size is made at once, so this only looks
    // them up. Raises "GNMathException" ("Inappropriate table size for FFT
    // (%d)!") for another size. Audio thread too; allocates nothing then.
    void getFFTSetup(int32_t size, GNFastFourierTransformer** transformer, const float** analysisWindow,
        const float** synthesisWindow, const float** overlapGain);
    // The FFT mode's scratch, or null before prepareFFTSetups. Published
    // after the transformers: whoever reads it non-null reads them made.
    // Audio thread; allocates nothing.
    SVFFTWorkBuffers* getFFTWorkBuffers() const noexcept { return _fftWork.load(std::memory_order_acquire); }
    // The tone table: 1025 floats, entry i = 0.8 (sin b + 0.5 sin 2b +
    // 0.25 sin 4b) with b = 2 pi i / 1024, entry 1024 = 0.
    static const float* getToneTable() noexcept;
    // Entry i = i pi / 2, 2048 entries.
    static const double* getHalfPiMultiples() noexcept;
    // 1.0, 1.05, 1.1, 1.15, 1.2.
    static const float* getRatioSteps() noexcept;

protected:
    void initObject() override;
    void releaseObjects() override;

private:
    // Builds the shared tables once. User-interface thread.
    static void buildSharedTables();
    void renderSegment(SVPlaySegStruct& segment, int32_t mode, float** outputs, int32_t frameCount,
        double bufferTime, int32_t* minOffset, int32_t* maxEnd);
    // The capture frame reached `ahead` frames past the mode's position.
    int32_t captureFrame(const SVRenderPass& pass, int32_t ahead) const noexcept;

    GNRef<SVPlaySegStruct> _playSegment;
    std::atomic<SVArrangementPlaySettings*> _playSettings { nullptr };
    std::atomic<SVPlaySegStruct*> _firstSegment { nullptr };
    std::atomic<GNAudioTimeManager*> _timeSource { nullptr };  // retained
    std::atomic<SVSourceWave*> _captureTarget { nullptr };      // retained

    SVRenderPass _pass;
    SVPlaySegStruct* _currentSegment = nullptr;
    double _previousBufferTime = 0.0;
    bool _loggedMissingTime = false;
    std::atomic<int64_t> _buffersWithoutTime { 0 };

    // Capture (audio thread while a target is set): the target's period
    // and voicing curves, locked while it is the target.
    float* _capturePeriods = nullptr;
    float* _captureVoicing = nullptr;
    int32_t _captureFrameCount = 0;
    double _captureFrameRate = 0.0;
    std::atomic<int32_t> _lastCapturedFrame { -1 };
    std::atomic<int32_t> _capturedFrames { 0 };
    float _capturedPeriod = 0.0f;
    float _capturedVoicing = 0.0f;
    double _capturedPosition = 0.0;

    std::array<GNRef<GNFastFourierTransformer>, kFFTSizeCount> _fftTransformers;
    std::atomic<SVFFTWorkBuffers*> _fftWork { nullptr };  // owned; freed by the destructor
};

// The soft limiter of the FFT mode: x itself below 0.9 in magnitude, above
// it a smooth knee from the engine's table towards 1.2, with the sign of x.
// The table is built when the first engine is made. Audio thread; allocates
// nothing.
float SVSoftLimit(float x) noexcept;
