#pragma once

#include "Common/Model/SVTransformationFilter.h"
#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

class GNAudioTimeStamp;
class GNData;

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
};

// The play segment: what one voice of the play engine reads on the audio
// thread. So far it carries what a time track's click needs: the play range,
// the data index and sample offset, the running, data-ready, in-range and
// data-locked flags, and the click table (a GNData of doubles, see
// SVTimeTrack::updateClickTable). The user-interface thread hands over
// tables; the audio thread reads the bytes of the table handed over last
// through getClickTableValues.
//
// A wave segment hands it the stretch it covers (frames, samples, rates), its
// play times and its per-frame play arrays. Each array reaches the audio
// thread as one atomic pointer to bytes that stay locked and unchanged while
// they are published: the wave segment hands over a finished array, never one
// it is still writing, and the old array is unlocked and released only once
// no buffer can still read it.
// FIXME: the wave data, the sound-file client and streaming come with the
// play engine.
class SVPlaySegStruct : public GNObject {
    GN_DECLARE_CLASS(SVPlaySegStruct)
public:
    // The arrays the play engine reads, by the wave segment's names.
    enum PlayArray : int32_t {
        TimeTableArray = 0,       // doubles per play frame
        PitchArray = 1,           // floats, Hz per source frame
        AmplitudeArray = 2,       // floats, gain per source frame
        FormantPeriodArray = 3,   // floats, samples per source frame
        FormantFactorArray = 4,   // floats
        NoteEventArray = 5,       // doubles: count, then the entries
        TransientMapArray = 6,    // bytes
        FilterArray = 7,          // the transformation filter: a FilterHeader, then its floats
        PlayArrayCount = 8,
    };
    // How long a hand-over waits for the buffer in progress before it gives
    // up and keeps the old array (seconds of the audio clock).
    static constexpr double kHandOverTimeout = 0.5;

    void setDataIndex(int32_t index) { _dataIndex = index; }
    int32_t getDataIndex() const { return _dataIndex; }
    void setSampleOffset(int32_t offset) { _sampleOffset = offset; }
    int32_t getSampleOffset() const { return _sampleOffset; }
    void setPlayRange(double start, double end);
    double getPlayStart() const { return _playStart; }
    double getPlayEnd() const { return _playEnd; }
    void setIsRunning(bool running) { _isRunning.store(running, std::memory_order_release); }
    bool isRunning() const { return _isRunning.load(std::memory_order_acquire); }
    bool isDataReady() const { return _dataReady; }
    void setDataReady(bool ready) { _dataReady = ready; }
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

    // Starts the segment when the stamp's song time lies within its play
    // range, stops it otherwise or without a stamp (a silent track passes
    // none). Starting locks its data; stopping unlocks it once no buffer
    // can still read it.
    // FIXME: the cycle-end look-ahead, the play-segment margin and the
    // streaming a start prepares come with the play engine.
    void updateForPlayPosition(GNAudioTimeStamp* stamp);
    // Any thread.
    bool isStarted() const noexcept { return _started.load(std::memory_order_acquire); }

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

    // --- The wave segment's stretch and play data (user-interface thread) -----
    void setFrameRange(int32_t offset, int32_t count);
    int32_t getFrameOffset() const { return _frameOffset; }
    int32_t getFrameCount() const { return _frameCount; }
    void setSampleRange(int64_t start, int64_t count);
    int64_t getStartSample() const { return _startSample; }
    int64_t getSampleCount() const { return _sampleCount; }
    void setSampleRate(double rate) { _sampleRate = rate; }
    double getSampleRate() const { return _sampleRate; }
    void setFrameRate(double rate) { _frameRate = rate; }
    double getFrameRate() const { return _frameRate; }
    void setTimeRatio(double ratio) { _timeRatio = ratio; }
    double getTimeRatio() const { return _timeRatio; }
    void setInnerPlayRange(double start, double end);
    double getInnerPlayStart() const { return _innerPlayStart; }
    double getInnerPlayEnd() const { return _innerPlayEnd; }

    // The play times of the wave segment. The four times are kept shifted
    // by the offset the segment already had applied (its shifted start minus
    // its old start; none while its data was not ready). While it runs, the
    // position correction grows by what keeps playback at the same source
    // position under the new times, and is marked pending for the engine.
    void setPlayTimes(double timeRatio, double start, double end, double innerStart, double innerEnd);
    double getShiftedPlayStart() const { return _shiftedPlayStart; }
    double getShiftedPlayEnd() const { return _shiftedPlayEnd; }
    double getShiftedInnerPlayStart() const { return _shiftedInnerPlayStart; }
    double getShiftedInnerPlayEnd() const { return _shiftedInnerPlayEnd; }
    // The engine's position while running: song time minus the start, times
    // the time ratio.
    void setPosition(double position) { _position = position; }
    double getPosition() const { return _position; }
    double getPositionCorrection() const { return _positionCorrection; }
    bool isPositionCorrectionPending() const { return _positionCorrectionPending; }
    // The engine takes the correction it applied.
    void clearPositionCorrection();

    void setStereo(bool stereo) { _isStereo = stereo; }
    bool isStereo() const { return _isStereo; }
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
    // The render mode the engine plays the arrays with (the play
    // algorithm's, or 5 for the scale-step pitches). Any thread.
    void setRenderModeIndex(int32_t index) { _renderModeIndex.store(index, std::memory_order_release); }
    int32_t getRenderModeIndex() const noexcept { return _renderModeIndex.load(std::memory_order_acquire); }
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

protected:
    void releaseObjects() override;

private:
    void publishValues(const double* values);
    void releaseRetiredArrays();

    GNRef<GNData> _clickTable;
    std::atomic<const double*> _clickValues { nullptr };
    std::atomic<SVPlaySegStruct*> _next { nullptr };
    std::atomic<bool> _started { false };
    std::atomic<bool> _isRunning { false };
    bool _isDataLocked = false;
    bool _dataReady = false;
    bool _inRange = false;
    int32_t _dataIndex = 0;
    int32_t _sampleOffset = 0;
    double _playStart = 0.0;
    double _playEnd = 0.0;
    double _innerPlayStart = 0.0;
    double _innerPlayEnd = 0.0;
    double _timeRatio = 1.0;
    double _sampleRate = 0.0;
    double _frameRate = 0.0;
    int64_t _startSample = 0;
    int64_t _sampleCount = 0;
    int32_t _frameOffset = 0;
    int32_t _frameCount = 0;
    double _shiftedPlayStart = 0.0;
    double _shiftedPlayEnd = 0.0;
    double _shiftedInnerPlayStart = 0.0;
    double _shiftedInnerPlayEnd = 0.0;
    double _position = 0.0;
    double _positionCorrection = 0.0;
    bool _positionCorrectionPending = false;
    bool _isStereo = false;
    SVPlaySegmentAlgorithm _algorithm;
    std::atomic<const SVMelodyPlayValues*> _melodyValues { nullptr };
    std::atomic<int32_t> _renderModeIndex { 0 };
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
};
