#pragma once

#include "Common/Model/SVGrainRenderState.h"
#include "Common/Model/SVTransformationFilter.h"
#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

class GNAudioTimeManager;
class GNAudioTimeStamp;
class GNData;
class GNSoundFileClient;
struct GNAudioRingBuffer;
struct SVFFTRenderState;

// The values of a melody that its play segments read while they render:
// written on the user-interface thread, read on the audio thread.
struct SVMelodyPlayValues {
    std::atomic<float> pitchRatio { 1.0f };
    std::atomic<float> formantRatio { 1.0f };
    std::atomic<float> keyPitch { -1.0f };  // Hz; -1 when there is none
    std::atomic<bool> takesGlobalOffsets { true };
};

// What a play segment keeps of its wave segment's play-algorithm set: the
// renderer and the values the engine reads.
// The renderer itself is handed over apart (setRenderModeIndex).
struct SVPlaySegmentAlgorithm {
    float formantCorrection = 0.0f;
    int32_t periodMultiple = 1;
    float stretchPositionRatio = 0.5f;
    float stretchScalePow = 0.0f;
    float overallDecayFactor = 0.0f;
    float releaseRampTime = 0.1f;
    bool auxiliaryModeTwo = true;
    float formantResolution = 0.5f;
    float attackValue = 1.0f;
    int32_t fourierSize = 2048;
    // The FFT mode's onset look-ahead as a fraction of a frame's span (at
    // most 0.5 counts twice; above, a whole span).
    float fourierResolution = 1.0f;
};

// What a render mode keeps in its segment from one buffer to the next. The
// audio thread alone writes it, while the segment runs; a mode that starts
// a stretch of playback (the segment not running) sets it up anew.
struct SVSegmentRenderState {
    int32_t blockFramesLeft = 0;   // frames left in the current control block
    int32_t refillCountdown = 0;   // control blocks until the next ring refill
    double segmentTime = 0.0;      // seconds of the segment reached
    double sourcePosition = 0.0;   // source samples, absolute in the file
    int64_t readIndex = 0;         // whole-sample read position (same-rate reading)
    double sourceIncrement = 0.0;  // source samples per output frame
    float gain = 0.0f;             // current gain (the click's and the tone's amplitude)
    float gainStep = 0.0f;         // gain change per frame

    // The synthesized modes. The click keeps its oscillator across starts.
    double nextClickTime = 0.0;    // the click: song time of the next click
    int32_t clickIndex = 0;        // the click: negative before its list, the list's count and above after it
    float phase = 0.0f;            // oscillator phase, 0..1
    float frequency = 0.0f;        // oscillator frequency, Hz
    float frequencyStep = 0.0f;    // the tone: frequency change per frame
    float pitchFactor = 1.0f;      // the tone: current pitch factor
    float blockPitchFactor = 1.0f; // the tone: the pitch factor it glides to
    float pitchFactorStep = 0.0f;  // the tone: pitch-factor change per control block
};

// The play segment: the real-time side of one wave segment (or of a time
// track's click). What the engine reads while it renders: the stretch of the
// sound file (samples, rates, frames), the song-time range with its fade
// zones, the per-frame play arrays, the melody's values, the render mode
// asked for, the ring buffers the source streams through, and the render
// state a mode keeps between buffers.
//
// A wave segment hands it the stretch it covers (frames, samples, rates), its
// play times and its per-frame play arrays. Each array reaches the audio
// thread as one atomic pointer to bytes that stay locked and unchanged while
// they are published: the wave segment hands over a finished array, never one
// it is still writing, and the old array is unlocked and released only once
// no buffer can still read it. The click table of a time track reaches the
// audio thread the same way (setClickTable, getClickTableValues).
//
// Starting and stopping. updateForPlayPosition starts the segment when the
// play position comes within the play-segment margin of its range (or is
// about to cycle back to it), and stops it when the position leaves. A start
// never allocates and never locks: the arrays are locked when they are
// handed over, and the ring buffers are made beforehand on the
// user-interface thread (prepareRingBuffers). A start on the audio thread
// therefore only resets the rings and asks the sound-file client for the
// first window, which never waits for the disk.
class SVPlaySegStruct : public GNObject {
    GN_DECLARE_CLASS(SVPlaySegStruct)
public:
    // The arrays the play engine reads, by the wave segment's names, then
    // the source wave's curves the segment plays from.
    enum PlayArray : int32_t {
        TimeTableArray = 0,       // doubles per play frame
        PitchArray = 1,           // floats, Hz per source frame
        AmplitudeArray = 2,       // floats, gain per source frame
        FormantPeriodArray = 3,   // floats, samples per source frame
        FormantFactorArray = 4,   // floats
        NoteEventArray = 5,       // doubles: the wave segment's note-event table (SVNoteEventTable)
        TransientMapArray = 6,    // bytes
        FilterArray = 7,          // the transformation filter: a FilterHeader, then its floats
        PeriodCurveArray = 8,     // the source wave's periods (floats, samples per source-wave frame)
        EnvelopeCurveArray = 9,   // the source wave's amplitude envelope
        VoicingCurveArray = 10,   // the source wave's voicing (negative where unvoiced)
        PlayArrayCount = 11,
    };
    // How long a hand-over, or a stop off the audio thread, waits for the
    // buffer in progress before it gives up (seconds of the audio clock).
    static constexpr double kHandOverTimeout = 0.5;

