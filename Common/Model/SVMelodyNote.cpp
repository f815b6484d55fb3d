#include "Common/Model/SVMelodyNote.h"

#include "Common/Model/SVBezierTimeHandle.h"
#include "Common/Model/SVWaveSegment.h"

#include "GNFoundation/GNList.h"

GN_DEFINE_CLASS(SVMelodyNote, SVNote) { }

void SVMelodyNote::initObject()
{
    SVNote::initObject();
    _timeHandle = SVBezierTimeHandle::allocAndInit();
    _timeHandle->_setSuperobject(this);
}

void SVMelodyNote::releaseObjects()
{
    _timeHandle.reset();
    _waveSegment.reset();
    SVNote::releaseObjects();
}

int32_t SVMelodyNote::getItemType()
{
    return 3;
}

SVWaveSegment* SVMelodyNote::getWaveSegment()
{
    return _waveSegment;
}

void SVMelodyNote::setWaveSegment(SVWaveSegment* segment)
{
    _waveSegment = segment;
}

SVNote* SVMelodyNote::getNoteInWaveSegmentAtOffset(int32_t offset)
{
    if (!_waveSegment)
        return nullptr;
    GNList* notes = _waveSegment->getNotes();
    const int32_t index = notes->getIndexOfObjectIdenticalTo(this);
    if (index < 0 || index + offset < 0 || index + offset >= notes->getCount())
        return nullptr;
    return static_cast<SVNote*>(notes->getObjectAtIndex(index + offset));
}

SVNote* SVMelodyNote::getNextNoteInWaveSegment()
{
    return getNoteInWaveSegmentAtOffset(1);
}

SVNote* SVMelodyNote::getPreviousNoteInWaveSegment()
{
    return getNoteInWaveSegmentAtOffset(-1);
}
