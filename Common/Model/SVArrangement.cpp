#include "Common/Model/SVArrangement.h"

#include "Common/Model/RKToneScale.h"
#include "Common/Model/SVTimeTrack.h"

GN_DEFINE_CLASS(SVArrangement, GNModelObject) { }

void SVArrangement::releaseObjects()
{
    _timeTrack.reset();
    _toneScale.reset();
    GNModelObject::releaseObjects();
}

void SVArrangement::setTimeTrack(SVTimeTrack* track)
{
    _timeTrack = track;
}

void SVArrangement::setToneScale(RKToneScale* scale)
{
    _toneScale = scale;
}