    void setDataIndex(int32_t index) { _dataIndex = index; }
    int32_t getDataIndex() const { return _dataIndex; }
    void setSampleOffset(int32_t offset) { _sampleOffset = offset; }
    int32_t getSampleOffset() const { return _sampleOffset; }
    // The segment's song-time range (seconds). Any thread reads.
    void setPlayRange(double start, double end);
    double getPlayStart() const noexcept { return _playStart.load(std::memory_order_relaxed); }
    double getPlayEnd() const noexcept { return _playEnd.load(std::memory_order_relaxed); }
    // A render mode has set up its state for the current stretch of
    // playback. The engine clears it on mode changes, cycle jumps and
    // whenever the segment drops out of a buffer.
    void setIsRunning(bool running) { _isRunning.store(running, std::memory_order_release); }
    bool isRunning() const { return _isRunning.load(std::memory_order_acquire); }
    // The wave segment's play data are complete; the engine renders only
    // while this is set. Any thread.
    bool isDataReady() const noexcept { return _dataReady.load(std::memory_order_acquire); }
    void setDataReady(bool ready) { _dataReady.store(ready, std::memory_order_release); }
    bool isInRange() const { return _inRange; }
    void setInRange(bool inRange) { _inRange = inRange; }

    // --- The renderer's chain (set by the track that plays the segment) -------
    // Not retained. The owner links a segment in only once it is prepared
    // and stores each link whole, so that the audio thread walking the chain
    // sees either the old or the new successor. Sequentially consistent,
    // like the time manager's buffer flags: a buffer that read the old link
    // is seen as in progress by the owner that waits for it. Audio thread may
    // read it; allocates nothing.
    SVPlaySegStruct* getNext() const noexcept { return _next.load(std::memory_order_seq_cst); }
    void setNext(SVPlaySegStruct* next) { _next.store(next, std::memory_order_seq_cst); }

