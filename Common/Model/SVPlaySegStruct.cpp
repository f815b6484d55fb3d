#include "Common/Model/SVPlaySegStruct.h"

#include "GNAudio/GNAudioTimeManager.h"
#include "GNFoundation/GNData.h"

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

void SVPlaySegStruct::releaseObjects()
{
    setIsDataLocked(false);
    _clickTable.reset();
    GNObject::releaseObjects();
}
