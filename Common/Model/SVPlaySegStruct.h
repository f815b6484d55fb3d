#pragma once

#include "GNFoundation/GNObject.h"
#include "GNFoundation/GNRef.h"

#include <atomic>
#include <cstdint>

class GNData;

// The play segment: what one voice of the play engine reads on the audio
// thread. So far it carries what a time track's click needs: the play range,
// the data index and sample offset, the running, data-ready, in-range and
// data-locked flags, and the click table (a GNData of doubles, see
// SVTimeTrack::updateClickTable). The user-interface thread hands over
// tables; the audio thread reads the bytes of the table handed over last
// through getClickTableValues.
// FIXME: the wave data, arrays and streaming come with the play engine.
class SVPlaySegStruct : public GNObject {
    GN_DECLARE_CLASS(SVPlaySegStruct)
public:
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

protected:
    void releaseObjects() override;

private:
    void publishValues(const double* values);

    GNRef<GNData> _clickTable;
    std::atomic<const double*> _clickValues { nullptr };
    std::atomic<bool> _isRunning { false };
    bool _isDataLocked = false;
    bool _dataReady = false;
    bool _inRange = false;
    int32_t _dataIndex = 0;
    int32_t _sampleOffset = 0;
    double _playStart = 0.0;
    double _playEnd = 0.0;
};