    // --- Starting and stopping ------------------------------------------------
    // The process-wide play-segment margin (seconds): a segment starts when
    // the play position lies within its range widened by this on both
    // sides. 0 until the application sets it. Any thread.
    static void setPlayMargin(double seconds);
    static double getPlayMargin() noexcept;
    // Starts the segment when the stamp's song time lies within its range
    // widened by the margin, or when the time source cycles and the position
    // is about to reach the cycle end while the cycle start lies near the
    // segment; otherwise, or without a stamp (a silent track passes none),
    // stops it. Audio thread too (the will-process-buffer callback); then it
    // allocates nothing and never waits.
    void updateForPlayPosition(GNAudioTimeStamp* stamp);
    // Prepares streaming from song time t: the current mode becomes the
    // algorithm, and a segment that streams (a sound-file client, an
    // algorithm other than 0) resets its ring buffers and asks the client
    // for the window around the source position of t. Nothing when already
    // started. A segment whose rings were not prepared starts without them
    // (the modes that need them play nothing) and counts an unprepared
    // start. Any thread; allocates nothing, never waits.
    void startAtTime(double t);
    // Stops streaming when started, or always with force: clears the flags
    // and tells the client to stop. Off the audio thread it then waits for
    // the buffer in progress, at most kHandOverTimeout, so that no buffer
    // renders the segment after it returns; true unless that wait timed out.
    // The ring buffers stay for the next start.
    bool stop(bool force);
    // Any thread.
    bool isStarted() const noexcept { return _started.load(std::memory_order_acquire); }
    // The audio thread's side of a refused read: the segment is silent for
    // the rest of the buffer and stays started, so the next buffer plays it
    // again from the position reached. Audio thread; allocates nothing.
    void dropOut() noexcept;
    // Tells the client which samples to keep cached while the time source
    // cycles over the segment: the cycle's part of the segment widened by
    // 10000 samples; nothing is kept when the cycle misses the segment.
    // When forced, or when started. Any thread; allocates nothing, never
    // waits (the cache's own timer reads the file).
    void updateCacheRange(bool force);
    // The own time source (retained); null for the shared time manager.
    // User-interface thread.
    void setTimeSource(GNAudioTimeManager* timeSource);
    GNAudioTimeManager* getTimeSource() const noexcept { return _timeSource.load(std::memory_order_acquire); }
    // The own time source, else the shared time manager. Any thread.
    GNAudioTimeManager* getEffectiveTimeSource() const noexcept;

    // How many starts happened while the time source was inside an audio
    // buffer (a renderer may be reading), and how many found no ring buffers
    // made beforehand. Any thread.
    static int64_t getStartsInsideBufferCount() noexcept;
    static int64_t getUnpreparedStartCount() noexcept;

    // While the segment keeps its data locked, the click table's bytes stay
    // locked and published to the audio thread; unlocking waits for the
    // buffer in progress before the bytes may move. User-interface thread.
    void setIsDataLocked(bool locked);
    bool isDataLocked() const { return _isDataLocked; }

    // User-interface thread; may wait one buffer. Retains the new table;
    // when the data is locked, locks and publishes the new bytes and unlocks
    // the old ones once no buffer can still read them.
    void setClickTable(GNData* table);
    GNData* getClickTable() const { return _clickTable; }

    // Audio thread; allocates nothing. The doubles of the published table, or
    // null while the data is not locked.
    // Sequentially consistent, like the time manager's buffer flags: a
    // buffer that read the old pointer is seen as inside by the hand-over.
    const double* getClickTableValues() const noexcept { return _clickValues.load(std::memory_order_seq_cst); }

    // --- The source and its streaming -------------------------------------------
    // The reading client of the source's sound file (retained), or null.
    // User-interface thread; stops the segment first (waiting for the buffer
    // in progress) when the client changes.
    void setSoundFileClient(GNSoundFileClient* client);
    GNSoundFileClient* getSoundFileClient() const noexcept { return _soundFileClient.load(std::memory_order_acquire); }
    // The size of each ring buffer for a segment of that many source
    // samples at that rate: the power of two above the count, at most the
    // power of two above 1.2 seconds of the source; a count that gives no
    // size takes the maximum.
    static int32_t getRingBufferSize(int64_t sampleCount, double sampleRate);
    // Makes the ring buffers a start uses (one per source channel, sized by
    // getRingBufferSize) when the segment streams and its rings are missing
    // or of another size or count. User-interface thread; may wait one
    // buffer, at most kHandOverTimeout: rings a buffer may still read are
    // replaced only once it is over. New rings have the cache read the
    // segment's first window at once. The wave segment calls it whenever
    // the stretch, the channels or the client change. Does nothing for a
    // segment that waits for playback until prepareForPlayback.
    void prepareRingBuffers();
    // A segment that waits for playback makes no rings, no FFT memory and
    // reads no samples until an engine prepares it: a phrase only looked at
    // (a preview made but not played, a key's phrase not yet pressed) costs
    // neither memory nor disk reads. The wave segment's segments wait; a
    // bare segment prepares at once. User-interface thread.
    void setWaitsForPlayback(bool waits) { _waitsForPlayback = waits; }
    bool waitsForPlayback() const { return _waitsForPlayback; }
    // Ends the wait and prepares the rings (prepareRingBuffers); the engine
    // calls it for each segment of its chain when it is prepared to run, and
    // the track for a segment it adds to a running engine's chain.
    // User-interface thread; allocates, may read the first window.
    void prepareForPlayback();
    // Audio thread; allocates nothing. Null beyond the count, and while the
    // user-interface thread replaces the rings (a mode that finds none
    // renders nothing); a ring a buffer got stays valid to its end.
    GNAudioRingBuffer* getRingBuffer(int32_t channel) const noexcept
    {
        return channel >= 0 && channel < _ringBufferCount.load(std::memory_order_acquire)
            ? _ringBuffers[static_cast<size_t>(channel)].load(std::memory_order_acquire)
            : nullptr;
    }
    int32_t getRingBufferCount() const noexcept { return _ringBufferCount.load(std::memory_order_acquire); }
    // Brings source samples [start, start + count) into every ring buffer
    // from the client's cache. Never waits for the disk: a range the cache
    // does not hold yet is refused, counted, and answered false. Audio
    // thread; allocates nothing.
    bool refillRingBuffers(int64_t start, int32_t count) noexcept;
    // The FFT mode's buffers and state (SVFFTRenderState), made with the
    // ring buffers of a segment that streams and kept for its life; null
    // before. Audio thread; allocates nothing.
    SVFFTRenderState* getFFTState() const noexcept { return _fftState.load(std::memory_order_acquire); }
    // Refills refused since the segment was made. Any thread.
    int64_t getRefusedRefillCount() const noexcept { return _refusedRefills.load(std::memory_order_relaxed); }

