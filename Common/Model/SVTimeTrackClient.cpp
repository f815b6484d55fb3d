#include "Common/Model/SVTimeTrackClient.h"

#include "Common/Model/SVBarTimeDefinition.h"
#include "Common/Model/SVTimeTrack.h"
#include "GNFoundation/GNStorage.h"

#include <cmath>

GN_DEFINE_CLASS(SVTimeTrackClient, GNObject) { }

namespace {

// A beat this close before the next definition's start belongs to it.
constexpr double kDefinitionStartTolerance = 0.0001;

} // namespace

void SVTimeTrackClient::setTimeTrack(SVTimeTrack* track)
{
    _timeTrack = track;
    dropCachedDefinition();
}

void SVTimeTrackClient::dropCachedDefinition()
{
    _definition = nullptr;
    _isWalking = false;
    _beatTime = 0.0;
    _beatIndex = 0;
    _beatNumber = 0;
}

SVBarTimeDefinition* SVTimeTrackClient::getBarTimeDefinitionAtTime(double time)
{
    SVTimeTrack* track = _timeTrack.get();
    if (!track)
        return nullptr;
    SVBarTimeDefinition* cached = _definition.get();
    if (cached && cached->getTimeTrack() == track && time >= cached->getExternalTime()) {
        SVBarTimeDefinition* next = cached->getNextBarTimeDefinition();
        if (!next || time < next->getExternalTime())
            return cached;
    }
    SVBarTimeDefinition* definition = track->getBarTimeDefinitionAtTime(time);
    _definition = definition;
    return definition;
}

void SVTimeTrackClient::startBeatWalk()
{
    _isWalking = false;
}

bool SVTimeTrackClient::getNextBeat(double* time, int32_t* beatIndex)
{
    SVTimeTrack* track = _timeTrack.get();
    if (!track)
        return false;
    SVBarTimeDefinition* definition = _definition.get();
    if (!_isWalking || !definition || definition->getTimeTrack() != track) {
        definition = track->getBarTimeDefinitionAtTime(*time);
        _definition = definition;
        _beatTime = definition->getBeatStartBeforeTime(*time, &_beatIndex);
        _beatNumber = static_cast<int32_t>(
            std::lround((_beatTime - definition->getExternalTime()) / definition->getSecondsPerBeat()));
        _isWalking = true;
    } else {
        const int32_t numerator = definition->getSignatureNum() > 0 ? definition->getSignatureNum() : 1;
        GNStorage* beats = definition->getIndividualBeats();
        ++_beatNumber;
        if (beats && beats->getCount() > 1 && definition->getBeatEntriesPerBeat() > 0)
            _beatTime = definition->getTimeOfBeat(_beatNumber);
        else
            _beatTime += definition->getSecondsPerBeat();
        _beatIndex = (_beatIndex + 1) % numerator;
        // Definitions shorter than one beat are passed over.
        for (SVBarTimeDefinition* next = definition->getNextBarTimeDefinition();
             next && _beatTime + kDefinitionStartTolerance >= next->getExternalTime();
             next = next->getNextBarTimeDefinition()) {
            definition = next;
            _beatTime = next->getExternalTime();
            _beatIndex = 0;
            _beatNumber = 0;
        }
        _definition = definition;
    }
    *time = _beatTime;
    *beatIndex = _beatIndex;
    return true;
}
