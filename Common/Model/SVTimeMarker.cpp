#include "Common/Model/SVTimeMarker.h"

#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVTimeTrack.h"
#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNString.h"

GN_DEFINE_CLASS(SVTimeMarker, GNModelObject) { }

namespace {

constexpr const char* kClassName = "SVTimeMarker";
constexpr int32_t kClassVersion = 1;

} // namespace

SVTimeMarker* SVTimeMarker::createWithTitleAndBase(GNString* title, SVTimeMarkerBase base)
{
    SVTimeMarker* marker = SVTimeMarker::create();
    marker->_title = title;
    marker->_base = base;
    return marker;
}

SVTimeMarker* SVTimeMarker::createWithTitleAndStartTime(GNString* title, double seconds)
{
    SVTimeMarker* marker = createWithTitleAndBase(title, SVTimeMarkerBaseTime);
    marker->_startTime = marker->_endTime = seconds;
    return marker;
}

SVTimeMarker* SVTimeMarker::createWithTitleAndStartQuanta(GNString* title, int32_t quanta)
{
    SVTimeMarker* marker = createWithTitleAndBase(title, SVTimeMarkerBaseMusical);
    marker->_startQuanta = marker->_endQuanta = quanta;
    return marker;
}

double SVTimeMarker::getTimeForQuanta(int32_t quanta)
{
    SVTimeTrack* track = _timeTrack.get();
    GN_ASSERT_TEXT(track, "_timeTrack");
    const double quarters = quanta / 3072.0;
    return track->getBarTimeDefinitionAtQuarters(quarters)->getTimeForQuarters(quarters);
}

double SVTimeMarker::getStartTime()
{
    return _base == SVTimeMarkerBaseMusical ? getTimeForQuanta(_startQuanta) : _startTime;
}

double SVTimeMarker::getEndTime()
{
    return _base == SVTimeMarkerBaseMusical ? getTimeForQuanta(_endQuanta) : _endTime;
}

GNModelObject* SVTimeMarker::getSuperobject()
{
    return _timeTrack.get();
}

void SVTimeMarker::encodeWithCoder(GNCoder* coder)
{
    coder->setVersionForClassname(kClassName, kClassVersion);
    coder->encodeObject(_title);
    coder->encodeDouble(_startTime);
    coder->encodeDouble(_endTime);
    coder->encodeInt(_startQuanta);
    coder->encodeInt(_endQuanta);
    coder->encodeInt(_base);
    coder->encodeObjectReference(_timeTrack.get());
}

void SVTimeMarker::initWithCoder(GNCoder* coder)
{
    const int32_t version = coder->getVersionForClassname(kClassName);
    _title = dynamic_cast<GNString*>(coder->decodeObject());
    _startTime = coder->decodeDouble();
    _endTime = coder->decodeDouble();
    _startQuanta = coder->decodeInt();
    _endQuanta = coder->decodeInt();
    // A base from outside that names neither kind keeps its seconds.
    _base = coder->decodeInt() == SVTimeMarkerBaseMusical ? SVTimeMarkerBaseMusical : SVTimeMarkerBaseTime;
    if (version > 0)
        _timeTrack = dynamic_cast<SVTimeTrack*>(coder->decodeObject());
}

void SVTimeMarker::releaseObjects()
{
    _title.reset();
    GNModelObject::releaseObjects();
}