    // --- The wave segment's stretch and play data (user-interface thread) -----
    void setFrameRange(int32_t offset, int32_t count);
    // Audio thread reads them; set only while the data are not ready.
    int32_t getFrameOffset() const noexcept { return _frameOffset; }
    int32_t getFrameCount() const noexcept { return _frameCount; }
    void setSampleRange(int64_t start, int64_t count);
    int64_t getStartSample() const noexcept { return _startSample; }
    int64_t getSampleCount() const noexcept { return _sampleCount; }
    void setSampleRate(double rate) { _sampleRate = rate; }
    double getSampleRate() const noexcept { return _sampleRate; }
    void setFrameRate(double rate) { _frameRate = rate; }
    double getFrameRate() const noexcept { return _frameRate; }
    // Song seconds past the start to segment seconds (the play-data lookups).
    void setTimeRatio(double ratio) { _timeRatio.store(ratio, std::memory_order_relaxed); }
    double getTimeRatio() const noexcept { return _timeRatio.load(std::memory_order_relaxed); }
    // The fade zones: the fade-in ends at the first, the fade-out starts at
    // the second.
    void setInnerPlayRange(double start, double end);
    double getInnerPlayStart() const noexcept { return _innerPlayStart.load(std::memory_order_relaxed); }
    double getInnerPlayEnd() const noexcept { return _innerPlayEnd.load(std::memory_order_relaxed); }
    // Interpolated samples are limited to -1..1 (the source is free of
    // clipping). True until set.
    void setClipInterpolation(bool clip) { _clipInterpolation.store(clip, std::memory_order_relaxed); }
    bool getClipInterpolation() const noexcept { return _clipInterpolation.load(std::memory_order_relaxed); }

    // The play times of the wave segment. The effective times (the range
    // and fade zones the engine plays, clipped to the play range) keep the
    // offset they had from the old times (none while the data were not
    // ready). While it runs, the position correction grows by what keeps
    // playback at the same source position under the new times, and is
    // marked pending for the engine.
    void setPlayTimes(double timeRatio, double start, double end, double innerStart, double innerEnd);
    // The engine's effective range and fade zones (updateSegmentRange).
    // Any thread.
    void setEffectiveTimes(double start, double end, double fadeInEnd, double fadeOutStart);
    double getEffectiveStart() const noexcept { return _effectiveStart.load(std::memory_order_relaxed); }
    double getEffectiveEnd() const noexcept { return _effectiveEnd.load(std::memory_order_relaxed); }
    double getEffectiveFadeInEnd() const noexcept { return _effectiveFadeInEnd.load(std::memory_order_relaxed); }
    double getEffectiveFadeOutStart() const noexcept { return _effectiveFadeOutStart.load(std::memory_order_relaxed); }
    // The engine's position while running: song time minus the start, times
    // the time ratio (the render state's segment time, stored by the engine
    // after each buffer). Any thread.
    void setPosition(double position) { _position.store(position, std::memory_order_relaxed); }
    double getPosition() const noexcept { return _position.load(std::memory_order_relaxed); }
    double getPositionCorrection() const noexcept { return _positionCorrection.load(std::memory_order_acquire); }
    bool isPositionCorrectionPending() const noexcept { return _positionCorrectionPending.load(std::memory_order_acquire); }
    // The engine takes the correction it applied.
    void clearPositionCorrection();
    // The step of the pending correction a render mode applies at a control
    // block: all of it when it is at most 0.002 s (then nothing is pending
    // any more), else a tenth; 0 when none is pending. Audio thread;
    // allocates nothing.
    double takePositionCorrectionStep() noexcept;

