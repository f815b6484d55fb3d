/*
 * Keeps a titled span of the time line both as seconds and as quanta, and lets the base decide
 * which pair counts. In musical base the time getters convert the quanta on every call through the
 * track's definition in force, so a tempo change moves the marker without an edit to it. Edits end
 * in the underscored setters, which register the old value for undo, assign, then announce the
 * change. The factories and the decoder assign the fields directly and register nothing.
 */
#include "Common/Model/SVTimeMarker.h"

#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVTimeTrack.h"
#include "GNFoundation/GNCoder.h"
#include "GNFoundation/GNException.h"
#include "GNFoundation/GNList.h"
#include "GNFoundation/GNMethodInvocation.h"
#include "GNFoundation/GNModelObjectChangeKind.h"
#include "GNFoundation/GNNotificationCenter.h"
#include "GNFoundation/GNString.h"

// These names have to match the strings given to registerUndoWithSelector() below letter for
// letter; the compiler does not compare them.
GN_DEFINE_CLASS(SVTimeMarker, GNModelObject)
{
    // Undo replays every edit through these.
    declaration.method("_setTitle", &SVTimeMarker::_setTitle)
        .method("_setStartTime", &SVTimeMarker::_setStartTime)
        .method("_setEndTime", &SVTimeMarker::_setEndTime)
        .method("_setStartQuanta", &SVTimeMarker::_setStartQuanta)
        .method("_setEndQuanta", &SVTimeMarker::_setEndQuanta)
        .method("_setBase", &SVTimeMarker::_setBase);
}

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
    // Start and end coincide, so a new marker has no length until its end is set. The quanta pair
    // stays 0.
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
    // Divided as a double, so that fractions of a quarter survive: 4608 quanta are 1.5 quarters,
    // which at a steady 120 bpm from 0 s is 0.75 s.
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

GNModelObjectChangeKind* SVTimeMarker::getTimeMarkerDidChangeKind()
{
    static GNModelObjectChangeKind* kind = GNModelObjectChangeKind::createWithName("timeMarkerDidChangeKind").detach();
    return kind;
}

// --- Undoable setters -------------------------------------------------------------------

void SVTimeMarker::_setTitle(GNString* title)
{
    // Registered before the assignment, while the old title is still there. Undo calls this setter
    // again, which registers the title it replaces in turn. The setters below work the same way.
    registerUndoWithSelector("_setTitle", "v@", _title.get());
    _title = title;
    didChange(getTimeMarkerDidChangeKind());
    GNNotificationCenter::getDefaultCenter()->postNotificationWithName(
        SVTimeTrack::getTimeMarkerDidChangeNotificationName(), this);
}

void SVTimeMarker::_setStartTime(double seconds)
{
    // Start and end are not compared, here or in the other setters; keeping them in order is up to
    // the caller.
    registerUndoWithSelector("_setStartTime", "vd", _startTime);
    _startTime = seconds;
    didChange(getTimeMarkerDidChangeKind());
}

void SVTimeMarker::_setEndTime(double seconds)
{
    registerUndoWithSelector("_setEndTime", "vd", _endTime);
    _endTime = seconds;
    didChange(getTimeMarkerDidChangeKind());
}

void SVTimeMarker::_setStartQuanta(int32_t quanta)
{
    registerUndoWithSelector("_setStartQuanta", "vi", _startQuanta);
    _startQuanta = quanta;
    didChange(getTimeMarkerDidChangeKind());
}

void SVTimeMarker::_setEndQuanta(int32_t quanta)
{
    registerUndoWithSelector("_setEndQuanta", "vi", _endQuanta);
    _endQuanta = quanta;
    didChange(getTimeMarkerDidChangeKind());
}

void SVTimeMarker::_setBase(int32_t base)
{
    // Nothing is converted: a marker created at 6144 quanta reads 0 s after a switch to time base
    // if its seconds were never set. To keep the place, read getStartTime() and getEndTime()
    // before the switch and store them.
    registerUndoWithSelector("_setBase", "vi", static_cast<int32_t>(_base));
    // A base from outside that names neither kind keeps seconds, as the
    // archive reads it.
    _base = base == SVTimeMarkerBaseMusical ? SVTimeMarkerBaseMusical : SVTimeMarkerBaseTime;
    didChange(getTimeMarkerDidChangeKind());
}

void SVTimeMarker::setStartQuanta(int32_t quanta)
{
    // In time base the quanta are converted once, with the tempo map of this moment; later tempo
    // changes leave the marker where it is.
    if (_base != SVTimeMarkerBaseTime)
        _setStartQuanta(quanta);
    else
        _setStartTime(getTimeForQuanta(quanta));
}

void SVTimeMarker::setEndQuanta(int32_t quanta)
{
    if (_base != SVTimeMarkerBaseTime)
        _setEndQuanta(quanta);
    else
        _setEndTime(getTimeForQuanta(quanta));
}

void SVTimeMarker::setUniqueTitle(GNString* title)
{
    GNString* base = title && title->getLength() > 0 ? title : GNString::createWithCString("Marker");
    GNString* candidate = base;
    SVTimeTrack* track = _timeTrack.get();
    // Another marker of the track with the title; this one may hold it.
    auto taken = [&](GNString* name) {
        if (!track)
            return false;
        GNList* markers = track->getTimeMarkers();
        for (int32_t i = 0; markers && i < markers->getCount(); ++i) {
            SVTimeMarker* other = track->getTimeMarkerAtIndex(i);
            if (other != this && other->getTitle() && other->getTitle()->isEqual(name))
                return true;
        }
        return false;
    };
    // The number follows the original title, not the last candidate: with "Verse" and "Verse 1"
    // taken, the result is "Verse 2". A marker can rule out one candidate at most, so the loop
    // ends.
    for (int32_t counter = 1; taken(candidate); ++counter)
        candidate = GNString::createWithFormat("%@ %i", base, counter);
    _setTitle(candidate);
}

GNModelObject* SVTimeMarker::getSuperobject()
{
    return _timeTrack.get();
}

void SVTimeMarker::encodeWithCoder(GNCoder* coder)
{
    coder->setVersionForClassname(kClassName, kClassVersion);
    // initWithCoder() reads the fields in this same order, so a change here needs a matching one
    // there and a higher kClassVersion.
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
