#include "Common/Model/SVPlaySegStruct.h"

#include "Common/Model/SVTransformationFilter.h"

#include "GNAudio/GNAudioTimeManager.h"
#include "GNAudio/GNAudioTimeStamp.h"
#include "GNFoundation/GNData.h"

#include <cstring>
#include <utility>

GN_DEFINE_CLASS(SVPlaySegStruct, GNObject) { }

namespace {

const double* lockedValuesOf(GNData* table)
{
    if (!table || table->getLength() == 0)
        return nullptr;
    table->lock();
    return static_cast<const double*>(table->bytes());
}

} // namespace

void SVPlaySegStruct::setPlayRange(double start, double end)
{
    _playStart = start;
    _playEnd = end;
}

void SVPlaySegStruct::setPlayTimes(double timeRatio, double start, double end, double innerStart, double innerEnd)
{
    const double offset = _dataReady ? _shiftedPlayStart - _playStart : 0.0;
    const double oldShiftedStart = _shiftedPlayStart;
    const double oldRatio = _timeRatio;
    _timeRatio = timeRatio;
    setPlayRange(start, end);
    setInnerPlayRange(innerStart, innerEnd);
    _shiftedPlayStart = start + offset;
    _shiftedPlayEnd = end + offset;
    _shiftedInnerPlayStart = innerStart + offset;
    _shiftedInnerPlayEnd = innerEnd + offset;
    if (!isRunning() || !(oldRatio > 0.0))
        return;
    // The source position p / oldRatio past the old start is reached under
    // the new times at the corrected position.
    const double p = _position;
    _positionCorrection += (oldShiftedStart + p / oldRatio - _shiftedPlayStart) * timeRatio - p;
    _positionCorrectionPending = true;
}

void SVPlaySegStruct::clearPositionCorrection()
{
    _positionCorrection = 0.0;
    _positionCorrectionPending = false;
}

void SVPlaySegStruct::publishValues(const double* values)
{
    _clickValues.store(values, std::memory_order_seq_cst);
    // A buffer that loaded the old pointer may still read it.
    GNAudioTimeManager::getSharedTimeManager()->waitUntilBufferProcessed();
}

void SVPlaySegStruct::setIsDataLocked(bool locked)
{
    if (locked == _isDataLocked)
        return;
    _isDataLocked = locked;
    if (locked) {
        publishValues(lockedValuesOf(_clickTable));
    } else {
        publishValues(nullptr);
        if (_clickTable && _clickTable->getLength() > 0)
            _clickTable->unlock();
    }
}

void SVPlaySegStruct::setClickTable(GNData* table)
{
    if (table == _clickTable.get())
        return;
    GNRef<GNData> old = _clickTable;
    _clickTable = table;
    if (!_isDataLocked)
        return;
    publishValues(lockedValuesOf(table));
    if (old && old->getLength() > 0)
        old->unlock();
}

void SVPlaySegStruct::updateForPlayPosition(GNAudioTimeStamp* stamp)
{
    if (stamp && stamp->isSongTimeValid()) {
        const double t = stamp->getSongTime();
        if (t >= _playStart && t <= _playEnd) {
            if (!isStarted()) {
                setIsDataLocked(true);
                _started.store(true, std::memory_order_release);
            }
            return;
        }
    }
    if (!isStarted())
        return;
    _started.store(false, std::memory_order_release);
    setIsRunning(false);
    setIsDataLocked(false);
}

void SVPlaySegStruct::setFrameRange(int32_t offset, int32_t count)
{
    _frameOffset = offset;
    _frameCount = count;
}

void SVPlaySegStruct::setSampleRange(int64_t start, int64_t count)
{
    _startSample = start;
    _sampleCount = count;
}

void SVPlaySegStruct::setInnerPlayRange(double start, double end)
{
    _innerPlayStart = start;
    _innerPlayEnd = end;
}

GNData* SVPlaySegStruct::getPlayArray(PlayArray which) const
{
    if (which < 0 || which >= PlayArrayCount)
        return nullptr;
    return _arrays[static_cast<size_t>(which)].get();
}

void SVPlaySegStruct::setPlayArray(PlayArray which, GNData* values)
{
    if (which < 0 || which >= PlayArrayCount)
        return;
    const auto index = static_cast<size_t>(which);
    if (values == _arrays[index].get())
        return;
    GNRef<GNData> old = _arrays[index];
    _arrays[index] = values;
    const void* bytes = nullptr;
    if (values && values->getLength() > 0) {
        values->lock();
        bytes = values->bytes();
    }
    _arrayValues[index].store(bytes, std::memory_order_seq_cst);
    if (old && old->getLength() > 0)
        _retired.push_back({ which, std::move(old) });
    releaseRetiredArrays();
}

GNRef<GNData> SVPlaySegStruct::takeSpareArray(PlayArray which, int64_t length)
{
    if (which < 0 || which >= PlayArrayCount)
        return GNRef<GNData>();
    GNRef<GNData> spare = std::move(_spares[static_cast<size_t>(which)]);
    if (!spare || spare->getLength() != length)
        return GNRef<GNData>();
    return spare;
}

void SVPlaySegStruct::setTransformationFilter(SVTransformationFilter* filter)
{
    _transformationFilter = filter;
    GNData* values = filter ? filter->getFilterData() : nullptr;
    if (!values) {
        setPlayArray(FilterArray, nullptr);
        return;
    }
    const FilterHeader header { filter->getBinCount(), filter->getRowCount(), filter->usesPhases() ? 1 : 0, 0 };
    const int64_t length = static_cast<int64_t>(sizeof header) + values->getLength();
    GNRef<GNData> copy = takeSpareArray(FilterArray, length);
    if (!copy)
        copy = GNData::allocAndInit();
    copy->setLength(length);
    copy->lock();
    values->lock();
    std::memcpy(copy->bytes(), &header, sizeof header);
    std::memcpy(static_cast<uint8_t*>(copy->bytes()) + sizeof header, values->bytes(),
        static_cast<size_t>(values->getLength()));
    values->unlock();
    copy->unlock();
    setPlayArray(FilterArray, copy);
}

void SVPlaySegStruct::releaseRetiredArrays()
{
    if (_retired.empty())
        return;
    // A buffer that loaded an old pointer may still read it.
    if (!GNAudioTimeManager::getSharedTimeManager()->waitForBufferInProgressFor(kHandOverTimeout))
        return;
    // The newest of each slot is kept for the slot's next copy, unless
    // someone else still holds it.
    for (RetiredArray& retired : _retired) {
        retired.array->unlock();
        if (retired.array->getRetainCount() == 1)
            _spares[static_cast<size_t>(retired.which)] = std::move(retired.array);
    }
    _retired.clear();
}

void SVPlaySegStruct::releaseObjects()
{
    _started.store(false, std::memory_order_release);
    setIsDataLocked(false);
    _clickTable.reset();
    _transformationFilter.reset();
    for (int32_t i = 0; i < PlayArrayCount; ++i)
        setPlayArray(static_cast<PlayArray>(i), nullptr);
    // Released whatever the wait says: nothing plays a segment that goes.
    for (RetiredArray& retired : _retired)
        retired.array->unlock();
    _retired.clear();
    for (GNRef<GNData>& spare : _spares)
        spare.reset();
    GNObject::releaseObjects();
}