    void setStereo(bool stereo) { _isStereo.store(stereo, std::memory_order_relaxed); }
    bool isStereo() const noexcept { return _isStereo.load(std::memory_order_relaxed); }
    void setAlgorithm(const SVPlaySegmentAlgorithm& algorithm) { _algorithm = algorithm; }
    const SVPlaySegmentAlgorithm& getAlgorithm() const { return _algorithm; }
    // The four values of the melody that plays the segment; null without.
    // Audio thread may read it; allocates nothing.
    void setMelodyValues(const SVMelodyPlayValues* values) { _melodyValues.store(values, std::memory_order_release); }
    const SVMelodyPlayValues* getMelodyValues() const noexcept { return _melodyValues.load(std::memory_order_acquire); }

    // User-interface thread; may wait one buffer, at most kHandOverTimeout.
    // Retains `values`, locks its bytes and publishes them; the array handed
    // over before is unlocked and released once the buffer in progress is
    // over, or, when that wait times out, kept until a later wait succeeds.
    // Null withdraws the array.
    void setPlayArray(PlayArray which, GNData* values);
    GNData* getPlayArray(PlayArray which) const;
    // An array of that slot handed over before, of that length, that no
    // buffer can read any more: the next copy fills it instead of new memory.
    // Null when there is none. User-interface thread.
    GNRef<GNData> takeSpareArray(PlayArray which, int64_t length);
    // Retains the filter and publishes a copy of it (a FilterHeader, then
    // its floats) as the filter array, with the same hand-over as the other
    // arrays; null withdraws it. User-interface thread; may wait one buffer.
    void setTransformationFilter(SVTransformationFilter* filter);
    SVTransformationFilter* getTransformationFilter() const { return _transformationFilter; }
    // The render mode the segment asks for (the play algorithm's, 0..11, or
    // 5 for the scale-step pitches; 0 for a click). Any thread.
    void setRenderModeIndex(int32_t index) { _renderModeIndex.store(index, std::memory_order_release); }
    int32_t getRenderModeIndex() const noexcept { return _renderModeIndex.load(std::memory_order_acquire); }
    // The mode the engine chose for the current buffer. Audio thread;
    // allocates nothing.
    int32_t getCurrentMode() const noexcept { return _currentMode.load(std::memory_order_relaxed); }
    void setCurrentMode(int32_t mode) noexcept { _currentMode.store(mode, std::memory_order_relaxed); }
    // What the render modes keep between buffers. Audio thread only.
    SVSegmentRenderState& getRenderState() noexcept { return _renderState; }
    // What the grain modes keep besides. Audio thread only.
    SVGrainRenderState& getGrainState() noexcept { return _grainState; }
    // What precedes the floats of the published filter array.
    struct FilterHeader {
        int32_t binCount;
        int32_t rowCount;
        int32_t usesPhases;  // 1: pairs of magnitude ratio and phase difference
        int32_t reserved;
    };
    // Arrays kept because their last reader had not left when the wait
    // timed out.
    int32_t getRetiredArrayCount() const { return static_cast<int32_t>(_retired.size()); }

