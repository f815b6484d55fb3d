#include "Common/Model/SVWaveSegment.h"

#include "Common/Model/SVBezierTimeModifier.h"
#include "Common/Model/SVData.h"
#include "Common/Model/SVMelodyNote.h"
#include "Common/Model/SVSourceWave.h"

#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNModelObjectChangeKind.h"

#include <algorithm>

GN_DEFINE_CLASS(SVWaveSegment, GNModelObject)
{
    // Undo replays every setter through these.
    declaration.method("_addNote", &SVWaveSegment::_addNote)
        .method("_insertNoteAtIndex", &SVWaveSegment::_insertNoteAtIndex)
        .method("_removeNote", &SVWaveSegment::_removeNote)
        .method("_setSourceWave", &SVWaveSegment::_setSourceWave)
        .method("_setTimeOffsetToSourceWaveAndDuration", &SVWaveSegment::_setTimeOffsetToSourceWaveAndDuration);
}

GNModelObjectChangeKind* SVWaveSegment::getSegmentDidChangeKind()
{
    static GNModelObjectChangeKind* kind = GNModelObjectChangeKind::createWithName("xxxxDidChangeKind").detach();
    return kind;
}

void SVWaveSegment::initObject()
{
    GNModelObject::initObject();
    _notes = GNList::allocAndInit();
    _notes->disableRetaining();
    _timeModifier = SVBezierTimeModifier::allocAndInit();
}

void SVWaveSegment::releaseObjects()
{
    if (_timeModifier)
        _timeModifier->removeAllSegments();
    _timeModifier.reset();
    _notes.reset();
    _sourceWave.reset();
    _inverseTimeTable.reset();
    GNModelObject::releaseObjects();
}

void SVWaveSegment::_addNote(SVMelodyNote* note)
{
    _insertNoteAtIndex(note, _notes->getCount());
}

void SVWaveSegment::_insertNoteAtIndex(SVMelodyNote* note, int32_t index)
{
    registerUndoWithSelector("_removeNote", "v@", note);
    _notes->insertObjectAtIndex(note, std::clamp(index, 0, _notes->getCount()));
    note->setWaveSegment(this);
    didChange(getSegmentDidChangeKind());
}

void SVWaveSegment::_removeNote(SVMelodyNote* note)
{
    const int32_t index = _notes->getIndexOfObjectIdenticalTo(note);
    if (index < 0)
        return;
    registerUndoWithSelector("_insertNoteAtIndex", "v@i", note, index);
    // The note's reference may be the last one to this segment.
    GNRef<SVWaveSegment> keepAlive(this);
    note->setWaveSegment(nullptr);
    _notes->removeObjectAtIndex(index);
    didChange(getSegmentDidChangeKind());
}

void SVWaveSegment::_setSourceWave(SVSourceWave* wave)
{
    registerUndoWithSelector("_setSourceWave", "v@", _sourceWave.get());
    _sourceWave = wave;
    didChange(getSegmentDidChangeKind());
}

void SVWaveSegment::_setTimeOffsetToSourceWaveAndDuration(double offset, double duration, int32_t frameOffset,
    int32_t frameCount, double leadIn, double leadOut)
{
    registerUndoWithSelector("_setTimeOffsetToSourceWaveAndDuration", "vddiidd", _timeOffsetToSourceWave, _duration,
        _frameOffset, _frameCount, _leadIn, _leadOut);
    _timeOffsetToSourceWave = offset;
    _duration = duration;
    _frameOffset = frameOffset;
    _frameCount = std::max(frameCount, 0);
    _leadIn = leadIn;
    _leadOut = leadOut;
    // FIXME: allocated with the other play data once they exist.
    _inverseTimeTable = SVData::allocAndInit();
    _inverseTimeTable->setLength(static_cast<int64_t>(_frameCount + 1) * static_cast<int64_t>(sizeof(double)));
    _inverseTimeTable->setUnitSize(static_cast<int32_t>(sizeof(double)), _frameCount);
    _timeModifier->attachToSegment(this);
    didChange(getSegmentDidChangeKind());
}
