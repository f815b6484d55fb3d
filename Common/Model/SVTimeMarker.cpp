#include "Common/Model/SVTimeMarker.h"

#include "Common/Model/SVTimeTrack.h"

GN_DEFINE_CLASS(SVTimeMarker, GNModelObject) { }

SVTimeMarker* SVTimeMarker::createWithTitleAndStartTime(GNObject* title, double seconds)
{
    SVTimeMarker* marker = SVTimeMarker::create();
    marker->_title = title;
    marker->_startTime = seconds;
    return marker;
}

SVTimeMarker* SVTimeMarker::createWithTitleAndStartQuanta(GNObject* title, int32_t quanta)
{
    SVTimeMarker* marker = SVTimeMarker::create();
    marker->_title = title;
    marker->_startQuanta = quanta;
    marker->_isBasedOnQuanta = true;
    return marker;
}

double SVTimeMarker::getStartTime()
{
    if (!_isBasedOnQuanta)
        return _startTime;
    SVTimeTrack* track = _timeTrack.get();
    if (!track)
        track = SVTimeTrack::getDefaultTimeTrack();
    return track->getTimeForQuanta(_startQuanta);
}

GNModelObject* SVTimeMarker::getSuperobject()
{
    return _timeTrack.get();
}

void SVTimeMarker::releaseObjects()
{
    _title.reset();
    GNModelObject::releaseObjects();
}