    // Audio thread; allocates nothing. The bytes of the array handed over
    // last, or null. Sequentially consistent, like the time manager's buffer
    // flags: a buffer that read the old pointer is seen as in progress by the
    // hand-over.
    const void* getPlayArrayValues(PlayArray which) const noexcept
    {
        return _arrayValues[static_cast<size_t>(which)].load(std::memory_order_seq_cst);
    }
    // A source-wave curve from the segment's first frame on, or null.
    // Audio thread; allocates nothing.
    const float* getSourceCurveValues(PlayArray which) const noexcept
    {
        const auto* values = static_cast<const float*>(getPlayArrayValues(which));
        return values ? values + _frameOffset : nullptr;
    }
    // The source sample (relative to the first) that song time t maps to
    // through the time table: frame trunc((t - start) x time ratio x frame
    // rate) within 0..frames - 1, times the sample count. 0 without a table.
    // Audio thread; allocates nothing.
    double getSourceSampleForTime(double t) const noexcept;

protected:
    void releaseObjects() override;

private:
    void publishValues(const double* values);
    void releaseRetiredArrays();
    // Frees rings no buffer reads any more. User-interface thread.
    void releaseRetiredRings();
    bool startsNear(double t, double margin) const noexcept;

    GNRef<GNData> _clickTable;
    std::atomic<const double*> _clickValues { nullptr };
    std::atomic<SVPlaySegStruct*> _next { nullptr };
    std::atomic<bool> _started { false };
    std::atomic<bool> _isRunning { false };
    bool _isDataLocked = false;
    bool _waitsForPlayback = false;
    std::atomic<bool> _dataReady { false };
    bool _inRange = false;
    int32_t _dataIndex = 0;
    int32_t _sampleOffset = 0;
    std::atomic<double> _playStart { 0.0 };
    std::atomic<double> _playEnd { 0.0 };
    std::atomic<double> _innerPlayStart { 0.0 };
    std::atomic<double> _innerPlayEnd { 0.0 };
    std::atomic<double> _timeRatio { 1.0 };
    double _sampleRate = 0.0;
    double _frameRate = 0.0;
    int64_t _startSample = 0;
    int64_t _sampleCount = 0;
    int32_t _frameOffset = 0;
    int32_t _frameCount = 0;
    std::atomic<double> _effectiveStart { 0.0 };
    std::atomic<double> _effectiveEnd { 0.0 };
    std::atomic<double> _effectiveFadeInEnd { 0.0 };
    std::atomic<double> _effectiveFadeOutStart { 0.0 };
    std::atomic<double> _position { 0.0 };
    std::atomic<double> _positionCorrection { 0.0 };
    std::atomic<bool> _positionCorrectionPending { false };
    std::atomic<bool> _isStereo { false };
    std::atomic<bool> _clipInterpolation { true };
    SVPlaySegmentAlgorithm _algorithm;
    std::atomic<const SVMelodyPlayValues*> _melodyValues { nullptr };
    std::atomic<int32_t> _renderModeIndex { 0 };
    std::atomic<int32_t> _currentMode { 0 };
    SVSegmentRenderState _renderState;
    SVGrainRenderState _grainState;
    GNRef<SVTransformationFilter> _transformationFilter;
    std::array<GNRef<GNData>, PlayArrayCount> _arrays;
    std::array<std::atomic<const void*>, PlayArrayCount> _arrayValues {};
    // Locked arrays whose last reader may still be inside a buffer.
    struct RetiredArray {
        PlayArray which;
        GNRef<GNData> array;
    };
    std::vector<RetiredArray> _retired;
    // Per slot, the last array its readers left.
    std::array<GNRef<GNData>, PlayArrayCount> _spares;

    // Streaming. The client and time source are retained through the
    // atomic pointers (the user-interface thread swaps them after a stop).
    std::atomic<GNSoundFileClient*> _soundFileClient { nullptr };
    std::atomic<GNAudioTimeManager*> _timeSource { nullptr };
    std::array<std::atomic<GNAudioRingBuffer*>, 2> _ringBuffers {};
    std::atomic<int32_t> _ringBufferCount { 0 };
    std::atomic<SVFFTRenderState*> _fftState { nullptr };  // owned
    // Rings replaced while a buffer may still have read them.
    std::vector<GNAudioRingBuffer*> _retiredRings;
    std::atomic<int64_t> _refusedRefills { 0 };
};
