/*
 * Carries the values of one transport change from the code that asks for it to the code that works
 * it. A request gets its kind when it is made and is then filled through the setters that belong
 * to that kind; nothing here checks that kind and values match.
 */
#include "GNAudio/GNAudioTimeManagerRequest.h"

#include "GNAudio/GNAudioTimeStamp.h"
#include "GNFoundation/GNList.h"

GN_DEFINE_CLASS(GNAudioTimeManagerRequest, GNObject) { }

GNAudioTimeManagerRequest::GNAudioTimeManagerRequest() = default;
GNAudioTimeManagerRequest::~GNAudioTimeManagerRequest() = default;

GNAudioTimeManagerRequest* GNAudioTimeManagerRequest::createWithKind(int32_t kind)
{
    GNAudioTimeManagerRequest* request = GNAudioTimeManagerRequest::create();
    request->_kind = kind;
    return request;
}

void GNAudioTimeManagerRequest::releaseObjects()
{
    // The request's own references go first, then the base class releases its part.
    _start.reset();
    _stop.reset();
    _recordedMidiClock.reset();
    GNObject::releaseObjects();
}

void GNAudioTimeManagerRequest::setRange(GNAudioTimeStamp* start, GNAudioTimeStamp* stop)
{
    _start = start;
    _stop = stop;
}

void GNAudioTimeManagerRequest::setSignature(int32_t numerator, int32_t denominator)
{
    _numerator = numerator;
    _denominator = denominator;
}

void GNAudioTimeManagerRequest::setRecordState(int32_t active, int32_t stereo, int32_t record)
{
    _recordState[0] = active;
    _recordState[1] = stereo;
    _recordState[2] = record;
}

void GNAudioTimeManagerRequest::getRecordState(int32_t* active, int32_t* stereo, int32_t* record) const
{
    // A caller may pass null for a mask it does not need.
    if (active)
        *active = _recordState[0];
    if (stereo)
        *stereo = _recordState[1];
    if (record)
        *record = _recordState[2];
}

void GNAudioTimeManagerRequest::setRecordedMidiClock(GNList* clock)
{
    _recordedMidiClock = clock;
}
